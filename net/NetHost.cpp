// The host's receive loop and datagram dispatch, its connection table and
// its registry of replicated classes and their handlers.
//
// Datagram kinds (first byte, signed): 0 update, 1 disconnect {u32 link id},
// 3 get info, 4 login, 5 info, 6 accepted, 7 rejected, -1 master reply; the
// bodies of 3..7 and -1 belong to the server and client sides. Any other kind
// is ignored without a word. A datagram above the socket's 2048 bytes is
// dropped by the socket; the host logs it and reads on, but only so many in
// one frame.

#include "net/NetHost.h"

#include "core/BitReader.h"
#include "net/NetRates.h"

#include <algorithm>
#include <array>
#include <typeinfo>

namespace {

// Shared by every host in the process. CNetHost::CScope sets and restores it, and the host
// destructor clears it when it still names the dying host.
CNetHost* currentHost = nullptr;

// Ends a connection's life as its owner: links that still share it see it dead.
void Kill(CRefPtr<CNetConnection>& holder) {
    // The holder gives up its pointer before the owner takes it, so the connection is never held
    // by both. An empty holder is a no-op.
    CNetConnection* connection = holder.Detach();
    if (connection != nullptr)
        COwnerPtr<CNetConnection> owner(connection);
}

} // namespace

void NetLog(std::string_view text) {
    if (netLogStream != nullptr)
        *netLogStream << text << std::endl;
}

// Text and address are joined with nothing between them, so the caller's text must bring its own
// separator, as "ADD client " does with its trailing space.
void NetLog(std::string_view text, const SNetAddress& peer) {
    if (netLogStream != nullptr)
        *netLogStream << text << FormatNetAddress(peer) << std::endl;
}

// Scopes nest: the previous host, possibly null, is kept in the scope itself. RemoveClient inside
// Receive, for instance, sets the same host again and puts it back on leaving.
CNetHost::CScope::CScope(CNetHost* host) : previous(currentHost) {
    currentHost = host;
}

CNetHost::CScope::~CScope() {
    currentHost = previous;
}

CNetHost* CNetHost::GetCurrent() {
    return currentHost;
}

CNetHost::CNetHost(std::unique_ptr<CDatagramSocket> datagramSocket) : socket(std::move(datagramSocket)) {
    if (!socket)
        socket = std::make_unique<CUdpSocket>();
}

CNetHost::~CNetHost() {
    // The farewells go out while the socket and the table are still whole. Each carries the link
    // id, because OnDisconnect on the receiving side ignores an id that does not match.
    for (const CRefPtr<CNetConnection>& connection : connections)
        SendDisconnect(connection->GetAddress(), connection->GetLinkId());
    // The table is emptied before any connection is killed, so code that runs during a kill and
    // looks at the host finds no connections. The clear is needed because a moved-from vector has
    // no guaranteed content.
    ConnectionList table = std::move(connections);
    connections.clear();
    for (CRefPtr<CNetConnection>& connection : table)
        Kill(connection);
    if (currentHost == this)
        currentHost = nullptr;
}

void CNetHost::RegisterClass(uint8_t classByte, Creator creator) {
    if (creator == nullptr)
        return;
    // A throwaway instance is made only to learn its type; the pointer releases it on return.
    CRefPtr<CNetObject> sample(creator());
    if (!sample)
        return;
    // typeid must be given a reference to the object to yield its dynamic class; applied to the
    // pointer it would name CNetObject* for every class.
    const CNetObject& object = *sample;
    classMap[std::type_index(typeid(object))] = classByte;
    creators[classByte] = creator;
}

int CNetHost::ClassOf(const CNetObject& object) const {
    // The match is on the exact dynamic type, so a class derived from a registered one answers -1
    // until it is registered itself.
    const auto found = classMap.find(std::type_index(typeid(object)));
    return found != classMap.end() ? found->second : -1;
}

void CNetHost::RegisterHandler(int event, uint8_t classByte, Handler handler) {
    if (event < kCreated || event > kRemoved || !handler)
        return;
    handlers[static_cast<size_t>(event)][classByte].push_back(std::move(handler));
}

void CNetHost::RunHandlers(int event, uint8_t classByte, CNetObject& object) {
    if (event < kCreated || event > kRemoved)
        return;
    const std::vector<Handler>& list = handlers[static_cast<size_t>(event)][classByte];
    // By index: a handler may register further handlers.
    for (size_t i = 0; i < list.size(); ++i) {
        // The handler is copied before the call because registering another for the same event and
        // class can reallocate the list and destroy the one running. The size is read again each
        // round, so a handler added that way also runs in this pass.
        const Handler handler = list[i];
        handler(*this, object);
    }
}

