/*
 * Packs the demo's record databases into one archive in memory and returns its bytes, leaving the
 * writing to the caller. Each builder supplies one entry's body.
 */
#include "tools/DemoDatabaseArchive.h"

#include "tests/support/ResourceArchiveWriter.h"
#include "tools/DemoAcks.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoModels.h"
#include "tools/DemoLevers.h"
#include "tools/DemoPrints.h"
#include "tools/DemoQuests.h"
#include "tools/DemoSpells.h"

std::vector<std::byte> BuildDemoDatabaseArchive() {
    CResourceArchiveWriter database;
    database.Add("perks.pdb", BuildDemoPerks());
    database.Add("units.udb", BuildDemoUnits());
    database.Add("Levers.ldb", BuildDemoLevers());
    database.Add("spells.sdb", BuildDemoSpells());
    database.Add("items.idb", BuildDemoItems());
    database.Add("quests.qdb", BuildDemoQuests());
    database.Add("prints.db", BuildDemoPrints());
    database.Add("acks.db", BuildDemoAcks());
    // One animation database per model, so a new model in BuildDemoModels gets its entry without a
    // change here; "wolf" would become "wolf.adb".
    for (const SDemoModel& model : BuildDemoModels())
        database.Add(model.name + ".adb", BuildDemoAnimationDatabase(model));
    return database.Build();
}
