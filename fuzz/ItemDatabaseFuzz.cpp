// Loads arbitrary bytes as an "items.idb" entry, looks every row up by name
// and position, then writes what it read and loads that back: whatever loads
// once must load again to the same tables.

#include "fuzz/FuzzSupport.h"
#include "items/ItemDatabase.h"
#include "tests/support/ItemDatabaseWriter.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Names may repeat, and the last row with a name must win. If rows 0 and 2 share one, Find has to
// give row 2: row 0 accepts any position from 0 up, but row 2 accepts nothing below 2.
template <typename T> void CheckTable(const CItemTable<T>& table) {
    for (int32_t i = 0; i < table.GetSize(); ++i) {
        const T* row = table.Get(i);
        Check(row != nullptr && table.GetPosition(row) == i);
        const T* named = table.Find(row->name);
        Check(named != nullptr && named->name == row->name && table.GetPosition(named) >= i);
    }
    // One past the end and -1 must both give null; in an empty table these are positions 0 and -1.
    Check(table.Get(table.GetSize()) == nullptr && table.Get(-1) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CItemDatabase database;
    try {
        database.LoadFromBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
    } catch (const SFatal&) {
        // A refused load must not leave rows behind in these tables, even if the bytes went bad
        // late.
        Check(database.GetMaterialCount() == 0 && database.GetWeaponCount() == 0 && database.GetLootCount() == 0);
        return 0;
    }
    CheckTable(database.materials);
    CheckTable(database.weapons);
    CheckTable(database.armor);
    CheckTable(database.quickItems);
    CheckTable(database.questItems);
    CheckTable(database.loot);
    // The row position goes in the upper 16 bits, so row 3 is passed as 196608. The result is
    // dropped; the call only has to survive every loaded weapon.
    for (int32_t i = 0; i < database.GetWeaponCount(); ++i)
        (void)GetWeaponDamageKind(i << 16);

    // The writer gets the parsed rows, not the input bytes, so the second load sees only what the
    // first one kept.
    CItemDatabaseWriter writer;
    writer.materials = database.materials.rows;
    writer.weapons = database.weapons.rows;
    writer.armor = database.armor.rows;
    writer.quickItems = database.quickItems.rows;
    writer.questItems = database.questItems.rows;
    writer.loot = database.loot.rows;
    CItemDatabase again;
    again.LoadFromBytes(writer.Build()); // a fatal report here escapes and is a finding
    Check(again.GetMaterialCount() == database.GetMaterialCount());
    Check(again.GetWeaponCount() == database.GetWeaponCount());
    Check(again.GetArmorCount() == database.GetArmorCount());
    Check(again.GetQuickItemCount() == database.GetQuickItemCount());
    Check(again.GetQuestItemCount() == database.GetQuestItemCount());
    Check(again.GetLootCount() == database.GetLootCount());
    // The count checks above must come first: they abort on a mismatch, so each position here
    // exists in both databases before it is dereferenced.
    for (int32_t i = 0; i < database.GetQuestItemCount(); ++i)
        Check(again.GetQuestItem(i)->texts == database.GetQuestItem(i)->texts);
    for (int32_t i = 0; i < database.GetArmorCount(); ++i)
        Check(again.GetArmor(i)->name == database.GetArmor(i)->name);
    return 0;
}
