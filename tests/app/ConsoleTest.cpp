/*
 * Drives the text console one line at a time and checks three results: the lines it prints, the
 * calls it makes on the game, and the rates and log filter it changes. Most tests run a console
 * over a recording fake, so a command is judged by the values left in that fake; a log capture
 * collects the replies. Many commands need the access word first, which is why many tests begin by
 * unlocking. Parameterised suites cover rates, window positions, dates and damaged files, and the
 * last tests use stored settings and the program's global console with the real interface and
 * statistics.
 */
#include "app/Console.h"

#include "app/LogChannel.h"
#include "app/StartupOptions.h"
#include "app/Statistics.h"
#include "core/NamedValues.h"
#include "core/WinRegistry.h"
#include "tests/app/LogCapture.h"
#include "tests/support/ScopedSettingsDir.h"
#include "tests/support/TempDir.h"
#include "ui/Interface3D.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Names each row of a case table after its name field.
struct SCaseName {
    // Works for any case struct with a name field. GoogleTest builds the test's name from the
    // result, so names within one table must be unique and made of letters and digits, without
    // blanks or punctuation.
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& row) const { return row.param.name; }
};

// Records what the console asks of the game.
class CFakeServices : public CConsole::CServices {
public:
    // The answers to the console's questions come from plain fields that a test sets beforehand,
    // so one test can change the game's state between two commands.
    bool IsNetworkGame() override { return networkGame; }
    void RequestQuit(int32_t exitCode) override { quitCodes.push_back(exitCode); }
    // The text is recorded even when the run is to fail. Success is derived from scriptError:
    // while it is empty the script succeeds, and once a test fills it every statement fails with
    // that text.
    bool RunScriptText(const std::string& text, std::string& error) override {
        scripts.push_back(text);
        error = scriptError;
        return scriptError.empty();
    }
    std::string GetWorkPath() override { return workPath; }
    void DisconnectClient() override { ++disconnects; }
    void RequestJoin(const std::string& address, const CConsole::SPartyMember& member) override {
        joins.emplace_back(address, member);
    }
    void RequestHost(const std::string& mapName, const CConsole::SPartyMember& member) override {
        hosts.emplace_back(mapName, member);
    }
    void LootAll() override { ++lootAlls; }
    void SetConsoleRect(const CStatistics::SRect& rect) override { consoleRect = rect; }
    void SetConsoleHistoryDepth(int32_t lines) override { historyDepth = lines; }
    void SetFpsVisible(bool visible) override { fpsVisible = visible; }
    void SetStatisticsWindowRect(const CStatistics::SRect& rect) override { statisticsRect = rect; }
    void SetStatisticsGroup(int32_t groupBit, bool on) override { statisticsGroups.emplace_back(groupBit, on); }
    void StartFade(int32_t milliseconds) override { fade = milliseconds; }
    void SetTopScreenPlayerChoice(int32_t mode) override { playerChoice = mode; }
    void FillShopAssortment() override { ++assortments; }
    std::optional<float> GetLastFrameMilliseconds() override { return frameMs; }
    bool IsSessionClientConnected() override { return sessionConnected; }
    bool SessionAllowsPlayerChoice() override { return sessionChoice; }
    void SendSessionCommand(int32_t command, const std::string& argument) override {
        sessionCommands.emplace_back(command, argument);
    }
    // The own client player's party is created on demand, so that branch does not return null. A
    // numbered player is only looked up, and a number missing from the map gives null. The pointer
    // refers into the map and stays valid while other players are added.
    const CNamedValues* GetPartyNamedValues(int32_t playerNumber, bool ownClientPlayer) override {
        lastOwnClientPlayer = ownClientPlayer;
        if (ownClientPlayer)
            return &parties[ownPlayer];
        auto it = parties.find(playerNumber);
        return it == parties.end() ? nullptr : &it->second;
    }
    // A player exists once its number is a key of parties. That is why tests write a bare
    // services.parties[1]; the index operator inserts an empty party and thereby links player 1.
    bool HasLinkedPlayer(int32_t playerNumber) override { return parties.count(playerNumber) != 0; }
    void SetPartyNamedValue(int32_t playerNumber, const std::string& name, float value) override {
        parties[playerNumber].Set(name, value);
    }
    // Amounts are added rather than stored, so a command that reached the game twice would show up
    // as a doubled sum.
    void GiveMoney(int32_t playerNumber, int32_t amount) override { money[playerNumber] += amount; }
    void GiveExperience(int32_t playerNumber, float amount) override { experience[playerNumber] += amount; }
    void ResendParty() override { ++resends; }
    void SetClientTraffic(bool on) override { clientTraffic = on; }
    void SetServerTraffic(bool on) override { serverTraffic = on; }
    void SetSpeedLog(bool on) override { speedLog = on; }
    std::optional<std::vector<CConsole::SAcknowledgement>> GetAcknowledgements() override { return acks; }

    bool networkGame = false;
    std::string scriptError;
    std::string workPath;
    std::vector<int32_t> quitCodes;
    std::vector<std::string> scripts;
    int disconnects = 0;
    std::vector<std::pair<std::string, CConsole::SPartyMember>> joins;
    std::vector<std::pair<std::string, CConsole::SPartyMember>> hosts;
    int lootAlls = 0;
    // The optional fields start empty, which tells a call that never came from a call that passed
    // false or zero.
    std::optional<CStatistics::SRect> consoleRect;
    std::optional<int32_t> historyDepth;
    std::optional<bool> fpsVisible;
    std::optional<CStatistics::SRect> statisticsRect;
    std::vector<std::pair<int32_t, bool>> statisticsGroups;
    std::optional<int32_t> fade;
    std::optional<int32_t> playerChoice;
    int assortments = 0;
    std::optional<float> frameMs;
    bool sessionConnected = false;
    bool sessionChoice = false;
    std::vector<std::pair<int32_t, std::string>> sessionCommands;
    std::map<int32_t, CNamedValues> parties;
    // Differs from the player numbers the tests type, so values read for the own player cannot be
    // mistaken for those of a numbered one.
    int32_t ownPlayer = 7;
    std::optional<bool> lastOwnClientPlayer;
    std::map<int32_t, int32_t> money;
    std::map<int32_t, float> experience;
    int resends = 0;
    std::optional<bool> clientTraffic;
    std::optional<bool> serverTraffic;
    std::optional<bool> speedLog;
    std::optional<std::vector<CConsole::SAcknowledgement>> acks;
};

