// Burst behaviours: effects that burst from a point and run a short timed
// course kept in their anchors. An explosion throws debris and rolling
// fireballs; a nuke's column falls back as a ring; a mushroom cloud rises
// (and, the real one only, shakes the camera once); a geyser's jets spit
// sparks at random; a whirl of dust leans against its own motion. Nothing
// here reads outside data; every random value comes from the global
// generator in the order the steps run.

#include "environment/ParticleFamiliesA.h"

#include "client/Camera.h"
#include "client/WorldClient.h"
#include "environment/Particle.h"
#include "environment/ParticleBehaviour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

using namespace particle;

namespace {

constexpr ETypeID kFireBlast = 8194;
constexpr ETypeID kGeyser = 8201;
constexpr ETypeID kTornado = 8202;
constexpr ETypeID kNuke = 8204;
constexpr ETypeID kMushroom = 8206;
constexpr ETypeID kCurseHolder = 8272;
constexpr ETypeID kTransform = 8274;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;

// ---- FireBlast ----
//
// Fifteen anchors are debris pieces: [0..2] point p relative to the emitter,
// [3..5] velocity q, [6] blast radius R, [7] its growth G, [8] the growth
// factor, [9] flame mark (0: no flame), [10] size factor, [12] tick counter.
constexpr int kBlastPoint = 0;
constexpr int kBlastVelocity = 3;
constexpr int kBlastRadius = 6;
constexpr int kBlastGrowth = 7;
constexpr int kBlastGrowthFactor = 8;
constexpr int kBlastFlame = 9;
constexpr int kBlastSizeFactor = 10;
constexpr int kBlastTicks = 12;
// Emission ends once the counter passes this.
constexpr int32_t kBlastEmitTicks = 6;
// The one-tick flash at the blast's centre.
constexpr int32_t kFlash = -1222;
// The flash shows while anchor 0's counter is below this.
constexpr int32_t kFlashTicks = 3;
// Debris motion: [0..2] velocity. Fireball motion: [0..2] velocity, [3] the
// size it grows from, [4] the frame position, [5] the frame speed; `life`
// counts its age.
constexpr int kBallSize = 3;
constexpr int kBallFrame = 4;
constexpr int kBallFrameSpeed = 5;

constexpr std::array<int32_t, 16> kFireballAlpha = {255, 255, 207, 175, 128, 128, 128, 128,
                                                    128, 175, 207, 192, 128, 48,  0,   0};

void BlastAnchor(CParticle& effect, SParticleAnchor& anchor) {
    anchor.SetFloat(kBlastRadius, anchor.Float(kBlastRadius) + anchor.Float(kBlastGrowth));
    anchor.SetFloat(kBlastGrowth, anchor.Float(kBlastGrowth) * anchor.Float(kBlastGrowthFactor));
    anchor.SetInt(kBlastTicks, anchor.Int(kBlastTicks) + 1);
    if (anchor.Int(kBlastTicks) > kBlastEmitTicks)
        StopEmitting(effect);
    CVector3 q = AnchorVector(anchor, kBlastVelocity);
    SetAnchorVector(anchor, kBlastPoint,
                    CVector3::Add(AnchorVector(anchor, kBlastPoint), CVector3::Scale(q, effect.paramA)));
    q = CVector3::Scale(q, 0.75f);
    q.z -= 0.03f;
    SetAnchorVector(anchor, kBlastVelocity, q);
}

int BlastInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    if (effect.anchors.empty())
        return 0;
    StartSprite(sprite);
    const int32_t k = static_cast<int32_t>(RandomMod(29)) - 14;
    sprite.state = k;
    const SParticleAnchor& first = effect.anchors[0];
    if (effect.GetSpriteCount() == 0 && first.Int(kBlastTicks) == 1) {
        sprite.state = kFlash;
        sprite.position = effect.lastEmitterPos;
        sprite.frame = 15;
        sprite.size = 0.0f;
        return 1;
    }
    if (k >= 0) {
        const SParticleAnchor& piece = effect.anchors[static_cast<size_t>(k) % effect.anchors.size()];
        sprite.state = static_cast<int32_t>(static_cast<size_t>(k) % effect.anchors.size());
        sprite.frame = piece.Float(kBlastFlame) == 0.0f ? 8 : static_cast<int32_t>(RandomMod(3));
        const float t = RandomFraction();
        const CVector3 q = AnchorVector(piece, kBlastVelocity);
        sprite.position = CVector3::Subtract(CVector3::Add(effect.lastEmitterPos, AnchorVector(piece, kBlastPoint)),
                                             CVector3::Scale(q, t * effect.paramA));
        sprite.size = RandomIn(0.7f, 1.5f) * (0.3f - 0.15f * t) * (piece.Float(kBlastRadius) * 0.142857f + 0.3f) *
                      piece.Float(kBlastSizeFactor) * effect.paramA;
        SetMotionVector(sprite, 0, CVector3::Scale(q, effect.paramA));
        return 1;
    }
    // A fireball rolling out from the centre.
    sprite.life = 0;
    const CVector3 ball = RandomInUnitBall();
    const float m = 1.0f - CVector3::Dot(ball, ball);
    const CVector3 v = CVector3::Scale(ball, effect.paramA);
    const float r0 = first.Float(kBlastRadius);
    const float g0 = first.Float(kBlastGrowth);
    sprite.position = CVector3::Add(effect.lastEmitterPos, CVector3::Scale(v, r0));
    SetMotionVector(sprite, 0, CVector3::Scale(v, g0));
    sprite.size = 0.0f;
    const float h = 0.2f + static_cast<float>(first.Int(kBlastTicks) / 7);
    if (m >= h) {
        sprite.frame = static_cast<int32_t>(RandomMod(3));
        sprite.motion[kBallSize] = RandomIn(0.8f, 1.2f) * r0 * effect.paramA * 0.6f;
        sprite.motion[kBallFrame] = static_cast<float>(sprite.frame);
        sprite.motion[kBallFrameSpeed] = RandomIn(0.0f, 0.175f) + m * 0.35f / h + 0.175f;
    } else {
        sprite.frame = 8;
        sprite.motion[kBallSize] = RandomIn(0.8f, 1.2f) * r0 * effect.paramA * 0.6f;
        sprite.motion[kBallFrame] = 8.0f;
        sprite.motion[kBallFrameSpeed] = RandomIn(0.35f, 0.7f);
    }
    return 1;
}

int BlastUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (effect.anchors.empty())
        return 0;
    const SParticleAnchor& first = effect.anchors[0];
    if (sprite.state >= 0) {
        // Debris: flames burn out at frame 7, smoke at frame 15.
        ++sprite.frame;
        if (sprite.frame == 7 || sprite.frame >= 15)
            return 0;
        sprite.colour = kOpaqueWhite;
        const CVector3 v = MotionVector(sprite, 0);
        sprite.position = CVector3::Add(sprite.position, v);
        SetMotionVector(sprite, 0, CVector3::Scale(v, 0.7f));
        sprite.size *= 0.8f;
        return 1;
    }
    if (sprite.state == kFlash) {
        sprite.size = sprite.size == 0.0f ? effect.paramA * 2.3f : 0.0f;
        return first.Int(kBlastTicks) < kFlashTicks ? 1 : 0;
    }
    if (sprite.frame > 13)
        return 0;
    ++sprite.life;
    const CVector3 v = MotionVector(sprite, 0);
    sprite.position = CVector3::Add(sprite.position, v);
    sprite.size = sprite.motion[kBallSize] * (sprite.frame < 8 ? 1.01f : 1.03f);
    sprite.motion[kBallSize] = sprite.size;
    sprite.motion[kBallFrame] += sprite.motion[kBallFrameSpeed];
    sprite.motion[kBallFrameSpeed] *= 1.02f;
    sprite.frame = RoundToInt(sprite.motion[kBallFrame]);
    SetMotionVector(sprite, 0, CVector3::Scale(v, first.Float(kBlastGrowthFactor) - 0.03f));
    // A fast frame speed can carry the frame past the table: it reads the last entry.
    sprite.colour = WhiteWithAlpha(ClampedEntry(kFireballAlpha, sprite.frame));
    return 1;
}

