#pragma once

// Small byte builders for the animation tests: track blocks and bone entries
// in their stored layouts, and quaternion comparisons.

#include "core/ByteReader.h"
#include "core/Math.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace animation_test {

inline void PutU32(std::vector<std::byte>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    bytes::StoreU32(out.data() + at, v);
}
inline void PutF32(std::vector<std::byte>& out, float v) {
    PutU32(out, std::bit_cast<uint32_t>(v));
}
inline void PutVector(std::vector<std::byte>& out, const CVector3& v) {
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}

// One track block: rotation keys, position keys, vertex frames.
struct STrackData {
    std::vector<CQuaternion> rotations;
    std::vector<CVector3> positions;
    std::vector<std::vector<CVector3>> frames;
    int32_t verticesPerFrame = 0;

    std::vector<std::byte> Bytes() const {
        std::vector<std::byte> out;
        PutU32(out, static_cast<uint32_t>(rotations.size()));
        for (const CQuaternion& q : rotations) {
            PutF32(out, q.w);
            PutF32(out, q.x);
            PutF32(out, q.y);
            PutF32(out, q.z);
        }
        PutU32(out, static_cast<uint32_t>(positions.size()));
        for (const CVector3& p : positions)
            PutVector(out, p);
        PutU32(out, static_cast<uint32_t>(frames.size()));
        PutU32(out, static_cast<uint32_t>(verticesPerFrame));
        for (const std::vector<CVector3>& frame : frames)
            for (const CVector3& v : frame)
                PutVector(out, v);
        return out;
    }
};

// A bone entry: one vector per morph frame.
inline std::vector<std::byte> BoneEntry(const std::vector<CVector3>& frames) {
    std::vector<std::byte> out;
    for (const CVector3& v : frames)
        PutVector(out, v);
    return out;
}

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
inline void ExpectNear(const CQuaternion& actual, const CQuaternion& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.w, expected.w, tolerance);
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace animation_test
