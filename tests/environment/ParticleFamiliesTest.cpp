// The behaviours of the trail and smoke, burst, carrier aura, hit splash and
// ring families on the client world's particle manager, a seeded generator,
// a test-written terrain and the client world's real camera.

#include "environment/Particle.h"

#include "client/Camera.h"
#include "models/Figure.h"
#include "render/Texture.h"
#include "tests/environment/ParticleWorldFixture.h"
#include "world/Object3D.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A carrier of no particular class whose bounds are a sphere of this radius
// round a centre 1 above its foot.
class CRoundCarrier : public CObject3D {
public:
    explicit CRoundCarrier(float radius = 1.0f, const CVector3& at = {}) {
        localPosition = at;
        bounds.centre = {0.0f, 0.0f, 1.0f};
        bounds.radius = radius;
        bounds.flags |= CBoundingVolume::SphereValid;
        bounds.SetBox({-radius, -radius, -radius}, {radius, radius, radius});
    }
    const char* GetClassName() const override { return "CRoundCarrier"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};

// The particle world (ParticleWorldFixture.h) with a camera of its own.
class ParticleFamiliesTest : public ParticleWorldTest {
protected:
    void SetUp() override {
        ParticleWorldTest::SetUp();
        world.SetCamera(&camera);
        camera.MoveTo({20.0f, 20.0f, 0.0f});
    }
    void BeforeWorldCloses() override {
        while (unit.figures.GetSize() > 0)
            unit.RemoveFigure(unit.figures[0]);
        world.SetCamera(nullptr);
        world.GetParticles()->Destroy();
        world.GetParticles()->Create();
    }
    uint32_t Seed() const override { return 4812u; }

    CParticle* Make(ETypeID kind, const CVector3& at = {20.0f, 20.0f, 5.0f}, CObject3D* carrier = nullptr) {
        CParticle* effect = world.GetParticles()->CreateParticle(kind);
        effect->localPosition = carrier ? CVector3{} : at;
        effect->SetCarrier(carrier);
        return effect;
    }

    void GiveFigure(const std::string& name, const CVector3& at) {
        figures.push_back(std::make_unique<CFigure>());
        figures.back()->name = name;
        figures.back()->localPosition = at;
        unit.AddFigure(figures.back().get());
    }

    // A carrier that outlives every effect of the test.
    CRoundCarrier& Carrier(float radius, const CVector3& at) {
        carriers.push_back(std::make_unique<CRoundCarrier>(radius, at));
        return *carriers.back();
    }

    static bool Emitting(const CParticle& effect) { return (effect.flags & CParticle::kEmitting) != 0; }

