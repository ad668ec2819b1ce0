#include "ai/ReactiveMotivations.h"

#include "ai/SavedStateReader.h"
#include "ai/UnitAI.h"
#include "ai/UnitPerception.h"
#include "core/IsaacRandom.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "rules/UnitServer.h"
#include "world/Unit.h"
#include "world/World.h"

namespace {

constexpr uint32_t kFightRemarkOdds = 1001;
constexpr int32_t kFightRemarkLevel = 2;
constexpr int32_t kFightStartLevel = 6;
constexpr int32_t kFightEndLevel = 4;

bool IsDeadObject(CBaseObject* object) {
    auto* mapObject = dynamic_cast<CMapObject*>(object);
    return mapObject && mapObject->IsDead() != 0;
}

bool IsOutsider(CUnit& unit, CBaseObject* other) {
    CUnit* otherUnit = ToUnit(other);
    return !otherUnit || !IsAlly(unit, *otherUnit);
}

} // namespace

// ---- Suspection -----------------------------------------------------------------------------

int32_t CMotivationSuspection::GetPower(CUnitAI& /*ai*/) {
    return kNoWish;
}

void CMotivationSuspection::Act(CUnitAI& /*ai*/) {}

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
    target.Clear();
    revenge = 0;
    chosenSlot = -1;
    chosenTarget = nullptr;
}

int32_t CMotivationAggression::GetPower(CUnitAI& ai) {
    chosenTarget = nullptr;
    chosenSlot = -1;
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return kNoWish;
    if (revenge == 0) {
        if (!ai.enemyInSight)
            return kNoWish;
        // The weapon against the nearest enemy until the action list chooses.
        CUnit* nearest = ai.perception.FindNearestVisibleEnemy(*unit);
        if (nearest && ai.perception.IsIgnored(nearest))
            nearest = nullptr;
        target = nearest;
        chosenTarget = nearest;
        return nearest ? kFightPower : kNoWish;
    }
    if (target && IsDeadObject(target.Get())) {
        target.Clear();
        return kNoWish;
    }
    if (!target) {
        CBaseObject* attacker = ai.lastAttacker.Get();
        if (attacker && attacker != unit && IsOutsider(*unit, attacker) && !ai.perception.IsIgnored(attacker))
            target = attacker;
    }
    if (!target)
        return kNoWish;
    CUnit* stored = ToUnit(target.Get());
    if (stored && !stored->IsDead()) {
        if (!ai.perception.IsVisible(*unit, *stored))
            return kNoWish;
        chosenTarget = stored;
        return kFightPower;
    }
    target.Clear();
    return kNoWish;
}

void CMotivationAggression::Act(CUnitAI& ai) {
    if (GetIsaacRandom().Next() % kFightRemarkOdds == 1)
        if (CUnitServer* half = ai.GetServerHalf())
            half->alertState.Request(kFightRemarkLevel);
    if (!chosenTarget)
        return;
    ai.CallForHelp(chosenTarget->localPosition);
    if (ai.orderMode == CUnitAI::kOrderAttack && ai.orderTarget == chosenTarget)
        return;
    ai.Attack(chosenTarget);
}

void CMotivationAggression::OnActivate(CUnitAI& ai) {
    if (CUnitServer* half = ai.GetServerHalf())
        half->alertFlag = 1;
    ai.ReleaseOrder();
    if (CUnitServer* half = ai.GetServerHalf())
        half->alertState.Request(kFightStartLevel);
}

void CMotivationAggression::OnDeactivate(CUnitAI& ai) {
    if (!target || IsDeadObject(target.Get())) {
        // The fight is over: nothing left to investigate.
        ai.perception.attentionLevel = 0;
        ai.perception.attentionChange = 0;
    }
    target.Clear();
    if (CUnitServer* half = ai.GetServerHalf()) {
        half->alertFlag = 0;
        half->alertState.Request(kFightEndLevel);
    }
}

void CMotivationAggression::ForgetObject(CBaseObject* object) {
    if (object && target == object)
        target.Clear();
    if (object && chosenTarget == object)
        chosenTarget = nullptr;
}

void CMotivationAggression::Read(CSavedStateReader& reader, CWorld* world) {
    const int32_t key = reader.Int("aggression target");
    revenge = reader.Byte("aggression revenge flag");
    target = key == -1 || !world ? nullptr : world->GetObjectByKey(key);
}

void CMotivationAggression::Write(CStream& stream) const {
    stream.WriteInt32(target.GetKey());
    stream.WriteUInt8(revenge);
}

// ---- Fear -----------------------------------------------------------------------------------

void CMotivationFear::DestroyInPlace() {
    const uint8_t keep = fearsPlayers;
    *this = CMotivationFear(keep);
}

void CMotivationFear::Read(CSavedStateReader& reader, CWorld* /*world*/) {
    fearDistance = reader.Float("fear distance");
    spread = reader.Float("fear spread");
    dangerPoint = reader.Vector("danger point");
    fearsPlayers = reader.Version() >= kFearsPlayersVersion ? reader.Byte("fears-players flag") : 0;
    if (reader.Version() >= kFleePointVersion) {
        fleeX = reader.Float("flee point x");
        fleeY = reader.Float("flee point y");
        fleePending = reader.Float("flee pending");
    } else {
        fleeX = fleeY = fleePending = 0.0f;
    }
}

void CMotivationFear::Write(CStream& stream) const {
    stream.WriteFloat(fearDistance);
    stream.WriteFloat(spread);
    WriteVector(stream, dangerPoint);
    if (stream.dataVersion >= kFearsPlayersVersion)
        stream.WriteUInt8(fearsPlayers);
    if (stream.dataVersion >= kFleePointVersion) {
        stream.WriteFloat(fleeX);
        stream.WriteFloat(fleeY);
        stream.WriteFloat(fleePending);
    }
}
