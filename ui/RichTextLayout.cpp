/*
 * Breaks a document into lines for a page width and draws the part of them that a surface shows.
 * Build flattens each paragraph's runs into items, finds the breaks, and appends to two flat
 * arrays, where each line names its slice of the glyphs. Heights and positions stay in twips until
 * Draw rounds them to pixels. FirstCharBeyond and FirstLineBelow search the lines by their
 * bottoms, so lines must stay in order from the top down. Glyphs hold plain pointers to fonts
 * owned by the font set, which must therefore outlive the layout built with it.
 */
#include "ui/RichTextLayout.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr int32_t kTwips = CRichTextFontSet::kTwipsPerPixel;
// Pixels beyond a line's box that its glyphs may still touch.
constexpr int32_t kRowMargin = 4;

// One character of a paragraph as the line breaker sees it.
struct SItem {
    char32_t code = 0;
    int32_t advance = 0; // twips; tabs are measured where they land
    uint32_t colour = 0;
    const platform::CTextFont* font = nullptr;
    int32_t ascent = 0;
    int32_t descent = 0;
};

// Twips to whole pixels, rounding toward minus infinity so that a line half
// above the target lands where it should.
int32_t TwipsToPixels(int64_t twips) {
    // Plain division would round toward zero: -1 twip would give pixel 0, while here -((1 + 14) /
    // 15) gives -1, and -16 gives -2. The clamp to half the int32 range leaves Draw room to add
    // its margin without overflow.
    const int64_t pixels = twips >= 0 ? twips / kTwips : -((-twips + kTwips - 1) / kTwips);
    return static_cast<int32_t>(std::clamp<int64_t>(pixels, INT32_MIN / 2, INT32_MAX / 2));
}

// The space and the ideographic space. Tabs are not blanks: they offer no break after them and are
// not trimmed from a line's end.
bool IsBlank(char32_t code) {
    return code == U' ' || code == 0x3000;
}

} // namespace

// ---- Fonts ----

CRichTextFontSet::CRichTextFontSet(std::string faceFolder, std::string fallbackFile)
    : folder(std::move(faceFolder)), fallback(std::move(fallbackFile)) {}

CRichTextFontSet::CRichTextFontSet(const std::string& interfaceFontFile)
    : CRichTextFontSet(std::filesystem::path(interfaceFontFile).parent_path().string(), interfaceFontFile) {}

CRichTextFontSet::~CRichTextFontSet() = default;

// The serif faces name their slant "Italic" where the sans and mono ones say "Oblique", hence the
// separate suffixes. Any family not listed takes the serif face.
std::string CRichTextFontSet::FaceFile(ERichTextFamily family, bool bold, bool italic) {
    switch (family) {
    case ERichTextFamily::Swiss:
    case ERichTextFamily::Tech:
        return std::string("DejaVuSans") + (bold ? (italic ? "-BoldOblique" : "-Bold") : (italic ? "-Oblique" : "")) +
               ".ttf";
    case ERichTextFamily::Modern:
        return std::string("DejaVuSansMono") +
               (bold ? (italic ? "-BoldOblique" : "-Bold") : (italic ? "-Oblique" : "")) + ".ttf";
    default:
        return std::string("DejaVuSerif") + (bold ? (italic ? "-BoldItalic" : "-Bold") : (italic ? "-Italic" : "")) +
               ".ttf";
    }
}

// Half points times 5 are tenths of a point: 24 half points are 12 points, or 120 tenths. Zero or
// a negative size takes the document's default, not the smallest size.
int32_t CRichTextFontSet::PixelHeight(int32_t halfPoints) {
    const int32_t size = halfPoints <= 0 ? CRichTextDocument::kDefaultHalfPoints : std::min(halfPoints, kMaxHalfPoints);
    return std::clamp(platform::PointTenthsToPixels(size * 5), 1, platform::CTextFont::kMaxPixelHeight);
}

