// Interface figures on the recording device: the builders' meshes, the
// projection onto the 800 x 600 virtual screen at any depth, texel-centre
// coordinates, and the draw through the renderer's pipeline.

#include "ui/I3DFigure.h"

#include "app/GameSettings.h"
#include "models/FigureClientSpecific.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/Material.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/Visualizator3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// The base size for builds that are meant to succeed; zero and NaN are refused, as
// ABaseSizeOfZeroIsRefused checks.
constexpr float kBase = 100.0f;
// Tolerance in screen pixels for vertices that have been through the whole projection, where float
// rounding adds up.
constexpr float kPixel = 0.01f;

// The renderer on the recording device with the interface camera applied:
// the horizontal field of view 2 pi / 7 over an 800 x 600 view, looking
// along +z from the origin.
class InterfaceRenderer {
public:
    // The projection source goes in first, so it is in place before anything below can ask for it.
    // The scene begun here stays open until the destructor, so a test can draw at any point in
    // between.
    InterfaceRenderer() {
        SetProjectionSource([](float& nearPlane, float& farPlane, float& fieldOfView) {
            nearPlane = 1.0f;
            farPlane = 1000.0f;
            fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        });
        settings.FullScreen = 0;
        renderer.Create(&window, settings);
        renderer.SetActive(true);
        renderer.ApplyCamera({0, 0, 800, 600}, 0.0f);
        renderer.BeginScene();
    }
    // Undoes the constructor in reverse. The projection source is set through a free function and
    // not held by this object, so it is reset here to keep it from reaching the next test.
    ~InterfaceRenderer() {
        renderer.EndScene();
        renderer.Destroy();
        SetProjectionSource(nullptr);
    }
    // A copy would end the scene and destroy the renderer a second time.
    InterfaceRenderer(const InterfaceRenderer&) = delete;
    InterfaceRenderer& operator=(const InterfaceRenderer&) = delete;

    // Hands out the device's own list, so a test clears it through this reference just before the
    // draw it wants to look at. It needs the device that the constructor's Create made.
    std::vector<platform::SRecordedDraw>& Draws() { return recording.backend.lastDevice->draws; }

    // Members are built in this order and destroyed in reverse, so the recording backend is in
    // place before the window and renderer exist and outlasts them both.
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    CVisualizator3D renderer;
};

// An interface figure with its drawing companion, as the figure manager makes it on a client.
struct SFigure {
    // Declared before the figure that is given its address, so it is still alive when the figure
    // is destroyed.
    CFigureClientSpecific companion;
    CI3DFigure figure;

    SFigure() {
        companion.Create();
        figure.Create();
        figure.AttachSpecific(&companion);
    }
    ~SFigure() { figure.Destroy(); }
};

// Starts inside out, so the first vertex sets all four sides. With no vertices it stays that way,
// which is why the caller makes sure something was drawn before measuring.
struct SExtent {
    float left = std::numeric_limits<float>::max();
    float top = std::numeric_limits<float>::max();
    float right = std::numeric_limits<float>::lowest();
    float bottom = std::numeric_limits<float>::lowest();
};

// The screen extent of every vertex the draws sent.
SExtent ExtentOf(const std::vector<platform::SRecordedDraw>& draws) {
    SExtent extent;
    for (const platform::SRecordedDraw& draw : draws) {
        EXPECT_EQ(draw.format, STexturedScreenVertex::kFormat);
        for (uint32_t i = 0; i < draw.vertexCount; ++i) {
            // Goes through the vertices and not the indices, so a vertex that no triangle uses
            // would widen the extent too.
            const auto v = draw.Vertex<STexturedScreenVertex>(i);
            extent.left = std::min(extent.left, v.x);
            extent.top = std::min(extent.top, v.y);
            extent.right = std::max(extent.right, v.x);
            extent.bottom = std::max(extent.bottom, v.y);
        }
    }
    return extent;
}

