/*
 * Carries out a player's order for one unit and, tick by tick, decides what the unit does once
 * that order has run out. The order methods record a kind, a destination, a target or a leader,
 * then hand the work to CUnitAI or to the unit's server half. Act compares the recorded kind with
 * the AI's current orderMode to tell a running order from a finished one, then follows the leader
 * or calls Defend. During a formation move destination.z is no height but a state: kWalkIssued
 * once the walk has started, 0 while the unit waits for its followers.
 */
#include "ai/PlayerMotivation.h"

#include "ai/AIMap.h"
#include "ai/AIParams.h"
#include "ai/MovePlan.h"
#include "ai/SavedStateReader.h"
#include "ai/UnitAI.h"
#include "server/PlayerServer.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/Unit.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <string>

// What a party member does between the player's orders: it sees a move
// through, keeps a formation together, follows its leader and, on the
// defending stance, takes on whoever threatens it or a nearby member of the
// party. Neighbours are found through the object grid, never by walking
// every unit of the world.

namespace {

// The mode of the attack command a player's attack order gives.
constexpr int32_t kPlayerAttackMode = 2;
// An offset shorter than this leaves the destination where the player clicked.
constexpr float kMinOffsetSquared = 0.01f;
// The height of a walk target that the player is not shown again.
constexpr float kNoPreviewHeight = -1313.0f;
// A threat whose awareness, enlarged by this, does not reach the unit is left alone.
constexpr float kAwarenessMargin = 1.1f;

CUnitServer* HalfOf(CBaseObject* object) {
    CUnit* unit = ToUnit(object);
    return unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
}

CMotivationPlayer* PlayerMotivationOf(CBaseObject* object) {
    CUnitServer* half = HalfOf(object);
    return half ? half->ai.FindPlayerMotivation() : nullptr;
}

// A unit without a player, or whose player has no server end, counts as not fighting.
bool PartyIsFighting(const CUnit& unit) {
    const CPlayer* player = unit.GetPlayer();
    const CPlayerServer* link = player ? player->GetServerEnd() : nullptr;
    return link && link->alarmLevel == CPlayerServer::kAlarmDanger;
}

// The leader a unit keeps after: its Player motivation's, else the object
// of its follow order.
CUnit* LeaderOf(CUnit& unit) {
    CUnitServer* half = ToServerHalf(unit.GetUnitSpecific());
    if (!half)
        return nullptr;
    // A leader set in the motivation wins over a follow order. A motivation without one falls
    // through to the order, so units that merely follow are found too.
    if (CMotivationPlayer* player = half->ai.FindPlayerMotivation(); player && player->leader)
        return ToUnit(player->leader.Get());
    return half->ai.orderMode == CUnitAI::kOrderFollow ? ToUnit(half->ai.orderTarget.Get()) : nullptr;
}

float Distance3(const CVector3& a, const CVector3& b) {
    return CVector3{a.x - b.x, a.y - b.y, a.z - b.z}.Length();
}

bool Contains(const std::vector<CUnit*>& list, const CUnit* unit) {
    return std::find(list.begin(), list.end(), unit) != list.end();
}

} // namespace

void CMotivationPlayer::DestroyInPlace() {
    attackTarget.Clear();
    leader.Clear();
    destination = {};
    orderKind = OrderNone;
    moveFlags = 0;
}

// ---- The player's orders ------------------------------------------------------------------

CVector3 CMotivationPlayer::SlotOf(CUnit& unit, const CVector3& point, const CVector3& offset) const {
    // The offset is taken whole or not at all. IsOffsetReachable also answers false for a very
    // short offset, so (0.05, 0.05), with a square of 0.005, leaves the point itself.
    if (!IsOffsetReachable(unit, point, offset))
        return point;
    return {point.x + offset.x, point.y + offset.y, point.z + offset.z};
}

void CMotivationPlayer::MoveTo(CUnitAI& ai, const CVector3& point, bool aiAsked, uint8_t run, const CVector3& offset) {
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return;
    orderKind = OrderMove;
    destination = SlotOf(*unit, point, offset);
    // Kept beyond this move: CastAt and CastAtPoint pass the same flags on later.
    moveFlags = run;
    // While the party fights a member keeps its leader to fall back on.
    if (!PartyIsFighting(*unit))
        leader.Clear();
    attackTarget.Clear();
    // Act takes kOrderNone together with OrderMove as a finished walk, so the mode has to be set
    // along with the kind.
    ai.orderMode = CUnitAI::kOrderMove;
    if (CUnitServer* half = ai.GetServerHalf())
        half->MoveTo(destination, run, aiAsked, CUnitAI::kWalkLimit);
}

