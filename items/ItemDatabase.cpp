/*
 * Reads and writes the item tables through a tagged archive, and derives item values from
 * prototype and material rows. A load checks the bytes against a shape description, reads them
 * into a separate database, builds the name indexes and only then replaces the tables. One
 * Exchange function per row type serves both directions, so its tags are the file format. The
 * functions at the end answer weapon questions from a record word alone, looking the rows up
 * afresh in the global database on each call.
 */
#include "items/ItemDatabase.h"

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"

#include <bit>
#include <utility>

using namespace recorddb;

namespace {

// These tags are used both by the shape description and by CItemDatabase::Exchange. A new table
// needs an entry in both, and renumbering one changes the stored format.
constexpr uint8_t kMaterialsTag = 1;
constexpr uint8_t kWeaponsTag = 2;
constexpr uint8_t kArmorTag = 3;
constexpr uint8_t kQuickItemsTag = 4;
constexpr uint8_t kQuestItemsTag = 5;
constexpr uint8_t kLootTag = 6;

template <size_t N> void ExchangeBytes(CTaggedArchive& archive, uint8_t tag, std::array<uint8_t, N>& value) {
    archive.ExchangeData(tag, value.data(), static_cast<int32_t>(N));
}

template <size_t N> void ExchangeFloats(CTaggedArchive& archive, uint8_t tag, std::array<float, N>& values) {
    // The buffer is filled from the current values first, so a writing archive has the right bytes
    // to store. Decoding it afterwards picks up what a reading archive put there; after a write it
    // gives back the same values.
    std::array<std::byte, 4 * N> raw{};
    for (size_t i = 0; i < N; ++i)
        bytes::StoreU32(raw.data() + 4 * i, std::bit_cast<uint32_t>(values[i]));
    archive.ExchangeData(tag, raw.data(), static_cast<int32_t>(raw.size()));
    for (size_t i = 0; i < N; ++i)
        values[i] = bytes::LoadF32(raw.data() + 4 * i);
}

// Stored as nine 4-byte values: the scale, one value per damage kind, the flag word.
void ExchangeProtection(CTaggedArchive& archive, uint8_t tag, SArmorProtection& protection) {
    // Nine words make 36 bytes: the scale at offset 0, the seven damage kinds at 4 to 28 and the
    // flag word at 32. Changing kDamageKindCount would move the flag word and so break stored
    // files.
    constexpr size_t kWords = 2 + kDamageKindCount;
    std::array<std::byte, 4 * kWords> raw{};
    bytes::StoreU32(raw.data(), std::bit_cast<uint32_t>(protection.scale));
    for (size_t i = 0; i < kDamageKindCount; ++i)
        bytes::StoreU32(raw.data() + 4 * (i + 1), std::bit_cast<uint32_t>(protection.values[i]));
    bytes::StoreU32(raw.data() + 4 * (kWords - 1), static_cast<uint32_t>(protection.flags));
    archive.ExchangeData(tag, raw.data(), static_cast<int32_t>(raw.size()));
    protection.scale = bytes::LoadF32(raw.data());
    for (size_t i = 0; i < kDamageKindCount; ++i)
        protection.values[i] = bytes::LoadF32(raw.data() + 4 * (i + 1));
    protection.flags = bytes::LoadI32(raw.data() + 4 * (kWords - 1));
}

// Each entry pairs a tag with the shape of the record nested under it. Rows and text lists without
// nested records therefore need no entries, while a quest row names its text list under tag 22. A
// row type that gains a nested record must gain an entry here as well.
const SRecordShape kPlainRow{};
const SRecordShape kStringList{};
const SRecordShape kQuestRow{{{22, &kStringList}}};
const SRecordShape kPlainTable{{{1, &kPlainRow}}};
const SRecordShape kQuestTable{{{1, &kQuestRow}}};
const SRecordShape kItemsMainShape{{{kMaterialsTag, &kPlainTable},
                                    {kWeaponsTag, &kPlainTable},
                                    {kArmorTag, &kPlainTable},
                                    {kQuickItemsTag, &kPlainTable},
                                    {kQuestItemsTag, &kQuestTable},
                                    {kLootTag, &kPlainTable}}};

template <typename T> void ExchangeItemTable(CTaggedArchive& archive, uint8_t tag, CItemTable<T>& table) {
    // A table absent from the file stays as the caller left it: empty on a load.
    ExchangeTable(archive, tag, table.rows);
}

} // namespace

void SItemMaterial::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, name);
    archive.ExchangeString(1, group);
    archive.ExchangeString(2, textureWord);
    ExchangeInt(archive, 3, index);
    ExchangeFloat(archive, 4, unitPrice);
    ExchangeFloat(archive, 5, weightFactor);
    ExchangeFloat(archive, 6, chargeBonus);
    ExchangeInt(archive, 7, capacityBonus);
    ExchangeFloat(archive, 8, durabilityFactor);
    ExchangeBytes(archive, 9, value9);
    ExchangeFloat(archive, 10, damageFactor);
    ExchangeFloats(archive, 11, protectionFactors);
    ExchangeInt(archive, 12, value12);
    ExchangeInt(archive, 13, stages);
}

