#include "server/QuestDatabase.h"

#include "core/FatalError.h"
#include "core/FileRegistry.h"
#include "core/FormatError.h"
#include "core/StringUtil.h"
#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"

#include <cstdlib>
#include <utility>

// Byte layout of "quests.qdb" (a tagged record archive; see core/TaggedArchive.h):
//   main record
//     tag 1  the quests: one tag-1 record per quest, in order
//              0 name, 1 experience (f32), 2 value 2 (i32), 3 zone index (i32),
//              4 text, 5 money (f32), 6 order (i32),
//              7 places: a record of 4-byte tag-1 fields, one float each (x, y, x, y...)
//     tag 2  the briefings: one tag-1 record per briefing, in order
//              0 name, 1 experience (f32), 2 money (f32), 4 text, 10 value 10 (i32),
//              3 give items, 5 remove items, 6 give quests, 7 complete quests,
//              8 available zones, 9 complete zones: each a record of tag-1 strings
//
// The database is read whole and checked before anything is replaced: a
// damaged file ends the program with the same report as a missing one plus
// what is wrong. Every count comes from the fields that are really there, so
// no size in the data can ask for memory the data does not hold.

using namespace recorddb;

namespace {

constexpr const char* kArchiveName = "database.res";
constexpr const char* kEntryName = "quests.qdb";
constexpr const char* kMissingEntryText = "Can't open quests database\n";

constexpr uint8_t kQuestTableTag = 1;
constexpr uint8_t kBriefingTableTag = 2;
constexpr uint8_t kPlacesTag = 7;

const SRecordShape kListShape{};
const SRecordShape kQuestShape{{{kPlacesTag, &kListShape}}};
const SRecordShape kBriefingShape{
    {{3, &kListShape}, {5, &kListShape}, {6, &kListShape}, {7, &kListShape}, {8, &kListShape}, {9, &kListShape}}};
const SRecordShape kQuestTableShape{{{1, &kQuestShape}}};
const SRecordShape kBriefingTableShape{{{1, &kBriefingShape}}};
const SRecordShape kMainShape{{{kQuestTableTag, &kQuestTableShape}, {kBriefingTableTag, &kBriefingTableShape}}};

// The registry sections of a package's "quest.reg".
constexpr const char* kQuestSection = "quest";
constexpr const char* kBriefingSections[] = {"briefing receive", "briefing reject", "briefing complete"};

void ReadPlaces(CTaggedArchive& archive, std::vector<float>& places) {
    places.clear();
    if (!archive.BeginRecord(kPlacesTag))
        return;
    places.assign(static_cast<size_t>(std::max(archive.CountFields(1), 0)), 0.0f);
    for (size_t i = 0; i < places.size(); ++i) {
        archive.SetIndex(static_cast<int32_t>(i + 1));
        ExchangeFloat(archive, 1, places[i]);
    }
    archive.EndRecord();
}

void ReadQuest(CTaggedArchive& archive, CQuestRecord& quest) {
    archive.ExchangeString(0, quest.name);
    ExchangeFloat(archive, 1, quest.experience);
    ExchangeInt(archive, 2, quest.value2);
    ExchangeInt(archive, 3, quest.zoneIndex);
    archive.ExchangeString(4, quest.text4);
    ExchangeFloat(archive, 5, quest.money);
    ExchangeInt(archive, 6, quest.order);
    ReadPlaces(archive, quest.places);
}

void ReadBriefing(CTaggedArchive& archive, CBriefingRecord& briefing) {
    archive.ExchangeString(0, briefing.name);
    ExchangeFloat(archive, 1, briefing.experience);
    ExchangeFloat(archive, 2, briefing.money);
    ExchangeStringList(archive, 3, briefing.giveItems);
    archive.ExchangeString(4, briefing.text4);
    ExchangeStringList(archive, 5, briefing.removeItems);
    ExchangeStringList(archive, 6, briefing.giveQuests);
    ExchangeStringList(archive, 7, briefing.completeQuests);
    ExchangeStringList(archive, 8, briefing.availableZones);
    ExchangeStringList(archive, 9, briefing.completeZones);
    ExchangeInt(archive, 10, briefing.value10);
}

template <typename T, typename Read>
void ReadTable(CTaggedArchive& archive, uint8_t tag, std::vector<T>& table, Read read) {
    size_t count = 0;
    if (!BeginTable(archive, tag, count))
        return;
    table.assign(count, T{});
    for (size_t i = 0; i < count; ++i) {
        if (BeginElement(archive, i)) {
            read(archive, table[i]);
            EndRecord(archive);
        }
    }
    EndRecord(archive);
}

// A "questplaces" entry "{x;y}": the two numbers, or nothing for any other shape.
bool ParsePlace(std::string entry, float& x, float& y) {
    const size_t first = entry.find_first_not_of('{');
    entry.erase(0, first == std::string::npos ? entry.size() : first);
    const size_t last = entry.find_last_not_of('}');
    entry.erase(last == std::string::npos ? 0 : last + 1);
    std::vector<std::string> pieces;
    SplitString(entry, pieces, ';');
    if (pieces.size() != 2)
        return false;
    x = static_cast<float>(std::strtod(pieces[0].c_str(), nullptr));
    y = static_cast<float>(std::strtod(pieces[1].c_str(), nullptr));
    return true;
}

void ReadBriefingSection(const CFileRegistry& registry, const std::string& section, CBriefingRecord& briefing) {
    briefing.name = registry.GetString(section, "name", "");
    briefing.experience = registry.GetFloat(section, "exp", 0.0f);
    briefing.money = registry.GetFloat(section, "money", 0.0f);
    ReadStringList(registry, section, "give items", briefing.giveItems);
    ReadStringList(registry, section, "remove items", briefing.removeItems);
    ReadStringList(registry, section, "give quests", briefing.giveQuests);
    ReadStringList(registry, section, "complete quests", briefing.completeQuests);
    ReadStringList(registry, section, "available zones", briefing.availableZones);
    ReadStringList(registry, section, "complete zones", briefing.completeZones);
    briefing.text4.clear();
    briefing.value10 = 0;
}

} // namespace

