// The console window on the recording device: the panel's place and size
// limits and how many lines it shows, output pieces and the line limit, the
// history of entered lines, editing with the selection and the console's own
// modifiers, and what the panel draws (lines, scroll marks, caret).

#include "ui/ConsoleWindow.h"

#include "tests/ui/InterfaceMetricsFixture.h"
#include "ui/I3DSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using SRect = CConsoleWindow::SRect;

// Windows virtual-key numbers. Backspace, Enter and Esc reach this window as characters through
// OnChar; the others go through OnKeyDown and OnKeyUp.
constexpr int32_t kShift = 16;
constexpr int32_t kCtrl = 17;
constexpr int32_t kPageUp = 33;
constexpr int32_t kEnd = 35;
constexpr int32_t kHome = 36;
constexpr int32_t kLeft = 37;
constexpr int32_t kUp = 38;
constexpr int32_t kDown = 40;
constexpr int32_t kDelete = 46;
constexpr int32_t kBackspace = 8;
constexpr int32_t kEnter = 13;
constexpr int32_t kEscape = 27;

// Colours as GetPixel returns them. All three have equal channels, so the order of red and blue
// does not matter.
constexpr uint32_t kPanelRgb = 0x282828;
constexpr uint32_t kWhiteRgb = 0xFFFFFF;
constexpr uint32_t kSelectionRgb = 0x505050;

// The console on a recorded interface, with the tests' copy of the fixed-pitch face.
struct SConsole {
    // The console is built on ui.root, so ui must be declared before it: members are made in the
    // order of their declaration, whatever order this list has.
    explicit SConsole(int32_t width = 800, int32_t height = 600) : ui(width, height), console(ui.root) {
        console.SetFontFile(QV_TEST_FONT_FILE);
        // The handler holds a pointer to this object, so an SConsole must stay where it was made
        // and not be copied or moved.
        console.SetCommandHandler([this](const std::string& line) { entered.push_back(line); });
    }
    void Type(const std::string& text) {
        for (const char c : text)
            console.OnChar(static_cast<uint8_t>(c));
    }
    // Presses and releases at once, so it cannot hold a modifier down. Tests that need Shift or
    // Ctrl held call OnKeyDown and OnKeyUp themselves.
    void Key(int32_t key) {
        console.OnKeyDown(key);
        console.OnKeyUp(key);
    }
    void Enter(const std::string& line) {
        Type(line);
        console.OnChar(kEnter);
    }

    CRecordedInterface ui;
    CConsoleWindow console;
    std::vector<std::string> entered;
};

// Whether any pixel of the box has that colour.
bool HasColour(CI3DSurface& surface, const SRect& box, uint32_t rgb) {
    // The right and bottom edges are outside the box, so boxes that touch share no pixels.
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            if (surface.GetPixel(x, y) == rgb)
                return true;
    return false;
}

// Whether text was drawn into the box: a pixel other than the panel's.
bool HasText(CI3DSurface& surface, const SRect& box) {
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            if (surface.GetPixel(x, y) != kPanelRgb)
                return true;
    return false;
}

TEST(ConsoleWindowTest, PanelPlaceSizeLimitsAndVisibleLines) {
    struct SCase {
        int32_t screenWidth;
        int32_t screenHeight;
        SRect rect; // interface units; empty: the default
        SRect panel;
        int32_t visibleLines;
    };
    // The default panel is the full width and a quarter of the height: 600 / 4 = 150. The counts
    // fit (height - 39) / 15 rounded down, so 150 gives 111 / 15, or 7. A panel too small grows to
    // 76 by 69, which is just enough for two lines. One too large is cut to the screen's size but
    // keeps its left edge, so 10 leads to 810.
    const SCase cases[] = {
        {800, 600, {}, {0, 0, 800, 150}, 7},
        {1024, 768, {}, {0, 0, 1024, 192}, 10},
        {800, 600, {100, 200, 150, 400}, {100, 200, 176, 400}, 10},
        {800, 600, {0, 450, 800, 470}, {0, 450, 800, 519}, 2},
        {800, 600, {10, 0, 2000, 1000}, {10, 0, 810, 600}, 37},
    };
    for (const SCase& c : cases) {
        SConsole t(c.screenWidth, c.screenHeight);
        if (c.rect.right != 0)
            t.console.SetRect(c.rect);
        EXPECT_EQ(t.console.GetPanelRect(), c.panel) << c.screenWidth << " " << c.rect.right;
        EXPECT_EQ(t.console.GetVisibleLineCount(), c.visibleLines) << c.screenWidth << " " << c.rect.right;
    }
}

