#include "ai/UnitAI.h"

#include "ai/AIMap.h"
#include "ai/MovePlan.h"
#include "ai/ObjectGrid.h"
#include "core/IsaacRandom.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Where the holding-ground and alert motivations walk and look: a random
// reachable point in a circle, the look-around stops at a waypoint, and
// whether a point lies near the route the unit walks.

namespace {

constexpr int32_t kExtraDraws = 10;
constexpr float kSteepSlope = 0.3f;
// Allies this close (in unit radii) to a point make it taken.
constexpr float kCrowdRadii = 2.5f;
constexpr float kRefineCostPerDistance = 10000.0f;
constexpr int32_t kMaxCooldown = 10;
constexpr float kEyeHeight = 1.4f;
constexpr float kDefaultLookTicks = 40.0f;
constexpr float kLookTicksPerStay = 15.0f;
constexpr int32_t kTestedDirections = 6;

// Uniform in [-r, r] from one draw of the world's generator.
float Symmetric(float r) {
    const double unit = static_cast<double>(GetIsaacRandom().Next()) / 4294967296.0;
    return static_cast<float>((unit * 2.0 - 1.0) * r);
}

} // namespace

bool CUnitAI::FindRandomPoint(const CVector3& centre, float radius, CVector3& out) {
    if (randomPointCooldown >= 1) {
        --randomPointCooldown;
        return false;
    }
    CUnit* unit = owner;
    CWorldServer* world = unit ? ToWorldServer(unit->GetWorld()) : nullptr;
    if (!world)
        return false;
    float x = Symmetric(radius);
    float y = Symmetric(radius);
    for (int32_t i = 0; i < kExtraDraws && x * x + y * y > radius * radius; ++i) {
        x = Symmetric(radius);
        y = Symmetric(radius);
    }
    const CVector3 q{centre.x + x, centre.y + y, 0.0f};
    CAIMap& map = world->GetAIMap();
    if (map.GetSlopeAt(q) > kSteepSlope)
        return false;
    std::vector<CMapObject*> found;
    world->GetObjectGrid().FindInRadius(q, found, kCrowdRadii * unit->GetRadius());
    for (CMapObject* object : found) {
        CUnit* other = ToUnit(object);
        // The point is taken when anyone of the unit's side stands on it (the unit itself too).
        if (other && IsAlly(*other, *unit))
            return false;
    }
    const float l = CVector3::Distance(unit->localPosition, q);
    CMovePlan plan;
    if (!map.FindPath(*unit, q, plan, 3.0f * l + 10.0f, 0.0f) ||
        static_cast<float>(plan.refineCost) > kRefineCostPerDistance * l) {
        // A point scripted far outside the map gives an infinite distance: clamp
        // before converting so the cooldown saturates instead of overflowing
        // (a NaN distance compares false and also gives the longest wait).
        const float wait = std::min(static_cast<float>(kMaxCooldown), l / 3.0f);
        randomPointCooldown = static_cast<int32_t>(std::nearbyint(wait));
        return false;
    }
    out = q;
    return true;
}

void CUnitAI::MakeLookStops(CWaypoint& waypoint, const CVector3& bias, float stayTime, bool longLook) {
    waypoint.stops.clear();
    int32_t n = static_cast<int32_t>(GetIsaacRandom().Next() & 3u) + 1;
    CWorldServer* world = owner ? ToWorldServer(owner->GetWorld()) : nullptr;
    CVector3 eye = waypoint.position;
    if (world)
        eye.z = world->GetAIMap().GetSurfaceHeight(eye) + kEyeHeight;
    float u = stayTime < 0.0f ? kDefaultLookTicks : kLookTicksPerStay * stayTime;
    if (longLook) {
        const CUnitServer* half = GetServerHalf();
        const bool excited = half && half->alertFlag;
        const bool human = owner && owner->modelName.rfind("unhu", 0) == 0;
        if (excited || human) {
            longLook = false;
        } else {
            u = static_cast<float>(n) * u;
            n = 1;
        }
    }
    const float v = 0.25f * u;
    for (int32_t i = 0; i < n; ++i) {
        CVector3 p;
        float duration = 0.0f;
        for (int32_t tried = 0; tried <= kTestedDirections; ++tried) {
            const float a = GetIsaacRandom().NextBetween(0.0f, 2.0f * std::numbers::pi_v<float>);
            duration = GetIsaacRandom().NextBetween(v, u);
            p = {std::cos(a) + bias.x, std::sin(a) + bias.y, 0.0f};
            // The seventh draw is taken untested.
            if (tried == kTestedDirections || !world)
                break;
            const CVector3 to{eye.x + 2.0f * p.x, eye.y + 2.0f * p.y, eye.z + 2.0f * bias.z};
            if (world->GetAIMap().LineOfSight(eye, to) == 1.0f)
                break;
        }
        waypoint.stops.push_back({std::atan2(p.y, p.x), 0.0f, duration, static_cast<uint8_t>(longLook ? 1 : 0)});
    }
}

bool CUnitAI::IsNearRoute(const CVector3& point, float distance) const {
    const auto ground2 = [](const CVector3& a, const CVector3& b) {
        const float dx = a.x - b.x;
        const float dy = a.y - b.y;
        return dx * dx + dy * dy;
    };
    const float r2 = distance * distance;
    if (ground2(point, currentRoutePoint) <= r2)
        return true;
    if (currentRoutePoint.x == previousRoutePoint.x && currentRoutePoint.y == previousRoutePoint.y)
        return false;
    const float sx = previousRoutePoint.x - currentRoutePoint.x;
    const float sy = previousRoutePoint.y - currentRoutePoint.y;
    const float t = std::clamp(((point.x - currentRoutePoint.x) * sx + (point.y - currentRoutePoint.y) * sy) /
                                   (sx * sx + sy * sy),
                               0.0f, 1.0f);
    const CVector3 nearest{currentRoutePoint.x + t * sx, currentRoutePoint.y + t * sy, 0.0f};
    return ground2(point, nearest) <= r2;
}
