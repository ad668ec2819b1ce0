#pragma once

// What the demo data set gives the camp screen and its panels:
//   textures (textures.res, 256 x 256, 8888, one level, rows stored bottom up
//   like every interface texture): "campinfo" (the screen's buttons, the hero
//   plate and arrows, and the backdrop of the item cells), "campslots" (cell
//   frames, the spell bar's cells and the soft glow behind pictures),
//   "modifiers2" (an 8 x 8 atlas of rune glyphs), "camp1".."camp4" (the body
//   with its armour places, in quarters), "Inventory01"/"Inventory02" (the
//   strips' arrows, tabs and cells), and the quarters of the trade, repair
//   and both constructor boards ("trade1".."4", "repair1".."4",
//   "constrspell1".."4", "constritem1".."4");
//   the icons of every item the camp shows that the battle HUD's icons leave
//   out (materials, loot, instructions, prototypes, runes, armour);
//   the camp's texts (mode names, labels, tooltips, help texts of its cells,
//   the hero and skills panels' captions) as entries of "texts.res";
//   the names of the camp's click sounds, for the sound archive.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

inline constexpr unsigned kDemoCampTextureSide = 256;

// (entry name with ".mmp", file bytes).
std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoCampTextures();
// Icons of the camp's items, none of whose names the HUD's icons have.
std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoCampIcons();
// (entry name, body) of "texts.res".
std::vector<std::pair<std::string, std::string>> BuildDemoCampTexts();
// "buttons\camp\*.wav" and the leaving sound.
std::vector<std::string> DemoCampSoundNames();
