// The script runtime: lifecycle, the script tick with its effect steps, the
// registries and temporaries, and the commands and functions the language
// handles itself (waiting, loops, script calls, assignment, KillScript and
// the loop functions). Every other command and function goes to the host.

#include "script/Script.h"

#include "app/LogChannel.h"
#include "core/FatalError.h"
#include "core/IsaacRandom.h"
#include "rules/UnitServer.h"
#include "script/ScriptHost.h"
#include "script/ScriptVocabulary.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace {

// Spread of an effect source's sounds: a 32-bit draw scaled into [0, 1).
constexpr double kUnitScale = 2.3283064370807974e-10;
// CalcFloat reports any code outside 69..230 as fatal, while Execute silently drops commands
// outside 2..232. Both ends are included. The ranges overlap, so both callers also ask the
// vocabulary what kind of word the code is.
constexpr int32_t kFirstFloatCode = 69;
constexpr int32_t kLastFloatCode = 230;
constexpr int32_t kFirstCommandCode = 2;
constexpr int32_t kLastCommandCode = 232;

// An index past the end is a fatal error rather than a default value, so the handlers below read
// arguments without testing counts themselves.
float FloatArgument(const SSCCmd& call, size_t index) {
    if (index >= call.floats.size())
        ReportFatalError("Script call %d has no float argument %d", call.code, static_cast<int>(index));
    return call.floats[index];
}

// Returns the holder the slot points at, not a copy. The loops rely on this: assigning to it
// changes the variable that the loop body and the expression read. A null slot is as fatal as a
// missing one.
CObjectPtr& ObjectArgument(const SSCCmd& call, size_t index) {
    if (index >= call.objects.size() || !call.objects[index])
        ReportFatalError("Script call %d has no object argument %d", call.code, static_cast<int>(index));
    return *call.objects[index];
}

CObjectGroup& GroupArgument(const SSCCmd& call, size_t index) {
    if (index >= call.groups.size() || !call.groups[index])
        ReportFatalError("Script call %d has no group argument %d", call.code, static_cast<int>(index));
    return *call.groups[index];
}

// The first nested float call: the expression that loops recompute per member.
SScriptNested* LoopExpression(SSCCmd& call) {
    // Null means the float argument is a plain constant with nothing to recompute. Callers must
    // test for that before they use the entry's slot or call.
    for (SScriptNested& entry : call.nested)
        if (entry.kind == ScriptKindFloat)
            return &entry;
    return nullptr;
}

// A count that steps down once per tick without overflowing.
int32_t CountDown(int32_t value) {
    return value == std::numeric_limits<int32_t>::min() ? value : value - 1;
}

} // namespace

// ---- Declarations and instances ------------------------------------------------------

CScriptInstance::CScriptInstance(const CScriptDeclaration& declaration) {
    // The kill flag is deliberately not copied. It is a shared pointer, so copying it would make
    // one KillScript end every instance of the declaration; the member initializer has already
    // given this instance a flag of its own.
    name = declaration.name;
    signature = declaration.signature;
    sections = declaration.sections;
    parameters = declaration.parameters;
}

void CScriptInstance::BindArguments(const SSCCmd& call) {
    // The first float of a call is the row of the script and the first string is skipped as well,
    // so both lists are one longer than the parameters. A script with two float parameters needs a
    // call with three floats. Objects and groups have no such leading entry.
    if (call.floats.size() != parameters.floats.size() + 1)
        ReportFatalError("Wrong number of script %s float parameters", name.c_str());
    if (call.strings.size() != parameters.strings.size() + 1)
        ReportFatalError("Wrong number of script %s string parameters", name.c_str());
    if (call.objects.size() != parameters.objects.size())
        ReportFatalError("Wrong number of script %s object parameters", name.c_str());
    if (call.groups.size() != parameters.groups.size())
        ReportFatalError("Wrong number of script %s group parameters", name.c_str());
    // The copies write into tables already sized by the declaration, so they depend on the exact
    // count checks above; a longer call would write past the end.
    std::copy(call.floats.begin() + 1, call.floats.end(), parameters.floats.begin());
    std::copy(call.strings.begin() + 1, call.strings.end(), parameters.strings.begin());
    for (size_t i = 0; i < call.objects.size(); ++i)
        parameters.objects[i] = ObjectArgument(call, i);
    for (size_t i = 0; i < call.groups.size(); ++i)
        parameters.groups[i].Assign(GroupArgument(call, i));
    *killFlag = 0;
}

