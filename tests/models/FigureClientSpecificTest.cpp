#include "models/FigureClientSpecific.h"

#include "app/GameSettings.h"
#include "models/Figure.h"
#include "models/FigureLibrary.h"
#include "models/FigureMesh.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "tests/support/TempDir.h"
#include "world/Object3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::SRecordedDraw;

constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 600;
constexpr float kHalfWidth = kWidth / 2.0f;

// A device on the recording back end in a scene. Its clip matrix is the
// identity (the view volume is -1..1 in x and y, 0..1 in z), so world points
// are clip points; the screen matrix maps them onto the 800 x 600 target.
// The transform library lights with an ambient of 0.2 and no sun until a
// test gives it one.
struct SDevice {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;

    SDevice() {
        device =
            CDXPtr<CDXDirect3DDevice>(new CDXDirect3DDevice(&window, nullptr, false, kWidth, kHeight, 32, 0, 1, 16, 0));
        device->pipeline = CDXPtr<CTLPipeline>(new CTLPipeline(""));
        CMatrix4 viewport;
        CTLPipeline::BuildViewport(viewport, {0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)});
        device->pipeline->PushMatrix(CTLPipeline::kStackScreen, viewport);
        device->pipeline->PushMatrix(CTLPipeline::kStackClip, CMatrix4{});
        Library().SetViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight));
        Library().SetProjection(CMatrix4{});
        Library().SetAmbient(0.2f, 0.2f, 0.2f);
        Library().SetLight(nullptr);
        device->Device().BeginScene();
    }
    ~SDevice() {
        Library().SetLight(nullptr);
        device->Device().EndScene();
    }

    CGeometryProcessor& Library() { return *device->pipeline->processor; }
    std::vector<SRecordedDraw>& Draws() { return recording.backend.lastDevice->draws; }
};

// A square of two triangles at depth 0.5, x and y from `low` to `high`, its
// normals facing the viewer (-z) on the left two corners and away on the
// right two, bounds fitted.
void BuildSquare(COwnedFigure& figure, float low = -0.5f, float high = 0.5f) {
    const std::array<CVector3, 4> points = {CVector3{low, low, 0.5f}, CVector3{high, low, 0.5f},
                                            CVector3{high, high, 0.5f}, CVector3{low, high, 0.5f}};
    figure.ownPositions.SetSize(1);
    figure.ownNormals.SetSize(1);
    for (int32_t i = 0; i < 4; ++i) {
        figure.ownPositions[0].Set(i, points[static_cast<size_t>(i)]);
        figure.ownPositions[0].w[i] = 1.0f;
        const bool left = i == 0 || i == 3;
        figure.ownNormals[0].Set(i, {0.0f, 0.0f, left ? -1.0f : 1.0f});
        figure.ownNormals[0].w[i] = 0.0f;
    }
    figure.ownTexCoords.SetSize(4);
    figure.ownCorners.SetSize(4);
    for (uint16_t i = 0; i < 4; ++i) {
        figure.ownTexCoords[i] = {static_cast<float>(i & 1), static_cast<float>(i >> 1)};
        figure.ownCorners[i] = {i, i, i};
    }
    const std::array<uint16_t, 6> triangles = {0, 1, 2, 0, 2, 3};
    figure.ownIndices.SetSize(6);
    for (int32_t i = 0; i < 6; ++i)
        figure.ownIndices[i] = triangles[static_cast<size_t>(i)];
    figure.CommitGeometry();
    figure.FitBounds();
}

// A figure with its companion attached; the companion outlives the figure's reference.
struct SFigure {
    CFigureClientSpecific companion;
    COwnedFigure figure;

    explicit SFigure(const char* name = "body") {
        companion.Create();
        figure.Create();
        figure.name = name;
        figure.AttachSpecific(&companion);
        BuildSquare(figure);
    }
    ~SFigure() { figure.Destroy(); }

    std::vector<uint32_t> Diffuse() const {
        return {figure.diffuseColours.GetData(), figure.diffuseColours.GetData() + figure.diffuseColours.GetSize()};
    }
    std::vector<uint32_t> Specular() const {
        return {figure.specularColours.GetData(), figure.specularColours.GetData() + figure.specularColours.GetSize()};
    }
};

