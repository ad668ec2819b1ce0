#pragma once

// CGraphicsProcessor2D: the pixel work of the 2D graphics library that the
// display and the texture code call: 8888-to-16-bit row conversion, laying an
// interface picture over a 32-bit buffer, halving a square 32-bit image and
// decoding block-compressed (DXT) images.
//
// GetGraphicsProcessor answers the one processor of the program; it lives for
// the whole run and is never released. Every operation takes the memory it
// may touch as spans and stays inside them: a short source ends the work
// early and says so instead of reading past it.
//
// 8888 pixels are 0xAARRGGBB, stored little-endian. 16-bit pixels are stored
// little-endian too.
//
// The triangle fills and the two softening passes serve the shadow pass,
// which rasterises projected figures into a small 4444 bitmap.
//
// Picture data ("PNT2", "PNT3" images): "PNT2" is pixelCount 8888 pixels.
// "PNT3" is a run stream: a control byte c, then for c < 0x80 a literal run of
// c + 1 pixels (4 bytes each) and for c >= 0x80 a run of (c & 0x7F) + 1
// pixels left as the destination holds them. Either kind is laid over the
// destination with its own alpha (255 replaces, 0 keeps).

#include "render/PixelFormatInfo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// One triangle for the fills: integer corners in destination pixels with
// texel coordinates (0 to 255) into an optional 16-bit texture whose rows lie
// textureRowBytes apart. The destination is width x height 16-bit pixels,
// rows pitch bytes apart.
struct STriangleRecord {
    struct SCorner {
        int32_t x = 0, y = 0, u = 0, v = 0;
    };
    std::array<SCorner, 3> corners{};
    std::span<const std::byte> texture;
    std::span<std::byte> destination;
    uint32_t textureRowBytes = 512;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

class CGraphicsProcessor2D {
public:
    // What the plain fill writes: an opaque black 4444 texel.
    static constexpr uint16_t kSolidTexel = 0xF000;

    // Conversion modes of SetConversion and ConvertRow.
    static constexpr int kMode565 = 0;
    static constexpr int kMode555 = 1;
    static constexpr int kMode1555 = 2;
    static constexpr int kMode4444 = 3;
    static constexpr int kModeMasks = -1;

    // Block kinds and the decoder indices that name a kind and a target.
    enum class EBlockKind { Dxt1, Dxt2, Dxt3 };
    static constexpr int kDecoderCount = 5;

    // Remembers the masks for kModeMasks (16-bit pixels).
    void SetConversion(int mode, uint32_t alphaMask, uint32_t redMask, uint32_t greenMask, uint32_t blueMask);
    // Converts min(pixelCount, what both spans hold) 8888 pixels to 16 bits;
    // answers the number converted. An unknown mode converts nothing.
    uint32_t ConvertRow(std::span<std::byte> destination, std::span<const std::byte> source, int mode,
                        uint32_t pixelCount) const;
    // One 8888 pixel to 16 bits in a mode (0 for an unknown mode).
    uint16_t ConvertPixel(uint32_t argb, int mode) const;

    // Lays pixelCount pixels of picture data over the destination; false when
    // the source (or a packed run) or the destination ends before that many
    // pixels were laid.
    bool DecodePicture(std::span<uint32_t> destination, std::span<const std::byte> source, uint32_t pixelCount,
                       bool packed) const;

    // destination (newSide squared) = the 2 x 2 averages of source (twice the
    // side); false and nothing written when either span is too small.
    bool HalvePicture(std::span<uint32_t> destination, std::span<const uint32_t> source, uint32_t newSide) const;

    // Decoder index 0 to 4: DXT1 to 565, 555 and 1555, DXT2 to 4444, DXT3 to
    // 4444. Rows go `pitch` bytes apart. False for another index or a
    // destination too small for the image.
    bool DecodeBlocks(std::span<std::byte> destination, uint32_t pitch, std::span<const std::byte> source, int decoder,
                      uint32_t width, uint32_t height) const;
    // The same for any block kind and target: a 16-bit mode, or 32-bit 8888
    // pixels when `to8888`. Blocks past the end of the source read as zeros,
    // so the smallest levels of a file (less than a block) still decode.
    bool DecodeBlocksTo(std::span<std::byte> destination, uint32_t pitch, std::span<const std::byte> source,
                        EBlockKind kind, int mode, bool to8888, uint32_t width, uint32_t height) const;

    // Every pixel whose centre lies inside the triangle (edges shared by two
    // triangles go to exactly one of them) gets kSolidTexel; false when the
    // destination cannot hold width x height pixels at the pitch.
    bool FillTriangle(const STriangleRecord& record) const;
    // The same, each pixel taking the alpha of the texel at its interpolated
    // (u, v) (texels outside the texture data or past the end of a texture
    // row count as clear).
    bool FillTexturedTriangle(const STriangleRecord& record) const;

    // Softening passes over a 16-bit 4444 bitmap in place: A averages each
    // texel with its left and right neighbours (1, 2, 1), B with those above
    // and below; the border repeats its edge texel. False for memory smaller
    // than width x height texels.
    bool FilterBitmapA(std::span<std::byte> memory, uint32_t width, uint32_t height) const;
    bool FilterBitmapB(std::span<std::byte> memory, uint32_t width, uint32_t height) const;

private:
    bool Rasterise(const STriangleRecord& record, bool textured) const;
    bool Filter(std::span<std::byte> memory, uint32_t width, uint32_t height, bool across) const;

    CPixelFormatInfo masks;
};

// The program's processor.
CGraphicsProcessor2D& GetGraphicsProcessor();

// True when `height` rows of `rowBytes` bytes, `pitch` bytes apart (pitch at
// least rowBytes), fit in `size` bytes; worked without overflow.
inline bool SurfaceRowsFit(uint64_t size, uint64_t height, uint64_t pitch, uint64_t rowBytes) {
    if (pitch < rowBytes)
        return false;
    if (height == 0)
        return true;
    if (rowBytes > size)
        return false;
    return pitch == 0 || height - 1 <= (size - rowBytes) / pitch;
}
