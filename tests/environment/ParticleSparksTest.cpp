// The stars, lights, orbiters, clouds and sparks that mark a carrier, on the
// client world's written terrain with carriers of several kinds.

#include "tests/environment/ParticleFamilyFixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace {

constexpr float kSparkPi = std::numbers::pi_v<float>;

class ParticleSparksTest : public ParticleFamilyTest {
protected:
    // The base set-up comes first, since the carrier is then placed at the ground height of the
    // terrain.
    void SetUp() override {
        ParticleFamilyTest::SetUp();
        carrier.localPosition = {18.0f, 10.0f, Ground(18.0f, 10.0f)};
    }
    // The angle from a to b's horizontal offset, in [-pi, pi).
    static float Turned(float from, float to) {
        // Wraps by whole turns, so angles either side of the cut compare as neighbours: from 3.0
        // to -3.0 the raw difference is -6.0 and the result about 0.283. A half turn comes out as
        // -pi, not pi.
        float d = to - from;
        while (d >= kSparkPi)
            d -= 2.0f * kSparkPi;
        while (d < -kSparkPi)
            d += 2.0f * kSparkPi;
        return d;
    }
    CSphereCarrier carrier{1.0f};
};

TEST_F(ParticleSparksTest, VisionStarsShowOneStarOrFiveTurningAtHalfAUnit) {
    // One vision kind, how many stars it keeps, and how far above the emitter point its star
    // floats.
    struct SRow {
        ETypeID kind;
        size_t stars;
        float lift;
    };
    for (const SRow row : {SRow{8260, 1, 0.0f}, SRow{8261, 5, 0.0f}, SRow{8262, 1, 0.0f}, SRow{8268, 1, 0.7f}}) {
        SCOPED_TRACE(row.kind);
        CParticle* vision = Carried(row.kind, carrier);
        // The last angle seen for each star, keyed by the sprite's address, which stays the same
        // while the star lives. A star not yet in the map was made in this tick.
        std::map<const SParticleSprite*, float> angles;
        for (int tick = 0; tick < 6; ++tick) {
            vision->Segment();
            const std::vector<const SParticleSprite*> stars = Live(*vision);
            for (size_t n = 0; n < stars.size(); ++n) {
                const SParticleSprite& star = *stars[n];
                // These kinds use spriteLife as the atlas frame rather than as a lifetime: 0, 1, 2
                // and 3 for the four kinds in turn.
                EXPECT_EQ(star.frame, vision->spriteLife);
                const float dx = star.position.x - vision->lastEmitterPos.x;
                const float dy = star.position.y - vision->lastEmitterPos.y;
                // A lone star sits on the emitter point, where an angle would mean nothing, so the
                // turning checks are passed over.
                if (row.stars == 1) {
                    EXPECT_NEAR(std::hypot(dx, dy), 0.0f, 1e-5f);
                    continue;
                }
                EXPECT_NEAR(std::hypot(dx, dy), 0.5f, 1e-5f);
                const float angle = std::atan2(dy, dx);
                const auto seen = angles.find(&star);
                if (seen == angles.end()) {
                    // Five stars share the circle at 0.4 pi, or 72 degrees, each. Star 3 is made
                    // at 216 degrees, which atan2 reports as -144; Turned removes that difference.
                    EXPECT_NEAR(Turned(0.4f * kSparkPi * static_cast<float>(n), angle), 0.0f, 1e-5f) << "made at its place";
                } else {
                    // Each update turns the star by 0.07 radians, about 4 degrees; the sign is
                    // negative because the turn is clockwise.
                    EXPECT_NEAR(Turned(seen->second, angle), -0.07f, 1e-5f) << "a clockwise turn";
                }
                angles[&star] = angle;
            }
            // The height is checked from the second tick on, once the star has been through an
            // update.
            if (tick > 0 && row.lift > 0.0f && !stars.empty()) {
                EXPECT_NEAR(stars[0]->position.z - vision->lastEmitterPos.z, row.lift, 1e-5f);
            }
        }
        // The kind makes at least three attempts a tick, so six ticks offer far more than are
        // wanted; the count still has to stop at the row's number.
        EXPECT_EQ(Live(*vision).size(), row.stars);
        vision->StopImmediately();
    }
}

