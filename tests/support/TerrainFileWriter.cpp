/*
 * Serialises terrain into a map entry and sector entries, and packs a whole zone into one resource
 * archive. BuildTerrainArchive samples the zone's callbacks sector by sector, converts heights
 * with TerrainHeightWord and hands the filled records to WriteTerrainSector. The stored heights
 * are fractions of the map's heightScale, so sectors make sense only beside the map they were
 * built with. The fields carry no tags: their order and widths are the format.
 */
#include "tests/support/TerrainFileWriter.h"

#include "core/ByteReader.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A height equal to the scale is stored as 65534, which leaves one step above it in the 16-bit
// word.
constexpr float kStoredFullHeight = 65534.0f;
constexpr float kStoredMaximum = 65535.0f;

// Each vertex takes eight bytes: one each for dx and dy, two for the height and four for the
// normal.
void WriteVertices(CByteWriter& out, const auto& vertices) {
    for (const STerrainVertex& vertex : vertices) {
        out.U8(static_cast<uint8_t>(vertex.dx));
        out.U8(static_cast<uint8_t>(vertex.dy));
        out.U16(vertex.height);
        out.U32(vertex.normal);
    }
}

void WriteBlock(CByteWriter& out, const std::array<uint16_t, kTerrainSectorTiles * kTerrainSectorTiles>& block) {
    for (uint16_t word : block)
        out.U16(word);
}

} // namespace

std::vector<std::byte> WriteTerrainMap(const STerrainMap& map) {
    CByteWriter out;
    out.U32(kTerrainMapMagic);
    out.F32(map.heightScale);
    out.I32(map.sectorsX);
    out.I32(map.sectorsY);
    out.I32(map.atlasCount);
    out.I32(map.atlasSize);
    // The counts are taken from the vectors, so they agree with the lists below. The one for water
    // kinds has 16 bits, which limits that list to 65535 entries.
    out.I32(static_cast<int32_t>(map.cellKinds.size()));
    out.I32(map.cellSize);
    out.U16(static_cast<uint16_t>(map.waterKinds.size()));
    out.U32(static_cast<uint32_t>(map.animatedCells.size()));
    // The lists do not follow the order of their counts: water kinds come first, then cell kinds,
    // then animated cells.
    for (const STerrainWaterKind& kind : map.waterKinds) {
        out.I32(kind.style);
        for (float c : kind.colour)
            out.F32(c);
        out.F32(kind.opacity);
        out.F32(kind.brightness);
        out.F32(kind.waveFactor);
        out.U32(kind.reserved1);
        for (uint32_t r : kind.reserved2)
            out.U32(r);
    }
    for (int32_t kind : map.cellKinds)
        out.I32(kind);
    for (const STerrainAnimatedCell& cell : map.animatedCells) {
        out.U16(cell.cell);
        out.U16(cell.frameCount);
    }
    return out.Buffer();
}

std::vector<std::byte> WriteTerrainSector(const STerrainSector& sector) {
    CByteWriter out;
    out.U32(kTerrainSectorMagic);
    out.U8(sector.flags);
    const bool water = (sector.flags & kSectorWaterFlag) != 0;
    // Water implies the second tile block, even when kSectorSecondBlockFlag is clear. A sector
    // with neither flag holds just the ground vertices and the tiles.
    const bool second = (sector.flags & (kSectorWaterFlag | kSectorSecondBlockFlag)) != 0;
    WriteVertices(out, sector.ground);
    if (water)
        WriteVertices(out, sector.water);
    WriteBlock(out, sector.tiles);
    if (second)
        WriteBlock(out, sector.secondTiles);
    if (water)
        WriteBlock(out, sector.waterTable);
    return out.Buffer();
}

std::string TerrainSectorName(const std::string& base, int32_t column, int32_t row) {
    char digits[32];
    // Both numbers are padded with zeros to three digits: column 2 and row 15 give "002015".
    std::snprintf(digits, sizeof digits, "%3.3i%3.3i", static_cast<int>(column), static_cast<int>(row));
    return base + digits + ".SEC";
}

