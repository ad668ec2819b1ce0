#include "ai/MovePlan.h"

#include "ai/AIMap.h"
#include "ai/MotionPath.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

void ExpectNear(const CVector3& actual, const CVector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A walk with every field away from its default.
CMovePlan SampleWalk() {
    CMovePlan plan;
    plan.order.type = MoveOrderPath;
    plan.order.position = {1.0f, 2.0f, 3.0f};
    plan.order.direction = {0.0f, -1.0f, 0.0f};
    plan.order.turnSpeed = 0.25f;
    plan.order.targetKey = 77;
    plan.order.startTick = 40;
    plan.order.endTick = 90;
    plan.order.path = {{4.0f, 2.0f, 3.0f}, {4.0f, 6.0f, 3.0f}};
    plan.walkTarget = {4.0f, 6.0f, 25.0f};
    plan.endCellColumn = 8;
    plan.endCellRow = 12;
    plan.finalLeg = false;
    plan.targetUnreachable = true;
    plan.noPlayer = true;
    plan.completed = false;
    plan.replanCount = 2;
    plan.pathCost = 7.0f;
    return plan;
}

void ExpectSamePlan(const CMovePlan& a, const CMovePlan& b) {
    EXPECT_EQ(a.order.type, b.order.type);
    ExpectNear(a.order.position, b.order.position, 0.0f);
    ExpectNear(a.order.direction, b.order.direction, 0.0f);
    EXPECT_EQ(a.order.turnSpeed, b.order.turnSpeed);
    EXPECT_EQ(a.order.targetKey, b.order.targetKey);
    EXPECT_EQ(a.order.startTick, b.order.startTick);
    EXPECT_EQ(a.order.endTick, b.order.endTick);
    ASSERT_EQ(a.order.path.size(), b.order.path.size());
    for (size_t i = 0; i < a.order.path.size(); ++i)
        ExpectNear(a.order.path[i], b.order.path[i], 0.0f);
    ExpectNear(a.walkTarget, b.walkTarget, 0.0f);
    EXPECT_EQ(a.endCellColumn, b.endCellColumn);
    EXPECT_EQ(a.endCellRow, b.endCellRow);
    EXPECT_EQ(a.finalLeg, b.finalLeg);
    EXPECT_EQ(a.targetUnreachable, b.targetUnreachable);
    EXPECT_EQ(a.noPlayer, b.noPlayer);
    EXPECT_EQ(a.completed, b.completed);
    EXPECT_EQ(a.replanCount, b.replanCount);
    EXPECT_EQ(a.pathCost, b.pathCost);
}

} // namespace

// ---- Orders ---------------------------------------------------------------------

struct SStandCase {
    const char* name;
    int32_t previousType;
    CVector3 position;
    CVector3 facing;
    bool changed;
};

class MovePlanStand : public ::testing::TestWithParam<SStandCase> {};

