#include "tests/rules/UnitServerFixture.h"

#include "ai/PlayerMotivation.h"
#include "ai/AIMap.h"
#include "ai/MovePlan.h"
#include "ai/ObjectGrid.h"
#include "client/WorldClient.h"
#include "world/MapObjectManager.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "server/PlayerServer.h"
#include "server/Player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// A map object that glides at a steady velocity from `origin` (its position
// at tick 0) and may offer use points. Nobody owns it: the test keeps it.
class CTestGlider : public CMapObject {
public:
    CTestGlider() { refCount = 1; }
    const char* GetClassName() const override { return "CTestGlider"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
    CVector3 GetPosition(CVector3& out, int32_t time) override {
        return out = CVector3::Add(origin, CVector3::Scale(velocity, static_cast<float>(time)));
    }
    CVector3 GetPosition(CVector3& out) override { return out = localPosition; }
    int IsMoving() override { return velocity.x != 0.0f || velocity.y != 0.0f; }
    float GetMoveSpeed() override { return std::hypot(velocity.x, velocity.y); }
    void GetUsePoints(std::vector<CVector3>& points, float /*value*/) override { points = usePoints; }

    // Puts the glider where it is at `tick`.
    void MoveTo(int32_t tick) { GetPosition(localPosition, tick); }

    CVector3 origin;
    CVector3 velocity;
    std::vector<CVector3> usePoints;
};

CVector3 FacingOf(const CUnit* unit) {
    const CVector3 axis = unit->localOrientation.GetAxisY();
    return {-axis.x, -axis.y, 0.0f};
}

float Ground(const CVector3& a, const CVector3& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

void AimAttackAt(CUnitServer& half, CBaseObject* target) {
    half.currentAction.Empty();
    half.currentAction.type = CommandAttack;
    half.currentAction.argument = CHitRecord::kAnyPart;
    half.currentAction.target = target;
}

constexpr float kNoLimit = 1000000.0f;

// Empties the unit's current action (and so lets go of a test-owned target)
// before that target goes away.
class CActionGuard {
public:
    explicit CActionGuard(CUnitServer& owner) : half(owner) {}
    ~CActionGuard() { half.currentAction.Empty(); }
    CActionGuard(const CActionGuard&) = delete;
    CActionGuard& operator=(const CActionGuard&) = delete;

private:
    CUnitServer& half;
};

} // namespace

// ---- Walking --------------------------------------------------------------------------

TEST_F(UnitServerTest, WalkFollowsItsPathTickByTickAndStopsAtItsEnd) {
    const struct {
        const char* name;
        CVector3 start;
        CVector3 goal;
    } rows[] = {
        {"east", {20.0f, 20.0f, 0.0f}, {25.1f, 20.0f, 0.0f}},
        {"south", {10.0f, 10.0f, 0.0f}, {10.0f, 6.7f, 0.0f}},
        {"north-west", {14.0f, 13.0f, 0.0f}, {11.5f, 15.5f, 0.0f}},
        {"ahead", {2.0f, 2.0f, 0.0f}, {2.2f, 9.0f, 0.0f}},
    };
    // Tile coordinates per tick (twice world units) and radians per tick.
    constexpr float kSpeed = 0.25f;
    constexpr float kTurnRate = 0.3f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", row.start); // facing +y
        CUnitServer& half = Half(unit);
        ASSERT_TRUE(half.RequestPath(row.goal, kNoLimit));
        EXPECT_EQ(half.motionState, MotionWalking);
        unit->SetMotionSpeeds(kSpeed, kTurnRate);

        const float distance = Ground(row.start, row.goal);
        // A walk that leaves far off the unit's facing turns on the spot first.
        const int turnTicks = static_cast<int>(std::floor(std::fabs(unit->motionPath.GetTurnAngle()) / kTurnRate));
        float remaining = distance;
        CVector3 lastStep;
        int ticks = 0;
        while (half.motionState == MotionWalking && ticks < 1000) {
            const CVector3 before = unit->localPosition;
            half.StepWalk();
            ++world.tickCounter;
            ++ticks;
            const float now = Ground(unit->localPosition, row.goal);
            if (ticks <= turnTicks) {
                EXPECT_EQ(now, distance) << "turning on the spot, tick " << ticks;
            } else {
                EXPECT_LT(now, remaining) << "tick " << ticks;
                lastStep = CVector3::Subtract(unit->localPosition, before);
            }
            remaining = now;
            if (half.motionState == MotionWalking) {
                EXPECT_TRUE(unit->movingFlag) << "tick " << ticks;
            }
        }
        // The curve through the tiles is hardly longer than the straight line.
        const float walkTicks = 2.0f * distance / kSpeed;
        EXPECT_GE(ticks, turnTicks + static_cast<int>(walkTicks * 0.95f));
        EXPECT_LE(ticks, turnTicks + static_cast<int>(walkTicks * 1.1f) + 2);
        EXPECT_EQ(half.motionState, MotionStopped);
        EXPECT_FLOAT_EQ(unit->localPosition.x, row.goal.x);
        EXPECT_FLOAT_EQ(unit->localPosition.y, row.goal.y);
        EXPECT_FALSE(unit->movingFlag);
        EXPECT_EQ(half.approachFailed, 0);
        EXPECT_EQ(half.moveOrder.order.type, MoveOrderStand);
        EXPECT_TRUE(world.GetObjectGrid().Contains(unit));
        // It ends facing the way it took its last step.
        const CVector3 facing = FacingOf(unit);
        EXPECT_GT(CVector3::Dot(facing, lastStep) / std::hypot(lastStep.x, lastStep.y), 0.95f);
    }
}

