// Path requests of the AI map on a generated zone of 1024 x 1024 tiles
// (hills whose steep flanks close, lakes too deep to wade, rock walls and
// patches of rough ground, so that paths must bend), against two plain
// searches of the same ground run in the same program:
//   - an octile A* over exactly the request's step costs (the value cost and
//     the slope cost of every step, the same proximity rule), whose
//     heuristic is the octile distance at the cheapest step the tables allow,
//     so that it finds the optimum;
//   - a breadth-first search over the same passability (fewest steps).
// Short requests lie 8..24 octile steps apart, long ones 300..700 tiles.
// Counters: microseconds per request, FindPath's speed-up over A*, the cost
// of FindPath's path over A*'s optimum (priced by the same step costs),
// requests per 55 ms tick, the cells FindPath's tile searches settle per
// request and its time per settled cell against A*'s per settled node; the
// label holds a digest of every path found. Run by hand: build/<release>/bench/bench_path_search.

#include "ai/AIMap.h"
#include "ai/MovePlan.h"
#include "ai/SearchGrid.h"
#include "core/Fnv1a.h"
#include "world/Unit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <queue>
#include <vector>

namespace {

constexpr double kTickSeconds = 0.055;
constexpr int32_t kSize = 1024;
constexpr float kHeightRange = 64.0f;
constexpr uint32_t kSeed = 20240611u;
constexpr int32_t kUnitClass = 3;
constexpr float kUnitRadius = 0.5f;
constexpr size_t kShortRequests = 200;
constexpr size_t kLongRequests = 40;
constexpr float kNoLimit = 1000000.0f;
constexpr int32_t kStraight = 1024;
constexpr int32_t kDiagonal = 1448;

// Ground kinds of the zone.
enum EKind : int32_t { KindGrass = 0, KindRough = 1, KindRock = 2 };

// A fixed sequence of numbers (a linear congruential step).
class CSequence {
public:
    explicit CSequence(uint32_t seed) : state(seed) {}
    uint32_t Next(uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    }
    float Unit() { return static_cast<float>(Next(1u << 20)) / static_cast<float>(1u << 20); }

private:
    uint32_t state;
};

// Smooth value noise: random values on a lattice, blended bilinearly.
class CValueNoise {
public:
    CValueNoise(CSequence& random, int32_t cell) : spacing(cell), cells(kSize / cell + 2) {
        values.resize(static_cast<size_t>(cells * cells));
        for (float& value : values)
            value = random.Unit();
    }
    float At(int32_t x, int32_t y) const {
        const int32_t cx = x / spacing;
        const int32_t cy = y / spacing;
        const float fx = static_cast<float>(x % spacing) / static_cast<float>(spacing);
        const float fy = static_cast<float>(y % spacing) / static_cast<float>(spacing);
        const float top = Lerp(Value(cx, cy), Value(cx + 1, cy), fx);
        const float bottom = Lerp(Value(cx, cy + 1), Value(cx + 1, cy + 1), fx);
        return Lerp(top, bottom, fy);
    }

private:
    static float Lerp(float a, float b, float t) { return a + (b - a) * t; }
    float Value(int32_t cx, int32_t cy) const { return values[static_cast<size_t>(cy * cells + cx)]; }
    int32_t spacing;
    int32_t cells;
    std::vector<float> values;
};

struct SRequest {
    int32_t sx;
    int32_t sy;
    int32_t gx;
    int32_t gy;
};

// The zone, the unit that asks and the requests, built once.
class CBenchZone {
public:
    CBenchZone() {
        Generate();
        walker.passClass = kUnitClass;
        walker.radius = kUnitRadius;
        map.InitUnitStepParams(walker, params);
        proximityLimit = CAIMap::GetUnitProximityLimit(walker);
        PickRequests();
    }
    ~CBenchZone() { walker.DropLinks(); }
    CBenchZone(const CBenchZone&) = delete;
    CBenchZone& operator=(const CBenchZone&) = delete;

    CAIMap map;
    CUnit walker;
    SAIStepParams params;
    int32_t proximityLimit = 0;
    std::vector<SRequest> shortRequests;
    std::vector<SRequest> longRequests;

