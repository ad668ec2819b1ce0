// Path requests of the AI map: a unit asks for a way to a point and gets
// the tiles to walk in its CMovePlan, handed to the plan's order a slice at
// a time. Short requests run the two window searches toward each other;
// long ones take a chain of sectors from the sector graph and walk its
// portals with the forward window, re-centring it leg by leg and writing
// every leg into the map's direction grid, from which the path is traced.
// Both kinds are then smoothed by the local path finder.
//
// A request never leaves a search running or the unit out of the object
// grid, and never loops without bound: retries round unreachable portals
// stop after kMaxRetries sectors, traces after as many steps as the map
// has tiles, destination rings at the map's far side.

#include "ai/AIMap.h"

#include "ai/MovePlan.h"
#include "ai/PathNode.h"
#include "world/Unit.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Targets farther than this from the origin (squared, world units) are refused.
constexpr float kFarthestTargetSquared = 100000000.0f;
// A walk shorter than this (squared, tile coordinates) has nothing to do.
constexpr float kShortestWalkSquared = 0.001f;
// Requests up to this many octile steps try the two-ended window search first.
constexpr int32_t kLocalReach = 24;
// A long walk that stops short still makes a partial path after more steps than this.
constexpr int32_t kPartialProgress = 15;
// The path limit of a search made again for a partial path: none.
constexpr float kNoLimit = 1000000.0f;
// The direction grid is cleared this far before and after a sector chain's tiles.
constexpr int32_t kCorridorBefore = 32;
constexpr int32_t kCorridorAfter = 40;
// An adjusted destination lies this far from its tile's centre toward the
// point it replaces (just inside the tile).
constexpr float kTowardTarget = 0.49f;
// A long request that keeps meeting unreachable portals gives up after
// excluding this many sectors: each retry is a whole search, and a request
// must stay within a tick's budget.
constexpr size_t kMaxRetries = 32;
// Ring offsets around an unreachable waypoint: the whole table.
constexpr float kWholeRingTable = 1.0e20f;
// A node's speed when a step leaves the slope table: the unit's own.
constexpr uint16_t kNormalSpeed = CMovePlan::kNormalSpeed;
// Mark bits of a node: the tile is water, the step onto it is costly.
constexpr int16_t kWaterMark = 1;
constexpr int16_t kCostlyMark = 2;
// Half the span of the slope tables.
constexpr int32_t kSlopeReach = 511;
// Marks CanReachRegion leaves in the direction grid.
constexpr uint8_t kMarkReachable = 1;
constexpr uint8_t kMarkUnreachable = 2;

// Octile steps between two tiles: the straight part plus the diagonal part
// at 1448 / 1024 a step.
int64_t Octile(int64_t dx, int64_t dy) {
    const int64_t ax = dx < 0 ? -dx : dx;
    const int64_t ay = dy < 0 ? -dy : dy;
    return (ax > ay ? ax - ay : ay - ax) + ((std::min(ax, ay) * 1448) >> 10);
}

int32_t WorldTick(const CUnit& unit) {
    const CWorld* world = unit.GetWorld();
    return world ? world->tickCounter : 0;
}

int32_t ClassOf(const CUnit& unit) {
    return std::clamp(unit.passClass, 0, kPassClassCount - 1);
}

// The tile of a coordinate already in tile units: round(t - 0.5), far
// values (and values that are not numbers) far off any map.
int32_t TileOf(float t) {
    const float r = std::nearbyint(t - 0.5f);
    if (!(r > -1.0e9f))
        return -1000000000;
    if (r > 1.0e9f)
        return 1000000000;
    return static_cast<int32_t>(r);
}

CPathNode MakeNode(int32_t x, int32_t y) {
    CPathNode node;
    node.x = static_cast<int16_t>(x);
    node.y = static_cast<int16_t>(y);
    node.speed = kNormalSpeed;
    return node;
}

// The direction code whose step points most nearly along the heading (1
// for a heading without length).
int32_t HeadingCode(const CVector3& heading) {
    int32_t best = 1;
    float bestDot = -std::numeric_limits<float>::infinity();
    for (int32_t code = 1; code <= 8; ++code) {
        const float scale = Direction::IsDiagonal(code) ? 0.70710677f : 1.0f;
        const float dot = (static_cast<float>(Direction::kDx[code]) * heading.x +
                           static_cast<float>(Direction::kDy[code]) * heading.y) *
                          scale;
        if (dot > bestDot) {
            bestDot = dot;
            best = code;
        }
    }
    return best;
}

