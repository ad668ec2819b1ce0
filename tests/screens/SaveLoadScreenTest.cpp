// The save and load screen on the interface root's stack over a probe game
// screen: the new save in front numbered one above the largest slot, the
// scroll range, moving the selection by keys, typing a name within its
// limits and never over a fixed slot, the preview read by rows (black where
// the file is short), loading a slot, deleting a broken one through the
// question, overwrite asked first, a save the game refuses leaving no slot,
// and no input while the menu model slides in.

#include "screens/SaveLoadScreen.h"

#include "screens/MessageBoxScreen.h"
#include "server/session/Game.h"
#include "tests/support/SaveSlotWriter.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "tools/DemoEscMenu.h"
#include "ui/I3DFigure.h"
#include "ui/ScrollBar.h"

#include "ui/I3DSurface.h"

#include <gtest/gtest.h>

#include <regex>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Drives the save and load screen through its own input handlers and checks the slot list, the
// typed name, the preview and the close code it leaves. The fixture puts a probe game screen at
// the bottom of the root's stack. Tests write slot folders first and then open the screen, so that
// its list already holds them. The helpers call the screen's key, character and mouse handlers
// directly. Closing is a request which the root carries out at its next update, so tests call
// Settle before they look at the stack or at the outcome of an answered question.
constexpr int32_t kKeyDown = 40;
constexpr int32_t kKeyUp = 38;
constexpr int32_t kKeyPageDown = 34;
constexpr int32_t kKeyPageUp = 33;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyHome = 36;
constexpr int32_t kKeyDelete = 46;

// A missing figure counts as not shown, so tests may pass a getter's result without a null check.
// Only the figure's own hidden flag is read.
bool Shown(const CI3DFigure* figure) {
    return figure != nullptr && (figure->flags & CFigure::FlagHidden) == 0;
}

// Each test gets the probe screen as the only one on the stack, a demo menu for the world, and
// slots under the "saves" folder of its temporary zone folder.
class SaveLoadScreenTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        AttachDemoEscMenu(world, zoneDir.Path() / "res");
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
    }
    // Tests may end with their screen, or a question, still open; this empties the stack before
    // the root goes.
    void BeforeRootCloses() override { root.CloseAllScreens(); }

    // Save time and title are the two values that tests vary: the time decides a slot's place in
    // the list, the title what its row shows.
    SSaveInfoFixture Info(int32_t saveTime, const std::string& title = "") const {
        SSaveInfoFixture info;
        info.gameTime = 49.5f;
        info.island = "isle";
        info.zone = "gz1";
        info.saveTime = saveTime;
        info.title = title;
        return info;
    }
    // With the default empty shot the slot gets no picture; the preview tests rely on that.
    void WriteSlot(const std::string& name, int32_t saveTime, std::span<const std::byte> shot = {}) {
        WriteSaveSlot(zoneDir.Path(), name, Info(saveTime), shot);
    }
    fs::path Slot(const std::string& name) const { return zoneDir.Path() / "saves" / name; }

    // The root owns the screen after the push, so the reference is taken before the move and holds
    // only until the root closes the screen. The fixed frame time replaces the clock: with the
    // default 0.0 no time passes, and the sliding test passes 0.15.
    CSaveLoadScreen& Open(bool save, bool fromMenu = false, double frameSeconds = 0.0) {
        auto screen = std::make_unique<CSaveLoadScreen>(root, save, fromMenu, world);
        screen->SetFrameSeconds([frameSeconds] { return frameSeconds; });
        CSaveLoadScreen& made = *screen;
        root.PushScreen(std::move(screen), true, true);
        return made;
    }
    // Clears the handled mark first, because the handler is called directly and the mark of an
    // earlier event would otherwise still stand.
    static void Press(CSaveLoadScreen& screen, int32_t key) {
        screen.handled = 0;
        screen.OnKeyDown(key, 1, 0);
    }
    // Sends one character event per byte. The cast to an unsigned byte keeps values above 127 from
    // arriving as negative codes.
    static void Type(CSaveLoadScreen& screen, const std::string& text) {
        for (const char c : text) {
            screen.handled = 0;
            screen.OnChar(static_cast<uint8_t>(c), 1, 0);
        }
    }
    // The centre of a row's hot spot.
    static void ClickRow(CSaveLoadScreen& screen, int32_t row, bool twice = false) {
        // Rows are 24 pixels apart with the first centred at y 120, so row 1 is clicked at (200,
        // 144). The row counts from the top of the visible list, not from the first slot.
        const int32_t x = 200;
        const int32_t y = 120 + 24 * row;
        screen.handled = 0;
        if (twice)
            screen.OnLButtonDblClk(0, x, y);
        else
            screen.OnLButtonDown(0, x, y);
    }
    // Takes the button's left edge and clicks 37 pixels inside it: 163 is OK, 363 is delete and
    // 563 is cancel, so OK is hit at x 200.
    static void ClickButton(CSaveLoadScreen& screen, int32_t left) {
        screen.handled = 0;
        screen.OnLButtonDown(0, left + 37, 550);
    }
    // The root carries out a close request at its next update.
    void Settle() { root.Update(); }

    CallLog calls;
};

