#pragma once

// CMotionPath: the trajectory a unit follows, built from its CMoveOrder. It
// answers where the unit is, which way it faces and how fast it moves at any
// moment, also between ticks. Every unit owns one and rebuilds it whenever its
// order changes, on the server and on every client from the same replicated
// order, so both ends move the unit identically without sending positions.
//
// A path order becomes a smooth curve from the start point through the tile
// corners (diagonal steps) and edge midpoints (next to sharp turns) to the
// destination: one sample per path node, joined by cubic pieces over the chord
// between samples. A walk that starts away from the unit's heading first
// turns in place; turns in place run at the unit's turn rate.
//
// Positions are AI tile coordinates (twice world coordinates), speeds tile
// coordinates per tick, turn rates radians per tick, headings radians (0
// faces +x). Advance changes nothing but its segment cache, so it answers the
// same for the same time whatever was asked before. A turn rate that is not
// positive makes every turn instant (a unit that cannot turn is not held in
// place for ever). Main thread only.

#include "ai/MoveOrder.h"
#include "core/Math.h"

#include <cstdint>
#include <vector>

class CStream;
class CWorld;

// A cubic p(s) = a + b s + c s^2 + d s^3 over the arc parameter s in 0..L that
// meets both ends with both slopes (the cubic Hermite piece).
class CCubicSegment {
public:
    // A chord of (next to) no length keeps the start value and slope.
    void Setup(float startValue, float startSlope, float endValue, float endSlope, float length);
    float Value(float s) const { return a + s * (b + s * (c + s * d)); }
    float Slope(float s) const { return b + s * (2.0f * c + s * 3.0f * d); }

    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;
};

// Where a unit following an order is at one moment.
struct SMotionPoint {
    // The unit turns in place.
    bool turning = false;
    // Tile coordinates.
    float x = 0.0f;
    float y = 0.0f;
    // The facing (a path's tangent, not always of unit length); z is 0.
    CVector3 direction;
    float speed = 0.1f;
    // The path node the unit is heading for; -1, -1 when there is none.
    int32_t nodeX = -1;
    int32_t nodeY = -1;
};

class CMotionPath {
public:
    // A point of the curve, one per path node (28 bytes saved).
    struct SSample {
        float x = 0.0f;
        float y = 0.0f;
        float directionX = 0.0f;
        float directionY = 0.0f;
        float speed = 0.0f;
        int32_t nodeX = -1;
        int32_t nodeY = -1;
        bool operator==(const SSample&) const = default;
    };
    // A corner of the path's polygon and the samples on the stretch to the next (12 bytes saved).
    struct SWaypoint {
        float x = 0.0f;
        float y = 0.0f;
        int32_t samples = 0;
        bool operator==(const SWaypoint&) const = default;
    };

    // Both speeds of a new unit's path.
    static constexpr float kInitialSpeed = 0.1f;

    // No samples, waypoints or node speeds; no cached segment.
    void Clear();
    // Rebuilds the trajectory of the order with the current move speed and own turn rate.
    void Build(const CMoveOrder& order);
    // The unit's state at `time` (ticks, fractions allowed) under `order`, the
    // order the path was built from. False once the order is done: a turn has
    // been made or a walk has arrived. A face order looks its object up in
    // `world` (none: it faces the order's heading).
    bool Advance(CWorld* world, const CMoveOrder& order, float time, SMotionPoint& out);

    // Sample count and samples, waypoint count and waypoints, node-speed count
    // and speeds, then move speed, own turn rate, turn rate in use, start
    // heading, turn angle; little-endian.
    void Save(CStream& stream) const;
    // False, with the path unchanged, when the record is damaged (a count the
    // bytes left cannot hold, a value that is not finite, a record cut short).
    bool Load(CStream& stream);

    const std::vector<SSample>& GetSamples() const { return samples; }
    const std::vector<SWaypoint>& GetWaypoints() const { return waypoints; }
    float GetTurnAngle() const { return turnAngle; }

    // Set by the unit before every build, from its pose.
    float moveSpeed = kInitialSpeed;
    float ownTurnRate = kInitialSpeed;

private:
    struct SSegmentCache {
        int32_t index = -1;
        float startTime = 0.0f;
        float endTime = 0.0f;
        float speed = 0.0f;
        CCubicSegment xPiece;
        CCubicSegment yPiece;
    };

    void BuildPath(const CMoveOrder& order);
    // Sets up the segment from sample i to i + 1 starting at `startTime` in `segment`.
    void SetupSegment(int32_t i, float startTime, SSegmentCache& segment) const;

    std::vector<SSample> samples;
    std::vector<SWaypoint> waypoints;
    std::vector<float> nodeSpeeds;
    float turnRate = 0.0f;
    float startHeading = 0.0f;
    float turnAngle = 0.0f;
    SSegmentCache cache;
};
