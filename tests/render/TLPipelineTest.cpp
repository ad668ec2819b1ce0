/*
 * Checks the pipeline's matrix builders, its outcode and volume tests, its numbered matrix stacks
 * and the culled transforms. Expected values are mostly worked out by hand: volumes are classified
 * under an identity clip matrix, and built matrices are applied to single points through Apply.
 * The builders and the classifier are static and need no pipeline object. The stack and culling
 * tests create a pipeline and push matrices before transforming, because the transforms take their
 * matrices from the tops of stacks 1 and 2.
 */
#include "render/TLPipeline.h"

#include "core/PositionedObject.h"
#include "models/BoundingVolume.h"
#include "render/GeometryProcessor.h"
#include "tests/support/PlacedTestObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The identity is a clip matrix whose view volume is -1..1 in x and y and
// 0..1 in z (w = 1), so volumes can be placed by hand.
const CMatrix4 kIdentityClip{};

// Marks only the sphere as valid; a test that wants both shapes adds BoxValid and the two box
// corners itself.
CBoundingVolume Sphere(CVector3 centre, float radius) {
    CBoundingVolume v;
    v.flags = CBoundingVolume::SphereValid;
    v.centre = centre;
    v.radius = radius;
    return v;
}

// lo and hi are offsets from the centre, not positions in space: a centre z of 0.5 with a lo z of
// -0.5 puts the lower corners at z = 0.
CBoundingVolume Box(CVector3 centre, CVector3 lo, CVector3 hi) {
    CBoundingVolume v;
    v.flags = CBoundingVolume::BoxValid;
    v.centre = centre;
    v.boxMin = lo;
    v.boxMax = hi;
    return v;
}

// Multiplies each row by the column (x, y, z, 1), so translations sit in column 3. There is no
// divide by w: a caller that needs projected coordinates asks for w and divides itself.
CVector3 Apply(const CMatrix4& m, const CVector3& p, float* wOut = nullptr) {
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = m.m[i][0] * p.x + m.m[i][1] * p.y + m.m[i][2] * p.z + m.m[i][3];
    if (wOut != nullptr)
        *wOut = r[3];
    return {r[0], r[1], r[2]};
}

// expected is the raw answer of the classifier: 0 for inside, 1 for crossing, 2 for outside. name
// is printed on failure, since the cases share one assertion.
struct SVolumeCase {
    const char* name;
    CBoundingVolume volume;
    int32_t expected;
};

