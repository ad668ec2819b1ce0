/*
 * Admits clients in two stages and answers info queries. OnLogin checks a request, records it in
 * pendingLogins and sends the acceptance; OnUpdate later takes the record out and passes its link
 * id and rate to AddClient. Receive ages both pieces of state, pendingLogins and lastRefusal,
 * before it hands over to the host, so it has to be called regularly for entries to expire.
 */
#include "net/NetServer.h"

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "core/ByteReader.h"
#include "core/GrowingWriteBuffer.h"
#include "net/NetDatagram.h"
#include "net/ServerListEntry.h"

#include <algorithm>
#include <array>

namespace {

// Room given to the writer of the info object: far more than any description.
constexpr size_t kInfoRoom = 1024;

} // namespace

CNetServer::CNetServer(std::unique_ptr<CDatagramSocket> datagramSocket) : CNetHost(std::move(datagramSocket)) {}

bool CNetServer::AcceptLogin(const SNetAddress& /*address*/, CBitReader& /*reader*/, uint8_t& /*reason*/) {
    return true;
}

// A login aged 6 s is no longer counted here, yet it stays in the list, takes one of its 16 places
// and can still become a client.
int32_t CNetServer::CountRecentPendingLogins() const {
    return static_cast<int32_t>(
        std::count_if(pendingLogins.begin(), pendingLogins.end(),
                      [](const SPendingLogin& login) { return login.age < kRecentLoginPeriod; }));
}

// Reads protocol id, link id and asked rate in that order, which leaves the reader on the login
// data for AcceptLogin.
void CNetServer::OnLogin(const SNetAddress& address, CBitReader& reader) {
    // Another game or another version of this one: not ours to answer.
    if (netdatagram::ReadU32(reader) != GetProtocolId() || reader.Failed())
        return;
    const auto linkId = static_cast<int32_t>(netdatagram::ReadU32(reader));
    const auto askedRate = static_cast<int32_t>(netdatagram::ReadU32(reader));
    if (reader.Failed()) {
        NetLog("ERROR: Login cut short from ", address);
        return;
    }
    // The client can lower its rate but not raise it: 20000 asked where GetRate gives 12500 yields
    // 12500.
    const int32_t rate = std::min(askedRate, GetRate(address));

    // FindClient returns the connection count when no client has the address.
    if (FindClient(address) != static_cast<int>(GetConnections().size())) {
        NetLog("ERROR: Ignoring login request for active session from ", address);
        return;
    }

    // Looked up before the limit is tested, so a retry is answered even when the list is full, and
    // AcceptLogin is not asked twice.
    const auto pending = std::find_if(pendingLogins.begin(), pendingLogins.end(),
                                      [&](const SPendingLogin& login) { return login.address == address; });
    if (pending != pendingLogins.end()) {
        // A retry: the client missed our answer. Its age runs on, so retrying
        // cannot keep a login pending for ever.
        if (pending->linkId != linkId) {
            // AddClient later gets the stored id, so it must match the one echoed in the latest
            // acceptance.
            pending->linkId = linkId;
            NetLog("WARNING: LinkID mismatch from ", address);
        }
        pending->rate = rate;
        NetLog("Reaccepting client from ", address);
        SendAccepted(address, linkId);
        return;
    }

    if (pendingLogins.size() >= kMaxPendingLogins) {
        NetLog("ERROR: Too many logins waiting, refusing ", address);
        SendRejected(address, linkId, kReasonFull);
        return;
    }
    // Sent as 0 if AcceptLogin refuses without setting it.
    uint8_t reason = 0;
    if (!AcceptLogin(address, reader, reason)) {
        SendRejected(address, linkId, reason);
        return;
    }
    NetLog("Accepting client from ", address);
    pendingLogins.push_back({address, linkId, rate, 0.0f});
    SendAccepted(address, linkId);
}

void CNetServer::SendAccepted(const SNetAddress& address, int32_t linkId) {
    CGrowingWriteBuffer datagram;
    netdatagram::PutKind(datagram, kDatagramAccepted);
    netdatagram::PutU32(datagram, static_cast<uint32_t>(linkId));
    SendTo(address, datagram);
}

void CNetServer::SendRejected(const SNetAddress& address, int32_t linkId, uint8_t reason) {
    const double now = GetClock();
    const auto last = lastRefusal.find(address);
    if (last != lastRefusal.end()) {
        // A suppressed refusal leaves the stored time alone: after one sent at 10.0, a login at
        // 10.4 gets silence and one at 11.0 an answer.
        if (now - last->second < kRefusalInterval)
            return;
        last->second = now;
    } else {
        if (lastRefusal.size() >= kMaxRefusedAddresses)
            return;
        lastRefusal.emplace(address, now);
    }
    CGrowingWriteBuffer datagram;
    netdatagram::PutKind(datagram, kDatagramRejected);
    netdatagram::PutU32(datagram, static_cast<uint32_t>(linkId));
    datagram.Write(&reason, 1);
    SendTo(address, datagram);
}

void CNetServer::OnUpdate(const SNetAddress& address, CBitReader& reader) {
    if (FindClient(address) == static_cast<int>(GetConnections().size())) {
        const auto pending = std::find_if(pendingLogins.begin(), pendingLogins.end(),
                                          [&](const SPendingLogin& login) { return login.address == address; });
        if (pending != pendingLogins.end()) {
            // Copied because erase destroys the element that pending points to. The same datagram
            // then goes on to the host, so the client's first update is also processed as one.
            const SPendingLogin login = *pending;
            pendingLogins.erase(pending);
            AddClient(login.address, login.linkId, login.rate);
        }
    }
    // The host logs an update from an address that is neither.
    CNetHost::OnUpdate(address, reader);
}

void CNetServer::OnGetInfo(const SNetAddress& address, CBitReader& reader) {
    // The asker's clock is echoed byte for byte and never interpreted here.
    std::array<std::byte, 4> askerClock{};
    reader.ReadBytes(askerClock.data(), askerClock.size());
    if (reader.Failed()) {
        NetLog("ERROR: Get info cut short from ", address);
        return;
    }
    SendInfo(address, askerClock);
}

void CNetServer::SendInfo(const SNetAddress& address, std::span<const std::byte, 4> echoedClock) {
    const CRefPtr<CServerListEntry> info = GetInfoObject();
    if (!info)
        return;
    CGrowingWriteBuffer datagram;
    netdatagram::PutKind(datagram, kDatagramInfo);
    datagram.Write(echoedClock.data(), echoedClock.size());
    netdatagram::PutU32(datagram, GetProtocolId());
    CBitWriter writer;
    writer.Init(datagram, kInfoRoom);
    info->Write(writer);
    writer.Finish();
    SendTo(address, datagram);
}

int CNetServer::Receive(float dt) {
    for (auto it = pendingLogins.begin(); it != pendingLogins.end();) {
        it->age += dt;
        if (it->age > kAcceptPeriod) {
            NetLog("Accept period elapsed for ", it->address);
            it = pendingLogins.erase(it);
        } else {
            ++it;
        }
    }
    const double now = GetClock();
    // Uses the same limit as SendRejected, so an entry dropped here could no longer hold back a
    // refusal; dropping it only frees a place for another address.
    std::erase_if(lastRefusal, [&](const auto& entry) { return now - entry.second >= kRefusalInterval; });
    return CNetHost::Receive(dt);
}
