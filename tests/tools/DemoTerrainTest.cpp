// The demo's terrain atlases as the ground samples them: each cell the demo
// zone's tiles name shows its own ground where the terrain's texture
// coordinates fall, which the drawing hands on as (u, 1 - v).

#include "environment/TerrainFiles.h"
#include "tools/DemoTerrain.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SRgb {
    int32_t r, g, b;
};

// The texel of a picture under device coordinates (v = 0 on its first row).
SRgb Sample(const SDemoPicture& picture, float u, float v) {
    const auto x = std::clamp(static_cast<int32_t>(u * static_cast<float>(picture.width)), 0,
                              static_cast<int32_t>(picture.width) - 1);
    const auto y = std::clamp(static_cast<int32_t>(v * static_cast<float>(picture.height)), 0,
                              static_cast<int32_t>(picture.height) - 1);
    const uint32_t argb = picture.pixels[static_cast<size_t>(y) * picture.width + static_cast<size_t>(x)];
    return {static_cast<int32_t>((argb >> 16) & 0xFF), static_cast<int32_t>((argb >> 8) & 0xFF),
            static_cast<int32_t>(argb & 0xFF)};
}

TEST(DemoTerrain, EveryCellTheZoneUsesShowsItsOwnGroundWhereTheTerrainSamplesIt) {
    const std::vector<SDemoPicture> pictures = BuildDemoTerrainPictures("demo");
    ASSERT_GE(pictures.size(), 2u);
    const SDemoPicture& first = pictures[0];
    const SDemoPicture& second = pictures[1];
    ASSERT_EQ(first.width, 256u);
    // Four cells of 64 a side per atlas, as the demo map declares.
    CTerrainCoordinates coordinates;
    coordinates.Build(4, 64);

    const auto green = [](SRgb c) { return c.g > c.r + 15 && c.g > c.b + 30; };
    const auto grey = [](SRgb c) { return std::abs(c.r - c.g) < 25 && std::abs(c.g - c.b) < 25 && c.r < 200; };
    const auto brown = [](SRgb c) { return c.r > c.g && c.g > c.b && c.r < 200; };
    const auto blue = [](SRgb c) { return c.b > c.r + 30 && c.b > c.g; };
    const auto sandy = [](SRgb c) { return c.r > c.b + 40 && c.g > c.b + 30; };
    const struct {
        const char* what;
        const SDemoPicture& atlas;
        int32_t cell; // within its atlas
        bool (*looks)(SRgb);
    } rows[] = {
        {"grass (the meadow)", first, 0, +green},   {"rock (the ridge)", first, 1, +grey},
        {"mud (the pond's rim)", first, 2, +brown}, {"sand", second, 0, +sandy},
        {"wave frame 0", second, 4, +blue},         {"wave frame 3", second, 7, +blue},
    };
    for (const auto& row : rows)
        for (int32_t rotation = 0; rotation < 4; ++rotation) {
            const STileCoordinates& tile = coordinates.Atlas(rotation, row.cell);
            for (size_t k = 0; k < 9; ++k) {
                const SRgb c = Sample(row.atlas, tile.u[k], 1.0f - tile.v[k]);
                EXPECT_TRUE(row.looks(c)) << row.what << ", rotation " << rotation << ", corner " << k << ": " << c.r
                                          << " " << c.g << " " << c.b;
            }
        }
}

} // namespace
