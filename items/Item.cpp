/*
 * Holds what items of different kinds share: wear, charge, price, count and one attached spell,
 * with their saving, comparing and copying, and the names of their pictures. A subclass adds its
 * own fields through WriteOwn, ReadOwn, EqualsOwn and CopyOwnInto, which run after the base fields
 * are dealt with. The item keeps one reference on its spell, changed through HoldSpell and
 * ReleaseAndClear; SetSpell also moves the price. Prototype data is looked up in the item database
 * by kind and position at each call. The owner leads to the spell manager, so it must be set
 * before Read can restore a spell.
 */
#include "items/Item.h"

#include "core/ByteReader.h"
#include "core/AsciiCase.h"
#include "core/StringUtil.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/ItemNames.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "net/Stream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kNoSubtype = 0x7fffffff;
constexpr int32_t kNoSpellKey = -1;
// Armour positions 0 to 2 lie below this bound and make up layer 2.
constexpr int32_t kFirstLowerArmorPosition = 3;
// What an item without a prototype record shows as its picture number.
constexpr int32_t kNoPictureNumber = -1;
// The material word of a quick item whose word selects no material.
constexpr const char* kNoMaterialWord = "uq";

// Part kinds of a construction part (loot type 2).
constexpr int32_t kWeaponPart = 0;
constexpr int32_t kArmorPart = 1;
constexpr int32_t kQuickItemPart = 2;
constexpr int32_t kSpellPart = 3;
constexpr int32_t kRunePart = 4;

// Spells match by kind word and runes, not by key, so a clone equals its source. Two missing
// spells match; a missing one and a present one do not.
bool SameSpells(const CSpell* a, const CSpell* b) {
    if (!a || !b)
        return a == b;
    return a->GetKindWord() == b->GetKindWord() && a->runeNumbers == b->runeNumbers;
}

// The spell manager of the container whose item manager owns the item.
CSpellManager* SpellManagerOf(const CBaseObject& item) {
    // An item without an owner, or owned by another sort of manager, gets null here and is then
    // loaded without its spell.
    auto* manager = dynamic_cast<CItemManager*>(item.GetOwner());
    return manager ? manager->GetSpellManager() : nullptr;
}

} // namespace

CItem::~CItem() {
    ReleaseAndClear(spell);
}

// Sets only the count and drops the spell; wear, charge and price come from InitFromRecord, Read
// or CopyInto.
int CItem::Create() {
    count = 1;
    ReleaseAndClear(spell);
    return 1;
}

// Clearing the pointer as well as releasing it lets the destructor, or a CopyInto that goes on
// using the item, follow without a second release.
void CItem::Destroy() {
    ReleaseAndClear(spell);
    iconState = nullptr;
}

// Recharges by one step and returns 1 when it acted, 0 when the charge was already full. The exact
// comparison works because the charge is set to maxCharge itself once it reaches or passes it.
int CItem::Segment() {
    if (charge == maxCharge)
        return 0;
    if (rechargeRate <= 0.0f) {
        charge = maxCharge;
        return 1;
    }
    // The rate is a share of the maximum per step: 0.01 with a maximum of 50 adds 0.5. A rate of
    // zero or less has already filled the charge at once.
    charge += rechargeRate * maxCharge;
    if (charge >= maxCharge)
        charge = maxCharge;
    return 1;
}

// The order and widths here fix the offsets used in Read: savedValue at 0, eight floats from 4 to
// 35, spell key at 36, count at 40, spell capacity at 44, then the subclass's fields.
void CItem::Write(CStream& stream) {
    stream.WriteInt32(savedValue);
    for (float value : {wear.condition, wear.maxCondition, charge, maxCharge, rechargeRate, weight, price, value9})
        stream.WriteFloat(value);
    // A spell with a negative key is saved as no spell, as Read refuses keys below -1.
    stream.WriteInt32(spell && spell->GetKey() >= 0 ? spell->GetKey() : kNoSpellKey);
    stream.WriteInt32(count);
    stream.WriteInt32(spellCapacity);
    WriteOwn(stream);
}

