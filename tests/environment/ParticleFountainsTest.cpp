// The light fountain, the zone exit's shimmer and charge, path dots and
// ground marks, the bag and the teleport column on the client world's
// written terrain (ground height 0.25 x + 0.125 y).

#include "tests/environment/ParticleFamilyFixture.h"

#include <algorithm>
#include <cmath>

namespace {

using ParticleFountainsTest = ParticleFamilyTest;

// Each row is run for two updates. The first update still emits at the kind's own rate, so the
// area's rate shows only as the growth in sprite count during the second. That subtraction holds
// only while none of the first sprites has ended.
TEST_F(ParticleFountainsTest, AnExitShimmersOverItsTurnedAreaAtARateByItsSize) {
    struct SRow {
        float halfX, halfY, angle;
        float tint; // target.x
        int32_t perTick;
        uint32_t colour;
    };
    // The expected rates follow halfX times halfY: 5 by 5 gives 25 and 2 by 1.5 gives 3, while 10
    // by 10 gives 40 instead of 100, so the rate has a ceiling. The last row also sets a tint,
    // which changes the expected colour.
    const SRow rows[] = {{5.0f, 5.0f, 0.0f, 0.0f, 25, 0xFFFFFF},
                         {10.0f, 10.0f, 0.5f, 0.0f, 40, 0xFFFFFF},
                         {2.0f, 1.5f, 1.2f, 1.0f, 3, 0xFF6060}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.perTick);
        const CVector3 centre{16.0f, 16.0f, Ground(16.0f, 16.0f)};
        CParticle* exit = Make(8248, centre);
        exit->paramD = row.halfX;
        exit->paramE = row.halfY;
        // The turn is handed over as a cosine and sine pair, not as an angle, and the bounds
        // checks below reuse the same pair.
        exit->paramF = std::cos(row.angle);
        exit->paramG = std::sin(row.angle);
        exit->target.x = row.tint;
        exit->Segment();
        const int32_t first = exit->GetSpriteCount();
        EXPECT_EQ(first, 10) << "the kind's rate until the first sprite sets the area's";
        exit->Segment();
        EXPECT_EQ(exit->GetSpriteCount() - first, row.perTick);
        for (const SParticleSprite* sprite : Live(*exit)) {
            const float dx = sprite->position.x - centre.x;
            const float dy = sprite->position.y - centre.y;
            // The offset is turned back into the area's own axes before it is compared. The dot
            // product with (cos, sin) is the distance along the area and the one with (-sin, cos)
            // the distance across it. Comparing dx and dy directly would only work for the row
            // with angle 0.
            EXPECT_LE(std::fabs(dx * exit->paramF + dy * exit->paramG), row.halfX + 1e-4f);
            EXPECT_LE(std::fabs(-dx * exit->paramG + dy * exit->paramF), row.halfY + 1e-4f);
            EXPECT_EQ(sprite->colour & 0xFFFFFFu, row.colour);
            // Made on the ground this tick, or risen by 0.05 since.
            const float lift = sprite->life == 15 ? 0.1f : 0.15f;
            EXPECT_NEAR(sprite->position.z, Ground(sprite->position.x, sprite->position.y) + lift, 1e-3f);
        }
        exit->StopImmediately();
    }
}

TEST_F(ParticleFountainsTest, APathShowsADotForEveryTickAheadWhereTheCarrierMoves) {
    struct SRow {
        const char* what;
        int32_t walkTicks;
        int32_t dots;
    };
    // With paramE at 20 the path covers the current tick and twenty ahead, so a carrier that keeps
    // walking gives 21 dots. One that stops after ten ticks gives 10 + 1, as later ticks repeat a
    // position, and a standing one gives just the dot under it.
    const SRow rows[] = {{"walking on", 1000, 21}, {"stopping after ten ticks", 10, 11}, {"standing", 0, 1}};
    // The walker works out its position from absolute ticks, so a start other than zero also shows
    // that the path looks ahead from the world's current tick.
    world.tickCounter = 300;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        CWalker walker;
        walker.localPosition = {4.0f, 6.0f, Ground(4.0f, 6.0f)};
        walker.startTick = world.tickCounter;
        walker.stopTick = world.tickCounter + row.walkTicks;
        CParticle* path = Carried(8249, walker);
        path->paramD = 2.0f; // orange
        path->paramE = 20.0f;
        path->Segment();
        const std::vector<const SParticleSprite*> dots = Live(*path);
        ASSERT_EQ(static_cast<int32_t>(dots.size()), row.dots);
        for (size_t i = 0; i < dots.size(); ++i) {
            EXPECT_FLOAT_EQ(dots[i]->position.x, 4.0f + 0.5f * static_cast<float>(i));
            // The walker keeps the height it started with, while the ground rises by 0.125 for
            // each step of 0.5 along x. The expected height therefore comes from the ground under
            // each dot, not from the walker.
            EXPECT_NEAR(dots[i]->position.z, Ground(dots[i]->position.x, 6.0f) + 0.15f, 1e-3f);
            // The whole value is compared, so this also requires the dots to start with a zero
            // alpha byte.
            EXPECT_EQ(dots[i]->colour, 0x00FF8028u);
        }
        path->Segment();
        EXPECT_EQ((path->flags & CParticle::kEmitting), 0u) << "all dots come in the first tick";
        EXPECT_EQ(path->GetSpriteCount(), row.dots);
        // Later dots live longer.
        for (size_t i = 1; i < dots.size(); ++i)
            EXPECT_GE(dots[i]->life, dots[i - 1]->life);
        // The walker goes out of scope at the end of each pass, while the fixture keeps the effect
        // in its list until the world closes. Letting go here keeps the effect from holding a
        // pointer to a destroyed carrier.
        path->SetCarrier(nullptr);
        path->StopImmediately();
    }
}

