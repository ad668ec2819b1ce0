// The client world's frame on the real display back end (offscreen): a
// written 2 x 2-sector zone at noon with a sky dome and a tree, seen at an
// angle, read back pixel by pixel.

#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "models/Figure.h"
#include "models/FigureClientSpecific.h"
#include "tests/support/QuadFigure.h"
#include "platform/GraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/LightFileWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int32_t kSize = 128;
constexpr uint32_t kTreeColour = 0xFF00FF00u;

class WorldClientOffscreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<SDisplayDriver> drivers;
        GetGraphicsBackend().EnumerateDrivers(drivers);
        if (drivers.empty())
            GTEST_SKIP() << "the display back end lists no driver";
        if (!window.Create("world", kSize, kSize))
            GTEST_SKIP() << "no window: " << window.GetLastError();
        UseServerTestResources();
        savedSettings = GetGameSettings();
        world.Create();
        savedWork = WorkPath;
        WorkPath = zoneDir.Path().string() + "/";

        CCamera& camera = GetCamera();
        camera.nearClipDistance = 1.0f;
        camera.farClipDistance = 2000.0f;
        camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        camera.focus = {32.0f, 32.0f, 0.0f};

        settings.FullScreen = 0;
        settings.VideoWidth = kSize;
        settings.VideoHeight = kSize;
        CVisualizator3D& renderer = GetVisualizator();
        renderer.Create(&window, settings);
        started = renderer.HasDevice();
        renderer.SetActive(true);
        renderer.ApplyCamera({0, 0, kSize, kSize}, 0.0f);
        world.InitGraphics(renderer.GetDevice());
    }
    void TearDown() override {
        if (!started) {
            window.Destroy();
            return;
        }
        if (world.GetSky())
            world.GetSky()->SetFigure(nullptr);
        for (CMapObject* object : held)
            object->Release();
        CVisualizator3D& renderer = GetVisualizator();
        renderer.Destroy();
        world.Destroy();
        window.Destroy();
        SetProjectionSource(nullptr);
        WorkPath = savedWork;
        GetGameSettings() = savedSettings;
    }

    CVector3 ScreenOf(const CVector3& point) const {
        CMatrix4 screen;
        CMatrix4::Multiply(screen, GetVisualizator().pipeline->Top(CTLPipeline::kStackScreen),
                           CWorldClient::ViewMatrixOf(GetCamera()));
        const auto row = [&](int32_t r) {
            return screen.m[r][0] * point.x + screen.m[r][1] * point.y + screen.m[r][2] * point.z + screen.m[r][3];
        };
        const float w = row(3);
        return {row(0) / w, row(1) / w, row(2) / w};
    }

    CWindow window;
    CGameSettings settings;
    CGameSettings savedSettings;
    CTempDir zoneDir;
    std::string savedWork;
    // The figures outlive the world that draws them.
    CFigureClientSpecific domeCompanion;
    CSkyObject dome;
    CFigureClientSpecific leavesCompanion;
    COwnedFigure leaves;
    CWorldClient world;
    std::vector<CMapObject*> held;
    bool started = false;
};

TEST_F(WorldClientOffscreenTest, TheZoneAtNoonShowsGroundSkyAndATree) {
    ASSERT_TRUE(started);
    zoneDir.WriteFile("maps/zone.mpr", BuildTerrainArchive(TwoByTwoZone()));
    ASSERT_EQ(world.GetTerrain()->LoadMap("zone.mpr", "ruvev", false), 1);
    CLightFileWriter lights;
    for (int32_t hour : {0, 12, 23}) {
        lights.Set(CLightFileWriter::ESection::Sunlight, hour, 255, 250, 230);
        lights.Set(CLightFileWriter::ESection::Ambient, hour, 110, 110, 110);
        lights.Set(CLightFileWriter::ESection::Sky, hour, 90, 140, 220);
    }
    lights.WriteFile(zoneDir.Path() / "config" / "LightsNoon.ini");
    ASSERT_EQ(world.LoadLightsIni("LightsNoon.ini"), 1);
    world.SetTime(12.0f);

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

    CVisualizator3D& renderer = GetVisualizator();
    world.ApplyLighting();
    const uint32_t clear = renderer.fogColor & 0xFFFFFFu;
    ASSERT_EQ(renderer.BeginScene(), 1);
    EXPECT_EQ(world.Draw(), 1);
    renderer.EndScene();

    std::vector<std::byte> pixels;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(renderer.GetDevice()->Device().ReadPixels(pixels, width, height));
    ASSERT_EQ(width, kSize);
    ASSERT_EQ(height, kSize);
    const auto pixel = [&](const CVector3& at) {
        const int32_t x = std::clamp(static_cast<int32_t>(std::floor(at.x)), 0, kSize - 1);
        const int32_t y = std::clamp(static_cast<int32_t>(std::floor(at.y)), 0, kSize - 1);
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4, 4);
        return value & 0xFFFFFFu;
    };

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
