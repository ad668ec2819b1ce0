/*
 * Tests the link that turns a connection's byte stream into whole packets and back. Incoming bytes
 * are queued on the connection, Pump moves them into the link's inbox, and Receive takes one
 * complete frame from there; Send puts a framed packet on the connection's outgoing side. The
 * tests feed the connection by hand, so they decide where the stream is cut or damaged. They also
 * pin down who holds unread bytes and the connection when a link is disconnected, broken, cloned
 * or left with a dead connection.
 */
#include "net/UpdateStream.h"

#include "net/NetHost.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Only a view: the vector must outlive the use of the span.
std::span<const std::byte> Span(const Bytes& bytes) {
    return {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()};
}

// Takes a copy of its own, so the result stays valid when the connection's buffer changes later.
Bytes Copy(std::span<const std::byte> bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    return Bytes(data, data + bytes.size());
}

// The seed shifts the pattern, so packets of the same length still differ and a mix-up is noticed.
Bytes Pattern(size_t n, uint8_t seed) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// A frame as it travels: u32 little-endian length, then the packet.
Bytes Frame(const Bytes& packet, std::optional<uint32_t> claimed = std::nullopt) {
    // A claimed length replaces the number in the prefix and leaves the packet bytes as they are,
    // which is how the tests build frames that lie about their size.
    const uint32_t length = claimed.value_or(static_cast<uint32_t>(packet.size()));
    Bytes frame = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length >> 16),
                   static_cast<uint8_t>(length >> 24)};
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class UpdateStreamTest : public ::testing::Test {
protected:
    void SetUp() override { link->Bind(connection.Get()); }
    // A test may point the log at a stream on its own stack, which is gone by now; without the
    // reset, later logging would write to a destroyed object.
    void TearDown() override { netLogStream = nullptr; }

    // Bytes arrive on the connection and the link takes them in.
    void Arrive(const Bytes& bytes) {
        // Delivery merely queues the bytes on the connection. Until Pump runs, the link's inbox
        // does not have them.
        connection->DeliverIncoming(Span(bytes));
        link->Pump();
    }
    bool Send(const Bytes& bytes) {
        CPacketStream packet;
        if (!bytes.empty())
            packet.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        return link->Send(packet);
    }
    // Gives nullopt when no whole packet is waiting, which keeps that apart from an empty packet.
    // The packet must also come back rewound, ready to be read.
    std::optional<Bytes> Receive() {
        CPacketStream packet;
        if (!link->Receive(packet))
            return std::nullopt;
        EXPECT_EQ(packet.GetPosition(), 0);
        return BytesOf(packet);
    }

    CRefPtr<CNetConnection> connection{new CNetConnection};
    CRefPtr<CUpdateStream> link{new CUpdateStream};
};

struct SSendCase {
    const char* name;
    size_t length;
    bool sent;
};

class UpdateStreamSend : public UpdateStreamTest, public ::testing::WithParamInterface<SSendCase> {};

TEST_P(UpdateStreamSend, FramesWhatFitsAndRefusesTheRest) {
    const SSendCase& row = GetParam();
    const Bytes packet = Pattern(row.length, 3);
    EXPECT_EQ(Send(packet), row.sent);
    // A refused packet leaves nothing behind, not even its length prefix, so the frames around it
    // stay readable.
    EXPECT_EQ(Copy(connection->GetOutgoing()), row.sent ? Frame(packet) : Bytes{});
    EXPECT_TRUE(link->IsConnected()) << "a refused packet does not end the link";
}

// The largest packet, 32764 bytes, makes a frame of 32768 with its four-byte length.
INSTANTIATE_TEST_SUITE_P(Link, UpdateStreamSend,
                         ::testing::Values(SSendCase{"OneByte", 1, true}, SSendCase{"Largest", 32764, true},
                                           SSendCase{"OneTooMany", 32765, false}, SSendCase{"Huge", 70000, false},
                                           // the other end would take an empty frame for a broken stream
                                           SSendCase{"Empty", 0, false}),
                         [](const ::testing::TestParamInfo<SSendCase>& row) { return std::string(row.param.name); });

