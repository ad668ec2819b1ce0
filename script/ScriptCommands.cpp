// The dispatch tables of the world's script commands and functions, built
// from the rows each group of words hands in (ScriptWords.h), and the words of
// the script's effects and areas. The flow commands and the loop functions
// are the runtime's own (Script.cpp).

#include "script/ScriptCommands.h"

#include "app/LogChannel.h"
#include "core/FatalError.h"
#include "script/Script.h"
#include "script/ScriptHost.h"
#include "script/ScriptCall.h"
#include "script/ScriptVocabulary.h"
#include "script/ScriptWords.h"
#include "world/ObjectPtr.h"

#include <array>
#include <ostream>

namespace {

// ---- Effect commands and areas -------------------------------------------------------
// Arguments come as the vocabulary checked them. Ids are rounded, those of
// the lightning commands truncated; tick counts and flags are rounded.

float F(const SScriptExec& exec, size_t index) {
    return ArgFloat(exec, index);
}

int32_t Id(const SScriptExec& exec, size_t index) {
    return ArgRounded(exec, index);
}

CVector3 Point(const SScriptExec& exec, size_t first) {
    // A point takes three consecutive floats, so the argument after it stands at first + 3.
    // CreatePointLight reads its id at 0, a point from 1 to 3, one float at 4 and a second point
    // from 5 to 7.
    return ArgPoint(exec, first);
}

void CreatePointLight(SScriptExec& exec, CWorldServer&) {
    exec.script.CreatePointLight(Id(exec, 0), Point(exec, 1), F(exec, 4), Point(exec, 5));
}

void MovePointLight(SScriptExec& exec, CWorldServer&) {
    // Id serves the last two arguments only for its rounding to a whole number.
    exec.script.MovePointLight(Id(exec, 0), Point(exec, 1), Id(exec, 4), Id(exec, 5));
}

void DeletePointLight(SScriptExec& exec, CWorldServer&) {
    exec.script.DeletePointLight(Id(exec, 0));
}

void CreateParticleSource(SScriptExec& exec, CWorldServer&) {
    // Slots are numbered per kind, so the first string is strings[0] however many floats come
    // before it in the text.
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
    // Takes the target from an object argument, where the command above takes its key as a number.
    // A null slot or a reference that tests false leaves the source as it was.
    const CObjectPtr* object = exec.call.objects[0];
    if (object && *object)
        exec.script.AttachParticleSource(Id(exec, 0), object->GetKey());
}

void SetParticleSourceSize(SScriptExec& exec, CWorldServer&) {
    exec.script.SetParticleSourceSize(Id(exec, 0), F(exec, 1));
}

void CreateLightning(SScriptExec& exec, CWorldServer&) {
    // 2.7 names lightning 2 here, where a rounded id would be 3. DeleteLightning has to truncate
    // as well, or it would look for another id than the one created.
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
    // The first six floats are laid out as in CreateFXSource and three more follow for the random
    // part. The structure lives only until this handler returns, so its address must not be kept.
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
constexpr SScriptWordRow<ScriptCommandHandler> kFxCommands[] = {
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
};


template <class Handler> using CodeTable = std::array<Handler, kScriptCodeLimit>;

// The braces start every entry as null, which Enter takes for a free place and Find returns for a
// word without handler.
struct STables {
    CodeTable<ScriptCommandHandler> commands{};
    CodeTable<ScriptFloatHandler> floats{};
    CodeTable<ScriptObjectHandler> objects{};
    CodeTable<ScriptGroupHandler> groups{};
};

// The range is tested before the entry is looked at, so a bad code never indexes the table.
// Duplicates are found within one table only; the four kinds of handlers are entered separately.
template <class Handler>
void Enter(CodeTable<Handler>& table, std::span<const SScriptWordRow<Handler>> rows) {
    for (const SScriptWordRow<Handler>& row : rows) {
        // Two handlers for one word is a fault of the build, never of a script.
        if (row.code < 0 || row.code >= kScriptCodeLimit || table[static_cast<size_t>(row.code)] != nullptr)
            ReportFatalError("script word %d has no place or two handlers", static_cast<int>(row.code));
        table[static_cast<size_t>(row.code)] = row.handler;
    }
}

// Built once, on first use, and constant afterwards, so a bad row ends the program at the first
// dispatched word. A new group of words must be added to the list here to be reached.
const STables& Tables() {
    static const STables tables = [] {
        STables built;
        for (const SScriptWordRows& rows : {ScriptFxWordRows(), ScriptFunctionWordRows(), ScriptUnitWordRows(),
                                            ScriptPartyWordRows(), ScriptWorldWordRows()}) {
            Enter(built.commands, rows.commands);
            Enter(built.floats, rows.floats);
            Enter(built.objects, rows.objects);
            Enter(built.groups, rows.groups);
        }
        return built;
    }();
    return tables;
}

template <class Handler> Handler Find(const CodeTable<Handler>& table, int32_t code) {
    // A code can also come from a saved call, so one outside 0 to kScriptCodeLimit - 1 counts as a
    // word without handler instead of indexing the table.
    return code >= 0 && code < kScriptCodeLimit ? table[static_cast<size_t>(code)] : nullptr;
}

const CObjectGroup kEmptyGroup;

} // namespace

SScriptWordRows ScriptFxWordRows() {
    return {kFxCommands, {}, {}, {}};
}

// Null both for an unset slot and when GetUnit gives null, so handlers must test the result.
CUnit* ArgUnit(const SScriptExec& exec, size_t index) {
    const CObjectPtr* held = exec.call.objects[index];
    return held ? held->GetUnit() : nullptr;
}

CUnitServer* ArgUnitServer(const SScriptExec& exec, size_t index) {
    const CObjectPtr* held = exec.call.objects[index];
    return held ? held->GetUnitServer() : nullptr;
}

// Handlers can use the result without a test: an unset slot gives one shared constant group that
// stays empty.
const CObjectGroup& ArgGroup(const SScriptExec& exec, size_t index) {
    const CObjectGroup* group = exec.call.groups[index];
    return group ? *group : kEmptyGroup;
}

void ReportScriptWord(SScriptExec& exec, std::string_view what) {
    if (exec.call.reported)
        return;
    exec.call.reported = true;
    const SScriptWord* word = FindScriptWord(exec.call.code);
    Log(ELogChannel::Console) << exec.script.GetSourceName(exec.call.source) << ", line " << exec.call.line << ": "
                              << (word ? word->name : "?") << ": " << what << std::endl;
}

void RunScriptCommand(SScriptExec& exec, CWorldServer& world) {
    if (const ScriptCommandHandler handler = Find(Tables().commands, exec.call.code))
        handler(exec, world);
}

float CalcScriptFloat(SScriptExec& exec, CWorldServer& world) {
    const ScriptFloatHandler handler = Find(Tables().floats, exec.call.code);
    return handler ? handler(exec, world) : 0.0f;
}

CBaseObject* CalcScriptObject(SScriptExec& exec, CWorldServer& world) {
    const ScriptObjectHandler handler = Find(Tables().objects, exec.call.code);
    return handler ? handler(exec, world) : nullptr;
}

// Without a handler the result is not touched, so the caller must hand in an empty group for the
// answer to be empty.
void CalcScriptGroup(SScriptExec& exec, CWorldServer& world, CObjectGroup& result) {
    if (const ScriptGroupHandler handler = Find(Tables().groups, exec.call.code))
        handler(exec, world, result);
}
