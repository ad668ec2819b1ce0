#pragma once

// CRichTextLayout: a rich text document broken into lines for a page width,
// in twips (1/1440 inch) at 96 dots per inch, so one pixel is 15 twips. Lines
// break greedily at blanks (a word wider than the page breaks between its
// characters), a line break or paragraph end starts a new line, tabs stop
// every half inch, and each line is as high as its tallest font. The layout
// is made once per text and page width; drawing at a scroll offset only picks
// the lines that cross the surface.
//
// Fonts come from a CRichTextFontSet: the DejaVu faces of the interface's
// font folder by family, weight and slant, at the character height of the
// style's size; a face that does not open falls back to the interface's own
// file, and without any font a character takes no room and draws nothing.

#include "platform/TextContext.h"
#include "ui/RichTextDocument.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

class CRichTextFontSet {
public:
    static constexpr int32_t kTwipsPerPixel = 15;
    // Sizes outside 1..kMaxHalfPoints half points are taken as the nearest inside.
    static constexpr int32_t kMaxHalfPoints = 768;

    // `folder` holds the faces; `fallbackFile` is opened for any that does not.
    CRichTextFontSet(std::string folder, std::string fallbackFile);
    // The faces beside the interface's font file, which is the fallback.
    explicit CRichTextFontSet(const std::string& interfaceFontFile);
    ~CRichTextFontSet();
    CRichTextFontSet(const CRichTextFontSet&) = delete;
    CRichTextFontSet& operator=(const CRichTextFontSet&) = delete;

    // The font of a style, made on first use; null when no face opens.
    const platform::CTextFont* Find(const SRichTextStyle& style);
    // The face file a style asks for.
    static std::string FaceFile(ERichTextFamily family, bool bold, bool italic);
    static int32_t PixelHeight(int32_t halfPoints);

private:
    std::string folder;
    std::string fallback;
    std::map<std::tuple<std::string, int32_t>, std::unique_ptr<platform::CTextFont>> fonts;
};

struct SRichTextGlyph {
    int32_t x = 0; // twips from the page's left
    char32_t code = 0;
    uint32_t colour = 0;
    const platform::CTextFont* font = nullptr;
};

struct SRichTextLine {
    int32_t top = 0;    // twips from the text's top
    int32_t height = 0; // twips
    int32_t ascent = 0; // twips from the top to the baseline
    int32_t firstChar = 0;
    uint32_t firstGlyph = 0;
    uint32_t glyphCount = 0;
};

class CRichTextLayout {
public:
    static constexpr int32_t kTabStop = 720;

    void Build(const CRichTextDocument& document, int32_t pageWidth, CRichTextFontSet& fontSet);
    void Clear();

    const std::vector<SRichTextLine>& GetLines() const { return lines; }
    std::span<const SRichTextGlyph> GetGlyphs(const SRichTextLine& line) const;
    int32_t GetHeight() const { return height; }
    int32_t GetLength() const { return length; }
    int32_t GetPageWidth() const { return pageWidth; }
    // The first character of the first line that does not end within a page
    // of that height from the text's top; the text's length when all do.
    int32_t FirstCharBeyond(int32_t pageHeight) const;
    // Index of the first line that ends below `top` (twips from the text's top).
    size_t FirstLineBelow(int32_t top) const;
    // Draws the whole lines that end within `pageBottom` (twips from the
    // text's top) and cross the target, with the text's top `scroll` twips
    // above the target's top and its left `horizontalOffset` twips left of
    // the target's left; answers the band of target rows the drawn lines
    // cover (empty, top = bottom, when none is drawn).
    struct SRows {
        int32_t top = 0;
        int32_t bottom = 0;
    };
    SRows Draw(platform::CTextContext& dc, int32_t scroll, int64_t pageBottom, int32_t horizontalOffset,
               bool smoothed) const;

private:
    std::vector<SRichTextLine> lines;
    std::vector<SRichTextGlyph> glyphs;
    int32_t height = 0;
    int32_t length = 0;
    int32_t pageWidth = 0;
};
