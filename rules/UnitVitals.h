#pragma once

// CUnitVitals: health and mana of a map object with their regeneration, and
// its natural protection against the seven damage kinds. The server
// companion of a map object owns the one authoritative block; clients only
// see its packed form.
//
// Stored as an 88-byte record, field by field in declaration order, little
// endian. Minimal form: the combat rules add packing and regeneration.

#include <array>
#include <cstdint>

class CStream;
struct CHitRecord;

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
