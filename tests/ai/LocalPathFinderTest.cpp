/*
 * Checks how CAILocalPathFinder::Refine smooths a tile path in place and what cost it returns for
 * the result. WalkCost prices a walk on its own, straight from the map's tables, and serves as the
 * yardstick for that cost. The small tests pin down the outcome on open or partly closed ground.
 * The last one builds maps from seeds, takes an input path from the map's search grid or from a
 * random walk, and compares Refine's answer with WalkCost for both input and output. The two
 * pricings must agree exactly, so a changed factor or charge in the refinement needs the same
 * change in WalkCost.
 */
#include "ai/LocalPathFinder.h"

#include "ai/AIMap.h"
#include "ai/PathNode.h"
#include "ai/SearchGrid.h"
#include "tests/ai/PathMapFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace pathtest;

namespace {

// The largest int64_t compares above the price of any walk here, so a bad output can never pass an
// equality check against Refine's 32-bit cost.
constexpr int64_t kInadmissible = std::numeric_limits<int64_t>::max();
constexpr int32_t kTurn = 600; // turn factor 10 x 60

// What a walk costs a unit under the refinement's rules, priced step by step
// from the map's tables: the first step by its length and its turn away from
// the heading, every later step by the length factor of its turn against the
// step before and a turn charge, and a diagonal arrival by the weight.
int64_t WalkCost(const CAIMap& map, const CUnit& unit, const CPointList& walk, int32_t heading, float weight) {
    SAIStepParams params;
    map.InitUnitStepParams(unit, params);
    const int32_t limit = CAIMap::GetUnitProximityLimit(unit);
    int64_t total = 0;
    int32_t previous = 0;
    for (size_t i = 1; i < walk.Count(); ++i) {
        const CPathNode& from = walk[i - 1];
        const CPathNode& to = walk[i];
        // Code 0 means the two nodes are not one step apart, as with a gap or a repeated tile. The
        // bounds test comes before the tile lookups below, which need a tile on the map.
        const int32_t code = Direction::CodeOf(to.x - from.x, to.y - from.y);
        if (code == 0 || !map.IsInside(to.x, to.y))
            return kInadmissible;
        const SAITile& left = map.Tile(from.x, from.y);
        const SAITile& entered = map.Tile(to.x, to.y);
        // A crowded tile is refused unless the crowding falls on the way in, so a unit already
        // standing in a crowd can walk out. With a limit of 30, going from 60 to 40 is allowed and
        // from 40 to 40 is not.
        if (entered.proximity > limit && entered.proximity >= left.proximity)
            return kInadmissible;
        const int32_t rise = entered.ground - left.ground;
        // The rise is used as an index below and may be negative, so it has to lie within -511 to
        // 511 before slopeCentre is read.
        if (std::abs(rise) > 511)
            return kInadmissible;
        const int64_t value = params.valueCost[entered.ClassValue(unit.passClass)];
        const int64_t slope = params.slopeCentre[rise];
        if (value < 0 || slope < 1)
            return kInadmissible;
        // Both factors are fixed point with 1024 as one: a value of 1638 on a slope factor of 1024
        // stays 1638. The product is formed in 64 bits before the shift.
        const int64_t base = (value * slope) >> 10;
        if (i == 1) {
            total += (base * (Direction::IsDiagonal(code) ? kDiagonal : kStraight)) >> 10;
            // One direction away from the heading is free and each further one costs 600, so
            // setting off opposite to the heading, 4 directions away, adds 1800.
            total += std::max(Direction::AngularDistance(code, heading) - 1, 0) * kTurn;
        } else {
            const int32_t turn = Direction::AngularDistance(previous, code);
            // Indexed by the turn, 0 to 4 directions. Going straight on uses the step's own
            // length, while a turn of 2 depends on whether the step before was diagonal. With a
            // base of 1024, such a turn after a diagonal costs 1608 plus a charge of 600, so 2208.
            const int32_t factors[5] = {Direction::IsDiagonal(code) ? kDiagonal : kStraight, 1145,
                                        Direction::IsDiagonal(previous) ? 1608 : 1134, 512, 0};
            total += (base * factors[turn]) >> 10;
            total += std::max(turn - 1, 0) * kTurn;
        }
        previous = code;
    }
    // After the loop, previous holds the last step's direction. A weight of 1 adds nothing, 0.25
    // adds 1536 and 0 adds the full 2048.
    if (Direction::IsDiagonal(previous))
        total += static_cast<int64_t>(std::nearbyint((1.0 - weight) * 2048.0));
    return total;
}

// An empty list or a single node passes, as there is no step to fail.
bool IsWalk(const CPointList& list) {
    for (size_t i = 1; i < list.Count(); ++i)
        if (Direction::CodeOf(list[i].x - list[i - 1].x, list[i].y - list[i - 1].y) == 0)
            return false;
    return true;
}

} // namespace

