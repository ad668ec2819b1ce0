#pragma once

// The perks database and the units database of the demo data set. The demo
// data generator puts them into "database.res" as "perks.pdb" and
// "units.udb"; they are written by the databases' own exchange routines, so
// the game reads exactly what the generator meant.

#include <cstddef>
#include <vector>

// Eight skill groups (one per skill) and the 78 perk records of the 26 slots.
std::vector<std::byte> BuildDemoPerks();

// Four body-part types, three models (a humanoid, a beast, a flyer), nine
// prototypes (among them "Human Hero", the default hero of a campaign, and
// the demo zone's quick fighters "watch_guard", "gate_sentry" with a bow and
// "den_wolf"), and
// character sheets for the hero "Aldren", one townsman and "Human Hero".
std::vector<std::byte> BuildDemoUnits();
