// The scroll text control on the recording renderer: its markup (font and
// colour codes, line feeds, bad and cut-off codes), wrapping into the text
// width, scrolling to the end on append, and drawing a scrolled text in the
// style in effect where its first visible line starts.

#include "ui/ScrollText.h"

#include "tests/support/FatalCatcher.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/I3DSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Runs whole controls through markup, wrapping, scrolling and drawing. Text builds a control on
// the fixture's root; a test may then append to it, replace its text or scroll it, and checks the
// result in two ways. The parsed side is read from the runs and lines, where a line is known by
// the index of its first run. The drawn side exists only after Draw and is read from the surface's
// pixels or from a recorder that receives each drawn word.
class ScrollTextTest : public InterfaceWindowFixture {
protected:
    // The controls were built on the root, so they are destroyed while it is still open.
    void BeforeRootCloses() override { controls.clear(); }

    // The reference stays valid when more controls are made, since the vector moves only the
    // owning pointers; one test compares two controls this way. The default area is 300 wide and
    // 200 high, and tests that use it rely on both numbers.
    ScrollText& Text(std::string_view text, CInterface3D::SRect area = {100, 100, 400, 300}) {
        controls.push_back(
            std::make_unique<ScrollText>(root, text, area.left, area.top, area.right, area.bottom, 10.0f, world));
        return *controls.back();
    }

    // Style runs share the list with the words and carry no text, so they are left out here.
    // Indices into this result are therefore not run indices once a text has codes.
    static std::vector<std::string> Words(const ScrollText& control) {
        std::vector<std::string> words;
        for (const ScrollText::SRun& run : control.GetRuns())
            if (!run.IsStyle())
                words.push_back(run.word);
        return words;
    }

    // Pixels of exactly that colour (0x00RRGGBB) in the surface's rows y0..y1.
    static int32_t CountColour(CI3DSurface& surface, uint32_t rgb, int32_t y0, int32_t y1) {
        int32_t count = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 0; x < surface.GetWidth(); ++x)
                if (surface.GetPixel(x, y) == rgb)
                    ++count;
        return count;
    }

    std::vector<std::unique_ptr<ScrollText>> controls;
};

// One text and what it must parse into. The last two fields are compared only when the row has
// words, so in the rows without any they have no effect.
struct SMarkup {
    const char* name;
    std::string text;
    std::vector<std::string> words;
    size_t lines;
    int32_t lastFont;    // of the last word
    uint32_t lastColour; // of the last word
};

class ScrollTextMarkupTest : public ScrollTextTest, public ::testing::WithParamInterface<SMarkup> {};

TEST_P(ScrollTextMarkupTest, ParsesIntoWordsStylesAndLines) {
    const SMarkup& row = GetParam();
    std::string fatal;
    ScrollText* made = nullptr;
    // The control is made inside the call so that a fatal error comes back as text. The pointer is
    // used only after the check below has shown that there was none.
    fatal = FatalTextOf([&] { made = &Text(row.text); });
    ASSERT_EQ(fatal, "") << "outside text never ends the program";
    const ScrollText& control = *made;
    EXPECT_EQ(Words(control), row.words);
    EXPECT_EQ(control.GetLines().size(), row.lines);
    const auto& runs = control.GetRuns();
    // An empty text has no runs at all, and back() on an empty list would be undefined. Rows with
    // words must end in a word, so a cut-off code at the end may not leave a style run behind.
    if (!row.words.empty()) {
        ASSERT_FALSE(runs.back().IsStyle());
        EXPECT_EQ(runs.back().font, row.lastFont);
        EXPECT_EQ(runs.back().colour, row.lastColour);
    }
}

constexpr uint32_t kBody = ScrollText::kStartColour;

