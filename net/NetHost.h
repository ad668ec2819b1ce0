#pragma once

// CNetHost: one end of the multiplayer transport. It owns one datagram socket,
// the table of connections to its peers, the registry of replicated classes
// and the created / updated / removed handlers of each. Once a frame the
// network tick calls Receive: it reads every waiting datagram, hands each to
// the operation its first byte names, then ticks every connection and drops
// the silent and the faulty ones. The server and client sides derive from it
// and answer the datagram kinds the host itself cannot.
//
// A host is counted but not clonable and lives as long as the session that
// owns it. A peer's fault is never the host's: it is one line on the net log
// and the datagram or the connection is dropped.
//
// The current host (set for the whole of Receive) and the current connection
// are process-wide: one transport operation runs at a time, on the main
// thread.
//
// The net log stream is where transport diagnostics go, one line each; it is
// null (nothing written) until the game flow points it at the network log
// channel. A line that names a peer ends with its address as
// FormatNetAddress prints it.

#include "core/GrowingWriteBuffer.h"
#include "net/NetConnection.h"
#include "net/NetObject.h"
#include "net/RefCounted.h"
#include "platform/Sockets.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

class CBitReader;

inline std::ostream* netLogStream = nullptr;

// One line on the net log: the text alone, or the text followed by the peer's address.
void NetLog(std::string_view text);
void NetLog(std::string_view text, const SNetAddress& peer);

// The first byte of every datagram, read as a signed byte.
enum ENetDatagram : int8_t {
    kDatagramUpdate = 0,
    kDatagramDisconnect = 1,
    kDatagramGetInfo = 3,
    kDatagramLogin = 4,
    kDatagramInfo = 5,
    kDatagramAccepted = 6,
    kDatagramRejected = 7,
    kDatagramMaster = -1,
};

class CNetHost : public CRefCounted {
public:
    using ConnectionList = std::vector<CRefPtr<CNetConnection>>;
    // A new default object of the class, count 0.
    using Creator = CNetObject* (*)();
    using Handler = std::function<void(CNetHost&, CNetObject&)>;
    enum EHandlerEvent { kCreated = 0, kUpdated = 1, kRemoved = 2 };

    static constexpr uint32_t kSessionProtocolId = 0xDEC0AD07;
    static constexpr int32_t kSilenceTimeout = 60;
    static constexpr int32_t kRetransmitCap = 5;
    static constexpr int32_t kIdQuarantine = 75;
    // Oversized datagrams dropped in one Receive before the rest wait for the
    // next frame, so a flood cannot hold the frame.
    static constexpr int kMaxOversizedPerReceive = 64;
    static constexpr int32_t kMinSendRate = 500;
    static constexpr int32_t kMaxSendRate = 50000;

    // Null: a UDP socket, constructed but not opened (the sessions open it).
    explicit CNetHost(std::unique_ptr<CDatagramSocket> socket = nullptr);
    CNetHost(const CNetHost&) = delete;
    CNetHost& operator=(const CNetHost&) = delete;
    // Sends every connection a disconnect datagram first.
    ~CNetHost() override;

    // The host inside its Receive; null otherwise.
    static CNetHost* GetCurrent();
    // Makes a host current for its lifetime and restores the previous one after.
    class CScope {
    public:
        explicit CScope(CNetHost* host);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CNetHost* previous;
    };

    // Registers the class the creator makes under the byte; a second
    // registration of the byte keeps the latest creator.
    void RegisterClass(uint8_t classByte, Creator creator);
    // The byte of the object's class, -1 when unregistered.
    int ClassOf(const CNetObject& object) const;
    Creator GetCreator(uint8_t classByte) const { return creators[classByte]; }
    // Bit 0: guaranteed delivery (a state is sent until a packet carrying it is acknowledged).
    void SetClassFlags(uint8_t classByte, uint8_t flags) { classFlags[classByte] = flags; }
    uint8_t GetClassFlags(uint8_t classByte) const { return classFlags[classByte]; }
    // Appends to the created (0), updated (1) or removed (2) handlers of the
    // class; other events are ignored. Handlers run in registration order.
    void RegisterHandler(int event, uint8_t classByte, Handler handler);
    void RunHandlers(int event, uint8_t classByte, CNetObject& object);

    uint32_t GetProtocolId() const { return protocolId; }
    void SetProtocolId(uint32_t value) { protocolId = value; }
    CDatagramSocket& GetSocket() { return *socket; }
    double GetClock() const { return clock; }
    int32_t GetTickCount() const { return tickCount; }

    const ConnectionList& GetConnections() const { return connections; }
    // Admits a peer: replaces any connection of that address, appends a new
    // one and sets its send interval from the rate. Answers its table position.
    int AddClient(const SNetAddress& address, int32_t linkId, int32_t rate);
    // The position of the peer's connection, the table's size when none.
    int FindClient(const SNetAddress& address) const;
    // The buffer's whole contents as one datagram; true when every byte went out.
    bool SendTo(const SNetAddress& address, const CGrowingWriteBuffer& buffer);
    bool SendTo(const SNetAddress& address, std::span<const std::byte> datagram);
    void SendDisconnect(const SNetAddress& address, int32_t linkId);
    // "localrate" for a local peer, "rate" for any other.
    int32_t GetRate(const SNetAddress& address) const;
    // Seconds between packets at a rate, the rate clamped to 500..50000.
    static float SendIntervalOf(int32_t rate);

    // Logs and removes the connection at the position (dropping what it
    // received); a position past the table does nothing.
    virtual void RemoveClient(int position);
    virtual void OnUpdate(const SNetAddress& address, CBitReader& reader);
    virtual void OnGetInfo(const SNetAddress& address, CBitReader& reader);
    virtual void OnLogin(const SNetAddress& address, CBitReader& reader);
    virtual void OnDisconnect(const SNetAddress& address, CBitReader& reader);
    virtual void OnInfo(const SNetAddress& address, CBitReader& reader);
    virtual void OnAccepted(const SNetAddress& address, CBitReader& reader);
    virtual void OnRejected(const SNetAddress& address, CBitReader& reader);
    virtual void OnMaster(const SNetAddress& address, CBitReader& reader);
    // Before a timed-out or faulty connection is removed.
    virtual void OnClientDropped(CNetConnection& connection);
    // Before a connection its peer closed is removed.
    virtual void OnClientClosed(CNetConnection& connection);
    // Fills the (object, priority level 0..10) pairs to replicate to the current connection.
    virtual void CollectShared(std::vector<std::pair<CNetObject*, int>>& list);
    // Reads every waiting datagram, ticks every connection; dt in seconds.
    // Answers the new tick count.
    virtual int Receive(float dt);

private:
    // Hands one datagram to the operation its kind names.
    void Dispatch(const SNetAddress& address, std::span<const std::byte> datagram);
    void TickConnections(float dt);

    uint32_t protocolId = 0;
    int32_t tickCount = 1;
    double clock = 0.0;
    ConnectionList connections;
    std::unordered_map<std::type_index, uint8_t> classMap;
    std::array<Creator, 256> creators{};
    std::unique_ptr<CDatagramSocket> socket;
    CGrowingWriteBuffer receiveBuffer;
    std::array<uint8_t, 256> classFlags{};
    std::array<std::array<std::vector<Handler>, 256>, 3> handlers;
};
