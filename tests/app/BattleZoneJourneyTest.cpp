// The demo's battle zone through the game's own loop: started from the
// command line as a player starts it, it loads with both armies whole, and
// within a few seconds of game time the armies have met and blows have
// landed on both sides. Few frames of several ticks each: the zone is the
// heaviest the game has, and the run must stay short under the sanitizers.

#include "tests/app/JourneyHarness.h"

#include "ai/AIMap.h"
#include "ai/PathBudget.h"
#include "client/WorldClient.h"
#include "core/Dib.h"
#include "server/WorldServer.h"
#include "tools/DemoBattleZone.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The fronts stand some 6 units apart and walk about two units a second:
// the first blows fall after some 20 ticks. The limit leaves room for a
// slower start, in frames of several ticks each.
constexpr int kMeetFrames = 30;
// Ticks of the clash watched one by one, and the most search work one of
// them may do (cells settled and sector nodes closed: the budget's ceiling
// with room for the searches that may not wait; a stalled tick did some
// two hundred times the ceiling).
constexpr int kClashTicks = 40;
constexpr int64_t kMostTickWork = 4 * CPathBudget::kWorkPerTick;
// Where the two fronts meet: the middle of the zone.
constexpr CVector3 kBattleCentre{64.0f, 64.0f, 0.0f};

struct SArmies {
    std::array<int, 2> units{};
    std::array<int, 2> hurt{};
};

SArmies CountArmies() {
    std::vector<CUnit*> units;
    GetWorldServer().CollectUnits(units);
    SArmies armies;
    for (CUnit* unit : units) {
        const CMapObjectServer* server = unit->GetServerSpecific();
        if (unit->playerNumber < 0 || unit->playerNumber > 1 || server == nullptr)
            continue;
        const auto side = static_cast<size_t>(unit->playerNumber);
        ++armies.units[side];
        if (unit->IsDead() || server->vitals.health < server->vitals.maxHealth)
            ++armies.hurt[side];
    }
    return armies;
}

class BattleZoneJourneyTest : public JourneyTest {};

TEST_F(BattleZoneJourneyTest, TheArmiesLoadWholeMeetAndTradeBlows) {
    const std::string zone = kDemoBattleZoneName;
    ASSERT_TRUE(Start(zone + ".mpr " + zone + ".mob"));
    ASSERT_TRUE(RunUntil(ClientSettled, kLoadFrames, "the client's zone"));

    const SArmies start = CountArmies();
    EXPECT_EQ(start.units[0], kDemoBattleUnitsPerSide);
    EXPECT_EQ(start.units[1], kDemoBattleUnitsPerSide);
    EXPECT_EQ(start.hurt[0] + start.hurt[1], 0) << "nobody is hurt before the armies meet";

    const auto bothSidesHurt = [] {
        const SArmies now = CountArmies();
        return now.hurt[0] > 0 && now.hurt[1] > 0;
    };
    ASSERT_TRUE(RunUntil(bothSidesHurt, kMeetFrames, "blows landing on both armies", kTicksPerLongFrame));

    // The clash, a tick a frame: the path searches of a tick stay within
    // what a tick can afford (the AI map counts their work from each tick's
    // start), and the fight goes on meanwhile.
    const SArmies contact = CountArmies();
    int64_t mostWork = 0;
    for (int tick = 0; tick < kClashTicks; ++tick) {
        ASSERT_TRUE(Frame());
        mostWork = std::max(mostWork, GetWorldServer().GetAIMap().GetSearchWork());
    }
    EXPECT_LE(mostWork, kMostTickWork) << "the searches of one tick stall the game";
    const SArmies clash = CountArmies();
    EXPECT_GT(clash.hurt[0] + clash.hurt[1], contact.hurt[0] + contact.hurt[1]) << "the fight goes on";

    // The picture of the clash, for people to look at (the shot's own frame
    // draws the view from the new place).
    GetWorldClient().CenterCamera(kBattleCentre);
    EXPECT_NE(TakePicture(zone), nullptr);
}

} // namespace
