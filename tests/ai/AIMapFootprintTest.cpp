/*
 * Checks how stones, units and area effects change the tiles of an AI map, and that taking them
 * away restores what was there. The fixture loads a flat zone, then the tests put objects on the
 * map's grid and read the tiles back through small helpers. An object leaves footprint records on
 * the tiles under its parts, and the close of the area update turns those into new passability
 * words. Tiles are half a world unit wide, so world 10 is tile 20, and one world unit of height is
 * about 8 AI units. The slope tests build their own zones, because the ground must be set before
 * the load.
 */
#include "ai/AIMap.h"

#include "tests/ai/AIMapFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Part flags: footprint kind in bits 3..5, flags value in bits 6..9, a
// walkable top in bit 10, no footprint in bit 11.
constexpr int32_t PartKind(int32_t kind) {
    return kind << 3;
}
constexpr int32_t PartFlags(int32_t value) {
    return value << 6;
}
constexpr int32_t kWalkableTop = 0x400;
constexpr int32_t kNoFootprint = 0x800;

// Class heights in AI units on the test zones (S = 511 / 64).
constexpr int32_t kClassUnits[kPassClassCount] = {16, 3, 8, 13, 18, 14, 24, 48};

// Copies each record out during the visit, so the list stays valid while the test goes on to
// change the tile. A tile without footprint gives an empty list.
std::vector<SFootprintRecord> FootprintsOf(const CAIMap& map, int32_t x, int32_t y) {
    std::vector<SFootprintRecord> found;
    map.ForEachFootprint(x, y, [&](const SFootprintRecord& record) { found.push_back(record); });
    return found;
}

// The order of the members matters. `placed` and `grid` are bound to `map`, so they come after it;
// on the way out `placed` is destroyed before `map`, and its destructor still has to clear the
// map's grid.
class AIMapFootprint : public ::testing::Test {
protected:
    // The assertion keeps a test body from running on a map that did not load. BuildAndLoad has
    // closed its area update by then, so the words are computed and the next grid change opens a
    // fresh one.
    void SetUp() override { ASSERT_TRUE(zone.BuildAndLoad(map)); }

    // A box on the ground, `half` units each way around (x, y), `top` units high.
    CStone* Box(float x, float y, float half, float top, int32_t flags = 0) {
        // Part corners are relative to the object, so Box(10, 10, 1, 2) covers world 9 to 11 in x
        // and y and 0 to 2 in height.
        return placed.Stone({x, y, 0.0f}, {{"body", {-half, -half, 0.0f}, {half, half, top}, flags}});
    }

    STestZone zone;
    CAIMap map;
    CPlacedObjects placed{map};
    CObjectGrid& grid = map.GetObjectGrid();
};

} // namespace

// ---- Object footprints -------------------------------------------------------------

TEST_F(AIMapFootprint, ABoxClosesTheTilesItOverlapsAndItsRemovalRestoresThem) {
    // The whole map is kept, not just the box's tiles, because clearance closes tiles several
    // steps away from the footprint as well.
    const std::vector<uint32_t> before = PassabilityOf(map);
    CStone* box = Box(10.0f, 10.0f, 1.0f, 2.0f);
    ASSERT_TRUE(grid.Add(box));

    // The box covers world 9..11: tiles 18..21, from the ground to 2 units (16 AI units).
    const std::vector<SFootprintRecord> records = FootprintsOf(map, 19, 19);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].lower, 0);
    // 2 world units times 511 / 64 is 15.97, which is stored as 16.
    EXPECT_EQ(records[0].upper, 16);
    EXPECT_EQ(records[0].kind, FootprintSolid);
    EXPECT_EQ(FootprintsOf(map, 22, 19).size(), 0u) << "side samples alone leave no interval";

    // Along row 19: the box, then the clearance of the narrow, wide and widest classes.
    const struct {
        int32_t x;
        // One hex digit per class, with class 0 in the lowest. So 0x000EEEEE, two tiles from the
        // box, closes classes 5 to 7, and 0x0EEEEEEE, three tiles away, closes class 7 alone.
        uint32_t word;
    } row[] = {{18, 0}, {21, 0}, {17, 0}, {16, 0x000EEEEE}, {15, 0x0EEEEEEE}, {14, kOpenWord}, {25, kOpenWord}};
    for (const auto& tile : row)
        EXPECT_EQ(WordAt(map, tile.x, 19), tile.word) << "tile " << tile.x;

    // Removal must reopen the clearance ring as well as the covered tiles, hence the comparison
    // with the full snapshot.
    ASSERT_TRUE(grid.Remove(box));
    EXPECT_EQ(PassabilityOf(map), before);
    EXPECT_TRUE(map.Info(19, 19) & TileInfo::kNoFootprintBit);
}