constexpr const char* kWord = "opensesame1"; // the test console's access word

// Gives each test a fresh, locked console. The console is built on the services object, so
// services has to stay declared before it: members are constructed in order of declaration and
// destroyed in reverse.
class ConsoleTest : public ::testing::Test {
protected:
    // The rates live in the transport, once per program.
    void SetUp() override { netrates::ResetRates(); }
    // Resetting afterwards as well keeps a rate set by the last test here from reaching tests of
    // other suites in the same program.
    void TearDown() override { netrates::ResetRates(); }

    // Runs one line and answers the console lines it produced.
    std::vector<std::string> Run(const std::string& line) {
        // Without clearing, the replies of earlier lines would be counted again and the exact
        // comparisons in the tests would fail.
        capture.received.clear();
        console.ExecuteConsoleCommand(line);
        return capture.received;
    }
    // Checks the reply too, so a broken unlock is reported here and not only as a puzzling
    // "Unknown command" later. The assertion leaves just this helper; the calling test runs on,
    // already marked as failed.
    void Unlock() { ASSERT_EQ(Run(kWord), std::vector<std::string>{"Activated!\n"}); }

    CLogCapture capture;
    CFakeServices services;
    // The console is handed the scrambled form of the word, while the tests type the plain one.
    CConsole console{services, CConsole::ScrambleAccessWord(kWord)};
};

using Lines = std::vector<std::string>;

TEST_F(ConsoleTest, EmptyLineDoesNothing) {
    EXPECT_TRUE(Run("").empty());
    EXPECT_TRUE(Run("    ").empty());
}

// Quitting is a request to the game and does not stop the console, so three lines in a row give
// three requests. The third shows that further words after the command are ignored.
TEST_F(ConsoleTest, QuitAndExitInAnyCaseAskTheShellToQuitWithZero) {
    Run("QUIT");
    Run("exit");
    Run("Quit now");
    EXPECT_EQ(services.quitCodes, (std::vector<int32_t>{0, 0, 0}));
}

// The order is the test: the same commands are tried locked, then the word is given, then they
// work. While locked, a privileged command gets the same reply as a misspelt one, so the reply
// does not reveal that it exists.
TEST_F(ConsoleTest, PrivilegedCommandsAreUnknownUntilTheAccessWord) {
    EXPECT_EQ(Run("help"), Lines{"Unknown command\n"});
    EXPECT_EQ(Run("listvar 0"), Lines{"Unknown command\n"});
    EXPECT_FALSE(console.IsPrivileged());
    EXPECT_EQ(Run("OpenSesame1"), Lines{"Activated!\n"}); // the word is compared lower-cased
    EXPECT_TRUE(console.IsPrivileged());
    Lines help = Run("Help");
    // Counts the heading as well as the command lines, so adding or removing a line of the help
    // text means changing this number.
    ASSERT_EQ(help.size(), 21u);
    EXPECT_EQ(help.front(), "Commands are:\n");
    EXPECT_EQ(help.back(), "  exit game\n");
    // Once set, the word itself is just another unknown command.
    EXPECT_EQ(Run(kWord), Lines{"Unknown command\n"});
    EXPECT_EQ(Run("nosuchcommand"), Lines{"Unknown command\n"});
}

// The accepted word has 11 characters. The tries have 10 and 12 and agree with it as far as they
// go, so a comparison that stopped at the shorter length would wrongly accept one of them.
TEST_F(ConsoleTest, AWordOfOtherLengthOrPrefixDoesNotUnlock) {
    EXPECT_EQ(Run("opensesame"), Lines{"Unknown command\n"});
    EXPECT_EQ(Run("opensesame12"), Lines{"Unknown command\n"});
    EXPECT_FALSE(console.IsPrivileged());
}

// Having unlocked the console is not enough in a network game: privileged commands and script
// statements are dropped. They are dropped silently, unlike the "Unknown command" of a locked
// console, hence the checks for empty replies.
TEST_F(ConsoleTest, PrivilegedCommandsDoNothingInANetworkGame) {
    Unlock();
    services.networkGame = true;
    EXPECT_TRUE(Run("help").empty());
    EXPECT_TRUE(Run("fadeout 100").empty());
    EXPECT_FALSE(services.fade.has_value());
    EXPECT_TRUE(Run("@Foo").empty());
    EXPECT_TRUE(services.scripts.empty());
    // Public commands stay open.
    Run("fps on");
    EXPECT_EQ(services.fpsVisible, true);
}

// Nothing is unlocked here, so each effect proves that its command is open to everyone. The kick
// needs a connected session, which is set just before it; it reaches the session as command 2 with
// the name as argument.
TEST_F(ConsoleTest, PublicCommandsWorkWithoutTheAccessWord) {
    Run("exec");
    Run("console l");
    Run("fps 1");
    Run("rate 3000");
    services.sessionConnected = true;
    Run("kick bob");
    EXPECT_EQ(services.consoleRect, (CStatistics::SRect{0, 0, 200, 600}));
    EXPECT_EQ(services.fpsVisible, true);
    EXPECT_EQ(console.GetRemoteRate(), 3000);
    EXPECT_EQ(services.sessionCommands, (std::vector<std::pair<int32_t, std::string>>{{2, "bob"}}));
}

struct SScriptCase {
    const char* name;
    const char* line;
    const char* text;
};

// GoogleTest finds this overload by the argument's type and uses it when it prints a case. Without
// it the struct would be shown as raw bytes.
void PrintTo(const SScriptCase& row, std::ostream* os) {
    *os << row.name;
}

// Joins the console fixture with the parameter interface, so each row gets its own console and
// fake in addition to its data.
class ConsoleScriptTest : public ConsoleTest, public ::testing::WithParamInterface<SScriptCase> {};

// The first character picks the wrapping and is dropped; the rest is passed on unchanged. For
// "#1+2" the game receives "WorldScript( ConsoleFloat( 1+2 ))". The case must survive because
// script text bypasses the lower-casing that table commands apply to their arguments.
TEST_P(ConsoleScriptTest, StatementIsWrappedKeepingItsCase) {
    Unlock();
    EXPECT_TRUE(Run(GetParam().line).empty());
    EXPECT_EQ(services.scripts, std::vector<std::string>{GetParam().text});
}

