/*
 * Tests how the client world turns light files and server records into the colours and directions
 * that the renderer, sky dome, terrain, water and weather use. The usual path is to write a light
 * file into the temporary config folder, load it into 24-entry colour tables, set the clock and
 * apply the lighting, then read the results back from the world, the renderer and the dome. The
 * fixture swaps the global game settings for its own and puts them back at the end, so the
 * settings must be in place before the world is created. Expected colours come from the same byte
 * values that went into the files, mixed between neighbouring hours. The last test drives the same
 * path through a local server instead of direct calls.
 */
#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "net/MemoryStream.h"
#include "net/PacketId.h"
#include "server/PlayerServer.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/GeometryProcessor.h"
#include "render/Light.h"
#include "render/Visualizator3D.h"
#include "server/Player.h"
#include "server/ValueRamps.h"
#include "server/WorldServer.h"
#include "tests/environment/SkyDome.h"
#include "tests/support/LightFileWriter.h"
#include "tests/support/LocalLogin.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tools/DemoLights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using ESection = CLightFileWriter::ESection;
using SColour = CWorldClient::SColour;
using SColourTable = CWorldClient::SColourTable;

// The day and night fog starts lie 40 apart, so a change spread over four hours moves the fog by a
// round 10 per hour. Both stay below the far clip distance, which is where the fog ends.
constexpr float kDay = 90.0f;
constexpr float kNight = 50.0f;
constexpr float kFar = 100.0f;
constexpr float kTolerance = 1e-5f;

// Light files hold bytes from 0 to 255 while the tables hold floats from 0 to 1. Alpha is 1, which
// also tells a filled entry from an untouched one, whose alpha is 0.
SColour Rgb(int32_t red, int32_t green, int32_t blue) {
    return {static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f, static_cast<float>(blue) / 255.0f,
            1.0f};
}

// Alpha is not mixed but set to 1, so a blend that starts from an untouched all-zero entry is
// still expected to be opaque.
SColour Mix(const SColour& from, const SColour& to, float f) {
    return {from[0] + (to[0] - from[0]) * f, from[1] + (to[1] - from[1]) * f, from[2] + (to[2] - from[2]) * f, 1.0f};
}

