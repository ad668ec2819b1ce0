/*
 * Keeps the health, mana and natural protection of a map object: it takes plain damage,
 * regenerates in steps, and converts the block to its saved and packed forms. Regenerate leaves
 * healing to CUnitStats, whose body parts hold the wounds, and then derives health from them,
 * while ApplyPlainDamage works on the health field alone. The packed form is a separate copy, so a
 * change shows there only after Pack runs again.
 */
#include "rules/UnitVitals.h"

#include "net/Stream.h"
#include "rules/HitRecord.h"
#include "rules/UnitStats.h"

#include <algorithm>
#include <cmath>
#include <limits>

int16_t PackSaturatedI16(float value) {
    // NaN would fail both range tests below and reach the integer cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    const float r = std::nearbyint(value);
    if (r >= 32767.0f)
        return std::numeric_limits<int16_t>::max();
    if (r <= -32768.0f)
        return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(r);
}

void CUnitVitalsPacked::Write(CStream& stream) const {
    stream.WriteUInt16(leading);
    stream.WriteUInt16(static_cast<uint16_t>(health));
    stream.WriteUInt16(static_cast<uint16_t>(maxHealth));
    stream.WriteUInt16(static_cast<uint16_t>(mana));
    stream.WriteUInt16(static_cast<uint16_t>(maxMana));
    for (int16_t value : protection)
        stream.WriteUInt16(static_cast<uint16_t>(value));
}

void CUnitVitalsPacked::Read(CStream& stream) {
    // Reading into a local record lets one test of the good flag, after the last field, choose
    // between the whole record and a cleared one.
    CUnitVitalsPacked read;
    read.leading = stream.ReadUInt16();
    read.health = static_cast<int16_t>(stream.ReadUInt16());
    read.maxHealth = static_cast<int16_t>(stream.ReadUInt16());
    read.mana = static_cast<int16_t>(stream.ReadUInt16());
    read.maxMana = static_cast<int16_t>(stream.ReadUInt16());
    for (int16_t& value : read.protection)
        value = static_cast<int16_t>(stream.ReadUInt16());
    if (!stream.good) {
        Clear();
        return;
    }
    *this = read;
}

void CUnitVitals::Clear() {
    const uint32_t kept = reserved;
    *this = CUnitVitals{};
    reserved = kept;
}

bool CUnitVitals::ApplyPlainDamage(const CHitRecord& hit) {
    float passed = 0.0f;
    // Surplus protection against one kind does not offset another: damage 40 shared 0.5 and 0.5
    // against protection 5 and 30 passes 15 + 0 = 15.
    for (int k = 0; k < kDamageKinds; ++k)
        passed += std::max(0.0f, hit.shares[k] * hit.damage - protection[k].current);
    if (!(passed > 0.0f))
        return false;
    health -= passed;
    health = std::max(health, -5.0f * maxHealth);
    return true;
}

void CUnitVitals::Pack(CUnitVitalsPacked& packed) const {
    packed.health = PackSaturatedI16(health);
    packed.maxHealth = PackSaturatedI16(maxHealth);
    packed.mana = PackSaturatedI16(mana);
    packed.maxMana = PackSaturatedI16(maxMana);
    for (int k = 0; k < kDamageKinds; ++k)
        packed.protection[k] = PackSaturatedI16(protection[k].current);
}

bool CUnitVitals::Regenerate(CUnitStats& stats, const CPerkTable& table, float healEffectPower, bool noMana) {
    // A saved counter already past the step acts at once instead of running on to overflow.
    regenCounter = regenCounter >= 15 ? 15 : regenCounter + 1;
    // A counter still at zero or below after the step acts too, so a negative saved value is reset
    // at once.
    if (regenCounter > 0 && regenCounter < 15)
        return false;
    regenCounter = 0;
    bool acted = false;
    if (!noMana && mana < maxMana) {
        // With manaRegen 0.02 and a perk value of 50 the rate is 0.03, which restores 6 of a
        // maximum of 200.
        const float rate = manaRegen * (1.0f + stats.GetPerkValue(table, 19) * 0.01f);
        mana = std::min(maxMana, mana + rate * maxMana);
        acted = true;
    }
    if (health < maxHealth) {
        float rate = healthRegen * (1.0f + stats.GetPerkValue(table, 18) * 0.01f);
        if (healEffectPower > 0.0f)
            rate *= healEffectPower;
        // The parts are healed first and health is then recomputed from their condition, so an
        // amount added straight to health would be overwritten.
        stats.Heal(maxHealth, maxHealth * rate);
        health = stats.ScaleByCondition(maxHealth);
        acted = true;
    }
    return acted;
}

void CUnitVitals::Write(CStream& stream) const {
    stream.WriteUInt32(reserved);
    stream.WriteInt32(regenCounter);
    stream.WriteFloat(health);
    stream.WriteFloat(maxHealth);
    stream.WriteFloat(healthRegen);
    stream.WriteFloat(mana);
    stream.WriteFloat(maxMana);
    stream.WriteFloat(manaRegen);
    for (const SProtection& pair : protection) {
        stream.WriteFloat(pair.base);
        stream.WriteFloat(pair.current);
    }
}

// The order must mirror Write. The fields are assigned directly, so a short stream does not clear
// the block as it does the packed form.
void CUnitVitals::Read(CStream& stream) {
    reserved = stream.ReadUInt32();
    regenCounter = stream.ReadInt32();
    health = stream.ReadFloat();
    maxHealth = stream.ReadFloat();
    healthRegen = stream.ReadFloat();
    mana = stream.ReadFloat();
    maxMana = stream.ReadFloat();
    manaRegen = stream.ReadFloat();
    for (SProtection& pair : protection) {
        pair.base = stream.ReadFloat();
        pair.current = stream.ReadFloat();
    }
}
