#pragma once

// The battle zone of the demo data set ("battle500"): open, flat ground of
// 128 x 128 world units and two armies of 250 computer units each, town
// guards in the west and wolves in the east, drawn up in blocks a short walk
// apart so that they see each other at once and clash within seconds. It is
// the load a zone full of fighting units puts on the server's tick, run in
// the game like any zone from the command line:
//   battle500.mpr battle500.mob

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr const char* kDemoBattleZoneName = "battle500";
inline constexpr int32_t kDemoBattleUnitsPerSide = 250;

std::vector<std::byte> BuildDemoBattleMap();
std::vector<std::byte> BuildDemoBattleObjects();
