// Loads arbitrary bytes as a "units.udb" entry and sets units up from every
// prototype it holds: the map-object manager must follow each link of the
// data through checked lookups only, whatever the models and body-part types
// name, and turn any float of the data into skill bytes without overflow.

#include "fuzz/FuzzSupport.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitStats.h"
#include "rules/UnitVitals.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CUnitDatabase& database = GetUnitDatabase();
    try {
        database.LoadFromBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
    } catch (const SFatal&) {
        return 0;
    }
    CMapObjectManager manager;
    CUnit unit;
    unit.Create();
    for (const SUnitPrototype& prototype : database.prototypes) {
        const std::string& name = prototype.name;
        (void)manager.GetKindCode(name);
        CUnitVitals vitals;
        CUnitStats stats;
        manager.FillFromPrototype(&vitals, &stats, name);
        manager.ApplyPrototypeToObject(&unit, name);
        try {
            CUnitStats hero;
            manager.FillHeroStats(hero, name);
        } catch (const SFatal&) {
            // A prototype without a usable model cannot make a hero.
        }
    }
    unit.Destroy();
    database.Clear();
    return 0;
}
