#pragma once

// The client world of the frame tests: a world of its own whose work path is
// a temporary zone folder (maps, light files and cached textures go there),
// the frame's camera looking straight down on the written 2 x 2-sector zone,
// and the renderer on either the recording device or the real display back
// end (offscreen, read back pixel by pixel). A test's SetUp picks the back
// end and the view; TearDown gives everything back in the order the world
// needs (the renderer's sun lives in the world's light manager).

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "platform/Clock.h"
#include "platform/GraphicsDevice.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "tests/environment/TerrainTestZone.h"
#include "tests/support/LightFileWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

class TopDownZoneFixture : public ::testing::Test {
protected:
    enum class EBackend { Recording, Display };

    // The world, made with the zone folder as its work path.
    void OpenWorld() {
        UseServerTestResources();
        savedSettings = GetGameSettings();
        GetGameSettings().WorkPath = zoneDir.Path().string() + "/";
        world.Create();
        savedWork = WorkPath;
        WorkPath = zoneDir.Path().string() + "/";
        worldOpen = true;

        CCamera& camera = GetCamera();
        camera.nearClipDistance = 1.0f;
        camera.farClipDistance = 2000.0f;
        camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        camera.focus = {32.0f, 32.0f, 0.0f};
    }

    // The camera straight above the point, looking down.
    static void LookDownAt(const CVector3& focus, float eyeHeight) {
        CCamera& camera = GetCamera();
        camera.localPosition = {focus.x, focus.y, focus.z + eyeHeight};
        camera.localOrientation = CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, std::numbers::pi_v<float>);
        camera.focus = focus;
    }

    // The renderer on the back end, its viewport the whole picture; the
    // recording device runs on the fixture's clock. False only when the
    // display back end lists no driver or makes no window (the test skips);
    // whether a device came up is the test's to check.
    bool OpenRenderer(EBackend backend, int32_t width, int32_t height) {
        settings.FullScreen = 0;
        if (backend == EBackend::Recording) {
            recording.emplace();
        } else {
            std::vector<platform::SDisplayDriver> drivers;
            platform::GetGraphicsBackend().EnumerateDrivers(drivers);
            if (drivers.empty() || !window.Create("world", width, height))
                return false;
            settings.VideoWidth = width;
            settings.VideoHeight = height;
        }
        CVisualizator3D& renderer = GetVisualizator();
        if (recording)
            renderer.SetClock(&clock);
        renderer.Create(&window, settings);
        rendererOpen = true;
        if (recording)
            device = recording->backend.lastDevice;
        renderer.SetActive(true);
        renderer.ApplyCamera({0, 0, width, height}, 0.0f);
        world.InitGraphics(renderer.GetDevice());
        return true;
    }

    void CloseAll() {
        CVisualizator3D& renderer = GetVisualizator();
        if (sceneBegun)
            renderer.EndScene();
        if (worldOpen && world.GetSky())
            world.GetSky()->SetFigure(nullptr);
        BeforeWorldCloses();
        if (rendererOpen) {
            renderer.Destroy();
            renderer.SetClock(nullptr);
        }
        if (worldOpen) {
            world.Destroy();
            SetProjectionSource(nullptr);
            WorkPath = savedWork;
            GetGameSettings() = savedSettings;
        }
        window.Destroy();
        recording.reset();
        sceneBegun = rendererOpen = worldOpen = false;
    }
    void TearDown() override { CloseAll(); }
    // What a test lets go of while the world still stands (objects it holds).
    virtual void BeforeWorldCloses() {}

    void BeginScene() { sceneBegun = GetVisualizator().BeginScene() == 1; }

    void LoadZone() {
        zoneDir.WriteFile("maps/zone.mpr", BuildTerrainArchive(TwoByTwoZone()));
        ASSERT_EQ(world.GetTerrain()->LoadMap("zone.mpr", "ruvev", false), 1);
    }

    struct SLightColour {
        int32_t r, g, b;
    };
    // A light file of the name with the same sun, ambient and sky at every
    // hour it names, loaded, at the hour.
    void LightEvenly(const std::string& fileName, SLightColour sun, SLightColour ambient, SLightColour sky,
                     float hour) {
        CLightFileWriter lights;
        for (int32_t named : {0, 12, 23}) {
            lights.Set(CLightFileWriter::ESection::Sunlight, named, sun.r, sun.g, sun.b);
            lights.Set(CLightFileWriter::ESection::Ambient, named, ambient.r, ambient.g, ambient.b);
            lights.Set(CLightFileWriter::ESection::Sky, named, sky.r, sky.g, sky.b);
        }
        lights.WriteFile(zoneDir.Path() / "config" / fileName);
        ASSERT_EQ(world.LoadLightsIni(fileName), 1);
        world.SetTime(hour);
    }
    // "LightsNoon.ini": a warm sun, grey ambient and a blue sky, at noon.
    void LightAtNoon() { LightEvenly("LightsNoon.ini", {255, 250, 230}, {110, 110, 110}, {90, 140, 220}, 12.0f); }

    // A draw as the frame makes it: with the camera's view on the stacks.
    template <class FDraw> int DrawInView(FDraw&& draw) {
        CTLPipeline& stacks = *GetVisualizator().pipeline;
        const CMatrix4 view = CWorldClient::ViewMatrixOf(GetCamera());
        stacks.PushMatrix(CTLPipeline::kStackScreen, view);
        stacks.PushMatrix(CTLPipeline::kStackClip, view);
        const int answer = draw();
        stacks.PopMatrix(CTLPipeline::kStackClip);
        stacks.PopMatrix(CTLPipeline::kStackScreen);
        return answer;
    }

    // Where the frame's camera puts a world point on the screen.
    static CVector3 ScreenOf(const CVector3& point) {
        CMatrix4 screen;
        CMatrix4::Multiply(screen, GetVisualizator().pipeline->Top(CTLPipeline::kStackScreen),
                           CWorldClient::ViewMatrixOf(GetCamera()));
        const auto row = [&](int32_t r) {
            return screen.m[r][0] * point.x + screen.m[r][1] * point.y + screen.m[r][2] * point.z + screen.m[r][3];
        };
        const float w = row(3);
        return {row(0) / w, row(1) / w, row(2) / w};
    }

