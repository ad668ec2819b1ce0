// The light fountain that throws ten glowing points up and out from where
// an invoked light lands (8240); the shimmer over a zone exit's area (8248)
// and the charge gathering on a unit that takes an exit (8273); the dots of
// a unit's predicted path and the ring (and cross) marks on the ground
// under an order (8249..8251), which run while the world is paused; the
// bubbling bag of balls and their trails (8252); and the teleport column
// of turning sprites (8254). Heights come from the client world's ground
// and bridges; nothing else outside the effect is read.

#include "environment/ParticleFamiliesB.h"

#include "client/BridgeManager.h"
#include "client/WorldClient.h"
#include "environment/Particle.h"
#include "environment/ParticleBehaviour.h"
#include "world/MapObject.h"
#include "world/Object3D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

using namespace particle;
using namespace particle_families;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Alpha by life before the countdown; 255 from 3 on.
constexpr std::array<int32_t, 4> kLightFade{0, 80, 176, 255};
// Alpha of an exit sprite by its life (16 entries).
constexpr std::array<int32_t, 16> kExitFade{0, 80, 176, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 128, 64};
// Fraction of full alpha of a path dot by its life before the countdown.
constexpr std::array<float, 8> kPathFade{0.0f, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1.0f};
// Alpha of a ground mark by its life before the countdown.
constexpr std::array<int32_t, 7> kMarkFade{0, 64, 144, 255, 255, 255, 255};
// The four diagonal rays of the cross mark.
constexpr std::array<std::array<float, 2>, 4> kMarkRays{
    {{0.707f, 0.707f}, {-0.707f, -0.707f}, {-0.707f, 0.707f}, {0.707f, -0.707f}}};
// A bag ball's colour by its age.
constexpr std::array<uint32_t, 12> kBagColours{0xFBFE8Fu, 0xFCE395u, 0xFCC99Au, 0xFFB09Au, 0xFF9BA3u, 0xFC98B0u,
                                               0xFA96C3u, 0xF795D4u, 0xF393EDu, 0xEF90F9u, 0xEF90F9u, 0xEF90F9u};
// Alpha of a bag trail by its life before the countdown; 255 from 3 on.
constexpr std::array<int32_t, 4> kBagTrailAlpha{0, 64, 112, 255};

// A count of attempts from a computed value: none for a value below 1 (or
// not a number), at most the cap.
int32_t CountUpTo(double value, int32_t most) {
    if (!(value >= 0.0))
        return 0;
    return value >= static_cast<double>(most) ? most : static_cast<int32_t>(value);
}

// ---- Light fountain (8240) ----
// Ten anchors made by the first sprite: a[0..2] point, a[3..5] velocity,
// a[6..8] previous point, a[12] markers made (anchor 0), a[13] ticks.
// Markers have state = anchor + 1 and frameTimer 1 for a flash; sparks
// frameTimer 1 and glows frameTimer 0, both state 0.

constexpr size_t kFountainPoints = 10;
constexpr float kFountainFall = 0.075f;
constexpr int32_t kFountainRate = 50;

int LightInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    if (effect.anchors.empty()) {
        effect.anchors.assign(kFountainPoints, SParticleAnchor{});
        for (size_t i = 0; i < kFountainPoints; ++i) {
            const float r = RandomFraction();
            const float angle = RandomIn(0.0f, 2.0f * kPi);
            const CVector3 offset = i == 0 ? CVector3{} : CVector3{r * std::sin(angle), r * std::cos(angle), 0.0f};
            CVector3 ground = CVector3::Add(effect.lastEmitterPos, CVector3::Scale(offset, 0.3f * effect.paramA));
            ground.z = SurfaceHeight(effect, ground.x, ground.y) + 0.3f;
            SParticleAnchor& anchor = effect.anchors[i];
            SetAnchorVector(anchor, 0, ground);
            SetAnchorVector(anchor, 6, ground);
            SetAnchorVector(anchor, 3, CVector3::Scale(Normalise({offset.x, offset.y, 0.5f}), 0.5f));
            anchor.SetInt(12, 0);
            anchor.SetInt(13, 0);
        }
    }
    SParticleAnchor& first = effect.anchors[0];
    sprite.colour = kOpaqueWhite;
    const int32_t markers = first.Int(12);
    if (markers < 2 * static_cast<int32_t>(effect.anchors.size())) {
        first.SetInt(12, markers + 1);
        const size_t point = static_cast<size_t>(markers / 2);
        sprite.frame = 0;
        sprite.life = 10;
        sprite.frameTimer = markers & 1;
        sprite.state = markers / 2 + 1;
        sprite.position = AnchorVector(effect.anchors[point], 0);
        sprite.motion[3] = 0.1f;
        if (sprite.frameTimer == 1) {
            sprite.motion[3] = RandomIn(0.5f, 1.4f) * effect.paramA * 0.2f;
            sprite.frame = 12 + static_cast<int32_t>(RandomMod(4));
            if (point == 0)
                sprite.motion[3] = 0.4f * effect.paramA;
            sprite.size = sprite.motion[3];
        }
        return 1;
    }
    sprite.state = 0;
    if (effect.GetSpriteCount() > 199 || first.Int(13) > 4) {
        const SParticleAnchor& anchor = effect.anchors[RandomMod(static_cast<uint32_t>(effect.anchors.size()))];
        sprite.frame = 1;
        sprite.life = 6;
        sprite.frameTimer = 1;
        sprite.motion[3] = RandomIn(0.06f, 0.09f);
        sprite.position = AnchorVector(anchor, 0);
        const float u = RandomFraction();
        SetMotionVector(sprite, 0,
                       CVector3::Add(CVector3::Scale(AnchorVector(anchor, 6), 1.0f - u),
                                     CVector3::Scale(AnchorVector(anchor, 0), u)));
        return 1;
    }
    sprite.colour = 0x40FFFFFFu;
    sprite.frame = 8;
    sprite.frameTimer = 0;
    const float a = RandomFraction();
    const float q = 1.0f - a * a;
    const float angle = RandomIn(0.0f, 2.0f * kPi);
    SetMotionVector(sprite, 6, CVector3::Scale({q * std::cos(angle), q * std::sin(angle), 0.0f}, 0.3f * effect.paramA));
    const CVector3 centre = AnchorVector(first, 0);
    sprite.position = {centre.x + sprite.motion[6], centre.y + sprite.motion[7],
                       centre.z + (1.0f - q) * effect.paramA * 0.1f};
    sprite.life = static_cast<int32_t>(std::nearbyint(9.0f - 3.0f * q));
    sprite.motion[3] = RandomIn(0.1f, 0.14f) * (2.0f - q) * effect.paramA;
    return 1;
}

int LightUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    const int32_t before = sprite.life--;
    if (sprite.life < 0)
        return 0;
    if (sprite.state > 0) {
        if (sprite.frameTimer == 1) {
            // A flash shows for the tick it was made in.
            if (sprite.size != 0.0f) {
                sprite.size = 0.0f;
                return 0;
            }
            effect.minEmitPerTick = kFountainRate;
            sprite.size = sprite.motion[3];
        } else {
            const size_t point = static_cast<size_t>(sprite.state - 1);
            if (point < effect.anchors.size())
                sprite.position = AnchorVector(effect.anchors[point], 0);
            sprite.size = sprite.motion[3];
        }
        return 1;
    }
    // A quarter of the table's alpha over white.
    sprite.colour = WhiteWithAlpha(ClampedEntry(kLightFade, before) >> 2);
    if (sprite.frameTimer == 1) {
        ++sprite.frame;
        sprite.position = MotionVector(sprite, 0);
        sprite.size = sprite.motion[3];
        sprite.motion[3] *= 0.9f;
    } else {
        sprite.frame = 8 + ((sprite.frame - 8 + 1) & 3);
        sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 6));
        sprite.size = sprite.motion[3];
        sprite.motion[3] *= 0.9f;
        SetMotionVector(sprite, 6, CVector3::Scale(MotionVector(sprite, 6), 0.6f));
    }
    return 1;
}

