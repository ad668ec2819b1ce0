#include "net/NetClient.h"

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "core/GrowingWriteBuffer.h"
#include "net/NetDatagram.h"
#include "net/ServerListEntry.h"
#include "platform/Entropy.h"

#include <algorithm>
#include <array>

namespace {

// Room given to the writer when the book keeps a server's description.
constexpr size_t kInfoRoom = 1024;

// A link id nobody on the network can guess: a peer that could would forge
// accepted, rejected and disconnect datagrams for our connection.
int32_t DrawLinkId() {
    std::array<uint32_t, 1> word{};
    platform::FillSeedWords(word);
    return static_cast<int32_t>(word[0]);
}

} // namespace

CNetClient::CNetClient(std::unique_ptr<CDatagramSocket> datagramSocket) : CNetHost(std::move(datagramSocket)) {}

CNetClient::~CNetClient() = default;

void CNetClient::Connect(const SNetAddress& address, std::span<const std::byte> data) {
    if (state == NetClientConnecting && address == serverAddress)
        return;
    serverAddress = address;
    linkId = DrawLinkId();
    state = NetClientConnecting;
    retryTimer = 0.0f;
    retryInterval = kFirstRetryInterval;
    rejectReason = 0;
    loginData.assign(data.begin(), data.end());
}

void CNetClient::SendLogin() {
    CGrowingWriteBuffer datagram;
    netdatagram::PutKind(datagram, kDatagramLogin);
    netdatagram::PutU32(datagram, GetProtocolId());
    netdatagram::PutU32(datagram, static_cast<uint32_t>(linkId));
    netdatagram::PutU32(datagram, static_cast<uint32_t>(GetRate(serverAddress)));
    if (!loginData.empty())
        datagram.Write(loginData.data(), loginData.size());
    SendTo(serverAddress, datagram);
}

void CNetClient::SendGetInfo(const SNetAddress& address) {
    CGrowingWriteBuffer datagram;
    netdatagram::PutKind(datagram, kDatagramGetInfo);
    netdatagram::PutF32(datagram, static_cast<float>(GetClock()));
    SendTo(address, datagram);
}

void CNetClient::OnAccepted(const SNetAddress& address, CBitReader& reader) {
    const auto id = static_cast<int32_t>(netdatagram::ReadU32(reader));
    if (reader.Failed()) {
        NetLog("ERROR: Accepted msg cut short from ", address);
        return;
    }
    if (address != serverAddress) {
        NetLog("ERROR: Accepted msg received from unknown host ", address);
        return;
    }
    if (id != linkId) {
        NetLog("ERROR: Accepted msg received with wrong linkID from ", address);
        return;
    }
    if (state != NetClientConnecting) {
        NetLog("ERROR: Accept for already started session from ", address);
        return;
    }
    state = NetClientActive;
    AddClient(serverAddress, linkId, GetRate(serverAddress));
    NetLog("Start connection");
    OnConnected();
}

void CNetClient::OnRejected(const SNetAddress& address, CBitReader& reader) {
    const auto id = static_cast<int32_t>(netdatagram::ReadU32(reader));
    if (reader.Failed()) {
        NetLog("ERROR: Rejected msg cut short from ", address);
        return;
    }
    if (address != serverAddress) {
        NetLog("ERROR: Rejected msg received from unknown host ", address);
        return;
    }
    if (id != linkId) {
        NetLog("ERROR: Rejected msg received with wrong linkID from ", address);
        return;
    }
    if (state != NetClientConnecting) {
        NetLog("ERROR: Reject not during connecting from ", address);
        return;
    }
    // A refusal without its reason byte reads as 0: "cannot connect".
    rejectReason = reader.ReadByte();
    state = NetClientIdle;
}

void CNetClient::OnUpdate(const SNetAddress& address, CBitReader& reader) {
    if (state != NetClientActive) {
        NetLog("ERROR: Normal update when not in active state from ", address);
        return;
    }
    CNetHost::OnUpdate(address, reader);
}

void CNetClient::RemoveClient(int position) {
    if (position < 0 || position >= static_cast<int>(GetConnections().size()))
        return;
    CNetHost::RemoveClient(position);
    if (GetConnections().empty()) {
        NetLog("CONNECTION LOST server link is lost, entering idle");
        state = NetClientIdle;
    }
}

int CNetClient::Receive(float dt) {
    TickEntries(dt);
    const int ticks = CNetHost::Receive(dt);
    TickLogin(dt);
    return ticks;
}

void CNetClient::TickLogin(float dt) {
    if (state != NetClientConnecting)
        return;
    retryTimer -= dt;
    if (retryTimer > 0.0f)
        return;
    if (retryInterval > kLastRetryInterval) {
        NetLog("Connection failed");
        state = NetClientIdle;
        return;
    }
    SendLogin();
    retryInterval *= 2.0f;
    retryTimer = retryInterval;
}
