#pragma once

// CUnitVitals: health and mana of a map object with their regeneration, and
// its natural protection against the seven damage kinds. The server
// companion of a map object owns the one authoritative block; clients only
// see its packed form.
//
// Stored as an 88-byte record, field by field in declaration order, little
// endian. Packing saturates each value to its 16-bit field, so a value too
// large for the field never reads back as a small or negative one.

#include <array>
#include <cstdint>

class CStream;
class CPerkTable;
struct CHitRecord;
struct CUnitStats;

// The packed vitals (24 bytes) every map object carries and sends to clients.
struct CUnitVitalsPacked {
    static constexpr int32_t kRecordSize = 24;

    void Clear() { *this = CUnitVitalsPacked{}; }
    void Write(CStream& stream) const;
    // A short stream leaves the record cleared and the stream's good flag down.
    void Read(CStream& stream);

    // Not written by the packing.
    uint16_t leading = 0;
    int16_t health = 0;
    int16_t maxHealth = 0;
    int16_t mana = 0;
    int16_t maxMana = 0;
    std::array<int16_t, 7> protection{};
};

// A float rounded to the nearest integer (ties to even) and held to the
// 16-bit range; NaN packs as 0.
int16_t PackSaturatedI16(float value);

struct CUnitVitals {
    static constexpr int kDamageKinds = 7;
    static constexpr int32_t kRecordSize = 88;

    struct SProtection {
        float base = 0.0f;
        // Base plus what protective spell effects add.
        float current = 0.0f;
    };

    // Every field but the reserved word to 0.
    void Clear();
    // Damage to an object without body parts: each kind's share of the damage
    // minus the current protection (never below 0) comes off the health, which
    // never falls below -5 x maximum health. True when any damage passed.
    bool ApplyPlainDamage(const CHitRecord& hit);

    // Health, mana, their maxima and current protection, rounded and saturated.
    void Pack(CUnitVitalsPacked& packed) const;
    // One call per tick; every 15th call restores mana (unless noMana) and
    // health by their rates, raised by perks 19 and 18. healEffectPower is the
    // power of the unit's healing effect (kind 31), 0 without one. True when
    // either step acted.
    bool Regenerate(CUnitStats& stats, const CPerkTable& table, float healEffectPower, bool noMana);

    void Write(CStream& stream) const;
    // Reads the 88 bytes; on a short stream the stream's good flag clears.
    void Read(CStream& stream);

    uint32_t reserved = 0;
    int32_t regenCounter = 0;
    float health = 0.0f;
    float maxHealth = 0.0f;
    // Fraction of the maximum restored per regeneration step.
    float healthRegen = 0.0f;
    float mana = 0.0f;
    float maxMana = 0.0f;
    float manaRegen = 0.0f;
    std::array<SProtection, kDamageKinds> protection{};
};