void LightUpdateAnchor(CParticle& effect, SParticleAnchor& anchor) {
    effect.minEmitPerTick = kFountainRate;
    anchor.SetInt(13, anchor.Int(13) + 1);
    SetAnchorVector(anchor, 6, AnchorVector(anchor, 0));
    SetAnchorVector(anchor, 0, CVector3::Add(AnchorVector(anchor, 0), AnchorVector(anchor, 3)));
    anchor.SetFloat(5, anchor.Float(5) - kFountainFall);
    if (anchor.Int(13) > 9)
        effect.flags &= ~CParticle::kEmitting;
}

// ---- Zone-exit area (8248) ----
// paramD, paramE: half extents; paramF, paramG: cosine and sine of the
// area's turn; target.x nonzero tints it red.

constexpr int32_t kExitMostPerTick = 40;

int ExitInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    effect.minEmitPerTick =
        CountUpTo(std::nearbyint(static_cast<double>(effect.paramD) * static_cast<double>(effect.paramE)),
                  kExitMostPerTick);
    sprite.colour = effect.target.x != 0.0f ? 0x00FF6060u : kWhiteBits;
    sprite.life = 15;
    sprite.frame = static_cast<int32_t>(RandomMod(16));
    sprite.frameTimer = 1;
    sprite.state = 0;
    const float l = RandomIn(-1.0f, 1.0f);
    const float r = RandomIn(-1.0f, 1.0f);
    const CVector3& at = effect.lastEmitterPos;
    const float x = at.x + l * effect.paramD * effect.paramF - r * effect.paramG * effect.paramE;
    const float y = at.y + l * effect.paramD * effect.paramG + r * effect.paramF * effect.paramE;
    sprite.position = {x, y, SurfaceHeight(effect, x, y) + 0.1f};
    sprite.size = 0.0f;
    // Larger sprites in the middle of the area.
    sprite.motion[0] = RandomIn(0.7f, 1.3f) * (1.9f - l * l - r * r) * 0.05f;
    return 1;
}

// The frame moves on within its group of four.
int32_t NextInGroup(int32_t frame) {
    return (frame & ~3) | ((frame + 1) & 3);
}

int ExitUpdateSprite(CParticle& /*effect*/, SParticleSprite& sprite) {
    SetAlpha(sprite, ClampedEntry(kExitFade, sprite.life));
    if (--sprite.life < 0)
        return 0;
    sprite.position.z += 0.05f;
    sprite.frame = NextInGroup(sprite.frame);
    sprite.size = sprite.motion[0];
    return 1;
}

// ---- Zone-exit charge (8273) ----
// Anchor (from the kind): a[6] the core's size, a[7] the emission rate,
// a[13] steps left. The core has state 1.

constexpr float kChargeRateStep = 0.4f;
constexpr int32_t kChargeMostPerTick = 8;

int ChargeInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    sprite.colour = kOpaqueWhite;
    if (effect.GetSpriteCount() == 0) {
        sprite.life = 4;
        sprite.state = 1;
        sprite.frame = 12;
        sprite.position = effect.lastEmitterPos;
        return 1;
    }
    sprite.life = 15;
    sprite.state = 0;
    sprite.frame = static_cast<int32_t>(RandomMod(12));
    const CVector3 out = CVector3::Scale(Normalise(RandomInUnitBall()), effect.paramA);
    SetMotionVector(sprite, 0, out);
    sprite.position = CVector3::Add(effect.lastEmitterPos, out);
    SetMotionVector(sprite, 6, CVector3::Scale(out, -1.0f / 18.0f));
    sprite.motion[3] = effect.paramA * 0.05f;
    return 1;
}

int ChargeUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (sprite.state == 0) {
        if (--sprite.life < 0)
            return 0;
        if (!effect.GetCarrier())
            sprite.life = std::min(sprite.life, 4);
        sprite.frame = NextInGroup(sprite.frame);
        sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 6));
        sprite.size = sprite.motion[3];
        SetAlpha(sprite, ClampedEntry(kExitFade, sprite.life));
    } else if (effect.GetCarrier()) {
        sprite.colour = kOpaqueWhite;
        const float core = effect.anchors.empty() ? 0.0f : effect.anchors[0].Float(6);
        sprite.size = RandomIn(0.8f, 1.2f) * core;
    } else {
        if (--sprite.life < 0)
            return 0;
        SetAlpha(sprite, ClampedEntry(kExitFade, sprite.life));
        sprite.size *= 0.6f;
    }
    return 1;
}

