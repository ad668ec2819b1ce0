// Open-plane answers of the AI map that the unit server calls until the
// real path requests and queries are built: every point near the origin is
// passable, paths are straight lines, lines of sight are free.

#include "ai/AIMap.h"

#include "ai/MovePlan.h"
#include "world/Unit.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A path limit at or above this means "no limit" to the callers.
constexpr float kNoLimit = 1000000.0f;

int32_t WorldTick(const CUnit& unit) {
    const CWorld* world = unit.GetWorld();
    return world ? world->tickCounter : 0;
}

} // namespace

bool CAIMap::IsInside(const CVector3& point) const {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::fabs(point.x) <= kHalfSize &&
           std::fabs(point.y) <= kHalfSize;
}

bool CAIMap::IsPositionValid(const CUnit& unit) const {
    return IsInside(unit.localPosition);
}

bool CAIMap::IsUnitOnPassable(const CUnit& unit) const {
    return IsInside(unit.localPosition);
}

bool CAIMap::IsInWater(const CVector3& /*point*/) const {
    return false;
}

int32_t CAIMap::IsPassable(int32_t /*passClass*/, const CVector3& point) const {
    return IsInside(point) ? 1 : 0;
}

bool CAIMap::FindFreePosition(const CUnit& /*unit*/, const CVector3& point, CVector3& out) const {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return false;
    out = {std::clamp(point.x, -kHalfSize, kHalfSize), std::clamp(point.y, -kHalfSize, kHalfSize), point.z};
    return true;
}

bool CAIMap::FindPath(const CUnit& unit, const CVector3& target, CMovePlan& plan, float limit, int32_t /*flags*/) {
    const CVector3 start = unit.localPosition;
    const CVector3 end{target.x, target.y, start.z};
    plan.order.position = start;
    plan.walkTarget = {target.x, target.y, limit};
    const float length = CVector3::GroundDistance(start, end);
    if (!IsInside(end) || !std::isfinite(length) || (limit > 0.0f && limit < kNoLimit && length > limit)) {
        plan.order.path.clear();
        plan.targetUnreachable = true;
        return false;
    }
    plan.order.type = MoveOrderPath;
    plan.order.path.assign(1, end);
    plan.order.startTick = WorldTick(unit);
    plan.order.endTick = 0;
    plan.order.targetKey = -1;
    plan.endCellColumn = ToCell(end.x);
    plan.endCellRow = ToCell(end.y);
    plan.finalLeg = true;
    plan.targetUnreachable = false;
    plan.completed = false;
    plan.pathCost = length;
    return true;
}

bool CAIMap::ContinuePath(const CUnit& unit, CMovePlan& plan) {
    if (!plan.finalLeg)
        return FindPath(unit, plan.walkTarget, plan, kNoLimit, 0);
    const bool wasOpen = !plan.completed;
    plan.completed = true;
    return wasOpen;
}

bool CAIMap::CanRunAt(const CUnit& /*unit*/) const {
    return true;
}

float CAIMap::LineOfSight(const CVector3& from, const CVector3& to) const {
    const bool finite = std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(from.z) &&
                        std::isfinite(to.x) && std::isfinite(to.y) && std::isfinite(to.z);
    return finite ? 1.0f : 0.0f;
}
