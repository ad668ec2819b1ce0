/*
 * Checks the client's weather: how a change of mode moves the level and the sound volume over the
 * ticks, and which rain or snow drops are drawn. SetMode gives the wanted mode and the duration,
 * and Draw then works out level, volume and current mode from the world's tick, which Frame sets.
 * Sounds go to a recording manager hung on the shared client world, so the fixture must detach it
 * again. The last test looks at the noise curves alone, without the fixture.
 */
#include "environment/Weather.h"

#include "audio/SoundManager.h"
#include "tests/environment/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Hands out handles from 0 (a real handle) and records what is asked of them.
class CRecordingSounds : public CSoundManager {
public:
    int32_t PlaySound(SSoundParams params) override {
        played.push_back(params);
        return nextHandle++;
    }
    // The answer is the value for no sound, so a caller that stores it over its handle ends up
    // holding none.
    int32_t StopSound(int32_t handle) override {
        stopped.push_back(handle);
        return kNoSound;
    }
    int32_t SetSoundVolume(int32_t handle, int32_t volume, int32_t /*pan*/) override {
        volumes.push_back({handle, volume});
        return 1;
    }

    struct SVolume {
        int32_t handle;
        int32_t volume;
    };
    int32_t nextHandle = 0;
    std::vector<SSoundParams> played;
    std::vector<int32_t> stopped;
    std::vector<SVolume> volumes;
};

class WeatherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sound manager is in place before any mode is set, since SetMode already starts the
        // rain sound. The interpolation fraction is 0, so a frame is drawn at exactly the tick
        // given and the expected numbers stay whole.
        world.SetSoundManager(&sounds);
        world.tickCounter = 0;
        world.SetInterpolationFraction(0.0f);
        weather.Create();
        weather.world = &world;
    }
    void TearDown() override {
        // Reset comes first so that a sound still running is stopped while the manager is there.
        // After that the world must let go of the manager, which dies with the fixture.
        weather.Reset();
        world.SetSoundManager(nullptr);
    }
    // One frame at the tick; the device's draws are emptied first.
    int Frame(int32_t tick) {
        world.tickCounter = tick;
        renderer.Draws().clear();
        return weather.Draw(renderer.visualizator);
    }

    CRecordingRenderer renderer;
    CWorldClient& world = GetWorldClient();
    CRecordingSounds sounds;
    CWeather weather;
};

// Start phases of the rain columns, picked by (c * c + r) & 31. The half level test uses them to
// work out on its own which columns should show a drop.
constexpr int32_t kRainPhase[32] = {17, 43,  456, 942, 32,  234, 865, 95, 321, 47,  909, 284, 543, 396, 193, 120,
                                    98, 784, 633, 10,  259, 77,  118, 66, 921, 849, 356, 80,  475, 235, 213, 826};

// The 81 offsets come in pairs, 40, -40, 39, -39 and so on: entry 2k is 40 - k and the one after
// it the negative. The single 0 is last, at index 80.
TEST_F(WeatherTest, ColumnOffsetsRunFromTheOutsideIn) {
    const auto& offsets = weather.GetColumnOffsets();
    EXPECT_EQ(offsets[0], 40);
    EXPECT_EQ(offsets[1], -40);
    EXPECT_EQ(offsets[2], 39);
    EXPECT_EQ(offsets[78], 1);
    EXPECT_EQ(offsets[79], -1);
    EXPECT_EQ(offsets[80], 0);
}

TEST_F(WeatherTest, ModeZeroDurationTakesFullEffectOnTheNextFrame) {
    // The sound starts at volume 0 within SetMode; only the next frame brings level 64 and volume
    // 100.
    weather.SetMode(CWeather::ModeRain, 0.0f);
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(sounds.played[0].sampleName, "nature\\rain\\circle.wav");
    EXPECT_EQ(sounds.played[0].priority, 1000);
    EXPECT_EQ(sounds.played[0].volume, 0);
    EXPECT_TRUE(sounds.played[0].loop);
    EXPECT_EQ(weather.GetSoundHandle(), 0) << "0 is a real handle";

    EXPECT_EQ(Frame(3), 1);
    EXPECT_EQ(weather.GetMode(), CWeather::ModeRain);
    EXPECT_EQ(weather.GetLevel(), 64);
    ASSERT_FALSE(sounds.volumes.empty());
    EXPECT_EQ(sounds.volumes.back().handle, 0);
    // The grid is 81 by 81 columns with three points each, 19683 in all. The vertices are not held
    // to that number, only to being some and in whole triangles.
    EXPECT_EQ(sounds.volumes.back().volume, 100);
    // At full level every column shows one drop of three points.
    EXPECT_EQ(weather.GetPointCount(), 81 * 81 * 3);
    ASSERT_EQ(renderer.Draws().size(), 1u) << "the whole weather is one draw call";
    const auto& draw = renderer.Draws()[0];
    EXPECT_GT(draw.vertexCount, 0u);
    EXPECT_EQ(draw.vertexCount % 3, 0u);
    ASSERT_EQ(draw.indices.size(), draw.vertexCount);
    for (uint32_t i = 0; i < draw.vertexCount; ++i) {
        EXPECT_EQ(draw.indices[i], i);
        const auto v = draw.Vertex<STexturedScreenVertex>(i);
        EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(v.v, i % 3 == 2 ? 1.0f : 0.75f) << "the rain strip of the atlas";
        EXPECT_GE(v.rhw, 0.0f);
    }
    EXPECT_TRUE(AllFinite(draw));
}

