// The tutorial screen: its pages turned by buttons and keys with their
// sounds, the page written back where the root keeps it, the kept page
// clamped, sections that cannot show closing at once, the window's size from
// "#position" or from its measured text, pictures beyond the sixteenth laid
// out as plain text, the pulsing rectangles, and the root opening the screen
// for the top screen's section and for the queue.

#include "screens/TutorialScreen.h"

#include "app/GameSettings.h"
#include "core/TextManager.h"
#include "tests/ui/InterfaceSounds.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TutorialTextWriter.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/KeyBindings.h"

#include "ui/I3DSurface.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using SRect = CInterface3D::SRect;
constexpr const char* kNext = CTutorialScreen::kNextSound;
constexpr const char* kOk = CTutorialScreen::kOkSound;
constexpr int32_t kEnter = 13;
constexpr int32_t kEscape = 27;
// The close code that Open puts into the root, so that Answer can tell a leftover request from a
// real one. It must differ from the codes the screen closes with, which is 0 throughout these
// tests.
constexpr int32_t kNoAnswer = -7;

// A screen whose tutorial section is given.
class CSectionScreen : public CInterfaceScreen {
public:
    CSectionScreen(CInterface3D& root, CWorldClient& world, const char* name)
        : CInterfaceScreen(root, world), section(name) {}
    void OnActivate() override {}
    void OnClose() override {}
    const char* GetTutorialSection() override { return section; }

private:
    // Only the pointer is kept, so the name must outlive the screen; the tests pass string
    // literals.
    const char* section;
};

