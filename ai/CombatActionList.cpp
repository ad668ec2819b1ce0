#include "ai/CombatActionList.h"

#include "ai/SavedStateReader.h"
#include "core/NamedValues.h"
#include "net/Stream.h"
#include "rules/UnitServer.h"
#include "world/Unit.h"

#include <algorithm>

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
