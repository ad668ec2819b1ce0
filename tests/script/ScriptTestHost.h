#pragma once

// A small world for the script runtime's tests: objects by key, an effect
// manager whose effects note what they were made with, an update map that
// holds what enters it, and stand-ins of a few world functions and commands
// so that a test can see what a script computed:
//   Add, Sub, IsEqual, IsLess and Not compute as their names say;
//   GetObject(key) answers the object under the key;
//   ConsoleFloat(value) and ConsoleString(text) note their argument.
// Header only: the script tests link the world library.

#include "core/BaseManager.h"
#include "core/PositionedObject.h"
#include "script/Script.h"
#include "script/ScriptHost.h"
#include "script/ScriptVocabulary.h"
#include "world/ObjectPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A keyed game object no manager owns; tests set its key.
class CScriptTestObject : public CPositionedObject {
public:
    explicit CScriptTestObject(int32_t objectKey = 0) { key = objectKey; }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CScriptTestObject"; }
    EClassId GetClassId() const override { return static_cast<EClassId>(0); }
};

// An effect as the host made it: the type it was made as and what it was told.
class CScriptTestEffect : public CScriptTestObject {
public:
    explicit CScriptTestEffect(ETypeID kindCode) : type(kindCode) {}
    // Pooled effects come back as new.
    int Create() override {
        localPosition = {};
        radius = 0.0f;
        colour = {};
        particleKind = 0;
        scale = 0.0f;
        start = {};
        end = {};
        strength = 0.0f;
        wave.clear();
        minRadius = 0.0f;
        maxRadius = 0.0f;
        once = false;
        carrierKey = -1;
        return 1;
    }

    ETypeID type = 0;
    float radius = 0.0f;
    CVector3 colour;
    int32_t particleKind = 0;
    float scale = 0.0f;
    CVector3 start;
    CVector3 end;
    float strength = 0.0f;
    std::string wave;
    float minRadius = 0.0f;
    float maxRadius = 0.0f;
    bool once = false;
    int32_t carrierKey = -1;
};

class CScriptTestEffectManager : public CBaseManager {
public:
    const char* GetClassName() const override { return "CScriptTestEffectManager"; }
    EClassId GetClassId() const override { return static_cast<EClassId>(0); }
    CBaseObject* CreateInstant(ETypeID kindCode) override { return new CScriptTestEffect(kindCode); }
};

class CScriptTestHost : public CScriptHost {
public:
    static constexpr int32_t kConsoleFloat = 125;
    static constexpr int32_t kConsoleString = 126;

    CScriptTestHost() { effects.Create(); }
    ~CScriptTestHost() override {
        updateMap.clear();
        effects.Destroy();
    }

    // The object the world knows under the key, made on first use (the world holds it).
    CScriptTestObject& AddObject(int32_t objectKey) {
        auto& object = objects[objectKey];
        if (!object) {
            object = std::make_unique<CScriptTestObject>(objectKey);
            object->refCount = 1;
        }
        return *object;
    }
    // An effect of the effect manager, as a create command would make it.
    CBaseObject* MakeEffect() { return effects.RegisterInstant(1, -1); }

