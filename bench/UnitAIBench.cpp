// The server tick with many computer-controlled units: N units of two hostile
// sides in camps of 50, each camp of one side paired with a camp of the
// other, every unit given its behaviour templates as the zone loader gives
// them. Two situations:
//   calm    - every camp far from every other, out of sight of all;
//   contact - the two camps of a pair touching, so that they see and fight
//             each other, the pairs far apart.
// A larger N is more camps, not larger ones: each unit has as many units
// about it in every case, so that the figures show how the cost of a unit
// grows with the number of units in the zone. (One massed battle of 2000,
// every unit in sight of a thousand enemies, is another question: its cost
// grows with the crowd a unit sees; bench_unit_tick measures a dense one.)
// Every case is set against the empty tick of the same zone in the same run.
// Counters: "of_tick" (share of the 55 ms of a tick), "us_per_unit" (the
// tick's time divided by the units), "vs_empty" (ratio to the empty tick) and
// "fighting" (units attacking at the end, a check that the situation is the
// one meant). The summary adds a digest of where every unit stands and what
// health it has at the end: a change meant only to make the AI cheaper must
// leave it as it was when the runs are seeded alike (QV_BENCH_SEED=<number>
// in the environment). Run by hand: build/<release>/bench/bench_unit_ai.

#include "bench/BenchMain.h"
#include "bench/BenchWorld.h"

#include "ai/PointSet.h"
#include "core/Fnv1a.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "rules/UnitCommand.h"
#include "rules/UnitServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kCampUnits = 50;
// Units stand on posts of a square grid this far apart, four to a cell of
// the object grid: a loose camp of 8 by 8 posts, all of it in a unit's
// sight (the demo units see 100 world units).
constexpr float kPostSpacing = 8.0f;
constexpr int kCampColumns = 8;
static_assert(kCampColumns * kCampColumns >= kCampUnits);
constexpr float kCampWidth = (kCampColumns - 1) * kPostSpacing;
// Ground between camps that must not see each other: beyond the 100 units
// of sight and the little more a unit holds what it has seen.
constexpr float kCalmGap = 128.0f;
constexpr float kContactGap = kPostSpacing;
// Ground between the zone's edge and the camps.
constexpr float kMargin = 16.0f;
constexpr float kGuardRadius = 10.0f;
constexpr int kMaxUnits = 2000;
constexpr int kMaxPairs = kMaxUnits / (2 * kCampUnits);
// A pair's place in the calm layout, the wider one: the two camps side by
// side along x, and the calm gap to the next pair either way.
constexpr float kPairPitchX = 2.0f * kCampWidth + 2.0f * kCalmGap;
constexpr float kPairPitchY = kCampWidth + kCalmGap;
// Pairs per row: the seven rows of the largest case then cover about as much
// ground across as along.
constexpr int kPairColumns = 3;

// Sectors of 32 world units a side; the calm layout of the largest case must fit.
constexpr int32_t kZoneSectors = 42;
static_assert(2.0f * kMargin + kPairColumns * kPairPitchX < 32.0f * kZoneSectors);
static_assert(2.0f * kMargin + ((kMaxPairs + kPairColumns - 1) / kPairColumns) * kPairPitchY < 32.0f * kZoneSectors);

// Ticks run before timing: the units have settled into their behaviour, and
// in contact the sides have met and are fighting.
constexpr int kWarmUpTicks = 150;
// Ticks timed per case; a case builds its world once, so the count is fixed.
constexpr int kMeasuredTicks = 300;

enum class ESituation { Calm, Contact };

const char* SituationName(ESituation situation) {
    return situation == ESituation::Calm ? "calm" : "contact";
}

// Template 0 of a unit: guards keep to the ground around their post, the
// others stand sentry on it; a quarter of the camp (the watch) keeps its AI
// running while nothing happens. Both react with reaction set 0 (aggression,
// suspicion, corpses, fear).
CPointSet BaseTemplate(int index, const CVector3& post) {
    CPointSet base;
    base.type = index % 2 == 0 ? CPointSet::TypeGuard : CPointSet::TypeSentry;
    base.anchor = post;
    base.radius = kGuardRadius;
    base.reactionSet = 0;
    base.flags = index % 4 == 1 ? CPointSet::kFlagStayActive : 0;
    return base;
}

// Hands the record's templates to the unit's AI as the map-object loader does.
void GiveTemplates(CUnit& unit, const CMobUnitRecord& record) {
    if (auto* half = dynamic_cast<CUnitServer*>(unit.GetUnitSpecific()))
        half->ai.LoadTemplates(record.pointSets);
}

// The pairs of camps row by row, side 0's camp of a pair first; a camp is a
// square of posts filled row by row.
std::unique_ptr<CWorldServer> MakeCamps(int count, ESituation situation) {
    // With QV_BENCH_SEED set, the same draws in every run, so that the
    // digest of a case can be compared between builds. Unset, the program's
    // own seeding stands: the figures then average over its draws.
    if (const char* seed = std::getenv("QV_BENCH_SEED")) {
        const auto value = static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
        GetIsaacRandom().InitWithSeed(value);
        CrtRand().Seed(value);
    }
    auto world = bench::MakeZoneWorld(kZoneSectors);
    const float gap = situation == ESituation::Calm ? kCalmGap : kContactGap;
    for (int i = 0; i < count; ++i) {
        const int side = i % 2;
        const int index = (i / 2) % kCampUnits;
        const int pair = i / (2 * kCampUnits);
        const float campX =
            kMargin + static_cast<float>(pair % kPairColumns) * kPairPitchX + (side == 0 ? 0.0f : kCampWidth + gap);
        const float campY = kMargin + static_cast<float>(pair / kPairColumns) * kPairPitchY;
        const CVector3 post{campX + static_cast<float>(index % kCampColumns) * kPostSpacing,
                            campY + static_cast<float>(index / kCampColumns) * kPostSpacing, 0.0f};
        CMobUnitRecord record;
        bench::FillSideRecord(record, side, post);
        record.pointSets[0] = BaseTemplate(index, post);
        if (CUnit* unit = bench::CreateSideUnit(*world, record))
            GiveTemplates(*unit, record);
    }
    for (int i = 0; i < kWarmUpTicks; ++i)
        world->Segment();
    return world;
}