INSTANTIATE_TEST_SUITE_P(Prefixes, ConsoleScriptTest,
                         ::testing::Values(SScriptCase{"At", "@SetVar Gold 5", "WorldScript(SetVar Gold 5)"},
                                           SScriptCase{"Hash", "#1+2", "WorldScript( ConsoleFloat( 1+2 ))"},
                                           SScriptCase{"Dollar", "$Name \"A B\"",
                                                       "WorldScript( ConsoleString( Name \"A B\" ))"}),
                         SCaseName());

// A statement on a locked console is swallowed without any reply, whereas a locked command word is
// answered with "Unknown command".
TEST_F(ConsoleTest, StatementWithoutTheAccessWordDoesNothing) {
    EXPECT_TRUE(Run("@SetVar x 1").empty());
    EXPECT_TRUE(services.scripts.empty());
}

TEST_F(ConsoleTest, FailingStatementRepliesTheScriptError) {
    Unlock();
    services.scriptError = "line 1: unknown command";
    EXPECT_EQ(Run("@Nope"), Lines{"Script error: line 1: unknown command\n"});
}

// Each row names both rates, so a case also shows that setting one of them leaves the other at its
// default.
struct SRateCase {
    const char* name;
    const char* line;
    int32_t remote;
    int32_t local;
    const char* reply; // "" for none
};

void PrintTo(const SRateCase& row, std::ostream* os) {
    *os << row.name;
}

class ConsoleRateTest : public ConsoleTest, public ::testing::WithParamInterface<SRateCase> {};

TEST_P(ConsoleRateTest, RateIsClampedOrTheUsageShown) {
    Lines reply = Run(GetParam().line);
    EXPECT_EQ(console.GetRemoteRate(), GetParam().remote);
    EXPECT_EQ(console.GetLocalRate(), GetParam().local);
    // A row without a reply demands complete silence. Otherwise exactly one line is expected, and
    // the line feed is added here so that the table can leave it out.
    if (*GetParam().reply == '\0')
        EXPECT_TRUE(reply.empty());
    else
        EXPECT_EQ(reply, Lines{std::string(GetParam().reply) + "\n"});
}

constexpr const char* kRateUsage = "Rate has one parameter - connection rate in bytes per second";
constexpr const char* kLocalRateUsage = "LocalRate has one parameter - connection rate in bytes per second";

// The defaults are 2500 remote and 12500 local, and the remote cases clamp to 500..100000. "rate
// fast" reads as 0 and so becomes 500. The two 14-digit values do not fit 32 bits and must end at
// the limit on their own side instead of wrapping round to some other number. A wrong number of
// values changes nothing and shows the usage.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleRateTest,
                         ::testing::Values(SRateCase{"BelowMinimum", "rate 100", 500, 12500, ""},
                                           SRateCase{"AboveMaximum", "rate 200000", 100000, 12500, ""},
                                           SRateCase{"InRange", "rate 4000", 4000, 12500, ""},
                                           SRateCase{"NotANumberReadsAsZero", "rate fast", 500, 12500, ""},
                                           SRateCase{"BeyondThirtyTwoBits", "rate 99999999999999", 100000, 12500, ""},
                                           SRateCase{"FarBelowThirtyTwoBits", "rate -99999999999999", 500, 12500, ""},
                                           SRateCase{"NoValue", "rate", 2500, 12500, kRateUsage},
                                           SRateCase{"TwoValues", "rate 1000 2000", 2500, 12500, kRateUsage},
                                           SRateCase{"Local", "LocalRate 50000", 2500, 50000, ""},
                                           SRateCase{"LocalNoValue", "localrate", 2500, 12500, kLocalRateUsage}),
                         SCaseName());

// The filter is a bit mask. A name alone replaces the mask, while a name with on or off changes
// just its bit: ai gives 1, net on adds 32 for 33, and AI OFF leaves 32. The printed list reflects
// that last state, with NET the one channel on.
TEST_F(ConsoleTest, FilterSetsAddsRemovesAndPrints) {
    Unlock();
    Run("filter ai");
    EXPECT_EQ(GetLogFilter(), 1);
    Run("filter net on");
    EXPECT_EQ(GetLogFilter(), 33);
    Run("filter AI OFF");
    EXPECT_EQ(GetLogFilter(), 32);
    EXPECT_EQ(Run("filter"), Lines{"AI: off\nEVENT: off\nGRAPHICS: off\nRPG: off\nUNITACKS: off\nNET: on\n"});
    Run("filter all");
    EXPECT_EQ(GetLogFilter(), 255);
    Run("filter none");
    EXPECT_EQ(GetLogFilter(), 0);
    // Both bad lines are rejected whole, and the later check for 0 shows that a known channel with
    // an unknown switch word leaves the mask alone.
    EXPECT_EQ(Run("filter sound"), Lines{"Invalid parameters\n"});
    EXPECT_EQ(Run("filter rpg maybe"), Lines{"Invalid parameters\n"});
    EXPECT_EQ(GetLogFilter(), 0);
}

struct SPositionCase {
    const char* name;
    const char* line;
    CStatistics::SRect rect;
};

void PrintTo(const SPositionCase& row, std::ostream* os) {
    *os << row.name;
}

class ConsolePositionTest : public ConsoleTest, public ::testing::WithParamInterface<SPositionCase> {};

// The line's first word decides which of the two recorded rectangles is examined. An empty
// optional never equals a rectangle, so a command that moved nothing, or moved the other window,
// fails here.
TEST_P(ConsolePositionTest, PositionWordsMoveTheWindow) {
    Unlock();
    EXPECT_TRUE(Run(GetParam().line).empty());
    const bool isConsole = std::string(GetParam().line).rfind("console", 0) == 0;
    EXPECT_EQ(isConsole ? services.consoleRect : services.statisticsRect, GetParam().rect);
}

