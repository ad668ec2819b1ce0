#include "rules/UnitVitals.h"

#include "net/Stream.h"
#include "rules/HitRecord.h"

#include <algorithm>

void CUnitVitals::Clear() {
    const uint32_t kept = reserved;
    *this = CUnitVitals{};
    reserved = kept;
}

bool CUnitVitals::ApplyPlainDamage(const CHitRecord& hit) {
    float passed = 0.0f;
    for (int k = 0; k < kDamageKinds; ++k)
        passed += std::max(0.0f, hit.shares[k] * hit.damage - protection[k].current);
    if (!(passed > 0.0f))
        return false;
    health -= passed;
    health = std::max(health, -5.0f * maxHealth);
    return true;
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
