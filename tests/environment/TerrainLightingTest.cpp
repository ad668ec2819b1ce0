/*
 * Checks how terrain vertices get their colours from point lights, the sun, ambient light, the
 * border fade and self-shadowing. Each test loads a small map into a test zone and asks GetSector
 * for a lit sector, then reads the packed diffuse and specular words of single vertices. Point
 * lights are linked to vertices by AddLight, MoveLight and RemoveLight, which also update sectors
 * already lit. A new sun instead takes the lit state away, at once or after a countdown, so
 * GetSector must be called again before the colours are read.
 */
#include "environment/Terrain.h"

#include "app/GameSettings.h"
#include "environment/TerrainSector.h"
#include "render/Light.h"
#include "tests/environment/TerrainTestZone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Drops the top byte, so a colour can be compared apart from the alpha.
uint32_t Rgb(uint32_t diffuse) {
    return diffuse & 0xFFFFFFu;
}

// Nothing is masked: an argument above 255 would spill into the next channel.
uint32_t Bytes(uint32_t r, uint32_t g, uint32_t b) {
    return (r << 16) | (g << 8) | b;
}

// A point light of the colour at the position reaching `range` units; the
// test keeps one reference so the terrain's release never frees it.
struct STestLight {
    CLight light;
    STestLight(int32_t key, const CVector3& colour, const CVector3& position, float range) {
        light.SetPointLight(colour, position);
        // The range is kept in three forms that must agree; a range of 8 gives 64 and 1/64. It
        // must not be 0, because of the division.
        light.record.range = range;
        light.squaredRange = range * range;
        light.inverseSquaredRange = 1.0f / (range * range);
        light.key = key;
        light.refCount = 1;
    }
};

// Sets the global fog distance for one scope. The member initialiser of `saved` runs before the
// constructor body, so it holds the old value, and nested scopes unwind in the right order.
struct SBorderFog {
    float saved = GetGameSettings().BorderFogDistance;
    explicit SBorderFog(float distance) { GetGameSettings().BorderFogDistance = distance; }
    ~SBorderFog() { GetGameSettings().BorderFogDistance = saved; }
};

TEST(TerrainLighting, TwoLightsOnAVertexGiveThePerChannelMaximum) {
    SBorderFog fog(4.0f);
    STerrainTestZone zone;
    STerrainZone map;
    map.map.sectorsX = 2;
    map.map.sectorsY = 2;
    ASSERT_EQ(zone.Load(map), 1);
    CTerrain& terrain = zone.terrain;
    CTerrainSector* sector = terrain.GetSector(0, 0, CTerrainSector::kLit, true);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector->Record(0, 10, 10).diffuse, 0xFF000000u);

    // Both lights hang 2 units above vertex (10, 10), so its squared distance is 4 and the squared
    // range 64.
    STestLight red(1, {0.8f, 0.2f, 0.0f}, {10.0f, 10.0f, 2.0f}, 8.0f);
    STestLight green(2, {0.1f, 0.6f, 0.4f}, {10.0f, 10.0f, 2.0f}, 8.0f);
    terrain.AddLight(&red.light);
    terrain.AddLight(&green.light);
    EXPECT_EQ(red.light.refCount, 2);
    // Attenuation 1 - 4/64 = 0.9375: (0.75, 0.1875, 0) and (0.09375, 0.5625, 0.375).
    const STerrainVertexRecord& vertex = sector->Record(0, 10, 10);
    EXPECT_EQ(vertex.lights.size(), 2u);
    // Red max(0.75, 0.09375) x 255 = 191.25 -> 191, green 0.5625 x 255 = 143.4 -> 143, blue 95.6
    // -> 95. Adding the lights would give 215 for red.
    EXPECT_EQ(Rgb(vertex.diffuse), Bytes(191, 143, 95));
    EXPECT_EQ(vertex.diffuse >> 24, 255u);
    // Neither light is additive, so specular has no colour; its alpha of 255 means no border fade
    // here.
    EXPECT_EQ(vertex.specular, 0xFF000000u);
    // A sector built after the lights were added takes them too.
    const CTerrainSector* later = terrain.GetSector(1, 0, CTerrainSector::kLit, true);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->Record(0, 0, 10).lights.empty()); // 22 units away

    terrain.RemoveLight(&red.light);
    EXPECT_EQ(red.light.refCount, 1);
    // The vertex is worked out again from the lights still linked to it: green alone gives red
    // 0.09375 x 255 = 23.9 -> 23.
    EXPECT_EQ(Rgb(sector->Record(0, 10, 10).diffuse), Bytes(23, 143, 95));
    terrain.RemoveLight(&green.light);
    EXPECT_EQ(sector->Record(0, 10, 10).diffuse, 0xFF000000u);
    EXPECT_TRUE(sector->Record(0, 10, 10).lights.empty());
}

