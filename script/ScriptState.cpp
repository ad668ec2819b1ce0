// The saved state of a script runtime: the whole block written into a saved
// game, and its reader. A state is read into a fresh runtime, checked as a
// whole (list ids, bindings, argument counts, script numbers, nesting) and
// only then taken over; a state that does not fit leaves the runtime reset,
// so a damaged save can never reach the interpreter's fatal paths.

#include "script/ScriptState.h"

#include "core/FormatError.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "script/Script.h"
#include "script/ScriptVocabulary.h"

#include <array>
#include <functional>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>

namespace {

// Bytes per element that ReadCount holds a count against. Where an element varies in length, the
// figure covers its least size: a declaration has 4 for the kill flag, 1 for each of two empty
// texts and 4 for the section count, which leaves 16 of the 26 for its variables.
constexpr int64_t kLightSlotBytes = 32;
constexpr int64_t kParticleSourceBytes = 36;
constexpr int64_t kFXSourceBytes = 49;
constexpr int64_t kLightningBytes = 8;
constexpr int64_t kListBytes = 8;
constexpr int64_t kDeclarationBytes = 26;
constexpr int64_t kSectionBytes = 8;
// Five integers (list, index, run counter, sleep start, instance) take 20 bytes; the other 16 are
// for the locals.
constexpr int64_t kContextBytes = 36;
constexpr int64_t kAreaBytes = 8;
constexpr int64_t kShapeBytes = 20;

// The closing zero is written too, as it is the only mark of the end that ReadString has. A text
// must therefore hold no zero byte of its own.
void WriteString(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
}

} // namespace

// ---- CScriptStateReader --------------------------------------------------------------

CScriptStateReader::CScriptStateReader(CStream& source) : stream(source), start(source.GetPosition()) {}

// Widened to 64 bits so that it compares with the products in ReadCount without overflow.
int64_t CScriptStateReader::Remaining() const {
    return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
}

// Throws and so never returns: code after a failed check may rely on the checked value. The offset
// counts from where the reader was made, not from the start of the stream. CScript::Read catches
// the error.
void CScriptStateReader::Fail(const std::string& problem) const {
    throw CFormatError("saved script state", static_cast<uint64_t>(stream.GetPosition() - start), problem);
}

// Called before the bytes are taken, so a state cut short ends in Fail and not in a read past the
// end.
void CScriptStateReader::Need(int64_t bytes, const char* what) {
    if (Remaining() < bytes)
        Fail(std::string("the state ends inside ") + what);
}

int32_t CScriptStateReader::ReadInt() {
    Need(4, "a number");
    return stream.ReadInt32();
}

float CScriptStateReader::ReadFloat() {
    Need(4, "a number");
    return stream.ReadFloat();
}

CVector3 CScriptStateReader::ReadVector() {
    Need(12, "a position");
    return ::ReadVector(stream);
}

// No length is stored, so the text is taken byte by byte up to its zero; asking for each byte
// keeps a text without an end inside the stream.
std::string CScriptStateReader::ReadString() {
    std::string text;
    for (;;) {
        Need(1, "a text");
        char c = 0;
        stream.Read(&c, 1);
        if (c == 0)
            return text;
        text.push_back(c);
    }
}

// Bounds a count before anything is sized or looped by it. Three sections need 24 bytes, so with
// 20 left the count is refused, while zero always passes. The product is taken in 64 bits because
// a large count times 36 would not fit in 32.
int32_t CScriptStateReader::ReadCount(int64_t elementBytes, const char* what) {
    const int32_t count = ReadInt();
    if (count < 0)
        Fail(std::string("a negative count of ") + what);
    if (static_cast<int64_t>(count) * elementBytes > Remaining())
        Fail(std::to_string(count) + " " + what + " do not fit in the " + std::to_string(Remaining()) + " bytes left");
    return count;
}

int32_t CScriptStateReader::GetDataVersion() const {
    return stream.dataVersion;
}

// ---- Writing -------------------------------------------------------------------------