const platform::CTextFont* CRichTextFontSet::Find(const SRichTextStyle& style) {
    const std::string face = FaceFile(style.family, style.bold, style.italic);
    const int32_t pixels = PixelHeight(style.halfPoints);
    // Keyed by file and pixel height, so styles that differ only in colour, or round to the same
    // height, share a font. The map owns each font through a pointer, so its address holds while
    // entries are added.
    std::unique_ptr<platform::CTextFont>& font = fonts[{face, pixels}];
    if (!font) {
        font = std::make_unique<platform::CTextFont>();
        if (!font->Open((std::filesystem::path(folder) / face).string(), pixels))
            font->Open(fallback, pixels);
    }
    // A font that opened neither way stays in the map, closed, so later calls with the same key
    // answer null without trying the files again.
    return font->IsOpen() ? font.get() : nullptr;
}

// ---- Lines ----

void CRichTextLayout::Clear() {
    lines.clear();
    glyphs.clear();
    height = 0;
    length = 0;
}

// The span points into the glyph array: the next Build or Clear ends its use. The line must be one
// of this layout's own.
std::span<const SRichTextGlyph> CRichTextLayout::GetGlyphs(const SRichTextLine& line) const {
    return std::span<const SRichTextGlyph>(glyphs).subspan(line.firstGlyph, line.glyphCount);
}

