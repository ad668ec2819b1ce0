// Feeds a fog of visibility arbitrary vision areas (any origin, size and
// bytes) between ticks and draws. Every cell keeps a key matching its place
// in the 16-bit grid, a frame below 15 and an opacity within 0..1; after an
// area is given, exactly its marked cells inside the grid are visible.

#include "ai/VisionArea.h"
#include "environment/VisFogManager.h"
#include "fuzz/FuzzSupport.h"
#include "net/MemoryStream.h"
#include "render/Visualizator3D.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kLowest = -32768;
constexpr int64_t kHighest = 32767;

// The marked bytes of the area whose place lies in the 16-bit grid.
size_t MarkedInGrid(const CVisionArea& area) {
    size_t marked = 0;
    const std::vector<uint8_t>& bytes = area.GetBytes();
    for (int64_t i = 0; i < area.GetHeight(); ++i)
        for (int64_t j = 0; j < area.GetWidth(); ++j) {
            const int64_t row = area.GetOriginY() + i;
            const int64_t column = area.GetOriginX() + j;
            if (bytes[static_cast<size_t>(i * area.GetWidth() + j)] != 0 && row >= kLowest && row <= kHighest &&
                column >= kLowest && column <= kHighest)
                ++marked;
        }
    return marked;
}

void CheckCells(const CVisibilityFog& fog, const CVisionArea* given) {
    size_t visible = 0;
    for (const auto& [key, cell] : fog.GetCells()) {
        Check(key == CVisibilityFog::CellKey(cell.row, cell.column));
        Check(cell.frame < CVisibilityFog::kFrames);
        Check(cell.alpha >= 0.0f && cell.alpha <= 1.0f);
        if (cell.visible != 0) {
            ++visible;
            Check(given == nullptr || given->IsMarked(cell.column, cell.row));
        }
    }
    if (given != nullptr)
        Check(visible == MarkedInGrid(*given));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CMemoryStream input = StreamOf(data, size);
    CVisFogManager manager;
    manager.Create();
    CVisibilityFog* fog = manager.AddFog();
    Check(fog != nullptr);
    ++fog->refCount;
    CVisualizator3D renderer;

    while (input.good && input.GetPosition() < input.GetLength()) {
        const uint8_t op = input.ReadUInt8();
        switch (op % 5) {
        case 0: { // an area in its saved form: any size the bytes can fill
            CVisionArea area;
            if (area.Read(input)) {
                fog->SetVisibleArea(area);
                CheckCells(*fog, &area);
            }
            break;
        }
        case 1: { // a small area anywhere, its bytes from the input
            const int32_t column = input.ReadInt32();
            const int32_t row = input.ReadInt32();
            const int32_t width = input.ReadUInt8() % 32 + 1;
            const int32_t height = input.ReadUInt8() % 32 + 1;
            CMemoryStream saved;
            for (const int32_t value : {column, row, width, height})
                saved.WriteInt32(value);
            for (int32_t i = 0; i < width * height; ++i)
                saved.WriteUInt8(input.ReadUInt8());
            saved.Seek(0);
            CVisionArea area;
            Check(area.Read(saved));
            fog->SetVisibleArea(area);
            CheckCells(*fog, &area);
            break;
        }
        case 2: { // ticks
            const int32_t ticks = input.ReadUInt8() % 16;
            for (int32_t i = 0; i < ticks; ++i)
                manager.Segment();
            CheckCells(*fog, nullptr);
            break;
        }
        case 3:
            Check(fog->Draw(renderer) == 1);
            break;
        default: { // the effect ends and a new one takes a fog
            CVisionArea emptied;
            fog->SetVisibleArea(emptied);
            fog->Release();
            fog = manager.AddFog();
            Check(fog != nullptr);
            ++fog->refCount;
            break;
        }
        }
    }
    fog->Release();
    return 0;
}
