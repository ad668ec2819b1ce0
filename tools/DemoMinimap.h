#pragma once

// The demo zone's minimap picture: "demo_map", the picture its "#maps"
// entry names, as a loose bitmap "textures\demo_map.bmp" of one texel per
// world unit over the zone's 128 x 128 units, shaded by the ground's height
// (low ground blue, high ground pale) so that the corridor, the ridge and the
// pond show.

#include <cstdint>
#include <filesystem>
#include <vector>

inline constexpr int32_t kDemoMinimapSide = 128;

// Blue, green, red of each texel, row y = world y, as the bitmap writer takes them.
std::vector<uint8_t> BuildDemoMinimapTexels();
void WriteDemoMinimap(const std::filesystem::path& root);
