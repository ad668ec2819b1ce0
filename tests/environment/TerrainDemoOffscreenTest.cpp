// The demo zone's ground on the real display back end (offscreen), seen
// through the game's camera as a player sees it: with the demo's own tile
// textures and light file, nothing of the clear (sky) colour may show below
// the horizon, and the ground's colours must be the meadow the minimap shows;
// rain and snow over it must look like rain and snow. A failing picture is
// kept as a bitmap beside the test's files.

#include "client/Camera.h"
#include "client/WorldClient.h"
#include "environment/Terrain.h"
#include "environment/Weather.h"
#include "render/Visualizator3D.h"
#include "tests/client/TopDownZoneFixture.h"
#include "tests/environment/DemoTexturesFolder.h"
#include "tests/support/BitmapWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tools/DemoLights.h"
#include "tools/DemoMinimap.h"
#include "tools/DemoZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

struct SRgb {
    int32_t r = 0, g = 0, b = 0;
};

SRgb Split(uint32_t pixel) {
    return {static_cast<int32_t>((pixel >> 16) & 0xFF), static_cast<int32_t>((pixel >> 8) & 0xFF),
            static_cast<int32_t>(pixel & 0xFF)};
}

class TerrainDemoOffscreenTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        WriteDemoTextures(ServerTestResourcesFolder().Path());
        OpenWorld();
        if (!OpenRenderer(EBackend::Display, kWidth, kHeight))
            GTEST_SKIP() << "no display driver or window: " << window.GetLastError();
        ASSERT_TRUE(GetVisualizator().HasDevice());
        zoneDir.WriteFile("maps/demo.mpr", BuildDemoMap());
        WriteDemoLights(zoneDir.Path());
        ASSERT_EQ(world.LoadLightsIni("LightsRuvev.ini"), 1);
        world.SetTime(10.0f);
        ASSERT_EQ(world.GetTerrain()->LoadMap("demo.mpr", "ruvev", false), 1);

        CCamera& camera = GetCamera();
        savedCameraSettings = camera.settings;
        cameraTaken = true;
        CGameSettings& game = GetGameSettings();
        camera.ApplySettings(game, game.NearClipDistance, game.FarClipDistance,
                             2.0f * std::numbers::pi_v<float> / 7.0f);
        camera.SetClientWorld(&world);
        camera.SetGroundExtent(128.0f, 128.0f);
    }
    void BeforeWorldCloses() override {
        if (!cameraTaken)
            return;
        GetCamera().SetClientWorld(nullptr);
        GetCamera().settings = savedCameraSettings;
    }

    // The camera around a focus on the ground as the game places it.
    void LookAt(float x, float y, float heading, float pitch, float distance) {
        CCamera& camera = GetCamera();
        camera.SetFixed(false);
        camera.MoveTo({x, y, 0.0f});
        camera.SetDistanceAndPitch({distance, {}, pitch});
        camera.SetAngle(heading);
        camera.KeepAboveGround();
        world.GetTerrain()->SetEyePosition(camera.localPosition);
    }

    // Writes the picture as "<name>.bmp" into the tests' temporary folder.
    void Keep(const SPicture& picture, const std::string& name) {
        std::vector<uint8_t> bgr;
        for (int32_t y = picture.height - 1; y >= 0; --y)
            for (int32_t x = 0; x < picture.width; ++x) {
                const SRgb c = Split(picture.At(static_cast<float>(x), static_cast<float>(y)));
                bgr.insert(bgr.end(),
                           {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r)});
            }
        const std::vector<uint8_t> bytes = Bitmap24Bytes(picture.width, picture.height, bgr);
        const char* folder = std::getenv("QV_TEST_TMP");
        const std::filesystem::path path = std::filesystem::path(folder ? folder : ".") / (name + ".bmp");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::cout << "picture kept at " << path << "\n";
    }

    CGameSettings* savedCameraSettings = nullptr;
    bool cameraTaken = false;
};

