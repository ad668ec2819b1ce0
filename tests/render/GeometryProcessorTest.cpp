/*
 * Checks the code that turns positions into screen vertices, mostly by sending the same points
 * along different routes and expecting the same pixels. The fixture builds the clip and screen
 * matrices that the tests pass to the transform calls, and stores viewport size, projection and
 * fog range in the processor beforehand. A clip transform reports how the points lie to the view;
 * if some are outside, its output stays in clip space for triangle clipping and projection.
 * Sprites, fog and bounds are checked against values worked out by hand.
 */
#include "render/GeometryProcessor.h"

#include "models/BoundingVolume.h"
#include "render/TLPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr float kWidth = 800.0f;
constexpr float kHeight = 600.0f;
constexpr float kNear = 1.0f;
constexpr float kFar = 100.0f;

// A camera at the origin looking along +z (its z axis), with the matrices the
// renderer composes: clip = flip x projection x view, screen = viewport x clip.
class GeometryProcessorTest : public ::testing::Test {
protected:
    // The view spans 90 degrees across its width, so a point is inside sideways when |x| <= z and
    // vertically when |y| * 4/3 <= z. The point (4, -6, 12), for example, gives 4 and 8 against
    // 12.
    void SetUp() override {
        CMatrix4 projection;
        CTLPipeline::BuildProjection(projection, std::numbers::pi_v<float> / 2.0f, kWidth / kHeight, kNear, kFar);
        CMatrix4 flip;
        CTLPipeline::BuildFlipY(flip);
        CMatrix4 viewport;
        CTLPipeline::BuildViewport(viewport, {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)});
        // The view of a camera placed at the origin without rotation.
        const CMatrix4 view{};
        CMatrix4 flipProjection;
        CMatrix4::Multiply(flipProjection, flip, projection);
        CMatrix4::Multiply(clip, flipProjection, view);
        CMatrix4::Multiply(screen, viewport, clip);
        processor.SetViewportSize(kWidth, kHeight);
        processor.SetProjection(Transposed(projection));
        processor.SetFogRange(20.0f, 60.0f);
    }

    // Packs points four to a block, point i going to lane i % 4 of block i / 4. The block count is
    // rounded up: five points need (5 + 3) / 4 = 2 blocks.
    static std::vector<SPositionBlock> Blocks(std::initializer_list<CVector3> points) {
        std::vector<SPositionBlock> blocks((points.size() + 3) / 4);
        int32_t i = 0;
        for (const CVector3& p : points) {
            blocks[i / 4].Set(i % 4, p);
            ++i;
        }
        // Spare lanes repeat the first point, so they cannot change the summary of the whole set.
        // A lane left at zero would sit at the eye, in front of the near plane, and could turn
        // kAllInside into kSomeOutside. An empty list has no blocks, so its missing first point is
        // not read.
        for (; i < static_cast<int32_t>(blocks.size()) * 4; ++i)
            blocks[i / 4].Set(i % 4, *points.begin());
        return blocks;
    }

    CGeometryProcessor processor;
    CMatrix4 clip;
    CMatrix4 screen;
};

TEST_F(GeometryProcessorTest, ClipTransformSummaries) {
    struct SCase {
        const char* name;
        std::vector<CVector3> points;
        int32_t summary;
    };
    // At z = 10 the view reaches from x = -10 to 10, so -50 is past the left face and 50 past the
    // right. They share no face, and a line between them crosses the view, so kAllOutside would be
    // wrong there. An empty list counts as kAllOutside.
    const SCase cases[] = {
        {"all inside", {{0, 0, 10}, {5, 2, 30}, {-3, -3, 50}, {1, 1, 2}}, kAllInside},
        {"one behind the eye", {{0, 0, 10}, {0, 0, -5}, {1, 1, 20}}, kSomeOutside},
        {"all beyond the far plane", {{0, 0, 200}, {10, 5, 300}}, kAllOutside},
        {"all left of the view", {{-50, 0, 10}, {-80, 5, 20}}, kAllOutside},
        // Outside on both sides: never all beyond one face.
        {"left and right", {{-50, 0, 10}, {50, 0, 10}}, kSomeOutside},
        {"none", {}, kAllOutside},
    };
    for (const SCase& c : cases) {
        std::vector<STransformedPoint> out(c.points.size());
        // Prefilled with set bits so that a flag the call leaves unwritten cannot pass for the
        // zero outcode of a point inside.
        std::vector<uint8_t> flags(c.points.size(), 0xFF);
        EXPECT_EQ(processor.TransformPointsClip(clip, c.points, out, flags), c.summary) << c.name;
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_EQ(flags[i], CTLPipeline::Outcode(clip, c.points[i])) << c.name << " " << i;
    }
}

