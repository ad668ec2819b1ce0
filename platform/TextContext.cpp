/*
 * Measures and draws text with FreeType glyphs in a 16- or 32-bit pixel buffer, and fills and
 * frames boxes there. A font opens one scalable face and renders each character on first use into
 * a cache that measuring and drawing share. DrawText decodes the text through the code page,
 * resolves '&' marks and line ends, lets Layout split the result into lines, then places each line
 * and blends its glyphs into the target. Text calls answer zero until an open font is selected,
 * and the target's colour masks decide how colours are packed into pixels.
 */
#include "platform/TextContext.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace platform {

namespace {

constexpr char32_t kTab = U'\t';
constexpr char32_t kSpace = U' ';
constexpr uint32_t kTabStopChars = 8;
// Pixels covered at least this much are painted when a glyph is drawn without smoothing.
constexpr uint8_t kHalfCoverage = 128;

std::string DescribeError(FT_Error error) {
    const char* text = FT_Error_String(error);
    if (text != nullptr)
        return text;
    return "font library error " + std::to_string(error);
}

// A colour mask's place in a pixel: its lowest bit and the largest value it holds.
struct SChannel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit SChannel(uint32_t channelMask) : mask(channelMask) {
        // A zero mask leaves shift and max at 0, so the channel reads as 0 and writes nothing.
        // Other masks must be one unbroken run of bits: 0xF800 gives shift 11 and max 31.
        if (mask != 0) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    uint32_t To8(uint32_t pixel) const { return max == 0 ? 0 : ((pixel & mask) >> shift) * 255 / max; }
    // Rounds to nearest, so with a five-bit channel 128 becomes 16, and 255 becomes 31, the full
    // value.
    uint32_t From8(uint32_t value) const { return max == 0 ? 0 : ((value * max + 127) / 255) << shift; }
};

bool IsUsable(const STextTarget& target) {
    if (target.bits == nullptr || target.width <= 0 || target.height <= 0)
        return false;
    if (target.bitCount != 16 && target.bitCount != 32)
        return false;
    // This also refuses a negative pitch, so the row arithmetic below can count on rows running
    // downwards from bits.
    return static_cast<int64_t>(target.pitch) >= static_cast<int64_t>(target.width) * (target.bitCount / 8);
}

// Boxes come from callers: sums that may leave 32 bits are made in 64 and held to the range.
int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Boxes that do not meet give a right below left or a bottom below top; the drawing loops then run
// zero times, so no separate empty test is needed.
STextBox Intersect(const STextBox& a, const STextBox& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

} // namespace

int32_t PointTenthsToPixels(int32_t tenths) {
    constexpr int64_t kDotsPerInch = 96;
    constexpr int64_t kTenthsPerInch = 720;
    // A point is 1/72 inch, so tenths are 1/720. 120 tenths (12 points) give 11520 / 720 = 16
    // pixels, and 100 tenths give 13.33, rounded to 13.
    const int64_t scaled = static_cast<int64_t>(tenths) * kDotsPerInch;
    // Rounded to nearest, halves away from zero.
    const int64_t rounded = scaled >= 0 ? (scaled + kTenthsPerInch / 2) / kTenthsPerInch
                                        : -((-scaled + kTenthsPerInch / 2) / kTenthsPerInch);
    return static_cast<int32_t>(rounded);
}

// ---- Fonts ----

struct CTextFont::SFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Map elements stay where they are when the map grows, so a glyph reference remains valid
    // while other characters are added.
    mutable std::unordered_map<char32_t, SGlyph> glyphs;