// A colour code is followed by three raw bytes, red first, and the red byte ends up lowest: 10 20
// 30 becomes 0x302010. The bytes are taken whatever they are, so 07 0A 00 gives 0x000A07 and
// neither starts a code nor breaks a line. That row needs the s suffix, or the text would stop at
// its zero byte. Literals are split before "beta" because b and e are hex digits and would join
// the escape in front of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrollTextMarkupTest,
    ::testing::Values(SMarkup{"PlainWords", "alpha  beta\tgamma", {"alpha", "beta", "gamma"}, 1, 1, kBody},
                      SMarkup{"FontCodeMidTextStartsALine", "alpha \aF2beta", {"alpha", "beta"}, 2, 2, kBody},
                      SMarkup{"FontCodeAtTheStartBreaksNothing", "\aF0alpha beta", {"alpha", "beta"}, 1, 0, kBody},
                      SMarkup{"ColourCodeKeepsTheLine",
                              "alpha \aC\x10\x20\x30"
                              "beta",
                              {"alpha", "beta"},
                              1,
                              1,
                              0x302010},
                      SMarkup{"ColourCodeTakesAnyBytes",
                              "alpha\aC\a\n\x00"
                              "beta"s,
                              {"alpha", "beta"},
                              1,
                              1,
                              0x000A07},
                      SMarkup{"LineFeedBreaks", "alpha\nbeta", {"alpha", "beta"}, 2, 1, kBody},
                      SMarkup{"FontBeyondTheFontsClamps", "alpha \aF7beta", {"alpha", "beta"}, 2, 2, kBody},
                      SMarkup{
                          "UnknownCodePrintsAsText", "alpha \aXbeta gamma", {"alpha", "Xbeta", "gamma"}, 1, 1, kBody},
                      SMarkup{"FontCodeWithoutADigitPrintsAsText", "alpha \aFx", {"alpha", "Fx"}, 1, 1, kBody},
                      SMarkup{"TextEndingInBel", "alpha\a", {"alpha"}, 1, 1, kBody},
                      SMarkup{"CutOffFontCode", "alpha\aF", {"alpha", "F"}, 1, 1, kBody},
                      SMarkup{"CutOffColourCode", "alpha\aC\x41\x42", {"alpha", "CAB"}, 1, 1, kBody},
                      SMarkup{"OnlyCodes", "\aF2\aC\x01\x02\x03\n", {}, 1, 0, kBody},
                      SMarkup{"Empty", "", {}, 0, 0, kBody}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScrollTextTest, EmptyTextHasNoLinesNoRangeAndAClearedSurface) {
    ScrollText& control = Text("");
    EXPECT_TRUE(control.GetRuns().empty());
    EXPECT_TRUE(control.GetLines().empty());
    EXPECT_EQ(control.GetRange(), 0);
    control.Draw(GetVisualizator());
    CI3DSurface& surface = *control.GetSurface(0);
    // Every pixel must be 0, so drawing an empty text still clears the surface.
    EXPECT_EQ(CountColour(surface, 0, 0, surface.GetHeight()), surface.GetWidth() * surface.GetHeight());
}

TEST_F(ScrollTextTest, WordsWrapWithinTheTextWidth) {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "word" + std::to_string(i) + " ";
    // The long word follows ordinary ones, so it has to leave a line already begun, and the word
    // after it must not join it.
    text += "Wide" + std::string(80, 'W') + " tail";
    ScrollText& control = Text(text);
    const auto& runs = control.GetRuns();
    const auto& lines = control.GetLines();
    const int32_t width = control.GetTextArea().right - control.GetTextArea().left;
    EXPECT_EQ(width, 300 - 14);
    ASSERT_GT(lines.size(), 3u);
    for (size_t l = 0; l < lines.size(); ++l) {
        // A line stores only its first run, so it ends where the next line starts, and the last
        // line ends with the run list. The text has no codes, so every run here is a word.
        const size_t end = l + 1 < lines.size() ? lines[l + 1].firstRun : runs.size();
        // The normal gap between words is a third of the line's height, and the sums below count
        // one gap after each word, the last one included.
        const int32_t gap = lines[l].height / 3;
        int32_t x = 0;
        for (size_t r = lines[l].firstRun; r < end; ++r)
            x += runs[r].width + gap;
        if (end - lines[l].firstRun == 1 && runs[lines[l].firstRun].width >= width)
            continue; // a word wider than the text stays alone
        EXPECT_LT(x, width) << "line " << l << " fits";
        if (end < runs.size()) {
            // Adding the next word would reach the width, so the line was not broken too early.
            // With a width of 286, a line at 250 may end before a word that takes 40 with its gap,
            // but not before one that takes 30.
            EXPECT_GE(x + runs[end].width + gap, width) << "line " << l << " is full";
        }
    }
    // The long word has a line of its own, and the next word starts another.
    const size_t wide = runs.size() - 2;
    // Checks the premise of the next two lines: if the word fitted, a line of its own would prove
    // nothing.
    ASSERT_GT(runs[wide].width, width);
    EXPECT_EQ(lines[lines.size() - 2].firstRun, wide);
    EXPECT_EQ(lines.back().firstRun, wide + 1);
    // The range ends on a line's top, at most a line past the hidden height.
    EXPECT_GE(control.GetRange(), control.GetTextHeight() - 200);
    EXPECT_LT(control.GetRange(), control.GetTextHeight() - 200 + lines.back().height);
}

