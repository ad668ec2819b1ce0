#pragma once

// The demo zone, written with the same writers the tests use: its map archive
// (a meadow of 128 x 128 world units with hills, a steep ridge with one gap
// and a pond), the ground kinds of its "aiinfo.res", its map-object file (two
// hostile players: town guards against wolves, a tree, a building, a torch, a
// lever and a magic trap, and the zone's script) and the start script the
// game is run with.

#include <cstddef>
#include <string>
#include <vector>

std::vector<std::byte> BuildDemoZone();
std::vector<std::byte> BuildDemoMap();
// The demo zone's ground height at a world point (what its map stores).
float DemoGroundAt(float x, float y);
std::vector<std::byte> BuildDemoAIInfo();
std::string BuildDemoZoneScript();
std::string BuildDemoStartScript();