TEST_F(ParticleFountainsTest, GroundMarksMakeARingAndTheCrossAddsFourRays) {
    struct SRow {
        ETypeID kind;
        int32_t sprites;
        uint32_t colour;
    };
    // Both kinds draw a ring of 128 sprites. The cross adds another 128 on its diagonals, 32 for
    // each of four rays.
    for (const SRow& row : {SRow{8250, 128, 0x40FF40}, SRow{8251, 256, 0xFF4040}}) {
        SCOPED_TRACE(row.kind);
        const CVector3 at{6.0f, 6.0f, Ground(6.0f, 6.0f)};
        CParticle* mark = Make(row.kind, at);
        mark->Segment();
        ASSERT_EQ(mark->GetSpriteCount(), row.sprites);
        mark->Segment();
        EXPECT_EQ((mark->flags & CParticle::kEmitting), 0u);
        EXPECT_EQ(mark->GetSpriteCount(), row.sprites);
        const std::vector<const SParticleSprite*> sprites = Live(*mark);
        // The index decides which shape a sprite belongs to, so this relies on the ring being made
        // before the rays and on Live returning sprites in that order.
        for (size_t i = 0; i < sprites.size(); ++i) {
            const SParticleSprite& sprite = *sprites[i];
            const float dx = sprite.position.x - at.x;
            const float dy = sprite.position.y - at.y;
            if (i < 128)
                EXPECT_NEAR(std::hypot(dx, dy), 0.1f, 1e-5f) << "on the ring";
            else
                EXPECT_NEAR(std::fabs(dx), std::fabs(dy), 1e-5f) << "on a diagonal";
            EXPECT_NEAR(sprite.position.z, Ground(sprite.position.x, sprite.position.y) + 0.1f, 1e-3f);
            EXPECT_EQ(sprite.colour & 0xFFFFFFu, row.colour);
            EXPECT_EQ(sprite.colour >> 24, 255u);
        }
        mark->StopImmediately();
    }
}

TEST_F(ParticleFountainsTest, ACrossGivenRoomForMoreStillDrawsOnlyItsFourRays) {
    CParticle* mark = Make(8251, {6.0f, 6.0f, Ground(6.0f, 6.0f)});
    // Both limits are raised before the first update, because a mark makes all its sprites in that
    // one. Of the 400 allowed, only 128 + 4 * 32 = 256 may appear.
    mark->maxSprites = 400;
    mark->minEmitPerTick = 400;
    mark->Segment();
    EXPECT_EQ(mark->GetSpriteCount(), 256) << "no fifth ray past the table of four";
    mark->StopImmediately();
}

TEST_F(ParticleFountainsTest, TheLightFountainThrowsTenPointsOffTheGroundForTenTicks) {
    // The effect is placed 5 above the ground so that the height check can tell points thrown from
    // the ground from points thrown from the effect's own position.
    const CVector3 at{12.0f, 12.0f, Ground(12.0f, 12.0f) + 5.0f};
    CParticle* light = Make(8240, at);
    light->Segment();
    ASSERT_EQ(light->anchors.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        const SParticleAnchor& point = light->anchors[i];
        const float x = point.Float(0);
        const float y = point.Float(1);
        EXPECT_LE(std::hypot(x - at.x, y - at.y), 0.3f + 1e-5f);
        EXPECT_NEAR(point.Float(2), Ground(x, y) + 0.3f, 1e-3f) << "thrown from the ground";
        EXPECT_GT(point.Float(5), 0.0f) << "upward";
    }
    EXPECT_FLOAT_EQ(light->anchors[0].Float(0), at.x);
    // Two markers for each point first: a follower and a flash.
    const std::vector<const SParticleSprite*> sprites = Live(*light);
    ASSERT_GE(sprites.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        // Sprites come in pairs that share a state one above the index of their point: sprites 0
        // and 1 carry 1, sprites 18 and 19 carry 10. The frameTimer value, 0 or 1, tells the two
        // of a pair apart.
        EXPECT_EQ(sprites[i]->state, static_cast<int32_t>(i / 2) + 1);
        EXPECT_EQ(sprites[i]->frameTimer, static_cast<int32_t>(i % 2));
    }
    // Counting starts at one because the first update has already run. The total of 11 is then ten
    // emitting updates and the one that clears the flag.
    int ticks = 1;
    float lastRise = light->anchors[3].Float(5);
    while ((light->flags & CParticle::kEmitting) != 0 && ticks < 30) {
        light->Segment();
        ++ticks;
        EXPECT_NEAR(light->anchors[3].Float(5), lastRise - 0.075f, 1e-5f) << "the throws fall back";
        lastRise = light->anchors[3].Float(5);
        EXPECT_EQ(light->minEmitPerTick, 50);
    }
    EXPECT_EQ(ticks, 11);
    int guard = 0;
    while (light->Segment() == 1 && guard < 40)
        ++guard;
    EXPECT_LT(guard, 40) << "the effect ends once its sprites have";
}