// A path longer than one slice of 32 tiles is walked slice by slice: the unit
// keeps walking the whole rest of the path while its plan hands out the next
// slice, and stops only at the end of the last.
TEST_F(UnitServerTest, ALongWalkGoesOnSliceBySliceToItsEnd) {
    CUnit* unit = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    CUnitServer& half = Half(unit);
    unit->SetHeading({1.0f, 0.2f, 0.0f});
    const CVector3 goal{50.0f, 16.0f, 0.0f}; // 80 tiles east, 12 north
    ASSERT_TRUE(half.RequestPath(goal, kNoLimit));
    // Every slice rebuilds the path at the speeds of the unit's pose.
    const float speed = unit->GetMoveSpeed();
    ASSERT_GT(speed, 0.0f);
    ASSERT_EQ(half.moveOrder.lastSlice, 0);
    ASSERT_EQ(half.moveOrder.order.nodes.Count(), 32u);
    EXPECT_EQ(unit->moveOrder.nodes.Count(), 81u) << "the unit walks the whole path at once";

    int slices = 1;
    int ticks = 0;
    CVector3 before = unit->localPosition;
    while (half.motionState == MotionWalking && ticks < 10000) {
        const int32_t sliceStart = half.moveOrder.order.startTick;
        half.StepWalk();
        ++world.tickCounter;
        ++ticks;
        if (half.moveOrder.order.startTick != sliceStart && half.motionState == MotionWalking) {
            ++slices;
            EXPECT_LE(half.moveOrder.order.nodes.Count(), 32u);
            EXPECT_EQ(unit->moveOrder.startX, 2.0f * unit->localPosition.x) << "the rest starts where the unit is";
        }
        // World units, half the speed; a slice's start (a tick before the world's) may add one tick's way.
        EXPECT_LE(Ground(unit->localPosition, before), speed * 1.05f) << "tick " << ticks;
        EXPECT_LT(Ground(unit->localPosition, goal), Ground(before, goal)) << "tick " << ticks;
        before = unit->localPosition;
    }
    EXPECT_EQ(slices, 3);
    EXPECT_EQ(half.motionState, MotionStopped);
    EXPECT_EQ(half.approachFailed, 0);
    EXPECT_FLOAT_EQ(unit->localPosition.x, goal.x);
    EXPECT_FLOAT_EQ(unit->localPosition.y, goal.y);
}

// A hit reaction asked for on the walk's last step takes that tick: the unit
// arrives and stops one tick later.
TEST_F(UnitServerTest, ReactionOnTheLastStepOfAWalkDelaysTheArrival) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    CUnitServer& half = Half(unit);
    ASSERT_TRUE(half.RequestPath({20.0f, 20.45f, 0.0f}, kNoLimit));
    unit->SetMotionSpeeds(0.5f, 0.3f); // a quarter of a world unit a tick
    half.StepWalk();
    ASSERT_EQ(half.motionState, MotionWalking);
    EXPECT_FLOAT_EQ(unit->localPosition.y, 20.25f);

    ++world.tickCounter;
    half.requestedReaction = 0x800000;
    half.StepWalk();
    EXPECT_EQ(half.motionState, MotionWalking);
    EXPECT_FLOAT_EQ(unit->localPosition.y, 20.25f);

    ++world.tickCounter;
    half.requestedReaction = -1;
    half.StepWalk();
    EXPECT_EQ(half.motionState, MotionStopped);
    EXPECT_FLOAT_EQ(unit->localPosition.y, 20.45f);
}