TEST(ConsoleWindowTest, PrintedPiecesContinueTheLastLineAndStartNewOnes) {
    struct SCase {
        std::vector<std::string> prints;
        std::vector<std::string> lines;
    };
    // The output starts with one empty line, which is why printing "" leaves {""}. Text goes on in
    // the last line until a line feed opens a new empty one, so "\n\n" gives three lines. Blanks,
    // tabs and carriage returns around a line are trimmed.
    const SCase cases[] = {
        {{"a", "b\n"}, {"ab", ""}},
        {{"  first  \n  second\t\r\n"}, {"first", "second", ""}},
        {{"x\n", "y", "z"}, {"x", "yz"}},
        {{"\n\n"}, {"", "", ""}},
        {{""}, {""}},
    };
    for (const SCase& c : cases) {
        SConsole t;
        for (const std::string& text : c.prints)
            t.console.Print(text);
        EXPECT_EQ(std::vector<std::string>(t.console.GetOutput().begin(), t.console.GetOutput().end()), c.lines)
            << c.prints.front();
    }
}

TEST(ConsoleWindowTest, OldestLinesGoBeyondTheMaximum) {
    SConsole t;
    for (int i = 0; i < 300; ++i)
        t.console.Print("line " + std::to_string(i) + "\n");
    // 300 lines and the empty one after the last line feed.
    ASSERT_EQ(t.console.GetOutput().size(), 256u);
    EXPECT_EQ(t.console.GetOutput().front(), "line 45");
    // A smaller limit trims the output at once, without waiting for the next print. The empty last
    // line counts as one of the three.
    t.console.SetMaxLines(3);
    EXPECT_EQ(std::vector<std::string>(t.console.GetOutput().begin(), t.console.GetOutput().end()),
              (std::vector<std::string>{"line 298", "line 299", ""}));
}

TEST(ConsoleWindowTest, EnteredLinesGoToTheHandlerAndTheHistoryKeepsThirty) {
    SConsole t;
    for (int i = 0; i < 31; ++i)
        t.Enter("cmd " + std::to_string(i));
    ASSERT_EQ(t.entered.size(), 31u);
    EXPECT_EQ(t.entered.front(), "cmd 0");
    // The history runs from the newest to the oldest, so the 31st command pushes "cmd 0" off its
    // back. The output has its own limit and still shows all 31 echoes.
    ASSERT_EQ(t.console.GetHistory().size(), 30u);
    EXPECT_EQ(t.console.GetHistory().front(), "cmd 30");
    EXPECT_EQ(t.console.GetHistory().back(), "cmd 1");
    EXPECT_EQ(t.console.GetEditLine(), "");
    // Each line is echoed after the prompt.
    EXPECT_EQ(t.console.GetOutput()[0], "> cmd 0");
    EXPECT_EQ(t.console.GetOutput()[30], "> cmd 30");
}

