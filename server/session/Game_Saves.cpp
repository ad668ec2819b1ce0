#include "server/session/Game.h"

// Saved games and the working copy of zone states.
//
// The working folder (saves\current\) holds one "<zone>.sav" per zone the
// party has left since the game started or was loaded; the party's "zs." +
// zone value says the file is there and "zt." + zone when the party left. A
// saved game (saves\<name>\) is a snapshot of those files plus
// "scenario.sav" (campaign profile, interface and screen state, camera) and,
// in a game or brief zone, "mission.sav" (the world). The camera lives above
// the worlds: it is written and read through the game's shell.
//
// Nothing here ever leaves a save half-written: files are written through
// temporary files, and a saved game is built in a folder of its own that
// replaces the old one only once complete. File names come only from bare
// save names and from zones of the zone list. A load reads what it takes
// over and checks it before the running game is touched.

#include "app/LogChannel.h"
#include "core/FatalError.h"
#include "platform/FileSystem.h"
#include "server/CampaignProfile.h"
#include "server/MapList.h"
#include "server/Player.h"
#include "server/SaveBlock.h"
#include "server/SaveFiles.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "ui/Interface3D_Data.h"

#include <algorithm>

namespace {

constexpr const char* kScenarioFile = "scenario.sav";
constexpr const char* kMissionFile = "mission.sav";
constexpr const char* kZoneSaveExtension = ".sav";
// A kept zone state of this zone survives whatever island the party is on.
constexpr const char* kAlwaysKeptZone = "bz7g";
// Saved layouts older than this carry the camera and interface state
// elsewhere, where no reader takes them yet.
constexpr int32_t kCameraInScenarioVersion = 82;
// Camera shortcuts that keep the view of the zone left: game zones, brief zones.
constexpr int32_t kGameZoneShortcut = 7;
constexpr int32_t kBriefZoneShortcut = 6;

std::string ZoneStateKey(const std::string& zoneName) {
    return "zs." + zoneName;
}

std::string ZoneTimeKey(const std::string& zoneName) {
    return "zt." + zoneName;
}

// The zone's state file name, or "" for a zone whose name cannot stand as one.
std::string ZoneSaveName(const std::string& zoneName) {
    return IsBareSaveName(zoneName) ? zoneName + kZoneSaveExtension : std::string();
}

// Whether a saved game keeps a zone's state: the zones of the party's island and one zone beside them.
bool KeepsZoneState(const SZoneRecord& zone, const std::string& island) {
    return zone.name == kAlwaysKeptZone || zone.island == island;
}

// For every listed zone: a kept state is copied from one folder to the other;
// a state that is not kept, or whose copy fails, is dropped from the party.
void CarryZoneStates(CParty& party, const std::string& island, const std::string& from, const std::string& to) {
    for (const SZoneRecord& zone : GetMapList().zones) {
        const std::string key = ZoneStateKey(zone.name);
        if (party.values.Get(key) == 0.0f)
            continue;
        const std::string file = ZoneSaveName(zone.name);
        if (file.empty() || !KeepsZoneState(zone, island) || !CopyFileOver(from + file, to + file))
            party.values.Set(key, 0.0f);
    }
}

// The interface's own chunk (its panels' saved state, the queued tutorial
// page, the last quest part), then the screen-state blob that the bottom
// screen fills before a save and reads back when it activates.
void WriteInterfaceState(CGameShell* shell, CStream& stream, CMemoryStream& screenState) {
    const SInterfaceSavedState* state = shell != nullptr ? shell->GetInterfaceSavedState() : nullptr;
    if (shell != nullptr)
        shell->PrepareSave();
    WriteInterfaceChunk(stream, state != nullptr ? *state : SInterfaceSavedState{});
    stream.WriteBlob(screenState);
    screenState.Clear();
}

bool ReadInterfaceState(CGameShell* shell, CStream& stream, CMemoryStream& screenState) {
    screenState.Clear();
    SInterfaceSavedState* state = shell != nullptr ? shell->GetInterfaceSavedState() : nullptr;
    SInterfaceSavedState read = state != nullptr ? *state : SInterfaceSavedState{};
    if (!ReadInterfaceChunk(stream, read))
        return false;
    if (state != nullptr)
        *state = read;
    stream.ReadBlob(screenState);
    screenState.dataVersion = stream.dataVersion;
    screenState.Seek(0);
    return stream.good;
}

// A saved game read aside: the payloads of its files, checked, and the zone
// its party stands in.
struct SSavedGame {
    CMemoryStream scenario;
    // False when "scenario.sav" is missing or not a block.
    bool scenarioRead = false;
    SZoneRecord zone;
    // Set for a game or brief zone, whose world comes from "mission.sav".
    bool hasMission = false;
    CMemoryStream mission;
};

bool ReadMissionBlock(CStream& source, CMemoryStream& block, std::string& fault) {
    if (!ReadSaveBlock(block, kSaveMagicZone, kSaveVersion, kOldestSaveVersion, source, &fault))
        return false;
    // Older missions carry the camera and interface state ahead of the world;
    // without their readers the world cannot be found behind them.
    if (block.dataVersion < kCameraInScenarioVersion) {
        fault = "version " + std::to_string(block.dataVersion) + " is too old";
        return false;
    }
    return true;
}

bool ReadSavedGame(const std::string& saveName, SSavedGame& saved) {
    RecoverSetAsideSave(saveName);
    const std::string folder = SaveFolder(saveName);
    CMemoryStream file;
    if (!ReadWholeFile(folder + kScenarioFile, file)) {
        Log(ELogChannel::Console) << "Can't load \"" << saveName << "\": can't read " << folder << kScenarioFile
                                  << std::endl;
        saved.scenarioRead = false;
        return false;
    }
    std::string fault;
    if (!ReadSaveBlock(saved.scenario, kSaveMagicScenario, kSaveVersion, kOldestSaveVersion, file, &fault)) {
        Log(ELogChannel::Console) << "Can't load \"" << saveName << "\": " << folder << kScenarioFile
                                  << " is damaged: " << fault << std::endl;
        saved.scenarioRead = false;
        return false;
    }
    saved.scenarioRead = true;
    const int32_t version = saved.scenario.dataVersion;
    if (version < kCameraInScenarioVersion) {
        // The camera and interface states of these layouts have no reader yet.
        Log(ELogChannel::Console) << "Can't load \"" << saveName << "\": version " << version << " is too old"
                                  << std::endl;
        return false;
    }

    // The party's zone must be one the zone list holds.
    CCampaignProfile loaded;
    CParty party;
    if (!loaded.Read(saved.scenario)) {
        Log(ELogChannel::Console) << "Can't load \"" << saveName << "\": the campaign profile is damaged" << std::endl;
        return false;
    }
    saved.scenario.Seek(0);
    loaded.LoadHeroParty(party);
    const SZoneRecord* zone = GetMapList().FindZone(party.zoneName);
    if (!zone) {
        Log(ELogChannel::Console) << "Can't load \"" << saveName << "\": zone \"" << party.zoneName
                                  << "\" is not in the zone list" << std::endl;
        return false;
    }
    saved.zone = *zone;

    // A game or brief zone comes back from the mission's world: without a
    // readable one there is nothing to load.
    saved.hasMission = zone->type == ZoneTypeGame || zone->type == ZoneTypeBrief;
    if (!saved.hasMission)
        return true;
    CMemoryStream mission;
    if (!ReadWholeFile(folder + kMissionFile, mission)) {
        Log(ELogChannel::Console) << "Can't load \"" << saveName << "\": can't read " << folder << kMissionFile
                                  << std::endl;
        return false;
    }
    if (!ReadMissionBlock(mission, saved.mission, fault)) {
        Log(ELogChannel::Console) << "Can't load \"" << saveName << "\": " << folder << kMissionFile
                                  << " is damaged: " << fault << std::endl;
        return false;
    }
    return true;
}

} // namespace

