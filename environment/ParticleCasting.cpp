// The glows of a unit that casts or charges a spell: points orbiting the
// caster that shed rising sparks (8235..8238), sprites converging on the
// caster from a drifting cloud of attractors (8231..8234), a ring rising
// round a unit that teleports (8239), two points spinning up a widening
// circle (8255, 8256), one flickering glow (8253) and a one-tick flash with
// its sparks (8259). Each family keeps its state in the effect's anchors;
// the sprite fields and anchor values it uses are named where they are set.

#include "environment/ParticleFamiliesB.h"

#include "environment/Particle.h"
#include "environment/ParticleBehaviour.h"
#include "world/Object3D.h"
#include "world/Unit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

using namespace particle;
using namespace particle_families;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Alpha by a spark's life before its countdown (2..7); from 8 on it stays.
constexpr std::array<int32_t, 8> kCastSparkFade{0, 0, 32, 64, 112, 160, 208, 255};
// Alpha of an orbit marker by its life once the effect has stopped.
constexpr std::array<int32_t, 7> kCastMarkerFade{0, 32, 64, 112, 160, 208, 255};
// Alpha of a burst sprite by its remaining life.
constexpr std::array<int32_t, 15> kBurstFadeCore{0, 32, 64, 112, 160, 208, 255, 255, 224, 192, 128, 64, 32, 16, 0};
// From life 6 up this matches kBurstFadeCore, but at lives 5 to 1 it holds 255 and drops straight
// to 0 at the end. Life is first read at 12, so a sprite fades in through 32, 64, 128, 192 and 224
// before it is opaque at 7.
constexpr std::array<int32_t, 15> kBurstFadeOther{0, 255, 255, 255, 255, 255, 255, 255, 224, 192, 128, 64, 32, 16, 0};
// The whole burst's alpha by the master's countdown once it has stopped.
constexpr std::array<int32_t, 7> kBurstMasterFade{0, 32, 64, 112, 160, 208, 255};
// Alpha of a rising ring sprite by its remaining life; 255 from 6 on.
constexpr std::array<int32_t, 7> kRingRiseFade{0, 15, 63, 111, 159, 207, 255};
// Alpha of a circle marker by its anchor's countdown, of a spark by its life.
constexpr std::array<int32_t, 5> kCircleFade{0, 32, 64, 128, 255};
// Alpha of a flash spark by its life before the countdown.
constexpr std::array<int32_t, 7> kFlashFade{0, 64, 128, 255, 255, 255, 255};

// The radius the casting glows measure a carrier by: a unit's path radius,
// else the radius of the carrier's bounds.
float CasterRadius(const CParticle& effect) {
    CObject3D* carrier = effect.GetCarrier();
    // The class id check is what makes the cast valid. A carrier of another class, or no carrier
    // at all, falls through to the bounds query with the radius starting at 0.
    if (carrier && carrier->GetClassId() == EClassId::Unit)
        return static_cast<CUnit*>(carrier)->GetRadius();
    float radius = 0.0f;
    effect.GetCarrierBounds(radius);
    return radius;
}

// ---- Orbiting casting glow (8235..8238) ----
// Anchor: a[0..2] point, a[3], a[4] cosine and sine of the turn per tick,
// a[5] signed height scale, a[6..8] offset from the emitter, a[9..11] the
// previous point. Marker sprites have state -(anchor + 1); sparks the anchor.

int OrbitInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    const ETypeID kind = effect.GetKind();
    const size_t points = effect.anchors.size();
    // spriteLife serves here as the number of orbit points. Each call adds one anchor and its
    // marker until that many exist, and later calls shed sparks. With spriteLife 4 the points take
    // the angles 0, 90, 180 and 270 degrees; with 0 or less there are no points and the call
    // returns 0 further down.
    if (static_cast<int64_t>(points) < effect.spriteLife) {
        if (!effect.GetCarrier())
            return 0;
        float r = 0.0f;
        float h = 0.0f;
        if (points == 0) {
            const float radius = CasterRadius(effect);
            r = 0.5f * radius;
            h = radius;
        } else {
            // Anchor 0 was placed at angle 0, so its a[6] equals the whole orbit radius until
            // OrbitUpdateAnchor turns it. Reading the radius from here relies on the points being
            // created before that first turn.
            r = effect.anchors[0].Float(6);
            h = effect.anchors[0].Float(5);
        }
        const float theta = 2.0f * kPi * static_cast<float>(points) / static_cast<float>(effect.spriteLife);
        SParticleAnchor anchor;
        anchor.SetFloat(6, r * std::cos(theta));
        anchor.SetFloat(7, r * std::sin(theta));
        if (kind == 8236) {
            anchor.SetFloat(8, 1.6f * h);
            h = -h;
        } else {
            anchor.SetFloat(8, 0.4f * h);
        }
        // Radians per tick: 0.3 completes a turn in about 21 ticks, 0.5 in about 13. The cosine
        // and sine are stored so that the anchor update needs no trigonometry.
        const float omega = (kind == 8235 || kind == 8237) ? 0.3f : 0.5f;
        anchor.SetFloat(3, std::cos(omega));
        anchor.SetFloat(4, std::sin(omega));
        anchor.SetFloat(5, h);
        const CVector3 point = CVector3::Add(effect.lastEmitterPos, AnchorVector(anchor, 6));
        // The current and previous points start equal, so a spark born before the first anchor
        // update still has a valid, zero-length path to be placed on.
        SetAnchorVector(anchor, 0, point);
        SetAnchorVector(anchor, 9, point);
        anchor.SetInt(12, 0);
        anchor.SetInt(13, 1);
        effect.anchors.push_back(anchor);

        sprite.colour = kOpaqueWhite;
        sprite.frame = 0;
        sprite.life = 6;
        sprite.frameTimer = 1;
        // The index is shifted by one before it is negated, because anchor 0 would otherwise give
        // state 0, which belongs to a spark. Anchor 2 is stored as -3, and OrbitUpdateSprite
        // recovers -(-3 + 1) = 2.
        sprite.state = -static_cast<int32_t>(points + 1);
        sprite.position = point;
        sprite.size = 0.0f;
        return 1;
    }
    if (points == 0)
        return 0;

    const size_t k = RandomMod(static_cast<uint32_t>(points));
    const SParticleAnchor& anchor = effect.anchors[k];
    const float u = RandomFraction();
    sprite.colour = kOpaqueWhite;
    sprite.frame = 1;
    sprite.life = 28;
    sprite.frameTimer = 1;
    sprite.state = static_cast<int32_t>(k);
    sprite.motion[4] = 1.03f;
    // The vertical step takes the sign of a[5], so a negative height scale sends the spark toward
    // lower z. OrbitUpdateSprite multiplies the step by motion[4], which speeds it up by 3 percent
    // a tick.
    sprite.motion[5] = RandomIn(0.85f, 1.2f) * anchor.Float(5) * 0.03f;
    const CVector3 spread{RandomIn(effect.emitBoxMin.x, effect.emitBoxMax.x),
                          RandomIn(effect.emitBoxMin.y, effect.emitBoxMax.y),
                          RandomIn(effect.emitBoxMin.z, effect.emitBoxMax.z)};
    const CVector3 previous = AnchorVector(anchor, 9);
    sprite.position = CVector3::Add(previous, spread);
    // u picks a place on the path the point covered in its last tick: 0 is the current point, 1
    // the previous one. This spreads sparks along the path instead of bunching them at its ends.
    // The result is a world position, so a spark stays behind when the caster moves on.
    const CVector3 along =
        CVector3::Add(CVector3::Scale(AnchorVector(anchor, 0), 1.0f - u), CVector3::Scale(previous, u));
    SetMotionVector(sprite, 0, CVector3::Add(spread, along));
    sprite.size = RandomIn(0.6f, 1.4f) * effect.paramA * 0.2f;
    return 1;
}

int OrbitUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (sprite.state < 0) {
        const size_t point = static_cast<size_t>(-(sprite.state + 1));
        if (point < effect.anchors.size())
            sprite.position = AnchorVector(effect.anchors[point], 0);
        sprite.size = RandomIn(0.8f, 1.2f) * effect.paramA * 0.4f;
        // While the effect emits on a carrier, the marker returns before its life is touched and
        // stays at 6. After that it is drawn for lives 6 down to 0, seven ticks, and ends on the
        // next one.
        if ((effect.flags & CParticle::kEmitting) != 0 && effect.GetCarrier())
            return 1;
        if (sprite.life < 0)
            return 0;
        SetAlpha(sprite, ClampedEntry(kCastMarkerFade, sprite.life));
        --sprite.life;
        return 1;
    }
    // The fade reads the life from before the decrement. A life of 28 gives 27 updates, the last
    // six with alpha 255, 208, 160, 112, 64 and 32.
    const int32_t before = sprite.life;
    if (--sprite.life <= 0)
        return 0;
    if (before < 8)
        SetAlpha(sprite, ClampedEntry(kCastSparkFade, before));
    // The frame climbs from 1 to 15 once, then loops over 12 to 15 for the rest of the spark's
    // life.
    if (++sprite.frame > 15)
        sprite.frame = 12;
    sprite.position = MotionVector(sprite, 0);
    sprite.size *= 0.97f;
    sprite.motion[2] += sprite.motion[5];
    sprite.motion[5] *= sprite.motion[4];
    return 1;
}

// The old point must be saved before the new one is written, since new sparks are placed between
// the two. The turn goes from +x toward -y: with 0.3 radians an offset of (1, 0) becomes about
// (0.96, -0.30). Adding the offset to the latest emitter position makes the orbit follow the
// caster, at the constant height a[8].
void OrbitUpdateAnchor(CParticle& effect, SParticleAnchor& anchor) {
    SetAnchorVector(anchor, 9, AnchorVector(anchor, 0));
    const float x = anchor.Float(6);
    const float y = anchor.Float(7);
    const float c = anchor.Float(3);
    const float s = anchor.Float(4);
    anchor.SetFloat(6, x * c + y * s);
    anchor.SetFloat(7, y * c - x * s);
    SetAnchorVector(anchor, 0, CVector3::Add(effect.lastEmitterPos, AnchorVector(anchor, 6)));
}

// ---- Converging casting burst (8231..8234) ----
// Anchor 0 is the master: a[0] 1.0, a[3] the sprites' growth per tick, a[6]
// the burst size, a[7] the size factor, a[12] the burst's alpha, a[13] its
// fade countdown. Anchors 1.. are attractors: a[0] 0, a[6..8] an offset the
// sprites lean toward, a[9..11] its drift. The core of 8234 has state 1.

constexpr int kAttractorSpread = 10;