void ChargeUpdateAnchor(CParticle& effect, SParticleAnchor& anchor) {
    const int32_t left = anchor.Int(13);
    anchor.SetInt(13, left - 1);
    if (left < 0)
        effect.Stop();
    anchor.SetFloat(6, anchor.Float(6) + effect.paramA * 0.02f);
    anchor.SetFloat(7, anchor.Float(7) + kChargeRateStep);
    effect.minEmitPerTick = CountUpTo(std::nearbyint(static_cast<double>(anchor.Float(7))), kChargeMostPerTick);
}

// ---- Path dots (8249) ----
// paramD picks the colour, paramE the last tick ahead shown. One anchor:
// a[6..8] the last point used, a[12] the colour. A dot's frameTimer holds
// its index until its first update gives it its life.

constexpr int32_t kDotNotStarted = -10;
constexpr float kDotLift = 0.15f;

uint32_t PathColour(float selector) {
    if (selector == 0.0f)
        return 0xB0B0B0u;
    if (selector == 1.0f)
        return 0x40FF40u;
    if (selector == 2.0f)
        return 0xFF8028u;
    return 0u;
}

// Where the carrier will be at the tick: a placed object by its order, any
// other object where it stands.
CVector3 PredictedPosition(CObject3D& carrier, int32_t tick) {
    CVector3 at = carrier.localPosition;
    if (auto* placed = dynamic_cast<CMapObject*>(&carrier))
        placed->GetPosition(at, tick);
    return at;
}

int PathInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t index) {
    StartUnseen(sprite);
    if (effect.anchors.empty()) {
        SParticleAnchor anchor;
        SetAnchorVector(anchor, 6, {-1.0f, -1.0f, -1.0f});
        anchor.SetInt(12, static_cast<int32_t>(PathColour(effect.paramD)));
        effect.anchors.push_back(anchor);
    }
    CObject3D* carrier = effect.GetCarrier();
    if (!carrier || !(static_cast<float>(index) <= effect.paramE))
        return 0;
    CWorld* world = effect.GetWorld();
    const int32_t now = world ? world->tickCounter : 0;
    const CVector3 p = PredictedPosition(*carrier, now + index);
    SParticleAnchor& anchor = effect.anchors[0];
    const CVector3 last = AnchorVector(anchor, 6);
    if (p.x == last.x && p.y == last.y && p.z == last.z)
        return 0;
    SetAnchorVector(anchor, 6, p);
    const float ground = SurfaceHeight(effect, p.x, p.y);
    const float z = (world ? world->GetBridgeHeight({p.x, p.y, ground}, ground) : ground) + kDotLift;
    sprite.position = {p.x, p.y, z};
    sprite.size = 0.07f;
    sprite.frame = 15;
    sprite.life = kDotNotStarted;
    sprite.frameTimer = index;
    sprite.colour = static_cast<uint32_t>(anchor.Int(12)) & 0x00FFFFFFu;
    return 1;
}

int PathUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (sprite.life == kDotNotStarted)
        sprite.life = sprite.frameTimer * 8 / std::max(effect.GetSpriteCount(), 1) + 7;
    const int32_t before = sprite.life--;
    if (sprite.life < 0)
        return 0;
    const float fraction = kPathFade[static_cast<size_t>(std::clamp(before, 0, 7))];
    SetAlpha(sprite, static_cast<int32_t>(std::nearbyint(fraction * 255.0f)));
    return 1;
}

void PathUpdateAnchor(CParticle& effect, SParticleAnchor& /*anchor*/) {
    effect.flags &= ~CParticle::kEmitting;
}

// ---- Ground marks (8250, 8251) ----
// One anchor: a[12] the colour; on the first tick a[3] the height and
// a[6..8] the normal of the bridge under the emitter, a[8] inverted.

constexpr int32_t kRingSprites = 128;
constexpr int32_t kRaySprites = 32;

int MarkInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t index) {
    StartUnseen(sprite);
    if (index < kRingSprites) {
        const float angle = 0.049140625f * static_cast<float>(index);
        sprite.motion[0] = 0.1f * std::sin(angle);
        sprite.motion[1] = 0.1f * std::cos(angle);
    } else {
        const size_t ray = static_cast<size_t>((index - kRingSprites) / kRaySprites);
        // Four rays are all there is.
        if (ray >= kMarkRays.size())
            return 0;
        const float step = static_cast<float>(index % kRaySprites) * 0.003225806f;
        sprite.motion[0] = step * kMarkRays[ray][0];
        sprite.motion[1] = step * kMarkRays[ray][1];
    }
    sprite.position = effect.lastEmitterPos;
    sprite.size = 0.0f;
    sprite.life = 6;
    sprite.motion[2] = 0.0f;
    sprite.frame = 15;
    sprite.motion[3] = 0.07f;
    const uint32_t colour = effect.anchors.empty() ? 0u : static_cast<uint32_t>(effect.anchors[0].Int(12));
    sprite.colour = colour & 0x00FFFFFFu;
    sprite.motion[4] = 1.0f;
    return 1;
}

int MarkUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    const int32_t before = sprite.life--;
    if (sprite.life < 0)
        return 0;
    SetAlpha(sprite, ClampedEntry(kMarkFade, before));
    sprite.position = CVector3::Add(sprite.position, MotionVector(sprite, 0));
    const float x = sprite.position.x;
    const float y = sprite.position.y;
    float z = SurfaceHeight(effect, x, y) + 0.1f;
    if (!effect.anchors.empty()) {
        const SParticleAnchor& anchor = effect.anchors[0];
        const float plane = anchor.Float(3) -
                            ((x - effect.lastEmitterPos.x) * anchor.Float(6) +
                             (y - effect.lastEmitterPos.y) * anchor.Float(7)) *
                                anchor.Float(8) +
                            0.1f;
        z = std::max(z, plane);
    }
    sprite.position.z = z;
    sprite.size = sprite.motion[3];
    SetMotionVector(sprite, 0, CVector3::Scale(MotionVector(sprite, 0), 1.05f));
    sprite.motion[3] *= sprite.motion[4];
    return 1;
}

void MarkUpdateAnchor(CParticle& effect, SParticleAnchor& anchor) {
    if (anchor.Int(13) == 0) {
        CVector3 normal{0.0f, 0.0f, 1.0f};
        float height = 0.0f;
        if (auto* client = dynamic_cast<CWorldClient*>(effect.GetWorld()))
            client->GetBridges().GetHeightAndNormal(effect.lastEmitterPos.x, effect.lastEmitterPos.y, normal, height);
        anchor.SetFloat(3, height);
        SetAnchorVector(anchor, 6, normal);
        if (normal.z != 0.0f)
            anchor.SetFloat(8, 1.0f / normal.z);
    }
    anchor.SetInt(13, anchor.Int(13) + 1);
    if (anchor.Int(13) > 1)
        effect.flags &= ~CParticle::kEmitting;
}

// ---- Bubbling bag (8252) ----
// Eighty anchors, one a ball: a[0..2] position, a[3..5] its last move,
// a[6..8] velocity, a[12] age, a[13] ticks left (-13: gone for good).
// Ball sprites have state = their anchor, trails -1.

constexpr size_t kBagBalls = 80;
constexpr int32_t kBallGone = -13;

const std::array<float, kBagColours.size()>& BagSize() {
    static const std::array<float, kBagColours.size()> sizes = [] {
        std::array<float, kBagColours.size()> out{};
        float size = 1.0f;
        for (float& entry : out) {
            entry = size;
            size *= 0.93f;
        }
        return out;
    }();
    return sizes;
}

size_t AgeIndex(const SParticleAnchor& ball) {
    return static_cast<size_t>(std::clamp(ball.Int(12), 0, static_cast<int32_t>(kBagColours.size()) - 1));
}

