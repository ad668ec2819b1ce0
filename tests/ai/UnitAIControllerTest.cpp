// The unit AI controller: the choice among motivations, alarms, the
// behaviour templates, the holding-ground motivations and the saved form.

#include "ai/UnitAI.h"

#include "ai/HoldingMotivations.h"
#include "ai/PlayerMotivation.h"
#include "ai/ReactiveMotivations.h"
#include "ai/SavedStateReader.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "net/MemoryStream.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A motivation of a chosen type whose power the test sets; counts its calls.
class CFixedPower : public CMotivationReactive {
public:
    CFixedPower(EMotivationType kind, int32_t p) : type(kind), power(p) {}
    void DestroyInPlace() override {}
    CClonable* Clone() const override { return CloneMotivation(*this); }
    // Reads the field at each call, so a test can change the power between two updates and shift
    // the choice.
    int32_t GetPower(CUnitAI& /*ai*/) override { return power; }
    // Gives the unit no order, so the order mode stays as it was even when this motivation is
    // chosen.
    void Act(CUnitAI& /*ai*/) override { ++acts; }
    EMotivationType GetType() const override { return type; }

    EMotivationType type;
    int32_t power;
    // Shows whether an update let the motivation act, and not only whether it became the current
    // one.
    int32_t acts = 0;
};

// Copies the buffer from its start to its length, wherever the stream's position stands.
std::vector<uint8_t> Bytes(const CMemoryStream& stream) {
    return {stream.GetBuffer(), stream.GetBuffer() + stream.GetLength()};
}

// Makes a stream ready for reading. Writing leaves the position at the end, so it is set back to
// 0, and the version tells the reader which form of the data to expect.
CMemoryStream StreamOf(const std::vector<uint8_t>& bytes, int32_t version) {
    CMemoryStream stream;
    // An empty vector may have a null data pointer, so nothing is written and the stream keeps
    // length 0. The damage row that clears all bytes comes through here.
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    stream.dataVersion = version;
    return stream;
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

} // namespace

// Both random generators get a fixed seed before each test. Look stops and guard points are drawn
// at random, so without this the tests would see other draws depending on what ran before.
class UnitAIControllerTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        GetIsaacRandom().InitWithSeed(11u);
        CrtRand().Seed(7);
    }
    static CUnitAI& AI(CUnit* unit) { return Half(unit).ai; }
    // Hands the motivation over to the controller, which owns it from then on. The returned
    // pointer serves to change the power and read the counter, and must not be used once the
    // motivation is replaced or removed or its unit is deleted.
    static CFixedPower* Fixed(CUnitAI& ai, EMotivationType type, int32_t power) {
        auto* made = new CFixedPower(type, power);
        ai.AddMotivation(COwnerPtr<CMotivation>(made));
        return made;
    }
    // Sets only the type and the anchor. Route, alarm and reaction fields keep their defaults
    // until a test changes them.
    static CPointSet Template(int32_t type, const CVector3& anchor) {
        CPointSet set;
        set.type = type;
        set.anchor = anchor;
        return set;
    }
};

// ---- The choice ---------------------------------------------------------------------------

TEST_F(UnitAIControllerTest, TheCurrentMotivationKeepsItsLeadUnlessBeatenByMoreThanItsBonus) {
    // The rows put the bonus at 100: a current power of 50 counts as 150, which 150 does not beat
    // and 151 does. In the last row -1000 stays far below 2 even with the bonus.
    const struct {
        const char* what;
        int32_t current;
        int32_t challenger;
        bool takesOver;
    } rows[] = {
        {"150 against 50 plus its bonus", 50, 150, false},
        {"151 beats 50 plus its bonus", 50, 151, true},
        {"a current that does not want to act", -1000, 2, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
        CUnitAI& ai = AI(unit);
        // A power of 1000 makes this one current in the first update. It is lowered only
        // afterwards, so the second update weighs a current motivation against a challenger.
        CFixedPower* first = Fixed(ai, MotivationSuspection, 1000);
        ai.Update();
        ASSERT_EQ(ai.GetCurrentMotivation(), first);
        first->power = row.current;
        CFixedPower* second = Fixed(ai, MotivationFear, row.challenger);
        ai.Update();
        EXPECT_EQ(ai.GetCurrentMotivation(), row.takesOver ? static_cast<CMotivation*>(second) : first);
        EXPECT_EQ(second->acts, row.takesOver ? 1 : 0);
        world.DeleteObject(unit->GetKey());
    }
}

TEST_F(UnitAIControllerTest, APowerOfOneOrLessIsNeverChosenFromNone) {
    // With nothing current, 2 is the least power that gets chosen; 1 is still left out.
    for (const int32_t power : {-1000, 0, 1, 2}) {
        CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
        CUnitAI& ai = AI(unit);
        CFixedPower* only = Fixed(ai, MotivationSuspection, power);
        ai.Update();
        EXPECT_EQ(ai.GetCurrentMotivation() == only, power >= 2) << power;
        EXPECT_EQ(ai.orderMode, CUnitAI::kOrderNone) << power;
        world.DeleteObject(unit->GetKey());
    }
}

TEST_F(UnitAIControllerTest, RemovingTheCurrentMotivationClearsTheSlotAndItNeverActsAgain) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    CUnitAI& ai = AI(unit);
    // The returned pointer is not kept, because the removal below takes the motivation away.
    Fixed(ai, MotivationSuspection, 500);
    ai.Update();
    ASSERT_NE(ai.GetCurrentMotivation(), nullptr);
    ai.RemoveMotivation(MotivationSuspection);
    EXPECT_EQ(ai.GetCurrentMotivation(), nullptr);
    CFixedPower* other = Fixed(ai, MotivationFear, 300);
    // The slot is empty, so the choice starts afresh and 300 is enough, although the removed
    // motivation had 500.
    ai.Update();
    EXPECT_EQ(ai.GetCurrentMotivation(), other);
}

