/*
 * Checks what the stream class reads and writes against byte sequences spelled out by hand, using
 * an in-memory stream as the carrier. Small builders turn integers and byte lists into expected or
 * damaged input, and the tests compare content, position, the good flag and direction afterwards.
 * Zero-ended strings, sections, length-prefixed blobs, headers and byte differences are covered in
 * turn, largely through tables of named cases. Targets often start with leftover bytes, so an
 * operation that appends instead of replacing shows up. Writing leaves the position at the end,
 * which is why the tests seek before reading back.
 */
#include "net/MemoryStream.h"

#include "core/MsRand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Gives a stream that holds the bytes and stands at position 0. Write is skipped for an empty
// vector because data() may then be null.
CMemoryStream StreamOf(const Bytes& bytes) {
    CMemoryStream stream;
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    return stream;
}

// Takes the bytes from the buffer itself, from offset 0 up to the length, so the result does not
// depend on the position and the position does not move. A stream without a buffer counts as
// empty.
Bytes Content(const CMemoryStream& stream) {
    const uint8_t* data = stream.GetBuffer();
    return data ? Bytes(data, data + stream.GetLength()) : Bytes{};
}

// The casts keep the low eight bits, so the lowest byte comes first: 200001 is 0x00030D41 and
// gives 41 0D 03 00.
Bytes Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One section as the writers of saved data lay it out.
Bytes Section(uint32_t id, const Bytes& body) {
    // The stored length counts its own eight header bytes: a body of three bytes stores 11 and an
    // empty body stores 8.
    return Concat({Le32(id), Le32(static_cast<uint32_t>(body.size() + 8)), body});
}

} // namespace

TEST(Stream, ReadStringStopsAtZeroOrAtTheEnd) {
    CMemoryStream stream = StreamOf({'a', 'b', 'c', 0, 'd', 'e'});
    // The first read consumes the zero as well, hence position 4 after three letters. The second
    // meets the end without a zero: it still returns "de" but clears good.
    EXPECT_EQ(CStream::ReadString(stream), "abc");
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(stream.good, 1);
    EXPECT_EQ(CStream::ReadString(stream), "de");
    EXPECT_EQ(stream.good, 0);
    EXPECT_EQ(CStream::ReadString(stream), "");
}

struct CStringCase {
    const char* name;
    Bytes input;
    // Size of the destination including the terminator. It may be zero or negative; the test
    // clamps it before converting to size_t, since -3 would otherwise become a huge start index
    // and the check of the untouched tail would look at nothing.
    int32_t max;
    std::string expectText;
    // Bytes taken from the stream, which can differ from the length of the text because a
    // terminator or a dropped character is consumed too.
    int32_t expectConsumed;
};

class StreamReadCString : public testing::TestWithParam<CStringCase> {};

TEST_P(StreamReadCString, KeepsAtMostMaxMinusOneCharacters) {
    const auto& c = GetParam();
    CMemoryStream stream = StreamOf(c.input);
    // The filler reveals stray writes. Sixteen bytes exceed the largest max in the table, 10, so
    // there is a tail to inspect in each case.
    std::vector<char> buffer(16, '#');
    stream.ReadCString(buffer.data(), c.max);
    EXPECT_EQ(stream.GetPosition(), c.expectConsumed);
    // With max below 1 no terminator is written, so building a string from the buffer would run
    // past its sixteen fillers.
    if (c.max >= 1) {
        EXPECT_EQ(std::string(buffer.data()), c.expectText);
    }
    // Nothing is written past max characters.
    for (size_t i = static_cast<size_t>(std::max(c.max, 0)); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], '#') << "byte " << i;
}

