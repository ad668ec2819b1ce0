#pragma once

// CQuestDatabase: the quests and briefings of the game, one program-wide
// object (GetQuestDatabase). Loaded at start-up from "quests.qdb" in the
// database archive and extended by the "quest.reg" of each map package; the
// first definition of a name wins. Scripts, the world server (briefing
// results), the session's quest cycle and the objectives screen look records
// up by name. Record addresses change when a vector grows: nobody keeps a
// record pointer across an addition.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class CFileRegistry;

struct CQuestRecord {
    std::string name;
    float experience = 0.0f;
    int32_t value2 = 0;
    float money = 0.0f;
    int32_t zoneIndex = 0;
    // Sort key in the objectives screen, ascending.
    int32_t order = 0;
    // Marked places as x, y pairs.
    std::vector<float> places;
    std::string text4;
};

struct CBriefingRecord {
    std::string name;
    float experience = 0.0f;
    float money = 0.0f;
    // Item texts ("prototype [material]") given to the player.
    std::vector<std::string> giveItems;
    // Item texts whose quest items are taken from the player.
    std::vector<std::string> removeItems;
    // Names of party values raised to 1 / set to 2.
    std::vector<std::string> giveQuests;
    std::vector<std::string> completeQuests;
    std::vector<std::string> availableZones;
    std::vector<std::string> completeZones;
    std::string text4;
    int32_t value10 = 0;
};

class CQuestDatabase {
public:
    // Reads "quests.qdb" from the folder's "database.res"; a missing archive
    // or entry ends the program.
    void Load(const std::string& resourcesFolder);
    // Adds the quest and its three briefings of one package's "quest.reg"
    // image; false only when the image is not a registry file.
    bool AddQuestDefinition(std::span<const std::byte> image);
    // False when the name is already indexed.
    bool AddBriefing(const CBriefingRecord& record);
    const CQuestRecord* FindQuest(const std::string& name) const;
    const CBriefingRecord* FindBriefing(const std::string& name) const;
    // Back to empty.
    void Clear();

    std::vector<CQuestRecord> quests;
    std::vector<CBriefingRecord> briefings;

private:
    void RebuildQuestIndex();
    void RebuildBriefingIndex();

    std::unordered_map<std::string, CQuestRecord*> questIndex;
    std::unordered_map<std::string, CBriefingRecord*> briefingIndex;
};

// The key's string array replaces the list's content; an absent key leaves it empty.
void ReadStringList(const CFileRegistry& registry, const std::string& section, const std::string& key,
                    std::vector<std::string>& list);

CQuestDatabase& GetQuestDatabase();