CMaterial& WhiteMaterial() {
    static CMaterial material;
    material.Create();
    material.material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.flags = 0;
    return material;
}

// A sun shining along +z: it lights the normals that face the viewer.
struct SSun {
    CLight light{CLight::kDirectionalKind};
    explicit SSun(const CVector3& colour = {1.0f, 1.0f, 1.0f}) { light.SetDirectionalLight(colour, {0, 0, 1}); }
};

// Restores the settings and the clock a test changes.
class FigureCompanionTest : public ::testing::Test {
protected:
    void SetUp() override { saved = std::make_pair(Settings().FloraSpecialLight, Settings().ObjectsLightingCoeff); }
    void TearDown() override {
        Settings().FloraSpecialLight = saved.first;
        Settings().ObjectsLightingCoeff = saved.second;
        CFigureClientSpecific::SetClientClock(nullptr);
    }
    static CGameSettings& Settings() { return GetGameSettings(); }

    std::pair<int32_t, float> saved;
    SDevice d;
};

// ---- Texture atlases ----

TEST(FigureCompanionAtlasTest, OffsetsFollowTheTicksOfTheAtlasKinds) {
    struct SRow {
        const char* name;
        int32_t kind;
        float time;
        float u;
        float v;
    };
    const SRow rows[] = {
        {"4 x 2, second row", 13, 6.7f, 0.5f, 0.5f},
        {"4 x 2, first row", 13, 3.0f, 0.75f, 0.0f},
        {"4 x 2, wraps after 8", 13, 9.99f, 0.25f, 0.0f},
        {"4 x 4, second row", 14, 5.0f, 0.25f, 0.75f},
        {"4 x 4, first frame", 14, 0.0f, 0.0f, 1.0f},
        {"4 x 4, last frame", 14, 15.5f, 0.75f, 0.25f},
        {"8 x 4, last frame", 16, 31.0f, 0.875f, 0.25f},
        {"8 x 4, wraps after 32", 16, 32.9f, 0.0f, 1.0f},
        {"8 x 4, far on", 16, 100011.0f, 0.375f, 0.75f},
        {"kind 15 keeps its offsets", 15, 6.7f, 0.125f, 0.625f},
        {"a plain texture keeps its offsets", 6, 6.7f, 0.125f, 0.625f},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SFigure f;
        f.figure.textureKind = row.kind;
        f.figure.textureOffsetU = 0.125f;
        f.figure.textureOffsetV = 0.625f;
        f.companion.AnimateTexture(row.time);
        EXPECT_FLOAT_EQ(f.figure.textureOffsetU, row.u);
        EXPECT_FLOAT_EQ(f.figure.textureOffsetV, row.v);
    }
}

TEST_F(FigureCompanionTest, BothPassesAnimateAtlasKindsAtTheClientTime) {
    CFigureClientSpecific::SetClientClock([] { return 6.7f; });
    struct SRow {
        const char* name;
        int32_t kind;
        bool plain;
        bool marked;
        float u;
        float v;
    };
    const SRow rows[] = {
        {"full pass, kind 13", 13, false, true, 0.5f, 0.5f},
        {"plain pass, kind 13", 13, true, true, 0.5f, 0.5f},
        {"kind 15 is marked but not moved", 15, false, true, 0.0f, 0.0f},
        {"kind 12 is neither", 12, false, false, 0.0f, 0.0f},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SFigure f;
        f.figure.textureKind = row.kind;
        if (row.plain)
            f.companion.DrawPlain(*d.device, 255, nullptr);
        else
            f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
        EXPECT_EQ((f.companion.flags & CFigureClientSpecific::kTextureAnimated) != 0, row.marked);
        EXPECT_FLOAT_EQ(f.figure.textureOffsetU, row.u);
        EXPECT_FLOAT_EQ(f.figure.textureOffsetV, row.v);
    }
}

// ---- Lighting ----

