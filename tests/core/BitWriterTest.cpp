/*
 * Pins the byte layout that CBitWriter produces and checks that CBitReader takes it apart again.
 * The layout tests write into a growing buffer, call Finish, and only then compare the bytes or
 * hand them to a reader. Reading has to repeat the same bit and byte calls with the same widths,
 * because nothing in the data marks which bytes hold bits. The other tests cover the limits: a
 * full fixed buffer, a view over readable data, and a reader that runs out of input.
 */
#include "core/BitWriter.h"

#include "core/BitReader.h"
#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the bytes out as uint8_t, so that a test can compare the whole output with a literal
// vector.
std::vector<uint8_t> Contents(CGrowingWriteBuffer& buffer) {
    auto data = buffer.GetData();
    const auto* first = reinterpret_cast<const uint8_t*>(data.data());
    return {first, first + data.size()};
}

// Bits go into a byte reserved where the first of them was written; bytes
// written meanwhile follow that byte, and the reader mirrors it call for call.
TEST(BitWriterTest, BitsAndBytesInterleave) {
    CGrowingWriteBuffer buffer;
    CBitWriter writer;
    writer.Init(buffer, 16);
    writer.WriteBit(true);
    const uint8_t word[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    writer.WriteBytes(word, 4);
    writer.WriteBit(false);
    writer.WriteBit(true);
    writer.Finish();
    // Bits fill a byte from its low end: 1, 0, 1 gives binary 101, which is 0x05.
    EXPECT_EQ(Contents(buffer), (std::vector<uint8_t>{0x05, 0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(buffer.GetPosition(), 5u);

    auto data = buffer.GetData();
    CBitReader reader(data);
    EXPECT_EQ(reader.ReadBit(), 1u);
    uint8_t back[4];
    reader.ReadBytes(back, 4);
    EXPECT_EQ(back[3], 0xEF);
    EXPECT_EQ(reader.ReadBit(), 0u);
    EXPECT_EQ(reader.ReadBit(), 1u);
    EXPECT_EQ(reader.GetPosition(), 5u);
    EXPECT_FALSE(reader.Failed());
}

// A byte with exactly eight bits stays pending: a whole byte written then still
// follows it, and only the ninth bit opens a new bit byte after that byte.
TEST(BitWriterTest, FullBitByteStaysPendingUntilTheNextBit) {
    CGrowingWriteBuffer buffer;
    CBitWriter writer;
    writer.Init(buffer, 16);
    writer.WriteBits(0xA5, 8);
    writer.WriteByte(0x77);
    writer.WriteBits(0x3, 2);
    writer.Finish();
    EXPECT_EQ(Contents(buffer), (std::vector<uint8_t>{0xA5, 0x77, 0x03}));
}

// A field that crosses into a new bit byte continues there, after any bytes
// written since the first bit byte was reserved.
TEST(BitWriterTest, FieldsCrossBitBytesAndReadBack) {
    CGrowingWriteBuffer buffer;
    CBitWriter writer;
    writer.Init(buffer, 4);
    struct SField {
        uint32_t value;
        unsigned width;
    };
    // One round is 77 bits, so four rounds take 308 bits, or 39 bit bytes, plus 32 whole bytes: 71
    // in all. Each value must fit its width, or it could not read back equal.
    const SField fields[] = {{1, 1},      {0x5, 3},      {0xABC, 12},      {0, 1},
                             {0x3FF, 10}, {0x12345, 17}, {0xFEDCBA98, 32}, {1, 1}};
    uint8_t between = 0x40;
    for (int round = 0; round < 4; ++round) {
        for (const auto& f : fields) {
            writer.WriteBits(f.value, f.width);
            writer.WriteByte(between++);
        }
    }
    writer.Finish();
    EXPECT_GT(buffer.GetStorageSize(), 32u) << "the writer asked the buffer for more room";

    auto data = buffer.GetData();
    CBitReader reader(data);
    uint8_t expectByte = 0x40;
    for (int round = 0; round < 4; ++round) {
        for (const auto& f : fields) {
            EXPECT_EQ(reader.ReadBits(f.width), f.value);
            EXPECT_EQ(reader.ReadByte(), expectByte++);
        }
    }
    EXPECT_EQ(reader.GetPosition(), data.size());
    EXPECT_FALSE(reader.Failed());
}

TEST(BitWriterTest, AFixedBufferThatRunsOutFailsWithoutOverrun) {
    std::vector<std::byte> storage(8, std::byte{0x5A});
    // The buffer gets only the first 4 of the 8 bytes. The loop writes 0 to 9, never 0x5A, so an
    // overrun into the rest would show.
    CFixedWriteBuffer buffer{std::span<std::byte>(storage.data(), 4)};
    CBitWriter writer;
    writer.Init(buffer, 100);
    for (int i = 0; i < 10; ++i)
        writer.WriteByte(static_cast<uint8_t>(i));
    writer.WriteBits(0x1FF, 9);
    writer.Finish();
    EXPECT_TRUE(writer.Failed());
    EXPECT_TRUE(buffer.Failed());
    for (size_t i = 4; i < storage.size(); ++i)
        EXPECT_EQ(storage[i], std::byte{0x5A});
}

TEST(BitWriterTest, AttachViewsReadableBytesWithoutMarkingWritten) {
    const std::vector<std::byte> bytes(10, std::byte{3});
    CFixedWriteBuffer buffer{std::span<const std::byte>(bytes)};
    // From position 4 of 10 bytes, 6 remain, so a request for 9 is cut to 6.
    buffer.SetPosition(4);
    CBitWriter view;
    EXPECT_EQ(view.Attach(buffer, 6).size(), 6u);
    EXPECT_FALSE(buffer.GetFlags() & CWriteBuffer::FlagWritten);
    EXPECT_EQ(view.Attach(buffer, 9).size(), 6u) << "never more than the data holds";
}

TEST(BitReaderTest, ReadsPastTheEndGiveZerosAndFail) {
    const std::vector<std::byte> bytes = {std::byte{0xFF}};
    CBitReader reader(bytes);
    EXPECT_EQ(reader.ReadBits(4), 0xFu);
    EXPECT_FALSE(reader.Failed());
    // Four one bits are left; they form the low half of the result, and the four missing bits
    // above them are zero.
    EXPECT_EQ(reader.ReadBits(8), 0xFu) << "the missing byte reads as zeros";
    EXPECT_TRUE(reader.Failed());
    // Filled with 9 so that the zeros prove ReadBytes still writes its output after the failure.
    uint8_t out[3] = {9, 9, 9};
    reader.ReadBytes(out, 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(reader.GetPosition(), 1u);
}

} // namespace