// With max 4, "abcdef" keeps three letters but consumes four bytes: 'd' is read and dropped
// because the last slot belongs to the terminator. By the same rule max 1 consumes one byte and
// stores just the terminator. When a zero comes earlier, reading stops right behind it and leaves
// 'z' unread.
INSTANTIATE_TEST_SUITE_P(Cases, StreamReadCString,
                         testing::Values(CStringCase{"LongerThanMax", {'a', 'b', 'c', 'd', 'e', 'f'}, 4, "abc", 4},
                                         CStringCase{"ShorterThanMax", {'a', 'b', 0, 'z'}, 4, "ab", 3},
                                         CStringCase{"ExactlyMaxMinusOne", {'a', 'b', 'c', 0}, 4, "abc", 4},
                                         CStringCase{"MaxOne", {'a', 'b'}, 1, "", 1},
                                         CStringCase{"MaxZeroWritesNothing", {'a', 'b'}, 0, "", 0},
                                         CStringCase{"MaxNegativeWritesNothing", {'a', 'b'}, -3, "", 0},
                                         CStringCase{"StreamEndsFirst", {'x', 'y'}, 10, "xy", 2}),
                         [](const testing::TestParamInfo<CStringCase>& row) { return std::string(row.param.name); });

TEST(Stream, FindSectionSearchesFromTheStart) {
    CMemoryStream stream = StreamOf(Concat({Section(7, {1, 2}), Section(9, {}), Section(3, {5, 6, 7})}));
    // Standing at the end, a search from the current position would find nothing.
    stream.Seek(stream.GetLength());
    CMemoryStream body;
    ASSERT_TRUE(stream.FindSection(3, body));
    EXPECT_EQ(Content(body), (Bytes{5, 6, 7}));
    EXPECT_EQ(body.GetPosition(), 0);
    // Direction is 1 on the stream that was read and 0 on the one that was filled.
    EXPECT_EQ(stream.direction, 1);
    EXPECT_EQ(body.direction, 0);

    // Ids 9 and 7 lie before the section found last, so these calls succeed only if the search
    // starts over. The empty body of 9 must also replace the three bytes left from 3.
    ASSERT_TRUE(stream.FindSection(9, body));
    EXPECT_EQ(body.GetLength(), 0);
    ASSERT_TRUE(stream.FindSection(7, body));
    EXPECT_EQ(Content(body), (Bytes{1, 2}));

    // A failed search empties the target instead of leaving the body of section 7 in it.
    EXPECT_FALSE(stream.FindSection(4, body));
    EXPECT_EQ(body.GetLength(), 0);
}

TEST(Stream, ReadSectionReadsInOrderAndRewindsTheTarget) {
    CMemoryStream stream = StreamOf(Concat({Section(0xFFFFFFFE, {4}), Section(2, {8, 9})}));
    CMemoryStream body;
    int32_t id = 0;
    ASSERT_TRUE(stream.ReadSection(id, body));
    // Ids are stored as 32 bits and read back signed, so 0xFFFFFFFE comes out as -2.
    EXPECT_EQ(id, -2);
    EXPECT_EQ(Content(body), (Bytes{4}));
    ASSERT_TRUE(stream.ReadSection(id, body));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(Content(body), (Bytes{8, 9}));
    EXPECT_EQ(body.GetPosition(), 0);
    // Both sections are consumed by now, and running out of data is reported as failure.
    EXPECT_FALSE(stream.ReadSection(id, body));
}

struct SectionCorruption {
    const char* name;
    Bytes data;
};

class StreamSectionCorruption : public testing::TestWithParam<SectionCorruption> {};

// A damaged section fails, leaves the target empty and allocates nothing for it.
TEST_P(StreamSectionCorruption, FailsWithAnEmptyTarget) {
    CMemoryStream stream = StreamOf(GetParam().data);
    CMemoryStream body;
    // Leftover content makes the checks below meaningful: the failed read has to drop the old
    // bytes and release their memory, not merely leave a fresh stream alone.
    const uint8_t stale[3] = {1, 2, 3};
    body.Write(stale, 3);
    int32_t id = 0;
    EXPECT_FALSE(stream.ReadSection(id, body));
    EXPECT_EQ(body.GetLength(), 0);
    EXPECT_EQ(body.GetCapacity(), 0);

    CMemoryStream found;
    // Where the damaged data holds a whole id it is 5, so a matching id is not enough for success;
    // the length must hold up too.
    EXPECT_FALSE(stream.FindSection(5, found));
    EXPECT_EQ(found.GetLength(), 0);
}

