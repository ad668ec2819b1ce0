/*
 * Turns what a unit has noticed into a wish to investigate, fight or flee, and carries that wish
 * out through orders. GetPower is more than a score: it updates the motivation's state and leaves
 * behind the target, flee point or place that Act then uses, so Act relies on a GetPower before
 * it. The motivations influence each other through the perception's attention, which attackers,
 * corpses and feared players set and which Suspection follows. OnActivate and OnDeactivate bracket
 * a turn by switching the alert flag. Read and Write must keep the same field order.
 */
#include "ai/ReactiveMotivations.h"

#include "ai/AIMap.h"
#include "ai/AIParams.h"
#include "ai/CombatActionList.h"
#include "ai/MovePlan.h"
#include "ai/SavedStateReader.h"
#include "ai/UnitAI.h"
#include "ai/UnitPerception.h"
#include "core/IsaacRandom.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <vector>

// What the four reactive motivations make of the unit's perception. They act
// only through the controller's orders and the unit's server half; none of
// them searches the world: what they know of other units comes from the
// perception's lists, which the object grid fills.

namespace {

// Act draws one number per call and compares the remainder with 1, so a remark comes about once in
// 1001 calls.
constexpr uint32_t kFightRemarkOdds = 1001;
constexpr int32_t kFightRemarkLevel = 2;
constexpr int32_t kFightStartLevel = 6;
constexpr int32_t kFightEndLevel = 4;
constexpr int32_t kSearchStartLevel = 5;
constexpr int32_t kSearchEndLevel = 3;

// An attacker draws this much attention, fading by 2 a tick; a noticed
// ally's corpse less, fading faster.
constexpr int32_t kAttackerAttention = 1000;
// At 2 a tick, attention of 1000 takes 500 ticks to fade out; a corpse's 800 at 3 a tick takes
// about 267.
constexpr int32_t kAttackerFade = -2;
constexpr int32_t kCorpseAttention = 800;
constexpr int32_t kCorpseFade = -3;

// Suspection: the waypoint of a running walk counts as the point within this
// (squared, horizontal); the unit counts as there within this (squared).
constexpr float kAtPointSquared = 0.2f;
// The square of 5. The full distance is measured against a point whose height is normally 0, so
// the unit's own height counts too.
constexpr float kNearPointSquared = 25.0f;
constexpr int32_t kLingerLoss = 5;
constexpr int32_t kBlockedLoss = 50;
constexpr float kSearchRadius = 5.0f;

// Fear.
constexpr float kFearAttackerScale = 1.5f;
constexpr float kRetreatStep = 5.0f;
constexpr float kRetreatJitter = 3.0f;
constexpr float kFleePathRadius = 3.0f;
constexpr float kRefineCostPerDistance = 10000.0f;
constexpr int32_t kRangedRetreatMaxClass = 6;
constexpr float kRangedRetreatHealth = 0.6f;
// Attention must exceed this floor before it alone makes a unit wary. The power is then a sixth,
// rounded down: 51 gives 8 and 1000 gives 166.
constexpr int32_t kWarinessFloor = 50;
constexpr int32_t kWarinessDivisor = 6;
constexpr int32_t kPlayersFearedAbove = 500;
constexpr float kSpreadLimit = 2.5f;
constexpr float kLookBias = 0.5f;

// An object that is no map object, or none at all, counts as not dead, because the cast then
// yields null.
bool IsDeadObject(CBaseObject* object) {
    auto* mapObject = dynamic_cast<CMapObject*>(object);
    return mapObject && mapObject->IsDead() != 0;
}

// Anything that is no unit counts as an outsider, so an attacking object of another kind still
// draws attention.
bool IsOutsider(CUnit& unit, CBaseObject* other) {
    CUnit* otherUnit = ToUnit(other);
    return !otherUnit || !IsAlly(unit, *otherUnit);
}

float DistanceSquared3(const CVector3& a, const CVector3& b) {
    const CVector3 d = CVector3::Subtract(a, b);
    return CVector3::Dot(d, d);
}

// The direction from `from` to `to` at the length; zero when they coincide.
CVector3 ScaledTo(const CVector3& from, const CVector3& to, float length) {
    // The length is tested before the division, since two equal points have no direction and would
    // divide by zero.
    const CVector3 v = CVector3::Subtract(to, from);
    const float l = v.Length();
    return l == 0.0f ? v : CVector3::Scale(v, length / l);
}

CMapObject* AsMapObject(CBaseObject* object) {
    return dynamic_cast<CMapObject*>(object);
}

CWorldServer* WorldOf(const CUnit& unit) {
    return ToWorldServer(unit.GetWorld());
}

// A walk still waiting in pendingCommand counts as well, so a flight ordered but not yet begun
// isn't replaced by another.
bool IsWalking(const CUnitServer& half) {
    return half.currentAction.type == CommandWalk || half.pendingCommand.type == CommandWalk;
}

// Some body part holds less than the rules' share of its health.
bool IsBadlyWounded(const CUnitServer& half) {
    const float limit = GetAIParams().damageLevelRunLimit;
    for (const CUnitStats::CBodyPart& part : half.stats.bodyParts)
        if (part.maxHealth > 0.0f && part.health < limit * part.maxHealth)
            return true;
    return false;
}

// Without a server half or a positive maximum the result is 0, which fails the health test for an
// archer's retreat.
float HealthFraction(const CUnit& unit) {
    const CMapObjectServer* server = unit.GetServerSpecific();
    if (!server || server->vitals.maxHealth <= 0.0f)
        return 0.0f;
    return server->vitals.health / server->vitals.maxHealth;
}

bool InDangerArea(const CUnit& unit, const CVector3& point) {
    CWorldServer* world = WorldOf(unit);
    return world && world->GetAIMap().IsDangerArea(point);
}

// A look around at a place: the controller walks there and plays its stops.
void WalkAndLook(CUnitAI& ai, const CVector3& point, const CVector3& bias) {
    CWaypoint waypoint;
    waypoint.position = point;
    ai.MakeLookStops(waypoint, bias, -1.0f, false);
    ai.StartWaypointWalk(waypoint);
}

void RequestAlert(CUnitAI& ai, int32_t level) {
    if (CUnitServer* half = ai.GetServerHalf())
        half->alertState.Request(level);
}

void SetAlertFlag(CUnitAI& ai, uint8_t on) {
    if (CUnitServer* half = ai.GetServerHalf())
        half->alertFlag = on;
}

// Between two full choices of a fight: the pair the controller's order
// executes, when it is the stored target and still one the choice could
// keep (alive, seen, not ignored, usable for that action). No target
// otherwise, or when the unit's choice tick has come.
SCombatChoice KeptChoice(CUnitAI& ai, CUnit& unit, CBaseObject* stored) {
    // An empty result isn't a refusal to fight: it makes GetPower run the full choice instead.
    const CWorld* world = unit.GetWorld();
    if (!world || !stored || CMotivationAggression::IsChoiceTick(world->tickCounter, unit.GetKey()))
        return {};
    const SCombatChoice current = CCombatActionList::GetCurrent(ai);
    CUnit* target = current.target;
    // The order's target must equal the stored one, because Fear also executes combat choices and
    // such an order isn't Aggression's own decision.
    if (!target || target != stored || target->IsDead() || ai.perception.IsIgnored(target) ||
        !ai.perception.IsSeen(target) || !ai.combatActions.IsStillUsable(ai, current))
        return {};
    return current;
}

} // namespace