TEST_F(UnitAIControllerTest, AddingReplacesTheSameTypeAndAnyOtherHoldingGroundMotivation) {
    CUnitAI& ai = AI(MakeUnit("townsman", {20.0f, 20.0f, 0.0f}));
    ai.AddMotivation(MakeMotivation<CMotivationGuard>(CVector3{1.0f, 1.0f, 0.0f}, 5.0f, 1.0f));
    ai.AddMotivation(MakeMotivation<CMotivationAggression>(uint8_t{0}));
    ai.AddMotivation(MakeMotivation<CMotivationFear>(uint8_t{0}));
    ASSERT_NE(ai.FindMotivation(MotivationGuard), nullptr) << "a Fear leaves the Guard in place";
    // The list goes from Guard, Aggression, Fear to Guard, Fear, Aggression, because a replacement
    // is added at the end. The Sentry then drives out the Guard, as both hold ground, and comes
    // last itself.
    ai.AddMotivation(MakeMotivation<CMotivationAggression>(uint8_t{1}));
    ai.AddMotivation(MakeMotivation<CMotivationSentry>(CVector3{2.0f, 2.0f, 0.0f}));
    std::vector<int32_t> types;
    for (const auto& held : ai.GetMotivations())
        types.push_back(held->GetType());
    EXPECT_EQ(types, (std::vector<int32_t>{MotivationFear, MotivationAggression, MotivationSentry}));
    // The flag is 1, so the Aggression that was added second has taken the place of the first.
    EXPECT_EQ(static_cast<CMotivationAggression*>(ai.FindMotivation(MotivationAggression))->revenge, 1);
}

// A unit held in behaviour 5 keeps perceiving, but neither chooses nor acts,
// nor is alerted by the enemy it sees; released, it takes up its
// motivations at once.
TEST_F(UnitAIControllerTest, AHeldUnitPerceivesButNeitherChoosesNorActs) {
    CUnit* guard = MakeUnit("town_guard", {30.0f, 30.0f, 0.0f}, 0);
    MakeUnit("grey_wolf", {30.0f, 32.0f, 0.0f}, 1);
    // Bit 1 matches the 1 the wolf is made with, which makes the wolf an enemy of the guard.
    guard->SetHostileMask(1u << 1);
    CUnitAI& ai = AI(guard);
    CFixedPower* wish = Fixed(ai, MotivationSuspection, 1000);
    Half(guard).behaviourType = 5;
    // Several updates give the perception time to find the wolf. The assertion after the loop
    // makes sure that the checks below are about a unit that has seen its enemy.
    for (int i = 0; i < 12; ++i)
        ai.Update();
    ASSERT_TRUE(ai.IsEnemyInSight());
    EXPECT_EQ(ai.GetCurrentMotivation(), nullptr);
    EXPECT_EQ(wish->acts, 0);
    EXPECT_EQ(ai.alerted, 0);

    Half(guard).behaviourType = 0;
    // One update after the release is enough for all three: the choice, the act and the alert.
    ai.Update();
    EXPECT_EQ(ai.GetCurrentMotivation(), wish);
    EXPECT_EQ(wish->acts, 1);
    EXPECT_EQ(ai.alerted, 1);
}

// ---- Alarms -------------------------------------------------------------------------------

TEST_F(UnitAIControllerTest, AnAlertedUnitRaisesItsAlarmOnceWhenItsDelayRunsOut) {
    CUnit* guard = MakeUnit("town_guard", {30.0f, 30.0f, 0.0f});
    CUnitAI& ai = AI(guard);
    std::vector<CPointSet> sets(3, Template(CPointSet::TypeSentry, guard->localPosition));
    // Template 0 is the one in force after loading, so its alarm fields count. With a delay of 1
    // the alarm is due in the first update after the unit is alerted.
    sets[0].alarmNumber = 2;
    sets[0].alarmDelay = 1;
    ai.LoadTemplates(sets);
    ai.Update();
    EXPECT_EQ(world.alarms[2].active, 0) << "not alerted yet";
    ai.alerted = 1;
    ai.Update();
    EXPECT_EQ(world.alarms[2].active, 1);
    EXPECT_EQ(world.alarms[2].tick, world.tickCounter);
    EXPECT_EQ(world.alarms[2].x, 30.0f);
    EXPECT_EQ(Half(guard).alertState.requested, 8);
    // Empties the slot so that a second alarm would be seen. The unit is still alerted and its
    // delay has run out, so only the rule of one alarm per template keeps the slot empty.
    world.alarms[2] = {};
    ai.Update();
    ai.Update();
    EXPECT_EQ(world.alarms[2].active, 0) << "raised once per template";
}