// One byte step is about 0.0039, far more than the tolerance, so a channel that is off by a single
// step fails. Alpha is compared too.
void ExpectColour(const SColour& actual, const SColour& expected, const std::string& what) {
    for (size_t channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(actual[channel], expected[channel], kTolerance) << what << " channel " << channel;
}

// The sun of hour h: (10h, 5h, 200 - 5h); the ambient (2h, 4h, 6h), black at
// midnight and at 7 o'clock; the sky (2h, 100, 255 - 2h).
CLightFileWriter FullDay() {
    // The formulas stay within a byte for each hour: hour 23 gives sun (230, 115, 85), ambient
    // (46, 92, 138) and sky (46, 100, 209). All three sections change with the hour, so a wrong
    // hour or a swapped section shows up in the colour.
    CLightFileWriter file;
    for (int32_t h = 0; h < 24; ++h) {
        file.Set(ESection::Sunlight, h, 10 * h, 5 * h, 200 - 5 * h);
        if (h == 7)
            file.Set(ESection::Ambient, h, 0, 0, 0);
        else
            file.Set(ESection::Ambient, h, 2 * h, 4 * h, 6 * h);
        file.Set(ESection::Sky, h, 2 * h, 100, 255 - 2 * h);
    }
    return file;
}

// A client world on its own work folder, with the renderer on a recording
// device (its sun from the world's light manager) and the sky made.
class WorldClientLightingTest : public ::testing::Test {
protected:
    // The member initialisers run before this body, so savedSettings already holds the old values
    // when the global settings are overwritten here. The work path needs its closing slash because
    // it is a plain string prefix.
    WorldClientLightingTest() {
        CGameSettings& settings = GetGameSettings();
        settings.WorkPath = dir.Path().string() + "/";
        settings.FogDayStartDistance = kDay;
        settings.FogNightStartDistance = kNight;
        settings.FarClipDistance = kFar;
        UseServerTestResources();
    }
    // The settings are global, so without this the fog distances and the path of a deleted folder
    // would leak into later tests.
    ~WorldClientLightingTest() override { GetGameSettings() = savedSettings; }

    // The world is created while the config folder is still empty, so the colour tables start as
    // all zeros, which several tests rely on. The sky can take its dome only after InitGraphics,
    // which needs the device of the created renderer. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        world.Create();
        CCamera& camera = GetCamera();
        camera.nearClipDistance = 2.0f;
        camera.farClipDistance = kFar;
        camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        displaySettings.FullScreen = 0;
        GetVisualizator().Create(&window, displaySettings);
        ASSERT_TRUE(GetVisualizator().IsCreated());
        ASSERT_NE(GetVisualizator().GetLight(), nullptr);
        world.InitGraphics(GetVisualizator().GetDevice());
        ASSERT_NE(world.GetSky(), nullptr);
        world.GetSky()->SetFigure(&sky.dome);
        world.SetDayLength(0.0f);
    }
    // Some tests have already destroyed the renderer, and one the world as well, so both Destroy
    // calls must put up with being repeated.
    void TearDown() override {
        GetVisualizator().Destroy();
        world.Destroy();
    }

    // The name may contain folders, so a test can also place a file below config or, with "../",
    // beside it.
    void WriteLights(const std::string& name, const CLightFileWriter& file) const {
        file.WriteFile(dir.Path() / "config" / name);
    }
    // Applies the lighting at that hour and counts whether the terrain was
    // handed the sun (its relight).
    int ApplyAt(float hour) {
        world.SetTime(hour);
        // The pointer is cleared first so that finding it set afterwards proves that this very
        // call handed over the sun, not an earlier one. Tests that call ApplyLighting directly are
        // not counted in relights.
        Terrain().sunLight = nullptr;
        const int result = world.ApplyLighting();
        if (Terrain().sunLight != nullptr)
            ++relights;
        return result;
    }
    // Water kinds for the ramps to set, as a loaded map would have them.
    void GiveTheTerrainWater(size_t kinds) const {
        // A level of 100 is a marker that no test's ramps write, so a kind that still has it was
        // not touched. Calling this again puts the marker back on all kinds.
        Terrain().waterKinds.resize(kinds);
        for (SWaterKind& kind : Terrain().waterKinds)
            kind.level = 100.0f;
    }
    CTerrain& Terrain() const { return *world.GetTerrain(); }
    CSky& Sky() const { return *world.GetSky(); }
    // The dome's vertex 0 lies high and faces straight down: its diffuse
    // colour is the sky colour handed over and its specular the glow, at the
    // squared facing toward the sun.
    uint32_t DomeSky() const { return sky.dome.diffuseColours[0]; }
    uint32_t DomeGlow() const { return sky.dome.specularColours[0]; }
    // Channel 0 is red, 1 green and 2 blue, matching the order in SColour. For 0xFF1964E6, channel
    // 1 shifts by 8 and gives 0x64, which is 100.
    static uint32_t Byte(uint32_t colour, int channel) { return colour >> (16 - 8 * channel) & 0xFFu; }
    // The terrain tests compare addresses with this light, so it has to be returned by reference.
    static const CLight& Sun() { return *GetVisualizator().GetLight(); }

    // This copy must be taken before the constructor body changes the global settings; as a member
    // initialiser it is.
    CGameSettings savedSettings = GetGameSettings();
    CTempDir dir;
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings displaySettings;
    SDome sky{{{{5.0f, {0.0f, 0.0f, -1.0f}},
                {5.0f, {0.0f, 0.0f, -1.0f}},
                {5.0f, {0.0f, 0.0f, -1.0f}},
                {5.0f, {0.0f, 0.0f, -1.0f}}}}};
    // Declared after the window and the dome, so it is destroyed before them. Its sky is given a
    // pointer to the dome and must not outlive it.
    CWorldClient world;
    int32_t relights = 0;
};

// ---- Light files ----

