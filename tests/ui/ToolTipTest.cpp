// Tooltips of hot spots, driven by their window's tooltip pass as the frame
// does: the delay from "ToolTip Time" (0: never), the box kept on the
// screen, the key name of a bound action, highlighted lines, and closing
// when the pointer leaves.

#include "ui/ToolTip.h"

#include "app/GameSettings.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/HotSpot.h"
#include "ui/I3DSurface.h"
#include "ui/KeyBindings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr double kFrame = 0.04; // 25 frames a second

// Sets "ToolTip Time" for a test and puts the old value back.
class ScopedTooltipTime {
public:
    // The initialiser copies the old value before the body overwrites the setting, so the
    // destructor has something to put back. It does so even when an ASSERT leaves the test early.
    explicit ScopedTooltipTime(float seconds) : saved(GetGameSettings().ToolTipTime) {
        GetGameSettings().ToolTipTime = seconds;
    }
    ~ScopedTooltipTime() { GetGameSettings().ToolTipTime = saved; }

private:
    float saved;
};

// Gives each test one window with one hot spot and steps time by calling the window's tooltip
// pass. Tests move the pointer through root first and then count passes.
class ToolTipTest : public InterfaceWindowFixture {
protected:
    // The window was built on root, so it is destroyed here, while root is still open.
    void BeforeRootCloses() override { window.reset(); }

    // A window with one hot spot and a tooltip on it.
    CTooltip& Tip(std::string_view text, int32_t highlighted = 0, int32_t action = 0,
                  CInterface3D::SRect area = {100, 100, 200, 150}) {
        // Every call replaces the window. The assignment destroys the previous one, so a tooltip
        // reference from an earlier Tip call must not be used afterwards, and spot has to be set
        // again below.
        window = std::make_unique<CInterfaceWindow>(root);
        spot = &window->AddHotSpot();
        spot->SetRect(area.left, area.top, area.right, area.bottom);
        spot->SetTooltipText(text, highlighted, action);
        // A fixed frame time replaces real time, so a wait is a matter of how many passes are run
        // and not of how fast the machine is.
        spot->GetTooltip()->SetFrameSeconds([] { return kFrame; });
        return *spot->GetTooltip();
    }

    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            window->DrawTooltips();
    }

    // Frames until the tooltip opens, at most `limit`; -1 when it never does.
    int32_t FramesToOpen(int32_t limit) {
        // Counts from 1 and includes the pass that opens the box. It stops right there, so a test
        // that needs the state or the pixels of a later pass has to run Frames(1) itself.
        for (int32_t frame = 1; frame <= limit; ++frame) {
            window->DrawTooltips();
            if (spot->IsTooltipOpen())
                return frame;
        }
        return -1;
    }

    std::unique_ptr<CInterfaceWindow> window;
    CHotSpot* spot = nullptr;
};

TEST_F(ToolTipTest, OpensAfterTheDelayAndClosesWhenThePointerLeaves) {
    ScopedTooltipTime delay(0.5f);
    CTooltip& tip = Tip("Attack");
    root.OnMouseMove(0, 150, 120);
    const int32_t frames = FramesToOpen(100);
    // Waiting frames add 0.04 s until 0.5 s are reached; the next one opens.
    EXPECT_GE(frames * kFrame, 0.5);
    // With 0.04 s a frame, 13 or 14 frames (0.52 s and 0.56 s) lie within the two bounds, while 12
    // (0.48 s) is too early and 16 (0.64 s) too late.
    EXPECT_LE(frames * kFrame, 0.6);
    EXPECT_EQ(tip.GetSurfaceCount(), 1u);
    Frames(1);
    EXPECT_EQ(tip.GetState(), CTooltip::kShown);

    root.OnKeyDown(65, 1, 0); // a key between: the pointer stays where it was
    Frames(3);
    EXPECT_EQ(tip.GetState(), CTooltip::kShown);

    // The hot spot ends at x = 200, so 250 is beside it. One pass must be enough to return to idle
    // and give up the surface.
    root.OnMouseMove(0, 250, 120);
    Frames(1);
    EXPECT_EQ(tip.GetState(), CTooltip::kIdle);
    EXPECT_FALSE(spot->IsTooltipOpen());
    EXPECT_EQ(tip.GetSurfaceCount(), 0u);

    // Back on the hot spot the wait starts again.
    root.OnMouseMove(0, 150, 120);
    // The same count as the first time shows that nothing of the earlier wait is carried over.
    EXPECT_EQ(FramesToOpen(100), frames);
}

