/*
 * Runs the main menu on top of a live world scene. OnActivate fills in the world hooks, lays one
 * hot spot per menu item and settles rain and daytime for this stay; Update then follows the
 * world's hour to switch the weather and try for lightning. Mouse moves animate the scene's
 * figure, and clicks go through ActOn, which mostly pushes child screens. Their result codes
 * return to OnChildClosed, where quitting, a new game or the way back from the credits is carried
 * out.
 */
#include "screens/MainMenuScreen.h"

#include "app/AppState.h"
#include "app/LogChannel.h"
#include "audio/MoviePlayer.h"
#include "audio/MusicSystem.h"
#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "core/TextManager.h"
#include "models/AnimationDatabase.h"
#include "models/MenuRects.h"
#include "platform/Clock.h"
#include "render/Visualizator3D.h"
#include "screens/CreditsScreen.h"
#include "screens/DepthClear.h"
#include "screens/DifficultyScreen.h"
#include "screens/MessageBoxScreen.h"
#include "screens/OptionsScreen.h"
#include "screens/SaveLoadScreen.h"
#include "server/CampaignProfile.h"
#include "server/GameDatabases.h"
#include "server/MapList.h"
#include "server/WorldAccess.h"
#include "server/session/Game.h"
#include "ui/HotSpot.h"
#include "ui/I3DSurface.h"
#include "ui/NullInputHandler.h"
#include "world/MapObjectManager.h"
#include "world/Object3D.h"

#include <cmath>
#include <memory>

namespace {

namespace tf = platform::textformat;

// Doubles as the text shown when there is no text manager.
constexpr const char* kVersionKey = "version_name";
constexpr int32_t kVersionFont = 2;
constexpr uint32_t kVersionColour = 0xA7D7E4;
// Relative to the surface, which is 680 x 120; the right-aligned text so ends 5 units short of its
// right edge.
constexpr CInterface3D::SRect kVersionText{0, 0, 675, 120};
// Daylight at activation: later than this and earlier than kDuskHour.
constexpr float kDawnHour = 7.0f;
constexpr float kDuskHour = 21.0f;
constexpr const char* kMultiplayerNotice = "reserved_04";

// A fraction of 2^32 of an unsigned random number, scaled.
float Scaled(uint32_t r, float range) {
    // The product is formed in double: 2147483648 with range 20 gives 10. The largest inputs can
    // round up to the range itself when narrowed to float.
    return static_cast<float>(static_cast<double>(r) * range / 4294967296.0);
}

} // namespace

CMainMenuScreen::CMainMenuScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}

CMainMenuScreen::~CMainMenuScreen() = default;

// The start lies within x 0 to 20 and y 0 to 60, the end at most 2 away from it on either axis.
// For example, r1 = r2 = r4 = 2147483648 and r3 = 0 give (10, 30, 17) to (8, 30, 1).
std::pair<CVector3, CVector3> CMainMenuScreen::StrikePoints(uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4) {
    const float x = Scaled(r1, 20.0f);
    const float y = Scaled(r2, 60.0f);
    const float x2 = x + Scaled(r3, 4.0f) - 2.0f;
    const float y2 = y + Scaled(r4, 4.0f) - 2.0f;
    return {{x, y, 17.0f}, {x2, y2, 1.0f}};
}

