/*
 * Runs blocks through CLzCompressor and checks the packed bytes, the encoder's choices and the
 * error reports. Compress and Decompress wrap one call in buffers, while ParseItems reads the bit
 * stream by itself, so that a match can be checked by length and distance. A compressor object
 * carries its window from block to block. A packer and its unpacker must therefore see the same
 * blocks in the same order, and a test that needs a known start takes a new object or calls Reset.
 */
#include "core/LzCompressor.h"

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"
#include "core/MsRand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::span<const std::byte> AsSpan(const Bytes& data) {
    return {reinterpret_cast<const std::byte*>(data.data()), data.size()};
}

// Packs the whole of data as one block and moves the window of lz on, so the order of calls on one
// object matters. The position check pins that the source is left at 0, not at its end.
Bytes Compress(CLzCompressor& lz, const Bytes& data) {
    CFixedWriteBuffer source{AsSpan(data)};
    CGrowingWriteBuffer out;
    EXPECT_TRUE(lz.Compress(source, out));
    EXPECT_EQ(source.GetPosition(), 0u);
    auto packed = out.GetData();
    const auto* first = reinterpret_cast<const uint8_t*>(packed.data());
    return Bytes(first, first + packed.size());
}

// Decodes one block; empty optional-like result flagged through ok.
Bytes Decompress(CLzCompressor& lz, const Bytes& block, bool& ok, uint32_t maxOutput = 1u << 24) {
    CFixedWriteBuffer source{AsSpan(block)};
    CGrowingWriteBuffer out;
    ok = lz.Decompress(source, out, maxOutput);
    // After a failure the source position says nothing about the block's end, so it is compared on
    // success only.
    if (ok) {
        EXPECT_EQ(source.GetPosition(), block.size()) << "a block is consumed to its last used byte";
    }
    auto data = out.GetData();
    const auto* first = reinterpret_cast<const uint8_t*>(data.data());
    return Bytes(first, first + data.size());
}

Bytes Hex(std::initializer_list<int> values) {
    return Bytes(values.begin(), values.end());
}

// The items of a block, as the decoder sees them, to check the encoder's choices.
struct SItem {
    bool match;
    uint32_t value; // the literal byte, or the match length
    // The distance minus one, so 0 is the byte just before; a literal leaves it at 0.
    uint32_t distanceCode;
};

// Collects items until their lengths reach the size in the header; the last match may run past it.
// No bytes are rebuilt, so no window is needed and a later block of a stream can be parsed alone.
std::vector<SItem> ParseItems(const Bytes& block) {
    CBitReader in(AsSpan(block));
    uint8_t header[4];
    in.ReadBytes(header, 4);
    // Little-endian length. The top byte is widened to unsigned first, because a shift by 24 could
    // reach the sign bit of int.
    const uint32_t n = header[0] | header[1] << 8 | header[2] << 16 | uint32_t{header[3]} << 24;
    std::vector<SItem> items;
    uint32_t produced = 0;
    while (produced < n && !in.Failed()) {
        if (in.ReadBit() == 0) {
            // A literal's byte is stored whole, not shifted in between the flags: in the block for
            // "abc" three flags share the byte 0x00, and 0x61 0x62 0x63 follow it.
            items.push_back({false, in.ReadByte(), 0});
            ++produced;
            continue;
        }
        // Length tree and distance tree, walked bit by bit from the code tables.
        uint32_t length;
        // Prefix codes, first bit first: 00 is 2, 01 is 4, 1000 is 3, 1100 is 5, 1110 is 6. Longer
        // codes add extra bits to a base, so 101 with 2 bits gives 7 to 10 and 11111 with 7 bits
        // gives 99 to 226. The selecting bit must be read before the extra bits.
        if (in.ReadBit() == 0)
            length = in.ReadBit() == 0 ? 2 : 4;
        else if (in.ReadBit() == 0)
            length = in.ReadBit() == 1 ? 7 + in.ReadBits(2) : (in.ReadBit() == 0 ? 3 : 11 + in.ReadBits(3));
        else if (in.ReadBit() == 0)
            length = in.ReadBit() == 0 ? 5 : 35 + in.ReadBits(6);
        else if (in.ReadBit() == 0)
            length = 6;
        else
            length = in.ReadBit() == 0 ? 19 + in.ReadBits(4) : 99 + in.ReadBits(7);
        uint32_t d;
        // The same scheme for the distance code. The ranges join without a gap: 0-1, 2-5, 6-9,
        // 10-17, 18-33, 34-97, 98-353, 354-1377 and 1378-5473.
        if (in.ReadBit() == 1)
            d = in.ReadBit() == 1 ? 354 + in.ReadBits(10) : 1378 + in.ReadBits(12);
        else if (in.ReadBit() == 1)
            d = in.ReadBit() == 0 ? 34 + in.ReadBits(6) : 98 + in.ReadBits(8);
        else if (in.ReadBit() == 0)
            d = in.ReadBit() == 0 ? 10 + in.ReadBits(3) : 2 + in.ReadBits(2);
        else if (in.ReadBit() == 0)
            d = 6 + in.ReadBits(2);
        else
            d = in.ReadBit() == 1 ? in.ReadBits(1) : 18 + in.ReadBits(4);
        items.push_back({true, length, d});
        produced += length;
    }
    EXPECT_FALSE(in.Failed());
    return items;
}

