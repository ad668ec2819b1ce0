#pragma once

// CMovePlan: a unit's movement order as its server half keeps it (field
// `moveOrder` of CUnitServer): what the body does next (stand, turn toward a
// direction, walk a path, face a target) and, for walks, the target, the
// path, its end cell and the flags of the last path search.
//
// Open-plane form of the AI's plan: paths are straight legs. Ticks are the
// server world's tick counter. Saved inside the unit's state (Write/Read)
// and sent to clients on the unit's motion channel (WriteUpdate/ReadUpdate).

#include "core/Math.h"

#include <cstdint>
#include <vector>

class CStream;
class CDeltaStream;

enum EMoveOrderType : int32_t {
    MoveOrderStand = 0,
    MoveOrderTurn = 1,      // toward `direction` at `turnSpeed` (0 = the unit's own)
    MoveOrderPath = 2,      // walk `path`
    MoveOrderFace = 3,      // face `targetKey` from `startTick`, until `endTick` (0 = open)
    MoveOrderTurnUntil = 4, // toward `direction`, from `startTick`, done at `endTick`
};

// The order proper.
struct CMoveOrder {
    void Clear();

    int32_t type = MoveOrderStand;
    CVector3 position;  // where the unit stands (stand orders) or starts (paths)
    CVector3 direction; // facing / turn direction, ground plane
    float turnSpeed = 0.0f;
    int32_t targetKey = -1;
    int32_t startTick = 0;
    int32_t endTick = 0;
    // Path points after `position`, in world units; the last is the leg's end.
    std::vector<CVector3> path;
};

class CMovePlan {
public:
    CMovePlan() { Reset(); }

    // Clears the order, the path and every flag; walk target at the origin.
    void Reset();
    // Makes the order a stand at `position` facing `facing` from `tick`;
    // answers whether that changed anything (type, place or facing).
    bool SetStand(const CVector3& position, const CVector3& facing, int32_t tick);
    void SetTurn(const CVector3& direction, float turnSpeed, int32_t tick);
    void SetTurnUntil(const CVector3& direction, int32_t startTick, int32_t endTick);
    void SetFace(int32_t targetKey, int32_t endTick, int32_t startTick);
    // Every stored tick moves by `ticks`.
    void ShiftTime(int32_t ticks);
    // A face order on `key` becomes a stand order.
    void ForgetTarget(int32_t key);
    void CopyTo(CMovePlan& other) const { other = *this; }
    // The end of a walk; false for other orders.
    bool GetDestination(CVector3& out) const;
    // Where a unit following the order stands at `tick` (walks at `speed`
    // world units per tick from the order's start); the order's position
    // for other orders.
    CVector3 PointAt(int32_t tick, float speed) const;
    // A path request that found no full path: the path ends at the nearest
    // point reached (open plane: the target itself) and the unreachable flag is set.
    void CompleteAsNearAsPossible();

    void WriteUpdate(CDeltaStream& stream) const;
    void ReadUpdate(CDeltaStream& stream);
    void Write(CStream& stream) const;
    // False (the plan reset) when the record is damaged.
    bool Read(CStream& stream);

    CMoveOrder order;
    // The walk's target; its z holds the path-search limit.
    CVector3 walkTarget;
    // The current path's end cell, in half units.
    int32_t endCellColumn = 0;
    int32_t endCellRow = 0;
    bool finalLeg = true;
    bool targetUnreachable = false;
    bool noPlayer = false;
    bool completed = true;
    // Re-plans on reserved cells so far (compared with CAIMap::kReplanLimit).
    int32_t replanCount = 0;
    // Length of the path found, for choosing the cheapest of several.
    float pathCost = 0.0f;
};
