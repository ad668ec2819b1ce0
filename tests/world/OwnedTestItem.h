#pragma once

// Items that a unit test owns itself (no manager, no world): real items whose
// records come from a small item database in which every row sits at the
// position of its class, so a test picks a record by the value it needs:
// armour row p covers body position p, weapon row c is of weapon class c and
// quick-item row s is of subtype s (0..8). The test's own reference counts 1.

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/Spell.h"
#include "tests/support/ItemDatabaseWriter.h"

#include <string>

// Loads the slot database into the global item database.
inline void LoadSlotItemDatabase() {
    CItemDatabaseWriter writer;
    writer.AddMaterial("iron", "metal", 1.0f, 1.0f);
    for (int32_t position = 0; position < 7; ++position)
        writer.AddArmor("armour " + std::to_string(position), position, "metal", 1.0f);
    for (int32_t weaponClass = 0; weaponClass < 7; ++weaponClass)
        writer.AddWeapon("weapon " + std::to_string(weaponClass), weaponClass, "metal", 1.0f, 1.0f, 0);
    for (int32_t subtype = 0; subtype <= 8; ++subtype)
        writer.AddQuickItem("quick " + std::to_string(subtype), subtype);
    GetItemDatabase().LoadFromBytes(writer.Build());
}

class COwnedTestItem : public CItem {
public:
    // A quick item (or weapon) of row 0 whose type id (record word) is typeId.
    explicit COwnedTestItem(int32_t typeId, EClassId id = EClassId::ItemQuick) {
        kind = id == EClassId::ItemWeapon ? itemkind::kWeapon : itemkind::kQuickItem;
        savedValue = typeId;
        wear = {100.0f, 100.0f, 0};
        charge = maxCharge = 0.0f;
        weight = 0.0f;
        refCount = 1;
    }
    ~COwnedTestItem() override { AttachSpell(nullptr); }
    const char* GetClassName() const override { return "COwnedTestItem"; }
    EClassId GetClassId() const override {
        switch (kind) {
        case itemkind::kWeapon:
            return EClassId::ItemWeapon;
        case itemkind::kArmor:
            return EClassId::ItemArmor;
        default:
            return EClassId::ItemQuick;
        }
    }

    // Armour of the row that covers the position (-1 or 7 and above: no record).
    void SetArmorPosition(int32_t position) { SetRow(itemkind::kArmor, position); }
    // The row of that subtype (quick items) or class (weapons).
    void SetRecordSubtype(int32_t subtype) { SetRow(kind, subtype); }
    // A spell of the item's own, carried from now on.
    CSpell& GiveSpell() {
        AttachSpell(&ownSpell);
        return ownSpell;
    }

private:
    void SetRow(ETypeID itemKind, int32_t row) {
        kind = itemKind;
        savedValue =
            static_cast<int32_t>((static_cast<uint32_t>(row) << 16) | (static_cast<uint32_t>(savedValue) & 0xFFFFu));
    }

    CSpell ownSpell;
};
