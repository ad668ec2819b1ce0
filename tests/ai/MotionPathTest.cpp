/*
 * Checks how a move order becomes a path and how that path answers for a given time. The tests
 * fill a CMoveOrder, have Build derive waypoints and samples from it, and then ask Advance for the
 * unit's point at a tick, passing the same order again. Advance returns whether the unit is still
 * busy with the order. A world is handed over only where a face order has to find its object; the
 * other tests pass nullptr. The last part saves a path, damages the bytes and checks that Load
 * refuses them without touching the path it was called on.
 */
#include "ai/MotionPath.h"

#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "tests/support/StreamBytes.h"
#include "world/MapObject.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Distance per tick in tile coordinates: one tick of straight walking takes x from 0.5 to 0.9.
constexpr float kMoveSpeed = 0.4f;
// Radians per tick, so a half turn takes about 6.3 ticks.
constexpr float kTurnRate = 0.5f;

using Tiles = std::vector<std::pair<int16_t, int16_t>>;

// A walk order over the tiles from (x, y) facing `heading` at `tick` to (endX, endY).
CMoveOrder Walk(float x, float y, float heading, const Tiles& tiles, float endX, float endY, int32_t tick = 100) {
    CMoveOrder order;
    order.startX = x;
    order.startY = y;
    order.heading = heading;
    order.startTick = tick;
    for (const auto& [tx, ty] : tiles) {
        CPathNode node;
        node.x = tx;
        node.y = ty;
        order.nodes.PushBack(node);
    }
    // SetPath comes after the nodes and leaves them in place; it makes the order a walk and stores
    // the destination.
    order.SetPath(endX, endY);
    return order;
}

// Both rates have to be set before Build, because Build already uses them: the sample speeds
// depend on the move speed and on how fast the unit can turn.
CMotionPath Built(const CMoveOrder& order, float move = kMoveSpeed, float turn = kTurnRate) {
    CMotionPath path;
    path.moveSpeed = move;
    path.ownTurnRate = turn;
    path.Build(order);
    return path;
}

// The answer lies between -pi and pi, and both ends mean the same direction. Tests that come near
// that seam therefore compare absolute values or wrap the difference with std::remainder.
float HeadingOf(const CVector3& v) {
    return std::atan2(v.y, v.x);
}

// A map object gliding at a steady velocity from `origin` at tick 0.
class CGlider : public CMapObject {
public:
    // The test owns the glider on its stack. Starting the count at one keeps a matched take and
    // release from bringing it to zero.
    CGlider() { refCount = 1; }
    const char* GetClassName() const override { return "CGlider"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
    // The timed position follows origin and velocity while the untimed one returns localPosition.
    // Tests give the two unrelated values, so the direction a unit faces tells which of them was
    // asked.
    CVector3 GetPosition(CVector3& out, int32_t time) override {
        return out = CVector3::Add(origin, CVector3::Scale(velocity, static_cast<float>(time)));
    }
    CVector3 GetPosition(CVector3& out) override { return out = localPosition; }

    CVector3 origin;
    CVector3 velocity;
};

// A world that knows the objects the test hands it.
class CLookupWorld : public CWorld {
public:
    float GetTerrainHeight(float, float) override { return 0.0f; }
    float GetSurfaceHeight(float, float) override { return 0.0f; }
    float GetWalkHeight(float, float) override { return 0.0f; }
    float GetSurfaceWalkHeight(float, float) override { return 0.0f; }
    const char* GetClassName() const override { return "CLookupWorld"; }
    EClassId GetClassId() const override { return EClassId::WorldClient; }
    // An unknown key answers nullptr, which is how a test plays an object that has left the world.
    CBaseObject* GetObjectByKey(int32_t objectKey) override {
        const auto found = objects.find(objectKey);
        return found != objects.end() ? found->second : nullptr;
    }

    // The pointers are borrowed: the objects live in the test and must outlast the calls that look
    // them up.
    std::map<int32_t, CMapObject*> objects;
};

std::vector<std::pair<float, float>> WaypointsOf(const CMotionPath& path) {
    std::vector<std::pair<float, float>> points;
    for (const CMotionPath::SWaypoint& waypoint : path.GetWaypoints())
        points.emplace_back(waypoint.x, waypoint.y);
    return points;
}

// Comparing saved bytes compares whole paths at once, including parts that have no getter.
std::vector<uint8_t> SavedBytes(const CMotionPath& path) {
    CMemoryStream stream;
    path.Save(stream);
    return BytesOf(stream);
}

} // namespace

// ---- Cubic pieces --------------------------------------------------------------------

