// Zone loading and zone exits of the client world. A map packet replaces
// everything zone-specific: the clock, the exits, the terrain, the grids,
// the textures, the sky, the light tables, sound, music and unit skins; the
// zone's frozen static objects come from this program's own server world.
//
// The packet comes from a peer in a network game, so it is read whole and
// its file names checked before anything of the old zone goes: only the
// files of a zone in the local zone list (or those this program's own
// server world holds) are loaded, and only as plain names inside the maps
// folder. A refused or failed load answers 0; the caller drops the link and
// the main loop goes back to the main menu. Nothing here ends the program.
//
// Zone exits: the first usable exit (target not "none", compared exactly)
// that holds a point is the one a unit stands in; the effects mark every exit
// whose target is not "none" in any case.

#include "client/WorldClient.h"

#include "client/Camera.h"
#include "client/UnitSkin.h"

#include "core/StringUtil.h"
#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "audio/MoviePlayer.h"
#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "core/AsciiCase.h"
#include "environment/ParticleManager.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "environment/TerrainPrint.h"
#include "items/ItemManager.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "client/PlayerClient.h"
#include "platform/FileSystem.h"
#include "render/TextureManager.h"
#include "server/GameMode.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Frames of the loading-progress movie reached by the steps of a load.
constexpr int32_t kProgressLoadStart = 8;
constexpr int32_t kProgressObjectsCleared = 9;
constexpr int32_t kProgressTexturesFreed = 10;
constexpr int32_t kProgressZoneReady = 11;
// The island of a zone the zone list does not place.
constexpr const char* kDefaultIsland = "ruvev";
// The zone that plays the final theme instead of its island's.
constexpr const char* kFinalZone = "gz20g";
constexpr const char* kFinalTheme = "final";
// An exit with this target cannot be used.
constexpr const char* kNoTarget = "none";
constexpr int32_t kCaveLighting = 1;
// One grid cell covers this many world units on each side.
constexpr float kGridCellUnits = 16.0f;
// The terrain's relight interval is given in ticks of this many milliseconds.
constexpr int32_t kRelightTickMilliseconds = 66;
// The sky textures of a cave (the dome stands still) and of the open air (it turns).
constexpr const char* kCaveSky = "Sky01";
constexpr const char* kOpenSky = "Sky00";
// A cave's echo: reverb level, delay and decay.
constexpr float kCaveReverb[3] = {0.3f, 1.0f, 3.0f};
// Updates an exit effect runs through at once, so that it already shows when the zone appears.
constexpr int32_t kExitEffectWarmUp = 20;

std::string ToLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsFileOf(const std::string& sent, const std::string& base, const char* extension) {
    return !base.empty() && EqualsNoCase(sent, base + extension);
}

// Whether this program's own server world holds the zone of these files.
bool ServerHoldsZone(const std::string& mapName, const std::string& objectName) {
    const CWorldServer& server = GetWorldServer();
    return !server.GetMapFile().empty() && EqualsNoCase(mapName, server.GetMapFile()) &&
           EqualsNoCase(objectName, server.GetObjectFile());
}

// The files of a zone this program knows: those of a zone in the zone list,
// the main menu's, or those its own server world has loaded.
bool IsKnownZone(const std::string& mapName, const std::string& objectName) {
    if (ServerHoldsZone(mapName, objectName))
        return true;
    if (EqualsNoCase(mapName, CMapList::kMainMenuMap) && EqualsNoCase(objectName, CMapList::kMainMenuObjects))
        return true;
    for (const SZoneRecord& zone : GetMapList().zones)
        if (IsFileOf(mapName, zone.mapFile, ".mpr") && IsFileOf(objectName, zone.objectFile, ".mob"))
            return true;
    return false;
}

