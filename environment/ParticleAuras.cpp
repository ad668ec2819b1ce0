// Carrier aura behaviours: effects that wrap a unit or object and size
// themselves from its bounds. A casting swirl and a healing spiral climb
// round their carrier, a banshee's ring widens at chest height, a gas cloud
// swirls up, a link beam arcs toward its target and the protection spheres
// hug their carrier, flattening in front when it moves. Most build their
// anchors on their first sprite; where that needs a carrier and there is
// none, the sprite is refused and nothing is built. Nothing here reads
// outside data; every random value comes from the global generator in the
// order the steps run.

#include "environment/ParticleFamiliesA.h"

#include "environment/Particle.h"
#include "environment/ParticleBehaviour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

using namespace particle;

namespace {

constexpr ETypeID kHealing = 8198;
constexpr ETypeID kCasting = 8203;
constexpr ETypeID kBanshee = 8205;
constexpr ETypeID kBlueGas = 8211;
constexpr ETypeID kLink = 8212;
constexpr ETypeID kSphereAcid = 8213;
constexpr ETypeID kSphereElectricity = 8214;
constexpr ETypeID kSphereFire = 8215;
constexpr ETypeID kAntimagic = 8218;

// Spiral heads turn by this much per tick, so the 36 ticks they spend climbing make one full
// circle.
constexpr float kTenDegrees = 10.0f * std::numbers::pi_v<float> / 180.0f;

// Aura sprites step their frames every tick.
void StartWhite(SParticleSprite& sprite) {
    // This resets frameTimer to 0 along with the rest, so the timer has to be set after it.
    StartSprite(sprite);
    sprite.frameTimer = 1;
}

// ---- Casting (8203) and Healing (8198): spiralling heads and their sparks ----
//
// Anchors, one per head: [0..2] its point relative to the emitter, [3] its
// radius, [4] its angle, [5] its rise per tick, [6..8] the axis point, [13]
// its remaining ticks. `counter` runs through the heads, then one refused
// attempt, then sparks. A head's `state` is its anchor; sparks have -1 and a
// head fading out 0xFFFF.
constexpr int kSpiralRadius = 3;
constexpr int kSpiralAngle = 4;
constexpr int kSpiralRise = 5;
constexpr int kSpiralAxis = 6;
constexpr int kSpiralTicks = 13;
constexpr int32_t kSpark = -1;
constexpr int32_t kFadingHead = 0xFFFF;
constexpr int32_t kHeadLife = 36;
constexpr int32_t kHeadFadeLife = 8;
// Casting's ring closes in once anchor 0 has fewer ticks left than this.
constexpr int32_t kRingTicks = 9;
// The banshee's ring asks for the same number of attempts.
constexpr int32_t kRingAttempts = 72;

bool IsCasting(const CParticle& effect) {
    return effect.GetKind() == kCasting;
}

// Spaces the heads evenly round a vertical axis at the foot of the carrier's bounds and stores the
// steps SpiralAnchor and SpiralUpdate use: paramB is the radius change per tick, paramC the size
// change. With no carrier it returns before touching the effect, so the anchors stay empty and the
// next sprite tries again.
bool BuildSpiral(CParticle& effect) {
    if (!effect.GetCarrier())
        return false;
    const bool casting = IsCasting(effect);
    float r = 0.0f;
    const float cz = effect.GetCarrierBounds(r).z;
    // A paramA of 1 gives healing 8 heads. The floor of 1 matters because n is a divisor below and
    // the modulus when SpiralInit picks a head for a spark.
    const int32_t n = casting ? 3 : std::max(1, RoundToInt(effect.paramA * 6.0f + 2.0f));
    // Eighteen widening ticks reach 1.1 r and eighteen narrowing ones return to 0: r = 18 gives a
    // step of 1.1 and a widest radius of 19.8.
    effect.paramB = 1.1f * r / 18.0f;
    // With 0 here casting's heads keep their size until they start to fade.
    effect.paramC = casting ? 0.0f : (effect.paramA + 1.0f) * 0.0069444445f;
    const float z0 = cz - r;
    effect.anchors.assign(static_cast<size_t>(n), SParticleAnchor{});
    for (int32_t i = 0; i < n; ++i) {
        SParticleAnchor& anchor = effect.anchors[static_cast<size_t>(i)];
        const float offset = RandomIn(-0.2f * r, 0.2f * r);
        const CVector3 axis{0.0f, 0.0f, z0 + offset};
        SetAnchorVector(anchor, kSpiralAxis, axis);
        SetAnchorVector(anchor, 0, axis);
        anchor.SetFloat(kSpiralRadius, 0.0f);
        anchor.SetFloat(kSpiralAngle, static_cast<float>(i) * kTwoPi / static_cast<float>(n));
        // Taking the random offset back out of the climb lets heads start at different heights yet
        // finish level at cz + r. With r = 18 and offset 3 the rise is 33 / 36 per tick, from cz -
        // 15 to cz + 18.
        anchor.SetFloat(kSpiralRise, (2.0f * r - offset) / 36.0f);
        // Both kinds climb for 36 ticks; casting's extra nine are for the ring that follows.
        anchor.SetInt(kSpiralTicks, casting ? 45 : 36);
    }
    effect.counter = 0;
    effect.minEmitPerTick = n * (casting ? 9 : 3);
    return true;
}

// Gives out the heads first and sparks afterwards. A spark takes its place from an anchor once, at
// birth, while a head looks its anchor up again on each update, so the sparks are left behind as a
// trail.
int SpiralInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    if (effect.anchors.empty() && !BuildSpiral(effect))
        return 0;
    const bool casting = IsCasting(effect);
    const int32_t n = static_cast<int32_t>(effect.anchors.size());
    StartWhite(sprite);
    if (effect.counter < n) {
        const SParticleAnchor& anchor = effect.anchors[static_cast<size_t>(effect.counter)];
        sprite.life = kHeadLife;
        sprite.state = effect.counter;
        sprite.position = CVector3::Add(effect.lastEmitterPos, AnchorVector(anchor, 0));
        sprite.size = casting ? effect.paramA * 0.0015f : (effect.paramA + 1.0f) * 0.1f;
        ++effect.counter;
        return 1;
    }
    if (effect.counter == n) {
        // One attempt's pause between the heads and the sparks.
        ++effect.counter;
        return 0;
    }
    const SParticleAnchor& first = effect.anchors[0];
    sprite.state = kSpark;
    sprite.frame = 1;
    if (casting && first.Int(kSpiralTicks) < kRingTicks) {
        // The closing ring round anchor 0.
        effect.minEmitPerTick = kRingAttempts;
        const float a = RandomIn(0.0f, kTwoPi);
        // Life follows the ticks left, from m + 1 to m + 4, so ring sprites born near the end do
        // not long outlast the emission.
        const int32_t m = std::min(first.Int(kSpiralTicks), 5);
        sprite.life = m + 1 + static_cast<int32_t>(RandomMod(4));
        const float r0 = first.Float(kSpiralRadius);
        // The band covers the outer half of the ring's last step. With paramB 1 the radius goes 0,
        // 10, 15, and at 15 lo is (15 - 20) * 0.5 + 15 = 12.5, midway between 10 and 15.
        const float lo = (r0 - 20.0f * effect.paramB) * 0.5f + r0;
        const float g = RandomIn(lo, r0);
        sprite.position = CVector3::Add(CVector3::Add(effect.lastEmitterPos, AnchorVector(first, 0)),
                                        {g * std::sin(a), g * std::cos(a), 0.0f});
        sprite.size = effect.paramA * 0.1f;
        return 1;
    }
    const SParticleAnchor& anchor = effect.anchors[RandomMod(static_cast<uint32_t>(n))];
    float r = 0.0f;
    if (casting) {
        sprite.life = 7;
        r = anchor.Float(kSpiralRadius) * 0.1f + 0.001f;
        sprite.size = effect.paramA * 0.1f;
    } else {
        // Healing's heads cycle through frames 0 to 7, so its sparks start past them; a life of 8
        // allows seven updates, up to frame 15.
        sprite.frame = 8;
        sprite.life = 8;
        r = anchor.Float(kSpiralRadius) * 0.15f;
        sprite.size = (effect.paramA + 1.0f) * 0.07f;
    }
    const float x = RandomIn(-r, r);
    const float y = RandomIn(-r, r);
    // Sparks are scattered sideways both ways but never above the head.
    const float z = RandomIn(-r, 0.0f);
    sprite.position = CVector3::Add(CVector3::Add(effect.lastEmitterPos, AnchorVector(anchor, 0)), CVector3{x, y, z});
    return 1;
}

