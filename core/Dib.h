#pragma once

// A device-independent bitmap in the BMP file layout: a 40-byte information
// header, three colour masks (bit-field 16- and 32-bit bitmaps) or a colour
// table, and the pixel rows, each padded to a multiple of 4 bytes.
//
//   file header (14)  u16 "BM", u32 file size, u16 0, u16 0, u32 offset of the bits
//   info header (40)  u32 header size, i32 width, i32 height (< 0: top-down),
//                     u16 planes, u16 bits per pixel, u32 compression (0 or 3),
//                     u32 image size (0: computed), i32 x/y resolution,
//                     u32 used colours, u32 important colours
//   masks (12)        red, green, blue, when the compression is 3
//   colour table      4 bytes per entry: blue, green, red, reserved
//   rows              bottom row first unless the height is negative
//
// Screenshots and captured movie frames are written through it; texture code
// reads bitmap files through it. Read checks every header field against the
// file before it allocates or uses it, so a hostile file gives a refusal, never
// a large allocation or a read out of bounds. Larger (newer) information
// headers are read; the bitmap is always written with the 40-byte header.
//
// Failures do not show anything: Read and Write answer 0 and keep the text
// the user should see (GetLastMessage) and what exactly was wrong
// (GetLastProblem); the application shell shows the message. The bitmap owns
// its memory and is released before every read and after a failed one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct SBitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// A colour table entry as the file stores it.
struct SRgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};

// A display palette entry.
struct SPaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
};

// A locked display surface as the renderer hands it over: the caller holds the
// display lock and keeps the surface locked while the view is in use.
struct SSurfacePixels {
    int32_t width = 0;
    int32_t height = 0;
    int64_t pitch = 0; // bytes from one row to the next
    uint32_t bitsPerPixel = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    const std::byte* pixels = nullptr;
};

struct SDibRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct SDibSize {
    int32_t width = 0;
    int32_t height = 0;
};

class CDib {
public:
    static constexpr uint32_t kCompressionRgb = 0;
    static constexpr uint32_t kCompressionBitFields = 3;

    CDib() = default;

    // Reads a bitmap file from the stream's current position; 1, or 0 with the
    // bitmap released ("read error 1", "Invalid bitmap file", "Read error 1").
    int Read(std::istream& file);
    // Writes the file form; 1, or 0 ("write error"). The colour table, when the
    // bitmap has one, is written between the header and the rows.
    int Write(std::ostream& file);
    // Builds the display palette from the colour table; 0 without one.
    int CreatePalette();
    // A bitmap of the given form without rows: 16 and 32 bits carry the masks
    // (compression 3), other depths none. False for an impossible form.
    bool Create(int32_t width, int32_t height, uint32_t bitsPerPixel, uint32_t redMask, uint32_t greenMask,
                uint32_t blueMask);
    // Allocates zeroed rows, padded as the header describes them.
    void AllocateBits();
    // Width and height (rows, whatever their order), or 0, 0 without a header.
    SDibSize GetSize() const;
    void Release();

    // Copies a rectangle of a locked surface into a new bitmap of the surface's
    // depth and masks, its last row first (16, 24 and 32 bits; other depths
    // copy nothing). A rectangle outside the surface is fatal.
    static std::unique_ptr<CDib> FromSurface(const SSurfacePixels& surface, const SDibRect& rect);
    static std::unique_ptr<CDib> FromSurface(const SSurfacePixels& surface);

    bool HasHeader() const { return hasHeader; }
    const SBitmapInfoHeader& GetInfoHeader() const { return info; }
    bool IsTopDown() const { return info.height < 0; }
    // Red, green and blue masks of a bit-field bitmap, else zeros.
    const std::array<uint32_t, 3>& GetMasks() const { return masks; }
    const std::vector<SRgbQuad>& GetColorTable() const { return colorTable; }
    uint32_t GetColorCount() const { return colorCount; }
    uint32_t GetExtraBytes() const { return extraBytes; }
    uint32_t GetImageSize() const { return imageSize; }
    // Bytes from one row to the next.
    uint32_t GetRowPitch() const;
    std::span<std::byte> GetBits() { return bits; }
    std::span<const std::byte> GetBits() const { return bits; }
    const std::vector<SPaletteEntry>& GetPalette() const { return palette; }

    // The message the user should see about the last failed Read or Write.
    const std::string& GetLastMessage() const { return lastMessage; }
    // What was wrong, for logs and tests.
    const std::string& GetLastProblem() const { return lastProblem; }

private:
    int Fail(const char* message, std::string problem);

    bool hasHeader = false;
    SBitmapInfoHeader info;
    std::array<uint32_t, 3> masks{};
    std::vector<SRgbQuad> colorTable;
    std::vector<std::byte> bits;
    uint32_t imageSize = 0;
    uint32_t colorCount = 0;
    uint32_t extraBytes = 0;
    std::vector<SPaletteEntry> palette;
    std::string lastMessage;
    std::string lastProblem;
};
