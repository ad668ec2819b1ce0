/*
 * Checks that a grid of cells laid over the map keeps its lists, the objects' own fields and the
 * map's tiles in agreement. A position becomes a tile at two per unit and a tile becomes a cell at
 * 32 per side, so a cell spans 16 units. Radius queries rest on a table of cell offsets sorted by
 * distance, and then hold each unit's ground distance against the radius. A refused add, move or
 * remove must leave everything as it was. The last test works on one cell's pool of footprint
 * records alone.
 */
#include "ai/ObjectGrid.h"

#include "ai/AIMap.h"
#include "tests/ai/AIMapFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace {

// Ordered comparisons with a NaN are false, so a check such as x < 0 || x >= size lets it pass.
// The tests use it both as a position and as a query centre.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Shortest distance, in cells, from the centre cell to the one at this offset, measured from edge
// to edge, so touching neighbours count as 0. An offset of (3, 2) has gaps of 2 and 1 and gives
// sqrt(5).
float RingDistance(int32_t word) {
    const auto gap = [](int32_t d) { return d == 0 ? 0 : std::abs(d) - 1; };
    const int32_t gx = gap(CObjectGrid::RingDx(word));
    const int32_t gy = gap(CObjectGrid::RingDy(word));
    return std::sqrt(static_cast<float>(gx * gx + gy * gy));
}

// A grid of 14 x 14 cells over a map that only has its size (no ground).
class ObjectGridTest : public ::testing::Test {
protected:
    void SetUp() override { map.SetSize(448, 448); }

    // Uses EXPECT because the ASSERT macros only work in functions that return void.
    CUnit* Entered(const CVector3& position) {
        CUnit* unit = placed.Unit(position);
        EXPECT_TRUE(grid.Add(unit));
        return unit;
    }

    // Members are built in this order, and the two below are bound to the map, so it must come
    // first. The grid reference is taken before SetUp sizes the map, so it relies on SetSize
    // keeping the same grid object.
    CAIMap map;
    CPlacedObjects placed{map};
    CObjectGrid& grid = map.GetObjectGrid();
};

} // namespace

// ---- The ring table ----------------------------------------------------------------------

