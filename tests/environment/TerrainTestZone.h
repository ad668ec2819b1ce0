#pragma once

// A terrain loaded from a map archive written into a temporary maps folder:
// the work path points at the folder for the fixture's lifetime.

#include "environment/Terrain.h"
#include "tests/support/TempDir.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TerrainFileWriter.h"
#include "world/World.h"

#include <string>

struct STerrainTestZone {
    CTempDir dir;
    std::string savedWork;
    CTerrain terrain;

    STerrainTestZone() {
        savedWork = WorkPath;
        WorkPath = dir.Path().string() + "/";
        terrain.Create();
    }
    ~STerrainTestZone() {
        terrain.Destroy();
        WorkPath = savedWork;
    }
    STerrainTestZone(const STerrainTestZone&) = delete;
    STerrainTestZone& operator=(const STerrainTestZone&) = delete;

    int Load(std::span<const std::byte> archive, const std::string& name = "zone.mpr") {
        dir.WriteFile("maps/" + name, archive);
        return terrain.LoadMap(name, "ruvev", false);
    }
    int Load(const STerrainZone& zone) { return Load(BuildTerrainArchive(zone)); }
};

// 2 x 2 sectors (64 x 64 units), height scale 64: a ground that rises to the
// east and north, tile words giving cell (column + row) mod 16 (so the
// surface kind of a tile is that number), and in sector (1, 0) a lake: water
// kind 0 at height 6 over the tiles of columns 20..27, rows 4..11, whose
// second tiles are cell 6 ("water").
inline STerrainZone TwoByTwoZone() {
    STerrainZone zone;
    zone.map.sectorsX = 2;
    zone.map.sectorsY = 2;
    zone.map.heightScale = 64.0f;
    STerrainWaterKind lake;
    lake.colour = {0.2f, 0.4f, 0.8f};
    lake.opacity = 0.5f;
    lake.brightness = 1.5f;
    zone.map.waterKinds.push_back(lake);
    zone.ground = [](int32_t x, int32_t y) { return 0.25f * static_cast<float>(x) + 0.125f * static_cast<float>(y); };
    zone.tile = [](int32_t c, int32_t r) { return static_cast<uint16_t>((c + r) % 16); };
    const auto inLake = [](int32_t c, int32_t r) { return c >= 20 && c < 28 && r >= 4 && r < 12; };
    zone.waterKind = [inLake](int32_t c, int32_t r) { return inLake(c, r) ? uint16_t{0} : kTerrainNone; };
    zone.secondTile = [inLake](int32_t c, int32_t r) { return inLake(c, r) ? uint16_t{6} : kTerrainNone; };
    zone.water = [](int32_t x, int32_t y) -> std::optional<float> {
        if (x > 32 && y < 32)
            return 20.0f;
        return std::nullopt;
    };
    return zone;
}
