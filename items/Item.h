#pragma once

// CItem: a weapon, armour piece, quick item, loot, spell item or quest item.
// Minimal form: only the copy the world's CloneItem needs; the item code
// replaces it with the full item.

#include "core/BaseObject.h"
#include "items/Spell.h"

#include <array>

#include <cstdint>

class CSpellManager;

class CItem : public CBaseObject {
public:
    // Copies this item's state into the target; a held spell is duplicated
    // through the spell manager so that the copy holds its own.
    virtual void CopyTo(CItem& target, CSpellManager* spells) const = 0;

    // Minimal: the few item facts units read until the item code supplies them.
    // The type id is the root's savedValue.
    // Current condition; an item whose condition rounds below 1 cannot be worn.
    float condition = 1.0f;
    // Armour position 0..6 the item is worn at.
    int32_t bodyPosition = 0;
    // Item subtype (5 bow / wand, 6 crossbow, 8 potion...).
    int32_t subtype = 0;
    // Charge of a spell item or wand.
    float charge = 0.0f;
    // Whether the item carries a spell (its cost is spell.cost).
    bool hasSpell = false;
    // The value the equipment total sums.
    float equipmentValue = 0.0f;

    // Weapon record: class 0 sword, 1 axe, 2 dagger, 3 pike, 4 club, 5 bow,
    // 6 crossbow; -1 for an item that is no weapon.
    int32_t GetWeaponClass() const { return weaponClass; }
    // The first damage kind (1..7) with a share; 0 without one.
    int32_t GetWeaponDamageKind() const {
        for (size_t i = 0; i < damageShares.size(); ++i)
            if (damageShares[i] != 0.0f)
                return static_cast<int32_t>(i) + 1;
        return 0;
    }
    const CSpell* GetSpell() const { return hasSpell ? &spell : nullptr; }

    int32_t weaponClass = -1;
    float reach = 1.0f;
    int32_t recoveryTicks = 15;
    float minDamage = 0.0f;
    float damageRange = 0.0f;
    float attackRating = 0.0f;
    float defenceRating = 0.0f;
    int32_t weaponValue = 0;
    float weight = 0.0f;
    std::array<float, 7> damageShares{};
    // The spell the item carries, when hasSpell.
    CSpell spell;
    // Science record of the item (used on locks and traps); {1, 0, 0} when none.
    bool hasScience = false;
    std::array<int32_t, 3> science{1, 0, 0};
};
