#pragma once

// CAIMap: the server world's passability grid. Open-plane form: every cell
// of a square of kHalfSize world units around the origin is passable for
// every class, paths are straight lines and lines of sight are free. The
// AI's map code replaces it; its callers rely only on these answers.
//
// Cells are half world units: coordinate c maps to cell round(2c - 0.5).

#include "core/Math.h"

#include <cmath>
#include <cstdint>

class CMapObject;
class CMovePlan;
class CObjectGrid;
class CUnit;

class CAIMap {
public:
    static constexpr float kHalfSize = 1024.0f;
    // Re-plans on reserved cells a walk may make.
    static constexpr int32_t kReplanLimit = 3;

    static int32_t ToCell(float c) {
        const float cell = std::nearbyint(2.0f * c - 0.5f);
        // Points far off the map (or not numbers) still give a defined cell outside it.
        if (!(cell > -1.0e9f))
            return -1000000000;
        if (cell > 1.0e9f)
            return 1000000000;
        return static_cast<int32_t>(cell);
    }
    bool IsInside(const CVector3& point) const;

    bool IsPositionValid(const CUnit& unit) const;
    bool IsUnitOnPassable(const CUnit& unit) const;
    bool IsInWater(const CVector3& point) const;
    int32_t IsPassable(int32_t passClass, const CVector3& point) const;
    bool FindFreePosition(const CUnit& unit, const CVector3& point, CVector3& out) const;
    // Straight path from the unit to the target: fills the plan (order type
    // path, walk target, end cell, final leg, path cost). False when the
    // target lies outside the map or farther than `limit` (limit <= 0: no limit).
    bool FindPath(const CUnit& unit, const CVector3& target, CMovePlan& plan, float limit, int32_t flags);
    bool ContinuePath(const CUnit& unit, CMovePlan& plan);
    // False with code 1 (step too high) or 2 (obstacle) when the unit may not
    // enter the cell; open plane: only cells outside the map are refused (2).
    bool CanEnterCell(const CUnit& unit, int32_t column, int32_t row, int32_t& code) const;
    // The first living unit other than `unit` whose radius plus the unit's
    // covers the point, among the grid's objects within 10 of it.
    CUnit* FindBlockingUnit(const CUnit& unit, const CVector3& point) const;
    bool IsCellReserved(const CVector3& point) const;
    void MarkBlockedArea(const CVector3& point, bool on);
    bool CanRunAt(const CUnit& unit) const;
    float LineOfSight(const CVector3& from, const CVector3& to) const;
    void BeginAreaUpdate() {}
    void EndAreaUpdate() {}

    // The object grid the blocking search looks in (the server world's).
    CObjectGrid* grid = nullptr;
    // Set by levers while they change a footprint; 1 otherwise.
    uint8_t mode = 1;
    // Cleared while a path target is lifted out of the object grid.
    uint8_t areaRefresh = 1;
    // Blocked-area marks currently on (MarkBlockedArea), for tests.
    int32_t blockedMarks = 0;
};
