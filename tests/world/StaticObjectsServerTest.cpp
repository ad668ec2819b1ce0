// The static kinds on a loaded zone: a trap goes off when a unit comes near,
// a magic trap finds the units of its areas, a lever re-enters its footprint
// when it swings.

#include "tests/rules/UnitServerFixture.h"

#include "ai/AIMap.h"
#include "ai/ObjectGrid.h"
#include "script/Script.h"
#include "world/MapObjectManager.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Relies on the base fixture for `world`, `MakeUnit`, `Half` and `Tick`, and adds only a typed way
// to make a map object of a given kind.
class StaticObjectsServer : public UnitServerTest {
protected:
    template <typename T> T* Make(int32_t kind, const CVector3& position) { return MakeMapObject<T>(kind, position); }
};

} // namespace

TEST_F(StaticObjectsServer, ALaidTrapWaitsForClearGroundThenGoesOffOnce) {
    auto* trap = Make<CTrapObject>(CMapObjectManager::kTrapKind, {20.0f, 20.0f, 0.0f});
    ASSERT_NE(trap, nullptr);
    // The layer stands 0.5 from the trap's centre, close enough to count as standing on it.
    CUnit* layer = MakeUnit("townsman", {20.5f, 20.0f, 0.0f});
    trap->Arm();
    // Taken after arming, so the comparisons below count only what `Segment` compiles.
    const size_t compiledBefore = world.GetWorldScript().GetWorldLists().size();

    trap->Segment();
    EXPECT_TRUE(trap->IsArmed()) << "the unit that laid it stands on it";
    EXPECT_TRUE(trap->IsOccupied());

    // Puts the unit 3 away from the trap. One `Segment` must see the ground clear before the trap
    // can go off, because arming leaves it marked as occupied.
    ASSERT_TRUE(world.GetObjectGrid().Move(layer, {23.0f, 20.0f, 0.0f}));
    trap->Segment();
    EXPECT_TRUE(trap->IsArmed());
    EXPECT_FALSE(trap->IsOccupied()) << "nothing within reach clears the ground";

    // The wolf is 0.9 from the centre, and the ground was clear on the previous call, so this
    // arrival counts as a new one.
    CUnit* wolf = MakeUnit("grey_wolf", {20.0f, 20.9f, 0.0f}, 1);
    ASSERT_NE(wolf, nullptr);
    trap->Segment();
    EXPECT_FALSE(trap->IsArmed()) << "a unit within reach sets it off";
    EXPECT_EQ(world.GetWorldScript().GetWorldLists().size(), compiledBefore + 1) << "its mine's line was compiled";
    // The wolf is still there, but the trap is disarmed now, so a second call compiles nothing.
    trap->Segment();
    EXPECT_EQ(world.GetWorldScript().GetWorldLists().size(), compiledBefore + 1) << "once";
}

TEST_F(StaticObjectsServer, MagicTrapTargetsTheLivingUnitsOfItsPlayersInItsAreas) {
    auto* trap = Make<CMagicTrapObject>(CMapObjectManager::kMagicTrapKind, {30.0f, 30.0f, 0.0f});
    ASSERT_NE(trap, nullptr);
    // The two circles of radius 3 overlap between x = 30 and x = 33, which lets one unit stand in
    // both.
    trap->areas = {{30.0f, 30.0f, 3.0f}, {33.0f, 30.0f, 3.0f}};
    trap->playerMask = 1u << 1;
    // 1.5 from both centres. The next wolf is 2 from the first centre and 5 from the second, so
    // only one area finds it.
    CUnit* inBoth = MakeUnit("grey_wolf", {31.5f, 30.0f, 0.0f}, 1);
    CUnit* inOne = MakeUnit("grey_wolf", {28.0f, 30.0f, 0.0f}, 1);
    // Exactly 3 from the first centre: the radius itself is outside, so this unit must not appear
    // in the result.
    CUnit* onTheEdge = MakeUnit("grey_wolf", {30.0f, 33.0f, 0.0f}, 1);
    CUnit* otherPlayer = MakeUnit("townsman", {30.0f, 31.0f, 0.0f}, 2);
    // Well inside the first area and of the right player, so only its death can keep it out.
    CUnit* dead = MakeUnit("grey_wolf", {30.5f, 29.0f, 0.0f}, 1);
    dead->SetDead(1);
    (void)onTheEdge;
    (void)otherPlayer;

    std::vector<CMapObject*> targets;
    trap->FindTargets(targets);
    // The test does not depend on the order of finding. Sorting by key does mean that the expected
    // list needs `inBoth` to have a lower key than `inOne`.
    std::sort(targets.begin(), targets.end(), [](CMapObject* a, CMapObject* b) { return a->GetKey() < b->GetKey(); });
    // A unit is listed once for each area that holds it, so `inBoth` comes twice; duplicates are
    // not merged.
    EXPECT_EQ(targets, (std::vector<CMapObject*>{inBoth, inBoth, inOne}));
}

