#include "script/ScriptServerHost.h"

#include "core/PositionedObject.h"
#include "items/EffectManager.h"
#include "items/EffectSound.h"
#include "script/ScriptCommands.h"
#include "server/WorldServer.h"
#include "world/MapObject.h"

CBaseObject* CScriptServerHost::GetObjectByKey(int32_t key) {
    return world.GetObjectByKey(key);
}

CBaseObject* CScriptServerHost::FindEffect(int32_t key) {
    CEffectManager* effects = world.GetEffectManager();
    return effects ? effects->FindInstant(key) : nullptr;
}

CBaseObject* CScriptServerHost::CreateSound(const std::string& wave, const CVector3& position, float minRadius,
                                            float maxRadius) {
    CEffectManager* effects = world.GetEffectManager();
    auto* sound = dynamic_cast<CEffectSound*>(effects ? effects->RegisterInstant(kSoundKind, -1) : nullptr);
    if (!sound)
        return nullptr;
    sound->SetPosition(position);
    sound->SetSoundName(wave);
    sound->minimumRadius = minRadius;
    sound->maximumRadius = maxRadius;
    return sound;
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
