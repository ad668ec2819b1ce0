/*
 * Reads an .mmp image and writes its mip levels into caller-supplied surfaces. Parse checks the
 * header and the extent of the levels before handing out an image, and the later size and offset
 * arithmetic leans on those checks. FillLevels walks the levels and targets in step, and FillLevel
 * picks the route for one of them: raw blocks, decoded blocks, converted 8888 pixels or plain row
 * copies. Refused targets count as 0 bytes written.
 */
#include "render/MmpImage.h"

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/Trace.h"
#include "render/GraphicsLib2D.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Two 32-bit sides times 32 bits per pixel can need 69 bits, so sizes from an unchecked header
// would overflow 64.
__extension__ typedef unsigned __int128 UWide;

bool IsKnownBitsPerPixel(uint32_t bits) {
    return bits == 4 || bits == 8 || bits == 16 || bits == 32;
}

// Levels a side can halve into: log2 of the larger side, plus the top level.
uint32_t MostLevels(uint32_t width, uint32_t height) {
    // A larger side of 256 gives 9 levels (256 down to 1), and so does 300. Zero sides would give
    // 0; Parse rejects them before calling this.
    return static_cast<uint32_t>(std::bit_width(std::max(width, height)));
}

// Shifting a 32-bit value by 32 or more is undefined, hence the guards. Sides are not held at 1:
// an 8 x 2 image has a level 2 of 2 x 0 pixels, which is 0 bytes. The division comes last so that
// 4-bit pixels count correctly: 128 x 128 gives 8192 bytes.
UWide WideLevelSize(const SMmpHeader& h, uint32_t level) {
    const uint32_t w = level < 32 ? h.width >> level : 0;
    const uint32_t hh = level < 32 ? h.height >> level : 0;
    return UWide{w} * hh * h.bitsPerPixel / 8;
}

// Sums the larger levels in closed form, each taken as a quarter of the one before. A top level of
// 65536 bytes puts level 2 at 65536 * 4 * 15 / 48 = 81920, which is 65536 + 16384. With sides that
// do not halve evenly the result can exceed the sum of the real level sizes: a 5 x 5 image of 8
// bits has level 2 at 31, though its first two levels take 25 + 4 bytes.
UWide WideLevelOffset(const SMmpHeader& h, uint32_t level) {
    const UWide top = WideLevelSize(h, 0);
    const UWide power = UWide{1} << (2 * level);
    return top * 4 * (power - 1) / (3 * power);
}

// The three reads must stay in this order, as the reader moves forward through the file. The name
// goes into each field's description.
mmp::SChannelLayout ReadChannel(CByteReader& in, const char* name) {
    mmp::SChannelLayout channel;
    const std::string what = std::string("the ") + name;
    channel.mask = in.U32((what + " mask").c_str());
    channel.shift = in.U32((what + " shift").c_str());
    channel.bits = in.U32((what + " bits").c_str());
    return channel;
}

// How a block or 8888 image reaches an RGB target: a 16-bit mode or 8888.
struct STargetMode {
    int mode = CGraphicsProcessor2D::kMode565;
    bool to8888 = false;
};

// Compares channel widths, not their positions, whereas RowModeOf compares whole masks. A 32-bit
// target is accepted with or without alpha.
STargetMode DecodeModeFor(const SPixelFormat& format) {
    CPixelFormatInfo info;
    info.Set(&format);
    const auto bits = [&](uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
        return info.alpha.count == a && info.red.count == r && info.green.count == g && info.blue.count == b;
    };
    if (format.bitCount == 32 && info.red.count == 8 && info.green.count == 8 && info.blue.count == 8 &&
        (info.alpha.count == 8 || info.alpha.count == 0))
        return {CGraphicsProcessor2D::kMode565, true};
    if (format.bitCount == 16) {
        if (bits(0, 5, 6, 5))
            return {CGraphicsProcessor2D::kMode565, false};
        if (bits(0, 5, 5, 5))
            return {CGraphicsProcessor2D::kMode555, false};
        if (bits(1, 5, 5, 5))
            return {CGraphicsProcessor2D::kMode1555, false};
        if (bits(4, 4, 4, 4))
            return {CGraphicsProcessor2D::kMode4444, false};
    }
    // No return follows, so this call must not come back.
    ReportFatalError("Can't find decode format.\n");
}

