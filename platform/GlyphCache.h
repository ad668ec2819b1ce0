#pragma once

// CGlyphCache: one TrueType font at one pixel size for the game's small text
// windows. Each glyph is rendered once and kept; texts are measured and drawn
// into the caller's 32-bit 0xAARRGGBB pixel buffers.
//
// Texts are single lines of bytes taken as Latin-1 (ASCII draws as itself).
// Every byte is drawn as it stands: '&' is no mnemonic prefix and nothing
// breaks a line. A text paints only inside its box: from x to x plus its
// measured width, from y (the top of the line) to y plus the line height,
// further limited by the buffer and by an optional clip rectangle. Pixels
// take the text colour in proportion to the glyph's coverage; the buffer's
// alpha stays as it was, so a text over an opaque picture keeps it opaque.
//
// A font that cannot be opened leaves the cache closed: it measures 0 and
// draws nothing, and GetLastError names the file and the fault. Faces are
// loaded and glyphs rendered by the text context's font (TextContext.h);
// the cache adds the byte lookup and the drawing into 32-bit pictures. One
// owner draws with it: not thread-safe.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct STextRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A caller's picture: rows top down, `pitch` pixels apart.
struct SPixelBuffer {
    std::span<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
};

class CGlyphCache {
public:
    // The monospaced face the game's text windows use where the system has it.
    static constexpr const char* kDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

    CGlyphCache();
    ~CGlyphCache();
    CGlyphCache(CGlyphCache&&) noexcept;
    CGlyphCache& operator=(CGlyphCache&&) noexcept;
    CGlyphCache(const CGlyphCache&) = delete;
    CGlyphCache& operator=(const CGlyphCache&) = delete;

    // Closes what was open, then opens the font file at that pixel size
    // (1 to 256). False, with the cache closed and GetLastError set, when the
    // file is missing or no font the library can scale.
    bool Open(const std::string& path, uint32_t pixelSize);
    void Close();
    bool IsOpen() const;
    const std::string& GetLastError() const { return lastError; }

    // Pixels from the top of a line to its baseline, and the whole line's height.
    int32_t GetAscent() const;
    int32_t GetLineHeight() const;
    // The sum of the bytes' advances; 0 when closed.
    int32_t MeasureText(std::string_view text) const;
    // Draws the text with the top-left of its box at (x, y) in the 0xRRGGBB colour.
    void DrawText(const SPixelBuffer& target, int32_t x, int32_t y, std::string_view text, uint32_t rgb,
                  const STextRect* clip = nullptr) const;

private:
    struct SFont;
    std::unique_ptr<SFont> font;
    std::string lastError;
};

} // namespace platform
