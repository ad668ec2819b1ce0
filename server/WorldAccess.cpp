#include "server/WorldAccess.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "audio/SoundManager.h"
#include "core/NamedValues.h"
#include "environment/Terrain.h"
#include "net/PlayerClient.h"
#include "net/PlayerServer.h"
#include "script/Script.h"
#include "server/Game.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/MapObject.h"
#include "world/Unit.h"
#include "world/World.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr float kHoursPerDay = 24.0f;
// The named value a constructor screen's stage is kept and sent under.
constexpr const char* kConstructorStageValue = "constr.current";

// One draw in four makes thunder only; the others a flash.
constexpr uint32_t kThunderOnlyMask = 3;
// Thunder has sound files 1..4, the flash 1..3.
constexpr uint32_t kThunderSounds = 4;
constexpr uint32_t kLightningSounds = 3;

// The texts go into the world script as they stand; every number is written with "%f".
constexpr const char* kThunderText = "WorldScript(CreateFX( %f,%f,%f,60,150,\"nature\\thunder\\%i.wav\" ) )";
constexpr const char* kLightningText =
    "WorldScript(CreatePointLight(1,%f,%f,%f,80,255,255,255 ) "
    "CreateFX( %f,%f,%f,60,150,\"nature\\lightning\\%i.wav\" ) "
    "CreateLightning(1,%f,%f,%f,%f,%f,%f,-7)Sleep(1) DeleteLightning(1) "
    "Sleep(1)CreateLightning(2,%f,%f,%f,%f,%f,%f,-7)Sleep(1) DeleteLightning(2) DeletePointLight(1) )";

// printf into a string of the size the text needs ("%f" of a large float is long).
template <typename... Args> std::string Format(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Folder strings end in a backslash; an unset one is the current folder.
std::string FolderOrCurrent(const std::string& folder) {
    return folder.empty() ? std::string(".\\") : folder;
}

CPlayerClient* OwnLink() {
    return GetWorldClient().GetPlayerClient();
}

// The party the player values come from: the own party in a network game,
// else that of the world server's player 0 (null when there is none).
CParty* PlayerValueParty() {
    if (GetGame().IsNetworkGame())
        return CWorldAccess::GetParty();
    CPlayer* first = GetWorldServer().GetPlayer(0);
    return first ? &first->party : nullptr;
}

void CopyValues(const CParty* party, std::string_view prefix, CNamedValues& out) {
    if (party)
        party->values.CopyByPrefix(prefix, out);
    else
        out.Clear();
}

} // namespace

// ---- World server ----

void CWorldAccess::SetConstructorStage(int32_t stage) {
    CPlayer* first = GetWorldServer().GetPlayer(0);
    if (CPlayerServer* end = first ? first->GetServerEnd() : nullptr)
        end->SetNamedValue(kConstructorStageValue, static_cast<float>(stage));
}

bool CWorldAccess::RunScriptText(const std::string& text, bool runNow, SScriptError* error) {
    CScript& script = GetWorldServer().GetWorldScript();
    const bool compiled = script.Load(text) != 0;
    // A world script's first calls run at the next script tick; this is it.
    if (compiled && runNow)
        script.Segment();
    if (error)
        *error = script.GetError();
    return compiled;
}

bool CWorldAccess::RunScriptText(const std::string& text, bool runNow, std::string& error) {
    SScriptError last;
    const bool compiled = RunScriptText(text, runNow, &last);
    error = last.message + ", line " + std::to_string(last.line);
    return compiled;
}

void CWorldAccess::SetWeather(int32_t state, float intensity) {
    GetWorldServer().SetPrecipitation(state, intensity);
}

float CWorldAccess::GetTimeOfDay() {
    const CWorldServer& world = GetWorldServer();
    float hour = std::fmod(static_cast<float>(world.tickCounter) * world.clockRate + world.clockOffset, kHoursPerDay);
    // A clock set back before tick 0 leaves a negative offset, and fmod keeps
    // the sign; a hair below 0 plus a day rounds to a full 24.
    if (hour < 0.0f)
        hour += kHoursPerDay;
    if (!(hour < kHoursPerDay))
        hour = 0.0f;
    return hour;
}

void CWorldAccess::AdvanceGameTime(float hours) {
    if (hours >= 0.0f)
        GetWorldServer().AdvanceGameTime(hours);
}