// How near a destination lies to a tile's corner: 0 on a corner, 1 on an
// edge's middle or the centre; a diagonal arrival is cheaper the nearer.
float DiagonalWeight(float x, float y) {
    const float wx = 2.0f * std::fabs(x - std::nearbyint(x));
    const float wy = 2.0f * std::fabs(y - std::nearbyint(y));
    const float weight = std::min(wx, wy);
    return std::isfinite(weight) ? weight : 1.0f;
}

// The unit stays out of the object grid while a request runs, so that its
// own stamp does not block it, and goes back in however the request ends.
class CLiftedUnit {
public:
    CLiftedUnit(CObjectGrid& owner, CUnit& lifted)
        : grid(owner), unit(lifted), wasIn(owner.Contains(&lifted) && owner.Remove(&lifted)) {}
    ~CLiftedUnit() {
        if (wasIn)
            grid.Add(&unit);
    }
    CLiftedUnit(const CLiftedUnit&) = delete;
    CLiftedUnit& operator=(const CLiftedUnit&) = delete;

private:
    CObjectGrid& grid;
    CUnit& unit;
    bool wasIn;
};

// Whether a sector of the region lies in or next to the sectors that hold
// the tiles x0..x1, y0..y1 (inclusive, inside the map). A tile's region test
// looks at the 3 x 3 sectors around its own; when none of the box has the
// label, no tile of the box passes it.
bool IsRegionAround(const CAIPathFinder& finder, int32_t passClass, int32_t region, int64_t x0, int64_t x1, int64_t y0,
                    int64_t y1) {
    const int32_t size = CAIPathFinder::kSectorSize;
    const int32_t lastColumn = finder.GetColumns() - 1;
    const int32_t lastRow = finder.GetRows() - 1;
    const int32_t sx0 = std::clamp(static_cast<int32_t>(x0 / size), 0, std::max(lastColumn, 0)) - 1;
    const int32_t sx1 = std::clamp(static_cast<int32_t>(x1 / size), 0, std::max(lastColumn, 0)) + 1;
    const int32_t sy0 = std::clamp(static_cast<int32_t>(y0 / size), 0, std::max(lastRow, 0)) - 1;
    const int32_t sy1 = std::clamp(static_cast<int32_t>(y1 / size), 0, std::max(lastRow, 0)) + 1;
    for (int32_t sy = sy0; sy <= sy1; ++sy)
        for (int32_t sx = sx0; sx <= sx1; ++sx)
            if (finder.GetRegion(passClass, sx, sy) == region)
                return true;
    return false;
}

// One path request to the sector graph: no tile changes while it runs, so
// the graph may answer a tile search it has made already.
class CGraphRequest {
public:
    explicit CGraphRequest(CAIPathFinder& finder) : pathFinder(finder) { pathFinder.BeginRequest(); }
    ~CGraphRequest() { pathFinder.EndRequest(); }
    CGraphRequest(const CGraphRequest&) = delete;
    CGraphRequest& operator=(const CGraphRequest&) = delete;

private:
    CAIPathFinder& pathFinder;
};

} // namespace

// ---- Requests ---------------------------------------------------------------------

bool CAIMap::FindPath(CUnit& unit, const CVector3& target, CMovePlan& plan, float maxLength, float radius) {
    return RequestPath(unit, target, plan, maxLength, radius, true);
}

bool CAIMap::ProbePath(CUnit& unit, const CVector3& target, CMovePlan& plan, float maxLength, float radius) {
    return RequestPath(unit, target, plan, maxLength, radius, false);
}

