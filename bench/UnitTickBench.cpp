// Server-side unit work per tick: N units of two hostile sides fighting on
// a flat zone (a real AI map and object grid), against the empty tick of the
// same world in the same run.
// The "of_tick" counter is the time of one tick as a fraction of the 55 ms
// a tick may take. Run by hand: build/<release>/bench/bench_unit_tick.

#include "bench/BenchWorld.h"
#include "rules/UnitServer.h"
#include "world/Unit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The battle's corner on the zone, and the zone's size (sectors of 32 units a side).
constexpr float kBattleOrigin = 20.0f;
constexpr int32_t kZoneSectors = 6;
// Ticks run before timing, so the sides have met and are fighting.
constexpr int kWarmUpTicks = 150;

// Two lines of units facing each other across 8 units of ground, 2 apart.
std::unique_ptr<CWorldServer> MakeBattle(int count) {
    return bench::MakeFacingBlocks(kZoneSectors, count, kBattleOrigin, kWarmUpTicks);
}

void BM_EmptyTick(benchmark::State& state) {
    auto world = MakeBattle(0);
    bench::RunTicks(state, [&] { return world->Segment(); });
    world->Destroy();
}
BENCHMARK(BM_EmptyTick);

void BM_FightTick(benchmark::State& state) {
    auto world = MakeBattle(static_cast<int>(state.range(0)));
    bench::RunTicks(state, [&] { return world->Segment(); });
    state.counters["units"] = static_cast<double>(state.range(0));
    world->Destroy();
}
BENCHMARK(BM_FightTick)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
