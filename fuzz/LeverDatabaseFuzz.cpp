// Loads arbitrary bytes as a "Levers.ldb" entry, finds every record by name
// and reads its usable offsets, then saves what it read and loads that back:
// whatever loads once must load again with the same records.

#include "fuzz/FuzzSupport.h"
#include "world/LeverDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CLeverDatabase database;
    try {
        database.LoadFromBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
    } catch (const SFatal&) {
        return 0;
    }
    float sum = 0.0f;
    for (const SLeverRecord& record : database.GetRecords()) {
        const SLeverRecord* found = database.Find(record.name);
        if (found == nullptr || found->name != record.name)
            std::abort();
        if (record.GetUseCount() > SLeverRecord::kMaxUseOffsets)
            std::abort();
        for (uint32_t pair = 0; pair < record.GetUseCount(); ++pair)
            sum += record.GetOffsetA(pair) + record.GetOffsetB(pair);
    }
    (void)sum;

    CLeverDatabase again;
    again.LoadFromBytes(database.Save()); // a fatal report here escapes and is a finding
    if (again.GetRecords().size() != database.GetRecords().size())
        std::abort();
    return 0;
}
