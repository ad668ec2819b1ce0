#include "server/session/MultiplayerBriefings.h"

#include "core/NamedValues.h"
#include "server/session/Briefings.h"
#include "server/session/MapPackages.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// The one value that survives the refresh: the construction stage.
constexpr const char* kConstructionStage = "constr.current";
// A quest variable: "q." + package name + "." + the rest.
constexpr std::string_view kQuestVariablePrefix = "q.";

// By game mode: the construction briefing made available and the stem of the
// mode's two intro briefings.
struct SModeBriefings {
    const char* constructionKey;
    const char* intro;
};
constexpr SModeBriefings kModeBriefings[] = {
    {"b.smith.constr_1", "intro_1"},
    {"b.Shopper.constr_3", "intro_2"},
    {"b.kuzn.constr_4", "intro_3"},
    {"b.golem.constr_5", "intro_4"},
};
constexpr const char* kIntroSuffixes[] = {"q", "k"};

bool IsQuestVariable(const std::string& name) {
    return name.starts_with(kQuestVariablePrefix);
}

// The package a quest variable belongs to; empty when the name has none.
std::string PackageOfVariable(const std::string& name) {
    if (!IsQuestVariable(name))
        return {};
    const size_t dot = name.find('.', kQuestVariablePrefix.size());
    if (dot == std::string::npos)
        return {};
    return name.substr(kQuestVariablePrefix.size(), dot - kQuestVariablePrefix.size());
}

void Report(const SMultiplayerBriefingInputs& inputs, const SGameVariable& variable) {
    if (!IsQuestVariable(variable.name))
        return;
    if (inputs.reportQuestEvent)
        inputs.reportQuestEvent(variable.name, variable.value);
    if (inputs.setQuestVariable)
        inputs.setQuestVariable(variable.name, variable.value);
}

// In battle: a run of more than two missed serials is reported at once, in
// serial order; then every variable whose serial is the next one is
// reported, until none is, and the values reached so far go into the party.
void ReportInOrder(const SMultiplayerBriefingInputs& inputs, CNamedValues& values, SBriefingSequence& sequence) {
    const uint32_t oldNext = sequence.nextSerial;
    if (sequence.highestSerial > oldNext + 2) {
        sequence.nextSerial = sequence.highestSerial + 1;
        std::vector<const SGameVariable*> missed;
        for (const SGameVariable& variable : inputs.variables)
            if (variable.serial >= oldNext && variable.serial < sequence.nextSerial)
                missed.push_back(&variable);
        std::stable_sort(missed.begin(), missed.end(),
                         [](const SGameVariable* a, const SGameVariable* b) { return a->serial < b->serial; });
        for (const SGameVariable* variable : missed)
            Report(inputs, *variable);
    }
    // Each report moves the next serial on, and a variable matches it at
    // most once, so the passes end.
    for (bool reported = true; reported;) {
        reported = false;
        for (const SGameVariable& variable : inputs.variables) {
            if (variable.serial == sequence.nextSerial) {
                Report(inputs, variable);
                ++sequence.nextSerial;
                reported = true;
            }
            if (variable.serial <= sequence.nextSerial)
                values.Set(variable.name, variable.value);
        }
    }
}

} // namespace

void UpdateMultiplayerBriefings(const SMultiplayerBriefingInputs& inputs, SBriefingSequence& sequence) {
    if (inputs.packages == nullptr || inputs.partyValues == nullptr)
        return;
    CMapPackages& packages = *inputs.packages;
    CTextManager* texts = inputs.texts;
    CNamedValues& values = *inputs.partyValues;

    packages.DetachMessageFiles(texts);
    const float stage = values.Get(kConstructionStage);
    values.Clear();
    values.Set(kConstructionStage, stage);

    if (inputs.currentQuest)
        packages.LoadMessageFile(texts, *inputs.currentQuest);

    if (inputs.gameMode >= 0 && inputs.gameMode < static_cast<int32_t>(std::size(kModeBriefings))) {
        const SModeBriefings& mode = kModeBriefings[inputs.gameMode];
        values.Set(mode.constructionKey, 1.0f);
        for (const char* suffix : kIntroSuffixes) {
            const std::string key = GetBriefingKey(texts, mode.intro + std::string(suffix));
            if (values.Get(key) <= 1.0f)
                values.Set(key, 1.0f);
        }
    }

    for (const std::string& briefing : inputs.questStates)
        MarkBriefingAvailable(packages, texts, values, briefing);

    for (const SGameVariable& variable : inputs.variables) {
        const std::string package = PackageOfVariable(variable.name);
        if (!package.empty())
            packages.LoadMapPackage(texts, package);
    }

    if (inputs.playerMode == SMultiplayerBriefingInputs::kBattleMode) {
        ReportInOrder(inputs, values, sequence);
    } else {
        for (const SGameVariable& variable : inputs.variables) {
            values.Set(variable.name, variable.value);
            sequence.highestSerial = std::max(sequence.highestSerial, variable.serial);
        }
        sequence.nextSerial = 0;
    }
}

SBriefingSequence& GetBriefingSequence() {
    static SBriefingSequence sequence;
    return sequence;
}