// Must differ from every real conversion mode, since callers tell a match from a miss by this
// value.
constexpr int kNoRowMode = -2;

// The conversion mode whose layout the target has exactly, or kNoRowMode.
int RowModeOf(const SPixelFormat& format) {
    struct SMode {
        int mode;
        uint32_t alpha, red, green, blue;
    };
    static constexpr SMode kModes[] = {
        {CGraphicsProcessor2D::kMode565, 0, 0xF800, 0x07E0, 0x001F},
        {CGraphicsProcessor2D::kMode555, 0, 0x7C00, 0x03E0, 0x001F},
        {CGraphicsProcessor2D::kMode1555, 0x8000, 0x7C00, 0x03E0, 0x001F},
        {CGraphicsProcessor2D::kMode4444, 0xF000, 0x0F00, 0x00F0, 0x000F},
    };
    // A 16-bit format with red and blue swapped matches no row below and gets kNoRowMode, which
    // sends FillLevel to its pixel-by-pixel conversion.
    if (format.bitCount != 16 || !(format.flags & SPixelFormat::kRGB))
        return kNoRowMode;
    for (const SMode& m : kModes)
        if (format.alphaMask == m.alpha && format.redMask == m.red && format.greenMask == m.green &&
            format.blueMask == m.blue)
            return m.mode;
    return kNoRowMode;
}

CGraphicsProcessor2D::EBlockKind BlockKindOf(uint32_t tag) {
    if (tag == mmp::kTagDxt2)
        return CGraphicsProcessor2D::EBlockKind::Dxt2;
    if (tag == mmp::kTagDxt3)
        return CGraphicsProcessor2D::EBlockKind::Dxt3;
    // Other "DXT" tags decode as their colour blocks alone.
    return CGraphicsProcessor2D::EBlockKind::Dxt1;
}

} // namespace

CMmpImage CMmpImage::Parse(std::span<const std::byte> file, const std::string& sourceName) {
    CByteReader in(file, sourceName);
    // Asks for the whole fixed header at once, so a truncated one is reported as such and not as a
    // missing field.
    in.Require(mmp::kHeaderSize, "the .mmp header");
    CMmpImage image;
    SMmpHeader& h = image.header;
    if (in.U32("the magic") != mmp::kMagic)
        in.FailAt(0, "expected the magic \"MMP\", found other bytes");
    h.width = in.U32("the width");
    h.height = in.U32("the height");
    h.levelCount = in.U32("the level count");
    h.tag = in.U32("the format tag");
    h.bitsPerPixel = in.U32("the bits per pixel");
    h.alpha = ReadChannel(in, "alpha");
    h.red = ReadChannel(in, "red");
    h.green = ReadChannel(in, "green");
    h.blue = ReadChannel(in, "blue");
    h.extraSize = in.U32("the extra block size");

    if (h.width == 0 || h.height == 0)
        in.FailAt(4, "expected a width and height of at least 1, found " + std::to_string(h.width) + " x " +
                         std::to_string(h.height));
    // Depends on the zero check above. A 256 x 64 image may have up to 9 levels, as the larger
    // side decides.
    const uint32_t most = MostLevels(h.width, h.height);
    if (h.levelCount == 0 || h.levelCount > most)
        in.FailAt(12, "expected 1 to " + std::to_string(most) + " levels, found " + std::to_string(h.levelCount));
    if (!IsKnownBitsPerPixel(h.bitsPerPixel))
        in.FailAt(20, "expected 4, 8, 16 or 32 bits per pixel, found " + std::to_string(h.bitsPerPixel));
    // Block tags and unknown tags have no layout entry, so for them any of the four known depths
    // passes.
    if (const mmp::STagLayout* layout = mmp::FindTagLayout(h.tag); layout && layout->bitsPerPixel != h.bitsPerPixel)
        in.FailAt(20, "expected " + std::to_string(layout->bitsPerPixel) +
                          " bits per pixel for its format tag, found " + std::to_string(h.bitsPerPixel));

    image.extra = in.Take(h.extraSize, "the extra block");
    image.pixels = in.Take(in.Remaining());
    // The reader now stands at the end of the file, so stepping back by the pixel count gives the
    // offset of the first pixel byte: 86 with an extra block of 10 bytes.
    const uint64_t dataStart = in.Position() - image.pixels.size();

    // This tag skips the extent check, so its data may be shorter than the header implies.
    // FillLevels and the row copy in FillLevel therefore clamp to the bytes present.
    if (h.tag != mmp::kTagPnt3) {
        // Every level, from whichever level a load starts at, lies in the data.
        const UWide available = image.pixels.size();
        for (uint32_t start = 0; start < h.levelCount; ++start) {
            // Checking from level 0 alone would not do. A 5 x 5 image of 8 bits with three levels
            // needs 25 + 4 + 1 = 30 bytes from the top, but a load starting at level 2 needs 31 +
            // 1 = 32.
            UWide end = WideLevelOffset(h, start);
            for (uint32_t level = start; level < h.levelCount; ++level) {
                end += WideLevelSize(h, level);
                if (end > available)
                    in.FailAt(dataStart + image.pixels.size(),
                              "expected level " + std::to_string(level) + " (" +
                                  std::to_string(static_cast<uint64_t>(WideLevelSize(h, level))) +
                                  " bytes) within the pixel data of " + std::to_string(image.pixels.size()) + " bytes");
            }
        }
    }
    return image;
}

