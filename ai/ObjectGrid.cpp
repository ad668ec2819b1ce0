// The object grid: cell lists of units and other objects, the footprint
// record pools of the cells, the radius query over the ring table. Every
// entry, exit and move goes through the AI map's footprint operation; the
// grid never changes an object's footprint any other way.

#include "ai/ObjectGrid.h"

#include "ai/AIMap.h"
#include "ai/AITile.h"
#include "world/MapObject.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The ring table, built once: offsets sorted by the gap between the centre
// cell and theirs, and per distinct gap the count of offsets up to it.
struct SRingTable {
    // Packed cell offsets, nearest first. RingDx and RingDy unpack them, and GetRingOffsets hands
    // out a prefix of this array.
    std::array<int32_t, CObjectGrid::kRingCount> offsets{};
    // Strictly rising gaps in cells, parallel to `counts`: distances[i] is the gap up to which the
    // first counts[i] offsets reach.
    std::vector<float> distances;
    std::vector<int32_t> counts;

    SRingTable() {
        struct SEntry {
            int32_t word;
            float distance;
        };
        std::vector<SEntry> entries;
        entries.reserve(CObjectGrid::kRingCount);
        // Whole cells lying between the centre cell and one `d` away on this axis: 0 for d of -1,
        // 0 and 1, 1 for d of 2, 9 for d of 10. The query point may lie anywhere in its cell, so a
        // direct neighbour can be arbitrarily close and has to count as distance 0.
        const auto gap = [](int32_t d) { return d == 0 ? 0 : std::abs(d) - 1; };
        for (int32_t dy = -CObjectGrid::kRingReach; dy <= CObjectGrid::kRingReach; ++dy)
            for (int32_t dx = -CObjectGrid::kRingReach; dx <= CObjectGrid::kRingReach; ++dx) {
                const int32_t gx = gap(dx);
                const int32_t gy = gap(dy);
                // Both halves pass through uint16_t so that a negative dx cannot spread its sign
                // bits into the dy half: dx -1 with dy 2 gives 0x0002FFFF.
                const uint32_t word =
                    (static_cast<uint32_t>(static_cast<uint16_t>(dy)) << 16) | static_cast<uint16_t>(dx);
                entries.push_back({static_cast<int32_t>(word), std::sqrt(static_cast<float>(gx * gx + gy * gy))});
            }
        // Equal distances keep the order of the loops above.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const SEntry& a, const SEntry& b) { return a.distance < b.distance; });
        for (size_t i = 0; i < entries.size(); ++i) {
            offsets[i] = entries[i].word;
            // Closes a group at its last equal distance. The first groups are gap 0 with count 9
            // (the 3 x 3 block), gap 1 with count 21 and gap 1.414 with count 25. Exact comparison
            // works because equal sums of squares give the same root.
            if (i + 1 == entries.size() || entries[i + 1].distance != entries[i].distance) {
                distances.push_back(entries[i].distance);
                counts.push_back(static_cast<int32_t>(i + 1));
            }
        }
        // Sentinel above the largest real gap (about 12.7): a radius beyond the table selects all
        // the offsets.
        distances.push_back(1.0e30f);
        counts.push_back(CObjectGrid::kRingCount);
    }
};

const SRingTable& RingTable() {
    // Built on the first call and never changed afterwards, so spans into it stay valid while the
    // program runs.
    static const SRingTable table;
    return table;
}

bool IsUnitObject(const CMapObject* object) {
    return object->GetClassId() == EClassId::Unit;
}

// Tiles map to cells by truncating division, as the cells' pools expect.
int32_t CellOf(int32_t tile) {
    return tile / CObjectGrid::kCellTiles;
}

} // namespace

// ---- Cells and their pools ---------------------------------------------------

int32_t CObjectGridCell::AllocEntry() {
    if (freeIndex != -1) {
        const int32_t index = freeIndex;
        // The free list runs through the same `next` field as the chains, so the link is read
        // before the record is reset. The reset also returns `next` to -1, which leaves the record
        // ready to end a chain.
        freeIndex = Record(index).next;
        Record(index) = SFootprintRecord{};
        return index;
    }
    // The last index handed out is 32767, the largest an int16_t `next` can hold.
    if (records.size() >= static_cast<size_t>(kMaxRecords))
        return -1;
    // Growing the pool can move the records: a reference from Record() must not be kept across
    // this call, an index may.
    records.push_back(SFootprintRecord{});
    return static_cast<int32_t>(records.size() - 1);
}

