/*
 * Compiles small script texts into a CScript, runs them tick by tick and checks what each tick
 * leaves behind: the floats and strings the host collected, the global variables, and the
 * remaining contexts and instances. Compiling comes before filling groups, because Fill looks its
 * variable up by name among the declared globals. The table tests build a new host and runtime for
 * each row, so nothing carries over from the row before.
 */
#include "script/Script.h"

#include "tests/app/LogCapture.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/FatalCatcher.h"
#include "world/MapObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ScriptRunTest : public ::testing::Test {
protected:
    // The group variable of that name holds objects with these keys.
    void Fill(const std::string& group, std::initializer_list<int32_t> keys) {
        const int32_t index = script.globals.FindIndex(ScriptKindGroup, group);
        // A failed ASSERT leaves only this helper; the calling test goes on with the group
        // unfilled.
        ASSERT_GE(index, 0) << group;
        for (int32_t key : keys)
            script.globals.groups[static_cast<size_t>(index)].Add(&host.AddObject(key));
    }
    int32_t ObjectKey(const std::string& name) const {
        const int32_t index = script.globals.FindIndex(ScriptKindObject, name);
        return script.globals.objects[static_cast<size_t>(index)].GetKey();
    }

    // Declared before the script, which takes its address, and so destroyed after it.
    CScriptTestHost host;
    CScript script{&host};
};

// ---- Waiting -------------------------------------------------------------------------

TEST_F(ScriptRunTest, GlobalSetBeforeAndAfterASleepOfThree) {
    ASSERT_TRUE(Compiles(script, "GlobalVars(n:float) WorldScript( n = 1 Sleep(3) n = 2 )"));
    // Sleep(3) is reached at tick 1 and holds the context through tick 3, so n = 2 runs at tick 4.
    const float expected[] = {1.0f, 1.0f, 1.0f, 2.0f, 2.0f};
    for (float value : expected) {
        Tick(script);
        EXPECT_EQ(Global(script, "n"), value);
    }
    // The finished list leaves at the tick after its last call.
    EXPECT_TRUE(script.contexts.empty());
}

struct SWaitCase {
    const char* name;
    const char* statement;
    // The tick at which the call after the wait runs (1 is the first).
    int tick;
};

TEST_F(ScriptRunTest, WaitingCommandsHoldTheirContext) {
    // Sleep(n) puts the next call at tick 1 + n; 2.5 counts as 2 and gives 3. Zero, negative
    // lengths and lengths beyond int32 do not wait. WaitSegment(n) counts the current run too, so
    // 4 passes at tick 4. SleepUntil works its condition out anew each tick: Add(t, 1) gives 1, 3,
    // 5, 7, and 5 is less than the fourth value only.
    const SWaitCase cases[] = {
        {"SleepZero", "Sleep(0)", 1},
        {"SleepNegative", "Sleep(-4)", 1},
        {"SleepOne", "Sleep(1)", 2},
        {"SleepRounded", "Sleep(2.5)", 3},
        {"SleepNaNLikeOutOfRange", "Sleep(3000000000)", 1},
        {"WaitSegmentCountsRuns", "WaitSegment(4)", 4},
        {"WaitSegmentPassed", "WaitSegment(1)", 1},
        {"SleepUntilTrue", "SleepUntil(1)", 1},
        // t grows by 2 at ticks 1, 2 and 3 (the other world script runs after this one).
        {"SleepUntilRecomputed", "SleepUntil(IsLess(5, Add(t, 1)))", 4},
    };
    for (const SWaitCase& row : cases) {
        CScriptTestHost testHost;
        CScript runtime(&testHost);
        ASSERT_TRUE(Compiles(runtime, "GlobalVars(t:float) WorldScript( t = Add(t, 2) Sleep(1) t = Add(t, 2) "
                                      "Sleep(1) t = Add(t, 2) )"));
        ASSERT_TRUE(Compiles(runtime, std::string("WorldScript( ") + row.statement + " ConsoleFloat(7) )")) << row.name;
        int ranAt = 0;
        for (int tick = 1; tick <= 6 && ranAt == 0; ++tick) {
            Tick(runtime);
            if (!testHost.floatsSeen.empty())
                ranAt = tick;
        }
        EXPECT_EQ(ranAt, row.tick) << row.name;
    }
}

