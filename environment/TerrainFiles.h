#pragma once

// The zone's terrain files as they lie in its map archive, read into the
// tables the terrain keeps: the map file ("<base>.MP") with its water kinds,
// cell surface kinds and animated cells, the sector file names, the texture
// names and the atlas texture coordinate tables.
//
// Map file, little-endian, no gaps:
//   0 u32 magic 0xCE4AF672     4 f32 heightScale     8 i32 sectorsX
//  12 i32 sectorsY            16 i32 atlasCount     20 i32 atlasSize
//  24 i32 cellKindCount C     28 i32 cellSize       32 u16 waterKindCount W
//  34 u32 animatedCellCount P (on a 2-byte boundary, not 4)
//  38 W water kinds of 44 bytes: i32 style, 3 f32 colour, f32 opacity,
//     f32 brightness, f32 waveFactor, u32 reserved1, 3 u32 not read
//     C i32 cell surface kinds, P pairs {u16 cell, u16 frameCount}
// The size is exactly 38 + 44 W + 4 C + 4 P.
//
// Every fault ends the program through ReportFatalError naming the archive;
// values the format leaves open are made safe here (see ReadTerrainMap).

#include "core/Math.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr uint32_t kTerrainMapFileMagic = 0xCE4AF672;
inline constexpr uint32_t kTerrainSectorFileMagic = 0xCF4BF774;
inline constexpr int32_t kMapHeaderSize = 38;
inline constexpr int32_t kWaterKindSize = 44;
inline constexpr int32_t kSectorUnits = 32;
inline constexpr int32_t kSectorSide = 33;
inline constexpr int32_t kSectorVertexCount = kSectorSide * kSectorSide;
inline constexpr int32_t kSectorTileSide = 16;
inline constexpr int32_t kSectorTileCount = kSectorTileSide * kSectorTileSide;
inline constexpr int32_t kSectorVertexBytes = 8;
inline constexpr int32_t kSectorHeaderBytes = 5;
inline constexpr int32_t kSectorLayerBytes = kSectorVertexCount * kSectorVertexBytes;
inline constexpr int32_t kSectorBlockBytes = kSectorTileCount * 2;
// Cells of one strip texture, and the surface kind the reader gives the
// strip cells that follow the map's own table.
inline constexpr int32_t kStripCells = 8;
inline constexpr int32_t kStripKindEntries = 16;
inline constexpr int32_t kStripKind = 15;
inline constexpr int32_t kSurfaceKindCount = 16;
// The kind of any point outside the map, and of a stored kind out of range.
inline constexpr int32_t kOutsideKind = 8;
inline constexpr uint16_t kNoWater = 0xFFFF;
// Limits of what a map may claim, far beyond any real zone.
inline constexpr int32_t kMaxSectorsPerSide = 256;
inline constexpr int32_t kMaxCellsPerSide = 128;
inline constexpr int32_t kMaxAtlasCount = 1024;
// A stored height of this value stands for the map's heightScale.
inline constexpr float kHeightUnit = 1.0f / 65534.0f;

// A water kind as the terrain keeps it.
struct SWaterKind {
    int32_t style = 0;
    CVector3 colour;
    float opacity = 0.0f;
    // 1 / (1 - opacity): how fast deep water darkens the ground below.
    float clearness = 1.0f;
    uint8_t alpha = 0;
    // min(1, brightness x colour) per channel: the vertex colour of the water.
    CVector3 brightColour;
    float waveFactor = 0.0f;
    uint32_t reserved1 = 0;
    // The water-level offset of this kind (ramps); 0 after loading.
    float level = 0.0f;
};
// Water of this style keeps the ground vertex's horizontal place and does not sway.
inline constexpr int32_t kAnchoredWaterStyle = 4;

struct STerrainMapData {
    float heightScale = 0.0f;
    int32_t sectorsX = 0;
    int32_t sectorsY = 0;
    int32_t atlasCount = 0;
    int32_t atlasSize = 0;
    int32_t cellKindCount = 0;
    int32_t cellSize = 0;
    std::vector<SWaterKind> waterKinds;
    // C + 16 entries, each 0..15.
    std::vector<int32_t> cellKinds;
    // C entries: the frame count of an animated cell, else 0.
    std::vector<int32_t> animatedFrames;
};

// Checks and reads a map file. `archiveName` names it in the fatal reports.
// Beyond the size rule, a cell size, cells per side or sector counts of 0 or
// less and a negative atlas or cell kind count are refused as a wrong format;
// more than 256 sectors a side, 128 cells per atlas side or 1024 atlases are
// refused too; a stored surface kind outside 0..15 becomes kind 8 and an
// animated-cell pair whose cell lies beyond the C table is ignored.
STerrainMapData ReadTerrainMap(std::span<const std::byte> bytes, const std::string& archiveName);

// nx from bits 11..21, ny from bits 0..10 (both offset by 1000 thousandths),
// nz from bits 22..31.
CVector3 DecodeTerrainNormal(uint32_t packed);

// "<base>CCCRRR.SEC".
std::string SectorFileName(const std::string& base, int32_t column, int32_t row);
// "<base>NNN": atlas texture `index`.
std::string AtlasTextureName(const std::string& base, int32_t index);
// "<base>LNN": strip texture `index`.
std::string StripTextureName(const std::string& base, int32_t index);

// The 3 x 3 texture coordinates of one tile: u then v, vertex rows of three.
struct STileCoordinates {
    std::array<float, 9> u{};
    std::array<float, 9> v{};
};

// The eight coordinate tables: per rotation, the n x n atlas cells and the
// eight strip cells (kept at eight even when n is smaller, so every strip
// cell a tile word can name has coordinates).
class CTerrainCoordinates {
public:
    void Build(int32_t cellsPerSide, int32_t cellSize);
    void Clear();
    bool IsBuilt() const { return !atlas[0].empty(); }
    const STileCoordinates& Atlas(int32_t rotation, int32_t cell) const;
    const STileCoordinates& Strip(int32_t rotation, int32_t cell) const;

private:
    std::array<std::vector<STileCoordinates>, 4> atlas;
    std::array<std::vector<STileCoordinates>, 4> strip;
};
