// Binding, nested evaluation and the run loop of compiled calls; their saved
// forms. What each command and function does is the runtime's (flow commands,
// loop functions) or the world's (through the host); nothing here waits or
// loops by itself except a context's run over its list.

#include "script/ScriptCall.h"

#include "core/FatalError.h"
#include "net/Stream.h"
#include "script/Script.h"
#include "script/ScriptState.h"

#include <utility>

// ---- SSCCmd ------------------------------------------------------------------------

void SSCCmd::Clear() {
    // The code is left alone: Read and CScript::LoadFunction both clear a call first and assign
    // its code right after.
    floats.clear();
    strings.clear();
    objects.clear();
    groups.clear();
    localBindings.clear();
    globalBindings.clear();
    nested.clear();
    body = nullptr;
    bodyId = -1;
    line = 0;
    source = -1;
    reported = false;
}

// Floats and strings are copied into their slots, while object and group slots point at the
// variable itself, so a command that writes through such a slot changes the variable. The pointers
// are good only while the storage of the variables stays put; Prepare sets them again before each
// execution.
void SSCCmd::SetParameters(const std::vector<SScriptBinding>& bindings, CScriptVariables& variables) {
    for (const SScriptBinding& binding : bindings) {
        // A negative number becomes huge in these casts; the check below tests the signed
        // originals before either value serves as an index. The upper bound of the slot depends on
        // the kind, so each case tests it against its own vector.
        const auto slot = static_cast<size_t>(binding.slot);
        const auto variable = static_cast<size_t>(binding.variable);
        // Compiled and accepted saved calls only bind what exists.
        if (binding.slot < 0 || binding.variable < 0 || binding.variable >= variables.Count(binding.kind))
            ReportFatalError("SSCCmd::SetParameters, unknown parameter type");
        switch (binding.kind) {
        case ScriptKindFloat:
            if (slot >= floats.size())
                ReportFatalError("SSCCmd::SetParameters, unknown parameter type");
            floats[slot] = variables.floats[variable];
            break;
        case ScriptKindString:
            if (slot >= strings.size())
                ReportFatalError("SSCCmd::SetParameters, unknown parameter type");
            strings[slot] = variables.strings[variable];
            break;
        case ScriptKindObject:
            if (slot >= objects.size())
                ReportFatalError("SSCCmd::SetParameters, unknown parameter type");
            objects[slot] = &variables.objects[variable];
            break;
        case ScriptKindGroup:
            if (slot >= groups.size())
                ReportFatalError("SSCCmd::SetParameters, unknown parameter type");
            groups[slot] = &variables.groups[variable];
            break;
        default:
            ReportFatalError("SSCCmd::SetParameters, unknown parameter type");
        }
    }
}

// Null locals are accepted only for a call without local bindings. In compiled calls each slot has
// one source, a constant, a binding or a nested call, so the nested results never overwrite a
// bound value.
void SSCCmd::Prepare(CScript& script, CScriptVariables* locals) {
    if (!localBindings.empty()) {
        if (!locals)
            ReportFatalError("SSCCmd::SetParameters, unknown parameter type");
        SetParameters(localBindings, *locals);
    }
    SetParameters(globalBindings, script.globals);
    for (SScriptNested& entry : nested)
        CalcParameters(script, locals, entry);
}

void SSCCmd::CalcParameters(CScript& script, CScriptVariables* locals, SScriptNested& entry) {
    const auto slot = static_cast<size_t>(entry.slot);
    switch (entry.kind) {
    case ScriptKindFloat:
        if (slot >= floats.size())
            ReportFatalError("SSCCmd::CalcParameters, unknown function parameter type");
        // CalcFunction prepares the nested call with the same locals, which may lead back here for
        // a deeper one. The slot is checked first, so nothing is computed for a place that does
        // not exist.
        floats[slot] = entry.call->CalcFunction(script, locals);
        break;
    case ScriptKindString:
        entry.call->Prepare(script, locals);
        ReportFatalError("Function does not return string at SSCCmd::CalcFunction");
    case ScriptKindObject: {
        if (slot >= objects.size())
            ReportFatalError("SSCCmd::CalcParameters, unknown function parameter type");
        // The result needs a home that outlives this function, because the slot keeps its address
        // until the command has executed. The temporary stays with the script until
        // ClearTemporaries, which Run calls after Execute and CScriptIfSection::Evaluate after
        // each condition.
        CObjectPtr* result = script.NewTempObject();
        entry.call->CalcObjectFunction(script, locals, *result);
        objects[slot] = result;
        break;
    }
    case ScriptKindGroup: {
        if (slot >= groups.size())
            ReportFatalError("SSCCmd::CalcParameters, unknown function parameter type");
        CObjectGroup* result = script.NewTempGroup();
        entry.call->CalcGroupFunction(script, locals, *result);
        groups[slot] = result;
        break;
    }
    default:
        ReportFatalError("SSCCmd::CalcParameters, unknown function parameter type");
    }
}

