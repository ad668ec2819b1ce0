/*
 * Checks what every particle effect shares and the set-up values of each kind. An effect made by
 * the manager advances one tick per Segment call: it follows its emitter or carrier, makes sprites
 * through initSprite, moves them through updateSprite, and reports 0 when nothing keeps it going.
 * The manager's Update walks the effects, drops its reference to those that ended and pools each
 * one once the last reference is gone, while DrawSorted sends the sprites out farthest first.
 * Tests place an effect before its first Segment and detach local carriers before those go out of
 * scope.
 */
#include "environment/Particle.h"

#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "environment/ParticleFamiliesA.h"
#include "environment/ParticleFamiliesB.h"
#include "environment/ParticleManager.h"
#include "render/GeometryProcessor.h"
#include "render/Texture.h"
#include "render/Visualizator3D.h"
#include "tests/environment/RecordingRenderer.h"
#include "tests/support/FatalCatcher.h"
#include "world/Object3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A renderer that keeps what the sorted pass hands it instead of drawing.
class CSpriteLog : public CVisualizator3D {
public:
    // One DrawSprites call as it arrived: its blend kind and its sprites' centres and looks, in
    // step by index.
    struct SCall {
        bool additive = false;
        std::vector<SSpriteCentre> centres;
        std::vector<SSpriteLook> looks;
    };

    // Reports success without touching a device, so the pass goes on as it would after a real
    // switch.
    int32_t SetBlendMode(uint32_t source, uint32_t destination) override {
        blendModes.push_back({source, destination});
        return 1;
    }
    int32_t DrawSprites(bool additive, int32_t count, const SSpriteCentre* centres, const SSpriteLook* looks) override {
        // The arrays are copied because they belong to the caller and may be reused after the
        // call.
        calls.push_back({additive, {centres, centres + count}, {looks, looks + count}});
        // The call is logged before it is counted, so a failing second call still appears as the
        // second entry.
        return static_cast<int32_t>(calls.size()) == failingCall ? 0 : 1;
    }

    std::vector<std::pair<uint32_t, uint32_t>> blendModes;
    std::vector<SCall> calls;
    // The DrawSprites call (from 1) that fails; 0 for none.
    int32_t failingCall = 0;
};

// A carrier of no particular class.
class CCarrier : public CObject3D {
public:
    const char* GetClassName() const override { return "CCarrier"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};

// Effects of any kind on a manager of their own, placed free in the world.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed keeps the emission attempts, which are decided by chance, the same in each
        // run.
        GetIsaacRandom().InitWithSeed(20261216u);
        manager.Create();
    }

    // The effect is returned without a reference for the caller: the one count it has is the
    // manager's. A test that wants to keep it beyond its end raises refCount itself.
    CParticle* Make(ETypeID kind, const CVector3& at = {}) {
        CParticle* effect = manager.CreateParticle(kind);
        effect->localPosition = at;
        effect->SetCarrier(nullptr);
        return effect;
    }

    // A sprite that starts still at the emitter whatever the kind's own
    // behaviour does: for the tests of the machinery all kinds share.
    static int PlainInitSprite(CParticle& owner, SParticleSprite& sprite, int32_t /*index*/) {
        // The start point is the emitter point of this tick, so the sprite's place can be worked
        // out from the position given to Make.
        sprite.position = owner.lastEmitterPos;
        sprite.size = owner.paramA;
        sprite.motion = {};
        sprite.frame = 0;
        // The timer starts from the effect's param, as the shared frame machinery sees it, not
        // from a number of this helper.
        sprite.frameTimer = owner.param;
        sprite.life = 16;
        sprite.state = 0;
        sprite.colour = 0xFFFFFFFFu;
        // Returning 1 accepts the sprite.
        return 1;
    }
    CParticle* MakePlain(ETypeID kind, const CVector3& at = {}) {
        CParticle* effect = Make(kind, at);
        // Only the making of sprites is replaced. Their updates are still the kind's own, so tests
        // that need a known movement set updateSprite as well.
        effect->initSprite = PlainInitSprite;
        return effect;
    }

    // Draws until the next random value would fail an attempt of that chance.
    static void SkipToFailingDraw(int32_t chance) {
        // The chance must be below 100: a remainder of 0 to 99 never reaches 100, and the loop
        // would not end.
        for (;;) {
            // The probe is a copy of the whole generator, so looking ahead does not use up a
            // number. For a chance of 51 the search stops where the next remainder is 51 to 99.
            CIsaacRandom probe = GetIsaacRandom();
            if (static_cast<int32_t>(probe.Next() % 100u) >= chance)
                return;
            // Advances the shared generator by one and looks again, leaving the failing number
            // itself for the effect to draw.
            GetIsaacRandom().Next();
        }
    }

    CParticleManager manager;
};

// ---- The kinds ----

struct SKindExpectation {
    // The kinds that share every value of the row; each is created and checked by itself.
    std::vector<ETypeID> kinds;
    const char* texture;
    uint32_t flags;
    int32_t additive;
    int32_t chance;
    int32_t minimum;
    float spacing;
    int32_t maximum;
    int32_t frames;
    int32_t param; // 0 where the kind packs a colour
    int32_t life;
    // One component of each corner stands for the whole spawn box.
    float boxMinX, boxMaxZ;
    float a, b, c;
    // How many anchors the kind starts with, whose contents are looked at in the tests of single
    // kinds.
    int32_t anchors;
};

// Short names for the flags keep a row of the table readable as one line.
constexpr uint32_t E = CParticle::kEmitting;
constexpr uint32_t C = CParticle::kNeedsCarrier;
constexpr uint32_t P = CParticle::kRunsWhilePaused;
constexpr uint32_t U = CParticle::kUsesCarrierPart;
constexpr uint32_t H = CParticle::kFreezeWhenHidden;
// The largest int32_t, for the counts in the table that have no practical limit.
constexpr int32_t kAll = 2147483647;

