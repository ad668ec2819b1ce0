/*
 * Checks how a list of quest objectives becomes a script text and how that text then runs. Start
 * names the quest, AddObjective appends to it, BuildText writes a chain of stages Su0, Su1 and so
 * on, and Finish compiles the text into a CScript. The first tests compare text, the next ones
 * tick a script against a host that fakes units and a lever, and the last ones drive the same
 * generator through script words in the server world. A refused name or objective marks the
 * generator as spoiled until the next Start.
 */
#include "script/QuestScriptGenerator.h"

#include "net/MemoryStream.h"
#include "script/Script.h"
#include "server/QuestDatabase.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/QuestDatabaseWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Generator = CQuestScriptGenerator;

// The search goes on one character after a match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t QuestTextCount(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The text of stage Su<j>: from its "Script" line up to the next one.
std::string StageText(const std::string& text, int j) {
    // The "(if(" ending skips the line "DeclareScript Su0()", which also contains "Script Su0(",
    // and keeps Su1 from matching Su10. A missing stage gives an empty text, in which a search for
    // a condition then fails.
    const size_t begin = text.find("Script Su" + std::to_string(j) + "(if(");
    if (begin == std::string::npos)
        return {};
    // Starting one character later steps over this stage's own header. The last stage finds no
    // next one and so runs to the end of the text, including the WorldScript line.
    const size_t end = text.find("Script Su", begin + 1);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// One objective needs a second stage because completing the quest is a stage of its own with an
// empty condition. The variable name is built from "q.", the quest name twice and the objective's
// number counted from 1, so Su0 of quest "q" sets "q.q.q.1" to 2 when its objective is met.
TEST(QuestScriptGenerator, OneAreaObjectiveMakesTwoStagesAndTheWorldScriptThatStartsThem) {
    Generator generator;
    ASSERT_TRUE(generator.Start("q"));
    ASSERT_TRUE(generator.AddObjective(Generator::kArea, {}, 3.0f));
    EXPECT_EQ(generator.BuildText(), "DeclareScript Su0()\n"
                                     "DeclareScript Su1()\n"
                                     "Script Su0(if(\n"
                                     "any( i, Heroes, IsInArea( 3.000000, GetX(i), GetY(i) ) )\n"
                                     ")then(\nKillScript()\nSu1()\nGSSetVar(0,\"q.q.q.1\",2)\n"
                                     ")\n)\n"
                                     "Script Su1(if()then(KillScript()\nQuestComplete(0,\"q\")\n"
                                     "GSSetVar(0,\"q.q.q\", 2)\n)\n)\n"
                                     "WorldScript( Su0() )\n");
}

TEST(QuestScriptGenerator, ThreeObjectivesDeclareFourStagesAndOnlyTheLastObjectiveStartsNoNext) {
    Generator generator;
    generator.Start("mill");
    generator.AddObjective(Generator::kKillUnit, "w", 0.0f);
    generator.AddObjective(Generator::kUse, "gate", 1.0f);
    generator.AddObjective(Generator::kGetItem, {}, 7.0f);
    const std::string text = generator.BuildText();
    for (int i = 0; i <= 3; ++i)
        EXPECT_EQ(QuestTextCount(text, "DeclareScript Su" + std::to_string(i) + "()\n"), 1u) << i;
    EXPECT_EQ(QuestTextCount(text, "DeclareScript"), 4u);
    EXPECT_NE(StageText(text, 0).find("Not( IsAlive( w ) )"), std::string::npos);
    EXPECT_NE(StageText(text, 1).find("IsEqual( GetLeverState(gate), 1.000000 )"), std::string::npos);
    EXPECT_NE(StageText(text, 2).find("HaveItem( 0, 7.000000 )"), std::string::npos);
    // Stage i finishes objective i + 1 and opens the one after it: Su0 sets number 2 to 1, Su1
    // sets number 3 to 1. Su2 has no following objective, so no variable gets a 1 there, only its
    // own number 3 gets a 2.
    EXPECT_NE(StageText(text, 0).find("GSSetVar(0,\"q.mill.mill.2\",1)"), std::string::npos);
    EXPECT_NE(StageText(text, 1).find("GSSetVar(0,\"q.mill.mill.3\",1)"), std::string::npos);
    EXPECT_EQ(StageText(text, 2).find("\",1)"), std::string::npos);
    EXPECT_NE(StageText(text, 2).find("Su3()\nGSSetVar(0,\"q.mill.mill.3\",2)"), std::string::npos);
    EXPECT_NE(StageText(text, 3).find("if()then(KillScript()\nQuestComplete(0,\"mill\")"), std::string::npos);
}

// One objective and the condition expected for it. Where the condition uses only the text or only
// the value, the other field is left empty or zero.
struct SConditionCase {
    int32_t type;
    const char* text;
    float value;
    const char* condition;
};

TEST(QuestScriptGenerator, EachObjectiveWritesItsCondition) {
    // The text goes into the condition without quotes, so an expression such as GetObject(12)
    // works as well as a variable name. Values are written with six decimals and without an
    // exponent, so 1000000 becomes 1000000.000000.
    const SConditionCase cases[] = {
        {Generator::kArea, "", 12.5f, "any( i, Heroes, IsInArea( 12.500000, GetX(i), GetY(i) ) )"},
        {Generator::kSeeObject, "stone", 0.0f, "any( i, Heroes, IsLess( DistanceUnitUnit( i, stone ), 7 ) )"},
        {Generator::kSeeUnit, "GetObject(12)", 0.0f, "IsUnitVisible( GetObject(12) )"},
        {Generator::kKillUnit, "w", 0.0f, "Not( IsAlive( w ) )"},
        {Generator::kKillGroup, "pack", 0.0f, "Not( any( i, pack, IsAlive(i) ) )"},
        {Generator::kUse, "gate", 2.0f, "IsEqual( GetLeverState(gate), 2.000000 )"},
        {Generator::kGetItem, "", 1000000.0f, "HaveItem( 0, 1000000.000000 )"},
    };
    for (const SConditionCase& row : cases) {
        Generator generator;
        generator.Start("c");
        ASSERT_TRUE(generator.AddObjective(row.type, row.text, row.value)) << row.condition;
        // Searching from the stage header to ")then(" pins the whole condition: extra text before
        // or after it would fail the check.
        EXPECT_NE(generator.BuildText().find(std::string("Script Su0(if(\n") + row.condition + "\n)then("),
                  std::string::npos)
            << row.condition;
    }
}

TEST(QuestScriptGenerator, NamesThatCouldLeaveTheirStringOrLineSpoilTheQuest) {
    // Quest names are written between double quotes in the script, so a quote would end the string
    // early and a line break would split the line. The other rows hold a tab and further control
    // characters.
    const char* const unsafe[] = {"a\"b", "a\nb", "a\rb", "tab\there", "\x01", "del\x7f"};
    for (const char* name : unsafe) {
        Generator generator;
        EXPECT_FALSE(generator.Start(name)) << name;
        EXPECT_TRUE(generator.IsSpoiled());
        EXPECT_EQ(generator.GetQuestName(), "");
        Generator objectives;
        objectives.Start("fine");
        // The refused objective is not stored, but the refusal is remembered, so Finish returns
        // Refused instead of compiling a quest that lacks a step.
        EXPECT_FALSE(objectives.AddObjective(Generator::kKillUnit, name, 0.0f)) << name;
        EXPECT_TRUE(objectives.GetObjectives().empty());
        CScript script;
        std::string message;
        EXPECT_EQ(objectives.Finish(script, message), Generator::EFinish::Refused);
        EXPECT_NE(message.find("quest \"fine\" not generated"), std::string::npos) << message;
        EXPECT_EQ(script.loaded, 0) << "nothing compiled";
    }
    Generator generator;
    generator.Start("n");
    // Refusals depend on the value and the type too, not only on the characters of a text.
    EXPECT_FALSE(generator.AddObjective(Generator::kArea, {}, std::nanf("")));
    EXPECT_FALSE(generator.AddObjective(214, "w", 0.0f)) << "not an objective";
    EXPECT_TRUE(generator.Start("n")) << "a new start forgets the refusal";
    EXPECT_FALSE(generator.IsSpoiled());
}

TEST(QuestScriptGenerator, FinishEmptiesTheNameButKeepsTheObjectives) {
    Generator generator;
    generator.Start("first");
    generator.AddObjective(Generator::kKillUnit, "w", 0.0f);
    CScript script;
    // The generated text declares no variables, so w must already be a global of the script;
    // otherwise the kill condition would not compile.
    ASSERT_TRUE(Compiles(script, "GlobalVars(w:object)"));
    std::string message;
    ASSERT_EQ(generator.Finish(script, message), Generator::EFinish::Compiled) << message;
    EXPECT_EQ(generator.GetQuestName(), "");
    ASSERT_EQ(generator.GetObjectives().size(), 1u);
    // With an empty name the variable shrinks to "q." + "." + ".1", which is "q...1".
    EXPECT_NE(generator.BuildText().find("GSSetVar(0,\"q...1\",2)"), std::string::npos)
        << "a second finish makes the same stages under an empty name";
    // The stages Su0 and Su1 are declared again without a duplicate error, because a later text
    // stores its script names with its own number in front.
    EXPECT_EQ(generator.Finish(script, message), Generator::EFinish::Compiled) << message;
}

TEST(QuestScriptGenerator, ATextThatDoesNotCompileIsReportedWithTheQuestsName) {
    Generator generator;
    generator.Start("broken");
    generator.AddObjective(Generator::kKillUnit, "nobody", 0.0f);
    CScript script;
    std::string message;
    EXPECT_EQ(generator.Finish(script, message), Generator::EFinish::Failed);
    // Searching backwards from position 0 can only match at the start, so this tests a prefix and
    // leaves the compiler's own message open.
    EXPECT_EQ(message.rfind("quest \"broken\" does not compile: ", 0), 0u) << message;
    EXPECT_NE(script.GetError().code, 0);
}

// A runtime host in which units live or die, a lever stands in a state, and
// the quest words note what they were told.
class CQuestTestHost : public CScriptTestHost {
public:
    // The codes by which the compiled calls reach the host in exec.call.code; they must equal the
    // ones the compiler gives these words.
    static constexpr int32_t kIsAlive = 99;
    static constexpr int32_t kGetLeverState = 144;
    static constexpr int32_t kGSSetVar = 127;
    static constexpr int32_t kQuestComplete = 159;

    float CalcFloat(SScriptExec& exec) override {
        const CObjectPtr* object = exec.call.objects.empty() ? nullptr : exec.call.objects[0];
        // An absent or unresolved object becomes key -1, which no test puts into alive, so it
        // counts as dead.
        const int32_t key = object && object->Get() ? object->GetKey() : -1;
        switch (exec.call.code) {
        case kIsAlive:
            return alive.count(key) ? 1.0f : 0.0f;
        case kGetLeverState:
            // One state serves as the answer for whichever lever is asked about.
            return leverState;
        default:
            return CScriptTestHost::CalcFloat(exec);
        }
    }
    void RunCommand(SScriptExec& exec) override {
        // Arguments are stored by kind, not by position: GSSetVar(0, "q.q.q.1", 2) has the floats
        // 0 and 2 and one string, so the value is floats[1] and the name strings[0].
        if (exec.call.code == kGSSetVar)
            values[exec.call.strings[0]] = exec.call.floats[1];
        else if (exec.call.code == kQuestComplete)
            completed.push_back(exec.call.strings[0]);
        CScriptTestHost::RunCommand(exec);
    }

    std::set<int32_t> alive;
    float leverState = 0.0f;
    // A later write to the same name replaces the earlier one, while completed is a list, so a
    // quest completed twice would show up twice.
    std::map<std::string, float> values;
    std::vector<std::string> completed;
};

// A living unit w (key 5) and a lever gate (key 6), and the quest "q" that
// waits for w's death, then for the lever in state 1, compiled into the script.
void StartKillAndUseQuest(CQuestTestHost& host, CScript& script) {
    // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The objects are assigned in the order of their declaration, w first and gate
    // second, before the first tick reads them.
    host.AddObject(5);
    host.AddObject(6);
    host.alive.insert(5);
    ASSERT_TRUE(Compiles(script, "GlobalVars(w:object, gate:object)"));
    script.globals.objects[0].Assign(host.GetObjectByKey(5));
    script.globals.objects[1].Assign(host.GetObjectByKey(6));
    Generator generator;
    generator.Start("q");
    generator.AddObjective(Generator::kKillUnit, "w", 0.0f);
    generator.AddObjective(Generator::kUse, "gate", 1.0f);
    std::string message;
    ASSERT_EQ(generator.Finish(script, message), Generator::EFinish::Compiled) << message;
}

TEST(QuestScriptGenerator, EachStageWaitsForItsObjectiveAndTheLastCompletesTheQuest) {
    CQuestTestHost host;
    CScript script(&host);
    ASSERT_NO_FATAL_FAILURE(StartKillAndUseQuest(host, script));

    Tick(script, 3);
    EXPECT_TRUE(host.values.empty()) << "the unit still lives";
    // The lever is already right while the unit lives, but Su1, which asks for it, has not been
    // started yet.
    host.leverState = 1.0f;
    Tick(script, 2);
    EXPECT_TRUE(host.values.empty()) << "the lever counts only after the unit";
    // The lever goes back first, so that the second stage has to wait once the unit is dead.
    host.leverState = 0.0f;
    host.alive.clear();
    Tick(script, 2);
    // Comparing the whole map also shows that nothing else was written: objective 1 is done (2)
    // and objective 2 is open (1).
    EXPECT_EQ(host.values, (std::map<std::string, float>{{"q.q.q.1", 2.0f}, {"q.q.q.2", 1.0f}}));
    EXPECT_TRUE(host.completed.empty());
    host.leverState = 1.0f;
    Tick(script, 3);
    EXPECT_EQ(host.values["q.q.q.2"], 2.0f);
    EXPECT_EQ(host.values["q.q.q"], 2.0f);
    EXPECT_EQ(host.completed, std::vector<std::string>{"q"}) << "once";
}

TEST(QuestScriptGenerator, AQuestHalfDoneGoesOnFromASavedState) {
    CQuestTestHost host;
    CScript script(&host);
    ASSERT_NO_FATAL_FAILURE(StartKillAndUseQuest(host, script));
    host.alive.clear();
    Tick(script, 2);
    ASSERT_EQ(host.values["q.q.q.1"], 2.0f);

    // At this point Su1 waits for the lever. The host's values survive the Reset, but only a
    // restored Su1 can raise "q.q.q.2" from 1 to 2.
    CMemoryStream saved;
    script.Write(saved);
    script.Reset();
    // Writing left the position at the end of the stream, so it must go back before the read.
    saved.Seek(0);
    ASSERT_TRUE(script.Read(saved)) << script.GetReadError();
    host.leverState = 1.0f;
    Tick(script, 3);
    EXPECT_EQ(host.values["q.q.q.2"], 2.0f);
    EXPECT_EQ(host.completed, std::vector<std::string>{"q"});
}

TEST(QuestScriptGenerator, TwoQuestsOfOneRuntimeRunSideBySide) {
    CQuestTestHost host;
    CScript script(&host);
    host.AddObject(5);
    host.AddObject(6);
    host.alive = {5, 6};
    ASSERT_TRUE(Compiles(script, "GlobalVars(a:object, b:object)"));
    script.globals.objects[0].Assign(host.GetObjectByKey(5));
    script.globals.objects[1].Assign(host.GetObjectByKey(6));
    Generator generator;
    std::string message;
    // One generator serves both quests, so Start has to drop the earlier objectives; otherwise
    // "two" would also wait for a. Both texts bring a Su0 and a Su1, which stay apart by their
    // numbered names.
    for (const char* quest : {"one", "two"}) {
        generator.Start(quest);
        generator.AddObjective(Generator::kKillUnit, quest == std::string("one") ? "a" : "b", 0.0f);
        ASSERT_EQ(generator.Finish(script, message), Generator::EFinish::Compiled) << message;
    }
    Tick(script, 2);
    // Key 6 is b, the target of the second quest, so the quests finish in the reverse order of
    // their start.
    host.alive.erase(6);
    Tick(script, 3);
    EXPECT_EQ(host.completed, std::vector<std::string>{"two"});
    host.alive.erase(5);
    Tick(script, 3);
    EXPECT_EQ(host.completed, (std::vector<std::string>{"two", "one"}));
}

// ---- The quest words in the server world -------------------------------------------------

class QuestWordsTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        // The generator and the quest database are global, so they are emptied before and after a
        // test to keep quests from leaking into the next one.
        GetQuestScriptGenerator().Reset();
        GetQuestDatabase().Clear();
    }
    void TearDown() override {
        GetQuestScriptGenerator().Reset();
        GetQuestDatabase().Clear();
        UnitServerTest::TearDown();
    }
    CScript& Zone() { return world.GetZoneScript(); }
    // Compiles the text into the zone script, lets the world run it for three ticks and returns
    // the lines logged meanwhile. The capture starts before compiling, so messages from that step
    // would be returned too.
    std::vector<std::string> RunLogged(const std::string& text) {
        CLogCapture capture;
        EXPECT_TRUE(Compiles(Zone(), text)) << text;
        world.runZoneScript = 1;
        Tick(3);
        return capture.received;
    }
};