// The virtual point where a stored mesh point of the figure shows.
CVector3 VirtualOf(const CI3DFigure& figure, int32_t point) {
    // Positions are stored in blocks of four: point 5 is entry 1 of block 1.
    const CVector3 stored = figure.ownPositions[point / 4].Get(point % 4);
    // Rebuilds the camera-space point from the two diagonal scale entries and the figure's
    // position. The depth is the figure's own, as its mesh is taken to lie flat in one plane
    // facing the camera.
    const CVector3 camera{figure.localPosition.x + stored.x * figure.scaleMatrix.m[0][0],
                          figure.localPosition.y + stored.y * figure.scaleMatrix.m[1][1], figure.localPosition.z};
    return CameraToInterface(camera);
}

// ---- Projection and placement ----

TEST(I3DFigureTest, QuadCoversTheSamePixelsAtEveryDepth) {
    InterfaceRenderer r;
    struct SRow {
        float x1, y1, x2, y2;
    };
    const SRow rows[] = {{0, 0, 800, 600}, {100, 50, 300, 250}, {620, 480, 780, 590}};
    for (const SRow& row : rows) {
        // A perspective view shrinks what lies further away, so the builder has to enlarge the
        // quad with depth for the same pixels to be covered at 5 and at 40.
        for (const float depth : {5.0f, 10.0f, 40.0f}) {
            SCOPED_TRACE(testing::Message()
                         << row.x1 << "," << row.y1 << "-" << row.x2 << "," << row.y2 << " at depth " << depth);
            SFigure f;
            ASSERT_TRUE(f.figure.SetQuad(depth, kBase, row.x1, row.y1, row.x2, row.y2, 0, 0, 256, 256));
            r.Draws().clear();
            EXPECT_EQ(f.figure.Draw(r.renderer), 1);
            ASSERT_FALSE(r.Draws().empty()) << "the quad faces the camera and is drawn";
            const SExtent extent = ExtentOf(r.Draws());
            EXPECT_NEAR(extent.left, row.x1, kPixel);
            EXPECT_NEAR(extent.top, row.y1, kPixel);
            EXPECT_NEAR(extent.right, row.x2, kPixel);
            EXPECT_NEAR(extent.bottom, row.y2, kPixel);
        }
    }
}

TEST(I3DFigureTest, ScreenPositionRoundTrips) {
    // The last point is outside the 800 x 600 screen and closer than a depth of 1, so the
    // conversion must neither clamp to the screen nor keep to a least depth.
    const CVector3 points[] = {{0, 0, 10}, {400, 300, 5}, {800, 600, 1}, {123.5f, 456.25f, 37}, {-50, 700, 0.5f}};
    for (const CVector3& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y << ", " << p.z);
        CI3DFigure figure;
        figure.Create();
        figure.SetScreenPosition(p.x, p.y, p.z);
        const CVector3 back = figure.GetScreenPosition();
        EXPECT_NEAR(back.x, p.x, 1e-3f);
        EXPECT_NEAR(back.y, p.y, 1e-3f);
        EXPECT_FLOAT_EQ(back.z, p.z);
        figure.Destroy();
    }
}

TEST(I3DFigureTest, ScaleSetsTheDiagonalAndScaleYOnlyItsSecondEntry) {
    CI3DFigure figure;
    figure.Create();
    // The order matters: SetScale writes the second entry as well, so calling it after SetScaleY
    // would replace the 4 with 2.5. GetScale must still give 2.5 afterwards, so it can't be read
    // from that second entry.
    figure.SetScale(2.5f);
    figure.SetScaleY(4.0f);
    EXPECT_FLOAT_EQ(figure.GetScale(), 2.5f);
    EXPECT_FLOAT_EQ(figure.scaleMatrix.m[0][0], 2.5f);
    EXPECT_FLOAT_EQ(figure.scaleMatrix.m[1][1], 4.0f);
    EXPECT_FLOAT_EQ(figure.scaleMatrix.m[2][2], 2.5f);
    EXPECT_FLOAT_EQ(figure.scaleMatrix.m[3][3], 1.0f);
    figure.Destroy();
}

