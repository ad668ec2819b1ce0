#include "platform/GlyphCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kMaxPixelSize = 256;

// One rendered byte: its coverage bitmap, placed against the pen on the baseline.
struct SGlyph {
    int32_t left = 0; // from the pen to the bitmap's first column
    int32_t top = 0;  // from the baseline up to the bitmap's first row
    int32_t width = 0;
    int32_t rows = 0;
    int32_t advance = 0;
    std::vector<uint8_t> coverage; // rows x width, top down
};

std::string DescribeError(FT_Error error) {
    const char* text = FT_Error_String(error);
    if (text != nullptr)
        return text;
    return "font library error " + std::to_string(error);
}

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

struct CGlyphCache::SFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int32_t ascent = 0;
    int32_t lineHeight = 0;
    std::array<std::optional<SGlyph>, 256> glyphs;

    ~SFont() {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }

    // The byte's glyph, rendered on first use; a byte the font cannot
    // render keeps an empty glyph without advance.
    const SGlyph& Glyph(unsigned char byte) {
        std::optional<SGlyph>& slot = glyphs[byte];
        if (slot)
            return *slot;
        slot.emplace();
        // Latin-1 bytes are the first 256 code points.
        if (FT_Load_Char(face, byte, FT_LOAD_RENDER) != 0)
            return *slot;
        const FT_GlyphSlot rendered = face->glyph;
        const FT_Bitmap& bitmap = rendered->bitmap;
        slot->advance = static_cast<int32_t>(rendered->advance.x >> 6);
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.buffer == nullptr)
            return *slot;
        slot->left = rendered->bitmap_left;
        slot->top = rendered->bitmap_top;
        slot->width = static_cast<int32_t>(bitmap.width);
        slot->rows = static_cast<int32_t>(bitmap.rows);
        slot->coverage.resize(static_cast<size_t>(slot->width) * static_cast<size_t>(slot->rows));
        for (int32_t row = 0; row < slot->rows; ++row) {
            // A negative pitch means the rows are stored bottom up.
            const int32_t source = bitmap.pitch >= 0 ? row : slot->rows - 1 - row;
            const unsigned char* from = bitmap.buffer + static_cast<ptrdiff_t>(source) * std::abs(bitmap.pitch);
            std::copy_n(from, slot->width, slot->coverage.begin() + static_cast<ptrdiff_t>(row) * slot->width);
        }
        return *slot;
    }
};

CGlyphCache::CGlyphCache() = default;
CGlyphCache::~CGlyphCache() = default;
CGlyphCache::CGlyphCache(CGlyphCache&&) noexcept = default;
CGlyphCache& CGlyphCache::operator=(CGlyphCache&&) noexcept = default;

bool CGlyphCache::Open(const std::string& path, uint32_t pixelSize) {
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
    if (const FT_Error error = FT_Init_FreeType(&opened->library); error != 0) {
        opened->library = nullptr;
        return fail(DescribeError(error));
    }
    if (const FT_Error error = FT_New_Face(opened->library, path.c_str(), 0, &opened->face); error != 0) {
        opened->face = nullptr;
        return fail("not a font (" + DescribeError(error) + ")");
    }
    if (!FT_IS_SCALABLE(opened->face))
        return fail("not a scalable font");
    if (FT_Select_Charmap(opened->face, FT_ENCODING_UNICODE) != 0)
        return fail("the font has no Unicode character map");
    if (const FT_Error error = FT_Set_Pixel_Sizes(opened->face, 0, pixelSize); error != 0)
        return fail(DescribeError(error));

    const FT_Size_Metrics& metrics = opened->face->size->metrics;
    // Rounded outward to whole pixels, so every glyph's ink fits the line.
    opened->ascent = static_cast<int32_t>((metrics.ascender + 63) >> 6);
    const int32_t descent = static_cast<int32_t>((-metrics.descender + 63) >> 6);
    opened->lineHeight = std::max(opened->ascent + descent, 1);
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
        const SGlyph& glyph = font->Glyph(static_cast<unsigned char>(byte));
        const int64_t glyphLeft = pen + glyph.left;
        const int64_t glyphTop = baseline - glyph.top;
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
        pen += glyph.advance;
    }
}

} // namespace platform