    // The face belongs to the library and has to go first. The null tests let a half-built object
    // from a failed Open be destroyed.
    ~SFace() {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

CTextFont::CTextFont() = default;
// Defined here because destroying the face needs the complete SFace, which the header only
// declares.
CTextFont::~CTextFont() = default;

bool CTextFont::Open(const std::string& path, int32_t height) {
    // The old face goes before anything is checked, so a failed Open leaves the font closed, and
    // glyph references taken earlier are dead either way.
    face.reset();
    pixelHeight = 0;
    ascent = descent = averageWidth = 0;
    lastError.clear();
    if (height < 1 || height > kMaxPixelHeight) {
        lastError = "\"" + path + "\": character height " + std::to_string(height) + " outside 1.." +
                    std::to_string(kMaxPixelHeight);
        return false;
    }
    // Built in a local owner, so each error return below frees whatever was made up to then.
    auto made = std::make_unique<SFace>();
    if (const FT_Error error = FT_Init_FreeType(&made->library); error != 0) {
        // Nulled so that the destructor does not release a library that was never set up.
        made->library = nullptr;
        lastError = "\"" + path + "\": " + DescribeError(error);
        return false;
    }
    if (const FT_Error error = FT_New_Face(made->library, path.c_str(), 0, &made->face); error != 0) {
        made->face = nullptr;
        lastError = "\"" + path + "\": not a font (" + DescribeError(error) + ")";
        return false;
    }
    if ((made->face->face_flags & FT_FACE_FLAG_SCALABLE) == 0) {
        lastError = "\"" + path + "\": not a scalable font";
        return false;
    }
    // Characters are looked up by code point: a face without a Unicode map
    // would draw other glyphs than the text asks for.
    if (FT_Select_Charmap(made->face, FT_ENCODING_UNICODE) != 0) {
        lastError = "\"" + path + "\": the font has no Unicode character map";
        return false;
    }
    if (const FT_Error error = FT_Set_Pixel_Sizes(made->face, 0, static_cast<FT_UInt>(height)); error != 0) {
        lastError = "\"" + path + "\": " + DescribeError(error);
        return false;
    }
    // The reference stays good after the move below, since only the ownership moves and not the
    // face itself.
    const FT_Size_Metrics& metrics = made->face->size->metrics;
    face = std::move(made);
    pixelHeight = height;
    // Metrics are in 1/64 pixel and are rounded up so that no ink row is lost: 909 (about 14.2
    // pixels) gives 15. The descender is negative below the baseline, hence the changed sign.
    ascent = static_cast<int32_t>((metrics.ascender + 63) >> 6);
    descent = static_cast<int32_t>((-metrics.descender + 63) >> 6);
    // Works only once face is set, because GetAdvance goes through the glyph cache. The width of
    // 'x' stands for the average and sets the tab stops.
    averageWidth = GetAdvance(U'x');
    return true;
}

bool CTextFont::OpenPointSize(const std::string& path, int32_t tenths) {
    return Open(path, PointTenthsToPixels(tenths));
}

bool CTextFont::IsOpen() const {
    return face != nullptr;
}

const CTextFont::SGlyph& CTextFont::Glyph(char32_t code) const {
    // A closed font answers this empty glyph with advance 0, so callers always get a valid
    // reference.
    static const SGlyph kNone;
    if (!face)
        return kNone;
    if (const auto found = face->glyphs.find(code); found != face->glyphs.end())
        return found->second;
    SGlyph glyph;
    FT_Face ft = face->face;
    // A character that cannot be loaded is cached as an empty glyph as well, so the failure costs
    // one attempt and not one per frame.
    if (FT_Load_Char(ft, code, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = ft->glyph;
        // Advances are in 1/64 pixel too, but rounded to nearest: 480 (7.5 pixels) becomes 8.
        glyph.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        const FT_Bitmap& bitmap = slot->bitmap;
        // A blank has no bitmap; it keeps its advance and a size of zero, so it moves the pen and
        // draws nothing.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer != nullptr) {
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.width = static_cast<int32_t>(bitmap.width);
            glyph.rows = static_cast<int32_t>(bitmap.rows);
            glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows));
            // Copies the rows top first and without padding, so DrawGlyph can index coverage by
            // row times width.
            for (int32_t row = 0; row < glyph.rows; ++row) {
                // A negative pitch means the rows are stored bottom up.
                const int32_t stored = bitmap.pitch >= 0 ? row : glyph.rows - 1 - row;
                const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(stored) * std::abs(bitmap.pitch);
                std::memcpy(glyph.coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(glyph.width), source,
                            static_cast<size_t>(glyph.width));
            }
        }
    }
    return face->glyphs.emplace(code, std::move(glyph)).first->second;
}

// The first request for a character renders it, so measuring a text also fills the cache for
// drawing it.
int32_t CTextFont::GetAdvance(char32_t code) const {
    return Glyph(code).advance;
}

// ---- The context ----

const CTextFont* CTextContext::SelectFont(const CTextFont* selected) {
    // Only the pointer is kept, so the font must outlive its selection. The previous one is
    // returned so that a caller can put it back.
    const CTextFont* previous = font;
    font = selected;
    return previous;
}

