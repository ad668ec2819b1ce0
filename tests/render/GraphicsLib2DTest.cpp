/*
 * Checks the software routines that convert, decode, shrink, fill and blur pixels in plain memory.
 * The tests build small inputs, some through helpers that encode pictures and blocks, and compare
 * exact texel values. Calls that get too little data or too small a target are expected to return
 * false, and prefilled buffers or guard bytes show what was left untouched. The triangle and blur
 * tests share a small bitmap type, whose record points the fill at the memory the test then reads
 * back.
 */
#include "render/GraphicsLib2D.h"

#include "core/ByteReader.h"
#include "tests/support/MmpWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Processor = CGraphicsProcessor2D;

// The position is a byte offset, not a texel index, so texel i of a tightly packed row is at 2 *
// i.
uint16_t U16At(const std::vector<std::byte>& memory, size_t at) {
    return bytes::LoadU16(memory.data() + at);
}

TEST(GraphicsProcessor2D, ConvertsRowsInEveryMode) {
    const struct {
        int mode;
        uint32_t argb;
        uint16_t expected;
    } rows[] = {
        {Processor::kMode565, 0xFFFF8040, 0xFC08},
        {Processor::kMode555, 0xFFFF8040, 0x7E08},
        {Processor::kMode1555, 0xFFFF8040, 0xFE08},
        {Processor::kMode1555, 0x7FFF8040, 0x7E08},
        {Processor::kMode4444, 0xA0FF8040, 0xAF84},
        {Processor::kMode565, 0x00000000, 0x0000},
        {7, 0xFFFFFFFF, 0x0000},
    };
    // 0xFFFF8040 has red 255, green 128 and blue 64. In 565 they shrink to 31, 32 and 8, giving
    // 0xF800 | 0x0400 | 0x0008 = 0xFC08. In 1555 only the top alpha bit counts, so alpha 0x7F
    // clears it. The unknown mode 7 ends in zero.
    for (const auto& row : rows) {
        Processor processor;
        const auto source = mmp_pixels::Pixels32(std::array{row.argb});
        std::vector<std::byte> out(2, std::byte{0});
        processor.ConvertRow(out, source, row.mode, 1);
        EXPECT_EQ(U16At(out, 0), row.expected) << "mode " << row.mode << " " << std::hex << row.argb;
    }
}

TEST(GraphicsProcessor2D, ConvertsWithTheMasksItWasGiven) {
    Processor processor;
    // Blue in the top bits: a layout only the masks describe.
    processor.SetConversion(Processor::kModeMasks, 0, 0x001F, 0x07E0, 0xF800);
    const auto source = mmp_pixels::Pixels32(std::array{0xFFFF8040u});
    std::vector<std::byte> out(2);
    EXPECT_EQ(processor.ConvertRow(out, source, Processor::kModeMasks, 1), 1u);
    // Each mask sets both the width and the place of its channel: red 255 becomes 31 in the low
    // bits, green 128 becomes 32 above them, and blue 64 becomes 8 at the top.
    EXPECT_EQ(U16At(out, 0), (8u << 11) | (32u << 5) | 31u);
}

