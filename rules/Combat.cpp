/*
 * Resolves a blow in two separate steps. ComputeHitChance weighs the attack against the defence
 * and stores a verdict in the hit record; ApplyHit, which does not look at that verdict, takes the
 * damage through natural protection and then, part by part, through a hero's armour layers into
 * body part health. What is stopped on the way wears the weapon, and what gets through a layer
 * wears the armour. The resulting part states decide the unit's health, its ability to run and
 * which parts can still be struck.
 */
#include "rules/Combat.h"

#include "ai/AIParams.h"
#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "core/IsaacRandom.h"
#include "rules/HitRecord.h"
#include "rules/UnitStats.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitVitals.h"
#include "world/Unit.h"
#include "world/UnitRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>

namespace {

constexpr int kKinds = CUnitStats::kDamageKinds;
constexpr int kParts = CUnitStats::kBodyParts;
constexpr int kArmClass = 2;
constexpr int kLegClass = 3;
constexpr int32_t kStateCrippled = static_cast<int32_t>(EBodyPartState::Crippled);
constexpr int32_t kStateDown = static_cast<int32_t>(EBodyPartState::Down);
constexpr int32_t kStateSound = static_cast<int32_t>(EBodyPartState::Sound);
constexpr int kNoPosition = -1;

// Armour positions whose item wears when damage passes a layer of a part:
// [part][layer - 1], at most two positions each.
constexpr std::array<std::array<std::array<int, 2>, 2>, kParts> kWearPositions{{
    {{{kNoPosition, kNoPosition}, {0, kNoPosition}}}, // head
    {{{3, kNoPosition}, {1, kNoPosition}}},           // body
    {{{3, 6}, {1, kNoPosition}}},                     // left hand
    {{{3, 6}, {1, kNoPosition}}},                     // right hand
    {{{4, 5}, {2, kNoPosition}}},                     // left leg
    {{{4, 5}, {2, kNoPosition}}},                     // right leg
}};

// The parts to strike instead of an unsound one, nearest first.
constexpr std::array<std::array<int, 5>, kParts> kSoundNeighbours{{
    {{1, 2, 3, -1, -1}},  // head
    {{0, 2, 3, 4, 5}},    // body
    {{3, 1, -1, -1, -1}}, // left hand
    {{2, 1, -1, -1, -1}}, // right hand
    {{5, 1, -1, -1, -1}}, // left leg
    {{4, 1, -1, -1, -1}}, // right leg
}};

} // namespace

// ---- items, difficulty, effects -------------------------------------------------

void WearItem(SItemWear* item, CCombatUnit* unit, float amount, int32_t brokenAck, int32_t wornAck) {
    // The negated comparison also turns away a NaN amount, which would otherwise spoil the
    // condition for good.
    if (item == nullptr || unit == nullptr || !(amount > 0.0f))
        return;
    // The worn message is sent only on the step that crosses the limit. With a maximum of 100 and
    // a critical share of 0.25, going from 26 to 24 sends it and going from 24 to 22 does not.
    const float limit = item->maxCondition * GetAIParams().itemDurabilityCritical;
    const float old = item->condition;
    // A divisor of 4 turns an amount of 10 into a loss of 2.5; with a divisor of zero or less the
    // item loses the full amount.
    item->condition -= item->durabilityDivisor > 0 ? amount / static_cast<float>(item->durabilityDivisor) : amount;
    // The condition is rounded first, so an item at 0.4 already counts as broken.
    if (std::nearbyint(item->condition) <= 0.0f)
        unit->SendAck(brokenAck);
    else if (old >= limit && item->condition < limit)
        unit->SendAck(wornAck);
}

int32_t GetDifficultyLevel() {
    return GetGameSettings().GetDifficultyIndex(CAIParams::kDifficultyLevels);
}

// The factor scales the protection and not the damage: 0.5 halves what the natural protection of a
// unit without a player stops.
float GetAbsorptionFactor(bool hasPlayer) {
    return hasPlayer ? 1.0f : GetAIParams().GetAbsorption(GetDifficultyLevel());
}

float ScaleDamageByEffects(const EffectPowers& effects, float x) {
    // A power of 100 gives 1.3, so 20 damage becomes 26; the same power in the divisor cancels it
    // again.
    const float growing = 1.0f + 0.003f * effects[29];
    const float shrinking = 1.0f + 0.003f * effects[30];
    // A shrinking power so negative that the divisor vanishes leaves the growth alone.
    const float factor = shrinking > 0.0f ? growing / shrinking : growing;
    // The result is at least 1, even for an x of 0.
    return std::max(1.0f, x * factor);
}

// ---- hit test -------------------------------------------------------------------

