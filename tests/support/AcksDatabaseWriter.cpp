/*
 * Writes the three tables of the acknowledgement database through nested callbacks: the archive
 * holds tables, a table its rows, a row its lists, and a list its entries. The row kinds share
 * PutRow and differ only in which list, if any, carries masks.
 */
#include "tests/support/AcksDatabaseWriter.h"

#include "tests/support/TaggedRecordWriter.h"

#include <span>
#include <string>

using namespace recordwriter;

namespace {

constexpr uint8_t kFirstListTag = 10;

// Tag 10 here belongs to the entry's own record and doesn't clash with the row's first list, which
// has the same number one level up.
void PutEntry(CTaggedArchive& archive, const SAckEntry& entry, bool withMask) {
    PutText(archive, 1, entry.sampleName);
    Put(archive, 2, entry.chance);
    PutText(archive, 3, entry.textKey);
    PutText(archive, 4, entry.name);
    if (withMask)
        Put(archive, 10, entry.situationMask);
}

void PutRow(CTaggedArchive& archive, const std::string& name, std::span<const AckList> lists, int32_t maskedTag) {
    PutText(archive, 1, name);
    for (size_t i = 0; i < lists.size(); ++i) {
        // The tag comes from the list's index and not from a running count, so a skipped list
        // doesn't move the later ones: with list 0 empty, list 1 still gets tag 11.
        if (lists[i].empty())
            continue;
        const int32_t tag = kFirstListTag + static_cast<int32_t>(i);
        PutTable(archive, static_cast<uint8_t>(tag), lists[i],
                 [tag, maskedTag](CTaggedArchive& into, const SAckEntry& e) { PutEntry(into, e, tag == maskedTag); });
    }
}

} // namespace

std::vector<std::byte> BuildAcksDatabase(const std::vector<SAckPrototypeRecord>& prototypes,
                                         const std::vector<SAckModelRecord>& models,
                                         const std::vector<SAckOrderRecord>& orders) {
    return BuildArchive([&](CTaggedArchive& archive) {
        PutTable(archive, 1, prototypes, [](CTaggedArchive& into, const SAckPrototypeRecord& row) {
            PutRow(into, row.name, row.lists, SAckPrototypeRecord::kSituationTag);
        });
        // No list has the tag -1, so these rows are written without masks.
        PutTable(archive, 2, models,
                 [](CTaggedArchive& into, const SAckModelRecord& row) { PutRow(into, row.name, row.lists, -1); });
        PutTable(archive, 3, orders,
                 [](CTaggedArchive& into, const SAckOrderRecord& row) { PutRow(into, row.name, row.lists, -1); });
    });
}
