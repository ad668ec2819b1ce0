#pragma once

// The item database ("items.idb" inside the database archive): the materials
// and the prototypes of weapons, armour, quick items, quest items and loot
// from which every item is built.
//
// Byte layout of "items.idb" (a tagged record archive; see core/TaggedArchive.h):
//   main record
//     tag 1 materials, 2 weapons, 3 armour, 4 quick items, 5 quest items,
//     6 loot: one tag-1 record per row, in order.
//   material row: 0 name, 1 group, 2 texture word (texts), 3 index (i32),
//     4 unit price, 5 weight factor, 6 charge bonus (f32), 7 capacity bonus
//     (i32), 8 durability factor (f32), 9 (4 bytes), 10 damage factor (f32),
//     11 protection factors (7 x f32), 12 (i32), 13 stages (i32).
//   prototype row, common part: 0 name, 1 category (texts), 2 class (i32),
//     3 material group (text), 4 (4 bytes), 5 picture number, 6 texture
//     variant (i32), 7 price, 8 weight, 9 value 9, 10 charge (f32), 11 spell
//     capacity (i32), 12 durability (f32), 13 material units (u32), 14 stages
//     (i32), 15 equipment flag (1 byte).
//   weapon: 21 (i32), 22 (8 bytes), 27 (3 bytes), 28 bonus bytes (8 bytes),
//     29 attack, 30 defence, 23 range, 24 minimum damage, 25 damage spread
//     (f32), 26 damage by kind (7 x f32).
//   armour: 21 main and 22 side protection (9 x 4 bytes: f32 scale, 7 x f32
//     per damage kind, i32 flag word), 23 figure flag (1 byte), 24 layer
//     order (i32), 25 (3 bytes), 26 (8 bytes).
//   quick item: 21 subtype, 22 item value, 23, 24 (i32), 25 spell text,
//     26 bonus bytes (3 bytes), 27 (8 bytes).
//   quest item: 21 quest value (i32), 22 texts (a record of tag-1 texts).
//   loot: 21 loot type, 22 part kind, 23 part index (i32).
// An absent field reads as zero bytes (a text as empty); an absent table
// leaves its table empty.

#include "core/ClassId.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CTaggedArchive;

// Kind codes of the item classes; a prototype answers the code of the items
// made from it.
namespace itemkind {
constexpr ETypeID kWeapon = 0x3004;
constexpr ETypeID kArmor = 0x3005;
constexpr ETypeID kQuickItem = 0x3006;
constexpr ETypeID kLoot = 0x3007;
constexpr ETypeID kSpellItem = 0x3008;
constexpr ETypeID kQuestItem = 0x3009;
} // namespace itemkind

constexpr size_t kDamageKindCount = 7;

struct SItemMaterial {
    std::string name;        // 0: key of the material index
    std::string group;       // 1: matched without case against a prototype's material group
    std::string textureWord; // 2
    int32_t index = 0;       // 3: the material's own position; the low half of an item's record word
    float unitPrice = 0.0f;  // 4
    float weightFactor = 0.0f;
    float chargeBonus = 0.0f;
    int32_t capacityBonus = 0;
    float durabilityFactor = 0.0f;
    std::array<uint8_t, 4> value9{};
    float damageFactor = 0.0f; // 10: multiplies a weapon's minimum damage and spread
    std::array<float, kDamageKindCount> protectionFactors{};
    int32_t value12 = 0;
    int32_t stages = 0; // 13: bit i: stocked by the camp trader at stage i

    void Exchange(CTaggedArchive& archive);
};

// The part every prototype shares. Rows keep the order of the file: an item
// names its prototype by position, so positions must survive a reload.
struct SItemPrototype {
    virtual ~SItemPrototype() = default;
    virtual ETypeID GetKind() const = 0;

    std::string name;          // 0
    std::string category;      // 1: "wand" marks the wands among the quick items
    int32_t itemClass = 0;     // 2: weapon class 0..6 or armour body position 0..6
    std::string materialGroup; // 3: "none": the item takes no material
    std::array<uint8_t, 4> value4{};
    int32_t pictureNumber = 0;  // 5
    int32_t textureVariant = 0; // 6
    // Never filled by the file; item names read the first entry of the first.
    std::vector<std::string> textList1;
    float price = 0.0f; // 7
    float weight = 0.0f;
    float value9 = 0.0f;
    float charge = 0.0f;
    int32_t spellCapacity = 0; // 11
    float durability = 0.0f;
    uint32_t materialUnits = 0; // 13
    std::vector<std::string> textList2;
    int32_t stages = 0;        // 14
    uint8_t equipmentFlag = 1; // 15: 0 = never equipment; an absent field reads as 0

protected:
    void ExchangeCommon(CTaggedArchive& archive);
};

