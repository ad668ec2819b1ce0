#pragma once

// The behaviour families of the casting glows, the light fountain with the
// zone exits, shape markers and bubbles, and the sparks and auras that mark
// a carrier. Each family gives the kinds it owns their three callbacks and
// answers false for every other kind, so that CParticle::ApplyKind can ask
// the families in turn; every kind of the table has exactly one owner.
//
// The behaviours read only the effect, its carrier and the client world's
// heights; they never reach outside data and never take a reference of
// their own (the effect holds itself while it updates, so a behaviour may
// stop it and let its carrier go).

#include "core/BaseObject.h"

#include <cstdint>

class CParticle;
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

// What the three families share besides the helpers of ParticleBehaviour.h.
namespace particle_families {

// particle::StartSprite, and no size at the origin: a sprite of these
// families is unseen until its behaviour places and sizes it.
void StartUnseen(SParticleSprite& sprite);

// The colour with its alpha byte replaced (alpha clamped to 0..255).
uint32_t WithAlpha(uint32_t colour, int32_t alpha);
// A point in the unit disc (z zero): two components in [-1, 1) drawn again
// while outside, the tenth draw taken as it is.
CVector3 RandomInDisc();

} // namespace particle_families
