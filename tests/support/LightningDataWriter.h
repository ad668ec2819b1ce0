#pragma once

// Writes "lightning.dat", the lightning's table of basis curves, as the game
// reads it: rows of 400 little-endian float32 samples one after another, no
// header. A full table has 32 rows; fewer make the short files tests need.
// Tests, fuzz seeds and the demo data generator build the file with it.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

using SLightningRow = std::array<float, 400>;

std::vector<std::byte> WriteLightningData(std::span<const SLightningRow> rows);
// "gfx.res" holding the entry under its name, with any further entries.
std::vector<std::byte> BuildGfxArchive(std::span<const std::byte> lightningData,
                                       const std::vector<std::pair<std::string, std::vector<std::byte>>>& others = {});
