// Experience, level curves, skill and perk costs and the recomputation of a
// unit's current characteristics: the growth half of CUnitStats.

#include "ai/AIParams.h"
#include "rules/PerkTable.h"
#include "rules/UnitStats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Kept as a double so that clamping is done in double precision, before the value is narrowed.
constexpr double kLargest = std::numeric_limits<float>::max();

// Narrows without ever producing NaN or infinity: NaN becomes 0 and an infinite curve value
// becomes the largest finite float of its sign. The clamp must come before the cast, because
// converting a double outside the float range is undefined.
float ToFloatClamped(double value) {
    if (std::isnan(value))
        return 0.0f;
    return static_cast<float>(std::clamp(value, -kLargest, kLargest));
}

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. The bounds are tested first because
// casting an out-of-range double to an integer is undefined; infinities end at the integer limits.
int32_t ToIntSaturated(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Level on a logarithmic curve: ln(experience / base) / ln(growth). No
// experience is the level of minus infinity (the curve then gives 0); a
// growth of 1 (or below 0) has no levels, so everything is level 0.
double CurveLevel(float experience, float base, float growth) {
    const double ratio = static_cast<double>(experience) / base;
    // Written as a negated comparison so that a NaN ratio, as from 0 / 0, takes this branch
    // together with zero and negative ratios.
    if (!(ratio > 0.0))
        return -std::numeric_limits<double>::infinity();
    const double logGrowth = std::log(static_cast<double>(growth));
    // A growth of 1 has logarithm 0 and would divide by zero below; a negative growth has a NaN
    // logarithm.
    if (!(logGrowth != 0.0) || std::isnan(logGrowth))
        return 0.0;
    return std::log(ratio) / logGrowth;
}

// The hero curve of a maximum: growth^level x attribute / neutral x base x (1 + perk %).
float CurveMaximum(float experience, float attribute, const std::array<float, 5>& v, int32_t perkPercent) {
    // The parameters are v[0] neutral attribute, v[1] base maximum, v[2] experience base, v[3]
    // growth of the maximum per level and v[4] growth of experience per level. With v = {25, 100,
    // 1000, 1.5, 2}, experience 4000, attribute 50 and a 10 % perk, the level is ln 4 / ln 2 = 2
    // and the maximum 2.25 x 2 x 100 x 1.1 = 495.
    const double level = CurveLevel(experience, v[2], v[4]);
    // A neutral value of 0 makes the whole maximum 0 instead of dividing by zero.
    const double attributeRatio = v[0] != 0.0f ? static_cast<double>(attribute) / v[0] : 0.0;
    const double m = std::pow(static_cast<double>(v[3]), level) * attributeRatio * v[1] * (1.0 + perkPercent * 0.01);
    return ToFloatClamped(m);
}

// Perk records lie in one flat list, kLevelsPerSlot in a row for each slot. With three levels,
// index 7 is slot 2, level 2; GetPerkRecord does the reverse, 3 x 2 + 2 - 1 = 7.
int32_t SlotOfRecord(int32_t index) {
    return index / CPerkTable::kLevelsPerSlot;
}

// Levels count from 1, since 0 in perkLevels means the perk is not held.
int32_t LevelOfRecord(int32_t index) {
    return index % CPerkTable::kLevelsPerSlot + 1;
}

} // namespace

// ---- perks -------------------------------------------------------------------

const SPerkRecord* CUnitStats::GetPerkRecord(const CPerkTable& table, int32_t k) const {
    if (k < 0 || k >= kPerkSlots)
        return nullptr;
    const int32_t level = perkLevels[k];
    // A level past 3 (only damaged data holds one) would name another slot's record.
    if (level < 1 || level > CPerkTable::kLevelsPerSlot)
        return nullptr;
    return table.GetPerk(CPerkTable::kLevelsPerSlot * k + level - 1);
}

// An unlearned perk counts as 0, so callers can add the value or use it as a percentage without
// checking first.
int32_t CUnitStats::GetPerkValue(const CPerkTable& table, int32_t k) const {
    const SPerkRecord* record = GetPerkRecord(table, k);
    return record != nullptr ? record->value : 0;
}

