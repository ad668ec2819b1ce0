#include "render/Clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr float kWidth = 200.0f;
constexpr float kHeight = 200.0f;

STexturedScreenVertex Vertex(float x, float y, float z) {
    STexturedScreenVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.rhw = 1.0f;
    v.diffuse = 0xFFFFFFFF;
    v.specular = 0xFF000000;
    return v;
}

// The flags the transform library would set for a screen vertex.
uint8_t ScreenFlags(const STexturedScreenVertex& v) {
    uint8_t f = 0;
    if (!(v.x > 0.0f))
        f |= kOutsideXMin;
    if (!(v.x <= kWidth))
        f |= kOutsideXMax;
    if (!(v.y > 0.0f))
        f |= kOutsideYMin;
    if (!(v.y <= kHeight))
        f |= kOutsideYMax;
    if (!(v.z > 0.0f))
        f |= kOutsideNear;
    if (!(v.z <= 1.0f))
        f |= kOutsideFar;
    return f;
}

// One triangle in its own arrays, clipped as the sprite draw does it.
struct SClipRun {
    CAlignedArray<STexturedScreenVertex> vertices;
    std::vector<uint8_t> flags;
    CAlignedArray<uint16_t> indices;
    int32_t vertexCount = 0;
    int32_t indexCount = -7;
    int32_t answer = -7;

    SClipRun(std::initializer_list<STexturedScreenVertex> corners, bool computeFlags = true) {
        vertices.SetSize(static_cast<int32_t>(corners.size()));
        indices.SetSize(3);
        for (const STexturedScreenVertex& v : corners) {
            vertices[vertexCount] = v;
            flags.push_back(computeFlags ? ScreenFlags(v) : 0);
            ++vertexCount;
        }
        for (uint16_t i = 0; i < 3; ++i)
            indices[i] = i;
    }
    int32_t Clip() {
        answer = ClipScreenTriangle(vertices, flags, indices, 0, vertexCount, indexCount, kWidth, kHeight);
        return answer;
    }
    // Area in x, y of the fan written over the triangle.
    float FanArea() const {
        float area = 0.0f;
        for (int32_t i = 0; i + 2 < indexCount; i += 3) {
            const auto& a = vertices[indices[i]];
            const auto& b = vertices[indices[i + 1]];
            const auto& c = vertices[indices[i + 2]];
            area += 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        }
        return area;
    }
    void ExpectFanInsideTheBox() const {
        for (int32_t i = 0; i < indexCount; ++i) {
            const auto& v = vertices[indices[i]];
            EXPECT_GE(v.x, -1e-3f);
            EXPECT_LE(v.x, kWidth + 1e-3f);
            EXPECT_GE(v.y, -1e-3f);
            EXPECT_LE(v.y, kHeight + 1e-3f);
            EXPECT_GE(v.z, -1e-6f);
            EXPECT_LE(v.z, 1.0f + 1e-6f);
        }
    }
};