TEST(TLPipelineTest, ClassifyVolumeCases) {
    // The flags keep their default, so this sphere must be ignored although it would lie wholly
    // inside; with no valid shape the answer is 1.
    CBoundingVolume neither;
    neither.centre = {0.0f, 0.0f, 0.5f};
    neither.radius = 0.1f;

    // A sphere inside with a box that crosses: the sphere decides alone.
    CBoundingVolume sphereInsideBoxCrossing = Sphere({0.0f, 0.0f, 0.5f}, 0.1f);
    // Around the centre this box spans -5..5 in x and y and -4.5..5.5 in z, so it would answer
    // crossing if it were asked.
    sphereInsideBoxCrossing.flags |= CBoundingVolume::BoxValid;
    sphereInsideBoxCrossing.boxMin = {-5.0f, -5.0f, -5.0f};
    sphereInsideBoxCrossing.boxMax = {5.0f, 5.0f, 5.0f};

    // A sphere crossing with a box wholly inside: the box decides.
    CBoundingVolume sphereCrossingBoxInside = Sphere({0.0f, 0.0f, 0.5f}, 2.0f);
    // The sphere reaches x = 2 and crosses, while the box covers only -0.1..0.1 in x and y and
    // 0.4..0.6 in z.
    sphereCrossingBoxInside.flags |= CBoundingVolume::BoxValid;
    sphereCrossingBoxInside.boxMin = {-0.1f, -0.1f, -0.1f};
    sphereCrossingBoxInside.boxMax = {0.1f, 0.1f, 0.1f};

    // Both crossing: neither decides.
    CBoundingVolume bothCrossing = Sphere({0.9f, 0.0f, 0.5f}, 0.2f);
    // Sphere and box both span 0.7..1.1 in x, across the face at x = 1.
    bothCrossing.flags |= CBoundingVolume::BoxValid;
    bothCrossing.boxMin = {-0.2f, -0.1f, -0.1f};
    bothCrossing.boxMax = {0.2f, 0.1f, 0.1f};

    const SVolumeCase cases[] = {
        {"no flag set", neither, 1},
        {"sphere inside", Sphere({0.0f, 0.0f, 0.5f}, 0.25f), 0},
        {"sphere beyond +x", Sphere({3.0f, 0.0f, 0.5f}, 0.5f), 2},
        {"sphere beyond -y", Sphere({0.0f, -3.0f, 0.5f}, 0.5f), 2},
        {"sphere behind the near plane", Sphere({0.0f, 0.0f, -2.0f}, 0.5f), 2},
        {"sphere beyond the far plane", Sphere({0.0f, 0.0f, 3.0f}, 0.5f), 2},
        {"sphere crossing +x", Sphere({1.0f, 0.0f, 0.5f}, 0.25f), 1},
        // Outside two faces at once but never all beyond one: crossing.
        {"sphere around the volume", Sphere({0.0f, 0.0f, 0.5f}, 5.0f), 1},
        {"sphere inside, box crossing", sphereInsideBoxCrossing, 0},
        {"sphere crossing, box inside", sphereCrossingBoxInside, 0},
        {"sphere and box crossing", bothCrossing, 1},
        {"box beyond -x", Box({-2.0f, 0.0f, 0.5f}, {-0.5f, -0.5f, -0.1f}, {0.5f, 0.5f, 0.1f}), 2},
        // Corners exactly on the near plane (z = 0) and on x = w are inside.
        {"box touching near and side", Box({0.0f, 0.0f, 0.5f}, {-1.0f, -1.0f, -0.5f}, {1.0f, 1.0f, 0.5f}), 0},
    };
    for (const SVolumeCase& c : cases)
        EXPECT_EQ(CTLPipeline::ClassifyVolume(kIdentityClip, c.volume), c.expected) << c.name;
}

TEST(TLPipelineTest, NegativeZeroDepthIsOutsideTheNearPlane) {
    // A depth row of -0.0 gives Z = -0.0 at every corner of a box with
    // positive coordinates; a row of +0.0 gives Z = +0.0. Only the sign bit differs.
    const CBoundingVolume box = Box({0.5f, 0.5f, 0.5f}, {-0.25f, -0.25f, -0.25f}, {0.25f, 0.25f, 0.25f});
    // A default matrix is the identity, so with only the depth row replaced, w stays 1 and x and y
    // stay in range. The near bit is then the only one that can differ.
    CMatrix4 negative{};
    CMatrix4 positive{};
    for (int c = 0; c < 4; ++c) {
        // All four entries need the sign: -0.0 + -0.0 is -0.0, but a single +0.0 in the sum turns
        // it into +0.0. A negative box coordinate would do the same, as -0.0 times a negative
        // number is +0.0.
        negative.m[2][c] = -0.0f;
        positive.m[2][c] = 0.0f;
    }
    // The comparison z < 0 is false for -0.0, so this result depends on the sign bit being tested.
    EXPECT_EQ(CTLPipeline::Outcode(negative, {0.5f, 0.5f, 0.5f}), uint32_t{kOutsideNear});
    EXPECT_EQ(CTLPipeline::ClassifyVolume(negative, box), CTLPipeline::kVolumeOutside);
    EXPECT_EQ(CTLPipeline::Outcode(positive, {0.5f, 0.5f, 0.5f}), 0u);
    EXPECT_EQ(CTLPipeline::ClassifyVolume(positive, box), CTLPipeline::kVolumeInside);
}

