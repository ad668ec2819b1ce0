#pragma once

// CParticleManager: creates, ticks and draws the particle effects. Least
// form until the effects exist: it counts the ticks it is given and how many
// of them came while the client world was paused. Owned by the client world.

#include <cstdint>

class CParticleManager {
public:
    // The tick of every effect; paused effects keep their state.
    void Update(bool paused) {
        ++updateCount;
        if (paused)
            ++pausedUpdateCount;
    }

    int32_t updateCount = 0;
    int32_t pausedUpdateCount = 0;
};
