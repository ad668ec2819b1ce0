/*
 * Plays sounds through an OpenAL loopback device, which renders into memory on request instead of
 * to a sound card, and checks the samples that come out. Sound time advances only with
 * RenderFrames, so results follow from the number of frames asked for and not from the clock. One
 * test goes through the sound manager with an archive built in memory; the others drive device
 * voices directly, in the order load, set position or loop count, start, render, query. The tests
 * are skipped where the library has no loopback device.
 */
#include "audio/SoundManager.h"
#include "platform/OpenALSoundDevice.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "core/MappedResource.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Device and samples share this rate, so one rendered frame uses up one sample frame of the tone.
constexpr uint32_t kRate = 44100;

// Sums of absolute sample values per side, enough to compare loudness between channels.
struct SChannelEnergy {
    double left = 0.0;
    double right = 0.0;
};

SChannelEnergy Render(platform::COpenALSoundDevice& device, uint32_t frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    device.RenderFrames(out);
    SChannelEnergy energy;
    // The first frames may still be ramping in; measure the rest.
    for (size_t i = static_cast<size_t>(frames / 4) * 2; i + 1 < out.size(); i += 2) {
        // Samples alternate left and right. The loop starts at a frame count times two, so i is
        // even and stays on the left channel: for 4410 frames it starts at 1102 * 2 = 2204.
        energy.left += std::abs(out[i]);
        energy.right += std::abs(out[i + 1]);
    }
    return energy;
}

// A looping mono tone panned hard to one side through the manager is heard
// in that one output channel only.
TEST(SoundDeviceLoopbackTest, AFullyPannedSoundIsHeardInOneChannelOnly) {
    auto loopback = std::make_unique<platform::COpenALSoundDevice>(platform::COpenALSoundDevice::SLoopback{}, kRate);
    if (!loopback->IsOpen())
        GTEST_SKIP() << "the sound library offers no loopback device";
    // The pointer moves into the manager below, so the reference for rendering is taken first.
    platform::COpenALSoundDevice& device = *loopback;

    CResourceArchiveWriter writer;
    // The same tone is stored as plain PCM and as ADPCM, so that panning is checked for both
    // encodings.
    writer.Add("tone.wav", WavePcm16Bytes(ToneSamples(kRate, 1, kRate, 500.0, 16000), 1, kRate));
    writer.Add("adpcm.wav", WaveImaAdpcmBytes(ToneSamples(kRate, 1, kRate, 500.0, 16000), 1, kRate));
    // Declared before the manager and therefore destroyed after it, so the bytes outlive the
    // archive attached to them.
    std::vector<std::byte> image = writer.Build();
    CSoundManager sound;
    ASSERT_TRUE(sound.OpenDriver(std::move(loopback), false));
    auto archive = std::make_unique<CMappedResource>();
    archive->AttachMemory(image, "sfx.res");
    sound.AttachArchive(std::move(archive));

    struct SRow {
        const char* name;
        int32_t pan;
        bool heardLeft;
    };
    // Without reversed stereo a pan of +100 goes to device pan 0, the left side.
    const SRow rows[] = {
        {"tone.wav", 100, true}, {"tone.wav", -100, false}, {"adpcm.wav", -100, false}, {"adpcm.wav", 100, true}};
    for (const SRow& row : rows) {
        SSoundParams params;
        params.sampleName = row.name;
        params.pan = row.pan;
        params.loop = true;
        const int32_t handle = sound.PlaySound(params);
        ASSERT_NE(handle, CSoundManager::kNoSound);
        const SChannelEnergy energy = Render(device, 4410);
        const double heard = row.heardLeft ? energy.left : energy.right;
        const double other = row.heardLeft ? energy.right : energy.left;
        // Render measures 3308 of the 4410 frames, so this asks for an average level of about 1000
        // per sample.
        EXPECT_GT(heard, 1000.0 * 3300) << row.name << " pan " << row.pan;
        EXPECT_LE(other, heard * 0.001) << row.name << " pan " << row.pan;
        // Without the stop, this tone would be mixed into the next row and be heard on the wrong
        // side.
        sound.StopSound(handle);
    }

    // Centred, both sides carry the tone alike (pan 0 becomes 63 of 0..127, a hair left of the middle).
    SSoundParams centred;
    centred.sampleName = "tone.wav";
    centred.loop = true;
    sound.PlaySound(centred);
    const SChannelEnergy energy = Render(device, 4410);
    EXPECT_GT(energy.left, 0.0);
    EXPECT_NEAR(energy.left / energy.right, 1.0, 0.1);
}

// The byte position read from a voice and given back resumes the same place.
TEST(SoundDeviceLoopbackTest, APositionReadBackResumesWhereItWasCut) {
    platform::COpenALSoundDevice device(platform::COpenALSoundDevice::SLoopback{}, kRate);
    if (!device.IsOpen())
        GTEST_SKIP() << "the sound library offers no loopback device";
    const std::vector<std::byte> image = WavePcm16Bytes(ToneSamples(kRate, 1, kRate, 500.0), 1, kRate);
    ASSERT_TRUE(device.LoadVoice(0, image, "tone.wav"));
    device.SetVoiceLoopCount(0, 0);
    device.StartVoice(0);
    std::vector<int16_t> out(4410 * 2);
    device.RenderFrames(out);
    const uint32_t position = device.GetVoicePosition(0);
    // The position counts bytes: 4410 mono frames of 16 bits are 8820 bytes. The tolerance of 128
    // bytes is 64 samples.
    EXPECT_NEAR(static_cast<double>(position), 4410.0 * 2, 2.0 * 64);

    // Loading again replaces the playing sound, so the place it resumes from can only come from
    // SetVoicePosition, called before the start.
    ASSERT_TRUE(device.LoadVoice(0, image, "tone.wav"));
    device.SetVoicePosition(0, position);
    device.StartVoice(0);
    // Nothing has been rendered since the start, so the position must match exactly.
    EXPECT_EQ(device.GetVoicePosition(0), position);
    EXPECT_FALSE(device.HasVoiceEnded(0));
    // Twenty zero bytes are no wave file, and loading them must fail.
    EXPECT_FALSE(device.LoadVoice(1, std::vector<std::byte>(20), "junk.wav"));
}

// A one-shot played to its end is reported as ended.
TEST(SoundDeviceLoopbackTest, AOneShotEnds) {
    platform::COpenALSoundDevice device(platform::COpenALSoundDevice::SLoopback{}, kRate);
    if (!device.IsOpen())
        GTEST_SKIP() << "the sound library offers no loopback device";
    // 441 samples last 10 ms, and the render below covers 100 ms, well past the end.
    const std::vector<std::byte> image = WavePcm16Bytes(ToneSamples(441, 1, kRate, 500.0), 1, kRate);
    ASSERT_TRUE(device.LoadVoice(2, image, "short.wav"));
    device.SetVoiceLoopCount(2, 1);
    device.StartVoice(2);
    // No sound time has passed yet, so a voice that was just started must not count as ended.
    EXPECT_FALSE(device.HasVoiceEnded(2));
    std::vector<int16_t> out(4410 * 2);
    device.RenderFrames(out);
    EXPECT_TRUE(device.HasVoiceEnded(2));
}

} // namespace
