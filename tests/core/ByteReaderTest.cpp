/*
 * Checks how CByteReader decodes little-endian fields and treats short input, and that it reads
 * back what CByteWriter writes. By default a read that does not fit throws CFormatError with the
 * source name and the offset where the read began. In Sticky mode it gives zero instead and the
 * failure stays set, so a caller can check once after several reads.
 */
#include "core/ByteReader.h"

#include <gtest/gtest.h>

#include <array>

namespace {
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}
} // namespace

TEST(ByteReader, ReadsLittleEndianFields) {
    auto data = Bytes({0x3C, 0xE2, 0x9C, 0x01, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F, 0x41});
    CByteReader r(data, "x.res");
    EXPECT_EQ(r.U32(), 0x019CE23Cu);
    EXPECT_EQ(r.U16(), 0x1234u);
    EXPECT_EQ(r.F32(), 1.0f);
    EXPECT_EQ(r.U8(), 0x41u);
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteReader, StrictShortReadNamesSourceOffsetAndWhat) {
    auto data = Bytes({1, 2, 3});
    CByteReader r(data, "units.udb");
    r.U8();
    try {
        r.U32("the entry count");
        FAIL() << "no error";
    } catch (const CFormatError& e) {
        EXPECT_EQ(e.Source(), "units.udb");
        EXPECT_EQ(e.Offset(), 1u);
        EXPECT_STREQ(e.what(), "\"units.udb\" at byte 1: expected the entry count (4 bytes), found 2 bytes left");
    }
}

TEST(ByteReader, HugeCountsDoNotWrapAround) {
    auto data = Bytes({1, 2, 3});
    CByteReader r(data, "f");
    r.U8();
    // The position is 1, so adding UINT64_MAX would wrap to 0 and seem to fit; the bounds check
    // must not depend on that sum.
    EXPECT_THROW(r.Take(UINT64_MAX), CFormatError);
    EXPECT_THROW(r.Seek(4), CFormatError);
}

TEST(ByteReader, StickyModeYieldsZerosAndKeepsTheFailure) {
    auto data = Bytes({7, 1});
    CByteReader r(data, "packet", CByteReader::EMode::Sticky);
    EXPECT_EQ(r.U8(), 7u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.Failed());
    // One byte was still left when U32 failed, yet even this read that would fit gives zero.
    EXPECT_EQ(r.U8(), 0u);
    EXPECT_TRUE(r.Failed());
}

TEST(ByteReader, TextStopsAtTheFirstZero) {
    auto data = Bytes({'a', 'b', 0, 'c'});
    CByteReader r(data, "f");
    EXPECT_EQ(r.Text(4), "ab");
    EXPECT_EQ(r.Position(), 4u);
}

TEST(ByteWriter, WritesWhatTheReaderReads) {
    CByteWriter w;
    w.U32(0x45AB3EFB);
    w.I16(-2);
    w.F32(2.5f);
    w.Text("ab");
    // Offset 4 is the I16 behind the 4-byte U32, so 9 replaces -2 and the later fields stay in
    // place.
    w.PatchU16(4, 9);
    CByteReader r(w.Buffer(), "w");
    EXPECT_EQ(r.U32(), 0x45AB3EFBu);
    EXPECT_EQ(r.I16(), 9);
    EXPECT_EQ(r.F32(), 2.5f);
    EXPECT_EQ(r.Text(2), "ab");
}