// The new connection is always appended, so replacing a peer shifts the others: in a table of 3
// with the peer at 1, the removal leaves 2 and the answer is 2. Positions kept from before the
// call may be stale.
int CNetHost::AddClient(const SNetAddress& address, int32_t linkId, int32_t rate) {
    NetLog("ADD client ", address);
    const int existing = FindClient(address);
    if (existing < static_cast<int>(connections.size()))
        RemoveClient(existing);
    CRefPtr<CNetConnection> connection(new CNetConnection(linkId));
    connection->SetAddress(address);
    connection->SetSendInterval(SendIntervalOf(rate));
    connections.push_back(std::move(connection));
    return static_cast<int>(connections.size()) - 1;
}

int CNetHost::FindClient(const SNetAddress& address) const {
    const auto found = std::find_if(connections.begin(), connections.end(),
                                    [&](const CRefPtr<CNetConnection>& c) { return c->GetAddress() == address; });
    return static_cast<int>(found - connections.begin());
}

bool CNetHost::SendTo(const SNetAddress& address, const CGrowingWriteBuffer& buffer) {
    const std::span<const std::byte> storage = buffer.GetStorage();
    // Takes the larger of the data end and the cursor, so moving the cursor back does not shorten
    // the datagram: data end 12 with cursor 4 sends 12 bytes. The next line caps the length at the
    // storage size.
    const uint64_t end = std::max(buffer.GetDataEnd(), buffer.GetPosition());
    return SendTo(address, storage.first(static_cast<size_t>(std::min<uint64_t>(end, storage.size()))));
}

bool CNetHost::SendTo(const SNetAddress& address, std::span<const std::byte> datagram) {
    return socket->SendTo(address, datagram);
}

// Builds the kind byte and then the id, lowest byte first, the order OnDisconnect reads: id
// 0x01020304 travels as 01 04 03 02 01.
void CNetHost::SendDisconnect(const SNetAddress& address, int32_t linkId) {
    const auto id = static_cast<uint32_t>(linkId);
    const std::array<std::byte, 5> datagram{
        std::byte{static_cast<uint8_t>(kDatagramDisconnect)}, std::byte{static_cast<uint8_t>(id)},
        std::byte{static_cast<uint8_t>(id >> 8)}, std::byte{static_cast<uint8_t>(id >> 16)},
        std::byte{static_cast<uint8_t>(id >> 24)}};
    SendTo(address, datagram);
}

int32_t CNetHost::GetRate(const SNetAddress& address) const {
    return socket->IsLocalAddress(address) ? netrates::GetLocalRate() : netrates::GetRemoteRate();
}

float CNetHost::SendIntervalOf(int32_t rate) {
    // Clamping also keeps zero and negative rates out of the division. Rate 500 or less gives 0.5
    // s, 10000 gives 0.025 s, and 50000 or more gives 0.005 s.
    const int32_t clamped = std::clamp(rate, kMinSendRate, kMaxSendRate);
    return 250.0f / static_cast<float>(clamped);
}

void CNetHost::RemoveClient(int position) {
    if (position < 0 || position >= static_cast<int>(connections.size()))
        return;
    // The removed handlers run with this host current, also outside Receive.
    const CScope current(this);
    // This own reference keeps the connection alive through the handlers and the erase, until Kill
    // ends it.
    CRefPtr<CNetConnection> connection = connections[static_cast<size_t>(position)];
    NetLog("REMOVE client ", connection->GetAddress());
    connection->DropReceived();
    // The removed handlers may have changed the table.
    const auto found = std::find(connections.begin(), connections.end(), connection);
    if (found != connections.end())
        connections.erase(found);
    Kill(connection);
}

void CNetHost::OnUpdate(const SNetAddress& address, CBitReader& reader) {
    const int position = FindClient(address);
    if (position >= static_cast<int>(connections.size())) {
        NetLog("ERROR: Update from unknown host");
        return;
    }
    // Held across the update: a handler may remove the connection.
    CRefPtr<CNetConnection> connection = connections[static_cast<size_t>(position)];
    // A dead connection was already ended during the update, so it is not reported as faulty or
    // dropped a second time.
    if (connection->ProcessUpdate(reader) || connection->IsDead())
        return;
    NetLog("ERROR: client " + FormatNetAddress(address) + " sent incorrect update");
    // The hook runs while the connection is still in the table. It may change the table itself,
    // hence the fresh search before RemoveClient.
    OnClientDropped(*connection);
    const auto found = std::find(connections.begin(), connections.end(), connection);
    if (found != connections.end())
        RemoveClient(static_cast<int>(found - connections.begin()));
}

void CNetHost::OnGetInfo(const SNetAddress& /*address*/, CBitReader& /*reader*/) {
    NetLog("ERROR: Can`t handle get info");
}

void CNetHost::OnLogin(const SNetAddress& /*address*/, CBitReader& /*reader*/) {
    NetLog("ERROR: Can`t handle login");
}