    // The cost of a step, as the request's searches price it; -1 when impossible.
    int32_t StepCost(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) const {
        int32_t value = 0;
        int32_t slope = 0;
        if (!map.IsInside(toX, toY) ||
            !CAISearchGrid::StepFactors(params, proximityLimit, map.Tile(fromX, fromY), map.Tile(toX, toY), value,
                                        slope) ||
            value < 0 || slope < 0)
            return -1;
        const bool diagonal = fromX != toX && fromY != toY;
        return CAISearchGrid::ScaleStep(value, slope, diagonal ? kDiagonal : kStraight);
    }
    // The cost of a run of tiles; -1 when a step is impossible.
    int64_t PathCost(const CPointList& nodes) const {
        int64_t total = 0;
        for (size_t i = 1; i < nodes.Count(); ++i) {
            const int32_t step = StepCost(nodes[i - 1].x, nodes[i - 1].y, nodes[i].x, nodes[i].y);
            if (step < 0)
                return -1;
            total += step;
        }
        return total;
    }

private:
    void Generate() {
        CSequence random(kSeed);
        map.SetSize(kSize, kSize);
        map.BuildSlopeTables(511.0f / kHeightRange);
        map.InitValueTables();
        map.GetKind(KindGrass).costMul = 1;
        map.GetKind(KindRough).costMul = 5;
        map.GetKind(KindRock).costMul = 100;
        map.ComputeKindWords();

        // Hills whose steepest flanks pass the 40-degree limit (about 3 AI
        // units a tile at this height scale) where both layers rise together.
        const CValueNoise hills(random, 64);
        const CValueNoise detail(random, 16);
        const CValueNoise rough(random, 24);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                const float height = 150.0f * hills.At(x, y) + 24.0f * detail.At(x, y);
                SAITile& tile = map.Tile(x, y);
                tile.ground = static_cast<uint16_t>(std::lround(height));
                // Lakes in the hollows, too deep to wade in the middle.
                constexpr float kWaterLevel = 45.0f;
                if (height < kWaterLevel) {
                    const int32_t depth = std::min(63, static_cast<int32_t>((kWaterLevel - height) * 0.5f) + 1);
                    tile.water = static_cast<uint16_t>(depth | SAITile::kWaterBit);
                }
                const uint32_t kind = rough.At(x, y) > 0.7f ? KindRough : KindGrass;
                map.Info(x, y) = (map.Info(x, y) & ~TileInfo::kKindMask) | kind;
            }
        // Rock walls: straight runs two tiles thick in every direction.
        for (int32_t wall = 0; wall < 400; ++wall) {
            const int32_t x0 = static_cast<int32_t>(random.Next(kSize));
            const int32_t y0 = static_cast<int32_t>(random.Next(kSize));
            const int32_t length = 20 + static_cast<int32_t>(random.Next(120));
            const int32_t code = 1 + static_cast<int32_t>(random.Next(8));
            for (int32_t k = 0; k < length; ++k)
                for (int32_t side = 0; side < 2; ++side) {
                    const int32_t x = x0 + k * Direction::kDx[code] + side;
                    const int32_t y = y0 + k * Direction::kDy[code];
                    if (map.IsInside(x, y))
                        map.Info(x, y) = (map.Info(x, y) & ~TileInfo::kKindMask) | KindRock;
                }
        }
        map.UpdateArea(0, kSize - 1, 0, kSize - 1);
        map.SetupPathFinders();
        map.RebuildGraph(0, kSize / 8, 0, kSize / 8);
    }

    bool Open(int32_t x, int32_t y) const { return map.Tile(x, y).ClassValue(kUnitClass) != 0; }