TEST_F(ScrollTextTest, AppendShowsTheEndAndSetTextTheTop) {
    ScrollText& control = Text("first line");
    int32_t at = 0;
    // Each append begins with a line feed, so 30 of them after the first line make 31 lines,
    // provided none is wide enough to wrap.
    for (int i = 0; i < 30; ++i)
        control.AppendText("\nmore text " + std::to_string(i));
    ASSERT_GT(control.GetRange(), 0);
    control.GetPosition(at);
    EXPECT_EQ(at, control.GetRange());
    EXPECT_EQ(control.GetLines().size(), 31u);

    // Scrolled away from the end first, so the append has to move the position itself; a control
    // that follows only when it is already at its end would fail here.
    control.SetPosition(0);
    control.AppendText("\nlast");
    control.GetPosition(at);
    EXPECT_EQ(at, control.GetRange()) << "appending to a text scrolled to the top shows its end";

    control.SetText("short");
    control.GetPosition(at);
    EXPECT_EQ(at, 0);
    // A single short line fits the area, so nothing is left to scroll.
    EXPECT_EQ(control.GetRange(), 0);
    EXPECT_EQ(control.GetLines().size(), 1u);
}

// Shown to its end, a log's top line is whole: no word is drawn above the
// text's area, whatever the lines' heights add up to.
TEST_F(ScrollTextTest, TheEndOfATextShowsItsTopLineWhole) {
    ScrollText& control = Text("first line");
    for (int i = 0; i < 40; ++i) {
        // The font code changes with each message, which gives lines of mixed heights. The hidden
        // height then rarely falls on a line's top by itself, and checking after every append
        // tries many different sums.
        control.AppendText("\n\aF" + std::to_string(i % 3) + "line " + std::to_string(i));
        std::vector<CI3DSurface::SDrawnText> drawn;
        // The recorder is set on the class and not on one surface, and it holds a reference to a
        // local list. It has to be replaced by an empty one before that list goes out of scope, or
        // a later draw would write to a dead object.
        CI3DSurface::SetDrawnTextRecorder([&](const CI3DSurface::SDrawnText& text) { drawn.push_back(text); });
        control.Draw(GetVisualizator());
        CI3DSurface::SetDrawnTextRecorder({});
        for (const CI3DSurface::SDrawnText& text : drawn)
            EXPECT_GE(text.rect.top, control.GetTextArea().top) << "\"" << text.text << "\" after " << i;
    }
}

