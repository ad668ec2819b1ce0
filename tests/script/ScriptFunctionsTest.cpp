/*
 * Checks what the script functions answer by running them in the world script of a server world.
 * Run compiles a small text around one statement, fills the global objects and groups from the
 * fixture's members and runs one segment; Eval, EvalObject and EvalGroup then read the result from
 * a global variable. A test therefore sets up the world and the members u, v, g and h before it
 * evaluates anything. Later tests capture the log to check the reports about arguments that have
 * no meaning.
 */
#include "script/Script.h"

#include "core/IsaacRandom.h"
#include "core/NamedValues.h"
#include "server/PlayerServer.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// The functions of the world's scripts as the server world's world-script
// runtime computes them: each expression runs once as "r = <expression>"
// with the objects u, v and the groups g, h the test sets.
class ScriptFunctionsTest : public UnitServerTest {
protected:
    static constexpr const char* kGlobals =
        "GlobalVars(r:float, u:object, v:object, o:object, g:group, h:group, k:group)\n";

    // Starts from a reset script each time, so nothing carries over between two expressions: a
    // statement that needs an area or a variable must create it itself. The script belongs to the
    // world, and the next call overwrites what the returned reference shows. A failed compile is
    // only recorded, because the ASSERT macros cannot be used in a function that returns a value.
    CScript& Run(const std::string& statement) {
        CScript& script = world.GetWorldScript();
        script.Reset();
        EXPECT_TRUE(Compiles(script, std::string(kGlobals) + "WorldScript( " + statement + " )")) << statement;
        // Filled only after the compile, since it is the text's first line that declares these
        // variables.
        script.globals.objects[0].Assign(u);
        script.globals.objects[1].Assign(v);
        for (CBaseObject* member : g)
            script.globals.groups[0].Add(member);
        for (CBaseObject* member : h)
            script.globals.groups[1].Add(member);
        // One segment is enough to carry out the single statement; the result is in its global
        // when this returns.
        script.Segment();
        return script;
    }
    float Eval(const std::string& expression) { return Global(Run("r = " + expression), "r"); }
    // Reads object 2, the variable o. Run never fills it, so in the other tests o serves as the
    // empty object argument.
    CBaseObject* EvalObject(const std::string& expression) { return Run("o = " + expression).globals.objects[2].Get(); }
    // Copies the members out in the group's own order, so comparing with a list also checks the
    // order. The copy stays valid when the next Run resets the script.
    std::vector<CBaseObject*> EvalGroup(const std::string& expression) {
        const CObjectGroup& result = Run("k = " + expression).globals.groups[2];
        std::vector<CBaseObject*> members;
        for (int32_t i = 0; i < result.Size(); ++i)
            members.push_back(result.At(i));
        return members;
    }
    // Dereferences without a check, so it may only be used on a unit that has its server part.
    static CMapObjectServer& Companion(CUnit* unit) { return *unit->GetServerSpecific(); }

    // Null and empty unless a test sets them. Each Run reads them again, so a change takes effect
    // at the next evaluation.
    CBaseObject* u = nullptr;
    CBaseObject* v = nullptr;
    std::vector<CBaseObject*> g;
    std::vector<CBaseObject*> h;
};

// One row of a table: a script expression and its exact answer. An expected NaN accepts any NaN.
struct SFloatCase {
    const char* expression;
    float expected;
};