void CMainMenuScreen::OnActivate() {
    // Only empty hooks are filled, so those given to SetWorldHooks before activation stay in
    // force, and later activations keep what is there.
    if (!worldHooks.timeOfDay)
        worldHooks.timeOfDay = [] { return CWorldAccess::GetTimeOfDay(); };
    if (!worldHooks.setWeather)
        worldHooks.setWeather = [](int32_t state, float intensity) { CWorldAccess::SetWeather(state, intensity); };
    if (!worldHooks.strike)
        worldHooks.strike = [](const CVector3& from, const CVector3& to) { CWorldAccess::MakeThunder(from, to); };
    if (!worldHooks.windowActive)
        worldHooks.windowActive = [] { return GetVisualizator().IsActive(); };

    interfaceRoot->ClearSavedPanelState();
    LoadDatabases(false);
    ClearInputHandlers();
    AddInputHandler(std::make_unique<CNullInputHandler>(interfaceRoot));
    // No item is hovered, so the first move onto a board counts as a change and starts its
    // animation.
    hoveredItem = -1;
    SetRect({0, 0, CInterface3D::kVirtualWidth, CInterface3D::kVirtualHeight});

    DrawVersionLine();
    // Old hot spots go first so that the new indexes start at 0 and match the item constants that
    // ActOn switches on.
    RemoveAllHotSpots();
    const CMenuRectTable& rects = GetMenuRects();
    for (int32_t item = 0; item < kItemCount; ++item) {
        const SMenuRect& at = rects[static_cast<size_t>(item)];
        AddHotSpot().SetRect(at.left, at.top, at.right, at.bottom);
    }

    CWorldAccess::PlayMusicFile("");
    // The lowest random bit decides, once for the whole activation.
    rain = (GetIsaacRandom().Next() & 1u) != 0;
    const float hour = worldHooks.timeOfDay();
    daytimeStart = hour > kDawnHour && hour < kDuskHour;
    // Update starts rain only when the hour turns to 0, so a start already past midnight needs it
    // at once: at 3.5 the rain begins here, at 22.0 it waits for midnight.
    if (hour < kDawnHour && rain)
        worldHooks.setWeather(1, kWeatherFade);
    CWorldAccess::StartAmbientSounds();
    CWorldAccess::LoadCamera(kCameraFile);
    // Counts as hour 0 for the first Update. A start at 0.5 therefore sees no change and does not
    // send the rain a second time.
    lastHour = 0.0f;
    // Lets the first lightning test run without waiting, whatever time the last one of an earlier
    // activation left behind.
    lightningTested = false;
    if (CMusicSystem* music = GetResources().GetMusic())
        music->PlayMainMenu();
}

void CMainMenuScreen::DrawVersionLine() {
    // Clearing first keeps it to one line however often this is called; activation and the return
    // from the credits both call it.
    RemoveAllSurfaces();
    std::string version = kVersionKey;
    if (CTextManager* texts = GetResources().GetTexts())
        texts->GetString(kVersionKey, version);
    CI3DSurface* line = AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, kVersionRect,
                                                                 CI3DSurface::kTransparent | CI3DSurface::kActive));
    line->DrawText(version, kVersionText, kVersionFont, kVersionColour, tf::kRight, true);
}

// Takes down what OnActivate builds anew, so the same screen can be activated again.
void CMainMenuScreen::OnClose() {
    CWorldAccess::StopSounds(true);
    CWorldAccess::StopAmbientSounds();
    ClearInputHandlers();
    RemoveAllSurfaces();
    RemoveAllHotSpots();
}

int CMainMenuScreen::Draw(CVisualizator3D& renderer) {
    CWorldAccess::DrawWorld();
    // The scene has filled the depth buffer by now; without the clear it could hide parts of the
    // interface drawn next.
    ClearDepthForInterface(renderer);
    return CInterfaceScreen::Draw(renderer);
}

