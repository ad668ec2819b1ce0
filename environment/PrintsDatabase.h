#pragma once

// The prints database ("prints.db" inside the database archive): per ground
// surface kind, how strong and how long-lived blood pools, footprints and
// burn marks are, in dry weather and in rain or snow. One global table
// (GetPrintsDatabase), loaded once at start-up and read-only afterwards; the
// client world looks a surface kind's row up whenever it makes a print.
//
// Byte layout of "prints.db" (a tagged record archive; see core/TaggedArchive.h):
//   main record
//     tag 1  the blood kinds, tag 2 the foot kinds, tag 3 the fire kinds:
//            each one tag-1 record per row, the row's index its surface kind
//              1 name (text)
//              2 dry set, a record: 1 alpha (float), 2 lifetime ticks (int32),
//                3 fade ticks (int32)
//              3 wet set, the same
//              10 (foot kinds only) a third set, the same; kept, not used
// A missing field reads as 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CTaggedArchive;

// How one kind of print looks and lasts in one weather.
struct SPrintSet {
    float alpha = 0.0f;
    int32_t lifetime = 0;
    // The ticks the fade is measured against.
    int32_t fadeTicks = 0;

    void Exchange(CTaggedArchive& archive, uint8_t tag);
};

struct SPrintKind {
    static constexpr size_t kSetCount = 2;

    std::string name;
    // Dry, wet.
    std::array<SPrintSet, kSetCount> sets{};

    void Exchange(CTaggedArchive& archive);
};

struct SFootprintKind {
    static constexpr size_t kSetCount = 3;

    std::string name;
    // Dry, wet and a third set that nothing uses.
    std::array<SPrintSet, kSetCount> sets{};

    void Exchange(CTaggedArchive& archive);
};

class CPrintsDatabase {
public:
    static constexpr const char* kArchiveName = "database.res";
    static constexpr const char* kEntryName = "prints.db";
    static constexpr uint8_t kBloodTag = 1;
    static constexpr uint8_t kFootTag = 2;
    static constexpr uint8_t kFireTag = 3;
    // Tags of a row's sets, in order.
    static constexpr std::array<uint8_t, 3> kSetTags = {2, 3, 10};

    // Reads "prints.db" from resourcesPath + "database.res"; answers 1. A
    // missing archive, a missing entry or a damaged entry end the program.
    int Load(const std::string& resourcesPath);
    // Reads the bytes of a "prints.db" entry; a damaged structure ends the
    // program with "Can't open terrain prints database" and what is wrong
    // (naming the entry), before anything is changed.
    void LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName = kEntryName);

    // The row of a surface kind, or null when the table has none for it.
    const SPrintKind* GetBloodKind(int32_t surfaceKind) const;
    const SFootprintKind* GetFootKind(int32_t surfaceKind) const;
    const SPrintKind* GetFireKind(int32_t surfaceKind) const;
    // The row of that name (compared exactly; the last such), or null.
    const SPrintKind* FindBloodKind(std::string_view name) const;
    const SFootprintKind* FindFootKind(std::string_view name) const;
    const SPrintKind* FindFireKind(std::string_view name) const;

    // Replaces the tables (tests and tools) and rebuilds the indexes.
    void SetTables(std::vector<SPrintKind> blood, std::vector<SFootprintKind> foot, std::vector<SPrintKind> fire);
    void Clear();
    const std::vector<SPrintKind>& GetBloodKinds() const { return bloodKinds; }
    const std::vector<SFootprintKind>& GetFootKinds() const { return footKinds; }
    const std::vector<SPrintKind>& GetFireKinds() const { return fireKinds; }

private:
    void BuildIndexes();

    std::vector<SPrintKind> bloodKinds;
    std::vector<SFootprintKind> footKinds;
    std::vector<SPrintKind> fireKinds;
    std::unordered_map<std::string, const SPrintKind*> bloodIndex;
    std::unordered_map<std::string, const SFootprintKind*> footIndex;
    std::unordered_map<std::string, const SPrintKind*> fireIndex;
};

CPrintsDatabase& GetPrintsDatabase();