TEST(TerrainLighting, LightReachEndsBeforeTheRangeAndAdditiveLightsGoToSpecular) {
    SBorderFog fog(4.0f);
    STerrainTestZone zone;
    ASSERT_EQ(zone.Load(STerrainZone{}), 1);
    CTerrain& terrain = zone.terrain;
    CTerrainSector* sector = terrain.GetSector(0, 0, CTerrainSector::kLit, true);
    STestLight reach(1, {1.0f, 1.0f, 1.0f}, {20.0f, 10.0f, 0.0f}, 3.0f);
    terrain.AddLight(&reach.light);
    EXPECT_EQ(sector->Record(0, 22, 10).lights.size(), 1u);
    EXPECT_TRUE(sector->Record(0, 23, 10).lights.empty()); // exactly at the range
    EXPECT_TRUE(sector->Record(0, 20, 13).lights.empty());

    STestLight glow(2, {0.5f, 0.0f, 0.0f}, {5.0f, 5.0f, 1.0f}, 4.0f);
    glow.light.flags |= CTerrain::kAdditiveLight;
    terrain.AddLight(&glow.light);
    // 1 - 1/16 = 0.9375 of 0.5: 0.46875 -> 119 in both colours.
    EXPECT_EQ(Rgb(sector->Record(0, 5, 5).diffuse), Bytes(119, 0, 0));
    // Vertex (5, 5) is 5 units from two edges, which a fog distance of 4 leaves unfaded, so the
    // alpha stays 255.
    EXPECT_EQ(sector->Record(0, 5, 5).specular, 0xFF000000u | Bytes(119, 0, 0));
    EXPECT_TRUE(sector->additiveLights);

    // Moving a light relinks the vertices of both places.
    terrain.MoveLight(&reach.light, {-10.0f, 0.0f, 0.0f});
    // The vector is an offset, not a new position: the light goes from x = 20 to x = 10, straight
    // onto vertex (10, 10), and leaves (22, 10) 12 units away.
    EXPECT_TRUE(sector->Record(0, 22, 10).lights.empty());
    EXPECT_EQ(sector->Record(0, 10, 10).lights.size(), 1u);
    // Both lights must be gone before the loop below, which expects every vertex of the sector to
    // have no light.
    terrain.RemoveLight(&reach.light);
    terrain.RemoveLight(&glow.light);

    // A light reaching no vertex links nothing.
    STestLight tiny(3, {1.0f, 1.0f, 1.0f}, {10.5f, 10.5f, 5.0f}, 0.5f);
    terrain.AddLight(&tiny.light);
    // A sector of 32 units has 33 vertices a side, as both edges count. The closest ones are 0.7
    // units away across the ground alone, already more than the range of 0.5.
    for (int32_t j = 0; j < 33; ++j)
        for (int32_t i = 0; i < 33; ++i)
            EXPECT_TRUE(sector->Record(0, i, j).lights.empty());
    terrain.RemoveLight(&tiny.light);
}