TEST_F(WorldClientLightingTest, KeysForSixAndEighteenFillTheHoursBetweenAndKeepTheEvening) {
    // Old tables: every hour (h, 2h, 3h).
    CLightFileWriter old;
    for (int32_t h = 0; h < 24; ++h)
        old.Set(ESection::Sunlight, h, h, 2 * h, 3 * h);
    WriteLights("old.ini", old);
    ASSERT_EQ(world.LoadLightsIni("old.ini"), 1);
    // This has to be a copy, since the second load writes into the same table. The reference taken
    // after that load sees the new values.
    const SColourTable before = world.GetSunTable();

    // A key fills the hours between the previous key and itself, and the first key starts from
    // whatever hour 0 already holds. Hour 0 is black here, so hour 3 becomes (30, 60, 120), and
    // hour 12 lies halfway between the keys at (120, 90, 120). Nothing is filled after the last
    // key, so hours 19 to 23 keep the old file's colours.
    WriteLights("day.ini",
                CLightFileWriter().Set(ESection::Sunlight, 6, 60, 120, 240).Set(ESection::Sunlight, 18, 180, 60, 0));
    ASSERT_EQ(world.LoadLightsIni("day.ini"), 1);
    const SColourTable& sun = world.GetSunTable();

    ExpectColour(sun[0], before[0], "hour 0");
    for (int32_t h = 1; h < 6; ++h)
        ExpectColour(sun[h], Mix(before[0], Rgb(60, 120, 240), static_cast<float>(h) / 6.0f),
                     "hour " + std::to_string(h));
    ExpectColour(sun[6], Rgb(60, 120, 240), "hour 6");
    for (int32_t h = 7; h < 18; ++h)
        ExpectColour(sun[h], Mix(Rgb(60, 120, 240), Rgb(180, 60, 0), static_cast<float>(h - 6) / 12.0f),
                     "hour " + std::to_string(h));
    ExpectColour(sun[18], Rgb(180, 60, 0), "hour 18");
    for (int32_t h = 19; h < 24; ++h)
        ExpectColour(sun[h], before[h], "hour " + std::to_string(h));
    // Sections the file lacks keep their tables.
    EXPECT_EQ(world.GetAmbientTable(), SColourTable{});
    EXPECT_EQ(world.GetSkyTable(), SColourTable{});
}

// Each section gets a different pure primary, so a section written to the wrong table fails on two
// channels.
TEST_F(WorldClientLightingTest, EachSectionFillsItsOwnTable) {
    WriteLights("three.ini", CLightFileWriter()
                                 .Set(ESection::Sunlight, 0, 255, 0, 0)
                                 .Set(ESection::Ambient, 0, 0, 255, 0)
                                 .Set(ESection::Sky, 0, 0, 0, 255));
    ASSERT_EQ(world.LoadLightsIni("three.ini"), 1);
    ExpectColour(world.GetSunTable()[0], Rgb(255, 0, 0), "sun");
    ExpectColour(world.GetAmbientTable()[0], Rgb(0, 255, 0), "ambient");
    ExpectColour(world.GetSkyTable()[0], Rgb(0, 0, 255), "sky");
}

// The name becomes the suffix of the test's name; the key and value go into the file as they are.
struct SBadKeyRow {
    const char* name;
    const char* key;
    const char* value;
};

class LightFileBadKeyTest : public WorldClientLightingTest, public ::testing::WithParamInterface<SBadKeyRow> {};

// A key the reader cannot place is passed over: it neither writes an entry
// nor becomes the point the next key fills from.
TEST_P(LightFileBadKeyTest, IsSkipped) {
    // The bad key stands between two good ones. Had it been taken for hour 4, for instance, both
    // that entry and the fill of hour 5 would differ from the plain blend from hour 2 to hour 6.
    // The load still returns 1, so one bad key does not reject the file.
    WriteLights("bad.ini", CLightFileWriter()
                               .Set(ESection::Sky, 2, 20, 20, 20)
                               .AddRaw(ESection::Sky, GetParam().key, GetParam().value)
                               .Set(ESection::Sky, 6, 60, 120, 180));
    ASSERT_EQ(world.LoadLightsIni("bad.ini"), 1);
    SColourTable expected{};
    // Hour 1 lies halfway between the untouched black of hour 0 and the key at hour 2, which makes
    // (10, 10, 10).
    expected[1] = Mix(SColour{}, Rgb(20, 20, 20), 0.5f);
    expected[1][3] = 1.0f;
    expected[2] = Rgb(20, 20, 20);
    // The blend runs in quarters from hour 2, as if the bad key were absent: hour 4 is (40, 70,
    // 100).
    for (int32_t h = 3; h < 6; ++h)
        expected[h] = Mix(Rgb(20, 20, 20), Rgb(60, 120, 180), static_cast<float>(h - 2) / 4.0f);
    expected[6] = Rgb(60, 120, 180);
    // Hour 0 and the hours from 7 on stay all zero, alpha included, because no key reaches them.
    for (int32_t h = 0; h < 24; ++h)
        ExpectColour(world.GetSkyTable()[h], expected[h], "hour " + std::to_string(h));
}