// The caller must store the answer as the tile's new head, since the head itself may be the record
// that goes. With the chain 5, 2, 7, removing 5 answers 2, while removing 2 links 5 to 7 and
// answers 5. Of several equal records only the first is taken.
int32_t CObjectGridCell::UnlinkEntry(int32_t head, int32_t upper, int32_t lower, int32_t kind, int32_t flags,
                                     bool* found) {
    if (found)
        *found = false;
    int32_t previous = -1;
    // A chain never holds more records than the pool: the bound ends a loop.
    for (int32_t index = head, steps = 0;
         index >= 0 && static_cast<size_t>(index) < records.size() && steps < static_cast<int32_t>(records.size());
         ++steps) {
        SFootprintRecord& record = Record(index);
        // Read before FreeEntry, which overwrites `next` with the free list's link.
        const int32_t next = record.next;
        if (record.upper == upper && record.lower == lower && record.kind == kind && record.flags == flags) {
            if (previous == -1)
                head = next;
            else
                Record(previous).next = static_cast<int16_t>(next);
            FreeEntry(index);
            if (found)
                *found = true;
            return head;
        }
        previous = index;
        index = next;
    }
    return head;
}

int32_t CObjectGridCell::FreeEntry(int32_t index) {
    // The record must already be out of its chain and not yet free, because its only link is
    // reused here. The last record freed is the first that AllocEntry gives out again.
    Record(index).next = static_cast<int16_t>(freeIndex);
    freeIndex = index;
    return index;
}

void CObjectGridCell::Clear() {
    others.clear();
    units.clear();
    records.clear();
    // Must go together with the records: an old free index would point into the emptied pool.
    freeIndex = -1;
}

// ---- The grid ------------------------------------------------------------------

void CObjectGrid::Resize(int32_t mapWidth, int32_t mapHeight, CAIMap* map) {
    // Tiles beyond the last whole cell belong to no cell: 100 tiles give 3 cells, and CellOfTile
    // answers null for tiles 96 to 99.
    width = std::max(mapWidth, 0) / kCellTiles;
    height = std::max(mapHeight, 0) / kCellTiles;
    cells.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Rebuilt from the lists, because resizing the array keeps the contents of the cells that
    // remain.
    hasUnits.assign(cells.size(), 0);
    for (size_t i = 0; i < cells.size(); ++i)
        hasUnits[i] = cells[i].units.empty() ? 0 : 1;
    owner = map;
}

void CObjectGrid::Clear() {
    for (CObjectGridCell& cell : cells) {
        for (auto* list : {&cell.units, &cell.others})
            for (CMapObject* object : *list) {
                // Done while the lists still name the objects; with -1 recorded, Contains answers
                // false and Add accepts them again.
                object->gridTileX = -1;
                object->gridTileY = -1;
            }
        cell.Clear();
    }
    std::fill(hasUnits.begin(), hasUnits.end(), uint8_t{0});
}

CObjectGridCell* CObjectGrid::CellAt(int32_t cellX, int32_t cellY) {
    if (cellX < 0 || cellY < 0 || cellX >= width || cellY >= height)
        return nullptr;
    // Cells lie row by row. The pointer holds until Resize changes the array.
    return &cells[static_cast<size_t>(cellY) * static_cast<size_t>(width) + static_cast<size_t>(cellX)];
}

const CObjectGridCell* CObjectGrid::CellAt(int32_t cellX, int32_t cellY) const {
    return const_cast<CObjectGrid*>(this)->CellAt(cellX, cellY);
}

CObjectGridCell* CObjectGrid::CellOfTile(int32_t tileX, int32_t tileY) {
    // Tiles left of or above the map would truncate into cell 0: they are outside.
    if (tileX < 0 || tileY < 0)
        return nullptr;
    return CellAt(CellOf(tileX), CellOf(tileY));
}

