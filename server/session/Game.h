#pragma once

// CGame: the game session, one global object (GetGame). It alone decides
// which zone the two worlds hold and when that changes: the main menu, a new
// single game, a loaded game, a trip from zone to zone, the end of the game.
// Screens, the console and the client's packet handlers never change zones
// themselves: they post a request (one slot; a later request replaces an
// earlier one) and the main loop lets HandleRequest carry it out once per
// frame, between world ticks. Saving and loading a game and a zone's working
// copy live in Game_Saves.cpp.
//
// It works on the global worlds, the zone list and the campaign profile.
// What it needs of the interface and the console (which live above the world
// library) goes through a CGameShell the start-up installs; without one those
// steps do nothing. Main thread only.

#include "net/MemoryStream.h"
#include "server/GameMode.h"
#include "server/MapList.h"
#include "server/Party.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

class CDatagramSocket;
class CNetConnection;
struct SInterfaceSavedState;
struct SSessionClientGame;
struct SSessionServerGame;

// The parts of the program above the worlds that the session drives.
class CGameShell {
public:
    virtual ~CGameShell() = default;
    // A console command line ("exec autoexec.cfg").
    virtual void RunConsoleCommand(const std::string& /*line*/) {}
    // Every screen above the bottom one closes; input is reset.
    virtual void PopScreensToBottom() {}
    // The interface's state that saved games keep (null when there is no
    // interface: saves then carry a blank one), and the bottom screen's
    // chance to fill the screen state before a save.
    virtual SInterfaceSavedState* GetInterfaceSavedState() { return nullptr; }
    virtual void PrepareSave() {}
    // The camera's state that saved games keep after the screen state (none
    // without a camera), read back on load: false when the stream does not
    // hold it whole, the camera then unchanged.
    virtual void WriteCameraState(CStream& /*stream*/) {}
    virtual bool ReadCameraState(CStream& /*stream*/) { return true; }
    // The view of a zone that is left, kept in the camera's shortcut of that number.
    virtual void StoreZoneView(int32_t /*shortcut*/) {}
    // The interface's multiplayer status: while set, a lost session
    // connection opens the "disconnect" box that leads to the main menu.
    virtual void SetMultiplayerStatus(bool /*watch*/) {}
    // The interface's zone-change flag (the next frames show the wait state).
    virtual void SetZoneChangeFlag() {}
    // A quest variable of a network game reached the player in battle.
    virtual void ReportQuestEvent(const std::string& /*questName*/, float /*state*/) {}
};

class CGame {
public:
    enum ERequest : int32_t {
        RequestNone = 0,
        RequestMainMenu = 1,
        // Argument: save name; option 1 records the session.
        RequestLoadGame = 2,
        RequestNewSingleGame = 3,
        // Argument: zone name; option: entrance number.
        RequestZoneChange = 4,
        // Argument: server address; the request party goes along.
        RequestJoinGame = 5,
        // Argument: multiplayer zone name; the request party goes along.
        RequestHostGame = 6,
    };

    // The zone built for the main menu and the files it comes from.
    static constexpr const char* kMainMenuZone = CMapList::kMainMenuZone;
    static constexpr const char* kMainMenuMap = CMapList::kMainMenuMap;
    static constexpr const char* kMainMenuObjects = CMapList::kMainMenuObjects;
    // The zone name that ends the game.
    static constexpr const char* kEndOfGameZone = "endofgame";
    // Catch-up after a return to a zone: steps per game hour away, at most
    // this many in all, and the radius woken around the entrance each step.
    static constexpr float kCatchUpStepsPerHour = 100.0f;
    static constexpr int32_t kMaxCatchUpSteps = 1000;
    static constexpr float kCatchUpRadius = 70.0f;
    // A newly built zone starts at this hour (the party's "gtime" then decides).
    static constexpr float kNewZoneHour = 4.0f;
    // Cursor numbers of the interface.
    static constexpr int32_t kCursorNormal = 0;
    static constexpr int32_t kCursorWait = 3;

    CGame();

    // ---- Requests: they only store; the next HandleRequest carries them out ----
    // Drops the network sessions and asks for the main menu.
    void Disconnect();
    void RequestLoad(const std::string& saveName, bool record);
    void RequestNewGame();
    void RequestZone(const std::string& zoneName, int32_t entranceNumber);
    void RequestJoin(const std::string& address, const CParty& joiningParty);
    void RequestHost(const std::string& zoneName, const CParty& hostingParty);

