// The script words that act on one unit or map object, run by the world
// script on the flat test zone: orders and motivations reach the unit's
// controller, postures, characteristics and hits its server half, side words
// the unit itself, and placement the object grid.

#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/UnitStateDigest.h"

#include "ai/AIMap.h"
#include "ai/HoldingMotivations.h"
#include "ai/ObjectGrid.h"
#include "ai/ReactiveMotivations.h"
#include "app/LogChannel.h"
#include "script/Script.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A map object that keeps the hits handed to it.
class CHitRecorder : public CStone {
public:
    // The recorder is a member of the fixture, not a heap object a manager hands out. The one
    // reference counted here stands for that owner, as AddObject does for the objects of the test
    // host.
    CHitRecorder() { refCount = 1; }
    // The record is copied, so a test can read it after the script has run. No damage is worked
    // out here: what lands in hits is what the caller built.
    int TakeHit(CHitRecord& hit, CMapObject* /*attacker*/, int32_t /*value*/) override {
        hits.push_back(hit);
        return 1;
    }
    std::vector<CHitRecord> hits;
};

::testing::AssertionResult At(const CVector3& actual, const CVector3& expected) {
    // Compares exactly, without a tolerance, so it suits places a script sets directly. Where a
    // unit walks to its place the tests use GroundDistance with a limit instead. A NaN coordinate
    // equals nothing and fails.
    if (actual.x == expected.x && actual.y == expected.y && actual.z == expected.z)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") instead of ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Gives the tests one way to run a script word: Run wraps the word into a small program and binds
// its arguments, Done tells whether the program got past it, and console holds the log lines it
// caused. The units, the world and Tick come from UnitServerTest.
class ScriptUnitCommandsTest : public UnitServerTest {
protected:
    // The sink goes in after the base has set up, so console starts without the lines of that
    // setup and a test can count its own.
    void SetUp() override {
        UnitServerTest::SetUp();
        SetLogConsoleSink([this](const std::string& line) { console.push_back(line); });
    }
    // The sink holds a pointer to this fixture, so it is taken out first: a line logged while the
    // base tears down must not reach a console that is going away.
    void TearDown() override {
        SetLogConsoleSink({});
        UnitServerTest::TearDown();
    }

    // Runs the body once in the world script with u, t and n bound.
    void Run(const std::string& body, CBaseObject* u, CBaseObject* t = nullptr, float n = 0.0f) {
        // The text declares the globals, so binding comes after compiling. Slots count per kind in
        // the order of declaration: u and t are objects 0 and 1, n is float 0 and done float 1. A
        // new name in the declaration must go behind these or the indexes below shift.
        CScript& script = world.GetWorldScript();
        script.Reset();
        // A text that does not compile ends Run but not the test that called it, since a fatal
        // assertion returns from its own function. The added "done = 1" runs after the body, so
        // done stays 0 when the body does not finish.
        ASSERT_TRUE(Compiles(script, "GlobalVars(u:object, t:object, n:float, done:float) WorldScript( " + body +
                                         " done = 1 )"));
        script.globals.objects[0].Assign(u);
        script.globals.objects[1].Assign(t);
        script.globals.floats[0] = n;
        // This moves the script forward and not the world. A test that looks at what a word asked
        // for can read it straight away; one that needs the world to act on it calls Tick
        // afterwards.
        script.Segment();
    }
    // Gives 1 once the script got past the body, and -999 from Global if the name is not declared,
    // as after a text that failed to load.
    float Done() { return Global(world.GetWorldScript(), "done"); }

    // The unit's motivations in list order, as "Type" or "Type<flag>" for
    // the kinds that carry a flag.
    static std::vector<std::string> Motivations(CUnit* unit) {
        std::vector<std::string> names;
        for (const auto& motivation : Half(unit).ai.GetMotivations()) {
            std::string name = MotivationTypeName(motivation->GetType());
            // The flag is appended as a number: UMRevenge gives "Aggression1", UMFear(u, 3) gives
            // "Fear1" and UMFear(u, 0) gives "Fear0". A kind without a flag keeps its bare name.
            if (const auto* aggression = dynamic_cast<const CMotivationAggression*>(motivation.Get()))
                name += std::to_string(aggression->revenge);
            else if (const auto* fear = dynamic_cast<const CMotivationFear*>(motivation.Get()))
                name += std::to_string(fear->fearsPlayers);
            names.push_back(name);
        }
        return names;
    }

    // A controller without a current motivation ends every order: the unit
    // gets the Player motivation a party member has, made current at once.
    static void KeepOrders(CUnit* unit) {
        CUnitAI& ai = Half(unit).ai;
        ai.AddMotivation(MakeMotivation<CMotivationPlayer>());
        ai.Update();
    }

    // Makes a stone through the world, so that it has a key and a place in the grid, and then
    // gives it bounds of a known size.
    CStone* MakeBox(const CVector3& position, float half) {
        CMobObjectRecord record;
        record.kindCode = CMapObjectManager::kStoneKind;
        record.modelName = "none";
        record.name = "box";
        record.position = position;
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        record.active = true;
        auto* box = dynamic_cast<CStone*>(world.GetObjectByKey(world.CreateMapObject(record)));
        EXPECT_NE(box, nullptr);
        CObjectGrid& grid = world.GetObjectGrid();
        // The box leaves the grid before its bounds change and enters again afterwards, so that
        // the grid takes it in with the new bounds and not with those it was created with.
        EXPECT_TRUE(grid.Remove(box));
        box->parts.SetSize(1);
        box->parts[0].Clear();
        // The bounds lie around the object's own origin: a half of 1.5 gives a box 3 wide and 3
        // deep that reaches from the ground to a height of 3.
        box->parts[0].boxMin = {-half, -half, 0.0f};
        box->parts[0].boxMax = {half, half, 3.0f};
        box->parts[0].flags = CBoundingVolume::BoxValid;
        box->partNames = {"box"};
        EXPECT_TRUE(grid.Add(box));
        return box;
    }

    std::vector<std::string> console;
    CHitRecorder recorder;
};

// ---- Orders ----------------------------------------------------------------------------

TEST_F(ScriptUnitCommandsTest, AScriptWaitsUntilTheUnitItSentStandsThere) {
    // This test loads its script itself instead of through Run, because the script has to go on
    // over many world ticks and is driven by the world's Tick.
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    KeepOrders(unit);
    ASSERT_TRUE(
        Compiles(world.GetWorldScript(),
                 "GlobalVars(u:object, n:float) WorldScript( MoveToPoint(u, 40, 40) SleepUntilIdle(u) n = 1 )"));
    world.GetWorldScript().globals.objects[0].Assign(unit);
    Tick();
    // After one tick the order stands and the script is waiting. Without this check, n could reach
    // 1 because the sleep was skipped.
    EXPECT_EQ(Half(unit).ai.orderMode, CUnitAI::kOrderMove);
    int ticks = 0;
    // The limit of 2000 ticks makes a unit that does not arrive fail at the next check instead of
    // hanging the test. The way from (20, 20) to (40, 40) is about 28 long.
    while (Global(world.GetWorldScript(), "n") == 0.0f && ticks++ < 2000)
        Tick();
    EXPECT_EQ(Global(world.GetWorldScript(), "n"), 1.0f);
    EXPECT_LT(CVector3::GroundDistance(unit->localPosition, {40.0f, 40.0f, 0.0f}), 1.0f);
}

// The word turns the target into a point at the moment it runs: the order is a plain move, and the
// controller keeps no target with it.
TEST_F(ScriptUnitCommandsTest, MoveToObjectWalksToWhereTheTargetWasAndNotAfterIt) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    CUnit* target = MakeUnit("townsman", {30.0f, 20.0f, 0.0f});
    KeepOrders(unit);
    Run("MoveToObject(u, t)", unit, nullptr);
    EXPECT_EQ(Half(unit).ai.orderMode, CUnitAI::kOrderNone) << "an empty target gives no order";

    Run("MoveToObject(u, t)", unit, target);
    EXPECT_EQ(Half(unit).ai.orderMode, CUnitAI::kOrderMove);
    EXPECT_FALSE(Half(unit).ai.orderTarget) << "the target is not held";
    // The target is moved 20 away before the unit has taken a step. Ending within 1.5 of (30, 20)
    // therefore shows that the unit went to the old place and did not follow.
    PlaceUnit(target, {30.0f, 40.0f, 0.0f});
    for (int i = 0; i < 300 && Half(unit).ai.orderMode != CUnitAI::kOrderNone; ++i)
        Tick();
    EXPECT_LT(CVector3::GroundDistance(unit->localPosition, {30.0f, 20.0f, 0.0f}), 1.5f);
}