// NaN is unequal even to itself, so it needs a check of its own. Everything else, infinities
// included, is compared exactly and without tolerance. The evaluation is passed in because this
// free function cannot reach the fixture's protected Eval.
void ExpectCases(const std::vector<SFloatCase>& cases, const std::function<float(const std::string&)>& eval) {
    for (const SFloatCase& row : cases) {
        const float result = eval(row.expression);
        if (std::isnan(row.expected))
            EXPECT_TRUE(std::isnan(result)) << row.expression << " gave " << result;
        else
            EXPECT_EQ(result, row.expected) << row.expression;
    }
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Division by zero follows floating-point rules: it gives an infinity, or NaN for 0 / 0. That NaN
// is not equal to itself, and Not answers 0 for it because it is not zero. Not(0.001) is 0 as
// well, which shows that the argument is not cut to a whole number first.
TEST_F(ScriptFunctionsTest, ArithmeticAndComparisonComputeInFloats) {
    ExpectCases(
        {
            {"IsEqual(2, 2)", 1.0f},
            {"IsEqual(2, 2.5)", 0.0f},
            {"IsEqual(Div(0, 0), Div(0, 0))", 0.0f},
            {"IsLess(1, 2)", 1.0f},
            {"IsLess(2, 2)", 0.0f},
            {"IsGreater(3, 2)", 1.0f},
            {"IsGreater(2, 2)", 0.0f},
            {"IsEqualString(\"Gate\", \"Gate\")", 1.0f},
            {"IsEqualString(\"Gate\", \"gate\")", 0.0f},
            {"Add(2, 0.5)", 2.5f},
            {"Sub(2, 5)", -3.0f},
            {"Mul(-2, 4)", -8.0f},
            {"Div(1, 4)", 0.25f},
            {"Div(1, 0)", kInfinity},
            {"Div(-1, 0)", -kInfinity},
            {"Div(0, 0)", kNaN},
            {"Not(0)", 1.0f},
            {"Not(0.001)", 0.0f},
            {"Not(Div(0, 0))", 0.0f},
            {"Random(0)", 0.0f},
        },
        [this](const std::string& e) { return Eval(e); });
}

TEST_F(ScriptFunctionsTest, RandomStaysInsideItsOpenRangeOnEitherSide) {
    // Seeded once ahead of the loop; seeding inside it would test the same draw 200 times.
    GetIsaacRandom().InitWithSeed(46u);
    for (int i = 0; i < 200; ++i) {
        const float up = Eval("Random(10)");
        // Zero may be drawn but the limit may not: Random(10) lies in 0 up to but not including
        // 10, and Random(-4) above -4 up to and including 0.
        EXPECT_GE(up, 0.0f);
        EXPECT_LT(up, 10.0f);
        const float down = Eval("Random(-4)");
        EXPECT_GT(down, -4.0f);
        EXPECT_LE(down, 0.0f);
    }
}

// The empty object o has no common answer. Most readings give 0, but GetAIClass gives -1,
// WasLooted gives 1 and the distances give 1.0e30, so that a test such as "closer than 7" fails
// for a unit that is not there.
TEST_F(ScriptFunctionsTest, UnitsAnswerFromTheirCompanionsAndEmptyArgumentsAsTheirRowsSay) {
    CUnit* wolf = MakeUnit("grey_wolf", {3.0f, 4.0f, 0.0f}, 1);
    // The guard is 3 and 4 away from the wolf along x and y, which gives the distance 5. The
    // height of 1.5 must not count: with it the distance would be about 5.22.
    CUnit* guard = MakeUnit("town_guard", {6.0f, 8.0f, 1.5f});
    ASSERT_TRUE(wolf && guard);
    Companion(wolf).vitals.health = 17.0f;
    Companion(wolf).vitals.maxHealth = 40.0f;
    Companion(wolf).vitals.mana = 3.0f;
    Companion(wolf).vitals.maxMana = 9.0f;
    // Bits 1 and 3 are hostile but only bit 1 is in the relation mask, so the wolf is an enemy of
    // player 1 and not of player 3. Player numbers wrap at 32 here: 33 - 32 and -31 + 32 both give
    // 1.
    wolf->hostileMask = 0x2u | 0x8u;
    wolf->relationMask = 0x2u;
    wolf->passClass = 2;
    // Only the wolf is given this bit, and IsUnitBlocked is expected to answer 1 for the wolf and
    // 0 for the guard.
    wolf->flags |= 0x800000u;
    u = wolf;
    v = guard;
    // The wolf stands at 3, 4. The square from 3, 4 to 5, 5 holds it because the edges belong to
    // the square, while one starting at x = 3.5 does not.
    ExpectCases(
        {
            {"HP(u)", 17.0f},
            {"MaxHP(u)", 40.0f},
            {"Mana(u)", 3.0f},
            {"MaxMana(u)", 9.0f},
            {"DistanceUnitUnit(u, v)", 5.0f},
            {"DistanceUnitUnit(u, o)", 1.0e30f},
            {"DistanceUnitUnit(o, v)", 1.0e30f},
            {"IsLess(DistanceUnitUnit(u, o), 7)", 0.0f},
            {"DistanceUnitPoint(u, 3, 0)", 4.0f},
            {"DistanceUnitPoint(o, 3, 0)", 1.0e30f},
            {"GetX(u)", 3.0f},
            {"GetY(u)", 4.0f},
            {"GetZ(v)", 1.5f},
            {"GetX(o)", 0.0f},
            {"GetFutureX(u, 20)", 3.0f},
            {"GetFutureY(u, 20)", 4.0f},
            {"GetPlayer(u)", 1.0f},
            {"GetPlayer(o)", 0.0f},
            {"GetAIClass(u)", 2.0f},
            {"GetAIClass(o)", -1.0f},
            {"IsEnemy(u, 1)", 1.0f},
            {"IsEnemy(u, 33)", 1.0f},
            {"IsEnemy(u, -31)", 1.0f},
            {"IsEnemy(u, 3)", 0.0f},
            {"IsEnemy(o, 1)", 0.0f},
            {"IsUnitBlocked(u)", 1.0f},
            {"IsUnitBlocked(v)", 0.0f},
            {"WasLooted(u)", 0.0f},
            {"WasLooted(o)", 1.0f},
            {"IsUnitInWater(u)", 0.0f},
            {"UnitInSquare(u, 3, 4, 5, 5)", 1.0f},
            {"UnitInSquare(u, 3.5, 0, 5, 5)", 0.0f},
            {"UnitInSquare(o, 0, 0, 9, 9)", 0.0f},
            {"HP(o)", 0.0f},
        },
        [this](const std::string& e) { return Eval(e); });
    // Kept out of the table because the key is known only at run time.
    EXPECT_EQ(Eval("GetObjectID(u)"), static_cast<float>(wolf->GetKey()));
    EXPECT_EQ(Eval("GetObjectID(o)"), 0.0f);
}

TEST_F(ScriptFunctionsTest, DeathIsHitPointsAtOrBelowZeroWithoutASixteenBitWrap) {
    CUnit* wolf = MakeUnit("grey_wolf", {3.0f, 4.0f, 0.0f});
    u = wolf;
    // Health counts as a rounded whole number: 0.4 becomes 0 and is dead, 0.6 becomes 1 and is
    // alive. The values 65536 and 98304 would turn into 0 and -32768 if cut to sixteen signed
    // bits, and a living unit would look dead. NaN counts as dead.
    const struct {
        float health;
        float dead;
    } rows[] = {{17.0f, 0.0f},    {0.4f, 1.0f},     {0.6f, 0.0f}, {-3.0f, 1.0f},
                {65536.0f, 0.0f}, {98304.0f, 0.0f}, {kNaN, 1.0f}};
    for (const auto& row : rows) {
        Companion(wolf).vitals.health = row.health;
        EXPECT_EQ(Eval("IsDead(u)"), row.dead) << row.health;
        EXPECT_EQ(Eval("IsAlive(u)"), 1.0f - row.dead) << row.health;
    }
    // An empty object is neither dead nor alive, so a script cannot take one answer as the
    // opposite of the other.
    EXPECT_EQ(Eval("IsDead(o)"), 0.0f);
    EXPECT_EQ(Eval("IsAlive(o)"), 0.0f);
}

TEST_F(ScriptFunctionsTest, ObjectsAreFoundByKeyNameNumberAndPlayerEntry) {
    // The key is chosen to be too large for a float. Near one billion neighbouring floats are 64
    // apart, so 1000000391 becomes 1000000384 and a key passed through a script number no longer
    // finds the hero.
    CUnit* hero = MakeUnit("Aldren", {2.0f, 2.0f, 0.0f}, 0, 1000000391);
    // The unit's key is the number made from its name, which is what lets GetObjectByName find it.
    CUnit* keeper = MakeUnit("townsman", {5.0f, 2.0f, 0.0f}, 0, NameToId("gatekeeper"));
    CUnit* wolf = MakeUnit("grey_wolf", {9.0f, 2.0f, 0.0f}, 0, 77);
    ASSERT_TRUE(hero && keeper && wolf);
    GivePlayer(wolf, 0);
    GivePlayer(hero, 0);

    u = hero;
    EXPECT_EQ(Eval("GetObjectID(u)"), 1000000384.0f) << "the nearest float to the key";
    EXPECT_EQ(EvalObject("GetObject(GetObjectID(u))"), nullptr) << "a key a float cannot hold";
    // The fraction is cut off and not rounded: 77.9 looks up key 77.
    EXPECT_EQ(EvalObject("GetObject(77.9)"), wolf);
    EXPECT_EQ(EvalObject("GetObjectByName(\"GateKeeper\")"), keeper) << "names compare without case";
    EXPECT_EQ(EvalObject("GetObjectByName(\"nobody\")"), nullptr);

    // GetObjectByID takes its key as text, which avoids the loss of digits above. Leading spaces
    // and a plus sign are accepted, reading stops at the first character that is no digit, and a
    // leading zero does not mean octal: "077x" is 77. The first two long numbers are 2^32 + 77 and
    // -2^32 + 77, which would both become the wolf's key if they wrapped.
    const struct {
        const char* text;
        CBaseObject* found;
    } numbers[] = {
        {"1000000391", hero},
        {"  +1000000391 and more", hero},
        {"077x", wolf},
        {"-77", nullptr},
        {"x77", nullptr},
        {"", nullptr},
        // Past 32 bits the number saturates: it never wraps round to a key.
        {"4294967373", nullptr},
        {"-4294967219", nullptr},
        {"99999999999999999999999", nullptr},
    };
    for (const auto& row : numbers)
        EXPECT_EQ(EvalObject(std::string("GetObjectByID(\"") + row.text + "\")"), row.found) << row.text;

    // The player's units in key order: the wolf's 77 before the hero's.
    EXPECT_EQ(EvalObject("GetUnitOfPlayer(0, 0)"), wolf);
    // The index loses its fraction too, so 1.4 is entry 1. An index below zero or past the last
    // unit gives no object.
    EXPECT_EQ(EvalObject("GetUnitOfPlayer(0, 1.4)"), hero);
    EXPECT_EQ(EvalObject("GetUnitOfPlayer(0, 2)"), nullptr);
    EXPECT_EQ(EvalObject("GetUnitOfPlayer(0, -1)"), nullptr);
    EXPECT_EQ(EvalObject("GetUnitOfPlayer(5, 0)"), nullptr) << "no player 5";
}

TEST_F(ScriptFunctionsTest, GroupsCombineAndTellWhatTheirUnitsSee) {
    CUnit* a = MakeUnit("town_guard", {10.0f, 10.0f, 0.0f});
    CUnit* b = MakeUnit("townsman", {12.0f, 10.0f, 0.0f});
    CUnit* c = MakeUnit("grey_wolf", {60.0f, 60.0f, 0.0f}, 1);
    CUnit* d = MakeUnit("cave_bat", {100.0f, 100.0f, 0.0f}, 1);
    ASSERT_TRUE(a && b && c && d);
    // Far beyond any sense: only a forced sight puts them on the lists.
    Half(a).ai.perception.ForceSee(*a, *c);
    Half(c).ai.perception.ForceSee(*c, *d);
    // Makes sure the forced sight took hold, as the expected groups below are built on a seeing c
    // and c seeing d.
    ASSERT_TRUE(Half(a).ai.perception.IsSeen(c));
    ASSERT_TRUE(Half(c).ai.perception.IsSeen(d));

    g = {a, b, c};
    h = {b, d};
    using Members = std::vector<CBaseObject*>;
    // The unit b is in both groups but appears once in the sum. The difference drops it, and the
    // intersection holds nothing else.
    EXPECT_EQ(EvalGroup("GroupAdd(g, h)"), (Members{a, b, c, d}));
    EXPECT_EQ(EvalGroup("GroupSub(g, h)"), (Members{a, c}));
    EXPECT_EQ(EvalGroup("GroupCross(g, h)"), (Members{b}));
    EXPECT_EQ(Eval("GroupSize(g)"), 3.0f);
    u = d;
    EXPECT_EQ(Eval("GroupHas(h, u)"), 1.0f);
    EXPECT_EQ(Eval("GroupHas(g, u)"), 0.0f);
    // An empty object is never a member, so the answer is 0 and not an error.
    EXPECT_EQ(Eval("GroupHas(g, o)"), 0.0f);

    u = a;
    EXPECT_EQ(EvalGroup("UnitSee(u)"), (Members{c}));
    EXPECT_EQ(EvalGroup("UnitSee(o)"), Members{});
    // Joins what the members see: a sees c, c sees d, and b adds nothing.
    EXPECT_EQ(EvalGroup("GroupSee(g)"), (Members{c, d}));
    // Goes by the player number the units carry, so it works although no player 1 has been created
    // yet. PlayerSee below does need the player itself.
    EXPECT_EQ(EvalGroup("GetPlayerUnits(1)"), (Members{c, d}));
    EXPECT_EQ(EvalGroup("GetPlayerUnits(0)"), (Members{a, b}));

    EXPECT_EQ(EvalGroup("PlayerSee(1)"), Members{}) << "no such player";
    CPlayer* player = GivePlayer(c, 1);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->GetServerEnd(), nullptr);
    // The three units now come from three sources: b from the link's known group, c as the
    // player's own unit and d through the eyes of c.
    player->GetServerEnd()->knownGroup.Add(b);
    EXPECT_EQ(EvalGroup("PlayerSee(1)"), (Members{b, c, d})) << "its link's group, its unit and what that sees";
}

