#pragma once

// Writers of a zone's terrain files as they lie in its map archive: the
// terrain map file ("<base>.MP") and the sector files ("<base>CCCRRR.SEC"),
// byte for byte, every field of the format (the terrain reads all of them,
// the AI map a few). BuildTerrainArchive packs a whole map archive from
// functions of the ground, the water and the tile words. Tests and the demo
// data generator build their zones with it.
//
// Map file, little-endian: the 38-byte header (magic 0xCE4AF672, height
// scale, sectors across and down, atlas count, atlas size, cell kind count,
// cell size, u16 water kind count, u32 animated cell count at offset 34),
// then the water kinds (44 bytes each), the cell kinds (i32 each) and the
// animated cells (u16 cell, u16 frame count).
// Sector file: magic 0xCF4BF774, flags (bit 0 water, bit 1 second tile
// block), 33 x 33 ground vertices (i8 dx, i8 dy, u16 height, u32 normal),
// with water 33 x 33 water vertices, 16 x 16 u16 tile words, with bit 0 or 1
// 16 x 16 second tile words, with water 16 x 16 u16 water kind indices.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint32_t kTerrainMapMagic = 0xCE4AF672;
inline constexpr uint32_t kTerrainSectorMagic = 0xCF4BF774;
inline constexpr int32_t kTerrainSectorVertices = 33;
inline constexpr int32_t kTerrainSectorTiles = 16;
inline constexpr float kTerrainSectorUnits = 32.0f;
inline constexpr uint16_t kTerrainNone = 0xFFFF;
inline constexpr uint8_t kSectorWaterFlag = 0x1;
inline constexpr uint8_t kSectorSecondBlockFlag = 0x2;

// A water kind. The AI map counts styles 2 and 3 as water surfaces.
struct STerrainWaterKind {
    int32_t style = 2;
    std::array<float, 3> colour{0.2f, 0.3f, 0.5f};
    float opacity = 0.5f;
    float brightness = 1.0f;
    float waveFactor = 1.0f;
    uint32_t reserved1 = 0;
    std::array<uint32_t, 3> reserved2{};
};

struct STerrainAnimatedCell {
    uint16_t cell = 0;
    uint16_t frameCount = 0;
};

struct STerrainMap {
    // The height a stored vertex height of 65534 stands for.
    float heightScale = 64.0f;
    int32_t sectorsX = 1;
    int32_t sectorsY = 1;
    int32_t atlasCount = 1;
    int32_t atlasSize = 256;
    int32_t cellSize = 64;
    std::vector<STerrainWaterKind> waterKinds;
    // The surface kind (0..15) of every atlas cell; 16 cells of kinds 0..15
    // by default, so a tile word k gives ground kind k.
    std::vector<int32_t> cellKinds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<STerrainAnimatedCell> animatedCells;
};

std::vector<std::byte> WriteTerrainMap(const STerrainMap& map);

struct STerrainVertex {
    int8_t dx = 0;
    int8_t dy = 0;
    uint16_t height = 0;
    // Straight up: nx = ny = 0, nz = 1.
    uint32_t normal = (1000u << 22) | (1000u << 11) | 1000u;
};

struct STerrainSector {
    uint8_t flags = 0;
    std::array<STerrainVertex, kTerrainSectorVertices * kTerrainSectorVertices> ground{};
    std::array<STerrainVertex, kTerrainSectorVertices * kTerrainSectorVertices> water{};
    // Row by row: cell index in bits 0..13, rotation in bits 14..15.
    std::array<uint16_t, kTerrainSectorTiles * kTerrainSectorTiles> tiles{};
    std::array<uint16_t, kTerrainSectorTiles* kTerrainSectorTiles> secondTiles = Filled(kTerrainNone);
    std::array<uint16_t, kTerrainSectorTiles* kTerrainSectorTiles> waterTable = Filled(kTerrainNone);

    static std::array<uint16_t, kTerrainSectorTiles * kTerrainSectorTiles> Filled(uint16_t value) {
        std::array<uint16_t, kTerrainSectorTiles * kTerrainSectorTiles> block{};
        block.fill(value);
        return block;
    }
};

// The sector file; its size follows its flags.
std::vector<std::byte> WriteTerrainSector(const STerrainSector& sector);
// "<base>" + column and row as three digits each + ".SEC".
std::string TerrainSectorName(const std::string& base, int32_t column, int32_t row);
// The stored height of a world height: round(height / scale x 65534), 0..65535.
uint16_t TerrainHeightWord(float height, float heightScale);
// A unit normal packed as the sector vertices keep it: bits 0..10 ny + 1000 in
// thousandths, bits 11..21 nx + 1000, bits 22..31 nz (0..1000, so nz >= 0).
uint32_t PackTerrainNormal(float nx, float ny, float nz);

// A whole zone as functions of world vertex coordinates and terrain tiles
// (2 x 2 units; column and row counted across the whole map).
struct STerrainZone {
    std::string baseName = "zone";
    STerrainMap map;
    // Ground height of the vertex at (x, y); flat 0 when not set.
    std::function<float(int32_t x, int32_t y)> ground;
    // Water surface height of the vertex, or none. A sector has a water
    // layer when any of its vertices or tiles has water.
    std::function<std::optional<float>(int32_t x, int32_t y)> water;
    // Tile word of a terrain tile; 0 when not set.
    std::function<uint16_t(int32_t column, int32_t row)> tile;
    // Water kind index of a terrain tile, kTerrainNone for none.
    std::function<uint16_t(int32_t column, int32_t row)> waterKind;
    // Packed normal of the ground vertex at (x, y); straight up when not set.
    std::function<uint32_t(int32_t x, int32_t y)> normal;
    // Second tile word (the water surface's tile) of a terrain tile,
    // kTerrainNone for none; a sector gets the block with its water.
    std::function<uint16_t(int32_t column, int32_t row)> secondTile;
};

// The map archive (a resource archive) holding "<base>.MP" and every sector.
std::vector<std::byte> BuildTerrainArchive(const STerrainZone& zone);
