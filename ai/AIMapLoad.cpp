// Loading a zone's AI map: the terrain map entry and the sector entries of
// the zone's map archive, the ground kinds and the normal table of
// "aiinfo.res". Every entry is read and checked before the map changes; a
// failure after the map archive opened ends the program with a message that
// names the file and what is wrong with it.
//
// Terrain map entry ("<base>.MP"), little-endian:
//    0 u32 magic 0xCE4AF672
//    4 f32 height range (the height a stored vertex height of 65534 stands for)
//    8 i32 sectors across      12 i32 sectors down
//   16 i32 N: surface indices below 64 N name surface entries
//   20 i32 (not read)         24 i32 c, surface entries
//   28 i32 (not read)         32 u16 n, water-kind records
//   34 u32 b, further entries
//   38 n records of 44 bytes (first i32: the type; 2 and 3 are water),
//      c surface entries of 4 bytes (first byte, bits 0..4: the ground kind),
//      b entries of 4 bytes (not read); the entry is exactly that long.
// Sector entry ("<base>" + column + row as three digits each + ".SEC"):
//    0 u32 magic 0xCF4BF774    4 u8 flags: bit 0 water layer, bit 1 overlay block
//    5 33 x 33 ground vertices of 8 bytes, row by row (u16 height at byte 2)
//      with bit 0: 33 x 33 water vertices, the same way
//      16 x 16 u16 surface words (bits 0..13: surface index), 4 x 4 AI tiles each
//      with bit 0 or 1: 16 x 16 u16 overlay words (0xFFFF none)
//      with bit 0: 16 x 16 u16 water-kind indices (0xFFFF none)

#include "ai/AIMap.h"

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/FileRegistry.h"
#include "core/MappedFileResource.h"
#include "world/World.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t kMapMagic = 0xCE4AF672;
constexpr uint32_t kSectorMagic = 0xCF4BF774;
constexpr uint64_t kMapHeaderSize = 38;
constexpr uint64_t kWaterKindSize = 44;
constexpr uint64_t kSurfaceEntrySize = 4;
constexpr uint64_t kFurtherEntrySize = 4;
constexpr int32_t kMaxSectors = kMaxZoneSectors;
// A sector is 32 world units: 64 AI tiles, 33 vertices, 16 surface words a side.
constexpr int32_t kSectorTiles = kAITilesPerTerrainSector;
constexpr int32_t kVertexSide = 33;
constexpr uint64_t kVertexSize = 8;
constexpr uint64_t kVertexHeightOffset = 2;
constexpr uint64_t kVertexLayerSize = kVertexSide * kVertexSide * kVertexSize;
constexpr int32_t kBlockSide = 16;
constexpr uint64_t kBlockSize = kBlockSide * kBlockSide * 2;
constexpr uint64_t kSectorHeaderSize = 5;
constexpr uint8_t kWaterLayerFlag = 0x1;
constexpr uint8_t kOverlayFlag = 0x2;
constexpr uint16_t kNoEntry = 0xFFFF;
constexpr uint16_t kSurfaceIndexMask = 0x3FFF;
constexpr int64_t kSurfacesPerAtlas = 64;
constexpr int32_t kWaterTypeA = 2;
constexpr int32_t kWaterTypeB = 3;
// A stored vertex height times the range times this is world units.
constexpr double kVertexScale = 32769.0 / 2147483648.0;
// The terrain's heights fill 0..511 AI units.
constexpr float kTerrainHeightUnits = 511.0f;
constexpr int32_t kMaxDepth = 63;
constexpr size_t kNormalTableSize = 4096;
constexpr size_t kMaxKindName = 255;
constexpr int32_t kDefaultStepPercent = 100;
constexpr float kPercent = 0.01f;

constexpr const char* kAIInfoName = "aiinfo.res";
constexpr const char* kTileDescName = "tileDesc.reg";
constexpr const char* kNormalName = "normal.dat";

