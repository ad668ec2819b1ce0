/*
 * Exercises a growable byte stream that keeps a position, a length, a capacity and a good flag,
 * which drops to 0 when a read or write cannot be done in full. Single bits share the stream with
 * whole bytes: the first bit of a group reserves a byte at the current position, and later bits
 * fill it from the lowest bit up until the group is closed. Many tests therefore check how
 * growing, seeking, clearing and copying treat a group that is still open. Content takes a
 * snapshot of the stored bytes without moving the position, and Sequence makes recognisable input.
 */
#include "net/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// A stream without a block returns a null buffer, which becomes an empty vector here. The snapshot
// does not close an open bit group, so bits still pending show up as a zero byte.
std::vector<uint8_t> Content(const CMemoryStream& stream) {
    const uint8_t* data = stream.GetBuffer();
    return data ? std::vector<uint8_t>(data, data + stream.GetLength()) : std::vector<uint8_t>{};
}

// Values wrap after 255: in a sequence of 5000 starting at 0, element 256 is 0 again.
std::vector<uint8_t> Sequence(int count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

} // namespace

TEST(MemoryStream, FreshStreamIsEmptyGoodAndCurrentVersion) {
    CMemoryStream stream;
    EXPECT_EQ(stream.dataVersion, 2000000000);
    EXPECT_EQ(stream.good, 1);
    EXPECT_EQ(stream.GetLength(), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.GetBuffer(), nullptr);
}

TEST(MemoryStream, WritesGrowAndReadBackAfterRewind) {
    CMemoryStream stream;
    const auto bytes = Sequence(5000);
    // Chunks of 7 make the block grow many times at uneven offsets. 714 full chunks cover 4998
    // bytes, and the last one carries the remaining 2.
    for (size_t at = 0; at < bytes.size(); at += 7)
        stream.Write(bytes.data() + at, static_cast<int32_t>(std::min<size_t>(7, bytes.size() - at)));
    EXPECT_EQ(stream.GetLength(), 5000);
    EXPECT_EQ(stream.GetPosition(), 5000);
    EXPECT_GE(stream.GetCapacity(), 5000);

    stream.Seek(0);
    std::vector<uint8_t> back(5000);
    EXPECT_EQ(stream.Read(back.data(), 5000), 5000);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(stream.good, 1);
}

TEST(MemoryStream, WriteDoublesCapacityPlusRequest) {
    CMemoryStream stream;
    const auto bytes = Sequence(10);
    stream.Write(bytes.data(), 10);
    // Growth takes twice the sum of old capacity and request: (0 + 10) * 2 = 20. The second write
    // fills the block exactly and needs no growth; the 21st byte gives (20 + 1) * 2 = 42.
    EXPECT_EQ(stream.GetCapacity(), 20);
    stream.Write(bytes.data(), 10);
    EXPECT_EQ(stream.GetCapacity(), 20);
    stream.Write(bytes.data(), 1);
    EXPECT_EQ(stream.GetCapacity(), 42);
}

TEST(MemoryStream, OverwriteInTheMiddleKeepsTheLength) {
    CMemoryStream stream;
    const auto bytes = Sequence(8);
    stream.Write(bytes.data(), 8);
    stream.Seek(2);
    const uint8_t patch[2] = {0xAA, 0xBB};
    stream.Write(patch, 2);
    // Length marks the furthest byte written, so a write that ends at 4 moves the position but
    // does not cut the stream to 4.
    EXPECT_EQ(stream.GetLength(), 8);
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(Content(stream), (std::vector<uint8_t>{0, 1, 0xAA, 0xBB, 4, 5, 6, 7}));
}

// One read from a stream of 12 bytes. Each row must ask for more than is left, because the test
// expects good to be cleared.
struct ShortReadCase {
    const char* name;
    int32_t seekTo;
    int32_t count;
    int32_t expectDelivered;
};

class MemoryStreamShortRead : public testing::TestWithParam<ShortReadCase> {};

