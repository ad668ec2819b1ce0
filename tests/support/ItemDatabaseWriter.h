#pragma once

// Writes "items.idb" entries with the records' own exchange routines, so
// fixtures and the demo data hold exactly what the game reads. A table can
// be left out of the file altogether; rows that lack single fields are
// written by hand with CTaggedArchive where a test needs them.
//
// Not part of qv_writers: it needs the item records of the game library, so
// the programs that use it compile it themselves.

#include "items/ItemDatabase.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CItemDatabaseWriter {
public:
    // Table tags of the file.
    static constexpr uint8_t kMaterials = 1;
    static constexpr uint8_t kWeapons = 2;
    static constexpr uint8_t kArmor = 3;
    static constexpr uint8_t kQuickItems = 4;
    static constexpr uint8_t kQuestItems = 5;
    static constexpr uint8_t kLoot = 6;

    std::vector<SItemMaterial> materials;
    std::vector<SWeaponPrototype> weapons;
    std::vector<SArmorPrototype> armor;
    std::vector<SQuickItemPrototype> quickItems;
    std::vector<SQuestItemPrototype> questItems;
    std::vector<SLootPrototype> loot;
    // Tags of tables written not even as an empty record.
    std::set<uint8_t> omittedTables;

    std::vector<std::byte> Build() const;

    // A material whose index is its position, with neutral factors.
    SItemMaterial& AddMaterial(const std::string& name, const std::string& group, float unitPrice,
                               float damageFactor = 1.0f);
    SWeaponPrototype& AddWeapon(const std::string& name, int32_t weaponClass, const std::string& materialGroup,
                                float minDamage, float damageSpread, int32_t damageKind);
    SArmorPrototype& AddArmor(const std::string& name, int32_t position, const std::string& materialGroup,
                              float protection);
    SQuickItemPrototype& AddQuickItem(const std::string& name, int32_t subtype, const std::string& spellText = "");
    SQuestItemPrototype& AddQuestItem(const std::string& name, int32_t questValue);
    SLootPrototype& AddLoot(const std::string& name, int32_t lootType, int32_t partKind = 0);
};
