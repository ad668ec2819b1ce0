#include "environment/Terrain.h"

#include "environment/TerrainSector.h"
#include "tests/environment/TerrainTestZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

float Stored(float height) {
    return static_cast<float>(TerrainHeightWord(height, 64.0f)) * 64.0f * (1.0f / 65534.0f);
}

TEST(Terrain, HeightsAtVerticesAreTheStoredWordsTimesTheScale) {
    STerrainTestZone zone;
    const STerrainZone map = TwoByTwoZone();
    ASSERT_EQ(zone.Load(map), 1);
    EXPECT_EQ(zone.terrain.GetMapWidth(), 64);
    EXPECT_EQ(zone.terrain.GetMapHeight(), 64);
    for (const auto& [x, y] : {std::pair{0, 0}, {5, 7}, {31, 31}, {32, 32}, {33, 2}, {40, 12}, {62, 63}, {63, 10}}) {
        EXPECT_EQ(zone.terrain.GetHeight(static_cast<float>(x), static_cast<float>(y)), Stored(map.ground(x, y)))
            << x << "," << y;
        const CVector3* vertex = zone.terrain.GetVertex(x, y, 0);
        ASSERT_NE(vertex, nullptr);
        EXPECT_EQ(vertex->x, static_cast<float>(x));
        EXPECT_EQ(vertex->z, Stored(map.ground(x, y)));
    }
    // Between vertices the ground is the plane of the triangle.
    EXPECT_NEAR(zone.terrain.GetHeight(10.25f, 20.5f), 0.25f * 10.25f + 0.125f * 20.5f, 1e-3f);
    // A stored 65534 is the scale itself.
    EXPECT_EQ(static_cast<float>(65534) * 64.0f * (1.0f / 65534.0f), 64.0f);
}

TEST(Terrain, OutsideTheMapHeightsAreZeroAndTheKindIsOutside) {
    STerrainTestZone zone;
    ASSERT_EQ(zone.Load(TwoByTwoZone()), 1);
    for (const auto& [x, y] : {std::pair{-5.0f, 3.0f}, {3.0f, -0.6f}, {70.0f, 10.0f}, {10.0f, 64.6f}}) {
        EXPECT_EQ(zone.terrain.GetHeight(x, y), 0.0f) << x << "," << y;
        EXPECT_EQ(zone.terrain.GetSurfaceKind(x, y), kOutsideKind) << x << "," << y;
    }
    EXPECT_EQ(zone.terrain.GetVertex(65, 0, 0), nullptr);
    // The far edge still has vertices (from the border sectors).
    ASSERT_NE(zone.terrain.GetVertex(64, 64, 0), nullptr);
    EXPECT_EQ(zone.terrain.GetVertex(64, 64, 0)->x, 64.0f);

    CTerrain empty;
    empty.Create();
    EXPECT_EQ(empty.GetHeight(3.0f, 3.0f), 0.0f);
    EXPECT_EQ(empty.GetSurfaceKind(3.0f, 3.0f), kOutsideKind);
    EXPECT_EQ(empty.GetMapWidth(), 0);
}