bool CAIMap::RequestPath(CUnit& unit, const CVector3& target, CMovePlan& plan, float maxLength, float radius,
                         bool finish) {
    ++(finish ? searchCounts.requests : searchCounts.probes);
    const int64_t cellsBefore = searchCounts.expansions;
    plan.requestedTarget = target;
    plan.incomplete = 0;
    bool found = false;
    // A target not given as a number fails the distance test too.
    if (target.x * target.x + target.y * target.y <= kFarthestTargetSquared) {
        CLiftedUnit lifted(objectGrid, unit);
        const CGraphRequest request(pathFinder);
        found = PlanPath(unit, target, plan, maxLength, radius, finish);
    }
    (finish ? searchCounts.requestCells : searchCounts.probeCells) += searchCounts.expansions - cellsBefore;
    if (!found)
        plan.incomplete = 1;
    else if (plan.incomplete)
        // A partial path is never the last slice, however short: the walk
        // asks again at its end instead of stopping there as if it had failed.
        plan.lastSlice = 0;
    plan.retryB = 0;
    return found;
}

bool CAIMap::PlanPath(CUnit& unit, const CVector3& target, CMovePlan& plan, float maxLength, float radius,
                      bool finish) {
    const int32_t ux = WorldToTile(unit.localPosition.x);
    const int32_t uy = WorldToTile(unit.localPosition.y);
    // A unit off the map has no tile to start from.
    if (!IsInside(ux, uy))
        return false;
    CVector3 end = target;
    if (!AdjustDestination(unit, end, AdjustQuick, radius))
        return false;
    plan.finalX = end.x;
    plan.finalY = end.y;
    const float gapX = end.x - 2.0f * unit.localPosition.x;
    const float gapY = end.y - 2.0f * unit.localPosition.y;
    if (gapX * gapX + gapY * gapY < kShortestWalkSquared)
        return false;

    int32_t gx = TileOf(end.x);
    int32_t gy = TileOf(end.y);
    if (gx == ux && gy == uy) {
        // A walk within the unit's own tile: one node, nothing to smooth.
        int32_t reason = 0;
        if (!IsProximityFree(unit, ux, uy, reason) || Tile(ux, uy).ClassValue(ClassOf(unit)) == 0)
            return false;
        plan.plannedNodes.Clear();
        plan.plannedNodes.PushBack(MakeNode(ux, uy));
        if (finish)
            RefillOrder(unit, plan);
        return true;
    }

    bool found = false;
    if (Octile(int64_t{gx} - ux, int64_t{gy} - uy) <= kLocalReach) {
        plan.plannedNodes.Clear();
        CAISearchGrid& forward = searchGrids[0];
        CAISearchGrid& backward = searchGrids[1];
        if (forward.SetupForUnit(unit, ux, uy, gx, gy)) {
            if (backward.SetupForUnit(unit, gx, gy, ux, uy))
                found = FindLocalPath(plan.plannedNodes, nullptr);
            else
                forward.Reset();
        }
    }
    if (!found) {
        if (AreShortcutsOn()) {
            // Every tile the region adjustment may take lies within the
            // unit's distance of the target's tile. When no sector about them
            // belongs to the unit's region the adjustment fails on labels
            // alone, whoever stands where: answer that without its searches.
            const int64_t tx = TileOf(target.x * 2.0f);
            const int64_t ty = TileOf(target.y * 2.0f);
            const int64_t reach = std::max(std::abs(tx - ux), std::abs(ty - uy));
            const int64_t x0 = std::max<int64_t>(tx - reach, 0);
            const int64_t x1 = std::min<int64_t>(tx + reach, width - 1);
            const int64_t y0 = std::max<int64_t>(ty - reach, 0);
            const int64_t y1 = std::min<int64_t>(ty + reach, height - 1);
            const int32_t passClass = ClassOf(unit);
            if (x0 > x1 || y0 > y1 ||
                !IsRegionAround(pathFinder, passClass, pathFinder.GetRegionAt(passClass, ux, uy), x0, x1, y0, y1))
                return false;
        }
        end = target;
        if (!AdjustDestination(unit, end, AdjustRegion, radius))
            return false;
        plan.finalX = end.x;
        plan.finalY = end.y;
        gx = TileOf(end.x);
        gy = TileOf(end.y);
        if (gx == ux && gy == uy) {
            plan.plannedNodes.Clear();
            plan.plannedNodes.PushBack(MakeNode(ux, uy));
        } else {
            const float limitTiles = std::nearbyint(2.0f * maxLength - 0.5f);
            const int32_t maxTiles = limitTiles >= static_cast<float>(INT32_MAX)
                                         ? INT32_MAX
                                         : (limitTiles > 0.0f ? static_cast<int32_t>(limitTiles) : 0);
            if (!FindLongPath(unit, ux, uy, gx, gy, plan, plan.retryA != 0 || plan.retryB != 0, maxTiles))
                return false;
        }
    }
    if (!finish)
        return true;
    plan.refineCost = localPathFinder.Refine(unit, *this, plan.plannedNodes, HeadingCode(unit.GetHeading()),
                                             DiagonalWeight(end.x, end.y));
    RefillOrder(unit, plan);
    return true;
}