// The message log: 5,000 lines appended one by one wrap as the same text
// given at once, and scrolled to the end the log shows its last lines, the
// top one whole and the last one within the area.
TEST_F(ScrollTextTest, AFiveThousandLineLogShowsItsLastLinesAtTheEnd) {
    constexpr int kLines = 5000;
    // The first message has no line feed in front, so the log does not start with an empty line.
    // The colour code right after the colon ends the word there, which is why the tests below look
    // for "Unit4999:" with its colon.
    const auto message = [](int i) {
        return (i == 0 ? ""s : "\n"s) + "\aC\x31\xB3\xFF" + "Unit" + std::to_string(i) +
               ":\aC\xE4\xD7\xA7 strikes the troll for " + std::to_string(i % 30) + " damage";
    };
    ScrollText& log = Text("");
    std::string whole;
    for (int i = 0; i < kLines; ++i) {
        log.AppendText(message(i));
        whole += message(i);
    }
    // The second control goes into the same vector, and the log's reference stays valid because
    // the control itself does not move.
    const ScrollText& atOnce = Text(whole);
    // Equal run lists need care, because an append starts in the start style and may add a run to
    // return to it. Each message ends in the bytes E4 D7 A7, the body colour, and changes no font,
    // so there is nothing to return to and the appended text gets the same runs as the whole.
    ASSERT_EQ(log.GetRuns(), atOnce.GetRuns());
    EXPECT_EQ(log.GetLines(), atOnce.GetLines());
    EXPECT_EQ(log.GetTextHeight(), atOnce.GetTextHeight());
    EXPECT_EQ(log.GetRange(), atOnce.GetRange());
    // At least one line a message: a message that wraps adds more.
    ASSERT_GE(log.GetLines().size(), static_cast<size_t>(kLines));

    std::vector<CI3DSurface::SDrawnText> drawn;
    CI3DSurface::SetDrawnTextRecorder([&](const CI3DSurface::SDrawnText& text) { drawn.push_back(text); });
    // The position is not set first, as the last append should have left the log at its end.
    log.Draw(GetVisualizator());
    CI3DSurface::SetDrawnTextRecorder({});
    int32_t at = 0;
    log.GetPosition(at);
    EXPECT_EQ(at, log.GetRange());
    ASSERT_FALSE(drawn.empty());
    std::vector<std::string> words;
    for (const CI3DSurface::SDrawnText& text : drawn) {
        words.push_back(text.text);
        EXPECT_GE(text.rect.top, log.GetTextArea().top) << text.text;
        EXPECT_LE(text.rect.bottom, log.GetTextArea().bottom) << text.text;
    }
    EXPECT_EQ(words.back(), "damage");
    // Messages count from 0, so 4999 is the last one. Finding 4998 as well shows that the area is
    // filled upward from the end, and the missing "Unit0:" that the beginning has scrolled out.
    EXPECT_NE(std::find(words.begin(), words.end(), "Unit4999:"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "Unit4998:"), words.end());
    EXPECT_EQ(std::find(words.begin(), words.end(), "Unit0:"), words.end());
}

TEST_F(ScrollTextTest, AppendedTextStartsInTheStartStyle) {
    // The title leaves font 2 and colour 0x302010 in effect at the end of the text, so the
    // appended word would take both if the style carried over.
    ScrollText& control = Text("\aF2\aC\x10\x20\x30title");
    control.AppendText("body");
    const auto& runs = control.GetRuns();
    ASSERT_FALSE(runs.back().IsStyle());
    EXPECT_EQ(runs.back().font, ScrollText::kStartFont);
    EXPECT_EQ(runs.back().colour, ScrollText::kStartColour);
    // The run before it puts the drawing back into that style.
    const ScrollText::SRun& style = runs[runs.size() - 2];
    ASSERT_TRUE(style.IsStyle());
    EXPECT_EQ(style.font, ScrollText::kStartFont);
    EXPECT_EQ(style.colour, ScrollText::kStartColour);
}

TEST_F(ScrollTextTest, ScrolledTextDrawsInTheColourOfItsStart) {
    // COLORREF 0x40E020 is the pixel 0x20E040.
    constexpr uint32_t kPixel = 0x20E040;
    std::string text = "\aC\x20\xE0\x40"
                       "one";
    for (int i = 0; i < 40; ++i)
        text += "\nline" + std::to_string(i);
    ScrollText& control = Text(text);
    const auto& lines = control.GetLines();
    // The position set next must lie inside the range; otherwise it could be cut back and the
    // coloured first line might still be in view.
    ASSERT_GT(control.GetRange(), lines[0].height + lines[1].height);
    // The top of the third line. The colour code now lies two lines above the first visible one,
    // so the draw has to find the style in effect there and cannot rely on passing the code.
    control.SetPosition(lines[0].height + lines[1].height);
    control.Draw(GetVisualizator());
    CI3DSurface& surface = *control.GetSurface(0);
    // Exact matches are counted, so the swap from red-lowest colour to red-highest pixel is
    // checked too: a draw without it would leave 0x40E020 and a count of 0.
    EXPECT_GT(CountColour(surface, kPixel, 0, surface.GetHeight()), 0);
    EXPECT_EQ(CountColour(surface, 0xE4D7A7, 0, surface.GetHeight()), 0) << "nothing in the body colour";
    // The bar's strip at the right stays clear.
    for (int32_t y = 0; y < surface.GetHeight(); ++y)
        for (int32_t x = surface.GetWidth() - 10; x < surface.GetWidth(); ++x)
            ASSERT_EQ(surface.GetPixel(x, y), 0u);
}

