/*
 * Builds the demo quest and its three briefings, adds the settlement's own, and packs them into
 * database bytes.
 */
#include "tools/DemoQuests.h"

#include "tests/support/QuestDatabaseWriter.h"
#include "tools/DemoSettlement.h"

#include <string>

std::vector<std::byte> BuildDemoQuests() {
    const std::string name = kDemoQuestName;
    CQuestRecord quest;
    quest.name = name;
    quest.experience = 200.0f;
    quest.money = 50.0f;
    quest.order = 1;
    // The wolves' den on the demo meadow.
    quest.places = {96.0f, 96.0f};

    CBriefingRecord receive;
    // The suffixes follow the quest name, giving "demo_wolves_1" here.
    receive.name = name + "_1";
    receive.giveQuests = {name};
    CBriefingRecord reject;
    reject.name = name + "_2";
    CBriefingRecord complete;
    complete.name = name + "_3";
    complete.experience = 100.0f;
    complete.money = 25.0f;
    complete.completeQuests = {name};
    complete.availableZones = {"gz2g"};
    std::vector<CBriefingRecord> briefings = {receive, reject, complete};
    // The returned list is a temporary that lives until the loop ends, so its records can be moved
    // out.
    for (CBriefingRecord& briefing : BuildDemoSettlementBriefings())
        briefings.push_back(std::move(briefing));
    return BuildQuestDatabase({quest}, briefings);
}