// Reads that reach past the end deliver what there is, zero the rest and clear good.
TEST_P(MemoryStreamShortRead, DeliversWhatRemainsAndZerosTheRest) {
    const auto& c = GetParam();
    CMemoryStream stream;
    const auto bytes = Sequence(12, 1);
    stream.Write(bytes.data(), 12);
    stream.Seek(c.seekTo);

    // The 0xEE filler is never expected in the result, so a byte that Read leaves untouched shows
    // up as a failure.
    std::vector<uint8_t> out(static_cast<size_t>(c.count), 0xEE);
    EXPECT_EQ(stream.Read(out.data(), c.count), c.expectDelivered);
    EXPECT_EQ(stream.good, 0);
    for (int32_t i = 0; i < c.count; ++i) {
        // For a read of 10 at 8, bytes 0 to 3 must be 9, 10, 11, 12 and the other six 0. The input
        // starts at 1, so a delivered byte cannot be mistaken for a zeroed one. The index is used
        // only for delivered bytes, so the negative position never reaches it.
        const uint8_t expect = i < c.expectDelivered ? bytes[static_cast<size_t>(c.seekTo + i)] : 0;
        EXPECT_EQ(out[static_cast<size_t>(i)], expect) << "byte " << i;
    }
    // The position advances by what was delivered, not by what was asked: 8 + 4 = 12. With nothing
    // delivered it stays put, even at 500 or -4.
    EXPECT_EQ(stream.GetPosition(), c.seekTo + c.expectDelivered);
}

// The generator turns each row's name into the test's name, so names may hold only letters, digits
// and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryStreamShortRead,
                         testing::Values(ShortReadCase{"TenAtEightOfTwelve", 8, 10, 4},
                                         ShortReadCase{"AtTheEnd", 12, 3, 0}, ShortReadCase{"BeyondTheEnd", 500, 3, 0},
                                         ShortReadCase{"NegativePosition", -4, 6, 0},
                                         ShortReadCase{"HugeCount", 0, 1 << 20, 12}),
                         [](const testing::TestParamInfo<ShortReadCase>& row) { return std::string(row.param.name); });