// With a scale of 10, a height of 5 becomes 32767. The clamp comes before the cast because
// converting a float outside the word's range is undefined; negative heights therefore end as 0.
// The scale must not be zero.
uint16_t TerrainHeightWord(float height, float heightScale) {
    const float stored = std::nearbyint(height / heightScale * kStoredFullHeight);
    return static_cast<uint16_t>(std::clamp(stored, 0.0f, kStoredMaximum));
}

// Packs nz into the top 10 bits, nx into the next 11 and ny into the lowest 11, in thousandths.
// Adding 1000 shifts nx and ny from -1000..1000 to 0..2000, which fits 11 bits without a sign. The
// normal (0, 0, 1) gives 1000 in all three places, or 4196353000.
uint32_t PackTerrainNormal(float nx, float ny, float nz) {
    const auto thousandths = [](float v, float low, float high) {
        return static_cast<int32_t>(std::nearbyint(std::clamp(v, low, high) * 1000.0f));
    };
    return (static_cast<uint32_t>(thousandths(nz, 0.0f, 1.0f)) << 22) |
           (static_cast<uint32_t>(thousandths(nx, -1.0f, 1.0f) + 1000) << 11) |
           static_cast<uint32_t>(thousandths(ny, -1.0f, 1.0f) + 1000);
}

std::vector<std::byte> BuildTerrainArchive(const STerrainZone& zone) {
    CResourceArchiveWriter archive;
    archive.Add(zone.baseName + ".MP", WriteTerrainMap(zone.map));
    const float scale = zone.map.heightScale;
    for (int32_t sy = 0; sy < zone.map.sectorsY; ++sy)
        for (int32_t sx = 0; sx < zone.map.sectorsX; ++sx) {
            STerrainSector sector;
            bool hasWater = false;
            for (int32_t j = 0; j < kTerrainSectorVertices; ++j)
                for (int32_t i = 0; i < kTerrainSectorVertices; ++i) {
                    // The callbacks get coordinates counted over the whole zone, while the arrays
                    // are indexed row by row within the sector.
                    const int32_t x = sx * static_cast<int32_t>(kTerrainSectorUnits) + i;
                    const int32_t y = sy * static_cast<int32_t>(kTerrainSectorUnits) + j;
                    const size_t at = static_cast<size_t>(j * kTerrainSectorVertices + i);
                    sector.ground[at].height = TerrainHeightWord(zone.ground ? zone.ground(x, y) : 0.0f, scale);
                    if (zone.normal)
                        sector.ground[at].normal = zone.normal(x, y);
                    // A vertex without a level keeps the record's initial water height. One vertex
                    // with a level is enough to give the whole sector its water blocks.
                    if (zone.water)
                        if (const std::optional<float> level = zone.water(x, y)) {
                            sector.water[at].height = TerrainHeightWord(*level, scale);
                            hasWater = true;
                        }
                }
            for (int32_t row = 0; row < kTerrainSectorTiles; ++row)
                for (int32_t column = 0; column < kTerrainSectorTiles; ++column) {
                    const int32_t c = sx * kTerrainSectorTiles + column;
                    const int32_t r = sy * kTerrainSectorTiles + row;
                    const size_t at = static_cast<size_t>(row * kTerrainSectorTiles + column);
                    sector.tiles[at] = zone.tile ? zone.tile(c, r) : 0;
                    if (zone.waterKind) {
                        sector.waterTable[at] = zone.waterKind(c, r);
                        // A kind other than kTerrainNone also marks the sector, so it can have
                        // water without any vertex level.
                        hasWater = hasWater || sector.waterTable[at] != kTerrainNone;
                    }
                    if (zone.secondTile)
                        sector.secondTiles[at] = zone.secondTile(c, r);
                }
            // Set only after both loops, since either of them can find water.
            sector.flags = hasWater ? kSectorWaterFlag : 0;
            archive.Add(TerrainSectorName(zone.baseName, sx, sy), WriteTerrainSector(sector));
        }
    return archive.Build();
}
