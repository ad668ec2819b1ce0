#pragma once

// CMotionPath: the trajectory a unit walks, tick by tick, along its move
// plan. Open-plane form: straight legs between the plan's points at the
// first motion speed (world units per tick), turning at the second motion
// speed (radians per tick). The AI's path code replaces it.

#include "core/Math.h"

#include <cstdint>

class CStream;
class CWorld;
class CMovePlan;

class CMotionPath {
public:
    void Clear() { nodeIndex = -1; }
    // Starts walking the plan's path from its first point.
    void Build(const CMovePlan& plan);
    // Moves one tick along the plan at `tick`. `doubledPosition` comes in as
    // twice the unit's position and goes out as twice the next one;
    // `direction` is the heading of this step (unit length, ground plane);
    // `cellColumn`/`cellRow` the AI-map cell entered this step, or -1 when
    // the step stays in its cell; `ended` is set when the trajectory has no
    // more movement. Answers whether this step completed the plan's segment
    // (the last point of the current leg was reached, or a turn finished).
    bool Advance(CWorld* world, CMovePlan& plan, int32_t tick, bool& ended, CVector3& doubledPosition,
                 CVector3& direction, int32_t& cellColumn, int32_t& cellRow);

    void Write(CStream& stream) const;
    void Read(CStream& stream);

    float speeds[2] = {0.1f, 0.1f};
    int32_t nodeIndex = -1;
};
