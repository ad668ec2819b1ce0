/*
 * Checks how a move plan is filled, copied and saved. SampleWalk builds one half-finished walk
 * with its fields set away from their reset values, so a call that forgets to overwrite one shows
 * up. Object positions are in world units and plan coordinates in tiles, two to a unit, which is
 * why expected values are doubled. The save tests compare whole byte images: a good image must
 * load and save to the same bytes, while one damaged at a known offset must fail to load and leave
 * the target plan as it was.
 */
#include "ai/MovePlan.h"

#include "core/PositionedObject.h"
#include "net/MemoryStream.h"
#include "tests/support/PlacedTestObject.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

CPathNode Node(int16_t x, int16_t y, uint16_t speed = 300, int16_t mark = 0) {
    CPathNode node;
    node.x = x;
    node.y = y;
    node.speed = speed;
    node.mark = mark;
    return node;
}


// Places the object, facing along `facing` (ground plane).
void Place(CPlaced& object, const CVector3& position, const CVector3& facing) {
    object.localPosition = position;
    object.SetHeading(facing);
}

// A plan in the middle of a walk: its order holds a slice ending on tile
// (12, 5), which also starts the planned rest.
CMovePlan SampleWalk() {
    CMovePlan plan;
    // SetStand comes first because it supplies the start point, heading and tick, which SetPath
    // then keeps along with the nodes. The position (5.0, 2.5) is tile (10, 5), the first node of
    // the slice.
    plan.order.SetStand({5.0f, 2.5f, 0.0f}, {1.0f, 0.0f, 0.0f}, 70);
    for (int16_t x = 10; x <= 12; ++x)
        plan.order.nodes.PushBack(Node(x, 5));
    plan.order.SetPath(12.5f, 5.5f);
    // The first node repeats the slice's last tile, and the second has its own speed and mark, so
    // a copy can be checked for joining the lists, levelling the speeds and keeping the marks.
    for (const CPathNode& node : {Node(12, 5), Node(13, 6, 100, 1), Node(14, 6)})
        plan.plannedNodes.PushBack(node);
    plan.finalX = 14.25f;
    plan.finalY = 6.75f;
    plan.requestedTarget = {7.125f, 3.375f, 25.0f};
    // Each of these four flags is the opposite of what Reset leaves (1, 0, 0, 1).
    plan.lastSlice = 0;
    plan.incomplete = 1;
    plan.retryA = 1;
    plan.retryB = 0;
    plan.excludedSectors = {{3, 4}, {-1, 7}};
    plan.refineCost = 4096;
    return plan;
}

// Two plans with equal bytes agree in everything Save writes, which spares the callers a
// comparison field by field.
std::vector<uint8_t> SavedBytes(const CMovePlan& plan) {
    CMemoryStream stream;
    plan.Save(stream);
    return BytesOf(stream);
}

// Checks what the setup calls share: the earlier walk is gone, and both the start and the final
// destination are the unit's own place in tiles. A unit at (3.0, -1.5) gives (6, -3) for both.
void ExpectStandPrologue(const CMovePlan& plan, const CPositionedObject& unit, int32_t tick) {
    EXPECT_TRUE(plan.plannedNodes.Empty());
    EXPECT_EQ(plan.finalX, 2.0f * unit.localPosition.x);
    EXPECT_EQ(plan.finalY, 2.0f * unit.localPosition.y);
    EXPECT_EQ(plan.lastSlice, 1);
    EXPECT_EQ(plan.incomplete, 0);
    EXPECT_EQ(plan.retryA, 0);
    EXPECT_EQ(plan.retryB, 1);
    EXPECT_TRUE(plan.excludedSectors.empty());
    EXPECT_EQ(plan.refineCost, 0);
    EXPECT_EQ(plan.order.startX, 2.0f * unit.localPosition.x);
    EXPECT_EQ(plan.order.startY, 2.0f * unit.localPosition.y);
    EXPECT_EQ(plan.order.startTick, tick);
    EXPECT_TRUE(plan.order.nodes.Empty());
}

} // namespace

TEST(MovePlan, ResetEmptiesThePlanWithItsFlagsAtOneZeroZeroOne) {
    CMovePlan plan = SampleWalk();
    plan.Reset();
    EXPECT_TRUE(plan.plannedNodes.Empty());
    EXPECT_TRUE(plan.order == CMoveOrder{});
    EXPECT_EQ(plan.finalX, 0.0f);
    EXPECT_EQ(plan.finalY, 0.0f);
    EXPECT_EQ(plan.lastSlice, 1);
    EXPECT_EQ(plan.incomplete, 0);
    EXPECT_EQ(plan.retryA, 0);
    EXPECT_EQ(plan.retryB, 1);
    EXPECT_TRUE(plan.excludedSectors.empty());
    EXPECT_EQ(plan.refineCost, 0);
}