TEST_F(ToolTipTest, NeverOpensWithoutADelayOrWithoutText) {
    struct SCase {
        const char* name;
        float delay;
        const char* text;
    } cases[] = {
        {"ToolTip Time 0", 0.0f, "Attack"},
        {"empty text", 0.5f, ""},
    };
    for (const SCase& c : cases) {
        // Declared inside the loop, so each case puts the old value back before the next one saves
        // it again.
        ScopedTooltipTime delay(c.delay);
        CTooltip& tip = Tip(c.text);
        root.OnMouseMove(0, 150, 120);
        // 200 frames are 8 seconds, sixteen times the 0.5 s delay, so -1 cannot just mean that the
        // wait was too short.
        EXPECT_EQ(FramesToOpen(200), -1) << c.name;
        EXPECT_EQ(tip.GetState(), CTooltip::kIdle) << c.name << ": a waiting tooltip falls back to idle";
        EXPECT_EQ(tip.GetSurfaceCount(), 0u);
    }
    // Number 0 makes an empty tooltip.
    ScopedTooltipTime delay(0.5f);
    // Tip first sets a text that would open. If SetTooltip left it in place, the tooltip would
    // appear and the count below would not be -1.
    Tip("x");
    spot->SetTooltip(0, 0, 0);
    root.OnMouseMove(0, 150, 120);
    EXPECT_EQ(FramesToOpen(200), -1);
}

TEST_F(ToolTipTest, BoxStaysOnTheScreen) {
    ScopedTooltipTime delay(0.5f);
    struct SCase {
        const char* name;
        int32_t rightWanted;  // where the right edge would land; 0 keeps x = 300
        int32_t bottomWanted; // likewise for the bottom; 0 keeps y = 300
    } cases[] = {
        {"inside", 0, 0},
        {"right edge at 830", 830, 0},
        {"bottom past 600", 0, 640},
        {"both", 830, 640},
    };
    for (const SCase& c : cases) {
        // The hot spot covers the whole 800 x 600 area, so the pointer is on it wherever the case
        // puts it.
        CTooltip& tip = Tip("A tooltip text\nand a second line", 0, 0, {0, 0, 800, 600});
        // The box normally starts 24 to the right of and below the pointer. Working back from the
        // wanted edge, a box 100 wide needs x = 830 - 24 - 100 = 706, and its right edge would
        // then land at 830.
        const int32_t x = c.rightWanted != 0 ? c.rightWanted - 24 - tip.GetBoxWidth() : 300;
        const int32_t y = c.bottomWanted != 0 ? c.bottomWanted - 24 - tip.GetBoxHeight() : 300;
        root.OnMouseMove(0, x, y);
        ASSERT_GT(FramesToOpen(100), 0) << c.name;
        const CInterface3D::SRect& box = tip.GetBox();
        EXPECT_EQ(box.right - box.left, tip.GetBoxWidth());
        EXPECT_EQ(box.bottom - box.top, tip.GetBoxHeight());
        // Horizontally the box is pushed back by just the overshoot: 830 - 800 = 30, so its left
        // edge is at x - 6 instead of x + 24.
        if (c.rightWanted != 0) {
            EXPECT_EQ(box.right, 800) << c.name;
            EXPECT_EQ(box.left, x + 24 - 30) << c.name << ": moved 30 to the left";
        } else {
            EXPECT_EQ(box.left, x + 24) << c.name;
        }
        // Vertically there is no such push. A box that would end at 640 is turned over to the
        // other side of the pointer, with its bottom edge at y.
        if (c.bottomWanted != 0)
            EXPECT_EQ(box.bottom, y) << c.name << ": above the pointer";
        else
            EXPECT_EQ(box.top, y + 24) << c.name;
        // GetBox is in root's coordinates and the surface in the screen's, so the box is converted
        // before the two are compared.
        EXPECT_EQ(tip.GetSurface(0)->GetScreenRect(), root.ToScreenRect(box));
    }
}

