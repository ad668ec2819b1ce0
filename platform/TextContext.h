#pragma once

// The interface's text drawing: TrueType fonts made by point size and a text
// context that measures texts and draws them into a surface's pixels with the
// DrawText layout rules the interface uses (alignment, single line, word
// break, tab expansion, measure only, the '&' prefix, clipping to the box).
// A text's bytes become characters through its code page (CodePage.h).
//
// Fonts are rendered at 96 dots per inch; a font's size is its character
// height in pixels, as a negative logical height is on that display. Widths
// are the sums of the characters' advances, without kerning, so a text
// measures the same wherever it is cut. Colours are COLORREF values
// (0x00BBGGRR). Drawing blends the colour by each glyph's coverage and keeps
// the bits of a pixel outside its colour masks (the alpha of a 32-bit surface).
//
// Text bytes come from the game's archives and from players: every byte
// sequence gives defined characters (an unknown one draws as the replacement
// character), and nothing is drawn outside the target. The font library stays
// inside the .cpp. One owner draws with a context: not thread-safe.

#include "platform/CodePage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// DrawText format flags.
namespace textformat {
inline constexpr uint32_t kLeft = 0x0;
inline constexpr uint32_t kCenter = 0x1;
inline constexpr uint32_t kRight = 0x2;
inline constexpr uint32_t kTop = 0x0;
inline constexpr uint32_t kVCenter = 0x4; // single lines only
inline constexpr uint32_t kBottom = 0x8;  // single lines only
inline constexpr uint32_t kWordBreak = 0x10;
inline constexpr uint32_t kSingleLine = 0x20;
inline constexpr uint32_t kExpandTabs = 0x40;
inline constexpr uint32_t kNoClip = 0x100;
inline constexpr uint32_t kCalcRect = 0x400;
inline constexpr uint32_t kNoPrefix = 0x800;
} // namespace textformat

struct STextSize {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const STextSize&) const = default;
};

struct STextBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const STextBox&) const = default;
};

// A surface's locked pixels: rows top down, `pitch` bytes apart, 16 or 32 bits
// a pixel with these colour masks.
struct STextTarget {
    std::byte* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    uint32_t bitCount = 32;
    uint32_t redMask = 0xFF0000;
    uint32_t greenMask = 0x00FF00;
    uint32_t blueMask = 0x0000FF;
};

// The point size in tenths to a character height in pixels at 96 dots per
// inch, rounded to nearest as the display's own conversion does.
int32_t PointTenthsToPixels(int32_t tenths);

// One TrueType face at one character height. Glyphs are rendered once and
// kept. The program's one glyph renderer: the text windows' glyph cache
// draws with it too. Faces must be scalable and carry a Unicode map.
class CTextFont {
public:
    // The serif face of the interface where the system has it.
    static constexpr const char* kSerifFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    // The fixed-pitch face of the console.
    static constexpr const char* kMonospaceFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    static constexpr int32_t kMaxPixelHeight = 512;

    CTextFont();
    ~CTextFont();
    CTextFont(const CTextFont&) = delete;
    CTextFont& operator=(const CTextFont&) = delete;

    // Opens the face at a character height of 1 to kMaxPixelHeight pixels.
    // False, closed, with GetLastError naming the file and the fault, otherwise.
    bool Open(const std::string& path, int32_t pixelHeight);
    // Opens at the height of a point size in tenths (see PointTenthsToPixels).
    bool OpenPointSize(const std::string& path, int32_t tenths);
    bool IsOpen() const;
    const std::string& GetLastError() const { return lastError; }

    // The logical height the font was asked for (negative: a character height).
    int32_t GetLogicalHeight() const { return -pixelHeight; }
    int32_t GetAscent() const { return ascent; }
    int32_t GetDescent() const { return descent; }
    // Ascent plus descent: the height of a line.
    int32_t GetHeight() const { return ascent + descent; }
    // The advance of 'x', the unit of tab stops.
    int32_t GetAverageCharWidth() const { return averageWidth; }
    int32_t GetAdvance(char32_t code) const;

    struct SGlyph {
        int32_t left = 0; // from the pen to the bitmap's first column
        int32_t top = 0;  // from the baseline up to the bitmap's first row
        int32_t width = 0;
        int32_t rows = 0;
        int32_t advance = 0;
        std::vector<uint8_t> coverage; // rows x width, top down
    };
    const SGlyph& Glyph(char32_t code) const;

private:
    struct SFace;
    std::unique_ptr<SFace> face;
    std::string lastError;
    int32_t pixelHeight = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t averageWidth = 0;
};

// A drawing context over one target: the selected font, the text colour and
// the code page of the texts. Without a target or a font it measures 0 and
// draws nothing.
class CTextContext {
public:
    CTextContext() = default;
    explicit CTextContext(const STextTarget& drawTarget) : target(drawTarget) {}

    void SetTarget(const STextTarget& drawTarget) { target = drawTarget; }
    const STextTarget& GetTarget() const { return target; }
    // Selects a font (not owned); answers the one selected before.
    const CTextFont* SelectFont(const CTextFont* selected);
    const CTextFont* GetFont() const { return font; }
    void SetTextColor(uint32_t colorRef) { textColor = colorRef; }
    uint32_t GetTextColor() const { return textColor; }
    void SetCodePage(const CCodePage* page) { codePage = page; }

    // Every byte sequence's characters measured as they stand ('&' included):
    // width the sum of the advances, height the font's line height.
    STextSize GetTextExtent(std::string_view text) const;
    // Lays the text out in the box and draws it (kCalcRect: only sets the box's
    // right and bottom to what the text needs). Answers the text's height, or
    // with kVCenter or kBottom the distance from the box's top to the bottom
    // of the text; 0 without a font.
    int32_t DrawText(std::string_view text, STextBox& box, uint32_t format);
    // Fills a box of the target with a COLORREF colour, clipped to the target.
    void FillRect(const STextBox& box, uint32_t colorRef);
    // A one-pixel frame just inside the box.
    void FrameRect(const STextBox& box, uint32_t colorRef);
    // One glyph of a font with its pen at (penX, baseline), in the text
    // colour, clipped to the target. Smoothed: blended by coverage; else
    // every pixel at least half covered takes the colour whole, so that no
    // blended edge meets a colour key.
    void DrawGlyphAt(const CTextFont::SGlyph& glyph, int32_t penX, int32_t baseline, bool smoothed);

private:
    struct SLine {
        size_t first = 0; // index into the laid-out characters
        size_t count = 0;
        int32_t width = 0;
    };
    struct SLaidChar {
        char32_t code = 0;
        bool underline = false;
        bool lineBreak = false; // a CR or LF that ends a line
    };
    int32_t Advance(const SLaidChar& c, int64_t penFromLeft, uint32_t format) const;
    std::vector<SLine> Layout(const std::vector<SLaidChar>& chars, int64_t width, uint32_t format) const;
    void DrawGlyph(const CTextFont::SGlyph& glyph, int32_t penX, int32_t baseline, const STextBox& clip);
    void BlendPixel(int32_t x, int32_t y, uint32_t coverage);
    void WritePixel(int32_t x, int32_t y, uint32_t colorRef);

    STextTarget target;
    const CTextFont* font = nullptr;
    const CCodePage* codePage = nullptr;
    uint32_t textColor = 0;
};

} // namespace platform
