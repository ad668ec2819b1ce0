/*
 * Drives one CNetConnection through a recording host and checks both the packets it sends and how
 * it takes in the peer's. A test writes stream bytes or queues datagrams, calls host->Receive with
 * a number of simulated seconds, and reads the recorded datagrams back as SSentUpdate values.
 * Stream data travels in chunks that carry a 16-bit position, while sequence numbers and
 * acknowledgement bits decide which chunks must go again. What a test queues takes effect at the
 * next Receive, so every expectation on it has to follow such a call.
 */
#include "net/NetConnection.h"

#include "tests/support/NetTestObject.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const SNetAddress kPeer = SNetAddress::Make({10, 0, 0, 5}, 4000);

// Since 7 is odd, the values repeat only after 256 bytes. A chunk sent from the wrong offset
// therefore differs from the right one: with 204-byte chunks, neighbours start 204 * 7 mod 256 =
// 148 apart.
std::vector<std::byte> Pattern(size_t n, uint8_t seed) {
    std::vector<std::byte> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = std::byte{static_cast<uint8_t>(seed + i * 7)};
    return bytes;
}

// Turns std::byte into plain numbers, the element type of SSentUpdate::chunk, so that the two
// compare directly.
std::vector<uint8_t> Plain(std::span<const std::byte> bytes) {
    std::vector<uint8_t> out;
    for (std::byte b : bytes)
        out.push_back(std::to_integer<uint8_t>(b));
    return out;
}

// One host with one connection to kPeer at the default rate (a packet each 0.1 s).
class NetConnectionTest : public ::testing::Test {
protected:
    // Needs a live connection: once the host has dropped its peer the list is empty and the index
    // is out of range. Tests that may lose the peer check GetConnections first.
    CNetConnection& Connection() { return *host->GetConnections()[0]; }
    // Empties the socket's record as it parses it, so each call returns just the packets sent
    // since the last one.
    std::vector<SSentUpdate> TakeSent() {
        std::vector<SSentUpdate> updates;
        for (const auto& datagram : host->socket->sent)
            updates.push_back(SSentUpdate::Parse(datagram.bytes));
        host->socket->sent.clear();
        return updates;
    }
    // The peer's update with the next sequence of its own.
    void FromPeer(SNetUpdate update) {
        // Counting up by one keeps these packets from being taken for duplicates or for old ones.
        // Sequences set by hand through SNetUpdate do not move this counter.
        update.sequence = peerSequence++;
        host->socket->Queue(kPeer, update.Build());
    }

    // Declared before host, so it is constructed first and destroyed after the host reference is
    // released.
    CNetLogCapture log;
    CRefPtr<CRecordingNetHost> host{new CRecordingNetHost};
    uint16_t peerSequence = 500;

    // AddClient logs an ADD line of its own; clearing it leaves each test with the lines it causes
    // itself.
    void SetUp() override {
        host->AddClient(kPeer, 1, 2500);
        log.Clear();
    }
};

TEST_F(NetConnectionTest, AnIdlePacketIsThirteenBytesAndSequencesCount) {
    host->Receive(0.15f);
    host->Receive(0.1f);
    ASSERT_EQ(host->socket->sent.size(), 2u);
    const auto& first = host->socket->sent[0];
    EXPECT_EQ(first.address, kPeer);
    ASSERT_EQ(first.bytes.size(), 13u);
    EXPECT_EQ(std::to_integer<uint8_t>(first.bytes.front()), 0);
    const std::vector<uint8_t> bytes = Plain(first.bytes);
    // Skips the kind byte and the two sequence bytes, leaving 13 - 3 = 10 bytes that must all be
    // zero.
    const std::vector<uint8_t> rest(bytes.begin() + 3, bytes.end());
    EXPECT_EQ(rest, std::vector<uint8_t>(10, 0)) << "nothing acknowledged, no chunk, no records";
    const std::vector<SSentUpdate> updates = TakeSent();
    EXPECT_EQ(static_cast<uint16_t>(updates[1].sequence - updates[0].sequence), 1);
}

