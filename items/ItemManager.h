#pragma once

// CItemManager: creates and owns the items of a world (or a party) and finds
// its data in the "items" archives. Minimal form: every item it makes is a
// plain item known by its text (CPlainItem); the item code replaces it.

#include "core/ResourceManager.h"

#include <string>

class CItem;
class CSpellManager;

class CItemManager : public CResourceManager {
public:
    const char* GetClassName() const override { return "CItemManager"; }
    EClassId GetClassId() const override { return EClassId::ItemManager; }
    const char* GetResourceName() const override { return "items"; }
    CBaseObject* CreateInstant(ETypeID kindCode) override;

    // A new registered item of the kind built from the prototype and material
    // at the two indices; key -1 takes the next free key. Null when none can be made.
    virtual CItem* CreateItem(ETypeID kindCode, int32_t prototypeIndex, int32_t materialIndex, int32_t wantedKey);
    // A new registered item described by a text of the databases (a unit's
    // starting armour or weapon). Minimal form: a plain item carrying the text,
    // in good condition.
    virtual CItem* CreateItemFromText(const std::string& text);
    // A new registered spell container for the spell the text names, its spell
    // made in `spells`. Minimal form: a plain item carrying the text, without a
    // spell until the spell code exists.
    virtual CItem* CreateSpellContainer(CSpellManager* spells, const std::string& text);
};
