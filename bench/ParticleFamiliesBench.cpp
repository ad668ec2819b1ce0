// The particle manager's tick and sorted draw with about 20,000 live sprites
// of one behaviour family at a time: the casting glows (orbits and bursts on
// casters), the fountains (zone-exit shimmer, bags and teleport columns) and
// the sparks and auras (outward sparks, spiral stars and feet clouds), on the
// recording device. Beside them, in the same run, a flat structure-of-arrays
// loop does the per-sprite work every behaviour shares (previous-state copy,
// a countdown, a move, a size factor, a fade, bounds; then the interpolated
// centres, colours and frame rectangles handed to the same sprite draw). The
// summary gives sprites per second for each and the share of a 55 ms tick
// that a family's update and draw take together.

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
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// The exact size of the flat arrays, but only a target for a family: SScene picks an effect count
// that should reach it, and each row then reports the number it really holds.
constexpr int kSprites = 20000;
constexpr int kWarmUpTicks = 60;
constexpr double kTickSeconds = 0.055;
// Effects tried first to learn how many sprites one holds once warm.
constexpr int kProbeEffects = 40;

struct SFamily {
    const char* name;
    std::vector<ETypeID> kinds;
    float paramA; // 0 keeps the kind's
};

// A row's position here is both the benchmarks' range argument and the index into familyTimes. The
// array sizes and registered ranges follow std::size, so a new row needs no other edit.
const SFamily kFamilies[] = {
    {"casting glows", {8235, 8237, 8232, 8234}, 0.0f},
    {"fountains", {8248, 8252, 8254}, 0.0f},
    {"sparks and auras", {8271, 8265, 8266}, 4.0f},
};

// Two separate benchmarks fill a row: the update one stores its time and both counts, the draw one
// only its time. PrintSummary leaves a row out until both times are there.
struct STimes {
    double update = 0.0;
    double draw = 0.0;
    int32_t live = 0;
    int32_t effects = 0;
};
std::array<STimes, std::size(kFamilies)> familyTimes;
double flatUpdateSeconds = 0.0;
double flatDrawSeconds = 0.0;

// A thing to hang an effect on: a sphere of radius 0.8 standing still.
class CBenchCarrier : public CObject3D {
public:
    CBenchCarrier() {
        bounds.flags = CBoundingVolume::SphereValid | CBoundingVolume::BoxValid;
        bounds.radius = 0.8f;
        bounds.centre = {0.0f, 0.0f, 0.8f};
        bounds.boxMin = {-0.8f, -0.8f, -0.8f};
        bounds.boxMax = {0.8f, 0.8f, 0.8f};
    }
    const char* GetClassName() const override { return "CBenchCarrier"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};

// The renderer on the recording device with the camera at the origin looking
// down +z, and one family's effects spread in front of it.
struct SScene {
    // Declared ahead of the window and renderer, so it is in place before they are built and goes
    // after them, since members are destroyed in reverse order.
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    platform::CSteppedClock clock{1000};
    CVisualizator3D visualizator;
    platform::CRecordingGraphicsDevice* device = nullptr;
    CParticleManager manager;
    // Effects are given the raw address of their carrier. Holding each carrier by pointer keeps
    // that address fixed while the vector grows.
    std::vector<std::unique_ptr<CBenchCarrier>> carriers;
    std::vector<CParticle*> effects;
    // Counted once, after the warm-up, and not refreshed during timed ticks, so the reported rates
    // rest on a population that stays steady.
    int32_t live = 0;

    // With a null family it stops after setting up the renderer, device and an empty manager.
    // Otherwise it fills the scene twice: a small probe to measure how many sprites an effect
    // holds, then the real population.
    explicit SScene(const SFamily* family) {
        // The lambda captures nothing and asks the global camera, so it does not depend on this
        // scene's lifetime.
        SetProjectionSource([](float& nearPlane, float& farPlane, float& fieldOfView) {
            ::GetCamera().GetProjection(nearPlane, farPlane, fieldOfView);
        });
        CCamera& camera = GetCamera();
        camera.nearClipDistance = 1.0f;
        camera.farClipDistance = 1000.0f;
        // Two sevenths of pi, about 0.898 radians or 51.4 degrees.
        camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        camera.localPosition = {};
        camera.localOrientation = {};
        settings.FullScreen = 0;
        visualizator.SetClock(&clock);
        visualizator.Create(&window, settings);
        device = recording.backend.lastDevice;
        visualizator.SetActive(true);
        // The scene stays open until the destructor, so every timed draw pass falls between this
        // call and EndScene.
        visualizator.BeginScene();
        manager.Create();
        if (!family)
            return;
        // How many effects hold about 20,000 sprites once warm.
        Populate(*family, kProbeEffects);
        // Read before Clear, which sets live back to zero. The floor of 1 keeps the division below
        // defined when the probe holds no sprites.
        const int32_t probe = std::max(live, 1);
        Clear();
        // Scales the probe up to the target. If 40 effects held 3,000 sprites, 40 * 20,000 / 3,000
        // is 266.7, rounded up to 267 effects; the double keeps the fraction that ceil needs.
        Populate(*family, static_cast<int>(std::ceil(static_cast<double>(kProbeEffects) * kSprites / probe)));
    }
    // Effects are released while their manager still exists, and the manager goes before the
    // renderer.
    ~SScene() {
        Clear();
        manager.Destroy();
        visualizator.EndScene();
        visualizator.Destroy();
    }