// Rectangles are left, top, right, bottom on an 800 by 600 screen. The console takes a quarter at
// an edge, so right is 600..800 and top is 0..150, and its centre form leaves a quarter free on
// every side. The debug window keeps 10 from the screen edges and is 280 wide, as in 10..290 and
// 510..790. Short and long words are both accepted, in any case.
INSTANTIATE_TEST_SUITE_P(Cases, ConsolePositionTest,
                         ::testing::Values(SPositionCase{"ConsoleRight", "console r", {600, 0, 800, 600}},
                                           SPositionCase{"ConsoleTop", "console TOP", {0, 0, 800, 150}},
                                           SPositionCase{"ConsoleBottom", "console b", {0, 450, 800, 600}},
                                           SPositionCase{"ConsoleCenter", "console center", {200, 150, 600, 450}},
                                           SPositionCase{"ConsoleFull", "console f", {0, 0, 800, 600}},
                                           SPositionCase{"DebugLeft", "debuginfo left", {10, 10, 290, 590}},
                                           SPositionCase{"DebugRight", "debuginfo r", {510, 10, 790, 590}},
                                           SPositionCase{"DebugLeftTop", "debuginfo lt", {10, 10, 290, 290}},
                                           SPositionCase{"DebugRightTop", "debuginfo righttop", {510, 10, 790, 290}}),
                         SCaseName());

// The two commands have separate word lists: a top position exists for the console, yet "t" is
// refused for the debug window.
TEST_F(ConsoleTest, UnknownPositionsReplyAndMoveNothing) {
    Unlock();
    EXPECT_EQ(Run("console middle"), Lines{"Invalid console position\n"});
    EXPECT_EQ(Run("console"), Lines{"Invalid console position\n"});
    EXPECT_EQ(Run("debuginfo t"), Lines{"Invalid debug info position\n"});
    EXPECT_EQ(Run("debuginfo"), Lines{"Invalid debug info position\n"});
    EXPECT_FALSE(services.consoleRect);
    EXPECT_FALSE(services.statisticsRect);
}

// The usage reply repeats the command as it was typed, in capitals here. An unknown switch word
// leaves the visibility as the previous line set it.
TEST_F(ConsoleTest, FpsShowHideAndUsage) {
    EXPECT_EQ(Run("FPS"), Lines{"Invalid number of parameters for command \"FPS\"\n"});
    Run("fps on");
    EXPECT_EQ(services.fpsVisible, true);
    Run("fps 0");
    EXPECT_EQ(services.fpsVisible, false);
    Run("fps maybe");
    EXPECT_EQ(services.fpsVisible, false);
}

// The rate is 1000 divided by the frame time, so 20 milliseconds give 50. Before a frame has been
// timed there is nothing to divide by and the command stays silent.
TEST_F(ConsoleTest, LastFpsFromTheFrameTime) {
    EXPECT_TRUE(Run("lastfps").empty());
    services.frameMs = 20.0f;
    EXPECT_EQ(Run("lastfps"), Lines{"Current FPS: 50\n"});
}

// Five lines lead to four recorded calls, because "sometimes" is neither on nor off and is dropped
// without a reply. A missing switch and an unknown group each have a reply of their own.
TEST_F(ConsoleTest, ShowSwitchesStatisticsGroups) {
    Unlock();
    Run("show fps on");
    Run("show render_info 0");
    Run("show managers 1");
    Run("show world_data off");
    Run("show fps sometimes");
    EXPECT_EQ(services.statisticsGroups,
              (std::vector<std::pair<int32_t, bool>>{{CConsole::kStatisticsFps, true},
                                                     {CConsole::kStatisticsRenderInfo, false},
                                                     {CConsole::kStatisticsManagers, true},
                                                     {CConsole::kStatisticsWorldData, false}}));
    EXPECT_EQ(Run("show fps"), Lines{"Invalid number of parameters for command \"show\"\n"});
    EXPECT_EQ(Run("show textures on"), Lines{"Invalid parameters in command 'show'\n"});
}

// Each command that needs a number replies with its own usage or error when the number is missing.
// A fade is confirmed with "Ok", while memusage is accepted and prints nothing.
TEST_F(ConsoleTest, HistoryFadeoutAndUsages) {
    Unlock();
    EXPECT_EQ(Run("history"), Lines{"Invalid parameters\n"});
    Run("history 200");
    EXPECT_EQ(services.historyDepth, 200);
    EXPECT_EQ(Run("fadeout"), Lines{"FADEOUT nMillSec\n"});
    EXPECT_EQ(Run("fadeout 1500"), Lines{"Ok\n"});
    EXPECT_EQ(services.fade, 1500);
    EXPECT_TRUE(Run("memusage").empty());
}

TEST_F(ConsoleTest, KickAndBan) {
    // Not connected: nothing.
    Run("kick bob");
    Run("ban");
    EXPECT_TRUE(services.sessionCommands.empty());
    EXPECT_FALSE(services.playerChoice);

    // Quotes keep a name with a blank together and are removed before sending, and the name
    // arrives in lower case. An empty name and two separate names are both dropped, so just the
    // ban, command 3, is recorded.
    services.sessionConnected = true;
    Run("ban \"Bad Guy\"");
    Run("kick \"\"");
    Run("kick a b");
    EXPECT_EQ(services.sessionCommands, (std::vector<std::pair<int32_t, std::string>>{{3, "bad guy"}}));
    Run("kick");
    EXPECT_FALSE(services.playerChoice); // the game does not allow choosing
    // Without a name the command opens a choice of players on the top screen, in mode 1 for kick
    // and mode 2 for ban, provided the session allows choosing.
    services.sessionChoice = true;
    Run("kick");
    EXPECT_EQ(services.playerChoice, 1);
    Run("ban");
    EXPECT_EQ(services.playerChoice, 2);
}

// Creating party 1 is what makes the player valid, so the same command for player 2 is refused.
// The player number alone brings up the usage. A missing amount and an unknown kind of gift share
// the reply "Give what?".
TEST_F(ConsoleTest, GiveMoneyExperienceAssortmentAndErrors) {
    Unlock();
    services.parties[1];
    EXPECT_EQ(Run("give 1"), (Lines{"IMPORTANT: use only from global map\n", "give [NPlayer] money [NMoney]\n",
                                    "give [NPlayer] exp [NExp]\n"}));
    EXPECT_EQ(Run("give 2 money 10"), Lines{"Wrong player number\n"});
    EXPECT_TRUE(Run("give 1 money 250").empty());
    EXPECT_EQ(services.money[1], 250);
    EXPECT_TRUE(Run("give 1 EXP 1.5").empty());
    EXPECT_FLOAT_EQ(services.experience[1], 1.5f);
    EXPECT_TRUE(Run("give 1 exp nan").empty());
    EXPECT_FLOAT_EQ(services.experience[1], 1.5f); // no number: 0
    EXPECT_TRUE(Run("give 1 assortment").empty());
    EXPECT_EQ(services.assortments, 1);
    EXPECT_EQ(Run("give 1 money"), Lines{"Give what?\n"});
    EXPECT_EQ(Run("give 1 swords 3"), Lines{"Give what?\n"});
}