TEST(TLPipelineTest, NaNSetsEveryBitOfItsAxis) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(CTLPipeline::ClipOutcode(nan, 0.0f, 0.5f, 1.0f), uint32_t{kOutsideXMin | kOutsideXMax});
    EXPECT_EQ(CTLPipeline::ClipOutcode(0.0f, 0.0f, nan, 1.0f), uint32_t{kOutsideNear | kOutsideFar});
    // A NaN centre has to count as outside, not crossing; TransformCulled writes no points for a
    // volume that is outside.
    EXPECT_EQ(CTLPipeline::ClassifyVolume(kIdentityClip, Sphere({nan, 0.0f, 0.5f}, 0.1f)), CTLPipeline::kVolumeOutside);
}

// Half sizes are whole numbers, so 801 gives 400 and not 400.5. The rectangle at 10..810 gives the
// same matrix as one at 0..800, because only the differences of the edges enter.
TEST(TLPipelineTest, ViewportHalvesTheSizeAndIgnoresTheOrigin) {
    struct SCase {
        SScreenRect rect;
        float w2;
        float h2;
    };
    const SCase cases[] = {
        {{0, 0, 801, 601}, 400.0f, 300.0f},
        {{10, 10, 810, 610}, 400.0f, 300.0f},
        {{0, 0, 640, 480}, 320.0f, 240.0f},
        // A reversed rectangle halves by an arithmetic shift: -3 >> 1 = -2.
        {{3, 0, 0, 1}, -2.0f, 0.0f},
    };
    for (const SCase& c : cases) {
        CMatrix4 m;
        CTLPipeline::BuildViewport(m, c.rect);
        EXPECT_EQ(m.m[0][0], c.w2);
        EXPECT_EQ(m.m[0][3], c.w2);
        // Clip y points up while screen rows count downwards, hence the minus sign: with h2 = 300,
        // clip y = 1 gives -300 + 300 = 0, the top row.
        EXPECT_EQ(m.m[1][1], -c.h2);
        EXPECT_EQ(m.m[1][3], c.h2);
        EXPECT_EQ(m.m[2][2], 1.0f);
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(m.m[0][1], 0.0f);
        EXPECT_EQ(m.m[2][3], 0.0f);
        EXPECT_EQ(m.m[3][0], 0.0f);
    }
    // The clip-space corners land on the target's corners.
    CMatrix4 m;
    CTLPipeline::BuildViewport(m, {0, 0, 800, 600});
    const CVector3 topLeft = Apply(m, {-1.0f, 1.0f, 0.0f});
    const CVector3 bottomRight = Apply(m, {1.0f, -1.0f, 1.0f});
    EXPECT_FLOAT_EQ(topLeft.x, 0.0f);
    EXPECT_FLOAT_EQ(topLeft.y, 0.0f);
    EXPECT_FLOAT_EQ(bottomRight.x, 800.0f);
    EXPECT_FLOAT_EQ(bottomRight.y, 600.0f);
}

TEST(TLPipelineTest, ProjectionMapsNearToZeroAndFarToOne) {
    CMatrix4 p;
    const float fov = std::numbers::pi_v<float> / 2.0f;
    CTLPipeline::BuildProjection(p, fov, 4.0f / 3.0f, 2.0f, 100.0f);
    for (const auto& [depth, expected] : {std::pair{2.0f, 0.0f}, std::pair{100.0f, 1.0f}}) {
        float w = 0.0f;
        const CVector3 r = Apply(p, {0.0f, 0.0f, depth}, &w);
        // Depth is only meaningful after the divide by w, so the near plane at 2 must give 0 and
        // the far plane at 100 must give 1 as ratios.
        EXPECT_NEAR(r.z / w, expected, 1e-6f) << depth;
    }
    // At 45 degrees off axis horizontally x / w is 1: the field of view is the horizontal one.
    float w = 0.0f;
    const CVector3 edge = Apply(p, {10.0f, 0.0f, 10.0f}, &w);
    EXPECT_NEAR(edge.x / w, 1.0f, 1e-6f);
    // y is scaled by the aspect as well.
    const CVector3 up = Apply(p, {0.0f, 7.5f, 10.0f}, &w);
    // With an aspect of 4/3 the vertical edge comes sooner than the horizontal one: 7.5 * 4/3 / 10
    // = 1.
    EXPECT_NEAR(up.y / w, 1.0f, 1e-6f);
}

