#pragma once

// When a unit makes its footstep noise. A unit is heard on the ticks where
// the tick, shifted by the unit's key, has none of the bits of its listening
// mask (0 every tick, 15 one tick in sixteen: the faster the pace, the more
// often). The key shifts each unit's beat, so that a crowd walking or
// standing at one pace is heard spread over the period instead of all on one
// tick; a unit's beat stays the same for its whole life, saves included.

#include <cstdint>

inline bool IsFootstepTick(int32_t tick, int32_t key, int32_t mask) {
    // Unsigned: the sum of a late tick and a large key wraps instead of overflowing.
    return ((static_cast<uint32_t>(tick) + static_cast<uint32_t>(key)) & static_cast<uint32_t>(mask)) == 0;
}