    std::vector<std::unique_ptr<CRoundCarrier>> carriers;
    // A unit whose figures the test names; they outlive the effects.
    std::vector<std::unique_ptr<CFigure>> figures;
    CUnit unit;
    CCamera camera;
};

int32_t AlphaOf(const SParticleSprite& sprite) {
    return static_cast<int32_t>(sprite.colour >> 24);
}

bool Finite(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// ---- Trails and smoke ----

// Fire and SmokeLine end when their frame passes 7; CampFire and Smoke thin
// out instead, one in four ending at each later frame step.
TEST_F(ParticleFamiliesTest, SmokePastFrameSevenEndsByKind) {
    const struct {
        ETypeID kind;
        double ending;
    } rows[] = {{8195, 1.0}, {8208, 1.0}, {8193, 0.25}, {8196, 0.25}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        CParticle* effect = Make(row.kind);
        constexpr int kTrials = 4000;
        int ended = 0;
        for (int i = 0; i < kTrials; ++i) {
            SParticleSprite sprite;
            ASSERT_EQ(effect->initSprite(*effect, sprite, 0), 1);
            sprite.frame = 7;
            sprite.frameTimer = 1;
            if (effect->updateSprite(*effect, sprite) == 0)
                ++ended;
            else
                EXPECT_EQ(sprite.frame, 8);
        }
        EXPECT_NEAR(static_cast<double>(ended) / kTrials, row.ending, 0.03);
    }
}

TEST_F(ParticleFamiliesTest, SmokeRisesAndLaterDriftsWithTheWind) {
    world.sunDirection = {1.0f, 0.0f, 0.0f};
    world.sunLevel = 1.0f;
    CParticle* effect = Make(8193);
    effect->minEmitPerTick = 1;
    effect->param = 3; // three ticks a frame
    effect->Segment();
    effect->StopEmission();
    ASSERT_EQ(effect->GetSpriteCount(), 1);
    SParticleSprite* sprite = effect->sprites.First();
    sprite->life = 1000;
    float lastZ = sprite->position.z;
    while (sprite->frame < 7) {
        effect->Segment();
        ASSERT_FALSE(sprite->dead);
        EXPECT_GT(sprite->position.z, lastZ);
        lastZ = sprite->position.z;
    }
    ASSERT_GE(sprite->frameTimer, 2);
    const float xBeforeWind = sprite->position.x;
    effect->Segment();
    EXPECT_GT(sprite->position.x, xBeforeWind) << "from frame 7 on it drifts with the wind";
}

// A trail emitter that stands still spawns every sprite on its point.
TEST_F(ParticleFamiliesTest, AStillTrailSpawnsOnTheEmitter) {
    for (ETypeID kind : {8192, 8209, 8210}) {
        SCOPED_TRACE(kind);
        CParticle* effect = Make(kind);
        effect->minEmitPerTick = 20;
        effect->Segment();
        ASSERT_GT(effect->GetSpriteCount(), 0);
        for (const SParticleSprite* sprite : Live(*effect)) {
            EXPECT_FLOAT_EQ(sprite->position.x, 20.0f);
            EXPECT_FLOAT_EQ(sprite->position.y, 20.0f);
            EXPECT_FLOAT_EQ(sprite->position.z, 5.0f);
        }
    }
}

// A moving FireBall scatters its sprites over the stretch it covered, its
// core at the new point; the arrow keeps one head ahead of its trail.
TEST_F(ParticleFamiliesTest, AMovingTrailScattersOverTheStretchCovered) {
    CParticle* ball = Make(8192, {10.0f, 20.0f, 5.0f});
    ball->Segment();
    ball->localPosition = {12.0f, 20.0f, 5.0f};
    ball->Segment(); // 2 units of travel at spacing 0.09: about 22 attempts
    const std::vector<const SParticleSprite*> live = Live(*ball);
    ASSERT_GT(live.size(), 10u);
    for (const SParticleSprite* sprite : live)
        EXPECT_TRUE(sprite->position.x >= 9.99f && sprite->position.x <= 12.01f) << sprite->position.x;

    CParticle* arrow = Make(8209, {10.0f, 20.0f, 5.0f});
    arrow->Segment();
    for (float x = 11.0f; x <= 14.0f; x += 1.0f) {
        arrow->localPosition = {x, 20.0f, 5.0f};
        arrow->Segment();
    }
    int heads = 0;
    for (const SParticleSprite* sprite : Live(*arrow))
        heads += sprite->state == 2 ? 1 : 0;
    EXPECT_EQ(heads, 1);
    arrow->StopEmission();
    arrow->Segment();
    for (const SParticleSprite* sprite : Live(*arrow))
        EXPECT_NE(sprite->state, 2) << "the head goes when emission stops";
}

TEST_F(ParticleFamiliesTest, PoisonFogIsLaidOnceOnTheGroundAndFadesWhenStopped) {
    CParticle* none = Make(8199);
    none->paramA = 0.0f;
    EXPECT_EQ(none->Segment(), 0) << "a fog of radius 0 lays nothing and ends at once";

    CParticle* fog = Make(8200, {20.0f, 20.0f, 0.0f});
    fog->paramA = 2.0f;
    fog->emitChance = 100;
    fog->Segment();
    const int32_t laid = fog->GetSpriteCount();
    ASSERT_GT(laid, 5);
    for (const SParticleSprite* sprite : Live(*fog)) {
        const float dx = sprite->position.x - 20.0f;
        const float dy = sprite->position.y - 20.0f;
        EXPECT_LT(dx * dx + dy * dy, 4.0f);
        const float ground = world.GetSurfaceHeight(sprite->position.x, sprite->position.y);
        EXPECT_NEAR(sprite->position.z - ground, sprite->size, 1e-4f) << "a sprite's height above ground";
        EXPECT_EQ(sprite->colour, 0xFFFFAF7Fu);
    }
    for (int i = 0; i < 20; ++i)
        fog->Segment();
    EXPECT_EQ(fog->GetSpriteCount(), laid) << "laid once, kept while emitting";
    fog->Stop();
    int ticks = 0;
    while (fog->Segment() != 0 && ticks < 200)
        ++ticks;
    EXPECT_GT(ticks, 20);
    EXPECT_LT(ticks, 200) << "faded out";
}

TEST_F(ParticleFamiliesTest, SmokeLineLiesOnTheGroundAndThickensWithItsLength) {
    const struct {
        float length;
        int32_t attempts;
    } rows[] = {{0.0f, 6}, {2.0f, 28}, {1000.0f, 1500 / 16}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        CParticle* line = Make(8208, {30.0f, 30.0f, 40.0f});
        line->target = {row.length, 0.0f, 0.0f};
        line->Segment();
        line->Segment();
        EXPECT_EQ(line->minEmitPerTick, row.attempts);
    }
    CParticle* line = Make(8208, {30.0f, 30.0f, 40.0f});
    line->target = {6.0f, 4.0f, 0.0f};
    line->Segment();
    for (const SParticleSprite* sprite : Live(*line)) {
        const float ground = world.GetSurfaceHeight(sprite->position.x, sprite->position.y);
        EXPECT_GE(sprite->position.z, ground - 1e-4f);
        EXPECT_LE(sprite->position.z, ground + line->paramB + 1e-4f);
    }
}

// ---- Timed kinds ----

// Each kind that runs a timed course stops emitting on its own tick.
TEST_F(ParticleFamiliesTest, TimedKindsStopEmittingOnTheirTick) {
    CRoundCarrier& carrier = Carrier(1.0f, {20.0f, 20.0f, 5.0f});
    const struct {
        ETypeID kind;
        bool carried;
        int lastEmittingTick;
    } rows[] = {
        {8194, false, 6},  // FireBlast: after its anchors' seventh tick
        {8204, false, 12}, // Nuke: its counter reaches 13
        {8206, false, 30}, // Mushroom: the anchor made in tick 1 counts 30 from tick 2
        {8216, false, 14}, // ClayRing: a countdown from 14
        {8217, false, 35}, // Teleport: 36 ticks
        {8219, true, 11},  // Modifier: the counter passes 10 in the 12th tick
        {8207, true, 6},   // HitSplash: six ticks, then it lets go of its carrier
        {8244, true, 1},   // SprayBurst: its first tick only
        {8205, true, 8},   // Banshee: the ring made in tick 1 lasts 8 more
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        CParticle* effect = Make(row.kind, {20.0f, 20.0f, 5.0f}, row.carried ? &carrier : nullptr);
        effect->paramD = 0.5f;
        effect->maxSprites = CParticle::kUnlimited;
        if (effect->minEmitPerTick > 1000)
            effect->minEmitPerTick = 1;
        int last = 0;
        for (int tick = 1; tick <= 60; ++tick) {
            effect->Segment();
            if (Emitting(*effect))
                last = tick;
        }
        EXPECT_EQ(last, row.lastEmittingTick);
        effect->StopImmediately();
    }
}

TEST_F(ParticleFamiliesTest, NukeHalvesItsAttemptsDownToEight) {
    CParticle* nuke = Make(8204);
    std::vector<int32_t> attempts{nuke->minEmitPerTick};
    for (int i = 0; i < 5; ++i) {
        nuke->Segment();
        attempts.push_back(nuke->minEmitPerTick);
    }
    EXPECT_EQ(attempts, (std::vector<int32_t>{128, 64, 32, 16, 8, 8}));
    // The first ticks' column is nearly clear, later ones opaque.
    SParticleSprite sprite;
    nuke->anchors[0].SetInt(13, 0);
    nuke->initSprite(*nuke, sprite, 0);
    EXPECT_EQ(AlphaOf(sprite), 4);
    nuke->anchors[0].SetInt(13, 3);
    nuke->initSprite(*nuke, sprite, 0);
    EXPECT_EQ(AlphaOf(sprite), 255);
}

TEST_F(ParticleFamiliesTest, AMushroomShakesTheCameraOnceATransformNever) {
    const struct {
        ETypeID kind;
        size_t shakes;
    } rows[] = {{8206, 1}, {8274, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        camera.shakes.clear();
        CParticle* cloud = Make(row.kind, {21.0f, 20.0f, 0.0f});
        cloud->paramA = 2.0f;
        for (int i = 0; i < 40; ++i)
            cloud->Segment();
        EXPECT_EQ(camera.shakes.size(), row.shakes);
        if (row.shakes) {
            EXPECT_FLOAT_EQ(camera.shakes[0].amplitude, 2.0f);
        }
        cloud->StopImmediately();
    }
}

// A sprite right on the stem has no direction to be pulled in.
TEST_F(ParticleFamiliesTest, AMushroomSpriteOnItsStemStaysFinite) {
    CParticle* cloud = Make(8274, {20.0f, 20.0f, 0.0f});
    cloud->Segment();
    SParticleAnchor& cap = cloud->anchors[0];
    cap.SetFloat(2, 5.0f); // a cap high above
    SParticleSprite sprite;
    cloud->initSprite(*cloud, sprite, 0);
    sprite.position = {20.0f, 20.0f, 1.0f};
    sprite.motion = {};
    sprite.life = 10;
    ASSERT_EQ(cloud->updateSprite(*cloud, sprite), 1);
    EXPECT_TRUE(Finite(sprite.position));
    EXPECT_TRUE(std::isfinite(sprite.motion[6]) && std::isfinite(sprite.motion[7]));
}

// A fireball whose frame runs past the last frame reads the table's end.
TEST_F(ParticleFamiliesTest, AFastFireballPastItsLastFrameIsClear) {
    CParticle* blast = Make(8194);
    blast->Segment();
    SParticleSprite sprite;
    sprite.state = -3;
    sprite.frame = 12;
    sprite.motion[3] = 1.0f;  // size
    sprite.motion[4] = 12.0f; // frame position
    sprite.motion[5] = 6.0f;  // frame speed: 12 + 6 = 18
    ASSERT_EQ(blast->updateSprite(*blast, sprite), 1);
    EXPECT_EQ(sprite.frame, 18);
    EXPECT_EQ(AlphaOf(sprite), 0);
    EXPECT_EQ(blast->updateSprite(*blast, sprite), 0) << "past frame 13 it ends";
}

// The blast widens: later fireballs and debris stand farther from the centre.
TEST_F(ParticleFamiliesTest, AFireBlastSpreadsFromItsCentre) {
    CParticle* blast = Make(8194);
    const auto spread = [&] {
        float widest = 0.0f;
        for (const SParticleSprite* sprite : Live(*blast))
            widest = std::max(widest, std::hypot(sprite->position.x - 20.0f, sprite->position.y - 20.0f));
        return widest;
    };
    blast->Segment();
    const float first = spread();
    for (int i = 0; i < 5; ++i)
        blast->Segment();
    EXPECT_GT(spread(), first * 2.0f);
}

// How long sprites live, by kind: the longest life a sprite reached in 150
// ticks of a running effect. A sprite is new when its record was not live
// (or was ending) at the tick before.
TEST_F(ParticleFamiliesTest, SpritesLiveNoLongerThanTheirKindAllows) {
    CRoundCarrier& carrier = Carrier(1.0f, {20.0f, 20.0f, 0.0f});
    const struct {
        ETypeID kind;
        bool carried;
        int longest;
    } rows[] = {
        {8202, false, 108}, // a whirl's sprite: at most 108 ticks
        {8204, false, 41},  // the nuke's column and ring
        {8206, false, 19},  // a mushroom's puff: 16 to 19 ticks
        {8217, false, 14},  // a teleport's sprite
        {8207, true, 6},    // a splash's drop
        {8219, true, 25},   // a modifier's symbol
        {8205, true, 8},    // a banshee's ring spark
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        CParticle* effect = Make(row.kind, {20.0f, 20.0f, 5.0f}, row.carried ? &carrier : nullptr);
        std::map<const SParticleSprite*, int> born;
        int longest = 0;
        for (int tick = 1; tick <= 150; ++tick) {
            effect->Segment();
            std::map<const SParticleSprite*, int> now;
            for (const SParticleSprite* sprite : Live(*effect)) {
                const auto found = born.find(sprite);
                now[sprite] = found != born.end() ? found->second : tick;
                longest = std::max(longest, tick - now[sprite]);
            }
            born = std::move(now);
        }
        EXPECT_GT(longest, 0);
        EXPECT_LE(longest, row.longest);
        effect->StopImmediately();
    }
}

// A geyser's jets wait 3 to 36 ticks between bursts of 1 to 7; its sparks
// fade 9 a tick from opaque and so live at most 28 ticks.
TEST_F(ParticleFamiliesTest, GeyserJetsWaitAndBurstAndTheirSparksFade) {
    CParticle* geyser = Make(8201);
    std::vector<int> bursts;
    std::vector<int> waits;
    int run = 0;
    bool bursting = false;
    bool counting = false; // from the first change on, runs are whole
    for (int tick = 0; tick < 2000; ++tick) {
        geyser->Segment();
        const bool now = geyser->anchors[0].Int(13) >= 1;
        if (now != bursting) {
            if (counting)
                (bursting ? bursts : waits).push_back(run);
            counting = true;
            run = 0;
        }
        bursting = now;
        ++run;
    }
    ASSERT_GT(bursts.size(), 20u);
    ASSERT_GT(waits.size(), 20u);
    EXPECT_GE(*std::min_element(bursts.begin(), bursts.end()), 1);
    EXPECT_LE(*std::max_element(bursts.begin(), bursts.end()), 7);
    EXPECT_GE(*std::min_element(waits.begin(), waits.end()), 2);
    EXPECT_LE(*std::max_element(waits.begin(), waits.end()), 36);

    SParticleSprite spark;
    spark.state = 0;
    spark.life = 1000;
    spark.colour = 0xFFFFFFFFu;
    spark.frame = 5;
    int ticks = 0;
    while (geyser->updateSprite(*geyser, spark) != 0 && ticks < 100) {
        ++ticks;
        EXPECT_EQ(spark.frame / 4, 1) << "within its group of four";
    }
    EXPECT_EQ(ticks, 28);
}

// ---- Carrier auras ----

TEST_F(ParticleFamiliesTest, BansheeRefusesItsFirstSpriteThenMakes72ATick) {
    CRoundCarrier& carrier = Carrier(0.9f, {20.0f, 20.0f, 0.0f});
    CParticle* banshee = Make(8205, {}, &carrier);
    SParticleSprite sprite;
    EXPECT_EQ(banshee->initSprite(*banshee, sprite, 0), 0);
    ASSERT_EQ(banshee->anchors.size(), 1u);
    EXPECT_EQ(banshee->minEmitPerTick, 72);
    EXPECT_EQ(banshee->anchors[0].Int(13), 8);
    EXPECT_FLOAT_EQ(banshee->anchors[0].Float(2), 1.5f * 0.9f) << "at chest height";

    banshee->maxSprites = CParticle::kUnlimited;
    std::vector<int32_t> made;
    for (int tick = 0; tick < 10; ++tick) {
        const int32_t before = static_cast<int32_t>(Live(*banshee).size());
        int32_t ending = 0;
        for (const SParticleSprite* s : Live(*banshee))
            ending += s->life == 1 ? 1 : 0;
        banshee->Segment();
        made.push_back(static_cast<int32_t>(Live(*banshee).size()) - before + ending);
    }
    EXPECT_EQ(made, (std::vector<int32_t>{72, 72, 72, 72, 72, 72, 72, 0, 0, 0}));
}

TEST_F(ParticleFamiliesTest, SpiralAurasNeedACarrierAndSizeThemselvesFromIt) {
    const struct {
        ETypeID kind;
        size_t heads;
        int32_t attempts;
    } rows[] = {{8203, 3, 27}, {8198, 5, 15}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        CParticle* loose = Make(row.kind);
        SParticleSprite sprite;
        EXPECT_EQ(loose->initSprite(*loose, sprite, 0), 0);
        EXPECT_TRUE(loose->anchors.empty());

        CRoundCarrier& carrier = Carrier(2.0f, {20.0f, 20.0f, 0.0f});
        CParticle* aura = Make(row.kind, {}, &carrier);
        aura->Segment();
        EXPECT_EQ(aura->anchors.size(), row.heads);
        EXPECT_EQ(aura->minEmitPerTick, row.attempts);
        EXPECT_EQ(aura->GetSpriteCount(), aura->maxSprites) << "the first tick fills the effect";
        int heads = 0;
        for (const SParticleSprite* s : Live(*aura))
            heads += s->state >= 0 ? 1 : 0;
        EXPECT_EQ(heads, static_cast<int>(row.heads));
        aura->StopImmediately();
    }
}

// Casting's last ticks: 72 sparks a tick on a ring closing round its first
// head; Healing's heads cycle their first eight frames.
TEST_F(ParticleFamiliesTest, CastingClosesInARingAndHealingHeadsCycle) {
    CRoundCarrier& carrier = Carrier(1.0f, {20.0f, 20.0f, 0.0f});
    CParticle* casting = Make(8203, {}, &carrier);
    casting->Segment();
    while (casting->anchors[0].Int(13) >= 9)
        casting->Segment();
    casting->Segment();
    EXPECT_EQ(casting->minEmitPerTick, 72);
    const SParticleAnchor& head = casting->anchors[0];
    const float r0 = head.Float(3);
    const CVector3 centre{casting->lastEmitterPos.x + head.Float(0), casting->lastEmitterPos.y + head.Float(1),
                          casting->lastEmitterPos.z + head.Float(2)};
    int onRing = 0;
    for (const SParticleSprite* s : Live(*casting))
        if (s->state == -1 && s->frame == 1 && std::fabs(s->position.z - centre.z) < 1e-4f) {
            const float g = std::hypot(s->position.x - centre.x, s->position.y - centre.y);
            EXPECT_LE(g, std::max(r0, (r0 - 20.0f * casting->paramB) * 0.5f + r0) + 1e-4f);
            ++onRing;
        }
    EXPECT_GE(onRing, 50);
    casting->StopImmediately();

    CParticle* healing = Make(8198, {}, &carrier);
    healing->Segment();
    const SParticleSprite* first = nullptr;
    for (const SParticleSprite* s : Live(*healing))
        if (s->state == 0)
            first = s;
    ASSERT_NE(first, nullptr);
    std::vector<int32_t> frames;
    for (int i = 0; i < 9; ++i) {
        healing->Segment();
        frames.push_back(first->frame);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 0, 1}));
    healing->StopImmediately();
}

// A volcano throws about two embers in five; the rest are big slow puffs.
TEST_F(ParticleFamiliesTest, AVolcanoThrowsEmbersAndPuffs) {
    CParticle* volcano = Make(8197);
    int embers = 0;
    constexpr int kTrials = 2000;
    for (int i = 0; i < kTrials; ++i) {
        SParticleSprite sprite;
        ASSERT_EQ(volcano->initSprite(*volcano, sprite, 0), 1);
        if (sprite.state == 4) {
            ++embers;
            EXPECT_EQ(sprite.life, volcano->spriteLife * 4);
            EXPECT_FLOAT_EQ(sprite.motion[8], volcano->paramB) << "thrown straight up";
        } else {
            EXPECT_EQ(sprite.state, 8);
            EXPECT_EQ(sprite.life, volcano->spriteLife * 8);
            EXPECT_FLOAT_EQ(sprite.size, volcano->paramA);
        }
    }
    EXPECT_NEAR(static_cast<double>(embers) / kTrials, 0.4, 0.04);
}

TEST_F(ParticleFamiliesTest, ALinkWithoutLengthEndsEverySpriteAtOnce) {
    CParticle* link = Make(8212);
    link->target = {};
    link->Segment();
    ASSERT_GT(link->GetSpriteCount(), 0);
    link->StopEmission();
    link->Segment();
    EXPECT_TRUE(Live(*link).empty());
}

// A still carrier wears a full sphere; a moving one's sphere keeps its
// front and trails its rear half behind it.
TEST_F(ParticleFamiliesTest, ASphereTrailsBehindAMovingCarrier) {
    struct SReach {
        float front = -100.0f;
        float back = 100.0f;
    };
    const auto reach = [&](float step) {
        CRoundCarrier& carrier = Carrier(1.0f, {20.0f, 20.0f, 0.0f});
        CParticle* sphere = Make(8215, {}, &carrier);
        for (int tick = 0; tick < 12; ++tick) {
            carrier.localPosition.x += step;
            sphere->Segment();
        }
        SReach r;
        for (const SParticleSprite* s : Live(*sphere)) {
            r.front = std::max(r.front, s->position.x - carrier.localPosition.x);
            r.back = std::min(r.back, s->position.x - carrier.localPosition.x);
        }
        sphere->StopImmediately();
        return r;
    };
    // The sprites stand on a sphere of 0.65 x 1.2 x the carrier's radius.
    constexpr float kShell = 0.65f * 1.2f;
    const SReach still = reach(0.0f);
    EXPECT_GT(still.front, 0.5f * kShell);
    EXPECT_LT(still.back, -0.5f * kShell);
    EXPECT_GE(still.back, -kShell - 1e-4f);
    const SReach moving = reach(0.3f);
    EXPECT_LE(moving.front, kShell + 1e-4f);
    EXPECT_LT(moving.back, -1.3f * kShell);
}

// ---- Hit splashes and sprays ----

TEST_F(ParticleFamiliesTest, AHitSplashSpraysAsManyWaysAsTheHitWasStrong) {
    const struct {
        float strength;
        size_t directions;
        int32_t attempts;
    } rows[] = {{0.1f, 1, 10}, {0.5f, 4, 40}, {1.0f, 8, 80}};
    CRoundCarrier& carrier = Carrier(1.0f, {20.0f, 20.0f, 0.0f});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strength);
        CParticle* splash = Make(8242, {}, &carrier);
        splash->paramD = row.strength;
        splash->paramE = 0.03f;
        splash->Segment();
        EXPECT_EQ(splash->anchors.size(), row.directions);
        EXPECT_EQ(splash->minEmitPerTick, row.attempts);
        // The first tick's attempts were counted before the splash was set up.
        const int32_t first = splash->GetSpriteCount();
        splash->Segment();
        EXPECT_EQ(splash->GetSpriteCount() - first, row.attempts);
        for (const SParticleSprite* s : Live(*splash))
            EXPECT_EQ(s->frame, 14);
        for (const SParticleAnchor& anchor : splash->anchors)
            EXPECT_NEAR(std::hypot(anchor.Float(0), anchor.Float(1), anchor.Float(2)), 1.0f, 1e-5f);
        splash->StopImmediately();
    }
}