// The world keeps five alarm slots: a template's number beyond them raises
// nothing, as the world refuses it, rather than the last slot.
TEST_F(UnitAIControllerTest, AnAlarmNumberWithoutASlotRaisesNoAlarm) {
    // A slot of -1 equals no index, so the rows with 5 and 255 demand that all slots stay
    // inactive.
    const struct {
        int32_t number;
        int32_t slot;
    } rows[] = {{4, 4}, {5, -1}, {255, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        // The slots belong to the world and outlive the unit, so the alarm of the first row would
        // otherwise still be active in slot 4.
        world.alarms.fill({});
        CUnit* guard = MakeUnit("town_guard", {30.0f, 30.0f, 0.0f});
        CUnitAI& ai = AI(guard);
        std::vector<CPointSet> sets(1, Template(CPointSet::TypeSentry, guard->localPosition));
        sets[0].alarmNumber = row.number;
        sets[0].alarmDelay = 1;
        ai.LoadTemplates(sets);
        ai.alerted = 1;
        ai.Update();
        for (int32_t slot = 0; slot < static_cast<int32_t>(world.alarms.size()); ++slot)
            EXPECT_EQ(world.alarms[static_cast<size_t>(slot)].active, slot == row.slot ? 1 : 0) << slot;
        world.DeleteObject(guard->GetKey());
    }
}

TEST_F(UnitAIControllerTest, AnAlarmAppliesItsTemplateOnlyWhenTheTemplateAnswersIt) {
    // An alarm picks the template whose index equals its number. Alarm 3 therefore needs at least
    // four templates; with three, only the indices 0 to 2 exist.
    const struct {
        const char* what;
        size_t templates;
        int32_t reacts;
        bool applied;
        int32_t alertLevel;
    } rows[] = {
        {"beyond the templates: nothing at all", 3, 1, false, 0},
        {"a template that does not answer: only the alert", 5, 0, false, 7},
        {"a template that answers", 5, 1, true, 7},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* unit = MakeUnit("town_guard", {30.0f, 30.0f, 0.0f});
        CUnitAI& ai = AI(unit);
        std::vector<CPointSet> sets(row.templates, Template(CPointSet::TypeSentry, unit->localPosition));
        if (row.templates > 3) {
            sets[3] = Template(CPointSet::TypeGuardAlarm, {});
            sets[3].reactToAlarm = row.reacts;
        }
        ai.LoadTemplates(sets);
        // Drops any alert requested before, so that the level checked below can only come from the
        // alarm.
        Half(unit).alertState.Clear();
        world.InvokeAlarm(3, {44.0f, 46.0f, 5.0f}, true);
        EXPECT_EQ(Half(unit).alertState.requested, row.alertLevel);
        EXPECT_EQ(ai.templateIndex, row.applied ? 3 : 0);
        const auto* guard = static_cast<CMotivationGuard*>(ai.FindMotivation(MotivationGuard));
        ASSERT_EQ(guard != nullptr, row.applied);
        if (guard) {
            // The template's own anchor is at zero, so 44 shows that the place of the alarm took
            // over. Its height of 5 is not kept.
            EXPECT_EQ(guard->guardPoint.x, 44.0f) << "guards the place of the alarm";
            EXPECT_EQ(guard->guardPoint.z, 0.0f);
        }
        world.DeleteObject(unit->GetKey());
    }
}

// ---- A sentry sees an enemy ---------------------------------------------------------------

TEST_F(UnitAIControllerTest, ASentrySeeingAnEnemyTurnsToAggressionAndAttacks) {
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    CUnit* guard = MakeUnit("town_guard", {30.0f, 30.0f, 0.0f}, 0);
    CUnit* wolf = MakeUnit("grey_wolf", {30.0f, 36.0f, 0.0f}, 1);
    guard->SetHostileMask(1u << 1);
    AI(guard).LoadTemplates(std::vector<CPointSet>{Template(CPointSet::TypeSentry, guard->localPosition)});
    // Ticks the world rather than updating the AI alone, since the order must also arrive at the
    // unit as a command. The loop ends with the first attack order, after 40 ticks at the latest.
    for (int i = 0; i < 40 && AI(guard).orderMode != CUnitAI::kOrderAttack; ++i)
        Tick();
    EXPECT_EQ(AI(guard).orderMode, CUnitAI::kOrderAttack);
    EXPECT_EQ(AI(guard).orderTarget.Get(), wolf);
    // The attack may already be running or still be waiting as the pending command, depending on
    // the moment the loop ends, so either one counts.
    const bool attacking = (Half(guard).currentAction.type == CommandAttack &&
                            Half(guard).currentAction.target.Get() == wolf) ||
                           (Half(guard).pendingCommand.type == CommandAttack &&
                            Half(guard).pendingCommand.target.Get() == wolf);
    EXPECT_TRUE(attacking);
    EXPECT_TRUE(AnyLineHas(log.received, "Unit " + std::to_string(guard->GetKey()) +
                                             " new motivation Aggression with power of 10000"));
    EXPECT_TRUE(AI(guard).alerted) << "alert mode 0: seeing an enemy alerts";
}

// ---- Templates and holding ground -----------------------------------------------------------

TEST_F(UnitAIControllerTest, APatrolThatIsNotCyclicWalksItsRouteForwardAndBack) {
    CUnitAI& ai = AI(MakeUnit("townsman", {20.0f, 20.0f, 0.0f}));
    CPointSet set = Template(CPointSet::TypePatrol, {});
    set.cyclic = 0;
    for (const float x : {10.0f, 20.0f, 30.0f})
        set.route.push_back({{x, 12.0f, 0.0f}, {}});
    ai.ApplyTemplate(set, 0);
    auto* patrol = ai.FindPatrolMotivation();
    ASSERT_NE(patrol, nullptr);
    // Three points A, B, C become A, B, C, C, B, A, so that walking the list in a circle leads
    // forth and back.
    ASSERT_EQ(patrol->route.size(), 6u);
    std::vector<float> walked;
    // The first act heads for index 1, not 0. Seven acts take the indices 1, 2, 3, 4, 5, 0, 1, so
    // the last two show the wrap from the end of the route to its beginning.
    for (int i = 0; i < 7; ++i) {
        // Stands for a finished walk, so that the next act hands out the next waypoint.
        ai.orderMode = CUnitAI::kOrderNone;
        patrol->Act(ai);
        walked.push_back(ai.orderWaypoint.position.x);
    }
    // B, C, C, B, A, A, B at the centres of their tiles.
    EXPECT_EQ(walked, (std::vector<float>{20.25f, 30.25f, 30.25f, 20.25f, 10.25f, 10.25f, 20.25f}));
    EXPECT_EQ(ai.currentRoutePoint.x, 20.25f);
    EXPECT_EQ(ai.previousRoutePoint.x, 10.25f);
}

TEST_F(UnitAIControllerTest, RouteItemsBecomeStopsAndAPointLandsOnItsTilesCentre) {
    CUnitAI& ai = AI(MakeUnit("townsman", {20.0f, 20.0f, 0.0f}));
    CPointSet set = Template(CPointSet::TypePatrol, {});
    CPointSet::SRouteNode node{{10.0f, 10.0f, 0.0f}, {}};
    // Lies 2 to the side of its node along y, so the heading is atan2(2, 0), a quarter turn. The
    // stop's heading comes from these two positions and not from the 0.5 stored in the item.
    node.items.push_back({{10.0f, 12.0f, 0.0f}, 0.5f, 30, 1, 0});
    node.items.push_back({{10.0f, 10.0f, 0.0f}, 0.0f, 12, 0, 0});
    set.route.push_back(node);
    ai.ApplyTemplate(set, 0);
    const auto& stops = ai.FindPatrolMotivation()->route[0].stops;
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_FLOAT_EQ(stops[0].heading, std::atan2(2.0f, 0.0f));
    EXPECT_EQ(stops[0].duration, 30.0f);
    EXPECT_EQ(stops[0].look, 1);
    EXPECT_EQ(stops[1].heading, 0.0f) << "an item on its node";

    CMotivationPatrol patrol;
    // The point moves from 0.4 to the tile centre at 0.75 on both axes, and its height of 3 is
    // dropped.
    patrol.AddPoint({0.4f, 0.4f, 3.0f});
    EXPECT_EQ(patrol.route[0].position.x, 0.75f);
    EXPECT_EQ(patrol.route[0].position.y, 0.75f);
    EXPECT_EQ(patrol.route[0].position.z, 0.0f);
}

TEST_F(UnitAIControllerTest, TheTemplateTypeDecidesTheBaseMotivationAndItsReactions) {
    // The order of the types is checked too: the base motivation comes first and its reactions
    // follow. Set 2 has neither Aggression nor Suspection, an unknown set adds nothing, and a
    // player template gets no reactions although it names set 0.
    const struct {
        const char* what;
        int32_t type;
        int32_t reactionSet;
        std::vector<int32_t> expected;
    } rows[] = {
        {"sentry, set 0", 3, 0,
         {MotivationSentry, MotivationAggression, MotivationSuspection, MotivationCorpseWatcher, MotivationFear}},
        {"guard, set 2", 1, 2, {MotivationGuard, MotivationCorpseWatcher, MotivationFear}},
        {"player: no reactions", 4, 0, {MotivationPlayer}},
        {"none: nothing", 0, 0, {}},
        {"unknown set", 3, 9, {MotivationSentry}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnitAI& ai = AI(MakeUnit("townsman", {20.0f, 20.0f, 0.0f}));
        CPointSet set = Template(row.type, {20.0f, 20.0f, 0.0f});
        set.reactionSet = row.reactionSet;
        set.alarmDelay = 0;
        set.flags = CPointSet::kFlagStayActive;
        ai.ApplyTemplate(set, 0);
        std::vector<int32_t> types;
        for (const auto& held : ai.GetMotivations())
            types.push_back(held->GetType());
        EXPECT_EQ(types, row.expected);
        EXPECT_EQ(ai.alarmDelay, 1) << "a delay of 0 acts as 1";
        EXPECT_EQ(ai.stayActive, 1);
    }
}

TEST_F(UnitAIControllerTest, AnOldTemplateDerivesItsReactionSetFromItsFlags) {
    CPointSet written = Template(CPointSet::TypeSentry, {5.0f, 5.0f, 0.0f});
    // In the form of version 82 these flags decide the reaction set, and 0x12 gives set 1. The
    // version is put on the stream before writing, so the write and the read agree on the old
    // form.
    written.flags = 0x12;
    CMemoryStream stream;
    stream.dataVersion = 82;
    written.Write(stream);
    stream.Seek(0);
    CPointSet read;
    read.Read(stream);
    EXPECT_EQ(read.reactionSet, 1);
    CUnitAI& ai = AI(MakeUnit("townsman", {20.0f, 20.0f, 0.0f}));
    ai.ApplyTemplate(read, 0);
    const auto* aggression = static_cast<CMotivationAggression*>(ai.FindMotivation(MotivationAggression));
    ASSERT_NE(aggression, nullptr);
    EXPECT_EQ(aggression->revenge, 1) << "set 1 fights only whoever attacked the unit";
}

TEST_F(UnitAIControllerTest, LookStopsLastBetweenAQuarterAndTheWholeOfTheirTime) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    CUnitAI& ai = AI(unit);
    // Number and length of the stops are drawn at random, so the limits are tried on thirty draws.
    // With -1 given as the time, the whole is 40 and a quarter of it 10; 10 itself may occur, 40
    // may not.
    for (int i = 0; i < 30; ++i) {
        CWaypoint waypoint{{24.0f, 20.0f, 0.0f}, {}};
        ai.MakeLookStops(waypoint, {}, -1.0f, false);
        ASSERT_GE(waypoint.stops.size(), 1u);
        ASSERT_LE(waypoint.stops.size(), 4u);
        for (const CWaypointStop& stop : waypoint.stops) {
            EXPECT_GE(stop.duration, 10.0f);
            EXPECT_LT(stop.duration, 40.0f);
            EXPECT_EQ(stop.look, 0);
        }
    }
    // A long look is one stop of the whole time, unless the unit is a human.
    for (const bool human : {false, true}) {
        // The model name alone decides here whether the unit counts as a human, so one unit serves
        // both rounds.
        unit->modelName = human ? "unhu_guard" : "unwolf";
        CWaypoint waypoint{{24.0f, 20.0f, 0.0f}, {}};
        ai.MakeLookStops(waypoint, {}, 2.0f, true);
        // The long look was asked for in both rounds, but the human gets ordinary stops. Their
        // number is not checked, as only the other case promises exactly one.
        EXPECT_EQ(waypoint.stops.front().look, human ? 0 : 1) << human;
        if (!human) {
            EXPECT_EQ(waypoint.stops.size(), 1u);
        }
    }
}

TEST_F(UnitAIControllerTest, AGuardWithRadiusZeroOnlyEverProposesItsPoint) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    CUnitAI& ai = AI(unit);
    CVector3 q;
    // A radius of 0 leaves the centre as the only candidate. It comes back as given, at 26 and not
    // at the centre of its tile.
    ASSERT_TRUE(ai.FindRandomPoint({26.0f, 24.0f, 0.0f}, 0.0f, q));
    EXPECT_EQ(q.x, 26.0f);
    EXPECT_EQ(q.y, 24.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_FALSE(ai.FindRandomPoint(unit->localPosition, 0.0f, q)) << "the unit stands there itself";
}

TEST_F(UnitAIControllerTest, APointBeyondAnyDistanceIsRefusedWithTheLongestWait) {
    CUnitAI& ai = AI(MakeUnit("townsman", {20.0f, 20.0f, 0.0f}));
    CVector3 q;
    // The distance to this centre overflows a float; the wait must saturate, not overflow.
    EXPECT_FALSE(ai.FindRandomPoint({3.0e38f, -3.0e38f, 0.0f}, 0.0f, q));
    // The wait grows with the distance but ends at 10. Turning an infinite float into an integer
    // is undefined in C++, so the limit has to apply before the conversion.
    EXPECT_EQ(ai.randomPointCooldown, 10);
}

TEST_F(UnitAIControllerTest, APatrolWaypointWithoutStopsGetsLookStopsAndOneWithStopsKeepsThem) {
    CUnitAI& ai = AI(MakeUnit("townsman", {20.0f, 20.0f, 0.0f}));
    // The controller takes ownership below, but the plain pointer stays usable as long as the
    // motivation is held.
    auto* patrol = new CMotivationPatrol;
    patrol->AddPoint({26.0f, 20.0f, 0.0f});
    patrol->AddPoint({26.0f, 26.0f, 0.0f});
    const std::vector<CWaypointStop> own{{1.0f, 0.0f, 25.0f, 1}, {2.0f, 0.0f, 12.0f, 0}};
    patrol->route[1].stops = own;
    ai.AddMotivation(COwnerPtr<CMotivation>(patrol));
    int withOwnStops = 0;
    for (int walk = 0; walk < 6; ++walk) {
        ai.orderMode = CUnitAI::kOrderNone;
        patrol->Act(ai);
        const std::vector<CWaypointStop>& given = ai.orderWaypoint.stops;
        // 26.25 is the tile centre of the second waypoint, the one with stops of its own. The
        // first lies at 20.25, which tells the two apart.
        if (ai.orderWaypoint.position.y == 26.25f) {
            EXPECT_EQ(given, own) << walk;
            ++withOwnStops;
            continue;
        }
        EXPECT_GE(given.size(), 1u) << walk;
        EXPECT_LE(given.size(), 4u) << walk;
        for (const CWaypointStop& stop : given) {
            EXPECT_GE(stop.duration, 10.0f);
            EXPECT_LT(stop.duration, 40.0f);
        }
        // The drawn stops go only into the order. Stored in the route, they would count as the
        // waypoint's own and each later visit would repeat the first draw.
        EXPECT_TRUE(patrol->route[0].stops.empty()) << "the route's own waypoint stays without stops";
    }
    // The walk begins at index 1, so walks 0, 2 and 4 lead to the waypoint with stops and walks 1,
    // 3 and 5 to the other.
    EXPECT_EQ(withOwnStops, 3) << "the two waypoints take turns";
}

TEST_F(UnitAIControllerTest, AGuardWhoseCircleHasNoPlaceLooksAroundItselfAfterAHundredFailures) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    CUnitAI& ai = AI(unit);
    // Ground too steep for a stop everywhere within 5 of the guard point:
    // every draw there fails before any path is searched.
    const CVector3 post{30.0f, 20.0f, 0.0f};
    CAIMap& map = world.GetAIMap();
    // A checkerboard of heights 0 and 4000 puts a cliff between each tile and its four straight
    // neighbours. The area begins near x 25, so the unit at 20 stands on ground that is left as it
    // was.
    for (int32_t y = WorldToTile(post.y - 5.0f); y <= WorldToTile(post.y + 5.0f); ++y)
        for (int32_t x = WorldToTile(post.x - 5.0f); x <= WorldToTile(post.x + 5.0f); ++x)
            map.Tile(x, y).ground = static_cast<uint16_t>((x + y) % 2 == 0 ? 0 : 4000);
    auto* guard = new CMotivationGuard(post, 3.0f, 20.0f);
    ai.AddMotivation(COwnerPtr<CMotivation>(guard));
    // Each act adds one failure and gives no order, up to and including the one that reaches the
    // limit.
    for (int tick = 1; tick <= CMotivationGuard::kFailuresBeforeLocalSearch; ++tick) {
        ai.orderMode = CUnitAI::kOrderNone;
        guard->Act(ai);
        ASSERT_EQ(ai.orderMode, CUnitAI::kOrderNone) << "no walk after failure " << tick;
        ASSERT_EQ(guard->failures, tick);
    }
    // From now on every tick also draws around where the unit stands, until a
    // draw lands clear of the unit itself.
    bool walked = false;
    for (int tick = 0; tick < 20 && !walked; ++tick) {
        ai.orderMode = CUnitAI::kOrderNone;
        guard->Act(ai);
        walked = ai.orderMode != CUnitAI::kOrderNone;
        if (!walked) {
            EXPECT_GT(guard->failures, CMotivationGuard::kFailuresBeforeLocalSearch);
        }
    }
    ASSERT_TRUE(walked);
    // The guard point is 10 away from the unit, so a goal within 3 of the unit can only come from
    // the search around the unit itself.
    EXPECT_LE(CVector3::GroundDistance(ai.orderWaypoint.position, unit->localPosition), 3.0f);
    EXPECT_EQ(guard->failures, 0) << "the next tick starts at the guard point again";
}

