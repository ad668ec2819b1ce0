/*
 * Loads tracks from bytes built in memory, evaluates them at chosen times and compares the
 * resulting position, rotation and vertex offsets. Time is measured in keys, so the whole part
 * picks a key and the fraction blends towards the next. Load takes one block off the front of a
 * cursor and keeps pointing into those bytes, which therefore have to outlive the track. Damaged
 * blocks must leave both the track and the cursor unchanged, and Destroy must clear what was
 * loaded.
 */
#include "models/AnimationTrack.h"

#include "core/ByteReader.h"
#include "core/FormatError.h"
#include "tests/models/AnimationTestData.h"

#include <gtest/gtest.h>

#include <numbers>
#include <span>
#include <string>
#include <vector>

using namespace animation_test;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A track loaded from its own bytes, which it keeps pointing into.
struct SLoadedTrack {
    explicit SLoadedTrack(const STrackData& data) : bytes(data.Bytes()) {
        track.Create();
        std::span<const std::byte> cursor(bytes);
        track.Load(cursor, "test.ast");
    }
    // Declared before the track, so it is destroyed after it and the track's pointers never
    // outlast the data.
    std::vector<std::byte> bytes;
    CAnimationTrack track;
};

STrackData Positions(std::vector<CVector3> keys) {
    STrackData data;
    data.positions = std::move(keys);
    return data;
}