    // Requests between open tiles that a breadth-first search joins.
    void PickRequests() {
        CSequence random(kSeed + 1);
        auto pick = [&](std::vector<SRequest>& list, size_t count, int32_t minimum, int32_t maximum, bool octile) {
            while (list.size() < count) {
                SRequest request{};
                request.sx = 16 + static_cast<int32_t>(random.Next(kSize - 32));
                request.sy = 16 + static_cast<int32_t>(random.Next(kSize - 32));
                const int32_t span = maximum + 1;
                request.gx = request.sx + static_cast<int32_t>(random.Next(2 * span)) - span;
                request.gy = request.sy + static_cast<int32_t>(random.Next(2 * span)) - span;
                if (request.gx < 16 || request.gy < 16 || request.gx >= kSize - 16 || request.gy >= kSize - 16)
                    continue;
                const int32_t dx = std::abs(request.gx - request.sx);
                const int32_t dy = std::abs(request.gy - request.sy);
                const int32_t distance =
                    octile ? std::abs(dx - dy) + ((std::min(dx, dy) * 1448) >> 10) : std::max(dx, dy);
                if (distance < minimum || distance > maximum || !Open(request.sx, request.sy) ||
                    !Open(request.gx, request.gy))
                    continue;
                CPointList path;
                if (BreadthFirst(request, path))
                    list.push_back(request);
            }
        };
        pick(shortRequests, kShortRequests, 8, 24, true);
        pick(longRequests, kLongRequests, 300, 700, false);
    }

public:
    // ---- The two plain searches of the same ground ----

    // Octile A* with the cheapest step the tables allow as its measure:
    // admissible, so its path is the optimum. Answers the path's cost, -1
    // when the goal cannot be reached.
    int64_t AStar(const SRequest& request, CPointList& path) {
        const size_t count = static_cast<size_t>(kSize) * kSize;
        if (cost.size() != count) {
            cost.assign(count, INT64_MAX);
            from.assign(count, -1);
            closed.assign(count, 0);
            int32_t cheapestValue = INT32_MAX;
            for (int32_t v = 0; v < 16; ++v)
                if (params.valueCost[v] >= 0)
                    cheapestValue = std::min(cheapestValue, params.valueCost[v]);
            int32_t cheapestSlope = INT32_MAX;
            for (int32_t d = -511; d <= 511; ++d)
                if (params.slopeCentre[d] >= 0)
                    cheapestSlope = std::min(cheapestSlope, params.slopeCentre[d]);
            cheapestStraight = CAISearchGrid::ScaleStep(cheapestValue, cheapestSlope, kStraight);
            cheapestDiagonal = CAISearchGrid::ScaleStep(cheapestValue, cheapestSlope, kDiagonal);
        }
        auto index = [](int32_t x, int32_t y) { return static_cast<int32_t>(y * kSize + x); };
        auto estimate = [&](int32_t x, int32_t y) {
            const int64_t dx = std::abs(x - request.gx);
            const int64_t dy = std::abs(y - request.gy);
            return std::min(dx, dy) * cheapestDiagonal + (std::max(dx, dy) - std::min(dx, dy)) * cheapestStraight;
        };
        using SOpen = std::pair<int64_t, int32_t>;
        std::priority_queue<SOpen, std::vector<SOpen>, std::greater<>> open;
        const int32_t start = index(request.sx, request.sy);
        const int32_t goal = index(request.gx, request.gy);
        cost[static_cast<size_t>(start)] = 0;
        touched.push_back(start);
        open.push({estimate(request.sx, request.sy), start});
        int64_t found = -1;
        while (!open.empty()) {
            const int32_t current = open.top().second;
            open.pop();
            if (closed[static_cast<size_t>(current)])
                continue;
            closed[static_cast<size_t>(current)] = 1;
            ++settled;
            if (current == goal) {
                found = cost[static_cast<size_t>(current)];
                break;
            }
            const int32_t x = current % kSize;
            const int32_t y = current / kSize;
            for (int32_t code = 1; code <= 8; ++code) {
                const int32_t nx = x + Direction::kDx[code];
                const int32_t ny = y + Direction::kDy[code];
                const int32_t step = StepCost(x, y, nx, ny);
                if (step < 0)
                    continue;
                const int32_t next = index(nx, ny);
                const int64_t reached = cost[static_cast<size_t>(current)] + step;
                if (reached >= cost[static_cast<size_t>(next)])
                    continue;
                if (cost[static_cast<size_t>(next)] == INT64_MAX)
                    touched.push_back(next);
                cost[static_cast<size_t>(next)] = reached;
                from[static_cast<size_t>(next)] = current;
                open.push({reached + estimate(nx, ny), next});
            }
        }
        path.Clear();
        if (found >= 0)
            for (int32_t at = goal; at >= 0; at = from[static_cast<size_t>(at)]) {
                CPathNode node;
                node.x = static_cast<int16_t>(at % kSize);
                node.y = static_cast<int16_t>(at / kSize);
                path.PushFront(node);
            }
        for (int32_t at : touched) {
            cost[static_cast<size_t>(at)] = INT64_MAX;
            from[static_cast<size_t>(at)] = -1;
            closed[static_cast<size_t>(at)] = 0;
        }
        touched.clear();
        return found;
    }

