#pragma once

// The six item classes. Each adds its own computed fields to CItem and the
// matching part of the saved form:
//   weapon: extra word i32, minimum damage, damage spread, range (f32)
//   armour: main protection (7 x f32), side protection (7 x f32)
//   quick, quest and spell items: item (quest) value i32
//   loot: loot type, part kind, part index (i32)

#include "items/Item.h"
#include "items/ItemDatabase.h"

#include <array>
#include <cstdint>

class CItemWeapon : public CItem {
public:
    void InitFromRecord(const SItemPrototype& record) override;
    const char* GetClassName() const override { return "CItemWeapon"; }
    EClassId GetClassId() const override { return EClassId::ItemWeapon; }
    int32_t GetOwnSavedSize() const override { return 16; }

    // One blow: the minimum plus a uniform share of the spread (both ends
    // reachable), drawn from the global generator.
    float RollDamage() const;

    // Kept in saved games; nothing gives it another value.
    int32_t extraWord = 0;
    float minDamage = -1.0f;
    float damageSpread = -1.0f;
    float range = -1.0f;

protected:
    void WriteOwn(CStream& stream) const override;
    void ReadOwn(std::span<const std::byte> bytes) override;
    bool EqualsOwn(const CItem& other) const override;
    void CopyOwnInto(CItem& target) const override;
};

class CItemArmor : public CItem {
public:
    void InitFromRecord(const SItemPrototype& record) override;
    const char* GetClassName() const override { return "CItemArmor"; }
    EClassId GetClassId() const override { return EClassId::ItemArmor; }
    int32_t GetOwnSavedSize() const override { return 56; }

    // Protection of the first covered body part and of the others, by damage kind.
    std::array<float, kDamageKindCount> mainProtection{};
    std::array<float, kDamageKindCount> sideProtection{};
    // ORed into the covered layers by the unit rules; not saved.
    int32_t mainFlags = 0;
    int32_t sideFlags = 0;

protected:
    void WriteOwn(CStream& stream) const override;
    void ReadOwn(std::span<const std::byte> bytes) override;
    bool EqualsOwn(const CItem& other) const override;
    void CopyOwnInto(CItem& target) const override;
};

// A potion, scroll (subtype 8) or charged item (subtype 5).
class CItemQuick : public CItem {
public:
    void InitFromRecord(const SItemPrototype& record) override;
    const char* GetClassName() const override { return "CItemQuick"; }
    EClassId GetClassId() const override { return EClassId::ItemQuick; }
    int32_t GetOwnSavedSize() const override { return 4; }

    int32_t itemValue = 0;

protected:
    void WriteOwn(CStream& stream) const override;
    void ReadOwn(std::span<const std::byte> bytes) override;
    bool EqualsOwn(const CItem& other) const override;
    void CopyOwnInto(CItem& target) const override;
};

// An item that only carries a spell (a unit's spell slots); built from the
// quick-item record "spell container".
class CItemSpell : public CItemQuick {
public:
    const char* GetClassName() const override { return "CItemSpell"; }
    EClassId GetClassId() const override { return EClassId::ItemSpell; }
};

class CItemQuest : public CItem {
public:
    static constexpr int32_t kUseQuestAction = 8;

    void InitFromRecord(const SItemPrototype& record) override;
    const char* GetClassName() const override { return "CItemQuest"; }
    EClassId GetClassId() const override { return EClassId::ItemQuest; }
    int32_t GetOwnSavedSize() const override { return 4; }
    SItemUseAction GetUseAction() const override { return {kUseQuestAction, questValue, 0}; }

    int32_t questValue = 0;

protected:
    void WriteOwn(CStream& stream) const override;
    void ReadOwn(std::span<const std::byte> bytes) override;
    bool EqualsOwn(const CItem& other) const override;
    void CopyOwnInto(CItem& target) const override;
};

class CItemLoot : public CItem {
public:
    void InitFromRecord(const SItemPrototype& record) override;
    const char* GetClassName() const override { return "CItemLoot"; }
    EClassId GetClassId() const override { return EClassId::ItemLoot; }
    int32_t GetOwnSavedSize() const override { return 12; }
    // Plain loot its own price; material its material's unit price; a
    // construction part the price of what it teaches; -1 for anything else.
    float GetPrice() const override;

    int32_t lootType = 0;
    int32_t partKind = 0;
    int32_t partIndex = 0;

protected:
    void WriteOwn(CStream& stream) const override;
    void ReadOwn(std::span<const std::byte> bytes) override;
    bool EqualsOwn(const CItem& other) const override;
    void CopyOwnInto(CItem& target) const override;
};