// One row per distinct set of values, in the order of the fields above. The first reads: kind
// 8192, no additive blending, 88 in 100 attempts succeed, at least 1 attempt a tick, another for
// each 0.09 travelled, at most 500 sprites.
const SKindExpectation kKinds[] = {
    {{8192}, "FireSmoke", E, 0, 88, 1, 0.09f, 500, 15, 1, 15, -0.2f, 0.0f, 0.8f, 0.0f, 0.94f, 0},
    {{8193, 8195, 8196}, "TendriSmoke", E, 0, 88, 6, 1000.0f, 500, 15, 1, 32, -0.2f, 0.0f, 0.8f, 0.3f, 0.85f, 0},
    {{8208}, "TendriSmoke", E, 0, 88, 20, 1000.0f, 1500, 15, 1, 32, -0.2f, 0.0f, 0.8f, 0.3f, 0.85f, 1},
    {{8197}, "Vulkan", E, 0, 88, 2, 1000.0f, 400, 16, 1, 16, 0.2f, 0.0f, 2.5f, 0.0625f, 0.99f, 0},
    {{8199, 8200}, "PoisonCloud", E, 0, 50, 1, 1000.0f, kAll, 15, 1, 3236, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8209}, "FireArrowSmoke", E, 0, 100, 1, 0.06f, 500, 15, 1, 15, -0.2f, 0.2f, 0.3f, 0.0f, 1.03f, 0},
    {{8270}, "RikArrowSmoke", E, 0, 100, 1, 0.06f, 500, 15, 1, 15, -0.2f, 0.2f, 0.3f, 0.0f, 1.03f, 0},
    {{8210}, "AcidRay", E, 0, 100, 1, 0.06f, 500, 15, 1, 15, -1.0f, 1.0f, 0.3f, 0.0f, 0.0f, 0},
    {{8194}, "Explosion", E, 0, 100, 60, 1000.0f, 600, 16, 1, 15, -0.02f, 0.02f, 0.6f, 1.0f, 0.8f, 15},
    {{8201}, "Fireworks", E, 1, 88, 20, 1000.0f, 500, 16, 100, -1, -0.1f, 0.02f, 1.0f, 0.3f, 0.0f, 3},
    {{8202}, "Tornado", E, 0, 100, 4, 1000.0f, 800, 16, 0, -1, 0.0f, 0.0f, 1.0f, 0.2f, 0.0f, 6},
    {{8272}, "Tornado", E | C | U, 0, 100, 4, 1000.0f, 800, 16, 0, -1, 0.0f, 0.0f, 1.0f, 0.2f, 0.0f, 6},
    {{8204}, "AcidRay", E, 0, 100, 128, 1000.0f, 400, 16, 1, -1, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1},
    {{8206, 8274}, "ChangeHero", E, 0, 100, 10, 1000.0f, 4000, 16, 1, -1, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0},
    {{8198}, "Healing", E | C, 1, 100, kAll, 1000.0f, 500, 16, 1, 8, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0},
    {{8203}, "FireSmoke", E | C, 0, 100, kAll, 1000.0f, 500, 16, 1, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8205}, "Banshee", E | C, 0, 100, kAll, 1000.0f, 500, 16, 1, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8211}, "Stench", E | C, 0, 80, 5, 1000.0f, 500, 15, 3, 45, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8212}, "Link", E, 0, 80, 10, 1000.0f, 500, 15, 3, 45, -0.2f, 0.2f, 1.0f, 0.0f, 0.0f, 0},
    {{8213}, "ProtectionA", E | C, 1, 90, 1, 1000.0f, 500, 15, 1, 15, -0.2f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8214}, "ProtectionE", E | C, 1, 90, 1, 1000.0f, 500, 15, 1, 15, -0.2f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8215}, "ProtectionF", E | C, 1, 90, 1, 1000.0f, 500, 15, 1, 15, -0.2f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8218}, "AntiMagic", E | C, 1, 90, 1, 1000.0f, 500, 15, 1, 4, -0.2f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8207, 8241, 8242, 8243},
     "RainSnow",
     E | C | U,
     0,
     100,
     10,
     1000.0f,
     300,
     16,
     15,
     6,
     -0.2f,
     0.2f,
     1.0f,
     0.0f,
     0.0f,
     1},
    {{8244, 8245, 8246, 8247},
     "RainSnow",
     E | C | U,
     0,
     100,
     45,
     1000.0f,
     300,
     16,
     15,
     6,
     -0.2f,
     0.2f,
     1.0f,
     0.0f,
     0.0f,
     4},
    {{8216}, "ClayRing", E, 1, 100, 80, 1000.0f, 500, 16, 2, 15, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 10},
    {{8217}, "Teleport", E, 0, 100, 20, 1000.0f, 320, 16, 1, 14, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1},
    {{8219, 8220, 8221, 8222, 8223, 8224, 8225, 8226, 8227, 8228, 8229, 8230},
     "Stun",
     E | C,
     0,
     100,
     80,
     1000.0f,
     500,
     16,
     2,
     14,
     0.0f,
     0.0f,
     1.0f,
     0.0f,
     0.0f,
     0},
    {{8231}, "FireSmoke", E | C | U, 0, 100, 20, 1000.0f, 500, 16, 5, 5, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8233}, "Casting7", E | C | U, 0, 100, 20, 1000.0f, 500, 16, 5, 5, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8232}, "Casting8", E | C | U, 0, 100, 20, 1000.0f, 500, 16, 1, 5, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8234}, "Casting4", E | C | U, 1, 100, 6, 1000.0f, 500, 16, 1, 5, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8235}, "Casting2", E | C, 0, 100, 10, 1000.0f, 600, 16, 1, 2, -0.04f, 0.04f, 1.0f, 0.0f, 0.0f, 0},
    {{8237}, "Casting6", E | C, 0, 100, 10, 1000.0f, 600, 16, 1, 2, -0.04f, 0.04f, 1.0f, 0.0f, 0.0f, 0},
    {{8236}, "Casting3", E | C, 0, 100, 10, 1000.0f, 600, 16, 1, 1, -0.04f, 0.04f, 1.0f, 0.0f, 0.0f, 0},
    {{8238}, "Casting1", E | C, 0, 100, 10, 1000.0f, 600, 16, 1, 1, -0.04f, 0.04f, 1.0f, 0.0f, 0.0f, 0},
    {{8239}, "Teleport", E | C, 0, 100, 25, 1000.0f, 500, 16, 1, 14, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8253}, "Casting6", E, 0, 100, 1, 1000.0f, 1, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8255}, "Casting2", E | C, 0, 100, 30, 1000.0f, 600, 16, 1, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2},
    {{8256}, "Casting1", E | C, 0, 100, 30, 1000.0f, 600, 16, 1, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2},
    {{8259}, "Casting6", E | C | U, 1, 100, 10, 1000.0f, 300, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8240}, "TendriLight", E, 1, 88, 250, 1000.0f, 600, 15, 1, 15, -0.2f, 0.2f, 1.0f, 0.0f, 0.0f, 0},
    {{8248}, "ZoneExit", E | H, 0, 100, 10, 1000.0f, 600, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8249}, "ShapeChange", E | P, 0, 100, 2500, 1000.0f, 2500, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8250}, "ShapeChange", E | P, 0, 100, 128, 1000.0f, 128, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1},
    {{8251}, "ShapeChange", E | P, 0, 100, 256, 1000.0f, 256, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1},
    {{8252}, "Bag", E | C, 0, 100, 100, 1000.0f, 800, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 80},
    {{8254}, "Teleport", E, 1, 100, 50, 1000.0f, 800, 16, 3, 10, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1},
    {{8273}, "ZoneExit", E | C | U, 0, 100, 1, 1000.0f, 300, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1},
    {{8257}, "FireArrowSmoke", E | C | U, 0, 100, 1, 1000.0f, 500, 16, 10000, 15, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8258}, "AcidRay", E | C | U, 0, 100, 1, 1000.0f, 500, 16, 10000, 15, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8260}, "Stun", E | C | U, 1, 100, 3, 1000.0f, 500, 16, 10000, 0, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8261}, "Stun", E | C | U, 1, 100, 3, 1000.0f, 500, 16, 10000, 1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8262}, "Stun", E | C | U, 1, 100, 3, 1000.0f, 500, 16, 10000, 2, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8268}, "Stun", E | C | U, 1, 100, 3, 1000.0f, 500, 16, 10000, 3, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8263}, "Stun", E | C | U, 1, 100, 2, 1000.0f, 500, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8264}, "Stun", E | C | U, 1, 100, 4, 1000.0f, 300, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8265}, "Link", E | C | U, 1, 100, 5, 1000.0f, 300, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8266}, "VisionFog", E | C, 1, 100, 8, 1000.0f, 300, 16, 10000, 255, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2},
    {{8267}, "VisionFog", E | C, 1, 100, 8, 1000.0f, 300, 16, 10000, 16711680, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 2},
    {{8269}, "Stun", E | C | U, 1, 100, 1, 1000.0f, 300, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
    {{8271}, "Healing", E | C | U, 1, 100, 8, 1000.0f, 300, 16, 10000, -1, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0},
};

