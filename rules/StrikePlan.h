#pragma once

// CStrikePlan: the strike a unit's server half has planned: its timeline,
// the tick it starts, the tick the blow lands, the target and the reach the
// target must stay within.

#include "core/Math.h"
#include "rules/AnimSequence.h"

#include <cstdint>

class CStream;

struct CStrikePlan {
    // Empty timeline (start -1), ticks 0, no target, body part 1, reach
    // 1e38 squared, no cast, no called shot, glow kind 8 (none).
    void Reset();
    // The saved form; the direction only from version 72 on.
    void Write(CStream& stream) const;
    bool Read(CStream& stream, int32_t version);

    CAnimSequence sequence;
    int32_t startTick = 0;
    int32_t hitTick = 0;
    int32_t targetKey = -1;
    float reachSquared = 1e38f;
    uint8_t castFlag = 0;
    int32_t bodyPart = 1;
    uint8_t calledShot = 0;
    int32_t glowKind = 8;
    CVector3 direction;
};
