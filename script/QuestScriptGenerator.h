#pragma once

// CQuestScriptGenerator: turns a quest written as a chain of objectives
// (QStart, the QObj words, QFinish) into the scripts that watch them. Each
// objective becomes a declared script Su<j> whose condition waits for it; when
// it holds the stage ends, starts the next one and marks the objective done
// in player 0's named values ("q.<quest>.<quest>.<j+1>" = 2, the next one = 1);
// the last stage completes the quest ("q.<quest>.<quest>" = 2).
//
// One generator serves the whole program (GetQuestScriptGenerator), shared by
// every script. Names are written into the text as they were given, so a name
// that could break out of its string or its line is refused: the quest is
// then spoiled until the next Start and its Finish compiles nothing. It never
// reaches the world itself: Finish compiles into the runtime it is handed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CScript;

struct SQuestObjective {
    // The code of the objective word that added it (kArea..kGetItem).
    int32_t type = 0;
    std::string text;
    float value = 0.0f;
};

class CQuestScriptGenerator {
public:
    static constexpr int32_t kArea = 215;
    static constexpr int32_t kSeeObject = 216;
    static constexpr int32_t kSeeUnit = 217;
    static constexpr int32_t kKillUnit = 218;
    static constexpr int32_t kKillGroup = 219;
    static constexpr int32_t kUse = 220;
    static constexpr int32_t kGetItem = 221;

    enum class EFinish {
        Compiled,
        // A name or value given since Start was refused: nothing compiled.
        Refused,
        // The text did not compile; the runtime holds the error.
        Failed,
    };

    // Empties the objectives and names the quest. False for an unsafe name:
    // the quest is spoiled under an empty name.
    bool Start(const std::string& name);
    // Appends one objective. False for an unknown type, an unsafe text or a
    // value that is not finite: nothing is appended and the quest is spoiled.
    bool AddObjective(int32_t type, const std::string& text, float value);
    // The whole text of the quest as it stands.
    std::string BuildText() const;
    // Compiles the text into the runtime (its world script calls stage Su0 at
    // the next script tick) unless the quest is spoiled; then the quest name
    // is empty again. `message` says what went wrong, naming the quest.
    EFinish Finish(CScript& script, std::string& message);
    // Back to the start of the program: no name, no objectives.
    void Reset();

    const std::string& GetQuestName() const { return questName; }
    const std::vector<SQuestObjective>& GetObjectives() const { return objectives; }
    bool IsSpoiled() const { return !spoiled.empty(); }

    // A name may go into the text: no '"', no line break or other control character.
    static bool IsSafeName(std::string_view name);

private:
    std::string Condition(const SQuestObjective& objective) const;

    std::string questName;
    std::vector<SQuestObjective> objectives;
    // Why the quest is spoiled; empty when it is not.
    std::string spoiled;
};

CQuestScriptGenerator& GetQuestScriptGenerator();
