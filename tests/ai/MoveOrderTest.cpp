/*
 * Checks the move order itself: how its set-up calls fill it, and whether it survives replication
 * and saving. An order has a type, a start and three parameter words whose meaning as float or
 * integer depends on the type. The replicated form goes through a CDeltaStream and rounds start
 * and heading, while the saved form is a fixed layout that returns exactly. Both readers must
 * refuse damaged input and leave the receiving order unchanged, so those tests compare the whole
 * order before and after.
 */
#include "ai/MoveOrder.h"

#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// One step of the wire's map point and ranged heading.
constexpr float kMapPointStep = 0.016601816f;
// A range of 4 * pi is divided into 65535 steps of about 0.00019 radians each.
constexpr float kHeadingStep = 4.0f * kPi / 65535.0f;

// The defaults describe a plain node: speed 512, at which a unit walks at its own speed, and no
// mark.
CPathNode Node(int16_t x, int16_t y, uint16_t speed = 512, int16_t mark = 0) {
    CPathNode node;
    node.x = x;
    node.y = y;
    node.speed = speed;
    node.mark = mark;
    return node;
}

// A walk with every field away from its default.
CMoveOrder SampleWalk() {
    CMoveOrder order;
    order.startX = 40.25f;
    order.startY = 61.75f;
    order.heading = -2.5f;
    order.startTick = 1234;
    // The steps cover the ways a node can be coded: a neighbour from (40, 61) to (41, 62), then a
    // jump in x alone, then a jump in y alone.
    for (const CPathNode& node : {Node(40, 61, 512, 1), Node(41, 62, 300, 2), Node(44, 62, 1023, 3), Node(44, 57)})
        order.nodes.PushBack(node);
    order.SetPath(44.5f, 57.5f);
    // Set after SetPath so that nothing overwrites it. The pattern fills all four bytes, so a word
    // lost or shortened on the way would be noticed.
    order.c = 0xDEADBEEF;
    return order;
}

// The order's replicated form, written against an empty baseline.
std::vector<uint8_t> WireBytes(const CMoveOrder& order) {
    CDeltaStream writer;
    writer.Begin(0);
    order.WriteUpdate(writer);
    writer.End();
    return BytesOf(writer.output1);
}

// Reads a replicated form into `target`; answers what ReadUpdate answered.
bool ReadWire(const std::vector<uint8_t>& bytes, CMoveOrder& target) {
    CMemoryStream input = StreamOf(bytes);
    CDeltaStream reader;
    reader.BeginRead(0, input);
    // The answer is kept so that End also runs after a refusal, closing what BeginRead opened.
    const bool read = target.ReadUpdate(reader);
    reader.End();
    return read;
}

std::vector<uint8_t> SavedBytes(const CMoveOrder& order) {
    CMemoryStream stream;
    order.Save(stream);
    return BytesOf(stream);
}

} // namespace

// ---- Setting orders up ---------------------------------------------------------------

