// Units of the server world on loaded zones: the ground the world reports
// is the AI map's, a walking unit keeps to it, and a unit sent behind a
// wall walks round the wall to get there, tick by tick.

#include "tests/ai/AIMapFixture.h"
#include "tests/rules/UnitServerFixture.h"

#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stands in the third component of a walk command's point, which holds a limit here and not a
// height; the arrival checks put 0 there.
constexpr float kNoLimit = 1000000.0f;

// A zone of 2 x 2 sectors: ground rising 0.25 a unit eastward, water 1 unit
// deep over world x 20..32 of the first sector.
STestZone SlopedWetZone() {
    STestZone zone;
    zone.terrain.map.sectorsX = 2;
    zone.terrain.map.sectorsY = 2;
    zone.terrain.map.waterKinds = {STerrainWaterKind{}};
    zone.terrain.ground = [](int32_t x, int32_t) { return 0.25f * static_cast<float>(x); };
    // The water level follows the slope: at x 24 the ground is at 6 and the surface at 7, so the
    // depth is 1 all along. No value means no water.
    zone.terrain.water = [](int32_t x, int32_t) -> std::optional<float> {
        if (x >= 20 && x < 32)
            return 0.25f * static_cast<float>(x) + 1.0f;
        return std::nullopt;
    };
    // Water kinds are given by coarser columns, each 2 units wide: 20 / 2 = 10 and 32 / 2 = 16
    // bound the same stretch. Kind 0 is the single entry of waterKinds.
    zone.terrain.waterKind = [](int32_t column, int32_t) -> uint16_t {
        return column >= 10 && column < 16 ? 0 : kTerrainNone;
    };
    return zone;
}

class PathWalkTest : public UnitServerTest {
protected:
    // The grid holds plain pointers to stones that the test owns, so they are taken out before the
    // base tears down the world and before the stones are freed.
    void TearDown() override {
        for (auto& stone : stones)
            world.GetObjectGrid().Remove(stone.get());
        UnitServerTest::TearDown();
    }
    // A box wall standing on the zone, entered into the world's object grid.
    CStone* Wall(const CVector3& centre, const CVector3& half, float top) {
        auto stone = std::make_unique<CStone>();
        stone->refCount = 1;
        stone->key = 5000 + static_cast<int32_t>(stones.size());
        stone->SetName("wall");
        stone->localPosition = stone->worldPosition = centre;
        stone->parts.SetSize(1);
        CBoundingVolume& part = stone->parts[0];
        part.Clear();
        // The box is relative to the stone's centre and stands on its ground level; half.z plays
        // no part, the height comes from top.
        part.boxMin = {-half.x, -half.y, 0.0f};
        part.boxMax = {half.x, half.y, top};
        part.flags = CBoundingVolume::BoxValid;
        stone->partNames.push_back("body");
        EXPECT_TRUE(world.GetObjectGrid().Add(stone.get()));
        stones.push_back(std::move(stone));
        return stones.back().get();
    }

    std::vector<std::unique_ptr<CStone>> stones;
};

} // namespace

TEST_F(PathWalkTest, TheServerWorldsGroundIsTheAIMaps) {
    STestZone zone = SlopedWetZone();
    CAIMap& map = world.GetAIMap();
    ASSERT_TRUE(zone.BuildAndLoad(map));
    const struct {
        const char* name;
        float x;
        float y;
        // The rows follow tile = 2x - 0.5, rounded half to even: 10.0 gives 19.5 and tile 20, 1.5
        // gives 2.5 and tile 2. Off the map, -0.3 gives -1 and 64.5 gives 128, one past the last
        // column.
        int32_t tileX; // -1: off the map
        int32_t tileY;
    } rows[] = {
        {"off the map", -0.3f, 5.0f, -1, -1},
        {"x 1.0 lies on column 2", 1.0f, 5.0f, 2, 10},
        {"so does x 1.5 (2.5 rounds to even)", 1.5f, 5.0f, 2, 10},
        {"up the slope", 10.0f, 5.0f, 20, 10},
        {"under water", 24.0f, 7.0f, 48, 14},
        {"far side", 63.0f, 63.0f, 126, 126},
        {"beyond the far side", 64.5f, 3.0f, -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.tileX < 0) {
            EXPECT_EQ(world.GetTerrainHeight(row.x, row.y), 0.0f);
            EXPECT_EQ(world.GetSurfaceHeight(row.x, row.y), 0.0f);
            continue;
        }
        // The expected tile comes from the row and not from the world's own conversion, so a wrong
        // mapping from position to tile shows as well as a wrong height.
        const SAITile& tile = map.Tile(row.tileX, row.tileY);
        EXPECT_EQ(world.GetTerrainHeight(row.x, row.y), static_cast<float>(tile.ground) / map.GetHeightScale());
        EXPECT_EQ(world.GetSurfaceHeight(row.x, row.y),
                  static_cast<float>(tile.ground + tile.Depth()) / map.GetHeightScale());
        // Holds under water too: at (24, 7) the walk height is the bottom, not the surface.
        EXPECT_EQ(world.GetWalkHeight(row.x, row.y), world.GetTerrainHeight(row.x, row.y));
    }
    EXPECT_NEAR(world.GetTerrainHeight(10.0f, 5.0f), 2.5f, 0.1f);
    EXPECT_NEAR(world.GetSurfaceHeight(24.0f, 7.0f) - world.GetTerrainHeight(24.0f, 7.0f), 1.0f, 0.15f);
}

