#pragma once

// CUnitStats: the characteristics block every unit carries — experience,
// attributes, rates, perception and exposure, six body parts with health and
// three armour layers, skill and perk levels. The unit's server half owns the
// authoritative block and a party member record keeps a copy between zones;
// clients only ever see the packed 264-byte form, CUnitStatsPacked.
//
// The block is saved raw (1796 bytes), always written and read field by field
// so no layout depends on padding. Rules here never read the wall clock or
// global state other than the game-rule parameters (GetAIParams); what a rule
// needs of the unit itself (hero or creature, its spell effects, its load,
// its perks database) comes in as arguments, so a block can be tested alone.

#include "rules/UnitVitals.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

class CStream;
class CPerkTable;
class CIsaacRandom;
class CCombatUnit;
struct CHitRecord;
struct SItemWear;
struct SPerkRecord;

enum class EDamageKind : int32_t {
    Impaling = 0,
    Slashing = 1,
    Crushing = 2,
    Termical = 3,
    Chemical = 4,
    Electrical = 5,
    General = 6,
};

// The damage log's name of a kind; "mistake" for anything outside 0..6.
std::string_view GetDamageKindName(int32_t kind);

enum class EBodyPart : int32_t {
    Head = 0,
    Body = 1,
    LeftHand = 2,
    RightHand = 3,
    LeftLeg = 4,
    RightLeg = 5,
    Any = 6,
};

// The attack log's name of a part: "Head!".."RLeg", "all" for 6, "xz" otherwise.
std::string_view GetBodyPartLogName(int32_t part);

enum class EBodyPartState : int32_t {
    Absent = 0,   // the unit has no such part
    Crippled = 1, // severed or destroyed; never heals
    Down = 2,     // health at or below 0; heals back
    Sound = 3,
};

// What a key or the science skill brings, and what a lock asks (12 bytes).
struct COpenerRecord {
    static constexpr int32_t kRecordSize = 12;

    // Does this opener fit the lock: a shared key bit 0x8 needs equal key ids;
    // a shared bit of 0x1/0x2/0x4 needs at least the lock's level (unsigned).
    bool CanOpen(const COpenerRecord& lock) const;
    void Write(CStream& stream) const;
    void Read(CStream& stream);

    uint32_t kindMask = 0;
    int32_t keyId = 0;
    uint32_t level = 0;
};

// The effect powers of a unit's active spells that the rules read: the
// largest power per effect kind below 40 (0 when absent). Filled by the unit.
using EffectPowers = std::array<float, 40>;

// The few facts about the owning unit that the recomputation reads.
struct SUnitFacts {
    // Key in the name-id range: a hero (party member) rather than a creature.
    bool hero = false;
    EffectPowers effects{};
    // Weight of everything the unit carries.
    float load = 0.0f;
};

// One worn armour item as the armour rules read it.
struct SArmorPiece {
    // Armour position 0..6 (head, body, legs, ...).
    int32_t position = 0;
    // Layer the item goes into (0..2).
    int32_t layer = 0;
    // First block for the first covered part, second for the other two.
    std::array<std::array<float, 7>, 2> protection{};
    std::array<uint32_t, 2> coverage{};
    // Current condition; an item whose condition rounds to 0 is broken.
    float condition = 0.0f;
};

struct CUnitStatsPacked;

struct CUnitStats {
    static constexpr int kDamageKinds = 7;
    static constexpr int kBodyParts = 6;
    static constexpr int kLayers = 3;
    static constexpr int kSenses = 6;
    static constexpr int kSpecialSkills = 3;
    static constexpr int kSkills = 8;
    static constexpr int kPerkSlots = 26;
    static constexpr int32_t kRecordSize = 1796;
    static constexpr int32_t kArmorLayerSize = 72;
    static constexpr int32_t kBodyPartSize = 244;

    struct CArmorLayer {
        uint32_t coverageFlags = 0;
        std::array<float, kDamageKinds> protection{};
        std::array<float, kDamageKinds> reserved{};
        // A layer counts only at 2 or more; 3 once an item was added.
        int32_t layerState = 0;
        std::array<uint8_t, 8> reservedTail{};
    };

