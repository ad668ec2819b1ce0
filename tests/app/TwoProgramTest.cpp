// Network play between two running copies of the game: two headless
// programs, each on its own copy of the demo folder and its own settings,
// talk over UDP on 127.0.0.1 only. The host's autoexec.cfg runs "server
// gz1g" on a port the system chooses, which the host logs; the joiner's runs
// "join 127.0.0.1:<that port>". The joiner gets its game link, loads gz1g
// from the host's join snapshot and receives the map package's message file
// byte-identical; each world holds the other's hero; when the host ends, the
// joiner learns at once that the server is gone.
//
// The programs run in real time: every wait has a bound of tens of seconds
// and a program still running when the test ends is killed.

#include "app/Console.h"
#include "app/GameSettings.h"
#include "app/StartupOptions.h"
#include "tests/support/SharedDemoDataSet.h"
#include "tests/support/TempDir.h"
#include "tools/DemoNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds of the waits, in real time.
constexpr auto kStartBound = 60s;
constexpr auto kJoinBound = 90s;
constexpr auto kEndBound = 30s;

// What the joiner logs once the base's and then the hosted zone's data are loaded.
constexpr const char* kBaseLoaded = "Zone loaded: bz1mpg,";
constexpr const char* kHostedZoneLoaded = "Zone loaded: gz1g,";
// What a program logs when a session player's hero stands in its client world.
std::string HeroInView(const std::string& playerName) {
    return "of session player \"" + playerName + "\" is in this world";
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One running copy of the game, its output (standard output and the
// console's copy of the log on standard error) in a file. Killed with the
// object when it still runs.
class CGameProgram {
public:
    CGameProgram(const fs::path& folder, const fs::path& settings, const fs::path& logFile,
                 const std::vector<std::string>& arguments)
        : log(logFile) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text = *entry;
            const std::string_view name = text.substr(0, text.find('='));
            if (name != "QV_SETTINGS_DIR" && name != "QV_CONSOLE_LOG" && name != "SDL_VIDEODRIVER" &&
                name != "SDL_AUDIODRIVER")
                environment.emplace_back(text);
        }
        environment.push_back("QV_SETTINGS_DIR=" + settings.string());
        environment.push_back("QV_CONSOLE_LOG=1");
        environment.push_back("SDL_VIDEODRIVER=offscreen");
        environment.push_back("SDL_AUDIODRIVER=dummy");
        environment.push_back("ALSOFT_DRIVERS=null");
        std::vector<std::string> words{QV_GAME_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        // Everything the child needs is made before the fork.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string folderText = folder.string();
        const int output = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output < 0)
            return;
        pid = fork();
        if (pid == 0) {
            if (chdir(folderText.c_str()) != 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0)
                _exit(127);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(output);
    }
    ~CGameProgram() {
        if (pid > 0 && !exitStatus) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    CGameProgram(const CGameProgram&) = delete;
    CGameProgram& operator=(const CGameProgram&) = delete;

    bool Started() const { return pid > 0; }
    std::string Log() const { return ReadText(log); }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

    // Waits until the condition holds on the log; false when the bound passed
    // or the program ended first.
    bool WaitFor(const std::function<bool(const std::string&)>& condition, std::chrono::seconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            if (condition(Log()))
                return true;
            if (Ended())
                return condition(Log());
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool WaitForLine(const std::string& text, std::chrono::seconds bound) {
        return WaitFor([&](const std::string& written) { return written.find(text) != std::string::npos; }, bound);
    }

    // Asks the program to end as its quit command does; its exit status, or
    // nothing when it did not end within the bound.
    std::optional<int> Stop(std::chrono::seconds bound) {
        if (pid <= 0)
            return std::nullopt;
        if (!exitStatus)
            kill(pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!Ended() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return exitStatus;
    }

private:
    bool Ended() {
        if (exitStatus)
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitStatus.has_value();
    }

    fs::path log;
    pid_t pid = -1;
    std::optional<int> exitStatus;
};

// The console's access word in clear: the built-in one, unscrambled.
std::string AccessWord() {
    std::string word;
    for (const uint8_t byte : CConsole::BuiltInAccessWord())
        word += static_cast<char>(byte ^ CConsole::kScrambleKey);
    return word;
}

// A copy of the demo folder with its own settings: a window instead of the
// full screen, no start movie, the system's choice of session port, and the
// console's lines for the start.
struct SGameCopy {
    SGameCopy(const CTempDir& root, const std::string& name, const std::vector<std::string>& autoexec)
        : folder(root / name), settings(root / (name + "-settings")), log(root / (name + ".log")) {
        fs::copy(SharedDemoDataSet(), folder, fs::copy_options::recursive);
        std::ofstream(folder / "config" / "movie.ini") << "[Start]\nmovies=\n";
        std::ofstream script(folder / "autoexec.cfg");
        for (const std::string& line : autoexec)
            script << line << "\n";
        fs::create_directories(settings);
        const char* previous = std::getenv("QV_SETTINGS_DIR");
        const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("QV_SETTINGS_DIR", settings.c_str(), 1);
        CGameSettings stored;
        stored.FullScreen = 0;
        stored.SessionPort = 0;
        written = stored.Save(kRegistryRootKey);
        if (saved)
            setenv("QV_SETTINGS_DIR", saved->c_str(), 1);
        else
            unsetenv("QV_SETTINGS_DIR");
    }

    fs::path folder;
    fs::path settings;
    fs::path log;
    bool written = false;
};

// Sessions on the loopback address only; the host starts on the demo zone,
// whose start runs autoexec.cfg once the zone stands.
constexpr const char* kSessionAddressArgument = "-sessionaddress_127.0.0.1";
const std::vector<std::string> kArguments{kSessionAddressArgument, "demo.mpr", "demo.mob"};

// The text comes in the log after the first line that holds the mark.
bool LoggedAfter(const std::string& log, const std::string& mark, const std::string& text) {
    const size_t at = log.find(mark);
    return at != std::string::npos && log.find(text, at) != std::string::npos;
}

TEST(TwoProgramTest, AJoinerPlaysInTheHostsZoneAndLearnsWhenTheHostEnds) {
    CTempDir root;
    SGameCopy hostCopy(root, "host", {AccessWord(), "filter net", "server gz1g"});
    ASSERT_TRUE(hostCopy.written);
    CGameProgram host(hostCopy.folder, hostCopy.settings, hostCopy.log, kArguments);
    ASSERT_TRUE(host.Started());

    // The port the system chose, from the host's log.
    const std::regex listening(R"(Session server listening on 127\.0\.0\.1:(\d+))");
    std::smatch match;
    std::string hostLog;
    ASSERT_TRUE(host.WaitFor(
        [&](const std::string& log) {
            hostLog = log;
            return std::regex_search(hostLog, match, listening);
        },
        kStartBound))
        << host.Log();
    const std::string port = match[1];
    ASSERT_NE(port, "0");

    // The joiner's copy lacks the package's message file: it comes from the host.
    const std::string package = std::string(kDemoPackageName) + ".mq";
    SGameCopy joinCopy(root, "join", {AccessWord(), "filter net", "join 127.0.0.1:" + port});
    ASSERT_TRUE(joinCopy.written);
    ASSERT_TRUE(fs::remove(joinCopy.folder / "maps" / package));
    // The joiner starts on the demo map (a start without one waits in the
    // main menu for the player), whose start runs the join.
    CGameProgram joiner(joinCopy.folder, joinCopy.settings, joinCopy.log, kArguments);
    ASSERT_TRUE(joiner.Started());

    // The joiner stands in the base first, then loads the zone the host runs.
    ASSERT_TRUE(joiner.WaitFor(
        [](const std::string& log) { return LoggedAfter(log, kBaseLoaded, kHostedZoneLoaded); }, kJoinBound))
        << joiner.Log() << "\n---- host\n" << host.Log();
    // The host took the joiner's game link after its session login.
    const std::string hostLogNow = host.Log();
    const size_t joinerLogin = hostLogNow.rfind("Accepting client from 127.0.0.1:");
    ASSERT_NE(joinerLogin, std::string::npos) << hostLogNow;
    EXPECT_NE(hostLogNow.find("Accepted player ", joinerLogin), std::string::npos) << hostLogNow;

    // Each holds the other's hero (and its own).
    const std::string hostHero = "Serv";
    const std::string joinerHero = CConsole::kJoinHeroName;
    EXPECT_TRUE(joiner.WaitForLine(HeroInView(hostHero), kEndBound)) << joiner.Log();
    EXPECT_TRUE(host.WaitForLine(HeroInView(joinerHero), kEndBound)) << host.Log();
    EXPECT_TRUE(joiner.WaitForLine(HeroInView(joinerHero), kEndBound)) << joiner.Log();
    EXPECT_TRUE(host.WaitForLine(HeroInView(hostHero), kEndBound)) << host.Log();

    // The message file came whole and unchanged.
    const fs::path received = joinCopy.folder / "maps" / package;
    ASSERT_TRUE(joiner.WaitFor([&](const std::string&) { return fs::exists(received); }, kEndBound));
    EXPECT_EQ(ReadWholeFile(received), ReadWholeFile(hostCopy.folder / "maps" / package));

    // The host goes: the joiner hears it at once, not after the silence time-out.
    EXPECT_EQ(host.Stop(kEndBound), 0) << host.Log();
    EXPECT_TRUE(joiner.WaitForLine("CONNECTION LOST server link is lost, entering idle", kEndBound))
        << joiner.Log();
    EXPECT_EQ(joiner.Stop(kEndBound), 0) << joiner.Log();
}

} // namespace
