/*
 * Pins down the conventions that users of the math types build on, with inputs whose results can
 * be worked out by hand. Quaternions are written w, x, y, z and hold the half angle, products
 * apply the right factor first, and Slerp goes the short way round. Quaternion and matrix products
 * are also checked with the output aliasing an input. The last test covers the conversion of
 * floating-point values to integers, where a plain cast of NaN or of a value out of range is
 * undefined.
 */
#include "core/Math.h"

#include "tests/core/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTolerance = kMathTolerance;

TEST(MathTest, AxisLengthDoesNotChangeTheRotation) {
    const CQuaternion q = CQuaternion::FromAxisAngle({0, 0, 2}, kPi);
    // The axis of length 2 counts as (0, 0, 1), and it is scaled by the sine of the half angle:
    // half of pi gives cos 0 and sin 1.
    ExpectNear(q, {std::cos(kPi / 2), 0, 0, 1});
    ExpectNear(CQuaternion::FromAngleAxis(kPi / 3, {3, 0, 0}), CQuaternion::FromAxisAngle({1, 0, 0}, kPi / 3));
    CQuaternion inPlace;
    inPlace.SetAxisAngle({0, 5, 0}, 1.0f);
    ExpectNear(inPlace, {std::cos(0.5f), 0, std::sin(0.5f), 0});
}

TEST(MathTest, ProductAppliesTheRightFactorFirst) {
    const CQuaternion aboutZ = CQuaternion::FromAxisAngle({0, 0, 1}, kPi / 2);
    const CQuaternion aboutX = CQuaternion::FromAxisAngle({1, 0, 0}, kPi / 2);
    CQuaternion zThenX;
    CQuaternion::Multiply(zThenX, aboutX, aboutZ);
    // (1,0,0) turned about Z goes to (0,1,0), then about X to (0,0,1).
    ExpectNear(zThenX.RotateVector({1, 0, 0}), {0, 0, 1});

    CQuaternion pre = aboutZ;
    pre.PreMultiply(aboutX);
    ExpectNear(pre, zThenX);

    // Aliasing the output with an input still gives the product.
    CQuaternion aliased = aboutX;
    CQuaternion::Multiply(aliased, aliased, aboutZ);
    ExpectNear(aliased, zThenX);
}

TEST(MathTest, RelativeToTakesTheSecondOrientationToTheFirst) {
    const CQuaternion a = CQuaternion::FromAxisAngle({1, 2, 3}, 0.7f);
    const CQuaternion b = CQuaternion::FromAxisAngle({0, 1, 0}, -0.4f);
    const CQuaternion r = CQuaternion::RelativeTo(a, b);
    CQuaternion back;
    // Multiplying b by the result from the right must give a back, so r is the inverse of b times
    // a, not a times the inverse of b.
    CQuaternion::Multiply(back, b, r);
    ExpectNear(back, a);
}

struct SlerpCase {
    // Becomes the suffix of the test's name, so googletest needs it unique within the suite and
    // made of letters, digits and underscores.
    const char* name;
    CQuaternion a;
    CQuaternion b;
    float t;
    CQuaternion expected;
};

class SlerpTest : public ::testing::TestWithParam<SlerpCase> {};

TEST_P(SlerpTest, Interpolates) {
    const SlerpCase& c = GetParam();
    ExpectNear(CQuaternion::Slerp(c.a, c.b, c.t), c.expected);
}

// Dot -0.5: the second quaternion is negated to (0.5, -0.866, 0, 0); the angle to it is 60 degrees.
const float kS = std::sqrt(3.0f) / 2.0f;
// Dot 0.99995 lies within 0.0001 of 1: linear weights 0.75 and 0.25.
const float kNearW = 0.99995f;
// Completes a unit quaternion: x is about 0.01.
const float kNearX = std::sqrt(1.0f - kNearW * kNearW);

