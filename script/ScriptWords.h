#pragma once

// What the handlers of the world's script words share: their signatures, the
// rows each group of words hands to the dispatch tables of ScriptCommands.cpp,
// reading their arguments as the vocabulary checked them, and the one message
// a word gives for an argument it cannot use.
//
// Each group of words lives in its own source and answers one SScriptWordRows;
// a code may have a handler in one group only (the tables refuse a second).

#include "script/ScriptCall.h"
#include "script/ScriptHost.h"
#include "script/ScriptValues.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CBaseObject;
class CObjectGroup;
class CUnit;
class CUnitServer;
class CWorldServer;

using ScriptCommandHandler = void (*)(SScriptExec& exec, CWorldServer& world);
using ScriptFloatHandler = float (*)(SScriptExec& exec, CWorldServer& world);
using ScriptObjectHandler = CBaseObject* (*)(SScriptExec& exec, CWorldServer& world);
// `result` arrives empty.
using ScriptGroupHandler = void (*)(SScriptExec& exec, CWorldServer& world, CObjectGroup& result);

template <class Handler> struct SScriptWordRow {
    int32_t code;
    Handler handler;
};

struct SScriptWordRows {
    std::span<const SScriptWordRow<ScriptCommandHandler>> commands;
    std::span<const SScriptWordRow<ScriptFloatHandler>> floats;
    std::span<const SScriptWordRow<ScriptObjectHandler>> objects;
    std::span<const SScriptWordRow<ScriptGroupHandler>> groups;
};

// The groups of words, one per source.
SScriptWordRows ScriptFxWordRows();        // ScriptCommands.cpp: effects and areas
SScriptWordRows ScriptFunctionWordRows();  // ScriptFunctions.cpp
SScriptWordRows ScriptUnitWordRows();      // ScriptUnitCommands.cpp
SScriptWordRows ScriptPartyWordRows();     // ScriptPartyCommands.cpp
SScriptWordRows ScriptWorldWordRows();     // ScriptWorldCommands.cpp

// ---- Arguments --------------------------------------------------------------------
// Indices count within one kind of argument, in the order the signature gives them.

inline float ArgFloat(const SScriptExec& exec, size_t index) {
    return exec.call.floats[index];
}
inline int32_t ArgRounded(const SScriptExec& exec, size_t index) {
    return ScriptRound(exec.call.floats[index]);
}
inline int32_t ArgTruncated(const SScriptExec& exec, size_t index) {
    return ScriptTruncate(exec.call.floats[index]);
}
// Three floats from `first` on.
inline CVector3 ArgPoint(const SScriptExec& exec, size_t first) {
    return {exec.call.floats[first], exec.call.floats[first + 1], exec.call.floats[first + 2]};
}
inline const std::string& ArgString(const SScriptExec& exec, size_t index) {
    return exec.call.strings[index];
}
// The held object of an object argument, or null for an empty one.
inline CBaseObject* ArgObject(const SScriptExec& exec, size_t index) {
    const CObjectPtr* held = exec.call.objects[index];
    return held ? held->Get() : nullptr;
}
// The held unit, or null when the argument is empty or holds no unit.
CUnit* ArgUnit(const SScriptExec& exec, size_t index);
// The server half of the held unit, or null.
CUnitServer* ArgUnitServer(const SScriptExec& exec, size_t index);
// A group argument; an unbound slot reads as an empty group.
const CObjectGroup& ArgGroup(const SScriptExec& exec, size_t index);

// ---- Messages ---------------------------------------------------------------------

// One console line "<script>, line <n>: <Word>: <what>" the first time this
// call site complains; later calls of the same site stay silent.
void ReportScriptWord(SScriptExec& exec, std::string_view what);