// On a unit, splashes and sprays start from its body figure ("bd"), turned
// with the unit.
TEST_F(ParticleFamiliesTest, SplashesOnAUnitSprayFromItsBodyFigure) {
    unit.localPosition = {20.0f, 20.0f, 0.0f};
    unit.localOrientation = {0.70710678f, 0.0f, 0.0f, 0.70710678f}; // a quarter turn about z
    GiveFigure("hd01", {0.0f, 0.0f, 1.7f});
    GiveFigure("bd01", {0.5f, 0.0f, 1.1f});
    for (ETypeID kind : {8207, 8244}) {
        SCOPED_TRACE(kind);
        CParticle* effect = Make(kind, {}, &unit);
        effect->Segment();
        ASSERT_GT(effect->GetSpriteCount(), 0);
        const CVector3 from = effect->lastEmitterPos;
        EXPECT_NEAR(from.x, 20.0f, 1e-4f);
        EXPECT_NEAR(from.y, 20.5f, 1e-4f);
        EXPECT_NEAR(from.z, 1.1f, 1e-4f);
        effect->StopImmediately();
    }
}

TEST_F(ParticleFamiliesTest, AHitSplashLetsGoOfItsCarrierAndEndsWithItsDrops) {
    CRoundCarrier& carrier = Carrier(1.0f, {20.0f, 20.0f, 0.0f});
    CParticle* splash = Make(8207, {}, &carrier);
    splash->paramD = 0.3f;
    int ticks = 0;
    while (splash->GetCarrier() && ticks < 20) {
        splash->Segment();
        ++ticks;
    }
    EXPECT_EQ(ticks, 7) << "emits six ticks, lets go in the seventh";
    int more = 0;
    while (splash->Segment() != 0 && more < 20)
        ++more;
    EXPECT_LE(more, 6) << "its drops live 6 ticks";
}