TEST(LocalPathFinder, ShortOrBrokenListsAreLeftAsTheyAreAtNoCost) {
    CTestMap test(64, 64);
    CTestUnit unit;
    CAILocalPathFinder finder;
    // Three nodes joined by single steps are the least that Refine works on. The first three rows
    // are too short; Gap jumps two tiles and Repeat stands still, and both count as broken
    // although they have three nodes.
    const struct {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> tiles;
    } rows[] = {
        {"Empty", {}},
        {"OneNode", {{10, 10}}},
        {"TwoNodes", {{10, 10}, {11, 11}}},
        {"Gap", {{10, 10}, {12, 10}, {13, 10}}},
        {"Repeat", {{10, 10}, {10, 10}, {11, 10}}},
    };
    for (const auto& row : rows) {
        CPointList list = MakeList(row.tiles);
        const CPointList before = list;
        EXPECT_EQ(finder.Refine(unit.unit, test.map, list, 7, 1.0f), 0) << row.name;
        EXPECT_EQ(list, before) << row.name;
    }
}

TEST(LocalPathFinder, ZigzagOnOpenGroundBecomesStraight) {
    CTestMap test(64, 64);
    CTestUnit unit;
    CAILocalPathFinder finder;
    CPointList list = MakeList({{10, 10}, {11, 11}, {12, 10}, {13, 11}, {14, 10}, {15, 11}, {16, 10}});
    const int64_t before = WalkCost(test.map, unit.unit, list, 7, 1.0f);
    const int32_t cost = finder.Refine(unit.unit, test.map, list, 7, 1.0f);
    // Six straight steps on open, level ground, starting along heading 7, so neither the first
    // step nor a later one pays for a turn. The zigzag instead turns by 2 directions at each of
    // its five inner nodes.
    EXPECT_EQ(cost, 6 * kStraight);
    EXPECT_EQ(list, MakeList({{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 10}, {15, 10}, {16, 10}})) << Describe(list);
    EXPECT_LT(cost, before);
}

TEST(LocalPathFinder, StepsAroundAClosedTileOnItsPath) {
    CTestMap test(64, 64);
    test.Close(13, 10);
    CTestUnit unit;
    CAILocalPathFinder finder;
    // The input runs through the closed tile, so the refinement must not take the tiles it is
    // given as walkable.
    CPointList list = MakeList({{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 10}, {15, 10}, {16, 10}});
    const int32_t cost = finder.Refine(unit.unit, test.map, list, 7, 1.0f);
    ASSERT_NE(cost, CAILocalPathFinder::kNoPath);
    EXPECT_TRUE(IsWalk(list)) << Describe(list);
    EXPECT_TRUE(list.Front().SameTile(Node(10, 10)));
    EXPECT_TRUE(list.Back().SameTile(Node(16, 10)));
    for (const CPathNode& node : list)
        EXPECT_FALSE(node.SameTile(Node(13, 10))) << Describe(list);
    EXPECT_EQ(cost, WalkCost(test.map, unit.unit, list, 7, 1.0f)) << Describe(list);
}

