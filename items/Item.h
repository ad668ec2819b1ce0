#pragma once

// CItem: a weapon, armour piece, quick item, loot, spell item or quest item.
// Minimal form: only the copy the world's CloneItem needs; the item code
// replaces it with the full item.

#include "core/BaseObject.h"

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
    // Whether the item carries a spell, and that spell's mana cost.
    bool hasSpell = false;
    float spellCost = 0.0f;
    // The value the equipment total sums.
    float equipmentValue = 0.0f;
};