// 1000 bytes split into 4 * 204 = 816 and a rest of 184. The sixth packet has no chunk but still
// names position 1000, where the next stream byte would go.
TEST_F(NetConnectionTest, AThousandStreamBytesGoAsFourFullChunksAndTheRest) {
    const std::vector<std::byte> data = Pattern(1000, 3);
    Connection().WriteOutgoing(data);
    // A step slightly over the 0.1 s interval makes one packet due per Receive, without resting on
    // an exact floating-point comparison.
    for (int i = 0; i < 6; ++i)
        host->Receive(0.1001f);
    const std::vector<SSentUpdate> updates = TakeSent();
    ASSERT_EQ(updates.size(), 6u);
    const uint16_t positions[] = {0, 204, 408, 612, 816, 1000};
    const size_t lengths[] = {204, 204, 204, 204, 184, 0};
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < updates.size(); ++i) {
        EXPECT_EQ(updates[i].chunkPosition, positions[i]) << i;
        EXPECT_EQ(updates[i].chunk.size(), lengths[i]) << i;
        joined.insert(joined.end(), updates[i].chunk.begin(), updates[i].chunk.end());
    }
    EXPECT_EQ(joined, Plain(data));
}

// 600 bytes go out as 204, 204 and 192 at positions 0, 204 and 408. Acknowledgement bit n stands
// for the acknowledged sequence minus 1 minus n, so bit 1 next to the third packet names the
// first, and the clear bit 0 leaves the second one lost.
TEST_F(NetConnectionTest, ALostChunkGoesAgainFirstAtItsOwnPosition) {
    const std::vector<std::byte> data = Pattern(600, 9);
    Connection().WriteOutgoing(data);
    for (int i = 0; i < 3; ++i)
        host->Receive(0.1001f);
    const std::vector<SSentUpdate> sent = TakeSent();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(sent[2].chunkPosition, 408);
    // The peer has the first and the third packet.
    FromPeer(SNetUpdate().Acknowledged(sent[2].sequence).AcknowledgementBits(1u << 1));
    // New data is waiting when the lost chunk falls due, which is what lets the test see that the
    // old chunk goes first.
    Connection().WriteOutgoing(Pattern(100, 1));
    host->Receive(5.5f); // long past any retransmit wait
    const std::vector<SSentUpdate> again = TakeSent();
    // 5.5 s spans 55 send intervals, yet two packets are enough for the lost chunk and the new 100
    // bytes.
    ASSERT_EQ(again.size(), 2u) << "sending stops once nothing is left";
    EXPECT_EQ(again[0].chunkPosition, 204);
    EXPECT_EQ(again[0].chunk, sent[1].chunk);
    EXPECT_EQ(again[1].chunkPosition, 600);
    EXPECT_EQ(again[1].chunk.size(), 100u);
}

TEST_F(NetConnectionTest, AFailedSendCountsAsALostPacket) {
    Connection().WriteOutgoing(Pattern(10, 4));
    host->socket->failSends = true;
    host->Receive(0.1001f);
    EXPECT_TRUE(host->socket->sent.empty());
    // A packet that never left is not kept waiting for an acknowledgement; its chunk is free to go
    // again at once, with no retransmit wait.
    EXPECT_TRUE(Connection().GetWaitingPackets().empty());
    host->socket->failSends = false;
    host->Receive(0.1001f);
    const std::vector<SSentUpdate> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].chunkPosition, 0);
    EXPECT_EQ(sent[0].chunk, Plain(Pattern(10, 4))) << "its chunk goes in the next packet";
}