// Turns a format fault into an empty result; other exceptions pass through. The error string is
// written only on failure, so a caller's old text survives a success.
std::optional<CMmpImage> CMmpImage::TryParse(std::span<const std::byte> file, const std::string& sourceName,
                                             std::string* error) {
    try {
        return Parse(file, sourceName);
    } catch (const CFormatError& fault) {
        Trace("Can't read image: %s\n", fault.what());
        if (error)
            *error = fault.what();
        return std::nullopt;
    }
}

uint32_t CMmpImage::LevelWidth(uint32_t level) const {
    return level < 32 ? header.width >> level : 0;
}

uint32_t CMmpImage::LevelHeight(uint32_t level) const {
    return level < 32 ? header.height >> level : 0;
}

uint64_t CMmpImage::LevelSize(uint32_t level) const {
    return static_cast<uint64_t>(WideLevelSize(header, std::min(level, 32u)));
}

// Capping the level at 31 keeps the power of four within 62 bits; a larger level gets the offset
// of level 31.
uint64_t CMmpImage::LevelOffset(uint32_t level) const {
    return static_cast<uint64_t>(WideLevelOffset(header, std::min(level, 31u)));
}

// Block images are described by their tag alone, the rest by the masks stored in the file and not
// by the table of tag layouts.
SPixelFormat CMmpImage::PixelFormat() const {
    if (mmp::IsBlockTag(header.tag))
        return SPixelFormat::FromFourCC(header.tag);
    return SPixelFormat::FromMasks(header.bitsPerPixel, header.alpha.mask, header.red.mask, header.green.mask,
                                   header.blue.mask);
}

// The first target receives level `skip`, the next one the level below it in size. Surplus targets
// are ignored, and with too few targets the smallest levels are left out.
uint64_t CMmpImage::FillLevels(std::span<const SMmpTarget> targets, uint32_t skip) const {
    if (skip >= header.levelCount)
        return 0;
    // Clamped so that subspan below stays valid even where the pixel data is short.
    uint64_t at = std::min<uint64_t>(LevelOffset(skip), pixels.size());
    uint64_t written = 0;
    uint32_t level = skip;
    for (const SMmpTarget& target : targets) {
        if (level >= header.levelCount)
            break;
        written += FillLevel(pixels.subspan(static_cast<size_t>(at)), LevelWidth(level), LevelHeight(level), target);
        // Moves on even when the target was refused, so one bad target does not shift the levels
        // that follow.
        at = std::min<uint64_t>(at + LevelSize(level), pixels.size());
        ++level;
    }
    return written;
}