// The first six rows have a good value under a key that gives no usable hour, with 24 as the first
// number past the table's last index of 23. The last two have a good key, so the value alone must
// get them skipped. GoogleTest needs the row names to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Keys, LightFileBadKeyTest,
                         ::testing::Values(SBadKeyRow{"ShorterThanSix", "hour4", "1, 2, 3"},
                                           SBadKeyRow{"HourPastTheDay", "hour24", "1, 2, 3"},
                                           SBadKeyRow{"HourFarPastTheDay", "hour99", "1, 2, 3"},
                                           SBadKeyRow{"NotANumber", "hourab", "1, 2, 3"},
                                           SBadKeyRow{"Negative", "hour-1", "1, 2, 3"},
                                           SBadKeyRow{"HalfANumber", "hour4x", "1, 2, 3"},
                                           SBadKeyRow{"TwoChannels", "hour04", "1, 2"},
                                           SBadKeyRow{"NoValue", "hour04", ""}),
                         [](const ::testing::TestParamInfo<SBadKeyRow>& row) { return std::string(row.param.name); });

// The result is 1 even though there is no file, so 1 does not mean that anything was read. Only
// the unchanged table shows that.
TEST_F(WorldClientLightingTest, AMissingFileLeavesTheTables) {
    WriteLights("some.ini", CLightFileWriter().Set(ESection::Sunlight, 0, 255, 255, 255));
    ASSERT_EQ(world.LoadLightsIni("some.ini"), 1);
    EXPECT_EQ(world.LoadLightsIni("missing.ini"), 1);
    ExpectColour(world.GetSunTable()[0], Rgb(255, 255, 255), "kept");
}

TEST_F(WorldClientLightingTest, NamesOutsideTheLightFolderAreNotRead) {
    // Files really exist at the places that the first four names point to, so an unchanged table
    // there is not just the effect of a missing file. The result 0 also sets a refused name apart
    // from a missing file, which returns 1.
    const CLightFileWriter white = CLightFileWriter().Set(ESection::Sunlight, 0, 255, 255, 255);
    white.WriteFile(dir.Path() / "outside.ini");
    WriteLights("sub/inner.ini", white);
    for (const char* name :
         {"..\\outside.ini", "../outside.ini", "sub\\inner.ini", "sub/inner.ini", "C:outside.ini", "..", ""}) {
        EXPECT_EQ(world.LoadLightsIni(name), 0) << name;
        EXPECT_EQ(world.GetSunTable(), SColourTable{}) << name;
    }
}

TEST_F(WorldClientLightingTest, TheZoneFileIsNamedByIslandAndCave) {
    WriteLights("Lightsvizaz.ini", CLightFileWriter().Set(ESection::Sunlight, 0, 10, 10, 10));
    WriteLights("LightsCavevizaz.ini", CLightFileWriter().Set(ESection::Sunlight, 0, 20, 20, 20));
    world.SetIslandName("vizaz");
    EXPECT_EQ(world.LoadZoneLightsIni(), 1);
    ExpectColour(world.GetSunTable()[0], Rgb(10, 10, 10), "outdoors");
    // Mode 1 puts "LightsCave" in front of the island name where mode 0 puts "Lights".
    world.lightingMode = 1;
    EXPECT_EQ(world.LoadZoneLightsIni(), 1);
    ExpectColour(world.GetSunTable()[0], Rgb(20, 20, 20), "cave");

    // An island name from data that would lead out of the folder reads nothing.
    WriteLights("../Lights.ini", CLightFileWriter().Set(ESection::Sunlight, 0, 30, 30, 30));
    world.lightingMode = 0;
    world.SetIslandName("..\\..\\config\\Lights");
    EXPECT_EQ(world.LoadZoneLightsIni(), 0);
    // The colour left by the cave file is still there, so the refused load did not clear the table
    // either.
    ExpectColour(world.GetSunTable()[0], Rgb(20, 20, 20), "unchanged");
}