TEST_F(ScriptFunctionsTest, PointsAreasTheClockAndTheAlarmsOfTheWorld) {
    world.SetTime(6.0f);
    world.SetDayLength(0.0f);
    world.InvokeAlarm(2, {30.0f, 40.0f, 0.0f}, true);
    // Read back from the world and not written as a number, because the tick depends on the moment
    // the alarm was raised. It is turned into a float since that is what a script gets.
    const float raised = static_cast<float>(world.GetAlarm(2)->tick);
    // The point 1, 2 lies on the edge of the square and counts as inside. No area 5 exists yet, so
    // IsInArea is 0, and slots outside the alarm table answer 0 as well.
    ExpectCases(
        {
            {"IsInSquare(1, 2, 1, 0, 4, 2)", 1.0f},
            {"IsInSquare(1, 2.5, 1, 0, 4, 2)", 0.0f},
            {"IsInArea(5, 1, 1)", 0.0f},
            {"GetZValue(10, 10)", 0.0f},
            {"GetBSZValue(10, 10)", 0.0f},
            {"GetZValue(5000, 10)", 0.0f},
            {"GetWorldTime()", 6.0f},
            {"IsNight()", 0.0f},
            {"IsAlarm(2)", 1.0f},
            {"IsAlarm(1)", 0.0f},
            {"AlarmPosX(2)", 30.0f},
            {"AlarmPosY(2)", 40.0f},
            {"AlarmTime(2)", raised},
            {"IsAlarm(5)", 0.0f},
            {"AlarmPosX(-1)", 0.0f},
        },
        [this](const std::string& e) { return Eval(e); });
    // Everything is in one statement because the next Run would drop the areas. The point 10.5, 10
    // is outside the rectangle but 0.5 from the centre of the circle with radius 1, so the second
    // shape must have joined the first under the same number.
    EXPECT_EQ(Global(Run("AddRectToArea(5, 0, 0, 2, 2) AddRoundToArea(5, 10, 10, 1) r = IsInArea(5, 10.5, 10)"), "r"),
              1.0f);
    // Two shapes, one area: the number 5 is not entered twice.
    EXPECT_EQ(world.GetWorldScript().areas.size(), 1u);
    world.SetTime(23.0f);
    EXPECT_EQ(Eval("IsNight()"), 1.0f);
}

