/*
 * Exercises the motivations that make a unit react to others: aggression, revenge, suspicion, fear
 * and the watch for corpses. Perception supplies what is seen and where attention lies, GetPower
 * turns that into a wish and remembers a target or point, and OnActivate, Act and OnDeactivate
 * turn the wish into orders and clear up after it. Most tests call these steps by hand in that
 * order, without the controller's choice between motivations, so each must prepare the perception
 * state that GetPower reads. The first test runs whole server ticks instead.
 */
#include "ai/ReactiveMotivations.h"

#include "ai/AIMap.h"
#include "ai/AIParams.h"
#include "ai/Footprint.h"
#include "ai/PointSet.h"
#include "ai/UnitAI.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "world/MapObjectServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Matches a part of a line, so text around the message does not matter; an empty log gives false.
bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class ReactiveMotivationsTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        // Both generators get a fixed seed after the base set-up, so that random draws repeat from
        // run to run and do not depend on which tests ran before.
        GetIsaacRandom().InitWithSeed(9u);
        CrtRand().Seed(9);
    }

    static CUnitAI& AI(CUnit* unit) { return Half(unit).ai; }
    template <class T> static T& Motivation(CUnit* unit, EMotivationType type) {
        auto* found = dynamic_cast<T*>(AI(unit).FindMotivation(type));
        // A missing motivation, or one of another class under the same type, ends the test with an
        // exception, since a reference cannot be null.
        if (!found)
            throw std::runtime_error("motivation missing");
        return *found;
    }
    // A unit of player 0 with the usual reactions, hostile to player 1.
    CUnit* MakeWatcher(const CVector3& at) {
        CUnit* unit = MakeUnit("town_guard", at, 0);
        // Bit n of the mask stands for player n, so 1u << 1 makes player 1 hostile. MakeEnemy sets
        // bit 0 in return, which makes the hostility mutual.
        unit->SetHostileMask(1u << 1);
        AI(unit).SetSentry(at);
        return unit;
    }
    CUnit* MakeEnemy(const CVector3& at) {
        CUnit* enemy = MakeUnit("grey_wolf", at, 1);
        enemy->SetHostileMask(1u << 0);
        return enemy;
    }
    // What the controller's tick does before the choice: the senses, and
    // whether an enemy is in sight.
    static void Perceive(CUnit* unit) {
        CUnitAI& ai = AI(unit);
        ai.perception.Update(Half(unit));
        // The motivations read this flag, so it has to be refreshed after the senses; a stale
        // value would hide a new enemy or keep a lost one.
        ai.enemyInSight = ai.perception.FindNearestVisibleEnemy(*unit) ? 1 : 0;
    }
};

TEST_F(ReactiveMotivationsTest, ASentrySeeingAHostileUnitStartsToFight) {
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    CUnit* guard = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 0);
    CUnit* wolf = MakeEnemy({20.0f, 26.0f, 0.0f});
    guard->SetHostileMask(1u << 1);
    CPointSet sentry;
    sentry.type = CPointSet::TypeSentry;
    sentry.anchor = guard->localPosition;
    sentry.reactionSet = 0;
    AI(guard).LoadTemplates(std::vector<CPointSet>{sentry});
    // Without motivations the wolf has no wishes of its own that could disturb the scene; the
    // fight has to come from the guard.
    AI(wolf).ClearMotivations();

    bool attacked = false;
    // Noticing the wolf and choosing to fight may take several ticks, so the loop stops at the
    // first attack order on it and gives up after 200.
    for (int tick = 0; tick < 200 && !attacked; ++tick) {
        Tick();
        attacked = AI(guard).orderMode == CUnitAI::kOrderAttack && AI(guard).orderTarget.Get() == wolf;
    }
    EXPECT_TRUE(attacked);
    EXPECT_TRUE(AnyLineHas(log.received, "Unit " + std::to_string(guard->GetKey()) +
                                             " new motivation Aggression with power of 10000"));
    EXPECT_EQ(AI(guard).GetAggressionTarget(), wolf);
    EXPECT_EQ(Half(guard).alertFlag, 1);
}

