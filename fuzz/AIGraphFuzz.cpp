// Reads arbitrary bytes as an AI graph stream against a map sized by the
// stream's own header (up to 8 x 8 sectors, so that most sizes are taken),
// then searches the graph it accepted and writes it out again: whatever
// reads once must read again to the same bytes. Never fatal.

#include "ai/AIMap.h"
#include "ai/PathNode.h"
#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kMaxFuzzSectors = 8;

int32_t SectorsFrom(const uint8_t* data, size_t size, size_t offset) {
    int32_t value = 1;
    if (size >= offset + 4)
        std::memcpy(&value, data + offset, 4);
    return value >= 1 && value <= kMaxFuzzSectors ? value : 2;
}

// One map per size, built once: a graph read replaces the finder's grids
// whole, so what a search sees depends only on the input.
CAIMap& MapOfSectors(int32_t columns, int32_t rows) {
    static std::unique_ptr<CAIMap> maps[kMaxFuzzSectors][kMaxFuzzSectors];
    std::unique_ptr<CAIMap>& slot = maps[columns - 1][rows - 1];
    if (!slot) {
        slot = std::make_unique<CAIMap>();
        CAIMap& map = *slot;
        map.SetSize(columns * 8, rows * 8);
        map.BuildSlopeTables(100.0f);
        map.InitValueTables();
        for (int32_t y = 0; y < map.GetHeight(); ++y)
            for (int32_t x = 0; x < map.GetWidth(); ++x)
                map.Tile(x, y).passability = (x % 11 == 5 && y % 7 != 3) ? 0u : 0xEEEEEEEEu;
        map.SetupPathFinders();
    }
    return *slot;
}

std::vector<uint8_t> Written(const CAIPathFinder& finder) {
    CMemoryStream stream;
    finder.Write(stream);
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const int32_t columns = SectorsFrom(data, size, 0);
    const int32_t rows = SectorsFrom(data, size, 4);
    CAIMap& map = MapOfSectors(columns, rows);

    CMemoryStream stream = StreamOf(data, size);
    CAIPathFinder& finder = map.GetPathFinder();
    if (!finder.Read(stream))
        return 0;

    const int32_t width = map.GetWidth();
    const int32_t height = map.GetHeight();
    const uint8_t pick = size > 8 ? data[8] : 0;
    const int32_t passClass = pick % 8;
    const int32_t sx = pick % width;
    const int32_t sy = (pick / 8) % height;
    const int32_t gx = width - 1 - sx;
    const int32_t gy = height - 1 - sy;
    CPointList path;
    const std::vector<CAIPathFinder::SSector> excluded = {{1, 1}, {columns, 0}, {-1, 2}};
    if (finder.Search(passClass, sx, sy, gx, gy, path, excluded))
        for (const CPathNode& sector : path)
            if (sector.x < 0 || sector.y < 0 || sector.x >= columns || sector.y >= rows)
                std::abort();
    finder.Search(passClass, sx, sy, gx, gy, path, {});
    const int32_t label = finder.GetRegionAt(passClass, sx, sy);
    finder.CanReachRegion(passClass, gx, gy, label);

    const std::vector<uint8_t> once = Written(finder);
    CMemoryStream again;
    again.Write(once.data(), static_cast<int32_t>(once.size()));
    again.Seek(0);
    if (!finder.Read(again) || Written(finder) != once)
        std::abort();
    return 0;
}