TEST(ClipScreenTriangleTest, AnswersAndIndexCounts) {
    struct SCase {
        const char* name;
        STexturedScreenVertex a, b, c;
        bool computeFlags;
        int32_t answer;
        int32_t indexCount;
        float area;
    };
    const SCase cases[] = {
        {"inside", Vertex(10, 10, 0.5f), Vertex(110, 10, 0.5f), Vertex(10, 110, 0.5f), true, 0, 3, 5000.0f},
        // Without flags nothing is tested, whatever the coordinates.
        {"unflagged outside", Vertex(-10, 10, 0.5f), Vertex(500, 10, 0.5f), Vertex(10, 110, 9.0f), false, 0, 3, 0.0f},
        {"all beyond the right", Vertex(210, 10, 0.5f), Vertex(300, 10, 0.5f), Vertex(250, 110, 0.5f), true, -1, 0,
         0.0f},
        // Beyond the near face together, though the corners lie in different places in x.
        {"all in front of the near face", Vertex(-50, 10, -0.5f), Vertex(100, 10, 0.0f), Vertex(300, 110, -2.0f), true,
         -1, 0, 0.0f},
        {"cut by x > 0", Vertex(-100, 50, 0.5f), Vertex(100, 50, 0.5f), Vertex(100, 150, 0.5f), true, 1, 6, 7500.0f},
        // Beyond the top left corner: two faces make a polygon of five corners.
        {"cut at a corner", Vertex(-50, -50, 0.5f), Vertex(100, 20, 0.5f), Vertex(20, 100, 0.5f), true, 1, 9,
         5942.857f},
        // Containing the whole screen: the fan is the screen rectangle.
        {"around the screen", Vertex(-1000, -1000, 0.5f), Vertex(3000, -1000, 0.5f), Vertex(-1000, 3000, 0.5f), true, 1,
         6, 40000.0f},
        // Around the screen with z = (x + y) / 200 - 0.5: all six faces cut it
        // into the hexagon 100 <= x + y <= 300 of the screen.
        {"all six faces", Vertex(-1000, -1000, -10.5f), Vertex(3000, -1000, 9.5f), Vertex(-1000, 3000, 9.5f), true, 1,
         12, 30000.0f},
        // A triangle of no area across the screen: cut like any other, nothing to draw.
        {"degenerate line crossing", Vertex(-100, 50, 0.5f), Vertex(100, 50, 0.5f), Vertex(300, 50, 0.5f), true, 1, 9,
         0.0f},
    };
    for (const SCase& c : cases) {
        SClipRun run({c.a, c.b, c.c}, c.computeFlags);
        EXPECT_EQ(run.Clip(), c.answer) << c.name;
        EXPECT_EQ(run.indexCount, c.indexCount) << c.name;
        if (c.area > 0.0f) {
            EXPECT_NEAR(run.FanArea(), c.area, c.area * 1e-4f) << c.name;
        }
        if (c.answer == 1) {
            SCOPED_TRACE(c.name);
            run.ExpectFanInsideTheBox();
        }
    }
}

TEST(ClipScreenTriangleTest, VertexOnTheLowerFaceIsOutsideOnTheUpperInside) {
    // Corner 0 sits exactly on a face and is flagged (as rounding in the
    // library may do). On x = 0 it is outside: two vertices are made there.
    // On x = width it is inside: the polygon keeps its three corners.
    struct SCase {
        float x;
        uint8_t flag;
        int32_t newVertices;
        int32_t indexCount;
    };
    for (const SCase& c : {SCase{0.0f, kOutsideXMin, 2, 6}, SCase{kWidth, kOutsideXMax, 0, 3}}) {
        SClipRun run({Vertex(c.x, 50, 0.5f), Vertex(100, 20, 0.5f), Vertex(100, 80, 0.5f)});
        run.flags[0] = c.flag;
        EXPECT_EQ(run.Clip(), 1) << c.x;
        EXPECT_EQ(run.vertexCount - 3, c.newVertices) << c.x;
        EXPECT_EQ(run.indexCount, c.indexCount) << c.x;
    }
}

TEST(ClipScreenTriangleTest, RandomTrianglesStayWithinSevenTrianglesAndTheBox) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> xy(-400.0f, 600.0f);
    std::uniform_real_distribution<float> depth(-1.0f, 2.0f);
    int32_t largest = 0;
    for (int i = 0; i < 2000; ++i) {
        SClipRun run({Vertex(xy(rng), xy(rng), depth(rng)), Vertex(xy(rng), xy(rng), depth(rng)),
                      Vertex(xy(rng), xy(rng), depth(rng))});
        run.Clip();
        ASSERT_LE(run.indexCount, 21);
        ASSERT_LE(run.vertexCount, 3 + 2 * 6);
        ASSERT_EQ(run.indexCount % 3, 0);
        largest = std::max(largest, run.indexCount);
        run.ExpectFanInsideTheBox();
    }
    EXPECT_GE(largest, 15);
}

TEST(ClipScreenTriangleTest, IndexListGrowsForTheFan) {
    // The triangle is the whole list (3 entries); its fan of 12 indices makes the list grow.
    SClipRun run({Vertex(-1000, -1000, -10.5f), Vertex(3000, -1000, 9.5f), Vertex(-1000, 3000, 9.5f)});
    ASSERT_EQ(run.indices.GetSize(), 3);
    EXPECT_EQ(run.Clip(), 1);
    EXPECT_EQ(run.indexCount, 12);
    EXPECT_GE(run.indices.GetSize(), 12);
}

