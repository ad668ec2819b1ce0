/*
 * Turns quest data held in memory into two byte images with different layouts. The database image
 * is a tagged archive in which a number identifies each field, while the registry image is made of
 * named sections and keys collected by a CRegistryFileWriter and laid out in its final Build call.
 * The two paths share the briefing record type but no writing code. They also treat empty data
 * differently: the database functions pass each field on regardless, whereas the registry function
 * drops empty names and lists.
 */
#include "tests/support/QuestDatabaseWriter.h"

#include "tests/support/RegistryFileWriter.h"
#include "tests/support/TaggedRecordWriter.h"

#include <string_view>

namespace {

using namespace recordwriter;

// Field tags count from 0 here, while the table tags in BuildQuestDatabase count from 1. A tag
// belongs to its field, so renumbering one changes the format.
void PutQuest(CTaggedArchive& archive, const CQuestRecord& quest) {
    PutText(archive, 0, quest.name);
    Put(archive, 1, quest.experience);
    Put(archive, 2, quest.value2);
    Put(archive, 3, quest.zoneIndex);
    PutText(archive, 4, quest.text4);
    Put(archive, 5, quest.money);
    Put(archive, 6, quest.order);
    PutList(archive, 7, quest.places);
}

// Tags are separate from those of a quest: money is tag 2 here but tag 5 there.
void PutBriefing(CTaggedArchive& archive, const CBriefingRecord& briefing) {
    PutText(archive, 0, briefing.name);
    Put(archive, 1, briefing.experience);
    Put(archive, 2, briefing.money);
    PutList(archive, 3, briefing.giveItems);
    PutText(archive, 4, briefing.text4);
    PutList(archive, 5, briefing.removeItems);
    PutList(archive, 6, briefing.giveQuests);
    PutList(archive, 7, briefing.completeQuests);
    PutList(archive, 8, briefing.availableZones);
    PutList(archive, 9, briefing.completeZones);
    Put(archive, 10, briefing.value10);
}

// An empty list adds no key at all, which a reader can tell apart from a key holding an array of
// count zero.
void AddListKey(CRegistryFileWriter& writer, std::string_view section, std::string_view key,
                const std::vector<std::string>& list) {
    if (!list.empty())
        writer.AddStringArray(section, key, list);
}

} // namespace

std::vector<std::byte> BuildQuestDatabase(const std::vector<CQuestRecord>& quests,
                                          const std::vector<CBriefingRecord>& briefings) {
    return BuildArchive([&](CTaggedArchive& archive) {
        PutTable(archive, 1, quests, PutQuest);
        PutTable(archive, 2, briefings, PutBriefing);
    });
}

std::vector<std::byte> BuildQuestRegistry(const SQuestDefinition& definition) {
    CRegistryFileWriter writer;
    const std::string_view quest = "quest";
    writer.AddSection(quest);
    if (!definition.name.empty())
        writer.AddString(quest, "name", definition.name);
    // Numbers are written even when zero; just names and lists can be absent.
    writer.AddFloat(quest, "exp", definition.experience);
    writer.AddFloat(quest, "money", definition.money);
    writer.AddInt(quest, "zone index", definition.zoneIndex);
    writer.AddInt(quest, "order", definition.order);
    AddListKey(writer, quest, "questplaces", definition.places);

    const char* const sections[] = {"briefing receive", "briefing reject", "briefing complete"};
    // The section is chosen by index, so the order of the briefings array carries the meaning:
    // briefings[1] always becomes "briefing reject".
    for (size_t i = 0; i < definition.briefings.size(); ++i) {
        const CBriefingRecord& briefing = definition.briefings[i];
        const std::string_view section = sections[i];
        writer.AddSection(section);
        if (!briefing.name.empty())
            writer.AddString(section, "name", briefing.name);
        writer.AddFloat(section, "exp", briefing.experience);
        writer.AddFloat(section, "money", briefing.money);
        AddListKey(writer, section, "give items", briefing.giveItems);
        AddListKey(writer, section, "remove items", briefing.removeItems);
        AddListKey(writer, section, "give quests", briefing.giveQuests);
        AddListKey(writer, section, "complete quests", briefing.completeQuests);
        AddListKey(writer, section, "available zones", briefing.availableZones);
        AddListKey(writer, section, "complete zones", briefing.completeZones);
    }
    return writer.Build();
}

SQuestDefinition MakeQuestDefinition(const std::string& name) {
    SQuestDefinition definition;
    definition.name = name;
    definition.experience = 100.0f;
    definition.money = 50.0f;
    definition.order = 1;
    // The index is shifted by one for the name, so briefings[0] of "wolf" is "wolf_1". The lists
    // stay as constructed, and with no places the "questplaces" key is left out of the registry.
    for (size_t i = 0; i < definition.briefings.size(); ++i)
        definition.briefings[i].name = name + "_" + std::to_string(i + 1);
    return definition;
}
