#pragma once

// The perks database ("perks.pdb" inside the database archive) and the small
// toolkit that the record databases share: exchanging tables and string lists
// through a tagged archive, and checking an entry's record structure before
// anything is read from it.
//
// Byte layout of "perks.pdb" (a tagged record archive; see core/TaggedArchive.h):
//   main record
//     tag 1  skill groups: one tag-1 record per group, in order
//              0 text, 1 text, 2 int32, 10 string list (attribute names)
//     tag 2  perks: one tag-1 record per perk, in order
//              0 text, 1 name, 2 int32, 10 required perk, 11 required skill,
//              12 required skill index, 13 int32, 14 required skill level,
//              15..17 required strength/dexterity/intelligence (float),
//              18 cost, 19 value, 20 int32, 21 int32, 22 available (1 byte),
//              23 exclusion group
//   A string list is a record of tag-1 strings (characters and a zero byte).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CTaggedArchive;

namespace recorddb {

// Which fields of a record hold nested records, and their own shapes. Fields
// not listed are plain values and are not looked into.
struct SRecordShape {
    std::vector<std::pair<uint8_t, const SRecordShape*>> records;
};

// Throws CFormatError (naming the source, the byte offset and the record path)
// unless the bytes are a tagged archive whose top-level fields, main record and
// the nested records the shape names all fit exactly inside their parents.
void CheckRecordDatabase(std::span<const std::byte> data, const std::string& sourceName, const SRecordShape& mainShape);

void ExchangeInt(CTaggedArchive& archive, uint8_t tag, int32_t& value);
void ExchangeUInt(CTaggedArchive& archive, uint8_t tag, uint32_t& value);
void ExchangeFloat(CTaggedArchive& archive, uint8_t tag, float& value);
void ExchangeByte(CTaggedArchive& archive, uint8_t tag, uint8_t& value);
// A record of tag-1 strings.
void ExchangeStringList(CTaggedArchive& archive, uint8_t tag, std::vector<std::string>& list);

// A table record: one tag-1 record per element. Reading replaces the table
// with as many default elements as the record holds (each element costs at
// least its 2-byte header, so the count is bounded by the data) and fills
// them; an absent table record leaves the table as it was.
bool BeginTable(CTaggedArchive& archive, uint8_t tag, size_t& count);
bool BeginElement(CTaggedArchive& archive, size_t index);
void EndRecord(CTaggedArchive& archive);

template <typename T> void ExchangeTable(CTaggedArchive& archive, uint8_t tag, std::vector<T>& table) {
    size_t count = table.size();
    if (!BeginTable(archive, tag, count))
        return;
    if (count != table.size())
        table.assign(count, T{});
    for (size_t i = 0; i < table.size(); ++i) {
        if (BeginElement(archive, i)) {
            table[i].Exchange(archive);
            EndRecord(archive);
        }
    }
    EndRecord(archive);
}

// Builds the bytes of a record database: runs the exchange routine in write
// mode on a fresh archive.
std::vector<std::byte> WriteRecordDatabase(const std::function<void(CTaggedArchive&)>& exchange);
// Runs the exchange routine in read mode over the bytes (check them first).
void ReadRecordDatabase(std::span<const std::byte> data, const std::function<void(CTaggedArchive&)>& exchange);

// Opens the archive resourcesPath + fileName and hands the entry's bytes to
// `use`. Ends the program with "Can't open database file" (the path) when the
// archive is missing and with `missingEntryText` when the entry is.
void WithDatabaseEntry(const std::string& resourcesPath, const std::string& fileName, const char* entryName,
                       const char* missingEntryText, const std::function<void(std::span<const std::byte>)>& use);

} // namespace recorddb

// A skill group: group i belongs to skill i and names the attribute whose
// bonus that skill gets.
struct SPerkGroup {
    std::string text0;                   // tag 0, shown by the screens
    std::string text1;                   // tag 1, shown by the screens
    int32_t value2 = 0;                  // tag 2
    std::vector<std::string> attributes; // tag 10

    // 'd', 'i' or 's' (compared exactly) from the first entry, else 0: no bonus.
    char GetBonusAttribute() const;
    void Exchange(CTaggedArchive& archive);
};

// One perk at one level; slot k at level n (1..3) is record 3k + n - 1.
struct SPerkRecord {
    std::string text0;                 // tag 0
    std::string name;                  // tag 1, compared without case
    int32_t value2 = 0;                // tag 2
    std::string requiredPerk;          // tag 10: empty or "none" for no requirement
    int32_t exclusionGroup = 0;        // tag 23
    std::string requiredSkill;         // tag 11: empty or "none" for no requirement
    int32_t requiredSkillIndex = 0;    // tag 12: 0..7; 2147483647 makes the perk unobtainable
    int32_t value13 = 0;               // tag 13
    int32_t requiredSkillLevel = 0;    // tag 14
    float requiredStrength = 0.0f;     // tag 15
    float requiredDexterity = 0.0f;    // tag 16
    float requiredIntelligence = 0.0f; // tag 17
    int32_t cost = 0;                  // tag 18: price level
    int32_t value = 0;                 // tag 19: the slot's bonus
    int32_t value20 = 0;               // tag 20
    int32_t value21 = 0;               // tag 21
    uint8_t available = 0;             // tag 22: 0 = can never be taken

    bool RequiresPerk() const { return !requiredPerk.empty() && requiredPerk != "none"; }
    bool RequiresSkill() const { return !requiredSkill.empty() && requiredSkill != "none"; }
    void Exchange(CTaggedArchive& archive);
};

// CPerkTable: the one global holder of the skill groups and the perks
// (GetPerkTable). Loaded at start-up and on every reload of the databases;
// readers keep indexes, never pointers, across reloads. The tables are public
// so that tools and tests can build a file with Save; readers must check an
// index against the table size (GetGroup/GetPerk do) and never assume the 78
// records of the 26 slots are all there.
class CPerkTable {
public:
    static constexpr int32_t kSlotCount = 26;
    static constexpr int32_t kLevelsPerSlot = 3;
    static constexpr const char* kEntryName = "perks.pdb";

    // Reads "perks.pdb" from the archive resourcesPath + fileName. A missing
    // archive, a missing entry or a damaged entry end the program.
    void Load(const std::string& resourcesPath, const std::string& fileName);
    // Reads the bytes of a "perks.pdb" entry; a damaged structure ends the
    // program with "Can't open perks database" and what is wrong, before
    // anything is changed.
    void LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName = kEntryName);
    // The bytes of "perks.pdb" for these tables.
    std::vector<std::byte> Save();
    void Exchange(CTaggedArchive& archive);
    void Clear();

    const SPerkRecord* FindPerk(std::string_view perkName) const;
    int32_t FindPerkIndex(std::string_view perkName) const;
    // -1 when the record does not lie in this table.
    int32_t GetPerkIndex(const SPerkRecord* record) const;
    const SPerkRecord* GetPerk(int32_t index) const;
    const SPerkGroup* GetGroup(int32_t index) const;
    int32_t GetPerkCount() const { return static_cast<int32_t>(perks.size()); }
    int32_t GetGroupCount() const { return static_cast<int32_t>(groups.size()); }

    std::vector<SPerkGroup> groups;
    std::vector<SPerkRecord> perks;
};

CPerkTable& GetPerkTable();