TEST_P(MovePlanStand, AnswersWhetherTheStandOrderChanged) {
    const SStandCase& row = GetParam();
    CMovePlan plan;
    plan.SetStand({1.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 5);
    plan.order.type = row.previousType;
    EXPECT_EQ(plan.SetStand(row.position, row.facing, 9), row.changed);
    EXPECT_EQ(plan.order.type, MoveOrderStand);
    EXPECT_EQ(plan.order.startTick, 9);
    EXPECT_TRUE(plan.order.path.empty());
}

INSTANTIATE_TEST_SUITE_P(
    MovePlan, MovePlanStand,
    ::testing::Values(SStandCase{"Same", MoveOrderStand, {1.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, false},
                      SStandCase{"OtherPlace", MoveOrderStand, {1.5f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, true},
                      SStandCase{"OtherHeight", MoveOrderStand, {1.0f, 1.0f, 0.5f}, {0.0f, -1.0f, 0.0f}, true},
                      SStandCase{"OtherFacing", MoveOrderStand, {1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, true},
                      SStandCase{"WasWalking", MoveOrderPath, {1.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, true}),
    [](const ::testing::TestParamInfo<SStandCase>& row) { return std::string(row.param.name); });

TEST(MovePlan, PointAtFollowsTheLegsAndStopsAtTheEnd) {
    CMovePlan plan;
    plan.order.type = MoveOrderPath;
    plan.order.position = {0.0f, 0.0f, 0.0f};
    plan.order.path = {{3.0f, 0.0f, 0.0f}, {3.0f, 4.0f, 0.0f}};
    plan.order.startTick = 10;
    const struct {
        int32_t tick;
        CVector3 expected;
    } rows[] = {
        {5, {0.0f, 0.0f, 0.0f}}, // before the start: still at the start
        {10, {0.0f, 0.0f, 0.0f}},  {14, {2.0f, 0.0f, 0.0f}}, {16, {3.0f, 0.0f, 0.0f}}, // the corner
        {18, {3.0f, 1.0f, 0.0f}},  // the length carries over into the second leg
        {24, {3.0f, 4.0f, 0.0f}},  // exactly the end
        {500, {3.0f, 4.0f, 0.0f}}, // clamped
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tick);
        ExpectNear(plan.PointAt(row.tick, 0.5f), row.expected);
    }
    CVector3 end;
    ASSERT_TRUE(plan.GetDestination(end));
    ExpectNear(end, {3.0f, 4.0f, 0.0f});

    plan.SetStand({7.0f, 8.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 10);
    ExpectNear(plan.PointAt(100, 0.5f), {7.0f, 8.0f, 0.0f});
    EXPECT_FALSE(plan.GetDestination(end));
}

TEST(MovePlan, ShiftTimeKeepsAnOpenFaceOrderOpenAndForgetTargetOnlyDropsItsOwnTarget) {
    CMovePlan plan;
    plan.SetFace(12, 0, 30);
    plan.ShiftTime(-10);
    EXPECT_EQ(plan.order.startTick, 20);
    EXPECT_EQ(plan.order.endTick, 0) << "an open face order must stay open";

    plan.SetTurnUntil({1.0f, 0.0f, 0.0f}, 30, 45);
    plan.ShiftTime(5);
    EXPECT_EQ(plan.order.startTick, 35);
    EXPECT_EQ(plan.order.endTick, 50);

    plan.SetFace(12, 60, 30);
    plan.ForgetTarget(13);
    EXPECT_EQ(plan.order.type, MoveOrderFace);
    plan.ForgetTarget(12);
    EXPECT_EQ(plan.order.type, MoveOrderStand);
    EXPECT_EQ(plan.order.targetKey, -1);
}

TEST(MovePlan, CompleteAsNearAsPossibleEndsInsideTheMapAndFlagsTheTargetUnreachable) {
    CMovePlan plan;
    plan.order.position = {10.0f, 10.0f, 0.5f};
    plan.walkTarget = {2000.0f, 13.0f, 50.0f};
    plan.CompleteAsNearAsPossible();
    EXPECT_EQ(plan.order.type, MoveOrderPath);
    ASSERT_EQ(plan.order.path.size(), 1u);
    ExpectNear(plan.order.path[0], {CAIMap::kHalfSize, 13.0f, 0.5f});
    EXPECT_TRUE(plan.targetUnreachable);
    EXPECT_TRUE(plan.finalLeg);
    EXPECT_EQ(plan.endCellColumn, CAIMap::ToCell(CAIMap::kHalfSize));
    EXPECT_EQ(plan.endCellRow, CAIMap::ToCell(13.0f));
}

// ---- Saved record -----------------------------------------------------------------

TEST(MovePlan, SavedRecordIsFixedLittleEndianAndReadsBackEveryField) {
    const CMovePlan plan = SampleWalk();
    CMemoryStream stream;
    plan.Write(stream);
    const std::vector<uint8_t> bytes = BytesOf(stream);
    // type, position, direction, turn speed, target, two ticks, count, two
    // points, walk target, end cell, four flags, re-plans, cost.
    ASSERT_EQ(bytes.size(), 4u + 12 + 12 + 4 + 4 + 4 + 4 + 4 + 2 * 12 + 12 + 8 + 4 + 4 + 4);
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 36)), (std::vector<uint8_t>{77, 0, 0, 0}));
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 44, bytes.begin() + 48)), (std::vector<uint8_t>{2, 0, 0, 0}))
        << "the path count";
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 92, bytes.begin() + 96)), (std::vector<uint8_t>{0, 1, 1, 0}))
        << "final leg, unreachable, no player, completed";

    CMemoryStream input = StreamOf(bytes);
    CMovePlan read;
    ASSERT_TRUE(read.Read(input));
    ExpectSamePlan(read, plan);
    EXPECT_EQ(input.GetPosition(), input.GetLength());
}

