// The main menu and the difficulty question: where the question's parts lie
// for its texts, its answers (hard chosen untouched, easy by its row, Cancel
// changing nothing); the menu's six boards, Exit quitting without a question
// and Esc asking first, the hover animations of the scene's figure with one
// stone sound per change, the night's rain and lightning (one test per
// 100 ms, one strike in 41), the new game after the question, and the
// version line taken away for the credits and drawn again after them.

#include "screens/MainMenuScreen.h"

#include "app/GameSettings.h"
#include "core/IsaacRandom.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationSystem2.h"
#include "models/FigureManager.h"
#include "models/MenuRects.h"
#include "platform/Clock.h"
#include "platform/Window.h"
#include "screens/CreditsScreen.h"
#include "screens/DifficultyScreen.h"
#include "screens/MessageBoxScreen.h"
#include "server/CampaignProfile.h"
#include "server/MapList.h"
#include "server/session/Game.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tests/ui/InterfaceSounds.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "core/TextManager.h"
#include "ui/HotSpot.h"
#include "ui/I3DSurface.h"
#include "ui/I3DFigure.h"
#include "world/MapObjectManager.h"
#include "world/Object3D.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using SRect = CInterface3D::SRect;

// The midpoint comes back in left and top, with right and bottom zero, so callers read it as a
// point. The division is of integers: 263 to 337 gives 300.
SRect Centre(const SRect& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, 0, 0};
}

// ComputeDifficultyLayout works from four plain numbers, the two text heights and the two label
// widths, so this test needs no window, font or world.
TEST(DifficultyLayoutTest, TheBoxFollowsItsTextsAndTheRadiosTheirLabels) {
    struct SRow {
        int32_t title, help, easy, hard;
        int32_t top, height;
        SRect ok, cancel, easyRadio;
    };
    // In the first row D is 30 and B is 0, so the top is (442 - 30) / 2 = 206 and the height 30 +
    // 108 = 138. A taller title or help adds its whole height to the box but lifts the top by only
    // half of it. The easy radio lies 30 below the title whatever the help: 183 + 31 + 30 = 244 in
    // the second row. Its left edge follows both labels together: widths adding up to 120 or 121
    // give 355, and 200 gives 335.
    const SRow rows[] = {
        // e = (442 - D - B) / 2, T = D + B + 108, OK over (263, e+T+26)-(337, e+T+74).
        {30, 0, 60, 60, 206, 138, {263, 370, 337, 418}, {463, 370, 537, 418}, {355, 266, 376, 287}},
        {31, 45, 40, 81, 183, 184, {263, 393, 337, 441}, {463, 393, 537, 441}, {355, 244, 376, 265}},
        {60, 300, 100, 100, 41, 468, {263, 535, 337, 583}, {463, 535, 537, 583}, {335, 131, 356, 152}},
    };
    for (const SRow& row : rows) {
        const auto layout = CDifficultyScreen::ComputeDifficultyLayout(row.title, row.help, row.easy, row.hard);
        EXPECT_EQ(layout.top, row.top) << row.title << "/" << row.help;
        EXPECT_EQ(layout.height, row.height);
        EXPECT_EQ(layout.okButton, row.ok);
        EXPECT_EQ(layout.cancelButton, row.cancel);
        EXPECT_EQ(layout.easyRadio, row.easyRadio);
        // Hard has no column in the table because it hangs on easy: the same left and right edges,
        // 24 pixels further down.
        EXPECT_EQ(layout.hardRadio,
                  (SRect{row.easyRadio.left, row.easyRadio.top + 24, row.easyRadio.right, row.easyRadio.bottom + 24}));
    }
}

