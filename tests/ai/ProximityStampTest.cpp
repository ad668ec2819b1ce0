/*
 * Checks that units keep apart through cone-shaped stamps laid over the map's tiles. Adding a unit
 * to the object grid writes its stamp into one of two proximity layers, moving carries it along
 * and removing takes it out again. The free-tile queries then weigh a tile's layer values against
 * a limit that belongs to the asking unit. Flags that pick the layer, or suppress the stamp, are
 * set before the unit is added.
 */
#include "ai/ProximityStamp.h"

#include "ai/AIMap.h"
#include "tests/ai/AIMapFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The world point at the centre of a tile.
CVector3 At(int32_t x, int32_t y) {
    return {TileCentre(x), TileCentre(y), 0.0f};
}

// Row by row, so tile (x, y) sits at index y * width + x; the pin test relies on that order when
// it looks up one tile.
std::vector<uint8_t> FirstLayerOf(const CAIMap& map) {
    std::vector<uint8_t> values;
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetWidth(); ++x)
            values.push_back(map.Tile(x, y).proximity);
    return values;
}

std::vector<uint8_t> SecondLayerOf(const CAIMap& map) {
    std::vector<uint8_t> values;
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetWidth(); ++x)
            values.push_back(map.SecondProximity(x, y));
    return values;
}

bool AllZero(const std::vector<uint8_t>& values) {
    for (uint8_t v : values)
        if (v != 0)
            return false;
    return true;
}

class ProximityStamps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(zone.BuildAndLoad(map)); }

    // Adding to the grid is what lays the stamp, so tests that need flags set first, or a unit
    // that merely asks, call placed.Unit directly. EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    CUnit* Placed(int32_t x, int32_t y, float radius = 0.5f, int32_t key = -1) {
        CUnit* unit = placed.Unit(At(x, y), radius, key);
        EXPECT_TRUE(grid.Add(unit));
        return unit;
    }

    STestZone zone;
    // Members are built in this order and destroyed in reverse, so the map must stay ahead of
    // placed and grid, which both refer to it.
    CAIMap map;
    CPlacedObjects placed{map};
    CObjectGrid& grid = map.GetObjectGrid();
};

} // namespace

// ---- Stamps ---------------------------------------------------------------------------

TEST(ProximityStamp, AUnitsRadiusIsQuantisedToTenths) {
    // The positive results are the radius rounded to the nearest tenth plus one tenth: 0.21 gives
    // 0.2 + 0.1 = 0.3, and 0.25 gives 0.3 + 0.1 = 0.4. Radii up to 0.2, negative ones and NaN give
    // -1, for which there is no stamp.
    const struct {
        float radius;
        float stamp;
    } rows[] = {{0.1f, -1.0f},
                {0.2f, -1.0f},
                {0.21f, 0.3f},
                {0.25f, 0.4f},
                {0.5f, 0.6f},
                {1.0f, 1.1f},
                {std::numeric_limits<float>::quiet_NaN(), -1.0f},
                {-3.0f, -1.0f}};
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ(CStampCache::QuantiseRadius(row.radius), row.stamp) << row.radius;
    EXPECT_EQ(CAIMap::GetUnitStamp(0.2f), nullptr);
    ASSERT_NE(CAIMap::GetUnitStamp(0.5f), nullptr);
    EXPECT_EQ(CAIMap::GetUnitStamp(0.5f), CAIMap::GetUnitStamp(0.52f)) << "one shared stamp per tenth";
    EXPECT_FLOAT_EQ(CAIMap::GetUnitStamp(0.5f)->GetRadius(), 0.6f);
}

TEST(ProximityStamp, TheConeFallsBySixteenPerWorldUnit) {
    // The quantised radius is 0.6 and the cone runs out 2 units beyond it, hence the 2.6 below.
    // The centre is (8, 8) and a tile is half a unit wide: at k = 3, d = 1.5 and 1.1 x 16 = 17.6
    // rounds to 18.
    const CProximityStamp& stamp = *CAIMap::GetUnitStamp(0.5f);
    // round((2.6 - d) x 16) at d = k / 2 along the centre row, 0 where negative.
    const int32_t row[] = {42, 34, 26, 18, 10, 2, 0, 0};
    for (int32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(stamp.At(8, 8 + k), row[k]) << k;
        EXPECT_EQ(stamp.At(8 - k, 8), row[k]) << k;
    }
    EXPECT_EQ(stamp.At(9, 9), 30) << "d = 0.71";
    // Uncapped, the centre would hold (10.1 + 2) x 16, about 194.
    EXPECT_EQ(CAIMap::GetUnitStamp(10.0f)->At(8, 8), CProximityStamp::kMaxValue) << "values stay signed bytes";

    CRefPtr<CProximityStamp> copy(static_cast<CProximityStamp*>(stamp.Clone()));
    EXPECT_FLOAT_EQ(copy->GetRadius(), 0.6f);
    EXPECT_EQ(copy->At(8, 10), 26);
}