TEST_F(AIMapFootprint, PartsWithoutFootprintAndObjectsWithoutPartsLeaveNothing) {
    const std::vector<uint32_t> before = PassabilityOf(map);
    // No parts and no part names either, so the grid takes the stone but there is nothing to lay
    // on the tiles.
    CStone* bare = placed.Stone({10.0f, 10.0f, 0.0f}, {});
    CStone* empty = placed.Stone({20.0f, 20.0f, 0.0f}, {{"EMPTY", {-1, -1, 0}, {1, 1, 2}, kNoFootprint}});
    ASSERT_TRUE(grid.Add(bare));
    ASSERT_TRUE(grid.Add(empty));
    EXPECT_EQ(PassabilityOf(map), before);
    // Tile (40, 40) lies under the middle of the EMPTY part at world (20, 20), so the part's flag
    // alone keeps it free.
    EXPECT_TRUE(map.Info(40, 40) & TileInfo::kNoFootprintBit);
}

TEST_F(AIMapFootprint, APartKeepsItsKindAndSightClassOnTheTile) {
    CStone* crown = Box(10.0f, 10.0f, 0.5f, 2.0f, PartKind(FootprintNone) | PartFlags(2));
    ASSERT_TRUE(grid.Add(crown));
    // A lone footprint is held in the info word itself, so its kind and sight class can be read
    // here without following a chain. PartFlags(2) puts 2 into bits 6..9 of the part flags, and it
    // must arrive as sight class 2.
    const uint32_t word = map.Info(20, 20);
    EXPECT_EQ((word >> TileInfo::kKindShift) & 0x7u, FootprintNone);
    EXPECT_EQ((word & TileInfo::kSightMask) >> TileInfo::kSightShift, 2u);
    EXPECT_EQ(WordAt(map, 20, 20), kOpenWord) << "a sight-only part does not hinder walking";
}

TEST_F(AIMapFootprint, ANamedPartWithoutRecordEndsTheProgram) {
    CStone* hut = placed.Stone({10.0f, 10.0f, 0.0f}, {}, "hut");
    // The name list now has one entry while the part list stays empty. Names and parts are matched
    // by the footprint code, so a name with no part behind it is a fatal error that quotes both
    // the part and the object.
    hut->partNames.push_back("Roof");
    const std::string text = FatalTextOf([&] { grid.Add(hut); });
    EXPECT_EQ(text, "Bodypart \"Roof\" for object \"hut\" not found\n");
}

TEST_F(AIMapFootprint, TurningAnObjectTurnsItsFootprint) {
    // The beam covers world 18 to 22 in x but only 19.75 to 20.25 in y, which is tiles 36..43 by
    // 39..40. Tile (37, 40) is therefore under it and tile (40, 37) is not, until a quarter turn
    // swaps the two.
    CStone* beam = placed.Stone({20.0f, 20.0f, 0.0f}, {{"beam", {-2.0f, -0.25f, 0.0f}, {2.0f, 0.25f, 1.0f}, 0}});
    ASSERT_TRUE(grid.Add(beam));
    EXPECT_EQ(FootprintsOf(map, 37, 40).size(), 1u);
    EXPECT_EQ(FootprintsOf(map, 40, 37).size(), 0u);

    // The turn goes through the map, not through the object's fields, since the old footprint has
    // to come off before the new one is laid. The stone must still be on the grid afterwards.
    map.SetObjectOrientation(*beam, CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, std::numbers::pi_v<float> / 2));
    EXPECT_TRUE(grid.Contains(beam));
    EXPECT_EQ(FootprintsOf(map, 37, 40).size(), 0u);
    EXPECT_EQ(FootprintsOf(map, 40, 37).size(), 1u);
    // The world orientation has to follow the local one that was set.
    EXPECT_FLOAT_EQ(beam->worldOrientation.w, beam->localOrientation.w);
}