// ---- Suspection -----------------------------------------------------------------------------

int32_t CMotivationSuspection::GetPower(CUnitAI& ai) {
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return kNoWish;
    CUnitPerception& perception = ai.perception;
    // While lastAttacker holds an outsider, each call reports it again at its present position, so
    // the point follows a moving attacker.
    if (CMapObject* attacker = AsMapObject(ai.lastAttacker.Get()); attacker && IsOutsider(*unit, attacker))
        perception.SetAttention(attacker->localPosition, kAttackerAttention, kAttackerFade);
    // The values are copied, not computed, so exact comparison is enough to tell a new place. A
    // new place replaces the old level outright, even one already lowered.
    if (perception.attentionX != point.x || perception.attentionY != point.y) {
        point = {perception.attentionX, perception.attentionY, 0.0f};
        level = perception.attentionLevel;
        return level;
    }
    // For the same place the level can't rise here. With attention at 980, a level lowered to 900
    // stays 900; once attention fades to 880, the level follows it.
    level = std::min(level, perception.attentionLevel);
    return level;
}

void CMotivationSuspection::OnActivate(CUnitAI& ai) {
    SetAlertFlag(ai, 1);
    WalkAndLook(ai, point, {});
    RequestAlert(ai, kSearchStartLevel);
}