TEST_F(GeometryProcessorTest, ScreenAndClipPathsAgree) {
    const auto blocks = Blocks({{0, 0, 10}, {5, 2, 30}, {-3, -3, 50}, {1, 1, 2}, {4, -6, 12}});
    std::vector<STransformedPoint> direct(8), clipped(8), terrain(8);
    std::vector<uint8_t> flags(8);
    processor.Transform(screen, blocks, direct);
    // The comparison rests on kAllInside: only with that result is the output already in screen
    // space like that of Transform.
    ASSERT_EQ(processor.TransformClip(clip, blocks, clipped, flags), kAllInside);
    processor.TransformTerrain(clip, blocks, terrain);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(direct[i].x, clipped[i].x, 1e-3f) << i;
        EXPECT_NEAR(direct[i].y, clipped[i].y, 1e-3f) << i;
        EXPECT_NEAR(direct[i].z, clipped[i].z, 1e-6f) << i;
        EXPECT_NEAR(direct[i].rhw, clipped[i].rhw, 1e-6f) << i;
        EXPECT_NEAR(terrain[i].x, clipped[i].x, 1e-3f) << i;
        EXPECT_NEAR(terrain[i].y, clipped[i].y, 1e-3f) << i;
    }
    // The view's centre lands in the screen's centre.
    EXPECT_NEAR(direct[0].x, kWidth / 2, 1e-3f);
    EXPECT_NEAR(direct[0].y, kHeight / 2, 1e-3f);

    // Crossing: clip-space output that ProjectVertices turns into the same screen points.
    const auto crossing = Blocks({{0, 0, 10}, {0, 0, -5}, {5, 2, 30}, {-3, -3, 50}});
    ASSERT_EQ(processor.TransformClip(clip, crossing, clipped, flags), kSomeOutside);
    processor.Transform(screen, crossing, direct);
    std::vector<STexturedScreenVertex> vertices(4);
    for (size_t i = 0; i < 4; ++i)
        vertices[i] = {clipped[i].x, clipped[i].y, clipped[i].z, clipped[i].rhw, 0, 0, 0, 0};
    processor.ProjectVertices(vertices);
    // Index 1 is the point behind the eye. Its w is negative, so the division gives mirrored
    // coordinates with no meaning on screen, and it is left out.
    for (size_t i : {0u, 2u, 3u}) {
        EXPECT_NEAR(vertices[i].x, direct[i].x, 1e-3f) << i;
        EXPECT_NEAR(vertices[i].y, direct[i].y, 1e-3f) << i;
    }
}

TEST_F(GeometryProcessorTest, PointFormsMatchTheBlockForms) {
    const std::vector<CVector3> points{{0, 0, 10}, {5, 2, 30}, {-3, -3, 50}};
    const auto blocks = Blocks({{0, 0, 10}, {5, 2, 30}, {-3, -3, 50}});
    std::vector<STransformedPoint> fromPoints(3), fromTransposed(3), fromBlocks(4);
    processor.TransformPoints(screen, points, fromPoints);
    processor.TransformPointsWith(Transposed(screen), points, fromTransposed);
    processor.Transform(screen, blocks, fromBlocks);
    // Compared exactly: the point forms must match the block form to the last bit. The fourth
    // block result is a padding lane and is not looked at.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fromPoints[i].x, fromBlocks[i].x);
        EXPECT_EQ(fromPoints[i].y, fromBlocks[i].y);
        EXPECT_EQ(fromTransposed[i].x, fromBlocks[i].x);
        EXPECT_EQ(fromTransposed[i].rhw, fromBlocks[i].rhw);
    }
    // Eye-space points through the stored projection land where the full matrix puts them.
    std::vector<STexturedScreenVertex> eye(3);
    for (size_t i = 0; i < 3; ++i)
        eye[i] = {points[i].x, points[i].y, points[i].z, 0, 0, 0, 0, 0};
    processor.ProjectPoints(eye);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(eye[i].x, fromPoints[i].x, 1e-3f);
        EXPECT_NEAR(eye[i].y, fromPoints[i].y, 1e-3f);
        EXPECT_NEAR(eye[i].z, fromPoints[i].z, 1e-6f);
    }
}

