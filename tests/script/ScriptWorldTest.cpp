/*
 * Checks how the server world runs its two script runtimes, one for the zone and one for world
 * scripts, and what the life of objects and of the world does to them. Tests compile a text into a
 * runtime, advance it through the world's Segment or its own, and read the script globals back.
 * The zone runtime also needs runZoneScript to be set before the world ticks it. Object variables
 * and groups must let go of an object once it leaves the world. Texts entered at the console go
 * through CWorldAccess and end up in the world scripts' runtime.
 */
#include "script/Script.h"

#include "server/WorldAccess.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The server world's two runtimes, as the world ticks them and removes objects.
class ScriptWorldTest : public UnitServerTest {
protected:
    CScript& Zone() { return world.GetZoneScript(); }
    CScript& WorldScripts() { return world.GetWorldScript(); }
};

TEST_F(ScriptWorldTest, TheZoneScriptTicksOnceTheMissionStartedTheWorldScriptsAlways) {
    ASSERT_TRUE(Compiles(Zone(), "GlobalVars(n:float) WorldScript( n = 1 )"));
    ASSERT_TRUE(Compiles(WorldScripts(), "GlobalVars(m:float) WorldScript( m = 1 )"));
    // Both runtimes have a script ready, but runZoneScript is still 0, so this tick runs the world
    // script alone.
    world.Segment();
    EXPECT_EQ(Global(Zone(), "n"), 0.0f);
    EXPECT_EQ(Global(WorldScripts(), "m"), 1.0f);
    world.runZoneScript = 1;
    world.Segment();
    EXPECT_EQ(Global(Zone(), "n"), 1.0f);
}

TEST_F(ScriptWorldTest, ADeletedObjectLeavesEveryScriptAndGoesBackToItsPool) {
    CUnit* wolf = MakeUnit("grey_wolf", {3.0f, 3.0f, 0.0f});
    ASSERT_NE(wolf, nullptr);
    const int32_t key = wolf->GetKey();
    ASSERT_TRUE(Compiles(Zone(), "GlobalVars(o:object, g:group)"));
    ASSERT_TRUE(Compiles(WorldScripts(), "GlobalVars(p:object)"));
    Zone().globals.objects[0].Assign(wolf);
    Zone().globals.groups[0].Add(wolf);
    WorldScripts().globals.objects[0].Assign(wolf);
    // Counted with the wolf in the world, so deleting it must lower the number by exactly one.
    const int32_t before = world.GetMapObjectManager()->GetCount();

    world.DeleteObject(key);
    EXPECT_FALSE(Zone().globals.objects[0]);
    EXPECT_TRUE(Zone().globals.groups[0].Empty());
    EXPECT_FALSE(WorldScripts().globals.objects[0]);
    EXPECT_EQ(world.GetMapObjectManager()->GetCount(), before - 1);
    // The deleted unit is kept in the pool of its kind and not freed, which is why wolf can still
    // be asked for its kind here.
    EXPECT_EQ(world.GetMapObjectManager()->GetPooledCount(wolf->GetKind()), 1);
}

TEST_F(ScriptWorldTest, LeavingTheUpdateMapMarksTheObjectRemoved) {
    CUnit* bat = MakeUnit("cave_bat", {1.0f, 1.0f, 0.0f});
    ASSERT_TRUE(Compiles(WorldScripts(), "GlobalVars(o:object)"));
    WorldScripts().globals.objects[0].Assign(bat);
    world.AddToUpdate(bat);
    // No DeleteObject is involved: leaving the update map is enough to set the removed flag and to
    // empty script variables that held the unit.
    world.RemoveFromUpdate(bat->GetKey());
    EXPECT_NE(bat->flags & ObjectFlagRemoved, 0u);
    EXPECT_FALSE(WorldScripts().globals.objects[0]);
}