void CMainMenuScreen::Update() {
    CInterfaceScreen::Update();
    // The time hook may still be empty before activation. The other hooks need no such test,
    // because they are called only when rain is set, and OnActivate fills them before it sets
    // rain.
    const float hour = worldHooks.timeOfDay ? worldHooks.timeOfDay() : 0.0f;
    // Hours outside a day (a damaged time) count as none of the weather's hours.
    const int32_t wholeHour = std::isfinite(hour) && hour >= 0.0f && hour < 24.0f ? static_cast<int32_t>(hour) : -1;
    const int32_t lastWhole =
        std::isfinite(lastHour) && lastHour >= 0.0f && lastHour < 24.0f ? static_cast<int32_t>(lastHour) : -1;
    // Weather is sent only on a change of whole hour, not on every update: 23.9 to 0.1 starts the
    // rain, 6.9 to 7.0 stops it.
    if (wholeHour != lastWhole && rain) {
        if (wholeHour == 0)
            worldHooks.setWeather(1, kWeatherFade);
        else if (wholeHour == kRainStops)
            worldHooks.setWeather(0, kWeatherFade);
    }
    // A daytime start rules out lightning for the whole activation, even after night falls.
    // Otherwise it is tried in hours 0 to 5, while the window is active; the lower bound shuts out
    // the -1 of a damaged time.
    if (!daytimeStart && rain && wholeHour >= 0 && wholeHour < kLightningBefore && worldHooks.windowActive()) {
        const uint32_t now = platform::ProgramClock().Now();
        // Unsigned subtraction keeps the interval right when the clock wraps: from 0xFFFFFFF0 to
        // 0x60 is 112 ms, enough for a new test.
        if (!lightningTested || now - lastLightningTest >= kLightningTestMs) {
            lightningTested = true;
            lastLightningTest = now;
            ++lightningTests;
            CIsaacRandom& random = GetIsaacRandom();
            // One chance in 41 at no more than ten tests a second, so strikes come about four
            // seconds apart on average at the quickest.
            if (random.Next() % kLightningOdds == kLightningHit) {
                // Drawn in separate statements because C++ leaves the order of evaluating call
                // arguments open; this way the same random sequence gives the same strike.
                const uint32_t r1 = random.Next();
                const uint32_t r2 = random.Next();
                const uint32_t r3 = random.Next();
                const uint32_t r4 = random.Next();
                const auto [from, to] = StrikePoints(r1, r2, r3, r4);
                ++strikes;
                worldHooks.strike(from, to);
            }
        }
    }
    lastHour = hour;
}

// Looked up afresh on each call, so no pointer is held across a change of the scene. An object
// under the key that is not a CObject3D also gives null.
CObject3D* CMainMenuScreen::SceneFigure() const {
    CMapObjectManager* objects = GetResources().GetMapObjectManager();
    return objects != nullptr ? dynamic_cast<CObject3D*>(objects->FindInstant(kFigureKey)) : nullptr;
}

void CMainMenuScreen::OnMouseMove(int32_t keys, int32_t x, int32_t y) {
    CInterfaceScreen::OnMouseMove(keys, x, y);
    CObject3D* figure = SceneFigure();
    if (figure == nullptr)
        return;
    const int32_t item = HotSpotAt(x, y);
    // Moves within the same board stop here; otherwise each would restart the animation and the
    // sound.
    if (item == hoveredItem)
        return;
    const SAnimationEntry* entry = nullptr;
    if (item >= 0 && item < kItemCount) {
        entry = figure->FindAnimationEntry(kActionCodes[static_cast<size_t>(item)]);
    } else if (const CAnimationDatabase* animations = figure->GetAnimationDatabase()) {
        // The model's idle animation, by its flag code.
        for (const SAnimationEntry& candidate : animations->entries)
            if (CAnimationDatabase::CodeMatches(candidate.code, kIdleCode)) {
                // The first entry that matches wins.
                entry = &candidate;
                break;
            }
    }
    if (entry != nullptr)
        figure->PlayAnimation(entry->name, 1);
    // Played on every change, including a move off the boards and a board for which no animation
    // was found.
    interfaceRoot->PlayInterfaceSound(kHoverSound, false);
    hoveredItem = item;
}

void CMainMenuScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    const int32_t item = HotSpotAt(x, y);
    if (item >= 0 && item < kItemCount)
        ActOn(item);
    CInterfaceScreen::OnLButtonDown(keys, x, y);
}