TEST(CubicSegment, MeetsBothEndsWithBothSlopes) {
    // Four conditions fix one cubic. For the third row it is 1 + x - x * x / 2: at 0 it gives
    // value 1 and slope 1, at 2 it gives 1 + 2 - 2 = 1 and slope 1 - 2 = -1.
    const struct {
        float start, startSlope, end, endSlope, length;
    } rows[] = {
        {0.0f, 1.0f, 1.0f, 1.0f, 1.0f},   // a straight piece
        {2.0f, 0.0f, 5.0f, 0.0f, 3.0f},   // flat at both ends
        {1.0f, 1.0f, 1.0f, -1.0f, 2.0f},  // out and back
        {-3.0f, 0.7f, 4.0f, -0.2f, 0.5f}, // short chord, steep rise
    };
    for (const auto& row : rows) {
        CCubicSegment piece;
        piece.Setup(row.start, row.startSlope, row.end, row.endSlope, row.length);
        EXPECT_FLOAT_EQ(piece.Value(0.0f), row.start);
        // The far end is reached by arithmetic on the length, so it gets a small tolerance that
        // the near end does not need.
        EXPECT_NEAR(piece.Value(row.length), row.end, 1e-5f);
        EXPECT_FLOAT_EQ(piece.Slope(0.0f), row.startSlope);
        EXPECT_NEAR(piece.Slope(row.length), row.endSlope, 1e-5f);
    }
    CCubicSegment point;
    // With no length, start and end share one place and cannot both be met. The start value 2 and
    // slope 0.5 win; the end's 9 and 1 are ignored.
    point.Setup(2.0f, 0.5f, 9.0f, 1.0f, 0.0f);
    EXPECT_EQ(point.Value(0.0f), 2.0f) << "a chord of no length keeps its start";
    EXPECT_EQ(point.Slope(0.0f), 0.5f);
}

// ---- Building ------------------------------------------------------------------------

TEST(MotionPath, AOneNodePathGivesTwoSamplesOnStartAndDestination) {
    // Longer paths get one sample per node. A single node is the exception, because a path needs a
    // sample on its start and another on its destination.
    const CMoveOrder order = Walk(8.2f, 12.3f, 0.0f, {{8, 12}}, 8.9f, 12.6f);
    const CMotionPath path = Built(order);
    const auto& samples = path.GetSamples();
    ASSERT_EQ(samples.size(), 2u);
    // The comparison is exact because both ends are taken over from the order and not computed.
    EXPECT_EQ(samples[0].x, 8.2f);
    EXPECT_EQ(samples[0].y, 12.3f);
    EXPECT_EQ(samples[1].x, 8.9f);
    EXPECT_EQ(samples[1].y, 12.6f);
    // With a single node to refer to, both samples name the same tile.
    for (const CMotionPath::SSample& sample : samples) {
        EXPECT_FLOAT_EQ(sample.speed, kMoveSpeed) << "node speed 512 is the unit's own";
        EXPECT_EQ(sample.nodeX, 8);
        EXPECT_EQ(sample.nodeY, 12);
    }
}

