// The window search of the AI map: a uniform-cost search over 32 x 32
// usable tiles, kept in four short sorted open lists (by window column
// modulo 4) instead of a heap. Everything it needs is allocated when the
// grid is attached; a search only links cells it reaches and Reset walks
// exactly those. Cells outside the map are never entered, whatever the
// window's position.

#include "ai/SearchGrid.h"

#include "ai/AIMap.h"
#include "ai/PathNode.h"
#include "world/Unit.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <utility>

namespace {

constexpr int32_t kCellCount = CAISearchGrid::kSize * CAISearchGrid::kSize;
constexpr int32_t kStraight = 1024;
constexpr int32_t kDiagonal = 1448;
// A window never moves this far in one re-centring: the search is then given up.
constexpr int32_t kMaxShift = 31;

// The neighbours of a cell in the order they are relaxed, with the base
// length of the step and the code that leads from the neighbour back.
struct SNeighbour {
    int32_t dx;
    int32_t dy;
    int32_t length;
    uint8_t back;
    // The neighbour's cell index relative to the cell's.
    int32_t offset;
};
constexpr SNeighbour MakeNeighbour(int32_t dx, int32_t dy, int32_t length, uint8_t back) {
    return {dx, dy, length, back, dy * CAISearchGrid::kSize + dx};
}
constexpr SNeighbour kNeighbours[8] = {
    MakeNeighbour(-1, 1, kDiagonal, 8), MakeNeighbour(0, 1, kStraight, 1),   MakeNeighbour(1, 1, kDiagonal, 2),
    MakeNeighbour(1, 0, kStraight, 3),  MakeNeighbour(-1, 0, kStraight, 7),  MakeNeighbour(-1, -1, kDiagonal, 6),
    MakeNeighbour(0, -1, kStraight, 5), MakeNeighbour(1, -1, kDiagonal, 4),
};

bool OnBorder(int32_t column, int32_t row) {
    return column == 0 || row == 0 || column == CAISearchGrid::kSize - 1 || row == CAISearchGrid::kSize - 1;
}

} // namespace

CAISearchGrid::CAISearchGrid() {
    cells.resize(kCellCount);
    previousCells.resize(kCellCount);
    savedProximity.resize(kCellCount);
    touched.reserve(kCellCount);
    previousTouched.reserve(kCellCount);
    ClearWindow();
}

void CAISearchGrid::Attach(CAIMap& newMap, int32_t newMode) {
    map = &newMap;
    mode = newMode == ModeReverse ? ModeReverse : ModeForward;
    proximitySaved = false;
    ClearWindow();
}

void CAISearchGrid::SetMode(int32_t newMode) {
    if (!started && touched.empty())
        mode = newMode == ModeReverse ? ModeReverse : ModeForward;
}

void CAISearchGrid::ClearWindow() {
    for (int32_t row = 0; row < kSize; ++row)
        for (int32_t column = 0; column < kSize; ++column) {
            SCell& cell = cells[static_cast<size_t>(IndexOf(column, row))];
            cell = SCell{};
            cell.column = static_cast<int16_t>(column);
            cell.row = static_cast<int16_t>(row);
            cell.usable = OnBorder(column, row) ? 0 : 1;
        }
    previousCells = cells;
    previousTouched.clear();
    touched.clear();
    open.Clear();
    best = -1;
    started = false;
    passClass = -1;
    proximityLimit = 0;
    rows.fill(nullptr);
    windowOnMap = false;
}

void CAISearchGrid::RestoreCell(SCell& cell) {
    // One whole-record store; the inner test is OnBorder's without branches
    // (column and row 0 wrap to 255 as bytes).
    SCell pristine;
    pristine.column = cell.column;
    pristine.row = cell.row;
    pristine.usable = static_cast<uint8_t>(static_cast<uint8_t>(cell.column - 1) < kInner &&
                                           static_cast<uint8_t>(cell.row - 1) < kInner);
    cell = pristine;
}

void CAISearchGrid::RestoreTouched() {
    for (int16_t index : touched)
        RestoreCell(cells[static_cast<size_t>(index)]);
    touched.clear();
    open.Clear();
    best = -1;
}

void CAISearchGrid::Reset() {
    RestoreTouched();
    started = false;
    passClass = -1;
    proximityLimit = 0;
}

bool CAISearchGrid::PlaceWindow(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, int32_t& x0,
                                int32_t& y0) const {
    if (!map || !map->IsInside(startX, startY) || !map->IsInside(goalX, goalY))
        return false;
    if (std::abs(startX - goalX) >= kInner || std::abs(startY - goalY) >= kInner)
        return false;
    x0 = std::min((startX + goalX) / 2 - kInner / 2, std::min(startX, goalX) - 1);
    y0 = std::min((startY + goalY) / 2 - kInner / 2, std::min(startY, goalY) - 1);
    return true;
}