// ---- Layers ------------------------------------------------------------------------------

TEST_F(ProximityStamps, TwoUnitsOfHalfAUnitKeepAboutOnePointOneApart) {
    Placed(20, 20);
    // Not in the grid, so the tile values come from the first unit alone. The limit of 24 is
    // reached 2.6 - 24 / 16 = 1.1 units away: tile 22 at distance 1.0 is refused with 26, tile 23
    // at 1.5 is free with 18.
    CUnit* other = placed.Unit(At(50, 50));
    EXPECT_EQ(CAIMap::GetUnitProximityLimit(*other), 24);
    const struct {
        int32_t x;
        int32_t value;
        bool free;
    } rows[] = {{20, 42, false}, {21, 34, false}, {22, 26, false}, {23, 18, true}, {26, 0, true}};
    for (const auto& row : rows) {
        EXPECT_EQ(map.Tile(row.x, 20).proximity, row.value) << row.x;
        int32_t reason = -1;
        EXPECT_EQ(map.IsProximityFree(*other, row.x, 20, reason), row.free) << row.x;
        EXPECT_EQ(reason, row.free ? 0 : 1);
    }
    int32_t reason = -1;
    EXPECT_FALSE(map.IsProximityFree(*other, -1, 20, reason)) << "outside the map";
    CStone* stone = placed.Stone(At(20, 20), {});
    EXPECT_TRUE(map.IsProximityFree(*stone, 20, 20, reason)) << "only units keep apart";
}

TEST_F(ProximityStamps, RemovingOneOfTwoOverlappingStampsLeavesTheOthersValues) {
    CUnit* second = Placed(23, 21);
    // Taken before the first unit arrives. On tile (21, 20) this stamp alone gives 24 (distance
    // 1.12), so removing the first unit's 34 has to bring the 24 back rather than write 0.
    const std::vector<uint8_t> secondAlone = FirstLayerOf(map);
    CUnit* first = Placed(20, 20);
    EXPECT_EQ(map.Tile(21, 20).proximity, 34) << "the larger value of both stamps";
    ASSERT_TRUE(grid.Remove(first));
    EXPECT_EQ(FirstLayerOf(map), secondAlone);
    ASSERT_TRUE(grid.Remove(second));
    EXPECT_TRUE(AllZero(FirstLayerOf(map)));
    EXPECT_EQ(map.GetStampLayer(1).EntryCount(), 0u);
}

TEST_F(ProximityStamps, AMovedUnitTakesItsStampAlong) {
    CUnit* unit = Placed(20, 20);
    ASSERT_TRUE(grid.Move(unit, At(40, 30)));
    EXPECT_EQ(map.Tile(20, 20).proximity, 0);
    EXPECT_EQ(map.Tile(40, 30).proximity, 42);
    EXPECT_EQ(map.Tile(42, 30).proximity, 26);
}

TEST_F(ProximityStamps, MarkedUnitsStampTheSecondLayerAndSmallOnesNothing) {
    CUnit* ghost = placed.Unit(At(20, 20));
    ghost->secondLayerFlag = 1;
    ASSERT_TRUE(grid.Add(ghost));
    CUnit* tiny = Placed(40, 40, 0.2f);
    CUnit* hidden = placed.Unit(At(40, 20));
    hidden->noStampFlag = 1;
    ASSERT_TRUE(grid.Add(hidden));
    EXPECT_TRUE(AllZero(FirstLayerOf(map)));
    EXPECT_EQ(map.SecondProximity(20, 20), 42);
    EXPECT_EQ(map.SecondProximity(40, 40), 0);

    CUnit* walker = placed.Unit(At(50, 50));
    int32_t reason = -1;
    // One tile from the ghost the second layer holds 34, above the walker's limit of 24. Reason 2
    // stands for that layer, as 1 does for the first.
    EXPECT_FALSE(map.IsProximityFree(*walker, 21, 20, reason));
    EXPECT_EQ(reason, 2);

    ASSERT_TRUE(grid.Remove(ghost));
    ASSERT_TRUE(grid.Remove(tiny));
    ASSERT_TRUE(grid.Remove(hidden));
    EXPECT_TRUE(AllZero(SecondLayerOf(map)));
}

