/*
 * Turns short test descriptions of a track into the bytes a track loads, and compares vectors and
 * rotations component by component within a tolerance. The block layout itself is left to the
 * model writer, so tests deal in keys and frames.
 */
#pragma once

// Helpers of the animation tests: track blocks in their stored layout,
// rotations and comparisons.

#include "core/Math.h"
#include "models/ModelFormats.h"
#include "tests/support/ModelWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace animation_test {

// One track block: rotation keys, position keys, vertex frames, written by
// the model writer.
struct STrackData {
    std::vector<CQuaternion> rotations;
    std::vector<CVector3> positions;
    std::vector<std::vector<CVector3>> frames;
    // Set apart from the frames, so that a block can announce vertices without having frames. With
    // frames, it must match their size.
    int32_t verticesPerFrame = 0;

    std::vector<std::byte> Bytes() const {
        STrackBlock block;
        block.rotations = rotations;
        block.positions = positions;
        block.vertexFrameCount = static_cast<int32_t>(frames.size());
        block.verticesPerFrame = verticesPerFrame;
        // The frames are laid end to end: vertex v of frame f lands at f * verticesPerFrame + v.
        for (const std::vector<CVector3>& frame : frames)
            block.offsets.insert(block.offsets.end(), frame.begin(), frame.end());
        return WriteTrackBlock(block);
    }
};

inline CQuaternion AboutZ(float angle) {
    return CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, angle);
}
inline CQuaternion AboutX(float angle) {
    return CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, angle);
}

inline void ExpectNear(const CVector3& actual, const CVector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}
// A quaternion and its negative count as different here, although they describe the same rotation.
inline void ExpectNear(const CQuaternion& actual, const CQuaternion& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.w, expected.w, tolerance);
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace animation_test
