// Postures and running of a unit's server half: posture changes tested
// against the AI map (off the map nothing is passable, and a unit there is
// outside the object grid), the combat stance,
// when running starts and ends, and the mana a player's running unit pays.

#include "tests/rules/UnitServerFixture.h"

#include "core/NamedValues.h"

#include "server/GameMode.h"
#include "world/MapObjectServer.h"
#include "world/UnitRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Both places fix the expected results through IsOnTheZone: the grid checks below expect a unit
// here to be in the object grid and one at kOffTheMap to be outside it.
constexpr CVector3 kOnTheMap{20.0f, 20.0f, 0.0f};
constexpr CVector3 kOffTheMap{1500.0f, 0.0f, 0.0f};

class UnitPosturesTest : public UnitServerTest {
protected:
    // A unit of the prototype at the place (moved there through the object
    // grid on the map, taken out of it off the map).
    CUnit* UnitAt(const std::string& prototype, const CVector3& position) {
        // The unit is created on the map first and moved afterwards, so an off-map unit has been
        // through the grid and been taken out by PlaceUnit.
        CUnit* unit = MakeUnit(prototype, kOnTheMap);
        PlaceUnit(unit, position);
        CUnitServer& half = Half(unit);
        // ReadPostures derives the stance and the run wish from the current action, so the action
        // is reset to a plain stop. A test that needs another action must set it after this call.
        half.currentAction.Empty();
        half.currentAction.type = CommandStop;
        half.pendingCommand.Empty();
        half.motionState = MotionStanding;
        return unit;
    }

    static CUnitVitals& Vitals(CUnit* unit) { return unit->GetServerSpecific()->vitals; }

    static int32_t Count(const std::vector<int32_t>& codes, int32_t code) {
        return static_cast<int32_t>(std::count(codes.begin(), codes.end(), code));
    }
};

// ---- Reading the postures --------------------------------------------------------

struct SReadCase {
    const char* name;
    bool hasPlayer;
    int32_t shown;        // the unit's posture
    int32_t shownDesired; // the unit's desired posture
    int32_t actionType;
    uint8_t runOption;
    // desiredStance is both input and output of ReadPostures, so the row gives its value before
    // the call here and the value after it in expectStance.
    uint8_t stanceBefore; // desiredStance before reading
    int32_t expectPosture;
    uint8_t expectRunning;
    int32_t expectDesired;
    uint8_t expectStance;
    // In these rows the value is 1 when the desired posture is PostureRun or a creature wants
    // combat stance, 2 when the walk's run option asks for it, and 0 when nobody wants to run.
    uint8_t expectRunFlags;
};

class ReadPosturesTest : public UnitPosturesTest, public ::testing::WithParamInterface<SReadCase> {};

// The unit shows running as a posture of its own, while the server half keeps a standing posture
// plus a running flag. PostureRun must therefore come back as PostureStand with running 1, for the
// posture and the wish alike.
TEST_P(ReadPosturesTest, SplitsRunningFromThePostureTheUnitShows) {
    const SReadCase& c = GetParam();
    CUnit* unit = UnitAt("town_guard", kOnTheMap);
    // Ownership has to be settled before ReadPostures, because the same walk with desiredStance 1
    // drops the stance for a player's unit and keeps it for a creature.
    if (c.hasPlayer)
        GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    unit->SetPostures(c.shown, c.shownDesired);
    half.currentAction.type = c.actionType;
    half.currentAction.option = c.runOption;
    half.desiredStance = c.stanceBefore;

    half.ReadPostures();

    EXPECT_EQ(half.posture, c.expectPosture);
    EXPECT_EQ(half.running, c.expectRunning);
    EXPECT_EQ(half.desiredPosture, c.expectDesired);
    EXPECT_EQ(half.desiredStance, c.expectStance);
    EXPECT_EQ(half.runFlags, c.expectRunFlags);
}