TEST_F(FigureCompanionTest, FigureIsLitOnceWhileItsLitFlagStays) {
    SFigure f;
    SSun sun({1.0f, 0.0f, 0.0f});
    d.Library().SetLight(&sun.light);
    ASSERT_EQ(f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr), 1);
    EXPECT_NE(f.figure.flags & CFigure::FlagLit, 0u);
    const std::vector<uint32_t> first = f.Diffuse();
    ASSERT_EQ(first.size(), 4u);
    // The lit corners are redder than those facing away.
    EXPECT_GT(first[0] & 0xFF0000u, first[1] & 0xFF0000u);

    sun.light.SetDirectionalLight({0.0f, 0.0f, 1.0f}, {0, 0, 1});
    f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
    EXPECT_EQ(f.Diffuse(), first) << "a lit figure keeps its colours";
    ASSERT_EQ(d.Draws().size(), 2u);
    EXPECT_EQ(d.Draws()[1].Vertex<STexturedScreenVertex>(0).diffuse, first[0]);

    f.figure.flags &= ~CFigure::FlagLit;
    f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
    EXPECT_NE(f.Diffuse(), first) << "cleared, the flag lets the figure be lit again";
    EXPECT_GT(f.Diffuse()[0] & 0xFFu, f.Diffuse()[1] & 0xFFu);
    // The scene's sun is back in the library for whatever draws next.
    EXPECT_EQ(d.Library().GetLight(), &sun.light);
}

