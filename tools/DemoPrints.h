#pragma once

// The prints database of the demo data set ("prints.db" in "database.res"):
// how blood pools, footprints and burn marks look and last on each of the 16
// surface kinds, dry and in rain or snow. Written through the test-side
// writer, so the game reads what the tests check.

#include <cstddef>
#include <vector>

std::vector<std::byte> BuildDemoPrints();
