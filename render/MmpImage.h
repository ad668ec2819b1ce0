#pragma once

// CMmpImage: an .mmp image read from bytes in memory (an archive entry or a
// file read whole), checked against those bytes before anything uses it, and
// the copy of its levels into surface memory in a target pixel format.
//
// The image refers to the caller's bytes and must not outlive them. Parse
// refuses a header that does not fit the file: a wrong magic, an empty side,
// more levels than the larger side can halve into (log2 + 1), bits per pixel
// other than 4, 8, 16 or 32 (or other than the tag's own for the fixed tags),
// an extra block or a level past the end of the data. "PNT3" data are a packed
// stream whose length is the rest of the file; they are not sized per level.
//
// Filling a level never reads past the image's data nor writes past the
// target memory; rows advance by the target's pitch.

#include "render/MmpFormat.h"
#include "render/PixelFormatInfo.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct SMmpHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levelCount = 0;
    uint32_t tag = 0;
    uint32_t bitsPerPixel = 0;
    mmp::SChannelLayout alpha, red, green, blue;
    uint32_t extraSize = 0;
};

// Locked surface memory of one level: `pitch` bytes from row to row, pixels in
// `format`. A block format (FourCC) holds the level's blocks as they stand.
struct SMmpTarget {
    std::span<std::byte> memory;
    uint32_t pitch = 0;
    SPixelFormat format;
};

class CMmpImage {
public:
    // Throws CFormatError naming the source, the offset and the fault.
    static CMmpImage Parse(std::span<const std::byte> file, const std::string& sourceName);
    // The same without throwing: no image, and the fault in *error (traced too).
    static std::optional<CMmpImage> TryParse(std::span<const std::byte> file, const std::string& sourceName,
                                             std::string* error = nullptr);

    const SMmpHeader& Header() const { return header; }
    std::span<const std::byte> ExtraBlock() const { return extra; }
    std::span<const std::byte> PixelData() const { return pixels; }

    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
    uint64_t LevelSize(uint32_t level) const;
    // From the start of the pixel data: S x 4 x (4^k - 1) / (3 x 4^k), S the
    // size of level 0, rounded down.
    uint64_t LevelOffset(uint32_t level) const;

    // The pixel format to look for on the device: the tag as FourCC for block
    // tags, the header's channel masks otherwise.
    SPixelFormat PixelFormat() const;

    // Fills one target per level, starting at level `skip` of the file (its
    // offset by the formula, then level after level). Answers the bytes
    // written, counted at the target's bits per pixel; 0 when skip is not a
    // level of the file. A block image meeting an RGB target other than 565,
    // 555, 1555, 4444 or 8888 is fatal ("Can't find decode format.").
    uint64_t FillLevels(std::span<const SMmpTarget> targets, uint32_t skip) const;

    // One level whose data start at `source` (w x h pixels) into a target;
    // answers the bytes written, 0 when the target memory is too small.
    uint64_t FillLevel(std::span<const std::byte> source, uint32_t width, uint32_t height,
                       const SMmpTarget& target) const;

private:
    SMmpHeader header;
    std::span<const std::byte> extra;
    std::span<const std::byte> pixels;
};
