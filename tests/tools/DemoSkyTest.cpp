// The demo's weather atlas as its readers sample it: the rain's streak
// triangles, the snow's flake triangles (texture v as the device takes it,
// 0 on the picture's first row) and the sprays' drop frames 12..15 (which
// the particles turn to 1 - v) each find their own picture.

#include "tools/DemoSky.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SArgb {
    int32_t a, r, g, b;
};

SArgb SampleWeatherAtlas(const SDemoPicture& picture, float u, float v) {
    const auto x = std::clamp(static_cast<int32_t>(u * static_cast<float>(picture.width)), 0,
                              static_cast<int32_t>(picture.width) - 1);
    const auto y = std::clamp(static_cast<int32_t>(v * static_cast<float>(picture.height)), 0,
                              static_cast<int32_t>(picture.height) - 1);
    const uint32_t argb = picture.pixels[static_cast<size_t>(y) * picture.width + static_cast<size_t>(x)];
    return {static_cast<int32_t>(argb >> 24), static_cast<int32_t>((argb >> 16) & 0xFF),
            static_cast<int32_t>((argb >> 8) & 0xFF), static_cast<int32_t>(argb & 0xFF)};
}

TEST(DemoSky, RainSnowAndSpraysEachReadTheirOwnPartOfTheWeatherAtlas) {
    const SDemoPicture* atlas = nullptr;
    const std::vector<SDemoPicture> pictures = BuildDemoSkyPictures();
    for (const SDemoPicture& picture : pictures)
        if (picture.name == "RainSnow.mmp")
            atlas = &picture;
    ASSERT_NE(atlas, nullptr);

    const auto pale = [](SArgb c) { return c.a > 64 && c.b >= c.r && c.g >= c.r - 10 && c.r > 150; };
    const auto red = [](SArgb c) { return c.a > 64 && c.r > c.g + 60 && c.r > c.b + 60; };
    // Where each reader's shape is most opaque: the streak's middle just
    // below its top edge, the flake's middle, the drop's centre.
    const struct {
        const char* what;
        float u, v; // within tile t: u + t / 4
        bool (*looks)(SArgb);
    } rows[] = {
        {"rain streak", 0.125f, 0.8f, +pale},
        {"snow flake", 0.125f, 0.6f, +pale},
    };
    for (const auto& row : rows)
        for (int32_t tile = 0; tile < 4; ++tile) {
            const SArgb c = SampleWeatherAtlas(*atlas, row.u + 0.25f * static_cast<float>(tile), row.v);
            EXPECT_TRUE(row.looks(c)) << row.what << ", tile " << tile << ": " << c.a << " " << c.r << " " << c.g << " "
                                      << c.b;
        }

    // The spray drops of frames 12..15, one blood colour each: red, dark
    // red, green and a pale ichor.
    const auto green = [](SArgb c) { return c.a > 64 && c.g > c.r + 40 && c.g > c.b + 40; };
    const auto ichor = [](SArgb c) { return c.a > 64 && c.r > 140 && c.g > 130 && c.b + 40 < c.r; };
    const struct {
        int32_t frame;
        bool (*looks)(SArgb);
    } drops[] = {{12, +red}, {13, +red}, {14, +green}, {15, +ichor}};
    for (const auto& drop : drops) {
        const float u = 0.125f + 0.25f * static_cast<float>(drop.frame - 12);
        const SArgb c = SampleWeatherAtlas(*atlas, u, 1.0f - 0.875f);
        EXPECT_TRUE(drop.looks(c)) << "drop of frame " << drop.frame << ": " << c.a << " " << c.r << " " << c.g << " "
                                   << c.b;
    }
    const SArgb brighter = SampleWeatherAtlas(*atlas, 0.125f, 0.125f);
    const SArgb darker = SampleWeatherAtlas(*atlas, 0.375f, 0.125f);
    EXPECT_GT(brighter.r, darker.r + 30) << "the second red is the darker";
}

} // namespace
