#pragma once

// CParticle: a particle effect that a 3D object can carry (fire, glow, smoke).
// Minimal form: only the carrier link; the environment code replaces it with
// the effect itself.
//
// The particle manager owns particles; a carrier holds one counted reference
// and the particle keeps an uncounted pointer back to its carrier, which the
// carrier clears before it lets go.

#include "core/BaseObject.h"

class CObject3D;

class CParticle : public CBaseObject {
public:
    int Create() override {
        carrier = nullptr;
        return 1;
    }
    void Destroy() override { carrier = nullptr; }
    const char* GetClassName() const override { return "CParticle"; }
    EClassId GetClassId() const override { return EClassId::Particle; }

    void SetCarrier(CObject3D* object) { carrier = object; }
    CObject3D* GetCarrier() const { return carrier; }

private:
    CObject3D* carrier = nullptr;
};
