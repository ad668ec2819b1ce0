/*
 * Drives one unit's decisions: it keeps the list of motivations, scores them on every tick and
 * lets the strongest one act. Update runs in a fixed order, from alarm countdown through
 * perception, enemy check and choice to action and order follow-up, and the later steps use the
 * perception and flags the earlier ones left. Attacks and calls for help arrive between those
 * steps as the last attacker and as heard points, for the motivations to weigh. The current
 * motivation is a counted reference to an entry of the list, so code that takes an entry out must
 * also let go of that reference.
 */
#include "ai/UnitAI.h"

#include "ai/AITile.h"
#include "ai/HoldingMotivations.h"
#include "ai/ObjectGrid.h"
#include "ai/PlayerMotivation.h"
#include "ai/ReactiveMotivations.h"
#include "app/LogChannel.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <unordered_set>

// The controller's binding, its motivation list, its events and the tick
// with the choice of the current motivation. The orders and their
// follow-ups live in UnitAIOrders.cpp, the searches for places in
// UnitAIPlaces.cpp, the templates in UnitAITemplates.cpp and the saved form
// in UnitAISave.cpp.

namespace {

// The current motivation keeps the lead unless a challenger beats it by more than this.
constexpr int32_t kCurrentBonus = 100;
// A motivation needs more than this to be chosen from none.
constexpr int32_t kLeastPower = 1;
constexpr int32_t kAlarmAlertLevel = 8;
constexpr int32_t kAnswerAlarmAlertLevel = 7;
// The behaviour (of the unit's server half) in which its AI only perceives.
constexpr uint8_t kBehaviourHeld = 5;

bool AiLogOn() {
    return GetLogChannel(ELogChannel::Ai).Passes(GetLogFilter());
}

// The types that alert a unit in alert mode 2 at the moment Choose makes one of them current.
bool StartsAlert(int32_t type) {
    return type == MotivationSuspection || type == MotivationAggression || type == MotivationCorpseWatcher ||
           type == MotivationFear;
}

} // namespace

CUnitAI::CUnitAI() {
    Reset();
}

CUnitAI::~CUnitAI() {
    Reset();
}

// ---- Binding and clearing ---------------------------------------------------------------

void CUnitAI::SetUnit(CUnit* unit) {
    if (unit == owner)
        return;
    owner = unit;
    // Reset clears the owner, so binding the same unit again after a Reset counts as new and marks
    // both points unset once more.
    previousRoutePoint = {kUnsetPoint, 0.0f, 0.0f};
    currentRoutePoint = {kUnsetPoint, 0.0f, 0.0f};
}

CUnitServer* CUnitAI::GetServerHalf() const {
    return owner ? ToServerHalf(owner->GetUnitSpecific()) : nullptr;
}

void CUnitAI::DropMotivations() {
    // Let go before the list is emptied, so that no motivation stays current after it has left the
    // list.
    current = nullptr;
    // Moved out first: a motivation's end must not find itself in the list.
    std::vector<COwnerPtr<CMotivation>> dropped;
    dropped.swap(motivations);
    dropped.clear();
    margins = {kDefaultMargin, kDefaultMargin};
    relaxation = 1.0f;
}

// Motivations go first, while the owner and the perception are still in place for whatever their
// destruction runs.
void CUnitAI::Reset() {
    DropMotivations();
    orderMode = kOrderNone;
    perception.Reset();
    orderWaypoint = CWaypoint{};
    orderTarget.Clear();
    lastAttacker.Clear();
    owner = nullptr;
    alerted = 0;
    alarmNumber = 0;
    templateIndex = 0;
    alarmDelay = 1;
    stayActive = 0;
    stopTimer = kNoStop;
    enemyInSight = 0;
    templates.clear();
    combatActions.Clear();
    helpRadius = kDefaultHelpRadius;
    previousRoutePoint = {};
    currentRoutePoint = {};
    alertMode = 0;
    randomPointCooldown = 0;
    followCounter = 0;
}

// Unlike Reset this leaves the alerted flag and the alarm delay alone, so a countdown already
// begun goes on if Update runs again.
void CUnitAI::ClearOnDeath() {
    DropMotivations();
    orderMode = kOrderNone;
    perception.Reset();
    orderWaypoint = CWaypoint{};
    stopTimer = kNoStop;
    orderTarget.Clear();
    lastAttacker.Clear();
}

void CUnitAI::ClearMotivations() {
    DropMotivations();
}

// ---- Motivations ------------------------------------------------------------------------

