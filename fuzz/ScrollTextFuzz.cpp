// Reads arbitrary bytes as scroll-text markup: the first bytes choose the
// text width, the split point between two appended pieces and the scroll
// position; the text is parsed, laid out and placed for drawing. The second
// piece is laid out the way an append is, from the last line on, and must
// give the lines a whole layout of both pieces gives. Every run must land on
// a line, every line hold a run, fonts stay within the
// interface's three, and nothing is placed outside the text's width.

#include "ui/ScrollTextLayout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const int32_t width = static_cast<int32_t>(data[0]) * 3 - 20; // some widths are 0 or below
    const size_t split = data[1];
    const int32_t position = static_cast<int32_t>(data[2]) * 7;
    const int32_t justification = data[3] & 3;
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

    CScrollTextLayout layout;
    layout.SetFontHeights({10, 14, 18});
    const auto measure = [](std::string_view word, int32_t font) {
        Check(font >= 0 && font < CScrollTextLayout::kFontCount);
        return static_cast<int32_t>(word.size()) * (5 + font);
    };
    // Bytes from 0x81 on lead two-byte characters, as in a double-byte code page.
    const auto charLength = [](std::string_view all, size_t offset) -> size_t {
        return static_cast<uint8_t>(all[offset]) > 0x80 ? 2 : 1;
    };
    const size_t cut = std::min(split, text.size());
    layout.Parse(text.substr(0, cut), measure, charLength);
    layout.LayOut(width);
    layout.Parse(text.substr(cut), measure, charLength);
    const int32_t height = layout.LayOutAppended(width);

    CScrollTextLayout whole;
    whole.SetFontHeights({10, 14, 18});
    whole.Parse(text.substr(0, cut), measure, charLength);
    whole.Parse(text.substr(cut), measure, charLength);
    Check(whole.LayOut(width) == height);
    Check(whole.GetLines() == layout.GetLines());

    const auto& runs = layout.GetRuns();
    const auto& lines = layout.GetLines();
    Check(runs.empty() == lines.empty());
    int64_t total = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        const size_t end = l + 1 < lines.size() ? lines[l + 1].firstRun : runs.size();
        Check(lines[l].firstRun < end);
        total += lines[l].height;
    }
    Check(lines.empty() || lines[0].firstRun == 0);
    Check(total == height);
    for (const auto& run : runs) {
        Check(run.font >= 0 && run.font < CScrollTextLayout::kFontCount);
        Check(run.IsStyle() || !run.word.empty());
    }
    layout.Place(position, width, 100, justification, [&](const CScrollTextLayout::SPlacedWord& placed) {
        Check(placed.word != nullptr && !placed.word->empty());
        Check(placed.left >= 0 && placed.left < width);
        Check(placed.top < 100 && placed.bottom > placed.top);
        Check(placed.font >= 0 && placed.font < CScrollTextLayout::kFontCount);
    });
    return 0;
}