// Loads a record written by Write. On failure it returns false with the reason in readError and
// the item's other fields untouched; offsets in the message count from the start of the stream.
bool CItem::Read(CStream& stream) {
    readError.clear();
    const int64_t at = stream.GetPosition();
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - at;
    const int64_t size = int64_t{kBaseSavedSize} + GetOwnSavedSize();
    auto fail = [&](int64_t offset, const std::string& problem) {
        readError =
            std::string(GetClassName()) + " saved record at byte " + std::to_string(at + offset) + ": " + problem;
        return false;
    };
    // Checked before reading, so a short record consumes nothing; the stream is marked bad for the
    // caller's later reads.
    if (left < size) {
        stream.good = 0;
        return fail(0,
                    "expected " + std::to_string(size) + " bytes, found " + std::to_string(std::max<int64_t>(left, 0)));
    }
    // Read aside and checked whole before anything of this item changes.
    std::vector<std::byte> raw(static_cast<size_t>(size));
    if (stream.Read(raw.data(), static_cast<int32_t>(size)) != size || !stream.good)
        return fail(0, "the stream failed inside the record");
    const std::byte* p = raw.data();
    std::array<float, 8> floats{};
    // The floats follow the leading 4-byte value: index 2, the charge, sits at 4 + 4 * 2 = 12. One
    // infinite or NaN value refuses the whole record.
    for (size_t i = 0; i < floats.size(); ++i) {
        floats[i] = bytes::LoadF32(p + 4 + 4 * i);
        if (!std::isfinite(floats[i]))
            return fail(4 + 4 * static_cast<int64_t>(i), "a value that is not a finite number");
    }
    const int32_t spellKey = bytes::LoadI32(p + 36);
    const int32_t readCount = bytes::LoadI32(p + 40);
    if (spellKey < kNoSpellKey)
        return fail(36, "spell key " + std::to_string(spellKey) + ", expected -1 or a key");

    savedValue = bytes::LoadI32(p);
    wear.condition = floats[0];
    wear.maxCondition = floats[1];
    charge = floats[2];
    maxCharge = floats[3];
    rechargeRate = floats[4];
    weight = floats[5];
    price = floats[6];
    value9 = floats[7];
    // Saves made while an item text could give a negative count still load.
    count = std::max(readCount, 0);
    spellCapacity = bytes::LoadI32(p + 44);
    ReadOwn(std::span<const std::byte>(raw).subspan(kBaseSavedSize));
    // A key that no longer resolves leaves the item without a spell; the price stays as saved.
    CSpell* found = nullptr;
    if (spellKey != kNoSpellKey)
        if (CSpellManager* spells = SpellManagerOf(*this))
            found = dynamic_cast<CSpell*>(spells->FindInstant(spellKey));
    // HoldSpell is used instead of SetSpell, which would add the spell's price on top of the saved
    // one. A null result also drops any spell the item held before.
    HoldSpell(found);
    return true;
}

// Starts the item unworn and fully charged. The price is overwritten, so this has to run before
// SetSpell, or the spell's share of the price is lost. Count, savedValue and the spell are left
// alone.
void CItem::InitFromRecord(const SItemPrototype& record) {
    wear.condition = record.durability;
    wear.maxCondition = record.durability;
    charge = record.charge;
    maxCharge = record.charge;
    rechargeRate = kBuiltRechargeRate;
    weight = record.weight;
    price = record.price;
    value9 = record.value9;
    spellCapacity = record.spellCapacity;
}

// Floats are compared exactly. Count and recharge rate take no part, so stacks of different size
// can be equal. EqualsOwn comes last, when the kinds are known to match.
bool CItem::IsEqual(const CItem& other) const {
    if (&other == this)
        return true;
    return kind == other.kind && savedValue == other.savedValue && wear.condition == other.wear.condition &&
           wear.maxCondition == other.wear.maxCondition && charge == other.charge && maxCharge == other.maxCharge &&
           weight == other.weight && price == other.price && value9 == other.value9 &&
           spellCapacity == other.spellCapacity && SameSpells(spell, other.spell) && EqualsOwn(other);
}

