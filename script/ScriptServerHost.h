#pragma once

// CScriptServerHost: the server world as its script runtimes see it. Keys
// resolve through the world, effects come from and go back to its effect
// manager and update map, and the world's commands and functions run through
// the tables of ScriptCommands.cpp. Owned by the server world next to its two
// runtimes; it holds nothing of its own.

#include "script/ScriptHost.h"

class CWorldServer;

class CScriptServerHost final : public CScriptHost {
public:
    // The kind under which the effect manager makes sound effects.
    static constexpr ETypeID kSoundKind = 72;

    explicit CScriptServerHost(CWorldServer& serverWorld) : world(serverWorld) {}

    CBaseObject* GetObjectByKey(int32_t key) override;
    CBaseObject* FindEffect(int32_t key) override;
    CBaseObject* CreateSound(const std::string& wave, const CVector3& position, float minRadius, float maxRadius,
                             bool once) override;
    CBaseObject* CreatePointLight(const CVector3& position, float radius, const CVector3& colour) override;
    CBaseObject* CreateParticle(int32_t kind, const CVector3& position, float scale) override;
    CBaseObject* CreateLightning(const CVector3& start, const CVector3& end, float strength) override;
    void AttachEffect(CBaseObject* effect, int32_t objectKey) override;
    void ScaleEffect(CBaseObject* effect, float scale) override;
    void AddToUpdate(CBaseObject* effect) override;
    void RemoveFromUpdate(int32_t key) override;
    void MoveEffect(CBaseObject* effect, const CVector3& step) override;

    void RunCommand(SScriptExec& exec) override;
    float CalcFloat(SScriptExec& exec) override;
    CBaseObject* CalcObject(SScriptExec& exec) override;
    void CalcGroup(SScriptExec& exec, CObjectGroup& result) override;

private:
    // A new effect of the class from the world's effect manager, or null.
    template <class Effect> Effect* NewEffect(EClassId kind);

    CWorldServer& world;
};
