#pragma once

#include <cstdint>

// The wear of an item: its durability, the durability it has new, and a
// divisor of the wear it takes (none when 0). Items keep it; the combat
// rules lower `condition` on hits.
struct SItemWear {
    float condition = 0.0f;
    float maxCondition = 0.0f;
    // Wear is divided by it when positive.
    int32_t durabilityDivisor = 0;
};
