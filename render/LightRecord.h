#pragma once

// The light record the display device takes as it stands: 104 bytes, every
// field a 32-bit value, no padding. Kept apart from CLight so the device
// layer can include it without the object model.

#include <array>
#include <cstddef>
#include <cstdint>

struct SLightRecord {
    enum EType : uint32_t {
        kUnset = 0,
        kPoint = 1,
        kSpot = 2,
        kDirectional = 3,
    };

    uint32_t type = kUnset;
    std::array<float, 4> diffuse{}; // red, green, blue, alpha
    std::array<float, 4> specular{};
    std::array<float, 4> ambient{};
    std::array<float, 3> position{};
    std::array<float, 3> direction{};
    float range = 0.0f;
    float falloff = 0.0f;
    float constantAttenuation = 0.0f;
    float linearAttenuation = 0.0f;
    float quadraticAttenuation = 0.0f;
    float innerConeAngle = 0.0f;
    float outerConeAngle = 0.0f;
};

static_assert(sizeof(SLightRecord) == 104);
static_assert(offsetof(SLightRecord, diffuse) == 4);
static_assert(offsetof(SLightRecord, specular) == 20);
static_assert(offsetof(SLightRecord, ambient) == 36);
static_assert(offsetof(SLightRecord, position) == 52);
static_assert(offsetof(SLightRecord, direction) == 64);
static_assert(offsetof(SLightRecord, range) == 76);
static_assert(offsetof(SLightRecord, outerConeAngle) == 100);
