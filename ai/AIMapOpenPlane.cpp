// Open-plane answers of the AI map that the unit server calls until the
// real path requests and queries are built: every point near the origin is
// passable, paths are straight runs of tiles handed to the plan in slices,
// lines of sight are free.

#include "ai/AIMap.h"

#include "ai/MovePlan.h"
#include "world/Unit.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// A path limit at or above this means "no limit" to the callers.
constexpr float kNoLimit = 1000000.0f;

int32_t WorldTick(const CUnit& unit) {
    const CWorld* world = unit.GetWorld();
    return world ? world->tickCounter : 0;
}

// An order receives at most this many nodes of a plan at a time.
constexpr size_t kSliceNodes = 32;
// Path costs on the local path finder's scale: a straight and a diagonal step.
constexpr int32_t kStraightStepCost = 1024;
constexpr int32_t kDiagonalStepCost = 1448;
// Targets farther than this from the origin (squared, world units) are refused.
constexpr float kFarthestTargetSquared = 100000000.0f;
// A walk shorter than this (squared, tile coordinates) has nothing to do.
constexpr float kShortestWalkSquared = 0.001f;

// Whether a tile coordinate fits a path node.
bool FitsNode(int32_t tile) {
    return tile >= INT16_MIN && tile <= INT16_MAX;
}

// The tiles of the straight run from (x0, y0) to (x1, y1), both included,
// each a neighbour of the one before.
void StraightRun(int32_t x0, int32_t y0, int32_t x1, int32_t y1, CPointList& out) {
    const int64_t dx = static_cast<int64_t>(x1) - x0;
    const int64_t dy = static_cast<int64_t>(y1) - y0;
    const int64_t steps = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    out.Clear();
    for (int64_t k = 0; k <= steps; ++k) {
        CPathNode node;
        if (steps == 0) {
            node.x = static_cast<int16_t>(x0);
            node.y = static_cast<int16_t>(y0);
        } else {
            // Rounded to the nearest tile: floor((2 d k + n) / 2n).
            const double fx = std::floor(static_cast<double>(2 * dx * k + steps) / static_cast<double>(2 * steps));
            const double fy = std::floor(static_cast<double>(2 * dy * k + steps) / static_cast<double>(2 * steps));
            node.x = static_cast<int16_t>(x0 + static_cast<int64_t>(fx));
            node.y = static_cast<int16_t>(y0 + static_cast<int64_t>(fy));
        }
        node.speed = CMovePlan::kNormalSpeed;
        out.PushBack(node);
    }
}

int32_t RunCost(const CPointList& nodes) {
    int32_t cost = 0;
    for (size_t i = 1; i < nodes.Count(); ++i) {
        const bool diagonal = nodes[i].x != nodes[i - 1].x && nodes[i].y != nodes[i - 1].y;
        cost += diagonal ? kDiagonalStepCost : kStraightStepCost;
    }
    return cost;
}

// Hands the order the next slice of the planned nodes, starting where the
// unit stands: the last node of a slice that does not reach the end stays
// planned, to start the next slice, and the slice ends on its centre.
void HandOutSlice(const CUnit& unit, CMovePlan& plan) {
    plan.order.Clear();
    plan.order.SetStand(unit.localPosition, unit.GetHeading(), WorldTick(unit) - 1);
    while (plan.order.nodes.Count() < kSliceNodes && !plan.plannedNodes.Empty()) {
        plan.order.nodes.PushBack(plan.plannedNodes.Front());
        plan.plannedNodes.PopFront();
    }
    float targetX = plan.finalX;
    float targetY = plan.finalY;
    if (plan.plannedNodes.Empty()) {
        plan.lastSlice = 1;
    } else {
        plan.lastSlice = 0;
        const CPathNode& handover = plan.order.nodes.Back();
        plan.plannedNodes.PushFront(handover);
        targetX = static_cast<float>(handover.x) + 0.5f;
        targetY = static_cast<float>(handover.y) + 0.5f;
    }
    plan.order.SetPath(targetX, targetY);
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
    plan.requestedTarget = target;
    plan.retryB = 0;
    const CVector3 start = unit.localPosition;
    const float length = CVector3::GroundDistance(start, target);
    const bool far = !(target.x * target.x + target.y * target.y <= kFarthestTargetSquared);
    const float endX = 2.0f * target.x;
    const float endY = 2.0f * target.y;
    const float gapX = endX - 2.0f * start.x;
    const float gapY = endY - 2.0f * start.y;
    const int32_t fromX = WorldToTile(start.x);
    const int32_t fromY = WorldToTile(start.y);
    if (far || !IsInside(target) || !FitsNode(fromX) || !FitsNode(fromY) || !std::isfinite(length) ||
        (limit > 0.0f && limit < kNoLimit && length > limit) || gapX * gapX + gapY * gapY < kShortestWalkSquared) {
        plan.incomplete = 1;
        return false;
    }
    // A straight run always reaches its target.
    plan.incomplete = 0;
    plan.finalX = endX;
    plan.finalY = endY;
    StraightRun(fromX, fromY, WorldToTile(target.x), WorldToTile(target.y), plan.plannedNodes);
    plan.refineCost = RunCost(plan.plannedNodes);
    HandOutSlice(unit, plan);
    return true;
}

bool CAIMap::ContinuePath(const CUnit& unit, CMovePlan& plan) {
    if (plan.incomplete && plan.plannedNodes.Empty())
        return FindPath(unit, plan.requestedTarget, plan, kNoLimit, 0);
    const bool wasLast = plan.lastSlice != 0;
    HandOutSlice(unit, plan);
    if (plan.incomplete)
        plan.lastSlice = 0;
    return !wasLast;
}

bool CAIMap::CanRunAt(const CUnit& /*unit*/) const {
    return true;
}

float CAIMap::LineOfSight(const CVector3& from, const CVector3& to) const {
    const bool finite = std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(from.z) &&
                        std::isfinite(to.x) && std::isfinite(to.y) && std::isfinite(to.z);
    return finite ? 1.0f : 0.0f;
}