float GetAttackValue(const SCombatSide& attacker, const SCombatSide& defender, bool backstab, CIsaacRandom& random) {
    const CAttackInfo& a = attacker.info;
    const CAttackInfo& b = defender.info;
    constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // A weightless defender gives any weighted attack the whole advantage.
    const float weightScale = 20.0f * b.weight;
    // An attacker's weight of 60 against 30 gives 60 / 600 = 0.1.
    const float w = weightScale != 0.0f ? a.weight / weightScale : (a.weight > 0.0f ? kInfinity : 0.0f);

    const float dx = attacker.position.x - defender.position.x;
    const float dy = attacker.position.y - defender.position.y;
    const float dz = attacker.position.z - defender.position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Distance costs one point for every ten defender radii: 5 away from a radius of 0.5 costs 1.
    const float reach = 10.0f * defender.radius;
    // Against a defender without a radius any distance is out of reach.
    const float d = reach > 0.0f ? distance / reach : (distance > 0.0f ? kInfinity : 0.0f);

    float r = 0.0f;
    // Without a spread no number is drawn, so the random sequence does not advance.
    if (a.attackSpread > 0.0f) {
        // The spread is held to what a 32-bit draw can express.
        constexpr double kMaxSpread = 2147483646.0;
        const double n = std::min(kMaxSpread, static_cast<double>(std::nearbyint(a.attackSpread)));
        const uint64_t modulus = static_cast<uint64_t>(n) + 1u;
        const uint64_t draw = random.Next() % modulus;
        // The roll moves in steps of two and leans slightly low: a spread of 9 draws 0 to 9 and
        // gives -10 to 8.
        r = static_cast<float>(2.0 * static_cast<double>(draw)) - (a.attackSpread + 1.0f);
    }
    const float value = r + static_cast<float>(a.attack) - d + (backstab ? 0.0f : w);
    // The 0 has to be the first argument, because std::max returns its first argument when the
    // comparison with NaN fails. An infinite weight advantage less an infinite distance is such a
    // case.
    return std::max(0.0f, value); // NaN counts as no chance
}

bool PassesHitTest(const CHitRecord& hit, const CAttackInfo& defender) {
    // A power above 1 drops the defence to 0, so an attack value of exactly 0 still hits.
    const float defence = hit.power > 1.0f ? 0.0f : static_cast<float>(defender.defence);
    return defence <= hit.attackValue;
}

bool ComputeHitChance(CHitRecord& hit, const SCombatSide* attacker, const SCombatSide& defender, CIsaacRandom& random) {
    // Elemental hits and hits without an attacker keep this value and skip the roll.
    float v = CHitRecord::kDecided;
    if (!hit.IsElemental()) {
        // This must come before the roll and the defence below, which both read the power: a
        // defender in combat stance loses the backstab effects.
        if (defender.combatStance)
            hit.power = 1.0f;
        if (attacker != nullptr)
            v = GetAttackValue(*attacker, defender, hit.power > 1.0f, random);
        // Aiming at the head costs 25, at a limb 10 and at the body nothing. A value of 30 aimed
        // at the head leaves 5, which still beats a defence of 5 but not one of 6.
        if (hit.calledShot != 0) {
            if (hit.bodyPart == static_cast<int32_t>(EBodyPart::Head))
                v = std::max(0.0f, v - 25.0f);
            else if (hit.bodyPart != static_cast<int32_t>(EBodyPart::Body))
                v = std::max(0.0f, v - 10.0f);
        }
    }
    const float defence = hit.power > 1.0f ? 0.0f : static_cast<float>(defender.info.defence);
    // The verdict replaces the rolled value in the record, and a tie goes to the attacker.
    hit.attackValue = defence <= v ? CHitRecord::kDecided : -CHitRecord::kDecided;
    return hit.attackValue > 0.0f;
}

// ---- damage -----------------------------------------------------------------------

