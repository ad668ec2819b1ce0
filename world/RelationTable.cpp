/*
 * Holds each player's relations as two 32-bit masks, allied and hostile, where bit j of entry i
 * describes how player i sees player j, and neutral means neither bit is set. SetRelation edits
 * the masks and can carry the change on to the hostility masks of player i's units. RegisterAttack
 * reads the table but writes just to units, so GetRelation answers the same after an attack as
 * before it. Read and Write move both arrays through a stream in the same order.
 */
#include "world/RelationTable.h"

#include "core/BaseManager.h"
#include "net/Stream.h"
#include "server/Player.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"
#include "world/World.h"

#include <vector>

CRelationTable::CRelationTable(CWorld* owningWorld) : owner(owningWorld) {
    Reset();
}

void CRelationTable::Reset() {
    for (int32_t i = 0; i < kPlayerCount; ++i) {
        allied[static_cast<size_t>(i)] = 1u << i;
        hostile[static_cast<size_t>(i)] = 0;
    }
}

void CRelationTable::SetRelation(int32_t i, int32_t j, int32_t relation, int32_t updateUnits) {
    // A bad number would index past the masks or shift by 32 or more.
    if (!IsValidPlayer(i) || !IsValidPlayer(j))
        return;
    // Relations are one-way: SetRelation(2, 5, RelationHostile) sets bit 0x20 in hostile[2] and
    // leaves hostile[5] alone, so mutual hostility takes two calls.
    const uint32_t bit = 1u << j;
    uint32_t& allies = allied[static_cast<size_t>(i)];
    uint32_t& enemies = hostile[static_cast<size_t>(i)];
    switch (relation) {
    case RelationAllied:
        enemies &= ~bit;
        allies |= bit;
        break;
    case RelationNeutral:
        enemies &= ~bit;
        allies &= ~bit;
        break;
    case RelationHostile:
        enemies |= bit;
        allies &= ~bit;
        break;
    default:
        break;
    }
    if (!updateUnits || !owner || !owner->GetMapObjectManager())
        return;
    CManagerIterator it;
    for (CBaseObject* object = it.First(owner->GetMapObjectManager()); object; object = it.Next()) {
        if (object->GetClassId() != EClassId::Unit)
            continue;
        auto* unit = dynamic_cast<CUnit*>(object);
        if (!unit || unit->playerNumber != i)
            continue;
        const uint32_t mask = relation == RelationHostile ? (unit->hostileMask | bit) : (unit->hostileMask & ~bit);
        unit->SetHostileMask(mask);
    }
}

int32_t CRelationTable::GetRelation(int32_t i, int32_t j) const {
    if (!IsValidPlayer(i) || !IsValidPlayer(j))
        return RelationNeutral;
    const uint32_t bit = 1u << j;
    // Allied is tested first, so it wins if masks loaded by Read hold the same bit in both arrays.
    if (allied[static_cast<size_t>(i)] & bit)
        return RelationAllied;
    if (hostile[static_cast<size_t>(i)] & bit)
        return RelationHostile;
    return RelationNeutral;
}

uint32_t CRelationTable::GetHostileMask(int32_t i) const {
    return IsValidPlayer(i) ? hostile[static_cast<size_t>(i)] : 0xFFFFFFFFu;
}

void CRelationTable::RegisterAttack(CUnit* attacker, CUnit* victim) {
    if (!attacker || !victim)
        return;
    const int32_t a = attacker->playerNumber;
    const int32_t v = victim->playerNumber;
    if (!IsValidPlayer(a) || !IsValidPlayer(v))
        return;
    const uint32_t bit = 1u << a;
    // The victim's view decides, not the attacker's. After Reset every player is its own ally, so
    // a hit by a unit of the same player ends here.
    if (allied[static_cast<size_t>(v)] & bit)
        return;
    // The victim is marked before its player is looked up, so it turns hostile even when GetPlayer
    // finds nobody.
    victim->AddHostileMask(bit);
    victim->flags |= CUnit::FlagRelationsChanged;
    CPlayer* side = victim->GetPlayer();
    if (!side)
        return;
    // A copy: a unit's change report must not disturb the walk.
    std::vector<CBaseObject*> units;
    for (const auto& [unitKey, object] : side->GetUnits())
        units.push_back(object);
    for (CBaseObject* object : units)
        if (auto* unit = dynamic_cast<CUnit*>(object))
            unit->AddHostileMask(bit);
}

bool CRelationTable::Read(CStream& stream) {
    std::array<uint32_t, kPlayerCount> readAllied{};
    std::array<uint32_t, kPlayerCount> readHostile{};
    const uint8_t wasGood = stream.good;
    // The flag is raised for the time of this read so that it reports on these 64 masks alone;
    // afterwards an earlier failure is put back, even if the masks themselves arrived whole.
    stream.good = 1;
    for (uint32_t& mask : readAllied)
        mask = stream.ReadUInt32();
    for (uint32_t& mask : readHostile)
        mask = stream.ReadUInt32();
    const bool complete = stream.good != 0;
    stream.good = static_cast<uint8_t>(wasGood && complete);
    if (!complete)
        return false;
    allied = readAllied;
    hostile = readHostile;
    return true;
}

void CRelationTable::Write(CStream& stream) const {
    for (uint32_t mask : allied)
        stream.WriteUInt32(mask);
    for (uint32_t mask : hostile)
        stream.WriteUInt32(mask);
}
