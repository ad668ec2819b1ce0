#pragma once

// The escape menu's and the save and load screen's data of the demo set:
//   "unmoco1"  the menu model: a stone slab (its root, at the model's origin)
//              with five stone boards hanging from it by their bones, one per
//              item ("save", "load", "resume", "exit", "options"), each with
//              its label board ("savelabel"...) just in front, placed so
//              that, with the model at (400, 700) at depth 4.8 and turned a
//              quarter about X as the menus show it, every board covers its
//              item's "EscMenu" rectangle of "menus.reg"; animations "close"
//              and "open" and a hover nod per item under the action codes 1
//              to 7 (animation n of the menu is code n + 1) and a resting
//              "idle"; the opening rises into place and every animation but
//              the closing ends in the resting pose;
//   "escMenu00", "escMenu00labels"  its two textures (the boards, the label
//              bands, one band of 51 texel rows per item, item 0 at v = 0,
//              each carrying its item's word);
//   the texts the two screens look up: slot titles, notices, questions and
//   the save and load buttons' tooltips.
// The step merges them into the archives the earlier steps wrote
// ("figures.res", "database.res", "textures.res", "texts.res"), which it
// needs to exist.

#include "tools/DemoModels.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

class CWorld;
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kDemoEscMenuModel = "unmoco1";
// The labels' words are drawn this many pixels high, in the demo numbers' font.
inline constexpr int32_t kDemoEscMenuLabelPixelHeight = 34;

SDemoModel BuildDemoEscMenuModel();
std::vector<SDemoPicture> BuildDemoEscMenuPictures();
// The two pictures as the ".mmp" entries of "textures.res" (name, image).
std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoEscMenuTextureFiles();
// Entries of "texts.res" (name, body).
std::vector<std::pair<std::string, std::string>> BuildDemoEscMenuTexts();
// Rewrites the archive at the path with its entries and the added ones (an
// added entry replaces one of the same name); fails (std::runtime_error
// naming the file) when the archive cannot be read.
void MergeIntoDemoArchive(const std::filesystem::path& path,
                          const std::vector<std::pair<std::string, std::vector<std::byte>>>& added);
// Writes the menu model's figures and animation database into one archive in
// the folder and attaches it to the world's figure manager and library and
// its map-object manager:
// for a world made without the data set that shows the menu.
void AttachDemoEscMenu(CWorld& world, const std::filesystem::path& folder);
// Adds all of the above to the data set under the root folder.
void WriteDemoEscMenu(const std::filesystem::path& root);