TEST(MoveOrder, SetStandAnswersWhetherTheStandOrderChanged) {
    // Only type, place and heading decide the answer. The second row differs in height, in the
    // length of the direction and in the tick, none of which counts as a change.
    const struct {
        const char* name;
        int32_t previousType;
        CVector3 position;
        CVector3 direction;
        int32_t tick;
        bool changed;
    } rows[] = {
        {"exactly the same", MoveOrderStand, {3.0f, 4.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10, false},
        {"other height and tick", MoveOrderStand, {3.0f, 4.0f, 9.0f}, {0.0f, -2.0f, 0.0f}, 50, false},
        {"other place", MoveOrderStand, {3.5f, 4.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10, true},
        {"other heading", MoveOrderStand, {3.0f, 4.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 10, true},
        {"was turning", MoveOrderTurn, {3.0f, 4.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMoveOrder order;
        ASSERT_TRUE(order.SetStand({3.0f, 4.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 10));
        // A node and a foreign type are planted in the order to show that SetStand resets both,
        // also when it answers that nothing changed.
        order.nodes.PushBack(Node(1, 1));
        order.type = row.previousType;
        EXPECT_EQ(order.SetStand(row.position, row.direction, row.tick), row.changed);
        EXPECT_EQ(order.type, MoveOrderStand);
        EXPECT_EQ(order.startX, 2.0f * row.position.x) << "positions are tile coordinates";
        EXPECT_EQ(order.startY, 2.0f * row.position.y);
        EXPECT_FLOAT_EQ(order.heading, std::atan2(row.direction.y, row.direction.x));
        // The tick is taken over even when the answer is false, so false does not mean that the
        // order is untouched.
        EXPECT_EQ(order.startTick, row.tick);
        EXPECT_TRUE(order.nodes.Empty());
    }
}

TEST(MoveOrder, SetStandWithoutADirectionFacesHeadingZero) {
    CMoveOrder order;
    order.heading = 1.0f;
    // The direction has only a z part, which gives no heading in the plane. The earlier 1.0 shows
    // that the heading is really set to zero and not just left alone.
    order.SetStand({1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 5.0f}, 3);
    EXPECT_EQ(order.heading, 0.0f);
}

TEST(MoveOrder, SetUpOperationsPlaceTheirParameters) {
    CMoveOrder turn;
    // The direction need not have length one; only its angle is stored, here pi / 2 for (0, 3).
    turn.SetTurn({0.0f, 3.0f, 0.0f}, 0.25f);
    EXPECT_EQ(turn.type, MoveOrderTurn);
    EXPECT_FLOAT_EQ(turn.FloatA(), kPi / 2.0f);
    EXPECT_EQ(turn.FloatB(), 0.25f);

    CMoveOrder face;
    // For a face order the parameters are the object's key, the aim tick and the turn-end tick, in
    // that order and as integers.
    face.SetFace(77, 120, 115);
    EXPECT_EQ(face.type, MoveOrderFace);
    EXPECT_EQ(face.IntA(), 77);
    EXPECT_EQ(face.IntB(), 120);
    EXPECT_EQ(face.IntC(), 115);

    CMoveOrder aim;
    aim.SetAim({-1.0f, 0.0f, 0.0f}, 30, 40);
    EXPECT_EQ(aim.type, MoveOrderAim);
    EXPECT_FLOAT_EQ(aim.FloatA(), kPi);
    EXPECT_EQ(aim.IntB(), 30);
    EXPECT_EQ(aim.IntC(), 40);

    CMoveOrder walk = SampleWalk();
    // The sample nodes start with different speeds, so equal values afterwards show that each of
    // them was overwritten.
    walk.SetNodeSpeeds(700);
    for (const CPathNode& node : walk.nodes)
        EXPECT_EQ(node.speed, 700);
}

TEST(MoveOrder, ShiftTimeMovesAFaceOrdersTicksAndOnlyTheStartOfOthers) {
    CMoveOrder face;
    face.startTick = 100;
    face.SetFace(5, 110, 105);
    // The aim and turn-end ticks are absolute times and must move with the start, or the turn
    // would end too early or too late. An aim order's second and third parameters stay as they
    // are.
    face.ShiftTime(3);
    EXPECT_EQ(face.startTick, 103);
    EXPECT_EQ(face.IntB(), 113);
    EXPECT_EQ(face.IntC(), 108);

    CMoveOrder aim;
    aim.startTick = 100;
    aim.SetAim({1.0f, 0.0f, 0.0f}, 110, 105);
    aim.ShiftTime(-2);
    EXPECT_EQ(aim.startTick, 98);
    EXPECT_EQ(aim.IntB(), 110);
    EXPECT_EQ(aim.IntC(), 105);
}

// Adding past the end of a signed integer is undefined in C++, so the shift has to stop at the
// limit. Each tick is limited on its own: highest - 1 shifted by 2 stops at the highest value,
// while lowest + 1 shifted by -1 lands on the lowest exactly.
TEST(MoveOrder, ShiftTimeStopsAtTheEndsOfTheTicksRange) {
    constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
    CMoveOrder face;
    face.startTick = kLowest;
    face.SetFace(5, kLowest, kLowest + 1);
    face.ShiftTime(-1);
    EXPECT_EQ(face.startTick, kLowest);
    EXPECT_EQ(face.IntB(), kLowest);
    EXPECT_EQ(face.IntC(), kLowest);

    face.startTick = kHighest;
    face.SetFace(5, kHighest, kHighest - 1);
    face.ShiftTime(2);
    EXPECT_EQ(face.startTick, kHighest);
    EXPECT_EQ(face.IntB(), kHighest);
    EXPECT_EQ(face.IntC(), kHighest);
}

TEST(MoveOrder, ForgetTargetOnlyDropsAFaceOrdersOwnKey) {
    CMoveOrder face;
    face.SetFace(5, 0, 0);
    face.ForgetTarget(6);
    EXPECT_EQ(face.IntA(), 5);
    face.ForgetTarget(5);
    EXPECT_EQ(face.type, MoveOrderFace) << "the order stays; it faces nobody";
    EXPECT_EQ(face.IntA(), -1);

    CMoveOrder aim;
    aim.SetAim({1.0f, 0.0f, 0.0f}, 5, 5);
    // An aim order keeps a float heading in the same word. Passing exactly its bit pattern as a
    // key shows that the type is checked before the word is compared.
    const uint32_t a = aim.a;
    aim.ForgetTarget(static_cast<int32_t>(a));
    EXPECT_EQ(aim.a, a);
}

// Start and destination are stored in tile coordinates, so they are halved on the way out: 11
// becomes 5.5. The height is not kept, which is why z is zero although the stand was given at 1.
TEST(MoveOrder, GetDestinationIsTheWalksEndOrTheStartHalved) {
    CMoveOrder order;
    order.SetStand({3.0f, -2.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 0);
    CVector3 end = order.GetDestination();
    EXPECT_EQ(end.x, 3.0f);
    EXPECT_EQ(end.y, -2.0f);
    EXPECT_EQ(end.z, 0.0f);
    order.SetPath(11.0f, 7.0f);
    end = order.GetDestination();
    EXPECT_EQ(end.x, 5.5f);
    EXPECT_EQ(end.y, 3.5f);
}

// ---- Replicated form -----------------------------------------------------------------

TEST(MoveOrder, UpdateKeepsTheOrderWithinTheWiresSteps) {
    const CMoveOrder sent = SampleWalk();
    CMoveOrder received;
    ASSERT_TRUE(ReadWire(WireBytes(sent), received));
    EXPECT_EQ(received.type, sent.type);
    EXPECT_EQ(received.startTick, sent.startTick);
    EXPECT_EQ(received.a, sent.a);
    EXPECT_EQ(received.b, sent.b);
    EXPECT_EQ(received.c, sent.c);
    // Start and heading are rounded to wire steps and may be off by one step; the parameter words,
    // the tick and the nodes must match exactly.
    EXPECT_NEAR(received.startX, sent.startX, kMapPointStep);
    EXPECT_NEAR(received.startY, sent.startY, kMapPointStep);
    EXPECT_NEAR(received.heading, sent.heading, kHeadingStep);
    EXPECT_TRUE(received.nodes == sent.nodes);

    // What arrived travels again unchanged.
    CMoveOrder again;
    // A value that already lies on a wire step must come back the same, otherwise an order passed
    // on repeatedly would drift a little each time.
    ASSERT_TRUE(ReadWire(WireBytes(received), again));
    EXPECT_TRUE(again == received);
}

// Larger speeds have to be capped, not cut to ten bits: the low ten bits of 1024 are zero, which
// would turn the fastest node into a standing one.
TEST(MoveOrder, UpdateCarriesSpeedsUpTo1023AndTwoMarkBits) {
    CMoveOrder sent;
    for (const CPathNode& node : {Node(5, 5, 1024, 3), Node(6, 5, 0xFFFF, 1), Node(7, 5, 1023, 2)})
        sent.nodes.PushBack(node);
    sent.SetPath(15.5f, 11.5f);
    CMoveOrder received;
    ASSERT_TRUE(ReadWire(WireBytes(sent), received));
    ASSERT_EQ(received.nodes.Count(), 3u);
    EXPECT_EQ(received.nodes[0].speed, 1023);
    EXPECT_EQ(received.nodes[1].speed, 1023);
    EXPECT_EQ(received.nodes[2].speed, 1023);
    EXPECT_EQ(received.nodes[0].mark, 3);
    EXPECT_EQ(received.nodes[1].mark, 1);
    EXPECT_EQ(received.nodes[2].mark, 2);
}

// A neighbour step costs the node's word alone; a coordinate that jumps
// follows the word explicitly.
TEST(MoveOrder, UpdateSpendsExtraBytesOnlyOnJumps) {
    const struct {
        const char* name;
        CPathNode next;
        size_t extra;
    } rows[] = {
        {"same tile", Node(10, 20), 2},      {"diagonal neighbour", Node(11, 19), 2},
        {"two tiles in x", Node(12, 20), 4}, {"two tiles in y", Node(10, 18), 4},
        {"far in both", Node(-300, 900), 6},
    };
    CMoveOrder base;
    base.nodes.PushBack(Node(10, 20));
    // Only the difference to the one-node record is measured, so the test does not depend on the
    // size of the header.
    const size_t baseSize = WireBytes(base).size();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMoveOrder longer = base;
        longer.nodes.PushBack(row.next);
        const std::vector<uint8_t> bytes = WireBytes(longer);
        EXPECT_EQ(bytes.size(), baseSize + row.extra);
        CMoveOrder received;
        ASSERT_TRUE(ReadWire(bytes, received));
        EXPECT_TRUE(received.nodes == longer.nodes);
    }
}

// The first node has no predecessor and is coded as a step from (0, 0). So (1, -1) is a neighbour
// step, while x = 2 is a jump and costs two more bytes.
TEST(MoveOrder, UpdateCodesTheFirstNodeAgainstTileZero) {
    CMoveOrder near;
    near.nodes.PushBack(Node(1, -1));
    CMoveOrder far;
    far.nodes.PushBack(Node(2, -1));
    EXPECT_EQ(WireBytes(far).size(), WireBytes(near).size() + 2);
}

// A row either changes the order before it is written or cuts bytes afterwards.
struct SDamagedUpdate {
    const char* name;
    std::function<void(CMoveOrder&)> change;
    // Bytes cut from the end of the record.
    size_t cut;
};

class MoveOrderDamagedUpdate : public ::testing::TestWithParam<SDamagedUpdate> {};

TEST_P(MoveOrderDamagedUpdate, IsRefusedAndLeavesTheOrderAsItWas) {
    const SDamagedUpdate& row = GetParam();
    CMoveOrder sent = SampleWalk();
    // Rows that only cut bytes carry no function, and calling an empty std::function would throw.
    if (row.change)
        row.change(sent);
    std::vector<uint8_t> bytes = WireBytes(sent);
    bytes.resize(bytes.size() - row.cut);

    CMoveOrder received;
    // The receiver starts as a face order with a node of its own, so a partial overwrite of type,
    // parameters or nodes would show in the comparison.
    received.SetFace(9, 10, 11);
    received.nodes.PushBack(Node(1, 2));
    const CMoveOrder before = received;
    EXPECT_FALSE(ReadWire(bytes, received));
    EXPECT_TRUE(received == before);
}

// The four nodes take 6 + 2 + 4 + 4 = 16 bytes on the wire. Cutting 1 byte hits the last explicit
// coordinate and cutting 3 hits the last node's word. Cutting 10 leaves 6 bytes, too few for four
// nodes of at least 2 bytes each, and cutting 25 reaches into the fields before the nodes.
INSTANTIATE_TEST_SUITE_P(
    Records, MoveOrderDamagedUpdate,
    ::testing::Values(SDamagedUpdate{"TypeAbove4", [](CMoveOrder& o) { o.type = 5; }, 0},
                      SDamagedUpdate{"TypeByte255", [](CMoveOrder& o) { o.type = 255; }, 0},
                      SDamagedUpdate{"DestinationNotANumber",
                                     [](CMoveOrder& o) { o.SetFloatA(std::numeric_limits<float>::quiet_NaN()); }, 0},
                      SDamagedUpdate{"DestinationInfinite",
                                     [](CMoveOrder& o) { o.SetFloatB(std::numeric_limits<float>::infinity()); }, 0},
                      SDamagedUpdate{"TurnRateInfinite",
                                     [](CMoveOrder& o) {
                                         o.SetTurn({1.0f, 0.0f, 0.0f}, std::numeric_limits<float>::infinity());
                                     },
                                     0},
                      SDamagedUpdate{"AimHeadingNotANumber",
                                     [](CMoveOrder& o) {
                                         o.SetAim({1.0f, 0.0f, 0.0f}, 1, 2);
                                         // This has to follow SetAim, which writes a proper
                                         // heading into the same word.
                                         o.SetFloatA(std::numeric_limits<float>::quiet_NaN());
                                     },
                                     0},
                      SDamagedUpdate{"NodesCutOff", nullptr, 3}, SDamagedUpdate{"ExplicitCoordinateCutOff", nullptr, 1},
                      SDamagedUpdate{"CountBeyondTheBytesLeft", nullptr, 10},
                      SDamagedUpdate{"CutInTheHeader", nullptr, 25}),
    [](const ::testing::TestParamInfo<SDamagedUpdate>& row) { return std::string(row.param.name); });

TEST(MoveOrder, AFaceOrderWithAnyKeyAndTicksIsNoDamage) {
    CMoveOrder sent;
    // The bit pattern of a float that is not a number is an ordinary integer here. A reader that
    // tested the words for finite values without looking at the type would wrongly refuse this
    // order.
    sent.SetFace(-1, std::bit_cast<int32_t>(std::numeric_limits<float>::quiet_NaN()), -5);
    CMoveOrder received;
    ASSERT_TRUE(ReadWire(WireBytes(sent), received)) << "a face order's parameters are integers";
    EXPECT_EQ(received.b, sent.b);
}

TEST(MoveOrder, ACountBeyondTheRecordIsRefusedBeforeAnyNodeIsRead) {
    // The count says 65535 nodes; the record holds two.
    CMoveOrder sent;
    sent.nodes.PushBack(Node(0, 0));
    std::vector<uint8_t> bytes = WireBytes(sent);
    CMoveOrder wide = sent;
    // Together with the first node this makes 65535, the largest count that fits in 16 bits.
    for (int i = 1; i < 0xFFFF; ++i)
        wide.nodes.PushBack(Node(0, 0));
    std::vector<uint8_t> wideBytes = WireBytes(wide);
    // Cut back to the length of the short record, the bytes still announce the large count. It
    // must be compared with the bytes left before memory or time is spent on nodes.
    wideBytes.resize(bytes.size());
    CMoveOrder received;
    EXPECT_FALSE(ReadWire(wideBytes, received));
    EXPECT_TRUE(received.nodes.Empty());
}

// ---- Saved form ----------------------------------------------------------------------

TEST(MoveOrder, SavedFormIsFixedLittleEndianAndReadsBackByteForByte) {
    const CMoveOrder order = SampleWalk();
    const std::vector<uint8_t> bytes = SavedBytes(order);
    // A fixed part of 36 bytes is followed by 8 bytes per node: x, y, speed and mark at offsets 0,
    // 2, 4 and 6. For the second node that puts the speed at 36 + 8 + 4 = 48.
    ASSERT_EQ(bytes.size(), 36u + 8u * 4u);
    EXPECT_EQ(bytes[0], 2);                   // type
    // 1234 is 0x04D2, so the lowest byte 0xD2 comes first.
    EXPECT_EQ(bytes[16], 1234 & 0xFF);        // start tick
    EXPECT_EQ(bytes[32], 4);                  // node count
    EXPECT_EQ(bytes[36 + 8], 41);             // second node's x
    EXPECT_EQ(bytes[36 + 8 + 4], 300 & 0xFF); // its speed
    EXPECT_EQ(bytes[36 + 8 + 6], 2);          // its mark
    CMemoryStream stream = StreamOf(bytes);
    CMoveOrder loaded;
    ASSERT_TRUE(loaded.Load(stream));
    EXPECT_TRUE(loaded == order);
    EXPECT_EQ(SavedBytes(loaded), bytes);
}

struct SDamagedSave {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
};

class MoveOrderDamagedSave : public ::testing::TestWithParam<SDamagedSave> {};

TEST_P(MoveOrderDamagedSave, IsRefusedAndLeavesTheOrderAsItWas) {
    std::vector<uint8_t> bytes = SavedBytes(SampleWalk());
    GetParam().damage(bytes);
    CMemoryStream stream = StreamOf(bytes);
    CMoveOrder loaded;
    // A face order without nodes differs from the saved walk in type, parameters and node count,
    // so anything Load stored before refusing would be seen.
    loaded.SetFace(3, 4, 5);
    const CMoveOrder before = loaded;
    EXPECT_FALSE(loaded.Load(stream));
    EXPECT_TRUE(loaded == before);
}

// The type must lie between 0 and 4, so 5 and a value with the sign bit set are both refused. A
// count of 5 needs 40 bytes where only 32 follow. The cut to 20 bytes ends right after the start
// tick, before the node count at offset 32.
INSTANTIATE_TEST_SUITE_P(
    Records, MoveOrderDamagedSave,
    ::testing::Values(SDamagedSave{"UnknownType", [](std::vector<uint8_t>& b) { b[0] = 5; }},
                      SDamagedSave{"NegativeType", [](std::vector<uint8_t>& b) { b[3] = 0x80; }},
                      SDamagedSave{"StartNotANumber",
                                   [](std::vector<uint8_t>& b) {
                                       // These are the upper bytes of the float at offset 4;
                                       // 0x7FC0 there makes it not a number.
                                       b[7] = 0x7F;
                                       b[6] = 0xC0;
                                   }},
                      SDamagedSave{"HugeCount", [](std::vector<uint8_t>& b) { b[35] = 0x7F; }},
                      SDamagedSave{"NegativeCount", [](std::vector<uint8_t>& b) { b[35] = 0xFF; }},
                      SDamagedSave{"CountOneTooMany", [](std::vector<uint8_t>& b) { b[32] = 5; }},
                      SDamagedSave{"CutInTheLastNode", [](std::vector<uint8_t>& b) { b.pop_back(); }},
                      SDamagedSave{"CutInTheHeader", [](std::vector<uint8_t>& b) { b.resize(20); }}),
    [](const ::testing::TestParamInfo<SDamagedSave>& row) { return std::string(row.param.name); });
