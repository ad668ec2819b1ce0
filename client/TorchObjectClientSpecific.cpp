/*
 * Gives a torch its visible flame, its terrain light and its looping sound. Each setter hands the
 * values to the base class first, then replaces the effect held before with a new one, so a
 * setting that arrives twice leaves one flame, one light and one loop. Switching off keeps the
 * flame and light objects and stops emission, while the sound is stopped and later started afresh.
 * The kLightOff flag tells whether the held light is on the terrain, and the code that adds or
 * removes it goes by that flag.
 */
#include "client/TorchObjectClientSpecific.h"

#include "audio/SoundManager.h"
#include "client/WorldClient.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "world/StaticObjects.h"

namespace {

// The torch sound is heard in full within this distance.
constexpr float kSoundNearRadius = 1.0f;
// How far the sound carries, in light ranges: when the flame is set, and when
// a torch is lit again.
constexpr float kSoundRangeWhenSet = 5.0f;
constexpr float kSoundRangeWhenLit = 3.0f;

} // namespace

CTorchObjectClientSpecific::~CTorchObjectClientSpecific() {
    // Virtual calls made while the base class is destroyed no longer reach this class, so the
    // flame and light must be let go here.
    CTorchObjectClientSpecific::Destroy();
}

int CTorchObjectClientSpecific::Create() {
    CTorchObjectSpecific::Create();
    // Both are null when the constructor calls this; on a later call the old references are
    // dropped.
    ReleaseLight();
    ReleaseFlame();
    soundHandle = CSoundManager::kNoSound;
    return 1;
}

void CTorchObjectClientSpecific::Destroy() {
    // Runs first, so the light leaves the terrain and is flagged off; ReleaseLight then has just
    // the reference to drop.
    SwitchOff();
    ReleaseLight();
    ReleaseFlame();
    CTorchObjectSpecific::Destroy();
}

CVector3 CTorchObjectClientSpecific::TorchPoint() const {
    return torch ? torch->localPosition : CVector3{};
}

CWorldClient* CTorchObjectClientSpecific::GetClientWorld() const {
    if (torch)
        if (auto* world = dynamic_cast<CWorldClient*>(torch->GetWorld()))
            return world;
    // Also reached when the torch is in a world that is not a client world, so callers get a
    // usable pointer without checking.
    return &::GetWorldClient();
}

CSoundManager& CTorchObjectClientSpecific::GetSounds() const {
    return GetClientWorld()->GetSounds();
}

void CTorchObjectClientSpecific::ReleaseFlame() {
    if (!flame)
        return;
    flame->Stop();
    ReleaseAndClear(flame);
}

void CTorchObjectClientSpecific::ReleaseLight() {
    if (!light)
        return;
    // A light already flagged off was taken from the terrain by SwitchOff and must not be removed
    // twice.
    if (!(light->flags & kLightOff))
        if (CTerrain* terrain = GetClientWorld()->GetTerrain())
            terrain->RemoveLight(light);
    ReleaseAndClear(light);
}

void CTorchObjectClientSpecific::SetFlame(int32_t kindCode, const CVector3& offset, float scale) {
    CTorchObjectSpecific::SetFlame(kindCode, offset, scale);
    ReleaseFlame();
    CParticleManager* particles = GetClientWorld()->GetParticles();
    // No kind, no flame: a torch of kind 0 is only a light.
    if (!particles || kindCode < CParticle::kFirstKind || kindCode > CParticle::kLastKind)
        return;
    CParticle* made = particles->CreateParticle(kindCode);
    if (!made)
        return;
    // This count is the companion's own reference, given back in ReleaseFlame.
    ++made->refCount;
    flame = made;
    flame->localPosition = CVector3::Add(TorchPoint(), offset);
    flame->Scale(scale);
    flame->SetCarrier(nullptr);
}

void CTorchObjectClientSpecific::SetLight(const CVector3& offset, float range, const float (&color)[4]) {
    CTorchObjectSpecific::SetLight(offset, range, color);
    ReleaseLight();
    CWorldClient* world = GetClientWorld();
    CLightManager* lights = world->GetLights();
    auto* made = lights ? dynamic_cast<CLight*>(lights->RegisterInstant(CLight::kPointKind, -1)) : nullptr;
    if (!made)
        return;
    ++made->refCount;
    light = made;
    light->SetPointLight({color[0], color[1], color[2]}, CVector3::Add(TorchPoint(), offset));
    light->record.range = range;
    light->squaredRange = range * range;
    // Range 4 gives 16 and 0.0625; range 0 gives 0 instead of a division by zero.
    light->inverseSquaredRange = light->squaredRange != 0.0f ? 1.0f / light->squaredRange : 0.0f;
    light->flags &= ~kLightOff;
    if (CTerrain* terrain = world->GetTerrain())
        terrain->AddLight(light);
}

void CTorchObjectClientSpecific::StartSound(float rangeFactor) {
    // The handle tracks one loop, so the old one must stop before it is overwritten.
    StopSound();
    if (soundName.empty())
        return;
    SSound3DParams params;
    params.sampleName = soundName;
    params.position = TorchPoint();
    params.minRadius = kSoundNearRadius;
    // With a light range of 4 this is 20 when set and 12 when lit again.
    params.maxRadius = rangeFactor * lightRange;
    params.loop = true;
    soundHandle = GetSounds().PlaySound3D(std::move(params));
}

void CTorchObjectClientSpecific::StopSound() {
    if (soundHandle != CSoundManager::kNoSound)
        GetSounds().StopSound(soundHandle);
    soundHandle = CSoundManager::kNoSound;
}

void CTorchObjectClientSpecific::SetSound(const std::string& name) {
    CTorchObjectSpecific::SetSound(name);
    StartSound(kSoundRangeWhenSet);
}

void CTorchObjectClientSpecific::SwitchOn() {
    if (flame)
        flame->StartEmission();
    // The flag test keeps a second SwitchOn from adding the light twice.
    if (light && (light->flags & kLightOff)) {
        light->flags &= ~kLightOff;
        if (CTerrain* terrain = GetClientWorld()->GetTerrain())
            terrain->AddLight(light);
    }
    StartSound(kSoundRangeWhenLit);
}

void CTorchObjectClientSpecific::SwitchOff() {
    if (flame)
        flame->StopEmission();
    if (light && !(light->flags & kLightOff)) {
        light->flags |= kLightOff;
        if (CTerrain* terrain = GetClientWorld()->GetTerrain())
            terrain->RemoveLight(light);
    }
    StopSound();
}

void CTorchObjectClientSpecific::Prewarm() {
    if (!flame)
        return;
    for (int32_t i = 0; i < kPrewarmTicks; ++i)
        flame->Segment();
}
