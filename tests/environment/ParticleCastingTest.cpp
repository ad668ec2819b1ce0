// The casting glows on the client world's written terrain: bursts that close
// in on the caster and fade as one, orbit points and their sparks, the
// spinning circle's countdown, the one-tick flash, and the kinds that need a
// caster to build anything.

#include "tests/environment/ParticleFamilyFixture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Adds a carrier of radius 1, so lengths that scale with the carrier's radius can be read as plain
// numbers. Tests attach an effect with Carried, or place a loose one with Make, advance it one
// tick per Segment call, and look at its sprites and anchors in between. An anchor is a row of
// numbered float and int slots, and a sprite's state tells its role, with meanings that differ
// between kinds.
class ParticleCastingTest : public ParticleFamilyTest {
protected:
    // A carrier of sphere radius 1 standing on the ground at (10, 10).
    void SetUp() override {
        // The base fixture goes first, before Ground is asked for the height at which the caster
        // stands.
        ParticleFamilyTest::SetUp();
        caster.localPosition = {10.0f, 10.0f, Ground(10.0f, 10.0f)};
    }
    static float DistanceTo(const SParticleSprite& sprite, const CVector3& point) {
        return CVector3::Distance(sprite.position, point);
    }
    CSphereCarrier caster{1.0f};
};

TEST_F(ParticleCastingTest, BurstSpritesCloseInOnTheCasterInThirteenTicks) {
    struct SRow {
        ETypeID kind;
        float startDistance; // 0.6 x the burst size: 3 (8234: 2) x 0.8 x the radius
        float leftOnTick13;  // of the start distance
    };
    // With radius 1 the start distance is 0.6 x 3 x 0.8 = 1.44, and 0.6 x 2 x 0.8 = 0.96 for 8234.
    // That kind stops halfway, at 0.48, while the others reach the emitter.
    const SRow rows[] = {{8231, 1.44f, 0.0f}, {8232, 1.44f, 0.0f}, {8233, 1.44f, 0.0f}, {8234, 0.96f, 0.5f}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.kind);
        CParticle* burst = Carried(row.kind, caster);
        burst->Segment();
        // The pointer is held over later ticks, so this relies on sprites keeping their place in
        // memory while the burst adds and drops others.
        const SParticleSprite* sprite = nullptr;
        for (const SParticleSprite* candidate : Live(*burst))
            if (candidate->state == 0) {
                sprite = candidate;
                break;
            }
        ASSERT_NE(sprite, nullptr);
        // A copy, so distances are measured from one fixed point even as the burst updates its own
        // field.
        const CVector3 emitter = burst->lastEmitterPos;
        EXPECT_NEAR(DistanceTo(*sprite, emitter), row.startDistance, 1e-4f);
        for (int tick = 1; tick <= 13; ++tick) {
            burst->Segment();
            ASSERT_FALSE(sprite->dead) << "tick " << tick;
        }
        EXPECT_NEAR(DistanceTo(*sprite, emitter), row.leftOnTick13 * row.startDistance, 1e-4f);
        // The sprite lives through thirteen ticks after the one that made it and ends on the
        // fourteenth, just after arriving.
        burst->Segment();
        EXPECT_TRUE(sprite->dead) << "the sprite's life is out";
        // Ends the effect at once, so nothing from this row is still attached to the shared caster
        // when the next one starts.
        burst->StopImmediately();
    }
}

TEST_F(ParticleCastingTest, AUnitCasterIsMeasuredByItsPathRadius) {
    unit.localPosition = {12.0f, 12.0f, Ground(12.0f, 12.0f)};
    unit.radius = 0.5f;
    CParticle* burst = Carried(8232, unit);
    burst->Segment();
    ASSERT_FALSE(burst->anchors.empty());
    // Slot 6 holds the burst size: 3 x 0.8 x 0.5 = 1.2. The test sets the unit's radius itself, so
    // the expected size rests on that value.
    EXPECT_FLOAT_EQ(burst->anchors[0].Float(6), 3.0f * 0.8f * 0.5f);
    burst->StopImmediately();
}

