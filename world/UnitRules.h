#pragma once

// The unit side of the characteristics rules: what CUnitStats reads of a
// unit (SUnitFacts), and the attribute gifts whose effect reaches beyond the
// characteristics block (the unit's shape and its update channels).
//
// These functions own nothing. The characteristics block they change is the
// authoritative one of the unit's server half, passed in by its holder; the
// vitals are those of the unit's server map-object companion. They run on the
// server during the world tick and never read the clock.

#include "rules/UnitStats.h"

#include <cstdint>

class CItem;
class CPerkTable;
class CUnit;

// Quick-item subtype of a trap that a unit lays from its quick slot.
constexpr int32_t kTrapSubtype = 2;
// Ticks between two strikes at attack speed 15 of a weapon whose record gives none.
constexpr int32_t kDefaultRecoveryTicks = 15;

// Hero by the key, the largest power per effect kind below 40 among the
// unit's active spell effects (0 for a kind without one), and its load.
SUnitFacts MakeUnitFacts(const CUnit& unit);

// Weight of everything the unit carries: weapons, quick and spell items,
// armour and backpack.
float GetCarriedWeight(const CUnit& unit);

// What a wielded weapon adds to its skill: bonus byte 0 of its record for
// classes 0..4, byte 1 for bows and crossbows; 0 without a weapon record.
int32_t GetWeaponSkillBonus(const CItem* weapon);
// The largest bonus byte `index` (0..2) among the items in the unit's quick slots.
int32_t GetQuickItemSkillBonus(const CUnit& unit, int32_t index);
// Ticks between two strikes of the weapon at attack speed 15: the record's
// value 21 when positive, else kDefaultRecoveryTicks.
int32_t GetWeaponRecoveryTicks(const CItem* weapon);

// The script gifts of an attribute. Each is false, and changes nothing,
// unless the unit's map-object companion is the server one. Strength also
// widens the unit (first morph parameter +0.2, base and current); dexterity
// slims it (second morph parameter -0.2, never below 0). Both mark the
// morph and stats channels; intelligence marks none.
bool GiveStrength(CUnit& unit, CUnitStats& stats, const CPerkTable& table, float amount);
bool GiveDexterity(CUnit& unit, CUnitStats& stats, const CPerkTable& table, float amount);
bool GiveIntelligence(CUnit& unit, CUnitStats& stats, const CPerkTable& table, float amount);
