#include "ai/ObjectGrid.h"

#include "world/MapObject.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Cell coordinates are held well inside 32 bits, even for points far off the map.
constexpr float kCellLimit = 1.0e9f;

int32_t CellCoordinate(float c) {
    const float cell = std::floor(c / CObjectGrid::kCellSize);
    return static_cast<int32_t>(std::clamp(cell, -kCellLimit, kCellLimit));
}

int64_t MakeKey(int32_t column, int32_t row) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(column)) << 32 |
                                static_cast<uint32_t>(row));
}

std::pair<int32_t, int32_t> SplitKey(int64_t key) {
    const auto bits = static_cast<uint64_t>(key);
    return {static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)), static_cast<int32_t>(static_cast<uint32_t>(bits))};
}

bool IsFinite(const CVector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

int64_t CObjectGrid::CellKey(const CVector3& point) {
    return MakeKey(CellCoordinate(point.x), CellCoordinate(point.y));
}

bool CObjectGrid::Add(CMapObject* object) {
    if (!object || Contains(object) || !IsFinite(object->localPosition))
        return false;
    const int64_t key = CellKey(object->localPosition);
    cells[key].push_back(object);
    where.emplace(object, key);
    return true;
}

void CObjectGrid::Remove(CMapObject* object) {
    auto found = where.find(object);
    if (found == where.end())
        return;
    Unlink(object, found->second);
    where.erase(found);
}

void CObjectGrid::Unlink(const CMapObject* object, int64_t cellKey) {
    auto cell = cells.find(cellKey);
    if (cell == cells.end())
        return;
    auto& list = cell->second;
    if (auto at = std::find(list.begin(), list.end(), object); at != list.end())
        list.erase(at);
    if (list.empty())
        cells.erase(cell);
}

bool CObjectGrid::Move(CMapObject* object, const CVector3& position) {
    auto found = where.find(object);
    if (found == where.end() || !IsFinite(position))
        return false;
    const int64_t key = CellKey(position);
    if (key != found->second) {
        Unlink(object, found->second);
        cells[key].push_back(object);
        found->second = key;
    }
    object->localPosition = position;
    object->worldPosition = position;
    return true;
}

void CObjectGrid::FindInRadius(const CVector3& point, std::vector<CMapObject*>& out, float radius) const {
    out.clear();
    if (!IsFinite(point) || !(radius >= 0.0f) || cells.empty())
        return;
    const float reach = std::min(radius, 4.0f * kCellLimit * kCellSize);
    const float r2 = radius * radius;
    const auto collect = [&](const std::vector<CMapObject*>& list) {
        for (CMapObject* object : list) {
            const float dx = object->localPosition.x - point.x;
            const float dy = object->localPosition.y - point.y;
            if (dx * dx + dy * dy <= r2)
                out.push_back(object);
        }
    };
    const int32_t x0 = CellCoordinate(point.x - reach);
    const int32_t x1 = CellCoordinate(point.x + reach);
    const int32_t y0 = CellCoordinate(point.y - reach);
    const int32_t y1 = CellCoordinate(point.y + reach);
    const int64_t span = (static_cast<int64_t>(x1) - x0 + 1) * (static_cast<int64_t>(y1) - y0 + 1);
    if (span <= static_cast<int64_t>(cells.size())) {
        for (int32_t x = x0; x <= x1; ++x)
            for (int32_t y = y0; y <= y1; ++y) {
                auto cell = cells.find(MakeKey(x, y));
                if (cell != cells.end())
                    collect(cell->second);
            }
        return;
    }
    // A radius wider than the occupied cells: visit those, in the same column-then-row order.
    std::vector<std::pair<int32_t, int32_t>> occupied;
    occupied.reserve(cells.size());
    for (const auto& [key, list] : cells) {
        const auto [x, y] = SplitKey(key);
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
            occupied.emplace_back(x, y);
    }
    std::sort(occupied.begin(), occupied.end());
    for (const auto& [x, y] : occupied)
        collect(cells.at(MakeKey(x, y)));
}

void CObjectGrid::Clear() {
    cells.clear();
    where.clear();
}
