#pragma once

// The behaviour families of the trails and smoke, the bursts, the carrier
// auras, the hit splashes and sprays, and the rings, teleports and
// modifiers. Each family gives the kinds it owns their three callbacks and
// answers false for any other kind, so CParticle::ApplyKind can ask the
// families in turn; every kind of the table has exactly one owner.

#include "core/ClassId.h"

class CParticle;

// FireBall, CampFire, Fire, Smoke, SmokeLine, VulcanSmoke, PoisonFog(2),
// FireArrow, RikArrow and AcidRay (ParticleSmoke.cpp).
bool ApplySmokeKind(CParticle& effect, ETypeID kind);
// FireBlast, Nuke, Mushroom, Transform, Geyser, Tornado and CurseHolder
// (ParticleBursts.cpp).
bool ApplyBurstKind(CParticle& effect, ETypeID kind);
// Casting, Healing, Banshee, BlueGas, Link and the protection spheres
// (ParticleAuras.cpp).
bool ApplyAuraKind(CParticle& effect, ETypeID kind);
// The hit splashes and the spray bursts (ParticleSplashes.cpp).
bool ApplySplashKind(CParticle& effect, ETypeID kind);
// The ground ring, the teleport cloud and the twelve modifiers
// (ParticleRings.cpp).
bool ApplyRingKind(CParticle& effect, ETypeID kind);