// A drop with no direction at all gets no speed instead of a division by zero.
TEST_F(ParticleFamiliesTest, ASplashWithoutReachHasStillDrops) {
    CRoundCarrier& carrier = Carrier(1.0f, {20.0f, 20.0f, 0.0f});
    CParticle* splash = Make(8207, {}, &carrier);
    splash->paramA = 0.0f;
    splash->Segment();
    ASSERT_GT(splash->GetSpriteCount(), 0);
    for (const SParticleSprite* s : Live(*splash)) {
        EXPECT_TRUE(Finite(s->position));
        EXPECT_EQ(s->motion[6], 0.0f);
    }
}

TEST_F(ParticleFamiliesTest, SprayDropsFallTogetherAndEndBelowTheGround) {
    CRoundCarrier& high = Carrier(1.0f, {20.0f, 20.0f, 3.0f});
    CParticle* spray = Make(8245, {}, &high);
    spray->Segment();
    ASSERT_EQ(spray->GetSpriteCount(), 45);
    // The drops of one anchor fly one horizontal way.
    for (const SParticleSprite* s : Live(*spray)) {
        const float angle = std::atan2(s->motion[6], s->motion[7]);
        bool matches = false;
        for (const SParticleAnchor& anchor : spray->anchors)
            matches = matches || std::fabs(std::remainder(angle - anchor.Float(4), 6.2831853f)) < 1e-4f;
        EXPECT_TRUE(matches);
    }
    int ticks = 0;
    while (spray->Segment() != 0 && ticks < 200)
        ++ticks;
    EXPECT_LT(ticks, 200) << "every drop fell through height 0";

    CRoundCarrier& low = Carrier(1.0f, {20.0f, 20.0f, -5.0f});
    CParticle* under = Make(8244, {}, &low);
    under->Segment();
    under->Segment();
    EXPECT_TRUE(Live(*under).empty());
}

