#pragma once

// The scroll bars' texture "Scrollbar" of the demo data set (textures.res,
// 256 x 256, 8888, one level): the pictures at the texel rectangles the bars
// read, in texel rows counted from the top of the picture:
//   the track's groove (8, 4)-(32, 252);
//   the thumb (40, 8)-(80, 120), bevelled, with grip lines;
//   the down arrow (40, 128)-(80, 176), pointing to larger rows; the up
//   arrow is the same picture read upside down.
// Like every interface texture the picture is stored upside down (texel row
// R is stored row 255 - R). Everything else is transparent.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kDemoScrollbarSide = 256;

// 0xAARRGGBB texels, rows as stored (row 0 first), kDemoScrollbarSide square.
std::vector<uint32_t> BuildDemoScrollbarTexels();
// The ".mmp" file of "Scrollbar.mmp".
std::vector<std::byte> BuildDemoScrollbarTexture();
