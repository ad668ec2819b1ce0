#pragma once

// The journey harness: the game run in-process on the demo data set, through
// its real window on the headless display, one pass of the game's own loop
// (CApplicationRun::Pass) at a time on a stepped clock, with the player's
// input as SDL events. A journey plays as a player does (clicks, keys, the
// screens' own buttons) and checks the worlds and the disk at its end.
//
// Positions are read from the server world, the one that simulates; what the
// player sees is read from the client world and the interface. Screen points
// are the game picture's pixels; input is sent to where the window shows
// them (the same point in a window of the game's own size, the letterboxed
// point in full screen on a desktop of another size).

#include "app/GameSettings.h"
#include "client/WorldClient.h"
#include "core/Math.h"
#include "platform/Clock.h"
#include "tests/support/ScopedSettingsDir.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CApplicationRun;
class CBattleScreen;
class CDib;
class CMessageBoxScreen;
class CUnit;

struct SScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Scan codes of the keys the journeys press.
inline constexpr uint32_t kScanEscape = 0x01;
inline constexpr uint32_t kScanScrollLock = 0x46;
inline constexpr uint32_t kScanEnter = 0x1C;
inline constexpr uint32_t kScanLeftCtrl = 0x1D;
inline constexpr uint32_t kScanLeftShift = 0x2A;
// The key table's numbers of the quick save and quick load actions.
inline constexpr uint8_t kQuickSaveAction = 53;
inline constexpr uint8_t kQuickLoadAction = 54;

// Upper bounds of the waits, in frames (of one tick, 55 ms of game time,
// unless a wait says otherwise).
inline constexpr int kStartFrames = 400;
inline constexpr int kWalkFrames = 600;
inline constexpr int kLookFrames = 100;
inline constexpr int kLoadFrames = 200;
inline constexpr int kAnswerFrames = 20;
// Frames a loaded game gets after it shows, for its client to tell the server
// that the zone is loaded (or for a refused load to be carried out).
inline constexpr int kSettleFrames = 30;
// The most ticks one pass of the loop runs, and so the most a frame may step.
inline constexpr int kTicksPerLongFrame = 5;

// How near a walker must come to the clicked point, and how close a loaded
// unit stands to its saved place (units do not jump).
inline constexpr float kArrivedWithin = 2.0f;
inline constexpr float kSavedPlaceWithin = 0.05f;
// A unit that moves less than this in a frame stands still.
inline constexpr float kStandingStill = 0.001f;

float Distance2D(const CVector3& a, const CVector3& b);

class JourneyTest : public ::testing::Test {
protected:
    // Out of line: the program's run is a complete type only in the harness.
    JourneyTest();
    ~JourneyTest() override;
    void SetUp() override;
    void TearDown() override;

    // ---- The loop ----
    // Before Start: the game runs full screen on a headless desktop of that size.
    void UseFullScreen(int32_t desktopWidth, int32_t desktopHeight);
    // Start-up with the command line; false (with a failure) when the program ended there.
    bool Start(const std::string& commandLine = "");
    // Start-up without a zone, through the main menu into a new game, until
    // the party stands on the battle screen.
    bool StartNewGame();
    // The main menu is the top screen over its zone, and the client is in it.
    static bool MainMenuUp();
    // Once the main menu is up: New Game, and OK on the difficulty question
    // as it comes (hard); false (with a failure) when either does not show.
    bool ChooseNewGame();
    // One pass of the loop `ticks` ticks of game time after the previous one
    // (the loop runs at most five ticks a pass, as on a slow machine); false
    // (with a failure) when the program ended.
    bool Frame(int ticks = 1);
    // Frames until the condition holds; a failure naming what did not happen
    // after the limit. Long walks take several ticks a frame.
    bool RunUntil(const std::function<bool()>& done, int limit, const std::string& what, int ticksPerFrame = 1);
    // Frames until the program ends: its exit code, or nothing (with a failure) after the limit.
    std::optional<int> RunUntilExit(int limit);
    // Frames run since start-up.
    int GetFrameCount() const { return frames; }

