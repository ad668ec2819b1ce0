// The action engine of a unit's server half: taking pending commands,
// walks, rests, animations, strikes and the refusals that end an action.

#include "ai/PlayerMotivation.h"
#include "tests/rules/UnitServerFixture.h"
#include "world/MapObjectManager.h"

#include "items/EffectParticle.h"
#include "items/Spell.h"
#include "server/PlayerServer.h"
#include "world/MapObjectServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// For the row set-up functions further down, which are not members of a test class and so work
// from the bare unit. The cast result is dereferenced unchecked, so the unit must have a server
// half.
CUnitServer& HalfOf(CUnit* unit) {
    return *dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
}

// Base of the suites here. The tests write the half's current action, pending command and motion
// state directly, then call one step of the engine, or let the world tick, and look at the state
// that results.
class UnitActionsTest : public UnitServerTest {
protected:
    int32_t Now() const { return world.tickCounter; }

    // A unit idling with nothing to do: no command waits, the body is stopped.
    CUnit* Idle(const std::string& prototype, const CVector3& position) {
        CUnit* unit = MakeUnit(prototype, position);
        CUnitServer& half = Half(unit);
        // Both command slots and the motion state are overwritten, so that what the unit got while
        // being made cannot affect the first engine step of a test.
        half.currentAction.Empty();
        half.currentAction.type = CommandStop;
        half.pendingCommand.Empty();
        // Stopped rather than walking matters: UpdateAction leaves a walking unit alone, so an
        // order given to such a unit would not be looked at.
        half.motionState = MotionStopped;
        return unit;
    }

    // Fills the pending slot without starting anything; UpdateAction, StartPendingCommand or a
    // tick takes it from there. The slot is emptied first, so a test that needs a point or a value
    // must set it after this call. The meaning of the argument depends on the command: a body part
    // for an attack, a quick slot for a trap.
    static void Order(CUnitServer& half, int32_t type, CMapObject* target = nullptr, int32_t argument = 0) {
        half.pendingCommand.Empty();
        half.pendingCommand.type = type;
        half.pendingCommand.target = target;
        half.pendingCommand.argument = argument;
    }

    // Puts the unit at the place (off the map: nothing is passable there).
    void Place(CUnit* unit, const CVector3& position) { PlaceUnit(unit, position); }

    CItem* NewItem(int32_t subtype = 0) { return MakeQuickItem(subtype); }
};

// ---- Walks -------------------------------------------------------------------

struct SWalkCase {
    // One walk order from (20, 20) and the state expected after a single UpdateAction. The last
    // two fields tell a walk that failed (ended flag 1) from one that arrived (0), and whether the
    // player was sent a route preview.
    const char* name;
    CVector3 point; // z: the path-search limit
    int32_t expectMotion;
    int32_t expectCurrent;
    uint8_t expectEnded;
    size_t expectPreviews;
};

// Runs each point through a fresh unit owned by player 1, since previews go to a player and could
// not be counted for an unowned unit.
class WalkCommandTest : public UnitActionsTest, public ::testing::WithParamInterface<SWalkCase> {};

TEST_P(WalkCommandTest, StartsEndsOrFailsInTheSameTick) {
    const SWalkCase& c = GetParam();
    CUnit* unit = Idle("townsman", {20.0f, 20.0f, 0.0f});
    // The owner is needed to receive the route previews that are counted at the end.
    CPlayer* player = GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    Order(half, CommandWalk);
    half.pendingCommand.point = c.point;
    half.pendingCommand.value = 1; // the player wants a route preview

    // One call has to carry a finished walk through two steps: the walk is taken and ends, then
    // the stop that follows it is taken too. That is why the pending slot must be empty
    // afterwards, even in the rows that expect CommandStop as the current action.
    half.UpdateAction();

    EXPECT_EQ(half.motionState, c.expectMotion);
    EXPECT_EQ(half.currentAction.type, c.expectCurrent);
    EXPECT_EQ(half.pendingCommand.type, CommandNone) << "the next command started in the same tick";
    EXPECT_EQ(half.actionEnded, c.expectEnded);
    EXPECT_EQ(Previews(player).size(), c.expectPreviews);
}

// The first three rows bracket the arrival circle by squared distance: 0.14 squared is 0.0196 and
// 0.09 squared twice is 0.0162, both under 0.02, while 0.15 squared is 0.0225 and starts a real
// walk. An immediate arrival sends no preview; a failed search still sends one. In the last row
// the point is 30 units away but z allows a search of 10.
INSTANTIATE_TEST_SUITE_P(
    Points, WalkCommandTest,
    ::testing::Values(
        // Closer than sqrt(0.02) in the ground plane: done at once, the stop follows.
        SWalkCase{"JustInsideTheArrivalCircle", {20.14f, 20.0f, 1000000.0f}, MotionStanding, CommandStop, 0, 0},
        SWalkCase{"DiagonalInsideTheCircle", {20.09f, 19.91f, 1000000.0f}, MotionStanding, CommandStop, 0, 0},
        SWalkCase{"JustOutsideTheCircle", {20.15f, 20.0f, 1000000.0f}, MotionWalking, CommandWalk, 0, 1},
        SWalkCase{"FarPoint", {26.0f, 28.0f, 1000000.0f}, MotionWalking, CommandWalk, 0, 1},
        // No path: the walk ends as failed and the unit stands. (A point off
        // the map but near it is walked toward as far as the map goes.)
        SWalkCase{"OffTheMap", {20000.0f, 20.0f, 1000000.0f}, MotionStanding, CommandStop, 1, 1},
        SWalkCase{"BeyondThePathLimit", {50.0f, 20.0f, 10.0f}, MotionStanding, CommandStop, 1, 1}),
    [](const auto& row) { return std::string(row.param.name); });

// How a walk that has come to a halt is wound up, depending on whether the approach failed and
// whether the unit follows a leader.
struct SWalkEndCase {
    const char* name;
    uint8_t approachFailed;
    bool hasLeader;
    std::vector<int32_t> expectAcks;
    uint8_t expectEnded;
};

// Starts from a walk whose motion is already over, so the single UpdateAction exercises just the
// ending.
class WalkEndTest : public UnitActionsTest, public ::testing::WithParamInterface<SWalkEndCase> {};