// spriteLife is the number of attractors here. The first call that has a carrier builds the master
// and all attractors; for 8234 it yields the core sprite, for the other kinds it goes on to an
// ordinary one. spriteLife must not grow afterwards, because it also bounds the attractor index
// below.
int BurstInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    const ETypeID kind = effect.GetKind();
    const bool core = kind == 8234;
    const int32_t attractors = std::max(effect.spriteLife, 0);
    if (effect.anchors.empty()) {
        if (!effect.GetCarrier())
            return 0;
        const float s = 0.8f * CasterRadius(effect);
        effect.anchors.assign(static_cast<size_t>(attractors) + 1, SParticleAnchor{});
        SParticleAnchor& master = effect.anchors[0];
        master.SetInt(12, 255);
        master.SetInt(13, 6);
        master.SetFloat(6, (core ? 2.0f : 3.0f) * s);
        master.SetFloat(0, 1.0f);
        master.SetFloat(7, core ? 0.07f : 0.08f);
        master.SetFloat(3, core ? 1.05f : 1.07f);
        for (size_t j = 1; j < effect.anchors.size(); ++j) {
            SParticleAnchor& attractor = effect.anchors[j];
            SetAnchorVector(attractor, 6, CVector3::Scale(RandomInUnitBall(), static_cast<float>(kAttractorSpread)));
            SetAnchorVector(attractor, 9, CVector3::Scale(RandomInUnitBall(), 0.1f));
            attractor.SetFloat(0, 0.0f);
        }
        if (core) {
            sprite.colour = kWhiteBits;
            sprite.frame = 0;
            sprite.state = 1;
            sprite.position = effect.lastEmitterPos;
            sprite.size = 0.0f;
            return 1;
        }
    }
    const SParticleAnchor& master = effect.anchors[0];
    sprite.colour = kWhiteBits;
    sprite.frame = 14;
    sprite.life = 13;
    sprite.state = 0;
    sprite.frameTimer = 1;

    CVector3 d;
    // Points outside the unit ball are redrawn so that directions do not crowd toward the corners
    // of the cube, and a zero vector is redrawn because it has no direction.
    do {
        d = {RandomIn(-1.0f, 1.0f), RandomIn(-1.0f, 1.0f), RandomIn(-1.0f, 1.0f)};
    } while (!(CVector3::Dot(d, d) > 0.0f && CVector3::Dot(d, d) <= 1.0f));
    // param weights the attractors against a free direction, which is k = 0. With param 2 and 3
    // attractors k runs from 0 to 6: one draw in seven is free, and 1 to 6 map to anchors 1, 2, 3,
    // 1, 2, 3. The added 1 keeps the modulus above zero.
    const uint32_t k = RandomMod(static_cast<uint32_t>(std::max(effect.param, 0)) * static_cast<uint32_t>(attractors) + 1u);
    // Attractor offsets start up to 10 long while d is at most 1, so a chosen attractor mostly
    // decides the direction and sprites arrive in streams.
    if (k > 0 && attractors > 0)
        d = CVector3::Add(d, AnchorVector(effect.anchors[1 + (k - 1) % static_cast<uint32_t>(attractors)], 6));
    SetMotionVector(sprite, 0, Normalise(d));
    sprite.motion[3] = 0.6f * master.Float(6);
    // A sprite makes 13 moves in its life. Steps of 1/13 bring it right to the emitter, while the
    // 1/26 of 8234 leaves it at half its starting distance.
    sprite.motion[4] = sprite.motion[3] / (core ? 26.0f : 13.0f);
    sprite.motion[5] = master.Float(3);
    sprite.position = CVector3::Add(effect.lastEmitterPos, CVector3::Scale(MotionVector(sprite, 0), sprite.motion[3]));
    sprite.size = RandomIn(0.6f, 1.4f) * master.Float(7) * sprite.motion[3];
    return 1;
}

int BurstUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (effect.anchors.empty())
        return 0;
    const SParticleAnchor& master = effect.anchors[0];
    const int32_t burstAlpha = master.Int(12);
    // A burst alpha of 0 ends all the sprites together. The core has no countdown of its own and
    // depends on this to end.
    if (burstAlpha == 0)
        return 0;
    if (sprite.state != 0) {
        sprite.position = effect.lastEmitterPos;
        sprite.size = RandomIn(0.85f, 1.15f) * master.Float(6) * 0.3f;
        SetAlpha(sprite, burstAlpha);
        return 1;
    }
    // The sprite still moves on the tick its life runs out, so that it
    // closes the whole distance, and ends on the next.
    if (--sprite.life < 0)
        return 0;
    const ETypeID kind = effect.GetKind();
    const int32_t fade = kind == 8234 ? ClampedEntry(kBurstFadeCore, sprite.life) : ClampedEntry(kBurstFadeOther, sprite.life);
    // Taking the smaller value lets each sprite follow its own fade, yet never be brighter than a
    // burst that is dying away.
    SetAlpha(sprite, std::min(burstAlpha, fade));
    // Frames count down from 14. Most kinds reach frame 1 after 13 updates; 8231 skips the step at
    // lives 12, 8, 4 and 0 and so ends on frame 5.
    if (!(kind == 8231 && sprite.life % 4 == 0))
        --sprite.frame;
    sprite.motion[3] -= sprite.motion[4];
    sprite.position = CVector3::Add(effect.lastEmitterPos, CVector3::Scale(MotionVector(sprite, 0), sprite.motion[3]));
    sprite.size *= sprite.motion[5];
    return 1;
}