// Tests first collect archive entries with Add. The first Open writes them to a file and registers
// it with the world's texts, then builds a screen the fixture owns itself, outside the root's
// stack. Click and Press feed that screen directly, and Answer reads the close request it leaves
// in the root.
class TutorialScreenTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        CTutorialTextWriter guide("guide_title");
        // Of the three heading keys only "first_heading" gets a text entry below, so the other two
        // test the fallback to the key. Page 1 alone carries a position and a rectangle, which the
        // foot and pulse tests rely on.
        guide.Page("first_heading").Text("first_line");
        guide.Page("second_heading").Position(100, 100, 250, 3).Rectangle(10, 20, 110, 70).Text("second_line");
        guide.Page("third_heading").Text("third_line");
        Add(CTutorialTextWriter::EntryName("guide"), guide.Build());
        Add(CTutorialTextWriter::TextEntryName("guide_title"), CTutorialTextWriter::TextEntry("Guide"));
        Add(CTutorialTextWriter::TextEntryName("first_heading"), CTutorialTextWriter::TextEntry("Moving"));
        // This section exists and has a title and a line, but no page, unlike "missing", which has
        // no entry at all.
        Add(CTutorialTextWriter::EntryName("empty"), CTutorialTextWriter("empty_title").Line("## no pages").Build());
    }
    // The screens hold references to the root and the world, so they are closed and destroyed
    // while both still exist. The archive's path is empty when no test step registered one, and
    // then there is nothing to remove.
    void BeforeRootCloses() override {
        for (auto& screen : screens)
            screen->OnClose();
        screens.clear();
        root.CloseAllScreens();
        if (CTextManager* texts = world.GetTexts(); texts != nullptr && !archive.empty())
            texts->RemoveSource(archive);
    }

    // Entries count only if added before the archive is written, which happens at the first Open
    // or at a direct call of UseTexts.
    void Add(const std::string& name, const std::string& body) { entries.emplace_back(name, body); }
    // Writes the entries into an archive the world's texts read.
    void UseTexts() {
        CResourceArchiveWriter writer;
        for (const auto& [name, body] : entries)
            writer.Add(name, body);
        // The path is kept because teardown needs the same string to remove the source again. Only
        // the latest path is remembered, so a test should register one archive.
        archive = dir.WriteFile("tutorial" + std::to_string(archiveCount++) + ".res", writer.Build()).string();
        ASSERT_NE(world.GetTexts(), nullptr);
        // A failed ASSERT here leaves only this function; the calling test or Open carries on.
        ASSERT_TRUE(world.GetTexts()->AddSource(archive));
    }

    // Opens a screen on the given page and discards the sounds made so far. The returned reference
    // stays valid when further screens are opened, because the vector holds pointers and growing
    // it does not move the screens themselves.
    CTutorialScreen& Open(const char* section, int32_t page, bool queued = false) {
        if (archive.empty())
            UseTexts();
        screens.push_back(std::make_unique<CTutorialScreen>(root, section, queued, page, world));
        // This has to come before OnActivate: a section without pages asks to close during
        // activation, and that answer of 0 must overwrite the marker, not be overwritten by it.
        root.CloseTopScreen(kNoAnswer);
        screens.back()->OnActivate();
        sounds.Take();
        return *screens.back();
    }
    // Gives the code of a close requested since the last Open, or nothing if there was no request
    // or only Open's own marker is there.
    std::optional<int32_t> Answer() const {
        if (!root.IsCloseTopRequested() || root.GetCloseResultCode() == kNoAnswer)
            return std::nullopt;
        return root.GetCloseResultCode();
    }
    // Presses in the middle of the hot spot without a release, so the tests expect the buttons to
    // act on the press. The flag is cleared first so that it reflects this event alone.
    void Click(CTutorialScreen& screen, int32_t hotSpot) {
        const SRect& at = screen.GetHotSpot(static_cast<size_t>(hotSpot)).GetBounds();
        screen.handled = 0;
        screen.OnLButtonDown(0, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    // The third argument carries the scan code, which matters only for keys looked up in the
    // bindings; plain keys leave it at 0.
    void Press(CTutorialScreen& screen, int32_t key, int32_t keyData = 0) {
        screen.handled = 0;
        screen.OnKeyDown(key, 1, keyData);
    }

    CInterfaceSounds sounds{kNext, kOk};
    CTempDir dir;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string archive;
    int32_t archiveCount = 0;
    std::vector<std::unique_ptr<CTutorialScreen>> screens;
};

TEST_F(TutorialScreenTest, ButtonsAndKeysTurnThePagesAndCloseWritesThePageBack) {
    // Page -1 stands for no kept page and opens the first one.
    CTutorialScreen& screen = Open("guide", -1);
    ASSERT_EQ(screen.GetPageCount(), 3);
    EXPECT_EQ(screen.GetTitle(), "Guide");
    EXPECT_EQ(screen.GetHeadings(), (std::vector<std::string>{"Moving", "second_heading", "third_heading"}))
        << "headings are their texts, or their keys without one";
    struct SStep {
        const char* what;
        bool click;
        int32_t input; // hot spot or key
        int32_t page;
        std::vector<std::string> heard;
        uint8_t handled;
    };
    // The rows depend on their order, since each starts on the page the one before left: 0, 1, 2,
    // 2, 1, 1. A step that does not turn the page must also be silent.
    const SStep steps[] = {
        {"previous on the first page", true, CTutorialScreen::kHotSpotPrevious, 0, {}, 0},
        {"next", true, CTutorialScreen::kHotSpotNext, 1, {kNext}, 0},
        {"Enter below the last page", false, kEnter, 2, {kNext}, 1},
        {"next on the last page", true, CTutorialScreen::kHotSpotNext, 2, {}, 0},
        {"previous", true, CTutorialScreen::kHotSpotPrevious, 1, {kNext}, 0},
        {"another key", false, 'A', 1, {}, 0},
    };
    for (const SStep& step : steps) {
        if (step.click)
            Click(screen, step.input);
        else
            Press(screen, step.input);
        EXPECT_EQ(screen.GetPage(), step.page) << step.what;
        EXPECT_EQ(sounds.Take(), step.heard) << step.what;
        EXPECT_EQ(Answer(), std::nullopt) << step.what;
        // The flag is checked for keys only; its value in the click rows is not used.
        if (!step.click) {
            EXPECT_EQ(screen.handled, step.handled) << step.what;
        }
    }
    // The buttons follow the page: previous hidden on the first, next on the last.
    const std::vector<CI3DFigure*>& parts = screen.GetFigures();
    EXPECT_EQ(parts[CTutorialScreen::kFigurePrevious]->visible, 1);
    EXPECT_EQ(parts[CTutorialScreen::kFigureNext]->visible, 1);
    Press(screen, kEnter);
    EXPECT_EQ(parts[CTutorialScreen::kFigureNext]->visible, 0);
    // Drops the page-turning sound so that the next check hears only the closing one.
    sounds.Take();

    Press(screen, kEnter);
    EXPECT_EQ(Answer(), 0) << "Enter on the last page closes";
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{kOk});
    EXPECT_EQ(root.GetShownTutorials().at("guide"), 2);

    CTutorialScreen& again = Open("guide", root.GetShownTutorials().at("guide"));
    EXPECT_EQ(again.GetPage(), 2) << "reopening resumes";
    // Going back before Escape shows that the kept page is overwritten with the current one, even
    // when it is lower: 2 becomes 1.
    Click(again, CTutorialScreen::kHotSpotPrevious);
    Press(again, kEscape);
    EXPECT_EQ(Answer(), 0);
    EXPECT_EQ(again.handled, 1);
    EXPECT_EQ(root.GetShownTutorials().at("guide"), 1);
}

