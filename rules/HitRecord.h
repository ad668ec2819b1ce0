#pragma once

// CHitRecord: one blow or hit as the target receives it. The action engine
// fills one per strike, missiles carry a copy to their target, and a unit's
// saved state keeps one as a 60-byte block. The default record (all shares 1,
// huge damage and attack value, any body part) kills whatever it hits.
//
// The 60-byte form is written and read field by field, little endian:
//   0 shares 7 x f32 | 28 weaponValue i32 | 32 attackValue f32 | 36 damage f32
//   40 armorFactor f32 | 44 bodyPart i32 | 48 attackKind i32 | 52 power f32
//   56 calledShot u8 | 57 reserved 3 bytes (kept as read)
// Any bit pattern is a valid record: the rules that consume a record must
// cope with a body part outside 0..6 and with non-finite numbers.
//
// CAttackInfo: how a unit attacks and defends with its current weapon (or
// unarmed), as its companion describes it to the hit test.

#include <array>
#include <cfloat>
#include <cstdint>

class CByteReader;
class CByteWriter;
class CStream;

struct CHitRecord {
    static constexpr int kDamageKinds = 7;
    static constexpr int32_t kRecordSize = 60;
    // 1/100 of the largest float: the default damage and attack value.
    static constexpr float kDefaultDamage = 3.4028236e36f;
    // An attack value of this magnitude is a decided hit (+) or miss (-).
    static constexpr float kDecided = FLT_MAX;
    static constexpr int32_t kAnyPart = 6;

    // One of the termical, chemical or electrical shares is not zero.
    bool IsElemental() const;

    void Write(CStream& stream) const;
    // A short stream leaves the record unchanged, clears the stream's good
    // flag and answers false.
    bool Read(CStream& stream);
    void Write(CByteWriter& writer) const;
    // Strict: a cut record throws CFormatError naming the reader's source.
    void Read(CByteReader& reader);

    // Fraction of the damage of each damage kind.
    std::array<float, kDamageKinds> shares{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // A value of the attacker's weapon record; carried, not read by the rules.
    int32_t weaponValue = 0;
    float attackValue = kDefaultDamage;
    // Total damage before protection.
    float damage = kDefaultDamage;
    // Multiplier of every protection value against this hit.
    float armorFactor = 1.0f;
    // Aimed body part; 6 = any part.
    int32_t bodyPart = kAnyPart;
    int32_t attackKind = 0;
    // Backstab multiplier of the passing damage; above 1 marks a backstab.
    float power = 0.0f;
    // Set when the attacker chose the part.
    uint8_t calledShot = 0;
    std::array<uint8_t, 3> reserved{};
};

struct CAttackInfo {
    int32_t weaponClass = 0;
    int32_t damageKind = 0;
    // The attack's weight, compared between attacker and defender.
    float weight = 0.0f;
    float minDamage = 0.0f;
    float maxDamage = 0.0f;
    // Random spread of the attack value.
    float attackSpread = 0.0f;
    int32_t attack = 0;
    int32_t defence = 0;
};
