#pragma once

// CEffectPointLight: a coloured point light that lights the terrain about it;
// a negative radius makes a light that darkens. It may move, and lives until
// its owner removes it.

#include "items/Effect.h"

class CEffectPointLight : public CEffect {
public:
    // Save data older than this lacks the light flags.
    static constexpr int32_t kFlagsVersion = 103;
    // How much farther than its radius the light reaches the terrain.
    static constexpr float kReachMargin = 100.0f;

    const char* GetClassName() const override { return "CEffectPointLight"; }
    EClassId GetClassId() const override { return EClassId::EffectPointLight; }

    void Reset() override;
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;
    // The light's reach: radius + kReachMargin.
    virtual float GetLightReach() const { return radius + kReachMargin; }

    CVector3 colour{};
    float radius = 0.0f;
    // OR-ed into the client light's flag word when it is made.
    int32_t lightFlags = 0;
};
