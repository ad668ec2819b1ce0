/*
 * Each order method records what the unit is meant to do in orderMode and orderTarget and passes a
 * command to the server half, apart from Follow, whose walks are planned later. FollowUpOrder then
 * compares that record with the half's current action and pending command, and returns the unit to
 * kOrderNone once nothing of the order is left there. stopTimer is shared: a waypoint walk keeps
 * the progress of its stops in it, a cast its spell slot.
 */
#include "ai/UnitAI.h"

#include "ai/AIMap.h"
#include "ai/AIParams.h"
#include "ai/MovePlan.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <cmath>

// The order operations of the controller and what it does each tick to see
// an order through: a walk or turn ends with the server half's action, a
// waypoint walk plays its stops, an attack lasts while the target is alive
// and seen, a follow order keeps planning walks after its target. Orders
// never fail loudly: a command the server half refuses leaves its action
// unchanged, and the next follow-up ends the order.

namespace {

// Acknowledgement of an AI unit's attack command.
constexpr int32_t kAttackAck = 28;
constexpr int32_t kNoAck = -1;
// A follow order plans a walk when its counter reaches this.
constexpr int32_t kFollowPlanTicks = 8;
// Value the counter restarts from after a walk behind a moving target: two follow-ups pass at 6
// and 7, the third plans again.
constexpr int32_t kFollowReplanSoon = 6;
// Ticks ahead at which a moving target's position is taken as the goal of the walk.
constexpr int32_t kFollowLookAhead = 5;
constexpr int32_t kFollowAvoidFirst = 6;
constexpr int32_t kFollowAvoidLast = 99;
constexpr int32_t kFollowAvoidAhead = 40;
// A squared ground distance, so the two count as colliding when closer than about 1.14.
constexpr float kFollowCollision = 1.3f;
// A plain distance, unlike kFollowCollision: how far beside the target's path the unit steps.
constexpr float kFollowSideStep = 1.365f;
constexpr float kSideStepPathLength = 10.0f;
constexpr float kSideStepRange = 10.0f;
constexpr float kAheadRange = 20.0f;
// A lost attack target draws this much attention, fading by 2 a tick.
constexpr int32_t kLostTargetAttention = 1000;
constexpr int32_t kLostTargetFade = -2;
constexpr int32_t kIgnoreBlockedCastTicks = 15;

// Looks at the pending command too, because an order just given may still wait there while the
// current action is another one.
bool Runs(const CUnitServer& half, int32_t a, int32_t b = -1) {
    const auto is = [&](int32_t type) { return type == a || type == b; };
    return is(half.currentAction.type) || is(half.pendingCommand.type);
}

// Height is left out and no root is taken, so limits compared with the result must be squares.
float GroundDistanceSquared(const CVector3& a, const CVector3& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Gives null for a null object as well as for one that is no map object, so callers need a single
// test.
CMapObject* AsMapObject(CBaseObject* object) {
    return dynamic_cast<CMapObject*>(object);
}

} // namespace

// ---- Orders -------------------------------------------------------------------------------

void CUnitAI::ReleaseOrder() {
    // The server half is not told: a command still pending is cleared by the next FollowUpOrder,
    // which then finds kOrderNone.
    orderTarget.Clear();
    orderMode = kOrderNone;
}

void CUnitAI::MoveToPoint(const CVector3& point, uint8_t flags, bool value) {
    orderTarget.Clear();
    orderMode = kOrderMove;
    if (CUnitServer* half = GetServerHalf())
        half->MoveTo(point, flags, value, kWalkLimit);
}

// Shares kOrderMove with MoveToPoint, so the order lasts as long as either a walk or a turn is
// running or pending.
void CUnitAI::RotateTo(const CVector3& direction, float rate) {
    orderTarget.Clear();
    orderMode = kOrderMove;
    if (CUnitServer* half = GetServerHalf())
        half->TurnTo(direction, rate);
}

// Mode and target are set before the checks, so a null target leaves an attack order that
// FollowUpAttack ends on its next run.
void CUnitAI::Attack(CMapObject* target) {
    CUnitServer* half = GetServerHalf();
    orderMode = kOrderAttack;
    orderTarget = target;
    if (!half || !owner || !target)
        return;
    int32_t ack = kAttackAck;
    if (owner->GetPlayer()) {
        // Built just for the reach test and not issued; target and part must match those of the
        // Attack call below for the answer to hold.
        CUnitCommand command;
        command.type = CommandAttack;
        command.target = target;
        command.argument = CHitRecord::kAnyPart;
        ack = half->IsTargetInReach(command) ? kNoAck : kAttackAck;
    }
    half->Attack(target, CHitRecord::kAnyPart, 0, ack);
}

void CUnitAI::CastAtPoint(int32_t slot, const CVector3& point, uint8_t flags) {
    // A scroll slot leaves orderMode alone, so the order in force before the cast goes on being
    // followed up.
    if (!CUnitServer::IsScrollSlot(slot))
        orderMode = kOrderCast;
    stopTimer = slot;
    if (CUnitServer* half = GetServerHalf())
        half->CastSpellAtPoint(slot, point, flags);
}

void CUnitAI::CastAtObject(int32_t slot, CMapObject* target, uint8_t flags) {
    if (!CUnitServer::IsScrollSlot(slot))
        orderMode = kOrderCast;
    // Kept so that FollowUpOrder can make perception ignore this target for a while if the cast
    // ends blocked.
    orderTarget = target;
    stopTimer = slot;
    if (CUnitServer* half = GetServerHalf())
        half->CastSpellAtUnit(slot, target, flags);
}

// Each kind has its own condition: stealing needs a living unit, taming one of another player,
// looting a dead one. When it does not hold no command is issued, and FollowUpOrder ends the order
// as soon as no interaction is running or pending.
void CUnitAI::UseSkill(CMapObject* target, int32_t kind, const CVector3& /*point*/, int32_t value) {
    if (!target)
        return;
    orderTarget.Clear();
    orderMode = kOrderSkill;
    CUnitServer* half = GetServerHalf();
    if (!half)
        return;
    CUnit* targetUnit = ToUnit(target);
    switch (kind) {
    case InteractScience:
        half->UseScienceOn(target, value, 0);
        break;
    case InteractSteal:
        if (targetUnit && !targetUnit->IsDead())
            half->StealFrom(target, 0);
        break;
    case InteractTame:
        if (targetUnit && owner && targetUnit->GetPlayer() != owner->GetPlayer())
            half->TameUnit(target, 0);
        break;
    case InteractLoot:
        if (targetUnit && targetUnit->IsDead())
            half->LootCorpse(target, 0);
        break;
    default:
        break;
    }
}

// Gives no command itself. Calling it again during a follow order changes the target but keeps the
// counter, so repeated calls do not put off the next plan. The key is masked with kFollowPlanTicks
// - 1, which must stay a power of two: key 13 gives 5, so three follow-ups pass and the fourth
// plans.
void CUnitAI::Follow(CBaseObject* object) {
    // A new follow order plans its first walk 1..8 ticks on, phased by key:
    // units told to follow together do not all plan in one tick.
    if (orderMode != kOrderFollow && owner)
        followCounter = owner->GetKey() & (kFollowPlanTicks - 1);
    orderMode = kOrderFollow;
    orderTarget = object;
}

void CUnitAI::StartWaypointWalk(const CWaypoint& waypoint) {
    orderTarget.Clear();
    orderMode = kOrderWaypoint;
    stopTimer = kNoStop;
    // Stored as the controller's own waypoint because FollowUpWaypoint erases stops as it plays
    // them; the caller's route keeps its stops.
    orderWaypoint = waypoint;
    if (CUnitServer* half = GetServerHalf())
        half->MoveTo(waypoint.position, 0, false, kWalkLimit);
}

// Keeps the last two goals as the ends of the segment IsNearRoute measures against. The first goal
// fills both ends, which IsNearRoute treats as a single point.
void CUnitAI::NoteRouteTarget(const CVector3& point) {
    previousRoutePoint = currentRoutePoint;
    currentRoutePoint = point;
    if (previousRoutePoint.x == kUnsetPoint)
        previousRoutePoint = point;
}

// ---- Follow-ups ---------------------------------------------------------------------------

void CUnitAI::FollowUpOrder() {
    CUnitServer* half = GetServerHalf();
    if (!half)
        return;
    switch (orderMode) {
    // Runs on each follow-up without an order, so a command left pending by a released order does
    // not start later.
    case kOrderNone:
        orderTarget.Clear();
        half->ClearPendingCommand();
        break;
    case kOrderMove:
        orderTarget.Clear();
        if (!Runs(*half, CommandWalk, CommandTurn))
            orderMode = kOrderNone;
        break;
    case kOrderWaypoint:
        orderTarget.Clear();
        FollowUpWaypoint();
        break;
    case kOrderAttack:
        FollowUpAttack();
        break;
    case kOrderCast:
        // The order holds while either form of cast is running or pending; what follows happens
        // once, when the cast is gone.
        if (Runs(*half, CommandCastAtPoint, CommandCastAtObject))
            break;
        if (half->isBlocked)
            if (CUnit* target = ToUnit(orderTarget.Get()))
                perception.Ignore(target, kIgnoreBlockedCastTicks);
        ReleaseOrder();
        break;
    case kOrderSkill:
        orderTarget.Clear();
        if (!Runs(*half, CommandInteract))
            orderMode = kOrderNone;
        break;
    case kOrderFollow:
        FollowUpFollow();
        break;
    default:
        // A mode no order sets (a damaged save): nothing to see through.
        ReleaseOrder();
        break;
    }
}

// stopTimer steps through kNoStop, kStopTurning and then the tick at which the stop ends, back to
// kNoStop for the next stop. Both markers must therefore differ from any tick the counter can
// reach.
void CUnitAI::FollowUpWaypoint() {
    CUnitServer* half = GetServerHalf();
    if (!half || !owner)
        return;
    // Nothing advances during a walk or turn, so a stop's duration counts from the end of its
    // turn.
    if (Runs(*half, CommandWalk, CommandTurn))
        return;
    // Being blocked within one unit of the waypoint counts as arriving, and the stops are still
    // played; farther off the order is given up.
    if (half->isBlocked && GroundDistanceSquared(owner->localPosition, orderWaypoint.position) > 1.0f) {
        ReleaseOrder();
        return;
    }
    const int32_t now = owner->GetWorld() ? owner->GetWorld()->tickCounter : 0;
    if (stopTimer == kNoStop) {
        if (orderWaypoint.stops.empty()) {
            ReleaseOrder();
            return;
        }
        stopTimer = kStopTurning;
        const CWaypointStop& stop = orderWaypoint.stops.front();
        // The heading is in radians and becomes a unit vector: 0 gives (1, 0).
        half->TurnTo({std::cos(stop.heading), std::sin(stop.heading), 0.0f}, stop.turnRate);
        return;
    }
    if (stopTimer == kStopTurning) {
        if (orderWaypoint.stops.empty()) {
            stopTimer = kNoStop;
            return;
        }
        const CWaypointStop stop = orderWaypoint.stops.front();
        if (stop.look)
            half->Rest();
        // With duration 40 at tick 1000 this stores 1040, and the test below lets go at 1041. The
        // stop is erased now, so the front of the list is the next one to play.
        stopTimer = now + static_cast<int32_t>(std::nearbyint(stop.duration));
        orderWaypoint.stops.erase(orderWaypoint.stops.begin());
        return;
    }
    if (now > stopTimer)
        stopTimer = kNoStop;
}

void CUnitAI::FollowUpAttack() {
    CUnitServer* half = GetServerHalf();
    CBaseObject* target = orderTarget.Get();
    if (!half || !owner || !target) {
        orderMode = kOrderNone;
        return;
    }
    CUnit* targetUnit = ToUnit(target);
    auto* targetObject = AsMapObject(target);
    const bool dead = targetObject && targetObject->IsDead() != 0;
    // Units of player 0 also give up a target they can't see; the others go on until it is dead or
    // the command is gone.
    if (!owner->GetPlayer()) {
        if (dead) {
            orderMode = kOrderNone;
            return;
        }
        if (targetUnit && !perception.IsVisible(*owner, *targetUnit)) {
            perception.SetAttention(targetUnit->localPosition, kLostTargetAttention, kLostTargetFade);
            orderMode = kOrderNone;
            return;
        }
    } else if (dead) {
        orderMode = kOrderNone;
        return;
    }
    // The target is compared as well as the type, so an attack on something else does not keep
    // this order alive.
    const bool attacking = (half->currentAction.type == CommandAttack && half->currentAction.target == target) ||
                           (half->pendingCommand.type == CommandAttack && half->pendingCommand.target == target);
    // A cast running or pending holds the attack order open, although no attack command is present
    // then.
    if (!attacking && !Runs(*half, CommandCastAtPoint, CommandCastAtObject))
        orderMode = kOrderNone;
}

void CUnitAI::FollowUpFollow() {
    CUnitServer* half = GetServerHalf();
    auto* target = AsMapObject(orderTarget.Get());
    if (!half || !owner || !target || target->IsDead()) {
        ReleaseOrder();
        return;
    }
    // The counter climbs on past the limit, so once due the planning below repeats on each
    // follow-up until a walk sets it back.
    if (followCounter++ < kFollowPlanTicks)
        return;
    const float minimum = GetAIParams().followMinDist;
    const float maximum = GetAIParams().followMaxDist;
    const CVector3 u = owner->localPosition;
    const CVector3 t = target->localPosition;
    const float d = CVector3::Distance(u, t);
    // o is where the unit is already heading, seeded with its own position. Walks are ordered when
    // o is too far from the new goal, so a walk that still ends near it is left to run.
    CVector3 o = u;
    half->GetWalkDestination(o);
    const int32_t now = owner->GetWorld() ? owner->GetWorld()->tickCounter : 0;
    CUnit* targetUnit = ToUnit(target);
    CUnitServer* targetHalf = targetUnit ? ToServerHalf(targetUnit->GetUnitSpecific()) : nullptr;
    if (targetHalf && Runs(*targetHalf, CommandWalk)) {
        CVector3 p;
        targetUnit->GetPosition(p, now + kFollowLookAhead);
        const float f = GroundDistanceSquared(u, p);
        // Keep following if the target will be no nearer than now or still outside the minimum
        // distance. Otherwise it is closing in, and the scan below decides whether to make way.
        if (f >= d * d || f >= minimum * minimum) {
            if (GroundDistanceSquared(o, p) > maximum * maximum) {
                // The last argument grows with the distance: 20 units away gives 70, leaving room
                // for detours.
                half->MoveTo(p, 0, false, 3.0f * d + 10.0f);
                followCounter = kFollowReplanSoon;
            }
            return;
        }
        // The target comes toward the unit: step aside when it would walk into it.
        float previous = f;
        // Looks ahead tick by tick while the target gets nearer. The first growing distance means
        // the closest approach passed without a collision, and the unit stays where it is.
        for (int32_t k = kFollowAvoidFirst; k <= kFollowAvoidLast; ++k) {
            CVector3 at;
            targetUnit->GetPosition(at, now + k);
            const float l = GroundDistanceSquared(u, at);
            if (l > previous)
                break;
            previous = l;
            if (l >= kFollowCollision)
                continue;
            CVector3 n;
            targetUnit->GetPosition(n, now + kFollowAvoidAhead);
            // Perpendicular to the target's path from t to n. With t (0, 0) and n (4, 0) it is (0,
            // 4), scaled to (0, 1.365).
            CVector3 s{-(n.y - t.y), n.x - t.x, 0.0f};
            const float length = std::sqrt(s.x * s.x + s.y * s.y);
            if (length > 0.0f)
                s = {s.x / length * kFollowSideStep, s.y / length * kFollowSideStep, 0.0f};
            // Takes the side the unit is already on, so it does not cross the target's path: a
            // unit at (3, -0.5) turns the example into (0, -1.365) and the goal into (4, -1.365).
            if ((u.x - t.x) * s.x + (u.y - t.y) * s.y < 0.0f)
                s = {-s.x, -s.y, 0.0f};
            const CVector3 c{n.x + s.x, n.y + s.y, n.z};
            CWorldServer* world = ToWorldServer(owner->GetWorld());
            CMovePlan plan;
            // The plan's end is halved to compare it with world coordinates and must lie within
            // about 0.32 of c. Otherwise the unit walks ahead to n, unless it is already heading
            // within about 0.71 of it.
            if (world && world->GetAIMap().ProbePath(*owner, c, plan, kSideStepPathLength, 0.0f) &&
                GroundDistanceSquared({plan.finalX * 0.5f, plan.finalY * 0.5f, 0.0f}, c) <= 0.1f)
                half->MoveTo(c, 0, false, kSideStepRange);
            else if (GroundDistanceSquared(o, n) > 0.5f)
                half->MoveTo(n, 0, false, kAheadRange);
            followCounter = kFollowReplanSoon;
            return;
        }
        return;
    }
    if (d * d >= minimum * minimum) {
        if (GroundDistanceSquared(o, t) > maximum * maximum) {
            half->MoveTo(t, 0, false, 3.0f * d + 10.0f);
            // A target that isn't walking can wait longer: eight follow-ups pass before the next
            // plan.
            followCounter = 0;
        }
        return;
    }
    // Already inside the minimum distance: a walk still pending would only bring the unit closer.
    half->ClearPendingCommand();
}
