#include "server/WorldAccess.h"

// The operations of the world access that reach the client world, the
// camera, the sounds and the game session. Those that reach only the world
// server and the settings are the simulation's (server/WorldAccess_Server.cpp).

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "audio/SoundManager.h"
#include "core/NamedValues.h"
#include "environment/Terrain.h"
#include "client/PlayerClient.h"
#include "server/session/Game.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

namespace {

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
    return GetClientWorldTime();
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
    // In a network game the session takes the party between base and mission.
    if (GetGame().IsNetworkGame()) {
        GetGame().UseNetworkZoneExit();
        return;
    }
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
