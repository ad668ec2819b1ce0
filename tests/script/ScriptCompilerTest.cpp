/*
 * Checks the script compiler from the raw text to the calls it records, and a few first ticks of
 * the result. Load expands the defines, splits the text into lexemes, and adds globals, scripts
 * and world scripts to the CScript, or stops at the first error with a code, a line and a message.
 * Texts loaded one after another share one CScript, and loadCounter, which grows only on success,
 * numbers the names of the later ones. The tests therefore look at the error, at the tables left
 * behind, and at what runs after Tick.
 */
#include "script/Script.h"

#include "tests/script/ScriptTestHost.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- Errors --------------------------------------------------------------------------

struct SErrorCase {
    const char* name;
    const char* text;
    int32_t code;
    int32_t line;
    const char* message;
};

// GoogleTest finds this function by the type of its argument and prints the row's name instead of
// its raw bytes.
void PrintTo(const SErrorCase& row, std::ostream* os) {
    *os << row.name;
}

class ScriptCompileErrorTest : public ::testing::TestWithParam<SErrorCase> {};

TEST_P(ScriptCompileErrorTest, StopsWithCodeLineAndMessage) {
    const SErrorCase& row = GetParam();
    CScript script;
    ASSERT_EQ(script.Load(row.text), 0);
    EXPECT_EQ(script.GetError().code, row.code);
    EXPECT_EQ(script.GetError().line, row.line);
    EXPECT_EQ(script.GetError().message, row.message);
    // A failed text leaves both counters untouched, so the next text is still treated as the
    // first.
    EXPECT_EQ(script.loaded, 0);
    EXPECT_EQ(script.loadCounter, 0);
}

