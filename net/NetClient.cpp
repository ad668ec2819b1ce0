/*
 * Runs a player's side of the network: the login to one server and the list of servers to choose
 * from. Connect merely notes the target; Receive drives the timed work, and the state goes from
 * idle through connecting to active as OnAccepted, OnRejected, TickLogin and RemoveClient decide.
 * For the list, RefreshServers sends the questions and OnInfo files the answers, while the address
 * book and AddListedServer supply servers that may not have answered yet. The address identifies a
 * server in both the book and the list.
 */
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
    // Calling again for the same server keeps the running attempt, with its link id, its retry
    // schedule and the login data given first.
    if (state == NetClientConnecting && address == serverAddress)
        return;
    serverAddress = address;
    // A new id for each attempt makes late answers to an earlier one fail the id checks in
    // OnAccepted and OnRejected.
    linkId = DrawLinkId();
    state = NetClientConnecting;
    // Zero lets the next TickLogin send the first login without a wait.
    retryTimer = 0.0f;
    retryInterval = kFirstRetryInterval;
    rejectReason = 0;
    // Copied, because the login may be sent several times after the caller's span is gone.
    loginData.assign(data.begin(), data.end());
}

void CNetClient::SendLogin() {
    CGrowingWriteBuffer datagram;
    netdatagram::PutKind(datagram, kDatagramLogin);
    netdatagram::PutU32(datagram, GetProtocolId());
    netdatagram::PutU32(datagram, static_cast<uint32_t>(linkId));
    netdatagram::PutU32(datagram, static_cast<uint32_t>(GetRate(serverAddress)));
    // The login data has no length in front of it, so it has to come last.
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
    // Repeated logins can bring more than one acceptance; a second one must not add the connection
    // again.
    if (state != NetClientConnecting) {
        NetLog("ERROR: Accept for already started session from ", address);
        return;
    }
    // Set before OnConnected, so that the hook finds the session active.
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
    // Leaving the connecting state stops the retries; rejectReason stays readable until the next
    // Connect that starts an attempt.
    state = NetClientIdle;
}

void CNetClient::OnUpdate(const SNetAddress& address, CBitReader& reader) {
    // This also drops an update that overtakes the acceptance on its way.
    if (state != NetClientActive) {
        NetLog("ERROR: Normal update when not in active state from ", address);
        return;
    }
    CNetHost::OnUpdate(address, reader);
}

void CNetClient::RemoveClient(int position) {
    // Without this check a call with no connections would reach the test below and set the state
    // to idle in the middle of a login.
    if (position < 0 || position >= static_cast<int>(GetConnections().size()))
        return;
    CNetHost::RemoveClient(position);
    if (GetConnections().empty()) {
        NetLog("CONNECTION LOST server link is lost, entering idle");
        state = NetClientIdle;
    }
}

int CNetClient::Receive(float dt) {
    // Entries age before datagrams are received, so a lifetime granted during this call is not
    // shortened by the same dt. The login comes last, so an acceptance taken in by then prevents a
    // needless resend.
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
    // Were the first interval 1 and the last 4, logins would go out at 0, 2 and 6 seconds, and the
    // attempt would fail at 14, when the interval has reached 8.
    if (retryInterval > kLastRetryInterval) {
        NetLog("Connection failed");
        state = NetClientIdle;
        return;
    }
    SendLogin();
    // Doubled before it is used, so the first wait is already twice kFirstRetryInterval.
    retryInterval *= 2.0f;
    retryTimer = retryInterval;
}

// Answers entries.size() when the address is not listed; callers compare against that before they
// use the index.
size_t CNetClient::FindEntry(const SNetAddress& address) const {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const COwnerPtr<CServerListEntry>& entry) { return entry->address == address; });
    return static_cast<size_t>(it - entries.begin());
}

CServerListEntry* CNetClient::GetServerEntry(int32_t n) const {
    if (n < 0 || static_cast<size_t>(n) >= entries.size())
        return nullptr;
    return entries[static_cast<size_t>(n)].Get();
}

void CNetClient::TickEntries(float dt) {
    for (auto it = entries.begin(); it != entries.end();) {
        CServerListEntry& entry = **it;
        // A timer at zero or below is not running, so a book server that has timed out is not
        // marked again until an answer restarts it.
        if (entry.timer > 0.0f) {
            entry.timer -= dt;
            if (entry.timer <= 0.0f) {
                // A book server stays listed, shown as not answering.
                if (addressBook.Contains(entry.address)) {
                    entry.roundTripTime = CServerListEntry::kNoAnswerTime;
                } else {
                    // erase already gives the following entry, so the increment at the end is
                    // skipped.
                    it = entries.erase(it);
                    continue;
                }
            }
        }
        ++it;
    }
}

void CNetClient::RefreshServers() {
    SNetAddress broadcast;
    for (size_t i = 0; GetSocket().GetBroadcastAddress(i, kServerPort, broadcast); ++i)
        SendGetInfo(broadcast);

    // Besides the broadcasts, a call sends at most one query, and waiting ones go first. With
    // three book servers, a master address and nothing else waiting, book and master queries
    // alternate, so a full round of the book takes six calls.
    if (!pendingQueries.empty()) {
        const SNetAddress next = pendingQueries.front();
        pendingQueries.pop_front();
        SendGetInfo(next);
        return;
    }
    const auto& book = addressBook.GetEntries();
    ++bookPosition;
    // This covers both the normal wrap and a book that has become shorter since the last call.
    if (bookPosition >= book.size())
        bookPosition = 0;
    if (!book.empty())
        SendGetInfo(book[bookPosition].address);
    const auto octets = masterAddress.GetOctets();
    if (octets != std::array<uint8_t, 4>{})
        pendingQueries.push_back(masterAddress);
}