TEST(TerrainLighting, ColoursAreCutNotRoundedAndBordersFade) {
    SBorderFog fog(8.0f);
    STerrainTestZone zone;
    ASSERT_EQ(zone.Load(STerrainZone{}), 1);
    CTerrain& terrain = zone.terrain;
    CLight sun(CLight::kDirectionalKind);
    // Light falling straight down on flat ground arrives in full, so the sun counts as 0.3 in each
    // channel.
    sun.SetDirectionalLight({0.3f, 0.3f, 0.3f}, {0.0f, 0.0f, -1.0f});
    terrain.SetSunLight(&sun, {0.5f, 0.25f, 0.999f, 1.0f});
    const CTerrainSector* sector = terrain.GetSector(0, 0, CTerrainSector::kLit, true);
    ASSERT_NE(sector, nullptr);
    // max(sun 0.3, ambient): 127.5 -> 127, 0.3 x 255 = 76.5 -> 76, 254.7 -> 254.
    EXPECT_EQ(Rgb(sector->Record(0, 16, 16).diffuse), Bytes(127, 76, 254));
    // 9 units from every edge is inside the fog band's inner edge: no fade.
    EXPECT_EQ(terrain.GetBorderFade(9.0f, 9.0f), 255);
    EXPECT_EQ(terrain.GetBorderFade(23.0f, 23.0f), 255);
    // 8.5 units beyond the inner rectangle: all faded.
    EXPECT_EQ(terrain.GetBorderFade(0.5f, 16.0f), 0);
    // 3 of 8 units: 95.625 rounds to 96 for queries, is cut to 95 for lighting.
    EXPECT_EQ(terrain.GetBorderFade(6.0f, 16.0f), 255 - 96);
    // The last argument asks for the cut value used in lighting: 255 - 95 = 160, where the query
    // above gives 159.
    EXPECT_EQ(terrain.BorderFade(6.0f, 16.0f, true), 255 - 95);
    EXPECT_EQ(sector->Record(0, 6, 16).specular >> 24, 255u - 95u);
    {
        // Distance 0 means no fade even in the corner. The scope ends before the next check, so
        // the distance is 8 again and the 255 there comes from the cleared option alone.
        SBorderFog none(0.0f);
        EXPECT_EQ(terrain.GetBorderFade(0.0f, 0.0f), 255);
    }
    terrain.options &= ~CTerrain::kBorderFade;
    EXPECT_EQ(terrain.GetBorderFade(0.0f, 0.0f), 255);
}

TEST(TerrainLighting, SunChangesAreSpreadOverTheInterval) {
    STerrainTestZone zone;
    STerrainZone map;
    map.map.sectorsX = 2;
    map.map.sectorsY = 2;
    ASSERT_EQ(zone.Load(map), 1);
    CTerrain& terrain = zone.terrain;
    CLight sun(CLight::kDirectionalKind);
    sun.SetDirectionalLight({0.3f, 0.3f, 0.3f}, {0.0f, 0.0f, -1.0f});
    std::array<CTerrainSector*, 4> sectors{};
    for (int32_t k = 0; k < 4; ++k)
        sectors[static_cast<size_t>(k)] = terrain.GetSector(k % 2, k / 2, CTerrainSector::kLit, true);
    // Reads the state bit directly, because asking GetSector for a lit sector would relight it and
    // hide the change.
    const auto lit = [&](int32_t k) { return (sectors[static_cast<size_t>(k)]->state & CTerrainSector::kLit) != 0; };

    terrain.SetRelightInterval(10);
    terrain.SetSunLight(&sun, {0.1f, 0.1f, 0.1f, 1.0f});
    // k x 9 / 4 to the nearest, halves to even: 0, 2.25 -> 2, 4.5 -> 4, 6.75 -> 7.
    EXPECT_FALSE(lit(0));
    EXPECT_EQ(sectors[1]->relightCountdown, 2);
    EXPECT_EQ(sectors[2]->relightCountdown, 4);
    EXPECT_EQ(sectors[3]->relightCountdown, 7);
    terrain.Segment();
    EXPECT_TRUE(lit(1));
    terrain.Segment();
    // The countdown of 2 has run out after two ticks, while sector 2 still has two to go.
    EXPECT_FALSE(lit(1));
    EXPECT_TRUE(lit(2));
    // Drawing (or any lit query) relights with the new sun.
    terrain.GetSector(1, 0, CTerrainSector::kLit, true);
    EXPECT_TRUE(lit(1));
    EXPECT_EQ(Rgb(sectors[1]->Record(0, 3, 3).diffuse), Bytes(76, 76, 76));

    // The terrain re-applies the sun every interval by itself.
    for (int32_t k = 0; k < 4; ++k)
        terrain.GetSector(k % 2, k / 2, CTerrainSector::kLit, true);
    // With the two ticks above these make 10, a full interval. Sector 0 was relit just before, so
    // losing its lit state shows that the sun was applied again.
    for (int32_t t = 0; t < 8; ++t)
        terrain.Segment();
    EXPECT_FALSE(lit(0));

    // No interval: everything relights at once.
    for (int32_t k = 0; k < 4; ++k)
        terrain.GetSector(k % 2, k / 2, CTerrainSector::kLit, true);
    terrain.SetRelightInterval(0);
    terrain.SetSunLight(&sun, {0.2f, 0.2f, 0.2f, 1.0f});
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_FALSE(lit(k)) << k;
}