// ---- Lifecycle -----------------------------------------------------------------------

CScript::CScript(CScriptHost* scriptHost) : host(scriptHost) {
    lights.resize(kLightSlots);
    tempObjects.emplace_back();
    tempGroups.emplace_back();
    Reset();
}

CScript::~CScript() {
    // The world may be gone already: the holds go without telling it.
    host = nullptr;
    Reset();
}

void CScript::Reset() {
    loaded = 0;
    loadCounter = 0;
    error = {"Unknown error", 0, 0};
    // Instances and contexts go before the command lists are destroyed further down, because a
    // context holds a plain pointer to its list.
    instances.clear();
    contexts.clear();
    worldLists.clear();
    globals.Erase();
    // Must be zero before ClearTemporaries, which does nothing while a loop is counted as running.
    loopNesting = 0;
    ClearTemporaries();
    tempObjects.resize(1);
    tempGroups.resize(1);
    DropEffects(true);
    areas.clear();
    nextAutomaticId = kFirstAutomaticId;
    nextFXAutomaticId = kFirstAutomaticId;
    scripts.clear();
    scriptLists.clear();
}

void CScript::Restart() {
    instances.clear();
    contexts.clear();
    loopNesting = 0;
    ClearTemporaries();
    DropEffects(true);
    globals.Clear();
    // StartWorldScript puts each context at the front, so the next tick runs the world scripts in
    // reverse order: the last list first.
    for (const auto& list : worldLists)
        StartWorldScript(list.get());
}

void CScript::DropEffects(bool world) {
    // A null host passed to ReleaseScriptEffect is how an effect is let go without telling the
    // world.
    CScriptHost* const told = world ? host : nullptr;
    for (SScriptLightSlot& slot : lights)
        ReleaseScriptEffect(slot.light, told);
    // Assigning fresh slots instead of clearing keeps the table at its fixed 256 entries and also
    // wipes ids and movement left in slots that held no light.
    lights.assign(kLightSlots, SScriptLightSlot());
    for (SScriptParticleSource& source : particleSources)
        ReleaseScriptEffect(source.effect, told);
    particleSources.clear();
    for (SScriptFXSource& source : fxSources)
        ReleaseScriptEffect(source.effect, told);
    fxSources.clear();
    for (SScriptLightning& bolt : lightning)
        ReleaseScriptEffect(bolt.effect, told);
    lightning.clear();
}

void CScript::PurgeRemoved() {
    for (CScriptContext& context : contexts)
        context.locals.PurgeRemoved();
    for (CScriptInstance& instance : instances)
        instance.parameters.PurgeRemoved();
    globals.PurgeRemoved();
    // A removal can come in the middle of a call (a command that deletes an
    // object): only the removed objects leave the temporaries, the rest are
    // emptied as usual when the call ends.
    for (size_t i = 0; i < tempObjectsUsed; ++i)
        tempObjects[i].PurgeIfRemoved();
    for (size_t i = 0; i < tempGroupsUsed; ++i)
        tempGroups[i].PurgeRemoved();
}

// ---- The script tick -----------------------------------------------------------------

void CScript::Segment() {
    // Reset leaves this at 0, so an empty runtime does no work and its effects do not step either.
    if (loaded == 0)
        return;
    // Contexts and instances started during a walk go to the front, where the walk does not reach.
    for (auto context = contexts.begin(); context != contexts.end();) {
        // The successor is taken before the run because the current node may be erased. Insertions
        // at the front of a std::list leave this iterator valid.
        const auto next = std::next(context);
        if (context->Run(*this) == 0)
            contexts.erase(context);
        context = next;
    }
    // Instances come after contexts. A then list started here has had its first run at once in
    // StartThenList, so its second run comes in the next Segment and not twice in this one.
    for (auto instance = instances.begin(); instance != instances.end();) {
        const auto next = std::next(instance);
        // Removed objects leave the parameters before the conditions are evaluated, so a section
        // does not test an object that is already marked as gone.
        instance->parameters.PurgeRemoved();
        for (CScriptIfSection& section : instance->sections) {
            section.Evaluate(*this, *instance);
            // The flag can be set by a then list that ran inside Evaluate. The remaining sections
            // are skipped, and the instance is erased only after the walk over its sections has
            // ended.
            if (*instance->killFlag != 0)
                break;
        }
        if (*instance->killFlag != 0)
            instances.erase(instance);
        instance = next;
    }
    globals.PurgeRemoved();
    StepEffectSources();
    StepLights();
    StepParticleSources();
    ClearTemporaries();
}

