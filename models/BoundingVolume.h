#pragma once

// CBoundingVolume: the bounds of a figure, of a skeleton part or of a whole
// object: a sphere and a box around a centre, and the offset of the part in
// its object. Plain data, copied freely; in memory only, never written as it
// lies (a stored record is 56 bytes, field by field: flags, centre, radius,
// box minimum, box maximum, offset).

#include "core/Math.h"

#include <cstdint>

struct CBoundingVolume {
    static constexpr int32_t kRecordSize = 56;

    enum : int32_t {
        SphereValid = 0x1,
        BoxValid = 0x2,
        OffsetValid = 0x4,
        // Body-part marks given by a part's name.
        PartMarkCrown = 0x90,
        PartMarkBase = 0x400,
        PartMarkEmpty = 0x890,
    };

    void Clear() { *this = CBoundingVolume{}; }

    int32_t flags = 0;
    CVector3 centre;
    float radius = 0.0f;
    // Box corners relative to the centre.
    CVector3 boxMin;
    CVector3 boxMax;
    // The part's or figure's place in its object.
    CVector3 offset;
};