void CMotivationSuspection::OnDeactivate(CUnitAI& ai) {
    SetAlertFlag(ai, 0);
    RequestAlert(ai, kSearchEndLevel);
}

void CMotivationSuspection::Act(CUnitAI& ai) {
    CUnit* unit = ai.GetUnit();
    CUnitServer* half = ai.GetServerHalf();
    if (!unit || !half)
        return;
    const bool running = ai.orderMode != CUnitAI::kOrderNone;
    // An order whose waypoint lies within about 0.45 of the point horizontally (the root of 0.2)
    // is taken as the walk to it and left running. Interest drops by 5 a call only when the unit
    // is within 5 of the point, so a long approach costs nothing.
    if (running && CVector3::GroundDistanceSquared(ai.orderWaypoint.position, point) <= kAtPointSquared) {
        // On the way or there: the longer it stays, the less it cares.
        if (DistanceSquared3(unit->localPosition, point) < kNearPointSquared)
            level -= kLingerLoss;
        return;
    }
    CVector3 w = point;
    if (!running) {
        if (half->isBlocked)
            level -= kBlockedLoss;
        // With no order running, a place within 5 of the point is tried. If none is found, no walk
        // starts and interest drops, so the unit doesn't try forever at full level.
        if (!ai.FindRandomPoint(point, kSearchRadius, w)) {
            level -= kLingerLoss;
            return;
        }
    }
    WalkAndLook(ai, w, {});
    // A new walk takes up the attention's present level, so earlier losses from lingering don't
    // carry over into it.
    level = ai.perception.attentionLevel;
}

void CMotivationSuspection::Read(CSavedStateReader& reader, CWorld* /*world*/) {
    point = reader.Vector("suspicious point");
    level = reader.Int("suspicion level");
}

void CMotivationSuspection::Write(CStream& stream) const {
    WriteVector(stream, point);
    stream.WriteInt32(level);
}

// ---- Aggression -----------------------------------------------------------------------------

void CMotivationAggression::DestroyInPlace() {
    // The revenge flag is reset too, so the motivation is back to fighting any visible enemy.
    target.Clear();
    revenge = 0;
    chosenSlot = -1;
    chosenTarget = nullptr;
}