TEST(ClipScreenTriangleTest, VertexArrayGrowsFromItsCount) {
    SClipRun run({Vertex(-100, 50, 0.5f), Vertex(100, 50, 0.5f), Vertex(100, 150, 0.5f)});
    ASSERT_EQ(run.vertices.GetSize(), 3);
    run.Clip();
    EXPECT_EQ(run.vertexCount, 5);
    EXPECT_GE(run.vertices.GetSize(), 5);
}

TEST(ClipScreenTriangleTest, RefusesWhatItCannotIndex) {
    // New vertices past 65535 cannot be named by 16-bit indices.
    SClipRun full({Vertex(-100, 50, 0.5f), Vertex(100, 50, 0.5f), Vertex(100, 150, 0.5f)});
    full.vertexCount = 65535;
    full.flags.resize(65535, 0);
    EXPECT_EQ(full.Clip(), -1);
    EXPECT_EQ(full.indexCount, 0);

    // A corner past the vertex count.
    SClipRun stray({Vertex(-100, 50, 0.5f), Vertex(100, 50, 0.5f), Vertex(100, 150, 0.5f)});
    stray.indices[2] = 9;
    EXPECT_EQ(stray.Clip(), -1);

    // A triangle position past the index list.
    SClipRun late({Vertex(-100, 50, 0.5f), Vertex(100, 50, 0.5f), Vertex(100, 150, 0.5f)});
    int32_t count = 0;
    EXPECT_EQ(ClipScreenTriangle(late.vertices, late.flags, late.indices, 1, late.vertexCount, count, kWidth, kHeight),
              -1);
    EXPECT_EQ(count, 0);
}

TEST(ClipScreenTriangleTest, NewVerticesInterpolateEveryField) {
    STexturedScreenVertex a = Vertex(-100, 50, 0.2f);
    a.rhw = 0.5f;
    a.diffuse = 0x00000000;
    a.specular = 0xFF00FF00;
    a.u = 0.0f;
    a.v = 1.0f;
    STexturedScreenVertex b = Vertex(100, 50, 0.6f);
    b.rhw = 1.5f;
    b.diffuse = 0xFFFFFFFF;
    b.specular = 0x00FF00FF;
    b.u = 1.0f;
    b.v = 0.0f;
    SClipRun run({a, b, Vertex(100, 150, 0.6f)});
    run.Clip();
    // The edge a-b meets x = 0 half way.
    const STexturedScreenVertex& m = run.vertices[3];
    EXPECT_FLOAT_EQ(m.x, 0.0f);
    EXPECT_FLOAT_EQ(m.y, 50.0f);
    EXPECT_FLOAT_EQ(m.z, 0.4f);
    EXPECT_FLOAT_EQ(m.rhw, 1.0f);
    EXPECT_FLOAT_EQ(m.u, 0.5f);
    EXPECT_FLOAT_EQ(m.v, 0.5f);
    // 127.5 rounds to the even 128 from below and to 127 from above.
    EXPECT_EQ(m.diffuse, 0x80808080u);
    EXPECT_EQ(m.specular, 0x7F807F80u);
}

