#pragma once

// The acknowledgement voices ("acks.db" inside the database archive): the
// short lines units speak when they take an order or something happens to
// them. One global table (GetAcksDatabase), loaded once at start-up and
// read-only afterwards. The battle screen hands it a unit and an event kind
// (0..50, or 255 to silence the unit); it picks one line at random among
// those whose chance reaches a drawn threshold, hands it to the unit's client
// companion, which queues and plays it, and answers it so the caller can
// show its text ("say " + the line's text key). A few kinds also play a
// weapon sound at the unit. Nothing here ever fails at play time: whatever is
// missing (unit, sound prototype, record, list, candidate) means silence.
// AcksDatabase.cpp reads the tables and draws the choice;
// AcksDatabase_Play.cpp reaches the units, their companions and the sounds.
//
// Byte layout of "acks.db" (a tagged record archive; see core/TaggedArchive.h):
//   main record
//     tag 1  the prototype table, tag 2 the model table, tag 3 the order
//            table: each one tag-1 record per row, in table order
//   row      1 name (text): a sound prototype's name, or in the model table
//              also a unit model's name
//            10.. entry lists, each one tag-1 record per entry:
//              prototype rows: tags 10..44 (kPrototypeKindTags; tag 32 the
//                situation list, tag 41 the named list)
//              model rows: tags 10..14 for kinds 46..50
//              order rows: tags 10 and 11 for kinds 44 and 45
//   entry    1 sample file (text), 2 chance (int32, 0..100), 3 text key
//            (text), 4 name (text), 10 situation mask (int32, situation
//            entries only)
// A missing field reads as 0 or empty.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CSoundManager;
class CTaggedArchive;
class CUnit;

// One voice line.
struct SAckEntry {
    // 0..100: the line is a candidate when its chance is at least the drawn threshold.
    int32_t chance = 0;
    // A file of the sound archives.
    std::string sampleName;
    // The battle screen shows the text "say " + textKey.
    std::string textKey;
    // What PlayAckByName looks for.
    std::string name;
    // Situation lines only: the context bits the line needs.
    uint32_t situationMask = 0;

    void Exchange(CTaggedArchive& archive);
};

using AckList = std::vector<SAckEntry>;

// A row of one of the three tables: its name and its entry lists, the list
// of tag 10 + i at index i.
template <size_t ListCount> struct SAckRecord {
    static constexpr uint8_t kFirstListTag = 10;
    std::string name;
    std::array<AckList, ListCount> lists{};

    void Exchange(CTaggedArchive& archive);
    // The list of a tag; null outside the row's tags.
    const AckList* ListOfTag(int32_t tag) const {
        const int32_t i = tag - kFirstListTag;
        return i >= 0 && i < static_cast<int32_t>(ListCount) ? &lists[static_cast<size_t>(i)] : nullptr;
    }
};

// Prototype rows: lists of tags 10..44.
struct SAckPrototypeRecord : SAckRecord<35> {
    static constexpr uint8_t kSituationTag = 32;
    static constexpr uint8_t kNamedTag = 41;
    const AckList& GetSituationList() const { return lists[kSituationTag - kFirstListTag]; }
    const AckList& GetNamedList() const { return lists[kNamedTag - kFirstListTag]; }
};
// Model rows: kinds 46..50.
using SAckModelRecord = SAckRecord<5>;
// Order rows: kinds 44 and 45.
using SAckOrderRecord = SAckRecord<2>;

class CAcksDatabase {
public:
    static constexpr const char* kArchiveName = "database.res";
    static constexpr const char* kEntryName = "acks.db";
    static constexpr const char* kSayTextPrefix = "say ";
    static constexpr uint8_t kPrototypeTableTag = 1;
    static constexpr uint8_t kModelTableTag = 2;
    static constexpr uint8_t kOrderTableTag = 3;

    // Event kinds with a meaning of their own here.
    static constexpr int32_t kKindCount = 51;
    static constexpr int32_t kKindStop = 255;
    static constexpr int32_t kKindSituation = 41;
    static constexpr int32_t kKindByName = 42;
    static constexpr int32_t kKindByNameTalking = 43;
    static constexpr int32_t kKindLowOrder = 39;
    static constexpr int32_t kKindLowAction = 40;
    // Broken armour or weapon: the crash sound, then a line. Worn out: the
    // time-crash sound alone.
    static constexpr int32_t kKindArmourBroken = 35;
    static constexpr int32_t kKindWeaponBroken = 36;
    static constexpr int32_t kKindArmourWorn = 37;
    static constexpr int32_t kKindWeaponWorn = 38;
    // The prototype row's list tag of each event kind 0..50; 0 where the
    // prototype table has no list for it (kinds 22..27 among them: they
    // never give a line).
    static constexpr std::array<uint8_t, kKindCount> kPrototypeKindTags = {
        10, 11, 12, 13, 14, 15, 16, 17, 18, 19, // 0..9
        36, 20, 33, 21, 22, 23, 24, 25, 26, 27, // 10..19
        34, 35, 0,  0,  0,  0,  0,  0,  28, 29, // 20..29
        30, 31, 39, 40, 42, 37, 38, 0,  0,  43, // 30..39
        44, 32, 0,  0,  0,  0,  0,  0,  0,  0,  // 40..49
        0,                                      // 50
    };
    static constexpr int32_t kFirstModelKind = 46;
    static constexpr int32_t kFirstOrderKind = 44;