// A nonzero a[0] tells the master from an attractor. The master holds still while the effect emits
// on a carrier. Afterwards it counts down before the lookup, so the alpha runs 208, 160, 112, 64,
// 32, 0 over six ticks, and BurstUpdateSprite then ends the sprites.
void BurstUpdateAnchor(CParticle& effect, SParticleAnchor& anchor) {
    if (anchor.Float(0) != 0.0f) {
        if ((effect.flags & CParticle::kEmitting) != 0 && effect.GetCarrier())
            return;
        if (anchor.Int(13) > 0)
            anchor.SetInt(13, anchor.Int(13) - 1);
        anchor.SetInt(12, ClampedEntry(kBurstMasterFade, anchor.Int(13)));
        return;
    }
    const CVector3 offset = CVector3::Add(AnchorVector(anchor, 6), AnchorVector(anchor, 9));
    SetAnchorVector(anchor, 6, offset);
    const float pulled[3] = {offset.x, offset.y, offset.z};
    for (int i = 0; i < 3; ++i) {
        const float drift = anchor.Float(9 + i);
        // The drift keeps 95 percent of itself, gains a random kick of up to 0.1 either way and is
        // pulled back in proportion to the offset, by 0.005 at a distance of 10. The pull keeps
        // the cloud from wandering off for good.
        anchor.SetFloat(9 + i, 0.95f * drift + RandomIn(0.0f, 0.2f) - 0.1f - 0.0005f * pulled[i]);
    }
}

// ---- Rising teleport ring (8239) ----
// Anchor: a[8] the carrier's size D, a[11] the start height, a[13] ticks.

int RingRiseInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    if (effect.anchors.empty()) {
        if (!effect.GetCarrier())
            return 0;
        float boundsRadius = 0.0f;
        const CVector3 centre = effect.GetCarrierBounds(boundsRadius);
        const float size = 2.0f * CasterRadius(effect);
        SParticleAnchor anchor;
        anchor.SetFloat(8, size);
        anchor.SetFloat(11, -centre.z - 0.3f * size);
        anchor.SetInt(13, 1);
        effect.anchors.push_back(anchor);
    }
    const SParticleAnchor& anchor = effect.anchors[0];
    sprite.colour = kOpaqueWhite;
    sprite.frame = 1;
    sprite.life = 13;
    sprite.frameTimer = 1;
    // The first climb per tick is 7 to 13 percent of the carrier's diameter and grows by 5 percent
    // a tick. At the middle value the last drawn position lies about 1.42 diameters above the
    // first.
    sprite.motion[5] = RandomIn(0.7f, 1.3f) * anchor.Float(8) * 0.1f;
    const float g = RandomIn(0.9f, 1.1f);
    const float angle = RandomIn(0.0f, 2.0f * kPi);
    sprite.motion[0] = g * std::sin(angle);
    sprite.motion[1] = g * std::cos(angle);
    sprite.motion[2] = RandomIn(effect.emitBoxMin.z, effect.emitBoxMax.z) + anchor.Float(11);
    sprite.position = CVector3::Add(effect.lastEmitterPos, MotionVector(sprite, 0));
    sprite.size = RandomIn(0.6f, 1.4f) * effect.paramA * 0.25f;
    return 1;
}

int RingRiseUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    // A life of 13 gives 12 drawn ticks, on frames 2 to 13. The height is advanced after the
    // position is set, so the first tick still shows the birth height.
    if (--sprite.life <= 0)
        return 0;
    SetAlpha(sprite, ClampedEntry(kRingRiseFade, sprite.life));
    ++sprite.frame;
    sprite.position = CVector3::Add(effect.lastEmitterPos, MotionVector(sprite, 0));
    sprite.size *= 0.97f;
    sprite.motion[2] += sprite.motion[5];
    sprite.motion[5] *= 1.05f;
    return 1;
}

void RingRiseUpdateAnchor(CParticle& /*effect*/, SParticleAnchor& anchor) {
    anchor.SetInt(13, anchor.Int(13) + 1);
}

