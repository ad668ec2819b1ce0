// The game run in-process on the demo data set, through its real window on
// the headless display, one loop pass at a time on a stepped clock, with the
// player's input as SDL events: the heroes are selected by portrait and by a
// frame, walk to a clicked ground point, kill a wolf on a Ctrl+click, and
// stand where they stood at a quick save again once the quick load has
// brought the saved game back after they walked elsewhere.
//
// The party is whatever the demo data deploys; every check covers all of its
// members. Positions are read from the server world, the one that simulates.

#include "app/Application.h"

#include "app/GameSettings.h"
#include "app/LoopTiming.h"
#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Window.h"
#include "render/Texture.h"
#include "screens/BattleScreen.h"
#include "screens/MiniMap.h"
#include "screens/PortraitBar.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/support/ScopedSettingsDir.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDataSet.h"
#include "ui/HotSpot.h"
#include "ui/Interface3D.h"
#include "ui/KeyBindings.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

constexpr uint32_t kScanLeftCtrl = 0x1D;
constexpr uint32_t kScanLeftShift = 0x2A;
// The key table's numbers of the quick save and quick load actions.
constexpr uint8_t kQuickSaveAction = 53;
constexpr uint8_t kQuickLoadAction = 54;

// Upper bounds of the waits, in frames of one tick each (55 ms of game time).
constexpr int kStartFrames = 400;
constexpr int kWalkFrames = 600;
constexpr int kFightFrames = 2000;
constexpr int kLookFrames = 100;
constexpr int kLoadFrames = 200;

// How near a walker must come to the clicked point, how far a walk goes, and
// how close a loaded unit stands to its saved place.
constexpr float kArrivedWithin = 2.0f;
constexpr float kWalkMin = 4.0f;
constexpr float kWalkMax = 7.0f;
constexpr float kSavedPlaceWithin = 0.05f;

// Ground clicks keep off the pond and the ridge east of it, where a walker's
// way bends round or stops.
constexpr float kPondX = 55.0f;
constexpr float kPondY = 64.0f;
constexpr float kPondClearance = 10.0f;
constexpr float kEastLimit = 52.0f;

struct SScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

