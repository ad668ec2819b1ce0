/*
 * Reads one square of terrain from the map archive and takes it through being loaded, built into
 * tile lists, lit per vertex, transformed and drawn. Load fills positions and cell numbers, Build
 * sorts the tiles by quarter and texture slot, and Light writes vertex colours; Prepare runs the
 * later two on demand from the state bits. For a frame, PrepareView must classify the boxes before
 * MarkSeams and TransformVertices, whose results DrawSlot then reads. Animate changes texture
 * coordinates and water vertices in place. Lights and the owning terrain are only pointed to, and
 * the draw buffers are one static set shared between sectors.
 */
#include "environment/TerrainSector.h"

#include "core/FatalError.h"
#include "core/IsaacRandom.h"
#include "core/MappedResource.h"
#include "environment/Terrain.h"
#include "platform/GraphicsDevice.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "render/Light.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"

#include "core/AlignedArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
// Scales a signed byte of horizontal offset: 126 moves a vertex by half a unit, 63 by a quarter.
constexpr float kJitterUnit = 0.5f / 126.0f;
// Vertices along one side of a quarter. Quarters cover vertices 0..16 and 16..32, so the middle
// row and column belong to both sides.
constexpr int32_t kQuarterSide = 17;
constexpr int32_t kShadowRayLength = 95;

