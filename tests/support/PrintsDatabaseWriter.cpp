/*
 * Turns the three kind lists into one archive by giving each list its own table tag and sending
 * the rows through PutRow, which sees a blood, foot or fire row alike as a name and a span of
 * sets.
 */
#include "tests/support/PrintsDatabaseWriter.h"

#include "tests/support/TaggedRecordWriter.h"

#include <span>
#include <string>

using namespace recordwriter;

namespace {

void PutRow(CTaggedArchive& archive, const std::string& name, std::span<const SPrintSet> sets) {
    // A set's position picks its tag, so a row may hold at most three sets: the first two go under
    // 2 and 3, a third under 10.
    static constexpr uint8_t kSetTags[] = {2, 3, 10};
    PutText(archive, 1, name);
    for (size_t i = 0; i < sets.size(); ++i) {
        archive.BeginRecord(kSetTags[i]);
        Put(archive, 1, sets[i].alpha);
        Put(archive, 2, sets[i].lifetime);
        Put(archive, 3, sets[i].fadeTicks);
        archive.EndRecord();
    }
}

} // namespace

std::vector<std::byte> BuildPrintsDatabase(const std::vector<SPrintKind>& blood,
                                           const std::vector<SFootprintKind>& foot,
                                           const std::vector<SPrintKind>& fire) {
    return BuildArchive([&](CTaggedArchive& archive) {
        const auto putKind = [](CTaggedArchive& into, const SPrintKind& row) { PutRow(into, row.name, row.sets); };
        PutTable(archive, 1, blood, putKind);
        PutTable(archive, 2, foot,
                 [](CTaggedArchive& into, const SFootprintKind& row) { PutRow(into, row.name, row.sets); });
        PutTable(archive, 3, fire, putKind);
    });
}
