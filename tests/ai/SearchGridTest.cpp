/*
 * Checks a search that spreads from a start tile across a square window of the map and settles the
 * cheapest open tile first. Each test takes a grid from a test map by mode and keeps one order of
 * calls: a setup places the window and opens the start, a run settles tiles, then costs, paths or
 * directions are read, and a reset frees the grid for the next search. Expected costs come from
 * Octile on open flat ground, or from one isolated step whose price hangs on a single tile. The
 * last tests move a window in the middle of a search and lay it over the map's edge.
 */
#include "ai/SearchGrid.h"

#include "ai/AIMap.h"
#include "ai/PathNode.h"
#include "tests/ai/PathMapFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace pathtest;

namespace {

// CostAt gives this for a closed tile, a tile outside the window and a tile that is not settled
// yet. GetBest gives it as the cost once no open tile is left.
constexpr int32_t kUnreached = CAISearchGrid::kUnreached;

// The cost of the cheapest walk on open flat ground.
int32_t Octile(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t dx = std::abs(x1 - x0);
    const int32_t dy = std::abs(y1 - y0);
    // Diagonal steps cover the shorter side and straight steps the rest: from (10, 10) to (16, 13)
    // that makes 3 diagonal and 3 straight steps.
    return std::min(dx, dy) * kDiagonal + std::abs(dx - dy) * kStraight;
}

// The single step of the step tests: from (10, 10) into (11, 10), the only
// way into (11, 10) (its other neighbours are closed).
void IsolateStep(CTestMap& test) {
    // Closes seven of the eight neighbours of (11, 10) and leaves (10, 10), at dx -1 and dy 0,
    // open. With a single way in, the cost found cannot come from a cheaper detour.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            if ((dx != 0 || dy != 0) && !(dx == -1 && dy == 0))
                test.Close(11 + dx, 10 + dy);
}

// What a search finds for that step: forward from the tile left, or in
// reverse from the tile entered.
int32_t StepCostFound(CTestMap& test, const CUnit& unit, int32_t mode = CAISearchGrid::ModeForward) {
    CAISearchGrid& grid = test.map.GetSearchGrid(mode);
    const bool forward = mode == CAISearchGrid::ModeForward;
    // The reverse search starts at the tile entered and is read at the tile left, so both modes
    // price the same walk from (10, 10) to (11, 10).
    EXPECT_TRUE(forward ? grid.SetupForUnit(unit, 10, 10, 11, 10) : grid.SetupForUnit(unit, 11, 10, 10, 10));
    grid.Run();
    const int32_t cost = forward ? grid.CostAt(11, 10) : grid.CostAt(10, 10);
    // The cost has to be read before this, as the reset ends the search that holds it.
    grid.Reset();
    return cost;
}

// The costs of every tile of a window around (cx, cy).
std::vector<int32_t> CostsAround(const CAISearchGrid& grid, int32_t cx, int32_t cy) {
    std::vector<int32_t> costs;
    // Covers 41 by 41 tiles, wider than the window, so that tiles outside it are compared as well.
    // Around (30, 30) that is 10 to 50, while the window searched there has usable columns 16 to
    // 47.
    for (int32_t y = cy - 20; y <= cy + 20; ++y)
        for (int32_t x = cx - 20; x <= cx + 20; ++x)
            costs.push_back(grid.CostAt(x, y));
    return costs;
}

} // namespace

// ---- Window placement ----------------------------------------------------------