// The checks read the controller right after Run, with no world tick between, so the unit needs no
// KeepOrders here. The orders follow one another on the same unit, so each new one also has to
// replace the last.
TEST_F(ScriptUnitCommandsTest, OrdersReachTheController) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    CUnit* wolf = MakeUnit("grey_wolf", {24.0f, 20.0f, 0.0f}, 1);
    CUnitAI& ai = Half(unit).ai;

    Run("Follow(u, t)", unit, wolf);
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderFollow);
    EXPECT_EQ(ai.GetOrderTarget(), wolf);

    Run("Attack(u, t)", unit, wolf);
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderAttack);
    EXPECT_EQ(ai.GetOrderTarget(), wolf);
    // An attack reaches the pending command at once, without waiting for the controller's next
    // update.
    EXPECT_EQ(Half(unit).pendingCommand.target.Get(), wolf);

    Run("Idle(u)", unit);
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderNone);
    // Idle takes away more than the order: the motivations the unit was made with are gone as
    // well.
    EXPECT_TRUE(ai.GetMotivations().empty());

    Run("RotateTo(u, 20, 30)", unit);
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderMove);
    // The point of the pending command is a direction from the unit and not a place on the map:
    // (20, 30) less the unit's (20, 20) gives (0, 10).
    EXPECT_FLOAT_EQ(Half(unit).pendingCommand.point.x, 0.0f);
    EXPECT_FLOAT_EQ(Half(unit).pendingCommand.point.y, 10.0f);

    Run("Cast(u, 25, 26)", unit);
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderCast);
    // A cast order keeps its spell slot in stopTimer, so the field must not be read as a time in
    // this mode.
    EXPECT_EQ(ai.stopTimer, 0) << "spell slot 0";
}

