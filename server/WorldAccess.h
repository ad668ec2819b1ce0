#pragma once

// CWorldAccess: the one narrow door through which the screens, the console,
// the script interpreter and the client world reach the two worlds, the
// camera, the sounds and the game session without knowing those objects.
//
// It holds nothing of its own: every call goes to the global worlds, camera,
// settings and path strings at the moment it is made, so it can never
// disagree with them. The one operation with logic of its own is the thunder
// and lightning script (MakeThunder). Where the object a call forwards to is
// still to come (the network session, the interface's zone-change flag), the
// call does nothing; each such place says so. The view (drawing, music,
// texts) is reached only through the client world and its sound manager,
// never through the interface above.
//
// The world-server and settings operations build with the simulation
// (WorldAccess_Server.cpp); the client-world, party and session operations
// build with the game session (session/WorldAccess.cpp). A simulation file
// may call only the former.
// Main thread only.

#include "core/Math.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CMemoryStream;
class CNamedValues;
class CParty;
class CPartyMember;
class CPlayerClient;
class CTextManager;
class CUnit;
struct SScriptError;

class CWorldAccess {
public:
    // ---- World server ----
    // Player 0's link sets (and sends) the named value "constr.current";
    // nothing while the world server has no player 0.
    static void SetConstructorStage(int32_t stage);
    // Compiles a text into the world server's world script and, with runNow,
    // runs one script step. The error record, when given, gets the
    // compiler's last error. False when compiling failed.
    static bool RunScriptText(const std::string& text, bool runNow, SScriptError* error = nullptr);
    // The console's form: the error as "<message>, line <n>".
    static bool RunScriptText(const std::string& text, bool runNow, std::string& error);
    // The world server's precipitation (EPrecipitation) and its intensity.
    static void SetWeather(int32_t state, float intensity);
    // The world server's time of day in hours, 0 <= t < 24 whatever the clock fields hold.
    static float GetTimeOfDay();
    // Advances every player's game time; negative (or NaN) hours are ignored.
    static void AdvanceGameTime(float hours);
    // Makes the world server hold the zone of these files (its map and static
    // objects), building and closing it only when either name differs.
    static void GetZoneData(const std::string& mapFile, const std::string& objectFile);
    // The enter-view records of the world server's frozen static objects
    // (empty while it holds none), from which a client builds them.
    static const CMemoryStream& GetZoneStream();
    // Puts the world server's unit at the height: moved in the object grid
    // and marked changed (placement channel) only when the height differs.
    static void SetUnitHeight(int32_t unitKey, float z);
    static uint8_t IsServerPaused();
    static void SetServerPaused(uint8_t paused);
    // Thunder at p1 (the sky point), one time in four; otherwise a flash: a
    // light between the points, the sound at p1 and two bolts from p1 to p2.
    // The text goes into the world script, which plays it on its next ticks.
    static void MakeThunder(const CVector3& p1, const CVector3& p2);
    // The script texts MakeThunder compiles: with draw r2, thunder only or a flash.
    static std::string ThunderScript(const CVector3& p1, uint32_t r2);
    static std::string LightningScript(const CVector3& p1, const CVector3& p2, uint32_t r2);

    // ---- Settings ----
    // The setting "BorderFogDistance".
    static float GetFogDistance();
    static void SetFogDistance(float distance);
    // The work folder (saves, maps, configuration) and the data folder
    // (movies), each ending in a backslash (".\" when none was set).
    static std::string GetWorkPath();
    static std::string GetDataPath();

    // ---- Client world (the game session's half) ----
    // Starts a camera path at the client time; 0 when it does not load.
    static int32_t PlayCamera(const std::string& pathName, int32_t option);
    // Loads a camera path and puts the camera at its first key.
    static void LoadCamera(const std::string& pathName);
    static bool IsCameraPlaying();
    // The client world's zone, inside the renderer's scene, once it is logged in.
    static void DrawWorld();
    // Stops every sound channel; with the flag the music stream as well.
    static void StopSounds(bool withMusic);
    static void StopAmbientSounds();
    static void StartAmbientSounds();
    // Plays a music file at once; an empty name plays the setting "DefaultStreamingSound".
    static void PlayMusicFile(std::string_view fileName);
    // The client world's unit under the key, or null.
    static CUnit* GetUnit(int32_t unitKey);
    // The client world's hero units of party members: made under each
    // member's unit key (every armour piece with allArmour, else all but the
    // head's), stopping at the first that cannot be made; and taken out again.
    static void AddMemberObjects(std::span<const CPartyMember> members, bool allArmour);
    static void RemoveMemberObjects(std::span<const CPartyMember> members);
    // The zone exit at the ground point: 1 with its number, else 0 (number -1).
    static int32_t FindExitAt(const CVector3& point, int32_t& exitNumber);
    // Those of the units that stand in the exit; `out` is emptied first.
    static void GetUnitsInExit(std::span<CUnit* const> units, int32_t exitNumber, std::vector<CUnit*>& out);
    // The zone an exit of the client's current zone leads to; empty when unknown.
    static std::string GetExitZoneName(int32_t exitNumber);
    // The client's tick count plus the draw fraction, in ticks.
    static float GetClientTime();
    static uint8_t IsClientPaused();
    // Asks the server to pause or go on.
    static void RequestPause(bool pause);
    // The client world's texts (null only before it is created).
    static CTextManager* GetTextManager();
    // The own player link, or null.
    static CPlayerClient* GetPlayerClient();

    // ---- Party, player and session ----
    // The own player's party, or null before the client has a player.
    static CParty* GetParty();
    static std::string GetPartyZone();
    // A named value of the own party; 0 without a party.
    static float GetPartyValue(std::string_view name);
    // The own party's values whose names begin with the prefix; `out` is
    // emptied first (and stays empty without a party).
    static void CopyPartyValues(std::string_view prefix, CNamedValues& out);
    // In a network game the own party's value; otherwise the value in the
    // party of the world server's player 0, or 0 when there is none.
    static float GetPlayerValue(std::string_view name);
    // As CopyPartyValues, from the party GetPlayerValue reads.
    static void CopyPlayerValues(std::string_view prefix, CNamedValues& out);
    // Leaves the zone through an exit (through the session in a network game).
    static void UseZoneExit(int32_t exitNumber);
    // The own link asks to leave the zone (the value goes with it) and is out of the zone.
    static void LeaveZone(int32_t value);
    // Out of the zone: the own link stores the network party and asks to come back.
    static void ReturnToZone();
    // The own link asks the server for the zone and entrance.
    static void GoToZone(std::string_view zoneName, int32_t entrance);
    // Makes the client world drop its own player's link. False when the
    // client world has no player link to drop.
    static bool DisconnectClient();
};