TEST_F(GeometryProcessorTest, ClippedTrianglesProjectInsideTheScreen) {
    // Clip-space vertices of three triangles: inside, crossing the left and
    // near faces, and wholly right of the view.
    const std::vector<CVector3> points{{0, 0, 10}, {2, 0, 10},  {0, 2, 10},  {0, 0, 10}, {-40, 0, 10},
                                       {0, 0, -5}, {50, 0, 10}, {60, 0, 10}, {50, 5, 12}};
    std::vector<STransformedPoint> out(points.size());
    std::vector<uint8_t> pointFlags(points.size());
    ASSERT_EQ(processor.TransformPointsClip(clip, points, out, pointFlags), kSomeOutside);
    CAlignedArray<STexturedScreenVertex> vertices;
    CAlignedArray<uint8_t> flags;
    vertices.SetSize(static_cast<int32_t>(points.size()));
    flags.SetSize(static_cast<int32_t>(points.size()));
    for (int32_t i = 0; i < vertices.GetSize(); ++i) {
        vertices[i] = {out[i].x, out[i].y, out[i].z, out[i].rhw, 0xFFFFFFFF, 0xFF000000, 0, 0};
        flags[i] = pointFlags[i];
    }
    const std::vector<uint16_t> indicesIn{0, 1, 2, 3, 4, 5, 6, 7, 8};
    CAlignedArray<uint16_t> indicesOut;
    // This count goes in as the 9 vertices present and comes back larger, because vertices made by
    // cutting are appended behind the originals. Indices from 9 up therefore name new vertices.
    int32_t vertexCount = vertices.GetSize();
    int32_t indexCount = 0;
    processor.ClipTriangles(vertices, flags, indicesIn, indicesOut, vertexCount, indexCount);
    // The inside triangle accounts for exactly 3 indices, so more than 3 proves that the crossing
    // triangle left at least one piece.
    ASSERT_GT(indexCount, 3);
    ASSERT_EQ(indexCount % 3, 0);
    EXPECT_EQ(indicesOut[0], 0);
    EXPECT_EQ(indicesOut[1], 1);
    EXPECT_EQ(indicesOut[2], 2);
    EXPECT_GT(vertexCount, static_cast<int32_t>(points.size()));
    for (int32_t i = 0; i < indexCount; ++i) {
        const uint16_t index = indicesOut[i];
        EXPECT_TRUE(index < 6 || index >= points.size()) << "the triangle right of the view is gone";
        ASSERT_LT(index, vertexCount);
        // Projected on a copy because triangles can share a vertex. Done in place, a shared vertex
        // would be divided a second time when its next index came up.
        STexturedScreenVertex v = vertices[index];
        processor.ProjectVertices(std::span(&v, 1));
        EXPECT_GE(v.x, -1e-2f);
        EXPECT_LE(v.x, kWidth + 1e-2f);
        EXPECT_GE(v.y, -1e-2f);
        EXPECT_LE(v.y, kHeight + 1e-2f);
        EXPECT_GE(v.z, -1e-6f);
        EXPECT_LE(v.z, 1.0f + 1e-6f);
    }
}

TEST_F(GeometryProcessorTest, ClipTrianglesSkipsIndicesPastTheVertices) {
    CAlignedArray<STexturedScreenVertex> vertices;
    CAlignedArray<uint8_t> flags;
    vertices.SetSize(3);
    flags.SetSize(3);
    for (int32_t i = 0; i < 3; ++i) {
        vertices[i] = {0, 0, 0.5f, 1, 0, 0, 0, 0};
        flags[i] = 0;
    }
    // The second triangle names vertex 700 of 3. All three of its indices must go, or the list
    // would lose its grouping by threes. Nothing is cut, so the vertex count stays at 3.
    const std::vector<uint16_t> indicesIn{0, 1, 2, 0, 1, 700};
    CAlignedArray<uint16_t> indicesOut;
    int32_t vertexCount = 3;
    int32_t indexCount = 0;
    processor.ClipTriangles(vertices, flags, indicesIn, indicesOut, vertexCount, indexCount);
    EXPECT_EQ(indexCount, 3);
    EXPECT_EQ(vertexCount, 3);
}

