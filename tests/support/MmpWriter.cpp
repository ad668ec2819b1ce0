/*
 * Assembles image files from a header description and pixel bytes prepared separately. ForTag
 * fills the header fields that follow from the tag, the caller may then alter them and put encoder
 * output into pixels, and Build serialises the result without checking that the parts agree. The
 * encoders share no state: Pixels16 and Pixels32 store words as they are, EncodeBlocks cuts a
 * picture into 4 x 4 squares for EncodeDxt1Block, and PackPnt3 makes runs.
 */
#include "tests/support/MmpWriter.h"

#include "core/ByteReader.h"
#include "render/MmpFormat.h"

#include <algorithm>
#include <limits>

SMmpFile SMmpFile::ForTag(uint32_t tag, uint32_t width, uint32_t height, uint32_t levelCount) {
    SMmpFile file;
    file.tag = tag;
    file.width = width;
    file.height = height;
    file.levelCount = levelCount;
    // Channel layouts exist for tags the lookup knows; block tags and unknown tags keep all twelve
    // channel values at zero.
    if (const mmp::STagLayout* layout = mmp::FindTagLayout(tag)) {
        file.bitsPerPixel = layout->bitsPerPixel;
        const mmp::SChannelLayout* order[4] = {&layout->alpha, &layout->red, &layout->green, &layout->blue};
        for (size_t i = 0; i < 4; ++i)
            file.channels[i] = {order[i]->mask, order[i]->shift, order[i]->bits};
    } else if (mmp::IsBlockTag(tag)) {
        file.bitsPerPixel = tag == mmp::kTagDxt1 ? 4 : 8;
    } else {
        file.bitsPerPixel = 16;
    }
    return file;
}

// Six words and twelve channel words come before the extra size, which puts it at byte 24 + 48 =
// 72, the value of kExtraSizeField. Changing the order here breaks those offsets.
std::vector<std::byte> SMmpFile::Build() const {
    CByteWriter out;
    out.U32(magic);
    out.U32(width);
    out.U32(height);
    out.U32(levelCount);
    out.U32(tag);
    out.U32(bitsPerPixel);
    for (const auto& channel : channels)
        for (uint32_t value : channel)
            out.U32(value);
    // Zero counts as an override; a negative value selects the real size. The extra bytes are
    // written in full either way.
    out.U32(extraSizeOverride >= 0 ? static_cast<uint32_t>(extraSizeOverride) : static_cast<uint32_t>(extra.size()));
    out.Bytes(extra);
    out.Bytes(pixels);
    return std::move(out.Buffer());
}

namespace mmp_pixels {

std::vector<std::byte> Pixels16(std::span<const uint16_t> pixels) {
    CByteWriter out;
    for (uint16_t p : pixels)
        out.U16(p);
    return std::move(out.Buffer());
}

std::vector<std::byte> Pixels32(std::span<const uint32_t> pixels) {
    CByteWriter out;
    for (uint32_t p : pixels)
        out.U32(p);
    return std::move(out.Buffer());
}

void Append(std::vector<std::byte>& to, std::span<const std::byte> more) {
    to.insert(to.end(), more.begin(), more.end());
}

namespace {

// Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFFFF8000 gives 31, 32 and 0, packed as
// 0xFC00.
uint16_t To565(uint32_t argb) {
    return static_cast<uint16_t>((((argb >> 19) & 0x1F) << 11) | (((argb >> 10) & 0x3F) << 5) | ((argb >> 3) & 0x1F));
}

// Repeats the high bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
// 255, and 0 stays 0.
std::array<int, 3> From565(uint16_t c) {
    const int r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

std::array<int, 3> Rgb(uint32_t argb) {
    return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF)};
}

// A weighted sum used just for ordering, from 0 for black to 2550 for white.
int Brightness(uint32_t argb) {
    const auto c = Rgb(argb);
    return c[0] * 3 + c[1] * 6 + c[2];
}

} // namespace