    // Both generators are seeded afresh on each call, so the probe's 40 effects and the first 40
    // of the real population get the same kinds and places, and the update and draw benchmarks
    // start from the same set-up.
    void Populate(const SFamily& family, int count) {
        GetIsaacRandom().InitWithSeed(55u);
        CMsRand rand(300);
        for (int i = 0; i < count; ++i) {
            const CVector3 at{bench::Uniform(rand, -20.0f, 20.0f), bench::Uniform(rand, -15.0f, 15.0f),
                              bench::Uniform(rand, 30.0f, 80.0f)};
            // Deals the kinds out in turn: with four kinds, effect 5 gets kinds[1].
            CParticle* effect = manager.CreateParticle(family.kinds[static_cast<size_t>(i) % family.kinds.size()]);
            ++effect->refCount; // kept for the whole run
            if (family.paramA > 0.0f)
                effect->paramA = family.paramA;
            // Kinds that need a carrier get one; the others stand free and keep emitting.
            if ((effect->flags & CParticle::kNeedsCarrier) != 0) {
                // Here the drawn place goes to the carrier and the effect's own position is left
                // alone.
                carriers.push_back(std::make_unique<CBenchCarrier>());
                carriers.back()->localPosition = at;
                effect->SetCarrier(carriers.back().get());
            } else {
                effect->localPosition = at;
                effect->SetCarrier(nullptr);
                effect->StartEmission();
            }
            // An exit area turned a little.
            effect->paramF = std::cos(0.3f);
            // Together with paramF this is a unit direction, about (0.955, 0.296) for 0.3 radians.
            // Every effect gets the pair, whatever its kind.
            effect->paramG = std::sin(0.3f);
            effects.push_back(effect);
        }
        // Lets births and deaths of sprites settle before they are counted and before any timing
        // starts.
        for (int t = 0; t < kWarmUpTicks; ++t)
            manager.Update(false);
        live = 0;
        for (const CParticle* effect : effects)
            live += effect->GetSpriteCount();
    }

