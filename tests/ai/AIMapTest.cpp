#include "ai/AIMap.h"

#include "ai/MovePlan.h"
#include "ai/SoundEventWheel.h"
#include "ai/UnitAlertState.h"
#include "net/MemoryStream.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bare units (no world, no companion) placed for the grid and the map.
class CPlacedUnits {
public:
    CUnit* Add(const CVector3& position, float radius = 0.75f) {
        auto unit = std::make_unique<CUnit>();
        unit->kind = 50;
        unit->refCount = 1;
        unit->localPosition = position;
        unit->worldPosition = position;
        unit->radius = radius;
        units.push_back(std::move(unit));
        return units.back().get();
    }
    ~CPlacedUnits() {
        for (auto& unit : units)
            unit->DropLinks();
    }
    std::vector<std::unique_ptr<CUnit>> units;
};

} // namespace

// ---- Tiles ---------------------------------------------------------------------------

TEST(AIMap, CellsAreHalfUnitsRoundedToNearestEven) {
    const struct {
        float c;
        int32_t cell;
    } rows[] = {
        {0.0f, 0},                  // 2c - 0.5 = -0.5 -> 0 (ties to even)
        {0.25f, 0},                 // 0.0
        {0.5f, 0},                  // 0.5 -> 0
        {0.75f, 1},                 // 1.0
        {1.0f, 2},                  // 1.5 -> 2
        {1.25f, 2},                 // 2.0
        {-0.25f, -1},  {-1.0f, -2}, // -2.5 -> -2
        {100.0f, 200},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CAIMap::ToCell(row.c), row.cell) << row.c;
    // Points far off any map still give a cell far outside it, not undefined behaviour.
    EXPECT_LT(CAIMap::ToCell(-1.0e30f), -1000000);
    EXPECT_GT(CAIMap::ToCell(1.0e30f), 1000000);
    EXPECT_FALSE(CAIMap{}.IsInside({kNaN, 0.0f, 0.0f}));
}

// ---- Paths ------------------------------------------------------------------------

// Every tile of a planned run is a neighbour of the one before.
void ExpectNeighbourSteps(const CPointList& nodes) {
    for (size_t i = 1; i < nodes.Count(); ++i) {
        EXPECT_LE(std::abs(nodes[i].x - nodes[i - 1].x), 1) << "node " << i;
        EXPECT_LE(std::abs(nodes[i].y - nodes[i - 1].y), 1) << "node " << i;
        EXPECT_FALSE(nodes[i].SameTile(nodes[i - 1])) << "node " << i;
    }
}

TEST(AIMap, FindPathPlansTheStraightRunOfTilesToTheTarget) {
    CAIMap map;
    CPlacedUnits placed;
    CUnit* unit = placed.Add({1.0f, 2.0f, 0.5f});
    unit->SetHeading({0.0f, 1.0f, 0.0f});
    CMovePlan plan;
    ASSERT_TRUE(map.FindPath(*unit, {4.0f, 6.0f, 9.0f}, plan, 10.0f, 0));
    EXPECT_EQ(plan.requestedTarget.x, 4.0f);
    EXPECT_EQ(plan.requestedTarget.z, 9.0f);
    EXPECT_EQ(plan.finalX, 8.0f) << "the final destination is in tile coordinates";
    EXPECT_EQ(plan.finalY, 12.0f);
    EXPECT_EQ(plan.lastSlice, 1);
    EXPECT_EQ(plan.incomplete, 0);
    EXPECT_EQ(plan.retryB, 0);
    EXPECT_TRUE(plan.plannedNodes.Empty()) << "nine tiles fit one slice";
    // From tile (2, 4) to tile (8, 12): six diagonal and two straight steps.
    const CMoveOrder& order = plan.order;
    EXPECT_EQ(order.type, MoveOrderPath);
    EXPECT_EQ(order.startX, 2.0f);
    EXPECT_EQ(order.startY, 4.0f);
    EXPECT_FLOAT_EQ(order.heading, std::atan2(1.0f, 0.0f));
    EXPECT_EQ(order.startTick, -1) << "the order starts a tick before the world's (0 without a world)";
    EXPECT_EQ(order.FloatA(), 8.0f);
    EXPECT_EQ(order.FloatB(), 12.0f);
    ASSERT_EQ(order.nodes.Count(), 9u);
    EXPECT_EQ(order.nodes.Front().x, 2);
    EXPECT_EQ(order.nodes.Front().y, 4);
    EXPECT_EQ(order.nodes.Back().x, 8);
    EXPECT_EQ(order.nodes.Back().y, 12);
    ExpectNeighbourSteps(order.nodes);
    EXPECT_EQ(plan.refineCost, 6 * 1448 + 2 * 1024);
}

