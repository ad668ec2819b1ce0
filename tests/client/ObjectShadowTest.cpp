/*
 * Checks the decal shadows that an object's companion builds and draws, from picking the light to
 * the vertices, texture alphas and recorded draws. One table test calls the light choice directly
 * on a bare light manager. The fixture tests set up a flat ground, one sun and a fixed view, build
 * objects out of boxes, call DrawShadow and read the stored decal back through the companion's
 * getters. The sun and the global game settings are shared state: tests change them between draws,
 * and the next rebuild picks the change up. The last test runs without the fixture because it
 * needs a world with no renderer.
 */
#include "client/Object3DClientSpecific.h"

#include "render/DXDirectDraw.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tests/client/ShadowFixture.h"
#include "tests/support/FatalCatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Pi is 180 degrees, so a ninth of it is 20 degrees, about 0.349 radians.
constexpr float kTwentyDegrees = std::numbers::pi_v<float> / 9.0f;

// The strength the unit's client half would answer.
float unitStrength = 1.0f;
// Has the signature SetShadowStrength takes. It ignores the unit and answers the variable above,
// so a test sets the strength before it draws.
float UnitStrength(const CObject3D& /*unit*/) {
    return unitStrength;
}

// One light of a direction table: point lights sit at an offset from the
// object with a range.
struct SWantedLight {
    ETypeID kind = CLight::kDirectionalKind;
    // For a directional light this is the direction it shines in, of any length; for a point light
    // it is the offset from the object to the light.
    CVector3 vector;
    // Read for point lights only; the directional rows that need flags pass 0 here to reach the
    // next field.
    float range = 0.0f;
    uint32_t flags = 0;
};