TEST_F(StaticObjectsServer, ASwingingLeverReentersItsFootprintAndPutsTheUnitsAroundBack) {
    auto* lever = Make<CLeverObject>(CMapObjectManager::kLeverKind, {40.0f, 40.0f, 0.0f});
    ASSERT_NE(lever, nullptr);
    CObjectGrid& grid = world.GetObjectGrid();
    CAIMap& map = world.GetAIMap();
    // A gate bar across the lever: its footprint closes the tiles it covers.
    ASSERT_TRUE(grid.Remove(lever));
    // The parts are changed while the lever is out of the grid, because the footprint is laid down
    // when it is added again.
    lever->parts.SetSize(1);
    CBoundingVolume& bar = lever->parts[0];
    bar.Clear();
    bar.boxMin = {-1.0f, -0.25f, 0.0f};
    bar.boxMax = {1.0f, 0.25f, 2.0f};
    bar.flags = CBoundingVolume::BoxValid;
    lever->partNames = {"bar"};
    lever->bounds.radius = 1.0f;
    lever->positionCount = 2;
    ASSERT_TRUE(grid.Add(lever));
    const int32_t barTile = WorldToTile(40.0f);
    // Proves that the bar really closes its tile. Without this the last check on the same tile
    // would show nothing.
    ASSERT_EQ(map.Tile(barTile, barTile).ClassValue(3), 0);

    CUnit* guard = MakeUnit("town_guard", {41.0f, 41.0f, 0.0f});
    // Counted with the guard already standing, so a stamp left behind or laid twice by the swing
    // would change the number.
    const size_t stampEntries = map.GetStampLayer(1).EntryCount();
    // A target of -1 means the next position, here from 0 to 1.
    lever->Operate(-1, 0.0f);

    EXPECT_EQ(lever->position, 1);
    EXPECT_TRUE(grid.Contains(lever));
    EXPECT_TRUE(grid.Contains(guard)) << "the unit near the lever is back in the grid";
    EXPECT_EQ(map.GetStampLayer(1).EntryCount(), stampEntries) << "with one stamp";
    // The lever's figure parts come from its model, which this zone lacks: the
    // re-entered footprint is empty and the bar's tiles open again.
    EXPECT_NE(map.Tile(barTile, barTile).ClassValue(3), 0);
    // The swing must also close the area update it works under, or later map changes would pile
    // onto an open one.
    EXPECT_FALSE(map.IsAreaUpdateOpen());
}

TEST_F(StaticObjectsServer, AUnitTheSwingLeavesNoRoomForStepsAsideAndStops) {
    auto* lever = Make<CLeverObject>(CMapObjectManager::kLeverKind, {40.0f, 40.0f, 0.0f});
    lever->bounds.radius = 1.0f;
    lever->positionCount = 2;
    CUnit* guard = MakeUnit("town_guard", {41.0f, 40.0f, 0.0f});
    // The goal is 9 away, so the guard is still walking after one tick.
    Half(guard).MoveTo({50.0f, 40.0f, 0.0f}, 0, false, 1000000.0f);
    Tick();
    ASSERT_EQ(Half(guard).motionState, MotionWalking);
    // Something heavy came down where the guard stands (as a gate would).
    auto* block = Make<CStone>(CMapObjectManager::kStoneKind, {41.0f, 40.0f, 0.0f});
    CObjectGrid& grid = world.GetObjectGrid();
    ASSERT_TRUE(grid.Remove(block));
    // The block reaches 1.5 to each side of the guard's place, covering x from 39.5 to 42.5 and y
    // from 38.5 to 41.5.
    block->parts.SetSize(1);
    block->parts[0].Clear();
    block->parts[0].boxMin = {-1.5f, -1.5f, 0.0f};
    block->parts[0].boxMax = {1.5f, 1.5f, 3.0f};
    block->parts[0].flags = CBoundingVolume::BoxValid;
    block->partNames = {"block"};
    ASSERT_TRUE(grid.Add(block));
    // Adding the block does not push the guard away; it is the lever's swing next to it that must
    // find it a new place.
    ASSERT_FALSE(world.GetAIMap().IsPositionValid(*guard));

    lever->Operate(-1, 0.0f);
    EXPECT_TRUE(world.GetAIMap().IsPositionValid(*guard)) << "moved to a free place";
    // Free ground starts 1.5 from the old place, so a real step aside is longer than 1.
    EXPECT_GT(CVector3::GroundDistance(guard->localPosition, {41.0f, 40.0f, 0.0f}), 1.0f);
    EXPECT_TRUE(grid.Contains(guard));
    EXPECT_NE(Half(guard).motionState, MotionWalking) << "and stopped";
}

TEST_F(StaticObjectsServer, AWalkingUnitKeepsWhetherItStartedInWater) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    CUnitServer& half = Half(unit);
    // Set by hand against the terrain, so the 0 below can only come from the walk working the flag
    // out again.
    unit->inWater = 1;
    half.MoveTo({25.0f, 20.0f, 0.0f}, 0, false, 1000000.0f);
    Tick();
    EXPECT_EQ(unit->inWater, 0) << "the flat zone is dry";
}