// ---- Texture coordinates ----

TEST(I3DFigureTest, TextureCoordinatesSampleTexelCentres) {
    CI3DFigure figure;
    figure.Create();
    ASSERT_TRUE(figure.SetQuad(10, kBase, 0, 0, 800, 600, 0, 0, 256, 256));
    ASSERT_EQ(figure.ownTexCoords.GetSize(), 4);
    // Half a texel of a 256-texel texture: 0.5 / 256 = 1 / 512.
    constexpr float kHalf = 1.0f / 512.0f;
    // Left-top, left-bottom, right-top, right-bottom.
    const STexCoord expected[4] = {{kHalf, 1 - kHalf}, {kHalf, -kHalf}, {1 + kHalf, 1 - kHalf}, {1 + kHalf, -kHalf}};
    for (int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(figure.ownTexCoords[k].u, expected[k].u);
        EXPECT_FLOAT_EQ(figure.ownTexCoords[k].v, expected[k].v);
    }
    figure.Destroy();
}

TEST(I3DFigureTest, MirroredRectangleShowsTheSameTexelsFlipped) {
    // Texels 16..47 left to right, then the same rectangle given right to left.
    CI3DFigure plain;
    plain.Create();
    ASSERT_TRUE(plain.SetQuad(10, kBase, 0, 0, 100, 100, 16, 0, 48, 32));
    CI3DFigure mirrored;
    mirrored.Create();
    // Adding half a texel to 48, as for the plain quad, would put the left edge at 48.5 and pixel
    // 0 would show texel 48, which is not in the rectangle. The mirrored quad therefore needs its
    // columns shifted by one texel to start at 47.
    ASSERT_TRUE(mirrored.SetQuad(10, kBase, 0, 0, 100, 100, 48, 0, 16, 32));
    // Corner 0 is on the screen's left, corner 2 on its right. Shown on as
    // many pixels as texels, pixel k samples at its left edge, k / 32 of the
    // way across: the plain quad shows texels 16..47, the mirrored one 47..16.
    const auto texelAt = [](const CI3DFigure& figure, int32_t pixel) {
        const float share = static_cast<float>(pixel) / 32.0f;
        const float u = figure.ownTexCoords[0].u + (figure.ownTexCoords[2].u - figure.ownTexCoords[0].u) * share;
        // The plain quad's left edge is at 16.5 texels, so pixel 3 lands on 19.5 and the floor
        // gives 19. Sampling at centres keeps half a texel between the value and the next whole
        // number, so float rounding can't tip the floor.
        return static_cast<int32_t>(std::floor(u * 256.0f));
    };
    for (int32_t pixel = 0; pixel < 32; ++pixel) {
        EXPECT_EQ(texelAt(plain, pixel), 16 + pixel);
        EXPECT_EQ(texelAt(mirrored, pixel), 47 - pixel);
    }
    EXPECT_FLOAT_EQ(mirrored.ownTexCoords[0].v, plain.ownTexCoords[0].v) << "rows are not moved";
    plain.Destroy();
    mirrored.Destroy();
}

// ---- Builders ----

