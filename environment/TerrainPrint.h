#pragma once

// CTerrainPrint: a print on the ground (blood, a foot, a scorch). Least form
// until prints are drawn: it fades for a number of ticks, keeps the colour
// its relighting gives it and counts its draws. The client world owns its
// prints in three lists.

#include "core/Math.h"

#include <cstdint>

class CVisualizator3D;

class CTerrainPrint {
public:
    CTerrainPrint(const CVector3& where, int32_t ticks) : position(where), ticksLeft(ticks) {}

    // One tick of fading; 0 once the print has gone.
    int Fade() { return --ticksLeft > 0 ? 1 : 0; }
    // Opaque grey of brightness 0..255.
    void SetBrightness(uint8_t level) {
        colour = 0xFF000000u | (uint32_t{level} << 16) | (uint32_t{level} << 8) | uint32_t{level};
    }

    // One draw of the frame's print pass; answers 1.
    int Draw(CVisualizator3D& /*renderer*/) {
        ++drawCount;
        return 1;
    }

    CVector3 position;
    int32_t ticksLeft = 0;
    int32_t drawCount = 0;
    uint32_t colour = 0xFFFFFFFFu;
};