uint64_t CMmpImage::FillLevel(std::span<const std::byte> source, uint32_t width, uint32_t height,
                              const SMmpTarget& target) const {
    // Reached for the small levels of long, narrow images, where one side has shifted down to 0.
    if (width == 0 || height == 0)
        return 0;
    const SPixelFormat& format = target.format;
    const uint64_t sourceLevel = uint64_t{width} * height * header.bitsPerPixel / 8;
    const bool blockImage = mmp::IsBlockTag(header.tag);

    if (format.flags & SPixelFormat::kFourCC) {
        // Blocks into a block surface of the same kind go as they stand.
        if (!blockImage || format.fourCC != header.tag)
            return 0;
        const uint64_t count = std::min<uint64_t>(sourceLevel, source.size());
        // All or nothing: a block surface that is too small is left untouched.
        if (count > target.memory.size())
            return 0;
        std::memcpy(target.memory.data(), source.data(), static_cast<size_t>(count));
        return count;
    }

    const uint64_t targetPixelBytes = format.bitCount / 8;
    const uint64_t targetRow = uint64_t{width} * targetPixelBytes;
    // Covers all the row writes below, which do no bounds checks of their own on the target.
    // Formats under 8 bits give 0 bytes per pixel and are refused.
    if (targetPixelBytes == 0 || !SurfaceRowsFit(target.memory.size(), height, target.pitch, targetRow))
        return 0;
    // Leaves out the pitch padding: 64 x 64 pixels at 16 bits count as 8192 bytes whatever the
    // pitch.
    const uint64_t written = uint64_t{width} * height * format.bitCount / 8;
    CGraphicsProcessor2D& processor = GetGraphicsProcessor();

    if (blockImage) {
        const STargetMode mode = DecodeModeFor(format);
        processor.DecodeBlocksTo(target.memory, target.pitch, source, BlockKindOf(header.tag), mode.mode, mode.to8888,
                                 width, height);
        return written;
    }

    const uint64_t sourceRow = uint64_t{width} * header.bitsPerPixel / 8;
    if (header.tag == mmp::kTag8888 && format.bitCount != 32) {
        // Both conversions below read full rows, so a short source is refused before anything is
        // written.
        if (source.size() < sourceLevel)
            return 0;
        // The usual 16-bit layouts go through the processor's row conversion.
        if (const int mode = RowModeOf(format); mode != kNoRowMode) {
            for (uint64_t y = 0; y < height; ++y)
                processor.ConvertRow(target.memory.subspan(static_cast<size_t>(y * target.pitch), width * 2),
                                     source.subspan(static_cast<size_t>(y * sourceRow), width * 4), mode, width);
            return written;
        }
        CPixelFormatInfo info;
        info.Set(&format);
        for (uint64_t y = 0; y < height; ++y) {
            const std::byte* in = source.data() + y * sourceRow;
            std::byte* out = target.memory.data() + y * target.pitch;
            for (uint64_t x = 0; x < width; ++x) {
                const uint32_t value = info.FromARGB8888(bytes::LoadU32(in + 4 * x));
                // Stores the low byte first, so a 16-bit 0xF81F goes out as 1F, F8. The loop also
                // serves 24-bit targets, with three bytes a pixel.
                for (uint64_t b = 0; b < targetPixelBytes; ++b)
                    out[x * targetPixelBytes + b] = static_cast<std::byte>((value >> (8 * b)) & 0xFF);
            }
        }
        return written;
    }

    // The same layout: each row as it stands, at most what the target row holds.
    const uint64_t copied = std::min(sourceRow, targetRow);
    for (uint64_t y = 0; y < height; ++y) {
        const uint64_t from = y * sourceRow;
        // Data may end before the level does. The row it ends in is copied in part, and later
        // target rows keep their old contents.
        if (from >= source.size())
            break;
        std::memcpy(target.memory.data() + y * target.pitch, source.data() + from,
                    static_cast<size_t>(std::min<uint64_t>(copied, source.size() - from)));
    }
    return written;
}