    // Carries out the pending request and clears it.
    void HandleRequest();
    // The world's part of a frame, run inside the renderer's scene by the
    // screens that show the zone (CWorldAccess::DrawWorld): once logged in to
    // a game the client world draws it.
    void DrawFrame();
    // Closes the zone and builds the named one; kind 0 takes the kind from the
    // zone list. A name missing from the list ends the program (except the
    // main menu and the end of the game).
    void ChangeZone(const std::string& zoneName, int32_t kind);
    // Builds or restores the party's zone; 0 on failure.
    int EnterZone(CParty& party);

    // ---- Saves (Game_Saves.cpp) ----
    // Writes the zone being left into the working folder and notes it in the
    // party ("zs." / "zt." + zone). Answers 1; a file that cannot be written
    // ends the program.
    int SaveZone(CParty& party);
    // The world from "mission.sav"'s block; the world's load result or 0.
    int LoadMission(CStream& source);
    // 1 on success, 0 otherwise (with a log line saying why). The saved
    // game's files are read and checked before anything changes: one whose
    // "scenario.sav" cannot be read leads to the main menu; any other fault
    // leaves the running game as it was.
    int LoadGame(const std::string& saveName);
    int SaveGame(const std::string& saveName);

    // ---- Network play (Game_Multiplayer.cpp) ----
    // The hero key the single hero of the network party plays under in the base.
    static constexpr int32_t kBaseHeroKey = 1000011214;
    // The port the zone info's host address names.
    static constexpr uint16_t kZoneInfoPort = 8000;
    // The connect request's password field: zero-padded, cut at its size.
    static constexpr size_t kPasswordFieldSize = 20;
    // The party value that marks the network party as in the base.
    static constexpr const char* kBaseFlagValue = "z.MPGame1";
    // The zone every exit of a mission zone leads back to.
    static constexpr const char* kBaseExitZone = "MPGame1";
    // Own record status: in the base, leaving the base, arrived in the mission.
    static constexpr int32_t kStatusInBase = 1;
    static constexpr int32_t kStatusLeavingBase = 3;
    static constexpr int32_t kStatusInMission = 0;

    // True while a live client session exists; the simulation's game mode follows it.
    bool IsNetworkGame() const;
    // The base zone of a game mode ("bz1mpg".."bz4mpg"; others the first).
    static std::string MultiplayerZoneName(int32_t gameMode);
    std::string GetMultiplayerZoneName() const;
    static std::array<std::byte, kPasswordFieldSize> MakePasswordField(const std::string& password);
    // Creates the session server and a session client connected to it over
    // the loopback address, and prepares the local player.
    void StartHost(const std::string& gameName, int32_t maxPlayers, int32_t gameMode, const std::string& password,
                   bool privateGame, int32_t clientKey);
    // The client session starts logging in to the address (port 8888 unless given).
    void ConnectToServer(const std::string& address, const std::string& password);
    // Drops any server session and makes a fresh client session.
    void CreateClientSession();
    // Replaces the client session by a fresh one.
    void RecreateClientSession();
    void CloseSessions();
    // Leaves network play: the sessions go and the single-play databases come back.
    void ExitMultiplayer();
    // Keeps the mission zone; on a host without its client yet, opens it at once.
    void StartNewGame(const std::string& zoneName);
    // The host builds the mission zone; 1 on success, 0 changing no session.
    int StartMultiplayerZone(const std::string& zoneName);
    // The party goes from the base to the mission, or back.
    void UseNetworkZoneExit();
    void SaveNetworkParty();
    void OnNetworkZoneLoaded();
    // Keeps "z.MPGame1" of the own party; every network tick.
    void UpdateMultiplayerFlag();
    // A client has joined: its party goes to the base.
    void EnterMultiplayerZone();
    // The display text of the current quest; empty without one.
    std::string GetQuestText() const;
    // Quest actions of the leader ("<quest>_1" take, "_2" cancel, "_3" claim).
    void SendQuestAction(const std::string& stateText);
    void ReportQuestCompleted(const std::string& questName);
    // Refreshes the briefings from the client session's variables and quest.
    void UpdateMultiplayerBriefings();
    // The network tick: both live sessions receive, the client's game link
    // is pumped, then the game's own step (NetworkStep), with or without a session. Installed as the tick
    // UpdateNetworkSessions runs (InstallSessionHooks).
    void RunNetworkTick();
    void InstallSessionHooks();
    // The network tick's own step, after both sessions received.
    void NetworkStep();
    // One line on the network log the first time a session player's hero
    // stands in this program's client world: whoever runs two copies of the
    // game sees there that each holds the other's hero.
    void ReportHeroesInView();
    // The network tick's time for a timer reading in milliseconds, in seconds
    // of 1024 milliseconds; a gap over five seconds counts as one. Keeps the reading.
    float NetworkTickSeconds(uint32_t now);
    // The session client is logged in to its server.
    bool IsSessionClientConnected() const;
    // The live client session's first connection (a joined game's link runs over it); null without.
    static CNetConnection* FirstSessionConnection();
    // The client session's own record takes the hero unit key its player link reports.
    static void SetSessionHeroUnitKey(int32_t heroUnitKey);
    void SendSessionCommand(int32_t code, const std::string& argument);
    // The console's start-up commands: host or join with their one-member
    // party as the network party, then leave the base for the zone once the
    // session allows it.
    void ConsoleHost(const std::string& zoneName, const CParty& party);
    void ConsoleJoin(const std::string& address, const CParty& party);
    // The session port (the setting; tests use 0 and the loopback address).
    void SetSessionAddress(std::array<uint8_t, 4> bindAddress, uint16_t port);
    // The address the session sockets bind to (every interface unless set),
    // the port still from the setting.
    void SetSessionBindAddress(std::array<uint8_t, 4> bindAddress);
    uint8_t GetAwayFlag() const { return awayFlag; }
    const std::string& GetStartZone() const { return startZone; }