// Settings, the menu rectangles, the message queue and the program clock are shared by the whole
// process, so SetUp saves or replaces them and BeforeRootCloses puts them back. A test that
// touches another global has to restore it itself.
class MenuScreensTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        // The recorder sits in an optional so that it can be built after the base fixture is up
        // and dropped before the root closes.
        sounds.emplace(std::initializer_list<const char*>{CMainMenuScreen::kHoverSound, CMainMenuScreen::kClickSound,
                                                          CMessageBoxScreen::kOkSound,
                                                          CMessageBoxScreen::kCancelSound});
        savedRects = GetMenuRects();
        // Every board gets a known place with a gap of 10 pixels to the next. Item 2 covers y 250
        // to 290, so its centre is at (400, 270).
        for (int32_t i = 0; i < CMainMenuScreen::kItemCount; ++i)
            GetMenuRects()[static_cast<size_t>(i)] = {300, 150 + 50 * i, 500, 190 + 50 * i};
        // Time stands still at 1000 until a test calls Advance, which makes the count of lightning
        // tests exact.
        platform::SetProgramClock(&programClock);
        platform::ClearMessageQueue();
        savedDifficulty = GetGameSettings().CurrentDifficultyLevel;
    }
    void BeforeRootCloses() override {
        // The screens go first, while the clock and the rectangles they were opened with are still
        // in place. The clock pointer must then be cleared, since programClock is a member and
        // dies with the fixture.
        root.CloseAllScreens();
        platform::SetProgramClock(nullptr);
        platform::ClearMessageQueue();
        GetMenuRects() = savedRects;
        GetGameSettings().CurrentDifficultyLevel = savedDifficulty;
        sounds.reset();
    }

    // The menu as the only screen, on hooks that record the weather and the strikes.
    CMainMenuScreen& OpenMenu(float hour = 12.0f, std::optional<bool> rainBit = false) {
        timeOfDay = hour;
        if (rainBit)
            SeedRainBit(*rainBit);
        auto menu = std::make_unique<CMainMenuScreen>(root, world);
        // The hooks go in before SetScreen, so the weather set during activation is recorded too.
        // They read the fixture's members at each call, which lets a test change the hour or the
        // window's state under an open menu.
        menu->SetWorldHooks({
            .timeOfDay = [this] { return timeOfDay; },
            .setWeather = [this](int32_t state, float fade) { weather.emplace_back(state, fade); },
            .strike = [this](const CVector3& from, const CVector3& to) { strikes.emplace_back(from, to); },
            .windowActive = [this] { return windowActive; },
        });
        CMainMenuScreen& made = *menu;
        root.SetScreen(std::move(menu));
        // Sounds made while opening are thrown away, so the next Take returns only what the test
        // itself caused.
        sounds->Take();
        return made;
    }
    // Seeds the program's random numbers so that the first one's low bit is as asked.
    static void SeedRainBit(bool rain) {
        for (uint32_t seed = 1;; ++seed) {
            GetIsaacRandom().InitWithSeed(seed);
            const bool bit = (GetIsaacRandom().Next() & 1u) != 0;
            // Looking at the first number uses it up. Seeding again puts it back, so the menu
            // draws the very number that was checked.
            GetIsaacRandom().InitWithSeed(seed);
            if (bit == rain)
                return;
        }
    }
    void ClickItem(CMainMenuScreen& menu, int32_t item) {
        const SMenuRect& at = GetMenuRects()[static_cast<size_t>(item)];
        // The mark is cleared so that nothing carries over from the event before.
        menu.handled = 0;
        menu.OnLButtonDown(0, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    void HoverItem(CMainMenuScreen& menu, int32_t item) {
        const SMenuRect& at = GetMenuRects()[static_cast<size_t>(item)];
        menu.handled = 0;
        if (item < 0)
            menu.OnMouseMove(0, 10, 10);
        else
            menu.OnMouseMove(0, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    // Messages are taken off the queue up to and including the first quit; others on the way are
    // lost. A second call therefore finds a quit only if a new one was posted, and an empty queue
    // gives nullopt.
    static std::optional<uint32_t> QuitCode() {
        platform::SMessage message;
        while (platform::PeekMessage(message, true))
            if (message.message == platform::WM_QUIT)
                return message.wParam;
        return std::nullopt;
    }
    // This is null when the top screen is of another class, so one check for null covers both the
    // push and the kind of screen.
    CMessageBoxScreen* TopBox() const { return dynamic_cast<CMessageBoxScreen*>(root.GetTopScreen()); }

    std::optional<CInterfaceSounds> sounds;
    CallLog calls;
    CMenuRectTable savedRects{};
    platform::CSteppedClock programClock{1000};
    int32_t savedDifficulty = 0;
    float timeOfDay = 12.0f;
    bool windowActive = true;
    std::vector<std::pair<int32_t, float>> weather;
    // Strikes pile up over all menus opened in one test, as nothing in the fixture empties the
    // list.
    std::vector<std::pair<CVector3, CVector3>> strikes;
};

TEST_F(MenuScreensTest, TheDifficultyQuestionKeepsHardUntouchedAndCancelChangesNothing) {
    struct SRow {
        const char* name;
        std::vector<int32_t> spots; // hot spots clicked, in order; -13 Enter, -27 Esc
        int32_t level;              // the difficulty afterwards
        int32_t answer;
        const char* sound;
    };
    // Spots 0 and 1 are OK and Cancel, 2 and 3 the easy and hard rows. Easy followed by Cancel
    // must still give 7, which shows that picking a row alone writes nothing to the settings by
    // the time the box closes.
    const SRow rows[] = {
        {"OK untouched", {0}, 0, 0x20001, CMessageBoxScreen::kOkSound},
        {"easy, then OK", {2, 0}, 1, 0x20001, CMessageBoxScreen::kOkSound},
        {"easy, hard, Enter", {2, 3, -13}, 0, 0x20001, CMessageBoxScreen::kOkSound},
        {"easy, then Cancel", {2, 1}, 7, 0x20002, CMessageBoxScreen::kCancelSound},
        {"Esc", {-27}, 7, 0x20002, CMessageBoxScreen::kCancelSound},
    };
    for (const SRow& row : rows) {
        root.CloseAllScreens();
        // The probe screen gives the question something to lie on.
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
        // Neither answer stores 7, so a 7 afterwards means the setting was left alone. The
        // untouched OK row ends at 0 from here, so the box starts on hard without regard to the
        // current setting.
        GetGameSettings().CurrentDifficultyLevel = 7;
        auto made = std::make_unique<CDifficultyScreen>(root, world);
        CDifficultyScreen& box = *made;
        root.PushScreen(std::move(made), true, true);
        sounds->Take();
        EXPECT_EQ(box.GetChoice(), CDifficultyScreen::kHard) << row.name;
        // Radio 0 is easy and 1 is hard. The chosen one is shown by shifting its texture sideways,
        // so the offset tells which is lit.
        EXPECT_EQ(box.GetRadio(1)->textureOffsetU, CDifficultyScreen::kChosenShift) << "hard shows chosen";
        EXPECT_EQ(box.GetRadio(0)->textureOffsetU, 0.0f);
        for (const int32_t spot : row.spots) {
            box.handled = 0;
            if (spot < 0) {
                // The minus sign only marks a key in the table: -13 is sent as 13, Enter, and -27
                // as 27, Esc.
                box.OnKeyDown(-spot, 1, 0);
                continue;
            }
            const SRect at = Centre(box.GetHotSpot(static_cast<size_t>(spot)).GetBounds());
            box.OnLButtonDown(0, at.left, at.top);
            // The shift has to move from one radio to the other, so both are looked at: setting
            // the new one without clearing the old would show two dots.
            if (spot == 2) {
                EXPECT_EQ(box.GetChoice(), CDifficultyScreen::kEasy) << row.name;
                EXPECT_EQ(box.GetRadio(0)->textureOffsetU, CDifficultyScreen::kChosenShift);
                EXPECT_EQ(box.GetRadio(1)->textureOffsetU, 0.0f);
            }
        }
        EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, row.level) << row.name;
        EXPECT_EQ(root.GetCloseResultCode(), row.answer) << row.name;
        EXPECT_EQ(sounds->Take(), std::vector<std::string>{row.sound}) << row.name;
        // The close is only requested so far. The code is read above while it still waits, and
        // this update lets the root act on it before the next row.
        root.Update();
    }
}

TEST_F(MenuScreensTest, TheHelpTextIsItsEntrysBodyInOneLineAndNothingWithoutIt) {
    std::vector<CI3DSurface::SDrawnText> drawn;
    // Each text drawn on a surface is passed to this function, so the test sees the strings
    // without reading pixels.
    CI3DSurface::SetDrawnTextRecorder([&drawn](const CI3DSurface::SDrawnText& text) { drawn.push_back(text); });
    const auto open = [this] {
        root.CloseAllScreens();
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
        auto made = std::make_unique<CDifficultyScreen>(root, world);
        CDifficultyScreen& box = *made;
        root.PushScreen(std::move(made), false, false);
        // The lambda returns a copy of the layout. It has to, because the next call closes this
        // box while the first layout is still needed for the comparison.
        return box.GetDifficultyLayout();
    };
    // Font 1 picks out the help text. The empty list expected for the bare box also proves that
    // the title and the labels use other fonts.
    const auto helpDrawn = [&drawn] {
        std::vector<std::string> texts;
        for (const CI3DSurface::SDrawnText& text : drawn)
            if (text.font == 1)
                texts.push_back(text.text);
        return texts;
    };
    const auto bare = open();
    EXPECT_EQ(helpDrawn(), std::vector<std::string>{}) << "no entry, no help text";

    CTempDir dir;
    CResourceArchiveWriter writer;
    // The line break is removed without a space in its place, which is why the result reads
    // "hardthe", and the closing # is not part of the text.
    writer.Add("tip option_difficulty", "How hard\r\nthe enemies strike.#");
    const std::string archive = dir.WriteFile("texts.res", writer.Build()).string();
    ASSERT_TRUE(world.GetTexts()->AddSource(archive));
    drawn.clear();
    const auto helped = open();
    EXPECT_EQ(helpDrawn(), std::vector<std::string>{"How hardthe enemies strike."});
    EXPECT_LT(helped.top, bare.top) << "the box grows upward by the help text's height";
    world.GetTexts()->RemoveSource(archive);
    // The recorder refers to a local list, so an empty one has to replace it before that list goes
    // out of scope.
    CI3DSurface::SetDrawnTextRecorder({});
}

TEST_F(MenuScreensTest, ExitQuitsAtOnceAndEscAsksFirst) {
    CMainMenuScreen& menu = OpenMenu();
    EXPECT_EQ(menu.GetHotSpotCount(), 6u);
    EXPECT_TRUE(menu.HasVersionLine());

    // Exit posts its quit during the click itself; no root update is needed before the queue is
    // read.
    ClickItem(menu, CMainMenuScreen::kExitGame);
    EXPECT_EQ(QuitCode(), 0u) << "Exit plays its movie and quits with 0";
    EXPECT_EQ(root.GetScreenCount(), 1) << "without a question";

    menu.handled = 0;
    menu.OnKeyDown(CMainMenuScreen::kKeyEscape, 1, 0);
    CMessageBoxScreen* box = TopBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetResultCode(), CMainMenuScreen::kAskQuit);
    EXPECT_EQ(QuitCode(), std::nullopt) << "Esc only asks";
    // Closing by hand with the question's code and the Cancel bit stands in for the user's answer.
    // The menu's reaction is looked for after root.Update.
    root.CloseTopScreen(CMainMenuScreen::kAskQuit | CInterfaceScreen::kResultCancel);
    root.Update();
    EXPECT_EQ(QuitCode(), std::nullopt) << "Cancel stays";
    // Asking again after a Cancel shows that the refused question leaves the menu able to ask once
    // more.
    menu.handled = 0;
    menu.OnKeyDown(CMainMenuScreen::kKeyEscape, 1, 0);
    root.CloseTopScreen(CMainMenuScreen::kAskQuit | CInterfaceScreen::kResultOk);
    root.Update();
    EXPECT_EQ(QuitCode(), 0u) << "OK quits with 0";
}

TEST_F(MenuScreensTest, NewGameAsksTheDifficultyAndItsOkRequestsTheGame) {
    // The request stays pending: carrying it out is the game session's.
    GetMapList().Clear();
    // The map list is global. It is emptied before and after, so the campaign's start zone is the
    // only one in it while the menu runs.
    SZoneRecord first;
    first.name = CCampaignProfile::kStartZone;
    GetMapList().zones.push_back(first);
    CMainMenuScreen& menu = OpenMenu();
    ClickItem(menu, CMainMenuScreen::kNewGame);
    EXPECT_EQ(sounds->Take(), std::vector<std::string>{CMainMenuScreen::kClickSound});
    auto* question = dynamic_cast<CDifficultyScreen*>(root.GetTopScreen());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->GetTitle(), "option_difficulty");
    EXPECT_EQ(root.GetBackgroundState(), 1) << "over a grey capture of the menu";

    root.CloseTopScreen(CDifficultyScreen::kResultCode | CInterfaceScreen::kResultCancel);
    root.Update();
    // Only the new game request is ruled out, as the game object is shared and another kind of
    // request would not matter here.
    EXPECT_NE(GetGame().GetPendingRequest(), CGame::RequestNewSingleGame) << "Cancel leaves the menu as it was";
    EXPECT_TRUE(root.HasCurrentScreen());

    // The same menu object is clicked again, so a cancelled question must not use up the board.
    ClickItem(menu, CMainMenuScreen::kNewGame);
    root.CloseTopScreen(CDifficultyScreen::kResultCode | CInterfaceScreen::kResultOk);
    root.Update();
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestNewSingleGame);
    EXPECT_FALSE(root.HasCurrentScreen()) << "nothing drawn until the game's screen";
    GetMapList().Clear();
}