TEST(ObjectGridRing, OffsetsRunNearestFirstAndEachRingComesWhole) {
    // A huge radius asks for the whole table: offsets from -10 to 10 in both directions, 21 x 21 =
    // 441.
    const std::span<const int32_t> all = CObjectGrid::GetRingOffsets(nullptr, 1.0e20f);
    ASSERT_EQ(all.size(), 441u);
    std::set<std::pair<int32_t, int32_t>> seen;
    std::set<float> distances;
    for (size_t i = 0; i < all.size(); ++i) {
        const int32_t dx = CObjectGrid::RingDx(all[i]);
        const int32_t dy = CObjectGrid::RingDy(all[i]);
        EXPECT_LE(std::abs(dx), 10);
        EXPECT_LE(std::abs(dy), 10);
        seen.insert({dx, dy});
        distances.insert(RingDistance(all[i]));
        if (i > 0) {
            EXPECT_LE(RingDistance(all[i - 1]), RingDistance(all[i])) << i;
        }
    }
    EXPECT_EQ(seen.size(), 441u);
    // Gaps from 0 to 9 form 55 unordered pairs. The squared sums 25, 50, 65 and 85 each arise from
    // two of them, which leaves 51 different distances.
    EXPECT_EQ(distances.size(), 51u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(RingDistance(all[i]), 0.0f) << "the centre cell and its eight neighbours";

    // A query takes every ring up to the first one at or beyond the radius. Radius 0.5 gets the 9
    // touching cells plus the 12 at distance 1, and 1.2 adds the four corners at sqrt(2), making
    // 25. The farthest corners lie at sqrt(162), about 12.73, so 12.7 already needs the whole
    // table.
    const struct {
        float radius;
        size_t count;
    } rows[] = {{0.0f, 9},  {0.5f, 21},   {1.0f, 21},   {1.2f, 25},    {std::sqrt(2.0f), 25},
                {2.0f, 37}, {12.7f, 441}, {12.8f, 441}, {1.0e20f, 441}};
    for (const auto& row : rows)
        EXPECT_EQ(CObjectGrid::GetRingOffsets(nullptr, row.radius).size(), row.count) << row.radius;
}

TEST(ObjectGridRing, ACallersCacheSparesTheSearchForTheSameRadius) {
    CObjectGrid::SRingCache cache;
    EXPECT_EQ(CObjectGrid::GetRingOffsets(&cache, 2.0f).size(), 37u);
    EXPECT_EQ(cache.count, 37);
    EXPECT_EQ(cache.radius, 2.0f);
    cache.count = 5; // only a cache hit can answer this
    EXPECT_EQ(CObjectGrid::GetRingOffsets(&cache, 2.0f).size(), 5u);
    // Another radius misses the cache, and the search replaces the altered count.
    EXPECT_EQ(CObjectGrid::GetRingOffsets(&cache, 1.0f).size(), 21u);
    EXPECT_EQ(cache.count, 21);
}

// ---- Radius queries ------------------------------------------------------------------------

TEST_F(ObjectGridTest, FindInRadiusFindsUnitsStrictlyInsideOnly) {
    const CVector3 centre{100.0f, 100.0f, 0.0f};
    // The offset (6, 7.9) has a squared length of 98.41, below 100, while (6, 8) makes exactly 100
    // and stays out.
    CUnit* inside = Entered({106.0f, 107.9f, 0.0f});
    CUnit* onTheCircle = Entered({106.0f, 108.0f, 0.0f});
    CUnit* atTheCentre = Entered({100.0f, 100.0f, 30.0f});
    CStone* stone = placed.Stone({101.0f, 100.0f, 0.0f}, {});
    ASSERT_TRUE(grid.Add(stone));
    (void)onTheCircle;

    // The list starts with the stone in it, so its absence afterwards shows that old contents are
    // dropped as well as that stones are skipped.
    std::vector<CMapObject*> found{stone};
    grid.FindInRadius(centre, found, 10.0f);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_NE(std::find(found.begin(), found.end(), inside), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), atTheCentre), found.end()) << "heights do not count";
    EXPECT_EQ(std::find(found.begin(), found.end(), stone), found.end()) << "only units are found";

    // The list still holds two units here, so a query without hits has to clear it too.
    grid.FindInRadius(centre, found, 0.0f);
    EXPECT_TRUE(found.empty()) << "nothing lies strictly within 0";
    grid.FindInRadius({kNaN, 100.0f, 0.0f}, found, 10.0f);
    EXPECT_TRUE(found.empty());
}

TEST_F(ObjectGridTest, FindInRadiusListsTheFarthestCellsFirstAndALaterEntryFirst) {
    CUnit* near1 = Entered({8.0f, 8.0f, 0.0f});
    CUnit* near2 = Entered({9.0f, 8.0f, 0.0f});
    CUnit* far = Entered({60.0f, 8.0f, 0.0f});
    std::vector<CMapObject*> found;
    // Both near units share cell 0, and x = 60 lies in cell 3. The expected order is that of
    // taking the offsets from far to near and each cell's list from its tail.
    grid.FindInRadius({8.0f, 8.0f, 0.0f}, found, 100.0f);
    EXPECT_EQ(found, (std::vector<CMapObject*>{far, near2, near1}));
}

TEST_F(ObjectGridTest, AWideRadiusReachesTenCellsAndNoFarther) {
    CUnit* tenth = Entered({TileCentre(10 * 32 + 5), 8.0f, 0.0f});
    CUnit* eleventh = Entered({TileCentre(11 * 32 + 5), 8.0f, 0.0f});
    std::vector<CMapObject*> found;
    // The radius of 200 is 12.5 cells, but the offset table ends at 10 in each direction. Both
    // units are inside the 14-cell grid, so that limit alone separates them.
    grid.FindInRadius({8.0f, 8.0f, 0.0f}, found, 200.0f);
    EXPECT_EQ(found, (std::vector<CMapObject*>{tenth}));
    EXPECT_LT(eleventh->localPosition.x - 8.0f, 200.0f) << "within the radius, but eleven cells off";
}