TEST(LzCompressorTest, WorkedExamplesAreByteExact) {
    struct SRow {
        const char* name;
        Bytes input;
        Bytes block;
    };
    // Bits fill a byte from the lowest up. In the last row 0x16 reads 0, 1, 1, 0, 1, 0, 0, 0: a
    // literal flag for 0x61, a match flag, length code 101 with extra bits 00 for 7, and the first
    // distance bit. 0x0E goes on with 0, 1, 1, 1, 0, which completes 00111 plus a 0, so D = 0. One
    // literal and seven copied bytes make eight.
    const SRow rows[] = {
        {"empty", {}, Hex({0x00, 0x00, 0x00, 0x00})},
        {"one byte", Hex({0x5A}), Hex({0x01, 0x00, 0x00, 0x00, 0x00, 0x5A})},
        {"abc", ToBytes("abc"), Hex({0x03, 0x00, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63})},
        {"eight a", ToBytes("aaaaaaaa"), Hex({0x08, 0x00, 0x00, 0x00, 0x16, 0x61, 0x0E})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLzCompressor lz;
        const Bytes block = Compress(lz, row.input);
        EXPECT_EQ(block, row.block);
        CLzCompressor unpack;
        bool ok = false;
        EXPECT_EQ(Decompress(unpack, block, ok), row.input);
        EXPECT_TRUE(ok);
    }
}

TEST(LzCompressorTest, ResetGivesTheStateOfAFreshObject) {
    CLzCompressor lz;
    Compress(lz, ToBytes("some earlier traffic that fills the window a little"));
    lz.Reset();
    EXPECT_EQ(Compress(lz, ToBytes("aaaaaaaa")), Hex({0x08, 0x00, 0x00, 0x00, 0x16, 0x61, 0x0E}));
}

// After a reset the window byte before the data is a zero, so leading zeros can
// refer to it; the decoder must see the same virtual byte.
TEST(LzCompressorTest, LeadingZerosMayReferBeforeTheData) {
    CLzCompressor lz;
    const Bytes zeros(5, 0);
    const Bytes block = Compress(lz, zeros);
    const auto items = ParseItems(block);
    // A single item means that the copy starts before the data; no literal zero had to be written
    // first.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].match);
    EXPECT_EQ(items[0].value, 5u);
    CLzCompressor unpack;
    bool ok = false;
    EXPECT_EQ(Decompress(unpack, block, ok), zeros);
    EXPECT_TRUE(ok);
}

TEST(LzCompressorTest, ARunIsOneMatchPer225Bytes) {
    CLzCompressor lz;
    const Bytes run(1 + 225 * 3, 'x');
    const Bytes block = Compress(lz, run);
    const auto items = ParseItems(block);
    ASSERT_FALSE(items.empty());
    EXPECT_FALSE(items[0].match);
    uint32_t total = 1;
    for (size_t i = 1; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        // Code 0 copies from one byte back, so the match reads bytes that it has just produced
        // itself.
        if (items[i].match) {
            EXPECT_LE(items[i].value, 225u);
            EXPECT_EQ(items[i].distanceCode, 0u);
        }
        total += items[i].match ? items[i].value : 1;
    }
    EXPECT_EQ(total, run.size());
    size_t longest = 0;
    for (const auto& item : items)
        if (item.match && item.value == 225)
            ++longest;
    EXPECT_GE(longest, 2u) << "a long run is coded in maximal matches";
    CLzCompressor unpack;
    bool ok = false;
    EXPECT_EQ(Decompress(unpack, block, ok), run);
}

// The pair search takes the nearest earlier occurrence; a match that cannot
// grow in place moves to an older one that matches a byte further.
TEST(LzCompressorTest, MatchMovesToAnOlderPositionThatMatchesFurther) {
    CLzCompressor lz;
    // "abcd" early, "abcX" nearer; the final "abcd" starts on the nearer "ab" and must move.
    const Bytes input = ToBytes("abcd-1abcX-2abcd");
    // The last item begins at index 12. The "abc" at index 6 matches 3 bytes and stops at the X,
    // the "abcd" at index 0 matches 4, and a distance of 12 is coded as 11.
    const auto items = ParseItems(Compress(lz, input));
    ASSERT_FALSE(items.empty());
    const SItem last = items.back();
    ASSERT_TRUE(last.match);
    EXPECT_EQ(last.value, 4u);
    EXPECT_EQ(last.distanceCode, 11u) << "distance 12: back to the first abcd";
}

TEST(LzCompressorTest, SecondBlockRefersIntoTheFirst) {
    const Bytes first = ToBytes("The quick brown fox jumps over the lazy dog. ");
    const Bytes second = ToBytes("The quick brown fox jumps over the lazy dog again.");
    CLzCompressor pack;
    const Bytes block1 = Compress(pack, first);
    const Bytes block2 = Compress(pack, second);
    // The second text has 50 bytes, so the limit is 29 with the header. As literals alone it would
    // take 4 + 7 bytes of flags + 50 = 61.
    EXPECT_LT(block2.size(), 4 + second.size() / 2) << "the repeated sentence comes from the first block";

    CLzCompressor unpack;
    bool ok = false;
    EXPECT_EQ(Decompress(unpack, block1, ok), first);
    EXPECT_EQ(Decompress(unpack, block2, ok), second);
    EXPECT_TRUE(ok);

    // The decode may fail or give other bytes; both are accepted, so ok is not looked at here.
    CLzCompressor fresh; // one that missed the first block cannot rebuild the second
    EXPECT_NE(Decompress(fresh, block2, ok), second);
}

TEST(LzCompressorTest, EmptyBlockLeavesTheWindowUnchanged) {
    CLzCompressor pack;
    CLzCompressor unpack;
    bool ok = false;
    const Bytes a = ToBytes("window contents before");
    Decompress(unpack, Compress(pack, a), ok);
    const Bytes empty = Compress(pack, {});
    EXPECT_EQ(empty.size(), 4u);
    EXPECT_TRUE(Decompress(unpack, empty, ok).empty());
    EXPECT_TRUE(ok);
    const Bytes b = ToBytes("window contents after");
    EXPECT_EQ(Decompress(unpack, Compress(pack, b), ok), b);
}

// A block from another encoder: one literal, then a match of 226 with D = 0.
TEST(LzCompressorTest, DecodesAHandMadeLengthOf226AndCutsOverlongMatches) {
    // The items are the same whatever n is; only the header changes. n is stored in two bytes and
    // must stay below 65536.
    auto make = [](uint32_t n) {
        CGrowingWriteBuffer out;
        CBitWriter writer;
        writer.Init(out, 64);
        const uint8_t header[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0};
        writer.WriteBytes(header, 4);
        writer.WriteBits(0, 1);
        writer.WriteByte('z');
        writer.WriteBits(0x3F, 6); // 1 1 1 1 1 1: lengths 99..226
        // 127 is the largest value of 7 bits, so 226 is the longest length the code can express.
        writer.WriteBits(226 - 99, 7);
        writer.WriteBits(0x1C, 5); // 0 0 1 1 1: D 0..1
        writer.WriteBits(0, 1);
        writer.Finish();
        auto data = out.GetData();
        const auto* first = reinterpret_cast<const uint8_t*>(data.data());
        return Bytes(first, first + data.size());
    };
    CLzCompressor unpack;
    bool ok = false;
    // 1 + 226 bytes fill n = 227 exactly. With n = 100 the same match is cut after 99 bytes, and
    // the block still counts as good and as read to its end.
    EXPECT_EQ(Decompress(unpack, make(227), ok), Bytes(227, 'z'));
    EXPECT_TRUE(ok);
    CLzCompressor cut;
    EXPECT_EQ(Decompress(cut, make(100), ok), Bytes(100, 'z'));
    EXPECT_TRUE(ok);
}

// Appends whole words and then cuts the last one, so the result has exactly size bytes, also for
// 0.
Bytes TextLike(uint32_t size, CMsRand& rand) {
    static const char* words[] = {"the ",   "unit ",  "attacks ", "with ", "a ",     "sword ", "spell ", "island ",
                                  "party ", "moves ", "north ",   "\n",    "gold: ", "42 ",    "damage "};
    Bytes out;
    while (out.size() < size) {
        const char* w = words[rand.Next() % std::size(words)];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(size);
    return out;
}

// Takes bits 3 to 10 of each number drawn. Such data has few repeats, so it pushes the encoder
// towards literals.
Bytes RandomBytes(uint32_t size, CMsRand& rand) {
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<uint8_t>(rand.Next() >> 3);
    return out;
}

// Runs of 1 to 400 bytes over four values. A run above 225 needs more than one match, and
// neighbours of equal value join into a longer run.
Bytes Runs(uint32_t size, CMsRand& rand) {
    Bytes out;
    while (out.size() < size)
        out.insert(out.end(), 1 + rand.Next() % 400, static_cast<uint8_t>(rand.Next() % 4));
    out.resize(size);
    return out;
}

// Records with repeated fields, like object updates in packets.
Bytes Records(uint32_t size, CMsRand& rand) {
    Bytes out;
    // The key grows by 0 to 2 per record, so neighbours may share it. Apart from the key and the
    // byte below 16, the records are identical.
    uint32_t key = 1000;
    while (out.size() < size) {
        key += rand.Next() % 3;
        const uint8_t record[] = {0x30,
                                  static_cast<uint8_t>(key),
                                  static_cast<uint8_t>(key >> 8),
                                  0,
                                  0,
                                  static_cast<uint8_t>(rand.Next() % 16),
                                  0x80,
                                  0x3F,
                                  0,
                                  0};
        out.insert(out.end(), std::begin(record), std::end(record));
    }
    out.resize(size);
    return out;
}

// The densest block there is: every item a longest match.
Bytes OneByte(uint32_t size, CMsRand& rand) {
    return Bytes(size, static_cast<uint8_t>(rand.Next()));
}

// One pair of objects carried across all blocks, as a packet link does.
TEST(LzCompressorTest, RoundTripsVariedBlocksThroughOnePair) {
    struct SRow {
        const char* kind;
        Bytes (*make)(uint32_t, CMsRand&);
    };
    const SRow kinds[] = {
        {"random", RandomBytes}, {"text", TextLike}, {"runs", Runs}, {"records", Records}, {"one byte", OneByte}};
    const uint32_t sizes[] = {0, 1, 2, 3, 7, 64, 225, 226, 227, 1023, 1024, 1025, 2048, 5000, 40000, 102400};
    // These objects live across both loops. A block that decodes wrongly leaves the two windows
    // different, so later rows can fail too; look at the first failure.
    CLzCompressor pack;
    CLzCompressor unpack;
    CMsRand rand(7);
    for (const auto& kind : kinds) {
        for (uint32_t size : sizes) {
            SCOPED_TRACE(std::string(kind.kind) + " " + std::to_string(size));
            const Bytes input = kind.make(size, rand);
            const Bytes block = Compress(pack, input);
            EXPECT_LE(block.size(), 2 * input.size() + 10);
            bool ok = false;
            // The limit is the exact size, so a decoder that refused a length equal to its limit
            // would fail here.
            EXPECT_EQ(Decompress(unpack, block, ok, size), input);
            EXPECT_TRUE(ok);
        }
    }
}

TEST(LzCompressorTest, CompressTakesTheWholeSourceAndAppendsAtTheDestination) {
    CGrowingWriteBuffer source;
    const Bytes text = ToBytes("hello hello hello");
    // Writing leaves the position at 17, the end of the text. Compress still packs from the
    // beginning.
    source.Write(text.data(), text.size());
    CGrowingWriteBuffer out;
    const uint8_t lead[2] = {0xEE, 0xEF};
    out.Write(lead, 2);
    CLzCompressor pack;
    ASSERT_TRUE(pack.Compress(source, out));
    EXPECT_EQ(source.GetPosition(), 0u);
    EXPECT_EQ(source.GetDataEnd(), text.size()) << "the position was raised into the data end first";
    auto data = out.GetData();
    ASSERT_GT(data.size(), 6u);
    EXPECT_EQ(std::to_integer<uint8_t>(data[0]), 0xEE);
    EXPECT_EQ(std::to_integer<uint8_t>(data[2]), text.size());

    CFixedWriteBuffer packed{data};
    // Decompress reads from the source position, unlike Compress, so the two lead bytes have to be
    // skipped first.
    packed.SetPosition(2);
    CGrowingWriteBuffer back;
    CLzCompressor unpack;
    ASSERT_TRUE(unpack.Decompress(packed, back, 100));
    auto unpacked = back.GetData();
    EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(unpacked.data()),
                    reinterpret_cast<const uint8_t*>(unpacked.data()) + unpacked.size()),
              text);
}

