/*
 * Checks the two inputs that shape start-up: the system message texts and the command line. Text
 * cases go straight to SetStartupTexts, while the file tests go through ReadStartupTexts in a
 * temporary folder, so a fault in splitting shows apart from one in finding the file.
 * ParseCommandLine fills two objects, the options and the game settings, and its cases compare
 * both. The last fixture runs ParseCommandLine, then Load, then Save on one settings object to pin
 * which source wins.
 */
#include "app/StartupOptions.h"

#include "app/GameSettings.h"
#include "core/WinRegistry.h"
#include "tests/support/ScopedSettingsDir.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// The order matters: the first text is the DirectX message and the second the disk space one. It
// must stay above kTextCases, which copies it during static initialisation.
const std::vector<std::string> kBuiltIn = {"This Game requires DX7 in order to run!",
                                           "Not enough free disk space - play on your own risk!"};

// An empty optional means the file did not open, which is a different input from an empty string
// even though both fall back to the built-in texts.
struct STextCase {
    const char* name;
    std::optional<std::string> content;
    std::vector<std::string> texts;
};

// One line feed is enough to leave the fallback, since it makes two pieces even when the second is
// empty. "First\r\nSecond\r\n" splits at the line feeds into "First\r", "Second\r" and "", and
// trimming then drops the carriage returns. The zero byte row passes its length, 8, because a
// string built from a plain literal would stop at the zero; what counts as text is then just
// "One", with no line feed, hence the built-in pair.
const STextCase kTextCases[] = {
    {"FileDidNotOpen", std::nullopt, kBuiltIn},
    {"EmptyFile", std::string(), kBuiltIn},
    {"NoLineFeed", std::string("Only one text"), kBuiltIn},
    {"TwoLines", std::string("DirectX is missing\nThe disk is full"), {"DirectX is missing", "The disk is full"}},
    {"OneLineAndALineFeed", std::string("Just this\n"), {"Just this", ""}},
    {"WindowsLineEnds", std::string("First\r\nSecond\r\n"), {"First", "Second", ""}},
    {"PiecesAreTrimmedAndEmptyOnesKept", std::string("  a \t\n\n b"), {"a", "", "b"}},
    {"AZeroByteEndsTheText", std::string("One\0\nTwo", 8), kBuiltIn},
};

class StartupTextsTest : public ::testing::TestWithParam<STextCase> {};

// Indexes 0 and 1 of the expected list are read directly, so a new row needs at least two texts.
TEST_P(StartupTextsTest, SplitsTheFileOrFallsBack) {
    CStartupOptions options;
    options.SetStartupTexts(GetParam().content);
    EXPECT_EQ(options.GetStartupTexts(), GetParam().texts);
    EXPECT_EQ(options.GetDirectXText(), GetParam().texts[0]);
    EXPECT_EQ(options.GetFreeSpaceText(), GetParam().texts[1]);
}

// GoogleTest takes these names as parts of test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Contents, StartupTextsTest, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<STextCase>& row) { return std::string(row.param.name); });

TEST(StartupTextsFileTest, ReadsTheFileOrFallsBackWhenItIsNotAFile) {
    CTempDir dir;
    CStartupOptions options;
    options.ReadStartupTexts(dir.WriteFile("res/sysmsg.txt", "No display library\nLow disk\n"));
    EXPECT_EQ(options.GetStartupTexts(), (std::vector<std::string>{"No display library", "Low disk", ""}));

    // The same options object is used again on purpose: it still holds the three texts just read,
    // so this also shows that a failed read replaces them with the built-in pair.
    options.ReadStartupTexts(dir / "res/missing.txt");
    EXPECT_EQ(options.GetStartupTexts(), kBuiltIn);

    options.ReadStartupTexts(dir / "res"); // a folder
    EXPECT_EQ(options.GetStartupTexts(), kBuiltIn);
}

