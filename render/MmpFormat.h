#pragma once

// The constants of the .mmp image file, shared by the reader and every writer.
//
// Layout (little-endian, unsigned 32-bit fields):
//   0  magic "MMP\0"         4  width              8  height
//   12 mip level count       16 format tag         20 bits per pixel
//   24 alpha mask/shift/bits 36 red mask/shift/bits
//   48 green mask/shift/bits 60 blue mask/shift/bits
//   72 extra block size n    76 extra block (n bytes), then the pixel data,
//   largest level first. Level k is (width >> k) x (height >> k) pixels of
//   bits-per-pixel bits, without row padding or rounding to whole blocks.

#include <cstdint>

namespace mmp {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t kMagic = FourCC('M', 'M', 'P', '\0');
constexpr uint32_t kHeaderSize = 76;

constexpr uint32_t kTag565 = 0x5650;
constexpr uint32_t kTag1555 = 0x5551;
constexpr uint32_t kTag4444 = 0x4444;
constexpr uint32_t kTag8888 = 0x8888;
constexpr uint32_t kTagDxt1 = FourCC('D', 'X', 'T', '1');
constexpr uint32_t kTagDxt2 = FourCC('D', 'X', 'T', '2');
constexpr uint32_t kTagDxt3 = FourCC('D', 'X', 'T', '3');
constexpr uint32_t kTagPnt2 = FourCC('P', 'N', 'T', '2');
constexpr uint32_t kTagPnt3 = FourCC('P', 'N', 'T', '3');

// Any tag whose low three bytes read "DXT" is block-compressed.
constexpr bool IsBlockTag(uint32_t tag) {
    return (tag & 0x00FFFFFF) == FourCC('D', 'X', 'T', '\0');
}

struct SChannelLayout {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t bits = 0;
};

// What a writer stores with a tag: bits per pixel and the four channels.
struct STagLayout {
    uint32_t tag = 0;
    uint32_t bitsPerPixel = 0;
    SChannelLayout alpha, red, green, blue;
};

constexpr STagLayout kTagLayouts[] = {
    {kTag565, 16, {0, 0, 0}, {0xF800, 11, 5}, {0x07E0, 5, 6}, {0x001F, 0, 5}},
    {kTag1555, 16, {0x8000, 15, 1}, {0x7C00, 10, 5}, {0x03E0, 5, 5}, {0x001F, 0, 5}},
    {kTag4444, 16, {0xF000, 12, 4}, {0x0F00, 8, 4}, {0x00F0, 4, 4}, {0x000F, 0, 4}},
    {kTag8888, 32, {0xFF000000, 24, 8}, {0xFF0000, 16, 8}, {0xFF00, 8, 8}, {0xFF, 0, 8}},
    {kTagPnt2, 32, {}, {}, {}, {}},
    {kTagPnt3, 32, {}, {}, {}, {}},
};

// The layout of a fixed tag, or null for block tags and unknown tags.
constexpr const STagLayout* FindTagLayout(uint32_t tag) {
    for (const STagLayout& layout : kTagLayouts)
        if (layout.tag == tag)
            return &layout;
    return nullptr;
}

} // namespace mmp
