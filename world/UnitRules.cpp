/*
 * Condenses a unit into the facts its characteristics rules read, answers a few weapon and
 * quick-item figures, and applies attribute gifts. A gift takes the vitals from the unit's server
 * companion, builds fresh facts including the carried load, and hands both to CUnitStats. Strength
 * and dexterity then reshape the unit and mark its channels, but only once CUnitStats has accepted
 * the gift. Nothing here is kept between calls.
 */
#include "world/UnitRules.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "rules/PerkTable.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace {

// Shape change of one accepted gift, whatever its amount: gifts of 1 and of 5 both move the
// parameter by 0.2.
constexpr float kMorphStep = 0.2f;

// An item not yet built (weight -1) weighs nothing.
float WeightOf(const CItem* item) {
    return std::max(0.0f, item->weight);
}

template <size_t N> float SumWeights(const std::array<CItem*, N>& slots) {
    float total = 0.0f;
    for (const CItem* item : slots)
        if (item)
            total += WeightOf(item);
    return total;
}

// The attribute gift with the vitals of the server companion; false without one.
template <typename Give> bool GiveWithFacts(CUnit& unit, Give give) {
    CMapObjectServer* server = unit.GetServerSpecific();
    if (!server)
        return false;
    return give(&server->vitals, MakeUnitFacts(unit));
}

} // namespace

float GetCarriedWeight(const CUnit& unit) {
    float total =
        SumWeights(unit.weapons) + SumWeights(unit.quickItems) + SumWeights(unit.spellItems) + SumWeights(unit.armor);
    for (const CItem* item : unit.backpack)
        if (item)
            total += WeightOf(item);
    return total;
}

int32_t GetWeaponSkillBonus(const CItem* weapon) {
    // A null weapon, a missing record and a record of another type all end as null here, so one
    // test covers them.
    const auto* record = weapon ? dynamic_cast<const SWeaponPrototype*>(weapon->GetRecord()) : nullptr;
    if (!record)
        return 0;
    const bool ranged = record->itemClass == 5 || record->itemClass == 6;
    return ranged ? record->bonusBytes[1] : record->bonusBytes[0];
}

int32_t GetQuickItemSkillBonus(const CUnit& unit, int32_t index) {
    if (index < 0 || index >= 3)
        return 0;
    // Bonuses do not add up: quick items giving 3 and 5 yield 5.
    int32_t best = 0;
    for (const CItem* item : unit.quickItems) {
        const auto* record = item ? dynamic_cast<const SQuickItemPrototype*>(item->GetRecord()) : nullptr;
        if (record)
            best = std::max<int32_t>(best, record->bonusBytes[static_cast<size_t>(index)]);
    }
    return best;
}

int32_t GetWeaponRecoveryTicks(const CItem* weapon) {
    const auto* record = weapon ? dynamic_cast<const SWeaponPrototype*>(weapon->GetRecord()) : nullptr;
    return record && record->value21 > 0 ? record->value21 : kDefaultRecoveryTicks;
}

SUnitFacts MakeUnitFacts(const CUnit& unit) {
    SUnitFacts facts;
    facts.hero = unit.IsHero();
    // Tells a kind not met yet from one whose power is 0. Effects of -0.5 and then -0.2 give -0.2;
    // a maximum against the initial 0 would lose both.
    std::array<bool, std::tuple_size_v<EffectPowers>> seen{};
    for (const SActiveEffect& effect : unit.effects) {
        if (effect.kind >= facts.effects.size())
            continue;
        float& power = facts.effects[effect.kind];
        // The first effect of a kind sets the power even when it is negative.
        power = seen[effect.kind] ? std::max(power, effect.power) : effect.power;
        seen[effect.kind] = true;
    }
    facts.load = GetCarriedWeight(unit);
    return facts;
}

bool GiveStrength(CUnit& unit, CUnitStats& stats, const CPerkTable& table, float amount) {
    const bool given = GiveWithFacts(unit, [&](CUnitVitals* vitals, const SUnitFacts& facts) {
        return stats.GiveStrength(table, amount, vitals, facts);
    });
    if (!given)
        return false;
    // A stronger unit grows wider; the size effects build on the base.
    unit.baseMorph[0] += kMorphStep;
    // Base and current move by the same step, so what size effects added stays: base 1.0 with
    // current 1.3 becomes 1.2 with 1.5.
    unit.SetMorphParams(unit.morphParams[0] + kMorphStep, unit.morphParams[1], unit.morphParams[2]);
    unit.SetChanged(UpdateChannelMorph);
    unit.SetChanged(UpdateChannelStats);
    return true;
}

bool GiveDexterity(CUnit& unit, CUnitStats& stats, const CPerkTable& table, float amount) {
    const bool given = GiveWithFacts(unit, [&](CUnitVitals* vitals, const SUnitFacts& facts) {
        return stats.GiveDexterity(table, amount, vitals, facts);
    });
    if (!given)
        return false;
    // A nimbler unit grows slimmer, but never to a negative size.
    unit.baseMorph[1] = std::max(0.0f, unit.baseMorph[1] - kMorphStep);
    // Base and current are clamped separately: base 0.1 with current 0.5 becomes 0 with 0.3.
    unit.SetMorphParams(unit.morphParams[0], std::max(0.0f, unit.morphParams[1] - kMorphStep), unit.morphParams[2]);
    unit.SetChanged(UpdateChannelMorph);
    unit.SetChanged(UpdateChannelStats);
    return true;
}

bool GiveIntelligence(CUnit& unit, CUnitStats& stats, const CPerkTable& table, float amount) {
    // The answer of CUnitStats goes straight back, since no shape change or channel mark hangs on
    // it here.
    return GiveWithFacts(unit, [&](CUnitVitals* vitals, const SUnitFacts& facts) {
        return stats.GiveIntelligence(table, amount, vitals, facts);
    });
}