TEST(AIMap, FindPathRefusesTargetsOffTheMapBeyondTheLimitOrUnderTheUnit) {
    const struct {
        const char* name;
        CVector3 target;
        float limit;
        bool found;
    } rows[] = {
        {"WithinLimit", {3.0f, 4.0f, 0.0f}, 5.0f, true},
        {"BeyondLimit", {3.0f, 4.0f, 0.0f}, 4.9f, false},
        {"NoLimit", {300.0f, 400.0f, 0.0f}, 1000000.0f, true},
        {"ZeroMeansNoLimit", {300.0f, 400.0f, 0.0f}, 0.0f, true},
        {"OffTheMap", {CAIMap::kHalfSize + 1.0f, 0.0f, 0.0f}, 1000000.0f, false},
        {"FartherThan10000", {0.0f, 10000.5f, 0.0f}, 1000000.0f, false},
        {"NotANumber", {kNaN, 0.0f, 0.0f}, 1000000.0f, false},
        {"WhereTheUnitStands", {0.01f, 0.0f, 0.0f}, 1000000.0f, false},
        {"OnTheUnitsTile", {0.1f, 0.0f, 0.0f}, 1000000.0f, true},
    };
    CAIMap map;
    CPlacedUnits placed;
    CUnit* unit = placed.Add({0.0f, 0.0f, 0.0f});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMovePlan plan;
        EXPECT_EQ(map.FindPath(*unit, row.target, plan, row.limit, 0), row.found);
        EXPECT_EQ(plan.order.type, row.found ? MoveOrderPath : MoveOrderStand);
        EXPECT_EQ(plan.incomplete, row.found ? 0 : 1);
        EXPECT_EQ(plan.requestedTarget.y, row.target.y) << "the request is kept either way";
        if (row.found)
            ExpectNeighbourSteps(plan.order.nodes);
    }
}

TEST(AIMap, ALongRunIsHandedOutInSlicesOf32Tiles) {
    CAIMap map;
    CPlacedUnits placed;
    CUnit* unit = placed.Add({0.25f, 0.25f, 0.0f});
    CMovePlan plan;
    // Tile (0, 0) to tile (80, 20): 81 tiles.
    ASSERT_TRUE(map.FindPath(*unit, {40.25f, 10.25f, 0.0f}, plan, 0.0f, 0));
    CPointList walked;
    for (int slice = 0; slice < 3; ++slice) {
        SCOPED_TRACE(slice);
        const CPointList& nodes = plan.order.nodes;
        ASSERT_FALSE(nodes.Empty());
        EXPECT_LE(nodes.Count(), 32u);
        if (!walked.Empty()) {
            EXPECT_TRUE(nodes.Front().SameTile(walked.Back())) << "a slice starts where the last one ended";
        }
        walked.AppendList(nodes);
        if (slice < 2) {
            EXPECT_EQ(plan.lastSlice, 0);
            EXPECT_TRUE(plan.plannedNodes.Front().SameTile(nodes.Back())) << "the last tile starts the rest";
            EXPECT_EQ(plan.order.FloatA(), nodes.Back().x + 0.5f) << "a slice ends on its last tile's centre";
            EXPECT_EQ(plan.order.FloatB(), nodes.Back().y + 0.5f);
            // The unit has walked to the end of the slice.
            unit->localPosition = {TileCentre(nodes.Back().x), TileCentre(nodes.Back().y), 0.0f};
            EXPECT_TRUE(map.ContinuePath(*unit, plan));
            EXPECT_EQ(plan.order.startX, 2.0f * unit->localPosition.x) << "each slice starts where the unit is";
        } else {
            EXPECT_EQ(plan.lastSlice, 1);
            EXPECT_TRUE(plan.plannedNodes.Empty());
            EXPECT_EQ(plan.order.FloatA(), 80.5f) << "the last slice ends at the final destination";
            EXPECT_EQ(plan.order.FloatB(), 20.5f);
        }
    }
    walked.RemoveRepeats();
    ASSERT_EQ(walked.Count(), 81u);
    EXPECT_EQ(walked.Back().x, 80);
    EXPECT_EQ(walked.Back().y, 20);
    ExpectNeighbourSteps(walked);
    EXPECT_FALSE(map.ContinuePath(*unit, plan)) << "after the last slice there is nothing more";
}

