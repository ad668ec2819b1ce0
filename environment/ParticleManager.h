#pragma once

// CParticleManager: creates, ticks and draws the particle effects. Least
// form until the effects exist: it counts the ticks it is given and how many
// of them came while the client world was paused. Owned by the client world.

#include <cstdint>

class CVisualizator3D;

class CParticleManager {
public:
    // The tick of every effect; paused effects keep their state.
    void Update(bool paused) {
        ++updateCount;
        if (paused)
            ++pausedUpdateCount;
    }

    // The frame's particles, farthest first; answers 1.
    int DrawSorted(CVisualizator3D& /*renderer*/) {
        ++drawCount;
        return 1;
    }

    int32_t updateCount = 0;
    int32_t drawCount = 0;
    int32_t pausedUpdateCount = 0;
};