    void SetShell(CGameShell* newShell) { shell = newShell; }
    // Gives the client world, which does not know the session, its way to
    // ask for a zone change and to leave the game (to this session's
    // RequestZone and Disconnect), and the server world what its scripts
    // show in this view (the session's presentation). Called once where the
    // client world is made.
    void AttachClientWorld();

    int32_t GetPendingRequest() const { return request; }
    const std::string& GetArgument() const { return argument; }
    int32_t GetOption() const { return option; }
    // The screen state stream: filled by the bottom screen before a save, read back after a load.
    CMemoryStream& GetScreenState() { return screenState; }

    // The interface's multiplayer status byte.
    uint8_t statusByte = 0;

private:
    // Restores the zone from its working copy and catches up on the time the
    // party was away; the restore's result.
    int RestoreZone(const SZoneRecord& zone, const CParty& party, const std::string& mapOverride);
    // True (logged) when the saved game cannot be loaded for a fault that
    // keeps the running game: its scenario reads, but the rest does not.
    bool RefusesSavedGame(const std::string& saveName);
    void RunConsoleCommand(const std::string& line);
    // Connects the client world to the world server in-process; the next login sends no party.
    void ConnectLocalClient();
    // The network-game part of HandleRequest: requests 5 and 6.
    void HandleJoinRequest(const std::string& address);
    void HandleHostRequest(const std::string& zoneName);
    // After a new client session: the multiplayer databases, a clean network
    // party and the own record filled from it.
    void PrepareLocalPlayer();
    void SetMultiplayerStatus(bool watch);
    void SetZoneChangeFlag();
    // The console's pending step: leave the base once the session allows it.
    void RunConsoleStart();
    // The game's side of the sessions' hooks.
    SSessionServerGame MakeServerHooks();
    SSessionClientGame MakeClientHooks();
    // A UDP socket on the session address: the session port for a server,
    // any port for a client.
    std::unique_ptr<CDatagramSocket> MakeSessionSocket(bool server);
    uint16_t SessionPort() const;
    void NewClientSession();
    // The server session goes; the world server forgets its share first.
    void ReleaseServerSession();
    // "quest " + name from the texts, else the name.
    static std::string QuestDisplayText(const std::string& quest);
    // A mission zone's working copy: -1 without one, else the restore's result.
    int RestoreZoneFromWorkingCopy(const SZoneRecord& zone);

    int32_t request = RequestNone;
    std::string argument;
    CParty requestParty;
    int32_t option = 0;
    std::string startZone;
    uint8_t awayFlag = 0;
    enum class EConsoleStart { None, HostWaitsForClient, JoinWaitsForZone };
    EConsoleStart consoleStart = EConsoleStart::None;
    // Session player ids and hero keys ReportHeroesInView has logged.
    std::set<std::pair<int32_t, int32_t>> heroesReported;
    // The game mode the host chose (the base zone); 0 on a joining client.
    int32_t sessionGameMode = 0;
    std::array<uint8_t, 4> sessionBindAddress{0, 0, 0, 0};
    uint16_t sessionPort = 8888;
    bool sessionPortSet = false;
    // The tick is not entered again from what it calls.
    bool inNetworkStep = false;
    // The timer reading of the previous network tick (0 before the first).
    uint32_t networkTimerPrevious = 0;
    // The world server's session share is the hosted session server.
    bool hostingShareSet = false;
    CMemoryStream screenState;
    CGameShell* shell = nullptr;
};

CGame& GetGame();
