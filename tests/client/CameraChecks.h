#pragma once

// Comparisons the camera tests share: points within a tolerance, and two
// orientations that are one rotation (q and -q alike).

#include "core/Math.h"

#include <gtest/gtest.h>

#include <cmath>

inline void ExpectNear(const CVector3& actual, const CVector3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectSameRotation(const CQuaternion& actual, const CQuaternion& expected, float tolerance = 1e-5f) {
    const float dot = actual.w * expected.w + actual.x * expected.x + actual.y * expected.y + actual.z * expected.z;
    EXPECT_NEAR(std::fabs(dot), 1.0f, tolerance);
}

// A turn about the vertical.
inline CQuaternion Turn(float angle) {
    return CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, angle);
}
