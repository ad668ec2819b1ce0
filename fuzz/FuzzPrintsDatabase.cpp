// Loads arbitrary bytes as a "prints.db" entry, looks every row up by surface
// kind and by name, then writes the tables again with the test-side writer
// and loads that back: whatever loads once must load again with the same rows.

#include "environment/PrintsDatabase.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/PrintsDatabaseWriter.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

template <typename T>
void CheckTable(const std::vector<T>& table, const T* (CPrintsDatabase::*byKind)(int32_t) const,
                const T* (CPrintsDatabase::*byName)(std::string_view) const, const CPrintsDatabase& database) {
    for (size_t i = 0; i < table.size(); ++i) {
        Check((database.*byKind)(static_cast<int32_t>(i)) == &table[i]);
        const T* named = (database.*byName)(table[i].name);
        Check(named != nullptr && named->name == table[i].name);
    }
    Check((database.*byKind)(static_cast<int32_t>(table.size())) == nullptr);
    Check((database.*byKind)(-1) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CPrintsDatabase database;
    try {
        database.LoadFromBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
    } catch (const SFatal&) {
        return 0;
    }
    CheckTable(database.GetBloodKinds(), &CPrintsDatabase::GetBloodKind, &CPrintsDatabase::FindBloodKind, database);
    CheckTable(database.GetFootKinds(), &CPrintsDatabase::GetFootKind, &CPrintsDatabase::FindFootKind, database);
    CheckTable(database.GetFireKinds(), &CPrintsDatabase::GetFireKind, &CPrintsDatabase::FindFireKind, database);

    CPrintsDatabase again;
    // A fatal report here escapes and is a finding.
    again.LoadFromBytes(
        BuildPrintsDatabase(database.GetBloodKinds(), database.GetFootKinds(), database.GetFireKinds()));
    Check(again.GetBloodKinds().size() == database.GetBloodKinds().size());
    Check(again.GetFootKinds().size() == database.GetFootKinds().size());
    Check(again.GetFireKinds().size() == database.GetFireKinds().size());
    for (size_t i = 0; i < again.GetFootKinds().size(); ++i)
        for (size_t s = 0; s < SFootprintKind::kSetCount; ++s)
            Check(again.GetFootKinds()[i].sets[s].lifetime == database.GetFootKinds()[i].sets[s].lifetime);
    return 0;
}
