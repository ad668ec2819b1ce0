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

#include <cstdint>
#include <string>

struct SInterfaceSavedState;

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

    // The network flag lives in the game mode the simulation reads.
    bool IsNetworkGame() const { return GetGameMode().IsNetworkGame(); }
    // Replaces the multiplayer session client by a fresh one (none exists yet).
    void RestartSessionClient() {}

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

    int32_t request = RequestNone;
    std::string argument;
    CParty requestParty;
    int32_t option = 0;
    std::string startZone;
    uint8_t awayFlag = 0;
    CMemoryStream screenState;
    CGameShell* shell = nullptr;
};

CGame& GetGame();
