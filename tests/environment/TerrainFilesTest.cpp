/*
 * Checks how map headers and sector files are read, using records that are written to bytes,
 * damaged in one place and read back. Header tests call ReadTerrainMap directly, while sector
 * tests pack the bytes into an archive, load it into a test zone and then ask for a sector.
 * Damaged contents end in a fatal error whose text is compared, whereas a missing map entry or a
 * refused path makes the load return 0. Sector files are read only on demand, so a zone with a bad
 * sector still loads and the error appears at the first access.
 */
#include "environment/TerrainFiles.h"

#include "environment/TerrainSector.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace {

// The map always goes in as "zone.MP", so sector entries must be named to match, as in
// "zone000000.SEC"; their names are stored as given.
std::vector<std::byte> Archive(const std::vector<std::byte>& map,
                               const std::vector<std::pair<std::string, std::vector<std::byte>>>& sectors) {
    CResourceArchiveWriter writer;
    writer.Add("zone.MP", map);
    for (const auto& [name, bytes] : sectors)
        writer.Add(name, bytes);
    return writer.Build();
}

// Spoilers run twice: on the record (empty bytes), then on the written bytes.
void PutU32(std::vector<std::byte>& bytes, size_t at, uint32_t v) {
    // The size check turns the call on the empty vector into a no-op, which lets one spoiler serve
    // both rounds.
    if (bytes.size() >= at + 4)
        std::memcpy(bytes.data() + at, &v, 4);
}

// The animated count fills the last four bytes of the 38-byte header, offsets 34 to 37, so a
// header without tables ends right after it.
TEST(TerrainMapFile, AHeaderWithNoTablesIsValidAndTheAnimatedCountStartsAtOffset34) {
    STerrainMap map;
    map.cellKinds.clear();
    const std::vector<std::byte> bare = WriteTerrainMap(map);
    ASSERT_EQ(bare.size(), 38u);
    const STerrainMapData empty = ReadTerrainMap(bare, "maps\\zone.mpr");
    // The file holds no cell kinds here; the sixteen entries are the strip cells that the reader
    // appends to whatever table it finds.
    EXPECT_EQ(empty.cellKinds.size(), 16u);
    EXPECT_TRUE(empty.animatedFrames.empty());

    map.cellKinds = std::vector<int32_t>(16, 0);
    map.animatedCells = {{3, 4}};
    const std::vector<std::byte> animated = WriteTerrainMap(map);
    // 38 bytes of header, 16 cell kinds of 4 bytes each and one animated pair of 4 bytes make 106.
    ASSERT_EQ(animated.size(), 38u + 64u + 4u);
    const STerrainMapData read = ReadTerrainMap(animated, "maps\\zone.mpr");
    // The pair {3, 4} gives cell 3 four frames: the first number is the index, the second the
    // value stored there.
    EXPECT_EQ(read.animatedFrames[3], 4);
}

