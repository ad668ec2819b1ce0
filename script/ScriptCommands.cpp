// The handler tables of the world's script commands and functions. A new
// command or function is one function here and one row in its table; the
// flow commands and the loop functions are the runtime's own (Script.cpp).

#include "script/ScriptCommands.h"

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

// Rows: {code, &Handler}.
const auto kCommands = Table<CommandHandler>({});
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
