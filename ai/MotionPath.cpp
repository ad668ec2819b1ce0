#include "ai/MotionPath.h"

#include "ai/AITile.h"
#include "net/Stream.h"
#include "world/MapObject.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Saved form (little-endian): int32 sample count, per sample float x, y,
// direction x, direction y, speed, int32 node x, node y (28 bytes); int32
// waypoint count, per waypoint float x, y, int32 sample count (12 bytes);
// int32 node-speed count, a float each; then float move speed, own turn rate,
// turn rate in use, start heading, turn angle.

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr int64_t kSampleSize = 28;
constexpr int64_t kWaypointSize = 12;
constexpr int64_t kNodeSpeedSize = 4;
// A stretch of the path's polygon is at least this long when its direction is taken.
constexpr float kMinStretch = 0.00001f;
// A path leaving within acos(0.9) (about 25.8 degrees) of the heading starts without a turn in place.
constexpr float kStraightStartCosine = 0.9f;
// Node speeds are in 1/512 of the unit's move speed.
constexpr float kSpeedUnit = 512.0f;
// A chord shorter than this is a point: its cubic would need the square of its
// length, which underflows long before tile coordinates get this close.
constexpr float kShortestChord = 1.0e-12f;
// Beyond this a fold by steps of 2 pi would take long; no order made here comes near it.
constexpr float kFoldLimit = 64.0f * kTwoPi;

// An angle folded into -pi..pi.
float Fold(float angle) {
    if (!std::isfinite(angle))
        return 0.0f;
    if (std::fabs(angle) > kFoldLimit)
        angle = std::remainder(angle, kTwoPi);
    while (angle > kPi)
        angle -= kTwoPi;
    while (angle < -kPi)
        angle += kTwoPi;
    return angle;
}

float Sign(float value) {
    return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
}

// Ticks a turn by `angle` takes at `rate`; a rate that is not positive turns at once.
float TurnTime(float angle, float rate) {
    if (!(rate > 0.0f) || !std::isfinite(rate))
        return 0.0f;
    return std::fabs(angle / rate);
}

// The step code from one node to the next; 0 when they are not neighbours.
int32_t StepCode(const CPathNode& from, const CPathNode& to) {
    return Direction::CodeOf(static_cast<int32_t>(to.x) - from.x, static_cast<int32_t>(to.y) - from.y);
}

CVector3 HeadingVector(float heading) {
    return {std::cos(heading), std::sin(heading), 0.0f};
}

// The corner of tile (x, y) that a diagonal step in direction `code` passes.
void DiagonalCorner(int32_t code, float x, float y, float& cx, float& cy) {
    cx = (code == 6 || code == 8) ? x + 1.0f : x;
    cy = (code == 4 || code == 6) ? y + 1.0f : y;
}

// The midpoint of the edge of tile (x, y) that a straight step in direction `code` crosses.
void EdgeMidpoint(int32_t code, float x, float y, float& mx, float& my) {
    switch (code) {
    case 1:
        mx = x + 0.5f;
        my = y;
        break;
    case 3:
        mx = x;
        my = y + 0.5f;
        break;
    case 5:
        mx = x + 0.5f;
        my = y + 1.0f;
        break;
    default:
        mx = x + 1.0f;
        my = y + 0.5f;
        break;
    }
}

float ReadFiniteFloat(CStream& stream, bool& finite) {
    const float value = stream.ReadFloat();
    if (!std::isfinite(value))
        finite = false;
    return value;
}

// Reads a count and checks that the bytes left hold that many records.
bool ReadCount(CStream& stream, int64_t recordSize, int32_t& count) {
    count = stream.ReadInt32();
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
    return stream.good && count >= 0 && static_cast<int64_t>(count) * recordSize <= left;
}

} // namespace

void CCubicSegment::Setup(float startValue, float startSlope, float endValue, float endSlope, float length) {
    a = startValue;
    b = startSlope;
    if (!(length > kShortestChord) || !std::isfinite(length)) {
        c = 0.0f;
        d = 0.0f;
        return;
    }
    const float rise = (endValue - startValue) / length;
    c = (3.0f * rise - 2.0f * startSlope - endSlope) / length;
    d = (startSlope + endSlope - 2.0f * rise) / (length * length);
}

void CMotionPath::Clear() {
    samples.clear();
    waypoints.clear();
    nodeSpeeds.clear();
    cache = SSegmentCache{};
}