[[noreturn]] void Fail(const std::string& message, const std::string& detail) {
    const std::string text = detail.empty() ? message : message + "\n" + detail;
    ReportFatalError("%s", text.c_str());
}

std::vector<std::byte>& NormalTable() {
    static std::vector<std::byte> table(kNormalTableSize);
    return table;
}

struct SMapHeader {
    float heightRange = 0.0f;
    int32_t sectorsX = 0;
    int32_t sectorsY = 0;
    int64_t surfaceBound = 0;
    std::span<const std::byte> waterKinds;
    std::span<const std::byte> surfaces;

    int32_t WaterKindCount() const { return static_cast<int32_t>(waterKinds.size() / kWaterKindSize); }
    int64_t SurfaceCount() const { return static_cast<int64_t>(surfaces.size() / kSurfaceEntrySize); }

    // The ground kind of a surface index: bits 0..4 of its entry, 15 for an
    // index beyond the table and for kinds the table has no record of.
    int32_t KindOf(uint32_t index) const {
        if (static_cast<int64_t>(index) >= surfaceBound || static_cast<int64_t>(index) >= SurfaceCount())
            return kKindCount - 1;
        const int32_t kind = std::to_integer<int32_t>(surfaces[index * kSurfaceEntrySize]) & 0x1F;
        return std::min(kind, kKindCount - 1);
    }
    // Whether water-kind record `index` is a water surface; an index beyond the records is not.
    bool IsWaterKind(uint32_t index) const {
        if (index >= static_cast<uint32_t>(WaterKindCount()))
            return false;
        const int32_t type = bytes::LoadI32(waterKinds.data() + index * kWaterKindSize);
        return type == kWaterTypeA || type == kWaterTypeB;
    }
};

// Reads the entry's leading magic number; another number fails naming both.
void RequireMagic(CByteReader& reader, uint32_t expected) {
    const uint32_t magic = reader.U32();
    if (magic != expected) {
        char text[64];
        std::snprintf(text, sizeof text, "magic 0x%.8X instead of 0x%.8X", static_cast<unsigned>(magic),
                      static_cast<unsigned>(expected));
        reader.FailAt(0, text);
    }
}

SMapHeader ReadMapHeader(std::span<const std::byte> entry, const std::string& entryName) {
    CByteReader reader(entry, entryName);
    reader.Require(kMapHeaderSize, "the 38-byte map header");
    RequireMagic(reader, kMapMagic);
    SMapHeader header;
    header.heightRange = reader.F32();
    if (!std::isfinite(header.heightRange) || !(header.heightRange > 0.0f) ||
        !std::isfinite(kTerrainHeightUnits / header.heightRange))
        reader.FailAt(4, "the height range is not a positive number");
    header.sectorsX = reader.I32();
    header.sectorsY = reader.I32();
    if (header.sectorsX < 1 || header.sectorsX > kMaxSectors || header.sectorsY < 1 || header.sectorsY > kMaxSectors)
        reader.FailAt(8, std::to_string(header.sectorsX) + " x " + std::to_string(header.sectorsY) +
                             " sectors, expected 1 to 64 each way");
    header.surfaceBound = kSurfacesPerAtlas * static_cast<int64_t>(reader.I32());
    reader.Skip(4);
    const int32_t surfaceCount = reader.I32();
    if (surfaceCount < 0)
        reader.FailAt(24, "negative surface entry count " + std::to_string(surfaceCount));
    reader.Skip(4);
    const uint64_t waterKindCount = reader.U16();
    const uint64_t furtherCount = reader.U32();
    const uint64_t expected = kMapHeaderSize + kWaterKindSize * waterKindCount +
                              kSurfaceEntrySize * static_cast<uint64_t>(surfaceCount) +
                              kFurtherEntrySize * furtherCount;
    if (expected != entry.size())
        reader.FailAt(0, std::to_string(entry.size()) + " bytes, but the header's counts make " +
                             std::to_string(expected));
    header.waterKinds = entry.subspan(kMapHeaderSize, static_cast<size_t>(kWaterKindSize * waterKindCount));
    header.surfaces = entry.subspan(static_cast<size_t>(kMapHeaderSize + kWaterKindSize * waterKindCount),
                                    static_cast<size_t>(kSurfaceEntrySize * static_cast<uint64_t>(surfaceCount)));
    return header;
}

