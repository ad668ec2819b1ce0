#pragma once

// CConsole: the console interpreter. It runs one line of console text at a
// time: lines typed into the console window, lines of command files ("exec")
// and the game flow's "exec autoexec.cfg".
//
// A line is a command of the public table (always open), "quit" or "exit", a
// command of the privileged table, or a mission-script statement ('@', '#',
// '$'). The privileged table and the statements open only once the player has
// typed the access word, and stay closed in a network game. Every reply goes
// to the console log channel as one flushed line.
//
// The interpreter reaches the rest of the game only through CServices, so it
// can run (and be tested) without the worlds, the interface or the network;
// the global console (GetConsole) uses the game's own services. It never
// runs anything a line names as a command of the system: file names from a
// line are only opened. Command files that run each other stop at
// kMaxExecDepth. Main thread only.

#include "app/Statistics.h"
#include "net/NetRates.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CNamedValues;

class CConsole {
public:
    // A member of the one-member party that "join" and "server" build.
    struct SPartyMember {
        std::string prototype;
        std::string text;
        std::string name;
        bool operator==(const SPartyMember&) const = default;
    };

    // One entry of the acknowledgement database: its name and its text.
    struct SAcknowledgement {
        std::string name;
        std::string text;
    };

    // Everything the console reaches outside itself. The game's services
    // answer a "not available yet" line on the console channel themselves for
    // parts of the game that do not exist yet.
    class CServices {
    public:
        virtual ~CServices() = default;

        // Game session.
        virtual bool IsNetworkGame() = 0;
        virtual void RequestQuit(int32_t exitCode) = 0;
        // Compiles and runs a world-script text; false with the error text when it fails.
        virtual bool RunScriptText(const std::string& text, std::string& error) = 0;
        // The work folder, ending in a backslash.
        virtual std::string GetWorkPath() = 0;
        virtual void DisconnectClient() = 0;
        virtual void RequestJoin(const std::string& address, const SPartyMember& member) = 0;
        virtual void RequestHost(const std::string& mapName, const SPartyMember& member) = 0;
        virtual void LootAll() = 0;

        // Interface (rectangles in 800x600 interface coordinates).
        virtual void SetConsoleRect(const CStatistics::SRect& rect) = 0;
        virtual void SetConsoleHistoryDepth(int32_t lines) = 0;
        virtual void SetFpsVisible(bool visible) = 0;
        virtual void SetStatisticsWindowRect(const CStatistics::SRect& rect) = 0;
        // A group of the client world's statistics entries (kStatistics* bits) on or off.
        virtual void SetStatisticsGroup(int32_t groupBit, bool on) = 0;
        virtual void StartFade(int32_t milliseconds) = 0;
        // Player-choice mode of the top screen: 1 kick, 2 ban.
        virtual void SetTopScreenPlayerChoice(int32_t mode) = 0;
        // The top screen fills its shop with one item of every kind.
        virtual void FillShopAssortment() = 0;
        // Duration of the last frame in milliseconds; nothing when unknown.
        virtual std::optional<float> GetLastFrameMilliseconds() = 0;

        // Multiplayer session client.
        virtual bool IsSessionClientConnected() = 0;
        // The flag of the session's current game that allows choosing a player to kick or ban.
        virtual bool SessionAllowsPlayerChoice() = 0;
        // Session commands: 0 zone, 2 kick, 3 ban.
        virtual void SendSessionCommand(int32_t command, const std::string& argument) = 0;

        // Players. The named values of a player's party, or null when there
        // is no such player; ownClientPlayer asks for the client's own player
        // whatever the number.
        virtual const CNamedValues* GetPartyNamedValues(int32_t playerNumber, bool ownClientPlayer) = 0;
        // Whether the server has that player and the player has a link.
        virtual bool HasLinkedPlayer(int32_t playerNumber) = 0;
        // Stores a named value in the player's party through its link (and sends it).
        virtual void SetPartyNamedValue(int32_t playerNumber, const std::string& name, float value) = 0;
        virtual void GiveMoney(int32_t playerNumber, int32_t amount) = 0;
        // Shares the amount evenly among the party members, then sends the party.
        virtual void GiveExperience(int32_t playerNumber, float amount) = 0;
        // Player 0's link resends its party (nothing without a player 0).
        virtual void ResendParty() = 0;
        // Traffic display of the client's own player and of the server's player 0.
        virtual void SetClientTraffic(bool on) = 0;
        virtual void SetServerTraffic(bool on) = 0;
        // The main loop's client-speed log.
        virtual void SetSpeedLog(bool on) = 0;
        // The acknowledgement database's entries in table order; nothing when there is none.
        virtual std::optional<std::vector<SAcknowledgement>> GetAcknowledgements() = 0;
    };