// Two sequence numbers received one after the other, and what must become of the second.
struct SSequenceCase {
    const char* name;
    uint16_t first;
    uint16_t second;
    bool accepted;
    const char* line; // "" for none
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes,
// so it has to stay in the namespace of SSequenceCase.
void PrintTo(const SSequenceCase& row, std::ostream* os) {
    *os << row.name;
}

class NetConnectionSequences : public NetConnectionTest, public ::testing::WithParamInterface<SSequenceCase> {};

// The two 40 s steps make 80 s, more than the 60 s of silence a peer is allowed. The connection
// survives only if the second packet, accepted or skipped, restarts that count.
TEST_P(NetConnectionSequences, OldAndDuplicatePacketsAreSkippedButStillCountAsLife) {
    const SSequenceCase& row = GetParam();
    host->socket->Queue(kPeer, SNetUpdate().Sequence(row.first).Build());
    host->Receive(0.0f);
    // The second carries one stream byte: it reaches the stream only when the packet is accepted.
    host->Receive(40.0f);
    // From here on the log holds just what the second packet causes.
    log.Clear();
    host->socket->Queue(kPeer, SNetUpdate().Sequence(row.second).Chunk(std::vector<uint8_t>{42}).Build());
    host->Receive(40.0f);
    ASSERT_EQ(host->GetConnections().size(), 1u) << "even a skipped packet resets the silence";
    EXPECT_EQ(Connection().GetIncoming().size(), row.accepted ? 1u : 0u);
    // An empty line in the row means an empty log, not a log with one empty line, hence the test
    // of its first character.
    EXPECT_EQ(log.Lines(), *row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{});
}

// The limit lies between 32 behind (100 to 68, accepted) and 33 behind (100 to 67, skipped).
// Distances are taken modulo 65536: from 3 back to 65530 is 9, which is accepted, and from 10 back
// to 65500 is 46, which is too old.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetConnectionSequences,
    ::testing::Values(SSequenceCase{"ThirtyThreeBehind", 100, 67, false, "SKIP too old update, dif=33"},
                      SSequenceCase{"ThirtyTwoBehind", 100, 68, true, ""},
                      SSequenceCase{"Duplicate", 100, 100, false, "DUPLICATE update received from 10.0.0.5:4000"},
                      SSequenceCase{"Next", 100, 101, true, ""},
                      SSequenceCase{"AcrossTheWrap", 65535, 0, true, ""},
                      SSequenceCase{"BehindAcrossTheWrap", 3, 65530, true, ""},
                      SSequenceCase{"FarBehindAcrossTheWrap", 10, 65500, false, "SKIP too old update, dif=46"}),
    [](const ::testing::TestParamInfo<SSequenceCase>& row) { return std::string(row.param.name); });

// Received sequences are widened by adding a base that is a multiple of 0x10000. 65535 becomes
// 0x10000 + 0xFFFF = 0x1FFFF, and the 0 after it moves the base up to 0x20000 instead of looking
// 65535 behind.
TEST_F(NetConnectionTest, SequenceZeroAfter65535ExtendsTheBase) {
    host->socket->Queue(kPeer, SNetUpdate().Sequence(65535).Build());
    host->Receive(0.0f);
    EXPECT_EQ(Connection().GetHighestReceivedSequence(), 0x1FFFF);
    host->socket->Queue(kPeer, SNetUpdate().Sequence(0).Build());
    host->Receive(0.0f);
    EXPECT_EQ(Connection().GetHighestReceivedSequence(), 0x20000);
    EXPECT_EQ(Connection().GetSequenceBase(), 0x20000);
}

// A peer that has heard nothing yet acknowledges 0; were one of ours numbered
// 0, its chunk and records would count as delivered and never go again.
TEST_F(NetConnectionTest, NoPacketIsNumberedZeroSoAnAcknowledgementOfNothingNamesNone) {
    // SendPacket is called directly here, outside Receive, so the test has to make the host
    // current itself.
    const CNetHost::CScope current(host.Get());
    uint16_t previous = 0;
    bool wrapped = false;
    // At most 0x10000 + 1 packets, enough to pass the wrap whatever number the connection starts
    // from.
    for (int i = 0; i <= 0x10000 && !wrapped; ++i) {
        Connection().SendPacket(Connection().GetPacketBudget());
        const std::vector<SSentUpdate> sent = TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_NE(sent[0].sequence, 0) << "after " << previous;
        // A number lower than the one before it marks the wrap; the next check wants 1 there, with
        // 0 left out.
        wrapped = i > 0 && sent[0].sequence < previous;
        if (wrapped) {
            EXPECT_EQ(sent[0].sequence, 1) << "after " << previous;
        }
        previous = sent[0].sequence;
    }
    ASSERT_TRUE(wrapped);
}

