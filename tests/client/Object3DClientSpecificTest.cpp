/*
 * Exercises the client-side drawing companion that the client world attaches to a map object,
 * without a display. The fixture creates a world, registers objects and hands them part figures,
 * which the companion sorts into a primary and a secondary texture slot. Draw then runs against a
 * renderer that only records, so the checks read that record, the flags on object and companion,
 * and the depths of the pipeline stacks. The clock is handed over through a static setter and the
 * work path is a global setting, so both are put back after each test that changes them. The rest
 * covers light selection, the lighting cache, picking, texture names, material pulses, the wounds
 * overlay and the return of references.
 */
#include "client/Object3DClientSpecific.h"

#include "app/GameSettings.h"
#include "client/WorldClient.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "platform/Clock.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "render/Material.h"
#include "render/RenderEffect.h"
#include "render/TLPipeline.h"
#include "render/Visualizator.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A renderer that draws nothing: it notes the textures set and the figures
// handed to it, with the lights and the depth of the lighting stack at that
// moment, and marks each figure drawn, lit and covering the rectangle given
// for it.
class CNotingRenderer : public CVisualizator {
public:
    // One snapshot per DrawFigure call. DrawFigure fills it by position, so the order of these
    // fields must match the order of the values there.
    struct SFigureCall {
        std::string name;
        size_t lights = 0;
        int32_t lightingDepth = 0;
        uint32_t fog = 0;
        bool rectAsked = false;
    };

    // The stacks live in a real pipeline, so their depth can be read both inside a draw call and
    // after Draw has returned, when it should be back at 0.
    CNotingRenderer() { pipeline = CDXPtr<CTLPipeline>(new CTLPipeline("")); }

    int32_t SetFogColor(uint32_t) override { return 1; }
    int32_t BeginScene() override { return 1; }
    int32_t EndScene() override { return 1; }
    uint32_t GetFrameTime() const override { return 0; }
    int32_t Clear() override { return 1; }
    uint32_t GetZBufferMode() const override { return 0; }
    int32_t SetBlendMode(uint32_t, uint32_t) override { return 1; }
    // Only stage 0 is noted, which lets a test compare the whole list with the base textures of
    // the slots in drawing order.
    int32_t SetTexture(uint32_t stage, CTexture* texture) override {
        if (stage == 0)
            textures.push_back(texture);
        return 1;
    }
    int32_t DrawTriangles(void*, uint32_t, const uint16_t*, uint32_t) override { return 1; }
    // The answer depends on the figure's name: a name listed in rects comes out drawn and lit,
    // while any other name is recorded but behaves like a culled figure.
    int32_t DrawFigure(CFigure* figure, std::span<CLight* const> lights, const CMaterial&, uint32_t fog,
                       SScreenRect* rect, CTexture*, CTexture*) override {
        // Recorded on entry, so the lighting depth is what the caller has pushed for this figure
        // at that moment.
        calls.push_back({figure->name, lights.size(), pipeline->Count(CObject3DClientSpecific::kLightingStack), fog,
                         rect != nullptr});
        const auto covered = rects.find(figure->name);
        const bool visible = covered != rects.end();
        // The drawn mark is taken away first, so a figure drawn in an earlier frame does not keep
        // it when it has no rectangle now. The lit mark is left alone, because lighting may
        // outlast a frame.
        figure->flags &= ~CFigure::FlagDrawn;
        if (visible) {
            figure->flags |= CFigure::FlagDrawn | CFigure::FlagLit;
            // A null rectangle is allowed; the flags are set just the same.
            if (rect)
                *rect = covered->second;
        }
        return failDraws ? 0 : 1;
    }
    int32_t DrawFigureRect(CFigure*, const CQuaternion&, const CVector3&, float, uint32_t, SScreenRect*) override {
        return 1;
    }
    int32_t DrawPolyline(CPolyline&) override { return 1; }
    int32_t DrawRibbon(const SRibbonPoints&, int32_t, float, float, float, float) override { return 1; }
    int32_t DrawSprites(bool, int32_t, const SSpriteCentre*, const SSpriteLook*) override { return 1; }
    int32_t DrawMarker(const CVector3&, float, const CVector3&, const CVector3&) override { return 1; }
    int32_t DrawRect(int32_t, int32_t, int32_t, int32_t, uint8_t, bool) override { return 1; }
    int32_t DrawLines(const SScreenPoint*, int32_t, uint32_t) override { return 1; }
    int32_t DrawPicture(CTexture*, float, float, float) override { return 1; }
    bool SetGamma(float, float, float) override { return false; }
    void GetGamma(float&, float&, float&) const override {}
    bool RestoreSurfaces() override { return false; }