TEST_F(ScriptFunctionsTest, PlayersAnswerTheirRelationsPurseLootAndDanger) {
    CUnit* hero = MakeUnit("Aldren", {2.0f, 2.0f, 0.0f});
    CPlayer* player = GivePlayer(hero, 3);
    ASSERT_TRUE(player && player->GetServerEnd());
    player->party.money = 250;
    // GetDiplomacy turns the relations into -1 for hostile and 0 for neutral, and a player's
    // relation to itself is 1.
    world.GetRelationTable().SetRelation(3, 4, CRelationTable::RelationHostile, 0);
    world.GetRelationTable().SetRelation(3, 5, CRelationTable::RelationNeutral, 0);
    std::vector<CBaseObject*> given{MakeItem("healing potion")};
    ++given[0]->refCount;
    player->GiveItems(given);
    player->GetServerEnd()->alarmLevel = CPlayerServer::kAlarmDanger;
    // Player 4 was never created. It has no money, loot or mercenaries, and it is neither in
    // danger nor in safety, so both questions must answer 0.
    ExpectCases(
        {
            {"GetMoney(3)", 250.0f},
            {"GetMoney(4)", 0.0f},
            {"GetLootItemsCount(3)", 1.0f},
            {"GetLootItemsCount(4)", 0.0f},
            {"GetDiplomacy(3, 3)", 1.0f},
            {"GetDiplomacy(3, 4)", -1.0f},
            {"GetDiplomacy(3, 5)", 0.0f},
            {"IsPlayerInDanger(3)", 1.0f},
            {"IsPlayerInSafety(3)", 0.0f},
            {"IsPlayerInDanger(4)", 0.0f},
            {"IsPlayerInSafety(4)", 0.0f},
            {"HaveItem(3, 12)", 0.0f},
            {"GetMercsNumber(4)", 0.0f},
            {"IsUnitVisible(o)", 0.0f},
        },
        [this](const std::string& e) { return Eval(e); });
    player->GetServerEnd()->alarmLevel = CPlayerServer::kAlarmQuiet;
    EXPECT_EQ(Eval("IsPlayerInSafety(3)"), 1.0f);
}