int CGame::SaveZone(CParty& party) {
    CWorldServer& server = GetWorldServer();
    const std::string zoneName = server.GetZoneName();
    // Only a zone of the zone list has a working copy: the file is named after it.
    const std::string file = GetMapList().FindZone(zoneName) ? ZoneSaveName(zoneName) : std::string();
    if (file.empty()) {
        Log(ELogChannel::Console) << "Zone \"" << zoneName << "\" is not in the zone list; its state is not kept"
                                  << std::endl;
        return 1;
    }

    if (shell != nullptr && server.zoneKind == ZoneKindGame)
        shell->StoreZoneView(kGameZoneShortcut);
    else if (shell != nullptr && server.zoneKind == ZoneKindBrief)
        shell->StoreZoneView(kBriefZoneShortcut);

    server.HealAllUnits();
    CMemoryStream world;
    world.dataVersion = kSaveVersion;
    server.SaveWorld(world);
    CMemoryStream block;
    WriteSaveBlock(block, kSaveMagicZone, kSaveVersion, world);
    const std::string path = WorkingFolder() + file;
    if (!WriteFileReplacing(path, block))
        ReportFatalError("Can`t write to %s", path.c_str());

    party.values.Set(ZoneStateKey(zoneName), 1.0f);
    party.values.Set(ZoneTimeKey(zoneName), party.values.Get("gtime"));
    return 1;
}