TEST_F(ParticleSparksTest, StoppedVisionStarsShrinkAwayWhateverTheirSize) {
    // The large size shows that the shrinking does not take longer than the limit when a star
    // starts out 40 times as big.
    for (float size : {1.0f, 40.0f}) {
        SCOPED_TRACE(size);
        CParticle* vision = Carried(8261, carrier);
        vision->paramA = size;
        for (int tick = 0; tick < 10; ++tick)
            vision->Segment();
        vision->StopEmission();
        int ticks = 0;
        // A stopped effect on a carrier reports 1 as long as it has sprites left, so the loop runs
        // until the last star is gone. The limit of 200 turns an endless effect into a failure.
        while (vision->Segment() == 1 && ticks < 200) {
            ++ticks;
            EXPECT_EQ(vision->paramA, 0.0f);
            // The first star still took the old size in the tick it stopped.
            if (ticks > 1) {
                for (const SParticleSprite* star : Live(*vision))
                    EXPECT_LE(star->size, star->prevSize);
            }
        }
        EXPECT_LT(ticks, 200);
        vision->StopImmediately();
    }
}

TEST_F(ParticleSparksTest, SideLightsStandEitherSideOfATurnedCarrierAndGatherWhenItGoes) {
    carrier.localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f * kSparkPi); // X axis along +y
    CParticle* lights = Carried(8263, carrier);
    // Sixty ticks let the lights settle at their resting places, so the positions below can be
    // held to 1e-3.
    for (int tick = 0; tick < 60; ++tick)
        lights->Segment();
    const std::vector<const SParticleSprite*> both = Live(*lights);
    ASSERT_EQ(both.size(), 2u);
    const CVector3 base = lights->lastEmitterPos;
    for (size_t i = 0; i < 2; ++i) {
        // The first light stands on the negative side and the second on the positive. With the
        // carrier's X axis along +y, the offset of 0.65 shows in y and none of it in x.
        const float side = i == 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(both[i]->position.x, base.x, 1e-3f);
        EXPECT_NEAR(both[i]->position.y, base.y + side * 0.65f, 1e-3f);
        EXPECT_NEAR(both[i]->position.z, base.z + 0.4f / 0.3f, 1e-3f) << "floating above the base";
    }

    lights->SetCarrier(nullptr);
    // Starts at about 1.3, twice 0.65, and is lowered each tick to demand that the gap keeps
    // closing.
    float apart = both[1]->position.y - both[0]->position.y;
    int ticks = 0;
    while (lights->Segment() == 1 && ticks < 30) {
        ++ticks;
        const std::vector<const SParticleSprite*> live = Live(*lights);
        // Once one light has ended there is no gap to measure, and the loop just waits for the
        // effect to finish.
        if (live.size() == 2) {
            const float now = live[1]->position.y - live[0]->position.y;
            EXPECT_LT(now, apart) << "closing on the emitter point";
            apart = now;
        }
    }
    EXPECT_LT(ticks, 10) << "their size decays away";
}