void CMotionPath::Build(const CMoveOrder& order) {
    Clear();
    startHeading = order.heading;
    turnAngle = 0.0f;
    turnRate = 0.0f;
    switch (order.type) {
    case MoveOrderTurn:
        turnRate = order.FloatB() != 0.0f ? order.FloatB() : ownTurnRate;
        turnAngle = Fold(std::atan2(std::sin(order.FloatA()), std::cos(order.FloatA())) - startHeading);
        break;
    case MoveOrderAim:
        turnRate = ownTurnRate;
        turnAngle = Fold(std::atan2(std::sin(order.FloatA()), std::cos(order.FloatA())) - startHeading);
        break;
    case MoveOrderPath:
        BuildPath(order);
        break;
    default:
        break;
    }
}

void CMotionPath::BuildPath(const CMoveOrder& order) {
    const CPointList& nodes = order.nodes;
    const size_t count = nodes.Count();
    // A walk without nodes stands at its start.
    if (count == 0)
        return;

    // The polygon: the start, a corner per diagonal step, an edge midpoint per
    // straight step next to a sharp turn, the destination.
    waypoints.push_back({order.startX, order.startY, 0});
    int32_t previous = 0;
    for (size_t i = 0; i < count; ++i) {
        ++waypoints.back().samples;
        nodeSpeeds.push_back(static_cast<float>(nodes[i].speed));
        if (i + 1 == count)
            break;
        const int32_t step = StepCode(nodes[i], nodes[i + 1]);
        const float x = nodes[i].x;
        const float y = nodes[i].y;
        if (Direction::IsDiagonal(step)) {
            SWaypoint corner;
            DiagonalCorner(step, x, y, corner.x, corner.y);
            waypoints.push_back(corner);
        } else if (step != 0) {
            const int32_t following = i + 2 < count ? StepCode(nodes[i + 1], nodes[i + 2]) : 0;
            const bool sharpBefore = previous != 0 && Direction::AngularDistance(previous, step) > 1;
            const bool sharpAfter = following != 0 && Direction::AngularDistance(step, following) > 1;
            if (sharpBefore || sharpAfter) {
                SWaypoint midpoint;
                EdgeMidpoint(step, x, y, midpoint.x, midpoint.y);
                waypoints.push_back(midpoint);
            }
        }
        previous = step;
    }
    waypoints.push_back({order.FloatA(), order.FloatB(), 0});

    // The samples, one per node: the first on the start point, the last on the
    // destination, those of a middle stretch at the middles of equal parts.
    const size_t stretches = waypoints.size() - 1;
    size_t node = 0;
    auto speedOf = [&](size_t index) {
        const float nodeSpeed = nodeSpeeds[std::min(index, nodeSpeeds.size() - 1)];
        return nodeSpeed * moveSpeed / kSpeedUnit;
    };
    for (size_t i = 0; i < stretches; ++i) {
        const SWaypoint& from = waypoints[i];
        const SWaypoint& to = waypoints[i + 1];
        const bool first = i == 0;
        const bool last = i + 1 == stretches;
        const float dx = to.x - from.x;
        const float dy = to.y - from.y;
        const float length = std::max(std::sqrt(dx * dx + dy * dy), kMinStretch);
        const float directionX = dx / length;
        const float directionY = dy / length;
        if (first && last && from.samples == 1) {
            samples.push_back({from.x, from.y, directionX, directionY, speedOf(0), -1, -1});
            samples.push_back({to.x, to.y, directionX, directionY, speedOf(0), -1, -1});
            ++node;
            continue;
        }
        const float lead = first ? -0.5f : 0.0f;
        const float trail = last ? 0.5f : 0.0f;
        const float parts = lead + static_cast<float>(from.samples) - trail;
        for (int32_t k = 0; k < from.samples; ++k) {
            const float fraction = (lead + static_cast<float>(k) + 0.5f) / parts;
            samples.push_back(
                {from.x + fraction * dx, from.y + fraction * dy, directionX, directionY, speedOf(node), -1, -1});
            ++node;
        }
    }

    // A bend slows the sample before it so that the turn takes at least turn / own turn rate.
    if (ownTurnRate > 0.0f && std::isfinite(ownTurnRate)) {
        for (size_t k = 0; k + 1 < samples.size(); ++k) {
            SSample& here = samples[k];
            const SSample& next = samples[k + 1];
            float turn =
                std::fabs(std::atan2(here.directionY, here.directionX) - std::atan2(next.directionY, next.directionX));
            while (turn > kTwoPi)
                turn -= kTwoPi;
            if (turn > kPi)
                turn = kTwoPi - turn;
            const float turnTime = turn / ownTurnRate;
            const float chord = std::hypot(next.x - here.x, next.y - here.y);
            if (chord / here.speed < turnTime)
                here.speed = chord / turnTime;
        }
    }

    // Close to the heading the curve leaves along it; otherwise the unit turns in place first.
    SSample& start = samples.front();
    const float h = std::atan2(start.directionY, start.directionX);
    if (std::cos(h - startHeading) > kStraightStartCosine) {
        turnAngle = 0.0f;
        start.directionX = std::cos(startHeading);
        start.directionY = std::sin(startHeading);
    } else {
        turnRate = ownTurnRate;
        turnAngle = Fold(h - startHeading);
    }

    for (size_t k = 0; k < samples.size() && k < count; ++k) {
        samples[k].nodeX = nodes[k].x;
        samples[k].nodeY = nodes[k].y;
    }
    if (count == 1) {
        samples.back().nodeX = nodes[0].x;
        samples.back().nodeY = nodes[0].y;
    }
}

