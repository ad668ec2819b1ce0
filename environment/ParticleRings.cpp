// Ring, teleport and modifier behaviours. A ground ring of ten points grows
// from its centre (or, with a negative size, closes into it) along the
// ground, shedding sparks; a teleport cloud rises away or settles in; a
// modifier circles its carrier with the symbol of its kind and sparks. The
// alpha tables are indexed by counters that keep running while the last
// sprites still live, so every lookup holds at the table's ends. Nothing
// here reads outside data; every random value comes from the global
// generator in the order the steps run.

#include "environment/ParticleFamiliesA.h"

#include "environment/Particle.h"
#include "environment/ParticleBehaviour.h"
#include "world/Object3D.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace particle;

namespace {

constexpr ETypeID kRing = 8216;
constexpr ETypeID kTeleport = 8217;
constexpr ETypeID kFirstModifier = 8219;
constexpr ETypeID kLastModifier = 8230;

// Anchor counters live in the last word.
constexpr int kCounter = 13;
constexpr int kPoint = 0;
constexpr int kPrevious = 3;
constexpr int kDirection = 6;

constexpr std::array<float, 15> kRingScale = {0.0f,   0.025f, 0.056f, 0.092f, 0.136f, 0.188f, 0.251f, 0.326f,
                                              0.417f, 0.525f, 0.656f, 0.812f, 1.0f,   1.0f,   1.0f};
constexpr std::array<int32_t, 15> kRingAlpha = {0, 128, 255, 255, 255, 255, 255, 255, 255, 160, 80, 32, 0, 0, 0};
constexpr std::array<int32_t, 12> kModifierSparkAlpha = {0, 32, 64, 128, 255, 207, 159, 111, 63, 15, 0, 0};
constexpr std::array<int32_t, 13> kModifierGrowAlpha = {0, 32, 64, 128, 255, 255, 255, 255, 255, 255, 255, 128, 0};
constexpr std::array<int32_t, 13> kModifierShrinkAlpha = {0, 128, 255, 255, 255, 255, 255, 255, 192, 128, 64, 32, 0};

int32_t Counter(const CParticle& effect) {
    return effect.anchors.empty() ? 0 : effect.anchors[0].Int(kCounter);
}

// A spark on a random anchor's last step: m[0..2] a point between its
// previous and its current point. Answers the anchor.
const SParticleAnchor& StartSpark(CParticle& effect, SParticleSprite& sprite) {
    const SParticleAnchor& anchor = effect.anchors[RandomMod(static_cast<uint32_t>(effect.anchors.size()))];
    const float u = RandomFraction();
    const CVector3 point = AnchorVector(anchor, kPoint);
    const CVector3 previous = AnchorVector(anchor, kPrevious);
    SetMotionVector(sprite, 0, CVector3::Add(CVector3::Scale(point, u), CVector3::Scale(previous, 1.0f - u)));
    sprite.position = previous;
    return anchor;
}

// Sparks slow down, shrink and fade.
void MoveSpark(SParticleSprite& sprite) {
    const CVector3 offset = CVector3::Scale(MotionVector(sprite, 3), 0.9f);
    SetMotionVector(sprite, 3, offset);
    sprite.position = CVector3::Add(MotionVector(sprite, 0), offset);
    sprite.size *= 0.9f;
    Fade(sprite, 48);
}

// ---- Ring (8216) ----
//
// Ten anchors: [0..2] the point, [3..5] the previous point, [6..8] the
// direction, [13] a countdown from 14. Sprites: markers (frame 0, `state`
// their anchor) and sparks.
constexpr int32_t kRingFirstTick = 13;
constexpr size_t kRingSteps = 14;

void RingAnchor(CParticle& effect, SParticleAnchor& anchor) {
    const int32_t n = anchor.Int(kCounter) - 1;
    anchor.SetInt(kCounter, n);
    if (n < 0) {
        StopEmitting(effect);
        return;
    }
    SetAnchorVector(anchor, kPrevious, AnchorVector(anchor, kPoint));
    const float f = effect.paramA >= 0.0f ? ClampedEntry(kRingScale, static_cast<int64_t>(kRingSteps) - n)
                                          : ClampedEntry(kRingScale, n);
    CVector3 point =
        CVector3::Add(effect.lastEmitterPos, CVector3::Scale(AnchorVector(anchor, kDirection), effect.paramA * f));
    point.z = SurfaceHeight(effect, point.x, point.y) + 1.0f;
    SetAnchorVector(anchor, kPoint, point);
    const float a6 = anchor.Float(6);
    const float a7 = anchor.Float(7);
    anchor.SetFloat(6, 0.95f * a6 + 0.31225f * a7);
    anchor.SetFloat(7, 0.95f * a7 - 0.31225f * a6);
    if (anchor.Float(3) == 0.0f && anchor.Float(4) == 0.0f)
        SetAnchorVector(anchor, kPrevious, point);
}

int RingInit(CParticle& effect, SParticleSprite& sprite, int32_t index) {
    if (effect.anchors.empty())
        return 0;
    StartSprite(sprite);
    sprite.colour = WhiteWithAlpha(ClampedEntry(kRingAlpha, Counter(effect)));
    sprite.life = effect.spriteLife;
    sprite.frame = 1;
    sprite.frameTimer = effect.param;
    if (Counter(effect) == kRingFirstTick && index < static_cast<int32_t>(effect.anchors.size())) {
        sprite.position = AnchorVector(effect.anchors[static_cast<size_t>(index)], kPoint);
        sprite.size = 0.2f;
        sprite.frame = 0;
        sprite.state = index;
        return 1;
    }
    sprite.life = 5;
    StartSpark(effect, sprite);
    SetMotionVector(sprite, 3, RandomVector(-0.1f, 0.1f));
    sprite.size = 0.1f;
    return 1;
}

int RingUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    if (sprite.frame == 0) {
        SetAlpha(sprite, ClampedEntry(kRingAlpha, Counter(effect)));
        const size_t at = std::min(static_cast<size_t>(std::max(sprite.state, 0)), effect.anchors.size() - 1);
        sprite.position = AnchorVector(effect.anchors[at], kPoint);
        sprite.size = 0.2f;
        return 1;
    }
    if (!StepFrameWithin(sprite, effect))
        return 0;
    MoveSpark(sprite);
    return 1;
}