void CScript::StepEffectSources() {
    CIsaacRandom& random = GetIsaacRandom();
    for (SScriptFXSource& source : fxSources) {
        // Zero marks a plain held sound, which is not replayed.
        if (source.random == 0)
            continue;
        source.countdown = CountDown(source.countdown);
        // The countdown is lowered before the test, so a delay of N plays on the Nth tick after it
        // was set, and a countdown of 0 or 1 plays now.
        if (source.countdown > 0)
            continue;
        // Drawn even when the range turns out empty, so one firing takes three numbers: delay, y
        // offset, x offset. Changing their number or order changes what later users of the shared
        // generator receive.
        const uint32_t draw = random.Next();
        // A maximum below the minimum is no range: the source waits the minimum.
        const int64_t range = static_cast<int64_t>(source.maxDelay) - source.minDelay + 1;
        // Both limits are included. With delays 20 and 50 the range is 31, and a draw of 100 gives
        // 20 + 100 % 31 = 27 ticks. The arithmetic is 64-bit because the difference of two 32-bit
        // delays may not fit in 32 bits.
        source.countdown =
            range > 0
                ? static_cast<int32_t>(source.minDelay + static_cast<int64_t>(draw % static_cast<uint64_t>(range)))
                : source.minDelay;
        // The previous sound goes before the next is made, so a source holds at most one sound at
        // a time.
        ReleaseScriptEffect(source.effect, host);
        const double spread = source.spread;
        // Maps a draw onto the interval from -spread to spread. With a spread of 4, a draw scaled
        // to 0.25 gives -4 + 8 * 0.25 = -2. Only x and y are scattered; z stays at the centre.
        const double dy = -spread + 2.0 * spread * random.Next() * kUnitScale;
        const double dx = -spread + 2.0 * spread * random.Next() * kUnitScale;
        const CVector3 position{source.centre.x + static_cast<float>(dx), source.centre.y + static_cast<float>(dy),
                                source.centre.z};
        if (!host)
            continue;
        source.effect.Assign(host->CreateSound(source.wave, position, source.minRadius, source.maxRadius, false));
        if (source.effect)
            host->AddToUpdate(source.effect.Get());
    }
}

void CScript::StepLights() {
    for (SScriptLightSlot& slot : lights) {
        if (!slot.light || slot.moving == 0)
            continue;
        // The value before the decrement decides. With 2 remaining, the light moves on two ticks,
        // and the third tick ends the movement and deletes the light if asked.
        const int32_t remaining = slot.remaining;
        slot.remaining = CountDown(remaining);
        if (remaining > 0) {
            if (host)
                host->MoveEffect(slot.light.Get(), slot.step);
        } else {
            slot.moving = 0;
            if (slot.deleteAtEnd != 0)
                ReleaseScriptEffect(slot.light, host);
        }
    }
}

void CScript::StepParticleSources() {
    for (auto source = particleSources.begin(); source != particleSources.end();) {
        // A positive lifetime counts down and the source goes on the tick that finds it at 0, so a
        // lifetime of 3 ends on the fourth tick. A negative one is neither lowered nor equal to 0,
        // so it does not expire.
        const int32_t lifetime = source->lifetime;
        if (lifetime > 0)
            source->lifetime = lifetime - 1;
        bool ended = false;
        if (source->moving != 0) {
            const int32_t remaining = source->remaining;
            source->remaining = CountDown(remaining);
            if (remaining > 0) {
                if (host && source->effect)
                    host->MoveEffect(source->effect.Get(), source->step);
            } else {
                source->moving = 0;
                ended = source->deleteAtEnd != 0;
            }
        }
        // An expired lifetime removes the source even in the middle of a movement; a finished
        // movement removes it only with deleteAtEnd.
        if (ended || lifetime == 0) {
            ReleaseScriptEffect(source->effect, host);
            source = particleSources.erase(source);
        } else {
            ++source;
        }
    }
}

