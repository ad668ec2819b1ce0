/*
 * Checks how CMmpImage parses an .mmp picture and writes its levels into surface memory. Test
 * images are composed in memory, parsed, and filled into targets whose rows may be wider than
 * their pixels; the tests then read the pixels back and look for stray writes in the padding.
 * Direct copies, conversion to other pixel layouts, and DXT1 blocks both decoded and copied whole
 * are covered. The last part damages a good file one way at a time and expects both parse calls to
 * refuse it with a text that names the file and the fault.
 */
#include "render/MmpImage.h"

#include "core/ByteReader.h"
#include "core/FormatError.h"
#include "render/GraphicsLib2D.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/MmpWriter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// The masks come in the order alpha, red, green, blue after the bit count; an alpha mask of 0
// means the format has none.
const SPixelFormat k565 = SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
const SPixelFormat k4444 = SPixelFormat::FromMasks(16, 0xF000, 0x0F00, 0x00F0, 0x000F);
const SPixelFormat k8888 = SPixelFormat::FromMasks(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
const SPixelFormat k332 = SPixelFormat::FromMasks(8, 0, 0xE0, 0x1C, 0x03);

constexpr std::byte kPad{0xEE};

// Surface memory for a level: rows `pitch` bytes apart, filled with kPad.
struct SSurface {
    SSurface(uint32_t w, uint32_t h, uint32_t pixelBytes, uint32_t padBytes, const SPixelFormat& fmt)
        : width(w), height(h), pitch(w * pixelBytes + padBytes), memory(size_t{pitch} * h, kPad), format(fmt) {}
    // The target refers to this surface's memory, which is how the readers below see what a fill
    // wrote. The surface must therefore outlive its target.
    SMmpTarget Target() { return {memory, pitch, format}; }
    // Rows are found by pitch, not by width: with width 8, 2-byte pixels and 6 bytes of padding,
    // row 1 starts at byte 22.
    uint16_t U16(uint32_t x, uint32_t y) const { return bytes::LoadU16(memory.data() + y * pitch + 2 * x); }
    uint32_t U32(uint32_t x, uint32_t y) const { return bytes::LoadU32(memory.data() + y * pitch + 4 * x); }
    // Every byte past each row's pixels is still the pad.
    bool PaddingUntouched(uint32_t pixelBytes) const {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t b = width * pixelBytes; b < pitch; ++b)
                if (memory[y * pitch + b] != kPad)
                    return false;
        return true;
    }
    // Members are initialised in this order, and the size of memory is computed from pitch, so
    // pitch has to stay ahead of it.
    uint32_t width, height, pitch;
    std::vector<std::byte> memory;
    SPixelFormat format;
};

// Pixel values that tell level, x and y apart.
uint16_t Value16(uint32_t level, uint32_t x, uint32_t y) {
    // The level sits from bit 12 up, y in bits 6 to 11 and x in bits 0 to 5, so values stay
    // distinct while x and y are below 64 and the level is below 16. Level 1, x 3, y 2 gives
    // 0x1083.
    return static_cast<uint16_t>((level << 12) | (y << 6) | x);
}

// A 16-bit image of the tag with `levels` levels of Value16 pixels.
std::vector<std::byte> Image16(uint32_t tag, uint32_t w, uint32_t h, uint32_t levels) {
    SMmpFile file = SMmpFile::ForTag(tag, w, h, levels);
    for (uint32_t level = 0; level < levels; ++level) {
        std::vector<uint16_t> pixels;
        // Sides are halved without a lower limit of 1, so a level count that shifts a side to 0
        // would add no pixels for that level. The callers stop in time: 8 x 4 with three levels
        // gives 8 x 4, 4 x 2 and 2 x 1.
        for (uint32_t y = 0; y < (h >> level); ++y)
            for (uint32_t x = 0; x < (w >> level); ++x)
                pixels.push_back(Value16(level, x, y));
        mmp_pixels::Append(file.pixels, mmp_pixels::Pixels16(pixels));
    }
    return file.Build();
}