TEST(I3DFigureTest, GridHasAPointPerCrossingAndTheWholeTextureInEveryCell) {
    CI3DFigure figure;
    figure.Create();
    // 8 by 4 cells have 9 by 5 crossings, and 45 points need 12 blocks of four, with three entries
    // spare. The area is 800 wide and 400 high, so each cell is 100 by 100.
    ASSERT_TRUE(figure.SetGrid(10, kBase, 0, 100, 800, 500, 0, 0, 64, 64, 8, 4));
    EXPECT_EQ(figure.ownPositions.GetSize(), 12) << "45 points in whole blocks";
    EXPECT_EQ(figure.ownCorners.GetSize(), 32 * 4);
    EXPECT_EQ(figure.ownIndices.GetSize(), 32 * 6);
    EXPECT_EQ(figure.indices.size(), 32u * 6) << "committed";
    for (int32_t j = 0; j <= 4; ++j)
        for (int32_t i = 0; i <= 8; ++i) {
            // Points are stored row by row, nine to a row, so crossing (3, 2) is point 2 * 9 + 3 =
            // 21.
            const CVector3 at = VirtualOf(figure, j * 9 + i);
            EXPECT_NEAR(at.x, 100.0f * i, 1e-3f) << i << "," << j;
            EXPECT_NEAR(at.y, 100.0f + 100.0f * j, 1e-3f) << i << "," << j;
        }
    // Cell (3, 2): its corners are the grid points round it, in the quad's
    // corner order, each with the texture rectangle's matching corner.
    const int32_t cell = 2 * 8 + 3;
    const int32_t p = 2 * 9 + 3;
    // For p = 21 these are points 21, 30, 22 and 31: left-top, left-bottom, right-top,
    // right-bottom, since adding 9 goes one row down.
    const int32_t points[4] = {p, p + 9, p + 1, p + 10};
    for (int32_t k = 0; k < 4; ++k) {
        const SFigureCorner& corner = figure.ownCorners[4 * cell + k];
        EXPECT_EQ(corner.position, points[k]);
        // Neighbouring cells share positions but need different texture corners at them. A corner
        // therefore pairs a position with a texture coordinate, and all cells reuse the same four
        // coordinates.
        EXPECT_EQ(corner.texCoord, k);
        EXPECT_EQ(corner.colour, 0);
    }
    const uint16_t c = static_cast<uint16_t>(4 * cell);
    const std::vector<uint16_t> triangles(figure.ownIndices.GetData() + 6 * cell,
                                          figure.ownIndices.GetData() + 6 * cell + 6);
    // Cell 19 starts at corner 76, so its triangles are 76, 77, 78 and 77, 79, 78. Both turn the
    // same way and share the diagonal from 77 to 78.
    EXPECT_EQ(triangles, (std::vector<uint16_t>{c, static_cast<uint16_t>(c + 1), static_cast<uint16_t>(c + 2),
                                                static_cast<uint16_t>(c + 1), static_cast<uint16_t>(c + 3),
                                                static_cast<uint16_t>(c + 2)}));
    figure.Destroy();
}

TEST(I3DFigureTest, FrameStripsRunFromTheOuterEdgeInwards) {
    CI3DFigure figure;
    figure.Create();
    ASSERT_TRUE(figure.SetFrame(10, kBase, 100, 100, 300, 200, 10, 0, 0, 32, 8));
    // Four strips of four corners each. With a border of 10, the inner outline runs from 110 to
    // 290 across and from 110 to 190 down, so the strips meet in mitred corners.
    ASSERT_EQ(figure.ownCorners.GetSize(), 16);
    // The top strip: outer top-left, inner top-left, outer top-right, inner top-right.
    const CVector3 expected[4] = {{100, 100, 0}, {110, 110, 0}, {300, 100, 0}, {290, 110, 0}};
    for (int32_t k = 0; k < 4; ++k) {
        const SFigureCorner& corner = figure.ownCorners[k];
        const CVector3 at = VirtualOf(figure, corner.position);
        EXPECT_NEAR(at.x, expected[k].x, 1e-3f) << k;
        EXPECT_NEAR(at.y, expected[k].y, 1e-3f) << k;
        EXPECT_EQ(corner.texCoord, k) << "the texture's top row lies on the outer edge";
    }
    // The left strip wraps round to the first two points.
    EXPECT_EQ(figure.ownCorners[14].position, 0);
    EXPECT_EQ(figure.ownCorners[15].position, 1);
    figure.Destroy();
}