// Compares each component separately, so a failure shows which axis is off and the other two are
// still checked.
void ExpectNear(const CVector3& actual, const CVector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Divides by the length, so the vector must not be zero.
CVector3 Unit(const CVector3& v) {
    return CVector3::Divide(v, v.Length());
}

// Each row gets a light manager of its own, so lights from one row cannot add to the next. The
// rows cover the fallback without lights, the 20 degree minimum, the lights that are left out and
// the weighting of several lights.
TEST(ShadowLightTest, DirectionFromTheLightsAround) {
    const CVector3 at{10.0f, 10.0f, 0.0f};
    // Cosine and sine of the lowest angle, about 0.940 and 0.342. A raised light keeps its compass
    // heading: (1, 1, -0.05) has the level heading (0.707, 0.707), which scaled by the cosine
    // gives 0.664 on x and y, with z at -0.342.
    const float c = std::cos(kTwentyDegrees);
    const float s = std::sin(kTwentyDegrees);
    const struct {
        const char* name;
        std::vector<SWantedLight> lights;
        // Point light rows worked out: the offset (-3, 0, 3) is 4.24 away, so a range of 10
        // reaches the object and 4 does not. With two lights equally far away, the weak one pulls
        // along (1, 0, -1) and the strong one along ten times (-1, 0, -1), which sums to (-9, 0,
        // -11).
        CVector3 expected;
    } rows[] = {
        {"no light falls straight down", {}, {0.0f, 0.0f, -1.0f}},
        {"a steep sun is kept", {{CLight::kDirectionalKind, {0.3f, 0.0f, -1.0f}}}, Unit({0.3f, 0.0f, -1.0f})},
        {"a low sun is raised to 20 degrees",
         {{CLight::kDirectionalKind, {1.0f, 1.0f, -0.05f}}},
         {c * std::numbers::sqrt2_v<float> / 2.0f, c * std::numbers::sqrt2_v<float> / 2.0f, -s}},
        {"a sun from below shines down from 20 degrees",
         {{CLight::kDirectionalKind, {0.0f, -1.0f, 0.2f}}},
         {0.0f, -c, -s}},
        {"switched-off and shadowless lights do not count",
         {{CLight::kDirectionalKind, {1.0f, 0.0f, -1.0f}, 0.0f, CLight::kSwitchedOffFlag},
          {CLight::kDirectionalKind, {1.0f, 0.0f, -1.0f}, 0.0f, CObject3DClientSpecific::kLightNoShadow}},
         {0.0f, 0.0f, -1.0f}},
        {"a near point light shines from where it is",
         {{CLight::kPointKind, {-3.0f, 0.0f, 3.0f}, 10.0f}},
         Unit({1.0f, 0.0f, -1.0f})},
        {"a point light out of range does not count",
         {{CLight::kPointKind, {-3.0f, 0.0f, 3.0f}, 4.0f}},
         {0.0f, 0.0f, -1.0f}},
        {"a strong light weighs ten times",
         {{CLight::kPointKind, {-3.0f, 0.0f, 3.0f}, 10.0f},
          {CLight::kPointKind, {3.0f, 0.0f, 3.0f}, 10.0f, CObject3DClientSpecific::kLightStrong}},
         Unit({-9.0f, 0.0f, -11.0f})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLightManager manager;
        manager.Create();
        for (const SWantedLight& wanted : row.lights) {
            auto* light = dynamic_cast<CLight*>(manager.RegisterInstant(wanted.kind));
            ASSERT_NE(light, nullptr);
            if (wanted.kind == CLight::kPointKind) {
                light->SetPointLight({1.0f, 1.0f, 1.0f}, CVector3::Add(at, wanted.vector));
                // The range and its two derived values are written by hand and have to agree: 10
                // gives 100 and 0.01.
                light->record.range = wanted.range;
                light->squaredRange = wanted.range * wanted.range;
                light->inverseSquaredRange = 1.0f / light->squaredRange;
            } else {
                light->SetDirectionalLight({1.0f, 1.0f, 1.0f}, wanted.vector);
            }
            // Added with OR so that flags the light already carries stay set.
            light->flags |= wanted.flags;
        }
        ExpectNear(CObject3DClientSpecific::ShadowLightDirection(&manager, at), row.expected);
        manager.Destroy();
    }
}

// Adds the ground, the sun and the view that the shadow tests share, and the readers that turn a
// companion's stored decal into numbers to compare.
class ObjectShadowTest : public ShadowFixture {
protected:
    void SetUp() override {
        // Must run first: it creates the world and renderer used below. It also marks the lights
        // that exist by then as casting no shadow, so a sun added before it would be left out too.
        ShadowFixture::SetUp();
        LoadFlatTerrain();
        sun = AddSun({0.0f, 0.0f, -1.0f});
        // A view of the ground from x, y -10 to 74, heights -50 to 50.
        CTLPipeline& pipeline = *GetVisualizator().pipeline;
        // Clears the stacks first, so the two matrices pushed below are the ones in force.
        pipeline.EmptyStacks();
        CMatrix4 clip;
        // Maps 84 units onto the clip range -1 to 1: x = -10 gives -0.238 - 0.762 = -1, and x = 74
        // gives 1.762 - 0.762 = 1. Heights map to depth 0 to 1, since -50 * 0.01 + 0.5 = 0. The
        // terrain spans 0 to 64, so it lies inside with a margin of 10.
        clip.m[0][0] = 2.0f / 84.0f;
        clip.m[0][3] = -1.0f - 2.0f * -10.0f / 84.0f;
        clip.m[1][1] = 2.0f / 84.0f;
        clip.m[1][3] = -1.0f - 2.0f * -10.0f / 84.0f;
        clip.m[2][2] = 0.01f;
        clip.m[2][3] = 0.5f;
        CMatrix4 viewport, screen;
        CTLPipeline::BuildViewport(viewport, {0, 0, 800, 600});
        // The viewport is the left factor, so a point goes through the clip matrix first and is
        // then scaled to the 800 x 600 screen.
        CMatrix4::Multiply(screen, viewport, clip);
        pipeline.PushMatrix(CTLPipeline::kStackClip, clip);
        pipeline.PushMatrix(CTLPipeline::kStackScreen, screen);
    }

    // A stone at (20, 20) with a 2 x 2 x 2 box standing on the ground.
    CObject3DClientSpecific* Stone(int32_t objectKey = 40) {
        // A test that makes several stones passes a different key for each. The box is given
        // relative to the stone, so it covers 19 to 21 in x and y.
        CMapObject* stone = MakeObject(CMapObjectManager::kStoneKind, objectKey, {20.0f, 20.0f, 0.0f});
        AddBox(stone, "body", {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 2.0f});
        return CompanionOf(stone);
    }
    // The decal's extent on the ground.
    static std::array<float, 4> Footprint(const CObject3DClientSpecific& companion) {
        // Ordered min x, min y, max x, max y. It starts inverted, so a decal without vertices
        // keeps the huge values and fails the comparisons instead of passing by chance.
        std::array<float, 4> box = {1e30f, 1e30f, -1e30f, -1e30f};
        for (int32_t i = 0; i < companion.GetShadowVertexCount(); ++i) {
            // Positions are stored in blocks of four: vertex 5 is entry 1 of block 1.
            const CVector3 v = companion.GetShadowPositions()[i / 4].Get(i % 4);
            box = {std::min(box[0], v.x), std::min(box[1], v.y), std::max(box[2], v.x), std::max(box[3], v.y)};
        }
        return box;
    }
    // Diffuse colours of the textured draws recorded since the mark.
    std::vector<uint32_t> DrawnDiffuse(size_t mark) {
        // Gives one colour per draw, taken from its first vertex. Draws without vertices are
        // skipped, because they have no vertex 0 to read.
        std::vector<uint32_t> colours;
        for (size_t i = mark; i < Draws().size(); ++i)
            if (Draws()[i].vertexCount > 0)
                colours.push_back(Draws()[i].Vertex<STexturedScreenVertex>(0).diffuse);
        return colours;
    }
    // The 4-bit alphas of the shadow texture's 64 x 64 texels.
    static std::vector<uint32_t> ShadowAlphas(const CObject3DClientSpecific& companion) {
        // Texels are two bytes each and the alpha is the top four bits of the second byte, so 0xF0
        // there reads as 15. Rows are read one after another without padding, which makes the
        // texel at row r and column c entry r * 64 + c.
        const std::vector<std::byte>& pixels = companion.GetShadowTexture()->surface->surface->GetPixels();
        std::vector<uint32_t> alphas;
        for (size_t i = 0; i + 1 < pixels.size() && alphas.size() < 64 * 64; i += 2)
            alphas.push_back(std::to_integer<uint32_t>(pixels[i + 1]) >> 4);
        return alphas;
    }

    // Set anew for each test in SetUp. Tests turn this light instead of adding a second one, whose
    // direction would be mixed in.
    CLight* sun = nullptr;
};

TEST_F(ObjectShadowTest, AStoneCastsItsShadowUnderItselfOnTheGround) {
    CObject3DClientSpecific* companion = Stone();
    ASSERT_NE(companion, nullptr);
    EXPECT_TRUE(companion->IsShadowVisible()) << "a shadow not built yet is drawn to build it";
    // The device's draw list keeps growing, so a test notes its size first and looks only at what
    // comes after.
    const size_t mark = Draws().size();
    EXPECT_EQ(companion->DrawShadow(0), 1);

    ASSERT_NE(companion->GetShadowTexture(), nullptr);
    // The stone's key, 40 by default, shows up in the texture's name.
    EXPECT_EQ(companion->GetShadowTexture()->name, "SR40");
    EXPECT_EQ(companion->GetShadowTexture()->GetKind(), CTextureManager::kKindSmallDynamic);
    ASSERT_GT(companion->GetShadowVertexCount(), 0);
    EXPECT_EQ(DecalHeights(companion->GetShadowPositions(), companion->GetShadowVertexCount()),
              std::vector<float>{0.0f});
    // With the light straight down, the shadow is exactly the box's outline: 20 - 1 to 20 + 1 on
    // both axes.
    const std::array<float, 4> footprint = Footprint(*companion);
    EXPECT_NEAR(footprint[0], 19.0f, 1e-3f);
    EXPECT_NEAR(footprint[1], 19.0f, 1e-3f);
    EXPECT_NEAR(footprint[2], 21.0f, 1e-3f);
    EXPECT_NEAR(footprint[3], 21.0f, 1e-3f);
    // Row 32, column 32: the centre of the 64 x 64 texture, where a solid box must give full
    // alpha.
    EXPECT_EQ(ShadowAlphas(*companion)[32 * 64 + 32], 15u) << "the box fills the middle of its shadow";

    EXPECT_NE(companion->GetShadowVolume().flags, 0);
    // A centre in world coordinates would be 20 here.
    EXPECT_NEAR(companion->GetShadowVolume().centre.x, 0.0f, 1e-3f) << "the volume is kept relative to the stone";
    // One draw, white at half alpha (0x80), is the full-strength shadow when no strength function
    // is set.
    EXPECT_EQ(DrawnDiffuse(mark), std::vector<uint32_t>{0x80FFFFFFu});
    EXPECT_TRUE(companion->IsShadowVisible());

    // Looking away (everything pushed beyond the right edge) hides it.
    CMatrix4 away;
    away.m[0][3] = 1000.0f;
    // Pushed on top of the fixture's view and popped again, so the earlier matrix is back
    // afterwards.
    GetVisualizator().pipeline->PushMatrix(CTLPipeline::kStackClip, away);
    EXPECT_FALSE(companion->IsShadowVisible());
    GetVisualizator().pipeline->PopMatrix(CTLPipeline::kStackClip);
}

TEST_F(ObjectShadowTest, ALowLightCastsAsFromTwentyDegrees) {
    CObject3DClientSpecific* companion = Stone();
    // This light is only about 0.6 degrees above the horizon. Unraised, it would throw the shadow
    // some 200 units.
    sun->SetDirectionalLight({1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, -0.01f});
    companion->DrawShadow(0);
    const std::array<float, 4> footprint = Footprint(*companion);
    // A box 2 high throws its shadow 2 / tan(20 degrees) beyond its far side;
    // on the near side the decal stops where the ground comes before the
    // stone's middle (its depth plane).
    EXPECT_GE(footprint[0], 19.0f - 1e-2f);
    EXPECT_LT(footprint[0], 21.0f);
    // tan(20 degrees) is 0.364, so the shadow reaches 2 / 0.364 = 5.49 past the box, to x = 26.49.
    // The light has no y part, so the width stays 19 to 21.
    EXPECT_NEAR(footprint[2], 21.0f + 2.0f / std::tan(kTwentyDegrees), 1e-2f);
    EXPECT_NEAR(footprint[1], 19.0f, 1e-2f);
    EXPECT_NEAR(footprint[3], 21.0f, 1e-2f);
}

TEST_F(ObjectShadowTest, SwitchedOffShadowsDrawNothingButKeepTheStoredShadow) {
    const struct {
        const char* name;
        int32_t quality;
        int32_t buildings;
    } rows[] = {{"quality 0", 0, 1}, {"buildings switched off", 1, 0}};
    int32_t objectKey = 40;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CObject3DClientSpecific* companion = Stone(objectKey++);
        // Both switches are turned on again for each row, because the row before left one of them
        // off and the first draw must build a real decal.
        GetGameSettings().ShadowQuality = 1;
        GetGameSettings().BuildingShadow = 1;
        companion->DrawShadow(0);
        const int32_t vertices = companion->GetShadowVertexCount();
        ASSERT_GT(vertices, 0);

        GetGameSettings().ShadowQuality = row.quality;
        GetGameSettings().BuildingShadow = row.buildings;
        EXPECT_FALSE(companion->HasShadow());
        EXPECT_FALSE(companion->IsShadowVisible());
        const size_t mark = Draws().size();
        // A switched-off shadow still answers 1; that nothing was drawn shows only in the
        // unchanged draw count.
        EXPECT_EQ(companion->DrawShadow(0), 1);
        EXPECT_EQ(Draws().size(), mark);
        EXPECT_NE(companion->GetShadowTexture(), nullptr);
        EXPECT_EQ(companion->GetShadowVertexCount(), vertices);

        // Switching off leaves texture and vertices in place. FreeShadow is what drops them, along
        // with the indices, the volume and the stored extent.
        companion->FreeShadow();
        EXPECT_EQ(companion->GetShadowTexture(), nullptr);
        EXPECT_EQ(companion->GetShadowVertexCount(), 0);
        EXPECT_EQ(companion->GetShadowIndices().GetSize(), 0);
        EXPECT_EQ(companion->GetShadowVolume().flags, 0);
        EXPECT_EQ(companion->shadowMaxX, 0.0f);
    }
}

TEST_F(ObjectShadowTest, StaticCachedObjectsKeepTheirDecalUntilDirty) {
    CObject3DClientSpecific* moving = Stone(40);
    CObject3DClientSpecific* still = Stone(41);
    // These two flags sit on the host object, while kShadowDirty below sits on the companion. Both
    // host flags are needed before the stored decal is reused.
    still->host->flags |= CObject3DClientSpecific::kOwnerStaticLighting | CObject3DClientSpecific::kOwnerLightingCached;
    moving->DrawShadow(0);
    still->DrawShadow(0);
    // Building the decal clears the dirty flag; otherwise the next draw would rebuild it and the
    // comparison below would fail.
    EXPECT_EQ(still->flags & CObject3DClientSpecific::kShadowDirty, 0u);
    const float straight = Footprint(*still)[2];

    // At 45 degrees a box 2 high throws its shadow 2 units further, from 21 to 23. Only a rebuilt
    // decal can show that.
    sun->SetDirectionalLight({1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, -1.0f});
    const size_t mark = Draws().size();
    moving->DrawShadow(0);
    still->DrawShadow(0);
    EXPECT_NEAR(Footprint(*moving)[2], 23.0f, 1e-2f) << "an object without cached lighting rebuilds every frame";
    // Compared exactly, since a decal that was not rebuilt holds the very same numbers.
    EXPECT_EQ(Footprint(*still)[2], straight) << "the cached object draws its stored decal";
    // Both objects draw, so reusing the decal skips the rebuild but not the drawing.
    EXPECT_EQ(DrawnDiffuse(mark).size(), 2u);

    still->flags |= CObject3DClientSpecific::kShadowDirty;
    still->DrawShadow(0);
    EXPECT_NEAR(Footprint(*still)[2], 23.0f, 1e-2f);

    // Static but not cached yet: rebuilt as well.
    sun->SetDirectionalLight({1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f});
    // Clearing the cached flag alone is enough to force the rebuild; the dirty flag is not set
    // again here.
    still->host->flags &= ~CObject3DClientSpecific::kOwnerLightingCached;
    still->DrawShadow(0);
    EXPECT_NEAR(Footprint(*still)[2], 21.0f, 1e-2f);
}

TEST_F(ObjectShadowTest, AUnitsShadowTakesItsStrength) {
    const struct {
        // Strength scales the alpha of 0x80: 128 * 0.5 = 64, which is 0x40. At 0 the draw is still
        // recorded, with alpha 0.
        float strength;
        uint32_t diffuse;
    } rows[] = {{1.0f, 0x80FFFFFFu}, {0.5f, 0x40FFFFFFu}, {0.0f, 0x00FFFFFFu}};
    int32_t objectKey = 60;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strength);
        CMapObject* unit = MakeObject(CMapObjectManager::kUnitKind, objectKey++, {20.0f, 20.0f, 0.0f});
        ASSERT_EQ(unit->GetClassId(), EClassId::Unit);
        AddBox(unit, "body", {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 2.0f});
        unitStrength = row.strength;
        CObject3DClientSpecific::SetShadowStrength(&UnitStrength);
        const size_t mark = Draws().size();
        CompanionOf(unit)->DrawShadow(0);
        // The function is set for the class as a whole, not for this unit, so it is taken out
        // again before later tests draw.
        CObject3DClientSpecific::SetShadowStrength(nullptr);
        EXPECT_EQ(DrawnDiffuse(mark), std::vector<uint32_t>{row.diffuse});
    }
}