// ---- Rings, teleports, modifiers ----

TEST_F(ParticleFamiliesTest, AModifierHasATenthOfItsSizeInAnchors) {
    const struct {
        float size;
        size_t anchors;
    } rows[] = {{0.05f, 1}, {0.35f, 3}, {-0.35f, 3}, {1.0f, 10}};
    CRoundCarrier& carrier = Carrier(1.0f, {20.0f, 20.0f, 0.0f});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        CParticle* modifier = Make(8224, {}, &carrier);
        modifier->paramA = row.size;
        modifier->Segment();
        EXPECT_EQ(modifier->anchors.size(), row.anchors);
        modifier->StopImmediately();
    }
    CParticle* loose = Make(8219);
    SParticleSprite sprite;
    EXPECT_EQ(loose->initSprite(*loose, sprite, 0), 0) << "no carrier, no anchors";
    EXPECT_TRUE(loose->anchors.empty());
}

// The ring's and the modifier's counters run on while their last sprites
// live: alphas read at the tables' ends, so the markers and symbols go clear.
TEST_F(ParticleFamiliesTest, RingAndModifierAlphasHoldAtTheirTablesEnds) {
    CRoundCarrier& carrier = Carrier(1.0f, {20.0f, 20.0f, 0.0f});
    for (ETypeID kind : {8216, 8226}) {
        SCOPED_TRACE(kind);
        CParticle* effect = Make(kind, {20.0f, 20.0f, 0.0f}, kind == 8226 ? &carrier : nullptr);
        effect->paramA = kind == 8216 ? 3.0f : -0.5f;
        effect->spriteLife = 40; // markers outlive the ring's course
        int ticks = 0;
        int lateMarkers = 0;
        while (effect->Segment() != 0 && ticks < 100) {
            ++ticks;
            for (const SParticleSprite* s : Live(*effect)) {
                EXPECT_GE(AlphaOf(*s), 0);
                const bool marker = kind == 8216 ? s->frame == 0 : s->frame < 12;
                if (marker && ticks > 20) {
                    ++lateMarkers;
                    EXPECT_EQ(AlphaOf(*s), 0);
                }
            }
            if (ticks == 30)
                effect->SetCarrier(nullptr);
        }
        EXPECT_GT(lateMarkers, 0);
        EXPECT_LT(ticks, 100);
    }
}