TEST_F(ScriptUnitCommandsTest, GuardAndSentryReplaceTheMotivationsAndTheOrder) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    CUnitAI& ai = Half(unit).ai;
    // The patrol and the move order are there to be replaced: neither may show afterwards. The
    // Sentry run below starts from Guard's list in the same way, and Guard has to be gone from it.
    Run("UMPatrol(u) MoveToPoint(u, 30, 30) Guard(u, 10, 12, 4)", unit);
    EXPECT_EQ(Motivations(unit),
              (std::vector<std::string>{"Guard", "Suspection", "Aggression0", "CorpseWatcher", "Fear0"}));
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderNone);
    const auto* guard = dynamic_cast<const CMotivationGuard*>(ai.FindMotivation(MotivationGuard));
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(At(guard->guardPoint, {10.0f, 12.0f, 0.0f}));
    EXPECT_EQ(guard->radius, 4.0f);

    Run("Sentry(u, 5, 6)", unit);
    EXPECT_EQ(Motivations(unit),
              (std::vector<std::string>{"Sentry", "Suspection", "Aggression0", "CorpseWatcher", "Fear0"}));
}

// One row of the table: the words to run and the list they must leave, in order.
struct SMotivationCase {
    const char* body;
    std::vector<std::string> expected;
};

// The rows share one unit, so each must begin from a known list. UMClear sees to that, except in
// the last row, where UMPlayer itself has to sweep the Sentry away.
TEST_F(ScriptUnitCommandsTest, MotivationWordsBuildTheList) {
    // UMRevenge after UMAggression leaves one entry, since a kind replaces its own earlier
    // motivation. UMAg keeps the Sentry but changes the set around it, and with 5 it takes that
    // set away. Its number is rounded to the nearest: 2.6 gives the list of 3, where SetPlayer
    // would cut it to 2.
    const SMotivationCase cases[] = {
        {"UMClear(u)", {}},
        {"UMClear(u) UMSentry(u, 5, 6)", {"Sentry"}},
        {"UMClear(u) UMStandard(u)", {"Aggression0", "Suspection", "CorpseWatcher"}},
        {"UMClear(u) UMAggression(u) UMRevenge(u)", {"Aggression1"}},
        {"UMClear(u) UMSuspection(u) UMCorpseWatcher(u) UMFear(u, 3)", {"Suspection", "CorpseWatcher", "Fear1"}},
        {"UMClear(u) UMFear(u, 0)", {"Fear0"}},
        {"UMClear(u) UMFollow(u, u)", {"Follow"}},
        {"UMClear(u) UMSentry(u, 1, 1) UMAg(u, 0)", {"Sentry", "Fear1", "Suspection", "CorpseWatcher"}},
        {"UMClear(u) UMAg(u, 1)", {"Fear0", "Suspection", "CorpseWatcher"}},
        {"UMClear(u) UMAg(u, 2)", {"Aggression1", "Fear0", "Suspection", "CorpseWatcher"}},
        {"UMClear(u) UMAg(u, 3)", {"Aggression0", "Fear0", "Suspection", "CorpseWatcher"}},
        {"UMClear(u) UMSentry(u, 1, 1) UMStandard(u) UMFear(u, 1) UMAg(u, 5)", {"Sentry"}},
        {"UMClear(u) UMAg(u, 2.6)", {"Aggression0", "Fear0", "Suspection", "CorpseWatcher"}},
        {"UMSentry(u, 1, 1) UMPlayer(u)", {"Player"}},
    };
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    for (const SMotivationCase& row : cases) {
        Run(row.body, unit);
        EXPECT_EQ(Motivations(unit), row.expected) << row.body;
    }
    // No row is reported, not even the 5 given to UMAg, which has no set of its own.
    EXPECT_TRUE(console.empty());
}

