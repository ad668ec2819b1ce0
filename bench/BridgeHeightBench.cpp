// The bridges' height query, which units, particles and prints ask every
// tick: 200 decks spread over a 256 x 256 zone, asked at 1,024 points,
// beside a plain loop over the same 200 decks as triangles' planes (one
// triangle per deck, no sphere rejection) in the same run. The summary gives
// queries per second for both.

#include "bench/BenchMain.h"
#include "client/BridgeManager.h"
#include "models/BoundingVolume.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

// Compares two ways to find the highest surface over a point: the bridge manager's query and a
// plain loop over triangles. Both benchmarks share one scene, built from a fixed seed when the
// first of them asks for it, and put the same points in the same order. Each leaves its seconds
// per pass in a global, which the summary reads after the runs.
constexpr int kSurfaces = 200;
constexpr int kQueries = 1024;
constexpr float kZoneSide = 256.0f;

struct STriangle {
    CVector3 a;
    CVector3 b;
    CVector3 c;
};

struct SScene {
    CBridgeManager bridges;
    std::vector<STriangle> triangles;
    std::vector<CVector3> points;

    SScene() {
        CMsRand rand(7);
        CBoundingVolume deck;
        deck.flags = CBoundingVolume::SphereValid | CBoundingVolume::PartMarkBase;
        // The box's corners lie sqrt(4 + 4 + 0.0625), about 2.84, from its middle, so a radius of
        // 3 reaches past them.
        deck.radius = 3.0f;
        deck.SetBox({-2.0f, -2.0f, -0.25f}, {2.0f, 2.0f, 0.25f});
        for (int i = 0; i < kSurfaces; ++i) {
            // Braces evaluate their values left to right, so the seed gives the same x, y and z on
            // every run; another order of draws makes another scene.
            const CVector3 at{bench::Uniform(rand, 0.0f, kZoneSide), bench::Uniform(rand, 0.0f, kZoneSide),
                              bench::Uniform(rand, 0.0f, 8.0f)};
            const CQuaternion turn = CQuaternion::FromAxisAngle(
                {0.0f, 0.0f, 1.0f}, bench::Uniform(rand, 0.0f, 2.0f * std::numbers::pi_v<float>));
            bridges.AddBridge(i, deck, at, turn);
        }
        // The triangle is half of the parallelogram that the two scaled axes span. A point over
        // the other half misses it, so these heights are no check on GetHeight's.
        for (const CBridgeManager::SSurface& s : bridges.GetSurfaces())
            triangles.push_back({s.origin, CVector3::Add(s.origin, CVector3::Scale(s.axisU, s.lengthU)),
                                 CVector3::Add(s.origin, CVector3::Scale(s.axisV, s.lengthV))});
        for (int i = 0; i < kQueries; ++i)
            points.push_back({bench::Uniform(rand, 0.0f, kZoneSide), bench::Uniform(rand, 0.0f, kZoneSide), 0.0f});
    }
};

SScene& Scene() {
    static SScene scene;
    return scene;
}

// The height of the highest triangle over the point, by barycentric
// coordinates and the plane through its corners.
float PlainHeight(const std::vector<STriangle>& triangles, const CVector3& p, float ground) {
    float best = ground;
    for (const STriangle& t : triangles) {
        // Twice the signed area seen from above; dividing by it makes the weights independent of
        // winding. With a (0, 0), b (4, 0) and c (0, 4) it is 16, and the point (1, 1) gets u 0.5,
        // v 0.25 and w 0.25.
        const float d = (t.b.y - t.c.y) * (t.a.x - t.c.x) + (t.c.x - t.b.x) * (t.a.y - t.c.y);
        const float u = ((t.b.y - t.c.y) * (p.x - t.c.x) + (t.c.x - t.b.x) * (p.y - t.c.y)) / d;
        const float v = ((t.c.y - t.a.y) * (p.x - t.c.x) + (t.a.x - t.c.x) * (p.y - t.c.y)) / d;
        const float w = 1.0f - u - v;
        // A weight of 0 lies on an edge and still counts.
        if (u < 0.0f || v < 0.0f || w < 0.0f)
            continue;
        const float z = u * t.a.z + v * t.b.z + w * t.c.z;
        if (z > best)
            best = z;
    }
    return best;
}

// Both stay 0 until their benchmark runs, so a filtered run that leaves one out prints no summary.
double bridgeSeconds = 0.0;
double plainSeconds = 0.0;

template <typename F> void Timed(benchmark::State& state, double& seconds, F&& pass) {
    bench::TimedPasses(state, seconds, pass);
    state.counters["queries"] = benchmark::Counter(kQueries, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BridgeGetHeight(benchmark::State& state) {
    SScene& scene = Scene();
    Timed(state, bridgeSeconds, [&] {
        for (const CVector3& p : scene.points)
            benchmark::DoNotOptimize(scene.bridges.GetHeight(p, 0.0f));
    });
}

void BM_PlainTrianglePlanes(benchmark::State& state) {
    SScene& scene = Scene();
    Timed(state, plainSeconds, [&] {
        for (const CVector3& p : scene.points)
            benchmark::DoNotOptimize(PlainHeight(scene.triangles, p, 0.0f));
    });
}

void PrintSummary() {
    if (bridgeSeconds <= 0.0 || plainSeconds <= 0.0)
        return;
    std::printf("\n%-36s %16s\n", "", "queries per s");
    std::printf("%-36s %16.0f\n", "bridges GetHeight, 200 surfaces", kQueries / bridgeSeconds);
    std::printf("%-36s %16.0f\n", "plain loop over 200 triangle planes", kQueries / plainSeconds);
    // Below 1, the bridges' query is the faster.
    std::printf("bridges / plain time: %.2f\n", bridgeSeconds / plainSeconds);
}

} // namespace

BENCHMARK(BM_BridgeGetHeight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTrianglePlanes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return bench::RunWithSummary(argc, argv, PrintSummary);
}
