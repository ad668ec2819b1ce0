/*
 * Each act here turns a post or a route into one walk at a time: it chooses a waypoint, makes sure
 * it has look stops and hands it to the unit's AI. Guard, sentry and patrol pass through
 * CommonStart first, so none of them picks a new walk while an order is in progress. Follow has no
 * waypoints and asks the AI to follow its leader instead. Each Read takes the fields in exactly
 * the order its Write put them, so the two must change together.
 */
#include "ai/HoldingMotivations.h"

#include "ai/AIParams.h"
#include "ai/SavedStateReader.h"
#include "ai/UnitAI.h"
#include "app/LogChannel.h"
#include "core/IsaacRandom.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "rules/UnitServer.h"
#include "world/Unit.h"
#include "world/World.h"

#include <cmath>
#include <cstdio>

namespace {

// Odds of a long look (a sentry's eleventh look on average, a guard's).
constexpr uint32_t kLongLookOdds = 11;
constexpr float kMarginNear = 35.0f;
constexpr float kMarginFar = 80.0f;
constexpr float kDefaultStay = -1.0f;

// What every holding-ground kind does first while current; answers whether
// the rest of its act may run (no order in progress).
bool CommonStart(CMotivation& motivation, CUnitAI& ai) {
    // The qualified name calls the base version directly; a plain Act call would dispatch back to
    // the derived act and recurse without end.
    motivation.CMotivation::Act(ai);
    return ai.orderMode == CUnitAI::kOrderNone;
}

} // namespace

CVector3 TileCentreOf(const CVector3& point) {
    const float x = (std::nearbyint(2.0f * point.x) + 0.5f) * 0.5f;
    const float y = (std::nearbyint(2.0f * point.y) + 0.5f) * 0.5f;
    return {x, y, 0.0f};
}

// ---- Guard ----------------------------------------------------------------------------------

CMotivationGuard::CMotivationGuard(const CVector3& point, float guardRadius, float stay)
    : guardPoint(point), radius(guardRadius < 0.0f ? GetAIParams().guardRadius : guardRadius),
      stayTime(stay < 0.0f ? GetAIParams().guardStayTime : stay) {}

void CMotivationGuard::Act(CUnitAI& ai) {
    if (!CommonStart(*this, ai))
        return;
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return;
    // The margins grow with the radius because the chosen spot may lie that far from the guard
    // point: a radius of 10 gives 45 and 90.
    ai.margins = {radius + kMarginNear, radius + kMarginFar};
    ai.NoteRouteTarget(guardPoint);
    CVector3 q;
    if (!ai.FindRandomPoint(guardPoint, radius, q)) {
        ++failures;
        // The first 100 failures in a row end the act without a walk; from the 101st on, each
        // failed search is followed by one around the unit.
        if (failures <= kFailuresBeforeLocalSearch)
            return;
        if (!ai.FindRandomPoint(unit->localPosition, radius, q))
            return;
    }
    // Success of either search restarts the count, so a local find does not make the next one come
    // sooner.
    failures = 0;
    CVector3 bias{q.x - guardPoint.x, q.y - guardPoint.y, q.z - guardPoint.z};
    if (radius != 0.0f) {
        // Near the edge the unit looks outward, near the centre anywhere.
        const float length = std::sqrt(bias.x * bias.x + bias.y * bias.y + bias.z * bias.z);
        // With radius 10, a point 10 away gets scale 0.5 and a bias of length 5, while a point 2
        // away gets 0.1 and only 0.2.
        const float scale = length / radius * 0.5f;
        bias = {bias.x * scale, bias.y * scale, bias.z * scale};
    }
    CWaypoint waypoint;
    waypoint.position = q;
    ai.MakeLookStops(waypoint, bias, stayTime, GetIsaacRandom().Next() % kLongLookOdds == 0);
    ai.StartWaypointWalk(waypoint);
}

void CMotivationGuard::Read(CSavedStateReader& reader, CWorld* /*world*/) {
    radius = reader.Float("guard radius");
    stayTime = reader.Float("guard stay time");
    guardPoint = reader.Vector("guard point");
    // Older data has no counter, so nothing may be consumed for it; the count then starts at zero.
    failures = reader.Version() >= kFailureCounterVersion ? reader.Int("guard failure counter") : 0;
}

