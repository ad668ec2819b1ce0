/*
 * Turns a typed line into an action on the game. A line is split into words, and the first one
 * selects a script call, quitting, a handler from one of two tables or the unlocking of the second
 * table. Handlers check their words, then act through the abstract CServices; the class near the
 * end maps those calls onto the game's global objects, and replies go to the console log channel.
 * Command files feed their lines back through the same entry, so the unlocked state and the
 * nesting count are shared between typed and file lines. GetConsole builds the one game console on
 * first use.
 */
#include "app/Console.h"

#include "app/AppState.h"
#include "app/LogChannel.h"
#include "app/StartupOptions.h"
#include "core/NamedValues.h"
#include "core/StringUtil.h"
#include "core/WinRegistry.h"
#include "platform/FileSystem.h"
#include "client/WorldClient.h"
#include "server/PlayerServer.h"
#include "server/session/Game.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "ui/Interface3D.h"
#include "ui/InterfaceScreen.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Reply(std::string_view text) {
    Log(ELogChannel::Console) << text << std::endl;
}

// The C run time's atoi without its undefined overflow: text that is no number
// reads as 0, and values beyond 32 bits stop at the nearest limit.
int32_t ParseInt(const std::string& text) {
    // strtoll stops at the first character that is not part of a number, so "12abc" reads as 12.
    // It also stops at its own 64-bit limits, so the clamp below sees a defined value for text of
    // any length: "3000000000" becomes 2147483647.
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(
        std::clamp<long long>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// atof, except that "nan", infinities and values beyond the float range read
// as 0 like any other non-number, so they never reach the game's values.
float ParseFloat(const std::string& text) {
    double value = std::strtod(text.c_str(), nullptr);
    // Both tests are needed. "1e999" overflows to infinity and fails the first, while "1e39" is a
    // finite double that only the second catches; casting it to float would be undefined.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return 0.0f;
    return static_cast<float>(value);
}

// Expects a word already in lower case, as ExecuteConsoleCommand hands it to the handlers. A word
// can be neither on nor off, so callers test both and do not take "not on" as off.
bool IsOnWord(const std::string& word) {
    return word == "1" || word == "on";
}

bool IsOffWord(const std::string& word) {
    return word == "0" || word == "off";
}

std::string ToLower(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which
    // characters above 127 have where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Takes a quote off each end independently, so a name with only an opening quote is cleaned as
// well. The emptiness is tested again for the back because a lone quote is already used up by the
// first step.
std::string StripQuotes(std::string name) {
    if (!name.empty() && name.front() == '"')
        name.erase(0, 1);
    if (!name.empty() && name.back() == '"')
        name.pop_back();
    return name;
}

// Text files from other systems end lines with CR LF.
void TrimLineEnd(std::string& line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

// The largest command or value file a console line reads: such files hold a
// few lines typed by hand.
constexpr uint64_t kMaxConsoleFileSize = uint64_t{1} << 20;

// The lines of a file named on a console line, their CR LF ends cut, or
// nothing when it cannot be read. Only a regular file is read: a device or a
// pipe named there could block the game or feed it without end.
std::optional<std::vector<std::string>> ReadLines(const std::string& name) {
    const platform::SFileContent content =
        platform::ReadRegularFile(platform::ResolveDataPath(name), kMaxConsoleFileSize);
    if (content.status != platform::EFileStatus::Ok)
        return std::nullopt;
    // The view points into content's bytes, so content has to stay alive until the loop has copied
    // the last line out.
    std::string_view text(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size());
    std::vector<std::string> lines;
    while (!text.empty()) {
        // A last line without a line end is taken whole, since npos as a length means the rest of
        // the text. "a\r\nb" and "a\r\nb\n" both give the two lines "a" and "b"; an empty line in
        // the middle is kept as an empty string.
        const size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        TrimLineEnd(line);
        lines.push_back(std::move(line));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::string FormatFloat(float value) {
    char buffer[64];
    // %g keeps six significant digits and drops trailing zeros: 0.5 prints as "0.5" and 1234567 as
    // "1.23457e+06". The values listvar writes to its file have this form too.
    std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(value));
    return buffer;
}

// "ddmmyyyy" (at least eight characters, the first eight digits) as a day
// count; nothing when the date is not one the command accepts.
std::optional<std::chrono::sys_days> ParseDate(const std::string& text) {
    // Characters after the eighth are ignored. The length and digit tests come before the
    // conversions, so stoi gets two or four plain digits and has no reason to throw.
    if (text.size() < 8)
        return std::nullopt;
    for (size_t i = 0; i < 8; ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    int day = std::stoi(text.substr(0, 2));
    int month = std::stoi(text.substr(2, 2));
    int year = std::stoi(text.substr(4, 4));
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // Days past the month's end run on into the next month, as the local-time conversion does.
    std::chrono::year_month_day first{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                      std::chrono::day{1}};
    // Starting from the first of the month keeps the calendar date valid whatever the day is. For
    // "31022000" that is 1 February 2000 plus 30 days, which gives 2 March 2000.
    return std::chrono::sys_days{first} + std::chrono::days{day - 1};
}

} // namespace

// The services are used by reference and must outlive the console. The access word has to arrive
// already scrambled, because ExecuteConsoleCommand scrambles what was typed and compares the two
// results.
CConsole::CConsole(CServices& consoleServices, std::vector<uint8_t> scrambledAccessWord)
    : services(consoleServices), accessWord(std::move(scrambledAccessWord)) {
    FillTables();
}

// Lower-cases each character before the exclusive-or with the key, so the comparison ignores case.
// Both sides of the comparison must go through the same key and the same lower-casing to match.
std::vector<uint8_t> CConsole::ScrambleAccessWord(std::string_view word) {
    std::vector<uint8_t> scrambled;
    scrambled.reserve(word.size());
    for (char c : word)
        scrambled.push_back(static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(c))) ^ kScrambleKey);
    return scrambled;
}

// The bytes have to be what ScrambleAccessWord gives for the word, so a change of kScrambleKey
// needs new bytes here as well.
std::vector<uint8_t> CConsole::BuiltInAccessWord() {
    // Kept scrambled so that the plain word never exists in the program.
    return {0x2C, 0x3B, 0x34, 0x3F, 0x39, 0x35, 0x34, 0x2E, 0x28, 0x35, 0x36};
}

// Keys must be in lower case, because the command word is lowered before the lookup and an entry
// with a capital would not be found. Which table an entry stands in decides its access: public
// ones run at once, also in a network game, while privileged ones need the access word and a game
// that is not a network game.
void CConsole::FillTables() {
    publicTable = {
        {"console", &CConsole::CmdConsole}, {"lastfps", &CConsole::CmdLastFps}, {"exec", &CConsole::CmdExec},
        {"execute", &CConsole::CmdExec},    {"kick", &CConsole::CmdKick},       {"ban", &CConsole::CmdBan},
        {"fps", &CConsole::CmdFps},         {"rate", &CConsole::CmdRate},       {"localrate", &CConsole::CmdLocalRate},
    };
    privilegedTable = {
        {"help", &CConsole::CmdHelp},
        {"debuginfo", &CConsole::CmdDebugInfo},
        {"history", &CConsole::CmdHistory},
        {"filter", &CConsole::CmdFilter},
        {"show", &CConsole::CmdShow},
        {"listvar", &CConsole::CmdListVar},
        {"loadvar", &CConsole::CmdLoadVar},
        {"give", &CConsole::CmdGive},
        {"fadeout", &CConsole::CmdFadeOut},
        {"join", &CConsole::CmdJoin},
        {"server", &CConsole::CmdServer},
        {"memusage", &CConsole::CmdMemUsage},
        {"lootall", &CConsole::CmdLootAll},
        {"net", &CConsole::CmdNet},
        {"disconnect", &CConsole::CmdDisconnect},
        {"generateacks", &CConsole::CmdGenerateAcks},
        {"days", &CConsole::CmdDays},
        {"partyresend", &CConsole::CmdPartyResend},
    };
}

// Runs one line. The order of the tests is the rule for access: script calls first, then quit and
// the public table, then the privileged table, and the access word last, only while the console is
// still locked.
void CConsole::ExecuteConsoleCommand(const std::string& line) {
    std::vector<std::string> words;
    ParseConsoleLine(line, words);
    if (words.empty())
        return;
    std::string command = words.front();
    Arguments args(words.begin() + 1, words.end());

    // Script lines are handled before anything is lowered, so names and strings in the script text
    // keep their case.
    const char lead = command.front();
    if (lead == '@' || lead == '#' || lead == '$') {
        // A refused script line ends without a reply, both in a locked console and in a network
        // game.
        if (!privileged || services.IsNetworkGame())
            return;
        std::string word = command.substr(1);
        // The lead character decides how the call is wrapped. "@Foo 1" becomes "WorldScript(Foo
        // 1)", "#Foo 1" becomes "WorldScript( ConsoleFloat( Foo 1 ))", and "$" does the same with
        // ConsoleString.
        if (lead == '@')
            RunConsoleScript(word, args, "WorldScript(", ")");
        else if (lead == '#')
            RunConsoleScript(word, args, "WorldScript( ConsoleFloat( ", " ))");
        else
            RunConsoleScript(word, args, "WorldScript( ConsoleString( ", " ))");
        return;
    }

    // From here on the command and its arguments are in lower case. Handlers can compare words
    // directly, but file, map, server and player names also reach them lowered.
    command = ToLower(std::move(command));
    for (std::string& arg : args)
        arg = ToLower(std::move(arg));

    if (command == "quit" || command == "exit") {
        services.RequestQuit(0);
        return;
    }
    if (auto it = publicTable.find(command); it != publicTable.end()) {
        (this->*(it->second))(args);
        return;
    }
    if (privileged) {
        if (auto it = privilegedTable.find(command); it != privilegedTable.end()) {
            // In a network game a known privileged command does nothing and says nothing, whereas
            // an unknown word still gets the "Unknown command" reply below.
            if (!services.IsNetworkGame())
                (this->*(it->second))(args);
            return;
        }
        Reply("Unknown command");
        return;
    }
    // Reached only while the console is locked and after the public commands, so an access word
    // spelled like a public command, quit or exit would run that command and not unlock anything.
    // A privileged command typed too early falls through to the same reply as a misspelt one.
    // Nothing in this code sets privileged back to false.
    if (ScrambleAccessWord(command) == accessWord) {
        privileged = true;
        Reply("Activated!");
        return;
    }
    Reply("Unknown command");
}

// Joins the word and its arguments with single blanks between the prefix and the suffix and runs
// the result as script text. Only a failure is reported here; a script that succeeds has to print
// its own result.
void CConsole::RunConsoleScript(const std::string& word, const std::vector<std::string>& arguments,
                                const std::string& prefix, const std::string& suffix) {
    std::string text = prefix + word;
    for (const std::string& arg : arguments)
        text += " " + arg;
    text += suffix;
    std::string error;
    if (!services.RunScriptText(text, error))
        Reply("Script error: " + error);
}

void CConsole::CmdConsole(const Arguments& args) {
    // Rectangles are given as left, top, right, bottom on an 800 by 600 screen: "bottom" runs from
    // 450 to 600 over the full width. Each position has a long and a one-letter name with the same
    // rectangle.
    static const std::map<std::string, CStatistics::SRect, std::less<>> kPositions = {
        {"left", {0, 0, 200, 600}},     {"l", {0, 0, 200, 600}},          {"right", {600, 0, 800, 600}},
        {"r", {600, 0, 800, 600}},      {"top", {0, 0, 800, 150}},        {"t", {0, 0, 800, 150}},
        {"bottom", {0, 450, 800, 600}}, {"b", {0, 450, 800, 600}},        {"center", {200, 150, 600, 450}},
        {"c", {200, 150, 600, 450}},    {"fullscreen", {0, 0, 800, 600}}, {"f", {0, 0, 800, 600}},
    };
    // A missing argument is mapped to end(), so it takes the same path as an unknown position
    // name.
    auto it = args.empty() ? kPositions.end() : kPositions.find(args[0]);
    if (it == kPositions.end()) {
        Reply("Invalid console position");
        return;
    }
    services.SetConsoleRect(it->second);
}

void CConsole::CmdLastFps(const Arguments& /*args*/) {
    // Frames per second come from the frame time in milliseconds: 20 ms gives 1000 / 20 = 50.
    // Without a frame time nothing is printed here, since the service gives its own reply.
    if (std::optional<float> frame = services.GetLastFrameMilliseconds())
        Reply("Current FPS: " + FormatFloat(1000.0f / *frame));
}

void CConsole::CmdExec(const Arguments& args) {
    if (args.empty()) {
        Reply("usage: exec<ute> [input file name]");
        return;
    }
    RunCommandFile(args[0]);
}

// Runs each line of the file as if it had been typed, so a file can unlock the console, quit the
// game or run further files. The public exec command leads here, and the lines are held to the
// same access rules as typed ones.
void CConsole::RunCommandFile(const std::string& argument) {
    // Stops a file that names itself, directly or through others, from recursing without end. The
    // test comes before the file is read; the files already running carry on with their next
    // lines.
    if (execDepth >= kMaxExecDepth) {
        Reply("Command files nested deeper than " + std::to_string(kMaxExecDepth) + ": " + argument + " not run");
        return;
    }
    const std::optional<std::vector<std::string>> lines = ReadLines(StripQuotes(argument));
    if (!lines) {
        Reply("Cannot open file " + argument + " for reading");
        return;
    }
    // The count has to go up before the first line and down after the last, because a line may
    // come back into this method. A file that could not be read returns earlier and leaves the
    // count untouched.
    ++execDepth;
    for (const std::string& line : *lines)
        ExecuteConsoleCommand(line);
    --execDepth;
}

// Shared by kick and ban, which differ only in the two numbers they pass. One argument names the
// player directly, no argument asks the top screen to offer a choice, and two or more arguments do
// nothing.
void CConsole::KickOrBan(const Arguments& args, int32_t sessionCommand, int32_t choiceMode) {
    if (args.size() == 1) {
        std::string name = args[0];
        // Quotes are removed only as a pair. The length test keeps a lone quote, which is both
        // first and last character, from being taken for a pair; a name of just two quotes becomes
        // empty and is dropped.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        if (name.empty())
            return;
        if (services.IsSessionClientConnected())
            services.SendSessionCommand(sessionCommand, name);
    } else if (args.empty()) {
        if (services.IsSessionClientConnected() && services.SessionAllowsPlayerChoice())
            services.SetTopScreenPlayerChoice(choiceMode);
    }
}

void CConsole::CmdKick(const Arguments& args) {
    KickOrBan(args, 2, 1);
}

void CConsole::CmdBan(const Arguments& args) {
    KickOrBan(args, 3, 2);
}

void CConsole::CmdFps(const Arguments& args) {
    if (args.empty()) {
        Reply("Invalid number of parameters for command \"FPS\"");
        return;
    }
    // Words after the first are ignored, and a word that is neither on nor off leaves the display
    // as it is without a reply.
    if (IsOnWord(args[0]))
        services.SetFpsVisible(true);
    else if (IsOffWord(args[0]))
        services.SetFpsVisible(false);
}

// The setter is passed as a plain function, so both rate commands share the argument check and the
// limits. Text that is no number reads as 0 and is then brought into the range from kMinRate to
// kMaxRate like any other value.
void CConsole::SetRate(const Arguments& args, void (*set)(int32_t), const char* usage) {
    if (args.size() != 1) {
        Reply(usage);
        return;
    }
    set(std::clamp(ParseInt(args[0]), kMinRate, kMaxRate));
}

void CConsole::CmdRate(const Arguments& args) {
    SetRate(args, &netrates::SetRemoteRate, "Rate has one parameter - connection rate in bytes per second");
}

void CConsole::CmdLocalRate(const Arguments& args) {
    SetRate(args, &netrates::SetLocalRate, "LocalRate has one parameter - connection rate in bytes per second");
}

void CConsole::CmdHelp(const Arguments& /*args*/) {
    // This text is kept by hand and not built from the command tables, so a new command needs its
    // own lines here to be listed.
    static const char* const kLines[] = {
        "Commands are:",
        "HELP",
        "  show this screen",
        "DEBUGINFO [pos]",
        "  change debug info position; <pos> = l<eft>, r<ight>, rt, righttop, lt, lefttop",
        "CONSOLE [pos]",
        "  change console position; <pos> = l<eft>, r<ight>, t<op>, b<ottom>, c<enter>, f<ullscreen>",
        "HISTORY [N lines]",
        "  change console history depth",
        "FILTER <[type] [1|on|0|off]]>",
        "  filter system messages; [type] = none, ai, event, graphics, rpg, net, unitacks, all",
        "LISTVAR [N player] <[output file name]>",
        "  dump list of global script variables to console and to file if needed",
        "LOADVAR [N player] [input file name]",
        "  load previously dumped list of global script variables from file",
        "LASTFPS",
        "  show last fps",
        "EXEC<UTE> [input file name]",
        "  execute text file with console commands",
        "QUIT, EXIT",
        "  exit game",
    };
    for (const char* line : kLines)
        Reply(line);
}

void CConsole::CmdDebugInfo(const Arguments& args) {
    // Same left, top, right, bottom order as the console positions, but with a margin of 10 on the
    // outer edges: "right" spans 510 to 790 of a width of 800.
    static const std::map<std::string, CStatistics::SRect, std::less<>> kPositions = {
        {"left", {10, 10, 290, 590}},      {"l", {10, 10, 290, 590}},       {"right", {510, 10, 790, 590}},
        {"r", {510, 10, 790, 590}},        {"lefttop", {10, 10, 290, 290}}, {"lt", {10, 10, 290, 290}},
        {"righttop", {510, 10, 790, 290}}, {"rt", {510, 10, 790, 290}},
    };
    auto it = args.empty() ? kPositions.end() : kPositions.find(args[0]);
    if (it == kPositions.end()) {
        Reply("Invalid debug info position");
        return;
    }
    services.SetStatisticsWindowRect(it->second);
}

void CConsole::CmdHistory(const Arguments& args) {
    if (args.empty()) {
        Reply("Invalid parameters");
        return;
    }
    services.SetConsoleHistoryDepth(ParseInt(args[0]));
}

void CConsole::CmdFilter(const Arguments& args) {
    if (args.empty()) {
        const int32_t filter = GetLogFilter();
        auto state = [filter](int32_t bit) { return (filter & bit) != 0 ? "on" : "off"; };
        std::string text = std::string("AI: ") + state(LogCategoryAi) + "\nEVENT: " + state(LogCategoryEvent) +
                           "\nGRAPHICS: " + state(LogCategoryGraphics) + "\nRPG: " + state(LogCategoryRpg) +
                           "\nUNITACKS: " + state(LogCategoryUnitAcks) + "\nNET: " + state(LogCategoryNet);
        Reply(text);
        return;
    }
    std::optional<int32_t> bits = LogFilterFromWord(args[0]);
    if (!bits) {
        Reply("Invalid parameters");
        return;
    }
    // A type alone replaces the whole filter, while on and off change only that type's bits. With
    // a filter of binary 0101 and a type of 0010, the type alone gives 0010, "on" gives 0111, and
    // "off" after that gives 0101 again.
    if (args.size() == 1) {
        SetLogFilter(*bits);
    } else if (IsOnWord(args[1])) {
        SetLogFilter(GetLogFilter() | *bits);
    } else if (IsOffWord(args[1])) {
        SetLogFilter(GetLogFilter() & ~*bits);
    } else {
        Reply("Invalid parameters");
    }
}

void CConsole::CmdShow(const Arguments& args) {
    if (args.size() < 2) {
        Reply("Invalid number of parameters for command \"show\"");
        return;
    }
    static const std::map<std::string, int32_t, std::less<>> kGroups = {
        {"fps", kStatisticsFps},
        {"render_info", kStatisticsRenderInfo},
        {"managers", kStatisticsManagers},
        {"world_data", kStatisticsWorldData},
    };
    auto it = kGroups.find(args[0]);
    if (it == kGroups.end()) {
        Reply("Invalid parameters in command 'show'");
        return;
    }
    if (IsOnWord(args[1]))
        services.SetStatisticsGroup(it->second, true);
    else if (IsOffWord(args[1]))
        services.SetStatisticsGroup(it->second, false);
}

// Lists a party's named values on the console and, with a second argument, into a file that
// loadvar can read back.
void CConsole::CmdListVar(const Arguments& args) {
    if (args.empty()) {
        Reply("usage: listvar [Nplayer] <[output file name]>");
        return;
    }
    const CNamedValues* values = services.GetPartyNamedValues(ParseInt(args[0]), services.IsNetworkGame());
    if (values == nullptr) {
        Reply("Wrong player number");
        return;
    }
    // The table's own order means nothing; by name, the listing is the same every time.
    std::vector<std::pair<std::string, float>> entries(values->begin(), values->end());
    // Pairs compare by name first. The entries are copied into a vector because the table itself
    // cannot be put in another order.
    std::sort(entries.begin(), entries.end());

    std::ofstream file;
    if (args.size() >= 2) {
        file.open(platform::ResolveDataPath(args[1]), std::ios::out | std::ios::trunc);
        // A file that cannot be opened is reported but does not end the command; the console
        // listing still follows, and the loop skips the file output.
        if (!file.is_open())
            Reply("Cannot open file " + args[1] + " for writing");
    }
    for (const auto& [name, value] : entries) {
        Reply(name + " = " + FormatFloat(value));
        // The file gets name and value separated by a blank, without the equals sign of the
        // console line, because loadvar takes the first word as the name and the second as the
        // value.
        if (file.is_open())
            file << name << ' ' << FormatFloat(value) << '\n';
    }
}

void CConsole::CmdLoadVar(const Arguments& args) {
    if (args.size() < 2) {
        Reply("usage: loadvar [N player] [input file name]");
        return;
    }
    const int32_t player = ParseInt(args[0]);
    // The player is checked before the file is read, so a wrong number changes nothing and is
    // reported even when the file name is wrong too.
    if (!services.HasLinkedPlayer(player)) {
        Reply("Wrong player number");
        return;
    }
    const std::optional<std::vector<std::string>> lines = ReadLines(args[1]);
    if (!lines) {
        Reply("Cannot open file " + args[1] + " for reading");
        return;
    }
    std::vector<std::string> words;
    for (const std::string& line : *lines) {
        ParseConsoleLine(line, words);
        // Lines with fewer than two words are skipped and further words are ignored. A second word
        // that is no number sets the value to 0.
        if (words.size() >= 2)
            services.SetPartyNamedValue(player, words[0], ParseFloat(words[1]));
    }
}

// The player number must belong to a linked player for each kind of gift, even for "assortment",
// which makes no other use of it. "money" or "exp" without an amount falls through to the "Give
// what?" reply.
void CConsole::CmdGive(const Arguments& args) {
    if (args.size() < 2) {
        Reply("IMPORTANT: use only from global map");
        Reply("give [NPlayer] money [NMoney]");
        Reply("give [NPlayer] exp [NExp]");
        return;
    }
    const int32_t player = ParseInt(args[0]);
    if (!services.HasLinkedPlayer(player)) {
        Reply("Wrong player number");
        return;
    }
    const std::string& what = args[1];
    if (what == "money" && args.size() >= 3)
        services.GiveMoney(player, ParseInt(args[2]));
    else if (what == "exp" && args.size() >= 3)
        services.GiveExperience(player, ParseFloat(args[2]));
    else if (what == "assortment")
        services.FillShopAssortment();
    else
        Reply("Give what?");
}

void CConsole::CmdFadeOut(const Arguments& args) {
    if (args.empty()) {
        Reply("FADEOUT nMillSec");
        return;
    }
    services.StartFade(ParseInt(args[0]));
    Reply("Ok");
}

void CConsole::CmdJoin(const Arguments& args) {
    if (args.size() != 1) {
        Reply("Join has 1 parameter, server name");
        return;
    }
    services.RequestJoin(args[0], SPartyMember{"F", "Human Hero", kJoinHeroName});
}

void CConsole::CmdServer(const Arguments& args) {
    if (args.size() != 1) {
        Reply("Join has 1 parameter, map name");
        return;
    }
    Reply("Starting up a server");
    services.RequestHost(args[0], SPartyMember{"F", "Human Hero", "Serv"});
}

void CConsole::CmdMemUsage(const Arguments& /*args*/) {}

void CConsole::CmdLootAll(const Arguments& /*args*/) {
    Reply("Looting...");
    services.LootAll();
}

void CConsole::CmdNet(const Arguments& args) {
    if (args.size() != 2) {
        Reply("net client 0/1 - show client traffic");
        Reply("net server 0/1 - show server traffic");
        Reply("net time 0/1   - show client time counting info");
        return;
    }
    // The switch is read as a number here, not through the on and off words: 0 turns the log off
    // and any other number turns it on.
    const bool on = ParseInt(args[1]) != 0;
    if (args[0] == "client")
        services.SetClientTraffic(on);
    else if (args[0] == "server")
        services.SetServerTraffic(on);
    else if (args[0] == "time")
        services.SetSpeedLog(on);
    else if (args[0] == "zone" && services.IsSessionClientConnected())
        services.SendSessionCommand(0, args[1]);
}

void CConsole::CmdDisconnect(const Arguments& /*args*/) {
    services.DisconnectClient();
}

// Writes each acknowledgement that has a text as two parts, a "#say" line with its name and then
// the text itself. When the services have no list, the old file is left alone, since opening it
// would empty it.
void CConsole::CmdGenerateAcks(const Arguments& /*args*/) {
    std::optional<std::vector<SAcknowledgement>> acks = services.GetAcknowledgements();
    if (!acks)
        return;
    // Binary mode keeps line ends as a single LF on Windows too, where text mode would write CR
    // LF.
    std::ofstream file(platform::ResolveDataPath(services.GetWorkPath() + "scenack.txt"),
                       std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.is_open())
        return;
    for (const SAcknowledgement& ack : *acks) {
        if (ack.text.empty())
            continue;
        file << "#say " << ack.name << '\n' << ack.text << '\n';
    }
}

void CConsole::CmdDays(const Arguments& args) {
    // The count is tested before either argument is touched, so a missing date and a malformed one
    // both end in the usage lines.
    std::optional<std::chrono::sys_days> birth = args.size() >= 2 ? ParseDate(args[0]) : std::nullopt;
    std::optional<std::chrono::sys_days> now = args.size() >= 2 ? ParseDate(args[1]) : std::nullopt;
    if (!birth || !now) {
        Reply("usage: days [ddmmyyyy] [DDMMYYYY]");
        Reply("ddmmyyyy - date of birth");
        Reply("DDMMYYYY - current date");
        Reply("example:");
        Reply("days 01011990 01012000");
        Reply("Your age: 3652 days");
        return;
    }
    // From 06:00:00 of the first day to 07:01:01 of the second: the extra hour
    // keeps a daylight-saving change from losing a day. Counting in calendar
    // days keeps the answer the same in every time zone and before 1970.
    const int64_t seconds = (now->time_since_epoch().count() - birth->time_since_epoch().count()) * int64_t{86400} +
                            (7 * 3600 + 61) - 6 * 3600;
    Reply("Your age: " + std::to_string(seconds / 86400) + " days");
}

void CConsole::CmdPartyResend(const Arguments& /*args*/) {
    services.ResendParty();
}

namespace {

// The hook lives inside a function so that it exists by the time anything first asks for it,
// whatever order the program's globals are built in. It is empty until SetConsoleSpeedLogHook
// fills it.
std::function<void(bool)>& SpeedLogHook() {
    static std::function<void(bool)> hook;
    return hook;
}

void NotAvailable(std::string_view what) {
    Reply(std::string(what) + " not available yet");
}

// The server world's player with that number; null when there is none.
CPlayer* FindServerPlayer(int32_t playerNumber) {
    for (CPlayer* player : GetWorldServer().CollectPlayers())
        if (player->playerNumber == playerNumber)
            return player;
    return nullptr;
}

// Null both when the player does not exist and when it has no server end, so callers need one test
// for the two cases.
CPlayerServer* ServerEndOf(int32_t playerNumber) {
    CPlayer* player = FindServerPlayer(playerNumber);
    return player ? player->GetServerEnd() : nullptr;
}

// The console's services over the game's global objects. Parts of the game
// that do not exist yet answer a "not available yet" line.
class CGameConsoleServices : public CConsole::CServices {
public:
    bool IsNetworkGame() override { return GetGame().IsNetworkGame(); }
    void RequestQuit(int32_t exitCode) override { ::RequestQuit(exitCode); }
    bool RunScriptText(const std::string& text, std::string& error) override {
        return CWorldAccess::RunScriptText(text, true, error);
    }
    std::string GetWorkPath() override { return CWorldAccess::GetWorkPath(); }
    void DisconnectClient() override {
        if (!CWorldAccess::DisconnectClient())
            NotAvailable("Disconnect: the client's player link is");
    }
    // The console's single member is turned into a party of one, the form in which the game
    // session takes the joining side. RequestHost does the same for a hosted map.
    void RequestJoin(const std::string& address, const CConsole::SPartyMember& member) override {
        CParty party;
        party.AddMember(member.prototype, member.text, member.name);
        GetGame().ConsoleJoin(address, party);
    }
    void RequestHost(const std::string& mapName, const CConsole::SPartyMember& member) override {
        CParty party;
        party.AddMember(member.prototype, member.text, member.name);
        GetGame().ConsoleHost(mapName, party);
    }
    void LootAll() override { GetWorldServer().LootAll(); }

    void SetConsoleRect(const CStatistics::SRect& rect) override { GetInterface3D().ConsoleSetRect(rect); }
    // The typed depth can be any 32-bit number, so negative ones are raised to 0 here.
    void SetConsoleHistoryDepth(int32_t lines) override { GetInterface3D().ConsoleSetMaxLines(std::max(lines, 0)); }
    void SetFpsVisible(bool visible) override { GetInterface3D().SetFpsVisible(visible); }
    void SetStatisticsWindowRect(const CStatistics::SRect& rect) override {
        // The window keeps no time of its own here; the next frame's update redraws it.
        GetStatistics().SetWindowRect(rect, 0);
    }
    void SetStatisticsGroup(int32_t groupBit, bool on) override {
        if (on) {
            NotAvailable("Statistics of the client world are");
            return;
        }
        // Hiding a group takes its entries out of the store.
        CStatistics& statistics = GetStatistics();
        if (groupBit == CConsole::kStatisticsFps) {
            statistics.Remove("FPS");
        } else if (groupBit == CConsole::kStatisticsRenderInfo) {
            statistics.Remove("triangles submitted");
            statistics.Remove("vertices submitted");
        } else if (groupBit == CConsole::kStatisticsWorldData) {
            statistics.Remove("Last Event");
            statistics.Remove("World Time");
        }
    }
    void StartFade(int32_t milliseconds) override { GetInterface3D().GetFader().StartFade(milliseconds); }
    void SetTopScreenPlayerChoice(int32_t /*mode*/) override {}
    void FillShopAssortment() override {
        // There may be no screen on top, and then the command has no effect.
        if (CInterfaceScreen* top = GetInterface3D().GetTopScreen())
            top->OnAssortmentCommand();
    }
    std::optional<float> GetLastFrameMilliseconds() override {
        NotAvailable("The renderer's frame time is");
        return std::nullopt;
    }

    bool IsSessionClientConnected() override { return GetGame().IsSessionClientConnected(); }
    bool SessionAllowsPlayerChoice() override { return false; }
    void SendSessionCommand(int32_t command, const std::string& argument) override {
        GetGame().SendSessionCommand(command, argument);
    }

    // With ownClientPlayer set, the number is ignored and the client world's own player is read;
    // otherwise the number is looked up in the server world. The pointer leads into the player's
    // party, so it is meant for use at once and not for keeping.
    const CNamedValues* GetPartyNamedValues(int32_t playerNumber, bool ownClientPlayer) override {
        if (ownClientPlayer) {
            CPlayer* own = GetWorldClient().GetOwnPlayer();
            return own ? &own->party.values : nullptr;
        }
        CPlayer* player = FindServerPlayer(playerNumber);
        return player ? &player->party.values : nullptr;
    }
    // Asks for more than existence: the player needs both a server end and a link. loadvar and
    // give test this first, since their changes go through the server end.
    bool HasLinkedPlayer(int32_t playerNumber) override {
        CPlayer* player = FindServerPlayer(playerNumber);
        return player && player->GetServerEnd() && player->GetLink();
    }
    void SetPartyNamedValue(int32_t playerNumber, const std::string& name, float value) override {
        if (CPlayerServer* end = ServerEndOf(playerNumber))
            end->SetNamedValue(name, value);
    }
    void GiveMoney(int32_t playerNumber, int32_t amount) override {
        if (CPlayer* player = FindServerPlayer(playerNumber)) {
            // The amount may be negative and then takes money away. The change comes before
            // SendParty so that the party is sent in its new state.
            player->party.money += amount;
            if (CPlayerServer* end = player->GetServerEnd())
                end->SendParty();
        }
    }
    // Shared evenly among the party's members, then the party is sent.
    void GiveExperience(int32_t playerNumber, float amount) override {
        CPlayer* player = FindServerPlayer(playerNumber);
        if (!player)
            return;
        auto& members = player->party.members;
        // The test keeps the share from being divided by zero members. With 100 points and four
        // members each one gets 25; an empty party gets nothing but is still sent.
        if (!members.empty()) {
            const float share = amount / static_cast<float>(members.size());
            for (CPartyMember& member : members)
                member.stats.AddExperience(share);
        }
        if (CPlayerServer* end = player->GetServerEnd())
            end->SendParty();
    }
    void ResendParty() override {
        if (CPlayerServer* end = ServerEndOf(0))
            end->ResendParty();
    }
    void SetClientTraffic(bool on) override {
        if (CPlayer* own = GetWorldClient().GetOwnPlayer())
            own->trafficLog = on ? 1 : 0;
    }
    void SetServerTraffic(bool on) override {
        if (CPlayer* player = FindServerPlayer(0))
            player->trafficLog = on ? 1 : 0;
    }
    void SetSpeedLog(bool on) override {
        // An empty hook means no one has registered for the time log, and calling it would throw,
        // so the reply is given instead.
        if (SpeedLogHook())
            SpeedLogHook()(on);
        else
            NotAvailable("The client time counting log is");
    }
    std::optional<std::vector<CConsole::SAcknowledgement>> GetAcknowledgements() override {
        NotAvailable("The acknowledgement database is");
        return std::nullopt;
    }
};

} // namespace

// Gives the word from the user's registry settings in scrambled form, or the built-in one when the
// key cannot be opened or the value is missing or empty. An empty word therefore cannot become the
// access word.
std::vector<uint8_t> LoadConsoleAccessWord() {
    CWinRegistry registry;
    std::string word;
    if (registry.Open(ERegistryRoot::CurrentUser, kRegistryRootKey))
        word = registry.GetStringInt("Game Specific Settings", "ConsoleAccessWord", "");
    if (word.empty())
        return CConsole::BuiltInAccessWord();
    return CConsole::ScrambleAccessWord(word);
}

// Passing an empty function takes the hook away again, after which "net time" answers that the log
// is not available.
void SetConsoleSpeedLogHook(std::function<void(bool)> hook) {
    SpeedLogHook() = std::move(hook);
}

CConsole& GetConsole() {
    // The services come first because the console refers to them; statics are destroyed in reverse
    // order, so they also outlast it. The access word is read once, on the first call, and a later
    // change in the registry counts only from the next start of the program.
    static CGameConsoleServices services;
    static CConsole console(services, LoadConsoleAccessWord());
    return console;
}

// The entry for callers that have only a line of text. It uses the one shared console, so an
// unlock made by one caller holds for the others.
void ExecuteConsoleCommand(const std::string& line) {
    GetConsole().ExecuteConsoleCommand(line);
}
