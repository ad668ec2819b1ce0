// The game run in-process on the demo data set, through its real window on
// the headless display, one loop pass at a time on a stepped clock, with the
// player's input as SDL events: the heroes are selected by portrait and by a
// frame, walk to a clicked ground point, kill a wolf on a Ctrl+click, and
// stand where they stood at a quick save again once the quick load has
// brought the saved game back after they walked elsewhere.
//
// The party is whatever the demo data deploys; every check covers all of its
// members. Positions are read from the server world, the one that simulates.

#include "tests/app/JourneyHarness.h"

#include "client/Object3DClientSpecific.h"
#include "platform/Window.h"
#include "render/Texture.h"
#include "screens/BattleScreen.h"
#include "screens/PortraitBar.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "ui/CursorManager.h"
#include "ui/HotSpot.h"
#include "ui/Interface3D.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kFightFrames = 2000;

// How far a walk goes.
constexpr float kWalkMin = 4.0f;
constexpr float kWalkMax = 7.0f;

// Ground clicks keep off the pond and the ridge east of it, where a walker's
// way bends round or stops.
constexpr float kPondX = 55.0f;
constexpr float kPondY = 64.0f;
constexpr float kPondClearance = 10.0f;
constexpr float kEastLimit = 52.0f;

class BattleScenarioTest : public JourneyTest {
protected:
    // Clicks bare ground kWalkMin..kWalkMax from the party's first member,
    // nearest the middle of that range and off the pond, and runs frames
    // until every member stands at the clicked point. Answers the point.
    void WalkParty(const std::vector<int32_t>& keys, CVector3& target) {
        const CVector3 from = ServerPosition(keys.front());
        const auto walkRange = [&](const CVector3& ground) -> std::optional<float> {
            const float distance = Distance2D(ground, from);
            if (distance < kWalkMin || distance > kWalkMax || ground.x > kEastLimit ||
                std::hypot(ground.x - kPondX, ground.y - kPondY) < kPondClearance)
                return std::nullopt;
            return std::abs(distance - 0.5f * (kWalkMin + kWalkMax));
        };
        const std::optional<std::pair<SScreenPoint, CVector3>> click = FindGround(walkRange);
        ASSERT_TRUE(click.has_value()) << "no bare ground on screen a short walk from the party";
        target = click->second;
        WalkPartyTo(keys, click->first, target);
    }
};

TEST_F(BattleScenarioTest, SelectWalkKillAWolfQuickSaveWalkOnAndQuickLoadBack) {
    // A start without a zone goes through the main menu into a new game.
    ASSERT_TRUE(StartNewGame());
    CBattleScreen* screen = Battle();
    const std::vector<int32_t> keys = PartyKeys();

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
        const SScreenPoint at = ToScreen((spot.left + spot.right) / 2, (spot.top + spot.bottom) / 2);
        Click(at);
        ASSERT_TRUE(Frame());
        EXPECT_EQ(SelectedKeys(), std::vector<int32_t>{keys.front()});
        EXPECT_EQ(GetWorldServer().GetPlayer(0)->party.members.front().selected, 1)
            << "the party keeps the selection for a member that leaves and joins again";

        // Shift and the same portrait take it back.
        ClickWith(kScanLeftShift, at);
        ASSERT_TRUE(Frame());
        EXPECT_EQ(SelectedKeys(), std::vector<int32_t>{});
    }

    // By frame: a rectangle dragged round every member's figure selects them all.
    {
        SCOPED_TRACE("frame");
        SelectParty(keys);
        if (HasFatalFailure())
            return;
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
            LookThroughMinimap(position);
            if (HasFatalFailure())
                return;
        }
        ASSERT_TRUE(RunUntil(findWolf, kLookFrames, "a living wolf in view"));
        // The pointer over the wolf shows that a plain click attacks it, before any key is held.
        {
            const SScreenPoint window = ToWindow(*at);
            ASSERT_TRUE(platform::PushMouseMotionEvent(window.x, window.y, 0, 0));
            ASSERT_TRUE(Frame());
            EXPECT_EQ(GetCursorManager().GetCurrentIndex(), static_cast<int32_t>(ECursorId::Attack))
                << "the cursor over a hostile wolf";
            ASSERT_TRUE(RunUntil(findWolf, kLookFrames, "a living wolf in view"));
        }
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

    // Quick save, walk elsewhere, quick load: back where they stood. The
    // party is saved standing, so that the loaded one stays on its places.
    WaitUntilStill(keys);
    if (HasFatalFailure())
        return;
    // The next walk is clicked near the party, so the view has to show it again.
    ASSERT_TRUE(RunUntil(PartyOnScreen, kWalkFrames, "the party in view after the fight"));
    std::vector<CVector3> saved;
    for (const int32_t key : keys)
        saved.push_back(ServerPosition(key));
    QuickSave();
    if (HasFatalFailure())
        return;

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
    QuickLoad();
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

    // ...and the party stays there once the server has heard that the zone is loaded.
    WaitForLoadedGame();
    if (HasFatalFailure())
        return;
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_LE(Distance2D(ServerPosition(keys[i]), saved[i]), kSavedPlaceWithin) << "member " << i;
}

} // namespace
