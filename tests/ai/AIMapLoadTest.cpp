/*
 * Checks what the AI map computes from a zone's archives and how it reports damaged ones. The
 * zones are built as byte images in memory, or written to a temporary directory, and go through
 * the map's own loader; the tests then read tiles, kind records and slope tables. For the
 * failures, one valid set of entries is damaged in a single place per row, and the fatal text is
 * caught and compared. The last test pins down the sizes and offsets of the terrain writer,
 * because the other tests are only as good as the images it makes.
 */
#include "ai/AIMap.h"

#include "core/ByteReader.h"
#include "tests/ai/AIMapFixture.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// A zone of two sectors across: a ground step at x = 8, water in sector 0
// from x = 20, surface words that test every way to a ground kind.
STestZone SteppedWetZone() {
    // Three grids meet here. Ground and water are given per quad corner at one world unit,
    // surfaces per column of two quads, and the map has two tiles per quad. So column 11 is quads
    // 22..23 and tiles 44..47, and a sector is 16 columns or 64 tiles across.
    STestZone zone;
    zone.terrain.map.sectorsX = 2;
    zone.terrain.map.waterKinds = {STerrainWaterKind{}, STerrainWaterKind{}};
    zone.terrain.map.waterKinds[1].style = 4; // not a water surface
    zone.terrain.map.cellKinds[2] = 20;       // no record of kind 20
    zone.terrain.ground = [](int32_t x, int32_t) { return x < 8 ? 0.0f : 2.0f; };
    zone.terrain.water = [](int32_t x, int32_t) -> std::optional<float> {
        // Water at 3 over ground at 2 is one world unit deep, which is 8 AI units. It stops at 32,
        // so sector 1 has none.
        if (x >= 20 && x < 32)
            return 3.0f;
        return std::nullopt;
    };
    zone.terrain.tile = [](int32_t column, int32_t) -> uint16_t {
        switch (column) {
        case 0:
            return 3;
        case 1:
            return 64; // beyond 64 x the atlas count
        case 2:
            return 17; // beyond the surface entries
        case 3:
            return 2; // an entry of kind 20
        case 4:
            return 0x4005; // rotation bits around surface 5
        default:
            return 0;
        }
    };
    zone.terrain.waterKind = [](int32_t column, int32_t) -> uint16_t {
        // Columns 10..15 are tiles 40..63, the same stretch that the water heights cover.
        if (column < 10 || column > 15)
            return kTerrainNone;
        if (column == 12)
            return 1; // style 4
        if (column == 13)
            return 5; // beyond the records
        return 0;
    };
    // The overlay also lies on columns 12 and 13, whose water does not count as a surface, so the
    // load has to leave it out there.
    zone.terrain.secondTile = [](int32_t column, int32_t) -> uint16_t { return column >= 10 ? 9 : kTerrainNone; };
    return zone;
}

// Masks off the footprint and sight bits that share the info word, and returns a signed value to
// match the tables.
int32_t KindAt(const CAIMap& map, int32_t x, int32_t y) {
    return static_cast<int32_t>(map.Info(x, y) & TileInfo::kKindMask);
}

} // namespace

// ---- What a load computes ------------------------------------------------------------

