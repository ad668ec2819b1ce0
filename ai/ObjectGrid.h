#pragma once

// CObjectGrid: the server's spatial index of map objects, a hash of square
// cells of kCellSize world units. Objects are held uncounted: the world
// removes an object from the grid before it lets it go.

#include "core/Math.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CMapObject;

class CObjectGrid {
public:
    static constexpr float kCellSize = 8.0f;

    // Enters the object at its current position; false when it is already in
    // the grid or its position is not finite.
    bool Add(CMapObject* object);
    void Remove(CMapObject* object);
    // Moves the object (its position too); false, with the old position kept,
    // when the object is not in the grid or the position is not finite.
    bool Move(CMapObject* object, const CVector3& position);
    // Empties `out`, then lists the objects whose centre lies within `radius`
    // of the point (ground-plane distance), in insertion order within a cell.
    void FindInRadius(const CVector3& point, std::vector<CMapObject*>& out, float radius) const;
    bool Contains(const CMapObject* object) const { return where.count(object) != 0; }
    void Clear();
    size_t Size() const { return where.size(); }

private:
    static int64_t CellKey(const CVector3& point);
    // Takes the object out of the cell's list (the cell goes when it empties).
    void Unlink(const CMapObject* object, int64_t cellKey);
    std::unordered_map<int64_t, std::vector<CMapObject*>> cells;
    std::unordered_map<const CMapObject*, int64_t> where;
};