TEST_F(ObjectShadowTest, ABridgeCarrierShadowsTheGroundButNotBridges) {
    // A tower with a deck 1 above the ground; a pole of the same height beside it on the deck.
    CMapObject* tower = MakeObject(CMapObjectManager::kBuildingKind, 30, {20.0f, 20.0f, 0.0f});
    // Equal heights make this a flat square rather than a box, and the last argument marks it as a
    // bridge.
    AddBox(tower, "BASEdeck", {-3.0f, -3.0f, 1.0f}, {3.0f, 3.0f, 1.0f}, true);
    AddBox(tower, "tower", {-3.0f, 2.0f, 0.0f}, {-2.0f, 3.0f, 10.0f});
    world.AddObject(tower);
    // Without a stored bridge surface the carrier's decal would lie at height 0 anyway and its
    // check would prove nothing.
    ASSERT_FALSE(world.GetBridges().GetSurfaces().empty());
    CMapObject* pole = MakeObject(CMapObjectManager::kStoneKind, 41, {20.0f, 20.0f, 0.0f});
    AddBox(pole, "pole", {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 10.0f});

    CObject3DClientSpecific* carrier = CompanionOf(tower);
    carrier->DrawShadow(0);
    EXPECT_EQ(DecalHeights(carrier->GetShadowPositions(), carrier->GetShadowVertexCount()), std::vector<float>{0.0f});
    CObject3DClientSpecific* other = CompanionOf(pole);
    other->DrawShadow(0);
    // The pole stands where deck and ground overlap, so its decal has vertices on both, at heights
    // 0 and 1.
    EXPECT_EQ(DecalHeights(other->GetShadowPositions(), other->GetShadowVertexCount()),
              (std::vector<float>{0.0f, 1.0f}));
}

