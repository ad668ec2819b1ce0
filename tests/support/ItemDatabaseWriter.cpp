/*
 * Collects item records in one vector per table and serialises them through the record database's
 * exchange routines. The Add methods append a row with defaults, fill in the fields given and
 * return the row, so a caller can set further fields before building. Build writes the tables in
 * tag order and leaves the writer unchanged, so it can be called again after more rows are added.
 */
#include "tests/support/ItemDatabaseWriter.h"

#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"

namespace {

// Takes the rows by value: the exchange gets a modifiable copy, while Build stays const.
template <typename T>
void WriteTable(CTaggedArchive& archive, const std::set<uint8_t>& omitted, uint8_t tag, std::vector<T> rows) {
    // An omitted tag skips the exchange entirely, whereas an empty table that is not omitted still
    // goes through it.
    if (!omitted.contains(tag))
        recorddb::ExchangeTable(archive, tag, rows);
}

// The returned reference points into the vector, so adding another row to the same table may
// invalidate it. Finish one row before adding the next.
template <typename T> T& AddPrototype(std::vector<T>& table, const std::string& name, int32_t itemClass) {
    T& row = table.emplace_back();
    row.name = name;
    row.itemClass = itemClass;
    row.materialGroup = "none";
    row.durability = 100.0f;
    return row;
}

} // namespace

std::vector<std::byte> CItemDatabaseWriter::Build() const {
    return recorddb::WriteRecordDatabase([this](CTaggedArchive& archive) {
        WriteTable(archive, omittedTables, kMaterials, materials);
        WriteTable(archive, omittedTables, kWeapons, weapons);
        WriteTable(archive, omittedTables, kArmor, armor);
        WriteTable(archive, omittedTables, kQuickItems, quickItems);
        WriteTable(archive, omittedTables, kQuestItems, questItems);
        WriteTable(archive, omittedTables, kLoot, loot);
    });
}

SItemMaterial& CItemDatabaseWriter::AddMaterial(const std::string& name, const std::string& group, float unitPrice,
                                                float damageFactor) {
    SItemMaterial& material = materials.emplace_back();
    material.name = name;
    material.group = group;
    material.textureWord = name;
    // The new row is already counted, so the third material gets index 2. Erasing or reordering
    // rows later does not renumber them.
    material.index = static_cast<int32_t>(materials.size() - 1);
    material.unitPrice = unitPrice;
    material.weightFactor = 1.0f;
    material.durabilityFactor = 1.0f;
    material.damageFactor = damageFactor;
    material.protectionFactors.fill(1.0f);
    return material;
}

SWeaponPrototype& CItemDatabaseWriter::AddWeapon(const std::string& name, int32_t weaponClass,
                                                 const std::string& materialGroup, float minDamage,
                                                 float damageSpread, int32_t damageKind) {
    SWeaponPrototype& weapon = AddPrototype(weapons, name, weaponClass);
    weapon.materialGroup = materialGroup;
    weapon.minDamage = minDamage;
    weapon.damageSpread = damageSpread;
    // Only the chosen kind gets a share. A kind outside the container, negative ones included
    // since they turn into huge indexes, makes at() throw, and by then the weapon is already in
    // the table.
    weapon.damageByKind.at(static_cast<size_t>(damageKind)) = 1.0f;
    return weapon;
}

SArmorPrototype& CItemDatabaseWriter::AddArmor(const std::string& name, int32_t position,
                                               const std::string& materialGroup, float protection) {
    SArmorPrototype& piece = AddPrototype(armor, name, position);
    piece.materialGroup = materialGroup;
    piece.mainProtection.scale = 1.0f;
    piece.mainProtection.values.fill(protection);
    // Side protection holds the same values as the main one and differs only in its scale, 0.5
    // against 1.0.
    piece.sideProtection.scale = 0.5f;
    piece.sideProtection.values.fill(protection);
    return piece;
}

SQuickItemPrototype& CItemDatabaseWriter::AddQuickItem(const std::string& name, int32_t subtype,
                                                       const std::string& spellText) {
    SQuickItemPrototype& item = AddPrototype(quickItems, name, 0);
    item.subtype = subtype;
    item.spellText = spellText;
    return item;
}

SQuestItemPrototype& CItemDatabaseWriter::AddQuestItem(const std::string& name, int32_t questValue) {
    SQuestItemPrototype& item = AddPrototype(questItems, name, 0);
    item.questValue = questValue;
    return item;
}

// Like quick and quest items, loot has item class 0 and keeps the shared defaults, material group
// "none" and durability 100.
SLootPrototype& CItemDatabaseWriter::AddLoot(const std::string& name, int32_t lootType, int32_t partKind) {
    SLootPrototype& item = AddPrototype(loot, name, 0);
    item.lootType = lootType;
    item.partKind = partKind;
    return item;
}
