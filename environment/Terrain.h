#pragma once

// CTerrain: the client world's ground. Least form until the terrain files
// and sectors load: a flat, empty map at height 0 that counts the calls the
// client world makes, so its order of work can be checked. The client world
// owns it from Create to Destroy.

#include <cstdint>

class CTerrain {
public:
    void Reset() { ++resetCount; }
    int Create() {
        ++createCount;
        return 1;
    }
    // One client tick of the ground (water waves, animated tiles).
    void Segment() { ++segmentCount; }
    // Map size in vertex steps; 0 while no zone is loaded.
    int32_t GetMapWidth() const { return mapWidth; }
    int32_t GetMapHeight() const { return mapHeight; }
    // Ground and water-surface height at a point already inside the map.
    float GetHeight(float /*x*/, float /*y*/) const { return 0.0f; }
    float GetSurfaceHeight(float /*x*/, float /*y*/) const { return 0.0f; }

    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    int32_t resetCount = 0;
    int32_t createCount = 0;
    int32_t segmentCount = 0;
};