// Units whose current action or next command is an attack.
int CountFighting(const CWorldServer& world) {
    std::vector<CUnit*> units;
    world.CollectUnits(units);
    int fighting = 0;
    for (CUnit* unit : units) {
        const CUnitServer* half = ToServerHalf(unit->GetUnitSpecific());
        if (half && (half->currentAction.type == CommandAttack || half->pendingCommand.type == CommandAttack))
            ++fighting;
    }
    return fighting;
}

// FNV-1a over the keys, positions and health of the units in key order.
uint64_t StateDigest(const CWorldServer& world) {
    std::vector<CUnit*> units;
    world.CollectUnits(units);
    std::sort(units.begin(), units.end(), [](const CUnit* a, const CUnit* b) { return a->GetKey() < b->GetKey(); });
    CFnv1a digest;
    for (const CUnit* unit : units) {
        digest.MixWord(static_cast<uint32_t>(unit->GetKey()));
        for (const float value : {unit->localPosition.x, unit->localPosition.y, unit->localPosition.z})
            digest.MixWord(std::bit_cast<uint32_t>(value));
        if (const CMapObjectServer* server = unit->GetServerSpecific())
            digest.MixWord(std::bit_cast<uint32_t>(server->vitals.health));
    }
    return digest.Value();
}

// The empty tick of the zone, the peer of every case: set by BM_EmptyTick,
// measured here when that benchmark was filtered out.
double emptyTickSeconds = 0.0;

double EmptyTickSeconds() {
    if (emptyTickSeconds <= 0.0) {
        auto world = MakeCamps(0, ESituation::Calm);
        constexpr int kTicks = 20000;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTicks; ++i)
            benchmark::DoNotOptimize(world->Segment());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        emptyTickSeconds = elapsed.count() / kTicks;
    }
    return emptyTickSeconds;
}

struct SCaseResult {
    ESituation situation;
    int units = 0;
    double tickSeconds = 0.0;
    double vsEmpty = 0.0;
    int fighting = 0;
    uint64_t digest = 0;
};

std::vector<SCaseResult> results;

void BM_EmptyTick(benchmark::State& state) {
    auto world = MakeCamps(0, ESituation::Calm);
    emptyTickSeconds = bench::RunTicks(state, [&] { return world->Segment(); });
    world->Destroy();
}
BENCHMARK(BM_EmptyTick);

void RunCase(benchmark::State& state, ESituation situation) {
    const int count = static_cast<int>(state.range(0));
    const double empty = EmptyTickSeconds();
    auto world = MakeCamps(count, situation);
    const double tick = bench::RunTicks(state, [&] { return world->Segment(); });
    SCaseResult result{situation,          count, tick, empty > 0.0 ? tick / empty : 0.0, CountFighting(*world),
                       StateDigest(*world)};
    state.counters["units"] = count;
    state.counters["us_per_unit"] = tick / count * 1.0e6;
    state.counters["vs_empty"] = result.vsEmpty;
    state.counters["fighting"] = result.fighting;
    results.push_back(result);
    world->Destroy();
}

void BM_CalmTick(benchmark::State& state) {
    RunCase(state, ESituation::Calm);
}
BENCHMARK(BM_CalmTick)->Arg(100)->Arg(500)->Arg(kMaxUnits)->Iterations(kMeasuredTicks)->Unit(benchmark::kMicrosecond);

void BM_ContactTick(benchmark::State& state) {
    RunCase(state, ESituation::Contact);
}
BENCHMARK(BM_ContactTick)
    ->Arg(100)
    ->Arg(500)
    ->Arg(kMaxUnits)
    ->Iterations(kMeasuredTicks)
    ->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    if (results.empty())
        return;
    std::printf("\n");
    for (const SCaseResult& result : results)
        std::printf("%-7s %5d units: %9.3f ms per tick, %6.2f %% of the tick, %7.3f us per unit, %8.0fx the empty "
                    "tick, %d fighting, digest %016llx\n",
                    SituationName(result.situation), result.units, result.tickSeconds * 1.0e3,
                    result.tickSeconds / bench::kTickSeconds * 100.0, result.tickSeconds / result.units * 1.0e6,
                    result.vsEmpty, result.fighting, static_cast<unsigned long long>(result.digest));
    // The two figures the project holds the AI to.
    const auto find = [](ESituation situation, int units) -> const SCaseResult* {
        for (const SCaseResult& result : results)
            if (result.situation == situation && result.units == units)
                return &result;
        return nullptr;
    };
    const SCaseResult* calmSmall = find(ESituation::Calm, 100);
    const SCaseResult* calmLarge = find(ESituation::Calm, kMaxUnits);
    if (calmSmall && calmLarge && calmSmall->tickSeconds > 0.0)
        std::printf("calm cost per unit, %d units against 100: %.2fx (at most 1.5x wanted)\n", kMaxUnits,
                    (calmLarge->tickSeconds / calmLarge->units) / (calmSmall->tickSeconds / calmSmall->units));
    if (const SCaseResult* contact = find(ESituation::Contact, kMaxUnits))
        std::printf("contact, %d units: %.1f %% of the tick (at most 10 %% wanted)\n", kMaxUnits,
                    contact->tickSeconds / bench::kTickSeconds * 100.0);
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
