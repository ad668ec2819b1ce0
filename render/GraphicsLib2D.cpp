/*
 * Converts, blends, decodes and rasterises pixels in integer arithmetic over memory the caller
 * hands in. Block decoding first expands each block to sixteen 8888 pixels; ConvertPixel, which
 * row conversion shares, then narrows them when the target is 16-bit. The public fills and
 * softening passes are thin fronts for Rasterise and Filter, which take a flag for the variant.
 * The only state kept between calls is the set of masks from SetConversion, so that call has to
 * come before a conversion with kModeMasks. Most operations refuse a destination that is too small
 * before writing, while row conversion and picture decoding trim the work to what the spans hold.
 */
#include "render/GraphicsLib2D.h"

#include "core/ByteReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kBlockSide = 4;
constexpr size_t kDxt1BlockBytes = 8;
// DXT2 and DXT3 blocks hold 8 bytes of alpha, then 8 bytes of colour laid out as in a DXT1 block.
constexpr size_t kAlphaBlockBytes = 16;

uint32_t A(uint32_t argb) {
    return argb >> 24;
}
uint32_t R(uint32_t argb) {
    return (argb >> 16) & 0xFF;
}
uint32_t G(uint32_t argb) {
    return (argb >> 8) & 0xFF;
}
uint32_t B(uint32_t argb) {
    return argb & 0xFF;
}
// Channels must already be 0 to 255: nothing is masked here, so a larger value would spill into
// the channel above it.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// s over d with s's alpha, rounded to nearest.
uint32_t Over(uint32_t s, uint32_t d) {
    const uint32_t a = A(s);
    // Both early exits give exactly what the arithmetic below would, so they only save work.
    if (a == 0xFF)
        return s;
    if (a == 0)
        return d;
    const uint32_t keep = 0xFF - a;
    // The 127 turns the truncating division into rounding: 200 over 100 at alpha 128 gives (25600
    // + 12700 + 127) / 255 = 150. The destination's own alpha does not weigh its colour.
    auto mix = [&](uint32_t sc, uint32_t dc) { return (sc * a + dc * keep + 127) / 255; };
    // Cannot pass 255, because the destination adds at most keep, which is 255 - a.
    const uint32_t alpha = a + (A(d) * keep + 127) / 255;
    return Argb(alpha, mix(R(s), R(d)), mix(G(s), G(d)), mix(B(s), B(d)));
}