const CObjectGridCell* CObjectGrid::CellOfTile(int32_t tileX, int32_t tileY) const {
    return const_cast<CObjectGrid*>(this)->CellOfTile(tileX, tileY);
}

// An object's class id must not change while it is entered, or Unlink would search the wrong list.
std::vector<CMapObject*>& CObjectGrid::ListOf(CObjectGridCell& cell, const CMapObject* object) {
    return IsUnitObject(object) ? cell.units : cell.others;
}

bool CObjectGrid::Unlink(std::vector<CMapObject*>& list, const CMapObject* object) {
    auto at = std::find(list.begin(), list.end(), object);
    if (at == list.end())
        return false;
    // Erasing rather than swapping with the last element keeps the order of entry, which
    // FindInRadius passes on in its results.
    list.erase(at);
    return true;
}

void CObjectGrid::NoteUnits(const CObjectGridCell& cell) {
    // The index comes from the cell's address, so `cell` must be an element of `cells`, never a
    // copy.
    hasUnits[static_cast<size_t>(&cell - cells.data())] = cell.units.empty() ? 0 : 1;
}

bool CObjectGrid::Contains(const CMapObject* object) const {
    return object && object->gridTileX != -1;
}

bool CObjectGrid::Add(CMapObject* object) {
    // An object entered twice would outlive its removal in one of the lists.
    if (!object || !owner || Contains(object))
        return false;
    const int32_t tx = WorldToTile(object->localPosition.x);
    const int32_t ty = WorldToTile(object->localPosition.y);
    CObjectGridCell* cell = CellOfTile(tx, ty);
    if (!cell)
        return false;
    std::vector<CMapObject*>& list = ListOf(*cell, object);
    list.push_back(object);
    NoteUnits(*cell);
    // The second argument chooses the direction: false places the footprint, true takes it away.
    if (!owner->UpdateObjectFootprint(*object, false)) {
        // The footprint may have grown the cell's pool but never reorders the lists.
        CObjectGridCell& again = *CellOfTile(tx, ty);
        Unlink(ListOf(again, object), object);
        NoteUnits(again);
        return false;
    }
    // Recorded only once the footprint stands, so a refused object still counts as not entered.
    object->gridTileX = tx;
    object->gridTileY = ty;
    object->flags |= kPlacedFlag;
    return true;
}

bool CObjectGrid::Remove(CMapObject* object) {
    if (!object || !owner)
        return false;
    // An object that is not entered has tile -1, for which there is no cell, so it is turned away
    // here.
    CObjectGridCell* cell = CellOfTile(object->gridTileX, object->gridTileY);
    if (!cell || !Unlink(ListOf(*cell, object), object))
        return false;
    NoteUnits(*cell);
    if (!owner->UpdateObjectFootprint(*object, true))
        return false;
    object->gridTileX = -1;
    object->gridTileY = -1;
    return true;
}

bool CObjectGrid::Move(CMapObject* object, const CVector3& position) {
    if (!object || !owner || !Contains(object))
        return false;
    const int32_t tx = WorldToTile(position.x);
    const int32_t ty = WorldToTile(position.y);
    if (!CellOfTile(object->gridTileX, object->gridTileY) || !CellOfTile(tx, ty))
        return false;
    // The old footprint is lifted while the object still has its old position, and the new one is
    // placed only after the position has changed.
    if (!owner->UpdateObjectFootprint(*object, true))
        return false;
    const CVector3 old = object->localPosition;
    const CVector3 oldWorld = object->worldPosition;
    object->localPosition = position;
    object->worldPosition = position;
    if (!owner->UpdateObjectFootprint(*object, false)) {
        // Refused at the new place: both positions are restored first, so that the footprint goes
        // back where it was. Lists and recorded tiles have not been touched yet.
        object->localPosition = old;
        object->worldPosition = oldWorld;
        owner->UpdateObjectFootprint(*object, false);
        return false;
    }
    // Looked up again: the footprints may have grown a pool, never the cell array.
    CObjectGridCell* from = CellOfTile(object->gridTileX, object->gridTileY);
    CObjectGridCell* to = CellOfTile(tx, ty);
    // A step within one cell leaves the lists alone and the object keeps its place in the order. A
    // step from tile 31 to tile 32 changes cells and puts it at the end of the new list.
    if (from != to) {
        Unlink(ListOf(*from, object), object);
        ListOf(*to, object).push_back(object);
        NoteUnits(*from);
        NoteUnits(*to);
    }
    // Written last, since the lookup of the old cell above depends on the old tiles. They change
    // even when the cell does not.
    object->gridTileX = tx;
    object->gridTileY = ty;
    object->flags |= kPlacedFlag;
    return true;
}