int32_t CMotivationAggression::GetPower(CUnitAI& ai) {
    // Both are cleared before any return, so Act can't use a choice from an earlier tick. The
    // target is a plain pointer that keeps nothing alive.
    chosenTarget = nullptr;
    chosenSlot = -1;
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return kNoWish;
    if (revenge == 0) {
        if (!ai.enemyInSight)
            return kNoWish;
        if (const SCombatChoice kept = KeptChoice(ai, *unit, target.Get()); kept.target) {
            chosenSlot = kept.slot;
            chosenTarget = kept.target;
            return kFightPower;
        }
        // Filled and consumed within this call; shared by every unit.
        static std::vector<CUnit*> enemies;
        ai.perception.CollectVisibleEnemies(*unit, enemies);
        SCombatChoice choice;
        ai.combatActions.Choose(ai, choice, enemies, unit->localPosition, false, false);
        // Leaves no unit pointers in the shared list for the next caller, while the vector keeps
        // its capacity.
        enemies.clear();
        chosenSlot = choice.slot;
        chosenTarget = choice.target;
        // Stored so that KeptChoice can match it against the running order on the ticks between
        // full choices. An empty choice clears it.
        target = chosenTarget;
        return chosenTarget ? kFightPower : kNoWish;
    }
    // From here on the unit only takes revenge. A dead target ends the wish for this call; a new
    // attacker is considered on the next one.
    if (target && IsDeadObject(target.Get())) {
        target.Clear();
        return kNoWish;
    }
    if (!target) {
        // An attacker is adopted only while no target is stored, so a later one doesn't displace
        // the first. The unit itself, its allies and ignored objects are passed over.
        CBaseObject* attacker = ai.lastAttacker.Get();
        if (attacker && attacker != unit && IsOutsider(*unit, attacker) && !ai.perception.IsIgnored(attacker))
            target = attacker;
    }
    if (!target)
        return kNoWish;
    CUnit* stored = ToUnit(target.Get());
    if (stored && !stored->IsDead()) {
        // Out of sight it stays stored: the grudge outlasts the view.
        if (!ai.perception.IsVisible(*unit, *stored))
            return kNoWish;
        // No action is chosen for revenge: chosenSlot stays at -1 and only the target is handed to
        // Act.
        chosenTarget = stored;
        return kFightPower;
    }
    // Reached by a target that is dead or no unit, so an adopted attacker of another kind is
    // dropped again in the same call.
    target.Clear();
    return kNoWish;
}

void CMotivationAggression::Act(CUnitAI& ai) {
    if (GetIsaacRandom().Next() % kFightRemarkOdds == 1)
        RequestAlert(ai, kFightRemarkLevel);
    if (!chosenTarget)
        return;
    ai.CallForHelp(chosenTarget->localPosition);
    ai.combatActions.Execute(ai, SCombatChoice{chosenSlot, chosenTarget});
}

void CMotivationAggression::OnActivate(CUnitAI& ai) {
    SetAlertFlag(ai, 1);
    // Drops whatever order was running, such as a walk to a suspicious point, so that the fight
    // starts without it.
    ai.ReleaseOrder();
    RequestAlert(ai, kFightStartLevel);
}

void CMotivationAggression::OnDeactivate(CUnitAI& ai) {
    // Must be tested before the target is cleared below, or every fight would look finished. If
    // the target still lives, attention stays and Suspection can go on looking for it.
    if (!target || IsDeadObject(target.Get())) {
        // The fight is over: nothing left to investigate.
        ai.perception.attentionLevel = 0;
        ai.perception.attentionChange = 0;
    }
    target.Clear();
    SetAlertFlag(ai, 0);
    RequestAlert(ai, kFightEndLevel);
}

void CMotivationAggression::ForgetObject(CBaseObject* object) {
    if (object && target == object)
        target.Clear();
    // The plain pointer must go as well; Act then finds no target and does nothing beyond its
    // chance remark.
    if (object && chosenTarget == object)
        chosenTarget = nullptr;
}

void CMotivationAggression::Read(CSavedStateReader& reader, CWorld* world) {
    const int32_t key = reader.Int("aggression target");
    revenge = reader.Byte("aggression revenge flag");
    // The key is resolved at once, so the target must already be in the world. The chosen pair
    // isn't saved, since GetPower sets it anew.
    target = key == -1 || !world ? nullptr : world->GetObjectByKey(key);
}

void CMotivationAggression::Write(CStream& stream) const {
    stream.WriteInt32(target.GetKey());
    stream.WriteUInt8(revenge);
}

// ---- CorpseWatcher --------------------------------------------------------------------------

int32_t CMotivationCorpseWatcher::GetPower(CUnitAI& ai) {
    // One newly noticed corpse a tick: the controller forgets the rest at the tick's end.
    if (CUnit* corpse = ai.perception.TakeAllyCorpse())
        ai.perception.SetAttention(corpse->localPosition, kCorpseAttention, kCorpseFade);
    // The corpse takes effect through Suspection, which adopts the new attention in its own
    // GetPower.
    return kNoWish;
}