bool CAIMap::ContinuePath(CUnit& unit, CMovePlan& plan) {
    if (plan.incomplete && plan.plannedNodes.Empty())
        return FindPath(unit, plan.requestedTarget, plan, kNoLimit, 0.0f);
    const bool wasLast = plan.lastSlice != 0;
    RefillOrder(unit, plan);
    if (plan.incomplete)
        plan.lastSlice = 0;
    return !wasLast;
}

void CAIMap::RefillOrder(const CUnit& unit, CMovePlan& plan) {
    CMoveOrder& order = plan.order;
    order.Clear();
    order.SetStand(unit.localPosition, unit.GetHeading(), WorldTick(unit) - 1);
    while (order.nodes.Count() < kSliceNodes && !plan.plannedNodes.Empty()) {
        order.nodes.PushBack(plan.plannedNodes.Front());
        plan.plannedNodes.PopFront();
    }
    float targetX = plan.finalX;
    float targetY = plan.finalY;
    if (plan.plannedNodes.Empty()) {
        plan.lastSlice = 1;
    } else {
        // The slice's last tile starts the next slice; this one ends on its centre.
        plan.lastSlice = 0;
        const CPathNode& handover = order.nodes.Back();
        plan.plannedNodes.PushFront(handover);
        targetX = static_cast<float>(handover.x) + 0.5f;
        targetY = static_cast<float>(handover.y) + 0.5f;
    }
    order.SetPath(targetX, targetY);
    AnnotatePath(unit, order.nodes);
}

void CAIMap::AnnotatePath(const CUnit& unit, CPointList& nodes) const {
    const int32_t passClass = ClassOf(unit);
    const int32_t* slope = GetSlopeCentre(passClass);
    auto markOf = [&](const SAITile& tile) -> int16_t {
        const int32_t cost = stepCost[static_cast<size_t>(tile.ClassValue(passClass))];
        return static_cast<int16_t>((tile.IsWater() ? kWaterMark : 0) | (cost > kHardGroundCost ? kCostlyMark : 0));
    };
    for (size_t i = 0; i + 1 < nodes.Count(); ++i) {
        CPathNode& node = nodes[i];
        const CPathNode& next = nodes[i + 1];
        if (!IsInside(node.x, node.y) || !IsInside(next.x, next.y)) {
            node.speed = kNormalSpeed;
            node.mark = 0;
            continue;
        }
        const SAITile& here = Tile(node.x, node.y);
        const SAITile& onto = Tile(next.x, next.y);
        const int32_t value = onto.ClassValue(passClass);
        int32_t speed = speedTable[static_cast<size_t>(value)];
        if (speed == -1)
            speed = 1024;
        const int32_t rise = static_cast<int32_t>(onto.ground) - static_cast<int32_t>(here.ground);
        const int32_t factor = rise >= -kSlopeReach && rise <= kSlopeReach ? slope[rise] : -1;
        node.speed = factor <= 0 ? kNormalSpeed : static_cast<uint16_t>(std::clamp(speed * 512 / factor, 0, 0xFFFF));
        node.mark = markOf(onto);
    }
    if (!nodes.Empty()) {
        CPathNode& last = nodes.Back();
        last.mark = IsInside(last.x, last.y) ? markOf(Tile(last.x, last.y)) : 0;
    }
}

// ---- The long walk ------------------------------------------------------------------

