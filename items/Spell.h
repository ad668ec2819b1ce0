#pragma once

// CSpell: the spell an item carries (a unit's spell slots hold spell items).
// Minimal form: only the prototype values the unit rules read; the spell
// code replaces it with the full spell and its prototype records.

#include <cstdint>

struct CSpell {
    // Flies by itself: cast without a target, never tracks one.
    static constexpr uint32_t FlagFreeFlight = 0x20000000;
    // Cast by its item when the item strikes or is struck.
    static constexpr uint32_t FlagOnHit = 0x10000;
    // Recast periodically while its item is carried.
    static constexpr uint32_t FlagPeriodic = 0x20000;

    // The minimal spell is its own prototype.
    const CSpell& GetPrototype() const { return *this; }
    // The kind code: the high 16 bits of the kind word.
    int32_t GetKindCode() const { return static_cast<int32_t>(kindWord >> 16); }
    // Healing kinds: kind codes 0x18xx.
    bool IsHealingKind() const { return (kindWord & 0xFFFF0000u) == 0x180000u; }

    float range = 10.0f;
    uint32_t flags = 0;
    float missileSpeed = 0.0f;
    float cost = 0.0f;
    // Ticks of preparation at attack speed 15.
    float preparationTime = 0.0f;
    int32_t school = 0;
    int32_t requiredLevel = 0;
    uint32_t kindWord = 0;
    // 1: silent (no sound event when cast).
    int32_t soundClass = 0;
    // Ticks between periodic casts.
    int32_t interval = 0;
    // The glow of the caster's hands while preparing.
    int32_t glowKind = 8;
    // Asks for a free line between caster and target.
    bool needsFreeLine = false;
    float power = 0.0f;
    int32_t damageKind = 0;
};
