#pragma once

// CBoundingVolume: the bounds of a figure, a terrain sector, the sky or a
// whole object: a sphere and a box around a centre, and an anchor position the
// object model stores with the volume. The renderer tests it against the view
// before drawing. Plain data, copied freely; in memory only, never written as
// it lies (a stored record is 56 bytes, field by field: flags, centre, radius,
// box minimum, box maximum, anchor).

#include "core/Math.h"

#include <cstdint>

struct CBoundingVolume {
    static constexpr int32_t kRecordSize = 56;

    enum : int32_t {
        SphereValid = 0x1,
        BoxValid = 0x2,
        // The anchor (`offset`) holds the part's place in its object.
        OffsetValid = 0x4,
        AnchorValid = OffsetValid,
        // Body-part marks the object model gives by a part's name; the model
        // code neither sets nor reads them.
        PartMarkCrown = 0x90,
        PartMarkBase = 0x400,
        PartMarkEmpty = 0x890,
    };

    // Every field 0.
    void Clear() { *this = CBoundingVolume{}; }
    // Box corners as offsets from the centre; marks the box valid.
    void SetBox(const CVector3& minimum, const CVector3& maximum) {
        boxMin = minimum;
        boxMax = maximum;
        flags |= BoxValid;
    }

    int32_t flags = 0;
    CVector3 centre;
    float radius = 0.0f;
    // Box corners relative to the centre: a corner is centre + boxMin or boxMax, axis by axis.
    CVector3 boxMin;
    CVector3 boxMax;
    // The anchor position: the part's or figure's place in its object.
    CVector3 offset;
};