TEST(SearchGrid, WindowHoldsBothEndsOnlyWhenTheyLieLessThan32TilesApart) {
    CTestMap test(128, 128);
    CTestUnit unit;
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    // The origin is the midpoint of both ends, rounded down, less 16: for Near (40 + 50) / 2 - 16
    // = 29 and 42 - 16 = 26. The usable tiles begin one past the origin, so Apart31 can use
    // columns 10 to 41 and both ends just fit; a distance of 32 is one too many.
    const struct {
        const char* name;
        int32_t sx, sy, gx, gy;
        bool fits;
        int32_t x0, y0;
    } rows[] = {
        {"Near", 40, 40, 50, 45, true, 29, 26},          {"NearReversed", 50, 45, 40, 40, true, 29, 26},
        {"Apart31", 10, 10, 41, 10, true, 9, -6},        {"Apart32X", 10, 10, 42, 10, false, 0, 0},
        {"Apart32Y", 10, 10, 10, 42, false, 0, 0},       {"GoalOffTheMap", 10, 10, -1, 10, false, 0, 0},
        {"StartOffTheMap", 128, 5, 120, 5, false, 0, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(grid.SetupForUnit(unit.unit, row.sx, row.sy, row.gx, row.gy), row.fits) << row.name;
        if (!row.fits)
            continue;
        EXPECT_EQ(grid.GetOriginX(), row.x0) << row.name;
        EXPECT_EQ(grid.GetOriginY(), row.y0) << row.name;
        int32_t x = 0;
        int32_t y = 0;
        int32_t cost = 0;
        // Straight after the setup the start is the best open tile. The two Near rows share an
        // origin, so only this tells which of the two points the search begins at.
        grid.GetBest(x, y, cost);
        EXPECT_EQ(x, row.sx) << row.name;
        EXPECT_EQ(y, row.sy) << row.name;
        EXPECT_EQ(cost, 0) << row.name;
        grid.Reset();
    }
}

// ---- Step prices ----------------------------------------------------------------

TEST(SearchGrid, OpenGroundCostsAreOctileDistancesInBothModes) {
    CTestMap test(64, 64);
    CTestUnit unit;
    for (int32_t mode : {CAISearchGrid::ModeForward, CAISearchGrid::ModeReverse}) {
        CAISearchGrid& grid = test.map.GetSearchGrid(mode);
        ASSERT_TRUE(grid.SetupForUnit(unit.unit, 20, 20, 21, 20));
        grid.Run();
        // The midpoint of columns 20 and 21 rounds down to 20, which puts the origin at 4. Columns
        // 5 to 36 are usable, 37 is the border on the far side and 3 lies before the origin.
        const struct {
            int32_t x, y, cost;
        } rows[] = {
            {20, 20, 0},
            {23, 20, 3 * kStraight},
            {23, 23, 3 * kDiagonal},
            {23, 21, kDiagonal + 2 * kStraight},
            {36, 20, 16 * kStraight}, // the last usable column
            {37, 20, kUnreached},     // the window's border
            {3, 20, kUnreached},      // outside the window
        };
        for (const auto& row : rows)
            EXPECT_EQ(grid.CostAt(row.x, row.y), row.cost) << "mode " << mode << " (" << row.x << "," << row.y << ")";
        grid.Reset();
    }
}

TEST(SearchGrid, TileValueAndUniformCostPriceTheEnteredTile) {
    // Closed ground stays closed for a unit with uniform cost. On open ground the flag removes the
    // surcharge: value 4 costs 12280 without it and one plain straight step with it.
    const struct {
        const char* name;
        int32_t value;
        int32_t uniform;
        int32_t cost;
    } rows[] = {
        {"HardGround", 4, 0, 12280},  {"HardGroundUniform", 4, 1, kStraight}, {"FastGround", 11, 0, 1638},
        {"Closed", 0, 0, kUnreached}, {"ClosedUniform", 0, 1, kUnreached},
    };
    for (const auto& row : rows) {
        CTestMap test(64, 64);
        CTestUnit unit(3, 0.75f, row.uniform);
        IsolateStep(test);
        // Only the entered tile gets the row's value and the tile left keeps the map's own, so a
        // price taken from the wrong end of the step would fail here.
        test.SetValue(11, 10, row.value);
        EXPECT_EQ(StepCostFound(test, unit.unit), row.cost) << row.name;
    }
}

TEST(SearchGrid, HeightStepsUseTheClassSlopeTableAndNeverReadPastIt) {
    const struct {
        const char* name;
        int32_t passClass;
        int32_t rise;
        bool passable;
    } rows[] = {
        {"UpTo40Degrees", 3, 41, true},   {"Over40Degrees", 3, 42, false},       {"Down40Degrees", 3, -41, true},
        {"Up60Degrees", 0, 86, true},     {"Over60Degrees", 0, 87, false},       {"PlatformUp", 3, 600, false},
        {"PlatformDown", 0, -600, false}, {"PlatformTopClass0", 0, 1020, false},
    };
    for (const auto& row : rows) {
        CTestMap test(64, 64);
        CTestUnit unit(row.passClass);
        IsolateStep(test);
        // Raises the tile that is left when the step goes down, so that neither height is
        // negative: a rise of -41 runs from 41 to 0, a rise of 41 from 0 to 41.
        const int32_t base = row.rise < 0 ? -row.rise : 0;
        test.SetGround(10, 10, base);
        test.SetGround(11, 10, base + row.rise);
        // The table is indexed from its centre, so a step down uses a negative index. It is read
        // for passable rows only, because a rise such as 600 may lie beyond its ends.
        const int32_t expected = row.passable ? test.map.GetSlopeCentre(row.passClass)[row.rise] : kUnreached;
        EXPECT_EQ(StepCostFound(test, unit.unit), expected) << row.name;
        if (row.passable && row.rise > 0 && row.passClass != 0) {
            EXPECT_GT(expected, kStraight) << row.name << ": climbing costs more";
        }
    }
}

TEST(SearchGrid, ReverseSearchPricesTheWalkTowardItsOrigin) {
    // On graded, uneven and crowded ground the cheapest walk from A to B costs
    // the same whether it is searched forward from A or backward from B.
    CTestMap test(64, 64);
    CPattern pattern(7);
    const int32_t values[] = {4, 7, 11, 13, 14, 15, 14, 15, 0, 13};
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // One of the ten values is 0, which closes the tile.
            test.SetValue(x, y, values[pattern.Next(10)]);
            test.SetGround(x, y, static_cast<int32_t>(pattern.Next(30)));
            // 25 is above the 20 this unit tolerates, and no tile here is more crowded than 25, so
            // these tiles cannot be entered at all and act as further walls.
            test.SetProximity(x, y, pattern.Next(8) == 0 ? 25 : 0);
        }
    const int32_t ax = 30;
    const int32_t ay = 30;
    // The pattern may have closed A itself, and then the reverse searches could never enter it.
    test.SetValue(ax, ay, 14);
    CTestUnit unit;
    CAISearchGrid& forward = test.map.GetSearchGrid(0);
    CAISearchGrid& reverse = test.map.GetSearchGrid(1);
    const struct { int32_t x, y; } goals[] = {{40, 30}, {20, 41}, {33, 27}, {44, 44}, {17, 17}, {30, 31}};
    int32_t reached = 0;
    for (const auto& goal : goals) {
        ASSERT_TRUE(forward.SetupForUnit(unit.unit, ax, ay, goal.x, goal.y));
        forward.Run();
        // Both searches are alive on the same map at once, so the two modes must not share their
        // state.
        ASSERT_TRUE(reverse.SetupForUnit(unit.unit, goal.x, goal.y, ax, ay));
        reverse.Run();
        EXPECT_EQ(forward.CostAt(goal.x, goal.y), reverse.CostAt(ax, ay)) << goal.x << "," << goal.y;
        // Two unreached costs are equal too. Counting the goals that were really reached keeps the
        // test from passing on a map that shuts A in.
        reached += forward.CostAt(goal.x, goal.y) != kUnreached ? 1 : 0;
        forward.Reset();
        reverse.Reset();
    }
    EXPECT_GE(reached, 3) << "the pattern must leave most goals reachable";
}

