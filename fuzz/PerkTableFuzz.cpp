// Loads arbitrary bytes as a "perks.pdb" entry, looks perks up, then saves
// what it read and loads that back: whatever loads once must load again.

#include "fuzz/FuzzSupport.h"
#include "rules/PerkTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CPerkTable table;
    try {
        table.LoadFromBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
    } catch (const SFatal&) {
        return 0;
    }
    for (const SPerkRecord& perk : table.perks)
        if (table.FindPerk(perk.name) == nullptr)
            std::abort();
    for (const SPerkGroup& group : table.groups)
        (void)group.GetBonusAttribute();

    CPerkTable again;
    again.LoadFromBytes(table.Save()); // a fatal report here escapes and is a finding
    if (again.GetPerkCount() != table.GetPerkCount() || again.GetGroupCount() != table.GetGroupCount())
        std::abort();
    return 0;
}
