#pragma once

// Timers that run on a unit's own beat. A unit acts on the ticks where the
// tick, shifted by its key, has none of the bits of `mask` (mask 0: every
// tick; 3: one tick in four; 15: one in sixteen). The key spreads a crowd
// that runs the same timer over the whole period instead of all on one tick;
// a unit's beat stays the same for its whole life, saves included. Used for
// footstep noise and the fight's full choice of target.

#include <cstdint>

inline bool IsKeyBeat(int32_t tick, int32_t key, int32_t mask) {
    // Unsigned: the sum of a late tick and a large key wraps instead of overflowing.
    return ((static_cast<uint32_t>(tick) + static_cast<uint32_t>(key)) & static_cast<uint32_t>(mask)) == 0;
}