// Goes through three stages: no player 0 at all, a player 0 whose link does not know the wolf, and
// one whose known group holds it. Only the last makes the unit visible.
TEST_F(ScriptFunctionsTest, IsUnitVisibleAsksPlayerZerosLink) {
    CUnit* hero = MakeUnit("Aldren", {2.0f, 2.0f, 0.0f});
    CUnit* wolf = MakeUnit("grey_wolf", {30.0f, 2.0f, 0.0f}, 1);
    u = wolf;
    EXPECT_EQ(Eval("IsUnitVisible(u)"), 0.0f) << "no player 0";
    CPlayer* player = GivePlayer(hero, 0);
    ASSERT_TRUE(player && player->GetServerEnd());
    EXPECT_EQ(Eval("IsUnitVisible(u)"), 0.0f);
    player->GetServerEnd()->knownGroup.Add(wolf);
    EXPECT_EQ(Eval("IsUnitVisible(u)"), 1.0f);
}

TEST_F(ScriptFunctionsTest, GetLeverStateReadsALeversPositionOnly) {
    CMobObjectRecord record;
    record.kindCode = CMapObjectManager::kLeverKind;
    record.modelName = "none";
    record.position = {20.0f, 20.0f, 0.0f};
    record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    // The cast proves that the record's kind really produced a lever; it would be null for another
    // type of object.
    auto* lever = dynamic_cast<CLeverObject*>(world.GetObjectByKey(world.CreateMapObject(record)));
    ASSERT_NE(lever, nullptr);
    // Three positions are numbered 0 to 2, so position 2 is a valid one, and it differs from the 0
    // given for a unit or an empty object.
    lever->positionCount = 3;
    lever->position = 2;
    u = lever;
    v = MakeUnit("townsman", {5.0f, 5.0f, 0.0f});
    EXPECT_EQ(Eval("GetLeverState(u)"), 2.0f);
    EXPECT_EQ(Eval("GetLeverState(v)"), 0.0f);
    EXPECT_EQ(Eval("GetLeverState(o)"), 0.0f);
}

