#pragma once

// CClientObjectGrid: the client world's index of objects (and, in a second
// instance, of effects) by cells of 16 world units. An object is filed under
// its position rounded to whole units (ties to even) and divided by 16; a
// position below zero or beyond the grid lies in no cell. Each cell holds
// one counted reference per entry; an object is in at most one cell.
//
// The client world owns both grids: it sizes them at zone load, moves
// entries as objects move and empties them with the zone. The drawing walks
// the cells around the camera. The grid never decides what an object does.
//
// Beside it: the two point tests that collect picking candidates from the
// frame's draw records, and the order in which candidates are tried.
// Main thread only.

#include "core/ClassId.h"
#include "core/Math.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class CBaseObject;
class CMapObject;
class CPositionedObject;

// What the frame's drawing recorded of one drawn object, for the next picks.
struct SDrawRecord {
    EClassId classId{};
    int32_t key = -1;
    SScreenRect rect;
};

// The client world's table of map objects by key (null for an unknown key).
using FObjectLookup = std::function<CMapObject*(int32_t key)>;

class CClientObjectGrid {
public:
    static constexpr float kCellSize = 16.0f;
    // The cell index of a coordinate that lies in no cell.
    static constexpr uint32_t kOutside = 0xFFFFFFFFu;

    CClientObjectGrid() = default;
    CClientObjectGrid(const CClientObjectGrid&) = delete;
    CClientObjectGrid& operator=(const CClientObjectGrid&) = delete;
    ~CClientObjectGrid() { ReleaseAll(); }

    // The cell index of one coordinate, kOutside below zero (and for NaN or
    // values too large for any grid); checked before converting, so any float is safe.
    static uint32_t CellIndex(float coordinate);

    // Nothing when the size is unchanged; otherwise every entry is released
    // and the grid takes the new size in cells, all empty.
    void Resize(uint32_t newWidth, uint32_t newHeight);
    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }

    // The cell list of a position, or null outside the grid.
    std::vector<CBaseObject*>* FindCell(const CVector3& position);
    // Files the object at the end of its position's cell (taken out of that
    // cell first when it is there); false outside the grid.
    bool Add(CBaseObject* object, const CVector3& position);
    // Takes the object out of the cell of the position; false when it was not there.
    bool Remove(CBaseObject* object, const CVector3& position);
    // Takes the object out of whichever cell holds it.
    bool RemoveAnywhere(CBaseObject* object);
    // Moves the object to `position` and refiles it: out of the cell of its
    // old position, into the front of the new one. Within one cell only the
    // position changes.
    void MoveObject(CPositionedObject* object, const CVector3& position);
    // Every cell emptied, every entry released; the size stays.
    void ReleaseAll();
    void Clear() { ReleaseAll(); }
    int32_t CountEntries() const;

private:
    uint32_t width = 0;
    uint32_t height = 0;
    // Row by row; the list type of a cell is ours to choose (cells stay short).
    std::vector<std::vector<CBaseObject*>> cells;
};

// Releases the object when something still holds it; true when it did.
bool ReleaseIfReferenced(CBaseObject* object);

// Appends every record whose rectangle holds the point and whose object
// answers the 3D companion's point test (the object's rectangle) ...
void CollectPointHits(const std::vector<SDrawRecord>& records, const SScreenRect& point,
                      std::vector<SDrawRecord>& result, const FObjectLookup& lookup);
// ... or its figure test (the rectangle of any figure drawn).
void CollectFigureHits(const std::vector<SDrawRecord>& records, const SScreenRect& point,
                       std::vector<SDrawRecord>& result, const FObjectLookup& lookup);

// The order in which picking candidates are tried: a living object before a
// dead one, else the nearer in view depth (the third row of the view matrix
// applied to the position) first. False when either object is unknown.
bool PickOrderLess(const SDrawRecord& a, const SDrawRecord& b, const CMatrix4& view, const FObjectLookup& lookup);