void CMainMenuScreen::ActOn(int32_t item) {
    if (item != kExitGame)
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
    switch (item) {
    case kNewGame:
        // Nothing starts yet: the new game waits for the difficulty answer in OnChildClosed.
        interfaceRoot->PushScreen(std::make_unique<CDifficultyScreen>(*interfaceRoot, GetResources()), true, true);
        return;
    case kLoadGame:
        interfaceRoot->PushScreen(std::make_unique<CSaveLoadScreen>(*interfaceRoot, false, false, GetResources()),
                                  true, true);
        return;
    case kExitGame:
        PlayExitAndQuit();
        return;
    case kOptions: {
        auto options = std::make_unique<COptionsScreen>(*interfaceRoot, GetResources());
        options->SetOpenedFromGame(false);
        interfaceRoot->PushScreen(std::move(options), true, true);
        return;
    }
    case kCredits:
        // What is stopped and removed here is brought back only by the credits' closing code in
        // OnChildClosed, so the two places must change together.
        CWorldAccess::StopSounds(true);
        CWorldAccess::StopAmbientSounds();
        RemoveAllSurfaces();
        interfaceRoot->PushScreen(
            std::make_unique<CCreditsScreen>(*interfaceRoot, true, CCreditsScreen::kMenuTag, GetResources()), false,
            false);
        return;
    case kMultiplayer: {
        // The hero screen that leads into multiplayer is not part of the game yet: say so and stay.
        std::string notice = kMultiplayerNotice;
        if (CTextManager* texts = GetResources().GetTexts())
            texts->GetString(kMultiplayerNotice, notice);
        interfaceRoot->ShowNotice(notice);
        Log(ELogChannel::Console) << "Multiplayer: the hero screen is not in this build" << std::endl;
        return;
    }
    default:
        return;
    }
}

// Reached from the exit board without a question, and from Esc once the quit question is answered
// with OK.
void CMainMenuScreen::PlayExitAndQuit() {
    PlayMovie(CWorldAccess::GetDataPath() + "Movies\\Exit.bik", false, true, true);
    RequestQuit(0);
}

void CMainMenuScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    // The base class has the first say; a key it has marked as handled does not open the question.
    if (handled != 0 || virtualKey != kKeyEscape)
        return;
    handled = 1;
    // The answer comes back as kAskQuit combined with the button's result, so OK arrives as
    // kAskQuit | kResultOk, while a cancel matches no case and leaves the menu as it is.
    interfaceRoot->PushScreen(std::make_unique<CMessageBoxScreen>(
                                  *interfaceRoot, "quit", "quit_msg", kAskQuit,
                                  CMessageBoxScreen::kFlagOk | CMessageBoxScreen::kFlagCancel,
                                  CMessageBoxScreen::kCentred, GetResources()),
                              true, true);
}

void CMainMenuScreen::OnChildClosed(int32_t resultCode) {
    // These two calls run for every child that closes, including results that fall through to the
    // default case.
    LoadDatabases(false);
    CWorldAccess::SetServerPaused(0);
    switch (resultCode) {
    case kAskQuit | kResultOk:
        PlayExitAndQuit();
        return;
    case kAskDifficulty | kResultOk:
        // A data set whose zone list lacks the campaign's first zone stays in
        // the menu instead of ending the program on the unknown zone.
        if (!GetMapList().FindZone(CCampaignProfile::kStartZone)) {
            Log(ELogChannel::Console) << "No zone \"" << CCampaignProfile::kStartZone
                                      << "\" in the zone list (map.txt): the game stays in the main menu" << std::endl;
            return;
        }
        // Reached only once the start zone is known to exist, so the intro does not play for a
        // game that cannot begin. The new game is then requested from the session, not built here.
        PlayMovie(CWorldAccess::GetDataPath() + "Movies\\Intro.bik", true, true, true);
        interfaceRoot->SetScreenPresent(false);
        GetGame().RequestNewGame();
        return;
    case CCreditsScreen::kResultClosed:
        CWorldAccess::StartAmbientSounds();
        // Restores the version line that ActOn removed before the credits.
        DrawVersionLine();
        return;
    default:
        return;
    }
}