// Answers the distance of the current attribute, perk bonuses included, from the neutral 25. An
// attribute of 20 therefore gives -5 and lowers the skills built on it; an unknown letter gives no
// bonus.
float CUnitStats::GetAttribute(char letter) const {
    switch (letter) {
    case 'd':
        return dexterity - 25.0f;
    case 'i':
        return intelligence - 25.0f;
    case 's':
        return strength - 25.0f;
    default:
        return 0.0f;
    }
}

float CUnitStats::GetGroupAttributeBonus(const CPerkTable& table, int32_t group) const {
    const SPerkGroup* g = table.GetGroup(group);
    return g != nullptr ? GetAttribute(g->GetBonusAttribute()) : 0.0f;
}

// ---- curves and recomputation -------------------------------------------------------

float CUnitStats::GetMaxHealth(const CPerkTable& table) const {
    // Reads the current strength, not strengthBase, so the perk bonus to strength must be applied
    // before this is called for it to count.
    return CurveMaximum(experience, strength, GetAIParams().hpVal, GetPerkValue(table, 16));
}

float CUnitStats::GetMaxMana(const CPerkTable& table) const {
    return CurveMaximum(experience, dexterity, GetAIParams().mpVal, GetPerkValue(table, 17));
}

// Each point of effect 29 or 30 is worth half a percent, and the two are divided rather than
// subtracted: 40 points of 29 against 20 of 30 give 1.2 / 1.1, about 1.09.
float CUnitStats::GetHealthEffectFactor(const EffectPowers& effects) {
    const float weakening = 1.0f + 0.005f * effects[30];
    const float strengthening = 1.0f + 0.005f * effects[29];
    // A weakening effect can never make the divisor vanish or turn the sign.
    return weakening > 0.0f ? strengthening / weakening : strengthening;
}

// Refreshes the maxima from the hero curve with the attributes as they stand; it does not rebuild
// them from their bases. Health is then derived from the new maximum and the body's condition, so
// the maximum has to be set first.
void CUnitStats::StoreCurveMaxima(const CPerkTable& table, CUnitVitals& vitals, const EffectPowers& effects) {
    const float m = std::max(1.0f, GetMaxHealth(table) * GetHealthEffectFactor(effects));
    vitals.maxHealth = m;
    vitals.maxMana = GetMaxMana(table);
    SetMaxHealthScaled(m);
    vitals.health = ScaleByCondition(m);
}

// Rebuilds every current value it changes from its base, so repeated calls do not pile up bonuses.
// Order matters: attributes come before the curves, capacity and attack speed that read them, and
// the limb factors before the speeds they multiply.
void CUnitStats::Recompute(const CPerkTable& table, CUnitVitals& vitals, const SUnitFacts& unit) {
    const EffectPowers& e = unit.effects;

    strength = strengthBase;
    dexterity = dexterityBase;
    intelligence = intelligenceBase;
    perception = perceptionBase;
    exposure = exposureBase;

    // The perk percentage applies to the base perception only; effect 13 is added flat further
    // down and is not scaled by it.
    perception[1] += GetPerkValue(table, 15) * perception[1] * 0.01f;
    strength += static_cast<float>(GetPerkValue(table, 23));
    dexterity += static_cast<float>(GetPerkValue(table, 24));
    intelligence += static_cast<float>(GetPerkValue(table, 25));

    for (auto& pair : vitals.protection)
        pair.current = pair.base;
    // Effect 26 covers all three kinds but does not stack with the effect for a single kind; the
    // larger one counts. With e[9] = 10 and e[26] = 15, thermal protection rises by 15, not 25.
    vitals.protection[static_cast<int>(EDamageKind::Termical)].current += std::max(e[9], e[26]);
    vitals.protection[static_cast<int>(EDamageKind::Electrical)].current += std::max(e[10], e[26]);
    vitals.protection[static_cast<int>(EDamageKind::Chemical)].current += std::max(e[11], e[26]);

    perception[0] += e[12];
    perception[1] += e[13];
    perception[2] += e[14];
    // Effect 15 is given in hundredths of an exposure point, while effects 16 and 17 are
    // subtracted whole. These three reductions stop at 0.
    exposure[0] = std::max(0.0f, exposure[0] - e[15] * 0.01f);
    exposure[3] = std::max(0.0f, exposure[3] - e[16]);
    exposure[2] = std::max(0.0f, exposure[2] - e[17]);
    exposure[4] += e[19];

    // Units that are not heroes have no experience curve and start from their fixed maximum, but
    // health effects scale both. The result is at least 1.
    const float curve = unit.hero ? GetMaxHealth(table) : fixedMaxHealth;
    const float m = std::max(1.0f, curve * GetHealthEffectFactor(e));
    vitals.maxHealth = m;
    if (unit.hero)
        vitals.maxMana = GetMaxMana(table);
    SetMaxHealth(m);

    if (unit.hero) {
        capacity = GetCapacity(table);
        sightCone = -2.0f;
    } else {
        capacity = 1000000.0f;
    }
    load = unit.load;

    // Leg condition slows only movement type 1; other types keep their full base speed.
    legFactor = movementType == 1 ? GetLegFactor() : 1.0f;
    speed = speedBase * legFactor;
    armFactor = GetArmFactor();

    // At the neutral dexterity of 25 a hero gets 25 x 0.2 + 10 = 15, the same base as any other
    // unit.
    attackSpeedBase = unit.hero ? dexterity * 0.2f + 10.0f : 15.0f;
    attackSpeed = armFactor * (1.0f + GetPerkValue(table, 20) * 0.01f) * attackSpeedBase;
    // Effects 33 and 34 are flat and come after the arm and perk multipliers, so neither scales
    // them. The floor of 1 keeps the attack speed positive however strong the slowing effect is.
    attackSpeed = std::max(1.0f, attackSpeed + e[33] - e[34]);

    vitals.health = ScaleByCondition(vitals.maxHealth);
}

