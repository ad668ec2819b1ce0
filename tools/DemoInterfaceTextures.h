#pragma once

// The interface pictures of the demo data set that dialogs draw from, and
// the tooltip texts of their buttons.
//
// "saveload" (textures.res, 256 x 256, 8888, one level) holds, in texel
// rectangles (left, top, right, bottom; y down as the interface addresses
// them):
//   the Delete button at (2, 2)-(76, 50), the OK button at (81, 2)-(155, 50)
//   and the Cancel button at (160, 2)-(234, 50), bevelled plates with their
//   labels drawn with FreeType; the tutorial's previous, next and close
//   buttons at (2, 51)-(52, 71), (2, 72)-(52, 92) and (2, 93)-(52, 113);
//   the quest log's zone arrow at (2, 114)-(62, 134) and its unreachable
//   exit's triangle at (227, 226)-(253, 254);
//   the difficulty question's radio, an open ring at (209, 55)-(230, 76)
//   and the chosen one 23 texels to the left;
//   the frame strip at rows 249 to 254 from x 2 to 180, a gilt band whose
//   outer edge is row 254, and the tutorial's frame at rows 240 to 244.
// "cross" (same form) holds the quest log's place marker, a white ring and
// cross in (0, 0)-(128, 128), and its quest icons at (4, 164)-(72, 252)
// (under way) and 68 texels to the right (completed).
// Everything else is transparent. Texel row y is stored as row 255 - y, the
// way interface quads read the texture. Fails (std::runtime_error naming the
// file) when the label font cannot be opened.

#include "tools/DemoNumbers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

inline constexpr uint32_t kDemoSaveLoadSide = 256;

// 0xAARRGGBB texels, rows as stored (row 0 first), kDemoSaveLoadSide square.
std::vector<uint32_t> BuildDemoSaveLoadTexels(const std::string& fontFile = kDemoNumbersFontFile);
// The ".mmp" file of "saveload.mmp".
std::vector<std::byte> BuildDemoSaveLoadTexture(const std::string& fontFile = kDemoNumbersFontFile);

std::vector<uint32_t> BuildDemoCrossTexels();
std::vector<std::byte> BuildDemoCrossTexture();

// Entries of "texts.res" (name, body): the tooltips "tip 50100" (OK) and
// "tip 50101" (Cancel), and the lost-connection box's and saving notice's texts.
std::vector<std::pair<std::string, std::string>> BuildDemoInterfaceTexts();
