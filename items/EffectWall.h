#pragma once

// CEffectWall: a particle emitter stretched along a wall vector from its
// position (a wall of fire or smoke). It moves, burns out and replicates as a
// particle emitter; the wall vector travels after the particle's fields, and
// the client's emitter spreads along it. A new fire wall also leaves a burnt
// print along its length.

#include "items/EffectParticle.h"

class CEffectWall : public CEffectParticle {
public:
    // The particle kind of a smoking line that burns the ground along it.
    static constexpr int32_t kFireLineKind = 8208;

    const char* GetClassName() const override { return "CEffectWall"; }
    EClassId GetClassId() const override { return EClassId::EffectWall; }

    void Reset() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;
    void Start(int32_t existing) override;

    void SetWallVector(const CVector3& vector);

    // The wall's extent from its position.
    CVector3 wallVector{};
};