// Copies through memcpy because the file's fields need not be aligned for T. It tests no length;
// the caller must know that offset plus sizeof(T) lies within the data.
template <class T> T ReadAt(const std::byte* data, size_t offset) {
    T value{};
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

// Control does not come back from here, so a caller still holding the archive's data has to close
// it first.
[[noreturn]] void WrongFormat(const std::string& name) {
    ReportFatalError("%s", ("Wrong format resource: " + name).c_str());
}

uint8_t ChannelByte(float v) {
    // A plain cast truncates toward zero, as the lighting wants.
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

// Alpha is already a byte while the channels are fractions: (255, 1.0, 0.5, 0.0) packs to
// 0xFFFF7F00, since 127.5 is cut to 127.
uint32_t PackColour(uint8_t a, float r, float g, float b) {
    return (uint32_t{a} << 24) | (uint32_t{ChannelByte(r)} << 16) | (uint32_t{ChannelByte(g)} << 8) | ChannelByte(b);
}

// Turns radians into a table index at 256 steps per half turn, so pi/2 gives 128. The remainder
// keeps the sign of the angle, hence the shift that brings a negative index back into the table.
int32_t SineIndex(float angle) {
    const int32_t i = static_cast<int32_t>(std::nearbyint(angle * 256.0f / kPi)) % CTerrain::kSineEntries;
    return i < 0 ? i + CTerrain::kSineEntries : i;
}

// The triangles of one tile by level; indices into the level's batch vertices.
struct SLevelShape {
    std::vector<int32_t> vertices; // tile vertex e0..e8 of each batch vertex
    std::vector<uint16_t> plain;
    // The seam lists leave out the middle vertex of one tile edge, so that the edge is as coarse
    // as the neighbour it touches and no crack opens. At level 0 lowerSeam skips e1 and higherSeam
    // e7; at level 1 they skip e3 and e5.
    std::vector<uint16_t> lowerSeam;
    std::vector<uint16_t> higherSeam;
};

// Level 0 uses the full 3 x 3 vertices of a tile, level 1 drops the middle column and level 2 the
// middle row as well. These sets must agree with the steps in TransformVertices, or a draw would
// read vertices that were not transformed this frame. Level 2 has no seam lists because DrawSlot
// picks them only for levels 0 and 1.
const std::array<SLevelShape, 3>& LevelShapes() {
    static const std::array<SLevelShape, 3> shapes{{
        {{0, 1, 2, 3, 4, 5, 6, 7, 8},
         {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7},
         {0, 2, 4, 0, 4, 3, 2, 5, 4, 3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7},
         {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4, 3, 4, 6, 4, 8, 6, 4, 5, 8}},
        {{0, 2, 3, 5, 6, 8},
         {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4},
         {0, 1, 3, 0, 3, 4, 3, 5, 4},
         {0, 1, 2, 1, 5, 2, 2, 5, 4}},
        {{0, 2, 6, 8}, {0, 1, 3, 0, 3, 2}, {}, {}},
    }};
    return shapes;
}

// The shared scratch of every sector's draw; only grows.
struct SDrawScratch {
    CAlignedArray<SPositionBlock> blocks;
    CAlignedArray<STransformedPoint> points;
    CAlignedArray<uint8_t> pointFlags;
    CAlignedArray<STexturedScreenVertex> vertices;
    CAlignedArray<uint8_t> vertexFlags;
    CAlignedArray<uint16_t> indices;
    CAlignedArray<uint16_t> clipped;
};

// One static instance serves all sectors, so its contents hold only until the next quarter is
// transformed or drawn, and two sectors must not use it at the same time.
SDrawScratch& Scratch() {
    static SDrawScratch scratch;
    return scratch;
}

// The size is a high-water mark and may exceed what the current batch uses, so callers pass their
// own counts along instead of asking the array.
template <class T> void Grow(CAlignedArray<T>& array, int64_t count) {
    if (array.GetSize() < count)
        array.SetSize(static_cast<int32_t>(count));
}

} // namespace

// Parses the sector's file in its stored order: header, ground layer, water layer if present, tile
// block, second block if flagged, water table. Whatever is missing or malformed ends in a fatal
// error. The water surface is placed last, because it depends on the table at the end of the file.
int CTerrainSector::Load(CMappedResource& archive, int32_t sectorColumn, int32_t sectorRow, int32_t atlasTextures,
                         int32_t perTexture, const std::string& mapName, CTerrain& owner) {
    Clear();
    terrain = &owner;
    fileName = SectorFileName(mapName, sectorColumn, sectorRow);
    uint32_t size = 0;
    const std::byte* data = archive.OpenFile(fileName, &size);
    if (!data)
        ReportFatalError("%s", ("Unable to locate resource: " + fileName).c_str());
    // The length test comes first, so the magic number is not read from a file shorter than the
    // header.
    if (size < static_cast<uint32_t>(kSectorHeaderBytes) || ReadAt<uint32_t>(data, 0) != kTerrainSectorFileMagic) {
        archive.CloseFile(data);
        WrongFormat(fileName);
    }
    const uint8_t flags = ReadAt<uint8_t>(data, 4);
    hasWater = (flags & 0x1) != 0;
    // A second block without water has no water table to pick its tiles: it is skipped.
    const bool secondBlockInFile = (flags & 0x3) != 0;
    secondTiles = hasWater;
    // The size follows from the flags alone. Flags 0 means one layer and one block; flags 2 one
    // layer and two blocks; flags 1 two layers and three blocks, the third being the water table.
    const uint32_t expected =
        static_cast<uint32_t>(kSectorHeaderBytes + kSectorLayerBytes * (hasWater ? 2 : 1) +
                              kSectorBlockBytes * (hasWater ? 2 : 1) + (secondBlockInFile ? kSectorBlockBytes : 0));
    // The reads below do not look for the end of the data, so any difference in length is refused
    // here.
    if (size != expected) {
        archive.CloseFile(data);
        WrongFormat(fileName);
    }
    column = sectorColumn;
    row = sectorRow;
    atlasCount = atlasTextures;
    cellsPerTexture = perTexture;

    const int32_t layers = hasWater ? 2 : 1;
    positions.assign(static_cast<size_t>(kSectorVertexCount * layers), CVector3{});
    records.assign(static_cast<size_t>(kSectorVertexCount * layers), STerrainVertexRecord{});
    const float scale = owner.heightScale * kHeightUnit;
    const float originX = static_cast<float>(kSectorUnits * column);
    const float originY = static_cast<float>(kSectorUnits * row);
    size_t at = kSectorHeaderBytes;
    // Water heights wait here until the water table has been read, since the kind of water decides
    // how a surface vertex is placed.
    std::vector<uint16_t> waterHeights(static_cast<size_t>(kSectorVertexCount), 0);
    for (int32_t layer = 0; layer < layers; ++layer)
        for (int32_t v = 0; v < kSectorVertexCount; ++v) {
            // The offsets are read for both layers but used only for the ground; a water vertex
            // sits on the plain grid or borrows the ground's x and y.
            const int8_t dx = ReadAt<int8_t>(data, at);
            const int8_t dy = ReadAt<int8_t>(data, at + 1);
            const uint16_t height = ReadAt<uint16_t>(data, at + 2);
            const uint32_t normal = ReadAt<uint32_t>(data, at + 4);
            at += kSectorVertexBytes;
            const int32_t i = v % kSectorSide;
            const int32_t j = v / kSectorSide;
            records[static_cast<size_t>(layer * kSectorVertexCount + v)].normal = DecodeTerrainNormal(normal);
            if (layer == 0)
                positions[static_cast<size_t>(v)] = {originX + static_cast<float>(i) + dx * kJitterUnit,
                                                     originY + static_cast<float>(j) + dy * kJitterUnit,
                                                     static_cast<float>(height) * scale};
            else
                waterHeights[static_cast<size_t>(v)] = height;
        }

    const int32_t cellLimit = static_cast<int32_t>(owner.cellKinds.size());
    // Reads one word per tile and moves the shared cursor on. The low 14 bits are the cell and the
    // top two the rotation: 0x8005 is cell 5 with rotation 2.
    const auto readBlock = [&](std::array<int32_t, kSectorTileCount>& cells,
                               std::array<uint8_t, kSectorTileCount>& rotations) {
        for (int32_t t = 0; t < kSectorTileCount; ++t) {
            const uint16_t word = ReadAt<uint16_t>(data, at);
            at += 2;
            cells[static_cast<size_t>(t)] = word & 0x3FFF;
            rotations[static_cast<size_t>(t)] = static_cast<uint8_t>(word >> 14);
        }
    };
    readBlock(tileCells, tileRotations);
    if (secondBlockInFile) {
        if (hasWater)
            readBlock(secondCells, secondRotations);
        else
            at += kSectorBlockBytes;
    }
    // -1 stands for a tile without water, and is also what remains for a kind the map does not
    // know.
    waterTable.fill(-1);
    if (hasWater)
        for (int32_t t = 0; t < kSectorTileCount; ++t) {
            const uint16_t kind = ReadAt<uint16_t>(data, at);
            at += 2;
            // An index beyond the map's water kinds is no water.
            if (kind < owner.waterKinds.size())
                waterTable[static_cast<size_t>(t)] = kind;
        }
    archive.CloseFile(data);

    // Every cell a used tile names must have a surface kind and a texture slot.
    const auto checkCell = [&](int32_t cell) {
        // Build indexes the surface kinds by cell and the tile lists by slot without testing
        // either, so both limits are enforced here. Slots 0 to atlasCount - 1 are atlas textures
        // and the two after them hold the strips.
        if (cell >= cellLimit || SlotOfCell(cell) >= atlasCount + 2)
            WrongFormat(fileName);
    };
    for (int32_t t = 0; t < kSectorTileCount; ++t) {
        checkCell(tileCells[static_cast<size_t>(t)]);
        // Dry tiles of the second block are set to -1 before any check, so whatever cell the file
        // holds for them does no harm and Build skips them.
        if (!hasWater || waterTable[static_cast<size_t>(t)] < 0)
            secondCells[static_cast<size_t>(t)] = -1;
        else
            checkCell(secondCells[static_cast<size_t>(t)]);
    }

    // Water surface: the kind of lowest wave factor among the touching tiles
    // places it (anchored water keeps the ground's horizontal jitter).
    if (hasWater)
        for (int32_t v = 0; v < kSectorVertexCount; ++v) {
            const int32_t i = v % kSectorSide;
            const int32_t j = v / kSectorSide;
            std::array<int32_t, 4> kinds{};
            const int32_t count = TouchingTiles(i, j, kinds);
            int32_t chosen = -1;
            for (int32_t k = 0; k < count; ++k) {
                if (kinds[static_cast<size_t>(k)] < 0)
                    continue;
                // The comparison is strict, so among kinds of equal wave factor the first one met
                // stays. With factors 0.8, 0.3 and 0.3 the second tile's kind is chosen.
                if (chosen < 0 || owner.waterKinds[static_cast<size_t>(kinds[static_cast<size_t>(k)])].waveFactor <
                                      owner.waterKinds[static_cast<size_t>(chosen)].waveFactor)
                    chosen = kinds[static_cast<size_t>(k)];
            }
            CVector3& p = positions[static_cast<size_t>(kSectorVertexCount + v)];
            const float z = static_cast<float>(waterHeights[static_cast<size_t>(v)]) * scale;
            // A vertex that touches no water tile gets height 0. It still takes part in the height
            // range that Build works out.
            if (chosen < 0)
                p = {originX + static_cast<float>(i), originY + static_cast<float>(j), 0.0f};
            else if (owner.waterKinds[static_cast<size_t>(chosen)].style == kAnchoredWaterStyle)
                p = {positions[static_cast<size_t>(v)].x, positions[static_cast<size_t>(v)].y, z};
            else
                p = {originX + static_cast<float>(i), originY + static_cast<float>(j), z};
        }
    // Plain assignment, so the sector starts again from loaded; Build and Light add their own bits
    // later.
    state = kLoaded;
    return 1;
}

// Maps a cell to the texture slot that holds it. With two atlas textures of 64 cells, cell 70 lies
// in slot 1, and cells from 128 on are split into strips of kStripCells starting at slot 2.
// Second-block tiles add atlasCount + 2 to this result.
int32_t CTerrainSector::SlotOfCell(int32_t cell) const {
    const int32_t atlasCells = atlasCount * cellsPerTexture;
    if (cell < atlasCells)
        return cell / cellsPerTexture;
    return atlasCount + (cell - atlasCells) / kStripCells;
}

// Entry 0 of the vertex's tile table is the count and the tile numbers follow. The result is the
// number of kinds written, and a kind can be -1, so callers must skip the dry ones.
int32_t CTerrainSector::TouchingTiles(int32_t i, int32_t j, std::array<int32_t, 4>& kinds) const {
    const std::array<int32_t, 5>& tiles = terrain->vertexTiles[static_cast<size_t>(j * kSectorSide + i)];
    for (int32_t k = 0; k < tiles[0]; ++k)
        kinds[static_cast<size_t>(k)] = waterTable[static_cast<size_t>(tiles[static_cast<size_t>(k + 1)])];
    return tiles[0];
}

// A slot counts as used when at least one of the four quarters has a tile in it. Slots outside the
// range and sectors not yet built answer false.
bool CTerrainSector::HasSlot(int32_t slot) const {
    if (!(state & kBuilt) || slot < 0 || slot >= 2 * atlasCount + 4)
        return false;
    for (const std::vector<STileList>& lists : tileLists)
        if (!lists[static_cast<size_t>(slot)].edges.empty())
            return true;
    return false;
}

// Writes the nine vertices of one tile into its list. The entries from `entry` to `entry` + 8 must
// exist already; Build sizes the lists before it calls this.
void CTerrainSector::FillTile(int32_t quarter, int32_t slot, int32_t entry, int32_t rotation, int32_t cell,
                              int32_t layer, int32_t tx, int32_t ty) {
    STileList& list = tileLists[static_cast<size_t>(quarter)][static_cast<size_t>(slot)];
    const int32_t atlasCells = atlasCount * cellsPerTexture;
    const int32_t within = cell < atlasCells ? cell % cellsPerTexture : (cell - atlasCells) % kStripCells;
    const STileCoordinates& coords = terrain->GetCoordinates(rotation, within, slot);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) {
            STileEntry& e = list.entries[static_cast<size_t>(entry + r * 3 + c)];
            // A tile spans two grid steps, so neighbouring tiles name the same vertices along
            // their shared edge. In a 33-vertex row, tile (1, 0) starts at vertex 2 and its next
            // row at 35.
            e.vertex = layer * kSectorVertexCount + (2 * ty + r) * kSectorSide + (2 * tx + c);
            e.u = coords.u[static_cast<size_t>(r * 3 + c)];
            e.v = 1.0f - coords.v[static_cast<size_t>(r * 3 + c)];
        }
}