struct SSector {
    std::span<const std::byte> ground;
    std::span<const std::byte> water;
    std::span<const std::byte> surface;
    std::span<const std::byte> overlay;
    std::span<const std::byte> waterKinds;
};

SSector ReadSector(std::span<const std::byte> entry, const std::string& name) {
    CByteReader reader(entry, name);
    reader.Require(kSectorHeaderSize, "the sector header");
    RequireMagic(reader, kSectorMagic);
    const uint8_t flags = reader.U8();
    const bool water = (flags & kWaterLayerFlag) != 0;
    const bool overlay = (flags & (kWaterLayerFlag | kOverlayFlag)) != 0;
    const uint64_t expected = kSectorHeaderSize + kVertexLayerSize + kBlockSize +
                              (water ? kVertexLayerSize + kBlockSize : 0) + (overlay ? kBlockSize : 0);
    if (expected != entry.size())
        reader.FailAt(4, std::to_string(entry.size()) + " bytes, but flags " + std::to_string(flags) + " make " +
                             std::to_string(expected));
    SSector sector;
    sector.ground = reader.Take(kVertexLayerSize);
    if (water)
        sector.water = reader.Take(kVertexLayerSize);
    sector.surface = reader.Take(kBlockSize);
    if (overlay)
        sector.overlay = reader.Take(kBlockSize);
    if (water)
        sector.waterKinds = reader.Take(kBlockSize);
    return sector;
}

uint16_t BlockWord(std::span<const std::byte> block, int32_t bx, int32_t by) {
    return bytes::LoadU16(block.data() + static_cast<size_t>(by * kBlockSide + bx) * 2);
}

// The four tiles of every vertex quad, interpolated from its corners, in
// world units; `at(x, y)` receives tile coordinates inside the sector.
template <typename Store> void InterpolateQuads(std::span<const std::byte> layer, double range, Store&& at) {
    const auto vertex = [&](int32_t i, int32_t j) {
        const size_t offset = static_cast<size_t>(j * kVertexSide + i) * kVertexSize + kVertexHeightOffset;
        return static_cast<double>(bytes::LoadU16(layer.data() + offset)) * range * kVertexScale;
    };
    for (int32_t j = 0; j + 1 < kVertexSide; ++j)
        for (int32_t i = 0; i + 1 < kVertexSide; ++i) {
            const double q = vertex(i, j);
            const double r = vertex(i + 1, j);
            const double s = vertex(i, j + 1);
            const double u = vertex(i + 1, j + 1);
            at(2 * i, 2 * j, q / 2 + (r + s) / 4);
            at(2 * i + 1, 2 * j, r / 2 + (q + u) / 4);
            at(2 * i, 2 * j + 1, s / 2 + (q + u) / 4);
            at(2 * i + 1, 2 * j + 1, u / 2 + (r + s) / 4);
        }
}

std::string SectorName(const std::string& base, int32_t sx, int32_t sy) {
    // Room for two ints of any value, so the compiler sees no truncation.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%3.3i%3.3i", static_cast<int>(sx), static_cast<int>(sy));
    return base + digits + ".SEC";
}

// A section of tileDesc.reg names its kind by number; others are not kinds.
bool KindIndexOf(const std::string& section, int32_t& index) {
    const char* first = section.data();
    const char* last = first + section.size();
    const auto [end, error] = std::from_chars(first, last, index);
    return error == std::errc{} && end == last && index >= 0 && index < kKindCount;
}

} // namespace

const std::vector<std::byte>& CAIMap::GetNormalTable() {
    return NormalTable();
}