// Moves one head a tick along its spiral. Casting widens while t runs from 44 to 27, narrows from
// 26 to 9 and then spreads as a ring; healing widens from 35 to 18 and narrows from 17 to 0.
void SpiralAnchor(CParticle& effect, SParticleAnchor& anchor) {
    const int32_t t = anchor.Int(kSpiralTicks) - 1;
    anchor.SetInt(kSpiralTicks, t);
    // There is no return here: healing still needs the move at t = 0, its 36th, to reach full
    // height.
    if (t <= 0)
        StopEmitting(effect);
    const float step = effect.paramB;
    float radius = anchor.Float(kSpiralRadius);
    bool turns = true;
    if (IsCasting(effect)) {
        // Halves the distance to 20 steps each tick. The narrowing has just brought the radius
        // back to about 0, so it continues with 10, 15 and 17.5 steps.
        if (t < kRingTicks)
            radius = 20.0f * step + (radius - 20.0f * step) * 0.5f;
        else if (t < 27)
            radius -= step;
        else
            radius += step;
        // Once turning stops, the point stays where the 36th move left it. The radius was about 0
        // then, so the ring is centred on the axis at the top of the climb.
        turns = t > 8;
    } else {
        radius += t < 18 ? -step : step;
    }
    anchor.SetFloat(kSpiralRadius, radius);
    if (!turns)
        return;
    const float angle = anchor.Float(kSpiralAngle) + kTenDegrees;
    anchor.SetFloat(kSpiralAngle, angle);
    const CVector3 axis = AnchorVector(anchor, kSpiralAxis);
    SetAnchorVector(anchor, 0,
                    {axis.x + radius * std::sin(angle), axis.y + radius * std::cos(angle),
                     anchor.Float(2) + anchor.Float(kSpiralRise)});
}