// ---- Fear -----------------------------------------------------------------------------------

int32_t CMotivationFear::GetPower(CUnitAI& ai) {
    CUnit* unit = ai.GetUnit();
    CUnitServer* half = ai.GetServerHalf();
    if (!unit || !half)
        return kNoWish;
    CUnitPerception& perception = ai.perception;
    const CVector3 here = unit->localPosition;
    // Equals two thirds of the spread plus 1, which draws it back towards 3 after Act has doubled
    // it: 6 becomes 5, then about 4.33.
    spread = (2.0f * spread + 3.0f) / 3.0f;
    // The distance is only ever raised here: a hit from 12 away lifts 10 to 18, while one from 5
    // away gives 7.5 and changes nothing.
    if (CMapObject* attacker = AsMapObject(ai.lastAttacker.Get())) {
        perception.SetAttention(attacker->localPosition, kAttackerAttention, kAttackerFade);
        // Hit from afar: keep that far away from now on.
        fearDistance =
            std::max(fearDistance, kFearAttackerScale * std::sqrt(DistanceSquared3(here, attacker->localPosition)));
    }

    CWorldServer* world = WorldOf(*unit);
    // The nearest enemy is looked for last: most units are no archers.
    CUnit* nearest = nullptr;
    // Only a ranged attacker in good health, with no badly hurt body part and no item in spell
    // slot 0, backs off this way. If an earlier test fails, nearest stays null.
    if (world && half->IsRangedAttacker() && unit->passClass < kRangedRetreatMaxClass && !unit->GetSpellItem(0) &&
        !IsBadlyWounded(*half) && HealthFraction(*unit) > kRangedRetreatHealth &&
        (nearest = perception.FindNearestVisibleEnemy(*unit)) != nullptr) {
        const CAIParams& rules = GetAIParams();
        const bool fighting = ai.GetCurrentMotivation() && ai.GetCurrentMotivation()->GetType() == MotivationAggression;
        const float m = fighting ? rules.rangedRunDist : rules.rangedAttackDist;
        if (CVector3::GroundDistanceSquared(nearest->localPosition, here) <= m * m) {
            // A walk under way keeps the high power without a new search, so the retreat isn't
            // broken off halfway.
            if (IsWalking(*half))
                return kAdjacentEnemyPower;
            const CVector3 v = ScaledTo(here, nearest->localPosition, kRetreatStep);
            const float j1 = GetIsaacRandom().NextBetween(-kRetreatJitter, kRetreatJitter);
            const float j2 = GetIsaacRandom().NextBetween(-kRetreatJitter, kRetreatJitter);
            // Subtracting the step towards the enemy leads the opposite way. From (20, 20) with an
            // enemy at (23, 24) the step is (3, 4), giving (17, 16) before up to 3 of jitter on
            // each horizontal axis.
            const CVector3 c{here.x - v.x + j1, here.y - v.y + j2, here.z - v.z};
            const float q = std::sqrt(DistanceSquared3(here, c));
            CMovePlan plan;
            // Both limits grow with the distance: for 5 away the search gets 25 and the refine
            // cost may reach 50000. A longer detour isn't worth the retreat.
            if (world->GetAIMap().FindPath(*unit, c, plan, 3.0f * q + 10.0f, kFleePathRadius) &&
                static_cast<float>(plan.refineCost) <= kRefineCostPerDistance * q) {
                const CVector3 end{plan.finalX * 0.5f, plan.finalY * 0.5f, 0.0f};
                // This command is built only to ask about reach from the path's end; it isn't
                // given to the unit.
                CUnitCommand attack;
                attack.type = CommandAttack;
                attack.argument = CHitRecord::kAnyPart;
                attack.target = nearest;
                // Worth it only from where it can still shoot.
                if (half->IsTargetInReachFrom(attack, end) && DistanceSquared3(end, c) < 1.0f) {
                    // Act takes over exactly this checked point. Drawing a new random one there
                    // would lose the test for reach.
                    fleeX = c.x;
                    fleeY = c.y;
                    fleePending = 1.0f;
                    return kAdjacentEnemyPower;
                }
            }
        }
    }
    // An archer without a useful retreat ends up here too. The value lies below kFightPower, so a
    // unit with a target to fight does so, and one without flees.
    if (ai.enemyInSight)
        return kEnemyInSightPower;
    if (world && world->GetAIMap().IsDangerArea(here) && !IsProtectedUnit(*unit)) {
        dangerPoint = here;
        return kDangerPower;
    }
    // Having left the area, the unit stays wary while the remembered spot is still dangerous,
    // which keeps it from walking straight back in.
    if (dangerPoint.x != kNoDanger && InDangerArea(*unit, dangerPoint))
        return kDangerPower;
    if (fearsPlayers) {
        CUnit* closest = nullptr;
        float best = 0.0f;
        for (const CObjectPtr& held : perception.GetSeen()) {
            CUnit* other = ToUnit(held.Get());
            if (!other || !other->GetPlayer())
                continue;
            const float d2 = CVector3::GroundDistanceSquared(here, other->localPosition);
            if (!closest || d2 < best) {
                closest = other;
                best = d2;
            }
        }
        // The feared player only sets attention; the power itself comes from the wariness test
        // below.
        if (closest && best < fearDistance * fearDistance)
            perception.SetAttention(closest->localPosition, kAttackerAttention, kAttackerFade);
    }
    // Reached only when neither the present place nor the remembered one gives cause for fear, so
    // the memory can go.
    dangerPoint = {kNoDanger, 0.0f, 0.0f};
    const int32_t l = perception.attentionLevel;
    const CVector3 attention{perception.attentionX, perception.attentionY, 0.0f};
    // Distance matters only for starting: once Fear is the current motivation, it holds on until
    // attention falls to 50 or less.
    if (l > kWarinessFloor &&
        (ai.GetCurrentMotivation() == this || DistanceSquared3(here, attention) <= fearDistance * fearDistance))
        return l / kWarinessDivisor;
    // With nothing to fear, the distance drifts back to 10, where the formula stands still: 41
    // becomes 40, since (1230 + 10) / 31 is 40.
    fearDistance = (30.0f * fearDistance + 10.0f) / 31.0f;
    return kNoWish;
}