// Works without a unit: the hero formulas apply throughout, no spell effects are counted and the
// load comes from the caller. The attribute, perk, capacity and speed formulas repeat those of
// Recompute and must be changed together with them.
void CUnitStats::Recalculate(const CPerkTable& table, float newLoad) {
    strength = strengthBase;
    dexterity = dexterityBase;
    intelligence = intelligenceBase;
    perception = perceptionBase;
    exposure = exposureBase;
    perception[1] += GetPerkValue(table, 15) * perception[1] * 0.01f;
    strength += static_cast<float>(GetPerkValue(table, 23));
    dexterity += static_cast<float>(GetPerkValue(table, 24));
    intelligence += static_cast<float>(GetPerkValue(table, 25));

    SetMaxHealth(GetMaxHealth(table));
    load = newLoad;
    capacity = (1.0f + GetPerkValue(table, 21) * 0.01f) * strength * 12.0f;
    legFactor = GetLegFactor();
    speed = legFactor * speedBase;
    armFactor = GetArmFactor();
    attackSpeedBase = dexterity * 0.2f + 10.0f;
    attackSpeed = (1.0f + GetPerkValue(table, 20) * 0.01f) * armFactor * attackSpeedBase;
    sightCone = -2.0f;
}

// Updates only the health maximum and the health that follows from it, using the attributes as
// they stand. The event flag is raised only while health remains above 0.
void CUnitStats::UpdateMaxHealth(const CPerkTable& table, CUnitVitals& vitals, const SUnitFacts& unit) {
    const float curve = unit.hero ? GetMaxHealth(table) : fixedMaxHealth;
    const float m = std::max(1.0f, curve * GetHealthEffectFactor(unit.effects));
    vitals.maxHealth = m;
    SetMaxHealthScaled(m);
    vitals.health = ScaleByCondition(m);
    if (vitals.health > 0.0f)
        eventFlags |= 8u;
}

// ---- experience and skills -------------------------------------------------------------

void CUnitStats::GrantExperience(const CPerkTable& table, CUnitVitals* vitals, const EffectPowers& effects, float x) {
    // Without vitals the experience itself is not granted either, so experience and the stored
    // maxima stay in step.
    if (vitals == nullptr)
        return;
    AddExperience(x);
    StoreCurveMaxima(table, *vitals, effects);
}

