#pragma once

// The refresh that rebuilds a network player's briefing and quest values from
// what the session shares: the current quest, the quest states and the game
// variables. The own party's named values are cleared (but the construction
// stage) and filled again: the game mode's construction briefing and intro
// briefings, every quest state's briefing, and the variables themselves. The
// message files of the quests they name are attached again on the way.
//
// While the player is in battle, quest variables reach the interface and the
// client world one by one in the order of their serial numbers, so that a
// zone script sees its quest's steps in the order the host made them; a run
// of more than two missed serials is caught up at once. Out of battle every
// value is only copied into the party.
//
// The session client gathers the inputs and calls it, then keeps the party's
// "z.MPGame1" flag itself (CGame::UpdateMultiplayerFlag). It knows nothing of
// the session objects. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

class CMapPackages;
class CNamedValues;
class CTextManager;

// A game variable as the session shares it.
struct SGameVariable {
    std::string name;
    float value = 0.0f;
    uint32_t serial = 0;
};

// The serial counters that last for the whole program run.
struct SBriefingSequence {
    // The highest serial seen out of battle.
    uint32_t highestSerial = 0;
    // The serial of the next variable to report in battle.
    uint32_t nextSerial = 0;
};

struct SMultiplayerBriefingInputs {
    // Player mode in battle (the screen the server last set for the player).
    static constexpr int32_t kBattleMode = 1;

    CMapPackages* packages = nullptr;
    CTextManager* texts = nullptr;
    // The own party's named values: the refresh's output.
    CNamedValues* partyValues = nullptr;
    // The name of the session's current quest, when there is one.
    std::optional<std::string> currentQuest;
    // The briefing texts of the session's quest states.
    std::span<const std::string> questStates;
    std::span<const SGameVariable> variables;
    int32_t gameMode = 0;
    int32_t playerMode = 0;
    // Told of a quest variable reported in battle: the interface's quest
    // event, and the client world's quest variable.
    std::function<void(const std::string& name, float value)> reportQuestEvent;
    std::function<void(const std::string& name, float value)> setQuestVariable;
};

// Does nothing without packages or party values.
void UpdateMultiplayerBriefings(const SMultiplayerBriefingInputs& inputs, SBriefingSequence& sequence);

// The program's counters.
SBriefingSequence& GetBriefingSequence();
