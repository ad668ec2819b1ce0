#pragma once

// The item and skill pictures of the demo data set that the battle HUD's bars
// copy into their work textures (entries of "textures.res", 8888, one level):
//   "spell%04d" for every spell prototype's picture number and "skill0009",
//   "skill0011" for the science and follow skills, 64 x 64;
//   "qitem%04d" (or "qitem%04d.<material word>" for every material, the
//   item's group or not) for every quick item and "quitem%04d" for every quest
//   item, 64 x 64;
//   "unhuma<texture name>" for every weapon in every material of its group,
//   128 x 128.
// Each is a plain badge in a colour of its own, so that pictures side by side
// tell apart.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// (entry name with ".mmp", file bytes), names unique.
std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoHudIcons();