void CAISearchGrid::SetOrigin(int32_t x0, int32_t y0) {
    originX = x0;
    originY = y0;
    for (int32_t row = 0; row < kSize; ++row) {
        const int32_t y = y0 + row;
        rows[static_cast<size_t>(row)] = map && y >= 0 && y < map->GetHeight() ? map->TileRow(y) : nullptr;
    }
    windowOnMap = map && x0 >= 0 && y0 >= 0 && x0 + kSize <= map->GetWidth() && y0 + kSize <= map->GetHeight();
}

const SAITile* CAISearchGrid::TileOf(int32_t index) const {
    const SCell& cell = cells[static_cast<size_t>(index)];
    const SAITile* row = rows[static_cast<size_t>(cell.row)];
    const int32_t x = originX + cell.column;
    if (!row || x < 0 || x >= map->GetWidth())
        return nullptr;
    return row + x;
}

bool CAISearchGrid::ToCell(int32_t x, int32_t y, int32_t& index) const {
    const int32_t column = x - originX;
    const int32_t row = y - originY;
    if (column < 0 || row < 0 || column >= kSize || row >= kSize)
        return false;
    index = IndexOf(column, row);
    return true;
}

void CAISearchGrid::StartAt(int32_t startX, int32_t startY) {
    int32_t index = 0;
    ToCell(startX, startY, index);
    SCell& start = cells[static_cast<size_t>(index)];
    start.cost = 0;
    start.direction = 0;
    Touch(index);
    Requeue(index);
    started = true;
    best = open.FindBest(cells);
}

bool CAISearchGrid::SetupForUnit(const CUnit& unit, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY) {
    int32_t x0 = 0;
    int32_t y0 = 0;
    if (!PlaceWindow(startX, startY, goalX, goalY, x0, y0))
        return false;
    Reset();
    map->InitUnitStepParams(unit, params);
    passClass = std::clamp(unit.passClass, 0, kPassClassCount - 1);
    proximityLimit = CAIMap::GetUnitProximityLimit(unit);
    PrepareStepFloor(passClass);
    SetOrigin(x0, y0);
    StartAt(startX, startY);
    return true;
}

bool CAISearchGrid::SetWindow(int32_t newClass, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t startX,
                              int32_t startY) {
    if (!map || newClass < 0 || newClass >= kPassClassCount || !map->IsInside(startX, startY))
        return false;
    const int32_t left = std::min(x1, x2);
    const int32_t top = std::min(y1, y2);
    const int32_t extentX = std::max(x1, x2) - left;
    const int32_t extentY = std::max(y1, y2) - top;
    // Room for the rectangle, the border and the closing row and column.
    if (extentX + 4 > kInner || extentY + 4 > kInner)
        return false;
    if (startX < left || startX > left + extentX || startY < top || startY > top + extentY)
        return false;
    Reset();
    map->InitStepParams(newClass, params);
    passClass = newClass;
    proximityLimit = CAIMap::GetClassProximityLimit(newClass);
    PrepareStepFloor(newClass);
    SetOrigin(left - 1, top - 1);
    // Close the window just below and just right of the rectangle so that
    // the search cannot leave it; Reset opens them again.
    const int32_t closedColumn = extentX + 2;
    const int32_t closedRow = extentY + 2;
    for (int32_t i = 1; i < kSize - 1; ++i) {
        for (int32_t index : {IndexOf(closedColumn, i), IndexOf(i, closedRow)}) {
            cells[static_cast<size_t>(index)].usable = 0;
            Touch(index);
        }
    }
    StartAt(startX, startY);
    return true;
}

