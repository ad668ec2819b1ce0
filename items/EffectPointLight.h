#pragma once

// CEffectPointLight: a coloured point light that lights the terrain about it;
// a negative radius makes a light that darkens. It may move, and lives until
// its owner removes it.
//
// The client copy holds one light of the world's effect presenter and takes
// it off the terrain at Reset; a world without a presenter (the server's)
// makes none.

#include "items/Effect.h"

class CEffectLight;

class CEffectPointLight : public CEffect {
public:
    // Save data older than this lacks the light flags.
    static constexpr int32_t kFlagsVersion = 103;
    // How much farther than its radius the light reaches the terrain.
    static constexpr float kReachMargin = 100.0f;
    // Bits of the client light's flag word: a light that moves, a light that darkens.
    static constexpr uint32_t kMovingLightFlag = 0x100;
    static constexpr uint32_t kDarkLightFlag = 0x400;
    // A moving light is put afresh onto the terrain on the ticks whose low
    // bits these are clear, and only shifted on the others.
    static constexpr int32_t kReplaceTickMask = 0xF;
    // Range changes smaller than this keep the light where it is on the terrain.
    static constexpr float kRangeTolerance = 0.001f;

    const char* GetClassName() const override { return "CEffectPointLight"; }
    EClassId GetClassId() const override { return EClassId::EffectPointLight; }

    void Reset() override;
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;
    void Start(int32_t existing) override;
    // The light's reach: radius + kReachMargin.
    virtual float GetLightReach() const { return radius + kReachMargin; }

    CVector3 colour{};
    float radius = 0.0f;
    // OR-ed into the client light's flag word when it is made.
    int32_t lightFlags = 0;
    // The client's light, held; null on the server.
    CEffectLight* light = nullptr;
};