void CScriptDeclaration::Write(CStream& stream) const {
    // The flag is stored by value although it is held through a pointer. Which contexts share it
    // is saved with the contexts, as the position of their instance.
    stream.WriteInt32(*killFlag);
    WriteString(stream, name);
    WriteString(stream, signature);
    stream.WriteInt32(static_cast<int32_t>(sections.size()));
    for (const CScriptIfSection& section : sections) {
        stream.WriteInt32(section.conditions ? section.conditions->id : 0);
        stream.WriteInt32(section.then ? section.then->id : 0);
    }
    parameters.Write(stream);
}

// The order of the blocks is the format, and ReadBlock must follow it step for step. Command lists
// come before the declarations and contexts that name them by id, and instances come before the
// contexts that name them by position.
void CScript::Write(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(lights.size()));
    for (const SScriptLightSlot& slot : lights)
        slot.Write(stream);
    stream.WriteInt32(static_cast<int32_t>(particleSources.size()));
    for (const SScriptParticleSource& source : particleSources)
        source.Write(stream);
    stream.WriteInt32(static_cast<int32_t>(fxSources.size()));
    for (const SScriptFXSource& source : fxSources)
        source.Write(stream);
    stream.WriteInt32(static_cast<int32_t>(lightning.size()));
    for (const SScriptLightning& bolt : lightning)
        bolt.Write(stream);
    stream.WriteInt32(nextAutomaticId);
    stream.WriteInt32(nextFXAutomaticId);
    for (const auto* registry : {&scriptLists, &worldLists}) {
        stream.WriteInt32(static_cast<int32_t>(registry->size()));
        for (const auto& list : *registry) {
            // The id goes out even though it follows from the position, so that the reader can
            // compare it with the one it gives the list itself.
            stream.WriteInt32(list->id);
            list->Write(stream);
        }
    }
    stream.WriteInt32(static_cast<int32_t>(scripts.size()));
    for (const CScriptDeclaration& declaration : scripts)
        declaration.Write(stream);
    globals.Write(stream);
    stream.WriteInt32(static_cast<int32_t>(instances.size()));
    for (const CScriptInstance& instance : instances)
        instance.Write(stream);
    stream.WriteInt32(static_cast<int32_t>(contexts.size()));
    for (const CScriptContext& context : contexts)
        context.Write(stream);
    stream.WriteInt32(loaded);
    stream.WriteInt32(loadCounter);
    // Areas stand last, so a state from before kAreasVersion simply ends earlier and everything
    // ahead of them is laid out the same.
    stream.WriteInt32(static_cast<int32_t>(areas.size()));
    for (const CScriptArea& area : areas) {
        stream.WriteInt32(area.id);
        stream.WriteInt32(static_cast<int32_t>(area.shapes.size()));
        for (const SScriptAreaShape& shape : area.shapes) {
            stream.WriteInt32(shape.shape);
            for (const float value : shape.values)
                stream.WriteFloat(value);
        }
    }
}

// ---- Reading -------------------------------------------------------------------------

bool CScript::Read(CStream& stream) {
    readError.clear();
    // Built on the same host because resolving the saved keys needs it. This runtime stays
    // untouched until the outcome is known.
    auto fresh = std::make_unique<CScript>(host);
    try {
        CScriptStateReader reader(stream);
        fresh->ReadBlock(reader);
        // A separate pass, since the checks look up scripts, globals and lists that must all have
        // been read by then.
        fresh->Validate(reader);
    } catch (const CFormatError& failure) {
        readError = failure.what();
        // Reading entered nothing into the world's update map, so letting go
        // of what was read must not take anything out of it.
        fresh->host = nullptr;
        // A failed read also drops what ran here before; the caller gets false and an empty
        // runtime, not the old state.
        Reset();
        return false;
    }
    // The old state is let go while the host is still set, and before the swaps, so that fresh
    // receives only reset members.
    Reset();
    std::swap(lights, fresh->lights);
    std::swap(particleSources, fresh->particleSources);
    std::swap(fxSources, fresh->fxSources);
    std::swap(lightning, fresh->lightning);
    std::swap(nextAutomaticId, fresh->nextAutomaticId);
    std::swap(nextFXAutomaticId, fresh->nextFXAutomaticId);
    // Swapping the registries hands over the owning pointers and leaves the lists where they are
    // in memory. The list pointers held by loop calls, sections and contexts therefore stay valid.
    // A member added to Write and ReadBlock must be added to these swaps as well, or its value is
    // lost with fresh.
    std::swap(scriptLists, fresh->scriptLists);
    std::swap(worldLists, fresh->worldLists);
    std::swap(scripts, fresh->scripts);
    std::swap(globals, fresh->globals);
    std::swap(instances, fresh->instances);
    std::swap(contexts, fresh->contexts);
    std::swap(loaded, fresh->loaded);
    std::swap(loadCounter, fresh->loadCounter);
    std::swap(areas, fresh->areas);
    // What fresh holds now is the reset state, and its destruction must not act on the world
    // either.
    fresh->host = nullptr;
    return true;
}