// Overwrites the target with this item's state, whatever the size of this stack, as a single item.
// Returns 0 with the target untouched if the kinds differ, and 1 at once for a copy onto itself,
// which Destroy would otherwise strip of its spell.
int CItem::CopyInto(CItem& target, CSpellManager* spells) const {
    if (target.kind != kind)
        return 0;
    if (&target == this)
        return 1;
    target.Destroy();
    target.savedValue = savedValue;
    target.wear.condition = wear.condition;
    target.wear.maxCondition = wear.maxCondition;
    target.charge = charge;
    target.maxCharge = maxCharge;
    target.rechargeRate = rechargeRate;
    target.weight = weight;
    target.price = price;
    target.value9 = value9;
    target.spellCapacity = spellCapacity;
    // The target gets its own clone, not a share in this spell. Without a spell manager it gets
    // none, though the price is still copied whole.
    CSpell* copy = spell && spells ? spell->Clone(*spells) : nullptr;
    target.AttachSpell(copy);
    target.count = 1;
    CopyOwnInto(target);
    return 1;
}

// The position counts within the table of the item's own kind, so the kind must choose the table.
// Spell items and unlisted kinds have no record here and give null.
const SItemPrototype* CItem::GetRecord() const {
    const CItemDatabase& database = GetItemDatabase();
    const int32_t position = GetPrototypePosition();
    switch (kind) {
    case itemkind::kWeapon:
        return database.GetWeapon(position);
    case itemkind::kArmor:
        return database.GetArmor(position);
    case itemkind::kQuickItem:
        return database.GetQuickItem(position);
    case itemkind::kLoot:
        return database.GetLoot(position);
    case itemkind::kQuestItem:
        return database.GetQuestItem(position);
    default:
        return nullptr;
    }
}

int32_t CItem::GetSubtype() const {
    const SItemPrototype* record = GetRecord();
    if (!record)
        return kNoSubtype;
    if (const auto* weapon = dynamic_cast<const SWeaponPrototype*>(record))
        return weapon->value21;
    if (const auto* quick = dynamic_cast<const SQuickItemPrototype*>(record))
        return quick->subtype;
    if (const auto* quest = dynamic_cast<const SQuestItemPrototype*>(record))
        return quest->questValue;
    if (const auto* loot = dynamic_cast<const SLootPrototype*>(record))
        return loot->lootType;
    // Armour keeps its protection in tag 21: its first word is the scale.
    const auto* armor = static_cast<const SArmorPrototype*>(record);
    // The bits are taken over unconverted: a float scale of 1.0 comes out as 0x3f800000. The
    // static cast above relies on GetRecord giving only the five record types, four of them ruled
    // out by now.
    return std::bit_cast<int32_t>(armor->mainProtection.scale);
}

// The kind is tested first because another kind's position would pick an unrelated weapon from the
// table.
int32_t CItem::GetWeaponClass() const {
    if (kind != itemkind::kWeapon)
        return -1;
    const SWeaponPrototype* weapon = GetItemDatabase().GetWeapon(GetPrototypePosition());
    return weapon ? weapon->itemClass : -1;
}

// Fills the whole array in either case: the prototype's values for a weapon with a record, zeros
// for anything else.
void CItem::GetWeaponDamage(std::array<float, 7>& out) const {
    const SWeaponPrototype* weapon = GetItemDatabase().GetWeapon(GetPrototypePosition());
    if (kind == itemkind::kWeapon && weapon)
        out = weapon->damageByKind;
    else
        out.fill(0.0f);
}

int32_t CItem::GetArmorPosition() const {
    if (kind != itemkind::kArmor)
        return -1;
    const SArmorPrototype* armor = GetItemDatabase().GetArmor(GetPrototypePosition());
    return armor ? armor->itemClass : -1;
}

// Position 2 gives layer 2 and position 3 gives layer 1. Items that are not armour report position
// -1 and also get 1.
int32_t CItem::GetArmorLayer() const {
    const int32_t position = GetArmorPosition();
    return position >= 0 && position < kFirstLowerArmorPosition ? 2 : 1;
}

// Swaps the spell and its share of the price: an item at 100 with a spell of 30 that takes one of
// 50 ends at 120. The old price is subtracted first, since HoldSpell may end the old spell.
CSpell* CItem::SetSpell(CSpell* newSpell) {
    if (newSpell == spell)
        return spell;
    if (spell)
        price -= spell->price;
    HoldSpell(newSpell);
    if (spell)
        price += spell->price;
    return spell;
}

