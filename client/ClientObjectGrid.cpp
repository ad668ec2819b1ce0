#include "client/ClientObjectGrid.h"

#include "core/BaseObject.h"
#include "core/Math.h"

#include <algorithm>
#include <cmath>

namespace {

// Round to nearest, ties to even, then the cell index of the unsigned value
// it makes: a negative coordinate lands far outside the grid.
uint32_t CellIndex(float coordinate) {
    const auto rounded = static_cast<int32_t>(std::nearbyint(coordinate));
    return static_cast<uint32_t>(rounded) / 16u;
}

} // namespace

void CClientObjectGrid::Resize(uint32_t newWidth, uint32_t newHeight) {
    ReleaseAll();
    width = newWidth;
    height = newHeight;
    cells.clear();
    cells.resize(static_cast<size_t>(width) * height);
}

std::vector<CBaseObject*>* CClientObjectGrid::FindCell(const CVector3& position) {
    const uint32_t x = CellIndex(position.x);
    const uint32_t y = CellIndex(position.y);
    if (x >= width || y >= height)
        return nullptr;
    return &cells[static_cast<size_t>(y) * width + x];
}

bool CClientObjectGrid::Add(CBaseObject* object, const CVector3& position) {
    std::vector<CBaseObject*>* cell = FindCell(position);
    if (!cell || !object)
        return false;
    const auto found = std::find(cell->begin(), cell->end(), object);
    if (found != cell->end()) {
        cell->erase(found);
        cell->push_back(object);
        return true;
    }
    ++object->refCount;
    cell->push_back(object);
    return true;
}

bool CClientObjectGrid::Remove(CBaseObject* object, const CVector3& position) {
    std::vector<CBaseObject*>* cell = FindCell(position);
    if (!cell)
        return false;
    const auto found = std::find(cell->begin(), cell->end(), object);
    if (found == cell->end())
        return false;
    cell->erase(found);
    object->Release();
    return true;
}

bool CClientObjectGrid::RemoveAnywhere(CBaseObject* object) {
    for (std::vector<CBaseObject*>& cell : cells) {
        const auto found = std::find(cell.begin(), cell.end(), object);
        if (found != cell.end()) {
            cell.erase(found);
            object->Release();
            return true;
        }
    }
    return false;
}

void CClientObjectGrid::ReleaseAll() {
    for (std::vector<CBaseObject*>& cell : cells) {
        std::vector<CBaseObject*> held;
        held.swap(cell);
        for (CBaseObject* object : held)
            object->Release();
    }
}

int32_t CClientObjectGrid::CountEntries() const {
    size_t count = 0;
    for (const std::vector<CBaseObject*>& cell : cells)
        count += cell.size();
    return static_cast<int32_t>(count);
}
