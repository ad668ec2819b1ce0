#pragma once

// CScriptHost: what a script runtime needs of the world it runs in. The
// server world gives its two runtimes one (CScriptServerHost); a runtime
// without a host (tests of the language, the fuzz targets) resolves no key,
// creates no effect and runs every world command as one without effect.
//
// The world's commands and functions are reached only through RunCommand and
// the Calc operations, so the language itself never depends on the world's
// code; the flow commands and loop functions are the runtime's own.

#include "core/ClassId.h"
#include "core/Math.h"

#include <cstdint>
#include <string>

class CBaseObject;
class CObjectGroup;
class CScript;
class CScriptContext;
class CScriptVariables;
struct SSCCmd;

// The call being run, with its place: a command has its context and may
// clear `proceed` to wait at the call; a function has neither.
struct SScriptExec {
    CScript& script;
    SSCCmd& call;
    CScriptVariables* locals = nullptr;
    CScriptContext* context = nullptr;
    bool* proceed = nullptr;
};

class CScriptHost {
public:
    virtual ~CScriptHost() = default;

    // The world object under a key, or null.
    virtual CBaseObject* GetObjectByKey(int32_t key) = 0;
    // The effect under a key in the world's effect manager, or null.
    virtual CBaseObject* FindEffect(int32_t key) = 0;
    // New effects of the world's effect manager, set up as the arguments say;
    // null when the world makes none. None is yet in the update map.
    // A sound plays its wave once, or loops as a fresh sound effect does.
    virtual CBaseObject* CreateSound(const std::string& wave, const CVector3& position, float minRadius,
                                     float maxRadius, bool once) = 0;
    // Colour components 0..1.
    virtual CBaseObject* CreatePointLight(const CVector3& position, float radius, const CVector3& colour) = 0;
    virtual CBaseObject* CreateParticle(int32_t kind, const CVector3& position, float scale) = 0;
    // A bolt from start to end, placed at their midpoint.
    virtual CBaseObject* CreateLightning(const CVector3& start, const CVector3& end, float strength) = 0;
    // A particle effect follows the object under the key, or takes the scale;
    // either marks it changed. Effects of other kinds are left alone.
    virtual void AttachEffect(CBaseObject* effect, int32_t objectKey) = 0;
    virtual void ScaleEffect(CBaseObject* effect, float scale) = 0;
    virtual void AddToUpdate(CBaseObject* effect) = 0;
    virtual void RemoveFromUpdate(int32_t key) = 0;
    // Moves a placed effect by the step and marks it changed for the players.
    virtual void MoveEffect(CBaseObject* effect, const CVector3& step) = 0;

    // The world's commands and functions by the call's code.
    virtual void RunCommand(SScriptExec& exec) = 0;
    virtual float CalcFloat(SScriptExec& exec) = 0;
    virtual CBaseObject* CalcObject(SScriptExec& exec) = 0;
    virtual void CalcGroup(SScriptExec& exec, CObjectGroup& result) = 0;
};