    // Plain pointers in the order they were set, with no references taken; they are for comparing
    // only.
    std::vector<CTexture*> textures;
    std::vector<SFigureCall> calls;
    // The figures that come out drawn, by name, with the rectangle each covers.
    std::map<std::string, SScreenRect> rects;
    bool failDraws = false;
};

// Owns one client world and one stepped clock per test. Objects made through MakeObject are kept
// alive by the held list until TearDown.
class Object3DClientSpecificTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        // The setter is static, so the clock serves every companion, not just those of one object.
        CObject3DClientSpecific::SetClock(&clock);
    }
    void TearDown() override {
        // The clock is a member of this fixture and dies with it, so the static pointer must be
        // cleared before then.
        CObject3DClientSpecific::SetClock(nullptr);
        // The references taken in MakeObject are given back while the world still exists; Destroy
        // comes after.
        for (CMapObject* object : held)
            object->Release();
        world.Destroy();
    }

    // Returns null when the registration yields nothing or something that is not a map object. A
    // test that needs two objects passes a different key for the second, such as 41 beside the
    // default 40.
    CMapObject* MakeObject(ETypeID kind = CMapObjectManager::kStoneKind, int32_t objectKey = 40) {
        auto* object = dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(kind, objectKey));
        if (object) {
            // This is the fixture's own reference, matched by one Release in TearDown. Without it
            // the entry in held would not keep the object alive.
            ++object->refCount;
            held.push_back(object);
        }
        return object;
    }
    // The object must not be null. The result is null when the object has no companion or one of
    // another type.
    static CObject3DClientSpecific* CompanionOf(CMapObject* object) {
        return dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific3D());
    }
    // A part figure of the texture kind and material, handed to the object.
    CFigure* AddPart(CMapObject* object, const std::string& name, int32_t textureKind, int32_t materialKey,
                     CVector3 position = {}) {
        CFigure* figure = world.GetFigureManager()->CreatePartFigure("stone", name, false);
        figure->textureKind = textureKind;
        figure->materialKey = materialKey;
        figure->localPosition = position;
        // Texture kind, material and position are set before the figure is handed over, because
        // the tests read the slots straight after this call and expect the part to be sorted by
        // those values.
        object->AddFigure(figure);
        return figure;
    }

    // Starts at 5000 rather than 0, so a stamped lit time can be told from one that was never set.
    platform::CSteppedClock clock{5000};
    CWorldClient world;
    std::vector<CMapObject*> held;
};

TEST_F(Object3DClientSpecificTest, TheClientWorldGivesEveryObjectItsCompanion) {
    // Registration alone has to bring the companion; no step here attaches one.
    CMapObject* stone = MakeObject();
    ASSERT_NE(stone, nullptr);
    CObject3DClientSpecific* companion = CompanionOf(stone);
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->host, stone);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    companion->GetScale(x, y, z);
    EXPECT_EQ(x * y * z, 1.0f);
}

