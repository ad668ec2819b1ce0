/*
 * Saves and restores a waypoint, with the stop list handled by static functions that need no
 * position. The data version decides on both sides whether a stop carries its look byte, so writer
 * and reader must test the same constant and keep the same field order.
 */
#include "ai/Waypoint.h"

#include "ai/SavedStateReader.h"
#include "net/Stream.h"
#include "net/StreamVector.h"

void CWaypoint::WriteStops(CStream& stream, const std::vector<CWaypointStop>& stops) {
    const bool withLook = stream.dataVersion >= kLookFlagVersion;
    stream.WriteInt32(static_cast<int32_t>(stops.size()));
    for (const CWaypointStop& stop : stops) {
        stream.WriteFloat(stop.heading);
        stream.WriteFloat(stop.turnRate);
        stream.WriteFloat(stop.duration);
        if (withLook)
            stream.WriteUInt8(stop.look);
    }
}

std::vector<CWaypointStop> CWaypoint::ReadStops(CSavedStateReader& reader) {
    const bool withLook = reader.Version() >= kLookFlagVersion;
    // A stop takes three 4-byte floats, 12 bytes, or 13 with the look byte.
    const int32_t count = reader.Count(withLook ? 13 : 12, "waypoint stops");
    std::vector<CWaypointStop> stops(static_cast<size_t>(count));
    for (CWaypointStop& stop : stops) {
        stop.heading = reader.Float("stop heading");
        stop.turnRate = reader.Float("stop turn rate");
        stop.duration = reader.Float("stop duration");
        stop.look = withLook ? reader.Byte("stop look flag") : 0;
    }
    return stops;
}

void CWaypoint::Write(CStream& stream) const {
    WriteVector(stream, position);
    WriteStops(stream, stops);
}

void CWaypoint::Read(CSavedStateReader& reader) {
    const CVector3 at = reader.Vector("waypoint position");
    std::vector<CWaypointStop> read = ReadStops(reader);
    // Assigned after both reads, so an exception from either leaves the waypoint as it was.
    position = at;
    stops = std::move(read);
}