// Weapon classes 5 and 6 shoot; they show their range instead of a defence.
struct SWeaponPrototype : SItemPrototype {
    ETypeID GetKind() const override { return itemkind::kWeapon; }

    int32_t value21 = 0;
    std::array<uint8_t, 8> value22{};
    std::array<uint8_t, 3> value27{};
    std::array<uint8_t, 8> bonusBytes{}; // 28: byte 0 melee skill, byte 1 bow skill
    float attack = 0.0f;                 // 29
    float defence = 0.0f;                // 30
    float range = 0.0f;                  // 23
    float minDamage = 0.0f;              // 24
    float damageSpread = 0.0f;           // 25
    std::array<float, kDamageKindCount> damageByKind{};

    void Exchange(CTaggedArchive& archive);
};

// One stored protection array: nine 4-byte values.
struct SArmorProtection {
    float scale = 0.0f;
    std::array<float, kDamageKindCount> values{};
    int32_t flags = 0;
};

struct SArmorPrototype : SItemPrototype {
    ETypeID GetKind() const override { return itemkind::kArmor; }

    SArmorProtection mainProtection; // 21: the first body part the position covers
    SArmorProtection sideProtection; // 22: the further body parts
    uint8_t figureFlag = 0;          // 23
    int32_t layerOrder = 0;          // 24
    std::array<uint8_t, 3> value25{};
    std::array<uint8_t, 8> value26{};

    void Exchange(CTaggedArchive& archive);
};

struct SQuickItemPrototype : SItemPrototype {
    static constexpr int32_t kChargedSubtype = 5;
    static constexpr int32_t kScrollSubtype = 8;

    ETypeID GetKind() const override { return itemkind::kQuickItem; }

    int32_t subtype = 0;   // 21
    int32_t itemValue = 0; // 22
    int32_t value23 = 0;
    int32_t value24 = 0;
    std::string spellText; // 25: the spell a scroll carries
    std::array<uint8_t, 3> bonusBytes{};
    std::array<uint8_t, 8> value27{};

    void Exchange(CTaggedArchive& archive);
};

struct SQuestItemPrototype : SItemPrototype {
    ETypeID GetKind() const override { return itemkind::kQuestItem; }

    int32_t questValue = 0;         // 21: the argument of the item's use action
    std::vector<std::string> texts; // 22

    void Exchange(CTaggedArchive& archive);
};

struct SLootPrototype : SItemPrototype {
    static constexpr int32_t kPlainLoot = 0;
    static constexpr int32_t kMaterialLoot = 1;
    static constexpr int32_t kConstructionPart = 2;

    ETypeID GetKind() const override { return itemkind::kLoot; }

    int32_t lootType = 0;  // 21
    int32_t partKind = 0;  // 22: 0 weapon, 1 armour, 2 quick item, 3 spell, 4 rune
    int32_t partIndex = 0; // 23

    void Exchange(CTaggedArchive& archive);
};

// Rows in file order with an exact-name index; a later row takes a shared
// name over, while each row stays reachable by position.
template <typename T> class CItemTable {
public:
    const T* Find(std::string_view name) const {
        const auto it = index.find(std::string(name));
        return it == index.end() ? nullptr : &rows[static_cast<size_t>(it->second)];
    }
    const T* Get(int32_t position) const {
        return position >= 0 && static_cast<size_t>(position) < rows.size() ? &rows[static_cast<size_t>(position)]
                                                                            : nullptr;
    }
    int32_t GetSize() const { return static_cast<int32_t>(rows.size()); }
    // -1 when the record does not lie in this table.
    int32_t GetPosition(const T* record) const {
        if (rows.empty() || record < rows.data() || record >= rows.data() + rows.size())
            return -1;
        return static_cast<int32_t>(record - rows.data());
    }

    void Reindex() {
        index.clear();
        for (size_t i = 0; i < rows.size(); ++i)
            index[rows[i].name] = static_cast<int32_t>(i);
    }

    std::vector<T> rows;

private:
    std::unordered_map<std::string, int32_t> index;
};