// Four parts give two slots. Kind 6 goes to the primary slot, with one group for each of materials
// 1 and 2; kinds 2 and 17 go to the secondary slot and share the group of material 1. That makes
// two textures but three materials, since material 1 exists once per slot.
TEST_F(Object3DClientSpecificTest, PartsAreSortedIntoTwoSlotsByTextureAndMaterial) {
    CMapObject* stone = MakeObject();
    CObject3DClientSpecific* companion = CompanionOf(stone);
    CFigure* body = AddPart(stone, "body", 6, 1);
    CFigure* face = AddPart(stone, "face", 6, 2);
    CFigure* cloak = AddPart(stone, "cloak", 2, 1);
    CFigure* trim = AddPart(stone, "trim", 17, 1) /* outside 1..16: secondary */;
    ASSERT_NE(companion->GetPrimarySlot(), nullptr);
    ASSERT_NE(companion->GetSecondarySlot(), nullptr);
    // Held by reference, so the check after the removal below sees the changed groups.
    const CObject3DTextureSlot& primary = *companion->GetPrimarySlot();
    ASSERT_EQ(primary.groups.size(), 2u);
    EXPECT_EQ(primary.groups[0].figures, (std::vector<CFigure*>{body}));
    EXPECT_EQ(primary.groups[1].figures, (std::vector<CFigure*>{face}));
    EXPECT_EQ(primary.texture->GetKind(), 6);
    EXPECT_EQ(companion->GetTextures().size(), 2u);
    EXPECT_EQ(companion->GetMaterials().size(), 3u);

    // The secondary texture was renamed to kind 17 when the trim came: one texture per slot.
    const CObject3DTextureSlot& secondary = *companion->GetSecondarySlot();
    EXPECT_EQ(secondary.texture->GetKind(), 17);
    ASSERT_EQ(secondary.groups.size(), 1u);
    EXPECT_EQ(secondary.groups[0].figures, (std::vector<CFigure*>{cloak, trim}));
    EXPECT_EQ(companion->FindMaterial(2, 1), nullptr) << "kind 2 has no slot any more";

    // Adding a listed figure again still reports 1, but must not take a second reference;
    // otherwise one removal would leave the count too high.
    const int32_t count = body->refCount;
    EXPECT_EQ(companion->AddFigurePart(body), 1);
    EXPECT_EQ(body->refCount, count) << "listed once";
    // Removal empties the group but keeps it in the slot. Removing the same figure a second time
    // finds nothing and returns 0.
    EXPECT_EQ(companion->RemoveFigurePartByName("face"), 1);
    EXPECT_TRUE(primary.groups[1].figures.empty());
    EXPECT_EQ(companion->RemoveFigurePart(face), 0);
}

TEST_F(Object3DClientSpecificTest, ASecondPrimaryKindRekindsTheTextureInsteadOfMakingOne) {
    CMapObject* stone = MakeObject();
    CObject3DClientSpecific* companion = CompanionOf(stone);
    AddPart(stone, "body", 6, 1);
    // The pointer is kept to show that the later change of kind from 6 to 3 happens on this very
    // texture.
    CTexture* first = companion->GetPrimarySlot()->texture;
    AddPart(stone, "head", 3, 1);
    EXPECT_EQ(companion->GetPrimarySlot()->texture, first);
    EXPECT_EQ(first->GetKind(), 3);
    EXPECT_EQ(companion->GetTextures().size(), 1u);
    EXPECT_EQ(companion->GetPrimarySlot()->groups.size(), 1u) << "material 1 was already there";
}

TEST_F(Object3DClientSpecificTest, TreeTexturesAreAlphaTested) {
    CMapObject* tree = MakeObject(CMapObjectManager::kTreeKind);
    // Both objects get a part of the same texture kind and material, so the kind of the owner is
    // the only thing that can account for the difference in the flag.
    CMapObject* stone = MakeObject(CMapObjectManager::kStoneKind, 41);
    AddPart(tree, "leaves", 6, 1);
    AddPart(stone, "body", 6, 1);
    EXPECT_NE(CompanionOf(tree)->GetPrimarySlot()->texture->flags & CObject3DClientSpecific::kTextureAlphaTested, 0u);
    EXPECT_EQ(CompanionOf(stone)->GetPrimarySlot()->texture->flags & CObject3DClientSpecific::kTextureAlphaTested, 0u);
}

TEST_F(Object3DClientSpecificTest, AHiddenObjectDrawsNothingAndKeepsItsState) {
    CMapObject* stone = MakeObject();
    AddPart(stone, "body", 6, 1);
    // The drawn flag and the rectangle are set beforehand to values that Draw would otherwise
    // change, so leaving early is visible. Draw still reports 1, and the caller's rectangle stays
    // at 9 too.
    stone->flags |= CObject3DClientSpecific::kOwnerHidden | CObject3DClientSpecific::kOwnerDrawn;
    stone->screenRect = {1, 2, 3, 4};
    CNotingRenderer renderer;
    SScreenRect rect{9, 9, 9, 9};
    EXPECT_EQ(CompanionOf(stone)->Draw(renderer, &rect), 1);
    EXPECT_TRUE(renderer.calls.empty());
    EXPECT_NE(stone->flags & CObject3DClientSpecific::kOwnerDrawn, 0u);
    EXPECT_EQ(stone->screenRect.right, 3);
    EXPECT_EQ(rect.left, 9);
}