TEST_F(AIMapFootprint, AnUpdateWithTheGraphOnPutsTheUnitsAroundBackWithTheirStamps) {
    CUnit* near = placed.Unit({10.25f, 10.25f, 0.0f});
    ASSERT_TRUE(grid.Add(near));
    // Counted with only the unit on the grid. The same count after the box is added means the
    // unit's stamps were neither lost nor laid twice.
    const size_t entries = map.GetStampLayer(1).EntryCount();
    map.SetGraphUpdate(true);
    // The box at world 12 is close enough to the unit at 10.25 for its update area to take in the
    // unit's tiles.
    ASSERT_TRUE(grid.Add(Box(12.0f, 10.0f, 0.5f, 1.0f)));
    EXPECT_TRUE(map.IsGraphUpdateOn());
    EXPECT_TRUE(grid.Contains(near));
    // Exactly one entry: a unit put back without having been taken off would be listed twice.
    EXPECT_EQ(*grid.GetUnitList(0, 0), (std::vector<CMapObject*>{near}));
    EXPECT_EQ(map.GetStampLayer(1).EntryCount(), entries);
    // A freshly loaded tile has proximity 0, so this value shows that stamps lie on the tile again
    // after the update.
    EXPECT_EQ(map.Tile(20, 20).proximity, 42);
}

// ---- Records and chains --------------------------------------------------------------

