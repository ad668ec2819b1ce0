// The demo zone loaded by the world server as ./play loads it: its units find
// their ways round the ridge and the pond.

#include "tests/tools/DemoZoneFixture.h"

#include "ai/AIMap.h"
#include "ai/MovePlan.h"
#include "items/Hoover.h"
#include "items/Item.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "items/EffectParticle.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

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
    CUnit* guard = UnitOf(kDemoSentryKey);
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
        for (int32_t key : {kDemoSentryKey, kDemoPatrolKey, 3, 4})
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
    std::map<int32_t, float> start;
    for (int32_t key : {kDemoSentryKey, kDemoPatrolKey, 3, 4})
        start[key] = health(key);
    int firstBlow = -1;
    int firstDeath = -1;
    for (int tick = 0; tick < kDeathBy && firstDeath < 0; ++tick) {
        world.Segment();
        for (int32_t key : {kDemoSentryKey, kDemoPatrolKey, 3, 4}) {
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
    CUnit* guard = UnitOf(kDemoSentryKey);
    ASSERT_TRUE(world.GetObjectGrid().Move(guard, {55.0f, 58.5f, 0.0f}));
    Half(guard).MoveTo({44.0f, 58.5f, 0.0f}, 0, false, 1000000.0f);
    Tick();
    EXPECT_EQ(guard->inWater, 1);
}

// The guards come armed and armoured by their prototype's item texts and
// carry a potion: the sentry at the gate a bow, the patrol a spear; the
// wolves carry nothing.
TEST_F(DemoZoneWorld, GuardsAreArmedArmouredAndCarryAPotion) {
    const struct {
        int32_t key;
        const char* weapon;
        bool ranged;
    } rows[] = {{kDemoSentryKey, "bow", true}, {kDemoPatrolKey, "spear", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.weapon);
        CUnit* guard = UnitOf(row.key);
        ASSERT_NE(guard, nullptr);
        const CItem* weapon = guard->GetWeapon(guard->weaponSlot);
        ASSERT_NE(weapon, nullptr);
        EXPECT_EQ(weapon->GetRecord()->name, row.weapon);
        EXPECT_EQ(Half(guard).IsRangedAttacker(), row.ranged);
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

// The way from the guards' post (where arriving heroes stand) to the den
// runs round the pond into the gap: through the rune stone's circle, which
// shoots fire arrows at the guards' side only, and over the hidden trap.
TEST_F(DemoZoneWorld, TheWayIntoTheGapCrossesTheRuneStonesCircleAndTheTrap) {
    auto* stone = dynamic_cast<CMagicTrapObject*>(world.GetObjectByKey(9));
    auto* trap = dynamic_cast<CTrapObject*>(world.GetObjectByKey(NameToId(kDemoGapTrapName)));
    ASSERT_NE(stone, nullptr);
    ASSERT_NE(trap, nullptr);
    const auto* spell = dynamic_cast<const CSpell*>(world.GetSpellManager()->FindInstant(stone->spellKey));
    ASSERT_NE(spell, nullptr);
    ASSERT_NE(spell->GetPrototype(), nullptr);
    EXPECT_EQ(spell->GetPrototype()->code, "firearrow");
    EXPECT_NE(stone->playerMask & (1u << UnitOf(kDemoPatrolKey)->playerNumber), 0u) << "the guards set it off";
    EXPECT_EQ(stone->playerMask & (1u << UnitOf(3)->playerNumber), 0u) << "the wolves do not";
    EXPECT_NE(trap->flags & ObjectFlagHidden, 0u) << "a trap lies hidden";

    CUnit* guard = UnitOf(kDemoPatrolKey);
    CMovePlan plan;
    ASSERT_TRUE(world.GetAIMap().FindPath(*guard, UnitOf(3)->localPosition, plan, 1000000.0f, 0.0f));
    CMoveOrder whole;
    plan.CopyTo(whole);
    bool throughTheCircle = false;
    float nearestToTheTrap = 1e9f;
    CVector3 previous = guard->localPosition;
    for (const CPathNode& node : whole.nodes) {
        const CVector3 at{TileCentre(node.x), TileCentre(node.y), 0.0f};
        throughTheCircle = throughTheCircle || stone->IsInsideArea(at.x, at.y);
        // The way between two nodes is straight: its nearest point to the trap.
        const float dx = at.x - previous.x;
        const float dy = at.y - previous.y;
        const float length = dx * dx + dy * dy;
        const float t = length > 0.0f ? std::clamp(((trap->localPosition.x - previous.x) * dx +
                                                    (trap->localPosition.y - previous.y) * dy) /
                                                       length,
                                                   0.0f, 1.0f)
                                      : 0.0f;
        nearestToTheTrap = std::min(nearestToTheTrap, std::hypot(previous.x + t * dx - trap->localPosition.x,
                                                                 previous.y + t * dy - trap->localPosition.y));
        previous = at;
    }
    EXPECT_TRUE(throughTheCircle);
    EXPECT_LT(nearestToTheTrap, CTrapObject::kTriggerRadius);
}

// What the fallen leave when they are looted: a wolf its pelt, a guard of
// either post always some money.
TEST_F(DemoZoneWorld, AFallenWolfLeavesItsPeltAndAGuardAlwaysSomeMoney) {
    const struct {
        int32_t key;
        const char* loot; // the loot item its prototype leaves, none when empty
        bool pays;
    } rows[] = {{3, "wolf pelt", false}, {kDemoSentryKey, "", true}, {kDemoPatrolKey, "", true}};
    CHoover hoover;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        CUnit* unit = UnitOf(row.key);
        ASSERT_NE(unit, nullptr);
        std::vector<CBaseObject*> items;
        std::vector<CBaseObject*> loot;
        int32_t money = 0;
        ASSERT_TRUE(hoover.GatherLoot(world.GetItemManager(), *unit, items, loot, money));
        if (*row.loot != '\0') {
            ASSERT_EQ(loot.size(), 1u);
            const auto* item = dynamic_cast<const CItem*>(loot.front());
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->GetRecord()->name, row.loot);
        } else {
            EXPECT_TRUE(loot.empty());
        }
        EXPECT_EQ(money > 0, row.pays);
        for (CBaseObject* item : items)
            item->Release();
    }
}

// The gate torch burns atop its post (so it lights no campfire) with the
// campfire's flame, on the rim of the post's fire bowl; the west entrance
// sends up a plume of smoke.
TEST_F(DemoZoneWorld, TheGateTorchBurnsAtopItsPostAndTheWestEntranceSmokes) {
    auto* torch = dynamic_cast<CTorchObject*>(world.GetObjectsByKey().Find(7));
    ASSERT_NE(torch, nullptr);
    const CTorchObjectSpecific* fire = torch->GetTorchSpecific();
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->flameKind, 8193);
    EXPECT_GT(fire->flameOffset.z, 1.5f);
    EXPECT_EQ(torch->modelName, kDemoTorchPostModel);
    const float postTop = torch->bounds.centre.z + torch->bounds.boxMax.z;
    EXPECT_NEAR(fire->flameOffset.z, postTop, 0.05f) << "the flame sits on the post, not above it";
    EXPECT_GT(fire->lightRange, 0.0f);
    EXPECT_TRUE(world.GetSpellVisuals().empty()) << "no campfire under the torch";

    const auto* smoke = dynamic_cast<const CEffectParticle*>(world.GetActiveEffects().Find(12));
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->particleKind, 8196);
}
