#pragma once

// The flying numbers' texture "numbers" of the demo data set (textures.res,
// 256 x 256, 8888, one level), drawn with FreeType through the platform's
// text fonts in the layout the numbers' texture coordinates read:
//   the digits 0 to 9 in cells of 32 x 40 texels, four to a row, rows from
//   v = 1 downward (digit d in column d mod 4 of row d div 4);
//   three label rows across the whole width: "CRITICAL" (v 0.539 to 0.391),
//   "BACKSTAB" (v 0.391 to 0.242) and "EXPERIENCE" (v 0.242 to 0.094).
// The numbers map a quad's top edge to the larger v, so every cell is stored
// upside down. Glyphs are white with a dark rim; the number's colour comes
// from its vertices. Fails (std::runtime_error naming the file) when the font
// cannot be opened.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bold face the digits are drawn in.
inline constexpr const char* kDemoNumbersFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr uint32_t kDemoNumbersSide = 256;

// 0xAARRGGBB texels, rows as stored (row 0 first), kDemoNumbersSide square.
std::vector<uint32_t> BuildDemoNumbersTexels(const std::string& fontFile = kDemoNumbersFontFile);
// The ".mmp" file of "numbers.mmp".
std::vector<std::byte> BuildDemoNumbersTexture(const std::string& fontFile = kDemoNumbersFontFile);
