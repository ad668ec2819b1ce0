// The demo zone loaded by the world server as ./play loads it: its units find
// their ways round the ridge and the pond.

#include "tests/tools/DemoZoneFixture.h"

#include "ai/AIMap.h"
#include "ai/MovePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Where the demo's ground features lie (world units).
constexpr float kGapLow = 59.0f;
constexpr float kGapHigh = 69.0f;
constexpr float kRidgeX = 64.0f;
constexpr float kPondX = 55.0f;
constexpr float kPondY = 64.0f;

} // namespace

TEST_F(DemoZoneWorld, AWolfsWayToAGuardBendsThroughTheGapAndRoundThePond) {
    CUnit* wolf = UnitOf(3);
    CUnit* guard = UnitOf(1);
    ASSERT_NE(wolf, nullptr);
    ASSERT_NE(guard, nullptr);
    CAIMap& map = world.GetAIMap();
    CMovePlan plan;
    ASSERT_TRUE(map.FindPath(*wolf, guard->localPosition, plan, 1000000.0f, 0.0f));
    EXPECT_FALSE(plan.incomplete);
    CMoveOrder whole;
    plan.CopyTo(whole);
    ASSERT_GT(whole.nodes.Count(), 2u);

    bool throughTheGap = false;
    float widestBend = 0.0f;
    for (const CPathNode& node : whole.nodes) {
        const float x = TileCentre(node.x);
        const float y = TileCentre(node.y);
        EXPECT_NE(map.Tile(node.x, node.y).ClassValue(wolf->passClass), 0) << "a closed tile at " << x << ", " << y;
        if (std::fabs(x - kRidgeX) < 1.0f)
            throughTheGap = throughTheGap || (y > kGapLow && y < kGapHigh);
        EXPECT_GT(std::hypot(x - kPondX, y - kPondY), 3.0f) << "through the pond's deep middle at " << x << ", " << y;
        if (std::fabs(x - kPondX) < 1.0f)
            widestBend = std::max(widestBend, std::fabs(y - wolf->localPosition.y));
    }
    EXPECT_TRUE(throughTheGap);
    EXPECT_GT(widestBend, 3.0f) << "the straight line runs through the pond";
}

TEST_F(DemoZoneWorld, TheSidesFindEachOtherAcrossTheGapAndFight) {
    auto anyDead = [&] {
        for (int32_t key : {1, 2, 3, 4})
            if (CUnit* unit = UnitOf(key); unit && unit->IsDead())
                return true;
        return false;
    };
    int ticks = 0;
    while (ticks < 6000 && !anyDead()) {
        world.Segment();
        ++ticks;
    }
    EXPECT_TRUE(anyDead()) << "no unit fell in " << ticks << " ticks";
}

// The start view shows the fight: the sides close in and trade blows within
// the first eleven seconds, and a unit falls within the first twenty.
TEST_F(DemoZoneWorld, TheSidesTradeBlowsWithinSecondsAndAUnitFallsSoonAfter) {
    constexpr int kBlowBy = 200; // ticks of 55 ms: eleven seconds
    constexpr int kDeathBy = 360;
    auto health = [&](int32_t key) {
        float sum = 0.0f;
        for (const auto& part : Half(UnitOf(key)).stats.bodyParts)
            sum += part.health;
        return sum;
    };
    float start[5] = {};
    for (int32_t key : {1, 2, 3, 4})
        start[key] = health(key);
    int firstBlow = -1;
    int firstDeath = -1;
    for (int tick = 0; tick < kDeathBy && firstDeath < 0; ++tick) {
        world.Segment();
        for (int32_t key : {1, 2, 3, 4}) {
            if (firstBlow < 0 && health(key) < start[key])
                firstBlow = tick;
            if (firstDeath < 0 && UnitOf(key)->IsDead())
                firstDeath = tick;
        }
    }
    EXPECT_GE(firstBlow, 0);
    EXPECT_LT(firstBlow, kBlowBy);
    EXPECT_GE(firstDeath, 0) << "no unit fell in " << kDeathBy << " ticks";
}

TEST_F(DemoZoneWorld, AUnitSettingOffFromThePondsRimKnowsItStandsInWater) {
    CUnit* guard = UnitOf(1);
    ASSERT_TRUE(world.GetObjectGrid().Move(guard, {55.0f, 58.5f, 0.0f}));
    Half(guard).MoveTo({44.0f, 58.5f, 0.0f}, 0, false, 1000000.0f);
    Tick();
    EXPECT_EQ(guard->inWater, 1);
}

// The guards come armed and armoured by their prototype's item texts and
// carry a potion; the wolves carry nothing.
TEST_F(DemoZoneWorld, GuardsAreArmedArmouredAndCarryAPotion) {
    for (int32_t key : {1, 2}) {
        CUnit* guard = UnitOf(key);
        ASSERT_NE(guard, nullptr);
        const CItem* spear = guard->GetWeapon(guard->weaponSlot);
        ASSERT_NE(spear, nullptr) << key;
        EXPECT_EQ(spear->GetRecord()->name, "spear");
        EXPECT_EQ(guard->GetArmor(0)->GetRecord()->name, "helmet");
        EXPECT_EQ(guard->GetArmor(1)->GetRecord()->name, "chain_mail");
        ASSERT_NE(guard->GetQuickItem(0), nullptr);
        EXPECT_EQ(guard->GetQuickItem(0)->GetRecord()->name, "healing potion");
    }
    CUnit* wolf = UnitOf(3);
    ASSERT_NE(wolf, nullptr);
    EXPECT_EQ(wolf->GetWeapon(0), nullptr);
    EXPECT_EQ(wolf->GetArmor(0), nullptr);
}