    struct CBodyPart {
        // 2 arm, 3 leg; 4 after reset.
        int32_t partClass = 4;
        // Bit k: one blow of kind k at least the maximum cripples at once.
        uint32_t vulnerableKinds = 0;
        std::array<CArmorLayer, kLayers> layers{};
        int32_t state = 0; // EBodyPartState
        float health = 0.0f;
        float maxHealth = 0.0f;
        float healthShare = 0.0f;
        float conditionShare = 0.0f;
    };

    // ---- characteristics -------------------------------------------------

    void Reset();
    // Fills every packed field but byte 32 (the hit handling's) and bytes 0..3.
    void Pack(CUnitStatsPacked& packed) const;
    // out[1..7]: the body's natural plus counting armour per damage kind,
    // rounded and saturated to 16 bits; out[0] is the caller's.
    void GetArmorTotals(bool hero, const CUnitVitals& vitals, int16_t out[8]) const;
    void AddArmor(const SArmorPiece& item);
    // Zeroes the worn layers' values; their layer states stay.
    void ClearArmor();
    // Worn layers zeroed completely, then every item that is not broken added.
    void RebuildArmor(std::span<const SArmorPiece> worn);

    void AddExperienceRaw(float x);
    // Gains scaled by 1.04^(intelligence - 25).
    void AddExperience(float x);
    void SubtractExperience(float x);

    void HealFully();
    void RestoreHealth();

    // 25 / intelligence; the largest float when intelligence is not positive.
    float GetManaCostFactor() const;
    // Attribute over the curve's neutral attribute; 0 when that is 0.
    float GetStrengthRatio() const;
    float GetDexterityRatio() const;
    float GetSkillForDisplay(int32_t i) const;
    // Bytes of out-of-range indexes read as 0.
    uint8_t GetSkillByte(int32_t i) const;
    uint8_t GetSpecialSkillByte(int32_t i) const;
    uint8_t GetWeaponSkillByte(int32_t weaponClass) const;

    // Record of slot k at its level, null when untaken or beyond the table.
    const SPerkRecord* GetPerkRecord(const CPerkTable& table, int32_t k) const;
    int32_t GetPerkValue(const CPerkTable& table, int32_t k) const;

    void Write(CStream& stream) const;
    // Reads as many bytes as the stream's data version held; later fields keep their values.
    void Read(CStream& stream);
    // Bytes the saved block had at a data version.
    static int32_t GetSavedSize(int32_t dataVersion);

    void GetBodyShape(float& a, float& b) const;

    // ---- condition and healing (the parts the curves need) ---------------

    float ScaleByCondition(float x) const;
    float GetLegFactor() const;
    float GetArmFactor() const;
    void SetMaxHealth(float m);
    void SetMaxHealthScaled(float m);
    // Spreads amount of health over the wounded, not crippled parts.
    bool Heal(float maxHealthOfUnit, float amount);
    void HealVitals(CUnitVitals& vitals, float amount);
    static float GetHealthEffectFactor(const EffectPowers& effects);

    // ---- damage -----------------------------------------------------------

    // Applies a hit that passed the hit test: natural protection (scaled by
    // the difficulty for units without a player), then the aimed part or, for
    // part 6, every part by its share. True when damage reached a part.
    // weapon is the attacker's, worn by what protection stops; may be null.
    bool ApplyHit(CCombatUnit& unit, CUnitVitals& vitals, const CHitRecord& hit, SItemWear* weapon);
    // The per-part step: armour layers (heroes only), crippling, the log line.
    bool ApplyDamageToPart(CCombatUnit& unit, CUnitVitals& vitals, CHitRecord& h, SItemWear* weapon);
    // Wears the armour items a passing blow reaches at this part and layer.
    void WearArmorOnHit(CCombatUnit& unit, int32_t part, int32_t layer, float amount);
    // x less the condition shares of the crippled parts.
    float ScaleByLostParts(float x) const;
    // 0 can run, 1 legs too hurt, 2 (only with checkLoad) carrying too much.
    int32_t CanRun(bool checkLoad) const;
    // A sound part to strike instead of `part`: the part itself, a neighbour,
    // any sound part by the random draw, or the body when none is sound.
    int32_t FindSoundPart(int32_t part, CIsaacRandom& random) const;