TEST_F(ScrollTextTest, FullLinesSpreadToTheTextWidthAndParagraphEndsKeepNormalGaps) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "ab ";
    text += "\nx y";
    // Gives the largest x with a pixel that is not clear in rows y0 up to but not including y1, or
    // -1 when those rows are empty.
    const auto rightmostInk = [](CI3DSurface& surface, int32_t y0, int32_t y1) {
        int32_t right = -1;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 0; x < surface.GetWidth(); ++x)
                if (surface.GetPixel(x, y) != 0)
                    right = std::max(right, x);
        return right;
    };
    // Index 0 holds the result with full justification, index 1 the one without, so the same text
    // can be compared between the two.
    int32_t firstLineRight[2] = {};
    int32_t lastLineRight[2] = {};
    size_t wordsOnFirstLine = 0;
    int32_t width = 0;
    for (int32_t mode : {0, 1}) {
        ScrollText& control = Text(text);
        control.justification = mode == 0 ? ScrollText::kJustifyFull : ScrollText::kJustifyNone;
        // At position 0 the surface's rows are the text's rows, so line heights can be used
        // directly as pixel rows below.
        control.SetPosition(0);
        control.Draw(GetVisualizator());
        CI3DSurface& surface = *control.GetSurface(0);
        const auto& lines = control.GetLines();
        // With three lines or more, the first paragraph takes at least two. Its first line is then
        // ended by wrapping and not by the paragraph's end, so it is one that must be spread.
        ASSERT_GE(lines.size(), 3u);
        // The first line starts at run 0 and the text has no codes, so the second line's first run
        // index is also the number of words before it.
        wordsOnFirstLine = lines[1].firstRun;
        // The right edge of the text area and not its width, because the ink is measured in
        // surface coordinates.
        width = control.GetTextArea().right;
        firstLineRight[mode] = rightmostInk(surface, 0, lines[0].height);
        const int32_t lastLineTop = control.GetTextHeight() - lines.back().height;
        lastLineRight[mode] = rightmostInk(surface, lastLineTop, control.GetTextHeight());
    }
    // Spread gaps are whole units: up to one unit a gap is left over.
    EXPECT_GE(firstLineRight[0], width - static_cast<int32_t>(wordsOnFirstLine) - 3) << "a full line reaches the edge";
    // Without justification the same line ends earlier, which shows that the spreading, and not a
    // lucky fit of the words, took it to the edge.
    EXPECT_GT(firstLineRight[0], firstLineRight[1]);
    EXPECT_EQ(lastLineRight[0], lastLineRight[1]) << "the paragraph's last line keeps normal gaps";
    EXPECT_LT(lastLineRight[0], width / 2);
}

TEST_F(ScrollTextTest, PlainTextTakesTheCodesOutOfOutsideText) {
    // Each control byte becomes one space and printable characters stay. The bell before F9 goes
    // and its letters remain as text, while the line feed, carriage return and DEL in a row leave
    // three spaces.
    const std::string name = ScrollText::PlainText("Bo\ab\aF9\n\r\x7F!");
    EXPECT_EQ(name, "Bo b F9   !");
    ScrollText& control = Text("\aC\x01\x02\x03" + name + " says hi");
    // The cleaned name sits between real codes and more text and still adds no line: F9 no longer
    // acts as a font code, which would start a new line after a word, and the line feed is gone.
    EXPECT_EQ(control.GetLines().size(), 1u);
    EXPECT_EQ(Words(control), (std::vector<std::string>{"Bo", "b", "F9", "!", "says", "hi"}));
}

} // namespace