TEST_F(ScriptUnitCommandsTest, AGuardMotivationTakesItsRadiusAndStay) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    CUnitAI& ai = Half(unit).ai;
    Run("UMClear(u) UMGuard(u, 1, 2, 3)", unit);
    const auto* guard = dynamic_cast<const CMotivationGuard*>(ai.FindMotivation(MotivationGuard));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->radius, 3.0f);
    // The expected time is read from a guard built with a stay of -1, so the test does not repeat
    // the number and follows the class if its default changes.
    EXPECT_EQ(guard->stayTime, CMotivationGuard({}, 3.0f, -1.0f).stayTime) << "the guard's own stay time";
    Run("UMGuardEx(u, 4, 5, 6, 7)", unit);
    ASSERT_EQ(ai.GetMotivations().size(), 1u) << "one guard replaces the other";
    // The guard is looked up again because UMGuardEx has replaced the one found before; the old
    // pointer must not be used after that.
    guard = dynamic_cast<const CMotivationGuard*>(ai.FindMotivation(MotivationGuard));
    EXPECT_TRUE(At(guard->guardPoint, {4.0f, 5.0f, 0.0f}));
    EXPECT_EQ(guard->radius, 6.0f);
    EXPECT_EQ(guard->stayTime, 7.0f);
}

TEST_F(ScriptUnitCommandsTest, APatrolRouteIsBuiltPointByPoint) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    CUnitAI& ai = Half(unit).ai;
    Run("UMClear(u) UMPatrolAddPoint(u, 1, 1) UMPatrolAddPointLook(u, 1, 2, 3)", unit);
    EXPECT_TRUE(ai.GetMotivations().empty()) << "without a patrol the route words do nothing";

    // The first look finds no waypoint to belong to and is dropped. The point at 0.4 is stored as
    // 0.75 on both axes, and the last look joins the newest waypoint. That leaves two waypoints,
    // the first without stops.
    Run("UMPatrol(u) UMPatrolAddPointLook(u, 9, 9, 9) UMPatrolAddPoint(u, 0.4, 0.4) "
        "UMPatrolAddPoint(u, 10, 12) UMPatrolAddPointLook(u, 1.5, 0.5, 30)",
        unit);
    CMotivationPatrol* patrol = ai.FindPatrolMotivation();
    ASSERT_NE(patrol, nullptr);
    ASSERT_EQ(patrol->route.size(), 2u);
    EXPECT_TRUE(At(patrol->route[0].position, {0.75f, 0.75f, 0.0f}));
    EXPECT_TRUE(patrol->route[0].stops.empty());
    EXPECT_EQ(patrol->route[1].stops, (std::vector<CWaypointStop>{{1.5f, 0.5f, 30.0f, 0}}));

    Run("UMPatrolClear(u)", unit);
    // Clearing empties the route but keeps the patrol motivation, so points can be added again
    // without another UMPatrol.
    EXPECT_TRUE(ai.FindPatrolMotivation()->route.empty());
}

TEST_F(ScriptUnitCommandsTest, ResetTargetAppliesTheCurrentTemplateAgain) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    CPointSet sentry;
    sentry.type = CPointSet::TypeSentry;
    sentry.anchor = {7.0f, 8.0f, 0.0f};
    Half(unit).ai.LoadTemplates(std::span<const CPointSet>(&sentry, 1));
    // UMClear removes whatever the unit holds by now, so the Sentry found below can only come from
    // ResetTarget reading the loaded template.
    Run("UMClear(u) ResetTarget(u)", unit);
    const auto* motivation = dynamic_cast<const CMotivationSentry*>(Half(unit).ai.FindMotivation(MotivationSentry));
    ASSERT_NE(motivation, nullptr);
    EXPECT_TRUE(At(motivation->sentryPoint, {7.0f, 8.0f, 0.0f}));
}

