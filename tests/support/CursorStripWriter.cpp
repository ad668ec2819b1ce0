/*
 * Paints a picture row by row through a callback and packs each pixel in the format the tag
 * selects. A strip is one wide picture whose x is split into frame and column.
 */
#include "tests/support/CursorStripWriter.h"

#include "tests/support/MmpWriter.h"

namespace {

constexpr uint32_t kTag565 = 0x5650;

uint16_t To565(uint32_t argb) {
    // Alpha goes first, so 0xFF000000 also counts as black.
    const uint32_t rgb = argb & 0xFFFFFFu;
    if (rgb == 0)
        return 0;
    // Keeps the top 5, 6 and 5 bits: 0xFF8040 gives 0xFC08, while 0x030303 packs to 0 and becomes
    // 1.
    const auto packed =
        static_cast<uint16_t>(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
    // A colour too dark for 565 would read as transparent black.
    return packed != 0 ? packed : uint16_t{1};
}

} // namespace

std::vector<std::byte> BuildCursorPicture(uint32_t width, uint32_t height,
                                          const std::function<uint32_t(uint32_t x, uint32_t y)>& paint, uint32_t tag) {
    SMmpFile file = SMmpFile::ForTag(tag, width, height, 1);
    if (tag == kTag565) {
        std::vector<uint16_t> pixels;
        pixels.reserve(static_cast<size_t>(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                pixels.push_back(To565(paint(x, y)));
        file.pixels = mmp_pixels::Pixels16(pixels);
    } else {
        std::vector<uint32_t> pixels;
        pixels.reserve(static_cast<size_t>(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t rgb = paint(x, y) & 0xFFFFFFu;
                // Black keeps zero alpha as well; other colours become fully opaque.
                pixels.push_back(rgb == 0 ? 0 : (0xFF000000u | rgb));
            }
        file.pixels = mmp_pixels::Pixels32(pixels);
    }
    return file.Build();
}

std::vector<std::byte> BuildCursorStrip(uint32_t side, uint32_t frames, const CursorPainter& paint, uint32_t tag) {
    // With side 32, x = 70 is column 6 of frame 2.
    return BuildCursorPicture(
        side * frames, side, [&](uint32_t x, uint32_t y) { return paint(x / side, x % side, y); }, tag);
}