// The full path of the zone's map, or "" (with the reason) when the names
// may not be loaded.
std::string CheckZoneFiles(const SClientZone& zone, std::string& problem) {
    if (!IsBareFileName(zone.mapName) || (!zone.objectName.empty() && !IsBareFileName(zone.objectName))) {
        problem = "the files \"" + zone.mapName + "\", \"" + zone.objectName + "\" are not names in the maps folder";
        return {};
    }
    if (!IsKnownZone(zone.mapName, zone.objectName)) {
        problem = "the files \"" + zone.mapName + "\", \"" + zone.objectName + "\" are no zone of the zone list";
        return {};
    }
    const std::string path = CWorldServer::ResolveMapPath(zone.mapName);
    if (path.empty()) {
        problem = "the map name \"" + zone.mapName + "\" cannot be used";
        return {};
    }
    if (platform::FileSize(platform::ResolveDataPath(path)).value_or(0) == 0) {
        problem = "the map \"" + path + "\" is missing";
        return {};
    }
    return path;
}

// An exit's numbers place its shimmer and its deployment on the map, through
// conversions to whole tiles that a number that is not finite would break.
bool HasOnlyFiniteNumbers(const CZoneExit& exit) {
    for (const float value : {exit.passTime, exit.deployX1, exit.deployY1, exit.deployX2, exit.deployY2, exit.x1,
                              exit.y1, exit.x2, exit.y2, exit.viewAngle, exit.deployAngle, exit.angle})
        if (!std::isfinite(value))
            return false;
    return true;
}

// Reads the packet whole; false (with the reason) when it is cut short or damaged.
bool ReadZone(CMemoryStream& in, SClientZone& zone, std::string& problem) {
    zone.serverTick = in.ReadInt32();
    zone.mapName = CStream::ReadString(in);
    zone.objectName = CStream::ReadString(in);
    const int32_t exitCount = in.ReadInt32();
    if (!in.good) {
        problem = "cut short before the zone exits";
        return false;
    }
    // Each exit takes at least its fixed fields and the target's terminator:
    // a count the bytes left cannot hold is refused before anything is made.
    const int64_t exitBytes = CZoneExit::MinStreamSize(in.dataVersion);
    const int64_t bytesLeft = static_cast<int64_t>(in.GetLength()) - in.GetPosition();
    if (exitCount < 0 || static_cast<int64_t>(exitCount) * exitBytes > bytesLeft) {
        problem = "zone exit count " + std::to_string(exitCount) + " with " + std::to_string(bytesLeft) + " bytes left";
        return false;
    }
    zone.exits.resize(static_cast<size_t>(exitCount));
    for (CZoneExit& exit : zone.exits)
        exit.Read(in);
    if (!in.good) {
        problem = "zone exits cut short";
        return false;
    }
    for (size_t i = 0; i < zone.exits.size(); ++i)
        if (!HasOnlyFiniteNumbers(zone.exits[i])) {
            problem = "zone exit " + std::to_string(i) + " holds a number that is not finite";
            return false;
        }
    zone.skyKind = in.ReadInt32();
    if (!in.good) {
        problem = "cut short before the lighting mode";
        return false;
    }
    std::string error;
    if (!CUnitSnapshot::Read(in, zone.units, zone.looks, &error)) {
        problem = "unit looks: " + error;
        return false;
    }
    return true;
}

} // namespace