// The price is the difference between two points on an exponential curve, with the fraction
// dropped. With skillVal1 = 100 and skillVal2 = 10, going from 0 to 10 costs 161 - 100 = 61 and
// from 10 to 20 costs 98. Going down gives a negative cost.
float CUnitStats::GetSkillCost(int32_t from, int32_t to) {
    const CAIParams& params = GetAIParams();
    // Without a step size there is no growth to pay for.
    if (!(params.skillVal2 != 0.0f))
        return 0.0f;
    const double scale = params.skillVal1;
    const double cost = scale * std::pow(1.61, to / static_cast<double>(params.skillVal2)) -
                        scale * std::pow(1.61, from / static_cast<double>(params.skillVal2));
    return ToFloatClamped(std::trunc(cost));
}

bool CUnitStats::RaiseSkillByte(const CPerkTable& table, uint8_t& level, int32_t amount, CUnitVitals* vitals,
                                const SUnitFacts& unit) {
    if (vitals == nullptr)
        return false;
    const int32_t old = level;
    // A level stops at 255 (and at 0 going down); only the levels gained are paid for.
    const int32_t target = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(old) + amount, 0, 255));
    const float cost = GetSkillCost(old, target);
    level = static_cast<uint8_t>(target);
    // The cost goes through the debt, and only a positive balance is booked, to both total and
    // spent experience. A negative balance stays and offsets later raises: with a debt of -50, a
    // cost of 61 books 11.
    experienceDebt += cost;
    if (experienceDebt > 0.0f) {
        experience += experienceDebt;
        spentExperience += experienceDebt;
        experienceDebt = 0.0f;
    }
    StoreCurveMaxima(table, *vitals, unit.effects);
    // Runs last so that its maximum health, which tells heroes from other units, is the one that
    // remains.
    Recompute(table, *vitals, unit);
    return true;
}

bool CUnitStats::RaiseSkill(const CPerkTable& table, int32_t index, int32_t amount, CUnitVitals* vitals,
                            const SUnitFacts& unit) {
    if (index < 0 || index >= kSkills)
        return false;
    return RaiseSkillByte(table, skills[index], amount, vitals, unit);
}

bool CUnitStats::RaiseSpecialSkill(const CPerkTable& table, int32_t index, int32_t amount, CUnitVitals* vitals,
                                   const SUnitFacts& unit) {
    if (index < 0 || index >= kSpecialSkills)
        return false;
    return RaiseSkillByte(table, specialSkills[index], amount, vitals, unit);
}

bool CUnitStats::GiveAttribute(float& base, const CPerkTable& table, float amount, CUnitVitals* vitals,
                               const SUnitFacts& unit) {
    if (vitals == nullptr)
        return false;
    // Only the base changes here. StoreCurveMaxima still sees the old current attribute; the
    // Recompute after it carries the new base into the current values and maxima.
    base += amount;
    StoreCurveMaxima(table, *vitals, unit.effects);
    Recompute(table, *vitals, unit);
    return true;
}

bool CUnitStats::GiveStrength(const CPerkTable& table, float amount, CUnitVitals* vitals, const SUnitFacts& unit) {
    return GiveAttribute(strengthBase, table, amount, vitals, unit);
}

bool CUnitStats::GiveDexterity(const CPerkTable& table, float amount, CUnitVitals* vitals, const SUnitFacts& unit) {
    return GiveAttribute(dexterityBase, table, amount, vitals, unit);
}

bool CUnitStats::GiveIntelligence(const CPerkTable& table, float amount, CUnitVitals* vitals, const SUnitFacts& unit) {
    return GiveAttribute(intelligenceBase, table, amount, vitals, unit);
}

// ---- skill values ------------------------------------------------------------------------

