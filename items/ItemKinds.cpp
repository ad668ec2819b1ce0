/*
 * Fills, saves, loads, compares and copies the fields that the item classes add to CItem, rolls
 * weapon damage and prices loot. A prototype record supplies the starting values through
 * InitFromRecord, which runs the base version first and then reads the record as its own kind.
 * WriteOwn and ReadOwn must agree on field order and offsets, because the bytes carry no tags.
 * EqualsOwn and CopyOwnInto accept any CItem and test its class first, so a mismatch compares
 * unequal or copies nothing. Loot prices are looked up in the item and spell databases on each
 * call, apart from plain loot.
 */
#include "items/ItemKinds.h"

#include "core/ByteReader.h"
#include "core/IsaacRandom.h"
#include "items/SpellDatabase.h"
#include "net/Stream.h"

namespace {

// Dividing a 32-bit draw by this maps 0 to 0.0 and the largest draw to exactly 1.0. It is a double
// because a float cannot hold the value exactly.
constexpr double kLargestDraw = 4294967295.0;

// Casting to a reference means a record of the wrong kind throws std::bad_cast instead of yielding
// null, so callers need no check but must pass the record type that matches the item class.
template <typename T> const T& RecordAs(const SItemPrototype& record) {
    return dynamic_cast<const T&>(record);
}

} // namespace

// ---- weapon ---------------------------------------------------------------------

void CItemWeapon::InitFromRecord(const SItemPrototype& record) {
    CItem::InitFromRecord(record);
    const auto& weapon = RecordAs<SWeaponPrototype>(record);
    range = weapon.range;
    minDamage = weapon.minDamage;
    damageSpread = weapon.damageSpread;
}

float CItemWeapon::RollDamage() const {
    // A weapon without spread returns before the generator is touched, so it uses up no draw and
    // leaves the shared random sequence where it was.
    if (damageSpread == 0.0f)
        return minDamage;
    const float maximum = minDamage + damageSpread;
    const double share = static_cast<double>(GetIsaacRandom().Next()) / kLargestDraw;
    // With minimum 2 and spread 4 the maximum is 6: a share of 0 gives 2, 0.5 gives 4 and 1 gives
    // 6. The arithmetic stays in double until the final cast.
    return static_cast<float>(minDamage + share * (static_cast<double>(maximum) - minDamage));
}

void CItemWeapon::WriteOwn(CStream& stream) const {
    stream.WriteInt32(extraWord);
    stream.WriteFloat(minDamage);
    stream.WriteFloat(damageSpread);
    stream.WriteFloat(range);
}

void CItemWeapon::ReadOwn(std::span<const std::byte> bytes) {
    // Offsets 0, 4, 8 and 12 mirror the order in WriteOwn. The length is not tested here, so the
    // span must hold the 16 bytes that GetOwnSavedSize reports.
    extraWord = bytes::LoadI32(bytes.data());
    minDamage = bytes::LoadF32(bytes.data() + 4);
    damageSpread = bytes::LoadF32(bytes.data() + 8);
    range = bytes::LoadF32(bytes.data() + 12);
}

bool CItemWeapon::EqualsOwn(const CItem& other) const {
    const auto* weapon = dynamic_cast<const CItemWeapon*>(&other);
    return weapon && extraWord == weapon->extraWord && minDamage == weapon->minDamage &&
           damageSpread == weapon->damageSpread && range == weapon->range;
}

void CItemWeapon::CopyOwnInto(CItem& target) const {
    if (auto* weapon = dynamic_cast<CItemWeapon*>(&target)) {
        weapon->extraWord = extraWord;
        weapon->minDamage = minDamage;
        weapon->damageSpread = damageSpread;
        weapon->range = range;
    }
}

// ---- armour ---------------------------------------------------------------------

void CItemArmor::InitFromRecord(const SItemPrototype& record) {
    CItem::InitFromRecord(record);
    const auto& armor = RecordAs<SArmorPrototype>(record);
    // The record supplies only the protections; mainFlags and sideFlags keep the values they had.
    mainProtection = armor.mainProtection.values;
    sideProtection = armor.sideProtection.values;
}

void CItemArmor::WriteOwn(CStream& stream) const {
    for (float value : mainProtection)
        stream.WriteFloat(value);
    for (float value : sideProtection)
        stream.WriteFloat(value);
}

void CItemArmor::ReadOwn(std::span<const std::byte> bytes) {
    for (size_t i = 0; i < kDamageKindCount; ++i) {
        mainProtection[i] = bytes::LoadF32(bytes.data() + 4 * i);
        // The side values follow the whole main block. With 7 damage kinds, main fills bytes 0 to
        // 27, sideProtection[0] starts at 28 and sideProtection[6] at 52, which makes 56 bytes.
        sideProtection[i] = bytes::LoadF32(bytes.data() + 4 * (kDamageKindCount + i));
    }
}

bool CItemArmor::EqualsOwn(const CItem& other) const {
    const auto* armor = dynamic_cast<const CItemArmor*>(&other);
    return armor && mainProtection == armor->mainProtection && sideProtection == armor->sideProtection &&
           mainFlags == armor->mainFlags && sideFlags == armor->sideFlags;
}