TEST_F(QuestWordsTest, QuestsWithoutObjectivesCompleteAtTheFirstTickAfterTheyStart) {
    for (const char* quest : {"mill", "well"}) {
        SQuestDefinition definition = MakeQuestDefinition(quest);
        definition.experience = 50.0f;
        ASSERT_TRUE(GetQuestDatabase().AddQuestDefinition(BuildQuestRegistry(definition)));
    }
    CUnit* hero = MakeUnit("townsman", {5.0f, 5.0f, 0.0f});
    CPlayer* player = GivePlayer(hero, 0);
    const float before = Half(hero).stats.experience;
    const std::vector<std::string> lines =
        RunLogged("WorldScript( QStart(\"mill\") QFinish() QStart(\"well\") QFinish() )");
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(player->party.values.Get("q.mill.mill"), 2.0f);
    EXPECT_EQ(player->party.values.Get("q.well.well"), 2.0f);
    EXPECT_GT(Half(hero).stats.experience, before);
}

TEST_F(QuestWordsTest, ARefusedNameOrAFailedTextIsOneConsoleLineNamingTheQuest) {
    world.AddPlayer(0);
    // The hex escape ends at the second w, which is no hex digit, so the name is w, the control
    // character 1 and w. The refusal is logged at the objective and again at QFinish; the next
    // QStart clears it, so "well" gets as far as the compiler. That makes three lines.
    const std::vector<std::string> lines =
        RunLogged("GlobalVars(w:object)\n"
                  "WorldScript( QStart(\"mill\") QObjKillUnit(\"w\x01w\") QFinish()\n"
                  "QStart(\"well\") QObjKillUnit(\"nobody\") QFinish() )");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(": QObjKillUnit: objective refused"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(": QFinish: quest \"mill\" not generated"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(": QFinish: quest \"well\" does not compile"), std::string::npos) << lines[2];
}

} // namespace