// A light reaches a placed figure where it lies in the figure's own frame: a
// figure turned and moved away, with a light turned and moved along, is lit
// as the figure at the origin is by the light in the same place relative to it.
TEST_F(FigureCompanionTest, LightsReachAPlacedFigureInItsOwnFrame) {
    const auto colours = [&](const CMatrix4* placement, const CVector3& lightAt, const CVector3& sunDirection) {
        SFigure f;
        CLight point;
        point.SetPointLight({0.0f, 1.0f, 0.0f}, lightAt);
        point.squaredRange = 4.0f;
        point.inverseSquaredRange = 0.25f;
        CLight sun{CLight::kDirectionalKind};
        sun.SetDirectionalLight({0.0f, 0.0f, 1.0f}, sunDirection);
        d.Library().SetLight(&sun);
        if (placement != nullptr)
            d.device->pipeline->PushMatrix(3, *placement);
        CLight* lights[] = {&point};
        f.companion.Draw(*d.device, lights, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
        if (placement != nullptr)
            d.device->pipeline->PopMatrix(3);
        EXPECT_EQ(point.worldPosition.x, lightAt.x) << "the scene's light stays where it was";
        d.Library().SetLight(nullptr);
        return f.Diffuse();
    };

    // A quarter turn about z (x goes to y) and a move by (10, 20, 30).
    CMatrix4 placed;
    placed.m[0][0] = 0.0f;
    placed.m[0][1] = -1.0f;
    placed.m[1][0] = 1.0f;
    placed.m[1][1] = 0.0f;
    placed.m[0][3] = 10.0f;
    placed.m[1][3] = 20.0f;
    placed.m[2][3] = 30.0f;
    const CVector3 relative{0.5f, -0.5f, -0.2f};
    const CVector3 sunRelative{0.6f, 0.0f, 0.8f};
    // In the world, the relative point and direction are turned and the point moved.
    const CVector3 world{10.0f + 0.5f, 20.0f + 0.5f, 30.0f - 0.2f};
    const CVector3 sunWorld{0.0f, 0.6f, 0.8f};
    const std::vector<uint32_t> expected = colours(nullptr, relative, sunRelative);
    EXPECT_EQ(colours(&placed, world, sunWorld), expected);
    // Each light really changes the colours, so the comparison above means something.
    EXPECT_NE(colours(nullptr, {5.0f, 5.0f, 5.0f}, sunRelative), expected);
    EXPECT_NE(colours(nullptr, relative, {0.0f, 0.0f, -1.0f}), expected);

    // A placement without an inverse leaves the lights where they are in the world.
    CMatrix4 flat = placed;
    flat.m[2][2] = 0.0f;
    EXPECT_EQ(colours(&flat, relative, sunRelative), expected);
}

TEST_F(FigureCompanionTest, LightingFactorScalesWhatTheLightsAdd) {
    SSun sun;
    struct SRow {
        const char* name;
        float factor;
        uint32_t lit;
    };
    // Ambient alone gives 0.2 x 255 = 51; the sun adds its colour times the factor.
    const SRow rows[] = {
        {"full", 1.0f, 255},
        {"none", 0.0f, 51},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        Settings().ObjectsLightingCoeff = row.factor;
        d.Library().SetLight(&sun.light);
        SFigure f;
        f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
        EXPECT_EQ(f.Diffuse()[0], 0xFF000000u | row.lit << 16 | row.lit << 8 | row.lit);
        EXPECT_EQ(f.Diffuse()[1], 0xFF333333u);
    }
    EXPECT_FLOAT_EQ(sun.light.record.diffuse[0], 1.0f) << "the scene's sun keeps its colour";
}

TEST_F(FigureCompanionTest, SpecularHoldsTheFogUnlessTheMaterialHasItsOwn) {
    struct SRow {
        const char* name;
        uint32_t materialFlags;
        uint32_t specular;
    };
    const SRow rows[] = {
        {"fog in the alpha, no colour", 0, 0x80000000u},
        {"the material's specular flag leaves them alone", CFigureClientSpecific::kMaterialSpecular, 0x12345678u},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SFigure f;
        std::fill_n(f.figure.specularColours.GetData(), f.figure.specularColours.GetSize(), 0x12345678u);
        CMaterial& material = WhiteMaterial();
        material.flags = row.materialFlags;
        f.companion.Draw(*d.device, {}, material, 0x80, nullptr, nullptr, nullptr);
        EXPECT_EQ(f.Specular(), std::vector<uint32_t>(4, row.specular));
        material.flags = 0;
    }
}

TEST_F(FigureCompanionTest, CrownsAreLitFlatterWhenTheSettingAsksForIt) {
    SSun sun;
    struct SRow {
        const char* name;
        const char* figureName;
        int32_t setting;
        bool flattened;
    };
    const SRow rows[] = {
        {"a crown", "crown", 1, true},
        {"a crown in other letters", "CrOwN", 1, true},
        {"a name that only begins so", "crown2", 1, false},
        {"another name", "trunk", 1, false},
        {"the setting off", "crown", 0, false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        Settings().FloraSpecialLight = row.setting;
        d.Library().SetLight(&sun.light);
        SFigure f(row.figureName);
        f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
        // Lit corners are white (255), the others ambient only (0.2 x 255 = 51);
        // flattened, each moves 60% of the way to their average 153.
        const uint32_t lit = row.flattened ? 194 : 255;
        const uint32_t dark = row.flattened ? 112 : 51;
        const auto grey = [](uint32_t level) { return 0xFF000000u | level << 16 | level << 8 | level; };
        EXPECT_EQ(f.Diffuse(), (std::vector<uint32_t>{grey(lit), grey(dark), grey(dark), grey(lit)}));
    }
}

TEST_F(FigureCompanionTest, ConstantColoursAreFilledInsteadOfLighting) {
    SSun sun;
    d.Library().SetLight(&sun.light);
    SFigure f;
    f.figure.flags |= CFigure::FlagConstantColours;
    f.figure.constantDiffuse = 0xFF112233u;
    f.figure.constantSpecular = 0x44000000u;
    f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
    EXPECT_EQ(f.Diffuse(), std::vector<uint32_t>(4, 0xFF112233u));
    EXPECT_EQ(f.Specular(), std::vector<uint32_t>(4, 0x44000000u));
    EXPECT_EQ(f.figure.flags & CFigure::FlagLit, 0u);
    ASSERT_EQ(d.Draws().size(), 1u);
    EXPECT_EQ(d.Draws()[0].Vertex<STexturedScreenVertex>(2).diffuse, 0xFF112233u);
}

TEST_F(FigureCompanionTest, PlainPassLetsTheDeviceColourAFigureNotYetLit) {
    d.device->ambientColour = 0xFF405060u;
    SFigure f;
    f.companion.DrawPlain(*d.device, 0x33, nullptr);
    EXPECT_EQ(f.Diffuse(), std::vector<uint32_t>(4, 0xFF405060u));
    EXPECT_EQ(f.Specular(), std::vector<uint32_t>(4, 0x33000000u));

    // Once lit, its colours are its own.
    std::fill_n(f.figure.diffuseColours.GetData(), 4, 0xFF0000FFu);
    f.figure.flags |= CFigure::FlagLit;
    f.companion.DrawPlain(*d.device, 0x33, nullptr);
    EXPECT_EQ(f.Diffuse(), std::vector<uint32_t>(4, 0xFF0000FFu));
}

// ---- Culling, rectangles and the drawn flag ----

TEST_F(FigureCompanionTest, HiddenFigureIsNeitherLitNorDrawn) {
    SSun sun;
    d.Library().SetLight(&sun.light);
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain pass" : "full pass");
        SFigure f;
        f.figure.flags |= CFigure::FlagHidden | CFigure::FlagDrawn | CFigure::FlagOutlineBox;
        SScreenRect rect{1, 2, 3, 4};
        const int32_t answer = plain ? f.companion.DrawPlain(*d.device, 255, &rect)
                                     : f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, &rect, nullptr, nullptr);
        EXPECT_EQ(answer, 1);
        EXPECT_TRUE(d.Draws().empty());
        EXPECT_EQ(f.figure.flags & CFigure::FlagLit, 0u);
        EXPECT_EQ(rect.right, 3);
        // Only the full pass forgets the last frame's drawing before it looks at the flag.
        EXPECT_EQ((f.figure.flags & CFigure::FlagDrawn) != 0, plain);
    }
}