TEST(SearchGrid, CrowdedTilesCanBeLeftTowardLessCrowdedOnes) {
    // A unit of radius 0.75 tolerates proximity 20.
    const struct {
        const char* name;
        int32_t fromProximity;
        int32_t toProximity;
        bool allowed;
    } rows[] = {
        {"AtTheLimit", 0, 20, true},         {"AboveTheLimit", 0, 21, false},
        {"LeavingACrowd", 30, 25, true},     {"IntoAnEqualCrowd", 30, 30, false},
        {"IntoALargerCrowd", 21, 25, false}, {"IntoASmallerCrowdAboveLimit", 25, 21, true},
    };
    // A tile at 20 or less can be entered from anywhere, a fuller one only from a tile that is
    // fuller still: 30 to 25 and 25 to 21 are allowed, 30 to 30 and 21 to 25 are not. The reverse
    // mode must apply this to the direction walked, not to the direction searched.
    for (const auto& row : rows)
        for (int32_t mode : {CAISearchGrid::ModeForward, CAISearchGrid::ModeReverse}) {
            CTestMap test(64, 64);
            CTestUnit unit;
            IsolateStep(test);
            test.SetProximity(10, 10, row.fromProximity);
            test.SetProximity(11, 10, row.toProximity);
            EXPECT_EQ(StepCostFound(test, unit.unit, mode) != kUnreached, row.allowed) << row.name << " mode " << mode;
        }
}