// ---- Following --------------------------------------------------------------------------------

TEST_F(UnitAIControllerTest, AFollowerWalksWithinEightTicksWhenFarAndStaysWhenClose) {
    const struct {
        const char* what;
        float distance;
        bool walks;
    } rows[] = {
        {"beyond the follow distance", 9.0f, true},
        {"closer than the least distance", 1.5f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* leader = MakeUnit("townsman", {20.0f + row.distance, 30.0f, 0.0f});
        CUnit* follower = MakeUnit("townsman", {20.0f, 30.0f, 0.0f});
        CUnitAI& ai = AI(follower);
        ai.AddMotivation(MakeMotivation<CMotivationFollow>(leader));
        int walkedAt = -1;
        // A far follower ends the loop as soon as it walks. A near one goes through all ten ticks
        // and must not walk in any of them.
        for (int i = 0; i < 10 && walkedAt < 0; ++i) {
            Tick();
            // The walk counts whether it has begun or still waits as the pending command.
            if (Half(follower).currentAction.type == CommandWalk || Half(follower).pendingCommand.type == CommandWalk)
                walkedAt = i;
        }
        // Both rows hold the follow order and know their leader; the distance decides only whether
        // the unit walks.
        EXPECT_EQ(ai.orderMode, CUnitAI::kOrderFollow);
        EXPECT_EQ(ai.GetLeader(), leader);
        EXPECT_EQ(walkedAt >= 0, row.walks) << walkedAt;
        if (row.walks) {
            EXPECT_LE(walkedAt, 8);
        }
        world.DeleteObject(follower->GetKey());
        world.DeleteObject(leader->GetKey());
    }
}

// ---- Leaders --------------------------------------------------------------------------------

TEST_F(UnitAIControllerTest, WalksAlongALeaderChainStopAtTheirFirstRepeat) {
    CUnit* a = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    CUnit* b = MakeUnit("townsman", {22.0f, 20.0f, 0.0f});
    CUnit* c = MakeUnit("townsman", {24.0f, 20.0f, 0.0f});
    // b and c follow each other already (follow orders close the loop without asking).
    AI(b).Follow(c);
    AI(c).Follow(b);
    // The walk goes from b to c and back to b, where it has to stop. Without noticing the repeat
    // it would never end, because a is not part of the loop.
    EXPECT_FALSE(CUnitAI::LeaderChainReaches(b, a)) << "the walk ends at the loop";
    EXPECT_TRUE(CUnitAI::LeaderChainReaches(b, c));

    AI(a).AddMotivation(MakeMotivation<CMotivationPlayer>());
    CMotivationPlayer* player = AI(a).FindPlayerMotivation();
    // Accepted, since the chain that starts at b never meets a and so no new loop can arise
    // through a.
    EXPECT_TRUE(player->SetLeader(AI(a), b));
    EXPECT_EQ(AI(a).GetLeader(), b);
    // c has to leave b before it can follow a. From here the chain runs from c to a to b, which is
    // why b may not take c as its leader below.
    AI(c).ReleaseOrder();
    AI(c).Follow(a);
    AI(b).AddMotivation(MakeMotivation<CMotivationPlayer>());
    EXPECT_FALSE(AI(b).FindPlayerMotivation()->SetLeader(AI(b), c)) << "c's chain leads back to b";
    // After the refusal b has no leader at all, not even the c it followed at the beginning.
    EXPECT_EQ(AI(b).GetLeader(), nullptr);
    // Naming the unit itself is accepted and clears the leader, here the b set before.
    EXPECT_TRUE(player->SetLeader(AI(a), a));
    EXPECT_EQ(AI(a).GetLeader(), nullptr) << "a unit's own leader is no leader";
}

// ---- Saved form -------------------------------------------------------------------------------

class UnitAISaveTest : public UnitAIControllerTest {
protected:
    // A controller with a motivation of every kind, templates, an order with
    // stops, actions and a perception that sees and hears.
    CUnitAI& Filled() {
        CUnit* unit = MakeUnit("town_guard", {30.0f, 30.0f, 0.0f});
        other = MakeUnit("grey_wolf", {33.0f, 30.0f, 0.0f}, 1);
        CUnitAI& ai = AI(unit);
        CPointSet patrol = Template(CPointSet::TypePatrol, {});
        patrol.route.push_back({{10.0f, 10.0f, 0.0f}, {{{12.0f, 10.0f, 0.0f}, 0.25f, 20, 1, 0}}});
        patrol.route.push_back({{14.0f, 10.0f, 0.0f}, {}});
        // Loading puts template 0 in force and gives the unit a patrol. The Guard added next
        // replaces it, since both hold ground, while the templates themselves stay and are saved.
        ai.LoadTemplates(std::vector<CPointSet>{patrol, Template(CPointSet::TypeGuardAlarm, {})});
        auto guard = MakeMotivation<CMotivationGuard>(CVector3{1.0f, 2.0f, 0.0f}, 6.0f, 3.0f);
        // Has to be set before the motivation is moved into the controller, as the local owner
        // holds nothing afterwards. A value other than 0 shows later which versions keep it.
        static_cast<CMotivationGuard*>(guard.Get())->failures = 4;
        ai.AddMotivation(std::move(guard));
        auto suspection = MakeMotivation<CMotivationSuspection>();
        static_cast<CMotivationSuspection*>(suspection.Get())->level = 640;
        ai.AddMotivation(std::move(suspection));
        auto aggression = MakeMotivation<CMotivationAggression>(uint8_t{1});
        static_cast<CMotivationAggression*>(aggression.Get())->target = other;
        ai.AddMotivation(std::move(aggression));
        auto fear = MakeMotivation<CMotivationFear>(uint8_t{1});
        static_cast<CMotivationFear*>(fear.Get())->fleePending = 1.0f;
        ai.AddMotivation(std::move(fear));
        auto tamed = MakeMotivation<CMotivationTamed>();
        static_cast<CMotivationTamed*>(tamed.Get())->leader = other;
        static_cast<CMotivationTamed*>(tamed.Get())->orderKind = 2;
        ai.AddMotivation(std::move(tamed));
        auto player = MakeMotivation<CMotivationPlayer>();
        static_cast<CMotivationPlayer*>(player.Get())->destination = {4.0f, 5.0f, 1.0f};
        ai.AddMotivation(std::move(player));
        // Comes before the fields below are set by hand, because an update can choose a motivation
        // and give orders of its own, which would overwrite them.
        ai.Update(); // a current motivation, a perception that has looked around
        ai.orderMode = CUnitAI::kOrderWaypoint;
        ai.orderWaypoint = {{3.0f, 4.0f, 0.0f}, {{0.5f, 0.0f, 12.0f, 1}, {1.5f, 2.0f, 7.0f, 0}}};
        ai.stopTimer = 1234;
        ai.orderTarget = other;
        ai.lastAttacker = other;
        ai.perception.HearCommand(1u << 3, 30, "claim");
        ai.perception.ForceSee(*unit, *other);
        // Type, slot, radius and damage all differ from a plain weapon, so the test of the old
        // form can tell what it loses.
        CCombatAction spell;
        spell.type = 2;
        spell.slot = 3;
        spell.radius = 2.5f;
        spell.damage = {0x7FFF, 0, 30, 0, 0, 0, 0, 0};
        ai.combatActions.attacks.push_back(spell);
        CCombatAction heal;
        heal.type = 7;
        heal.slot = 5;
        ai.combatActions.supports.push_back(heal);
        ai.combatActions.bestValue = 39.0f;
        // Changes the number alone and does not apply template 1. As it is not 0, an index lost in
        // saving is noticed.
        ai.templateIndex = 1;
        return ai;
    }
    std::vector<uint8_t> Written(const CUnitAI& ai, int32_t version) {
        CMemoryStream stream;
        stream.dataVersion = version;
        ai.Write(stream);
        return Bytes(stream);
    }
    // The wolf that the targets, leader and attacker of the filled controller point to. It is null
    // until Filled has run, so a test has to call that first.
    CUnit* other = nullptr;
};

TEST_F(UnitAISaveTest, ASavedControllerReadsBackToTheSameBytesAtEveryVersion) {
    const CUnitAI& ai = Filled();
    ASSERT_NE(ai.GetCurrentMotivation(), nullptr);
    // Compares bytes rather than fields. An older form leaves some fields out, but writing the
    // copy in the same form leaves out the same ones, so the bytes must match at each version.
    for (const int32_t version : {67, 74, 82, 89, 93, 101, 112, CStream::kCurrentVersion}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> saved = Written(ai, version);
        CUnitAI& copy = AI(MakeUnit("town_guard", {60.0f, 60.0f, 0.0f}));
        CMemoryStream stream = StreamOf(saved, version);
        std::string error;
        ASSERT_TRUE(copy.TryRead(stream, error)) << error;
        // The read must use up the whole stream. A field skipped or read twice would leave the
        // position elsewhere, even if the values looked right.
        EXPECT_EQ(stream.GetPosition(), stream.GetLength());
        EXPECT_EQ(Written(copy, version), saved);
        ASSERT_EQ(copy.GetMotivations().size(), ai.GetMotivations().size());
        EXPECT_EQ(copy.GetCurrentMotivation()->GetType(), ai.GetCurrentMotivation()->GetType());
        EXPECT_EQ(copy.orderTarget.Get(), other) << "keys are found in the world";
    }
    // The fields an older form lacks come back at their defaults.
    CUnitAI& old = AI(MakeUnit("town_guard", {60.0f, 62.0f, 0.0f}));
    CMemoryStream stream = StreamOf(Written(ai, 89), 89);
    old.Read(stream);
    EXPECT_EQ(old.templateIndex, 0);
    EXPECT_TRUE(old.combatActions.supports.empty());
    // One attack was filled in and two come back: the form of version 89 yields a weapon entry and
    // a spell slot entry in place of the full description.
    ASSERT_EQ(old.combatActions.attacks.size(), 2u);
    EXPECT_EQ(old.combatActions.attacks[0].type, 0) << "the weapon before version 90";
    EXPECT_EQ(old.combatActions.attacks[1].type, 1) << "a spell slot before version 90";
    EXPECT_EQ(old.combatActions.attacks[1].value, 1.0f);
    // The failure count is kept from version 102 on, so 101 yields 0 and 102 yields the 4 set in
    // Filled. The same controller is read again each time, which also shows that a read replaces
    // the Guard it held.
    for (const auto& [version, failures] : {std::pair{101, 0}, {102, 4}}) {
        CMemoryStream guardForm = StreamOf(Written(ai, version), version);
        old.Read(guardForm);
        EXPECT_EQ(static_cast<CMotivationGuard*>(old.FindMotivation(MotivationGuard))->failures, failures) << version;
    }
}

TEST_F(UnitAISaveTest, ADamagedSavedControllerIsRefusedWithItsProblemAndLeavesTheControllerAsItWas) {
    const std::vector<uint8_t> saved = Written(Filled(), CStream::kCurrentVersion);
    // Order mode 0, waypoint 4, stop count 16, first stop 20, second 33, timer 46,
    // ... motivation count at 110.
    constexpr size_t kMotivationCount = 4 + 12 + 4 + 2 * 13 + 4 + 4 + 4 + 4 + 8 + 4 + 24 + 4;
    // Adds up the fields ahead of the count: order mode 4, position 12, stop count 4, two stops of
    // 13 bytes each, and so on. A change to the saved form, or to the number of stops in Filled,
    // moves it.
    ASSERT_EQ(kMotivationCount, 102u);
    // Writes four bytes, the lowest first. The detour through an unsigned value keeps the shift
    // well defined for -1, which becomes four bytes of 0xFF.
    const auto setInt = [](std::vector<uint8_t>& b, size_t at, int32_t value) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    };
    // A cut at 30 falls into the first stop, bytes 20 to 32. The huge counts are positive, so only
    // comparing them with the bytes that remain can expose them. The last byte belongs to the
    // template index, the final field, so there all other fields have been read before the problem
    // shows.
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* named;
    } rows[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, "order mode"},
        {"cut inside the stops", [](std::vector<uint8_t>& b) { b.resize(30); }, "stop"},
        {"negative stop count", [&](std::vector<uint8_t>& b) { setInt(b, 16, -1); }, "negative count"},
        {"huge stop count", [&](std::vector<uint8_t>& b) { setInt(b, 16, 0x10000000); }, "do not fit"},
        {"huge motivation count", [&](std::vector<uint8_t>& b) { setInt(b, kMotivationCount, 1 << 28); },
         "motivations"},
        {"cut in the last byte", [](std::vector<uint8_t>& b) { b.pop_back(); }, "template index"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> bytes = saved;
        row.damage(bytes);
        CUnitAI& target = AI(MakeUnit("town_guard", {60.0f, 60.0f, 0.0f}));
        // The sentry and the help radius mark the state before the read. Both must survive, so the
        // fields read ahead of the problem may not reach the controller.
        target.AddMotivation(MakeMotivation<CMotivationSentry>(CVector3{1.0f, 1.0f, 0.0f}));
        target.helpRadius = 3.0f;
        CMemoryStream stream = StreamOf(bytes, CStream::kCurrentVersion);
        std::string error;
        EXPECT_FALSE(target.TryRead(stream, error));
        // The message has to name the damaged field as well as the state it belongs to, so that a
        // log line alone tells where reading stopped.
        EXPECT_NE(error.find(row.named), std::string::npos) << error;
        EXPECT_NE(error.find("unit AI state"), std::string::npos) << error;
        EXPECT_EQ(target.helpRadius, 3.0f);
        ASSERT_EQ(target.GetMotivations().size(), 1u);
        EXPECT_EQ(target.GetMotivations()[0]->GetType(), MotivationSentry);
    }

    // A motivation type outside the table ends the read there: the fields
    // before the motivations and the motivations read so far are taken.
    std::vector<uint8_t> unknown = saved;
    // The first motivation's type starts 8 bytes after the start of the count. As the very first
    // type is unknown, no motivation is read, and the target's own sentry is gone as well.
    setInt(unknown, kMotivationCount + 8, 9); // the first motivation's type
    CUnitAI& target = AI(MakeUnit("town_guard", {60.0f, 64.0f, 0.0f}));
    target.AddMotivation(MakeMotivation<CMotivationSentry>(CVector3{1.0f, 1.0f, 0.0f}));
    CMemoryStream stream = StreamOf(unknown, CStream::kCurrentVersion);
    std::string error;
    ASSERT_TRUE(target.TryRead(stream, error)) << error;
    EXPECT_TRUE(target.GetMotivations().empty());
    // The order mode lies ahead of the motivations and so is taken over. The templates come after
    // the point where reading ended.
    EXPECT_EQ(target.orderMode, CUnitAI::kOrderWaypoint);
    EXPECT_TRUE(target.templates.empty());
}