void CItemArmor::CopyOwnInto(CItem& target) const {
    if (auto* armor = dynamic_cast<CItemArmor*>(&target)) {
        armor->mainProtection = mainProtection;
        armor->sideProtection = sideProtection;
        // The flags are copied although they are not saved, because EqualsOwn compares them and a
        // copy has to match its source.
        armor->mainFlags = mainFlags;
        armor->sideFlags = sideFlags;
    }
}

// ---- quick and spell items --------------------------------------------------------

void CItemQuick::InitFromRecord(const SItemPrototype& record) {
    CItem::InitFromRecord(record);
    itemValue = RecordAs<SQuickItemPrototype>(record).itemValue;
}

void CItemQuick::WriteOwn(CStream& stream) const {
    stream.WriteInt32(itemValue);
}

void CItemQuick::ReadOwn(std::span<const std::byte> bytes) {
    itemValue = bytes::LoadI32(bytes.data());
}

bool CItemQuick::EqualsOwn(const CItem& other) const {
    // CItemSpell derives from CItemQuick and inherits these methods, so this cast also succeeds
    // for a spell item. The test here therefore does not tell the two classes apart.
    const auto* quick = dynamic_cast<const CItemQuick*>(&other);
    return quick && itemValue == quick->itemValue;
}

void CItemQuick::CopyOwnInto(CItem& target) const {
    if (auto* quick = dynamic_cast<CItemQuick*>(&target))
        quick->itemValue = itemValue;
}

// ---- quest items ------------------------------------------------------------------

void CItemQuest::InitFromRecord(const SItemPrototype& record) {
    CItem::InitFromRecord(record);
    questValue = RecordAs<SQuestItemPrototype>(record).questValue;
}

void CItemQuest::WriteOwn(CStream& stream) const {
    stream.WriteInt32(questValue);
}

void CItemQuest::ReadOwn(std::span<const std::byte> bytes) {
    questValue = bytes::LoadI32(bytes.data());
}

bool CItemQuest::EqualsOwn(const CItem& other) const {
    const auto* quest = dynamic_cast<const CItemQuest*>(&other);
    return quest && questValue == quest->questValue;
}

void CItemQuest::CopyOwnInto(CItem& target) const {
    if (auto* quest = dynamic_cast<CItemQuest*>(&target))
        quest->questValue = questValue;
}

// ---- loot ---------------------------------------------------------------------------

void CItemLoot::InitFromRecord(const SItemPrototype& record) {
    CItem::InitFromRecord(record);
    const auto& loot = RecordAs<SLootPrototype>(record);
    lootType = loot.lootType;
    partKind = loot.partKind;
    partIndex = loot.partIndex;
}

float CItemLoot::GetPrice() const {
    constexpr float kNoPrice = -1.0f;
    const CItemDatabase& items = GetItemDatabase();
    // The type decides what partIndex refers to: nothing for plain loot, a material position for
    // material loot, and for a construction part a position in the table that partKind picks. Type
    // kConstructionPart with kind 1 and index 3 returns the price of armour record 3.
    switch (lootType) {
    case SLootPrototype::kPlainLoot:
        return price;
    case SLootPrototype::kMaterialLoot: {
        const SItemMaterial* material = items.GetMaterial(partIndex);
        return material ? material->unitPrice : kNoPrice;
    }
    case SLootPrototype::kConstructionPart: {
        // Kinds 0 to 2 yield item prototypes and share the price lookup after the switch. Kinds 3
        // and 4 yield unrelated spell types, so they return from inside their cases.
        const SItemPrototype* taught = nullptr;
        switch (partKind) {
        case 0:
            taught = items.GetWeapon(partIndex);
            break;
        case 1:
            taught = items.GetArmor(partIndex);
            break;
        case 2:
            taught = items.GetQuickItem(partIndex);
            break;
        case 3: {
            const SSpellPrototype* prototype = GetSpellDatabase().GetPrototype(partIndex);
            return prototype ? prototype->price : kNoPrice;
        }
        case 4: {
            const SSpellRune* rune = GetSpellDatabase().GetRune(partIndex);
            return rune ? rune->price : kNoPrice;
        }
        default:
            return kNoPrice;
        }
        return taught ? taught->price : kNoPrice;
    }
    default:
        return kNoPrice;
    }
}

void CItemLoot::WriteOwn(CStream& stream) const {
    stream.WriteInt32(lootType);
    stream.WriteInt32(partKind);
    stream.WriteInt32(partIndex);
}

void CItemLoot::ReadOwn(std::span<const std::byte> bytes) {
    // The three words lie in WriteOwn's order. partIndex is stored as a table position and not as
    // a name, so a saved item depends on the order of the table it points into.
    lootType = bytes::LoadI32(bytes.data());
    partKind = bytes::LoadI32(bytes.data() + 4);
    partIndex = bytes::LoadI32(bytes.data() + 8);
}

bool CItemLoot::EqualsOwn(const CItem& other) const {
    const auto* loot = dynamic_cast<const CItemLoot*>(&other);
    return loot && lootType == loot->lootType && partKind == loot->partKind && partIndex == loot->partIndex;
}

void CItemLoot::CopyOwnInto(CItem& target) const {
    if (auto* loot = dynamic_cast<CItemLoot*>(&target)) {
        loot->lootType = lootType;
        loot->partKind = partKind;
        loot->partIndex = partIndex;
    }
}