TEST(Terrain, WaterHeightsDepthAndSurfaceKinds) {
    STerrainTestZone zone;
    const STerrainZone map = TwoByTwoZone();
    ASSERT_EQ(zone.Load(map), 1);
    // Tile (column c, row r) has cell (c + r) mod 16, whose kind is that number.
    EXPECT_EQ(zone.terrain.GetSurfaceKind(5.0f, 9.0f), (2 + 4) % 16);
    EXPECT_EQ(zone.terrain.GetSurfaceKind(30.0f, 50.0f), (15 + 25) % 16);
    // In the lake the water's second tile (cell 6, "water") is the surface.
    EXPECT_EQ(zone.terrain.GetSurfaceKind(44.0f, 14.0f), 6);
    float ground = 0.0f;
    float depth = 0.0f;
    zone.terrain.GetHeightAndDepth(44.0f, 14.0f, ground, depth);
    EXPECT_EQ(ground, Stored(map.ground(44, 14)));
    EXPECT_NEAR(depth, Stored(20.0f) - ground, 1e-4f);
    EXPECT_NEAR(zone.terrain.GetSurfaceHeight(44.0f, 14.0f), Stored(20.0f), 1e-4f);
    // A sector without water: no water height, so no depth.
    zone.terrain.GetHeightAndDepth(10.0f, 40.0f, ground, depth);
    EXPECT_EQ(zone.terrain.GetHeight(10.0f, 40.0f, 1), 0.0f);
    EXPECT_EQ(depth, 0.0f);
    // Water vertices outside the lake tiles have no kind and lie at 0.
    const CTerrainSector* wet = zone.terrain.GetSector(1, 0, CTerrainSector::kBuilt, true);
    ASSERT_NE(wet, nullptr);
    EXPECT_EQ(wet->Record(1, 0, 0).waterKind, kNoWater);
    EXPECT_EQ(wet->Position(1, 0, 0).z, 0.0f);
    EXPECT_EQ(wet->Record(1, 12, 12).waterKind, 0);
    EXPECT_EQ(wet->Record(1, 12, 12).alpha, 127);
    EXPECT_NEAR(wet->Record(0, 12, 12).depth, Stored(20.0f) - Stored(map.ground(44, 12)), 1e-4f);
    EXPECT_EQ(zone.terrain.GetSector(0, 0, CTerrainSector::kBuilt, true)->HasWater(), false);
}

TEST(Terrain, JitteredVerticesAreFoundByTheWalk) {
    STerrainTestZone zone;
    STerrainZone map;
    map.ground = [](int32_t x, int32_t) { return static_cast<float>(x) * 0.5f; };
    // Every vertex pushed right by almost half a unit: the nearest grid point's
    // quad does not hold points just left of a vertex.
    std::vector<std::byte> archive;
    {
        CResourceArchiveWriter writer;
        writer.Add("zone.MP", WriteTerrainMap(map.map));
        STerrainSector sector;
        for (int32_t j = 0; j < 33; ++j)
            for (int32_t i = 0; i < 33; ++i) {
                sector.ground[static_cast<size_t>(j * 33 + i)].dx = 120;
                sector.ground[static_cast<size_t>(j * 33 + i)].height = TerrainHeightWord(map.ground(i, j), 64.0f);
            }
        writer.Add("zone000000.SEC", WriteTerrainSector(sector));
        archive = writer.Build();
    }
    ASSERT_EQ(zone.Load(archive), 1);
    const float shift = 120.0f * 0.5f / 126.0f;
    for (const float x : {5.3f, 5.5f, 10.1f, 20.45f}) {
        // Ground x of the vertex grid is i + shift with height i / 2.
        EXPECT_NEAR(zone.terrain.GetHeight(x, 7.3f), (x - shift) * 0.5f, 2e-3f) << x;
    }
}

TEST(Terrain, PlaneHeightOfAFlatProjectionIsTheMean) {
    EXPECT_FLOAT_EQ(CTerrain::PlaneHeight({0, 0, 1}, {1, 0, 2}, {2, 0.001f, 6}, 0.5f, 0.0f), 9.0f * 0.33333334f);
    EXPECT_FLOAT_EQ(CTerrain::PlaneHeight({0, 0, 1}, {1, 0, 2}, {0, 1, 3}, 0.5f, 0.5f), 1.0f + 0.5f + 1.0f);
}