void CUnitAI::AddMotivation(COwnerPtr<CMotivation> motivation) {
    if (!motivation)
        return;
    const int32_t type = motivation->GetType();
    const bool holding = motivation->IsHoldingGround();
    // Two different holding-ground types count as a match, so adding one replaces the other. Only
    // the first match in list order is taken out.
    const auto match = std::find_if(motivations.begin(), motivations.end(), [&](const COwnerPtr<CMotivation>& held) {
        return held->GetType() == type || (holding && held->IsHoldingGround());
    });
    if (match != motivations.end()) {
        // The reference would keep the erased motivation alive and current. Its replacement does
        // not inherit the place: it is scored as a challenger in the next Choose.
        if (current.Get() == match->Get())
            current = nullptr;
        motivations.erase(match);
    }
    motivations.push_back(std::move(motivation));
}

void CUnitAI::RemoveMotivation(int32_t type) {
    if (current && current->GetType() == type)
        current = nullptr;
    // Holds the removed motivations until the function returns, so that none is destroyed while
    // the iterator is still walking the list.
    std::vector<COwnerPtr<CMotivation>> removed;
    for (auto it = motivations.begin(); it != motivations.end();) {
        if ((*it)->GetType() == type) {
            removed.push_back(std::move(*it));
            it = motivations.erase(it);
        } else {
            ++it;
        }
    }
}

CMotivation* CUnitAI::FindMotivation(int32_t type) const {
    for (const COwnerPtr<CMotivation>& held : motivations)
        if (held->GetType() == type)
            return held.Get();
    return nullptr;
}

CMotivationPatrol* CUnitAI::FindPatrolMotivation() const {
    // The cast is unchecked and relies on the type id: a class that answers MotivationPatrol must
    // be a CMotivationPatrol.
    return static_cast<CMotivationPatrol*>(FindMotivation(MotivationPatrol));
}

CMotivationPlayer* CUnitAI::FindPlayerMotivation() const {
    return static_cast<CMotivationPlayer*>(FindMotivation(MotivationPlayer));
}

CUnit* CUnitAI::GetAggressionTarget() const {
    auto* aggression = static_cast<CMotivationAggression*>(FindMotivation(MotivationAggression));
    if (!aggression || current.Get() != aggression)
        return nullptr;
    return ToUnit(aggression->target.Get());
}

bool CUnitAI::HasAggression() const {
    return current && current->GetType() == MotivationAggression;
}

CBaseObject* CUnitAI::GetPlayerLeader() const {
    const CMotivationPlayer* player = FindPlayerMotivation();
    return player ? player->leader.Get() : nullptr;
}

CBaseObject* CUnitAI::GetLeader() const {
    // A Player motivation settles the answer alone: if its leader is null the result is null, even
    // while a follow order is in progress.
    if (const CMotivationPlayer* player = FindPlayerMotivation())
        return player->leader.Get();
    return orderMode == kOrderFollow ? orderTarget.Get() : nullptr;
}

// Leaders can form a ring. If A follows B and B follows A, a search from A for C visits A and B,
// meets A again and answers false instead of looping for ever.
bool CUnitAI::LeaderChainReaches(CBaseObject* start, const CBaseObject* object) {
    std::unordered_set<const CBaseObject*> visited;
    for (CBaseObject* at = start; at;) {
        if (at == object)
            return true;
        if (!visited.insert(at).second)
            return false;
        CUnit* unit = ToUnit(at);
        CUnitServer* half = unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
        at = half ? half->ai.GetLeader() : nullptr;
    }
    return false;
}

void CUnitAI::SetCurrent(CMotivation* motivation) {
    current.Assign(motivation);
}

// ---- Events -----------------------------------------------------------------------------

void CUnitAI::OnAttacked(CBaseObject* attacker) {
    lastAttacker = attacker;
    if (owner) {
        CUnit* attackerUnit = ToUnit(attacker);
        // With no attacker the friends get the unit's own position. An allied striker calls
        // nobody, and any other attacker gives its own position, provided it is a map object.
        if (!attacker)
            CallForHelp(owner->localPosition);
        else if (!attackerUnit || !IsAlly(*owner, *attackerUnit))
            if (auto* striker = dynamic_cast<CMapObject*>(attacker))
                CallForHelp(striker->localPosition);
    }
    // Mode 1 is alerted only by a blow; Update and Choose deal with modes 0 and 2.
    if (!alerted && alertMode == 1)
        alerted = 1;
    // An allied attacker is passed on too, although it raised no call for help; only a blow from
    // the unit itself is left out.
    if (CUnit* attackerUnit = ToUnit(attacker); attackerUnit && owner && attackerUnit != owner)
        perception.ForceSee(*owner, *attackerUnit);
}

