// What other code asks of the AI map about a place: passability, whether a
// unit's position is valid or where the nearest free one is, running
// ground, heights, water, ground kinds, slopes, lines of sight and the
// tiles in view. Every query answers as "outside" for a point off the map
// or not given as a number; none changes the map (the region lookups of
// FindFreePosition only run searches and reset them).
//
// Rays (LineOfSight, GetMaxStepAlong) step half a world unit at a time in
// 16.16 fixed point over tile coordinates, with heights in AI units.

#include "ai/AIMap.h"

#include "ai/VisionArea.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Light a footprint lets through, by its sight class.
constexpr float kTransparency[4] = {0.0f, 0.98f, 0.99f, 1.0f};
// A ray dimmed below this is blocked.
constexpr float kOpaque = 0.0001f;
// Rays step half a world unit; positions are 16.16 fixed point tile units.
constexpr double kStepLength = 0.5;
constexpr double kFixedOne = 65536.0;
// No ray inside a map is longer than this many steps; a longer one (an end
// point absurdly high or low) counts as leaving the map.
constexpr double kMostSteps = 1048576.0;
// GetMaxStepAlong's answer for a ray that leaves the map.
constexpr float kOffMapStep = 100.0f;
// The nine tiles a unit may stand on or step to, its own first.
constexpr int32_t kAround[9][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
// The four direct neighbours.
constexpr int32_t kNeighbours[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
// Below this height offset MarkVisibleTiles marks without a line of sight.
constexpr float kNoSightOffset = -100.0f;
constexpr int32_t kSlopeReach = 511;
// Ring offsets around a target: the whole table.
constexpr float kWholeRingTable = 1.0e20f;

int32_t ClassOf(const CUnit& unit) {
    return std::clamp(unit.passClass, 0, kPassClassCount - 1);
}

bool IsFinite(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A ray from A to B in steps of half a world unit: positions in 16.16 tile
// units, heights in 16.16 AI units, n samples after the start, the last at B.
struct SRay {
    int64_t x = 0;
    int64_t y = 0;
    int64_t h = 0;
    int64_t stepX = 0;
    int64_t stepY = 0;
    int64_t stepH = 0;
    int64_t samples = 0;
};
enum ERay { RayOnMap, RayEmpty, RayOffMap };

// Coordinates beyond these (world units, AI height units) lie off every map.
constexpr double kFarthestCoordinate = 1.0e7;
constexpr double kHighestHeight = 1.0e12;

ERay SetUpRay(const CAIMap& map, const CVector3& from, const CVector3& to, SRay& ray) {
    if (!IsFinite(from) || !IsFinite(to))
        return RayOffMap;
    const double ax = from.x;
    const double ay = from.y;
    const double bx = to.x;
    const double by = to.y;
    const double s = map.GetHeightScale();
    const double fromHeight = std::nearbyint(static_cast<double>(from.z) * s);
    const double toHeight = std::nearbyint(static_cast<double>(to.z) * s);
    if (std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by)}) > kFarthestCoordinate ||
        std::max(std::fabs(fromHeight), std::fabs(toHeight)) > kHighestHeight)
        return RayOffMap;
    const double dx = bx - ax;
    const double dy = by - ay;
    const double dz = static_cast<double>(to.z) - static_cast<double>(from.z);
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz) / kStepLength;
    if (d == 0.0)
        return RayEmpty;
    const double scale = kFixedOne / kStepLength;
    ray.x = static_cast<int64_t>(std::nearbyint(ax * scale));
    ray.y = static_cast<int64_t>(std::nearbyint(ay * scale));
    const int64_t endX = static_cast<int64_t>(std::nearbyint(bx * scale));
    const int64_t endY = static_cast<int64_t>(std::nearbyint(by * scale));
    auto inside = [&](int64_t x, int64_t y) {
        return (x >> 16) >= 0 && (y >> 16) >= 0 && (x >> 16) < map.GetWidth() && (y >> 16) < map.GetHeight();
    };
    if (!inside(ray.x, ray.y) || !inside(endX, endY) || d > kMostSteps)
        return RayOffMap;
    ray.samples = static_cast<int64_t>(std::nearbyint(d));
    ray.stepX = static_cast<int64_t>(std::nearbyint(dx / d * scale));
    ray.stepY = static_cast<int64_t>(std::nearbyint(dy / d * scale));
    ray.stepH = static_cast<int64_t>(std::nearbyint((toHeight - fromHeight) * kFixedOne / d));
    ray.h = static_cast<int64_t>(fromHeight) * 65536 + ray.stepH;
    return RayOnMap;
}

} // namespace

// ---- Passability ----------------------------------------------------------------------