struct SCorruptCase {
    const char* name;
    // Applied to the bytes of SampleWalk's record.
    void (*corrupt)(std::vector<uint8_t>&);
};

class MovePlanCorruptRecord : public ::testing::TestWithParam<SCorruptCase> {};

TEST_P(MovePlanCorruptRecord, IsRefusedAndLeavesAResetPlan) {
    CMemoryStream stream;
    SampleWalk().Write(stream);
    std::vector<uint8_t> bytes = BytesOf(stream);
    GetParam().corrupt(bytes);
    CMemoryStream input = StreamOf(bytes);

    CMovePlan plan = SampleWalk();
    EXPECT_FALSE(plan.Read(input));
    EXPECT_EQ(plan.order.type, MoveOrderStand);
    EXPECT_TRUE(plan.order.path.empty());
    EXPECT_EQ(plan.replanCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    MovePlan, MovePlanCorruptRecord,
    ::testing::Values(SCorruptCase{"Empty", [](std::vector<uint8_t>& b) { b.clear(); }},
                      SCorruptCase{"CutInTheHeader", [](std::vector<uint8_t>& b) { b.resize(30); }},
                      SCorruptCase{"CutInThePath", [](std::vector<uint8_t>& b) { b.resize(60); }},
                      SCorruptCase{"CutBeforeTheCost", [](std::vector<uint8_t>& b) { b.resize(b.size() - 2); }},
                      SCorruptCase{"NegativeCount",
                                   [](std::vector<uint8_t>& b) { b[44] = b[45] = b[46] = b[47] = 0xFF; }},
                      SCorruptCase{"CountBeyondTheData",
                                   [](std::vector<uint8_t>& b) {
                                       b[44] = 0x40;
                                       b[46] = 0x01;
                                   }},
                      SCorruptCase{"HugeCount", [](std::vector<uint8_t>& b) { b[47] = 0x7F; }},
                      SCorruptCase{"UnknownOrderType", [](std::vector<uint8_t>& b) { b[0] = 9; }}),
    [](const ::testing::TestParamInfo<SCorruptCase>& row) { return std::string(row.param.name); });

// ---- Updates ------------------------------------------------------------------

namespace {

// Codes the plan's update against the last one sent (B) and reads it into
// `target` against the last one read, as a link does update after update.
bool PassUpdate(const CMovePlan& source, CMovePlan& target, CDeltaStream& writer, CDeltaStream& reader) {
    writer.Begin(1);
    source.WriteUpdate(writer);
    writer.End();
    CPacketStream input;
    input.Write(writer.output2.GetBuffer(), writer.output2.GetLength());
    input.Seek(0);
    reader.BeginRead(1, input);
    target.ReadUpdate(reader);
    reader.End();
    return input.good != 0;
}

} // namespace

TEST(MovePlan, UpdatesCarryTheOrderAndItsPathAcrossChangingLengths) {
    CDeltaStream writer;
    CDeltaStream reader;
    CMovePlan client;

    CMovePlan walk = SampleWalk();
    ASSERT_TRUE(PassUpdate(walk, client, writer, reader));
    EXPECT_EQ(client.order.type, MoveOrderPath);
    ExpectNear(client.order.position, walk.order.position, 0.0f);
    ExpectNear(client.order.direction, walk.order.direction, 0.0f);
    EXPECT_EQ(client.order.startTick, 40);
    ASSERT_EQ(client.order.path.size(), 2u);
    ExpectNear(client.order.path[1], {4.0f, 6.0f, 3.0f}, 0.0f);

    // The next update has a shorter path, then a stand order without one.
    walk.order.path = {{9.0f, 9.0f, 3.0f}};
    walk.order.startTick = 41;
    ASSERT_TRUE(PassUpdate(walk, client, writer, reader));
    ASSERT_EQ(client.order.path.size(), 1u);
    ExpectNear(client.order.path[0], {9.0f, 9.0f, 3.0f}, 0.0f);

    CMovePlan stand;
    stand.SetStand({5.0f, 5.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 42);
    ASSERT_TRUE(PassUpdate(stand, client, writer, reader));
    EXPECT_EQ(client.order.type, MoveOrderStand);
    EXPECT_TRUE(client.order.path.empty());
    ExpectNear(client.order.position, {5.0f, 5.0f, 0.0f}, 0.0f);
}

struct SUpdateCorruption {
    const char* name;
    int32_t type;
    // Values after the type, each one 4-byte block as the plan writes them
    // (position, direction, start tick, count); fewer cut the record short.
    std::vector<uint32_t> values;
    // The record ends before the reader: the input says so (its good flag),
    // which is how the caller learns to drop the update.
    bool cut;
    bool pathDropped;
};

class MovePlanDamagedUpdate : public ::testing::TestWithParam<SUpdateCorruption> {};

TEST_P(MovePlanDamagedUpdate, LeavesAUsableOrderWithoutThePath) {
    const SUpdateCorruption& row = GetParam();
    CDeltaStream writer;
    writer.Begin(0);
    const auto put = [&](uint32_t v) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 24)};
        writer.Write(bytes, 4);
    };
    put(static_cast<uint32_t>(row.type));
    for (uint32_t v : row.values)
        put(v);
    writer.End();

    CPacketStream input;
    input.Write(writer.output1.GetBuffer(), writer.output1.GetLength());
    input.Seek(0);
    CDeltaStream reader;
    reader.BeginRead(0, input);
    CMovePlan client = SampleWalk();
    client.ReadUpdate(reader);
    reader.End();
    EXPECT_EQ(input.good == 0, row.cut);
    EXPECT_GE(client.order.type, MoveOrderStand);
    EXPECT_LE(client.order.type, MoveOrderTurnUntil);
    if (row.pathDropped) {
        EXPECT_TRUE(client.order.path.empty());
        EXPECT_EQ(client.order.type, MoveOrderStand) << "a walk without its path is no walk";
    }
}