TEST_F(MenuScreensTest, TheCreditsTakeTheVersionLineAwayAndItComesBackAfterThem) {
    CMainMenuScreen& menu = OpenMenu();
    ClickItem(menu, CMainMenuScreen::kCredits);
    auto* credits = dynamic_cast<CCreditsScreen*>(root.GetTopScreen());
    ASSERT_NE(credits, nullptr);
    EXPECT_TRUE(credits->IsFromMenu());
    EXPECT_EQ(credits->GetTag(), "Titles");
    EXPECT_FALSE(menu.HasVersionLine());
    EXPECT_EQ(root.GetBackgroundState(), 0) << "no captured background behind the movie";
    root.CloseTopScreen(CCreditsScreen::kResultClosed);
    root.Update();
    // The address is compared: the menu waited under the credits and was not built anew.
    EXPECT_EQ(root.GetTopScreen(), &menu);
    EXPECT_TRUE(menu.HasVersionLine());
}

TEST_F(MenuScreensTest, AChangedHoverPlaysTheFiguresAnimationAndTheStoneOnce) {
    auto database = std::make_unique<CAnimationDatabase>();
    // Each entry is named after its action, so the table below can state the expected board in
    // plain text.
    for (const uint32_t action : CMainMenuScreen::kActionCodes) {
        SAnimationEntry entry;
        entry.name = "board" + std::to_string(action);
        // The action number starts at bit 22 and a 1 stands at bit 18. Action 5 gives 0x1400000 |
        // 0x40000 = 0x1440000.
        entry.code = (action << 22) | (1u << 18);
        database->entries.push_back(entry);
    }
    SAnimationEntry idle;
    idle.name = "idle";
    idle.code = CMainMenuScreen::kIdleCode;
    database->entries.push_back(idle);

    CMainMenuScreen& menu = OpenMenu();
    HoverItem(menu, 0);
    EXPECT_EQ(sounds->Take(), std::vector<std::string>{}) << "without the scene's figure nothing plays";

    // The figure is registered when the menu is already open, so the menu has to find it at the
    // time of the hover and not once at opening.
    auto* figure = dynamic_cast<CObject3D*>(
        world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind, CMainMenuScreen::kFigureKey));
    ASSERT_NE(figure, nullptr);
    figure->SetAnimationSystem(
        static_cast<CAnimationSystem2*>(world.GetFigureManager()->RegisterInstant(CAnimationSystem2::kKindCode)));
    figure->SetAnimationDatabase(std::move(database));
    // An empty name means that no animation is playing, which no row expects.
    const auto playing = [figure]() -> std::string {
        const SAnimationEntry* current = figure->GetAnimationSystem()->GetCurrent();
        return current != nullptr ? current->name : "";
    };
    struct SRow {
        int32_t item;
        const char* animation;
        bool sound;
    };
    // The order of the rows matters, as each starts from the hover the row before left. A repeated
    // item keeps its animation and stays silent. With -1 the pointer is off the boards, and going
    // there counts as a change with its own sound.
    const SRow rows[] = {
        {CMainMenuScreen::kNewGame, "board1", true},  {CMainMenuScreen::kNewGame, "board1", false},
        {CMainMenuScreen::kCredits, "board11", true}, {CMainMenuScreen::kMultiplayer, "board9", true},
        {-1, "idle", true},                           {-1, "idle", false},
        {CMainMenuScreen::kExitGame, "board5", true},
    };
    for (const SRow& row : rows) {
        HoverItem(menu, row.item);
        EXPECT_EQ(playing(), row.animation) << row.item;
        EXPECT_EQ(menu.GetHoveredItem(), row.item);
        EXPECT_EQ(sounds->Take(),
                  row.sound ? std::vector<std::string>{CMainMenuScreen::kHoverSound} : std::vector<std::string>{})
            << row.item;
    }
}

