/*
 * Paints the demo ground from above by sampling its height once per texel and colouring it by its
 * place between the lowest and highest sample. WriteDemoMinimap wraps those texels in a 24-bit
 * bitmap and saves it.
 */
#include "tools/DemoMinimap.h"

#include "tests/support/BitmapWriter.h"
#include "tools/DemoZone.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

std::vector<uint8_t> BuildDemoMinimapTexels() {
    constexpr auto side = static_cast<size_t>(kDemoMinimapSide);
    std::vector<float> heights(side * side);
    // The added half samples the middle of each world unit, not its corner.
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x)
            heights[y * side + x] = DemoGroundAt(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    // The lower bound keeps the division below defined on flat ground, where every t becomes 0.
    const float span = std::max(*high - *low, 0.001f);
    std::vector<uint8_t> bgr;
    bgr.reserve(side * side * 3);
    for (const float h : heights) {
        const float t = (h - *low) / span;
        if (t < 0.15f) { // the pond's floor
            bgr.insert(bgr.end(), {static_cast<uint8_t>(150 + 400 * t), 90, 40});
        } else {
            // At t = 1 shade is 210 and the texel is blue 105, green 210, red 157, so no channel
            // overflows its byte.
            const auto shade = static_cast<uint8_t>(60 + 150 * t);
            bgr.insert(bgr.end(), {static_cast<uint8_t>(shade / 2), shade, static_cast<uint8_t>(shade * 3 / 4)});
        }
    }
    return bgr;
}

void WriteDemoMinimap(const std::filesystem::path& root) {
    const std::vector<uint8_t> bitmap = Bitmap24Bytes(kDemoMinimapSide, kDemoMinimapSide, BuildDemoMinimapTexels());
    std::filesystem::create_directories(root / "textures");
    std::ofstream out(root / "textures" / "demo_map.bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bitmap.data()), static_cast<std::streamsize>(bitmap.size()));
    if (!out)
        throw std::runtime_error("cannot write textures/demo_map.bmp");
}