INSTANTIATE_TEST_SUITE_P(
    MovePlan, MovePlanDamagedUpdate,
    ::testing::Values(SUpdateCorruption{"CountTooLarge", MoveOrderPath, {0, 0, 0, 0, 0, 0, 0, 0x7FFFFFFF}, false, true},
                      SUpdateCorruption{"NegativeCount", MoveOrderPath, {0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF}, false, true},
                      SUpdateCorruption{"EmptyWalk", MoveOrderPath, {0, 0, 0, 0, 0, 0, 0, 0}, false, true},
                      SUpdateCorruption{"CountBeyondTheRecord", MoveOrderPath, {0, 0, 0, 0, 0, 0, 0, 3}, true, false},
                      SUpdateCorruption{"CutAfterThePosition", MoveOrderPath, {0, 0, 0}, true, true},
                      SUpdateCorruption{"UnknownType", 77, {0, 0, 0, 0, 0, 0, 0, 0}, false, true}),
    [](const ::testing::TestParamInfo<SUpdateCorruption>& row) { return std::string(row.param.name); });

// ---- Motion along the plan ------------------------------------------------------

TEST(MotionPath, WalksALegAtItsSpeedReportsNewCellsAndEndsOnTheLastPoint) {
    CMovePlan plan;
    plan.order.type = MoveOrderPath;
    plan.order.position = {0.0f, 0.0f, 0.0f};
    plan.order.path = {{1.2f, 0.0f, 0.0f}};
    CMotionPath motion;
    motion.speeds[0] = 0.5f;
    motion.Build(plan);

    CVector3 doubled{0.0f, 0.0f, 0.0f};
    const struct {
        float x;
        int32_t column; // -1: the step stayed in its cell
        bool completed;
    } steps[] = {{0.5f, -1, false}, {1.0f, 2, false}, {1.2f, -1, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.x);
        bool ended = false;
        CVector3 direction;
        int32_t column = 0;
        int32_t row = 0;
        EXPECT_EQ(motion.Advance(nullptr, plan, 0, ended, doubled, direction, column, row), step.completed);
        EXPECT_EQ(ended, step.completed);
        ExpectNear(doubled, {2.0f * step.x, 0.0f, 0.0f});
        ExpectNear(direction, {1.0f, 0.0f, 0.0f});
        EXPECT_EQ(column, step.column);
        EXPECT_EQ(row, step.column == -1 ? -1 : 0);
    }
}