// Both commands take exactly one argument, lower-cased, and hand the game a ready-made hero. The
// two heroes differ just in the name, so comparing the whole member catches a mix-up between
// joining and hosting.
TEST_F(ConsoleTest, JoinAndServerBuildAOneMemberParty) {
    Unlock();
    EXPECT_EQ(Run("join"), Lines{"Join has 1 parameter, server name\n"});
    EXPECT_TRUE(Run("join Host.Example").empty());
    ASSERT_EQ(services.joins.size(), 1u);
    EXPECT_EQ(services.joins[0].first, "host.example");
    EXPECT_EQ(services.joins[0].second, (CConsole::SPartyMember{"F", "Human Hero", CConsole::kJoinHeroName}));

    EXPECT_EQ(Run("server a b"), Lines{"Join has 1 parameter, map name\n"});
    EXPECT_EQ(Run("server island1"), Lines{"Starting up a server\n"});
    ASSERT_EQ(services.hosts.size(), 1u);
    EXPECT_EQ(services.hosts[0].second, (CConsole::SPartyMember{"F", "Human Hero", "Serv"}));
}

// Sub-commands work in any case and a value such as 5 counts as on. Client, server and time
// switches reach the game without a connection, while the zone request travels as session command
// 0 and therefore needs one.
TEST_F(ConsoleTest, NetSwitchesAndUsage) {
    Unlock();
    const Lines usage{"net client 0/1 - show client traffic\n", "net server 0/1 - show server traffic\n",
                      "net time 0/1   - show client time counting info\n"};
    EXPECT_EQ(Run("net"), usage);
    EXPECT_EQ(Run("net time"), usage);
    Run("NET Client 1");
    Run("net server 0");
    Run("net time 5");
    Run("net zone 3"); // not connected: nothing
    EXPECT_EQ(services.clientTraffic, true);
    EXPECT_EQ(services.serverTraffic, false);
    EXPECT_EQ(services.speedLog, true);
    EXPECT_TRUE(services.sessionCommands.empty());
    services.sessionConnected = true;
    Run("net zone 3");
    EXPECT_EQ(services.sessionCommands, (std::vector<std::pair<int32_t, std::string>>{{0, "3"}}));
}

TEST_F(ConsoleTest, LootAllDisconnectAndResend) {
    Unlock();
    EXPECT_EQ(Run("lootall"), Lines{"Looting...\n"});
    EXPECT_TRUE(Run("disconnect").empty());
    EXPECT_TRUE(Run("partyresend").empty());
    EXPECT_EQ(services.lootAlls, 1);
    EXPECT_EQ(services.disconnects, 1);
    EXPECT_EQ(services.resends, 1);
}

struct SDaysCase {
    const char* name;
    const char* line;
    const char* reply; // nullptr: the usage text
};

void PrintTo(const SDaysCase& row, std::ostream* os) {
    *os << row.name;
}

class ConsoleDaysTest : public ConsoleTest, public ::testing::WithParamInterface<SDaysCase> {};

// The usage text holds an example command in its fifth line and the answer in its sixth. The
// example is run without its line feed and must give that answer, so the help cannot drift away
// from the calculation.
TEST_P(ConsoleDaysTest, AgeInDaysOrUsage) {
    Unlock();
    Lines reply = Run(GetParam().line);
    if (GetParam().reply != nullptr) {
        EXPECT_EQ(reply, Lines{std::string(GetParam().reply) + "\n"});
    } else {
        ASSERT_EQ(reply.size(), 6u);
        EXPECT_EQ(reply[0], "usage: days [ddmmyyyy] [DDMMYYYY]\n");
        // The example in the usage text gives what it says.
        Lines example = Run(reply[4].substr(0, reply[4].size() - 1));
        EXPECT_EQ(example, Lines{reply[5]});
    }
}

// 2000 is a leap year, so January to January is 366 days, while 1900 is not and gives 365. A day
// from 1 to 31 is accepted in any month and runs on: 31 February 2001 is three days past the 28th,
// which is 3 March, hence 0 days. Other bad dates bring up the usage: too few digits, letters,
// years before 1900, month 13, day 0 or 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleDaysTest,
    ::testing::Values(SDaysCase{"SameDay", "days 15061980 15061980", "Your age: 0 days"},
                      SDaysCase{"OneDay", "days 15061980 16061980", "Your age: 1 days"},
                      SDaysCase{"AcrossLeapYear", "days 01012000 01012001", "Your age: 366 days"},
                      SDaysCase{"Before1970", "days 01011900 01011901", "Your age: 365 days"},
                      SDaysCase{"ExtraCharactersIgnored", "days 01012000xx 02012000yy", "Your age: 1 days"},
                      SDaysCase{"DayPastMonthEndRunsOn", "days 31022001 03032001", "Your age: 0 days"},
                      SDaysCase{"OneArgument", "days 01012000", nullptr},
                      SDaysCase{"TooShort", "days 0101200 01012001", nullptr},
                      SDaysCase{"NotDigits", "days 01o12000 01012001", nullptr},
                      SDaysCase{"YearBefore1900", "days 01011899 01012001", nullptr},
                      SDaysCase{"MonthThirteen", "days 01132000 01012001", nullptr},
                      SDaysCase{"DayZero", "days 00012000 01012001", nullptr},
                      SDaysCase{"DayThirtyTwo", "days 01012000 32012001", nullptr}),
    SCaseName());

// Tests that read and write files. Table commands lower-case their arguments,
// so replies name the folder lower-cased; the files still open, as names are
// resolved without case.
class ConsoleFileTest : public ConsoleTest {
protected:
    static std::string Lower(std::string text) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which plain char can hold for bytes above 127.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    std::string PathOf(const std::string& name) const { return (dir / name).string(); }
    CTempDir dir;
};

