#pragma once

// CAISearchGrid: a cheapest-cost tile search over a window of 34 x 34 tiles
// (32 x 32 usable tiles inside a one-tile border) of the AI map. The map owns
// two of them, one searching forward from a start tile and one (reverse mode)
// backward from a goal tile, so that a path request can run both toward each
// other; the sector graph keeps a third for building and seeding.
//
// A search lives from SetupForUnit or SetWindow to Reset: its costs, its
// back-direction codes and its settled cells stay until then, so a caller can
// expand, query, re-centre and extract repeatedly. The window is allocated
// once; Reset walks only the cells a search touched, and nothing allocates
// while a search expands. Costs are integers in 1/1024 of a straight step.
// Main thread only. The grid keeps row pointers into the map while a search
// lives, so the map keeps its size until Reset; it never changes the map
// except for HideProximity and the direction grid written by WriteBack.

#include "ai/AITile.h"
#include "ai/OpenLists.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

class CAIMap;
class CPointList;
class CUnit;

class CAISearchGrid {
public:
    static constexpr int32_t kSize = 34;
    static constexpr int32_t kInner = 32;
    static constexpr int32_t kUnreached = INT_MAX;
    // Half the span of the slope tables: height steps beyond it are never walkable.
    static constexpr int32_t kSlopeReach = 511;
    // No single step of the map's own tables costs more than about 1 << 17; the
    // cap only keeps sums of steps priced with damaged tables from overflowing.
    static constexpr int64_t kStepCap = int64_t{1} << 20;
    enum EMode : int32_t { ModeForward = 0, ModeReverse = 1 };

    CAISearchGrid();

    // Binds the grid to a map and a mode and builds a pristine window.
    void Attach(CAIMap& map, int32_t mode);
    // Changes the direction of the search; only between searches.
    void SetMode(int32_t mode);
    int32_t GetMode() const { return mode; }

    // Prepares a search for the unit from the start tile; the window is
    // placed to hold start and goal. False when either tile lies outside the
    // map or the two are 32 tiles or more apart on an axis.
    bool SetupForUnit(const CUnit& unit, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY);
    // Prepares a search of a bare class confined to the rectangle (x1, y1)..
    // (x2, y2), inclusive, from a start tile inside it (and inside the map).
    bool SetWindow(int32_t passClass, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t startX, int32_t startY);
    // Moves the window to hold the new start and goal, keeping what was found
    // in the overlap. False (the grid unchanged) when the tiles cannot share a
    // window or the window would move by 31 tiles or more.
    bool Recentre(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, bool keepSettled);

    // Settles the best open cell and relaxes its neighbours; false when
    // nothing is open.
    bool ExpandOne();
    // Expands until nothing is open.
    void Run();
    // Expands until the tile is the best open cell (true), or nothing is open
    // (false). A tile already settled is reached at once.
    bool RunTo(int32_t x, int32_t y);

    // The best open cell in map tiles and its cost; cost kUnreached when none.
    void GetBest(int32_t& x, int32_t& y, int32_t& cost) const;
    // The settled cost of a tile; kUnreached outside the window or unsettled.
    int32_t CostAt(int32_t x, int32_t y) const;
    // The tiles from the search's origin to (x, y), origin first; empty when
    // the tile lies outside the window.
    void Trace(int32_t x, int32_t y, CPointList& list) const;
    // Copies the back-direction codes of every reached cell into the map's
    // direction grid where that grid still holds 0.
    void WriteBack();

    // Keeps a copy of the proximity values under the window and, with
    // `clear`, sets them to 0 in the map; RestoreProximity puts them back.
    void HideProximity(bool clear);
    void RestoreProximity();
    // Lets the running search walk as if the window held no units, as a
    // cleared HideProximity would (limits are never negative), without
    // touching the map. Until the next set-up or Reset.
    void IgnoreProximity() { proximityLimit = INT_MAX; }

    // Returns every touched cell to its pristine state and ends the search.
    void Reset();

    // The value cost K of the entered tile and the slope cost H of the step
    // from `left` into `entered`, for a unit of the given proximity limit.
    // False when the entered tile is too crowded (a unit may always move to a
    // less crowded tile) or the height step lies outside the slope table;
    // negative factors mean closed. Both searches price steps with these.
    // Inline: every search prices each step it looks at with these.
    static bool StepFactors(const SAIStepParams& stepParams, int32_t limit, const SAITile& left,
                            const SAITile& entered, int32_t& valueCost, int32_t& slopeCost) {
        if (!stepParams.valueCost || !stepParams.slopeCentre ||
            !StepSlope(stepParams.slopeCentre, limit, left, entered, slopeCost))
            return false;
        valueCost = ValueCost(stepParams, entered);
        return true;
    }
    // The value cost K of a tile; the tables must be set.
    static int32_t ValueCost(const SAIStepParams& stepParams, const SAITile& tile) {
        return stepParams.valueCost[(tile.passability >> stepParams.classShift) & 0xFu];
    }
    // The slope cost H alone, under the same crowding and height rules as
    // StepFactors: the window search looks the value up once per tile.
    static bool StepSlope(const int32_t* slopeCentre, int32_t limit, const SAITile& left, const SAITile& entered,
                          int32_t& slopeCost) {
        if (entered.proximity > limit && entered.proximity >= left.proximity)
            return false;
        const int32_t rise = static_cast<int32_t>(entered.ground) - static_cast<int32_t>(left.ground);
        if (rise < -kSlopeReach || rise > kSlopeReach)
            return false;
        slopeCost = slopeCentre[rise];
        return true;
    }
    // Cost of a step of base length `length` (1024 straight, 1448 diagonal)
    // with the two factors: length x ((K x H) >> 10) >> 10.
    static int32_t ScaleStep(int32_t valueCost, int32_t slopeCost, int32_t length) {
        const int64_t factor = std::min((int64_t{valueCost} * slopeCost) >> 10, kStepCap);
        return static_cast<int32_t>((int64_t{length} * factor) >> 10);
    }

