/*
 * Turns IPv4 address values into system socket addresses and back, and runs a non-blocking UDP
 * socket and a polled TCP client over POSIX calls. Addresses stay 16-byte values until a system
 * call needs a sockaddr_in. The UDP socket takes its broadcast entry at construction, and its
 * local-network test compares against that same entry. The TCP connection starts connecting in its
 * constructor and moves on in Poll, which learns the outcome, sends queued bytes and appends
 * received ones, so the owner has to keep calling it until the state is final. Both sockets mark a
 * closed descriptor with -1.
 */
#include "platform/Sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <limits>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<uint8_t, 4> kLoopback{127, 0, 0, 1};
constexpr uint8_t kFullOctet = 255;

// Port and octets are already in network order inside the 16 bytes, so they are copied raw; an
// htons here would swap the port twice.
sockaddr_in ToSockaddr(const SNetAddress& address) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    std::memcpy(&out.sin_port, &address.bytes[2], 2);
    std::memcpy(&out.sin_addr, &address.bytes[4], 4);
    return out;
}

// Family 2 and the trailing zeros are written here whatever the system filled in.
SNetAddress FromSockaddr(const sockaddr_in& in) {
    SNetAddress out;
    // Byte 1 stays zero, which makes the pair read as family 2 in little-endian order.
    out.bytes[0] = static_cast<uint8_t>(SNetAddress::kFamilyInet);
    std::memcpy(&out.bytes[2], &in.sin_port, 2);
    std::memcpy(&out.bytes[4], &in.sin_addr, 4);
    return out;
}

SNetAddress ClearedAddress() {
    return SNetAddress::Make({0, 0, 0, 0}, 0);
}

// atoi's reading (leading blanks, a sign, digits; no digits give 0) without
// its undefined overflow: the value saturates, then wraps to 16 bits as a
// port does.
uint16_t ReadPort(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t kCeiling = std::numeric_limits<int32_t>::max();
    // The ceiling is one above the largest int32 so that a negative number can still reach
    // -2147483648; the next statement brings positive ones back to 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), kCeiling + 1);
    value = negative ? -value : std::min(value, kCeiling);
    // Keeps the low 16 bits: "70000" gives 4464 and "-1" gives 65535.
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
}

bool SetNonBlocking(int handle) {
    // The present flags are read first and kept, because F_SETFL replaces the whole set.
    const int flags = fcntl(handle, F_GETFL, 0);
    return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool Bind(int handle, const SNetAddress& local) {
    const sockaddr_in address = ToSockaddr(local);
    return bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Takes the handle by reference and resets it, so closing twice does nothing and cannot hit a
// descriptor number the system has since given to something else.
void CloseHandle(int& handle) {
    if (handle >= 0) {
        close(handle);
        handle = -1;
    }
}

// Zero time-out readiness of one socket. An error or hang-up counts as both
// readable and writable: the call that follows learns what happened.
struct SReadiness {
    bool readable = false;
    bool writable = false;
    bool failed = false; // the poll itself failed
};

SReadiness Probe(int handle) {
    SReadiness out;
    pollfd entry{handle, POLLIN | POLLOUT, 0};
    const int ready = poll(&entry, 1, 0);
    if (ready < 0) {
        // An interrupted poll is no failure: everything stays false and the caller tries again at
        // its next poll.
        out.failed = errno != EINTR;
        return out;
    }
    const bool trouble = (entry.revents & (POLLERR | POLLHUP)) != 0;
    out.failed = (entry.revents & POLLNVAL) != 0;
    out.readable = trouble || (entry.revents & POLLIN) != 0;
    out.writable = trouble || (entry.revents & POLLOUT) != 0;
    return out;
}

// An interrupted call is treated like a full or empty socket, so the work is left for a later poll
// and the connection is kept.
bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

SNetAddress SNetAddress::Make(std::array<uint8_t, 4> octets, uint16_t port) {
    SNetAddress out;
    out.bytes[0] = static_cast<uint8_t>(kFamilyInet);
    out.SetPort(port);
    for (size_t i = 0; i < octets.size(); ++i)
        out.bytes[4 + i] = octets[i];
    return out;
}

bool ParseNetAddress(SNetAddress& address, std::string_view text, int32_t defaultPort) {
    address = ClearedAddress();
    std::string host(text);
    // The default port wraps to 16 bits in the same way as a written one.
    uint16_t port = static_cast<uint16_t>(static_cast<uint32_t>(defaultPort));
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        port = ReadPort(text.substr(colon + 1));
        host = std::string(text.substr(0, colon));
    }

    in_addr dotted{};
    // Dotted numbers are tried first, so they need no lookup. inet_aton also takes short forms:
    // "10.1" is 10.0.0.1.
    if (inet_aton(host.c_str(), &dotted) != 0) {
        std::memcpy(&address.bytes[4], &dotted, 4);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* answer = nullptr;
        if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr)
            return false;
        const auto* first = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
        const bool usable = answer->ai_family == AF_INET && first != nullptr;
        if (usable)
            std::memcpy(&address.bytes[4], &first->sin_addr, 4);
        // The answer list owns the address that was found, so the octets are copied out before it
        // is freed, and it is freed on the unusable path too.
        freeaddrinfo(answer);
        if (!usable)
            return false;
    }
    // The port is stored last, so each failure return above leaves it at zero.
    address.SetPort(port);
    return true;
}