TEST_F(AIMapFootprint, SeveralObjectsOnATileChainAndComeOffOneByOne) {
    // Three stacked boxes on tile (20, 20); their parts carry a flags value
    // beyond the sight class, which the chain must still match.
    CStone* low = placed.Stone({10.0f, 10.0f, 0.0f}, {{"a", {-0.2f, -0.2f, 0.0f}, {0.2f, 0.2f, 1.0f}, PartFlags(6)}});
    // From 2 to 3 world units, which gives a lower edge of 16 AI units; the box above it starts at
    // 4 units, which gives 32. The gaps between the boxes keep the three intervals apart.
    CStone* mid = placed.Stone({10.0f, 10.0f, 0.0f}, {{"b", {-0.2f, -0.2f, 2.0f}, {0.2f, 0.2f, 3.0f}, PartFlags(6)}});
    CStone* high = placed.Stone({10.0f, 10.0f, 0.0f}, {{"c", {-0.2f, -0.2f, 4.0f}, {0.2f, 0.2f, 5.0f}, PartFlags(6)}});
    for (CStone* stone : {low, mid, high})
        ASSERT_TRUE(grid.Add(stone));
    EXPECT_TRUE(map.Info(20, 20) & TileInfo::kChainBit);
    auto lowers = [&] {
        std::vector<int32_t> found;
        for (const SFootprintRecord& record : FootprintsOf(map, 20, 20))
            found.push_back(record.lower);
        // Sorted so that the checks depend on which records are there and not on their order in
        // the chain.
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(lowers(), (std::vector<int32_t>{0, 16, 32}));

    // The second of the three goes first, so the chain has to stay whole for the two that remain.
    ASSERT_TRUE(grid.Remove(mid));
    EXPECT_EQ(lowers(), (std::vector<int32_t>{0, 32}));
    ASSERT_TRUE(grid.Remove(low));
    EXPECT_EQ(lowers(), (std::vector<int32_t>{32}));
    EXPECT_FALSE(map.Info(20, 20) & TileInfo::kChainBit) << "the last record goes back into the word";
    ASSERT_TRUE(grid.Remove(high));
    // With the last box gone the tile must carry the no-footprint mark again, not an empty chain.
    EXPECT_TRUE(map.Info(20, 20) & TileInfo::kNoFootprintBit);
    const CObjectGridCell* cell = grid.CellOfTile(20, 20);
    ASSERT_NE(cell, nullptr);
    EXPECT_NE(cell->FreeIndex(), -1) << "the records went back to the pool";
}

// Adding an object is all or nothing: when a tile needs a record and the cell has none left, the
// add fails and each tile must read as before.
TEST_F(AIMapFootprint, AFullRecordPoolRefusesTheObjectAndLeavesEverythingAsItWas) {
    // One corner tile already carries a footprint, so the second box needs a record there.
    CStone* corner = Box(11.0f, 11.0f, 0.1f, 1.0f);
    // The corner box covers tiles 21..22 each way. The second box covers 19..22, so the two meet
    // on four tiles, and a second footprint on a tile needs pool records.
    ASSERT_TRUE(grid.Add(corner));
    CObjectGridCell* cell = grid.CellOfTile(20, 20);
    ASSERT_NE(cell, nullptr);
    // Takes records until AllocEntry answers -1, its sign for a full pool. The loop body is empty
    // on purpose.
    while (cell->AllocEntry() != -1) {
    }
    EXPECT_EQ(cell->RecordCount(), static_cast<size_t>(CObjectGridCell::kMaxRecords));

    // Both layers are kept: the passability words could look right while a half-finished add still
    // left footprints in the info words.
    const std::vector<uint32_t> words = PassabilityOf(map);
    std::vector<uint32_t> infos;
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetWidth(); ++x)
            infos.push_back(map.Info(x, y));

    CStone* box = Box(10.5f, 10.5f, 0.6f, 2.0f);
    // Tiles of the box outside the corner overlap have room in their own info word, so any that
    // were marked before the refusal must be cleared again.
    EXPECT_FALSE(grid.Add(box));
    EXPECT_FALSE(grid.Contains(box));
    // -1 marks an object that is not on the grid.
    EXPECT_EQ(box->gridTileX, -1);
    EXPECT_EQ(PassabilityOf(map), words);
    size_t at = 0;
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetWidth(); ++x)
            ASSERT_EQ(map.Info(x, y), infos[at++]) << x << "," << y;
    const std::vector<CMapObject*>* others = grid.GetObjectList(0, 0);
    ASSERT_NE(others, nullptr);
    EXPECT_EQ(*others, (std::vector<CMapObject*>{corner}));
}

// ---- Class values --------------------------------------------------------------------

TEST_F(AIMapFootprint, FootprintsChangeTheClassValueByKindAndOverlap) {
    // Class 2 is 8 AI units high, so the interval 0..8 covers its whole body and 4..100 covers
    // half of it. A footprint that starts at 8 only touches the top and does not count. 14 is the
    // open value and 0 is closed.
    const struct {
        const char* name;
        uint8_t kind;
        int32_t lower;
        int32_t upper;
        int32_t passClass;
        int32_t value;
    } rows[] = {
        {"solid over the whole body closes", FootprintSolid, 0, 8, 2, 0},
        {"solid over a class 0 body closes", FootprintSolid, 0, 16, 0, 0},
        {"rough over the whole body: cost 21, speed 369", FootprintRough, 0, 8, 2, 1},
        {"rough over half the body: cost 11, speed 614", FootprintRough, 4, 100, 2, 4},
        {"solid above the body", FootprintSolid, 9, 20, 2, 14},
        {"solid just touching the top", FootprintSolid, 8, 20, 2, 14},
        {"sight only", FootprintNone, 0, 8, 2, 14},
        {"danger doubles the cost", FootprintDanger, 0, 1, 7, 13},
        {"a walkable top", FootprintPlatform, 0, 8, 2, 14},
        {"kind 5 has no effect", 5, 0, 8, 2, 14},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fields are tile x and y, lower and upper edge, kind and flags, followed by a last
        // one left at -1.
        const SFootprintItem item{30, 30, row.lower, row.upper, row.kind, 0, -1};
        ASSERT_TRUE(map.AddFootprintRecord(item));
        // The value is computed on request for one class, so the rows don't depend on the word
        // stored in the tile or on an area update.
        EXPECT_EQ(map.ComputeClassValue(row.passClass, kClassUnits[row.passClass], 30, 30), row.value);
        // The same item describes what to take off. Without this the next row would find two
        // footprints on the tile.
        ASSERT_TRUE(map.RemoveFootprintRecord(item));
    }
}

