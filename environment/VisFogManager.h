#pragma once

// CVisFogManager: the fog of visibility over the zone. Least form until the
// fog is drawn: it counts its ticks. Owned by the client world.

#include <cstdint>

class CVisFogManager {
public:
    void Segment() { ++segmentCount; }

    int32_t segmentCount = 0;
};