    // Fewest steps over the same passability; false when the goal cannot be reached.
    bool BreadthFirst(const SRequest& request, CPointList& path) {
        const size_t count = static_cast<size_t>(kSize) * kSize;
        if (visitedFrom.size() != count)
            visitedFrom.assign(count, -2);
        auto index = [](int32_t x, int32_t y) { return static_cast<int32_t>(y * kSize + x); };
        const int32_t start = index(request.sx, request.sy);
        const int32_t goal = index(request.gx, request.gy);
        std::deque<int32_t> queue{start};
        visitedFrom[static_cast<size_t>(start)] = -1;
        visited.push_back(start);
        bool found = false;
        while (!queue.empty() && !found) {
            const int32_t current = queue.front();
            queue.pop_front();
            const int32_t x = current % kSize;
            const int32_t y = current / kSize;
            for (int32_t code = 1; code <= 8 && !found; ++code) {
                const int32_t nx = x + Direction::kDx[code];
                const int32_t ny = y + Direction::kDy[code];
                if (StepCost(x, y, nx, ny) < 0)
                    continue;
                const int32_t next = index(nx, ny);
                if (visitedFrom[static_cast<size_t>(next)] != -2)
                    continue;
                visitedFrom[static_cast<size_t>(next)] = current;
                visited.push_back(next);
                queue.push_back(next);
                found = next == goal;
            }
        }
        path.Clear();
        if (found)
            for (int32_t at = goal; at >= 0; at = visitedFrom[static_cast<size_t>(at)]) {
                CPathNode node;
                node.x = static_cast<int16_t>(at % kSize);
                node.y = static_cast<int16_t>(at / kSize);
                path.PushFront(node);
            }
        for (int32_t at : visited)
            visitedFrom[static_cast<size_t>(at)] = -2;
        visited.clear();
        return found;
    }

public:
    // Nodes A* has settled, over all its runs.
    int64_t settled = 0;

private:
    std::vector<int64_t> cost;
    std::vector<int32_t> from;
    std::vector<uint8_t> closed;
    std::vector<int32_t> touched;
    std::vector<int32_t> visitedFrom;
    std::vector<int32_t> visited;
    int64_t cheapestStraight = 0;
    int64_t cheapestDiagonal = 0;
};

CBenchZone& Zone() {
    static CBenchZone zone;
    return zone;
}

const std::vector<SRequest>& RequestsOf(int64_t kind) {
    return kind == 0 ? Zone().shortRequests : Zone().longRequests;
}

