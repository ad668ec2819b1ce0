// Queries of the AI map (passability, valid and free positions, running
// ground, heights, water, kinds, slopes, rays and the tiles in view) on
// hand-built maps, and the visible-tile area they fill.

#include "ai/AIMap.h"

#include "ai/MovePlan.h"
#include "ai/VisionArea.h"
#include "tests/ai/PathMapFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using namespace pathtest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kUnitClass = 3;

// Tiles are half a unit wide, so tile 4 has its centre at 2.25. Indices outside the map are
// allowed and give the points used for the off-map cases.
CVector3 Centre(int32_t x, int32_t y, float z = 0.0f) {
    return {TileCentre(x), TileCentre(y), z};
}

// A unit of pass class 3 that can be moved between checks. Both of its positions are set together,
// so a query gets the same point whichever of them it reads.
class CPlacedUnit : public CTestUnit {
public:
    CPlacedUnit(int32_t x, int32_t y) : CTestUnit(kUnitClass, 0.5f) { Place(Centre(x, y)); }
    void Place(const CVector3& point) { unit.localPosition = unit.worldPosition = point; }
};

// A footprint record of a tile: kind 2 dims sight without touching passability.
bool AddSightFootprint(CAIMap& map, int32_t x, int32_t y, int32_t lower, int32_t upper, uint8_t sightClass) {
    SFootprintItem item;
    item.x = x;
    item.y = y;
    // Heights are in AI units, 100 to a world unit. The record affects a ray that passes over the
    // tile between these two heights.
    item.lower = lower;
    item.upper = upper;
    item.kind = FootprintNone;
    // For this kind of record the flags carry the sight class. In the ray test below, class 0
    // blocks sight, class 1 lets 0.98 through and class 2 lets 0.99 through.
    item.flags = sightClass;
    return map.AddFootprintRecord(item);
}

} // namespace

// ---- Passability ----------------------------------------------------------------------

