#pragma once

// The levers database of the demo data set. The demo data generator puts it
// into "database.res" as "Levers.ldb"; it is written by the database's own
// exchange routine, so the game reads exactly what the generator meant.

#include <cstddef>
#include <vector>

// Two lever models of the demo zone: a floor switch used from one side and a
// gate wheel used from both sides.
std::vector<std::byte> BuildDemoLevers();
