// When the units of a crowd think: perception refreshes, fight choices and
// the searches those choices need are spread over ticks by the units' keys
// and the world's path budget, never by the order of a tick's work alone.

#include "ai/CombatActionList.h"
#include "ai/ReactiveMotivations.h"
#include "ai/UnitAI.h"
#include "ai/UnitPerception.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "tests/rules/UnitServerFixture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

class CombatRhythmTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        GetIsaacRandom().InitWithSeed(5u);
        CrtRand().Seed(5);
    }
    static CUnitPerception& Perception(CUnit* unit) { return Half(unit).ai.perception; }
    // A unit of player 0 at `at`, facing +y, that fights units of player 1.
    CUnit* MakeFighter(const CVector3& at) {
        CUnit* unit = MakeUnit("town_guard", at, 0);
        unit->SetHostileMask(1u << 1);
        unit->localOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
        return unit;
    }
    CUnit* MakeEnemy(const CVector3& at) {
        CUnit* enemy = MakeUnit("grey_wolf", at, 1);
        enemy->SetHostileMask(1u << 0);
        return enemy;
    }
    // A new tick whose searches that may wait are all spent: the last
    // request that found no room waits with a ticket.
    void SpendPathBudget() {
        CPathBudget& budget = world.GetPathBudget();
        budget.StartTick();
        for (int32_t key = 900000; budget.Admit(key, true); ++key) {
        }
    }
    // The unit looks round now and sees what is in front of it.
    static void Look(CUnit* unit) {
        Perception(unit).candidateCountdown = 0;
        Perception(unit).Update(Half(unit));
    }
};

} // namespace

TEST_F(CombatRhythmTest, FreshPerceptionsOfConsecutiveKeysRefreshOnDifferentTicks) {
    std::vector<CUnit*> units;
    for (int i = 0; i < 8; ++i)
        units.push_back(MakeFighter({20.0f + 4.0f * static_cast<float>(i), 20.0f, 0.0f}));
    for (size_t i = 1; i < units.size(); ++i)
        ASSERT_EQ(units[i]->GetKey(), units[0]->GetKey() + static_cast<int32_t>(i));
    for (CUnit* unit : units)
        Perception(unit).Reset();

    // A refresh draws a countdown of at least 8; a countdown only falls otherwise.
    const auto refreshes = [&](CUnit* unit) {
        const int32_t before = Perception(unit).candidateCountdown;
        Perception(unit).Update(Half(unit));
        return Perception(unit).candidateCountdown > before;
    };
    for (CUnit* unit : units)
        EXPECT_TRUE(refreshes(unit)) << "a fresh record looks round at once";
    std::vector<int> refreshedOn(units.size(), -1);
    for (int tick = 1; tick <= 12; ++tick) {
        int count = 0;
        for (size_t i = 0; i < units.size(); ++i)
            if (refreshes(units[i])) {
                ++count;
                if (refreshedOn[i] < 0)
                    refreshedOn[i] = tick;
            }
        EXPECT_LE(count, 1) << "tick " << tick << ": units placed together refresh together";
    }
    for (size_t i = 0; i < units.size(); ++i)
        EXPECT_GE(refreshedOn[i], 1) << "unit " << i << " never refreshed again";
}

