#include "server/QuestDatabase.h"

#include "core/FileRegistry.h"

// Stand-in bodies for what other code needs today; the quests database
// reader replaces them.

void CQuestDatabase::Load(const std::string& /*resourcesFolder*/) {}

bool CQuestDatabase::AddQuestDefinition(std::span<const std::byte> /*image*/) {
    return false;
}

bool CQuestDatabase::AddBriefing(const CBriefingRecord& record) {
    if (briefingIndex.contains(record.name))
        return false;
    briefings.push_back(record);
    RebuildBriefingIndex();
    return true;
}

const CQuestRecord* CQuestDatabase::FindQuest(const std::string& name) const {
    const auto found = questIndex.find(name);
    return found == questIndex.end() ? nullptr : found->second;
}

const CBriefingRecord* CQuestDatabase::FindBriefing(const std::string& name) const {
    const auto found = briefingIndex.find(name);
    return found == briefingIndex.end() ? nullptr : found->second;
}

void CQuestDatabase::Clear() {
    quests.clear();
    briefings.clear();
    questIndex.clear();
    briefingIndex.clear();
}

void CQuestDatabase::RebuildQuestIndex() {
    questIndex.clear();
    for (CQuestRecord& record : quests)
        questIndex[record.name] = &record;
}

void CQuestDatabase::RebuildBriefingIndex() {
    briefingIndex.clear();
    for (CBriefingRecord& record : briefings)
        briefingIndex[record.name] = &record;
}

void ReadStringList(const CFileRegistry& /*registry*/, const std::string& /*section*/, const std::string& /*key*/,
                    std::vector<std::string>& list) {
    list.clear();
}

CQuestDatabase& GetQuestDatabase() {
    static CQuestDatabase database;
    return database;
}