void CWorldAccess::GetZoneData(const std::string& mapFile, const std::string& objectFile) {
    GetWorldServer().ReloadZoneIfChanged(mapFile, objectFile);
}

const CMemoryStream& CWorldAccess::GetZoneStream() {
    return GetWorldServer().GetStaticObjectsStream();
}

void CWorldAccess::SetUnitHeight(int32_t unitKey, float z) {
    CWorldServer& world = GetWorldServer();
    auto* unit = dynamic_cast<CMapObject*>(world.GetUnitById(unitKey));
    if (!unit || unit->localPosition.z == z)
        return;
    const CVector3 target{unit->localPosition.x, unit->localPosition.y, z};
    // A unit the grid cannot move stays where it was: nothing to tell the clients.
    if (world.GetObjectGrid().Move(unit, target))
        unit->SetChanged(UpdateChannelPlacement);
}

uint8_t CWorldAccess::IsServerPaused() {
    return GetWorldServer().paused;
}

void CWorldAccess::SetServerPaused(uint8_t paused) {
    GetWorldServer().paused = paused;
}

std::string CWorldAccess::ThunderScript(const CVector3& p1, uint32_t r2) {
    const int sound = static_cast<int>(r2 % kThunderSounds) + 1;
    return Format(kThunderText, double{p1.x}, double{p1.y}, double{p1.z}, sound);
}