// The run option counts by the posture held, not the one wished for: standing gives runFlags 2,
// but crawling with a wish to stand gives 0. An attack raises desiredStance from 0 to 1 even for a
// player's unit.
INSTANTIATE_TEST_SUITE_P(Cases, ReadPosturesTest,
                         ::testing::Values(SReadCase{"RunningShowsAsThree", true, PostureRun, PostureRun, CommandStop,
                                                     0, 0, PostureStand, 1, PostureStand, 0, 1},
                                           SReadCase{"CrawlingWalker", true, PostureCrawl, PostureCrawl, CommandWalk, 0,
                                                     0, PostureCrawl, 0, PostureCrawl, 0, 0},
                                           SReadCase{"RunOptionWhileStanding", true, PostureStand, PostureStand,
                                                     CommandWalk, 1, 0, PostureStand, 0, PostureStand, 0, 2},
                                           SReadCase{"RunOptionWhileCrawling", true, PostureCrawl, PostureStand,
                                                     CommandWalk, 1, 0, PostureCrawl, 0, PostureStand, 0, 0},
                                           SReadCase{"AttackTakesCombatStance", true, PostureStand, PostureStand,
                                                     CommandAttack, 0, 0, PostureStand, 0, PostureStand, 1, 0},
                                           SReadCase{"PlayerLeavesCombatStance", true, PostureStand, PostureStand,
                                                     CommandWalk, 0, 1, PostureStand, 0, PostureStand, 0, 0},
                                           // A creature keeps its combat stance, and in combat stance it wants to run.
                                           SReadCase{"CreatureKeepsStanceAndRuns", false, PostureStand, PostureStand,
                                                     CommandWalk, 0, 1, PostureStand, 0, PostureStand, 1, 1},
                                           SReadCase{"RelaxedCreatureWalks", false, PostureStand, PostureStand,
                                                     CommandWalk, 0, 0, PostureStand, 0, PostureStand, 0, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Changing posture --------------------------------------------------------------

struct SChangeCase {
    const char* name;
    CVector3 position;
    int32_t from;
    int32_t to;
    bool stanceToo; // also ask for the combat stance
    // The return value of ChangePosture. False covers both a refusal and having nothing to change,
    // and expectAcks tells the two apart.
    bool expectStarted;
    int32_t expectPosture;
    uint8_t expectStance;
    // Empty means that no refusal is expected, which also skips the checks that the wish was
    // reset.
    std::vector<int32_t> expectAcks;
};

class ChangePostureTest : public UnitPosturesTest, public ::testing::WithParamInterface<SChangeCase> {};

// The wish goes from the unit into the half through ReadPostures, and ChangePosture then either
// writes the new posture to both or leaves both as they were. The player is there to receive the
// refusal codes.
TEST_P(ChangePostureTest, AppliesTheWishOrRefusesIt) {
    const SChangeCase& c = GetParam();
    CUnit* unit = UnitAt("townsman", c.position);
    CPlayer* player = GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    unit->SetPostures(c.from, c.to);
    half.ReadPostures();
    // This must come after ReadPostures, which settles desiredStance itself and could overwrite a
    // value set earlier.
    if (c.stanceToo)
        half.desiredStance = 1;

    EXPECT_EQ(half.ChangePosture(), c.expectStarted);

    EXPECT_EQ(half.posture, c.expectPosture);
    EXPECT_EQ(half.stance, c.expectStance);
    EXPECT_EQ(unit->posture, c.expectPosture);
    if (!c.expectAcks.empty()) {
        // Refused: the wish follows the posture kept.
        EXPECT_EQ(half.desiredPosture, c.expectPosture);
        // The wish shown on the unit has to be reset as well as the one in the half. Otherwise the
        // next ReadPostures would pick up the refused posture again.
        EXPECT_EQ(unit->desiredPosture, c.expectPosture);
    }
    // Comparing the whole list also proves that a refusal is reported exactly once and that a
    // granted change sends nothing.
    EXPECT_EQ(Acks(player), c.expectAcks);
    // Testing a posture against the map must leave the grid as it was: an on-map unit still
    // listed, an off-map unit not added by accident.
    EXPECT_EQ(world.GetObjectGrid().Contains(unit), IsOnTheZone(c.position)) << "grid membership kept";
}

// Compare the last two rows: off the map, a wish for crawling plus combat stance is refused as a
// whole and the stance stays 0, while the same stance wish without a posture change is granted and
// gives stance 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangePostureTest,
    ::testing::Values(
        SChangeCase{"LieDown", kOnTheMap, PostureStand, PostureLie, false, true, PostureLie, 0, {}},
        SChangeCase{"CrawlFromLying", kOnTheMap, PostureLie, PostureCrawl, false, true, PostureCrawl, 0, {}},
        SChangeCase{"NothingToChange", kOnTheMap, PostureStand, PostureStand, false, false, PostureStand, 0, {}},
        SChangeCase{"LieDownOffTheMap",
                    kOffTheMap,
                    PostureStand,
                    PostureLie,
                    false,
                    false,
                    PostureStand,
                    0,
                    {AckPostureRefused}},
        SChangeCase{
            "StandUpOffTheMap", kOffTheMap, PostureLie, PostureStand, false, false, PostureLie, 0, {AckPostureRefused}},
        SChangeCase{"RefusalRestoresTheStanceToo",
                    kOffTheMap,
                    PostureStand,
                    PostureCrawl,
                    true,
                    false,
                    PostureStand,
                    0,
                    {AckPostureRefused}},
        // The stance alone is no passability question.
        SChangeCase{"CombatStanceOffTheMap", kOffTheMap, PostureStand, PostureStand, true, true, PostureStand, 1, {}}),
    [](const auto& row) { return std::string(row.param.name); });

struct SInterruptCase {
    const char* name;
    int32_t actionType;
    bool withTransition; // the unit has the stand -> crawl transition animation
    // The motion state right after ChangePosture, before any further tick.
    int32_t expectMotion;
};

class PostureInterruptTest : public UnitPosturesTest, public ::testing::WithParamInterface<SInterruptCase> {};

// A posture change interrupts what the unit is doing: motion stops, the current action is copied
// to pendingCommand to start again later, and a transition animation plays if the unit has one and
// is not attacking.
TEST_P(PostureInterruptTest, WalkStopsAndTheActionWaitsForTheTransition) {
    const SInterruptCase& c = GetParam();
    CUnit* unit = UnitAt("townsman", kOnTheMap);
    CUnit* other = UnitAt("town_guard", {0.0f, 1.5f, 0.0f});
    CUnitServer& half = Half(unit);
    if (c.withTransition) {
        // The animation code is built from the half's own weapon and posture bits, so it fits
        // whatever weapon the prototype carries. If it did not match the code looked up for
        // standing to crawling, the unit would behave as in the row without a transition.
        const uint32_t code = half.WeaponBits() | half.PostureBits(PostureStand, 0) | 0x240000u | 0xc00000u;
        SetAnimations(unit, {{code, 10, 0}});
    }
    half.currentAction.type = c.actionType;
    half.currentAction.point = {5.0f, 0.0f, 1000000.0f};
    if (c.actionType == CommandAttack)
        half.currentAction.target = other;
    // No walk is really started here, so its motion state and moving flag are set by hand. Without
    // them the later check that movingFlag is 0 would prove nothing for a walk.
    if (c.actionType == CommandWalk) {
        half.motionState = MotionWalking;
        half.SetMovingFlag(true);
    }
    unit->SetPostures(PostureStand, PostureCrawl);
    half.ReadPostures();
    // ReadPostures sets desiredStance to 1 for an attack. Levelling the stance here keeps a stance
    // change from mixing with the posture change under test.
    half.stance = half.desiredStance; // only the posture changes

    // An assertion that ends the test, since the checks below describe a change that has started.
    ASSERT_TRUE(half.ChangePosture());

    EXPECT_EQ(half.posture, PostureCrawl);
    EXPECT_EQ(half.motionState, c.expectMotion);
    EXPECT_EQ(unit->movingFlag, 0);
    // UnitAt emptied pendingCommand, so a walk or attack found there now was put there by the
    // posture change.
    EXPECT_EQ(half.pendingCommand.type, c.actionType) << "the interrupted action starts again afterwards";
    EXPECT_EQ(half.pendingCommand.target.Get(), half.currentAction.target.Get());
}

// The attack row has the animation available and still stays in MotionStanding, the state UnitAt
// gave it, so it is the action that rules the transition out.
INSTANTIATE_TEST_SUITE_P(Cases, PostureInterruptTest,
                         ::testing::Values(SInterruptCase{"WalkWithoutTransition", CommandWalk, false, MotionStopped},
                                           SInterruptCase{"WalkWithTransition", CommandWalk, true, MotionAnimating},
                                           SInterruptCase{"IdleWithTransition", CommandStop, true, MotionAnimating},
                                           // An attack changes posture without the transition animation.
                                           SInterruptCase{"AttackSkipsTheTransition", CommandAttack, true,
                                                          MotionStanding}),
                         [](const auto& row) { return std::string(row.param.name); });

struct SCanTakeCase {
    const char* name;
    CVector3 position;
    int32_t asked;
    bool expect;
};

class CanTakePostureTest : public UnitPosturesTest, public ::testing::WithParamInterface<SCanTakeCase> {};

// CanTakePosture answers a question and must leave no trace: the posture on both sides, the
// changed channels and the grid membership are compared with their state before the call.
TEST_P(CanTakePostureTest, ProbesWithoutChangingTheUnit) {
    const SCanTakeCase& c = GetParam();
    CUnit* unit = UnitAt("townsman", c.position);
    CUnitServer& half = Half(unit);
    half.ReadPostures();
    // Taken after placing the unit and reading its postures, so that a difference later can come
    // only from CanTakePosture. Trying a posture on the unit and putting it back must not mark a
    // channel as changed.
    const uint16_t channelsBefore = unit->GetChangedChannels();

    EXPECT_EQ(half.CanTakePosture(c.asked), c.expect);

    EXPECT_EQ(unit->posture, PostureStand);
    EXPECT_EQ(half.posture, PostureStand);
    EXPECT_EQ(unit->GetChangedChannels(), channelsBefore);
    EXPECT_EQ(world.GetObjectGrid().Contains(unit), IsOnTheZone(c.position)) << "grid membership kept";
}

// Off the map lying fails, because it is a new posture that needs passable ground. Standing passes
// there because the unit already stands, and PostureRun passes because it is treated as standing.
INSTANTIATE_TEST_SUITE_P(Cases, CanTakePostureTest,
                         ::testing::Values(SCanTakeCase{"LieOnTheMap", kOnTheMap, PostureLie, true},
                                           SCanTakeCase{"LieOffTheMap", kOffTheMap, PostureLie, false},
                                           SCanTakeCase{"StandOffTheMapIsHeldAlready", kOffTheMap, PostureStand, true},
                                           SCanTakeCase{"RunCountsAsStand", kOffTheMap, PostureRun, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Running -------------------------------------------------------------------------

struct SRunStartCase {
    const char* name;
    bool hasPlayer;
    int32_t godMode;
    float mana;
    int32_t posture;
    bool expectRunning;
};

class RunStartTest : public UnitPosturesTest, public ::testing::WithParamInterface<SRunStartCase> {};

// One RunCheck turns a run wish into running if the unit stands and its mana, or an exemption from
// paying, allows it. The desired posture is PostureRun in each row, so the start posture, owner
// and mana decide.
TEST_P(RunStartTest, StartsWhenWantedAndAffordable) {
    const SRunStartCase& c = GetParam();
    CUnit* unit = UnitAt("townsman", kOnTheMap);
    // God mode belongs to the player, so the row's godMode value has no effect for a creature.
    if (c.hasPlayer)
        GivePlayer(unit, 1)->godMode = c.godMode;
    CUnitServer& half = Half(unit);
    Vitals(unit).maxMana = 50.0f;
    Vitals(unit).mana = c.mana;
    unit->SetPostures(c.posture, PostureRun);
    half.ReadPostures();
    // Cleared so that a set flag afterwards is known to come from RunCheck starting the run.
    half.repathNeeded = 0;

    half.RunCheck();

    EXPECT_EQ(half.running != 0, c.expectRunning);
    EXPECT_EQ(unit->posture, c.expectRunning ? PostureRun : c.posture);
    EXPECT_EQ(half.repathNeeded != 0, c.expectRunning) << "a new speed needs a new path";
}

// Zero mana stops an ordinary player's unit, but not a creature or a player in god mode. The
// crawler has 10 mana and still does not run, so its posture is what holds it back.
INSTANTIATE_TEST_SUITE_P(Cases, RunStartTest,
                         ::testing::Values(SRunStartCase{"CreatureRunsFree", false, 0, 0.0f, PostureStand, true},
                                           SRunStartCase{"PlayerWithMana", true, 0, 10.0f, PostureStand, true},
                                           SRunStartCase{"PlayerWithoutMana", true, 0, 0.0f, PostureStand, false},
                                           SRunStartCase{"GodModeWithoutMana", true, 1, 0.0f, PostureStand, true},
                                           SRunStartCase{"CrawlerDoesNotRun", true, 0, 10.0f, PostureCrawl, false}),
                         [](const auto& row) { return std::string(row.param.name); });

struct SRunRefusalCase {
    const char* name;
    float load;
    float capacity;
    float legHealthShare; // health of one leg over its maximum
    int32_t expectAck;
};

class RunRefusalTest : public UnitPosturesTest, public ::testing::WithParamInterface<SRunRefusalCase> {};

// A unit that is already running loses both the run and the wish when its body cannot carry on.
// The wish has to go from the flags, the action's option and the desired posture, or the next
// reading would bring it back.
TEST_P(RunRefusalTest, BodyThatCannotRunEndsTheRunWish) {
    const SRunRefusalCase& c = GetParam();
    CUnit* unit = UnitAt("townsman", kOnTheMap);
    CPlayer* player = GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    // Plenty of mana, so that an empty pool cannot be the reason for the refusal.
    Vitals(unit).mana = 50.0f;
    // Load and capacity are written straight into the stats. A RecalculateStats after this would
    // work out the load from the carried items again and undo the setup.
    half.stats.load = c.load;
    half.stats.capacity = c.capacity;
    CUnitStats::CBodyPart& leg = half.stats.bodyParts[4];
    leg.partClass = 3;
    leg.state = 3;
    leg.maxHealth = 10.0f;
    // A share of 1.0 gives 10 of 10 health and counts as sound, while 0.1 gives 1 of 10 and is too
    // hurt to run.
    leg.health = 10.0f * c.legHealthShare;
    unit->SetPostures(PostureRun, PostureRun);
    half.currentAction.type = CommandWalk;
    half.currentAction.option = 1;
    half.ReadPostures();
    ASSERT_NE(half.runFlags, 0);

    half.RunCheck();
    // The second call shows that the refusal is not repeated: the first one cleared the wish, so
    // the player still has a single code.
    half.RunCheck();

    EXPECT_EQ(Acks(player), std::vector<int32_t>{c.expectAck}) << "refused once";
    EXPECT_EQ(half.runFlags, 0);
    EXPECT_EQ(half.running, 0);
    EXPECT_EQ(half.currentAction.option, 0);
    EXPECT_EQ(unit->posture, PostureStand);
    EXPECT_EQ(unit->desiredPosture, PostureStand);
}

// When both reasons apply, with load 30 over capacity 20 and a leg at 1 of 10, the overload is the
// one reported.
INSTANTIATE_TEST_SUITE_P(Cases, RunRefusalTest,
                         ::testing::Values(SRunRefusalCase{"Overloaded", 30.0f, 20.0f, 1.0f, AckRunOverload},
                                           SRunRefusalCase{"HurtLeg", 0.0f, 20.0f, 0.1f, AckRunLegs},
                                           SRunRefusalCase{"OverloadedAndHurt", 30.0f, 20.0f, 0.1f, AckRunOverload}),
                         [](const auto& row) { return std::string(row.param.name); });

// The load is the weight of what the unit carries: enough armour in the
// backpack overloads a hero, who then may not run.
TEST_F(UnitPosturesTest, CarriedItemsMakeTheLoadAndTooMuchStopsTheRun) {
    CUnit* hero = MakeUnit("Aldren", kOnTheMap, 1, NameToId("Aldren"));
    CPlayer* player = GivePlayer(hero, 1);
    CUnitServer& half = Half(hero);
    half.RecalculateStats(true);
    const float equipped = half.stats.load;
    EXPECT_GT(equipped, 0.0f) << "the prototype's armour and sword weigh something";
    // The load must equal the carried weight even for worn items, before anything is put in the
    // backpack.
    EXPECT_FLOAT_EQ(equipped, GetCarriedWeight(*hero));

    CItem* mail = MakeItem("chain_mail.iron");
    hero->AddBackpackItem(mail);
    // Adding an item does not count on its own in this test; the stats are recalculated before the
    // load is read.
    half.RecalculateStats(true);
    EXPECT_FLOAT_EQ(half.stats.load, equipped + mail->weight);
    // CanRun returns 0 when nothing forbids running, so one extra mail is still within the hero's
    // capacity.
    EXPECT_EQ(half.stats.CanRun(true), 0);

    // The limit of 1000 keeps the test from looping forever if the load never grows past the
    // capacity; the assertion after the loop then reports it.
    for (int i = 0; i < 1000 && half.stats.load <= half.stats.capacity; ++i) {
        hero->AddBackpackItem(MakeItem("chain_mail.iron"));
        half.RecalculateStats(true);
    }
    ASSERT_GT(half.stats.load, half.stats.capacity);
    hero->SetPostures(PostureRun, PostureRun);
    half.currentAction.type = CommandWalk;
    half.currentAction.option = 1;
    half.ReadPostures();
    ASSERT_NE(half.runFlags, 0);
    half.RunCheck();
    EXPECT_EQ(Acks(player), std::vector<int32_t>{AckRunOverload});
}

TEST_F(UnitPosturesTest, RunningGoesOnFiveTicksWhereTheGroundForbidsIt) {
    // A unit outside any server world has no ground that allows running.
    CUnit loose;
    CUnitServer half;
    // The half is linked by hand to a unit that the fixture does not know, which is what leaves it
    // without a world.
    half.unit = &loose;
    loose.SetPostures(PostureRun, PostureRun);
    half.ReadPostures();
    ASSERT_EQ(half.running, 1);
    ASSERT_NE(half.runFlags, 0);

    // Each failed ground check adds one to runCheckCount. Counts 1 to 5 are tolerated, and the
    // sixth call ends the run, so a short patch of bad ground does not break the movement.
    for (int tick = 1; tick <= 5; ++tick) {
        half.RunCheck();
        EXPECT_EQ(half.running, 1) << "tick " << tick;
        EXPECT_EQ(half.runCheckCount, tick);
    }
    half.RunCheck();
    EXPECT_EQ(half.running, 0);
    EXPECT_EQ(loose.posture, PostureStand);
    // Dropping to walking speed asks for a new path, just as starting to run does.
    EXPECT_EQ(half.repathNeeded, 1);
    // Locals are destroyed in reverse order, the half before the unit, so the link is cut first
    // and the half's destruction finds no unit to act on.
    half.unit = nullptr;
}

TEST_F(UnitPosturesTest, RunningStopsAtOnceWhenNoLongerWanted) {
    CUnit* unit = UnitAt("townsman", kOnTheMap);
    CUnitServer& half = Half(unit);
    // Showing a run while wishing to stand gives running 1 with runFlags 0. One RunCheck then ends
    // it, without the five ticks granted for bad ground.
    unit->SetPostures(PostureRun, PostureStand);
    half.ReadPostures();
    ASSERT_EQ(half.running, 1);
    ASSERT_EQ(half.runFlags, 0);

    half.RunCheck();

    EXPECT_EQ(half.running, 0);
    EXPECT_EQ(unit->posture, PostureStand);
}

TEST_F(UnitPosturesTest, RunningWhereAllowedForgetsEarlierFailures) {
    CUnit* unit = UnitAt("townsman", kOnTheMap);
    CUnitServer& half = Half(unit);
    unit->SetPostures(PostureRun, PostureRun);
    half.ReadPostures();
    // Just below the limit of five. A check on good ground sets the count back to 0, so only
    // failures in a row can end a run.
    half.runCheckCount = 4;

    half.RunCheck();

    EXPECT_EQ(half.running, 1);
    EXPECT_EQ(half.runCheckCount, 0);
}

class RunningCostTest : public UnitPosturesTest, public ::testing::WithParamInterface<float> {};

// The cost is a share of the maximum, so the size of the pool must not change how long a full one
// lasts. With 30 mana a tick costs 0.2, and 150 ticks empty it.
TEST_P(RunningCostTest, PlayerUnitRunsItsManaEmptyThenWalks) {
    const float maxMana = GetParam();
    CUnit* unit = UnitAt("townsman", kOnTheMap);
    CPlayer* player = GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    Vitals(unit).maxMana = maxMana;
    Vitals(unit).mana = maxMana;
    unit->SetPostures(PostureRun, PostureRun);
    half.ReadPostures();

    int32_t ranOutAt = -1;
    // Running on to tick 170, well past the expected end, shows that the message is not sent again
    // and that the run does not restart.
    for (int tick = 1; tick <= 170; ++tick) {
        // The cost is paid before RunCheck and only while running, so a unit that has stopped is
        // not charged further.
        if (half.running)
            half.ApplyRunningCost();
        half.RunCheck();
        // Keeps the first tick at which the message is present, because the list of codes still
        // holds it on later ticks.
        if (ranOutAt < 0 && Count(Acks(player), AckRunOutOfMana) > 0)
            ranOutAt = tick;
        if (tick < 150) {
            ASSERT_EQ(half.running, 1) << "tick " << tick;
        }
    }

    // 1/150 of the maximum a tick; float rounding may leave a crumb for one more tick.
    EXPECT_GE(ranOutAt, 150);
    EXPECT_LE(ranOutAt, 151);
    EXPECT_EQ(Count(Acks(player), AckRunOutOfMana), 1);
    // An exact zero, so the last payment must not leave the mana negative or a crumb behind.
    EXPECT_EQ(Vitals(unit).mana, 0.0f);
    EXPECT_EQ(half.running, 0);
    EXPECT_EQ(half.runFlags, 0);
    EXPECT_EQ(unit->posture, PostureStand);
    EXPECT_EQ(unit->desiredPosture, PostureStand);
}

INSTANTIATE_TEST_SUITE_P(MaxMana, RunningCostTest, ::testing::Values(100.0f, 30.0f, 250.0f, 1.0f));

struct SFreeRunCase {
    const char* name;
    bool hasPlayer;
    int32_t godMode;
    int32_t gameMode;
};

class FreeRunningTest : public UnitPosturesTest, public ::testing::WithParamInterface<SFreeRunCase> {
protected:
    // The game mode is shared by the whole test program, so it is put back here, or a later test
    // would run under the mode of the last row.
    void TearDown() override {
        GetGameMode().modeValue = savedMode;
        UnitPosturesTest::TearDown();
    }
    // Initialised when the fixture is constructed, which is before the test body changes the mode.
    int32_t savedMode = GetGameMode().modeValue;
};

TEST_P(FreeRunningTest, RunsWithoutPaying) {
    const SFreeRunCase& c = GetParam();
    CUnit* unit = UnitAt("townsman", kOnTheMap);
    if (c.hasPlayer)
        GivePlayer(unit, 1)->godMode = c.godMode;
    GetGameMode().modeValue = c.gameMode;
    CUnitServer& half = Half(unit);
    Vitals(unit).maxMana = 60.0f;
    Vitals(unit).mana = 60.0f;
    unit->SetPostures(PostureRun, PostureRun);
    half.ReadPostures();

    // At 1/150 of 60 a tick, a paying unit would lose 0.4 each time and be empty after 150 ticks.
    // Two hundred ticks with the mana still at exactly 60 show that nothing is charged.
    for (int tick = 0; tick < 200; ++tick) {
        half.ApplyRunningCost();
        half.RunCheck();
    }

    EXPECT_EQ(Vitals(unit).mana, 60.0f);
    EXPECT_EQ(half.running, 1);
}

// Each row has one reason for running free: no player, god mode, or game mode 3 with an ordinary
// player.
INSTANTIATE_TEST_SUITE_P(Cases, FreeRunningTest,
                         ::testing::Values(SFreeRunCase{"Creature", false, 0, 0}, SFreeRunCase{"GodMode", true, 1, 0},
                                           SFreeRunCase{"GameModeThree", true, 0, 3}),
                         [](const auto& row) { return std::string(row.param.name); });

// A unit that shows running but starts with no mana loses its run wish in ApplyRunningCost itself,
// before any RunCheck, and without a message to the player.
TEST_F(UnitPosturesTest, RunnerWithoutManaLeft) {
    CUnit* unit = UnitAt("townsman", kOnTheMap);
    CPlayer* player = GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    Vitals(unit).mana = 0.0f;
    unit->SetPostures(PostureRun, PostureRun);
    half.ReadPostures();

    half.ApplyRunningCost();

    EXPECT_EQ(half.runFlags, 0);
    EXPECT_EQ(unit->desiredPosture, PostureStand);
    EXPECT_TRUE(Acks(player).empty()) << "the empty mana was reported when it ran out";
}

} // namespace
