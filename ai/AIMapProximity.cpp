// Unit proximity stamps: every unit in the object grid stamps a cone of
// values around its tile into the first proximity layer (the tiles' own
// bytes) or, when marked for it, into the second; a unit may enter a tile
// only while both layers there stay within its own limit. Stamps are placed
// and removed only through the object grid (UpdateObjectFootprint).

#include "ai/AIMap.h"

#include "world/Unit.h"

#include <algorithm>
#include <cmath>

namespace {

// Units that may block a position are looked for this far around it.
constexpr float kBlockerSearchRadius = 10.0f;
// A pin copies the second layer this many tiles each way around its tile.
constexpr int32_t kPinReach = 7;
// Pins own their stamps under keys above every unit key (units own theirs by key).
constexpr int64_t kPinOwnerBase = int64_t{1} << 32;

const CUnit* AsUnit(const CMapObject& object) {
    return object.GetClassId() == EClassId::Unit ? static_cast<const CUnit*>(&object) : nullptr;
}

// Pattern values are read back as signed bytes.
int32_t SignedValue(uint8_t value) {
    return static_cast<int8_t>(value);
}

// The tile of a pin: twice the coordinate, truncated; far points land far off the map.
int32_t PinTile(float c) {
    const float t = std::trunc(2.0f * c);
    if (!(t > -1.0e9f))
        return -1000000000;
    return static_cast<int32_t>(std::min(t, 1.0e9f));
}

} // namespace

CProximityStamp* CAIMap::GetUnitStamp(float radius) {
    const float stampRadius = CStampCache::QuantiseRadius(radius);
    if (stampRadius < 0.0f)
        return nullptr;
    return CStampCache::Get().Find(stampRadius);
}

void CAIMap::UpdateUnitStamp(CUnit& unit, bool remove) {
    // A stamp comes off where it was put: at the tile the grid entered the
    // unit under, even when the unit's position was changed behind its back.
    const bool entered = remove && unit.gridTileX != -1;
    const int32_t x = entered ? unit.gridTileX : WorldToTile(unit.localPosition.x);
    const int32_t y = entered ? unit.gridTileY : WorldToTile(unit.localPosition.y);
    CStampLayer& layer = unit.secondLayerFlag ? secondLayer : firstLayer;
    const int64_t owner = unit.GetKey();
    // Taking off what is not there changes nothing, so removal never asks the flags.
    if (remove) {
        layer.RemoveStamp(owner, x - CProximityStamp::kCentre, y - CProximityStamp::kCentre);
        return;
    }
    if (unit.noStampFlag)
        return;
    if (const CProximityStamp* stamp = GetUnitStamp(unit.radius))
        layer.AddStamp(owner, *stamp, x - CProximityStamp::kCentre, y - CProximityStamp::kCentre);
}

bool CAIMap::IsProximityFree(const CMapObject& object, int32_t x, int32_t y, int32_t& reason) const {
    reason = 0;
    if (!IsInside(x, y))
        return false;
    const CUnit* unit = AsUnit(object);
    if (!unit)
        return true;
    const int32_t limit = GetUnitProximityLimit(*unit);
    if (Tile(x, y).proximity > limit) {
        reason = 1;
        return false;
    }
    if (SecondProximity(x, y) > limit) {
        reason = 2;
        return false;
    }
    return true;
}

bool CAIMap::IsProximityFreeFrom(const CUnit& unit, int32_t x, int32_t y, int32_t& reason) const {
    reason = 0;
    if (!IsInside(x, y))
        return false;
    const int32_t limit = GetUnitProximityLimit(unit);
    const int32_t ux = WorldToTile(unit.localPosition.x);
    const int32_t uy = WorldToTile(unit.localPosition.y);
    const bool home = IsInside(ux, uy);
    const int32_t first = Tile(x, y).proximity;
    if (first > limit && (home ? Tile(ux, uy).proximity : 0) < first) {
        reason = 1;
        return false;
    }
    const int32_t second = SecondProximity(x, y);
    if (second > limit && (home ? SecondProximity(ux, uy) : 0) < second) {
        reason = 2;
        return false;
    }
    return true;
}

bool CAIMap::CanUnitStandAt(CMapObject& object, const CVector3& point) {
    const CUnit* unit = AsUnit(object);
    if (!unit)
        return true;
    // The unit's own stamp must not count against it.
    const bool entered = objectGrid.Contains(&object);
    if (entered)
        objectGrid.Remove(&object);
    const int32_t x = WorldToTile(point.x);
    const int32_t y = WorldToTile(point.y);
    int32_t reason = 0;
    const bool free = IsProximityFree(object, x, y, reason) &&
                      Tile(x, y).ClassValue(std::clamp(unit->passClass, 0, kPassClassCount - 1)) != 0;
    if (entered)
        objectGrid.Add(&object);
    return free;
}

CUnit* CAIMap::FindBlockingUnit(const CUnit& unit, const CVector3& position) const {
    // Filled and consumed within this call (nothing below searches again);
    // every walking unit asks on every step, so the storage is kept.
    static std::vector<CMapObject*> near;
    objectGrid.FindInRadius(position, near, kBlockerSearchRadius);
    const int32_t limit = GetUnitProximityLimit(unit);
    const int32_t px = WorldToTile(position.x);
    const int32_t py = WorldToTile(position.y);
    for (CMapObject* object : near) {
        CUnit* other = ToUnit(object);
        if (!other || other == &unit || other->noStampFlag)
            continue;
        if (!(CVector3::GroundDistance(other->localPosition, position) < other->radius + unit.radius))
            continue;
        const CProximityStamp* stamp = GetUnitStamp(other->radius);
        const int32_t column = px - WorldToTile(other->localPosition.x) + CProximityStamp::kCentre;
        const int32_t row = py - WorldToTile(other->localPosition.y) + CProximityStamp::kCentre;
        // Overlapping units block even where their stamp does not reach.
        if (!stamp || column < 0 || row < 0 || column >= CProximityStamp::kSize || row >= CProximityStamp::kSize ||
            SignedValue(stamp->At(row, column)) >= limit)
            return other;
    }
    return nullptr;
}

void CAIMap::PinSecondLayer(const CVector3& position, bool add) {
    const int32_t x = PinTile(position.x);
    const int32_t y = PinTile(position.y);
    const int32_t x0 = std::max(x - kPinReach, 0);
    const int32_t y0 = std::max(y - kPinReach, 0);
    const int64_t owner = kPinOwnerBase + (static_cast<int64_t>(y) << 16) + x;
    if (!add) {
        firstLayer.RemoveStamp(owner, x0, y0);
        return;
    }
    // The whole pattern is rewritten: nothing of an earlier pin may remain in it.
    pinPattern.Fill(0);
    const int32_t x1 = std::min(x + kPinReach, width - 1) - 1;
    const int32_t y1 = std::min(y + kPinReach, height - 1) - 1;
    for (int32_t ty = y0; ty <= y1; ++ty)
        for (int32_t tx = x0; tx <= x1; ++tx)
            pinPattern.At(ty - y0, tx - x0) = SecondProximity(tx, ty);
    firstLayer.AddStamp(owner, pinPattern, x0, y0);
}