// ---- Nuke: a column that falls back as a spreading ring ----

// Anchor: [13] tick counter n. Sprite motion: [6..7] ring direction, [8]
// vertical speed; `state` 0 column, 1 ring.
constexpr int kNukeTicks = 13;
constexpr int32_t kNukeEmitTicks = 13;
constexpr int32_t kNukeLeastAttempts = 8;

void NukeAnchor(CParticle& effect, SParticleAnchor& anchor) {
    anchor.SetInt(kNukeTicks, anchor.Int(kNukeTicks) + 1);
    if (effect.minEmitPerTick > kNukeLeastAttempts)
        effect.minEmitPerTick /= 2;
    if (anchor.Int(kNukeTicks) >= kNukeEmitTicks)
        StopEmitting(effect);
}

int NukeInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    const int32_t n = effect.anchors.empty() ? 0 : effect.anchors[0].Int(kNukeTicks);
    StartSprite(sprite);
    const float g = RandomIn(0.0f, effect.paramA * 0.2f);
    const float a = RandomIn(0.0f, kTwoPi);
    const float s = std::sin(a);
    const float c = std::cos(a);
    const CVector3& from = effect.lastEmitterPos;
    sprite.position = {from.x + g * s, from.y + g * c, from.z + RandomIn(0.0f, 2.0f * effect.paramA)};
    sprite.size = effect.paramA * 0.2f;
    sprite.motion[6] = s;
    sprite.motion[7] = c;
    sprite.motion[8] = static_cast<float>(11 - n) * effect.paramA * 0.1f;
    sprite.life = 41 - n;
    sprite.frame = n / 3;
    // 4 x 4^n, at most 255: the first ticks' column is nearly clear.
    int32_t alpha = 4;
    for (int32_t i = 0; i < n && alpha < 255; ++i)
        alpha *= 4;
    sprite.colour = WhiteWithAlpha(alpha);
    return 1;
}

int NukeUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    if (sprite.state == 0) {
        float& speed = sprite.motion[8];
        speed = speed * 0.85f - 0.055f;
        sprite.position.z += speed;
        SetAlpha(sprite, std::min(255, AlphaOf(sprite.colour) * 4));
        if (speed < 0.0f && sprite.position.z < effect.lastEmitterPos.z + effect.paramA * 0.5f) {
            sprite.state = 1;
            sprite.motion[6] *= std::fabs(speed);
            sprite.motion[7] *= std::fabs(speed);
        }
        return 1;
    }
    if (sprite.frame > 13)
        return 0;
    ++sprite.frame;
    sprite.position.x += sprite.motion[6];
    sprite.position.y += sprite.motion[7];
    sprite.motion[6] *= 0.85f;
    sprite.motion[7] *= 0.85f;
    sprite.size *= 1.13f;
    Fade(sprite, 16);
    return 1;
}

// ---- Mushroom and Transform: a rising cloud with a cap ----

// Anchor (made by the first sprite): [0] cap radius r, [2] cap height h,
// [6..8] the centre, [13] tick counter n. Sprite motion [6..8]: velocity.
constexpr int kCapRadius = 0;
constexpr int kCapHeight = 2;
constexpr int kCapCentre = 6;
constexpr int kCapTicks = 13;
constexpr int32_t kCapEmitTicks = 30;
constexpr float kShakeDuration = 5.0f;
constexpr float kShakeDamping = 0.25f;