void CMotionPath::SetupSegment(int32_t i, float startTime, SSegmentCache& segment) const {
    const SSample& from = samples[static_cast<size_t>(i)];
    const SSample& to = samples[static_cast<size_t>(i) + 1];
    const float length = std::hypot(to.x - from.x, to.y - from.y);
    segment.index = i;
    segment.startTime = startTime;
    segment.endTime = startTime + (length > 0.0f ? length / from.speed : 0.0f);
    segment.speed = from.speed;
    segment.xPiece.Setup(from.x, from.directionX, to.x, to.directionX, length);
    segment.yPiece.Setup(from.y, from.directionY, to.y, to.directionY, length);
}

bool CMotionPath::Advance(CWorld* world, const CMoveOrder& order, float time, SMotionPoint& out) {
    out = SMotionPoint{};
    out.x = order.startX;
    out.y = order.startY;
    const float start = static_cast<float>(order.startTick);
    const float t = std::max(time, start);
    const float e = t - start;

    switch (order.type) {
    case MoveOrderTurn:
    case MoveOrderAim: {
        const bool aim = order.type == MoveOrderAim;
        if (TurnTime(turnAngle, turnRate) >= e) {
            out.turning = true;
            out.direction = HeadingVector(startHeading + turnRate * e * Sign(turnAngle));
            return true;
        }
        out.turning = !aim;
        out.direction = HeadingVector(startHeading + turnAngle);
        return aim;
    }

    case MoveOrderFace: {
        CMapObject* object = nullptr;
        if (world && order.IntA() != -1)
            object = dynamic_cast<CMapObject*>(world->GetObjectByKey(order.IntA()));
        if (!object) {
            out.direction = HeadingVector(order.heading);
            return true;
        }
        const int32_t aimTick = order.IntB();
        const int32_t endTick = order.IntC();
        CVector3 position;
        if (static_cast<float>(aimTick) >= t)
            object->GetPosition(position, aimTick);
        else
            object->GetPosition(position);
        const float dx = 2.0f * position.x - order.startX;
        const float dy = 2.0f * position.y - order.startY;
        if (static_cast<float>(endTick) > t && endTick != order.startTick) {
            const float toward = Fold(std::atan2(dy, dx) - order.heading);
            const float part = (t - start) / static_cast<float>(endTick - order.startTick);
            out.direction = HeadingVector(order.heading + toward * part);
        } else {
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length > 0.0f)
                out.direction = {dx / length, dy / length, 0.0f};
        }
        return true;
    }

    case MoveOrderPath:
        break;

    default:
        out.direction = HeadingVector(order.heading);
        return true;
    }

    if (samples.empty()) {
        out.direction = HeadingVector(order.heading);
        out.speed = 0.0f;
        return false;
    }

    // A segment answers the times after its start up to its end; a time on a
    // boundary belongs to the segment before it, however it was reached.
    bool found = cache.index >= 0 && cache.startTime < e && e <= cache.endTime;
    if (!found) {
        int32_t i = 0;
        float segmentStart = 0.0f;
        if (cache.index < 0 || e <= cache.startTime) {
            const float turnTime = TurnTime(turnAngle, ownTurnRate);
            if (e <= turnTime) {
                out.turning = true;
                out.direction = HeadingVector(startHeading + ownTurnRate * e * Sign(turnAngle));
                return true;
            }
            segmentStart = turnTime;
        } else {
            i = cache.index;
            segmentStart = cache.startTime;
        }
        const auto last = static_cast<int32_t>(samples.size()) - 1;
        for (; i < last; ++i) {
            SSegmentCache segment;
            SetupSegment(i, segmentStart, segment);
            if (segment.endTime >= e) {
                cache = segment;
                found = true;
                break;
            }
            segmentStart = segment.endTime;
        }
    }
    if (!found) {
        const SSample& end = samples.back();
        out.x = end.x;
        out.y = end.y;
        out.direction = {end.directionX, end.directionY, 0.0f};
        out.speed = 0.0f;
        out.nodeX = end.nodeX;
        out.nodeY = end.nodeY;
        return false;
    }
    const float s = (e - cache.startTime) * cache.speed;
    const SSample& next = samples[static_cast<size_t>(cache.index) + 1];
    out.x = cache.xPiece.Value(s);
    out.y = cache.yPiece.Value(s);
    out.direction = {cache.xPiece.Slope(s), cache.yPiece.Slope(s), 0.0f};
    out.speed = cache.speed;
    out.nodeX = next.nodeX;
    out.nodeY = next.nodeY;
    return true;
}