TEST_F(UpdateStreamTest, PacketsCutIntoPiecesArriveWholeAndInOrder) {
    CRefPtr<CNetConnection> senderConnection(new CNetConnection);
    CRefPtr<CUpdateStream> sender(new CUpdateStream);
    sender->Bind(senderConnection.Get());
    const std::vector<Bytes> packets = {Pattern(1, 1), Pattern(300, 2), Pattern(32764, 3), Pattern(5, 4)};
    for (const Bytes& packet : packets) {
        CPacketStream stream;
        stream.Write(packet.data(), static_cast<int32_t>(packet.size()));
        ASSERT_TRUE(sender->Send(stream));
    }
    const Bytes wire = Copy(senderConnection->GetOutgoing());

    std::vector<Bytes> received;
    size_t at = 0;
    // Piece sizes run 1, 4, 13, 40, 121, 364, 93 and so on, never above 1000. The cuts therefore
    // fall inside length prefixes as well as packets, and one piece may complete several frames.
    for (size_t piece = 1; at < wire.size(); piece = piece * 3 % 1000 + 1) {
        const size_t take = std::min(piece, wire.size() - at);
        Arrive(Bytes(wire.begin() + static_cast<ptrdiff_t>(at), wire.begin() + static_cast<ptrdiff_t>(at + take)));
        at += take;
        // The count is taken before draining. Exactly that many receives must empty the link of
        // whole packets, though a partial frame may remain.
        const int32_t waiting = link->CountPackets();
        EXPECT_EQ(link->HasPacket(), waiting > 0);
        for (int32_t i = 0; i < waiting; ++i)
            received.push_back(Receive().value_or(Bytes{}));
        EXPECT_FALSE(link->HasPacket());
    }
    EXPECT_EQ(received, packets);
    EXPECT_EQ(link->GetInboxSize(), 0);
    EXPECT_TRUE(link->IsConnected());
}

TEST_F(UpdateStreamTest, APartialFrameWaitsUntouched) {
    const Bytes first = Pattern(6, 1);
    const Bytes second = Pattern(9, 2);
    const Bytes third = Frame(Pattern(40, 3));
    // The third frame has 44 bytes; the 20 that arrive are its length and 16 of its 40 packet
    // bytes.
    Arrive(Concat({Frame(first), Frame(second), Bytes(third.begin(), third.begin() + 20)}));
    EXPECT_EQ(link->CountPackets(), 2);
    EXPECT_EQ(Receive(), first);
    EXPECT_EQ(Receive(), second);

    EXPECT_EQ(link->GetInboxSize(), 20) << "the length of the third has come, not all its bytes";
    EXPECT_FALSE(link->HasPacket());
    EXPECT_EQ(link->CountPackets(), 0);
    EXPECT_EQ(Receive(), std::nullopt);
    // The failed Receive must not consume the prefix, or the remaining 24 bytes could no longer be
    // joined to it.
    EXPECT_EQ(link->GetInboxSize(), 20);

    Arrive(Bytes(third.begin() + 20, third.end()));
    EXPECT_EQ(Receive(), Pattern(40, 3));
}

struct SBrokenCase {
    const char* name;
    uint32_t length;
};

class UpdateStreamBrokenFrame : public UpdateStreamTest, public ::testing::WithParamInterface<SBrokenCase> {};

// A length no working peer sends ends the link at once: nothing is waited for
// or allocated from it, and nothing of the broken stream goes back to the connection.
TEST_P(UpdateStreamBrokenFrame, EndsTheLinkAndDropsTheBrokenStream) {
    std::ostringstream log;
    netLogStream = &log;
    const Bytes good = Pattern(12, 1);
    Arrive(Concat({Frame(good), Frame(Pattern(8, 2), GetParam().length)}));
    EXPECT_EQ(link->CountPackets(), 1) << "counting stops at the broken frame";
    // The valid packet in front is still delivered. Taking it brings the broken length to the head
    // of the inbox, and that ends the link within the same Receive.
    EXPECT_TRUE(link->IsConnected());
    EXPECT_EQ(Receive(), good);

    EXPECT_FALSE(link->IsConnected());
    EXPECT_EQ(link->GetConnection(), nullptr);
    EXPECT_EQ(link->GetInboxSize(), 0);
    EXPECT_FALSE(link->HasPacket());
    EXPECT_EQ(Receive(), std::nullopt);
    // Bytes of a broken stream are dropped, whereas Disconnect hands unread ones back.
    EXPECT_TRUE(connection->GetIncoming().empty());
    EXPECT_NE(log.str().find("broken frame length"), std::string::npos);
}

