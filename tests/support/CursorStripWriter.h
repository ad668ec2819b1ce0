#pragma once

// Writes cursor pictures as the cursor manager reads them: an .mmp image
// whose frames are squares side by side, in 16-bit 565 or 32-bit 8888.
// Black (0) pixels are the transparent ones; the 565 form keeps every other
// colour away from 0 so that a dark pixel never turns transparent.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The colour (0xAARRGGBB; alpha ignored) of pixel (x, y) of a frame.
using CursorPainter = std::function<uint32_t(uint32_t frame, uint32_t x, uint32_t y)>;

// `frames` frames of side x side pixels. tag: the .mmp tag 565 (0x5650) or 8888 (0x8888).
std::vector<std::byte> BuildCursorStrip(uint32_t side, uint32_t frames, const CursorPainter& paint,
                                        uint32_t tag = 0x5650);
// The same with the picture's own width and height, for pictures that are
// not a whole number of frames.
std::vector<std::byte> BuildCursorPicture(uint32_t width, uint32_t height,
                                          const std::function<uint32_t(uint32_t x, uint32_t y)>& paint,
                                          uint32_t tag = 0x5650);
