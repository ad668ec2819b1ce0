/*
 * Pairs a 24-bit image with an optional 8-bit alpha bitmap and writes them as 16-bit pixels into
 * surface memory. The path helper names the alpha bitmap, the usability check compares it with its
 * image, and the fill does the conversion. The fill takes its alpha bitmap as already checked for
 * depth and size, and tests only that each row has enough bytes. Refusals come back as false with
 * the reason in `why`.
 */
#include "render/TextureBitmap.h"

#include "core/Dib.h"

#include <cstring>

namespace {

// The bytes of one data row, or an empty span when the bitmap's bits are
// shorter than its header says.
std::span<const std::byte> RowOf(const CDib& dib, int32_t row) {
    const size_t pitch = dib.GetRowPitch();
    const std::span<const std::byte> bits = dib.GetBits();
    const size_t start = static_cast<size_t>(row) * pitch;
    // With a pitch of 8, row 2 covers bytes 16 to 23, so 24 bytes must be present. A zero pitch is
    // refused as well.
    if (pitch == 0 || start + pitch > bits.size())
        return {};
    return bits.subspan(start, pitch);
}

} // namespace

std::string AlphaBitmapPath(const std::string& imagePath) {
    const size_t cut = imagePath.find_last_of("\\/");
    // Without a folder separator the prefix goes in front of the whole string. Otherwise
    // "maps/stone.bmp" is cut after the slash and becomes "maps/a_stone.bmp".
    if (cut == std::string::npos)
        return "a_" + imagePath;
    return imagePath.substr(0, cut + 1) + "a_" + imagePath.substr(cut + 1);
}

bool IsUsableAlphaBitmap(const CDib& alpha, const CDib& image, const std::string& alphaPath, std::string& why) {
    const uint16_t depth = alpha.GetInfoHeader().bitCount;
    if (depth != 8) {
        why = "Alpha-file " + alphaPath + " must be 8bit gray instead of " + std::to_string(depth);
        return false;
    }
    const SDibSize size = alpha.GetSize();
    const SDibSize wanted = image.GetSize();
    if (size.width != wanted.width || size.height != wanted.height) {
        why = "Alpha-file " + alphaPath + " is " + std::to_string(size.width) + "x" + std::to_string(size.height) +
              ", its image " + std::to_string(wanted.width) + "x" + std::to_string(wanted.height);
        return false;
    }
    return true;
}

bool FillFromBitmaps(const CDib& image, const CDib* alpha, const CPixelFormatInfo& format,
                     std::span<std::byte> surface, int32_t pitch, std::string& why) {
    if (image.GetInfoHeader().bitCount != 24) {
        why = "the image has " + std::to_string(image.GetInfoHeader().bitCount) + " bits per pixel, not 24";
        return false;
    }
    const SDibSize size = image.GetSize();
    if (size.width <= 0 || size.height <= 0) {
        why = "the image is empty";
        return false;
    }
    const uint64_t rowBytes = static_cast<uint64_t>(size.width) * 2;
    // The last row needs no padding after it. For 3x2 pixels at pitch 8, a row takes 6 bytes and
    // the surface needs 8 + 6 = 14, not 16.
    const uint64_t needed = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(size.height - 1) + rowBytes;
    if (pitch < 0 || static_cast<uint64_t>(pitch) < rowBytes || needed > surface.size()) {
        why = "the surface cannot hold " + std::to_string(size.width) + "x" + std::to_string(size.height) + " pixels";
        return false;
    }
    // Every row of both bitmaps is checked before the first pixel is written, so a failure leaves
    // the surface untouched.
    for (int32_t row = 0; row < size.height; ++row)
        if (RowOf(image, row).size() < static_cast<size_t>(size.width) * 3 ||
            (alpha && RowOf(*alpha, row).size() < static_cast<size_t>(size.width))) {
            why = "the bitmap data are cut short";
            return false;
        }

    for (int32_t row = 0; row < size.height; ++row) {
        const std::span<const std::byte> colours = RowOf(image, row);
        const std::span<const std::byte> alphas = alpha ? RowOf(*alpha, row) : std::span<const std::byte>{};
        std::byte* out = surface.data() + static_cast<size_t>(row) * static_cast<size_t>(pitch);
        for (int32_t x = 0; x < size.width; ++x) {
            // Bitmap pixels lie in the order blue, green, red.
            const auto blue = std::to_integer<uint32_t>(colours[static_cast<size_t>(x) * 3]);
            const auto green = std::to_integer<uint32_t>(colours[static_cast<size_t>(x) * 3 + 1]);
            const auto red = std::to_integer<uint32_t>(colours[static_cast<size_t>(x) * 3 + 2]);
            const uint32_t a = alpha ? std::to_integer<uint32_t>(alphas[static_cast<size_t>(x)]) : 255u;
            const auto pixel = static_cast<uint16_t>(format.FromARGB8888(a << 24 | red << 16 | green << 8 | blue));
            std::memcpy(out + static_cast<size_t>(x) * 2, &pixel, 2);
        }
    }
    return true;
}
