// The terrain's load-time and query costs on a 3 x 3-sector zone of hills
// with a lake in the middle sector, written once into a temporary maps
// folder: building one sector's records and tile lists, lighting it by the
// sun (then with self-shadowing), beside a plain decode of the same file's
// vertices; loading, building and lighting the 3 x 3 sectors around a player
// as a share of the 55 ms tick; and the height walk in queries per second
// beside a bilinear lookup on a plain height grid of the same map.

#include "bench/BenchMain.h"
#include "core/MappedFileResource.h"
#include "environment/Terrain.h"
#include "environment/TerrainSector.h"
#include "render/Light.h"
#include "tests/support/TerrainFileWriter.h"
#include "world/World.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Measures terrain work on one generated map and reports the times together at the end. Each
// benchmark prepares its terrain, file or grid outside the timed lambda, and bench::TimedPasses
// puts the result in one of the file-level doubles that PrintSummary later reads. Those that need
// the map reach it through Zone(), which writes it on first use and points WorkPath at it, so that
// call must come before LoadMap. The per-sector benchmarks all take the middle sector (1, 1), so
// their figures can be set side by side.
constexpr double kTickSeconds = 0.055;
constexpr int32_t kSectors = 3;
constexpr int32_t kQueries = 10000;

// Ground height at a whole-unit map position, between 2 and 14. It fills both the terrain file and
// the grid of BM_PlainBilinear, so both height queries work on the same surface.
float Hills(int32_t x, int32_t y) {
    return 8.0f + 6.0f * std::sin(static_cast<float>(x) * 0.13f) * std::cos(static_cast<float>(y) * 0.09f);
}

// Owns the temporary map folder and the change to the global WorkPath; the destructor undoes both.
struct SBenchZone {
    std::filesystem::path dir;
    // WorkPath as it was before the constructor replaced it.
    std::string savedWork;
    std::vector<std::byte> centreSector;