// Empties and refills a cell in three ways: moving out and back, Remove with Add, and Clear with
// Add. Each way must leave the queries in agreement with the lists.
TEST_F(ObjectGridTest, RadiusQueriesFollowCellsThatEmptyAndFillAgain) {
    CUnit* walker = Entered({8.0f, 8.0f, 0.0f});
    const CVector3 first{8.0f, 8.0f, 0.0f};
    const CVector3 second{40.0f, 8.0f, 0.0f};
    std::vector<CMapObject*> found;
    // Returns a copy, while `found` itself is reused, so hits left over from the previous query
    // would show.
    const auto findAt = [&](const CVector3& centre) {
        grid.FindInRadius(centre, found, 4.0f);
        return found;
    };
    const std::vector<CMapObject*> none;
    const std::vector<CMapObject*> it{walker};

    ASSERT_TRUE(grid.Move(walker, second));
    EXPECT_EQ(findAt(first), none) << "the cell it left is empty";
    EXPECT_EQ(findAt(second), it);
    ASSERT_TRUE(grid.Move(walker, first));
    EXPECT_EQ(findAt(first), it) << "the cell it came back to";
    EXPECT_EQ(findAt(second), none);
    ASSERT_TRUE(grid.Remove(walker));
    EXPECT_EQ(findAt(first), none);
    ASSERT_TRUE(grid.Add(walker));
    EXPECT_EQ(findAt(first), it);
    grid.Clear();
    EXPECT_EQ(findAt(first), none);
    ASSERT_TRUE(grid.Add(walker));
    EXPECT_EQ(findAt(first), it) << "entered again after the grid was emptied";
}

// ---- Entering, moving, leaving ---------------------------------------------------------------

TEST_F(ObjectGridTest, AddRefusesObjectsOffTheGridAndObjectsAlreadyIn) {
    // The tiles run from 0 to 447, and 224.5 is tile 449. The position -0.3 is tile -1 once
    // floored, and -1 / 32 is 0 in C++, so the tile has to be checked before it is divided into a
    // cell.
    const struct {
        const char* name;
        CVector3 position;
    } outside[] = {{"beyond the last cell", {224.5f, 5.0f, 0.0f}},
                   {"left of the map (tile -1 would truncate into cell 0)", {-0.3f, 5.0f, 0.0f}},
                   {"not a number", {kNaN, 5.0f, 0.0f}}};
    for (const auto& row : outside) {
        CUnit* unit = placed.Unit(row.position);
        EXPECT_FALSE(grid.Add(unit)) << row.name;
        // Tile fields of -1 and a clear flag mark an object as outside the grid; a refused Add
        // must not leave half of that changed.
        EXPECT_EQ(unit->gridTileX, -1) << row.name;
        EXPECT_EQ(unit->gridTileY, -1) << row.name;
        EXPECT_EQ(unit->flags & CObjectGrid::kPlacedFlag, 0u) << row.name;
    }
    CUnit* unit = Entered({10.0f, 20.0f, 0.0f});
    // Position (10, 20) is tile (20, 40), which lies in cell (0, 1).
    EXPECT_EQ(unit->gridTileX, 20);
    EXPECT_EQ(unit->gridTileY, 40);
    EXPECT_NE(unit->flags & CObjectGrid::kPlacedFlag, 0u);
    EXPECT_FALSE(grid.Add(unit)) << "an object is entered once";
    EXPECT_EQ(*grid.GetUnitList(0, 1), (std::vector<CMapObject*>{unit}));
    // An index off the grid gives null, whereas an empty cell gives an empty list, so callers must
    // check the pointer before using it.
    EXPECT_EQ(grid.GetUnitList(14, 0), nullptr);
    EXPECT_EQ(grid.GetUnitList(-1, 0), nullptr);
}