TEST_F(NetConnectionTest, AcknowledgementsNameWhatArrived) {
    for (uint16_t sequence : {10, 12, 13, 16})
        host->socket->Queue(kPeer, SNetUpdate().Sequence(sequence).Build());
    host->Receive(0.15f);
    const std::vector<SSentUpdate> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].acknowledged, 16);
    // Bit n names 16 - 1 - n: bit 2 is 13, bit 3 is 12 and bit 5 is 10. Bits 0, 1 and 4 stay clear
    // for 15, 14 and 11, which never came.
    EXPECT_EQ(sent[0].acknowledgementBits, (1u << 2) | (1u << 3) | (1u << 5)); // 13, 12 and 10
}

// First settles the round trip mean, then lets a packet with a guaranteed record be given up as
// lost, and acknowledges that packet afterwards. The acknowledgement must still mark the record as
// delivered and still count as a round trip sample.
TEST_F(NetConnectionTest, ALateAcknowledgementStillCounts) {
    host->SetClassFlags(CNetTestObject::kClass, CReplicaEntry::kGuaranteedFlag);
    // Prompt acknowledgements bring the retransmit wait well under the cap.
    for (int i = 0; i < 60; ++i) {
        host->Receive(0.15f);
        const std::vector<SSentUpdate> sent = TakeSent();
        // The acknowledgement is read at the next Receive, one 0.15 s step later, so the mean
        // settles below 0.2 s.
        FromPeer(SNetUpdate().Acknowledged(sent.back().sequence));
    }
    // Zero seconds pass, but the acknowledgement queued by the last round is still read.
    host->Receive(0.0f);
    const float settled = Connection().GetRoundTripMean();
    ASSERT_LT(settled, 0.2f);

    CRefPtr<CNetObject> object(CNetTestObject::Create());
    host->Share(object.Get(), 0);
    host->Receive(0.15f);
    const std::vector<SSentUpdate> carrying = TakeSent();
    ASSERT_EQ(carrying.size(), 1u);
    ASSERT_EQ(carrying[0].recordCount, 1);
    host->Receive(2.5f); // given up as lost, not yet forgotten
    ASSERT_FALSE(Connection().GetLatePackets().empty());
    // Version 0 here means that no state of the object counts as delivered yet.
    ASSERT_EQ(Connection().FindShared(object.Get())->version, 0u);
    // Throws away what went out during the 2.5 s, so that the packet acknowledged below is clearly
    // the original one.
    TakeSent();

    FromPeer(SNetUpdate().Acknowledged(carrying[0].sequence));
    host->Receive(0.0f);
    // The sample is at least 2.5 s against a mean below 0.2 s, so it has to lift the mean visibly.
    EXPECT_GT(Connection().GetRoundTripMean(), settled + 0.1f);
    EXPECT_EQ(Connection().FindShared(object.Get())->version, object->GetVersion())
        << "the guaranteed state counts as delivered";
}