void ShakeCamera(CParticle& effect) {
    auto* client = dynamic_cast<CWorldClient*>(effect.GetWorld());
    if (CCamera* camera = client ? client->GetCamera() : nullptr)
        camera->Shake(effect.lastEmitterPos, kShakeDuration, effect.paramA, kShakeDamping);
}

void CapAnchor(CParticle& effect, SParticleAnchor& anchor) {
    const int32_t n = anchor.Int(kCapTicks);
    // The real cloud shakes the ground once; a hero's transformation does not.
    if (n == 0 && effect.GetKind() == kMushroom)
        ShakeCamera(effect);
    anchor.SetInt(kCapTicks, n + 1);
    anchor.SetFloat(kCapRadius, std::log(static_cast<float>(n + 2)) * effect.paramA * 0.2f);
    anchor.SetFloat(kCapHeight, anchor.Float(kCapHeight) + effect.paramA * 0.12f);
    if (n + 1 >= kCapEmitTicks)
        StopEmitting(effect);
}

int CapInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    if (effect.anchors.empty()) {
        SParticleAnchor anchor;
        SetAnchorVector(anchor, kCapCentre, effect.lastEmitterPos);
        effect.anchors.push_back(anchor);
    }
    const SParticleAnchor& cap = effect.anchors[0];
    const int32_t n = cap.Int(kCapTicks);
    StartSprite(sprite);
    const float w0 = RandomIn(0.8f, 1.2f);
    const float x = RandomIn(-1.0f, 1.0f);
    const float y = RandomIn(-1.0f, 1.0f);
    const float z = RandomIn(0.1f, 1.0f);
    CVector3 e = Normalise({x, y, z});
    e.z += 0.12f;
    const float w = w0 * cap.Float(kCapRadius);
    sprite.position = CVector3::Add(effect.lastEmitterPos, CVector3::Scale(e, w));
    sprite.position.z += cap.Float(kCapHeight);
    SetMotionVector(sprite, 6, CVector3::Scale(e, effect.paramA * 0.06f));
    sprite.size = effect.paramA * (static_cast<float>(n) * 0.008f + 0.1f);
    sprite.life = 16 + static_cast<int32_t>(RandomMod(4));
    sprite.frameTimer = 2;
    sprite.colour = WhiteWithAlpha(64);
    sprite.frame = std::max(0, static_cast<int32_t>(RandomMod(3)) + n / 10 - 1);
    return 1;
}

int CapUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (!CountDownLife(sprite))
        return 0;
    // The first frame waits for the timer; after that the frame moves every tick.
    if (sprite.frame < 14 && --sprite.frameTimer <= 0)
        ++sprite.frame;
    if (sprite.frame < 8)
        sprite.size *= 1.1f;
    const int32_t alpha = AlphaOf(sprite.colour);
    SetAlpha(sprite, sprite.life > 4 ? std::min(255, alpha + 64) : std::max(0, alpha - 64));
    CVector3 v = MotionVector(sprite, 6);
    sprite.position = CVector3::Add(sprite.position, v);
    v = CVector3::Scale(v, 0.7f);
    if (!effect.anchors.empty()) {
        const SParticleAnchor& cap = effect.anchors[0];
        const CVector3 centre = AnchorVector(cap, kCapCentre);
        if (cap.Float(kCapHeight) > sprite.position.z - centre.z) {
            const float dx = sprite.position.x - centre.x;
            const float dy = sprite.position.y - centre.y;
            const float dist = std::sqrt(dx * dx + dy * dy);
            // A sprite right on the stem has nowhere to be pulled.
            if (dist > 0.0f) {
                v.x -= dx * effect.paramA * 0.02f / dist;
                v.y -= dy * effect.paramA * 0.02f / dist;
            }
        }
    }
    SetMotionVector(sprite, 6, v);
    return 1;
}