// Seen through the game's camera from several places and headings (across
// sector and quarter borders, the view's edges cutting through sectors), the
// ground shows no clear colour between its tiles, and its colour is the
// meadow's that the minimap shows.
TEST_F(TerrainDemoOffscreenTest, TheMeadowIsGreenGroundWithoutGapsToTheSky) {
    const std::vector<uint8_t> minimap = BuildDemoMinimapTexels();
    const auto minimapAt = [&](float x, float y) {
        const auto column = std::clamp(static_cast<int32_t>(x), 0, kDemoMinimapSide - 1);
        const auto row = std::clamp(static_cast<int32_t>(y), 0, kDemoMinimapSide - 1);
        const size_t at = (static_cast<size_t>(row) * kDemoMinimapSide + static_cast<size_t>(column)) * 3;
        return SRgb{minimap[at + 2], minimap[at + 1], minimap[at]};
    };
    const CGameSettings& game = GetGameSettings();
    // Ground nearer than this is at most half hidden by the distance fog.
    const float clearSight = (game.FogDayStartDistance + game.FarClipDistance) / 2.0f;
    constexpr float kPi = std::numbers::pi_v<float>;
    const struct {
        const char* name;
        float x, y, heading, pitch;
    } views[] = {
        {"from the west", 40.0f, 64.0f, 0.0f, kPi / 4.0f},
        {"over a sector corner", 64.0f, 96.0f, 2.3f, kPi / 4.0f},
        {"from the south-west", 30.0f, 40.0f, 4.0f, kPi / 4.0f},
        {"low, toward the hills", 40.0f, 40.0f, 0.7f, 0.35f},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        LookAt(view.x, view.y, view.heading, view.pitch, game.CameraDefaultDistanceToCarrier);
        SPicture picture;
        ASSERT_TRUE(DrawFrame(picture));
        const SRgb sky = Split(GetVisualizator().fogColor);
        const CVector3 eye = GetCamera().localPosition;
        CTerrain& terrain = *world.GetTerrain();

        int32_t skyPixels = 0;
        int32_t samples = 0;
        SRgb skyExample{};
        double sums[2][3] = {};
        for (float y = 0.0f; y <= 128.0f; y += 0.25f)
            for (float x = 0.0f; x <= 128.0f; x += 0.25f) {
                const CVector3 ground{x, y, world.GetTerrainHeight(x, y)};
                // The fog of distance and of the map's border may fade the ground into the sky's colour.
                if (CVector3::Subtract(ground, eye).Length() > clearSight || terrain.GetBorderFade(x, y) < 255)
                    continue;
                const CVector3 at = ScreenOf(ground);
                if (at.z <= 0.0f || at.z >= 1.0f || at.x < 0.0f || at.y < 0.0f || at.x >= kWidth || at.y >= kHeight)
                    continue;
                const SRgb c = Split(picture.At(at));
                ++samples;
                if (std::abs(c.r - sky.r) < 16 && std::abs(c.g - sky.g) < 16 && std::abs(c.b - sky.b) < 16) {
                    ++skyPixels;
                    skyExample = c;
                }
                // The pond's water has no place on the meadow's colour.
                if (std::hypot(x - 55.0f, y - 64.0f) < 10.0f)
                    continue;
                const SRgb m = minimapAt(x, y);
                for (const auto& [row, value] : {std::pair{0, c}, std::pair{1, m}}) {
                    sums[row][0] += value.r;
                    sums[row][1] += value.g;
                    sums[row][2] += value.b;
                }
            }
        ASSERT_GT(samples, 4000) << "the view shows the zone's ground";
        EXPECT_EQ(skyPixels, 0) << "ground pixels of the clear colour, for instance " << skyExample.r << " "
                                << skyExample.g << " " << skyExample.b;
        // The colour's direction, not its brightness: the sun lights the ground.
        const double drawnRed = sums[0][0] / sums[0][1], drawnBlue = sums[0][2] / sums[0][1];
        const double mapRed = sums[1][0] / sums[1][1], mapBlue = sums[1][2] / sums[1][1];
        EXPECT_NEAR(drawnRed, mapRed, 0.2);
        EXPECT_NEAR(drawnBlue, mapBlue, 0.2);
        EXPECT_LT(drawnRed, 0.9) << "green ground";
        if (HasFailure())
            Keep(picture, std::string("demo_ground_") + std::to_string(&view - views));
    }
}

} // namespace

namespace {

// Rain and snow over the demo zone, drawn with the demo's weather atlas:
// what they add to the picture is pale (rain's grey-blue streaks, snow's
// white flakes), never the blood red the same atlas holds for sprays.
TEST_F(TerrainDemoOffscreenTest, RainAndSnowDrawPaleOverTheMeadow) {
    const struct {
        const char* name;
        int32_t mode;
    } rows[] = {{"rain", CWeather::ModeRain}, {"snow", CWeather::ModeSnow}};
    const CGameSettings& game = GetGameSettings();
    LookAt(40.0f, 40.0f, 0.7f, 0.35f, game.CameraDefaultDistanceToCarrier);
    SPicture dry;
    ASSERT_TRUE(DrawFrame(dry));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.GetWeather().SetMode(row.mode, 0.0f);
        SPicture wet;
        ASSERT_TRUE(DrawFrame(wet));
        world.GetWeather().SetMode(CWeather::ModeNone, 0.0f);
        int32_t changed = 0;
        int32_t red = 0;
        int32_t darker = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const SRgb before = Split(dry.At(static_cast<float>(x), static_cast<float>(y)));
                const SRgb after = Split(wet.At(static_cast<float>(x), static_cast<float>(y)));
                const int32_t change =
                    std::abs(after.r - before.r) + std::abs(after.g - before.g) + std::abs(after.b - before.b);
                if (change < 24)
                    continue;
                ++changed;
                // Blood: the pixel reads red.
                if (after.r > after.g + 30 && after.r > after.b + 30)
                    ++red;
                if (after.r + after.g + after.b < before.r + before.g + before.b)
                    ++darker;
            }
        EXPECT_GT(changed, 200) << "the weather shows";
        EXPECT_EQ(red, 0) << "of " << changed << " changed pixels";
        EXPECT_LT(darker, changed / 10) << "of " << changed << " changed pixels";
        if (HasFailure())
            Keep(wet, std::string("demo_weather_") + row.name);
    }
}

} // namespace
