#pragma once

// CWaypoint: where a walk of the AI goes and what the unit does there: a
// position (world units) and the stops played on arrival, in order. The
// element of a patrol route and the waypoint of a controller's walk order.
//
// Saved form (little-endian): position (3 f32), i32 stop count n, n stops of
// heading f32, turn rate f32, duration f32 and (from data version 68) the
// look flag u8. Written in the form of the stream's data version.

#include "core/Math.h"

#include <cstdint>
#include <vector>

class CSavedStateReader;
class CStream;

struct CWaypointStop {
    // Radians from the +x axis (atan2).
    float heading = 0.0f;
    // 0: the unit turns at its own rate.
    float turnRate = 0.0f;
    // Ticks.
    float duration = 0.0f;
    // Set: the unit halts in place at the stop.
    uint8_t look = 0;

    bool operator==(const CWaypointStop&) const = default;
};

struct CWaypoint {
    // The first data version whose stops carry the look flag.
    static constexpr int32_t kLookFlagVersion = 68;

    CVector3 position;
    std::vector<CWaypointStop> stops;

    // The stops alone (count, then the records).
    static void WriteStops(CStream& stream, const std::vector<CWaypointStop>& stops);
    static std::vector<CWaypointStop> ReadStops(CSavedStateReader& reader);
    void Write(CStream& stream) const;
    void Read(CSavedStateReader& reader);
};