TEST(ConsoleWindowTest, UpAndDownBrowseTheHistoryPastItsEnds) {
    SConsole t;
    for (const char* line : {"oldest", "middle", "newest"})
        t.Enter(line);
    t.Type("draft");
    // There is one empty place beyond each end of the history, and further presses stay there. One
    // Down from beyond the oldest therefore shows "oldest" again. The draft is replaced by the
    // first Up and does not come back.
    const std::vector<std::pair<int32_t, std::string>> steps = {
        {kUp, "newest"},   {kUp, "middle"},   {kUp, "oldest"}, {kUp, ""},   {kUp, ""},       {kDown, "oldest"},
        {kDown, "middle"}, {kDown, "newest"}, {kDown, ""},     {kDown, ""}, {kUp, "newest"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        t.Key(steps[i].first);
        EXPECT_EQ(t.console.GetEditLine(), steps[i].second) << "step " << i;
        EXPECT_EQ(t.console.GetCaret(), static_cast<int32_t>(steps[i].second.size())) << "step " << i;
        // With anchor and caret together nothing is selected, so the next character typed adds to
        // the recalled line and does not replace it.
        EXPECT_EQ(t.console.GetAnchor(), t.console.GetCaret()) << "step " << i;
    }
}

TEST(ConsoleWindowTest, EditingWithSelectionAndModifiers) {
    struct SCase {
        const char* name;
        std::vector<int32_t> downs; // positive: key down, negative: key up, 1000 + c: character c
        std::string line;
        int32_t caret;
    };
    const auto ch = [](char c) { return 1000 + static_cast<uint8_t>(c); };
    // Each case starts with "hello" and the caret at 5. In the first, two Lefts with Shift held
    // move the caret to 3 while the anchor stays at 5, so "p" replaces "lo" and gives "help" with
    // the caret at 4. Without Shift, Left just moves the caret.
    const SCase cases[] = {
        {"typing over a selection replaces it", {kShift, kLeft, kLeft, -kShift, ch('p')}, "help", 4},
        {"shift end selects to the end", {kHome, kShift, kEnd, -kShift, ch('X')}, "X", 1},
        {"delete removes the selection", {kShift, kHome, -kShift, kDelete}, "", 0},
        {"delete at the caret", {kHome, kDelete}, "ello", 0},
        {"backspace removes the selection", {kShift, kLeft, kLeft, kLeft, -kShift, ch(kBackspace)}, "he", 2},
        {"backspace before the caret", {kLeft, ch(kBackspace)}, "helo", 3},
        {"ctrl and a character types nothing", {kCtrl, ch('x'), -kCtrl}, "hello", 5},
        {"a character after ctrl is up types", {kCtrl, -kCtrl, ch('x')}, "hellox", 6},
        {"escape empties the line", {kShift, kLeft, -kShift, ch(kEscape)}, "", 0},
        {"tab types nothing", {ch('\t')}, "hello", 5},
        {"ctrl end scrolls and keeps the caret", {kHome, kCtrl, kEnd, -kCtrl}, "hello", 0},
        {"the caret stops at the ends", {kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, kLeft, ch('<')}, "<hello", 1},
    };
    for (const SCase& c : cases) {
        SConsole t;
        t.Type("hello");
        for (const int32_t step : c.downs) {
            if (step >= 1000)
                t.console.OnChar(step - 1000);
            else if (step < 0)
                t.console.OnKeyUp(-step);
            else
                t.console.OnKeyDown(step);
        }
        EXPECT_EQ(t.console.GetEditLine(), c.line) << c.name;
        EXPECT_EQ(t.console.GetCaret(), c.caret) << c.name;
        EXPECT_TRUE(t.entered.empty()) << c.name;
    }
}

TEST(ConsoleWindowTest, ScrollingBackKeepsTheViewWithinTheOutput) {
    SConsole t;
    for (int i = 0; i < 20; ++i)
        t.console.Print("line " + std::to_string(i) + "\n");
    // 21 lines, 7 shown: the view can go back 14.
    t.Key(kPageUp);
    // The offset counts lines back from the newest. Page Up alone moves by one line; with Ctrl
    // held it moves by the seven shown, so 1 becomes 8, and the next step would reach 15 but stops
    // at 14.
    EXPECT_EQ(t.console.GetOffset(), 1);
    t.console.OnKeyDown(kCtrl);
    t.Key(kPageUp);
    EXPECT_EQ(t.console.GetOffset(), 8);
    t.Key(kPageUp);
    EXPECT_EQ(t.console.GetOffset(), 14);
    t.Key(kEnd);
    EXPECT_EQ(t.console.GetOffset(), 0);
    t.Key(kHome);
    EXPECT_EQ(t.console.GetOffset(), 14);
    t.Key(kEnd);
    t.console.OnKeyUp(kCtrl);
    // New output while scrolled back leaves the same lines in view.
    t.Key(kPageUp);
    t.Key(kPageUp);
    t.console.Print("more\nand more\n");
    // The view was two lines back. "more" fills the empty last line, and the two line feeds add
    // "and more" and a new empty line, so the offset grows by two to keep the same lines in view.
    EXPECT_EQ(t.console.GetOffset(), 4);
}

TEST(ConsoleWindowTest, DrawsTheNewestLinesTheMarksAndTheCaret) {
    SConsole t;
    // Without the font no text would be drawn, and the pixel checks below would fail for the wrong
    // reason.
    ASSERT_TRUE(t.console.HasFont());
    for (int i = 0; i < 10; ++i)
        t.console.Print("line " + std::to_string(i) + "\n");
    EXPECT_EQ(t.console.GetSurface(), nullptr);
    t.console.Show(true);
    CI3DSurface* surface = t.console.GetSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetScreenRect(), (SRect{0, 0, 800, 150}));
    const int32_t h = 150;
    const auto lineBox = [&](int32_t j) { return SRect{8, h - 46 - 15 * j, 780, h - 31 - 15 * j}; };
    // Line j = 0 is the empty line after the last line feed; j = 1..6 hold text.
    EXPECT_FALSE(HasText(*surface, lineBox(0)));
    for (int32_t j = 1; j < 7; ++j)
        EXPECT_TRUE(HasText(*surface, lineBox(j))) << j;
    const SRect topMark{782, 8, 792, 23};
    const SRect bottomMark{782, h - 46, 792, h - 31};
    EXPECT_TRUE(HasText(*surface, topMark));
    EXPECT_FALSE(HasText(*surface, bottomMark));
    t.Key(kPageUp);
    EXPECT_TRUE(HasText(*surface, bottomMark));
    EXPECT_TRUE(HasText(*surface, lineBox(0)));

    // The caret: two white columns after the prompt's width; a selection band behind the text.
    platform::CTextFont font;
    // Opens the same font file on its own to measure the prompt "> ". The caret's place is then
    // worked out apart from the console: 8 pixels of margin and the prompt's width.
    ASSERT_TRUE(font.OpenPointSize(QV_TEST_FONT_FILE, 90));
    const int32_t promptWidth = font.GetAdvance('>') + font.GetAdvance(' ');
    const int32_t x = 8 + promptWidth;
    for (int32_t y = h - 23; y < h - 8; ++y) {
        EXPECT_EQ(surface->GetPixel(x, y), kWhiteRgb) << y;
        EXPECT_EQ(surface->GetPixel(x + 1, y), kWhiteRgb) << y;
    }
    EXPECT_NE(surface->GetPixel(x + 2, h - 16), kWhiteRgb);
    t.Type("abc");
    t.console.OnKeyDown(kShift);
    // Shift and Home select "abc" and bring the caret back to x. The box below starts at x + 2 to
    // leave out the caret's two columns, and ends after three advances, which is the width of
    // "abc" in a fixed-pitch face.
    t.Key(kHome);
    EXPECT_TRUE(HasColour(*surface, {x + 2, h - 23, x + 3 * font.GetAdvance('a'), h - 8}, kSelectionRgb));

    // Hidden: no surface, the output stays.
    t.console.Show(false);
    EXPECT_EQ(t.console.GetSurface(), nullptr);
    EXPECT_FALSE(t.console.IsOpen());
    // Blit must also work when there is no surface. Hiding the panel drops only its picture: the
    // ten printed lines and the empty one are still there.
    t.console.Blit();
    EXPECT_EQ(t.console.GetOutput().size(), 11u);
}

TEST(ConsoleWindowTest, BlitDrawsThePanelOnlyWhileShown) {
    SConsole t;
    // A new console starts hidden, so this first call records no draw.
    t.console.Blit();
    EXPECT_TRUE(t.ui.device->draws.empty());
    t.console.Show(true);
    EXPECT_TRUE(t.console.IsOpen());
    t.console.Blit();
    EXPECT_EQ(t.ui.device->draws.size(), 1u);
    // Moving the panel while shown makes the surface anew at its new place.
    t.console.SetRect({0, 300, 400, 600});
    // The surface is asked for again, because a pointer taken before SetRect would still name the
    // old one.
    ASSERT_NE(t.console.GetSurface(), nullptr);
    EXPECT_EQ(t.console.GetSurface()->GetScreenRect(), (SRect{0, 300, 400, 600}));
}

} // namespace