// Reads declared scripts and instances alike, in the order of CScriptDeclaration::Write. Both
// registries must be complete, because the sections find their lists by id.
void CScript::ReadDeclaration(CScriptStateReader& reader, CScriptDeclaration& declaration) {
    *declaration.killFlag = reader.ReadInt();
    declaration.name = reader.ReadString();
    declaration.signature = reader.ReadString();
    const int32_t sectionCount = reader.ReadCount(kSectionBytes, "sections");
    declaration.sections.resize(static_cast<size_t>(sectionCount));
    for (CScriptIfSection& section : declaration.sections) {
        const int32_t conditionsId = reader.ReadInt();
        const int32_t thenId = reader.ReadInt();
        section.conditions = FindCommandList(conditionsId);
        section.then = FindCommandList(thenId);
        // Both lists are required, so a section that gets past this point has no null pointer.
        if (!section.conditions || !section.then)
            reader.Fail("script " + declaration.name + " has a section with a list that does not exist");
    }
    declaration.parameters.Read(reader, [this](int32_t key) { return ResolveObject(key); });
}

void CScript::ReadBlock(CScriptStateReader& reader) {
    // Saved keys become pointers again through these two: effect tables use the first, variable
    // tables the second.
    const auto resolveEffect = [this](int32_t key) { return ResolveEffect(key); };
    const auto resolveObject = [this](int32_t key) { return ResolveObject(key); };

    // The table keeps its 256 slots; a state may fill fewer of them.
    const int32_t lightCount = reader.ReadCount(kLightSlotBytes, "light slots");
    if (lightCount > kLightSlots)
        reader.Fail(std::to_string(lightCount) + " light slots, more than " + std::to_string(kLightSlots));
    // Slots are filled in place, not appended. With 10 saved slots, 0 to 9 are read and the rest
    // keep the values of a fresh runtime. The limit above keeps the index inside the table.
    for (int32_t i = 0; i < lightCount; ++i)
        lights[static_cast<size_t>(i)].Read(reader, resolveEffect);

    const int32_t particleCount = reader.ReadCount(kParticleSourceBytes, "particle sources");
    for (int32_t i = 0; i < particleCount; ++i)
        particleSources.emplace_back().Read(reader, resolveEffect);
    const int32_t fxCount = reader.ReadCount(kFXSourceBytes, "effect sources");
    for (int32_t i = 0; i < fxCount; ++i)
        fxSources.emplace_back().Read(reader, resolveEffect);
    const int32_t boltCount = reader.ReadCount(kLightningBytes, "lightning bolts");
    for (int32_t i = 0; i < boltCount; ++i)
        lightning.emplace_back().Read(reader, resolveEffect);
    nextAutomaticId = reader.ReadInt();
    nextFXAutomaticId = reader.ReadInt();

    // A registry's lists carry their positions as ids (world lists with bit
    // 31 set); anything else would let a later list take an id already used.
    for (const bool world : {false, true}) {
        const int32_t count = reader.ReadCount(kListBytes, "command lists");
        for (int32_t i = 0; i < count; ++i) {
            // The list is made before its id is read, so that the id it was given serves as the
            // expected one.
            CScriptCommandList* list = world ? NewWorldCommandList() : NewCommandList();
            const int32_t id = reader.ReadInt();
            if (id != list->id)
                reader.Fail("command list " + std::to_string(i) + " has id " + std::to_string(id) + " instead of " +
                            std::to_string(list->id));
            list->Read(reader);
        }
    }
    // Waits until both registries are read, because a loop may name a list that comes after its
    // own.
    ResolveBodies(scriptLists, reader);
    ResolveBodies(worldLists, reader);

    const int32_t scriptCount = reader.ReadCount(kDeclarationBytes, "declared scripts");
    for (int32_t i = 0; i < scriptCount; ++i)
        ReadDeclaration(reader, scripts.emplace_back());
    globals.Read(reader, resolveObject);
    const int32_t instanceCount = reader.ReadCount(kDeclarationBytes, "script instances");
    for (int32_t i = 0; i < instanceCount; ++i)
        ReadDeclaration(reader, instances.emplace_back());

    const int32_t contextCount = reader.ReadCount(kContextBytes, "contexts");
    for (int32_t i = 0; i < contextCount; ++i) {
        CScriptContext& context = contexts.emplace_back();
        const int32_t listId = reader.ReadInt();
        // The list must be known before the index below can be held against its size.
        context.list = FindCommandList(listId);
        if (!context.list)
            reader.Fail("a context runs list " + std::to_string(listId) + ", which does not exist");
        context.index = reader.ReadInt();
        context.runCounter = reader.ReadInt();
        context.sleepStart = reader.ReadInt();
        // An index equal to the size is valid and means that no call is left: a list of 3 calls
        // accepts 0 to 3 and refuses 4.
        if (context.index < 0 || context.index > context.list->Size())
            reader.Fail("a context stands at call " + std::to_string(context.index) + " of a list of " +
                        std::to_string(context.list->Size()));
        const int32_t position = reader.ReadInt();
        if (position < -1)
            reader.Fail("a context refers to instance " + std::to_string(position));
        // Only a position inside the table makes the context share the flag of that instance. With
        // -1, or a position past the end, it keeps the flag it was made with; with 3 instances, 2
        // is shared and 5 is not. Neither case is an error.
        if (position >= 0 && position < static_cast<int32_t>(instances.size()))
            context.killFlag = std::next(instances.begin(), position)->killFlag;
        context.locals.Read(reader, resolveObject);
    }
    loaded = reader.ReadInt();
    loadCounter = reader.ReadInt();

    if (reader.GetDataVersion() >= kAreasVersion) {
        const int32_t areaCount = reader.ReadCount(kAreaBytes, "areas");
        // Can be sized at once, since ReadCount has already held the count against the bytes left.
        std::vector<CScriptArea> read(static_cast<size_t>(areaCount));
        for (CScriptArea& area : read) {
            area.id = reader.ReadInt();
            const int32_t shapeCount = reader.ReadCount(kShapeBytes, "area shapes");
            area.shapes.resize(static_cast<size_t>(shapeCount));
            for (SScriptAreaShape& shape : area.shapes) {
                shape.shape = reader.ReadInt();
                // The number of values is fixed by the type and not stored: of the 20 bytes of a
                // shape, 4 are its kind and 16 are four floats.
                for (float& value : shape.values)
                    value = reader.ReadFloat();
            }
        }
        areas.swap(read);
    }
}

