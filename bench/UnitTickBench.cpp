// Server-side unit work per tick: N units of two hostile sides fighting on
// a flat zone (a real AI map and object grid), against the empty tick of the
// same world in the same run.
// The "of_tick" counter is the time of one tick as a fraction of the 55 ms
// a tick may take. Run by hand: build/<release>/bench/bench_unit_tick.

#include "app/GameSettings.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "tests/support/FlatTestZone.h"
#include "tools/DemoDatabases.h"
#include "world/MapObjectRecords.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr double kTickSeconds = 0.055;
// The battle's corner on the zone, and the zone's size (sectors of 32 units a side).
constexpr float kBattleOrigin = 20.0f;
constexpr int32_t kZoneSectors = 6;
// Ticks run before timing, so the sides have met and are fighting.
constexpr int kWarmUpTicks = 150;

void LoadDatabasesOnce() {
    static const bool loaded = [] {
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
        return true;
    }();
    (void)loaded;
}

// The flat zone's files in a folder of their own for this run.
class CBenchZone {
public:
    CBenchZone()
        : folder(std::filesystem::temp_directory_path() / ("qv_bench_zone_" + std::to_string(getpid()))),
          files(WriteFlatTestZone(folder, kZoneSectors)) {}
    ~CBenchZone() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    CBenchZone(const CBenchZone&) = delete;
    CBenchZone& operator=(const CBenchZone&) = delete;
    const SFlatTestZone& Files() const { return files; }

private:
    std::filesystem::path folder;
    SFlatTestZone files;
};

const SFlatTestZone& BenchZone() {
    static const CBenchZone zone;
    return zone.Files();
}

// Two lines of units facing each other across 8 units of ground, 2 apart.
// Health is raised so that the fight lasts through the measurement.
std::unique_ptr<CWorldServer> MakeBattle(int count) {
    LoadDatabasesOnce();
    auto world = std::make_unique<CWorldServer>();
    world->Create();
    LoadFlatTestZone(world->GetAIMap(), BenchZone());
    const int perSide = count / 2;
    const int columns = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(perSide))));
    for (int i = 0; i < count; ++i) {
        const int side = i % 2;
        const int index = i / 2;
        CMobUnitRecord record;
        record.kindCode = side == 0 ? 50 : 51;
        record.unitPrototypeName = side == 0 ? "town_guard" : "grey_wolf";
        record.modelName = "none";
        record.player = side;
        record.active = true;
        const float x = static_cast<float>(index % columns) * 2.0f;
        const float y =
            static_cast<float>(index / columns) * 2.0f + (side == 0 ? 0.0f : 8.0f + 2.0f * perSide / columns);
        record.position = {kBattleOrigin + x, kBattleOrigin + y, 0.0f};
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        const int32_t key = world->CreateMapObject(record);
        if (auto* unit = dynamic_cast<CUnit*>(world->GetObjectByKey(key))) {
            unit->SetHostileMask(1u << (1 - side));
            // Each stands sentry where it is placed and fights what it sees, as a zone's units do.
            if (auto* half = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()))
                half->ai.SetSentry(unit->localPosition);
            if (CMapObjectServer* server = unit->GetServerSpecific()) {
                server->vitals.maxHealth = 30000.0f;
                server->vitals.health = 30000.0f;
                unit->PackVitals();
            }
        }
    }
    for (int i = 0; i < kWarmUpTicks; ++i)
        world->Segment();
    return world;
}

// Times the ticks of the measured loop for the "of_tick" counter (a plain
// fraction; Google Benchmark's own columns give the time per tick).
template <typename Body> void RunTicks(benchmark::State& state, Body&& tick) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(tick());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0)
        state.counters["of_tick"] = elapsed.count() / static_cast<double>(state.iterations()) / kTickSeconds;
}

void BM_EmptyTick(benchmark::State& state) {
    auto world = MakeBattle(0);
    RunTicks(state, [&] { return world->Segment(); });
    world->Destroy();
}
BENCHMARK(BM_EmptyTick);

void BM_FightTick(benchmark::State& state) {
    auto world = MakeBattle(static_cast<int>(state.range(0)));
    RunTicks(state, [&] { return world->Segment(); });
    state.counters["units"] = static_cast<double>(state.range(0));
    world->Destroy();
}
BENCHMARK(BM_FightTick)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
