/*
 * Checks how a placed object turns, combines with its parent and saves its placement. Forward is
 * the local -Y axis and up is +Z; the turning methods change localOrientation, from which the
 * tests measure the angles. World position and orientation come from UpdateTransform, so it runs
 * before GetWorldMatrix and CopyPlacement are checked. The saved form holds the local placement,
 * and a load that fails changes nothing. The last test covers the allocation of aligned word
 * blocks.
 */
#include "core/PositionedObject.h"

#include "net/MemoryStream.h"
#include "tests/core/MathExpect.h"
#include "tests/support/PlacedTestObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTolerance = kMathTolerance;

CVector3 Forward(const CPositionedObject& object) {
    return object.localOrientation.RotateVector({0, -1, 0});
}

// Neither vector may have zero length. The clamp keeps a quotient that rounding pushed past 1 from
// turning into NaN in std::acos.
float AngleBetween(const CVector3& a, const CVector3& b) {
    return std::acos(ClampUnit(CVector3::Dot(a, b) / (a.Length() * b.Length())));
}

TEST(PositionedObjectTest, StartsAtTheIdentity) {
    CPlaced object;
    EXPECT_EQ(object.key, -1);
    ExpectNear(object.localOrientation, {1, 0, 0, 0});
    ExpectNear(object.worldOrientation, {1, 0, 0, 0});
    ExpectNear(object.localPosition, {0, 0, 0});
}

struct HeadingCase {
    const char* name;
    CVector3 direction;
    // Turn about +Z that carries -Y to the direction: +X is a quarter turn, +Y a half turn.
    float expectedAngleAboutZ;
};