TEST_F(FigureCompanionTest, FigureOutsideTheViewIsNeitherLitNorDrawn) {
    SSun sun;
    d.Library().SetLight(&sun.light);
    SFigure f;
    BuildSquare(f.figure, 3.0f, 4.0f);
    f.figure.flags |= CFigure::FlagDrawn;
    SScreenRect rect{1, 2, 3, 4};
    EXPECT_EQ(f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, &rect, nullptr, nullptr), 1);
    EXPECT_TRUE(d.Draws().empty());
    EXPECT_EQ(f.figure.flags & (CFigure::FlagLit | CFigure::FlagDrawn), 0u);
    EXPECT_EQ(rect.right, 3);
}

// The volume decides clipping: a figure whose volume lies inside is drawn as
// it is, one crossing the border (or without a valid volume) is clipped.
TEST_F(FigureCompanionTest, OnlyFiguresCrossingTheBorderAreClipped) {
    struct SRow {
        const char* name;
        int32_t volumeFlags;
        bool clipped;
    };
    const SRow rows[] = {
        {"volume inside", CBoundingVolume::SphereValid, false},
        {"no valid volume", 0, true},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        d.Draws().clear();
        SFigure f;
        // Geometry reaching past the right edge, a volume that says otherwise.
        BuildSquare(f.figure, -0.5f, 1.5f);
        f.figure.bounds.flags = row.volumeFlags;
        f.figure.bounds.centre = {0.0f, 0.0f, 0.5f};
        f.figure.bounds.radius = 0.1f;
        f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
        ASSERT_EQ(d.Draws().size(), 1u);
        // The rightmost vertex a triangle uses (clipping leaves the cut-off ones unused).
        float right = 0.0f;
        for (uint16_t i : d.Draws()[0].indices)
            right = std::max(right, d.Draws()[0].Vertex<STexturedScreenVertex>(i).x);
        if (row.clipped)
            EXPECT_LE(right, static_cast<float>(kWidth) + 0.01f);
        else
            EXPECT_GT(right, static_cast<float>(kWidth) + 100.0f);
    }
}

