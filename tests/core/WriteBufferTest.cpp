/*
 * Checks the growing buffer, which owns its storage and reallocates, and the fixed one, a view
 * over the caller's block, through the position, data end and failed bit they have in common.
 * Moving the position first takes the old one into the data end, so a test can write, go back and
 * read up to where the writing stopped. Byte strings add a length prefix on top of this; they are
 * checked for exact bytes and round trips, and for refusing corrupt input before memory is taken
 * for it.
 */
#include "core/WriteBuffer.h"

#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts upward from the first value and wraps after 255, so a long sequence repeats every 256
// bytes while neighbouring bytes always differ.
std::vector<std::byte> Seq(size_t n, uint8_t first = 1) {
    std::vector<std::byte> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::byte>(first + i);
    return out;
}

// Takes ints so that byte values above 127 and character literals can stand in one list without
// casts.
std::vector<std::byte> Raw(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

TEST(GrowingWriteBufferTest, StartsWith32BytesAndGrowsToTwiceTheNeedPlus64) {
    CGrowingWriteBuffer buffer;
    EXPECT_EQ(buffer.GetStorageSize(), 32u);
    EXPECT_EQ(buffer.GetFlags(), CWriteBuffer::FlagRead | CWriteBuffer::FlagWrite);

    // One byte more than the 32 at hand forces a growth to 2 x 33 + 64 = 130.
    const auto data = Seq(33);
    EXPECT_EQ(buffer.Write(data.data(), data.size()), 33u);
    EXPECT_EQ(buffer.GetStorageSize(), 130u);
    EXPECT_EQ(buffer.GetPosition(), 33u);
    EXPECT_TRUE(buffer.GetFlags() & CWriteBuffer::FlagWritten);
    auto written = buffer.GetData();
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin(), data.end()));
}

TEST(GrowingWriteBufferTest, ByteByByteFillReallocatesLogarithmically) {
    CGrowingWriteBuffer buffer;
    size_t growths = 0;
    size_t size = buffer.GetStorageSize();
    for (int i = 0; i < 100000; ++i) {
        const auto b = static_cast<std::byte>(i);
        buffer.Write(&b, 1);
        if (buffer.GetStorageSize() != size) {
            ++growths;
            size = buffer.GetStorageSize();
        }
    }
    // Sizes run 32, 130, 326, 718 and so on, each growth taking twice the need plus 64. Ten
    // growths reach 100286 bytes, so the limit of 14 leaves some room, while growing by a fixed
    // small amount would go far past it.
    EXPECT_LE(growths, 14u);
    EXPECT_EQ(buffer.GetData().size(), 100000u);
    EXPECT_EQ(buffer.GetData()[99999], static_cast<std::byte>(99999 & 0xFF));
}

TEST(GrowingWriteBufferTest, SetPositionBeyondStorageGrowsAndKeepsTheHighWaterMark) {
    CGrowingWriteBuffer buffer;
    const auto data = Seq(10);
    buffer.Write(data.data(), data.size());
    buffer.SetPosition(4);
    EXPECT_EQ(buffer.GetDataEnd(), 10u) << "the old position was raised into the data end";
    // Going to 100 makes room for 2 x 100 + 64 = 264 bytes but writes nothing, so the data end
    // stays at 10.
    buffer.SetPosition(100);
    EXPECT_EQ(buffer.GetStorageSize(), 264u);
    EXPECT_EQ(buffer.GetPosition(), 100u);
    EXPECT_EQ(buffer.GetDataEnd(), 10u);
    EXPECT_EQ(buffer.GetStorage()[9], data[9]) << "contents survive the growth";
}

TEST(GrowingWriteBufferTest, ReserveKeepsContentsAndNeverDropsValidData) {
    CGrowingWriteBuffer buffer;
    const auto data = Seq(200);
    buffer.Write(data.data(), data.size());
    buffer.Reserve(1000);
    // A reservation follows the same rule as a write: 2 x 1000 + 64 = 2064.
    EXPECT_EQ(buffer.GetStorageSize(), 2064u);
    EXPECT_EQ(buffer.GetPosition(), 200u);
    buffer.Reserve(10); // 84 bytes would cut the data
    // Whether the small request is ignored or raised is left open; what counts is that the 200
    // bytes still fit.
    EXPECT_GE(buffer.GetStorageSize(), 200u);
    auto kept = buffer.GetData();
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), data.begin(), data.end()));
}