TEST(AIMapLoad, HeightsKindsAndWaterComeFromTheSectors) {
    STestZone zone = SteppedWetZone();
    CAIMap map;
    ASSERT_TRUE(zone.BuildAndLoad(map));
    ASSERT_TRUE(map.IsLoaded());
    // Two sectors of 64 tiles across and one down.
    EXPECT_EQ(map.GetWidth(), 128);
    EXPECT_EQ(map.GetHeight(), 64);
    EXPECT_FLOAT_EQ(map.GetHeightScale(), kTestHeightScale);

    // Each quad's four tiles mix its corners: the step from 0 to 2 at x = 8
    // gives 0, 0.5, 1.5, 2 world units on tiles 13..16.
    const struct {
        int32_t x;
        // In AI units: 0.5, 1.5 and 2 world units times 511 / 64 are 3.99, 11.98 and 15.97, stored
        // as 4, 12 and 16.
        uint16_t ground;
    } heights[] = {{13, 0}, {14, 4}, {15, 12}, {16, 16}, {100, 16}};
    for (const auto& row : heights)
        EXPECT_EQ(GroundAt(map, row.x, 5), row.ground) << "tile " << row.x;
    // Heights come back from whole AI units, so 16 reads as about 2.004; the tolerance is roughly
    // half a unit.
    EXPECT_NEAR(map.GetGroundHeight(100, 5), 2.0f, 0.07f);

    const struct {
        // The tile divided by 4 gives the column of the zone description: tile 13 is column 3,
        // whose surface 2 was given kind 20, and tile 50 is column 12 with the water of style 4.
        int32_t x;
        int32_t kind;
        const char* why;
    } kinds[] = {
        {0, 3, "surface 3"},
        {5, 15, "index 64 lies beyond 64 x the atlas count"},
        {9, 15, "index 17 lies beyond the 16 surface entries"},
        {13, 15, "a kind above 15 reads as 15"},
        {17, 5, "the rotation bits are not part of the index"},
        {21, 0, "surface 0"},
        {44, 9, "a wet tile takes its overlay's kind"},
        {50, 0, "water of a kind that is no water surface keeps the ground kind"},
        {54, 0, "a water kind beyond the records is no water"},
        {100, 0, "sector 1 has no water and no overlay"},
    };
    for (const auto& row : kinds)
        EXPECT_EQ(KindAt(map, row.x, 20), row.kind) << row.why;

    const struct {
        int32_t x;
        // Depth and the water flag are separate: tiles 50 and 54 keep a depth of 8 although their
        // water kind makes them no water.
        int32_t depth;
        bool water;
    } wet[] = {{30, 0, false}, {44, 8, true}, {50, 8, false}, {54, 8, false}, {60, 8, true}, {100, 0, false}};
    for (const auto& row : wet) {
        EXPECT_EQ(map.Tile(row.x, 20).Depth(), row.depth) << "tile " << row.x;
        EXPECT_EQ(map.Tile(row.x, 20).IsWater(), row.water) << "tile " << row.x;
    }
    // Every tile starts without footprint and without stamps.
    EXPECT_TRUE(map.Info(44, 20) & TileInfo::kNoFootprintBit);
    EXPECT_EQ(map.Tile(44, 20).proximity, 0);
}