// ---- Teleport (8217) ----
//
// One anchor: [13] ticks since the start. Sprite motion: [0] the height
// factor per tick, [2] the height above the start, [3] the size it shows;
// `state` the alpha change per tick (-19 leaving, +19 arriving).
constexpr int32_t kTeleportEmitTicks = 35;

void TeleportAnchor(CParticle& effect, SParticleAnchor& anchor) {
    anchor.SetInt(kCounter, anchor.Int(kCounter) + 1);
    if (anchor.Int(kCounter) > kTeleportEmitTicks)
        StopEmitting(effect);
}

int TeleportInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartSprite(sprite);
    sprite.life = effect.spriteLife;
    sprite.frameTimer = effect.param;
    const float r = std::fabs(effect.paramA);
    const float u = RandomFraction();
    // A radius fraction that favours the centre.
    const float l = u * (u + 1.0f) / 2.0f;
    const float angle = RandomIn(0.0f, kTwoPi);
    const float height = RandomIn(-0.4f, 0.4f);
    sprite.position =
        CVector3::Add(effect.lastEmitterPos, {r * l * std::sin(angle), r * l * std::cos(angle), r * height});
    sprite.size = 0.0f;
    sprite.motion[3] = (2.0f - l) * 0.2f;
    // The low tiles 0..3 go mostly to the outer sprites.
    const float v = RandomFraction();
    sprite.frame = l < v ? 4 + static_cast<int32_t>(RandomMod(12)) : static_cast<int32_t>(RandomMod(4));
    const float g = r * (4.0f - l);
    if (effect.paramA > 0.0f) {
        sprite.motion[0] = 1.2f;
        sprite.state = -19;
        sprite.motion[2] = 0.15f * g;
    } else {
        sprite.colour = kWhiteBits;
        sprite.motion[0] = 0.8333333f;
        sprite.state = 19;
        sprite.motion[2] = 2.25f * g;
    }
    sprite.position.z += sprite.motion[2];
    return 1;
}

int TeleportUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    // Frames 0..3 and 4..15 each loop on themselves.
    if (--sprite.frameTimer <= 0) {
        sprite.frameTimer = effect.param;
        if (sprite.frame == 3)
            sprite.frame = 0;
        else if (sprite.frame >= 15)
            sprite.frame = 4;
        else
            ++sprite.frame;
    }
    const float above = sprite.motion[2];
    sprite.position.z = sprite.position.z - above + above * sprite.motion[0];
    sprite.motion[2] = above * sprite.motion[0];
    sprite.size = sprite.life == 1 ? 0.0f : sprite.motion[3];
    SetAlpha(sprite, AlphaOf(sprite.colour) + sprite.state);
    return 1;
}

// ---- Modifier (8219..8230) ----
//
// Anchors (made by the first sprite): [0..2] the point, [3..5] the previous
// point, [6..8] the offset from the emitter, [13] the tick counter. The
// anchors' height above the emitter is kept in emitBoxMin.x. Symbols show
// tiles 0..11 (the kind's own), sparks tiles 12..15.
constexpr int32_t kSparkTile = 12;
constexpr int32_t kSymbolLife = 25;
constexpr int32_t kModifierEmitTicks = 9;
constexpr float kCloseIn = 0.71428573f;
constexpr float kSpreadOut = 1.4f;
constexpr float kSmallStart = 0.043478262f;
// A random offset that lies along the axis is drawn again, this many times at most.
constexpr int kOffsetDraws = 64;

CVector3 ModifierAxis(const CParticle& effect, ETypeID kind) {
    if (kind <= 8222)
        return {0.0f, 0.0f, 1.0f};
    if (kind <= 8226)
        return effect.GetCarrier() ? effect.GetCarrier()->localOrientation.GetAxisY() : CVector3{0.0f, 1.0f, 0.0f};
    return {};
}