// ---- Order of expansion -----------------------------------------------------------

TEST(SearchGrid, EqualCostsSettleFromTheLowerListAndTheLatestFirst) {
    // A rectangle from column 1 of the window: the start's window column is
    // startX - 19. After the start, four straight neighbours cost 1024: two
    // in the start column's list (the later one, above, first), one in each
    // neighbouring column's list.
    const struct {
        int32_t startX;
        int32_t bestX, bestY;
    } rows[] = {
        {23, 23, 24}, // column 4: lists 3, 0, 1 -> list 0, the start column
        {24, 23, 25}, // column 5: lists 0, 1, 2 -> the column to the left
        {25, 24, 25}, // column 6: lists 1, 2, 3 -> the column to the left
        {26, 27, 25}, // column 7: lists 2, 3, 0 -> the column to the right
    };
    CTestMap test(64, 64);
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    for (const auto& row : rows) {
        ASSERT_TRUE(grid.SetWindow(3, 20, 20, 30, 30, row.startX, 25));
        // Expanding the start alone opens its neighbours, and the diagonal ones cost more, so the
        // choice is a tie between the four straight ones. A tile's list is its window column
        // modulo 4: for start 26, in column 7, the right neighbour is in column 8 and so in list
        // 0, ahead of lists 2 and 3.
        ASSERT_TRUE(grid.ExpandOne());
        int32_t x = 0;
        int32_t y = 0;
        int32_t cost = 0;
        grid.GetBest(x, y, cost);
        EXPECT_EQ(cost, kStraight) << row.startX;
        EXPECT_EQ(x, row.bestX) << row.startX;
        EXPECT_EQ(y, row.bestY) << row.startX;
        grid.Reset();
    }
}

// ---- Rectangles and resets --------------------------------------------------------

TEST(SearchGrid, RectangleSearchStaysInsideUntilReset) {
    CTestMap test(64, 64);
    CTestUnit unit;
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    EXPECT_FALSE(grid.SetWindow(3, 20, 20, 49, 21, 22, 20)) << "29 + 4 columns do not fit";
    EXPECT_FALSE(grid.SetWindow(3, 20, 20, 25, 25, 26, 22)) << "the start lies outside the rectangle";
    EXPECT_FALSE(grid.SetWindow(8, 20, 20, 25, 25, 22, 22)) << "no such class";
    ASSERT_TRUE(grid.SetWindow(3, 25, 25, 20, 20, 22, 22)) << "corners in either order";
    grid.Run();
    // The margin of three tiles on each side shows a search that leaks out of the rectangle.
    for (int32_t y = 17; y <= 28; ++y)
        for (int32_t x = 17; x <= 28; ++x) {
            const bool inside = x >= 20 && x <= 25 && y >= 20 && y <= 25;
            EXPECT_EQ(grid.CostAt(x, y) != kUnreached, inside) << x << "," << y;
        }
    grid.Reset();

    // The closed column and row open again: a window over the same cells is
    // searched whole.
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 22, 22, 28, 28));
    grid.Run();
    // This window spans columns and rows 10 to 41 and so contains the old rectangle. A cell still
    // closed from that search would show up as unreached or as the cost of a detour.
    for (int32_t y = grid.GetOriginY() + 1; y <= grid.GetOriginY() + CAISearchGrid::kInner; ++y)
        for (int32_t x = grid.GetOriginX() + 1; x <= grid.GetOriginX() + CAISearchGrid::kInner; ++x)
            ASSERT_EQ(grid.CostAt(x, y), Octile(22, 22, x, y)) << x << "," << y;
    grid.Reset();
}