bool CAIMap::IsPassable(int32_t passClass, const CVector3& point) const {
    const int32_t x = WorldToTile(point.x);
    const int32_t y = WorldToTile(point.y);
    if (passClass < 0 || passClass >= kPassClassCount || !IsInside(x, y))
        return false;
    return Tile(x, y).ClassValue(passClass) != 0;
}

bool CAIMap::IsUnitOnPassable(const CUnit& unit) const {
    return IsPassable(ClassOf(unit), unit.localPosition);
}

bool CAIMap::IsPositionValid(const CUnit& unit) const {
    const int32_t x = WorldToTile(unit.localPosition.x);
    const int32_t y = WorldToTile(unit.localPosition.y);
    if (!IsInside(x, y))
        return false;
    const int32_t passClass = ClassOf(unit);
    const int32_t* slope = GetSlopeCentre(passClass);
    const int32_t ground = Tile(x, y).ground;
    for (const auto& offset : kAround) {
        const int32_t tx = x + offset[0];
        const int32_t ty = y + offset[1];
        if (!IsInside(tx, ty) || Tile(tx, ty).ClassValue(passClass) == 0)
            continue;
        const int32_t rise = static_cast<int32_t>(Tile(tx, ty).ground) - ground;
        if (rise >= -kSlopeReach && rise <= kSlopeReach && slope[rise] > 0)
            return true;
    }
    return false;
}

bool CAIMap::FindFreePosition(const CUnit& unit, const CVector3& from, CVector3& target) {
    const int32_t fx = WorldToTile(from.x);
    const int32_t fy = WorldToTile(from.y);
    if (fx < 1 || fy < 1 || fx > width - 2 || fy > height - 2)
        return false;
    const int32_t passClass = ClassOf(unit);
    const int32_t region = pathFinder.GetRegionAt(passClass, fx, fy);
    const int32_t tx = WorldToTile(target.x);
    const int32_t ty = WorldToTile(target.y);
    auto acceptable = [&](int32_t x, int32_t y) {
        int32_t reason = 0;
        if (!IsProximityFree(unit, x, y, reason) || Tile(x, y).ClassValue(passClass) == 0)
            return false;
        return region == 0 || pathFinder.GetRegionAt(passClass, x, y) == region;
    };
    // The target's own tile first: the ring table orders the tiles of equal
    // distance its own way, and a target that will do stays as it is.
    if (acceptable(tx, ty))
        return true;
    for (const int32_t offset : CObjectGrid::GetRingOffsets(nullptr, kWholeRingTable)) {
        const int32_t x = tx + CObjectGrid::RingDx(offset);
        const int32_t y = ty + CObjectGrid::RingDy(offset);
        if ((x != tx || y != ty) && acceptable(x, y)) {
            target.x = TileCentre(x);
            target.y = TileCentre(y);
            return true;
        }
    }
    return false;
}

bool CAIMap::IsOnEasyGround(const CUnit& unit) const {
    const int32_t x = WorldToTile(unit.localPosition.x);
    const int32_t y = WorldToTile(unit.localPosition.y);
    if (!IsInside(x, y))
        return false;
    const int32_t passClass = ClassOf(unit);
    if (IsDangerTile(x, y)) {
        int32_t cost = 0;
        const int32_t classHeight =
            static_cast<int32_t>(std::nearbyint(static_cast<double>(GetClassHeight(passClass)) * heightScale));
        ComputeClassValue(passClass, classHeight, x, y, &cost);
        return cost < kHardGroundCost;
    }
    const int32_t cost = stepCost[static_cast<size_t>(Tile(x, y).ClassValue(passClass))];
    return cost > 0 && cost < kHardGroundCost;
}

// ---- Ground ------------------------------------------------------------------------------

float CAIMap::GetSurfaceHeight(const CVector3& point) const {
    const int32_t x = WorldToTile(point.x);
    const int32_t y = WorldToTile(point.y);
    if (!IsInside(x, y))
        return 0.0f;
    const SAITile& tile = Tile(x, y);
    return static_cast<float>(tile.ground + tile.Depth()) / heightScale;
}

bool CAIMap::IsInWater(const CVector3& point) const {
    const int32_t x = WorldToTile(point.x);
    const int32_t y = WorldToTile(point.y);
    return IsInside(x, y) && Tile(x, y).IsWater();
}

int32_t CAIMap::GetTileKind(const CVector3& point) const {
    const int32_t x = WorldToTile(point.x);
    const int32_t y = WorldToTile(point.y);
    if (!IsInside(x, y))
        return -1;
    return static_cast<int32_t>(Info(x, y) & TileInfo::kKindMask);
}

const STileKind& CAIMap::GetTileKindRecord(const CVector3& point) const {
    const int32_t kind = GetTileKind(point);
    return GetKind(kind < 0 ? 0 : kind);
}