TEST_F(WorldClientLightingTest, StartUpReadsTheStartLightFile) {
    WriteLights("LightsRuvev.ini", CLightFileWriter().Set(ESection::Sky, 0, 1, 2, 3));
    // The world made in SetUp started before this file existed, so it has to be created again to
    // read it. The last lit hour of -1 lies before any hour of the clock, which means that nothing
    // has been lit yet.
    GetVisualizator().Destroy();
    world.Destroy();
    world.Create();
    ExpectColour(world.GetSkyTable()[0], Rgb(1, 2, 3), "sky");
    EXPECT_EQ(world.GetLastLitHour(), -1.0f);
}

// The demo's file gives every hour a colour: a warm dawn, a bright noon, an
// orange dusk and a dark blue night.
TEST_F(WorldClientLightingTest, TheDemoLightFileColoursEveryHour) {
    WriteDemoLights(dir.Path());
    ASSERT_EQ(world.LoadLightsIni("LightsRuvev.ini"), 1);
    for (const SColourTable* table : {&world.GetSunTable(), &world.GetAmbientTable(), &world.GetSkyTable()})
        for (int32_t h = 0; h < 24; ++h) {
            // Untouched entries have alpha 0, so this shows that the file reached each hour in
            // each table.
            EXPECT_EQ((*table)[h][3], 1.0f) << h;
            EXPECT_GT((*table)[h][0] + (*table)[h][1] + (*table)[h][2], 0.0f) << h;
        }
    const auto brightness = [](const SColour& c) { return c[0] + c[1] + c[2]; };
    const SColourTable& sun = world.GetSunTable();
    EXPECT_GT(brightness(sun[12]), 2.0f * brightness(sun[0]));
    EXPECT_GT(sun[6][0], sun[6][2]);          // warm dawn
    EXPECT_GT(sun[19][0], 2.0f * sun[19][2]); // orange dusk
    EXPECT_GT(sun[0][2], sun[0][0]);          // blue night
    EXPECT_GT(world.GetSkyTable()[23][2], world.GetSkyTable()[23][0]);
}

// ---- Applying the hour ----

TEST_F(WorldClientLightingTest, HalfPastTwelveMixesTheTwoHours) {
    WriteLights("day.ini", FullDay());
    ASSERT_EQ(world.LoadLightsIni("day.ini"), 1);
    // Halfway between hours 12 and 13 the sun is (125, 62.5, 137.5), the ambient (25, 50, 75) and
    // the sky (25, 100, 230).
    ApplyAt(12.5f);

    const SColour sun = Mix(Rgb(120, 60, 140), Rgb(130, 65, 135), 0.5f);
    const SColour ambient = Mix(Rgb(24, 48, 72), Rgb(26, 52, 78), 0.5f);
    ExpectColour(world.GetSunColour(), sun, "sun colour");
    ExpectColour(world.GetAmbientColour(), ambient, "ambient colour");

    // The renderer's sun: the colour, and the direction of 60 degrees'
    // elevation from azimuth 2 pi x 12.5 / 24.
    const CLight& light = Sun();
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(light.record.diffuse[channel], sun[channel], kTolerance);
    const float azimuth = 2.0f * std::numbers::pi_v<float> * 12.5f / 24.0f;
    // This comes to (2 - 0.0625) x 30 = 58.125 degrees. With the azimuth of 187.5 degrees it gives
    // a unit vector whose z is about -0.849, negative because the light travels downward.
    const float elevation = (2.0f - 2.0f * 0.5f / 16.0f) * 30.0f * std::numbers::pi_v<float> / 180.0f;
    EXPECT_NEAR(light.record.direction[0], std::cos(azimuth) * std::cos(elevation), kTolerance);
    EXPECT_NEAR(light.record.direction[1], std::sin(azimuth) * std::cos(elevation), kTolerance);
    EXPECT_NEAR(light.record.direction[2], -std::sin(elevation), kTolerance);

    // Ambient, fog and clear colour as bytes.
    EXPECT_EQ(GetVisualizator().ambientColor, 0xFF000000u | 25u << 16 | 50u << 8 | 75u);
    // The fog takes the mixed sky colour, 0xFF1964E6, and the device's own fog state has to agree
    // with it.
    EXPECT_EQ(GetVisualizator().fogColor, 0xFF000000u | 25u << 16 | 100u << 8 | 230u);
    EXPECT_EQ(recording.backend.lastDevice->RenderStates()[platform::RS_FOGCOLOR], GetVisualizator().fogColor);

    // The dome: the sun's direction, the ambient as its colour, the sun as its glow.
    const float facing = std::sin(elevation);
    for (int channel = 0; channel < 3; ++channel) {
        // One step of tolerance allows for the conversion to whole bytes.
        EXPECT_NEAR(Byte(DomeSky(), channel), ambient[channel] * 255.0f, 1.0f) << channel;
        // The glow falls off with the square of the facing and peaks at 150 rather than 255. Red
        // works out as 125 / 255 x 0.721 x 150, about 53.
        EXPECT_NEAR(Byte(DomeGlow(), channel), sun[channel] * facing * facing * 150.0f, 1.0f) << channel;
    }
}