// Leaves the price alone, for callers such as CopyInto whose price is already settled.
void CItem::AttachSpell(CSpell* newSpell) {
    if (newSpell != spell)
        HoldSpell(newSpell);
}

void CItem::HoldSpell(CSpell* newSpell) {
    // The new spell is held before the old one goes: they may be one and the same.
    if (newSpell)
        ++newSpell->refCount;
    CSpell* old = spell;
    spell = newSpell;
    if (old)
        old->Release();
}

// Makes the copy in the same manager as this item, so an item without an owner cannot be
// duplicated and gives null. No hold is taken for the caller on the copy returned.
CItem* CItem::Duplicate(CSpellManager* spells) {
    CBaseManager* manager = GetOwner();
    if (!manager)
        return nullptr;
    auto* copy = dynamic_cast<CItem*>(manager->RegisterInstant(kind));
    if (!copy)
        return nullptr;
    if (!CopyInto(*copy, spells)) {
        // A hold is taken first so that Release has one to give back when the failed copy is
        // dropped.
        ++copy->refCount;
        copy->Release();
        return nullptr;
    }
    return copy;
}

// Adds plain pointers without taking holds, so the items and spells must be kept alive elsewhere
// while the lists are in use.
void AppendItemWithSpell(std::vector<CItem*>& items, std::vector<CSpell*>& spells, CItem* item) {
    if (!item)
        return;
    items.push_back(item);
    if (CSpell* spell = item->GetSpell())
        spells.push_back(spell);
}

// ---- Picture and texture names ------------------------------------------------

namespace {

// A missing record still yields a printable name: -1 through "qitem%04d" becomes "qitem-001".
int32_t PictureNumberOf(const SItemPrototype* record) {
    return record ? record->pictureNumber : kNoPictureNumber;
}

// What a construction part teaches: its part kind and the position of the
// prototype (or rune) in the table of that kind. Loot of other types answers
// its own loot type.
struct SLootPart {
    int32_t lootType = 0;
    int32_t partKind = 0;
    int32_t partIndex = 0;
};

// The item's own loot fields win over its prototype's. With neither, all three values are 0.
SLootPart LootPartOf(const CItem& item) {
    if (const auto* loot = dynamic_cast<const CItemLoot*>(&item))
        return {loot->lootType, loot->partKind, loot->partIndex};
    if (const auto* record = dynamic_cast<const SLootPrototype*>(item.GetRecord()))
        return {record->lootType, record->partKind, record->partIndex};
    return {};
}

// "%s_%.2d.%d" of a weapon or armour prototype a construction part teaches.
std::string PartTextureName(const char* abbreviation, const SItemPrototype* record) {
    // The abbreviation must not be null; an empty one means the class has no name. With "ab",
    // picture 3 and variant 1 the result is "ab_03.1".
    if (!record || *abbreviation == '\0')
        return {};
    return Printf("%s_%.2d.%d", abbreviation, record->pictureNumber, record->textureVariant);
}

std::string WeaponPictureName(const SWeaponPrototype* weapon) {
    const char* abbreviation = weapon ? GetWeaponAbbreviation(weapon->itemClass) : "";
    return *abbreviation ? Printf("initwe%s%dweapon", abbreviation, weapon->pictureNumber) : std::string();
}

std::string ArmorPictureName(const SArmorPrototype* armor) {
    const char* abbreviation = armor ? GetArmorAbbreviation(armor->itemClass) : "";
    return *abbreviation ? Printf("initar%s%darmor", abbreviation, armor->pictureNumber) : std::string();
}

} // namespace

std::string CItem::GetTextureName() const {
    switch (kind) {
    case itemkind::kWeapon:
        return FormatWeaponTextureName(GetPrototypePosition(), GetMaterialPosition());
    case itemkind::kArmor:
        return FormatArmorTextureName(GetPrototypePosition(), GetMaterialPosition());
    default:
        return {};
    }
}

