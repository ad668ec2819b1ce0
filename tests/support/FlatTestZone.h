#pragma once

// A flat, dry test zone: a map archive of square sectors at height 0 (ground
// kind 0 everywhere) and the "aiinfo.res" beside it, written into a folder as
// a game folder holds them ("maps/flat.mpr", "res/aiinfo.res"). Tests of units
// and the unit benchmark load it so that they run on a real AI map, its path
// graph and a real object grid. The zone spans sectors x 32 world units each way from 0.

#include "ai/AIMap.h"
#include "net/MemoryStream.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

inline constexpr int32_t kFlatTestZoneSectors = 4;

struct SFlatTestZone {
    std::filesystem::path map;
    std::filesystem::path resources;
};

// Writes the zone's files under `folder` (made when missing).
SFlatTestZone WriteFlatTestZone(const std::filesystem::path& folder, int32_t sectors = kFlatTestZoneSectors);

// Loads a zone's map as a world loads a zone: reset, one area update around
// the load. The graph is left as the load leaves it (sized, empty).
inline bool LoadZoneMap(CAIMap& map, const SFlatTestZone& zone) {
    const std::string saved = ResourcesPath;
    ResourcesPath = zone.resources.string() + "/";
    map.Reset();
    map.BeginAreaUpdate();
    const bool loaded = map.Load(zone.map.string());
    map.EndAreaUpdate();
    ResourcesPath = saved;
    return loaded;
}

// Gives a loaded map its path graph from `graph`, the bytes of one written
// before; when they are empty or refused, builds the graph over the whole map
// and puts its bytes in `graph`. Answers whether it built.
inline bool ReadOrRebuildGraph(CAIMap& map, std::vector<uint8_t>& graph) {
    CAIPathFinder& finder = map.GetPathFinder();
    CMemoryStream stream;
    if (!graph.empty()) {
        stream.Write(graph.data(), static_cast<int32_t>(graph.size()));
        stream.Seek(0);
        if (finder.Read(stream))
            return false;
    }
    map.RebuildGraph(0, finder.GetColumns(), 0, finder.GetRows());
    stream.Clear();
    finder.Write(stream);
    graph.assign(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
    return true;
}

// Loads the zone with its path graph, the graph update on afterwards, as the
// world server loads a zone with its graph file. Answers the load's result.
// The graph is built on the first load of a zone and read from its stream at
// later ones (tests load the same zone many times).
inline bool LoadFlatTestZone(CAIMap& map, const SFlatTestZone& zone) {
    const bool loaded = LoadZoneMap(map, zone);
    if (loaded) {
        static std::map<std::string, std::vector<uint8_t>> graphs;
        ReadOrRebuildGraph(map, graphs[zone.map.string()]);
    }
    map.SetGraphUpdate(loaded);
    return loaded;
}

// A zone's graph file (".grp", what the world server reads beside the map):
// the map at `mapArchive` loaded with the ground kinds under `resources`, its
// graph built over the whole map and written. Empty when the map does not load.
inline std::vector<std::byte> BuildAIGraphFile(const std::filesystem::path& mapArchive,
                                               const std::filesystem::path& resources) {
    auto map = std::make_unique<CAIMap>();
    if (!LoadZoneMap(*map, SFlatTestZone{mapArchive, resources}))
        return {};
    map->RebuildGraph(0, map->GetPathFinder().GetColumns(), 0, map->GetPathFinder().GetRows());
    CMemoryStream stream;
    map->GetPathFinder().Write(stream);
    const auto* bytes = reinterpret_cast<const std::byte*>(stream.GetBuffer());
    return {bytes, bytes + stream.GetLength()};
}