TEST_F(WorldClientLightingTest, HalfPastElevenAtNightMixesTowardMidnight) {
    WriteLights("day.ini", FullDay());
    ASSERT_EQ(world.LoadLightsIni("day.ini"), 1);
    // The hour after 23 is entry 0, not an entry past the table's end. The mix is (115, 57.5,
    // 142.5).
    ApplyAt(23.5f);
    ExpectColour(world.GetSunColour(), Mix(Rgb(230, 115, 85), Rgb(0, 0, 200), 0.5f), "sun colour");
    // The night light stands at 30 + 45 x 3.5 / 4 degrees.
    const float elevation = (30.0f + 45.0f * 3.5f / 4.0f) * std::numbers::pi_v<float> / 180.0f;
    // The elevation above is 69.375 degrees, so z is about -0.936.
    EXPECT_NEAR(Sun().record.direction[2], -std::sin(elevation), kTolerance);
}

TEST_F(WorldClientLightingTest, ABlackAmbientHourTakesEightTenthsOfTheSun) {
    WriteLights("day.ini", FullDay());
    ASSERT_EQ(world.LoadLightsIni("day.ini"), 1);
    // The black entry of the current hour decides, not the mixed result: hour 8 has an ambient of
    // (16, 32, 48), so a plain mix would give (4, 8, 12) instead. The sun is (72.5, 36.25,
    // 163.75), and eight tenths of it are (58, 29, 131).
    ApplyAt(7.25f);
    const SColour sun = Mix(Rgb(70, 35, 165), Rgb(80, 40, 160), 0.25f);
    ExpectColour(world.GetSunColour(), sun, "sun colour");
    ExpectColour(world.GetAmbientColour(), {sun[0] * 0.8f, sun[1] * 0.8f, sun[2] * 0.8f, 1.0f}, "ambient");
    EXPECT_EQ(GetVisualizator().ambientColor & 0xFFFFFFu,
              static_cast<uint32_t>(std::nearbyint(sun[0] * 0.8f * 255.0f)) << 16 |
                  static_cast<uint32_t>(std::nearbyint(sun[1] * 0.8f * 255.0f)) << 8 |
                  static_cast<uint32_t>(std::nearbyint(sun[2] * 0.8f * 255.0f)));
}

struct SFogRow {
    float hour;
    float start;
};

TEST_F(WorldClientLightingTest, TheFogDrawsInAtNightOverFourHoursEachSide) {
    const SFogRow rows[] = {{0.0f, kNight}, {2.0f, kNight},  {3.0f, 60.0f},  {4.0f, 70.0f},
                            {6.0f, kDay},   {12.0f, kDay},   {18.0f, kDay},  {20.0f, 70.0f},
                            {21.0f, 60.0f}, {22.0f, kNight}, {23.9f, kNight}};
    for (const SFogRow& row : rows) {
        // The start climbs from 50 at hour 2 to 90 at hour 6, so hour 3 gives 60 and hour 4 gives
        // 70. The evening mirrors this from hour 18 to hour 22. No light file is needed, as the
        // fog distances do not come from the tables.
        ApplyAt(row.hour);
        EXPECT_NEAR(GetTLPipeline().GetFogStart(), row.start, 1e-4f) << row.hour;
        EXPECT_EQ(GetTLPipeline().GetFogEnd(), kFar) << row.hour;
    }
}

// ---- Relighting the terrain ----

