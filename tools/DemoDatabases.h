#pragma once

// The perks database and the units database of the demo data set. The demo
// data generator puts them into "database.res" as "perks.pdb" and
// "units.udb"; they are written by the databases' own exchange routines, so
// the game reads exactly what the generator meant.

#include <cstddef>
#include <vector>

// Eight skill groups (one per skill) and the 78 perk records of the 26 slots.
std::vector<std::byte> BuildDemoPerks();

// Four body-part types, three models (a humanoid, a beast, a flyer), five
// prototypes, and character sheets for the hero "Aldren" and one townsman.
std::vector<std::byte> BuildDemoUnits();
