// Copies any bytes as a save slot's preview into a surface whose pitch and
// size come from the input too. Nothing may be written outside the rows'
// pixels (the padding and a guard row stay as they were), and every pixel
// the file does not hold is black.

#include "fuzz/FuzzSupport.h"
#include "screens/SaveSlots.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint32_t width = 1 + data[0] % 300;
    const uint32_t height = 1 + data[1] % 260;
    const int32_t pitch = static_cast<int32_t>(width * 2 + data[2] % 16);
    const std::span<const std::byte> shot(reinterpret_cast<const std::byte*>(data + 3), size - 3);

    constexpr std::byte kGuard{0xA5};
    std::vector<std::byte> surface(static_cast<size_t>(pitch) * (height + 1), kGuard);
    saveslots::CopyShotToRows(shot, surface.data(), pitch, width, height);

    const size_t rowBytes = width * 2;
    for (uint32_t y = 0; y <= height; ++y) {
        const std::byte* line = surface.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        for (size_t x = 0; x < static_cast<size_t>(pitch); ++x) {
            if (y == height || x >= rowBytes) {
                Check(line[x] == kGuard);
                continue;
            }
            const size_t at = static_cast<size_t>(y) * saveslots::kShotRowBytes + x;
            const bool fromFile =
                y < static_cast<uint32_t>(saveslots::kShotHeight) && x < saveslots::kShotRowBytes && at < shot.size();
            Check(line[x] == (fromFile ? shot[at] : std::byte{0}));
        }
    }
    return 0;
}