// ---- Contexts, registries, areas, temporaries ----------------------------------------

void CScript::StartThenList(CScriptCommandList* then, CScriptInstance& instance) {
    // The list runs on a copy of the instance's parameter values, so it can go on waiting after
    // the instance has changed or been erased. If the first run finishes, the context is never
    // stored.
    CScriptContext context;
    context.list = then;
    context.killFlag = instance.killFlag;
    context.locals.CopyValuesFrom(instance.parameters);
    if (context.Run(*this) == 0)
        return;
    // KillScript reaches the instance only during this first run.
    context.killFlag.reset();
    contexts.push_front(std::move(context));
}

void CScript::StartWorldScript(CScriptCommandList* list) {
    // No kill flag is set, which is why KillScript is refused in a world script. Nothing runs
    // here; the first run comes from Segment.
    CScriptContext& context = contexts.emplace_front();
    context.list = list;
}

CScriptCommandList* CScript::NewCommandList() {
    // Ids are positions counted from 1, so 0 names no list. The lists sit behind unique_ptr, so
    // the returned pointer stays valid when the registry grows.
    auto& list = scriptLists.emplace_back(std::make_unique<CScriptCommandList>());
    list->id = static_cast<int32_t>(scriptLists.size());
    return list.get();
}

CScriptCommandList* CScript::NewWorldCommandList() {
    auto& list = worldLists.emplace_back(std::make_unique<CScriptCommandList>());
    // World list ids have bit 31 set, so they are negative.
    list->id = static_cast<int32_t>(static_cast<uint32_t>(worldLists.size()) | 0x80000000u);
    return list.get();
}

CScriptCommandList* CScript::FindCommandList(int32_t id) const {
    const auto& registry = id < 0 ? worldLists : scriptLists;
    for (const auto& list : registry)
        if (list->id == id)
            return list.get();
    return nullptr;
}

CScriptArea& CScript::FindOrAddArea(int32_t id) {
    for (CScriptArea& area : areas)
        if (area.id == id)
            return area;
    // The reference points into a vector: adding another area or deleting one can invalidate it,
    // so it must not be kept.
    CScriptArea& area = areas.emplace_back();
    area.id = id;
    return area;
}

void CScript::DeleteArea(int32_t id) {
    std::erase_if(areas, [id](const CScriptArea& area) { return area.id == id; });
}

CObjectPtr* CScript::NewTempObject() {
    // The pool is a deque because growing it at the end leaves the pointers already handed out
    // valid, which a vector would not.
    if (tempObjectsUsed == tempObjects.size())
        tempObjects.emplace_back();
    return &tempObjects[tempObjectsUsed++];
}

CObjectGroup* CScript::NewTempGroup() {
    if (tempGroupsUsed == tempGroups.size())
        tempGroups.emplace_back();
    return &tempGroups[tempGroupsUsed++];
}

void CScript::ClearTemporaries() {
    // A running loop still reads its variable and group through argument pointers that may lead to
    // temporaries. They therefore pile up until the outermost loop has ended and a later call
    // empties them.
    if (loopNesting > 0)
        return;
    for (size_t i = 0; i < tempObjectsUsed; ++i)
        tempObjects[i].Release();
    for (size_t i = 0; i < tempGroupsUsed; ++i)
        tempGroups[i].Clear();
    tempObjectsUsed = 0;
    tempGroupsUsed = 0;
}

CBaseObject* CScript::ResolveObject(int32_t key) const {
    return host ? host->GetObjectByKey(key) : nullptr;
}

CBaseObject* CScript::ResolveEffect(int32_t key) const {
    return host ? host->FindEffect(key) : nullptr;
}

// ---- Commands and functions ----------------------------------------------------------