void CScript::ResolveBodies(std::vector<std::unique_ptr<CScriptCommandList>>& registry, CScriptStateReader& reader) {
    // Held as a std::function because the lambda calls itself for nested calls, which carry a body
    // id of their own. An id of -1 means no body and leaves the pointer alone.
    const std::function<void(SSCCmd&)> resolve = [&](SSCCmd& call) {
        if (call.bodyId != -1) {
            call.body = FindCommandList(call.bodyId);
            if (!call.body)
                reader.Fail("a loop body is list " + std::to_string(call.bodyId) + ", which does not exist");
        }
        for (SScriptNested& entry : call.nested)
            resolve(*entry.call);
    };
    for (auto& list : registry)
        for (SSCCmd& call : list->calls)
            resolve(call);
}

// ---- Checking a read state -----------------------------------------------------------

namespace {

// The table sizes of the variables a list runs with.
using SShape = std::array<int32_t, 4>;

// The order is floats, strings, objects, groups, so a kind finds its entry at kind - 1. The checks
// below index shapes that way.
SShape ShapeOf(const CScriptVariables& variables) {
    return {variables.Count(ScriptKindFloat), variables.Count(ScriptKindString), variables.Count(ScriptKindObject),
            variables.Count(ScriptKindGroup)};
}

// Argument counts a signature asks for: floats, strings, objects, groups.
SShape CountsOf(const char* signature) {
    // "ffoOg" gives 2, 0, 2, 1: both cases of the letter o count as an object. Other letters are
    // skipped here, so a caller that must not accept them has to look for them itself, as
    // CheckDeclaration does.
    SShape counts{};
    for (const char* letter = signature; *letter; ++letter) {
        switch (*letter) {
        case 'f':
            ++counts[0];
            break;
        case 's':
            ++counts[1];
            break;
        case 'o':
        case 'O':
            ++counts[2];
            break;
        case 'g':
            ++counts[3];
            break;
        default:
            break;
        }
    }
    return counts;
}

// Walks the command lists of a state that has been read in full and compares each call with the
// tables it refers to. Nothing is returned: the first mismatch throws through the reader, so
// coming back means the check passed. It keeps references only, and the script and reader must
// outlive it.
class CStateChecker {
public:
    CStateChecker(const CScript& state, CScriptStateReader& stateReader) : script(state), reader(stateReader) {}

