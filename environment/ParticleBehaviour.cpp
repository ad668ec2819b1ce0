/*
 * Supplies the steps from which particle behaviours are put together. An init callback clears a
 * pooled sprite, draws its random values and packs vectors into motion slots; an update callback
 * counts life down, steps the frame and fades. The sole shared state is the global generator, so
 * adding, dropping or reordering a draw changes every later value. SetBehaviour ties a family's
 * callbacks to an effect, and the emitting flag is how an anchor step ends the spawning.
 */
#include "environment/ParticleBehaviour.h"

#include "core/IsaacRandom.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>

namespace particle {

float RandomFraction() {
    return static_cast<float>(static_cast<double>(GetIsaacRandom().Next()) / 4294967296.0);
}

float RandomIn(float low, float high) {
    return GetIsaacRandom().NextBetween(low, high);
}

uint32_t RandomMod(uint32_t n) {
    // Drawn before n is tested, so a call with 0 still uses up one generator value.
    const uint32_t value = GetIsaacRandom().Next();
    return n == 0 ? 0u : value % n;
}

CVector3 RandomVector(float low, float high) {
    const float x = RandomIn(low, high);
    const float y = RandomIn(low, high);
    const float z = RandomIn(low, high);
    return {x, y, z};
}

CVector3 RandomInUnitBall(int maxDraws) {
    CVector3 point = RandomVector(-1.0f, 1.0f);
    for (int draw = 1; draw < maxDraws && CVector3::Dot(point, point) >= 1.0f; ++draw)
        point = RandomVector(-1.0f, 1.0f);
    return point;
}

// Position and size are left alone, so an init step must set both itself.
void StartSprite(SParticleSprite& sprite) {
    sprite.colour = kOpaqueWhite;
    sprite.motion = {};
    sprite.state = 0;
    sprite.frame = 0;
    sprite.frameTimer = 0;
    sprite.life = 0;
}

bool CountDownLife(SParticleSprite& sprite) {
    // A life of n survives n - 1 updates; 1, 0 or less ends at the next one.
    return --sprite.life > 0;
}

bool StepFrame(SParticleSprite& sprite, int32_t delay) {
    // A timer of 0 or 1 steps at once, so a delay of 1 moves the frame every tick.
    if (--sprite.frameTimer > 0)
        return false;
    ++sprite.frame;
    sprite.frameTimer = delay;
    return true;
}

bool StepFrameWithin(SParticleSprite& sprite, const CParticle& effect) {
    // The frame limit is tested only on ticks when the frame moves.
    if (!StepFrame(sprite, effect.param))
        return true;
    return sprite.frame < effect.frameCount;
}

void StopEmitting(CParticle& effect) {
    effect.flags &= ~CParticle::kEmitting;
}

bool IsEmitting(const CParticle& effect) {
    return (effect.flags & CParticle::kEmitting) != 0;
}

void NoAnchorUpdate(CParticle& /*effect*/, SParticleAnchor& /*anchor*/) {}

bool SetBehaviour(CParticle& effect, CParticle::InitSpriteFn init, CParticle::UpdateSpriteFn update,
                  CParticle::UpdateAnchorFn anchor) {
    effect.initSprite = init;
    effect.updateSprite = update;
    effect.updateAnchor = anchor;
    return true;
}

int32_t RoundToInt(float value) {
    return SaturatingCast<int32_t>(std::nearbyint(value));
}

uint32_t WhiteWithAlpha(int32_t alpha) {
    return (static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24) | kWhiteBits;
}

int32_t AlphaOf(uint32_t colour) {
    return static_cast<int32_t>(colour >> 24);
}

void SetAlpha(SParticleSprite& sprite, int32_t alpha) {
    sprite.colour = (sprite.colour & kWhiteBits) | (static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24);
}

void Fade(SParticleSprite& sprite, int32_t n) {
    // The colour is rebuilt as white, so a tinted sprite loses its tint here; SetAlpha keeps it.
    sprite.colour = WhiteWithAlpha(AlphaOf(sprite.colour) - n);
}

CVector3 AnchorVector(const SParticleAnchor& anchor, int first) {
    return {anchor.Float(first), anchor.Float(first + 1), anchor.Float(first + 2)};
}

void SetAnchorVector(SParticleAnchor& anchor, int first, const CVector3& value) {
    anchor.SetFloat(first, value.x);
    anchor.SetFloat(first + 1, value.y);
    anchor.SetFloat(first + 2, value.z);
}

CVector3 MotionVector(const SParticleSprite& sprite, int first) {
    const auto at = [&](int i) { return sprite.motion[static_cast<size_t>(i)]; };
    return {at(first), at(first + 1), at(first + 2)};
}

void SetMotionVector(SParticleSprite& sprite, int first, const CVector3& value) {
    sprite.motion[static_cast<size_t>(first)] = value.x;
    sprite.motion[static_cast<size_t>(first + 1)] = value.y;
    sprite.motion[static_cast<size_t>(first + 2)] = value.z;
}

CVector3 Normalise(const CVector3& v) {
    const float length = v.Length();
    return length > 0.0f ? CVector3::Divide(v, length) : CVector3{};
}

float SurfaceHeight(const CParticle& effect, float x, float y) {
    CWorld* world = effect.GetWorld();
    return world ? world->GetSurfaceHeight(x, y) : 0.0f;
}

} // namespace particle