TEST(I3DFigureTest, SlicedFrameInsetsTheTextureByTheBordersShare) {
    CI3DFigure figure;
    figure.Create();
    ASSERT_TRUE(figure.SetSlicedFrame(10, kBase, 0, 0, 200, 100, 10, 0, 0, 64, 32));
    ASSERT_EQ(figure.ownTexCoords.GetSize(), 8);
    // 10 of 200 units across is 3.2 of 64 texels; 10 of 100 down is 3.2 of 32.
    const STexCoord inner[4] = {TexelToTexCoord(3.2f, 3.2f), TexelToTexCoord(3.2f, 28.8f), TexelToTexCoord(60.8f, 3.2f),
                                TexelToTexCoord(60.8f, 28.8f)};
    // The four outer coordinates come first, so the inner ones start at entry 4, in the quad's
    // corner order.
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(figure.ownTexCoords[4 + k].u, inner[k].u, 1e-6f) << k;
        EXPECT_NEAR(figure.ownTexCoords[4 + k].v, inner[k].v, 1e-6f) << k;
    }
    EXPECT_EQ(figure.ownIndices.GetSize(), 24) << "eight triangles round an empty middle";
    figure.Destroy();
}

TEST(I3DFigureTest, TriangleStandsOnItsFirstPoint) {
    CI3DFigure figure;
    figure.Create();
    // The figure is placed at the first point, and the others are stored relative to it; VirtualOf
    // adds the position back, so points 1 and 2 come out at their own screen places.
    ASSERT_TRUE(figure.SetTriangle(10, kBase, 50, 60, 150, 60, 50, 160, 0, 0, 16, 0, 0, 16));
    const CVector3 position = figure.GetScreenPosition();
    EXPECT_NEAR(position.x, 50.0f, 1e-3f);
    EXPECT_NEAR(position.y, 60.0f, 1e-3f);
    EXPECT_NEAR(VirtualOf(figure, 1).x, 150.0f, 1e-3f);
    EXPECT_NEAR(VirtualOf(figure, 2).y, 160.0f, 1e-3f);
    // Three points leave the fourth entry of the block spare, and it must be filled with zero.
    EXPECT_EQ(figure.ownPositions[0].Get(3).x, 0.0f);
    EXPECT_EQ(figure.ownIndices.GetSize(), 3);
    figure.Destroy();
}

// Disc and ring counts the storage cannot take in whole blocks are stored in
// blocks rounded up; counts below three or beyond 16-bit indices are refused.
TEST(I3DFigureTest, DiscAndRingCountsAreStoredInWholeBlocksOrRefused) {
    // The expected sizes apply only to rows with built set; a refused row is checked against the
    // quad that was there before it.
    struct SRow {
        const char* name;
        bool ring;
        int32_t segments;
        bool built;
        int32_t blocks;
        int32_t corners;
        int32_t indices;
    };
    // A disc of n has n corners and n - 2 triangles, with no centre point: 6 gives 6 corners and
    // 12 indices. A ring of n has 2n points, 4n corners and 6n indices: 5 gives 10 points in 3
    // blocks, 20 corners and 30 indices. A ring of 16385 would need 65540 corners, more than the
    // 65536 that 16-bit indices can name.
    const SRow rows[] = {
        {"disc of 8", false, 8, true, 2, 8, 18},   {"disc of 6 (not a multiple of 4)", false, 6, true, 2, 6, 12},
        {"disc of 3", false, 3, true, 1, 3, 3},    {"disc of 2", false, 2, false, 0, 0, 0},
        {"disc of -4", false, -4, false, 0, 0, 0}, {"disc beyond 16-bit indices", false, 65537, false, 0, 0, 0},
        {"ring of 8", true, 8, true, 4, 32, 48},   {"ring of 5 (odd)", true, 5, true, 3, 20, 30},
        {"ring of 1", true, 1, false, 0, 0, 0},    {"ring beyond 16-bit indices", true, 16385, false, 0, 0, 0},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CI3DFigure figure;
        figure.Create();
        // A quad first: a refused build must leave it as it was.
        ASSERT_TRUE(figure.SetQuad(7, kBase, 0, 0, 10, 10, 0, 0, 8, 8));
        const bool built = row.ring ? figure.SetRing(10, kBase, 400, 300, 100, row.segments, 20, 0, 0, 64, 16)
                                    : figure.SetDisc(10, kBase, 400, 300, 100, row.segments, 32, 32, 30);
        EXPECT_EQ(built, row.built);
        if (!row.built) {
            // One block, four corners and depth 7 are the quad's own values, so a refusal must
            // come before the builder changes either the mesh or the position.
            EXPECT_EQ(figure.ownPositions.GetSize(), 1);
            EXPECT_EQ(figure.ownCorners.GetSize(), 4);
            EXPECT_NEAR(figure.GetScreenPosition().z, 7.0f, 1e-5f);
            figure.Destroy();
            continue;
        }
        EXPECT_EQ(figure.ownPositions.GetSize(), row.blocks);
        EXPECT_EQ(figure.ownCorners.GetSize(), row.corners);
        EXPECT_EQ(figure.ownIndices.GetSize(), row.indices);
        // Every corner names a stored point, and those lie on their circles.
        const int32_t points = row.ring ? 2 * row.segments : row.segments;
        for (int32_t c = 0; c < figure.ownCorners.GetSize(); ++c) {
            const SFigureCorner& corner = figure.ownCorners[c];
            // Compared with the points in use and not with the room in the blocks: a ring of 5
            // fills 10 of 12 entries, and no corner may name the two spare ones.
            ASSERT_LT(corner.position, points);
            ASSERT_LT(corner.texCoord, figure.ownTexCoords.GetSize());
            const CVector3 at = VirtualOf(figure, corner.position);
            const float radius = std::hypot(at.x - 400.0f, at.y - 300.0f);
            // Ring points alternate outer, inner, so the odd ones lie on the inner circle, at 100
            // - 20 = 80.
            const bool inner = row.ring && corner.position % 2 == 1;
            EXPECT_NEAR(radius, inner ? 80.0f : 100.0f, 1e-2f) << "corner " << c;
        }
        for (int32_t i = 0; i < figure.ownIndices.GetSize(); ++i)
            ASSERT_LT(figure.ownIndices[i], figure.ownCorners.GetSize());
        figure.Destroy();
    }
}