bool BuildModifier(CParticle& effect) {
    if (!effect.GetCarrier())
        return false;
    const ETypeID kind = effect.GetKind();
    const int32_t n = std::max(1, SaturatingCast<int32_t>(std::fabs(effect.paramA) * 10.0f));
    float r = 0.0f;
    effect.GetCarrierBounds(r);
    const float d = 2.0f * r;
    float raise = r;
    if (kind == 8220 || kind == 8221)
        raise = r + 0.4f * d;
    else if (kind == 8222)
        raise = r - 0.4f * d;
    effect.emitBoxMin.x = raise;
    const CVector3 axis = ModifierAxis(effect, kind);
    effect.anchors.assign(static_cast<size_t>(n), SParticleAnchor{});
    for (SParticleAnchor& anchor : effect.anchors) {
        CVector3 v;
        for (int draw = 0; draw < kOffsetDraws && v.Length() == 0.0f; ++draw) {
            v = RandomVector(-1.0f, 1.0f);
            v = CVector3::Subtract(v, CVector3::Scale(axis, CVector3::Dot(v, axis)));
        }
        if (v.Length() == 0.0f)
            v = {1.0f, 0.0f, 0.0f};
        v = CVector3::Scale(Normalise(v), d);
        if (effect.paramA < 0.0f)
            v = CVector3::Scale(v, kSmallStart);
        SetAnchorVector(anchor, kDirection, v);
        CVector3 point = CVector3::Add(effect.lastEmitterPos, v);
        point.z += raise;
        SetAnchorVector(anchor, kPoint, point);
        SetAnchorVector(anchor, kPrevious, point);
    }
    return true;
}

int ModifierInit(CParticle& effect, SParticleSprite& sprite, int32_t index) {
    StartSprite(sprite);
    sprite.life = effect.spriteLife;
    sprite.frameTimer = effect.param;
    if (effect.anchors.empty() && !BuildModifier(effect))
        return 0;
    const int32_t counter = Counter(effect);
    SetAlpha(sprite, ClampedEntry(kModifierSparkAlpha, counter));
    if (counter == 0 && index < static_cast<int32_t>(effect.anchors.size())) {
        sprite.frame = effect.GetKind() - kFirstModifier;
        sprite.state = index;
        sprite.position = AnchorVector(effect.anchors[static_cast<size_t>(index)], kPoint);
        sprite.size = effect.paramA >= 0.0f ? 0.125f : 0.2f;
        sprite.life = kSymbolLife;
        return 1;
    }
    StartSpark(effect, sprite);
    sprite.frame = kSparkTile + static_cast<int32_t>(RandomMod(4));
    sprite.life = 5;
    SetMotionVector(sprite, 3, RandomVector(-0.04f, 0.04f));
    sprite.size = 0.06f;
    return 1;
}

int ModifierUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    if (sprite.frame < kSparkTile) {
        const size_t at = std::min(static_cast<size_t>(std::max(sprite.state, 0)), effect.anchors.size() - 1);
        const SParticleAnchor& anchor = effect.anchors[at];
        sprite.position = AnchorVector(anchor, kPoint);
        if (effect.paramA >= 0.0f) {
            sprite.size *= 1.07f;
            SetAlpha(sprite, ClampedEntry(kModifierGrowAlpha, anchor.Int(kCounter)));
        } else {
            sprite.size *= 0.934579372f;
            SetAlpha(sprite, ClampedEntry(kModifierShrinkAlpha, anchor.Int(kCounter)));
        }
        return 1;
    }
    if (StepFrame(sprite, effect.param) && sprite.frame >= effect.frameCount)
        sprite.frame = kSparkTile;
    MoveSpark(sprite);
    return 1;
}

void ModifierAnchor(CParticle& effect, SParticleAnchor& anchor) {
    const int32_t old = anchor.Int(kCounter);
    anchor.SetInt(kCounter, old + 1);
    if (old > kModifierEmitTicks) {
        StopEmitting(effect);
        return;
    }
    SetAnchorVector(anchor, kPrevious, AnchorVector(anchor, kPoint));
    const CVector3 offset = AnchorVector(anchor, kDirection);
    CVector3 point = CVector3::Add(effect.lastEmitterPos, offset);
    point.z += effect.emitBoxMin.x;
    SetAnchorVector(anchor, kPoint, point);
    SetAnchorVector(anchor, kDirection, CVector3::Scale(offset, effect.paramA >= 0.0f ? kCloseIn : kSpreadOut));
}

} // namespace

bool ApplyRingKind(CParticle& effect, ETypeID kind) {
    if (kind == kRing)
        return SetBehaviour(effect, RingInit, RingUpdate, RingAnchor);
    if (kind == kTeleport)
        return SetBehaviour(effect, TeleportInit, TeleportUpdate, TeleportAnchor);
    if (kind >= kFirstModifier && kind <= kLastModifier)
        return SetBehaviour(effect, ModifierInit, ModifierUpdate, ModifierAnchor);
    return false;
}