// The carrier point each kind follows, where the row names one.
struct SPartExpectation {
    ETypeID kind;
    int32_t carrierPart;
};
// Kinds that are not listed here have no expectation about their part, and the test does not look
// at them.
const SPartExpectation kParts[] = {{8272, 7}, {8207, 7}, {8244, 7}, {8273, 7}, {8231, 0}, {8232, 0}, {8233, 0},
                                   {8269, 0}, {8234, 2}, {8260, 2}, {8268, 2}, {8265, 1}, {8259, 7}, {8271, 7}};

TEST(ParticleKindsTest, EveryKindCreatesWithItsRowsValues) {
    CRecordingRenderer renderer; // its client world serves the atlas textures
    CParticleManager& manager = *GetWorldClient().GetParticles();
    // One slot for each kind from 8192 to 8274, which makes 83.
    std::vector<bool> seen(83, false);
    for (const SKindExpectation& row : kKinds) {
        for (ETypeID kind : row.kinds) {
            SCOPED_TRACE(kind);
            // These two stop the test before the subtraction below could index outside the vector.
            ASSERT_GE(kind, 8192);
            ASSERT_LE(kind, 8274);
            seen[static_cast<size_t>(kind - 8192)] = true;
            CParticle* effect = manager.CreateParticle(kind);
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(effect->GetKind(), kind);
            EXPECT_EQ(effect->flags, row.flags);
            EXPECT_EQ(effect->additive, row.additive);
            EXPECT_EQ(effect->emitChance, row.chance);
            EXPECT_EQ(effect->minEmitPerTick, row.minimum);
            EXPECT_FLOAT_EQ(effect->emitSpacing, row.spacing);
            EXPECT_EQ(effect->maxSprites, row.maximum);
            EXPECT_EQ(effect->frameCount, row.frames);
            EXPECT_EQ(effect->atlasColumns, 4);
            // A row with 0 packs a colour that depends on the global light, so there is no
            // constant to compare with.
            if (row.param != 0) {
                EXPECT_EQ(effect->param, row.param);
            }
            EXPECT_EQ(effect->spriteLife, row.life);
            EXPECT_FLOAT_EQ(effect->emitBoxMin.x, row.boxMinX);
            EXPECT_FLOAT_EQ(effect->emitBoxMax.z, row.boxMaxZ);
            EXPECT_FLOAT_EQ(effect->paramA, row.a);
            EXPECT_FLOAT_EQ(effect->paramB, row.b);
            EXPECT_FLOAT_EQ(effect->paramC, row.c);
            EXPECT_FLOAT_EQ(effect->paramH, 1.0f);
            EXPECT_EQ(effect->anchors.size(), static_cast<size_t>(row.anchors));
            // One texture cut is kept per frame, so the list must be as long as the frame count.
            EXPECT_EQ(effect->frames.size(), static_cast<size_t>(row.frames));
            ASSERT_TRUE(effect->texture);
            EXPECT_EQ(effect->texture->name, row.texture);
            EXPECT_EQ(effect->texture->kind, CParticle::kAtlasTextureKind);
        }
    }
    // Catches a kind that was left out of the table, which the loop above would pass over in
    // silence.
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i]) << "kind " << 8192 + i << " is missing from the expectations";

    for (const SPartExpectation& row : kParts) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(manager.CreateParticle(row.kind)->carrierPart, row.carrierPart);
    }
}

// Every kind moves as its own family says: exactly one family of behaviours
// owns it and gives it all three callbacks.
TEST(ParticleKindsTest, EveryKindHasExactlyOneFamily) {
    // Each apply function returns whether the kind is its own and, if so, sets up the effect it is
    // given.
    const struct {
        const char* name;
        bool (*apply)(CParticle&, ETypeID);
    } families[] = {{"smoke", ApplySmokeKind},     {"bursts", ApplyBurstKind},      {"auras", ApplyAuraKind},
                    {"splashes", ApplySplashKind}, {"rings", ApplyRingKind},        {"casting", ApplyCastingKind},
                    {"fountains", ApplyFountainKind}, {"sparks", ApplySparkKind}};
    CParticleManager manager;
    manager.Create();
    for (ETypeID kind = CParticle::kFirstKind; kind <= CParticle::kLastKind; ++kind) {
        SCOPED_TRACE(kind);
        std::string owners;
        int32_t count = 0;
        for (const auto& family : families) {
            // A new effect for each family, so that callbacks set by one cannot be taken for the
            // work of the next.
            CParticle scratch;
            if (family.apply(scratch, kind)) {
                owners += std::string(" ") + family.name;
                ++count;
            }
        }
        // Zero owners means a kind nobody moves, and two mean that the result would depend on the
        // order of asking; the message names the owners.
        EXPECT_EQ(count, 1) << "owned by:" << owners;
        const CParticle* effect = manager.CreateParticle(kind);
        // The real effect is checked too, because the scratch ones never went through the
        // manager's own creation.
        EXPECT_NE(effect->initSprite, nullptr);
        EXPECT_NE(effect->updateSprite, nullptr);
        EXPECT_NE(effect->updateAnchor, nullptr);
    }
}

TEST(ParticleKindsTest, NotesOfSingleKindsHold) {
    CParticleManager manager;
    manager.Create();
    CParticle* link = manager.CreateParticle(8212);
    EXPECT_FLOAT_EQ(link->target.x, -10.0f);
    CParticle* exit = manager.CreateParticle(8248);
    EXPECT_FLOAT_EQ(exit->paramD, 5.0f);
    EXPECT_FLOAT_EQ(exit->paramE, 5.0f);

    // Splashes differ only in the frame their anchor names.
    for (ETypeID kind : {8207, 8241, 8242, 8243}) {
        CParticle* splash = manager.CreateParticle(kind);
        ASSERT_EQ(splash->anchors.size(), 1u);
        EXPECT_EQ(splash->anchors[0].Int(12), -100);
        // The plain splash names frame 12; kinds 8241, 8242 and 8243 follow with 13, 14 and 15.
        EXPECT_EQ(splash->anchors[0].Int(13), kind == 8207 ? 12 : kind - 8241 + 13);
    }
    CParticle* ring = manager.CreateParticle(8216);
    ASSERT_EQ(ring->anchors.size(), 10u);
    // Ten anchors share a circle, 0.62832 radians or a tenth of a turn apart. Anchor 3 stands at
    // about 1.885, where the sine is 0.951 and the cosine -0.309.
    EXPECT_NEAR(ring->anchors[3].Float(6), std::sin(0.62832f * 3.0f), 1e-6);
    EXPECT_NEAR(ring->anchors[3].Float(7), std::cos(0.62832f * 3.0f), 1e-6);
    EXPECT_EQ(ring->anchors[9].Int(13), 14);

    CParticle* tornado = manager.CreateParticle(8202);
    ASSERT_EQ(tornado->anchors.size(), 6u);
    EXPECT_FLOAT_EQ(tornado->anchors[5].Float(2), 12.0f);
    EXPECT_FLOAT_EQ(tornado->anchors[0].Float(9), 12.0f);
    EXPECT_FLOAT_EQ(tornado->anchors[0].Float(11), 0.99f);
    // The cast to unsigned comes before the shift, so that a set top bit would not be spread over
    // the result.
    EXPECT_EQ(static_cast<uint32_t>(tornado->param) >> 24, 0x19u) << "a faint colour of the global light";
    CParticle* curse = manager.CreateParticle(8272);
    // The carried form of the tornado has 4.8 where the free one has 12, and its factor of 0.997
    // lies closer to 1.
    EXPECT_FLOAT_EQ(curse->anchors[0].Float(9), 4.8f);
    EXPECT_FLOAT_EQ(curse->anchors[0].Float(11), 0.997f);

    EXPECT_EQ(manager.CreateParticle(8250)->anchors[0].Int(12), 0x40FF40);
    EXPECT_EQ(manager.CreateParticle(8251)->anchors[0].Int(12), 0xFF4040);
    CParticle* charge = manager.CreateParticle(8273);
    EXPECT_FLOAT_EQ(charge->anchors[0].Float(7), 1.0f);
    // The countdown of the charge; ParticleSparksTest sets this same slot to -1 to make the charge
    // end at once.
    EXPECT_EQ(charge->anchors[0].Int(13), 30);
    CParticle* feet = manager.CreateParticle(8267);
    // The -1 marks an anchor that no tick has visited yet; it is replaced in the first one.
    EXPECT_EQ(feet->anchors[0].Int(12), -1);
    EXPECT_EQ(feet->anchors[1].Int(13), 1);
    for (const SParticleAnchor& anchor : manager.CreateParticle(8255)->anchors)
        EXPECT_EQ(anchor.Int(13), 100);
}