TEST_F(FigureCompanionTest, RectangleAndDrawnFlagFollowTheDeviceAnswer) {
    struct SRow {
        const char* name;
        bool plain;
        bool askRect;
        bool offScreen; // geometry outside, volume without valid bits: the device draws nothing
        bool drawnFlag;
    };
    const SRow rows[] = {
        {"full pass with a rectangle", false, true, false, true},
        {"full pass without a rectangle never marks drawn", false, false, false, false},
        {"full pass, nothing drawn", false, true, true, false},
        {"plain pass with a rectangle", true, true, false, true},
        {"plain pass marks drawn without a rectangle", true, false, false, true},
        {"plain pass, nothing drawn", true, true, true, false},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SFigure f;
        if (row.offScreen) {
            BuildSquare(f.figure, 2.0f, 3.0f);
            f.figure.bounds.flags = 0;
        }
        f.companion.screenRect = {7, 7, 9, 9};
        SScreenRect rect{7, 7, 9, 9};
        SScreenRect* asked = row.askRect ? &rect : nullptr;
        if (row.plain)
            f.companion.DrawPlain(*d.device, 255, asked);
        else
            f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, asked, nullptr, nullptr);
        EXPECT_EQ((f.figure.flags & CFigure::FlagDrawn) != 0, row.drawnFlag);
        if (!row.askRect)
            continue;
        if (row.offScreen) {
            EXPECT_TRUE(rect.right <= rect.left) << "nothing drawn: an empty rectangle";
        } else {
            // The square spans the middle half of the 800 x 600 target.
            EXPECT_NEAR(rect.left, 200, 1);
            EXPECT_NEAR(rect.right, 600, 1);
            EXPECT_NEAR(rect.top, 150, 1);
            EXPECT_NEAR(rect.bottom, 450, 1);
        }
        EXPECT_EQ(f.companion.screenRect.left, rect.left);
        EXPECT_EQ(f.companion.screenRect.right, rect.right);
    }
}

// ---- Vertex offsets and the outline ----

TEST_F(FigureCompanionTest, VertexOffsetsMoveOnlyTheFirstVerticesAndNeverTheFigure) {
    SFigure f;
    f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
    const std::vector<CVector3> offsets = {{0.25f, 0.0f, 0.0f}};
    f.figure.SetVertexOffsets(offsets);
    f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
    ASSERT_EQ(d.Draws().size(), 2u);
    const auto x = [&](size_t draw, size_t vertex) { return d.Draws()[draw].Vertex<STexturedScreenVertex>(vertex).x; };
    EXPECT_NEAR(x(1, 0) - x(0, 0), 0.25f * kHalfWidth, 0.01f);
    EXPECT_FLOAT_EQ(x(1, 1), x(0, 1));
    EXPECT_FLOAT_EQ(f.figure.positions[0].x[0], -0.5f);
}

TEST_F(FigureCompanionTest, OutlineIsOneRedStripOverAllTwelveEdgesOfTheBox) {
    SFigure f;
    // A box of distinct extents on each axis, so every corner projects apart.
    f.figure.bounds.centre = {0.0f, 0.0f, 0.5f};
    f.figure.bounds.boxMin = {-0.5f, -0.25f, -0.1f};
    f.figure.bounds.boxMax = {0.25f, 0.5f, 0.2f};
    f.figure.flags |= CFigure::FlagOutlineBox;
    f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, nullptr, nullptr, nullptr);
    ASSERT_EQ(d.Draws().size(), 2u);
    const SRecordedDraw& strip = d.Draws()[1];
    EXPECT_EQ(strip.type, platform::PT_LINESTRIP);
    ASSERT_EQ(strip.vertexCount, 16u);
    // Each screen vertex back to its corner: bit 2 for x at the maximum, 1 for y, 0 for z.
    const auto corner = [&](uint32_t i) {
        const auto v = strip.Vertex<SScreenVertex>(i);
        EXPECT_EQ(v.diffuse, CFigureClientSpecific::kOutlineColour);
        return (v.x > kHalfWidth ? 4 : 0) | (v.y < kHeight / 2.0f ? 2 : 0) | (v.z > 0.5f ? 1 : 0);
    };
    std::set<std::pair<int, int>> edges;
    for (uint32_t i = 1; i < strip.vertexCount; ++i) {
        const int a = corner(i - 1);
        const int b = corner(i);
        if (a != b)
            edges.insert({std::min(a, b), std::max(a, b)});
    }
    EXPECT_EQ(edges.size(), 12u);
    for (const auto& [a, b] : edges)
        EXPECT_EQ(std::popcount(static_cast<unsigned>(a ^ b)), 1) << "a box edge joins corners one axis apart";
}

