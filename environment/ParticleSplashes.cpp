// Hit splash and spray behaviours: droplets from atlas frames 12..15 of the
// weather's atlas. A hit splash sprays from the body part that was struck in
// as many directions as the hit was strong, for six ticks, then lets go of
// its carrier; a spray burst throws one handful in its first tick and its
// drops fall until they pass below height 0. Nothing here reads outside
// data; every random value comes from the global generator in the order the
// steps run.

#include "environment/ParticleFamiliesA.h"

#include "environment/Particle.h"
#include "environment/ParticleBehaviour.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace particle;

namespace {

// ---- Hit splash (8207, 8241..8243) ----
//
// Anchors: [0..2] a spray direction, [12] tick counter (negative until the
// first sprite sets the splash up), anchor 0's [13] the atlas frame. The
// creator sets paramD (the hit's strength, 0.1..1) and paramE (drop size).
// Sprite motion: [0] drag, [1] shrink, [6..8] velocity.
constexpr int kSplashTicks = 12;
constexpr int kSplashFrame = 13;
// The splash emits while its counter stays at or below this.
constexpr int32_t kSplashEmitTicks = 5;
constexpr std::array<int32_t, 5> kSplashAlpha = {0, 64, 128, 192, 255};

void SetUpSplash(CParticle& effect) {
    const int32_t directions = std::max(1, RoundToInt(effect.paramD * 8.0f));
    effect.param = directions;
    effect.minEmitPerTick = directions * 10;
    effect.anchors.resize(static_cast<size_t>(directions));
    for (SParticleAnchor& anchor : effect.anchors) {
        SetAnchorVector(anchor, 0, Normalise(RandomInUnitBall()));
        anchor.SetInt(kSplashTicks, 0);
    }
}

int SplashInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    if (effect.anchors.empty())
        return 0;
    if (effect.anchors[0].Int(kSplashTicks) < 0)
        SetUpSplash(effect);
    StartSprite(sprite);
    sprite.life = effect.spriteLife;
    sprite.frame = effect.anchors[0].Int(kSplashFrame);
    const CVector3 jitter = RandomVector(-0.03f, 0.03f);
    const SParticleAnchor& spray = effect.anchors[RandomMod(static_cast<uint32_t>(effect.anchors.size()))];
    const CVector3 v = CVector3::Scale(CVector3::Add(jitter, AnchorVector(spray, 0)), effect.paramA);
    sprite.position = effect.lastEmitterPos;
    sprite.size = effect.paramE;
    // A drop with no direction at all has no speed either.
    const float length = v.Length();
    float speed = length > 0.0f ? effect.paramA / length / 6.0f : 0.0f;
    if (RandomMod(8) == 0)
        speed *= 1.5f;
    sprite.motion[0] = 0.9f;
    sprite.motion[1] = 0.8f;
    const CVector3 velocity = CVector3::Scale(v, speed);
    SetMotionVector(sprite, 6, velocity);
    sprite.position = CVector3::Add(sprite.position, CVector3::Scale(velocity, RandomFraction()));
    return 1;
}

int SplashUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    sprite.colour = WhiteWithAlpha(ClampedEntry(kSplashAlpha, sprite.life));
    CVector3 velocity = MotionVector(sprite, 6);
    sprite.position = CVector3::Add(sprite.position, velocity);
    sprite.size *= sprite.motion[1];
    velocity = CVector3::Scale(velocity, sprite.motion[0]);
    velocity.z -= effect.paramA * 0.05f;
    SetMotionVector(sprite, 6, velocity);
    return 1;
}

void SplashAnchor(CParticle& effect, SParticleAnchor& anchor) {
    anchor.SetInt(kSplashTicks, anchor.Int(kSplashTicks) + 1);
    if (anchor.Int(kSplashTicks) > kSplashEmitTicks) {
        StopEmitting(effect);
        effect.SetCarrier(nullptr);
    }
}

// ---- Spray burst (8244..8247) ----
//
// Anchors: [3] spread a, [4] direction angle b, [12] tick counter. Sprite
// motion: [0] growth, [1] floor speed, [2] gravity step, [6..8] velocity.
constexpr int kBurstSpread = 3;
constexpr int kBurstAngle = 4;
constexpr int kBurstTicks = 12;
constexpr int32_t kBurstFrame = 12;

void BurstAnchor(CParticle& effect, SParticleAnchor& anchor) {
    if (anchor.Int(kBurstTicks) == 0) {
        anchor.SetFloat(kBurstSpread, RandomIn(0.1f, 0.3f));
        anchor.SetFloat(kBurstAngle, RandomIn(0.0f, 6.0f));
    } else {
        StopEmitting(effect);
        effect.SetCarrier(nullptr);
    }
    anchor.SetInt(kBurstTicks, anchor.Int(kBurstTicks) + 1);
}

int BurstInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    if (effect.anchors.empty())
        return 0;
    StartSprite(sprite);
    sprite.frame = kBurstFrame;
    sprite.position = effect.lastEmitterPos;
    sprite.size = RandomIn(0.1f, 0.2f);
    const SParticleAnchor& jet = effect.anchors[RandomMod(4) % effect.anchors.size()];
    const float a = jet.Float(kBurstSpread);
    const float t = a + RandomIn(-a / 2.0f, a / 2.0f);
    const float b = jet.Float(kBurstAngle);
    SetMotionVector(sprite, 6, {t * std::sin(b), t * std::cos(b), 0.0f});
    sprite.motion[0] = 1.0f;
    sprite.motion[2] = RandomIn(-0.18f, -0.06f);
    sprite.motion[1] = RandomIn(-0.6f, -0.2f);
    return 1;
}

int BurstUpdate(CParticle& /*effect*/, SParticleSprite& sprite) {
    if (sprite.position.z < 0.0f)
        return 0;
    CVector3 velocity = MotionVector(sprite, 6);
    sprite.position = CVector3::Add(sprite.position, velocity);
    sprite.size *= sprite.motion[0];
    velocity.z = std::max(velocity.z + sprite.motion[2], sprite.motion[1]);
    SetMotionVector(sprite, 6, velocity);
    return 1;
}

} // namespace

bool ApplySplashKind(CParticle& effect, ETypeID kind) {
    switch (kind) {
    case 8207:
    case 8241:
    case 8242:
    case 8243:
        return SetBehaviour(effect, SplashInit, SplashUpdate, SplashAnchor);
    case 8244:
    case 8245:
    case 8246:
    case 8247:
        return SetBehaviour(effect, BurstInit, BurstUpdate, BurstAnchor);
    default:
        return false;
    }
}
