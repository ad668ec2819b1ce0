// An approach's re-route and the world's path budget: who may wait a tick.

#include "tests/rules/UnitServerFixture.h"

#include "ai/PathBudget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace {

void AttackWith(CUnitServer& half, CBaseObject* target) {
    half.currentAction.Empty();
    half.currentAction.type = CommandAttack;
    half.currentAction.argument = CHitRecord::kAnyPart;
    half.currentAction.target = target;
}

} // namespace

// A computer unit whose last plan already led to its target keeps its walk
// or stand for a tick when the tick's searches are spent, and re-routes
// first thing next tick. A player's unit, and a unit with no plan toward the
// target yet (the first plan of a new command), plan at once whatever the
// budget says.
TEST_F(UnitServerTest, AnApproachReRouteWaitsForThePathBudgetOnlyWhenItMay) {
    const struct {
        const char* name;
        bool planned;
        int32_t motion;
        bool player;
        bool waits;
    } rows[] = {
        {"computer unit walking to its target", true, MotionWalking, false, true},
        {"computer unit standing where its walk ended", true, MotionStanding, false, true},
        {"player's unit walking to its target", true, MotionWalking, true, false},
        {"computer unit with a new command", false, MotionStopped, false, false},
    };
    for (size_t r = 0; r < std::size(rows); ++r) {
        const auto& row = rows[r];
        SCOPED_TRACE(row.name);
        const float x = 20.0f + 25.0f * static_cast<float>(r);
        CUnit* unit = MakeUnit("townsman", {x, 20.0f, 0.0f});
        CUnit* target = MakeUnit("grey_wolf", {x, 28.0f, 0.0f}, 2);
        if (row.player)
            GivePlayer(unit, 1);
        CUnitServer& half = Half(unit);
        AttackWith(half, target);
        unit->SetMotionSpeeds(1.0f, 1.0f);
        half.nextStrikeTick = -100;
        half.motionState = MotionStopped;
        CPathBudget& budget = world.GetPathBudget();

        world.tickCounter = 100;
        budget.StartTick();
        if (row.planned) {
            half.Approach();
            ASSERT_EQ(half.motionState, MotionWalking);
            if (row.motion == MotionStanding) {
                half.StandStill();
                half.motionState = MotionStanding;
            }
        }
        // The target steps aside: the plan no longer ends at it.
        PlaceUnit(target, {x + 3.0f, 28.0f, 0.0f});
        const CVector3 plannedTo = half.moveOrder.requestedTarget;

        world.tickCounter = 101;
        budget.StartTick();
        // Every search that may wait is spent; the last asker found no room and waits.
        for (int32_t key = 900000; budget.Admit(key, true); ++key) {
        }
        const size_t waiting = budget.Waiting();
        half.Approach();
        if (!row.waits) {
            EXPECT_EQ(half.motionState, MotionWalking);
            EXPECT_GT(half.moveOrder.requestedTarget.x, x + 1.0f) << "re-routed toward the target's new place";
            EXPECT_EQ(budget.Waiting(), waiting);
            half.currentAction.Empty();
            continue;
        }
        EXPECT_EQ(half.motionState, row.motion) << "the walk or stand goes on as it was";
        EXPECT_EQ(half.moveOrder.requestedTarget.x, plannedTo.x);
        EXPECT_EQ(half.replanTick, 102);
        EXPECT_EQ(budget.Waiting(), waiting + 1);

        world.tickCounter = 102;
        budget.StartTick();
        for (int32_t key = 800000; budget.Admit(key, true); ++key) {
        }
        const size_t waitingNow = budget.Waiting();
        half.Approach();
        EXPECT_EQ(half.motionState, MotionWalking);
        EXPECT_GT(half.moveOrder.requestedTarget.x, x + 1.0f) << "its ticket came before the newer requests";
        EXPECT_EQ(budget.Waiting(), waitingNow - 1) << "its ticket is used";
        half.currentAction.Empty();
    }
}