// The files mix line endings on purpose: a carriage return before the line feed, an empty line,
// and a last line without a line feed. The local rate after the nested exec shows that the outer
// file goes on once the inner one has ended.
TEST_F(ConsoleFileTest, ExecRunsEveryLineAndNestedFiles) {
    dir.WriteFile("inner.cfg", "rate 7000\r\n");
    dir.WriteFile("outer.cfg", "fps on\n\nexec " + PathOf("inner.cfg") + "\nlocalrate 600");
    EXPECT_TRUE(Run("exec " + PathOf("outer.cfg")).empty());
    EXPECT_EQ(services.fpsVisible, true);
    EXPECT_EQ(console.GetRemoteRate(), 7000);
    EXPECT_EQ(console.GetLocalRate(), 600);
}

// The file's single line is the long form of the command without an argument. Its usage reply is
// therefore proof that the quoted name was opened and its content run.
TEST_F(ConsoleFileTest, ExecOpensAQuotedNameWithABlank) {
    dir.WriteFile("my cmds.cfg", "execute\n");
    EXPECT_EQ(Run("execute \"" + PathOf("my cmds.cfg") + "\""), Lines{"usage: exec<ute> [input file name]\n"});
}

// The error repeats the argument with the quotes it was typed with, so a quoted name appears
// quoted in the reply and an unquoted one does not.
TEST_F(ConsoleFileTest, ExecOfAMissingFileNamesTheLowerCasedArgument) {
    EXPECT_EQ(Run("exec \"" + PathOf("Gone.CFG") + "\""),
              Lines{"Cannot open file \"" + Lower(PathOf("gone.cfg")) + "\" for reading\n"});
    EXPECT_EQ(Run("exec"), Lines{"usage: exec<ute> [input file name]\n"});
}

// The nested call is the file's last line, so only the refused innermost call replies and the
// outer levels end quietly. If leaving a file did not lower the depth again, the second file would
// be refused too.
TEST_F(ConsoleFileTest, AFileThatRunsItselfStopsAtTheDepthLimit) {
    dir.WriteFile("loop.cfg", "rate 600\nexec " + PathOf("loop.cfg") + "\n");
    Lines reply = Run("exec " + PathOf("loop.cfg"));
    EXPECT_EQ(reply, Lines{"Command files nested deeper than 16: " + Lower(PathOf("loop.cfg")) + " not run\n"});
    EXPECT_EQ(console.GetRemoteRate(), 600);
    // The depth unwinds: the console runs files again afterwards.
    dir.WriteFile("once.cfg", "rate 900\n");
    EXPECT_TRUE(Run("exec " + PathOf("once.cfg")).empty());
    EXPECT_EQ(console.GetRemoteRate(), 900);
}

// The limit has to count open files and not repeats of one name, since neither file here calls
// itself directly.
TEST_F(ConsoleFileTest, TwoFilesInACycleStopAtTheDepthLimit) {
    dir.WriteFile("a.cfg", "exec " + PathOf("b.cfg") + "\n");
    dir.WriteFile("b.cfg", "exec " + PathOf("a.cfg") + "\n");
    Lines reply = Run("exec " + PathOf("a.cfg"));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_NE(reply[0].find("nested deeper than 16"), std::string::npos);
}

// Reading /dev/zero would never reach an end, so the kind of file must be checked before its
// content is read. Party 0 exists so that loadvar passes its player check and gets as far as the
// file.
TEST_F(ConsoleFileTest, OnlyRegularFilesAreRead) {
    Unlock();
    services.parties[0];
    EXPECT_EQ(Run("exec /dev/zero"), Lines{"Cannot open file /dev/zero for reading\n"});
    EXPECT_EQ(Run("exec " + dir.Path().string()),
              Lines{"Cannot open file " + Lower(dir.Path().string()) + " for reading\n"});
    EXPECT_EQ(Run("loadvar 0 /dev/zero"), Lines{"Cannot open file /dev/zero for reading\n"});
}

// The marker file would appear only if a shell ran the argument. Both lines must instead end in a
// single reply and leave the folder without it.
TEST_F(ConsoleFileTest, FileNamesAreOpenedNeverRunAsSystemCommands) {
    const std::string marker = PathOf("pwned");
    EXPECT_EQ(Run("exec \"; touch " + marker + "\"").size(), 1u);
    EXPECT_EQ(Run("exec $(touch " + marker + ")").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Single corruptions of a command file: each line gives a clear reply or is
// ignored, and nothing crashes.
struct SCommandFileCase {
    const char* name;
    std::string content;
    Lines reply;
};

void PrintTo(const SCommandFileCase& row, std::ostream* os) {
    *os << row.name;
}

class ConsoleCommandFileTest : public ConsoleFileTest, public ::testing::WithParamInterface<SCommandFileCase> {};

// The console stays locked here, so the expected replies are those open to everyone. Comparing the
// complete list also catches a damaged line that is run in pieces and replies more than once.
TEST_P(ConsoleCommandFileTest, CorruptedCommandFile) {
    dir.WriteFile("bad.cfg", GetParam().content);
    EXPECT_EQ(Run("exec " + PathOf("bad.cfg")), GetParam().reply);
}

// Texts with a zero byte or raw bytes give their length explicitly, as a plain literal would end
// at the first zero: "ra", the zero, "te 5" and the line feed make 8. An unclosed quote takes the
// rest of the line as the name, and a line of carriage returns counts as an unknown command, not
// as a blank line.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, ConsoleCommandFileTest,
    ::testing::Values(SCommandFileCase{"Empty", "", {}},
                      SCommandFileCase{"NoFinalLineFeed", "rate", {std::string(kRateUsage) + "\n"}},
                      SCommandFileCase{"NulBytes", std::string("ra\0te 5\n", 8), {"Unknown command\n"}},
                      SCommandFileCase{
                          "UnclosedQuote", "exec \"never closed\n", {"Cannot open file \"never closed for reading\n"}},
                      SCommandFileCase{"OnlyQuotes", "\"\"\"\n", {"Unknown command\n"}},
                      SCommandFileCase{"BinaryGarbage", std::string("\xff\xfe\x01\x80\n", 5), {"Unknown command\n"}},
                      SCommandFileCase{"VeryLongLine", std::string(100000, 'x') + "\n", {"Unknown command\n"}},
                      SCommandFileCase{"LoneCarriageReturns", "\r\r\r\n", {"Unknown command\n"}},
                      SCommandFileCase{"ExecOfAFolder", "exec .\n", {"Cannot open file . for reading\n"}}),
    SCaseName());

// The values are set in reverse order to show that the listing is sorted by name. The console
// shows "name = value", while the file gets "name value", the form loadvar reads. The values must
// come from the numbered player and not from the local client's own.
TEST_F(ConsoleFileTest, ListVarListsByNameAndWritesTheFile) {
    Unlock();
    services.parties[0].Set("zeta", 2.5f);
    services.parties[0].Set("alpha", 1.0f);
    EXPECT_EQ(Run("listvar 0 " + PathOf("vars.txt")), (Lines{"alpha = 1\n", "zeta = 2.5\n"}));
    EXPECT_EQ(services.lastOwnClientPlayer, false);
    std::vector<std::byte> bytes = ReadWholeFile(dir / "vars.txt");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "alpha 1\nzeta 2.5\n");
}