TEST(LocalPathFinder, AnEndNoMoveCanReachLeavesTheListUnchanged) {
    CTestMap test(64, 64);
    test.CloseRect(15, 9, 17, 11);
    // The end tile itself is open again but all eight tiles around it stay closed. The failure
    // therefore comes from the last step and not from the end tile's own value.
    test.SetValue(16, 10, kOpen);
    CTestUnit unit;
    CAILocalPathFinder finder;
    CPointList list = MakeList({{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 10}, {15, 10}, {16, 10}});
    const CPointList before = list;
    EXPECT_EQ(finder.Refine(unit.unit, test.map, list, 7, 1.0f), CAILocalPathFinder::kNoPath);
    EXPECT_EQ(list, before);
}

TEST(LocalPathFinder, DiagonalArrivalWeightDecidesHowTheLastNodeIsReached) {
    CTestMap test(64, 64);
    CTestUnit unit;
    CAILocalPathFinder finder;
    const struct {
        // Four steps reach (14, 14) only if all are diagonal. A straight arrival needs at least
        // five, which pays off once weight 0 puts 2048 on a diagonal one.
        float weight;
        bool endsDiagonally;
    } rows[] = {{1.0f, true}, {0.0f, false}};
    for (const auto& row : rows) {
        CPointList list = MakeList({{10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}});
        const int32_t cost = finder.Refine(unit.unit, test.map, list, 6, row.weight);
        // Count() - 2 below is unsigned and would wrap on a list with fewer than two nodes.
        ASSERT_GE(list.Count(), 2u);
        const CPathNode& last = list.Back();
        const CPathNode& before = list[list.Count() - 2];
        EXPECT_EQ(Direction::IsDiagonal(Direction::CodeOf(last.x - before.x, last.y - before.y)), row.endsDiagonally)
            << row.weight << ": " << Describe(list);
        EXPECT_TRUE(last.SameTile(Node(14, 14)));
        EXPECT_EQ(cost, WalkCost(test.map, unit.unit, list, 6, row.weight)) << Describe(list);
    }
}

TEST(LocalPathFinder, TurningAwayFromTheHeadingCostsMore) {
    CTestMap test(64, 64);
    CTestUnit unit;
    CAILocalPathFinder finder;
    CPointList ahead = MakeList({{10, 10}, {11, 10}, {12, 10}, {13, 10}});
    CPointList behind = ahead;
    const int32_t along = finder.Refine(unit.unit, test.map, ahead, 7, 1.0f);
    // Heading 3 is opposite to 7, so keeping the straight line would add 1800 for the first step.
    // The refinement may pick another route instead, which is why the exact figure comes from
    // WalkCost on whatever list it left.
    const int32_t against = finder.Refine(unit.unit, test.map, behind, 3, 1.0f);
    EXPECT_EQ(along, 3 * kStraight);
    EXPECT_GT(against, along);
    EXPECT_EQ(against, WalkCost(test.map, unit.unit, behind, 3, 1.0f)) << Describe(behind);
}