// One FindPath for a request; the whole path the unit would walk goes to `path`.
bool Request(CBenchZone& zone, const SRequest& request, CMovePlan& plan, CPointList* path) {
    zone.walker.localPosition = {TileCentre(request.sx), TileCentre(request.sy), 0.0f};
    plan.Reset();
    const bool found =
        zone.map.FindPath(zone.walker, {TileCentre(request.gx), TileCentre(request.gy), 0.0f}, plan, kNoLimit, 0.0f);
    if (found && path) {
        CMoveOrder walk;
        plan.CopyTo(walk);
        *path = walk.nodes;
    }
    return found;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A* over the requests once, outside any timing loop: its time per request
// and its optimal costs, for FindPath's counters.
struct SAStarRun {
    double secondsPerRequest = 0.0;
    double secondsPerNode = 0.0;
    std::vector<int64_t> optimum;
};
const SAStarRun& AStarRun(int64_t kind) {
    static SAStarRun runs[2];
    SAStarRun& run = runs[kind];
    if (run.optimum.empty()) {
        CPointList path;
        const int64_t settledBefore = Zone().settled;
        const auto start = std::chrono::steady_clock::now();
        for (const SRequest& request : RequestsOf(kind))
            run.optimum.push_back(Zone().AStar(request, path));
        const double seconds = Seconds(start);
        run.secondsPerRequest = seconds / static_cast<double>(RequestsOf(kind).size());
        run.secondsPerNode = seconds / static_cast<double>(std::max<int64_t>(Zone().settled - settledBefore, 1));
    }
    return run;
}

void SetTimeCounters(benchmark::State& state, double seconds, size_t requests) {
    const double perRequest = seconds / static_cast<double>(requests);
    state.counters["us_per_request"] = perRequest * 1.0e6;
    state.counters["requests_per_tick"] = kTickSeconds / perRequest;
}

void BM_FindPath(benchmark::State& state) {
    CBenchZone& zone = Zone();
    const std::vector<SRequest>& requests = RequestsOf(state.range(0));
    const SAStarRun& astar = AStarRun(state.range(0));
    CMovePlan plan;
    size_t done = 0;
    size_t found = 0;
    zone.map.ResetSearchCounts();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const SRequest& request : requests) {
            found += Request(zone, request, plan, nullptr) ? 1 : 0;
            benchmark::DoNotOptimize(plan.plannedNodes.Count());
            ++done;
        }
    const double seconds = Seconds(start);
    if (done == 0)
        return;
    SetTimeCounters(state, seconds, done);
    state.counters["x_faster_than_astar"] = astar.secondsPerRequest / (seconds / static_cast<double>(done));
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(done);
    // The whole request's time over the cells its tile searches settled,
    // against A*'s time per settled node: what a cell costs beside a plain
    // search that does nothing else.
    const double cells = static_cast<double>(std::max<int64_t>(zone.map.GetSearchCounts().expansions, 1));
    state.counters["cells_per_request"] = cells / static_cast<double>(done);
    state.counters["cell_time_vs_astar_node"] = seconds / cells / astar.secondsPerNode;

    // The paths' costs against the optimum, outside the timing.
    double ratio = 0.0;
    size_t priced = 0;
    size_t partial = 0;
    CPointList path;
    // Every path found, tile, speed and mark, in one digest: a change meant
    // only to make the searches cheaper leaves it as it was.
    CFnv1a digest;
    for (size_t i = 0; i < requests.size(); ++i) {
        const bool requestFound = Request(zone, requests[i], plan, &path);
        digest.MixByte(requestFound ? 1 : 0);
        if (requestFound)
            for (const CPathNode& node : path) {
                digest.MixWord(static_cast<uint16_t>(node.x) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(node.y)) << 16));
                digest.MixWord(node.speed | (static_cast<uint32_t>(static_cast<uint16_t>(node.mark)) << 16));
            }
        if (!requestFound || astar.optimum[i] <= 0)
            continue;
        if (plan.incomplete) {
            ++partial;
            continue;
        }
        const int64_t cost = zone.PathCost(path);
        if (cost < 0)
            continue;
        ratio += static_cast<double>(cost) / static_cast<double>(astar.optimum[i]);
        ++priced;
    }
    state.counters["cost_over_optimum"] = priced ? ratio / static_cast<double>(priced) : 0.0;
    state.counters["partial"] = static_cast<double>(partial) / static_cast<double>(requests.size());
    char label[32];
    std::snprintf(label, sizeof label, "paths %016llx", static_cast<unsigned long long>(digest.Value()));
    state.SetLabel(label);
}
BENCHMARK(BM_FindPath)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMicrosecond);

// Times one of the plain searches over the short or long requests.
template <typename Search> void RunPlainSearch(benchmark::State& state, Search search) {
    CBenchZone& zone = Zone();
    const std::vector<SRequest>& requests = RequestsOf(state.range(0));
    CPointList path;
    size_t done = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const SRequest& request : requests) {
            benchmark::DoNotOptimize(search(zone, request, path));
            ++done;
        }
    if (done)
        SetTimeCounters(state, Seconds(start), done);
}

void BM_AStar(benchmark::State& state) {
    RunPlainSearch(state, [](CBenchZone& zone, const SRequest& request, CPointList& path) {
        return zone.AStar(request, path);
    });
}
BENCHMARK(BM_AStar)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMicrosecond);

void BM_BreadthFirst(benchmark::State& state) {
    RunPlainSearch(state, [](CBenchZone& zone, const SRequest& request, CPointList& path) {
        return zone.BreadthFirst(request, path);
    });
}
BENCHMARK(BM_BreadthFirst)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
