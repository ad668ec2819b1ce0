/*
 * Carries out what running scripts ask of the server world and keeps no state between calls. The
 * create methods share one path: NewEffect asks the effect manager for an effect of a kind, the
 * method fills in its fields, and the caller gets the effect or null. None of them calls
 * AddToUpdate, which is a separate step for the caller. Attaching, scaling and moving first cast
 * the object and do nothing when it is of another class. Commands and functions are passed on with
 * the world they act in.
 */
#include "script/ScriptServerHost.h"

#include "core/PositionedObject.h"
#include "items/EffectLightning.h"
#include "items/EffectManager.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"
#include "script/ScriptCommands.h"
#include "server/WorldServer.h"
#include "world/MapObject.h"

template <class Effect> Effect* CScriptServerHost::NewEffect(EClassId kind) {
    CEffectManager* effects = world.GetEffectManager();
    // A cast of null gives null, so a world without a manager, a kind it does not make and an
    // effect of another class all look the same to the create methods.
    return dynamic_cast<Effect*>(effects ? effects->RegisterInstant(static_cast<ETypeID>(kind), -1) : nullptr);
}

CBaseObject* CScriptServerHost::GetObjectByKey(int32_t key) {
    return world.GetObjectByKey(key);
}

CBaseObject* CScriptServerHost::FindEffect(int32_t key) {
    CEffectManager* effects = world.GetEffectManager();
    return effects ? effects->FindInstant(key) : nullptr;
}

CBaseObject* CScriptServerHost::CreateSound(const std::string& wave, const CVector3& position, float minRadius,
                                            float maxRadius, bool once) {
    auto* sound = NewEffect<CEffectSound>(static_cast<EClassId>(kSoundKind));
    if (!sound)
        return nullptr;
    sound->SetPosition(position);
    sound->SetSoundName(wave);
    sound->minimumRadius = minRadius;
    sound->maximumRadius = maxRadius;
    // Written only for a single play; otherwise the sound keeps the loop value it was made with.
    if (once)
        sound->loop = 0;
    return sound;
}

CBaseObject* CScriptServerHost::CreatePointLight(const CVector3& position, float radius, const CVector3& colour) {
    auto* light = NewEffect<CEffectPointLight>(EClassId::EffectPointLight);
    if (!light)
        return nullptr;
    light->SetPosition(position);
    light->radius = radius;
    light->colour = colour;
    return light;
}

CBaseObject* CScriptServerHost::CreateParticle(int32_t kind, const CVector3& position, float scale) {
    auto* particle = NewEffect<CEffectParticle>(EClassId::EffectParticle);
    if (!particle)
        return nullptr;
    particle->SetPosition(position);
    particle->particleKind = kind;
    particle->scale = scale;
    return particle;
}

CBaseObject* CScriptServerHost::CreateLightning(const CVector3& start, const CVector3& end, float strength) {
    auto* bolt = NewEffect<CEffectLightning>(EClassId::EffectLightning);
    if (!bolt)
        return nullptr;
    bolt->SetEnds(start, end, strength);
    return bolt;
}

void CScriptServerHost::AttachEffect(CBaseObject* effect, int32_t objectKey) {
    // Only particles can be attached; null and other effects are passed over without an error.
    if (auto* particle = dynamic_cast<CEffectParticle*>(effect))
        particle->AttachToObject(objectKey);
}

void CScriptServerHost::ScaleEffect(CBaseObject* effect, float scale) {
    if (auto* particle = dynamic_cast<CEffectParticle*>(effect))
        particle->SetScale(scale);
}

void CScriptServerHost::AddToUpdate(CBaseObject* effect) {
    world.AddToUpdate(effect);
}

void CScriptServerHost::RemoveFromUpdate(int32_t key) {
    world.RemoveFromUpdate(key);
}

void CScriptServerHost::MoveEffect(CBaseObject* effect, const CVector3& step) {
    auto* moved = dynamic_cast<CEffect*>(effect);
    if (!moved)
        return;
    // The step is relative to where the effect stands now, so repeated calls add up.
    moved->SetPosition(CVector3::Add(moved->GetPosition(), step));
    // Stamped as well as flagged: players that already see it get the move.
    moved->SetChanged();
}

void CScriptServerHost::RunCommand(SScriptExec& exec) {
    RunScriptCommand(exec, world);
}

float CScriptServerHost::CalcFloat(SScriptExec& exec) {
    return CalcScriptFloat(exec, world);
}

CBaseObject* CScriptServerHost::CalcObject(SScriptExec& exec) {
    return CalcScriptObject(exec, world);
}

void CScriptServerHost::CalcGroup(SScriptExec& exec, CObjectGroup& result) {
    CalcScriptGroup(exec, world, result);
}