// These tags share one record with the fields of the derived row, which start at 21, so a new
// common field must not take a number a derived class uses. The two text lists are not exchanged
// and stay empty after a load.
void SItemPrototype::ExchangeCommon(CTaggedArchive& archive) {
    archive.ExchangeString(0, name);
    archive.ExchangeString(1, category);
    ExchangeInt(archive, 2, itemClass);
    archive.ExchangeString(3, materialGroup);
    ExchangeBytes(archive, 4, value4);
    ExchangeInt(archive, 5, pictureNumber);
    ExchangeInt(archive, 6, textureVariant);
    ExchangeFloat(archive, 7, price);
    ExchangeFloat(archive, 8, weight);
    ExchangeFloat(archive, 9, value9);
    ExchangeFloat(archive, 10, charge);
    ExchangeInt(archive, 11, spellCapacity);
    ExchangeFloat(archive, 12, durability);
    ExchangeUInt(archive, 13, materialUnits);
    ExchangeInt(archive, 14, stages);
    ExchangeByte(archive, 15, equipmentFlag);
}

void SWeaponPrototype::Exchange(CTaggedArchive& archive) {
    ExchangeCommon(archive);
    // The calls do not follow numeric order: 27 to 30 come before 23 to 26, as in the layout given
    // in the header.
    ExchangeInt(archive, 21, value21);
    ExchangeBytes(archive, 22, value22);
    ExchangeBytes(archive, 27, value27);
    ExchangeBytes(archive, 28, bonusBytes);
    ExchangeFloat(archive, 29, attack);
    ExchangeFloat(archive, 30, defence);
    ExchangeFloat(archive, 23, range);
    ExchangeFloat(archive, 24, minDamage);
    ExchangeFloat(archive, 25, damageSpread);
    ExchangeFloats(archive, 26, damageByKind);
}

void SArmorPrototype::Exchange(CTaggedArchive& archive) {
    ExchangeCommon(archive);
    // The scale and the values are stored apart and stay so in the database; the item constructor
    // multiplies them together only in its own copy.
    ExchangeProtection(archive, 21, mainProtection);
    ExchangeProtection(archive, 22, sideProtection);
    ExchangeByte(archive, 23, figureFlag);
    ExchangeInt(archive, 24, layerOrder);
    ExchangeBytes(archive, 25, value25);
    ExchangeBytes(archive, 26, value26);
}

void SQuickItemPrototype::Exchange(CTaggedArchive& archive) {
    ExchangeCommon(archive);
    ExchangeInt(archive, 21, subtype);
    ExchangeInt(archive, 22, itemValue);
    ExchangeInt(archive, 23, value23);
    ExchangeInt(archive, 24, value24);
    // For the scroll subtype the item constructor makes the item's spell from this text.
    archive.ExchangeString(25, spellText);
    ExchangeBytes(archive, 26, bonusBytes);
    ExchangeBytes(archive, 27, value27);
}

void SQuestItemPrototype::Exchange(CTaggedArchive& archive) {
    ExchangeCommon(archive);
    ExchangeInt(archive, 21, questValue);
    // The texts form a nested record, so this tag must agree with the entry in kQuestRow.
    ExchangeStringList(archive, 22, texts);
}

void SLootPrototype::Exchange(CTaggedArchive& archive) {
    ExchangeCommon(archive);
    ExchangeInt(archive, 21, lootType);
    ExchangeInt(archive, 22, partKind);
    // For material loot the item constructor replaces this value in its copy with the index of the
    // chosen material.
    ExchangeInt(archive, 23, partIndex);
}

float ComposeItemPrice(const SItemPrototype& prototype, const SItemMaterial* material) {
    if (!material)
        return prototype.price;
    // Three units at a unit price of 20 on a prototype price of 50 give 110.
    return static_cast<float>(prototype.materialUnits) * material->unitPrice + prototype.price;
}

std::array<float, 2> ComposeWeaponDamage(const SWeaponPrototype& weapon, const SItemMaterial& material) {
    // The spread is the width above the minimum, not the maximum. Minimum 4 and spread 6 with
    // factor 1.5 give 6 and 9, so the highest damage is 15.
    return {weapon.minDamage * material.damageFactor, weapon.damageSpread * material.damageFactor};
}

int32_t CItemDatabase::Load(const std::string& resourcesPath, const std::string& fileName) {
    // The source name only serves the error text, so that a damaged entry can be traced to its
    // archive.
    const std::string sourceName = resourcesPath + fileName + ", entry " + kEntryName;
    WithDatabaseEntry(resourcesPath, fileName, kEntryName, "Can't open items database\n",
                      [&](std::span<const std::byte> data) { LoadFromBytes(data, sourceName); });
    return 1;
}