std::string CItem::GetPictureTexture() const {
    const CItemDatabase& database = GetItemDatabase();
    switch (kind) {
    case itemkind::kWeapon:
    case itemkind::kArmor:
        return "unhuma" + GetTextureName();
    case itemkind::kQuickItem: {
        const SItemPrototype* record = GetRecord();
        const int32_t picture = PictureNumberOf(record);
        // The null test comes first, as the material group is read from the record. Picture 12
        // gives "qitem0012" without a material group and "qitem0012.uq" when the material is not
        // found.
        if (!record || EqualsNoCase(record->materialGroup, "none"))
            return Printf("qitem%04d", picture);
        const SItemMaterial* material = database.GetMaterial(GetMaterialPosition());
        return Printf("qitem%04d.%s", picture, material ? material->textureWord.c_str() : kNoMaterialWord);
    }
    case itemkind::kQuestItem:
        return Printf("quitem%04d", PictureNumberOf(GetRecord()));
    case itemkind::kSpellItem: {
        const CSpell* carried = GetSpell();
        if (!carried)
            return {};
        const SSpellPrototype* prototype = carried->GetPrototype();
        return Printf("spell%04d", prototype ? prototype->pictureNumber : kNoPictureNumber);
    }
    case itemkind::kLoot: {
        const SLootPart part = LootPartOf(*this);
        // For material loot the part index itself is the number in the name, and no table is
        // consulted.
        if (part.lootType == SLootPrototype::kMaterialLoot)
            return Printf("material%04d", part.partIndex);
        if (part.lootType != SLootPrototype::kConstructionPart)
            return Printf("litem%04d", PictureNumberOf(GetRecord()));
        switch (part.partKind) {
        case kWeaponPart: {
            const SWeaponPrototype* weapon = database.GetWeapon(part.partIndex);
            return PartTextureName(weapon ? GetWeaponAbbreviation(weapon->itemClass) : "", weapon);
        }
        case kArmorPart: {
            const SArmorPrototype* armor = database.GetArmor(part.partIndex);
            return PartTextureName(armor ? GetArmorAbbreviation(armor->itemClass) : "", armor);
        }
        // A quick item part is named by picture alone, without the material word a finished quick
        // item may carry.
        case kQuickItemPart: {
            const SQuickItemPrototype* quick = database.GetQuickItem(part.partIndex);
            return quick ? Printf("qitem%04d", quick->pictureNumber) : std::string();
        }
        case kSpellPart: {
            const SSpellPrototype* prototype = GetSpellDatabase().GetPrototype(part.partIndex);
            return prototype ? Printf("prototype%04d", prototype->pictureNumber) : std::string();
        }
        case kRunePart:
            return Printf("modifier%04d", part.partIndex);
        default:
            return {};
        }
    }
    default:
        return {};
    }
}

// Chooses by kind as GetPictureTexture does, but prints numbers without padding and ignores
// material and variant: quick item picture 12 gives "initqi12item".
std::string CItem::GetPictureName() const {
    const CItemDatabase& database = GetItemDatabase();
    switch (kind) {
    case itemkind::kWeapon:
        return WeaponPictureName(database.GetWeapon(GetPrototypePosition()));
    case itemkind::kArmor:
        return ArmorPictureName(database.GetArmor(GetPrototypePosition()));
    case itemkind::kQuickItem:
        return Printf("initqi%ditem", PictureNumberOf(GetRecord()));
    case itemkind::kQuestItem:
        return Printf("initqu%ditem", PictureNumberOf(GetRecord()));
    // Spell items share one fixed name whatever spell they carry, even none; spell and rune parts
    // below use it too.
    case itemkind::kSpellItem:
        return "initqi1item";
    case itemkind::kLoot: {
        const SLootPart part = LootPartOf(*this);
        if (part.lootType == SLootPrototype::kMaterialLoot)
            return Printf("initlimt%ditem", part.partIndex);
        if (part.lootType != SLootPrototype::kConstructionPart)
            return Printf("initlitr%ditem", PictureNumberOf(GetRecord()));
        switch (part.partKind) {
        case kWeaponPart:
            return WeaponPictureName(database.GetWeapon(part.partIndex));
        case kArmorPart:
            return ArmorPictureName(database.GetArmor(part.partIndex));
        case kQuickItemPart: {
            const SQuickItemPrototype* quick = database.GetQuickItem(part.partIndex);
            return quick ? Printf("initqi%ditem", quick->pictureNumber) : std::string();
        }
        case kSpellPart:
        case kRunePart:
            return "initqi1item";
        default:
            return {};
        }
    }
    default:
        return {};
    }
}
