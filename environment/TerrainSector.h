#pragma once

// CTerrainSector: one 32 x 32 unit square of the terrain. It reads its sector
// file, builds per-vertex records and per-texture tile lists, keeps its
// bounds, and is lit, animated and drawn by the terrain, which owns it
// through its sector cache and reuses the object after Clear. It never looks
// at other sectors except through the terrain (shadow rays, neighbours).
//
// Sector file, little-endian:
//   0 u32 magic 0xCF4BF774, 4 u8 flags (bit 0 water, bit 1 second tile block)
//   5 33 x 33 ground vertices {i8 dx, i8 dy, u16 height, u32 packed normal}
//     with bit 0: 33 x 33 water vertices, same layout
//     16 x 16 u16 tile words (cell in bits 0..13, rotation in bits 14..15)
//     with bit 0 or 1: 16 x 16 u16 second tile words
//     with bit 0: 16 x 16 u16 water kind indices (0xFFFF none)
// Sizes: 9229, 9741 (bit 1 alone) or 18965 (water).

#include "core/Math.h"
#include "environment/TerrainFiles.h"
#include "models/BoundingVolume.h"
#include "core/TransformTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTerrain;
class CLight;
class CMappedResource;
class CVisualizator3D;
class CTLPipeline;

// One vertex of either layer.
struct STerrainVertexRecord {
    // A vertex on the edge between two quarters is transformed by both: a
    // quarter wholly in view leaves it projected on the screen, one that
    // crosses the view's edge leaves it unprojected for the clipper. Each
    // form keeps its own field so that neither quarter draws the other's.
    STransformedPoint screen{};
    STransformedPoint clipSpace{};
    uint8_t clip = 0;
    uint32_t diffuse = 0;
    uint32_t specular = 0;
    // Water vertices: the position before any wave moved it.
    CVector3 basePosition;
    uint16_t waterKind = kNoWater;
    // Ground vertices: water z - ground z (negative when the water lies below).
    float depth = 0.0f;
    CVector3 normal;
    CVector3 sunLit;
    // The brightened water colour; 0 for ground.
    CVector3 ownColour;
    uint8_t alpha = 255;
    // The dynamic lights in whose range this ground vertex lies (not owned).
    std::vector<CLight*> lights;
};

// One tile corner in a tile list: the vertex record's index and its texture coordinates.
struct STileEntry {
    int32_t vertex = 0;
    float u = 0.0f;
    float v = 0.0f;
};

struct STileList {
    std::vector<STileEntry> entries; // 9 per tile
    std::vector<uint8_t> edges;      // per tile: 0x1 row 0, 0x2 row 15, 0x4 column 0, 0x8 column 15
};

struct SAnimatedTile {
    int32_t quarter = 0;
    int32_t slot = 0;
    // Index of the tile's first entry in its list.
    int32_t entry = 0;
    int32_t rotation = 0;
    int32_t baseCell = 0;
    int32_t frame = 0;
    int32_t frameCount = 1;
    int32_t chance = 1000;
};

class CTerrainSector {
public:
    static constexpr uint32_t kLoaded = 0x1;
    static constexpr uint32_t kBuilt = 0x2;
    static constexpr uint32_t kLit = 0x4;
    static constexpr int32_t kInside = 0;
    static constexpr int32_t kCrossing = 1;
    static constexpr int32_t kOutside = 2;
    static constexpr uint8_t kEdgeRow0 = 0x1;
    static constexpr uint8_t kEdgeRow15 = 0x2;
    static constexpr uint8_t kEdgeColumn0 = 0x4;
    static constexpr uint8_t kEdgeColumn15 = 0x8;
    // Per mille per check that a resting animated cell starts moving.
    static constexpr int32_t kSwampKind = 14;
    static constexpr int32_t kSwampChance = 5;
    static constexpr int32_t kAlwaysChance = 1000;