void CMotionPath::Save(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(samples.size()));
    for (const SSample& sample : samples) {
        stream.WriteFloat(sample.x);
        stream.WriteFloat(sample.y);
        stream.WriteFloat(sample.directionX);
        stream.WriteFloat(sample.directionY);
        stream.WriteFloat(sample.speed);
        stream.WriteInt32(sample.nodeX);
        stream.WriteInt32(sample.nodeY);
    }
    stream.WriteInt32(static_cast<int32_t>(waypoints.size()));
    for (const SWaypoint& waypoint : waypoints) {
        stream.WriteFloat(waypoint.x);
        stream.WriteFloat(waypoint.y);
        stream.WriteInt32(waypoint.samples);
    }
    stream.WriteInt32(static_cast<int32_t>(nodeSpeeds.size()));
    for (float speed : nodeSpeeds)
        stream.WriteFloat(speed);
    stream.WriteFloat(moveSpeed);
    stream.WriteFloat(ownTurnRate);
    stream.WriteFloat(turnRate);
    stream.WriteFloat(startHeading);
    stream.WriteFloat(turnAngle);
}

bool CMotionPath::Load(CStream& stream) {
    bool finite = true;
    int32_t count = 0;
    if (!ReadCount(stream, kSampleSize, count))
        return false;
    std::vector<SSample> readSamples(static_cast<size_t>(count));
    for (SSample& sample : readSamples) {
        sample.x = ReadFiniteFloat(stream, finite);
        sample.y = ReadFiniteFloat(stream, finite);
        sample.directionX = ReadFiniteFloat(stream, finite);
        sample.directionY = ReadFiniteFloat(stream, finite);
        sample.speed = ReadFiniteFloat(stream, finite);
        sample.nodeX = stream.ReadInt32();
        sample.nodeY = stream.ReadInt32();
    }
    if (!ReadCount(stream, kWaypointSize, count))
        return false;
    std::vector<SWaypoint> readWaypoints(static_cast<size_t>(count));
    for (SWaypoint& waypoint : readWaypoints) {
        waypoint.x = ReadFiniteFloat(stream, finite);
        waypoint.y = ReadFiniteFloat(stream, finite);
        waypoint.samples = stream.ReadInt32();
    }
    if (!ReadCount(stream, kNodeSpeedSize, count))
        return false;
    std::vector<float> readSpeeds(static_cast<size_t>(count));
    for (float& speed : readSpeeds)
        speed = ReadFiniteFloat(stream, finite);
    const float readMoveSpeed = ReadFiniteFloat(stream, finite);
    const float readOwnTurnRate = ReadFiniteFloat(stream, finite);
    const float readTurnRate = ReadFiniteFloat(stream, finite);
    const float readStartHeading = ReadFiniteFloat(stream, finite);
    const float readTurnAngle = ReadFiniteFloat(stream, finite);
    if (!stream.good || !finite)
        return false;
    samples = std::move(readSamples);
    waypoints = std::move(readWaypoints);
    nodeSpeeds = std::move(readSpeeds);
    moveSpeed = readMoveSpeed;
    ownTurnRate = readOwnTurnRate;
    turnRate = readTurnRate;
    startHeading = readStartHeading;
    turnAngle = readTurnAngle;
    cache = SSegmentCache{};
    return true;
}