TEST_F(PathWalkTest, AWalkingUnitStandsOnTheGroundUnderIt) {
    STestZone zone = SlopedWetZone();
    CAIMap& map = world.GetAIMap();
    ASSERT_TRUE(zone.BuildAndLoad(map));
    map.SetGraphUpdate(true);
    CUnit* walker = MakeUnit("townsman", {4.0f, 40.0f, 0.0f});
    CUnitServer& half = Half(walker);
    half.pendingCommand.Empty();
    half.pendingCommand.type = CommandWalk;
    half.pendingCommand.point = {14.0f, 40.0f, kNoLimit}; // 2.5 units uphill
    UnderOrder(walker, CUnitAI::kOrderMove);
    // Turns the pending walk into the current action; the loop below runs only while that action
    // lasts, so it would otherwise end at tick 0.
    half.UpdateAction();
    ASSERT_EQ(half.currentAction.type, CommandWalk);

    float lowest = 1000.0f;
    float highest = -1000.0f;
    int ticks = 0;
    // The tick limit turns a unit that never arrives into a failed distance check instead of an
    // endless loop.
    for (; ticks < 5000 && half.currentAction.type == CommandWalk; ++ticks) {
        Tick();
        const CVector3& at = walker->localPosition;
        const float ground = map.GetGroundHeight(WorldToTile(at.x), WorldToTile(at.y));
        ASSERT_EQ(walker->GetGroundHeight(at.x, at.y), ground) << "tick " << ticks;
        ASSERT_EQ(walker->GetEffectPoint().z, ground + walker->GetEyeHeight()) << "tick " << ticks;
        lowest = std::min(lowest, ground);
        highest = std::max(highest, ground);
    }
    EXPECT_LT(CUnitServer::GroundDistance(walker->localPosition, {14.0f, 40.0f, 0.0f}), 0.05f)
        << "after " << ticks << " ticks";
    // From x 4 to x 14 the ground rises from 1.0 to 3.5.
    EXPECT_NEAR(highest - lowest, 2.5f, 0.2f) << "it walked up the slope";
}

TEST_F(PathWalkTest, AUnitSentBehindAWallWalksRoundIt) {
    // The flat zone with its graph; the wall goes up while the graph follows changes.
    CAIMap& map = world.GetAIMap();
    ASSERT_TRUE(map.IsGraphUpdateOn());
    // The wall spans x 29.5 to 30.5 and y 25 to 55. Start and target both lie on y 40, so the
    // straight way meets its middle and either end is 15 units off.
    Wall({30.0f, 40.0f, 0.0f}, {0.5f, 15.0f, 0.0f}, 3.0f);
    ASSERT_FALSE(map.IsPassable(3, {30.0f, 40.0f, 0.0f}));

    CUnit* walker = MakeUnit("townsman", {20.0f, 40.0f, 0.0f});
    CUnitServer& half = Half(walker);
    half.pendingCommand.Empty();
    half.pendingCommand.type = CommandWalk;
    const CVector3 target{40.0f, 40.0f, 0.0f};
    half.pendingCommand.point = {target.x, target.y, kNoLimit};
    UnderOrder(walker, CUnitAI::kOrderMove);
    half.UpdateAction();
    ASSERT_EQ(half.currentAction.type, CommandWalk);

    // Measured from the wall's middle; it can pass 15 only when the unit goes beyond y 25 or y 55.
    float farthestAlongWall = 0.0f;
    int ticks = 0;
    for (; ticks < 20000 && half.currentAction.type == CommandWalk; ++ticks) {
        Tick();
        // The curve through the path's tiles may graze a closed tile's corner,
        // never the wall itself.
        const CVector3& at = walker->localPosition;
        ASSERT_FALSE(std::fabs(at.x - 30.0f) < 0.5f && std::fabs(at.y - 40.0f) < 15.0f)
            << "in the wall at tick " << ticks << ": " << at.x << ", " << at.y;
        farthestAlongWall = std::max(farthestAlongWall, std::fabs(at.y - 40.0f));
    }
    EXPECT_EQ(half.approachFailed, 0);
    EXPECT_LT(CUnitServer::GroundDistance(walker->localPosition, target), 0.05f) << "after " << ticks << " ticks";
    EXPECT_GT(farthestAlongWall, 15.0f) << "it went round an end of the wall";
    EXPECT_TRUE(world.GetObjectGrid().Contains(walker));
}
