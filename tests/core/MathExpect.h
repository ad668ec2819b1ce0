/*
 * Compares vectors and quaternions component by component, so a failed call reports the components
 * that are off and the test goes on.
 */
#pragma once

// Tolerant comparisons of the math types for the tests of math users.

#include "core/Math.h"

#include <gtest/gtest.h>

inline constexpr float kMathTolerance = 1e-5f;

inline void ExpectNear(const CVector3& actual, const CVector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, kMathTolerance);
    EXPECT_NEAR(actual.y, expected.y, kMathTolerance);
    EXPECT_NEAR(actual.z, expected.z, kMathTolerance);
}

// A unit quaternion and its negation fail here although both describe the same rotation.
inline void ExpectNear(const CQuaternion& actual, const CQuaternion& expected) {
    EXPECT_NEAR(actual.w, expected.w, kMathTolerance);
    EXPECT_NEAR(actual.x, expected.x, kMathTolerance);
    EXPECT_NEAR(actual.y, expected.y, kMathTolerance);
    EXPECT_NEAR(actual.z, expected.z, kMathTolerance);
}