// ---- Postures, rest and animation ----------------------------------------------------------

TEST_F(ScriptUnitCommandsTest, PostureWordsAskForTheirPosture) {
    // Stand and Walk come after Lie, because a new unit might stand already and the check would
    // pass without the word doing anything. The unit is made anew per row, so no posture carries
    // over.
    const struct {
        const char* body;
        int32_t posture;
    } cases[] = {{"Lie(u)", PostureLie},
                 {"Crawl(u)", PostureCrawl},
                 {"Run(u)", PostureRun},
                 {"Lie(u) Stand(u)", PostureStand},
                 {"Lie(u) Walk(u)", PostureStand}};
    for (const auto& row : cases) {
        CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
        Run(row.body, unit);
        // This is the posture asked for, not the one the unit has taken; no world tick runs in
        // between.
        EXPECT_EQ(unit->desiredPosture, row.posture) << row.body;
    }
}

TEST_F(ScriptUnitCommandsTest, RestAndPlayAnimationFillThePendingCommand) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    SetAnimations(unit, {{1, 10, 5}, {2, 10, 5}});
    Run("Rest(u)", unit);
    EXPECT_EQ(Half(unit).pendingCommand.type, CommandRest);

    Run("PlayAnimation(u, \"A1\")", unit);
    EXPECT_EQ(Half(unit).pendingCommand.type, CommandAnimateOnce);
    EXPECT_EQ(Half(unit).pendingCommand.value, 1);
    EXPECT_TRUE(console.empty());

    // Rest comes first to put a known command in place; if the failed word wrote anything, it
    // would overwrite it.
    Run("Rest(u) PlayAnimation(u, \"dance\")", unit);
    EXPECT_EQ(Half(unit).pendingCommand.type, CommandRest) << "an unknown animation asks nothing";
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("PlayAnimation: the unit has no animation \"dance\""), std::string::npos) << console[0];
}

// ---- Side, hostility and flags -------------------------------------------------------------

TEST_F(ScriptUnitCommandsTest, SetEnemyAddsThePlayersBitModulo32) {
    // The number is cut to a whole one and wrapped into 0..31: 33 gives bit 1, 31.9 gives bit 31
    // and 64 gives bit 0. For -1 the result is bit 31, where the C++ remainder would be -1 and no
    // valid shift.
    const struct {
        float player;
        uint32_t bit;
    } cases[] = {{0.0f, 1u << 0}, {33.0f, 1u << 1}, {31.9f, 1u << 31}, {-1.0f, 1u << 31}, {64.0f, 1u << 0}};
    for (const auto& row : cases) {
        CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
        // The mask is emptied first, so the comparison sees the new bit alone.
        unit->SetHostileMask(0);
        Run("SetEnemy(u, n)", unit, nullptr, row.player);
        EXPECT_EQ(unit->hostileMask, row.bit) << row.player;
    }
    EXPECT_TRUE(console.empty());
}

TEST_F(ScriptUnitCommandsTest, SetPlayerTakesTheSideAndItsHostility) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    // The relation is set before the word runs, as SetPlayer takes over the mask the table gives
    // for that side at that moment.
    world.GetRelationTable().SetRelation(3, 5, -1, 0);
    Run("SetPlayer(u, 3.7)", unit);
    EXPECT_EQ(unit->playerNumber, 3);
    EXPECT_EQ(unit->hostileMask, world.GetRelationTable().GetHostileMask(3));

    // The number 32 is refused and does not wrap to 0, unlike in SetEnemy. The earlier 3.7 was cut
    // to 3, and the unit keeps that side.
    Run("SetPlayer(u, 32)", unit);
    EXPECT_EQ(unit->playerNumber, 3) << "no player 32";
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("SetPlayer: the player number is outside 0..31"), std::string::npos) << console[0];
}

TEST_F(ScriptUnitCommandsTest, BlockUnitSetsAndClearsTheMark) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    // The value 2 shows that the word does not compare with 1.
    Run("BlockUnit(u, 2)", unit);
    EXPECT_NE(unit->flags & CUnit::FlagClearedOnRead, 0u);
    Run("BlockUnit(u, 0)", unit);
    EXPECT_EQ(unit->flags & CUnit::FlagClearedOnRead, 0u);
}

