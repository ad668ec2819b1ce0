#pragma once

// The battle screen's words for the demo data set's "texts.res": the
// tooltips of the HUD's buttons (unit panel, message log, minimap, clock,
// movement dial, skills) and the questions the battle screen asks (leaving
// the zone, the end of the game), the notices of the message log, and the
// names and kinds of the demo's weapons, armour and spells.

#include <string>
#include <utility>
#include <vector>

// The text entries: (entry name, the entry's body).
std::vector<std::pair<std::string, std::string>> BuildDemoHudTexts();
