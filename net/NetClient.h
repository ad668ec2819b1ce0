#pragma once

// CNetClient: the side of the transport that logs in to one server and
// browses for servers. The login repeats with a doubling interval (datagrams
// about 0, 0.2, 0.6, 1.4 and 3.0 s after Connect) and gives up about 6.2 s
// after it; once accepted, the client holds exactly one connection and goes
// idle again when that connection is removed. The browser keeps one entry per
// server it heard of: on the local network, in the player's address book,
// or in the master server's list, each with the round trip of its last answer.
// The session client derives from it and makes the concrete entries.
//
// An existing connection is not closed by Connect; the caller closes it.

#include "net/AddressBook.h"
#include "net/NetHost.h"
#include "platform/Sockets.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

class CBitReader;
class CServerListEntry;

enum ENetClientState : int32_t {
    NetClientIdle = 0,
    NetClientConnecting = 1,
    NetClientActive = 2,
};

class CNetClient : public CNetHost {
public:
    static constexpr float kFirstRetryInterval = 0.1f;
    // The login gives up once the interval has doubled past this.
    static constexpr float kLastRetryInterval = 3.0f;
    // Port asked on the local network.
    static constexpr uint16_t kServerPort = 8888;
    // Seconds a browser entry lives after an answer from the local network or the book.
    static constexpr float kAnswerLifetime = 20.0f;
    // The book is asked one entry per refresh, every half second.
    static constexpr float kBookQueryPeriod = 0.5f;
    // The timer of entries that never expire (the master server's list).
    static constexpr float kNoExpiry = 1e38f;

    explicit CNetClient(std::unique_ptr<CDatagramSocket> socket = nullptr);
    ~CNetClient() override;

    // Starts logging in to the address with the login data appended to every
    // login datagram. Nothing when already connecting to that address.
    void Connect(const SNetAddress& address, std::span<const std::byte> loginData);
    void SendLogin();
    // Asks the address for its description, stamped with the host clock.
    void SendGetInfo(const SNetAddress& address);

    // One step of the browser: the local network, then one pending query or
    // the next book entry (and the master server, when set).
    void RefreshServers();
    void SetMasterAddress(const SNetAddress& address) { masterAddress = address; }
    // Takes a copy of the book; every book server gets a browser entry.
    void SetAddressBook(const CAddressBook& book);
    void AddToAddressBook(const SNetAddress& address);
    void RemoveFromAddressBook(const SNetAddress& address);
    // An entry from the master server's list; its server is asked next.
    void AddListedServer(CServerListEntry* entry);
    // The n-th browser entry, or null past the end.
    CServerListEntry* GetServerEntry(int32_t n) const;
    int32_t CountServerEntries() const { return static_cast<int32_t>(entries.size()); }

    int32_t GetState() const { return state; }
    int32_t GetRejectReason() const { return rejectReason; }
    int32_t GetLinkId() const { return linkId; }
    const SNetAddress& GetServerAddress() const { return serverAddress; }
    const CAddressBook& GetAddressBook() const { return addressBook; }
    const std::deque<SNetAddress>& GetPendingQueries() const { return pendingQueries; }

    void RemoveClient(int position) override;
    void OnUpdate(const SNetAddress& address, CBitReader& reader) override;
    void OnInfo(const SNetAddress& address, CBitReader& reader) override;
    void OnAccepted(const SNetAddress& address, CBitReader& reader) override;
    void OnRejected(const SNetAddress& address, CBitReader& reader) override;
    int Receive(float dt) override;

    // The server accepted the login; the connection is in the table.
    virtual void OnConnected() {}
    // A new, empty browser entry of the concrete class.
    virtual CRefPtr<CServerListEntry> CreateInfoObject() = 0;

private:
    // Position of the browser entry with the address, or the list's size.
    size_t FindEntry(const SNetAddress& address) const;
    void TickEntries(float dt);
    void TickLogin(float dt);

    SNetAddress serverAddress;
    std::vector<std::byte> loginData;
    int32_t linkId = 0;
    int32_t state = NetClientIdle;
    int32_t rejectReason = 0;
    float retryTimer = 0.0f;
    float retryInterval = 0.0f;
    std::vector<COwnerPtr<CServerListEntry>> entries;
    CAddressBook addressBook;
    std::deque<SNetAddress> pendingQueries;
    SNetAddress masterAddress;
    uint32_t bookPosition = 0;
};