TEST_F(Object3DClientSpecificTest, AnObjectWithoutFiguresIsCachedAndNotDrawn) {
    CMapObject* stone = MakeObject();
    // Set beforehand to show that Draw clears it. This differs from a hidden object, which keeps
    // the flag; here no figure remains unlit, so the object also counts as cached.
    stone->flags |= CObject3DClientSpecific::kOwnerDrawn;
    CNotingRenderer renderer;
    EXPECT_EQ(CompanionOf(stone)->Draw(renderer, nullptr), 1);
    EXPECT_NE(stone->flags & CObject3DClientSpecific::kOwnerLightingCached, 0u);
    EXPECT_EQ(stone->flags & CObject3DClientSpecific::kOwnerDrawn, 0u);
    EXPECT_EQ(renderer.pipeline->Count(CObject3DClientSpecific::kScreenStack), 0);
}

TEST_F(Object3DClientSpecificTest, DrawUnitesTheFigureRectanglesAndSkipsParkedParts) {
    CMapObject* stone = MakeObject();
    AddPart(stone, "body", 6, 1);
    AddPart(stone, "cloak", 2, 1);
    // The parked part has the largest rectangle of all, so if it were drawn the union would reach
    // 500 and the checks below would fail.
    AddPart(stone, "parked", 6, 1, {40000.0f, 0.0f, 0.0f});
    // Has no entry in rects, so it is handed to the renderer but comes out neither drawn nor lit.
    AddPart(stone, "culled", 6, 1);
    CNotingRenderer renderer;
    renderer.rects = {{"body", {10, 20, 30, 40}}, {"cloak", {25, 5, 60, 35}}, {"parked", {0, 0, 500, 500}}};
    SScreenRect rect;
    CObject3DClientSpecific* companion = CompanionOf(stone);
    EXPECT_EQ(companion->Draw(renderer, &rect), 1);

    std::vector<std::string> drawn;
    for (const CNotingRenderer::SFigureCall& call : renderer.calls)
        drawn.push_back(call.name);
    // Slots decide the order before the time of adding does: the culled part was added last, yet
    // comes before the cloak because it is in the primary slot.
    EXPECT_EQ(drawn, (std::vector<std::string>{"body", "culled", "cloak"})) << "primary slot first; parked skipped";
    // The texture is set once per slot, not once per figure: three figures are drawn with two
    // settings.
    EXPECT_EQ(renderer.textures,
              (std::vector<CTexture*>{companion->GetPrimarySlot()->texture, companion->GetSecondarySlot()->texture}));
    // The union takes the smallest left and top and the largest right and bottom: min(10, 25) =
    // 10, min(20, 5) = 5, max(30, 60) = 60 and max(40, 35) = 40. The culled part adds nothing.
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 5);
    EXPECT_EQ(rect.right, 60);
    EXPECT_EQ(rect.bottom, 40);
    EXPECT_EQ(stone->screenRect.right, 60);
    EXPECT_NE(stone->flags & CObject3DClientSpecific::kOwnerDrawn, 0u);
    EXPECT_EQ(stone->flags & CObject3DClientSpecific::kOwnerLightingCached, 0u)
        << "the culled part was not lit, so the object is not cached";
    EXPECT_EQ(renderer.pipeline->Count(CObject3DClientSpecific::kScreenStack), 0) << "every push popped";
    EXPECT_EQ(renderer.pipeline->Count(CObject3DClientSpecific::kLightingStack), 0);
    EXPECT_EQ(renderer.calls[0].fog, 255u);
    EXPECT_TRUE(renderer.calls[0].rectAsked);
}

