/*
 * Puts together a whole bitmap file in memory: file header, info header, grey table for 8 bits,
 * then the padded rows. Both public functions go through BitmapBytes and differ only in the bit
 * count.
 */
#include "tests/support/BitmapWriter.h"

namespace {

// Low byte first, as the format wants; higher bits of the value are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

std::vector<uint8_t> BitmapBytes(int32_t width, int32_t height, uint16_t bitCount, std::span<const uint8_t> pixels) {
    const uint32_t bytesPerPixel = bitCount / 8;
    const uint32_t rowBytes = static_cast<uint32_t>(width) * bytesPerPixel;
    // Rounds up to a multiple of 4: three 24-bit pixels take 9 bytes and are stored as 12.
    const uint32_t pitch = (rowBytes + 3) & ~3u;
    const uint32_t tableBytes = bitCount == 8 ? 256 * 4 : 0;
    // The pixels start at 54 for 24 bits and at 54 + 1024 = 1078 for 8 bits, behind the table.
    const uint32_t offset = 14 + 40 + tableBytes;
    const uint32_t imageBytes = pitch * static_cast<uint32_t>(height);

    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageBytes);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    // A positive height means that rows are stored from the bottom up, so the first row given is
    // the lowest of the picture.
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, bitCount);
    Put32(out, 0); // no compression
    Put32(out, imageBytes);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, bitCount == 8 ? 256 : 0);
    Put32(out, 0);
    // Entry i is (i, i, i, 0), so a pixel's byte is its own grey level.
    for (uint32_t i = 0; i < tableBytes / 4; ++i)
        for (int channel = 0; channel < 4; ++channel)
            out.push_back(channel < 3 ? static_cast<uint8_t>(i) : 0);
    for (int32_t row = 0; row < height; ++row) {
        // Steps by the unpadded row size, as the input has no padding. Bytes past the row's end,
        // or past the end of a short input, become 0, which keeps the file at its announced size.
        const size_t start = static_cast<size_t>(row) * rowBytes;
        for (uint32_t i = 0; i < pitch; ++i)
            out.push_back(i < rowBytes && start + i < pixels.size() ? pixels[start + i] : 0);
    }
    return out;
}

} // namespace

std::vector<uint8_t> Bitmap24Bytes(int32_t width, int32_t height, std::span<const uint8_t> bgr) {
    return BitmapBytes(width, height, 24, bgr);
}

std::vector<uint8_t> Bitmap8Bytes(int32_t width, int32_t height, std::span<const uint8_t> grey) {
    return BitmapBytes(width, height, 8, grey);
}
