#pragma once

// CEffectParticle: a particle emitter of one of the particle kinds. It may fly
// toward a target point over the ground, follow a carrier object (its
// position is then an offset from the carrier) or start at a unit's launch
// point. Some kinds burn out by themselves after a fixed number of ticks;
// every other emitter lives until its owner removes it.

#include "items/Effect.h"

class CEffectParticle : public CEffect {
public:
    // Save data older than these lacks the fields.
    static constexpr int32_t kLauncherVersion = 67;
    static constexpr int32_t kParamsVersion = 88;
    // Where a carried emitter shows when the player cannot see its carrier: no view reaches it.
    static constexpr float kUnseenCoordinate = -1000000.0f;

    const char* GetClassName() const override { return "CEffectParticle"; }
    EClassId GetClassId() const override { return EClassId::EffectParticle; }

    void Reset() override;
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    CVector3 GetViewPosition(const CObjectGroup& visible) override;
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;

    void AttachToObject(int32_t objectKey);
    void SetScale(float newScale);
    void SetParams(float first, float second);
    void SetTarget(const CVector3& point);

    // Ticks an emitter of the kind lives after its start; 0 when it lives
    // until its owner removes it.
    static int32_t GetLifetime(int32_t kind);
    // The particle kinds the client can make (8192..8274), and 0 for none.
    // A record naming any other kind is refused: the client's particle
    // manager would end the program on it.
    static constexpr int32_t kFirstParticleKind = 8192;
    static constexpr int32_t kLastParticleKind = 8274;
    static bool IsParticleKind(int32_t kind) {
        return kind == 0 || (kind >= kFirstParticleKind && kind <= kLastParticleKind);
    }

    int32_t particleKind = 0;
    float scale = 1.0f;
    float firstParam = 1.0f;
    float secondParam = 1.0f;
    int32_t carrierKey = -1;
    CVector3 target{};
    // Counts only in the update in which it was set: every step clears it.
    int32_t launcherKey = -1;
    CVector3 viewPoint{};
};