// Prepares the loaded data for lighting and drawing. The tiles are walked twice, first to count
// them per quarter and slot and then to fill lists of exactly that size. The sector must have been
// loaded, and its vertex records are reset here, light links included.
void CTerrainSector::Build() {
    CTerrain& owner = *terrain;
    const int32_t layers = hasWater ? 2 : 1;
    // Since maxZ starts at 0, the box reaches at least up to height 0 even if the land lies lower.
    minZ = 1e30f;
    maxZ = 0.0f;
    for (int32_t layer = 0; layer < layers; ++layer)
        for (int32_t v = 0; v < kSectorVertexCount; ++v) {
            const size_t index = static_cast<size_t>(layer * kSectorVertexCount + v);
            const float z = positions[index].z;
            minZ = std::min(minZ, z);
            maxZ = std::max(maxZ, z);
            STerrainVertexRecord& record = records[index];
            record.alpha = 255;
            record.ownColour = {};
            record.waterKind = kNoWater;
            record.depth = 0.0f;
            record.lights.clear();
            if (layer == 1) {
                std::array<int32_t, 4> kinds{};
                const int32_t count = TouchingTiles(v % kSectorSide, v / kSectorSide, kinds);
                for (int32_t k = 0; k < count; ++k)
                    if (kinds[static_cast<size_t>(k)] >= 0) {
                        const SWaterKind& kind = owner.waterKinds[static_cast<size_t>(kinds[static_cast<size_t>(k)])];
                        record.waterKind = static_cast<uint16_t>(kinds[static_cast<size_t>(k)]);
                        record.alpha = kind.alpha;
                        record.ownColour = kind.brightColour;
                        record.basePosition = positions[index];
                        // Depth is stored on the ground vertex: positive where the surface lies
                        // above the ground, negative where the ground sticks out. The lighting
                        // passes dim only at 0 or more.
                        records[static_cast<size_t>(v)].depth =
                            positions[index].z - positions[static_cast<size_t>(v)].z;
                        break;
                    }
            }
        }

    // Two halves of atlasCount + 2 slots, the first for ground tiles and the second for
    // second-block tiles. With three atlas textures there are 10 slots, and a second-block tile of
    // slot 1 goes to 1 + 5 = 6.
    const int32_t slotCount = 2 * atlasCount + 4;
    std::array<std::vector<int32_t>, 4> counts;
    for (auto& c : counts)
        c.assign(static_cast<size_t>(slotCount), 0);
    kindCounts.fill(0);
    int32_t animatedCount = 0;
    const int32_t atlasCells = atlasCount * cellsPerTexture;
    // Quarters are numbered row by row: tile (9, 3) gives 0 * 2 + 1 = 1. The quarter boxes and
    // TransformVertices split the number the same way, with q % 2 as the column and q / 2 as the
    // row.
    const auto quarterOf = [](int32_t tx, int32_t ty) { return (ty / 8) * 2 + tx / 8; };
    for (int32_t block = 0; block < (secondTiles ? 2 : 1); ++block)
        for (int32_t t = 0; t < kSectorTileCount; ++t) {
            const int32_t cell = block == 0 ? tileCells[static_cast<size_t>(t)] : secondCells[static_cast<size_t>(t)];
            if (cell < 0)
                continue;
            const int32_t slot = SlotOfCell(cell) + (block == 0 ? 0 : atlasCount + 2);
            ++counts[static_cast<size_t>(quarterOf(t % kSectorTileSide, t / kSectorTileSide))]
                    [static_cast<size_t>(slot)];
            ++kindCounts[static_cast<size_t>(owner.cellKinds[static_cast<size_t>(cell)])];
            // Only atlas cells can be animated. The frame table may be shorter than the cell
            // range, so its size is tested before it is read.
            if (cell < atlasCells && cell < static_cast<int32_t>(owner.animatedFrames.size()) &&
                owner.animatedFrames[static_cast<size_t>(cell)] != 0)
                ++animatedCount;
        }
    for (int32_t q = 0; q < 4; ++q) {
        tileLists[static_cast<size_t>(q)].assign(static_cast<size_t>(slotCount), STileList{});
        for (int32_t s = 0; s < slotCount; ++s) {
            STileList& list = tileLists[static_cast<size_t>(q)][static_cast<size_t>(s)];
            const int32_t n = counts[static_cast<size_t>(q)][static_cast<size_t>(s)];
            // The entries get their full size now, while the edges are only reserved: the number
            // of edges already pushed tells the second walk how many tiles are filled.
            list.entries.resize(static_cast<size_t>(n * 9));
            list.edges.reserve(static_cast<size_t>(n));
        }
    }
    animated.clear();
    animated.reserve(static_cast<size_t>(animatedCount));
    CIsaacRandom& random = GetIsaacRandom();
    for (int32_t block = 0; block < (secondTiles ? 2 : 1); ++block)
        for (int32_t t = 0; t < kSectorTileCount; ++t) {
            const int32_t cell = block == 0 ? tileCells[static_cast<size_t>(t)] : secondCells[static_cast<size_t>(t)];
            if (cell < 0)
                continue;
            const int32_t rotation =
                block == 0 ? tileRotations[static_cast<size_t>(t)] : secondRotations[static_cast<size_t>(t)];
            const int32_t tx = t % kSectorTileSide;
            const int32_t ty = t / kSectorTileSide;
            const int32_t q = quarterOf(tx, ty);
            const int32_t slot = SlotOfCell(cell) + (block == 0 ? 0 : atlasCount + 2);
            STileList& list = tileLists[static_cast<size_t>(q)][static_cast<size_t>(slot)];
            // Taken before this tile's edges are pushed. With two tiles already in the list, the
            // third one starts at entry 18.
            const int32_t entry = static_cast<int32_t>(list.edges.size()) * 9;
            int32_t shownCell = cell;
            if (cell < atlasCells && cell < static_cast<int32_t>(owner.animatedFrames.size()) &&
                owner.animatedFrames[static_cast<size_t>(cell)] != 0) {
                SAnimatedTile tile;
                tile.quarter = q;
                tile.slot = slot;
                tile.entry = entry;
                tile.rotation = rotation;
                tile.baseCell = cell;
                tile.frameCount = owner.animatedFrames[static_cast<size_t>(cell)];
                // A random first frame puts neighbouring tiles out of step. The frame count cannot
                // be 0 here, as the condition above excludes it.
                tile.frame = static_cast<int32_t>(random.Next() % static_cast<uint32_t>(tile.frameCount));
                tile.chance = owner.cellKinds[static_cast<size_t>(cell)] == kSwampKind ? kSwampChance : kAlwaysChance;
                shownCell = cell + tile.frame;
                animated.push_back(tile);
            }
            uint8_t edges = 0;
            // The bits mark tiles on the rim of the sector. DrawSlot uses them to give the seam
            // triangles only to tiles that touch a neighbour.
            if (ty == 0)
                edges |= kEdgeRow0;
            if (ty == kSectorTileSide - 1)
                edges |= kEdgeRow15;
            if (tx == 0)
                edges |= kEdgeColumn0;
            if (tx == kSectorTileSide - 1)
                edges |= kEdgeColumn15;
            list.edges.push_back(edges);
            FillTile(q, slot, entry, rotation, shownCell, block, tx, ty);
        }

    // The margin goes on before the middle is taken, because the boxes are stored relative to
    // their centre. Heights 3 to 9 become 2 to 10, the middle 6 and the extents -4 to 4.
    maxZ += 1.0f;
    minZ -= 1.0f;
    const float middle = (minZ + maxZ) / 2.0f;
    const float baseX = static_cast<float>(kSectorUnits * column);
    const float baseY = static_cast<float>(kSectorUnits * row);
    box.Clear();
    box.centre = {baseX + 16.0f, baseY + 16.0f, middle};
    box.SetBox({-16.0f, -16.0f, minZ - middle}, {16.0f, 16.0f, maxZ - middle});
    for (int32_t q = 0; q < 4; ++q) {
        // A quarter is narrowed in x and y only; its height range is that of the whole sector.
        CBoundingVolume& quarterBox = quarterBoxes[static_cast<size_t>(q)];
        quarterBox.Clear();
        quarterBox.centre = {(static_cast<float>(q % 2) + 0.5f) * 16.0f + baseX,
                             (static_cast<float>(q / 2) + 0.5f) * 16.0f + baseY, middle};
        quarterBox.SetBox({-8.0f, -8.0f, minZ - middle}, {8.0f, 8.0f, maxZ - middle});
    }

    // The built bit has to be set first, as LinkLight returns at once without it and the sector
    // would get no lights.
    state |= kBuilt;
    owner.LinkLightsInto(*this);

    if (hasWater) {
        waterKinds.clear();
        for (int32_t v = 0; v < kSectorVertexCount; ++v) {
            const uint16_t kind = records[static_cast<size_t>(kSectorVertexCount + v)].waterKind;
            if (kind != kNoWater && std::find(waterKinds.begin(), waterKinds.end(), kind) == waterKinds.end())
                waterKinds.push_back(static_cast<uint8_t>(kind));
        }
        std::vector<float>& ramp = owner.ramps[static_cast<size_t>(row * owner.sectorsX + column)];
        // The level of a kind is entered as a pending change, which ApplyRamps then adds to the
        // surface and clears.
        for (const uint8_t kind : waterKinds)
            ramp[kind] = owner.waterKinds[kind].level;
        ApplyRamps();
    }
}

