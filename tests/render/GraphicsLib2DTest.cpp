#include "render/GraphicsLib2D.h"

#include "core/ByteReader.h"
#include "tests/support/MmpWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Processor = CGraphicsProcessor2D;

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
    EXPECT_EQ(U16At(out, 0), (8u << 11) | (32u << 5) | 31u);
}

TEST(GraphicsProcessor2D, ConvertsNoMoreThanBothSpansHold) {
    Processor processor;
    const auto source = mmp_pixels::Pixels32(std::array{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    std::vector<std::byte> out(5, std::byte{0x11});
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
    EXPECT_EQ(under[2], 0xFF80007Fu); // half blends
    EXPECT_EQ(under[3], 0xFF000000u);

    std::vector<uint32_t> packedUnder(4, 0xFF0000FF);
    ASSERT_TRUE(processor.DecodePicture(packedUnder, mmp_pixels::PackPnt3(picture), 4, true));
    EXPECT_EQ(packedUnder, under);
}

TEST(GraphicsProcessor2D, ShortPictureDataStopEarly) {
    Processor processor;
    std::vector<uint32_t> picture(300, 0xFF445566);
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
    ASSERT_TRUE(processor.HalvePicture(half, source, 2));
    EXPECT_EQ(half[0], 0x80060606u);
    EXPECT_EQ(half[1], 0xFFFFFFFFu);
    EXPECT_EQ(half[2], 0u);

    std::vector<uint32_t> small(3);
    EXPECT_FALSE(processor.HalvePicture(small, source, 2));
    EXPECT_FALSE(processor.HalvePicture(half, std::span(source).first(15), 2));
    // A side whose square wraps around 64 bits is still too large.
    EXPECT_FALSE(processor.HalvePicture(half, source, 0x80000000u));
}

// A 4 x 4 image of two exact 565 colours, plus one clear pixel when asked.
std::array<uint32_t, 16> TwoColourBlock(bool withClearPixel) {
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
