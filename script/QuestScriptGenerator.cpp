/*
 * Builds the script text of a quest from a list of objectives and hands it to a script object to
 * compile. The calls run Start, AddObjective for each objective in order, then Finish. The
 * objectives become a chain of scripts in which each one starts the next. A refused name or
 * objective is remembered in spoiled, and Finish then reports it instead of compiling.
 */
#include "script/QuestScriptGenerator.h"

#include "script/Script.h"

#include <cmath>
#include <cstdio>

namespace {

// printf's "%f": six decimals. The widest float so written needs 47 characters.
std::string Fixed(float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    return buffer;
}

std::string Number(size_t value) {
    return std::to_string(value);
}

} // namespace

// Refused characters could end a quoted string or break a line in the script text. The unsigned
// cast lets bytes from 0x80 up pass; as a signed char they would be negative and fall below 0x20.
// An empty name passes.
bool CQuestScriptGenerator::IsSafeName(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

bool CQuestScriptGenerator::Start(const std::string& name) {
    objectives.clear();
    spoiled.clear();
    questName.clear();
    if (!IsSafeName(name)) {
        spoiled = "its name holds a quote or a control character";
        return false;
    }
    questName = name;
    return true;
}

bool CQuestScriptGenerator::AddObjective(int32_t type, const std::string& text, float value) {
    if (type < kArea || type > kGetItem) {
        // A refusal spoils the whole quest: valid objectives added afterwards do not clear it, and
        // a later refusal replaces the reason.
        spoiled = "objective " + std::to_string(type) + " is not one the generator knows";
        return false;
    }
    if (!IsSafeName(text)) {
        spoiled = "an objective's name holds a quote or a control character";
        return false;
    }
    if (!std::isfinite(value)) {
        spoiled = "an objective's value is not a number";
        return false;
    }
    objectives.push_back({type, text, value});
    return true;
}

// Numbers are written with six decimals, so a kGetItem objective of value 5 gives "HaveItem( 0,
// 5.000000 )". Area and item conditions ignore the text; the see and kill conditions ignore the
// value.
std::string CQuestScriptGenerator::Condition(const SQuestObjective& objective) const {
    const std::string& name = objective.text;
    switch (objective.type) {
    case kArea:
        return "any( i, Heroes, IsInArea( " + Fixed(objective.value) + ", GetX(i), GetY(i) ) )";
    case kSeeObject:
        return "any( i, Heroes, IsLess( DistanceUnitUnit( i, " + name + " ), 7 ) )";
    case kSeeUnit:
        return "IsUnitVisible( " + name + " )";
    case kKillUnit:
        return "Not( IsAlive( " + name + " ) )";
    case kKillGroup:
        return "Not( any( i, " + name + ", IsAlive(i) ) )";
    case kUse:
        return "IsEqual( GetLeverState(" + name + "), " + Fixed(objective.value) + " )";
    case kGetItem:
        return "HaveItem( 0, " + Fixed(objective.value) + " )";
    default:
        return {};
    }
}

// For a quest Q with two objectives, Su0 starts Su1, sets "q.Q.Q.1" to 2 and "q.Q.Q.2" to 1. Su1
// starts Su2 and sets "q.Q.Q.2" to 2. Su2 has an empty condition, completes the quest and sets
// "q.Q.Q" to 2. Scripts count from 0, their variables from 1.
std::string CQuestScriptGenerator::BuildText() const {
    const size_t count = objectives.size();
    const std::string& q = questName;
    const std::string valuePrefix = "q." + q + "." + q;
    std::string text;
    // One declaration more than there are objectives, for the closing script. Without objectives
    // Su0 is that script.
    for (size_t i = 0; i <= count; ++i)
        text += "DeclareScript Su" + Number(i) + "()\n";
    for (size_t j = 0; j < count; ++j) {
        text += "Script Su" + Number(j) + "(if(\n";
        text += Condition(objectives[j]);
        text += "\n)then(\nKillScript()\nSu" + Number(j + 1) + "()\nGSSetVar(0,\"" + valuePrefix + "." + Number(j + 1) +
                "\",2)\n";
        if (j + 1 == count)
            text += ")\n)\n";
        else
            text += "GSSetVar(0,\"" + valuePrefix + "." + Number(j + 2) + "\",1)\n)\n)\n";
    }
    text += "Script Su" + Number(count) + "(if()then(KillScript()\nQuestComplete(0,\"" + q + "\")\nGSSetVar(0,\"" +
            valuePrefix + "\", 2)\n)\n)\n";
    text += "WorldScript( Su0() )\n";
    return text;
}

CQuestScriptGenerator::EFinish CQuestScriptGenerator::Finish(CScript& script, std::string& message) {
    message.clear();
    EFinish result = EFinish::Compiled;
    if (!spoiled.empty()) {
        message = "quest \"" + questName + "\" not generated: " + spoiled;
        result = EFinish::Refused;
    } else if (script.Load(BuildText(), nullptr, "quest " + questName) == 0) {
        const SScriptError& error = script.GetError();
        message =
            "quest \"" + questName + "\" does not compile: " + error.message + ", line " + std::to_string(error.line);
        result = EFinish::Failed;
    }
    // Cleared last because the messages and the script's name use it. The objectives and any
    // refusal stay until Start or Reset.
    questName.clear();
    return result;
}

void CQuestScriptGenerator::Reset() {
    questName.clear();
    objectives.clear();
    spoiled.clear();
}

CQuestScriptGenerator& GetQuestScriptGenerator() {
    // Built on the first call and shared by all callers, so it holds one quest at a time.
    static CQuestScriptGenerator generator;
    return generator;
}
