#pragma once

// Pixel formats as the renderer sees them, and CPixelFormatInfo, which reads a
// format's channel masks into bit counts and shifts and converts single pixels
// between the format and 0xAARRGGBB.
//
// SPixelFormat is the pixel-format record the display device hands out for its
// surfaces and texture formats. Nothing here touches a device.

#include "platform/GraphicsDevice.h"

#include <cstdint>

// The display device's pixel-format record.
using SPixelFormat = platform::SPixelFormat;

class CPixelFormatInfo {
public:
    struct SChannel {
        uint32_t mask = 0;
        uint32_t count = 0;
        uint32_t shift = 0;
    };

    // Channels of an RGB format; 0 (with the channels from the first one wider
    // than 8 bits on left zero) for null, a non-RGB format or such a channel.
    int Set(const SPixelFormat* format);
    // Each 8-bit channel of 0xAARRGGBB cut to its count and moved to its shift.
    uint32_t FromARGB8888(uint32_t argb) const;
    // Back to 0xAARRGGBB; the dropped low bits stay 0 and a format without
    // alpha answers alpha 0.
    uint32_t ToRGB888(uint32_t pixel) const;

    SChannel alpha;
    SChannel red;
    SChannel green;
    SChannel blue;
};