    // The client world's statistics groups.
    static constexpr int32_t kStatisticsFps = 1;
    static constexpr int32_t kStatisticsRenderInfo = 2;
    static constexpr int32_t kStatisticsManagers = 4;
    static constexpr int32_t kStatisticsWorldData = 8;

    static constexpr int32_t kMinRate = netrates::kMinRate;
    static constexpr int32_t kMaxRate = netrates::kMaxRate;
    static constexpr int32_t kDefaultRemoteRate = netrates::kDefaultRemoteRate;
    static constexpr int32_t kDefaultLocalRate = netrates::kDefaultLocalRate;
    // Command files running command files stop here, so a file that runs itself ends.
    static constexpr int32_t kMaxExecDepth = 16;
    static constexpr uint8_t kScrambleKey = 0x5A;
    static constexpr const char* kJoinHeroName = "Wanderer";

    // The access word is given in scrambled form (ScrambleAccessWord).
    CConsole(CServices& services, std::vector<uint8_t> scrambledAccessWord);
    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;

    // Runs one line of console text; every outcome is a reply on the console
    // channel or an effect elsewhere.
    void ExecuteConsoleCommand(const std::string& line);

    // Hands prefix + word + (" " + argument)... + suffix to the script engine,
    // at once; a failure replies "Script error: " and the error.
    void RunConsoleScript(const std::string& word, const std::vector<std::string>& arguments, const std::string& prefix,
                          const std::string& suffix);

    bool IsPrivileged() const { return privileged; }
    // Connection rates in bytes per second; the transport keeps them and reads them when it admits a peer.
    int32_t GetRemoteRate() const { return netrates::GetRemoteRate(); }
    int32_t GetLocalRate() const { return netrates::GetLocalRate(); }

    // The lower-case word with every byte combined with kScrambleKey.
    static std::vector<uint8_t> ScrambleAccessWord(std::string_view word);
    // The built-in access word, scrambled.
    static std::vector<uint8_t> BuiltInAccessWord();

private:
    using Arguments = std::vector<std::string>;
    using Handler = void (CConsole::*)(const Arguments&);

    void FillTables();

    // Public commands.
    void CmdConsole(const Arguments& args);
    void CmdLastFps(const Arguments& args);
    void CmdExec(const Arguments& args);
    void CmdKick(const Arguments& args);
    void CmdBan(const Arguments& args);
    void CmdFps(const Arguments& args);
    void CmdRate(const Arguments& args);
    void CmdLocalRate(const Arguments& args);
    // Privileged commands.
    void CmdHelp(const Arguments& args);
    void CmdDebugInfo(const Arguments& args);
    void CmdHistory(const Arguments& args);
    void CmdFilter(const Arguments& args);
    void CmdShow(const Arguments& args);
    void CmdListVar(const Arguments& args);
    void CmdLoadVar(const Arguments& args);
    void CmdGive(const Arguments& args);
    void CmdFadeOut(const Arguments& args);
    void CmdJoin(const Arguments& args);
    void CmdServer(const Arguments& args);
    void CmdMemUsage(const Arguments& args);
    void CmdLootAll(const Arguments& args);
    void CmdNet(const Arguments& args);
    void CmdDisconnect(const Arguments& args);
    void CmdGenerateAcks(const Arguments& args);
    void CmdDays(const Arguments& args);
    void CmdPartyResend(const Arguments& args);

    void KickOrBan(const Arguments& args, int32_t sessionCommand, int32_t choiceMode);
    void SetRate(const Arguments& args, void (*set)(int32_t), const char* usage);
    void RunCommandFile(const std::string& argument);

    CServices& services;
    std::vector<uint8_t> accessWord;
    bool privileged = false;
    int32_t execDepth = 0;
    std::map<std::string, Handler, std::less<>> publicTable;
    std::map<std::string, Handler, std::less<>> privilegedTable;
};

// The access word of the game's console: the "ConsoleAccessWord" value of the
// "Game Specific Settings" section below the settings root key, or the
// built-in word when it is missing or empty; scrambled.
std::vector<uint8_t> LoadConsoleAccessWord();

// The shell's client-speed log switch ("net time"): set by the shell once its
// loop timing exists; an empty hook restores "not available".
void SetConsoleSpeedLogHook(std::function<void(bool)> hook);

// The global console with the game's services, made on first use.
CConsole& GetConsole();

// Runs one line of console text through the global console.
void ExecuteConsoleCommand(const std::string& line);
