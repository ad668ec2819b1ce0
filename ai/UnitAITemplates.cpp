/*
 * Turns behaviour templates into a list of motivations on the controller. LoadTemplates stores the
 * records and applies the first; ApplyTemplate replaces the motivations, resets alarm state and
 * order, rebuilds the combat actions and may activate the unit. SetGuard and SetSentry build a
 * fixed list around a point instead and leave the template's settings, such as help radius and
 * alarm number, as they were.
 */
#include "ai/UnitAI.h"

#include "ai/AIParams.h"
#include "ai/HoldingMotivations.h"
#include "ai/PlayerMotivation.h"
#include "ai/ReactiveMotivations.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>

// Behaviour templates put into effect: the base motivation a template names,
// the reactions that go with it, and how the unit raises and answers alarms.
// Applying a template always starts from an empty motivation list.

namespace {

// Stay time given to the guard motivations made here; MakeLookStops takes a negative stay time as
// its default of 40 ticks.
constexpr float kDefaultStay = -1.0f;

// Sets 0 and 1 give the full reactions, with the set number passed on to aggression. Sets 2 and 3
// leave out aggression and suspicion and differ in the value given to fear; other numbers add
// nothing.
void AddReactions(CUnitAI& ai, int32_t reactionSet) {
    switch (reactionSet) {
    case 0:
    case 1:
        ai.AddMotivation(MakeMotivation<CMotivationAggression>(static_cast<uint8_t>(reactionSet)));
        ai.AddMotivation(MakeMotivation<CMotivationSuspection>());
        ai.AddMotivation(MakeMotivation<CMotivationCorpseWatcher>());
        ai.AddMotivation(MakeMotivation<CMotivationFear>(uint8_t{0}));
        break;
    case 2:
    case 3:
        ai.AddMotivation(MakeMotivation<CMotivationCorpseWatcher>());
        ai.AddMotivation(MakeMotivation<CMotivationFear>(static_cast<uint8_t>(reactionSet == 3 ? 1 : 0)));
        break;
    default:
        break;
    }
}

// The patrol route of a template: each node at its tile's centre with a stop
// per item; a route that is not cyclic runs forward and back.
COwnerPtr<CMotivation> MakePatrol(const CPointSet& set) {
    auto patrol = MakeMotivation<CMotivationPatrol>();
    auto& route = static_cast<CMotivationPatrol*>(patrol.Get())->route;
    for (const CPointSet::SRouteNode& node : set.route) {
        CWaypoint waypoint;
        waypoint.position = TileCentreOf(node.position);
        for (const CPointSet::SRouteItem& item : node.items) {
            const float dx = item.lookAt.x - node.position.x;
            const float dy = item.lookAt.y - node.position.y;
            CWaypointStop stop;
            // The direction runs from the node's raw position, not the tile centre: node (5, 4)
            // looking at (5, 7) gives about 1.57. A node looking at itself gets 0.
            stop.heading = dx == 0.0f && dy == 0.0f ? 0.0f : std::atan2(dy, dx);
            stop.turnRate = item.turnRate;
            stop.duration = static_cast<float>(item.duration);
            stop.look = item.flags & CPointSet::SRouteItem::kFlagLook;
            waypoint.stops.push_back(stop);
        }
        route.push_back(std::move(waypoint));
    }
    // The route is mirrored onto its own end, both end nodes standing twice: A, B, C becomes A, B,
    // C, C, B, A. The start index is taken before anything is appended, so the loop ends.
    if (set.cyclic == 0)
        for (size_t i = route.size(); i-- > 0;)
            route.push_back(route[i]);
    return patrol;
}

} // namespace

// The index does two jobs: it selects the alarm position for a guard alarm template and is kept as
// templateIndex.
void CUnitAI::ApplyTemplate(const CPointSet& set, int32_t index) {
    DropMotivations();
    const CAIParams& rules = GetAIParams();
    helpRadius = set.helpRadius == rules.callForHelpRadiusDefault ? rules.callForHelpRadius : set.helpRadius;
    alertMode = set.alertMode;
    CWorldServer* world = owner ? ToWorldServer(owner->GetWorld()) : nullptr;
    switch (set.type) {
    case CPointSet::TypeGuard:
        AddMotivation(MakeMotivation<CMotivationGuard>(set.anchor, set.radius, kDefaultStay));
        break;
    case CPointSet::TypePatrol:
        AddMotivation(MakePatrol(set));
        break;
    case CPointSet::TypeSentry:
        AddMotivation(MakeMotivation<CMotivationSentry>(set.anchor));
        break;
    case CPointSet::TypePlayer:
        AddMotivation(MakeMotivation<CMotivationPlayer>());
        break;
    case CPointSet::TypeGuardAlarm: {
        CVector3 at;
        if (world)
            at = world->GetAlarmPosition(index);
        AddMotivation(MakeMotivation<CMotivationGuard>(CVector3{at.x, at.y, 0.0f}, set.radius, kDefaultStay));
        break;
    }
    default:
        break;
    }
    if (set.type != CPointSet::TypeNone && set.type != CPointSet::TypePlayer)
        AddReactions(*this, set.reactionSet);
    templateIndex = static_cast<uint8_t>(index);
    stayActive = (set.flags & CPointSet::kFlagStayActive) ? 1 : 0;
    // Only the low byte is kept, so 300 becomes 44.
    alarmNumber = static_cast<uint8_t>(set.alarmNumber & 0xFF);
    alerted = 0;
    alarmDelay = std::max(1, set.alarmDelay);
    // Ends whatever the previous behaviour had ordered, so the new motivations start without an
    // order.
    ReleaseOrder();
    if (owner)
        combatActions.Build(*owner);
    // Comes last, so the unit is activated with its motivations and combat actions in place.
    if (stayActive && world)
        world->ActivateUnitAI(owner);
}

// With no records the stored list is emptied but the motivations in force stay. The records must
// not lie inside templates, because assign overwrites it.
void CUnitAI::LoadTemplates(std::span<const CPointSet> records) {
    templates.assign(records.begin(), records.end());
    if (!templates.empty()) {
        // Applied from a copy, so the set stays valid whatever happens to the list meanwhile.
        const CPointSet first = templates.front();
        ApplyTemplate(first, 0);
    }
}

// Adds the same four reactions as reaction set 0, but with suspicion ahead of aggression.
void CUnitAI::SetGuard(const CVector3& point, float radius) {
    DropMotivations();
    AddMotivation(MakeMotivation<CMotivationGuard>(point, radius, kDefaultStay));
    AddMotivation(MakeMotivation<CMotivationSuspection>());
    AddMotivation(MakeMotivation<CMotivationAggression>(uint8_t{0}));
    AddMotivation(MakeMotivation<CMotivationCorpseWatcher>());
    AddMotivation(MakeMotivation<CMotivationFear>(uint8_t{0}));
    ReleaseOrder();
}

// The same reactions as SetGuard around a sentry, which takes a point but no radius or stay time.
void CUnitAI::SetSentry(const CVector3& point) {
    DropMotivations();
    AddMotivation(MakeMotivation<CMotivationSentry>(point));
    AddMotivation(MakeMotivation<CMotivationSuspection>());
    AddMotivation(MakeMotivation<CMotivationAggression>(uint8_t{0}));
    AddMotivation(MakeMotivation<CMotivationCorpseWatcher>());
    AddMotivation(MakeMotivation<CMotivationFear>(uint8_t{0}));
    ReleaseOrder();
}