TEST_F(ReactiveMotivationsTest, AHitFromAfarDrawsSuspicionToTheShooterAndWidensFear) {
    CUnit* unit = MakeWatcher({20.0f, 20.0f, 0.0f});
    CUnit* shooter = MakeEnemy({20.0f, 40.0f, 0.0f});
    // Well below the 1000 expected next, which shows that the hit itself sets the level, whatever
    // the attention was.
    AI(unit).perception.attentionLevel = 300;
    AI(unit).OnAttacked(shooter);

    auto& suspection = Motivation<CMotivationSuspection>(unit, MotivationSuspection);
    EXPECT_EQ(suspection.GetPower(AI(unit)), 1000);
    EXPECT_EQ(suspection.level, 1000);
    EXPECT_FLOAT_EQ(suspection.point.x, 20.0f);
    EXPECT_FLOAT_EQ(suspection.point.y, 40.0f);

    auto& fear = Motivation<CMotivationFear>(unit, MotivationFear);
    // Called for its side effect: working out the power also updates fearDistance, so the result
    // is dropped.
    fear.GetPower(AI(unit));
    EXPECT_GE(fear.fearDistance, 30.0f);

    // The level fades with the attention; a later look at the same point keeps the lower one.
    AI(unit).lastAttacker.Clear();
    AI(unit).perception.attentionLevel = 700;
    EXPECT_EQ(suspection.GetPower(AI(unit)), 700);
    AI(unit).perception.attentionLevel = 900;
    // The level is the smaller of its old value and the attention: 1000 falls to 700, and 900
    // cannot raise it again.
    EXPECT_EQ(suspection.GetPower(AI(unit)), 700);
}

TEST_F(ReactiveMotivationsTest, SuspectionWalksToThePointAndLosesInterestThere) {
    CUnit* unit = MakeWatcher({20.0f, 20.0f, 0.0f});
    CUnitAI& ai = AI(unit);
    auto& suspection = Motivation<CMotivationSuspection>(unit, MotivationSuspection);
    ai.perception.SetAttention({30.0f, 20.0f, 0.0f}, 900, 0);
    // GetPower runs before OnActivate, as the later steps build on the level it settles: 900 here,
    // which one Act near the point lowers to 895.
    ASSERT_EQ(suspection.GetPower(ai), 900);
    suspection.OnActivate(ai);
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderWaypoint);
    EXPECT_FLOAT_EQ(ai.orderWaypoint.position.x, 30.0f);
    EXPECT_EQ(Half(unit).alertFlag, 1);
    EXPECT_EQ(Half(unit).pendingCommand.type, CommandWalk);

    // Close by with the walk still heading there: five less a tick.
    PlaceUnit(unit, {28.0f, 20.0f, 0.0f});
    suspection.Act(ai);
    EXPECT_EQ(suspection.level, 895);
    suspection.OnDeactivate(ai);
    EXPECT_EQ(Half(unit).alertFlag, 0);
}