bool CAIMap::FindLongPath(const CUnit& unit, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                          CMovePlan& plan, bool retry, int32_t maxTiles) {
    const int32_t passClass = ClassOf(unit);
    CAISearchGrid& grid = searchGrids[0];
    for (size_t attempt = 0;; ++attempt) {
        if (!pathFinder.Search(passClass, startX, startY, goalX, goalY, sectorPath, plan.excludedSectors))
            return false;
        if (static_cast<int64_t>(sectorPath.Count()) * CAIPathFinder::kSectorSize > maxTiles)
            return false;
        ClearCorridor(sectorPath);
        waypoints.clear();
        for (const CPathNode& sector : sectorPath) {
            SWaypoint stop{0, 0, sector.x, sector.y};
            pathFinder.GetPortalTile(passClass, sector.x, sector.y, stop.x, stop.y);
            waypoints.push_back(stop);
        }
        waypoints.push_back({goalX, goalY, sectorPath.Back().x, sectorPath.Back().y});

        int32_t reachedX = startX;
        int32_t reachedY = startY;
        size_t failed = WalkWaypoints(unit, reachedX, reachedY);
        if (failed == waypoints.size()) {
            DirectionAt(startX, startY) = 0;
            TracePath(goalX, goalY, plan.plannedNodes);
            grid.Reset();
            return !plan.plannedNodes.Empty() && plan.plannedNodes.Front().x == startX &&
                   plan.plannedNodes.Front().y == startY;
        }
        if (Octile(int64_t{reachedX} - startX, int64_t{reachedY} - startY) > kPartialProgress) {
            // Far enough to be worth walking: a partial path, asked again at its end.
            grid.WriteBack();
            plan.incomplete = 1;
            plan.finalX = static_cast<float>(reachedX) + 0.5f;
            plan.finalY = static_cast<float>(reachedY) + 0.5f;
            DirectionAt(startX, startY) = 0;
            TracePath(reachedX, reachedY, plan.plannedNodes);
            grid.Reset();
            return !plan.plannedNodes.Empty() && plan.plannedNodes.Front().x == startX &&
                   plan.plannedNodes.Front().y == startY;
        }
        grid.Reset();
        if (!retry || attempt >= kMaxRetries)
            return false;
        const SSectorCoord excluded{waypoints[failed].sectorX, waypoints[failed].sectorY};
        // A sector excluded already would only give the same chain again.
        if (std::find(plan.excludedSectors.begin(), plan.excludedSectors.end(), excluded) != plan.excludedSectors.end())
            return false;
        plan.excludedSectors.push_back(excluded);
    }
}