    // Checks every call of the list (and of its loop bodies) for the locals it runs with.
    void CheckList(const CScriptCommandList* list, const SShape& locals, bool conditions) {
        // The locals and the role are part of the key because one list can run in several
        // settings: a world list is checked with the locals of a context and again with none. The
        // entry is made before the calls are visited, so coming back to the same list and setting
        // ends here.
        if (!list || !checked.emplace(list, locals, conditions).second)
            return;
        for (const SSCCmd& call : list->calls) {
            if (conditions)
                CheckFunction(call, 'F', locals);
            else
                CheckStatement(call, locals);
        }
    }

    // Loop bodies form no cycle and nest no deeper than the interpreter descends.
    void CheckBodies(const CScriptCommandList* list, int32_t depth) {
        if (heightKnown.contains(list))
            return;
        if (depth > CScript::kMaxNesting)
            reader.Fail("loop bodies nested deeper than " + std::to_string(CScript::kMaxNesting));
        // onPath holds the lists from the starting one down to this one, so meeting a list again
        // means a cycle: A loops over B and B loops over A. Without this test the descent would
        // not end.
        if (!onPath.insert(list).second)
            reader.Fail("list " + std::to_string(list->id) + " is a loop body inside itself");
        // Only the calls of the list itself are followed; a body on a nested call is refused by
        // CheckFunction.
        for (const SSCCmd& call : list->calls)
            if (call.body)
                CheckBodies(call.body, depth + 1);
        onPath.erase(list);
        heightKnown.insert(list);
    }

private:
    // Does not return, which lets the callers use an index or a kind right after testing it.
    void Refuse(const SSCCmd& call, const std::string& problem) const {
        reader.Fail("call " + std::to_string(call.code) + ": " + problem);
    }

    SShape Sizes(const SSCCmd& call) const {
        return {static_cast<int32_t>(call.floats.size()), static_cast<int32_t>(call.strings.size()),
                static_cast<int32_t>(call.objects.size()), static_cast<int32_t>(call.groups.size())};
    }