// ---- Figures of objects with a shared mesh ----

// The least 3D object: one that can hold a mesh.
class CMeshObject : public CObject3D {
public:
    const char* GetClassName() const override { return "CMeshObject"; }
    EClassId GetClassId() const override { return EClassId::Tree; }
    using CObject3D::HoldFigureMesh;
};

// An object holding a figure mesh whose part "body" is a square right of the
// centre (x 0.25..0.75); its figure of that name has geometry of its own
// (the centred square) that must not be drawn.
struct SMeshOwner {
    CTempDir dir;
    CFigureLibrary* library = nullptr;
    CMeshObject object;

    explicit SMeshOwner(CDXDirect3DDevice& device) {
        library = new CFigureLibrary(&device, dir.Path().string() + "/");
        ++library->refCount;
        auto* mesh = new CFigureMesh(library, "model", 0.0f, 0.0f, 0.0f);
        std::array<SPositionBlock, 1> positions{};
        std::array<SPositionBlock, 1> normals{};
        std::vector<STexCoord> texCoords;
        std::vector<SFigureCorner> corners;
        const CVector3 points[4] = {
            {0.25f, -0.25f, 0.5f}, {0.75f, -0.25f, 0.5f}, {0.75f, 0.25f, 0.5f}, {0.25f, 0.25f, 0.5f}};
        for (uint16_t i = 0; i < 4; ++i) {
            positions[0].Set(i, points[i]);
            positions[0].w[i] = 1.0f;
            normals[0].Set(i, {0.0f, 0.0f, -1.0f});
            texCoords.push_back({0.0f, 0.0f});
            corners.push_back({i, i, i});
        }
        const std::vector<uint32_t> attributes(4, 0);
        const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
        mesh->AddPart("body", {positions, normals, texCoords, corners, attributes, indices});
        object.Create();
        object.HoldFigureMesh(mesh);
    }
    ~SMeshOwner() {
        object.Destroy();
        library->Release();
    }
};

TEST_F(FigureCompanionTest, FigureOfAMeshOwnerDrawsItsPartOfTheMesh) {
    SMeshOwner owner(*d.device);
    SFigure f;
    f.figure.SetOwnerObject(&owner.object);
    const std::vector<CVector3> offsets = {{0.125f, 0.0f, 0.0f}};
    f.figure.SetVertexOffsets(offsets);
    CMaterial& material = WhiteMaterial();
    material.flags = CFigureClientSpecific::kMaterialSpecular;
    SScreenRect rect;
    f.companion.Draw(*d.device, {}, material, 255, &rect, nullptr, nullptr);
    material.flags = 0;
    f.figure.SetOwnerObject(nullptr);

    ASSERT_EQ(d.Draws().size(), 1u);
    const SRecordedDraw& draw = d.Draws()[0];
    // The mesh's square with the first vertex moved by its offset: x 0.375 and 0.75.
    EXPECT_NEAR(draw.Vertex<STexturedScreenVertex>(0).x, kHalfWidth * 1.375f, 0.01f);
    EXPECT_NEAR(draw.Vertex<STexturedScreenVertex>(1).x, kHalfWidth * 1.75f, 0.01f);
    // The material's specular colour turns the device's highlights on for the draw.
    EXPECT_EQ(draw.RenderState(platform::RS_SPECULARENABLE), 1u);
    EXPECT_NE(f.figure.flags & CFigure::FlagLit, 0u);
    EXPECT_EQ(f.Diffuse().size(), 4u);
    // The rectangle is the part's, handed on to the caller.
    EXPECT_NEAR(rect.left, static_cast<int32_t>(kHalfWidth * 1.25f), 1);
    EXPECT_NEAR(rect.right, static_cast<int32_t>(kHalfWidth * 1.75f), 1);
    EXPECT_EQ(f.companion.screenRect.left, rect.left);
    EXPECT_NE(f.figure.flags & CFigure::FlagDrawn, 0u);
}

