#include "environment/Terrain.h"

#include "environment/TerrainSector.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "tests/environment/TerrainTestZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using platform::SRecordedDraw;

constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 600;

// The renderer on the recording back end, looking straight down on the
// square 0..64 x 0..64 of the ground: clip x = x / 40 - 0.8, y likewise,
// depth 0.5, so the whole 2 x 2-sector zone lies inside the view. A larger
// x offset moves the ground to the right, past the view's edge.
struct SDrawFixture {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CVisualizator3D renderer;

    explicit SDrawFixture(float clipOffsetX = -0.8f) {
        renderer.device =
            CDXPtr<CDXDirect3DDevice>(new CDXDirect3DDevice(&window, nullptr, false, kWidth, kHeight, 32, 0, 1, 16, 0));
        CDXDirect3DDevice& device = *renderer.device;
        device.pipeline = CDXPtr<CTLPipeline>(new CTLPipeline(""));
        CMatrix4 view;
        view.m[0][0] = 1.0f / 40.0f;
        view.m[0][3] = clipOffsetX;
        view.m[1][1] = 1.0f / 40.0f;
        view.m[1][3] = -0.8f;
        view.m[2][2] = 0.0f;
        view.m[2][3] = 0.5f;
        CMatrix4 viewport;
        CTLPipeline::BuildViewport(viewport, {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)});
        CMatrix4 screen;
        CMatrix4::Multiply(screen, viewport, view);
        device.pipeline->PushMatrix(1, screen);
        device.pipeline->PushMatrix(2, view);
        CGeometryProcessor& processor = *device.pipeline->processor;
        processor.SetViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight));
        processor.SetProjection(CMatrix4{});
        device.Device().BeginScene();
    }
    ~SDrawFixture() { renderer.device->Device().EndScene(); }

    std::vector<SRecordedDraw>& Draws() { return recording.backend.lastDevice->draws; }
};

TEST(TerrainDraw, TheFirstPassDrawsTheGroundPerQuarterAndTheSecondTheWater) {
    SDrawFixture fixture;
    STerrainTestZone zone;
    ASSERT_EQ(zone.Load(TwoByTwoZone()), 1);
    CTerrain& terrain = zone.terrain;
    terrain.SetEyePosition({16.0f, 16.0f, 5.0f});
    terrain.SetViewArea(32.0f, 32.0f, 100.0f);
    fixture.Draws().clear();
    ASSERT_EQ(terrain.DrawPass1(fixture.renderer), 1);
    // Four sectors of four quarters; the 16 cells of the tile pattern all lie
    // in atlas texture 0, so one slot: 16 draws.
    ASSERT_EQ(fixture.Draws().size(), 16u);
    size_t triangles = 0;
    for (const SRecordedDraw& draw : fixture.Draws()) {
        EXPECT_EQ(draw.RenderState(platform::RS_SPECULARENABLE), 1u);
        triangles += draw.indices.size() / 3;
    }
    // Sector (0, 0) is near the eye: level 0, 8 triangles a tile, 64 tiles a quarter.
    const SRecordedDraw& first = fixture.Draws()[0];
    EXPECT_EQ(first.vertexCount, 64u * 9u);
    EXPECT_EQ(first.indices.size(), 64u * 24u);
    const STexturedScreenVertex corner = first.Vertex<STexturedScreenVertex>(0);
    // Ground vertex (0, 0): clip (-0.8, -0.8) on an 800 x 600 viewport.
    EXPECT_NEAR(corner.x, 400.0f - 0.8f * 400.0f, 0.5f);
    EXPECT_NEAR(corner.y, 300.0f + 0.8f * 300.0f, 0.5f);
    EXPECT_GT(triangles, 0u);
    uint32_t specular = 1;
    fixture.renderer.device->Device().GetRenderState(platform::RS_SPECULARENABLE, specular);
    EXPECT_EQ(specular, 0u);

    fixture.Draws().clear();
    ASSERT_EQ(terrain.DrawPass2(fixture.renderer), 1);
    // Only sector (1, 0) has water: its 8 x 8 lake tiles, 16 in each quarter, at level 0.
    ASSERT_EQ(fixture.Draws().size(), 4u);
    for (const SRecordedDraw& draw : fixture.Draws()) {
        EXPECT_EQ(draw.vertexCount, 16u * 9u);
        EXPECT_EQ(draw.indices.size(), 16u * 24u);
        // Water vertices carry the kind's alpha (0.5 x 255, cut).
        EXPECT_EQ(draw.Vertex<STexturedScreenVertex>(0).diffuse >> 24, 127u);
    }
}

