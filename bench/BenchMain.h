#pragma once

// The main of a benchmark program that prints its own summary after the runs,
// and the even draw the benchmarks build their worlds with.

#include "core/MsRand.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

// A number drawn evenly from low..high with the program's run-time sequence.
inline float Uniform(CMsRand& rand, float low, float high) {
    return low + (high - low) * static_cast<float>(rand.Next()) / static_cast<float>(CMsRand::kMax);
}

// Runs the benchmark's loop over `pass` and keeps the wall-clock seconds of
// one pass in `seconds`, for a summary that sets two runs side by side.
template <typename F> void TimedPasses(benchmark::State& state, double& seconds, F&& pass) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        pass();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    seconds = spent.count() / static_cast<double>(state.iterations());
}

inline int RunWithSummary(int argc, char** argv, void (*printSummary)()) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