TEST_F(ProximityStamps, AUnitMayAlwaysMoveTowardLowerValues) {
    Placed(20, 20);
    CUnit* crowded = placed.Unit(At(21, 20)); // not in the grid: only the other stamp counts
    int32_t reason = -1;
    EXPECT_FALSE(map.IsProximityFree(*crowded, 22, 20, reason)) << "26 is above the limit of 24";
    EXPECT_TRUE(map.IsProximityFreeFrom(*crowded, 22, 20, reason)) << "but lower than the 34 it stands in";
    EXPECT_EQ(reason, 0);
    EXPECT_FALSE(map.IsProximityFreeFrom(*crowded, 20, 20, reason)) << "42 is higher still";
    EXPECT_EQ(reason, 1);
    EXPECT_TRUE(map.IsProximityFreeFrom(*crowded, 24, 20, reason));
    EXPECT_FALSE(map.IsProximityFreeFrom(*crowded, 64, 20, reason)) << "outside the map";
}

TEST_F(ProximityStamps, AUnitCanStandWhereOnlyItsOwnStampLies) {
    CUnit* unit = Placed(20, 20);
    CUnit* other = Placed(30, 20);
    // The unit's own 42 is above its limit of 24, so its stamp must not count during the check;
    // the next two lines make sure unit and stamp are in place afterwards.
    EXPECT_TRUE(map.CanUnitStandAt(*unit, At(20, 20)));
    EXPECT_TRUE(grid.Contains(unit)) << "the unit is back in the grid";
    EXPECT_EQ(map.Tile(20, 20).proximity, 42) << "with its stamp";
    EXPECT_FALSE(map.CanUnitStandAt(*unit, At(31, 20))) << "the other unit's stamp";
    EXPECT_FALSE(map.CanUnitStandAt(*unit, At(1, 20))) << "a closed tile";
    (void)other;
    CStone* stone = placed.Stone(At(30, 20), {});
    EXPECT_TRUE(map.CanUnitStandAt(*stone, At(30, 20)));
}

TEST_F(ProximityStamps, ABlockingUnitOverlapsThePositionAndStampsAboveTheLimit) {
    CUnit* walker = Placed(10, 10);
    CUnit* other = Placed(40, 40);
    const CVector3 at = other->localPosition;
    EXPECT_EQ(map.FindBlockingUnit(*walker, walker->localPosition), nullptr) << "never itself";
    EXPECT_EQ(map.FindBlockingUnit(*walker, {at.x + 0.9f, at.y, 0.0f}), other) << "0.9 < 0.5 + 0.5";
    EXPECT_EQ(map.FindBlockingUnit(*walker, {at.x + 1.1f, at.y, 0.0f}), nullptr);
    // Set after the unit was stamped, so its values still lie in the layer and the search has to
    // heed the flag itself.
    other->noStampFlag = 1;
    EXPECT_EQ(map.FindBlockingUnit(*walker, {at.x + 0.9f, at.y, 0.0f}), nullptr) << "a unit without stamp";

    // A wide unit whose tile lies beyond its own stamp still blocks where it overlaps.
    CUnit* giant = Placed(30, 60, 5.0f);
    // The radii add up to 5.5, so 4.6 is an overlap, yet the point is more than 7 tiles off,
    // beyond the stamp's reach. A search that followed stamp values alone would miss the giant.
    const CVector3 far{giant->localPosition.x + 4.6f, giant->localPosition.y, 0.0f};
    EXPECT_GT(WorldToTile(far.x) - WorldToTile(giant->localPosition.x), 7);
    EXPECT_EQ(map.FindBlockingUnit(*walker, far), giant);
}

TEST_F(ProximityStamps, PinningTheSecondLayerNeverTouchesAUnitsStamp) {
    // A unit whose key is what a pin at tile (30, 30) would use if pins
    // shared the units' keys.
    const int32_t pinKey = (30 << 16) + 0x8000000 + 30;
    Placed(28, 30, 0.5f, pinKey);
    CUnit* ghost = placed.Unit(At(31, 31));
    ghost->secondLayerFlag = 1;
    ASSERT_TRUE(grid.Add(ghost));
    const std::vector<uint8_t> before = FirstLayerOf(map);

    map.PinSecondLayer({15.2f, 15.2f, 0.0f}, true);
    EXPECT_EQ(map.Tile(31, 31).proximity, 42) << "the second layer copied into the first";
    EXPECT_EQ(map.Tile(36, 31).proximity, map.SecondProximity(36, 31)) << "the window ends 7 tiles off";
    EXPECT_EQ(map.Tile(37, 31).proximity, before[static_cast<size_t>(31 * map.GetWidth() + 37)]);
    map.PinSecondLayer({15.2f, 15.2f, 0.0f}, false);
    // If releasing the pin took out the entry under the unit's key, the stamp around (28, 30)
    // would be missing here.
    EXPECT_EQ(FirstLayerOf(map), before);
}
