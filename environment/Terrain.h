#pragma once

// CTerrain: the client world's ground. Least form until the terrain files
// and sectors load: a flat, empty map at height 0 that counts the calls the
// client world makes, so its order of work can be checked. The client world
// owns it from Create to Destroy.

#include "core/Math.h"

#include <array>
#include <cstdint>
#include <vector>

class CLight;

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

    // What the client world hands over for lighting and water, kept as it
    // came (the sun light is not held: the renderer owns it).
    // The ground is relit with the sun light and the colour (r, g, b, a).
    void SetSunLight(CLight* light, const std::array<float, 4>& colour) {
        ++sunLightCount;
        sunLight = light;
        sunColour = colour;
    }
    // The world's global light, which the ground takes as the wind of its water waves.
    void SetGlobalLight(const CVector3& direction, float level) {
        ++globalLightCount;
        waveVector = direction;
        waveLevel = level;
    }
    // The water level of a water kind.
    void SetRampValue(int32_t waterKind, float level) { rampValues.push_back({waterKind, level}); }

    struct SRampValue {
        int32_t waterKind = 0;
        float level = 0.0f;
    };

    int32_t mapWidth = 0;
    int32_t mapHeight = 0;
    int32_t resetCount = 0;
    int32_t createCount = 0;
    int32_t segmentCount = 0;
    int32_t sunLightCount = 0;
    CLight* sunLight = nullptr;
    std::array<float, 4> sunColour{};
    int32_t globalLightCount = 0;
    CVector3 waveVector{};
    float waveLevel = 0.0f;
    std::vector<SRampValue> rampValues;
};