// Moves water by the change waiting for each kind in this sector. The change is set to 0
// afterwards, so repeated calls do not add up: a pending 0.5 lifts a surface from 4.0 to 4.5 once,
// and the next call does nothing.
void CTerrainSector::ApplyRamps() {
    if (!hasWater || !terrain || terrain->ramps.empty())
        return;
    std::vector<float>& ramp = terrain->ramps[static_cast<size_t>(row * terrain->sectorsX + column)];
    for (const uint8_t kind : waterKinds) {
        const float change = ramp[kind];
        if (change == 0.0f)
            continue;
        for (int32_t v = 0; v < kSectorVertexCount; ++v) {
            const size_t index = static_cast<size_t>(kSectorVertexCount + v);
            if (records[index].waterKind != kind)
                continue;
            positions[index].z += change;
            // The rest position moves too, because Animate computes the wave from it and would
            // otherwise put the water back at its old height.
            records[index].basePosition.z += change;
        }
        ramp[kind] = 0.0f;
    }
}

// Brings the sector up to the wanted state and answers that bit, or 0 if it was not reached.
// `wanted` has to be a single bit, since one matching bit is enough to return early. A sector that
// lost only its lit bit is lit again without being rebuilt.
uint32_t CTerrainSector::Prepare(uint32_t wanted) {
    if (state & wanted)
        return wanted & state;
    if (wanted > 1 && !(state & kBuilt))
        Build();
    if (wanted > 3 && !(state & kLit))
        Light(terrain->sunLight, *terrain, false, 0, kSectorSide - 1, 0, kSectorSide - 1);
    return wanted & state;
}