// Runs three courses told apart by `state`: a spark only steps its frame where it was born, a head
// rides its anchor, and a head whose life runs out is given a second, short life in which it
// fades.
int SpiralUpdate(CParticle& effect, SParticleSprite& sprite) {
    const bool casting = IsCasting(effect);
    const int32_t lifeBefore = sprite.life;
    if (!CountDownLife(sprite)) {
        if (sprite.state < 0 || sprite.state == kFadingHead)
            return 0;
        sprite.state = kFadingHead;
        sprite.life = kHeadFadeLife;
        return 1;
    }
    if (sprite.state == kFadingHead) {
        // A life of 8 leaves seven fades, taking the alpha from 255 to 255 - 7 * 31 = 38 before
        // the sprite ends.
        Fade(sprite, 31);
        if (casting)
            sprite.size *= 0.7692308f;
        return 1;
    }
    if (sprite.state == kSpark) {
        ++sprite.frame;
        return 1;
    }
    if (effect.anchors.empty())
        return 0;
    const size_t at = std::min(static_cast<size_t>(sprite.state), effect.anchors.size() - 1);
    sprite.frameTimer = 1;
    // Adding the current emitter position each tick keeps the heads with a moving carrier.
    sprite.position = CVector3::Add(effect.lastEmitterPos, AnchorVector(effect.anchors[at], 0));
    if (casting) {
        const bool grows = lifeBefore >= 37 || lifeBefore <= 18;
        sprite.size += grows ? effect.paramC : -effect.paramC;
    } else {
        // Healing's heads grow while life counts from 35 to 18 and shrink from 17 on, in step with
        // the radius of the spiral.
        sprite.size += sprite.life < 18 ? -effect.paramC : effect.paramC;
        sprite.frame = (sprite.frame + 1) % 8;
    }
    return 1;
}

// ---- Banshee (8205): a ring that widens at chest height ----
//
// One anchor: [2] height, [3] ring radius, [13] remaining ticks.
constexpr int kRingHeight = 2;
constexpr int kRingRadius = 3;
constexpr int kRingLeft = 13;
constexpr int32_t kBansheeTicks = 8;