TEST(GraphicsProcessor2D, ConvertsNoMoreThanBothSpansHold) {
    Processor processor;
    const auto source = mmp_pixels::Pixels32(std::array{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    std::vector<std::byte> out(5, std::byte{0x11});
    // The smallest limit wins: 100 pixels are asked for, the source has 3, and 5 bytes hold 2
    // whole texels. The fifth byte is half a texel and must stay as it was.
    EXPECT_EQ(processor.ConvertRow(out, source, Processor::kMode565, 100), 2u);
    EXPECT_EQ(out[4], std::byte{0x11});
}

TEST(GraphicsProcessor2D, LaysPicturesOverTheDestination) {
    Processor processor;
    const std::array<uint32_t, 4> picture{0xFF102030, 0x00FFFFFF, 0x80FF0000, 0xFF000000};
    std::vector<uint32_t> under(4, 0xFF0000FF);
    ASSERT_TRUE(processor.DecodePicture(under, mmp_pixels::Pixels32(picture), 4, false));
    EXPECT_EQ(under[0], 0xFF102030u); // opaque replaces
    EXPECT_EQ(under[1], 0xFF0000FFu); // clear keeps
    // Red becomes 255 * 128 / 255 = 0x80, and the blue below keeps 255 * 127 / 255 = 0x7F. The
    // result stays opaque.
    EXPECT_EQ(under[2], 0xFF80007Fu); // half blends
    EXPECT_EQ(under[3], 0xFF000000u);

    std::vector<uint32_t> packedUnder(4, 0xFF0000FF);
    ASSERT_TRUE(processor.DecodePicture(packedUnder, mmp_pixels::PackPnt3(picture), 4, true));
    EXPECT_EQ(packedUnder, under);
}

TEST(GraphicsProcessor2D, ShortPictureDataStopEarly) {
    Processor processor;
    std::vector<uint32_t> picture(300, 0xFF445566);
    // The clear pixel ends the first run after ten pixels. That run is one control byte and 10 * 4
    // bytes of colour, so cutting after 1 + 40 bytes removes the next control byte.
    picture[10] = 0;
    const auto packed = mmp_pixels::PackPnt3(picture);
    const struct {
        const char* name;
        std::vector<std::byte> data;
        bool packed;
    } rows[] = {
        {"plain cut", mmp_pixels::Pixels32(std::span(picture).first(299)), false},
        {"packed cut inside a run", {packed.begin(), packed.end() - 3}, true},
        {"packed cut before a control byte", {packed.begin(), packed.begin() + 1 + 40}, true},
        {"empty", {}, true},
    };
    for (const auto& row : rows) {
        std::vector<uint32_t> out(301, 0);
        EXPECT_FALSE(processor.DecodePicture(std::span(out).first(300), row.data, 300, row.packed)) << row.name;
        EXPECT_EQ(out[300], 0u) << row.name;
    }
}

TEST(GraphicsProcessor2D, HalvesBySquareAverages) {
    Processor processor;
    std::vector<uint32_t> source(16, 0);
    source[0] = 0xFF000000;
    source[1] = 0xFF040404;
    source[4] = 0x00080808;
    source[5] = 0x000C0C0C;
    for (size_t i : {2, 3, 6, 7})
        source[i] = 0xFFFFFFFF;
    std::vector<uint32_t> half(4, 0xDEAD);
    // The side passed is that of the result, so 2 reads a 4 x 4 source. The first square is
    // elements 0, 1, 4 and 5: colour (0 + 4 + 8 + 12) / 4 = 6, and alpha 510 / 4 = 127.5, rounded
    // up to 0x80. Colours are not weighted by alpha.
    ASSERT_TRUE(processor.HalvePicture(half, source, 2));
    EXPECT_EQ(half[0], 0x80060606u);
    EXPECT_EQ(half[1], 0xFFFFFFFFu);
    EXPECT_EQ(half[2], 0u);

    std::vector<uint32_t> small(3);
    // The result needs 4 pixels and the source 16, so one fewer on either side is refused. With a
    // side of 2^31 the source would need 4 * 2^62 = 2^64 pixels, which is 0 in 64 bits and would
    // pass a plain size comparison.
    EXPECT_FALSE(processor.HalvePicture(small, source, 2));
    EXPECT_FALSE(processor.HalvePicture(half, std::span(source).first(15), 2));
    // A side whose square wraps around 64 bits is still too large.
    EXPECT_FALSE(processor.HalvePicture(half, source, 0x80000000u));
}

// A 4 x 4 image of two exact 565 colours, plus one clear pixel when asked.
std::array<uint32_t, 16> TwoColourBlock(bool withClearPixel) {
    // The channel value 0xF8 is 31 << 3, so five bits hold it exactly and encoding loses nothing.
    // Pixel 5 is the second pixel of the second row, which is red unless it is cleared.
    std::array<uint32_t, 16> pixels{};
    for (size_t i = 0; i < 16; ++i)
        pixels[i] = i % 2 ? 0xFFF80000u : 0xFF0000F8u;
    if (withClearPixel)
        pixels[5] = 0x00000000;
    return pixels;
}

TEST(GraphicsProcessor2D, DecodesDxt1BlocksIntoEachTarget) {
    Processor processor;
    const auto opaque = TwoColourBlock(false);
    const auto clear = TwoColourBlock(true);
    const struct {
        const char* name;
        const std::array<uint32_t, 16>& pixels;
        int decoder;
        uint16_t even, odd, fifth;
    } rows[] = {
        {"565", opaque, 0, 0x001F, 0xF800, 0xF800},
        {"555", opaque, 1, 0x001F, 0x7C00, 0x7C00},
        {"1555", opaque, 2, 0x801F, 0xFC00, 0xFC00},
        {"1555 clear pixel", clear, 2, 0x801F, 0xFC00, 0x0000},
        {"565 clear pixel is black", clear, 0, 0x001F, 0xF800, 0x0000},
    };
    for (const auto& row : rows) {
        const auto blocks = mmp_pixels::EncodeBlocks(row.pixels, 4, 4, false);
        ASSERT_EQ(blocks.size(), 8u);
        // Rows 10 bytes apart; the two bytes after each row must stay.
        std::vector<std::byte> out(40, std::byte{0xEE});
        ASSERT_TRUE(processor.DecodeBlocks(out, 10, blocks, row.decoder, 4, 4)) << row.name;
        EXPECT_EQ(U16At(out, 0), row.even) << row.name;
        EXPECT_EQ(U16At(out, 2), row.odd) << row.name;
        EXPECT_EQ(U16At(out, 10 + 2), row.fifth) << row.name;
        EXPECT_EQ(out[8], std::byte{0xEE}) << row.name;
        EXPECT_EQ(out[38], std::byte{0xEE}) << row.name;
    }
}

TEST(GraphicsProcessor2D, DecodesExplicitAlphaBlocksTo4444) {
    Processor processor;
    std::array<uint32_t, 16> pixels{};
    // Multiplying by 17 repeats the digit in both halves of the alpha byte: 10 * 17 = 0xAA.
    // Cutting it to four bits gives the 10 back, so texel 10 is expected to be 0xAF00.
    for (size_t i = 0; i < 16; ++i)
        pixels[i] = (static_cast<uint32_t>(i * 17) << 24) | 0x00FF0000;
    const auto blocks = mmp_pixels::EncodeBlocks(pixels, 4, 4, true);
    ASSERT_EQ(blocks.size(), 16u);
    std::vector<std::byte> out(32);
    ASSERT_TRUE(processor.DecodeBlocks(out, 8, blocks, 4, 4, 4));
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(U16At(out, 2 * i), static_cast<uint16_t>((i << 12) | 0x0F00)) << i;
}

TEST(GraphicsProcessor2D, RefusesUnknownDecodersAndSmallDestinations) {
    Processor processor;
    const auto blocks = mmp_pixels::EncodeBlocks(TwoColourBlock(false), 4, 4, false);
    std::vector<std::byte> out(32, std::byte{0x5A});
    EXPECT_FALSE(processor.DecodeBlocks(out, 8, blocks, 5, 4, 4));
    EXPECT_FALSE(processor.DecodeBlocks(out, 8, blocks, -1, 4, 4));
    EXPECT_FALSE(processor.DecodeBlocks(std::span(out).first(31), 8, blocks, 0, 4, 4));
    EXPECT_FALSE(processor.DecodeBlocks(out, 6, blocks, 0, 4, 4)); // pitch below a row
    // A row of 0x7FFFFFFF texels takes 0xFFFFFFFE bytes and so fits the pitch; only the total size
    // shows that the target is too small. Pitch times height would wrap to 1 in 32 bits, so it has
    // to be worked out in 64.
    EXPECT_FALSE(processor.DecodeBlocks(out, 0xFFFFFFFF, blocks, 0, 0x7FFFFFFF, 0xFFFFFFFF));
    for (std::byte b : out)
        EXPECT_EQ(b, std::byte{0x5A});
}

TEST(GraphicsProcessor2D, BlocksPastTheSourceReadAsZeros) {
    Processor processor;
    std::vector<std::byte> out(32, std::byte{0x5A});
    // A 2-byte source: the block is c0 from the source, everything else zero.
    const std::array<std::byte, 2> source{std::byte{0x1F}, std::byte{0x00}};
    ASSERT_TRUE(processor.DecodeBlocks(out, 8, source, 0, 4, 4));
    // c0 = 0x001F > c1 = 0: four colours, every index 0.
    EXPECT_EQ(U16At(out, 0), 0x001F);
    EXPECT_EQ(U16At(out, 30), 0x001F);
}

} // namespace

namespace {

// A width x height 16-bit bitmap of zeros with the record pointing at it.
struct SBitmap {
    SBitmap(uint32_t w, uint32_t h) : width(w), height(h), memory(size_t{w} * h * 2) {}
    // The record refers to this bitmap's memory instead of holding its own, so the bitmap must
    // outlive it.
    STriangleRecord Record(std::array<STriangleRecord::SCorner, 3> corners) {
        STriangleRecord record;
        record.corners = corners;
        record.destination = memory;
        record.pitch = width * 2;
        record.width = width;
        record.height = height;
        return record;
    }
    uint16_t At(uint32_t x, uint32_t y) const { return bytes::LoadU16(memory.data() + 2 * (y * width + x)); }
    uint32_t width, height;
    std::vector<std::byte> memory;
};

TEST(GraphicsProcessor2D, FillsPixelsWhoseCentresLieInside) {
    Processor processor;
    SBitmap bitmap(8, 8);
    ASSERT_TRUE(processor.FillTriangle(bitmap.Record({{{0, 0}, {0, 8}, {8, 0}}})));
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            // Centres with x + y + 1 < 8 are inside, = 8 on the long edge (not a top or left edge).
            EXPECT_EQ(bitmap.At(x, y), x + y + 1 < 8 ? Processor::kSolidTexel : 0) << x << "," << y;
}

TEST(GraphicsProcessor2D, TrianglesSharingAnEdgeFillEachPixelOnce) {
    Processor processor;
    // A square cut along both diagonals' worth of orientations.
    const struct {
        std::array<STriangleRecord::SCorner, 3> first, second;
    } rows[] = {
        {{{{0, 0}, {6, 0}, {6, 6}}}, {{{0, 0}, {6, 6}, {0, 6}}}},
        {{{{6, 0}, {0, 6}, {0, 0}}}, {{{6, 0}, {6, 6}, {0, 6}}}},
        {{{{0, 0}, {6, 6}, {6, 0}}}, {{{0, 6}, {6, 6}, {0, 0}}}},
    };
    // The first two rows cut the square along one diagonal each, and the third reverses the
    // winding of the first. Some pixel centres, such as (0.5, 0.5), lie exactly on the cut, so the
    // edge rule must give them to one triangle only. EXPECT_NE fails for a gap as well as for a
    // double fill.
    for (const auto& row : rows) {
        SBitmap a(6, 6), b(6, 6);
        ASSERT_TRUE(processor.FillTriangle(a.Record(row.first)));
        ASSERT_TRUE(processor.FillTriangle(b.Record(row.second)));
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                EXPECT_NE(a.At(x, y) == 0, b.At(x, y) == 0) << x << "," << y;
    }
}

TEST(GraphicsProcessor2D, FillsStayInsideTheDestination) {
    Processor processor;
    std::vector<std::byte> memory(4 * 4 * 2 + 2, std::byte{0});
    STriangleRecord record;
    // The triangle covers the whole 4 x 4 bitmap and far more, so the fill has to be cut to the
    // bitmap. The last texel, at byte 30, is set, and the two guard bytes behind it stay zero.
    record.corners = {{{-100, -100}, {200, -100}, {-100, 200}}};
    record.destination = std::span(memory).first(32);
    record.pitch = 8;
    record.width = 4;
    record.height = 4;
    ASSERT_TRUE(processor.FillTriangle(record));
    EXPECT_EQ(bytes::LoadU16(memory.data() + 30), Processor::kSolidTexel);
    EXPECT_EQ(memory[32], std::byte{0});
    record.height = 5;
    EXPECT_FALSE(processor.FillTriangle(record));
}

TEST(GraphicsProcessor2D, TexturedFillTakesTheAlphaOfTheTexel) {
    Processor processor;
    // A 256 x 256 texture, opaque on its left half only.
    std::vector<std::byte> texture(256 * 512);
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t u = 0; u < 128; ++u)
            bytes::StoreU16(texture.data() + v * 512 + u * 2, 0xF123);
    SBitmap bitmap(8, 8);
    // u rises by 510 / 16 = 31.875 a pixel and is taken at the pixel's centre. Column 3 reads 3.5
    // * 31.875 = 111.6, in the opaque half; column 4 reads 143.4, in the clear half. Of the texel
    // 0xF123 only the alpha digit is written.
    STriangleRecord record = bitmap.Record({{{0, 0, 0, 0}, {16, 0, 510, 0}, {0, 16, 0, 510}}});
    record.texture = texture;
    ASSERT_TRUE(processor.FillTexturedTriangle(record));
    EXPECT_EQ(bitmap.At(0, 0), 0xF000);
    EXPECT_EQ(bitmap.At(3, 3), 0xF000);
    EXPECT_EQ(bitmap.At(4, 0), 0x0000);

    // Past the end of a row is clear, not the next row's start.
    SBitmap wide(8, 8);
    // With 256 texels to a row, plain address arithmetic would take u = 300 to texel 44 of the
    // next row, which is opaque.
    STriangleRecord beyond = wide.Record({{{0, 0, 300, 0}, {16, 0, 300, 0}, {0, 16, 300, 0}}});
    beyond.texture = texture;
    ASSERT_TRUE(processor.FillTexturedTriangle(beyond));
    EXPECT_EQ(wide.At(1, 1), 0x0000);
}

TEST(GraphicsProcessor2D, SofteningPassesSpreadAlongTheirAxis) {
    Processor processor;
    SBitmap bitmap(3, 3);
    bytes::StoreU16(bitmap.memory.data() + 2 * 4, 0xF0F0);
    ASSERT_TRUE(processor.FilterBitmapA(bitmap.memory, 3, 3));
    // Each 4-bit channel is weighted 1, 2, 1 over 4 along the row: 15 * 2 / 4 = 7.5 rounds to 8,
    // and the neighbours get 15 / 4, rounded to 4. FilterBitmapB then does the same down the
    // columns of this result, so 8 becomes 4 with 2 above it, and 4 leaves 1 in the corner.
    EXPECT_EQ(bitmap.At(1, 1), 0x8080);
    EXPECT_EQ(bitmap.At(0, 1), 0x4040);
    EXPECT_EQ(bitmap.At(1, 0), 0x0000);
    ASSERT_TRUE(processor.FilterBitmapB(bitmap.memory, 3, 3));
    EXPECT_EQ(bitmap.At(1, 1), 0x4040);
    EXPECT_EQ(bitmap.At(1, 0), 0x2020);
    EXPECT_EQ(bitmap.At(0, 0), 0x1010);
    EXPECT_FALSE(processor.FilterBitmapA(std::span(bitmap.memory).first(17), 3, 3));
}

} // namespace