TEST_F(GeometryProcessorTest, SpritesExpandAroundTheirCentres) {
    const std::vector<SSpriteCentre> centres{{0, 0, 10, 1.0f}, {500, 0, 10, 1.0f}};
    std::vector<STexturedScreenVertex> corners(8);
    std::vector<uint8_t> flags(8);
    // Corners run top left, top right, bottom right, bottom left, with y growing downwards. The
    // half size is 0.1 * 800 / 2 = 40 pixels, which puts corner 0 at (360, 260); vertically 0.1 *
    // 4/3 * 300 is 40 as well.
    EXPECT_EQ(processor.ExpandSprites(Transposed(clip), std::span(centres).first(1), corners, flags), kAllInside);
    // Half size 1 at distance 10 with a 90 degree view: 1/10 of the half width.
    const float half = 0.1f * kWidth / 2;
    EXPECT_NEAR(corners[0].x, kWidth / 2 - half, 1e-2f);
    // The projection scales y by the aspect: the sprite is square in pixels.
    EXPECT_NEAR(corners[0].y, kHeight / 2 - half, 1e-2f);
    EXPECT_NEAR(corners[1].x, kWidth / 2 + half, 1e-2f);
    EXPECT_EQ(corners[1].y, corners[0].y);
    EXPECT_EQ(corners[2].x, corners[1].x);
    EXPECT_GT(corners[2].y, corners[1].y);
    EXPECT_EQ(corners[3].x, corners[0].x);
    EXPECT_EQ(corners[3].y, corners[2].y);
    EXPECT_EQ(processor.ExpandSprites(Transposed(clip), std::span(centres).last(1), corners, flags), kAllOutside);
    EXPECT_EQ(processor.ExpandSprites(Transposed(clip), centres, corners, flags), kSomeOutside);
}

TEST_F(GeometryProcessorTest, FogGoesIntoTheSpecularAlpha) {
    struct SCase {
        float distance;
        uint32_t alpha;
    };
    // Fog falls linearly between the 20 and 60 set in the fixture: alpha is 255 * (60 - distance)
    // / 40, held to 0..255. At 40 that is 127.5, rounded to 128. It replaces the old alpha 0xAB
    // and leaves the colour bits alone.
    for (const SCase& c : {SCase{5.0f, 255}, SCase{20.0f, 255}, SCase{40.0f, 128}, SCase{60.0f, 0}, SCase{90.0f, 0}}) {
        std::vector<STransformedPoint> out(1);
        processor.TransformPoints(screen, std::vector<CVector3>{{0, 0, c.distance}}, out);
        STexturedScreenVertex v{out[0].x, out[0].y, out[0].z, out[0].rhw, 0x12345678, 0xAB345678, 0, 0};
        processor.ApplyFog(std::span(&v, 1));
        EXPECT_EQ(v.specular >> 24, c.alpha) << c.distance;
        EXPECT_EQ(v.specular & 0xFFFFFF, 0x345678u);
        EXPECT_EQ(v.diffuse, 0x12345678u);
    }
}

TEST_F(GeometryProcessorTest, BoundsOfTheCountedPositionsOnly) {
    // The fifth lane onwards would widen the box if it were read.
    auto blocks = Blocks({{0, 0, 0}, {2, 4, 6}, {1, 0, 6}, {2, 4, 0}});
    blocks.push_back(Blocks({{100, 100, 100}})[0]);
    CBoundingVolume volume;
    volume.flags = CBoundingVolume::OffsetValid;
    processor.ComputeBounds(volume, blocks, 4);
    EXPECT_EQ(volume.flags, CBoundingVolume::OffsetValid | CBoundingVolume::SphereValid | CBoundingVolume::BoxValid);
    // The counted positions span (0, 0, 0) to (2, 4, 6), so the centre is (1, 2, 3). The box is
    // stored relative to that centre: boxMin.x is 0 - 1 = -1 and boxMax.z is 6 - 3 = 3. The radius
    // is half the diagonal, sqrt(1 + 4 + 9).
    EXPECT_FLOAT_EQ(volume.centre.x, 1.0f);
    EXPECT_FLOAT_EQ(volume.centre.y, 2.0f);
    EXPECT_FLOAT_EQ(volume.centre.z, 3.0f);
    EXPECT_FLOAT_EQ(volume.boxMin.x, -1.0f);
    EXPECT_FLOAT_EQ(volume.boxMax.z, 3.0f);
    EXPECT_FLOAT_EQ(volume.radius, std::sqrt(14.0f));
    // The volume classifies the same way as its positions.
    EXPECT_EQ(CTLPipeline::ClassifyVolume(clip, volume), CTLPipeline::kVolumeCrossing);

    // With no positions the sphere and box from the call before no longer hold, so their bits must
    // be cleared while OffsetValid stays.
    processor.ComputeBounds(volume, blocks, 0);
    EXPECT_EQ(volume.flags, CBoundingVolume::OffsetValid);
}

} // namespace