TEST_F(ParticleCastingTest, AStoppedBurstFadesAsAWholeInSixTicksThenEndsItsSprites) {
    CParticle* burst = Carried(8232, caster);
    for (int tick = 0; tick < 3; ++tick)
        burst->Segment();
    ASSERT_GT(burst->GetSpriteCount(), 20);
    // The burst now fades through one common alpha in slot 12 of its anchor. Sprites may be
    // fainter than that but not brighter, so young and old ones vanish together.
    burst->StopEmission();
    std::vector<int32_t> alphas;
    for (int tick = 0; tick < 6; ++tick) {
        burst->Segment();
        alphas.push_back(burst->anchors[0].Int(12));
        for (const SParticleSprite* sprite : Live(*burst))
            EXPECT_LE(Alpha(*sprite), static_cast<float>(alphas.back()));
    }
    // The alpha falls by 48 a tick from 208 to 64, then by 32 to zero. Zero is reached on the
    // sixth tick, and the sprites end on that same tick.
    EXPECT_EQ(alphas, (std::vector<int32_t>{208, 160, 112, 64, 32, 0}));
    EXPECT_TRUE(Live(*burst).empty()) << "every sprite ends with the burst";
    // Ended sprites can still be in the count; one more tick clears them out.
    burst->Segment();
    EXPECT_EQ(burst->GetSpriteCount(), 0);
}

TEST_F(ParticleCastingTest, OrbitPointsStandRoundTheCasterAndTurn) {
    struct SRow {
        ETypeID kind;
        size_t points;
        float height; // of the radius
        float turn;
        bool sparksRise;
    };
    // The turn is in radians per tick. Kind 8236 is the odd one: its single point stands above the
    // caster at 1.6 radii and its sparks do not rise.
    const SRow rows[] = {
        {8235, 2, 0.4f, 0.3f, true}, {8236, 1, 1.6f, 0.5f, false}, {8237, 2, 0.4f, 0.3f, true},
        {8238, 1, 0.4f, 0.5f, true}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.kind);
        CParticle* orbit = Carried(row.kind, caster);
        orbit->Segment();
        ASSERT_EQ(orbit->anchors.size(), row.points);
        for (size_t i = 0; i < row.points; ++i) {
            // Spreads the points evenly: two of them stand at angles 0 and pi, so their offsets
            // are (0.5, 0) and (-0.5, 0). Slots 6 to 8 hold that offset from the caster, slots 0
            // to 2 the resulting place in the world.
            const float theta = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(row.points);
            const SParticleAnchor& point = orbit->anchors[i];
            EXPECT_NEAR(point.Float(6), 0.5f * std::cos(theta), 1e-5f);
            EXPECT_NEAR(point.Float(7), 0.5f * std::sin(theta), 1e-5f);
            EXPECT_NEAR(point.Float(8), row.height, 1e-5f);
        }
        // Each point has its marker, which follows it.
        int markers = 0;
        for (const SParticleSprite* sprite : Live(*orbit))
            if (sprite->state < 0) {
                ++markers;
                // A marker's state names its point as -(index + 1): state -1 follows point 0 and
                // state -2 follows point 1. The shift by one keeps point 0 apart from state 0,
                // which belongs to a spark.
                const SParticleAnchor& point = orbit->anchors[static_cast<size_t>(-(sprite->state + 1))];
                EXPECT_NEAR(CVector3::Distance(sprite->position, CVector3{point.Float(0), point.Float(1), point.Float(2)}),
                            0.0f, 1e-5f);
            }
        EXPECT_EQ(markers, static_cast<int>(row.points));

        orbit->Segment();
        const SParticleAnchor& first = orbit->anchors[0];
        // The first point starts at angle 0, so after one turn its angle is the turn itself,
        // negative for clockwise. At 0.5 at most it is far from where atan2 wraps round.
        EXPECT_NEAR(std::atan2(first.Float(7), first.Float(6)), -row.turn, 1e-5f) << "a clockwise turn";
        int sparks = 0;
        for (const SParticleSprite* sprite : Live(*orbit))
            if (sprite->state >= 0) {
                ++sparks;
                // The sign of this motion slot tells rising sparks from the others, so it must be
                // positive for exactly the kinds marked so in the table.
                EXPECT_EQ(sprite->motion[5] > 0.0f, row.sparksRise);
            }
        EXPECT_GT(sparks, 0);
        orbit->StopImmediately();
    }
}

