#pragma once

// CTorchObjectClientSpecific: the client world's torch companion (kind 75).
// It turns the torch settings the server sends into what a player sees and
// hears: a flame of particles at the fire point, a point light on the
// terrain and a looping positional sound, switched on and off together.
//
// The torch holds one counted reference on it; it holds one on its flame
// and one on its light, and lets go of both (the flame stopped first) when
// it is destroyed. It reaches the particle manager, the light manager, the
// terrain and the sound manager through the torch's client world, or the
// program's client world for a torch not yet in one. Main thread only.

#include "world/TorchSpecific.h"

#include <cstdint>
#include <string>

class CLight;
class CParticle;
class CSoundManager;
class CWorldClient;

class CTorchObjectClientSpecific : public CTorchObjectSpecific {
public:
    // A light with this flag is switched off (off the terrain, kept).
    static constexpr uint32_t kLightOff = 0x80;

    CTorchObjectClientSpecific() { Create(); }
    ~CTorchObjectClientSpecific() override;
    const char* GetClassName() const override { return "CTorchObjectClientSpecific"; }
    EClassId GetClassId() const override { return EClassId::TorchObjectClientSpecific; }

    int Create() override;
    void Destroy() override;

    void SwitchOn() override;
    void SwitchOff() override;
    // Runs the flame 60 ticks so that it is burning when first seen.
    void Prewarm() override;
    void SetFlame(int32_t kindCode, const CVector3& offset, float scale) override;
    void SetLight(const CVector3& offset, float range, const float (&color)[4]) override;
    void SetSound(const std::string& name) override;

    CParticle* GetFlame() const { return flame; }
    CLight* GetLight() const { return light; }
    int32_t GetSoundHandle() const { return soundHandle; }

private:
    static constexpr int32_t kPrewarmTicks = 60;

    CVector3 TorchPoint() const;
    CWorldClient* GetClientWorld() const;
    CSoundManager& GetSounds() const;
    // Starts the looping sound heard out to this many times the light's range.
    void StartSound(float rangeFactor);
    void StopSound();
    void ReleaseFlame();
    void ReleaseLight();

    CLight* light = nullptr;
    CParticle* flame = nullptr;
    int32_t soundHandle = -1;
};