// ---- Characteristics ------------------------------------------------------------------------

TEST_F(ScriptUnitCommandsTest, GiveSkillRaisesTheNamedSkill) {
    // Names match without regard to case, and amounts are cut: 3.9 gives 3. Amounts of 256 and -1
    // are refused with a line, while 0 changes nothing and is not reported. Science lies in
    // specialSkills rather than skills, hence the mark -1.
    const struct {
        const char* body;
        int32_t skill; // -1 science
        int32_t gained;
        bool reported;
    } cases[] = {
        {"GiveSkill(u, \"Melee\", 2)", 0, 2, false},    {"GiveSkill(u, \"AWARENESS\", 3.9)", 7, 3, false},
        {"GiveSkill(u, \"science\", 1)", -1, 1, false}, {"GiveSkill(u, \"sword\", 2)", 0, 0, true},
        {"GiveSkill(u, \"archery\", 256)", 1, 0, true}, {"GiveSkill(u, \"archery\", -1)", 1, 0, true},
        {"GiveSkill(u, \"archery\", 0)", 1, 0, false},
    };
    for (const auto& row : cases) {
        CUnit* unit = MakeUnit("Aldren", {20.0f, 20.0f, 0.0f});
        // This has to be a copy: a reference would show the raised values too, and the gain would
        // come out as 0.
        const CUnitStats before = Half(unit).stats;
        console.clear();
        Run(row.body, unit);
        const CUnitStats& after = Half(unit).stats;
        const int32_t gained = row.skill < 0 ? after.specialSkills[0] - before.specialSkills[0]
                                             : after.skills[static_cast<size_t>(row.skill)] -
                                                   before.skills[static_cast<size_t>(row.skill)];
        EXPECT_EQ(gained, row.gained) << row.body;
        EXPECT_EQ(console.size(), row.reported ? 1u : 0u) << row.body;
        // A refused gift does not stop the script; the words behind it still run.
        EXPECT_EQ(Done(), 1.0f) << row.body;
    }
}

TEST_F(ScriptUnitCommandsTest, AttributeGiftsRaiseTheBase) {
    CUnit* unit = MakeUnit("Aldren", {20.0f, 20.0f, 0.0f});
    const CUnitStats before = Half(unit).stats;
    // Amounts are cut towards zero, so 3.8 adds 3. A negative one lowers the base, where GiveSkill
    // refuses it.
    Run("GiveStrength(u, 3.8) GiveDexterity(u, 2) GiveIntelligence(u, -1)", unit);
    const CUnitStats& after = Half(unit).stats;
    EXPECT_EQ(after.strengthBase, before.strengthBase + 3.0f);
    EXPECT_EQ(after.dexterityBase, before.dexterityBase + 2.0f);
    EXPECT_EQ(after.intelligenceBase, before.intelligenceBase - 1.0f);
}

// ---- Damage ---------------------------------------------------------------------------------

