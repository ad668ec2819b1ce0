#pragma once

// Shared pieces of the AI map tests: zones built in memory with the terrain
// and "aiinfo.res" writers and loaded through the map's own loader, and bare
// map objects (units and stones, no world) to place on them.

#include "ai/AIMap.h"
#include "core/MappedResource.h"
#include "tests/support/AIInfoWriter.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/TerrainFileWriter.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The height range of the test zones: S = 511 / 64 AI units per world unit.
inline constexpr float kTestHeightRange = 64.0f;
inline constexpr float kTestHeightScale = 511.0f / kTestHeightRange;

// A zone's two archives as images, loaded by LoadInto.
struct STestZone {
    STerrainZone terrain;
    std::vector<STileKindDesc> kinds;
    std::vector<std::byte> mapImage;
    std::vector<std::byte> aiInfoImage;
    bool withAIInfo = true;

    STestZone() {
        terrain.map.heightScale = kTestHeightRange;
        // Kind 0: plain even ground, open to every class.
        kinds.push_back({"0", "grass", 1, 1024, 100, 100, 100});
    }
    // Builds both images from the descriptions (tests may then damage them).
    void Build() {
        mapImage = BuildTerrainArchive(terrain);
        const std::vector<std::byte> desc = BuildTileDescRegistry(kinds);
        const std::vector<std::byte> normal = BuildNormalTable();
        aiInfoImage = BuildAIInfoArchive(&desc, &normal);
    }
    // Loads the images as they are; a load failure reports fatally.
    bool LoadInto(CAIMap& map, const std::string& path = "maps\\zone.mpr") {
        CMappedResource mapArchive;
        mapArchive.AttachMemory(mapImage, "zone.mpr");
        CMappedResource aiInfo;
        aiInfo.AttachMemory(aiInfoImage, "aiinfo.res");
        return map.LoadFromArchives(mapArchive, path, withAIInfo ? &aiInfo : nullptr);
    }
    // Builds and loads under one area update, as a world loads a zone.
    bool BuildAndLoad(CAIMap& map) {
        Build();
        map.Reset();
        map.BeginAreaUpdate();
        const bool loaded = LoadInto(map);
        map.EndAreaUpdate();
        return loaded;
    }
};

// Bare map objects for the map and its grid; the grid lets go of them first.
class CPlacedObjects {
public:
    explicit CPlacedObjects(CAIMap& owner) : map(owner) {}
    ~CPlacedObjects() {
        map.GetObjectGrid().Clear();
        for (auto& unit : units)
            unit->DropLinks();
    }
    CUnit* Unit(const CVector3& position, float radius = 0.5f, int32_t key = -1) {
        auto unit = std::make_unique<CUnit>();
        unit->kind = 50;
        unit->refCount = 1;
        unit->key = key >= 0 ? key : nextKey++;
        unit->localPosition = position;
        unit->worldPosition = position;
        unit->radius = radius;
        units.push_back(std::move(unit));
        return units.back().get();
    }
    // A stone with one box part per entry (corners relative to the object, part flags).
    struct SPart {
        std::string name;
        CVector3 minimum;
        CVector3 maximum;
        int32_t flags = 0;
    };
    CStone* Stone(const CVector3& position, const std::vector<SPart>& boxes, const std::string& name = "stone") {
        auto stone = std::make_unique<CStone>();
        stone->refCount = 1;
        stone->key = nextKey++;
        stone->SetName(name);
        stone->localPosition = position;
        stone->worldPosition = position;
        stone->parts.SetSize(static_cast<int32_t>(boxes.size()));
        for (size_t i = 0; i < boxes.size(); ++i) {
            CBoundingVolume& part = stone->parts[static_cast<int32_t>(i)];
            part.Clear();
            part.boxMin = boxes[i].minimum;
            part.boxMax = boxes[i].maximum;
            part.flags = boxes[i].flags | CBoundingVolume::BoxValid;
            stone->partNames.push_back(boxes[i].name);
        }
        stones.push_back(std::move(stone));
        return stones.back().get();
    }

private:
    CAIMap& map;
    int32_t nextKey = 1000;
    std::vector<std::unique_ptr<CUnit>> units;
    std::vector<std::unique_ptr<CStone>> stones;
};

// The passability words of the whole map, row by row.
inline std::vector<uint32_t> PassabilityOf(const CAIMap& map) {
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetWidth(); ++x)
            words.push_back(uint32_t{map.Tile(x, y).passability});
    return words;
}

// Fields of a packed tile, read as values (a reference would be misaligned).
inline uint32_t WordAt(const CAIMap& map, int32_t x, int32_t y) {
    return map.Tile(x, y).passability;
}
inline uint32_t GroundAt(const CAIMap& map, int32_t x, int32_t y) {
    return map.Tile(x, y).ground;
}
inline uint32_t WaterAt(const CAIMap& map, int32_t x, int32_t y) {
    return map.Tile(x, y).water;
}

// The class value every class has on open, even ground (speed level 10, cost row 0).
inline constexpr uint32_t kOpenWord = 0xEEEEEEEEu;