TEST_F(NetConnectionTest, ChunksReassembleInOrderAndStaleOnesAreDropped) {
    // Each chunk gets its own packet and its own Receive, so chunks are handled strictly in the
    // order of the calls.
    const auto chunk = [&](uint16_t position, std::vector<uint8_t> bytes) {
        FromPeer(SNetUpdate().ChunkPosition(position).Chunk(std::move(bytes)));
        host->Receive(0.0f);
    };
    // Position 3 has to wait for 0 to 2. When "abc" comes both are consumed and the stream stands
    // at 6; "jkl" at 9 then waits until "ghi" fills the gap and brings it to 12.
    chunk(3, {'d', 'e', 'f'});
    EXPECT_TRUE(Connection().GetIncoming().empty());
    chunk(0, {'a', 'b', 'c'});
    chunk(0, {'x', 'y', 'z'}); // behind: consumed already
    chunk(9, {'j', 'k', 'l'});
    chunk(9, {'j', 'k', 'l'}); // a twin of one still waiting
    chunk(6, {'g', 'h', 'i'});
    const std::string text(reinterpret_cast<const char*>(Connection().GetIncoming().data()),
                           Connection().GetIncoming().size());
    EXPECT_EQ(text, "abcdefghijkl");
    EXPECT_EQ(Connection().GetIncomingChunkCount(), 0u) << "no twin is left to splice in after the positions wrap";
    EXPECT_EQ(Connection().GetIncomingStreamPosition(), 12);

    // Round the whole 16-bit range: what arrives at 9 then is new data.
    Connection().ClearIncoming();
    // From 12 round to 9 is 65533 bytes: 256 chunks of 255 and a last one of 253. Capping the
    // length at the distance left makes the loop land exactly on 9; overshooting it would keep the
    // loop running.
    uint16_t position = 12;
    while (position != 9) {
        const auto length = static_cast<uint16_t>(std::min(255, (9 - position) & 0xFFFF));
        chunk(position, std::vector<uint8_t>(length, 1));
        // Empties the delivered bytes but not the stream position, so the final comparison sees
        // nothing but the new chunk.
        Connection().ClearIncoming();
        position = static_cast<uint16_t>(position + length);
    }
    chunk(9, {'n', 'e', 'w'});
    EXPECT_EQ(Plain(Connection().GetIncoming()), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

// One-byte chunks ten positions apart never touch, and position 0 never arrives, so none can be
// consumed. The loop queues one more than kMaxIncomingChunks, which costs the peer its connection.
TEST_F(NetConnectionTest, APeerFloodingTheChunkListIsDropped) {
    for (size_t i = 0; i <= CNetConnection::kMaxIncomingChunks; ++i)
        FromPeer(SNetUpdate().ChunkPosition(static_cast<uint16_t>(1000 + i * 10)).Chunk(std::vector<uint8_t>{1}));
    host->Receive(0.0f);
    EXPECT_TRUE(host->GetConnections().empty());
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: client 10.0.0.5:4000 sent incorrect update"), lines.end());
}

// With the first chunk never acknowledged, the stream may run ahead only to
// kMaxUnacknowledgedBytes, although all later chunks are confirmed.
TEST_F(NetConnectionTest, UnacknowledgedStreamDataStaysUnderItsBound) {
    Connection().WriteOutgoing(Pattern(31000, 1));
    uint32_t furthest = 0;
    for (int i = 0; i < 300; ++i) {
        if (i == 50)
            Connection().WriteOutgoing(Pattern(5000, 2));
        host->Receive(0.15f);
        // The peer gets everything but the stream's first chunk, however often it comes.
        for (const SSentUpdate& update : TakeSent()) {
            furthest = std::max<uint32_t>(furthest, update.chunkPosition + update.chunk.size());
            if (update.chunkPosition != 0 || update.chunk.empty())
                FromPeer(SNetUpdate().Acknowledged(update.sequence));
        }
    }
    ASSERT_EQ(host->GetConnections().size(), 1u);
    EXPECT_EQ(furthest, CNetConnection::kMaxUnacknowledgedBytes);
    // 31000 + 5000 bytes were written; those beyond the bound have gone into no packet and are
    // still in the outgoing buffer.
    EXPECT_EQ(Connection().GetOutgoing().size(), 36000u - CNetConnection::kMaxUnacknowledgedBytes);
}

// The clone takes over link id, address and both stream buffers. DestroyInPlace resets it without
// freeing it, which is why it can still be read afterwards, and the last check shows that the
// original keeps its own bytes.
TEST_F(NetConnectionTest, ACloneCopiesAndDestroyingInPlaceEmpties) {
    Connection().WriteOutgoing(Pattern(10, 1));
    Connection().DeliverIncoming(Pattern(4, 2));
    CRefPtr<CNetConnection> copy(static_cast<CNetConnection*>(Connection().Clone()));
    EXPECT_EQ(copy->GetLinkId(), 1);
    EXPECT_EQ(copy->GetAddress(), kPeer);
    EXPECT_EQ(Plain(copy->GetOutgoing()), Plain(Connection().GetOutgoing()));
    EXPECT_EQ(copy->GetIncoming().size(), 4u);
    copy->DestroyInPlace();
    EXPECT_EQ(copy->GetLinkId(), 0);
    EXPECT_TRUE(copy->GetOutgoing().empty());
    EXPECT_TRUE(copy->GetIncoming().empty());
    EXPECT_EQ(Connection().GetIncoming().size(), 4u);
}

} // namespace
