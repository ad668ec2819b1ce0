#pragma once

// An item manager outside any world, with the item constructor and the spell
// manager (and its constructor) that a party would give it, over the item and
// spell databases loaded at the time it is made. Tests, fuzz targets and the
// seed writer make items from texts through it.

#include "items/ItemConstructor.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellConstructor.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

// Loads the demo's spell and item databases (spells first: items name them).
inline void LoadDemoItemDatabases() {
    GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
    GetItemDatabase().LoadFromBytes(BuildDemoItems());
}

struct SItemWorkshop {
    CSpellManager spells;
    CSpellConstructor spellConstructor;
    CItemManager items;
    CItemConstructor constructor;

    SItemWorkshop() {
        spells.Create();
        spellConstructor.Create();
        spells.SetConstructor(&spellConstructor);
        items.Create();
        constructor.Create();
        items.SetConstructor(&constructor);
        items.SetSpellManager(&spells);
    }
    ~SItemWorkshop() {
        items.Destroy();
        constructor.Destroy();
        spells.Destroy();
        spellConstructor.Destroy();
    }
    SItemWorkshop(const SItemWorkshop&) = delete;
    SItemWorkshop& operator=(const SItemWorkshop&) = delete;
};
