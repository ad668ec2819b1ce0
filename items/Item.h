#pragma once

// CItem: the root of the six item classes (weapon, armour, quick item,
// quest item, loot, spell item). An item is made, keyed and pooled by an
// item manager (a world's or a party's) and filled by the item constructor
// or by Read. It keeps only what can differ between two items of the same
// prototype; everything else is read from the item database through its
// record word (the root's saved value: prototype position in the high 16
// bits, material position in the low 16 bits), never through a kept record
// pointer, so an item survives a reload of the database.
//
// Saved form (little-endian, 4 bytes each): record word i32; durability,
// maximum durability, charge, maximum charge, recharge rate, weight, price,
// value 9 (f32); spell key i32 (-1 none); count i32; spell capacity i32;
// then the class's own fields (see ItemKinds.h). A count is never below 0:
// a stored negative one (written before that held) reads as 0.

#include "core/BaseObject.h"
#include "items/ItemWear.h"
#include "net/RefCounted.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <vector>

class CSpell;
class CSpellManager;
struct SItemPrototype;

// What using an item from a slot does: kind 0 is no action.
struct SItemUseAction {
    int32_t kind = 0;
    int32_t argument = 0;
    int32_t extra = 0;
};

// The key of the party item from which a world item was made.
struct CItemOwnerRef {
    int32_t partyItemKey = -1;
};

class CItem : public CBaseObject {
public:
    // Bytes of the saved form that every class shares.
    static constexpr int32_t kBaseSavedSize = 48;
    // What a built item regains of its maximum charge per update.
    static constexpr float kBuiltRechargeRate = 0.001f;

    CItem() = default;
    ~CItem() override;

    // Count 1, no spell; answers 1.
    int Create() override;
    // Releases the spell and the icon state.
    void Destroy() override;
    // Recharges; 1 when the charge changed.
    int Segment() override;
    // False (the item unchanged, GetReadError says why) for a short or damaged record.
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Takes the values of a composed record of the item's own class.
    virtual void InitFromRecord(const SItemPrototype& record);
    // Whether the two items may share a stack: count and recharge rate do not count.
    virtual bool IsEqual(const CItem& other) const;
    // 1 when the target (of the same kind) now is a copy of this item with
    // count 1 and its own clone of the spell made in `spells`; 0 when the kinds differ.
    virtual int CopyInto(CItem& target, CSpellManager* spells) const;
    virtual float GetPrice() const { return price; }
    // Weapons and armour: the piece's texture on a unit's figure; empty for
    // the other classes and for a word that selects no prototype or material.
    virtual std::string GetTextureName() const;
    // The prototypes' text lists are empty.
    virtual std::string GetRecordText() const { return {}; }
    // The texture and the figure of the item's picture in a panel; empty
    // where the item's records give none.
    virtual std::string GetPictureTexture() const;
    virtual std::string GetPictureName() const;
    virtual SItemUseAction GetUseAction() const { return {}; }

    // The prototype at the high half of the record word in the table of the
    // item's kind; null for spell items and positions beyond the table.
    const SItemPrototype* GetRecord() const;
    // The record's tag-21 field; 0x7fffffff without a record.
    int32_t GetSubtype() const;
    // Weapon class 0..6 of a weapon; -1 for any other item.
    int32_t GetWeaponClass() const;
    // The weapon record's damage by kind; zeros when the word selects no weapon.
    void GetWeaponDamage(std::array<float, 7>& out) const;
    // Body position 0..6 of an armour item; -1 for any other item.
    int32_t GetArmorPosition() const;
    // 2 for positions 0..2, 1 for all others.
    int32_t GetArmorLayer() const;

    // Swaps the carried spell, moving the price by the difference of their prices.
    CSpell* SetSpell(CSpell* newSpell);
    // Swaps the carried spell and leaves the price alone (a scroll's own spell).
    void AttachSpell(CSpell* newSpell);
    CSpell* GetSpell() { return spell; }
    const CSpell* GetSpell() const { return spell; }
    // A new item of the same kind in the same manager, filled by CopyInto; null when that fails.
    CItem* Duplicate(CSpellManager* spells);

    int32_t GetRecordWord() const { return savedValue; }
    int32_t GetPrototypePosition() const { return static_cast<int32_t>(static_cast<uint32_t>(savedValue) >> 16); }
    int32_t GetMaterialPosition() const { return static_cast<int32_t>(static_cast<uint32_t>(savedValue) & 0xFFFFu); }

    // The bytes of the saved form this class adds after the shared ones.
    virtual int32_t GetOwnSavedSize() const { return 0; }
    const std::string& GetReadError() const { return readError; }

    // The display state the interface keeps in the item; the item only releases it.
    CRefPtr<CRefCounted> iconState;
    // Durability (wear.condition) and maximum durability (wear.maxCondition).
    // A worn piece wears through it on hits; items have no wear divisor.
    SItemWear wear{-1.0f, -1.0f, 0};
    float charge = -1.0f;
    float maxCharge = -1.0f;
    float rechargeRate = -1.0f;
    float weight = -1.0f;
    float price = -1.0f;
    float value9 = -1.0f;
    int32_t spellCapacity = 0;
    int32_t count = 1;
    // The party item this world item was made from when a party member was
    // deployed (its key in the party's item manager); at most one per item.
    // Using or losing the world item is so booked on the party's stock.
    std::optional<CItemOwnerRef> ownerRef;

protected:
    // The class's own fields of the saved form, read from exactly GetOwnSavedSize bytes.
    virtual void WriteOwn(CStream& /*stream*/) const {}
    virtual void ReadOwn(std::span<const std::byte> /*bytes*/) {}
    virtual bool EqualsOwn(const CItem& /*other*/) const { return true; }
    virtual void CopyOwnInto(CItem& /*target*/) const {}

private:
    // Holds the new spell (or none) and releases the old one.
    void HoldSpell(CSpell* newSpell);

    CSpell* spell = nullptr;
    std::string readError;
};

// Appends a non-null item and, when it carries one, its spell (a unit
// gathers its slots so).
void AppendItemWithSpell(std::vector<CItem*>& items, std::vector<CSpell*>& spells, CItem* item);