TEST(AIMap, ContinuePathSearchesAgainWhenAnIncompletePathIsUsedUp) {
    CAIMap map;
    CPlacedUnits placed;
    CUnit* unit = placed.Add({0.0f, 0.0f, 0.0f});
    CMovePlan plan;
    ASSERT_TRUE(map.FindPath(*unit, {5.0f, 0.0f, 0.0f}, plan, 0.0f, 0));
    plan.incomplete = 1;
    unit->localPosition = {3.0f, 0.0f, 0.0f};
    EXPECT_TRUE(map.ContinuePath(*unit, plan));
    EXPECT_EQ(plan.order.startX, 6.0f);
    EXPECT_EQ(plan.order.nodes.Front().x, 6) << "the new path starts at the unit's tile";
    EXPECT_EQ(plan.order.nodes.Back().x, 10);
    EXPECT_EQ(plan.incomplete, 0);
}

// ---- Sound events ------------------------------------------------------------------

TEST(SoundEventWheel, AUnitHasOneRegistrationWhoseHandleStaysValid) {
    CSoundEventWheel wheel;
    CPlacedUnits placed;
    CUnit* unit = placed.Add({1.0f, 2.0f, 0.0f});
    CUnit* other = placed.Add({5.0f, 5.0f, 0.0f});
    SListenHandle* first = wheel.Register(unit);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 1.0f);
    wheel.Register(other);
    unit->localPosition = {3.0f, 4.0f, 0.0f};
    SListenHandle* again = wheel.Register(unit);
    EXPECT_EQ(again, first) << "re-registering moves the one registration";
    EXPECT_EQ(first->x, 3.0f);
    EXPECT_EQ(first->y, 4.0f);
    EXPECT_EQ(wheel.Size(), 2u);
    EXPECT_EQ(wheel.Register(nullptr), nullptr);

    wheel.Drop(unit);
    EXPECT_EQ(wheel.Size(), 1u);
    EXPECT_EQ(wheel.HearSound(other, 10.0f, 26, 0), 0) << "units without a server half have no AI to tell";
    EXPECT_EQ(wheel.HearSound(nullptr, 10.0f, 26, 0), 0);
}

// ---- Alert state ---------------------------------------------------------------------

TEST(UnitAlertState, RaisingOnlyIncreasesAndTheLevelDecaysOneStepPerPeriod) {
    CUnitAlertState alert;
    alert.Raise(9);
    alert.Raise(4);
    EXPECT_EQ(alert.level, 9);
    for (int i = 0; i < CUnitAlertState::kDecayTicks - 1; ++i)
        alert.Tick();
    EXPECT_EQ(alert.level, 9);
    alert.Tick();
    EXPECT_EQ(alert.level, 8);
    for (int i = 0; i < 8 * CUnitAlertState::kDecayTicks + 50; ++i)
        alert.Tick();
    EXPECT_EQ(alert.level, 0) << "the level never falls below zero";

    alert.Raise(3);
    CMemoryStream stream;
    alert.Write(stream);
    stream.Seek(0);
    CUnitAlertState read;
    ASSERT_TRUE(read.Read(stream));
    EXPECT_EQ(read.level, 3);
}

TEST(UnitAlertState, DamagedRecordsAreRefusedAndLeaveItCleared) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"Empty", {}},
        {"Short", {5, 0, 0, 0, 1}},
        {"TicksBeyondThePeriod", {5, 0, 0, 0, 200, 0, 0, 0}},
        {"NegativeTicks", {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMemoryStream stream;
        if (!row.bytes.empty())
            stream.Write(row.bytes.data(), static_cast<int32_t>(row.bytes.size()));
        stream.Seek(0);
        CUnitAlertState alert;
        alert.Raise(7);
        EXPECT_FALSE(alert.Read(stream));
        EXPECT_EQ(alert.level, 0);
        EXPECT_EQ(alert.ticks, 0);
    }
}