TEST_F(SaveLoadScreenTest, SaveModePutsANewSaveInFrontNumberedAboveTheLargest) {
    // The written order, the numbers and the times all disagree on purpose: the list must follow
    // the times (300, 200, 100), while the new number must come from the largest one, 12 + 1 = 13,
    // and not from the newest slot or the count.
    WriteSlot("saveq", 100);
    WriteSlot("save3", 300);
    WriteSlot("save12", 200);
    CSaveLoadScreen& screen = Open(true);
    const std::vector<SSaveSlot>& slots = screen.GetSlots();
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0].folder, "save13");
    EXPECT_EQ(slots[0].broken, 0);
    EXPECT_EQ(slots[0].title, "save_camp") << "a new save away from a listed zone is named by the camp text";
    EXPECT_EQ(slots[1].folder, "save3");
    EXPECT_EQ(slots[2].folder, "save12");
    EXPECT_EQ(slots[3].folder, "saveq");
    EXPECT_EQ(screen.GetSelected(), 0);
    EXPECT_EQ(screen.GetTypedName(), "save_camp");
    EXPECT_FALSE(screen.IsEdited());
    EXPECT_TRUE(Shown(screen.GetSelectionBar()));
}

// A row's date is drawn whole, day and month first ("17/12, 08:10"), however
// wide the font makes it; a long title ends before the date begins.
TEST_F(SaveLoadScreenTest, ARowsDateIsNeverCutAndTheTitleStopsBeforeIt) {
    constexpr int32_t kDecemberSeventeenth = 1765958400; // 2025-12-17, midnight UTC
    // Eighty wide letters would run far past the date if the title were not limited.
    WriteSaveSlot(zoneDir.Path(), "save1", Info(kDecemberSeventeenth, std::string(80, 'W')), {});
    std::vector<CI3DSurface::SDrawnText> drawn;
    // The recorder has to be in place before the screen opens, since the rows are drawn during the
    // opening. It captures a local vector by reference, so it is taken out again right afterwards.
    CI3DSurface::SetDrawnTextRecorder([&](const CI3DSurface::SDrawnText& text) { drawn.push_back(text); });
    Open(false);
    CI3DSurface::SetDrawnTextRecorder({});

    const std::regex date(R"re(^\d\d/\d\d, \d\d:\d\d$)re");
    // These point into the vector of drawn texts. They stay valid because the recorder is already
    // removed and nothing can grow the vector any more.
    const CI3DSurface::SDrawnText* shownDate = nullptr;
    const CI3DSurface::SDrawnText* shownTitle = nullptr;
    for (const CI3DSurface::SDrawnText& text : drawn) {
        if (std::regex_match(text.text, date))
            shownDate = &text;
        if (text.text == std::string(80, 'W'))
            shownTitle = &text;
    }
    ASSERT_NE(shownDate, nullptr) << "the row shows its date";
    ASSERT_NE(shownTitle, nullptr) << "the row shows its title";
    // The recorded string is whole even when its rectangle clips it, so the rectangle's width is
    // measured against the text's extent in the same font.
    EXPECT_GE(shownDate->rect.right - shownDate->rect.left, root.GetTextExtent(shownDate->text, shownDate->font).x)
        << shownDate->text << " is cut";
    EXPECT_LE(shownTitle->rect.right, shownDate->rect.left);
}

