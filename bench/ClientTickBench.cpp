// The client world's tick (CWorldClient::Segment) with 1,000 objects beside
// the same tick of an empty client world, measured in the same run.
//
// The objects stand at random over a 256 x 256 zone: 800 stones that ask for
// per-tick updates and 200 units. No link is attached, so the tick does the
// client world's own work only (environment, sound, update list, effects,
// prints); later issues add to what each object does in its tick.
//
//   empty   - one tick of a freshly created client world;
//   objects - one tick of the world holding the 1,000 objects.
//
// Counters: "of_tick" (the share of the 55 ms of a tick). After the run a
// line gives both shares; the aim is a few percent at most.
// Run by hand: build/<release>/bench/bench_client_tick.

#include "bench/BenchMain.h"

#include "app/GameSettings.h"
#include "client/WorldClient.h"
#include "core/MsRand.h"
#include "tests/support/ServerTestResources.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using bench::Uniform;

constexpr int kStones = 800;
constexpr int kUnits = 200;
constexpr float kZoneSide = 256.0f;
constexpr double kTickSeconds = 0.055;

double emptyShare = 0.0;
double objectsShare = 0.0;

std::unique_ptr<CWorldClient> MakeClientWorld(bool withObjects) {
    // The figure manager reads the menu rectangles when the world is created.
    UseServerTestResources();
    auto world = std::make_unique<CWorldClient>();
    world->Create();
    // The grid as a zone of this size would have it.
    const auto cells = static_cast<uint32_t>(kZoneSide / CClientObjectGrid::kCellSize);
    world->GetObjectGrid().Resize(cells, cells);
    if (!withObjects)
        return world;
    CMsRand rand(1000);
    CMapObjectManager* manager = world->GetMapObjectManager();
    for (int i = 0; i < kStones + kUnits; ++i) {
        const ETypeID kind = i < kStones ? CMapObjectManager::kStoneKind : CMapObjectManager::kUnitKind;
        auto* object = dynamic_cast<CMapObject*>(manager->RegisterInstant(kind, i + 1));
        if (!object)
            continue;
        object->flags |= ObjectFlagActiveObject;
        object->localPosition = {Uniform(rand, 0.0f, kZoneSide), Uniform(rand, 0.0f, kZoneSide), 0.0f};
        world->AddObject(object);
    }
    return world;
}

// Runs the measured ticks and answers the share of the 55 ms one tick took.
void Measure(benchmark::State& state, bool withObjects, double& share) {
    std::unique_ptr<CWorldClient> world = MakeClientWorld(withObjects);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(world->Segment());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    world->Destroy();
    if (state.iterations() == 0)
        return;
    share = elapsed.count() / static_cast<double>(state.iterations()) / kTickSeconds;
    state.counters["of_tick"] = share;
}

void BM_ClientTickEmpty(benchmark::State& state) {
    Measure(state, false, emptyShare);
}

void BM_ClientTickObjects(benchmark::State& state) {
    Measure(state, true, objectsShare);
}

BENCHMARK(BM_ClientTickEmpty)->Name("empty")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientTickObjects)->Name("objects")->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    if (emptyShare <= 0.0 || objectsShare <= 0.0)
        return;
    std::printf("\nclient tick as a share of the 55 ms tick: empty %.3g, with %d objects %.3g (%.2f us a tick)\n",
                emptyShare, kStones + kUnits, objectsShare, objectsShare * kTickSeconds * 1e6);
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
