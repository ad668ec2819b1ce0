#pragma once

// Bitmap files as texture loaders find them: 24-bit images and 8-bit grey
// alpha bitmaps, each data row padded to 4 bytes. The pixels are given row
// after row without padding, in the order the file stores them.

#include <cstdint>
#include <span>
#include <vector>

// `bgr`: blue, green, red of each pixel, width x height x 3 bytes.
std::vector<uint8_t> Bitmap24Bytes(int32_t width, int32_t height, std::span<const uint8_t> bgr);
// `grey`: one byte per pixel, with a grey colour table of 256 entries.
std::vector<uint8_t> Bitmap8Bytes(int32_t width, int32_t height, std::span<const uint8_t> grey);
