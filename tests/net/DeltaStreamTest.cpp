/*
 * Pins the byte format of the delta coding and checks that readers undo what writers made, from
 * single blocks up to whole update records and squeezed packets. A CDeltaStream codes each block
 * twice in one pass, against reference A into output1 and against reference B into output2, and a
 * reader with equal references can decode either. CDeltaUpdateBlock holds one such coder per
 * channel and joins their outputs into record1 and record2. Begin or BeginRead, the block calls
 * and End run in that order, and a reader repeats the writer's calls with the same sizes, since
 * the stream carries no block lengths.
 */
#include "net/DeltaStream.h"

#include "core/LzCompressor.h"
#include "net/PacketSqueeze.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Content(const CMemoryStream& stream) {
    const uint8_t* data = stream.GetBuffer();
    // An empty stream may have no buffer, and then an empty vector is returned without any pointer
    // arithmetic.
    return data ? Bytes(data, data + stream.GetLength()) : Bytes{};
}

void Fill(CMemoryStream& stream, const Bytes& bytes) {
    // Size zero drops what the stream held before, and the rewind at the end lets the next read
    // start at the first byte. The write is skipped for an empty vector, whose data pointer may be
    // null.
    stream.SetSize(0);
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
}

CPacketStream PacketOf(const Bytes& bytes) {
    CPacketStream packet;
    Fill(packet, bytes);
    return packet;
}

Bytes Sequence(int count, uint8_t first) {
    Bytes bytes(static_cast<size_t>(count));
    // The values count up from first and would wrap after 255, so Sequence(6, 1) is 1 to 6.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A coder whose two references already hold the given bytes.
void Prime(CDeltaStream& coder, const Bytes& referenceA, const Bytes& referenceB) {
    Fill(coder.referenceA, referenceA);
    Fill(coder.referenceB, referenceB);
}

// One writing pass of a single block.
void Pass(CDeltaStream& coder, int32_t sendFlag, const Bytes& block) {
    // With sendFlag 0 the pass teaches its bytes to both references, with 1 to B alone. End
    // finishes the pass, so outputs and references are looked at after it.
    coder.Begin(sendFlag);
    coder.Write(block.data(), static_cast<int32_t>(block.size()));
    coder.End();
}

} // namespace

// ---------------------------------------------------------------------------
// The encoding of one block, byte for byte.

struct SBlockCase {
    const char* name;
    // Given to A and B alike, so both outputs must come out the same.
    Bytes reference;
    Bytes block;
    Bytes expected; // output against that reference
};

class DeltaBlockEncoding : public ::testing::TestWithParam<SBlockCase> {};

TEST_P(DeltaBlockEncoding, WritesTheExpectedBitsAndBytes) {
    const SBlockCase& row = GetParam();
    CDeltaStream coder;
    Prime(coder, row.reference, row.reference);
    Pass(coder, 1, row.block);
    EXPECT_EQ(Content(coder.output1), row.expected);
    EXPECT_EQ(Content(coder.output2), row.expected);
}

