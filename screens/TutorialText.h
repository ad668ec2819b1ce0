#pragma once

// The tutorial texts as the tutorial screen reads them, apart from any
// display so that they can be tested and fuzzed alone.
//
// The entry "tutorial <section>" starts with the title key; each page opens
// with a "#screen" header whose next line is the page's heading key. Inside a
// page, up to the next "#screen":
//   #position x1 y1 x2 [n]   the window's left, top and right edges and,
//                            optionally, its height in text lines;
//   #rectangle x1 y1 x2 y2   a pulsing rectangle over the interface;
//   #text [picture]          a text item; the first word of the next line is
//                            its text key.
// The entry "tutor <key>" holds the text of a key; a key without one stands
// for itself. Numbers are read as decimal integers and kept within
// kCoordinateLimit, so no layout arithmetic on them can overflow; a page
// reads only its own "#position", never a later page's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CTextManager;

struct STutorialRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const STutorialRect&) const = default;
};

struct STutorialItem {
    std::string picture; // empty for none
    std::string textKey;
    bool operator==(const STutorialItem&) const = default;
};

struct STutorialPage {
    std::string headingKey;
    bool hasPosition = false;
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    // The height in text lines when the "#position" line gave one.
    std::optional<int32_t> lines;
    std::vector<STutorialRect> rectangles;
    std::vector<STutorialItem> items;
};

struct STutorialSection {
    bool found = false;
    std::string titleKey;
    std::vector<STutorialPage> pages;
};

// The window of a page in interface units: defaults (200, 50)-(600, 560);
// a "#position" sets the left, top and right edges (at least 300 wide) and a
// bottom of y1 + 16 n + 110 (n = 1 without a line count), never more than
// 600 below the top. Without a line count the screen measures the page.
struct STutorialWindow {
    int32_t x1 = 200;
    int32_t y1 = 50;
    int32_t x2 = 600;
    int32_t bottom = 560;
    bool explicitHeight = false;
    bool operator==(const STutorialWindow&) const = default;
};

namespace tutorial {

inline constexpr int32_t kCoordinateLimit = 10000;
inline constexpr int32_t kMinWidth = 300;
inline constexpr int32_t kMaxHeight = 600;
inline constexpr int32_t kLineHeight = 16;
// Head and foot of the window together.
inline constexpr int32_t kFrameHeight = 110;

// The section's pages; `found` is false when the entry is missing or empty.
STutorialSection ReadSection(CTextManager& texts, std::string_view section);
// The body of "tutor <key>" without its trailing line breaks, or the key.
std::string TextOf(CTextManager& texts, const std::string& key);
STutorialWindow WindowOf(const STutorialPage& page);
// The bottom of a measured page: y1 + height + 110, never more than 600 below y1.
int32_t MeasuredBottom(int32_t y1, int32_t bodyHeight);

} // namespace tutorial
