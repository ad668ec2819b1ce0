#pragma once

// Two network hosts on recording sockets, each with one connection to the
// other, and the pipe that carries their datagrams (tests/support/
// NetTestObject.h): Step lets both receive and tick, then carries. Each host
// shares what the test lists in it. No real socket and no clock: time
// advances only by the dt given to Step. For the sessions' tests, which
// register their own classes on the hosts.

#include "net/NetConnection.h"
#include "net/NetHost.h"
#include "net/RefCounted.h"
#include "platform/Sockets.h"
#include "tests/support/NetTestObject.h"

struct SNetPair {
    static constexpr int32_t kLinkId = 0x2468ACE;
    static constexpr int32_t kRate = 50000;

    SNetPair() {
        first->SetProtocolId(CNetHost::kSessionProtocolId);
        second->SetProtocolId(CNetHost::kSessionProtocolId);
        first->AddClient(secondAddress, kLinkId, kRate);
        second->AddClient(firstAddress, kLinkId, kRate);
    }

    void Steps(int count, float dt = 0.05f) {
        for (int i = 0; i < count; ++i)
            pipe.Step(dt);
    }

    // The connection of a host to its peer, null once the host dropped it.
    static CNetConnection* ConnectionOf(const CNetHost& host) {
        return host.GetConnections().empty() ? nullptr : host.GetConnections().front().Get();
    }

    SNetAddress firstAddress = SNetAddress::Make({127, 0, 0, 1}, 40001);
    SNetAddress secondAddress = SNetAddress::Make({127, 0, 0, 1}, 40002);
    CRefPtr<CRecordingNetHost> first{new CRecordingNetHost};
    CRefPtr<CRecordingNetHost> second{new CRecordingNetHost};
    CNetPipe pipe{*first, firstAddress, *second, secondAddress};
};