// A 565 colour of a block to 888.
uint32_t Expand565(uint16_t c) {
    const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    // The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248
    // | 7 = 255, and 0 stays 0.
    return Argb(0xFF, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

// Weighted average of two colours, rounded down; the alpha is given rather than mixed. Channels
// 255 and 0 with weights 2 and 1 give 170. The weights must not both be 0.
uint32_t Mix(uint32_t c0, uint32_t c1, uint32_t w0, uint32_t w1, uint32_t alpha) {
    const uint32_t sum = w0 + w1;
    return Argb(alpha, (R(c0) * w0 + R(c1) * w1) / sum, (G(c0) * w0 + G(c1) * w1) / sum,
                (B(c0) * w0 + B(c1) * w1) / sum);
}

// The 16 pixels of a colour block; three colours and transparent black when
// the first colour is not above the second, unless four colours are forced.
void DecodeColourBlock(const std::byte* block, bool forceFour, std::array<uint32_t, 16>& out) {
    const uint16_t c0 = bytes::LoadU16(block);
    const uint16_t c1 = bytes::LoadU16(block + 2);
    const uint32_t bits = bytes::LoadU32(block + 4);
    std::array<uint32_t, 4> palette{Expand565(c0), Expand565(c1), 0, 0};
    // The raw 565 values are compared, so their order in the block selects the mode; equal colours
    // take the three-colour branch.
    if (forceFour || c0 > c1) {
        palette[2] = Mix(palette[0], palette[1], 2, 1, 0xFF);
        palette[3] = Mix(palette[0], palette[1], 1, 2, 0xFF);
    } else {
        palette[2] = Mix(palette[0], palette[1], 1, 1, 0xFF);
        palette[3] = 0;
    }
    // Two bits per pixel, lowest bits first, row by row from the top left: pixel 5 (second row,
    // second column) uses bits 10 and 11.
    for (uint32_t i = 0; i < 16; ++i)
        out[i] = palette[(bits >> (2 * i)) & 3];
}

} // namespace

// The mode is ignored. The masks stay in force for every later kModeMasks conversion through this
// object, whoever makes it, until the next call.
void CGraphicsProcessor2D::SetConversion(int /*mode*/, uint32_t alphaMask, uint32_t redMask, uint32_t greenMask,
                                         uint32_t blueMask) {
    const SPixelFormat format = SPixelFormat::FromMasks(16, alphaMask, redMask, greenMask, blueMask);
    masks.Set(&format);
}

// Channels are cut to their top bits without rounding or dithering: 0xFFFF8040 in 565 gives 31, 32
// and 8, which pack to 0xFC08. In 1555 the alpha bit is set from alpha 128 upwards.
uint16_t CGraphicsProcessor2D::ConvertPixel(uint32_t argb, int mode) const {
    const uint32_t a = A(argb), r = R(argb), g = G(argb), b = B(argb);
    switch (mode) {
    case kMode565:
        return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    case kMode555:
        return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    case kMode1555:
        return static_cast<uint16_t>(((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    case kMode4444:
        return static_cast<uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
    case kModeMasks:
        return static_cast<uint16_t>(masks.FromARGB8888(argb));
    default:
        return 0;
    }
}

uint32_t CGraphicsProcessor2D::ConvertRow(std::span<std::byte> destination, std::span<const std::byte> source, int mode,
                                          uint32_t pixelCount) const {
    // The valid modes run without a gap from -1 to 3, so a range test is enough. Without it an
    // unknown mode would fill the row with zeros and count them as converted.
    if (mode < kModeMasks || mode > kMode4444)
        return 0;
    const size_t count = std::min<size_t>({pixelCount, destination.size() / 2, source.size() / 4});
    std::byte* out = destination.data();
    const std::byte* in = source.data();
    for (size_t i = 0; i < count; ++i)
        bytes::StoreU16(out + 2 * i, ConvertPixel(bytes::LoadU32(in + 4 * i), mode));
    return static_cast<uint32_t>(count);
}

bool CGraphicsProcessor2D::DecodePicture(std::span<uint32_t> destination, std::span<const std::byte> source,
                                         uint32_t pixelCount, bool packed) const {
    const size_t wanted = std::min<size_t>(pixelCount, destination.size());
    size_t at = 0;
    size_t read = 0;
    // Advances both positions and checks neither span, so callers must pass a count that fits what
    // is left of each.
    auto layLiteral = [&](size_t count) {
        for (size_t i = 0; i < count; ++i, ++at, read += 4)
            destination[at] = Over(bytes::LoadU32(source.data() + read), destination[at]);
    };
    if (!packed) {
        const size_t count = std::min(wanted, source.size() / 4);
        layLiteral(count);
        return count == pixelCount;
    }
    while (at < wanted) {
        if (read >= source.size())
            return false;
        const uint32_t control = std::to_integer<uint32_t>(source[read++]);
        // The low seven bits hold the length less one: 0x02 lays 3 pixels from 12 bytes, 0x83
        // skips 4 pixels and has no bytes after it.
        const size_t run = (control & 0x7F) + 1;
        const size_t count = std::min(run, wanted - at);
        if (control & 0x80) {
            at += count;
            continue;
        }
        // The source ends inside this run: the whole pixels still there are laid before failing,
        // and a trailing part of a pixel is dropped.
        if ((source.size() - read) / 4 < count) {
            layLiteral((source.size() - read) / 4);
            return false;
        }
        layLiteral(count);
        // A run that goes past the end of the picture still owns its bytes.
        read += 4 * (run - count);
    }
    // False here means the destination was shorter than pixelCount, even though all of it was
    // covered.
    return wanted == pixelCount;
}

bool CGraphicsProcessor2D::HalvePicture(std::span<uint32_t> destination, std::span<const uint32_t> source,
                                        uint32_t newSide) const {
    const uint64_t side = newSide;
    // Dividing the sizes avoids forming 4 x side x side, which could overflow for a huge side.
    // Side 0 is tested first to avoid dividing by zero, and then succeeds without writing.
    if (side != 0 && (destination.size() / side < side || source.size() / 4 / side < side))
        return false;
    const size_t stride = 2 * static_cast<size_t>(side);
    for (size_t y = 0; y < side; ++y) {
        for (size_t x = 0; x < side; ++x) {
            const uint32_t p[4] = {source[2 * y * stride + 2 * x], source[2 * y * stride + 2 * x + 1],
                                   source[(2 * y + 1) * stride + 2 * x], source[(2 * y + 1) * stride + 2 * x + 1]};
            auto average = [&](uint32_t (*channel)(uint32_t)) {
                // Adding 2 rounds to nearest: 10, 10, 11 and 12 give 45 / 4 = 11. Alpha is
                // averaged like the colours and does not weigh them.
                return (channel(p[0]) + channel(p[1]) + channel(p[2]) + channel(p[3]) + 2) / 4;
            };
            destination[y * side + x] = Argb(average(A), average(R), average(G), average(B));
        }
    }
    return true;
}

bool CGraphicsProcessor2D::DecodeBlocks(std::span<std::byte> destination, uint32_t pitch,
                                        std::span<const std::byte> source, int decoder, uint32_t width,
                                        uint32_t height) const {
    struct SDecoder {
        EBlockKind kind;
        int mode;
    };
    // Indexed by the decoder number, so the order is part of the interface. The 565 and 555
    // targets have no alpha bit, so DXT1's transparent pixels come out as plain black there.
    static constexpr SDecoder kDecoders[kDecoderCount] = {{EBlockKind::Dxt1, kMode565},
                                                          {EBlockKind::Dxt1, kMode555},
                                                          {EBlockKind::Dxt1, kMode1555},
                                                          {EBlockKind::Dxt2, kMode4444},
                                                          {EBlockKind::Dxt3, kMode4444}};
    if (decoder < 0 || decoder >= kDecoderCount)
        return false;
    return DecodeBlocksTo(destination, pitch, source, kDecoders[decoder].kind, kDecoders[decoder].mode, false, width,
                          height);
}

bool CGraphicsProcessor2D::DecodeBlocksTo(std::span<std::byte> destination, uint32_t pitch,
                                          std::span<const std::byte> source, EBlockKind kind, int mode, bool to8888,
                                          uint32_t width, uint32_t height) const {
    // An empty image succeeds before the mode and pitch are looked at.
    if (width == 0 || height == 0)
        return true;
    const uint64_t pixelBytes = to8888 ? 4 : 2;
    if (!to8888 && (mode < kModeMasks || mode > kMode4444))
        return false;
    if (!SurfaceRowsFit(destination.size(), height, pitch, width * pixelBytes))
        return false;

    const size_t blockBytes = kind == EBlockKind::Dxt1 ? kDxt1BlockBytes : kAlphaBlockBytes;
    // Rounded up so that a partial block at the right or bottom edge is still read: a width of 5
    // takes 2 blocks.
    const uint32_t across = (width + kBlockSide - 1) / kBlockSide;
    const uint32_t down = (height + kBlockSide - 1) / kBlockSide;
    std::array<std::byte, kAlphaBlockBytes> block{};
    std::array<uint32_t, 16> pixels{};
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            const uint64_t at = (uint64_t{by} * across + bx) * blockBytes;
            // Cleared for each block, or a truncated one would keep bytes of the block before it.
            // An all-zero block decodes to opaque black in DXT1 and to fully clear pixels in the
            // other kinds.
            block.fill(std::byte{0});
            if (at < source.size())
                std::memcpy(block.data(), source.data() + at, std::min<uint64_t>(blockBytes, source.size() - at));

            if (kind == EBlockKind::Dxt1) {
                DecodeColourBlock(block.data(), false, pixels);
            } else {
                // These kinds always use four colours, whatever the order of the two; their
                // transparency comes from the alpha half alone.
                DecodeColourBlock(block.data() + 8, true, pixels);
                const uint32_t alphaLow = bytes::LoadU32(block.data());
                const uint32_t alphaHigh = bytes::LoadU32(block.data() + 4);
                for (uint32_t i = 0; i < 16; ++i) {
                    // Four bits per pixel, with pixels 0 to 7 in the low word and 8 to 15 in the
                    // high one. Multiplying by 17 spreads 0 to 15 over 0 to 255, so 8 becomes 136.
                    const uint32_t a4 = ((i < 8 ? alphaLow >> (4 * i) : alphaHigh >> (4 * (i - 8))) & 0xF);
                    const uint32_t a = a4 * 17;
                    uint32_t c = pixels[i];
                    // DXT2 colours are stored multiplied by their alpha.
                    if (kind == EBlockKind::Dxt2 && a != 0) {
                        // Divides the alpha back out, rounded: 64 at alpha 136 gives (16320 + 68)
                        // / 136 = 120. The clamp is needed because a stored colour can exceed its
                        // alpha. Alpha 0 is kept away from the division.
                        auto lift = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
                        c = Argb(0, lift(R(c)), lift(G(c)), lift(B(c)));
                    }
                    pixels[i] = (c & 0x00FFFFFF) | (a << 24);
                }
            }

            // Writes only the part of the block that lies inside the image, so a 1 x 1 level takes
            // just pixel 0.
            for (uint32_t py = 0; py < kBlockSide; ++py) {
                const uint32_t y = by * kBlockSide + py;
                if (y >= height)
                    break;
                std::byte* row = destination.data() + uint64_t{y} * pitch;
                for (uint32_t px = 0; px < kBlockSide; ++px) {
                    const uint32_t x = bx * kBlockSide + px;
                    if (x >= width)
                        break;
                    const uint32_t argb = pixels[py * kBlockSide + px];
                    if (to8888)
                        bytes::StoreU32(row + 4 * uint64_t{x}, argb);
                    else
                        bytes::StoreU16(row + 2 * uint64_t{x}, ConvertPixel(argb, mode));
                }
            }
        }
    }
    return true;
}

// Built on the first call and shared by all callers, including the masks it remembers.
CGraphicsProcessor2D& GetGraphicsProcessor() {
    static CGraphicsProcessor2D processor;
    return processor;
}

namespace {

// A point in doubled pixel coordinates, where pixel (x, y) has its centre at (2x + 1, 2y + 1).
struct SPoint {
    int64_t x, y;
};

// Twice the signed area of (a, b, p): positive inside a triangle whose
// corners run clockwise on the screen (y down), the order the fill puts them in.
int64_t Edge(const SPoint& a, const SPoint& b, const SPoint& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Pixel centres on an edge belong to top edges (horizontal, running right in
// clockwise order) and left edges (running up), so two triangles sharing an
// edge fill each pixel once.
bool OwnsTies(const SPoint& a, const SPoint& b) {
    return (a.y == b.y && b.x > a.x) || b.y < a.y;
}

uint16_t TexelAlpha(const STriangleRecord& record, int64_t u, int64_t v) {
    // The column is checked against the row length, or a u past the end would read from the next
    // row. With 512-byte rows, 255 is the last column that passes.
    if (u < 0 || v < 0 || static_cast<uint64_t>(u) * 2 + 2 > record.textureRowBytes)
        return 0;
    const uint64_t at = static_cast<uint64_t>(v) * record.textureRowBytes + static_cast<uint64_t>(u) * 2;
    if (at + 2 > record.texture.size())
        return 0;
    // Keeps the top four bits, the alpha of a 4444 texel, and leaves the colour black.
    return bytes::LoadU16(record.texture.data() + at) & 0xF000;
}

} // namespace

bool CGraphicsProcessor2D::FillTriangle(const STriangleRecord& record) const {
    return Rasterise(record, false);
}

bool CGraphicsProcessor2D::FillTexturedTriangle(const STriangleRecord& record) const {
    return Rasterise(record, true);
}

bool CGraphicsProcessor2D::Rasterise(const STriangleRecord& record, bool textured) const {
    if (!SurfaceRowsFit(record.destination.size(), record.height, record.pitch, uint64_t{record.width} * 2))
        return false;
    // Corners at twice their size, so that pixel centres are whole numbers.
    std::array<SPoint, 3> p;
    std::array<STriangleRecord::SCorner, 3> c = record.corners;
    for (size_t i = 0; i < 3; ++i)
        p[i] = {int64_t{c[i].x} * 2, int64_t{c[i].y} * 2};
    int64_t area = Edge(p[0], p[1], p[2]);
    // Corners in one line cover nothing, which counts as success; this also keeps the divisions by
    // area below from dividing by zero.
    if (area == 0)
        return true;
    // Swapping two corners reverses the winding, so either order fills alike. The texture corners
    // must be swapped along with the points, or u and v would go to the wrong corners.
    if (area < 0) {
        std::swap(p[1], p[2]);
        std::swap(c[1], c[2]);
        area = -area;
    }
    // The bounding box is clipped to the destination, which keeps the row writes inside it. A
    // triangle wholly outside leaves a minimum above its maximum, so the loops do not run.
    const int64_t minX = std::max<int64_t>(0, std::min({c[0].x, c[1].x, c[2].x}));
    const int64_t minY = std::max<int64_t>(0, std::min({c[0].y, c[1].y, c[2].y}));
    const int64_t maxX = std::min<int64_t>(int64_t{record.width} - 1, std::max({c[0].x, c[1].x, c[2].x}));
    const int64_t maxY = std::min<int64_t>(int64_t{record.height} - 1, std::max({c[0].y, c[1].y, c[2].y}));
    const bool ties[3] = {OwnsTies(p[1], p[2]), OwnsTies(p[2], p[0]), OwnsTies(p[0], p[1])};
    for (int64_t y = minY; y <= maxY; ++y) {
        std::byte* row = record.destination.data() + static_cast<uint64_t>(y) * record.pitch;
        for (int64_t x = minX; x <= maxX; ++x) {
            const SPoint centre{2 * x + 1, 2 * y + 1};
            // Each value belongs to the edge opposite corner i, in the same order as ties, and the
            // three add up to area. For corners (0,0), (4,0), (0,4), area is 64 and pixel (0,0)
            // gets 48, 8 and 8. Pixel (3,0) gets 0 for the slanted edge, which runs down and owns
            // no ties, so it is left out.
            const int64_t w[3] = {Edge(p[1], p[2], centre), Edge(p[2], p[0], centre), Edge(p[0], p[1], centre)};
            bool inside = true;
            for (int i = 0; i < 3 && inside; ++i)
                inside = w[i] > 0 || (w[i] == 0 && ties[i]);
            if (!inside)
                continue;
            uint16_t value = kSolidTexel;
            if (textured) {
                // The edge values serve as the corner weights, so a corner's texel counts more the
                // nearer the pixel is to it.
                const int64_t u = (w[0] * c[0].u + w[1] * c[1].u + w[2] * c[2].u) / area;
                const int64_t v = (w[0] * c[0].v + w[1] * c[1].v + w[2] * c[2].v) / area;
                value = TexelAlpha(record, u, v);
            }
            // Replaces the pixel without blending; a clear texel erases what an earlier triangle
            // left there.
            bytes::StoreU16(row + 2 * x, value);
        }
    }
    return true;
}

bool CGraphicsProcessor2D::FilterBitmapA(std::span<std::byte> memory, uint32_t width, uint32_t height) const {
    return Filter(memory, width, height, true);
}

bool CGraphicsProcessor2D::FilterBitmapB(std::span<std::byte> memory, uint32_t width, uint32_t height) const {
    return Filter(memory, width, height, false);
}

bool CGraphicsProcessor2D::Filter(std::span<std::byte> memory, uint32_t width, uint32_t height, bool across) const {
    const uint64_t count = uint64_t{width} * height;
    if (count == 0)
        return true;
    // Dividing by width is possible only because an empty bitmap has already returned.
    if (memory.size() / 2 / width < height)
        return false;
    // Works from a copy, since writing in place would feed already softened texels into the sums
    // of their neighbours.
    std::vector<uint16_t> texels(static_cast<size_t>(count));
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = bytes::LoadU16(memory.data() + 2 * i);
    for (uint64_t y = 0; y < height; ++y) {
        for (uint64_t x = 0; x < width; ++x) {
            // At a border the missing neighbour stays the texel itself, so the weights still add
            // up to 4.
            uint64_t before = y * width + x, after = before;
            if (across) {
                before -= x > 0 ? 1 : 0;
                after += x + 1 < width ? 1 : 0;
            } else {
                before -= y > 0 ? width : 0;
                after += y + 1 < height ? width : 0;
            }
            const uint16_t a = texels[before], m = texels[y * width + x], b = texels[after];
            uint16_t out = 0;
            for (uint32_t shift = 0; shift < 16; shift += 4) {
                // Each 4-bit channel is averaged separately: 0, 15, 0 gives (30 + 2) / 4 = 8. The
                // largest result is (60 + 2) / 4 = 15, so nothing carries into the next channel.
                const uint32_t sum = ((a >> shift) & 0xF) + 2 * ((m >> shift) & 0xF) + ((b >> shift) & 0xF);
                out = static_cast<uint16_t>(out | (((sum + 2) / 4) << shift));
            }
            bytes::StoreU16(memory.data() + 2 * (y * width + x), out);
        }
    }
    return true;
}
