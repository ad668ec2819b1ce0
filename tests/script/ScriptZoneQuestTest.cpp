// Zone scripts that cross the word groups on the real server world: quests
// written as chains of objectives watch units die, levers swing and heroes
// walk into areas, and complete with the experience of their definition.

#include "script/QuestScriptGenerator.h"
#include "script/Script.h"
#include "server/QuestDatabase.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/QuestDatabaseWriter.h"
#include "world/MapObjectManager.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Tests make their units and levers first, then call StartZone, then tick the world and read the
// outcome from the party values of player 0 or from the zone's globals. MakeHero has to run before
// StartZone, because the key list it fills is turned into script text there and not looked at
// again.
class ScriptZoneQuestTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        heroKeys.clear();
        // The script generator and the quest database are shared by the whole process, so quests
        // of an earlier test would still be there without these two resets.
        GetQuestScriptGenerator().Reset();
        GetQuestDatabase().Clear();
    }
    void TearDown() override {
        // The log capture goes first, while the world it listened to still stands.
        capture.reset();
        GetQuestScriptGenerator().Reset();
        GetQuestDatabase().Clear();
        UnitServerTest::TearDown();
    }

    CScript& Zone() { return world.GetZoneScript(); }

    // A failed ASSERT here leaves only this helper, and the calling test runs on. The name has to
    // equal the one the zone script passes to QStart.
    void DefineQuest(const std::string& name, float experience) {
        SQuestDefinition definition = MakeQuestDefinition(name);
        definition.experience = experience;
        ASSERT_TRUE(GetQuestDatabase().AddQuestDefinition(BuildQuestRegistry(definition)));
    }
    // A hero of player 0 who can take orders; StartZone puts it in the zone's Heroes group.
    CUnit* MakeHero(const CVector3& position) {
        CUnit* hero = MakeUnit("townsman", position);
        GivePlayer(hero, 0);
        UnderOrder(hero, 0);
        heroKeys.push_back(hero->GetKey());
        return hero;
    }
    // Builds a lever with the two positions 0 and 1 that does not cycle and starts at 0, so a
    // script waiting for position 1 is not satisfied until a test operates it.
    CLeverObject* MakeLever(const CVector3& position) {
        auto* lever = MakeMapObject<CLeverObject>(CMapObjectManager::kLeverKind, position);
        lever->positionCount = 2;
        lever->cyclic = 0;
        lever->position = 0;
        return lever;
    }
    // Compiles the zone's text and after it the party's, as a deployed party
    // joins the zone, binds the named object globals and lets the zone script
    // run from the next tick.
    void StartZone(const std::string& text, const std::vector<std::pair<std::string, CBaseObject*>>& objects) {
        // Capturing begins before the compile, so that complaints about the script text count as
        // log lines too.
        capture = std::make_unique<CLogCapture>();
        ASSERT_TRUE(Compiles(Zone(), text)) << text;
        // With no heroes made the key list is empty, which is how the motivation test gets by
        // without declaring a Heroes group.
        ASSERT_TRUE(Compiles(Zone(), CWorldServer::PartyScriptText(heroKeys, false)));
        for (const auto& [name, object] : objects) {
            const int32_t index = Zone().globals.FindIndex(ScriptKindObject, name);
            // A name the zone text does not declare gives a negative index. It has to stop here,
            // since the cast below would turn -1 into a huge subscript.
            ASSERT_GE(index, 0) << name;
            Zone().globals.objects[static_cast<size_t>(index)].Assign(object);
        }
        // Set last, so that no statement of the zone runs while its object globals are still
        // unbound.
        world.runZoneScript = 1;
    }
    // The result -1 for a missing player differs from the states 0, 1 and 2 the tests look for, so
    // such a failure cannot pass as a quest state.
    float Value(const std::string& name) {
        CPlayer* player = world.GetPlayer(0);
        return player ? player->party.values.Get(name) : -1.0f;
    }
    // Kills through the world script, which leaves the running zone script and its globals
    // untouched. The reset drops the text of an earlier kill, so x is the only global and sits at
    // index 0. The two ticks give the statement time to run and the death to take effect.
    void Kill(CUnit* unit) {
        CScript& scripts = world.GetWorldScript();
        scripts.Reset();
        ASSERT_TRUE(Compiles(scripts, "GlobalVars(x:object) WorldScript( KillUnit(x) )"));
        scripts.globals.objects[0].Assign(unit);
        Tick(2);
        ASSERT_TRUE(unit->IsDead());
    }
    // Returns a copy, which is empty as long as StartZone has not been called.
    std::vector<std::string> Lines() const { return capture ? capture->received : std::vector<std::string>{}; }

    std::vector<int32_t> heroKeys;
    std::unique_ptr<CLogCapture> capture;
};

