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
// one meant). Every tick is timed alone, and the AI map counts the path
// searches it made. The summary prints per case the mean, median and worst
// tick, the path searches a tick, the slowest ticks by number with their
// searches, then each target the AI is held to beside its value and a
// verdict. It adds a digest of where every unit stands and what health it
// has at the end: a change meant only to make the AI cheaper must leave it as
// it was when the runs are seeded alike (QV_BENCH_SEED=<number> in the
// environment; the digests of all cases then also come on one line, for a
// diff). QV_BENCH_TICKS=<file> writes every measured tick to the file (see
// WriteTickLog). Run by hand: build/<release>/bench/bench_unit_ai.

#include "bench/BenchMain.h"
#include "bench/BenchWorld.h"
#include "tests/support/UnitStateDigest.h"

#include "ai/PointSet.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "rules/UnitCommand.h"
#include "rules/UnitServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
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
        FillSideRecord(record, side, post);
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

// What the path searches did in one measured tick (the AI map's counts,
// reset as each tick starts) and the tick's number since the world began.
struct STickSearches {
    int32_t tick = 0;
    CAIMap::SSearchCounts counts;
};

struct SCaseResult {
    ESituation situation = ESituation::Calm;
    int units = 0;
    double tickSeconds = 0.0;
    double vsEmpty = 0.0;
    int fighting = 0;
    uint64_t digest = 0;
    std::vector<double> ticks;
    std::vector<STickSearches> searches;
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
    SCaseResult result;
    result.situation = situation;
    result.units = count;
    result.tickSeconds = bench::RunEachTick(
        state, result.ticks, [&] { return world->Segment(); },
        [&] {
            result.searches.push_back({world->tickCounter, world->GetAIMap().GetSearchCounts()});
        });
    result.vsEmpty = empty > 0.0 ? result.tickSeconds / empty : 0.0;
    result.fighting = CountFighting(*world);
    result.digest = UnitStateDigest(*world);
    state.counters["units"] = count;
    state.counters["us_per_unit"] = result.tickSeconds / count * 1.0e6;
    state.counters["vs_empty"] = result.vsEmpty;
    state.counters["fighting"] = result.fighting;
    results.push_back(std::move(result));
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

// Mean, median and largest of a series (0 for an empty one); the median of
// an even count is the mean of the two middle values.
struct SSpread {
    double mean = 0.0;
    double median = 0.0;
    double worst = 0.0;
};

template <typename T> SSpread SpreadOf(const std::vector<T>& values) {
    SSpread spread;
    if (values.empty())
        return spread;
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    for (const double value : sorted)
        spread.mean += value;
    spread.mean /= static_cast<double>(sorted.size());
    const size_t middle = sorted.size() / 2;
    spread.median = sorted.size() % 2 != 0 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
    spread.worst = sorted.back();
    return spread;
}

// One count of every tick of a case.
template <typename F> std::vector<double> SeriesOf(const std::vector<STickSearches>& searches, F&& field) {
    std::vector<double> series;
    series.reserve(searches.size());
    for (const STickSearches& tick : searches)
        series.push_back(static_cast<double>(field(tick.counts)));
    return series;
}

double Ratio(double value, double base) {
    return base > 0.0 ? value / base : 0.0;
}

// How many of a case's slowest ticks the spike table names.
constexpr size_t kSpikesShown = 5;

void PrintTimes() {
    std::printf("\n%-13s %9s %7s %9s %9s %7s %9s %8s %6s  %s\n", "case", "mean ms", "% tick", "median ms", "worst ms",
                "w/med", "us/unit", "x empty", "fight", "digest");
    for (const SCaseResult& result : results) {
        const SSpread time = SpreadOf(result.ticks);
        std::printf("%-7s %5d %9.3f %7.2f %9.3f %9.3f %6.2fx %9.3f %8.0f %6d  %016llx\n",
                    SituationName(result.situation), result.units, result.tickSeconds * 1.0e3,
                    result.tickSeconds / bench::kTickSeconds * 100.0, time.median * 1.0e3, time.worst * 1.0e3,
                    Ratio(time.worst, time.median), result.tickSeconds / result.units * 1.0e6, result.vsEmpty,
                    result.fighting, static_cast<unsigned long long>(result.digest));
    }
}

// Path searches a tick: requests (walks asked for) and probes (target
// choice asking how far a walk would get), each as mean / median / max; then
// the cells the window searches settled a tick (thousands, mean / max), in
// requests, in probes and in all (the rest: other map queries).
void PrintSearches() {
    std::printf("\n%-13s %-20s %-20s %-20s %-14s %-14s %s\n", "searches", "requests mn/md/max", "probes mn/md/max",
                "both mn/md/max", "kcells req", "kcells probe", "kcells all");
    for (const SCaseResult& result : results) {
        const auto spread = [&](auto field) { return SpreadOf(SeriesOf(result.searches, field)); };
        using SCounts = CAIMap::SSearchCounts;
        const SSpread counts[3] = {spread([](const SCounts& c) { return c.requests; }),
                                   spread([](const SCounts& c) { return c.probes; }),
                                   spread([](const SCounts& c) { return c.requests + c.probes; })};
        const SSpread cells[3] = {spread([](const SCounts& c) { return c.requestCells; }),
                                  spread([](const SCounts& c) { return c.probeCells; }),
                                  spread([](const SCounts& c) { return c.expansions; })};
        char countColumns[3][32];
        char cellColumns[3][32];
        for (int i = 0; i < 3; ++i) {
            std::snprintf(countColumns[i], sizeof countColumns[i], "%.1f/%.0f/%.0f", counts[i].mean, counts[i].median,
                          counts[i].worst);
            std::snprintf(cellColumns[i], sizeof cellColumns[i], "%.1f/%.0f", cells[i].mean / 1.0e3,
                          cells[i].worst / 1.0e3);
        }
        std::printf("%-7s %5d %-20s %-20s %-20s %-14s %-14s %s\n", SituationName(result.situation), result.units,
                    countColumns[0], countColumns[1], countColumns[2], cellColumns[0], cellColumns[1], cellColumns[2]);
    }
}

// The slowest ticks of each case by their number since the world began (the
// warm-up counts), with what the path searches did in them: spikes that fall
// on the same numbers in every case are units deciding in step.
void PrintSpikes() {
    std::printf("\nslowest ticks: number (ms, requests, probes, kcells in requests, kcells in probes)\n");
    for (const SCaseResult& result : results) {
        std::vector<size_t> order(result.ticks.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const size_t shown = std::min(kSpikesShown, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                          [&](size_t a, size_t b) { return result.ticks[a] > result.ticks[b]; });
        std::printf("%-7s %5d", SituationName(result.situation), result.units);
        for (size_t i = 0; i < shown; ++i) {
            const size_t at = order[i];
            const CAIMap::SSearchCounts& counts = result.searches[at].counts;
            std::printf("  %d (%.1f, %d, %d, %.0f, %.0f)", result.searches[at].tick, result.ticks[at] * 1.0e3,
                        counts.requests, counts.probes, static_cast<double>(counts.requestCells) / 1.0e3,
                        static_cast<double>(counts.probeCells) / 1.0e3);
        }
        std::printf("\n");
    }
}

const SCaseResult* FindCase(ESituation situation, int units) {
    for (const SCaseResult& result : results)
        if (result.situation == situation && result.units == units)
            return &result;
    return nullptr;
}

void PrintTarget(const std::string& target, const std::string& value, const char* wanted, bool met) {
    std::printf("%-42s %-12s %-10s %s\n", target.c_str(), value.c_str(), wanted, met ? "ok" : "OUT");
}

std::string Format(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The figures the project holds the AI to, each beside what is wanted.
void PrintTargets() {
    std::printf("\n%-42s %-12s %-10s %s\n", "target", "value", "wanted", "verdict");
    const std::string largeContact = "contact " + std::to_string(kMaxUnits);
    if (const SCaseResult* contact = FindCase(ESituation::Contact, kMaxUnits)) {
        const double mean = contact->tickSeconds / bench::kTickSeconds * 100.0;
        const double worst = SpreadOf(contact->ticks).worst / bench::kTickSeconds * 100.0;
        PrintTarget(largeContact + " mean tick, % of 55 ms", Format("%.1f %%", mean), "<= 15 %", mean <= 15.0);
        PrintTarget(largeContact + " worst tick, % of 55 ms", Format("%.1f %%", worst), "<= 50 %", worst <= 50.0);
    }
    for (const SCaseResult& result : results) {
        const SSpread time = SpreadOf(result.ticks);
        const double ratio = Ratio(time.worst, time.median);
        PrintTarget("worst / median tick, " + std::string(SituationName(result.situation)) + " " +
                        std::to_string(result.units),
                    Format("%.2fx", ratio), "<= 3x", ratio <= 3.0);
    }
    const SCaseResult* calmSmall = FindCase(ESituation::Calm, 100);
    const SCaseResult* calmLarge = FindCase(ESituation::Calm, kMaxUnits);
    if (calmSmall && calmLarge) {
        const double ratio =
            Ratio(calmLarge->tickSeconds / calmLarge->units, calmSmall->tickSeconds / calmSmall->units);
        PrintTarget("calm per unit, " + std::to_string(kMaxUnits) + " vs 100", Format("%.2fx", ratio), "<= 1.5x",
                    ratio <= 1.5);
    }
    if (const SCaseResult* contact = FindCase(ESituation::Contact, kMaxUnits)) {
        const SSpread both =
            SpreadOf(SeriesOf(contact->searches, [](const CAIMap::SSearchCounts& c) { return c.requests + c.probes; }));
        std::printf("%-42s mean %.1f median %.0f max %.0f   (info)\n",
                    ("path searches a tick, " + largeContact).c_str(), both.mean, both.median, both.worst);
    }
}

// With QV_BENCH_TICKS=<file> in the environment, every measured tick of
// every case as a line of comma-separated values, for a closer look at when
// the slow ticks come.
void WriteTickLog() {
    const char* path = std::getenv("QV_BENCH_TICKS");
    if (!path || !*path)
        return;
    std::FILE* file = std::fopen(path, "w");
    if (!file) {
        std::fprintf(stderr, "%s: cannot be written\n", path);
        return;
    }
    std::fprintf(file, "case,units,tick,ms,requests,probes,cells,request_cells,probe_cells\n");
    for (const SCaseResult& result : results)
        for (size_t i = 0; i < result.ticks.size(); ++i) {
            const CAIMap::SSearchCounts& counts = result.searches[i].counts;
            std::fprintf(file, "%s,%d,%d,%.4f,%d,%d,%lld,%lld,%lld\n", SituationName(result.situation), result.units,
                         result.searches[i].tick, result.ticks[i] * 1.0e3, counts.requests, counts.probes,
                         static_cast<long long>(counts.expansions), static_cast<long long>(counts.requestCells),
                         static_cast<long long>(counts.probeCells));
        }
    std::fclose(file);
}

void PrintSummary() {
    if (results.empty())
        return;
    WriteTickLog();
    PrintTimes();
    PrintSearches();
    PrintSpikes();
    PrintTargets();
    // One line to set seeded runs of two builds side by side.
    if (std::getenv("QV_BENCH_SEED")) {
        std::printf("\ndigests:");
        for (const SCaseResult& result : results)
            std::printf(" %016llx", static_cast<unsigned long long>(result.digest));
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
