/*
 * Turns marked-up bytes into a list of runs, which are words or style changes, wraps the runs into
 * lines and hands out the words in view. A line refers to its runs by the first one only and ends
 * where the next line begins, so added runs must be wrapped before they are placed. Font heights
 * have to be set before wrapping because each line keeps its own height.
 */
#include "ui/ScrollTextLayout.h"

#include <algorithm>
#include <cstdint>

namespace {

// A colour code's length: BEL, 'C' and three bytes; a font code's: BEL, 'F', digit.
constexpr size_t kColourCodeLength = 5;
constexpr size_t kFontCodeLength = 3;

bool IsSeparator(char c) {
    return c == ' ' || c == '\t';
}

bool EndsWord(char c) {
    return IsSeparator(c) || c == '\n' || c == CScrollTextLayout::kCodeIntro;
}

int32_t ToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

int32_t CScrollTextLayout::LineHeight(int32_t font) const {
    return fontHeights[static_cast<size_t>(std::clamp(font, 0, kFontCount - 1))];
}

void CScrollTextLayout::SetFontHeights(const std::array<int32_t, kFontCount>& heights) {
    for (size_t font = 0; font < heights.size(); ++font)
        fontHeights[font] = std::max(heights[font], 0);
    // The wrapped lines hold the old heights; dropping the width makes the next LayOutAppended
    // wrap everything again.
    laidWidth.reset();
}

void CScrollTextLayout::Clear() {
    runs.clear();
    lines.clear();
    height = 0;
    lastFont = kStartFont;
    lastColour = kStartColour;
}

void CScrollTextLayout::Parse(std::string_view text, const Measure& measure, const CharLength& charLength) {
    int32_t font = kStartFont;
    uint32_t colour = kStartColour;
    SRun pending;
    bool hasPending = false;
    // A style run starts with both the current font and colour, so a code that changes one keeps
    // the other and Place needs just the nearest style run. It stays pending until the next word
    // or the end of the text, so two line feeds between words leave one break.
    const auto openStyle = [&] {
        if (!hasPending) {
            pending = SRun{};
            pending.font = font;
            pending.colour = colour;
            hasPending = true;
        }
    };
    const auto addWord = [&](std::string_view word) {
        if (hasPending) {
            runs.push_back(std::move(pending));
            hasPending = false;
        }
        SRun run;
        run.kind = SRun::EKind::Word;
        run.font = font;
        run.colour = colour;
        run.width = measure ? measure(word, font) : 0;
        run.word = std::string(word);
        runs.push_back(std::move(run));
    };
    if (!runs.empty() && (lastFont != kStartFont || lastColour != kStartColour))
        openStyle();

    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const char c = text[i];
        if (IsSeparator(c)) {
            ++i;
            continue;
        }
        if (c == '\n') {
            openStyle();
            pending.lineBreak = true;
            ++i;
            continue;
        }
        size_t wordStart = i;
        if (c == kCodeIntro) {
            const size_t left = size - i;
            if (left >= kFontCodeLength && text[i + 1] == kFontCode && text[i + 2] >= '0' && text[i + 2] <= '9') {
                const bool hadRuns = !runs.empty();
                openStyle();
                font = std::min<int32_t>(text[i + 2] - '0', kFontCount - 1);
                pending.font = font;
                pending.lineBreak = hadRuns;
                i += kFontCodeLength;
                continue;
            }
            if (left >= kColourCodeLength && text[i + 1] == kColourCode) {
                openStyle();
                const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(text[at])); };
                // The unsigned casts keep bytes above 127 from spilling into the others; bytes
                // 0x10, 0x20, 0x30 give 0x302010.
                colour = byte(i + 2) | byte(i + 3) << 8 | byte(i + 4) << 16;
                pending.colour = colour;
                i += kColourCodeLength;
                continue;
            }
            // Not a code: the bytes after the BEL are text.
            wordStart = ++i;
            // There is nothing to print before the next separator, break or BEL; without this test
            // an empty word would be added.
            if (i >= size || EndsWord(text[i]))
                continue;
        }
        size_t end = wordStart;
        while (end < size && !EndsWord(text[end])) {
            // Steps by whole characters so that a trail byte is not tested as a word end. The
            // clamp always moves on and stops at the end of the text: a length of 2 with one byte
            // left counts as 1.
            const size_t length = charLength ? charLength(text, end) : 1;
            end += std::clamp<size_t>(length, 1, size - end);
        }
        addWord(text.substr(wordStart, end - wordStart));
        i = end;
    }
    if (hasPending)
        runs.push_back(std::move(pending));
    if (!runs.empty()) {
        lastFont = font;
        lastColour = colour;
    }
}

int32_t CScrollTextLayout::LayOut(int32_t width) {
    lines.clear();
    return LayOutFrom(SLine{}, width);
}

int32_t CScrollTextLayout::LayOutAppended(int32_t width) {
    if (laidWidth != width || lines.empty())
        return LayOut(width);
    // Every line but the last ended on a break or a word that did not fit,
    // both of which lie before the runs added since; the last one may go on.
    const SLine restart = lines.back();
    // restart is a copy because the line it came from is removed here and the vector grows again
    // during wrapping.
    lines.pop_back();
    return LayOutFrom(restart, width);
}

