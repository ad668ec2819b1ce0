#pragma once

// Loads the demo spells, items, perks and units into the program's rule
// databases, for tests that make parties, units or items from them. The test
// program builds tools/DemoDatabases.cpp and links qv_demo_items.

#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

inline void LoadDemoRuleDatabases() {
    GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
    GetItemDatabase().LoadFromBytes(BuildDemoItems());
    GetPerkTable().LoadFromBytes(BuildDemoPerks());
    GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
}
