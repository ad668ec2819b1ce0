/*
 * Loads the generated demo and main menu zones and checks what the terrain makes of them. The test
 * first asks for every sector as lit and counts water vertices, animated tiles and tilted ground
 * normals over the whole map. It then picks one sector with water and runs ticks until a vertex of
 * its surface has moved.
 */
#include "environment/Terrain.h"

#include "environment/TerrainSector.h"
#include "tests/environment/TerrainTestZone.h"
#include "tools/DemoMainMenuZone.h"
#include "tools/DemoZone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The demo zone's map archive as the terrain reads it: its pond has lit,
// waving water whose surface tiles animate, its hills have tilted normals.
TEST(TerrainDemo, TheDemoZoneHasWaterThatWavesAndLitHills) {
    STerrainTestZone zone;
    ASSERT_EQ(zone.Load(BuildDemoMap(), "demo.mpr"), 1);
    CTerrain& terrain = zone.terrain;
    EXPECT_EQ(terrain.mapName, "demo");
    EXPECT_EQ(terrain.GetMapWidth(), 128);
    EXPECT_EQ(terrain.atlasCount, 2);
    ASSERT_EQ(terrain.waterKinds.size(), 1u);
    EXPECT_GT(terrain.waterKinds[0].waveFactor, 0.0f);
    EXPECT_GT(terrain.waterKinds[0].alpha, 0);

    int32_t waterVertices = 0;
    int32_t animatedTiles = 0;
    int32_t tilted = 0;
    for (int32_t r = 0; r < terrain.sectorsY; ++r)
        for (int32_t c = 0; c < terrain.sectorsX; ++c) {
            CTerrainSector* sector = terrain.GetSector(c, r, CTerrainSector::kLit, true);
            ASSERT_NE(sector, nullptr);
            animatedTiles += static_cast<int32_t>(sector->animated.size());
            for (int32_t j = 0; j < kSectorSide; ++j)
                for (int32_t i = 0; i < kSectorSide; ++i) {
                    // Layer 1 holds the water and layer 0 the ground. HasWater() comes first so
                    // that water records are read only in sectors that have them.
                    if (sector->HasWater() && sector->Record(1, i, j).waterKind != kNoWater)
                        ++waterVertices;
                    if (std::abs(sector->Record(0, i, j).normal.x) > 0.05f)
                        ++tilted;
                }
        }
    EXPECT_GT(waterVertices, 50);
    EXPECT_GT(animatedTiles, 10);
    EXPECT_GT(tilted, 100);

    // The waves move the water's colour and height from tick to tick.
    CTerrainSector* pond = nullptr;
    // s is used without a null check because the loop above has already obtained each of these
    // sectors.
    for (int32_t r = 0; r < terrain.sectorsY && !pond; ++r)
        for (int32_t c = 0; c < terrain.sectorsX && !pond; ++c)
            if (CTerrainSector* s = terrain.GetSector(c, r, CTerrainSector::kLit, false); s->HasWater())
                pond = s;
    ASSERT_NE(pond, nullptr);
    pond->viewState = CTerrainSector::kInside;
    // Adding half of 32 puts the centre in the middle of the sector: column 2 would give x = 2 *
    // 32 + 16 = 80.
    terrain.SetViewArea(static_cast<float>(pond->column * 32 + 16), static_cast<float>(pond->row * 32 + 16), 1.0f);
    terrain.SetGlobalLight({1.0f, 0.5f, 0.0f}, 0.8f);
    int32_t i = 0;
    int32_t j = 0;
    // Vertices are numbered row by row, so the remainder is the column and the quotient the row;
    // the first water vertex is taken.
    for (int32_t v = 0; v < kSectorVertexCount; ++v)
        if (pond->Record(1, v % kSectorSide, v / kSectorSide).waterKind != kNoWater) {
            i = v % kSectorSide;
            j = v / kSectorSide;
            break;
        }
    const float before = pond->Position(1, i, j).z;
    bool moved = false;
    // Any change in height counts, so the comparison is exact and the loop ends at the first tick
    // that brings one.
    for (int32_t t = 0; t < 20 && !moved; ++t) {
        terrain.Segment();
        moved = pond->Position(1, i, j).z != before;
    }
    EXPECT_TRUE(moved);

    // The main menu zone loads as well.
    STerrainTestZone menu;
    EXPECT_EQ(menu.Load(BuildDemoMainMenuMap(), "menu.mpr"), 1);
    EXPECT_EQ(menu.terrain.mapName, kDemoMainMenuZoneName);
}

} // namespace