TEST_F(ScriptRunTest, AFinishedContextAnswersZeroAndStillCountsRuns) {
    CScriptCommandList empty;
    CScriptContext context;
    context.list = &empty;
    EXPECT_EQ(context.Run(script), 0);
    EXPECT_EQ(context.Run(script), 0);
    EXPECT_EQ(context.runCounter, 2);
}

// ---- Loops ---------------------------------------------------------------------------

TEST_F(ScriptRunTest, ForWalksFromTheLastMemberAndLeavesTheLowestInTheVariable) {
    ASSERT_TRUE(Compiles(script,
                         "GlobalVars(v:object, g:group, e:group)\n"
                         "WorldScript( For(v, e)( ConsoleFloat(99) ) For(v, g)( ConsoleFloat(GetObjectID(v)) ) )"));
    // Added as 4, 9, 2 but walked as 9, 4, 2: the group is ordered by key, not by time of adding.
    Fill("g", {4, 9, 2});
    Tick(script);
    EXPECT_EQ(host.floatsSeen, (std::vector<float>{9.0f, 4.0f, 2.0f}));
    EXPECT_EQ(ObjectKey("v"), 2);
}

TEST_F(ScriptRunTest, ABodyThatWaitsEndsItsPassButNotTheLoop) {
    // Sleep(0) does not wait, so the pass reaches 2; Sleep(1) does, which ends the pass before 3.
    // The next member's pass and the 4 after the loop still run in the same tick.
    ASSERT_TRUE(Compiles(script, "GlobalVars(v:object, g:group)\n"
                                 "WorldScript( For(v, g)( ConsoleFloat(1) Sleep(0) ConsoleFloat(2) Sleep(1) "
                                 "ConsoleFloat(3) ) ConsoleFloat(4) )"));
    Fill("g", {1, 2});
    Tick(script);
    EXPECT_EQ(host.floatsSeen, (std::vector<float>{1.0f, 2.0f, 1.0f, 2.0f, 4.0f}));
}

TEST_F(ScriptRunTest, ForIfRunsTheBodyWhereTheConditionHolds) {
    // The walk meets 8, 6, 3, 1 and the condition lets 3 and 1 through. The constant condition 0
    // keeps -1 from being printed.
    ASSERT_TRUE(Compiles(script, "GlobalVars(v:object, g:group)\n"
                                 "WorldScript( ForIf(v, g, IsLess(GetObjectID(v), 5))( ConsoleFloat(GetObjectID(v)) ) "
                                 "ForIf(v, g, 0)( ConsoleFloat(-1) ) )"));
    Fill("g", {3, 8, 1, 6});
    Tick(script);
    EXPECT_EQ(host.floatsSeen, (std::vector<float>{3.0f, 1.0f}));
}

TEST_F(ScriptRunTest, TheLoopGroupIsReadAfreshAtEveryStep) {
    // A walk over a copy of the group would print 3, 2, 1. Here g shrinks to {1} in the first
    // pass, so index 1 is gone and index 0 gives 1.
    ASSERT_TRUE(Compiles(script, "GlobalVars(v:object, g:group, h:group)\n"
                                 "WorldScript( For(v, g)( ConsoleFloat(GetObjectID(v)) g = h ) )"));
    Fill("g", {1, 2, 3});
    Fill("h", {1});
    Tick(script);
    // After the first pass the group holds one member; the walk goes on below it.
    EXPECT_EQ(host.floatsSeen, (std::vector<float>{3.0f, 1.0f}));
}