TEST(GrowingWriteBufferTest, CopiesAndAssignmentsAreIndependent) {
    CGrowingWriteBuffer source;
    const auto data = Seq(40);
    source.Write(data.data(), data.size());
    // Position 5 and data end 40 now differ, so a copy that carried over just one of them would
    // show.
    source.SetPosition(5);

    CGrowingWriteBuffer copy(source);
    EXPECT_EQ(copy.GetStorageSize(), source.GetStorageSize());
    EXPECT_EQ(copy.GetPosition(), 5u);
    EXPECT_EQ(copy.GetDataEnd(), 40u);
    EXPECT_EQ(copy.GetFlags(), source.GetFlags());

    CGrowingWriteBuffer assigned;
    assigned = source;
    const std::byte zero{0};
    // Lands at offset 5, where the data holds 6. A copy that shared the source's storage would now
    // read 0 there.
    source.Write(&zero, 1);
    EXPECT_EQ(copy.GetStorage()[5], data[5]);
    EXPECT_EQ(assigned.GetStorage()[5], data[5]);
    EXPECT_EQ(assigned.GetData().size(), 40u);
}

// Reading past the data end: the bytes that are there, zeros after, failed bit, position at the end.
TEST(WriteBufferTest, ReadPastTheDataEndDeliversWhatIsThereThenZeros) {
    CGrowingWriteBuffer buffer;
    const auto data = Seq(5, 0x41);
    buffer.Write(data.data(), data.size());
    buffer.SetPosition(2);
    std::byte out[8];
    // The filler 0xEE is neither data nor zero, so a byte that Read leaves untouched is told apart
    // from one it cleared. From position 2 of 5, three bytes are real and the other five must
    // become zero.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(buffer.Read(out, 8), 3u);
    EXPECT_EQ(out[0], data[2]);
    EXPECT_EQ(out[2], data[4]);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(out[i], std::byte{0}) << i;
    EXPECT_TRUE(buffer.Failed());
    EXPECT_EQ(buffer.GetPosition(), 5u);

    // The failed bit stays and a further read at the end gives nothing but zeros.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(buffer.Read(out, 2), 0u);
    EXPECT_EQ(out[0], std::byte{0});
    EXPECT_TRUE(buffer.Failed());
}

TEST(FixedWriteBufferTest, IgnoresWritesBeyondItsEndAndReadOnlyViewsRefuseAll) {
    std::vector<std::byte> block(4, std::byte{0x11});
    std::vector<std::byte> guard = block;
    CFixedWriteBuffer view{std::span<std::byte>(block)};
    // A new view reports FlagRead alone even over a writable block, yet the write below succeeds.
    // Do not take these flags as the answer to whether a view accepts writes.
    EXPECT_EQ(view.GetFlags(), CWriteBuffer::FlagRead);
    const auto data = Seq(3);
    EXPECT_EQ(view.Write(data.data(), 3), 3u);
    // A write is all or nothing: with one byte left and three asked for, none is stored and the
    // position stays, so the block's last byte keeps its filler.
    EXPECT_EQ(view.Write(data.data(), 3), 0u) << "only one byte is left";
    EXPECT_EQ(view.GetPosition(), 3u);
    EXPECT_EQ(block[3], std::byte{0x11});

    const std::vector<std::byte> constant(4, std::byte{0x22});
    // The const span selects the read-only form, which refuses a write even though there is room
    // for it.
    CFixedWriteBuffer readOnly{std::span<const std::byte>(constant)};
    EXPECT_EQ(readOnly.Write(data.data(), 1), 0u);
    EXPECT_EQ(constant[0], std::byte{0x22});
    std::byte two[2];
    EXPECT_EQ(readOnly.Read(two, 2), 2u);
    EXPECT_EQ(two[1], std::byte{0x22});
}

TEST(FixedWriteBufferTest, PositionBeyondTheBlockReadsZerosSafely) {
    const auto data = Seq(4);
    CFixedWriteBuffer view{std::span<const std::byte>(data)};
    view.SetPosition(100);
    view.UpdateLimit(); // the data end now lies past the block
    // Position 50 is below the data end of 100 but outside the block of 4 bytes. A read bounded by
    // the data end alone would run past the caller's memory, so the block's size has to limit it
    // as well.
    view.SetPosition(50);
    std::byte out[4];
    std::memset(out, 0xEE, sizeof out);
    view.Read(out, 4);
    for (auto b : out)
        EXPECT_EQ(b, std::byte{0});
    EXPECT_TRUE(view.Failed());
}