void CUnitAI::OnAlarm(int32_t number) {
    if (number < 0 || number >= static_cast<int32_t>(templates.size()))
        return;
    // A copy: applying a template may not keep the list as it is.
    const CPointSet set = templates[static_cast<size_t>(number)];
    // Template 0 is applied whatever its reactToAlarm says. The alert level below is requested
    // even when the template is not applied.
    if (set.reactToAlarm != 0 || number == 0)
        ApplyTemplate(set, number);
    if (CUnitServer* half = GetServerHalf())
        half->alertState.Request(kAnswerAlarmAlertLevel);
}

void CUnitAI::ForgetObject(CBaseObject* object) {
    if (!object)
        return;
    // The index is checked against the size on each pass, so a motivation that changes the list
    // from inside its call leaves no stale iterator.
    for (size_t i = 0; i < motivations.size(); ++i)
        motivations[i]->ForgetObject(object);
    // The order mode stays as it is, so the order's follow-up has to cope with a target that has
    // become null.
    if (orderTarget == object)
        orderTarget.Clear();
    if (lastAttacker == object)
        lastAttacker.Clear();
    perception.Forget(object);
}

void CUnitAI::ResetTarget() {
    perception.Reset();
    // With no templates loaded this is false for any index, and only the perception is reset.
    if (templateIndex < templates.size()) {
        const CPointSet set = templates[templateIndex];
        ApplyTemplate(set, templateIndex);
    }
}

void CUnitAI::CallForHelp(const CVector3& point) {
    CUnit* unit = owner;
    CWorldServer* world = unit ? ToWorldServer(unit->GetWorld()) : nullptr;
    if (!world)
        return;
    // A fighter calls on every tick and reaches a score of friends: the grid
    // is walked here directly, without a list of the units found, in the
    // order the grid's radius query lists them (farthest cells first, each
    // cell's list from its end), so that the friends hear in the same order.
    const CVector3 centre = unit->localPosition;
    const float radius = helpRadius;
    // A centre that is not finite has no cell. The negated comparison turns away a NaN radius as
    // well as zero and negative ones.
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !(radius > 0.0f))
        return;
    const CObjectGrid& grid = world->GetObjectGrid();
    const int32_t cellX = WorldToTile(centre.x) / CObjectGrid::kCellTiles;
    const int32_t cellY = WorldToTile(centre.y) / CObjectGrid::kCellTiles;
    const float limit = radius * radius;
    const std::span<const int32_t> ring =
        CObjectGrid::GetRingOffsets(nullptr, radius * 2.0f / static_cast<float>(CObjectGrid::kCellTiles));
    // What IsAlly answers, its table row taken once for the whole call.
    const bool byTable = CRelationTable::IsValidPlayer(unit->playerNumber);
    const uint32_t allied = byTable ? world->GetRelationTable().allied[static_cast<size_t>(unit->playerNumber)] : 0u;
    const auto isAlly = [&](const CUnit& other) {
        if (!byTable)
            return unit->playerNumber == other.playerNumber;
        // The other player's number picks the bit: player 3 tests mask 8. The remainder keeps the
        // shift below the 32 bits of the row, since a wider shift is undefined.
        return (allied & (1u << (static_cast<uint32_t>(other.playerNumber) % 32u))) != 0;
    };
    const bool logOn = AiLogOn();
    // One empty text serves all listeners, so with the log off no string is built per friend.
    const std::string noText;
    for (auto word = ring.rbegin(); word != ring.rend(); ++word) {
        const std::vector<CMapObject*>* units =
            grid.GetUnitsIfAny(cellX + CObjectGrid::RingDx(*word), cellY + CObjectGrid::RingDy(*word));
        if (!units)
            continue;
        for (auto at = units->rbegin(); at != units->rend(); ++at) {
            CMapObject* object = *at;
            const float dx = object->localPosition.x - centre.x;
            const float dy = object->localPosition.y - centre.y;
            // The cells only narrow the search; this horizontal distance decides. With a radius of
            // 10 the limit is 100: a friend 6 and 7 units off gives 85 and hears, one 6 and 8
            // units off gives exactly 100 and does not.
            if (!(dx * dx + dy * dy < limit))
                continue;
            CUnit* other = ToUnit(object);
            if (!other || other == unit || !isAlly(*other))
                continue;
            CUnitServer* half = ToServerHalf(other->GetUnitSpecific());
            if (!half)
                continue;
            if (!logOn) {
                half->ai.perception.Hear(point, kHelpDelay, noText);
                continue;
            }
            char line[128];
            std::snprintf(line, sizeof line, "Unit %i call for help unit %i from %fm distance", unit->GetKey(),
                          other->GetKey(),
                          static_cast<double>(CVector3::Distance(unit->localPosition, other->localPosition)));
            half->ai.perception.Hear(point, kHelpDelay, line);
        }
    }
}

// ---- The tick -----------------------------------------------------------------------------

