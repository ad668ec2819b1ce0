// The particle manager's tick and sorted draw with 300 effects and 20,000
// live sprites on the recording device, beside a flat structure-of-arrays
// loop that does the same per-sprite arithmetic (previous-state copy, life
// and frame countdown, fade, bounds; then the interpolated centres, colours
// and frame rectangles handed to the same sprite draw) in the same run. The
// summary gives sprites per second for both and the share of one 55 ms tick
// that an update and a draw take together.

#include "app/GameSettings.h"
#include "bench/BenchMain.h"
#include "client/Camera.h"
#include "core/IsaacRandom.h"
#include "environment/ParticleManager.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/GeometryProcessor.h"
#include "render/Visualizator3D.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int kEffects = 300;
constexpr int kSprites = 20000;
constexpr int32_t kLife = 40;
constexpr int kWarmUpTicks = 80;
constexpr double kTickSeconds = 0.055;
constexpr ETypeID kSmokeKind = 8193;

double updateSeconds = 0.0;
double drawSeconds = 0.0;
double flatUpdateSeconds = 0.0;
double flatDrawSeconds = 0.0;
// Sprite draws that reached the device in one sorted pass (all 300 when every effect is in view).
size_t deviceDraws = 0;

// The renderer on the recording device with the camera at the origin looking
// down +z, and the manager's effects spread in front of it.
struct SScene {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    platform::CSteppedClock clock{1000};
    CVisualizator3D visualizator;
    platform::CRecordingGraphicsDevice* device = nullptr;
    CParticleManager manager;
    int32_t live = 0;

    SScene() {
        // The camera gives the renderer its projection, as the client world sets it up.
        SetProjectionSource([](float& nearPlane, float& farPlane, float& fieldOfView) {
            ::GetCamera().GetProjection(nearPlane, farPlane, fieldOfView);
        });
        CCamera& camera = GetCamera();
        camera.nearClipDistance = 1.0f;
        camera.farClipDistance = 1000.0f;
        camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        camera.localPosition = {};
        camera.localOrientation = {};
        settings.FullScreen = 0;
        visualizator.SetClock(&clock);
        visualizator.Create(&window, settings);
        device = recording.backend.lastDevice;
        visualizator.SetActive(true);
        visualizator.BeginScene();

        GetIsaacRandom().InitWithSeed(55u);
        manager.Create();
        CMsRand rand(300);
        for (int i = 0; i < kEffects; ++i) {
            CParticle* effect = manager.CreateParticle(kSmokeKind);
            effect->localPosition = {bench::Uniform(rand, -20.0f, 20.0f), bench::Uniform(rand, -15.0f, 15.0f),
                                     bench::Uniform(rand, 30.0f, 80.0f)};
            effect->SetCarrier(nullptr);
            // 200 effects of 67 sprites and 100 of 66 make 20,000.
            effect->maxSprites = i < 200 ? 67 : 66;
            effect->minEmitPerTick = 3;
            effect->emitChance = 100;
            effect->spriteLife = kLife;
            effect->param = 3;
            effect->frameCount = 15;
        }
        for (int t = 0; t < kWarmUpTicks; ++t)
            manager.Update(false);
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(&manager); object; object = walk.Next())
            live += static_cast<CParticle*>(object)->GetSpriteCount();
    }
    ~SScene() {
        manager.Destroy();
        visualizator.EndScene();
        visualizator.Destroy();
    }
};

