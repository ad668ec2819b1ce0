// The client world's frame on the real display back end (offscreen): a
// written 2 x 2-sector zone at noon with a sky dome and a tree, seen at an
// angle, read back pixel by pixel.

#include "client/WorldClient.h"

#include "client/Camera.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "models/Figure.h"
#include "models/FigureClientSpecific.h"
#include "render/Visualizator3D.h"
#include "tests/client/TopDownZoneFixture.h"
#include "tests/support/QuadFigure.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t kSize = 128;
constexpr uint32_t kTreeColour = 0xFF00FF00u;

class WorldClientOffscreenTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        if (!OpenRenderer(EBackend::Display, kSize, kSize))
            GTEST_SKIP() << "no display driver or window: " << window.GetLastError();
    }
    void BeforeWorldCloses() override {
        for (CMapObject* object : held)
            object->Release();
    }

    // The world lets go of them in TearDown, before they go.
    CFigureClientSpecific domeCompanion;
    CSkyObject dome;
    CFigureClientSpecific leavesCompanion;
    COwnedFigure leaves;
    std::vector<CMapObject*> held;
};

TEST_F(WorldClientOffscreenTest, TheZoneAtNoonShowsGroundSkyAndATree) {
    ASSERT_TRUE(GetVisualizator().HasDevice());
    LoadZone();
    LightAtNoon();

    // The dome: a wall far ahead of the eye, above the ground, its normals
    // pointing down as a dome's do (so that it is opaque and unfogged).
    domeCompanion.Create();
    dome.Create();
    dome.AttachSpecific(&domeCompanion);
    BuildQuadFigure(dome,
                    {CVector3{-2000.0f, 600.0f, 2.0f}, CVector3{2000.0f, 600.0f, 2.0f},
                     CVector3{2000.0f, 600.0f, 1500.0f}, CVector3{-2000.0f, 600.0f, 1500.0f}},
                    {0.0f, 0.0f, -1.0f});
    dome.flags |= CFigure::FlagLit;
    ++dome.refCount;
    world.GetSky()->SetFigure(&dome);
    world.GetSky()->rotate = false;

    // The tree: one upright green quad on the ground in the middle of the zone.
    auto* tree =
        dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kTreeKind, 5));
    ASSERT_NE(tree, nullptr);
    ++tree->refCount;
    held.push_back(tree);
    const float groundAtTree = world.GetTerrainHeight(32.0f, 24.0f);
    tree->localPosition = {32.0f, 24.0f, groundAtTree + 2.0f};
    leavesCompanion.Create();
    leaves.Create();
    leaves.AttachSpecific(&leavesCompanion);
    BuildQuadFigure(leaves,
                    {CVector3{-2.0f, 0.0f, -2.0f}, CVector3{2.0f, 0.0f, -2.0f}, CVector3{2.0f, 0.0f, 2.0f},
                     CVector3{-2.0f, 0.0f, 2.0f}},
                    {0.0f, -1.0f, 0.0f});
    leaves.flags |= CFigure::FlagConstantColours;
    leaves.constantDiffuse = kTreeColour;
    leaves.constantSpecular = 0xFF000000u;
    leaves.textureKind = 6;
    leaves.materialKey = 1;
    ++leaves.refCount;
    tree->AddFigure(&leaves);
    world.AddObject(tree);

    // Seen from the south, low enough that the horizon is in view.
    GetCamera().PlaceAt({32.0f, -40.0f, 20.0f}, {32.0f, 32.0f, 0.0f});

    SPicture picture;
    ASSERT_TRUE(DrawFrame(picture));
    const uint32_t clear = GetVisualizator().fogColor & 0xFFFFFFu;
    ASSERT_EQ(picture.width, kSize);
    ASSERT_EQ(picture.height, kSize);
    const auto pixel = [&](const CVector3& at) { return picture.At(at); };

    // Ground where the terrain projects, left and right of the tree.
    for (const CVector3& ground : {CVector3{12.0f, 20.0f, 0.0f}, CVector3{52.0f, 40.0f, 0.0f}}) {
        const CVector3 at = ScreenOf({ground.x, ground.y, world.GetTerrainHeight(ground.x, ground.y)});
        ASSERT_TRUE(at.x >= 0.0f && at.x < kSize && at.y >= 0.0f && at.y < kSize);
        EXPECT_NE(pixel(at), clear) << "ground at " << ground.x << ", " << ground.y;
    }
    // One pixel above the horizon (a point far ahead at eye height, raised a pixel): the dome.
    const CVector3 horizon = ScreenOf({32.0f, 1000.0f, 20.0f});
    ASSERT_GE(horizon.y, 2.0f);
    EXPECT_NE(pixel({horizon.x, horizon.y - 1.0f, 0.0f}), clear) << std::hex << pixel(horizon);
    // The tree covers its projected centre.
    EXPECT_EQ(pixel(ScreenOf(tree->localPosition)), kTreeColour & 0xFFFFFFu)
        << std::hex << pixel(ScreenOf(tree->localPosition));
}

} // namespace
