#pragma once

// CClientObjectGrid: the client world's index of objects by cells of 16
// world units. Least form until picking and drawing walk it: each cell keeps
// its objects in the order entered, one counted reference per entry. A cell
// outside the grid (a negative coordinate wraps to a huge unsigned index)
// takes nothing. Owned by the client world.

#include <cstdint>
#include <vector>

class CBaseObject;
struct CVector3;

class CClientObjectGrid {
public:
    static constexpr float kCellSize = 16.0f;

    CClientObjectGrid() = default;
    CClientObjectGrid(const CClientObjectGrid&) = delete;
    CClientObjectGrid& operator=(const CClientObjectGrid&) = delete;
    ~CClientObjectGrid() { ReleaseAll(); }

    // Empties every cell and takes the new size in cells.
    void Resize(uint32_t newWidth, uint32_t newHeight);
    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }

    // The cell list of a position (rounded to the nearest unit, then / 16), or null outside.
    std::vector<CBaseObject*>* FindCell(const CVector3& position);
    // Moves the object to the end of its position's cell; false outside the grid.
    bool Add(CBaseObject* object, const CVector3& position);
    // Takes the object out of the cell of the position; false when it was not there.
    bool Remove(CBaseObject* object, const CVector3& position);
    // Takes the object out of whichever cell holds it.
    bool RemoveAnywhere(CBaseObject* object);
    // Every cell emptied, every entry released.
    void ReleaseAll();
    int32_t CountEntries() const;

private:
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<CBaseObject*>> cells;
};
