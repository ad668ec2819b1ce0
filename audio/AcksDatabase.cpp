/*
 * Keeps three tables of named rows, each row with a fixed number of entry lists, and picks a
 * random entry from a list. Load passes the archive's bytes to LoadFromBytes, which checks their
 * structure, reads the rows and gives them to SetTables; that replaces the tables and rebuilds the
 * name indexes. The Find methods return pointers into the tables, so a later load or Clear makes
 * them invalid. ChooseEntry uses none of the tables, only the list its caller passes.
 */
#include "audio/AcksDatabase.h"

#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/MsRand.h"
#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"

#include <utility>

using namespace recorddb;

namespace {

constexpr const char* kCannotOpen = "Can't open acks database\n";

// The structure the loader checks before it reads anything: every entry list
// is a record of tag-1 entries, every row a record of lists.
const SRecordShape kEntryShape{};
const SRecordShape kListShape{{{1, &kEntryShape}}};

// One list record per tag, counted up from kFirstListTag. SAckRecord::Exchange works out its tags
// the same way, so the two must change together.
template <size_t ListCount> SRecordShape RowShape() {
    SRecordShape shape;
    for (size_t i = 0; i < ListCount; ++i)
        shape.records.push_back({static_cast<uint8_t>(SAckPrototypeRecord::kFirstListTag + i), &kListShape});
    return shape;
}

// The count comes from the record type itself, so the shape follows when a record gains or loses a
// list.
const SRecordShape kPrototypeRowShape = RowShape<std::tuple_size_v<decltype(SAckPrototypeRecord::lists)>>();
const SRecordShape kModelRowShape = RowShape<std::tuple_size_v<decltype(SAckModelRecord::lists)>>();
const SRecordShape kOrderRowShape = RowShape<std::tuple_size_v<decltype(SAckOrderRecord::lists)>>();
const SRecordShape kPrototypeTableShape{{{1, &kPrototypeRowShape}}};
const SRecordShape kModelTableShape{{{1, &kModelRowShape}}};
const SRecordShape kOrderTableShape{{{1, &kOrderRowShape}}};
// These table tags must be the ones LoadFromBytes reads with.
const SRecordShape kAcksMainShape{{{CAcksDatabase::kPrototypeTableTag, &kPrototypeTableShape},
                                   {CAcksDatabase::kModelTableTag, &kModelTableShape},
                                   {CAcksDatabase::kOrderTableTag, &kOrderTableShape}}};

// An entry list: one tag-1 record per entry.
struct SAckListExchange {
    AckList& list;
    void Exchange(CTaggedArchive& archive, uint8_t tag) {
        size_t count = list.size();
        // Without a table under this tag the list ends up empty instead of keeping old entries.
        if (!BeginTable(archive, tag, count)) {
            list.clear();
            return;
        }
        // BeginTable may change count. An empty list with a count of 3 gets three default entries,
        // which the loop then fills.
        if (count != list.size())
            list.assign(count, SAckEntry{});
        for (size_t i = 0; i < list.size(); ++i) {
            // EndRecord may follow only an element that was opened; a missing one is skipped and
            // its entry stays as it was. The last EndRecord closes the table.
            if (BeginElement(archive, i)) {
                list[i].Exchange(archive);
                EndRecord(archive);
            }
        }
        EndRecord(archive);
    }
};

// Maps each name to its row number: with the same name in rows 2 and 5, the index holds 5. It is
// valid only for the table it was built from.
template <typename Row> void IndexTable(const std::vector<Row>& table, std::unordered_map<std::string, size_t>& index) {
    index.clear();
    // In table order, so a later row of the same name wins.
    for (size_t i = 0; i < table.size(); ++i)
        index[table[i].name] = i;
}

template <typename Row>
const Row* FindIn(const std::vector<Row>& table, const std::unordered_map<std::string, size_t>& index,
                  std::string_view name) {
    // The map is keyed by std::string, so the view is copied into one for the search.
    const auto found = index.find(std::string(name));
    return found == index.end() ? nullptr : &table[found->second];
}

// The C run-time's 0..32767 draw scaled to 0..99 (32767 itself wraps to 0).
int32_t DrawThreshold() {
    // A draw of 16384 gives 1638400 / 32767 = 50.
    return static_cast<int32_t>((static_cast<int64_t>(CrtRand().Next()) * 100 / CMsRand::kMax) % 100);
}

} // namespace

