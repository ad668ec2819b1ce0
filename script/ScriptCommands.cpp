// The handler tables of the world's script commands and functions. A new
// command or function is one function here and one row in its table; the
// flow commands and the loop functions are the runtime's own (Script.cpp).

#include "script/ScriptCommands.h"

#include "script/Script.h"
#include "script/ScriptHost.h"
#include "script/ScriptCall.h"
#include "script/ScriptVocabulary.h"

#include <array>
#include <initializer_list>

namespace {

using CommandHandler = void (*)(SScriptExec& exec, CWorldServer& world);
using FloatHandler = float (*)(SScriptExec& exec, CWorldServer& world);
using ObjectHandler = CBaseObject* (*)(SScriptExec& exec, CWorldServer& world);
using GroupHandler = void (*)(SScriptExec& exec, CWorldServer& world, CObjectGroup& result);

template <class Handler> struct SRow {
    int32_t code;
    Handler handler;
};

template <class Handler> std::array<Handler, kScriptCodeLimit> Table(std::initializer_list<SRow<Handler>> rows) {
    std::array<Handler, kScriptCodeLimit> table{};
    for (const SRow<Handler>& row : rows)
        table[static_cast<size_t>(row.code)] = row.handler;
    return table;
}

template <class Handler> Handler Find(const std::array<Handler, kScriptCodeLimit>& table, int32_t code) {
    return code >= 0 && code < kScriptCodeLimit ? table[static_cast<size_t>(code)] : nullptr;
}

// ---- Effect commands and areas -------------------------------------------------------
// Arguments come as the vocabulary checked them. Ids are rounded, those of
// the lightning commands truncated; tick counts and flags are rounded.

float F(const SScriptExec& exec, size_t index) {
    return exec.call.floats[index];
}

int32_t Id(const SScriptExec& exec, size_t index) {
    return ScriptRound(F(exec, index));
}

CVector3 Point(const SScriptExec& exec, size_t first) {
    return {F(exec, first), F(exec, first + 1), F(exec, first + 2)};
}

void CreatePointLight(SScriptExec& exec, CWorldServer&) {
    exec.script.CreatePointLight(Id(exec, 0), Point(exec, 1), F(exec, 4), Point(exec, 5));
}

void MovePointLight(SScriptExec& exec, CWorldServer&) {
    exec.script.MovePointLight(Id(exec, 0), Point(exec, 1), Id(exec, 4), Id(exec, 5));
}

void DeletePointLight(SScriptExec& exec, CWorldServer&) {
    exec.script.DeletePointLight(Id(exec, 0));
}

void CreateParticleSource(SScriptExec& exec, CWorldServer&) {
    exec.script.CreateParticleSource(Id(exec, 0), Point(exec, 1), F(exec, 4), exec.call.strings[0]);
}

void MoveParticleSource(SScriptExec& exec, CWorldServer&) {
    exec.script.MoveParticleSource(Id(exec, 0), Point(exec, 1), Id(exec, 4), Id(exec, 5));
}

void DeleteParticleSource(SScriptExec& exec, CWorldServer&) {
    exec.script.DeleteParticleSource(Id(exec, 0));
}

void AttachParticleSource(SScriptExec& exec, CWorldServer&) {
    exec.script.AttachParticleSource(Id(exec, 0), Id(exec, 1));
}

void AttachParticles(SScriptExec& exec, CWorldServer&) {
    const CObjectPtr* object = exec.call.objects[0];
    if (object && *object)
        exec.script.AttachParticleSource(Id(exec, 0), object->GetKey());
}

void SetParticleSourceSize(SScriptExec& exec, CWorldServer&) {
    exec.script.SetParticleSourceSize(Id(exec, 0), F(exec, 1));
}

void CreateLightning(SScriptExec& exec, CWorldServer&) {
    exec.script.CreateLightning(ScriptTruncate(F(exec, 0)), Point(exec, 1), Point(exec, 4), F(exec, 7));
}

void DeleteLightning(SScriptExec& exec, CWorldServer&) {
    exec.script.DeleteLightning(ScriptTruncate(F(exec, 0)));
}

void CreateFX(SScriptExec& exec, CWorldServer&) {
    exec.script.CreateFX(Point(exec, 0), F(exec, 3), F(exec, 4), exec.call.strings[0]);
}

void CreateFXSource(SScriptExec& exec, CWorldServer&) {
    exec.script.CreateFXSource(Id(exec, 0), Point(exec, 1), F(exec, 4), F(exec, 5), exec.call.strings[0]);
}

void CreateRandomizedFXSource(SScriptExec& exec, CWorldServer&) {
    const CScript::SRandomFX random{Id(exec, 6), Id(exec, 7), F(exec, 8)};
    exec.script.CreateFXSource(Id(exec, 0), Point(exec, 1), F(exec, 4), F(exec, 5), exec.call.strings[0], &random);
}

void DeleteFXSource(SScriptExec& exec, CWorldServer&) {
    exec.script.DeleteFXSource(Id(exec, 0));
}

void AddRectToArea(SScriptExec& exec, CWorldServer&) {
    exec.script.FindOrAddArea(Id(exec, 0)).AddRect(F(exec, 1), F(exec, 2), F(exec, 3), F(exec, 4));
}

void AddRoundToArea(SScriptExec& exec, CWorldServer&) {
    exec.script.FindOrAddArea(Id(exec, 0)).AddRound(F(exec, 1), F(exec, 2), F(exec, 3));
}

void DeleteArea(SScriptExec& exec, CWorldServer&) {
    exec.script.DeleteArea(Id(exec, 0));
}

// Rows: {code, &Handler}.
const auto kCommands = Table<CommandHandler>({
    {11, &CreatePointLight},
    {12, &MovePointLight},
    {13, &DeletePointLight},
    {14, &CreateParticleSource},
    {15, &CreateLightning},
    {16, &MoveParticleSource},
    {17, &DeleteParticleSource},
    {18, &AttachParticleSource},
    {22, &CreateFXSource},
    {23, &CreateFX},
    {24, &CreateRandomizedFXSource},
    {25, &DeleteFXSource},
    {26, &DeleteLightning},
    {186, &SetParticleSourceSize},
    {195, &AddRectToArea},
    {196, &AddRoundToArea},
    {198, &DeleteArea},
    {231, &AttachParticles},
});
const auto kFloatFunctions = Table<FloatHandler>({});
const auto kObjectFunctions = Table<ObjectHandler>({});
const auto kGroupFunctions = Table<GroupHandler>({});

} // namespace

void RunScriptCommand(SScriptExec& exec, CWorldServer& world) {
    if (const CommandHandler handler = Find(kCommands, exec.call.code))
        handler(exec, world);
}

float CalcScriptFloat(SScriptExec& exec, CWorldServer& world) {
    const FloatHandler handler = Find(kFloatFunctions, exec.call.code);
    return handler ? handler(exec, world) : 0.0f;
}

CBaseObject* CalcScriptObject(SScriptExec& exec, CWorldServer& world) {
    const ObjectHandler handler = Find(kObjectFunctions, exec.call.code);
    return handler ? handler(exec, world) : nullptr;
}

void CalcScriptGroup(SScriptExec& exec, CWorldServer& world, CObjectGroup& result) {
    if (const GroupHandler handler = Find(kGroupFunctions, exec.call.code))
        handler(exec, world, result);
}