TEST_F(SaveLoadScreenTest, ANewSaveNeverTakesTheNameOfASlotPastTheNumbersBound) {
    // One above this number would be 1000000000, which the slot number reader no longer accepts.
    // The new save must still get a folder that is free, here save3 beside save1 and save2.
    WriteSlot("save999999999", 100);
    WriteSlot("save1", 200);
    WriteSlot("save2", 300);
    CSaveLoadScreen& screen = Open(true);
    EXPECT_EQ(screen.GetSlots().at(0).folder, "save3");
}

TEST_F(SaveLoadScreenTest, TheScrollRangeCoversTheSlotsBeyondSixteenRows) {
    struct SRow {
        bool save;
        int32_t written;
        int32_t range;
    };
    // The range is the number of listed slots less 16, and never below 0. The new save takes a row
    // too: saving with 16 written slots lists 17 and gives 1, while loading with 16 gives 0.
    const SRow rows[] = {{false, 16, 0}, {false, 17, 1}, {true, 15, 0}, {true, 16, 1}, {false, 0, 0}};
    for (const SRow& row : rows) {
        // Slots of the previous row would add to the count. Removing a folder that does not exist
        // yet is no error.
        fs::remove_all(zoneDir.Path() / "saves");
        for (int32_t i = 1; i <= row.written; ++i)
            WriteSlot("save" + std::to_string(i), i);
        CSaveLoadScreen& screen = Open(row.save);
        ASSERT_NE(screen.GetScrollBar(), nullptr);
        EXPECT_EQ(screen.GetScrollBar()->GetRange(), row.range) << row.save << " " << row.written;
        // Only an empty load list has nothing to select and reports -1; in save mode the new save
        // is there even without written slots.
        EXPECT_EQ(screen.GetSelected(), row.save || row.written > 0 ? 0 : -1) << row.save << " " << row.written;
        root.CloseTopScreen(0);
        Settle();
    }
}

TEST_F(SaveLoadScreenTest, KeysMoveTheSelectionWithinTheSlotsAndTheRowsFollow) {
    // The save time is the number, so save20 is on top. With 20 slots and 16 rows the first
    // visible row can be 4 at most.
    for (int32_t i = 1; i <= 20; ++i)
        WriteSlot("save" + std::to_string(i), i);
    CSaveLoadScreen& screen = Open(false);
    struct SStep {
        int32_t key;
        int32_t selected;
        int32_t firstVisible;
    };
    // A page is 16 slots, and the rows scroll just far enough to show the selection. From 1, page
    // down selects 17 with row 2 on top (2 + 15 = 17); the next would reach 33 and stops at 19.
    // Page up then goes to 3, which becomes the top row.
    const SStep steps[] = {
        {kKeyUp, 0, 0},    {kKeyDown, 1, 0},   {kKeyPageDown, 17, 2}, {kKeyPageDown, 19, 4},
        {kKeyDown, 19, 4}, {kKeyPageUp, 3, 3}, {kKeyUp, 2, 2},        {kKeyPageUp, 0, 0},
    };
    for (const SStep& step : steps) {
        Press(screen, step.key);
        EXPECT_EQ(screen.GetSelected(), step.selected) << step.key;
        EXPECT_EQ(screen.GetFirstVisible(), step.firstVisible) << step.key;
        EXPECT_EQ(screen.GetScrollBar()->PeekPosition(), step.firstVisible) << step.key;
        // Moving the selection also reloads the name field from the slot now selected.
        EXPECT_EQ(screen.GetTypedName(), screen.GetSlots()[static_cast<size_t>(step.selected)].title);
    }
}