TEST(SearchGrid, ASecondSearchGivesTheSameAnswerAsTheFirst) {
    CTestMap test(96, 96);
    test.CloseRect(30, 20, 31, 40);
    test.CloseRect(22, 35, 40, 35);
    CTestUnit unit;
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 25, 30, 38, 30));
    grid.Run();
    const std::vector<int32_t> first = CostsAround(grid, 30, 30);
    grid.Reset();

    // Other searches in between: a partial one, a rectangle, a moved window.
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 50, 50, 60, 60));
    ASSERT_TRUE(grid.RunTo(55, 55));
    // Moves the origin from (39, 39) to (46, 42) while the search is unfinished, so the reset that
    // follows has to clear up after a shifted window.
    ASSERT_TRUE(grid.Recentre(55, 55, 70, 62, false));
    grid.Reset();
    ASSERT_TRUE(grid.SetWindow(5, 26, 26, 34, 34, 27, 27));
    grid.Run();
    grid.Reset();

    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 25, 30, 38, 30));
    grid.Run();
    // A cost, a closed cell or an open tile left behind by the searches in between would change at
    // least one entry.
    EXPECT_EQ(CostsAround(grid, 30, 30), first);
    grid.Reset();
}

// ---- Running, tracing, writing back -----------------------------------------------

TEST(SearchGrid, RunToStopsWhenTheTileIsBestAndFailsWhenItIsWalledOff) {
    CTestMap test(64, 64);
    // Builds a closed ring around (40, 10). That tile stays open itself, so it can fail only by
    // being walled off.
    test.CloseRect(39, 9, 41, 9);
    test.CloseRect(39, 11, 41, 11);
    test.Close(39, 10);
    test.Close(41, 10);
    CTestUnit unit;
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    EXPECT_FALSE(grid.RunTo(12, 10)) << "no search started";

    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 30, 10));
    ASSERT_TRUE(grid.RunTo(16, 13));
    int32_t x = 0;
    int32_t y = 0;
    int32_t cost = 0;
    grid.GetBest(x, y, cost);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 13);
    EXPECT_EQ(cost, Octile(10, 10, 16, 13));
    EXPECT_EQ(grid.CostAt(16, 13), kUnreached) << "the best open tile is not settled yet";
    EXPECT_TRUE(grid.RunTo(11, 10)) << "a tile settled before is reached at once";
    EXPECT_EQ(grid.CostAt(11, 10), kStraight);
    grid.Reset();

    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 40, 10));
    EXPECT_FALSE(grid.RunTo(40, 10));
    grid.GetBest(x, y, cost);
    EXPECT_EQ(cost, kUnreached) << "the window was searched to its end";
    // The failed run still settled the rest of the window, here a tile 10 diagonal and 10 straight
    // steps away.
    EXPECT_EQ(grid.CostAt(30, 20), Octile(10, 10, 30, 20));
    grid.Reset();
}

TEST(SearchGrid, TraceRunsFromTheOriginToTheTileAroundWalls) {
    CTestMap test(64, 64);
    // The wall fills rows 5 to 14 of column 15, across the direct line on row 10, so a path has to
    // pass it at row 4 or above, or at row 15 or below.
    test.CloseRect(15, 5, 15, 14);
    CTestUnit unit;
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 20, 10));
    grid.Run();
    CPointList path;
    grid.Trace(20, 10, path);
    ASSERT_GE(path.Count(), 2u);
    EXPECT_EQ(path.Front().x, 10);
    EXPECT_EQ(path.Front().y, 10);
    EXPECT_EQ(path.Back().x, 20);
    EXPECT_EQ(path.Back().y, 10);
    int32_t cost = 0;
    // A code of 0 means that two neighbouring points are not one step apart. Adding up the step
    // prices again checks the path against the cost the search itself reports.
    for (size_t i = 1; i < path.Count(); ++i) {
        const int32_t code = Direction::CodeOf(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
        ASSERT_NE(code, 0) << Describe(path);
        const uint32_t passability = test.map.Tile(path[i].x, path[i].y).passability;
        ASSERT_NE(passability, 0u) << Describe(path);
        cost += Direction::IsDiagonal(code) ? kDiagonal : kStraight;
    }
    EXPECT_EQ(cost, grid.CostAt(20, 10)) << Describe(path);
    EXPECT_GT(cost, 10 * kStraight) << "the wall forces a detour";

    // The list gets a point first, to show that a failed trace empties it instead of leaving the
    // old contents.
    path.PushBack(Node(1, 1));
    grid.Trace(60, 10, path);
    EXPECT_TRUE(path.Empty()) << "outside the window";
    grid.Reset();
}