TEST_F(ObjectShadowTest, PartsTheDrawSkipsCastNoShadow) {
    CMapObject* stone = MakeObject(CMapObjectManager::kStoneKind, 40, {20.0f, 20.0f, 0.0f});
    // Parked beyond the draw's reach (squared distance 1.6e9), then hidden, then the body.
    COwnedFigure* parked = AddBox(stone, "parked", {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 2.0f});
    parked->localPosition = {40000.0f, 0.0f, 0.0f};
    // If this box counted, the shadow would span 15 to 25 instead of 19 to 21.
    COwnedFigure* hidden = AddBox(stone, "hidden", {-5.0f, -5.0f, 0.0f}, {5.0f, 5.0f, 20.0f});
    hidden->flags |= CFigure::FlagHidden;
    // Added last on purpose: with skipped figures ahead of it, the fill must still pick the body's
    // vertices and not those of an earlier figure.
    AddBox(stone, "body", {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 2.0f});
    CObject3DClientSpecific* companion = CompanionOf(stone);
    companion->DrawShadow(0);
    const std::array<float, 4> footprint = Footprint(*companion);
    EXPECT_NEAR(footprint[0], 19.0f, 1e-3f);
    EXPECT_NEAR(footprint[2], 21.0f, 1e-3f);
    EXPECT_EQ(ShadowAlphas(*companion)[32 * 64 + 32], 15u) << "the body's own points filled its shadow";
}

