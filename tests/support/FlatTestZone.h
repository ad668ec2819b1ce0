#pragma once

// A flat, dry test zone: a map archive of square sectors at height 0 (ground
// kind 0 everywhere) and the "aiinfo.res" beside it, written into a folder as
// a game folder holds them ("maps/flat.mpr", "res/aiinfo.res"). Tests of units
// and the unit benchmark load it so that they run on a real AI map and a real
// object grid. The zone spans sectors x 32 world units each way from 0.

#include "ai/AIMap.h"
#include "net/MemoryStream.h"
#include "world/World.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// Loads the zone into the map as a world loads a zone: reset, one area update
// around the load, the graph update on afterwards. Answers the load's result.
inline bool LoadFlatTestZone(CAIMap& map, const SFlatTestZone& zone) {
    const std::string saved = ResourcesPath;
    ResourcesPath = zone.resources.string() + "/";
    map.Reset();
    map.BeginAreaUpdate();
    const bool loaded = map.Load(zone.map.string());
    map.EndAreaUpdate();
    map.SetGraphUpdate(loaded);
    ResourcesPath = saved;
    return loaded;
}

// A zone's graph file (".grp", what the world server reads beside the map):
// the map at `mapArchive` loaded with the ground kinds under `resources`, its
// graph built over the whole map and written. Empty when the map does not load.
inline std::vector<std::byte> BuildAIGraphFile(const std::filesystem::path& mapArchive,
                                               const std::filesystem::path& resources) {
    auto map = std::make_unique<CAIMap>();
    if (!LoadFlatTestZone(*map, SFlatTestZone{mapArchive, resources}))
        return {};
    map->RebuildGraph(0, map->GetWidth() / 8, 0, map->GetHeight() / 8);
    CMemoryStream stream;
    map->GetPathFinder().Write(stream);
    const auto* bytes = reinterpret_cast<const std::byte*>(stream.GetBuffer());
    return {bytes, bytes + stream.GetLength()};
}