// A file that cannot be opened does not stop the command: the error comes first and the values are
// still listed on the console.
TEST_F(ConsoleFileTest, ListVarErrors) {
    Unlock();
    EXPECT_EQ(Run("listvar"), Lines{"usage: listvar [Nplayer] <[output file name]>\n"});
    EXPECT_EQ(Run("listvar 3"), Lines{"Wrong player number\n"});
    services.parties[0].Set("a", 4.0f);
    const std::string blocked = PathOf("missing-folder") + "/vars.txt";
    EXPECT_EQ(Run("listvar 0 " + blocked), (Lines{"Cannot open file " + Lower(blocked) + " for writing\n", "a = 4\n"}));
}

// Loading into another player proves that the values came from the file and were not simply still
// there. Names with dots and underscores have to survive the trip.
TEST_F(ConsoleFileTest, LoadVarRoundTripsWhatListVarWrote) {
    Unlock();
    services.parties[0].Set("quest.stage", 3.0f);
    services.parties[0].Set("gold_found", 12.75f);
    Run("listvar 0 " + PathOf("vars.txt"));
    services.parties[1];
    EXPECT_TRUE(Run("loadvar 1 " + PathOf("vars.txt")).empty());
    EXPECT_FLOAT_EQ(services.parties[1].Get("quest.stage"), 3.0f);
    EXPECT_FLOAT_EQ(services.parties[1].Get("gold_found"), 12.75f);
}

// The same line is run twice to show the order of the checks: while player 0 is missing the player
// is refused, and after it exists the missing file is reported.
TEST_F(ConsoleFileTest, LoadVarErrors) {
    Unlock();
    EXPECT_EQ(Run("loadvar 0"), Lines{"usage: loadvar [N player] [input file name]\n"});
    EXPECT_EQ(Run("loadvar 0 " + PathOf("vars.txt")), Lines{"Wrong player number\n"});
    services.parties[0];
    EXPECT_EQ(Run("loadvar 0 " + PathOf("vars.txt")),
              Lines{"Cannot open file " + Lower(PathOf("vars.txt")) + " for reading\n"});
}

// Single corruptions of a named-value file: the good lines still load, bad ones are skipped.
struct SValueFileCase {
    const char* name;
    std::string content;
    std::map<std::string, float> expected;
};

void PrintTo(const SValueFileCase& row, std::ostream* os) {
    *os << row.name;
}

class ConsoleValueFileTest : public ConsoleFileTest, public ::testing::WithParamInterface<SValueFileCase> {};

// The loaded values are copied into a plain map and compared as a whole, so a bad line that left
// even a zero entry behind would fail the case.
TEST_P(ConsoleValueFileTest, CorruptedValueFile) {
    Unlock();
    services.parties[0];
    dir.WriteFile("vars.txt", GetParam().content);
    EXPECT_TRUE(Run("loadvar 0 " + PathOf("vars.txt")).empty());
    std::map<std::string, float> loaded(services.parties[0].begin(), services.parties[0].end());
    EXPECT_EQ(loaded, GetParam().expected);
}

// A line needs a name and a finite number that fits a float, so nan, inf and 1e300 are skipped
// while later good lines still load. A zero byte is kept as part of a name, which is why the text
// and the expected key both give their lengths, 6 and 3.
INSTANTIATE_TEST_SUITE_P(
    Corruptions, ConsoleValueFileTest,
    ::testing::Values(SValueFileCase{"OneWordLine", "lonely\nb 2\n", {{"b", 2.0f}}},
                      SValueFileCase{"ValueNotANumber", "a many\nb 2\n", {{"b", 2.0f}}},
                      SValueFileCase{"NanValue", "a nan\nb inf\nc 1\n", {{"c", 1.0f}}},
                      SValueFileCase{"CrLfLines", "a 1\r\nb 2\r\n", {{"a", 1.0f}, {"b", 2.0f}}},
                      SValueFileCase{"NulInName", std::string("a\0b 3\n", 6), {{std::string("a\0b", 3), 3.0f}}},
                      SValueFileCase{"HugeValue", "a 1e300\n", {}}, SValueFileCase{"Empty", "", {}}),
    SCaseName());

// Of three entries the one without text is left out and the others keep their order. The file
// exists beforehand with other content, which shows that it is replaced and not appended to.
TEST_F(ConsoleFileTest, GenerateAcksWritesNonEmptyEntriesInOrder) {
    Unlock();
    services.workPath = dir.Path().string() + "/";
    services.acks =
        std::vector<CConsole::SAcknowledgement>{{"ack_yes", "Yes, sir."}, {"ack_none", ""}, {"ack_go", "On my way."}};
    dir.WriteFile("scenack.txt", "old content that must go\n");
    EXPECT_TRUE(Run("generateacks").empty());
    std::vector<std::byte> bytes = ReadWholeFile(dir / "scenack.txt");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
              "#say ack_yes\nYes, sir.\n#say ack_go\nOn my way.\n");
}