TEST_F(ToolTipTest, FirstLineNamesTheBoundKey) {
    ScopedTooltipTime delay(0.5f);
    CKeyBindings& bindings = GetKeyBindings();
    const auto saved = bindings.scanCodes;
    // Emptying the table first leaves "pause" as the one bound action, so "obj" is sure to have no
    // key.
    bindings.scanCodes = {};
    bindings.Parse("SPACE pause\n");
    const uint8_t pause = CKeyBindings::FindActionByName("pause");
    const uint8_t unbound = CKeyBindings::FindActionByName("obj");
    ASSERT_NE(bindings.FindAction(pause), nullptr);
    ASSERT_EQ(bindings.FindAction(unbound), nullptr);
    const std::string key = bindings.FindAction(pause);

    CTooltip& bound = Tip("Pause\nStops the game", 1, pause);
    root.OnMouseMove(0, 150, 120);
    ASSERT_GT(FramesToOpen(100), 0);
    EXPECT_EQ(bound.ShownLine(0), "Pause  ( " + key + " )");
    EXPECT_EQ(bound.ShownLine(1), "Stops the game");
    // The keyed width is the extent of the whole first line, key name included, plus the same 12
    // that the box width adds to its text.
    EXPECT_EQ(bound.GetKeyedWidth(), root.GetTextExtent("Pause  ( " + key + " )", 0).x + 12);
    EXPECT_EQ(bound.GetBox().right - bound.GetBox().left, std::max(bound.GetBoxWidth(), bound.GetKeyedWidth()));

    // Three ways to have no key: an action nobody bound, and two numbers outside the uint8_t range
    // of actions. Cut down to eight bits, 300 would turn into 44 and could name a wrong key.
    for (int32_t action : {int32_t{unbound}, 300, -4}) {
        CTooltip& plain = Tip("Objectives", 1, action);
        root.OnMouseMove(0, 150, 120);
        ASSERT_GT(FramesToOpen(100), 0);
        EXPECT_EQ(plain.ShownLine(0), "Objectives") << action;
        EXPECT_EQ(plain.GetKeyedWidth(), 0) << action;
    }
    bindings.scanCodes = saved;
}

TEST_F(ToolTipTest, HighlightedLinesAndPanelColours) {
    ScopedTooltipTime delay(0.5f);
    CTooltip& tip = Tip("Heading line\nbody line\nbody line", 1);
    root.OnMouseMove(0, 150, 120);
    ASSERT_GT(FramesToOpen(100), 0);
    Frames(1); // the opening frame draws the lines
    CI3DSurface& surface = *tip.GetSurface(0);
    const int32_t lineHeight = tip.GetLineHeight();
    // Pixels as 0x00RRGGBB of the COLORREFs.
    constexpr uint32_t kHighlight = 0xFFB331;
    constexpr uint32_t kBodyText = 0xE4D7A7;
    constexpr uint32_t kPanel = 0x2B1C00;
    // Counts the pixels of one colour in rows y0 to y1 - 1. The first and last columns are left
    // out because the frame there has the highlight colour and would be counted as text.
    const auto count = [&](uint32_t rgb, int32_t y0, int32_t y1) {
        int32_t n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 1; x < surface.GetWidth() - 1; ++x)
                n += surface.GetPixel(x, y) == rgb ? 1 : 0;
        return n;
    };
    EXPECT_EQ(surface.GetPixel(0, 0), kHighlight) << "frame";
    EXPECT_EQ(surface.GetPixel(surface.GetWidth() - 1, surface.GetHeight() - 1), kHighlight);
    // Pixel (2, 2) is inside the one-pixel frame and above the text, which starts at row 4, so it
    // shows the bare panel.
    EXPECT_EQ(surface.GetPixel(2, 2), kPanel);
    EXPECT_GT(count(kHighlight, 4, 4 + lineHeight), 0);
    EXPECT_EQ(count(kBodyText, 4, 4 + lineHeight), 0);
    EXPECT_GT(count(kBodyText, 4 + lineHeight, surface.GetHeight() - 1), 0);
    // This search starts one row lower than the one for body text, so highlight pixels in the row
    // right under the heading are not held against it.
    EXPECT_EQ(count(kHighlight, 4 + lineHeight + 1, surface.GetHeight() - 1), 0);
}

TEST_F(ToolTipTest, TextIsSplitAtLineFeedsAndMeasured) {
    CTooltip& tip = Tip("one\n\ntwo");
    ASSERT_EQ(tip.GetLines().size(), 3u);
    const CInterface3D::SPoint one = root.GetTextExtent("one", 0);
    const CInterface3D::SPoint two = root.GetTextExtent("two", 0);
    const CInterface3D::SPoint w = root.GetTextExtent("w", 0);
    EXPECT_EQ(tip.GetBoxWidth(), std::max(one.x, two.x) + 12);
    // The empty middle line takes the height of a "w", so it keeps its place in the box. The 8 is
    // the margin above and below the text together.
    EXPECT_EQ(tip.GetBoxHeight(), one.y + w.y + two.y + 8);

    // Archive texts end lines in CR LF.
    CTooltip& archived = Tip("Heading\r\nBody\r\n");
    EXPECT_EQ(archived.GetLines(), (std::vector<std::string>{"Heading", "Body", ""}));
    // A missing "tip" text shows its key.
    spot->SetTooltip(7, 1, 0);
    ASSERT_NE(spot->GetTooltip(), nullptr);
    EXPECT_EQ(spot->GetTooltip()->GetLines(), std::vector<std::string>{"tip 7"});
}

} // namespace