TEST(StartupTextsFileTest, TheGameFolderFileIsFoundWithoutCase) {
    CTempDir dir;
    dir.WriteFile("RES/SysMsg.TXT", "A\nB");
    // The current folder belongs to the whole process. It is put back before the check and before
    // the temporary folder goes out of scope, so later tests do not start inside it.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    CStartupOptions options;
    options.ReadStartupTexts();
    std::filesystem::current_path(previous);
    EXPECT_EQ(options.GetStartupTexts(), (std::vector<std::string>{"A", "B"}));
}

// The defaults are the values expected when no word touches a field. A row names only what its
// line changes, so each row also checks that the other fields stay as they were.
struct SCommandLineCase {
    const char* name;
    const char* line;
    std::string captureFolder = ".\\capture\\";
    std::string script{};
    std::string mapObjectFile{};
    std::string map{};
    int32_t drawingTarget = 0;
    int32_t createOutputInfo = 0;
    int32_t numberOfFrames = -1;
    std::optional<std::array<uint8_t, 4>> sessionAddress{};
};

// Several rows hold a word that fits two rules and so pin their order: movie path before script,
// script before map objects, map before device target. In "-devicetarget_1.mpr" the map rule takes
// the word, so the drawing target stays 0. A benchmark number too large for 32 bits ends at
// INT32_MAX, and a session address counts only as four numbers up to 255 with nothing after them.
const SCommandLineCase kCommandLineCases[] = {
    {.name = "Empty", .line = ""},
    {.name = "UnknownWordsAreIgnored", .line = "-window play -BENCHMARK_5 x"},
    {.name = "MoviePathGetsABackslash", .line = "-moviepath_C:\\frames", .captureFolder = "C:\\frames\\"},
    {.name = "MoviePathKeepsItsBackslash", .line = "-moviepath_frames\\", .captureFolder = "frames\\"},
    {.name = "BareMoviePathKeepsTheFolder", .line = "-moviepath_"},
    {.name = "MoviePathRuleComesFirst", .line = "-moviepath_intro.scr", .captureFolder = "intro.scr\\"},
    {.name = "ScriptMapObjectsAndMap",
     .line = "start.scr zone1.mob zone1.mpr",
     .script = "start.scr",
     .mapObjectFile = "zone1.mob",
     .map = "zone1.mpr"},
    {.name = "ScriptRuleBeforeMapObjects", .line = "odd.mob.scr", .script = "odd.mob.scr"},
    {.name = "ExtensionAnywhereInTheWord", .line = "maps\\a.mprx", .map = "maps\\a.mprx"},
    {.name = "MapRuleBeforeDeviceTarget", .line = "-devicetarget_1.mpr", .map = "-devicetarget_1.mpr"},
    {.name = "LaterWordReplacesEarlier", .line = "a.scr b.scr", .script = "b.scr"},
    {.name = "Benchmark", .line = "-benchmark_25", .createOutputInfo = 1, .numberOfFrames = 25},
    {.name = "BenchmarkWithoutNumber", .line = "-benchmark_", .createOutputInfo = 1, .numberOfFrames = 0},
    {.name = "BenchmarkReadLikeAtoi", .line = "-benchmark_12abc", .createOutputInfo = 1, .numberOfFrames = 12},
    {.name = "BenchmarkBeyondRange",
     .line = "-benchmark_99999999999",
     .createOutputInfo = 1,
     .numberOfFrames = INT32_MAX},
    {.name = "DeviceTarget", .line = "-devicetarget_2", .drawingTarget = 2},
    {.name = "ExtraBlanks",
     .line = "  -benchmark_5   -devicetarget_1 ",
     .drawingTarget = 1,
     .createOutputInfo = 1,
     .numberOfFrames = 5},
    {.name = "SessionAddress",
     .line = "-sessionaddress_127.0.0.1",
     .sessionAddress = std::array<uint8_t, 4>{127, 0, 0, 1}},
    {.name = "SessionAddressOfThreeOctetsIsIgnored", .line = "-sessionaddress_127.0.1"},
    {.name = "SessionAddressOctetAbove255IsIgnored", .line = "-sessionaddress_10.0.0.256"},
    {.name = "SessionAddressWithTrailingTextIsIgnored", .line = "-sessionaddress_10.0.0.1:80"},
    {.name = "SessionAddressWithoutDigitsIsIgnored", .line = "-sessionaddress_10..0.1"},
};

