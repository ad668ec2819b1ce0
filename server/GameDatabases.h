#pragma once

// The four record databases of the rules (units, perks, spells, items) come
// from one archive: "database.res" in single play, "databaseKWD.res" in
// network play. The session switches between them; the difficulty setting
// goes with the switch (network play runs at 0, single play gets its own
// value back). Whenever the units are loaded, their models count their
// sound variants among the samples of the sound archives ("sfx.res" and
// "res\speech.res").

#include <string>

// What the simulation needs at start-up, all from the resources folder the
// settings name; each loader reports its own failure as fatal. The record
// databases: the rule databases from "database.res" (perks, units with their
// sound variants, spells, items), then the lever and quest databases.
void LoadSimulationRecords();
// The zone lists, titled from "texts.res" and "textsKwd.res" where they exist.
void LoadStartupZoneLists();
// Both of the above in that order: everything a program that runs the world
// server without a view loads. The game's own start-up
// (session/StartupDatabases.h) loads the view's databases between the two.
void LoadSimulationDatabases();

// The archive the databases were last loaded from ("database.res" at first use).
const std::string& GetDatabaseArchiveName();
// Rebuilds the four databases from the wanted archive when it differs from
// the remembered one, and swaps the difficulty.
void LoadDatabases(bool multiplayer);
// Rebuilds the four databases from the archive, without any check; the
// remembered name becomes it.
void ReloadDatabases(const std::string& archiveName);
// The single-play difficulty kept while a network game runs.
int GetSavedDifficulty();
void SetSavedDifficulty(int difficulty);