// The first three rows have 90 degrees between their quaternions, so halfway both weights are
// sin(45)/sin(90) = 0.7071. At t = 0 and t = 1 the input itself must come back, sign included.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlerpTest,
    ::testing::Values(
        SlerpCase{"Start", {1, 0, 0, 0}, {0, 1, 0, 0}, 0.0f, {1, 0, 0, 0}},
        SlerpCase{"End", {1, 0, 0, 0}, {0, 1, 0, 0}, 1.0f, {0, 1, 0, 0}},
        SlerpCase{"HalfOfRightAngle", {1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f, {std::sqrt(0.5f), std::sqrt(0.5f), 0, 0}},
        SlerpCase{"NegativeDotTakesTheShortWay",
                  {1, 0, 0, 0},
                  {-0.5f, kS, 0, 0},
                  0.5f,
                  // halfway along 60 degrees: sin(30)/sin(60) each
                  {(1.0f + 0.5f) * (0.5f / kS), (-kS) * (0.5f / kS), 0, 0}},
        SlerpCase{"NearlyEqualIsLinear",
                  {1, 0, 0, 0},
                  {kNearW, kNearX, 0, 0},
                  0.25f,
                  {0.75f + 0.25f * kNearW, 0.25f * kNearX, 0, 0}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(MathTest, AxesAreTheRotatedUnitVectors) {
    const CQuaternion q = CQuaternion::FromAxisAngle({1, -2, 0.5f}, 1.1f);
    ExpectNear(q.GetAxisX(), q.RotateVector({1, 0, 0}));
    ExpectNear(q.GetAxisY(), q.RotateVector({0, 1, 0}));
    ExpectNear(q.GetAxisZ(), q.RotateVector({0, 0, 1}));
}

TEST(MathTest, RotationMatrixIsColumnFormAndLeavesTheRestAlone) {
    const CQuaternion q = CQuaternion::FromAxisAngle({0, 0, 1}, kPi / 2);
    CMatrix4 m;
    // Markers outside the upper left 3x3 block, which must survive ToRotationMatrix.
    m.m[0][3] = 7;
    m.m[3][0] = 8;
    m.m[3][3] = 9;
    q.ToRotationMatrix(m);
    // Column form: M * (1,0,0)^T is the rotated X axis (0,1,0).
    EXPECT_NEAR(m.m[0][0], 0, kTolerance);
    EXPECT_NEAR(m.m[1][0], 1, kTolerance);
    EXPECT_NEAR(m.m[0][1], -1, kTolerance);
    EXPECT_NEAR(m.m[2][2], 1, kTolerance);
    EXPECT_EQ(m.m[0][3], 7);
    EXPECT_EQ(m.m[3][0], 8);
    EXPECT_EQ(m.m[3][3], 9);
}

TEST(MathTest, MatrixProductRowsTimesColumns) {
    CMatrix4 a, b, out;
    // Row i of a runs from 4i to 4i + 3; b has 2 on the diagonal and 1 in the rest of column 0.
    // Columns 1 to 3 of the product are thus doubled, while column 0 also gathers the other
    // entries of its row: row 1 gives 2 * 4 + 5 + 6 + 7 = 26. The product b * a would give other
    // numbers.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a.m[i][j] = static_cast<float>(i * 4 + j);
            b.m[i][j] = static_cast<float>((i == j) ? 2 : (j == 0 ? 1 : 0));
        }
    CMatrix4::Multiply(out, a, b);
    for (int i = 0; i < 4; ++i) {
        const float rowSum = a.m[i][0] + a.m[i][1] + a.m[i][2] + a.m[i][3];
        EXPECT_FLOAT_EQ(out.m[i][0], 2 * a.m[i][0] + (rowSum - a.m[i][0]));
        for (int j = 1; j < 4; ++j)
            EXPECT_FLOAT_EQ(out.m[i][j], 2 * a.m[i][j]);
    }
    CMatrix4::Multiply(a, a, CMatrix4{}); // aliasing with identity keeps the matrix
    // Filled above with 2 * 4 + 3 = 11.
    EXPECT_FLOAT_EQ(a.m[2][3], 11.0f);
}

TEST(MathTest, VectorOperations) {
    const CVector3 a{1, 2, 3}, b{4, -5, 6};
    ExpectNear(CVector3::Cross(a, b), {2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4});
    EXPECT_FLOAT_EQ(CVector3::Dot(a, b), 4 - 10 + 18);
    EXPECT_FLOAT_EQ((CVector3{3, 4, 12}.Length()), 13);
    ExpectNear(CVector3::Add(a, b), {5, -3, 9});
    ExpectNear(CVector3::Subtract(a, b), {-3, 7, -3});
    ExpectNear(CVector3::Scale(a, 2), {2, 4, 6});
    ExpectNear(CVector3::Divide(b, 2), {2, -2.5f, 3});
    ExpectNear(a.Negate(), {-1, -2, -3});
    CVector3 c = a;
    c.AddAssign(b);
    ExpectNear(c, {5, -3, 9});
    c.Set(7, 8, 9);
    ExpectNear(c, {7, 8, 9});
    // A cosine that rounding pushed just past 1 would make std::acos return NaN; clamping prevents
    // that.
    EXPECT_EQ(ClampUnit(1.0000001f), 1.0f);
    EXPECT_EQ(ClampUnit(-3.0f), -1.0f);
    EXPECT_EQ(ClampUnit(0.25f), 0.25f);
}

// Floats from data files on their way to integers: the fraction goes toward
// zero, what the type cannot hold stops at its limits, and NaN is 0.
TEST(MathTest, SaturatingCastKeepsEveryFloatInTheIntegerRange) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct SCase {
        float value;
        int32_t expected;
    };
    // Floats just below 2^31 are 128 apart, so 2147483520 is the largest that fits, and the
    // int32_t maximum itself has no exact float. -2^31 does have one and fits without clamping.
    const SCase cases[] = {
        {0.0f, 0},
        {2.9f, 2},
        {-2.9f, -2},
        {kNaN, 0},
        {kInf, kMax},
        {-kInf, kMin},
        {1.0e30f, kMax},
        {-1.0e30f, kMin},
        // 2^31 is one past the largest value; the float just below it still fits.
        {2147483648.0f, kMax},
        {2147483520.0f, 2147483520},
        {-2147483648.0f, kMin},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(SaturatingCast<int32_t>(c.value), c.expected) << c.value;

    // Other widths and a double: the limits are those of the asked type.
    EXPECT_EQ(SaturatingCast<int16_t>(40000.0f), int16_t{32767});
    EXPECT_EQ(SaturatingCast<int16_t>(-40000.0f), int16_t{-32768});
    EXPECT_EQ(SaturatingCast<uint8_t>(-3.5f), uint8_t{0});
    // No clamping is needed here: dropping the fraction already gives 255.
    EXPECT_EQ(SaturatingCast<uint8_t>(255.9f), uint8_t{255});
    // 4294967296 is 2^32, one past the largest uint32_t.
    EXPECT_EQ(SaturatingCast<uint32_t>(4294967296.0), std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(SaturatingCast<int64_t>(1.0e19), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(SaturatingCast<int64_t>(-9.5e18), std::numeric_limits<int64_t>::min());
    // Also requires the cast to work at compile time; rounding down instead of toward zero would
    // give -8.
    static_assert(SaturatingCast<int32_t>(-7.75) == -7);
}

} // namespace