public:
    // One whole frame of the world on the display back end, read back.
    struct SPicture {
        std::vector<std::byte> pixels;
        int32_t width = 0;
        int32_t height = 0;

        // The pixel under a screen point (clamped to the picture), without alpha.
        uint32_t At(float x, float y) const {
            const int32_t column = std::clamp(static_cast<int32_t>(std::floor(x)), 0, width - 1);
            const int32_t row = std::clamp(static_cast<int32_t>(std::floor(y)), 0, height - 1);
            uint32_t value = 0;
            std::memcpy(&value, pixels.data() + (static_cast<size_t>(row) * static_cast<size_t>(width) + column) * 4,
                        4);
            return value & 0xFFFFFFu;
        }
        uint32_t At(const CVector3& screen) const { return At(screen.x, screen.y); }
    };

protected:
    bool DrawFrame(SPicture& picture) {
        CVisualizator3D& renderer = GetVisualizator();
        world.ApplyLighting();
        if (renderer.BeginScene() != 1)
            return false;
        const int drawn = world.Draw();
        renderer.EndScene();
        return drawn == 1 && renderer.GetDevice()->Device().ReadPixels(picture.pixels, picture.width, picture.height);
    }

    std::optional<platform::CScopedRecordingBackend> recording;
    platform::CWindow window;
    CGameSettings settings;
    CGameSettings savedSettings;
    platform::CSteppedClock clock{100000};
    platform::CRecordingGraphicsDevice* device = nullptr;
    CTempDir zoneDir;
    std::string savedWork;
    CWorldClient world;
    bool worldOpen = false;
    bool rendererOpen = false;
    bool sceneBegun = false;
};