int CGame::RestoreZone(const SZoneRecord& zone, const CParty& party, const std::string& mapOverride) {
    CWorldServer& server = GetWorldServer();
    const std::string file = ZoneSaveName(zone.name);
    CMemoryStream source;
    if (file.empty() || !ReadWholeFile(WorkingFolder() + file, source))
        return 0;
    CMemoryStream block;
    if (!ReadSaveBlock(block, kSaveMagicZone, kSaveVersion, kOldestSaveVersion, source))
        ReportFatalError("Save file %s is corrupt", file.c_str());
    const int result = server.LoadSave(block, mapOverride);
    if (result == 0)
        return 0;

    // The zone lived on while the party was away: 100 steps per game hour.
    const int32_t entrance = party.entrance;
    if (entrance < 0 || entrance >= static_cast<int32_t>(zone.exits.size()))
        return result;
    const float away = party.values.Get("gtime") - party.values.Get(ZoneTimeKey(zone.name));
    const float scaled = away * kCatchUpStepsPerHour;
    // Compared before the conversion: a huge or non-finite absence still caps.
    const int32_t steps = scaled >= static_cast<float>(kMaxCatchUpSteps) ? kMaxCatchUpSteps
                          : scaled >= 1.0f                               ? static_cast<int32_t>(scaled)
                                                                         : 0;
    const CZoneExit& exit = zone.exits[static_cast<size_t>(entrance)];
    const CVector3 point{exit.GetCenterX(), exit.GetCenterY(), 0.0f};
    for (int32_t i = 0; i < steps; ++i) {
        server.UpdateVisibleArea(point, kCatchUpRadius);
        server.StepWorld(true);
    }
    return result;
}

int CGame::RestoreZoneFromWorkingCopy(const SZoneRecord& zone) {
    const std::string file = ZoneSaveName(zone.name);
    CMemoryStream source;
    if (file.empty() || !ReadWholeFile(WorkingFolder() + file, source))
        return -1;
    CMemoryStream block;
    if (!ReadSaveBlock(block, kSaveMagicZone, kSaveVersion, kOldestSaveVersion, source)) {
        Log(ELogChannel::Console) << "Save file " << file << " is corrupt" << std::endl;
        return 0;
    }
    return GetWorldServer().LoadSave(block);
}

int CGame::LoadMission(CStream& source) {
    CMemoryStream block;
    std::string fault;
    if (!ReadMissionBlock(source, block, fault)) {
        Log(ELogChannel::Console) << "Can't read the mission: " << fault << std::endl;
        return 0;
    }
    return GetWorldServer().LoadSave(block);
}

bool CGame::RefusesSavedGame(const std::string& saveName) {
    if (!IsBareSaveName(saveName))
        return false;
    SSavedGame saved;
    // A save without a readable scenario goes on to the main menu; any other
    // fault keeps the running game.
    return !ReadSavedGame(saveName, saved) && saved.scenarioRead;
}