TEST_F(UnitServerTest, TurnFollowsTheTurnOrderAtItsSpeedAndStopsFacingTheDirection) {
    constexpr float kRate = 0.3f;
    const struct {
        const char* name;
        float angle; // from the unit's +y facing, to the left
    } rows[] = {{"a little", 0.2f}, {"a quarter", 1.5707964f}, {"almost round", 2.9f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        CUnitServer& half = Half(unit);
        const CVector3 goal{-std::sin(row.angle), std::cos(row.angle), 0.0f};
        half.moveOrder.SetupTurn(world.tickCounter, *unit, goal, kRate);
        unit->UpdateMotion();
        half.motionState = MotionTurning;

        int ticks = 0;
        while (half.motionState == MotionTurning && ticks < 100) {
            half.StepWalk();
            ++world.tickCounter;
            ++ticks;
        }
        // The order starts with this tick: the turn is made once more than angle / rate ticks have passed.
        EXPECT_EQ(ticks, static_cast<int>(std::floor(row.angle / kRate)) + 2);
        EXPECT_EQ(half.motionState, MotionStopped);
        const CVector3 facing = FacingOf(unit);
        EXPECT_NEAR(facing.x, goal.x, 1e-4f);
        EXPECT_NEAR(facing.y, goal.y, 1e-4f);
        EXPECT_FLOAT_EQ(unit->localPosition.x, 0.0f);
        EXPECT_FLOAT_EQ(unit->localPosition.y, 0.0f);
        EXPECT_FALSE(unit->movingFlag) << "turning on the spot is not moving";
    }
}

TEST_F(UnitServerTest, PathThatCannotBeFoundStopsTheUnitAndMarksTheApproachFailed) {
    CUnit* unit = MakeUnit("townsman", {1.0f, 2.0f, 0.0f});
    CUnitServer& half = Half(unit);
    half.walkAnimationSet = 1;
    half.motionState = MotionWalking;

    // Farther than any zone reaches (a point just off the map is walked toward).
    EXPECT_FALSE(half.RequestPath({20000.0f, 0.0f, 0.0f}, kNoLimit));

    EXPECT_EQ(half.motionState, MotionStopped);
    EXPECT_EQ(half.approachFailed, 1);
    EXPECT_EQ(half.walkAnimationSet, 0);
    EXPECT_EQ(half.moveOrder.order.type, MoveOrderStand);
    EXPECT_FLOAT_EQ(unit->localPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(unit->localPosition.y, 2.0f);
}

// Two units side by side whose paths were planned each before the other came,
// each stepping onto the other: the first steps, then the second. Allies
// attacking one target find the chain of blockers leading back and the
// second re-plans; other allies wait for each other; a unit of another
// player is waited for, unless it is slower: then it is walked round.
TEST_F(UnitServerTest, UnitsBlockingEachOtherWaitReplanOrBreakTheRing) {
    const struct {
        const char* name;
        int32_t secondPlayer;
        bool sameTarget;
        float secondSpeed; // relative to the first's
        int32_t firstReplans, secondReplans;
        bool firstWaits, secondWaits;
        bool firstRemembers, secondRemembers;
    } rows[] = {
        {"allies attacking one target: the ring is broken", 1, true, 1.0f, 0, 1, true, false, false, false},
        {"allies attacking two targets wait", 1, false, 1.0f, 0, 0, true, true, true, true},
        {"units of two players wait", 3, true, 1.0f, 0, 0, true, true, false, false},
        {"a slower unit of another player is walked round", 3, true, 0.5f, 1, 0, false, true, false, false},
    };
    float y = -10.0f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        y += 25.0f; // each row's units away from the earlier rows'
        CUnit* target = MakeUnit("grey_wolf", {80.0f, y + 0.5f, 0.0f}, 2);
        CUnit* other = MakeUnit("grey_wolf", {80.0f, y - 6.0f, 0.0f}, 2);
        // Face to face, each one's first step enters the tile between them.
        CUnit* a = MakeUnit("townsman", {105.0f, y, 0.0f}, 1);
        CUnit* b = MakeUnit("townsman", {104.499f, y, 0.0f}, row.secondPlayer);
        CUnitServer& first = Half(a);
        CUnitServer& second = Half(b);
        AimAttackAt(first, target);
        AimAttackAt(second, row.sameTarget ? target : other);
        a->PackVitals(); // the walking speeds come from the packed characteristics
        b->PackVitals();
        // Facing the way they walk, so that the first step heads for the next tile.
        a->SetHeading({-1.0f, 0.0f, 0.0f});
        b->SetHeading({1.0f, 0.0f, 0.0f});
        // Each plans its way while the other is not there, or the search
        // would lead it round the other.
        CObjectGrid& grid = world.GetObjectGrid();
        ASSERT_TRUE(grid.Remove(b));
        ASSERT_TRUE(first.RequestPath({95.0f, y, 0.0f}, kNoLimit));
        ASSERT_TRUE(grid.Add(b));
        ASSERT_TRUE(grid.Remove(a));
        ASSERT_TRUE(second.RequestPath({115.0f, y, 0.0f}, kNoLimit));
        ASSERT_TRUE(grid.Add(a));
        ASSERT_GT(a->GetMoveSpeed(), 0.0f);
        b->SetMotionSpeeds(a->GetMoveSpeed() * row.secondSpeed, 0.3f);
        // Bodies wide enough for each to stand on the other's next step; both
        // stamp the second layer, which the map answers as an obstacle (reason 2).
        for (const auto& [unit, radius] : {std::pair{a, 0.75f}, std::pair{b, 1.2f}}) {
            ASSERT_TRUE(grid.Remove(unit));
            unit->radius = radius;
            unit->secondLayerFlag = 1;
            ASSERT_TRUE(grid.Add(unit));
        }

        const size_t stampEntries = world.GetAIMap().GetStampLayer(1).EntryCount();
        first.StepWalk();
        second.StepWalk();

        // Nobody stepped onto the other.
        EXPECT_FLOAT_EQ(a->localPosition.x, 105.0f);
        EXPECT_FLOAT_EQ(b->localPosition.x, 104.499f);
        EXPECT_EQ(first.replanCount, row.firstReplans);
        EXPECT_EQ(second.replanCount, row.secondReplans);
        EXPECT_EQ(first.timelineFrozen, row.firstWaits ? 1 : 0);
        EXPECT_EQ(second.timelineFrozen, row.secondWaits ? 1 : 0);
        EXPECT_EQ(first.isBlocked, row.firstRemembers ? 1 : 0);
        EXPECT_EQ(second.isBlocked, row.secondRemembers ? 1 : 0);
        EXPECT_EQ(first.blockedBy.Get(), row.firstRemembers ? static_cast<CBaseObject*>(b) : nullptr);
        EXPECT_EQ(second.blockedBy.Get(), row.secondRemembers ? static_cast<CBaseObject*>(a) : nullptr);
        EXPECT_FALSE(a->movingFlag);
        EXPECT_EQ(world.GetAIMap().GetStampLayer(1).EntryCount(), stampEntries)
            << "a pinned area is unpinned after the search";
        EXPECT_EQ(first.motionState, MotionWalking);
        EXPECT_EQ(second.motionState, MotionWalking);
    }
}

TEST_F(UnitServerTest, FriendlyUnitsInTheWayAreLiftedOutOfTheGridAndPutBack) {
    CUnit* walker = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 1);
    CPlayer* player = GivePlayer(walker, 1);
    player->kind = 1;
    CUnit* follower = MakeUnit("townsman", {18.0f, 20.0f, 0.0f}, 1);
    CUnit* friendWalking = MakeUnit("townsman", {16.0f, 20.0f, 0.0f}, 1);
    CUnit* idle = MakeUnit("townsman", {14.0f, 20.0f, 0.0f}, 1);
    CUnit* nearGoal = MakeUnit("grey_wolf", {40.0f, 21.0f, 0.0f}, 5);
    CUnit* selectedNearGoal = MakeUnit("townsman", {40.0f, 19.0f, 0.0f}, 1);
    for (CUnit* unit : {follower, friendWalking, idle, selectedNearGoal})
        GivePlayer(unit, 1);
    Half(follower).ai.AddMotivation(MakeMotivation<CMotivationPlayer>());
    Half(follower).ai.FindPlayerMotivation()->SetLeader(Half(follower).ai, walker);
    Half(friendWalking).pendingCommand.type = CommandWalk;
    // The player's client has it in view.
    CAlignedArray<SVisibleEntry> inView;
    inView.SetSize(1);
    inView[0] = MakeVisibleEntry(selectedNearGoal);
    CAlignedArray<SVisibleEntry> arrived;
    CAlignedArray<SVisibleEntry> left;
    CAlignedArray<SVisibleEntry> kept;
    DiffSortedSets(player->GetServerEnd()->visibleObjects, inView, arrived, left, kept);

    CObjectGrid& grid = world.GetObjectGrid();
    CUnitServer& half = Half(walker);
    std::vector<CUnit*> lifted;
    half.CollectBlockers(lifted, {40.0f, 20.0f, 0.0f}, true);

    std::vector<CUnit*> expected{nearGoal, follower, friendWalking};
    std::sort(lifted.begin(), lifted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lifted, expected);
    for (CUnit* unit : expected)
        EXPECT_FALSE(grid.Contains(unit));
    EXPECT_TRUE(grid.Contains(idle));
    EXPECT_TRUE(grid.Contains(selectedNearGoal));
    EXPECT_TRUE(grid.Contains(walker));

    half.RestoreBlockers(lifted);
    EXPECT_TRUE(lifted.empty());
    for (CUnit* unit : expected)
        EXPECT_TRUE(grid.Contains(unit));

    // Without only-walkers the walking friend stays; a player of another kind lifts nobody.
    half.CollectBlockers(lifted, {21.0f, 20.0f, 0.0f}, false);
    EXPECT_EQ(lifted, std::vector<CUnit*>{follower});
    half.RestoreBlockers(lifted);
    player->kind = 0;
    half.CollectBlockers(lifted, {40.0f, 20.0f, 0.0f}, true);
    EXPECT_TRUE(lifted.empty());
}

