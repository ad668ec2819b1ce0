#pragma once

// The two sides of the unit tests' and benches' fights, as map-object
// records: town guards for side 0, grey wolves for side 1.

#include "core/Math.h"
#include "world/MapObjectRecords.h"

#include <cstdint>

// Fills a new record with a unit of side 0 (town guards) or side 1 (grey
// wolves); records are chunk streams and cannot be copied or moved.
inline void FillSideRecord(CMobUnitRecord& record, int side, const CVector3& position) {
    record.kindCode = side == 0 ? 50 : 51;
    record.unitPrototypeName = side == 0 ? "town_guard" : "grey_wolf";
    record.modelName = "none";
    record.player = static_cast<uint8_t>(side);
    record.active = true;
    record.position = position;
    record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
}