TEST_F(AIMapFootprint, WaterDepthLimitsEachClassByItsHeight) {
    const struct {
        // With class 3 at 13 units, depth 12 is L - 1 and closes, 11 lies above the half height of
        // 6.5 and gives 6, and 6 lies below it and gives 12. Class 7 at 48 units passes its half
        // at 24, so depth 40 also gives 6.
        int32_t passClass;
        int32_t depth;
        int32_t value;
    } rows[] = {
        {1, 1, 0},   // class 1 wades nowhere
        {3, 12, 0},  // depth L - 1 closes
        {3, 11, 6},  // deeper than half: speed 800, cost 31
        {3, 6, 12},  // shallower: speed 880
        {7, 63, 0},  // full depth closes everyone
        {7, 40, 6},  //
        {0, 30, 14}, // class 0 has no water rules
    };
    for (const auto& row : rows) {
        // Depth and water bit share one word, and the bit has to be set for the depth to count as
        // water. Each row overwrites the former one, so nothing needs resetting.
        map.Tile(30, 30).water = static_cast<uint16_t>(row.depth) | SAITile::kWaterBit;
        EXPECT_EQ(map.ComputeClassValue(row.passClass, kClassUnits[row.passClass], 30, 30), row.value)
            << "class " << row.passClass << " in depth " << row.depth;
    }
}

// ---- Platforms -----------------------------------------------------------------------

TEST_F(AIMapFootprint, TheLastOfTwoPlatformsGivesTheFormerGroundBack) {
    // A wet tile of kind 3 under both tops.
    for (int32_t y = 39; y <= 40; ++y)
        for (int32_t x = 39; x <= 40; ++x) {
            map.Tile(x, y).water = 5 | SAITile::kWaterBit;
            // Only the kind bits are replaced; the no-footprint mark in the same word must survive
            // for the boxes to be added properly.
            map.Info(x, y) = (map.Info(x, y) & ~TileInfo::kKindMask) | 3;
        }
    // Half a unit wide around world 20, the box covers tiles 39 and 40 each way, which are just
    // the four tiles made wet above.
    CStone* low = Box(20.0f, 20.0f, 0.25f, 1.0f, kWalkableTop);
    CStone* high = Box(20.0f, 20.0f, 0.25f, 2.0f, kWalkableTop);

    // Both orders matter, because the former ground must survive whichever top leaves first. The
    // second round reuses the same tiles and so also relies on the first having restored them.
    for (const bool lowLeavesFirst : {false, true}) {
        SCOPED_TRACE(lowLeavesFirst ? "low top leaves first" : "high top leaves first");
        ASSERT_TRUE(grid.Add(low));
        // The reference sees later changes to the tile. The ground field is still read through
        // GroundAt, since the tile is packed.
        const SAITile& tile = map.Tile(40, 40);
        EXPECT_TRUE(tile.IsPlatform());
        EXPECT_EQ(GroundAt(map, 40, 40), 8);
        EXPECT_EQ(tile.Depth(), 0);
        EXPECT_FALSE(tile.IsWater());
        // While a top holds the tile, its own kind 3 is replaced by 7 and its water is hidden.
        EXPECT_EQ(map.Info(40, 40) & TileInfo::kKindMask, 7u);
        ASSERT_TRUE(grid.Add(high));
        EXPECT_EQ(GroundAt(map, 40, 40), 16);
        int32_t top = 0;
        ASSERT_TRUE(map.GetPlatformHeight(40, 40, top));
        // Of two tops the higher counts: 2 units become 16, against 8 for the lower box.
        EXPECT_EQ(top, 16);

        ASSERT_TRUE(grid.Remove(lowLeavesFirst ? low : high));
        EXPECT_EQ(GroundAt(map, 40, 40), lowLeavesFirst ? 16 : 8) << "the other top holds the tile up";
        EXPECT_TRUE(tile.IsPlatform());
        ASSERT_TRUE(grid.Remove(lowLeavesFirst ? high : low));
        EXPECT_FALSE(tile.IsPlatform());
        // Ground, depth, water bit and kind must all return, not the height alone.
        EXPECT_EQ(GroundAt(map, 40, 40), 0);
        EXPECT_EQ(tile.Depth(), 5);
        EXPECT_TRUE(tile.IsWater());
        EXPECT_EQ(map.Info(40, 40) & TileInfo::kKindMask, 3u);
        EXPECT_FALSE(map.GetPlatformHeight(40, 40, top));
    }
}

