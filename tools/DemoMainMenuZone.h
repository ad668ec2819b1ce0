#pragma once

// The zone behind the main menu ("ZoneMainMenuNew"): a small flat, dry map
// and a map-object file with the environment and the players table but no
// objects. The menu draws over it; nothing in it acts.

#include <cstddef>
#include <vector>

inline constexpr const char* kDemoMainMenuZoneName = "ZoneMainMenuNew";

std::vector<std::byte> BuildDemoMainMenuMap();
std::vector<std::byte> BuildDemoMainMenuObjects();