TEST_F(UnitAISaveTest, AUnitWhoseAIStateIsDamagedRefusesItsSavedStateAndSaysWhy) {
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    CUnit* unit = MakeUnit("town_guard", {30.0f, 40.0f, 0.0f});
    AI(unit).SetSentry(unit->localPosition);
    CMemoryStream written;
    Half(unit).Write(written);
    std::vector<uint8_t> bytes = Bytes(written);
    // The AI's waypoint stop count sits behind everything before it; find it by writing the AI alone.
    CMemoryStream aiAlone;
    // Nothing ticks between the two writes, so the AI has the same state in both and its bytes can
    // be found inside those of the unit.
    AI(unit).Write(aiAlone);
    const std::vector<uint8_t> ai = Bytes(aiAlone);
    const auto at = std::search(bytes.begin(), bytes.end(), ai.begin(), ai.end());
    // Without a match the iterator would be the end, and the change below would write outside the
    // vector.
    ASSERT_NE(at, bytes.end());
    *(at + 19) = 0x7F; // the stop count's high byte
    // The stop count starts at byte 16 of the AI's form, so byte 19 is its highest and 0x7F turns
    // it into more than two billion stops. The unit's own Read has to pass on the refusal that the
    // AI's read gives.
    CUnitServer& copy = Half(MakeUnit("town_guard", {60.0f, 40.0f, 0.0f}));
    CMemoryStream stream = StreamOf(bytes, CStream::kCurrentVersion);
    EXPECT_FALSE(copy.Read(stream));
    EXPECT_TRUE(AnyLineHas(log.received, "saved state refused: \"unit AI state\" at byte ")) << log.received.size();
}
