#pragma once

// Writes .mmp images as the game reads them, for tests, fuzz seeds and
// benchmarks: the header of any tag with the tag's own channel layout, the
// extra block and the pixel data as given. Beside it the pixel encoders the
// fixtures need: 16- and 32-bit pixel runs, a small DXT1 / DXT3 block encoder
// and the packed "PNT3" run stream.
//
// Header fields can be set by hand before Build (a damaged header for a test)
// or patched in the built bytes at the field offsets below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct SMmpFile {
    // Field offsets in the built file.
    static constexpr size_t kWidthField = 4, kHeightField = 8, kLevelsField = 12, kTagField = 16, kBitsField = 20,
                            kExtraSizeField = 72;

    // A header with the tag's bits per pixel and layout (bits per pixel 4 for
    // "DXT1", 8 for the other block tags, 16 for unknown tags).
    static SMmpFile ForTag(uint32_t tag, uint32_t width, uint32_t height, uint32_t levelCount = 1);

    uint32_t magic = 0x00504D4D;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levelCount = 1;
    uint32_t tag = 0;
    uint32_t bitsPerPixel = 0;
    // Mask, shift, bits of alpha, red, green, blue.
    std::array<std::array<uint32_t, 3>, 4> channels{};
    std::vector<std::byte> extra;
    std::vector<std::byte> pixels;
    // When set, written as the extra block size instead of extra.size().
    int64_t extraSizeOverride = -1;

    std::vector<std::byte> Build() const;
};

namespace mmp_pixels {

std::vector<std::byte> Pixels16(std::span<const uint16_t> pixels);
std::vector<std::byte> Pixels32(std::span<const uint32_t> pixels);
void Append(std::vector<std::byte>& to, std::span<const std::byte> more);

// One 8-byte DXT1 block of 16 pixels (row by row, 0xAARRGGBB): the darkest
// and brightest colours as end points, each pixel the nearest of the four
// colours; pixels with alpha below 128 make a three-colour block where they
// take the transparent index.
std::array<std::byte, 8> EncodeDxt1Block(std::span<const uint32_t, 16> pixels);
// A whole image (sides multiples of 4) as blocks row by row; with explicit
// 4-bit alpha before each colour block when `withAlpha` ("DXT2"/"DXT3").
std::vector<std::byte> EncodeBlocks(std::span<const uint32_t> pixels, uint32_t width, uint32_t height, bool withAlpha);

// The packed run stream of a "PNT3" picture: pixels with alpha 0 become
// skipped runs, the rest literal runs, at most 128 pixels a run.
std::vector<std::byte> PackPnt3(std::span<const uint32_t> pixels);

} // namespace mmp_pixels