    // Gives back the reference Populate took on each effect. The manager's tick comes after that
    // and before the carriers are destroyed, so an effect still visited in that tick finds its
    // carrier alive. With no effects the loop does nothing.
    void Clear() {
        for (CParticle* effect : effects) {
            effect->StopImmediately();
            effect->Release();
        }
        effects.clear();
        manager.Update(false);
        carriers.clear();
        live = 0;
    }
};

void Report(benchmark::State& state, int32_t sprites) {
    // This counter kind multiplies the value by the iterations and divides by the elapsed time:
    // 20,000 sprites at 2 ms an iteration show as 10 million a second.
    state.counters["sprites"] =
        benchmark::Counter(static_cast<double>(sprites), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FamilyUpdate(benchmark::State& state) {
    const size_t which = static_cast<size_t>(state.range(0));
    SScene scene(&kFamilies[which]);
    state.SetLabel(kFamilies[which].name);
    // Building and warming the scene lies outside the timed callback. Each pass moves the same
    // scene on by one tick.
    bench::TimedPasses(state, familyTimes[which].update, [&] { scene.manager.Update(false); });
    // The summary uses these counts for the draw time too, as the draw benchmark builds its scene
    // from the same seeds.
    familyTimes[which].live = scene.live;
    familyTimes[which].effects = static_cast<int32_t>(scene.effects.size());
    Report(state, scene.live);
}

void BM_FamilyDrawSorted(benchmark::State& state) {
    const size_t which = static_cast<size_t>(state.range(0));
    SScene scene(&kFamilies[which]);
    state.SetLabel(kFamilies[which].name);
    bench::TimedPasses(state, familyTimes[which].draw, [&] {
        // Keeps the device's record from growing pass after pass. The flat draw clears it inside
        // its timing as well, so both sides carry that cost. No tick runs between passes, so each
        // draws the same state.
        scene.device->draws.clear();
        benchmark::DoNotOptimize(scene.manager.DrawSorted(scene.visualizator));
    });
    Report(state, scene.live);
}

// 20,000 sprites as flat arrays, one field to an array, in 300 groups.
struct SFlatSprites {
    static constexpr int kGroups = 300;
    static constexpr int32_t kLife = 20;
    std::vector<float> x, y, z, size, px, py, pz, psize, vx, vy, vz;
    std::vector<int32_t> frame, prevFrame, life;
    std::vector<uint32_t> colour, prevColour;
    std::array<float, 4 * 16> rectangles{};
    std::vector<SSpriteCentre> centres;
    std::vector<SSpriteLook> looks;

    SFlatSprites() {
        CMsRand rand(301);
        // The resize zeroes the elements, so the previous-state arrays hold zeros until the first
        // Update.
        for (auto* field : {&x, &y, &z, &size, &px, &py, &pz, &psize, &vx, &vy, &vz})
            field->resize(kSprites);
        for (auto* field : {&frame, &prevFrame, &life})
            field->resize(kSprites);
        colour.resize(kSprites);
        prevColour.resize(kSprites);
        centres.resize(kSprites);
        looks.resize(kSprites);
        for (int i = 0; i < kSprites; ++i) {
            x[i] = bench::Uniform(rand, -20.0f, 20.0f);
            y[i] = bench::Uniform(rand, -15.0f, 15.0f);
            z[i] = bench::Uniform(rand, 30.0f, 80.0f);
            vx[i] = bench::Uniform(rand, -0.05f, 0.05f);
            vy[i] = bench::Uniform(rand, -0.05f, 0.05f);
            vz[i] = bench::Uniform(rand, 0.0f, 0.05f);
            size[i] = 0.3f;
            // Spreads the lives over 1 to 20, so exactly 1,000 sprites run out in each Update and
            // the load stays even.
            life[i] = 1 + i % kLife;
            frame[i] = i % 16;
            colour[i] = 0xFFFFFFFFu;
        }
        // Cuts a four by four sheet into rectangles of four floats each. Frame 6 is column 2, row
        // 1, which gives 0.5, 0.75, 0.75, 0.5; the second and fourth values fall as the row rises.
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
            // The old state must be copied before anything below changes it, because Draw blends
            // between the two. A respawning sprite therefore still keeps its last size in psize.
            px[i] = x[i];
            py[i] = y[i];
            pz[i] = z[i];
            psize[i] = size[i];
            prevFrame[i] = frame[i];
            prevColour[i] = colour[i];
            if (--life[i] <= 0) {
                life[i] = kLife; // respawned in place
                size[i] = 0.3f;
            }
            x[i] += vx[i];
            y[i] += vy[i];
            z[i] += vz[i];
            // Twenty of these steps fall in one life, so a sprite shrinks from 0.3 to about 0.163
            // before the respawn resets it.
            size[i] *= 0.97f;
            // The mask wraps 15 back to 0, which works because 16 is a power of two.
            frame[i] = (frame[i] + 1) & 15;
            // Life is 1 to 20 here, so alpha runs from 255 just after a respawn down to 12; a life
            // of 19 gives 242.
            const uint32_t alpha = static_cast<uint32_t>(255 * life[i] / kLife);
            colour[i] = (colour[i] & 0x00FFFFFFu) | (alpha << 24);
            lo[0] = std::min(lo[0], x[i]);
            lo[1] = std::min(lo[1], y[i]);
            lo[2] = std::min(lo[2], z[i]);
            hi[0] = std::max(hi[0], x[i]);
            hi[1] = std::max(hi[1], y[i]);
            hi[2] = std::max(hi[2], z[i]);
        }
        // Nothing reads the bounds, so without these two calls the compiler could drop the work of
        // finding them.
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }

    // Blends from the previous state at t = 0 to the current one at t = 1 into centres and looks,
    // then hands them over group by group. The looks point into this object's rectangles, so it
    // must outlive their use.
    void Draw(CVisualizator3D& renderer, float t) {
        const float s = 1.0f - t;
        for (int i = 0; i < kSprites; ++i) {
            centres[i] = {px[i] * s + x[i] * t, py[i] * s + y[i] * t, pz[i] * s + z[i] * t, psize[i] * s + size[i] * t};
            uint32_t blended = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const float p = static_cast<float>((prevColour[i] >> shift) & 0xFFu);
                const float c = static_cast<float>((colour[i] >> shift) & 0xFFu);
                // Blends one byte at a time so that no channel spills into its neighbour, and cuts
                // off the fraction: 255 and 242 at t = 0.5 give 248.
                blended |= (static_cast<uint32_t>(c * t + p * s) & 0xFFu) << shift;
            }
            looks[i] = {blended, &rectangles[static_cast<size_t>(4 * prevFrame[i])]};
        }
        const int per = kSprites / kGroups;
        for (int g = 0; g < kGroups; ++g) {
            const int first = g * per;
            // 20,000 / 300 is 66 with a remainder, so the last group starts at 19,734 and takes
            // the remaining 266 sprites.
            const int count = g + 1 == kGroups ? kSprites - first : per;
            renderer.DrawSprites(true, count, &centres[first], &looks[first]);
        }
    }
};

void BM_FlatUpdate(benchmark::State& state) {
    SFlatSprites flat;
    bench::TimedPasses(state, flatUpdateSeconds, [&] { flat.Update(); });
    Report(state, kSprites);
}

void BM_FlatDraw(benchmark::State& state) {
    SScene scene(nullptr); // for the renderer and device only
    SFlatSprites flat;
    bench::TimedPasses(state, flatDrawSeconds, [&] {
        scene.device->draws.clear();
        // At t = 1 the previous state has no weight, so the blend gives the current values though
        // no Update has run. The frames come from prevFrame, still zero, so every look uses the
        // first rectangle.
        flat.Draw(scene.visualizator, 1.0f);
    });
    Report(state, kSprites);
}

void PrintSummary() {
    // Every comparison below divides by the flat times, so a run that filtered either flat
    // benchmark out prints no summary.
    if (flatUpdateSeconds <= 0.0 || flatDrawSeconds <= 0.0)
        return;
    const auto rate = [](int32_t sprites, double seconds) { return sprites / seconds / 1.0e6; };
    std::printf("\n%-30s %8s %8s %12s %12s %10s %10s %9s\n", "", "effects", "sprites", "update ms", "draw ms",
                "M upd/s", "M draw/s", "of tick");
    std::printf("%-30s %8s %8d %12.3f %12.3f %10.1f %10.1f %9s\n", "flat arrays", "-", kSprites,
                flatUpdateSeconds * 1e3, flatDrawSeconds * 1e3, rate(kSprites, flatUpdateSeconds),
                rate(kSprites, flatDrawSeconds), "-");
    // Only families with both times measured can turn this to false.
    bool allWithin = true;
    for (size_t i = 0; i < std::size(kFamilies); ++i) {
        const STimes& times = familyTimes[i];
        if (times.update <= 0.0 || times.draw <= 0.0)
            continue;
        // For example, 2 ms of update and 3 ms of draw take 9.1% of a tick; the limit of a tenth
        // is 5.5 ms.
        const double share = (times.update + times.draw) / kTickSeconds;
        allWithin = allWithin && share < 0.1;
        std::printf("%-30s %8d %8d %12.3f %12.3f %10.1f %10.1f %8.1f%%\n", kFamilies[i].name, times.effects,
                    times.live, times.update * 1e3, times.draw * 1e3, rate(times.live, times.update),
                    rate(times.live, times.draw), share * 100.0);
        // Time per sprite on each side, so a family's population need not match the flat arrays':
        // 4 ms for 20,000 sprites against a flat 0.5 ms prints 8.0.
        std::printf("%-30s manager / flat per sprite: update %.1f, draw %.1f\n", "",
                    (times.update / times.live) / (flatUpdateSeconds / kSprites),
                    (times.draw / times.live) / (flatDrawSeconds / kSprites));
    }
    std::printf("every family's update + draw under a tenth of a 55 ms tick: %s\n", allWithin ? "yes" : "NO");
}

} // namespace

// DenseRange includes both ends, hence the minus one.
BENCHMARK(BM_FamilyUpdate)->DenseRange(0, static_cast<int>(std::size(kFamilies)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamilyDrawSorted)
    ->DenseRange(0, static_cast<int>(std::size(kFamilies)) - 1)
    ->Unit(benchmark::kMillisecond);
// The flat loops can be registered last because no counter of a family depends on them; only
// PrintSummary compares the stored times.
BENCHMARK(BM_FlatUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatDraw)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