// The zone's declarations: the party's group, the loop variable of the
// generated conditions and the objects the objectives name.
constexpr const char* kQuestGlobals = "GlobalVars(Heroes:group, i:object, w:object, gate:object)\n";

TEST_F(ScriptZoneQuestTest, TheWolfsDeathThenTheLeverCompleteTheQuestWithItsExperience) {
    DefineQuest("q", 80.0f);
    CUnit* hero = MakeHero({10.0f, 10.0f, 0.0f});
    CUnit* wolf = MakeUnit("grey_wolf", {60.0f, 60.0f, 0.0f}, 1);
    CLeverObject* gate = MakeLever({30.0f, 60.0f, 0.0f});
    StartZone(std::string(kQuestGlobals) +
                  "WorldScript( QStart(\"q\") QObjKillUnit(\"w\") QObjUse(\"gate\", 1) QFinish() )",
              {{"w", wolf}, {"gate", gate}});
    // Read before the first tick, as the baseline for both the unchanged and the raised
    // experience.
    const float experience = Half(hero).stats.experience;

    Tick(4);
    EXPECT_EQ(Value("q.q.q.1"), 0.0f) << "the wolf lives";
    gate->Operate(1, 0.0f);
    Tick(3);
    EXPECT_EQ(Value("q.q.q.2"), 0.0f) << "the lever counts only once the wolf is dead";
    // Swinging the lever back matters: it must stand at 0 when the second objective opens, or that
    // objective could complete at once and never be seen at 1.
    gate->Operate(0, 0.0f);

    Kill(wolf);
    Tick(2);
    EXPECT_EQ(Value("q.q.q.1"), 2.0f);
    EXPECT_EQ(Value("q.q.q.2"), 1.0f) << "the next objective is open";
    EXPECT_EQ(Value("q.q.q"), 0.0f);
    EXPECT_EQ(Half(hero).stats.experience, experience);

    gate->Operate(1, 0.0f);
    Tick(3);
    EXPECT_EQ(Value("q.q.q.2"), 2.0f);
    EXPECT_EQ(Value("q.q.q"), 2.0f);
    const float rewarded = Half(hero).stats.experience;
    EXPECT_GT(rewarded, experience);
    // Further ticks with wolf dead and lever still at 1 would expose a reward paid again.
    Tick(5);
    EXPECT_EQ(Half(hero).stats.experience, rewarded) << "the quest completes once";
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

// Both chains stand in one WorldScript. The lever is thrown first although its quest comes second
// in the text, which shows that an unfinished chain does not hold up the one after it.
TEST_F(ScriptZoneQuestTest, TwoQuestsOfOneZoneBothComplete) {
    DefineQuest("hunt", 40.0f);
    DefineQuest("mill", 40.0f);
    CUnit* hero = MakeHero({10.0f, 10.0f, 0.0f});
    CUnit* wolf = MakeUnit("grey_wolf", {60.0f, 60.0f, 0.0f}, 1);
    CLeverObject* gate = MakeLever({30.0f, 60.0f, 0.0f});
    StartZone(std::string(kQuestGlobals) + "WorldScript( QStart(\"hunt\") QObjKillUnit(\"w\") QFinish()\n"
                                           "QStart(\"mill\") QObjUse(\"gate\", 1) QFinish() )",
              {{"w", wolf}, {"gate", gate}});
    const float experience = Half(hero).stats.experience;
    Tick(3);

    gate->Operate(1, 0.0f);
    Tick(3);
    EXPECT_EQ(Value("q.mill.mill"), 2.0f);
    EXPECT_EQ(Value("q.hunt.hunt"), 0.0f) << "the other quest still waits";
    // Becomes the new baseline, so the reward of the hunt is measured apart from that of the mill.
    const float afterMill = Half(hero).stats.experience;
    EXPECT_GT(afterMill, experience);

    Kill(wolf);
    Tick(3);
    EXPECT_EQ(Value("q.hunt.hunt"), 2.0f);
    EXPECT_GT(Half(hero).stats.experience, afterMill);
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

// ---- Areas ----------------------------------------------------------------------------------

TEST_F(ScriptZoneQuestTest, AnAreaQuestAndIsInAreaWatchAHeroWalkIntoTheArea) {
    DefineQuest("reach", 10.0f);
    CUnit* hero = MakeHero({10.0f, 10.0f, 0.0f});
    // The rectangle lies on the hero's way; the circle elsewhere holds only its own points.
    StartZone("GlobalVars(Heroes:group, i:object, h:object, inside:float, circle:float, outside:float)\n"
              "DeclareScript Watch()\n"
              "Script Watch( if( IsInArea(3, GetX(h), GetY(h)) )then( KillScript() inside = 1 ) )\n"
              "WorldScript( AddRectToArea(3, 30, 30, 40, 40) AddRoundToArea(3, 20, 60, 4)\n"
              "circle = IsInArea(3, 21, 62) outside = IsInArea(3, 20, 65)\n"
              "QStart(\"reach\") QObjArea(3) QFinish() Watch() MoveToPoint(h, 35, 35) )",
              {{"h", hero}});
    Tick(2);
    // The circle has centre (20, 60) and radius 4. The point (21, 62) is about 2.2 away and
    // inside, while (20, 65) is 5 away and outside.
    EXPECT_EQ(Global(Zone(), "circle"), 1.0f);
    EXPECT_EQ(Global(Zone(), "outside"), 0.0f);

    bool everInside = false;
    int ticks = 0;
    // The counter is raised only while the quest is unfinished. If the quest never completes, it
    // ends at 2001 and the check after the loop fails instead of the test hanging.
    while (Value("q.reach.reach") != 2.0f && ticks++ < 2000) {
        // Position and objective are read at the same moment, before the tick. A hero outside the
        // area therefore proves that the objective must still be at 0.
        const bool before = Zone().FindOrAddArea(3).Contains(hero->localPosition.x, hero->localPosition.y);
        EXPECT_TRUE(before || Value("q.reach.reach.1") == 0.0f) << "the objective waits for the hero, tick " << ticks;
        everInside = everInside || before;
        Tick();
    }
    EXPECT_TRUE(everInside);
    EXPECT_EQ(Value("q.reach.reach.1"), 2.0f);
    EXPECT_EQ(Value("q.reach.reach"), 2.0f);
    // Watch calls KillScript before it sets this value, so the rest of the block still runs after
    // the script has ended itself.
    EXPECT_EQ(Global(Zone(), "inside"), 1.0f);
    EXPECT_LT(ticks, 2000) << "the hero reached the area";
    EXPECT_TRUE(Lines().empty()) << Lines().front();
}

// ---- Orders through the zone's tick ---------------------------------------------------------

struct SMotivatedWalkCase {
    const char* name;
    // Statements that give the unit its motivations before the order.
    const char* motivations;
};

// A motivation that becomes current ends the order in progress, so the zone
// lets the new motivations take over for a few ticks before it sends the unit.
TEST_F(ScriptZoneQuestTest, AScriptWaitsUntilAUnitWithMotivationsStandsWhereItWasSent) {
    const SMotivatedWalkCase cases[] = {
        {"Guard", "Guard(u, 20, 20, 4)"},
        {"Sentry", "UMClear(u) UMSentry(u, 20, 20)"},
        {"Patrol", "UMClear(u) UMPatrolAddPoint(u, 20, 20) UMPatrolAddPoint(u, 10, 20) UMPatrol(u)"},
    };
    for (const SMotivatedWalkCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The test framework has already called SetUp and will call TearDown at the end. Tearing
        // down first keeps the pairs balanced and gives each row a fresh world.
        TearDown();
        SetUp();
        // The unit starts about 28 away from (40, 40), so ending within 1 of that point takes a
        // real walk.
        CUnit* unit = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 2);
        StartZone(std::string("GlobalVars(u:object, n:float) WorldScript( ") + row.motivations +
                      " Sleep(5) MoveToPoint(u, 40, 40) SleepUntilIdle(u) n = 1 )",
                  {{"u", unit}});
        Tick(3);
        ASSERT_NE(Half(unit).ai.GetCurrentMotivation(), nullptr);
        int ticks = 0;
        // The script sets n only after SleepUntilIdle returns, so n staying at 0 means it is still
        // waiting. The limit of 2000 ticks ends a wait that never finishes.
        while (Global(Zone(), "n") == 0.0f && ticks++ < 2000)
            Tick();
        EXPECT_EQ(Global(Zone(), "n"), 1.0f);
        // Measured as soon as n changes: had the script gone on too early, the unit would still be
        // on its way.
        EXPECT_LT(CVector3::GroundDistance(unit->localPosition, {40.0f, 40.0f, 0.0f}), 1.0f);
    }
}

} // namespace