bool CAISearchGrid::Recentre(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, bool keepSettled) {
    int32_t x0 = 0;
    int32_t y0 = 0;
    if (!started || !PlaceWindow(startX, startY, goalX, goalY, x0, y0))
        return false;
    const int32_t shiftX = x0 - originX;
    const int32_t shiftY = y0 - originY;
    if (std::abs(shiftX) >= kMaxShift || std::abs(shiftY) >= kMaxShift)
        return false;

    // The old window moves aside whole; the pristine spare takes its place.
    cells.swap(previousCells);
    touched.swap(previousTouched);
    open.Clear();
    best = -1;
    SetOrigin(x0, y0);

    // Copy what the old window found where it overlaps the new inner area;
    // u is the cheapest cost on the old window's inner edge: nothing cheaper
    // can be improved by paths through the area the window gains. Only
    // touched cells differ from a pristine window, so only they are read,
    // and each is left pristine again for the next re-centring.
    int32_t edgeCost = kUnreached;
    for (int16_t oldIndex : previousTouched) {
        SCell& old = previousCells[static_cast<size_t>(oldIndex)];
        const int32_t oldColumn = old.column;
        const int32_t oldRow = old.row;
        const int32_t column = oldColumn - shiftX;
        const int32_t row = oldRow - shiftY;
        const bool overlaps = oldColumn >= 1 && oldColumn <= kInner && oldRow >= 1 && oldRow <= kInner &&
                              column >= 1 && column <= kInner && row >= 1 && row <= kInner;
        if (overlaps && (old.cost != kUnreached || !old.usable)) {
            const int32_t index = IndexOf(column, row);
            SCell& cell = cells[static_cast<size_t>(index)];
            cell.cost = old.cost;
            cell.usable = old.usable;
            cell.settled = old.settled;
            cell.direction = old.direction;
            Touch(index);
            if (old.cost != kUnreached && (oldColumn == 1 || oldColumn == kInner || oldRow == 1 || oldRow == kInner))
                edgeCost = std::min(edgeCost, old.cost);
        }
        RestoreCell(old);
    }
    previousTouched.clear();
    // A settled cell stays settled only while its cost cannot change; every
    // other reached cell is queued again. Cells never expanded are always
    // queued, so that no part of the window is cut off.
    for (int32_t row = 1; row <= kInner; ++row)
        for (int32_t column = 1; column <= kInner; ++column) {
            const int32_t index = IndexOf(column, row);
            SCell& cell = cells[static_cast<size_t>(index)];
            if (cell.cost == kUnreached)
                continue;
            if (keepSettled && cell.cost >= edgeCost)
                cell.settled = 0;
            if (!cell.settled)
                Requeue(index);
        }
    best = open.FindBest(cells);
    return true;
}

void CAISearchGrid::PrepareStepFloor(int32_t tableClass) {
    // InitStepParams takes the slope table of this class.
    const int32_t lowestValue = params.valueCost ? LowestOpenCost({params.valueCost, 16}) : -1;
    slopeFloor = map->GetSlopeFloor(tableClass);
    stepFloor = lowestValue < 0 ? 0 : std::min((int64_t{lowestValue} * slopeFloor) >> 10, kStepCap);
}

template <bool kForward, bool kOnMap> void CAISearchGrid::RelaxNeighbours(int32_t index, const SAITile& here) {
    // Without both tables no step can be priced.
    const int32_t* slopeCentre = params.slopeCentre;
    if (!params.valueCost || !slopeCentre)
        return;
    const int32_t limit = proximityLimit;
    const int32_t width = map->GetWidth();
    const SCell& cell = cells[static_cast<size_t>(index)];
    const int32_t cost = cell.cost;
    const int32_t column0 = cell.column;
    const int32_t row0 = cell.row;
    // In reverse every step enters the expanded tile: its value is the same
    // for all eight, none is open when it is closed, and the floor of its
    // steps is the value times the smallest slope cost.
    const int32_t hereValue = ValueCost(params, here);
    int64_t floorFactor = stepFloor;
    if (!kForward) {
        if (hereValue < 0)
            return;
        floorFactor = std::min((int64_t{hereValue} * slopeFloor) >> 10, kStepCap);
    }
    // The least cost a straight or a diagonal step can reach from here: a
    // neighbour already this cheap is passed over unpriced.
    const int64_t straightReach = int64_t{cost} + ((int64_t{kStraight} * floorFactor) >> 10);
    const int64_t diagonalReach = int64_t{cost} + ((int64_t{kDiagonal} * floorFactor) >> 10);
    const int32_t x0 = originX + column0;
    // The eight neighbours unrolled in their fixed order: each step's offsets
    // and length are constants.
    auto relax = [&]<size_t kStep>(std::integral_constant<size_t, kStep>) {
        constexpr SNeighbour step = kNeighbours[kStep];
        const int32_t next = index + step.offset;
        SCell& neighbour = cells[static_cast<size_t>(next)];
        if ((step.length == kStraight ? straightReach : diagonalReach) >= neighbour.cost || !neighbour.usable)
            return;
        const SAITile* tileRow = rows[static_cast<size_t>(row0 + step.dy)];
        const int32_t x = x0 + step.dx;
        if (!kOnMap && (!tileRow || x < 0 || x >= width))
            return;
        const SAITile& left = kForward ? here : tileRow[x];
        const SAITile& entered = kForward ? tileRow[x] : here;
        int32_t slope = 0;
        if (!StepSlope(slopeCentre, limit, left, entered, slope))
            return;
        const int32_t value = kForward ? ValueCost(params, entered) : hereValue;
        if (value < 0 || slope < 0)
            return;
        const int32_t stepCost = ScaleStep(value, slope, step.length);
        if (int64_t{cost} + stepCost >= neighbour.cost)
            return;
        neighbour.cost = cost + stepCost;
        neighbour.direction = step.back;
        Touch(next);
        Requeue(next);
    };
    [&]<size_t... kSteps>(std::index_sequence<kSteps...>) {
        (relax(std::integral_constant<size_t, kSteps>{}), ...);
    }(std::make_index_sequence<std::size(kNeighbours)>{});
}