TEST_F(WorldClientLightingTest, TheTerrainRelightsOncePerHourAndAtOnceAfterAReset) {
    WriteLights("day.ini", FullDay());
    ASSERT_EQ(world.LoadLightsIni("day.ini"), 1);
    // This first call bypasses ApplyAt, so its relight does not count in relights and the counter
    // still stands at 0 below.
    world.SetTime(10.2f);
    EXPECT_EQ(world.ApplyLighting(), 1);
    EXPECT_EQ(Terrain().sunLight, &Sun());
    ExpectColour(Terrain().sunColour, world.GetAmbientColour(), "the ground takes the ambient colour");
    // The whole hour is stored, not the time of 10.2, so the next relight falls due at 11.0 and
    // not an hour after this call.
    EXPECT_EQ(world.GetLastLitHour(), 10.0f);

    EXPECT_EQ(ApplyAt(10.9f), 0);
    EXPECT_EQ(ApplyAt(10.95f), 0);
    EXPECT_EQ(relights, 0);
    EXPECT_EQ(ApplyAt(11.0f), 1);
    EXPECT_EQ(relights, 1);

    // A map load: the next call relights within the same hour.
    world.ResetLastLitHour();
    EXPECT_EQ(ApplyAt(11.1f), 1);
    EXPECT_EQ(ApplyAt(11.2f), 0);
    // Past midnight the last lit hour lies ahead of the clock: relit at once.
    EXPECT_EQ(ApplyAt(0.1f), 1);
    EXPECT_EQ(world.GetLastLitHour(), 0.0f);
    // The three are those at 11.0, at 11.1 after the reset, and at 0.1 past midnight.
    EXPECT_EQ(relights, 3);
}

TEST_F(WorldClientLightingTest, ACaveChangesNothingWithTheHourButTheRelight) {
    WriteLights("day.ini", FullDay());
    ASSERT_EQ(world.LoadLightsIni("day.ini"), 1);
    world.lightingMode = 1;
    // The two hours would differ in colour, direction and fog outdoors; the fog at hour 3 would
    // start at 60. In a cave both use entry 0 of each table, the day fog and one fixed direction,
    // which is a unit vector (0.25 + 0.25 + 0.5 = 1). The terrain still relights because the hour
    // has changed.
    for (float hour : {3.0f, 15.5f}) {
        EXPECT_EQ(ApplyAt(hour), 1) << hour;
        ExpectColour(world.GetSunColour(), Rgb(0, 0, 200), "sun of hour 0");
        // The ambient entry of hour 0 is black: the sun's eight tenths.
        ExpectColour(world.GetAmbientColour(), {0.0f, 0.0f, 200.0f / 255.0f * 0.8f, 1.0f}, "ambient");
        EXPECT_EQ(GetVisualizator().fogColor, 0xFF000000u | 0u << 16 | 100u << 8 | 255u);
        EXPECT_EQ(GetTLPipeline().GetFogStart(), kDay);
        EXPECT_NEAR(Sun().record.direction[0], 0.5f, kTolerance);
        EXPECT_NEAR(Sun().record.direction[1], 0.5f, kTolerance);
        EXPECT_NEAR(Sun().record.direction[2], -0.70710677f, kTolerance);
        // The dome is black.
        EXPECT_EQ(DomeSky() & 0xFFFFFFu, 0u);
        EXPECT_EQ(DomeGlow() & 0xFFFFFFu, 0u);
    }
    EXPECT_EQ(relights, 2);
}

TEST_F(WorldClientLightingTest, WithoutTheRendererNothingHappens) {
    GetVisualizator().Destroy();
    world.ClearDeferredCalls();
    // A marker colour, so that any write to the dome would be noticed.
    sky.dome.diffuseColours[0] = 0x12345678u;
    EXPECT_EQ(ApplyAt(9.0f), 0);
    EXPECT_TRUE(world.GetDeferredCalls().empty());
    EXPECT_EQ(relights, 0);
    EXPECT_EQ(DomeSky(), 0x12345678u) << "the dome keeps its colours";
    // The hour is not marked as lit when the call does nothing, so the relight is still due.
    EXPECT_EQ(world.GetLastLitHour(), -1.0f);
}

// ---- Global light and water ramps ----

TEST_F(WorldClientLightingTest, TheGlobalLightGoesToTheWorldTheWaterAndTheWeather) {
    // The weather's drift is the direction times the level: 0.6 x 0.5 = 0.3 and -0.8 x 0.5 = -0.4.
    // The other values are passed on unchanged and can be compared exactly.
    world.SetGlobalLight({0.0f, 0.6f, -0.8f}, 0.5f);
    EXPECT_EQ(world.sunDirection.y, 0.6f);
    EXPECT_EQ(world.sunLevel, 0.5f);
    EXPECT_EQ(Terrain().waveLevel, 0.5f);
    EXPECT_NEAR(world.GetWeather().GetDrift().y, 0.3f, kTolerance);
    EXPECT_NEAR(world.GetWeather().GetDrift().z, -0.4f, kTolerance);
}

