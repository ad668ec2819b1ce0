#pragma once

// The socket layer under the multiplayer transport: IPv4 socket addresses as
// a value of our own, the host's datagram socket, the local-network test that
// picks between the two connection rates, and the small TCP connection that
// fetches the server list. Everything is non-blocking and polled from the
// main thread; nothing here waits or reports an error text. No system socket
// header leaves platform/Sockets.cpp.
//
// Only loopback and the local network are ever touched by tests; name
// lookups happen only when ParseNetAddress is given a host name.

#include "core/GrowingWriteBuffer.h"

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The 16-byte IPv4 socket address as peers and the transport see it: uint16
// family 2 (little-endian), the port in network order, the four address
// octets in network order, eight zero bytes. Addresses are compared as these
// 16 bytes, so the trailing bytes are zero in every address made here.
struct SNetAddress {
    static constexpr uint16_t kFamilyInet = 2;
    static constexpr size_t kSize = 16;

    std::array<uint8_t, kSize> bytes{};

    // Family 2 with the given octets (a.b.c.d as written) and port in host order.
    static SNetAddress Make(std::array<uint8_t, 4> octets, uint16_t port);

    uint16_t GetFamily() const { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
    uint16_t GetPort() const { return static_cast<uint16_t>((bytes[2] << 8) | bytes[3]); }
    void SetPort(uint16_t port) {
        bytes[2] = static_cast<uint8_t>(port >> 8);
        bytes[3] = static_cast<uint8_t>(port);
    }
    std::array<uint8_t, 4> GetOctets() const { return {bytes[4], bytes[5], bytes[6], bytes[7]}; }

    auto operator<=>(const SNetAddress&) const = default;
};

// Reads "host" or "host:port" into the address. The port after the first ':'
// is read the way atoi does (no digits give 0) and kept modulo 65536; without
// a ':' the default port is used. The host is a dotted number or else a name
// that is looked up. False (and the address cleared to family 2, zero port
// and address) when the host cannot be resolved.
bool ParseNetAddress(SNetAddress& address, std::string_view text, int32_t defaultPort);

// "a.b.c.d:port" with the port in host order; never looks a name up.
std::string FormatNetAddress(const SNetAddress& address);

// The broadcast entry of a machine address by the classful rule: first octet
// 1..126 gives a.255.255.255, 128..191 a.b.255.255, 192..223 a.b.c.255; any
// other first octet keeps the address. The entry's port is 0.
SNetAddress MakeBroadcastEntry(std::array<uint8_t, 4> machineAddress);

// True for 127.0.0.1, or when the address agrees with a broadcast entry in
// every octet before the entry's trailing run of 255 octets. Ports are ignored.
bool IsLocalNetAddress(const SNetAddress& address, std::span<const SNetAddress> broadcastEntries);

// What a receive call found.
enum class EReceiveResult {
    Nothing,   // no datagram waiting, or the socket failed
    Received,  // one datagram is in the buffer (it may be empty)
    Oversized, // a datagram above kMaxDatagram arrived and was dropped; more may wait
};

// The datagram socket the transport talks to. The host owns one; unit tests
// put a recording one in its place.
class CDatagramSocket {
public:
    // The largest datagram taken in; anything longer is dropped whole.
    static constexpr size_t kMaxDatagram = 2048;

    CDatagramSocket() = default;
    CDatagramSocket(const CDatagramSocket&) = delete;
    CDatagramSocket& operator=(const CDatagramSocket&) = delete;
    virtual ~CDatagramSocket() = default;

    // Port 1 or more binds any local address on that port; 0 or less leaves
    // the socket unbound until its first send. Closes an open socket first.
    virtual bool Open(int32_t port) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // One datagram of the whole span; true when all of it went out.
    virtual bool SendTo(const SNetAddress& address, std::span<const std::byte> datagram) = 0;
    // On Received, the buffer holds the datagram from its start (cursor 0,
    // data end at its size) and the sender is in the address.
    virtual EReceiveResult ReceiveFrom(SNetAddress& address, CGrowingWriteBuffer& buffer) = 0;
    // The broadcast entry at the index with the given port; false past the list.
    virtual bool GetBroadcastAddress(size_t index, uint16_t port, SNetAddress& address) const = 0;
    virtual bool IsLocalAddress(const SNetAddress& address) const = 0;
};

// The real UDP socket over POSIX: non-blocking, broadcast allowed.
class CUdpSocket : public CDatagramSocket {
public:
    // Takes the broadcast entry from the machine's first non-loopback IPv4
    // address (its own name resolves to a loopback address on Linux).
    CUdpSocket();
    // Takes it from the given machine address; none, or 0.0.0.0, gives no entry.
    explicit CUdpSocket(std::optional<std::array<uint8_t, 4>> machineAddress);
    ~CUdpSocket() override;

    bool Open(int32_t port) override;
    // Binds exactly the given local address (tests use 127.0.0.1 port 0).
    bool OpenOn(const SNetAddress& local);
    void Close() override;
    bool IsOpen() const override { return handle >= 0; }
    bool SendTo(const SNetAddress& address, std::span<const std::byte> datagram) override;
    EReceiveResult ReceiveFrom(SNetAddress& address, CGrowingWriteBuffer& buffer) override;
    bool GetBroadcastAddress(size_t index, uint16_t port, SNetAddress& address) const override;
    bool IsLocalAddress(const SNetAddress& address) const override;

    // The bound local address (the port the system chose); nothing when closed or unbound.
    std::optional<SNetAddress> GetLocalAddress() const;

private:
    bool OpenBound(const SNetAddress* local);

    int handle = -1;
    std::vector<SNetAddress> broadcastEntries;
};

// The machine's first non-loopback IPv4 address, if it has one.
std::optional<std::array<uint8_t, 4>> FindMachineAddress();

enum ETcpState : int32_t {
    TcpFailed = 0,
    TcpConnecting = 1,
    TcpConnected = 2,
    TcpClosedByPeer = 3,
};

// A non-blocking TCP connection polled once a frame: the connection screen
// queues its request in the send buffer, polls, and takes the receive buffer
// once the peer has closed. Poll never waits.
class CTcpConnection {
public:
    explicit CTcpConnection(const SNetAddress& address);
    ~CTcpConnection();
    CTcpConnection(const CTcpConnection&) = delete;
    CTcpConnection& operator=(const CTcpConnection&) = delete;

    ETcpState Poll();
    ETcpState GetState() const { return state; }
    void Close();

    // Bytes queued here go out once connected, in order.
    CGrowingWriteBuffer& GetSendBuffer() { return sendBuffer; }
    // Everything received so far, in order.
    CGrowingWriteBuffer& GetReceiveBuffer() { return receiveBuffer; }

private:
    // Sends what is queued and not yet sent, as far as the socket takes it.
    bool SendPending();
    void Fail(ETcpState newState);

    CGrowingWriteBuffer sendBuffer;
    CGrowingWriteBuffer receiveBuffer;
    uint64_t sent = 0; // bytes of the send buffer already handed to the socket
    int handle = -1;
    ETcpState state = TcpFailed;
};