void BagUpdateAnchor(CParticle& effect, SParticleAnchor& ball) {
    const int32_t left = ball.Int(13) - 1;
    ball.SetInt(13, left);
    const float a = effect.paramA;
    if (left >= 0) {
        ball.SetInt(12, ball.Int(12) + 1);
        if (RandomMod(6) == 0)
            SetAnchorVector(ball, 6, CVector3::Add(AnchorVector(ball, 6), CVector3::Scale(RandomInUnitBall(), 0.05f * a)));
        const CVector3 velocity = AnchorVector(ball, 6);
        SetAnchorVector(ball, 0, CVector3::Add(AnchorVector(ball, 0), velocity));
        SetAnchorVector(ball, 3, velocity);
    } else if (effect.GetCarrier()) {
        ball.SetInt(12, static_cast<int32_t>(RandomMod(3)));
        const CVector3 jitter{RandomIn(-0.2f * a, 0.2f * a), RandomIn(-0.2f * a, 0.2f * a), RandomIn(-0.2f * a, 0.2f * a)};
        SetAnchorVector(ball, 0, CVector3::Add(effect.lastEmitterPos, jitter));
        SetAnchorVector(ball, 6, CVector3::Scale(RandomInUnitBall(), 0.2f * a));
        ball.SetInt(13, 7 + static_cast<int32_t>(RandomMod(3)));
        SetAnchorVector(ball, 3, {});
    } else {
        ball.SetInt(13, kBallGone);
    }
}

int BagInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    const size_t balls = std::min(effect.anchors.size(), kBagBalls);
    if (balls == 0)
        return 0;
    const int32_t count = effect.GetSpriteCount();
    if (static_cast<size_t>(count) < balls) {
        sprite.state = count;
        sprite.colour = kWhiteBits;
        sprite.life = 15;
        sprite.frame = static_cast<int32_t>(RandomMod(4));
        sprite.position = effect.lastEmitterPos;
        sprite.size = 0.0f;
        return 1;
    }
    const SParticleAnchor& ball = effect.anchors[RandomMod(static_cast<uint32_t>(balls))];
    const size_t age = AgeIndex(ball);
    sprite.colour = kBagColours[age];
    sprite.life = std::min(ball.Int(13) + 1, 5);
    sprite.frame = 4;
    sprite.state = -1;
    const float t = RandomIn(-1.0f, 0.0f);
    sprite.position = CVector3::Add(AnchorVector(ball, 0), CVector3::Scale(AnchorVector(ball, 3), t));
    sprite.size = BagSize()[age] * effect.paramA * 0.1f;
    return 1;
}

int BagUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (sprite.state < 0) {
        const int32_t before = sprite.life--;
        if (before < 2)
            return 0;
        ++sprite.frame;
        SetAlpha(sprite, ClampedEntry(kBagTrailAlpha, before));
        return 1;
    }
    if (static_cast<size_t>(sprite.state) >= effect.anchors.size())
        return 0;
    const SParticleAnchor& ball = effect.anchors[static_cast<size_t>(sprite.state)];
    if (ball.Int(13) == kBallGone)
        return 0;
    const size_t age = AgeIndex(ball);
    sprite.frame = (sprite.frame + 1) & 3;
    sprite.position = AnchorVector(ball, 0);
    sprite.size = BagSize()[age] * effect.paramA * 0.15f;
    sprite.colour = WithAlpha(kBagColours[age], ClampedEntry(kBagTrailAlpha, std::min(sprite.life, 9) + 1));
    const CVector3 moved = AnchorVector(ball, 3);
    if (moved.x == 0.0f && moved.y == 0.0f && moved.z == 0.0f) {
        // The ball has just started again elsewhere: no streak across the jump.
        sprite.prevPosition = sprite.position;
        sprite.prevSize = sprite.size;
        sprite.prevColour = sprite.colour;
        sprite.size = effect.paramA * 0.15f;
    }
    return 1;
}

// ---- Teleport column (8254) ----
// The glow atop the column has state 1. A sprite's m[0], m[1] are the
// cosine and sine of its turn per tick, m[2] its rise, m[3], m[4] its
// offset from the emitter, m[5] its size.

constexpr float kColumnTop = 6.4f;
constexpr float kColumnHeight = 8.0f;

