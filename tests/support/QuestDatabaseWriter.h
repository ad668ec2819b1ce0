#pragma once

// Writers of the quest data the game reads: the "quests.qdb" entry of the
// database archive, written field by field straight through the tagged
// archive (not through the loader's own code, so a test of the loader checks
// its tags and widths against an independent writer), and the "quest.reg"
// registry image of a map package. Tests and the demo data generator use them.

#include "server/QuestDatabase.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// The bytes of "quests.qdb": the quests in tag-1 records under the main
// record's tag 1, the briefings under its tag 2.
std::vector<std::byte> BuildQuestDatabase(const std::vector<CQuestRecord>& quests,
                                          const std::vector<CBriefingRecord>& briefings);

// One package's quest definition as its "quest.reg" holds it. Places are the
// texts of the "questplaces" array as they stand ("{x;y}"); an empty name or
// list leaves its key out, so the reader's defaults can be tested.
struct SQuestDefinition {
    std::string name;
    float experience = 0.0f;
    float money = 0.0f;
    int32_t zoneIndex = 0;
    int32_t order = 0;
    std::vector<std::string> places;
    // "briefing receive", "briefing reject", "briefing complete"; text4 and
    // value10 are not part of a definition and are not written.
    std::array<CBriefingRecord, 3> briefings;
};

std::vector<std::byte> BuildQuestRegistry(const SQuestDefinition& definition);

// The definition of a quest and its three briefings "<name>_1" to "<name>_3".
SQuestDefinition MakeQuestDefinition(const std::string& name);