std::string FormatNetAddress(const SNetAddress& address) {
    const auto octets = address.GetOctets();
    char text[32];
    std::snprintf(text, sizeof text, "%i.%i.%i.%i:%i", octets[0], octets[1], octets[2], octets[3],
                  static_cast<int>(address.GetPort()));
    return text;
}

SNetAddress MakeBroadcastEntry(std::array<uint8_t, 4> machineAddress) {
    const uint8_t first = machineAddress[0];
    size_t keep = 4; // leading octets kept; the rest become 255
    if (first >= 1 && first <= 126)
        keep = 1;
    else if (first >= 128 && first <= 191)
        keep = 2;
    else if (first >= 192 && first <= 223)
        keep = 3;
    for (size_t i = keep; i < machineAddress.size(); ++i)
        machineAddress[i] = kFullOctet;
    return SNetAddress::Make(machineAddress, 0);
}

bool IsLocalNetAddress(const SNetAddress& address, std::span<const SNetAddress> broadcastEntries) {
    const auto octets = address.GetOctets();
    if (octets == kLoopback)
        return true;
    for (const SNetAddress& entry : broadcastEntries) {
        const auto mask = entry.GetOctets();
        size_t compared = mask.size();
        while (compared > 0 && mask[compared - 1] == kFullOctet)
            --compared;
        if (std::equal(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(compared), octets.begin()))
            return true;
    }
    return false;
}

std::optional<std::array<uint8_t, 4>> FindMachineAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::array<uint8_t, 4>> found;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // An interface may have no address at all, so the null test has to come before the family
        // is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        std::array<uint8_t, 4> octets{};
        std::memcpy(octets.data(), &in->sin_addr, 4);
        // Also passes over a 127.x address that was put on an interface without the loopback flag.
        if (octets[0] != 127)
            found = octets;
    }
    freeifaddrs(list);
    return found;
}

CUdpSocket::CUdpSocket() : CUdpSocket(FindMachineAddress()) {}

CUdpSocket::CUdpSocket(std::optional<std::array<uint8_t, 4>> machineAddress) {
    // At most one entry is ever added, so index 0 is the only one GetBroadcastAddress can answer.
    if (machineAddress && *machineAddress != std::array<uint8_t, 4>{0, 0, 0, 0})
        broadcastEntries.push_back(MakeBroadcastEntry(*machineAddress));
}

CUdpSocket::~CUdpSocket() {
    Close();
}

void CUdpSocket::Close() {
    CloseHandle(handle);
}

bool CUdpSocket::Open(int32_t port) {
    if (port >= 1) {
        const SNetAddress any = SNetAddress::Make({0, 0, 0, 0}, static_cast<uint16_t>(port));
        return OpenBound(&any);
    }
    return OpenBound(nullptr);
}

bool CUdpSocket::OpenOn(const SNetAddress& local) {
    return OpenBound(&local);
}

// Shared by Open and OpenOn; a null address skips the bind. Each failure after the socket was made
// closes it again, so IsOpen is true only after a complete open.
bool CUdpSocket::OpenBound(const SNetAddress* local) {
    Close();
    handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (handle < 0)
        return false;
    if (local != nullptr && !Bind(handle, *local)) {
        Close();
        return false;
    }
    // A socket that cannot be made non-blocking would stall the frame on its
    // first receive, so it is refused.
    if (!SetNonBlocking(handle)) {
        Close();
        return false;
    }
    const int on = 1;
    // The system refuses sends to a broadcast address on a socket without this option.
    setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return true;
}