// ---- Approaching --------------------------------------------------------------------

// The unit aims at where the target will be n ticks from now, n being the
// time to close the distance at its own speed, held to 2..64.
TEST_F(UnitServerTest, ApproachAimsAtTheMovingTargetsPositionNTicksAhead) {
    constexpr float kSpeed = 0.2f;
    const struct {
        const char* name;
        float beyondReach;
        int32_t n;
    } rows[] = {
        {"close: at least 2 ticks", 0.1f, 2},
        {"middle", 4.0f, 20},
        {"far: at most 64 ticks", 30.0f, 64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.tickCounter = 100;
        const CVector3 here{20.0f, 20.0f, 0.0f};
        CUnit* unit = MakeUnit("townsman", here);
        CUnitServer& half = Half(unit);
        CTestGlider glider;
        CActionGuard guard(half);
        AimAttackAt(half, &glider);
        const float reach = half.ActionReach(half.currentAction);
        // It glides across the line to the unit, so only the unit's speed closes the gap.
        glider.velocity = {0.01f, 0.0f, 0.0f};
        glider.origin = {here.x - glider.velocity.x * 100.0f, here.y + reach + row.beyondReach, 0.0f};
        glider.MoveTo(100);
        glider.SetHeading({1.0f, 0.0f, 0.0f});
        unit->SetMotionSpeeds(kSpeed, 0.3f);
        half.motionState = MotionStopped;
        half.nextStrikeTick = -100;

        const float d = Ground(unit->localPosition, glider.localPosition);
        const int32_t n =
            std::clamp(static_cast<int32_t>(std::nearbyint((d - reach) / kSpeed)), int32_t{2}, int32_t{64});
        ASSERT_EQ(n, row.n) << "the row's distance does not give the n it is named after";

        half.Approach();

        EXPECT_EQ(half.replanTick, 100 + n);
        EXPECT_EQ(half.motionState, MotionWalking);
        CVector3 meeting;
        glider.GetPosition(meeting, 100 + n);
        EXPECT_NEAR(half.moveOrder.requestedTarget.x, here.x + 0.999f * (meeting.x - here.x), 1e-4f);
        EXPECT_NEAR(half.moveOrder.requestedTarget.y, here.y + 0.999f * (meeting.y - here.y), 1e-4f);
        EXPECT_FLOAT_EQ(half.moveOrder.requestedTarget.z, unit->GetChaseLimit(d) + 5.0f);
        EXPECT_EQ(half.approachFailed, 0);
    }
}

TEST_F(UnitServerTest, ApproachKeepsWalkingWithoutReplanningWhileTheMeetingIsMoreThan15TicksAway) {
    world.tickCounter = 0;
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    CUnitServer& half = Half(unit);
    CTestGlider glider;
    CActionGuard guard(half);
    AimAttackAt(half, &glider);
    glider.origin = {20.0f, 60.0f, 0.0f};
    glider.velocity = {0.3f, 0.0f, 0.0f};
    glider.MoveTo(0);
    glider.SetHeading({1.0f, 0.0f, 0.0f});
    unit->SetMotionSpeeds(0.2f, 0.3f);
    half.motionState = MotionStopped;
    half.nextStrikeTick = -1000;

    half.Approach();
    ASSERT_EQ(half.motionState, MotionWalking);
    const int32_t firstPlan = half.replanTick;
    ASSERT_GT(firstPlan, 16);
    const CVector3 firstTarget = half.moveOrder.requestedTarget;

    for (int32_t now = 1; firstPlan - now > 15; ++now) {
        world.tickCounter = now;
        glider.MoveTo(now);
        half.Approach();
        ASSERT_EQ(half.replanTick, firstPlan) << "re-planned at tick " << now;
        ASSERT_FLOAT_EQ(half.moveOrder.requestedTarget.x, firstTarget.x) << "tick " << now;
    }
    const int32_t now = firstPlan - 15;
    world.tickCounter = now;
    glider.MoveTo(now);
    half.Approach();
    EXPECT_GE(half.replanTick, now + 2);
    EXPECT_LE(half.replanTick, now + 64);
    EXPECT_NE(half.replanTick, firstPlan);
    EXPECT_GT(half.moveOrder.requestedTarget.x, firstTarget.x + 1.0f) << "the new meeting point follows the glider";
}

TEST_F(UnitServerTest, ApproachStandsStillWhenTheStillTargetIsInReach) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* target = MakeUnit("grey_wolf", {0.0f, 1.0f, 0.0f}, 2);
    CUnitServer& half = Half(unit);
    AimAttackAt(half, target);
    ASSERT_LE(1.0f, half.ActionReach(half.currentAction));
    half.motionState = MotionWalking;

    half.Approach();

    EXPECT_EQ(half.motionState, MotionStanding);
    EXPECT_EQ(half.moveOrder.order.type, MoveOrderStand);
    EXPECT_EQ(half.approachFailed, 0);
}