void CMotivationGuard::Write(CStream& stream) const {
    stream.WriteFloat(radius);
    stream.WriteFloat(stayTime);
    WriteVector(stream, guardPoint);
    if (stream.dataVersion >= kFailureCounterVersion)
        stream.WriteInt32(failures);
}

// ---- Sentry ---------------------------------------------------------------------------------

void CMotivationSentry::Act(CUnitAI& ai) {
    if (!CommonStart(*this, ai))
        return;
    // One draw settles both the stay time and the long-look flag, so the two always agree.
    const bool longLook = GetIsaacRandom().Next() % kLongLookOdds == 0;
    const float stay = longLook ? GetAIParams().guardStayTime : GetAIParams().sentryStayTime;
    CWaypoint waypoint;
    waypoint.position = sentryPoint;
    ai.MakeLookStops(waypoint, {}, stay, longLook);
    ai.StartWaypointWalk(waypoint);
    ai.margins = {kMarginNear, kMarginFar};
    ai.NoteRouteTarget(sentryPoint);
}

void CMotivationSentry::Read(CSavedStateReader& reader, CWorld* /*world*/) {
    sentryPoint = reader.Vector("sentry point");
}

void CMotivationSentry::Write(CStream& stream) const {
    WriteVector(stream, sentryPoint);
}

// ---- Patrol ---------------------------------------------------------------------------------

void CMotivationPatrol::AddPoint(const CVector3& point) {
    route.push_back({TileCentreOf(point), {}});
}

int32_t CMotivationPatrol::GetPower(CUnitAI& ai) {
    if (!route.empty())
        return kHoldingPower;
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return kNoWish;
    // A patrol without points stands guard where the unit is; the game goes on.
    char line[96];
    std::snprintf(line, sizeof line, "Unit %i has no patrol points, switching to guard", unit->GetKey());
    Log(ELogChannel::Ai) << line << std::endl;
    // The route is no longer empty, so the next call answers the holding power.
    AddPoint(unit->localPosition);
    return kNoWish;
}

void CMotivationPatrol::Act(CUnitAI& ai) {
    if (!CommonStart(*this, ai) || route.empty())
        return;
    // The index names the last waypoint chosen, so a new patrol of three points walks 1, 2, 0, 1.
    current = current + 1;
    if (current < 0 || current >= static_cast<int32_t>(route.size()))
        current = 0;
    // This is a copy: look stops added below stay out of the stored route and are made anew on
    // each visit.
    CWaypoint waypoint = route[static_cast<size_t>(current)];
    if (waypoint.stops.empty())
        ai.MakeLookStops(waypoint, {}, kDefaultStay, false);
    ai.StartWaypointWalk(waypoint);
    ai.margins = {kMarginNear, kMarginFar};
    ai.NoteRouteTarget(waypoint.position);
}

void CMotivationPatrol::Read(CSavedStateReader& reader, CWorld* /*world*/) {
    const int32_t count = reader.Count(16, "patrol waypoints");
    std::vector<CWaypoint> read(static_cast<size_t>(count));
    for (CWaypoint& waypoint : read)
        waypoint.Read(reader);
    // The index is not checked against the count here; Act wraps it when it picks the next
    // waypoint.
    const int32_t index = reader.Int("patrol index");
    route = std::move(read);
    current = index;
}

void CMotivationPatrol::Write(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(route.size()));
    for (const CWaypoint& waypoint : route)
        waypoint.Write(stream);
    stream.WriteInt32(current);
}

// ---- Follow ---------------------------------------------------------------------------------

void CMotivationFollow::Act(CUnitAI& ai) {
    if (ai.orderMode == CUnitAI::kOrderNone && leader)
        ai.Follow(leader.Get());
}

void CMotivationFollow::ForgetObject(CBaseObject* object) {
    if (object && leader == object)
        leader.Clear();
}

void CMotivationFollow::Read(CSavedStateReader& reader, CWorld* world) {
    const int32_t key = reader.Int("follow leader");
    // The leader is looked up at once, so it must already be in the world under its key.
    leader = key == -1 || !world ? nullptr : world->GetObjectByKey(key);
}

void CMotivationFollow::Write(CStream& stream) const {
    stream.WriteInt32(leader.GetKey());
}