void CMotivationPlayer::FormationMove(CUnitAI& ai, const CVector3& point, bool aiAsked, uint8_t run,
                                      const CVector3& offset) {
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return;
    orderKind = OrderFormationMove;
    destination = SlotOf(*unit, point, offset);
    moveFlags = run;
    const bool fighting = PartyIsFighting(*unit);
    // Outside a fight a formation move makes the unit leave its leader; its own followers keep it
    // as theirs and are what FormationHolds measures.
    if (!fighting)
        leader.Clear();
    attackTarget.Clear();
    CUnitServer* half = ai.GetServerHalf();
    if (fighting || FormationHolds(*unit, kFormationLong)) {
        // Overwrites the height that SlotOf computed. Act reads this mark to know that the walk is
        // under way and may be checked for its end.
        destination.z = kWalkIssued;
        ai.orderMode = CUnitAI::kOrderMove;
        if (half)
            half->MoveTo(destination, run, aiAsked, CUnitAI::kWalkLimit);
        return;
    }
    // The followers are too far: only the route is shown; Act starts the
    // walk once they have come close.
    destination.z = 0.0f;
    // orderMode is left as it was. Act looks at destination.z before the mode, so an idle unit in
    // this state is not mistaken for one that has arrived.
    if (half)
        half->MoveToWithPath(destination, aiAsked, 0, CUnitAI::kWalkLimit);
}

void CMotivationPlayer::Attack(CUnitAI& ai, CMapObject* target, int32_t bodyPart, uint8_t run) {
    CUnit* unit = ai.GetUnit();
    if (!unit || !target || target == unit)
        return;
    // Ends any recorded move, so that Act does not wait for it or resume a formation walk.
    orderKind = OrderNone;
    attackTarget = target;
    // A unit that belongs to no player must see a target unit before it attacks. When it does not,
    // the target stays recorded, and Defend may still take it up on a later tick.
    if (CUnit* targetUnit = ToUnit(target); !unit->GetPlayer() && targetUnit)
        if (!ai.perception.IsVisible(*unit, *targetUnit))
            return;
    ai.orderMode = CUnitAI::kOrderAttack;
    ai.orderTarget = target;
    if (CUnitServer* half = ai.GetServerHalf())
        half->Attack(target, bodyPart, run, kPlayerAttackMode);
}

void CMotivationPlayer::UseSkill(CUnitAI& ai, CMapObject* target, int32_t kind, const CVector3& point, int32_t value) {
    orderKind = OrderNone;
    ai.UseSkill(target, kind, point, value);
}

void CMotivationPlayer::CastAt(CUnitAI& ai, int32_t slot, CMapObject* target) {
    orderKind = OrderNone;
    ai.CastAtObject(slot, target, moveFlags);
}

void CMotivationPlayer::CastAtPoint(CUnitAI& ai, int32_t slot, const CVector3& point) {
    orderKind = OrderNone;
    ai.CastAtPoint(slot, point, moveFlags);
}

bool CMotivationPlayer::SetLeader(CUnitAI& ai, CBaseObject* newLeader) {
    CBaseObject* self = ai.GetUnit();
    // Naming no one, or the unit itself, is the way to leave a leader and counts as success.
    if (!newLeader || newLeader == self) {
        leader.Clear();
        return true;
    }
    // The refusal comes before any field changes, so the former leader and the running order stay.
    if (CUnitAI::LeaderChainReaches(newLeader, self))
        return false;
    // While the mode is kOrderMove, Act returns before it reaches Follow; the walk has to go for
    // the unit to start keeping after its new leader.
    if (ai.orderMode == CUnitAI::kOrderMove) {
        orderKind = OrderNone;
        ai.ReleaseOrder();
    }
    leader = newLeader;
    return true;
}

// ---- Party queries ------------------------------------------------------------------------