int ColumnInitSprite(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartUnseen(sprite);
    if (effect.GetSpriteCount() == 0) {
        sprite.position = CVector3::Add(effect.lastEmitterPos, {0.0f, 0.0f, kColumnTop});
        sprite.size = 0.0f;
        sprite.colour = 0x60FFFFFFu;
        sprite.state = 1;
        sprite.frame = 15;
        return 1;
    }
    sprite.state = 0;
    sprite.colour = 0x40FFFFFFu;
    sprite.life = effect.spriteLife;
    sprite.frameTimer = effect.param;
    const float u = RandomFraction();
    const float f = u * (u + 1.0f) / 2.0f;
    const float g = 2.5f * f;
    const float angle = RandomIn(0.0f, 2.0f * kPi);
    sprite.motion[3] = g * std::sin(angle);
    sprite.motion[4] = g * std::cos(angle);
    sprite.position = CVector3::Add(effect.lastEmitterPos, {sprite.motion[3], sprite.motion[4], 0.0f});
    sprite.size = 0.0f;
    sprite.motion[5] = (2.0f - f) * 0.3f;
    float turn = 0.0f;
    if (f < RandomFraction()) {
        sprite.frame = 4 + static_cast<int32_t>(RandomMod(11));
        turn = 0.1f;
    } else {
        sprite.frame = static_cast<int32_t>(RandomMod(4));
        turn = -0.1f;
    }
    sprite.motion[0] = std::cos(turn);
    sprite.motion[1] = std::sin(turn);
    sprite.motion[2] = (4.0f - f) * 2.5f * 0.015f;
    sprite.position.z += (RandomFraction() - 0.5f) * sprite.motion[2];
    return 1;
}

int ColumnUpdateSprite(CParticle& effect, SParticleSprite& sprite) {
    if (sprite.state == 1) {
        if ((effect.flags & CParticle::kEmitting) == 0)
            return 0;
        sprite.size = effect.paramA >= 1.0f ? RandomIn(1.2f, 1.8f) : 0.0f;
        return 1;
    }
    if (sprite.life == 0)
        return 0;
    const float x = sprite.motion[3];
    const float y = sprite.motion[4];
    sprite.motion[3] = x * sprite.motion[0] + y * sprite.motion[1];
    sprite.motion[4] = y * sprite.motion[0] - x * sprite.motion[1];
    sprite.position.x = effect.lastEmitterPos.x + sprite.motion[3];
    sprite.position.y = effect.lastEmitterPos.y + sprite.motion[4];
    sprite.position.z += effect.paramA * sprite.motion[2];
    sprite.motion[2] *= 1.03f;
    if (--sprite.frameTimer <= 0) {
        ++sprite.frame;
        if (sprite.frame == 4)
            sprite.frame = 0;
        else if (sprite.frame >= 15)
            sprite.frame = 4;
        sprite.frameTimer = effect.param;
    }
    const float h = sprite.position.z - effect.lastEmitterPos.z;
    if (h > kColumnHeight) {
        sprite.size = 0.0f;
        sprite.life = 0;
        SetAlpha(sprite, 0);
    } else {
        const int32_t r = static_cast<int32_t>(std::nearbyint(25.0f * (kColumnHeight - h)));
        sprite.size = sprite.motion[5];
        SetAlpha(sprite, std::min(64, (r + 55) >> 2));
    }
    return 1;
}

void ColumnUpdateAnchor(CParticle& effect, SParticleAnchor& /*anchor*/) {
    effect.minEmitPerTick = CountUpTo(std::trunc(static_cast<double>(effect.paramA) * 10.0), CParticle::kUnlimited);
}

} // namespace

bool ApplyFountainKind(CParticle& effect, ETypeID kind) {
    switch (kind) {
    case 8240:
        return SetBehaviour(effect, LightInitSprite, LightUpdateSprite, LightUpdateAnchor);
    case 8248:
        return SetBehaviour(effect, ExitInitSprite, ExitUpdateSprite);
    case 8273:
        return SetBehaviour(effect, ChargeInitSprite, ChargeUpdateSprite, ChargeUpdateAnchor);
    case 8249:
        return SetBehaviour(effect, PathInitSprite, PathUpdateSprite, PathUpdateAnchor);
    case 8250:
    case 8251:
        return SetBehaviour(effect, MarkInitSprite, MarkUpdateSprite, MarkUpdateAnchor);
    case 8252:
        return SetBehaviour(effect, BagInitSprite, BagUpdateSprite, BagUpdateAnchor);
    case 8254:
        return SetBehaviour(effect, ColumnInitSprite, ColumnUpdateSprite, ColumnUpdateAnchor);
    default:
        return false;
    }
}