int CWorldClient::LoadMap(CMemoryStream& zoneData) {
    SClientZone loaded;
    std::string problem;
    std::string mapPath;
    if (ReadZone(zoneData, loaded, problem))
        mapPath = CheckZoneFiles(loaded, problem);
    if (mapPath.empty()) {
        Log(ELogChannel::Net) << "Zone data refused: " << problem << std::endl;
        return 0;
    }

    RecordCall("OnNetworkZoneLoaded");
    if (const auto& hooks = GetSessionHooks(); hooks.networkZoneLoaded)
        hooks.networkZoneLoaded();
    CSoundManager& sounds = GetSounds();
    sounds.SetSfxVolume(0);
    sounds.StopAllSounds(true);

    tickCounter = loaded.serverTick;
    zone = std::move(loaded);
    lightingMode = zone.skyKind;
    // In a network game this program's server world follows the zone; in
    // single play it is the sender and holds the zone already.
    if (GetGameMode().IsNetworkGame())
        CWorldAccess::GetZoneData(zone.mapName, zone.objectName);
    ShowLoadingProgress(kProgressLoadStart);

    bloodPrints.clear();
    footPrints.clear();
    firePrints.clear();
    ReleaseZoneExitEffects();
    ResetZoneState();
    ClearObjects();
    if (CItemManager* items = GetItemManager())
        items->ReleaseAll();
    if (CSpellManager* spells = GetSpellManager())
        spells->ReleaseAll();
    if (particleManager)
        particleManager->UpdateAfterLoad();
    ShowLoadingProgress(kProgressObjectsCleared);

    if (terrain)
        terrain->UnloadSectors();
    // A new zone starts without the last zone's composed files and released textures.
    if (textureManager) {
        textureManager->DeleteCachedTextures();
        textureManager->DeleteReleased();
    }
    ShowLoadingProgress(kProgressTexturesFreed);

    const std::string partyZone = ownPlayer ? ownPlayer->party.zoneName : std::string();
    islandName = kDefaultIsland;
    if (const SZoneRecord* record = GetMapList().FindZone(partyZone); record && !record->island.empty())
        islandName = ToLower(record->island);
    const bool cave = lightingMode == kCaveLighting;
    if (!terrain || !terrain->LoadMap(mapPath, islandName, cave)) {
        Log(ELogChannel::Net) << "Zone data refused: can't load terrain or map file \"" << mapPath << "\"" << std::endl;
        EndLoadingProgress();
        return 0;
    }

    const auto cells = [](float size) {
        return static_cast<uint32_t>(std::max(std::nearbyint(size), 0.0f) / kGridCellUnits);
    };
    for (CClientObjectGrid* grid : {&objectGrid, &effectGrid})
        grid->Resize(cells(terrain->sizeX), cells(terrain->sizeY));
    // The camera keeps its focus on this map and samples its ground.
    if (camera)
        camera->SetGroundExtent(terrain->sizeX, terrain->sizeY);

    const CGameSettings& settings = GetGameSettings();
    if (settings.EnableWaterWaves == 0)
        terrain->options &= ~CTerrain::kWaterWaves;
    if (cave)
        terrain->options |= CTerrain::kWaterWaves;
    if (settings.EnableSelfShadowing == 0)
        terrain->options &= ~CTerrain::kSelfShadowing;
    terrain->SetRelightInterval(settings.TerrainLightingFreq / kRelightTickMilliseconds);

    if (sky)
        sky->SetTexture(cave ? kCaveSky : kOpenSky, !cave);

    LoadZoneLightsIni();
    if (settings.Audio != 0 && settings.AudioSFX != 0) {
        // Elsewhere the echo is off: no send, the cave's times kept.
        const float* reverb = sounds.GetReverb();
        if (cave)
            sounds.SetReverb(kCaveReverb[0], kCaveReverb[1], kCaveReverb[2]);
        else
            sounds.SetReverb(0.0f, reverb[1], reverb[2]);
    }

    CreateZoneExitEffects();
    ResetLastLitHour();
    ApplyLighting();

    if (settings.Audio != 0 && settings.AudioStreaming != 0 && musicSystem)
        musicSystem->SetZoneMode(partyZone == kFinalZone ? kFinalTheme : islandName, cave);

    segmentCount = 0;
    ComposeUnitSkins(zone.units, zone.looks);
    if (settings.DefaultWindForce != 0.0f)
        terrain->SetLightLevel(settings.DefaultWindForce);

    ShowLoadingProgress(kProgressZoneReady);
    Log(ELogChannel::Net) << "Zone loaded: " << partyZone << ", map \"" << zone.mapName << "\", objects \"" << zone.objectName << "\""
                          << std::endl;
    if (CPlayerClient* end = GetPlayerClient()) {
        // The zone's frozen static objects never come as updates: their
        // enter-view records wait in this program's own server world, and are
        // handled right after this record. Those of another zone (the server
        // world could not follow) are not taken.
        if (ServerHoldsZone(zone.mapName, zone.objectName))
            end->AppendIncoming(CWorldAccess::GetZoneStream());
        end->SendZoneLoaded();
    }
    EndLoadingProgress();
    return 1;
}

