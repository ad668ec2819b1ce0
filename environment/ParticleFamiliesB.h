#pragma once

// The behaviour families of the casting glows, the light fountain with the
// zone exits, shape markers and bubbles, and the sparks and auras that mark
// a carrier. Each family gives the kinds it owns their three callbacks and
// answers false for every other kind, so that CParticle::ApplyKind can ask
// the families in turn and keep the least behaviour for the rest.
//
// The behaviours read only the effect, its carrier and the client world's
// heights; they never reach outside data and never take a reference of
// their own.

#include "core/BaseObject.h"

#include <array>
#include <cstdint>

class CParticle;
class CObject3D;
struct SParticleAnchor;
struct SParticleSprite;
struct CVector3;

// The orbiting glows, converging bursts, rising teleport ring, spinning
// circles, the flicker and the flash of a unit that casts (8231..8239,
// 8253, 8255, 8256, 8259).
bool ApplyCastingKind(CParticle& effect, ETypeID kind);
// The light fountain (8240), the zone exit's area and charge (8248, 8273),
// the path dots and ground marks (8249..8251), the bag (8252) and the
// teleport column (8254).
bool ApplyFountainKind(CParticle& effect, ETypeID kind);
// The star flashes, vision stars, side lights, orbiters, spiral stars, feet
// clouds, the ball of sparks and the outward sparks (8257, 8258, 8260..8269,
// 8271).
bool ApplySparkKind(CParticle& effect, ETypeID kind);

// What the three families share.
namespace particle_families {

// A random fraction u, 0 <= u < 1, from the global generator.
float Fraction();
// a + u (b - a): a value in [a, b).
float Range(float a, float b);
// The generator's next value modulo n (0 for n 0).
uint32_t Below(uint32_t n);
// The generator's next value as it is.
uint32_t Draw();

// A fresh sprite from the pool: its fields are whatever its last effect
// left, so each behaviour starts from zero.
void ClearSprite(SParticleSprite& sprite);
// The colour with its alpha byte replaced (alpha clamped to 0..255).
uint32_t WithAlpha(uint32_t colour, int32_t alpha);
// An entry of a fade table, the index clamped into the table.
template <size_t N> int32_t Fade(const std::array<int32_t, N>& table, int64_t index) {
    if (index < 0)
        return table[0];
    return table[index >= static_cast<int64_t>(N) ? N - 1 : static_cast<size_t>(index)];
}
// A point in the unit ball: three components in [-1, 1) drawn again while
// outside, the tenth draw taken as it is.
CVector3 RandomInBall();
// The same in the unit disc (z zero).
CVector3 RandomInDisc();
// The vector scaled to length 1, or zero when it has no length.
CVector3 Normalised(const CVector3& v);
// Three floats of an anchor from the index on.
CVector3 AnchorPoint(const SParticleAnchor& anchor, int index);
void SetAnchorPoint(SParticleAnchor& anchor, int index, const CVector3& point);
// The motion values m[index..index+2] of a sprite.
CVector3 MotionPoint(const SParticleSprite& sprite, int index);
void SetMotionPoint(SParticleSprite& sprite, int index, const CVector3& point);
// The ground (the terrain with water) under a point of the effect's world;
// 0 without a world.
float SurfaceHeight(const CParticle& effect, float x, float y);
// Clears emitting and keepAlive and lets the carrier go, the effect staying
// where it is. While the effect updates, the carrier's reference may be the
// only one left (the manager lets go of an effect whose update once reported
// its end); then the carrier is kept, since letting it go would return the
// effect to its pool in the middle of its own update.
void StopAndDetach(CParticle& effect);

} // namespace particle_families