TEST_F(MenuScreensTest, LightningOnlyOnRainyNightsBeforeSixAtOneTestIn100Ms) {
    struct SRow {
        const char* name;
        bool rain;
        float hourAtActivation;
        float hour;
        bool active;
        bool tests;
    };
    // Two hours are told apart. At activation 7.0 and 21.0 still count as night while 7.5 and 20.9
    // do not; later the current hour must be below six. A failing condition stops the tests
    // altogether, not just the strikes.
    const SRow rows[] = {
        {"rainy night", true, 3.0f, 3.0f, true, true},
        {"dry night", false, 3.0f, 3.0f, true, false},
        {"activated at 7", true, 7.0f, 5.5f, true, true},
        {"activated at 21", true, 21.0f, 2.0f, true, true},
        {"activated in daylight", true, 7.5f, 3.0f, true, false},
        {"activated at 20.9", true, 20.9f, 3.0f, true, false},
        {"six o'clock", true, 3.0f, 6.0f, true, false},
        {"window inactive", true, 3.0f, 3.0f, false, false},
    };
    for (const SRow& row : rows) {
        windowActive = row.active;
        // Each row opens a new menu, so its count of tests starts at zero.
        CMainMenuScreen& menu = OpenMenu(row.hourAtActivation, row.rain);
        EXPECT_EQ(menu.IsRaining(), row.rain) << row.name;
        // The hour changes only after activation, which keeps the two conditions apart.
        timeOfDay = row.hour;
        // One second of frames 10 ms apart: at most ten tests.
        for (int frame = 0; frame < 100; ++frame) {
            programClock.Advance(10);
            menu.Update();
        }
        // A hundred frames of 10 ms make 1000 ms, and one test per 100 ms gives exactly ten,
        // although Update ran a hundred times.
        EXPECT_EQ(menu.GetLightningTests(), row.tests ? 10u : 0u) << row.name;
    }

    // The last row left the window inactive, which would stop every test below.
    windowActive = true;
    CMainMenuScreen& menu = OpenMenu(2.0f, true);
    // Steps of 100 ms make each frame due for a test. At one strike in 41, 4100 tests give about
    // 100 strikes, with a spread of about 10, so the bounds of 60 and 140 lie some four spreads
    // away.
    for (int frame = 0; frame < 4100; ++frame) {
        programClock.Advance(100);
        menu.Update();
    }
    EXPECT_EQ(menu.GetLightningTests(), 4100u);
    EXPECT_EQ(menu.GetStrikes(), strikes.size());
    EXPECT_GT(strikes.size(), 60u) << "about one in 41";
    EXPECT_LT(strikes.size(), 140u);
    // A bolt starts at height 17 over a field of 20 by 60 and ends at height 1, at most 2 to
    // either side on both axes.
    for (const auto& [from, to] : strikes) {
        EXPECT_EQ(from.z, 17.0f);
        EXPECT_EQ(to.z, 1.0f);
        EXPECT_TRUE(from.x >= 0.0f && from.x < 20.0f && from.y >= 0.0f && from.y < 60.0f);
        EXPECT_LE(std::abs(to.x - from.x), 2.0f);
        EXPECT_LE(std::abs(to.y - from.y), 2.0f);
    }
}