// Splashes and spray bursts draw their drops from the atlas's frames 12..15:
// the frames below hold the rain and the snow of the same atlas.
TEST(ParticleKindsTest, SplashesAndBurstsStartTheirSpritesAtTheirDropFrame) {
    CParticleManager manager;
    manager.Create();
    const struct {
        ETypeID kind;
        int32_t frame;
    } rows[] = {{8207, 12}, {8241, 13}, {8243, 15}, {8244, 12}, {8247, 12}, {8193, 0}, {8196, 8}};
    for (const auto& row : rows) {
        CParticle* effect = manager.CreateParticle(row.kind);
        ASSERT_NE(effect->initSprite, nullptr);
        // The sprite is a local one and initSprite is called directly, so neither emission nor the
        // sprite pool plays a part.
        SParticleSprite sprite;
        EXPECT_EQ(effect->initSprite(*effect, sprite, 0), 1);
        EXPECT_EQ(sprite.frame, row.frame) << row.kind;
    }
}

TEST(ParticleKindsTest, KindsOutsideTheTableAreFatal) {
    CParticleManager manager;
    manager.Create();
    // The two numbers just outside the table, one below the first kind and one above the last.
    for (ETypeID kind : {8191, 8275}) {
        SCOPED_TRACE(kind);
        // Runs the creation with the fatal error caught and returns its text, which must name both
        // the place and the cause.
        const std::string text = FatalTextOf([&] { manager.CreateParticle(kind); });
        EXPECT_NE(text.find("CParticle::Create()"), std::string::npos) << text;
        EXPECT_NE(text.find("Unknown ETypeID"), std::string::npos) << text;
    }
}

TEST(ParticleKindsTest, FramesCutTheAtlasInsideEachCell) {
    CParticleManager manager;
    manager.Create();
    const CParticle& effect = *manager.CreateParticle(8192); // 15 frames on a 4 x 4 atlas
    ASSERT_EQ(effect.frames.size(), 15u);
    // Frame 5 is column 5 % 4 = 1 and row 5 / 4 = 1, so its cell covers 0.25 to 0.5 both ways.
    const SSpriteFrame& sixth = effect.frames[5]; // column 1, row 1
    // Each edge is drawn in by 1/512, so that filtering at the border does not pick up the
    // neighbouring cell. The u range becomes about 0.25195 to 0.49805.
    const float e = 1.0f / 512.0f;
    EXPECT_FLOAT_EQ(sixth.uStart, 0.25f + e);
    EXPECT_FLOAT_EQ(sixth.uEnd, 0.5f - e);
    // The v axis runs the other way: the start is about 0.748 and the end about 0.502, so vStart
    // is the larger.
    EXPECT_FLOAT_EQ(sixth.vStart, 1.0f - (0.25f + e));
    EXPECT_FLOAT_EQ(sixth.vEnd, 1.0f - (0.5f - e));
}

// ---- Emission ----

TEST_F(ParticleTest, AStillEmitterWithoutALeastCountSpawnsNothing) {
    for (int32_t chance : {0, 50, 100}) {
        SCOPED_TRACE(chance);
        CParticle* effect = Make(8193);
        effect->minEmitPerTick = 0;
        effect->emitChance = chance;
        // Keeps the effect going without a sprite. A free effect that merely has the emitting flag
        // reports its end, as the rows of AnEffectEndsWhenNothingKeepsItGoing show.
        effect->StartEmission();
        for (int tick = 0; tick < 5; ++tick)
            ASSERT_EQ(effect->Segment(), 1);
        // With no least count and no travel there are no attempts at all, so even a chance of 100
        // has nothing to decide.
        EXPECT_EQ(effect->GetSpriteCount(), 0);
    }
}

TEST_F(ParticleTest, OnlyAChanceAboveHalfGetsTheForcedSprite) {
    struct SRow {
        int32_t chance;
        int32_t sprites;
    };
    // The two sides of the limit: at 50 a tick whose attempts all fail stays empty, at 51 it still
    // gets one sprite.
    for (const SRow row : {SRow{50, 0}, SRow{51, 1}}) {
        SCOPED_TRACE(row.chance);
        CParticle* effect = Make(8193);
        effect->minEmitPerTick = 1;
        effect->emitChance = row.chance;
        // Makes sure that the single attempt of the next tick fails, so any sprite counted
        // afterwards is the forced one.
        SkipToFailingDraw(row.chance);
        effect->Segment();
        EXPECT_EQ(effect->GetSpriteCount(), row.sprites);
    }
}

TEST_F(ParticleTest, AFullEffectDrawsNoRandomNumber) {
    CParticle* effect = Make(8193);
    effect->maxSprites = 3;
    // Ten attempts against a limit of three: the first tick fills the effect and stops there.
    effect->minEmitPerTick = 10;
    effect->emitChance = 100;
    effect->Segment();
    ASSERT_EQ(effect->GetSpriteCount(), 3);
    // A copy of the whole generator, taken after the filling tick, to compare with its state after
    // the full one.
    const CIsaacRandom before = GetIsaacRandom();
    effect->Segment();
    EXPECT_EQ(effect->GetSpriteCount(), 3);
    CIsaacRandom expected = before;
    // If anything in the second tick had drawn a number, the two generators would be out of step
    // and their next values would differ.
    EXPECT_EQ(GetIsaacRandom().Next(), expected.Next()) << "no attempt drew a number";
}

