// The scroll text's layout apart from any surface: a text grown by appends,
// each laid out by restarting at the last line, must wrap exactly as the
// whole text laid out at once, for every kind of markup and any width; and
// a scroll position must be drawn from the line it falls in.

#include "ui/ScrollTextLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

// Each letter is 5 units wide in font 0, 6 in font 1, 7 in font 2.
int32_t Measure(std::string_view word, int32_t font) {
    return static_cast<int32_t>(word.size()) * (5 + font);
}

constexpr std::array<int32_t, CScrollTextLayout::kFontCount> kHeights{10, 14, 18};

// Widths from none at all to one that never wraps the rows below.
constexpr int32_t kWidths[] = {-5, 0, 1, 37, 120, 400, 100000};

struct SAppends {
    const char* name;
    std::vector<std::string> pieces;
};

std::vector<std::string> WordByWord(int words) {
    std::vector<std::string> pieces;
    for (int i = 0; i < words; ++i)
        pieces.push_back(" w" + std::to_string(i * 37 % 1000));
    return pieces;
}

std::vector<std::string> MessageLog(int messages) {
    std::vector<std::string> pieces;
    for (int i = 0; i < messages; ++i)
        pieces.push_back((i == 0 ? ""s : "\n"s) + "\aC\x31\xB3\xFF" + "Unit" + std::to_string(i) +
                         ":\aC\xE4\xD7\xA7 strikes the troll for " + std::to_string(i % 30) + " damage");
    return pieces;
}

void PrintTo(const SAppends& row, std::ostream* os) {
    *os << row.name;
}

class ScrollTextAppendTest : public ::testing::TestWithParam<SAppends> {};