TEST(MmpImage, SixteenBitLevelsLandRowByRowAtThePitch) {
    for (uint32_t tag : {mmp::kTag565, mmp::kTag4444, mmp::kTag1555}) {
        const auto bytesOfFile = Image16(tag, 8, 4, 3);
        const CMmpImage image = CMmpImage::Parse(bytesOfFile, "wall.mmp");
        EXPECT_EQ(image.Header().tag, tag);
        EXPECT_EQ(image.Header().levelCount, 3u);
        EXPECT_EQ(image.ExtraBlock().size(), 0u);
        // The pixel data point into the caller's buffer rather than into a copy, so the file bytes
        // must live as long as the image. Without an extra block they start right after the
        // header.
        EXPECT_EQ(image.PixelData().data(), bytesOfFile.data() + mmp::kHeaderSize);

        std::vector<SSurface> surfaces;
        for (uint32_t level = 0; level < 3; ++level)
            surfaces.emplace_back(8 >> level, 4 >> level, 2, 6, image.PixelFormat());
        // Targets are taken once the vector has stopped growing; a reallocation that copied the
        // surfaces would leave earlier targets pointing at released memory.
        std::vector<SMmpTarget> targets;
        for (SSurface& s : surfaces)
            targets.push_back(s.Target());
        // The result counts pixel bytes without row padding: 42 pixels of 2 bytes make 84.
        EXPECT_EQ(image.FillLevels(targets, 0), (32u + 8u + 2u) * 2u);
        for (uint32_t level = 0; level < 3; ++level) {
            const SSurface& s = surfaces[level];
            for (uint32_t y = 0; y < s.height; ++y)
                for (uint32_t x = 0; x < s.width; ++x)
                    ASSERT_EQ(s.U16(x, y), Value16(level, x, y)) << std::hex << tag << " level " << level;
            EXPECT_TRUE(s.PaddingUntouched(2)) << std::hex << tag << " level " << level;
        }
    }
}

TEST(MmpImage, SkippedLevelsStartTheCopyFurtherIn) {
    const auto bytesOfFile = Image16(mmp::kTag565, 8, 8, 4);
    const CMmpImage image = CMmpImage::Parse(bytesOfFile, "skip.mmp");
    // With one level skipped, the first target takes the file's level 1 and so must be 4 x 4, half
    // the 8 x 8 top level.
    SSurface first(4, 4, 2, 0, k565);
    SSurface second(2, 2, 2, 0, k565);
    const SMmpTarget targets[] = {first.Target(), second.Target()};
    EXPECT_EQ(image.FillLevels(targets, 1), (16u + 4u) * 2u);
    EXPECT_EQ(first.U16(3, 2), Value16(1, 3, 2));
    EXPECT_EQ(second.U16(1, 1), Value16(2, 1, 1));
    // Skipping all four levels leaves nothing to copy, which is a result of 0 and not an error.
    EXPECT_EQ(image.FillLevels(targets, 4), 0u);
}

TEST(MmpImage, LevelOffsetsFollowTheFormula) {
    for (auto [w, h] : {std::pair{256u, 256u}, {64u, 16u}, {1u, 512u}, {1024u, 1024u}}) {
        const SMmpFile file = SMmpFile::ForTag(mmp::kTag565, w, h, 1);
        auto bytesOfFile = file.Build();
        // The built file has no pixels yet; zero bytes for exactly one level are added so that
        // Parse accepts it. The offsets asked for below go beyond that one level, so they come
        // from arithmetic and not from stored data.
        bytesOfFile.resize(bytesOfFile.size() + size_t{w} * h * 2);
        const CMmpImage image = CMmpImage::Parse(bytesOfFile, "offsets.mmp");
        uint64_t sum = 0;
        // Square power-of-two images: the formula is the sum of the sizes before.
        for (uint32_t level = 0; level < 6 && w == h; ++level) {
            // For 256 x 256 the running sum gives 0, then 131072, then 163840.
            EXPECT_EQ(image.LevelOffset(level), sum) << w << " level " << level;
            sum += image.LevelSize(level);
        }
        EXPECT_EQ(image.LevelOffset(0), 0u);
        // This holds for the shapes left out of the loop above too: for 1 x 512, level 1 starts at
        // byte 1024.
        EXPECT_EQ(image.LevelOffset(1), uint64_t{w} * h * 2);
    }
}