TEST_F(ReactiveMotivationsTest, RevengeFightsOnlyTheAttackerAndKeepsItOutOfSight) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 0);
    unit->SetHostileMask(1u << 1);
    CUnitAI& ai = AI(unit);
    ai.ClearMotivations();
    // The argument 1 makes this the revenge form, which wants a fight with its attacker alone.
    // Clearing the list first makes sure that FindMotivation returns this one and not an
    // aggression the unit was created with.
    ai.AddMotivation(MakeMotivation<CMotivationAggression>(uint8_t{1}));
    auto& revenge = Motivation<CMotivationAggression>(unit, MotivationAggression);
    // One unit nearer than the attacker, so a choice by distance would pick the wrong enemy.
    CUnit* bystander = MakeEnemy({23.0f, 20.0f, 0.0f});
    CUnit* attacker = MakeEnemy({20.0f, 24.0f, 0.0f});
    // Units without a player know where each other are; a player's unit must be seen.
    GivePlayer(attacker, 1);
    Perceive(unit);
    ASSERT_TRUE(ai.enemyInSight);
    EXPECT_EQ(revenge.GetPower(ai), CMotivation::kNoWish) << "nobody attacked it yet";
    EXPECT_FALSE(revenge.target);

    ai.OnAttacked(attacker);
    EXPECT_EQ(revenge.GetPower(ai), CMotivationAggression::kFightPower);
    EXPECT_EQ(revenge.chosenTarget, attacker);
    EXPECT_EQ(revenge.chosenSlot, -1);

    // Both traces must go: with the last attacker still set, the target could be taken from there
    // again, and the test would not show that the motivation itself remembers it.
    ai.lastAttacker.Clear();
    ai.perception.Forget(attacker);
    ASSERT_FALSE(ai.perception.IsVisible(*unit, *attacker));
    EXPECT_EQ(revenge.GetPower(ai), CMotivation::kNoWish);
    EXPECT_EQ(revenge.target.Get(), attacker) << "the grudge outlasts the view";
    EXPECT_NE(revenge.chosenTarget, bystander);

    attacker->SetDead(1);
    EXPECT_EQ(revenge.GetPower(ai), CMotivation::kNoWish);
    EXPECT_FALSE(revenge.target) << "a dead attacker is let go";
}

TEST_F(ReactiveMotivationsTest, TheEndOfAFightClearsTheAttentionOnlyWhenTheTargetIsGone) {
    const struct {
        const char* what;
        bool targetDies;
        int32_t attention;
    } rows[] = {{"the target died", true, 0}, {"the target lives", false, 600}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* unit = MakeWatcher({20.0f, 20.0f, 0.0f});
        CUnit* wolf = MakeEnemy({20.0f, 24.0f, 0.0f});
        CUnitAI& ai = AI(unit);
        Perceive(unit);
        auto& aggression = Motivation<CMotivationAggression>(unit, MotivationAggression);
        // GetPower picks the target from the enemies Perceive has just found; the steps below work
        // on that target, so the order matters.
        ASSERT_EQ(aggression.GetPower(ai), CMotivationAggression::kFightPower);
        ASSERT_EQ(aggression.target.Get(), wolf);
        aggression.OnActivate(ai);
        aggression.Act(ai);
        EXPECT_EQ(ai.orderMode, CUnitAI::kOrderAttack);
        // Set after Act, so that whatever OnDeactivate leaves behind is its own doing: 0 when the
        // wolf is dead, the full 600 when it lives.
        ai.perception.attentionLevel = 600;
        ai.perception.attentionChange = -2;
        if (row.targetDies)
            wolf->SetDead(1);
        aggression.OnDeactivate(ai);
        EXPECT_EQ(ai.perception.attentionLevel, row.attention);
        EXPECT_FALSE(aggression.target);
        EXPECT_EQ(Half(unit).alertFlag, 0);
        // Both units go before the next row, which places new ones at the same points; leftovers
        // would be seen as further enemies or allies.
        world.DeleteObject(wolf->GetKey());
        world.DeleteObject(unit->GetKey());
    }
}

TEST_F(ReactiveMotivationsTest, ANoticedAlliesCorpseDrawsAttentionOnceAndNeverActs) {
    CUnit* unit = MakeWatcher({20.0f, 20.0f, 0.0f});
    CUnit* fallen = MakeUnit("townsman", {25.0f, 22.0f, 0.0f}, 0);
    CUnit* second = MakeUnit("townsman", {15.0f, 22.0f, 0.0f}, 0);
    fallen->SetDead(1);
    second->SetDead(1);
    CUnitAI& ai = AI(unit);
    // Both corpses lie equally far from the unit, so distance cannot decide between them. The
    // attention expected at x = 25 belongs to the one seen first.
    ai.perception.SeeCorpse(*unit, *fallen);
    ai.perception.SeeCorpse(*unit, *second);
    auto& watcher = Motivation<CMotivationCorpseWatcher>(unit, MotivationCorpseWatcher);
    // The call does its work through the perception: it takes one corpse off the ally list and
    // turns the attention there, but reports no wish, so this motivation is not chosen to act.
    EXPECT_EQ(watcher.GetPower(ai), CMotivation::kNoWish);
    EXPECT_EQ(ai.perception.attentionLevel, 800);
    EXPECT_EQ(ai.perception.attentionChange, -3);
    EXPECT_FLOAT_EQ(ai.perception.attentionX, 25.0f);
    EXPECT_EQ(ai.perception.GetAllyCorpses().size(), 1u) << "one corpse a call";
    EXPECT_EQ(ai.perception.GetCorpses().size(), 2u) << "both stay known";
}

