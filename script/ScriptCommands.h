#pragma once

// The world's commands and functions of the script language, dispatched by
// the code of the call. Each word has at most one handler, entered in the
// tables of ScriptCommands.cpp; a code without one runs as a command without
// effect, or answers 0 (float functions), no object or an empty group.

#include <cstdint>

class CBaseObject;
class CObjectGroup;
class CWorldServer;
struct SScriptExec;

void RunScriptCommand(SScriptExec& exec, CWorldServer& world);
float CalcScriptFloat(SScriptExec& exec, CWorldServer& world);
CBaseObject* CalcScriptObject(SScriptExec& exec, CWorldServer& world);
// `result` arrives empty.
void CalcScriptGroup(SScriptExec& exec, CWorldServer& world, CObjectGroup& result);