TEST_F(Object3DClientSpecificTest, StaticLightingIsCachedOnceAndStampsTheTime) {
    CMapObject* stone = MakeObject();
    AddPart(stone, "body", 6, 1);
    stone->flags |= CObject3DClientSpecific::kOwnerStaticLighting;
    CObject3DClientSpecific* companion = CompanionOf(stone);
    CNotingRenderer renderer;
    renderer.rects = {{"body", {0, 0, 1, 1}}};

    // Nothing is cached yet, so even a statically lit object is relit on its first draw, which
    // stamps the clock's 5000 and marks the shadow dirty.
    companion->Draw(renderer, nullptr);
    ASSERT_EQ(renderer.calls.size(), 1u);
    EXPECT_EQ(renderer.calls[0].lightingDepth, 2) << "object and figure on the lighting stack while relit";
    EXPECT_NE(stone->flags & CObject3DClientSpecific::kOwnerLightingCached, 0u);
    EXPECT_EQ(companion->GetLitTime(), 5000u);
    EXPECT_NE(companion->flags & CObject3DClientSpecific::kShadowDirty, 0u);

    // The time moves on and the companion's flags are cleared, so a relighting by mistake would
    // show as a new stamp of 5100 and a shadow marked dirty again.
    clock.Advance(100);
    companion->flags = 0;
    companion->Draw(renderer, nullptr);
    EXPECT_EQ(renderer.calls[1].lightingDepth, 0) << "cached: lighting is left alone";
    EXPECT_EQ(companion->GetLitTime(), 5000u);
    EXPECT_EQ(companion->flags & CObject3DClientSpecific::kShadowDirty, 0u);

    // A dynamic object is relit every frame.
    stone->flags &= ~CObject3DClientSpecific::kOwnerStaticLighting;
    // The cached flag has not been cleared by the test, so this also shows that the cache counts
    // only together with the static flag.
    companion->Draw(renderer, nullptr);
    EXPECT_EQ(renderer.calls[2].lightingDepth, 2);
    EXPECT_EQ(companion->GetLitTime(), 5100u);
}

TEST_F(Object3DClientSpecificTest, LightsNearTheObjectAreHandedOnAndDynamicOnesUndoTheCache) {
    CMapObject* stone = MakeObject();
    stone->localPosition = {100.0f, 100.0f, 0.0f};
    // The object starts as if an earlier frame had lit it. The figure gets its lit flag as well,
    // so that object and part agree.
    stone->flags |= CObject3DClientSpecific::kOwnerStaticLighting | CObject3DClientSpecific::kOwnerLightingCached;
    AddPart(stone, "body", 6, 1)->flags |= CFigure::FlagLit;
    CLightManager& lights = *world.GetLights();
    // Each call registers one more point light and writes its world position directly. The given
    // flags are added to those the light already has.
    auto makeLight = [&lights](CVector3 at, float range, uint32_t lightFlags) {
        auto* light = dynamic_cast<CLight*>(lights.RegisterInstant(CLight::kPointKind, -1));
        light->worldPosition = at;
        light->record.range = range;
        light->flags |= lightFlags;
        return light;
    };
    makeLight({100.0f, 112.0f, 0.0f}, 2.0f, 0);                                          // reaches: 12 <= 2 + 10
    makeLight({100.0f, 113.0f, 0.0f}, 2.0f, 0);                                          // too far
    makeLight({101.0f, 100.0f, 0.0f}, 5.0f, CObject3DClientSpecific::kLightSwitchedOff); // off
    CNotingRenderer renderer;
    renderer.rects = {{"body", {0, 0, 1, 1}}};
    CObject3DClientSpecific* companion = CompanionOf(stone);
    companion->Draw(renderer, nullptr);
    ASSERT_EQ(renderer.calls.size(), 1u);
    EXPECT_EQ(renderer.calls[0].lights, 1u);
    EXPECT_EQ(renderer.calls[0].lightingDepth, 0) << "static and cached";

    // Distance 1 is well within 1 + 10, so two lights now reach the object: this one and the
    // first. The object is still static, so the depth of 2 comes from the dynamic light alone.
    makeLight({99.0f, 100.0f, 0.0f}, 1.0f, CObject3DClientSpecific::kLightDynamic);
    companion->Draw(renderer, nullptr);
    EXPECT_EQ(renderer.calls[1].lights, 2u);
    EXPECT_EQ(renderer.calls[1].lightingDepth, 2) << "a dynamic light nearby relights the object";
}