size_t CAIMap::WalkWaypoints(const CUnit& unit, int32_t& reachedX, int32_t& reachedY) {
    CAISearchGrid& grid = searchGrids[0];
    const std::span<const int32_t> ring = CObjectGrid::GetRingOffsets(nullptr, kWholeRingTable);
    bool first = true;
    bool replaced = false;
    for (size_t i = 0; i < waypoints.size(); ++i) {
        const SWaypoint& stop = waypoints[i];
        if (stop.x == reachedX && stop.y == reachedY)
            continue;
        const bool placed = first ? grid.SetupForUnit(unit, reachedX, reachedY, stop.x, stop.y)
                                  : grid.Recentre(reachedX, reachedY, stop.x, stop.y, replaced);
        if (!placed)
            return i;
        first = false;
        int32_t x = stop.x;
        int32_t y = stop.y;
        replaced = false;
        if (!grid.RunTo(x, y)) {
            // The window has run dry: the nearest tile it reached stands in.
            for (const int32_t offset : ring) {
                const int32_t cx = stop.x + CObjectGrid::RingDx(offset);
                const int32_t cy = stop.y + CObjectGrid::RingDy(offset);
                if (grid.CostAt(cx, cy) != CAISearchGrid::kUnreached) {
                    x = cx;
                    y = cy;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                return i;
        }
        if (i + 1 == waypoints.size() && replaced) {
            // The goal itself: try once more from the tile that stood in.
            grid.WriteBack();
            reachedX = x;
            reachedY = y;
            if (!grid.Recentre(x, y, stop.x, stop.y, true))
                return i;
            grid.Run();
            if (grid.CostAt(stop.x, stop.y) == CAISearchGrid::kUnreached)
                return i;
            x = stop.x;
            y = stop.y;
        }
        reachedX = x;
        reachedY = y;
        grid.WriteBack();
    }
    return waypoints.size();
}

bool CAIMap::FindLocalPath(CPointList& nodes, int32_t* cost) {
    CAISearchGrid& forward = searchGrids[0];
    CAISearchGrid& backward = searchGrids[1];
    bool met = false;
    int32_t meetX = 0;
    int32_t meetY = 0;
    int64_t total = 0;
    // Each round settles one tile on either side; the window is finite, so
    // one side runs dry or the two meet.
    while (!met) {
        forward.ExpandOne();
        backward.ExpandOne();
        int32_t x = 0;
        int32_t y = 0;
        int32_t reached = 0;
        forward.GetBest(x, y, reached);
        if (reached == CAISearchGrid::kUnreached)
            break;
        int32_t other = backward.CostAt(x, y);
        if (other != CAISearchGrid::kUnreached) {
            met = true;
        } else {
            backward.GetBest(x, y, reached);
            if (reached == CAISearchGrid::kUnreached)
                break;
            other = forward.CostAt(x, y);
            met = other != CAISearchGrid::kUnreached;
        }
        if (met) {
            meetX = x;
            meetY = y;
            total = int64_t{reached} + other;
        }
    }
    if (met) {
        forward.Trace(meetX, meetY, nodes);
        CPointList tail;
        backward.Trace(meetX, meetY, tail);
        nodes.AppendList(tail.Reversed());
        nodes.RemoveRepeats();
        if (cost)
            *cost = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    }
    forward.Reset();
    backward.Reset();
    return met && !nodes.Empty();
}

void CAIMap::TracePath(int32_t x, int32_t y, CPointList& nodes) const {
    nodes.Clear();
    if (!IsInside(x, y))
        return;
    // No true trace is longer than the map has tiles: more steps mean codes
    // left over from another search lead round in a circle.
    const size_t most = directions.size();
    for (size_t steps = 0; steps <= most; ++steps) {
        nodes.PushFront(MakeNode(x, y));
        const uint8_t code = directions[Index(x, y)];
        if (code == 0)
            return;
        if (code > 8)
            break;
        x += Direction::kDx[code];
        y += Direction::kDy[code];
        if (!IsInside(x, y))
            break;
    }
    nodes.Clear();
}

void CAIMap::ClearCorridor(const CPointList& sectors) {
    if (sectors.Empty())
        return;
    int32_t minX = INT32_MAX;
    int32_t maxX = INT32_MIN;
    int32_t minY = INT32_MAX;
    int32_t maxY = INT32_MIN;
    for (const CPathNode& sector : sectors) {
        minX = std::min<int32_t>(minX, sector.x);
        maxX = std::max<int32_t>(maxX, sector.x);
        minY = std::min<int32_t>(minY, sector.y);
        maxY = std::max<int32_t>(maxY, sector.y);
    }
    const int32_t size = CAIPathFinder::kSectorSize;
    const int32_t x0 = std::max(size * minX - kCorridorBefore, 0);
    const int32_t x1 = std::min(width, size * maxX + kCorridorAfter);
    const int32_t y0 = std::max(size * minY - kCorridorBefore, 0);
    const int32_t y1 = std::min(height, size * maxY + kCorridorAfter);
    if (x1 <= x0)
        return;
    for (int32_t y = y0; y < y1; ++y)
        std::memset(&directions[Index(x0, y)], 0, static_cast<size_t>(x1 - x0));
}

// ---- Destinations ---------------------------------------------------------------------

bool CAIMap::AdjustDestination(const CUnit& unit, CVector3& point, int32_t mode, float radius) {
    point.x *= 2.0f;
    point.y *= 2.0f;
    const int32_t dx = TileOf(point.x);
    const int32_t dy = TileOf(point.y);
    const int32_t passClass = ClassOf(unit);
    auto standable = [&](int32_t x, int32_t y) {
        int32_t reason = 0;
        return IsProximityFree(unit, x, y, reason) && Tile(x, y).ClassValue(passClass) != 0;
    };
    if (mode == AdjustQuick && standable(dx, dy))
        return true;

    const int32_t ux = WorldToTile(unit.localPosition.x);
    const int32_t uy = WorldToTile(unit.localPosition.y);
    const int64_t deltaX = int64_t{dx} - ux;
    const int64_t deltaY = int64_t{dy} - uy;
    const int64_t reach = std::max(std::abs(deltaX), std::abs(deltaY));

    int32_t region = 0;
    if (mode == AdjustRegion) {
        region = pathFinder.GetRegionAt(passClass, ux, uy);
        // The marks of CanReachRegion share the direction grid: clear every
        // tile a candidate can lie on, so that no code or mark of an earlier
        // search is taken for one.
        const int64_t x0 = std::max<int64_t>(dx - reach - 1, 0);
        const int64_t x1 = std::min<int64_t>(int64_t{dx} + reach + 1, width - 1);
        const int64_t y0 = std::max<int64_t>(dy - reach - 1, 0);
        const int64_t y1 = std::min<int64_t>(int64_t{dy} + reach + 1, height - 1);
        for (int64_t y = y0; y <= y1 && x0 <= x1; ++y)
            std::memset(&directions[Index(static_cast<int32_t>(x0), static_cast<int32_t>(y))], 0,
                        static_cast<size_t>(x1 - x0 + 1));
    }

    // The direction from the unit to the destination, its larger component
    // +-1, turned by 0, +45, -45, -90, +90, +135, -135 and 180 degrees.
    double direction[8][2] = {};
    if (reach > 0) {
        const double ax = static_cast<double>(deltaX) / static_cast<double>(reach);
        const double ay = static_cast<double>(deltaY) / static_cast<double>(reach);
        auto turned = [](double x, double y, double sine, double cosine, double out[2]) {
            const double rx = x * cosine - y * sine;
            const double ry = x * sine + y * cosine;
            const double larger = std::max(std::fabs(rx), std::fabs(ry));
            out[0] = larger > 0.0 ? rx / larger : 0.0;
            out[1] = larger > 0.0 ? ry / larger : 0.0;
        };
        const double half = std::sqrt(0.5);
        turned(ax, ay, 0.0, 1.0, direction[0]);
        turned(ax, ay, half, half, direction[1]);
        turned(ax, ay, -half, half, direction[2]);
        turned(ax, ay, -1.0, 0.0, direction[3]);
        turned(ax, ay, 1.0, 0.0, direction[4]);
        turned(ax, ay, half, -half, direction[5]);
        turned(ax, ay, -half, -half, direction[6]);
        turned(ax, ay, 0.0, -1.0, direction[7]);
    }

    // Rings whose candidates all lie off the map are skipped: a candidate
    // is at most i from the destination on either axis and exactly i on one.
    const int64_t outsideX = std::max<int64_t>({0, -int64_t{dx}, int64_t{dx} - (width - 1)});
    const int64_t outsideY = std::max<int64_t>({0, -int64_t{dy}, int64_t{dy} - (height - 1)});
    const int64_t farthest = std::max({int64_t{dx}, int64_t{width} - 1 - dx, int64_t{dy}, int64_t{height} - 1 - dy});
    const float ringStart = std::isfinite(radius) ? std::nearbyint(2.0f * radius) - 1.0f : 0.0f;
    const int64_t firstRing = std::max<int64_t>(
        {ringStart > 0.0f ? static_cast<int64_t>(std::min(ringStart, 1.0e9f)) : 0, outsideX, outsideY});
    const int64_t lastRing = std::min(reach, farthest);

    for (int64_t ring = firstRing; ring <= lastRing; ++ring) {
        const int32_t count = ring == 0 ? 1 : 8;
        for (int32_t k = 0; k < count; ++k) {
            const int64_t kx = dx - static_cast<int64_t>(std::nearbyint(static_cast<double>(ring) * direction[k][0]));
            const int64_t ky = dy - static_cast<int64_t>(std::nearbyint(static_cast<double>(ring) * direction[k][1]));
            if (kx < 0 || ky < 0 || kx >= width || ky >= height)
                continue;
            const int32_t x = static_cast<int32_t>(kx);
            const int32_t y = static_cast<int32_t>(ky);
            if (!standable(x, y))
                continue;
            if (mode == AdjustRegion) {
                const uint8_t mark = directions[Index(x, y)];
                if (mark == kMarkUnreachable)
                    continue;
                if (mark != kMarkReachable && !pathFinder.CanReachRegion(passClass, x, y, region))
                    continue;
            }
            if (ring == 0)
                return true;
            point.x = static_cast<float>(x) + 0.5f;
            point.y = static_cast<float>(y) + 0.5f;
            if (x < dx)
                point.x += kTowardTarget;
            else if (x > dx)
                point.x -= kTowardTarget;
            if (y < dy)
                point.y += kTowardTarget;
            else if (y > dy)
                point.y -= kTowardTarget;
            return true;
        }
    }
    return false;
}