    CBaseObject* GetObjectByKey(int32_t objectKey) override {
        const auto found = objects.find(objectKey);
        return found == objects.end() ? nullptr : found->second.get();
    }
    CBaseObject* FindEffect(int32_t effectKey) override { return effects.FindInstant(effectKey); }
    CBaseObject* CreateSound(const std::string& wave, const CVector3& position, float minRadius, float maxRadius,
                             bool once) override {
        CScriptTestEffect* sound = Make(72, position);
        sound->wave = wave;
        sound->minRadius = minRadius;
        sound->maxRadius = maxRadius;
        sound->once = once;
        soundWaves.push_back(wave);
        return sound;
    }
    CBaseObject* CreatePointLight(const CVector3& position, float radius, const CVector3& colour) override {
        CScriptTestEffect* light = Make(75, position);
        light->radius = radius;
        light->colour = colour;
        return light;
    }
    CBaseObject* CreateParticle(int32_t kind, const CVector3& position, float scale) override {
        CScriptTestEffect* particle = Make(74, position);
        particle->particleKind = kind;
        particle->scale = scale;
        return particle;
    }
    CBaseObject* CreateLightning(const CVector3& start, const CVector3& end, float strength) override {
        CScriptTestEffect* bolt = Make(77, CVector3::Scale(CVector3::Add(start, end), 0.5f));
        bolt->start = start;
        bolt->end = end;
        bolt->strength = strength;
        return bolt;
    }
    void AttachEffect(CBaseObject* effect, int32_t objectKey) override {
        static_cast<CScriptTestEffect*>(effect)->carrierKey = objectKey;
    }
    void ScaleEffect(CBaseObject* effect, float scale) override {
        static_cast<CScriptTestEffect*>(effect)->scale = scale;
    }
    void AddToUpdate(CBaseObject* effect) override { updateMap[effect->GetKey()] = effect; }
    void RemoveFromUpdate(int32_t effectKey) override {
        const auto found = updateMap.find(effectKey);
        if (found == updateMap.end())
            return;
        found->second->flags |= 1u;
        updateMap.erase(found);
        removed.push_back(effectKey);
    }
    void MoveEffect(CBaseObject* effect, const CVector3& step) override {
        static_cast<CScriptTestObject*>(effect)->localPosition.AddAssign(step);
    }

    void RunCommand(SScriptExec& exec) override {
        commands.push_back(exec.call.code);
        if (exec.call.code == kConsoleFloat)
            floatsSeen.push_back(exec.call.floats[0]);
        else if (exec.call.code == kConsoleString)
            stringsSeen.push_back(exec.call.strings[0]);
    }
    float CalcFloat(SScriptExec& exec) override {
        const std::vector<float>& f = exec.call.floats;
        switch (exec.call.code) {
        case 69: // IsEqual
            return f[0] == f[1] ? 1.0f : 0.0f;
        case 70: // IsLess
            return f[0] < f[1] ? 1.0f : 0.0f;
        case 73: // Add
            return f[0] + f[1];
        case 74: // Sub
            return f[0] - f[1];
        case 77: // Not
            return f[0] == 0.0f ? 1.0f : 0.0f;
        case 102: // GetObjectID
            return exec.call.objects[0]->Get() ? static_cast<float>(exec.call.objects[0]->GetKey()) : -1.0f;
        default:
            return 0.0f;
        }
    }
    CBaseObject* CalcObject(SScriptExec& exec) override {
        if (exec.call.code == 78) // GetObject
            return GetObjectByKey(static_cast<int32_t>(exec.call.floats[0]));
        return nullptr;
    }
    void CalcGroup(SScriptExec& exec, CObjectGroup& result) override {
        if (exec.call.code == 89) // GroupAdd
            result.Union(*exec.call.groups[0], *exec.call.groups[1]);
    }

    CScriptTestEffect* Make(ETypeID type, const CVector3& position) {
        auto* effect = static_cast<CScriptTestEffect*>(effects.RegisterInstant(type, -1));
        effect->localPosition = position;
        return effect;
    }

    CScriptTestEffectManager effects;
    std::map<int32_t, std::unique_ptr<CScriptTestObject>> objects;
    std::map<int32_t, CObjectPtr> updateMap;
    std::vector<int32_t> removed;
    std::vector<std::string> soundWaves;
    std::vector<int32_t> commands;
    std::vector<float> floatsSeen;
    std::vector<std::string> stringsSeen;
};

// Compiles the text or fails the test with the compiler's message.
inline ::testing::AssertionResult Compiles(CScript& script, const std::string& text) {
    if (script.Load(text))
        return ::testing::AssertionSuccess();
    const SScriptError& error = script.GetError();
    return ::testing::AssertionFailure() << error.code << " " << error.message << ", line " << error.line;
}

inline void Tick(CScript& script, int ticks = 1) {
    for (int i = 0; i < ticks; ++i)
        script.Segment();
}

// A global float by the name it was declared with in the first text.
inline float Global(const CScript& script, const std::string& name) {
    const int32_t index = script.globals.FindIndex(ScriptKindFloat, name);
    return index < 0 ? -999.0f : script.globals.floats[static_cast<size_t>(index)];
}