const SErrorCase kErrorCases[] = {
    {"KeywordAtTheEnd", "WorldScript", 1, 1, "Unexpected end of file"},
    {"EndInsideACallTakesTheLastLexemesLine", "WorldScript(\nSleep(\n\n", 1, 2, "Unexpected end of file"},
    {"EndInsideDeclarations", "GlobalVars(a:float,", 1, 1, "Unexpected end of file"},
    // The preprocessed text ends every line with a line end, the last one too.
    {"OpenComment", "WorldScript()\n/* never\nclosed", 1, 4, "End of file before '*/'"},
    {"EmptyCommentDoesNotCloseItself", "/**/ WorldScript()", 1, 2, "End of file before '*/'"},
    {"WorldScriptWithoutParenthesis", "WorldScript Sleep(1)", 2, 1, "Wrong lexeme Sleep"},
    {"DeclarationWithoutColon", "GlobalVars(a float)", 2, 1, "Wrong lexeme float"},
    {"SectionsWithoutParameterList", "Script S(if(IsNight()) then())", 2, 1, "Wrong lexeme ("},
    {"SleeperIsSleepAndEr", "GlobalVars(Sleeper:float)", 2, 1, "Wrong lexeme er"},
    {"TopLevelWord", "\n\nFoo()", 3, 3, "Unexpected 'Foo'"},
    {"UnknownStatement", "WorldScript(\n Sleep(1)\n Foo\n)", 3, 3, "Unexpected token 'Foo'"},
    {"CallOfAnUndeclaredScript", "WorldScript( #OnBriefingComplete( 1, \"x\" ) )", 3, 1,
     "Unexpected token '#OnBriefingComplete'"},
    {"FunctionAsStatement", "WorldScript( IsNight() )", 3, 1, "Unexpected token 'IsNight'"},
    {"CallWithoutParenthesis", "WorldScript( Sleep 1 )", 4, 1, "Expected '('"},
    {"ArgumentsWithoutComma", "WorldScript( InvokeAlarm(1 2 3) )", 4, 1, "Expected ','"},
    {"NumberWithTwoPoints", "WorldScript( Sleep(1.5.2) )", 4, 1, "Expected ','"},
    {"IfWithoutParenthesis", "Script S() (if IsNight() then())", 4, 1, "If section, ( expected"},
    {"ConditionsWithoutThen", "Script S() (if() (Sleep(1)))", 4, 1, "then expected after if"},
    {"ThenWithoutParenthesis", "Script S() (if() then Sleep(1))", 4, 1, "Expected ( after then"},
    {"DeclarationsWithoutComma", "DeclareScript S(a:float b:float)", 4, 1, "Expected , or ) after variable"},
    {"TooFewArguments", "WorldScript( InvokeAlarm(1, 2) )", 5, 1, "Not enough parameters"},
    {"NoArgumentsWhereSomeAreDue", "WorldScript( Sleep() )", 5, 1, "Not enough parameters"},
    {"TooManyArguments", "WorldScript( Sleep(1, 2) )", 6, 1, "Too much parameters"},
    {"ArgumentToACallWithoutArguments", "WorldScript( KillScript(1) )", 6, 1, "Too much parameters"},
    {"StringForAFloat", "WorldScript( Sleep(\"1\") )", 7, 1, "Parameter of type float expected"},
    {"NumberForAnObject", "WorldScript( KillUnit(1) )", 7, 1, "Parameter of type object expected"},
    {"GroupFunctionForAFloat", "WorldScript( Sleep(UnitSee(x)) )", 7, 1, "Parameter of type float expected"},
    {"LoopCounterThatIsNoGlobal", "GlobalVars(g:group) WorldScript( For(v, g)() )", 8, 1,
     "Only global variables are allowed to be loop counters"},
    {"CommandAsCondition", "Script S() (if(Sleep(1)) then())", 9, 1, "Function returning float expected"},
    {"FunctionWithoutParenthesesTakesTheClose", "Script S() (if(IsNight) then())", 9, 1,
     "Function returning float expected"},
    {"ObjectFunctionAsCondition", "Script S() (if(GetLeader()) then())", 9, 1, "Function returning float expected"},
    {"BodyWithoutIf", "Script S() (Sleep(1))", 10, 1, "expected if section"},
    {"BodyWithoutSections", "Script S() ()", 11, 1, "In script S should be at least one condtion"},
    {"UnknownType", "GlobalVars(a:Float)", 12, 1, "Unknown parameter type"},
    {"DuplicateVariable", "DeclareScript S(a:float, b:string, a:float)", 13, 1, "Duplicate variable name a"},
    {"SecondWorldScript", "WorldScript()\nWorldScript()", 14, 2, "Only one WorldScript() per file allowed"},
    {"DuplicateDeclaration", "DeclareScript S()\nDeclareScript S()", 15, 2, "Duplicate script S"},
    {"SecondDefinition", "DeclareScript S()\nScript S(if() then())\nScript S(if() then())", 16, 3,
     "Multiple declaration of script S"},
    {"NestingBeyondTheLimit",
     "WorldScript( SleepUntil(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not("
     "Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not("
     "Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(Not(1)))))))))))))))))))"
     ")))))))))))))))))))))))))))))))))))))))))))))) )",
     18, 1, "Calls nested deeper than 64"},
};

// The row names become parts of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptCompileErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& row) { return std::string(row.param.name); });

// No text was read, so there is no line to report and the line stays 0.
TEST(ScriptCompilerTest, AFileThatCannotBeReadIsErrorSeventeenOnLineZero) {
    CTempDir folder;
    CScript script;
    const std::string path = (folder / "missing.scr").string();
    EXPECT_EQ(script.LoadFile(path), 0);
    EXPECT_EQ(script.GetError().code, 17);
    EXPECT_EQ(script.GetError().line, 0);
    EXPECT_EQ(script.GetError().message, "Unable to read file \"" + path + "\"");
}

