#pragma once

// CMainMenuScreen: the main menu (screen 2), the bottom screen between games.
// It draws the main-menu zone behind it through the camera path
// "MainMenu.cam", with rain by night on one activation in two and lightning
// in the small hours; six hot spots over the scene's boards (the "MainMenu"
// rectangles of "menus.reg") start a new game after the difficulty question,
// load a game, quit after the exit movie, open the options, show the
// credits or enter multiplayer, and the scene's figure (the object with key
// 2) plays the animation of the board under the mouse.
//
// Children report back through OnChildClosed: the quit question (Esc), the
// difficulty question, the credits (which take the version line away and
// get it back). It never changes a zone itself: a new game or a load goes
// through the game session's requests. Main thread only; the root owns it.

#include "core/Math.h"
#include "ui/InterfaceScreen.h"

#include <array>
#include <cstdint>
#include <functional>

class CObject3D;

class CMainMenuScreen : public CInterfaceScreen {
public:
    // Items: hot spot index = entry of the menu rectangles.
    static constexpr int32_t kItemCount = 6;
    static constexpr int32_t kNewGame = 0;
    static constexpr int32_t kLoadGame = 1;
    static constexpr int32_t kExitGame = 2;
    static constexpr int32_t kOptions = 3;
    static constexpr int32_t kCredits = 4;
    static constexpr int32_t kMultiplayer = 5;
    // The scene figure's action code for each item, and its idle animation's flag code.
    static constexpr std::array<uint32_t, kItemCount> kActionCodes = {1, 3, 5, 7, 11, 9};
    static constexpr uint32_t kIdleCode = 0x80590000u;
    static constexpr int32_t kFigureKey = 2;

    static constexpr int32_t kAskQuit = 0x10000;
    static constexpr int32_t kAskDifficulty = 0x20000;
    static constexpr int32_t kKeyEscape = 27;
    static constexpr const char* kHoverSound = "buttons\\menu\\stone.wav";
    static constexpr const char* kClickSound = "buttons\\menu\\ok.wav";
    static constexpr const char* kCameraFile = "MainMenu.cam";
    static constexpr SRect kVersionRect{100, 480, 780, 600};

    // Lightning: a test at most every kLightningTestMs, a strike on one number in kLightningOdds.
    static constexpr uint32_t kLightningTestMs = 100;
    static constexpr uint32_t kLightningOdds = 41;
    static constexpr uint32_t kLightningHit = 4;
    // Whole hours of the weather: rain starts at midnight, stops at dawn; lightning before this hour.
    static constexpr int32_t kRainStops = 7;
    static constexpr int32_t kLightningBefore = 6;
    static constexpr float kWeatherFade = 20.0f;

    // What the menu asks of the worlds and the window; the game's own unless a test sets others.
    struct SWorldHooks {
        std::function<float()> timeOfDay;
        std::function<void(int32_t state, float intensity)> setWeather;
        std::function<void(const CVector3& from, const CVector3& to)> strike;
        std::function<bool()> windowActive;
    };

    explicit CMainMenuScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CMainMenuScreen() override;

    // Before activation.
    void SetWorldHooks(SWorldHooks hooks) { worldHooks = std::move(hooks); }

    void OnActivate() override;
    void OnClose() override;
    int Draw(CVisualizator3D& renderer) override;
    void Update() override;
    void OnChildClosed(int32_t resultCode) override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    int32_t GetHoveredItem() const { return hoveredItem; }
    bool IsRaining() const { return rain; }
    bool IsDaytimeStart() const { return daytimeStart; }
    // Lightning tests made (one every kLightningTestMs at most) and strikes started.
    uint32_t GetLightningTests() const { return lightningTests; }
    uint32_t GetStrikes() const { return strikes; }
    bool HasVersionLine() const { return GetSurfaceCount() > 0; }

    // The lightning of one test's four numbers: from (x, y, 17) to (x2, y2, 1).
    static std::pair<CVector3, CVector3> StrikePoints(uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4);

private:
    void DrawVersionLine();
    // The scene's figure, null when the zone has none.
    CObject3D* SceneFigure() const;
    void ActOn(int32_t item);
    void PlayExitAndQuit();

    SWorldHooks worldHooks;
    int32_t hoveredItem = -1;
    bool rain = false;
    bool daytimeStart = false;
    float lastHour = 0.0f;
    uint32_t lastLightningTest = 0;
    bool lightningTested = false;
    uint32_t lightningTests = 0;
    uint32_t strikes = 0;
};