    // For a call that stands as a statement. Its bindings and nested calls are checked first, then
    // the argument counts by the kind of call, then its loop body.
    void CheckStatement(const SSCCmd& call, const SShape& locals) {
        CheckArguments(call, locals);
        const SScriptWord* word = FindScriptWord(call.code);
        if (call.code == ScriptCodeScriptCall) {
            if (call.floats.empty())
                Refuse(call, "a script call without its script number");
            // The first float argument is the row of the script in the declaration table, so it
            // must exist before it is read.
            const int32_t row = ScriptTruncate(call.floats[0]);
            if (row < 0 || row >= static_cast<int32_t>(script.scripts.size()))
                Refuse(call, "a call of script " + std::to_string(row) + ", which is not declared");
            const SShape parameters = ShapeOf(script.scripts[static_cast<size_t>(row)].parameters);
            // A script call carries one float and one string more than the script has parameters;
            // the float is the script number. A script with 2 floats and 1 object has to be called
            // with 3, 1, 1, 0.
            const SShape wanted{parameters[0] + 1, parameters[1] + 1, parameters[2], parameters[3]};
            if (Sizes(call) != wanted)
                Refuse(call, "arguments that do not match script " + script.scripts[static_cast<size_t>(row)].name);
        } else if (call.code == ScriptCodeAssign) {
            if (call.floats.size() < 2)
                Refuse(call, "an assignment without its variable");
            // The first float is the index of the global and the second its kind, stored one
            // lower: a stored 2 becomes kind 3, an object.
            const int32_t kind = ScriptTruncate(call.floats[1]) + 1;
            if (kind >= ScriptKindFloat && kind <= ScriptKindGroup) {
                const int32_t index = ScriptTruncate(call.floats[0]);
                if (index < 0 || index >= script.globals.Count(kind))
                    Refuse(call, "an assignment to global " + std::to_string(index) + ", which does not exist");
                const SShape sizes = Sizes(call);
                // A float value comes after the index and the kind, which makes three floats. A
                // value of another kind is the first in its own table, so one entry there is
                // enough.
                const int32_t needed = kind == ScriptKindFloat ? 3 : 1;
                if (sizes[static_cast<size_t>(kind - 1)] < needed)
                    Refuse(call, "an assignment without its value");
            }
        } else if (word && word->IsCommand()) {
            if (Sizes(call) != CountsOf(word->command))
                Refuse(call, std::string("arguments that do not match ") + word->name);
        }
        if (call.body) {
            if (call.code != ScriptCodeFor && call.code != ScriptCodeForIf)
                Refuse(call, "a loop body on a call that is no loop");
            // A body runs with the variables of the list around it, so it gets the same locals,
            // and its calls are statements.
            CheckList(call.body, locals, false);
        }
    }

    // For a call used as a value. The result letter is F for a condition, and for a nested call it
    // follows from the kind of the slot it fills, so a word with another result is refused.
    void CheckFunction(const SSCCmd& call, char result, const SShape& locals) {
        const SScriptWord* word = FindScriptWord(call.code);
        if (!word || !word->Returns(result))
            Refuse(call, std::string("no function with a result of kind ") + result);
        if (Sizes(call) != CountsOf(word->Arguments()))
            Refuse(call, std::string("arguments that do not match ") + word->name);
        if (call.body)
            Refuse(call, "a loop body on a function");
        CheckArguments(call, locals);
    }

