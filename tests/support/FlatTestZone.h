#pragma once

// A flat, dry test zone: a map archive of square sectors at height 0 (ground
// kind 0 everywhere) and the "aiinfo.res" beside it, written into a folder as
// a game folder holds them ("maps/flat.mpr", "res/aiinfo.res"). Tests of units
// and the unit benchmark load it so that they run on a real AI map, its path
// graph and a real object grid. The zone spans sectors x 32 world units each way from 0.

#include "ai/AIMap.h"
#include "net/MemoryStream.h"
#include "world/World.h"

#include <cstdint>
#include <filesystem>
#include <map>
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
// around the load, the zone's path graph, the graph update on afterwards.
// Answers the load's result. The graph is built on the first load of a zone
// and read from its stream at later ones, as a zone's graph file carries it.
inline bool LoadFlatTestZone(CAIMap& map, const SFlatTestZone& zone) {
    const std::string saved = ResourcesPath;
    ResourcesPath = zone.resources.string() + "/";
    map.Reset();
    map.BeginAreaUpdate();
    const bool loaded = map.Load(zone.map.string());
    map.EndAreaUpdate();
    if (loaded) {
        static std::map<std::string, std::vector<uint8_t>> graphs;
        std::vector<uint8_t>& graph = graphs[zone.map.string()];
        CAIPathFinder& finder = map.GetPathFinder();
        CMemoryStream stream;
        if (graph.empty()) {
            map.RebuildGraph(0, finder.GetColumns(), 0, finder.GetRows());
            finder.Write(stream);
            graph.assign(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
        } else {
            stream.Write(graph.data(), static_cast<int32_t>(graph.size()));
            stream.Seek(0);
            finder.Read(stream);
        }
    }
    map.SetGraphUpdate(loaded);
    ResourcesPath = saved;
    return loaded;
}