    // Reads and checks the sector file; 1, or the fatal report naming it.
    int Load(CMappedResource& archive, int32_t column, int32_t row, int32_t atlasCount, int32_t cellsPerTexture,
             const std::string& mapName, CTerrain& terrain);
    void Build();
    // Lights the vertices of columns c0..c1 and rows r0..r1 (inclusive).
    void Light(const CLight* sun, CTerrain& terrain, bool dynamicOnly, int32_t c0, int32_t c1, int32_t r0, int32_t r1);
    uint32_t Prepare(uint32_t wanted);
    void ScheduleRelight(int32_t ticks);
    void TickRelight();
    void PrepareView(const CTLPipeline& pipeline);
    void MarkSeams(CTerrain& terrain);
    void TransformVertices(const CTLPipeline& pipeline);
    // 0 when the device refused a draw.
    int DrawSlot(CVisualizator3D& renderer, CTerrain& terrain, int32_t slot);
    void Animate(CTerrain& terrain, int32_t tick);
    void ApplyRamps();
    void Clear();

    // Queries.
    bool HasWater() const { return hasWater; }
    bool HasSlot(int32_t slot) const;
    const CVector3& Position(int32_t layer, int32_t i, int32_t j) const {
        return positions[static_cast<size_t>(layer * kSectorVertexCount + j * kSectorSide + i)];
    }
    const STerrainVertexRecord& Record(int32_t layer, int32_t i, int32_t j) const {
        return records[static_cast<size_t>(layer * kSectorVertexCount + j * kSectorSide + i)];
    }
    STerrainVertexRecord& Record(int32_t layer, int32_t i, int32_t j) {
        return records[static_cast<size_t>(layer * kSectorVertexCount + j * kSectorSide + i)];
    }
    int32_t TileCell(int32_t tile) const { return tileCells[static_cast<size_t>(tile)]; }
    int32_t SecondTileCell(int32_t tile) const { return secondCells[static_cast<size_t>(tile)]; }
    int32_t WaterTable(int32_t tile) const { return waterTable[static_cast<size_t>(tile)]; }
    // Links or unlinks the light at every ground vertex of the local range by its reach.
    void LinkLight(CLight* light, bool removing, int32_t c0, int32_t c1, int32_t r0, int32_t r1);

    int32_t column = -1;
    int32_t row = -1;
    uint32_t state = 0;
    int32_t lastUse = 0;
    int32_t relightCountdown = -1;
    int32_t detail = 0;
    int32_t viewState = kOutside;
    std::array<int32_t, 4> quarterView{kOutside, kOutside, kOutside, kOutside};
    bool lowerSeam = false;
    bool higherSeam = false;
    bool additiveLights = false;
    float minZ = 0.0f;
    float maxZ = 0.0f;
    std::array<int32_t, kSurfaceKindCount> kindCounts{};
    std::vector<uint8_t> waterKinds;
    CBoundingVolume box;
    std::array<CBoundingVolume, 4> quarterBoxes;
    std::vector<SAnimatedTile> animated;

private:
    int32_t SlotOfCell(int32_t cell) const;
    void FillTile(int32_t quarter, int32_t slot, int32_t entry, int32_t rotation, int32_t cell, int32_t layer,
                  int32_t tx, int32_t ty);
    // The water-table entries of the tiles touching vertex (i, j), in the fixed order.
    int32_t TouchingTiles(int32_t i, int32_t j, std::array<int32_t, 4>& kinds) const;
    void SunPass(const CLight* sun, CTerrain& terrain, int32_t layer, int32_t i, int32_t j);
    void LightPass(CTerrain& terrain, int32_t layer, int32_t i, int32_t j);
    bool InShadow(CTerrain& terrain, int32_t i, int32_t j) const;

    CTerrain* terrain = nullptr;
    int32_t atlasCount = 0;
    int32_t cellsPerTexture = 1;
    bool hasWater = false;
    bool secondTiles = false;
    std::string fileName;
    // Positions of the ground layer, then the water layer when present.
    std::vector<CVector3> positions;
    std::vector<STerrainVertexRecord> records;
    std::array<int32_t, kSectorTileCount> tileCells{};
    std::array<uint8_t, kSectorTileCount> tileRotations{};
    std::array<int32_t, kSectorTileCount> secondCells{};
    std::array<uint8_t, kSectorTileCount> secondRotations{};
    std::array<int32_t, kSectorTileCount> waterTable{};
    // [quarter][slot]
    std::array<std::vector<STileList>, 4> tileLists;
};