// Every builder's triangles turn the way the renderer's own screen pictures
// do (left-top, left-bottom, right-top), which the cull mode keeps: a figure
// wound the other way would vanish on a real device.
TEST(I3DFigureTest, EveryBuilderWindsItsTrianglesTheWayTheCullModeKeeps) {
    InterfaceRenderer r;
    struct SRow {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing. Each returns
        // its builder's result, so a refused build fails the row before anything is drawn.
        bool (*build)(CI3DFigure&);
    };
    // Mirroring swaps only the texture's columns, so the mirrored quad must wind like the plain
    // one. The triangle's points are given in left-top, left-bottom, right-top order, the one that
    // is kept.
    const SRow rows[] = {
        {"quad", [](CI3DFigure& f) { return f.SetQuad(10, kBase, 100, 100, 300, 200, 0, 0, 64, 64); }},
        {"mirrored quad", [](CI3DFigure& f) { return f.SetQuad(10, kBase, 100, 100, 300, 200, 64, 0, 0, 64); }},
        {"grid", [](CI3DFigure& f) { return f.SetGrid(10, kBase, 100, 100, 500, 300, 0, 0, 64, 64, 4, 2); }},
        {"frame", [](CI3DFigure& f) { return f.SetFrame(10, kBase, 100, 100, 500, 300, 12, 0, 0, 64, 8); }},
        {"sliced frame",
         [](CI3DFigure& f) { return f.SetSlicedFrame(10, kBase, 100, 100, 500, 300, 12, 0, 0, 64, 64); }},
        {"disc", [](CI3DFigure& f) { return f.SetDisc(10, kBase, 400, 300, 100, 12, 32, 32, 30); }},
        {"ring", [](CI3DFigure& f) { return f.SetRing(10, kBase, 400, 300, 100, 12, 20, 0, 0, 64, 16); }},
        {"triangle",
         [](CI3DFigure& f) { return f.SetTriangle(10, kBase, 100, 100, 100, 200, 200, 100, 0, 0, 0, 16, 16, 0); }},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SFigure f;
        ASSERT_TRUE(row.build(f.figure));
        r.Draws().clear();
        f.figure.Draw(r.renderer);
        ASSERT_FALSE(r.Draws().empty());
        int32_t triangles = 0;
        for (const platform::SRecordedDraw& draw : r.Draws())
            for (size_t i = 0; i + 2 < draw.indices.size(); i += 3) {
                const auto a = draw.Vertex<STexturedScreenVertex>(draw.indices[i]);
                const auto b = draw.Vertex<STexturedScreenVertex>(draw.indices[i + 1]);
                const auto c = draw.Vertex<STexturedScreenVertex>(draw.indices[i + 2]);
                // Twice the signed area on a screen whose y grows downwards. For (0, 0), (0, 1),
                // (1, 0) it is 0 * 0 - 1 * 1 = -1, so the kept winding is negative; a triangle
                // with no area gives 0 and fails too.
                const float turn = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
                EXPECT_LT(turn, 0.0f) << "triangle " << i / 3;
                ++triangles;
            }
        // Without this, draws that carried no indices would pass with no triangle checked.
        EXPECT_GT(triangles, 0);
    }
}

