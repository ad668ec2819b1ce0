#pragma once

// CMovePlan: a unit's movement as its server half keeps it (field `moveOrder`
// of CUnitServer): the current CMoveOrder and, for a walk, the rest of the path
// the path search found, where the whole path ends and the request that
// produced it. The path search fills it and hands the path to the order in
// slices; the unit receives the whole remaining path through CopyTo.
//
// The plan never replicates itself: only the unit's copy of the order travels.
// It is saved inside the server half's state; Load checks every count against
// the bytes left and leaves the plan as it was when the record is damaged.

#include "ai/MoveOrder.h"
#include "ai/PathNode.h"
#include "core/Math.h"

#include <cstdint>
#include <vector>

class CPositionedObject;
class CStream;

// A sector of the path search's graph, by its sector coordinates.
struct SSectorCoord {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const SSectorCoord&) const = default;
};

class CMovePlan {
public:
    // A node speed of the unit's own move speed (node speeds are in 1/512).
    static constexpr uint16_t kNormalSpeed = 512;

    CMovePlan() { Reset(); }

    // No planned nodes, the order cleared, final destination (0, 0), flags
    // 1, 0, 0, 1, no excluded sectors, refine cost 0.
    void Reset();
    // Each first runs the stand prologue at `tick` (the unit stands where it
    // is, facing its forward direction), then sets the order up.
    void SetupTurn(int32_t tick, const CPositionedObject& unit, const CVector3& direction, float rate);
    void SetupFace(int32_t tick, const CPositionedObject& unit, int32_t key, int32_t aimTick, int32_t endTick);
    void SetupAim(int32_t tick, const CPositionedObject& unit, const CVector3& direction, int32_t tick1, int32_t tick2);
    // The stand prologue alone, with start tick 0.
    void SetupStand(const CPositionedObject& unit);
    // The order as the unit walks it: a path order receives the whole rest of
    // the path (its slice, then the planned nodes, repeated tiles dropped, all
    // at the normal speed) ending at the final destination.
    void CopyTo(CMoveOrder& target) const;

    // Planned node count and nodes, the order, the final destination, the
    // requested target, the four flags, the excluded sectors, the refine cost.
    void Save(CStream& stream) const;
    // False, with the plan unchanged, when the record is damaged.
    bool Load(CStream& stream);

    CMoveOrder order;
    // The rest of the path, not yet handed to the order.
    CPointList plannedNodes;
    // Where the whole path ends, tile coordinates.
    float finalX = 0.0f;
    float finalY = 0.0f;
    // The point the path was asked for, world coordinates. The unit's server
    // half keeps its path-search limit in z.
    CVector3 requestedTarget;
    // The order's slice reaches the final destination.
    uint8_t lastSlice = 1;
    // The path search could not reach the target (a failed or partial path).
    uint8_t incomplete = 0;
    // Whether a long search may exclude sectors and try again.
    uint8_t retryA = 0;
    uint8_t retryB = 1;
    std::vector<SSectorCoord> excludedSectors;
    // The cost the local path finder gave the current slice.
    int32_t refineCost = 0;

private:
    void StandPrologue(int32_t tick, const CPositionedObject& unit);
};
