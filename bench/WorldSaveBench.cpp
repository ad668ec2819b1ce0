// The world save: writing a zone of about 2 MB, and reading it back, alone
// and followed by the catch-up a loaded game runs before it is shown.
//
// A game zone of 8 x 8 sectors (256 world units a side) holds stones and
// townsmen spread at random; its save comes to about 2 MB.
//
//   save             - SaveWorld of the whole zone;
//   restore          - LoadSave of that save into the same world;
//   restore_catch_up - the same restore, then 1000 catch-up steps: the AI
//                      around the zone's centre woken (radius 70) and the
//                      world stepped with the zone script.
//
// Counters: "bytes" (the save's size). Run by hand: build/<release>/bench/bench_world_save.

#include "bench/BenchWorld.h"

#include "core/MsRand.h"
#include "net/MemoryStream.h"
#include "world/MapObjectManager.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using bench::Uniform;

constexpr int32_t kSectors = 8;
constexpr float kZoneSide = kSectors * 32.0f;
constexpr int kStones = 2300;
constexpr int kTownsmen = 560;
constexpr int kCatchUpSteps = 1000;
constexpr float kCatchUpRadius = 70.0f;

class CSaveScene {
public:
    CSaveScene() {
        world = bench::MakeZoneWorld(kSectors);
        const SFlatTestZone& zone = bench::BenchZone(kSectors);
        const std::filesystem::path graph = zone.map.parent_path() / "flat.grp";
        if (!std::filesystem::exists(graph)) {
            const std::vector<std::byte> bytes = BuildAIGraphFile(zone.map, zone.resources);
            std::ofstream(graph, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        // Zone names resolve under the work folder's maps folder.
        WorkPath = zone.map.parent_path().parent_path().string() + "/";
        ResourcesPath = zone.resources.string() + "/";
        world->NewZone(zone.map.filename().string(), "");
        world->zoneKind = ZoneKindGame;
        CMsRand rand(2024);
        auto point = [&] {
            return CVector3{Uniform(rand, 4.0f, kZoneSide - 4.0f), Uniform(rand, 4.0f, kZoneSide - 4.0f), 0.0f};
        };
        for (int i = 0; i < kStones; ++i) {
            CMobObjectRecord record;
            record.kindCode = CMapObjectManager::kStoneKind;
            record.position = point();
            record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
            world->CreateMapObject(record);
        }
        for (int i = 0; i < kTownsmen; ++i) {
            CMobUnitRecord record;
            record.kindCode = 50;
            record.unitPrototypeName = "townsman";
            record.modelName = "none";
            record.player = 31;
            record.active = true;
            record.position = point();
            record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
            world->CreateMapObject(record);
        }
        world->SaveWorld(save);
    }
    ~CSaveScene() { world->Destroy(); }

    void Restore() {
        save.Seek(0);
        if (world->LoadSave(save) != 1)
            throw std::runtime_error("the zone's save did not load");
    }

    std::unique_ptr<CWorldServer> world;
    CMemoryStream save;
};

CSaveScene& Scene() {
    static CSaveScene scene;
    return scene;
}

void BM_Save(benchmark::State& state) {
    CSaveScene& scene = Scene();
    CMemoryStream stream;
    for (auto _ : state) {
        stream.Clear();
        scene.world->SaveWorld(stream);
        benchmark::DoNotOptimize(stream.GetLength());
    }
    state.counters["bytes"] = static_cast<double>(stream.GetLength());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state) {
    CSaveScene& scene = Scene();
    for (auto _ : state)
        scene.Restore();
    state.counters["bytes"] = static_cast<double>(scene.save.GetLength());
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond);

void BM_RestoreCatchUp(benchmark::State& state) {
    CSaveScene& scene = Scene();
    const CVector3 centre{kZoneSide / 2.0f, kZoneSide / 2.0f, 0.0f};
    for (auto _ : state) {
        scene.Restore();
        for (int i = 0; i < kCatchUpSteps; ++i) {
            scene.world->UpdateVisibleArea(centre, kCatchUpRadius);
            scene.world->StepWorld(true);
        }
    }
    state.counters["bytes"] = static_cast<double>(scene.save.GetLength());
}
BENCHMARK(BM_RestoreCatchUp)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