TEST_F(ReactiveMotivationsTest, AnArcherKeepsItsDistanceByTheRangeOfTheMoment) {
    const CAIParams& rules = GetAIParams();
    ASSERT_FLOAT_EQ(rules.rangedAttackDist, 7.0f);
    ASSERT_FLOAT_EQ(rules.rangedRunDist, 4.0f);
    // The distance that counts as too close is 7 for an archer at rest and 4 for one in a fight.
    // An enemy 5 away is therefore too close in the first row and merely in sight in the second,
    // while 3 is too close even in a fight and 9 is beyond both.
    const struct {
        const char* what;
        bool fighting;
        float enemyDistance;
        int32_t power;
    } rows[] = {
        {"an enemy 5 away", false, 5.0f, CMotivationFear::kAdjacentEnemyPower},
        {"an enemy 5 away while fighting", true, 5.0f, CMotivationFear::kEnemyInSightPower},
        {"an enemy 3 away while fighting", true, 3.0f, CMotivationFear::kAdjacentEnemyPower},
        {"an enemy 9 away", false, 9.0f, CMotivationFear::kEnemyInSightPower},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* archer = MakeWatcher({40.0f, 40.0f, 0.0f});
        CUnit* wolf = MakeEnemy({40.0f, 40.0f + row.enemyDistance, 0.0f});
        CUnitAI& ai = AI(archer);
        Perceive(archer);
        ASSERT_TRUE(ai.enemyInSight);
        if (row.fighting) {
            // The fight becomes current while the unit still holds its spear.
            ai.Update();
            ASSERT_TRUE(ai.HasAggression());
        }
        // Given after the fight has begun, because the row is about a unit already fighting when
        // it becomes a ranged attacker.
        GiveWeapon(archer, 5, 20.0f);
        ASSERT_TRUE(Half(archer).IsRangedAttacker());
        auto& fear = Motivation<CMotivationFear>(archer, MotivationFear);
        EXPECT_EQ(fear.GetPower(ai), row.power);
        if (row.power == CMotivationFear::kAdjacentEnemyPower) {
            // A float used as a flag: GetPower sets it to 1 together with the retreat point, and
            // Act sets it back to 0 once the walk is ordered.
            EXPECT_EQ(fear.fleePending, 1.0f);
            // Away from the wolf: the retreat point lies behind the archer.
            EXPECT_LT(fear.fleeY, 40.0f);
            // In the fighting row ai.Update may have left an order, a command or a running action.
            // All three are cleared so that the move and walk checked below can only come from
            // fear.Act.
            ai.ReleaseOrder();
            Half(archer).ClearPendingCommand();
            Half(archer).currentAction.Clear();
            fear.Act(ai);
            EXPECT_EQ(ai.orderMode, CUnitAI::kOrderMove);
            EXPECT_EQ(Half(archer).pendingCommand.type, CommandWalk);
            EXPECT_EQ(fear.fleePending, 0.0f);
        }
        world.DeleteObject(wolf->GetKey());
        world.DeleteObject(archer->GetKey());
    }
}