bool CAISearchGrid::ExpandOne() {
    if (best < 0)
        return false;
    map->CountExpansion();
    const int32_t index = best;
    cells[static_cast<size_t>(index)].settled = 1;
    Unlink(index);
    // A cell off the map relaxes nothing.
    if (const SAITile* here = TileOf(index)) {
        if (mode == ModeForward) {
            if (windowOnMap)
                RelaxNeighbours<true, true>(index, *here);
            else
                RelaxNeighbours<true, false>(index, *here);
        } else if (windowOnMap) {
            RelaxNeighbours<false, true>(index, *here);
        } else {
            RelaxNeighbours<false, false>(index, *here);
        }
    }
    best = open.FindBest(cells);
    return true;
}

void CAISearchGrid::Run() {
    if (!started)
        return;
    while (ExpandOne()) {
    }
}

bool CAISearchGrid::RunTo(int32_t x, int32_t y) {
    if (!started)
        return false;
    int32_t target = -1;
    if (ToCell(x, y, target) && cells[static_cast<size_t>(target)].settled)
        return true;
    while (best >= 0) {
        if (best == target)
            return true;
        ExpandOne();
    }
    return false;
}

void CAISearchGrid::GetBest(int32_t& x, int32_t& y, int32_t& cost) const {
    if (best < 0) {
        x = 0;
        y = 0;
        cost = kUnreached;
        return;
    }
    const SCell& cell = cells[static_cast<size_t>(best)];
    x = originX + cell.column;
    y = originY + cell.row;
    cost = cell.cost;
}

int32_t CAISearchGrid::CostAt(int32_t x, int32_t y) const {
    int32_t index = 0;
    if (!ToCell(x, y, index))
        return kUnreached;
    const SCell& cell = cells[static_cast<size_t>(index)];
    return cell.settled ? cell.cost : kUnreached;
}

void CAISearchGrid::Trace(int32_t x, int32_t y, CPointList& list) const {
    list.Clear();
    int32_t index = 0;
    if (!ToCell(x, y, index))
        return;
    // Codes copied by a re-centring may lead out of the window; the walk
    // stops there (the map's direction grid holds the rest).
    for (int32_t steps = 0; steps < kCellCount; ++steps) {
        const SCell& cell = cells[static_cast<size_t>(index)];
        CPathNode node;
        node.x = static_cast<int16_t>(originX + cell.column);
        node.y = static_cast<int16_t>(originY + cell.row);
        list.PushFront(node);
        const int32_t code = cell.direction;
        if (code == 0 || !ToCell(node.x + Direction::kDx[code], node.y + Direction::kDy[code], index))
            return;
    }
}

void CAISearchGrid::WriteBack() {
    if (!map)
        return;
    for (int16_t index : touched) {
        const SCell& cell = cells[static_cast<size_t>(index)];
        const int32_t x = originX + cell.column;
        const int32_t y = originY + cell.row;
        if (cell.cost == kUnreached || !map->IsInside(x, y))
            continue;
        uint8_t& code = map->DirectionAt(x, y);
        if (code == 0)
            code = cell.direction;
    }
}

void CAISearchGrid::HideProximity(bool clear) {
    if (!map || proximitySaved)
        return;
    proximitySaved = true;
    savedOriginX = originX;
    savedOriginY = originY;
    for (int32_t row = 0; row < kSize; ++row)
        for (int32_t column = 0; column < kSize; ++column) {
            const int32_t x = originX + column;
            const int32_t y = originY + row;
            if (!map->IsInside(x, y))
                continue;
            SAITile& tile = map->Tile(x, y);
            savedProximity[static_cast<size_t>(IndexOf(column, row))] = tile.proximity;
            if (clear)
                tile.proximity = 0;
        }
}

void CAISearchGrid::RestoreProximity() {
    if (!map || !proximitySaved)
        return;
    proximitySaved = false;
    for (int32_t row = 0; row < kSize; ++row)
        for (int32_t column = 0; column < kSize; ++column) {
            const int32_t x = savedOriginX + column;
            const int32_t y = savedOriginY + row;
            if (map->IsInside(x, y))
                map->Tile(x, y).proximity = savedProximity[static_cast<size_t>(IndexOf(column, row))];
        }
}