// With the level at 32, exactly the columns whose cycle number has (u & 63)
// below 32 show a drop.
TEST_F(WeatherTest, HalfLevelShowsExactlyTheLowerHalfOfTheCycles) {
    // Frame 5 of a change lasting 10 ticks gives 64 * 5 / 10 = 32.
    weather.SetMode(CWeather::ModeRain, 10.0f);
    Frame(5);
    ASSERT_EQ(weather.GetLevel(), 32);
    int32_t expected = 0;
    // The camera stands at the origin without drift: the grid is centred on column (0, 0).
    for (int32_t r = -40; r <= 40; ++r) {
        for (int32_t c = -40; c <= 40; ++c) {
            const uint32_t index = (static_cast<uint32_t>(c * c + r)) & 31u;
            // The mask keeps the phase within 16 bits, also for negative sums. At c = r = -40 the
            // index is 24: 921 - 6880 - 520 = -6479 becomes 59057, then (59057 + 5) / 200 rounds
            // to 295, and 295 & 63 = 39 shows no drop.
            const uint32_t phase = static_cast<uint32_t>(kRainPhase[index] + 172 * c + 13 * r) & 0xFFFFu;
            const auto u = static_cast<int32_t>(std::nearbyint((static_cast<float>(phase) + 5.0f) / 200.0f));
            if ((u & 63) < 32)
                ++expected;
        }
    }
    // These two limits guard the test itself: if nearly all or nearly no columns were expected,
    // the equality below would prove little.
    EXPECT_GT(expected, 81 * 81 / 4);
    EXPECT_LT(expected, 81 * 81 * 3 / 4);
    EXPECT_EQ(weather.GetPointCount(), 3 * expected);
}

TEST_F(WeatherTest, RainToNothingFadesAndThenStopsTheSound) {
    weather.SetMode(CWeather::ModeRain, 0.0f);
    Frame(0);
    weather.SetMode(CWeather::ModeNone, 20.0f);
    EXPECT_TRUE(sounds.stopped.empty()) << "the sound fades out with the rain";
    const struct {
        int32_t tick;
        int32_t level;
        int32_t volume;
    } rows[] = {{0, 64, 100}, {10, 32, 50}, {20, 0, 0}};
    // Level and volume fall together in a straight line over 20 ticks. At tick 20 both are 0 but
    // the mode is still rain; only the frame after that changes the mode and stops the sound.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tick);
        Frame(row.tick);
        EXPECT_EQ(weather.GetMode(), CWeather::ModeRain);
        EXPECT_EQ(weather.GetLevel(), row.level);
        EXPECT_EQ(sounds.volumes.back().volume, row.volume);
    }
    EXPECT_EQ(Frame(21), 1);
    EXPECT_EQ(weather.GetMode(), CWeather::ModeNone);
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{0});
    EXPECT_EQ(weather.GetSoundHandle(), -1);
    EXPECT_TRUE(renderer.Draws().empty());
}

TEST_F(WeatherTest, RainToSnowStopsTheSoundAndSnowsAtTheEnd) {
    weather.SetMode(CWeather::ModeRain, 0.0f);
    Frame(0);
    weather.SetMode(CWeather::ModeSnow, 10.0f);
    // Rain to snow stops the sound at once instead of fading it, and nothing new is played for
    // snow. Until the ten ticks are over the old mode goes on being drawn, with the level climbing
    // again from 0.
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{0});
    EXPECT_EQ(sounds.played.size(), 1u);
    Frame(5);
    EXPECT_EQ(weather.GetMode(), CWeather::ModeRain);
    EXPECT_EQ(weather.GetLevel(), 32) << "rising from 0 again";
    Frame(11);
    EXPECT_EQ(weather.GetMode(), CWeather::ModeSnow);
    EXPECT_EQ(weather.GetLevel(), 64);
    ASSERT_EQ(renderer.Draws().size(), 1u);
    const auto& draw = renderer.Draws()[0];
    ASSERT_GT(draw.vertexCount, 0u);
    for (uint32_t i = 0; i < draw.vertexCount; ++i)
        EXPECT_EQ(draw.Vertex<STexturedScreenVertex>(i).v, i % 3 == 2 ? 0.74f : 0.5f) << "the snow strip";
    EXPECT_TRUE(AllFinite(draw));
}