    SBenchZone() {
        // The process id keeps two runs at the same time out of each other's folders.
        dir = std::filesystem::temp_directory_path() / ("qv-terrain-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir / "maps");
        STerrainZone zone;
        zone.map.sectorsX = kSectors;
        zone.map.sectorsY = kSectors;
        zone.map.waterKinds.push_back(STerrainWaterKind{});
        zone.ground = Hills;
        // Gives tiles 0 to 15 in a pattern where direct neighbours always differ: one column on
        // adds 7 and one row on adds 3, modulo 16. Column 1, row 2 gives 13; column 2, row 2 gives
        // 20 % 16 = 4.
        zone.tile = [](int32_t c, int32_t r) { return static_cast<uint16_t>((c * 7 + r * 3) % 16); };
        const auto lake = [](int32_t c, int32_t r) { return c >= 20 && c < 28 && r >= 20 && r < 28; };
        // Kind 0 is the one entry pushed to waterKinds above; tiles outside the lake square get
        // kTerrainNone.
        zone.waterKind = [lake](int32_t c, int32_t r) { return lake(c, r) ? uint16_t{0} : kTerrainNone; };
        zone.secondTile = [lake](int32_t c, int32_t r) { return lake(c, r) ? uint16_t{6} : kTerrainNone; };
        zone.water = [](int32_t x, int32_t y) -> std::optional<float> {
            // Both bounds are strict, so only vertices 33 to 63 have water and those on the middle
            // sector's border, shared with its neighbours, have none.
            if (x > 32 && x < 64 && y > 32 && y < 64)
                return 12.0f;
            return std::nullopt;
        };
        const std::vector<std::byte> image = BuildTerrainArchive(zone);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a benchmark opens it.
        std::ofstream(dir / "maps" / "bench.mpr", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        savedWork = WorkPath;
        WorkPath = dir.string() + "/";
    }
    ~SBenchZone() {
        WorkPath = savedWork;
        std::error_code ignored;
        // The error_code overload reports failure through its argument, so a folder that cannot be
        // removed does not throw out of a destructor.
        std::filesystem::remove_all(dir, ignored);
    }
};

// Built on the first call and kept until the program exits. A run filtered down to
// BM_PlainBilinear never calls it and writes no map.
SBenchZone& Zone() {
    static SBenchZone zone;
    return zone;
}

// A terrain with the map open and a sun set, plus the same archive opened separately for
// benchmarks that read sector files themselves.
struct SLoadedTerrain {
    CTerrain terrain;
    CMappedFileResource archive;
    CLight sun{CLight::kDirectionalKind};

    SLoadedTerrain() {
        // Called for its side effect: the map file and WorkPath must be in place before the lines
        // below look for the map.
        Zone();
        terrain.Create();
        terrain.LoadMap("bench.mpr", "ruvev", false);
        // Plain sunlight is the starting state; LightBench sets the flag again for the shadowed
        // case.
        terrain.options &= ~CTerrain::kSelfShadowing;
        archive.OpenResource(CWorld::GetMapsPath() + "bench.mpr");
        sun.SetDirectionalLight({0.8f, 0.75f, 0.7f}, {0.5f, 0.4f, -0.6f});
        terrain.SetSunLight(&sun, {0.3f, 0.3f, 0.35f, 1.0f});
    }
};

// Seconds per pass, one for each benchmark. Zero means that the benchmark has not run, which
// PrintSummary relies on.
double buildSeconds = 0.0;
double sunSeconds = 0.0;
double shadowSeconds = 0.0;
double decodeSeconds = 0.0;
double loadSeconds = 0.0;
double walkSeconds = 0.0;
double gridSeconds = 0.0;

void BM_SectorBuild(benchmark::State& state) {
    SLoadedTerrain loaded;
    CTerrainSector sector;
    // Loading stays outside the timed passes, so buildSeconds covers Build alone, repeated on the
    // same loaded sector.
    sector.Load(loaded.archive, 1, 1, loaded.terrain.atlasCount, loaded.terrain.cellsPerTexture, "zone",
                loaded.terrain);
    bench::TimedPasses(state, buildSeconds, [&] {
        sector.Build();
        benchmark::DoNotOptimize(sector.minZ);
    });
}

// Times lighting of the whole middle sector. All nine sectors are built first, so that loading and
// building them do not fall into the timed passes.
void LightBench(benchmark::State& state, bool shadows, double& seconds) {
    SLoadedTerrain loaded;
    if (shadows)
        loaded.terrain.options |= CTerrain::kSelfShadowing;
    // The neighbours a shadow ray may walk into.
    for (int32_t r = 0; r < kSectors; ++r)
        for (int32_t c = 0; c < kSectors; ++c)
            loaded.terrain.GetSector(c, r, CTerrainSector::kBuilt, true);
    CTerrainSector* sector = loaded.terrain.GetSector(1, 1, CTerrainSector::kBuilt, true);
    bench::TimedPasses(state, seconds, [&] {
        // The ranges include both ends, so 0 to kSectorSide - 1 covers every vertex along each
        // side.
        sector->Light(&loaded.sun, loaded.terrain, false, 0, kSectorSide - 1, 0, kSectorSide - 1);
        benchmark::DoNotOptimize(sector->Record(0, 5, 5).diffuse);
    });
}

void BM_SectorLightSun(benchmark::State& state) {
    LightBench(state, false, sunSeconds);
}

void BM_SectorLightSelfShadowing(benchmark::State& state) {
    LightBench(state, true, shadowSeconds);
}

// What any reader must do at least: turn the file's vertices into positions and normals.
void BM_PlainDecode(benchmark::State& state) {
    SLoadedTerrain loaded;
    uint32_t size = 0;
    const std::byte* data = loaded.archive.OpenFile("zone001001.SEC", &size);
    std::vector<CVector3> positions(2 * kSectorVertexCount);
    std::vector<CVector3> normals(2 * kSectorVertexCount);
    const float scale = loaded.terrain.heightScale / 65534.0f;
    bench::TimedPasses(state, decodeSeconds, [&] {
        for (int32_t v = 0; v < 2 * kSectorVertexCount; ++v) {
            // The vertices follow a 5-byte header, 8 bytes each: two signed offsets, a 16-bit
            // height and a 32-bit packed normal. They are not aligned for their types, hence the
            // memcpy calls below.
            const std::byte* at = data + 5 + 8 * v;
            int8_t dx;
            int8_t dy;
            uint16_t height;
            uint32_t normal;
            std::memcpy(&dx, at, 1);
            std::memcpy(&dy, at + 1, 1);
            std::memcpy(&height, at + 2, 2);
            std::memcpy(&normal, at + 4, 4);
            const int32_t i = v % kSectorSide;
            // The second modulo starts the rows again for the second layer. Vertex kSectorSide + 2
            // is i = 2, j = 1, and vertex kSectorVertexCount is back at i = 0, j = 0.
            const int32_t j = (v / kSectorSide) % kSectorSide;
            // 32 is the corner of sector (1, 1). An offset byte of 126 moves the vertex by half a
            // unit and -63 by a quarter unit back; a stored height of 65534 gives the full
            // heightScale.
            positions[static_cast<size_t>(v)] = {32.0f + static_cast<float>(i) + dx * (0.5f / 126.0f),
                                                 32.0f + static_cast<float>(j) + dy * (0.5f / 126.0f),
                                                 static_cast<float>(height) * scale};
            normals[static_cast<size_t>(v)] = DecodeTerrainNormal(normal);
        }
        benchmark::ClobberMemory();
    });
}

void BM_Load3x3(benchmark::State& state) {
    Zone();
    CTerrain terrain;
    terrain.Create();
    CLight sun(CLight::kDirectionalKind);
    sun.SetDirectionalLight({0.8f, 0.75f, 0.7f}, {0.5f, 0.4f, -0.6f});
    bench::TimedPasses(state, loadSeconds, [&] {
        // Inside the pass, so opening the map counts towards the cost. The options and the sun are
        // set again after each load, before any sector is lit.
        terrain.LoadMap("bench.mpr", "ruvev", false);
        terrain.options &= ~CTerrain::kSelfShadowing;
        terrain.SetSunLight(&sun, {0.3f, 0.3f, 0.35f, 1.0f});
        for (int32_t r = 0; r < kSectors; ++r)
            for (int32_t c = 0; c < kSectors; ++c)
                benchmark::DoNotOptimize(terrain.GetSector(c, r, CTerrainSector::kLit, true));
    });
}

std::vector<std::pair<float, float>> QueryPoints() {
    // The fixed seed gives the walk and the grid lookup the same points.
    CMsRand rand(7);
    std::vector<std::pair<float, float>> points;
    // Staying half a unit inside the 96-unit map keeps the grid lookup's right and lower
    // neighbours within its array.
    for (int32_t q = 0; q < kQueries; ++q)
        points.emplace_back(bench::Uniform(rand, 0.5f, 95.5f), bench::Uniform(rand, 0.5f, 95.5f));
    return points;
}

void BM_GetHeightWalk(benchmark::State& state) {
    SLoadedTerrain loaded;
    const auto points = QueryPoints();
    bench::TimedPasses(state, walkSeconds, [&] {
        float sum = 0.0f;
        for (const auto& [x, y] : points)
            sum += loaded.terrain.GetHeight(x, y);
        benchmark::DoNotOptimize(sum);
    });
    // The library multiplies the count by the iterations and divides by the time: 10000 queries in
    // a pass of 1 ms show as 10 million a second.
    state.counters["queries"] =
        benchmark::Counter(static_cast<double>(kQueries), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainBilinear(benchmark::State& state) {
    // One vertex more than the 96 units across, so 97 a side.
    constexpr int32_t side = kSectors * 32 + 1;
    std::vector<float> grid(static_cast<size_t>(side * side));
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
            grid[static_cast<size_t>(y * side + x)] = Hills(x, y);
    const auto points = QueryPoints();
    bench::TimedPasses(state, gridSeconds, [&] {
        float sum = 0.0f;
        for (const auto& [x, y] : points) {
            // The cast cuts towards zero, which is the floor here because every point is positive.
            // For x = 10.25, ix is 10 and fx 0.25, so the left vertex weighs 0.75 and the right
            // one 0.25.
            const int32_t ix = static_cast<int32_t>(x);
            const int32_t iy = static_cast<int32_t>(y);
            const float fx = x - static_cast<float>(ix);
            const float fy = y - static_cast<float>(iy);
            const float* row = &grid[static_cast<size_t>(iy * side + ix)];
            // At the largest cell, ix = iy = 95, row starts at index 9310 and row[side + 1] is
            // 9408, the last of the 9409 heights.
            sum += (row[0] * (1 - fx) + row[1] * fx) * (1 - fy) + (row[side] * (1 - fx) + row[side + 1] * fx) * fy;
        }
        benchmark::DoNotOptimize(sum);
    });
    state.counters["queries"] =
        benchmark::Counter(static_cast<double>(kQueries), benchmark::Counter::kIsIterationInvariantRate);
}

void PrintSummary() {
    // Filtering out any of these five benchmarks drops the whole summary. The two lighting times
    // are not tested, so they print as 0.000 when their benchmarks did not run.
    if (buildSeconds <= 0.0 || decodeSeconds <= 0.0 || loadSeconds <= 0.0 || walkSeconds <= 0.0 || gridSeconds <= 0.0)
        return;
    std::printf("\n%-36s %12s\n", "", "ms per sector");
    std::printf("%-36s %12.3f\n", "sector build", buildSeconds * 1e3);
    std::printf("%-36s %12.3f\n", "sector light, sun", sunSeconds * 1e3);
    std::printf("%-36s %12.3f\n", "sector light, self-shadowing", shadowSeconds * 1e3);
    std::printf("%-36s %12.3f\n", "plain decode of the file's vertices", decodeSeconds * 1e3);
    // A quarter of the tick is 13.75 ms: a load of 11 ms prints 20.0% and yes.
    std::printf("3 x 3 load, build and light: %.2f ms, %.1f%% of a 55 ms tick (target at most 25%%): %s\n",
                loadSeconds * 1e3, loadSeconds / kTickSeconds * 100.0, loadSeconds <= kTickSeconds / 4 ? "yes" : "NO");
    std::printf("height walk: %.2f M queries/s; bilinear on a plain grid: %.2f M queries/s\n",
                kQueries / walkSeconds / 1e6, kQueries / gridSeconds / 1e6);
}

} // namespace

BENCHMARK(BM_SectorBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectorLightSun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectorLightSelfShadowing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetHeightWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBilinear)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