    bool IsStarted() const { return started; }
    int32_t GetOriginX() const { return originX; }
    int32_t GetOriginY() const { return originY; }
    int32_t GetPassClass() const { return passClass; }
    int32_t GetProximityLimit() const { return proximityLimit; }

private:
    // Sixteen bytes: a window of cells stays within a few pages of cache.
    struct SCell {
        int32_t cost = kUnreached;
        int16_t next = -1;
        int16_t previous = -1;
        uint8_t column = 0;
        uint8_t row = 0;
        uint8_t usable = 1;
        uint8_t settled = 0;
        uint8_t direction = 0;
        uint8_t listed = 0;
        uint8_t touched = 0;
    };
    static_assert(sizeof(SCell) == 16);

    static int32_t IndexOf(int32_t column, int32_t row) { return row * kSize + column; }
    // Window column and row of a map tile; false outside the window.
    bool ToCell(int32_t x, int32_t y, int32_t& index) const;
    // The origin of a window holding both tiles; false when they cannot share one.
    bool PlaceWindow(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, int32_t& x0, int32_t& y0) const;
    void SetOrigin(int32_t x0, int32_t y0);
    void ClearWindow();
    void StartAt(int32_t startX, int32_t startY);
    // Inline: every relaxed neighbour is touched.
    void Touch(int32_t index) {
        SCell& cell = cells[static_cast<size_t>(index)];
        if (!cell.touched) {
            cell.touched = 1;
            touched.push_back(static_cast<int16_t>(index));
        }
    }
    void Requeue(int32_t index) { open.Requeue(cells, index, ListOf(index)); }
    void Unlink(int32_t index) { open.Unlink(cells, index, ListOf(index)); }
    size_t ListOf(int32_t index) const { return static_cast<size_t>(cells[static_cast<size_t>(index)].column % 4); }
    // Every touched cell back to its pristine state; nothing open.
    void RestoreTouched();
    static void RestoreCell(SCell& cell);
    const SAITile* TileOf(int32_t index) const;
    // Sets the step floor from the search's tables, once params are set.
    void PrepareStepFloor(int32_t tableClass);
    // Relaxes the neighbours of the settled cell standing on `here`, pricing
    // each step with StepSlope, ValueCost and ScaleStep. Forward the search walks
    // from the expanded tile into its neighbour; in reverse it stands on the
    // expanded tile and prices the step from the neighbour into it, so both
    // halves of a path are priced alike. With kOnMap the whole window lies
    // on the map and the neighbours' tiles need no bounds test.
    template <bool kForward, bool kOnMap> void RelaxNeighbours(int32_t index, const SAITile& here);

    CAIMap* map = nullptr;
    int32_t mode = ModeForward;
    std::vector<SCell> cells;
    // Pristine between searches: a Recentre swaps it with the window, reads
    // the old window from it and leaves it pristine again, walking only the
    // cells the old window had touched (kept in previousTouched meanwhile).
    std::vector<SCell> previousCells;
    std::vector<int16_t> previousTouched;
    int32_t originX = 0;
    int32_t originY = 0;
    // Row pointers of the window into the map's tile rows (null outside).
    std::array<SAITile*, kSize> rows{};
    // Every tile of the window lies on the map.
    bool windowOnMap = false;
    SAIStepParams params;
    int32_t passClass = -1;
    int32_t proximityLimit = 0;
    // The least factor (K x H) >> 10 any step of the search can have: the
    // smallest open value cost times the smallest open slope cost. A
    // neighbour that even a step at this factor would not improve is
    // passed over without pricing its step; the answer is the same.
    int64_t stepFloor = 0;
    int32_t slopeFloor = 0;
    COpenLists<SCell, 4> open;
    int32_t best = -1;
    bool started = false;
    // Every cell that differs from the pristine window.
    std::vector<int16_t> touched;

    std::vector<uint8_t> savedProximity;
    bool proximitySaved = false;
    int32_t savedOriginX = 0;
    int32_t savedOriginY = 0;
};