void SAckEntry::Exchange(CTaggedArchive& archive) {
    // The numbers are the tags that identify the fields in the archive, so they must stay the same
    // when fields are moved or renamed.
    archive.ExchangeString(1, sampleName);
    ExchangeInt(archive, 2, chance);
    archive.ExchangeString(3, textKey);
    archive.ExchangeString(4, name);
    ExchangeUInt(archive, 10, situationMask);
}

template <size_t ListCount> void SAckRecord<ListCount>::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(1, name);
    // A list's position decides its tag, so inserting one in the middle would shift the tags of
    // all that follow.
    for (size_t i = 0; i < ListCount; ++i)
        SAckListExchange{lists[i]}.Exchange(archive, static_cast<uint8_t>(kFirstListTag + i));
}

// The body of Exchange is visible only in this source, so each list count in use must be
// instantiated here; another count needs its own line.
template struct SAckRecord<35>;
template struct SAckRecord<5>;
template struct SAckRecord<2>;

int CAcksDatabase::Load(const std::string& resourcesPath) {
    WithDatabaseEntry(resourcesPath, kArchiveName, kEntryName, kCannotOpen,
                      [this](std::span<const std::byte> data) { LoadFromBytes(data); });
    // Always 1, so the result says nothing about a failure.
    return 1;
}

void CAcksDatabase::LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName) {
    try {
        CheckRecordDatabase(data, sourceName, kAcksMainShape);
    } catch (const CFormatError& error) {
        ReportFatalError("%s%s\n", kCannotOpen, error.what());
    }
    // Read into local tables first: the database keeps its old rows until all three tables are
    // complete.
    std::vector<SAckPrototypeRecord> prototypeRows;
    std::vector<SAckModelRecord> modelRows;
    std::vector<SAckOrderRecord> orderRows;
    ReadRecordDatabase(data, [&](CTaggedArchive& archive) {
        ExchangeTable(archive, kPrototypeTableTag, prototypeRows);
        ExchangeTable(archive, kModelTableTag, modelRows);
        ExchangeTable(archive, kOrderTableTag, orderRows);
    });
    SetTables(std::move(prototypeRows), std::move(modelRows), std::move(orderRows));
}

const SAckEntry* CAcksDatabase::ChooseEntry(const AckList& list, const uint32_t* situationMask) {
    // One threshold serves the whole list. At 40, entries with chances 30, 40 and 80 leave the
    // last two, which are then equally placed whatever their chance. A chance of 99 or more always
    // passes, and 0 passes only when the threshold is 0.
    const int32_t threshold = DrawThreshold();
    std::vector<const SAckEntry*> candidates;
    for (const SAckEntry& entry : list) {
        // Every asked bit must be set in the entry: for 0x6, an entry with 0x2 is skipped and one
        // with 0x7 stays. A null mask turns the filter off.
        if (situationMask && (entry.situationMask & *situationMask) != *situationMask)
            continue;
        if (entry.chance >= threshold)
            candidates.push_back(&entry);
    }
    if (candidates.empty())
        return nullptr;
    const int64_t n = static_cast<int64_t>(candidates.size());
    // With four candidates a draw of 16384 picks index 2. The highest draw would give 4, one past
    // the end, and the remainder brings it back to 0.
    return candidates[static_cast<size_t>((n * CrtRand().Next() / CMsRand::kMax) % n)];
}

const SAckPrototypeRecord* CAcksDatabase::FindPrototypeRecord(std::string_view name) const {
    return FindIn(prototypes, prototypeIndex, name);
}

const SAckModelRecord* CAcksDatabase::FindModelRecord(std::string_view name) const {
    return FindIn(models, modelIndex, name);
}

const SAckOrderRecord* CAcksDatabase::FindOrderRecord(std::string_view name) const {
    return FindIn(orders, orderIndex, name);
}

void CAcksDatabase::SetTables(std::vector<SAckPrototypeRecord> prototypeRows, std::vector<SAckModelRecord> modelRows,
                              std::vector<SAckOrderRecord> orderRows) {
    prototypes = std::move(prototypeRows);
    models = std::move(modelRows);
    orders = std::move(orderRows);
    // Comes last, because the indexes store row numbers of the new tables.
    BuildIndexes();
}

void CAcksDatabase::Clear() {
    // Goes through SetTables so that the indexes are emptied along with the tables.
    SetTables({}, {}, {});
}

void CAcksDatabase::BuildIndexes() {
    IndexTable(prototypes, prototypeIndex);
    IndexTable(models, modelIndex);
    IndexTable(orders, orderIndex);
}

CAcksDatabase& GetAcksDatabase() {
    static CAcksDatabase database;
    return database;
}