TEST_P(WalkEndTest, StoppedWalkFallsBackToStop) {
    const SWalkEndCase& c = GetParam();
    CUnit* unit = Idle("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* leader = MakeUnit("town_guard", {3.0f, 0.0f, 0.0f});
    CPlayer* player = GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    half.currentAction.type = CommandWalk;
    // The unit stands 4 units short of this point in all rows. Whether the walk counts as arrived
    // is therefore decided by approachFailed, not by measuring the distance again.
    half.currentAction.point = {4.0f, 0.0f, 1000000.0f};
    half.approachFailed = c.approachFailed;
    if (c.hasLeader) {
        // A party member is led through its Player motivation.
        half.ai.AddMotivation(MakeMotivation<CMotivationPlayer>());
        // The leader is set on the motivation found through the AI, so the motivation has to be
        // added before this line.
        half.ai.FindPlayerMotivation()->SetLeader(half.ai, leader);
    }

    // Ends the walk and takes the stop in the same call, as the CommandStop and MotionStanding
    // expectations below require.
    half.UpdateAction();

    EXPECT_EQ(Acks(player), c.expectAcks);
    EXPECT_EQ(half.actionEnded, c.expectEnded);
    EXPECT_EQ(half.currentAction.type, CommandStop);
    EXPECT_EQ(half.motionState, MotionStanding);
}

// A failed approach sets the ended flag with or without a leader; the leader suppresses just the
// acknowledgement to the player. A clean arrival gives neither.
INSTANTIATE_TEST_SUITE_P(Cases, WalkEndTest,
                         ::testing::Values(SWalkEndCase{"Arrived", 0, false, {}, 0},
                                           SWalkEndCase{"ShortWithoutLeader", 1, false, {AckCannotApproach}, 1},
                                           SWalkEndCase{"ShortFollowingALeader", 1, true, {}, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

// Follows one walk through real ticks, from the order to standing idle, where the cases above
// check single steps.
TEST_F(UnitActionsTest, WalkArrivesAndTheUnitStandsIdle) {
    CUnit* unit = Idle("townsman", {20.0f, 20.0f, 0.0f});
    CUnitServer& half = Half(unit);
    Order(half, CommandWalk);
    half.pendingCommand.point = {22.0f, 21.0f, 1000000.0f};
    UnderOrder(unit, CUnitAI::kOrderMove);

    half.UpdateAction();
    ASSERT_EQ(half.currentAction.type, CommandWalk);
    // The bound of 2000 ticks turns a walk that does not end into a failed expectation instead of
    // a hang. The counter lives outside the loop so the failure message can report it.
    int ticks = 0;
    for (; ticks < 2000 && half.currentAction.type == CommandWalk; ++ticks)
        Tick();

    EXPECT_EQ(half.currentAction.type, CommandStop) << "after " << ticks << " ticks";
    EXPECT_EQ(half.motionState, MotionStanding);
    // Zero here means the walk ended by arriving; a walk given up for lack of a path leaves 1.
    EXPECT_EQ(half.actionEnded, 0);
    // Ground distance ignores height, and the limit of 0.05 is tighter than the arrival circle of
    // about 0.141 (the root of 0.02), so a walk that halts at the edge of that circle would fail.
    EXPECT_LT(CUnitServer::GroundDistance(unit->localPosition, {22.0f, 21.0f, 0.0f}), 0.05f);
    EXPECT_EQ(unit->movingFlag, 0);
}

// A turn to a given angle in the ground plane, at the unit's own speed or at one carried by the
// command.
struct STurnCase {
    const char* name;
    float angle;     // of the wanted direction, radians
    float turnSpeed; // 0: the unit's own
};

// Checks the order handed to the movement code first, then the facing reached once the turn has
// played out.
class TurnCommandTest : public UnitActionsTest, public ::testing::WithParamInterface<STurnCase> {};

TEST_P(TurnCommandTest, TurnsToTheDirectionThenStands) {
    const STurnCase& c = GetParam();
    CUnit* unit = Idle("townsman", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(unit);
    Order(half, CommandTurn);
    UnderOrder(unit, CUnitAI::kOrderMove);
    // For a turn, the command's point is a direction of length one and not a place on the map.
    // Angle 0 looks along +x, and pi looks along -x.
    const CVector3 wanted{std::cos(c.angle), std::sin(c.angle), 0.0f};
    half.pendingCommand.point = wanted;
    // The command has no float field for the speed, so the bits of the float are copied into the
    // value field unchanged. FloatB reads them back on the move order; a numeric conversion here
    // would turn 0.3 into 0.
    std::memcpy(&half.pendingCommand.value, &c.turnSpeed, sizeof(float));

    // Starting the command directly, without a tick, lets the move order be inspected before any
    // of the turn has been carried out.
    ASSERT_TRUE(half.StartPendingCommand());
    ASSERT_EQ(half.motionState, MotionTurning);
    EXPECT_EQ(half.moveOrder.order.type, MoveOrderTurn);
    EXPECT_FLOAT_EQ(half.moveOrder.order.FloatB(), c.turnSpeed);

    // Leaves the loop as soon as the turn is replaced by another action, so the checks below see
    // the unit just after the turn, at most 200 ticks on.
    for (int i = 0; i < 200 && half.currentAction.type == CommandTurn; ++i)
        Tick();

    EXPECT_EQ(half.currentAction.type, CommandStop);
    EXPECT_EQ(half.motionState, MotionStanding);
    // A unit with no rotation looks along -y, so rotating that vector by the orientation gives its
    // present facing. Comparing x and y with the wanted direction avoids the wrap-around that
    // comparing angles would have at pi.
    const CVector3 facing = unit->localOrientation.RotateVector({0.0f, -1.0f, 0.0f});
    EXPECT_NEAR(facing.x, wanted.x, 0.02f);
    EXPECT_NEAR(facing.y, wanted.y, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Angles, TurnCommandTest,
                         ::testing::Values(STurnCase{"QuarterLeftOwnSpeed", 3.14159265f, 0.0f},
                                           STurnCase{"BackwardsGivenSpeed", -1.57079633f, 0.3f},
                                           STurnCase{"SmallRightGivenSpeed", 1.2f, 0.05f}),
                         [](const auto& row) { return std::string(row.param.name); });

// The counterpart of the walk endings above: the same failed approach, but with the motion still
// under way.
TEST_F(UnitActionsTest, WalkingUnitIsLeftAloneUntilItStops) {
    CUnit* unit = Idle("townsman", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(unit);
    half.currentAction.type = CommandWalk;
    half.motionState = MotionWalking;
    // Already marked as failed, yet the walk must not be ended or acknowledged while the motion
    // state is still MotionWalking. The flag is acted on once the body has stopped.
    half.approachFailed = 1;

    half.UpdateAction();

    EXPECT_EQ(half.currentAction.type, CommandWalk);
    EXPECT_EQ(half.pendingCommand.type, CommandNone);
    EXPECT_EQ(half.actionEnded, 0);
}

// ---- Rest and posture before a command ------------------------------------------

TEST_F(UnitActionsTest, CommandToRestingUnitWaitsUntilItHasStoodUp) {
    // A command that needs a standing unit is held back while the unit gets up, and must start by
    // itself afterwards.
    CUnit* unit = Idle("townsman", {20.0f, 20.0f, 0.0f});
    CUnitServer& half = Half(unit);
    // The animation is registered under the bits the unit will ask for, built from its own weapon
    // and resting posture. They are computed while the unit is set up, so a change of weapon after
    // this line would leave the transition unfindable.
    const uint32_t standUp = half.WeaponBits() | half.PostureBits(PostureRest, 0) | 0x240000u | 0x400000u;
    SetAnimations(unit, {{standUp, 12, 0}});
    unit->SetPostures(PostureRest, PostureRest);
    // The half keeps its own copy of the posture, so it has to be read again after the unit's
    // posture is set from outside. Otherwise the half would still take the unit for standing and
    // start the walk at once.
    half.ReadPostures();
    Order(half, CommandWalk);
    half.pendingCommand.point = {28.0f, 20.0f, 1000000.0f};

    half.UpdateAction();

    // The posture changes as soon as the transition begins, not when it has played. What holds the
    // walk back is the motion state MotionAnimating.
    EXPECT_EQ(half.posture, PostureStand);
    EXPECT_EQ(unit->posture, PostureStand);
    EXPECT_EQ(half.motionState, MotionAnimating) << "the stand-up transition plays first";
    EXPECT_EQ(half.pendingCommand.type, CommandWalk) << "the walk waits in the pending slot";
    EXPECT_NE(half.currentAction.type, CommandWalk);
    ASSERT_EQ(half.animSequence.Size(), 1u);
    // The length is taken from the installed timeline rather than assumed to be 12, so the check
    // below follows whatever duration was really scheduled.
    const int32_t transition = half.animSequence.entries[0].duration;
    ASSERT_GT(transition, 0);

    const int32_t start = Now();
    int32_t walkedAt = -1;
    for (int i = 0; i < 40 && walkedAt < 0; ++i) {
        Tick();
        // Both conditions are needed: the walk must be the current action and the body must really
        // be moving, not just have the command taken.
        if (half.currentAction.type == CommandWalk && half.motionState == MotionWalking)
            walkedAt = Now();
    }
    ASSERT_GE(walkedAt, 0) << "the walk never started";
    EXPECT_GE(walkedAt - start, transition) << "the walk started before the transition had played";
}

// One place to rest at, with the posture and action expected there and the acknowledgements in the
// order they are sent.
struct SRestCase {
    const char* name;
    CVector3 position;
    int32_t expectPosture;
    int32_t expectCurrent;
    std::vector<int32_t> expectAcks;
};

// Shows that resting takes two engine steps: the posture change first, the command itself second.
class RestCommandTest : public UnitActionsTest, public ::testing::WithParamInterface<SRestCase> {};

TEST_P(RestCommandTest, LiesDownToRestOrRefuses) {
    const SRestCase& c = GetParam();
    CUnit* unit = Idle("townsman", {0.0f, 0.0f, 0.0f});
    // The unit is made on the map and moved afterwards, so the row off the map differs from the
    // other in nothing but its place.
    Place(unit, c.position);
    CPlayer* player = GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    half.ReadPostures();
    Order(half, CommandRest);

    half.UpdateAction(); // lies down (or is refused)
    half.UpdateAction(); // takes the rest command once it rests

    // Posture is checked on the half and on the unit, since each holds its own copy and a refusal
    // must leave both standing.
    EXPECT_EQ(half.posture, c.expectPosture);
    EXPECT_EQ(unit->posture, c.expectPosture);
    EXPECT_EQ(half.currentAction.type, c.expectCurrent);
    EXPECT_EQ(half.pendingCommand.type, CommandNone);
    EXPECT_EQ(Acks(player), c.expectAcks);
}

// Off the map the change of posture is refused and the rest command with it, so two
// acknowledgements arrive and neither slot holds a command. On the map the player hears nothing.
INSTANTIATE_TEST_SUITE_P(
    Places, RestCommandTest,
    ::testing::Values(
        SRestCase{"OnTheMap", {20.0f, 20.0f, 0.0f}, PostureRest, CommandRest, {}},
        SRestCase{"OffTheMap", {1500.0f, 0.0f, 0.0f}, PostureStand, CommandNone, {AckPostureRefused, AckCannotRest}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Animations ------------------------------------------------------------------

TEST_F(UnitActionsTest, OneShotAnimationPlaysItsLengthThenTheUnitStands) {
    // An animation played once holds the unit for its own length and then gives way to a stop
    // without a new order.
    CUnit* unit = Idle("townsman", {0.0f, 0.0f, 0.0f});
    SetAnimations(unit, {{0x10000u, 12, 0}});
    CUnitServer& half = Half(unit);
    Order(half, CommandAnimateOnce);
    half.pendingCommand.value = 0;

    half.UpdateAction();
    ASSERT_EQ(half.motionState, MotionAnimating);
    ASSERT_EQ(half.currentAction.type, CommandAnimateOnce);
    ASSERT_EQ(half.animSequence.Size(), 1u);
    // The timeline entry takes its length from the animation registered above, 12 ticks, and this
    // length alone decides when the action ends.
    EXPECT_EQ(half.animSequence.entries[0].duration, 12);

    const int32_t start = Now();
    int32_t endedAt = -1;
    for (int i = 0; i < 30 && endedAt < 0; ++i) {
        Tick();
        if (half.motionState != MotionAnimating)
            endedAt = Now();
    }
    ASSERT_GE(endedAt, 0);
    // Not before the 12 ticks have passed, and at most 2 ticks later, which leaves room for the
    // tick in which the end is noticed.
    EXPECT_GE(endedAt - start, 12);
    EXPECT_LE(endedAt - start, 14);
    // Leaving MotionAnimating and taking the following stop need not fall in the same tick, so two
    // more ticks pass before the idle state is checked.
    Tick(2);
    EXPECT_EQ(half.currentAction.type, CommandStop);
    EXPECT_EQ(half.motionState, MotionStanding);
}

TEST_F(UnitActionsTest, LoopingAnimationRunsUntilAStopReplacesIt) {
    // Unlike the one-shot, a loop has no end of its own and must be replaced.
    CUnit* unit = Idle("townsman", {0.0f, 0.0f, 0.0f});
    SetAnimations(unit, {{0x10000u, 6, 0}, {0x20000u, 9, 0}});
    CUnitServer& half = Half(unit);
    Order(half, CommandAnimateLoop);
    half.pendingCommand.value = 1;

    half.UpdateAction();
    ASSERT_EQ(half.motionState, MotionAnimatingLoop);

    // Sixty ticks are several times the 6 and 9 tick lengths registered above, so a loop that
    // ended with its animation would have been replaced by now.
    Tick(60);
    EXPECT_EQ(half.motionState, MotionAnimatingLoop);
    EXPECT_EQ(half.currentAction.type, CommandAnimateLoop);
    ASSERT_EQ(half.animSequence.Size(), 1u);
    EXPECT_EQ(half.animSequence.entries[0].second, 1);
    // The entry is open-ended instead of carrying the 9 ticks of its animation. That is why the
    // passing of time does not end the action.
    EXPECT_EQ(half.animSequence.entries[0].duration, SAnimEntry::kOpenEnded);

    // Stop does not have to show its effect at once; the tick after it lets the engine replace the
    // loop.
    half.Stop();
    Tick();
    EXPECT_EQ(half.currentAction.type, CommandStop);
    EXPECT_EQ(half.motionState, MotionStanding);
}

TEST_F(UnitActionsTest, IdleUnitsStartedTogetherDoNotMoveInStep) {
    // Collects the distinct start ticks. Units that idle in step would all give the same one and
    // leave a single element in the set.
    std::set<int32_t> starts;
    const int32_t now = Now();
    for (int i = 0; i < 24; ++i) {
        CUnit* unit = Idle("townsman", {static_cast<float>(i) * 3.0f, 0.0f, 0.0f});
        CUnitServer& half = Half(unit);
        // A unit that is already standing keeps its idle timeline, so the old one is cleared to
        // make the stop begin a new one.
        half.animSequence.Clear();
        Order(half, CommandStop);

        ASSERT_TRUE(half.StartPendingCommand());

        ASSERT_EQ(half.motionState, MotionStanding);
        ASSERT_FALSE(half.animSequence.Empty());
        const int32_t start = half.animSequence.startTick;
        EXPECT_LE(start, now);
        // The start is shifted into the past by up to 50 ticks and not into the future, so the
        // idle is already under way when the unit is first seen.
        EXPECT_GE(start, now - 50);
        starts.insert(start);
    }
    // Twenty-four units should give far more than four different starts. The low limit leaves room
    // for chance repeats while still catching a constant offset.
    EXPECT_GT(starts.size(), 4u) << "idle starts are not spread";
}

TEST_F(UnitActionsTest, StopOfAStandingUnitKeepsItsIdleTimeline) {
    // A repeated stop must not pick a new shifted start, or the idle would jump each time the
    // command arrives.
    CUnit* unit = Idle("townsman", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(unit);
    Order(half, CommandStop);
    ASSERT_TRUE(half.StartPendingCommand());
    const CAnimSequence before = half.animSequence;
    // The start tick is kept and compared on its own, so the check does not depend on whether
    // comparing two sequences takes it into account.
    const int32_t startBefore = half.animSequence.startTick;

    Order(half, CommandStop);
    ASSERT_TRUE(half.StartPendingCommand());

    EXPECT_EQ(half.animSequence, before);
    EXPECT_EQ(half.animSequence.startTick, startBefore);
}

// ---- Strikes -----------------------------------------------------------------------

TEST_F(UnitActionsTest, AttackRepeatsOneStrikeEachTimeTheWeaponRecovers) {
    // Watches an attack over several strikes, one tick at a time, and checks the order of motion
    // states and the pause between strikes.
    CUnit* attacker = Idle("town_guard", {0.0f, 0.0f, 0.0f});
    CUnit* target = Idle("townsman", {0.0f, 1.2f, 0.0f});
    CPlayer* owner = GivePlayer(target, 1);
    owner->godMode = 1; // the target takes no damage: the attack goes on
    SetAnimations(attacker, {{0x2890001u, 20, 8}});
    GiveWeapon(attacker, 0, 1.0f);
    CUnitServer& half = Half(attacker);
    // Argument 6 aims at any body part, so the state of a single part does not alter the action
    // during the run.
    Order(half, CommandAttack, target, 6);
    UnderOrder(attacker, CUnitAI::kOrderAttack, target);

    std::vector<int32_t> states;
    std::vector<int32_t> strikeStarts;
    std::vector<int32_t> recoveredAt; // nextStrikeTick when each strike began
    int32_t hitTick = -1;
    bool sawHitAtHitTick = false;
    int32_t previous = half.motionState;
    // Ends when the third strike has begun, or after 160 ticks. Two strikes are enough for the
    // checks below, since they compare neighbours.
    for (int i = 0; i < 160 && strikeStarts.size() < 3; ++i) {
        Tick();
        ASSERT_EQ(half.currentAction.type, CommandAttack) << "tick " << Now();
        // Catches the tick in which a strike begins. The plan and nextStrikeTick are read right
        // then, when nextStrikeTick already holds the earliest tick for the strike after this one.
        if (half.motionState == MotionStriking && previous != MotionStriking) {
            strikeStarts.push_back(half.strikePlan.startTick);
            recoveredAt.push_back(half.nextStrikeTick);
            hitTick = half.strikePlan.hitTick;
        }
        // The strike must leave MotionStriking in exactly the tick the plan named as its hit.
        // hitTick was stored when the strike began, so it survives a reset of the plan. One strike
        // seen to do so is enough.
        if (previous == MotionStriking && half.motionState == MotionAnimating)
            sawHitAtHitTick = sawHitAtHitTick || Now() == hitTick;
        // Records a state just when it differs from the last, so the list holds the sequence of
        // states and not one entry per tick.
        if (states.empty() || states.back() != half.motionState)
            states.push_back(half.motionState);
        previous = half.motionState;
    }

    ASSERT_GE(strikeStarts.size(), 2u) << "the attack did not repeat";
    EXPECT_TRUE(sawHitAtHitTick) << "the strike did not turn into the follow-through at its hit tick";
    // Each strike begins only once the recovery of the previous one has passed.
    for (size_t i = 1; i < strikeStarts.size(); ++i)
        EXPECT_GE(strikeStarts[i], recoveredAt[i - 1]);
    // Striking -> Animating -> (Stopped or Standing) -> Striking.
    const auto firstStrike = std::find(states.begin(), states.end(), MotionStriking);
    ASSERT_NE(firstStrike, states.end());
    // At least four entries from the first strike on, which covers strike, follow-through, pause
    // and next strike and makes the indexing below valid.
    ASSERT_GE(states.end() - firstStrike, 4);
    EXPECT_EQ(firstStrike[1], MotionAnimating);
    EXPECT_TRUE(firstStrike[2] == MotionStopped || firstStrike[2] == MotionStanding);
}

// A recovery time and an attack speed, with the delay in ticks until the next strike may begin.
// The natural recovery applies when the unit fights unarmed.
struct SRecoveryCase {
    const char* name;
    int32_t weaponRecovery; // -1: unarmed
    float naturalRecovery;
    float attackSpeed;
    int32_t expectDelay;
};

// Starts one strike and reads the delay from nextStrikeTick, so no ticks need to pass.
class StrikeRecoveryTest : public UnitActionsTest, public ::testing::WithParamInterface<SRecoveryCase> {};

TEST_P(StrikeRecoveryTest, NextStrikeWaitsTheScaledRecovery) {
    const SRecoveryCase& c = GetParam();
    CUnit* attacker = Idle("town_guard", {0.0f, 0.0f, 0.0f});
    CUnit* target = Idle("townsman", {0.0f, 1.2f, 0.0f});
    SetAnimations(attacker, {{0x2890001u, 20, 8}});
    CUnitServer& half = Half(attacker);
    if (c.weaponRecovery >= 0) {
        // The weapon record's value 21 gives the recovery.
        const CItemWeapon* sword = GiveWeapon(attacker, 0, 1.0f);
        // Changes the record in the item database and not the item itself, because the recovery is
        // looked up through the prototype. The position comes from the sword just given, so the
        // weapon has to exist first.
        GetItemDatabase().weapons.rows.at(static_cast<size_t>(sword->GetPrototypePosition())).value21 =
            c.weaponRecovery;
    } else
        half.SelectWeaponSlot(-1);
    half.stats.naturalRecovery = c.naturalRecovery;
    half.stats.attackSpeed = c.attackSpeed;
    // No earlier recovery is left running, which would otherwise hold back the strike this test
    // needs.
    half.nextStrikeTick = 0;
    half.stance = 1; // already in combat stance: the strike starts at once
    half.currentAction.type = CommandAttack;
    half.currentAction.target = target;
    half.currentAction.argument = 6;

    // Starts the current action directly; the pending slot plays no part here.
    half.StartAction();

    ASSERT_EQ(half.motionState, MotionStriking);
    EXPECT_EQ(half.nextStrikeTick - Now(), c.expectDelay);
}

// The expected delays follow recovery times 15 divided by attack speed: 15 * 15 / 30 is 7.5, and
// 15 * 15 / 10 is 22.5. Both are ties and go to the even neighbour, 8 and 22. Unarmed, 10.9 is cut
// to 10 before scaling, where rounding would give 11. An attack speed of 0 gives no delay.
INSTANTIATE_TEST_SUITE_P(Speeds, StrikeRecoveryTest,
                         ::testing::Values(SRecoveryCase{"WeaponAtBaseSpeed", 15, 0.0f, 15.0f, 15},
                                           SRecoveryCase{"WeaponTwiceAsFast", 15, 0.0f, 30.0f,
                                                         8}, // 7.5 rounds to even 8
                                           SRecoveryCase{"WeaponSlowerTieRoundsToEven", 15, 0.0f, 10.0f, 22}, // 22.5
                                           SRecoveryCase{"UnarmedTruncatesItsRecovery", -1, 10.9f, 15.0f, 10},
                                           SRecoveryCase{"NoAttackSpeedNoWait", 15, 0.0f, 0.0f, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// An aimed attack and the state of the part that was struck, with the aim the action should have
// afterwards.
struct SCrippleCase {
    const char* name;
    int32_t aimed;      // the action's argument
    int32_t struck;     // the body part of the strike
    int32_t stateAfter; // EBodyPartState of the struck part
    int32_t expectArgument;
};

// Calls the hit moment directly with a decided miss, so the changed aim cannot come from damage
// dealt in the same call.
class CrippledAimTest : public UnitActionsTest, public ::testing::WithParamInterface<SCrippleCase> {};

TEST_P(CrippledAimTest, AttackGoesOnAgainstAnyPartOnceTheAimedOneIsNotSound) {
    const SCrippleCase& c = GetParam();
    CUnit* attacker = Idle("town_guard", {0.0f, 0.0f, 0.0f});
    CUnit* target = Idle("townsman", {0.0f, 1.2f, 0.0f});
    CUnitServer& half = Half(attacker);
    half.currentAction.type = CommandAttack;
    half.currentAction.target = target;
    half.currentAction.argument = c.aimed;
    half.hitRecord = CHitRecord{};
    half.hitRecord.damage = 0.0f;
    half.hitRecord.attackValue = -CHitRecord::kDecided; // a decided miss: nothing changes on the target
    // The state is put on the target beforehand. The aim is therefore decided by how the part
    // stands at the hit moment, and even a strike that misses can lead to the change.
    Half(target).stats.bodyParts[static_cast<size_t>(c.struck)].state = c.stateAfter;

    half.HitMoment(c.struck, 1);

    EXPECT_EQ(half.currentAction.type, CommandAttack);
    EXPECT_EQ(half.currentAction.target.Get(), target);
    EXPECT_EQ(half.currentAction.argument, c.expectArgument);
}

// Aim 2 becomes 6, any part, when part 2 is struck and its state is 1 or 2; with state 3 the aim
// stays. Striking part 3 while aiming at 2 changes nothing, whatever state part 3 is in, and an
// aim of 6 has nothing to widen.
INSTANTIATE_TEST_SUITE_P(Parts, CrippledAimTest,
                         ::testing::Values(SCrippleCase{"AimedPartCrippled", 2, 2, 1, 6},
                                           SCrippleCase{"AimedPartDown", 4, 4, 2, 6},
                                           SCrippleCase{"AimedPartSound", 2, 2, 3, 2},
                                           SCrippleCase{"AnotherPartCrippled", 2, 3, 1, 2},
                                           SCrippleCase{"AlreadyAnyPart", 6, 1, 1, 6}),
                         [](const auto& row) { return std::string(row.param.name); });

// A cast at a point or at an object, with or without the silenced flag.
struct SSilenceCase {
    const char* name;
    int32_t type;
    bool silenced;
    bool expectDropped;
};

// Builds a strike in progress by hand, so the moment at which the silence takes effect can be
// checked before the spell is due.
class SilencedCastTest : public UnitActionsTest, public ::testing::WithParamInterface<SSilenceCase> {};

TEST_P(SilencedCastTest, CastIsDroppedAtTheNextTick) {
    const SSilenceCase& c = GetParam();
    CUnit* caster = Idle("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* target = Idle("town_guard", {0.0f, 3.0f, 0.0f});
    CUnitServer& half = Half(caster);
    half.currentAction.type = c.type;
    half.currentAction.argument = 0;
    half.currentAction.point = {0.0f, 3.0f, 0.0f};
    if (c.type == CommandCastAtObject)
        half.currentAction.target = target;
    half.strikePlan.Reset();
    // Neither the start nor the hit is due yet. A cast that stops here was stopped by the flag and
    // not by having run its course.
    half.strikePlan.startTick = Now() + 5;
    half.strikePlan.hitTick = Now() + 10;
    // The target is 3 units away, 9 when squared, well inside the 100 allowed. Reach cannot be
    // what ends the cast.
    half.strikePlan.reachSquared = 100.0f;
    // A cast at a point has no target object and carries -1, the same value that a reset plan is
    // expected to show below.
    half.strikePlan.targetKey = c.type == CommandCastAtObject ? target->key : -1;
    half.strikePlan.castFlag = 1;
    half.SetMotionState(MotionStriking);
    half.animSequence.Clear();
    half.animSequence.SetLastSecond(SAnimEntry::kRelaxedIdle); // the idle it was standing in
    half.animSequence.startTick = Now();
    if (c.silenced)
        caster->flags |= CUnit::FlagSilenced;

    // The motion step notices the silence and stops the strike; the action step then drops the
    // action and queues a stop. In the rows without silence the strike goes on, and the action
    // step is not called.
    half.UpdateMotion();
    if (half.motionState != MotionStriking)
        half.UpdateAction();

    if (c.expectDropped) {
        EXPECT_EQ(half.motionState, MotionStopped);
        EXPECT_EQ(half.currentAction.type, CommandNone);
        // The stop is still waiting in the pending slot, so the dropped cast and the start of the
        // idle do not share one step here.
        EXPECT_EQ(half.pendingCommand.type, CommandStop);
        EXPECT_EQ(half.strikePlan.targetKey, -1);
    } else {
        EXPECT_EQ(half.motionState, MotionStriking);
        EXPECT_EQ(half.currentAction.type, c.type);
    }
    // Holds for all rows: dropped casts release no spell, and the others have not reached their
    // hit tick.
    EXPECT_EQ(world.spellsCast, 0);
}

INSTANTIATE_TEST_SUITE_P(Casts, SilencedCastTest,
                         ::testing::Values(SSilenceCase{"AtPointSilenced", CommandCastAtPoint, true, true},
                                           SSilenceCase{"AtObjectSilenced", CommandCastAtObject, true, true},
                                           SSilenceCase{"AtPointFree", CommandCastAtPoint, false, false},
                                           SSilenceCase{"AtObjectFree", CommandCastAtObject, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Checks and refusals --------------------------------------------------------------

struct SCheckCase {
    // One action under way, with what is known about its target. When the action is not kept, the
    // expected acknowledgements also decide the expected ended flag.
    const char* name;
    int32_t type;
    int32_t argument;
    bool withTarget;
    bool known;
    uint8_t approachFailed;
    bool targetDead;
    std::vector<int32_t> expectAcks;
    bool expectKept;
};

// Calls CheckAction alone, which decides whether an action that had to approach its target may go
// on.
class CheckActionTest : public UnitActionsTest, public ::testing::WithParamInterface<SCheckCase> {};

TEST_P(CheckActionTest, GoesOnOrGivesUp) {
    const SCheckCase& c = GetParam();
    CUnit* unit = Idle("town_guard", {20.0f, 20.0f, 0.0f});
    CUnit* target = Idle("townsman", {20.0f, 70.0f, 0.0f}); // far beyond sight
    CPlayer* player = GivePlayer(unit, 1);
    // The target belongs to another player, so whether it is known rests on the group filled below
    // and not on shared ownership.
    target->SetPlayerNumber(2);
    if (c.known)
        player->GetServerEnd()->knownGroup.Add(target);
    if (c.targetDead)
        target->SetDead(1);
    CUnitServer& half = Half(unit);
    half.currentAction.type = c.type;
    half.currentAction.argument = c.argument;
    half.currentAction.point = {20.0f, 60.0f, 0.0f};
    if (c.withTarget)
        half.currentAction.target = target;
    half.approachFailed = c.approachFailed;

    half.CheckAction();

    EXPECT_EQ(Acks(player), c.expectAcks);
    if (c.expectKept) {
        EXPECT_EQ(half.currentAction.type, c.type);
        EXPECT_EQ(half.actionEnded, 0);
    } else {
        EXPECT_EQ(half.currentAction.type, CommandNone);
        EXPECT_EQ(half.pendingCommand.type, CommandStop);
        // Giving up with an acknowledgement marks the action as ended. A quiet end, such as a dead
        // target or an empty target, leaves the flag at 0.
        EXPECT_EQ(half.actionEnded, c.expectAcks.empty() ? 0 : 1);
    }
}

// The approach is judged before sight, so a row failing both sends AckCannotApproachAttack first
// and AckTargetLost second. An interaction that cannot approach uses the general
// AckCannotApproach. Death ends an attack without a message but leaves looting possible, and an
// object cast without its object ends just as quietly.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckActionTest,
    ::testing::Values(
        SCheckCase{"KnownTargetIsFollowed", CommandAttack, 6, true, true, 0, false, {}, true},
        SCheckCase{"TargetNoLongerSeen", CommandAttack, 6, true, false, 0, false, {AckTargetLost}, false},
        SCheckCase{"AttackCannotApproach", CommandAttack, 6, true, true, 1, false, {AckCannotApproachAttack}, false},
        SCheckCase{"InteractionCannotApproach", CommandInteract, 1, true, true, 1, false, {AckCannotApproach}, false},
        SCheckCase{
            "BothFailures", CommandAttack, 6, true, false, 1, false, {AckCannotApproachAttack, AckTargetLost}, false},
        SCheckCase{"DeadTargetEndsAttackQuietly", CommandAttack, 6, true, true, 0, true, {}, false},
        // A cast at a point that had to walk first is still cast on arrival.
        SCheckCase{"CastAtPointNeedsNoTarget", CommandCastAtPoint, 0, false, true, 0, false, {}, true},
        SCheckCase{"CastAtVanishedObjectEnds", CommandCastAtObject, 0, false, true, 0, false, {}, false},
        SCheckCase{"CorpseStaysLootable", CommandInteract, InteractLoot, true, true, 0, true, {}, true}),
    [](const auto& row) { return std::string(row.param.name); });

// The set-up is a function because the rows differ in more than values: some move units, others
// hand out items. It receives the base fixture, as the derived one is not declared yet at this
// point.
struct SRefusalCase {
    const char* name;
    // Prepares the acting unit (of player 1) and gives it its current action.
    std::function<void(UnitActionsTest&, CUnit* unit, CUnit* target)> setUp;
    std::vector<int32_t> expectAcks;
    bool expectStrike;
};

// The set-up lambdas are not members of the fixture, so the protected helpers they call are made
// public here.
class StartActionRefusalTest : public UnitActionsTest, public ::testing::WithParamInterface<SRefusalCase> {
public:
    // Exposed for the rows' set-up functions.
    using UnitActionsTest::GiveSpell;
    using UnitActionsTest::NewItem;
    using UnitActionsTest::Place;
};

TEST_P(StartActionRefusalTest, RefusedActionEndsWithItsAcknowledgement) {
    const SRefusalCase& c = GetParam();
    CUnit* unit = Idle("town_guard", {0.0f, 0.0f, 0.0f});
    CUnit* target = Idle("townsman", {0.0f, 1.2f, 0.0f});
    SetAnimations(unit, {{0x2890001u, 20, 8}});
    CPlayer* player = GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    // Gives the half its postures before the row's set-up runs. A row that changes the posture has
    // to read them again itself.
    half.ReadPostures();
    c.setUp(*this, unit, target);
    // Remembered after the set-up and before the start, since a refusal empties the current action
    // and the type would be lost.
    const int32_t type = half.currentAction.type;

    // A refused action has to be cleared and a stop queued within this one call; no tick follows.
    half.StartAction();

    EXPECT_EQ(Acks(player), c.expectAcks);
    if (c.expectStrike) {
        EXPECT_EQ(half.motionState, MotionStriking);
        EXPECT_EQ(half.currentAction.type, type);
    } else {
        EXPECT_NE(half.motionState, MotionStriking);
        EXPECT_EQ(half.currentAction.type, CommandNone);
        EXPECT_EQ(half.pendingCommand.type, CommandStop);
    }
}

// Makes an attack on any part the current action. Stance 1 means combat stance, which lets the
// strike begin in the same call instead of after a change of stance.
void AttackOn(CUnitServer& half, CMapObject* target) {
    half.stance = 1;
    half.currentAction.Empty();
    half.currentAction.type = CommandAttack;
    half.currentAction.argument = 6;
    half.currentAction.target = target;
}

// Makes a cast at a point 2 units ahead the current action. The argument picks the source of the
// spell: a plain number is a spell slot, and with the top bit set it names a quick slot.
void CastSpellSlot(CUnitServer& half, int32_t argument) {
    half.currentAction.Empty();
    half.currentAction.type = CommandCastAtPoint;
    half.currentAction.argument = argument;
    half.currentAction.point = {0.0f, 2.0f, 0.0f};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartActionRefusalTest,
    ::testing::Values(SRefusalCase{"PlainAttackStrikes",
                                   [](UnitActionsTest&, CUnit* unit, CUnit* target) { AttackOn(HalfOf(unit), target); },
                                   {},
                                   true},
                      SRefusalCase{"LyingAttackerOffTheMapCannotStandUp",
                                   [](UnitActionsTest& self, CUnit* unit, CUnit* target) {
                                       static_cast<StartActionRefusalTest&>(self).Place(unit, {1500.0f, 0.0f, 0.0f});
                                       // The target moves along and stays 1.2 units away, so the
                                       // attack fails over the posture and not over the distance.
                                       static_cast<StartActionRefusalTest&>(self).Place(target, {1500.0f, 1.2f, 0.0f});
                                       unit->SetPostures(PostureLie, PostureLie);
                                       CUnitServer& half = HalfOf(unit);
                                       // Read again because the posture was changed after the test
                                       // had read it; the half would otherwise take the unit for
                                       // standing.
                                       half.ReadPostures();
                                       AttackOn(half, target);
                                   },
                                   {AckPostureRefused},
                                   false},
                      SRefusalCase{"SpellSlotCannotBePaid",
                                   [](UnitActionsTest& self, CUnit* unit, CUnit*) {
                                       auto& test = static_cast<StartActionRefusalTest&>(self);
                                       CItem* scroll = test.NewItem();
                                       CSpell& scrollSpell = *test.GiveSpell(scroll);
                                       scrollSpell.manaCost = 1000.0f;
                                       // A range of 10 covers the point 2 units away, which leaves
                                       // the price of 1000 against no mana as the reason for the
                                       // refusal.
                                       scrollSpell.range = 10.0f;
                                       unit->AddSpellItem(scroll);
                                       if (CMapObjectServer* server = unit->GetServerSpecific())
                                           server->vitals.mana = 0.0f;
                                       CastSpellSlot(HalfOf(unit), 0);
                                   },
                                   {AckCannotPaySpell},
                                   false},
                      SRefusalCase{"QuickSlotItemCannotBeUsed",
                                   [](UnitActionsTest& self, CUnit* unit, CUnit*) {
                                       auto& test = static_cast<StartActionRefusalTest&>(self);
                                       CItem* wand = test.NewItem(5);
                                       CSpell& wandSpell = *test.GiveSpell(wand);
                                       // An item in a quick slot pays from its own charge: 0 is
                                       // left and the spell asks for 5. The unit's mana is left as
                                       // it is, and the message differs from the one for an unpaid
                                       // spell slot.
                                       wand->charge = 0.0f;
                                       wandSpell.manaCost = 5.0f;
                                       wandSpell.range = 10.0f;
                                       unit->AddQuickItem(wand);
                                       // Top bit set and the rest zero, which is quick slot 0. The
                                       // cast is needed because the value does not fit a signed
                                       // argument as written.
                                       CastSpellSlot(HalfOf(unit), static_cast<int32_t>(0x80000000u));
                                   },
                                   {AckCannotUseItem},
                                   false}),
    [](const auto& row) { return std::string(row.param.name); });

// A flyer at some height and the class of weapon used against it.
struct SHighTargetCase {
    const char* name;
    float height;
    int32_t weaponClass;
    bool expectRefused;
};

// Looks just for the refusal by height. Other acknowledgements neither pass nor fail the test, and
// no strike is required in the rows that are not refused.
class FlyingTargetTest : public UnitActionsTest, public ::testing::WithParamInterface<SHighTargetCase> {};

TEST_P(FlyingTargetTest, MeleeCannotReachAFlyerHighUp) {
    const SHighTargetCase& c = GetParam();
    CUnit* unit = Idle("town_guard", {0.0f, 0.0f, 0.0f});
    CUnit* bat = Idle("cave_bat", {0.0f, 1.0f, 0.0f});
    // Set after the unit is made, so the bat hangs over a point 1 unit away on the ground. Near
    // enough for the sword there, it can be out of reach by height alone.
    bat->localPosition.z = c.height;
    SetAnimations(unit, {{0x2890001u, 20, 8}, {0x2890020u, 20, 8}, {0x2890040u, 20, 8}});
    CPlayer* player = GivePlayer(unit, 1);
    GiveWeapon(unit, c.weaponClass, c.weaponClass >= 5 ? 30.0f : 3.0f);
    CUnitServer& half = Half(unit);
    half.ReadPostures();
    half.stance = 1;
    CUnitServer& batHalf = Half(bat);
    // The size classes are worked out from the movement type, and the path parameters follow from
    // those, so the three steps have to stay in this order. The assertion below confirms that the
    // bat ended up with class 0.
    batHalf.stats.movementType = 2; // a flyer: no ground passability class
    batHalf.UpdateSizeClasses();
    bat->UpdatePathParams();
    ASSERT_EQ(bat->passClass, 0) << "the bat should fly";
    half.currentAction.type = CommandAttack;
    half.currentAction.argument = 6;
    half.currentAction.target = bat;

    half.StartAction();

    const std::vector<int32_t> acks = Acks(player);
    const bool refused = std::find(acks.begin(), acks.end(), AckTargetTooHigh) != acks.end();
    EXPECT_EQ(refused, c.expectRefused);
    if (c.expectRefused) {
        EXPECT_EQ(half.currentAction.type, CommandNone);
    }
}

// The sword is refused at a height of 3 but not at 0, so being a flyer is not enough; the height
// has to come with it. The bow reaches the same flyer at 3.
INSTANTIATE_TEST_SUITE_P(Cases, FlyingTargetTest,
                         ::testing::Values(SHighTargetCase{"SwordAgainstHighFlyer", 3.0f, 0, true},
                                           SHighTargetCase{"BowAgainstHighFlyer", 3.0f, 5, false},
                                           SHighTargetCase{"SwordAgainstGroundedFlyer", 0.0f, 0, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Traps ---------------------------------------------------------------------------

struct STrapCase {
    // The item always lies in quick slot 1, while the slot named by the command varies from row to
    // row.
    const char* name;
    int32_t subtype; // of the quick item in slot 1
    int32_t slot;    // the command's quick slot
    bool expectLaid;
};

// Follows a trap command from its start to its end and checks the world, the slot and the item's
// reference count together.
class LayTrapTest : public UnitActionsTest, public ::testing::WithParamInterface<STrapCase> {};

TEST_P(LayTrapTest, TrapFromAQuickSlotIsLaidAtTheHitTick) {
    const STrapCase& c = GetParam();
    CUnit* unit = Idle("townsman", {4.0f, 4.0f, 0.0f});
    SetAnimations(unit, {{0x5400000u | 0x40000u, 10, 4}});
    GivePlayer(unit, 1);
    CItem* trap = NewItem(c.subtype);
    const CObjectPtr keep(trap); // the test's own hold, so the item outlives the slot
    ASSERT_EQ(unit->AddQuickItem(trap), 0);
    // The item lands in slot 0 and is moved to slot 1 by hand. Slot 0 is then empty for the row
    // that names an empty slot, and a command that ignored its slot number would be noticed.
    unit->quickItems[1] = unit->quickItems[0];
    unit->quickItems[0] = nullptr;
    // Counted after the move, so the slot's hold is included. When the trap is laid, exactly that
    // one hold must go.
    const int32_t refsBefore = trap->refCount;
    CUnitServer& half = Half(unit);
    half.ReadPostures();
    Order(half, CommandLayTrap, nullptr, c.slot);

    ASSERT_TRUE(half.StartPendingCommand());
    // The action starts as a strike in all rows, even with an unsuitable item or slot. What lies
    // in the slot shows its effect later, at the hit.
    ASSERT_EQ(half.motionState, MotionStriking);
    const int32_t hitTick = half.strikePlan.hitTick;
    EXPECT_EQ(half.strikePlan.startTick, Now());

    for (int i = 0; i < 40 && half.currentAction.type == CommandLayTrap; ++i)
        Tick();

    EXPECT_EQ(half.currentAction.type == CommandLayTrap, false) << "the trap action never ended";
    EXPECT_GE(Now(), hitTick);
    // A laid trap is a trap object of the world at the unit's feet.
    size_t laid = 0;
    // Searches the whole world for the new object. All the bits of the flag mask must be set, and
    // the position is compared exactly, because the trap is expected at the unit's own coordinates
    // and the unit does not move.
    for (const auto& [objectKey, object] : world.GetObjectsByKey())
        if (object->kind == CMapObjectManager::kTrapKind &&
            (object->flags & CWorldServer::kLaidTrapFlags) == CWorldServer::kLaidTrapFlags &&
            object->localPosition.x == unit->localPosition.x && object->localPosition.y == unit->localPosition.y)
            ++laid;
    EXPECT_EQ(laid, c.expectLaid ? 1u : 0u);
    EXPECT_EQ(unit->GetQuickItem(1) == nullptr, c.expectLaid);
    EXPECT_EQ(trap->refCount, c.expectLaid ? refsBefore - 1 : refsBefore) << "the slot's hold is given back";
}

// Subtype 2 in the named slot is laid and used up. Subtype 5, the empty slot 0 and slot 9 all end
// the action with the item still in slot 1 and its count unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, LayTrapTest,
                         ::testing::Values(STrapCase{"TrapLaid", 2, 1, true}, STrapCase{"NotATrap", 5, 1, false},
                                           STrapCase{"EmptySlot", 2, 0, false},
                                           STrapCase{"SlotOutOfRange", 2, 9, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Ending a strike -------------------------------------------------------------------

struct SEndStrikeCase {
    // How far a strike has got when it is ended, and the follow-through that should be installed
    // then.
    const char* name;
    bool forced;
    int32_t startOffset;  // plan start relative to now
    bool holdInTheMiddle; // a long cast (second entry holds) or an interaction with transitions
    size_t entriesLeft;   // entries still in the timeline being played
    int32_t expectMotion;
    std::vector<SAnimEntry> expectEntries; // empty: the timeline is not looked at
    int32_t expectStartOffset;             // of the installed timeline, relative to now
};

// Builds a strike plan of three entries and a timeline that has already played some of them, then
// ends the strike in one call.
class EndStrikeTest : public UnitActionsTest, public ::testing::WithParamInterface<SEndStrikeCase> {};

TEST_P(EndStrikeTest, FollowThroughDependsOnHowFarTheStrikeGot) {
    const SEndStrikeCase& c = GetParam();
    // Moves the clock on, so that starts such as now - 2 are well clear of 0, the value that shows
    // a reset plan below.
    Tick(100);
    CUnit* unit = Idle("townsman", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(unit);
    const int32_t now = Now();

    // Three entries of 6, 20 and 9 ticks. In a long cast the middle one is a hold and the last has
    // no animation of its own; in an interaction all three are animations that play.
    SAnimEntry first{3, SAnimEntry::kNone, 0, 0, 6, SAnimEntry::ModePlay};
    SAnimEntry middle{SAnimEntry::kNone,
                      SAnimEntry::kNone,
                      0,
                      0,
                      20,
                      c.holdInTheMiddle ? SAnimEntry::ModeHold : SAnimEntry::ModePlay};
    if (!c.holdInTheMiddle)
        middle.animation = 4;
    SAnimEntry last{
        c.holdInTheMiddle ? SAnimEntry::kNone : uint8_t{5}, SAnimEntry::kNone, 0, 0, 9, SAnimEntry::ModePlay};
    half.strikePlan.Reset();
    half.strikePlan.sequence.entries = {first, middle, last};
    half.strikePlan.startTick = now + c.startOffset;
    // The hit comes after the first two entries, 6 + 20 = 26 ticks from the start of the plan.
    half.strikePlan.hitTick = now + c.startOffset + 26;
    half.SetMotionState(MotionStriking);
    std::vector<SAnimEntry> playing = {first, middle, last};
    // Keeps the last entriesLeft entries, as if the earlier ones had been played and dropped from
    // the front. With 2 left, the middle entry is the one playing.
    playing.erase(playing.begin(), playing.end() - static_cast<std::ptrdiff_t>(c.entriesLeft));
    half.animSequence.entries = playing;
    // The entry now in front has been running for 2 ticks. This start is separate from the plan's,
    // and the rows expect it to be kept or replaced depending on the case.
    half.animSequence.startTick = now - 2;

    half.EndStrike(c.forced);

    EXPECT_EQ(half.motionState, c.expectMotion);
    EXPECT_EQ(half.strikePlan.startTick, 0) << "the plan is reset";
    // Checked for all rows: whether the unit stops or plays a follow-through, its movement order
    // is to stand.
    EXPECT_EQ(half.moveOrder.order.type, MoveOrderStand);
    if (!c.expectEntries.empty()) {
        EXPECT_EQ(half.animSequence.entries, c.expectEntries);
        EXPECT_EQ(half.animSequence.startTick, now + c.expectStartOffset);
    }
}

// The cast animation without the hold: 6 ticks before it and 9 after give one entry of 15.
const SAnimEntry kHoldCastRest{3, SAnimEntry::kNone, 0, 0, 15, SAnimEntry::ModePlay};
const SAnimEntry kSkipFirst{3, SAnimEntry::kNone, 0, 0, 6, SAnimEntry::ModePlay};
const SAnimEntry kSkipLast{5, SAnimEntry::kNone, 0, 0, 9, SAnimEntry::ModePlay};

// Ended during the hold, the cast animation is installed as begun 6 ticks ago, so it continues at
// the hit frame with 9 of its 15 ticks to go. Ended before the hold it keeps its start of now - 2
// and has 13 to go. An interaction not yet begun loses its middle entry; one under way keeps it
// and plays to its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndStrikeTest,
    ::testing::Values(
        SEndStrikeCase{"ForcedStops", true, -2, true, 2, MotionStopped, {}, 0},
        SEndStrikeCase{"BeforeItsStartStops", false, 3, true, 2, MotionStopped, {}, 0},
        // The hold is playing: the cast animation plays on from its hit frame.
        SEndStrikeCase{"LongCastDuringTheHold", false, -2, true, 2, MotionAnimating, {kHoldCastRest}, -6},
        // Still before the hit frame: the same animation, keeping its start.
        SEndStrikeCase{"LongCastBeforeTheHold", false, -2, true, 3, MotionAnimating, {kHoldCastRest}, -2},
        // An interaction between two transitions: the interaction itself is skipped.
        SEndStrikeCase{"InteractionBeforeItBegins", false, -2, false, 3, MotionAnimating, {kSkipFirst, kSkipLast}, -2},
        SEndStrikeCase{"InteractionUnderway",
                       false,
                       -2,
                       false,
                       2,
                       MotionAnimating,
                       {SAnimEntry{4, SAnimEntry::kNone, 0, 0, 20, SAnimEntry::ModePlay}, kSkipLast},
                       -2}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- State setters ---------------------------------------------------------------------

TEST_F(UnitActionsTest, OnlyStrikingKeepsTheHeldEffect) {
    // Runs one unit through the motion states and gives it an effect before each change.
    CUnit* unit = Idle("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* glow = Idle("townsman", {5.0f, 0.0f, 0.0f}); // any world object stands in for the glow
    CUnitServer& half = Half(unit);
    for (int32_t state : {MotionWalking, MotionTurning, MotionStanding, MotionAnimating, MotionAnimatingLoop,
                          MotionStriking, MotionStopped}) {
        // Done anew in each pass, because letting go of the effect also takes it out of the world.
        world.AddToUpdate(glow);
        half.heldEffect = glow;
        half.SetMotionState(state);
        EXPECT_EQ(half.motionState, state);
        EXPECT_EQ(static_cast<bool>(half.heldEffect), state == MotionStriking) << "state " << state;
        if (state == MotionStriking) {
            // Entering a strike also schedules its next refresh, 10 ticks ahead.
            EXPECT_EQ(half.strikeRefreshTick, Now() + 10);
        }
    }
}

// A cast whose strike starts makes the unit glow, when its model glows at
// all: a particle effect carried by the unit, of a kind by the spell's glow
// kind, entered into the world's effects and held until the strike ends.
TEST_F(UnitActionsTest, ACastingUnitCarriesAGlowFromItsStrikesStart) {
    // One row per glow kind, plus one in which the model does not glow. Kinds 8 and -1 share the
    // same particle, while 0, 3, 4 and 7 have their own.
    struct SRow {
        int32_t glowKind;
        bool modelGlows;
        int32_t particleKind; // 0: no glow
    };
    const SRow rows[] = {{0, true, 8231}, {3, true, 8235}, {4, true, 8234}, {7, true, 8236},
                         {8, true, 8203}, {-1, true, 8203}, {0, false, 0}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.glowKind);
        CUnit* caster = Idle("townsman", {0.0f, 0.0f, 0.0f});
        const SUnitModel* model = caster->GetModelRecord();
        ASSERT_NE(model, nullptr);
        // The record is handed out as const, so its index is worked out from its address and the
        // entry is changed in the database. The record is shared by units of the same model, which
        // is why each row sets the flag again.
        GetUnitDatabase().models[static_cast<size_t>(model - GetUnitDatabase().models.data())].castGlow =
            row.modelGlows ? 1 : 0;
        CUnitServer& half = Half(caster);
        half.strikePlan.Reset();
        half.strikePlan.startTick = Now();
        half.strikePlan.hitTick = Now() + 10;
        // Marks the strike as a cast. The same set-up without this flag gives no glow, as the
        // attack test below shows.
        half.strikePlan.castFlag = 1;
        half.strikePlan.glowKind = row.glowKind;
        half.SetMotionState(MotionStriking);
        // The glow is made by this step, when the plan's start tick has been reached, and not by
        // entering the motion state.
        half.UpdateStrike();

        auto* glow = dynamic_cast<CEffectParticle*>(half.heldEffect.Get());
        if (row.particleKind == 0) {
            EXPECT_EQ(glow, nullptr);
            continue;
        }
        ASSERT_NE(glow, nullptr);
        EXPECT_EQ(glow->particleKind, row.particleKind);
        EXPECT_EQ(glow->carrierKey, caster->key);
        EXPECT_EQ(world.GetActiveEffects().Find(glow->GetKey()), glow);
        EXPECT_EQ(glow->startTick, Now());

        // The key is copied first because the effect may no longer exist once the strike ends, so
        // the pointer must not be used after the next line.
        const int32_t glowKey = glow->GetKey();
        half.SetMotionState(MotionAnimating);
        EXPECT_EQ(world.GetActiveEffects().Find(glowKey), nullptr) << "the glow ends with the strike";
    }
}

// An attack's strike makes no glow.
TEST_F(UnitActionsTest, AnAttackStrikeCarriesNoGlow) {
    // The model is allowed to glow and the plan is due, so the unset cast flag is the one thing
    // that can keep the glow away.
    CUnit* fighter = Idle("townsman", {0.0f, 0.0f, 0.0f});
    const SUnitModel* model = fighter->GetModelRecord();
    ASSERT_NE(model, nullptr);
    GetUnitDatabase().models[static_cast<size_t>(model - GetUnitDatabase().models.data())].castGlow = 1;
    CUnitServer& half = Half(fighter);
    half.strikePlan.Reset();
    half.strikePlan.startTick = Now();
    half.strikePlan.hitTick = Now() + 10;
    half.SetMotionState(MotionStriking);
    half.UpdateStrike();
    EXPECT_FALSE(half.heldEffect);
}

// Changing a flag must leave the unit findable by position, and must not add a unit that has been
// taken out of the grid.
TEST_F(UnitActionsTest, MovingAndDeadFlagsKeepTheUnitInTheGrid) {
    CUnit* unit = Idle("townsman", {2.0f, 2.0f, 0.0f});
    CUnit* glow = Idle("townsman", {9.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(unit);
    ASSERT_TRUE(world.GetObjectGrid().Contains(unit));

    half.SetMovingFlag(true);
    EXPECT_EQ(unit->movingFlag, 1);
    // The changed flag also has to be marked in the unit's state channel, not just stored on the
    // unit.
    EXPECT_NE(unit->GetChangedChannels() & (1u << CUnit::ChannelStateByte), 0u);
    EXPECT_TRUE(world.GetObjectGrid().Contains(unit));
    std::vector<CMapObject*> near;
    // Searching by position goes further than Contains: it also shows that the unit is still filed
    // at the place where it stands.
    world.GetObjectGrid().FindInRadius({2.0f, 2.0f, 0.0f}, near, 0.5f);
    EXPECT_NE(std::find(near.begin(), near.end(), unit), near.end());

    half.heldEffect = glow;
    // Death drops the held effect directly, without a change of motion state, but the dead unit
    // stays in the grid.
    half.SetDead(true);
    EXPECT_EQ(unit->deadFlag, 1);
    EXPECT_FALSE(half.heldEffect) << "a dead unit holds no effect";
    EXPECT_TRUE(world.GetObjectGrid().Contains(unit));

    // A unit lifted out of the grid (a path request) is not put back by a flag change.
    world.GetObjectGrid().Remove(unit);
    // The flag itself must still change while the unit is out of the grid; it is just the
    // membership that has to be left as it was.
    half.SetMovingFlag(false);
    EXPECT_EQ(unit->movingFlag, 0);
    EXPECT_FALSE(world.GetObjectGrid().Contains(unit));
}

} // namespace
