#pragma once

// CItem: a weapon, armour piece, quick item, loot, spell item or quest item.
// Minimal form: only the copy the world's CloneItem needs; the item code
// replaces it with the full item.

#include "core/BaseObject.h"

class CSpellManager;

class CItem : public CBaseObject {
public:
    // Copies this item's state into the target; a held spell is duplicated
    // through the spell manager so that the copy holds its own.
    virtual void CopyTo(CItem& target, CSpellManager* spells) const = 0;
};