// The first bit of a block is 1 when the whole block equals the reference, and then nothing else
// follows. Otherwise each full four-byte word gets a bit, 1 for same and 0 for different, and the
// differing words go out as bytes. Bits fill a byte from the lowest up: in FirstWordDiffers they
// are 0, 0, 1, which is 0x04, followed by 7, 2, 3, 4. Bytes behind the last full word have no bit
// of their own, which is why ThreeBytesDiffer costs a single 0 bit and three bytes.
INSTANTIATE_TEST_SUITE_P(
    Delta, DeltaBlockEncoding,
    ::testing::Values(
        // bit 0 (new), bit 0 + word, then the two tail bytes raw
        SBlockCase{"SixBytesAgainstEmpty", {}, Sequence(6, 1), {0x00, 1, 2, 3, 4, 5, 6}},
        SBlockCase{"EightEqualBytesCostOneBit", Sequence(8, 1), Sequence(8, 1), {0x01}},
        // bits 0, 1 (first word same), 0 (second differs), then its 4 bytes
        SBlockCase{"SecondWordDiffers", Sequence(8, 1), {1, 2, 3, 4, 9, 9, 9, 9}, {0x02, 9, 9, 9, 9}},
        SBlockCase{"FirstWordDiffers", Sequence(8, 1), {7, 2, 3, 4, 5, 6, 7, 8}, {0x04, 7, 2, 3, 4}},
        SBlockCase{"ThreeBytesDiffer", {1, 2, 3}, {1, 2, 4}, {0x00, 1, 2, 4}},
        // the tail always goes out raw once anything changed
        SBlockCase{"OnlyTheTailChanged", Sequence(6, 1), {1, 2, 3, 4, 5, 9}, {0x02, 5, 9}},
        SBlockCase{"SixEqualBytes", Sequence(6, 1), Sequence(6, 1), {0x01}},
        // a reference too short for the block sends it whole, word by word
        SBlockCase{"GrowingBlock", Sequence(4, 1), Sequence(8, 1), {0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
        SBlockCase{"EmptyBlockAgainstEmpty", {}, {}, {0x01}}),
    [](const ::testing::TestParamInfo<SBlockCase>& row) { return std::string(row.param.name); });

TEST(DeltaStream, ManyBlocksShareBitBytesPlacedBeforeTheirBytes) {
    // Nine unchanged blocks: eight bits fill the first bit byte, the ninth opens a second.
    CDeltaStream coder;
    // Each write compares one byte and moves one byte on in the references, so nine writes use up
    // exactly these nine.
    Prime(coder, Bytes(9, 5), Bytes(9, 5));
    coder.Begin(1);
    const uint8_t five = 5;
    for (int i = 0; i < 9; ++i)
        coder.Write(&five, 1);
    coder.End();
    // Eight 1 bits give 0xFF and the ninth gives 0x01 in a new byte; equal blocks add no bytes of
    // their own.
    EXPECT_EQ(Content(coder.output1), (Bytes{0xFF, 0x01}));
}

TEST(DeltaStream, SendModeUpdatesOnlyReferenceBAndTruncatesOnlyB) {
    CDeltaStream coder;
    const Bytes baseline = Sequence(8, 1);
    // Mode 0 comes first so that A and B start the send pass with the same eight bytes, and a
    // difference afterwards is due to mode 1.
    Pass(coder, 0, baseline);
    EXPECT_EQ(Content(coder.referenceA), baseline);
    EXPECT_EQ(Content(coder.referenceB), baseline);

    const Bytes changed = {9, 9, 9, 9};
    // Four new bytes against eight old ones: a 0 bit for the changed block, a 0 bit for its
    // differing word, then the word.
    Pass(coder, 1, changed);
    EXPECT_EQ(Content(coder.referenceA), baseline) << "A keeps the baseline and its length";
    EXPECT_EQ(Content(coder.referenceB), changed) << "B takes the new bytes and is cut to them";
    EXPECT_EQ(Content(coder.output1), (Bytes{0x00, 9, 9, 9, 9}));
}

// Reference A is the baseline of a client that builds the object fresh: a
// send pass must not make the first values it codes into that baseline, or
// the same values sent again would go out as "unchanged" to a client that
// never had them.
TEST(DeltaStream, SendModeTeachesNewBytesToBOnlyAndKeepsCodingThemWholeAgainstA) {
    CDeltaStream coder;
    // Five bytes make one word and a tail of one. Coded whole they cost two 0 bits in one byte,
    // the four bytes of the word and the tail.
    const Bytes block = {1, 2, 3, 4, 5};
    Pass(coder, 1, block);
    EXPECT_TRUE(Content(coder.referenceA).empty());
    EXPECT_EQ(Content(coder.referenceB), block);

    // The same call now gives two different outputs: six bytes against A, which is still empty,
    // and one against B, which learned the block in the first pass.
    Pass(coder, 1, block);
    EXPECT_EQ(Content(coder.output1), (Bytes{0x00, 1, 2, 3, 4, 5})) << "whole against the empty A";
    EXPECT_EQ(Content(coder.output2), (Bytes{0x01})) << "unchanged against B";
}

TEST(DeltaStream, RawStringsAndSubStreamsGoUnchangedToBothOutputs) {
    CDeltaStream coder;
    CMemoryStream inner;
    Fill(inner, {7, 8});
    coder.Begin(0);
    coder.WriteRaw("\x01\x02", 2);
    coder.WriteString("ab");
    EXPECT_TRUE(coder.WriteSubStream(inner));
    coder.End();
    // The string brings its terminating zero, and the 4 is the sub-stream's prefix, twice its
    // length of 2. No bit byte appears because none of these calls writes a bit.
    const Bytes expected = {1, 2, 'a', 'b', 0, 4, 7, 8};
    EXPECT_EQ(Content(coder.output1), expected);
    EXPECT_EQ(Content(coder.output2), expected);
    EXPECT_EQ(coder.referenceA.GetLength(), 0) << "raw writes never touch the references";
}

// ---------------------------------------------------------------------------
// Round trips: a reader with the writer's references decodes what was written.

struct SRoundTripCase {
    const char* name;
    Bytes initial;             // both references on both sides before the pass
    std::vector<Bytes> blocks; // the state written, block by block
};

class DeltaRoundTrip : public ::testing::TestWithParam<SRoundTripCase> {};

TEST_P(DeltaRoundTrip, BothEncodingsDecodeToTheWrittenBlocks) {
    const SRoundTripCase& row = GetParam();
    // One writing pass fills both outputs, so each is decoded in turn by a fresh reader that is
    // told which reference to use.
    for (int againstB = 0; againstB <= 1; ++againstB) {
        SCOPED_TRACE(againstB ? "against B" : "against A");
        CDeltaStream writer;
        Prime(writer, row.initial, row.initial);
        writer.Begin(1);
        Bytes state;
        for (const Bytes& block : row.blocks) {
            writer.Write(block.data(), static_cast<int32_t>(block.size()));
            state = Concat(state, block);
        }
        writer.End();

        CDeltaStream reader;
        Prime(reader, row.initial, row.initial);
        CPacketStream input = PacketOf(Content(againstB ? writer.output2 : writer.output1));
        reader.BeginRead(againstB, input);
        Bytes decoded;
        for (const Bytes& block : row.blocks) {
            // 0xEE does not occur in the written states, so a byte the reader fails to fill shows
            // up in the comparison.
            Bytes out(block.size(), 0xEE);
            reader.Read(out.data(), static_cast<int32_t>(out.size()));
            decoded = Concat(decoded, out);
        }
        // A state shorter than the reference leaves part of it unread.
        EXPECT_EQ(reader.IsAtEnd(), state.size() >= row.initial.size());
        reader.End();
        EXPECT_EQ(decoded, state);
        EXPECT_EQ(input.good, 1);
        EXPECT_EQ(input.GetPosition(), input.GetLength()) << "the reader consumed exactly the encoding";
        // Every block read back the bytes B needs for the next record.
        ASSERT_GE(Content(reader.referenceB).size(), state.size());
        EXPECT_TRUE(std::equal(state.begin(), state.end(), Content(reader.referenceB).begin()));
    }
}

// In SingleByteChange the bits are 1 for the first block, 0 and 0 for the second with its
// differing word, and 1 for the third. That makes 0x09, followed by 5, 6, 7, 99 and the raw tail
// 9, 10. ManySmallBlocks needs fourteen bits for its twelve blocks, because the last one adds two
// word bits, and so crosses into a second bit byte. Its blocks add up to 20 bytes, the length of
// the reference.
INSTANTIATE_TEST_SUITE_P(
    Delta, DeltaRoundTrip,
    ::testing::Values(
        SRoundTripCase{"Unchanged", Sequence(12, 1), {Sequence(4, 1), Sequence(6, 5), Sequence(2, 11)}},
        SRoundTripCase{"SingleByteChange", Sequence(12, 1), {Sequence(4, 1), {5, 6, 7, 99, 9, 10}, {11, 12}}},
        SRoundTripCase{"EveryWordChanged", Sequence(12, 1), {Sequence(12, 100)}},
        SRoundTripCase{"GrowingState", Sequence(5, 1), {Sequence(4, 1), Sequence(9, 20)}},
        SRoundTripCase{"ShrinkingState", Sequence(16, 1), {Sequence(4, 1), {0, 0, 0}}},
        SRoundTripCase{"FromNothing", {}, {Sequence(7, 1), Sequence(1, 9), Sequence(13, 30)}},
        SRoundTripCase{"ManySmallBlocks",
                       Bytes(20, 3),
                       {{3}, {4}, {3}, {3}, {3}, {3}, {3}, {3}, {9}, {3}, {3, 3}, {3, 3, 3, 3, 3, 3, 3, 4}}}),
    [](const ::testing::TestParamInfo<SRoundTripCase>& row) { return std::string(row.param.name); });

TEST(DeltaStream, MixedCallsRoundTripAndLeaveTheInputAfterTheirBytes) {
    CDeltaStream writer;
    CMemoryStream inner;
    // 200 bytes are more than the short prefix can hold, so the four-byte form is tried here
    // between other data.
    Fill(inner, Sequence(200, 0));
    const int32_t value = 123456;
    writer.Begin(0);
    writer.Write(&value, 4);
    writer.WriteString("torch");
    writer.WriteSubStream(inner);
    writer.WriteHalfFloat(-2.0f);
    writer.WriteRaw("Z", 1);
    writer.End();

    CDeltaStream reader;
    // 0xAB stands for whatever follows in the packet. The reader has to stop just before it, which
    // gives a position of length - 1.
    CPacketStream input = PacketOf(Concat(Content(writer.output1), {0xAB}));
    reader.BeginRead(0, input);
    int32_t readValue = 0;
    std::string name;
    CMemoryStream readInner;
    char z = 0;
    // The stream has no type marks, so these reads must mirror the writes above in order and kind.
    reader.Read(&readValue, 4);
    reader.ReadString(name);
    EXPECT_EQ(reader.ReadSubStream(readInner), 1);
    const float half = reader.ReadHalfFloat();
    reader.ReadRaw(&z, 1);
    reader.End();
    EXPECT_EQ(readValue, value);
    EXPECT_EQ(name, "torch");
    EXPECT_EQ(Content(readInner), Sequence(200, 0));
    EXPECT_EQ(half, -2.0f);
    EXPECT_EQ(z, 'Z');
    EXPECT_EQ(input.GetPosition(), input.GetLength() - 1);
    EXPECT_EQ(input.good, 1);
}

// An empty block costs its one bit like any unchanged block; a reader that
// skipped that bit would take every later bit and byte out of step.
TEST(DeltaStream, EmptyBlockBetweenFullOnesKeepsTheRestOfTheRecordInStep) {
    const Bytes initial = Sequence(12, 1);
    const Bytes first = {1, 2, 3, 4, 50, 60, 70, 80}; // second word changed
    const Bytes last = {9, 10, 11, 99};
    CMemoryStream inner;
    Fill(inner, Sequence(130, 7));
    for (int againstB = 0; againstB <= 1; ++againstB) {
        SCOPED_TRACE(againstB ? "against B" : "against A");
        CDeltaStream writer;
        Prime(writer, initial, initial);
        writer.Begin(1);
        writer.Write(first.data(), 8);
        // A null pointer is fine with length 0. The bits of this pass are 0, 1, 0 for the first
        // block, 1 for the empty one and 0, 0 for the last. If the fourth were skipped on reading,
        // the last block would take it as its own, count as unchanged and end in 12 from the
        // reference in place of 99.
        writer.Write(nullptr, 0);
        writer.Write(last.data(), 4);
        writer.WriteSubStream(inner);
        writer.WriteString("gate");
        writer.End();

        CDeltaStream reader;
        Prime(reader, initial, initial);
        CPacketStream input = PacketOf(Content(againstB ? writer.output2 : writer.output1));
        reader.BeginRead(againstB, input);
        Bytes readFirst(8);
        Bytes readLast(4);
        CMemoryStream readInner;
        std::string name;
        reader.Read(readFirst.data(), 8);
        reader.Read(nullptr, 0);
        reader.Read(readLast.data(), 4);
        EXPECT_EQ(reader.ReadSubStream(readInner), 1);
        reader.ReadString(name);
        reader.End();
        EXPECT_EQ(readFirst, first);
        EXPECT_EQ(readLast, last);
        EXPECT_EQ(Content(readInner), Sequence(130, 7));
        EXPECT_EQ(name, "gate");
        EXPECT_EQ(input.good, 1);
        EXPECT_EQ(input.GetPosition(), input.GetLength());
    }
}

TEST(DeltaStream, IsAtEndTellsWhetherTheReferenceWasConsumedExactly) {
    CDeltaStream writer;
    const Bytes state = Sequence(8, 1);
    // The writer's references are empty, so the eight bytes go out whole and a four-byte read can
    // take the first word alone.
    Pass(writer, 0, state);

    CDeltaStream reader;
    Prime(reader, state, state);
    CPacketStream input = PacketOf(Content(writer.output1));
    reader.BeginRead(0, input);
    uint8_t first[4];
    reader.Read(first, 4);
    EXPECT_FALSE(reader.IsAtEnd()) << "half the state is still unread";
    // End does not count the unread half as consumed, so the answer stays false.
    reader.End();
    EXPECT_FALSE(reader.IsAtEnd());
}

// ---------------------------------------------------------------------------
// Typed values: quantisation and its decoding.

TEST(DeltaQuantise, PositionOfTheOriginMatchesTheWorkedExample) {
    CDeltaStream writer;
    writer.Begin(0);
    // x and y span -16 to 528 and z spans -32 to 160, each over 65535 steps. Zero lies at 16 *
    // 65535 / 544 = 1927.5 and at 32 * 65535 / 192 = 10922.5. Both halves go to the even
    // neighbour, 1928 (0x0788) and 10922 (0x2AAA), so x rounds up and z rounds down.
    writer.WritePosition(CVector3{0.0f, 0.0f, 0.0f});
    writer.End();
    // bits 0,0,0 for three new 2-byte blocks, then 0x0788 0x0788 0x2AAA
    EXPECT_EQ(Content(writer.output1), (Bytes{0x00, 0x88, 0x07, 0x88, 0x07, 0xAA, 0x2A}));

    CDeltaStream reader;
    CPacketStream input = PacketOf(Content(writer.output1));
    reader.BeginRead(0, input);
    CVector3 point;
    reader.ReadPosition(point);
    reader.End();
    // The origin does not come back as zero: 1928 steps of 544 / 65535 are 16.00415, and taking
    // off 16 leaves the rounding error.
    EXPECT_NEAR(point.x, 0.00415f, 0.00001f);
    EXPECT_NEAR(point.y, 0.00415f, 0.00001f);
    EXPECT_NEAR(point.z, 10922 * 0.0029297322f - 32.0f, 1e-6f);
}

struct SQuantCase {
    const char* name;
    // Plain function pointers are enough, since the lambdas in the table capture nothing.
    void (*write)(CDeltaStream&);
    uint16_t stored;
    float (*read)(CDeltaStream&);
    float decoded;
};

class DeltaTypedValue : public ::testing::TestWithParam<SQuantCase> {};

TEST_P(DeltaTypedValue, StoresAndDecodesTheExpectedValue) {
    const SQuantCase& row = GetParam();
    CDeltaStream writer;
    writer.Begin(0);
    row.write(writer);
    writer.End();
    // One bit byte and two value bytes. The references are empty, so the block counts as new and
    // its bytes are not left out even when the value is 0.
    ASSERT_EQ(writer.output1.GetLength(), 3);
    const Bytes out = Content(writer.output1);
    // The low byte comes first in the stream, and the shift binds tighter than the or.
    EXPECT_EQ(out[1] | out[2] << 8, row.stored);

    CDeltaStream reader;
    CPacketStream input = PacketOf(out);
    reader.BeginRead(0, input);
    const float decoded = row.read(reader);
    reader.End();
    // The fixed part of the tolerance still leaves some room when the expected value is 0, where
    // the relative part vanishes.
    EXPECT_NEAR(decoded, row.decoded, std::fabs(row.decoded) * 1e-6f + 1e-6f);
}

// A range value is (value - low) * 65535 / (high - low), rounded: 0.5 in 0 to 1 is 32767.5 and
// goes to the even 32768. A half float has one sign bit, seven exponent bits with a bias of 63 and
// eight mantissa bits. So 1.0 has exponent 63, stored as 0x3F00, 1.5 adds the top mantissa bit for
// 0x3F80, and -2.0 has the sign and exponent 64 for 0xC000. The smallest exponent kept is 1, for 2
// to the power -62, and the far smaller 2 to the power -70 becomes zero.
INSTANTIATE_TEST_SUITE_P(
    Delta, DeltaTypedValue,
    ::testing::Values(
        SQuantCase{"RangeMinimum", [](CDeltaStream& s) { s.WriteRange(2.0f, 2.0f, 10.0f); }, 0,
                   [](CDeltaStream& s) { return s.ReadRange(2.0f, 10.0f); }, 2.0f},
        SQuantCase{"RangeMaximum", [](CDeltaStream& s) { s.WriteRange(10.0f, 2.0f, 10.0f); }, 65535,
                   [](CDeltaStream& s) { return s.ReadRange(2.0f, 10.0f); }, 65535 * (8.0f * 0.000015259022f) + 2.0f},
        SQuantCase{"RangedFloatMiddle", [](CDeltaStream& s) { s.WriteRangedFloat(0.5f, 0.0f, 1.0f); }, 32768,
                   [](CDeltaStream& s) { return s.ReadRangedFloat(0.0f, 1.0f); }, 32768 * 0.000015259022f},
        SQuantCase{"HalfOne", [](CDeltaStream& s) { s.WriteHalfFloat(1.0f); }, 0x3F00,
                   [](CDeltaStream& s) { return s.ReadHalfFloat(); }, 1.0f},
        SQuantCase{"HalfMinusTwo", [](CDeltaStream& s) { s.WriteHalfFloat(-2.0f); }, 0xC000,
                   [](CDeltaStream& s) { return s.ReadHalfFloat(); }, -2.0f},
        SQuantCase{"HalfZero", [](CDeltaStream& s) { s.WriteHalfFloat(0.0f); }, 0x0000,
                   [](CDeltaStream& s) { return s.ReadHalfFloat(); }, 0.0f},
        // 1.999 rounds up out of the 8 mantissa bits into the next exponent
        SQuantCase{"HalfRoundingCarries", [](CDeltaStream& s) { s.WriteHalfFloat(1.999f); }, 0x4000,
                   [](CDeltaStream& s) { return s.ReadHalfFloat(); }, 2.0f},
        SQuantCase{"HalfKeepsEightMantissaBits", [](CDeltaStream& s) { s.WriteHalfFloat(1.5f); }, 0x3F80,
                   [](CDeltaStream& s) { return s.ReadHalfFloat(); }, 1.5f},
        SQuantCase{"HalfSmallestKept", [](CDeltaStream& s) { s.WriteHalfFloat(std::ldexp(1.0f, -62)); }, 0x0100,
                   [](CDeltaStream& s) { return s.ReadHalfFloat(); }, std::ldexp(1.0f, -62)},
        SQuantCase{"HalfTooSmallBecomesZero", [](CDeltaStream& s) { s.WriteHalfFloat(std::ldexp(1.0f, -70)); }, 0,
                   [](CDeltaStream& s) { return s.ReadHalfFloat(); }, 0.0f}),
    [](const ::testing::TestParamInfo<SQuantCase>& row) { return std::string(row.param.name); });

struct SQuantiseCase {
    const char* name;
    // The value after scaling to steps, before it is rounded and cut to sixteen bits.
    float product;
    uint16_t stored;
};

class DeltaQuantiseRounding : public ::testing::TestWithParam<SQuantiseCase> {};

TEST_P(DeltaQuantiseRounding, RoundsToNearestEvenAndWraps) {
    EXPECT_EQ(delta::Quantise(GetParam().product), GetParam().stored);
}

// Values outside the range are not clamped; the low sixteen bits of the rounded integer remain.
// 65536 becomes 0 and -1 becomes 65535. As a float 1e12 is 999999995904, a multiple of 65536, so
// its low sixteen bits are 0 too. Not-a-number has no integer value and is expected as 0.
INSTANTIATE_TEST_SUITE_P(
    Delta, DeltaQuantiseRounding,
    ::testing::Values(SQuantiseCase{"HalfGoesToEvenDown", 2.5f, 2}, SQuantiseCase{"HalfGoesToEvenUp", 3.5f, 4},
                      SQuantiseCase{"TopOfRange", 65535.0f, 65535}, SQuantiseCase{"JustPastTheTopWraps", 65536.0f, 0},
                      SQuantiseCase{"NegativeWraps", -1.0f, 65535}, SQuantiseCase{"BeyondThirtyTwoBits", 1e12f, 0},
                      SQuantiseCase{"NotANumber", std::nanf(""), 0}),
    [](const ::testing::TestParamInfo<SQuantiseCase>& row) { return std::string(row.param.name); });

TEST(DeltaQuantise, RangeEndsOfThePositionAndMapPointForms) {
    struct SRow {
        const char* name;
        CVector3 point;
        Bytes stored; // x, y, z as written
    };
    // The corners hit 0 and 65535 exactly. An x of 529 lies one unit past the end: 545 * 65535 /
    // 544 is about 65655, and less 65536 that is 119, or 0x77. A position just outside the map
    // therefore lands near the opposite edge, so callers have to keep points in range.
    const SRow rows[] = {
        {"LowCorner", {-16.0f, -16.0f, -32.0f}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"HighCorner", {528.0f, 528.0f, 160.0f}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"PastTheEndWraps", {529.0f, -16.0f, -32.0f}, {0x77, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CDeltaStream writer;
        writer.Begin(0);
        writer.WritePosition(row.point);
        writer.End();
        // Three new two-byte blocks cost three 0 bits, which share the one leading byte.
        EXPECT_EQ(Content(writer.output1), Concat({0x00}, row.stored));
    }

    CDeltaStream writer;
    writer.Begin(0);
    // Map points span -32 to 1056 on both axes, a wider range than positions have, so these two
    // values are the ends 0 and 65535.
    writer.WriteMapPoint(-32.0f, 1056.0f);
    writer.End();
    EXPECT_EQ(Content(writer.output1), (Bytes{0x00, 0x00, 0x00, 0xFF, 0xFF}));
    CDeltaStream reader;
    CPacketStream input = PacketOf(Content(writer.output1));
    reader.BeginRead(0, input);
    float x = 0.0f;
    float y = 0.0f;
    // ReadPoint2D undoes WriteMapPoint with two blocks, x before y; reading this as a position
    // would use another range and expect a third block.
    reader.ReadPoint2D(x, y);
    reader.End();
    EXPECT_EQ(x, -32.0f);
    // Zero steps give the lower end exactly, while the upper end comes back through a
    // multiplication by the step and needs a tolerance.
    EXPECT_NEAR(y, 1056.0f, 0.001f);
}

TEST(DeltaQuantise, HalfVectorRoundTripsThreePackedFloats) {
    CDeltaStream writer;
    writer.Begin(0);
    // These values fit eight mantissa bits exactly: 0.25 is a power of two, 3 is 1.5 * 2 and 100
    // is 1.5625 * 64, with 0.5625 * 256 = 144. That is why they are compared without a tolerance.
    writer.WriteHalfVector(CVector3{0.25f, -3.0f, 100.0f});
    writer.End();
    CDeltaStream reader;
    CPacketStream input = PacketOf(Content(writer.output1));
    reader.BeginRead(0, input);
    CVector3 v;
    reader.ReadHalfVector(v);
    reader.End();
    EXPECT_EQ(v.x, 0.25f);
    EXPECT_EQ(v.y, -3.0f);
    EXPECT_EQ(v.z, 100.0f);
}

// ---------------------------------------------------------------------------
// Strings

TEST(DeltaStream, ReadStringLimitedEmptiesTextsThatDoNotFit) {
    struct SRow {
        const char* name;
        const char* text;
        // The size told to the reader, not that of the local buffer, which is larger.
        int32_t size;
        const char* expected;
    };
    // With a size of 6, four characters are accepted and five are refused, although five and a
    // terminator would fill it exactly. A text that is too long is not cut short but replaced by
    // an empty one.
    const SRow rows[] = {
        {"Fits", "abcd", 6, "abcd"},
        {"OneShorterThanTheBufferIsRefused", "abcde", 6, ""},
        {"Longer", "abcdefgh", 6, ""},
        {"Empty", "", 1, ""},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CDeltaStream writer;
        writer.Begin(0);
        writer.WriteString(row.text);
        // A marker behind the string: if a refused text were left partly unread, one of its
        // letters would come out here.
        writer.WriteRaw("!", 1);
        writer.End();
        CDeltaStream reader;
        CPacketStream input = PacketOf(Content(writer.output1));
        reader.BeginRead(0, input);
        char buffer[16];
        // No zero is left in the buffer, so even an empty result needs a terminator written by the
        // call.
        std::memset(buffer, 'x', sizeof buffer);
        reader.ReadStringLimited(buffer, row.size);
        char after = 0;
        reader.ReadRaw(&after, 1);
        reader.End();
        EXPECT_STREQ(buffer, row.expected);
        EXPECT_EQ(after, '!') << "the whole string is consumed either way";
    }
}

// ---------------------------------------------------------------------------
// Sub-streams

TEST(SubStream, PrefixIsOneByteUpTo127AndFourBytesBeyond) {
    struct SRow {
        int length;
        Bytes prefix;
    };
    // The lowest bit of the first byte tells the form. Up to 127 the prefix is one byte holding
    // twice the length, so 127 gives 254. Beyond that it is four bytes, low byte first, holding
    // twice the length plus one: 128 gives 257, which is 01 01 00 00, and 100000 gives 200001, or
    // 0x30D41. Choosing the wrong form would shift the whole body.
    const SRow rows[] = {{0, {0}}, {127, {254}}, {128, {0x01, 0x01, 0, 0}}, {100000, {0x41, 0x0D, 0x03, 0x00}}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.length);
        CMemoryStream source;
        Fill(source, Bytes(static_cast<size_t>(row.length), 0x5A));
        CPacketStream packet;
        ASSERT_TRUE(WriteSubStream(packet, source));
        const Bytes written = Content(packet);
        ASSERT_EQ(written.size(), row.prefix.size() + static_cast<size_t>(row.length));
        EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<long>(row.prefix.size())), row.prefix);

        // Writing leaves the packet's position behind the body, so it is rewound before it is
        // read.
        packet.Seek(0);
        CMemoryStream target;
        EXPECT_EQ(ReadSubStream(packet, target), 1);
        EXPECT_EQ(Content(target), Bytes(static_cast<size_t>(row.length), 0x5A));
        // The target comes back at its start, so a caller can read from it without a seek.
        EXPECT_EQ(target.GetPosition(), 0);
    }
}

TEST(SubStream, WriterClosesTheSourceBitByteFirst) {
    CMemoryStream source;
    source.WriteBit(1);
    // The two bits still wait in an open byte. Once closed they are one byte, 0x03, and the prefix
    // of 2 has to count it.
    source.WriteBit(1);
    CPacketStream packet;
    WriteSubStream(packet, source);
    EXPECT_EQ(Content(packet), (Bytes{2, 0x03}));
}

TEST(SubStream, WriterRefusesWhatNoReaderAccepts) {
    CMemoryStream source;
    // One byte more than the 100000 that readers accept. The refusal comes before the first byte
    // is written, so the packet stays empty, but its good flag drops.
    Fill(source, Bytes(100001, 1));
    CPacketStream packet;
    EXPECT_FALSE(WriteSubStream(packet, source));
    EXPECT_EQ(packet.GetLength(), 0);
    EXPECT_EQ(packet.good, 0);
}

// One row per corruption of a received sub-stream: each fails without reading past the prefix's claim.
TEST(SubStream, CorruptPrefixesAndShortBodiesFail) {
    struct SRow {
        const char* name;
        Bytes input;
        int32_t positionAfter;
    };
    // Too large a length is refused right behind the prefix, at position 4, before a body is
    // looked for. A short body is consumed to its end: 10 declares five bytes, three follow the
    // prefix, and the position ends at 4. A cut prefix likewise uses up the two bytes that are
    // there.
    const SRow rows[] = {
        {"Empty", {}, 0},
        {"DeclaresOneMoreThanTheLimit", {0x43, 0x0D, 0x03, 0x00}, 4}, // 100001 * 2 + 1
        {"DeclaresTheLargestValue", {0xFF, 0xFF, 0xFF, 0xFF}, 4},
        {"FourBytePrefixCut", {0x01, 0x01}, 2},
        {"BodyShorterThanDeclared", {10, 1, 2, 3}, 4},
        {"LongBodyShorterThanDeclared", {0x01, 0x01, 0, 0, 1, 2, 3}, 7},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CPacketStream input = PacketOf(row.input);
        CMemoryStream target;
        // Old content has to disappear on failure too, so the target starts with two bytes.
        Fill(target, {9, 9});
        EXPECT_EQ(ReadSubStream(input, target), 0);
        EXPECT_EQ(target.GetLength(), 0) << "no half-filled target";
        EXPECT_EQ(input.GetPosition(), row.positionAfter);
    }
}

// ---------------------------------------------------------------------------
// Update blocks: reference pass, send passes and the two records.

class DeltaUpdateBlockTest : public ::testing::Test {
protected:
    static constexpr int kChannels = 3;

    // The object's state: one block of bytes per channel.
    std::vector<Bytes> state = {Sequence(8, 1), Sequence(5, 40), {7, 7, 7, 7}};

    void WriteUpdate(CDeltaUpdateBlock& block) {
        for (int channel = 0; channel < kChannels; ++channel) {
            // Null means the channel has no part in this pass. A send pass takes just the marked
            // channels, while a reference pass needs no marks. The coder comes already begun, so
            // the caller has to do no more than write and end it.
            CDeltaStream* coder = block.SelectChannel(channel);
            if (coder == nullptr)
                continue;
            const Bytes& bytes = state[static_cast<size_t>(channel)];
            coder->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
            coder->End();
        }
    }

    // Applies a record; answers the decoded state (untouched channels keep what view had).
    static std::vector<Bytes> ReadUpdate(CDeltaUpdateBlock& block, std::vector<Bytes> view, bool& atEnd) {
        // Stays true when the record selects no channel, since there is then no reference left
        // half read.
        atEnd = true;
        for (int channel = 0; channel < kChannels; ++channel) {
            CDeltaStream* coder = block.SelectChannel(channel);
            if (coder == nullptr)
                continue;
            Bytes& bytes = view[static_cast<size_t>(channel)];
            // The record holds no lengths, so the view must already have each channel at its right
            // size.
            coder->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
            atEnd = atEnd && coder->IsAtEnd();
            coder->End();
        }
        return view;
    }

    void ReferencePass(CDeltaUpdateBlock& block) {
        // Mode 0 teaches the state to both references of each channel and sends nothing: both
        // records are empty after Commit.
        block.SetMode(0);
        WriteUpdate(block);
        block.Commit();
    }

    void SendPass(CDeltaUpdateBlock& block) {
        // Mode 1 codes the marked channels and uses the marks up, so a later pass needs new ones.
        // Both records can be read after Commit.
        block.SetMode(1);
        WriteUpdate(block);
        block.Commit();
    }

    std::vector<Bytes> Apply(CDeltaUpdateBlock& block, CPacketStream& record, int againstB, std::vector<Bytes> view) {
        // The record is copied, so its own position is not moved and it can be applied by more
        // than one client.
        CPacketStream input = PacketOf(Content(record));
        // Record 1 goes with againstB 0 and record 2 with 1. Mixed up, the reader would fill in
        // unchanged parts from bytes the writer did not compare with.
        block.SetReadMode(againstB, input);
        bool atEnd = false;
        view = ReadUpdate(block, view, atEnd);
        EXPECT_TRUE(atEnd);
        block.Commit();
        EXPECT_EQ(input.good, 1);
        EXPECT_EQ(input.GetPosition(), input.GetLength());
        return view;
    }

    CDeltaUpdateBlock MakeBlock() {
        CDeltaUpdateBlock block;
        // Set before anything else, because marks and selections beyond the channel count are
        // ignored.
        block.SetChannelCount(kChannels);
        return block;
    }
};

TEST_F(DeltaUpdateBlockTest, ResetLeavesAnIdleEmptyBlock) {
    CDeltaUpdateBlock block = MakeBlock();
    ReferencePass(block);
    // Together with the reference pass this leaves filled references and a pending mark, so that
    // Reset has something to clear.
    block.MarkChanged(1);
    block.Reset();
    EXPECT_EQ(block.mode, CDeltaUpdateBlock::ModeIdle);
    EXPECT_EQ(block.changedMask, 0);
    EXPECT_EQ(block.channels[0].referenceA.GetLength(), 0);
    EXPECT_EQ(block.SelectChannel(0), nullptr);
}

TEST_F(DeltaUpdateBlockTest, ReferencePassClearsRecordsAndMasks) {
    CDeltaUpdateBlock server = MakeBlock();
    ReferencePass(server);
    EXPECT_EQ(server.record1.GetLength(), 0);
    EXPECT_EQ(server.record2.GetLength(), 0);
    EXPECT_EQ(server.accumulatedMask | server.lastMask | server.changedMask, 0);
    EXPECT_EQ(server.mode, CDeltaUpdateBlock::ModeIdle);
    EXPECT_EQ(Content(server.channels[1].referenceA), state[1]);
    EXPECT_EQ(Content(server.channels[1].referenceB), state[1]);
}

TEST_F(DeltaUpdateBlockTest, SendPassRecordsCarryMaskThenChannelsInOrder) {
    CDeltaUpdateBlock server = MakeBlock();
    ReferencePass(server);
    state[2] = {7, 7, 7, 8};
    // The mark decides whether a channel is coded, not a comparison: a changed but unmarked
    // channel would be left out of both records.
    server.MarkChanged(2);
    SendPass(server);
    // mask 0x0004; channel 2: bit 0 (changed), bit 0 (word differs), word
    const Bytes expected = {0x04, 0x00, 0x00, 7, 7, 7, 8};
    // A and B still agree for channel 2, so coding against either gives the same bytes.
    EXPECT_EQ(Content(server.record1), expected);
    EXPECT_EQ(Content(server.record2), expected);

    state[0][0] = 99;
    server.MarkChanged(0);
    SendPass(server);
    // accumulatedMask joins the channels of both passes, 0x0004 and 0x0001, and heads record 1.
    // lastMask holds those of the latest pass and heads record 2.
    EXPECT_EQ(server.accumulatedMask, 0x0005);
    EXPECT_EQ(server.lastMask, 0x0001);
    // record 1 repeats channel 2's output from the pass where it changed
    EXPECT_EQ(Content(server.record1), (Bytes{0x05, 0x00, 0x04, 99, 2, 3, 4, 0x00, 7, 7, 7, 8}));
    EXPECT_EQ(Content(server.record2), (Bytes{0x01, 0x00, 0x04, 99, 2, 3, 4}));

    // A pass without marks still gives record 2 its two mask bytes. Record 1 does not change,
    // since it repeats the outputs kept from earlier passes.
    SendPass(server); // nothing changed
    EXPECT_EQ(Content(server.record2), (Bytes{0x00, 0x00}));
    EXPECT_EQ(Content(server.record1), (Bytes{0x05, 0x00, 0x04, 99, 2, 3, 4, 0x00, 7, 7, 7, 8}));
}

TEST_F(DeltaUpdateBlockTest, ClientsFollowTheServerThroughBothRecords) {
    const std::vector<Bytes> initial = state;
    CDeltaUpdateBlock server = MakeBlock();
    ReferencePass(server);

    // A client that saw the object enter keeps up through record 2 of each pass.
    CDeltaUpdateBlock early = MakeBlock();
    ReferencePass(early);
    std::vector<Bytes> earlyView = initial;

    // Channel 1 changes twice, which tests that record 1 carries both changes. Its second coding
    // is again made against the baseline in A: the word with 201 differs, and the tail byte 200
    // from the first change goes out raw with it.
    const struct {
        int channel;
        size_t byte;
        uint8_t value;
    } changes[] = {{1, 4, 200}, {0, 0, 50}, {1, 0, 201}, {2, 3, 0}};
    for (const auto& change : changes) {
        state[static_cast<size_t>(change.channel)][change.byte] = change.value;
        server.MarkChanged(change.channel);
        SendPass(server);
        // Record 2 is coded against the state after the pass before, so a client has to apply each
        // one in turn. With one left out, its B would no longer match the server's.
        earlyView = Apply(early, server.record2, 1, earlyView);
        EXPECT_EQ(earlyView, state);
    }

    // A client that meets the object now starts from the baseline and takes record 1.
    CDeltaUpdateBlock late = MakeBlock();
    std::vector<Bytes> lateView = initial;
    // ReferencePass codes the member state, so the initial state is swapped in for that one call
    // and the server's current state is put back afterwards.
    state.swap(lateView);
    ReferencePass(late); // the client's own baseline is the initial state
    state.swap(lateView);
    lateView = Apply(late, server.record1, 0, lateView);
    EXPECT_EQ(lateView, state);
}

// Without a reference pass (the server's own objects) a client that meets
// the object late starts from its own fresh state, which is not the first
// state the server sent, and still reads the server's whole state from
// record 1 when every channel is coded again for it.
TEST_F(DeltaUpdateBlockTest, WithoutAReferencePassALateClientReadsTheWholeStateFromRecordOne) {
    CDeltaUpdateBlock server = MakeBlock();
    for (int channel = 0; channel < kChannels; ++channel)
        server.MarkChanged(channel);
    SendPass(server);
    // A client meets the object: every channel is coded again for its record.
    state[1][0] = 99;
    for (int channel = 0; channel < kChannels; ++channel)
        server.MarkChanged(channel);
    // A is still empty after two send passes, so each channel goes out whole in record 1. No part
    // relies on the client's baseline, which holds different bytes.
    SendPass(server);

    // The contents may differ from the server's, but the lengths must not, as the record does not
    // carry them.
    const std::vector<Bytes> fresh = {Bytes(8, 0), Bytes(5, 0), Bytes(4, 0)};
    CDeltaUpdateBlock late = MakeBlock();
    std::vector<Bytes> lateView = fresh;
    state.swap(lateView);
    ReferencePass(late);
    state.swap(lateView);
    EXPECT_EQ(Apply(late, server.record1, 0, lateView), state);
}

TEST_F(DeltaUpdateBlockTest, UnmarkedAndMissingChannelsAreNotSelected) {
    CDeltaUpdateBlock block = MakeBlock();
    block.SetMode(1);
    block.MarkChanged(1);
    block.MarkChanged(-1); // marks nothing
    block.MarkChanged(15); // beyond the object's channels
    EXPECT_EQ(block.SelectChannel(0), nullptr);
    EXPECT_NE(block.SelectChannel(1), nullptr);
    // The selected coder is ended before Commit, as in an ordinary pass.
    block.SelectChannel(1)->End();
    EXPECT_EQ(block.SelectChannel(15), nullptr);
    EXPECT_EQ(block.SelectChannel(-3), nullptr);
    // Channel 15 still has a bit in the two-byte mask but lies past the channel count; 16 lies
    // past the mask as well.
    EXPECT_EQ(block.SelectChannel(16), nullptr);
    block.Commit();
    EXPECT_EQ(block.mode, CDeltaUpdateBlock::ModeIdle);
}

// One row per single corruption of a received update record: the reader never
// crashes, and each corruption shows as a dropped good flag or a reference not consumed.
TEST_F(DeltaUpdateBlockTest, CorruptRecordsAreDetected) {
    CDeltaUpdateBlock server = MakeBlock();
    ReferencePass(server);
    state[0] = Sequence(8, 60);
    state[1][2] = 1;
    server.MarkChanged(0);
    server.MarkChanged(1);
    SendPass(server);
    const Bytes good = Content(server.record1);
    // Two mask bytes, then one bit byte and both changed words of channel 0, then one bit byte,
    // one word and the tail byte of channel 1. The cuts below depend on this layout.
    ASSERT_EQ(good.size(), 2u + 9u + 6u);

    struct SRow {
        const char* name;
        Bytes record;
        bool fresh; // the reading object has no baseline at all
    };
    // The cut at 6 leaves three of the four bytes of channel 0's first word. In
    // UnchangedBitsAgainstNoBaseline both channels claim to equal a reference that holds nothing.
    // A mask of 0x07 adds channel 2, for which no bytes follow.
    const SRow rows[] = {
        {"Empty", {}, false},
        {"CutAfterMask", Bytes(good.begin(), good.begin() + 2), false},
        {"CutInsideFirstChannel", Bytes(good.begin(), good.begin() + 6), false},
        {"CutInsideLastChannel", Bytes(good.begin(), good.end() - 1), false},
        {"UnchangedBitsAgainstNoBaseline", {0x03, 0x00, 0x01, 0x01}, true},
        {"MaskNamesAnExtraChannel", Concat({0x07, 0x00}, Bytes(good.begin() + 2, good.end())), false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CDeltaUpdateBlock client = MakeBlock();
        if (!row.fresh) {
            std::vector<Bytes> saved = state;
            // The server's changes are already in state, so the original values are put back for
            // the client's baseline and the changed ones restored for the next row.
            state = {Sequence(8, 1), Sequence(5, 40), {7, 7, 7, 7}};
            ReferencePass(client);
            state = saved;
        }
        CPacketStream input = PacketOf(row.record);
        client.SetReadMode(0, input);
        bool atEnd = false;
        // The lengths matter here, not the contents, as the decoded bytes are thrown away.
        const std::vector<Bytes> view = {Bytes(8), Bytes(5), Bytes(4)};
        ReadUpdate(client, view, atEnd);
        client.Commit();
        // One of the two signs is enough to pass, so a receiver has to check both before it trusts
        // what it decoded.
        EXPECT_TRUE(input.good == 0 || !atEnd) << "corruption went unnoticed";
        EXPECT_EQ(client.mode, CDeltaUpdateBlock::ModeIdle);
    }
}

// ---------------------------------------------------------------------------
// Packet squeeze

TEST(PacketSqueeze, PacketsRoundTripWithStateCarriedAcrossPackets) {
    // Each side has its own compressor, and both must see the same packets in the same order,
    // because later packets may refer back to bytes of earlier ones.
    CLzCompressor sending;
    CLzCompressor receiving;
    // The fifth packet repeats the third, with another in between, so its bytes can be found in
    // the window. The empty packet shows that no payload is also a valid one.
    const std::vector<Bytes> packets = {
        {}, Bytes(300, 'a'), Sequence(200, 0), Concat(Sequence(50, 3), Bytes(40, 0)), Sequence(200, 0)};
    Bytes lastPacked;
    for (const Bytes& payload : packets) {
        CPacketStream packet = PacketOf(payload);
        // The position stands behind the payload, as after writing, yet the whole packet has to be
        // squeezed and not just the part after it.
        packet.Seek(static_cast<int32_t>(payload.size()));
        CPacketStream squeezed;
        ASSERT_TRUE(Squeeze(packet, sending, squeezed));
        EXPECT_EQ(squeezed.GetPosition(), 0);
        lastPacked = Content(squeezed);
        CPacketStream unpacked;
        ASSERT_TRUE(Unsqueeze(squeezed, receiving, unpacked, 4096));
        EXPECT_EQ(Content(unpacked), payload);
        EXPECT_EQ(unpacked.GetPosition(), 0);
    }
    // The repeated packet found its bytes in the window the first one left.
    CLzCompressor fresh;
    CPacketStream again = PacketOf(Sequence(200, 0));
    CPacketStream packedFresh;
    // The same 200 bytes are packed without any history, as the size to compare the repeated
    // packet with.
    Squeeze(again, fresh, packedFresh);
    EXPECT_LT(lastPacked.size(), Content(packedFresh).size());
}

TEST(PacketSqueeze, PendingBitsAreClosedBeforeSqueezing) {
    CLzCompressor sending;
    CLzCompressor receiving;
    CPacketStream packet;
    const uint8_t id = 65;
    packet.Write(&id, 1);
    // This bit waits in an open byte. If it were not closed first, the byte 0x01 would be missing
    // from what the receiver unpacks.
    packet.WriteBit(1);
    CPacketStream squeezed;
    ASSERT_TRUE(Squeeze(packet, sending, squeezed));
    CPacketStream unpacked;
    ASSERT_TRUE(Unsqueeze(squeezed, receiving, unpacked, 100));
    EXPECT_EQ(Content(unpacked), (Bytes{65, 0x01}));
}

// One row per corruption of a received packet: each is refused with an empty output.
TEST(PacketSqueeze, DamagedOrOversizedPacketsAreRefused) {
    CLzCompressor sending;
    CPacketStream packet = PacketOf(Sequence(100, 0));
    CPacketStream squeezed;
    ASSERT_TRUE(Squeeze(packet, sending, squeezed));
    const Bytes good = Content(squeezed);

    struct SRow {
        const char* name;
        Bytes packed;
        uint32_t limit;
    };
    Bytes hugeClaim = good;
    hugeClaim[3] = 0x7F;
    // The packet unpacks to 100 bytes, so a limit of 99 refuses a packet that is otherwise intact.
    // The last row allows the largest limit there is, so the refusal has to come from the claim
    // not matching the bytes at hand.
    const SRow rows[] = {
        {"Empty", {}, 4096},
        {"LengthCut", Bytes(good.begin(), good.begin() + 2), 4096},
        {"BodyCut", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), 4096},
        {"UnpackedSizeAboveTheLimit", good, 99},
        {"ClaimsFarMoreThanItHolds", hugeClaim, 0xFFFFFFFFu},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new compressor for each row, so that no row depends on the window another one left
        // behind.
        CLzCompressor receiving;
        CPacketStream input = PacketOf(row.packed);
        // Filled beforehand, so that a length of 0 afterwards shows that the refusal emptied it.
        CPacketStream output = PacketOf({1, 2, 3});
        EXPECT_FALSE(Unsqueeze(input, receiving, output, row.limit));
        EXPECT_EQ(output.GetLength(), 0);
    }
}