// ---- Area footprints -----------------------------------------------------------------

TEST_F(AIMapFootprint, AnAreaEffectDoublesCostsOnItsDiscUntilItIsRemoved) {
    CFootprintList disc;
    disc.MakeDisc(map, {10.0f, 10.0f, 0.0f}, 1.0f);
    ASSERT_EQ(disc.Items().size(), 25u) << "tiles within 3 of (20, 20)";
    for (const SFootprintItem& item : disc.Items()) {
        // Squared distance below 9 admits offsets up to 2 in both directions at once, as 4 + 4 is
        // 8, and shuts out 3. That makes a block of five by five, the 25 tiles counted above.
        EXPECT_LT((item.x - 20) * (item.x - 20) + (item.y - 20) * (item.y - 20), 9);
        EXPECT_EQ(item.kind, FootprintDanger);
        EXPECT_EQ(item.flags, 3);
        EXPECT_EQ(item.lower, 0);
        EXPECT_EQ(item.upper, 1);
    }

    // Switched on beforehand so that the check after the add can tell a restored flag from one
    // that was off all along.
    map.SetGraphUpdate(true);
    EXPECT_TRUE(map.AddAreaFootprint(77, disc));
    EXPECT_EQ(map.GetLatestAreaFootprintTick(), 77);
    EXPECT_TRUE(map.IsGraphUpdateOn()) << "the flag comes back after the update";
    EXPECT_TRUE(map.IsDangerArea({10.0f, 10.0f, 0.0f}));
    EXPECT_TRUE(map.IsDangerTile(22, 20));
    // Tile 23 is 3 away, and 9 is not below 9, so it lies just outside the disc.
    EXPECT_FALSE(map.IsDangerTile(23, 20));
    EXPECT_EQ(WordAt(map, 20, 20), 0xDDDDDDDDu) << "cost 2 for every class, whatever its height";

    // The same list must be handed back, since it names the records to take off.
    EXPECT_TRUE(map.RemoveAreaFootprint(disc));
    EXPECT_FALSE(map.IsDangerArea({10.0f, 10.0f, 0.0f}));
    EXPECT_EQ(WordAt(map, 20, 20), kOpenWord);
    EXPECT_FALSE(map.IsDangerArea({-5.0f, 10.0f, 0.0f})) << "outside the map";
}