    // ---- experience, skills and perks -------------------------------------

    // Hero curves without effect factor or floor.
    float GetMaxHealth(const CPerkTable& table) const;
    float GetMaxMana(const CPerkTable& table) const;
    void Recompute(const CPerkTable& table, CUnitVitals& vitals, const SUnitFacts& unit);
    void Recalculate(const CPerkTable& table, float newLoad);
    void UpdateMaxHealth(const CPerkTable& table, CUnitVitals& vitals, const SUnitFacts& unit);

    // The operations below act only for a unit whose map-object companion is
    // a server one: `vitals` is that companion's block, null when there is none.
    void GrantExperience(const CPerkTable& table, CUnitVitals* vitals, const EffectPowers& effects, float x);
    // Truncated experience cost of raising a level from `from` to `to`.
    static float GetSkillCost(int32_t from, int32_t to);
    bool RaiseSkill(const CPerkTable& table, int32_t index, int32_t amount, CUnitVitals* vitals,
                    const SUnitFacts& unit);
    bool RaiseSpecialSkill(const CPerkTable& table, int32_t index, int32_t amount, CUnitVitals* vitals,
                           const SUnitFacts& unit);
    bool GiveStrength(const CPerkTable& table, float amount, CUnitVitals* vitals, const SUnitFacts& unit);
    bool GiveDexterity(const CPerkTable& table, float amount, CUnitVitals* vitals, const SUnitFacts& unit);
    bool GiveIntelligence(const CPerkTable& table, float amount, CUnitVitals* vitals, const SUnitFacts& unit);

    // weaponBonus: the melee (or archery) bonus byte of the current weapon's record, 0 without one.
    float GetWeaponSkill(const CPerkTable& table, int32_t weaponClass, bool hero, int32_t weaponBonus) const;
    // quickItemBonus: the largest special-skill bonus among the quick items.
    float GetSpecialSkill(int32_t i, bool hero, int32_t quickItemBonus) const;
    float GetSkill(const CPerkTable& table, int32_t school) const;
    float GetBackstabPower(const CPerkTable& table) const;
    float GetSkillWithAttribute(const CPerkTable& table, int32_t i) const;
    // Attribute bonus of perk group i (attribute - 25), 0 for no or an unknown group.
    float GetGroupAttributeBonus(const CPerkTable& table, int32_t group) const;

    bool CanLearnPerk(const CPerkTable& table, const SPerkRecord& r) const;
    void AddPerk(const CPerkTable& table, const SPerkRecord& r);
    int32_t GetPerkPrice(const CPerkTable& table, const SPerkRecord& r) const;
    // Rounding of a raw perk price to the shown price (before truncation).
    static double RoundPerkPrice(double p);

    int32_t GetConsiderLevel() const;
    float GetCapacity(const CPerkTable& table) const;
    float GetAttackSpeedForDisplay(const CPerkTable& table) const;

    // ---- the saved block, in order ------------------------------------------

