#include "server/WorldServer.h"
#include "server/SaveFiles.h"

#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/ChunkFile.h"
#include "platform/FileSystem.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/Trace.h"
#include "items/Item.h"
#include "net/MemoryStream.h"
#include "items/ItemManager.h"
#include "models/FigureManager.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "world/MapObjectLoader.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/ServerSpecificManager.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cmath>
#include <memory>
#include <utility>

// Zone loading, closing and the world saves.

namespace {

// The file a zone name stands for: the name itself, else the name under the
// maps folder; empty when neither exists.
std::string FindZoneFile(const std::string& name) {
    if (name.empty())
        return {};
    if (platform::FileSize(platform::ResolveDataPath(name)))
        return name;
    const std::string underMaps = CWorld::GetMapsPath() + name;
    if (platform::FileSize(platform::ResolveDataPath(underMaps)))
        return underMaps;
    return {};
}

// "maps\demo.mpr" gives "maps\demo.grp": the file name's extension is replaced.
std::string GraphFileOf(const std::string& mapFile) {
    const size_t slash = mapFile.find_last_of("\\/");
    const size_t dot = mapFile.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? mapFile.substr(0, dot) : mapFile) + ".grp";
}

} // namespace

bool CWorldServer::NewZone(const std::string& mapFile, const std::string& objectFile, const std::string& name) {
    const std::string map = FindZoneFile(mapFile);
    const std::string objects = FindZoneFile(objectFile);
    if ((!mapFile.empty() && map.empty()) || (!objectFile.empty() && objects.empty())) {
        Log(ELogChannel::Console) << "CWorldServer::NewZone()\n Can't load map.\n"
                                  << "(map \"" << mapFile << "\", objects \"" << objectFile << "\" not found)"
                                  << std::endl;
        return false;
    }
    CMemoryStream graph;
    mapReady = 0;
    if (!LoadAIGraph(map, objects, graph))
        ReportFatalError("CWorldServer::LoadMap.\n Can't load AIGraph.\n");
    // The map and every object are placed under one area update, which
    // rebuilds nothing of the graph the zone brings.
    aiMap.SetGraphUpdate(false);
    aiMap.BeginAreaUpdate();
    if (!LoadZoneFiles(map, objects, graph))
        ReportFatalError("CWorldServer::NewZone()\n Can't load map.\n");
    aiMap.EndAreaUpdate();
    aiMap.SetGraphUpdate(true);
    if (!name.empty())
        zoneName = name;
    runZoneScript = 0;
    mapReady = 1;
    zoneLive = 1;
    return true;
}

bool CWorldServer::LoadAIGraph(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph) {
    graph.Clear();
    if (!objectFile.empty()) {
        CMemoryStream file;
        graphSource = objectFile;
        if (ReadWholeFile(objectFile, file) && file.FindSection(kAIGraphSection, graph))
            return true;
    }
    graphSource = GraphFileOf(mapFile);
    return !mapFile.empty() && ReadWholeFile(graphSource, graph) && graph.GetLength() > 0;
}

bool CWorldServer::LoadZoneFiles(const std::string& mapFile, const std::string& objectFile, CMemoryStream& graph,
                                 bool /*fromSave*/) {
    // The objects go first: they stand in the grid of the map about to be replaced.
    RemoveAllObjects();
    ResetScripts();
    relations.Reset();
    if (!EqualsNoCase(mapFileName, mapFile)) {
        aiMap.Reset();
        soundWheel.Reset();
        aiMap.BeginAreaUpdate();
        mapFileName.clear();
        objectFileName.clear();
        if (!aiMap.Load(mapFile))
            return false;
        mapFileName = mapFile;
        // The map's tiles are half a world unit.
        soundWheel.Init(&aiMap, static_cast<float>(aiMap.GetWidth()) * 0.5f,
                        static_cast<float>(aiMap.GetHeight()) * 0.5f);
    }
    graph.Seek(0);
    if (graph.GetLength() > 0 && !aiMap.GetPathFinder().Read(graph))
        ReportFatalError("CWorldServer::LoadMap.\n Can't load AIGraph.\nThe graph of \"%s\" is damaged or made for "
                         "another map than \"%s\".\n",
                         graphSource.c_str(), mapFile.c_str());
    if (!objectFile.empty()) {
        LoadMapObjects(objectFile, false);
        objectFileName = objectFile;
        loadedObjectFiles.push_back(objectFile);
    }
    return true;
}

void CWorldServer::RemoveAllObjects() {
    CMapObjectManager* manager = GetMapObjectManager();
    if (!manager)
        return;
    std::vector<int32_t> keys;
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(manager); object; object = walk.Next())
        keys.push_back(object->GetKey());
    for (const int32_t objectKey : keys)
        DeleteObject(objectKey);
    ReleaseAllEffects();
    // The indexes are empty now; a new zone counts its keys from 0 again.
    ClearObjectIndexes();
    loadedObjectFiles.clear();
}

bool CWorldServer::LoadMapObjects(const std::string& path, bool keepScript) {
    CChunkFile file;
    if (!file.Open(path, CChunkFile::EOpenMode::Read))
        ReportFatalError("CWorldServer::LoadMapObjects()\nUnable to read file \"%s\"\n", path.c_str());
    try {
        LoadMobFile(file, *this, keepScript);
    } catch (const CFormatError& error) {
        // Nothing was created: the whole file is read before any object is made.
        ReportFatalError("CWorldServer::LoadMapObjects()\nDamaged file \"%s\": %s\n", path.c_str(), error.what());
    }
    file.Close();
    return true;
}

void CWorldServer::ResetScripts() {
    zoneScript.Reset();
    worldScript.Reset();
    runZoneScript = 0;
}

void CWorldServer::LoadZoneScript(const std::string& text) {
    scriptText = text;
    if (zoneScript.Load(text) == 0) {
        // A modder sees why the zone's scripts do not run.
        const SScriptError& error = zoneScript.GetError();
        Log(ELogChannel::Console) << "Zone script not compiled: " << error.message << ", line " << error.line
                                  << std::endl;
    }
}

// ---- Stand-ins: the zone loading and the world saves replace them ---------------------

bool CWorldServer::LoadMap(const std::string& path) {
    return LoadMapObjects(path, false);
}

void CWorldServer::ReloadZoneIfChanged(const std::string& mapFile, const std::string& objectFile) {
    if (mapFile != mapFileName || objectFile != objectFileName) {
        NewZone(mapFile, objectFile);
        CloseZone();
    }
}

void CWorldServer::CloseZone() {
    ReleaseAllPlayers();
    zoneLive = 0;
    RemoveAllObjects();
    ResetScripts();
    relations.Reset();
    gameType = GameTypeNone;
    zoneKind = ZoneKindNone;
}

void CWorldServer::SaveWorld(CStream& /*stream*/) {}

int CWorldServer::LoadSave(CStream& /*stream*/, const std::string& /*mapOverride*/) {
    return 0;
}

void CWorldServer::HealAllUnits() {}

std::string CWorldServer::SelectLoadingMovie(const std::string& /*zoneName*/) {
    return "progres.bik";
}