// Values of an item built from a prototype and a material, as the item
// constructor composes them.
// units x unit price + the prototype's price; the prototype's price alone
// without material.
float ComposeItemPrice(const SItemPrototype& prototype, const SItemMaterial* material);
// Minimum damage and spread, both scaled by the material's damage factor.
std::array<float, 2> ComposeWeaponDamage(const SWeaponPrototype& weapon, const SItemMaterial& material);

// CItemDatabase: the one global, read-only set of item records
// (GetItemDatabase). Loaded at start-up and again whenever the session
// reloads its databases; a load replaces every table at once, so nothing may
// keep a record pointer across a load: items keep positions (their record
// word) instead.
class CItemDatabase {
public:
    static constexpr const char* kEntryName = "items.idb";

    // Reads "items.idb" from the archive resourcesPath + fileName; returns 1.
    // A missing archive, a missing entry or a damaged entry end the program.
    int32_t Load(const std::string& resourcesPath, const std::string& fileName);
    // Reads the bytes of an "items.idb" entry. A damaged structure ends the
    // program with "Can't open items database" and what is wrong, naming the
    // source, before any table is changed.
    int32_t LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName = kEntryName);
    // Runs the tables' exchange in the archive's mode; reading leaves the
    // name indexes to Reindex.
    void Exchange(CTaggedArchive& archive);
    void Reindex();
    void Clear();

    const SItemMaterial* FindMaterial(std::string_view name) const { return materials.Find(name); }
    const SWeaponPrototype* FindWeapon(std::string_view name) const { return weapons.Find(name); }
    const SArmorPrototype* FindArmor(std::string_view name) const { return armor.Find(name); }
    const SQuickItemPrototype* FindQuickItem(std::string_view name) const { return quickItems.Find(name); }
    const SQuestItemPrototype* FindQuestItem(std::string_view name) const { return questItems.Find(name); }
    const SLootPrototype* FindLoot(std::string_view name) const { return loot.Find(name); }

    const SItemMaterial* GetMaterial(int32_t position) const { return materials.Get(position); }
    const SWeaponPrototype* GetWeapon(int32_t position) const { return weapons.Get(position); }
    const SArmorPrototype* GetArmor(int32_t position) const { return armor.Get(position); }
    const SQuickItemPrototype* GetQuickItem(int32_t position) const { return quickItems.Get(position); }
    const SQuestItemPrototype* GetQuestItem(int32_t position) const { return questItems.Get(position); }
    const SLootPrototype* GetLoot(int32_t position) const { return loot.Get(position); }

    int32_t GetMaterialCount() const { return materials.GetSize(); }
    int32_t GetWeaponCount() const { return weapons.GetSize(); }
    int32_t GetArmorCount() const { return armor.GetSize(); }
    int32_t GetQuickItemCount() const { return quickItems.GetSize(); }
    int32_t GetQuestItemCount() const { return questItems.GetSize(); }
    int32_t GetLootCount() const { return loot.GetSize(); }

    // Public so that tools and tests can fill a database and write it.
    CItemTable<SItemMaterial> materials;
    CItemTable<SWeaponPrototype> weapons;
    CItemTable<SArmorPrototype> armor;
    CItemTable<SQuickItemPrototype> quickItems;
    CItemTable<SQuestItemPrototype> questItems;
    CItemTable<SLootPrototype> loot;
};

CItemDatabase& GetItemDatabase();

// Weapon values by record word (prototype position in the high 16 bits,
// material position in the low 16 bits), for code that knows a weapon only by
// its word. A word whose prototype or material lies outside its table gives 0.
int32_t GetWeaponClassByIndex(int32_t recordWord);
// The first damage kind whose value is non-zero; 6 when all are zero.
int32_t GetWeaponDamageKind(int32_t recordWord);
float GetWeaponAttack(int32_t recordWord);
float GetWeaponDefence(int32_t recordWord);
float GetWeaponMinDamage(int32_t recordWord);
float GetWeaponMaxDamage(int32_t recordWord);
float GetWeaponWeight(int32_t recordWord);