TEST_F(AIMapFootprint, AHalfDiscKeepsTheSideTheDirectionLeavesOpen) {
    CFootprintList half;
    // The direction runs along +x, and the tiles that stay are those with y from 20 up, the side
    // to its left.
    half.MakeHalfDisc(map, {10.0f, 10.0f, 0.0f}, 0.0f, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(half.Items().size(), 15u);
    for (const SFootprintItem& item : half.Items())
        EXPECT_GE(item.y, 20);
    // The list is used again while it still holds 15 items, so a maker has to drop the old ones
    // even when it ends up adding none.
    half.MakeHalfDisc(map, {10.0f, 10.0f, 0.0f}, 1.0f, {0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(half.Empty()) << "a direction without ground part";

    CFootprintList edge;
    // The centre is tile (1, 1), from which a reach of 2 would go to tile -1.
    edge.MakeDisc(map, {0.5f, 0.5f, 0.0f}, 1.0f);
    for (const SFootprintItem& item : edge.Items())
        EXPECT_TRUE(map.IsInside(item.x, item.y)) << "the makers stay on the map";
}

// ---- The area update protocol --------------------------------------------------------

TEST_F(AIMapFootprint, AnOpenAreaUpdateOnlyWidensUntilItCloses) {
    map.BeginAreaUpdate();
    // A reference, so the checks below see the area grow while the update stays open.
    const CAIMap::SArea& pending = map.GetPendingArea();
    EXPECT_TRUE(pending.Empty());
    // The empty area is turned inside out, with the low edge far up and the high edge at 0, so the
    // first change sets both edges by plain minimum and maximum.
    EXPECT_EQ(pending.x0, 10000);
    EXPECT_EQ(pending.x1, 0);

    CStone* box = Box(10.0f, 10.0f, 1.0f, 2.0f);
    ASSERT_TRUE(grid.Add(box));
    EXPECT_EQ(WordAt(map, 19, 19), kOpenWord) << "nothing recomputed yet";
    // The samples reach tiles 18..22; the change is grown by 3.
    EXPECT_EQ(pending.x0, 15);
    EXPECT_EQ(pending.x1, 25);
    EXPECT_EQ(pending.y0, 15);
    EXPECT_EQ(pending.y1, 25);

    // The close is what computes the words, over the whole pending area at once.
    map.EndAreaUpdate();
    EXPECT_EQ(WordAt(map, 19, 19), 0u);
    EXPECT_FALSE(map.IsAreaUpdateOpen());

    // Closing again with nothing pending changes nothing.
    map.Tile(40, 40).passability = 0x12345678;
    map.EndAreaUpdate();
    // A recomputation would have replaced the marker with the open word.
    EXPECT_EQ(WordAt(map, 40, 40), 0x12345678u);
}

// ---- Slopes --------------------------------------------------------------------------

TEST(AIMapSlopes, SteepGroundClosesClassesByItsGradient) {
    // 1.2 is a slope of about 50 degrees, past the first limit only, which leaves class 0 alone
    // open. 2.4 is about 67 degrees and closes class 0 too.
    const struct {
        const char* name;
        float gradient;
        uint32_t word;
    } rows[] = {{"flat", 0.0f, kOpenWord}, {"above 40 degrees", 1.2f, 0xEu}, {"above 60 degrees", 2.4f, 0u}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Ground heights go into the archive image, so each row needs a zone and a map of its own.
        STestZone zone;
        const float gradient = row.gradient;
        zone.terrain.ground = [gradient](int32_t x, int32_t) {
            return static_cast<float>(std::clamp(x, 10, 20)) * gradient;
        };
        CAIMap map;
        ASSERT_TRUE(zone.BuildAndLoad(map));
        // Tile 30 is world 15, in the middle of the slope between 10 and 20. Tile 50 is world 25,
        // on the level ground behind it.
        EXPECT_EQ(WordAt(map, 30, 30), row.word);
        EXPECT_EQ(WordAt(map, 50, 30), kOpenWord);
    }
}

TEST(AIMapSlopes, TheWidestClassKeepsItsDistanceFromASteepEdge) {
    STestZone zone;
    zone.terrain.ground = [](int32_t x, int32_t) { return static_cast<float>(std::clamp(x, 10, 20)) * 2.4f; };
    CAIMap map;
    ASSERT_TRUE(zone.BuildAndLoad(map));
    // The slope ends at tile 40: 39 is steep, 40 only for class 0.
    EXPECT_EQ(WordAt(map, 40, 30), 0xEu);
    // Class 7 is read by itself because the neighbouring classes are already open on this tile;
    // one tile further the whole word is open.
    EXPECT_EQ(map.Tile(42, 30).ClassValue(7), 0) << "class 7 stays two tiles off";
    EXPECT_EQ(map.Tile(42, 30).ClassValue(6), 14);
    EXPECT_EQ(map.Tile(42, 30).ClassValue(3), 14);
    EXPECT_EQ(WordAt(map, 43, 30), kOpenWord);
}
