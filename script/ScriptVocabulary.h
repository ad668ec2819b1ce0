#pragma once

// The vocabulary of the mission script language: one constant table naming
// every keyword, command and function with the code a compiled call carries
// and the signature its arguments are checked against. The compiler finds
// words in it; the interpreter dispatches on its codes. Nothing changes it.
//
// Signature letters: f float, s string, o object, g group, O a loop variable
// (a global object variable the call assigns itself). A function signature
// starts with its result: F float, S string, O object, G group.

#include <cstdint>
#include <span>
#include <string_view>

struct SScriptWord {
    const char* name;
    int32_t code;
    // Result letter, then the argument letters; null for keywords and commands.
    const char* function;
    // One letter per argument; null for keywords and functions.
    const char* command;

    bool IsCommand() const { return command != nullptr; }
    // Whether this is a function with the given result letter.
    bool Returns(char result) const { return function != nullptr && function[0] == result; }
    // The argument letters of a command or function ("" for a keyword).
    const char* Arguments() const { return command ? command : function ? function + 1 : ""; }
};

// Codes the compiler and interpreter treat themselves.
enum EScriptCode : int32_t {
    ScriptCodeSleep = 7,
    ScriptCodeScriptCall = 8,
    ScriptCodeWaitSegment = 9,
    ScriptCodeEvery = 104,
    ScriptCodeAny = 105,
    ScriptCodeSum = 106,
    ScriptCodeFor = 107,
    ScriptCodeForIf = 108,
    ScriptCodeOpen = 109,
    ScriptCodeClose = 110,
    ScriptCodeIf = 111,
    ScriptCodeThen = 112,
    ScriptCodeComma = 113,
    ScriptCodeAssignSign = 114,
    ScriptCodeColon = 115,
    ScriptCodeWorldScript = 116,
    ScriptCodeScript = 117,
    ScriptCodeDeclareScript = 118,
    ScriptCodeGlobalVars = 119,
    ScriptCodeAssign = 120,
    ScriptCodeKillScript = 121,
    ScriptCodeNumber = 122,
    ScriptCodeString = 123,
    ScriptCodeSleepUntilIdle = 185,
    ScriptCodeSleepUntil = 222,
};

// One more than the largest code of a call.
inline constexpr int32_t kScriptCodeLimit = 233;

// The 225 rows in table order.
std::span<const SScriptWord> GetScriptVocabulary();
// The row of a code, or null (codes without a row, such as 8 and 120).
const SScriptWord* FindScriptWord(int32_t code);
// The row with the longest name that starts the text, compared without case; null when none does.
const SScriptWord* MatchScriptWord(std::string_view text);