STextSize CTextContext::GetTextExtent(std::string_view text) const {
    if (font == nullptr || !font->IsOpen())
        return {};
    static const CCodePage kWesternPage;
    const CCodePage& page = codePage != nullptr ? *codePage : kWesternPage;
    int64_t width = 0;
    // Counts each decoded character by its plain advance: '&', tabs and line ends get no special
    // treatment here, unlike in DrawText. An empty text has width 0 but still the font's height.
    for (const STextChar& c : page.Decode(text))
        width += font->GetAdvance(c.code);
    return {static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)), font->GetHeight()};
}

int32_t CTextContext::Advance(const SLaidChar& c, int64_t penFromLeft, uint32_t format) const {
    if (c.code == kTab && (format & textformat::kExpandTabs) != 0) {
        // The minimum of 1 keeps the remainder below from dividing by zero when the font has no
        // 'x' width.
        const int32_t stop = std::max(font->GetAverageCharWidth(), 1) * static_cast<int32_t>(kTabStopChars);
        // The distance to the next stop: with an average width of 7 the stops are 56 apart, so a
        // tab at 60 advances 52 and lands on 112.
        return stop - static_cast<int32_t>(penFromLeft % stop);
    }
    return font->GetAdvance(c.code);
}

std::vector<CTextContext::SLine> CTextContext::Layout(const std::vector<SLaidChar>& chars, int64_t width,
                                                      uint32_t format) const {
    std::vector<SLine> lines;
    const bool wrap = (format & textformat::kWordBreak) != 0 && (format & textformat::kSingleLine) == 0;
    size_t paragraph = 0;
    // The comparison includes the end, so an empty text gives one empty line and a text ending in
    // a line break gets an empty last line.
    while (paragraph <= chars.size()) {
        size_t end = paragraph;
        while (end < chars.size() && !chars[end].lineBreak)
            ++end;
        size_t i = paragraph;
        // The body runs at least once, which gives an empty paragraph its own line.
        do {
            const size_t start = i;
            int64_t pen = 0;
            size_t lastBreak = SIZE_MAX; // where the next word begins after blanks
            while (i < end) {
                const int32_t advance = Advance(chars[i], pen, format);
                // Blanks never cause a break, and a word with no break before it runs over the
                // width whole. At width 50 with characters 10 wide, "abc defg" goes past the limit
                // at 'e' and breaks before 'd'.
                if (wrap && chars[i].code != kSpace && pen + advance > width && lastBreak != SIZE_MAX)
                    break;
                pen += advance;
                ++i;
                // A break position is noted only at the first non-blank after blanks, so it always
                // lies past the line's start and each pass moves forward.
                if (chars[i - 1].code == kSpace && i < end && chars[i].code != kSpace)
                    lastBreak = i;
            }
            // Stopping before the end happens only with a break position noted, so lastBreak is
            // valid whenever it is used here.
            const size_t lineEnd = i < end ? lastBreak : end;
            i = lineEnd;
            // Blanks where a line was broken belong to neither line.
            size_t count = lineEnd - start;
            // Only a broken line loses its trailing blanks; the last line of a paragraph keeps
            // them in its width.
            if (lineEnd < end)
                while (count > 0 && chars[start + count - 1].code == kSpace)
                    --count;
            // Measured again over the characters that remain, from the line's own start, since a
            // tab's advance depends on the pen.
            int64_t lineWidth = 0;
            for (size_t k = 0; k < count; ++k)
                lineWidth += Advance(chars[start + k], lineWidth, format);
            lines.push_back({start, count, static_cast<int32_t>(std::min<int64_t>(lineWidth, INT32_MAX))});
        } while (i < end);
        if (end >= chars.size())
            break;
        // Steps over the line-break entry, which belongs to no line.
        paragraph = end + 1;
    }
    return lines;
}

