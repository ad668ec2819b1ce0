/*
 * Checks how CPixelFormatInfo takes a format's channel masks apart and uses them to convert single
 * colours. Set must succeed before the conversions are used; it splits each mask into a bit count
 * and a shift, and FromARGB8888 and ToRGB888 work from those.
 */
#include "render/PixelFormatInfo.h"

#include <gtest/gtest.h>

namespace {

const SPixelFormat k565 = SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
const SPixelFormat k1555 = SPixelFormat::FromMasks(16, 0x8000, 0x7C00, 0x03E0, 0x001F);
const SPixelFormat k4444 = SPixelFormat::FromMasks(16, 0xF000, 0x0F00, 0x00F0, 0x000F);
const SPixelFormat k8888 = SPixelFormat::FromMasks(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);

TEST(PixelFormatInfo, ReadsMasksIntoCountsAndShifts) {
    CPixelFormatInfo info;
    ASSERT_EQ(info.Set(&k565), 1);
    EXPECT_EQ(info.red.mask, 0xF800u);
    EXPECT_EQ(info.red.count, 5u);
    // The shift is the number of zero bits below the mask: 0xF800 has eleven.
    EXPECT_EQ(info.red.shift, 11u);
    EXPECT_EQ(info.green.mask, 0x07E0u);
    EXPECT_EQ(info.green.count, 6u);
    EXPECT_EQ(info.green.shift, 5u);
    EXPECT_EQ(info.blue.count, 5u);
    EXPECT_EQ(info.blue.shift, 0u);
    EXPECT_EQ(info.alpha.mask, 0u);
    EXPECT_EQ(info.alpha.count, 0u);
}

TEST(PixelFormatInfo, RefusesMissingNonRgbAndWideChannelFormats) {
    CPixelFormatInfo info;
    EXPECT_EQ(info.Set(nullptr), 0);
    const SPixelFormat blocks = SPixelFormat::FromFourCC(0x31545844);
    EXPECT_EQ(info.Set(&blocks), 0);
    // 10-bit red after an 8-bit-free alpha: refused, and the later channels stay empty.
    const SPixelFormat wide = SPixelFormat::FromMasks(32, 0xC0000000, 0x3FF00000, 0x000FFC00, 0x000003FF);
    EXPECT_EQ(info.Set(&wide), 0);
    // Alpha was read before red was refused, so a failed Set can leave the object partly filled.
    EXPECT_EQ(info.alpha.count, 2u);
    EXPECT_EQ(info.red.count, 0u);
    EXPECT_EQ(info.blue.mask, 0u);
}

TEST(PixelFormatInfo, ConvertsColoursBothWays) {
    const struct {
        const char* name;
        const SPixelFormat& format;
        uint32_t argb;
        // For 0xFF8040 in 565, red 0xFF becomes 31, green 0x80 becomes 32 and blue 0x40 becomes 8,
        // which packs to 0xFC08.
        uint32_t pixel;
        // Lost low bits come back as zeros, so red returns as 0xF8 and not 0xFF. Alpha returns in
        // the top byte, as 0 if the format has none.
        uint32_t back;
    } rows[] = {
        {"565 opaque", k565, 0xFFFF8040, 0xFC08, 0x00F88040},
        {"565 drops alpha", k565, 0x12FF8040, 0xFC08, 0x00F88040},
        {"1555 half alpha", k1555, 0x80FF8040, 0xFE08, 0x80F88040},
        {"1555 low alpha", k1555, 0x7FFF8040, 0x7E08, 0x00F88040},
        {"4444", k4444, 0xA0FF8040, 0xAF84, 0xA0F08040},
        {"8888 exact", k8888, 0x12345678, 0x12345678, 0x12345678},
    };
    for (const auto& row : rows) {
        CPixelFormatInfo info;
        ASSERT_EQ(info.Set(&row.format), 1) << row.name;
        EXPECT_EQ(info.FromARGB8888(row.argb), row.pixel) << row.name;
        EXPECT_EQ(info.ToRGB888(row.pixel), row.back) << row.name;
    }
}

} // namespace