    // ---- What the worlds and the interface hold ----
    static CBattleScreen* Battle();
    // The top screen when it is a message box, else null.
    static CMessageBoxScreen* TopBox();
    static std::string TopScreenName();
    // The unit keys of the party's members, in party order.
    static std::vector<int32_t> PartyKeys();
    static CUnit* ServerUnit(int32_t key);
    static CUnit* ClientUnit(int32_t key);
    static CVector3 ServerPosition(int32_t key);
    // The party stands in the zone on both worlds, and the battle screen
    // lists and has drawn every member.
    static bool PartyOnScreen();
    static std::vector<int32_t> SelectedKeys();
    // The zone the server world holds ("" for the main menu).
    static std::string ServerZone();
    // The targets of the zone exits the client world was sent with its zone.
    static std::vector<std::string> ClientExitTargets();
    // The client has its zone: logged in, with the zone's objects made.
    static bool ClientSettled();

    // ---- The screen ----
    // Where the last frame drew an object, in screen pixels.
    static std::optional<SScreenRect> DrawnRect(int32_t key);
    static bool InsideDrawnObject(int32_t x, int32_t y, int32_t margin);
    // The screen point of bare ground (clear of every drawn object and of the
    // HUD at the bottom) whose ground point the rating accepts with the lowest
    // score, and that ground point as the battle screen's own pick finds it.
    using GroundRating = std::function<std::optional<float>(const CVector3& ground)>;
    static std::optional<std::pair<SScreenPoint, CVector3>> FindGround(const GroundRating& rate);
    // A point of the interface's 800 x 600 units on the screen.
    static SScreenPoint ToScreen(int32_t x, int32_t y);
    // A point inside the unit's drawn rectangle where the screen's pick finds that very unit.
    static std::optional<SScreenPoint> PickPointOf(int32_t key);

    // ---- Input ----
    // Where the window shows a point of the picture.
    static SScreenPoint ToWindow(SScreenPoint point);
    static void Click(SScreenPoint point);
    // A click with a modifier key held.
    static void ClickWith(uint32_t scanCode, SScreenPoint point);
    static void Drag(SScreenPoint from, SScreenPoint to);
    static void Press(uint32_t scanCode);
    // The key the player's key table binds to the action.
    static std::optional<uint32_t> KeyOf(uint8_t action);
    // Clicks the point of the minimap's circle that moves the camera nearest over the world point.
    static void LookThroughMinimap(const CVector3& point);
    // A frame dragged round every member's figure selects them all.
    void SelectParty(const std::vector<int32_t>& keys);
    // Clicks the ground and runs frames of several ticks until every member
    // stands within kArrivedWithin of the clicked point.
    void WalkPartyTo(const std::vector<int32_t>& keys, SScreenPoint click, const CVector3& target);
    // Frames of several ticks until no member moves or acts (the last steps
    // of a walk onto the formation's places take a while, and a member may
    // stop to fight what it meets).
    void WaitUntilStill(const std::vector<int32_t>& keys);
    // Clicks the OK (or Cancel) button of the message box on top.
    static void AnswerBox(bool ok);
    // Esc, the escape menu's "Exit" and OK on its question, until the main
    // menu is up again.
    void ExitToMainMenu();
    // Quick save and quick load through the key table's keys.
    void QuickSave();
    void QuickLoad();
    // Frames until a loaded game is on the battle screen, then kSettleFrames
    // more, when the server has taken the party as it found it.
    void WaitForLoadedGame();

    // ---- Pictures ----
    // The screenshot key and a frame: the picture the player sees, as the
    // game wrote it; also kept as <name>.bmp in the folder QV_PICTURE_DIR
    // names, when set, for people to look at. Null (with a failure) when no
    // picture was written.
    std::unique_ptr<CDib> TakePicture(const std::string& name);

    CScopedSettingsDir settingsDir;
    CGameSettings savedSettings;
    CTempDir game;
    std::filesystem::path previous;
    platform::CSteppedClock clock;
    std::unique_ptr<CApplicationRun> run;
    int frames = 0;
};
