#pragma once

// CWeather: rain and snow over the zone. Least form until they are drawn:
// it keeps the mode the server last set (0 none, 1 rain, 2 snow) and the
// transition time it came with. Embedded in the client world, which sets
// itself as the weather's world at Create.

#include "core/Math.h"

#include <cstdint>

class CWorld;

class CWeather {
public:
    enum EMode : int32_t { ModeNone = 0, ModeRain = 1, ModeSnow = 2 };

    void Reset() {
        mode = ModeNone;
        transitionTicks = 0.0f;
        drift = {};
    }
    int Create() {
        Reset();
        return 1;
    }
    void Destroy() { Reset(); }
    // The new mode, reached over the given number of ticks.
    void SetMode(int32_t newMode, float ticks) {
        mode = newMode;
        transitionTicks = ticks;
    }
    int32_t GetMode() const { return mode; }
    // The world's global light, which drifts the drops and flakes.
    void SetGlobalLight(const CVector3& vector, float level) {
        drift = {vector.x * level, vector.y * level, vector.z * level};
        ++globalLightCount;
    }

    CWorld* world = nullptr;
    int32_t mode = ModeNone;
    float transitionTicks = 0.0f;
    CVector3 drift{};
    int32_t globalLightCount = 0;
};
