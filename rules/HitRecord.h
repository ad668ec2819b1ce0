#pragma once

// CHitRecord: one blow or hit as the target receives it. Minimal form: the
// fields and defaults the damage code reads; the combat rules add the rest.
// The default record (all shares 1, huge damage, any body part) kills
// whatever it hits.

#include <array>
#include <cstdint>

struct CHitRecord {
    static constexpr int kDamageKinds = 7;
    static constexpr float kDefaultDamage = 3.4028236e36f;

    // Fraction of the damage of each damage kind.
    std::array<float, kDamageKinds> shares{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    int32_t weaponValue = 0;
    float attackValue = kDefaultDamage;
    float damage = kDefaultDamage;
    float armorFactor = 1.0f;
    // Aimed body part; 6 = any part.
    int32_t bodyPart = 6;
    int32_t attackKind = 0;
    float power = 0.0f;
    uint8_t calledShot = 0;
};
