#pragma once

// The item database of the demo data set ("items.idb" in "database.res"),
// written by the item records' own exchange routines.

#include <cstddef>
#include <cstdint>
#include <vector>

// Armour figure numbers of the demo's armour: a piece of positions 0..2
// shows the humanoid's parts "<part>.armorNN" with its number instead of the
// bare ones (tools/DemoModels.h builds them).
inline constexpr int32_t kDemoHelmetFigure = 1;
inline constexpr int32_t kDemoMailFigure = 1;
inline constexpr int32_t kDemoJacketFigure = 2;

// Materials of three groups (metal, wood, leather); weapons (one of every
// class, among them the two the demo units carry), armour, potions, scrolls,
// a wand, a trap, lockpicks, a quest item, and the records the item code looks up by name: the loot
// "material", the three construction parts "instruction weapon",
// "instruction armor" and "instruction quick item", the spell recipes
// "prototype" and "rune", and the quick item "spell container". Camp-stage
// masks give each of the stages 1..5 some instructions and materials.
std::vector<std::byte> BuildDemoItems();
