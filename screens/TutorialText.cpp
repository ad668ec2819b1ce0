/*
 * Turns raw tutorial entries into plain structs and works out the window of each page. ReadSection
 * walks the headers of one entry and fills the page it opened last; the keys it collects become
 * text separately, through TextOf. WindowOf places a page from its numbers, and MeasuredBottom
 * gives the bottom once the height of the body is known. Both readers close the text manager's
 * entry on each way out.
 */
#include "screens/TutorialText.h"

#include "core/TextManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace tutorial {

namespace {

// strtoll stops at the first character that is no digit and saturates on overflow, so the clamp
// gets a defined value: "12ab" gives 12, "abc" gives 0 and "99999" gives 10000.
int32_t ToCoordinate(const std::string& word) {
    errno = 0;
    const long long value = std::strtoll(word.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, -kCoordinateLimit, kCoordinateLimit));
}

std::string TrimmedLine(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : line.substr(first);
}

} // namespace

STutorialSection ReadSection(CTextManager& texts, std::string_view section) {
    STutorialSection out;
    const std::string entry = "tutorial " + std::string(section);
    if (!texts.OpenText(entry)) {
        texts.CloseText();
        return out;
    }
    out.found = true;
    std::string line;
    // Value lines are read without moving on: a header standing where a
    // value was expected is still found as a header.
    texts.ReadLine(line, false);
    out.titleKey = TrimmedLine(line);

    std::vector<std::string> words;
    while (texts.FindSection()) {
        texts.ReadLineWords(words, true);
        if (words.empty())
            break;
        const std::string& keyword = words[0];
        if (keyword == "#screen") {
            STutorialPage& page = out.pages.emplace_back();
            texts.ReadLine(line, false);
            page.headingKey = TrimmedLine(line);
            continue;
        }
        if (out.pages.empty())
            continue;
        STutorialPage& page = out.pages.back();
        if (keyword == "#position") {
            // The first complete line wins. One with fewer than three numbers is passed over
            // without setting hasPosition, so a later one on the same page can still count.
            if (page.hasPosition || words.size() < 4)
                continue;
            page.hasPosition = true;
            page.x1 = ToCoordinate(words[1]);
            page.y1 = ToCoordinate(words[2]);
            page.x2 = ToCoordinate(words[3]);
            if (words.size() >= 5)
                page.lines = std::max(ToCoordinate(words[4]), 0);
        } else if (keyword == "#rectangle") {
            if (words.size() < 5)
                continue;
            page.rectangles.push_back(
                {ToCoordinate(words[1]), ToCoordinate(words[2]), ToCoordinate(words[3]), ToCoordinate(words[4])});
        } else if (keyword == "#text") {
            STutorialItem item;
            if (words.size() >= 2)
                item.picture = words[1];
            std::vector<std::string> keyWords;
            texts.ReadLineWords(keyWords, false);
            // The line was read without moving on, so a header standing here is not lost: the item
            // keeps an empty textKey and the loop goes on to that header.
            if (!keyWords.empty() && !keyWords[0].starts_with("#"))
                item.textKey = keyWords[0];
            page.items.push_back(std::move(item));
        }
    }
    texts.CloseText();
    return out;
}

std::string TextOf(CTextManager& texts, const std::string& key) {
    const bool opened = texts.OpenText("tutor " + key);
    // A failed opening that still leaves a cursor does not count as a missing key: it falls
    // through and returns an empty text, not the key.
    if (!opened && texts.GetCursor() == nullptr) {
        texts.CloseText();
        return key;
    }
    std::string body;
    if (opened)
        texts.ReadBody(body, false);
    texts.CloseText();
    // Only whole characters go: the second byte of a double-byte character is no line break.
    size_t keep = 0;
    for (size_t i = 0; i < body.size();) {
        const size_t width = texts.IsLeadByte(static_cast<unsigned char>(body[i])) && i + 1 < body.size() ? 2 : 1;
        if (width == 2 || (body[i] != '\r' && body[i] != '\n'))
            keep = i + width;
        i += width;
    }
    body.resize(keep);
    return body;
}

STutorialWindow WindowOf(const STutorialPage& page) {
    STutorialWindow window;
    if (!page.hasPosition)
        return window;
    window.x1 = page.x1;
    window.y1 = page.y1;
    // With x1 = 100 and x2 = 250 the right edge becomes 400.
    window.x2 = std::max(page.x2, page.x1 + kMinWidth);
    window.explicitHeight = page.lines.has_value();
    const int64_t lines = page.lines.value_or(1);
    // Three lines give 3 * 16 + 110 = 158; 31 lines would give 606 and are cut to 600.
    const int64_t height = std::min<int64_t>(lines * kLineHeight + kFrameHeight, kMaxHeight);
    window.bottom = window.y1 + static_cast<int32_t>(height);
    return window;
}

int32_t MeasuredBottom(int32_t y1, int32_t bodyHeight) {
    // Widened before the sum, so a body height near the int32_t limit cannot overflow before the
    // cut to 600.
    const int64_t height = std::min<int64_t>(int64_t{bodyHeight} + kFrameHeight, kMaxHeight);
    return y1 + static_cast<int32_t>(height);
}

} // namespace tutorial