float CUnitStats::GetWeaponSkill(const CPerkTable& table, int32_t weaponClass, bool hero, int32_t weaponBonus) const {
    // Classes 0 to 4 share skills[0], 5 and 6 share skills[1], and each adds the perk slot of its
    // own number. For a hero with skill 40, item bonus 5, attribute 30 and perk value 10 the
    // result is 10 + 5 + 40 + 5 = 60. Other units get skill and perk only.
    if (weaponClass >= 0 && weaponClass <= 4) {
        const float own = hero ? weaponBonus + skills[0] + GetGroupAttributeBonus(table, 0) : skills[0];
        return GetPerkValue(table, weaponClass) + own;
    }
    if (weaponClass == 5 || weaponClass == 6) {
        const float own = hero ? weaponBonus + skills[1] + GetGroupAttributeBonus(table, 1) : skills[1];
        return GetPerkValue(table, weaponClass) + own;
    }
    // Class 8 uses skills[0] but has no perk slot of its own: slot 8 belongs to a spell school in
    // GetSkill.
    if (weaponClass == 8)
        return hero ? skills[0] + GetGroupAttributeBonus(table, 0) + weaponBonus : skills[0];
    return 0.0f;
}

float CUnitStats::GetSpecialSkill(int32_t i, bool hero, int32_t quickItemBonus) const {
    if (!hero)
        return GetSpecialSkillByte(i);
    switch (i) {
    case 0:
        return quickItemBonus + specialSkills[0] + (dexterity - 25.0f);
    case 1:
        return quickItemBonus + specialSkills[1] + (dexterity - 25.0f);
    case 2:
        return quickItemBonus + specialSkills[2] + (intelligence - 25.0f);
    default:
        return static_cast<float>(quickItemBonus);
    }
}

float CUnitStats::GetSkill(const CPerkTable& table, int32_t school) const {
    // Folds the schools that share a skill: 4 counts as 3, and 6 and 7 as 5. The folded number
    // also picks the perk slot, so school 4 reads slot 10 and school 7 reads slot 12.
    int32_t s = school;
    if (s == 4)
        s = 3;
    else if (s == 6 || s == 7)
        s = 5;
    uint8_t byte = 0;
    if (s >= 0 && s <= 2)
        byte = skills[3];
    else if (s == 3)
        byte = skills[4];
    else if (s == 5)
        byte = skills[5];
    else
        return 0.0f; // no such school
    return byte + GetPerkValue(table, 7 + s) + (intelligence - 25.0f);
}

float CUnitStats::GetBackstabPower(const CPerkTable& table) const {
    return GetAIParams().backstabAdd + GetPerkValue(table, 22) * 0.01f;
}

float CUnitStats::GetSkillWithAttribute(const CPerkTable& table, int32_t i) const {
    return GetSkillByte(i) + GetGroupAttributeBonus(table, i);
}

// ---- perks ---------------------------------------------------------------------------------

bool CUnitStats::CanLearnPerk(const CPerkTable& table, const SPerkRecord& r) const {
    const int32_t index = table.GetPerkIndex(&r);
    if (index < 0)
        return false;
    const int32_t slot = SlotOfRecord(index);
    const int32_t level = LevelOfRecord(index);
    if (slot >= kPerkSlots)
        return false;

    // Compares the current attributes, so bonuses from perks already held help to meet the
    // requirements.
    if (r.available == 0 || strength < r.requiredStrength || dexterity < r.requiredDexterity ||
        intelligence < r.requiredIntelligence)
        return false;
    if (r.RequiresSkill()) {
        if (r.requiredSkillIndex < 0 || r.requiredSkillIndex >= kSkills)
            return false;
        if (skills[r.requiredSkillIndex] < r.requiredSkillLevel)
            return false;
    }
    if (r.RequiresPerk()) {
        const int32_t q = table.FindPerkIndex(r.requiredPerk);
        if (q < 0 || SlotOfRecord(q) >= kPerkSlots)
            return false;
        // The required perk must be held at exactly the named level; a higher level does not
        // match.
        if (perkLevels[SlotOfRecord(q)] != LevelOfRecord(q))
            return false;
    }
    for (int32_t k = 0; k < kPerkSlots; ++k) {
        // The perk's own slot is skipped, since otherwise a held lower level would exclude its own
        // upgrade.
        if (k == slot || perkLevels[k] == 0)
            continue;
        const SPerkRecord* held = GetPerkRecord(table, k);
        if (held != nullptr && held->exclusionGroup == r.exclusionGroup)
            return false;
    }
    // Refuses a level already reached or passed. Lower levels need not be held: an empty slot
    // accepts a level 3 record as far as this test goes.
    return perkLevels[slot] <= level - 1;
}