int32_t CTextContext::DrawText(std::string_view text, STextBox& box, uint32_t format) {
    // The result is the text height in pixels, and 0 says that nothing was laid out.
    if (font == nullptr || !font->IsOpen())
        return 0;
    static const CCodePage kWesternPage;
    const CCodePage& page = codePage != nullptr ? *codePage : kWesternPage;
    const bool singleLine = (format & textformat::kSingleLine) != 0;
    const bool prefix = (format & textformat::kNoPrefix) == 0;

    // Characters as laid out: "&&" shows one '&', '&' underlines the next
    // character and a last '&' shows nothing; line ends split the text unless
    // it is a single line, where they show nothing.
    const std::vector<STextChar> decoded = page.Decode(text);
    std::vector<SLaidChar> chars;
    chars.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        const char32_t code = decoded[i].code;
        if (prefix && code == U'&') {
            if (i + 1 >= decoded.size())
                break;
            ++i;
            chars.push_back({decoded[i].code, decoded[i].code != U'&', false});
            continue;
        }
        if (code == U'\r' || code == U'\n') {
            if (singleLine)
                continue;
            // A carriage return with its line feed counts as one break; either of them alone also
            // counts as one.
            if (code == U'\r' && i + 1 < decoded.size() && decoded[i + 1].code == U'\n')
                ++i;
            chars.push_back({code, false, true});
            continue;
        }
        chars.push_back({code, false, false});
    }
    // Only a text without characters stops here. A lone '&' leaves chars empty too, but still
    // counts as one empty line with its height.
    if (chars.empty() && decoded.empty())
        return 0;

    // Made in 64 bits, since the difference of two extreme box edges does not fit in 32.
    const int64_t boxWidth = static_cast<int64_t>(box.right) - box.left;
    const std::vector<SLine> lines = Layout(chars, boxWidth, format);
    const int32_t lineHeight = font->GetHeight();
    const int64_t total64 = static_cast<int64_t>(lines.size()) * lineHeight;
    const auto total = static_cast<int32_t>(std::min<int64_t>(total64, INT32_MAX / 2));
    // Measuring only: left and top stay, right and bottom are moved to fit the text, and nothing
    // is drawn. It returns before the target is looked at, so no usable target is needed.
    if ((format & textformat::kCalcRect) != 0) {
        int32_t widest = 0;
        for (const SLine& line : lines)
            widest = std::max(widest, line.width);
        box.right = Clamp32(static_cast<int64_t>(box.left) + widest);
        box.bottom = Clamp32(static_cast<int64_t>(box.top) + total);
        return total;
    }

    int64_t top = box.top;
    if (singleLine && (format & textformat::kVCenter) != 0)
        top = box.top + (static_cast<int64_t>(box.bottom) - box.top - lineHeight) / 2;
    else if (singleLine && (format & textformat::kBottom) != 0)
        top = static_cast<int64_t>(box.bottom) - lineHeight;

    if (IsUsable(target)) {
        const STextBox whole{0, 0, target.width, target.height};
        // Even without clipping to the box, drawing is held to the target, because the pixel
        // writers make no range test.
        const STextBox clip = (format & textformat::kNoClip) != 0 ? whole : Intersect(box, whole);
        // A glyph's ink may reach a little before its pen or past its advance.
        const int64_t margin = font->GetHeight();
        int64_t y = top;
        for (const SLine& line : lines) {
            // Lines run downwards, so once one starts below the clip the others do as well.
            if (y >= clip.bottom)
                break;
            int64_t x = box.left;
            // A line wider than its box gives a negative offset, so it sticks out evenly on both
            // sides.
            if ((format & textformat::kCenter) != 0)
                x = box.left + (boxWidth - line.width) / 2;
            else if ((format & textformat::kRight) != 0)
                x = static_cast<int64_t>(box.right) - line.width;
            const int64_t baseline = y + font->GetAscent();
            // A line above the clip draws nothing, but the loop still goes on so that y reaches
            // the lines below it.
            const bool rowsVisible = baseline + margin > clip.top && baseline - margin < clip.bottom;
            int64_t pen = 0;
            for (size_t k = 0; k < line.count && rowsVisible; ++k) {
                const SLaidChar& c = chars[line.first + k];
                const int32_t advance = Advance(c, pen, format);
                const int64_t at = x + pen;
                // Advances never go back: nothing further right can show.
                if (at - margin >= clip.right)
                    break;
                // The pen moves before the skip below, so characters hidden on the left still push
                // the later ones to their places.
                pen += advance;
                if (at + advance + margin <= clip.left)
                    continue;
                // The visibility tests have brought both values close to the clip, so they fit in
                // 32 bits even when the box lies far away.
                const auto penX = static_cast<int32_t>(at);
                const auto base = static_cast<int32_t>(baseline);
                // An expanded tab is just a gap; without expansion the font's own glyph for it is
                // drawn.
                if (c.code != kTab || (format & textformat::kExpandTabs) == 0)
                    DrawGlyph(font->Glyph(c.code), penX, base, clip);
                // The underline is one row below the baseline and as wide as the advance. It is
                // clipped here, as BlendPixel does not clip.
                if (c.underline && base + 1 >= clip.top && base + 1 < clip.bottom)
                    for (int32_t px = std::max(penX, clip.left); px < std::min(penX + advance, clip.right); ++px)
                        BlendPixel(px, base + 1, 255);
            }
            y += lineHeight;
        }
    }
    // For a line moved down in its box the answer runs from the box top to the text's bottom: in
    // the example above, 22 + 16 - 10 = 28.
    if (singleLine && (format & (textformat::kVCenter | textformat::kBottom)) != 0)
        return Clamp32(top + total - box.top);
    return total;
}