TEST_F(SaveLoadScreenTest, TypingReplacesAUserSlotsNameButNeverAFixedOne) {
    WriteSaveSlot(zoneDir.Path(), "save3", Info(300, "Old name"));
    WriteSlot("saveq", 200);
    CSaveLoadScreen& screen = Open(true);
    ASSERT_EQ(screen.GetSlots().size(), 3u);

    Press(screen, kKeyDown); // save3
    EXPECT_EQ(screen.GetTypedName(), "Old name");
    Type(screen, "Ab");
    EXPECT_TRUE(screen.IsEdited());
    EXPECT_EQ(screen.GetTypedName(), "Ab") << "the first character empties the old name";
    // With the caret at the start, X gives "XAb" and leaves the caret behind it. Delete then
    // removes the A after the caret, and Backspace the X before it, which leaves "b" with the
    // caret at 0.
    Press(screen, kKeyHome);
    Type(screen, "X");
    Press(screen, kKeyDelete);
    EXPECT_EQ(screen.GetTypedName(), "Xb");
    Press(screen, kKeyBackspace);
    EXPECT_EQ(screen.GetTypedName(), "b");
    EXPECT_EQ(screen.GetCaret(), 0);
    // Control bytes, Tab and Enter are no part of a name.
    Type(screen, std::string("\t\x01", 2));
    EXPECT_EQ(screen.GetTypedName(), "b");

    // Leaving the slot drops the unfinished name together with the edited mark.
    Press(screen, kKeyDown); // saveq
    EXPECT_FALSE(screen.IsEdited());
    const std::string fixed = screen.GetTypedName();
    Type(screen, "Zz");
    Press(screen, kKeyBackspace);
    EXPECT_EQ(screen.GetTypedName(), fixed);
    EXPECT_FALSE(screen.IsEdited());
}

TEST_F(SaveLoadScreenTest, ANameStopsAtSixtyCharactersOrItsWidth) {
    const struct {
        const char* name;
        char letter;
    } rows[] = {{"narrow letters", 'i'}, {"wide letters", 'W'}};
    for (const auto& row : rows) {
        CSaveLoadScreen& screen = Open(true);
        // A hundred letters exceed both limits, so typing has to stop at one of them. The first
        // letter also replaces the camp text which the new save starts with.
        Type(screen, std::string(100, row.letter));
        const std::string& name = screen.GetTypedName();
        EXPECT_LE(name.size(), 60u) << row.name;
        EXPECT_LT(root.GetTextExtent(name, 1).x, 178) << row.name;
        // The name must end for a reason: either it has 60 letters, or one more of the same letter
        // would reach the width of 178. Without this check a field that stops too early would
        // pass.
        EXPECT_TRUE(name.size() == 60 || root.GetTextExtent(name + row.letter, 1).x >= 178) << row.name;
        EXPECT_GT(name.size(), 5u) << row.name;
        root.CloseTopScreen(0);
        Settle();
    }
}

TEST_F(SaveLoadScreenTest, ThePreviewShowsTheShotByRowsAndBlackWhereTheFileIsShort) {
    const std::vector<std::byte> shot = BuildShotSav(NumberedShotPixels());
    WriteSlot("save1", 400, shot);
    // A picture row is 512 bytes, 256 pixels of two bytes. This file therefore holds ten whole
    // rows and the first 10 pixels of row 10.
    WriteSlot("save2", 300, std::span(shot).first(10 * 512 + 20));
    WriteSlot("save3", 200);
    // A folder without "info.sav" is listed as broken and, having no save time, comes last.
    fs::create_directories(Slot("save4"));
    CSaveLoadScreen& screen = Open(false);
    ASSERT_EQ(screen.GetSlots().size(), 4u);
    // The pointer is fetched once and read again after the selection moves, so the test counts on
    // the screen refilling this one texture for each slot.
    CTexture* preview = screen.GetPreviewTexture();
    ASSERT_NE(preview, nullptr);

    EXPECT_TRUE(Shown(screen.GetPreviewFigure()));
    EXPECT_EQ(TexelAt(*preview, 5, 0), 5);
    // A numbered pixel holds y * 256 + x, so each position has its own value; this last picture
    // row gives 48903, which still fits 16 bits.
    EXPECT_EQ(TexelAt(*preview, 7, 191), static_cast<uint16_t>(191 * 256 + 7));
    EXPECT_EQ(TexelAt(*preview, 7, 200), 0) << "below the picture";

    Press(screen, kKeyDown);
    EXPECT_TRUE(Shown(screen.GetPreviewFigure()));
    EXPECT_EQ(TexelAt(*preview, 9, 9), static_cast<uint16_t>(9 * 256 + 9));
    EXPECT_EQ(TexelAt(*preview, 5, 10), static_cast<uint16_t>(10 * 256 + 5));
    // Pixel 50 would need bytes 100 and 101 of a row that has only 20. The slot shown before had
    // 2610 here, so the black also proves that the old picture was cleared.
    EXPECT_EQ(TexelAt(*preview, 50, 10), 0) << "the short file's last row stops where the file does";
    EXPECT_EQ(TexelAt(*preview, 5, 100), 0);

    Press(screen, kKeyDown);
    EXPECT_FALSE(Shown(screen.GetPreviewFigure())) << "no shot.sav";
    Press(screen, kKeyDown);
    EXPECT_EQ(screen.GetSlots()[3].broken, 1);
    EXPECT_FALSE(Shown(screen.GetPreviewFigure())) << "a broken slot";
}