void CScript::Execute(SSCCmd& call, CScriptContext& context, bool& proceed) {
    switch (call.code) {
    case ScriptCodeSleep: {
        const int32_t ticks = ScriptRound(FloatArgument(call, 0));
        // A start of -1 means no sleep is under way. A Sleep of 3 first reached at run 10 records
        // 10, waits on runs 10, 11 and 12, and passes on 13. The mark is then cleared, or the next
        // Sleep would count from the old start.
        if (context.sleepStart == -1)
            context.sleepStart = context.runCounter;
        if (static_cast<int64_t>(context.runCounter) - context.sleepStart >= ticks)
            context.sleepStart = -1;
        else
            proceed = false;
        return;
    }
    case ScriptCodeWaitSegment:
        // Compares with the context's total run count, not with the moment the command was
        // reached: waiting for 50 at run 60 passes at once.
        if (context.runCounter < ScriptRound(FloatArgument(call, 0)))
            proceed = false;
        return;
    case ScriptCodeSleepUntil:
        if (FloatArgument(call, 0) == 0.0f)
            proceed = false;
        return;
    case ScriptCodeSleepUntilIdle: {
        // Without a unit server there is no order to wait for, so the script goes on.
        const CUnitServer* half = ObjectArgument(call, 0).GetUnitServer();
        if (half && half->ai.orderMode != 0)
            proceed = false;
        return;
    }
    case ScriptCodeKillScript:
        // Only the first run of a then list can end its instance; elsewhere
        // (a world script, a console line) the command is refused.
        if (!context.killFlag)
            Log(ELogChannel::Console) << "KillScript command not allowed here" << std::endl;
        else
            *context.killFlag = 1;
        return;
    case ScriptCodeFor:
    case ScriptCodeForIf:
        RunLoop(call, context);
        return;
    case ScriptCodeScriptCall:
        RunScriptCall(call);
        return;
    case ScriptCodeAssign:
        AssignGlobal(call);
        return;
    default:
        break;
    }
    const SScriptWord* word = FindScriptWord(call.code);
    // Unlike a bad function code, an unknown command or a missing host is ignored and the script
    // continues.
    if (!host || !word || !word->IsCommand() || call.code < kFirstCommandCode || call.code > kLastCommandCode)
        return;
    // Commands get the context and the proceed flag, so the host can make the script wait. The
    // function calls below pass only the locals and cannot.
    SScriptExec exec{*this, call, &context.locals, &context, &proceed};
    host->RunCommand(exec);
}

float CScript::CalcFloat(SSCCmd& call, CScriptVariables* locals) {
    const SScriptWord* word = FindScriptWord(call.code);
    if (call.code < kFirstFloatCode || call.code > kLastFloatCode || !word || !word->Returns('F'))
        ReportFatalError("Function does not return float at SSCCmd::CalcFunction");
    // The loop functions are answered before the host test, so they work in a runtime without a
    // host.
    if (call.code == ScriptCodeEvery || call.code == ScriptCodeAny || call.code == ScriptCodeSum)
        return RunLoopFunction(call, locals);
    if (!host)
        return 0.0f;
    SScriptExec exec{*this, call, locals};
    return host->CalcFloat(exec);
}

CBaseObject* CScript::CalcObject(SSCCmd& call, CScriptVariables* locals) {
    const SScriptWord* word = FindScriptWord(call.code);
    if (!word || !word->Returns('O'))
        ReportFatalError("Function does not return object at SSCCmd::CalcFunction");
    if (!host)
        return nullptr;
    SScriptExec exec{*this, call, locals};
    return host->CalcObject(exec);
}

void CScript::CalcGroup(SSCCmd& call, CScriptVariables* locals, CObjectGroup& result) {
    const SScriptWord* word = FindScriptWord(call.code);
    if (!word || !word->Returns('G'))
        ReportFatalError("Function does not return group at SSCCmd::CalcFunction");
    // Cleared first, so without a host the caller gets an empty group and not the result of an
    // earlier call.
    result.Clear();
    if (!host)
        return;
    SScriptExec exec{*this, call, locals};
    host->CalcGroup(exec, result);
}

void CScript::RunLoop(SSCCmd& call, CScriptContext& context) {
    CObjectPtr& variable = ObjectArgument(call, 0);
    CObjectGroup& group = GroupArgument(call, 0);
    // Stays null for a constant condition; the prepared float is then tested unchanged for every
    // member.
    SScriptNested* condition = call.code == ScriptCodeForIf ? LoopExpression(call) : nullptr;
    // Keeps ClearTemporaries from emptying the group being walked while the body runs calls of its
    // own. The decrement at the end must be reached, so nothing may return in between.
    ++loopNesting;
    // From the last member down; the group is read afresh at every step, so
    // a body that removes members only shortens the walk.
    for (int32_t i = group.Size() - 1; i >= 0; --i) {
        // If the body at index 4 of five members removes three, the size is 2: indices 3 and 2 are
        // skipped and the walk goes on at 1.
        if (i >= group.Size())
            continue;
        variable.Assign(group.At(i));
        if (call.code == ScriptCodeForIf) {
            // The result goes into the condition's own float slot, the same place from which the
            // prepared value was read, so the test below sees the value for this member.
            if (condition)
                call.floats[static_cast<size_t>(condition->slot)] =
                    condition->call->CalcFunction(*this, &context.locals);
            if (FloatArgument(call, 0) == 0.0f)
                continue;
        }
        context.RunBody(*this, call.body);
    }
    --loopNesting;
}