TEST_F(ParticleSparksTest, TwoOrbitersCircleOnOppositeSidesAndShedSparks) {
    CParticle* orbit = Carried(8264, carrier);
    // Two ticks are needed: the orbiters must have moved once, so that their previous and current
    // positions differ and a spark of the second tick exists.
    orbit->Segment();
    orbit->Segment();
    const std::vector<const SParticleSprite*> sprites = Live(*orbit);
    ASSERT_GT(sprites.size(), 2u);
    const SParticleSprite& a = *sprites[0];
    const SParticleSprite& b = *sprites[1];
    // State 1 marks an orbiter and state 0 a shed spark; the orbiters were made first and so lead
    // the list.
    ASSERT_EQ(a.state, 1);
    ASSERT_EQ(b.state, 1);
    const CVector3 e = orbit->lastEmitterPos;
    // Opposite sides are half a turn apart, which Turned may report as nearly pi or as -pi, hence
    // the absolute value.
    EXPECT_NEAR(std::fabs(Turned(std::atan2(b.position.y - e.y, b.position.x - e.x),
                                 std::atan2(a.position.y - e.y, a.position.x - e.x))),
                kSparkPi, 1e-3f);
    for (size_t i = 2; i < sprites.size(); ++i) {
        const SParticleSprite& spark = *sprites[i];
        EXPECT_EQ(spark.state, 0);
        if (spark.life != 7)
            continue; // made in the first tick, before the orbiters moved off
        const float nearest = std::min(CVector3::Distance(spark.position, a.position),
                                       CVector3::Distance(spark.position, b.position));
        // A spark may have been shed at either end of the orbiter's last move, so the longer of
        // the two steps is added to the allowed distance.
        const float step = std::max(CVector3::Distance(a.position, a.prevPosition),
                                    CVector3::Distance(b.position, b.prevPosition));
        EXPECT_LE(nearest, 0.8f * std::max(a.size, b.size) + step + 1e-4f) << "shed where an orbiter passed";
    }
    orbit->StopImmediately();
}

TEST_F(ParticleSparksTest, FeetCloudsRiseFromTheFeetOrWhatStandsInForThem) {
    struct SRow {
        const char* what;
        CObject3D* carrier;
        bool feet;
        CVector3 right, left; // expected foot points
    };
    // The box top at 1.8 is what the second row expects the clouds to fall back to when the unit
    // has no feet.
    unit.localPosition = {6.0f, 18.0f, Ground(6.0f, 18.0f)};
    unit.bounds.flags |= CBoundingVolume::BoxValid;
    unit.bounds.boxMax = {0.5f, 0.5f, 1.8f};
    const CVector3 top{6.0f, 18.0f, unit.localPosition.z + 1.8f};
    const CVector3 rightFoot{6.2f, 18.0f, unit.localPosition.z + 0.1f};
    const CVector3 leftFoot{5.8f, 18.0f, unit.localPosition.z + 0.1f};
    // The order of the rows matters: the figures given to the unit for the last row stay on it, so
    // the row without feet has to run before.
    const SRow rows[] = {
        {"an object that is no unit", &carrier, false, carrier.localPosition, carrier.localPosition},
        {"a unit without feet or body", &unit, false, top, top},
        {"a unit with feet", &unit, true, rightFoot, leftFoot},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.feet) {
            GiveUnitFigure("rl3", {0.2f, 0.0f, 0.1f});
            GiveUnitFigure("ll3", {-0.2f, 0.0f, 0.1f});
            GiveUnitFigure("bd", {0.0f, 0.0f, 1.2f});
        }
        CParticle* clouds = Carried(8266, *row.carrier);
        clouds->Segment();
        // Anchor 0 follows the right foot and anchor 1 the left. Floats 0 to 2 hold the foot
        // point.
        ASSERT_EQ(clouds->anchors.size(), 2u);
        const CVector3 expected[2] = {row.right, row.left};
        for (size_t k = 0; k < 2; ++k) {
            const SParticleAnchor& foot = clouds->anchors[k];
            EXPECT_NEAR(foot.Float(0), expected[k].x, 1e-4f);
            EXPECT_NEAR(foot.Float(1), expected[k].y, 1e-4f);
            EXPECT_NEAR(foot.Float(2), expected[k].z, 1e-4f);
            // The kind is created with -1 in this slot, so the 0 shows that the first tick has
            // visited the anchor.
            EXPECT_EQ(foot.Int(12), 0);
        }
        for (const SParticleSprite* cloud : Live(*clouds)) {
            // A cloud's state is the number of the foot it belongs to, and so picks the expected
            // point.
            const CVector3& foot = expected[cloud->state];
            EXPECT_FLOAT_EQ(cloud->position.x, foot.x);
            // The cloud starts above its foot by 1.2 times motion[0], while x stays exactly on the
            // foot.
            EXPECT_NEAR(cloud->position.z, foot.z + 1.2f * cloud->motion[0], 1e-4f);
        }
        clouds->Segment();
        for (const SParticleSprite* cloud : Live(*clouds)) {
            if (cloud->life < 10) { // updated once
                EXPECT_EQ(cloud->colour & 0xFFFFFFu, 0x0000FFu) << "tinted blue";
            }
        }
        clouds->StopImmediately();
    }
}