TEST(LerpColourTest, ChannelsRoundToNearestEven) {
    struct SCase {
        uint32_t p, q;
        float t;
        uint32_t expected;
    };
    const SCase cases[] = {
        {0x00000000, 0xFFFFFFFF, 0.5f, 0x80808080}, {0xFFFFFFFF, 0x00000000, 0.5f, 0x7F7F7F7F},
        {0x10203040, 0x10203040, 0.3f, 0x10203040}, {0x00000000, 0x0A000014, 0.25f, 0x02000005},
        {0x12345678, 0x9ABCDEF0, 0.0f, 0x12345678}, {0x12345678, 0x9ABCDEF0, 1.0f, 0x9ABCDEF0},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(LerpColour(c.p, c.q, c.t), c.expected) << std::hex << c.p << " " << c.q << " " << c.t;
}

// ---------------------------------------------------------------------------

// A 10 x 10 box on the ground: origin (0, 0, 0), U along x, V along y,
// projected straight down from the point (0, 0, 10) with size 10: the depth
// plane lies at z = 10 - 3.3 and everything below it counts.
class DecalClipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        CMatrix4 box{};
        for (auto& row : box.m)
            for (float& v : row)
                v = 0.0f;
        box.m[0][2] = 10.0f; // U end (10, 0, 0)
        box.m[1][0] = 10.0f; // V end (0, 10, 0)
        clipper.Begin(positions, texCoords, indices, box, {0.0f, 0.0f, -2.0f}, {0.0f, 0.0f, 10.0f}, 10.0f);
    }

    float UvArea() const {
        float area = 0.0f;
        for (int32_t i = 0; i + 2 < clipper.GetIndexCount(); i += 3) {
            const STexCoord& a = texCoords[indices[i]];
            const STexCoord& b = texCoords[indices[i + 1]];
            const STexCoord& c = texCoords[indices[i + 2]];
            area += 0.5f * std::fabs((b.u - a.u) * (c.v - a.v) - (c.u - a.u) * (b.v - a.v));
        }
        return area;
    }

    CDecalClipper clipper;
    CAlignedArray<SPositionBlock> positions;
    CAlignedArray<STexCoord> texCoords;
    CAlignedArray<uint16_t> indices;
};

TEST_F(DecalClipperTest, CoordinatesRunFromTheOriginToTheAxisEnds) {
    EXPECT_FLOAT_EQ(clipper.GetU({10.0f, 3.0f, 0.0f}), 1.0f);
    EXPECT_FLOAT_EQ(clipper.GetV({4.0f, 10.0f, 0.0f}), 1.0f);
    EXPECT_FLOAT_EQ(clipper.GetU({5.0f, 0.0f, 7.0f}), 0.5f);
    EXPECT_FLOAT_EQ(clipper.GetDirectionOverZ().z, -1.0f);
}

TEST_F(DecalClipperTest, TriangleInsideIsAppendedAsItIs) {
    clipper.Reserve(1);
    clipper.AddTriangle({1.0f, 1.0f, 0.0f}, {5.0f, 1.0f, 0.0f}, {1.0f, 6.0f, 0.0f});
    ASSERT_EQ(clipper.GetVertexCount(), 3);
    ASSERT_EQ(clipper.GetIndexCount(), 3);
    EXPECT_EQ(positions[0].x[1], 5.0f);
    EXPECT_EQ(positions[0].y[2], 6.0f);
    EXPECT_FLOAT_EQ(texCoords[1].u, 0.5f);
    EXPECT_FLOAT_EQ(texCoords[2].v, 0.6f);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[2], 2);
}

TEST_F(DecalClipperTest, TriangleBehindTheDepthPlaneAddsNothing) {
    clipper.Reserve(1);
    clipper.AddTriangle({1.0f, 1.0f, 8.0f}, {5.0f, 1.0f, 8.0f}, {1.0f, 6.0f, 9.0f});
    EXPECT_EQ(clipper.GetVertexCount(), 0);
    EXPECT_EQ(clipper.GetIndexCount(), 0);
}

TEST_F(DecalClipperTest, TriangleCrossingUEqualOneIsCutThere) {
    clipper.Reserve(1);
    clipper.AddTriangle({5.0f, 2.0f, 0.0f}, {15.0f, 2.0f, 0.0f}, {5.0f, 8.0f, 0.0f});
    ASSERT_GT(clipper.GetVertexCount(), 0);
    int32_t onEdge = 0;
    for (int32_t i = 0; i < clipper.GetVertexCount(); ++i) {
        EXPECT_LE(texCoords[i].u, 1.0f);
        if (texCoords[i].u == 1.0f) {
            ++onEdge;
            EXPECT_FLOAT_EQ(positions[i / 4].x[i % 4], 10.0f);
        }
    }
    EXPECT_GE(onEdge, 2);
    // The part inside: the quadrilateral (5,2) (10,2) (10,5) (5,8), 22.5 in x, y, 0.225 in u, v.
    EXPECT_NEAR(UvArea(), 0.225f, 1e-6f);
}