void CNetClient::OnInfo(const SNetAddress& address, CBitReader& reader) {
    const float askedAt = netdatagram::ReadF32(reader);
    const uint32_t protocol = netdatagram::ReadU32(reader);
    if (reader.Failed()) {
        NetLog("ERROR: Info cut short from ", address);
        return;
    }
    // The top 24 bits name the game; only the version may differ.
    if ((protocol ^ GetProtocolId()) & 0xFFFFFF00u)
        return;

    const int32_t bookIndex = addressBook.Find(address);
    const size_t existing = FindEntry(address);
    const bool local = GetSocket().IsLocalAddress(address);
    // Three kinds of sender pass: local addresses, which the broadcasts reach, servers in the
    // book, and servers already listed, such as those from AddListedServer.
    if (!local && bookIndex < 0 && existing == entries.size())
        return; // nobody asked for this server

    CRefPtr<CServerListEntry> entry = CreateInfoObject();
    if (!entry)
        return;
    // Read into a new entry, so a malformed answer leaves the listed one as it was.
    if (!entry->Read(reader)) {
        NetLog("ERROR: Malformed info from ", address);
        return;
    }
    entry->address = address;
    // With 0x12345601 here and 0x12345602 there, the difference lies in the low byte alone: the
    // server is listed, but marked.
    entry->versionDiffers = protocol != GetProtocolId() ? 1 : 0;
    if (local) {
        entry->source = bookIndex >= 0 ? ServerSourceAddressBook : ServerSourceLocalNetwork;
        // Broadcasts ask local servers on each refresh, so the plain lifetime is enough even for
        // one that is in the book.
        entry->timer = kAnswerLifetime;
    } else if (bookIndex >= 0) {
        // Long enough for the book's queries to come round to it again.
        entry->source = ServerSourceAddressBook;
        entry->timer = kAnswerLifetime + kBookQueryPeriod * static_cast<float>(addressBook.GetEntries().size());
    } else {
        entry->source = ServerSourceMasterList;
        entry->timer = kNoExpiry;
    }
    // askedAt is the clock value SendGetInfo put into the query, returned by the server, so the
    // two machines' clocks need not agree.
    entry->roundTripTime = static_cast<float>(GetClock() - static_cast<double>(askedAt));

    if (bookIndex >= 0) {
        // Kept in the form that Read takes, so SetAddressBook can fill an entry before the server
        // has answered.
        CGrowingWriteBuffer cached;
        CBitWriter writer;
        writer.Init(cached, kInfoRoom);
        entry->Write(writer);
        writer.Finish();
        const auto bytes = cached.GetData();
        addressBook.GetEntries()[static_cast<size_t>(bookIndex)].cachedInfo.assign(bytes.begin(), bytes.end());
    }
    // The place in the list stays but the object is new; a pointer obtained earlier from
    // GetServerEntry does not follow the change.
    if (existing < entries.size())
        entries[existing].Hold(entry.Get());
    else
        entries.emplace_back().Hold(entry.Get());
}

void CNetClient::SetAddressBook(const CAddressBook& book) {
    addressBook = book;
    for (const CAddressBook::SEntry& bookEntry : addressBook.GetEntries()) {
        // A server already listed keeps its entry and its source; nothing is removed for servers
        // absent from the new book.
        if (FindEntry(bookEntry.address) < entries.size())
            continue;
        CRefPtr<CServerListEntry> entry = CreateInfoObject();
        if (!entry)
            continue;
        if (!bookEntry.cachedInfo.empty()) {
            CBitReader reader(bookEntry.cachedInfo);
            // A damaged cache shows the server as not yet answered.
            if (!entry->Read(reader))
                entry = CreateInfoObject();
        }
        if (!entry)
            continue;
        entry->source = ServerSourceAddressBook;
        entry->address = bookEntry.address;
        entries.emplace_back().Hold(entry.Get());
    }
}

void CNetClient::AddToAddressBook(const SNetAddress& address) {
    if (!addressBook.Contains(address)) {
        addressBook.GetEntries().push_back({address, {}});
        // Asked at once instead of waiting for its turn in RefreshServers.
        SendGetInfo(address);
    }
    const size_t existing = FindEntry(address);
    if (existing < entries.size()) {
        // The running timer can stay: when it ends, TickEntries looks in the book, not at the
        // source, and keeps the entry.
        entries[existing]->source = ServerSourceAddressBook;
        return;
    }
    CRefPtr<CServerListEntry> entry = CreateInfoObject();
    if (!entry)
        return;
    entry->address = address;
    entry->source = ServerSourceAddressBook;
    entries.emplace_back().Hold(entry.Get());
}

void CNetClient::RemoveFromAddressBook(const SNetAddress& address) {
    const int32_t bookIndex = addressBook.Find(address);
    if (bookIndex >= 0)
        addressBook.GetEntries().erase(addressBook.GetEntries().begin() + bookIndex);
    // The entry goes whatever its source was; a server on the local network comes back with its
    // next answer.
    const size_t existing = FindEntry(address);
    if (existing < entries.size())
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(existing));
}

void CNetClient::AddListedServer(CServerListEntry* entry) {
    if (entry == nullptr)
        return;
    const SNetAddress address = entry->address;
    // An entry already listed is kept and the new one ignored, so an address does not appear
    // twice.
    if (FindEntry(address) == entries.size()) {
        entry->source = ServerSourceMasterList;
        entry->timer = kNoExpiry;
        entries.emplace_back().Hold(entry);
    }
    // Queried in either case, one per RefreshServers call; being listed is what lets OnInfo accept
    // the answer.
    pendingQueries.push_back(address);
}