float SSCCmd::CalcFunction(CScript& script, CScriptVariables* locals) {
    Prepare(script, locals);
    return script.CalcFloat(*this, locals);
}

void SSCCmd::CalcObjectFunction(CScript& script, CScriptVariables* locals, CObjectPtr& result) {
    Prepare(script, locals);
    result.Assign(script.CalcObject(*this, locals));
}

void SSCCmd::CalcGroupFunction(CScript& script, CScriptVariables* locals, CObjectGroup& result) {
    Prepare(script, locals);
    script.CalcGroup(*this, locals, result);
}

namespace {

// The length includes the closing zero: "abc" takes 4 bytes and an empty string 1, the minimum
// that Read assumes for each string argument.
void WriteString(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
}

void WriteBindings(CStream& stream, const std::vector<SScriptBinding>& bindings) {
    stream.WriteInt32(static_cast<int32_t>(bindings.size()));
    for (const SScriptBinding& binding : bindings) {
        stream.WriteInt32(binding.kind);
        stream.WriteInt32(binding.slot);
        stream.WriteInt32(binding.variable);
    }
}

// Kind, slot and variable, three numbers of 4 bytes each, as WriteBindings puts them out; a field
// added there must be counted here and read in ReadBindings.
constexpr int64_t kBindingBytes = 12;
// Code, six counts and the body id.
constexpr int64_t kSmallestCallBytes = 36;

void ReadBindings(CScriptStateReader& reader, std::vector<SScriptBinding>& bindings) {
    const int32_t count = reader.ReadCount(kBindingBytes, "bindings");
    bindings.resize(static_cast<size_t>(count));
    for (SScriptBinding& binding : bindings) {
        binding.kind = reader.ReadInt();
        binding.slot = reader.ReadInt();
        binding.variable = reader.ReadInt();
    }
}

} // namespace

// Object and group slots are saved as counts only, since Prepare fills their pointers before use.
// The text position and the reported flag are left out. Read takes the fields in exactly this
// order.
void SSCCmd::Write(CStream& stream) const {
    stream.WriteInt32(code);
    stream.WriteInt32(static_cast<int32_t>(floats.size()));
    for (const float value : floats)
        stream.WriteFloat(value);
    stream.WriteInt32(static_cast<int32_t>(strings.size()));
    for (const std::string& text : strings)
        WriteString(stream, text);
    stream.WriteInt32(static_cast<int32_t>(objects.size()));
    stream.WriteInt32(static_cast<int32_t>(groups.size()));
    WriteBindings(stream, localBindings);
    WriteBindings(stream, globalBindings);
    stream.WriteInt32(static_cast<int32_t>(nested.size()));
    for (const SScriptNested& entry : nested) {
        stream.WriteInt32(entry.kind);
        stream.WriteInt32(entry.slot);
        entry.call->Write(stream);
    }
    // Taken from body and not from bodyId, so a call that was read but whose body is not yet
    // resolved would be written as having none.
    stream.WriteInt32(body ? body->id : -1);
}