// What no word can mean: one console line per call site, naming the text, the
// line and the word, and the answer of an empty argument.
TEST_F(ScriptFunctionsTest, ABadArgumentIsReportedOncePerCallSite) {
    // Must exist before the script runs, or the reports would be missed.
    CLogCapture log;
    CScript& script = world.GetWorldScript();
    script.Reset();
    ASSERT_TRUE(script.Load("GlobalVars(r:float, s:float, t:float)\n"
                            "WorldScript(\n"
                            "  r = GetMoney(40)\n"
                            "  s = GetMoney(40) t = GetZValue(Div(0, 0), 1)\n"
                            "  Sleep(1) )",
                            nullptr, "quest.mob"));
    // Run twice, so that a report repeated by a later segment would show up as an additional line.
    script.Segment();
    script.Segment();
    EXPECT_EQ(Global(script, "r"), 0.0f);
    EXPECT_EQ(Global(script, "t"), 0.0f);
    // The same word with the same bad player is reported twice because it stands at two places in
    // the text. The order is that of the calls.
    const std::vector<std::string> expected{
        "quest.mob, line 3: GetMoney: player 40 is not one of 0..31\n",
        "quest.mob, line 4: GetMoney: player 40 is not one of 0..31\n",
        "quest.mob, line 4: GetZValue: a coordinate is not a number\n",
    };
    EXPECT_EQ(log.received, expected);

    // A call site runs again (the script restarted): still the one line.
    script.Restart();
    // The restart keeps the compiled text, and with it the record of which calls have been
    // reported.
    script.Segment();
    EXPECT_EQ(log.received.size(), expected.size());
}