// The sooner request wins: with 5 ticks left, asking for 10 changes nothing and asking for 2
// shortens the wait. A negative countdown means that none is pending.
void CTerrainSector::ScheduleRelight(int32_t ticks) {
    if (relightCountdown < 0 || ticks < relightCountdown)
        relightCountdown = ticks;
}

// Does no lighting itself. When the countdown ends it drops the lit bit, and the next Prepare that
// asks for a lit sector does the work.
void CTerrainSector::TickRelight() {
    if (relightCountdown < 0)
        return;
    if (--relightCountdown <= 0) {
        relightCountdown = -1;
        state &= ~kLit;
    }
}

// Tile cells, rotations, the water table and the boxes keep their old contents; state 0 marks them
// as not usable. Light links vanish with the records, and the lights themselves are not touched.
void CTerrainSector::Clear() {
    positions.clear();
    records.clear();
    for (auto& lists : tileLists)
        lists.clear();
    animated.clear();
    waterKinds.clear();
    kindCounts.fill(0);
    column = -1;
    row = -1;
    detail = 0;
    state = 0;
    relightCountdown = -1;
    viewState = kOutside;
    quarterView.fill(kOutside);
    lowerSeam = higherSeam = additiveLights = false;
    hasWater = secondTiles = false;
}

// ---- Lighting ----

void CTerrainSector::Light(const CLight* sun, CTerrain& owner, bool dynamicOnly, int32_t c0, int32_t c1, int32_t r0,
                           int32_t r1) {
    // Build creates the colours, depths and light links that the passes read, so an unbuilt sector
    // is left alone and stays unlit.
    if (!(state & kBuilt))
        return;
    additiveLights = false;
    // Callers may hand in a range that overhangs the sector; only the part inside is lit.
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    c1 = std::min(c1, kSectorSide - 1);
    r1 = std::min(r1, kSectorSide - 1);
    for (int32_t layer = hasWater ? 1 : 0; layer >= 0; --layer)
        for (int32_t j = r0; j <= r1; ++j)
            for (int32_t i = c0; i <= c1; ++i) {
                if (layer == 1 && Record(1, i, j).waterKind == kNoWater)
                    continue;
                // With dynamicOnly the stored sunLit of an earlier full pass is reused, which
                // spares the shadow walk. A full pass must therefore have covered these vertices
                // before.
                if (!dynamicOnly)
                    SunPass(sun, owner, layer, i, j);
                LightPass(owner, layer, i, j);
            }
    // Only a pass that includes the sun settles a scheduled relight.
    if (!dynamicOnly)
        relightCountdown = -1;
    state |= kLit;
}

// Computes the part of a vertex's light that comes from the sun and the ambient colour, and keeps
// it in sunLit for LightPass to build on.
void CTerrainSector::SunPass(const CLight* sun, CTerrain& owner, int32_t layer, int32_t i, int32_t j) {
    STerrainVertexRecord& record = Record(layer, i, j);
    CVector3 ambient{owner.sunColour[0], owner.sunColour[1], owner.sunColour[2]};
    float k = 1.0f;
    CVector3 base = record.ownColour;
    if (layer == 0 && hasWater) {
        const STerrainVertexRecord& water = Record(1, i, j);
        if (water.waterKind != kNoWater && record.depth >= 0.0f) {
            const SWaterKind& kind = owner.waterKinds[water.waterKind];
            // Light fades with the square of the depth. At depth 3 and clearness 1, e is 9 / 15 =
            // 0.6, which leaves 40% of the ambient; a sun z of 0.5 gives k = 1 - 0.6 * 0.25 =
            // 0.85. Both factors stop at 0 in deep water.
            const float e = record.depth * record.depth * kind.clearness * (1.0f / 15.0f);
            const float dim = std::max(0.0f, 1.0f - e);
            ambient = CVector3::Scale(ambient, dim);
            const float z = sun ? sun->localPosition.z : 0.0f;
            k = std::max(0.0f, 1.0f - e * z * z);
            // Ground under water takes at least the own colour of the water above it in each
            // channel.
            base = {std::max(base.x, water.ownColour.x), std::max(base.y, water.ownColour.y),
                    std::max(base.z, water.ownColour.z)};
        }
    }
    // A shadowed vertex gets no directional light, only ambient plus own colour, capped at 1.
    // Water vertices are not tested for shadow.
    if (layer == 0 && (owner.options & CTerrain::kSelfShadowing) && InShadow(owner, i, j)) {
        record.sunLit = {std::min(1.0f, ambient.x + base.x), std::min(1.0f, ambient.y + base.y),
                         std::min(1.0f, ambient.z + base.z)};
        return;
    }
    CLight::SColor lit{base.x, base.y, base.z, 0.0f};
    if (sun) {
        const CLight::SColor in{base.x, base.y, base.z, 0.0f};
        sun->ShadeDirectional(lit, k, in, record.normal);
    }
    // The ambient colour is a lower limit and not a term of a sum, so a vertex turned away from
    // the sun does not fall below it.
    record.sunLit = {std::max(lit[0], ambient.x), std::max(lit[1], ambient.y), std::max(lit[2], ambient.z)};
}