TEST_F(ReactiveMotivationsTest, AUnitInADangerAreaWalksAwayUnlessItIsProtected) {
    CUnit* unit = MakeWatcher({40.25f, 40.25f, 0.0f});
    CAIMap& map = world.GetAIMap();
    SFootprintItem item;
    item.x = WorldToTile(unit->localPosition.x);
    item.y = WorldToTile(unit->localPosition.y);
    item.lower = 0;
    item.upper = 1;
    item.kind = FootprintDanger;
    item.flags = 3;
    ASSERT_TRUE(map.AddFootprintRecord(item));
    // Makes sure the record really covers the unit's position; otherwise the missing fear would be
    // blamed on the motivation.
    ASSERT_TRUE(map.IsDangerArea(unit->localPosition));
    CUnitAI& ai = AI(unit);
    auto& fear = Motivation<CMotivationFear>(unit, MotivationFear);

    EXPECT_EQ(fear.GetPower(ai), CMotivationFear::kDangerPower);
    EXPECT_FLOAT_EQ(fear.dangerPoint.x, 40.25f);
    // Read before Act, which doubles it; the walk is checked against the value it was drawn with.
    const float spread = fear.spread;
    fear.Act(ai);
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderMove);
    const CUnitCommand& walk = Half(unit).pendingCommand;
    ASSERT_EQ(walk.type, CommandWalk);
    // The target lies within a square around the danger point, at most spread away on each axis;
    // the 0.01 allows for rounding.
    EXPECT_LE(std::fabs(walk.point.x - 40.25f), spread + 0.01f);
    EXPECT_LE(std::fabs(walk.point.y - 40.25f), spread + 0.01f);
    EXPECT_FLOAT_EQ(fear.spread, 2.0f * spread) << "the next flight looks farther";

    // Away from the area the remembered point still frightens while it is dangerous.
    PlaceUnit(unit, {50.0f, 50.0f, 0.0f});
    EXPECT_EQ(fear.GetPower(ai), CMotivationFear::kDangerPower);

    CUnit* golem = MakeWatcher({40.25f, 40.25f, 0.0f});
    golem->passClass = 0; // with 0.5 under tag 35: danger areas do not harm it
    // The golem stands inside the same area that frightened the first unit, so its pass class is
    // what makes the difference.
    EXPECT_EQ(Motivation<CMotivationFear>(golem, MotivationFear).GetPower(AI(golem)), CMotivation::kNoWish);
}

TEST_F(ReactiveMotivationsTest, FearOfPlayersWakesAtAPlayersUnitNearby) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 0);
    CUnitAI& ai = AI(unit);
    ai.ClearMotivations();
    // The argument 1 turns on the fear of players. No hostile mask is set in this test, so
    // hostility towards player 2 is not what wakes it.
    ai.AddMotivation(MakeMotivation<CMotivationFear>(uint8_t{1}));
    auto& fear = Motivation<CMotivationFear>(unit, MotivationFear);
    CUnit* hero = MakeUnit("townsman", {20.0f, 26.0f, 0.0f}, 2);
    GivePlayer(hero, 2);
    ai.perception.ForceSee(*unit, *hero);
    // ForceSee may not be enough for the hero to count as seen, so a full update of the senses
    // follows when needed; the assertion then guards the power check.
    if (!ai.perception.IsSeen(hero))
        Perceive(unit);
    ASSERT_TRUE(ai.perception.IsSeen(hero));
    // The power falls with distance: the hero is 6 units away, and the integer division 1000 / 6
    // gives 166.
    EXPECT_EQ(fear.GetPower(ai), 1000 / 6);
    EXPECT_FLOAT_EQ(ai.perception.attentionY, 26.0f);

    // Without the flag the same sight frightens nobody.
    CUnit* calm = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 0);
    AI(calm).ClearMotivations();
    AI(calm).AddMotivation(MakeMotivation<CMotivationFear>(uint8_t{0}));
    AI(calm).perception.ForceSee(*calm, *hero);
    if (!AI(calm).perception.IsSeen(hero))
        Perceive(calm);
    // Same place, same hero and the same way of seeing him as above, so the missing flag alone
    // accounts for the different result.
    EXPECT_EQ(Motivation<CMotivationFear>(calm, MotivationFear).GetPower(AI(calm)), CMotivation::kNoWish);
}

} // namespace