// The empty x comes first and must not hold the script up. The wait is then on u: with order mode
// 2 the first pass stops before n = 1, and once the mode is 0 the next pass goes on from there and
// sets n.
TEST_F(ScriptWorldTest, SleepUntilIdleWaitsWhileTheUnitsAIHasAnOrder) {
    CUnit* guard = MakeUnit("town_guard", {2.0f, 2.0f, 0.0f});
    ASSERT_TRUE(Compiles(WorldScripts(), "GlobalVars(u:object, n:float, x:object) "
                                         "WorldScript( SleepUntilIdle(x) SleepUntilIdle(u) n = 1 )"));
    WorldScripts().globals.objects[0].Assign(guard);
    Half(guard).ai.orderMode = 2;
    WorldScripts().Segment();
    EXPECT_EQ(Global(WorldScripts(), "n"), 0.0f);
    Half(guard).ai.orderMode = 0;
    WorldScripts().Segment();
    EXPECT_EQ(Global(WorldScripts(), "n"), 1.0f);
}

struct SConsoleCase {
    const char* name;
    const char* text;
    bool compiled;
    const char* error;
};

TEST_F(ScriptWorldTest, ConsoleStatementsRunOrAnswerWithMessageAndLine) {
    // The texts the console makes of "@", "#" and "$" lines.
    const SConsoleCase cases[] = {
        {"Statement", "WorldScript(Sleep 1)", false, "Expected '(', line 1"},
        {"StatementRuns", "WorldScript(Sleep(0))", true, "No errors found, line 0"},
        {"Float", "WorldScript( ConsoleFloat( IsNight() ))", true, "No errors found, line 0"},
        {"FloatOfNoFunction", "WorldScript( ConsoleFloat( Hello ))", false, "Parameter of type float expected, line 1"},
        {"String", "WorldScript( ConsoleString( \"a b\" ))", true, "No errors found, line 0"},
        {"UnknownWord", "WorldScript(Hello)", false, "Unexpected token 'Hello', line 1"},
    };
    for (const SConsoleCase& row : cases) {
        std::string error;
        EXPECT_EQ(CWorldAccess::RunScriptText(row.text, true, error), row.compiled) << row.name;
        EXPECT_EQ(error, row.error) << row.name;
    }
    CScript& global = GetWorldServer().GetWorldScript();
    // Clears what the rows above left behind, so the value checked below comes only from the texts
    // that follow.
    global.Reset();
    std::string error;
    ASSERT_TRUE(CWorldAccess::RunScriptText("GlobalVars(consoleValue:float)", false, error));
    // With false the text is compiled but not run: the script waits in the runtime and
    // consoleValue stays 0 until something ticks it.
    ASSERT_TRUE(CWorldAccess::RunScriptText("WorldScript( consoleValue = 4 )", false, error));
    EXPECT_EQ(Global(global, "consoleValue"), 0.0f);
    ASSERT_TRUE(CWorldAccess::RunScriptText("WorldScript( Sleep(0) )", true, error));
    // Run at once: the tick runs every waiting world script, the earlier one too.
    EXPECT_EQ(Global(global, "consoleValue"), 4.0f);
    global.Reset();
}

TEST_F(ScriptWorldTest, TheZoneScriptTextIsKeptAndCompiled) {
    world.CompileZoneScript("GlobalVars(z:float) WorldScript( z = 2 )");
    EXPECT_EQ(world.scriptText, "GlobalVars(z:float) WorldScript( z = 2 )");
    // Compiling does not start the zone script; without this flag the tick would leave z at 0.
    world.runZoneScript = 1;
    world.Segment();
    EXPECT_EQ(Global(Zone(), "z"), 2.0f);
    // A text that does not compile is kept; the compiler holds the reason.
    world.CompileZoneScript("Broken");
    EXPECT_EQ(world.scriptText, "Broken");
    // The failed compile shows in the runtime's error and not in scriptText, so the kept text
    // alone does not tell whether it can run.
    EXPECT_EQ(Zone().GetError().code, 3);
}

TEST_F(ScriptWorldTest, ANewWorldStartsWithEmptyScripts) {
    // Compiling already leaves a script waiting in contexts, so there is something for the new
    // world to drop without a single tick.
    ASSERT_TRUE(Compiles(Zone(), "GlobalVars(z:float) WorldScript( Sleep(5) )"));
    world.runZoneScript = 1;
    world.Destroy();
    world.Create();
    EXPECT_EQ(Zone().loaded, 0);
    EXPECT_TRUE(Zone().contexts.empty());
    // The start flag is reset too, so a zone script compiled into the new world waits until the
    // flag is set again.
    EXPECT_EQ(world.runZoneScript, 0);
}

} // namespace