TEST_P(ScrollTextAppendTest, GrownByAppendsEqualsTheWholeLaidOutAtOnce) {
    const SAppends& row = GetParam();
    for (const int32_t width : kWidths) {
        CScrollTextLayout grown;
        grown.SetFontHeights(kHeights);
        std::vector<std::string> sofar;
        for (const std::string& piece : row.pieces) {
            grown.Parse(piece, Measure);
            const int32_t height = grown.LayOutAppended(width);
            sofar.push_back(piece);

            CScrollTextLayout whole;
            whole.SetFontHeights(kHeights);
            for (const std::string& part : sofar)
                whole.Parse(part, Measure);
            ASSERT_EQ(height, whole.LayOut(width)) << "width " << width << " after " << sofar.size() << " pieces";
            ASSERT_EQ(grown.GetRuns(), whole.GetRuns());
            const auto& lines = grown.GetLines();
            const auto& expected = whole.GetLines();
            ASSERT_EQ(lines.size(), expected.size()) << "width " << width << " after " << sofar.size() << " pieces";
            for (size_t l = 0; l < lines.size(); ++l) {
                EXPECT_EQ(lines[l].firstRun, expected[l].firstRun) << "line " << l << ", width " << width;
                EXPECT_EQ(lines[l].font, expected[l].font) << "line " << l << ", width " << width;
                EXPECT_EQ(lines[l].height, expected[l].height) << "line " << l << ", width " << width;
                EXPECT_EQ(lines[l].top, expected[l].top) << "line " << l << ", width " << width;
            }
            if (HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ScrollTextAppendTest,
    ::testing::Values(
        SAppends{"PlainWordsInPieces",
                 {"alpha beta", " gamma delta epsilon", " zeta", " eta theta iota kappa lambda mu",
                  " nu xi omicron pi rho sigma tau upsilon phi chi psi omega"}},
        SAppends{"OneWordAtATime", WordByWord(150)}, SAppends{"WordCutBetweenPieces", {"alp", "ha be", "ta gam", "ma"}},
        SAppends{"FontCodesBreakLinesOfOtherHeights",
                 {"small \aF0tiny words here", " \aF2big words \aF1back", " more \aF2", "words", "\aF0"}},
        SAppends{"PiecesEndingInAnotherStyle",
                 {"\aF2\aC\x10\x20\x30"
                  "title",
                  "body text", "\aC\x01\x02\x03red", " plain", "\aF0small", "again"}},
        SAppends{"ExplicitBreaks", {"one\n", "\ntwo\n\n", "three", "\n", "\n", "four five", "\n\n\n"}},
        SAppends{"LoneWordsLongerThanTheWidth",
                 {"a", " " + std::string(200, 'W'), " b", std::string(150, 'M'), "\n" + std::string(300, 'Q'), " c"}},
        SAppends{"EmptyAppends", {"", "", "word", "", " more", "", ""}},
        SAppends{"ColourCodesOfAMessageLog", MessageLog(60)},
        SAppends{"CutOffCodesAtPieceEnds", {"alpha\a", "F2beta\aC\x41", "\x42 gamma\a", "Xdelta"}},
        SAppends{"OnlyCodes", {"\aF2", "\aC\x01\x02\x03", "\n", "\aF0", "\n\aC\x04\x05\x06"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The restart keeps the lines wrapped before; a new width or new font
// heights must not keep them.
TEST(ScrollTextLayoutTest, ANewWidthOrNewFontHeightsLayOutInFull) {
    const std::string text = "\aF2" + std::string(120, ' ') + "head words\nalpha beta gamma delta epsilon zeta";
    for (const bool newFonts : {false, true}) {
        CScrollTextLayout layout;
        layout.SetFontHeights(kHeights);
        layout.Parse(text, Measure);
        layout.LayOut(90);
        layout.Parse(" eta theta", Measure);
        if (newFonts)
            layout.SetFontHeights({30, 40, 50});
        const int32_t width = newFonts ? 90 : 45;
        const int32_t height = layout.LayOutAppended(width);

        CScrollTextLayout whole;
        whole.SetFontHeights(newFonts ? std::array<int32_t, 3>{30, 40, 50} : kHeights);
        whole.Parse(text, Measure);
        whole.Parse(" eta theta", Measure);
        EXPECT_EQ(height, whole.LayOut(width)) << (newFonts ? "new fonts" : "new width");
        EXPECT_EQ(layout.GetLines(), whole.GetLines()) << (newFonts ? "new fonts" : "new width");
    }
}

// Lines of three heights; at every position the first word drawn is on the
// line the position falls in, drawn from that line's top, and past the end
// the last line is drawn.
TEST(ScrollTextLayoutTest, EveryPositionDrawsFromTheLineItFallsIn) {
    CScrollTextLayout layout;
    layout.SetFontHeights(kHeights);
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "\aF" + std::to_string(i % 3) + "line" + std::to_string(i) + " of some words";
    layout.Parse(text, Measure);
    const int32_t height = layout.LayOut(80);
    const auto& lines = layout.GetLines();
    ASSERT_GT(lines.size(), 30u);
    for (int32_t position = 0; position < height + 20; ++position) {
        std::vector<CScrollTextLayout::SPlacedWord> placed;
        layout.Place(position, 80, 50, CScrollTextLayout::kJustifyNone,
                     [&](const CScrollTextLayout::SPlacedWord& word) { placed.push_back(word); });
        ASSERT_FALSE(placed.empty()) << "position " << position;
        const CScrollTextLayout::SPlacedWord& first = placed.front();
        if (position < height) {
            EXPECT_LE(first.top, 0) << "position " << position;
            EXPECT_GT(first.bottom, 0) << "position " << position;
        } else {
            EXPECT_EQ(first.top + position, lines.back().top) << "position " << position;
        }
        // The lines below follow without gaps or overlaps.
        for (size_t w = 1; w < placed.size(); ++w) {
            if (placed[w].top != placed[w - 1].top) {
                ASSERT_EQ(placed[w].top, placed[w - 1].bottom) << "position " << position;
            }
        }
    }
}

// The scroll range ends on the first line top at or past the hidden height:
// a hidden height that is exactly a line's top must stop on that line, not
// leave an empty line below the last one.
TEST(ScrollTextLayoutTest, FirstLineTopFromStopsOnATopItMeetsExactly) {
    CScrollTextLayout layout;
    layout.SetFontHeights(kHeights);
    // Lines of heights 14, 10, 18, 14, 10: tops 0, 14, 24, 42, 56.
    layout.Parse("a\aF0b\aF2c\aF1d\aF0e", Measure);
    const int32_t height = layout.LayOut(1000);
    ASSERT_EQ(height, 66);
    const struct {
        int32_t y;
        int32_t top;
    } cases[] = {{-50, 0}, {0, 0},   {1, 14},  {14, 14}, {15, 24}, {24, 24}, {25, 42},
                 {42, 42}, {43, 56}, {56, 56}, {57, 66}, {66, 66}, {166, 66}};
    for (const auto& row : cases)
        EXPECT_EQ(layout.FirstLineTopFrom(row.y), row.top) << "y " << row.y;
}

} // namespace