TEST(MmpImage, KeepsTheExtraBlockAndFindsPixelsAfterIt) {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag4444, 2, 2);
    // An odd length moves the pixels to an odd distance from the end of the header, so reading
    // them must not rely on 2-byte alignment.
    file.extra = {std::byte{1}, std::byte{2}, std::byte{3}};
    file.pixels = mmp_pixels::Pixels16(std::array<uint16_t, 4>{0xF123, 0xF456, 0xF789, 0xFABC});
    const auto bytesOfFile = file.Build();
    const CMmpImage image = CMmpImage::Parse(bytesOfFile, "composed.mmp");
    ASSERT_EQ(image.ExtraBlock().size(), 3u);
    EXPECT_EQ(image.ExtraBlock()[2], std::byte{3});
    SSurface s(2, 2, 2, 2, k4444);
    const SMmpTarget target = s.Target();
    EXPECT_EQ(image.FillLevels(std::span(&target, 1), 0), 8u);
    // The last pixel is compared because a start that is off by even one byte would change it.
    EXPECT_EQ(s.U16(1, 1), 0xFABC);
}

std::vector<uint32_t> Colours(uint32_t count) {
    std::vector<uint32_t> pixels(count);
    for (uint32_t i = 0; i < count; ++i)
        pixels[i] = (i * 0x10u << 24) | (i * 0x0A0B0Cu & 0xFFFFFF);
    return pixels;
}

TEST(MmpImage, ThirtyTwoBitImagesCopyOrConvert) {
    const auto pixels = Colours(16);
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, 4, 4);
    file.pixels = mmp_pixels::Pixels32(pixels);
    const auto bytesOfFile = file.Build();
    const CMmpImage image = CMmpImage::Parse(bytesOfFile, "sky.mmp");

    SSurface wide(4, 4, 4, 4, k8888);
    const SMmpTarget wideTarget = wide.Target();
    EXPECT_EQ(image.FillLevels(std::span(&wideTarget, 1), 0), 64u);
    // Column 3 of row 2 in a picture 4 wide is pixel 2 * 4 + 3 = 11.
    EXPECT_EQ(wide.U32(3, 2), pixels[11]);
    EXPECT_TRUE(wide.PaddingUntouched(4));

    // A device without a 32-bit format takes the image as 4444; a layout of
    // its own (blue on top) converts by its masks.
    const SPixelFormat blueOnTop = SPixelFormat::FromMasks(16, 0, 0x001F, 0x07E0, 0xF800);
    for (const SPixelFormat& format : {k4444, blueOnTop}) {
        SSurface narrow(4, 4, 2, 2, format);
        const SMmpTarget narrowTarget = narrow.Target();
        // The count is of bytes written to the target, 16 pixels of 2 bytes, not of the 64 bytes
        // read from the file.
        EXPECT_EQ(image.FillLevels(std::span(&narrowTarget, 1), 0), 32u);
        CPixelFormatInfo info;
        // The expected pixels are computed with the target's own masks, so both layouts must cut
        // channels down exactly as FromARGB8888 does. Pixel 11, 0xB06E7984, becomes 0xB678 in
        // 4444.
        info.Set(&format);
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(narrow.U16(i % 4, i / 4), info.FromARGB8888(pixels[i])) << std::hex << format.redMask << " " << i;
        EXPECT_TRUE(narrow.PaddingUntouched(2));
    }
}