TEST_F(ParticleFountainsTest, TheChargeGathersThenLetsItsCarrierGoAndFades) {
    CSphereCarrier carrier(1.0f);
    carrier.localPosition = {20.0f, 8.0f, Ground(20.0f, 8.0f)};
    CParticle* charge = Carried(8273, carrier);
    int32_t lastRate = 0;
    int ticks = 0;
    // The effect drops its carrier by itself, which is what ends this loop. The limit of 60 only
    // keeps a failure from running forever.
    while (charge->GetCarrier() && ticks < 60) {
        charge->Segment();
        ++ticks;
        EXPECT_GE(charge->minEmitPerTick, lastRate);
        EXPECT_LE(charge->minEmitPerTick, 8);
        lastRate = charge->minEmitPerTick;
    }
    EXPECT_EQ(ticks, 32) << "thirty steps down to the countdown's end, then one past it";
    EXPECT_EQ(lastRate, 8);
    EXPECT_EQ((charge->flags & (CParticle::kEmitting | CParticle::kKeepAlive)), 0u);
    const CVector3 left = charge->GetWorldPosition();
    EXPECT_FLOAT_EQ(left.x, 20.0f) << "stays where the carrier was";
    int fading = 0;
    while (charge->Segment() == 1 && fading < 20)
        ++fading;
    EXPECT_LE(fading, 6) << "four more ticks of fading at most, then the update that removes them";
}

TEST_F(ParticleFountainsTest, TheBagBubblesWhileCarriedAndItsBallsGoWithoutACarrier) {
    CSphereCarrier carrier(1.0f);
    carrier.localPosition = {14.0f, 20.0f, Ground(14.0f, 20.0f)};
    CParticle* bag = Carried(8252, carrier);
    for (int tick = 0; tick < 15; ++tick)
        bag->Segment();
    int balls = 0;
    int trails = 0;
    for (const SParticleSprite* sprite : Live(*bag)) {
        // The sign of state separates the two sorts of sprite: balls have zero or more, trails a
        // negative value.
        if (sprite->state >= 0)
            ++balls;
        else
            ++trails;
        EXPECT_LT(CVector3::Distance(sprite->position, bag->lastEmitterPos), 4.0f);
    }
    EXPECT_EQ(balls, 80);
    EXPECT_GT(trails, 0);
    for (const SParticleAnchor& ball : bag->anchors) {
        EXPECT_GE(ball.Int(12), 0);
        EXPECT_LE(ball.Int(12), 11) << "within the table of colours";
    }

    // Besides starting the ending under test, this detaches the effect before the local carrier is
    // destroyed.
    bag->SetCarrier(nullptr);
    int ticks = 0;
    while (bag->Segment() == 1 && ticks < 40)
        ++ticks;
    EXPECT_LT(ticks, 15) << "each ball ends when its time runs out";
}

TEST_F(ParticleFountainsTest, AColumnSpriteRisenPastEightEndsAtTheNextUpdate) {
    const CVector3 at{10.0f, 20.0f, Ground(10.0f, 20.0f)};
    CParticle* column = Make(8254, at);
    column->paramA = 6.0f; // rises quickly
    column->Segment();
    const std::vector<const SParticleSprite*> first = Live(*column);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0]->state, 1);
    EXPECT_FLOAT_EQ(first[0]->position.z, at.z + 6.4f);
    int ended = 0;
    for (int tick = 0; tick < 30; ++tick) {
        // Sprites already above 8 are noted before the update and looked at again after it. The
        // pointers must stay readable once a sprite has ended, and the check expects its slot not
        // to be filled again within the same update.
        std::vector<const SParticleSprite*> high;
        for (const SParticleSprite* sprite : Live(*column))
            if (sprite->state == 0 && sprite->position.z - at.z > 8.0f)
                high.push_back(sprite);
        column->Segment();
        for (const SParticleSprite* sprite : high) {
            EXPECT_TRUE(sprite->dead);
            ++ended;
        }
        for (const SParticleSprite* sprite : Live(*column)) {
            if (sprite->state == 0) {
                EXPECT_LE(std::hypot(sprite->position.x - at.x, sprite->position.y - at.y), 2.5f + 1e-4f);
            }
        }
    }
    // Without this count the test would pass even if no sprite ever climbed past 8.
    EXPECT_GT(ended, 0);
    column->StopImmediately();
}

} // namespace