TEST(MapQuery, PassabilityIsTheClassValueOfThePointsTile) {
    CTestMap test(32, 32);
    test.Close(10, 10);
    // Closes the tile for one class and leaves the others, so a lookup that used the wrong class
    // would show up in the two rows for (12, 12).
    test.SetClassValue(12, 12, 7, 0);
    const struct {
        const char* name;
        int32_t passClass;
        CVector3 point;
        bool passable;
    } rows[] = {
        {"open", kUnitClass, Centre(5, 5), true},
        {"closed", kUnitClass, Centre(10, 10), false},
        {"closed for class 7 only", 7, Centre(12, 12), false},
        {"open for the others", kUnitClass, Centre(12, 12), true},
        {"off the map", kUnitClass, Centre(-1, 5), false},
        {"not a number", kUnitClass, {kNaN, 2.0f, 0.0f}, false},
        {"no such class", 8, Centre(5, 5), false},
        {"negative class", -1, Centre(5, 5), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(test.map.IsPassable(row.passClass, row.point), row.passable) << row.name;

    CPlacedUnit walker(5, 5);
    EXPECT_TRUE(test.map.IsUnitOnPassable(walker.unit));
    walker.Place(Centre(10, 10));
    EXPECT_FALSE(test.map.IsUnitOnPassable(walker.unit));
}

TEST(MapQuery, APositionIsValidWhenTheUnitCanStandOnOrStepOffItsTile) {
    CTestMap test(32, 32);
    test.CloseRect(9, 9, 11, 11);   // a closed square: its centre has no open neighbour
    test.CloseRect(20, 20, 20, 20); // a closed tile among open ones
    test.Close(25, 25);             // a closed tile whose neighbours are all too high
    // Lifts the eight neighbours to 300 while the tile stays at 0. They remain open, so what rules
    // them out is the height of the step.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                test.SetGround(25 + dx, 25 + dy, 300);
    // A closed tile can still be valid: (9, 10) lies in the closed square but borders the open
    // tile (8, 10), whereas (10, 10) has closed tiles on all sides.
    const struct {
        const char* name;
        CVector3 point;
        bool valid;
    } rows[] = {
        {"open ground", Centre(5, 5), true},
        {"a closed tile beside open ones", Centre(20, 20), true},
        {"the edge of a closed square", Centre(9, 10), true},
        {"inside a closed square", Centre(10, 10), false},
        {"open neighbours out of a step's reach", Centre(25, 25), false},
        {"off the map", Centre(40, 5), false},
    };
    CPlacedUnit walker(0, 0);
    for (const auto& row : rows) {
        walker.Place(row.point);
        EXPECT_EQ(test.map.IsPositionValid(walker.unit), row.valid) << row.name;
    }
    // A step the slopes allow makes the same tile valid.
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                test.SetGround(25 + dx, 25 + dy, 30);
    walker.Place(Centre(25, 25));
    EXPECT_TRUE(test.map.IsPositionValid(walker.unit));
}

TEST(MapQuery, FindFreePositionTakesTheNearestFreeTileOfTheUnitsRegion) {
    CTestMap test(64, 64);
    test.CloseRect(20, 20, 22, 22);
    // A pocket: one open tile walled in two thick.
    test.CloseRect(38, 38, 42, 42);
    // Leaves a tile that is open yet cut off by two closed rings. The search has to pass it over
    // because the unit could not get there, not because of its value.
    test.SetValue(40, 40, kOpen);
    // A crowded tile: another unit stands there.
    test.SetProximity(50, 10, 60);
    // Done after the closures above so that the graph takes them in, which the pocket row needs to
    // count as another region.
    test.map.RebuildGraph(0, 8, 0, 8);
    CPlacedUnit walker(10, 10);
    CAIMap& map = test.map;

    // Its own tile will do: the target is kept as it was.
    CVector3 target{TileCentre(30) + 0.1f, TileCentre(30) - 0.2f, 4.0f};
    const CVector3 asked = target;
    ASSERT_TRUE(map.FindFreePosition(walker.unit, walker.unit.localPosition, target));
    EXPECT_EQ(target.x, asked.x);
    EXPECT_EQ(target.y, asked.y);
    EXPECT_EQ(target.z, asked.z);

    // The distances follow from the closed rectangles: around (21, 21) ring 1 is closed and ring 2
    // is open, and around (40, 40) rings 1 and 2 are closed, which leaves ring 3. The crowded tile
    // has open neighbours at once.
    const struct {
        const char* name;
        CVector3 target;
        int32_t distance; // of the tile found from the target's tile, in rings
    } rows[] = {
        {"a closed square", Centre(21, 21), 2},
        {"a pocket of another region", Centre(40, 40), 3},
        {"a crowded tile", Centre(50, 10), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CVector3 point = row.target;
        ASSERT_TRUE(map.FindFreePosition(walker.unit, walker.unit.localPosition, point));
        const int32_t x = WorldToTile(point.x);
        const int32_t y = WorldToTile(point.y);
        EXPECT_EQ(point.x, TileCentre(x)) << "the centre of the tile found";
        EXPECT_EQ(point.y, TileCentre(y));
        EXPECT_NE(map.Tile(x, y).ClassValue(kUnitClass), 0);
        const int32_t tx = WorldToTile(row.target.x);
        const int32_t ty = WorldToTile(row.target.y);
        // A ring is the larger of the two axis distances, so (23, 22) is in ring 2 of (21, 21).
        // Which tile of the ring is taken is left open.
        EXPECT_EQ(std::max(std::abs(x - tx), std::abs(y - ty)), row.distance);
    }

    // A target at the map's corner or off the map looks only at tiles on it
    // (what lies past the edge is never read).
    for (const CVector3 edge : {Centre(0, 0), Centre(63, 63), CVector3{-0.4f, 20.0f, 0.0f}}) {
        CVector3 point = edge;
        ASSERT_TRUE(map.FindFreePosition(walker.unit, walker.unit.localPosition, point));
        EXPECT_TRUE(map.IsInside(WorldToTile(point.x), WorldToTile(point.y)));
    }

    // Asked from the map's outermost ring, or with nothing free in reach.
    CVector3 point = Centre(30, 30);
    // The target is free here, so the refusal comes from the starting point in column 0 alone.
    EXPECT_FALSE(map.FindFreePosition(walker.unit, Centre(0, 30), point));
    // The unit's own tile stays open but lies 30 rings from the target, too far for the search to
    // settle on.
    test.CloseRect(0, 0, 63, 63);
    test.SetValue(10, 10, kOpen);
    point = Centre(40, 40);
    EXPECT_FALSE(map.FindFreePosition(walker.unit, walker.unit.localPosition, point));
}

TEST(MapQuery, EasyGroundIsGroundThatCostsLittleToCross) {
    CTestMap test(32, 32);
    // The line between easy and hard falls somewhere above 1638 and below 12280; these rows do not
    // fix it more closely. The last row has the same value as the hard one, so the danger record
    // alone makes the difference.
    const struct {
        const char* name;
        int32_t value; // step cost
        bool danger;
        bool easy;
    } rows[] = {
        {"normal", kOpen, false, true},            // 1024
        {"good", 11, false, true},                 // 1638
        {"hard", 4, false, false},                 // 12280
        {"hardest", 3, false, false},              // 35800
        {"closed", 0, false, false},               // -1
        {"hard in an area effect", 4, true, true}, // the kind's cost, doubled
    };
    CPlacedUnit walker(0, 0);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        // Each row gets a column of its own, so the danger record added for the last one, in
        // column 7, cannot affect another row.
        const int32_t x = 2 + static_cast<int32_t>(i);
        test.SetValue(x, 5, row.value);
        if (row.danger) {
            SFootprintItem item;
            item.x = x;
            item.y = 5;
            item.lower = 0;
            item.upper = 1;
            item.kind = FootprintDanger;
            item.flags = 3;
            ASSERT_TRUE(test.map.AddFootprintRecord(item));
        }
        walker.Place(Centre(x, 5));
        EXPECT_EQ(test.map.IsOnEasyGround(walker.unit), row.easy) << row.name;
    }
    walker.Place(Centre(-3, 5));
    EXPECT_FALSE(test.map.IsOnEasyGround(walker.unit)) << "off the map";
}

// ---- Ground, water and kinds -------------------------------------------------------------

TEST(MapQuery, HeightsWaterKindsAndSlopesOfAPoint) {
    CTestMap test(32, 32);
    CAIMap& map = test.map;
    // Tile (10, 10) at 250 with 30 of water; its neighbours 200 right, 240
    // left, 250 below, 290 above; even ground at 0 round them.
    test.SetGround(10, 10, 250);
    // The water field holds the depth and a flag bit together. The surface is then 250 + 30 = 280
    // AI units, or 2.8, while the slope below goes by the ground alone: 250 - 200 gives 0.5.
    map.Tile(10, 10).water = static_cast<uint16_t>(30 | SAITile::kWaterBit);
    test.SetGround(11, 10, 200);
    test.SetGround(9, 10, 240);
    test.SetGround(10, 11, 250);
    test.SetGround(10, 9, 290);
    // Replaces just the kind bits; whatever else the tile's info word holds is kept.
    map.Info(10, 10) = (map.Info(10, 10) & ~TileInfo::kKindMask) | 5u;
    map.GetKind(5).name = "mud";
    map.GetKind(0).name = "grass";
    // Drops 500 to its neighbours, so the slope of 0 expected for it below can only come from the
    // rule for the outermost ring.
    test.SetGround(0, 4, 500);

    EXPECT_FLOAT_EQ(map.GetSurfaceHeight(Centre(10, 10)), 2.8f);
    EXPECT_FLOAT_EQ(map.GetSurfaceHeight(Centre(11, 10)), 2.0f);
    EXPECT_FLOAT_EQ(map.GetSurfaceHeight(Centre(40, 10)), 0.0f);
    EXPECT_TRUE(map.IsInWater(Centre(10, 10)));
    EXPECT_FALSE(map.IsInWater(Centre(11, 10)));
    EXPECT_FALSE(map.IsInWater(Centre(-1, 10)));
    EXPECT_EQ(map.GetTileKind(Centre(10, 10)), 5);
    EXPECT_EQ(map.GetTileKind(Centre(11, 10)), 0);
    // The map has rows 0 to 31, so row 32 is the first one past its edge.
    EXPECT_EQ(map.GetTileKind(Centre(10, 32)), -1);
    EXPECT_EQ(map.GetTileKindRecord(Centre(10, 10)).name, "mud");
    EXPECT_EQ(map.GetTileKindRecord(Centre(10, 32)).name, "grass") << "kind 0's record off the map";
    // The steepest of the four direct steps: 50 down to the right.
    EXPECT_FLOAT_EQ(map.GetSlopeAt(Centre(10, 10)), 0.5f);
    // The tile to the right is at 0, a drop of 200, which outweighs the 50 up to the left.
    EXPECT_FLOAT_EQ(map.GetSlopeAt(Centre(11, 10)), 2.0f) << "down to the even ground";
    EXPECT_FLOAT_EQ(map.GetSlopeAt(Centre(0, 4)), 0.0f) << "the outermost ring";
    EXPECT_FLOAT_EQ(map.GetSlopeAt({kNaN, 1.0f, 0.0f}), 0.0f);
}

// ---- Rays -------------------------------------------------------------------------------------

TEST(MapQuery, LineOfSightIsStoppedByTheGroundAndDimmedByFootprints) {
    CTestMap test(64, 32);
    CAIMap& map = test.map;
    // Along row 10, one sample a tile, at 1 unit (100 AI units) above even ground.
    const CVector3 eye{2.25f, 5.25f, 1.0f};
    const CVector3 far{12.25f, 5.25f, 1.0f};
    EXPECT_EQ(map.LineOfSight(eye, eye), 1.0f) << "to the same point";
    EXPECT_EQ(map.LineOfSight(eye, far), 1.0f);
    EXPECT_EQ(map.LineOfSight(eye, {12.25f, 5.25f, 0.0f}), 0.0f) << "the last sample touches the ground";

    // Two footprints of sight class 1 across the ray.
    ASSERT_TRUE(AddSightFootprint(map, 10, 10, 0, 500, 1));
    ASSERT_TRUE(AddSightFootprint(map, 15, 10, 50, 150, 1));
    EXPECT_EQ(map.LineOfSight(eye, far), 0.98f * 0.98f);
    EXPECT_EQ(map.LineOfSight(far, eye), 0.98f * 0.98f) << "both ways alike";
    // A second record on a tile (a chain) counts too; one below the ray does not.
    ASSERT_TRUE(AddSightFootprint(map, 15, 10, 90, 400, 2));
    // This record has the class that blocks sight, but it ends at 80, below the ray. If its height
    // range were ignored, the result would drop to 0.
    ASSERT_TRUE(AddSightFootprint(map, 18, 10, 0, 80, 0));
    EXPECT_FLOAT_EQ(map.LineOfSight(eye, far), 0.98f * 0.98f * 0.99f);
    // The same class reaching up to 120 now covers the ray at 100.
    ASSERT_TRUE(AddSightFootprint(map, 20, 10, 0, 120, 0));
    EXPECT_EQ(map.LineOfSight(eye, far), 0.0f) << "sight class 0 lets nothing through";

    // These rays run along row 20, clear of the footprints on row 10. A height of 1.0e30 is finite
    // but far too large for integer AI units, and it has to give 0 just as a point off the map
    // does.
    const struct {
        const char* name;
        CVector3 from;
        CVector3 to;
        float seen;
    } rows[] = {
        {"over a hill", {2.25f, 10.25f, 1.0f}, {28.25f, 10.25f, 1.0f}, 0.0f},
        {"high over the hill", {2.25f, 10.25f, 6.0f}, {28.25f, 10.25f, 6.0f}, 1.0f},
        {"to a point off the map", {2.25f, 10.25f, 1.0f}, {40.0f, 10.25f, 1.0f}, 0.0f},
        {"from a point off the map", {-1.0f, 10.25f, 1.0f}, {5.0f, 10.25f, 1.0f}, 0.0f},
        {"not a number", {kNaN, 10.25f, 1.0f}, {5.0f, 10.25f, 1.0f}, 0.0f},
        {"absurdly high", {2.25f, 10.25f, 1.0e30f}, {5.0f, 10.25f, 1.0f}, 0.0f},
    };
    // The hill stands at 300: above a ray at 100, below one at 600.
    test.SetGround(30, 20, 300);
    for (const auto& row : rows)
        EXPECT_EQ(map.LineOfSight(row.from, row.to), row.seen) << row.name;
}

TEST(MapQuery, TheLargestStepAlongARay) {
    CTestMap test(64, 32);
    CAIMap& map = test.map;
    const CVector3 from{2.25f, 5.25f, 1.0f};
    const CVector3 to{12.25f, 5.25f, 1.0f};
    EXPECT_FLOAT_EQ(map.GetMaxStepAlong(from, to), 0.0f);
    // Up 30, then 45 onto a plateau that reaches past the ray's end.
    test.SetGround(12, 10, 30);
    // The plateau goes on to the edge of the map so that the ray, which ends at tile 24, never
    // steps down. A drop of 75 would otherwise beat the 45 that is expected.
    for (int32_t x = 13; x < 64; ++x)
        test.SetGround(x, 10, 75);
    EXPECT_FLOAT_EQ(map.GetMaxStepAlong(from, to), 0.45f);
    // The two special answers differ: a ray of no length gives 1.0, while one that leaves the map
    // gives 100.0, far above the steps on this map.
    EXPECT_FLOAT_EQ(map.GetMaxStepAlong(from, from), 1.0f) << "no ray at all";
    EXPECT_FLOAT_EQ(map.GetMaxStepAlong(from, {40.0f, 5.25f, 1.0f}), 100.0f) << "off the map";
}

TEST(MapQuery, MarkVisibleTilesMarksWhatTheRaysReachWithinTheRadiusAndCone) {
    CTestMap test(64, 64);
    CAIMap& map = test.map;
    // A ridge east of the eye, 5 units high.
    for (int32_t y = 28; y <= 36; ++y)
        test.SetGround(38, y, 500);
    const CVector3 eye{16.0f, 16.0f, 1.0f}; // tile (32, 32)
    const CVector3 east{1.0f, 0.0f, 0.0f};
    // A radius of 5 units is 10 tiles. Tile (41, 32) is 9 away, so the ridge is what hides it,
    // while (32, 43) is 11 away and inside the stored square but out of the radius.
    const struct {
        const char* name;
        float cone;
        float height;
        int32_t x;
        int32_t y;
        bool marked;
    } rows[] = {
        {"within the radius", -1.0f, 1.0f, 36, 32, true},
        {"behind the ridge", -1.0f, 1.0f, 41, 32, false},
        {"beyond the radius", -1.0f, 1.0f, 32, 43, false},
        {"west, every direction", -1.0f, 1.0f, 25, 32, true},
        {"west, outside an eastward cone", 0.5f, 1.0f, 25, 32, false},
        {"east, inside the cone", 0.5f, 1.0f, 36, 33, true},
        // A ray whose last sample reaches the ground (4 samples for 3.6 steps).
        {"on the ground itself", -1.0f, 0.0f, 35, 32, false},
        {"behind the ridge, without rays", -1.0f, -200.0f, 41, 32, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh area for each row, as an area keeps its marks when it is extended and an earlier
        // row's would show through.
        CVisionArea area;
        map.MarkVisibleTiles(eye, 5.0f, east, row.cone, row.height, area);
        // Half size round(2 x 5 - 0.5) + 1 = 11 around tile (32, 32).
        EXPECT_EQ(area.GetOriginX(), 21);
        EXPECT_EQ(area.GetOriginY(), 21);
        // 11 tiles on each side and the middle one make 23, so the area covers tiles 21 to 43 both
        // ways.
        EXPECT_EQ(area.GetWidth(), 23);
        EXPECT_EQ(area.IsMarked(row.x, row.y), row.marked);
    }
}

// ---- The visible-tile area ---------------------------------------------------------------------

TEST(VisionArea, GrowsToHoldWhatIsMarkedKeepingItsMarks) {
    CVisionArea area;
    EXPECT_TRUE(area.IsEmpty());
    EXPECT_EQ(area.GetOriginX(), INT_MAX);
    EXPECT_EQ(area.GetWidth(), 1);
    EXPECT_EQ(area.GetBytes().size(), 1u);
    // Although one byte is stored, marking must neither set it nor make the area grow; growing is
    // left to Extend.
    area.Mark(0, 0);
    EXPECT_FALSE(area.IsMarked(0, 0)) << "an empty area holds no tile";

    // A reach of 3 around (10, 20) gives 2 x 3 + 1 = 7 tiles a side, starting at (7, 17).
    area.Extend(10, 20, 3);
    EXPECT_EQ(area.GetOriginX(), 7);
    EXPECT_EQ(area.GetOriginY(), 17);
    EXPECT_EQ(area.GetWidth(), 7);
    EXPECT_EQ(area.GetHeight(), 7);
    area.Mark(10, 20);
    area.Mark(7, 23);
    area.Mark(6, 20); // outside: left alone
    EXPECT_FALSE(area.IsMarked(6, 20));

    // The new square covers x 12 to 18 and y 15 to 21, the old one x 7 to 13 and y 17 to 23.
    // Together they span 12 by 9, and the longer side sets the size. Since origin and width both
    // change, marks have to move in storage: (10, 20) goes from offset (3, 3) to (3, 5).
    area.Extend(15, 18, 3);
    EXPECT_EQ(area.GetOriginX(), 7);
    EXPECT_EQ(area.GetOriginY(), 15);
    EXPECT_EQ(area.GetWidth(), 12) << "the smallest square holding both";
    EXPECT_EQ(area.GetHeight(), 12);
    EXPECT_TRUE(area.IsMarked(10, 20));
    EXPECT_TRUE(area.IsMarked(7, 23));
    // A neighbour of a marked tile that was never marked itself, to catch marks copied to the
    // wrong place.
    EXPECT_FALSE(area.IsMarked(8, 23));
    area.Extend(10, 20, 1);
    EXPECT_EQ(area.GetWidth(), 12) << "a square it holds changes nothing";

    // A square holding both would be about a million tiles a side. The request is dropped and the
    // area stays as it was.
    area.Extend(1000000, 20, 3);
    EXPECT_EQ(area.GetWidth(), 12) << "too far to share a square";

    area.Reset();
    EXPECT_TRUE(area.IsEmpty());
    EXPECT_EQ(area.GetBytes(), std::vector<uint8_t>{0});
}

// ---- A reset map ------------------------------------------------------------------------------

TEST(MapQuery, AResetMapAnswersEveryRequestAndQueryAsOffTheMap) {
    CTestMap test(64, 64);
    // The graph is built first so that Reset has something to clear; leftovers from the 64 x 64
    // map would show in the queries below.
    test.map.RebuildGraph(0, 8, 0, 8);
    test.map.Reset();
    CAIMap& map = test.map;
    // Stands on (0, 0), the single tile a reset map still has, so the refusals for this unit do
    // not rest on it being outside.
    CPlacedUnit walker(0, 0);
    CMovePlan plan;
    EXPECT_FALSE(map.FindPath(walker.unit, Centre(40, 40), plan, 1000000.0f, 0.0f));
    // The plan has to report the failure as well, since ContinuePath is handed the same plan next
    // and must refuse it too.
    EXPECT_EQ(plan.incomplete, 1);
    EXPECT_FALSE(map.ContinuePath(walker.unit, plan));
    // The refused requests must not leave a search begun in the map's own grid.
    EXPECT_FALSE(map.GetSearchGrid(0).IsStarted());
    EXPECT_FALSE(map.IsPassable(kUnitClass, Centre(0, 0))) << "the empty 1 x 1 tile is closed";
    EXPECT_FALSE(map.IsPositionValid(walker.unit));
    CVector3 free = Centre(3, 3);
    EXPECT_FALSE(map.FindFreePosition(walker.unit, Centre(3, 3), free));
    EXPECT_FALSE(map.IsOnEasyGround(walker.unit));
    EXPECT_EQ(map.LineOfSight(Centre(0, 0, 1.0f), Centre(10, 10, 1.0f)), 0.0f);
    EXPECT_EQ(map.GetTileKind(Centre(5, 5)), -1);
    CVisionArea area;
    map.MarkVisibleTiles(Centre(0, 0, 1.0f), 3.0f, {1.0f, 0.0f, 0.0f}, -1.0f, 1.0f, area);
    // The area is still extended around the eye although the map has nothing to show. Which tiles
    // are marked is not checked here.
    EXPECT_FALSE(area.IsEmpty());
}
