// One frame of the sound manager as the game runs it: the camera moves the
// listener, the manager's per-frame pass runs, and the OpenAL Soft loopback
// device mixes one 40 ms frame of output. With 32 looping positional sounds
// around the listener (15 on channels, 17 waiting) beside the same frame with
// no sound at all, in the same run. The summary gives both, their ratio and
// the share of a 55 ms tick the sounding frame takes.

#include "audio/SoundManager.h"
#include "bench/BenchMain.h"
#include "core/MappedResource.h"
#include "platform/OpenALSoundDevice.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/WaveWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameSamples = kRate * 40 / 1000;
constexpr int kSounds = 32;
constexpr int kSampleFiles = 4;
constexpr double kTickSeconds = 0.055;

double soundSeconds = 0.0;
double quietSeconds = 0.0;

std::vector<std::byte> BuildArchive() {
    CResourceArchiveWriter writer;
    for (int i = 0; i < kSampleFiles; ++i) {
        const std::vector<int16_t> tone = ToneSamples(kRate, 1, kRate, 220.0 * (i + 1));
        // Half the samples are IMA ADPCM, as in the game's archives.
        writer.Add("loop" + std::to_string(i) + ".wav",
                   i % 2 == 0 ? WavePcm16Bytes(tone, 1, kRate) : WaveImaAdpcmBytes(tone, 1, kRate));
    }
    return writer.Build();
}

struct SRig {
    std::vector<std::byte> image = BuildArchive();
    CSoundManager sound;
    platform::COpenALSoundDevice* device = nullptr;
    std::vector<int16_t> out = std::vector<int16_t>(kFrameSamples * 2);
    float angle = 0.0f;

    explicit SRig(int sounds) {
        auto loopback =
            std::make_unique<platform::COpenALSoundDevice>(platform::COpenALSoundDevice::SLoopback{}, kRate);
        device = loopback.get();
        if (!sound.OpenDriver(std::move(loopback), true))
            return;
        auto archive = std::make_unique<CMappedResource>();
        archive->AttachMemory(image, "sfx.res");
        sound.AttachArchive(std::move(archive));
        for (int i = 0; i < sounds; ++i) {
            const float around = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / sounds;
            SSound3DParams params;
            params.sampleName = "loop" + std::to_string(i % kSampleFiles) + ".wav";
            params.priority = 1;
            params.position = {20.0f * std::cos(around), 20.0f * std::sin(around), 0.0f};
            params.minRadius = 8.0f;
            params.maxRadius = 40.0f;
            params.loop = true;
            sound.PlaySound3D(params);
        }
    }
    bool Ready() const { return sound.IsDriverOpen(); }

    // The camera turns slowly and drifts; then the frame's pass and 40 ms of output.
    void Frame() {
        angle += 0.01f;
        sound.SetListener({std::cos(angle), std::sin(angle), 10.0f}, {std::cos(angle), std::sin(angle), -0.5f});
        sound.Update();
        device->RenderFrames(out);
        benchmark::DoNotOptimize(out.data());
    }
};

void Run(benchmark::State& state, int sounds, double& seconds) {
    SRig rig(sounds);
    if (!rig.Ready()) {
        state.SkipWithError("the sound library offers no loopback device");
        return;
    }
    bench::TimedPasses(state, seconds, [&] { rig.Frame(); });
    state.counters["waiting"] = static_cast<double>(rig.sound.GetWaitingCount());
}

void BM_SoundFrame32Loops(benchmark::State& state) {
    Run(state, kSounds, soundSeconds);
}
BENCHMARK(BM_SoundFrame32Loops)->Unit(benchmark::kMicrosecond);

void BM_SoundFrameQuiet(benchmark::State& state) {
    Run(state, 0, quietSeconds);
}
BENCHMARK(BM_SoundFrameQuiet)->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    if (soundSeconds <= 0.0 || quietSeconds <= 0.0)
        return;
    std::printf("\nlistener + update + 40 ms mix, 32 looping positional sounds (15 playing, 17 waiting): %.1f us\n",
                soundSeconds * 1e6);
    std::printf("the same frame with no sound:                                                     %.1f us\n",
                quietSeconds * 1e6);
    std::printf("ratio %.2f; share of the 55 ms tick %.3f %% (no sound %.3f %%)\n", soundSeconds / quietSeconds,
                100.0 * soundSeconds / kTickSeconds, 100.0 * quietSeconds / kTickSeconds);
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