TEST_F(SaveLoadScreenTest, TheNewSavePreviewsTheThumbnailMadeWhenTheMenuGreyedTheGame) {
    // The root captures the greyed background (and the thumbnail) in the
    // surfaces' pass of the frame it asks the shell to draw.
    CInterface3D::SShellHooks hooks;
    // The hook must be set before the screen opens, because the thumbnail is taken while the
    // screen is being pushed.
    hooks.presentFrame = [this](bool, bool) { root.DrawSurfaces(0); };
    root.SetShellHooks(hooks);
    WriteSlot("save1", 300);
    CSaveLoadScreen& screen = Open(true);
    ASSERT_EQ(root.GetSaveThumbnail().size(), 256u * 192u);
    ASSERT_NE(screen.GetThumbnailTexture(), nullptr);
    EXPECT_TRUE(Shown(screen.GetPreviewFigure()));
    // The new save shows a texture of its own, not the one that pictures from slot files are read
    // into, so the figure has to change textures as the selection moves.
    EXPECT_EQ(screen.GetPreviewFigure()->GetTexture(), screen.GetThumbnailTexture());
    EXPECT_EQ(TexelAt(*screen.GetThumbnailTexture(), 100, 50), root.GetSaveThumbnail()[50 * 256 + 100]);
    Press(screen, kKeyDown);
    EXPECT_FALSE(Shown(screen.GetPreviewFigure())) << "the old slot has no picture";
    Press(screen, kKeyUp);
    EXPECT_TRUE(Shown(screen.GetPreviewFigure()));
}

TEST_F(SaveLoadScreenTest, OkLoadsTheSelectedSlotButNotABrokenOne) {
    WriteSlot("save1", 300);
    fs::create_directories(Slot("save2"));
    WriteSlot("save5", 100);
    CSaveLoadScreen& screen = Open(false);
    ASSERT_EQ(screen.GetSlots().size(), 3u);
    // Leaves a known other request pending, so that a load that wrongly happens, or fails to
    // happen, shows in the request.
    GetGame().RequestNewGame();

    Press(screen, kKeyDown);
    Press(screen, kKeyDown);
    ASSERT_EQ(screen.GetSlots()[2].broken, 1);
    Press(screen, kKeyEnter);
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestNewSingleGame) << "a broken slot does not load";

    // A double click selects the row and loads it in one go, without OK. Row 1 is save5, because
    // the broken save2 has no time and sorts last.
    ClickRow(screen, 1, true);
    EXPECT_EQ(screen.GetSelected(), 1);
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestLoadGame);
    EXPECT_EQ(GetGame().GetArgument(), "save5");
    EXPECT_EQ(GetGame().GetOption(), 0);
    Settle();
    EXPECT_EQ(root.GetTopScreen(), &screen) << "the load replaces the screens, not the screen itself";

    // Replaces the load request, so that the argument save1 can only come from the click on row 0
    // followed by OK.
    GetGame().RequestNewGame();
    ClickRow(screen, 0);
    ClickButton(screen, 163);
    EXPECT_EQ(GetGame().GetArgument(), "save1");
}

TEST_F(SaveLoadScreenTest, ABrokenSlotIsDeletedAfterTheQuestion) {
    WriteSlot("save1", 300);
    fs::create_directories(Slot("save2"));
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // screen lists the slots.
    std::ofstream(Slot("save2") / "mission.sav") << "half";
    CSaveLoadScreen& screen = Open(false);
    Press(screen, kKeyDown);
    ASSERT_EQ(screen.GetSlots()[1].broken, 1);

    ClickButton(screen, 363);
    auto* box = dynamic_cast<CMessageBoxScreen*>(root.GetTopScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetResultCode(), CSaveLoadScreen::kAskDelete);
    // The box is closed with the code a button would give: the question's own code joined with 2
    // for Cancel or 1 for yes. The screen acts on it when Settle carries out the close.
    root.CloseTopScreen(CSaveLoadScreen::kAskDelete | 2);
    Settle();
    EXPECT_TRUE(fs::exists(Slot("save2"))) << "Cancel keeps it";

    ClickButton(screen, 363);
    root.CloseTopScreen(CSaveLoadScreen::kAskDelete | 1);
    Settle();
    EXPECT_FALSE(fs::exists(Slot("save2")));
    ASSERT_EQ(screen.GetSlots().size(), 1u);
    EXPECT_EQ(screen.GetSelected(), 0) << "the selection is clamped to the last slot";
    EXPECT_EQ(screen.GetTypedName(), screen.GetSlots()[0].title);
}