void Report(benchmark::State& state, int32_t sprites) {
    state.counters["sprites"] =
        benchmark::Counter(static_cast<double>(sprites), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParticleUpdate(benchmark::State& state) {
    SScene scene;
    bench::TimedPasses(state, updateSeconds, [&] { scene.manager.Update(false); });
    Report(state, scene.live);
}

void BM_ParticleDrawSorted(benchmark::State& state) {
    SScene scene;
    bench::TimedPasses(state, drawSeconds, [&] {
        scene.device->draws.clear();
        benchmark::DoNotOptimize(scene.manager.DrawSorted(scene.visualizator));
    });
    deviceDraws = scene.device->draws.size();
    Report(state, scene.live);
}

// The same sprites as flat arrays, one field to an array.
struct SFlatSprites {
    std::vector<float> x, y, z, size, px, py, pz, psize;
    std::vector<int32_t> frame, prevFrame, timer, life;
    std::vector<uint32_t> colour, prevColour;
    std::vector<int32_t> groupStart;
    std::array<float, 4 * 16> rectangles{};
    std::vector<SSpriteCentre> centres;
    std::vector<SSpriteLook> looks;

    SFlatSprites() {
        CMsRand rand(301);
        for (auto* field : {&x, &y, &z, &size, &px, &py, &pz, &psize})
            field->resize(kSprites);
        for (auto* field : {&frame, &prevFrame, &timer, &life})
            field->resize(kSprites);
        colour.resize(kSprites);
        prevColour.resize(kSprites);
        centres.resize(kSprites);
        looks.resize(kSprites);
        for (int i = 0; i < kSprites; ++i) {
            x[i] = bench::Uniform(rand, -20.0f, 20.0f);
            y[i] = bench::Uniform(rand, -15.0f, 15.0f);
            z[i] = bench::Uniform(rand, 30.0f, 80.0f);
            size[i] = 0.8f;
            life[i] = 1 + i % kLife;
            timer[i] = 1 + i % 3;
            frame[i] = i % 15;
            colour[i] = 0xFFFFFFFFu;
        }
        for (int g = 0; g <= kEffects; ++g)
            groupStart.push_back(std::min(kSprites, g * 67 - std::max(0, g - 200)));
        for (int f = 0; f < 16; ++f) {
            rectangles[static_cast<size_t>(4 * f)] = 0.25f * static_cast<float>(f % 4);
            rectangles[static_cast<size_t>(4 * f + 1)] = 1.0f - 0.25f * static_cast<float>(f / 4);
            rectangles[static_cast<size_t>(4 * f + 2)] = 0.25f * static_cast<float>(f % 4 + 1);
            rectangles[static_cast<size_t>(4 * f + 3)] = 1.0f - 0.25f * static_cast<float>(f / 4 + 1);
        }
    }

    void Update() {
        float lo[3] = {1e5f, 1e5f, 1e5f};
        float hi[3] = {-1e5f, -1e5f, -1e5f};
        for (int i = 0; i < kSprites; ++i) {
            px[i] = x[i];
            py[i] = y[i];
            pz[i] = z[i];
            psize[i] = size[i];
            prevFrame[i] = frame[i];
            prevColour[i] = colour[i];
            if (--life[i] <= 0) {
                life[i] = kLife; // respawned in place
                frame[i] = 0;
            }
            if (--timer[i] <= 0) {
                frame[i] = frame[i] + 1 >= 15 ? 0 : frame[i] + 1;
                timer[i] = 3;
            }
            const uint32_t alpha = static_cast<uint32_t>(255 * life[i] / kLife);
            colour[i] = (colour[i] & 0x00FFFFFFu) | (alpha << 24);
            lo[0] = std::min(lo[0], x[i]);
            lo[1] = std::min(lo[1], y[i]);
            lo[2] = std::min(lo[2], z[i]);
            hi[0] = std::max(hi[0], x[i]);
            hi[1] = std::max(hi[1], y[i]);
            hi[2] = std::max(hi[2], z[i]);
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }

    void Draw(CVisualizator3D& renderer, float t) {
        const float s = 1.0f - t;
        for (int i = 0; i < kSprites; ++i) {
            centres[i] = {px[i] * s + x[i] * t, py[i] * s + y[i] * t, pz[i] * s + z[i] * t, psize[i] * s + size[i] * t};
            uint32_t blended = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const float p = static_cast<float>((prevColour[i] >> shift) & 0xFFu);
                const float c = static_cast<float>((colour[i] >> shift) & 0xFFu);
                blended |= (static_cast<uint32_t>(c * t + p * s) & 0xFFu) << shift;
            }
            looks[i] = {blended, &rectangles[static_cast<size_t>(4 * prevFrame[i])]};
        }
        for (int g = 0; g < kEffects; ++g)
            renderer.DrawSprites(false, groupStart[g + 1] - groupStart[g], &centres[groupStart[g]],
                                 &looks[groupStart[g]]);
    }
};

void BM_FlatUpdate(benchmark::State& state) {
    SFlatSprites flat;
    bench::TimedPasses(state, flatUpdateSeconds, [&] { flat.Update(); });
    Report(state, kSprites);
}

void BM_FlatDraw(benchmark::State& state) {
    SScene scene; // for the renderer and device only
    SFlatSprites flat;
    bench::TimedPasses(state, flatDrawSeconds, [&] {
        scene.device->draws.clear();
        flat.Draw(scene.visualizator, 1.0f);
    });
    Report(state, kSprites);
}

void PrintSummary() {
    if (updateSeconds <= 0.0 || drawSeconds <= 0.0 || flatUpdateSeconds <= 0.0 || flatDrawSeconds <= 0.0)
        return;
    const auto rate = [](double seconds) { return kSprites / seconds / 1.0e6; };
    std::printf("\n%-34s %12s %16s\n", "", "ms per pass", "M sprites per s");
    std::printf("%-34s %12.3f %16.1f\n", "CParticleManager::Update", updateSeconds * 1e3, rate(updateSeconds));
    std::printf("%-34s %12.3f %16.1f\n", "flat arrays, same update", flatUpdateSeconds * 1e3, rate(flatUpdateSeconds));
    std::printf("%-34s %12.3f %16.1f\n", "CParticleManager::DrawSorted", drawSeconds * 1e3, rate(drawSeconds));
    std::printf("%-34s %12.3f %16.1f\n", "flat arrays, same draw", flatDrawSeconds * 1e3, rate(flatDrawSeconds));
    std::printf("effects that reached the device in one sorted pass: %zu of %d\n", deviceDraws, kEffects);
    const double share = (updateSeconds + drawSeconds) / kTickSeconds;
    std::printf("update + draw: %.1f%% of a 55 ms tick (target: well under 10%%): %s\n", share * 100.0,
                share < 0.1 ? "yes" : "NO");
    std::printf("manager / flat: update %.1f, draw %.1f\n", updateSeconds / flatUpdateSeconds,
                drawSeconds / flatDrawSeconds);
}

} // namespace

BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleDrawSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatDraw)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