void CUnitStats::AddPerk(const CPerkTable& table, const SPerkRecord& r) {
    const int32_t index = table.GetPerkIndex(&r);
    if (index < 0 || SlotOfRecord(index) >= kPerkSlots)
        return;
    const int32_t slot = SlotOfRecord(index);
    const int32_t level = LevelOfRecord(index);
    // Maximum and health are taken before the level changes, because the healing below needs the
    // old ratio.
    const float m1 = GetMaxHealth(table);
    const float h1 = ScaleByCondition(m1);
    if (perkLevels[slot] >= level)
        return;
    perkLevels[slot] = static_cast<uint8_t>(level);
    const float m2 = GetMaxHealth(table);
    // Heals by the gap between the old health share of the new maximum and what the condition now
    // yields. With 50 of 100 before and a new maximum of 120, the target is 60. The guard also
    // keeps the division away from a zero maximum.
    if (m1 > 1.0f && m2 > 1.0f)
        Heal(m2, m2 * h1 / m1 - ScaleByCondition(m2));
}

double CUnitStats::RoundPerkPrice(double p) {
    // Nothing to pay has no decimal exponent; an endless price stays endless.
    if (!(p > 0.0))
        return 0.0;
    if (std::isinf(p))
        return p;
    const double e = std::floor(std::log10(p));
    const double m = std::pow(10.0, e);
    const double q = p / m;
    // A leading digit of 4 or more keeps one significant digit, a smaller one keeps two: 4700
    // becomes 5000 and 2340 becomes 2300. Small prices such as 23.4 are rounded up to a whole
    // number, here 24.
    if (q >= 4.0)
        return std::floor(q + 0.5) * m;
    if (m > 10.0)
        return std::floor(p / (m / 10.0) + 0.5) * m / 10.0;
    return std::ceil(p);
}

int32_t CUnitStats::GetPerkPrice(const CPerkTable& table, const SPerkRecord& r) const {
    const int32_t index = table.GetPerkIndex(&r);
    int32_t previousLevelValue = 0;
    // Only levels above 1 have a predecessor in the same slot; for level 1 the record before
    // belongs to another perk, so its price starts from 0.
    if (index >= 0 && LevelOfRecord(index) > 1) {
        const SPerkRecord* previous = table.GetPerk(index - 1);
        previousLevelValue = previous != nullptr ? previous->cost : 0;
    }
    const double base = GetSkillCost(previousLevelValue, r.cost);
    // Counts levels, not perks, so one perk at level 3 raises the price as much as three at level
    // 1. The ten reserved bytes count too, and the sum wraps at 256.
    uint32_t owned = 0;
    for (uint8_t level : perkLevels)
        owned += level;
    for (int i = 0; i < 10; ++i)
        owned += reservedAfterPerks[i];
    owned %= 256;
    // With a base of 100, perkPowerBase 1.1 and three owned levels this is 133.1, which rounds to
    // 130.
    const double p = base * std::pow(static_cast<double>(GetAIParams().perkPowerBase), static_cast<double>(owned));
    return ToIntSaturated(std::trunc(RoundPerkPrice(p)));
}

int32_t CUnitStats::GetConsiderLevel() const {
    const CAIParams& params = GetAIParams();
    // No experience counts as the least experience a unit can hold, not minus infinity.
    const float held = experience > 0.0f ? experience : std::numeric_limits<float>::denorm_min();
    const double level = CurveLevel(held, params.considerModifier, params.considerLogBase);
    // Rounds to the nearest level; in the default rounding mode halves go to the even one, so 2.5
    // gives 2.
    return ToIntSaturated(std::nearbyint(level));
}

float CUnitStats::GetCapacity(const CPerkTable& table) const {
    return strength * 12.0f * (1.0f + GetPerkValue(table, 21) * 0.01f);
}

// Uses the hero formula with the current arm condition and dexterity, but leaves out effects 33
// and 34 and the floor of 1, so it can differ from the attackSpeed that Recompute stores.
float CUnitStats::GetAttackSpeedForDisplay(const CPerkTable& table) const {
    return GetArmFactor() * (1.0f + GetPerkValue(table, 20) * 0.01f) * (dexterity * 0.2f + 10.0f);
}