float CScript::RunLoopFunction(SSCCmd& call, CScriptVariables* locals) {
    CObjectPtr& variable = ObjectArgument(call, 0);
    const CObjectGroup& group = GroupArgument(call, 0);
    SScriptNested* expression = LoopExpression(call);
    const float constant = FloatArgument(call, 0);
    // Assigns the member and recomputes the expression for it.
    const auto valueFor = [&](int32_t index) {
        // Uses the expression without a test, so it may be called only after the null check in
        // each case. The variable keeps the last member tried, which for an early answer is the
        // member that decided it.
        variable.Assign(group.At(index));
        const float value = expression->call->CalcFunction(*this, locals);
        call.floats[static_cast<size_t>(expression->slot)] = value;
        return value;
    };
    switch (call.code) {
    case ScriptCodeEvery:
        // A constant is returned as it is, so 5 gives 5 here, while Any turns it into 1. The
        // group's size plays no part in either.
        if (!expression)
            return constant;
        for (int32_t i = 0; i < group.Size(); ++i)
            if (valueFor(i) == 0.0f)
                return 0.0f;
        // Also the answer for an empty group, where Any and the sum give 0.
        return 1.0f;
    case ScriptCodeAny:
        if (!expression)
            return constant != 0.0f ? 1.0f : 0.0f;
        for (int32_t i = 0; i < group.Size(); ++i)
            if (valueFor(i) != 0.0f)
                return 1.0f;
        return 0.0f;
    default: {
        // Same total as adding the constant once per member: four members and 2.5 give 10.
        if (!expression)
            return static_cast<float>(group.Size()) * constant;
        float sum = 0.0f;
        for (int32_t i = 0; i < group.Size(); ++i)
            sum += valueFor(i);
        return sum;
    }
    }
}

void CScript::RunScriptCall(const SSCCmd& call) {
    const int32_t row = ScriptTruncate(FloatArgument(call, 0));
    if (row < 0 || static_cast<size_t>(row) >= scripts.size())
        ReportFatalError("Script call of script number %d, which is not declared", row);
    // Started from a context, the new instance is tested in the same tick, since Segment walks
    // instances after contexts. Started from a then list's first run, it sits in front of the
    // running walk and waits for the next tick.
    CScriptInstance& instance = instances.emplace_front(scripts[static_cast<size_t>(row)]);
    instance.BindArguments(call);
}

void CScript::AssignGlobal(const SSCCmd& call) {
    const int32_t index = ScriptTruncate(FloatArgument(call, 0));
    // The call stores the kind one lower than the ScriptKind constants, hence the added 1. An
    // unknown kind is ignored, but a bad index is fatal.
    const int32_t kind = ScriptTruncate(FloatArgument(call, 1)) + 1;
    if (kind < ScriptKindFloat || kind > ScriptKindGroup)
        return;
    if (index < 0 || index >= globals.Count(kind))
        ReportFatalError("Assignment to global variable %d of kind %d, which does not exist", index, kind);
    const auto at = static_cast<size_t>(index);
    switch (kind) {
    case ScriptKindFloat:
        // Floats 0 and 1 hold the index and the kind, so the value is the third. Strings, objects
        // and groups have no such prefix and are read from position 0.
        globals.floats[at] = FloatArgument(call, 2);
        break;
    case ScriptKindString:
        if (call.strings.empty())
            ReportFatalError("Script call %d has no string argument 0", call.code);
        globals.strings[at] = call.strings[0];
        break;
    case ScriptKindObject:
        globals.objects[at] = ObjectArgument(call, 0);
        break;
    default:
        globals.groups[at].Assign(GroupArgument(call, 0));
        break;
    }
}
