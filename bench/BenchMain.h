#pragma once

// The main of a benchmark program that prints its own summary after the runs.

#include <benchmark/benchmark.h>

namespace bench {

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