TEST(MovePlan, SetUpOperationsStandTheUnitWhereItIsFacingItsForwardDirection) {
    CPlaced unit;
    Place(unit, {3.0f, -1.5f, 2.0f}, {-1.0f, 1.0f, 0.0f});
    const float facing = std::atan2(1.0f, -1.0f);
    const CVector3 east{1.0f, 0.0f, 0.0f};
    // The heading is expected to be the unit's forward direction even in the rows that pass
    // `east`, because a setup starts from how the unit stands now. SetupStand takes no tick, so
    // its row expects 0 in place of the 70 left by SampleWalk.
    const struct {
        const char* name;
        std::function<void(CMovePlan&)> setUp;
        int32_t type;
        int32_t tick;
    } rows[] = {
        {"turn", [&](CMovePlan& p) { p.SetupTurn(40, unit, east, 0.5f); }, MoveOrderTurn, 40},
        {"face", [&](CMovePlan& p) { p.SetupFace(41, unit, 9, 50, 45); }, MoveOrderFace, 41},
        {"aim", [&](CMovePlan& p) { p.SetupAim(42, unit, east, 43, 44); }, MoveOrderAim, 42},
        {"stand", [&](CMovePlan& p) { p.SetupStand(unit); }, MoveOrderStand, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMovePlan plan = SampleWalk();
        row.setUp(plan);
        ExpectStandPrologue(plan, unit, row.tick);
        EXPECT_EQ(plan.order.type, row.type);
        EXPECT_NEAR(plan.order.heading, facing, 1e-6f);
    }

    CMovePlan face;
    face.SetupFace(41, unit, 9, 50, 45);
    EXPECT_EQ(face.order.IntA(), 9);
    EXPECT_EQ(face.order.IntB(), 50);
    EXPECT_EQ(face.order.IntC(), 45);
    CMovePlan turn;
    // The direction need not have length 1: atan2(-2, 0) is -pi/2 whatever the length. The target
    // angle lands in FloatA, apart from the order's heading.
    turn.SetupTurn(40, unit, {0.0f, -2.0f, 0.0f}, 0.5f);
    EXPECT_FLOAT_EQ(turn.order.FloatA(), -kPi / 2.0f);
    EXPECT_EQ(turn.order.FloatB(), 0.5f);
}

TEST(MovePlan, CopyToHandsTheWholeRestOfAWalkAtTheNormalSpeed) {
    const CMovePlan plan = SampleWalk();
    CMoveOrder walk;
    // A stale node, so the count below is wrong if CopyTo appends to the target's list instead of
    // replacing it.
    walk.nodes.PushBack(Node(99, 99));
    plan.CopyTo(walk);
    EXPECT_EQ(walk.type, MoveOrderPath);
    EXPECT_EQ(walk.startX, plan.order.startX);
    EXPECT_EQ(walk.startY, plan.order.startY);
    EXPECT_EQ(walk.heading, plan.order.heading);
    EXPECT_EQ(walk.startTick, 70);
    EXPECT_EQ(walk.FloatA(), 14.25f) << "the walk ends at the final destination, not the slice's end";
    EXPECT_EQ(walk.FloatB(), 6.75f);
    const std::vector<std::pair<int16_t, int16_t>> tiles = {{10, 5}, {11, 5}, {12, 5}, {13, 6}, {14, 6}};
    ASSERT_EQ(walk.nodes.Count(), tiles.size()) << "the tile shared by slice and rest comes once";
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(walk.nodes[i].x, tiles[i].first);
        EXPECT_EQ(walk.nodes[i].y, tiles[i].second);
        // The node at (13, 6) went in with speed 100, so the copy has to overwrite speeds rather
        // than carry them over.
        EXPECT_EQ(walk.nodes[i].speed, CMovePlan::kNormalSpeed);
    }
    EXPECT_EQ(walk.nodes[3].mark, 1) << "marks stay with their tiles";
}

TEST(MovePlan, CopyToOfOtherOrdersCopiesTheOrderAlone) {
    CMovePlan plan = SampleWalk();
    // The walk's planned nodes are still in the plan, so equality with the order alone shows that
    // a face order does not get them appended.
    plan.order.SetFace(17, 80, 75);
    plan.order.nodes.PushBack(Node(1, 1, 300));
    CMoveOrder copy;
    plan.CopyTo(copy);
    EXPECT_TRUE(copy == plan.order) << "no planned nodes, no speed change";
}

