#pragma once

// Two network hosts joined by one connection each way, over recording
// datagram sockets: Step lets both hosts receive and tick, and carries every
// datagram one sent to the other's queue. Each host shares what the test puts
// in its shared list. No real socket, no clock: time advances only by the dt
// given to Step. Header only, for the transport's and the sessions' tests.

#include "net/NetHost.h"
#include "net/NetObject.h"
#include "net/RefCounted.h"
#include "platform/Sockets.h"
#include "tests/support/RecordingDatagramSocket.h"

#include <memory>
#include <utility>
#include <vector>

// A host that shares the objects of its list with every connection.
class CSharingTestHost : public CNetHost {
public:
    explicit CSharingTestHost(std::unique_ptr<CRecordingDatagramSocket> recording) : CNetHost(std::move(recording)) {}

    void CollectShared(std::vector<std::pair<CNetObject*, int>>& list) override {
        for (const auto& [object, level] : shared)
            list.emplace_back(object.Get(), level);
    }

    CRecordingDatagramSocket& Recording() { return static_cast<CRecordingDatagramSocket&>(GetSocket()); }

    // The objects shared with every peer and their priority levels.
    std::vector<std::pair<CRefPtr<CNetObject>, int>> shared;
};

struct SNetPair {
    static constexpr int32_t kLinkId = 0x2468ACE;
    static constexpr int32_t kRate = 50000;

    SNetPair()
        : first(new CSharingTestHost(std::make_unique<CRecordingDatagramSocket>())),
          second(new CSharingTestHost(std::make_unique<CRecordingDatagramSocket>())) {
        first->Recording().Open(0);
        second->Recording().Open(0);
        first->SetProtocolId(CNetHost::kSessionProtocolId);
        second->SetProtocolId(CNetHost::kSessionProtocolId);
        first->AddClient(secondAddress, kLinkId, kRate);
        second->AddClient(firstAddress, kLinkId, kRate);
    }

    // Both hosts receive and tick once, each after the other's datagrams reached it.
    void Step(float dt = 0.05f) {
        first->Receive(dt);
        Carry(*first, *second, firstAddress);
        second->Receive(dt);
        Carry(*second, *first, secondAddress);
    }
    void Steps(int count, float dt = 0.05f) {
        for (int i = 0; i < count; ++i)
            Step(dt);
    }

    // The connection of a host to its peer, null once the host dropped it.
    static CNetConnection* ConnectionOf(const CNetHost& host) {
        return host.GetConnections().empty() ? nullptr : host.GetConnections().front().Get();
    }

    SNetAddress firstAddress = SNetAddress::Make({127, 0, 0, 1}, 40001);
    SNetAddress secondAddress = SNetAddress::Make({127, 0, 0, 1}, 40002);
    CRefPtr<CSharingTestHost> first;
    CRefPtr<CSharingTestHost> second;

private:
    static void Carry(CSharingTestHost& from, CSharingTestHost& to, const SNetAddress& fromAddress) {
        for (CRecordingDatagramSocket::SDatagram& datagram : from.Recording().sent)
            to.Recording().Queue(fromAddress, std::move(datagram.bytes));
        from.Recording().sent.clear();
    }
};