int CGame::LoadGame(const std::string& saveName) {
    CWorldServer& server = GetWorldServer();
    const int32_t gameType = server.GetGameType();
    if (gameType == GameTypeNetwork || gameType == GameTypeNetworkOther)
        return 0;
    if (!IsBareSaveName(saveName)) {
        Log(ELogChannel::Console) << "Can't load \"" << saveName << "\": not a save name" << std::endl;
        return 0;
    }
    RunConsoleCommand("exec autoexec.cfg");

    // Everything is read aside and checked before the running game is given up.
    SSavedGame saved;
    if (!ReadSavedGame(saveName, saved)) {
        if (!saved.scenarioRead)
            ChangeZone(kMainMenuZone, ZoneKindMainMenu);
        return 0;
    }

    if (!ClearSaveFolder(WorkingFolder()))
        Log(ELogChannel::Console) << "Can't clear the folder " << WorkingFolder() << std::endl;
    CCampaignProfile& profile = GetCampaignProfile();
    CMemoryStream& scenario = saved.scenario;
    profile.Read(scenario);
    if (!ReadInterfaceState(shell, scenario, screenState))
        Log(ELogChannel::Console) << "The interface part of \"" << saveName
                                  << "\" is damaged: its panels and screen start afresh" << std::endl;
    // A save without the camera (or with a damaged one) keeps the current view.
    if (shell != nullptr && !shell->ReadCameraState(scenario))
        Log(ELogChannel::Console) << "The camera part of \"" << saveName << "\" is missing or damaged: the view stays"
                                  << std::endl;
    CParty party;
    profile.LoadHeroParty(party);
    CarryZoneStates(party, saved.zone.island, SaveFolder(saveName), WorkingFolder());
    profile.StoreHeroParty(party);

    const SZoneRecord& zone = saved.zone;
    if (!saved.hasMission) {
        ChangeZone(zone.name, ZoneKindNone);
    } else {
        // Sounds stop here once the sound manager can stop them all.
        if (server.LoadSave(saved.mission) == 0) {
            // The checked block held a world that does not load: the running
            // game is gone already, so the game goes to the main menu.
            Log(ELogChannel::Console) << "Can't load \"" << saveName << "\": the world in " << SaveFolder(saveName)
                                      << kMissionFile << " is damaged" << std::endl;
            ChangeZone(kMainMenuZone, ZoneKindMainMenu);
            return 0;
        }
        GetGameMode().modeValue = server.zoneKind;
        server.SetZoneExits(zone.exits);
    }
    Log(ELogChannel::Console) << "Loaded " << saveName << std::endl;
    return 1;
}

int CGame::SaveGame(const std::string& saveName) {
    CWorldServer& server = GetWorldServer();
    if (server.GetGameType() != GameTypeSingle)
        return 0;
    if (!IsBareSaveName(saveName)) {
        Log(ELogChannel::Console) << "Can't save as \"" << saveName << "\": not a save name" << std::endl;
        return 0;
    }

    CCampaignProfile& profile = GetCampaignProfile();
    if (server.zoneKind == ZoneKindEdge) {
        if (CPlayer* player = server.GetPlayer(0))
            profile.StoreHeroParty(player->party);
    }
    CParty party;
    profile.LoadHeroParty(party);
    const SZoneRecord* found = GetMapList().FindZone(party.zoneName);
    if (!found) {
        Log(ELogChannel::Console) << "Can't save as \"" << saveName << "\": zone \"" << party.zoneName
                                  << "\" is not in the zone list" << std::endl;
        return 0;
    }
    const SZoneRecord zone = *found;

    // The save is built beside the old one, which stays until the new one is complete.
    const std::string built = SaveBuildFolder(saveName);
    // A save that fails takes its half-built folder with it.
    const auto refuse = [&](const std::string& why) {
        Log(ELogChannel::Console) << "Can't save as \"" << saveName << "\": " << why << std::endl;
        (void)platform::RemoveFolder(built);
        return 0;
    };
    if (!ClearSaveFolder(built))
        return refuse("can't make " + built);
    CarryZoneStates(party, zone.island, WorkingFolder(), built);
    profile.StoreHeroParty(party);

    CMemoryStream scenario;
    scenario.dataVersion = kSaveVersion;
    profile.Write(scenario);
    WriteInterfaceState(shell, scenario, screenState);
    if (shell != nullptr)
        shell->WriteCameraState(scenario);
    CMemoryStream scenarioBlock;
    WriteSaveBlock(scenarioBlock, kSaveMagicScenario, kSaveVersion, scenario);
    if (!WriteFileReplacing(built + kScenarioFile, scenarioBlock))
        return refuse("can't write " + built + kScenarioFile);

    if (zone.type == ZoneTypeGame || zone.type == ZoneTypeBrief) {
        CMemoryStream world;
        world.dataVersion = kSaveVersion;
        server.SaveWorld(world);
        CMemoryStream missionBlock;
        WriteSaveBlock(missionBlock, kSaveMagicZone, kSaveVersion, world);
        if (!WriteFileReplacing(built + kMissionFile, missionBlock))
            return refuse("can't write " + built + kMissionFile);
    }

    if (!ReplaceFolder(built, SaveFolder(saveName)))
        return refuse("can't replace the old save");
    Log(ELogChannel::Console) << "Saved " << saveName << std::endl;
    return 1;
}