// Combines the stored sun part with the point lights linked to the vertex and writes the final
// diffuse and specular. Lights are merged by taking the brighter value per channel, so many
// overlapping lights do not add up to white. It needs a valid sunLit from SunPass.
void CTerrainSector::LightPass(CTerrain& owner, int32_t layer, int32_t i, int32_t j) {
    STerrainVertexRecord& record = Record(layer, i, j);
    const CVector3& position = Position(layer, i, j);
    CVector3 colour = record.sunLit;
    CVector3 additive{};
    const STerrainVertexRecord* water = layer == 0 && hasWater ? &Record(1, i, j) : nullptr;
    for (CLight* light : record.lights) {
        const CVector3 toLight = CVector3::Subtract(light->localPosition, position);
        const float r = toLight.Length();
        // A light exactly on the vertex has no direction; straight up is used, which avoids
        // dividing by zero.
        const CVector3 u = r > 0.0f ? CVector3::Divide(toLight, r) : CVector3{0.0f, 0.0f, 1.0f};
        float a = 1.0f;
        if (water && water->waterKind != kNoWater && record.depth >= 0.0f) {
            const float clearness = owner.waterKinds[water->waterKind].clearness;
            // Water weakens a light by how steeply it falls, through the square of u.z. At depth 3
            // and clearness 1 a light overhead keeps 0.4, one with u.z 0.5 keeps 0.85, and a level
            // one is not dimmed.
            a = std::max(0.0f, 1.0f - u.z * (record.depth * clearness * record.depth) * u.z * (1.0f / 15.0f));
        }
        const CLight::SColor base{record.ownColour.x, record.ownColour.y, record.ownColour.z, 1.0f};
        CLight::SColor out = base;
        light->ShadePoint(out, a, base, record.normal, u, r);
        const CVector3 contribution{std::min(out[0], 1.0f), std::min(out[1], 1.0f), std::min(out[2], 1.0f)};
        // Additive lights are gathered apart because they count twice: in the diffuse like the
        // others, and again in the specular that is added on top when drawing.
        if (light->flags & CTerrain::kAdditiveLight) {
            additive = {std::max(additive.x, contribution.x), std::max(additive.y, contribution.y),
                        std::max(additive.z, contribution.z)};
            additiveLights = true;
        } else {
            colour = {std::max(colour.x, contribution.x), std::max(colour.y, contribution.y),
                      std::max(colour.z, contribution.z)};
        }
    }
    record.diffuse = PackColour(record.alpha, std::max(colour.x, additive.x), std::max(colour.y, additive.y),
                                std::max(colour.z, additive.z));
    const uint8_t fade = static_cast<uint8_t>(owner.BorderFade(position.x, position.y, true));
    // The top byte of the specular carries the border fade, not a highlight strength, so it is
    // written even when no additive light is present.
    record.specular = additiveLights ? PackColour(fade, additive.x, additive.y, additive.z) : uint32_t{fade} << 24;
}

// Walks from the vertex over the height grid along the terrain's ray, raising the ray as it goes,
// and reports a shadow when the ground stands above it. The walk can cross into neighbouring
// sectors.
bool CTerrainSector::InShadow(CTerrain& owner, int32_t i, int32_t j) const {
    // With toSun.z negative no ray is walked: the vertex is in shadow unless there is a sun light
    // whose direction has a negative z.
    if (owner.toSun.z < 0.0f)
        return !(owner.sunLight && owner.sunLight->record.direction[2] < 0.0f);
    const int32_t ax = std::abs(owner.rayX);
    const int32_t ay = std::abs(owner.rayY);
    const int32_t sx = owner.rayX < 0 ? -1 : 1;
    const int32_t sy = owner.rayY < 0 ? -1 : 1;
    // A line walk in whole vertices, as long as the longer axis. For a ray of 4 by 2, x moves on
    // all four steps and y on the first and third, where the doubled error reaches 4. The height
    // gains one slope for each axis moved.
    const int32_t steps = std::max(ax, ay);
    const float riseX = std::abs(owner.slopeX);
    const float riseY = std::abs(owner.slopeY);
    const CTerrainSector* sector = this;
    int32_t x = i;
    int32_t y = j;
    float height = Position(0, i, j).z;
    int32_t errorX = 0;
    int32_t errorY = 0;
    for (int32_t step = 0; step < steps; ++step) {
        errorX += ax;
        errorY += ay;
        if (2 * errorX >= steps) {
            errorX -= steps;
            x += sx;
            height += riseX;
        }
        if (2 * errorY >= steps) {
            errorY -= steps;
            y += sy;
            height += riseY;
        }
        int32_t sc = sector->column;
        int32_t sr = sector->row;
        // Neighbouring sectors share their border vertices. Leaving past vertex 0 therefore lands
        // on the next to last vertex of the neighbour, and leaving past the last one lands on its
        // vertex 1.
        if (x < 0) {
            x = kSectorUnits - 1;
            --sc;
        } else if (x > kSectorUnits) {
            x = 1;
            ++sc;
        }
        if (y < 0) {
            y = kSectorUnits - 1;
            --sr;
        } else if (y > kSectorUnits) {
            y = 1;
            ++sr;
        }
        if (sc != sector->column || sr != sector->row) {
            // Heights are all the walk needs, so a loaded neighbour will do. If there is none, the
            // ray has met nothing so far and the vertex counts as lit.
            sector = owner.GetSector(sc, sr, kLoaded, false);
            if (!sector)
                return false;
        }
        // Ground exactly at the ray's height does not block it, so level land with a flat ray
        // casts no shadow on itself.
        if (height < sector->Position(0, x, y).z)
            return true;
    }
    return false;
}

// Adds the light to, or takes it from, the ground vertices of a range. Records hold bare pointers
// that LightPass follows, so a light must be removed over the whole range it was linked in before
// it is destroyed.
void CTerrainSector::LinkLight(CLight* light, bool removing, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
    if (!(state & kBuilt))
        return;
    const float range = light->record.range;
    for (int32_t j = std::max(r0, 0); j <= std::min(r1, kSectorSide - 1); ++j)
        for (int32_t i = std::max(c0, 0); i <= std::min(c1, kSectorSide - 1); ++i) {
            STerrainVertexRecord& record = Record(0, i, j);
            const CVector3 d = CVector3::Subtract(light->localPosition, Position(0, i, j));
            const float d2 = CVector3::Dot(d, d);
            const auto it = std::find(record.lights.begin(), record.lights.end(), light);
            // Distances are compared squared, and a distance equal to the range is already
            // outside. A light that has moved is also dropped here from vertices it no longer
            // reaches, so linking again updates the list.
            if (removing || d2 >= range * range) {
                if (it != record.lights.end())
                    record.lights.erase(it);
            } else if (it == record.lights.end()) {
                // Reached only if the light is not listed yet, which prevents duplicates. New
                // lights go to the front.
                record.lights.insert(record.lights.begin(), light);
            }
        }
}

// ---- Drawing ----

void CTerrainSector::PrepareView(const CTLPipeline& pipeline) {
    viewState = pipeline.ClassifyVolume(box);
    // Quarters are classified only when the sector itself is at least partly in view; otherwise
    // they are marked outside at once.
    for (int32_t q = 0; q < 4; ++q)
        quarterView[static_cast<size_t>(q)] =
            viewState == kOutside ? kOutside : pipeline.ClassifyVolume(quarterBoxes[static_cast<size_t>(q)]);
}

// Finds the borders where a coarser sector is in view. Neighbours must already have this frame's
// view state and detail, or the wrong edges get seam triangles.
void CTerrainSector::MarkSeams(CTerrain& owner) {
    lowerSeam = higherSeam = false;
    const auto coarser = [&](int32_t c, int32_t r, int32_t level) {
        const CTerrainSector* other = owner.GetSector(c, r, kLit, false);
        return other && other->viewState != kOutside && other->detail == level;
    };
    // Level 1 drops vertices only along rows, so level 0 needs a seam just towards the rows before
    // and after. Level 2 also drops every other row, which a level 1 sector meets at its left and
    // right neighbours. A neighbour that is out of view needs no seam.
    if (detail == 0) {
        lowerSeam = coarser(column, row - 1, 1);
        higherSeam = coarser(column, row + 1, 1);
    } else if (detail == 1) {
        lowerSeam = coarser(column - 1, row, 2);
        higherSeam = coarser(column + 1, row, 2);
    }
}