TEST_F(ParticleCastingTest, AStoppedOrbitLetsItsMarkersFadeOverSevenTicks) {
    CParticle* orbit = Carried(8235, caster);
    orbit->Segment();
    orbit->StopEmission();
    std::vector<float> alphas;
    const SParticleSprite* marker = Live(*orbit).front();
    ASSERT_LT(marker->state, 0);
    // Runs one tick further than the seven expected values. A marker that lived too long would add
    // an eighth alpha and fail the comparison.
    for (int tick = 0; tick < 8 && !marker->dead; ++tick) {
        orbit->Segment();
        if (!marker->dead)
            alphas.push_back(Alpha(*marker));
    }
    // The first tick after the stop still shows full alpha. The marker is alive at alpha 0 and
    // ends on the tick after.
    EXPECT_EQ(alphas, (std::vector<float>{255, 208, 160, 112, 64, 32, 0}));
    orbit->StopImmediately();
}

TEST_F(ParticleCastingTest, KindsThatNeedACasterBuildNothingWithoutOne) {
    for (ETypeID kind : {8231, 8234, 8235, 8236, 8239}) {
        SCOPED_TRACE(kind);
        // Make places the effect at a point without a carrier, unlike Carried.
        CParticle* loose = Make(kind, {5.0f, 5.0f, 2.0f});
        // Let it try: without the flag the attempts reach the behaviour.
        loose->flags &= ~CParticle::kNeedsCarrier;
        loose->Segment();
        EXPECT_EQ(loose->GetSpriteCount(), 0);
        EXPECT_TRUE(loose->anchors.empty());
        loose->StopImmediately();
    }
}

TEST_F(ParticleCastingTest, TheCircleSlowsItsEmissionStepByStepAndStopsAfterEighteen) {
    CParticle* circle = Carried(8255, caster);
    circle->Segment(); // the first markers rebuild the anchors
    ASSERT_EQ(circle->anchors[0].Int(13), 18);
    // The rate drops by 1 on an even countdown and by 2 on an odd one, so the steps from 18 and 17
    // together take 3 off.
    const int32_t rate = circle->minEmitPerTick;
    circle->Segment();
    EXPECT_EQ(circle->minEmitPerTick, rate - 1) << "from countdown 18, even";
    circle->Segment();
    EXPECT_EQ(circle->minEmitPerTick, rate - 3) << "from countdown 17, odd";
    int steps = 2;
    // The limit of 40 ends the loop if the emission never stops, so the test fails on the count
    // instead of hanging.
    while ((circle->flags & CParticle::kEmitting) != 0 && steps < 40) {
        circle->Segment();
        ++steps;
        // Sparks that have moved once ride on the circle of 0.7 x the radius.
        for (const SParticleSprite* sprite : Live(*circle)) {
            // For the circle it is the sparks that have negative states and the markers that do
            // not, the reverse of the orbit kinds. Sparks on an earlier frame are skipped because
            // they are not on the circle yet.
            if (sprite->state < 0 && sprite->frame >= 2) {
                EXPECT_NEAR(std::hypot(sprite->position.x - circle->lastEmitterPos.x,
                                       sprite->position.y - circle->lastEmitterPos.y),
                            0.7f, 1e-4f);
            }
        }
    }
    // Counted from after the first Segment: eighteen steps use the countdown values 18 down to 1,
    // and the nineteenth finds it at zero and ends the emission.
    EXPECT_EQ(steps, 19);
    for (const SParticleSprite* sprite : Live(*circle))
        EXPECT_LT(sprite->state, 0) << "the markers went with the emission";
    circle->StopImmediately();
}

// A carrier without size has no circle to keep the sparks on: they stay
// where they are made instead of going to infinity.
TEST_F(ParticleCastingTest, ACircleOnACarrierWithoutSizeKeepsItsSparksFinite) {
    // Radius 0 puts a spark right on the emitter, so its offset has no length to divide by when it
    // is pulled onto the circle.
    CSphereCarrier point(0.0f);
    point.localPosition = caster.localPosition;
    CParticle* circle = Carried(8256, point);
    for (int tick = 0; tick < 12; ++tick) {
        circle->Segment();
        for (const SParticleSprite* sprite : Live(*circle)) {
            // An assertion, not an expectation: a position that is not finite would make the
            // distance below meaningless.
            ASSERT_TRUE(std::isfinite(sprite->position.x) && std::isfinite(sprite->position.y) &&
                        std::isfinite(sprite->position.z));
            EXPECT_NEAR(CVector3::Distance(sprite->position, circle->lastEmitterPos), 0.0f, 1e-4f);
        }
    }
    circle->StopImmediately();
}