TEST_F(TutorialScreenTest, TheTutorialKeyClosesAndAQueuedTutorialKeepsItsPageInTheSavedState) {
    constexpr int32_t kScan = 59;
    CKeyBindings& bindings = GetKeyBindings();
    // The bindings are shared by the whole process, so they are copied here and put back on the
    // last line. The checks between are EXPECTs, which do not leave the test early; an ASSERT
    // there could skip the restoring.
    const auto saved = bindings.scanCodes;
    bindings.scanCodes[kScan] = CInterface3D::kActionTutorial;
    CTutorialScreen& screen = Open("guide", 1, true);
    EXPECT_TRUE(screen.IsQueued());
    // The letter itself has no meaning to the screen; the close comes from the scan code bound
    // above.
    Press(screen, 'X', kScan);
    EXPECT_EQ(Answer(), 0);
    EXPECT_EQ(sounds.Take(), std::vector<std::string>{kOk});
    EXPECT_EQ(root.GetSavedState().queuedTutorialPage, 1);
    EXPECT_EQ(root.GetShownTutorials().count("guide"), 0u) << "a queued tutorial is not a shown section";
    bindings.scanCodes = saved;
}

TEST_F(TutorialScreenTest, TheKeptPageIsClampedAndSectionsWithoutPagesCloseAtOnce) {
    EXPECT_EQ(Open("guide", -1).GetPage(), 0);
    EXPECT_EQ(Answer(), std::nullopt);
    // With three pages, 99 is cut to the last index, 2.
    EXPECT_EQ(Open("guide", 99).GetPage(), 2);
    for (const char* section : {"missing", "empty"}) {
        CTutorialScreen& screen = Open(section, 0);
        // No input was sent, so the answer can only come from the activation.
        EXPECT_EQ(Answer(), 0) << section;
        EXPECT_EQ(screen.GetFigures().size(), 0u) << section;
        EXPECT_FALSE(CTutorialScreen::HasPages(world, section)) << section;
    }
    EXPECT_TRUE(CTutorialScreen::HasPages(world, "guide"));
}

TEST_F(TutorialScreenTest, TheWindowComesFromThePositionLineOrFromItsMeasuredText) {
    CTutorialTextWriter layouts("t");
    layouts.Page("narrow").Position(100, 100, 250).Text("one").Text("two");
    layouts.Page("tall").Position(0, 0, 400, 40).Text("one");
    layouts.Page("counted").Position(20, 30, 500, 3).Text("one");
    layouts.Page("default").Text("one").Text("two");
    // A later page's position is its own, never an earlier page's.
    layouts.Page("after").Text("one");
    Add(CTutorialTextWriter::EntryName("layouts"), layouts.Build());
    struct SRow {
        int32_t page;
        STutorialWindow window;
        int32_t bodyHeight;
    };
    // A text line is 16 high and the frame adds 110. Page 2 asks for 3 lines: 3 * 16 = 48, so the
    // bottom is 30 + 48 + 110 = 188. Page 1 asks for 40 lines, 640 + 110 = 750, which is cut to
    // 600 and leaves 490 for the body. Page 0 names 250 as its right edge but comes out at 400.
    // The last field is true where the position line gives a line count.
    const SRow rows[] = {
        {0, {100, 100, 400, 100 + 32 + 110, false}, 32}, {1, {0, 0, 400, 600, true}, 600 - 110},
        {2, {20, 30, 500, 30 + 48 + 110, true}, 48},     {3, {200, 50, 600, 50 + 32 + 110, false}, 32},
        {4, {200, 50, 600, 50 + 16 + 110, false}, 16},
    };
    for (const SRow& row : rows) {
        CTutorialScreen& screen = Open("layouts", row.page);
        EXPECT_EQ(screen.GetWindow(), row.window) << row.page;
        EXPECT_EQ(screen.GetBodyHeight(), row.bodyHeight) << row.page;
        const STutorialWindow& w = screen.GetWindow();
        // Three buttons of 50 leave the rest of the width to six equal gaps, rounded down. For a
        // window from 200 to 600, e is 250 / 6 = 41, so the close button spans 200 + 123 + 50 =
        // 373 to 423.
        const int32_t e = (w.x2 - w.x1 - 150) / 6;
        EXPECT_EQ(screen.GetHotSpot(CTutorialScreen::kHotSpotClose).GetBounds(),
                  (SRect{w.x1 + 3 * e + 50, w.bottom - 30, w.x1 + 3 * e + 100, w.bottom - 10}))
            << row.page;
    }
}

