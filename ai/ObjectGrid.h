#pragma once

// CObjectGrid: the server world's spatial index of its placed objects. It lies
// over the AI map as a coarse grid of square cells of 32 x 32 AI tiles (16 x 16
// world units); every cell keeps a list of units, a list of all other objects
// and the pool of footprint records the AI map chains on the cell's tiles.
//
// The AI map owns the grid and is its only footprint keeper: entering, leaving
// and moving an object always goes together with placing or removing the
// object's footprint, so the grid and the map never disagree about where an
// object stands. The lists hold objects uncounted; the world takes an object
// out before it lets it go. Main thread only, inside the server tick.

#include "core/Math.h"

#include <cstdint>
#include <span>
#include <vector>

class CAIMap;
class CMapObject;

// One footprint record of a cell's pool: a height interval of one object on one
// tile, chained with the other records of the same tile.
struct SFootprintRecord {
    int16_t upper = 0;
    int16_t lower = 0;
    uint8_t kind = 0;
    uint8_t flags = 0;
    // The next record of the same chain; -1 ends the chain (and the free list).
    int16_t next = -1;
};

class CObjectGridCell {
public:
    // Record indexes travel in 16-bit next fields and 20-bit chain heads: a
    // pool never grows beyond what both can name.
    static constexpr int32_t kMaxRecords = 32768;

    CObjectGridCell() = default;
    virtual ~CObjectGridCell() = default;
    CObjectGridCell(const CObjectGridCell&) = default;
    CObjectGridCell& operator=(const CObjectGridCell&) = default;
    CObjectGridCell(CObjectGridCell&&) = default;
    CObjectGridCell& operator=(CObjectGridCell&&) = default;

    // A record of the pool (a freed one first, else a new zeroed one); -1 when
    // the pool is full.
    int32_t AllocEntry();
    // Takes the first record of the chain from `head` that matches all four
    // values out of the chain onto the free list; answers the chain's head
    // afterwards. `found` tells whether a record matched.
    int32_t UnlinkEntry(int32_t head, int32_t upper, int32_t lower, int32_t kind, int32_t flags, bool* found = nullptr);
    // Puts the record on the free list; answers its index.
    int32_t FreeEntry(int32_t index);
    void Clear();

    SFootprintRecord& Record(int32_t index) { return records[static_cast<size_t>(index)]; }
    const SFootprintRecord& Record(int32_t index) const { return records[static_cast<size_t>(index)]; }
    size_t RecordCount() const { return records.size(); }
    int32_t FreeIndex() const { return freeIndex; }

    // Every object whose class id is not the unit's, and every unit, in the
    // order they entered the cell.
    std::vector<CMapObject*> others;
    std::vector<CMapObject*> units;

private:
    std::vector<SFootprintRecord> records;
    int32_t freeIndex = -1;
};

class CObjectGrid {
public:
    static constexpr int32_t kCellTiles = 32;
    // Bit of a map object's flag word set whenever Add or Move places it.
    static constexpr uint32_t kPlacedFlag = 0x8000;
    // Cells the ring table reaches from its centre, each way.
    static constexpr int32_t kRingReach = 10;
    static constexpr int32_t kRingCount = (2 * kRingReach + 1) * (2 * kRingReach + 1);

    // The count of ring offsets a caller visited last and for which radius;
    // start it with radius -1 so that the first call searches.
    struct SRingCache {
        int32_t count = 0;
        float radius = -1.0f;
    };

    // Sizes the grid for a map of that many tiles (whole cells only) and
    // records the map whose footprints Add, Remove and Move keep.
    void Resize(int32_t mapWidth, int32_t mapHeight, CAIMap* map);
    // Takes every object out (their recorded tiles become -1) and empties
    // every cell and pool; the size stays.
    void Clear();

    // Enters the object at its position together with its footprint. False,
    // with nothing changed, when the object is already in the grid, its tile
    // lies outside the map or the map refuses its footprint.
    bool Add(CMapObject* object);
    // Takes the object out together with its footprint; false when it is not
    // in the list of its recorded cell (the map is then left alone).
    bool Remove(CMapObject* object);
    // Moves an entered object and its footprint to the position (x, y and z
    // stored); false, with the object where it was, when either cell lies
    // outside the grid, the object is not in the grid or the map refuses.
    bool Move(CMapObject* object, const CVector3& position);
    // Empties `out`, then lists the units whose ground distance from the
    // centre is strictly below the radius, nearest cells last.
    void FindInRadius(const CVector3& centre, std::vector<CMapObject*>& out, float radius) const;
    // The unit list of a cell, or null for a cell outside the grid.
    const std::vector<CMapObject*>* GetUnitList(int32_t cellX, int32_t cellY) const;
    // The same, but null for a cell without units too: radius walks visit
    // hundreds of mostly empty cells and answer those from a small table
    // instead of the cells themselves.
    const std::vector<CMapObject*>* GetUnitsIfAny(int32_t cellX, int32_t cellY) const;
    const std::vector<CMapObject*>* GetObjectList(int32_t cellX, int32_t cellY) const;
    // Whether the object is entered (its recorded tile is not -1).
    bool Contains(const CMapObject* object) const;

    int32_t GetCellWidth() const { return width; }
    int32_t GetCellHeight() const { return height; }
    // The cell of a tile (truncating division), or null outside the grid.
    CObjectGridCell* CellOfTile(int32_t tileX, int32_t tileY);
    const CObjectGridCell* CellOfTile(int32_t tileX, int32_t tileY) const;

    // The ring table: every cell offset within kRingReach, nearest first, as
    // words with dx in the low and dy in the high 16 bits (both signed). The
    // answer is the offsets to visit for a radius in cells: the whole ring at
    // the first distance not below it and everything nearer. `cache` may be null.
    static std::span<const int32_t> GetRingOffsets(SRingCache* cache, float radiusInCells);
    static int32_t RingDx(int32_t word) { return static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFFu); }
    static int32_t RingDy(int32_t word) { return static_cast<int16_t>(static_cast<uint32_t>(word) >> 16); }

private:
    CObjectGridCell* CellAt(int32_t cellX, int32_t cellY);
    const CObjectGridCell* CellAt(int32_t cellX, int32_t cellY) const;
    static std::vector<CMapObject*>& ListOf(CObjectGridCell& cell, const CMapObject* object);
    static bool Unlink(std::vector<CMapObject*>& list, const CMapObject* object);
    // Brings the cell's entry of hasUnits up to date after its unit list changed.
    void NoteUnits(const CObjectGridCell& cell);

    int32_t width = 0;
    int32_t height = 0;
    std::vector<CObjectGridCell> cells;
    // Per cell, in the order of `cells`: 1 when its unit list is not empty.
    std::vector<uint8_t> hasUnits;
    CAIMap* owner = nullptr;
};
