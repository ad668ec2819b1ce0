#include "script/ScriptServerHost.h"

#include "core/PositionedObject.h"
#include "items/EffectManager.h"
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

CBaseObject* CScriptServerHost::CreateSound(const std::string& /*wave*/, const CVector3& position, float /*minRadius*/,
                                            float /*maxRadius*/) {
    CEffectManager* effects = world.GetEffectManager();
    CBaseObject* sound = effects ? effects->RegisterInstant(kSoundKind, -1) : nullptr;
    // The sound's wave and radii belong to the sound effect's own class,
    // which sets them once it exists; every effect has its place.
    if (auto* placed = dynamic_cast<CPositionedObject*>(sound)) {
        placed->localPosition = position;
        placed->worldPosition = position;
    }
    return sound;
}

void CScriptServerHost::AddToUpdate(CBaseObject* effect) {
    world.AddToUpdate(effect);
}

void CScriptServerHost::RemoveFromUpdate(int32_t key) {
    world.RemoveFromUpdate(key);
}

void CScriptServerHost::MoveEffect(CBaseObject* effect, const CVector3& step) {
    auto* placed = dynamic_cast<CPositionedObject*>(effect);
    if (!placed)
        return;
    placed->localPosition.AddAssign(step);
    placed->worldPosition.AddAssign(step);
    placed->flags |= ObjectFlagChanged;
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
