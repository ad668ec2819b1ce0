// The small marks a carrier wears: a one-sprite star flash where a missile
// struck (8257, 8258), the stars of a vision spell over the head (8260..8262,
// 8268), two lights at the carrier's sides (8263), two orbiters shedding
// sparks (8264), stars spiralling up from the head (8265), clouds at the feet
// (8266, 8267), a ball of sparks (8269) and sparks flying outward (8271).
//
// Most of them live as long as their effect emits and has its carrier, then
// let paramA decay until their sprites end. The ball of sparks and the
// outward sparks stop and let their carrier go when it is gone (the ball
// also when it is dead).

#include "environment/ParticleFamiliesB.h"

#include "environment/Particle.h"
#include "environment/ParticleBehaviour.h"
#include "models/Figure.h"
#include "world/MapObject.h"
#include "world/Object3D.h"
#include "world/Unit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

using namespace particle;
using namespace particle_families;

namespace {


// Alpha by remaining life: 255 from 4 on.
constexpr std::array<int32_t, 5> kStarFade{0, 32, 64, 128, 255};

// The turn of the vision stars and the spiral stars, per tick.
constexpr float kStarTurn = 0.07f;
// paramA below this ends a fading light or orbiter.
constexpr float kFadedSize = 0.02f;

bool Emitting(const CParticle& effect) {
    return (effect.flags & CParticle::kEmitting) != 0;
}

bool Shown(const CParticle& effect) {
    return Emitting(effect) && effect.GetCarrier() != nullptr;
}

// Turns (m[0], m[1]) by the star turn; seen from above with z up, clockwise.
void TurnStar(SParticleSprite& sprite) {
    static const float c = std::cos(kStarTurn);
    static const float s = std::sin(kStarTurn);
    const float x = sprite.motion[0];
    const float y = sprite.motion[1];
    sprite.motion[0] = x * c + y * s;
    sprite.motion[1] = y * c - x * s;
}

// ---- Star flash (8257, 8258) ----

int StarFlashInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    effect.flags &= ~CParticle::kEmitting;
    sprite.colour = kWhiteBits;
    sprite.life = 3;
    sprite.frame = effect.spriteLife;
    sprite.position = effect.lastEmitterPos;
    sprite.motion[0] = effect.paramA;
    return 1;
}

int StarFlashUpdateSprite(CParticle& /*effect*/, SParticleSprite& sprite) {
    if (--sprite.life <= 0) {
        sprite.colour = kWhiteBits;
        sprite.size = 0.0f;
        return 0;
    }
    sprite.colour = kOpaqueWhite;
    sprite.size = sprite.motion[0];
    sprite.motion[0] *= 0.9f;
    return 1;
}

// ---- Vision stars (8260, 8261, 8262, 8268) ----
// spriteLife is the variant: 1 shows five stars turning round the head,
// the others one star.

constexpr int32_t kCircleVariant = 1;
constexpr int32_t kCircleStars = 5;
constexpr float kCircleRadius = 0.5f;
constexpr float kShownSize = 0.03f;

int VisionInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    const int32_t n = effect.GetSpriteCount();
    const int32_t variant = effect.spriteLife;
    if (n >= kCircleStars || (n > 0 && variant != kCircleVariant))
        return 0;
    StartUnseen(sprite);
    sprite.colour = kWhiteBits;
    sprite.frame = variant;
    sprite.position = effect.lastEmitterPos;
    if (variant == kCircleVariant) {
        const float t = kTwoPi * 0.2f * static_cast<float>(n);
        SetMotionVector(sprite, 0, {kCircleRadius * std::cos(t), kCircleRadius * std::sin(t), 0.0f});
        sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 0));
    }
    return 1;
}

int VisionUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    const float s = sprite.size;
    sprite.colour = kOpaqueWhite;
    sprite.position = effect.lastEmitterPos;
    float g = 0.3f;
    if (effect.spriteLife == kCircleVariant) {
        TurnStar(sprite);
        sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 0));
        g = 0.17f;
    }
    if (effect.GetKind() == 8268)
        sprite.position.z += 0.7f;
    sprite.size = 0.95f * s + 0.05f * effect.paramA * g * (0.1f + 1.8f * RandomFraction());
    if (Shown(effect))
        return 1;
    sprite.size *= 0.95f;
    effect.paramA = 0.0f;
    if (sprite.size < kShownSize) {
        sprite.size = 0.0f;
        sprite.colour = kWhiteBits;
        return 0;
    }
    return 1;
}