TEST(SearchGrid, WriteBackFillsOnlyEmptyDirectionsWithWalksHome) {
    CTestMap test(64, 64);
    test.CloseRect(20, 5, 20, 20);
    CTestUnit unit;
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    // Placed before the search so that WriteBack meets a code which is not its own.
    test.map.DirectionAt(12, 12) = 3;
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 25, 10));
    grid.Run();
    // Turns the finished search into direction codes, so it has to come before the reset.
    grid.WriteBack();
    grid.Reset();

    EXPECT_EQ(test.map.DirectionAt(12, 12), 3) << "a code already there stays";
    EXPECT_EQ(test.map.DirectionAt(10, 10), 0) << "the origin";
    EXPECT_EQ(test.map.DirectionAt(20, 10), 0) << "a closed tile is never reached";
    // From a tile beyond the wall the codes lead back to the origin.
    int32_t x = 25;
    int32_t y = 10;
    int32_t steps = 0;
    // The limit of 200 steps ends the loop if the codes ever lead in a circle.
    while (test.map.DirectionAt(x, y) != 0 && steps < 200) {
        const int32_t code = test.map.DirectionAt(x, y);
        x += Direction::kDx[code];
        y += Direction::kDy[code];
        ++steps;
    }
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
    // Without the wall 15 steps would do. Going round its end at (20, 4) takes at least 6 steps to
    // get there and 10 more to the origin, 16 in all.
    EXPECT_GT(steps, 15);
}

TEST(SearchGrid, HiddenProximityIsPutBackExactly) {
    CTestMap test(64, 64);
    CTestUnit unit;
    // The values run from 200 to 249 and change from column to column, so a value put back in the
    // wrong place is noticed. They are all far above what the unit tolerates.
    for (int32_t x = 0; x < 64; ++x)
        test.SetProximity(x, 12, 200 + x % 50);
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 10, 20));
    grid.Run();
    EXPECT_EQ(grid.CostAt(10, 20), kUnreached) << "a crowded row blocks the way";
    grid.Reset();

    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 10, 20));
    // Has to follow the setup, which decides the columns to hide. The origin is -6 here, so part
    // of the hidden range lies off the map.
    grid.HideProximity(true);
    const int32_t left = grid.GetOriginX();
    const int32_t right = left + CAISearchGrid::kSize - 1;
    for (int32_t x = 0; x < 64; ++x)
        EXPECT_EQ(test.map.Tile(x, 12).proximity, x >= left && x <= right ? 0 : 200 + x % 50) << x;
    grid.Run();
    EXPECT_EQ(grid.CostAt(10, 20), 10 * kStraight);
    grid.RestoreProximity();
    grid.Reset();
    for (int32_t x = 0; x < 64; ++x)
        EXPECT_EQ(test.map.Tile(x, 12).proximity, 200 + x % 50) << x;

    // Kept but not cleared: nothing changes, and restoring is harmless.
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 10, 20));
    grid.HideProximity(false);
    EXPECT_EQ(test.map.Tile(10, 12).proximity, 210);
    grid.RestoreProximity();
    grid.Reset();
    EXPECT_EQ(test.map.Tile(10, 12).proximity, 210);
}

// ---- Re-centring ------------------------------------------------------------------

TEST(SearchGrid, RecentredSearchKeepsItsCostsAlongAWalk) {
    CTestMap test(128, 32);
    CTestUnit unit;
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 35, 10));
    ASSERT_TRUE(grid.RunTo(35, 10));
    // The origin moves from column 6 to column 31, so the start at column 10 is no longer in the
    // window. The cost still counts from it: 25 straight steps before the move and 25 after.
    ASSERT_TRUE(grid.Recentre(35, 10, 60, 10, false));
    ASSERT_TRUE(grid.RunTo(60, 10));
    int32_t x = 0;
    int32_t y = 0;
    int32_t cost = 0;
    grid.GetBest(x, y, cost);
    EXPECT_EQ(cost, 50 * kStraight);
    grid.Reset();
}

