/*
 * Files counted objects in a flat array of cells found from their rounded position, and holds the
 * tests and the ordering used to pick drawn objects under a point. An entry going into a cell adds
 * one reference and an entry going out gives one back, so list and count must change together. An
 * entry is found again through the position it was filed under, so a filed object should change
 * place through MoveObject; RemoveAnywhere searches all cells when that position is not known.
 */
#include "client/ClientObjectGrid.h"

#include "core/BaseObject.h"
#include "core/PositionedObject.h"
#include "world/MapObject.h"
#include "world/Object3DSpecific.h"

#include <algorithm>
#include <cmath>

namespace {

// The cell of a position: both indices, or kOutside in either.
struct SCell {
    uint32_t x = CClientObjectGrid::kOutside;
    uint32_t y = CClientObjectGrid::kOutside;
};

SCell CellOf(const CVector3& position) {
    return {CClientObjectGrid::CellIndex(position.x), CClientObjectGrid::CellIndex(position.y)};
}

// Only the left and top of the point are read. Right and bottom edges are exclusive: a rectangle
// from 10 to 20 holds 10 but not 20, so rectangles that touch do not share a point.
bool Contains(const SScreenRect& rect, const SScreenRect& point) {
    return point.left >= rect.left && point.left < rect.right && point.top >= rect.top && point.top < rect.bottom;
}

// The 3D companion of a recorded object, or null.
CObject3DSpecific* CompanionOf(const SDrawRecord& record, const FObjectLookup& lookup) {
    // Calling an empty std::function throws, so an unset lookup is treated like an unknown key.
    CMapObject* object = lookup ? lookup(record.key) : nullptr;
    return object ? object->GetSpecific3D() : nullptr;
}

template <typename Test>
void CollectHits(const std::vector<SDrawRecord>& records, const SScreenRect& point, std::vector<SDrawRecord>& result,
                 const FObjectLookup& lookup, Test&& test) {
    for (const SDrawRecord& record : records) {
        // The cheap rectangle test comes first, so the lookup and the companion's test run only
        // for records under the point. Hits are appended in record order, and what the result
        // already holds stays.
        if (!Contains(record.rect, point))
            continue;
        if (CObject3DSpecific* companion = CompanionOf(record, lookup); companion && test(*companion))
            result.push_back(record);
    }
}

float ViewDepth(const CMatrix4& view, const CVector3& p) {
    const auto& m = view.m;
    return m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3];
}

} // namespace

uint32_t CClientObjectGrid::CellIndex(float coordinate) {
    // Rounded first, as a coordinate a little below zero still rounds into
    // cell 0; then anything negative, NaN or beyond every grid is outside
    // before the conversion could overflow.
    const float rounded = std::nearbyint(coordinate);
    // Written as a negated comparison because every comparison with NaN is false, which sends NaN
    // outside as well. The upper bound is 2 to the power of 32, the first value that no longer
    // fits the conversion.
    if (!(rounded >= 0.0f) || rounded >= 4294967296.0f)
        return kOutside;
    // 15.4 rounds to 15 and gives cell 0; 15.6 rounds to 16 and gives cell 1. After the division
    // no index can equal kOutside.
    return static_cast<uint32_t>(rounded) / 16u;
}

void CClientObjectGrid::Resize(uint32_t newWidth, uint32_t newHeight) {
    if (newWidth == width && newHeight == height)
        return;
    // The cells hold plain pointers, so clearing the array would lose the references without
    // giving them back.
    ReleaseAll();
    width = newWidth;
    height = newHeight;
    cells.clear();
    cells.resize(static_cast<size_t>(width) * height);
}

std::vector<CBaseObject*>* CClientObjectGrid::FindCell(const CVector3& position) {
    const SCell cell = CellOf(position);
    // kOutside is the largest 32-bit value and so fails this test for any grid size. The pointer
    // returned below is good only until the next Resize.
    if (cell.x >= width || cell.y >= height)
        return nullptr;
    return &cells[static_cast<size_t>(cell.y) * width + cell.x];
}

bool CClientObjectGrid::Add(CBaseObject* object, const CVector3& position) {
    std::vector<CBaseObject*>* cell = FindCell(position);
    if (!cell || !object)
        return false;
    const auto found = std::find(cell->begin(), cell->end(), object);
    // Already here: the entry moves to the end and keeps its one reference. Only this cell is
    // searched, so an object filed in another cell has to be removed there first.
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
    // Taken out before the release, which may end the object and would leave a dangling entry.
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

void CClientObjectGrid::MoveObject(CPositionedObject* object, const CVector3& position) {
    if (!object)
        return;
    std::vector<CBaseObject*>* from = FindCell(object->localPosition);
    std::vector<CBaseObject*>* to = FindCell(position);
    const SCell oldCell = CellOf(object->localPosition);
    const SCell newCell = CellOf(position);
    // Within one cell nothing is filed or counted, so an object that was not in the grid stays out
    // of it. A move from x = 15 to x = 17 goes from cell 0 to cell 1 and continues below.
    if (oldCell.x == newCell.x && oldCell.y == newCell.y) {
        object->localPosition = position;
        return;
    }
    // Held for the move: the cell's reference may be the last one.
    ++object->refCount;
    if (from) {
        const auto removed = std::remove(from->begin(), from->end(), object);
        // Counted before the erase, which invalidates the iterators; each entry removed gives back
        // its own reference.
        const auto count = std::distance(removed, from->end());
        from->erase(removed, from->end());
        for (auto i = count; i > 0; --i)
            object->Release();
    }
    object->localPosition = position;
    if (to) {
        ++object->refCount;
        to->insert(to->begin(), object);
    }
    // Ends the hold taken above. If the new position is off the grid and nobody else holds the
    // object, this was the last reference and the caller's pointer is no longer good.
    object->Release();
}

void CClientObjectGrid::ReleaseAll() {
    for (std::vector<CBaseObject*>& cell : cells) {
        // Swapped out first, so that code run by a release finds the cell empty and cannot change
        // the list being walked.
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

bool ReleaseIfReferenced(CBaseObject* object) {
    if (!object || object->refCount < 1)
        return false;
    object->Release();
    return true;
}

void CollectPointHits(const std::vector<SDrawRecord>& records, const SScreenRect& point,
                      std::vector<SDrawRecord>& result, const FObjectLookup& lookup) {
    CollectHits(records, point, result, lookup,
                [&point](CObject3DSpecific& companion) { return companion.HitTestPoint(&point) != 0; });
}

void CollectFigureHits(const std::vector<SDrawRecord>& records, const SScreenRect& point,
                       std::vector<SDrawRecord>& result, const FObjectLookup& lookup) {
    CollectHits(records, point, result, lookup,
                [&point](CObject3DSpecific& companion) { return companion.HitTestFigures(&point) != 0; });
}

bool PickOrderLess(const SDrawRecord& a, const SDrawRecord& b, const CMatrix4& view, const FObjectLookup& lookup) {
    CMapObject* first = lookup ? lookup(a.key) : nullptr;
    CMapObject* second = lookup ? lookup(b.key) : nullptr;
    if (!first || !second)
        return false;
    // Being dead outweighs depth: a living object at depth 30 is tried before a dead one at depth
    // 5.
    const bool firstDead = first->IsDead() != 0;
    const bool secondDead = second->IsDead() != 0;
    if (firstDead != secondDead)
        return !firstDead;
    return ViewDepth(view, first->localPosition) < ViewDepth(view, second->localPosition);
}