// ---- Side lights (8263) ----
// m[0] is the side: -1 for the first light, +1 for the second.

int SideInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    const int32_t n = effect.GetSpriteCount();
    if (n > 1)
        return 0;
    StartUnseen(sprite);
    sprite.colour = kWhiteBits;
    sprite.frame = 3;
    sprite.position = effect.lastEmitterPos;
    sprite.motion[0] = n == 0 ? -1.0f : 1.0f;
    return 1;
}

int SideUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (!Shown(effect)) {
        effect.paramA *= 0.75f;
        if (effect.paramA < kFadedSize) {
            sprite.size = 0.0f;
            sprite.colour = kWhiteBits;
            return 0;
        }
    }
    sprite.colour = kOpaqueWhite;
    CVector3 base = effect.lastEmitterPos;
    if (const CObject3D* carrier = effect.GetCarrier()) {
        const CVector3 side = carrier->localOrientation.GetAxisX();
        base = CVector3::Add(base, CVector3::Scale(side, carrier->bounds.radius * sprite.motion[0] * 0.65f));
    }
    sprite.size = effect.paramA * 0.25f * (0.8f + 0.4f * RandomFraction());
    sprite.position.x = 0.7f * sprite.position.x + 0.3f * base.x;
    sprite.position.y = 0.7f * sprite.position.y + 0.3f * base.y;
    sprite.position.z = 0.7f * sprite.position.z + 0.4f * effect.paramA + 0.3f * base.z;
    return 1;
}

// ---- Orbiters shedding sparks (8264) ----
// Orbiters (state 1): m[0] turn angle, m[1] turn per tick, m[3] tilt angle,
// m[4] tilt step, m[5] orbit radius, m[6..8] the last step. Sparks
// (state 0): m[0] size.

constexpr int32_t kOrbiters = 2;

int OrbiterInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    const int32_t n = effect.GetSpriteCount();
    StartUnseen(sprite);
    if (n < kOrbiters) {
        sprite.colour = kWhiteBits;
        sprite.frame = 6;
        sprite.position = effect.lastEmitterPos;
        const float start = n == 0 ? 3.1416f : 0.0f;
        sprite.motion[0] = start;
        sprite.motion[3] = start;
        sprite.motion[1] = 0.1f;
        sprite.motion[4] = 0.12f;
        sprite.motion[5] = 1.0f;
        sprite.state = 1;
        return 1;
    }
    const SParticleSprite* source = effect.GetSprites().First();
    if (RandomMod(2) != 0 && source->next)
        source = source->next;
    const float f = RandomFraction();
    const CVector3 on = CVector3::Subtract(source->position, CVector3::Scale(MotionVector(*source, 6), f));
    sprite.position = CVector3::Add(on, CVector3::Scale(RandomInUnitBall(), 0.8f * source->size));
    sprite.motion[0] = effect.paramA * 0.08f * (0.8f + 0.4f * RandomFraction());
    sprite.colour = kOpaqueWhite;
    sprite.frame = 6;
    sprite.state = 0;
    sprite.life = 7;
    return 1;
}

int OrbiterUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (!Shown(effect)) {
        if (sprite.state == 1)
            effect.paramA *= 0.85f;
        if (effect.paramA < kFadedSize) {
            sprite.size = 0.0f;
            sprite.colour = kWhiteBits;
            return 0;
        }
    }
    if (sprite.state == 0) {
        if (--sprite.life <= 0) {
            sprite.size = 0.0f;
            return 0;
        }
        sprite.size = sprite.motion[0];
        sprite.motion[0] *= 0.8f;
        return 1;
    }
    if (const CObject3D* carrier = effect.GetCarrier())
        sprite.motion[5] = 0.5f * carrier->bounds.radius;
    const float r = sprite.motion[5];
    const CVector3 d = Normalise({std::cos(sprite.motion[0]), std::sin(sprite.motion[0]), 0.5f * std::sin(sprite.motion[3])});
    CVector3 q = CVector3::Add(effect.lastEmitterPos, CVector3::Scale(d, r));
    q.z += 0.5f * r;
    SetMotionVector(sprite, 6, CVector3::Subtract(q, sprite.position));
    sprite.position = q;
    sprite.motion[0] += sprite.motion[1];
    sprite.motion[3] += sprite.motion[4];
    sprite.colour = kOpaqueWhite;
    sprite.size = effect.paramA * 0.22f * (0.9f + 0.2f * RandomFraction());
    return 1;
}

// ---- Spiral stars (8265) ----
// m[0..2] the offset from the spawn point, m[5] the size.

int SpiralInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    effect.minEmitPerTick = static_cast<int32_t>(std::clamp(std::nearbyint(2.0f * effect.paramA), 0.0f, 1.0e6f));
    sprite.colour = kWhiteBits;
    sprite.frame = static_cast<int32_t>(RandomMod(16));
    sprite.position = effect.lastEmitterPos;
    sprite.life = 20;
    const float t = RandomFraction() * kTwoPi;
    SetMotionVector(sprite, 0, {0.05f * std::cos(t), 0.05f * std::sin(t), 0.0f});
    sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 0));
    sprite.motion[5] = effect.paramA * 0.035f * (0.9f + 0.2f * RandomFraction());
    return 1;
}

int SpiralUpdateSprite(CParticle& /*effect*/, SParticleSprite& sprite) {
    if (--sprite.life < 0)
        return 0;
    sprite.colour = WhiteWithAlpha(ClampedEntry(kStarFade, sprite.life));
    sprite.position = CVector3::Subtract(sprite.position, MotionVector(sprite, 0));
    TurnStar(sprite);
    sprite.motion[0] *= 1.1f;
    sprite.motion[1] *= 1.1f;
    sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 0));
    sprite.position.z += 0.05f;
    sprite.size = sprite.motion[5];
    sprite.frame = (sprite.frame + 1) % 16;
    sprite.motion[5] *= 1.04f;
    return 1;
}

// ---- Feet clouds (8266, 8267) ----
// Two anchors: a[0..2] the foot point, a[6] the carrier radius, a[12] 0
// once placed (-1 before), a[13] 0 for the right foot, 1 for the left.
// spriteLife is the clouds' tint. A cloud: state the anchor it follows,
// m[0] size, m[1] follow weight, m[3..5] drift so far, m[6..8] drift.

void FeetUpdateAnchor(CParticle& effect, SParticleAnchor& anchor) {
    CObject3D* carrier = effect.GetCarrier();
    if (carrier && carrier->GetClassId() == EClassId::Unit) {
        const CFigure* figure = carrier->FindFigureByPrefix(anchor.Int(13) == 0 ? "rl3" : "ll3");
        if (!figure)
            figure = carrier->FindFigureByPrefix("bd");
        CVector3 point;
        if (figure)
            carrier->GetFigurePosition(point, figure);
        else
            point = CVector3::Add(carrier->localPosition, {0.0f, 0.0f, carrier->bounds.boxMax.z});
        SetAnchorVector(anchor, 0, point);
    } else {
        SetAnchorVector(anchor, 0, effect.lastEmitterPos);
    }
    float radius = 0.0f;
    effect.GetCarrierBounds(radius);
    anchor.SetFloat(6, radius);
    anchor.SetInt(12, 0);
}

int FeetInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    effect.minEmitPerTick = static_cast<int32_t>(std::clamp(std::nearbyint(8.0f * effect.paramA), 0.0f, 1.0e6f));
    sprite.colour = kWhiteBits;
    sprite.frame = static_cast<int32_t>(RandomMod(16));
    const size_t feet = effect.anchors.size();
    const uint32_t k = RandomMod(2);
    if (feet == 0)
        return 0;
    const SParticleAnchor& anchor = effect.anchors[std::min<size_t>(k, feet - 1)];
    sprite.state = static_cast<int32_t>(std::min<size_t>(k, feet - 1));
    sprite.position = anchor.Int(12) >= 0 ? AnchorVector(anchor, 0) : effect.lastEmitterPos;
    const CVector3 disc = RandomInDisc();
    const float reach = anchor.Float(6) * effect.paramA;
    SetMotionVector(sprite, 6, {0.1f * disc.x * reach, 0.1f * disc.y * reach, 0.0f});
    sprite.motion[0] = 0.4f * reach;
    sprite.motion[1] = 1.0f;
    sprite.life = 10;
    sprite.position.z += 1.2f * sprite.motion[0];
    return 1;
}

int FeetUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (--sprite.life < 0)
        return 0;
    if (!Shown(effect))
        sprite.life = std::min(sprite.life, 8);
    sprite.colour = WithAlpha(static_cast<uint32_t>(effect.spriteLife), ClampedEntry(kStarFade, sprite.life));
    SetMotionVector(sprite, 3, CVector3::Add(MotionVector(sprite, 3), MotionVector(sprite, 6)));
    CVector3 foot = effect.lastEmitterPos;
    if (static_cast<size_t>(sprite.state) < effect.anchors.size())
        foot = AnchorVector(effect.anchors[static_cast<size_t>(sprite.state)], 0);
    const CVector3 target = CVector3::Add(foot, MotionVector(sprite, 3));
    const float w = sprite.motion[1];
    sprite.position = CVector3::Add(CVector3::Scale(sprite.position, 1.0f - w), CVector3::Scale(target, w));
    sprite.size = sprite.motion[0];
    sprite.motion[0] *= 0.8f;
    sprite.motion[1] *= 0.98f;
    SetMotionVector(sprite, 6, CVector3::Scale(MotionVector(sprite, 6), 0.9f));
    return 1;
}

// ---- Ball of sparks (8269) ----
// m[0] the spark's own size factor.

constexpr int32_t kKneelingPose = 3;

int BallInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    float radius = 0.0f;
    effect.GetCarrierBounds(radius);
    sprite.colour = kWhiteBits;
    sprite.frame = 3;
    sprite.position = CVector3::Add(effect.lastEmitterPos, CVector3::Scale(RandomInUnitBall(), 0.8f * radius));
    sprite.life = 20;
    sprite.motion[0] = 0.7f + 0.6f * RandomFraction();
    CObject3D* carrier = effect.GetCarrier();
    if (!carrier) {
        effect.Stop();
        return 0;
    }
    const auto* unit = carrier->GetClassId() == EClassId::Unit ? static_cast<const CUnit*>(carrier) : nullptr;
    if (unit && unit->posture == kKneelingPose) {
        effect.minEmitPerTick = 4;
        sprite.life = 5;
    } else {
        effect.minEmitPerTick = 1;
    }
    if (auto* placed = dynamic_cast<CMapObject*>(carrier); placed && placed->IsDead())
        effect.Stop();
    return 1;
}

int BallUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (--sprite.life < 0) {
        sprite.colour = kWhiteBits;
        sprite.size = 0.0f;
        return 0;
    }
    sprite.colour = kOpaqueWhite;
    sprite.size = effect.paramA * sprite.motion[0] * (0.8f + 0.4f * RandomFraction());
    if (!effect.GetCarrier())
        effect.Stop();
    return 1;
}

// ---- Outward sparks (8271) ----
// m[6..8] the velocity.

int OutwardInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    sprite.colour = kWhiteBits;
    sprite.frame = static_cast<int32_t>(RandomMod(16));
    const CVector3 offset = CVector3::Scale(RandomInUnitBall(), effect.paramA);
    sprite.position = CVector3::Add(effect.lastEmitterPos, offset);
    sprite.life = 20;
    // A spark spawned right at the emitter has no way out and stays.
    SetMotionVector(sprite, 6, CVector3::Scale(Normalise(offset), 0.1f * effect.paramA));
    return 1;
}

int OutwardUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (--sprite.life < 0) {
        sprite.colour = kWhiteBits;
        sprite.size = 0.0f;
        return 0;
    }
    sprite.colour = WhiteWithAlpha(ClampedEntry(kStarFade, sprite.life));
    sprite.size = sprite.size == 0.0f ? effect.paramA * 0.04f * (0.8f + 0.4f * RandomFraction()) : sprite.size * 0.95f;
    sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 6));
    SetMotionVector(sprite, 6, CVector3::Scale(MotionVector(sprite, 6), 0.9f));
    if (!effect.GetCarrier())
        effect.Stop();
    return 1;
}

} // namespace

bool ApplySparkKind(CParticle& effect, ETypeID kind) {
    switch (kind) {
    case 8257:
    case 8258:
        return SetBehaviour(effect, StarFlashInitSprite, StarFlashUpdateSprite);
    case 8260:
    case 8261:
    case 8262:
    case 8268:
        return SetBehaviour(effect, VisionInitSprite, VisionUpdateSprite);
    case 8263:
        return SetBehaviour(effect, SideInitSprite, SideUpdateSprite);
    case 8264:
        return SetBehaviour(effect, OrbiterInitSprite, OrbiterUpdateSprite);
    case 8265:
        return SetBehaviour(effect, SpiralInitSprite, SpiralUpdateSprite);
    case 8266:
    case 8267:
        return SetBehaviour(effect, FeetInitSprite, FeetUpdateSprite, FeetUpdateAnchor);
    case 8269:
        return SetBehaviour(effect, BallInitSprite, BallUpdateSprite);
    case 8271:
        return SetBehaviour(effect, OutwardInitSprite, OutwardUpdateSprite);
    default:
        return false;
    }
}