// A tile (x, y) covers x to x + 1 and y to y + 1. The diagonal step from (4, 4) to (3, 5)
// therefore passes the shared corner (4, 5), and the straight step from (1, 0) to (1, 1) crosses
// its edge at the midpoint (1.5, 1). Straight steps add a waypoint only next to a right angle; in
// a straight run or beside a 45 degree bend they add none.
TEST(MotionPath, CornersAndEdgeMidpointsShapeThePolygon) {
    const struct {
        const char* name;
        Tiles tiles;
        std::vector<std::pair<float, float>> inner;
    } rows[] = {
        {"straight run", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {}},
        {"diagonal step passes the shared corner", {{0, 0}, {1, 1}}, {{1.0f, 1.0f}}},
        {"each diagonal direction",
         {{5, 5}, {4, 4}, {3, 5}, {4, 6}, {5, 5}},
         {{5.0f, 5.0f}, {4.0f, 5.0f}, {4.0f, 6.0f}, {5.0f, 6.0f}}},
        {"45 degrees adds no midpoint", {{0, 0}, {1, 0}, {2, 1}}, {{2.0f, 1.0f}}},
        {"right angle: both straight steps pass their edge midpoints",
         {{0, 0}, {1, 0}, {1, 1}},
         {{1.0f, 0.5f}, {1.5f, 1.0f}}},
        {"turn back north then west", {{3, 3}, {3, 2}, {2, 2}}, {{3.5f, 3.0f}, {3.0f, 2.5f}}},
        {"a jump is no step", {{0, 0}, {5, 0}, {6, 0}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Start and destination stay the same whatever the tiles are, which shows that the two
        // outer waypoints come from the order's own points and not from its first and last node.
        const CMotionPath path = Built(Walk(0.5f, 0.5f, 0.0f, row.tiles, 20.5f, 20.5f));
        std::vector<std::pair<float, float>> expected = {{0.5f, 0.5f}};
        expected.insert(expected.end(), row.inner.begin(), row.inner.end());
        expected.emplace_back(20.5f, 20.5f);
        // Exact comparison works because the coordinates are whole numbers or halves, which a
        // float holds without rounding.
        EXPECT_EQ(WaypointsOf(path), expected);
        // One sample per node, each stretch holding the nodes before its end.
        int32_t total = 0;
        for (const CMotionPath::SWaypoint& waypoint : path.GetWaypoints())
            total += waypoint.samples;
        // The counts on the waypoints divide the samples among the stretches. They must add up to
        // the node count, or walking the stretches would miss samples or run past the end.
        EXPECT_EQ(total, static_cast<int32_t>(row.tiles.size()));
        EXPECT_EQ(path.GetSamples().size(), row.tiles.size());
    }
}

TEST(MotionPath, SamplesSitOnTheEndsAndAtTheMiddlesOfMiddleStretches) {
    // Waypoints: the start, the corner (2, 1), the midpoints (3, 1.5) and
    // (3.5, 2) around the right angle, the destination. The first stretch
    // holds two samples, at its start and at 1 / 1.5 of it; the middle
    // stretches one each, at their middles; the last one its sample on the
    // destination.
    const CMotionPath path =
        Built(Walk(0.5f, 0.5f, 0.0f, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {3, 2}}, 3.5f, 4.5f), 0.4f, 100.0f);
    EXPECT_EQ(WaypointsOf(path), (std::vector<std::pair<float, float>>{
                                     {0.5f, 0.5f}, {2.0f, 1.0f}, {3.0f, 1.5f}, {3.5f, 2.0f}, {3.5f, 4.5f}}));
    // The second sample lies at 1 / 1.5 of the way from (0.5, 0.5) to (2, 1): x = 0.5 + 1.5 / 1.5
    // = 1.5 and y = 0.5 + 0.5 / 1.5. The third is the middle of (2, 1) and (3, 1.5), which is
    // (2.5, 1.25).
    const struct {
        float x;
        float y;
        int32_t nodeX;
        int32_t nodeY;
    } expected[] = {
        {0.5f, 0.5f, 0, 0}, {1.5f, 0.5f + 0.5f / 1.5f, 1, 0}, {2.5f, 1.25f, 2, 1}, {3.25f, 1.75f, 3, 1},
        {3.5f, 4.5f, 3, 2},
    };
    const auto& samples = path.GetSamples();
    ASSERT_EQ(samples.size(), std::size(expected));
    for (size_t k = 0; k < samples.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(samples[k].x, expected[k].x);
        EXPECT_FLOAT_EQ(samples[k].y, expected[k].y);
        EXPECT_EQ(samples[k].nodeX, expected[k].nodeX);
        EXPECT_EQ(samples[k].nodeY, expected[k].nodeY);
    }
}

TEST(MotionPath, ASharpBendSlowsTheSampleBeforeIt) {
    // North, then back south-west: the samples around the bend turn a lot.
    const CMoveOrder order =
        Walk(0.5f, 5.5f, -kPi / 2.0f, {{0, 5}, {0, 4}, {0, 3}, {1, 2}, {2, 3}, {3, 4}}, 3.5f, 4.5f);
    // The same order is built twice, and only the turn rate differs. At 1000 radians per tick a
    // bend costs next to no time, so these samples keep full speed and serve as the reference.
    const CMotionPath fast = Built(order, kMoveSpeed, 1000.0f);
    const CMotionPath slow = Built(order, kMoveSpeed, 0.2f);
    const auto& free = fast.GetSamples();
    const auto& bent = slow.GetSamples();
    ASSERT_EQ(free.size(), bent.size());
    bool slowed = false;
    for (size_t k = 0; k + 1 < bent.size(); ++k) {
        EXPECT_FLOAT_EQ(free[k].speed, kMoveSpeed);
        // The wrap matters where two directions lie on either side of pi: 3.0 and -3.0 differ by
        // 6.0 as plain numbers but by only about 0.28 as a turn.
        const float turn = std::fabs(std::remainder(std::atan2(bent[k].directionY, bent[k].directionX) -
                                                        std::atan2(bent[k + 1].directionY, bent[k + 1].directionX),
                                                    2.0f * kPi));
        const float chord = std::hypot(bent[k + 1].x - bent[k].x, bent[k + 1].y - bent[k].y);
        // The time to walk to the next sample must be at least the time the turn takes. With a
        // chord of 1 and a turn of pi / 4 at 0.2 per tick, the turn needs about 3.9 ticks, so the
        // speed may be at most about 0.25. The factor 0.9999 allows for rounding.
        EXPECT_GE(chord / bent[k].speed, turn / 0.2f * 0.9999f) << "sample " << k;
        if (bent[k].speed < kMoveSpeed)
            slowed = true;
    }
    // Without this the bound above could hold simply because the path has no bend sharp enough to
    // matter.
    EXPECT_TRUE(slowed);
}

// ---- Advancing -----------------------------------------------------------------------

TEST(MotionPath, AfterTheLastSampleTheUnitStandsAtTheDestination) {
    const CMoveOrder order = Walk(8.2f, 12.3f, 0.0f, {{8, 12}, {9, 12}, {10, 12}}, 10.7f, 12.5f);
    CMotionPath path = Built(order);
    SMotionPoint point;
    float previousX = 8.2f;
    float previousY = 12.3f;
    int32_t tick = 100;
    bool moving = true;
    // The way is about 2.5 long, so at 0.4 per tick it ends after some seven ticks. The limit of
    // 200 is there only to stop the loop should Advance keep answering true.
    for (; moving && tick < 200; ++tick) {
        moving = path.Advance(nullptr, order, static_cast<float>(tick), point);
        EXPECT_GE(point.x, previousX) << "tick " << tick;
        // The curve may cover slightly more than the plain move speed in one tick, hence the tenth
        // of slack. A larger step would show as a visible jump.
        EXPECT_LE(std::hypot(point.x - previousX, point.y - previousY), kMoveSpeed * 1.1f) << "tick " << tick;
        previousX = point.x;
        previousY = point.y;
    }
    EXPECT_FALSE(moving);
    EXPECT_LT(tick, 200);
    EXPECT_FLOAT_EQ(point.x, 10.7f);
    EXPECT_FLOAT_EQ(point.y, 12.5f);
    EXPECT_EQ(point.speed, 0.0f);
    EXPECT_EQ(point.nodeX, 10);
    // A time far past the end must give the same standing point, so a caller may go on asking
    // after the path is done.
    EXPECT_FALSE(path.Advance(nullptr, order, 1000.0f, point));
    EXPECT_FLOAT_EQ(point.x, 10.7f);
}

TEST(MotionPath, WalkingHeadsForTheNextNodeAtTheUnitsSpeed) {
    const CMoveOrder order = Walk(0.5f, 0.5f, 0.0f, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 4.5f, 0.5f, 0);
    CMotionPath path = Built(order);
    SMotionPoint point;
    // One tick covers 0.4, less than the way to the second sample, so the node reported is the one
    // ahead, tile 1, and not the tile the unit stands on.
    ASSERT_TRUE(path.Advance(nullptr, order, 1.0f, point));
    EXPECT_FALSE(point.turning);
    EXPECT_FLOAT_EQ(point.x, 0.5f + kMoveSpeed) << "a straight run moves along at the move speed";
    EXPECT_FLOAT_EQ(point.y, 0.5f);
    EXPECT_FLOAT_EQ(point.speed, kMoveSpeed);
    EXPECT_EQ(point.nodeX, 1);
    // After three ticks the unit has covered 1.2 and the second sample lies behind it.
    ASSERT_TRUE(path.Advance(nullptr, order, 3.0f, point));
    EXPECT_EQ(point.nodeX, 2) << "past the second sample the unit heads for the third tile";
    EXPECT_NEAR(point.direction.x, 1.0f, 1e-5f);
    EXPECT_NEAR(point.direction.y, 0.0f, 1e-5f);
}

TEST(MotionPath, APathCloseToTheHeadingStartsAtOnceAlongTheHeading) {
    // The first stretch runs at about 14 degrees; the unit faces +x.
    const CMoveOrder order = Walk(0.5f, 0.5f, 0.0f, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}, 4.5f, 1.5f);
    CMotionPath path = Built(order);
    // A turn angle of zero means there is no turn on the spot. The small difference between
    // heading and path is taken up by the curve, which is why the first sample points exactly
    // along the heading and the unit has already moved half a tick later.
    EXPECT_EQ(path.GetTurnAngle(), 0.0f);
    EXPECT_EQ(path.GetSamples()[0].directionX, 1.0f) << "the curve leaves tangent to the heading";
    EXPECT_EQ(path.GetSamples()[0].directionY, 0.0f);
    SMotionPoint point;
    ASSERT_TRUE(path.Advance(nullptr, order, 100.5f, point));
    EXPECT_FALSE(point.turning);
    EXPECT_GT(point.x, 0.5f);
}