void CWorldClient::ComposeUnitSkins(const std::vector<SUnitSnapshotEntry>& units,
                                    const std::vector<SUnitLook>& lookList) {
    RecordCall("ComposeUnitSkins " + std::to_string(units.size()) + " " + std::to_string(lookList.size()));
    if (textureManager)
        unitskin::ComposeUnitSkins(*textureManager, units, lookList);
}

bool CWorldClient::FindZoneExitAt(const CVector3& point, int32_t* index) const {
    for (size_t i = 0; i < zone.exits.size(); ++i) {
        const CZoneExit& exit = zone.exits[i];
        if (exit.target != kNoTarget && exit.Contains(point.x, point.y)) {
            if (index)
                *index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

CVector3 CWorldClient::GetZoneExitCenter(int32_t exitIndex) const {
    if (exitIndex < 0 || static_cast<size_t>(exitIndex) >= zone.exits.size())
        return {};
    const CZoneExit& exit = zone.exits[static_cast<size_t>(exitIndex)];
    return {exit.GetCenterX(), exit.GetCenterY(), 0.0f};
}

bool CWorldClient::GetUnitsInZoneExit(std::span<const CPartyMember> members, int32_t exitIndex,
                                      std::vector<const CPartyMember*>& out) {
    out.clear();
    bool allInside = true;
    int32_t living = 0;
    for (const CPartyMember& member : members) {
        CUnit* unit = ToUnit(GetUnitById(member.unitKey));
        if (!unit || unit->IsDead())
            continue;
        ++living;
        int32_t standsIn = -1;
        if (FindZoneExitAt(unit->localPosition, &standsIn) && standsIn == exitIndex)
            out.push_back(&member);
        else
            allInside = false;
    }
    return living > 0 && allInside;
}

void CWorldClient::SetParticleManager(std::unique_ptr<CParticleManager> manager) {
    ReleaseZoneExitEffects();
    particleManager = std::move(manager);
    if (particleManager)
        particleManager->Create(this);
}

void CWorldClient::ReleaseZoneExitEffects() {
    for (CParticle*& effect : zoneExitEffects)
        CBaseObject::ReleaseAndClear(effect);
    zoneExitEffects.clear();
}

void CWorldClient::CreateZoneExitEffects() {
    ReleaseZoneExitEffects();
    zoneExitEffects.assign(zone.exits.size(), nullptr);
    if (particleManager) {
        for (size_t i = 0; i < zone.exits.size(); ++i) {
            const CZoneExit& exit = zone.exits[i];
            if (EqualsNoCase(exit.target, kNoTarget))
                continue;
            CParticle* effect = particleManager->CreateParticle(kZoneExitEffectKind);
            // Without its effect the exit still works; it only does not shimmer.
            if (!effect)
                continue;
            // The slot keeps the effect over the zone load's clean-up.
            ++effect->refCount;
            effect->localPosition = {exit.GetCenterX(), exit.GetCenterY(), 0.0f};
            effect->SetCarrier(nullptr);
            // The shimmering area: half extents, then the turn as cosine and sine.
            effect->paramD = (exit.x2 - exit.x1) * 0.5f;
            effect->paramE = (exit.y2 - exit.y1) * 0.5f;
            effect->paramF = std::cos(exit.angle);
            effect->paramG = std::sin(exit.angle);
            for (int32_t step = 0; step < kExitEffectWarmUp; ++step)
                effect->Segment();
            zoneExitEffects[i] = effect;
        }
    }
    UpdateZoneExitEffects();
}

void CWorldClient::UpdateZoneExitEffects() {
    if (zoneExitEffects.size() != zone.exits.size())
        return;
    for (size_t i = 0; i < zone.exits.size(); ++i) {
        CParticle* effect = zoneExitEffects[i];
        if (!effect)
            continue;
        const bool open = ownPlayer && ownPlayer->party.values.Get("z." + zone.exits[i].target) == 1.0f;
        effect->target = {open ? 1.0f : 0.0f, 0.0f, 0.0f};
    }
}
