// Trail and smoke behaviours: sprites left behind by moving emitters (fire
// balls, arrows, acid rays), smoke that rises, thins and drifts with the
// wind, a volcano's embers and puffs, and a poison fog laid on the ground in
// one go. Trail sprites scatter over the stretch the emitter covered in the
// tick. Nothing here reads outside data; every random value comes from the
// global generator in the order the steps run.

#include "environment/ParticleFamiliesA.h"

#include "environment/Particle.h"
#include "environment/ParticleBehaviour.h"
#include "environment/ParticleManager.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace particle;

namespace {

constexpr ETypeID kFireBall = 8192;
constexpr ETypeID kCampFire = 8193;
constexpr ETypeID kFire = 8195;
constexpr ETypeID kSmoke = 8196;
constexpr ETypeID kVulcanSmoke = 8197;
constexpr ETypeID kPoisonFog = 8199;
constexpr ETypeID kPoisonFog2 = 8200;
constexpr ETypeID kSmokeLine = 8208;
constexpr ETypeID kFireArrow = 8209;
constexpr ETypeID kAcidRay = 8210;
constexpr ETypeID kRikArrow = 8270;

// Emitter travel at or below this counts as standing still for a trail.
constexpr float kTrailStill = 0.00001f;

// A moving emitter's scatter across its path: a random amount along the side
// axis plus one along the path normal.
CVector3 Across(const CParticle& effect, float sideLow, float sideHigh, float normalLow, float normalHigh) {
    const float side = RandomIn(sideLow, sideHigh);
    const float normal = RandomIn(normalLow, normalHigh);
    return CVector3::Add(CVector3::Scale(effect.sideAxis, side), CVector3::Scale(effect.pathNormal, normal));
}

// ---- FireBall: a bright core each tick and sparks that drift back to the path ----

int FireBallInit(CParticle& effect, SParticleSprite& sprite, int32_t index) {
    StartSprite(sprite);
    sprite.frame = 0;
    sprite.life = effect.spriteLife;
    sprite.frameTimer = effect.param;
    sprite.position = effect.lastEmitterPos;
    const float h = effect.paramA * 0.5f;
    float t = 0.0f;
    if (index == 0) {
        sprite.size = effect.paramA * 1.2f;
        sprite.state = 1;
    } else {
        sprite.size = h;
        t = RandomIn(-1.0f, 0.0f);
    }
    if (effect.movedDistance > kTrailStill) {
        sprite.position = CVector3::Add(sprite.position, CVector3::Scale(effect.movement, t));
        const CVector3 v = Across(effect, effect.emitBoxMin.x - h, effect.emitBoxMax.x + h, effect.emitBoxMin.y - h,
                                  effect.emitBoxMax.y + h);
        SetMotionVector(sprite, 0, v);
        if (sprite.state == 0)
            sprite.position = CVector3::Add(sprite.position, v);
    }
    return 1;
}

int FireBallUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite) || !StepFrameWithin(sprite, effect))
        return 0;
    sprite.size *= effect.paramC;
    CVector3 v = MotionVector(sprite, 0);
    if (sprite.state == 1) {
        sprite.size *= 0.5f;
        sprite.state = 0;
    } else {
        sprite.position = CVector3::Subtract(sprite.position, v);
    }
    v = CVector3::Scale(v, 0.95f);
    sprite.position = CVector3::Add(sprite.position, v);
    SetMotionVector(sprite, 0, v);
    return 1;
}

// ---- Smoke: rises, grows and drifts with the wind from frame 7 on ----

// Motion: [0..2] the drift of the first frames, [8] the rise per tick.
constexpr size_t kRise = 8;
// Past this frame Fire and SmokeLine end; the others thin out.
constexpr int32_t kLastDenseFrame = 7;

int SmokeInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartSprite(sprite);
    sprite.life = effect.spriteLife;
    sprite.frame = effect.GetKind() == kSmoke ? 8 : 0;
    sprite.frameTimer = effect.param;
    sprite.size = effect.paramA;
    float d = 0.0f;
    if (RandomMod(100) < 40) {
        sprite.size = effect.paramA * 0.5f;
        d = effect.paramA * 0.3f;
    }
    const float vx = RandomIn(effect.emitBoxMin.x - d, effect.emitBoxMax.x + d) * 0.5f;
    const float vy = RandomIn(effect.emitBoxMin.y - d, effect.emitBoxMax.y + d) * 0.5f;
    SetMotionVector(sprite, 0, {vx, vy, 0.0f});
    const CVector3& from = effect.lastEmitterPos;
    sprite.position = {from.x + vx, from.y + vy, from.z + RandomIn(0.0f, effect.paramB)};
    sprite.motion[kRise] = effect.paramB;
    return 1;
}

int SmokeUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    if (--sprite.frameTimer <= 0) {
        if (++sprite.frame >= effect.frameCount)
            return 0;
        sprite.frameTimer = effect.param;
        if (sprite.frame > kLastDenseFrame) {
            const ETypeID kind = effect.GetKind();
            if (kind == kFire || kind == kSmokeLine)
                return 0;
            sprite.frameTimer = effect.param * 4;
            // One in four: the two low bits of the draw both zero.
            if (RandomMod(4) == 0)
                return 0;
            if (sprite.frame == kLastDenseFrame + 1)
                sprite.motion[kRise] *= 0.5f;
        }
    }
    sprite.position.z += sprite.motion[kRise];
    if (sprite.frame < 2)
        sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 0));
    if (sprite.frame >= kLastDenseFrame) {
        sprite.size *= 1.06f;
        const float push = sprite.size * effect.driftLevel * 0.15f;
        sprite.position = CVector3::Add(sprite.position, CVector3::Scale(effect.driftDirection, push));
    } else {
        sprite.size *= effect.paramC;
    }
    return 1;
}

// ---- SmokeLine: smoke spread along `target` and laid on the ground ----

int SmokeLineInit(CParticle& effect, SParticleSprite& sprite, int32_t index) {
    if (SmokeInit(effect, sprite, index) == 0)
        return 0;
    const float above = sprite.position.z - effect.lastEmitterPos.z;
    const float t = RandomIn(-1.0f, 1.0f);
    sprite.position.x += t * effect.target.x;
    sprite.position.y += t * effect.target.y;
    sprite.position.z = SurfaceHeight(effect, sprite.position.x, sprite.position.y) + above;
    return 1;
}

// The longer the line, the more attempts, within the effect's room.
void SmokeLineAnchor(CParticle& effect, SParticleAnchor& /*anchor*/) {
    constexpr int32_t kLeast = 6;
    const int32_t byLength = SaturatingCast<int32_t>(effect.target.Length() * 14.285714f);
    effect.minEmitPerTick = std::clamp(byLength, kLeast, std::max(kLeast, effect.maxSprites / 16));
}

// ---- VulcanSmoke: embers thrown up and big puffs that spread and slow ----

// Motion: [0] growth, [1] drag, [6..8] velocity; `state` is the frame delay.
constexpr int kVelocity = 6;

int VulcanInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartSprite(sprite);
    sprite.frame = 0;
    const CVector3& from = effect.lastEmitterPos;
    if (RandomMod(100) > 59) {
        sprite.state = 4;
        sprite.life = effect.spriteLife * 4;
        sprite.frameTimer = 4;
        const float g = RandomIn(0.0f, effect.emitBoxMax.x);
        const float a = RandomIn(0.0f, kTwoPi);
        sprite.position = {from.x + std::sin(a) * g, from.y + std::cos(a) * g, from.z};
        sprite.motion[0] = 1.02f;
        sprite.motion[1] = 1.0f;
        SetMotionVector(sprite, kVelocity, {0.0f, 0.0f, effect.paramB});
        sprite.size = effect.paramA * 0.3f;
    } else {
        sprite.state = 8;
        sprite.life = effect.spriteLife * 8;
        sprite.frameTimer = 8;
        const float spread = 0.5f * effect.emitBoxMin.y;
        sprite.position = {from.x, from.y, from.z + effect.emitBoxMax.y + RandomIn(-spread, spread)};
        sprite.size = effect.paramA;
        sprite.motion[0] = effect.paramC;
        sprite.motion[1] = 0.965f;
        const float a = RandomIn(0.0f, kTwoPi);
        SetMotionVector(sprite, kVelocity,
                        {std::sin(a) * effect.emitBoxMin.x, std::cos(a) * effect.emitBoxMin.x, 0.0f});
    }
    return 1;
}

int VulcanUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    if (StepFrame(sprite, sprite.state) && sprite.frame >= effect.frameCount)
        return 0;
    const CVector3 v = MotionVector(sprite, kVelocity);
    sprite.position = CVector3::Add(sprite.position, v);
    sprite.size *= sprite.motion[0];
    SetMotionVector(sprite, kVelocity, CVector3::Scale(v, sprite.motion[1]));
    return 1;
}

// ---- PoisonFog: a disc of fog laid once; it stays while emitting ----

constexpr uint32_t kPoisonTint = 0x00FFAF7Fu;
constexpr int32_t kFogGoneAlpha = 9;

uint32_t FogTint(const CParticle& effect) {
    return effect.GetKind() == kPoisonFog2 ? kPoisonTint : kWhiteBits;
}

// Every sprite of the fog is made by the first call that finds the effect
// empty; the sprite handed in is always refused.
int PoisonInit(CParticle& effect, SParticleSprite& /*sprite*/, int32_t /*index*/) {
    CParticleManager* manager = effect.GetManager();
    if (!manager || effect.GetSpriteCount() > 0)
        return 0;
    const float r = effect.paramA;
    const int32_t n = SaturatingCast<int32_t>(r + 1.0f);
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(RoundToInt(effect.paramD * 160.0f), 0, 255));
    const uint32_t colour = effect.GetKind() == kPoisonFog2 ? (0xFF000000u | kPoisonTint) : (alpha << 24) | kWhiteBits;
    const CVector3 centre = effect.localPosition;
    for (int32_t i = -n; i <= n; ++i)
        for (int32_t j = -n; j <= n; ++j) {
            const float gx = static_cast<float>(j) + RandomIn(-0.25f, 0.25f);
            const float gy = static_cast<float>(i) + RandomIn(-0.25f, 0.25f);
            if (gx * gx + gy * gy >= r * r)
                continue;
            SParticleSprite* fog = manager->AllocSprite();
            if (!fog)
                continue;
            fog->motion = {};
            fog->state = 0;
            fog->position = {centre.x + gx, centre.y + gy, 0.0f};
            fog->size = RandomIn(0.75f, 1.25f);
            fog->position.z = SurfaceHeight(effect, fog->position.x, fog->position.y) + fog->size;
            fog->colour = colour;
            fog->life = effect.spriteLife;
            fog->frame = static_cast<int32_t>(RandomMod(static_cast<uint32_t>(std::max(effect.frameCount, 1))));
            fog->frameTimer = effect.param;
            effect.AddSprite(*fog);
        }
    return 0;
}

int PoisonUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (StepFrame(sprite, effect.param) && sprite.frame >= effect.frameCount)
        sprite.frame = 0;
    if (IsEmitting(effect))
        return 1;
    const int32_t alpha = AlphaOf(sprite.colour);
    if (alpha <= kFogGoneAlpha)
        return 0;
    const int32_t step = std::max(1, RoundToInt(effect.paramD * 4.5f));
    sprite.colour = (static_cast<uint32_t>(std::max(0, alpha - step)) << 24) | FogTint(effect);
    return 1;
}

// ---- FireArrow and RikArrow: a glowing head and a trail of sparks and smoke ----

constexpr int32_t kArrowHead = 2;
constexpr int32_t kArrowSpark = 1;

int ArrowInit(CParticle& effect, SParticleSprite& sprite, int32_t index) {
    StartSprite(sprite);
    sprite.life = effect.spriteLife;
    sprite.frameTimer = effect.param;
    sprite.position = effect.lastEmitterPos;
    float t = 0.0f;
    if (index == 0 && effect.counter == 0) {
        effect.counter = 1;
        sprite.state = kArrowHead;
        sprite.frame = 0;
        sprite.size = effect.paramA * 0.4f;
    } else {
        sprite.size = effect.paramA * 0.2f;
        t = RandomIn(-1.0f, 0.0f);
        sprite.state = RandomMod(100) > 70 ? kArrowSpark : 0;
        sprite.frame = 2 + static_cast<int32_t>(RandomMod(2));
    }
    if (effect.movedDistance > kTrailStill) {
        sprite.position = CVector3::Add(sprite.position, CVector3::Scale(effect.movement, t));
        const CVector3 v =
            Across(effect, effect.emitBoxMin.x, effect.emitBoxMax.x, effect.emitBoxMin.y, effect.emitBoxMax.y);
        SetMotionVector(sprite, 0, v);
        if (sprite.state == 0)
            sprite.position = CVector3::Add(sprite.position, v);
    }
    return 1;
}

int ArrowUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (sprite.state == kArrowHead) {
        sprite.position = CVector3::Add(effect.lastEmitterPos, effect.movement);
        sprite.frame = static_cast<int32_t>(RandomMod(3));
        return IsEmitting(effect) ? 1 : 0;
    }
    if (!CountDownLife(sprite) || !StepFrameWithin(sprite, effect))
        return 0;
    CVector3 v = MotionVector(sprite, 0);
    if (sprite.state == kArrowSpark) {
        if (sprite.frame < 6)
            sprite.size *= 1.4f;
        SetMotionVector(sprite, 0, CVector3::Scale(v, 0.95f));
        return 1;
    }
    sprite.size *= sprite.frame <= 5 ? 1.4f : effect.paramC;
    sprite.position = CVector3::Subtract(sprite.position, v);
    v = CVector3::Scale(v, 1.1f);
    sprite.position = CVector3::Add(sprite.position, v);
    SetMotionVector(sprite, 0, v);
    return 1;
}

// ---- AcidRay: sprites bulge out from the ray's path and fall back ----

// Offset from the path and size, by age in ticks.
constexpr std::array<float, 15> kAcidOffset = {0.0f,  0.85f, 0.93f, 1.0f,  0.97f, 0.93f, 0.87f, 0.8f,
                                               0.73f, 0.65f, 0.55f, 0.43f, 0.3f,  0.2f,  0.0f};
constexpr std::array<float, 15> kAcidSize = {1.1f,  0.85f, 0.93f, 1.0f,  0.97f, 0.93f, 0.87f, 0.8f,
                                             0.73f, 0.65f, 0.55f, 0.43f, 0.3f,  0.2f,  0.0f};
// Motion: [0..2] the base point on the path, [3..5] the direction out of it.
constexpr int kAcidDirection = 3;

void PlaceAcid(const CParticle& effect, SParticleSprite& sprite) {
    const int64_t age = static_cast<int64_t>(effect.spriteLife) - sprite.life;
    const CVector3 base = MotionVector(sprite, 0);
    const CVector3 out = MotionVector(sprite, kAcidDirection);
    sprite.position = CVector3::Add(base, CVector3::Scale(out, ClampedEntry(kAcidOffset, age) * effect.paramA));
    sprite.size = ClampedEntry(kAcidSize, age) * effect.paramA;
}

int AcidInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartSprite(sprite);
    sprite.life = effect.spriteLife;
    sprite.frameTimer = effect.param;
    const float u = RandomFraction();
    sprite.frame = static_cast<int32_t>(RandomMod(2));
    CVector3 base = effect.lastEmitterPos;
    CVector3 out;
    if (effect.movedDistance > kTrailStill) {
        base = CVector3::Add(base, CVector3::Scale(effect.movement, u - 1.0f));
        out = Across(effect, -1.0f, 1.0f, -1.0f, 1.0f);
    }
    SetMotionVector(sprite, 0, base);
    SetMotionVector(sprite, kAcidDirection, out);
    PlaceAcid(effect, sprite);
    return 1;
}

int AcidUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    PlaceAcid(effect, sprite);
    return StepFrameWithin(sprite, effect) ? 1 : 0;
}

} // namespace

bool ApplySmokeKind(CParticle& effect, ETypeID kind) {
    switch (kind) {
    case kFireBall:
        return SetBehaviour(effect, FireBallInit, FireBallUpdate);
    case kCampFire:
    case kFire:
    case kSmoke:
        return SetBehaviour(effect, SmokeInit, SmokeUpdate);
    case kSmokeLine:
        return SetBehaviour(effect, SmokeLineInit, SmokeUpdate, SmokeLineAnchor);
    case kVulcanSmoke:
        return SetBehaviour(effect, VulcanInit, VulcanUpdate);
    case kPoisonFog:
    case kPoisonFog2:
        return SetBehaviour(effect, PoisonInit, PoisonUpdate);
    case kFireArrow:
    case kRikArrow:
        return SetBehaviour(effect, ArrowInit, ArrowUpdate);
    case kAcidRay:
        return SetBehaviour(effect, AcidInit, AcidUpdate);
    default:
        return false;
    }
}