TEST(MovePlan, SavedFormReadsBackByteForByte) {
    const CMovePlan plan = SampleWalk();
    const std::vector<uint8_t> bytes = SavedBytes(plan);
    // Planned nodes, the order (36 + 8 per node), the rest.
    ASSERT_EQ(bytes.size(), 4u + 3u * 8u + 36u + 3u * 8u + 8u + 12u + 4u + 4u + 2u * 8u + 4u);
    CMemoryStream stream = StreamOf(bytes);
    CMovePlan loaded;
    ASSERT_TRUE(loaded.Load(stream));
    // The byte comparison also covers the flags, the final destination and the refine cost, which
    // have no check of their own here.
    EXPECT_EQ(SavedBytes(loaded), bytes);
    EXPECT_TRUE(loaded.order == plan.order);
    EXPECT_TRUE(loaded.plannedNodes == plan.plannedNodes);
    EXPECT_EQ(loaded.excludedSectors, plan.excludedSectors);
    EXPECT_EQ(loaded.requestedTarget.z, 25.0f);
}

// One way to spoil a saved plan. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits or underscores.
struct SDamagedPlan {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
};

class MovePlanDamagedSave : public ::testing::TestWithParam<SDamagedPlan> {};

TEST_P(MovePlanDamagedSave, IsRefusedAndLeavesThePlanAsItWas) {
    std::vector<uint8_t> bytes = SavedBytes(SampleWalk());
    GetParam().damage(bytes);
    CMemoryStream stream = StreamOf(bytes);
    CMovePlan plan;
    // These values differ from both a new plan and the saved walk, so a load that writes some
    // fields before it fails changes the second byte image.
    plan.finalX = 3.0f;
    plan.excludedSectors = {{1, 2}};
    const std::vector<uint8_t> before = SavedBytes(plan);
    EXPECT_FALSE(plan.Load(stream));
    EXPECT_EQ(SavedBytes(plan), before);
}

namespace {

// Offsets in SampleWalk's saved form.
constexpr size_t kOrderAt = 4 + 3 * 8;
// The offsets come to 28, 88 and 112 in an image of 136 bytes. They count on SampleWalk's three
// planned nodes and three order nodes, so they must change together with it.
constexpr size_t kFinalAt = kOrderAt + 36 + 3 * 8;
constexpr size_t kSectorCountAt = kFinalAt + 8 + 12 + 4;

} // namespace

// Counts are little-endian, so offset 3 is their top byte: 0x7F turns 3 into 0x7F000003, and 0xFF
// makes it negative. Byte 34 of the order's header raises its node count from 3 to 65539. The
// sector counts 0x40000002 and 0x80000002, times 8 bytes each, both wrap to 16 in 32 bits, exactly
// the size present, so a size check in 32 bits would let them pass. The cut at kFinalAt + 22 is
// byte 110, halfway through the four flag bytes.
INSTANTIATE_TEST_SUITE_P(
    Records, MovePlanDamagedSave,
    ::testing::Values(SDamagedPlan{"HugePlannedCount", [](std::vector<uint8_t>& b) { b[3] = 0x7F; }},
                      SDamagedPlan{"NegativePlannedCount", [](std::vector<uint8_t>& b) { b[3] = 0xFF; }},
                      SDamagedPlan{"OrderOfUnknownType", [](std::vector<uint8_t>& b) { b[kOrderAt] = 7; }},
                      SDamagedPlan{"OrderNodeCountTooLarge", [](std::vector<uint8_t>& b) { b[kOrderAt + 34] = 1; }},
                      SDamagedPlan{"FinalDestinationNotANumber",
                                   [](std::vector<uint8_t>& b) {
                                       // The two low bytes of 14.25f are already zero, so these
                                       // two make the float 0x7FC00000, a quiet NaN.
                                       b[kFinalAt + 3] = 0x7F;
                                       b[kFinalAt + 2] = 0xC0;
                                   }},
                      SDamagedPlan{"HugeSectorCount", [](std::vector<uint8_t>& b) { b[kSectorCountAt + 3] = 0x40; }},
                      SDamagedPlan{"NegativeSectorCount",
                                   [](std::vector<uint8_t>& b) { b[kSectorCountAt + 3] = 0x80; }},
                      SDamagedPlan{"CutBeforeTheRefineCost", [](std::vector<uint8_t>& b) { b.resize(b.size() - 4); }},
                      SDamagedPlan{"CutInTheFlags", [](std::vector<uint8_t>& b) { b.resize(kFinalAt + 22); }}),
    [](const ::testing::TestParamInfo<SDamagedPlan>& row) { return std::string(row.param.name); });
