// Loads arbitrary bytes as an "acks.db" entry, finds every row by its name,
// then writes the tables again with the test-side writer and loads that back:
// whatever loads once must load again with the same rows and lines.

#include "audio/AcksDatabase.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/AcksDatabaseWriter.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

template <typename Row>
void CheckRows(const std::vector<Row>& rows, const Row* (CAcksDatabase::*find)(std::string_view) const,
               const CAcksDatabase& database) {
    for (const Row& row : rows) {
        const Row* found = (database.*find)(row.name);
        Check(found != nullptr && found->name == row.name);
    }
}

template <typename Row> void CheckSameLines(const std::vector<Row>& a, const std::vector<Row>& b) {
    Check(a.size() == b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        Check(a[i].name == b[i].name);
        for (size_t l = 0; l < a[i].lists.size(); ++l) {
            Check(a[i].lists[l].size() == b[i].lists[l].size());
            for (size_t e = 0; e < a[i].lists[l].size(); ++e) {
                Check(a[i].lists[l][e].chance == b[i].lists[l][e].chance);
                Check(a[i].lists[l][e].sampleName == b[i].lists[l][e].sampleName);
                Check(a[i].lists[l][e].name == b[i].lists[l][e].name);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CAcksDatabase database;
    try {
        database.LoadFromBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
    } catch (const SFatal& fatal) {
        // The report names the entry.
        Check(std::string(fatal.what()).find("\"acks.db\"") != std::string::npos);
        return 0;
    }
    CheckRows(database.GetPrototypeRecords(), &CAcksDatabase::FindPrototypeRecord, database);
    CheckRows(database.GetModelRecords(), &CAcksDatabase::FindModelRecord, database);
    CheckRows(database.GetOrderRecords(), &CAcksDatabase::FindOrderRecord, database);
    for (const SAckPrototypeRecord& row : database.GetPrototypeRecords()) {
        CAcksDatabase::ChooseEntry(row.lists[0], nullptr);
        const uint32_t everything = 0;
        CAcksDatabase::ChooseEntry(row.GetSituationList(), &everything);
    }

    CAcksDatabase again;
    // A fatal report here escapes and is a finding.
    again.LoadFromBytes(
        BuildAcksDatabase(database.GetPrototypeRecords(), database.GetModelRecords(), database.GetOrderRecords()));
    CheckSameLines(again.GetPrototypeRecords(), database.GetPrototypeRecords());
    CheckSameLines(again.GetModelRecords(), database.GetModelRecords());
    CheckSameLines(again.GetOrderRecords(), database.GetOrderRecords());
    return 0;
}