TEST(TLPipelineTest, ProjectionWithNearEqualToFarIsTheIdentity) {
    CMatrix4 p;
    // The 7s make sure the identity is really written: a builder that returned early and left the
    // matrix alone would fail. Equal planes leave no depth range to divide by.
    for (auto& row : p.m)
        for (float& v : row)
            v = 7.0f;
    CTLPipeline::BuildProjection(p, 1.0f, 1.0f, 5.0f, 5.0f);
    const CMatrix4 identity{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(p.m[r][c], identity.m[r][c]);
}

TEST(TLPipelineTest, RotationToXAxisTurnsTheHorizontalPartOntoX) {
    // The horizontal parts cover both axes, the quadrants away from them and the exact half turn
    // (-1, 0), where the cosine is -1 and a formula dividing by 1 + cosine would break down.
    const CVector3 directions[] = {
        {1.0f, 0.0f, -1.0f},  {0.0f, 1.0f, -1.0f}, {-1.0f, 0.5f, -2.0f},
        {-1.0f, -0.5f, 0.3f}, {0.3f, -2.0f, 0.0f}, {-1.0f, 0.0f, -1.0f},
    };
    for (const CVector3& d : directions) {
        CQuaternion q;
        RotationToXAxis(d, q);
        const CVector3 r = q.RotateVector(d);
        // The turn is about z alone, so the horizontal length and the height both survive: (0.3,
        // -2, 0) becomes about (2.022, 0, 0).
        const float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
        EXPECT_NEAR(r.x, horizontal, 1e-5f) << d.x << " " << d.y;
        EXPECT_NEAR(r.y, 0.0f, 1e-5f) << d.x << " " << d.y;
        EXPECT_NEAR(r.z, d.z, 1e-5f);
    }
}

TEST(TLPipelineTest, RotationOfAVerticalDirectionIsTheIdentity) {
    for (const CVector3& d : {CVector3{0.0f, 0.0f, -1.0f}, CVector3{0.0f, 0.0f, 0.0f}}) {
        // Starts as something other than the identity, so that a call leaving q untouched is
        // noticed. Without a horizontal part there is no angle to derive, and normalising it would
        // divide by zero.
        CQuaternion q{0.0f, 1.0f, 0.0f, 0.0f};
        RotationToXAxis(d, q);
        EXPECT_EQ(q.w, 1.0f);
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.y, 0.0f);
        EXPECT_EQ(q.z, 0.0f);
    }
    CMatrix4 shadow;
    CTLPipeline::BuildShadowProjection(shadow, {0.0f, 0.0f, -1.0f});
    // m[0][2] is the shift in x for each unit of height, the entry that would turn into NaN if a
    // vertical light spoilt the rotation.
    EXPECT_FALSE(std::isnan(shadow.m[0][2]));
    EXPECT_EQ(shadow.m[2][2], 0.0f);
}

TEST(TLPipelineTest, ShadowProjectionMovesPointsAlongTheLightOntoTheGround) {
    const CVector3 light{1.0f, 1.0f, -2.0f};
    CQuaternion q;
    RotationToXAxis(light, q);
    const CVector3 rotatedLight = q.RotateVector(light);
    CMatrix4 m;
    CTLPipeline::BuildShadowProjection(m, light);
    // A point at height h in the rotated frame lands where the ray from it along the light meets z = 0.
    const CVector3 p{2.0f, 3.0f, 4.0f};
    const CVector3 s = Apply(m, p);
    // The rotated light is about (1.414, 0, -2), so a point at height 4 needs t = 2 and lands at x
    // = 2 + 2 * 1.414 = 4.83 with y still 3.
    const float t = -p.z / rotatedLight.z;
    EXPECT_NEAR(s.x, p.x + t * rotatedLight.x, 1e-5f);
    EXPECT_NEAR(s.y, p.y + t * rotatedLight.y, 1e-5f);
    EXPECT_EQ(s.z, 0.0f);
}