float CAIMap::GetSlopeAt(const CVector3& point) const {
    const int32_t x = WorldToTile(point.x);
    const int32_t y = WorldToTile(point.y);
    if (x < 1 || y < 1 || x > width - 2 || y > height - 2)
        return 0.0f;
    const int32_t ground = Tile(x, y).ground;
    int32_t steepest = 0;
    for (const auto& offset : kNeighbours)
        steepest =
            std::max(steepest, std::abs(static_cast<int32_t>(Tile(x + offset[0], y + offset[1]).ground) - ground));
    return static_cast<float>(steepest) / heightScale;
}

// ---- Rays ----------------------------------------------------------------------------------

float CAIMap::LineOfSight(const CVector3& from, const CVector3& to) const {
    SRay ray;
    switch (SetUpRay(*this, from, to, ray)) {
    case RayEmpty:
        return 1.0f;
    case RayOffMap:
        return 0.0f;
    default:
        break;
    }
    if (ray.samples < 1)
        return 1.0f;
    float light = 1.0f;
    ray.x += ray.stepX;
    ray.y += ray.stepY;
    for (int64_t sample = 0; sample < ray.samples; ++sample) {
        const int64_t tx = ray.x >> 16;
        const int64_t ty = ray.y >> 16;
        // Rounding can carry the last samples a hair past an end on the map's edge.
        if (tx < 0 || ty < 0 || tx >= width || ty >= height)
            return 0.0f;
        const int32_t x = static_cast<int32_t>(tx);
        const int32_t y = static_cast<int32_t>(ty);
        const int64_t h = ray.h >> 16;
        if (int64_t{Tile(x, y).ground} >= h)
            return 0.0f;
        ForEachFootprint(x, y, [&](const SFootprintRecord& record) {
            if (record.upper >= h && h >= record.lower)
                light *= kTransparency[record.flags & 0x3];
        });
        if (light < kOpaque)
            return 0.0f;
        ray.h += ray.stepH;
        ray.x += ray.stepX;
        ray.y += ray.stepY;
    }
    return light;
}

float CAIMap::GetMaxStepAlong(const CVector3& from, const CVector3& to) const {
    SRay ray;
    switch (SetUpRay(*this, from, to, ray)) {
    case RayEmpty:
        return 1.0f;
    case RayOffMap:
        return kOffMapStep;
    default:
        break;
    }
    int64_t tx = ray.x >> 16;
    int64_t ty = ray.y >> 16;
    int32_t previous = Tile(static_cast<int32_t>(tx), static_cast<int32_t>(ty)).ground;
    int32_t steepest = 0;
    for (int64_t sample = 0; sample < ray.samples; ++sample) {
        ray.x += ray.stepX;
        ray.y += ray.stepY;
        tx = ray.x >> 16;
        ty = ray.y >> 16;
        if (tx < 0 || ty < 0 || tx >= width || ty >= height)
            return kOffMapStep;
        const int32_t ground = Tile(static_cast<int32_t>(tx), static_cast<int32_t>(ty)).ground;
        steepest = std::max(steepest, std::abs(ground - previous));
        previous = ground;
    }
    return static_cast<float>(steepest) / heightScale;
}

void CAIMap::MarkVisibleTiles(const CVector3& from, float radius, const CVector3& direction, float coneLimit,
                              float heightOffset, CVisionArea& area) const {
    const int32_t ax = WorldToTile(from.x);
    const int32_t ay = WorldToTile(from.y);
    // Tiles farther than the map is wide are never on it: the half size
    // need not grow beyond that.
    const float wanted = std::isfinite(radius) ? std::nearbyint(2.0f * radius - 0.5f) + 1.0f : 0.0f;
    const int32_t half = static_cast<int32_t>(std::clamp(wanted, 0.0f, static_cast<float>(std::max(width, height))));
    area.Extend(ax, ay, half);
    const int32_t x0 = std::max(ax - half, 0);
    const int32_t x1 = std::min(ax + half - 1, width - 1);
    const int32_t y0 = std::max(ay - half, 0);
    const int32_t y1 = std::min(ay + half - 1, height - 1);
    for (int32_t j = y0; j <= y1; ++j)
        for (int32_t i = x0; i <= x1; ++i) {
            const float px = static_cast<float>(i) * 0.5f;
            const float py = static_cast<float>(j) * 0.5f;
            const float dx = px - from.x;
            const float dy = py - from.y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (!(distance <= radius))
                continue;
            if (!(coneLimit <= -1.0f ||
                  coneLimit * distance <= direction.x * dx + direction.y * dy - direction.z * from.z))
                continue;
            if (heightOffset < kNoSightOffset ||
                radius * LineOfSight(from, {px, py, heightOffset + GetGroundHeight(i, j)}) >= distance)
                area.Mark(i, j);
        }
}
