/*
 * Runs the start-up loaders in a fixed order, handing the settings' resources folder to the print
 * and acknowledgement databases.
 */
#include "server/session/StartupDatabases.h"

#include "app/GameSettings.h"
#include "audio/AcksDatabase.h"
#include "environment/PrintsDatabase.h"
#include "server/GameDatabases.h"

void LoadStartupDatabases() {
    LoadSimulationRecords();
    const std::string& folder = GetGameSettings().ResourcesPath;
    GetPrintsDatabase().Load(folder);
    GetAcksDatabase().Load(folder);
    LoadStartupZoneLists();
}