TEST_F(ParticleFamiliesTest, ARingOfNoSizeKeepsItsPointsOnTheEmitterAboveGround) {
    CParticle* ring = Make(8216, {30.0f, 10.0f, 50.0f});
    ring->paramA = 0.0f;
    for (int i = 0; i < 3; ++i)
        ring->Segment();
    const float ground = world.GetSurfaceHeight(30.0f, 10.0f);
    for (const SParticleAnchor& anchor : ring->anchors) {
        EXPECT_FLOAT_EQ(anchor.Float(0), 30.0f);
        EXPECT_FLOAT_EQ(anchor.Float(1), 10.0f);
        EXPECT_FLOAT_EQ(anchor.Float(2), ground + 1.0f);
    }

    CParticle* grows = Make(8216, {30.0f, 10.0f, 50.0f});
    grows->paramA = 4.0f;
    std::vector<float> reach;
    for (int i = 0; i < 13; ++i) {
        grows->Segment();
        reach.push_back(std::hypot(grows->anchors[0].Float(0) - 30.0f, grows->anchors[0].Float(1) - 10.0f));
    }
    for (size_t i = 1; i < reach.size(); ++i)
        EXPECT_GE(reach[i], reach[i - 1] - 1e-4f) << "tick " << i + 1;
    EXPECT_NEAR(reach.back(), 4.0f, 1e-3f);
}

TEST_F(ParticleFamiliesTest, ATeleportSpriteShowsNoSizeOnItsLastTick) {
    CParticle* teleport = Make(8217);
    teleport->Segment();
    SParticleSprite* sprite = teleport->sprites.First();
    ASSERT_NE(sprite, nullptr);
    sprite->life = 3;
    teleport->StopEmission();
    teleport->Segment();
    EXPECT_GT(sprite->size, 0.0f);
    teleport->Segment();
    EXPECT_EQ(sprite->life, 1);
    EXPECT_EQ(sprite->size, 0.0f);
}

} // namespace
