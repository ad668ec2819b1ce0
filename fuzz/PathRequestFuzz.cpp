// Path requests and map queries on arbitrary maps: the bytes give a map of
// 32 x 32, 64 x 32 or 32 x 64 tiles (a class value and a ground height per
// block of 4 x 4 tiles, units crowding some blocks), a sector graph made for
// open ground and rebuilt only over one sector of the map (so that it
// mostly no longer fits the ground, as after changes the graph did not
// follow), and a run of requests and rays between points on and off the
// map. No request may crash, hang, leave a search running or the unit out
// of the object grid, and every path handed out must step between
// neighbouring tiles.

#include "ai/AIMap.h"
#include "ai/MovePlan.h"
#include "ai/PathNode.h"
#include "ai/VisionArea.h"
#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "world/Unit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Maps of one object grid cell (32 x 32 tiles) or two side by side: small,
// as every input builds its sector graph; grounds in blocks.
constexpr int32_t kCellTiles = 32;
constexpr int32_t kBlock = 4;
constexpr size_t kRequestBytes = 9;

class CReader {
public:
    CReader(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int16_t Short() {
        const uint16_t low = Byte();
        return static_cast<int16_t>(low | (Byte() << 8));
    }
    bool Left(size_t count) const { return size - at >= count && at <= size; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// A world coordinate from two bytes: eighths of a unit, far off the map too.
float Coordinate(int16_t value) {
    return static_cast<float>(value) / 8.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CReader in(data, size);
    const uint8_t shape = in.Byte() % 3;
    const uint8_t options = in.Byte();

    CAIMap map;
    map.SetSize(kCellTiles * (shape == 1 ? 2 : 1), kCellTiles * (shape == 2 ? 2 : 1));
    map.BuildSlopeTables(100.0f);
    map.InitValueTables();
    map.SetupPathFinders();
    // The open ground's graph (built once per shape), then the ground.
    {
        static std::vector<uint8_t> openGraphs[3];
        std::vector<uint8_t>& graph = openGraphs[shape];
        if (graph.empty()) {
            CAIMap open;
            open.SetSize(map.GetWidth(), map.GetHeight());
            open.BuildSlopeTables(100.0f);
            open.InitValueTables();
            for (int32_t y = 0; y < open.GetHeight(); ++y)
                for (int32_t x = 0; x < open.GetWidth(); ++x)
                    open.Tile(x, y).passability = 0xEEEEEEEEu;
            open.SetupPathFinders();
            open.RebuildGraph(0, open.GetWidth() / 8, 0, open.GetHeight() / 8);
            CMemoryStream stream;
            open.GetPathFinder().Write(stream);
            graph.assign(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
        }
        CMemoryStream stream;
        stream.Write(graph.data(), static_cast<int32_t>(graph.size()));
        stream.Seek(0);
        Check(map.GetPathFinder().Read(stream));
    }
    // Tiles in blocks: the class value in the low bits, a ground height
    // step in the high ones, and now and then a crowd.
    for (int32_t by = 0; by < map.GetHeight() / kBlock; ++by)
        for (int32_t bx = 0; bx < map.GetWidth() / kBlock; ++bx) {
            const uint8_t block = in.Byte();
            for (int32_t y = kBlock * by; y < kBlock * by + kBlock; ++y)
                for (int32_t x = kBlock * bx; x < kBlock * bx + kBlock; ++x) {
                    SAITile& tile = map.Tile(x, y);
                    tile.passability = 0x11111111u * static_cast<uint32_t>(block & 0xF);
                    tile.ground = static_cast<uint16_t>(((block >> 4) & 0x7) * 15);
                    tile.proximity = (block & 0x80) ? 40 : 0;
                }
        }
    // One sector follows the ground, as after a small area update.
    const int32_t sx = (options >> 1) % (map.GetWidth() / 8);
    const int32_t sy = (options >> 3) % (map.GetHeight() / 8);
    map.RebuildGraph(sx, sx + 1, sy, sy + 1);

    CUnit unit;
    unit.key = 1;
    unit.passClass = options >> 5;
    unit.radius = 0.3f + static_cast<float>(options & 0xF) * 0.1f;
    CObjectGrid& grid = map.GetObjectGrid();

    for (int request = 0; request < 6 && in.Left(kRequestBytes); ++request) {
        const int32_t ux = in.Byte() % map.GetWidth();
        const int32_t uy = in.Byte() % map.GetHeight();
        const CVector3 target{Coordinate(in.Short()), Coordinate(in.Short()), 0.0f};
        const uint8_t radius = in.Byte();
        const uint8_t kind = in.Byte();
        const float height = static_cast<float>(in.Byte()) / 16.0f;

        unit.localPosition = unit.worldPosition = {TileCentre(ux), TileCentre(uy), 0.0f};
        const bool entered = (kind & 1) != 0 && grid.Add(&unit);
        CMovePlan plan;
        plan.retryA = (kind >> 1) & 1;
        const bool found =
            map.FindPath(unit, target, plan, (kind & 4) ? 1000000.0f : 20.0f, static_cast<float>(radius % 8) * 0.5f);
        Check(!map.GetSearchGrid(0).IsStarted() && !map.GetSearchGrid(1).IsStarted());
        Check(grid.Contains(&unit) == entered);
        if (found) {
            Check(plan.order.nodes.Count() <= CAIMap::kSliceNodes);
            CMoveOrder walk;
            plan.CopyTo(walk);
            Check(!walk.nodes.Empty() && walk.nodes.Front().x == ux && walk.nodes.Front().y == uy);
            for (size_t i = 1; i < walk.nodes.Count(); ++i) {
                const CPathNode& a = walk.nodes[i - 1];
                const CPathNode& b = walk.nodes[i];
                Check(std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1);
                Check(map.IsInside(b.x, b.y));
            }
            // Hand out every slice; none may be empty until the last.
            for (int slice = 0; slice < 64 && !plan.lastSlice && !plan.incomplete; ++slice) {
                const CPathNode end = plan.order.nodes.Back();
                unit.localPosition = {TileCentre(end.x), TileCentre(end.y), 0.0f};
                map.ContinuePath(unit, plan);
                Check(!plan.order.nodes.Empty());
            }
        }
        if (entered)
            Check(grid.Remove(&unit));

        const CVector3 eye{TileCentre(ux), TileCentre(uy), height};
        const float seen = map.LineOfSight(eye, {target.x, target.y, height});
        Check(seen >= 0.0f && seen <= 1.0f);
        map.GetMaxStepAlong(eye, target);
        CVector3 free = target;
        map.FindFreePosition(unit, unit.localPosition, free);
        map.IsOnEasyGround(unit);
        map.IsPositionValid(unit);
        if (kind & 8) {
            CVisionArea area;
            map.MarkVisibleTiles(eye, static_cast<float>(radius % 32), {1.0f, 0.0f, 0.0f}, (kind & 16) ? 0.5f : -1.0f,
                                 height - 1.0f, area);
            Check(area.GetWidth() == area.GetHeight() && area.GetWidth() <= CVisionArea::kMaxSide);
        }
    }
    unit.DropLinks();
    return 0;
}