TEST_F(UnitServerTest, ApproachToAPointThatCannotBeReachedGivesTheActionUp) {
    const struct {
        const char* name;
        int32_t type;
        int32_t ack;
    } rows[] = {
        {"attack", CommandAttack, AckCannotApproachAttack},
        {"interaction", CommandInteract, AckCannotApproach},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}, 1);
        CPlayer* player = GivePlayer(unit, 1);
        ForgetRecords(player);
        CUnitServer& half = Half(unit);
        half.currentAction.Empty();
        half.currentAction.type = row.type;
        half.currentAction.flag = 1;
        half.currentAction.point = {3000.0f, 0.0f, 0.0f};

        half.Approach();

        EXPECT_EQ(Acks(player), std::vector<int32_t>{row.ack});
        EXPECT_EQ(half.actionEnded, 1);
        EXPECT_EQ(half.currentAction.type, CommandNone);
    }
}

// ---- Route previews ---------------------------------------------------------------------

TEST_F(UnitServerTest, PathPreviewTellsThePlayerWhetherTheRouteArrives) {
    enum EOrder { Arrives, EndsShort, NoPath };
    const struct {
        const char* name;
        EOrder order;
        bool hasLeader;
        bool followsLeader;
        int32_t kind;
        int32_t shortFlag;
        std::vector<int32_t> acks;
    } rows[] = {
        {"arrives", Arrives, false, false, 0, 0, {AckPathFound}},
        {"ends short", EndsShort, false, false, 0, 1, {AckCannotApproach}},
        {"no path", NoPath, false, false, 3, 1, {AckCannotApproach}},
        {"a unit with a leader hears nothing", Arrives, true, false, 0, 0, {}},
        {"a follower sends no preview", Arrives, true, true, -1, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 1);
        CUnit* leader = MakeUnit("townsman", {23.0f, 20.0f, 0.0f}, 1);
        CPlayer* player = GivePlayer(unit, 1);
        ForgetRecords(player);
        CUnitServer& half = Half(unit);
        if (row.hasLeader) {
            half.ai.AddMotivation(MakeMotivation<CMotivationPlayer>());
            half.ai.FindPlayerMotivation()->SetLeader(half.ai, leader);
        }
        if (row.followsLeader)
            half.ai.orderMode = CUnitAI::kOrderFollowLeader;

        CMovePlan order;
        const bool found =
            row.order != NoPath && world.GetAIMap().FindPath(*unit, {30.0f, 20.0f, 0.0f}, order, kNoLimit, 0.0f);
        if (row.order == EndsShort)
            order.finalX = 50.0f; // the path ends at world x 25

        half.SendPathPreview(order, found);

        EXPECT_EQ(Acks(player), row.acks);
        if (row.kind < 0) {
            EXPECT_TRUE(Previews(player).empty());
            continue;
        }
        ASSERT_EQ(Previews(player).size(), 1u);
        const SPreview preview = Previews(player)[0];
        EXPECT_EQ(preview.kind, row.kind);
        EXPECT_EQ(preview.shortFlag, row.shortFlag);
        EXPECT_EQ(preview.unitKey, unit->key);
        EXPECT_FLOAT_EQ(preview.value, 1000000.0f);
        EXPECT_EQ(preview.pathNodes == 0, row.kind == 3);
    }
}