bool CMotivationPlayer::FormationHolds(CUnit& unit, float k) {
    const CPlayer* player = unit.GetPlayer();
    if (!player)
        return true;
    // With a followMaxDist of 10 and k of 1.5 the reach is 16. The added 1 leaves some slack even
    // for a small k.
    const float reach = GetAIParams().followMaxDist * k + 1.0f;
    for (const auto& [memberKey, member] : player->GetUnits()) {
        const CMotivationPlayer* motivation = PlayerMotivationOf(member);
        // Counts units of the same player whose motivation names this unit as leader; those that
        // merely have a follow order are passed over. Without such followers the formation holds.
        if (!motivation || motivation->leader.Get() != &unit || member == &unit)
            continue;
        if (Distance3(ToUnit(member)->localPosition, unit.localPosition) > reach)
            return false;
    }
    return true;
}

std::vector<CUnit*> CMotivationPlayer::CollectFollowGroup(CUnit& unit) {
    // The unit comes first, and for a unit without a player it is the whole group.
    std::vector<CUnit*> group{&unit};
    const CPlayer* player = unit.GetPlayer();
    if (!player)
        return group;
    // Up the chain of leaders, which may close into a loop.
    for (CUnit* at = LeaderOf(unit); at && !Contains(group, at); at = LeaderOf(*at))
        group.push_back(at);
    // Down to everyone led by a member, until a pass adds no one.
    for (bool added = true; added;) {
        // One pass can miss a follower listed before its own leader. With B led by the unit, C led
        // by B and the order C, B, the first pass adds B, the second C, and the third adds no one
        // and ends the loop.
        added = false;
        for (const auto& [memberKey, member] : player->GetUnits()) {
            CUnit* other = ToUnit(member);
            if (!other || Contains(group, other))
                continue;
            if (CUnit* led = LeaderOf(*other); led && Contains(group, led)) {
                group.push_back(other);
                added = true;
            }
        }
    }
    return group;
}

bool CMotivationPlayer::IsOffsetReachable(CUnit& unit, const CVector3& point, const CVector3& offset) {
    // Length is measured on the ground; the z of the offset plays no part in it.
    const float lengthSquared = offset.x * offset.x + offset.y * offset.y;
    if (lengthSquared < kMinOffsetSquared)
        return false;
    CWorldServer* world = ToWorldServer(unit.GetWorld());
    if (!world)
        return false;
    // The search starts from the point as if the unit stood there already.
    CObjectGrid& grid = world->GetObjectGrid();
    const CVector3 home = unit.localPosition;
    // The unit is really moved in the grid for the probe, so from here on each way out must pass
    // the move back home.
    if (!grid.Move(&unit, point))
        return false;
    CMovePlan plan;
    const CVector3 slot{point.x + offset.x, point.y + offset.y, point.z + offset.z};
    // The limit handed to the probe grows with the offset, twice its ground length: an offset of
    // (3, 4) has length 5 and passes 10.
    const bool found = world->GetAIMap().ProbePath(unit, slot, plan, 2.0f * std::sqrt(lengthSquared), 0.0f);
    // Done whether or not a path was found; without it the unit would stay at the clicked point.
    grid.Move(&unit, home);
    return found;
}

// ---- Each tick ----------------------------------------------------------------------------

