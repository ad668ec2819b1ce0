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
// Counters: "bytes" (the save's size). The summary after the runs sets the
// restore beside the save it reads (wanted: at most 4x), with the catch-up
// for information, says whether the restored world saves the same bytes, and
// gives a digest of the world after a seeded catch-up, to compare builds.
// Run by hand: build/<release>/bench/bench_world_save.

#include "bench/BenchMain.h"
#include "bench/BenchWorld.h"

#include "core/Fnv1a.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "net/MemoryStream.h"
#include "world/MapObjectManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using bench::Uniform;

constexpr int32_t kSectors = 8;
constexpr float kZoneSide = kSectors * 32.0f;
constexpr int kStones = 2300;
constexpr int kTownsmen = 560;
constexpr int kCatchUpSteps = 1000;
constexpr float kCatchUpRadius = 70.0f;
// The restore may cost this many saves at most.
constexpr double kWantedRestoreRatio = 4.0;
// The draws of the catch-up whose digest the summary gives.
constexpr uint32_t kDigestSeed = 7;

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
    void CatchUp() {
        const CVector3 centre{kZoneSide / 2.0f, kZoneSide / 2.0f, 0.0f};
        for (int i = 0; i < kCatchUpSteps; ++i) {
            world->UpdateVisibleArea(centre, kCatchUpRadius);
            world->StepWorld(true);
        }
    }
    std::vector<uint8_t> SaveBytes() {
        CMemoryStream stream;
        world->SaveWorld(stream);
        return {stream.GetBuffer(), stream.GetBuffer() + stream.GetLength()};
    }

    std::unique_ptr<CWorldServer> world;
    CMemoryStream save;
};

CSaveScene& Scene() {
    static CSaveScene scene;
    return scene;
}

double saveSeconds = 0.0;
double restoreSeconds = 0.0;
double catchUpSeconds = 0.0;

void BM_Save(benchmark::State& state) {
    CSaveScene& scene = Scene();
    CMemoryStream stream;
    bench::TimedPasses(state, saveSeconds, [&] {
        stream.Clear();
        scene.world->SaveWorld(stream);
        benchmark::DoNotOptimize(stream.GetLength());
    });
    state.counters["bytes"] = static_cast<double>(stream.GetLength());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state) {
    CSaveScene& scene = Scene();
    bench::TimedPasses(state, restoreSeconds, [&] { scene.Restore(); });
    state.counters["bytes"] = static_cast<double>(scene.save.GetLength());
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond);

void BM_RestoreCatchUp(benchmark::State& state) {
    CSaveScene& scene = Scene();
    bench::TimedPasses(state, catchUpSeconds, [&] {
        scene.Restore();
        scene.CatchUp();
    });
    state.counters["bytes"] = static_cast<double>(scene.save.GetLength());
}
BENCHMARK(BM_RestoreCatchUp)->Unit(benchmark::kMillisecond)->Iterations(2);

uint64_t DigestOf(const std::vector<uint8_t>& bytes) {
    CFnv1a digest;
    for (const uint8_t byte : bytes)
        digest.MixByte(byte);
    return digest.Value();
}

void PrintSummary() {
    if (saveSeconds <= 0.0 || restoreSeconds <= 0.0)
        return;
    CSaveScene& scene = Scene();
    // A restored world saves its own sun and sky, which the first save had
    // not computed yet: what it saves must come back the same.
    scene.Restore();
    const std::vector<uint8_t> restored = scene.SaveBytes();
    CMemoryStream again;
    again.Write(restored.data(), static_cast<int32_t>(restored.size()));
    again.Seek(0);
    again.dataVersion = scene.save.dataVersion;
    if (scene.world->LoadSave(again) != 1)
        throw std::runtime_error("the restored world's save did not load");
    const bool same = scene.SaveBytes() == restored;
    scene.Restore();
    // Seeded after the restore, so that the digest depends only on the save
    // and the steps, not on the runs before it.
    GetIsaacRandom().InitWithSeed(kDigestSeed);
    CrtRand().Seed(kDigestSeed);
    scene.CatchUp();
    const uint64_t digest = DigestOf(scene.SaveBytes());

    const double ratio = restoreSeconds / saveSeconds;
    std::printf("\n%-44s %10s %10s %s\n", "target", "value", "wanted", "verdict");
    std::printf("%-44s %9.1fx %8s%.0fx %s\n", "restore / save", ratio, "<= ", kWantedRestoreRatio,
                ratio <= kWantedRestoreRatio ? "ok" : "OUT");
    if (catchUpSeconds > 0.0)
        std::printf("%-44s %9.1fx %10s (info)\n", "restore + 1000 catch-up steps / save", catchUpSeconds / saveSeconds,
                    "");
    std::printf("save %.1f ms (%.2f MB), restore %.1f ms; saved, restored and saved again, the same bytes: %s\n",
                saveSeconds * 1e3, static_cast<double>(restored.size()) / 1e6, restoreSeconds * 1e3,
                same ? "yes" : "NO");
    std::printf("digest after a seeded catch-up: %016llx\n", static_cast<unsigned long long>(digest));
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