TEST_F(MenuScreensTest, RainComesAtMidnightAndGoesAtSevenOnlyWithTheRainBit) {
    for (const bool rain : {true, false}) {
        // The list is emptied before the menu opens, so that the call made on activation is kept
        // and checked by itself.
        weather.clear();
        CMainMenuScreen& menu = OpenMenu(6.5f, rain);
        const std::vector<std::pair<int32_t, float>> atStart =
            rain ? std::vector<std::pair<int32_t, float>>{{1, 20.0f}} : std::vector<std::pair<int32_t, float>>{};
        EXPECT_EQ(weather, atStart) << "activated before seven";
        weather.clear();
        // The hours run through a day and past midnight. Seven updates may give only two calls,
        // off after seven and on after midnight; the hours between must not repeat the state
        // already set.
        for (const float hour : {6.5f, 6.9f, 7.0f, 7.5f, 23.9f, 0.1f, 0.5f}) {
            timeOfDay = hour;
            menu.Update();
        }
        const std::vector<std::pair<int32_t, float>> changes =
            rain ? std::vector<std::pair<int32_t, float>>{{0, 20.0f}, {1, 20.0f}}
                 : std::vector<std::pair<int32_t, float>>{};
        EXPECT_EQ(weather, changes) << rain;
    }
}

TEST(MainMenuStrikeTest, TheFourNumbersPlaceTheBoltOverTheMenu) {
    // Each number is taken as a fraction of 2^32. A half of 20 gives x 10 and a quarter of 60
    // gives y 15. The last two spread the end from -2 to +2: zero gives 10 - 2 = 8, and the
    // largest value just about 15 + 2 = 17, hence the tolerance.
    const auto [from, to] = CMainMenuScreen::StrikePoints(0x80000000u, 0x40000000u, 0u, 0xFFFFFFFFu);
    EXPECT_EQ(from.x, 10.0f);
    EXPECT_EQ(from.y, 15.0f);
    EXPECT_EQ(from.z, 17.0f);
    EXPECT_EQ(to.x, 8.0f);
    EXPECT_NEAR(to.y, 17.0f, 1e-5f);
    EXPECT_EQ(to.z, 1.0f);
}

} // namespace