TEST_F(Object3DClientSpecificTest, ScaleIsPushedOnlyWhenItIsNotOne) {
    CMapObject* stone = MakeObject();
    AddPart(stone, "body", 6, 1);
    CObject3DClientSpecific* companion = CompanionOf(stone);
    // No rectangles are given, so this renderer marks nothing lit between the two draws, and the
    // scale is the only thing changed from outside.
    CNotingRenderer renderer;
    companion->Draw(renderer, nullptr);
    // One axis away from 1 is enough to cause the extra push. The test compares the two depths
    // instead of expecting a fixed number.
    companion->scaleZ = 2.0f;
    companion->Draw(renderer, nullptr);
    ASSERT_EQ(renderer.calls.size(), 2u);
    EXPECT_EQ(renderer.calls[1].lightingDepth, renderer.calls[0].lightingDepth + 1);
    EXPECT_EQ(renderer.pipeline->Count(CObject3DClientSpecific::kClipStack), 0);
}

TEST_F(Object3DClientSpecificTest, PickTestsNeedADrawnObject) {
    CMapObject* stone = MakeObject();
    CObject3DClientSpecific* companion = CompanionOf(stone);
    stone->screenRect = {10, 10, 20, 20};
    // A point is passed as a rectangle without extent: left equals right and top equals bottom.
    const SScreenRect inside{15, 15, 15, 15};
    const SScreenRect edge{20, 15, 20, 15};
    EXPECT_EQ(companion->HitTestPoint(&inside), 0) << "not drawn in the last frame";
    // The rectangle was there all along; the flag alone turns the miss into a hit. This keeps a
    // rectangle from an older frame from being picked.
    stone->flags |= CObject3DClientSpecific::kOwnerDrawn;
    EXPECT_EQ(companion->HitTestPoint(&inside), 1);
    // With the rectangle running from 10 to 20, x = 20 is already outside, so two objects that
    // share an edge are not both hit there.
    EXPECT_EQ(companion->HitTestPoint(&edge), 0) << "right and bottom edges lie outside";
    EXPECT_EQ(companion->HitTestFigures(&inside), 0) << "no figure was drawn";
}

TEST_F(Object3DClientSpecificTest, TextureNamesApplyOnlyToRealBareNames) {
    CMapObject* stone = MakeObject();
    AddPart(stone, "body", 6, 1);
    AddPart(stone, "cloak", 2, 1);
    CObject3DClientSpecific* companion = CompanionOf(stone);
    CTexture* primary = companion->GetPrimarySlot()->texture;
    CTexture* secondary = companion->GetSecondarySlot()->texture;
    // A marker value: it must survive each rejected name in the loop and be replaced by the
    // accepted ones at the end.
    primary->name = "keep";
    secondary->name = "keep";

    struct SCase {
        const char* primary;
        const char* secondary;
    };
    // The word NONE, names containing a slash, backslash or colon, an empty name and a null
    // pointer all leave the texture's name as it was. The call still returns 1, and a null is
    // stored as an empty string.
    for (const SCase c : {SCase{"NONE", nullptr}, SCase{"..\\..\\settings", "a/b"}, SCase{"C:hidden", ""}}) {
        EXPECT_EQ(companion->SetTextureNames(c.primary, c.secondary), 1);
        EXPECT_EQ(companion->GetPrimarySlot()->texture->name, "keep") << c.primary;
        EXPECT_EQ(companion->GetSecondarySlot()->texture->name, "keep") << c.primary;
        EXPECT_EQ(companion->GetPrimaryName(), c.primary) << "the names are stored all the same";
        EXPECT_EQ(companion->GetSecondaryName(), c.secondary ? c.secondary : "");
    }
    // Both textures take their names in a single call, the first argument going to the primary
    // slot and the second to the secondary.
    companion->SetTextureNames("stone_grey", "moss");
    EXPECT_EQ(companion->GetPrimarySlot()->texture->name, "stone_grey");
    EXPECT_EQ(companion->GetSecondarySlot()->texture->name, "moss");
}

TEST(Object3DClientSpecificPulseTest, ThePulseRisesAndFallsWithinThirtyUnits) {
    struct SCase {
        float phase;
        float value;
    };
    // The value climbs evenly from 0.2 at phase 0 to 0.7 at 15 and falls back by 30. Phase 7.5 is
    // halfway up: 0.2 + 0.5 * 7.5 / 15 = 0.45. Phase 45 wraps to 15 and gives 0.7 again.
    for (const SCase c : {SCase{0.0f, 0.2f}, SCase{7.5f, 0.45f}, SCase{15.0f, 0.7f}, SCase{22.5f, 0.45f},
                          SCase{30.0f, 0.2f}, SCase{45.0f, 0.7f}})
        EXPECT_NEAR(CObject3DClientSpecific::PulseValue(c.phase), c.value, 1e-6f) << c.phase;
}