TEST(TerrainLighting, SelfShadowingDarkensWhatTheGroundHidesFromALowSun) {
    STerrainTestZone zone;
    STerrainZone map;
    // A wall 30 high at x = 20 to 22. The sun stands in the east and its rays climb 0.2 per unit,
    // so the ray from x = 10 is only 2 high at the wall and is blocked; x = 26 lies on the sunny
    // side.
    map.ground = [](int32_t x, int32_t) { return x >= 20 && x <= 22 ? 30.0f : 0.0f; };
    ASSERT_EQ(zone.Load(map), 1);
    CTerrain& terrain = zone.terrain;
    CLight sun(CLight::kDirectionalKind);
    const CVector3 toSun{1.0f, 0.0f, 0.2f};
    // The light's direction is the way the light travels, hence the negated vector towards the
    // sun.
    sun.SetDirectionalLight({1.0f, 1.0f, 1.0f}, {-toSun.x, -toSun.y, -toSun.z});
    terrain.SetSunLight(&sun, {0.1f, 0.1f, 0.1f, 1.0f});
    // The cosine between the upright normal of flat ground and the sun, about 0.196. Times 255 it
    // gives 50, above the ambient 25, so the sun decides the colour wherever it reaches.
    const float facing = 0.2f / std::sqrt(1.0f + 0.04f + 0.0001f);
    const uint32_t open = static_cast<uint32_t>(std::nextafter(facing, 0.0f) * 255.0f);

    terrain.options &= ~CTerrain::kSelfShadowing;
    const CTerrainSector* sector = terrain.GetSector(0, 0, CTerrainSector::kLit, true);
    ASSERT_NE(sector, nullptr);
    // Sun and ambient are both grey, so the blue byte stands for all three channels.
    const uint32_t westLit = sector->Record(0, 10, 16).diffuse & 0xFF;
    EXPECT_NEAR(static_cast<double>(westLit), open, 1.0);
    EXPECT_EQ(sector->Record(0, 26, 16).diffuse & 0xFF, westLit);

    terrain.options |= CTerrain::kSelfShadowing;
    // With interval 0, setting the sun again unlights the sector at once, so the next GetSector
    // computes it with shadowing on.
    terrain.SetRelightInterval(0);
    terrain.SetSunLight(&sun, {0.1f, 0.1f, 0.1f, 1.0f});
    sector = terrain.GetSector(0, 0, CTerrainSector::kLit, true);
    EXPECT_EQ(sector->Record(0, 10, 16).diffuse & 0xFF, 25u); // ambient only: 25.5 cut
    EXPECT_EQ(sector->Record(0, 26, 16).diffuse & 0xFF, westLit);
}

} // namespace