void CQuestDatabase::Load(const std::string& resourcesFolder) {
    WithDatabaseEntry(resourcesFolder, kArchiveName, kEntryName, kMissingEntryText,
                      [this](std::span<const std::byte> data) {
                          try {
                              CheckRecordDatabase(data, kEntryName, kMainShape);
                          } catch (const CFormatError& error) {
                              ReportFatalError("%s%s\n", kMissingEntryText, error.what());
                          }
                          std::vector<CQuestRecord> loadedQuests;
                          std::vector<CBriefingRecord> loadedBriefings;
                          ReadRecordDatabase(data, [&](CTaggedArchive& archive) {
                              ReadTable(archive, kQuestTableTag, loadedQuests, ReadQuest);
                          });
                          ReadRecordDatabase(data, [&](CTaggedArchive& archive) {
                              ReadTable(archive, kBriefingTableTag, loadedBriefings, ReadBriefing);
                          });
                          quests = std::move(loadedQuests);
                          briefings = std::move(loadedBriefings);
                          RebuildQuestIndex();
                          RebuildBriefingIndex();
                      });
}

bool CQuestDatabase::AddQuestDefinition(std::span<const std::byte> image) {
    CFileRegistry registry;
    if (!registry.OpenMemory(image))
        return false;

    CQuestRecord quest;
    quest.name = registry.GetString(kQuestSection, "name", "");
    quest.experience = registry.GetFloat(kQuestSection, "exp", 0.0f);
    quest.money = registry.GetFloat(kQuestSection, "money", 0.0f);
    quest.zoneIndex = registry.GetInt(kQuestSection, "zone index", 0);
    quest.order = registry.GetInt(kQuestSection, "order", 0);
    std::vector<std::string> placeTexts;
    ReadStringList(registry, kQuestSection, "questplaces", placeTexts);
    for (const std::string& entry : placeTexts) {
        float x = 0.0f;
        float y = 0.0f;
        if (ParsePlace(entry, x, y)) {
            quest.places.push_back(x);
            quest.places.push_back(y);
        }
    }
    if (!questIndex.contains(quest.name)) {
        quests.push_back(std::move(quest));
        RebuildQuestIndex();
    }

    // One record refilled section by section; each list is replaced, never appended to.
    CBriefingRecord briefing;
    for (const char* section : kBriefingSections) {
        ReadBriefingSection(registry, section, briefing);
        AddBriefing(briefing);
    }
    registry.Close();
    return true;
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
    // In vector order, so that of two records of one name the later is found.
    questIndex.clear();
    questIndex.reserve(100);
    for (CQuestRecord& record : quests)
        questIndex[record.name] = &record;
}

void CQuestDatabase::RebuildBriefingIndex() {
    briefingIndex.clear();
    briefingIndex.reserve(100);
    for (CBriefingRecord& record : briefings)
        briefingIndex[record.name] = &record;
}

void ReadStringList(const CFileRegistry& registry, const std::string& section, const std::string& key,
                    std::vector<std::string>& list) {
    // An absent key (or one of another type) empties the list.
    registry.GetStringArray(section, key, list);
}

CQuestDatabase& GetQuestDatabase() {
    static CQuestDatabase database;
    return database;
}
