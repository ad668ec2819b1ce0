#pragma once

// A 32-bit A8R8G8B8 texel from its four channels, each held to 0..255, as
// every procedural picture of the demo data set writes them.

#include <algorithm>
#include <cstdint>

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return std::min(a, 255u) << 24 | std::min(r, 255u) << 16 | std::min(g, 255u) << 8 | std::min(b, 255u);
}