bool CUdpSocket::SendTo(const SNetAddress& address, std::span<const std::byte> datagram) {
    if (handle < 0)
        return false;
    const sockaddr_in to = ToSockaddr(address);
    // A full send queue also gives false. The datagram is not kept for later, so sending it again
    // is up to the caller.
    const ssize_t sentBytes = sendto(handle, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sentBytes >= 0 && static_cast<size_t>(sentBytes) == datagram.size();
}

EReceiveResult CUdpSocket::ReceiveFrom(SNetAddress& address, CGrowingWriteBuffer& buffer) {
    if (handle < 0)
        return EReceiveResult::Nothing;
    std::array<std::byte, kMaxDatagram> scratch;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    // MSG_TRUNC makes the call answer the datagram's real length, so one that
    // did not fit is told apart from one that filled the scratch exactly.
    const ssize_t length = recvfrom(handle, scratch.data(), scratch.size(), MSG_TRUNC,
                                    reinterpret_cast<sockaddr*>(&from), &fromSize);
    // An empty queue and a real error look the same to the caller, and both leave the address and
    // the buffer untouched.
    if (length < 0)
        return EReceiveResult::Nothing;
    // Set before the size test, so the sender is known for an oversized datagram too, although the
    // buffer then keeps its old contents.
    address = FromSockaddr(from);
    if (static_cast<size_t>(length) > scratch.size())
        return EReceiveResult::Oversized;
    buffer.Assign(std::span<const std::byte>(scratch.data(), static_cast<size_t>(length)));
    return EReceiveResult::Received;
}

bool CUdpSocket::GetBroadcastAddress(size_t index, uint16_t port, SNetAddress& address) const {
    if (index >= broadcastEntries.size())
        return false;
    address = broadcastEntries[index];
    address.SetPort(port);
    return true;
}

bool CUdpSocket::IsLocalAddress(const SNetAddress& address) const {
    return IsLocalNetAddress(address, broadcastEntries);
}

std::optional<SNetAddress> CUdpSocket::GetLocalAddress() const {
    if (handle < 0)
        return std::nullopt;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // Port 0 means the socket has not been bound yet, either by Open or by a first send.
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_port == 0)
        return std::nullopt;
    return FromSockaddr(local);
}

// Each early return leaves the state at its initial TcpFailed, so a caller learns of a failed
// start from GetState or the first Poll.
CTcpConnection::CTcpConnection(const SNetAddress& address) {
    handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (handle < 0)
        return;
    if (!Bind(handle, ClearedAddress()) || !SetNonBlocking(handle)) {
        CloseHandle(handle);
        return;
    }
    // A non-blocking connect answers "in progress"; Poll learns the outcome.
    const sockaddr_in to = ToSockaddr(address);
    // An interrupted connect goes on in the background, so EINTR is handled like EINPROGRESS.
    if (connect(handle, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS &&
        errno != EINTR) {
        CloseHandle(handle);
        return;
    }
    state = TcpConnecting;
}

CTcpConnection::~CTcpConnection() {
    Close();
}

// Leaves the state as it was. The system's poll ignores a negative descriptor, so a later Poll
// finds nothing ready and answers that same state.
void CTcpConnection::Close() {
    CloseHandle(handle);
}

// Serves an orderly close by the peer as well as errors; both states are final, since Poll returns
// early on them.
void CTcpConnection::Fail(ETcpState newState) {
    CloseHandle(handle);
    state = newState;
}

bool CTcpConnection::SendPending() {
    // The count of sent bytes is an offset into the whole send buffer, so bytes already sent must
    // stay in place while new ones are added behind them.
    const auto data = sendBuffer.GetData();
    while (sent < data.size()) {
        const ssize_t sentBytes = send(handle, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        // True when the socket is merely full: the rest stays queued and the next Poll goes on
        // from the same offset.
        if (sentBytes < 0)
            return WouldBlock(errno);
        sent += static_cast<uint64_t>(sentBytes);
    }
    return true;
}

ETcpState CTcpConnection::Poll() {
    // Failed and closed are final; the handle is already -1 by then.
    if (state != TcpConnecting && state != TcpConnected)
        return state;
    const SReadiness ready = Probe(handle);
    if (ready.failed) {
        Fail(TcpFailed);
        return state;
    }

    if (state == TcpConnecting) {
        if (!ready.writable)
            return state;
        // A refused or unreachable connect also shows as writable; its error
        // is only seen here.
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            Fail(TcpFailed);
            return state;
        }
        state = TcpConnected;
        // The queued request goes out in the same poll that sees the connection made, without
        // waiting a frame.
        if (!SendPending())
            Fail(TcpFailed);
        return state;
    }

    // Bytes queued after the connection was made, or left over by a short send.
    if (ready.writable && !SendPending()) {
        Fail(TcpFailed);
        return state;
    }
    if (!ready.readable)
        return state;
    // One poll takes in at most 2048 bytes, so a longer answer arrives over several frames.
    std::array<std::byte, CDatagramSocket::kMaxDatagram> scratch;
    const ssize_t length = recv(handle, scratch.data(), scratch.size(), 0);
    if (length < 0) {
        if (!WouldBlock(errno))
            Fail(TcpFailed);
    } else if (length == 0) {
        // A zero length comes only after all the peer's bytes were read, so the receive buffer is
        // complete at this point.
        Fail(TcpClosedByPeer);
    } else {
        // Moves to the end of the data first, so new bytes are appended even if a reader has moved
        // the position.
        receiveBuffer.SetPosition(receiveBuffer.GetDataSize());
        receiveBuffer.Write(scratch.data(), static_cast<size_t>(length));
        receiveBuffer.UpdateLimit();
    }
    return state;
}