TEST_F(ObjectShadowTest, AShadowWithoutWidthOrFiguresIsEmpty) {
    CMapObject* wall = MakeObject(CMapObjectManager::kStoneKind, 40, {20.0f, 20.0f, 0.0f});
    // Both x values are 0, so seen from straight above the wall is a line with no area. The second
    // object has no figures at all.
    AddBox(wall, "wall", {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 2.0f});
    CMapObject* nothing = MakeObject(CMapObjectManager::kStoneKind, 41, {30.0f, 30.0f, 0.0f});
    for (CMapObject* object : {wall, nothing}) {
        CObject3DClientSpecific* companion = CompanionOf(object);
        const size_t mark = Draws().size();
        // An empty shadow counts as handled: the answer is 1 although no vertices, volume or draw
        // result.
        EXPECT_EQ(companion->DrawShadow(0), 1);
        EXPECT_EQ(companion->GetShadowVertexCount(), 0);
        EXPECT_EQ(companion->GetShadowVolume().flags, 0);
        EXPECT_EQ(Draws().size(), mark);
    }
}

TEST_F(ObjectShadowTest, QualityTwoSoftensTheEdges) {
    std::vector<size_t> softTexels;
    int32_t objectKey = 40;
    // The same gate is drawn once per quality under a new key, so each pass builds its own shadow.
    // Two bars with a gap of 2 between them give the softening inner as well as outer edges.
    for (const int32_t quality : {1, 2}) {
        GetGameSettings().ShadowQuality = quality;
        CMapObject* gate = MakeObject(CMapObjectManager::kStoneKind, objectKey++, {20.0f, 20.0f, 0.0f});
        AddBox(gate, "left", {-2.0f, -2.0f, 0.0f}, {-1.0f, 2.0f, 2.0f});
        AddBox(gate, "right", {1.0f, -2.0f, 0.0f}, {2.0f, 2.0f, 2.0f});
        CObject3DClientSpecific* companion = CompanionOf(gate);
        companion->DrawShadow(0);
        const std::vector<uint32_t> alphas = ShadowAlphas(*companion);
        // Counts texels that are neither clear (0) nor solid (15); entry 0 belongs to quality 1
        // and entry 1 to quality 2.
        softTexels.push_back(static_cast<size_t>(
            std::count_if(alphas.begin(), alphas.end(), [](uint32_t a) { return a > 0 && a < 15; })));
    }
    EXPECT_EQ(softTexels[0], 0u) << "a plain shadow is solid or clear";
    EXPECT_GT(softTexels[1], 0u);
}