TEST(I3DFigureTest, ABaseSizeOfZeroIsRefused) {
    CI3DFigure figure;
    figure.Create();
    EXPECT_FALSE(figure.SetQuad(10, 0.0f, 0, 0, 10, 10, 0, 0, 8, 8));
    // NaN compares unequal to zero, so a plain test for zero would let it through.
    EXPECT_FALSE(figure.SetGrid(10, std::numeric_limits<float>::quiet_NaN(), 0, 0, 10, 10, 0, 0, 8, 8, 2, 2));
    EXPECT_FALSE(figure.SetGrid(10, kBase, 0, 0, 10, 10, 0, 0, 8, 8, 0, 2)) << "no columns";
    // No refused call may leave points behind or touch the scale, which still has the value Create
    // gave it.
    EXPECT_EQ(figure.ownPositions.GetSize(), 0);
    EXPECT_FLOAT_EQ(figure.GetScale(), 1.0f);
    figure.Destroy();
}

// ---- Life and drawing ----

TEST(I3DFigureTest, CreateGivesTheInterfaceDefaultsAndDestroyLetsMaterialAndTextureGo) {
    CMaterial material;
    material.Create();
    CTexture texture;
    texture.Create();
    // The window's own references.
    material.refCount = 1;
    texture.refCount = 1;

    CI3DFigure figure;
    EXPECT_EQ(figure.Create(), 1);
    EXPECT_EQ(figure.visible, 1);
    EXPECT_EQ(figure.constantDiffuse, 0xFF000000u);
    EXPECT_EQ(figure.constantSpecular, 0xFF000000u);
    EXPECT_FLOAT_EQ(figure.localPosition.z, 10.0f);
    EXPECT_FLOAT_EQ(figure.GetScale(), 1.0f);
    EXPECT_EQ(figure.GetMaterial(), nullptr);
    figure.SetMaterial(&material);
    figure.SetTexture(&texture);
    EXPECT_EQ(material.refCount, 2);
    EXPECT_EQ(texture.refCount, 2);
    figure.Destroy();
    EXPECT_EQ(figure.GetTexture(), nullptr);
    EXPECT_EQ(material.refCount, 1);
    EXPECT_EQ(texture.refCount, 1);
}