TEST_F(ParticleSparksTest, ABallOfSparksFollowsItsCarriersPoseAndLetsADeadOneGo) {
    struct SRow {
        const char* what;
        int32_t posture;
        int32_t dead;
        int32_t rate;
        int32_t life;
        bool carried;
    };
    // Pose 3 raises the rate to 4 and cuts the life to 5. The dead row keeps the ordinary values
    // but ends with no carrier and no emission.
    const SRow rows[] = {{"standing", 2, 0, 1, 20, true}, {"in pose 3", 3, 0, 4, 5, true}, {"dead", 2, 1, 1, 20, false}};
    unit.localPosition = {9.0f, 9.0f, Ground(9.0f, 9.0f)};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        unit.posture = row.posture;
        unit.SetDead(row.dead);
        CParticle* ball = Carried(8269, unit);
        ball->Segment();
        // The dead carrier is noticed in the same tick that makes the sprite, so letting go must
        // not take that sprite along.
        ASSERT_EQ(Live(*ball).size(), 1u) << "the sprite just made stays";
        EXPECT_EQ(ball->minEmitPerTick, row.rate);
        EXPECT_EQ(Live(*ball)[0]->life, row.life);
        EXPECT_EQ(ball->GetCarrier() != nullptr, row.carried);
        EXPECT_EQ((ball->flags & CParticle::kEmitting) != 0, row.carried);
        if (!row.carried) {
            EXPECT_FLOAT_EQ(ball->GetWorldPosition().x, 9.0f) << "left where the carrier was";
        }
        ball->StopImmediately();
    }
    unit.SetDead(0);
}

// An effect whose update once reported its end is held by its carrier alone.
// A behaviour that stops it and lets the carrier go in the middle of its
// update drops that last reference: the effect must reach its pool only once
// the update is done, clean (no sprite, anchor or rate set after it was
// pooled). The ball stops when its carrier has died, the charge when its
// countdown runs out.
TEST_F(ParticleSparksTest, AnEffectHeldOnlyByItsCarrierReachesItsPoolOnlyAfterTheUpdateThatLetItGo) {
    // Each row names an effect, its carrier and the action that makes the effect let go in the
    // middle of its next update.
    struct SRow {
        ETypeID kind;
        CObject3D* carrier;
        void (*endNow)(CParticle& effect, CUnit& unit);
    };
    unit.localPosition = {9.0f, 9.0f, Ground(9.0f, 9.0f)};
    const SRow rows[] = {
        {8269, &unit, [](CParticle&, CUnit& dying) { dying.SetDead(1); }},
        {8273, &carrier, [](CParticle& charge, CUnit&) { charge.anchors[0].SetInt(13, -1); }},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.kind);
        unit.SetDead(0);
        CParticle* effect = Carried(row.kind, *row.carrier);
        // With no emission and no sprites the next update reports the end, which makes the manager
        // drop its own reference.
        effect->StopEmission();
        Manager().Update(false); // nothing to show: the manager lets go
        ASSERT_FALSE(Manager().HoldsEffect(effect->GetKey()));
        ASSERT_EQ(effect->refCount, 1) << "the carrier's reference alone";
        // Emission is switched on again so that the last update has work to do; an effect pooled
        // too early would gain sprites or a rate after it was cleaned.
        effect->StartEmission();
        row.endNow(*effect, unit);
        const int32_t pooled = Manager().GetPooledCount(row.kind);
        // A single update has to do it all: run the effect, let the carrier go and then pool the
        // effect.
        Manager().Update(false);
        EXPECT_TRUE(row.carrier->particles.empty()) << "the carrier is let go";
        EXPECT_EQ(Manager().GetPooledCount(row.kind), pooled + 1);
        // The effect can still be read here because its pool keeps the object for reuse.
        EXPECT_EQ(effect->GetSpriteCount(), 0);
        EXPECT_TRUE(effect->anchors.empty());
        EXPECT_EQ(effect->minEmitPerTick, 0);
        EXPECT_EQ(Manager().GetFreeSpriteCount(), Manager().GetSpriteStoreSize()) << "every sprite is back";
    }
    unit.SetDead(0);
}