TEST(ScriptCompilerTest, AFileIsReadAsTextAndCompiled) {
    CTempDir folder;
    // The file has carriage returns before its line feeds; the text must compile as if they were
    // plain line ends.
    const auto path = folder.WriteFile("start.scr", "GlobalVars(n:float)\r\nWorldScript( n = 3 )\r\n");
    CScript script;
    ASSERT_EQ(script.LoadFile(path.string()), 1) << script.GetError().message;
    EXPECT_EQ(script.GetError().message, "No errors found");
    Tick(script);
    EXPECT_EQ(Global(script, "n"), 3.0f);
}

// ---- Lexing --------------------------------------------------------------------------

TEST(ScriptCompilerTest, WordsMatchWithoutCaseAndLiteralsKeepTheirForms) {
    CScript script;
    // Statements need no separator. A minus without digits is the number 0, so "b = - c = .5" is
    // read as b = 0 followed by c = 0.5. Blanks inside quotes stay as they are.
    ASSERT_TRUE(Compiles(script, "globalvars(a:float, b:float, c:float, s:string)\n"
                                 "worldSCRIPT( a = -7 b = - c = .5 s = \"two  words\" SLEEP(0) )"));
    Tick(script);
    EXPECT_EQ(Global(script, "a"), -7.0f);
    EXPECT_EQ(Global(script, "b"), 0.0f);
    EXPECT_EQ(Global(script, "c"), 0.5f);
    EXPECT_EQ(script.globals.strings[0], "two  words");
}

TEST(ScriptCompilerTest, ADigitFollowedByLettersIsANumberAndAName) {
    CScript script;
    // The number takes only the 2, without trying an exponent, and the e left over is read as the
    // next statement.
    ASSERT_EQ(script.Load("GlobalVars(d:float) WorldScript( d = 2e )"), 0);
    EXPECT_EQ(script.GetError().message, "Unexpected token 'e'");
}

TEST(ScriptCompilerTest, ATextEndsAtItsFirstZeroByte) {
    CScript script;
    // The length must be given, since a plain C string would already stop at the zero byte: 19
    // characters, the zero, four more characters and the closing zero make 25. If Foo were read,
    // it would be an error at the top level.
    const std::string text("GlobalVars(n:float)\0 Foo", 25);
    ASSERT_TRUE(Compiles(script, text));
    EXPECT_EQ(script.globals.floatNames, std::vector<std::string>{"n"});
}

TEST(ScriptCompilerTest, CommentsAreSkippedWithTheirLines) {
    CScript script;
    ASSERT_EQ(script.Load("// a line comment ) (\n/* a block \"*/\" comment\n*/ WorldScript(\n Foo )"), 0);
    EXPECT_EQ(script.GetError().message, "Unexpected token 'Foo'");
    EXPECT_EQ(script.GetError().line, 4);
}

TEST(ScriptCompilerTest, ALongWordIsCutIntoPiecesOfTheLexemeLength) {
    CScript script;
    // The piece holds 255 characters; the yz behind it would be the next lexeme, so the message
    // names only the x's.
    ASSERT_EQ(script.Load("WorldScript( " + std::string(255, 'x') + "yz )"), 0);
    EXPECT_EQ(script.GetError().message, "Unexpected token '" + std::string(255, 'x') + "'");
}

// ---- Defines -------------------------------------------------------------------------

struct SDefineCase {
    const char* name;
    const char* text;
    const char* preprocessed;
};

