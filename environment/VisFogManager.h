#pragma once

// CVisFogManager: the fog of visibility over the zone. Least form until the
// fog is drawn: it counts its ticks and its draws. Owned by the client world.

#include <cstdint>

class CVisualizator3D;

class CVisFogManager {
public:
    void Segment() { ++segmentCount; }
    // The effect pass of the frame; answers 1.
    int Draw(CVisualizator3D& /*renderer*/) {
        ++drawCount;
        return 1;
    }

    int32_t segmentCount = 0;
    int32_t drawCount = 0;
};