TEST(TerrainMapFile, WaterKindsAreDerivedAndOddValuesMadeSafe) {
    STerrainMap map;
    STerrainWaterKind kind;
    kind.style = 4;
    kind.colour = {0.5f, 0.25f, 0.8f};
    kind.opacity = 0.75f;
    kind.brightness = 1.5f;
    kind.waveFactor = 2.0f;
    map.waterKinds = {kind};
    // Sixteen kinds, of which 99 and -1 lie outside 0..15 while 15 is the highest that is kept as
    // it is.
    map.cellKinds = {0, 99, -1, 15, 14, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    // Only the first pair fits the table of 16 cells; 16 is the first index past its end and 400
    // is far beyond.
    map.animatedCells = {{2, 3}, {16, 5}, {400, 7}};
    const STerrainMapData read = ReadTerrainMap(WriteTerrainMap(map), "maps\\zone.mpr");
    ASSERT_EQ(read.waterKinds.size(), 1u);
    const SWaterKind& water = read.waterKinds[0];
    EXPECT_EQ(water.style, 4);
    EXPECT_FLOAT_EQ(water.clearness, 4.0f);
    EXPECT_EQ(water.alpha, 191); // 0.75 x 255 = 191.25, cut
    EXPECT_FLOAT_EQ(water.brightColour.x, 0.75f);
    EXPECT_FLOAT_EQ(water.brightColour.y, 0.375f);
    // The bright colour is the colour times the brightness, capped at 1: 0.8 x 1.5 = 1.2 becomes
    // 1, while 0.5 x 1.5 = 0.75 stays.
    EXPECT_FLOAT_EQ(water.brightColour.z, 1.0f);
    EXPECT_EQ(water.level, 0.0f);
    // Kinds outside 0..15 are the outside kind; the strip cells follow as kind 15.
    ASSERT_EQ(read.cellKinds.size(), 32u);
    EXPECT_EQ(read.cellKinds[1], kOutsideKind);
    EXPECT_EQ(read.cellKinds[2], kOutsideKind);
    EXPECT_EQ(read.cellKinds[3], 15);
    EXPECT_EQ(read.cellKinds[31], kStripKind);
    // Pairs beyond the table are ignored.
    EXPECT_EQ(read.animatedFrames, (std::vector<int32_t>{0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Each row damages one thing only, so a failure points at a single check in the reader. A spoiler
// changes either the record before it is written or the bytes afterwards, and must tolerate being
// called in both rounds.
TEST(TerrainMapFile, BrokenHeadersAreAWrongFormatNamingTheArchive) {
    struct SRow {
        const char* what;
        std::function<void(STerrainMap&, std::vector<std::byte>&)> spoil;
    };
    const SRow rows[] = {
        {"short", [](STerrainMap&, std::vector<std::byte>& b) { b.resize(b.empty() ? 0 : 37); }},
        {"magic", [](STerrainMap&, std::vector<std::byte>& b) { PutU32(b, 0, 0xCE4AF673); }},
        {"one byte more", [](STerrainMap&, std::vector<std::byte>& b) { b.resize(b.empty() ? 0 : b.size() + 1); }},
        {"count beyond the bytes", [](STerrainMap&, std::vector<std::byte>& b) { PutU32(b, 34, 0xFFFFFFFF); }},
        {"negative cell count", [](STerrainMap&, std::vector<std::byte>& b) { PutU32(b, 24, 0xFFFFFFF0); }},
        {"cell size 0", [](STerrainMap& m, std::vector<std::byte>&) { m.cellSize = 0; }},
        {"cell size negative", [](STerrainMap& m, std::vector<std::byte>&) { m.cellSize = -64; }},
        {"no cells per side", [](STerrainMap& m, std::vector<std::byte>&) { m.atlasSize = 32; }},
        {"no columns", [](STerrainMap& m, std::vector<std::byte>&) { m.sectorsX = 0; }},
        {"negative rows", [](STerrainMap& m, std::vector<std::byte>&) { m.sectorsY = -2; }},
        {"too many columns", [](STerrainMap& m, std::vector<std::byte>&) { m.sectorsX = 257; }},
        {"too many cells", [](STerrainMap& m, std::vector<std::byte>&) { m.atlasSize = 64 * 129; }},
        {"too many atlases", [](STerrainMap& m, std::vector<std::byte>&) { m.atlasCount = 1025; }},
        {"water opacity not a number",
         [](STerrainMap& m, std::vector<std::byte>&) {
             // The kind has to be added before its opacity can be set. The second call only
             // repeats this on a record that has already been written.
             m.waterKinds = {STerrainWaterKind{}};
             m.waterKinds[0].opacity = std::numeric_limits<float>::quiet_NaN();
         }},
    };
    for (const SRow& row : rows) {
        STerrainMap map;
        std::vector<std::byte> none;
        row.spoil(map, none);
        std::vector<std::byte> bytes = WriteTerrainMap(map);
        // Changes to the record no longer matter in this round; only spoilers that edit the bytes
        // have an effect now.
        row.spoil(map, bytes);
        // The message repeats the path exactly as it was passed in, unlike sector errors, which
        // give the entry name.
        EXPECT_EQ(FatalTextOf([&] { ReadTerrainMap(bytes, "maps\\zone.mpr"); }), "Wrong file format: maps\\zone.mpr")
            << row.what;
    }
}

TEST(TerrainMapFile, NormalsNamesAndCoordinates) {
    // 0.6 and -0.8 already make a unit vector (0.36 + 0.64 = 1), so nothing is left for z, which
    // must come back as exactly 0.
    const CVector3 n = DecodeTerrainNormal(PackTerrainNormal(0.6f, -0.8f, 0.0f));
    EXPECT_NEAR(n.x, 0.6f, 1e-6f);
    EXPECT_NEAR(n.y, -0.8f, 1e-6f);
    EXPECT_EQ(n.z, 0.0f);
    // Column comes before row, each padded to three digits. Atlas names take three digits as well,
    // strip names an L and two.
    EXPECT_EQ(SectorFileName("zone", 2, 11), "zone002011.SEC");
    EXPECT_EQ(AtlasTextureName("zone", 7), "zone007");
    EXPECT_EQ(StripTextureName("zone", 1), "zoneL01");

    CTerrainCoordinates coordinates;
    coordinates.Build(4, 64);
    // Cell (column 1, row 2) of a 4 x 4 atlas: u = d, c/2, c - d plus 0.25.
    const STileCoordinates& cell = coordinates.Atlas(0, 2 * 4 + 1);
    // A cell is c = 1/4 wide and its edge points are inset by d = 0.25 * 8 / 64 = 0.03125, so u[0]
    // is 0.28125. The nine points run row by row, which makes index 4 the centre.
    EXPECT_FLOAT_EQ(cell.u[0], 0.25f + 0.25f * 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(cell.u[4], 0.25f + 0.125f);
    EXPECT_FLOAT_EQ(cell.v[8], 0.5f + 0.25f - 0.25f * 8.0f / 64.0f);
    // One quarter turn: new(row, col) = old(col, 2 - row).
    const STileCoordinates& turned = coordinates.Atlas(1, 2 * 4 + 1);
    // Point 0 is row 0, column 0, and takes old(0, 2), which is index 2.
    EXPECT_FLOAT_EQ(turned.u[0], cell.u[2]);
    EXPECT_FLOAT_EQ(turned.v[0], cell.v[2]);
    // Point 5 is row 1, column 2, and takes old(2, 1), index 7. Its u equals that of index 1,
    // because u depends only on the column in an unturned cell.
    EXPECT_FLOAT_EQ(turned.u[5], cell.u[1]);
    // Strip cells run in one row; all eight exist even with four per side.
    EXPECT_FLOAT_EQ(coordinates.Strip(0, 7).v[4], 0.5f);
    // Strip 7 starts at 7 * 0.25 = 1.75, so u runs past 1 here and must not be clamped or wrapped
    // when the table is built.
    EXPECT_FLOAT_EQ(coordinates.Strip(0, 7).u[0], 7 * 0.25f + 0.25f * 8.0f / 64.0f);
}

// Sector files in a 1 x 1 map: the sizes the flags allow load, others do not.
TEST(TerrainSectorFile, SizesFollowTheFlags) {
    // change is the number of bytes added to or cut from what the writer produces, and size is the
    // total after that.
    struct SRow {
        uint8_t flags;
        int32_t change;
        size_t size;
        bool loads;
    };
    // Flag 2 alone adds 512 bytes for the second tiles. Flag 1 adds 9736 and already includes
    // them, so flags 1 and 3 give the same size. The last two rows have a size that is valid for
    // other flags, which shows that size and flags are checked together.
    const SRow rows[] = {
        {0, 0, 9229, true},  {1, 0, 18965, true},   {2, 0, 9741, true},     {3, 0, 18965, true},
        {0, 1, 9230, false}, {1, -1, 18964, false}, {2, -512, 9229, false}, {0, 512, 9741, false},
    };
    for (const SRow& row : rows) {
        STerrainSector sector;
        sector.flags = row.flags;
        // Index 0 refers to the single water kind added to the map below.
        sector.waterTable.fill(0);
        sector.secondTiles.fill(3);
        std::vector<std::byte> bytes = WriteTerrainSector(sector);
        if (row.change > 0)
            bytes.resize(bytes.size() + static_cast<size_t>(row.change), std::byte{0});
        else
            bytes.resize(bytes.size() - static_cast<size_t>(-row.change));
        // Confirms the writer's own size first, so that a wrong layout there is not mistaken for a
        // reader error.
        ASSERT_EQ(bytes.size(), row.size);
        STerrainMap map;
        map.waterKinds.push_back({});
        STerrainTestZone zone;
        ASSERT_EQ(zone.Load(Archive(WriteTerrainMap(map), {{"zone000000.SEC", bytes}})), 1);
        // FatalTextOf gives an empty string when no fatal error occurs, which is what the loading
        // rows expect.
        const std::string text = FatalTextOf([&] { zone.terrain.GetSector(0, 0, CTerrainSector::kBuilt, true); });
        EXPECT_EQ(text, row.loads ? "" : "Wrong format resource: zone000000.SEC") << row.size;
    }
}

// The "ok" row runs the same steps without damage and shows that the errors in the other rows come
// from their spoilers.
TEST(TerrainSectorFile, FaultsNameTheSector) {
    struct SRow {
        const char* what;
        std::function<void(STerrainSector&, std::vector<std::byte>&)> spoil;
        const char* text;
    };
    const SRow rows[] = {
        {"short", [](STerrainSector&, std::vector<std::byte>& b) { b.resize(b.empty() ? 0 : 4); },
         "Wrong format resource: zone000000.SEC"},
        {"magic", [](STerrainSector&, std::vector<std::byte>& b) { PutU32(b, 0, 1); },
         "Wrong format resource: zone000000.SEC"},
        // 16 atlas cells + 16 strip entries: cell 32 has no surface kind.
        {"cell beyond the kinds", [](STerrainSector& s, std::vector<std::byte>&) { s.tiles[17] = 32; },
         "Wrong format resource: zone000000.SEC"},
        // A water tile whose second cell would use a slot past the strips.
        {"water slot beyond",
         [](STerrainSector& s, std::vector<std::byte>&) {
             // Flag 1 and a valid water index make tile 5 a water tile; without them its second
             // cell would be ignored.
             s.flags = 1;
             s.waterTable[5] = 0;
             s.secondTiles[5] = 0x3FFF;
         },
         "Wrong format resource: zone000000.SEC"},
        {"ok", [](STerrainSector&, std::vector<std::byte>&) {}, ""},
    };
    for (const SRow& row : rows) {
        STerrainSector sector;
        std::vector<std::byte> none;
        row.spoil(sector, none);
        std::vector<std::byte> bytes = WriteTerrainSector(sector);
        row.spoil(sector, bytes);
        STerrainMap map;
        map.waterKinds.push_back({});
        STerrainTestZone zone;
        ASSERT_EQ(zone.Load(Archive(WriteTerrainMap(map), {{"zone000000.SEC", bytes}})), 1);
        EXPECT_EQ(FatalTextOf([&] { zone.terrain.GetSector(0, 0, CTerrainSector::kBuilt, true); }), row.text)
            << row.what;
    }
    STerrainTestZone zone;
    // An archive with no sector entries still loads. The height query is the first thing to need
    // the sector, so the error comes from there.
    ASSERT_EQ(zone.Load(Archive(WriteTerrainMap(STerrainMap{}), {})), 1);
    EXPECT_EQ(FatalTextOf([&] { zone.terrain.GetHeight(3.0f, 3.0f); }), "Unable to locate resource: zone000000.SEC");
}

TEST(TerrainSectorFile, UnknownWaterIndexIsNoWaterAndASecondBlockWithoutWaterIsIgnored) {
    STerrainMap map;
    map.waterKinds.push_back({});
    STerrainSector sector;
    sector.flags = 1;
    sector.waterTable.fill(7); // only kind 0 exists
    sector.secondTiles.fill(2);
    // A height other than 0 is needed here: the check for z = 0 further down then proves that the
    // stored height is not used.
    for (auto& v : sector.water)
        v.height = 65534;
    STerrainSector second;
    // Flag 2 without flag 1 means second tiles but no water.
    second.flags = 2;
    second.secondTiles.fill(0x3FFF); // would be refused if used
    STerrainTestZone zone;
    // The same zone is loaded twice, first with one sector and then with two columns, so the
    // second load must replace the first map.
    ASSERT_EQ(zone.Load(Archive(WriteTerrainMap(map), {})), 1);
    CResourceArchiveWriter writer;
    map.sectorsX = 2;
    writer.Add("zone.MP", WriteTerrainMap(map));
    writer.Add("zone000000.SEC", WriteTerrainSector(sector));
    writer.Add("zone001000.SEC", WriteTerrainSector(second));
    ASSERT_EQ(zone.Load(writer.Build(), "two.mpr"), 1);
    const CTerrainSector* wet = zone.terrain.GetSector(0, 0, CTerrainSector::kBuilt, true);
    ASSERT_NE(wet, nullptr);
    EXPECT_TRUE(wet->HasWater());
    EXPECT_EQ(wet->Record(1, 4, 4).waterKind, kNoWater);
    // A water vertex of no kind lies on the grid point at height 0.
    EXPECT_EQ(wet->Position(1, 4, 4).z, 0.0f);
    EXPECT_EQ(zone.terrain.GetSurfaceKind(4.0f, 4.0f), 0);
    const CTerrainSector* dry = zone.terrain.GetSector(1, 0, CTerrainSector::kBuilt, true);
    ASSERT_NE(dry, nullptr);
    EXPECT_FALSE(dry->HasWater());
    EXPECT_FALSE(dry->HasSlot(zone.terrain.atlasCount + 2));
}

TEST(TerrainArchive, MissingEntriesAndPathsOutsideTheMapsFolder) {
    STerrainTestZone zone;
    CResourceArchiveWriter noMap;
    noMap.Add("zone000000.SEC", WriteTerrainSector(STerrainSector{}));
    // A readable archive without a map entry is a failed load, not a fatal error, and leaves the
    // terrain unloaded.
    EXPECT_EQ(zone.Load(noMap.Build(), "nomap.mpr"), 0);
    EXPECT_FALSE(zone.terrain.IsLoaded());
    EXPECT_EQ(zone.terrain.LoadMap("absent.mpr", "ruvev", false), 0);

    const std::vector<std::byte> good = BuildTerrainArchive(STerrainZone{});
    // Both files really exist, so a result of 0 for their paths comes from the path and not from a
    // missing file.
    zone.dir.WriteFile("outside.mpr", good);
    zone.dir.WriteFile("maps/sub/inner.mpr", good);
    for (const char* name :
         {"..\\outside.mpr", "../outside.mpr", "sub\\inner.mpr", "sub/inner.mpr", "C:outside.mpr", "", ".."})
        EXPECT_EQ(zone.terrain.LoadMap(name, "ruvev", false), 0) << name;
    // A full path is refused as well when it leads outside the maps folder; the one accepted below
    // starts with that folder.
    EXPECT_EQ(zone.terrain.LoadMap(WorkPath + "outside.mpr", "ruvev", false), 0);

    zone.dir.WriteFile("maps/good.mpr", good);
    EXPECT_EQ(zone.terrain.LoadMap("good.mpr", "ruvev", false), 1);
    EXPECT_EQ(zone.terrain.LoadMap(CWorld::GetMapsPath() + "good.mpr", "ruvev", false), 1);
    // The map name comes from the "zone.MP" entry inside the archive, not from the file name
    // "good.mpr".
    EXPECT_EQ(zone.terrain.mapName, "zone");
}

} // namespace