int32_t CScrollTextLayout::LayOutFrom(const SLine& restart, int32_t width) {
    laidWidth = width;
    int32_t lineFont = restart.font;
    int64_t total = restart.top;
    size_t c = restart.firstRun;
    while (c < runs.size()) {
        const SLine line{LineHeight(lineFont), c, lineFont, total};
        int64_t x = 0;
        size_t next = 0;
        bool ended = false;
        // With a width of 0 or less this loop does not run, and each run gets a line of its own.
        while (c < runs.size() && x < width) {
            const SRun& run = runs[c];
            if (run.IsStyle()) {
                if (run.lineBreak) {
                    lineFont = run.font;
                    // The breaking run stays the last run of the line it ends, where Place looks
                    // for it to recognise the end of a paragraph.
                    next = c + 1;
                    ended = true;
                    break;
                }
                ++c;
                continue;
            }
            // Each word takes a gap of a third of the line height with it: at height 12 and width
            // 100, words of 40 reach 44, 88 and 132, so the third moves down.
            x += static_cast<int64_t>(run.width) + line.height / 3;
            if (x >= width) {
                // A word that does not fit moves down, unless it is alone.
                next = c == line.firstRun ? c + 1 : c;
                ended = true;
                break;
            }
            ++c;
        }
        // Out of runs, or no room at all: the line still takes a run, so
        // every line holds at least one.
        if (!ended)
            next = std::min(std::max(c, line.firstRun + 1), runs.size());
        total += line.height;
        lines.push_back(line);
        c = next;
    }
    height = ToInt32(total);
    return height;
}

int32_t CScrollTextLayout::FirstLineTopFrom(int32_t y) const {
    // Line heights are never negative, so tops never decrease and a binary search works; with tops
    // 0, 10, 20 and a height of 30, a y of 11 gives 20 and 25 gives 30.
    const auto found =
        std::partition_point(lines.begin(), lines.end(), [y](const SLine& line) { return line.top < y; });
    return found == lines.end() ? height : ToInt32(found->top);
}

void CScrollTextLayout::Place(int32_t position, int32_t width, int32_t visibleHeight, int32_t justification,
                              const std::function<void(const SPlacedWord&)>& draw) const {
    if (lines.empty())
        return;
    // The first line that reaches into view, and where its top lies.
    size_t start = 0;
    int64_t top = 0;
    if (position > 0) {
        // A line that ends where the view begins lies wholly above it.
        const auto found = std::partition_point(
            lines.begin(), lines.end(), [position](const SLine& line) { return line.top + line.height <= position; });
        start = std::min(static_cast<size_t>(found - lines.begin()), lines.size() - 1);
        // Zero or negative here: at position 25 with lines of 10, the third line starts at -5.
        top = lines[start].top - position;
    }
    // The style in effect where that line starts.
    int32_t font = kStartFont;
    uint32_t colour = kStartColour;
    // Searches back from the line's first run, itself included, to the nearest style run; if there
    // is none, the start style holds.
    for (size_t r = std::min(lines[start].firstRun + 1, runs.size()); r-- > 0;)
        if (runs[r].IsStyle()) {
            font = runs[r].font;
            colour = runs[r].colour;
            break;
        }
    int64_t y = top;
    int64_t drawn = 0;
    // top is at most 0, so subtracting it adds the part of the first line cut off above the view
    // to the height that must be filled.
    for (size_t l = start; l < lines.size() && drawn < visibleHeight - top; ++l) {
        const SLine& line = lines[l];
        const size_t end = l + 1 < lines.size() ? lines[l + 1].firstRun : runs.size();
        const size_t count = end - line.firstRun;
        int64_t wordWidths = 0;
        for (size_t r = line.firstRun; r < end; ++r)
            if (!runs[r].IsStyle())
                wordWidths += runs[r].width;
        const SRun& last = runs[end - 1];
        int64_t gap = LineHeight(font) / 3;
        const bool endsParagraph = last.IsStyle() && last.lineBreak;
        // The last line of a paragraph and of the text keep the single gap, and a lone run would
        // divide by zero. Three words of 20 in a width of 100 get gaps of 40 / 2 = 20.
        if (justification != kJustifyNone && !endsParagraph && count >= 2 && l + 1 < lines.size())
            gap = (width - wordWidths) / static_cast<int64_t>(count - 1);
        int64_t x = 0;
        for (size_t r = line.firstRun; r < end; ++r) {
            const SRun& run = runs[r];
            if (run.IsStyle()) {
                font = run.font;
                colour = run.colour;
                continue;
            }
            // A word that starts past the right edge has nothing left to show.
            if (x < width && line.height > 0)
                draw({&run.word, ToInt32(x), ToInt32(y), width, ToInt32(y + line.height), font, colour});
            x += run.width + gap;
        }
        y += line.height;
        drawn += line.height;
    }
}