TEST_F(ParticleCastingTest, TheTeleportRingRisesRoundTheCasterAndFades) {
    CParticle* ring = Carried(8239, caster);
    ring->Segment();
    const std::vector<const SParticleSprite*> first = Live(*ring);
    // The whole ring is made in a single tick, and the first of its sprites stands for the rest
    // below.
    ASSERT_EQ(first.size(), 25u);
    const SParticleSprite& sprite = *first[0];
    std::vector<float> heights;
    std::vector<float> alphas;
    for (int tick = 0; tick < 12; ++tick) {
        ring->Segment();
        ASSERT_FALSE(sprite.dead);
        // The distance across leaves the height out: the sprite rises while keeping 0.9 to 1.1
        // radii from the axis.
        const float across = std::hypot(sprite.position.x - ring->lastEmitterPos.x,
                                        sprite.position.y - ring->lastEmitterPos.y);
        EXPECT_GE(across, 0.9f - 1e-5f);
        EXPECT_LT(across, 1.1f + 1e-5f);
        heights.push_back(sprite.position.z);
        alphas.push_back(Alpha(sprite));
    }
    for (size_t i = 1; i < heights.size(); ++i)
        EXPECT_GT(heights[i], heights[i - 1]) << "rising";
    // The last six of twelve ticks: full alpha once more, then 48 less each tick down to 15. The
    // sprite is removed on the next tick without ever showing alpha 0.
    EXPECT_EQ(std::vector<float>(alphas.end() - 6, alphas.end()), (std::vector<float>{255, 207, 159, 111, 63, 15}));
    ring->Segment();
    EXPECT_TRUE(sprite.dead) << "thirteen ticks";
    ring->StopImmediately();
}

TEST_F(ParticleCastingTest, TheFlickerIsOneGlowAtTheEmitterWhileItEmits) {
    CParticle* flicker = Make(8253, {7.0f, 7.0f, 3.0f});
    for (int tick = 0; tick < 20; ++tick) {
        flicker->Segment();
        const std::vector<const SParticleSprite*> glow = Live(*flicker);
        // There is exactly one glow after each tick, neither a growing pile nor a gap between two
        // of them.
        ASSERT_EQ(glow.size(), 1u);
        EXPECT_FLOAT_EQ(glow[0]->position.x, 7.0f);
        // The size range holds from the second tick on; the glow's first tick is left out of the
        // check.
        if (tick > 0) {
            EXPECT_GE(glow[0]->size, 0.8f);
            EXPECT_LT(glow[0]->size, 1.2f);
        }
    }
    // Clears the flag directly instead of calling StopEmission. The glow goes on the very next
    // tick, and the tick after that answers 0 because nothing is left.
    flicker->flags &= ~CParticle::kEmitting;
    flicker->Segment();
    EXPECT_TRUE(Live(*flicker).empty());
    EXPECT_EQ(flicker->Segment(), 0);
}

TEST_F(ParticleCastingTest, TheFlashEmitsInOneTickAndItsCoreShowsForOne) {
    CParticle* flash = Carried(8259, caster);
    EXPECT_EQ(flash->Segment(), 1);
    const std::vector<const SParticleSprite*> first = Live(*flash);
    ASSERT_EQ(first.size(), 10u) << "the ten attempts of the first tick";
    EXPECT_EQ(first[0]->state, 1);
    // The emission is over within the tick that started it, so the ten sprites are all there will
    // be.
    EXPECT_EQ((flash->flags & CParticle::kEmitting), 0u);
    // The core is the sprite with state 1, made first. It has a size on the second tick and is
    // dead on the third, so it is visible for one.
    const SParticleSprite* core = first[0];
    flash->Segment();
    EXPECT_GT(core->size, 0.0f);
    EXPECT_EQ(flash->GetSpriteCount(), 10) << "nothing new";
    flash->Segment();
    EXPECT_TRUE(core->dead);
    // Three Segment calls are already behind. The loop counts those that answer 1, and the call
    // that answers 0 ends it uncounted, which is why 1 is added below: 8 + 1 = 9.
    int updates = 3;
    while (updates < 30 && flash->Segment() == 1)
        ++updates;
    EXPECT_EQ(updates + 1, 9) << "sparks fade for six updates, end on the seventh and are gone at the eighth";
}

} // namespace