TEST_F(DecalClipperTest, TriangleAroundTheBoxBecomesTheUnitSquareBeyondTheReservation) {
    // One triangle reserved; the cuts make several.
    clipper.Reserve(1);
    clipper.AddTriangle({-50.0f, -50.0f, 0.0f}, {100.0f, -50.0f, 0.0f}, {-50.0f, 100.0f, 0.0f});
    EXPECT_GT(clipper.GetVertexCount(), 3);
    EXPECT_NEAR(UvArea(), 1.0f, 1e-5f);
    for (int32_t i = 0; i < clipper.GetVertexCount(); ++i) {
        EXPECT_GE(texCoords[i].u, -1e-6f);
        EXPECT_LE(texCoords[i].u, 1.0f + 1e-6f);
        EXPECT_GE(texCoords[i].v, -1e-6f);
        EXPECT_LE(texCoords[i].v, 1.0f + 1e-6f);
    }
}

TEST_F(DecalClipperTest, FinishTrimsAndRepeatsTheFirstVertex) {
    struct SCase {
        int32_t triangles;
        int32_t blocks;
    };
    for (const SCase& c : {SCase{1, 1}, SCase{2, 2}, SCase{4, 3}}) {
        SetUp();
        clipper.Reserve(8);
        for (int32_t t = 0; t < c.triangles; ++t)
            clipper.AddTriangle({1.0f + t, 1.0f, 0.0f}, {2.0f + t, 1.0f, 0.0f}, {1.0f + t, 2.0f, 0.0f});
        const int32_t vertices = clipper.GetVertexCount();
        ASSERT_EQ(vertices, 3 * c.triangles);
        clipper.Finish();
        EXPECT_EQ(positions.GetSize(), c.blocks);
        EXPECT_EQ(indices.GetSize(), 3 * c.triangles);
        EXPECT_EQ(texCoords.GetSize(), 4 * c.blocks);
        for (int32_t lane = vertices; lane < 4 * c.blocks; ++lane) {
            EXPECT_EQ(positions[lane / 4].x[lane % 4], 1.0f) << lane;
            EXPECT_EQ(positions[lane / 4].y[lane % 4], 1.0f) << lane;
            EXPECT_EQ(texCoords[lane].u, texCoords[0].u) << lane;
        }
        // Finish forgets the arrays: further triangles do not reach them.
        clipper.AddTriangle({1.0f, 1.0f, 0.0f}, {2.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 0.0f});
        EXPECT_EQ(indices.GetSize(), 3 * c.triangles);
    }
}

TEST_F(DecalClipperTest, SphereInBox) {
    struct SCase {
        const char* name;
        CVector3 centre;
        float radius;
        bool expected;
    };
    // |V axis| = 0.1, so a radius of 10 spans one unit of v.
    const SCase cases[] = {
        {"inside", {5.0f, 5.0f, 0.0f}, 1.0f, true},
        {"touching from beyond v = 1", {5.0f, 20.0f, 0.0f}, 10.0f, true},
        {"just beyond v = 1", {5.0f, 20.5f, 0.0f}, 10.0f, false},
        {"just below u = 0", {-10.5f, 5.0f, 0.0f}, 10.0f, false},
        {"far above: depth is not tested", {5.0f, 5.0f, 1000.0f}, 1.0f, true},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(clipper.SphereInBox(c.centre, c.radius), c.expected) << c.name;
}

TEST(DecalClipperLimitTest, StopsAtSixteenBitIndices) {
    CDecalClipper clipper;
    CAlignedArray<SPositionBlock> positions;
    CAlignedArray<STexCoord> texCoords;
    CAlignedArray<uint16_t> indices;
    CMatrix4 box{};
    box.m[0][2] = 10.0f;
    box.m[1][0] = 10.0f;
    box.m[0][0] = 0.0f;
    box.m[1][1] = 0.0f;
    box.m[2][2] = 0.0f;
    box.m[3][3] = 0.0f;
    clipper.Begin(positions, texCoords, indices, box, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 10.0f}, 10.0f);
    clipper.Reserve(30000);
    for (int32_t t = 0; t < 30000; ++t)
        clipper.AddTriangle({1.0f, 1.0f, 0.0f}, {2.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 0.0f});
    EXPECT_EQ(clipper.GetVertexCount(), 65535);
    EXPECT_EQ(indices[clipper.GetIndexCount() - 1], 65534);
}

} // namespace
