#pragma once

// What the benchmarks that run the demo game share: the start-up classes,
// databases and zone lists loaded from the demo data set, as the game loads
// them at start-up. The data set must be in the resources folder the game
// settings name.

#include "server/GameDatabases.h"
#include "server/StartupClasses.h"

inline void LoadDemoDatabases() {
    RegisterStartupClasses();
    LoadStartupDatabases();
}