// ---- Geyser: three jets that wait and burst ----

// Anchor: [0] azimuth, [1] tilt (degrees), [2] speed, [12] wait ticks,
// [13] burst ticks. Sprite: `state` 1 the glowing source, 0 a spark;
// motion [3] the spark's size, [6..8] its velocity.
constexpr int kJetAzimuth = 0;
constexpr int kJetTilt = 1;
constexpr int kJetSpeed = 2;
constexpr int kJetWait = 12;
constexpr int kJetBurst = 13;
constexpr int32_t kSource = 1;
constexpr int32_t kSparkLife = 20;
constexpr int32_t kForever = CParticle::kUnlimited;

void JetAnchor(CParticle& /*effect*/, SParticleAnchor& jet) {
    if (jet.Int(kJetBurst) < 1) {
        jet.SetInt(kJetWait, jet.Int(kJetWait) - 1);
        if (jet.Int(kJetWait) <= 0) {
            jet.SetInt(kJetBurst, 1 + static_cast<int32_t>(RandomMod(7)));
            jet.SetFloat(kJetAzimuth, RandomIn(0.0f, 360.0f));
            jet.SetFloat(kJetTilt, RandomIn(0.0f, 10.0f));
            jet.SetFloat(kJetSpeed, RandomIn(0.4f, 1.0f));
        }
        return;
    }
    jet.SetInt(kJetBurst, jet.Int(kJetBurst) - 1);
    if (jet.Int(kJetBurst) == 0)
        jet.SetInt(kJetWait, 3 + static_cast<int32_t>(RandomMod(34)));
}

int JetInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    StartSprite(sprite);
    sprite.position = effect.lastEmitterPos;
    if (effect.GetSpriteCount() == 0 || effect.anchors.empty()) {
        sprite.size = 0.0f;
        sprite.state = kSource;
        sprite.frame = 15;
        return 1;
    }
    const SParticleAnchor& jet = effect.anchors[RandomMod(3) % effect.anchors.size()];
    sprite.state = 0;
    sprite.frame = static_cast<int32_t>(RandomMod(12));
    sprite.life = kSparkLife;
    const float s0 = effect.paramA * 0.2f;
    const CVector3& lo = effect.emitBoxMin;
    const CVector3& hi = effect.emitBoxMax;
    if (jet.Int(kJetBurst) < 1) {
        // A one-tick glow at the mouth.
        sprite.life = 1;
        sprite.position.x += RandomIn(lo.x / 2.0f, hi.x / 2.0f);
        sprite.position.y += RandomIn(lo.y / 2.0f, hi.y / 2.0f);
        sprite.size = effect.paramA * 0.01f;
        return 1;
    }
    sprite.life = kForever;
    const float a = (jet.Float(kJetAzimuth) + RandomIn(-20.0f, 20.0f)) * kDegree;
    const float b = (jet.Float(kJetTilt) + RandomIn(-10.0f, 10.0f)) * kDegree;
    const float w = jet.Float(kJetSpeed) + RandomIn(-0.1f, 0.1f);
    const float speed = w * effect.paramB;
    SetMotionVector(sprite, 6,
                    {speed * std::sin(b) * std::sin(a), speed * std::sin(b) * std::cos(a), speed * std::cos(b)});
    const float x = RandomIn(lo.x, hi.x);
    const float y = RandomIn(lo.y, hi.y);
    const float z = RandomIn(lo.z, hi.z);
    sprite.position = CVector3::Add(sprite.position, {x, y, z});
    sprite.size = 0.0f;
    sprite.motion[3] = s0;
    return 1;
}

int JetUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (sprite.state == kSource) {
        if (!IsEmitting(effect))
            return 0;
        sprite.size = RandomIn(0.03f, 0.3f) * effect.paramA;
        return 1;
    }
    if (AlphaOf(sprite.colour) < 10 || !CountDownLife(sprite))
        return 0;
    sprite.motion[3] *= 0.9f;
    sprite.size = sprite.motion[3];
    CVector3 v = MotionVector(sprite, 6);
    sprite.position = CVector3::Add(sprite.position, v);
    // The frame steps within its group of four.
    sprite.frame = (sprite.frame & ~3) | ((sprite.frame + 1) & 3);
    Fade(sprite, 9);
    v.z -= effect.paramB * 0.06f;
    SetMotionVector(sprite, 6, v);
    return 1;
}

// ---- Tornado and CurseHolder: a whirl round a spine of six anchors ----

// Anchors: [0..2] the spine point's offset from the emitter; anchor 0 also
// [9] the whirl's height H, [10] its lean, [11] the radius factor. Sprite
// motion: [0] height fraction t, [1] rise speed, [2] angle, [3] angular
// speed, [4] radius, [5] radius factor, [6] alpha factor.
constexpr int kWhirlHeight = 9;
constexpr int kWhirlLean = 10;
constexpr int kWhirlRadiusFactor = 11;

// The spine's horizontal offset at height fraction t.
std::pair<float, float> SpineAt(const CParticle& effect, float t) {
    const int32_t c = static_cast<int32_t>(effect.anchors.size());
    const float g = 5.0f * t;
    const int32_t s = std::clamp(static_cast<int32_t>(g), 0, std::max(0, c - 2));
    const float u = std::min(g - static_cast<float>(s), 1.0f);
    const SParticleAnchor& low = effect.anchors[static_cast<size_t>(s)];
    const SParticleAnchor& high = effect.anchors[static_cast<size_t>(std::min(s + 1, c - 1))];
    return {(1.0f - u) * low.Float(0) + u * high.Float(0), (1.0f - u) * low.Float(1) + u * high.Float(1)};
}

void PlaceInWhirl(const CParticle& effect, SParticleSprite& sprite) {
    const SParticleAnchor& base = effect.anchors[0];
    const float t = sprite.motion[0];
    const auto [x, y] = SpineAt(effect, t);
    const float angle = sprite.motion[2];
    const float rr = sprite.motion[4];
    const CVector3& from = effect.lastEmitterPos;
    sprite.position = {from.x + x + rr * std::sin(angle), from.y + y + rr * std::cos(angle),
                       from.z + base.Float(2) + t * base.Float(kWhirlHeight)};
}

void WhirlAnchor(CParticle& effect, SParticleAnchor& anchor) {
    // The whole spine moves at once, on anchor 0's call.
    if (effect.anchors.empty() || &anchor != &effect.anchors[0])
        return;
    const size_t c = effect.anchors.size();
    const float last = static_cast<float>(c > 1 ? c - 1 : 1);
    const CVector3& from = effect.lastEmitterPos;
    const float lean = anchor.Float(kWhirlLean);
    if (lean != 0.0f) {
        anchor.SetFloat(2, SurfaceHeight(effect, from.x, from.y) - from.z + 1.0f);
        const CVector3 base = AnchorVector(anchor, 0);
        const CVector3 v = CVector3::Add(CVector3::Scale(effect.movement, 20.0f), base).Negate();
        CVector3 t = base;
        const float length = v.Length();
        if (length > 0.0f)
            t = CVector3::Add(t, CVector3::Scale(v, std::min(length / 2.0f, 0.01f) / length));
        for (size_t i = 0; i < c; ++i) {
            const float f = static_cast<float>(i) / last;
            const float factor = (std::cos(kPi * f) + (1.0f - f) * lean + 1.0f) * 0.4f;
            SetAnchorVector(effect.anchors[i], 0, CVector3::Scale(t, factor));
        }
    } else {
        CVector3 v = CVector3::Subtract(AnchorVector(anchor, 0), effect.movement);
        v = {v.x * 0.95f, v.y * 0.95f, 0.0f};
        for (size_t i = 0; i < c; ++i)
            SetAnchorVector(effect.anchors[i], 0,
                            CVector3::Scale(v, std::cos(kPi * static_cast<float>(i) / (2.0f * last))));
        effect.anchors[0].SetFloat(2, SurfaceHeight(effect, from.x, from.y) - from.z + 1.0f);
    }
    // A curse whose bearer is gone winds down.
    if (effect.GetKind() == kCurseHolder && !effect.GetCarrier() && effect.GetSpriteCount() > 0)
        effect.flags &= ~(CParticle::kEmitting | CParticle::kKeepAlive);
}

