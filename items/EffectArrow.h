#pragma once

// CEffectArrow: the spell missile, a particle emitter, a point light and a
// looping sound flying together to a target (fire arrows, acid rays). The
// arrow ends in the step it arrives or loses its target; the spell visual
// that owns it reads the hit flag and applies the spell.
//
// The three parts are plain effects embedded in the arrow, never registered
// in a manager: only a client copy starts them, and they are reset (their
// client objects stopped and released) with the arrow.

#include "items/EffectMissile.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"

#include <string>

class CEffectArrow : public CEffectMissile {
public:
    // Save data older than this lacks the launcher key and the launched flag.
    static constexpr int32_t kLauncherVersion = 67;
    // How far the flight sound carries.
    static constexpr float kSoundRadius = 30.0f;
    // The light part's flag word: a moving light.
    static constexpr int32_t kLightFlags = 0x840;

    const char* GetClassName() const override { return "CEffectArrow"; }
    EClassId GetClassId() const override { return EClassId::EffectArrow; }

    void Reset() override;
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;
    // Client: the parts take the arrow's place and settings and start.
    void Start(int32_t existing) override;
    void UpdateParts() override;

    void SetLauncher(int32_t unitKey) { launcherKey = unitKey; }

    std::string soundName;
    CVector3 lightColour{};
    float lightRadius = 0.0f;
    int32_t particleKind = 0;
    float particleScale = 1.0f;
    int32_t launcherKey = -1;

    CEffectParticle particlePart;
    CEffectPointLight lightPart;
    CEffectSound soundPart;

private:
    // The parts find their world through the arrow's manager while it holds them.
    void AdoptParts();
};
