// Reading FIG8 figures and building figure meshes from them, the work the
// client does when a zone's models first appear: 50 models of 2,000 vertices
// each read from a mapped "figures.res", blended by three morph parameters
// and added to new meshes, beside a plain copy of the same entry bytes in the
// same run. The summary gives microseconds per 1,000 vertices for both and
// checks that all 50 models fit in one 55 ms tick.

#include "bench/BenchMain.h"
#include "models/FigureLibrary.h"
#include "models/FigureMesh.h"
#include "tests/support/ModelWriter.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kModels = 50;
constexpr int kVerticesPerModel = 2000;
constexpr double kTickSeconds = 0.055;

std::string ModelName(int m) {
    return "bench\\model" + std::to_string(m);
}

// The archive on disk and its entries' bytes, made once for the program.
struct SFigureArchive {
    std::filesystem::path dir;
    std::vector<std::vector<std::byte>> entries;

    SFigureArchive() {
        dir = std::filesystem::temp_directory_path() / ("qv-figure-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        CResourceArchiveWriter writer;
        for (int m = 0; m < kModels; ++m) {
            entries.push_back(WriteFigFigure(MakeTestFigure(8, kVerticesPerModel), '8'));
            writer.Add(ModelName(m) + "body.fig", entries.back());
        }
        const std::vector<std::byte> image = writer.Build();
        std::ofstream(dir / "figures.res", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    ~SFigureArchive() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string Path() const { return dir.string() + "/"; }
};

SFigureArchive& Archive() {
    static SFigureArchive archive;
    return archive;
}

// Seconds one pass over all models took, per benchmark.
double buildSeconds = 0.0;
double copySeconds = 0.0;

template <typename F> void Timed(benchmark::State& state, double& seconds, F&& pass) {
    bench::TimedPasses(state, seconds, pass);
    state.counters["vertices"] = benchmark::Counter(static_cast<double>(kModels) * kVerticesPerModel,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadAndBuildMeshes(benchmark::State& state) {
    SFigureArchive& archive = Archive();
    auto* library = new CFigureLibrary(nullptr, archive.Path());
    ++library->refCount;
    std::vector<std::string> names;
    for (int m = 0; m < kModels; ++m)
        names.push_back(ModelName(m));
    const std::vector<std::string> parts = {"body"};
    Timed(state, buildSeconds, [&] {
        for (const std::string& name : names) {
            CFigureMesh* mesh = library->GetMesh(name, parts, 0.3f, 0.6f, 0.9f, true);
            benchmark::DoNotOptimize(mesh->positions.GetData());
        }
        library->ClearCache();
    });
    library->Release();
}

void BM_CopyEntryBytes(benchmark::State& state) {
    SFigureArchive& archive = Archive();
    std::vector<std::vector<std::byte>> copies;
    for (const auto& entry : archive.entries)
        copies.emplace_back(entry.size());
    Timed(state, copySeconds, [&] {
        for (size_t m = 0; m < archive.entries.size(); ++m)
            std::memcpy(copies[m].data(), archive.entries[m].data(), archive.entries[m].size());
        benchmark::ClobberMemory();
    });
}

void PrintSummary() {
    if (buildSeconds <= 0.0 || copySeconds <= 0.0)
        return;
    const double thousands = kModels * kVerticesPerModel / 1000.0;
    std::printf("\n%-28s %14s %12s\n", "", "us per 1000 v", "50 models ms");
    std::printf("%-28s %14.2f %12.3f\n", "FIG8 read and mesh build", buildSeconds * 1.0e6 / thousands,
                buildSeconds * 1.0e3);
    std::printf("%-28s %14.2f %12.3f\n", "plain copy of entry bytes", copySeconds * 1.0e6 / thousands,
                copySeconds * 1.0e3);
    std::printf("build / copy: %.1f\n", buildSeconds / copySeconds);
    std::printf("50 models x 2000 vertices within one 55 ms tick: %s\n", buildSeconds < kTickSeconds ? "yes" : "NO");
}

} // namespace

BENCHMARK(BM_ReadAndBuildMeshes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyEntryBytes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
