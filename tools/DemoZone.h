#pragma once

// The demo zone's map-object file: two hostile players (town guards against
// wolves), a tree, a building, a torch, a lever and a magic trap, written with
// the map-object records' own writers.

#include <cstddef>
#include <vector>

std::vector<std::byte> BuildDemoZone();