TEST(ScriptCompilerTest, DefinesReplaceLongestNamesFirstOnLaterLines) {
    // A define line leaves an empty line behind, so the line numbers of errors stay right. Blanks
    // before a value are dropped and those after it are kept. With A as 1 and AB as 2, "AB A"
    // gives "2 1"; trying A first would give "1B 1". Names are replaced inside words and quotes
    // too, so ax becomes a5.
    const SDefineCase cases[] = {
        {"LongerNameFirst", "#define A 1\n#define AB 2\nAB A", "\n\n2 1\n"},
        {"FirstValueWins", "#define A 1\n#define A 2\nA", "\n\n1\n"},
        {"InsideWordsAndQuotes", "#define x 5\nax \"x\"", "\na5 \"5\"\n"},
        {"OnlyEarlierLines", "A\n#define A 1\nA", "A\n\n1\n"},
        {"ValueKeepsTrailingBlanks", "#define A  1 2 \n[A]", "\n[1 2 ]\n"},
        {"NoValue", "#define A\nxAx", "\nxx\n"},
        {"CaseMatters", "#define a 1\nA a", "\nA 1\n"},
        // A value holding its own name is inserted once per occurrence.
        {"SelfReference", "#define X X+1\nX X", "\nX+1 X+1\n"},
        {"NoName", "#define\nabc", "\nabc\n"},
        {"NotInTheFirstColumn", " #define A 1\nA", " #define A 1\nA\n"},
    };
    for (const SDefineCase& row : cases) {
        CScript script;
        std::string preprocessed;
        // The result is ignored because a row such as "2 1" is no valid script; the preprocessed
        // text is delivered even so.
        script.Load(row.text, &preprocessed);
        EXPECT_EQ(preprocessed, row.preprocessed) << row.name;
    }
}

TEST(ScriptCompilerTest, DefinesThatDoubleTheTextAgainAndAgainAreRefused) {
    // A as BB, B as CC, ... : every define doubles the line once more.
    std::string text;
    for (char name = 'A'; name < 'Y'; ++name)
        text += std::string("#define ") + name + " " + std::string(2, static_cast<char>(name + 1)) + "\n";
    text += "A";
    CScript script;
    EXPECT_EQ(script.Load(text), 0);
    EXPECT_EQ(script.GetError().code, 19);
    EXPECT_EQ(script.GetError().line, 25);
    EXPECT_EQ(script.GetError().message, "Defines make line 25 too long");
}

TEST(ScriptCompilerTest, ADefinedWordCompilesInItsPlace) {
    CScript script;
    ASSERT_TRUE(Compiles(script, "#define WAIT Sleep(2)\nGlobalVars(n:float) WorldScript( WAIT n = 1 )"));
    // The define stands for Sleep(2), so the assignment behind it is held back for two ticks and
    // runs on the third.
    Tick(script, 2);
    EXPECT_EQ(Global(script, "n"), 0.0f);
    Tick(script);
    EXPECT_EQ(Global(script, "n"), 1.0f);
}

// ---- Texts after texts ---------------------------------------------------------------

TEST(ScriptCompilerTest, LaterTextsQualifyTheirNamesAndFindTheFirstTextsOnes) {
    CScript script;
    ASSERT_TRUE(Compiles(script, "GlobalVars(n:float)"));
    ASSERT_TRUE(Compiles(script, "GlobalVars(n:float, m:float) WorldScript( n = 1 m = 2 )"));
    // The first text keeps plain names. The second is compiled while loadCounter is 1, so its
    // variables get "!1!" in front, and its own n is no duplicate of the first.
    ASSERT_EQ(script.globals.floatNames, (std::vector<std::string>{"n", "!1!n", "!1!m"}));
    Tick(script);
    // A global of the first text takes precedence over the qualified one.
    EXPECT_EQ(script.globals.floats, (std::vector<float>{1.0f, 0.0f, 2.0f}));
    // Two texts have succeeded, so a name from the next one would get the number 2.
    EXPECT_EQ(script.QualifyName("x"), "!2!x");
    EXPECT_EQ(script.loadCounter, 2);
}