TEST_F(ScriptUnitCommandsTest, KillUnitKillsAUnitAndHandsAnyObjectTheKillHit) {
    CUnit* wolf = MakeUnit("grey_wolf", {20.0f, 20.0f, 0.0f}, 1);
    Run("KillUnit(t)", wolf);
    EXPECT_FALSE(wolf->IsDead()) << "an empty argument kills nothing";
    Run("KillUnit(u)", wolf);
    // The death is looked for after a world tick, since Run moves the script alone.
    Tick();
    EXPECT_TRUE(wolf->IsDead());

    // The recorder stores the hit untouched, so the checks below see the record as the word built
    // it, before a unit's own rules change anything.
    Run("KillUnit(u)", &recorder);
    ASSERT_EQ(recorder.hits.size(), 1u);
    const CHitRecord& kill = recorder.hits[0];
    EXPECT_EQ(kill.shares, (std::array<float, 7>{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(kill.damage, 3.4028236e36f);
    EXPECT_EQ(kill.attackValue, 3.4028236e36f);
    EXPECT_EQ(kill.bodyPart, 6);
    EXPECT_EQ(kill.armorFactor, 1.0f);
}

TEST_F(ScriptUnitCommandsTest, InflictDamageHurtsTheUnit) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    // The loop below stops at the first blow that changes this value, and after eight tries at
    // most. With 5 per blow the unit should be hurt but still alive.
    const float before = unit->GetServerSpecific()->vitals.health;
    // Skill 100 may miss: a few blows land at least once.
    for (int i = 0; i < 8 && unit->GetServerSpecific()->vitals.health == before; ++i)
        Run("InflictDamage(u, 5)", unit);
    EXPECT_LT(unit->GetServerSpecific()->vitals.health, before);
    EXPECT_FALSE(unit->IsDead());
}

// ---- Placement ------------------------------------------------------------------------------

TEST_F(ScriptUnitCommandsTest, SetCPOfABoxPushesTheUnitUnderItAsideAndStopsIt) {
    CUnit* guard = MakeUnit("town_guard", {41.0f, 40.0f, 0.0f});
    Half(guard).MoveTo({50.0f, 40.0f, 0.0f}, 0, false, 1000000.0f);
    Tick();
    ASSERT_EQ(Half(guard).motionState, MotionWalking);
    CStone* box = MakeBox({60.0f, 60.0f, 0.0f}, 1.5f);
    // The guard has walked during the tick, so its place is read now and handed to the script as
    // n. The box then comes down right on top of it.
    const CVector3 under = guard->localPosition;
    // Kept from before the move, so the checks at the end can show that the placement bit was
    // clear and that SetCP set it.
    const uint16_t changedBefore = box->GetChangedChannels();

    Run("SetCP(u, n, 40, 0)", box, nullptr, under.x);
    EXPECT_TRUE(At(box->localPosition, {under.x, 40.0f, 0.0f}));
    EXPECT_TRUE(world.GetAIMap().IsPositionValid(*guard)) << "moved to a free place";
    EXPECT_GT(CVector3::GroundDistance(guard->localPosition, box->localPosition), 1.0f);
    EXPECT_TRUE(world.GetObjectGrid().Contains(guard));
    EXPECT_NE(Half(guard).motionState, MotionWalking) << "and stopped";
    EXPECT_EQ(changedBefore & (1u << UpdateChannelPlacement), 0u);
    EXPECT_NE(box->GetChangedChannels() & (1u << UpdateChannelPlacement), 0u);
}

TEST_F(ScriptUnitCommandsTest, SetCPFastPushesNobodyAsideAndAPlacedUnitStops) {
    CUnit* guard = MakeUnit("town_guard", {41.0f, 40.0f, 0.0f});
    CStone* box = MakeBox({60.0f, 60.0f, 0.0f}, 1.5f);
    // The box lands exactly on the guard, which would have to give way if this word cleared the
    // place as SetCP does.
    Run("SetCPFast(u, 41, 40, 0)", box);
    EXPECT_TRUE(At(box->localPosition, {41.0f, 40.0f, 0.0f}));
    EXPECT_TRUE(At(guard->localPosition, {41.0f, 40.0f, 0.0f})) << "the unit under the box stays";
    EXPECT_NE(box->GetChangedChannels() & (1u << UpdateChannelPlacement), 0u);

    CUnit* walker = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    Half(walker).MoveTo({30.0f, 20.0f, 0.0f}, 0, false, 1000000.0f);
    Tick();
    ASSERT_EQ(Half(walker).motionState, MotionWalking);
    // Here the unit itself is the object placed, and its walk must end, or it would leave the new
    // place towards the old goal.
    Run("SetCP(u, 10, 12, 0)", walker);
    EXPECT_TRUE(At(walker->localPosition, {10.0f, 12.0f, 0.0f}));
    EXPECT_TRUE(world.GetObjectGrid().Contains(walker));
    EXPECT_NE(Half(walker).motionState, MotionWalking);

    // An object out of the grid has no place to be moved from.
    ASSERT_TRUE(world.GetObjectGrid().Remove(box));
    Run("SetCPFast(u, 20, 30, 0)", box);
    // The box is still where the first SetCPFast put it. The single console line also shows that
    // the two earlier placements went through without a report.
    EXPECT_TRUE(At(box->localPosition, {41.0f, 40.0f, 0.0f}));
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("SetCPFast: the object cannot be put there"), std::string::npos) << console[0];
}

// ---- Bad input and words without effect --------------------------------------------------------

TEST_F(ScriptUnitCommandsTest, ArgumentsNoScriptCanMeanGiveOneLineAndChangeNothing) {
    // NaN and infinity are bound through n, since the script text has no number for them. The
    // table also holds numbers that are finite but out of range, such as 3.0e9, which is above the
    // largest 32-bit integer, and 500, which is off the map.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* body;
        float n;
        const char* line;
    } cases[] = {
        {"MoveToPoint(u, n, 1)", nan, "MoveToPoint: the coordinates are not numbers"},
        {"RotateTo(u, 1, n)", nan, "RotateTo: the coordinates are not numbers"},
        {"Cast(u, n, 1)", nan, "Cast: the coordinates are not numbers"},
        {"Guard(u, 1, 1, n)", -1.0f, "Guard: the radius is not a number of at least 0"},
        {"UMGuard(u, 1, 1, n)", nan, "UMGuard: the radius is not a number of at least 0"},
        {"UMSentry(u, n, 1)", std::numeric_limits<float>::infinity(), "UMSentry: the coordinates are not numbers"},
        {"SetEnemy(u, n)", nan, "SetEnemy: the number is not within the 32-bit range"},
        {"SetPlayer(u, n)", -1.0f, "SetPlayer: the player number is outside 0..31"},
        {"GiveStrength(u, n)", 3.0e9f, "GiveStrength: the number is not within the 32-bit range"},
        {"InflictDamage(u, n)", nan, "InflictDamage: the damage is not a number"},
        {"SetCP(u, n, 10, 0)", 500.0f, "SetCP: the place is off the map"},
        {"SetCPFast(u, 10, 10, n)", nan, "SetCPFast: the coordinates are not numbers"},
    };
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    for (const auto& row : cases) {
        // The state is taken anew before each row, so a failure names the row that caused it and
        // not a later one.
        const uint64_t digest = UnitStateDigest(world);
        const std::vector<std::string> motivations = Motivations(unit);
        const uint32_t mask = unit->hostileMask;
        const float strength = Half(unit).stats.strengthBase;
        console.clear();
        Run(row.body, unit, nullptr, row.n);
        ASSERT_EQ(console.size(), 1u) << row.body;
        EXPECT_NE(console[0].find(row.line), std::string::npos) << console[0];
        // The script goes on after the refused word, and the rest of its text still runs.
        EXPECT_EQ(Done(), 1.0f) << row.body;
        EXPECT_EQ(UnitStateDigest(world), digest) << row.body;
        EXPECT_EQ(Motivations(unit), motivations) << row.body;
        EXPECT_EQ(Half(unit).ai.orderMode, CUnitAI::kOrderNone) << row.body;
        EXPECT_EQ(unit->hostileMask, mask) << row.body;
        EXPECT_EQ(unit->playerNumber, 0) << row.body;
        EXPECT_EQ(Half(unit).stats.strengthBase, strength) << row.body;
    }
}