// Transforms the vertices of the visible quarters at the current level and stores the results in
// the records, where DrawSlot finds them for any slot. The quarter view states are refined on the
// way.
void CTerrainSector::TransformVertices(const CTLPipeline& pipeline) {
    SDrawScratch& s = Scratch();
    const int32_t columnStep = detail >= 1 ? 2 : 1;
    const int32_t rowStep = detail == 2 ? 2 : 1;
    const int32_t layers = hasWater ? 2 : 1;
    std::vector<int32_t> indices;
    for (int32_t q = 0; q < 4; ++q) {
        if (quarterView[static_cast<size_t>(q)] == kOutside)
            continue;
        indices.clear();
        const int32_t i0 = (q % 2) * 16;
        const int32_t j0 = (q / 2) * 16;
        for (int32_t layer = 0; layer < layers; ++layer)
            for (int32_t j = j0; j < j0 + kQuarterSide; j += rowStep)
                for (int32_t i = i0; i < i0 + kQuarterSide; i += columnStep)
                    indices.push_back(layer * kSectorVertexCount + j * kSectorSide + i);
        const int32_t count = static_cast<int32_t>(indices.size());
        const int32_t blockCount = (count + 3) / 4;
        Grow(s.blocks, blockCount);
        Grow(s.points, int64_t{blockCount} * 4);
        Grow(s.pointFlags, int64_t{blockCount} * 4);
        // The transform works on blocks of four, so the tail is filled by repeating the last
        // vertex. A full quarter has 17 * 17 = 289 vertices, which makes 73 blocks and 292 points.
        for (int32_t k = 0; k < blockCount * 4; ++k)
            s.blocks[k / 4].Set(k % 4,
                                positions[static_cast<size_t>(indices[static_cast<size_t>(std::min(k, count - 1))])]);
        const int32_t result = pipeline.TransformCulledTerrain(
            std::span<const SPositionBlock>(s.blocks.GetData(), static_cast<size_t>(blockCount)),
            std::span<STransformedPoint>(s.points.GetData(), static_cast<size_t>(blockCount) * 4),
            std::span<uint8_t>(s.pointFlags.GetData(), static_cast<size_t>(blockCount) * 4),
            &quarterBoxes[static_cast<size_t>(q)]);
        if (result == kOutside) {
            // The transform can find a quarter outside that its box test let through; marking it
            // keeps DrawSlot from using stale records.
            quarterView[static_cast<size_t>(q)] = kOutside;
            continue;
        }
        quarterView[static_cast<size_t>(q)] = result == kInside ? kInside : kCrossing;
        for (int32_t k = 0; k < count; ++k) {
            STerrainVertexRecord& record = records[static_cast<size_t>(indices[static_cast<size_t>(k)])];
            // Screen and clip-space results have separate places because a vertex on the line
            // between two quarters may be inside for one and crossing for the other, and both
            // values must last until the draw.
            if (result == kInside) {
                record.screen = s.points[k];
            } else {
                record.clipSpace = s.points[k];
                record.clip = s.pointFlags[k];
            }
        }
    }
}

// Draws this sector's tiles of one texture slot, one batch per visible quarter. TransformVertices
// must have run for the frame, and `slot` must lie in 0 to 2 * atlasCount + 3. Nothing to draw
// answers 1; only a failed draw call answers 0.
int CTerrainSector::DrawSlot(CVisualizator3D& renderer, CTerrain& owner, int32_t slot) {
    (void)owner;
    if (viewState == kOutside || !(state & kBuilt))
        return 1;
    if (hasWater)
        ApplyRamps();
    CDXDirect3DDevice* device = renderer.GetDevice();
    if (!device || !device->pipeline)
        return 1;
    const CGeometryProcessor& library = *device->pipeline->processor;
    SDrawScratch& s = Scratch();
    const SLevelShape& shape = LevelShapes()[static_cast<size_t>(std::clamp(detail, 0, 2))];
    for (int32_t q = 0; q < 4; ++q) {
        const STileList& list = tileLists[static_cast<size_t>(q)][static_cast<size_t>(slot)];
        if (quarterView[static_cast<size_t>(q)] == kOutside || list.edges.empty())
            continue;
        const int32_t tiles = static_cast<int32_t>(list.edges.size());
        const int32_t perTile = static_cast<int32_t>(shape.vertices.size());
        int32_t vertexCount = tiles * perTile;
        Grow(s.vertices, vertexCount);
        Grow(s.vertexFlags, vertexCount);
        // Level 0 needs the most, 8 triangles or 24 indices per tile. A quarter has at most 64
        // tiles in a slot, hence 576 vertices, which fits the 16-bit indices.
        Grow(s.indices, int64_t{tiles} * 24);
        int32_t indexCount = 0;
        const bool inside = quarterView[static_cast<size_t>(q)] == kInside;
        for (int32_t t = 0; t < tiles; ++t) {
            for (int32_t k = 0; k < perTile; ++k) {
                // Lists store nine entries per tile whatever the level; the shape picks those the
                // level uses.
                const STileEntry& e = list.entries[static_cast<size_t>(t * 9 + shape.vertices[static_cast<size_t>(k)])];
                const STerrainVertexRecord& record = records[static_cast<size_t>(e.vertex)];
                const STransformedPoint& at = inside ? record.screen : record.clipSpace;
                s.vertices[t * perTile + k] = {at.x, at.y, at.z, at.rhw, record.diffuse, record.specular, e.u, e.v};
                s.vertexFlags[t * perTile + k] = inside ? uint8_t{0} : record.clip;
            }
            const uint8_t edges = list.edges[static_cast<size_t>(t)];
            // One seam list is chosen per tile. The rim bits and the sector's seam flags must both
            // agree, so inner tiles keep the plain triangles.
            const std::vector<uint16_t>* triangles = &shape.plain;
            if (detail == 0 && lowerSeam && (edges & kEdgeRow0))
                triangles = &shape.lowerSeam;
            else if (detail == 0 && higherSeam && (edges & kEdgeRow15))
                triangles = &shape.higherSeam;
            else if (detail == 1 && lowerSeam && (edges & kEdgeColumn0))
                triangles = &shape.lowerSeam;
            else if (detail == 1 && higherSeam && (edges & kEdgeColumn15))
                triangles = &shape.higherSeam;
            for (const uint16_t index : *triangles)
                s.indices[indexCount++] = static_cast<uint16_t>(t * perTile + index);
        }
        // The additive light sits in the specular colour, which has no effect unless this state is
        // on. It is turned off again before the result is tested, so a failed draw does not leave
        // it on.
        device->Device().SetRenderState(platform::RS_SPECULARENABLE, 1);
        // Starts as success, because a quarter whose triangles are all clipped away makes no draw
        // call and is no failure.
        int32_t drawn = 1;
        if (inside) {
            drawn = renderer.DrawTriangles(s.vertices.GetData(), static_cast<uint32_t>(vertexCount),
                                           s.indices.GetData(), static_cast<uint32_t>(indexCount));
        } else {
            int32_t clippedCount = 0;
            library.ClipTriangles(s.vertices, s.vertexFlags,
                                  std::span<const uint16_t>(s.indices.GetData(), static_cast<size_t>(indexCount)),
                                  s.clipped, vertexCount, clippedCount);
            if (vertexCount > 0 && clippedCount > 0) {
                // Only clipped batches are projected here; the vertices of an inside quarter are
                // in screen form already.
                library.ProjectVertices(
                    std::span<STexturedScreenVertex>(s.vertices.GetData(), static_cast<size_t>(vertexCount)));
                drawn = renderer.DrawTriangles(s.vertices.GetData(), static_cast<uint32_t>(vertexCount),
                                               s.clipped.GetData(), static_cast<uint32_t>(clippedCount));
            }
        }
        device->Device().SetRenderState(platform::RS_SPECULARENABLE, 0);
        if (!drawn)
            return 0;
    }
    return 1;
}