TEST(AIMapLoad, KindsComeFromTheirNumberedSections) {
    STestZone zone;
    // Replaces the default list, so kind 0 has no section here and must keep the table's built-in
    // values. The columns are section, name, CostMul, speed, and the look, smell and sound steps
    // in percent.
    zone.kinds = {
        {"3", "mud", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"5", "chasm", 71, 512, std::nullopt, std::nullopt, std::nullopt},
        {"7", "sand", 2, std::nullopt, 50, 25, 200},
        {"12", "rubble", 35, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"16", "beyond", 99, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"x", "word", 99, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"-1", "negative", 99, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    CAIMap map;
    ASSERT_TRUE(zone.BuildAndLoad(map));

    const STileKind& mud = map.GetKind(3);
    EXPECT_EQ(mud.name, "mud");
    EXPECT_EQ(mud.costMul, -1) << "a section without CostMul reads -1";
    EXPECT_EQ(mud.speed, -1);
    // A step left out counts as 100 percent, unlike CostMul and speed, which read -1.
    EXPECT_FLOAT_EQ(mud.stepLook, 1.0f);
    EXPECT_EQ(mud.defaultPassability, kOpenWord) << "classes 1..7 at 14";
    EXPECT_EQ(map.GetKind(5).defaultPassability, 0xEu) << "CostMul 71 closes classes 1..7, class 0 keeps 14";
    EXPECT_EQ(map.GetKind(5).speed, 512);
    // Class 0 sits in the lowest digit and keeps 14 whatever the kind costs; only classes 1 to 7
    // drop to 13.
    EXPECT_EQ(map.GetKind(7).defaultPassability, 0xDDDDDDDEu) << "cost 2 is row 1";
    // 50, 25 and 200 percent become factors of 0.5, 0.25 and 2.
    EXPECT_FLOAT_EQ(map.GetKind(7).stepLook, 0.5f);
    EXPECT_FLOAT_EQ(map.GetKind(7).stepSmell, 0.25f);
    EXPECT_FLOAT_EQ(map.GetKind(7).stepSound, 2.0f);
    EXPECT_EQ(map.GetKind(12).defaultPassability, 0x3333333Eu) << "cost 35 is row 4";
    // Sections that are no kind number leave the table alone.
    EXPECT_EQ(map.GetKind(0).costMul, 1);
    EXPECT_EQ(map.GetKind(0).name, "");
    EXPECT_EQ(map.GetKind(0).defaultPassability, kOpenWord);
}

TEST(AIMapLoad, SlopeTablesFollowTheHeightScale) {
    STestZone zone;
    CAIMap map;
    ASSERT_TRUE(zone.BuildAndLoad(map));
    // S = 511 / 64: a half-unit step rises 0.5 tan 40 = 3.35 and 0.5 tan 60 = 6.9 AI units at the limits.
    EXPECT_EQ(map.GetSlope40Limit(), 3);
    EXPECT_EQ(map.GetSlope60Limit(), 6);
    // The pointer aims at the middle of the table, at a height difference of 0, so negative
    // indices are valid for downhill steps. Table 1 belongs to the 40 degree limit and table 0 to
    // the 60 degree one.
    const int32_t* forty = map.GetSlopeCentre(1);
    const int32_t* sixty = map.GetSlopeCentre(0);
    EXPECT_EQ(forty[0], 1024);
    EXPECT_GT(forty[3], 1024) << "uphill costs more";
    EXPECT_LT(forty[-3], 1024) << "downhill less";
    // One step past the limit of 3 reads -1, the mark for a slope that cannot be taken. The entry
    // has to exist, so the table reaches at least one place beyond its limit on each side.
    EXPECT_EQ(forty[4], -1);
    EXPECT_EQ(forty[-4], -1);
    // The 60 degree table stays at 1024, the value of level ground, all the way to its limits,
    // where the 40 degree table grades uphill and downhill.
    EXPECT_EQ(sixty[6], 1024);
    EXPECT_EQ(sixty[-6], 1024);
    EXPECT_EQ(sixty[7], -1);
}

TEST(AIMapLoad, TheThreeOutermostRowsAndColumnsEndClosed) {
    STestZone zone;
    CAIMap map;
    ASSERT_TRUE(zone.BuildAndLoad(map));
    // On a map 64 tiles wide, columns 61 to 63 are closed and 60 is the first open one, matching 0
    // to 2 and 3 on the other side. The ground is level throughout, so only the border can be the
    // cause.
    const int32_t w = map.GetWidth();
    const int32_t h = map.GetHeight();
    const struct {
        int32_t x;
        int32_t y;
        uint32_t word;
    } rows[] = {{0, 10, 0},         {2, 10, 0}, {3, 10, kOpenWord}, {w - 3, 10, 0}, {w - 4, 10, kOpenWord},
                {10, 0, 0},         {10, 2, 0}, {10, h - 1, 0},     {10, h - 3, 0}, {10, h - 4, kOpenWord},
                {30, 30, kOpenWord}};
    for (const auto& row : rows)
        EXPECT_EQ(WordAt(map, row.x, row.y), row.word) << row.x << "," << row.y;
}

TEST(AIMapLoad, InsideAnOpenAreaUpdateTheWholeMapWaitsForTheClose) {
    STestZone zone;
    // Built and loaded by hand, because BuildAndLoad would close the update before the waiting
    // state could be seen.
    zone.Build();
    CAIMap map;
    map.BeginAreaUpdate();
    ASSERT_TRUE(zone.LoadInto(map));
    EXPECT_EQ(WordAt(map, 30, 30), 0u) << "nothing computed yet";
    const CAIMap::SArea& pending = map.GetPendingArea();
    EXPECT_EQ(pending.x0, 0);
    // The edges are inclusive, so 0 to 63 is the full width of 64 tiles.
    EXPECT_EQ(pending.x1, 63);
    EXPECT_EQ(pending.y0, 0);
    EXPECT_EQ(pending.y1, 63);
    EXPECT_FALSE(map.IsGraphUpdateOn()) << "a load leaves the graph update off";
    map.EndAreaUpdate();
    EXPECT_EQ(WordAt(map, 30, 30), kOpenWord);
    EXPECT_FALSE(map.IsAreaUpdateOpen());
}

TEST(AIMapLoad, AZoneLoadsFromItsFilesAndAMissingArchiveIsNoError) {
    // Real files are needed here, as Load takes a path and opens the archives itself.
    CTempDir dir;
    const SFlatTestZone files = WriteFlatTestZone(dir.Path(), 1);
    CAIMap map;
    ASSERT_TRUE(LoadFlatTestZone(map, files));
    EXPECT_EQ(map.GetWidth(), 64);
    EXPECT_EQ(WordAt(map, 30, 30), kOpenWord);
    // The opposite of a bare LoadFromArchives, which leaves the flag off.
    EXPECT_TRUE(map.IsGraphUpdateOn());
    EXPECT_EQ(CAIMap::GetNormalTable(), BuildNormalTable());

    CAIMap missing;
    // Starts as true, so a false afterwards can only come from Load having returned. The empty
    // fatal text shows that a missing archive is reported by the return value alone.
    bool loaded = true;
    EXPECT_EQ(FatalTextOf([&] { loaded = missing.Load((dir.Path() / "maps" / "none.mpr").string()); }), "");
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(missing.IsLoaded());
}

TEST(AIMapLoad, ResetGivesAnEmptyMapThatAnswersAsOutside) {
    STestZone zone;
    CAIMap map;
    ASSERT_TRUE(zone.BuildAndLoad(map));
    // Switched on first, so that the check after Reset proves it was turned off.
    map.SetGraphUpdate(true);
    map.Reset();
    EXPECT_FALSE(map.IsLoaded());
    EXPECT_FALSE(map.IsGraphUpdateOn());
    // An empty map is one tile wide, not zero, so tile (1, 0) is already outside, while the object
    // grid has no cells at all.
    EXPECT_EQ(map.GetWidth(), 1);
    EXPECT_FALSE(map.IsInside(1, 0));
    EXPECT_EQ(map.GetObjectGrid().GetCellWidth(), 0);
}

// ---- Failures --------------------------------------------------------------------------

namespace {

// A zone's entries one by one, so that a row can damage any of them.
struct SZoneEntries {
    // The entry name differs from the archive's path and has its extension in capitals. The loader
    // has to find it by extension, without regard to case.
    std::string mapName = "zone.MP";
    Bytes mapEntry;
    std::map<std::string, Bytes> sectors;
    // An empty optional leaves the entry out of the archive, which is a different failure from an
    // entry with bad contents.
    std::optional<Bytes> tileDesc;
    std::optional<Bytes> normal;
    bool aiInfo = true;

    // Starts as a zone that loads without error, so whatever a row reports comes from the one
    // thing it damaged.
    SZoneEntries() {
        STerrainMap terrain;
        terrain.heightScale = kTestHeightRange;
        mapEntry = WriteTerrainMap(terrain);
        sectors["zone000000.SEC"] = WriteTerrainSector(STerrainSector{});
        tileDesc = BuildTileDescRegistry({{"0", "grass", 1, 1024, 100, 100, 100}});
        normal = BuildNormalTable();
    }
    // Overwrites a field of the map entry at a byte offset. The rows use 4 for the height range, 8
    // and 12 for the sector counts and 24 for the surface count.
    void SetI32(size_t at, int32_t value) { bytes::StoreU32(mapEntry.data() + at, static_cast<uint32_t>(value)); }
    // Stores the float's bit pattern, so a NaN reaches the loader unchanged.
    void SetF32(size_t at, float value) { bytes::StoreU32(mapEntry.data() + at, std::bit_cast<uint32_t>(value)); }

    // Packs the entries as they stand at the time of the call, so damage has to be done first. A
    // false aiInfo passes a null archive, unlike an archive with entries left out.
    bool Load(CAIMap& map) const {
        CResourceArchiveWriter archive;
        archive.Add(mapName, mapEntry);
        for (const auto& [name, data] : sectors)
            archive.Add(name, data);
        Bytes mapImage = archive.Build();
        Bytes infoImage = BuildAIInfoArchive(tileDesc ? &*tileDesc : nullptr, normal ? &*normal : nullptr);
        CMappedResource mapArchive;
        mapArchive.AttachMemory(mapImage, "zone.mpr");
        CMappedResource info;
        info.AttachMemory(infoImage, "aiinfo.res");
        return map.LoadFromArchives(mapArchive, "maps\\zone.mpr", aiInfo ? &info : nullptr);
    }
};

struct SFailureRow {
    const char* name;
    // Runs once on a fresh set of entries, so rows cannot affect each other.
    std::function<void(SZoneEntries&)> damage;
    std::string message;
    // A part of the detail that must name what is wrong ("" for none).
    std::string detail;
};

// Gives the bytes of the one sector for changing in place. After the map of sectors has been
// cleared it would create an empty entry.
Bytes& Sector(SZoneEntries& zone) {
    return zone.sectors["zone000000.SEC"];
}

class AIMapLoadFailure : public ::testing::TestWithParam<SFailureRow> {};

} // namespace

TEST_P(AIMapLoadFailure, EndsTheProgramWithTheMapsMessageAndChangesNothing) {
    const SFailureRow& row = GetParam();
    SZoneEntries zone;
    row.damage(zone);
    CAIMap map;
    // The return value of Load is not needed: the caught text and the state of the map decide the
    // row.
    const std::string text = FatalTextOf([&] { zone.Load(map); });
    // rfind with position 0 matches only at the start, so the message must open the text.
    EXPECT_EQ(text.rfind(row.message, 0), 0u) << text;
    if (!row.detail.empty()) {
        // Searches behind the message, so a word that already occurs in the message cannot pass
        // for the detail.
        EXPECT_NE(text.find(row.detail, row.message.size()), std::string::npos) << text;
    }
    EXPECT_FALSE(map.IsLoaded());
    // Width 1 is the empty map, so nothing from the damaged zone was taken over before the
    // failure.
    EXPECT_EQ(map.GetWidth(), 1);
}

namespace {

// Names the path given to the load, while the detail behind it names the entry or the field.
// Sector errors name the sector's own entry instead.
const std::string kBadMap = "Wrong file format: maps\\zone.mpr";
const std::string kBadSector = "Wrong format resource: zone000000.SEC";

} // namespace

// The expected numbers follow from the formats. An undamaged map entry is 38 bytes plus 16 surface
// entries of 4, so 102, and one byte more is reported as 103. A plain sector has 9229 bytes, so
// dropping one leaves 9228, and setting its water flag calls for 18965. The last argument turns
// the row's name into part of the test name, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    AIMapLoad, AIMapLoadFailure,
    ::testing::Values(
        SFailureRow{"no_map_entry", [](SZoneEntries& z) { z.mapName = "zone.txt"; },
                    "Unable to open file \"maps\\zone.mpr\"", "*.mp"},
        SFailureRow{"header_cut_short", [](SZoneEntries& z) { z.mapEntry.resize(37); }, kBadMap, "zone.MP"},
        SFailureRow{"wrong_magic", [](SZoneEntries& z) { z.mapEntry[0] ^= std::byte{1}; }, kBadMap, "magic"},
        SFailureRow{"one_byte_too_many", [](SZoneEntries& z) { z.mapEntry.push_back(std::byte{0}); }, kBadMap,
                    "103 bytes"},
        SFailureRow{"counts_beyond_the_entry", [](SZoneEntries& z) { z.SetI32(24, 0x40000000); }, kBadMap, "bytes"},
        SFailureRow{"negative_surface_count", [](SZoneEntries& z) { z.SetI32(24, -1); }, kBadMap, "negative"},
        SFailureRow{"no_sectors", [](SZoneEntries& z) { z.SetI32(8, 0); }, kBadMap, "sectors"},
        SFailureRow{"too_many_sectors", [](SZoneEntries& z) { z.SetI32(12, 65); }, kBadMap, "sectors"},
        SFailureRow{"zero_height_range", [](SZoneEntries& z) { z.SetF32(4, 0.0f); }, kBadMap, "height range"},
        SFailureRow{"height_range_not_a_number",
                    [](SZoneEntries& z) { z.SetF32(4, std::numeric_limits<float>::quiet_NaN()); }, kBadMap,
                    "height range"},
        SFailureRow{"no_aiinfo", [](SZoneEntries& z) { z.aiInfo = false; }, "Unable to read file aiinfo.res", ""},
        SFailureRow{"no_tile_desc", [](SZoneEntries& z) { z.tileDesc.reset(); },
                    "CAIMap::Load.\n Can't open file \"tileDesc.reg\"", ""},
        SFailureRow{"tile_desc_no_registry", [](SZoneEntries& z) { z.tileDesc = Bytes(3, std::byte{'x'}); },
                    "CAIMap::Load.\n Can't open aiReg", "tileDesc.reg"},
        SFailureRow{"missing_sector", [](SZoneEntries& z) { z.sectors.clear(); },
                    "Unable to locate resource: zone000000.SEC", ""},
        SFailureRow{"sector_cut_short", [](SZoneEntries& z) { Sector(z).resize(4); }, kBadSector, "header"},
        SFailureRow{"sector_wrong_magic", [](SZoneEntries& z) { Sector(z)[3] ^= std::byte{0x10}; }, kBadSector,
                    "magic"},
        SFailureRow{"sector_one_byte_short", [](SZoneEntries& z) { Sector(z).pop_back(); }, kBadSector, "9228"},
        SFailureRow{"sector_flags_promise_water", [](SZoneEntries& z) { Sector(z)[4] = std::byte{1}; }, kBadSector,
                    "18965"},
        SFailureRow{"no_normal_table", [](SZoneEntries& z) { z.normal.reset(); },
                    "CAIMap::Load.\n Can't open file \"normal.dat\"", ""},
        SFailureRow{"normal_table_short", [](SZoneEntries& z) { z.normal->resize(4095); },
                    "CAIMap::Load.\n Can't open file \"normal.dat\"", "4095"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AIMapLoad, AnOverlayBlockWithoutWaterChangesNoKinds) {
    SZoneEntries zone;
    STerrainSector sector;
    // The flag announces the overlay block on its own, without the water flag.
    sector.flags = kSectorSecondBlockFlag;
    sector.secondTiles.fill(9);
    Sector(zone) = WriteTerrainSector(sector);
    // 9229 bytes for the plain sector plus 512 for the overlay, one 16-bit word for each of its 16
    // by 16 columns. A wrong size would be refused by the load and hide what is tested.
    ASSERT_EQ(Sector(zone).size(), 9741u);
    CAIMap map;
    ASSERT_TRUE(zone.Load(map));
    for (int32_t y = 0; y < map.GetHeight(); y += 7)
        for (int32_t x = 0; x < map.GetWidth(); x += 7) {
            // The overlay's 9 must not show up, since it only replaces the kind on wet tiles. A
            // stride of 7 is enough, as the whole sector is uniform.
            EXPECT_EQ(KindAt(map, x, y), 0);
            EXPECT_EQ(WaterAt(map, x, y), 0u);
        }
}

// ---- The terrain writer the fixtures rely on ------------------------------------------------

TEST(TerrainFileWriter, FilesHaveTheSizesAndFieldsOfTheFormat) {
    STerrainMap empty;
    empty.cellKinds.clear();
    // The surface entries are cleared because a default map brings 16 of them; what remains is the
    // bare header.
    EXPECT_EQ(WriteTerrainMap(empty).size(), 38u) << "no water kinds, cells or animations";

    STerrainMap map;
    map.waterKinds.resize(2);
    map.animatedCells = {{3, 4}, {5, 6}, {7, 8}};
    const Bytes image = WriteTerrainMap(map);
    // 38 + 88 + 64 + 12 makes 202 bytes: header, two water kinds, 16 surface entries and three
    // animated cells.
    EXPECT_EQ(image.size(), 38u + 44u * 2 + 4u * 16 + 4u * 3);
    EXPECT_EQ(bytes::LoadU16(image.data() + 32), 2u);
    EXPECT_EQ(bytes::LoadU32(image.data() + 34), 3u) << "the animated-cell count at offset 34";
    // The last four bytes are the cell {7, 8}, two 16-bit words with 7 first, so the animated
    // cells close the file.
    EXPECT_EQ(bytes::LoadU16(image.data() + image.size() - 4), 7u);

    const struct {
        uint8_t flags;
        // Flag 2 alone adds 512 bytes, but flags 1 and 3 give the same size, so the water block
        // already includes the room for the overlay.
        size_t size;
    } sectors[] = {{0, 9229}, {1, 18965}, {2, 9741}, {3, 18965}};
    for (const auto& row : sectors) {
        STerrainSector sector;
        sector.flags = row.flags;
        EXPECT_EQ(WriteTerrainSector(sector).size(), row.size) << int{row.flags};
    }
    // The full range maps to 65534 and not 65535, and a height below 0 is held at 0.
    EXPECT_EQ(TerrainHeightWord(64.0f, 64.0f), 65534);
    EXPECT_EQ(TerrainHeightWord(-1.0f, 64.0f), 0);
    // The two sector numbers follow the zone name, each padded to three digits.
    EXPECT_EQ(TerrainSectorName("zone", 2, 11), "zone002011.SEC");
}
