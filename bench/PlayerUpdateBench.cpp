// The visible-set step of the per-player update: every tick each player's
// candidate keys are sorted, made unique and compared with what the player
// saw in the tick before. Two ways, on the same candidates in the same run:
//   radix - RadixSortUnique and DiffSortedSets (server/VisibleSets.h);
//   std   - std::sort, std::unique, std::set_difference both ways and
//           std::set_intersection for the kept ones.
//
// The zone holds N objects in a square of 200 world units; each player looks
// from near its middle (all objects within 100 are candidates) and has four
// units whose sight searches (radius 40) find the objects about them again,
// so the candidates hold about 1.25 N entries, 0.75 N of them distinct, in
// no key order. Every tick a tenth of the objects take a step of up to 3
// units, so a few objects cross the edge of each view: the sets change a
// little from tick to tick. Keys are either those of sequential key handout
// (0..N-1, shuffled over the zone) or of random handout (31-bit).
//
// Counters: "us_per_player" (one player's step), "of_tick" (the share of the
// 55 ms tick that the step of all players takes). After the run a table sets
// the two ways side by side ("std/radix" above 1: radix is faster). Run by
// hand: build/<release>/bench/bench_player_update.

#include "server/VisibleSets.h"

#include "core/AlignedArray.h"
#include "core/MsRand.h"

#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <vector>

using bench::Uniform;

namespace {

constexpr double kTickSeconds = 0.055;
constexpr float kZoneSide = 200.0f;
constexpr float kViewRadius = 100.0f;
constexpr float kSightRadius = 40.0f;
constexpr int kUnitsPerPlayer = 4;
constexpr float kMaxStep = 3.0f;
constexpr int kMoversPerTen = 1;
// Ticks simulated ahead; the measured loop walks them forward and back, so
// consecutive ticks always differ by one step of the movers.
constexpr int kTicks = 24;

enum class EKeys { Sequential, Random };
enum class EMethod { Radix, Std };

struct SPoint {
    float x = 0.0f;
    float y = 0.0f;
};

bool Within(const SPoint& a, const SPoint& b, float radius) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy < radius * radius;
}

// The candidate keys of every player for every simulated tick.
class CScenario {
public:
    CScenario(int objects, int players, EKeys keyKind) {
        CMsRand rand(static_cast<uint32_t>(objects * 31 + players));
        std::vector<uint32_t> keys;
        std::set<uint32_t> taken;
        while (static_cast<int>(keys.size()) < objects) {
            const uint32_t wide = (static_cast<uint32_t>(rand.Next()) << 16) ^ static_cast<uint32_t>(rand.Next()) ^
                                  (static_cast<uint32_t>(rand.Next()) << 1);
            const uint32_t key = keyKind == EKeys::Sequential ? static_cast<uint32_t>(keys.size()) : wide & 0x7FFFFFFFu;
            if (taken.insert(key).second)
                keys.push_back(key);
        }
        // The object map's walk is in no key order.
        for (int i = objects - 1; i > 0; --i)
            std::swap(keys[static_cast<size_t>(i)], keys[static_cast<size_t>(rand.Next() % (i + 1))]);

        std::vector<SPoint> positions(static_cast<size_t>(objects));
        for (SPoint& p : positions)
            p = {Uniform(rand, 0.0f, kZoneSide), Uniform(rand, 0.0f, kZoneSide)};
        std::vector<SPoint> viewPoints;
        std::vector<SPoint> units;
        for (int p = 0; p < players; ++p) {
            const SPoint view{kZoneSide / 2 + Uniform(rand, -20.0f, 20.0f),
                              kZoneSide / 2 + Uniform(rand, -20.0f, 20.0f)};
            viewPoints.push_back(view);
            for (int u = 0; u < kUnitsPerPlayer; ++u)
                units.push_back({view.x + Uniform(rand, -40.0f, 40.0f), view.y + Uniform(rand, -40.0f, 40.0f)});
        }

        candidates.resize(kTicks);
        for (int tick = 0; tick < kTicks; ++tick) {
            for (int p = 0; p < players; ++p) {
                std::vector<uint32_t>& list = candidates[static_cast<size_t>(tick)].emplace_back();
                for (int i = 0; i < objects; ++i)
                    if (Within(positions[static_cast<size_t>(i)], viewPoints[static_cast<size_t>(p)], kViewRadius))
                        list.push_back(keys[static_cast<size_t>(i)]);
                for (int u = 0; u < kUnitsPerPlayer; ++u) {
                    const SPoint& unit = units[static_cast<size_t>(p * kUnitsPerPlayer + u)];
                    for (int i = 0; i < objects; ++i)
                        if (Within(positions[static_cast<size_t>(i)], unit, kSightRadius))
                            list.push_back(keys[static_cast<size_t>(i)]);
                }
            }
            for (int moved = 0; moved < objects * kMoversPerTen / 10; ++moved) {
                SPoint& p = positions[static_cast<size_t>(rand.Next() % objects)];
                p.x = std::clamp(p.x + Uniform(rand, -kMaxStep, kMaxStep), 0.0f, kZoneSide);
                p.y = std::clamp(p.y + Uniform(rand, -kMaxStep, kMaxStep), 0.0f, kZoneSide);
            }
        }
    }

    // Forward through the ticks and back again.
    const std::vector<uint32_t>& Candidates(int64_t step, int player) const {
        const int64_t period = 2 * (kTicks - 1);
        const int64_t phase = step % period;
        const int64_t tick = phase < kTicks ? phase : period - phase;
        return candidates[static_cast<size_t>(tick)][static_cast<size_t>(player)];
    }