TEST(AnimationTrackTest, PositionKeysInterpolateAndHoldTheLast) {
    struct SCase {
        const char* name;
        std::vector<CVector3> keys;
        float time;
        CVector3 expected;
    };
    // At 0.25 the result is a quarter of the way from (0, 0, 0) to (4, 8, -2), which is (1, 2,
    // -0.5). At 2.5 there is no fourth key to blend with, so the last one holds. A time of 1e12
    // does not fit a 32-bit integer, so it has to be limited before it can serve as a key index.
    const std::vector<SCase> cases = {
        {"one key at 0", {{1, 2, 3}}, 0.0f, {1, 2, 3}},
        {"one key later", {{1, 2, 3}}, 7.5f, {1, 2, 3}},
        {"between keys", {{0, 0, 0}, {4, 8, -2}, {0, 0, 0}}, 0.25f, {1, 2, -0.5f}},
        {"on a key", {{0, 0, 0}, {4, 8, -2}, {9, 9, 9}}, 1.0f, {4, 8, -2}},
        {"last key time", {{0, 0, 0}, {4, 8, -2}, {9, 9, 9}}, 2.0f, {9, 9, 9}},
        {"inside the last step", {{0, 0, 0}, {4, 8, -2}, {9, 9, 9}}, 2.5f, {9, 9, 9}},
        {"far past the end", {{0, 0, 0}, {4, 8, -2}, {9, 9, 9}}, 1e12f, {9, 9, 9}},
        {"no keys", {}, 3.0f, {0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SLoadedTrack loaded(Positions(c.keys));
        // A value no case expects, so a position left untouched is noticed. Without keys it has to
        // become zero, not stay as it was.
        loaded.track.position = {5, 5, 5};
        loaded.track.Evaluate(c.time);
        ExpectNear(loaded.track.position, c.expected);
        // The track keeps the time it was asked for, even where the keys end earlier.
        EXPECT_EQ(loaded.track.time, c.time);
    }
}

TEST(AnimationTrackTest, RotationSlerpsBetweenNeighbouringKeys) {
    STrackData data;
    // The angles 0, 0.1, 0.4, 0.9 and 1.6 are unevenly spaced, so blending the wrong pair of keys
    // gives a different result.
    for (int i = 0; i < 5; ++i)
        data.rotations.push_back(AboutZ(0.1f * float(i * i)));
    SLoadedTrack loaded(data);

    // Keys 2 and 3 are blended by 0.25, which is an angle of 0.4 + 0.25 * 0.5 = 0.525.
    loaded.track.Evaluate(2.25f);
    ExpectNear(loaded.track.rotation, CQuaternion::Slerp(AboutZ(0.4f), AboutZ(0.9f), 0.25f));
    loaded.track.Evaluate(4.0f);
    ExpectNear(loaded.track.rotation, AboutZ(1.6f));
    loaded.track.Evaluate(40.0f);
    ExpectNear(loaded.track.rotation, AboutZ(1.6f));

    SLoadedTrack empty(STrackData{});
    // Without rotation keys this turn must be replaced by the identity.
    empty.track.rotation = AboutX(kPi / 2);
    empty.track.Evaluate(1.5f);
    ExpectNear(empty.track.rotation, CQuaternion{});
    ExpectNear(empty.track.position, CVector3{});
}

TEST(AnimationTrackTest, VertexFramesBlendAndPastTheEndCopyTheLastExactly) {
    STrackData data;
    data.verticesPerFrame = 2;
    data.frames = {{{0, 0, 0}, {2, 2, 2}}, {{4, 0, -4}, {2, 6, 2}}, {{0.1f, 0.2f, 0.3f}, {1e-7f, -3.3f, 7.77f}}};
    SLoadedTrack loaded(data);
    ASSERT_EQ(loaded.track.vertexOffsets.GetSize(), 2);

    // Halfway between the first two frames, vertex 0 goes from (0, 0, 0) to (4, 0, -4) and stands
    // at (2, 0, -2).
    loaded.track.Evaluate(0.5f);
    ExpectNear(loaded.track.vertexOffsets[0], {2, 0, -2});
    ExpectNear(loaded.track.vertexOffsets[1], {2, 4, 2});

    loaded.track.Evaluate(9.0f);
    // Compared without tolerance: past the end the last frame is copied, and values such as 0.1 or
    // 1e-7 would show the rounding of a blend.
    for (int v = 0; v < 2; ++v) {
        EXPECT_EQ(loaded.track.vertexOffsets[v].x, data.frames[2][size_t(v)].x);
        EXPECT_EQ(loaded.track.vertexOffsets[v].y, data.frames[2][size_t(v)].y);
        EXPECT_EQ(loaded.track.vertexOffsets[v].z, data.frames[2][size_t(v)].z);
    }
    // The buffer has to start on a 32-byte boundary, as aligned 256-bit loads and stores require.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded.track.vertexOffsets.GetData()) % 32, 0u);
}

TEST(AnimationTrackTest, WithoutFramesTheOffsetsStayAsTheyWere) {
    STrackData data = Positions({{1, 1, 1}, {2, 2, 2}});
    // One vertex but no frames: Load still makes room for the offset, but Evaluate has nothing to
    // write there. This differs from position and rotation, which are reset when their keys are
    // missing.
    data.verticesPerFrame = 1;
    SLoadedTrack loaded(data);
    loaded.track.vertexOffsets[0] = {7, 8, 9};
    loaded.track.Evaluate(0.5f);
    ExpectNear(loaded.track.vertexOffsets[0], {7, 8, 9});
}

TEST(AnimationTrackTest, LoadMovesPastExactlyOneBlockAndReadsInPlace) {
    STrackData first = Positions({{1, 0, 0}, {3, 0, 0}});
    first.rotations = {AboutZ(0.5f)};
    first.verticesPerFrame = 1;
    first.frames = {{{1, 1, 1}}};
    const STrackData second = Positions({{-5, -5, -5}});
    std::vector<std::byte> bytes = first.Bytes();
    const size_t firstSize = bytes.size();
    const std::vector<std::byte> secondBytes = second.Bytes();
    bytes.insert(bytes.end(), secondBytes.begin(), secondBytes.end());

    CAnimationTrack a, b;
    a.Create();
    b.Create();
    // Both tracks read from the same cursor, so the second load works only if the first stops
    // exactly at the end of its block.
    std::span<const std::byte> cursor(bytes);
    a.Load(cursor, "two.ast");
    EXPECT_EQ(cursor.data(), bytes.data() + firstSize);
    b.Load(cursor, "two.ast");
    EXPECT_TRUE(cursor.empty());

    // Keys are used where they lie: a change of the data shows in the next evaluation.
    bytes::StoreU32(bytes.data() + 4 + 16 + 4, std::bit_cast<uint32_t>(10.0f));
    // The changed value is the x of the first position key, at byte 24: 4 bytes of rotation count,
    // one rotation of 16 bytes and 4 bytes of position count come before it.
    a.Evaluate(0.0f);
    ExpectNear(a.position, {10, 0, 0});
    b.Evaluate(3.0f);
    ExpectNear(b.position, {-5, -5, -5});
}

TEST(AnimationTrackTest, DamagedBlocksAreRefusedAndLeaveTrackAndCursorAlone) {
    STrackData good = Positions({{1, 2, 3}, {4, 5, 6}});
    good.rotations = {AboutZ(1.0f), AboutZ(2.0f)};
    good.verticesPerFrame = 2;
    good.frames = {{{1, 1, 1}, {2, 2, 2}}};
    const std::vector<std::byte> whole = good.Bytes();

    // Makes a copy of the good block with one 32-bit field replaced, so each case has a single
    // fault.
    auto withU32 = [&](size_t at, uint32_t value) {
        std::vector<std::byte> bytes = whole;
        // Before the double colon the name means the namespace, since the language ignores
        // variables there; inside the call it is the local vector.
        bytes::StoreU32(bytes.data() + at, value);
        return bytes;
    };
    // The position count is at byte 36 and the frame count at byte 64, with the vertices per frame
    // 4 bytes after it.
    const size_t positionCountAt = 4 + 2 * 16;
    const size_t frameCountAt = positionCountAt + 4 + 2 * 12;
    struct SCase {
        const char* name;
        std::vector<std::byte> bytes;
    };
    // Two frames of two vertices would need 48 bytes where 24 are present. In the overflow case
    // 0x40000000 * 12 is three times 2^32, so a size kept in 32 bits would come out as 0 and seem
    // to fit.
    const std::vector<SCase> cases = {
        {"empty", {}},
        {"rotation count cut", std::vector<std::byte>(whole.begin(), whole.begin() + 3)},
        {"rotation keys cut", std::vector<std::byte>(whole.begin(), whole.begin() + 20)},
        {"negative rotation count", withU32(0, 0xFFFFFFFFu)},
        {"huge position count", withU32(positionCountAt, 0x7FFFFFFFu)},
        {"frame counts missing", std::vector<std::byte>(whole.begin(), whole.begin() + long(frameCountAt))},
        {"negative vertices", withU32(frameCountAt + 4, 0x80000000u)},
        {"frames too many", withU32(frameCountAt, 2)},
        {"frames times vertices overflow 32 bits", withU32(frameCountAt + 4, 0x40000000u)},
        {"last byte missing", std::vector<std::byte>(whole.begin(), whole.end() - 1)},
    };

    // Loaded once with good data and reused for all cases, so a refused block that changed
    // anything would show in the checks below.
    SLoadedTrack loaded(Positions({{9, 9, 9}}));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::span<const std::byte> cursor(c.bytes);
        // A plain EXPECT_THROW could not look at the source name the error carries.
        try {
            loaded.track.Load(cursor, "bad.ast");
            ADD_FAILURE() << "accepted";
        } catch (const CFormatError& error) {
            EXPECT_EQ(error.Source(), "bad.ast");
        }
        EXPECT_EQ(cursor.data(), c.bytes.data());
        EXPECT_EQ(cursor.size(), c.bytes.size());
        EXPECT_EQ(loaded.track.GetPositionCount(), 1);
        EXPECT_EQ(loaded.track.GetRotationCount(), 0);
        EXPECT_EQ(loaded.track.GetFrameCount(), 0);
        // The old key must still be usable, not merely counted.
        loaded.track.Evaluate(0.0f);
        ExpectNear(loaded.track.position, {9, 9, 9});
    }
}

TEST(AnimationTrackTest, ResetForgetsKeysRecordAndPose) {
    STrackData data = Positions({{1, 2, 3}});
    data.verticesPerFrame = 3;
    data.frames = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
    SLoadedTrack loaded(data);
    // Gives the track a position other than zero, so that the cleared pose below is a real change.
    loaded.track.Evaluate(0.0f);
    loaded.track.Destroy();
    EXPECT_EQ(loaded.track.record, nullptr);
    EXPECT_EQ(loaded.track.GetPositionCount(), 0);
    EXPECT_EQ(loaded.track.GetFrameCount(), 0);
    EXPECT_EQ(loaded.track.vertexOffsets.GetSize(), 0);
    EXPECT_EQ(loaded.track.time, 0.0f);
    ExpectNear(loaded.track.position, {});
    ExpectNear(loaded.track.rotation, CQuaternion{});
}

} // namespace
