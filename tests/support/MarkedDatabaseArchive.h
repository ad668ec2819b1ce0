#pragma once

// The demo's record databases as one archive whose unit list carries one
// more prototype, named by the marker: a test writes two archives with
// different markers and tells by the unit list which one the game loaded.

#include "rules/UnitDatabase.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

#include <cstddef>
#include <vector>

inline std::vector<std::byte> BuildMarkedDatabaseArchive(const char* marker) {
    CUnitDatabase units;
    units.LoadFromBytes(BuildDemoUnits());
    units.prototypes.push_back(units.prototypes.front());
    units.prototypes.back().name = marker;
    units.Reindex();
    CResourceArchiveWriter writer;
    writer.Add("perks.pdb", BuildDemoPerks());
    writer.Add("units.udb", units.Save());
    writer.Add("spells.sdb", BuildDemoSpells());
    writer.Add("items.idb", BuildDemoItems());
    return writer.Build();
}