void CMotivationPlayer::Act(CUnitAI& ai) {
    CUnit* unit = ai.GetUnit();
    CUnitServer* half = ai.GetServerHalf();
    if (!unit || !half)
        return;
    // Defend does nothing on the other stances, so there the hit is reported to the player
    // instead.
    if (ai.lastAttacker && unit->playerSetting != kStanceDefend)
        half->SendAck(AckHitWithoutOrders);

    const bool fighting = PartyIsFighting(*unit);
    switch (orderKind) {
    case OrderNone:
        break;
    case OrderMove:
        // A plain move is seen through: until it ends the unit neither follows nor defends. On the
        // tick it ends, control goes on below to both.
        if (ai.orderMode != CUnitAI::kOrderNone)
            return;
        orderKind = OrderNone;
        ai.CancelOrder();
        break;
    case OrderFormationMove:
        // Waiting state. The walk starts when the followers are within the kFormationShort reach,
        // or at once when the party fights; a walk under way is halted by the kFormationLong reach
        // instead.
        if (destination.z != kWalkIssued) {
            if (fighting || FormationHolds(*unit, kFormationShort)) {
                destination.z = kWalkIssued;
                ai.orderMode = CUnitAI::kOrderMove;
                // destination.z now holds the mark, so the walk gets its own height in place of
                // it.
                half->MoveTo({destination.x, destination.y, kNoPreviewHeight}, 0, false, CUnitAI::kWalkLimit);
            }
        } else if (ai.orderMode == CUnitAI::kOrderNone) {
            orderKind = OrderNone;
            ai.CancelOrder();
        } else if (!fighting && !FormationHolds(*unit, kFormationLong)) {
            half->SendAck(AckWaitingForFollowers);
            // Back to the waiting state, so the next tick tests the followers again and does not
            // read the released order as an arrival.
            destination.z = 0.0f;
            ai.ReleaseOrder();
        }
        // Unlike a plain move, a formation move defends while it walks or waits. On the tick it
        // ends, the unit does neither this nor the following below.
        if (orderKind == OrderFormationMove)
            Defend(ai);
        return;
    default:
        // Read stores the kind as it comes from the stream, so an unknown value ends here as no
        // order.
        orderKind = OrderNone;
        ai.CancelOrder();
        break;
    }

    if (!leader && ai.orderMode == CUnitAI::kOrderFollow)
        ai.ReleaseOrder();
    // An attack with no attackTarget behind it is one the unit chose itself, since Defend clears
    // that field after choosing. Such a fight is weighed again each tick, while one on the
    // player's target is left to run.
    const bool fightsOnItsOwn = ai.orderMode == CUnitAI::kOrderAttack && !attackTarget;
    if (!fightsOnItsOwn && ai.orderMode != CUnitAI::kOrderNone && !(leader && ai.orderMode == CUnitAI::kOrderFollow))
        return;
    if (leader) {
        if (!fighting)
            ai.Follow(leader.Get());
        // Keeps up with a leader on a plain move rather than stopping to fight. A leader on a
        // formation move does not hold its followers back from defending.
        if (const CMotivationPlayer* led = PlayerMotivationOf(leader.Get()); led && led->orderKind == OrderMove)
            return;
    }
    Defend(ai);
}