// Asking for the same mode is still a full change: handle 0 is stopped, handle 1 starts, and the
// level begins again at 0 for the new duration.
TEST_F(WeatherTest, RainAskedForWhileItRainsRestartsTheSound) {
    weather.SetMode(CWeather::ModeRain, 0.0f);
    Frame(0);
    weather.SetMode(CWeather::ModeRain, 10.0f);
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{0});
    ASSERT_EQ(sounds.played.size(), 2u);
    EXPECT_EQ(weather.GetSoundHandle(), 1);
    Frame(0);
    EXPECT_EQ(weather.GetLevel(), 0);
}

// A drift that lifts the drops as fast as they fall would stop them: the fall
// is held downwards, so the grid stays finite and every column still shows.
TEST_F(WeatherTest, UpwardDriftStillFallsSlowly) {
    for (int32_t mode : {CWeather::ModeRain, CWeather::ModeSnow}) {
        SCOPED_TRACE(mode);
        weather.SetMode(mode, 0.0f);
        weather.SetGlobalLight({0.0f, 0.0f, 1.0f}, mode == CWeather::ModeRain ? 0.5f : 0.1f);
        EXPECT_EQ(Frame(7), 1);
        if (mode == CWeather::ModeRain) {
            EXPECT_EQ(weather.GetPointCount(), 81 * 81 * 3);
        }
        for (const auto& draw : renderer.Draws())
            EXPECT_TRUE(AllFinite(draw));
        // The frame at tick 8 completes the change to no weather, so that the snow pass starts
        // from none and not from rain.
        weather.SetMode(CWeather::ModeNone, 0.0f);
        Frame(8);
    }
}

TEST_F(WeatherTest, GlobalLightIsTheDriftTimesTheLevel) {
    weather.SetGlobalLight({1.0f, -2.0f, 0.5f}, 0.5f);
    EXPECT_EQ(weather.GetDrift().x, 0.5f);
    EXPECT_EQ(weather.GetDrift().y, -1.0f);
    EXPECT_EQ(weather.GetDrift().z, 0.25f);
}

TEST_F(WeatherTest, WithoutAWorldOrForAnUnknownModeNothingIsDrawn) {
    // Draw answers 0 both for a mode it does not know and for a missing world, and in neither case
    // does anything reach the device.
    weather.SetMode(7, 0.0f);
    EXPECT_EQ(Frame(1), 0);
    EXPECT_EQ(weather.GetMode(), 7) << "the mode is kept";
    weather.world = nullptr;
    EXPECT_EQ(weather.Draw(renderer.visualizator), 0);
    EXPECT_TRUE(renderer.Draws().empty());
}

// The level goes back to 64, not to 0, and the world pointer is cleared, so a weather that has
// been reset needs a world again before it can draw. TearDown calls Reset a second time, which has
// to do no harm.
TEST_F(WeatherTest, ResetStopsTheSoundAndForgetsEverything) {
    weather.SetGlobalLight({1.0f, 0.0f, 0.0f}, 1.0f);
    weather.SetMode(CWeather::ModeRain, 30.0f);
    weather.Reset();
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{0});
    EXPECT_EQ(weather.world, nullptr);
    EXPECT_EQ(weather.GetMode(), CWeather::ModeNone);
    EXPECT_EQ(weather.GetTargetMode(), CWeather::ModeNone);
    EXPECT_EQ(weather.GetLevel(), 64);
    EXPECT_EQ(weather.GetDrift().x, 0.0f);
    EXPECT_EQ(weather.GetSoundHandle(), -1);
}

// The samples are scaled to a root mean square of 0.5, so their 128 squares add up to 32. At takes
// the whole part as the segment and the rest as the place in it: 3.5 is segment 3 at 0.5.
// Positions past the end, negative ones and NaN give 0.
TEST(NoiseCurveTest, CurvesAreSmoothScaledAndZeroOutsideTheirRange) {
    const auto& curves = CWeather::NoiseCurves();
    for (const CNoiseCurve& curve : curves) {
        float sum = 0.0f;
        for (float sample : curve.samples)
            sum += sample * sample;
        EXPECT_NEAR(std::sqrt(sum / 128.0f), 0.5f, 1e-4f);
        // Pieces meet: each ends where the next starts.
        for (int32_t k = 0; k + 1 < 127; ++k)
            EXPECT_NEAR(curve.segments[k].Evaluate(1.0f), curve.segments[k + 1].c0, 1e-4f);
        EXPECT_EQ(curve.At(3.5f), curve.segments[3].Evaluate(0.5f));
        EXPECT_EQ(curve.At(124.0f), 0.0f);
        EXPECT_EQ(curve.At(-5.0f), 0.0f);
        EXPECT_EQ(curve.At(std::nanf("")), 0.0f);
    }
    EXPECT_NE(curves[0].samples[0], curves[1].samples[0]) << "each curve takes its own values";
}

} // namespace