TEST(LzCompressorTest, CompressIntoAFullFixedBufferFailsWithoutOverrun) {
    // The buffer gets 4 of the 6 bytes, which the header alone fills; with six literals the block
    // needs 11. The last two bytes are guards.
    Bytes storage(6, 0xAA);
    CFixedWriteBuffer out{std::span<std::byte>(reinterpret_cast<std::byte*>(storage.data()), 4)};
    const Bytes text = ToBytes("abcdef");
    CFixedWriteBuffer source{AsSpan(text)};
    CLzCompressor pack;
    EXPECT_FALSE(pack.Compress(source, out));
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(storage[4], 0xAA);
    EXPECT_EQ(storage[5], 0xAA);
}

// Each row damages a good block once; the decoder must say so, stay inside
// both buffers (the sanitizers watch) and never produce more than allowed.
TEST(LzCompressorTest, DamagedBlocksAreReported) {
    CLzCompressor pack;
    CMsRand rand(3);
    const Bytes input = TextLike(3000, rand);
    const Bytes good = Compress(pack, input);

    struct SRow {
        const char* name;
        Bytes block;
        uint32_t maxOutput;
    };
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // The true length 3000 is 0x0BB8, so b[2] = 1 claims 0x10BB8 = 68536 bytes. That is below 1 <<
    // 20, so the decoder must notice that the items run out. The limit 0xFFFFFFFF likewise lets
    // the 4 GiB claim through, while 2999 is one below the true length.
    const SRow rows[] = {
        {"empty input", {}, 5000},
        {"length cut to 3 bytes", Bytes(good.begin(), good.begin() + 3), 5000},
        {"item stream cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), 5000},
        {"last byte missing", Bytes(good.begin(), good.end() - 1), 5000},
        {"length above the caller's maximum", good, 2999},
        {"length claims 4 GiB", with([](Bytes& b) { b[0] = b[1] = b[2] = b[3] = 0xFF; }), 0xFFFFFFFFu},
        {"length claims more than the stream holds", with([](Bytes& b) { b[2] = 0x01; }), 1u << 20},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLzCompressor unpack;
        CFixedWriteBuffer source{AsSpan(row.block)};
        CGrowingWriteBuffer out;
        EXPECT_FALSE(unpack.Decompress(source, out, row.maxOutput));
        // The source is marked as failed even where the length alone is refused, and out stays at
        // its start.
        EXPECT_TRUE(source.Failed());
        EXPECT_EQ(out.GetPosition(), 0u);
    }
}

// Arbitrary bit flips decode to something or fail, but never past the claimed size.
TEST(LzCompressorTest, FlippedBitsNeverOverrun) {
    CLzCompressor pack;
    CMsRand rand(11);
    const Bytes good = Compress(pack, Records(2000, rand));
    // Starting after the 32 header bits keeps the claimed size at 2000. A step of 7 visits the
    // eight bit positions in turn: 32 is bit 0 of byte 4, 39 is bit 7 of byte 4, 46 is bit 6 of
    // byte 5.
    for (size_t bit = 32; bit < good.size() * 8; bit += 7) {
        Bytes block = good;
        block[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        Bytes storage(2000 + 16, 0xCD);
        CFixedWriteBuffer out{std::span<std::byte>(reinterpret_cast<std::byte*>(storage.data()), 2000)};
        CFixedWriteBuffer source{AsSpan(block)};
        CLzCompressor unpack;
        // A flip inside a literal can leave a well-formed block with other content, so success is
        // allowed but must give the full size.
        if (unpack.Decompress(source, out, 2000)) {
            EXPECT_EQ(out.GetPosition(), 2000u);
        }
        EXPECT_LE(source.GetPosition(), block.size());
        for (size_t i = 2000; i < storage.size(); ++i)
            ASSERT_EQ(storage[i], 0xCD) << "wrote past the destination";
    }
}

TEST(LzCompressorTest, DecompressIntoTooSmallFixedBufferFails) {
    CLzCompressor pack;
    const Bytes block = Compress(pack, Bytes(100, 'q'));
    Bytes storage(50);
    CFixedWriteBuffer out{std::span<std::byte>(reinterpret_cast<std::byte*>(storage.data()), storage.size())};
    CFixedWriteBuffer source{AsSpan(block)};
    CLzCompressor unpack;
    // The limit of 1000 lets 100 bytes through, so it is the 50-byte buffer that has to stop the
    // decoder.
    EXPECT_FALSE(unpack.Decompress(source, out, 1000));
    EXPECT_TRUE(out.Failed());
}

} // namespace