void SSCCmd::Read(CScriptStateReader& reader, int32_t depth) {
    // CScriptCommandList::Read starts each call at depth 0 and every nested level adds one, so the
    // recursion of reading and of later evaluation stays bounded.
    if (depth > CScript::kMaxNesting)
        reader.Fail("calls nested deeper than " + std::to_string(CScript::kMaxNesting));
    Clear();
    code = reader.ReadInt();
    const int32_t floatCount = reader.ReadCount(4, "float arguments");
    floats.resize(static_cast<size_t>(floatCount));
    for (float& value : floats)
        value = reader.ReadFloat();
    const int32_t stringCount = reader.ReadCount(1, "string arguments");
    strings.resize(static_cast<size_t>(stringCount));
    for (std::string& text : strings)
        text = reader.ReadString();
    // Slots carry no bytes of their own, but every one must be bound or
    // computed by an entry that follows, so each needs at least a binding's bytes.
    objects.assign(static_cast<size_t>(reader.ReadCount(kBindingBytes, "object arguments")), nullptr);
    groups.assign(static_cast<size_t>(reader.ReadCount(kBindingBytes, "group arguments")), nullptr);
    ReadBindings(reader, localBindings);
    ReadBindings(reader, globalBindings);
    // Kind and slot take 8 bytes and the smallest call 36: nine numbers of 4 bytes when all its
    // lists are empty. One nested entry thus needs at least 44 bytes.
    const int32_t nestedCount = reader.ReadCount(8 + kSmallestCallBytes, "nested calls");
    nested.resize(static_cast<size_t>(nestedCount));
    for (SScriptNested& entry : nested) {
        entry.kind = reader.ReadInt();
        entry.slot = reader.ReadInt();
        entry.call = std::make_unique<SSCCmd>();
        entry.call->Read(reader, depth + 1);
    }
    bodyId = reader.ReadInt();
}

// ---- CScriptCommandList --------------------------------------------------------------

void CScriptCommandList::Write(CStream& stream) const {
    stream.WriteInt32(Size());
    for (const SSCCmd& call : calls)
        call.Write(stream);
}

void CScriptCommandList::Read(CScriptStateReader& reader) {
    const int32_t count = reader.ReadCount(kSmallestCallBytes, "calls");
    // Read into a separate vector and swapped in at the end, so calls is never left half filled if
    // reading breaks off by an exception.
    std::vector<SSCCmd> read(static_cast<size_t>(count));
    for (SSCCmd& call : read)
        call.Read(reader, 0);
    calls.swap(read);
}

// ---- CScriptIfSection ----------------------------------------------------------------

void CScriptIfSection::Evaluate(CScript& script, CScriptInstance& instance) {
    if (conditions) {
        // Conditions are tested in order and the first zero ends the test: with results 1, 0 and 5
        // the third is never computed. An empty condition list leads straight to StartThenList.
        for (SSCCmd& condition : conditions->calls) {
            const float value = condition.CalcFunction(script, &instance.parameters);
            script.ClearTemporaries();
            if (value == 0.0f)
                return;
        }
    }
    script.StartThenList(then, instance);
}

// ---- CScriptContext ------------------------------------------------------------------

int CScriptContext::Run(CScript& script) {
    // Wraps instead of overflowing (a counter read from a save may stand anywhere).
    runCounter = static_cast<int32_t>(static_cast<uint32_t>(runCounter) + 1u);
    if (!list || index < 0 || index >= list->Size())
        return 0;
    locals.PurgeRemoved();
    bool proceed = true;
    while (proceed && index >= 0 && index < list->Size()) {
        SSCCmd& call = list->calls[static_cast<size_t>(index)];
        call.Prepare(script, &locals);
        proceed = true;
        // A call that has to wait clears proceed: the index stays, and the next Run prepares and
        // executes the same call again with fresh values of its variables. If call 1 of 3 waits,
        // this Run ends with index 1 and the next begins there.
        script.Execute(call, *this, proceed);
        // Only after Execute, as the slots of the call may point at these temporaries.
        script.ClearTemporaries();
        if (proceed)
            ++index;
    }
    return 1;
}

void CScriptContext::RunBody(CScript& script, CScriptCommandList* body) {
    // The body borrows the context: list, index, run counter and sleep start are exchanged, while
    // locals and kill flag stay shared. A body starts at its first call, and if one of its calls
    // stops the run, the position inside the body is lost when the saved index comes back. Nested
    // loops work because each level keeps its saved values on the stack.
    CScriptCommandList* const savedList = std::exchange(list, body);
    const int32_t savedIndex = std::exchange(index, 0);
    const int32_t savedRuns = std::exchange(runCounter, 0);
    const int32_t savedSleep = std::exchange(sleepStart, -1);
    Run(script);
    list = savedList;
    index = savedIndex;
    runCounter = savedRuns;
    sleepStart = savedSleep;
}

void CScriptContext::Write(CStream& stream) const {
    stream.WriteInt32(list ? list->id : 0);
    stream.WriteInt32(index);
    stream.WriteInt32(runCounter);
    stream.WriteInt32(sleepStart);
    // A context in the runtime's list never refers to an instance.
    stream.WriteInt32(-1);
    locals.Write(stream);
}