// The first call only builds the ring and refuses its sprite. Later sprites are scattered on a
// band at the ring's current radius and stay there, so the widening seen on screen comes from
// newer sprites being born further out.
int BansheeInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    if (effect.anchors.empty()) {
        float r = 0.0f;
        effect.GetCarrierBounds(r);
        effect.paramB = r / 18.0f;
        SParticleAnchor anchor;
        anchor.SetInt(kRingLeft, kBansheeTicks);
        anchor.SetFloat(kRingHeight, 1.5f * r);
        anchor.SetFloat(kRingRadius, 0.0f);
        effect.anchors.push_back(anchor);
        effect.minEmitPerTick = kRingAttempts;
        return 0;
    }
    const SParticleAnchor& ring = effect.anchors[0];
    StartWhite(sprite);
    const float a = RandomIn(0.0f, kTwoPi);
    sprite.life = static_cast<int32_t>(RandomMod(3)) + std::min(ring.Int(kRingLeft), 5) + 1;
    const float r0 = ring.Float(kRingRadius);
    // Midway between the ring's last radius and this one. With r = 18 the radius goes 0, 15, 22.5,
    // and at 22.5 lo is 22.5 + (22.5 - 30) * 0.5 = 18.75.
    const float lo = r0 + (r0 - 30.0f * effect.paramB) * 0.5f;
    // The band narrows by half each tick. When it is almost closed lo is used directly and no
    // random value is drawn, which shifts the draws that follow.
    const float g = r0 <= lo + 0.001f ? lo : RandomIn(lo, r0);
    sprite.position = CVector3::Add(effect.lastEmitterPos, {g * std::sin(a), g * std::cos(a), ring.Float(kRingHeight)});
    sprite.size = effect.paramA * 0.15f;
    return 1;
}

// Halves the distance to 30 * paramB each tick. Starting from 8 ticks it widens seven times, and
// the eighth call only stops the emission.
void BansheeAnchor(CParticle& effect, SParticleAnchor& anchor) {
    anchor.SetInt(kRingLeft, anchor.Int(kRingLeft) - 1);
    if (anchor.Int(kRingLeft) <= 0) {
        StopEmitting(effect);
        return;
    }
    const float wide = 30.0f * effect.paramB;
    anchor.SetFloat(kRingRadius, wide + (anchor.Float(kRingRadius) - wide) * 0.5f);
}

// The longest life is 2 + 5 + 1 = 8, which allows seven steps, so the frame gets no further than
// 7.
int BansheeUpdate(CParticle& /*effect*/, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    ++sprite.frame;
    return 1;
}

// ---- BlueGas (8211): a swirling, rising cloud ----
//
// One anchor: [0..2] its point (0, 0, cz), [6] gas radius, [8] height scale.
// Sprite motion: [0..2] offset, [6..7] the turn (sine, cosine), [8] rise.
constexpr int kGasRadius = 6;
constexpr int kGasHeight = 8;

// The carrier is needed only while the anchor is missing; after that the stored sizes are used and
// are not measured again. Each sprite gets its own offset, turn and rise, which GasUpdate then
// works from alone.
int GasInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    if (effect.anchors.empty()) {
        if (!effect.GetCarrier())
            return 0;
        float r = 0.0f;
        const float cz = effect.GetCarrierBounds(r).z;
        SParticleAnchor anchor;
        SetAnchorVector(anchor, 0, {0.0f, 0.0f, cz});
        anchor.SetFloat(kGasRadius, 0.3f * r);
        anchor.SetFloat(kGasHeight, 2.0f * r);
        effect.anchors.push_back(anchor);
        // Adding 0.5 before the cast rounds to nearest: paramA 1 gives 5.5, cut to 5. At least one
        // attempt remains for a tiny paramA.
        effect.minEmitPerTick = std::max(1, SaturatingCast<int32_t>(effect.paramA * 5.0f + 0.5f));
    }
    const SParticleAnchor& gas = effect.anchors[0];
    const float rr = gas.Float(kGasRadius);
    const float h = gas.Float(kGasHeight);
    StartWhite(sprite);
    const float g = RandomIn(0.0f, rr);
    const float a = RandomIn(0.0f, kTwoPi);
    // The turn per tick grows with distance from the middle, up to 0.3 radians at the rim; the
    // test avoids dividing by a zero radius.
    const float spin = rr > 0.0f ? 0.3f * g / rr : 0.0f;
    const float z = RandomIn(-0.3f * rr, 0.3f * rr);
    const CVector3 offset{g * std::sin(a), g * std::cos(a), z};
    SetMotionVector(sprite, 0, offset);
    sprite.motion[6] = std::sin(spin);
    sprite.motion[7] = std::cos(spin);
    sprite.motion[8] = RandomIn(0.02f * h, 0.03f * h);
    sprite.life = effect.spriteLife;
    sprite.frameTimer = effect.param;
    sprite.position = CVector3::Add(CVector3::Add(effect.lastEmitterPos, AnchorVector(gas, 0)), offset);
    sprite.size = rr * 0.7f;
    return 1;
}