void CTextContext::DrawGlyph(const CTextFont::SGlyph& glyph, int32_t penX, int32_t baseline, const STextBox& clip) {
    // The glyph's left and top lead from the pen and baseline to its bitmap corner, with top
    // counted upwards. The clip must lie within the target.
    const int32_t left = penX + glyph.left;
    const int32_t top = baseline - glyph.top;
    const int32_t fromX = std::max(left, clip.left);
    const int32_t toX = std::min(left + glyph.width, clip.right);
    const int32_t fromY = std::max(top, clip.top);
    const int32_t toY = std::min(top + glyph.rows, clip.bottom);
    for (int32_t y = fromY; y < toY; ++y)
        for (int32_t x = fromX; x < toX; ++x) {
            // Indexed from the unclipped corner, so a glyph cut at the left or top shows its
            // remaining part and not its beginning.
            const uint8_t coverage = glyph.coverage[static_cast<size_t>(y - top) * static_cast<size_t>(glyph.width) +
                                                    static_cast<size_t>(x - left)];
            if (coverage != 0)
                BlendPixel(x, y, coverage);
        }
}

namespace {

uint32_t ReadRaw(const STextTarget& target, int32_t x, int32_t y) {
    std::byte* row = target.bits + static_cast<ptrdiff_t>(y) * target.pitch;
    if (target.bitCount == 16) {
        uint16_t value = 0;
        // Copied bytewise, so a row need not be aligned for its pixel size. The caller has to keep
        // x and y inside the target.
        std::memcpy(&value, row + static_cast<ptrdiff_t>(x) * 2, 2);
        return value;
    }
    uint32_t value = 0;
    std::memcpy(&value, row + static_cast<ptrdiff_t>(x) * 4, 4);
    return value;
}

void WriteRaw(const STextTarget& target, int32_t x, int32_t y, uint32_t value) {
    std::byte* row = target.bits + static_cast<ptrdiff_t>(y) * target.pitch;
    if (target.bitCount == 16) {
        const auto narrow = static_cast<uint16_t>(value);
        std::memcpy(row + static_cast<ptrdiff_t>(x) * 2, &narrow, 2);
    } else {
        std::memcpy(row + static_cast<ptrdiff_t>(x) * 4, &value, 4);
    }
}

} // namespace

void CTextContext::DrawGlyphAt(const CTextFont::SGlyph& glyph, int32_t penX, int32_t baseline, bool smoothed) {
    if (!IsUsable(target))
        return;
    const STextBox whole{0, 0, target.width, target.height};
    if (smoothed) {
        DrawGlyph(glyph, penX, baseline, whole);
        return;
    }
    const int64_t left = static_cast<int64_t>(penX) + glyph.left;
    const int64_t top = static_cast<int64_t>(baseline) - glyph.top;
    const int64_t fromX = std::max<int64_t>(left, 0);
    const int64_t toX = std::min<int64_t>(left + glyph.width, target.width);
    const int64_t fromY = std::max<int64_t>(top, 0);
    const int64_t toY = std::min<int64_t>(top + glyph.rows, target.height);
    // Bits outside the three colour masks are left as they were in each painted pixel.
    const uint32_t masks = target.redMask | target.greenMask | target.blueMask;
    // The text colour holds red in its low byte, then green, then blue: 0x0000FF is pure red and
    // becomes 0xF800 with a red mask of 0xF800.
    const uint32_t colour = SChannel(target.redMask).From8(textColor & 0xFF) |
                            SChannel(target.greenMask).From8((textColor >> 8) & 0xFF) |
                            SChannel(target.blueMask).From8((textColor >> 16) & 0xFF);
    // Without smoothing a pixel is either replaced by the text colour or left alone, decided by
    // half coverage.
    for (int64_t y = fromY; y < toY; ++y)
        for (int64_t x = fromX; x < toX; ++x)
            if (glyph.coverage[static_cast<size_t>((y - top) * glyph.width + (x - left))] >= kHalfCoverage) {
                const auto px = static_cast<int32_t>(x);
                const auto py = static_cast<int32_t>(y);
                WriteRaw(target, px, py, (ReadRaw(target, px, py) & ~masks) | colour);
            }
}

