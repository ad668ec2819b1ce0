// Archive look-up by name, hit and miss, over a crowded directory: the cost
// every manager pays per entry it opens.

#include "core/MappedResource.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times look-ups and opens by name in an archive built in memory. Each benchmark makes its own
// SArchive before the timed loop, so that the building stays out of the figure, then makes one
// call per iteration, going round the names in order.
struct SArchive {
    std::vector<std::string> names;
    std::vector<std::byte> image;
    CMappedResource archive;

    explicit SArchive(int count) {
        CResourceArchiveWriter writer;
        for (int i = 0; i < count; ++i) {
            names.push_back("textures\\stone_wall_" + std::to_string(i) + ".tex");
            writer.Add(names.back(), "x");
        }
        image = writer.Build();
        archive.AttachMemory(image, "bench.res");
    }
};

void BM_FindEntryHit(benchmark::State& state) {
    SArchive data(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.archive.FindEntry(data.names[i]));
        // With 2000 names the index runs from 0 to 1999 and returns to 0; the argument must be at
        // least 1.
        i = (i + 1) % data.names.size();
    }
}

void BM_FindEntryMiss(benchmark::State& state) {
    SArchive data(static_cast<int>(state.range(0)));
    std::vector<std::string> misses;
    // Each miss shares its start with a real entry: stone_floor_7 is asked where stone_wall_7
    // exists.
    for (size_t i = 0; i < data.names.size(); ++i)
        misses.push_back("textures\\stone_floor_" + std::to_string(i) + ".tex");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(data.archive.FindEntry(misses[i]));
        i = (i + 1) % misses.size();
    }
}

void BM_OpenFileCached(benchmark::State& state) {
    SArchive data(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // No name is opened beforehand, so the first round of the names is timed with the repeats.
        benchmark::DoNotOptimize(data.archive.OpenFile(data.names[i]));
        i = (i + 1) % data.names.size();
    }
}

} // namespace

BENCHMARK(BM_FindEntryHit)->Arg(2000);
BENCHMARK(BM_FindEntryMiss)->Arg(2000);
BENCHMARK(BM_OpenFileCached)->Arg(2000);

BENCHMARK_MAIN();
