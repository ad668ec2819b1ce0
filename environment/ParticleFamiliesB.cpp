#include "environment/ParticleFamiliesB.h"

#include "environment/Particle.h"
#include "environment/ParticleBehaviour.h"

#include <algorithm>

namespace particle_families {

namespace {

// Draws of a random point in the disc before the last is taken as it is.
constexpr int kPointDraws = 10;

} // namespace

void StartUnseen(SParticleSprite& sprite) {
    particle::StartSprite(sprite);
    sprite.position = {};
    sprite.size = 0.0f;
}

uint32_t WithAlpha(uint32_t colour, int32_t alpha) {
    const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
    return (colour & particle::kWhiteBits) | (a << 24);
}

CVector3 RandomInDisc() {
    CVector3 point;
    for (int draw = 0; draw < kPointDraws; ++draw) {
        point.x = particle::RandomIn(-1.0f, 1.0f);
        point.y = particle::RandomIn(-1.0f, 1.0f);
        if (point.x * point.x + point.y * point.y < 1.0f)
            break;
    }
    return point;
}

} // namespace particle_families