void CObjectGrid::FindInRadius(const CVector3& centre, std::vector<CMapObject*>& out, float radius) const {
    out.clear();
    // Written as a negated comparison so that a NaN radius is refused too. `out` is already empty
    // by then.
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !(radius > 0.0f) || cells.empty())
        return;
    const int32_t cx = CellOf(WorldToTile(centre.x));
    const int32_t cy = CellOf(WorldToTile(centre.y));
    const float limit = radius * radius;
    // World units become tiles (x 2), then cells (/ 32): radius 40 is 2.5 cells, which selects the
    // gaps up to 2.83, a block of 7 x 7 cells. Units more than kRingReach cells away on either
    // axis are not visited, however large the radius.
    const std::span<const int32_t> ring = GetRingOffsets(nullptr, radius * 2.0f / static_cast<float>(kCellTiles));
    for (const int32_t word : ring) {
        // The centre may lie near or beyond the map's edge; offsets that fall outside the grid
        // answer null and are skipped.
        const std::vector<CMapObject*>* units = GetUnitsIfAny(cx + RingDx(word), cy + RingDy(word));
        if (!units)
            continue;
        for (CMapObject* unit : *units) {
            const float dx = unit->localPosition.x - centre.x;
            const float dy = unit->localPosition.y - centre.y;
            // The ring only picks candidate cells; this test decides. Height is ignored, and a
            // unit exactly at the radius is left out.
            if (dx * dx + dy * dy < limit)
                out.push_back(unit);
        }
    }
    // Every find goes to the head of the list: the visiting order reversed.
    std::reverse(out.begin(), out.end());
}

const std::vector<CMapObject*>* CObjectGrid::GetUnitList(int32_t cellX, int32_t cellY) const {
    const CObjectGridCell* cell = CellAt(cellX, cellY);
    return cell ? &cell->units : nullptr;
}

const std::vector<CMapObject*>* CObjectGrid::GetUnitsIfAny(int32_t cellX, int32_t cellY) const {
    if (cellX < 0 || cellY < 0 || cellX >= width || cellY >= height)
        return nullptr;
    const size_t index = static_cast<size_t>(cellY) * static_cast<size_t>(width) + static_cast<size_t>(cellX);
    // Right only as long as NoteUnits follows each change of a unit list.
    return hasUnits[index] ? &cells[index].units : nullptr;
}

const std::vector<CMapObject*>* CObjectGrid::GetObjectList(int32_t cellX, int32_t cellY) const {
    const CObjectGridCell* cell = CellAt(cellX, cellY);
    return cell ? &cell->others : nullptr;
}

std::span<const int32_t> CObjectGrid::GetRingOffsets(SRingCache* cache, float radiusInCells) {
    const SRingTable& table = RingTable();
    int32_t count = 0;
    // Only exactly the same radius reuses the count. The starting value of -1 matches no real
    // radius.
    if (cache && cache->radius == radiusInCells) {
        count = cache->count;
    } else {
        // The sentinel closes the list, so a distance not below any radius exists.
        const auto at = std::lower_bound(table.distances.begin(), table.distances.end(), radiusInCells);
        const size_t index = at == table.distances.end() ? table.distances.size() - 1
                                                         : static_cast<size_t>(at - table.distances.begin());
        // Takes the first gap not below the radius: 0.5 cells selects gap 1 and so 21 offsets,
        // while 0 selects the 9 of the centre block.
        count = table.counts[index];
        if (cache) {
            cache->radius = radiusInCells;
            cache->count = count;
        }
    }
    return {table.offsets.data(), static_cast<size_t>(std::clamp(count, 0, kRingCount))};
}