// A valid length is at least 8 and no more than what is there. Length 7 would mean a body of -1
// bytes, and 12 promises four body bytes where three follow. 0x80000000 is the lowest int32, so
// subtracting the header size in signed arithmetic would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamSectionCorruption,
    testing::Values(SectionCorruption{"Empty", {}}, SectionCorruption{"IdCutShort", {5, 0}},
                    SectionCorruption{"LengthMissing", Le32(5)},
                    SectionCorruption{"LengthCutShort", Concat({Le32(5), {12, 0}})},
                    SectionCorruption{"LengthZero", Concat({Le32(5), Le32(0)})},
                    SectionCorruption{"LengthBelowHeader", Concat({Le32(5), Le32(7), {1, 2, 3}})},
                    SectionCorruption{"BodyCutShort", Concat({Le32(5), Le32(12), {1, 2, 3}})},
                    SectionCorruption{"LengthHuge", Concat({Le32(5), Le32(0xFFFFFFFF), {1, 2, 3}})},
                    SectionCorruption{"LengthNegativeAsSigned", Concat({Le32(5), Le32(0x80000000)})}),
    [](const testing::TestParamInfo<SectionCorruption>& row) { return std::string(row.param.name); });

struct BlobCase {
    const char* name;
    int32_t length;
    // The length prefix alone. It holds the doubled length, in two bytes up to 30000 and in four
    // bytes with the lowest bit set above that. The reader can tell the forms apart by the first
    // byte: even means short, odd means long.
    Bytes expectPrefix;
};

class StreamBlob : public testing::TestWithParam<BlobCase> {};

TEST_P(StreamBlob, PrefixAndRoundTrip) {
    const auto& c = GetParam();
    Bytes content(static_cast<size_t>(c.length));
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so shifted or lost
    // data does not compare equal.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 7 + 3);
    CMemoryStream source = StreamOf(content);
    // WriteBlob must take the whole source even though nothing is left to read at this position.
    source.Seek(source.GetLength());

    CMemoryStream out;
    const uint8_t lead = 0xAB;
    // Puts the blob at offset 1, which shows that it is written at the current position and not at
    // the start of the stream.
    out.Write(&lead, 1);
    out.WriteBlob(source);
    const Bytes written = Content(out);
    ASSERT_EQ(written.size(), 1 + c.expectPrefix.size() + content.size());
    EXPECT_EQ(Bytes(written.begin() + 1, written.begin() + 1 + static_cast<long>(c.expectPrefix.size())),
              c.expectPrefix);

    out.Seek(1);
    // The two old bytes must disappear: ReadBlob replaces the target's content.
    CMemoryStream back = StreamOf({9, 9});
    out.ReadBlob(back);
    EXPECT_EQ(Content(back), content);
    // ReadBlob leaves the target at its end, unlike ReadSection, which rewinds it. A caller has to
    // seek before reading the content.
    EXPECT_EQ(back.GetPosition(), c.length);
    EXPECT_EQ(out.GetPosition(), out.GetLength());
    EXPECT_EQ(out.good, 1);
}

// 30000 doubled is 60000, or 0xEA60, stored as 60 EA. 30001 doubled is 60002, or 0xEA62; the
// marker bit makes it 0xEA63 and the prefix grows to four bytes. 100000 becomes 200001.
INSTANTIATE_TEST_SUITE_P(Cases, StreamBlob,
                         testing::Values(BlobCase{"Empty", 0, {0, 0}}, BlobCase{"Small", 5, {10, 0}},
                                         BlobCase{"LargestShort", 30000, {0x60, 0xEA}},
                                         BlobCase{"SmallestLong", 30001, {0x63, 0xEA, 0, 0}},
                                         BlobCase{"Large", 100000, Le32(200001)}),
                         [](const testing::TestParamInfo<BlobCase>& row) { return std::string(row.param.name); });

struct BlobCorruption {
    const char* name;
    Bytes data;
};

class StreamBlobCorruption : public testing::TestWithParam<BlobCorruption> {};