TEST(TLPipelineTest, ViewIsTheInverseOfThePlacement) {
    CPlaced camera;
    camera.worldOrientation = CQuaternion::FromAxisAngle({0.3f, -1.0f, 0.5f}, 0.9f);
    camera.worldPosition = {5.0f, -2.0f, 7.0f};
    CMatrix4 view;
    CTLPipeline::BuildView(view, camera);
    const CVector3 local{1.5f, -0.5f, 2.0f};
    const CQuaternion& r = camera.worldOrientation;
    // local -> world through the placement, then back through the view.
    CVector3 world = camera.worldPosition;
    // Adding the scaled axes to the position is the placement written out by hand, so the test
    // does not lean on another matrix that could share a mistake with the view.
    world.AddAssign(CVector3::Scale(r.GetAxisX(), local.x));
    world.AddAssign(CVector3::Scale(r.GetAxisY(), local.y));
    world.AddAssign(CVector3::Scale(r.GetAxisZ(), local.z));
    float w = 0.0f;
    const CVector3 back = Apply(view, world, &w);
    EXPECT_NEAR(back.x, local.x, 1e-5f);
    EXPECT_NEAR(back.y, local.y, 1e-5f);
    EXPECT_NEAR(back.z, local.z, 1e-5f);
    // The bottom row of a view must stay (0, 0, 0, 1), so w is compared exactly, unlike the
    // rounded coordinates.
    EXPECT_EQ(w, 1.0f);
}