// The path runs along +x, so the turn to make is the heading with its sign reversed. The last row
// lies 0.2 radians beyond 45 degrees and still has to turn first. Walking begins only when the
// turn is finished, so its time is added before the first step.
TEST(MotionPath, APathAwayFromTheHeadingTurnsInPlaceFirst) {
    const struct {
        const char* name;
        float heading;
        float angle; // the turn to make
    } rows[] = {
        {"facing back", kPi, -kPi},
        {"facing north", -kPi / 2.0f, kPi / 2.0f},
        {"facing south-east", kPi / 4.0f + 0.2f, -kPi / 4.0f - 0.2f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CMoveOrder order = Walk(0.5f, 0.5f, row.heading, {{0, 0}, {1, 0}, {2, 0}}, 2.5f, 0.5f, 0);
        CMotionPath path = Built(order);
        // Only the size is compared, since a half turn is equally long either way round.
        EXPECT_NEAR(std::fabs(path.GetTurnAngle()), std::fabs(row.angle), 1e-5f);
        const float turnTime = std::fabs(row.angle) / kTurnRate;
        SMotionPoint point;
        // The shortest turn in the table takes (pi / 4 + 0.2) / 0.5, nearly two ticks, so each row
        // is still turning at tick 1.
        ASSERT_TRUE(path.Advance(nullptr, order, 1.0f, point));
        EXPECT_TRUE(point.turning);
        EXPECT_EQ(point.x, 0.5f) << "turning on the spot";
        EXPECT_EQ(point.y, 0.5f);
        // Wrapping keeps the comparison right if the heading crosses pi during the turn. The sign
        // shows that the unit turns the expected way.
        EXPECT_NEAR(std::remainder(HeadingOf(point.direction) - row.heading, 2.0f * kPi),
                    kTurnRate * (row.angle > 0 ? 1.0f : -1.0f), 1e-5f);
        ASSERT_TRUE(path.Advance(nullptr, order, turnTime + 0.5f, point));
        EXPECT_FALSE(point.turning);
        EXPECT_GT(point.x, 0.5f) << "walking once the turn is made";
    }
}

TEST(MotionPath, ATimeBeforeTheStartAnswersAsTheStart) {
    // The unit faces -y while the path leaves along +x, so at its start tick it is about to turn.
    // The early query must report that same state and not extrapolate backwards.
    const CMoveOrder order = Walk(0.5f, 0.5f, -kPi / 2.0f, {{0, 0}, {1, 0}}, 1.5f, 0.5f, 50);
    CMotionPath path = Built(order);
    SMotionPoint early;
    SMotionPoint start;
    path.Advance(nullptr, order, 10.0f, early);
    path.Advance(nullptr, order, 50.0f, start);
    EXPECT_EQ(early.x, start.x);
    EXPECT_EQ(early.y, start.y);
    EXPECT_EQ(early.direction.x, start.direction.x);
    EXPECT_EQ(early.direction.y, start.direction.y);
    EXPECT_EQ(early.turning, start.turning);
}

TEST(MotionPath, AnswersDependOnlyOnTheTime) {
    // The path contains a turn on the spot, bends and straight parts, so the queries reach
    // different phases of the movement.
    const CMoveOrder order =
        Walk(0.5f, 5.5f, 1.0f, {{0, 5}, {0, 4}, {1, 3}, {2, 3}, {3, 3}, {3, 4}, {3, 5}}, 3.5f, 5.5f);
    CMotionPath sequential = Built(order);
    std::vector<float> times;
    // The times begin five ticks before the order starts and run on to 159.5, so the standing
    // phases at both ends are covered as well.
    for (float t = 95.0f; t < 160.0f; t += 0.75f)
        times.push_back(t);
    std::vector<SMotionPoint> expected;
    for (float t : times) {
        SMotionPoint point;
        sequential.Advance(nullptr, order, t, point);
        expected.push_back(point);
    }
    // A second path is needed because the first has already been advanced. Anything Advance
    // remembers between calls must not show in its answers.
    CMotionPath shuffled = Built(order);
    std::vector<size_t> sequence(times.size());
    for (size_t i = 0; i < sequence.size(); ++i)
        sequence[i] = (i * 37) % sequence.size();
    for (size_t i : sequence) {
        SMotionPoint point;
        shuffled.Advance(nullptr, order, times[i], point);
        // Exact equality is intended: the same time has to give the same bits whichever query came
        // before it.
        EXPECT_EQ(point.x, expected[i].x) << "time " << times[i];
        EXPECT_EQ(point.y, expected[i].y) << "time " << times[i];
        EXPECT_EQ(point.direction.x, expected[i].direction.x) << "time " << times[i];
        EXPECT_EQ(point.nodeX, expected[i].nodeX) << "time " << times[i];
        EXPECT_EQ(point.speed, expected[i].speed) << "time " << times[i];
    }
}

TEST(MotionPath, APathOrderWithoutNodesStandsAtItsStart) {
    // The destination (9, 9) has no effect without nodes. The unit stays on its start point with
    // the order's heading.
    const CMoveOrder order = Walk(3.0f, 4.0f, 1.0f, {}, 9.0f, 9.0f);
    CMotionPath path = Built(order);
    EXPECT_TRUE(path.GetSamples().empty());
    SMotionPoint point;
    EXPECT_FALSE(path.Advance(nullptr, order, 150.0f, point));
    EXPECT_EQ(point.x, 3.0f);
    EXPECT_EQ(point.y, 4.0f);
    EXPECT_EQ(point.speed, 0.0f);
    EXPECT_NEAR(HeadingOf(point.direction), 1.0f, 1e-6f);
}

TEST(MotionPath, ATurnOrderTurnsAtItsRateAndEnds) {
    const struct {
        const char* name;
        float rate;     // the order's B
        float expected; // the rate in use
    } rows[] = {{"own rate", 0.0f, kTurnRate}, {"the order's rate", 0.2f, 0.2f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMoveOrder order;
        // SetStand supplies the place, heading and start tick; SetTurn then changes the kind of
        // order and adds the new heading. An order rate of zero selects the unit's own rate.
        order.SetStand({1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 10);
        order.SetTurn({0.0f, 1.0f, 0.0f}, row.rate);
        CMotionPath path = Built(order);
        // A quarter turn takes about 3.14 ticks at 0.5 and about 7.85 at 0.2. The queries 0.01
        // ticks before and after that moment pin down where the order ends.
        const float turnTime = (kPi / 2.0f) / row.expected;
        SMotionPoint point;
        ASSERT_TRUE(path.Advance(nullptr, order, 11.0f, point));
        EXPECT_TRUE(point.turning);
        EXPECT_NEAR(HeadingOf(point.direction), row.expected, 1e-5f);
        // The stand was given at x = 1, and the order holds tile coordinates, which are twice as
        // large.
        EXPECT_EQ(point.x, 2.0f);
        ASSERT_TRUE(path.Advance(nullptr, order, 10.0f + turnTime - 0.01f, point));
        EXPECT_FALSE(path.Advance(nullptr, order, 10.0f + turnTime + 0.01f, point)) << "the turn is made";
        EXPECT_NEAR(HeadingOf(point.direction), kPi / 2.0f, 1e-5f);
    }
}

TEST(MotionPath, ATurnTakesTheShorterWayRound) {
    CMoveOrder order;
    // Going from 3.0 down to -3.0 would be a turn of 6 radians. Crossing pi instead takes 2 * pi -
    // 6, about 0.28, and the positive sign says that the heading grows.
    order.SetStand({0.0f, 0.0f, 0.0f}, {std::cos(3.0f), std::sin(3.0f), 0.0f}, 0);
    order.SetTurn({std::cos(-3.0f), std::sin(-3.0f), 0.0f}, 0.1f);
    CMotionPath path = Built(order);
    EXPECT_NEAR(path.GetTurnAngle(), 2.0f * kPi - 6.0f, 1e-5f);
}

TEST(MotionPath, AnAimOrderNeverEndsAndStopsTurningWhenAimed) {
    CMoveOrder order;
    order.SetStand({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0);
    order.SetAim({-1.0f, 0.0f, 0.0f}, 5, 9);
    // At one radian per tick the half turn is done after about 3.14 ticks, so tick 1 falls inside
    // it and tick 4 after it. Advance goes on returning true, unlike for a turn order.
    CMotionPath path = Built(order, kMoveSpeed, 1.0f);
    SMotionPoint point;
    ASSERT_TRUE(path.Advance(nullptr, order, 1.0f, point));
    EXPECT_TRUE(point.turning);
    ASSERT_TRUE(path.Advance(nullptr, order, 4.0f, point));
    EXPECT_FALSE(point.turning);
    EXPECT_NEAR(std::fabs(HeadingOf(point.direction)), kPi, 1e-5f);
}

TEST(MotionPath, AUnitThatCannotTurnTurnsAtOnce) {
    CMoveOrder turn;
    turn.SetStand({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0);
    // Neither the order nor the unit supplies a rate. Dividing the angle by zero would never yield
    // an end time, so the turn counts as made at once.
    turn.SetTurn({0.0f, -1.0f, 0.0f}, 0.0f);
    CMotionPath path = Built(turn, kMoveSpeed, 0.0f);
    SMotionPoint point;
    EXPECT_FALSE(path.Advance(nullptr, turn, 1.0f, point));
    EXPECT_NEAR(HeadingOf(point.direction), -kPi / 2.0f, 1e-6f);

    // The unit faces away from the path, which would normally mean a turn on the spot first.
    // Without a turn rate it walks from the first tick and is not slowed by the two right angles.
    const CMoveOrder walk = Walk(0.5f, 0.5f, kPi, {{0, 0}, {1, 0}, {1, 1}, {2, 1}}, 2.5f, 1.5f, 0);
    CMotionPath stiff = Built(walk, kMoveSpeed, 0.0f);
    for (const CMotionPath::SSample& sample : stiff.GetSamples())
        EXPECT_EQ(sample.speed, kMoveSpeed) << "bends do not stop it either";
    ASSERT_TRUE(stiff.Advance(nullptr, walk, 1.0f, point));
    EXPECT_GT(point.x, 0.5f);
}

TEST(MotionPath, AFaceOrderTurnsTowardItsObjectByTheTurnEndTick) {
    CLookupWorld world;
    CGlider target;
    target.localPosition = {5.0f, 0.0f, 0.0f}; // tile (10, 0): due east of the start
    target.origin = {0.0f, 5.0f, 0.0f};        // due north at tick 0, moving east
    target.velocity = {0.1f, 0.0f, 0.0f};
    world.objects[7] = &target;

    CMoveOrder order;
    order.SetStand({0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 100); // facing -y
    // The key is 7, the aim tick is 0 and the turn ends at tick 110. The aim tick is already past,
    // so the object's untimed position counts. The turn from -pi / 2 to 0 is spread over ticks 100
    // to 110 and stands at -pi / 4 at tick 105.
    order.SetFace(7, 0, 110);
    CMotionPath path = Built(order);
    SMotionPoint point;
    ASSERT_TRUE(path.Advance(&world, order, 105.0f, point));
    EXPECT_NEAR(HeadingOf(point.direction), -kPi / 4.0f, 1e-5f) << "half way round by the half of the time";
    ASSERT_TRUE(path.Advance(&world, order, 110.0f, point));
    EXPECT_NEAR(point.direction.x, 1.0f, 1e-6f) << "from the turn-end tick on it faces the object";
    EXPECT_NEAR(point.direction.y, 0.0f, 1e-6f);

    // While the aim tick lies ahead the object is taken where it will be then.
    order.SetFace(7, 150, 100);
    // The turn-end tick now equals the start tick, so no gradual turn remains and the direction is
    // simply the one to the object. At tick 150 the glider is at (15, 5), which is (30, 10) in
    // tile coordinates.
    path.Build(order);
    ASSERT_TRUE(path.Advance(&world, order, 120.0f, point));
    EXPECT_NEAR(HeadingOf(point.direction), std::atan2(10.0f, 30.0f), 1e-5f);
    // Once the aim tick has passed, the untimed position counts again, which lies due east.
    ASSERT_TRUE(path.Advance(&world, order, 151.0f, point));
    EXPECT_NEAR(point.direction.x, 1.0f, 1e-6f);

    // An object that is gone leaves the unit facing the order's heading.
    world.objects.clear();
    ASSERT_TRUE(path.Advance(&world, order, 120.0f, point));
    EXPECT_NEAR(HeadingOf(point.direction), -kPi / 2.0f, 1e-6f);
    // The order changes without a new Build, so Advance has to read the key from the order passed
    // to it. With the key dropped it also needs no world, and nullptr will do.
    order.ForgetTarget(7);
    ASSERT_TRUE(path.Advance(nullptr, order, 120.0f, point));
    EXPECT_NEAR(HeadingOf(point.direction), -kPi / 2.0f, 1e-6f);
}

// ---- Both ends ------------------------------------------------------------------------

TEST(MotionPath, AClientBuildsTheServersPathFromTheReplicatedOrder) {
    // The heading 2.0 is far from the first stretch, which leaves at about 0.4 radians, so the
    // turn on the spot is compared as well as the walk.
    const CMoveOrder sent =
        Walk(20.3f, 30.7f, 2.0f, {{20, 30}, {21, 31}, {22, 31}, {23, 31}, {23, 32}, {23, 33}}, 23.6f, 33.4f, 500);
    CMotionPath server = Built(sent);

    CDeltaStream writer;
    writer.Begin(0);
    sent.WriteUpdate(writer);
    writer.End();
    CMemoryStream input = StreamOf(BytesOf(writer.output1));
    CDeltaStream reader;
    reader.BeginRead(0, input);
    CMoveOrder received;
    ASSERT_TRUE(received.ReadUpdate(reader));
    reader.End();
    CMotionPath client = Built(received);

    // The nodes arrive exactly, so both ends must derive the same number of samples; only the
    // positions may differ slightly.
    ASSERT_EQ(client.GetSamples().size(), server.GetSamples().size());
    // The start point and heading travel in 16-bit steps; the rest is exact.
    for (float t = 495.0f; t < 560.0f; t += 2.5f) {
        SMotionPoint there;
        SMotionPoint here;
        const bool serverMoves = server.Advance(nullptr, sent, t, there);
        const bool clientMoves = client.Advance(nullptr, received, t, here);
        EXPECT_EQ(clientMoves, serverMoves) << "time " << t;
        // The tolerance is a little more than one step of the transmitted start point, about
        // 0.0166.
        EXPECT_NEAR(here.x, there.x, 0.02f) << "time " << t;
        EXPECT_NEAR(here.y, there.y, 0.02f) << "time " << t;
        EXPECT_EQ(here.nodeX, there.nodeX) << "time " << t;
        EXPECT_EQ(here.nodeY, there.nodeY) << "time " << t;
    }
}

// ---- Saved form ----------------------------------------------------------------------

TEST(MotionPath, SavedFormReadsBackByteForByte) {
    const CMoveOrder order = Walk(0.5f, 5.5f, 2.5f, {{0, 5}, {0, 4}, {1, 3}, {2, 3}}, 2.5f, 3.5f);
    CMotionPath path = Built(order);
    const std::vector<uint8_t> bytes = SavedBytes(path);
    ASSERT_EQ(path.GetSamples().size(), 4u);
    // Three counted lists and five closing floats: 28 bytes per sample, 12 per waypoint and 4 per
    // node speed, with a 4-byte count before each list. The first list takes 4 + 4 * 28 = 116
    // bytes here.
    ASSERT_EQ(bytes.size(), 4u + 4u * 28u + 4u + path.GetWaypoints().size() * 12u + 4u + 4u * 4u + 20u);
    CMemoryStream stream = StreamOf(bytes);
    CMotionPath loaded;
    ASSERT_TRUE(loaded.Load(stream));
    EXPECT_EQ(SavedBytes(loaded), bytes);
    // Equal bytes do not prove that the loaded path can be walked, so both are also advanced. The
    // order is handed to each call, just as for a path that was built.
    for (float t = 100.0f; t < 140.0f; t += 3.0f) {
        SMotionPoint a;
        SMotionPoint b;
        EXPECT_EQ(loaded.Advance(nullptr, order, t, a), path.Advance(nullptr, order, t, b));
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
    }
}

// One way to spoil a saved path; the function edits the bytes in place and the name becomes part
// of the test's name.
struct SDamagedPath {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
};

class MotionPathDamagedSave : public ::testing::TestWithParam<SDamagedPath> {};

TEST_P(MotionPathDamagedSave, IsRefusedAndLeavesThePathAsItWas) {
    const CMoveOrder order = Walk(0.5f, 0.5f, 0.0f, {{0, 0}, {1, 1}}, 1.5f, 1.5f);
    std::vector<uint8_t> bytes = SavedBytes(Built(order));
    GetParam().damage(bytes);
    CMemoryStream stream = StreamOf(bytes);
    // The target differs from the saved path in place, node count and both rates. A load that
    // stored some fields before it met the damage would change the bytes compared below.
    CMotionPath path = Built(Walk(4.5f, 4.5f, 1.0f, {{4, 4}}, 4.7f, 4.2f), 0.3f, 0.2f);
    const std::vector<uint8_t> before = SavedBytes(path);
    EXPECT_FALSE(path.Load(stream));
    EXPECT_EQ(SavedBytes(path), before);
}

namespace {

// Offsets in the saved form of a two-sample, three-waypoint, two-node path.
constexpr size_t kWaypointCountAt = 4 + 2 * 28;
// For this path the waypoint count sits at 60, so the speed count follows at 60 + 4 + 36 = 100.
constexpr size_t kSpeedCountAt = kWaypointCountAt + 4 + 3 * 12;
// This comes to 112. The five floats from here on end the record at 132 bytes.
constexpr size_t kFloatsAt = kSpeedCountAt + 4 + 2 * 4;

// Floats are stored little-endian, so the last two of the four bytes hold the sign, the exponent
// and the top of the mantissa. 0x7FC0 there makes the value not a number whatever the lower bytes
// contain.
void PutNaN(std::vector<uint8_t>& bytes, size_t at) {
    bytes[at + 3] = 0x7F;
    bytes[at + 2] = 0xC0;
}

} // namespace

// Setting the top byte of the sample count makes it huge with 0x7F and negative with 0xFF. The
// 0x10 in a lower byte adds 1048576 waypoints or 4096 speeds, far more than the record holds. The
// cut to 30 bytes ends inside the first sample, which covers bytes 4 to 31. The names must be
// unique and consist of letters and digits, as GoogleTest builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Records, MotionPathDamagedSave,
    ::testing::Values(
        SDamagedPath{"HugeSampleCount", [](std::vector<uint8_t>& b) { b[3] = 0x7F; }},
        SDamagedPath{"NegativeSampleCount", [](std::vector<uint8_t>& b) { b[3] = 0xFF; }},
        SDamagedPath{"SampleNotANumber", [](std::vector<uint8_t>& b) { PutNaN(b, 4); }},
        SDamagedPath{"HugeWaypointCount", [](std::vector<uint8_t>& b) { b[kWaypointCountAt + 2] = 0x10; }},
        SDamagedPath{"WaypointNotANumber", [](std::vector<uint8_t>& b) { PutNaN(b, kWaypointCountAt + 8); }},
        SDamagedPath{"HugeNodeSpeedCount", [](std::vector<uint8_t>& b) { b[kSpeedCountAt + 1] = 0x10; }},
        SDamagedPath{"MoveSpeedNotANumber", [](std::vector<uint8_t>& b) { PutNaN(b, kFloatsAt); }},
        SDamagedPath{"TurnAngleNotANumber", [](std::vector<uint8_t>& b) { PutNaN(b, kFloatsAt + 16); }},
        SDamagedPath{"CutInTheLastFloat", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        SDamagedPath{"CutInTheSamples", [](std::vector<uint8_t>& b) { b.resize(30); }}),
    [](const ::testing::TestParamInfo<SDamagedPath>& row) { return std::string(row.param.name); });
