#pragma once

// The spell database of the demo data set. The demo data generator puts it
// into "database.res" as "spells.sdb".

#include <cstddef>
#include <vector>

// Four prototypes (a fire missile, a lightning strike at a point, a heal and
// a guarding ward), one rune of every kind letter and more of some, and one
// recipe in each of the three recipe tables.
std::vector<std::byte> BuildDemoSpells();