TEST(MemoryStream, ReadOfAnEmptyStreamFailsWithoutTouchingMemory) {
    CMemoryStream stream;
    uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(stream.Read(&value, 4), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(stream.good, 0);
}

TEST(MemoryStream, WriteAfterSeekBeyondCapacityCoversTheGapWithZeros) {
    CMemoryStream stream;
    const uint8_t head[3] = {9, 9, 9};
    stream.Write(head, 3);
    // Seeking past the end is allowed and changes neither length nor capacity; the next write has
    // to cover the distance. Bytes 3 to 999 become zeros, and the length ends at 1000 + 4.
    stream.Seek(1000);
    const uint8_t tail[4] = {1, 2, 3, 4};
    stream.Write(tail, 4);
    ASSERT_EQ(stream.GetLength(), 1004);
    ASSERT_GE(stream.GetCapacity(), 1004);
    const auto content = Content(stream);
    EXPECT_EQ(content[2], 9);
    EXPECT_TRUE(std::all_of(content.begin() + 3, content.begin() + 1000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(content[1003], 4);
}

TEST(MemoryStream, SeekWithinBlockOverStaleBytesWritesZerosInTheGap) {
    CMemoryStream stream;
    const auto bytes = Sequence(50, 1);
    stream.Write(bytes.data(), 50);
    stream.SetSize(0); // keeps the block and its old bytes
    // The block still holds 1 to 50 from the first write. Unless the write at 10 clears bytes 0 to
    // 9 itself, the old values 1 to 10 would reappear inside the new length.
    stream.Seek(10);
    const uint8_t one = 0x77;
    stream.Write(&one, 1);
    const auto content = Content(stream);
    ASSERT_EQ(content.size(), 11u);
    EXPECT_TRUE(std::all_of(content.begin(), content.begin() + 10, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(content[10], 0x77);
}

TEST(MemoryStream, WritesThatWouldPassTheSizeLimitAreRefused) {
    CMemoryStream stream;
    // Position plus 8 does not fit in an int32_t. The write must be refused before any memory is
    // taken, which is why the capacity stays 0 too.
    stream.Seek(std::numeric_limits<int32_t>::max() - 2);
    const uint8_t bytes[8] = {};
    stream.Write(bytes, 8);
    EXPECT_EQ(stream.good, 0);
    EXPECT_EQ(stream.GetLength(), 0);
    EXPECT_EQ(stream.GetCapacity(), 0);

    CMemoryStream negative;
    negative.Seek(-1);
    negative.Write(bytes, 8);
    EXPECT_EQ(negative.GetLength(), 0);
    EXPECT_EQ(negative.good, 0);
}

TEST(MemoryStream, ClearFreesAndResetsButKeepsDirectionAndVersion) {
    CMemoryStream stream;
    const auto bytes = Sequence(20);
    stream.Write(bytes.data(), 20);
    stream.WriteBit(1);
    uint8_t spare[4];
    // The position is at the end, so this read comes up short and clears good. Together with the
    // open bit group, that gives Clear every kind of state to reset.
    stream.Read(spare, 4);
    stream.direction = 1;
    stream.dataVersion = 17;
    ASSERT_EQ(stream.good, 0);

    stream.Clear();
    EXPECT_EQ(stream.GetBuffer(), nullptr);
    EXPECT_EQ(stream.GetCapacity(), 0);
    EXPECT_EQ(stream.GetLength(), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.good, 1);
    EXPECT_EQ(stream.direction, 1);
    EXPECT_EQ(stream.dataVersion, 17);

    // The bit state was reset too: the next bit opens a new byte at 0.
    stream.WriteBit(1);
    stream.FlushBits();
    EXPECT_EQ(Content(stream), (std::vector<uint8_t>{0x01}));
}

TEST(MemoryStream, SetSizeWithinTheBlockKeepsItAndRewinds) {
    CMemoryStream stream;
    const auto bytes = Sequence(100);
    stream.Write(bytes.data(), 100);
    const uint8_t* block = stream.GetBuffer();
    const int32_t capacity = stream.GetCapacity();

    stream.SetSize(0);
    EXPECT_EQ(stream.GetLength(), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(stream.GetBuffer(), block);
    EXPECT_EQ(stream.GetCapacity(), capacity);

    // Growing back inside the block uncovers the old bytes 0 to 39: SetSize does not zero them,
    // unlike a write that follows a seek over a gap.
    stream.SetSize(40);
    EXPECT_EQ(stream.GetLength(), 40);
    EXPECT_EQ(Content(stream), Sequence(40));
}

TEST(MemoryStream, SetSizeBeyondTheBlockGrowsByHalfPlusSixteenAndKeepsContent) {
    CMemoryStream stream;
    const auto bytes = Sequence(10);
    stream.Write(bytes.data(), 10);
    stream.SetSize(100);
    // The new capacity is the requested size plus half of it plus 16: 100 + 50 + 16 = 166. This
    // rule differs from the doubling used by Write.
    EXPECT_EQ(stream.GetCapacity(), 166);
    EXPECT_EQ(stream.GetLength(), 100);
    EXPECT_EQ(stream.GetPosition(), 0);
    const auto content = Content(stream);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin()));
}

TEST(MemoryStream, GrowingSetSizeClosesTheOpenBitByteIntoTheNewBlock) {
    CMemoryStream stream;
    stream.WriteBit(1);
    stream.WriteBit(1);
    // Growing moves the content to another block. The two pending bits, 1 + 2 = 3, must end up in
    // that block, or byte 0 would keep its zero placeholder.
    stream.SetSize(1000);
    EXPECT_EQ(Content(stream)[0], 0x03);
    // The group was closed: the next bit reserves a new byte.
    stream.Seek(1000);
    stream.WriteBit(1);
    stream.FlushBits();
    EXPECT_EQ(stream.GetLength(), 1001);
    EXPECT_EQ(Content(stream)[1000], 0x01);
}

TEST(MemoryStream, AllocateTakesAnExactBlockWithoutCopying) {
    CMemoryStream stream;
    const auto bytes = Sequence(4);
    stream.Write(bytes.data(), 4);
    // Takes exactly 64 bytes, with no spare room as in Write or SetSize. Callers should not count
    // on the old content; this test checks sizes only.
    stream.Allocate(64);
    EXPECT_EQ(stream.GetCapacity(), 64);
    EXPECT_EQ(stream.GetLength(), 64);
    EXPECT_EQ(stream.GetPosition(), 0);

    const uint8_t* block = stream.GetBuffer();
    // A smaller request keeps the block and lowers only the length.
    stream.Allocate(10);
    EXPECT_EQ(stream.GetBuffer(), block);
    EXPECT_EQ(stream.GetCapacity(), 64);
    EXPECT_EQ(stream.GetLength(), 10);
}

TEST(MemoryStream, BitsAndBytesInterleaveAsTheReaderExpects) {
    CMemoryStream stream;
    const uint8_t word[4] = {0x10, 0x20, 0x30, 0x40};
    stream.WriteBit(1);
    // Writing bytes does not close the bit group. The word lands at 1 to 4, while the next two
    // bits still go to byte 0, giving 1 + 0 + 4 = 0x05.
    stream.Write(word, 4);
    stream.WriteBit(0);
    stream.WriteBit(1);
    stream.FlushBits();
    EXPECT_EQ(Content(stream), (std::vector<uint8_t>{0x05, 0x10, 0x20, 0x30, 0x40}));

    stream.Seek(0);
    uint8_t back[4] = {};
    // The reader must mix bits and bytes in the order they were written, since it too goes back to
    // byte 0 for the second and third bit.
    EXPECT_EQ(stream.ReadBit(), 1);
    EXPECT_EQ(stream.Read(back, 4), 4);
    EXPECT_EQ(stream.ReadBit(), 0);
    EXPECT_EQ(stream.ReadBit(), 1);
    EXPECT_TRUE(std::equal(back, back + 4, word));
    EXPECT_EQ(stream.good, 1);
}

TEST(MemoryStream, NinthBitStartsASecondByte) {
    CMemoryStream stream;
    // The first and eighth bits set give 0x01 + 0x80 = 0x81; the ninth no longer fits and becomes
    // bit 0 of a new byte.
    const int pattern[9] = {1, 0, 0, 0, 0, 0, 0, 1, 1};
    for (int bit : pattern)
        stream.WriteBit(bit);
    stream.FlushBits();
    EXPECT_EQ(Content(stream), (std::vector<uint8_t>{0x81, 0x01}));

    stream.Seek(0);
    for (int bit : pattern)
        EXPECT_EQ(stream.ReadBit(), bit);
}

TEST(MemoryStream, BitBytePlaceholderStaysZeroUntilClosed) {
    CMemoryStream stream;
    stream.WriteBit(1);
    // The byte counts towards the length at once, but its bits are stored only when the group
    // closes. Content looked at before a flush or seek would lack them.
    EXPECT_EQ(Content(stream), (std::vector<uint8_t>{0x00}));
    stream.Seek(stream.GetPosition()); // a seek closes the group
    EXPECT_EQ(Content(stream), (std::vector<uint8_t>{0x01}));
}

TEST(MemoryStream, SeekResetsTheReadersBitGroup) {
    CMemoryStream stream;
    const uint8_t data[2] = {0x02, 0x01};
    stream.Write(data, 2);
    stream.Seek(0);
    EXPECT_EQ(stream.ReadBit(), 0);
    stream.Seek(1);
    EXPECT_EQ(stream.ReadBit(), 1); // bit 0 of the byte at 1, not bit 1 of the byte at 0
}

TEST(MemoryStream, ReadBitPastTheEndGivesZeroAndClearsGood) {
    CMemoryStream stream;
    EXPECT_EQ(stream.ReadBit(), 0);
    EXPECT_EQ(stream.good, 0);
}

TEST(MemoryStream, CopyFromMakesARewoundCopy) {
    CMemoryStream source;
    const auto bytes = Sequence(3000);
    source.Write(bytes.data(), 3000);

    CMemoryStream copy;
    const uint8_t junk[5] = {1, 2, 3, 4, 5};
    // Leaves the target with a length and position of its own, to show that both are replaced
    // rather than added to.
    copy.Write(junk, 5);
    copy.CopyFrom(source);
    EXPECT_EQ(Content(copy), bytes);
    EXPECT_EQ(copy.GetPosition(), 0);
}

TEST(MemoryStream, CopyFromIsNotCorruptedByAPendingBitByte) {
    CMemoryStream source;
    const auto bytes = Sequence(8, 0x40);
    source.Write(bytes.data(), 8);

    CMemoryStream target;
    const uint8_t pad[16] = {};
    target.Write(pad, 16); // big enough that the copy reuses the block
    target.Seek(3);
    // If this pending bit were stored after the copy, byte 3 would turn from 0x43 into 0x01. The
    // group has to be settled before the new content arrives.
    target.WriteBit(1); // open group reserved at byte 3
    target.CopyFrom(source);
    EXPECT_EQ(Content(target), bytes);
}

TEST(MemoryStream, CopyConstructionIsDeepAndMoveEmptiesTheSource) {
    CMemoryStream original;
    const auto bytes = Sequence(30);
    original.Write(bytes.data(), 30);
    original.dataVersion = 5;

    CMemoryStream copy(original);
    const uint8_t change = 0xFF;
    copy.Seek(0);
    // Changes the copy only; if both streams shared a block, the original would now start with
    // 0xFF as well.
    copy.Write(&change, 1);
    EXPECT_EQ(Content(original), bytes);
    EXPECT_EQ(copy.dataVersion, 5);
    EXPECT_EQ(Content(copy)[0], 0xFF);

    CMemoryStream moved(std::move(original));
    EXPECT_EQ(Content(moved), bytes);
    EXPECT_EQ(original.GetLength(), 0); // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_EQ(original.GetBuffer(), nullptr);

    // Assigns over a stream that already has content, whose changed first byte must be gone
    // afterwards.
    copy = moved;
    EXPECT_EQ(Content(copy), bytes);
}

TEST(PacketStream, IsAMemoryStream) {
    CPacketStream packet;
    packet.WriteBit(1);
    const uint8_t byte = 7;
    packet.Write(&byte, 1);
    packet.FlushBits();
    // Bound as the base type to show that what was written through the packet is readable through
    // the memory stream.
    CMemoryStream& asMemory = packet;
    EXPECT_EQ(Content(asMemory), (std::vector<uint8_t>{0x01, 0x07}));
}
