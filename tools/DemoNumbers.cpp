#include "tools/DemoNumbers.h"

#include "platform/TextContext.h"
#include "render/MmpFormat.h"
#include "tests/support/MmpWriter.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

constexpr int32_t kSide = static_cast<int32_t>(kDemoNumbersSide);

// A cell of the upright picture, whose row R is the texture's v = 1 - R / 256.
struct SCell {
    int32_t left, top, width, height;
};

// The digit atlas: four columns of 32 texels, rows of 40.
constexpr int32_t kDigitColumns = 4;
constexpr int32_t kDigitWidth = 32;
constexpr int32_t kDigitHeight = 40;

// The label rows, from the v ranges the numbers draw them with.
struct SLabel {
    const char* text;
    int32_t top, bottom;
};
constexpr SLabel kLabels[] = {
    {"CRITICAL", 118, 156},   // v 0.5390625 to 0.390625
    {"BACKSTAB", 156, 194},   // v 0.390625 to 0.2421875
    {"EXPERIENCE", 194, 232}, // v 0.2421875 to 0.09375
};

// Room kept free around the ink of a cell for the rim.
constexpr int32_t kPadding = 3;
constexpr int32_t kRimRadius = 2;
constexpr uint32_t kRimOpacity = 200;

// Where a text is first drawn and its ink measured.
constexpr int32_t kScratchWidth = 640;
constexpr int32_t kScratchHeight = 160;
constexpr int32_t kLargestPixelHeight = 120;

struct SInk {
    std::vector<uint8_t> coverage; // kScratchWidth x kScratchHeight
    int32_t left = kScratchWidth, top = kScratchHeight, right = 0, bottom = 0;
};

// The text's coverage at one character height, and the box its ink covers.
SInk Render(const std::string& fontFile, int32_t pixelHeight, const char* text) {
    platform::CTextFont font;
    if (!font.Open(fontFile, pixelHeight))
        throw std::runtime_error("demo numbers: cannot open font file: " + font.GetLastError());
    std::vector<uint32_t> pixels(static_cast<size_t>(kScratchWidth) * kScratchHeight, 0);
    // The coverage lands in the low byte: the only colour channel of this target.
    platform::STextTarget target{
        reinterpret_cast<std::byte*>(pixels.data()), kScratchWidth, kScratchHeight, kScratchWidth * 4, 32, 0xFF, 0, 0};
    platform::CTextContext context(target);
    context.SelectFont(&font);
    context.SetTextColor(0x0000FF);
    platform::STextBox box{kPadding, 0, kScratchWidth, kScratchHeight};
    context.DrawText(text, box, platform::textformat::kSingleLine | platform::textformat::kNoPrefix);

    SInk ink;
    ink.coverage.resize(pixels.size());
    for (int32_t y = 0; y < kScratchHeight; ++y)
        for (int32_t x = 0; x < kScratchWidth; ++x) {
            const auto value = static_cast<uint8_t>(pixels[static_cast<size_t>(y) * kScratchWidth + x] & 0xFF);
            ink.coverage[static_cast<size_t>(y) * kScratchWidth + x] = value;
            if (value != 0) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x + 1);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
        }
    return ink;
}

// Draws the text as large as its ink fits the cell (with room for the rim),
// centred. Ink grows with the character height, so the largest height that
// fits is searched by halving.
void DrawFitted(const std::string& fontFile, const char* text, const SCell& cell, std::vector<uint8_t>& canvas) {
    const int32_t roomWidth = cell.width - 2 * kPadding;
    const int32_t roomHeight = cell.height - 2 * kPadding;
    const auto fits = [&](const SInk& ink) {
        const int32_t inkWidth = ink.right - ink.left;
        return inkWidth > 0 && inkWidth <= roomWidth && ink.bottom - ink.top <= roomHeight;
    };
    int32_t low = 4;
    int32_t high = kLargestPixelHeight;
    std::optional<SInk> best;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        SInk ink = Render(fontFile, middle, text);
        if (fits(ink)) {
            best = std::move(ink);
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    if (!best)
        throw std::runtime_error(std::string("demo numbers: \"") + text + "\" does not fit its cell");
    const int32_t inkWidth = best->right - best->left;
    const int32_t inkHeight = best->bottom - best->top;
    const int32_t toLeft = cell.left + (cell.width - inkWidth) / 2;
    const int32_t toTop = cell.top + (cell.height - inkHeight) / 2;
    for (int32_t y = 0; y < inkHeight; ++y)
        for (int32_t x = 0; x < inkWidth; ++x)
            canvas[static_cast<size_t>(toTop + y) * kSide + static_cast<size_t>(toLeft + x)] =
                best->coverage[static_cast<size_t>(best->top + y) * kScratchWidth +
                               static_cast<size_t>(best->left + x)];
}

} // namespace

std::vector<uint32_t> BuildDemoNumbersTexels(const std::string& fontFile) {
    // The glyphs' coverage in the upright picture.
    std::vector<uint8_t> glyphs(static_cast<size_t>(kSide) * kSide, 0);
    for (int32_t digit = 0; digit < 10; ++digit) {
        const char text[2] = {static_cast<char>('0' + digit), '\0'};
        const SCell cell{(digit % kDigitColumns) * kDigitWidth, (digit / kDigitColumns) * kDigitHeight, kDigitWidth,
                         kDigitHeight};
        DrawFitted(fontFile, text, cell, glyphs);
    }
    for (const SLabel& label : kLabels)
        DrawFitted(fontFile, label.text, {0, label.top, kSide, label.bottom - label.top}, glyphs);

    // White glyphs over a dark rim, so a number reads over any ground; the
    // picture is stored upside down (row R of the picture is texel row 255 - R).
    std::vector<uint32_t> texels(static_cast<size_t>(kSide) * kSide, 0);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            uint32_t rim = 0;
            for (int32_t dy = -kRimRadius; dy <= kRimRadius; ++dy)
                for (int32_t dx = -kRimRadius; dx <= kRimRadius; ++dx) {
                    const int32_t sx = x + dx;
                    const int32_t sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < kSide && sy < kSide)
                        rim = std::max<uint32_t>(rim, glyphs[static_cast<size_t>(sy) * kSide + sx]);
                }
            const uint32_t glyph = glyphs[static_cast<size_t>(y) * kSide + x];
            const uint32_t alpha = std::max(glyph, rim * kRimOpacity / 255);
            const uint32_t grey = alpha == 0 ? 0 : std::min<uint32_t>(255, glyph * 255 / alpha);
            texels[static_cast<size_t>(kSide - 1 - y) * kSide + x] = alpha << 24 | grey << 16 | grey << 8 | grey;
        }
    return texels;
}

std::vector<std::byte> BuildDemoNumbersTexture(const std::string& fontFile) {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kDemoNumbersSide, kDemoNumbersSide, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(BuildDemoNumbersTexels(fontFile)));
    return file.Build();
}