float Distance2D(const CVector3& a, const CVector3& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

class BattleScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A window of the game's own size: screen points are window pixels.
        savedSettings = GetGameSettings();
        GetGameSettings().FullScreen = 0;
        WriteDemoDataSet(game.Path());
        // The start movie plays in real time and shows nothing the scenario looks at.
        game.WriteFile("config/movie.ini", "[Start]\nmovies=\n");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(game.Path());
        run = std::make_unique<CApplicationRun>(clock);
    }
    void TearDown() override {
        run.reset();
        std::filesystem::current_path(previous);
        GetGameSettings() = savedSettings;
    }

    // One pass of the loop a tick of game time after the previous one.
    bool Frame() {
        clock.Advance(TickLength);
        if (const std::optional<int> code = run->Pass()) {
            ADD_FAILURE() << "the game ended with code " << *code;
            return false;
        }
        return true;
    }

    // Frames until the condition holds; a failure naming what did not happen after the limit.
    bool RunUntil(const std::function<bool()>& done, int limit, const std::string& what) {
        for (int frame = 0; frame < limit; ++frame) {
            if (done())
                return true;
            if (!Frame())
                return false;
        }
        if (done())
            return true;
        ADD_FAILURE() << what << " did not happen within " << limit << " frames";
        return false;
    }

    static CBattleScreen* Battle() { return dynamic_cast<CBattleScreen*>(GetInterface3D().GetTopScreen()); }

    static std::string TopScreenName() {
        const CInterfaceScreen* top = GetInterface3D().GetTopScreen();
        return top != nullptr ? typeid(*top).name() : "no screen";
    }

    // The unit keys of the party's members, in party order.
    static std::vector<int32_t> PartyKeys() {
        std::vector<int32_t> keys;
        if (CPlayer* player = GetWorldServer().GetPlayer(0))
            for (const CPartyMember& member : player->party.members)
                keys.push_back(member.unitKey);
        return keys;
    }

    static CUnit* ServerUnit(int32_t key) { return dynamic_cast<CUnit*>(GetWorldServer().GetUnitById(key)); }

    static CVector3 ServerPosition(int32_t key) {
        CVector3 position{};
        if (CUnit* unit = ServerUnit(key))
            unit->GetPosition(position);
        return position;
    }

    // The party stands in the zone on both worlds, and the battle screen
    // lists and has drawn every member.
    static bool PartyOnScreen() {
        const std::vector<int32_t> keys = PartyKeys();
        CBattleScreen* screen = Battle();
        if (keys.empty() || screen == nullptr || screen->GetUnitList().size() != keys.size())
            return false;
        for (const int32_t key : keys)
            if (ServerUnit(key) == nullptr || !DrawnRect(key))
                return false;
        return true;
    }

    static std::vector<int32_t> SelectedKeys() {
        std::vector<int32_t> keys;
        if (CBattleScreen* screen = Battle())
            for (const CUnit* unit : screen->GetSelectedUnits())
                keys.push_back(unit->GetKey());
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // Where the last frame drew an object, in screen pixels.
    static std::optional<SScreenRect> DrawnRect(int32_t key) {
        for (const SDrawRecord& record : GetWorldClient().GetDrawRecords())
            if (record.key == key && record.rect.right > record.rect.left && record.rect.bottom > record.rect.top)
                return record.rect;
        return std::nullopt;
    }

    static bool InsideDrawnObject(int32_t x, int32_t y, int32_t margin) {
        for (const SDrawRecord& record : GetWorldClient().GetDrawRecords())
            if (x >= record.rect.left - margin && x <= record.rect.right + margin && y >= record.rect.top - margin &&
                y <= record.rect.bottom + margin)
                return true;
        return false;
    }

    // A screen point of bare ground within kWalkMin..kWalkMax of `from`, as
    // the battle screen's own pick turns it into a ground point: clear of
    // every drawn object and of the HUD at the bottom, off the pond, and
    // nearest the middle of the walk range.
    static std::optional<std::pair<SScreenPoint, CVector3>> FindGroundClick(const CVector3& from) {
        CWorldClient& client = GetWorldClient();
        CInterface3D& root = GetInterface3D();
        const int32_t width = root.GetScreenWidth();
        const int32_t bottom = root.ToScreenPoint({0, CPortraitBar::kBarRect.top}).y - 40;
        std::optional<std::pair<SScreenPoint, CVector3>> best;
        float bestScore = 0.0f;
        for (int32_t y = 60; y < bottom; y += 10)
            for (int32_t x = 60; x < width - 60; x += 10) {
                if (InsideDrawnObject(x, y, 12) || client.PickObjects(x, y) != nullptr ||
                    client.GetUnitNearPoint(x, y) != nullptr)
                    continue;
                const CVector3 ground = client.ScreenToWorld(static_cast<float>(x), static_cast<float>(y));
                if (ground.x == 0.0f && ground.y == 0.0f)
                    continue;
                const float distance = Distance2D(ground, from);
                if (distance < kWalkMin || distance > kWalkMax || ground.x > kEastLimit ||
                    std::hypot(ground.x - kPondX, ground.y - kPondY) < kPondClearance)
                    continue;
                const float score = std::abs(distance - 0.5f * (kWalkMin + kWalkMax));
                if (!best || score < bestScore) {
                    best = {{x, y}, ground};
                    bestScore = score;
                }
            }
        return best;
    }

    // A point inside the object's drawn rectangle where the screen's pick
    // finds that very unit.
    static std::optional<SScreenPoint> PickPointOf(int32_t key) {
        const std::optional<SScreenRect> rect = DrawnRect(key);
        if (!rect)
            return std::nullopt;
        const int32_t midX = (rect->left + rect->right) / 2;
        const int32_t midY = (rect->top + rect->bottom) / 2;
        for (int32_t step = 0; step < 40; step += 2)
            for (const SScreenPoint point : {SScreenPoint{midX, midY + step}, SScreenPoint{midX, midY - step},
                                             SScreenPoint{midX + step, midY}, SScreenPoint{midX - step, midY}}) {
                CUnit* unit = GetWorldClient().GetUnitNearPoint(point.x, point.y);
                if (unit != nullptr && unit->GetKey() == key)
                    return point;
            }
        return std::nullopt;
    }

    static void Click(SScreenPoint point) {
        ASSERT_TRUE(platform::PushMouseMotionEvent(point.x, point.y, 0, 0));
        ASSERT_TRUE(platform::PushMouseButtonEvent(1, true, point.x, point.y));
        ASSERT_TRUE(platform::PushMouseButtonEvent(1, false, point.x, point.y));
    }

    // A click with a modifier key held.
    static void ClickWith(uint32_t scanCode, SScreenPoint point) {
        ASSERT_TRUE(platform::PushKeyEvent(scanCode, true));
        Click(point);
        ASSERT_TRUE(platform::PushKeyEvent(scanCode, false));
    }

    static void Drag(SScreenPoint from, SScreenPoint to) {
        ASSERT_TRUE(platform::PushMouseMotionEvent(from.x, from.y, 0, 0));
        ASSERT_TRUE(platform::PushMouseButtonEvent(1, true, from.x, from.y));
        const SScreenPoint middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
        ASSERT_TRUE(platform::PushMouseMotionEvent(middle.x, middle.y, middle.x - from.x, middle.y - from.y));
        ASSERT_TRUE(platform::PushMouseMotionEvent(to.x, to.y, to.x - middle.x, to.y - middle.y));
        ASSERT_TRUE(platform::PushMouseButtonEvent(1, false, to.x, to.y));
    }

    // Clicks the point of the minimap's circle that moves the camera nearest
    // over the world point.
    static void LookThroughMinimap(CBattleScreen& screen, const CVector3& point) {
        CMiniMap* map = screen.GetMiniMap();
        ASSERT_NE(map, nullptr);
        std::optional<CInterface3D::SPoint> best;
        float bestDistance = 0.0f;
        for (int32_t y = 0; y < 200; y += 2)
            for (int32_t x = 580; x < CInterface3D::kVirtualWidth; x += 2) {
                if (map->HotSpotAt(x, y) != CMiniMap::kCircleSpot)
                    continue;
                const float distance = Distance2D(map->ClickTarget(x, y, false), point);
                if (!best || distance < bestDistance) {
                    best = CInterface3D::SPoint{x, y};
                    bestDistance = distance;
                }
            }
        ASSERT_TRUE(best.has_value()) << "the minimap's circle takes clicks";
        ASSERT_LT(bestDistance, 3.0f) << "the minimap reaches the point";
        const CInterface3D::SPoint at = GetInterface3D().ToScreenPoint(*best);
        Click({at.x, at.y});
    }

    // The key the player's key table binds to the action.
    static std::optional<uint32_t> KeyOf(uint8_t action) {
        const auto& codes = GetKeyBindings().scanCodes;
        for (size_t code = 0; code < codes.size(); ++code)
            if (codes[code] == action)
                return static_cast<uint32_t>(code);
        return std::nullopt;
    }

    static void Press(uint32_t scanCode) {
        ASSERT_TRUE(platform::PushKeyEvent(scanCode, true));
        ASSERT_TRUE(platform::PushKeyEvent(scanCode, false));
    }

    // Clicks the ground a walk away from the party's first member and runs
    // frames until every member stands at the clicked point. Answers the point.
    void WalkParty(const std::vector<int32_t>& keys, CVector3& target) {
        const std::optional<std::pair<SScreenPoint, CVector3>> click = FindGroundClick(ServerPosition(keys.front()));
        ASSERT_TRUE(click.has_value()) << "no bare ground on screen a short walk from the party";
        target = click->second;
        Click(click->first);
        ASSERT_TRUE(RunUntil(
            [&] {
                return std::all_of(keys.begin(), keys.end(), [&](int32_t key) {
                    return Distance2D(ServerPosition(key), target) <= kArrivedWithin;
                });
            },
            kWalkFrames, "the party's walk to the clicked ground"));
    }

    CScopedSettingsDir settingsDir;
    CGameSettings savedSettings;
    CTempDir game;
    std::filesystem::path previous;
    platform::CSteppedClock clock;
    std::unique_ptr<CApplicationRun> run;
};