class SetHeadingTest : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(SetHeadingTest, FacesTheHorizontalDirection) {
    const HeadingCase& c = GetParam();
    CPlaced object;
    object.SetHeading(c.direction);
    ExpectNear(object.localOrientation, CQuaternion::FromAxisAngle({0, 0, 1}, c.expectedAngleAboutZ));
    // A row needs a horizontal part, or this length is zero and there is no direction to compare
    // with.
    const CVector3 horizontal{c.direction.x, c.direction.y, 0};
    ExpectNear(Forward(object), CVector3::Divide(horizontal, horizontal.Length()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SetHeadingTest,
                         ::testing::Values(HeadingCase{"AlongX", {1, 0, 0}, kPi / 2},
                                           HeadingCase{"AlongMinusY", {0, -1, 0}, 0.0f},
                                           HeadingCase{"SlopedAlongY", {0, 3, 5}, kPi}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PositionedObjectTest, TurnTowardFacesTheTargetOrTurnsPartOfTheWay) {
    CPlaced full;
    full.TurnToward({1, 1, 4}, false); // the height is ignored
    ExpectNear(Forward(full), {std::sqrt(0.5f), std::sqrt(0.5f), 0});
    ExpectNear(full.localOrientation.RotateVector({0, 0, 1}), {0, 0, 1});

    CPlaced damped;
    damped.TurnToward({1, 0, 0}, true);
    // Damped turning covers 0.4 of the 90 degrees from -Y to +X, which is 36.
    EXPECT_NEAR(AngleBetween(Forward(damped), {0, -1, 0}), 0.4f * kPi / 2, kTolerance);

    CPlaced viaTurnTo;
    viaTurnTo.TurnTo({1, 1, 4});
    ExpectNear(viaTurnTo.localOrientation, full.localOrientation);
}

struct NoTurnCase {
    const char* name;
    CVector3 direction;
};

class NoTurnTest : public ::testing::TestWithParam<NoTurnCase> {};

TEST_P(NoTurnTest, LeavesTheOrientationUnchanged) {
    CPlaced object;
    object.localOrientation = CQuaternion::FromAxisAngle({0, 0, 1}, 0.3f);
    const CQuaternion before = object.localOrientation;
    object.TurnToward(GetParam().direction, false);
    // A byte comparison, so even renormalising the quaternion, with its rounding, could fail the
    // test.
    EXPECT_EQ(std::memcmp(&object.localOrientation, &before, sizeof(before)), 0);
}

// With 0.3 about Z, forward is (sin 0.3, -cos 0.3, 0). The first two rows have no horizontal
// direction to face; in the other two the cross product with forward is about zero and gives no
// turning axis. SetHeading, in contrast, does reach the opposite side, as its SlopedAlongY row
// shows.
INSTANTIATE_TEST_SUITE_P(Cases, NoTurnTest,
                         ::testing::Values(NoTurnCase{"StraightUp", {0, 0, 3}}, NoTurnCase{"ZeroDirection", {0, 0, 0}},
                                           NoTurnCase{"AlreadyFacing", {std::sin(0.3f), -std::cos(0.3f), 0}},
                                           NoTurnCase{"ExactlyAway", {-std::sin(0.3f), std::cos(0.3f), 0}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PositionedObjectTest, ForwardStepTurnsATenthTowardTheUnprojectedDirection) {
    CPlaced object;
    const CVector3 target{0, 0, -1}; // straight down: not projected, so it counts
    object.TurnForwardStep(target);
    // A tenth of the 90 degrees is 9; the 81 left to the target show that the turn went straight
    // toward it.
    EXPECT_NEAR(AngleBetween(Forward(object), {0, -1, 0}), 0.1f * kPi / 2, kTolerance);
    EXPECT_NEAR(AngleBetween(Forward(object), target), 0.9f * kPi / 2, kTolerance);
}

TEST(PositionedObjectTest, TurnUpToBringsTheUpAxisOntoTheDirection) {
    CPlaced object;
    object.TurnUpTo({0, 2, 2});
    ExpectNear(object.localOrientation.RotateVector({0, 0, 1}), {0, std::sqrt(0.5f), std::sqrt(0.5f)});
}

TEST(PositionedObjectTest, UpdateTransformComposesWithTheParent) {
    CPlaced object;
    object.localPosition = {1, 0, 0};
    object.localOrientation = CQuaternion::FromAxisAngle({1, 0, 0}, kPi / 2);
    const CQuaternion parent = CQuaternion::FromAxisAngle({0, 0, 1}, kPi / 2);
    object.UpdateTransform(parent, {10, 20, 30});
    // The parent turns (1, 0, 0) into (0, 1, 0), and adding (10, 20, 30) gives (10, 21, 30).
    ExpectNear(object.worldPosition, {10, 21, 30});
    CQuaternion expected;
    CQuaternion::Multiply(expected, parent, object.localOrientation);
    ExpectNear(object.worldOrientation, expected);

    // The rotation rows here are the columns that ToRotationMatrix writes, so the two layouts are
    // transposes of each other.
    const CMatrix4 m = object.GetWorldMatrix();
    // Row-vector layout: the rows are the rotated axes and the fourth row the position.
    ExpectNear(CVector3{m.m[0][0], m.m[0][1], m.m[0][2]}, object.worldOrientation.GetAxisX());
    ExpectNear(CVector3{m.m[1][0], m.m[1][1], m.m[1][2]}, object.worldOrientation.GetAxisY());
    ExpectNear(CVector3{m.m[2][0], m.m[2][1], m.m[2][2]}, object.worldOrientation.GetAxisZ());
    ExpectNear(CVector3{m.m[3][0], m.m[3][1], m.m[3][2]}, CVector3{10, 21, 30});
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);

    CPlaced copy;
    copy.CopyPlacement(object);
    EXPECT_EQ(std::memcmp(&copy.worldOrientation, &object.worldOrientation, sizeof(CQuaternion)), 0);
    EXPECT_EQ(std::memcmp(&copy.worldPosition, &object.worldPosition, sizeof(CVector3)), 0);
}

TEST(PositionedObjectTest, RotatePutsTheNewTurnAfterTheCurrentOrientation) {
    CPlaced object;
    object.localOrientation = CQuaternion::FromAxisAngle({1, 0, 0}, 0.5f);
    CQuaternion expected;
    CQuaternion::Multiply(expected, CQuaternion::FromAxisAngle({0, 0, 1}, 0.25f), object.localOrientation);
    object.Rotate({0, 0, 3}, 0.25f);
    ExpectNear(object.localOrientation, expected);
}

TEST(PositionedObjectTest, PlacementIsSavedByteExactAndRestoredExactly) {
    CPlaced object;
    object.localPosition = {1.5f, -2.0f, 1e-7f};
    // Not a unit quaternion, so normalising on save or load would show.
    object.localOrientation = {0.25f, -0.5f, 0.125f, 3.0f};
    CMemoryStream stream;
    object.SavePlacement(stream);
    ASSERT_EQ(stream.GetLength(), CPositionedObject::kPlacementSize);
    // Position x, y, z, then orientation w, x, y, z: seven floats of 4 bytes, 28 in all.
    const float order[7] = {1.5f, -2.0f, 1e-7f, 0.25f, -0.5f, 0.125f, 3.0f};
    for (int i = 0; i < 7; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &order[i], 4);
        const uint8_t* at = stream.GetBuffer() + 4 * i;
        // Low byte first. The top byte is widened to unsigned because shifting it by 24 as an int
        // could run into the sign bit.
        EXPECT_EQ(at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24, bits) << "float " << i;
    }

    CPlaced loaded;
    stream.Seek(0);
    ASSERT_TRUE(loaded.LoadPlacement(stream));
    EXPECT_EQ(std::memcmp(&loaded.localPosition, &object.localPosition, sizeof(CVector3)), 0);
    EXPECT_EQ(std::memcmp(&loaded.localOrientation, &object.localOrientation, sizeof(CQuaternion)), 0);
}

TEST(PositionedObjectTest, CutShortPlacementIsRefusedAndLeavesThePlacementAlone) {
    CPlaced source;
    source.localPosition = {4, 5, 6};
    CMemoryStream full;
    source.SavePlacement(full);
    // Nothing, part of the first float, the whole position without the orientation, and one byte
    // short of 28.
    for (int keep : {0, 3, 12, 27}) {
        CMemoryStream stream;
        stream.Write(full.GetBuffer(), keep);
        stream.Seek(0);
        CPlaced object;
        object.localPosition = {7, 8, 9};
        EXPECT_FALSE(object.LoadPlacement(stream)) << keep;
        ExpectNear(object.localPosition, {7, 8, 9});
        ExpectNear(object.localOrientation, {1, 0, 0, 0});
    }
}

TEST(AlignedWordsTest, BlocksStartOn32BytesAndCanBeFreed) {
    std::vector<uint16_t*> blocks;
    // Even a request for zero words must give a non-null, aligned block.
    for (size_t n : {0u, 1u, 7u, 1000u}) {
        uint16_t* words = AllocAlignedWords(n);
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(words) % 32, 0u) << n;
        for (size_t i = 0; i < n; ++i)
            words[i] = static_cast<uint16_t>(i);
        blocks.push_back(words);
    }
    for (uint16_t* words : blocks)
        FreeAlignedWords(words);
    FreeAlignedWords(nullptr);
    // The byte size is just below the largest size_t, so adding alignment padding could wrap to a
    // small request; the call must throw instead.
    EXPECT_THROW(AllocAlignedWords(static_cast<size_t>(-1) / 2), std::bad_alloc);
}

} // namespace
