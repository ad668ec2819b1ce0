/*
 * Checks how a 24-bit image, with or without an 8-bit alpha bitmap, is converted into the pixels
 * of a surface. Bitmaps are built in memory and read back through CDib, then FillFromBitmaps
 * writes them into a byte vector that stands for the surface, with a pitch chosen by the test. The
 * remaining tests cover which alpha bitmaps are accepted, which images are refused and how the
 * alpha file's path is formed.
 */
#include "render/TextureBitmap.h"

#include "core/Dib.h"
#include "tests/support/BitmapWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace {

// A failed read is reported with the reader's own message but does not stop the test, because
// EXPECT_EQ lets the function go on and return the dib.
CDib ReadDib(const std::vector<uint8_t>& bytes) {
    std::istringstream file(std::string(bytes.begin(), bytes.end()));
    CDib dib;
    EXPECT_EQ(dib.Read(file), 1) << dib.GetLastProblem();
    return dib;
}

CPixelFormatInfo Format4444() {
    const SPixelFormat format = SPixelFormat::FromMasks(16, 0xF000, 0x0F00, 0x00F0, 0x000F);
    CPixelFormatInfo info;
    info.Set(&format);
    return info;
}

// The pitch is in bytes and each pixel takes two. memcpy avoids reading a uint16_t through a byte
// pointer, which alignment and aliasing rules forbid.
uint16_t PixelAt(const std::vector<std::byte>& surface, int32_t pitch, int32_t x, int32_t y) {
    uint16_t pixel = 0;
    std::memcpy(&pixel, surface.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch) + x * 2, 2);
    return pixel;
}

// Three pixels a row: 9 colour bytes padded to 12 in the file, 3 alpha bytes to 4.
const std::vector<uint8_t> kColours{
    0x10, 0x20, 0x30, 0x00, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, // first data row
    0x40, 0x50, 0x60, 0x0F, 0x0F, 0x0F, 0x80, 0x90, 0xA0, // second data row
};
// Colours are stored blue first: bytes 10 20 30 with alpha 40 make 0x40302010, which cut to four
// bits a channel is 0x4321.
const std::vector<uint8_t> kAlphas{0x40, 0x00, 0xFF, 0x80, 0x10, 0xC0};

} // namespace

TEST(TextureBitmapTest, PixelsTakeTheirAlphaAndLandRowByRowAtTheSurfacePitch) {
    const CDib image = ReadDib(Bitmap24Bytes(3, 2, kColours));
    const CDib alpha = ReadDib(Bitmap8Bytes(3, 2, kAlphas));
    constexpr int32_t kPitch = 10;
    // Three 16-bit pixels fill 6 of the 10 bytes in a row; the 0xAB filling shows whether the
    // other 4 are written.
    std::vector<std::byte> surface(kPitch * 2, std::byte{0xAB});
    std::string why;
    ASSERT_TRUE(FillFromBitmaps(image, &alpha, Format4444(), surface, kPitch, why)) << why;

    // 0xAARRGGBB cut to four bits a channel; the first data row is the first surface row.
    const uint16_t expected[2][3] = {{0x4321, 0x0F00, 0xFFFF}, {0x8654, 0x1000, 0xCA98}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(surface, kPitch, x, y), expected[y][x]) << x << "," << y;
    // The bytes between a row's pixels and the next row stay as they were.
    for (size_t i = 6; i < kPitch; ++i)
        EXPECT_EQ(surface[i], std::byte{0xAB}) << i;
}

TEST(TextureBitmapTest, WithoutAnAlphaBitmapEveryPixelIsOpaque) {
    const CDib image = ReadDib(Bitmap24Bytes(3, 2, kColours));
    std::vector<std::byte> surface(12);
    std::string why;
    ASSERT_TRUE(FillFromBitmaps(image, nullptr, Format4444(), surface, 6, why)) << why;
    EXPECT_EQ(PixelAt(surface, 6, 0, 0), 0xF321);
    // Channels are cut, not rounded: 0x0F becomes 0, leaving only the opaque alpha.
    EXPECT_EQ(PixelAt(surface, 6, 1, 1), 0xF000);
}

TEST(TextureBitmapTest, AnAlphaBitmapOfAnotherDepthOrSizeIsNotUsed) {
    const CDib image = ReadDib(Bitmap24Bytes(3, 2, kColours));
    const CDib deep = ReadDib(Bitmap24Bytes(3, 2, kColours));
    const CDib small = ReadDib(Bitmap8Bytes(2, 2, kAlphas));
    const CDib fitting = ReadDib(Bitmap8Bytes(3, 2, kAlphas));
    std::string why;
    EXPECT_FALSE(IsUsableAlphaBitmap(deep, image, "textures\\a_stone.bmp", why));
    EXPECT_EQ(why, "Alpha-file textures\\a_stone.bmp must be 8bit gray instead of 24");
    EXPECT_FALSE(IsUsableAlphaBitmap(small, image, "a_stone.bmp", why));
    // The refusal names the size of the bitmap that does not match.
    EXPECT_NE(why.find("2x2"), std::string::npos) << why;
    EXPECT_TRUE(IsUsableAlphaBitmap(fitting, image, "a_stone.bmp", why));
}

TEST(TextureBitmapTest, ImagesThatAreNot24BitOrDoNotFitAreRefusedWithTheSurfaceUntouched) {
    const CDib grey = ReadDib(Bitmap8Bytes(3, 2, kAlphas));
    const CDib image = ReadDib(Bitmap24Bytes(3, 2, kColours));
    struct SCase {
        const char* name;
        const CDib* dib;
        size_t surfaceBytes;
        int32_t pitch;
    };
    // A 3 x 2 image needs 6 bytes a row and 12 in all, so 11 bytes or a pitch of 4 is too small.
    // The last two cases have plenty of room, so that only the pitch can be the cause.
    const SCase cases[] = {
        {"8-bit image", &grey, 12, 6},
        {"surface one byte short", &image, 11, 6},
        {"pitch shorter than a row", &image, 64, 4},
        {"negative pitch", &image, 64, -6},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> surface(c.surfaceBytes, std::byte{0x5A});
        std::string why;
        EXPECT_FALSE(FillFromBitmaps(*c.dib, nullptr, Format4444(), surface, c.pitch, why));
        EXPECT_FALSE(why.empty());
        // Refusal has to come before the first write, or a partly filled surface would be left
        // behind.
        for (std::byte b : surface)
            ASSERT_EQ(b, std::byte{0x5A});
    }
}

TEST(TextureBitmapTest, TheAlphaBitmapStandsBesideItsImage) {
    // The prefix goes after the last separator, whether that is a slash or a backslash, and the
    // folder part keeps its spelling.
    const std::pair<const char*, const char*> cases[] = {
        {"textures\\stone.bmp", "textures\\a_stone.bmp"},
        {"stone.bmp", "a_stone.bmp"},
        {".\\textures\\walls/brick.bmp", ".\\textures\\walls/a_brick.bmp"},
    };
    for (const auto& [image, alpha] : cases)
        EXPECT_EQ(AlphaBitmapPath(image), alpha);
}