TEST_F(ParticleSparksTest, OutwardSparksTravelAboutTheirSizeAndOneAtTheEmitterStays) {
    // Size 0 puts the spark exactly on the emitter point, where it has no outward direction.
    for (float size : {1.5f, 0.0f}) {
        SCOPED_TRACE(size);
        CParticle* curse = Carried(8271, carrier);
        curse->paramA = size;
        for (int tick = 0; tick < 25; ++tick) {
            curse->Segment();
            for (const SParticleSprite* spark : Live(*curse)) {
                const float out = CVector3::Distance(spark->position, curse->lastEmitterPos);
                // A direction taken from a zero offset would divide by zero and give a value that
                // is not a number; this stops the test with that cause.
                ASSERT_FALSE(std::isnan(out));
                // The sparks may reach twice the size: 3.0 for 1.5, and no more than rounding
                // error for 0.
                EXPECT_LE(out, 2.0f * size + 1e-5f);
            }
        }
        curse->StopImmediately();
    }
}

TEST_F(ParticleSparksTest, SpiralStarsWindOutwardAndUpAboutWhereTheyWereMade) {
    CParticle* spiral = Carried(8265, carrier);
    spiral->Segment();
    const SParticleSprite& star = *Live(*spiral)[0];
    // The first two motion values hold the star's current horizontal offset from its spawn point,
    // so taking them off the position gives the centre of the spiral.
    const CVector3 origin = CVector3::Subtract(star.position, {star.motion[0], star.motion[1], 0.0f});
    // The carrier walks off; the star stays about its own spawn point.
    carrier.localPosition.x += 3.0f;
    // The starting radius. It grows by a tenth each tick, to 0.055 and then 0.0605, and reaches
    // about 0.209 after the fifteen ticks, with 0.75 of height gained.
    float lastOut = 0.05f;
    float lastZ = star.position.z;
    for (int tick = 0; tick < 15; ++tick) {
        spiral->Segment();
        ASSERT_FALSE(star.dead);
        const float out = std::hypot(star.position.x - origin.x, star.position.y - origin.y);
        EXPECT_NEAR(out, lastOut * 1.1f, 1e-4f) << "winding outward";
        EXPECT_NEAR(star.position.z, lastZ + 0.05f, 1e-4f) << "and up";
        lastOut = out;
        lastZ = star.position.z;
    }
    spiral->StopImmediately();
}

TEST_F(ParticleSparksTest, AStarFlashShowsTwiceShrinkingThenEnds) {
    for (ETypeID kind : {8257, 8258}) {
        SCOPED_TRACE(kind);
        CParticle* star = Carried(kind, carrier);
        star->paramA = 2.0f;
        star->Segment();
        ASSERT_EQ(star->GetSpriteCount(), 1);
        // The kind switches its own emission off after making the star; nothing here has called
        // StopEmission.
        EXPECT_EQ((star->flags & CParticle::kEmitting), 0u);
        const SParticleSprite* sprite = star->GetSprites().First();
        EXPECT_EQ(sprite->frame, 15);
        std::vector<float> sizes;
        for (int tick = 0; tick < 4 && !sprite->dead; ++tick) {
            star->Segment();
            // An ended sprite falls back to its previous state, so recording it would add the last
            // size a second time.
            if (!sprite->dead)
                sizes.push_back(sprite->size);
        }
        // The star is shown at its full size, then at nine tenths of it, and the update after that
        // ends it.
        EXPECT_EQ(sizes, (std::vector<float>{2.0f, 1.8f}));
        // The tick after the end removes the dead star, and with no sprite and no emission the
        // effect reports 0.
        EXPECT_EQ(star->Segment(), 0) << "the effect ends with its one star";
    }
}

} // namespace