TEST_F(UnitServerTest, PreviewOfAnAttackSendsTheRouteWithTheTimeToTheHit) {
    constexpr float kSpeed = 0.25f;
    const struct {
        const char* name;
        CVector3 unitAt; // apart from the other rows' units, which stay in the way
        CVector3 targetAt;
        bool accepted;
        int32_t kind;
        int32_t shortFlag;
    } rows[] = {
        {"already in reach", {20.0f, 20.0f, 0.0f}, {20.0f, 21.0f, 0.0f}, true, 3, 0},
        {"a walk away", {40.0f, 20.0f, 0.0f}, {40.0f, 32.0f, 0.0f}, true, 2, 0},
        {"beyond the map's edge", {60.0f, 20.0f, 0.0f}, {1030.0f, 20.0f, 0.0f}, false, 2, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", row.unitAt, 1);
        CUnit* target = MakeUnit("grey_wolf", row.targetAt, 2);
        CPlayer* player = GivePlayer(unit, 1);
        ForgetRecords(player);
        unit->SetMotionSpeeds(kSpeed, 0.3f);
        CUnitServer& half = Half(unit);
        CUnitCommand command;
        command.type = CommandAttack;
        command.argument = CHitRecord::kAnyPart;
        command.target = target;
        const float reach = half.ActionReach(command);

        EXPECT_EQ(half.PreviewAction(command, 3), row.accepted);

        EXPECT_EQ(Acks(player), std::vector<int32_t>{row.accepted ? 3 : AckCannotApproachAttack});
        ASSERT_EQ(Previews(player).size(), 1u);
        const SPreview preview = Previews(player)[0];
        EXPECT_EQ(preview.kind, row.kind);
        EXPECT_EQ(preview.shortFlag, row.shortFlag);
        if (row.kind == 2 && row.accepted) {
            // Counted in steps of 5 ticks until the unit would stand in reach
            // (the speed is in tile coordinates, twice world units).
            const float walk = (row.targetAt.y - row.unitAt.y - reach) / (kSpeed / 2.0f);
            EXPECT_FLOAT_EQ(preview.value, 5.0f * std::ceil(walk / 5.0f));
            EXPECT_FALSE(preview.pathNodes == 0);
        }
    }
}

TEST_F(UnitServerTest, InteractionWalksToTheCheapestReachableUsePoint) {
    const struct {
        const char* name;
        std::vector<CVector3> usePoints;
        bool accepted;
        CVector3 chosen;
    } rows[] = {
        {"cheapest of three",
         {{26.0f, 20.0f, 0.0f}, {21.0f, 21.5f, 0.0f}, {17.0f, 20.0f, 0.0f}},
         true,
         {21.0f, 21.5f, 0.0f}},
        // A point off the map is walked toward only as far as the map goes: the path ends short of it.
        {"the only reachable one", {{1500.0f, 20.0f, 0.0f}, {24.0f, 24.0f, 0.0f}}, true, {24.0f, 24.0f, 0.0f}},
        {"none reachable", {{1500.0f, 20.0f, 0.0f}, {20.0f, -2000.0f, 0.0f}}, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f}, 1);
        CPlayer* player = GivePlayer(unit, 1);
        ForgetRecords(player);
        CTestGlider lever;
        lever.localPosition = lever.origin = {22.0f, 22.0f, 0.0f};
        lever.usePoints = row.usePoints;
        CUnitCommand command;
        command.type = CommandInteract;
        command.argument = InteractScience;
        command.target = &lever;

        CMovePlan order;
        EXPECT_EQ(Half(unit).FindUsePoint(command, order), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(command.flag, 1);
            EXPECT_FLOAT_EQ(command.point.x, row.chosen.x);
            EXPECT_FLOAT_EQ(command.point.y, row.chosen.y);
            EXPECT_EQ(order.order.type, MoveOrderPath);
            EXPECT_FLOAT_EQ(order.finalX, 2.0f * row.chosen.x) << "the path ends on the use point";
            EXPECT_FLOAT_EQ(order.finalY, 2.0f * row.chosen.y);
        } else {
            EXPECT_EQ(command.flag, 0);
            // The preview of such a command refuses it with 14.
            CUnitCommand again;
            again.type = CommandInteract;
            again.argument = InteractScience;
            again.target = &lever;
            EXPECT_FALSE(Half(unit).PreviewAction(again, 5));
            EXPECT_EQ(Acks(player), std::vector<int32_t>{AckCannotApproach});
            ASSERT_EQ(Previews(player).size(), 1u);
            EXPECT_EQ(Previews(player)[0].kind, 3);
            EXPECT_EQ(Previews(player)[0].shortFlag, 1);
        }
    }
}