TEST_F(WorldClientLightingTest, EachRampValueBecomesAWaterLevel) {
    CValueRamps ramps;
    // The ramps are set out of order and skip kind 1, so the test shows that values are matched by
    // index and that a kind without a ramp keeps its level.
    ramps.Set(2, 1.5f, 1);
    ramps.Set(0, -3.0f, 1);
    ramps.Advance();
    CMemoryStream bytes;
    ramps.Write(bytes);
    // Writing leaves the position at the end, so the stream is rewound before it is read.
    bytes.Seek(0);
    GiveTheTerrainWater(3);
    ASSERT_TRUE(world.ApplyValueRamps(bytes));
    EXPECT_EQ(Terrain().waterKinds[2].level, 1.5f);
    EXPECT_EQ(Terrain().waterKinds[1].level, 100.0f);
    EXPECT_EQ(Terrain().waterKinds[0].level, -3.0f);

    // A set cut short sets nothing.
    CMemoryStream cut;
    // Only the last byte is missing, yet neither level may change: the whole set has to be read
    // before any of it is applied.
    cut.Write(bytes.GetBuffer(), bytes.GetLength() - 1);
    cut.Seek(0);
    GiveTheTerrainWater(3);
    EXPECT_FALSE(world.ApplyValueRamps(cut));
    EXPECT_EQ(Terrain().waterKinds[2].level, 100.0f);
    EXPECT_EQ(Terrain().waterKinds[0].level, 100.0f);
}

// ---- From the server's records ----

// The clock, global light and ramp records of a logged-in local client reach
// the lighting, the water and the weather.
TEST_F(WorldClientLightingTest, TheServersRecordsReachTheLighting) {
    // The file must be there before the login, since nothing below loads it by name and the
    // expected sun colour comes from it.
    WriteLights("LightsRuvev.ini", FullDay());
    GetVisualizator().Destroy();
    CWorldServer server;
    ASSERT_TRUE(LogInLocally(world, server));
    GetVisualizator().Create(&window, displaySettings);
    // Clears any hour lit so far, so that the relight checked below is due whatever the clock did
    // during the login.
    world.ResetLastLitHour();
    GiveTheTerrainWater(2);

    CValueRamps ramps;
    ramps.Set(1, 4.0f, 1);
    ramps.Advance();
    CMemoryStream records;
    // The records lie back to back, each a one-byte id followed by its fields, so a field of the
    // wrong size would shift all that follows. The clock carries the hour 12.5 first; the sun
    // record carries the direction (1, 0, 0) and then the level 0.25.
    records.WriteUInt8(RecordClock);
    records.WriteFloat(12.5f);
    records.WriteFloat(0.0f);
    records.WriteUInt8(RecordSunLight);
    records.WriteFloat(1.0f);
    records.WriteFloat(0.0f);
    records.WriteFloat(0.0f);
    records.WriteFloat(0.25f);
    records.WriteUInt8(RecordValueRamps);
    ramps.Write(records);
    // The records are put into the server's end of the player's connection, so they reach the
    // client the way real ones do.
    CPlayerServer* end = server.CollectPlayers().front()->GetServerEnd();
    end->GetOutgoing().Write(records.GetBuffer(), records.GetLength());
    end->Send();
    Terrain().sunLight = nullptr;
    // This one call must both read the records and apply the lighting, as ApplyLighting is not
    // called here.
    world.Segment();

    EXPECT_EQ(Terrain().sunLight, &Sun()) << "relit";
    EXPECT_EQ(world.GetLastLitHour(), 12.0f);
    ExpectColour(world.GetSunColour(), Mix(Rgb(120, 60, 140), Rgb(130, 65, 135), 0.5f), "sun colour");
    EXPECT_EQ(Terrain().waveLevel, 0.25f);
    EXPECT_NEAR(world.GetWeather().GetDrift().x, 0.25f, kTolerance);
    EXPECT_EQ(Terrain().waterKinds[1].level, 4.0f);

    // The server is local to this test and would be gone before TearDown runs, so the client world
    // is destroyed here while the server still exists.
    GetVisualizator().Destroy();
    world.Destroy();
    server.Destroy();
}

} // namespace