// Between its choice ticks a fighter keeps the target its attack order
// holds, even when a better one stands by; on its choice tick, or at once
// when the target becomes unusable, it chooses again.
TEST_F(CombatRhythmTest, AFightIsChosenAgainOnItsChoiceTickOrWhenItsTargetBecomesUnusable) {
    enum class EChange { None, Ignored, LostFromSight };
    const struct {
        const char* name;
        EChange change;
        bool choiceTick;
        bool keepsTarget;
    } rows[] = {
        {"between choice ticks", EChange::None, false, true},
        {"on its choice tick", EChange::None, true, false},
        {"target ignored", EChange::Ignored, false, false},
        {"target lost from sight", EChange::LostFromSight, false, false},
    };
    for (size_t r = 0; r < std::size(rows); ++r) {
        const auto& row = rows[r];
        SCOPED_TRACE(row.name);
        const float x = 20.0f + 24.0f * static_cast<float>(r);
        CUnit* unit = MakeFighter({x, 20.0f, 0.0f});
        CUnit* held = MakeEnemy({x, 30.0f, 0.0f});
        CUnit* better = MakeEnemy({x + 1.0f, 22.0f, 0.0f});
        // A third in view: a choice among several is a choice, not the one enemy left.
        MakeEnemy({x - 2.0f, 34.0f, 0.0f});
        CUnitAI& ai = Half(unit).ai;
        ai.combatActions.Build(*unit);
        Look(unit);
        ASSERT_TRUE(Perception(unit).IsSeen(held));
        ASSERT_TRUE(Perception(unit).IsSeen(better));
        ai.enemyInSight = 1;
        ai.orderMode = CUnitAI::kOrderAttack;
        ai.orderTarget = held;
        CMotivationAggression aggression;
        aggression.target = held;

        int32_t tick = 200;
        while (CMotivationAggression::IsChoiceTick(tick, unit->GetKey()) != row.choiceTick)
            ++tick;
        world.tickCounter = tick;
        world.GetPathBudget().StartTick();
        if (row.change == EChange::Ignored)
            Perception(unit).Ignore(held, 5);
        if (row.change == EChange::LostFromSight)
            Perception(unit).Forget(held);

        EXPECT_EQ(aggression.GetPower(ai), CMotivationAggression::kFightPower);
        EXPECT_EQ(aggression.chosenTarget, row.keepsTarget ? held : better);
        EXPECT_EQ(aggression.chosenSlot, -1);
        ai.orderTarget.Clear();
        aggression.target.Clear();
    }
}

// A computer unit whose choice needs a search while the tick's searches are
// spent waits a tick without giving the target up; a player's unit never waits.
TEST_F(CombatRhythmTest, AChoiceWhoseSearchIsOverTheBudgetWaitsWithoutIgnoringTheTarget) {
    const struct {
        const char* name;
        bool player;
    } rows[] = {{"computer unit", false}, {"player's unit", true}};
    for (size_t r = 0; r < std::size(rows); ++r) {
        const auto& row = rows[r];
        SCOPED_TRACE(row.name);
        const float x = 20.0f + 40.0f * static_cast<float>(r);
        CUnit* unit = MakeFighter({x, 20.0f, 0.0f});
        CUnit* enemy = MakeEnemy({x, 28.0f, 0.0f});
        if (row.player)
            GivePlayer(unit, 2);
        CUnitAI& ai = Half(unit).ai;
        CCombatActionList& actions = ai.combatActions;
        actions.Build(*unit);
        std::vector<CUnit*> enemies{enemy};

        SpendPathBudget();
        const size_t waiting = world.GetPathBudget().Waiting();
        SCombatChoice choice;
        actions.Choose(ai, choice, enemies, unit->localPosition, false, false);
        EXPECT_FALSE(ai.perception.IsIgnored(enemy));
        if (row.player) {
            EXPECT_EQ(choice, (SCombatChoice{-1, enemy}));
            EXPECT_EQ(world.GetPathBudget().Waiting(), waiting);
            continue;
        }
        EXPECT_EQ(choice, SCombatChoice{}) << "not now";
        EXPECT_EQ(world.GetPathBudget().Waiting(), waiting + 1);

        // Next tick its ticket comes first, however many others ask before it.
        CPathBudget& budget = world.GetPathBudget();
        budget.StartTick();
        for (int32_t key = 800000; budget.Admit(key, true); ++key) {
        }
        actions.Choose(ai, choice, enemies, unit->localPosition, false, false);
        EXPECT_EQ(choice, (SCombatChoice{-1, enemy}));
        EXPECT_FALSE(ai.perception.IsIgnored(enemy));
    }
}