// Texts compiled one after another under their own names: each call's line
// names the text it came from, also when a name comes back.
TEST_F(ScriptFunctionsTest, EachCallNamesTheTextItCameFrom) {
    CLogCapture log;
    CScript& script = world.GetWorldScript();
    script.Reset();
    // The first name comes back at the end, so a lookup by name or by the last text loaded would
    // go wrong for at least one of the calls.
    const std::vector<std::string> names{"zone.mob", "start.scr", "zone.mob"};
    for (const std::string& name : names)
        ASSERT_TRUE(script.Load("WorldScript(\n  SetDiplomacy(40, 1, 1) )", nullptr, name)) << name;
    // One segment carries out the calls of all three texts: a further Load adds to the script and
    // does not replace what is there.
    script.Segment();
    ASSERT_EQ(log.received.size(), names.size());
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the line and leaves the rest open. Each text counts its lines from 1 again.
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(log.received[i].rfind(names[i] + ", line 2: SetDiplomacy: ", 0), 0u) << log.received[i];
}

TEST_F(ScriptFunctionsTest, ValuesWithNoMeaningAreReportedAndAnsweredAsEmpty) {
    CLogCapture log;
    CUnit* wolf = MakeUnit("grey_wolf", {3.0f, 4.0f, 0.0f});
    u = wolf;
    // Each row holds an expression, the answer it still gives and the report it causes. The answer
    // is that of an empty argument, which for a distance is 1.0e30 and not 0.
    const struct {
        const char* expression;
        float answer;
        const char* line;
    } rows[] = {
        {"GetDiplomacy(0, 32)", 0.0f, "GetDiplomacy: player 32 is not one of 0..31"},
        {"IsPlayerInSafety(-1)", 0.0f, "IsPlayerInSafety: player -1 is not one of 0..31"},
        {"GetMercsNumber(Div(0, 0))", 0.0f, "GetMercsNumber: player nan is not one of 0..31"},
        {"HaveItem(99, 1)", 0.0f, "HaveItem: player 99 is not one of 0..31"},
        {"IsAlarm(7)", 0.0f, "IsAlarm: alarm slot 7 is not one of 0..4"},
        {"AlarmTime(-1)", 0.0f, "AlarmTime: alarm slot -1 is not one of 0..4"},
        {"DistanceUnitPoint(u, Div(0, 0), 0)", 1.0e30f, "DistanceUnitPoint: a coordinate is not a number"},
        {"IsInArea(1, 0, Div(0, 0))", 0.0f, "IsInArea: a coordinate is not a number"},
        {"GetBSZValue(Div(0, 0), 0)", 0.0f, "GetBSZValue: a coordinate is not a number"},
        {"GetFutureX(u, Div(0, 0))", 0.0f, "GetFutureX: the time is not a number"},
        {"IsEnemy(u, Div(0, 0))", 0.0f, "IsEnemy: the player is not a number"},
    };
    for (const auto& row : rows) {
        // Cleared for each row so that exactly one report can be required. Eval compiles anew, so
        // a report made for an earlier row does not silence this one.
        log.received.clear();
        EXPECT_EQ(Eval(row.expression), row.answer) << row.expression;
        ASSERT_EQ(log.received.size(), 1u) << row.expression;
        EXPECT_EQ(log.received[0], std::string("script, line 2: ") + row.line + "\n");
    }
    // Far futures stay within the tick range instead of wrapping.
    log.received.clear();
    // The number 1e20 is beyond even a 64-bit integer, which ends near 9.2e18. The wolf stands
    // still, so its future place is its present one.
    EXPECT_EQ(Eval("GetFutureX(u, 100000000000000000000)"), 3.0f);
    EXPECT_EQ(Eval("GetFutureY(u, -100000000000000000000)"), 4.0f);
    EXPECT_TRUE(log.received.empty());
}

} // namespace
