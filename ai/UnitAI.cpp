#include "ai/UnitAI.h"

#include "ai/AIMap.h"
#include "ai/ObjectGrid.h"
#include "core/BaseObject.h"
#include "net/Stream.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A saved controller never names more motivations than this.
constexpr int32_t kMaxSavedMotivations = 64;

bool Holds(const std::vector<CObjectPtr>& list, const CBaseObject* object) {
    return std::any_of(list.begin(), list.end(), [&](const CObjectPtr& held) { return held.Get() == object; });
}

void Drop(std::vector<CObjectPtr>& list, const CBaseObject* object) {
    std::erase_if(list, [&](const CObjectPtr& held) { return held.Get() == object; });
}

bool IsLivingUnit(CBaseObject* object) {
    CUnit* unit = ToUnit(object);
    return unit && unit->IsDead() == 0;
}

CUnitServer* ServerHalfOf(const CUnit* unit) {
    return unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
}

CMotivationReactive* MakeMotivation(int32_t type) {
    switch (type) {
    case CMotivationPlayer::kTypeId:
        return new CMotivationPlayer;
    case CMotivationTamed::kTypeId:
        return new CMotivationTamed;
    default:
        return nullptr;
    }
}

} // namespace

CUnitAI::~CUnitAI() {
    Reset();
}

void CUnitAI::Reset() {
    std::vector<CMotivationReactive*> held;
    held.swap(motivations);
    for (CMotivationReactive* motivation : held)
        motivation->Release();
    seenUnits.clear();
    nearObjects.clear();
    remembered[0].clear();
    remembered[1].clear();
    lastAttacker.Clear();
    choiceDue = false;
    leader.Clear();
    hasOrder = false;
    orderMode = 0;
    claimedPlayers = 0;
    lastClaimValue = 0;
    lastClaimMessage.clear();
    allyDeaths = 0;
    soundsHeard = 0;
    perception.Reset();
}

void CUnitAI::AddMotivation(CMotivationReactive* motivation) {
    if (!motivation)
        return;
    // Held across the removal: the motivation may be one of those removed.
    motivation->AddRef();
    RemoveMotivation(motivation->GetTypeId());
    motivations.push_back(motivation);
}

void CUnitAI::RemoveMotivation(int32_t type) {
    std::vector<CMotivationReactive*> removed;
    std::erase_if(motivations, [&](CMotivationReactive* motivation) {
        if (motivation->GetTypeId() != type)
            return false;
        removed.push_back(motivation);
        return true;
    });
    for (CMotivationReactive* motivation : removed)
        motivation->Release();
}

bool CUnitAI::HasMotivation(int32_t type) const {
    return std::any_of(motivations.begin(), motivations.end(),
                       [&](const CMotivationReactive* motivation) { return motivation->GetTypeId() == type; });
}

void CUnitAI::ForgetObject(CBaseObject* object) {
    if (!object)
        return;
    Drop(seenUnits, object);
    Drop(nearObjects, object);
    Drop(remembered[0], object);
    Drop(remembered[1], object);
    if (lastAttacker == object)
        lastAttacker.Clear();
    if (leader == object)
        leader.Clear();
    for (CMotivationReactive* motivation : motivations)
        motivation->ForgetObject(object);
    perception.Forget(object);
}

void CUnitAI::OnAttacked(CBaseObject* attacker) {
    if (!attacker || attacker == owner)
        return;
    lastAttacker = attacker;
    choiceDue = true;
    if (!Holds(remembered[0], attacker))
        remembered[0].emplace_back(attacker);
    // Whoever hits the unit is seen unless the unit could not miss it anyway.
    if (CUnit* attackerUnit = ToUnit(attacker); attackerUnit && owner)
        perception.ForceSee(*owner, *attackerUnit);
}

void CUnitAI::Tick() {
    CUnit* unit = owner;
    if (!unit)
        return;
    if (CUnitServer* half = ServerHalfOf(unit))
        perception.Update(*half);
    if (unit->GetPlayer())
        return;
    const CWorld* world = unit->GetWorld();
    const int32_t now = world ? world->tickCounter : 0;
    // Staggered by key so that the units of a zone do not all look at once.
    const uint32_t phase = static_cast<uint32_t>(now) + static_cast<uint32_t>(unit->GetKey());
    if (phase % static_cast<uint32_t>(kPerceptionPeriod) == 0)
        Perceive();
    if (unit->IsDead())
        return;
    // A new enemy is chosen when the view has changed or an attack came in;
    // between looks the choice would only repeat the last one.
    if (!choiceDue)
        return;
    choiceDue = false;
    CUnitServer* half = ServerHalfOf(unit);
    if (!half || half->pendingCommand.type == CommandAttack)
        return;
    if (half->currentAction.type == CommandAttack && IsLivingUnit(half->currentAction.target.Get()))
        return;

    CUnit* target = nullptr;
    float best = 0.0f;
    for (const CObjectPtr& held : seenUnits) {
        CUnit* other = ToUnit(held.Get());
        if (!other || other == unit || other->IsDead() || !unit->IsHostileTo(*other))
            continue;
        const float d2 = CVector3::GroundDistanceSquared(unit->localPosition, other->localPosition);
        if (!target || d2 < best) {
            target = other;
            best = d2;
        }
    }
    if (!target && lastAttacker && IsLivingUnit(lastAttacker.Get()) && Sees(lastAttacker.Get()))
        target = ToUnit(lastAttacker.Get());
    if (target)
        half->Attack(target, 6, 1, -1);
}