TEST(Terrain, ASectorUnusedFor240TicksIsTheFirstReused) {
    STerrainTestZone zone;
    STerrainZone map;
    map.map.sectorsX = 3;
    map.map.sectorsY = 3;
    ASSERT_EQ(zone.Load(map), 1);
    CTerrain& terrain = zone.terrain;
    ASSERT_NE(terrain.GetSector(0, 0, CTerrainSector::kLoaded, true), nullptr); // frame 1
    for (int32_t t = 0; t < 100; ++t)
        terrain.Segment();
    ASSERT_NE(terrain.GetSector(1, 0, CTerrainSector::kLoaded, true), nullptr); // frame 101
    for (int32_t t = 0; t < 140; ++t)
        terrain.Segment();
    // Frame 241: (0, 0) was used 240 ticks ago, which still keeps it.
    ASSERT_NE(terrain.GetSector(2, 0, CTerrainSector::kLoaded, true), nullptr);
    EXPECT_EQ(terrain.GetCachedCount(), 3);
    EXPECT_TRUE(terrain.IsCached(0, 0));
    terrain.Segment();
    // Frame 242: (0, 0) is now older than 240 ticks and gives its object.
    ASSERT_NE(terrain.GetSector(0, 1, CTerrainSector::kLoaded, true), nullptr);
    EXPECT_FALSE(terrain.IsCached(0, 0));
    EXPECT_TRUE(terrain.IsCached(1, 0));
    EXPECT_TRUE(terrain.IsCached(2, 0));
    EXPECT_TRUE(terrain.IsCached(0, 1));
    EXPECT_EQ(terrain.GetCachedCount(), 3);

    // Sectors in use are never evicted, however many there are.
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            ASSERT_NE(terrain.GetSector(c, r, CTerrainSector::kLoaded, true), nullptr);
    EXPECT_EQ(terrain.GetCachedCount(), 9);
    // A query without loading finds nothing new.
    terrain.UnloadSectors();
    EXPECT_EQ(terrain.GetSector(0, 0, CTerrainSector::kLoaded, false), nullptr);
}

TEST(Terrain, UsingASectorKeepsItAndStaleOnesGoTogether) {
    STerrainTestZone zone;
    STerrainZone map;
    map.map.sectorsX = 3;
    ASSERT_EQ(zone.Load(map), 1);
    CTerrain& terrain = zone.terrain;
    terrain.GetSector(0, 0, CTerrainSector::kLoaded, true);
    terrain.GetSector(1, 0, CTerrainSector::kLoaded, true);
    for (int32_t t = 0; t < 300; ++t) {
        terrain.Segment();
        if (t % 100 == 0)
            terrain.GetHeight(40.0f, 5.0f); // keeps (1, 0) in use
    }
    terrain.GetSector(2, 0, CTerrainSector::kLoaded, true);
    EXPECT_FALSE(terrain.IsCached(0, 0));
    EXPECT_TRUE(terrain.IsCached(1, 0));
    for (int32_t t = 0; t < 300; ++t)
        terrain.Segment();
    terrain.GetSector(0, 0, CTerrainSector::kLoaded, true);
    // Both stale sectors leave: one object reused, the other deleted.
    EXPECT_EQ(terrain.GetCachedCount(), 1);
}

TEST(Terrain, ViewAreaIsASquareOfSectorsClampedToTheMap) {
    STerrainTestZone zone;
    STerrainZone map;
    map.map.sectorsX = 4;
    map.map.sectorsY = 3;
    ASSERT_EQ(zone.Load(map), 1);
    CTerrain& terrain = zone.terrain;
    struct SRow {
        float x, y, r;
        int32_t firstRow, rows, c0, c1;
    };
    const SRow rows[] = {
        {64.0f, 48.0f, 1000.0f, 0, 3, 0, 3}, // everything
        {-500.0f, 40.0f, 10.0f, 0, 2, 0, 0}, // far west: the border column
        {500.0f, 500.0f, 1.0f, 2, 1, 3, 3},  // far north-east
        {40.0f, 40.0f, 8.0f, 1, 1, 1, 1},    // inside one sector
        {32.0f, 16.0f, 0.0f, 0, 1, 1, 1},    // 31.5 rounds to 32: the next column
    };
    for (const SRow& row : rows) {
        terrain.SetViewArea(row.x, row.y, row.r);
        EXPECT_EQ(terrain.firstRow, row.firstRow) << row.x;
        ASSERT_EQ(static_cast<int32_t>(terrain.rowFirstColumn.size()), row.rows) << row.x;
        EXPECT_EQ(terrain.rowFirstColumn[0], row.c0) << row.x;
        EXPECT_EQ(terrain.rowLastColumn[0], row.c1) << row.x;
    }
}