// The foot names the pages before and after and the tutorial's key. In a
// narrow window long headings are shortened: every foot text fits its place,
// and no two run into each other.
TEST_F(TutorialScreenTest, TheFootsTextsFitTheirPlacesAndNeverOverlap) {
    Add(CTutorialTextWriter::TextEntryName("first_heading"),
        CTutorialTextWriter::TextEntry("Moving the whole party across the meadow"));
    Add(CTutorialTextWriter::TextEntryName("third_heading"),
        CTutorialTextWriter::TextEntry("Fighting the wolves that come down to the pond"));
    std::vector<CI3DSurface::SDrawnText> drawn;
    // The recorder must be set before Open, because the foot is drawn while the screen opens. It
    // writes into a local vector, so it is removed right afterwards, ahead of any ASSERT that
    // could end the test.
    CI3DSurface::SetDrawnTextRecorder([&](const CI3DSurface::SDrawnText& text) { drawn.push_back(text); });
    CTutorialScreen& screen = Open("guide", 1);
    CI3DSurface::SetDrawnTextRecorder({});
    ASSERT_EQ(screen.GetPage(), 1);

    // The foot's row is the only one drawn from 5 to 25.
    std::vector<CI3DSurface::SDrawnText> foot;
    for (const CI3DSurface::SDrawnText& text : drawn)
        if (text.rect.top == 5 && text.rect.bottom == 25)
            foot.push_back(text);
    // The key's line shows when a key is bound to the tutorial.
    ASSERT_GE(foot.size(), 2u) << "previous page and next page";
    // Sorted from left to right, the previous page's heading comes first and the next page's last,
    // with the key's line between them if it is drawn.
    std::sort(foot.begin(), foot.end(), [](const auto& a, const auto& b) { return a.rect.left < b.rect.left; });
    for (size_t i = 0; i < foot.size(); ++i) {
        EXPECT_LE(root.GetTextExtent(foot[i].text, foot[i].font).x, foot[i].rect.right - foot[i].rect.left)
            << "\"" << foot[i].text << "\" is cut";
        EXPECT_GE(foot[i].rect.left, 0);
        if (i > 0) {
            // Touching edges are allowed; only a real overlap fails.
            EXPECT_LE(foot[i - 1].rect.right, foot[i].rect.left)
                << "\"" << foot[i - 1].text << "\" runs into \"" << foot[i].text << "\"";
        }
    }
    // rfind with position 0 tests for a prefix, so a heading may lose its end but must keep its
    // beginning.
    EXPECT_EQ(foot[0].text.rfind("Moving", 0), 0u) << foot[0].text;
    EXPECT_EQ(foot.back().text.rfind("Fighting", 0), 0u) << foot.back().text;
}

TEST_F(TutorialScreenTest, PicturesBeyondTheSixteenthAreLaidOutAsPlainText) {
    CTutorialTextWriter pictures("t");
    pictures.Page("many");
    for (int32_t k = 0; k < 17; ++k)
        pictures.Text("line", "map");
    pictures.Text("plain");
    Add(CTutorialTextWriter::EntryName("pictures"), pictures.Build());
    CTutorialScreen& screen = Open("pictures", 0);
    const auto& places = screen.GetItemPlaces();
    ASSERT_EQ(places.size(), 18u);
    EXPECT_EQ(screen.GetPictures().size(), 16u);
    // Pictures share a 256 by 256 texture of 64-wide cells, filled column by column, which gives
    // room for 4 * 4 = 16. Picture 6 lies in column 1, row 2, at offsets 0.25 and 0.5. On the page
    // each picture takes 80 of height.
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(places[k], (CTutorialScreen::SItemPlace{90, static_cast<int32_t>(80 * k), true})) << k;
        EXPECT_FLOAT_EQ(screen.GetPictures()[k]->textureOffsetU, static_cast<float>(64 * (k / 4)) / 256.0f) << k;
        EXPECT_FLOAT_EQ(screen.GetPictures()[k]->textureOffsetV, static_cast<float>(64 * (k % 4)) / 256.0f) << k;
    }
    // The seventeenth item keeps its text but moves to the plain indent of 15 and takes only 16 of
    // height, so the next one follows at 1296.
    EXPECT_EQ(places[16], (CTutorialScreen::SItemPlace{15, 16 * 80, false}));
    EXPECT_EQ(places[17], (CTutorialScreen::SItemPlace{15, 16 * 80 + 16, false}));
    EXPECT_EQ(screen.GetWindow().bottom, 50 + 600) << "a measured window is never taller than 600";
}

