#pragma once

// Small helpers shared by the particle behaviours (the per-family files
// ParticleSmoke.cpp, ParticleBursts.cpp and the others): the random draws,
// the life countdown, the frame step, fades and alpha tables, and the
// vectors kept in an anchor's words or a sprite's motion values.
//
// Every random value comes from the global CIsaacRandom, one draw per call,
// so a behaviour's draws happen in the order its steps are written and a
// seeded generator repeats a run exactly. Nothing here reads outside data or
// keeps state of its own.

#include "core/Math.h"
#include "environment/Particle.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace particle {

// Opaque white and the white colour bits under the alpha.
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kWhiteBits = 0x00FFFFFFu;
constexpr float kTwoPi = 6.28318530717958647692f;

// The next generator value as a fraction in [0, 1).
float RandomFraction();
// Uniform in [low, high) from one draw.
float RandomIn(float low, float high);
// The next generator value modulo n (0 for n 0).
uint32_t RandomMod(uint32_t n);
// Three draws in [low, high), x first.
CVector3 RandomVector(float low, float high);
// A point inside the unit ball: three draws in [-1, 1), drawn again while the
// squared length is 1 or more, at most maxDraws times (the last draw is kept).
CVector3 RandomInUnitBall(int maxDraws = 10);

// A sprite from the pool starts clean: opaque white, no motion, state,
// frame, timer or life left over from its last effect.
void StartSprite(SParticleSprite& sprite);

// Life countdown: life goes down by one; false once it has reached 0 (the
// sprite ends).
bool CountDownLife(SParticleSprite& sprite);
// Frame timer: goes down by one; when it reaches 0 the frame goes up by one,
// the timer restarts at delay and the answer is true.
bool StepFrame(SParticleSprite& sprite, int32_t delay);

// The frame step that ends a sprite: the timer goes down by one; when it
// reaches 0 the frame goes up by one and the timer restarts at the effect's
// param. False once the frame has reached the effect's frameCount.
bool StepFrameWithin(SParticleSprite& sprite, const CParticle& effect);

// No more spawning; the effect lives on while its sprites do (keepAlive is
// left as it was).
void StopEmitting(CParticle& effect);
bool IsEmitting(const CParticle& effect);

// The anchor step of kinds whose anchors do nothing by themselves.
void NoAnchorUpdate(CParticle& effect, SParticleAnchor& anchor);
// Gives the effect its three callbacks; answers true (a family found the kind).
bool SetBehaviour(CParticle& effect, CParticle::InitSpriteFn init, CParticle::UpdateSpriteFn update,
                  CParticle::UpdateAnchorFn anchor = NoAnchorUpdate);

// Nearest integer, ties to even.
int32_t RoundToInt(float value);

// White with this alpha (0..255, clamped).
uint32_t WhiteWithAlpha(int32_t alpha);
int32_t AlphaOf(uint32_t colour);
// Keeps the colour bits, replaces the alpha (clamped to 0..255).
void SetAlpha(SParticleSprite& sprite, int32_t alpha);
// Fade by n: alpha drops by n, not below 0; the colour stays white.
void Fade(SParticleSprite& sprite, int32_t n);

// The entry of a table by an index that may have run past either end: the
// nearest entry. Counters of the behaviours outlive some of their tables.
template <typename T, size_t N> constexpr T ClampedEntry(const std::array<T, N>& table, int64_t index) {
    static_assert(N > 0);
    if (index < 0)
        return table[0];
    if (index >= static_cast<int64_t>(N))
        return table[N - 1];
    return table[static_cast<size_t>(index)];
}

// Three consecutive floats of an anchor's words or a sprite's motion values.
CVector3 AnchorVector(const SParticleAnchor& anchor, int first);
void SetAnchorVector(SParticleAnchor& anchor, int first, const CVector3& value);
CVector3 MotionVector(const SParticleSprite& sprite, int first);
void SetMotionVector(SParticleSprite& sprite, int first, const CVector3& value);

// v / |v|, or zero for a zero vector.
CVector3 Normalise(const CVector3& v);

// The ground height of the effect's world at (x, y); 0 with no world.
float SurfaceHeight(const CParticle& effect, float x, float y);

} // namespace particle