// ---- Spinning casting circle (8255, 8256) ----
// Anchor: a[0..2] point relative to the emitter, a[3..5] its last move,
// a[6], a[7] cosine and sine of the turn per tick, a[9] 1 / circle radius,
// a[10] circle radius, a[11] rise per tick, a[13] the countdown. Markers
// have state = their anchor, sparks -1.

constexpr int32_t kCircleSteps = 18;

int CircleInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    const size_t n = effect.anchors.size();
    // The anchors must already exist when this runs; the function fills them in but does not
    // create them.
    if (n == 0)
        return 0;
    const int32_t live = effect.GetSpriteCount();
    // The sprite count decides the role: the first n sprites become markers, one for each anchor
    // in order, and later ones are sparks. The very first call sets up all the anchors together.
    if (static_cast<size_t>(live) < n) {
        if (live == 0) {
            const float radius = CasterRadius(effect);
            // This is 7.2 degrees per tick, with the sign choosing the direction of the turn.
            const float phi = (effect.GetKind() == 8256 ? -0.04f : 0.04f) * kPi;
            const float onCircle = 0.7f * radius;
            for (size_t i = 0; i < n; ++i) {
                SParticleAnchor& anchor = effect.anchors[i];
                const float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
                anchor.SetFloat(0, onCircle * std::cos(angle));
                anchor.SetFloat(1, onCircle * std::sin(angle));
                anchor.SetFloat(2, 0.2f * radius);
                SetAnchorVector(anchor, 3, {});
                anchor.SetFloat(6, std::cos(phi));
                anchor.SetFloat(7, std::sin(phi));
                anchor.SetInt(13, kCircleSteps);
                // CircleUpdateAnchor multiplies the rise by 1.25 after each of its 18 moves, so
                // this small start of about 0.0044 radius adds up to roughly 0.97 radius.
                anchor.SetFloat(11, (2.0f / static_cast<float>(kCircleSteps)) * radius * 0.04f);
                // A carrier without size has no circle to keep its sparks on.
                anchor.SetFloat(9, onCircle > 0.0f ? 1.0f / onCircle : 0.0f);
                anchor.SetFloat(10, onCircle);
            }
        }
        const SParticleAnchor& anchor = effect.anchors[static_cast<size_t>(live)];
        sprite.colour = kWhiteBits;
        sprite.frame = 0;
        sprite.state = live;
        sprite.position = CVector3::Add(effect.lastEmitterPos, AnchorVector(anchor, 0));
        sprite.size = 0.0f;
        return 1;
    }

    const SParticleAnchor& anchor = effect.anchors[RandomMod(static_cast<uint32_t>(n))];
    // Sparks born late live shorter: a countdown of 8 or more gives 14, 7 gives 13 and 0 gives 6.
    sprite.life = std::min(anchor.Int(13) + 6, 14);
    // An anchor that has not yet moved sideways has no path to shed a spark along.
    if (sprite.life < 0 || (anchor.Float(3) == 0.0f && anchor.Float(4) == 0.0f))
        return 0;
    sprite.colour = kWhiteBits;
    sprite.frame = 1;
    sprite.state = -1;
    const float u = RandomFraction();
    const CVector3 move = AnchorVector(anchor, 3);
    // u - 1 runs from -1 to 0, which places the spark between the anchor's previous point and its
    // current one.
    SetMotionVector(sprite, 0, CVector3::Add(AnchorVector(anchor, 0), CVector3::Scale(move, u - 1.0f)));
    SetMotionVector(sprite, 3, move);
    sprite.position = CVector3::Add(effect.lastEmitterPos, MotionVector(sprite, 0));
    sprite.size = 0.1f;
    return 1;
}

int CircleUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (effect.anchors.empty())
        return 0;
    if (sprite.state >= 0) {
        if ((effect.flags & CParticle::kEmitting) == 0 || static_cast<size_t>(sprite.state) >= effect.anchors.size()) {
            sprite.size = 0.0f;
            sprite.colour = kWhiteBits;
            return 0;
        }
        const SParticleAnchor& anchor = effect.anchors[static_cast<size_t>(sprite.state)];
        SetAlpha(sprite, ClampedEntry(kCircleFade, anchor.Int(13)));
        sprite.size = 0.3f;
        sprite.position = CVector3::Add(effect.lastEmitterPos, AnchorVector(anchor, 0));
        return 1;
    }
    ++sprite.frame;
    if (--sprite.life <= 0)
        return 0;
    // Setup gives all anchors the same a[9] and a[10], so anchor 0 serves for a spark of any of
    // them.
    const SParticleAnchor& first = effect.anchors[0];
    SetAlpha(sprite, ClampedEntry(kCircleFade, sprite.life));
    const CVector3 velocity = MotionVector(sprite, 3);
    SetMotionVector(sprite, 0, CVector3::Add(MotionVector(sprite, 0), velocity));
    // A straight step leaves the circle, so x and y are scaled back to its radius while z is kept.
    // A spark exactly on the axis has no direction to scale and would divide by zero.
    const float across = std::hypot(sprite.motion[0], sprite.motion[1]);
    if (across > 0.0f) {
        const float keep = first.Float(10) / across;
        sprite.motion[0] *= keep;
        sprite.motion[1] *= keep;
    }
    // Length times 1 / radius is an angular speed. Applied to (y, -x), a vector as long as the
    // radius, it gives a tangent step of 0.6 times the old speed, so the spark slows while it
    // bends round the circle.
    const float s = velocity.Length() * first.Float(9);
    sprite.motion[3] = 0.6f * s * sprite.motion[1];
    sprite.motion[4] = -0.6f * s * sprite.motion[0];
    sprite.motion[5] = 0.6f * sprite.motion[5];
    sprite.position = CVector3::Add(effect.lastEmitterPos, MotionVector(sprite, 0));
    sprite.size *= 0.9f;
    return 1;
}

void CircleUpdateAnchor(CParticle& effect, SParticleAnchor& anchor) {
    const int32_t countdown = anchor.Int(13);
    // The emission rate belongs to the effect, so it is lowered for anchor 0 alone and not once
    // per anchor. It drops by 1 each tick and by 2 when the countdown is odd, 27 in all over the
    // 18 moves. The address test needs the reference to be the element itself, not a copy.
    if (&anchor == &effect.anchors[0]) {
        --effect.minEmitPerTick;
        if (countdown % 2 != 0)
            --effect.minEmitPerTick;
    }
    anchor.SetInt(13, countdown - 1);
    // The test uses the countdown from before the decrement, so values 18 to 1 give 18 moves.
    // Clearing kEmitting then also ends the markers.
    if (countdown <= 0) {
        effect.flags &= ~CParticle::kEmitting;
        return;
    }
    const float x = anchor.Float(0);
    const float y = anchor.Float(1);
    const float c = anchor.Float(6);
    const float s = anchor.Float(7);
    const float turnedX = x * c + y * s;
    const float turnedY = y * c - x * s;
    const float rise = anchor.Float(11);
    // The move is kept because CircleInitSprite uses it both to place new sparks and as their
    // first velocity.
    SetAnchorVector(anchor, 3, {turnedX - x, turnedY - y, rise});
    SetAnchorVector(anchor, 0, {turnedX, turnedY, anchor.Float(2) + rise});
    anchor.SetFloat(11, rise * 1.25f);
    // beta has the opposite sign to the turn, and the formulas below subtract it, so the turn
    // gains 2.4 degrees a tick: 7.2, 9.6, 12 and so on. Over 18 moves that makes about 497
    // degrees.
    const float beta = (effect.GetKind() == 8256 ? 1.0f : -1.0f) * kPi / 75.0f;
    const float cb = std::cos(beta);
    const float sb = std::sin(beta);
    anchor.SetFloat(6, c * cb + s * sb);
    anchor.SetFloat(7, s * cb - c * sb);
}

// ---- Single flickering glow (8253) ----

int FlickerInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    sprite.colour = kWhiteBits;
    // FlickerUpdateSprite does not count this down; it ends the glow when kEmitting is cleared.
    sprite.life = 15;
    sprite.frame = 0;
    sprite.position = effect.lastEmitterPos;
    sprite.size = 0.0f;
    return 1;
}

int FlickerUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if ((effect.flags & CParticle::kEmitting) == 0)
        return 0;
    sprite.colour = kOpaqueWhite;
    sprite.size = RandomIn(0.8f, 1.2f) * effect.paramA;
    return 1;
}

// ---- Casting flash (8259) ----
// The core (state 1) shows for one tick; sparks fly out and slow down.

int FlashInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    sprite.colour = kOpaqueWhite;
    if (effect.GetSpriteCount() == 0) {
        sprite.position = effect.lastEmitterPos;
        sprite.size = 0.0f;
        sprite.frame = 0;
        sprite.state = 1;
        return 1;
    }
    // The first spark already clears kEmitting, which makes the flash a single burst.
    effect.flags &= ~CParticle::kEmitting;
    const float s = RandomIn(0.8f, 1.4f);
    const CVector3 d = Normalise(RandomInUnitBall());
    // Squaring s widens the range of speeds: 0.8 to 1.4 becomes 0.64 to 1.96, a first step of
    // about 0.13 to 0.39 times paramA.
    SetMotionVector(sprite, 6, CVector3::Scale(d, s * (s * effect.paramA) * 0.2f));
    const float u = RandomFraction();
    // Starting each spark somewhere along its first step keeps them from all leaving a single
    // point.
    sprite.position = CVector3::Add(effect.lastEmitterPos, CVector3::Scale(MotionVector(sprite, 6), u));
    sprite.size = RandomIn(0.8f, 1.2f) * effect.paramA * 0.2f;
    sprite.life = 6;
    sprite.state = 0;
    sprite.frame = 1 + static_cast<int32_t>(RandomMod(3));
    return 1;
}

int FlashUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (sprite.state == 1) {
        // The size doubles as the mark that the core has been shown: 0 at birth, set on the first
        // update, and found nonzero on the second, which ends it. This needs a paramA other than
        // 0.
        if (sprite.size != 0.0f) {
            sprite.size = 0.0f;
            return 0;
        }
        sprite.size = RandomIn(0.8f, 1.2f) * effect.paramA * 0.55f;
        return 1;
    }
    // Lives 6 to 1 give six drawn ticks: four at full alpha, then 128 and 64.
    const int32_t before = sprite.life--;
    if (sprite.life < 0)
        return 0;
    SetAlpha(sprite, ClampedEntry(kFlashFade, before));
    sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 6));
    sprite.size *= 0.9f;
    // Slowing after the move means the first step is taken at full length. The six steps together
    // cover about 2.38 times that length.
    SetMotionVector(sprite, 6, CVector3::Scale(MotionVector(sprite, 6), 0.6f));
    ++sprite.frame;
    return 1;
}

} // namespace

// Binds the functions above to the effect by kind. The glow and the flash keep no anchors and so
// pass no anchor update. A kind not listed here leaves the effect untouched and returns false.
bool ApplyCastingKind(CParticle& effect, ETypeID kind) {
    switch (kind) {
    case 8235:
    case 8236:
    case 8237:
    case 8238:
        return SetBehaviour(effect, OrbitInitSprite, OrbitUpdateSprite, OrbitUpdateAnchor);
    case 8231:
    case 8232:
    case 8233:
    case 8234:
        return SetBehaviour(effect, BurstInitSprite, BurstUpdateSprite, BurstUpdateAnchor);
    case 8239:
        return SetBehaviour(effect, RingRiseInitSprite, RingRiseUpdateSprite, RingRiseUpdateAnchor);
    case 8255:
    case 8256:
        return SetBehaviour(effect, CircleInitSprite, CircleUpdateSprite, CircleUpdateAnchor);
    case 8253:
        return SetBehaviour(effect, FlickerInitSprite, FlickerUpdateSprite);
    case 8259:
        return SetBehaviour(effect, FlashInitSprite, FlashUpdateSprite);
    default:
        return false;
    }
}