    // Argument slots can be filled from a local variable, a global variable or a nested call. This
    // checks that every such source and its target slot exist, then that no object or group slot
    // was left out.
    void CheckArguments(const SSCCmd& call, const SShape& locals) {
        const SShape sizes = Sizes(call);
        std::vector<bool> objectSet(call.objects.size());
        std::vector<bool> groupSet(call.groups.size());
        // Must run before a kind is used as an index, since it is what limits kinds to the four
        // known ones. Only object and group slots are noted as given; a float or string slot that
        // nothing fills is not refused.
        const auto mark = [&](int32_t kind, int32_t slot) {
            if (kind < ScriptKindFloat || kind > ScriptKindGroup)
                Refuse(call, "an argument of kind " + std::to_string(kind));
            if (slot < 0 || slot >= sizes[static_cast<size_t>(kind - 1)])
                Refuse(call, "argument slot " + std::to_string(slot) + " of kind " + std::to_string(kind) +
                                 ", which does not exist");
            if (kind == ScriptKindObject)
                objectSet[static_cast<size_t>(slot)] = true;
            else if (kind == ScriptKindGroup)
                groupSet[static_cast<size_t>(slot)] = true;
        };
        const auto checkBindings = [&](const std::vector<SScriptBinding>& bindings, const SShape& variables,
                                       const char* which) {
            for (const SScriptBinding& binding : bindings) {
                mark(binding.kind, binding.slot);
                // Variables count from 0, so with 2 floats the variable 2 is already refused. The
                // kind is in range here because mark has passed it.
                if (binding.variable < 0 || binding.variable >= variables[static_cast<size_t>(binding.kind - 1)])
                    Refuse(call, std::string("a ") + which + " variable " + std::to_string(binding.variable) +
                                     " that does not exist");
            }
        };
        checkBindings(call.localBindings, locals, "local");
        checkBindings(call.globalBindings, ShapeOf(script.globals), "global");
        for (const SScriptNested& entry : call.nested) {
            mark(entry.kind, entry.slot);
            if (entry.kind == ScriptKindString)
                Refuse(call, "a nested call that returns a string");
            // The kind picks the letter: 1 gives F, 3 gives O, 4 gives G. The question mark only
            // fills place 0, which mark refuses, and a string has been refused just above. The
            // nested call sees the same locals and may hold further nested calls.
            CheckFunction(*entry.call, "?FSOG"[entry.kind], locals);
        }
        // Can only be judged now, after both sets of bindings and the nested calls have marked
        // their slots.
        for (size_t i = 0; i < objectSet.size(); ++i)
            if (!objectSet[i])
                Refuse(call, "object argument " + std::to_string(i) + " is never given");
        for (size_t i = 0; i < groupSet.size(); ++i)
            if (!groupSet[i])
                Refuse(call, "group argument " + std::to_string(i) + " is never given");
    }

    const CScript& script;
    CScriptStateReader& reader;
    // Combinations of list, locals and role already visited by CheckList.
    std::set<std::tuple<const CScriptCommandList*, SShape, bool>> checked;
    // Lists that CheckBodies is descending through at this moment.
    std::set<const CScriptCommandList*> onPath;
    // Lists whose bodies CheckBodies has finished, which it does not enter again.
    std::set<const CScriptCommandList*> heightKnown;
};

// The parameters of a script are the locals of its sections, so their shape is compared with the
// signature first and then used for every section.
void CheckDeclaration(const CScriptDeclaration& declaration, CStateChecker& checker, CScriptStateReader& reader) {
    const SShape shape = ShapeOf(declaration.parameters);
    // The counts alone are not enough: "fxo" counts as one float and one object because the x is
    // skipped. The second test refuses such letters, and the capital O as well, in a declared
    // signature.
    if (CountsOf(declaration.signature.c_str()) != shape ||
        declaration.signature.find_first_not_of("fsog") != std::string::npos)
        reader.Fail("script " + declaration.name + " has the signature \"" + declaration.signature +
                    "\", which does not match its parameters");
    for (const CScriptIfSection& section : declaration.sections) {
        // Calls in the first list must each give a float result; those in the second are run as
        // statements.
        checker.CheckList(section.conditions, shape, true);
        checker.CheckList(section.then, shape, false);
    }
}

} // namespace

// Changes nothing in the runtime and reports by throwing. One checker serves the whole pass, so
// lists shared by scripts, instances and contexts are not checked again for the same locals and
// role.
void CScript::Validate(CScriptStateReader& reader) const {
    CStateChecker checker(*this, reader);
    // Bodies first: the argument checks below descend into them.
    for (const auto* registry : {&scriptLists, &worldLists})
        for (const auto& list : *registry)
            checker.CheckBodies(list.get(), 0);
    for (const CScriptDeclaration& declaration : scripts)
        CheckDeclaration(declaration, checker, reader);
    for (const CScriptInstance& instance : instances)
        CheckDeclaration(instance, checker, reader);
    // A context brings its own locals, and the whole list is checked with them, including the
    // calls before the one where the context stands.
    for (const CScriptContext& context : contexts)
        checker.CheckList(context.list, ShapeOf(context.locals), false);
    // A restart starts every world list again with empty locals.
    for (const auto& list : worldLists)
        checker.CheckList(list.get(), SShape{}, false);
}
