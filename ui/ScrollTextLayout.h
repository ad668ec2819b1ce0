#pragma once

// CScrollTextLayout: the text of the scroll text control (ScrollText) as
// parsed runs and wrapped lines, apart from any surface, so the markup can
// be read and laid out anywhere (the control, its tests, the fuzzer).
//
// Markup, one byte each: blank and tab separate words; a line feed breaks
// the line; BEL 'F' digit switches the font (fonts beyond the last take the
// last); BEL 'C' r g b switches the colour to the COLORREF r + g x 256 +
// b x 65536. Consecutive breaks and codes make one style run; a font code
// breaks the line unless nothing came before it. Any other BEL code, and one
// cut off by the end of the text, is printed as text without its BEL: text
// from data files and peers can never stop the program or be read past.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CScrollTextLayout {
public:
    static constexpr char kCodeIntro = 7;
    static constexpr char kFontCode = 'F';
    static constexpr char kColourCode = 'C';
    static constexpr int32_t kFontCount = 3;
    static constexpr int32_t kStartFont = 1;
    static constexpr uint32_t kStartColour = 0xA7D7E4;
    // Justification: single gaps, or words spread over full lines.
    static constexpr int32_t kJustifyNone = 1;
    static constexpr int32_t kJustifyFull = 2;

    // A style change (with or without a line break) or a word, measured in
    // the font current where it stood.
    struct SRun {
        enum class EKind : uint8_t { Style = 1, Word = 2 };
        EKind kind = EKind::Style;
        bool lineBreak = false;
        int32_t font = kStartFont;
        uint32_t colour = kStartColour;
        std::string word;
        int32_t width = 0;
        bool IsStyle() const { return kind == EKind::Style; }
        bool operator==(const SRun&) const = default;
    };
    // A wrapped line: its first run, the font it started in (which gives its
    // height and its word gaps), and its top below the text's top. Nothing
    // else carries over from one line to the next, so a layout can start
    // again at any line from these alone.
    struct SLine {
        int32_t height = 0;
        size_t firstRun = 0;
        int32_t font = kStartFont;
        int64_t top = 0;
        bool operator==(const SLine&) const = default;
    };
    // A word where it is drawn: the box's left and top, its right (the text's
    // right edge) and bottom; top may be above 0 for a line cut at the top.
    struct SPlacedWord {
        const std::string* word = nullptr;
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        int32_t font = kStartFont;
        uint32_t colour = kStartColour;
    };

    // A word's width in a font (0..kFontCount - 1).
    using Measure = std::function<int32_t(std::string_view word, int32_t font)>;
    // The bytes of the character at an offset (2 for a double-byte lead); none: 1.
    using CharLength = std::function<size_t(std::string_view text, size_t offset)>;

    // Line heights of the fonts (the height of "W" in each); below 0 counts
    // as 0, so line tops never go back up and the lines can be searched by top.
    void SetFontHeights(const std::array<int32_t, kFontCount>& heights);
    int32_t LineHeight(int32_t font) const;

    // Adds the runs of a text; every text starts in font 1 and the body
    // colour, and after runs that left another style in effect a style run
    // puts it back so the text is drawn in the font it was measured in.
    void Parse(std::string_view text, const Measure& measure, const CharLength& charLength = {});
    void Clear();
    // Wraps all the runs into lines of `width`; answers the total height.
    int32_t LayOut(int32_t width);
    // The same result as LayOut after runs were only added: the lines before
    // the last stay as they are and wrapping starts again at the last line,
    // so an append costs its own runs, not the whole text. Lays out in full
    // when the width or the font heights changed since the last layout.
    int32_t LayOutAppended(int32_t width);
    // The top of the first line whose top is at `y` or below it, or the
    // height of the text when no line's is.
    int32_t FirstLineTopFrom(int32_t y) const;
    // Calls `draw` for every word of the lines visible from `position` in a
    // text area of width x visibleHeight, in drawing order.
    void Place(int32_t position, int32_t width, int32_t visibleHeight, int32_t justification,
               const std::function<void(const SPlacedWord&)>& draw) const;

    const std::vector<SRun>& GetRuns() const { return runs; }
    const std::vector<SLine>& GetLines() const { return lines; }
    int32_t GetHeight() const { return height; }

private:
    // Wraps the runs from `restart` on into lines, after the lines kept.
    int32_t LayOutFrom(const SLine& restart, int32_t width);

    std::vector<SRun> runs;
    std::vector<SLine> lines;
    int32_t height = 0;
    std::array<int32_t, kFontCount> fontHeights{};
    // The style in effect after the last run.
    int32_t lastFont = kStartFont;
    uint32_t lastColour = kStartColour;
    // The width the lines were wrapped to; none until a layout with the
    // current font heights.
    std::optional<int32_t> laidWidth;
};
