// The particle manager's tick and sorted draw with about 20,000 live sprites
// of one behaviour family at a time on the recording device, beside a flat
// structure-of-arrays loop that does comparable per-sprite arithmetic
// (previous-state copy, life and frame countdown, fade, bounds; then the
// interpolated centres, colours and frame rectangles handed to the same
// sprite draw) in the same run. Each family's cases report sprites per second
// and their time over the flat loop's as counters; the summary gives the
// share of one 55 ms tick that an update and a draw take together.
//
// A family is a row of kFamilies: the kind, how many effects, how many
// sprites each holds, and what keeps a timed course (a splash's six ticks, a
// teleport's 36) running so that the sprites stay live while it is timed.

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
#include "world/Object3D.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int kEffects = 300;
constexpr int kSprites = 20000;
constexpr int32_t kLife = 40;
constexpr int kWarmUpTicks = 80;
constexpr double kTickSeconds = 0.055;

double flatUpdateSeconds = 0.0;
double flatDrawSeconds = 0.0;

// A carrier for the families that follow one: a sphere of radius 1.
class CBenchCarrier : public CObject3D {
public:
    CBenchCarrier() {
        bounds.centre = {0.0f, 0.0f, 1.0f};
        bounds.radius = 1.0f;
        bounds.flags |= CBoundingVolume::SphereValid;
        bounds.SetBox({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
    }
    const char* GetClassName() const override { return "CBenchCarrier"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};

struct SFamily {
    const char* name;
    ETypeID kind;
    int effects;
    bool carried;
    // After creation: the effect's room and pace.
    void (*setUp)(CParticle& effect, int index);
    // Before every tick: keeps a timed course running (null: nothing to do).
    void (*keepGoing)(CParticle& effect);
};

const SFamily kFamilies[] = {
    // Smoke: 200 effects of 67 sprites and 100 of 66 make 20,000.
    {"smoke", 8193, kEffects, false,
     [](CParticle& e, int i) {
         e.maxSprites = i < 200 ? 67 : 66;
         e.minEmitPerTick = 20;
         e.emitChance = 100;
         e.spriteLife = kLife;
         e.param = 3;
     },
     nullptr},
    // Explosions: 25 of 800, held in their emitting ticks (the blast's
    // radius settles; debris and fireballs keep coming).
    {"bursts", 8194, 25, false,
     [](CParticle& e, int) {
         e.maxSprites = 800;
         e.minEmitPerTick = 80;
     },
     [](CParticle& e) {
         for (SParticleAnchor& anchor : e.anchors)
             anchor.SetInt(12, std::min(anchor.Int(12), 2));
     }},
    // Protection spheres: 20 of 1,000 (72 a tick living 15 ticks).
    {"auras", 8215, 20, true,
     [](CParticle& e, int) {
         e.maxSprites = 1000;
         e.paramA = 12.0f;
         e.emitChance = 100;
     },
     nullptr},
    // Hit splashes of full strength: 42 of 476, held in their spraying ticks.
    {"splashes", 8207, 42, true,
     [](CParticle& e, int) {
         e.maxSprites = 476;
         e.paramD = 1.0f;
         e.paramE = 0.05f;
     },
     [](CParticle& e) {
         for (SParticleAnchor& anchor : e.anchors)
             if (anchor.Int(12) > 0)
                 anchor.SetInt(12, 1);
     }},
    // Teleport clouds: 15 of 1,334, held in their 36 ticks.
    {"rings", 8217, 15, false,
     [](CParticle& e, int) {
         e.maxSprites = 1334;
         e.minEmitPerTick = 100;
     },
     [](CParticle& e) { e.anchors[0].SetInt(13, 0); }},
    // Casting glows: 25 orbits of 800 (sparks living 27 ticks, 30 a tick).
    {"casting glows", 8235, 25, true,
     [](CParticle& e, int) {
         e.maxSprites = 800;
         e.minEmitPerTick = 30;
     },
     nullptr},
    // Bags: 25 of 800 (80 balls and their trails, up to 150 a tick living up
    // to 5 ticks). The ground-bound fountains would stand behind this camera.
    {"fountains", 8252, 25, true,
     [](CParticle& e, int) {
         e.maxSprites = 800;
         e.minEmitPerTick = 150;
     },
     nullptr},
    // Outward sparks: 25 of 800 (40 a tick living 21 ticks).
    {"sparks and auras", 8271, 25, true,
     [](CParticle& e, int) {
         e.maxSprites = 800;
         e.minEmitPerTick = 40;
     },
     nullptr},
};

struct SFamilyTimes {
    double update = 0.0;
    double draw = 0.0;
    int32_t live = 0;
    size_t deviceDraws = 0;
};
SFamilyTimes familyTimes[std::size(kFamilies)];

// The renderer on the recording device with the camera at the origin looking
// down +z, and the manager's effects of one family spread in front of it.
struct SScene {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    platform::CSteppedClock clock{1000};
    CVisualizator3D visualizator;
    platform::CRecordingGraphicsDevice* device = nullptr;
    std::vector<std::unique_ptr<CBenchCarrier>> carriers;
    CParticleManager manager;
    std::vector<CParticle*> effects;
    const SFamily* family = nullptr;
    int32_t live = 0;

    explicit SScene(const SFamily* shown = nullptr) : family(shown) {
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
        if (!family)
            return;
        CMsRand rand(300);
        for (int i = 0; i < family->effects; ++i) {
            const CVector3 at{bench::Uniform(rand, -20.0f, 20.0f), bench::Uniform(rand, -15.0f, 15.0f),
                              bench::Uniform(rand, 30.0f, 80.0f)};
            CParticle* effect = manager.CreateParticle(family->kind);
            family->setUp(*effect, i);
            if (family->carried) {
                carriers.push_back(std::make_unique<CBenchCarrier>());
                carriers.back()->localPosition = at;
                effect->localPosition = {};
                effect->SetCarrier(carriers.back().get());
            } else {
                effect->localPosition = at;
                effect->SetCarrier(nullptr);
            }
            ++effect->refCount;
            effects.push_back(effect);
        }
        for (int t = 0; t < kWarmUpTicks; ++t)
            Tick();
        for (CParticle* effect : effects)
            live += effect->GetSpriteCount();
    }
    ~SScene() {
        for (CParticle* effect : effects) {
            effect->StopImmediately();
            effect->Release();
        }
        manager.Destroy();
        visualizator.EndScene();
        visualizator.Destroy();
    }

    void Tick() {
        if (family && family->keepGoing)
            for (CParticle* effect : effects)
                family->keepGoing(*effect);
        manager.Update(false);
    }
};

void Report(benchmark::State& state, int32_t sprites, double seconds = 0.0, double flatSeconds = 0.0) {
    state.counters["sprites"] =
        benchmark::Counter(static_cast<double>(sprites), benchmark::Counter::kIsIterationInvariantRate);
    if (seconds > 0.0 && flatSeconds > 0.0)
        state.counters["vs_flat"] = (seconds / sprites) / (flatSeconds / kSprites);
}

void BM_FamilyUpdate(benchmark::State& state) {
    const size_t row = static_cast<size_t>(state.range(0));
    SScene scene(&kFamilies[row]);
    bench::TimedPasses(state, familyTimes[row].update, [&] { scene.Tick(); });
    familyTimes[row].live = scene.live;
    Report(state, scene.live, familyTimes[row].update, flatUpdateSeconds);
    state.SetLabel(kFamilies[row].name);
}

void BM_FamilyDrawSorted(benchmark::State& state) {
    const size_t row = static_cast<size_t>(state.range(0));
    SScene scene(&kFamilies[row]);
    bench::TimedPasses(state, familyTimes[row].draw, [&] {
        scene.device->draws.clear();
        benchmark::DoNotOptimize(scene.manager.DrawSorted(scene.visualizator));
    });
    familyTimes[row].deviceDraws = scene.device->draws.size();
    Report(state, scene.live, familyTimes[row].draw, flatDrawSeconds);
    state.SetLabel(kFamilies[row].name);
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
    if (flatUpdateSeconds <= 0.0 || flatDrawSeconds <= 0.0)
        return;
    const auto rate = [](double sprites, double seconds) { return sprites / seconds / 1.0e6; };
    std::printf("\n%-12s %8s %12s %12s %12s %12s %10s %10s %8s\n", "", "sprites", "update ms", "M sprites/s", "draw ms",
                "M sprites/s", "upd/flat", "draw/flat", "of tick");
    std::printf("%-12s %8d %12.3f %12.1f %12.3f %12.1f %10s %10s %8s\n", "flat arrays", kSprites,
                flatUpdateSeconds * 1e3, rate(kSprites, flatUpdateSeconds), flatDrawSeconds * 1e3,
                rate(kSprites, flatDrawSeconds), "1.0", "1.0", "");
    bool allWithin = true;
    for (size_t row = 0; row < std::size(kFamilies); ++row) {
        const SFamilyTimes& t = familyTimes[row];
        if (t.update <= 0.0 || t.draw <= 0.0 || t.live <= 0)
            continue;
        const double perSprite = 1.0 / static_cast<double>(t.live);
        const double share = (t.update + t.draw) / kTickSeconds;
        allWithin = allWithin && share < 0.1;
        std::printf("%-12s %8d %12.3f %12.1f %12.3f %12.1f %10.1f %10.1f %7.1f%%\n", kFamilies[row].name, t.live,
                    t.update * 1e3, rate(t.live, t.update), t.draw * 1e3, rate(t.live, t.draw),
                    t.update * perSprite / (flatUpdateSeconds / kSprites),
                    t.draw * perSprite / (flatDrawSeconds / kSprites), share * 100.0);
    }
    for (size_t row = 0; row < std::size(kFamilies); ++row)
        if (familyTimes[row].draw > 0.0)
            std::printf("%s: device draws in one sorted pass: %zu (%d effects)\n", kFamilies[row].name,
                        familyTimes[row].deviceDraws, kFamilies[row].effects);
    std::printf("every family's update + draw under a tenth of a 55 ms tick: %s\n", allWithin ? "yes" : "NO");
}

} // namespace

// The flat loop runs first: the families' counters compare with it.
BENCHMARK(BM_FlatUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamilyUpdate)->DenseRange(0, static_cast<int>(std::size(kFamilies)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamilyDrawSorted)
    ->DenseRange(0, static_cast<int>(std::size(kFamilies)) - 1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