// 0x80000000 and 0xFFFFFFFF are negative as signed numbers, so a signed check against the upper
// limit alone would let them pass.
INSTANTIATE_TEST_SUITE_P(Link, UpdateStreamBrokenFrame,
                         ::testing::Values(SBrokenCase{"Zero", 0}, SBrokenCase{"OneTooMany", 32765},
                                           SBrokenCase{"Largest", 0xFFFFFFFFu}, SBrokenCase{"SignBit", 0x80000000u}),
                         [](const ::testing::TestParamInfo<SBrokenCase>& row) { return std::string(row.param.name); });

TEST_F(UpdateStreamTest, ABrokenFirstFrameEndsTheLinkWhenItArrives) {
    // With no valid packet in front, Pump already ends the link; no Receive is needed.
    Arrive(Frame({}, 0));
    EXPECT_FALSE(link->IsConnected());
    EXPECT_EQ(link->GetInboxSize(), 0);
}

TEST_F(UpdateStreamTest, DisconnectGivesUnreadBytesBackInFrontOfNewOnes) {
    const Bytes unread = Concat({Frame({1, 2, 3}), {4, 0, 0}}); // a frame and the start of the next: 10 bytes
    Arrive(unread);
    const Bytes later = {0, 4, 5, 6, 7};
    // No Pump follows, so these bytes stay on the connection while the ten earlier ones sit in the
    // inbox. Disconnect has to put the inbox in front: {4, 0, 0} and the leading 0 then form the
    // length 4 for the packet {4, 5, 6, 7}.
    connection->DeliverIncoming(Span(later));
    link->Disconnect();
    EXPECT_FALSE(link->IsConnected());
    EXPECT_EQ(link->GetInboxSize(), 0);
    EXPECT_EQ(Copy(connection->GetIncoming()), Concat({unread, later}));

    // A later link on the connection goes on exactly where this one stopped.
    CRefPtr<CUpdateStream> next(new CUpdateStream);
    next->Bind(connection.Get());
    next->Pump();
    CPacketStream packet;
    ASSERT_TRUE(next->Receive(packet));
    EXPECT_EQ(BytesOf(packet), (Bytes{1, 2, 3}));
    // The same packet object is used again, and its earlier content must be replaced.
    ASSERT_TRUE(next->Receive(packet));
    EXPECT_EQ(BytesOf(packet), (Bytes{4, 5, 6, 7}));
}

TEST_F(UpdateStreamTest, ADeadConnectionFailsTheSendAndEndsTheLink) {
    Arrive(Frame({1}));
    CNetConnection* raw = connection.Get();
    // Moves the fixture's hold on the connection to an owner, whose Reset marks it dead. The
    // object itself remains as long as the link refers to it, so raw may still be asked here,
    // before Send lets go.
    COwnerPtr<CNetConnection> owner(connection.Detach());
    owner.Reset(); // the host lets go while the link still holds it
    ASSERT_TRUE(raw->IsDead());
    EXPECT_FALSE(link->IsConnected());
    // The link no longer counts as connected but has not let go yet. The failing Send is what
    // drops the connection.
    EXPECT_TRUE(link->IsOpen());
    EXPECT_FALSE(Send({1, 2}));
    EXPECT_EQ(link->GetConnection(), nullptr);
}

TEST_F(UpdateStreamTest, CloneCopiesTheInboxAndSharesTheConnection) {
    Arrive(Frame({8, 8}));
    CRefPtr<CUpdateStream> copy(static_cast<CUpdateStream*>(link->Clone()));
    EXPECT_EQ(copy->GetConnection(), connection.Get());
    EXPECT_EQ(copy->CountPackets(), 1);
    // Receiving from the original must not take the packet out of the copy, although both use one
    // connection.
    EXPECT_EQ(Receive(), (Bytes{8, 8}));
    EXPECT_EQ(copy->CountPackets(), 1) << "the inbox was copied, not shared";
    // Empties the copy and releases its connection, while the object stays usable for the two
    // checks that follow.
    copy->DestroyInPlace();
    EXPECT_EQ(copy->GetConnection(), nullptr);
    EXPECT_EQ(copy->GetInboxSize(), 0);
}

} // namespace