// A prefix that promises more than the stream holds clears good and reads nothing.
TEST_P(StreamBlobCorruption, ClearsGoodAndLeavesTheTargetEmpty) {
    CMemoryStream stream = StreamOf(GetParam().data);
    CMemoryStream target = StreamOf({1, 2, 3});
    stream.ReadBlob(target);
    EXPECT_EQ(stream.good, 0);
    EXPECT_EQ(target.GetLength(), 0);
    EXPECT_EQ(target.GetCapacity(), 0);
}

// {10, 0} announces five bytes where two follow. 0x63 is odd and calls for a four-byte prefix, but
// three bytes exist. 0xFFFFFFFF halves to 2147483647 announced bytes with three present.
INSTANTIATE_TEST_SUITE_P(Cases, StreamBlobCorruption,
                         testing::Values(BlobCorruption{"PrefixCutShort", {6}},
                                         BlobCorruption{"ShortLengthBeyondData", {10, 0, 1, 2}},
                                         BlobCorruption{"LongPrefixCutShort", {0x63, 0xEA, 0}},
                                         BlobCorruption{"LongLengthBeyondData", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}}),
                         [](const testing::TestParamInfo<BlobCorruption>& row) { return std::string(row.param.name); });

TEST(Stream, WriteHeaderLaysOutMagicAndVersionAndSetsTheVersion) {
    CMemoryStream stream;
    stream.WriteHeader(0x50415254, 7);
    EXPECT_EQ(Content(stream), Concat({Le32(0x50415254), Le32(7)}));
    // Writing a header also changes the writing stream's own dataVersion, not just the stored
    // bytes.
    EXPECT_EQ(stream.dataVersion, 7);
}

struct HeaderCase {
    const char* name;
    Bytes data;
    bool expectOk;
    // 1234 stands for "unchanged": the test puts that value in dataVersion before reading, and a
    // refused header must not overwrite it.
    int32_t expectVersion;
};

class StreamReadHeader : public testing::TestWithParam<HeaderCase> {};

// The reader accepts magic 0x11223344 with versions 3..6.
TEST_P(StreamReadHeader, AcceptsTheRangeInclusiveAndKeepsTheVersionOnFailure) {
    const auto& c = GetParam();
    CMemoryStream stream = StreamOf(c.data);
    stream.dataVersion = 1234;
    // The highest accepted version comes before the lowest in the argument list.
    EXPECT_EQ(stream.ReadHeader(0x11223344, 6, 3), c.expectOk);
    EXPECT_EQ(stream.dataVersion, c.expectVersion);
}

// Versions 3 and 6 are accepted, 2 and 7 refused. VersionCutShort holds the bytes 4 and 0; filled
// up with zeros they would read as version 4, which is in range, so the reader has to notice the
// missing bytes themselves.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamReadHeader,
    testing::Values(HeaderCase{"AtMinimum", Concat({Le32(0x11223344), Le32(3)}), true, 3},
                    HeaderCase{"AtMaximum", Concat({Le32(0x11223344), Le32(6)}), true, 6},
                    HeaderCase{"AboveMaximum", Concat({Le32(0x11223344), Le32(7)}), false, 1234},
                    HeaderCase{"BelowMinimum", Concat({Le32(0x11223344), Le32(2)}), false, 1234},
                    HeaderCase{"NegativeVersion", Concat({Le32(0x11223344), Le32(0xFFFFFFFF)}), false, 1234},
                    HeaderCase{"WrongMagic", Concat({Le32(0x11223345), Le32(4)}), false, 1234},
                    HeaderCase{"Empty", {}, false, 1234}, HeaderCase{"MagicCutShort", {0x44, 0x33}, false, 1234},
                    HeaderCase{"VersionCutShort", Concat({Le32(0x11223344), {4, 0}}), false, 1234}),
    [](const testing::TestParamInfo<HeaderCase>& row) { return std::string(row.param.name); });

TEST(Stream, ReadHeaderOfZeroMagicFailsOnAnEmptyStream) {
    // Zeros delivered for missing bytes must not pass for a stored magic of 0.
    CMemoryStream stream;
    // Magic 0 and minimum version 0 would both match the delivered zeros, so nothing but the
    // failed read can cause the refusal.
    EXPECT_FALSE(stream.ReadHeader(0, 10, 0));
}