TEST(SearchGrid, RecentringFarOrOffTheMapIsRefusedAndChangesNothing) {
    CTestMap test(128, 32);
    CTestUnit unit;
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    EXPECT_FALSE(grid.Recentre(10, 10, 20, 10, false)) << "no search started";
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 20, 10));
    ASSERT_TRUE(grid.RunTo(14, 10));
    // The origin is -1, from (10 + 20) / 2 - 16. MovesBy40 would put it at 39 and MovesBy31 at 30,
    // both refused. The last call of the test puts it at 29, a move of 30, which is the largest
    // accepted here.
    const struct {
        const char* name;
        int32_t sx, sy, gx, gy;
    } rows[] = {
        {"MovesBy40", 50, 10, 60, 10},
        {"MovesBy31", 40, 10, 52, 10},
        {"GoalOffTheMap", 14, 10, 14, 40},
        {"TooFarApart", 14, 10, 50, 10},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(grid.Recentre(row.sx, row.sy, row.gx, row.gy, false)) << row.name;
        EXPECT_EQ(grid.GetOriginX(), -1) << row.name;
        int32_t x = 0;
        int32_t y = 0;
        int32_t cost = 0;
        grid.GetBest(x, y, cost);
        EXPECT_EQ(x, 14) << row.name;
        EXPECT_EQ(cost, 4 * kStraight) << row.name;
    }
    EXPECT_TRUE(grid.Recentre(40, 10, 50, 10, false)) << "a move by 30";
    grid.Reset();
}

TEST(SearchGrid, RecentringAnExhaustedSearchReopensItsEdge) {
    // After a search has run out of tiles, keeping only what cannot get
    // cheaper lets the walk continue into the area the window gains.
    CTestMap test(128, 64);
    CTestUnit unit;
    CAISearchGrid& grid = test.map.GetSearchGrid(0);
    ASSERT_TRUE(grid.SetupForUnit(unit.unit, 10, 10, 20, 10));
    grid.Run();
    // The origin moves from -1 to 16, so column 31, the last usable one before, now has open
    // ground beyond it. (31, 10) costs 21 straight steps, more than twice the cost of (20, 10).
    ASSERT_TRUE(grid.Recentre(20, 10, 45, 10, true));
    EXPECT_EQ(grid.CostAt(20, 10), 10 * kStraight) << "cheaper than the old edge: kept";
    ASSERT_TRUE(grid.RunTo(45, 10));
    int32_t x = 0;
    int32_t y = 0;
    int32_t cost = 0;
    grid.GetBest(x, y, cost);
    EXPECT_EQ(cost, 35 * kStraight);
    // Settles the gained area as well: (40, 25) must cost 15 diagonal and 15 straight steps, as if
    // one large window had been searched from the start.
    grid.Run();
    EXPECT_EQ(grid.CostAt(40, 25), Octile(10, 10, 40, 25));
    grid.Reset();
}

TEST(SearchGrid, WindowsOverTheMapEdgeNeverLeaveTheMap) {
    CTestMap test(64, 64);
    CTestUnit unit;
    const struct {
        int32_t sx, sy, gx, gy;
    } rows[] = {{0, 0, 5, 5}, {63, 63, 60, 58}, {0, 63, 10, 63}, {63, 0, 63, 20}};
    // Each start lies in a corner of the map. For (0, 0) to (5, 5) the origin is -14, so the first
    // 13 usable columns and rows have no map under them.
    for (int32_t mode : {CAISearchGrid::ModeForward, CAISearchGrid::ModeReverse})
        for (const auto& row : rows) {
            CAISearchGrid& grid = test.map.GetSearchGrid(mode);
            ASSERT_TRUE(grid.SetupForUnit(unit.unit, row.sx, row.sy, row.gx, row.gy));
            grid.HideProximity(true);
            grid.Run();
            grid.RestoreProximity();
            grid.WriteBack();
            EXPECT_EQ(grid.CostAt(row.gx, row.gy), Octile(row.sx, row.sy, row.gx, row.gy));
            // The tile next to the start but off the map, at column -1 on the left edge and 64 on
            // the right.
            EXPECT_EQ(grid.CostAt(row.sx == 0 ? -1 : 64, row.sy), kUnreached);
            grid.Reset();
            // WriteBack fills only empty directions, so codes left from one row would stand in the
            // way of the next.
            test.ClearDirections();
        }
}
