#include "ai/CombatActionList.h"

#include "ai/AIMap.h"
#include "ai/MovePlan.h"
#include "ai/SavedStateReader.h"
#include "ai/UnitAI.h"
#include "core/NamedValues.h"
#include "net/Stream.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSpellDamageFactor = 1.3f;
constexpr float kHealValue = 10.0f;

int16_t LargestDamage(const CCombatAction& action) {
    return *std::max_element(action.damage.begin() + 1, action.damage.end());
}

} // namespace

float CCombatAction::GetBaseValue() const {
    switch (type) {
    case 0:
        return LargestDamage(*this);
    case 1:
    case 2:
    case 3:
        return kSpellDamageFactor * LargestDamage(*this);
    case 4:
    case 5:
    case 6:
        return 1.0f;
    case 7:
        return kHealValue;
    default:
        return 0.0f;
    }
}

void CCombatAction::Write(CStream& stream) const {
    if (stream.dataVersion < kFullFormVersion) {
        stream.WriteInt32(slot);
        // The old form's second field is not read back; 1.0 is what a read makes of it.
        stream.WriteFloat(1.0f);
        for (const int16_t d : damage)
            stream.WriteUInt16(static_cast<uint16_t>(d));
        return;
    }
    stream.WriteInt32(type);
    stream.WriteInt32(slot);
    stream.WriteFloat(value);
    stream.WriteInt32(extraTargets);
    stream.WriteFloat(radius);
    stream.WriteInt32(parameter);
    for (const int16_t d : damage)
        stream.WriteUInt16(static_cast<uint16_t>(d));
}

void CCombatAction::Read(CSavedStateReader& reader) {
    CCombatAction read;
    if (reader.Version() >= kFullFormVersion) {
        read.type = reader.Int("action type");
        read.slot = reader.Int("action slot");
        read.value = reader.Float("action value");
        read.extraTargets = reader.Int("action extra targets");
        read.radius = reader.Float("action radius");
        read.parameter = reader.Int("action parameter");
    } else {
        read.slot = reader.Int("action slot");
        reader.Int("action's old value");
        read.type = read.slot >= 0 ? 1 : 0;
        read.value = 1.0f;
    }
    reader.Need(16, "action damage record");
    for (int16_t& d : read.damage)
        d = static_cast<int16_t>(reader.Stream().ReadUInt16());
    *this = read;
}

void CCombatActionList::Clear() {
    attacks.clear();
    supports.clear();
    bestValue = 0.0f;
}

void CCombatActionList::Build(CUnit& unit) {
    Clear();
    CUnitServer* half = ToServerHalf(unit.GetUnitSpecific());
    if (!half)
        return;
    CCombatAction weapon;
    weapon.value = half->GetWeaponReach();
    half->GetAttackDamageByKind(weapon.damage);
    attacks.push_back(weapon);
    for (const CCombatAction& action : attacks)
        bestValue = std::max(bestValue, action.GetBaseValue());
}

void CCombatActionList::TrySupport(CUnitAI& /*ai*/, bool /*fromHere*/) {}

void CCombatActionList::Choose(CUnitAI& ai, SCombatChoice& out, const std::vector<CUnit*>& enemies,
                               const CVector3& position, bool /*onlyNearRoute*/, bool fromHere) {
    out = {};
    const bool hasWeapon =
        std::any_of(attacks.begin(), attacks.end(), [](const CCombatAction& action) { return action.slot < 0; });
    if (!hasWeapon)
        return;
    // Nearest first; equal distances keep the list's order.
    std::vector<CUnit*> order(enemies.begin(), enemies.end());
    const auto ground = [&](const CUnit* enemy) {
        const float dx = enemy->localPosition.x - position.x;
        const float dy = enemy->localPosition.y - position.y;
        return dx * dx + dy * dy;
    };
    std::stable_sort(order.begin(), order.end(), [&](CUnit* a, CUnit* b) { return ground(a) < ground(b); });
    for (CUnit* enemy : order) {
        if (!enemy || enemy->IsDead())
            continue;
        const SCombatChoice candidate{-1, enemy};
        if (CanExecute(ai, candidate, fromHere)) {
            out = candidate;
            return;
        }
    }
}

bool CCombatActionList::CanExecute(CUnitAI& ai, const SCombatChoice& choice, bool fromHere) {
    CUnit* unit = ai.GetUnit();
    CUnitServer* half = ai.GetServerHalf();
    CMapObject* target = choice.target;
    if (!unit || !half || !target)
        return false;
    CVector3 from = unit->localPosition;
    CWorldServer* world = ToWorldServer(unit->GetWorld());
    if (target != unit && !fromHere && world) {
        const CVector3 d{target->localPosition.x - from.x, target->localPosition.y - from.y,
                         target->localPosition.z - from.z};
        const float distance = d.Length();
        // The target stands where the walk ends: out of the grid for the search.
        CObjectGrid& grid = world->GetObjectGrid();
        const bool lifted = grid.Remove(target);
        CMovePlan plan;
        if (world->GetAIMap().FindPath(*unit, target->localPosition, plan, unit->GetChaseLimit(distance),
                                       unit->GetRadius() + target->GetRadius()))
            from = {plan.finalX * 0.5f, plan.finalY * 0.5f, 0.0f};
        if (lifted)
            grid.Add(target);
    }
    CUnitCommand command;
    command.target = target;
    if (choice.slot < 0) {
        command.type = CommandAttack;
        command.argument = CHitRecord::kAnyPart;
    } else {
        command.type = CommandCastAtObject;
        command.argument = choice.slot;
    }
    return half->IsTargetInReachFrom(command, from);
}

void CCombatActionList::WriteList(CStream& stream, const std::vector<CCombatAction>& list) {
    stream.WriteInt32(static_cast<int32_t>(list.size()));
    for (const CCombatAction& action : list)
        action.Write(stream);
}

std::vector<CCombatAction> CCombatActionList::ReadList(CSavedStateReader& reader) {
    const int32_t size =
        reader.Version() >= CCombatAction::kFullFormVersion ? CCombatAction::kSavedSize : CCombatAction::kOldSavedSize;
    const int32_t count = reader.Count(size, "combat actions");
    std::vector<CCombatAction> list(static_cast<size_t>(count));
    for (CCombatAction& action : list)
        action.Read(reader);
    return list;
}