TEST(ScriptCompilerTest, ScriptsAreFoundByStoredOrUnqualifiedName) {
    CScript script;
    ASSERT_TRUE(Compiles(script, "DeclareScript Shared()"));
    // Shared was declared by the first text under its plain name, so this text defines that script
    // instead of adding another one. Own is new and gets the number of this text.
    ASSERT_TRUE(Compiles(script, "DeclareScript Own(a:float) Script Shared(if() then(Own(1)))"));
    ASSERT_EQ(script.scripts.size(), 2u);
    EXPECT_EQ(script.scripts[1].name, "!1!Own");
    EXPECT_EQ(script.FindScript("!1!Own"), 1);
    // If the exact name is not stored, the part in front is dropped, so "!7!Shared" leads to
    // Shared at index 0. It does not work the other way round: plain "Own" does not find "!1!Own",
    // and -1 means not found.
    EXPECT_EQ(script.FindScript("!7!Shared"), 0);
    EXPECT_EQ(script.FindScript("Own"), -1);
    // The definition went into the first text's declaration.
    EXPECT_EQ(script.scripts[0].sections.size(), 1u);
    EXPECT_EQ(script.scripts[1].signature, "f");
}

TEST(ScriptCompilerTest, AFailedTextKeepsWhatItAddedButNeverRunsItsWorldScript) {
    CScript script;
    // The error comes only at Foo, after the globals, the script and the world script have been
    // compiled. The first two stay in the tables, but the world script is dropped.
    ASSERT_EQ(script.Load("GlobalVars(a:float) DeclareScript S() WorldScript( a = 1 ) Foo"), 0);
    EXPECT_EQ(script.globals.floatNames, std::vector<std::string>{"a"});
    EXPECT_EQ(script.scripts.size(), 1u);
    EXPECT_TRUE(script.GetWorldLists().empty());
    ASSERT_TRUE(Compiles(script, "WorldScript( Sleep(1) )"));
    // Even a restart must not bring the dropped world script back, so a keeps its 0.
    script.Restart();
    Tick(script, 3);
    EXPECT_EQ(Global(script, "a"), 0.0f);
    // The failed text did not count: names are still plain.
    EXPECT_EQ(script.loadCounter, 1);
}

TEST(ScriptCompilerTest, AFailedDefinitionOfANewScriptLeavesNoRowButADeclaredOneKeepsItsSections) {
    CScript script;
    // The script was not declared before, so its row goes away together with the failed
    // definition.
    EXPECT_EQ(script.Load("Script New() (if() then() Foo)"), 0);
    EXPECT_TRUE(script.scripts.empty());
    // The declaration had already made the row, so it stays with the one section finished before
    // the error. That section counts as a definition, which is why the next attempt ends with code
    // 16.
    EXPECT_EQ(script.Load("DeclareScript Old() Script Old(if() then() if() then(Foo))"), 0);
    ASSERT_EQ(script.scripts.size(), 1u);
    EXPECT_EQ(script.scripts[0].sections.size(), 1u);
    EXPECT_EQ(script.Load("Script Old(if() then())"), 0);
    EXPECT_EQ(script.GetError().code, 16);
}

TEST(ScriptCompilerTest, DuplicateNamesAreRefusedPerKindAndPerList) {
    CScript script;
    // Two variables may share a name if their kinds differ, as x does here, or if they come from
    // separate lists, as g does. The signature has one letter per parameter in order: f for float,
    // s for string.
    ASSERT_TRUE(Compiles(script, "DeclareScript S(x:float, x:string) GlobalVars(g:float) GlobalVars(g:float)"));
    EXPECT_EQ(script.scripts[0].signature, "fs");
    EXPECT_EQ(script.globals.floatNames, (std::vector<std::string>{"g", "g"}));
}