TEST_F(ObjectGridTest, MovesKeepTheCellListsInStep) {
    CUnit* a = Entered({1.0f, 1.0f, 0.0f});
    CUnit* b = Entered({2.0f, 2.0f, 0.0f});
    CUnit* c = Entered({20.0f, 2.0f, 0.0f});
    // Tile 6 is still in cell 0. Taking `a` out and appending it again would turn the list into
    // {b, a} and so change the order of radius query results.
    ASSERT_TRUE(grid.Move(a, {3.0f, 3.0f, 7.0f}));
    EXPECT_EQ(*grid.GetUnitList(0, 0), (std::vector<CMapObject*>{a, b})) << "inside one cell nothing moves";
    EXPECT_EQ(a->localPosition.z, 7.0f);
    EXPECT_EQ(a->worldPosition.x, 3.0f);
    EXPECT_EQ(a->gridTileX, 6);

    // x = 20 is tile 40, so `a` joins `c` in cell 1.
    ASSERT_TRUE(grid.Move(a, {20.0f, 3.0f, 0.0f}));
    EXPECT_EQ(*grid.GetUnitList(0, 0), (std::vector<CMapObject*>{b}));
    EXPECT_EQ(*grid.GetUnitList(1, 0), (std::vector<CMapObject*>{c, a})) << "to the tail of the new cell";

    EXPECT_FALSE(grid.Move(a, {500.0f, 3.0f, 0.0f}));
    EXPECT_EQ(a->localPosition.x, 20.0f) << "a refused move keeps the old position";
    EXPECT_EQ(map.Tile(a->gridTileX, a->gridTileY).proximity, 42) << "and the stamp";
    CUnit* stray = placed.Unit({5.0f, 5.0f, 0.0f});
    EXPECT_FALSE(grid.Move(stray, {6.0f, 6.0f, 0.0f})) << "an object outside the grid is not moved in";
    EXPECT_EQ(stray->localPosition.x, 5.0f);
}

TEST_F(ObjectGridTest, RemoveNeedsTheObjectInItsCellAndLeavesTheMapAloneOtherwise) {
    CUnit* unit = Entered({10.0f, 10.0f, 0.0f});
    CUnit* liar = placed.Unit({10.0f, 10.0f, 0.0f});
    liar->gridTileX = unit->gridTileX; // claims a cell it is not in
    liar->gridTileY = unit->gridTileY;
    const uint8_t stamped = map.Tile(20, 20).proximity;
    // Remove cannot go by the tile fields alone. It must find the object in the cell's list before
    // it clears a stamp, because the stamp here belongs to `unit`.
    EXPECT_FALSE(grid.Remove(liar));
    EXPECT_EQ(map.Tile(20, 20).proximity, stamped);

    EXPECT_TRUE(grid.Remove(unit));
    EXPECT_FALSE(grid.Contains(unit));
    EXPECT_EQ(map.Tile(20, 20).proximity, 0);
    EXPECT_FALSE(grid.Remove(unit));
    EXPECT_TRUE(grid.GetUnitList(0, 0)->empty());
}

TEST_F(ObjectGridTest, ClearTakesEveryObjectOut) {
    CUnit* unit = Entered({10.0f, 10.0f, 0.0f});
    CStone* stone = placed.Stone({50.0f, 50.0f, 0.0f}, {});
    ASSERT_TRUE(grid.Add(stone));
    // The unit is in cell (0, 0) and the stone in cell (3, 3), so Clear has to cover several cells
    // and both kinds of list. It must also reset the objects' own marks, or the Add below would be
    // refused as a second entry.
    grid.Clear();
    EXPECT_FALSE(grid.Contains(unit));
    EXPECT_FALSE(grid.Contains(stone));
    EXPECT_TRUE(grid.GetUnitList(0, 0)->empty());
    EXPECT_TRUE(grid.Add(unit)) << "and they can enter again";
}

