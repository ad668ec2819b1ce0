/*
 * Open builds a font aside and moves it in only when it is complete; measuring and drawing then
 * fetch glyphs through one table of 256 slots that fills on first use. DrawText narrows the text's
 * box to the buffer and the clip, walks a pen along the bytes and blends the visible part of each
 * glyph into the pixels. Both are const to the caller yet still fill the table behind the font
 * pointer. With no font open they return at once.
 */
#include "platform/GlyphCache.h"

#include "platform/TextContext.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

namespace {

constexpr uint32_t kMaxPixelSize = 256;

// The bias added before the division takes the sign of the difference, because integer division
// cuts toward zero. Going from 0 to 255 at coverage 128 gives (32640 + 127) / 255 = 128; going
// from 255 to 0 gives 255 - 128 = 127. The top byte comes from the destination alone.
uint32_t Blend(uint32_t destination, uint32_t rgb, uint32_t coverage) {
    uint32_t result = destination & 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const int32_t d = static_cast<int32_t>((destination >> shift) & 0xFF);
        const int32_t s = static_cast<int32_t>((rgb >> shift) & 0xFF);
        // Rounded to nearest, so full coverage gives the colour exactly.
        const int32_t mixed = d + ((s - d) * static_cast<int32_t>(coverage) + (s >= d ? 127 : -127)) / 255;
        result |= static_cast<uint32_t>(mixed) << shift;
    }
    return result;
}

} // namespace

// The face is the text context's font: it loads the file and renders and
// keeps the glyphs; the cache only finds each byte's glyph once.
struct CGlyphCache::SFont {
    CTextFont face;
    int32_t ascent = 0;
    int32_t lineHeight = 0;
    std::array<const CTextFont::SGlyph*, 256> glyphs{};

    // The byte's glyph (Latin-1 bytes are the first 256 code points); a byte
    // the font cannot render has an empty glyph without advance.
    const CTextFont::SGlyph& Glyph(unsigned char byte) {
        // Taken by reference so that the pointer found below lands in the table; null means the
        // byte was not asked for yet. The table holds bare pointers, so it relies on the face
        // leaving its glyphs where they are.
        const CTextFont::SGlyph*& slot = glyphs[byte];
        if (slot == nullptr)
            slot = &face.Glyph(byte);
        return *slot;
    }
};

// These four are defaulted here, where SFont is complete, because unique_ptr needs the full type
// to delete it.
CGlyphCache::CGlyphCache() = default;
CGlyphCache::~CGlyphCache() = default;
CGlyphCache::CGlyphCache(CGlyphCache&&) noexcept = default;
CGlyphCache& CGlyphCache::operator=(CGlyphCache&&) noexcept = default;

bool CGlyphCache::Open(const std::string& path, uint32_t pixelSize) {
    // Closing first means a failed Open leaves no earlier font behind.
    Close();
    lastError.clear();
    const auto fail = [&](const std::string& fault) {
        lastError = "Can't open font file \"" + path + "\": " + fault;
        return false;
    };
    if (pixelSize == 0 || pixelSize > kMaxPixelSize)
        return fail("pixel size " + std::to_string(pixelSize) + " is outside 1 to " + std::to_string(kMaxPixelSize));
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        return fail("no such file");

    auto opened = std::make_unique<SFont>();
    if (!opened->face.Open(path, static_cast<int32_t>(pixelSize))) {
        // The face names the file itself; keep only what went wrong.
        std::string fault = opened->face.GetLastError();
        const std::string named = "\"" + path + "\": ";
        if (fault.starts_with(named))
            fault.erase(0, named.size());
        return fail(fault);
    }
    opened->ascent = opened->face.GetAscent();
    // At least 1, so the box of an open font is never without height.
    opened->lineHeight = std::max(opened->face.GetHeight(), 1);
    font = std::move(opened);
    return true;
}

void CGlyphCache::Close() {
    font.reset();
}

bool CGlyphCache::IsOpen() const {
    return font != nullptr;
}

int32_t CGlyphCache::GetAscent() const {
    return font ? font->ascent : 0;
}

int32_t CGlyphCache::GetLineHeight() const {
    return font ? font->lineHeight : 0;
}

int32_t CGlyphCache::MeasureText(std::string_view text) const {
    if (!font)
        return 0;
    int64_t width = 0;
    for (char byte : text)
        width += font->Glyph(static_cast<unsigned char>(byte)).advance;
    // The sum is kept in 64 bits and capped, so a very long text cannot turn into a negative
    // width.
    return static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
}

void CGlyphCache::DrawText(const SPixelBuffer& target, int32_t x, int32_t y, std::string_view text, uint32_t rgb,
                           const STextRect* clip) const {
    if (!font || target.width <= 0 || target.height <= 0 || target.pitch < target.width)
        return;
    // A buffer shorter than its rows claim takes nothing.
    const uint64_t needed = static_cast<uint64_t>(target.height - 1) * static_cast<uint64_t>(target.pitch) +
                            static_cast<uint64_t>(target.width);
    if (target.pixels.size() < needed)
        return;

    // Everything in 64 bits: a far-off position or a long text cannot wrap.
    int64_t left = std::max<int64_t>(0, x);
    int64_t top = std::max<int64_t>(0, y);
    int64_t right = std::min<int64_t>(target.width, int64_t{x} + MeasureText(text));
    int64_t bottom = std::min<int64_t>(target.height, int64_t{y} + font->lineHeight);
    if (clip != nullptr) {
        left = std::max<int64_t>(left, clip->left);
        top = std::max<int64_t>(top, clip->top);
        right = std::min<int64_t>(right, clip->right);
        bottom = std::min<int64_t>(bottom, clip->bottom);
    }
    if (left >= right || top >= bottom)
        return;

    const int64_t baseline = int64_t{y} + font->ascent;
    int64_t pen = x;
    rgb &= 0xFFFFFFu;
    for (char byte : text) {
        if (pen >= right)
            break;
        const CTextFont::SGlyph& glyph = font->Glyph(static_cast<unsigned char>(byte));
        const int64_t glyphLeft = pen + glyph.left;
        const int64_t glyphTop = baseline - glyph.top;
        // Cuts the glyph's rectangle to the box. With top 0, glyphTop -2 and 10 rows, rows 0 to 7
        // are painted, and the first coverage row read is row 2 of the glyph.
        const int64_t fromRow = std::max<int64_t>(top, glyphTop);
        const int64_t toRow = std::min<int64_t>(bottom, glyphTop + glyph.rows);
        const int64_t fromColumn = std::max<int64_t>(left, glyphLeft);
        const int64_t toColumn = std::min<int64_t>(right, glyphLeft + glyph.width);
        for (int64_t row = fromRow; row < toRow; ++row) {
            const uint8_t* coverage = glyph.coverage.data() + (row - glyphTop) * glyph.width;
            uint32_t* line = target.pixels.data() + row * target.pitch;
            for (int64_t column = fromColumn; column < toColumn; ++column) {
                const uint32_t amount = coverage[column - glyphLeft];
                if (amount != 0)
                    line[column] = Blend(line[column], rgb, amount);
            }
        }
        // The pen moves on even when nothing of the glyph was visible, so later glyphs keep their
        // places.
        pen += glyph.advance;
    }
}

} // namespace platform
