#pragma once

// CNetServer: the side of the transport that lets clients in. It answers
// browser queries with a description of itself and admits a client in two
// steps: a login datagram is accepted (or refused with a reason the subclass
// chooses) and remembered as pending; the client's first update within 60 s
// turns it into a connection. A retried login of a pending client is simply
// accepted again. The session server derives from it and decides each login.
//
// Logins come from anyone on the network, so the server keeps its pending
// list short (a login beyond kMaxPendingLogins is refused as full) and sends
// at most one refusal per address per kRefusalInterval; further logins from
// that address in the window get no answer, so a forged sender address cannot
// turn the server into a datagram pump aimed at someone else.

#include "net/NetHost.h"
#include "platform/Sockets.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

class CBitReader;
class CServerListEntry;

class CNetServer : public CNetHost {
public:
    // Seconds a login stays pending without its first update.
    static constexpr float kAcceptPeriod = 60.0f;
    // Pending logins kept at once; the next is refused as full.
    static constexpr size_t kMaxPendingLogins = 16;
    // Seconds a pending login counts toward the session's player limit: a
    // client that never follows up must not keep a seat for a whole minute.
    static constexpr float kRecentLoginPeriod = 5.0f;
    // Seconds between two refusals sent to one address.
    static constexpr double kRefusalInterval = 1.0;
    // Addresses remembered for the refusal limit; beyond, new addresses get no refusal.
    static constexpr size_t kMaxRefusedAddresses = 256;

    // The reason byte of a refusal.
    static constexpr uint8_t kReasonFull = 1;
    static constexpr uint8_t kReasonBanned = 2;
    static constexpr uint8_t kReasonWrongPassword = 3;

    struct SPendingLogin {
        SNetAddress address;
        int32_t linkId = 0;
        int32_t rate = 0; // bytes per second
        float age = 0.0f; // seconds since the first acceptance
    };

    explicit CNetServer(std::unique_ptr<CDatagramSocket> socket = nullptr);

    void OnUpdate(const SNetAddress& address, CBitReader& reader) override;
    void OnGetInfo(const SNetAddress& address, CBitReader& reader) override;
    void OnLogin(const SNetAddress& address, CBitReader& reader) override;
    int Receive(float dt) override;

    // A new object describing this server to browsers; null sends no answer.
    virtual CRefPtr<CServerListEntry> GetInfoObject() = 0;
    // Decides a new login: the reader stands on the login data, the reason
    // goes into the refusal. Accepts everyone by default.
    virtual bool AcceptLogin(const SNetAddress& address, CBitReader& reader, uint8_t& reason);

    // The info datagram {5, the asker's 4 clock bytes, protocol id, info object}.
    void SendInfo(const SNetAddress& address, std::span<const std::byte, 4> echoedClock);

    const std::vector<SPendingLogin>& GetPendingLogins() const { return pendingLogins; }
    // Pending logins young enough to hold a seat (see kRecentLoginPeriod).
    int32_t CountRecentPendingLogins() const;

private:
    // Answers {7, link id, reason} unless this address was refused within the interval.
    void SendRejected(const SNetAddress& address, int32_t linkId, uint8_t reason);
    void SendAccepted(const SNetAddress& address, int32_t linkId);

    std::vector<SPendingLogin> pendingLogins;
    std::map<SNetAddress, double> lastRefusal; // host clock of the last refusal per address
};