TEST(Terrain, WindForceSetsTheWavesAndRampsMoveOnlyKnownWater) {
    CTerrain terrain;
    terrain.Create();
    terrain.SetLightLevel(0.0f);
    EXPECT_EQ(terrain.waveAmplitude, 0.0f);
    EXPECT_EQ(terrain.phaseStep, 0.0f);
    terrain.SetGlobalLight({3.0f, 4.0f, 0.0f}, 2.0f);
    EXPECT_EQ(terrain.waveLevel, 1.0f);
    EXPECT_FLOAT_EQ(terrain.waveAmplitude, 0.3f);
    EXPECT_FLOAT_EQ(terrain.phaseStep, -std::numbers::pi_v<float> / 21.0f);
    const float a = std::asin(0.0f) + std::numbers::pi_v<float> * 0.50025016f;
    EXPECT_FLOAT_EQ(terrain.waveVector.x, 0.6f * std::numbers::pi_v<float> / 7.0f * a);
    EXPECT_FLOAT_EQ(terrain.waveVector.y, 0.8f * std::numbers::pi_v<float> / 7.0f * a);

    STerrainTestZone zone;
    const STerrainZone map = TwoByTwoZone();
    ASSERT_EQ(zone.Load(map), 1);
    CTerrainSector* wet = zone.terrain.GetSector(1, 0, CTerrainSector::kBuilt, true);
    ASSERT_NE(wet, nullptr);
    const float before = wet->Position(1, 12, 12).z;
    zone.terrain.SetRampValue(3, 5.0f); // no such kind
    zone.terrain.SetRampValue(-1, 5.0f);
    wet->ApplyRamps();
    EXPECT_EQ(wet->Position(1, 12, 12).z, before);
    zone.terrain.SetRampValue(0, 1.5f);
    zone.terrain.SetRampValue(0, 2.0f);
    EXPECT_EQ(zone.terrain.waterKinds[0].level, 2.0f);
    wet->ApplyRamps();
    EXPECT_FLOAT_EQ(wet->Position(1, 12, 12).z, before + 2.0f);
    wet->ApplyRamps();
    EXPECT_FLOAT_EQ(wet->Position(1, 12, 12).z, before + 2.0f);
    // Water without a kind stays.
    EXPECT_EQ(wet->Position(1, 0, 0).z, 0.0f);
    // A sector built later starts at the current level.
    zone.terrain.UnloadSectors();
    ASSERT_EQ(zone.Load(map), 1);
    zone.terrain.SetRampValue(0, 1.0f);
    wet = zone.terrain.GetSector(1, 0, CTerrainSector::kBuilt, true);
    EXPECT_FLOAT_EQ(wet->Position(1, 12, 12).z, before + 1.0f);
}

TEST(Terrain, AnimatedCellsAdvanceEveryThirdTickAndSwampOnlyByChance) {
    STerrainTestZone zone;
    STerrainZone map;
    map.map.cellKinds = {0, 0, 0, 0, 14, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0};
    map.map.animatedCells = {{0, 4}, {4, 4}, {8, 2}, {12, 1}};
    map.tile = [](int32_t c, int32_t) { return static_cast<uint16_t>((c % 4) * 4); };
    ASSERT_EQ(zone.Load(map), 1);
    zone.terrain.SetViewArea(16.0f, 16.0f, 1.0f);
    CTerrainSector* sector = zone.terrain.GetSector(0, 0, CTerrainSector::kLit, true);
    ASSERT_NE(sector, nullptr);
    sector->viewState = CTerrainSector::kInside;
    ASSERT_EQ(sector->animated.size(), 256u);
    std::array<int32_t, 16> moves{};
    std::vector<int32_t> frames;
    for (const SAnimatedTile& tile : sector->animated)
        frames.push_back(tile.frame);
    for (int32_t t = 0; t < 300; ++t) {
        const int32_t frame = zone.terrain.frame + 1;
        zone.terrain.Segment();
        for (size_t k = 0; k < sector->animated.size(); ++k) {
            const SAnimatedTile& tile = sector->animated[k];
            if (tile.frame != frames[k]) {
                EXPECT_EQ(frame % 3, 0);
                ++moves[static_cast<size_t>(tile.baseCell)];
                frames[k] = tile.frame;
            }
        }
    }
    // 64 tiles of each cell, 100 checks: kinds 0 and 15 always move, a frame
    // count of 1 never changes, swamp leaves frame 0 only now and then.
    EXPECT_EQ(moves[0], 6400);
    EXPECT_EQ(moves[8], 6400);
    EXPECT_EQ(moves[12], 0);
    EXPECT_GT(moves[4], 0);
    EXPECT_LT(moves[4], 6400 / 2);
}

} // namespace