// Life is counted before the frame step, and either can end the sprite: life by running out, the
// frame by reaching frameCount.
int GasUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite) || !StepFrameWithin(sprite, effect))
        return 0;
    CVector3 offset = MotionVector(sprite, 0);
    // Taking the old offset off leaves the centre the sprite was born round. The turned offset is
    // then added to that, so the cloud does not follow its emitter afterwards.
    sprite.position = CVector3::Subtract(sprite.position, offset);
    const float s = sprite.motion[6];
    const float c = sprite.motion[7];
    offset = {offset.x * c - offset.y * s, offset.x * s + offset.y * c, offset.z + sprite.motion[8]};
    sprite.motion[8] *= 1.02f;
    SetMotionVector(sprite, 0, offset);
    sprite.position = CVector3::Add(sprite.position, offset);
    sprite.size *= 1.01f;
    // Eight fades of 32 fall at life 8 to 1, enough to take a full 255 down to 0 on the last tick
    // drawn.
    if (sprite.life <= 8)
        Fade(sprite, 32);
    return 1;
}

// ---- Link (8212): a beam of sprites arcing along `target` ----
//
// Anchor 0: [6] L = |target|, [7] 1 / L, [13] the beam's alpha. Anchors 1,
// 2, 3 hold in [6..8] the beam's axis, a side axis and the third axis.
// Sprite motion: [0..2] (x, y, along), [3..4] the turn (cosine, sine), [5]
// speed, [6] progress, [8] size.
constexpr int kBeamLength = 6;
constexpr int kBeamInverse = 7;
constexpr int kBeamAlpha = 13;
constexpr int kBeamAxes = 6;

// Measures the beam once and builds three axes at right angles for LinkUpdate. A later change of
// `target` moves the line the sprites follow but not the stored length or axes, unless the anchors
// are built again.
void BuildLink(CParticle& effect) {
    const CVector3 target = effect.target;
    const float length = target.Length();
    effect.anchors.assign(4, SParticleAnchor{});
    SParticleAnchor& first = effect.anchors[0];
    first.SetFloat(kBeamLength, length);
    // A zero target gets an inverse of 0, and Normalise answers zero axes for it, so nothing is
    // divided by zero.
    first.SetFloat(kBeamInverse, length > 0.0f ? 1.0f / length : 0.0f);
    first.SetInt(kBeamAlpha, 255);
    const CVector3 axis = Normalise(target);
    CVector3 side{target.y, -target.x, 0.0f};
    // The first choice vanishes for a vertical target. For (0, 0, 5) the fallback is (-5, 0, 0),
    // again at right angles to the beam.
    if (side.Length() < 1e-10f)
        side = {target.y - target.z, -target.x, target.x};
    side = Normalise(side);
    SetAnchorVector(effect.anchors[1], kBeamAxes, axis);
    SetAnchorVector(effect.anchors[2], kBeamAxes, side);
    SetAnchorVector(effect.anchors[3], kBeamAxes, Normalise(CVector3::Cross(target, side)));
}