std::array<std::byte, 8> EncodeDxt1Block(std::span<const uint32_t, 16> pixels) {
    const bool transparent = std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) < 128; });
    uint32_t dark = 0, bright = 0;
    // The start values lie outside the range of Brightness, so the first opaque pixel sets both
    // ends. With no opaque pixel both stay 0, which yields a three-colour block.
    int darkValue = std::numeric_limits<int>::max(), brightValue = -1;
    for (uint32_t p : pixels) {
        if (transparent && (p >> 24) < 128)
            continue;
        if (Brightness(p) < darkValue)
            darkValue = Brightness(p), dark = p;
        if (Brightness(p) > brightValue)
            brightValue = Brightness(p), bright = p;
    }
    uint16_t c0 = To565(bright), c1 = To565(dark);
    // Four colours need c0 > c1, three colours c0 <= c1.
    if (transparent ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    const auto e0 = From565(c0), e1 = From565(c1);
    std::array<std::array<int, 3>, 4> palette{e0, e1, {}, {}};
    // Equal end points, as in a block of one colour, also count as three-colour, even when all
    // pixels are opaque.
    const bool four = c0 > c1;
    for (int i = 0; i < 3; ++i) {
        // For ends 255 and 0, four-colour mode gives 170 and 85, three-colour mode the middle 127.
        palette[2][i] = four ? (2 * e0[i] + e1[i]) / 3 : (e0[i] + e1[i]) / 2;
        palette[3][i] = four ? (e0[i] + 2 * e1[i]) / 3 : 0;
    }
    // Entry 3 of a three-colour block means transparent, so opaque pixels must not be matched
    // against its black.
    const int usable = four ? 4 : 3;
    uint32_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t best = 3;
        if (!(transparent && (pixels[i] >> 24) < 128)) {
            const auto c = Rgb(pixels[i]);
            int bestDistance = std::numeric_limits<int>::max();
            for (int k = 0; k < usable; ++k) {
                int d = 0;
                for (int j = 0; j < 3; ++j)
                    d += (c[j] - palette[k][j]) * (c[j] - palette[k][j]);
                if (d < bestDistance)
                    bestDistance = d, best = static_cast<uint32_t>(k);
            }
        }
        // Two bits a pixel, the first pixel in the lowest bits.
        indices |= best << (2 * i);
    }
    std::array<std::byte, 8> block{};
    bytes::StoreU16(block.data(), c0);
    bytes::StoreU16(block.data() + 2, c1);
    bytes::StoreU32(block.data() + 4, indices);
    return block;
}

std::vector<std::byte> EncodeBlocks(std::span<const uint32_t> pixels, uint32_t width, uint32_t height, bool withAlpha) {
    std::vector<std::byte> out;
    for (uint32_t by = 0; by < height / 4; ++by) {
        for (uint32_t bx = 0; bx < width / 4; ++bx) {
            std::array<uint32_t, 16> block{};
            // With width 8, pixel 5 of the second block is read from 1 * 8 + 4 + 1 = 13.
            for (uint32_t i = 0; i < 16; ++i)
                block[i] = pixels[(by * 4 + i / 4) * width + bx * 4 + i % 4];
            if (withAlpha) {
                uint64_t alpha = 0;
                for (uint32_t i = 0; i < 16; ++i)
                    alpha |= uint64_t{block[i] >> 28} << (4 * i);
                std::array<std::byte, 8> alphaBytes{};
                bytes::StoreU32(alphaBytes.data(), static_cast<uint32_t>(alpha));
                bytes::StoreU32(alphaBytes.data() + 4, static_cast<uint32_t>(alpha >> 32));
                Append(out, alphaBytes);
                // The colour block of an alpha format is always read with four colours.
                for (uint32_t& p : block)
                    p |= 0xFF000000;
            }
            const auto colour = EncodeDxt1Block(std::span<const uint32_t, 16>(block));
            Append(out, colour);
        }
    }
    return out;
}

std::vector<std::byte> PackPnt3(std::span<const uint32_t> pixels) {
    constexpr size_t kLongestRun = 128;
    CByteWriter out;
    size_t at = 0;
    while (at < pixels.size()) {
        const bool skip = (pixels[at] >> 24) == 0;
        size_t run = 1;
        while (at + run < pixels.size() && run < kLongestRun && ((pixels[at + run] >> 24) == 0) == skip)
            ++run;
        // The top bit marks a skipped run and the low seven hold the length less one, which is why
        // a run ends at 128. Five skipped pixels give 0x84 and no data; five literal ones give
        // 0x04 and five words.
        out.U8(static_cast<uint8_t>((skip ? 0x80 : 0x00) | (run - 1)));
        if (!skip)
            for (size_t i = 0; i < run; ++i)
                out.U32(pixels[at + i]);
        at += run;
    }
    return std::move(out.Buffer());
}

} // namespace mmp_pixels