int WhirlInit(CParticle& effect, SParticleSprite& sprite, int32_t /*index*/) {
    if (effect.anchors.empty())
        return 0;
    StartSprite(sprite);
    const float t = RandomFraction();
    sprite.state = static_cast<int32_t>(RandomMod(3));
    sprite.colour = static_cast<uint32_t>(effect.param);
    sprite.life = 100 + static_cast<int32_t>(RandomMod(9));
    const float below = 1.0f - t;
    sprite.motion[0] = t;
    sprite.motion[1] = 0.0f;
    sprite.motion[6] = 0.1f;
    sprite.motion[2] = RandomIn(-kPi, kPi);
    sprite.motion[4] = RandomIn(0.8f, 2.0f) * (below * below * below * below + 0.2f) * 2.0f;
    sprite.motion[3] = RandomIn(0.1885f, 0.2199f) * (1.1f - below * below) * 1.5f;
    sprite.motion[5] = effect.anchors[0].Float(kWhirlRadiusFactor);
    PlaceInWhirl(effect, sprite);
    if (sprite.state != 0) {
        sprite.size = (sprite.motion[4] + 0.3f) * effect.paramA;
        sprite.frame = static_cast<int32_t>(RandomMod(12));
    } else {
        sprite.frame = 12 + static_cast<int32_t>(RandomMod(4));
        sprite.size = effect.paramA * 0.15f;
    }
    return 1;
}

int WhirlUpdate(CParticle& effect, SParticleSprite& sprite) {
    if (effect.anchors.empty() || !CountDownLife(sprite))
        return 0;
    sprite.motion[0] += sprite.motion[1];
    sprite.motion[1] += 0.0001f;
    const float t = sprite.motion[0];
    if (t > 1.0f)
        return 0;
    sprite.motion[2] += sprite.motion[3];
    sprite.motion[3] *= 1.01f;
    sprite.motion[4] *= sprite.motion[5];
    PlaceInWhirl(effect, sprite);
    float& w = sprite.motion[6];
    w = sprite.life > 8 ? std::min(1.0f, w + 0.1f) : std::min(w, 0.1f);
    SetAlpha(sprite, RoundToInt(std::sqrt(1.0f - t) * w * 255.0f));
    if (sprite.state != 0) {
        sprite.size = (sprite.motion[4] + 0.3f) * effect.paramA;
        sprite.frame = (sprite.frame + 1) % 12;
    } else {
        sprite.frame = 12 + (sprite.frame - 12 + 1) % 4;
    }
    return 1;
}

} // namespace

bool ApplyBurstKind(CParticle& effect, ETypeID kind) {
    switch (kind) {
    case kFireBlast:
        return SetBehaviour(effect, BlastInit, BlastUpdate, BlastAnchor);
    case kNuke:
        return SetBehaviour(effect, NukeInit, NukeUpdate, NukeAnchor);
    case kMushroom:
    case kTransform:
        return SetBehaviour(effect, CapInit, CapUpdate, CapAnchor);
    case kGeyser:
        return SetBehaviour(effect, JetInit, JetUpdate, JetAnchor);
    case kTornado:
    case kCurseHolder:
        return SetBehaviour(effect, WhirlInit, WhirlUpdate, WhirlAnchor);
    default:
        return false;
    }
}