void CMotivationFear::Act(CUnitAI& ai) {
    CUnit* unit = ai.GetUnit();
    CUnitServer* half = ai.GetServerHalf();
    CWorldServer* world = unit ? WorldOf(*unit) : nullptr;
    if (!unit || !half || !world)
        return;
    CUnitPerception& perception = ai.perception;
    const CVector3 here = unit->localPosition;
    // The place of attention is the threat unless a visible enemy, danger underfoot or the
    // remembered danger point, in that order, takes precedence.
    CVector3 threat{perception.attentionX, perception.attentionY, 0.0f};
    CUnit* nearest = ai.enemyInSight ? perception.FindNearestVisibleEnemy(*unit) : nullptr;
    if (nearest) {
        threat = nearest->localPosition;
        ai.CallForHelp(threat);
    } else if (world->GetAIMap().IsDangerArea(here)) {
        threat = here;
    } else if (dangerPoint.x != kNoDanger && world->GetAIMap().IsDangerArea(dangerPoint)) {
        threat = dangerPoint;
    } else if (!fearsPlayers || perception.attentionLevel <= kPlayersFearedAbove) {
        // Nothing left to fear here.
        perception.attentionLevel = 0;
        perception.attentionChange = 0;
    }

    if (DistanceSquared3(threat, here) <= fearDistance * fearDistance && !IsWalking(*half)) {
        CVector3 goal;
        if (fleePending != 0.0f) {
            // The pending mark stands in for the height.
            goal = {fleeX, fleeY, fleePending};
            // The checked point serves for one flight only; later ones are drawn afresh unless
            // GetPower sets another.
            fleePending = 0.0f;
        } else {
            // The cap stops repeated doubling from running away: with a fear distance of 10 the
            // jitter stays within 25 on each axis.
            spread = std::min(spread, kSpreadLimit * fearDistance);
            // When the danger is right where the unit stands, this is zero and the goal comes from
            // the jitter alone.
            const CVector3 away = ScaledTo(here, threat, kRetreatStep);
            const float j1 = GetIsaacRandom().NextBetween(-spread, spread);
            const float j2 = GetIsaacRandom().NextBetween(-spread, spread);
            goal = {here.x - away.x + j1, here.y - away.y + j2, here.z - away.z};
        }
        CMovePlan plan;
        const float reach = std::sqrt(DistanceSquared3(here, goal));
        // The walk is ordered only if the probe succeeds. After a failure the unit stays put, and
        // the spread doubles all the same, so the next try reaches wider.
        if (world->GetAIMap().ProbePath(*unit, goal, plan, 3.0f * reach + 10.0f, kFleePathRadius))
            ai.MoveToPoint(goal, 0, false);
        // Every flight looks farther afield the next time.
        spread *= 2.0f;
    }

    if (ai.orderMode != CUnitAI::kOrderNone)
        return;
    // Reached only when no order is running. Unlike in Aggression, the choice gets an empty enemy
    // list and both flags set.
    SCombatChoice choice;
    ai.combatActions.Choose(ai, choice, {}, here, true, true);
    ai.combatActions.Execute(ai, choice);
    // Tested again because Execute may just have started an order, which the look around would
    // replace.
    if (ai.orderMode != CUnitAI::kOrderNone)
        return;
    // Half a unit towards the threat, so the stops favour that side; it is zero when the threat is
    // the unit's own place.
    const CVector3 bias = ScaledTo(here, threat, kLookBias);
    WalkAndLook(ai, here, bias);
}