// Having no database differs from having an empty one: the services answer with no value at all,
// and then the file must not even be created.
TEST_F(ConsoleFileTest, GenerateAcksWithoutADatabaseWritesNothing) {
    Unlock();
    services.workPath = dir.Path().string() + "/";
    Run("generateacks");
    EXPECT_FALSE(std::filesystem::exists(dir / "scenack.txt"));
}

// Scrambling lower-cases each letter and combines it with a fixed key by exclusive or, so the same
// step undoes it. For 'A' that is 'a', 0x61, with 0x5A, giving 0x3B. The built-in word must decode
// to small letters, as typed words are compared in lower case.
TEST(ConsoleAccessWordTest, BuiltInWordIsScrambledLowerCaseElevenBytes) {
    std::vector<uint8_t> word = CConsole::BuiltInAccessWord();
    ASSERT_EQ(word.size(), 11u);
    for (uint8_t byte : word) {
        const char plain = static_cast<char>(byte ^ CConsole::kScrambleKey);
        EXPECT_TRUE(plain >= 'a' && plain <= 'z') << plain;
    }
    EXPECT_EQ(CConsole::ScrambleAccessWord("AbC"), (std::vector<uint8_t>{'a' ^ 0x5A, 'b' ^ 0x5A, 'c' ^ 0x5A}));
}

} // namespace

namespace {

class ConsoleAccessSettingTest : public ::testing::Test {
protected:
    // Must run before the word is loaded. Both registry calls answer 1 on success, and checking
    // them keeps a failed write from looking like a setting that was ignored.
    void StoreWord(const char* word) {
        CWinRegistry registry;
        ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, kRegistryRootKey), 1);
        ASSERT_EQ(registry.SetStringInt("Game Specific Settings", "ConsoleAccessWord", word), 1);
    }
    CScopedSettingsDir settings;
};

TEST_F(ConsoleAccessSettingTest, WithoutTheSettingTheBuiltInWordOpens) {
    EXPECT_EQ(LoadConsoleAccessWord(), CConsole::BuiltInAccessWord());
    StoreWord("");
    EXPECT_EQ(LoadConsoleAccessWord(), CConsole::BuiltInAccessWord());
}

// The stored word is lower-cased on loading, so it can be typed in any case. The setting replaces
// the built-in word instead of adding a second one, which is why the first line typed is refused
// and the second opens the console.
TEST_F(ConsoleAccessSettingTest, TheSettingReplacesTheBuiltInWord) {
    StoreWord("Mellon");
    std::vector<uint8_t> word = LoadConsoleAccessWord();
    EXPECT_EQ(word, CConsole::ScrambleAccessWord("mellon"));

    CLogCapture capture;
    CFakeServices services;
    CConsole console(services, word);
    console.ExecuteConsoleCommand("vanecontrol");
    console.ExecuteConsoleCommand("MELLON");
    EXPECT_EQ(capture.received, (Lines{"Unknown command\n", "Activated!\n"}));
}

// The global console over the game's own services: parts of the game that do
// not exist yet answer a clear line instead of doing nothing silently.
TEST(GameConsoleTest, ReachesTheGameAndNamesWhatIsNotAvailable) {
    CScopedSettingsDir settings;
    CLogCapture capture;
    ExecuteConsoleCommand("vanecontrol");
    // Everything below relies on the unlocked state, so the test stops here if the word was not
    // accepted.
    ASSERT_TRUE(GetConsole().IsPrivileged());

    auto run = [&capture](const std::string& line) {
        capture.received.clear();
        ExecuteConsoleCommand(line);
        return capture.received;
    };
    // These statements go to the real script parser, whose message appears after "Script error: ".
    // The expressions that follow are valid and print no line.
    EXPECT_EQ(run("@Hello"), Lines{"Script error: Unexpected token 'Hello', line 1\n"});
    EXPECT_EQ(run("@Sleep 1"), Lines{"Script error: Expected '(', line 1\n"});
    EXPECT_EQ(run("#IsNight()"), Lines{});
    EXPECT_EQ(run("$\"text\""), Lines{});
    // No player 0 in the server world.
    EXPECT_EQ(run("listvar 0"), Lines{"Wrong player number\n"});
    EXPECT_EQ(run("give 0 money 5"), Lines{"Wrong player number\n"});
    EXPECT_EQ(run("net server 1"), Lines{});
    EXPECT_EQ(run("partyresend"), Lines{});
    // No player 0 in the server world: nothing to loot into.
    EXPECT_EQ(run("lootall"), Lines{"Looting...\n"});
    EXPECT_EQ(run("generateacks"), Lines{"The acknowledgement database is not available yet\n"});

    // The interface root's fader darkens the display.
    EXPECT_EQ(run("fadeout 0"), Lines{"Ok\n"});
    EXPECT_TRUE(GetInterface3D().GetFader().IsActive());
    EXPECT_EQ(GetInterface3D().GetFader().GetValue(), CScreenFader::kOpaque) << "a fade of 0 is black at once";

    run("fps on");
    EXPECT_TRUE(GetInterface3D().IsFpsVisible());
    run("fps off");
    EXPECT_FALSE(GetInterface3D().IsFpsVisible());

    // Two entries of different groups are stored first, so that hiding the first group can be seen
    // to remove its own entry and leave the other in place.
    GetStatistics().Set("FPS", "60");
    GetStatistics().Set("World Time", "12:00");
    run("show fps off");
    EXPECT_FALSE(GetStatistics().Get("FPS"));
    EXPECT_TRUE(GetStatistics().Get("World Time"));
    run("show world_data 0");
    EXPECT_FALSE(GetStatistics().Get("World Time"));

    // The reply depends on whether a hook is installed: without one the console says that the log
    // is missing, and with one it passes the switch on and stays silent.
    EXPECT_EQ(run("net time 1"), Lines{"The client time counting log is not available yet\n"});
    std::vector<bool> speedLog;
    SetConsoleSpeedLogHook([&speedLog](bool on) { speedLog.push_back(on); });
    EXPECT_TRUE(run("net time 1").empty());
    EXPECT_TRUE(run("net time 0").empty());
    // The hook refers to a local vector, so it has to be removed before the test ends, or a later
    // command would write to a vector that no longer exists.
    SetConsoleSpeedLogHook({});
    EXPECT_EQ(speedLog, (std::vector<bool>{true, false}));
}

} // namespace