void CTextContext::BlendPixel(int32_t x, int32_t y, uint32_t coverage) {
    // Each channel is widened to 8 bits, mixed and packed again, so the same arithmetic serves
    // each mask layout.
    const SChannel channels[3] = {SChannel(target.redMask), SChannel(target.greenMask), SChannel(target.blueMask)};
    const uint32_t colour[3] = {textColor & 0xFF, (textColor >> 8) & 0xFF, (textColor >> 16) & 0xFF};
    const uint32_t pixel = ReadRaw(target, x, y);
    uint32_t result = pixel & ~(target.redMask | target.greenMask | target.blueMask);
    for (int i = 0; i < 3; ++i) {
        const auto d = static_cast<int32_t>(channels[i].To8(pixel));
        const auto s = static_cast<int32_t>(colour[i]);
        // Rounded to nearest, so full coverage gives the colour exactly.
        const int32_t mixed = d + ((s - d) * static_cast<int32_t>(coverage) + (s >= d ? 127 : -127)) / 255;
        result |= channels[i].From8(static_cast<uint32_t>(mixed));
    }
    WriteRaw(target, x, y, result);
}

void CTextContext::WritePixel(int32_t x, int32_t y, uint32_t colorRef) {
    // Replaces the colour without blending. The target must be usable and the point inside it, as
    // neither is tested here.
    const uint32_t pixel = ReadRaw(target, x, y);
    const uint32_t value = (pixel & ~(target.redMask | target.greenMask | target.blueMask)) |
                           SChannel(target.redMask).From8(colorRef & 0xFF) |
                           SChannel(target.greenMask).From8((colorRef >> 8) & 0xFF) |
                           SChannel(target.blueMask).From8((colorRef >> 16) & 0xFF);
    WriteRaw(target, x, y, value);
}

void CTextContext::FillRect(const STextBox& box, uint32_t colorRef) {
    if (!IsUsable(target))
        return;
    // Right and bottom are exclusive, and whatever lies outside the target is cut off.
    const STextBox area = Intersect(box, {0, 0, target.width, target.height});
    // The colour's bits are made once; each pixel keeps its bits outside the masks.
    const uint32_t masks = target.redMask | target.greenMask | target.blueMask;
    const uint32_t colour = SChannel(target.redMask).From8(colorRef & 0xFF) |
                            SChannel(target.greenMask).From8((colorRef >> 8) & 0xFF) |
                            SChannel(target.blueMask).From8((colorRef >> 16) & 0xFF);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        if (target.bitCount == 32) {
            auto* row = reinterpret_cast<uint32_t*>(target.bits + static_cast<ptrdiff_t>(y) * target.pitch);
            for (int32_t x = area.left; x < area.right; ++x)
                row[x] = (row[x] & ~masks) | colour;
            continue;
        }
        for (int32_t x = area.left; x < area.right; ++x)
            WriteRaw(target, x, y, (ReadRaw(target, x, y) & ~masks) | colour);
    }
}

void CTextContext::FrameRect(const STextBox& box, uint32_t colorRef) {
    // An empty box must be turned away here: the edges below are built one pixel thick and would
    // still show for a box without width or height.
    if (box.right <= box.left || box.bottom <= box.top)
        return;
    // The four edges lie inside the box and share their corners, which does no harm because
    // filling replaces pixels and does not blend. Each edge is clipped on its own, so one outside
    // the target disappears and is not moved to the border.
    FillRect({box.left, box.top, box.right, box.top + 1}, colorRef);
    FillRect({box.left, box.bottom - 1, box.right, box.bottom}, colorRef);
    FillRect({box.left, box.top, box.left + 1, box.bottom}, colorRef);
    FillRect({box.right - 1, box.top, box.right, box.bottom}, colorRef);
}

} // namespace platform