TEST_F(ObjectShadowTest, ATreeTakesItsLeavesAlphaOnlyFromTheTextureItHas) {
    CMapObject* tree = MakeObject(CMapObjectManager::kTreeKind, 40, {20.0f, 20.0f, 0.0f});
    auto* crown = dynamic_cast<COwnedFigure*>(world.GetFigureManager()->CreatePartFigure("tree", "crown", true));
    ASSERT_NE(crown, nullptr);
    BuildBoxGeometry(*crown, {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 2.0f});
    // Set before the figure is added and before the companion's texture slot is read below.
    crown->textureKind = 1;
    tree->AddFigure(crown);
    tree->UpdateBounds();
    CObject3DClientSpecific* companion = CompanionOf(tree);
    ASSERT_NE(companion->GetPrimarySlot(), nullptr);
    CTexture* leaves = companion->GetPrimarySlot()->texture;
    ASSERT_NE(leaves->flags & CObject3DClientSpecific::kTextureAlphaTested, 0u);
    // Opaque leaves, but only 64 x 64 texels of the 256 x 256 the fill reads.
    CTexture* small = world.GetTextures()->CreateBlankTexture(64, 64, CTextureManager::kKindBlank4444);
    ASSERT_NE(small, nullptr);
    platform::SLockedSurface bits;
    ASSERT_EQ(small->surface->surface->Lock(bits, 0), platform::gfx::kOk);
    // The pitch is the row step in bytes and a texel takes two, so the + 1 reaches the byte that
    // holds the alpha. 0xF0 makes it 15.
    for (uint32_t row = 0; row < 64; ++row)
        for (uint32_t column = 0; column < 64; ++column)
            bits.bits[row * static_cast<uint32_t>(bits.pitch) + 2 * column + 1] = std::byte{0xF0};
    small->surface->surface->Unlock();
    // The leaves keep their texture object and flags but now use the small surface, so the fill
    // meets less data than it expects.
    leaves->surface = small->surface;

    companion->DrawShadow(0);
    const std::vector<uint32_t> alphas = ShadowAlphas(*companion);
    const auto opaque = std::count(alphas.begin(), alphas.end(), 15u);
    // Only the corner whose texture coordinates fall inside the data is shaded.
    EXPECT_GT(opaque, 0);
    // The box's top spans texture coordinates 0 to 1 and the data covers 64 / 256 = 0.25 of each,
    // a sixteenth of the area. The limit of a quarter, 1024 texels, leaves room for rounding at
    // the edges.
    EXPECT_LT(opaque, 64 * 64 / 4);
}