class CommandLineTest : public ::testing::TestWithParam<SCommandLineCase> {};

TEST_P(CommandLineTest, EachWordTakesTheFirstRuleThatMatches) {
    const SCommandLineCase& c = GetParam();
    CStartupOptions options;
    CGameSettings settings;
    // The settings are newly made and never loaded here, so what differs from their defaults comes
    // from the line alone.
    options.ParseCommandLine(c.line, settings);
    EXPECT_EQ(options.captureFolder, c.captureFolder);
    EXPECT_EQ(options.startScript, c.script);
    EXPECT_EQ(options.startMapObjectFile, c.mapObjectFile);
    EXPECT_EQ(options.startMap, c.map);
    EXPECT_EQ(settings.DrawingTarget, c.drawingTarget);
    EXPECT_EQ(settings.CreateOutputInfo, c.createOutputInfo);
    EXPECT_EQ(settings.NumberOfFrames, c.numberOfFrames);
    EXPECT_EQ(options.sessionBindAddress, c.sessionAddress);
}

INSTANTIATE_TEST_SUITE_P(Words, CommandLineTest, ::testing::ValuesIn(kCommandLineCases),
                         [](const ::testing::TestParamInfo<SCommandLineCase>& row) {
                             return std::string(row.param.name);
                         });

// The command line writes its settings before the store is read, as start-up does.
class CommandLineAndStoreTest : public ::testing::Test {
protected:
    // As a fixture member it exists before the test body starts and outlasts each Load, Save and
    // registry access in it.
    CScopedSettingsDir dir;
};

TEST_F(CommandLineAndStoreTest, AValueMissingFromTheStoreSurvivesAndIsSavedAtExit) {
    CStartupOptions options;
    CGameSettings settings;
    options.ParseCommandLine("-benchmark_25 -devicetarget_1", settings);
    settings.Load(kRegistryRootKey);
    EXPECT_EQ(settings.CreateOutputInfo, 1);
    EXPECT_EQ(settings.NumberOfFrames, 25);
    EXPECT_EQ(settings.DrawingTarget, 1);

    settings.Save(kRegistryRootKey);
    CWinRegistry registry;
    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, kRegistryRootKey), 1);
    // The last argument, 9, differs from the values expected here, so a fallback could not pass
    // for a saved value.
    EXPECT_EQ(registry.GetDWordInt("Statistics Output Settings", "CreateOutputInfo", 9), 1u);
    EXPECT_EQ(registry.GetDWordInt("Statistics Output Settings", "NumberOfFrames", 9), 25u);
    EXPECT_EQ(registry.GetDWordInt("General Settings", "DrawingTarget", 9), 1u);
}

TEST_F(CommandLineAndStoreTest, AStoredValueReplacesTheCommandLines) {
    CWinRegistry registry;
    // The key is spelled out here while Load gets the constant, so the test also fails if the
    // constant's value changes.
    ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, "Software\\Drumlek\\Quorvane"), 1);
    // A stored 0 must beat the command line's 1: zero is a value like the others, not a sign of a
    // missing one.
    registry.SetDWordInt("Statistics Output Settings", "CreateOutputInfo", 0);
    registry.SetDWordInt("Statistics Output Settings", "NumberOfFrames", 100);

    CStartupOptions options;
    CGameSettings settings;
    options.ParseCommandLine("-benchmark_25 -devicetarget_1", settings);
    settings.Load(kRegistryRootKey);
    EXPECT_EQ(settings.CreateOutputInfo, 0);
    EXPECT_EQ(settings.NumberOfFrames, 100);
    EXPECT_EQ(settings.DrawingTarget, 1); // not stored: the command line's stays
}

} // namespace