TEST_F(TutorialScreenTest, RectanglesPulseBetweenRedAndADarkTransparentGrey) {
    struct SRow {
        double seconds;
        uint32_t colour;
    };
    // cos(5 t) = 1, -1 and -1/2.
    const double pi = 3.14159265358979;
    // The colour is blended by (1 + cos(5 t)) / 2. In the last row that is 0.25: alpha 80 + 0.25 *
    // 175 = 123.75, rounded to 0x7C; red 0.25 * 255 = 63.75, rounded to 0x40; green and blue 0.75
    // * 80 = 60, or 0x3C.
    const SRow rows[] = {{0.0, 0xFFFF0000u}, {pi / 5.0, 0x50005050u}, {2.0 * pi / 15.0, 0x7C403C3Cu}};
    for (const SRow& row : rows) {
        CTutorialScreen& screen = Open("guide", 1);
        ASSERT_EQ(screen.GetRectangles().size(), 1u);
        // The clock is replaced before Update, so the colour depends on the row's time and not on
        // how fast the test runs.
        screen.SetFrameSeconds([&row] { return row.seconds; });
        screen.Update();
        EXPECT_EQ(screen.GetRectangles()[0]->constantDiffuse, row.colour) << row.seconds;
    }
}

TEST_F(TutorialScreenTest, TheRootOpensTheTopScreensSectionAndTheQueuedOne) {
    const int32_t savedSetting = GetGameSettings().ShowTutorial;
    GetGameSettings().ShowTutorial = 1;
    // Here the root builds the tutorial screens itself and Open is never called, so the archive
    // has to be registered by hand.
    UseTexts();
    root.SetScreen(std::make_unique<CSectionScreen>(root, world, "guide"));
    root.ShowTutorial(false);
    ASSERT_EQ(root.GetScreenCount(), 2);
    auto* shown = dynamic_cast<CTutorialScreen*>(root.GetTopScreen());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->GetSection(), "guide");
    EXPECT_FALSE(shown->IsQueued());
    EXPECT_EQ(shown->GetPage(), 0);
    root.OnKeyDown(kEnter, 1, 0);
    root.OnKeyDown(kEscape, 1, 0);
    // Escape only requests the close; the screen leaves the stack in Update. Enter had turned page
    // 0 to 1, which is the page kept for the section.
    root.Update();
    EXPECT_EQ(root.GetScreenCount(), 1);
    EXPECT_EQ(root.GetShownTutorials().at("guide"), 1);

    root.ShowTutorial(false);
    EXPECT_EQ(root.GetScreenCount(), 1) << "a section seen before opens only when forced";
    root.ShowTutorial(true);
    ASSERT_EQ(root.GetScreenCount(), 2);
    EXPECT_EQ(dynamic_cast<CTutorialScreen&>(*root.GetTopScreen()).GetPage(), 1);
    root.OnKeyDown(kEscape, 1, 0);
    root.Update();

    // The command only queues the section; the next call opens it.
    root.ExecuteCommand("tutorial guide");
    root.ShowQueuedTutorial(false);
    ASSERT_EQ(root.GetScreenCount(), 2);
    auto* queued = dynamic_cast<CTutorialScreen*>(root.GetTopScreen());
    ASSERT_NE(queued, nullptr);
    EXPECT_TRUE(queued->IsQueued());
    root.OnKeyDown(kEnter, 1, 0);
    root.OnKeyDown(kEscape, 1, 0);
    root.Update();
    // One Enter led to page 1, so the queued tutorial began at page 0 and did not resume from the
    // page 1 kept for the same section.
    EXPECT_EQ(root.GetSavedState().queuedTutorialPage, 1);

    root.SetScreen(std::make_unique<CSectionScreen>(root, world, "missing"));
    // Even a forced call pushes no screen for a section without pages, so only the section screen
    // remains.
    root.ShowTutorial(true);
    EXPECT_EQ(root.GetScreenCount(), 1) << "nothing to show, nothing pushed";
    GetGameSettings().ShowTutorial = savedSetting;
}

} // namespace