// ---- Both ends --------------------------------------------------------------------------

// A reading world (as a client) takes the walking unit's update channels and
// moves its copy of the unit along the same path: channel 10 carries the
// order, and the path is built from it on both ends.
TEST_F(UnitServerTest, AWalkingUnitsOrderReachesAReadingWorldThatMovesItTheSameWay) {
    CUnit* unit = MakeUnit("townsman", {100.0f, 100.0f, 0.0f});
    CUnitServer& half = Half(unit);
    half.MoveTo({106.0f, 96.5f, 0.0f}, 0, false, kNoLimit);
    UnderOrder(unit, CUnitAI::kOrderMove);
    Tick(4);
    ASSERT_EQ(half.motionState, MotionWalking);
    ASSERT_GT(unit->GetMoveSpeed(), 0.0f);

    CWorldClient client;
    client.Create();
    CUnit* copy = ToUnit(client.GetMapObjectManager()->RegisterInstant(unit->kind));
    ASSERT_NE(copy, nullptr);
    unit->WriteUpdateToBlock();
    CMemoryStream record;
    const CPacketStream& built = unit->GetUpdateBlock().record1;
    record.Write(built.GetBuffer(), built.GetLength());
    record.Seek(0);
    EXPECT_EQ(copy->ReadUpdateFromStream(0, &record), 1);

    EXPECT_EQ(copy->moveOrder.type, MoveOrderPath);
    EXPECT_TRUE(copy->moveOrder.nodes == unit->moveOrder.nodes);
    EXPECT_EQ(copy->GetMoveSpeed(), unit->GetMoveSpeed());
    const int32_t now = world.tickCounter;
    CVector3 here;
    copy->GetPosition(here, now);
    EXPECT_NEAR(here.x, unit->localPosition.x, 0.01f) << "where the server put it this tick";
    EXPECT_NEAR(here.y, unit->localPosition.y, 0.01f);
    for (int32_t tick = now; tick < now + 80; tick += 9) {
        CVector3 there;
        unit->GetPosition(there, tick);
        copy->GetPosition(here, tick);
        EXPECT_NEAR(here.x, there.x, 0.01f) << "tick " << tick;
        EXPECT_NEAR(here.y, there.y, 0.01f) << "tick " << tick;
    }
    client.Destroy();
}