    // Weapon sounds some kinds play at the unit before (crash) or instead of
    // (time crash) a line.
    static constexpr const char* kCrashSound = "weapons\\crash.wav";
    static constexpr const char* kTimeCrashSound = "weapons\\timecrash.wav";
    static constexpr float kWeaponSoundNear = 8.0f;
    static constexpr float kWeaponSoundFar = 20.0f;
    // Animation kinds (flags 0x3C0000 of the unit's current animation entry)
    // during which a situation line may play: walking, running, idling.
    static constexpr uint32_t kAnimationKindMask = 0x3C0000;

    // Reads "acks.db" from resourcesPath + "database.res"; answers 1. A
    // missing archive ("Can't open database file ..."), a missing entry or a
    // damaged entry ("Can't open acks database") end the program.
    int Load(const std::string& resourcesPath);
    // Reads the bytes of an "acks.db" entry; a damaged structure ends the
    // program naming the entry and what is wrong, before anything changes.
    void LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName = kEntryName);

    // Chooses a line for the unit and the event kind, queues it on the unit's
    // client companion and answers it; null when nothing is said. Kind 255
    // stops the companion's voices instead.
    const SAckEntry* PlayAck(CUnit* unit, int32_t kind);
    // The first line of the unit's named list with exactly that name, queued
    // as kind 43 (talking) when the flag is set, else 42; null when none.
    const SAckEntry* PlayAckByName(CUnit* unit, std::string_view lineName, bool talking);

    // The list an event kind reads for the unit's sound prototype (the kind
    // as AdjustKind left it; kind 41 gives the situation list), without
    // playing or queueing anything. Null when the unit has none.
    const AckList* FindList(const CUnit& unit, int32_t kind) const;
    // Draws the threshold, then one of the lines whose chance reaches it (and
    // whose mask holds every bit of situationMask when that is given). Null
    // when none does; the pick is drawn only when there are candidates.
    static const SAckEntry* ChooseEntry(const AckList& list, const uint32_t* situationMask);
    // The kind a unit answers with: a hero (key made from a name) lying or
    // crouching uses the low-pose kinds 39 and 40.
    static int32_t AdjustKind(const CUnit& unit, int32_t kind);

    // Rows by name (compared exactly; the last of a name wins); null when absent.
    const SAckPrototypeRecord* FindPrototypeRecord(std::string_view name) const;
    const SAckModelRecord* FindModelRecord(std::string_view name) const;
    const SAckOrderRecord* FindOrderRecord(std::string_view name) const;
    const std::vector<SAckPrototypeRecord>& GetPrototypeRecords() const { return prototypes; }
    const std::vector<SAckModelRecord>& GetModelRecords() const { return models; }
    const std::vector<SAckOrderRecord>& GetOrderRecords() const { return orders; }

    // Replaces the tables (tests and tools) and rebuilds the indexes.
    void SetTables(std::vector<SAckPrototypeRecord> prototypeRows, std::vector<SAckModelRecord> modelRows,
                   std::vector<SAckOrderRecord> orderRows);
    void Clear();

    // Where the weapon sounds go; null puts the program's sound manager back.
    void SetSoundManager(CSoundManager* manager) { soundManager = manager; }

private:
    void BuildIndexes();
    CSoundManager& Sounds() const;
    void PlayWeaponSound(const CUnit& unit, const char* sampleName) const;
    // Hands the line to the unit's client companion (if it has one).
    static void Queue(CUnit& unit, const SAckEntry& entry, int32_t kind);

    std::vector<SAckPrototypeRecord> prototypes;
    std::vector<SAckModelRecord> models;
    std::vector<SAckOrderRecord> orders;
    std::unordered_map<std::string, size_t> prototypeIndex;
    std::unordered_map<std::string, size_t> modelIndex;
    std::unordered_map<std::string, size_t> orderIndex;
    CSoundManager* soundManager = nullptr;
};

CAcksDatabase& GetAcksDatabase();
