#pragma once

// CAILocalPathFinder: smooths a short path of tiles (the slice a move order
// walks) for one unit. A dynamic program runs along the path over a corridor
// three tiles wide: at every node the path may keep its lane, shift one tile
// sideways, or cut a diagonal corner into two straight steps; turns cost
// extra, as does a first step away from the unit's heading and a diagonal
// arrival. Passes repeat on their own result until the cost stops falling,
// so the path it returns is never dearer than the one it was given; its end
// points stay, every step joins neighbouring tiles and no step enters a
// closed tile.
//
// The AI map owns one. The moves and how they link from one node to the next
// (the lane table) are fixed and built once for the program. Main thread only.

#include "ai/AITile.h"

#include <climits>
#include <cstdint>
#include <vector>

class CAIMap;
class CPointList;
class CUnit;

class CAILocalPathFinder {
public:
    // The cost of a path that no pass could price (a closed or crowded tile
    // the corridor cannot avoid): the list is then left as it was.
    static constexpr int32_t kNoPath = INT_MAX;

    // Refines the list in place and answers its cost. `headingCode` is the
    // direction code nearest to the unit's heading; `diagonalWeight` (0..1)
    // makes a diagonal arrival at the last node cheaper as it grows. Lists
    // of fewer than 3 nodes, or with a gap or a repeat between two nodes,
    // stay as they are and cost 0.
    int32_t Refine(const CUnit& unit, const CAIMap& map, CPointList& nodes, int32_t headingCode, float diagonalWeight);

private:
    // One move of a path: the code leading back to the tile it left, and the
    // move before it (-1 for the first).
    struct SState {
        int32_t code;
        int32_t parent;
    };
    struct SSlot {
        int64_t cost;
        int32_t state;
    };

    // One pass over the list: its cost, and through `finalState` the state
    // that ends the cheapest path (-1 and an unbounded cost when none).
    int64_t Pass(const CAIMap& map, const CPointList& nodes, int32_t headingCode, float diagonalWeight,
                 int32_t& finalState);
    // The value and slope factors of a step between two tiles; false when
    // the step is impossible.
    bool Price(const CAIMap& map, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, int32_t& valueCost,
               int32_t& slopeCost) const;
    int32_t NewState(int32_t code, int32_t parent);

    SAIStepParams params;
    int32_t passClass = -1;
    int32_t proximityLimit = 0;
    std::vector<SState> states;
    std::vector<int32_t> codes;
};