TEST(MmpImage, Dxt1DecodesIntoSixteenBitsOrCopiesIntoBlocks) {
    // 8 x 8, two levels: four blocks, then the 4 x 4 level as one block.
    std::vector<uint32_t> top(64);
    // The colour changes between rows 3 and 4, on a block border, so each 4 x 4 block holds a
    // single colour. Red 0xF8 and green 0xFC fit 5 and 6 bits exactly, so neither block encoding
    // nor 565 has to round them.
    for (uint32_t i = 0; i < 64; ++i)
        top[i] = (i / 8 < 4) ? 0xFFF80000 : 0xFF00FC00;
    const std::vector<uint32_t> small(16, 0xFF0000F8);
    SMmpFile file = SMmpFile::ForTag(mmp::kTagDxt1, 8, 8, 2);
    file.pixels = mmp_pixels::EncodeBlocks(top, 8, 8, false);
    mmp_pixels::Append(file.pixels, mmp_pixels::EncodeBlocks(small, 4, 4, false));
    const auto bytesOfFile = file.Build();
    const CMmpImage image = CMmpImage::Parse(bytesOfFile, "grass.mmp");
    EXPECT_EQ(image.PixelFormat().fourCC, mmp::kTagDxt1);

    SSurface level0(8, 8, 2, 4, k565);
    SSurface level1(4, 4, 2, 4, k565);
    const SMmpTarget targets[] = {level0.Target(), level1.Target()};
    EXPECT_EQ(image.FillLevels(targets, 0), (64u + 16u) * 2u);
    EXPECT_EQ(level0.U16(7, 0), 0xF800);
    EXPECT_EQ(level0.U16(0, 7), 0x07E0);
    EXPECT_EQ(level1.U16(3, 3), 0x001F);
    EXPECT_TRUE(level0.PaddingUntouched(2));

    // Four DXT1 blocks of 8 bytes need 32; the other 8 bytes reveal a copy that runs on into the
    // next level.
    std::vector<std::byte> blocks(40, kPad);
    // The target has the image's own block format, so the blocks are copied as they are. The pitch
    // of 0 shows that such a copy does not depend on one.
    const SMmpTarget same{blocks, 0, SPixelFormat::FromFourCC(mmp::kTagDxt1)};
    EXPECT_EQ(image.FillLevels(std::span(&same, 1), 0), 32u);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.begin() + 32, image.PixelData().begin()));
    EXPECT_EQ(blocks[32], kPad);
}

TEST(MmpImage, BlocksWithoutADecoderForTheTargetAreFatal) {
    SMmpFile file = SMmpFile::ForTag(mmp::kTagDxt1, 4, 4);
    // One 4 x 4 DXT1 block is 8 bytes, so the file itself parses; the failure comes from the fill,
    // when no decoder matches the 8-bit target.
    file.pixels.resize(8);
    const auto bytesOfFile = file.Build();
    const CMmpImage image = CMmpImage::Parse(bytesOfFile, "odd.mmp");
    SSurface s(4, 4, 1, 0, k332);
    const SMmpTarget target = s.Target();
    EXPECT_EQ(FatalTextOf([&] { image.FillLevels(std::span(&target, 1), 0); }), "Can't find decode format.\n");
}

TEST(MmpImage, PackedPicturesAreNotSizedPerLevel) {
    std::vector<uint32_t> picture(64, 0);
    picture[9] = 0xFF123456;
    SMmpFile file = SMmpFile::ForTag(mmp::kTagPnt3, 8, 8);
    file.pixels = mmp_pixels::PackPnt3(picture);
    // The packed data must be smaller than the 256 bytes of a plain 8 x 8 picture, or the Parse
    // below would not show that the per-level size check is left out.
    ASSERT_LT(file.pixels.size(), 64u * 4u);
    const auto bytesOfFile = file.Build();
    const CMmpImage image = CMmpImage::Parse(bytesOfFile, "button.mmp");
    std::vector<uint32_t> canvas(64, 0xFF000000);
    EXPECT_TRUE(GetGraphicsProcessor().DecodePicture(canvas, image.PixelData(), 64, true));
    EXPECT_EQ(canvas[9], 0xFF123456u);
    // Pixel 10 is 0 in the picture, and the canvas keeps its opaque black there.
    EXPECT_EQ(canvas[10], 0xFF000000u);
}

TEST(MmpImage, TargetsTooSmallForTheLevelGetNothing) {
    const auto bytesOfFile = Image16(mmp::kTag565, 4, 4, 1);
    const CMmpImage image = CMmpImage::Parse(bytesOfFile, "small.mmp");
    // Four rows of 8 bytes need 32, so this memory is one byte short.
    std::vector<std::byte> memory(31, kPad);
    const SMmpTarget target{memory, 8, k565};
    EXPECT_EQ(image.FillLevels(std::span(&target, 1), 0), 0u);
    // A row of four 16-bit pixels needs 8 bytes, so with a pitch of 6 the rows would overlap. Both
    // refusals must come before the first write, since the memory is checked for leftovers below.
    const SMmpTarget narrowPitch{memory, 6, k565};
    EXPECT_EQ(image.FillLevels(std::span(&narrowPitch, 1), 0), 0u);
    for (std::byte b : memory)
        EXPECT_EQ(b, kPad);
}