TEST_F(FigureCompanionTest, MeshThatDrawsNothingLeavesTheRectanglesAsTheyWere) {
    SMeshOwner owner(*d.device);
    SFigure f("arm"); // no such part in the mesh
    f.figure.SetOwnerObject(&owner.object);
    f.companion.screenRect = {1, 2, 3, 4};
    SScreenRect rect{5, 6, 7, 8};
    f.companion.Draw(*d.device, {}, WhiteMaterial(), 255, &rect, nullptr, nullptr);
    f.figure.SetOwnerObject(nullptr);
    EXPECT_TRUE(d.Draws().empty());
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(f.companion.screenRect.left, 1);
    EXPECT_EQ(f.figure.flags & CFigure::FlagDrawn, 0u);
}

// ---- Through the renderer ----

TEST(FigureCompanionRendererTest, RendererSkipsHiddenFiguresAndForwardsTheOthers) {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    settings.FullScreen = 0;
    CVisualizator3D renderer;
    renderer.Create(&window, settings);
    ASSERT_TRUE(renderer.HasDevice());
    // The pipeline's clip space is the view: the figure's square lies inside.
    renderer.pipeline->EmptyStacks();
    CMatrix4 viewport;
    CTLPipeline::BuildViewport(viewport, {0, 0, 800, 600});
    renderer.pipeline->PushMatrix(CTLPipeline::kStackScreen, viewport);
    renderer.pipeline->PushMatrix(CTLPipeline::kStackClip, CMatrix4{});
    renderer.SetActive(true);
    ASSERT_EQ(renderer.BeginScene(), 1);
    auto& draws = recording.backend.lastDevice->draws;

    struct SRow {
        const char* name;
        bool hidden;
        bool withCompanion;
        size_t draws;
    };
    const SRow rows[] = {
        {"drawn", false, true, 1},
        {"hidden", true, true, 0},
        {"without a companion (a server's figure)", false, false, 0},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool plain : {false, true}) {
            SFigure f;
            f.figure.flags |= CFigure::FlagConstantColours;
            if (row.hidden)
                f.figure.flags |= CFigure::FlagHidden;
            if (!row.withCompanion)
                f.figure.AttachSpecific(nullptr);
            draws.clear();
            SScreenRect rect;
            const int32_t answer =
                plain ? renderer.DrawFigureRect(&f.figure, CQuaternion{}, CVector3{}, 0.0f, 255, &rect)
                      : renderer.DrawFigure(&f.figure, {}, WhiteMaterial(), 255, &rect, nullptr, nullptr);
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(draws.size(), row.draws);
            EXPECT_EQ(rect.right > rect.left, row.draws > 0);
        }
    }
    renderer.EndScene();
    renderer.Destroy();
}

// ---- Life cycle ----

TEST(FigureCompanionLifeTest, DestroyDetachesFromTheFigure) {
    CFigureClientSpecific companion;
    EXPECT_EQ(companion.Create(), 1);
    EXPECT_STREQ(companion.GetClassName(), "CFigureClientSpecific");
    EXPECT_EQ(companion.GetClassId(), EClassId::FigureClientSpecific);
    COwnedFigure figure;
    figure.Create();
    figure.AttachSpecific(&companion);
    EXPECT_EQ(companion.figure, &figure);
    companion.flags = CFigureClientSpecific::kTextureAnimated;
    companion.Destroy();
    EXPECT_EQ(companion.figure, nullptr);
    EXPECT_EQ(companion.flags, 0u);
    // A detached companion draws nothing.
    SDevice d;
    EXPECT_EQ(companion.DrawPlain(*d.device, 255, nullptr), 1);
    EXPECT_TRUE(d.Draws().empty());
    figure.Destroy();
}

} // namespace