// Picks a sprite's place across the beam, its turn and its speed. Life is not used by this kind: a
// sprite lasts until its progress passes the beam's length.
int LinkInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    if (effect.anchors.size() < 4)
        BuildLink(effect);
    StartWhite(sprite);
    // Alpha starts at 0 because the position below is not yet laid along the beam's axes; the
    // first LinkUpdate sets both place and alpha.
    sprite.colour = kWhiteBits;
    const float x = RandomIn(-1.0f, 1.0f) * effect.emitBoxMin.x;
    const float y = RandomIn(-1.0f, 1.0f) * effect.emitBoxMin.y;
    const float along = RandomIn(effect.emitBoxMin.z, effect.emitBoxMax.z);
    SetMotionVector(sprite, 0, {x, y, along});
    const float across = std::sqrt(x * x + y * y);
    const float spin = across * 0.2f;
    sprite.motion[3] = std::cos(spin);
    sprite.motion[4] = std::sin(spin);
    sprite.position = CVector3::Add(effect.lastEmitterPos, {x, y, along});
    float s = 0.0f;
    // About one in four of the sprites within 0.5 of the axis becomes large and slow; the others
    // are small and fast. The draw comes first in the test, so it is made in both cases.
    if (RandomMod(4) != 0 || across >= 0.5f) {
        sprite.motion[5] = RandomIn(0.17f, 0.25f);
        s = RandomIn(0.03f, 0.05f);
    } else {
        sprite.motion[5] = RandomIn(0.1f, 0.12f);
        s = RandomIn(0.13f, 0.16f);
    }
    sprite.motion[6] = 0.0f;
    sprite.size = s * effect.paramA;
    sprite.motion[8] = sprite.size;
    sprite.frame = static_cast<int32_t>(RandomMod(static_cast<uint32_t>(std::max(effect.frameCount, 1))));
    return 1;
}

// Recomputes the whole position from progress, the turned x and y, and the current emitter and
// target, so no error builds up in the position itself.
int LinkUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (effect.anchors.size() < 4)
        return 0;
    sprite.frame = (sprite.frame + 1) % std::max(effect.frameCount, 1);
    const SParticleAnchor& first = effect.anchors[0];
    const float length = first.Float(kBeamLength);
    sprite.motion[6] += sprite.motion[5];
    const float progress = sprite.motion[6];
    // A sprite at speed 0.2 on a beam of length 10 lasts about 50 ticks.
    if (progress > length)
        return 0;
    const float c = sprite.motion[3];
    const float s = sprite.motion[4];
    const float x0 = sprite.motion[0];
    const float y0 = sprite.motion[1];
    const float x = x0 * c - y0 * s;
    const float y = x0 * s + y0 * c;
    sprite.motion[0] = x;
    sprite.motion[1] = y;
    const float along = sprite.motion[2];
    const float f = progress * first.Float(kBeamInverse);
    CVector3 p = CVector3::Add(effect.lastEmitterPos, CVector3::Scale(effect.target, f));
    p = CVector3::Add(p, CVector3::Scale(AnchorVector(effect.anchors[1], kBeamAxes), along));
    p = CVector3::Add(p, CVector3::Scale(AnchorVector(effect.anchors[3], kBeamAxes), y));
    p = CVector3::Add(p, CVector3::Scale(AnchorVector(effect.anchors[2], kBeamAxes), x));
    const float mid = f - 0.5f;
    // A parabola that is 0 at both ends and highest halfway, at 0.225 of the length: 2.25 for a
    // beam of 10.
    p.z += (0.25f - mid * mid) * length * 0.9f;
    sprite.position = p;
    sprite.size = sprite.motion[8];
    // Alpha rises by 1 per thousandth of the way, so it reaches 255 about a quarter in and falls
    // again over the last quarter. The beam's own alpha caps it.
    const int32_t bulge = SaturatingCast<int32_t>((0.5f - std::fabs(mid)) * 1000.0f);
    sprite.colour = WhiteWithAlpha(std::min(first.Int(kBeamAlpha), bulge));
    return 1;
}

// Once emission has stopped, 16 calls take the alpha from 255 to 0, dimming sprites still on their
// way. The step runs on the other anchors too, but only anchor 0's value is read and their axes
// lie in other words.
void LinkAnchor(CParticle& effect, SParticleAnchor& anchor) {
    if (!IsEmitting(effect))
        anchor.SetInt(kBeamAlpha, std::max(0, anchor.Int(kBeamAlpha) - 16));
}

