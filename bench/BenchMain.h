#pragma once

// The main of a benchmark program that prints its own summary after the runs,
// and the even draw the benchmarks build their worlds with.

#include "core/MsRand.h"

#include <benchmark/benchmark.h>

namespace bench {

// A number drawn evenly from low..high with the program's run-time sequence.
inline float Uniform(CMsRand& rand, float low, float high) {
    return low + (high - low) * static_cast<float>(rand.Next()) / static_cast<float>(CMsRand::kMax);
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