// The words act on t, and t is first empty and then a box that is no unit. SetSpellAggression is
// given the real unit and must still leave its state as it was.
TEST_F(ScriptUnitCommandsTest, WordsOnAnEmptyOrPlainObjectDoNothing) {
    CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    CStone* box = MakeBox({30.0f, 30.0f, 0.0f}, 0.5f);
    const uint64_t digest = UnitStateDigest(world);
    const std::vector<std::string> motivations = Motivations(unit);
    // Unit words on an empty argument and on a map object that is no unit.
    const std::string body = "MoveToPoint(t, 1, 1) Guard(t, 1, 1, 1) UMClear(t) SetEnemy(t, 3) "
                             "GiveSkill(t, \"melee\", 1) InflictDamage(t, 50) SetSpellAggression(u, 1) "
                             "Idle(t) Run(t) UMAg(t, 1) SetPlayer(t, 2) BlockUnit(t, 1)";
    // KillUnit and SetCP are added for the empty argument alone. They work on objects that are no
    // units as well, so in the second run they would hit and move the box.
    Run(body + " KillUnit(t) SetCP(t, 2, 2, 0)", unit, nullptr);
    Run(body, unit, box);
    EXPECT_EQ(UnitStateDigest(world), digest);
    EXPECT_EQ(Motivations(unit), motivations);
    // SetEnemy(t, 3) must not fall back on the unit bound to u.
    EXPECT_EQ(unit->hostileMask & (1u << 3), 0u);
    EXPECT_TRUE(At(box->localPosition, {30.0f, 30.0f, 0.0f})) << "SetCP of an empty object moves nothing";
    // An empty or unsuitable object is passed over in silence, whereas a bad number gives a line.
    EXPECT_TRUE(console.empty());
}

} // namespace