bool CAIMap::Load(const std::string& path) {
    CMappedFileResource archive;
    if (!archive.OpenResource(path))
        return false;
    CMappedFileResource aiInfo;
    const bool haveAIInfo = aiInfo.OpenResource(ResourcesPath + kAIInfoName);
    return LoadFromArchives(archive, path, haveAIInfo ? &aiInfo : nullptr);
}

bool CAIMap::LoadFromArchives(CMappedResource& mapArchive, const std::string& path, CMappedResource* aiInfo) {
    // The map entry: the first "*.mp" name gives the base name of every entry.
    std::vector<std::string> names;
    mapArchive.FindFiles(names, "*.mp");
    if (names.empty())
        Fail("Unable to open file \"" + path + "\"", "the archive has no \"*.mp\" entry");
    const std::string base = names.front().substr(0, names.front().find('.'));
    const std::string mapEntry = base + ".MP";
    uint32_t mapSize = 0;
    const std::byte* mapData = mapArchive.OpenFile(mapEntry, &mapSize);
    if (!mapData)
        Fail("Unable to open file \"" + path + "\"", "the archive has no entry \"" + mapEntry + "\"");
    SMapHeader header;
    try {
        header = ReadMapHeader({mapData, mapSize}, mapEntry);
    } catch (const CFormatError& error) {
        Fail("Wrong file format: " + path, error.what());
    }

    // The ground kinds.
    if (!aiInfo)
        Fail("Unable to read file aiinfo.res", "");
    uint32_t descSize = 0;
    const std::byte* descData = aiInfo->OpenFile(kTileDescName, &descSize);
    if (!descData)
        Fail("CAIMap::Load.\n Can't open file \"tileDesc.reg\"", "");
    CFileRegistry registry;
    if (!registry.OpenMemory({descData, descSize}))
        Fail("CAIMap::Load.\n Can't open aiReg", std::string(kTileDescName) + ": " + registry.GetProblem());
    std::array<STileKind, kKindCount> newKinds{};
    std::vector<std::string> sections;
    registry.GetSections(sections);
    for (const std::string& section : sections) {
        int32_t index = 0;
        if (!KindIndexOf(section, index))
            continue;
        STileKind& kind = newKinds[static_cast<size_t>(index)];
        kind.name = registry.GetString(section, "Name", "").substr(0, kMaxKindName);
        kind.costMul = registry.GetInt(section, "CostMul", -1);
        kind.speed = registry.GetInt(section, "Speed", -1);
        kind.stepLook = static_cast<float>(registry.GetInt(section, "StepLook", kDefaultStepPercent)) * kPercent;
        kind.stepSmell = static_cast<float>(registry.GetInt(section, "StepSmell", kDefaultStepPercent)) * kPercent;
        kind.stepSound = static_cast<float>(registry.GetInt(section, "StepSound", kDefaultStepPercent)) * kPercent;
    }

    // Every sector, in row order.
    std::vector<SSector> sectors;
    sectors.reserve(static_cast<size_t>(header.sectorsX) * static_cast<size_t>(header.sectorsY));
    for (int32_t sy = 0; sy < header.sectorsY; ++sy)
        for (int32_t sx = 0; sx < header.sectorsX; ++sx) {
            const std::string name = SectorName(base, sx, sy);
            uint32_t size = 0;
            const std::byte* data = mapArchive.OpenFile(name, &size);
            if (!data)
                Fail("Unable to locate resource: " + name, "");
            try {
                sectors.push_back(ReadSector({data, size}, name));
            } catch (const CFormatError& error) {
                Fail("Wrong format resource: " + name, error.what());
            }
        }

    uint32_t normalSize = 0;
    const std::byte* normalData = aiInfo->OpenFile(kNormalName, &normalSize);
    if (!normalData)
        Fail("CAIMap::Load.\n Can't open file \"normal.dat\"", "");
    if (normalSize < kNormalTableSize)
        Fail("CAIMap::Load.\n Can't open file \"normal.dat\"",
             std::string(kNormalName) + ": " + std::to_string(normalSize) + " bytes, expected 4096");

    // Everything is read: the map changes from here on.
    const int32_t newWidth = kSectorTiles * header.sectorsX;
    const int32_t newHeight = kSectorTiles * header.sectorsY;
    SetSize(newWidth, newHeight);
    BuildSlopeTables(kTerrainHeightUnits / header.heightRange);
    kinds = newKinds;
    const double range = static_cast<double>(header.heightRange);
    const double scale = static_cast<double>(heightScale);
    for (int32_t sy = 0; sy < header.sectorsY; ++sy)
        for (int32_t sx = 0; sx < header.sectorsX; ++sx) {
            const SSector& sector = sectors[static_cast<size_t>(sy * header.sectorsX + sx)];
            const int32_t ox = kSectorTiles * sx;
            const int32_t oy = kSectorTiles * sy;
            // Ground first, in world units, for the water depths.
            std::vector<double> groundWorld(static_cast<size_t>(kSectorTiles * kSectorTiles));
            InterpolateQuads(sector.ground, range, [&](int32_t x, int32_t y, double h) {
                groundWorld[static_cast<size_t>(y * kSectorTiles + x)] = h;
                const double units = std::clamp(std::nearbyint(h * scale), 0.0, static_cast<double>(kMaxAIHeight));
                Tile(ox + x, oy + y).ground = static_cast<uint16_t>(units);
            });
            if (!sector.water.empty())
                InterpolateQuads(sector.water, range, [&](int32_t x, int32_t y, double h) {
                    const double below = groundWorld[static_cast<size_t>(y * kSectorTiles + x)];
                    const double depth =
                        std::clamp(std::nearbyint((h - below) * scale), 0.0, static_cast<double>(kMaxDepth));
                    SAITile& tile = Tile(ox + x, oy + y);
                    tile.water =
                        static_cast<uint16_t>((tile.water & ~SAITile::kDepthMask) | static_cast<uint16_t>(depth));
                });
            // Surface words, water kinds and overlays cover 4 x 4 tiles each.
            const int32_t span = kSectorTiles / kBlockSide;
            for (int32_t by = 0; by < kBlockSide; ++by)
                for (int32_t bx = 0; bx < kBlockSide; ++bx) {
                    const int32_t kind = header.KindOf(BlockWord(sector.surface, bx, by) & kSurfaceIndexMask);
                    bool waterTyped = false;
                    if (!sector.waterKinds.empty()) {
                        const uint16_t entry = BlockWord(sector.waterKinds, bx, by);
                        waterTyped = entry != kNoEntry && header.IsWaterKind(entry);
                    }
                    const uint16_t overlay = sector.overlay.empty() ? kNoEntry : BlockWord(sector.overlay, bx, by);
                    for (int32_t ty = 0; ty < span; ++ty)
                        for (int32_t tx = 0; tx < span; ++tx) {
                            const int32_t x = ox + bx * span + tx;
                            const int32_t y = oy + by * span + ty;
                            SAITile& tile = Tile(x, y);
                            uint32_t& word = Info(x, y);
                            word = (word & ~TileInfo::kKindMask) | static_cast<uint32_t>(kind);
                            const bool wet = waterTyped && tile.Depth() > 0;
                            tile.water = static_cast<uint16_t>(wet ? tile.water | SAITile::kWaterBit
                                                                   : tile.water & ~SAITile::kWaterBit);
                            if (overlay != kNoEntry && wet)
                                word = (word & ~TileInfo::kKindMask) |
                                       static_cast<uint32_t>(header.KindOf(overlay & kSurfaceIndexMask));
                        }
                }
        }

    loaded = true;
    graphUpdate = false;
    ComputeKindWords();
    InitValueTables();
    SetupPathFinders();
    std::copy(normalData, normalData + kNormalTableSize, NormalTable().begin());

    const SArea whole{0, width - 1, 0, height - 1};
    if (pendingOpen)
        WidenPending(whole);
    else
        UpdateArea(whole.x0, whole.x1, whole.y0, whole.y1);
    return true;
}