struct DifferenceCase {
    const char* name;
    Bytes base;
    Bytes current;
    // Counts of equal and of different bytes alternate, beginning with equal ones, and the new
    // bytes follow each count of different ones. {1,2,3,4,5} to {1,9,9,4,5} gives 1 equal, 2
    // different (9, 9), 2 equal, and a closing 0.
    Bytes expectDiff;
};

class StreamDifference : public testing::TestWithParam<DifferenceCase> {};

TEST_P(StreamDifference, ExactRunsAndRoundTrip) {
    const auto& c = GetParam();
    CMemoryStream base = StreamOf(c.base);
    CMemoryStream current = StreamOf(c.current);
    CMemoryStream diff;
    diff.WriteDifference(base, current);
    EXPECT_EQ(Content(diff), c.expectDiff);

    // A byte after the difference stays unread: the reader takes the whole
    // difference, closing count included, and nothing more.
    diff.WriteUInt8(0xEE);
    diff.Seek(0);
    CMemoryStream rebuilt;
    // Equal bytes are not in the difference and must come from the base, so the reader needs the
    // same base as the writer. The caller rewinds just diff; base is passed on as WriteDifference
    // left it.
    EXPECT_TRUE(rebuilt.ReadDifference(base, diff));
    EXPECT_EQ(Content(rebuilt), c.current);
    EXPECT_EQ(diff.GetPosition(), diff.GetLength() - 1);
}

Bytes Repeat(uint8_t value, int count) {
    return Bytes(static_cast<size_t>(count), value);
}

Bytes Ramp(int count) {
    Bytes bytes(static_cast<size_t>(count));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// A count is one byte, so a longer run is split by a zero count of the other kind. 256 equal bytes
// become 255, 0, 1, 0, and 300 different ones become 0, 255 with its bytes, 0, 45 with its bytes,
// and the closing 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamDifference,
    testing::Values(DifferenceCase{"Empty", {}, {}, {0, 0}},
                    DifferenceCase{"MiddleChanged", {1, 2, 3, 4, 5}, {1, 9, 9, 4, 5}, {1, 2, 9, 9, 2, 0}},
                    DifferenceCase{"FirstChanged", {1, 2}, {7, 2}, {0, 1, 7, 1, 0}},
                    DifferenceCase{"LastChanged", {1, 2}, {1, 8}, {1, 1, 8, 0}},
                    DifferenceCase{"SameRunOf256", Repeat(4, 256), Repeat(4, 256), {255, 0, 1, 0}},
                    DifferenceCase{"Equal600", Ramp(600), Ramp(600), {255, 0, 255, 0, 90, 0}},
                    DifferenceCase{"DifferentRunOf300", Repeat(0, 300), Repeat(1, 300),
                                   Concat({{0, 255}, Repeat(1, 255), {0, 45}, Repeat(1, 45), {0}})}),
    [](const testing::TestParamInfo<DifferenceCase>& row) { return std::string(row.param.name); });

TEST(Stream, DifferenceOfUnequalLengthsWritesNothing) {
    CMemoryStream base = StreamOf({1, 2, 3});
    CMemoryStream current = StreamOf({1, 2});
    CMemoryStream diff;
    diff.WriteDifference(base, current);
    // Not even a closing count is written, which sets this apart from two empty streams, whose
    // difference is {0, 0}.
    EXPECT_EQ(diff.GetLength(), 0);
}

TEST(Stream, DifferenceRoundTripsScatteredChanges) {
    // The fixed seed gives the same data on each run, so a failure can be repeated.
    CMsRand random(77);
    Bytes was(5000);
    for (auto& b : was)
        b = static_cast<uint8_t>(random.Next());
    Bytes now = was;
    for (int i = 0; i < 400; ++i)
        now[static_cast<size_t>(random.Next()) % now.size()] ^= 0x5A;
    // Builds a changed run well over the 255 limit of one count. XOR with 0x5A keeps the lowest
    // bit and adding 1 flips it, so these 700 bytes differ from the base even where the loop above
    // hit them.
    for (size_t i = 1000; i < 1700; ++i)
        now[i] = static_cast<uint8_t>(now[i] + 1);

    CMemoryStream base = StreamOf(was);
    CMemoryStream current = StreamOf(now);
    CMemoryStream diff;
    diff.WriteDifference(base, current);
    diff.Seek(0);
    CMemoryStream rebuilt;
    rebuilt.ReadDifference(base, diff);
    EXPECT_EQ(Content(rebuilt), now);
}