TEST(TerrainDraw, DetailLevelsThinTheTilesAndFarSectorsStitchToNearOnes) {
    SDrawFixture fixture;
    STerrainTestZone zone;
    STerrainZone map;
    map.map.sectorsX = 2;
    map.map.sectorsY = 2;
    ASSERT_EQ(zone.Load(map), 1);
    CTerrain& terrain = zone.terrain;
    terrain.SetViewArea(32.0f, 32.0f, 100.0f);
    // Eye over sector (0, 0): level 0 there (distance 0), (1, 0) and (0, 1) at
    // 32 units (level 1 between LOD1 = 40 and LOD2 = 75 only from 40 on), so
    // raise the eye to put the neighbours between the two limits.
    terrain.SetEyePosition({16.0f, 16.0f, 30.0f});
    std::array<int32_t, 4> detail{};
    for (int32_t k = 0; k < 4; ++k)
        detail[static_cast<size_t>(k)] =
            terrain.ChooseDetail(*terrain.GetSector(k % 2, k / 2, CTerrainSector::kLit, true), {16.0f, 16.0f, 30.0f});
    EXPECT_EQ(detail, (std::array<int32_t, 4>{0, 1, 1, 1}));
    terrain.minimumDetail = 2;
    EXPECT_EQ(terrain.ChooseDetail(*terrain.GetSector(0, 0, CTerrainSector::kLit, true), {16.0f, 16.0f, 30.0f}), 2);
    terrain.minimumDetail = 0;

    fixture.Draws().clear();
    ASSERT_EQ(terrain.DrawPass1(fixture.renderer), 1);
    ASSERT_EQ(fixture.Draws().size(), 16u);
    // Sector (0, 0) at level 0 has the level-1 sector (0, 1) above it in rows:
    // its row-15 tiles (the upper two quarters) use the higher seam, 7 triangles.
    const CTerrainSector* near = terrain.GetSector(0, 0, CTerrainSector::kLit, false);
    EXPECT_TRUE(near->higherSeam);
    EXPECT_FALSE(near->lowerSeam);
    EXPECT_EQ(fixture.Draws()[0].indices.size() / 3, 64u * 8u);
    EXPECT_EQ(fixture.Draws()[2].indices.size() / 3, 56u * 8u + 8u * 7u);
    // Level 1: six vertices and four triangles a tile.
    EXPECT_EQ(fixture.Draws()[4].vertexCount, 64u * 6u);
    EXPECT_EQ(fixture.Draws()[4].indices.size() / 3, 64u * 4u);

    // Far away everything is level 2: four vertices, two triangles, no seams.
    terrain.SetEyePosition({16.0f, 16.0f, 500.0f});
    fixture.Draws().clear();
    ASSERT_EQ(terrain.DrawPass1(fixture.renderer), 1);
    for (const SRecordedDraw& draw : fixture.Draws()) {
        EXPECT_EQ(draw.vertexCount, 64u * 4u);
        EXPECT_EQ(draw.indices.size() / 3, 64u * 2u);
    }
}

// The screen area the drawn triangles cover (each index triple once).
double CoveredArea(const std::vector<SRecordedDraw>& draws) {
    double area = 0.0;
    for (const SRecordedDraw& draw : draws)
        for (size_t k = 0; k + 2 < draw.indices.size(); k += 3) {
            const STexturedScreenVertex a = draw.Vertex<STexturedScreenVertex>(draw.indices[k]);
            const STexturedScreenVertex b = draw.Vertex<STexturedScreenVertex>(draw.indices[k + 1]);
            const STexturedScreenVertex c = draw.Vertex<STexturedScreenVertex>(draw.indices[k + 2]);
            area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
        }
    return area;
}

// Sector (1, 0) reaches past the right edge of the view: its left quarters
// lie inside and are drawn as they are, its right quarters are clipped. The
// column of vertices the two share must reach each draw in that draw's own
// form, so the ground covers its part of the screen exactly once, without
// gaps or stretched triangles, whichever quarter was transformed last.
TEST(TerrainDraw, QuartersInsideAndAcrossTheEdgeMeetWithoutGaps) {
    // Ground x 0..64 at clip -0.25..1.35: screen x 300..800 shows; y 0..64 at screen 540..60.
    SDrawFixture fixture(-0.25f);
    STerrainTestZone zone;
    ASSERT_EQ(zone.Load(TwoByTwoZone()), 1);
    CTerrain& terrain = zone.terrain;
    terrain.SetViewArea(32.0f, 32.0f, 100.0f);
    for (const float eyeHeight : {5.0f, 30.0f, 500.0f}) {
        SCOPED_TRACE(eyeHeight);
        terrain.SetEyePosition({16.0f, 16.0f, eyeHeight});
        fixture.Draws().clear();
        ASSERT_EQ(terrain.DrawPass1(fixture.renderer), 1);
        const CTerrainSector* edge = terrain.GetSector(1, 0, CTerrainSector::kLit, false);
        ASSERT_EQ(edge->quarterView[0], CTerrainSector::kInside);
        ASSERT_EQ(edge->quarterView[1], CTerrainSector::kCrossing);
        EXPECT_NEAR(CoveredArea(fixture.Draws()), 500.0 * 480.0, 500.0 * 480.0 * 0.002);
    }
}

TEST(TerrainDraw, SectorsOutsideTheViewAreNotDrawnAndNothingWithoutAMap) {
    SDrawFixture fixture;
    STerrainTestZone zone;
    EXPECT_EQ(zone.terrain.DrawPass1(fixture.renderer), 1);
    EXPECT_TRUE(fixture.Draws().empty());

    STerrainZone map;
    map.map.sectorsX = 4;
    ASSERT_EQ(zone.Load(map), 1);
    zone.terrain.SetEyePosition({16.0f, 16.0f, 500.0f});
    zone.terrain.SetViewArea(64.0f, 16.0f, 200.0f);
    ASSERT_EQ(zone.terrain.DrawPass1(fixture.renderer), 1);
    // Columns 0 and 1 are in view (0..64); column 2 crosses the edge at 72
    // and is clipped; column 3 lies outside.
    EXPECT_EQ(zone.terrain.GetSector(3, 0, CTerrainSector::kLit, false)->viewState, CTerrainSector::kOutside);
    EXPECT_EQ(zone.terrain.GetSector(2, 0, CTerrainSector::kLit, false)->viewState, CTerrainSector::kCrossing);
    EXPECT_GE(fixture.Draws().size(), 8u);
    EXPECT_LE(fixture.Draws().size(), 12u);
    // Clipped draws keep the cut-off corners in the array but use only what lies on screen.
    for (const SRecordedDraw& draw : fixture.Draws())
        for (const uint16_t v : draw.indices)
            EXPECT_LE(draw.Vertex<STexturedScreenVertex>(v).x, static_cast<float>(kWidth) + 0.5f);
}

} // namespace