// To succeed, the move would have to lay the mover's footprint over the resident's, which takes
// records. When they run out, the move must restore position, tile, footprint and lists together.
// The fixture's map has no ground, so this test loads a zone.
TEST(ObjectGridMap, AMoveTheMapRefusesLeavesTheObjectWhereItWas) {
    STestZone zone;
    CAIMap map;
    ASSERT_TRUE(zone.BuildAndLoad(map));
    CObjectGrid& grid = map.GetObjectGrid();
    CPlacedObjects placed(map);
    const CPlacedObjects::SPart box{"body", {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 1.0f}, 0};
    CStone* mover = placed.Stone({10.0f, 10.0f, 0.0f}, {box});
    CStone* resident = placed.Stone({20.0f, 10.0f, 0.0f}, {box});
    ASSERT_TRUE(grid.Add(mover));
    ASSERT_TRUE(grid.Add(resident));
    // The resident's tiles need records for a second footprint; their pool is full.
    CObjectGridCell* cell = grid.CellOfTile(40, 20);
    ASSERT_NE(cell, nullptr);
    // Takes records until AllocEntry answers -1. Each cell has its own pool, so only cell (1, 0)
    // runs dry, and the mover's own cell (0, 0) can still take its footprint back.
    while (cell->AllocEntry() != -1) {
    }

    EXPECT_FALSE(grid.Move(mover, {20.0f, 10.0f, 0.0f}));
    EXPECT_EQ(mover->localPosition.x, 10.0f);
    EXPECT_EQ(mover->gridTileX, 20);
    EXPECT_FALSE(map.Info(20, 20) & TileInfo::kNoFootprintBit) << "its footprint is back in place";
    EXPECT_EQ(map.Tile(20, 20).ClassValue(2), 0);
    EXPECT_EQ(*grid.GetObjectList(0, 0), (std::vector<CMapObject*>{mover}));
    EXPECT_EQ(*grid.GetObjectList(1, 0), (std::vector<CMapObject*>{resident}));
}

// ---- Record pools --------------------------------------------------------------------------------

TEST(ObjectGridCell, PoolRecordsAreReusedAndUnlinkedByTheirValues) {
    CObjectGridCell cell;
    EXPECT_EQ(cell.AllocEntry(), 0);
    EXPECT_EQ(cell.AllocEntry(), 1);
    EXPECT_EQ(cell.AllocEntry(), 2);
    // The chain 2 -> 1 -> 0.
    for (int32_t i = 0; i < 3; ++i) {
        // The records get upper 10, 20, 30 and lower 0, 1, 2. Each links to the index below it,
        // and record 0 ends the chain with -1.
        SFootprintRecord& record = cell.Record(i);
        record.upper = static_cast<int16_t>(10 * (i + 1));
        record.lower = static_cast<int16_t>(i);
        record.kind = 1;
        record.flags = 2;
        record.next = static_cast<int16_t>(i - 1);
    }
    bool found = false;
    // The arguments are the chain's head and the upper, lower, kind and flags to match; the result
    // is the head to use from now on. Record 1 leaves the middle, so the head is still 2, and
    // record 2 now links to 0.
    EXPECT_EQ(cell.UnlinkEntry(2, 20, 1, 1, 2, &found), 2) << "the head stays";
    EXPECT_TRUE(found);
    EXPECT_EQ(cell.Record(2).next, 0);
    // `found` is still true from the call before, so this also shows that a miss writes it.
    EXPECT_EQ(cell.UnlinkEntry(2, 20, 1, 1, 3, &found), 2);
    EXPECT_FALSE(found) << "every value must match";
    // The head itself matches, so its successor 0 is returned. A caller that kept 2 would hold on
    // to a freed record.
    EXPECT_EQ(cell.UnlinkEntry(2, 30, 2, 1, 2, &found), 0) << "the head goes";
    // Unlinked records go onto a free list used as a stack. Record 1 was freed first and 2 after
    // it, so they come back as 2, then 1, and only then is the new index 3 handed out.
    EXPECT_EQ(cell.FreeIndex(), 2);
    EXPECT_EQ(cell.AllocEntry(), 2) << "the last freed record comes back first";
    EXPECT_EQ(cell.AllocEntry(), 1);
    EXPECT_EQ(cell.AllocEntry(), 3);
    EXPECT_EQ(cell.FreeEntry(1), 1);
    EXPECT_EQ(cell.FreeIndex(), 1);
    // Clear drops the records and the free list together, since a free index left behind would
    // point past the emptied pool.
    cell.Clear();
    EXPECT_EQ(cell.RecordCount(), 0u);
    EXPECT_EQ(cell.FreeIndex(), -1);
}