struct DamagedDifference {
    const char* name;
    Bytes diff;
};

class StreamDamagedDifference : public testing::TestWithParam<DamagedDifference> {};

// Whatever the counts say, the rebuilt stream never grows past the base's length.
TEST_P(StreamDamagedDifference, NeverProducesMoreThanTheBase) {
    CMemoryStream base = StreamOf({1, 2, 3, 4});
    CMemoryStream diff = StreamOf(GetParam().diff);
    CMemoryStream rebuilt;
    const bool read = rebuilt.ReadDifference(base, diff);
    EXPECT_LE(rebuilt.GetLength(), 4);
    // The return value is pinned down just for an empty difference; the other rows bound the
    // length alone.
    if (GetParam().diff.empty()) {
        EXPECT_FALSE(read);
    }
}

// The base has four bytes. {200, 0} claims 200 equal ones, {1, 250, 7, 7} claims 250 new ones with
// two present, and {0, 4, 9} lacks three of its four. Fifty zeros never advance through the base,
// so the reader must also come to an end without progress.
INSTANTIATE_TEST_SUITE_P(Cases, StreamDamagedDifference,
                         testing::Values(DamagedDifference{"Empty", {}}, DamagedDifference{"SameCountTooBig", {200, 0}},
                                         DamagedDifference{"DifferentCountTooBig", {1, 250, 7, 7}},
                                         DamagedDifference{"DifferentBytesMissing", {0, 4, 9}},
                                         DamagedDifference{"OnlyZeroCounts", Repeat(0, 50)}),
                         [](const testing::TestParamInfo<DamagedDifference>& row) {
                             return std::string(row.param.name);
                         });

TEST(Stream, GenericCopyFromAppendsAtThePositionAndSetsDirections) {
    Bytes data(2500);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13);
    CMemoryStream source = StreamOf(data);
    // All 2500 bytes are expected in the target, so the copy has to start at the source's
    // beginning and not at 100.
    source.Seek(100);
    CMemoryStream target = StreamOf({0xEE});
    target.Seek(1);
    target.direction = 1;
    // The qualified call runs CStream's own CopyFrom, bypassing virtual dispatch to a derived
    // class.
    target.CStream::CopyFrom(source);

    EXPECT_EQ(Content(target), Concat({{0xEE}, data}));
    EXPECT_EQ(source.direction, 1);
    EXPECT_EQ(target.direction, 0);
}

TEST(Stream, FixedWidthValuesAreLittleEndian) {
    CMemoryStream stream;
    stream.WriteUInt8(0x81);
    stream.WriteUInt16(0x1234);
    stream.WriteInt32(-2);
    stream.WriteUInt32(0xA1B2C3D4);
    stream.WriteFloat(1.0f);
    // 0x1234 is stored as 34 12, and 1.0f as its IEEE 754 bits, 0x3F800000.
    EXPECT_EQ(Content(stream), Concat({{0x81, 0x34, 0x12}, Le32(0xFFFFFFFE), Le32(0xA1B2C3D4), Le32(0x3F800000)}));

    stream.Seek(0);
    EXPECT_EQ(stream.ReadUInt8(), 0x81);
    EXPECT_EQ(stream.ReadUInt16(), 0x1234);
    EXPECT_EQ(stream.ReadInt32(), -2);
    EXPECT_EQ(stream.ReadUInt32(), 0xA1B2C3D4u);
    EXPECT_EQ(stream.ReadFloat(), 1.0f);
    EXPECT_EQ(stream.good, 1);
    // The fifteen bytes are used up: a read past the end delivers 0, and only good tells it from a
    // stored zero.
    EXPECT_EQ(stream.ReadInt32(), 0);
    EXPECT_EQ(stream.good, 0);
}