    uint32_t reserved0 = 0;
    float experience = 0.0f;
    float spentExperience = 0.0f;
    float strengthBase = 0.0f, strength = 0.0f;
    float dexterityBase = 0.0f, dexterity = 0.0f;
    float intelligenceBase = 0.0f, intelligence = 0.0f;
    float speedBase = 0.0f, speed = 0.0f;
    float attackSpeedBase = 0.0f, attackSpeed = 0.0f;
    std::array<float, 4> poseSpeeds{};
    float sightCone = 0.0f;
    float prototypeValue = 0.0f;
    float secondCone = 0.0f;
    float load = 0.0f;
    float capacity = 0.0f;
    float legFactor = 0.0f;
    float armFactor = 0.0f;
    int32_t movementType = 0;
    float modelValue = 0.0f;
    int16_t passClassStand = 0;
    int16_t reserved106 = 0;
    int16_t passClassLie = 0;
    int16_t passClassCrawl = 0;
    float naturalValue = 0.0f;
    float naturalAttack = 0.0f;
    float attackSpread = 1.0f;
    float naturalDefence = 0.0f;
    float naturalWeight = 0.0f;
    float naturalMinDamage = 0.0f;
    float naturalDamageRange = 0.0f;
    float naturalRecovery = 0.0f;
    std::array<float, kDamageKinds> naturalDamageShares{};
    int32_t naturalAttackClass = 8;
    std::array<float, kSenses> perceptionBase{};
    std::array<float, kSenses> perception{};
    std::array<float, kSenses> exposureBase{};
    std::array<float, kSenses> exposure{};
    std::array<CBodyPart, kBodyParts> bodyParts{};
    std::array<uint8_t, kSpecialSkills> specialSkills{};
    std::array<uint8_t, kSkills> skills{};
    std::array<uint8_t, kPerkSlots> perkLevels{};
    std::array<uint8_t, 11> reservedAfterPerks{};
    uint32_t eventFlags = 0;
    float fixedMaxHealth = 0.0f;
    float experienceDebt = 0.0f;

private:
    bool RaiseSkillByte(const CPerkTable& table, uint8_t& level, int32_t amount, CUnitVitals* vitals,
                        const SUnitFacts& unit);
    void StoreCurveMaxima(const CPerkTable& table, CUnitVitals& vitals, const EffectPowers& effects);
    // Raises one base attribute and recomputes what depends on it.
    bool GiveAttribute(float& base, const CPerkTable& table, float amount, CUnitVitals* vitals, const SUnitFacts& unit);
    float GetLimbFactor(int32_t partClass) const;
    // Smallest health ratio of the hurt limbs of a class, 1.0 when none is hurt.
    float GetLimbCondition(int32_t partClass) const;
    float GetAttribute(char letter) const;
};

// The packed characteristics (264 bytes) carried by a unit and sent to
// clients. Kept as its raw bytes so the layout is exact; accessors read the
// little-endian fields at their offsets.
struct CUnitStatsPacked {
    static constexpr int32_t kRecordSize = 264;
    static constexpr int32_t kBodyPartOffset = 48;
    static constexpr int32_t kBodyPartSize = 28;
    static constexpr int32_t kLastHitKindOffset = 32;

    // All bytes zero, then the last-hit kind 7 and every body part class 4.
    void Clear();
    void Write(CStream& stream) const;
    // A short stream leaves the record cleared and the stream's good flag down.
    void Read(CStream& stream);

    int32_t GetExperience() const;
    int32_t GetFreeExperience() const;
    uint8_t GetStrength() const { return bytes[12]; }
    uint8_t GetDexterity() const { return bytes[13]; }
    uint8_t GetIntelligence() const { return bytes[14]; }
    int16_t GetCapacity() const;
    int16_t GetLastHitKind() const;
    void SetLastHitKind(int16_t kind);
    int32_t GetPartClass(int32_t part) const;
    int32_t GetPartState(int32_t part) const;
    int16_t GetPartHealth(int32_t part) const;
    int16_t GetPartMaxHealth(int32_t part) const;
    int16_t GetPartArmor(int32_t part, int32_t kind) const;

    // Client: sight range at darkness d (0 day .. 1 full dark).
    float GetSightRange(float darkness) const;
    // Client: 25 / packed intelligence; the largest float when it is 0.
    float GetManaCostFactor() const;
    // Client: armour per damage kind for the information panel; absorption is
    // the difficulty's factor applied to a creature's natural protection.
    void GetArmorSummary(const CUnitVitalsPacked& vitals, float out[7], bool hero, float absorption) const;

    std::array<uint8_t, kRecordSize> bytes{};
};