TEST(TLPipelineTest, FlipYNegatesOnlyY) {
    CMatrix4 m;
    CTLPipeline::BuildFlipY(m);
    const CVector3 r = Apply(m, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(r.x, 1.0f);
    EXPECT_EQ(r.y, -2.0f);
    EXPECT_EQ(r.z, 3.0f);
}

// Leaves m[3][3] at the 1 of the default identity, so positions grow and w does not.
CMatrix4 Scale(float k) {
    CMatrix4 m;
    m.m[0][0] = k;
    m.m[1][1] = k;
    m.m[2][2] = k;
    return m;
}

CMatrix4 Translation(float x, float y, float z) {
    CMatrix4 m;
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

TEST(TLPipelineTest, StacksComposeTopTimesPushed) {
    CDXPtr<CTLPipeline> pipeline(new CTLPipeline("work\\"));
    // A new pipeline already points at the shared object returned by GetTLPipeline; the addresses
    // are compared.
    EXPECT_EQ(pipeline->processor, &GetTLPipeline());
    pipeline->PushMatrix(3, Scale(2.0f)).PushMatrix(3, Translation(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(pipeline->Count(3), 2);
    // The pushed translation acts first: (1, 0, 0) + 1 = 2, then scaled to 4.
    EXPECT_EQ(Apply(pipeline->Top(3), {1.0f, 0.0f, 0.0f}).x, 4.0f);
    pipeline->PopMatrix(3);
    EXPECT_EQ(Apply(pipeline->Top(3), {1.0f, 0.0f, 0.0f}).x, 2.0f);
    // Stacks are independent: the pushes on 3 leave 4 empty.
    EXPECT_EQ(pipeline->Count(4), 0);

    // Sixteen entries at most; the seventeenth leaves the stack as it was.
    for (int i = 1; i < CTLPipeline::kStackDepth; ++i)
        pipeline->PushMatrix(3, Translation(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(pipeline->Count(3), 16);
    const float top = Apply(pipeline->Top(3), {0.0f, 0.0f, 0.0f}).x;
    // One scale by 2 is left after the pop, and fifteen translations by 1 are pushed on it, each
    // acting before the scale: 15 * 2 = 30.
    EXPECT_EQ(top, 30.0f);
    pipeline->PushMatrix(3, Translation(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(pipeline->Count(3), 16);
    EXPECT_EQ(Apply(pipeline->Top(3), {0.0f, 0.0f, 0.0f}).x, top);

    pipeline->EmptyStacks();
    EXPECT_EQ(pipeline->Count(3), 0);
    // The top of an empty stack acts as the identity, so a caller may read it without checking the
    // count.
    EXPECT_EQ(Apply(pipeline->Top(3), {5.0f, 0.0f, 0.0f}).x, 5.0f);
}

TEST(TLPipelineTest, TransformCulledPicksTheTransformByTheVolume) {
    CDXPtr<CTLPipeline> pipeline(new CTLPipeline(""));
    pipeline->PushMatrix(1, Scale(2.0f)); // screen: doubles every position
    pipeline->PushMatrix(2, kIdentityClip);
    SPositionBlock block{};
    for (int lane = 0; lane < 4; ++lane)
        block.Set(lane, {0.25f, 0.25f, 0.5f});
    const SPositionBlock blocks[] = {block};
    const CBoundingVolume inside = Sphere({0.25f, 0.25f, 0.5f}, 0.1f);
    const CBoundingVolume outside = Sphere({5.0f, 0.0f, 0.5f}, 0.1f);
    struct SRow {
        const char* name;
        const CBoundingVolume* volume;
        int32_t answer;
        bool transformed;
        bool flagsWritten;
    };
    const SRow rows[] = {
        {"inside: the plain transform of stack 1", &inside, 0, true, false},
        {"outside: nothing", &outside, 2, false, false},
        {"no volume: the clipping transform of stack 2", nullptr, 0, true, true},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        STransformedPoint out[4];
        uint8_t flags[4];
        // The fill values tell written from untouched output. Zero would not do for the flags,
        // because 0 is what a point inside the volume gets.
        std::fill(std::begin(out), std::end(out), STransformedPoint{-7.0f, -7.0f, -7.0f, -7.0f});
        std::fill(std::begin(flags), std::end(flags), uint8_t{0xEE});
        EXPECT_EQ(pipeline->TransformCulled(blocks, out, flags, row.volume), row.answer);
        EXPECT_EQ(out[0].x != -7.0f, row.transformed);
        EXPECT_EQ(flags[0] != 0xEE, row.flagsWritten);
        if (row.volume == &inside) {
            // 0.25 doubled shows that stack 1 was used; the identity on stack 2 would have left
            // 0.25.
            EXPECT_EQ(out[0].x, 0.5f);
        }
    }
}

TEST(TLPipelineTest, TransformCulledWithoutAVolumeReportsCrossing) {
    CDXPtr<CTLPipeline> pipeline(new CTLPipeline(""));
    pipeline->PushMatrix(2, kIdentityClip);
    SPositionBlock block{};
    block.Set(0, {0.0f, 0.0f, 0.5f});
    // At x = 3 with w = 1 only this point lies beyond the +x face, so the block is mixed and its
    // flag is the only one set.
    block.Set(1, {3.0f, 0.0f, 0.5f});
    block.Set(2, {0.0f, 0.0f, 0.5f});
    block.Set(3, {0.0f, 0.0f, 0.5f});
    const SPositionBlock blocks[] = {block};
    STransformedPoint out[4];
    uint8_t flags[4] = {};
    EXPECT_EQ(pipeline->TransformCulled(blocks, out, flags, nullptr), kSomeOutside);
    EXPECT_EQ(flags[1], kOutsideXMax);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(pipeline->TransformCulledTerrain(blocks, out, flags, nullptr), kSomeOutside);
    const CBoundingVolume outside = Sphere({5.0f, 0.0f, 0.5f}, 0.1f);
    // The terrain variant follows the same rule: a volume that is outside answers 2, whatever the
    // points would give.
    EXPECT_EQ(pipeline->TransformCulledTerrain(blocks, out, flags, &outside), 2);
}

} // namespace