struct SLoopFunctionCase {
    const char* name;
    const char* expression;
    float value;
    // The key left in the loop variable (-1 empty).
    int32_t last;
};

TEST_F(ScriptRunTest, LoopFunctionsVisitInAscendingOrder) {
    // Every stops at the first zero and Any at the first hit, which leaves that member in v. A
    // constant third argument is not worked out per member, so v stays empty: Every returns it as
    // it is, Any turns a nonzero one into 1 even for an empty group, and Sum takes it once per
    // member (3 * 2.5 = 7.5). Hence Every over the empty group gives 0 for the constant 0 but 1
    // for the function Not(1).
    const SLoopFunctionCase cases[] = {
        {"EveryAllHold", "Every(v, g, IsLess(GetObjectID(v), 10))", 1.0f, 7},
        {"EveryStopsAtTheFirstZero", "Every(v, g, IsLess(GetObjectID(v), 5))", 0.0f, 5},
        {"EveryOfEmpty", "Every(v, e, 0)", 0.0f, -1},
        {"EveryOfEmptyWithAFunction", "Every(v, e, Not(1))", 1.0f, -1},
        {"EveryWithAConstant", "Every(v, g, 3)", 3.0f, -1},
        {"AnyStopsAtTheFirstHit", "Any(v, g, IsEqual(GetObjectID(v), 5))", 1.0f, 5},
        {"AnyWithoutHit", "Any(v, g, IsEqual(GetObjectID(v), 4))", 0.0f, 7},
        {"AnyOfEmpty", "Any(v, e, Not(0))", 0.0f, -1},
        {"AnyWithAConstant", "Any(v, e, 2)", 1.0f, -1},
        {"SumOverMembers", "Sum(v, g, GetObjectID(v))", 13.0f, 7},
        {"SumOfEmpty", "Sum(v, e, GetObjectID(v))", 0.0f, -1},
        {"SumWithAConstant", "Sum(v, g, 2.5)", 7.5f, -1},
    };
    for (const SLoopFunctionCase& row : cases) {
        CScriptTestHost testHost;
        CScript runtime(&testHost);
        ASSERT_TRUE(Compiles(runtime, std::string("GlobalVars(v:object, g:group, e:group) WorldScript( ConsoleFloat(") +
                                          row.expression + ") )"))
            << row.name;
        const int32_t group = runtime.globals.FindIndex(ScriptKindGroup, "g");
        for (int32_t key : {5, 1, 7})
            runtime.globals.groups[static_cast<size_t>(group)].Add(&testHost.AddObject(key));
        Tick(runtime);
        ASSERT_EQ(testHost.floatsSeen.size(), 1u) << row.name;
        EXPECT_EQ(testHost.floatsSeen[0], row.value) << row.name;
        EXPECT_EQ(runtime.globals.objects[0].GetKey(), row.last) << row.name;
    }
}

// ---- Declared scripts and instances --------------------------------------------------

TEST_F(ScriptRunTest, EachInstanceKeepsItsOwnParameters) {
    ASSERT_TRUE(Compiles(script, "DeclareScript Show(x:float, s:string)\n"
                                 "Script Show(if() then(ConsoleFloat(x) ConsoleString(s) KillScript()))\n"
                                 "WorldScript( Show(1, \"one\") Show(2, \"two\") )"));
    Tick(script);
    // Both started in the context walk: the later one stands in front.
    EXPECT_EQ(host.floatsSeen, (std::vector<float>{2.0f, 1.0f}));
    EXPECT_EQ(host.stringsSeen, (std::vector<std::string>{"two", "one"}));
    EXPECT_TRUE(script.instances.empty());
}

