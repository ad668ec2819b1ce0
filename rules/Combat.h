#pragma once

// The combat rules that sit outside the characteristics block: the hit test
// (attack value against defence), the wear of one item, the difficulty and
// spell-effect multipliers, and the view of a unit that the damage rules of
// CUnitStats work through.
//
// Nothing here owns game objects. The rules run on the server during the
// world tick; they never read the clock and draw randomness only from the
// generator handed to them. What they need of a unit comes through
// CCombatUnit, so they can be tested without a world.

#include "core/Math.h"
#include "items/ItemWear.h"
#include "rules/HitRecord.h"
#include "rules/UnitStats.h"

#include <cstdint>

class CUnit;
struct SUnitModel;

class CIsaacRandom;

// What the damage rules need of the unit that takes a hit or wears an item.
// The unit (or its server half) implements it; the rules never keep it.
class CCombatUnit {
public:
    virtual ~CCombatUnit() = default;

    // Key in the name-id range: armour layers count and wear.
    virtual bool IsHero() const = 0;
    // Belongs to a player: the difficulty's absorption does not apply.
    virtual bool HasPlayer() const = 0;
    // The armour item worn at position 0..6, null when none.
    virtual SItemWear* GetArmorWear(int32_t position) = 0;
    // Tells the owning player; does nothing unless the server half is a full one.
    virtual void SendAck(int32_t code) = 0;
    // Takes off every armour item whose condition rounds to 0 or less.
    virtual void DropBrokenArmor() = 0;
};

// Acknowledgements of wear.
enum ECombatAck : int32_t {
    AckArmKilled = 30,
    AckLegKilled = 31,
    AckArmorBroken = 35,
    AckWeaponBroken = 36,
    AckArmorWorn = 37,
    AckWeaponWorn = 38,
};

// Wears an item by `amount` (divided by its durability divisor when that is
// positive). The owner hears brokenAck when the condition rounds to 0 or
// less, else wornAck when it just fell below the critical fraction of its
// maximum. Nothing without an item or a unit, or for amount <= 0.
void WearItem(SItemWear* item, CCombatUnit* unit, float amount, int32_t brokenAck, int32_t wornAck);

// The current difficulty level, 0..2.
int32_t GetDifficultyLevel();
// 1.0 for a unit of a player, else the difficulty's "Absorption" value.
float GetAbsorptionFactor(bool hasPlayer);

// max(1, x scaled up by effect 29 and down by effect 30, 0.3 % per point).
float ScaleDamageByEffects(const EffectPowers& effects, float x);

// One side of a fight as the hit test reads it.
struct SCombatSide {
    CAttackInfo info;
    CVector3 position;
    // The unit's radius; the distance penalty is counted in tens of it.
    float radius = 0.0f;
    // The desired stance is combat: a unit ready to fight cannot be backstabbed.
    bool combatStance = false;
};

// The attacker's chance value against the defender: attack plus a random
// spread, minus the distance in tens of the defender's radius, plus the
// weight advantage unless it is a backstab. Never below 0.
float GetAttackValue(const SCombatSide& attacker, const SCombatSide& defender, bool backstab, CIsaacRandom& random);

// Decides the hit on the defender's side: sets hit.attackValue to +kDecided
// (hit) or -kDecided (miss) and answers whether it hits. Without an attacker
// the value stays the largest float; elemental hits always pass.
bool ComputeHitChance(CHitRecord& hit, const SCombatSide* attacker, const SCombatSide& defender, CIsaacRandom& random);

// The comparison after the hit chance: the defender's defence (none against
// a backstab) does not exceed the hit's attack value.
bool PassesHitTest(const CHitRecord& hit, const CAttackInfo& defender);

// The damage kind of a natural attack: the first kind the model gives a
// share of its damage. `info` keeps its kind without a model or a share.
void SetNaturalDamageKind(const SUnitModel* model, CAttackInfo& info);

// The steps both halves of a unit end their attack info with: bows and
// crossbows do not parry, effects scale the damage and, unless `hero`, the
// difficulty scales the ratings.
void FinishAttackInfo(const CUnit& unit, bool hero, CAttackInfo& info);