void CNetHost::OnDisconnect(const SNetAddress& address, CBitReader& reader) {
    std::array<uint8_t, 4> bytes{};
    reader.ReadBytes(bytes.data(), bytes.size());
    // A body shorter than four bytes is ignored and the connection stays.
    if (reader.Failed())
        return;
    // Each byte is widened to unsigned before shifting, since a high byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    const auto linkId = static_cast<int32_t>(uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) |
                                             (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24));
    const int position = FindClient(address);
    if (position >= static_cast<int>(connections.size()))
        return;
    CRefPtr<CNetConnection> connection = connections[static_cast<size_t>(position)];
    // The address alone is not enough: a late disconnect meant for an earlier connection from the
    // same address carries the old id and must not close the current one.
    if (connection->GetLinkId() != linkId)
        return;
    OnClientClosed(*connection);
    const auto found = std::find(connections.begin(), connections.end(), connection);
    if (found != connections.end())
        RemoveClient(static_cast<int>(found - connections.begin()));
}

void CNetHost::OnInfo(const SNetAddress& /*address*/, CBitReader& /*reader*/) {
    NetLog("ERROR: Can`t handle info");
}

void CNetHost::OnAccepted(const SNetAddress& /*address*/, CBitReader& /*reader*/) {
    NetLog("ERROR: Can`t handle accepted");
}

void CNetHost::OnRejected(const SNetAddress& /*address*/, CBitReader& /*reader*/) {
    NetLog("ERROR: Can`t handle rejected");
}

void CNetHost::OnMaster(const SNetAddress& /*address*/, CBitReader& /*reader*/) {
    NetLog("ERROR: Can`t handle master packet");
}

void CNetHost::OnClientDropped(CNetConnection& /*connection*/) {}

void CNetHost::OnClientClosed(CNetConnection& /*connection*/) {}

void CNetHost::CollectShared(std::vector<std::pair<CNetObject*, int>>& /*list*/) {}

int CNetHost::Receive(float dt) {
    const CScope current(this);
    // The clock moves before any datagram is read, so handlers see this frame's time, while the
    // tick count still shows the previous value until the end.
    clock += dt;
    int oversized = 0;
    for (;;) {
        SNetAddress from;
        const EReceiveResult result = socket->ReceiveFrom(from, receiveBuffer);
        if (result == EReceiveResult::Nothing)
            break;
        if (result == EReceiveResult::Oversized) {
            NetLog("SKIP datagram over 2048 bytes from ", from);
            // The count covers the whole call and ordinary datagrams do not reset it. The 64th
            // oversized one ends the reading, but the connections still tick.
            if (++oversized >= kMaxOversizedPerReceive)
                break;
            continue;
        }
        // The bytes lie in the one receive buffer, which the next pass fills again, so whatever
        // must outlast this call has to be copied out.
        Dispatch(from, receiveBuffer.GetData());
    }
    // Ticking follows reading, so each connection is judged with this frame's datagrams already
    // handled.
    TickConnections(dt);
    return ++tickCount;
}

void CNetHost::Dispatch(const SNetAddress& address, std::span<const std::byte> datagram) {
    if (datagram.empty()) {
        NetLog("ZERO length packet received from ", address);
        return;
    }
    // The cast to signed makes byte 0xFF equal -1, the master kind; compared unsigned it would be
    // 255 and match no case.
    const auto kind = static_cast<int8_t>(std::to_integer<uint8_t>(datagram[0]));
    CBitReader reader(datagram.subspan(1));
    switch (kind) {
    case kDatagramUpdate:
        OnUpdate(address, reader);
        break;
    case kDatagramDisconnect:
        OnDisconnect(address, reader);
        break;
    case kDatagramGetInfo:
        OnGetInfo(address, reader);
        break;
    case kDatagramLogin:
        OnLogin(address, reader);
        break;
    case kDatagramInfo:
        OnInfo(address, reader);
        break;
    case kDatagramAccepted:
        OnAccepted(address, reader);
        break;
    case kDatagramRejected:
        OnRejected(address, reader);
        break;
    case kDatagramMaster:
        OnMaster(address, reader);
        break;
    default:
        break;
    }
}

void CNetHost::TickConnections(float dt) {
    // Over a copy: dropping one connection, or a handler, changes the table.
    const ConnectionList table = connections;
    for (const CRefPtr<CNetConnection>& connection : table) {
        // An entry of the copy may have been killed or taken out by an earlier round, so it must
        // still be alive and in the live table to be ticked.
        if (connection->IsDead() || std::find(connections.begin(), connections.end(), connection) == connections.end())
            continue;
        // True keeps the connection; false leads to the same hook, search and removal as a faulty
        // update.
        if (connection->Tick(dt))
            continue;
        NetLog("TIMEOUT client, drop ", connection->GetAddress());
        OnClientDropped(*connection);
        const auto found = std::find(connections.begin(), connections.end(), connection);
        if (found != connections.end())
            RemoveClient(static_cast<int>(found - connections.begin()));
    }
}