TEST_F(ObjectShadowTest, AScratchTextureThatCannotBeLockedIsFatal) {
    CObject3DClientSpecific* companion = Stone();
    CTexture* scratch = world.GetTextures()->GetScratchTexture();
    ASSERT_NE(scratch, nullptr);
    // The percent sign shows that the name reaches the message as plain text and is not read as a
    // format.
    scratch->name = "50%d";
    platform::SLockedSurface busy;
    // Holding this lock makes the one inside DrawShadow fail.
    ASSERT_EQ(scratch->surface->surface->Lock(busy, 0), platform::gfx::kOk);
    EXPECT_EQ(FatalTextOf([&] { companion->DrawShadow(0); }), "Can't lock render surface for texture \"50%d\"\n");
    scratch->surface->surface->Unlock();
    // Once the lock is gone the same companion builds normally, so the failed attempt left it
    // usable.
    EXPECT_EQ(companion->DrawShadow(0), 1);
    EXPECT_GT(companion->GetShadowVertexCount(), 0);
}

TEST(ObjectShadowWithoutDeviceTest, NoShadowTextureIsFatal) {
    // There is no fixture here to restore the global settings, so the test keeps its own copy and
    // puts it back at the end.
    CGameSettings saved = GetGameSettings();
    // The switches must be on, or DrawShadow would return before it asks for a texture.
    GetGameSettings().ShadowQuality = 1;
    GetGameSettings().BuildingShadow = 1;
    UseServerTestResources();
    CWorldClient world;
    world.Create();
    auto* stone =
        dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStoneKind, 40));
    ASSERT_NE(stone, nullptr);
    // Holds the stone for the length of the test; the Release before world.Destroy gives this
    // reference back.
    ++stone->refCount;
    auto* companion = dynamic_cast<CObject3DClientSpecific*>(stone->GetSpecific3D());
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(FatalTextOf([&] { companion->DrawShadow(0); }), "Can't create texture for shadow rendering!\n");
    stone->Release();
    world.Destroy();
    GetGameSettings() = saved;
}

} // namespace