TEST_F(Object3DClientSpecificTest, PulsesAndHighlightWorkOnEveryMaterial) {
    CMapObject* stone = MakeObject();
    AddPart(stone, "body", 6, 1);
    AddPart(stone, "cloak", 2, 2);
    CObject3DClientSpecific* companion = CompanionOf(stone);
    ASSERT_EQ(companion->GetMaterials().size(), 2u);
    for (CMaterial* material : companion->GetMaterials())
        material->material.emissive = {0.1f, 0.2f, 0.3f, 0.4f};

    companion->SetHighlighted(true);
    // Highlighting twice must not save the white glow as the original colour, or switching it off
    // could not bring 0.1, 0.2, 0.3 back. The fourth component, 0.4, is not touched at all.
    companion->SetHighlighted(true);
    for (CMaterial* material : companion->GetMaterials())
        EXPECT_EQ(material->material.emissive, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.4f}));
    // Switching off more often than on must be harmless: the repeated calls find nothing left to
    // restore.
    companion->SetHighlighted(false);
    companion->SetHighlighted(false);
    companion->SetHighlighted(false);
    for (CMaterial* material : companion->GetMaterials())
        EXPECT_EQ(material->material.emissive, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));

    // The transparency pulse writes to the diffuse alpha and the glow to the red specular
    // component, so both can run on one material. The glow also switches on the material's
    // specular flag.
    companion->PulseTransparency(15.0f);
    companion->PulseRedGlow(7.5f);
    for (CMaterial* material : companion->GetMaterials()) {
        EXPECT_NEAR(material->material.diffuse[3], 0.7f, 1e-6f);
        EXPECT_NEAR(material->material.specular[0], 0.45f, 1e-6f) << "the two pulses share one phase";
        EXPECT_NE(material->flags & CObject3DClientSpecific::kMaterialSpecular, 0u);
    }
    // The resets go to fixed values, not to saved ones: full opacity, no red specular, and the
    // specular flag off again.
    companion->ResetTransparency();
    companion->ResetGlow();
    for (CMaterial* material : companion->GetMaterials()) {
        EXPECT_EQ(material->material.diffuse[3], 1.0f);
        EXPECT_EQ(material->material.specular[0], 0.0f);
        EXPECT_EQ(material->flags & CObject3DClientSpecific::kMaterialSpecular, 0u);
    }
}

// Without a display no texture loads: the overlay is dropped, never half made.
TEST_F(Object3DClientSpecificTest, AWoundsTextureThatCannotLoadDropsTheOverlay) {
    CMapObject* stone = MakeObject();
    CObject3DClientSpecific* companion = CompanionOf(stone);
    // Without parts there is no primary slot, and so no texture to serve as the lower layer.
    EXPECT_EQ(companion->UpdateWoundsTexture("wounds01"), 0) << "nothing to lay it over";
    // Now a primary texture exists, so the update gets further and stops at the wounds texture
    // instead. Both the texture and the effect must then be null.
    AddPart(stone, "body", 6, 1);
    EXPECT_EQ(companion->UpdateWoundsTexture("wounds01"), 0);
    EXPECT_EQ(companion->GetWoundsTexture(), nullptr);
    EXPECT_EQ(companion->GetWoundsEffect(), nullptr);
}

