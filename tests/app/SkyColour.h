#pragma once

// The colour the renderer clears each frame to (the fog's, the sky's where
// nothing is drawn), 0xRRGGBB. Apart from the harness: the renderer's headers
// name a screen point of their own.

#include <cstdint>

uint32_t SkyColourOfTheFrame();
