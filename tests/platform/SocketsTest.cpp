#include "platform/Sockets.h"

#include "tests/support/RecordingDatagramSocket.h"

#include <gtest/gtest.h>

// The TCP peer below is the test's own; the game never listens.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Octets = std::array<uint8_t, 4>;

// Port 0 lets the system pick a free port at bind time, so the real port is known only after
// opening, from GetLocalAddress.
const SNetAddress kLoopbackAnyPort = SNetAddress::Make({127, 0, 0, 1}, 0);

std::vector<std::byte> Bytes(std::string_view text) {
    std::vector<std::byte> out(text.size());
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

// The factor 7 alone would repeat after 256 bytes; adding i / 251 shifts the sequence, so a lost
// or doubled block of 256 shows up. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
std::vector<std::byte> Pattern(size_t size) {
    std::vector<std::byte> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::byte>((i * 7 + i / 251) & 0xFF);
    return out;
}

// Copies the data out, so the result can be compared with a vector and outlives the next receive
// into the same buffer.
std::vector<std::byte> Contents(CGrowingWriteBuffer& buffer) {
    const auto data = buffer.GetData();
    return {data.begin(), data.end()};
}

// Loopback delivery is immediate, but a loaded machine may still lag a little.
EReceiveResult ReceiveWithin(CDatagramSocket& socket, SNetAddress& from, CGrowingWriteBuffer& buffer) {
    // The steady clock keeps the deadline right even if the wall clock is set meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const EReceiveResult result = socket.ReceiveFrom(from, buffer);
        // Oversized ends the wait just as Received does, so a test can see the dropped datagram.
        // Past the deadline the caller gets Nothing. The receive comes before the time check, so
        // at least one attempt is made.
        if (result != EReceiveResult::Nothing || std::chrono::steady_clock::now() > deadline)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The formatted text is kept apart from the input because the two differ when a port is defaulted,
// cut off at a letter or reduced to 16 bits.
struct SParseCase {
    const char* name;
    const char* text;
    int32_t defaultPort;
    Octets octets;
    uint16_t port;
    const char* formatted;
};

// Once there is a colon the default port no longer counts, so a colon without digits gives port 0.
// Ports keep their low 16 bits: 70000 - 65536 = 4464. The huge number is first limited to the
// 32-bit maximum 0x7FFFFFFF, whose low 16 bits are 65535; plain wrapping would have given 16383.
const SParseCase kParseCases[] = {
    {"default port", "10.1.2.3", 8888, {10, 1, 2, 3}, 8888, "10.1.2.3:8888"},
    {"own port", "10.1.2.3:7000", 8888, {10, 1, 2, 3}, 7000, "10.1.2.3:7000"},
    {"colon and nothing", "10.1.2.3:", 8888, {10, 1, 2, 3}, 0, "10.1.2.3:0"},
    {"colon and letters", "10.1.2.3:abc", 8888, {10, 1, 2, 3}, 0, "10.1.2.3:0"},
    {"digits then letters", "10.1.2.3:28004x", 8888, {10, 1, 2, 3}, 28004, "10.1.2.3:28004"},
    {"only the first colon splits", "192.168.0.7:12:34", 8888, {192, 168, 0, 7}, 12, "192.168.0.7:12"},
    {"port past 16 bits wraps", "10.1.2.3:70000", 8888, {10, 1, 2, 3}, 4464, "10.1.2.3:4464"},
    {"huge port saturates, no overflow", "10.1.2.3:99999999999999", 8888, {10, 1, 2, 3}, 65535, "10.1.2.3:65535"},
    {"all ones is an address, not a failure", "255.255.255.255:28004", 8888, {255, 255, 255, 255}, 28004,
     "255.255.255.255:28004"},
    {"zero address", "0.0.0.0", 1, {0, 0, 0, 0}, 1, "0.0.0.0:1"},
};

TEST(NetAddressTest, ParsesAndFormatsDottedAddresses) {
    for (const SParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        SNetAddress address;
        // Filling with 0xCC first means that an octet the parser leaves unwritten cannot pass by
        // already being zero.
        address.bytes.fill(0xCC);
        ASSERT_TRUE(ParseNetAddress(address, c.text, c.defaultPort));
        EXPECT_EQ(address, SNetAddress::Make(c.octets, c.port));
        EXPECT_EQ(FormatNetAddress(address), c.formatted);
    }
}

TEST(NetAddressTest, HoldsTheSixteenBytesPeersSee) {
    SNetAddress address;
    // The default port is 0 here, so the 8888 in the bytes can only come from the text.
    ASSERT_TRUE(ParseNetAddress(address, "192.168.0.7:8888", 0));
    // The family 2 stands low byte first, the port high byte first (8888 is 0x22B8), then come the
    // four octets and eight zero bytes. Peers see these bytes, so the layout must not follow the
    // byte order of the machine.
    const std::array<uint8_t, 16> expected{2, 0, 0x22, 0xB8, 192, 168, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(address.bytes, expected);
    EXPECT_EQ(address.GetFamily(), SNetAddress::kFamilyInet);
    EXPECT_EQ(address.GetPort(), 8888);
}

TEST(NetAddressTest, AnUnresolvableHostFailsAndLeavesACleanAddress) {
    // Names under .invalid are reserved and never resolve. The last two texts have an empty host,
    // which must fail as well rather than stand for some default address.
    for (const char* text : {"no-such-host.invalid", "no-such-host.invalid:8888", ":8888", ""}) {
        SCOPED_TRACE(text);
        SNetAddress address;
        address.bytes.fill(0xCC);
        EXPECT_FALSE(ParseNetAddress(address, text, 8888));
        // A failed parse has to overwrite the 0xCC filling, so a caller that goes on with the
        // address does not use old octets.
        EXPECT_EQ(address, SNetAddress::Make({0, 0, 0, 0}, 0));
    }
}

// An empty machine value stands for a computer whose own address is not known.
struct SLocalCase {
    const char* name;
    std::optional<Octets> machine;
    Octets probe;
    bool local;
};

const SLocalCase kLocalCases[] = {
    {"same class C network", Octets{192, 168, 5, 20}, {192, 168, 5, 99}, true},
    {"loopback always", Octets{192, 168, 5, 20}, {127, 0, 0, 1}, true},
    {"other class C network", Octets{192, 168, 5, 20}, {192, 168, 6, 1}, false},
    {"class A takes the first octet", Octets{10, 0, 0, 5}, {10, 200, 3, 4}, true},
    {"other class A network", Octets{10, 0, 0, 5}, {11, 0, 0, 5}, false},
    {"class B takes two octets", Octets{172, 16, 4, 4}, {172, 16, 9, 9}, true},
    {"other class B network", Octets{172, 16, 4, 4}, {172, 17, 4, 4}, false},
    {"beyond class C only the address itself", Octets{224, 0, 0, 5}, {224, 0, 0, 5}, true},
    {"beyond class C a neighbour is remote", Octets{224, 0, 0, 5}, {224, 0, 0, 6}, false},
    {"no machine address: loopback", std::nullopt, {127, 0, 0, 1}, true},
    {"no machine address: nothing else", std::nullopt, {192, 168, 5, 99}, false},
    {"zero machine address gives no entry", Octets{0, 0, 0, 0}, {0, 1, 2, 3}, false},
    {"other loopback addresses are not special", std::nullopt, {127, 0, 1, 1}, false},
};

TEST(UdpSocketTest, TellsLocalAddressesByTheClassOfTheMachineAddress) {
    for (const SLocalCase& c : kLocalCases) {
        SCOPED_TRACE(c.name);
        // The machine address is passed in, so the outcome does not depend on the network setup of
        // the computer running the test.
        const CUdpSocket socket(c.machine);
        EXPECT_EQ(socket.IsLocalAddress(SNetAddress::Make(c.probe, 8888)), c.local);
    }
}

TEST(UdpSocketTest, GivesTheBroadcastEntryWithTheAskedPort) {
    const CUdpSocket socket(Octets{192, 168, 5, 20});
    SNetAddress address;
    // A 192 address keeps three octets as its network, and the host octet becomes 255. One machine
    // address yields one entry, so index 1 already fails.
    ASSERT_TRUE(socket.GetBroadcastAddress(0, 8888, address));
    EXPECT_EQ(address, SNetAddress::Make({192, 168, 5, 255}, 8888));
    EXPECT_FALSE(socket.GetBroadcastAddress(1, 8888, address));

    const CUdpSocket alone(std::nullopt);
    EXPECT_FALSE(alone.GetBroadcastAddress(0, 8888, address));
}

// Two sockets on 127.0.0.1 with ports the system chose.
class UdpLoopbackTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running. The addresses are read after both
    // sockets are open because the system assigns the ports at that point, and the last check
    // stops a test from sending to port 0.
    void SetUp() override {
        ASSERT_TRUE(sender.OpenOn(kLoopbackAnyPort));
        ASSERT_TRUE(receiver.OpenOn(kLoopbackAnyPort));
        senderAddress = sender.GetLocalAddress().value_or(SNetAddress{});
        receiverAddress = receiver.GetLocalAddress().value_or(SNetAddress{});
        ASSERT_NE(receiverAddress.GetPort(), 0);
    }

    CUdpSocket sender{std::nullopt};
    CUdpSocket receiver{std::nullopt};
    SNetAddress senderAddress;
    SNetAddress receiverAddress;
    // Tests receive into this buffer repeatedly; googletest builds a new fixture per test, so
    // nothing carries over from one test to another.
    CGrowingWriteBuffer buffer;
    SNetAddress from;
};

TEST_F(UdpLoopbackTest, ADatagramArrivesWholeWithItsSender) {
    const auto hello = Bytes("hello, host");
    ASSERT_TRUE(sender.SendTo(receiverAddress, hello));
    ASSERT_EQ(ReceiveWithin(receiver, from, buffer), EReceiveResult::Received);
    EXPECT_EQ(from, senderAddress);
    // The position must be back at the start, so a reader can begin right after the receive.
    EXPECT_EQ(buffer.GetPosition(), 0u);
    EXPECT_EQ(Contents(buffer), hello);
    // Calls ReceiveFrom directly, as ReceiveWithin would spend two seconds waiting for a datagram
    // that never comes. An empty queue must answer Nothing without blocking.
    EXPECT_EQ(receiver.ReceiveFrom(from, buffer), EReceiveResult::Nothing);
}

TEST_F(UdpLoopbackTest, AReusedBufferHoldsOnlyTheNextDatagramAndReadsCleanly) {
    // The long datagram goes first, so bytes left over from it would show behind the two of the
    // second.
    ASSERT_TRUE(sender.SendTo(receiverAddress, Pattern(600)));
    ASSERT_TRUE(sender.SendTo(receiverAddress, Bytes("ab")));
    ASSERT_EQ(ReceiveWithin(receiver, from, buffer), EReceiveResult::Received);
    // 700 bytes asked from a datagram of 600 put the buffer into its failed state, which the next
    // receive has to clear.
    std::array<std::byte, 700> tooMuch{};
    buffer.Read(tooMuch.data(), tooMuch.size()); // a reader that ran past the end
    ASSERT_TRUE(buffer.Failed());

    ASSERT_EQ(ReceiveWithin(receiver, from, buffer), EReceiveResult::Received);
    EXPECT_FALSE(buffer.Failed());
    EXPECT_EQ(Contents(buffer), Bytes("ab"));
}

TEST_F(UdpLoopbackTest, AnEmptyDatagramIsReceivedWithSizeZero) {
    // Old content makes sure that the size 0 below comes from the receive and not from an unused
    // buffer. An empty datagram still counts as Received, so callers must look at the result and
    // not at the size to tell whether something came.
    buffer.Write("stale", 5);
    ASSERT_TRUE(sender.SendTo(receiverAddress, {}));
    ASSERT_EQ(ReceiveWithin(receiver, from, buffer), EReceiveResult::Received);
    EXPECT_EQ(from, senderAddress);
    EXPECT_EQ(buffer.GetDataSize(), 0u);
}

TEST_F(UdpLoopbackTest, AnOversizedDatagramIsDroppedAndTheNextOneStillReads) {
    const auto exact = Pattern(CDatagramSocket::kMaxDatagram);
    // Tests both sides of the limit: one byte over is refused, exactly kMaxDatagram is accepted.
    // The oversized datagram must also leave the queue, or the second receive would report it
    // again.
    ASSERT_TRUE(sender.SendTo(receiverAddress, Pattern(CDatagramSocket::kMaxDatagram + 1)));
    ASSERT_TRUE(sender.SendTo(receiverAddress, exact));
    EXPECT_EQ(ReceiveWithin(receiver, from, buffer), EReceiveResult::Oversized);
    ASSERT_EQ(ReceiveWithin(receiver, from, buffer), EReceiveResult::Received);
    EXPECT_EQ(Contents(buffer), exact);
}

TEST(UdpSocketTest, AClosedSocketNeitherSendsNorReceives) {
    CUdpSocket socket(std::nullopt);
    CGrowingWriteBuffer buffer;
    SNetAddress from;
    // The socket was never opened here; the same send is tried again after an open and a close.
    EXPECT_FALSE(socket.SendTo(SNetAddress::Make({127, 0, 0, 1}, 9), Bytes("x")));
    EXPECT_EQ(socket.ReceiveFrom(from, buffer), EReceiveResult::Nothing);

    ASSERT_TRUE(socket.OpenOn(kLoopbackAnyPort));
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.SendTo(SNetAddress::Make({127, 0, 0, 1}, 9), Bytes("x")));
}

TEST(UdpSocketTest, ABusyPortRefusesToOpen) {
    CUdpSocket first(std::nullopt);
    ASSERT_TRUE(first.OpenOn(kLoopbackAnyPort));
    CUdpSocket second(std::nullopt);
    // The first socket still holds this address and port, so the bind must fail, and the failed
    // open must not leave the second socket marked as open.
    EXPECT_FALSE(second.OpenOn(first.GetLocalAddress().value()));
    EXPECT_FALSE(second.IsOpen());
}

TEST(RecordingDatagramSocketTest, StandsInForTheRealSocket) {
    CRecordingDatagramSocket socket;
    socket.broadcastEntries.push_back(MakeBroadcastEntry({10, 0, 0, 5}));
    ASSERT_TRUE(socket.Open(8888));
    const SNetAddress peer = SNetAddress::Make({10, 9, 8, 7}, 1234);
    ASSERT_TRUE(socket.SendTo(peer, Bytes("out")));
    // Queued items come back in the order they were queued, and an oversized one takes a place in
    // that order, as it does on the real socket.
    socket.QueueOversized(peer);
    socket.Queue(peer, Bytes("in"));

    CGrowingWriteBuffer buffer;
    SNetAddress from;
    EXPECT_EQ(socket.ReceiveFrom(from, buffer), EReceiveResult::Oversized);
    ASSERT_EQ(socket.ReceiveFrom(from, buffer), EReceiveResult::Received);
    EXPECT_EQ(from, peer);
    EXPECT_EQ(Contents(buffer), Bytes("in"));
    EXPECT_EQ(socket.ReceiveFrom(from, buffer), EReceiveResult::Nothing);
    ASSERT_EQ(socket.sent.size(), 1u);
    EXPECT_EQ(socket.sent[0].address, peer);
    EXPECT_TRUE(socket.IsLocalAddress(peer));
}

// A listening TCP socket on 127.0.0.1 with a port the system chose; its
// accepted peer gives up after two seconds rather than hang the test.
class CLoopbackTcpPeer {
public:
    // A constructor cannot return an error, so a failed step leaves the address as it was, and
    // tests check for a port other than 0 before using the peer. With listening false the port is
    // held but connections to it are refused.
    explicit CLoopbackTcpPeer(bool listening) {
        handle = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        // The order matters: bind makes the system choose a port, getsockname then writes that
        // port into local, and a failed step skips the rest.
        if (handle < 0 || bind(handle, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
            getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
            (listening && listen(handle, 1) != 0))
            return;
        address = SNetAddress::Make({127, 0, 0, 1}, ntohs(local.sin_port));
    }
    ~CLoopbackTcpPeer() {
        CloseAccepted();
        if (handle >= 0)
            close(handle);
    }

    // Waits until a connection is queued, so the CTcpConnection must exist before this call. The
    // two second limits apply to the accepted socket and not to the accept itself.
    bool Accept() {
        accepted = accept(handle, nullptr, nullptr);
        const timeval limit{2, 0};
        return accepted >= 0 && setsockopt(accepted, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
               setsockopt(accepted, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
    }
    std::vector<std::byte> ReceiveExactly(size_t size) {
        std::vector<std::byte> out(size);
        size_t got = 0;
        while (got < size) {
            const ssize_t n = recv(accepted, out.data() + got, size - got, 0);
            // Zero means the other side closed, a negative value an error or the timeout. Either
            // way the shorter result makes the caller's comparison fail instead of hanging.
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
        return out;
    }
    bool SendAll(std::span<const std::byte> bytes) {
        // MSG_NOSIGNAL turns a send on a broken connection into an error return; otherwise SIGPIPE
        // would end the whole test program.
        return send(accepted, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    void CloseAccepted() {
        if (accepted >= 0)
            close(accepted);
        // Resetting to -1 keeps the destructor from closing the same number again, which might by
        // then belong to another socket.
        accepted = -1;
    }

    SNetAddress address;

private:
    int handle = -1;
    int accepted = -1;
};

// Polls until the state leaves the given one or two seconds pass.
ETcpState PollWhile(CTcpConnection& connection, ETcpState waiting) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    ETcpState state = connection.Poll();
    while (state == waiting && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = connection.Poll();
    }
    // On a timeout this is still the waiting state, so the caller's comparison fails and shows it.
    return state;
}

TEST(TcpConnectionTest, SendsTheQueuedRequestAndKeepsEveryByteUntilThePeerCloses) {
    CLoopbackTcpPeer peer(true);
    ASSERT_NE(peer.address.GetPort(), 0);
    CTcpConnection connection(peer.address);
    ASSERT_EQ(connection.GetState(), TcpConnecting);
    const auto request = Bytes("\x2a\x00\x00\x07");
    // Written while still connecting: the connection has to hold the request until it can be sent.
    connection.GetSendBuffer().Write(request.data(), request.size());

    // The system completes the handshake for a listening socket by itself, so this works before
    // the connection has been polled once.
    ASSERT_TRUE(peer.Accept());
    // Nothing polls between this line and the read below, so by the time Poll reports TcpConnected
    // the queued request must have been sent.
    ASSERT_EQ(PollWhile(connection, TcpConnecting), TcpConnected);
    EXPECT_EQ(peer.ReceiveExactly(request.size()), request);

    // More than one receive's worth, so the reply arrives over several polls.
    const auto reply = Pattern(5 * CDatagramSocket::kMaxDatagram + 321);
    // Nothing polls the connection while this blocks, so the whole reply must fit into the
    // system's socket buffers, or the send times out and the assertion fails.
    ASSERT_TRUE(peer.SendAll(reply));
    // The close follows the data in the stream, so the connection must hand over the rest of the
    // reply before it reports the close.
    peer.CloseAccepted();

    std::vector<ETcpState> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool peeked = false;
    while (connection.GetState() == TcpConnected && std::chrono::steady_clock::now() < deadline) {
        seen.push_back(connection.Poll());
        // The progress display reads the reply's length word while the rest still arrives.
        CGrowingWriteBuffer& received = connection.GetReceiveBuffer();
        // Moving the read position to the front and reading four bytes must not change where later
        // receives append; the comparison of the whole reply below would show it.
        if (!peeked && received.GetDataSize() >= 4) {
            uint32_t length = 0;
            received.SetPosition(0);
            received.Read(&length, sizeof length);
            peeked = true;
        }
    }
    EXPECT_TRUE(peeked);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), TcpClosedByPeer);
    // The loop runs on GetState while seen records Poll, so a count above one would mean that the
    // two disagreed after the close.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), TcpClosedByPeer), 1);
    EXPECT_EQ(Contents(connection.GetReceiveBuffer()), reply);
    EXPECT_EQ(connection.Poll(), TcpClosedByPeer);
}

TEST(TcpConnectionTest, AConnectToAClosedPortEndsInFailure) {
    CLoopbackTcpPeer bound(false); // holds the port, never listens
    ASSERT_NE(bound.address.GetPort(), 0);
    CTcpConnection connection(bound.address);
    EXPECT_EQ(PollWhile(connection, TcpConnecting), TcpFailed);
    // Failure is final: a further poll must not start over or report another state.
    EXPECT_EQ(connection.Poll(), TcpFailed);
}

} // namespace