// The composed wounds file lies in the work path's texture folder; the
// client world reads the work path when it makes its texture manager.
class WoundsOverlayTest : public Object3DClientSpecificTest {
protected:
    void SetUp() override {
        savedWorkPath = GetGameSettings().WorkPath;
        // Must come before the base SetUp, which creates the world. Set later, the path would not
        // reach the texture manager.
        GetGameSettings().WorkPath = folder.Path().string() + "/";
        Object3DClientSpecificTest::SetUp();
    }
    void TearDown() override {
        // The world is taken down while the work path still names the temporary folder; only then
        // is the global setting restored for later tests.
        Object3DClientSpecificTest::TearDown();
        GetGameSettings().WorkPath = savedWorkPath;
    }
    // Writes under one fixed name, so a second call replaces the first file. The image part is the
    // same each time, and only the extra bytes tell two versions apart.
    void WriteWounds(std::vector<std::byte> extra) const {
        SMmpFile file = SMmpFile::ForTag(0x4444, 1, 1);
        file.extra = std::move(extra);
        file.pixels.resize(2);
        folder.WriteFile("textures/wounds01.mmp", file.Build());
    }

    CTempDir folder;
    std::string savedWorkPath;
};

TEST_F(WoundsOverlayTest, UnchangedWoundsDataIsNotReloadedAndTheOverlayLiesOverThePrimaryTexture) {
    const std::vector<std::byte> data = {std::byte{1}, std::byte{2}, std::byte{3}};
    WriteWounds(data);
    // Asked for by the same kind and name that the companion will use, so the update below meets
    // this very object.
    CTexture* wounds = world.GetTextures()->GetTexture(CObject3DClientSpecific::kWoundsTextureKind, "wounds01");
    ASSERT_NE(wounds, nullptr);
    // The texture is made to look loaded from the file just written: same extra bytes, loaded flag
    // set. The update can then succeed without a display, as it has nothing to load.
    wounds->extraBlock = data;
    wounds->flags |= CTexture::kLoaded;
    CMapObject* stone = MakeObject();
    AddPart(stone, "body", 6, 1);
    CObject3DClientSpecific* companion = CompanionOf(stone);

    ASSERT_EQ(companion->UpdateWoundsTexture("wounds01"), 1);
    EXPECT_EQ(companion->GetWoundsTexture(), wounds);
    EXPECT_NE(wounds->flags & CTexture::kLoaded, 0u) << "same bytes: not loaded again";
    CRenderEffectInstance* effect = companion->GetWoundsEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->blend);
    EXPECT_EQ(effect->sourceBlend, 5u);
    EXPECT_EQ(effect->destinationBlend, 6u);
    ASSERT_EQ(effect->stageTextures.size(), 2u);
    // The order of the stages matters: the primary texture lies at stage 0 and the wounds at stage
    // 1.
    EXPECT_EQ(effect->stageTextures[0].cached, companion->GetPrimarySlot()->texture);
    EXPECT_EQ(effect->stageTextures[1].cached, wounds);

    // New wounds: the texture must load again, which it cannot without a display.
    WriteWounds({std::byte{9}});
    // The file now holds one byte, 9, against the stored 1, 2, 3, so the loaded flag is dropped
    // and a load is tried. When that fails, the overlay that worked before is removed as well.
    EXPECT_EQ(companion->UpdateWoundsTexture("wounds01"), 0);
    EXPECT_EQ(wounds->flags & CTexture::kLoaded, 0u);
    EXPECT_EQ(companion->GetWoundsEffect(), nullptr);
    EXPECT_EQ(companion->GetWoundsTexture(), nullptr);
}

TEST_F(Object3DClientSpecificTest, DestroyGivesEverythingBack) {
    CMapObject* stone = MakeObject();
    CFigure* body = AddPart(stone, "body", 6, 1);
    CObject3DClientSpecific* companion = CompanionOf(stone);
    CTexture* texture = companion->GetPrimarySlot()->texture;
    CMaterial* material = companion->GetMaterials()[0];
    // Checked first because the count after Destroy rests on it: 2 plus the test's own reference
    // makes 3, and a final count of 1 shows that both others were given back.
    ASSERT_EQ(material->refCount, 2);
    const int32_t figureCount = body->refCount;
    // The test's own references keep the texture and the material alive past Destroy, so their
    // counts can still be read.
    ++texture->refCount;
    ++material->refCount;
    companion->Destroy();
    EXPECT_EQ(companion->GetPrimarySlot(), nullptr);
    EXPECT_TRUE(companion->GetTextures().empty());
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(material->refCount, 1);
    // The companion held just one reference to the figure, so exactly one goes.
    EXPECT_EQ(body->refCount, figureCount - 1);
    // Gives back the test's own references; neither pointer may be used after this.
    texture->Release();
    material->Release();
}

} // namespace
