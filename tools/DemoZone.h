#pragma once

// The demo zone: its map-object file with two hostile players (town guards
// against wolves), a tree, a building, a torch, a lever and a magic trap,
// written with the map-object records' own writers, and its map archive, a
// flat meadow of 64 x 64 world units. Everything stands around (32, 32).

#include <cstddef>
#include <vector>

std::vector<std::byte> BuildDemoZone();
std::vector<std::byte> BuildDemoMap();