std::string CWorldAccess::LightningScript(const CVector3& p1, const CVector3& p2, uint32_t r2) {
    const int sound = static_cast<int>(r2 % kLightningSounds) + 1;
    const CVector3 c{(p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f, (p1.z + p2.z) * 0.5f};
    const double x1 = p1.x, y1 = p1.y, z1 = p1.z, x2 = p2.x, y2 = p2.y, z2 = p2.z;
    return Format(kLightningText, double{c.x}, double{c.y}, double{c.z}, x1, y1, z1, sound, x1, y1, z1, x2, y2, z2, x1,
                  y1, z1, x2, y2, z2);
}

void CWorldAccess::MakeThunder(const CVector3& p1, const CVector3& p2) {
    CIsaacRandom& random = GetIsaacRandom();
    const uint32_t r1 = random.Next();
    const uint32_t r2 = random.Next();
    const std::string text = (r1 & kThunderOnlyMask) == 0 ? ThunderScript(p1, r2) : LightningScript(p1, p2, r2);
    RunScriptText(text, false);
}

// ---- Client world ----

int32_t CWorldAccess::PlayCamera(const std::string& pathName, int32_t option) {
    // The first key falls due now; a path without keys does not start.
    CCamera& camera = GetCamera();
    if (!camera.LoadPath(pathName, option))
        return 0;
    return camera.StartPath(GetClientTime()) ? 1 : 0;
}

void CWorldAccess::LoadCamera(const std::string& pathName) {
    CCamera& camera = GetCamera();
    if (camera.LoadPath(pathName, 0))
        camera.ApplyPathStart();
}

bool CWorldAccess::IsCameraPlaying() {
    return (GetCamera().flags & CCamera::Playing) != 0;
}

void CWorldAccess::DrawWorld() {
    GetGame().DrawFrame();
}

void CWorldAccess::StopSounds(bool withMusic) {
    GetWorldClient().GetSounds().StopAllSounds(withMusic);
}

void CWorldAccess::StopAmbientSounds() {
    if (CTerrain* terrain = GetWorldClient().GetTerrain())
        terrain->StopAmbient();
}

void CWorldAccess::StartAmbientSounds() {
    // The terrain's tick plays the ground's loops and one-shots from now on.
    if (CTerrain* terrain = GetWorldClient().GetTerrain())
        terrain->options |= CTerrain::kAmbientSounds;
}

void CWorldAccess::PlayMusicFile(std::string_view fileName) {
    const std::string name = fileName.empty() ? GetGameSettings().DefaultStreamingSound : std::string(fileName);
    GetWorldClient().GetSounds().PlayStream(name, CSoundManager::kSwitchNow);
}

CUnit* CWorldAccess::GetUnit(int32_t unitKey) {
    return dynamic_cast<CUnit*>(GetWorldClient().GetUnitById(unitKey));
}

void CWorldAccess::AddMemberObjects(std::span<const CPartyMember> members, bool allArmour) {
    GetWorldClient().AddMemberObjects(members, allArmour);
}

void CWorldAccess::RemoveMemberObjects(std::span<const CPartyMember> members) {
    GetWorldClient().RemoveMemberObjects(members);
}

int32_t CWorldAccess::FindExitAt(const CVector3& point, int32_t& exitNumber) {
    exitNumber = -1;
    return GetWorldClient().FindZoneExitAt(point, &exitNumber) ? 1 : 0;
}

void CWorldAccess::GetUnitsInExit(std::span<CUnit* const> units, int32_t exitNumber, std::vector<CUnit*>& out) {
    out.clear();
    const CWorldClient& client = GetWorldClient();
    for (CUnit* unit : units) {
        int32_t found = -1;
        if (unit && !unit->IsDead() && client.FindZoneExitAt(unit->localPosition, &found) && found == exitNumber)
            out.push_back(unit);
    }
}

std::string CWorldAccess::GetExitZoneName(int32_t exitNumber) {
    const std::vector<CZoneExit>& exits = GetWorldClient().GetZoneExits();
    if (exitNumber < 0 || static_cast<size_t>(exitNumber) >= exits.size())
        return {};
    return exits[static_cast<size_t>(exitNumber)].target;
}

float CWorldAccess::GetClientTime() {
    const CWorldClient& world = GetWorldClient();
    return static_cast<float>(world.tickCounter) + world.GetInterpolationFraction();
}

uint8_t CWorldAccess::IsClientPaused() {
    return GetWorldClient().paused;
}

void CWorldAccess::RequestPause(bool pause) {
    GetWorldClient().RequestPause(pause);
}

CTextManager* CWorldAccess::GetTextManager() {
    return GetWorldClient().GetTexts();
}

CPlayerClient* CWorldAccess::GetPlayerClient() {
    return OwnLink();
}

// ---- Party, player and session ----

CParty* CWorldAccess::GetParty() {
    CPlayer* own = GetWorldClient().GetOwnPlayer();
    return own ? &own->party : nullptr;
}

std::string CWorldAccess::GetPartyZone() {
    const CParty* party = GetParty();
    return party ? party->zoneName : std::string();
}

float CWorldAccess::GetPartyValue(std::string_view name) {
    const CParty* party = GetParty();
    return party ? party->values.Get(name) : 0.0f;
}

void CWorldAccess::CopyPartyValues(std::string_view prefix, CNamedValues& out) {
    CopyValues(GetParty(), prefix, out);
}

float CWorldAccess::GetPlayerValue(std::string_view name) {
    const CParty* party = PlayerValueParty();
    return party ? party->values.Get(name) : 0.0f;
}

void CWorldAccess::CopyPlayerValues(std::string_view prefix, CNamedValues& out) {
    CopyValues(PlayerValueParty(), prefix, out);
}

void CWorldAccess::UseZoneExit(int32_t exitNumber) {
    // In a network game the session takes the party through the exit; the
    // multiplayer session comes later, so the exit is not used there yet.
    if (GetGame().IsNetworkGame())
        return;
    if (CPlayerClient* link = OwnLink())
        link->SendUseZoneExit(exitNumber);
}

// The interface's zone-change flag, which LeaveZone, ReturnToZone and
// GoToZone set first, comes with the interface's screens.

void CWorldAccess::LeaveZone(int32_t value) {
    if (CPlayerClient* link = OwnLink())
        link->SendLeaveZone(value);
}

void CWorldAccess::ReturnToZone() {
    // Nothing is sent unless the link is out of the zone.
    if (CPlayerClient* link = OwnLink())
        link->SendReturnToZone();
}

void CWorldAccess::GoToZone(std::string_view zoneName, int32_t entrance) {
    if (CPlayerClient* link = OwnLink())
        link->SendGoToZone(zoneName, entrance);
}

bool CWorldAccess::DisconnectClient() {
    CPlayer* own = GetWorldClient().GetOwnPlayer();
    if (!own || !own->GetLink())
        return false;
    // The main loop sees the broken link and leaves the game.
    own->Disconnect();
    return true;
}

float CWorldAccess::GetFogDistance() {
    return GetGameSettings().BorderFogDistance;
}

void CWorldAccess::SetFogDistance(float distance) {
    GetGameSettings().BorderFogDistance = distance;
}

std::string CWorldAccess::GetWorkPath() {
    return FolderOrCurrent(WorkPath);
}

std::string CWorldAccess::GetDataPath() {
    return FolderOrCurrent(CdRomPath);
}