// ---- Protection spheres (8213, 8214, 8215, 8218) ----
//
// Anchor 0: [0..2] the centre offset, [6] the radius, [8] the carrier's
// speed. Anchor 1: [0..2] the carrier's smoothed velocity, [6..7] the turn
// per tick (cosine, sine). Sprite motion: [0..2] its offset, [6] its size
// factor.
constexpr int kSphereRadius = 6;
constexpr int kSphereSpeed = 8;
constexpr float kSphereTurn = 0.01f;
constexpr float kSphereStill = 0.01f;

constexpr std::array<float, 16> kSphereWeight = {0.01f,  0.02f,  0.03f,  0.035f, 0.035f, 0.035f, 0.035f, 0.035f,
                                                 0.035f, 0.035f, 0.035f, 0.035f, 0.035f, 0.03f,  0.02f,  0.01f};
constexpr std::array<float, 4> kAntimagicWeight = {0.01f, 0.015f, 0.02f, 0.03f};

// The offset with its part toward the carrier's motion pressed flat.
CVector3 Flattened(const CParticle& effect, const CVector3& offset) {
    const float speed = effect.anchors[0].Float(kSphereSpeed);
    // Also keeps the division below away from a stored speed of 0.
    if (speed <= kSphereStill)
        return offset;
    const CVector3 velocity = AnchorVector(effect.anchors[1], 0);
    // Dividing by speed gives the offset's length against the velocity, and the clamp limits the
    // shift to one whole velocity. With velocity (0.5, 0, 0), offset (-1, 0, 0) gives u = 1 and
    // becomes (-1.5, 0, 0), while (1, 0, 0) gives u = 0 and is unchanged.
    const float u = std::clamp(-CVector3::Dot(offset, velocity) / speed, 0.0f, 1.0f);
    return CVector3::Subtract(offset, CVector3::Scale(velocity, u));
}

// Once per emitting tick: the sphere follows its carrier's size and motion.
bool FollowCarrier(CParticle& effect) {
    if (!effect.GetCarrier())
        return false;
    float r = 0.0f;
    const float cz = effect.GetCarrierBounds(r).z;
    const float wide = 1.2f * r;
    // Seeding with the present height and radius lets the sphere start at full size instead of
    // easing up from 0. The references below are taken after this, since assign may move the
    // anchors.
    if (effect.anchors.size() < 2) {
        effect.anchors.assign(2, SParticleAnchor{});
        SetAnchorVector(effect.anchors[0], 0, {0.0f, 0.0f, cz});
        effect.anchors[0].SetFloat(kSphereRadius, wide);
        effect.anchors[1].SetFloat(6, std::cos(kSphereTurn));
        effect.anchors[1].SetFloat(7, std::sin(kSphereTurn));
    }
    SParticleAnchor& centre = effect.anchors[0];
    SParticleAnchor& motion = effect.anchors[1];
    // Height and radius close a tenth of the gap per call, so a sudden change in the bounds does
    // not make the sphere jump.
    centre.SetFloat(2, 0.9f * centre.Float(2) + 0.1f * cz);
    centre.SetFloat(kSphereRadius, 0.1f * wide + 0.9f * centre.Float(kSphereRadius));
    effect.minEmitPerTick = RoundToInt(effect.paramA * (effect.GetKind() == kAntimagic ? 24.0f : 6.0f));
    // A running sum that forgets 30% per call: under a steady movement m it settles near m / 0.3,
    // and it dies away over several ticks after a stop.
    const CVector3 velocity = CVector3::Add(CVector3::Scale(AnchorVector(motion, 0), 0.7f), effect.movement);
    SetAnchorVector(motion, 0, velocity);
    const float speed = velocity.Length();
    centre.SetFloat(kSphereSpeed, speed < kSphereStill ? 0.0f : speed);
    return true;
}