TEST_F(ScriptRunTest, AKilledInstanceLeavesAtOnceWithoutItsLaterSections) {
    // KillScript does not end the list it stands in, so 2 is still printed; the next section is no
    // longer tried, so 3 is not.
    ASSERT_TRUE(Compiles(script, "DeclareScript S()\n"
                                 "Script S(if() then(ConsoleFloat(1) KillScript() ConsoleFloat(2)) "
                                 "if() then(ConsoleFloat(3)))\n"
                                 "WorldScript( S() )"));
    Tick(script);
    EXPECT_EQ(host.floatsSeen, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_TRUE(script.instances.empty());
}

TEST_F(ScriptRunTest, ASectionWithoutConditionsFiresEveryTickUntilKilled) {
    // Sections are tried in order within a tick: at tick 3 the first raises n to 3 and the second
    // sees that at once, so ticks 4 and 5 change nothing.
    ASSERT_TRUE(Compiles(script, "GlobalVars(n:float) DeclareScript S()\n"
                                 "Script S(if() then(n = Add(n, 1)) if(IsEqual(n, 3)) then(KillScript()))\n"
                                 "WorldScript( S() )"));
    Tick(script, 5);
    EXPECT_EQ(Global(script, "n"), 3.0f);
    EXPECT_TRUE(script.instances.empty());
}

TEST_F(ScriptRunTest, AThenListThatWaitsRunsOnAfterItsInstanceIsKilled) {
    // The then list runs in a context that outlives its instance: Sleep(2) at tick 1 puts the
    // output at tick 3.
    ASSERT_TRUE(Compiles(script, "DeclareScript S()\n"
                                 "Script S(if() then(KillScript() Sleep(2) ConsoleFloat(GetObjectID(GetObject(4)))))\n"
                                 "WorldScript( S() )"));
    host.AddObject(4);
    Tick(script);
    EXPECT_TRUE(script.instances.empty());
    EXPECT_TRUE(host.floatsSeen.empty());
    Tick(script, 2);
    EXPECT_EQ(host.floatsSeen, std::vector<float>{4.0f});
}

TEST_F(ScriptRunTest, InstancesStartedByThenListsWaitForTheNextTick) {
    // Outer's section fires after the context walk, so Inner's section is first tried at tick 2.
    // Outer kills itself, or it would fire again and start another Inner.
    ASSERT_TRUE(Compiles(script, "DeclareScript Inner() DeclareScript Outer()\n"
                                 "Script Inner(if() then(ConsoleFloat(2) KillScript()))\n"
                                 "Script Outer(if() then(ConsoleFloat(1) Inner() KillScript()))\n"
                                 "WorldScript( Outer() )"));
    Tick(script);
    EXPECT_EQ(host.floatsSeen, std::vector<float>{1.0f});
    Tick(script);
    EXPECT_EQ(host.floatsSeen, (std::vector<float>{1.0f, 2.0f}));
}

TEST_F(ScriptRunTest, KillScriptOutsideAThenListsFirstRunIsRefusedWithALine) {
    ASSERT_TRUE(Compiles(script, "WorldScript( KillScript() ConsoleFloat(1) )"));
    // Has to exist before the tick to receive the line. The refused call does not stop its list,
    // so 1 is still printed.
    CLogCapture capture;
    Tick(script);
    EXPECT_EQ(capture.received, std::vector<std::string>{"KillScript command not allowed here\n"});
    EXPECT_EQ(host.floatsSeen, std::vector<float>{1.0f});
}

TEST_F(ScriptRunTest, ArgumentCountsThatDoNotMatchTheScriptAreFatal) {
    ASSERT_TRUE(Compiles(script, "DeclareScript Two(a:float, b:float)"));
    SSCCmd call;
    call.code = ScriptCodeScriptCall;
    // The first float is the script's index and the first string its name; the parameters follow.
    // Two therefore needs three floats and gets two here. The third, added below, leaves the
    // emptied strings as the mismatch.
    call.floats = {0.0f, 1.0f};
    call.strings = {"Two"};
    CScriptInstance instance(script.scripts[0]);
    EXPECT_EQ(FatalTextOf([&] { instance.BindArguments(call); }), "Wrong number of script Two float parameters");
    call.floats.push_back(2.0f);
    call.strings.clear();
    EXPECT_EQ(FatalTextOf([&] { instance.BindArguments(call); }), "Wrong number of script Two string parameters");
}

TEST_F(ScriptRunTest, AFunctionOfTheWrongResultIsFatal) {
    SSCCmd call;
    call.code = 7;
    EXPECT_EQ(FatalTextOf([&] { script.CalcFloat(call, nullptr); }),
              "Function does not return float at SSCCmd::CalcFunction");
    EXPECT_EQ(FatalTextOf([&] { script.CalcObject(call, nullptr); }),
              "Function does not return object at SSCCmd::CalcFunction");
}

// ---- Restart and removed objects -----------------------------------------------------

TEST_F(ScriptRunTest, RestartRunsTheWorldScriptsAgainWithClearedGlobals) {
    ASSERT_TRUE(Compiles(script, "GlobalVars(n:float, o:object) WorldScript( n = Add(n, 1) o = GetObject(3) )"));
    // Outlasts the other world script, so that one context is left after the second tick.
    ASSERT_TRUE(Compiles(script, "WorldScript( Sleep(5) )"));
    host.AddObject(3);
    Tick(script, 2);
    ASSERT_EQ(Global(script, "n"), 1.0f);
    script.Restart();
    EXPECT_EQ(Global(script, "n"), 0.0f);
    EXPECT_EQ(ObjectKey("o"), -1);
    // Restart cleared n, so it comes to 1 again; with the old value kept it would be 2.
    Tick(script);
    EXPECT_EQ(Global(script, "n"), 1.0f);
    EXPECT_EQ(ObjectKey("o"), 3);
    Tick(script);
    EXPECT_EQ(script.contexts.size(), 1u);
}

TEST_F(ScriptRunTest, RemovedObjectsLeaveVariablesAtThePurge) {
    // Not(1) never holds, so the instance of Keep stays and goes on holding its object parameter.
    ASSERT_TRUE(Compiles(script, "GlobalVars(o:object, g:group) DeclareScript Keep(p:object)\n"
                                 "Script Keep(if(Not(1)) then())\n"
                                 "WorldScript( o = GetObject(3) Keep(o) Sleep(1) ConsoleFloat(GetObjectID(o)) )"));
    Fill("g", {3, 4});
    // Fill has already added key 3; the same object comes back, as the count of 4 shows.
    CScriptTestObject& object = host.AddObject(3);
    Tick(script);
    ASSERT_EQ(object.refCount, 4); // the world, o, g and the instance's parameter
    object.flags |= ObjectFlagRemoved;
    // Takes the object out of o, g and the parameter, which leaves the world's reference as the
    // last one.
    script.PurgeRemoved();
    EXPECT_EQ(object.refCount, 1);
    EXPECT_EQ(ObjectKey("o"), -1);
    Tick(script);
    EXPECT_EQ(host.floatsSeen, std::vector<float>{-1.0f});
}

TEST_F(ScriptRunTest, TheAssignedObjectIsTheSameObject) {
    // Assigning an object shares it: the host, a and b make a count of 3. h already equals g when
    // GroupAdd runs, so key 5 is not entered twice.
    ASSERT_TRUE(Compiles(script, "GlobalVars(a:object, b:object, g:group, h:group, s:string, t:string)\n"
                                 "WorldScript( a = GetObject(2) b = a h = g t = s h = GroupAdd(h, g) )"));
    Fill("g", {5});
    script.globals.strings[0] = "text";
    CScriptTestObject& two = host.AddObject(2);
    Tick(script);
    EXPECT_EQ(ObjectKey("b"), 2);
    EXPECT_EQ(two.refCount, 3);
    EXPECT_EQ(script.globals.groups[1].Size(), 1);
    EXPECT_EQ(script.globals.strings[1], "text");
}

} // namespace