TEST_F(BattleScenarioTest, SelectWalkKillAWolfQuickSaveWalkOnAndQuickLoadBack) {
    // A start without a zone goes through the main menu into a new game.
    ASSERT_FALSE(run->Start("").has_value());
    ASSERT_TRUE(RunUntil(PartyOnScreen, kStartFrames, "the new game's party on the battle screen"))
        << "top screen: " << TopScreenName();
    CBattleScreen* screen = Battle();
    const std::vector<int32_t> keys = PartyKeys();
    std::vector<int32_t> allKeys = keys;
    std::sort(allKeys.begin(), allKeys.end());

    // The heroes arrive after the zone's join snapshot, so the server names
    // no body texture for them: the client composes it once their figures
    // (and texture slots) have come.
    {
        SCOPED_TRACE("skins");
        const auto skinned = [&keys] {
            for (const int32_t key : keys) {
                auto* unit = dynamic_cast<CUnit*>(GetWorldClient().GetUnitById(key));
                auto* look = unit ? dynamic_cast<CObject3DClientSpecific*>(unit->GetSpecific3D()) : nullptr;
                const CObject3DTextureSlot* slot = look ? look->GetPrimarySlot() : nullptr;
                if (!slot || !slot->texture || slot->texture->GetName().empty() || !slot->texture->GetSurface())
                    return false;
            }
            return true;
        };
        ASSERT_TRUE(RunUntil(skinned, kLookFrames, "the heroes' composed body textures"));
    }

    // By portrait: the first portrait selects the first member alone.
    {
        SCOPED_TRACE("portrait");
        CPortraitBar* portraits = screen->GetPortraitBar();
        ASSERT_NE(portraits, nullptr);
        ASSERT_EQ(portraits->GetPortraitCount(), static_cast<int32_t>(keys.size()));
        const CInterface3D::SRect spot = portraits->GetHotSpot(0).GetBounds();
        const CInterface3D::SPoint at =
            GetInterface3D().ToScreenPoint({(spot.left + spot.right) / 2, (spot.top + spot.bottom) / 2});
        Click({at.x, at.y});
        ASSERT_TRUE(Frame());
        EXPECT_EQ(SelectedKeys(), std::vector<int32_t>{keys.front()});
        EXPECT_EQ(GetWorldServer().GetPlayer(0)->party.members.front().selected, 1)
            << "the party keeps the selection for a member that leaves and joins again";

        // Shift and the same portrait take it back.
        ClickWith(kScanLeftShift, {at.x, at.y});
        ASSERT_TRUE(Frame());
        EXPECT_EQ(SelectedKeys(), std::vector<int32_t>{});
    }

    // By frame: a rectangle dragged round every member's figure selects them all.
    {
        SCOPED_TRACE("frame");
        SScreenRect around = *DrawnRect(keys.front());
        for (const int32_t key : keys) {
            const SScreenRect rect = *DrawnRect(key);
            around = {std::min(around.left, rect.left), std::min(around.top, rect.top),
                      std::max(around.right, rect.right), std::max(around.bottom, rect.bottom)};
        }
        Drag({around.left - 30, around.top - 30}, {around.right + 30, around.bottom + 30});
        ASSERT_TRUE(Frame());
        EXPECT_EQ(SelectedKeys(), allKeys);
        EXPECT_FALSE(screen->IsDragging());
    }

    // A ground click: the selected members walk there.
    CVector3 firstWalk{};
    {
        SCOPED_TRACE("first walk");
        WalkParty(keys, firstWalk);
        if (HasFatalFailure())
            return;
    }

    // Ctrl+click on a wolf: the party attacks it until it falls.
    {
        SCOPED_TRACE("wolf");
        // The wolves as the client shows them; the server, which decides, finds them hostile to the party.
        const auto livingWolves = [&keys] {
            std::vector<CUnit*> wolves;
            CUnit* hero = ServerUnit(keys.front());
            for (CMapObject* object : GetWorldClient().GetObjects()) {
                auto* unit = dynamic_cast<CUnit*>(object);
                CUnit* simulated = unit != nullptr ? ServerUnit(unit->GetKey()) : nullptr;
                if (simulated != nullptr && simulated->IsDead() == 0 && hero->IsHostileTo(*simulated) != 0 &&
                    simulated->GetName().find("wolf") != std::string::npos)
                    wolves.push_back(unit);
            }
            return wolves;
        };
        int32_t wolfKey = -1;
        std::optional<SScreenPoint> at;
        const auto findWolf = [&] {
            for (CUnit* wolf : livingWolves()) {
                at = PickPointOf(wolf->GetKey());
                if (at) {
                    wolfKey = wolf->GetKey();
                    return true;
                }
            }
            return false;
        };
        const std::vector<CUnit*> wolves = livingWolves();
        ASSERT_FALSE(wolves.empty()) << "the zone's wolves live";
        if (!findWolf()) {
            // None in view: a click on the minimap takes the camera over one.
            CVector3 position{};
            wolves.front()->GetPosition(position);
            LookThroughMinimap(*screen, position);
            if (HasFatalFailure())
                return;
        }
        ASSERT_TRUE(RunUntil(findWolf, kLookFrames, "a living wolf in view"));
        ClickWith(kScanLeftCtrl, *at);
        ASSERT_TRUE(RunUntil(
            [&] {
                CUnit* wolf = ServerUnit(wolfKey);
                return wolf == nullptr || wolf->IsDead() != 0;
            },
            kFightFrames, "the wolf's death"));
        ASSERT_NE(ServerUnit(wolfKey), nullptr) << "a fallen wolf stays in the zone";
        for (const int32_t key : keys)
            ASSERT_EQ(ServerUnit(key)->IsDead(), 0) << "party member " << key << " fell";
    }

    // Quick save, walk elsewhere, quick load: back where they stood.
    const std::optional<uint32_t> saveKey = KeyOf(kQuickSaveAction);
    const std::optional<uint32_t> loadKey = KeyOf(kQuickLoadAction);
    ASSERT_TRUE(saveKey && loadKey) << "the key table binds the quick save and the quick load";
    // The next walk is clicked near the party, so the view has to show it again.
    ASSERT_TRUE(RunUntil(PartyOnScreen, kWalkFrames, "the party in view after the fight"));
    std::vector<CVector3> saved;
    for (const int32_t key : keys)
        saved.push_back(ServerPosition(key));
    Press(*saveKey);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(platform::FileSize(platform::ResolveDataPath("saves/saveq/scenario.sav")).value_or(0) > 0)
        << "the quick save's slot holds the game";

    CVector3 secondWalk{};
    {
        SCOPED_TRACE("second walk");
        WalkParty(keys, secondWalk);
        if (HasFatalFailure())
            return;
        for (size_t i = 0; i < keys.size(); ++i)
            ASSERT_GT(Distance2D(ServerPosition(keys[i]), saved[i]), 2.0f) << "the walk left the saved place";
    }

    // Units do not jump: standing on the saved places again is the loaded game.
    Press(*loadKey);
    const bool back = RunUntil(
        [&] {
            if (PartyKeys() != keys)
                return false;
            for (size_t i = 0; i < keys.size(); ++i)
                if (ServerUnit(keys[i]) == nullptr || Distance2D(ServerPosition(keys[i]), saved[i]) > kSavedPlaceWithin)
                    return false;
            return true;
        },
        kLoadFrames, "the quick load's party on its saved places");
    if (!back) {
        for (size_t i = 0; i < keys.size() && i < PartyKeys().size(); ++i) {
            const CVector3 now = ServerPosition(keys[i]);
            ADD_FAILURE() << "member " << i << " stands at " << now.x << ", " << now.y << " instead of " << saved[i].x
                          << ", " << saved[i].y;
        }
        return;
    }
    // The loaded game reaches the screen: the battle screen lists the loaded party.
    ASSERT_TRUE(RunUntil(PartyOnScreen, kLoadFrames, "the loaded party on the battle screen"))
        << "top screen: " << TopScreenName();
}

} // namespace