void CRichTextLayout::Build(const CRichTextDocument& document, int32_t width, CRichTextFontSet& fontSet) {
    Clear();
    // With no width at all, each visible character that has an advance gets a line to itself, as
    // the breaker still places one item per line.
    pageWidth = std::max(width, 0);
    length = document.GetLength();
    glyphs.reserve(static_cast<size_t>(std::max(length, 0)));
    std::vector<SItem> items;
    // Wide enough for any count of lines; positions are kept clamped to int32.
    int64_t top = 0;
    // Counts every item, trimmed blanks and line breaks included, plus one for each paragraph
    // mark.
    int32_t charIndex = 0;

    for (const SRichTextParagraph& paragraph : document.GetParagraphs()) {
        items.clear();
        for (const SRichTextRun& run : paragraph.runs) {
            const platform::CTextFont* font = fontSet.Find(run.style);
            const int32_t ascent = font != nullptr ? font->GetAscent() * kTwips : 0;
            const int32_t descent = font != nullptr ? font->GetDescent() * kTwips : 0;
            for (const char32_t code : run.text) {
                SItem item{code, 0, run.style.colour, font, ascent, descent};
                // A line break takes no room and a tab's width depends on the pen, so both keep an
                // advance of 0 here.
                if (font != nullptr && code != U'\n' && code != U'\t')
                    item.advance = font->GetAdvance(code) * kTwips;
                items.push_back(item);
            }
        }
        // Only a line without items takes its height from the mark: an empty paragraph, or the end
        // of one after a final line break.
        const platform::CTextFont* markFont = fontSet.Find(paragraph.markStyle);
        const int32_t markAscent = markFont != nullptr ? markFont->GetAscent() * kTwips : 0;
        const int32_t markDescent = markFont != nullptr ? markFont->GetDescent() * kTwips : 0;

        // One line from items[first, end): its glyphs placed by the paragraph's alignment.
        const auto emitLine = [&](size_t first, size_t end, bool lastOfParagraph) {
            // Trailing blanks and the line break are left out of the width and the glyphs, so
            // right-aligned text ends at its last visible character. They still count for the
            // height and the character index.
            size_t visibleEnd = end;
            while (visibleEnd > first && (IsBlank(items[visibleEnd - 1].code) || items[visibleEnd - 1].code == U'\n'))
                --visibleEnd;
            int32_t ascent = 0;
            int32_t descent = 0;
            int32_t lineWidth = 0;
            int32_t blanks = 0;
            // Ascent and descent are maxima of their own: fonts of 180 + 60 and 240 + 30 twips
            // make a line of 240 + 60 = 300, higher than either font.
            for (size_t i = first; i < end; ++i) {
                ascent = std::max(ascent, items[i].ascent);
                descent = std::max(descent, items[i].descent);
            }
            // Must advance exactly as the placing loop below does, or the alignment would be off.
            // A tab moves to the next stop even when already on one: 500 goes to 720, and 720 to
            // 1440.
            for (size_t i = first; i < visibleEnd; ++i) {
                if (items[i].code == U'\t')
                    lineWidth = (lineWidth / kTabStop + 1) * kTabStop;
                else
                    lineWidth += items[i].advance;
                blanks += IsBlank(items[i].code) ? 1 : 0;
            }
            if (first == end) {
                ascent = markAscent;
                descent = markDescent;
            }
            // Never negative: a line wider than the page starts at its left edge and runs over on
            // the right.
            const int32_t room = std::max(pageWidth - lineWidth, 0);
            int32_t x = 0;
            int32_t spare = 0;
            switch (paragraph.align) {
            case ERichTextAlign::Center:
                x = room / 2;
                break;
            case ERichTextAlign::Right:
                x = room;
                break;
            case ERichTextAlign::Justify:
                // The paragraph's last line and a line ended by a line break are not stretched. At
                // least one blank is required, as the spare room is divided by their count.
                if (!lastOfParagraph && blanks > 0 && (end == first || items[end - 1].code != U'\n'))
                    spare = room;
                break;
            default:
                break;
            }
            SRichTextLine line;
            line.top = static_cast<int32_t>(std::min<int64_t>(top, INT32_MAX));
            line.height = ascent + descent;
            line.ascent = ascent;
            line.firstChar = charIndex;
            line.firstGlyph = static_cast<uint32_t>(glyphs.size());
            // Measured from the line's own start; the alignment's x is added only when a glyph is
            // stored, so tab stops shift with a centred or right-aligned line.
            int32_t pen = 0;
            int32_t blanksSeen = 0;
            for (size_t i = first; i < visibleEnd; ++i) {
                const SItem& item = items[i];
                if (item.code == U'\t') {
                    pen = (pen / kTabStop + 1) * kTabStop;
                    continue;
                }
                if (IsBlank(item.code)) {
                    pen += item.advance;
                    if (spare > 0) {
                        // Spare room shared out over the blanks, the remainder to the first ones.
                        ++blanksSeen;
                        // With 100 twips over 3 blanks each gets 33 and the first one more: 34 +
                        // 33 + 33 = 100, so the last word ends exactly at the page's edge.
                        pen += spare / blanks + (blanksSeen <= spare % blanks ? 1 : 0);
                    }
                    continue;
                }
                // Draw uses a glyph's font without a test, so a character without one must not get
                // in.
                if (item.font != nullptr)
                    glyphs.push_back({x + pen, item.code, item.colour, item.font});
                pen += item.advance;
            }
            line.glyphCount = static_cast<uint32_t>(glyphs.size()) - line.firstGlyph;
            lines.push_back(line);
            top += line.height;
            // The next line starts after the trimmed blanks too, which keeps firstChar in step
            // with the document's characters.
            charIndex += static_cast<int32_t>(end - first);
        };

        size_t lineStart = 0;
        size_t breakAfter = 0; // items before it may end the line (0: no break opportunity yet)
        int32_t pen = 0;
        size_t i = 0;
        while (i < items.size()) {
            const SItem& item = items[i];
            if (item.code == U'\n') {
                // The line break belongs to the line it ends, so that line has at least one item
                // and takes its height from the break's own font when it holds nothing else.
                emitLine(lineStart, i + 1, false);
                lineStart = i + 1;
                breakAfter = 0;
                pen = 0;
                ++i;
                continue;
            }
            // A blank never forces a break, even when the pen passes the width; the next visible
            // character then wraps, and the blank is trimmed from the line above.
            if (IsBlank(item.code)) {
                // Blanks hang past the page's edge and end a word.
                pen += item.advance;
                breakAfter = i + 1;
                ++i;
                continue;
            }
            const int32_t advance =
                item.code == U'\t' ? (pen / kTabStop + 1) * kTabStop - pen : item.advance;
            // The test against lineStart lets the first item of a line stay however wide it is;
            // without it the loop would emit empty lines for ever.
            if (pen + advance > pageWidth && i > lineStart) {
                // Example: width 1500, letters of 400 and a blank of 200 in "ab cd". The pen
                // stands at 1400 after "c", and "d" would reach 1800, so "ab " is emitted and "c"
                // moves down. Without a blank in the line the break falls just before this item.
                const size_t end = breakAfter > lineStart ? breakAfter : i;
                emitLine(lineStart, end, false);
                lineStart = end;
                breakAfter = 0;
                pen = 0;
                // Measures again what moved to the new line, as its tabs now land on other stops.
                // The current item is not consumed: the next turn tries it against the new pen.
                for (size_t k = lineStart; k < i; ++k)
                    pen = items[k].code == U'\t' ? (pen / kTabStop + 1) * kTabStop : pen + items[k].advance;
                continue;
            }
            pen += advance;
            ++i;
        }
        // Emits the rest, which is empty for an empty paragraph or after a final line break, so
        // every paragraph gives at least one line.
        emitLine(lineStart, items.size(), true);
        // The paragraph mark counts as one character.
        ++charIndex;
    }
    height = static_cast<int32_t>(std::min<int64_t>(top, INT32_MAX));
}