// One string length with the exact prefix bytes that WriteByteString must put in front of it; the
// name labels the test case.
struct SStringRow {
    const char* name;
    size_t length;
    std::vector<std::byte> prefix;
};

class ByteStringTest : public ::testing::TestWithParam<SStringRow> {};

TEST_P(ByteStringTest, PrefixAndRoundTrip) {
    const auto& row = GetParam();
    const auto text = Seq(row.length, 7);
    CGrowingWriteBuffer buffer;
    buffer.WriteByteString(text);
    auto data = buffer.GetData();
    ASSERT_EQ(data.size(), row.prefix.size() + row.length);
    EXPECT_TRUE(std::equal(row.prefix.begin(), row.prefix.end(), data.begin()));

    buffer.SetPosition(0);
    std::vector<std::byte> back;
    // A maximum of 0 means no limit of the caller's own: the string of 70000 bytes passes with it.
    EXPECT_TRUE(buffer.ReadByteString(back, 0));
    EXPECT_EQ(back, text);
    EXPECT_FALSE(buffer.Failed());
    EXPECT_EQ(buffer.GetPosition(), data.size());
}

// The lowest bit of the first byte tells the two prefix forms apart. Up to 127 the prefix is one
// byte, twice the length: 127 gives 254. From 128 on it is four bytes, lowest first, of twice the
// length plus one: 128 gives 257, bytes 01 01 00 00, and 70000 gives 140001, or 0x000222E1.
INSTANTIATE_TEST_SUITE_P(Lengths, ByteStringTest,
                         ::testing::Values(SStringRow{"empty", 0, Raw({0})}, SStringRow{"one", 1, Raw({2})},
                                           SStringRow{"longest short", 127, Raw({254})},
                                           SStringRow{"shortest long", 128, Raw({1, 1, 0, 0})},
                                           SStringRow{"long", 70000, Raw({0xE1, 0x22, 0x02, 0x00})}),
                         [](const ::testing::TestParamInfo<SStringRow>& row) {
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name, so the spaces have to go.
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// One corruption per row of an incoming byte string: each must fail cleanly,
// set the failed bit and leave the target unallocated.
TEST(ByteStringTest, CorruptStringsFailWithoutAllocating) {
    struct SRow {
        const char* name;
        std::vector<std::byte> bytes;
        uint32_t maximum;
    };
    // The prefixes decode as in the table above. First byte 01 is odd and asks for four bytes
    // where two exist; 10 means length 5 with two bytes left; 0x80000001 means 0x40000000 bytes, 1
    // GiB; all ones means 0x7FFFFFFF. In the last row 8 means 4 bytes, which are present but
    // exceed the caller's maximum of 3.
    const SRow rows[] = {
        {"no bytes at all", {}, 0},
        {"long prefix cut after two bytes", Raw({0x01, 0x10}), 0},
        {"short length beyond the data", Raw({10, 'a', 'b'}), 0},
        {"long length claims 1 GiB", Raw({0x01, 0x00, 0x00, 0x80, 'x'}), 0},
        {"long length claims the largest value", Raw({0xFF, 0xFF, 0xFF, 0xFF}), 0},
        {"length above the caller's maximum", Raw({8, 'a', 'b', 'c', 'd'}), 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CFixedWriteBuffer view{std::span<const std::byte>(row.bytes)};
        std::vector<std::byte> target;
        EXPECT_FALSE(view.ReadByteString(target, row.maximum));
        EXPECT_TRUE(view.Failed());
        EXPECT_TRUE(target.empty());
        // An empty vector may still own memory. Capacity 0 shows that the length was checked
        // before the target was resized, so a false length cannot cause a huge allocation.
        EXPECT_EQ(target.capacity(), 0u);
    }
}

TEST(ByteStringTest, ALengthAtTheMaximumIsAccepted) {
    // Prefix 6 means length 3, exactly the maximum, so the limit is inclusive.
    const auto bytes = Raw({6, 'a', 'b', 'c'});
    CFixedWriteBuffer view{std::span<const std::byte>(bytes)};
    std::vector<std::byte> target;
    EXPECT_TRUE(view.ReadByteString(target, 3));
    EXPECT_EQ(target.size(), 3u);
}

} // namespace