TEST(ScriptCompilerTest, CallsRecordTheirArgumentsSlotsAndBindings) {
    CScript script;
    // Slots are counted separately for each kind of argument. In IsEqual(f, t) the parameter f
    // fills float slot 0 and the global t fills float slot 1.
    ASSERT_TRUE(Compiles(script, "GlobalVars(o:object, t:float)\n"
                                 "DeclareScript S(f:float, u:object, s:string)\n"
                                 "Script S(if(IsEqual(f, t)) then(SetCP(u, f, 2, Add(t, 1)) S(3, o, \"w\")))"));
    const CScriptDeclaration& declared = script.scripts[0];
    ASSERT_EQ(declared.sections.size(), 1u);
    const SSCCmd& condition = declared.sections[0].conditions->calls.at(0);
    EXPECT_EQ(condition.code, 69);
    ASSERT_EQ(condition.localBindings.size(), 1u);
    EXPECT_EQ(condition.localBindings[0].kind, ScriptKindFloat);
    EXPECT_EQ(condition.localBindings[0].slot, 0);
    ASSERT_EQ(condition.globalBindings.size(), 1u);
    // The slot is the place in the call, while variable is the index among the script's float
    // globals, where t comes first although o is declared before it.
    EXPECT_EQ(condition.globalBindings[0].slot, 1);
    EXPECT_EQ(condition.globalBindings[0].variable, 0);

    const auto& then = declared.sections[0].then->calls;
    ASSERT_EQ(then.size(), 2u);
    const SSCCmd& setCP = then[0];
    EXPECT_EQ(setCP.code, 142);
    // Only the 2 is known when compiling. Slot 0 belongs to the parameter f and slot 2 to the
    // nested Add call, so both hold 0 until the call runs; the object u does not take a float
    // slot.
    EXPECT_EQ(setCP.floats, (std::vector<float>{0.0f, 2.0f, 0.0f}));
    ASSERT_EQ(setCP.nested.size(), 1u);
    EXPECT_EQ(setCP.nested[0].kind, ScriptKindFloat);
    EXPECT_EQ(setCP.nested[0].slot, 2);
    EXPECT_EQ(setCP.nested[0].call->code, 73);

    const SSCCmd& call = then[1];
    EXPECT_EQ(call.code, ScriptCodeScriptCall);
    // A script call puts an extra 0 in front of its float arguments and the script's name in front
    // of its strings, so the 3 is at index 1 and "w" follows "S".
    EXPECT_EQ(call.floats, (std::vector<float>{0.0f, 3.0f}));
    EXPECT_EQ(call.strings, (std::vector<std::string>{"S", "w"}));
    ASSERT_EQ(call.globalBindings.size(), 1u);
    EXPECT_EQ(call.globalBindings[0].kind, ScriptKindObject);
}

TEST(ScriptCompilerTest, AWordThatIsACommandAndAScriptRunsTheCommand) {
    CScriptTestHost host;
    CScript script(&host);
    // If the script had been chosen, the word would have started an instance; the empty list after
    // the tick shows that the command ran.
    ASSERT_TRUE(Compiles(script, "DeclareScript Sleep() WorldScript( Sleep(0) ConsoleFloat(1) )"));
    Tick(script);
    EXPECT_TRUE(script.instances.empty());
    EXPECT_EQ(host.floatsSeen, std::vector<float>{1.0f});
}

TEST(ScriptCompilerTest, AWorldScriptRunsFromTheNextTickAndUndefinedScriptsFailTheWholeText) {
    CScriptTestHost host;
    CScript script(&host);
    ASSERT_TRUE(Compiles(script, "WorldScript( ConsoleFloat(1) )"));
    // Loading only queues the world script, so nothing may reach the host before the first tick.
    EXPECT_TRUE(host.floatsSeen.empty());
    Tick(script);
    EXPECT_EQ(host.floatsSeen, std::vector<float>{1.0f});
    // The missing script is an error for the whole text, so the ConsoleFloat(2) in front of it
    // does not run either. The single 1 also shows that the earlier world script is not started a
    // second time.
    EXPECT_EQ(script.Load("WorldScript( ConsoleFloat(2) #Missing() )"), 0);
    Tick(script, 2);
    EXPECT_EQ(host.floatsSeen, std::vector<float>{1.0f});
}

} // namespace
