#pragma once

// The menu button rectangles file "menus.reg" that every figure manager reads
// when it is created, and the "menus.res" archive that carries it. Tests that
// create a world and the demo data generator write it with these functions.

#include "models/MenuRects.h"

#include <cstddef>
#include <filesystem>
#include <vector>

// A plain layout: both menus' buttons stacked in a column, 200 x 40 pixels.
CMenuRectTable StandardMenuRects();
// The registry image with every key of the table.
std::vector<std::byte> BuildMenusReg(const CMenuRectTable& table = StandardMenuRects());
// A resource archive holding the image as "menus.reg".
std::vector<std::byte> BuildMenusArchive(const CMenuRectTable& table = StandardMenuRects());
// Writes BuildMenusArchive as "menus.res" into the folder (made when missing).
void WriteMenusArchive(const std::filesystem::path& resourcesFolder);