// ---- Animation ----

void CTerrainSector::Animate(CTerrain& owner, int32_t tick) {
    // Tile frames advance on every third tick only, while the water below moves on each call.
    if (tick % 3 == 0 && (owner.options & CTerrain::kAnimatedTiles)) {
        CIsaacRandom& random = GetIsaacRandom();
        for (SAnimatedTile& tile : animated) {
            // The chance applies only to leaving frame 0; once started, a cycle runs through to
            // its end. The draw gives 1 to 1000, so a chance of 5 starts the cycle in about 0.5%
            // of the tries.
            if (tile.frame == 0 && tile.chance < kAlwaysChance) {
                const uint32_t r = random.Next();
                if (!(static_cast<int32_t>(r % 1000) + 1 <= tile.chance))
                    continue;
            }
            tile.frame = (tile.frame + 1) % tile.frameCount;
            STileList& list = tileLists[static_cast<size_t>(tile.quarter)][static_cast<size_t>(tile.slot)];
            const STileCoordinates& coords =
                owner.GetCoordinates(tile.rotation, (tile.baseCell + tile.frame) % cellsPerTexture, tile.slot);
            // Only the texture coordinates change. The entry's vertex stays, so the lists need no
            // rebuilding.
            for (int32_t k = 0; k < 9; ++k) {
                list.entries[static_cast<size_t>(tile.entry + k)].u = coords.u[static_cast<size_t>(k)];
                list.entries[static_cast<size_t>(tile.entry + k)].v = 1.0f - coords.v[static_cast<size_t>(k)];
            }
        }
    }
    if (!hasWater || !(owner.options & CTerrain::kWaterWaves))
        return;
    const float kx = owner.waveVector.x;
    const float ky = owner.waveVector.y;
    const float x0 = static_cast<float>(kSectorUnits * column);
    const float y0 = static_cast<float>(kSectorUnits * row);
    // The phase starts from the sector's place in the world, so the travelling part of the wave
    // runs on across sector borders. Reducing it by whole turns keeps the numbers small far from
    // the origin.
    const float phase0 = std::fmod(kx * x0 + ky * y0 + kTwoPi, kTwoPi);
    const float t = (static_cast<float>(tick) + owner.drawFraction) * 0.05f;
    int32_t currentKind = -1;
    float kindPhase = 0.0f;
    float shift = 0.0f;
    float glint = 0.0f;
    float waveHeight = 0.0f;
    const SWaterKind* kind = nullptr;
    for (int32_t j = 0; j < kSectorSide; ++j)
        for (int32_t i = 0; i < kSectorSide; ++i) {
            const size_t index = static_cast<size_t>(kSectorVertexCount + j * kSectorSide + i);
            STerrainVertexRecord& record = records[index];
            if (record.waterKind == kNoWater)
                continue;
            // The values of a kind are computed again only when the kind changes from one vertex
            // to the next, since runs of the same kind are common in a grid walk.
            if (record.waterKind != currentKind) {
                currentKind = record.waterKind;
                kind = &owner.waterKinds[record.waterKind];
                const float f = kind->waveFactor;
                const float newPhase = std::fmod(owner.wavePhase * f, kTwoPi);
                // Replaces the old kind's phase with the new one: for phases 1.0 and then 2.5,
                // shift goes from 0 to 1.0 and on to 2.5.
                shift += newPhase - kindPhase;
                kindPhase = newPhase;
                glint = f * owner.waveLevel * 50.0f;
                waveHeight = f * owner.waveAmplitude;
            }
            const float running = phase0 + kx * static_cast<float>(i) + ky * static_cast<float>(j) + shift;
            const float sine = owner.sineTable[static_cast<size_t>(
                SineIndex(owner.phaseTable[static_cast<size_t>(j * kSectorSide + i)] + running))];
            // The alpha written by the lighting is kept and only the colour is replaced, so the
            // sector has to be lit before its water is animated.
            const uint32_t alpha = record.diffuse & 0xFF000000u;
            // The lower half of the wave shows no glint at all; the upper half brightens with its
            // height. A sine of 0.5 with glint 100 and a channel of 1.0 gives 50.
            if (sine < 0.0f) {
                record.diffuse = alpha;
            } else {
                const auto channel = [&](float c) {
                    return static_cast<uint32_t>(std::clamp(std::nearbyint(sine * glint * c), 0.0f, 255.0f));
                };
                record.diffuse =
                    alpha | (channel(kind->colour.x) << 16) | (channel(kind->colour.y) << 8) | channel(kind->colour.z);
            }
            if (kind->style != kAnchoredWaterStyle) {
                const CVector3& base = record.basePosition;
                CVector3& p = positions[index];
                // Computed from the rest position and not from the current one, so the offsets do
                // not pile up from tick to tick.
                p.z = base.z + sine * waveHeight * 0.25f;
                // The factor is pi/4, so the sway repeats every 8 vertices. Across the 32 units of
                // a sector that is four whole periods, and the first and last columns sway alike,
                // which keeps neighbouring sectors joined.
                p.x = base.x +
                      3.0f * waveHeight *
                          owner.sineTable[static_cast<size_t>(SineIndex(static_cast<float>(i) * 0.7853981f + t))];
                p.y = base.y +
                      3.0f * waveHeight *
                          owner.sineTable[static_cast<size_t>(SineIndex(static_cast<float>(j) * 0.7853981f + t))];
            }
        }
}
