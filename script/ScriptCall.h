#pragma once

// Compiled calls and the machinery that runs them.
//
// An SSCCmd is one call of a command or function: its constant arguments,
// slots that bind variables or receive the results of nested calls before each
// execution, and for the loop commands the body list. A CScriptContext runs a
// command list call by call until a call has to wait, and continues there at
// its next run; a CScriptIfSection tests a declared script's conditions and
// starts its then list. The lists and everything the calls refer to belong to
// the script runtime (CScript); nothing here owns a list or a variable.
//
// Only interpreter inconsistencies that neither source text nor an accepted
// saved state can produce end the program (ReportFatalError).

#include "script/ScriptValues.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CScript;
class CScriptCommandList;
class CScriptStateReader;
class CStream;
struct SSCCmd;

// A variable bound to an argument slot before each execution.
struct SScriptBinding {
    int32_t kind = 0;
    int32_t slot = 0;
    int32_t variable = 0;
};

// An argument computed by a nested call before each execution.
struct SScriptNested {
    int32_t kind = 0;
    int32_t slot = 0;
    std::unique_ptr<SSCCmd> call;
};

struct SSCCmd {
    int32_t code = 0;
    std::vector<float> floats;
    std::vector<std::string> strings;
    // Refer to a variable or a temporary; set before each execution.
    std::vector<CObjectPtr*> objects;
    std::vector<CObjectGroup*> groups;
    std::vector<SScriptBinding> localBindings;
    std::vector<SScriptBinding> globalBindings;
    std::vector<SScriptNested> nested;
    // The body of For and ForIf; null otherwise.
    CScriptCommandList* body = nullptr;
    // Where the call stands in its text, for the messages of the words; kept
    // in memory only (a call read from a saved state has line 0, source -1).
    int32_t line = 0;
    int32_t source = -1;
    // Whether a word already complained about this call site.
    bool reported = false;

    void Clear();
    // Points or copies the bound variables into the argument slots.
    void SetParameters(const std::vector<SScriptBinding>& bindings, CScriptVariables& variables);
    // Binds locals and globals, then computes the nested arguments in order.
    void Prepare(CScript& script, CScriptVariables* locals);
    void CalcParameters(CScript& script, CScriptVariables* locals, SScriptNested& entry);
    // The three kinds of function result; each binds and computes its own arguments first.
    float CalcFunction(CScript& script, CScriptVariables* locals);
    void CalcObjectFunction(CScript& script, CScriptVariables* locals, CObjectPtr& result);
    void CalcGroupFunction(CScript& script, CScriptVariables* locals, CObjectGroup& result);

    // Code, floats, strings, slot counts, bindings, nested calls, body id (-1 none).
    void Write(CStream& stream) const;
    // Body ids are kept in `bodyId` until the runtime resolves them.
    void Read(CScriptStateReader& reader, int32_t depth);
    int32_t bodyId = -1;
};

// A list of calls with the identifier its registry gave it.
class CScriptCommandList {
public:
    int32_t id = 0;
    std::vector<SSCCmd> calls;

    int32_t Size() const { return static_cast<int32_t>(calls.size()); }
    // Call count and calls (the caller writes the identifier).
    void Write(CStream& stream) const;
    void Read(CScriptStateReader& reader);
};

class CScriptInstance;

// A condition section of a declared script.
class CScriptIfSection {
public:
    CScriptCommandList* conditions = nullptr;
    CScriptCommandList* then = nullptr;

    // All conditions non-zero (or none): the then list is started for the instance.
    void Evaluate(CScript& script, CScriptInstance& instance);
};

// The run state of one command list.
class CScriptContext {
public:
    CScriptCommandList* list = nullptr;
    int32_t index = 0;
    int32_t runCounter = 0;
    int32_t sleepStart = -1;
    // The kill flag of the instance that started the context, only during
    // the first run of a then list; shared so it can never dangle.
    std::shared_ptr<int32_t> killFlag;
    CScriptVariables locals;

    // One run: 0 when the list had already been finished, else 1.
    int Run(CScript& script);
    // Runs a loop body once on these locals, keeping the context's own place.
    void RunBody(CScript& script, CScriptCommandList* body);
    // List id, index, run counter, sleep start, instance position, locals.
    void Write(CStream& stream) const;
};