int32_t CRichTextLayout::FirstCharBeyond(int32_t pageHeight) const {
    // Lines are in order of their bottoms: the first that ends below the page.
    const auto beyond = std::partition_point(lines.begin(), lines.end(), [pageHeight](const SRichTextLine& line) {
        // A line that ends exactly at the page's height still fits: with lines of 240 and a page
        // of 480 the third is the first beyond. A negative height answers the first line's
        // character.
        return static_cast<int64_t>(line.top) + line.height <= pageHeight;
    });
    return beyond == lines.end() ? length : beyond->firstChar;
}

size_t CRichTextLayout::FirstLineBelow(int32_t top) const {
    const auto below = std::partition_point(lines.begin(), lines.end(), [top](const SRichTextLine& line) {
        // A line whose bottom lies exactly at `top` is passed over, as none of it shows. When no
        // line ends below, the answer is the number of lines.
        return static_cast<int64_t>(line.top) + line.height <= top;
    });
    return static_cast<size_t>(below - lines.begin());
}

CRichTextLayout::SRows CRichTextLayout::Draw(platform::CTextContext& dc, int32_t scroll, int64_t pageBottom,
                                             int32_t horizontalOffset, bool smoothed) const {
    const int32_t targetHeight = dc.GetTarget().height;
    const int64_t targetBottom = static_cast<int64_t>(scroll) + static_cast<int64_t>(targetHeight) * kTwips;
    SRows rows;
    bool any = false;
    for (size_t i = FirstLineBelow(scroll); i < lines.size(); ++i) {
        const SRichTextLine& line = lines[i];
        // Later lines lie no higher, so the first one past either limit ends the drawing.
        if (line.top >= targetBottom || static_cast<int64_t>(line.top) + line.height > pageBottom)
            break;
        const int32_t baseline = TwipsToPixels(static_cast<int64_t>(line.top) + line.ascent - scroll);
        for (const SRichTextGlyph& glyph : GetGlyphs(line)) {
            dc.SetTextColor(glyph.colour);
            dc.DrawGlyphAt(glyph.font->Glyph(glyph.code),
                           TwipsToPixels(static_cast<int64_t>(glyph.x) - horizontalOffset), baseline, smoothed);
        }
        // Glyphs may reach a little past their line's box (accents, slanted
        // letters): the band keeps a margin each way.
        const int32_t top =
            std::clamp(TwipsToPixels(static_cast<int64_t>(line.top) - scroll) - kRowMargin, 0, targetHeight);
        // The added kTwips - 1 rounds the bottom up: a bottom at 16 twips reaches pixel 2, so a
        // partly covered row is in the band.
        const int32_t bottom =
            std::clamp(TwipsToPixels(static_cast<int64_t>(line.top) + line.height - scroll + kTwips - 1) + kRowMargin,
                       0, targetHeight);
        // The first line sets the band outright; a minimum with the initial 0 would stretch it to
        // the target's top.
        rows.top = any ? std::min(rows.top, top) : top;
        rows.bottom = any ? std::max(rows.bottom, bottom) : bottom;
        any = true;
    }
    return rows;
}