// ---- Damaged files -------------------------------------------------------------

void SetU32(std::vector<std::byte>& file, size_t at, uint32_t value) {
    // The pointer carries no size, so the four bytes at this offset must lie inside the file.
    bytes::StoreU32(file.data() + at, value);
}

TEST(MmpImage, RefusesHeadersThatDoNotFitTheFile) {
    const auto good = Image16(mmp::kTag565, 8, 4, 3);
    // The undamaged file has to parse, otherwise the refusals below would prove nothing about the
    // damage.
    ASSERT_NO_THROW(CMmpImage::Parse(good, "good.mmp"));
    // Each row pairs one change with a word its error must contain. The good file holds 84 pixel
    // bytes. Its 8 x 4 top level allows four levels (8, 4, 2 and 1 wide), so five are refused. An
    // extra block of 2 bytes leaves 82 for the pixels, and the last level no longer fits.
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*damage)(std::vector<std::byte>&);
        const char* expected;
    } rows[] = {
        {"header cut", [](auto& f) { f.resize(75); }, "header"},
        {"magic", [](auto& f) { f[2] = std::byte{'Q'}; }, "magic"},
        {"zero width", [](auto& f) { SetU32(f, SMmpFile::kWidthField, 0); }, "width"},
        {"zero height", [](auto& f) { SetU32(f, SMmpFile::kHeightField, 0); }, "width"},
        {"no levels", [](auto& f) { SetU32(f, SMmpFile::kLevelsField, 0); }, "levels"},
        {"more levels than halvings", [](auto& f) { SetU32(f, SMmpFile::kLevelsField, 5); }, "levels"},
        {"bits per pixel 12", [](auto& f) { SetU32(f, SMmpFile::kBitsField, 12); }, "bits per pixel"},
        {"bits per pixel 0", [](auto& f) { SetU32(f, SMmpFile::kBitsField, 0); }, "bits per pixel"},
        {"32 bits for a 16-bit tag", [](auto& f) { SetU32(f, SMmpFile::kBitsField, 32); }, "format tag"},
        {"extra block past the end", [](auto& f) { SetU32(f, SMmpFile::kExtraSizeField, 200); }, "extra block"},
        {"extra block eats a level", [](auto& f) { SetU32(f, SMmpFile::kExtraSizeField, 2); }, "level 2"},
        {"last level cut", [](auto& f) { f.pop_back(); }, "level 2"},
        {"huge sides",
         [](auto& f) {
             // Multiplied in 32 bits these two sides would wrap to 1, a size that fits the file,
             // so the refusal depends on wider arithmetic.
             SetU32(f, SMmpFile::kWidthField, 0xFFFFFFFF);
             SetU32(f, SMmpFile::kHeightField, 0xFFFFFFFF);
         },
         "level 0"},
        {"levels that only fit from the top",
         [](auto& f) {
             // 7 x 7: levels 3 x 3 and 1 x 1 follow without gaps, but the
             // formula puts level 2 further in than the data reach.
             SetU32(f, SMmpFile::kWidthField, 7);
             SetU32(f, SMmpFile::kHeightField, 7);
             // That is 118 bytes, the three level sizes back to back. Level 1 starts at byte 98
             // and ends at 116, so it fits, and the error has to name level 2.
             f.resize(mmp::kHeaderSize + (49 + 9 + 1) * 2);
         },
         "level 2"},
    };
    for (const auto& row : rows) {
        // A fresh copy for each row keeps the damage from adding up.
        auto file = good;
        row.damage(file);
        try {
            CMmpImage::Parse(file, "damaged.mmp");
            ADD_FAILURE() << row.name << ": accepted";
        } catch (const CFormatError& fault) {
            const std::string text = fault.what();
            EXPECT_NE(text.find("damaged.mmp"), std::string::npos) << row.name << ": " << text;
            EXPECT_NE(text.find(row.expected), std::string::npos) << row.name << ": " << text;
        }
        std::string error;
        // The same damage goes through the call that does not throw: it returns an empty result
        // and hands the text back through the pointer.
        EXPECT_FALSE(CMmpImage::TryParse(file, "damaged.mmp", &error).has_value()) << row.name;
        EXPECT_NE(error.find("damaged.mmp"), std::string::npos) << row.name;
    }
}

} // namespace