TEST_F(ParticleTest, IndexesCountOnlyTheAttemptsThatPassed) {
    CParticle* effect = Make(8193);
    effect->minEmitPerTick = 6;
    effect->emitChance = 100;
    // Static so that the lambda can reach it without a capture. It is cleared because it outlives
    // the test, which may be repeated in one process.
    static std::vector<int32_t> indexes;
    indexes.clear();
    effect->initSprite = [](CParticle& owner, SParticleSprite& sprite, int32_t index) {
        indexes.push_back(index);
        // The plain start is still carried out, so the sprite that is counted is a valid one.
        return PlainInitSprite(owner, sprite, index);
    };
    effect->Segment();
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(ParticleTest, TravelAddsAttemptsBySpacingAndAZeroScaleAddsNone) {
    struct SRow {
        float factor;
        int32_t sprites;
    };
    // 0.9 of travel over a spacing of 0.09 times the factor; the least count is 1.
    for (const SRow row : {SRow{1.0f, 10}, SRow{2.0f, 5}, SRow{0.0f, 1}}) {
        SCOPED_TRACE(row.factor);
        CParticle* effect = Make(8192);
        // With every attempt succeeding, the sprite count equals the number of attempts.
        effect->emitChance = 100;
        // The factor also multiplies the spacing: 0.18 for a factor of 2 gives 5 attempts. A
        // factor of 0 leaves no spacing to divide by, so just the least count of 1 remains.
        effect->Scale(row.factor);
        EXPECT_FLOAT_EQ(effect->paramH, row.factor);
        // The move comes after Make, so the whole 0.9 counts as travel of the next tick.
        effect->localPosition = {0.9f, 0.0f, 0.0f};
        effect->Segment();
        EXPECT_EQ(effect->GetSpriteCount(), row.sprites);
    }
}

TEST_F(ParticleTest, ScaleMultipliesTheSpreadAndTheScaledParameters) {
    CParticle* effect = Make(8194);
    effect->Scale(2.0f);
    // Scales build on one another: 2 and then 1.5 make 3, and paramH keeps that product.
    effect->Scale(1.5f);
    EXPECT_FLOAT_EQ(effect->emitBoxMax.x, 0.02f * 3.0f);
    EXPECT_FLOAT_EQ(effect->emitBoxMin.y, -0.02f * 3.0f);
    EXPECT_FLOAT_EQ(effect->paramA, 0.6f * 3.0f);
    EXPECT_FLOAT_EQ(effect->paramB, 3.0f);
    EXPECT_FLOAT_EQ(effect->paramC, 0.8f) << "the per-tick factor does not scale";
    EXPECT_FLOAT_EQ(effect->paramH, 3.0f);
    // The spacing of 1000 grows with the rest, so a larger effect does not emit more densely along
    // its path.
    EXPECT_FLOAT_EQ(effect->emitSpacing, 3000.0f);
}

TEST_F(ParticleTest, MovementGivesTheSideAxisAndThePathNormal) {
    CParticle* effect = Make(8193);
    // No sprites are wanted here: the test reads the vectors that each tick derives from the
    // movement.
    effect->minEmitPerTick = 0;
    effect->localPosition = {0.0f, 2.0f, 0.0f};
    effect->Segment();
    EXPECT_FLOAT_EQ(effect->movedDistance, 2.0f);
    // The move along +y, crossed with the world's up axis, gives +x; the direction crossed with
    // that side axis gives -z.
    EXPECT_FLOAT_EQ(effect->sideAxis.x, 1.0f);
    EXPECT_FLOAT_EQ(effect->sideAxis.y, 0.0f);
    EXPECT_FLOAT_EQ(effect->pathNormal.z, -1.0f);
    // Straight up: the side axis comes from the other form.
    effect->localPosition = {0.0f, 2.0f, 3.0f};
    // The emitter went from z 0 to 3, parallel to the up axis, where that cross product would be
    // zero and leave no side direction.
    effect->Segment();
    EXPECT_FLOAT_EQ(effect->sideAxis.x, -1.0f);
    EXPECT_FLOAT_EQ(effect->sideAxis.y, 0.0f);
    EXPECT_FLOAT_EQ(effect->sideAxis.z, 0.0f);
    // Standing still: both are zero.
    effect->Segment();
    // With no movement there is no direction to derive, and the values of the last tick must not
    // linger.
    EXPECT_EQ(effect->movedDistance, 0.0f);
    EXPECT_EQ(effect->sideAxis.x, 0.0f);
    EXPECT_EQ(effect->pathNormal.z, 0.0f);
}

TEST_F(ParticleTest, NeedsCarrierSpawnsOnlyWhenCarried) {
    CParticle* effect = Make(8211);
    effect->minEmitPerTick = 5;
    effect->emitChance = 100;
    // Emission is on and the chance is certain, so the missing carrier is the one thing that can
    // hold the sprites back.
    effect->StartEmission();
    effect->Segment();
    EXPECT_EQ(effect->GetSpriteCount(), 0);
    CCarrier carrier;
    effect->SetCarrier(&carrier);
    effect->Segment();
    EXPECT_EQ(effect->GetSpriteCount(), 5);
    // The carrier is a local object and ends before the fixture's manager, so the effect has to
    // let it go first.
    effect->SetCarrier(nullptr);
}

// ---- Sprites ending ----

TEST_F(ParticleTest, AnEndedSpriteIsDrawnOnceMoreWhereItWasThenGone) {
    CParticle* effect = MakePlain(8193);
    effect->minEmitPerTick = 1;
    effect->emitChance = 100;
    effect->Segment();
    // Stops further sprites, so the list holds the single one that the test follows.
    effect->StopEmission();
    ASSERT_EQ(effect->GetSpriteCount(), 1);
    // Moves a step each tick and ends in its third update, after moving again.
    effect->updateSprite = [](CParticle&, SParticleSprite& sprite) {
        sprite.position.x += 1.0f;
        sprite.frame += 1;
        // The state counts the updates: 1 and 2 keep the sprite, and the third returns 0, which
        // ends it.
        return ++sprite.state < 3 ? 1 : 0;
    };
    SParticleSprite* sprite = effect->sprites.First();
    sprite->state = 0;
    effect->Segment();
    effect->Segment();
    EXPECT_FLOAT_EQ(sprite->position.x, 2.0f);
    // The callback has already moved the sprite to 3 and its frame to 3 when it reports the end;
    // both go back to 2.
    effect->Segment(); // ends
    EXPECT_EQ(sprite->dead, 1);
    // A dead sprite stays in the list, and in the count, for one more draw.
    EXPECT_EQ(effect->GetSpriteCount(), 1);
    EXPECT_FLOAT_EQ(sprite->position.x, 2.0f) << "kept at its previous state";
    EXPECT_EQ(sprite->frame, 2);

    CSpriteLog log;
    EXPECT_EQ(effect->Draw(log), 1);
    ASSERT_EQ(log.calls.size(), 1u);
    // Previous and current state are equal for a dead sprite, so it stands at 2 whatever the
    // interpolation fraction.
    EXPECT_FLOAT_EQ(log.calls[0].centres[0].x, 2.0f);

    // Read after the draw and before the next tick, because it is that tick which removes the dead
    // sprite.
    const int32_t freeBefore = manager.GetFreeSpriteCount();
    effect->Segment();
    EXPECT_EQ(effect->GetSpriteCount(), 0);
    EXPECT_EQ(manager.GetFreeSpriteCount(), freeBefore + 1) << "back in the pool";
}

TEST_F(ParticleTest, AnEffectEndsWhenNothingKeepsItGoing) {
    struct SRow {
        const char* what;
        bool carried;
        bool keepAlive;
        bool emitting;
        int32_t result;
    };
    // A free effect lives by kKeepAlive and a carried one by kEmitting; the other flag does not
    // help in either case, as the first and the last row show.
    const SRow rows[] = {
        {"free, no sprites", false, false, true, 0},
        {"free, kept alive", false, true, false, 1},
        {"carried and emitting", true, false, true, 1},
        {"carried, stopped", true, true, false, 0},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        CParticle* effect = Make(8193);
        // No sprites are made, since a living sprite would keep the effect going and hide what the
        // flags decide.
        effect->minEmitPerTick = 0;
        CCarrier carrier;
        if (row.carried)
            effect->SetCarrier(&carrier);
        // Both bits are cleared first and then set from the row, leaving the kind's other flags as
        // they were.
        effect->flags = (effect->flags & ~(CParticle::kKeepAlive | CParticle::kEmitting)) |
                        (row.keepAlive ? CParticle::kKeepAlive : 0u) | (row.emitting ? CParticle::kEmitting : 0u);
        EXPECT_EQ(effect->Segment(), row.result);
        // The carrier ends with this pass of the loop, so it must be let go here.
        effect->SetCarrier(nullptr);
    }
}

// A FireBall's core (life 15, a frame a tick of its 15) shrinks every tick
// and ends with its life; it is drawn once more, then handed back.
TEST_F(ParticleTest, AFireBallSpriteShrinksAndEndsWithItsLife) {
    CParticle* effect = Make(8192);
    effect->minEmitPerTick = 1;
    effect->emitChance = 100;
    effect->Segment();
    effect->StopEmission();
    ASSERT_EQ(effect->GetSpriteCount(), 1);
    const SParticleSprite* sprite = effect->sprites.First();
    EXPECT_EQ(sprite->colour, 0xFFFFFFFFu);
    // The emitter has not moved, so the core starts exactly on it.
    EXPECT_FLOAT_EQ(sprite->position.x, 0.0f);
    float lastSize = sprite->size;
    int ticks = 0;
    // The limit of 100 turns a sprite that never ends into a failure instead of a hang.
    while (effect->GetSpriteCount() > 0 && ticks < 100) {
        effect->Segment();
        ++ticks;
        // A dead sprite is left out because it goes back to its previous size, which would not be
        // smaller than the last one seen.
        if (effect->GetSpriteCount() > 0 && !effect->sprites.First()->dead) {
            const float size = effect->sprites.First()->size;
            EXPECT_LT(size, lastSize);
            lastSize = size;
        }
    }
    EXPECT_EQ(ticks, 16) << "15 ticks of life, then the update that removes it";
    // The kind's paramA is 0.8, so the bound is 0.48: by its last tick the core is clearly below
    // its starting size.
    EXPECT_LT(lastSize, 0.8f * 1.2f * 0.5f);
}

// ---- Carrier ----

TEST_F(ParticleTest, TheCarrierHoldsTheEffectAndDetachingKeepsItsWorldPoint) {
    CCarrier carrier;
    carrier.localPosition = {10.0f, 20.0f, 0.0f};
    CParticle* effect = Make(8193, {1.0f, 0.0f, 0.5f});
    effect->SetCarrier(&carrier);
    // One reference is the manager's and one the carrier's.
    EXPECT_EQ(effect->refCount, 2);
    EXPECT_EQ(carrier.particles.size(), 1u);
    EXPECT_FLOAT_EQ(effect->lastEmitterPos.x, 10.0f) << "the carrier point, without the offset";
    // The offset of 1 is added to the carrier's 10 here, while lastEmitterPos keeps the bare
    // carrier point.
    EXPECT_FLOAT_EQ(effect->GetWorldPosition().x, 11.0f);

    effect->SetCarrier(&carrier); // the same carrier again: nothing changes
    EXPECT_EQ(effect->refCount, 2);
    EXPECT_EQ(carrier.particles.size(), 1u);

    // The carrier moves without a tick in between, so detaching has to use its present place and
    // not the remembered one.
    carrier.localPosition = {30.0f, 20.0f, 0.0f};
    effect->SetCarrier(nullptr);
    EXPECT_EQ(effect->refCount, 1);
    EXPECT_TRUE(carrier.particles.empty());
    // The offset of 1 on the carrier's 30 becomes an absolute 31: after detaching, localPosition
    // is a world point.
    EXPECT_FLOAT_EQ(effect->localPosition.x, 31.0f);
    EXPECT_FLOAT_EQ(effect->localPosition.y, 20.0f);
    EXPECT_FLOAT_EQ(effect->GetWorldPosition().z, 0.5f);
}

TEST_F(ParticleTest, ACarrierThatLeavesIsDroppedAtTheNextUpdate) {
    CCarrier carrier;
    carrier.localPosition = {5.0f, 0.0f, 0.0f};
    CParticle* effect = Make(8193, {0.0f, 1.0f, 0.0f});
    effect->SetCarrier(&carrier);
    // This bit on the carrier is what the effect's next tick takes as its leaving.
    carrier.flags |= 0x1;
    effect->Segment();
    EXPECT_EQ(effect->GetCarrier(), nullptr);
    EXPECT_TRUE(carrier.particles.empty());
    // The carrier's 5 in x and the effect's own offset of 1 in y are both kept, so the effect
    // stays where it was.
    EXPECT_FLOAT_EQ(effect->GetWorldPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(effect->GetWorldPosition().y, 1.0f);
}

TEST_F(ParticleTest, TheDefaultCarrierPointStandsOnTopOfTheCarrier) {
    CCarrier carrier;
    carrier.localPosition = {1.0f, 2.0f, 3.0f};
    CParticle* effect = Make(8272); // follows a carrier part
    carrier.bounds.SetBox({-1.0f, -1.0f, -0.5f}, {1.0f, 1.0f, 1.5f});
    // The box reaches from -0.5 to 1.5, a height of 2.0, and that height is added to the carrier's
    // position, not to the lower edge of the box.
    EXPECT_FLOAT_EQ(effect->GetCarrierPoint(&carrier).z, 3.0f + 2.0f) << "not a unit: raised by its box height";
    carrier.bounds.radius = 2.0f;
    carrier.bounds.flags |= CBoundingVolume::SphereValid;
    // A valid sphere is preferred to the box: a radius of 2.0 raises the point by 3.2, that is 1.6
    // times the radius.
    EXPECT_FLOAT_EQ(effect->GetCarrierPoint(&carrier).z, 3.0f + 3.2f);
    // Without the flag the carrier's own position is used and the bounds do not matter.
    effect->flags &= ~CParticle::kUsesCarrierPart;
    EXPECT_FLOAT_EQ(effect->GetCarrierPoint(&carrier).z, 3.0f);
    EXPECT_FLOAT_EQ(effect->GetCarrierPoint(nullptr).z, 0.0f);
}

TEST_F(ParticleTest, StopImmediatelyHandsTheSpritesBackAndLetsTheCarrierGo) {
    CCarrier carrier;
    CParticle* effect = Make(8193);
    effect->SetCarrier(&carrier);
    effect->minEmitPerTick = 4;
    effect->emitChance = 100;
    effect->Segment();
    ASSERT_EQ(effect->GetSpriteCount(), 4);
    const int32_t freeBefore = manager.GetFreeSpriteCount();
    effect->StopImmediately();
    EXPECT_EQ(effect->GetSpriteCount(), 0);
    // The sprites go back within the call itself, without waiting for them to end or for another
    // tick.
    EXPECT_EQ(manager.GetFreeSpriteCount(), freeBefore + 4);
    EXPECT_EQ(effect->GetCarrier(), nullptr);
    EXPECT_EQ(effect->flags & (CParticle::kEmitting | CParticle::kKeepAlive), 0u);
    // With both flags cleared and no sprite left, the next tick reports the end.
    EXPECT_EQ(effect->Segment(), 0);
}

// ---- The manager ----

TEST_F(ParticleTest, EndedEffectsAreLetGoOnceAfterTheWalk) {
    // Five effects end in the same update; one of them is also held elsewhere.
    std::vector<CParticle*> effects;
    for (int i = 0; i < 5; ++i) {
        effects.push_back(Make(8193));
        // Without sprites or a carrier each of these ends in its first update.
        effects.back()->minEmitPerTick = 0;
    }
    CParticle* held = effects[2];
    // Stands for an owner outside the manager.
    ++held->refCount;
    EXPECT_EQ(manager.GetEffectCount(), 5);
    manager.Update(false);
    EXPECT_EQ(manager.GetEffectCount(), 0);
    // GetEffectCount counts what the manager holds, and GetCount what is registered, which
    // includes effects that somebody else keeps alive.
    EXPECT_EQ(manager.GetCount(), 1) << "only the held one is still registered";
    EXPECT_EQ(manager.GetPooledCount(8193), 4);
    // The manager's reference is gone and the outside one is left.
    EXPECT_EQ(held->refCount, 1);
    // It keeps ending, and is not let go a second time.
    manager.Update(false);
    manager.Update(false);
    EXPECT_EQ(held->refCount, 1);
    // Giving up the last reference sends the effect to its kind's pool without another update.
    held->Release();
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(manager.GetPooledCount(8193), 5);
}

TEST_F(ParticleTest, AnEffectHeldOnlyByALeavingCarrierGoesBackToItsPoolAfterItsUpdate) {
    CCarrier carrier;
    CParticle* effect = Make(8193);
    effect->SetCarrier(&carrier);
    effect->minEmitPerTick = 0;
    // A carried effect lives by this flag, so clearing it makes the next update report the end.
    effect->flags &= ~CParticle::kEmitting;
    manager.Update(false); // ended: the manager lets go, the carrier still holds it
    ASSERT_FALSE(manager.HoldsEffect(effect->GetKey()));
    ASSERT_EQ(effect->refCount, 1);
    carrier.flags |= 0x1;
    // The effect is still registered and therefore updated, although the manager holds no
    // reference. In this update it drops its carrier, and with it the last reference.
    manager.Update(false);
    EXPECT_TRUE(carrier.particles.empty());
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(manager.GetPooledCount(8193), 1);
    // The pool keeps the object, so its count can still be read.
    EXPECT_EQ(effect->refCount, 0);
}

TEST_F(ParticleTest, WhilePausedOnlyEffectsThatRunWhilePausedMove) {
    struct SRow {
        ETypeID kind;
        bool moves;
    };
    for (const SRow row :
         {SRow{8249, true}, SRow{8250, true}, SRow{8251, true}, SRow{8193, false}, SRow{8248, false}}) {
        SCOPED_TRACE(row.kind);
        CParticle* effect = Make(row.kind);
        // An extra reference, since an update in which the effect has ended would otherwise send
        // it to the pool while the test still uses it.
        ++effect->refCount;
        manager.Update(false);
        // Moving the effect gives the paused update something to notice: lastEmitterPos follows in
        // a tick that runs and stays at 0 in one that does not.
        effect->localPosition = {4.0f, 0.0f, 0.0f};
        manager.Update(true);
        EXPECT_EQ(effect->lastEmitterPos.x, row.moves ? 4.0f : 0.0f);
        // An ordinary update catches up, which shows that the pause held the effect back and did
        // not lose the move.
        manager.Update(false);
        EXPECT_EQ(effect->lastEmitterPos.x, 4.0f);
        // Clears the effect before the extra reference is given up.
        effect->StopImmediately();
        effect->Release();
    }
}

TEST_F(ParticleTest, AZoneLoadDropsWhatOnlyTheManagerHolds) {
    CParticle* loose = Make(8193);
    CParticle* held = Make(8193);
    CParticle* carried = Make(8193);
    // This one and the carried one have two references each, the loose one just the manager's, and
    // that difference decides who stays.
    ++held->refCount;
    CCarrier carrier;
    carried->SetCarrier(&carrier);
    // The key is read beforehand, because the load sends the effect itself to the pool.
    const int32_t looseKey = loose->GetKey();
    manager.UpdateAfterLoad();
    EXPECT_FALSE(manager.HoldsEffect(looseKey));
    EXPECT_EQ(manager.GetPooledCount(8193), 1);
    EXPECT_TRUE(manager.HoldsEffect(held->GetKey()));
    EXPECT_TRUE(manager.HoldsEffect(carried->GetKey()));
    // The local carrier ends with the test, ahead of the manager.
    carried->SetCarrier(nullptr);
    held->Release();
}

TEST_F(ParticleTest, PooledEffectsComeBackSetUpAfresh) {
    CParticle* first = Make(8193, {3.0f, 0.0f, 0.0f});
    first->minEmitPerTick = 0;
    // Leaves traces in the values that the checks below expect to find reset.
    first->Scale(4.0f);
    manager.Update(false);
    ASSERT_EQ(manager.GetPooledCount(8193), 1);
    CParticle* again = manager.CreateParticle(8193);
    // The same object must come back, or the values below would prove nothing about resetting.
    EXPECT_EQ(again, first) << "reused from the kind's pool";
    EXPECT_EQ(again->minEmitPerTick, 6);
    EXPECT_FLOAT_EQ(again->paramH, 1.0f);
    EXPECT_FLOAT_EQ(again->localPosition.x, 0.0f);
    EXPECT_GT(manager.GetHighestKey(), 0);
}

TEST_F(ParticleTest, SpritesAreRecycledFirstInFirstOutAndNeverFreed) {
    std::vector<SParticleSprite*> taken;
    // The first call may be what creates the store, so one sprite is taken before the free count
    // is looked at; the loop then empties the pool.
    do
        taken.push_back(manager.AllocSprite());
    while (manager.GetFreeSpriteCount() > 0);
    const int32_t store = manager.GetSpriteStoreSize();
    EXPECT_EQ(store, static_cast<int32_t>(taken.size()));
    // Freed in the order 3, 1, 2, which is neither rising nor falling, so neither a stack nor an
    // address order could give the expected sequence.
    manager.FreeSprite(taken[3]);
    manager.FreeSprite(taken[1]);
    manager.FreeSprite(taken[2]);
    EXPECT_EQ(manager.AllocSprite(), taken[3]);
    EXPECT_EQ(manager.AllocSprite(), taken[1]);
    EXPECT_EQ(manager.AllocSprite(), taken[2]);
    // Three sprites were free and three were taken, so the store had no reason to grow.
    EXPECT_EQ(manager.GetSpriteStoreSize(), store);
    // An empty pool grows the store; nothing given back is ever freed.
    SParticleSprite* fresh = manager.AllocSprite();
    // The new sprite must not be one that is still in use.
    EXPECT_EQ(std::find(taken.begin(), taken.end(), fresh), taken.end());
    EXPECT_GT(manager.GetSpriteStoreSize(), store);
    for (SParticleSprite* sprite : taken)
        manager.FreeSprite(sprite);
    manager.FreeSprite(fresh);
    // With everything handed back, each sprite of the store is free, including those added by the
    // growth.
    EXPECT_EQ(manager.GetFreeSpriteCount(), manager.GetSpriteStoreSize());
}

// ---- Drawing ----

TEST_F(ParticleTest, TheDrawBlendsBetweenThePreviousAndTheCurrentTick) {
    // The draw takes its interpolation fraction from the container, so the manager needs the
    // client world for the fraction set below to matter.
    manager.SetContainer(&GetWorldClient());
    CParticle* effect = MakePlain(8193);
    effect->minEmitPerTick = 1;
    effect->emitChance = 100;
    effect->Segment();
    effect->StopEmission();
    effect->updateSprite = [](CParticle&, SParticleSprite& sprite) {
        sprite.position.x += 2.0f;
        sprite.size = 3.0f;
        sprite.frame = 5;
        sprite.colour = 0x00FF0000u;
        // Returning 1 keeps the sprite alive, so its new values are not rolled back.
        return 1;
    };
    SParticleSprite* sprite = effect->sprites.First();
    // Set between the two ticks, these become the previous state when the next one starts.
    sprite->size = 1.0f;
    sprite->frame = 2;
    sprite->colour = 0xFF0000FFu;
    effect->Segment();

    struct SRow {
        float t;
        float x;
        float size;
        uint32_t colour;
    };
    // Halfway, each colour byte blends by itself: alpha and blue fall from 255 and red rises to
    // it, all reaching 127 or 0x7F, and green stays 0. The last row shows that a fraction of 7 is
    // held at 1.
    for (const SRow row : {SRow{0.0f, 0.0f, 1.0f, 0xFF0000FFu}, SRow{0.5f, 1.0f, 2.0f, 0x7F7F007Fu},
                           SRow{1.0f, 2.0f, 3.0f, 0x00FF0000u}, SRow{7.0f, 2.0f, 3.0f, 0x00FF0000u}}) {
        SCOPED_TRACE(row.t);
        GetWorldClient().SetInterpolationFraction(row.t);
        CSpriteLog log;
        ASSERT_EQ(effect->Draw(log), 1);
        ASSERT_EQ(log.calls.size(), 1u);
        EXPECT_FLOAT_EQ(log.calls[0].centres[0].x, row.x);
        EXPECT_FLOAT_EQ(log.calls[0].centres[0].size, row.size);
        EXPECT_EQ(log.calls[0].looks[0].diffuse, row.colour);
        // The frame drawn is the one at the start of the tick.
        EXPECT_EQ(log.calls[0].looks[0].texCoords, &effect->frames[2].uStart);
    }
    // The client world is shared between tests, so the fraction goes back to 0.
    GetWorldClient().SetInterpolationFraction(0.0f);
    manager.SetContainer(nullptr);
}

TEST_F(ParticleTest, TheSortedPassSwitchesBlendingOnlyWhereTheKindChanges) {
    // Along the camera's view: additive at 30 and 20, ordinary at 25 and 10.
    GetCamera().localOrientation = {};
    // The kinds are mixed in depth and not placed in order, so neither creation order nor grouping
    // by kind could pass.
    const struct {
        ETypeID kind;
        float depth;
    } placed[] = {{8240, 20.0f}, {8193, 10.0f}, {8240, 30.0f}, {8193, 25.0f}};
    for (const auto& p : placed) {
        CParticle* effect = MakePlain(p.kind, {0.0f, 0.0f, p.depth});
        effect->minEmitPerTick = 1;
        effect->emitChance = 100;
        // The order is the pass's, not the kinds' behaviours': one sprite at the emitter.
        effect->initSprite = [](CParticle& owner, SParticleSprite& sprite, int32_t) {
            sprite.position = owner.lastEmitterPos;
            sprite.size = 1.0f;
            sprite.colour = 0xFFFFFFFFu;
            return 1;
        };
        effect->Segment();
    }
    CSpriteLog log;
    EXPECT_EQ(manager.DrawSorted(log), 1);
    ASSERT_EQ(log.calls.size(), 4u);
    std::vector<float> depths;
    std::vector<bool> additive;
    for (const CSpriteLog::SCall& call : log.calls) {
        depths.push_back(call.centres[0].z);
        additive.push_back(call.additive);
    }
    // Larger z is farther along the view, and the far sprites have to be drawn first for the
    // nearer ones to blend over them.
    EXPECT_EQ(depths, (std::vector<float>{30.0f, 25.0f, 20.0f, 10.0f}));
    EXPECT_EQ(additive, (std::vector<bool>{true, false, true, false}));
    using Mode = std::pair<uint32_t, uint32_t>;
    // The kind changes at every step of this order, so there are four switches: the pair 5 and 2
    // for additive kinds, 5 and 6 for ordinary ones.
    EXPECT_EQ(log.blendModes, (std::vector<Mode>{{5, 2}, {5, 6}, {5, 2}, {5, 6}}));

    // A failing draw leaves the rest of the frame undrawn.
    CSpriteLog failing;
    // The second draw fails, so the two nearer effects are never handed over, and the pass reports
    // 0.
    failing.failingCall = 2;
    EXPECT_EQ(manager.DrawSorted(failing), 0);
    EXPECT_EQ(failing.calls.size(), 2u);
}

TEST_F(ParticleTest, HiddenAndNotDrawnEffectsAreSkipped) {
    CParticle* shown = MakePlain(8193, {0.0f, 0.0f, 5.0f});
    CParticle* skipped = MakePlain(8193, {0.0f, 0.0f, 6.0f});
    for (CParticle* effect : {shown, skipped}) {
        effect->minEmitPerTick = 1;
        effect->emitChance = 100;
        effect->Segment();
    }
    // This one lies farther away and would come first, so the single call left must be the nearer
    // effect's.
    skipped->flags |= CParticle::kNotDrawn;
    CSpriteLog log;
    EXPECT_EQ(manager.DrawSorted(log), 1);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_FLOAT_EQ(log.calls[0].centres[0].z, 5.0f);
}

TEST(ParticleDrawTest, EffectsReachTheDeviceFarthestFirst) {
    CRecordingRenderer renderer;
    // The client world's manager is used so that the pass runs with a real visualizator and loaded
    // atlases, down to the recorded device calls.
    CParticleManager& manager = *GetWorldClient().GetParticles();
    for (float depth : {12.0f, 40.0f, 25.0f}) {
        CParticle* effect = manager.CreateParticle(8193);
        effect->localPosition = {0.0f, 0.0f, depth};
        effect->SetCarrier(nullptr);
        effect->minEmitPerTick = 1;
        effect->emitChance = 100;
        effect->Segment();
    }
    // Drops whatever was recorded during the set-up, leaving the draws of this pass alone.
    renderer.Draws().clear();
    EXPECT_EQ(manager.DrawSorted(renderer.visualizator), 1);
    const std::vector<platform::SRecordedDraw>& draws = renderer.Draws();
    ASSERT_EQ(draws.size(), 3u);
    std::vector<float> rhw;
    for (const platform::SRecordedDraw& draw : draws) {
        ASSERT_GT(draw.vertexCount, 0u);
        EXPECT_TRUE(AllFinite(draw));
        // The reciprocal of the depth, which grows as things come nearer: it rises in the order
        // 40, 25, 12.
        rhw.push_back(draw.Vertex<STexturedScreenVertex>(0).rhw);
    }
    EXPECT_LT(rhw[0], rhw[1]) << "the farthest comes first";
    EXPECT_LT(rhw[1], rhw[2]);

    // Out of view: counted as hidden and not drawn.
    CParticle* behind = manager.CreateParticle(8193);
    // Behind the camera, which looks along +z here.
    behind->localPosition = {0.0f, 0.0f, -30.0f};
    behind->SetCarrier(nullptr);
    behind->minEmitPerTick = 1;
    behind->emitChance = 100;
    behind->Segment();
    renderer.Draws().clear();
    manager.DrawSorted(renderer.visualizator);
    // The three from before are drawn again and the new one adds nothing.
    EXPECT_EQ(renderer.Draws().size(), 3u);
    // One skipped draw counts one; this is the counter that the test of the frozen effect sets by
    // hand.
    EXPECT_EQ(behind->hiddenDraws, 1);
}

TEST(ParticleDrawTest, AFrozenEffectStandsStillOnceLongHidden) {
    CParticleManager manager;
    manager.Create();
    CParticle* exit = manager.CreateParticle(8248); // freezes when hidden
    // The first count that freezes the effect. At 56, tried below, it still moves.
    exit->hiddenDraws = 57;
    exit->localPosition = {3.0f, 0.0f, 0.0f};
    // A frozen effect reports 1, so standing still is not taken for its end.
    EXPECT_EQ(exit->Segment(), 1);
    // The tick was left before the emitter point was brought up to date, although the effect had
    // been moved to 3.
    EXPECT_EQ(exit->lastEmitterPos.x, 0.0f);
    exit->hiddenDraws = 56;
    exit->Segment();
    EXPECT_EQ(exit->lastEmitterPos.x, 3.0f);
}

} // namespace
