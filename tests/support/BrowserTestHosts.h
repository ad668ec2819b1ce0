#pragma once

// The two ends of the login and the browser as tests drive them: a server
// whose admission the test decides and whose description it sets, and a
// client whose browser entries are session descriptions. Both count what
// their hooks were asked.

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "core/GrowingWriteBuffer.h"
#include "net/NetClient.h"
#include "net/NetServer.h"
#include "net/SessionServerInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CTestNetServer : public CNetServer {
public:
    explicit CTestNetServer(std::unique_ptr<CDatagramSocket> datagramSocket = nullptr)
        : CNetServer(std::move(datagramSocket)) {
        SetProtocolId(kSessionProtocolId);
    }

    CRefPtr<CServerListEntry> GetInfoObject() override {
        if (!answerInfo)
            return {};
        return CRefPtr<CServerListEntry>(static_cast<CServerListEntry*>(description.Clone()));
    }

    // Takes the rest of the login datagram as the login data.
    bool AcceptLogin(const SNetAddress& /*address*/, CBitReader& reader, uint8_t& reason) override {
        ++asked;
        seenData.clear();
        while (true) {
            const uint8_t byte = reader.ReadByte();
            if (reader.Failed())
                break;
            seenData.push_back(static_cast<std::byte>(byte));
        }
        reason = refuseWith;
        return refuseWith == 0;
    }

    CSessionServerInfo description;
    bool answerInfo = true;
    uint8_t refuseWith = 0; // 0 accepts
    int asked = 0;
    std::vector<std::byte> seenData;
};

class CTestNetClient : public CNetClient {
public:
    explicit CTestNetClient(std::unique_ptr<CDatagramSocket> datagramSocket = nullptr)
        : CNetClient(std::move(datagramSocket)) {
        SetProtocolId(kSessionProtocolId);
    }

    void OnConnected() override { ++connected; }
    CRefPtr<CServerListEntry> CreateInfoObject() override { return CRefPtr<CServerListEntry>(new CSessionServerInfo); }

    int connected = 0;
};

// The bits of a description as an info datagram carries them after the protocol id.
inline std::vector<std::byte> DescriptionBits(const CSessionServerInfo& info) {
    CGrowingWriteBuffer buffer;
    CBitWriter writer;
    writer.Init(buffer, 1024);
    info.Write(writer);
    writer.Finish();
    const auto data = buffer.GetData();
    return {data.begin(), data.end()};
}