void CMotivationFear::OnActivate(CUnitAI& ai) {
    SetAlertFlag(ai, 1);
    // An order left over from before would make Act return early, ahead of its combat choice and
    // look around.
    ai.ReleaseOrder();
}

void CMotivationFear::OnDeactivate(CUnitAI& ai) {
    SetAlertFlag(ai, 0);
}

void CMotivationFear::DestroyInPlace() {
    // The assignment below overwrites every field, so the flag is saved first and survives the
    // reset.
    const uint8_t keep = fearsPlayers;
    *this = CMotivationFear(keep);
}

void CMotivationFear::Read(CSavedStateReader& reader, CWorld* /*world*/) {
    fearDistance = reader.Float("fear distance");
    spread = reader.Float("fear spread");
    dangerPoint = reader.Vector("danger point");
    // An older record has no such byte. Reading it anyway would shift every field that follows.
    fearsPlayers = reader.Version() >= kFearsPlayersVersion ? reader.Byte("fears-players flag") : 0;
    if (reader.Version() >= kFleePointVersion) {
        fleeX = reader.Float("flee point x");
        fleeY = reader.Float("flee point y");
        fleePending = reader.Float("flee pending");
    } else {
        // Without a saved flee point nothing is pending, so Act draws its own goal.
        fleeX = fleeY = fleePending = 0.0f;
    }
}

void CMotivationFear::Write(CStream& stream) const {
    stream.WriteFloat(fearDistance);
    stream.WriteFloat(spread);
    WriteVector(stream, dangerPoint);
    // Uses the same version limits as Read, so both agree on the length: 20 bytes before version
    // 83, 21 from there and 33 from version 112.
    if (stream.dataVersion >= kFearsPlayersVersion)
        stream.WriteUInt8(fearsPlayers);
    if (stream.dataVersion >= kFleePointVersion) {
        stream.WriteFloat(fleeX);
        stream.WriteFloat(fleeY);
        stream.WriteFloat(fleePending);
    }
}
