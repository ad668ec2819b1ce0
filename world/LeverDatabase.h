#pragma once

// The levers database ("Levers.ldb" inside the database archive): per lever
// model, how long a swing lasts, where a unit stands to use the lever and
// which sound it makes. One global table (GetLeverDatabase), filled once at
// start-up and read-only afterwards; levers look their model name up in it.
//
// Byte layout of "Levers.ldb" (a tagged record archive; see core/TaggedArchive.h):
//   main record
//     tag 1  the lever records: one tag-1 record per lever, in order
//              0 name, 1 use offsets (16 bytes: float a, float b, float a, float b),
//              2 use count (uint32), 3 distance factor (float),
//              4 swing ticks (uint32), 5 text, 6 sound, 7 text
//
// Records do not move after the load, so pointers from Find stay valid until
// the table is cleared or loaded again (which the game never does).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CTaggedArchive;

struct SLeverRecord {
    static constexpr uint32_t kMaxUseOffsets = 2;

    std::string name;                  // tag 0: the lever's model name, compared with case
    std::array<float, 4> useOffsets{}; // tag 1: (a, b) of the two places a unit uses it from
    uint32_t useCount = 0;             // tag 2: how many of the offset pairs are valid
    float distanceFactor = 0.0f;       // tag 3
    uint32_t swingTicks = 0;           // tag 4: swing duration when none is given
    std::string text5;                 // tag 5: kept, not read by the game
    std::string sound;                 // tag 6: played on the client when the lever moves
    std::string text7;                 // tag 7: kept, not read by the game

    // The use count limited to the two stored pairs.
    uint32_t GetUseCount() const { return useCount < kMaxUseOffsets ? useCount : kMaxUseOffsets; }
    float GetOffsetA(uint32_t pair) const { return useOffsets[(pair % kMaxUseOffsets) * 2]; }
    float GetOffsetB(uint32_t pair) const { return useOffsets[(pair % kMaxUseOffsets) * 2 + 1]; }
    void Exchange(CTaggedArchive& archive);
};

class CLeverDatabase {
public:
    static constexpr const char* kArchiveName = "database.res";
    static constexpr const char* kEntryName = "Levers.ldb";

    // Reads "Levers.ldb" from resourcesPath + "database.res"; answers 1. A
    // missing archive, a missing entry or a damaged entry end the program.
    int Load(const std::string& resourcesPath);
    // Reads the bytes of a "Levers.ldb" entry; a damaged structure ends the
    // program with "Can't open Levers database" and what is wrong, before
    // anything is changed.
    void LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName = kEntryName);
    // The bytes of "Levers.ldb" for these records.
    std::vector<std::byte> Save();
    // The array exchange of the lever records under the tag.
    static void ExchangeRecords(CTaggedArchive& archive, uint8_t tag, std::vector<SLeverRecord>& array);

    // The record whose name equals the text exactly (the last such), or null.
    const SLeverRecord* Find(std::string_view name) const;
    void Clear();
    const std::vector<SLeverRecord>& GetRecords() const { return records; }
    // Replaces the records (tools and tests) and rebuilds the index.
    void SetRecords(std::vector<SLeverRecord> newRecords);

private:
    void BuildIndex();

    std::vector<SLeverRecord> records;
    std::unordered_map<std::string, const SLeverRecord*> index;
};

CLeverDatabase& GetLeverDatabase();