// On mixed, uneven, partly closed and crowded ground, for paths found by the
// tile search and for wandering ones: the refined path keeps its ends, is a
// walk between neighbouring tiles over open tiles, costs exactly what the
// refinement answers and never more than the path it was given, and a second
// refinement finds nothing cheaper.
TEST(LocalPathFinder, RefinedPathsAreValidWalksNeverDearerThanTheirInput) {
    int32_t improved = 0;
    int32_t cases = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        CTestMap test(48, 48);
        CPattern pattern(seed);
        // One entry in nine is 0, a closed tile. The order of the draws from the pattern decides
        // the whole case, so adding or moving one changes the maps and paths of every seed.
        const int32_t values[] = {4, 7, 11, 13, 14, 15, 14, 14, 0};
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 48; ++x) {
                test.SetValue(x, y, values[pattern.Next(9)]);
                // Heights run from 0 to 31, so no step comes near the limit of 511.
                test.SetGround(x, y, static_cast<int32_t>((x * 3 + y * 2) % 25 + pattern.Next(8)));
                if (pattern.Next(12) == 0)
                    test.SetProximity(x, y, 40);
            }
        CTestUnit unit(seed % 2 == 0 ? 3 : 0);
        // The start's x is 8 to 17 and the goal's 24 to 37, so a path that is found has at least
        // seven steps.
        const int32_t sx = 8 + static_cast<int32_t>(pattern.Next(10));
        const int32_t sy = 8 + static_cast<int32_t>(pattern.Next(10));
        const int32_t gx = 24 + static_cast<int32_t>(pattern.Next(14));
        const int32_t gy = 20 + static_cast<int32_t>(pattern.Next(18));
        // The start is cleared because the pattern may have closed or crowded it. The goal is not,
        // so a search can fail and leave the input empty.
        test.SetValue(sx, sy, kOpen);
        test.SetProximity(sx, sy, 0);

        CPointList input;
        if (seed % 3 == 0) {
            // A wandering walk over admissible steps.
            input.PushBack(Node(sx, sy));
            for (int32_t step = 0; step < 30; ++step) {
                // This may refer into input itself, so it must not be used once input has been
                // replaced; the break right after the assignment sees to that.
                const CPathNode& at = input.Back();
                for (int32_t attempt = 0; attempt < 8; ++attempt) {
                    const int32_t code = 1 + static_cast<int32_t>(pattern.Next(8));
                    CPointList trial = input;
                    trial.PushBack(at.Step(code));
                    // The whole trial is priced just to learn whether its new step is admissible.
                    // Heading and weight change the price but not that answer, so fixed values do.
                    if (WalkCost(test.map, unit.unit, trial, 0, 1.0f) != kInadmissible) {
                        input = trial;
                        break;
                    }
                }
            }
        } else {
            CAISearchGrid& grid = test.map.GetSearchGrid(0);
            ASSERT_TRUE(grid.SetupForUnit(unit.unit, sx, sy, gx, gy));
            grid.Run();
            if (grid.CostAt(gx, gy) != CAISearchGrid::kUnreached)
                grid.Trace(gx, gy, input);
            grid.Reset();
        }
        // Refine answers 0 for such lists whatever they would cost, so the price comparisons below
        // would not hold.
        if (input.Count() < 3)
            continue;
        ++cases;
        const int32_t heading = 1 + static_cast<int32_t>(pattern.Next(8));
        const float weight = static_cast<float>(pattern.Next(5)) * 0.25f;
        const int64_t inputCost = WalkCost(test.map, unit.unit, input, heading, weight);
        ASSERT_NE(inputCost, kInadmissible) << "seed " << seed << " " << Describe(input);

        CAILocalPathFinder finder;
        CPointList output = input;
        const int32_t cost = finder.Refine(unit.unit, test.map, output, heading, weight);
        SCOPED_TRACE("seed " + std::to_string(seed) + " in " + Describe(input) + " out " + Describe(output));
        ASSERT_NE(cost, CAILocalPathFinder::kNoPath);
        EXPECT_TRUE(output.Front().SameTile(input.Front()));
        EXPECT_TRUE(output.Back().SameTile(input.Back()));
        EXPECT_TRUE(IsWalk(output));
        for (const CPathNode& node : output)
            EXPECT_NE(test.map.Tile(node.x, node.y).ClassValue(unit.unit.passClass), 0);
        EXPECT_EQ(cost, WalkCost(test.map, unit.unit, output, heading, weight));
        EXPECT_LE(cost, inputCost);
        improved += cost < inputCost ? 1 : 0;

        // Only the cost has to repeat. Two walks may cost the same, so the second list is priced
        // again and not compared node by node.
        CPointList again = output;
        EXPECT_EQ(finder.Refine(unit.unit, test.map, again, heading, weight), cost);
        EXPECT_EQ(WalkCost(test.map, unit.unit, again, heading, weight), cost);
    }
    // Guards against a test that passes because it skipped its work: of 40 seeds, at most ten may
    // yield an input too short to count.
    EXPECT_GE(cases, 30);
    EXPECT_GE(improved, 10) << "most inputs leave something to smooth";
}
