/*
 * Loads the print tables from a tagged record archive and answers their rows by surface kind or by
 * name. Load passes the entry's bytes to LoadFromBytes, which checks them against the shape
 * constants, reads three local tables and hands them to SetTables. The name indexes hold pointers
 * into the row vectors, so tables and indexes have to change together, which SetTables sees to.
 */
#include "environment/PrintsDatabase.h"

#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"

#include <utility>

using namespace recorddb;

namespace {

// Shapes list only nested records, as tag and inner shape; plain fields such as a row's name at
// tag 1 do not appear. A set nests nothing, so its shape is empty.
const SRecordShape kSetShape{};
const SRecordShape kPrintKindShape{{{2, &kSetShape}, {3, &kSetShape}}};
const SRecordShape kFootprintKindShape{{{2, &kSetShape}, {3, &kSetShape}, {10, &kSetShape}}};
const SRecordShape kPrintTableShape{{{1, &kPrintKindShape}}};
const SRecordShape kFootprintTableShape{{{1, &kFootprintKindShape}}};
const SRecordShape kPrintsMainShape{{{CPrintsDatabase::kBloodTag, &kPrintTableShape},
                                     {CPrintsDatabase::kFootTag, &kFootprintTableShape},
                                     {CPrintsDatabase::kFireTag, &kPrintTableShape}}};

constexpr const char* kCannotOpen = "Can't open terrain prints database\n";

// With three rows, kinds 0 to 2 give a row, while -1 and 3 give null. The pointer leads into the
// vector itself and is good only until the table is replaced.
template <typename T> const T* RowOf(const std::vector<T>& table, int32_t surfaceKind) {
    if (surfaceKind < 0 || static_cast<size_t>(surfaceKind) >= table.size())
        return nullptr;
    return &table[static_cast<size_t>(surfaceKind)];
}

// The map is keyed by std::string without a transparent hash, so the view has to be copied into a
// string for the lookup.
template <typename T> const T* FindIn(const std::unordered_map<std::string, const T*>& index, std::string_view name) {
    const auto found = index.find(std::string(name));
    return found == index.end() ? nullptr : found->second;
}

template <typename T> void IndexTable(const std::vector<T>& table, std::unordered_map<std::string, const T*>& index) {
    index.clear();
    // In table order, so a later row of the same name wins.
    for (const T& row : table)
        index[row.name] = &row;
}

} // namespace

// An absent record resets the whole set to zeros, so no earlier values linger; EndRecord is called
// only for a record that was begun.
void SPrintSet::Exchange(CTaggedArchive& archive, uint8_t tag) {
    if (!archive.BeginRecord(tag)) {
        *this = SPrintSet{};
        return;
    }
    ExchangeFloat(archive, 1, alpha);
    ExchangeInt(archive, 2, lifetime);
    ExchangeInt(archive, 3, fadeTicks);
    archive.EndRecord();
}

// Two sets take the first two entries of kSetTags, 2 and 3; tag 10 is reached only by the three
// sets of a footprint row.
void SPrintKind::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(1, name);
    for (size_t i = 0; i < kSetCount; ++i)
        sets[i].Exchange(archive, CPrintsDatabase::kSetTags[i]);
}

void SFootprintKind::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(1, name);
    for (size_t i = 0; i < kSetCount; ++i)
        sets[i].Exchange(archive, CPrintsDatabase::kSetTags[i]);
}

int CPrintsDatabase::Load(const std::string& resourcesPath) {
    WithDatabaseEntry(resourcesPath, kArchiveName, kEntryName, kCannotOpen,
                      [this](std::span<const std::byte> data) { LoadFromBytes(data); });
    return 1;
}

void CPrintsDatabase::LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName) {
    try {
        CheckRecordDatabase(data, sourceName, kPrintsMainShape);
    } catch (const CFormatError& error) {
        ReportFatalError("%s%s\n", kCannotOpen, error.what());
    }
    std::vector<SPrintKind> blood;
    std::vector<SFootprintKind> foot;
    std::vector<SPrintKind> fire;
    ReadRecordDatabase(data, [&](CTaggedArchive& archive) {
        ExchangeTable(archive, kBloodTag, blood);
        ExchangeTable(archive, kFootTag, foot);
        ExchangeTable(archive, kFireTag, fire);
    });
    SetTables(std::move(blood), std::move(foot), std::move(fire));
}

const SPrintKind* CPrintsDatabase::GetBloodKind(int32_t surfaceKind) const {
    return RowOf(bloodKinds, surfaceKind);
}

const SFootprintKind* CPrintsDatabase::GetFootKind(int32_t surfaceKind) const {
    return RowOf(footKinds, surfaceKind);
}

const SPrintKind* CPrintsDatabase::GetFireKind(int32_t surfaceKind) const {
    return RowOf(fireKinds, surfaceKind);
}

const SPrintKind* CPrintsDatabase::FindBloodKind(std::string_view name) const {
    return FindIn(bloodIndex, name);
}

const SFootprintKind* CPrintsDatabase::FindFootKind(std::string_view name) const {
    return FindIn(footIndex, name);
}

const SPrintKind* CPrintsDatabase::FindFireKind(std::string_view name) const {
    return FindIn(fireIndex, name);
}

// Row pointers handed out earlier become invalid here. The indexes are built after the moves
// because they must point at the rows now held by the members.
void CPrintsDatabase::SetTables(std::vector<SPrintKind> blood, std::vector<SFootprintKind> foot,
                                std::vector<SPrintKind> fire) {
    bloodKinds = std::move(blood);
    footKinds = std::move(foot);
    fireKinds = std::move(fire);
    BuildIndexes();
}

void CPrintsDatabase::Clear() {
    SetTables({}, {}, {});
}

void CPrintsDatabase::BuildIndexes() {
    IndexTable(bloodKinds, bloodIndex);
    IndexTable(footKinds, footIndex);
    IndexTable(fireKinds, fireIndex);
}

// Built on the first call and empty until loaded, so earlier lookups give null.
CPrintsDatabase& GetPrintsDatabase() {
    static CPrintsDatabase database;
    return database;
}
