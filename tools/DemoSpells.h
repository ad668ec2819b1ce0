#pragma once

// The spell database of the demo data set. The demo data generator puts it
// into "database.res" as "spells.sdb".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A prototype's position in the table is its spell kind, the number the
// spell visuals play it by. The demo's six prototypes stand at their kinds:
// a fire missile (0), a lightning strike at a unit (1), an invoked light at a
// point of the ground (4), a guarding ward (9, an effect left on its target),
// a heal (24) and the campfire a torch lights at ground level (39, burning
// where it is cast). Every other position up to the last of them holds an
// inert filler: no trader offers it, no recipe, unit or item names it. Beside them: one rune of every kind letter and more
// of some, and one recipe in each of the three recipe tables.
std::vector<std::byte> BuildDemoSpells();

// The number of positions the table holds, and the name of the filler at a
// position that holds one (empty for the six prototypes' positions); the
// interface's texts name each of them.
int32_t DemoSpellPositions();
std::string DemoFillerSpellName(int32_t kind);