TEST(MotionPath, PassesThroughInnerPointsBeforeCompletingTheLeg) {
    CMovePlan plan;
    plan.order.type = MoveOrderPath;
    plan.order.path = {{1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
    CMotionPath motion;
    motion.speeds[0] = 1.0f;
    motion.Build(plan);
    CVector3 doubled;
    CVector3 direction;
    bool ended = false;
    int32_t column = 0;
    int32_t row = 0;
    EXPECT_FALSE(motion.Advance(nullptr, plan, 0, ended, doubled, direction, column, row));
    EXPECT_FALSE(ended);
    EXPECT_TRUE(motion.Advance(nullptr, plan, 1, ended, doubled, direction, column, row));
    EXPECT_TRUE(ended);
    ExpectNear(doubled, {2.0f, 2.0f, 0.0f});
    ExpectNear(direction, {0.0f, 1.0f, 0.0f});
}

TEST(MotionPath, TurnsAtTheTurnSpeedUntilTheFacingIsReached) {
    CMovePlan plan;
    plan.SetTurn({0.0f, 1.0f, 0.0f}, 0.0f, 0);
    CMotionPath motion;
    motion.speeds[1] = 0.5f; // a quarter turn takes four steps: 0.5, 1.0, 1.5, then the rest
    CVector3 doubled{2.0f, 2.0f, 0.0f};
    CVector3 facing{1.0f, 0.0f, 0.0f};
    std::vector<bool> answers;
    for (int i = 0; i < 4; ++i) {
        bool ended = false;
        int32_t column = 0;
        int32_t row = 0;
        answers.push_back(motion.Advance(nullptr, plan, i, ended, doubled, facing, column, row));
        EXPECT_EQ(ended, answers.back());
        EXPECT_EQ(column, -1);
    }
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false, true}));
    ExpectNear(facing, {0.0f, 1.0f, 0.0f});
    ExpectNear(doubled, {2.0f, 2.0f, 0.0f}); // turning never moves the unit

    // The order's own turn speed wins over the unit's.
    facing = {1.0f, 0.0f, 0.0f};
    plan.SetTurn({0.0f, 1.0f, 0.0f}, 2.0f, 0);
    bool ended = false;
    int32_t column = 0;
    int32_t row = 0;
    EXPECT_TRUE(motion.Advance(nullptr, plan, 0, ended, doubled, facing, column, row));

    // A turn that must end at a tick snaps to the facing then.
    facing = {1.0f, 0.0f, 0.0f};
    plan.SetTurnUntil({-1.0f, 0.0f, 0.0f}, 0, 3);
    EXPECT_FALSE(motion.Advance(nullptr, plan, 1, ended, doubled, facing, column, row));
    EXPECT_TRUE(motion.Advance(nullptr, plan, 3, ended, doubled, facing, column, row));
    ExpectNear(facing, {-1.0f, 0.0f, 0.0f});
}

TEST(MotionPath, AStandOrderHasEndedWithoutCompletingASegment) {
    CMovePlan plan;
    plan.SetStand({1.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0);
    CMotionPath motion;
    CVector3 doubled{2.0f, 2.0f, 0.0f};
    CVector3 direction{0.0f, 1.0f, 0.0f};
    bool ended = false;
    int32_t column = 0;
    int32_t row = 0;
    EXPECT_FALSE(motion.Advance(nullptr, plan, 0, ended, doubled, direction, column, row));
    EXPECT_TRUE(ended);
    ExpectNear(doubled, {2.0f, 2.0f, 0.0f});
}