    double MeanCandidates() const {
        double total = 0.0;
        size_t lists = 0;
        for (const auto& tick : candidates)
            for (const auto& list : tick) {
                total += static_cast<double>(list.size());
                ++lists;
            }
        return lists ? total / static_cast<double>(lists) : 0.0;
    }

private:
    std::vector<std::vector<std::vector<uint32_t>>> candidates;
};

// One player's step the project's way.
struct SRadixPlayer {
    CAlignedArray<uint32_t> visible;
    CAlignedArray<uint32_t> current;
    CAlignedArray<uint32_t> arrived;
    CAlignedArray<uint32_t> left;
    CAlignedArray<uint32_t> kept;

    size_t Step(const std::vector<uint32_t>& candidates) {
        current.SetSize(static_cast<int32_t>(candidates.size()));
        if (!candidates.empty())
            std::memcpy(current.GetData(), candidates.data(), candidates.size() * sizeof(uint32_t));
        DiffSortedSets(visible, current, arrived, left, kept);
        return static_cast<size_t>(arrived.GetSize() + left.GetSize() + kept.GetSize());
    }
};

// The same step with the standard algorithms.
struct SStdPlayer {
    std::vector<uint32_t> visible;
    std::vector<uint32_t> current;
    std::vector<uint32_t> arrived;
    std::vector<uint32_t> left;
    std::vector<uint32_t> kept;

    size_t Step(const std::vector<uint32_t>& candidates) {
        current.assign(candidates.begin(), candidates.end());
        std::sort(current.begin(), current.end());
        current.erase(std::unique(current.begin(), current.end()), current.end());
        arrived.clear();
        left.clear();
        kept.clear();
        std::set_difference(current.begin(), current.end(), visible.begin(), visible.end(),
                            std::back_inserter(arrived));
        std::set_difference(visible.begin(), visible.end(), current.begin(), current.end(), std::back_inserter(left));
        std::set_intersection(current.begin(), current.end(), visible.begin(), visible.end(), std::back_inserter(kept));
        visible.swap(current);
        return arrived.size() + left.size() + kept.size();
    }
};

using CaseKey = std::tuple<EKeys, int, int>;
std::map<CaseKey, std::map<EMethod, double>> stepSeconds;
std::map<CaseKey, double> meanCandidates;

template <typename Player> void RunCase(benchmark::State& state, EMethod method, EKeys keyKind) {
    const int objects = static_cast<int>(state.range(0));
    const int players = static_cast<int>(state.range(1));
    const CScenario scenario(objects, players, keyKind);
    std::vector<Player> states(static_cast<size_t>(players));
    // The first tick fills every set, as the first update after a join does.
    for (int p = 0; p < players; ++p)
        states[static_cast<size_t>(p)].Step(scenario.Candidates(0, p));

    int64_t step = 1;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int p = 0; p < players; ++p)
            benchmark::DoNotOptimize(states[static_cast<size_t>(p)].Step(scenario.Candidates(step, p)));
        ++step;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double tick = elapsed.count() / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["us_per_player"] = tick / players * 1.0e6;
    state.counters["of_tick"] = tick / kTickSeconds;
    const CaseKey key{keyKind, objects, players};
    stepSeconds[key][method] = tick;
    meanCandidates[key] = scenario.MeanCandidates();
}

void Cases(benchmark::internal::Benchmark* bench) {
    for (int objects : {1000, 5000, 20000})
        for (int players : {1, 4, 8})
            bench->Args({objects, players});
    bench->ArgNames({"objects", "players"})->Unit(benchmark::kMicrosecond);
}

void BM_RadixSequentialKeys(benchmark::State& state) {
    RunCase<SRadixPlayer>(state, EMethod::Radix, EKeys::Sequential);
}
void BM_StdSequentialKeys(benchmark::State& state) {
    RunCase<SStdPlayer>(state, EMethod::Std, EKeys::Sequential);
}
void BM_RadixRandomKeys(benchmark::State& state) {
    RunCase<SRadixPlayer>(state, EMethod::Radix, EKeys::Random);
}
void BM_StdRandomKeys(benchmark::State& state) {
    RunCase<SStdPlayer>(state, EMethod::Std, EKeys::Random);
}
BENCHMARK(BM_RadixSequentialKeys)->Apply(Cases);
BENCHMARK(BM_StdSequentialKeys)->Apply(Cases);
BENCHMARK(BM_RadixRandomKeys)->Apply(Cases);
BENCHMARK(BM_StdRandomKeys)->Apply(Cases);

void PrintSummary() {
    if (stepSeconds.empty())
        return;
    std::printf("\n%-10s %7s %7s %10s %12s %12s %9s\n", "keys", "objects", "players", "candidates", "radix us",
                "std us", "std/radix");
    bool targetMet = true;
    bool targetChecked = false;
    for (const auto& [key, methods] : stepSeconds) {
        const auto& [keyKind, objects, players] = key;
        const auto radix = methods.find(EMethod::Radix);
        const auto standard = methods.find(EMethod::Std);
        if (radix == methods.end() || standard == methods.end())
            continue;
        const double ratio = radix->second > 0.0 ? standard->second / radix->second : 0.0;
        std::printf("%-10s %7d %7d %10.0f %12.1f %12.1f %9.2f\n",
                    keyKind == EKeys::Sequential ? "sequential" : "random", objects, players, meanCandidates[key],
                    radix->second * 1.0e6, standard->second * 1.0e6, ratio);
        if (objects >= 5000) {
            targetChecked = true;
            targetMet = targetMet && ratio >= 1.0;
        }
    }
    if (targetChecked)
        std::printf("radix no slower than std from 5000 objects: %s\n", targetMet ? "yes" : "NO");
}

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
