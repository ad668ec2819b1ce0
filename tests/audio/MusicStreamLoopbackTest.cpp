#include "audio/SoundManager.h"

#include "platform/OpenALSoundDevice.h"
#include "tests/audio/MusicStreamFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using musicstream_test::CStreamFolder;

constexpr uint32_t kRate = 44100;
constexpr double kFrequency = 441.0; // a period of exactly 100 frames
constexpr int16_t kAmplitude = 12000;
constexpr int32_t kLoopPoint = 22000; // 220 whole periods: the tone runs on unbroken across the loop
constexpr uint32_t kRenderChunk = 2048;

// What is heard of a looping track through the real mixer: the loop from
// the loop point back to frame 0 continues the source tone without a gap.
TEST(MusicStreamLoopbackTest, TheLoopBackToFrameZeroIsHeardWithoutAGap) {
    auto loopback = std::make_unique<platform::COpenALSoundDevice>(platform::COpenALSoundDevice::SLoopback{}, kRate);
    if (!loopback->IsOpen())
        GTEST_SKIP() << "the sound library offers no loopback device";
    platform::COpenALSoundDevice& device = *loopback;

    CStreamFolder folder;
    // Past the loop point the file holds another tone, which must never be heard.
    std::vector<int16_t> source = ToneSamples(kLoopPoint, 2, kRate, kFrequency, kAmplitude);
    const std::vector<int16_t> tail = ToneSamples(8000, 2, kRate, 1234.0, kAmplitude);
    source.insert(source.end(), tail.begin(), tail.end());
    folder.Dir().WriteFile("stream/loop.mp3", Mp3Bytes(source, 2, kRate, 320));
    folder.AddMarkers("loop.mp3", {}, {kLoopPoint});

    CSoundManager sound;
    ASSERT_TRUE(sound.OpenDriver(std::move(loopback), false));
    ASSERT_TRUE(sound.LoadStreamRegistry(folder.Folder(), folder.WriteRegistry()));
    ASSERT_EQ(sound.PlayStream("loop.mp3", CSoundManager::kSwitchNow), 1);

    // Render about three times through the loop, feeding between chunks as the thread would.
    std::vector<int16_t> heard;
    const uint32_t total = 4 * kLoopPoint;
    while (heard.size() < static_cast<size_t>(total) * 2) {
        sound.FeedStream();
        std::vector<int16_t> chunk(kRenderChunk * 2);
        device.RenderFrames(chunk);
        heard.insert(heard.end(), chunk.begin(), chunk.end());
    }
    ASSERT_EQ(sound.GetStreamName(), "loop.mp3");

    // The left channel against the source tone: find where the tone starts
    // and how loud the mixer plays it, then compare every frame after that.
    std::vector<double> left(heard.size() / 2);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = heard[2 * i];
    size_t onset = 0;
    while (onset < left.size() && std::fabs(left[onset]) < 200.0)
        ++onset;
    ASSERT_LT(onset, left.size() / 4) << "nothing was heard";
    // The tone starts at sine phase 0 one frame before the first clearly audible sample, give or take.
    double bestError = 1e300;
    size_t start = 0;
    double gain = 0.0;
    for (size_t candidate = onset > 8 ? onset - 8 : 0; candidate <= onset + 2; ++candidate) {
        double dot = 0.0, norm = 0.0;
        for (size_t i = 0; i < 4000; ++i) {
            const double ideal = std::sin(2.0 * std::numbers::pi * kFrequency * static_cast<double>(i) / kRate);
            dot += left[candidate + 1000 + i] * ideal;
            norm += ideal * ideal;
        }
        const double g = dot / norm;
        double error = 0.0;
        for (size_t i = 0; i < 4000; ++i) {
            const double ideal = g * std::sin(2.0 * std::numbers::pi * kFrequency * static_cast<double>(i) / kRate);
            error += (left[candidate + 1000 + i] - ideal) * (left[candidate + 1000 + i] - ideal);
        }
        if (error < bestError) {
            bestError = error;
            start = candidate;
            gain = g;
        }
    }
    // The fit is the heard amplitude of the tone.
    const double peak = gain;
    ASSERT_GT(peak, 3000.0) << "the tone is heard at a useful level";

    // Around every loop the rendered tone follows the source sine frame for frame:
    // a gap, a repeat or a frame of the tail would show as a jump far above the codec's error.
    for (int loop = 1; loop <= 3; ++loop) {
        const size_t boundary = start + static_cast<size_t>(loop) * kLoopPoint;
        ASSERT_LT(boundary + 600, left.size());
        double worst = 0.0;
        for (size_t i = boundary - 600; i < boundary + 600; ++i) {
            const double phase = static_cast<double>((i - start) % 100) / 100.0;
            const double ideal = peak * std::sin(2.0 * std::numbers::pi * phase);
            worst = std::max(worst, std::fabs(left[i] - ideal));
        }
        EXPECT_LT(worst, 0.02 * peak) << "loop " << loop;
    }
}

} // namespace
