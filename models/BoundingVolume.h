#pragma once

// CBoundingVolume: the bounds of a figure, a terrain sector, the sky or a
// whole object: a sphere and a box around a centre, and an anchor position the
// object model stores with the volume. The renderer tests it against the view
// before drawing. Plain data, copied freely; in memory only, never written as
// it lies (a stored record is 56 bytes, field by field: flags, centre, radius,
// box minimum, box maximum, anchor).

#include "core/Math.h"
#include "core/TransformTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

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

// The volume's sphere and box around the first `count` positions (flags
// sphere and box valid; the count is clamped to the blocks' lanes); no
// positions clear both flags. Figures fit themselves with it and the
// renderer's pipeline answers it, so both get the same bits. Inline: the
// renderer's library sits below the models' and cannot link to them.
inline void ComputeBounds(CBoundingVolume& volume, std::span<const SPositionBlock> blocks, int32_t count) {
    const int64_t available = static_cast<int64_t>(blocks.size()) * SPositionBlock::kLanes;
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(count, 0, available));
    volume.flags &= ~(CBoundingVolume::SphereValid | CBoundingVolume::BoxValid);
    if (n == 0)
        return;
    CVector3 lo = blocks[0].Get(0);
    CVector3 hi = lo;
    for (int32_t i = 1; i < n; ++i) {
        const CVector3 p = blocks[i / 4].Get(i % 4);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const CVector3 centre = CVector3::Scale(CVector3::Add(lo, hi), 0.5f);
    float radiusSquared = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const CVector3 d = CVector3::Subtract(blocks[i / 4].Get(i % 4), centre);
        radiusSquared = std::max(radiusSquared, CVector3::Dot(d, d));
    }
    volume.centre = centre;
    volume.radius = std::sqrt(radiusSquared);
    volume.boxMin = CVector3::Subtract(lo, centre);
    volume.boxMax = CVector3::Subtract(hi, centre);
    volume.flags |= CBoundingVolume::SphereValid | CBoundingVolume::BoxValid;
}