void CMotivationPlayer::Defend(CUnitAI& ai) {
    CUnit* unit = ai.GetUnit();
    if (!unit || unit->playerSetting != kStanceDefend)
        return;
    CCombatActionList& actions = ai.combatActions;

    // The player's target comes before any threat as long as it lives and can be attacked now;
    // otherwise the choice below is made.
    if (CUnit* target = ToUnit(attackTarget.Get()); target && !target->IsDead()) {
        if (actions.CanExecute(ai, SCombatChoice{-1, target}, true)) {
            ai.Attack(target);
            return;
        }
    }

    // Threats: enemies near a formation's destination, or (otherwise) only
    // those out to fight; each must be able to notice the unit.
    float radius = -1.0f;
    // Act comes here either with a formation move or with no order at all, so clearing the
    // destination in the other branch loses no pending walk.
    if (orderKind == OrderFormationMove)
        radius = GetAIParams().swarmRadius;
    else
        destination = {};
    std::vector<CUnit*> threats;
    ai.perception.CollectVisibleEnemiesNear(*unit, threats, destination, radius);
    std::erase_if(threats, [&](CUnit* threat) {
        const CUnitServer* half = ToServerHalf(threat->GetUnitSpecific());
        const float awareness = half ? half->GetAwarenessRadius() : 0.0f;
        // An awareness of 20 reaches 22 with the margin: a threat 21 away stays, one 23 away is
        // dropped. A threat without a server half has awareness 0 and goes unless it stands on the
        // same spot.
        return awareness * kAwarenessMargin < CVector3::GroundDistance(threat->localPosition, unit->localPosition);
    });
    // Whoever the members of the party around the unit are fighting.
    if (CPlayer* player = unit->GetPlayer()) {
        if (CWorldServer* world = ToWorldServer(unit->GetWorld())) {
            std::vector<CMapObject*> near;
            // These come in after the filter above, so a party member's opponent counts even if it
            // could not notice this unit.
            world->GetObjectGrid().FindInRadius(unit->localPosition, near, GetAIParams().playerCallForHelp);
            for (CMapObject* object : near) {
                CUnit* member = ToUnit(object);
                CUnitServer* memberHalf = member ? ToServerHalf(member->GetUnitSpecific()) : nullptr;
                if (!memberHalf || member->GetPlayer() != player || memberHalf->ai.orderMode != CUnitAI::kOrderAttack)
                    continue;
                CUnit* attacked = ToUnit(memberHalf->ai.orderTarget.Get());
                // Leaves out the dead, the player's own units and those already listed.
                if (attacked && attacked->GetPlayer() != player && !attacked->IsDead() && !Contains(threats, attacked))
                    threats.push_back(attacked);
            }
        }
    }

    // The unit does not chase far from the party for a threat.
    SCombatChoice choice;
    const uint32_t savedFlags = unit->flags;
    unit->flags |= CUnit::FlagChaseLimit;
    actions.Choose(ai, choice, threats, unit->localPosition, false, false);
    // Puts back this one bit as it was; changes that Choose makes to other flags survive.
    unit->flags = (unit->flags & ~CUnit::FlagChaseLimit) | (savedFlags & CUnit::FlagChaseLimit);
    if (!choice.target)
        return;

    // The first to find a threat frees its follow group from moving and following, so that on
    // their next Act they can defend too. Members already attacking or casting are left alone.
    if (!PartyIsFighting(*unit)) {
        for (CUnit* member : CollectFollowGroup(*unit)) {
            CUnitServer* memberHalf = member == unit ? nullptr : ToServerHalf(member->GetUnitSpecific());
            CMotivationPlayer* motivation = memberHalf ? memberHalf->ai.FindPlayerMotivation() : nullptr;
            if (!motivation || memberHalf->ai.orderMode == CUnitAI::kOrderAttack ||
                memberHalf->ai.orderMode == CUnitAI::kOrderCast)
                continue;
            motivation->orderKind = OrderNone;
            memberHalf->ai.ReleaseOrder();
        }
    }
    // The same attack is not ordered again on every tick.
    if (ai.orderMode != CUnitAI::kOrderAttack || ai.orderTarget.Get() != choice.target)
        ai.Attack(choice.target);
    // Marks the fight as the unit's own, which lets Act come back here and change the target.
    attackTarget.Clear();
}

// ---- Forgetting and the saved form --------------------------------------------------------

void CMotivationPlayer::ForgetObject(CBaseObject* object) {
    if (!object)
        return;
    if (attackTarget == object)
        attackTarget.Clear();
    if (leader == object)
        leader.Clear();
}

void CMotivationPlayer::Read(CSavedStateReader& reader, CWorld* world) {
    // The reading order must match Write. The values go into locals first, so the fields change
    // after the whole record has been read. moveFlags is not part of it.
    const int32_t attackKey = reader.Int("player attack target");
    const int32_t leaderKey = reader.Int("player leader");
    const CVector3 readDestination = reader.Vector("player destination");
    const int32_t readKind = reader.Int("player order kind");
    const int32_t version = reader.Version();
    // Streams of these versions carry a list that is read past and dropped; skipping this step
    // would leave the reader at the wrong place for whatever follows.
    if (version >= kObsoleteListFirstVersion && version <= kObsoleteListLastVersion) {
        // Each string takes at least its terminator.
        const int32_t count = reader.Count(1, "obsolete player strings");
        for (int32_t i = 0; i < count; ++i) {
            uint8_t c = 0;
            do
                c = reader.Byte("obsolete player string");
            while (c != 0);
        }
    }
    // Key -1 stands for no object. The other keys are looked up at once, so the world must already
    // hold its objects.
    const auto find = [world](int32_t key) { return key == -1 || !world ? nullptr : world->GetObjectByKey(key); };
    attackTarget = find(attackKey);
    leader = find(leaderKey);
    destination = readDestination;
    orderKind = readKind;
}

// References are stored as object keys, which Read turns back into objects.
void CMotivationPlayer::Write(CStream& stream) const {
    stream.WriteInt32(attackTarget.GetKey());
    stream.WriteInt32(leader.GetKey());
    WriteVector(stream, destination);
    stream.WriteInt32(orderKind);
    // The obsolete list of those versions, empty.
    if (stream.dataVersion >= kObsoleteListFirstVersion && stream.dataVersion <= kObsoleteListLastVersion)
        stream.WriteInt32(0);
}