TEST(I3DFigureTest, DrawsInItsColourAndLeavesTheRendererAsItWas) {
    InterfaceRenderer r;
    struct SRow {
        const char* name;
        float red, green, blue;
        uint32_t diffuse;
    };
    // 0.5 * 255 is 127.5, which rounds to 128, or 0x80, where cutting off would give 0x7F. In the
    // last row 2 stops at 0xFF, while -1 and NaN both become 0. The top byte, alpha, stays 0xFF
    // throughout.
    const SRow rows[] = {
        {"white", 1, 1, 1, 0xFFFFFFFFu},
        {"half red rounds to even", 0.5f, 0, 1, 0xFF8000FFu},
        {"out of range stops at the ends", 2, -1, std::numeric_limits<float>::quiet_NaN(), 0xFFFF0000u},
    };
    CTLPipeline& stacks = *r.renderer.pipeline;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SFigure f;
        ASSERT_TRUE(f.figure.SetQuad(10, kBase, 100, 100, 200, 200, 0, 0, 16, 16));
        f.figure.colour[0] = row.red;
        f.figure.colour[1] = row.green;
        f.figure.colour[2] = row.blue;
        // A value that none of the rows produces, so an ambient colour left over from the figure
        // can't be mistaken for the restored one.
        r.renderer.SetAmbientColor(0xFF123456u);
        const int32_t screenCount = stacks.Count(CTLPipeline::kStackScreen);
        const int32_t clipCount = stacks.Count(CTLPipeline::kStackClip);
        // Taken as a copy, so that it keeps the matrix from before the draw whatever happens to
        // the stack.
        const CMatrix4 screenTop = stacks.Top(CTLPipeline::kStackScreen);
        r.Draws().clear();
        EXPECT_EQ(f.figure.Draw(r.renderer), 1);
        ASSERT_FALSE(r.Draws().empty());
        for (uint32_t i = 0; i < r.Draws()[0].vertexCount; ++i)
            EXPECT_EQ(r.Draws()[0].Vertex<STexturedScreenVertex>(i).diffuse, row.diffuse);
        // The renderer and the device each hold an ambient colour, and both must be back;
        // restoring one alone would leave them out of step for the next draw.
        EXPECT_EQ(r.renderer.ambientColor, 0xFF123456u);
        EXPECT_EQ(r.renderer.GetDevice()->ambientColour, 0xFF123456u);
        EXPECT_EQ(stacks.Count(CTLPipeline::kStackScreen), screenCount);
        EXPECT_EQ(stacks.Count(CTLPipeline::kStackClip), clipCount);
        // Compared byte for byte: the old entry must be uncovered again, not worked out anew with
        // rounding.
        EXPECT_EQ(std::memcmp(&stacks.Top(CTLPipeline::kStackScreen), &screenTop, sizeof(CMatrix4)), 0);
    }
}

TEST(I3DFigureTest, InvisibleFigureNeverTouchesTheRenderer) {
    InterfaceRenderer r;
    SFigure f;
    // The quad fills the screen and has a texture, so if the figure were not hidden, its draw
    // would show in the list and in the counters below.
    ASSERT_TRUE(f.figure.SetQuad(10, kBase, 0, 0, 800, 600, 0, 0, 256, 256));
    CTexture texture;
    texture.Create();
    texture.refCount = 1;
    f.figure.SetTexture(&texture);
    f.figure.visible = 0;
    r.renderer.SetAmbientColor(0xFF010203u);
    const uint32_t textureChanges = r.renderer.GetDevice()->textureChangeCounter;
    const uint32_t states = r.renderer.GetDevice()->GetDevice().RenderStates()[platform::RS_ZENABLE];
    r.Draws().clear();
    // The result is 1 here as well, so it does not tell a caller whether anything was drawn.
    EXPECT_EQ(f.figure.Draw(r.renderer), 1);
    EXPECT_TRUE(r.Draws().empty());
    EXPECT_EQ(r.renderer.GetDevice()->textureChangeCounter, textureChanges);
    EXPECT_EQ(r.renderer.GetDevice()->GetDevice().RenderStates()[platform::RS_ZENABLE], states);
    EXPECT_EQ(r.renderer.ambientColor, 0xFF010203u);
    EXPECT_EQ(r.renderer.pipeline->Count(CTLPipeline::kStackScreen), 3) << "the camera's three entries only";
    // The texture is declared after the figure and so is destroyed first. Dropping it here keeps
    // the figure's destructor from releasing a texture that no longer exists.
    f.figure.SetTexture(nullptr);
}

} // namespace
