/*
 * Packs and unpacks single pixels by channel masks. Set fills the four channels through
 * ReadChannel and must run before FromARGB8888 or ToRGB888, which only read them; a channel left
 * zero contributes nothing.
 */
#include "render/PixelFormatInfo.h"

#include <bit>

namespace {

constexpr uint32_t kWidestChannel = 8;

// Shift is the count of zero bits below the lowest set bit, count the run of
// set bits from there; false for a run wider than a byte.
bool ReadChannel(uint32_t mask, CPixelFormatInfo::SChannel& channel) {
    channel = {};
    if (mask == 0)
        return true;
    const uint32_t shift = static_cast<uint32_t>(std::countr_zero(mask));
    // Mask 0xF800 gives shift 11 and, moved down to 0x1F, count 5.
    const uint32_t count = static_cast<uint32_t>(std::countr_one(mask >> shift));
    if (count > kWidestChannel)
        return false;
    channel = {mask, count, shift};
    return true;
}

uint32_t Narrow(uint32_t argb, uint32_t byteShift, const CPixelFormatInfo::SChannel& channel) {
    if (channel.count == 0)
        return 0;
    const uint32_t value = (argb >> byteShift) & 0xFF;
    // Keeps the top bits: for 5 bits at shift 11, 0xFF becomes 31 and lands as 0xF800.
    return (value >> (8 - channel.count)) << channel.shift;
}

uint32_t Widen(uint32_t pixel, uint32_t byteShift, const CPixelFormatInfo::SChannel& channel) {
    if (channel.count == 0)
        return 0;
    const uint32_t value = (pixel & channel.mask) >> channel.shift;
    // Full scale is not restored: 31 in 5 bits widens to 248, not 255.
    return (value << (8 - channel.count)) << byteShift;
}

} // namespace

int CPixelFormatInfo::Set(const SPixelFormat* format) {
    // Cleared first, so a refused format leaves nothing of an earlier one.
    alpha = red = green = blue = {};
    if (!format || !(format->flags & SPixelFormat::kRGB))
        return 0;
    if (!ReadChannel(format->alphaMask, alpha) || !ReadChannel(format->redMask, red) ||
        !ReadChannel(format->greenMask, green) || !ReadChannel(format->blueMask, blue))
        return 0;
    return 1;
}

uint32_t CPixelFormatInfo::FromARGB8888(uint32_t argb) const {
    return Narrow(argb, 24, alpha) | Narrow(argb, 16, red) | Narrow(argb, 8, green) | Narrow(argb, 0, blue);
}

uint32_t CPixelFormatInfo::ToRGB888(uint32_t pixel) const {
    return Widen(pixel, 24, alpha) | Widen(pixel, 16, red) | Widen(pixel, 8, green) | Widen(pixel, 0, blue);
}
