#pragma once

// The game's start-up load of every database, both the simulation's and the
// view's, from the resources folder the settings name.

// The simulation's record databases (rule databases from "database.res",
// levers, quests), then the print and acknowledgement databases, then the
// zone lists. Each loader reports its own failure as fatal, so this order
// decides which missing file a broken installation is told about first.
void LoadStartupDatabases();