void CUnitAI::Perceive() {
    seenUnits.clear();
    nearObjects.clear();
    choiceDue = true;
    CUnit* unit = owner;
    if (!unit)
        return;
    CWorldServer* world = ToWorldServer(unit->GetWorld());
    if (!world)
        return;
    // One scratch list for every controller: perception runs on the main thread only.
    static std::vector<CMapObject*> found;
    world->GetObjectGrid().FindInRadius(unit->localPosition, found, kSightRange);
    const CAIMap& map = world->GetAIMap();
    // The map's rays run between heights over the zone's zero: eyes above the ground under each unit.
    const CVector3 eye = unit->GetEffectPoint();
    for (CMapObject* object : found) {
        if (object == unit)
            continue;
        if (CVector3::GroundDistanceSquared(unit->localPosition, object->localPosition) <= kNearRange * kNearRange)
            nearObjects.emplace_back(object);
        CUnit* other = ToUnit(object);
        if (!other || other->IsDead() != 0)
            continue;
        const CVector3 seenAt = other->GetEffectPoint();
        if (map.LineOfSight(eye, seenAt) >= 0.1f)
            seenUnits.emplace_back(other);
    }
    found.clear();
}

bool CUnitAI::Perceives(const CUnit& other) const {
    if (!owner)
        return false;
    if (other.playerNumber == owner->playerNumber)
        return true;
    if (owner->GetPlayer() && owner->GetPlayer() == other.GetPlayer())
        return true;
    return Sees(&other);
}

bool CUnitAI::Sees(const CBaseObject* object) const {
    return object && Holds(seenUnits, object);
}

void CUnitAI::AddSeen(CUnit* unit) {
    if (!unit || unit == owner || Holds(seenUnits, unit))
        return;
    seenUnits.emplace_back(unit);
}

void CUnitAI::ReceiveEnemyClaim(uint32_t players, int32_t value, const std::string& message) {
    claimedPlayers |= players;
    lastClaimValue = value;
    lastClaimMessage = message;
}

void CUnitAI::OnAllyDied(CUnit* dead) {
    if (!dead || dead == owner)
        return;
    ++allyDeaths;
}

void CUnitAI::OnSoundHeard(CUnit* source, float /*loudness*/, int32_t /*kind*/) {
    ++soundsHeard;
    CUnit* unit = owner;
    if (!source || !unit || source == unit || unit->GetPlayer() || unit->IsDead())
        return;
    CUnitServer* half = ServerHalfOf(unit);
    if (!half)
        return;
    // Only an idle unit turns: a sound never interrupts what the unit is doing.
    const auto idle = [](int32_t type) { return type == CommandStop || type == CommandNone; };
    if (!idle(half->currentAction.type) || !idle(half->pendingCommand.type))
        return;
    const float dx = source->localPosition.x - unit->localPosition.x;
    const float dy = source->localPosition.y - unit->localPosition.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 1.0e-3f) || !std::isfinite(length))
        return;
    half->TurnTo({dx / length, dy / length, 0.0f}, 0.0f);
}

void CUnitAI::SetPointSets(const CPointSet* sets, int32_t count) {
    if (!sets || count <= 0) {
        pointSets.clear();
        return;
    }
    pointSets.assign(sets, sets + count);
}

void CUnitAI::Write(CStream& stream) const {
    stream.WriteFloat(claimRadius);
    stream.WriteInt32(orderMode);
    stream.WriteUInt8(hasOrder ? 1 : 0);
    stream.WriteUInt32(claimedPlayers);
    stream.WriteInt32(allyDeaths);
    stream.WriteInt32(static_cast<int32_t>(motivations.size()));
    for (const CMotivationReactive* motivation : motivations) {
        stream.WriteInt32(motivation->GetTypeId());
        motivation->Write(stream);
    }
    perception.Write(stream);
}

bool CUnitAI::Read(CStream& stream) {
    const float readRadius = stream.ReadFloat();
    const int32_t readMode = stream.ReadInt32();
    const uint8_t readHasOrder = stream.ReadUInt8();
    const uint32_t readClaimed = stream.ReadUInt32();
    const int32_t readDeaths = stream.ReadInt32();
    const int32_t count = stream.ReadInt32();
    if (!stream.good || count < 0 || count > kMaxSavedMotivations)
        return false;
    std::vector<CMotivationReactive*> read;
    const auto dropRead = [&read] {
        for (CMotivationReactive* motivation : read)
            motivation->Release();
    };
    CWorld* world = owner ? owner->GetWorld() : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = stream.ReadInt32();
        CMotivationReactive* motivation = stream.good ? MakeMotivation(type) : nullptr;
        if (!motivation) {
            dropRead();
            return false;
        }
        motivation->AddRef();
        read.push_back(motivation);
        if (!motivation->Read(stream)) {
            dropRead();
            return false;
        }
        if (world) {
            if (motivation->leaderKey != -1)
                motivation->leader = world->GetObjectByKey(motivation->leaderKey);
            if (motivation->secondKey != -1)
                motivation->second = world->GetObjectByKey(motivation->secondKey);
        }
    }
    CUnitPerception readPerception;
    if (!readPerception.Read(stream, world)) {
        dropRead();
        return false;
    }
    std::vector<CMotivationReactive*> old;
    old.swap(motivations);
    for (CMotivationReactive* motivation : old)
        motivation->Release();
    motivations = std::move(read);
    claimRadius = readRadius;
    orderMode = readMode;
    hasOrder = readHasOrder != 0;
    claimedPlayers = readClaimed;
    allyDeaths = readDeaths;
    perception = std::move(readPerception);
    return true;
}