bool CUnitStats::ApplyHit(CCombatUnit& unit, CUnitVitals& vitals, const CHitRecord& hit, SItemWear* weapon) {
    // A part outside 0..6 (also a negative one from a damaged record) takes nothing.
    if (hit.bodyPart < 0 || hit.bodyPart > CHitRecord::kAnyPart)
        return false;
    // The event flags are raised before any damage is worked out, so they are set even when the
    // blow is stopped completely.
    if (hit.bodyPart == static_cast<int32_t>(EBodyPart::Head))
        eventFlags |= 2u;
    if (hit.shares[static_cast<int>(EDamageKind::Electrical)] != 0.0f)
        eventFlags |= 4u;

    CHitRecord h = hit;
    // Leaving here also keeps the divisions by the damage below from dividing by zero.
    if (hit.damage == 0.0f)
        return false;

    const float absorption = GetAbsorptionFactor(unit.HasPlayer());
    float total = 0.0f;
    for (int k = 0; k < kKinds; ++k) {
        // With damage 40, a share of 0.5 and a protection of 8 at factors of 1, 20 comes in and 12
        // passes. The new share is 0.3, and 0.3 * 40 gives the 12 back in ApplyDamageToPart.
        const float incoming = hit.damage * hit.shares[k];
        const float passing = std::max(0.0f, incoming - hit.armorFactor * vitals.protection[k].current * absorption);
        total += passing;
        h.shares[k] = passing / hit.damage;
        // The attacker's weapon wears by what the natural protection stopped.
        if (weapon != nullptr)
            WearItem(weapon, &unit, incoming - passing, AckWeaponBroken, AckWeaponWorn);
    }
    if (!(total > 0.0f))
        return false;

    bool result = false;
    if (h.bodyPart < CHitRecord::kAnyPart) {
        result = ApplyDamageToPart(unit, vitals, h, weapon);
    } else {
        // A hit on no particular part is spread over all parts in proportion to their maximum
        // health.
        float s = 0.0f;
        for (const CBodyPart& p : bodyParts)
            if (p.state > 1)
                s += p.conditionShare;
        const float divisor = s * vitals.maxHealth;
        // Without a part that can take damage, or without a maximum to share
        // out, the unit has nothing left to lose: the hit goes nowhere.
        if (divisor > 0.0f) {
            // For damage 30 and a divisor of 100, f is 0.3. A part with a maximum of 20 takes 6,
            // and its armour factor shrinks to the same fifth, so armour is not counted in full
            // against every small portion.
            const float f = hit.damage / divisor;
            for (int p = 0; p < kParts; ++p) {
                h.bodyPart = p;
                h.armorFactor = bodyParts[p].maxHealth * hit.armorFactor * f / hit.damage;
                h.damage = f * bodyParts[p].maxHealth;
                result |= ApplyDamageToPart(unit, vitals, h, weapon);
            }
        }
    }
    // Broken armour is dropped only after the whole blow, so the layers stay the same for all its
    // damage kinds and parts.
    unit.DropBrokenArmor();
    return result;
}

bool CUnitStats::ApplyDamageToPart(CCombatUnit& unit, CUnitVitals& vitals, CHitRecord& h, SItemWear* weapon) {
    if (h.bodyPart < 0 || h.bodyPart >= kParts)
        return false;
    CBodyPart& p = bodyParts[h.bodyPart];
    // Parts in a state below Down have nothing more to lose and are left alone.
    if (p.state < kStateDown)
        return false;

    const bool hero = unit.IsHero();
    bool result = false;
    for (int k = 0; k < kKinds; ++k) {
        const float incoming = h.shares[k] * h.damage;
        float d = incoming;
        if (!(d > 0.0f))
            continue;
        if (hero) {
            // Layers are passed from the highest index down, each taking its protection off what
            // the last one let through. 20 damage against 8 and then 5 wears the first layer by 12
            // and the next by 7. A layer that stops everything does not wear.
            for (int layer = kLayers - 1; layer >= 0; --layer) {
                if (p.layers[layer].layerState < 2)
                    continue;
                d -= h.armorFactor * p.layers[layer].protection[k];
                WearArmorOnHit(unit, h.bodyPart, layer, std::max(0.0f, d));
                if (d <= 0.0f)
                    break;
            }
        }
        // The weapon pays only for what was really stopped: 10 damage against a protection of 15
        // costs it 10. This comes on top of the wear from natural protection in ApplyHit.
        if (weapon != nullptr)
            WearItem(weapon, &unit, incoming - std::max(0.0f, d), AckWeaponBroken, AckWeaponWorn);
        if (!(d > 0.0f))
            continue;

        result = true;
        // Power multiplies only what has passed the armour, so it does not help a blow to get
        // through.
        if (h.power > 1.0f)
            d *= h.power;
        p.health -= d;

        const bool vulnerable = (p.vulnerableKinds >> k) & 1u;
        // A part is crippled by a single blow of at least its maximum health from a kind it is
        // vulnerable to, or by sinking below -5 times the maximum: under -100 for a maximum of 20.
        if ((d >= p.maxHealth && vulnerable) || p.health < -5.0f * p.maxHealth) {
            // The message is tied to the change of state, so further damage kinds of the same blow
            // do not repeat it.
            if (p.state > kStateCrippled) {
                if (p.partClass == kArmClass)
                    unit.SendAck(AckArmKilled);
                else if (p.partClass == kLegClass)
                    unit.SendAck(AckLegKilled);
            }
            p.state = kStateCrippled;
            p.health = -5.0f * p.maxHealth;
        } else if (p.health <= 0.0f) {
            p.state = kStateDown;
        }

        std::ostream& log = Log(ELogChannel::Rpg);
        log << GetDamageKindName(k) << " passed damage = " << d;
        if (p.state == kStateCrippled)
            log << " HL was crippled";
        else if (p.state == kStateDown)
            log << " HL is dead";
        log << std::endl;
    }
    if (h.power != 1.0f)
        eventFlags |= 1u;
    // The unit's health is not reduced directly but worked out again from the condition of its
    // parts.
    vitals.health = ScaleByCondition(vitals.maxHealth);
    return result;
}

