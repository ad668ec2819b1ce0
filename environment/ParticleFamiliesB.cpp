#include "environment/ParticleFamiliesB.h"

#include "core/IsaacRandom.h"
#include "environment/Particle.h"
#include "world/World.h"

#include <algorithm>

namespace particle_families {

namespace {

// Draws of a random point in the ball or the disc before the last is taken as it is.
constexpr int kPointDraws = 10;

} // namespace

float Fraction() {
    // The top 24 bits fill a float's mantissa exactly, so 1.0 never comes out.
    return static_cast<float>(GetIsaacRandom().Next() >> 8) * (1.0f / 16777216.0f);
}

float Range(float a, float b) {
    return a + Fraction() * (b - a);
}

uint32_t Below(uint32_t n) {
    return n == 0 ? 0u : GetIsaacRandom().Next() % n;
}

uint32_t Draw() {
    return GetIsaacRandom().Next();
}

void ClearSprite(SParticleSprite& sprite) {
    sprite.position = {};
    sprite.size = 0.0f;
    sprite.motion = {};
    sprite.frame = 0;
    sprite.frameTimer = 0;
    sprite.life = 0;
    sprite.state = 0;
    sprite.colour = 0;
}

uint32_t WithAlpha(uint32_t colour, int32_t alpha) {
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
    return (colour & 0x00FFFFFFu) | (a << 24);
}

CVector3 RandomInBall() {
    CVector3 point;
    for (int draw = 0; draw < kPointDraws; ++draw) {
        point.x = Range(-1.0f, 1.0f);
        point.y = Range(-1.0f, 1.0f);
        point.z = Range(-1.0f, 1.0f);
        if (CVector3::Dot(point, point) < 1.0f)
            break;
    }
    return point;
}

CVector3 RandomInDisc() {
    CVector3 point;
    for (int draw = 0; draw < kPointDraws; ++draw) {
        point.x = Range(-1.0f, 1.0f);
        point.y = Range(-1.0f, 1.0f);
        if (point.x * point.x + point.y * point.y < 1.0f)
            break;
    }
    return point;
}

CVector3 Normalised(const CVector3& v) {
    const float length = v.Length();
    return length > 0.0f ? CVector3::Divide(v, length) : CVector3{};
}

CVector3 AnchorPoint(const SParticleAnchor& anchor, int index) {
    return {anchor.Float(index), anchor.Float(index + 1), anchor.Float(index + 2)};
}

void SetAnchorPoint(SParticleAnchor& anchor, int index, const CVector3& point) {
    anchor.SetFloat(index, point.x);
    anchor.SetFloat(index + 1, point.y);
    anchor.SetFloat(index + 2, point.z);
}

CVector3 MotionPoint(const SParticleSprite& sprite, int index) {
    const size_t i = static_cast<size_t>(index);
    return {sprite.motion[i], sprite.motion[i + 1], sprite.motion[i + 2]};
}

void SetMotionPoint(SParticleSprite& sprite, int index, const CVector3& point) {
    const size_t i = static_cast<size_t>(index);
    sprite.motion[i] = point.x;
    sprite.motion[i + 1] = point.y;
    sprite.motion[i + 2] = point.z;
}

float SurfaceHeight(const CParticle& effect, float x, float y) {
    CWorld* world = effect.GetWorld();
    return world ? world->GetSurfaceHeight(x, y) : 0.0f;
}

void StopAndDetach(CParticle& effect) {
    effect.flags &= ~(CParticle::kEmitting | CParticle::kKeepAlive);
    if (effect.GetCarrier() && effect.refCount > 1)
        effect.SetCarrier(nullptr);
}

} // namespace particle_families