bool CUnitAI::RaisesAlarm() {
    // Answers true on one tick only. A delay of 3 gives false, false, true, and then stays at 0
    // and false. With alarm number 0 the delay still runs out, so a number set afterwards raises
    // nothing until the delay is set again.
    if (!alerted || alarmDelay <= 0)
        return false;
    --alarmDelay;
    return alarmDelay == 0 && alarmNumber != 0;
}

void CUnitAI::Update() {
    CUnit* unit = owner;
    CUnitServer* half = GetServerHalf();
    if (!unit || !half)
        return;
    // Comes before this tick's enemy check, so a unit alerted by sight with a delay of 1 raises
    // its alarm on the next tick.
    if (RaisesAlarm()) {
        // A number the world has no slot for raises nothing there.
        if (CWorldServer* world = ToWorldServer(unit->GetWorld()))
            world->InvokeAlarm(alarmNumber, unit->localPosition, false);
        half->alertState.Request(kAlarmAlertLevel);
    }
    // Closes 1/31 of the gap to 1 on each tick: 32 becomes 961 / 31 = 31, and 1 stays 1.
    relaxation = (30.0f * relaxation + 1.0f) / 31.0f;
    perception.Update(*half);
    // Worked out afresh before the held-behaviour check, so a unit that only perceives still
    // reports enemies in sight. Dead ones do not count.
    enemyInSight = 0;
    for (const CObjectPtr& held : perception.GetSeen()) {
        CUnit* other = ToUnit(held.Get());
        if (other && other != unit && unit->IsHostileTo(*other) && !other->IsDead()) {
            enemyInSight = 1;
            break;
        }
    }
    // A unit held in this behaviour perceives but neither chooses nor acts.
    if (half->behaviourType == kBehaviourHeld)
        return;
    // Losing sight of the enemy later does not take the flag back here, so the countdown goes on.
    if (enemyInSight && !alerted && (alertMode == 0 || alertMode == 2))
        alerted = 1;
    Choose();
    // With nothing chosen the order is dropped, so that FollowUpOrder does not carry on what an
    // earlier motivation had begun.
    if (current)
        current->Act(*this);
    else
        ReleaseOrder();
    // Cleared only after the choice and the action, which may still read the attacker. A tick that
    // ends at the held behaviour keeps it for a later one.
    lastAttacker.Clear();
    perception.EmptyAllyCorpses();
    FollowUpOrder();
}

void CUnitAI::Choose() {
    CMotivation* best = nullptr;
    int32_t bar = kLeastPower;
    CMotivation* now = current.Get();
    if (now) {
        // With power 50 the bar is 150, so a challenger needs 151. The current motivation holds on
        // down to -98, which gives 2; at -99 it gets 1, fails the least power and is dropped even
        // if nothing replaces it.
        const int32_t p = now->GetPower(*this) + kCurrentBonus;
        if (p > kLeastPower) {
            best = now;
            bar = p;
        }
    }
    // By index: a motivation's power may not add or remove motivations, but
    // the list is never walked through an iterator a call could spoil.
    for (size_t i = 0; i < motivations.size(); ++i) {
        CMotivation* candidate = motivations[i].Get();
        if (candidate == now)
            continue;
        const int32_t power = candidate->GetPower(*this);
        // The comparison is strict, so of two equal challengers the one earlier in the list wins.
        if (power > bar) {
            best = candidate;
            bar = power;
        }
    }
    if (best == now)
        return;
    if (best) {
        // The winner is a challenger here, so the bar logged is its plain power without the bonus.
        if (AiLogOn()) {
            char line[128];
            std::snprintf(line, sizeof line, "Unit %i new motivation %s with power of %i", owner->GetKey(),
                          MotivationTypeName(best->GetType()), bar);
            Log(ELogChannel::Ai) << line << std::endl;
        }
        if (StartsAlert(best->GetType()) && alertMode == 2 && !alerted)
            alerted = 1;
    }
    // Held across the switch: the old one's end may not free it under us.
    CRefPtr<CMotivation> old(now);
    if (old)
        old->OnDeactivate(*this);
    if (best)
        best->OnActivate(*this);
    // Set last: while both hooks run, GetCurrentMotivation still answers the old motivation.
    SetCurrent(best);
}

void CUnitAI::CollectNearObjects(std::vector<CMapObject*>& out) const {
    out.clear();
    CWorldServer* world = owner ? ToWorldServer(owner->GetWorld()) : nullptr;
    if (!world)
        return;
    world->GetObjectGrid().FindInRadius(owner->localPosition, out, kNearRange);
    // The search is centred on the unit itself and can list it, while callers want only its
    // neighbours.
    std::erase(out, static_cast<CMapObject*>(owner));
}