// Index 0 refreshes the anchors and the sprites after it reuse them, so the smoothing runs once
// however many are born. If there was never a carrier the anchors are missing and the later
// indices are refused as well.
int SphereInit(CParticle& effect, SParticleSprite& sprite, int32_t index) {
    if (index == 0 && !FollowCarrier(effect))
        return 0;
    if (effect.anchors.size() < 2)
        return 0;
    const ETypeID kind = effect.GetKind();
    StartWhite(sprite);
    // One sprite in eleven is oversized, by a range that depends on the kind.
    if (RandomMod(11) != 0)
        sprite.motion[6] = RandomIn(0.7f, 1.3f);
    else if (kind == kAntimagic)
        sprite.motion[6] = RandomIn(2.5f, 3.5f);
    else if (kind == kSphereElectricity)
        sprite.motion[6] = RandomIn(3.5f, 4.5f);
    else
        sprite.motion[6] = RandomIn(1.5f, 2.5f);
    const CVector3 d = RandomInUnitBall();
    const float length = d.Length();
    const float radius = effect.anchors[0].Float(kSphereRadius);
    // Scaling by the length moves the random point onto a shell at 0.65 of the radius; a point
    // exactly at the centre stays there.
    CVector3 offset = length > 0.0f ? CVector3::Scale(d, 0.65f * radius / length) : CVector3{};
    sprite.frame = static_cast<int32_t>(RandomMod(11));
    sprite.life = effect.spriteLife;
    sprite.frameTimer = 1;
    offset = Flattened(effect, offset);
    SetMotionVector(sprite, 0, offset);
    sprite.position = CVector3::Add(CVector3::Add(effect.lastEmitterPos, AnchorVector(effect.anchors[0], 0)), offset);
    // SphereUpdate works out the real size, so a new sprite shows nothing until its first update.
    sprite.size = 0.0f;
    return 1;
}

// Turns the stored offset about the vertical axis and keeps it, but applies the flattening to a
// copy. Storing the flattened result would add the shift again every tick.
int SphereUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (effect.anchors.size() < 2 || !CountDownLife(sprite))
        return 0;
    sprite.frame = (sprite.frame + 1) % std::max(effect.frameCount, 1);
    const SParticleAnchor& turn = effect.anchors[1];
    const float c = turn.Float(6);
    const float s = turn.Float(7);
    CVector3 offset = MotionVector(sprite, 0);
    offset = {offset.x * c - offset.y * s, offset.x * s + offset.y * c, offset.z};
    SetMotionVector(sprite, 0, offset);
    const CVector3 drawn = Flattened(effect, offset);
    sprite.position = CVector3::Add(CVector3::Add(effect.lastEmitterPos, AnchorVector(effect.anchors[0], 0)), drawn);
    const ETypeID kind = effect.GetKind();
    float weight = 0.0f;
    float k = 1.0f;
    if (kind == kAntimagic) {
        // The index is the life left, so the table is read from its end backwards. Antimagic holds
        // 0.03 down to life 3, then shrinks to 0.02 and 0.015; the other kinds also swell in, from
        // 0.01 at life 15 to 0.035 at 12.
        weight = ClampedEntry(kAntimagicWeight, sprite.life);
    } else {
        weight = ClampedEntry(kSphereWeight, sprite.life);
        k = kind == kSphereAcid ? 1.6f : kind == kSphereFire ? 2.0f : 1.0f;
    }
    // For an acid sphere of radius 2 with factor 1 and weight 0.035 this gives 2 * 0.035 * 1.6 =
    // 0.112.
    sprite.size = effect.anchors[0].Float(kSphereRadius) * sprite.motion[6] * weight * k;
    return 1;
}

} // namespace

// Binds the callbacks for a kind handled here; for another it answers false and leaves the effect
// as it was. Gas and the spheres take the default anchor step: gas anchors stay fixed, and the
// spheres refresh theirs from SphereInit.
bool ApplyAuraKind(CParticle& effect, ETypeID kind) {
    switch (kind) {
    case kHealing:
    case kCasting:
        return SetBehaviour(effect, SpiralInit, SpiralUpdate, SpiralAnchor);
    case kBanshee:
        return SetBehaviour(effect, BansheeInit, BansheeUpdate, BansheeAnchor);
    case kBlueGas:
        return SetBehaviour(effect, GasInit, GasUpdate);
    case kLink:
        return SetBehaviour(effect, LinkInit, LinkUpdate, LinkAnchor);
    case kSphereAcid:
    case kSphereElectricity:
    case kSphereFire:
    case kAntimagic:
        return SetBehaviour(effect, SphereInit, SphereUpdate);
    default:
        return false;
    }
}