TEST_F(SaveLoadScreenTest, TheNewSaveCannotBeDeletedAndAnExistingSlotIsOverwrittenOnlyAfterAsking) {
    WriteSlot("save1", 300);
    CSaveLoadScreen& screen = Open(true);
    ClickButton(screen, 363);
    EXPECT_EQ(root.GetTopScreen(), &screen) << "no question for the new save";

    // Row 0 is the new save, so the existing save1 is on row 1, and confirming it must ask first.
    ClickRow(screen, 1);
    ASSERT_EQ(screen.GetSelected(), 1);
    Press(screen, kKeyEnter);
    auto* box = dynamic_cast<CMessageBoxScreen*>(root.GetTopScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetResultCode(), CSaveLoadScreen::kAskOverwrite);
    root.CloseTopScreen(CSaveLoadScreen::kAskOverwrite | 2);
    Settle();
    EXPECT_EQ(root.GetTopScreen(), &screen) << "Cancel keeps the screen";
}

TEST_F(SaveLoadScreenTest, ASaveTheGameRefusesLeavesNoSlotBehind) {
    // There is no running single game: the session refuses to save.
    CSaveLoadScreen& screen = Open(true);
    ASSERT_EQ(screen.GetSlots().at(0).folder, "save1");
    Press(screen, kKeyEnter);
    EXPECT_TRUE(root.IsCloseTopRequested());
    // This code tells that the player chose to save, not that a slot was written: the folder is
    // absent below.
    EXPECT_EQ(root.GetCloseResultCode(), CSaveLoadScreen::kResultSaved);
    Settle();
    EXPECT_FALSE(fs::exists(Slot("save1")));

    // The same refusal without a screen: the result is 0, where a save that worked gives 1, and no
    // folder stays behind.
    EXPECT_EQ(SaveGameToSlot(root, "saveq", false), 0);
    EXPECT_FALSE(fs::exists(Slot("saveq")));
}

TEST_F(SaveLoadScreenTest, CancelAndEscCloseWithTheCancelCode) {
    for (const bool byKey : {false, true}) {
        CSaveLoadScreen& screen = Open(false);
        if (byKey)
            Press(screen, 27);
        else
            ClickButton(screen, 563);
        EXPECT_TRUE(root.IsCloseTopRequested());
        EXPECT_EQ(root.GetCloseResultCode(), CSaveLoadScreen::kResultCancelled);
        Settle();
        // Only the probe screen is left, so the second pass starts from the same stack.
        EXPECT_EQ(root.GetScreenCount(), 1);
    }
}

TEST_F(SaveLoadScreenTest, FromTheMenuNoInputIsTakenWhileTheModelSlidesIn) {
    WriteSlot("save1", 300);
    WriteSlot("save2", 200);
    CSaveLoadScreen& screen = Open(false, true, 0.15);
    ASSERT_TRUE(screen.IsSliding());
    // Both the key and the cancel click would have an effect on a resting screen, so the unchanged
    // selection and the missing close request show that they were dropped.
    Press(screen, kKeyDown);
    ClickButton(screen, 563);
    EXPECT_EQ(screen.GetSelected(), 0);
    EXPECT_FALSE(root.IsCloseTopRequested());
    int updates = 0;
    // The bound turns a slide that never ends into a failed check instead of a hanging test.
    while (screen.IsSliding() && updates < 100) {
        screen.Update();
        ++updates;
    }
    // Three updates make 0.45 s, still short of the half second; the fourth reaches 0.6 s and ends
    // the slide.
    EXPECT_EQ(updates, 4) << "half a second at 0.15 s a frame";
    Press(screen, kKeyDown);
    EXPECT_EQ(screen.GetSelected(), 1);
}

} // namespace