void CUnitStats::WearArmorOnHit(CCombatUnit& unit, int32_t part, int32_t layer, float amount) {
    // The table has rows for layers 1 and 2 only, so layer 0 must be turned away before layer - 1
    // is used as an index.
    if (!unit.IsHero() || layer < 1 || layer > 2 || part < 0 || part >= kParts)
        return;
    // Each listed item wears by the full amount: layer 1 of a leg wears positions 4 and 5 alike.
    for (int position : kWearPositions[part][layer - 1])
        if (position != kNoPosition)
            WearItem(unit.GetArmorWear(position), &unit, amount, AckArmorBroken, AckArmorWorn);
}

// ---- condition ----------------------------------------------------------------------

float CUnitStats::ScaleByLostParts(float x) const {
    // Each crippled part takes its share of the original x, so the order does not matter: 100 with
    // a lost share of 0.2 gives 80. Parts that are only down still count.
    float result = x;
    for (const CBodyPart& p : bodyParts)
        if (p.state == kStateCrippled)
            result -= x * p.conditionShare;
    return result;
}

// Gives the worst health ratio among the damaged limbs of a class, or 1 when none is damaged: legs
// at 10 of 20 and 20 of 20 give 0.5.
float CUnitStats::GetLimbCondition(int32_t partClass) const {
    float m = 1.0f;
    bool any = false;
    for (const CBodyPart& p : bodyParts) {
        if (p.state == 0 || p.partClass != partClass || p.health == p.maxHealth)
            continue;
        // A limb without a maximum is as bad as a lost one.
        const float ratio = p.maxHealth > 0.0f ? p.health / p.maxHealth : -5.0f;
        m = any ? std::min(m, ratio) : ratio;
        any = true;
    }
    return m;
}

// 0 means the unit can run, 1 that its legs are too badly hurt and 2 that it is overloaded; the
// load is tested first.
int32_t CUnitStats::CanRun(bool checkLoad) const {
    if (checkLoad && load > capacity)
        return 2;
    if (GetLimbCondition(kLegClass) < GetAIParams().damageLevelRunLimit)
        return 1;
    return 0;
}

int32_t CUnitStats::FindSoundPart(int32_t part, CIsaacRandom& random) const {
    const auto sound = [this](int i) { return bodyParts[i].state == kStateSound; };
    // Anything but a real part is struck as the body.
    if (part < 0 || part >= kParts)
        part = static_cast<int32_t>(EBodyPart::Body);
    if (sound(part))
        return part;
    // The list order decides: an unsound left hand passes the blow to the right hand and then to
    // the body.
    for (int neighbour : kSoundNeighbours[part])
        if (neighbour >= 0 && sound(neighbour))
            return neighbour;
    // Only when no listed neighbour is sound is a number drawn, to pick among the sound parts
    // left.
    std::array<int32_t, kParts> candidates{};
    uint32_t count = 0;
    for (int i = 0; i < kParts; ++i)
        if (sound(i))
            candidates[count++] = i;
    // Leaving here also avoids a modulo by zero; the body is then returned although it is not
    // sound.
    if (count == 0)
        return static_cast<int32_t>(EBodyPart::Body);
    return candidates[random.Next() % count];
}

// The first kind with a nonzero share wins, even if a later share is larger; when all are zero,
// the kind in info stays as it was.
void SetNaturalDamageKind(const SUnitModel* model, CAttackInfo& info) {
    if (!model)
        return;
    for (size_t k = 0; k < model->naturalDamageShares.size(); ++k) {
        if (model->naturalDamageShares[k] != 0.0f) {
            info.damageKind = static_cast<int32_t>(k);
            return;
        }
    }
}

void FinishAttackInfo(const CUnit& unit, bool hero, CAttackInfo& info) {
    // The defence is cleared before the difficulty step at the end, which therefore starts from 0
    // for these two weapon classes.
    if (info.weaponClass == 5 || info.weaponClass == 6)
        info.defence = 0;
    const SUnitFacts facts = MakeUnitFacts(unit);
    info.maxDamage = ScaleDamageByEffects(facts.effects, info.maxDamage);
    info.minDamage = ScaleDamageByEffects(facts.effects, info.minDamage);
    unit.ApplyDifficultyToAttack(info.attack, info.defence, hero);
}