int32_t CItemDatabase::LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName) {
    try {
        // The whole structure is checked before anything is read. The catch relies on
        // ReportFatalError not returning; otherwise the read below would run on damaged bytes.
        CheckRecordDatabase(data, sourceName, kItemsMainShape);
    } catch (const CFormatError& error) {
        ReportFatalError("Can't open items database\n%s\n", error.what());
    }
    // Read aside and take over whole: records of an earlier load never survive.
    CItemDatabase loaded;
    ReadRecordDatabase(data, [&loaded](CTaggedArchive& archive) { loaded.Exchange(archive); });
    // Exchange fills only the rows, so without this step every search by name would fail. The
    // indexes hold positions rather than pointers and thus stay right when the tables are moved.
    loaded.Reindex();
    *this = std::move(loaded);
    return 1;
}

// Runs in either direction, as the archive's mode decides. The tags and the nesting must match
// kItemsMainShape, against which a load is checked.
void CItemDatabase::Exchange(CTaggedArchive& archive) {
    ExchangeItemTable(archive, kMaterialsTag, materials);
    ExchangeItemTable(archive, kWeaponsTag, weapons);
    ExchangeItemTable(archive, kArmorTag, armor);
    ExchangeItemTable(archive, kQuickItemsTag, quickItems);
    ExchangeItemTable(archive, kQuestItemsTag, questItems);
    ExchangeItemTable(archive, kLootTag, loot);
}

// Needed after any change to the rows or their names, also when a tool fills the tables by hand.
// If rows 2 and 7 share a name, the search finds row 7, while row 2 can still be reached by
// position.
void CItemDatabase::Reindex() {
    materials.Reindex();
    weapons.Reindex();
    armor.Reindex();
    quickItems.Reindex();
    questItems.Reindex();
    loot.Reindex();
}

// Assigning a fresh database empties the name indexes along with the rows, and any record pointer
// taken before is then invalid.
void CItemDatabase::Clear() {
    *this = CItemDatabase();
}

CItemDatabase& GetItemDatabase() {
    // Constructed on the first call and empty until a load fills it.
    static CItemDatabase database;
    return database;
}

namespace {

const SWeaponPrototype* WeaponOf(int32_t recordWord) {
    // The cast to unsigned keeps the shift from spreading the sign: the word 0x80010002 gives
    // prototype position 32769 and not a negative number.
    return GetItemDatabase().GetWeapon(static_cast<int32_t>(static_cast<uint32_t>(recordWord) >> 16));
}

const SItemMaterial* MaterialOf(int32_t recordWord) {
    return GetItemDatabase().GetMaterial(static_cast<int32_t>(static_cast<uint32_t>(recordWord) & 0xFFFFu));
}

} // namespace

int32_t GetWeaponClassByIndex(int32_t recordWord) {
    const SWeaponPrototype* weapon = WeaponOf(recordWord);
    // The 0 for an unknown weapon is also a real class, so a caller cannot tell the two apart by
    // the result. The material half of the word plays no part here.
    return weapon ? weapon->itemClass : 0;
}

int32_t GetWeaponDamageKind(int32_t recordWord) {
    const SWeaponPrototype* weapon = WeaponOf(recordWord);
    if (!weapon)
        return 0;
    // The lowest kind wins even if a later one is larger: with 0.2 at kind 2 and 0.8 at kind 5 the
    // answer is 2.
    for (size_t kind = 0; kind < kDamageKindCount; ++kind)
        if (weapon->damageByKind[kind] != 0.0f)
            return static_cast<int32_t>(kind);
    return static_cast<int32_t>(kDamageKindCount - 1);
}

float GetWeaponAttack(int32_t recordWord) {
    const SWeaponPrototype* weapon = WeaponOf(recordWord);
    // Attack and defence come straight from the prototype; the item constructor does not scale
    // them by material either.
    return weapon ? weapon->attack : 0.0f;
}

float GetWeaponDefence(int32_t recordWord) {
    const SWeaponPrototype* weapon = WeaponOf(recordWord);
    return weapon ? weapon->defence : 0.0f;
}

float GetWeaponMinDamage(int32_t recordWord) {
    const SWeaponPrototype* weapon = WeaponOf(recordWord);
    const SItemMaterial* material = MaterialOf(recordWord);
    // The same product as in ComposeWeaponDamage, written out again here, so the two must change
    // together.
    return weapon && material ? weapon->minDamage * material->damageFactor : 0.0f;
}

float GetWeaponMaxDamage(int32_t recordWord) {
    const SWeaponPrototype* weapon = WeaponOf(recordWord);
    const SItemMaterial* material = MaterialOf(recordWord);
    // Minimum and spread are added before scaling: (4 + 6) x 1.5 gives 15, matching the 6 and 9
    // that ComposeWeaponDamage returns for them.
    return weapon && material ? (weapon->minDamage + weapon->damageSpread) * material->damageFactor : 0.0f;
}

float GetWeaponWeight(int32_t recordWord) {
    const SWeaponPrototype* weapon = WeaponOf(recordWord);
    const SItemMaterial* material = MaterialOf(recordWord);
    // Must agree with the weight that the item constructor composes, which uses the same product.
    return weapon && material ? weapon->weight * material->weightFactor : 0.0f;
}
