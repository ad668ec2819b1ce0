#pragma once

// CItemConstructor: builds every item made from the item database. A build
// is a protocol: set the manager, begin an item of a kind, set shape,
// material and spell, end; the item's values are composed from the shape
// and the material in one step at the end. A world (or a party) owns one;
// it is not a manager's object and is never saved. It holds the manager by
// a plain count (set and cleared without releasing), the item being built
// by a counted reference, and never holds the spell: the caller keeps it
// alive until the build ends.

#include "core/BaseObject.h"

#include <cstdint>

class CItem;
class CItemManager;
class CSpell;
struct SItemMaterial;
struct SItemPrototype;

class CItemConstructor : public CBaseObject {
public:
    CItemConstructor() = default;
    ~CItemConstructor() override;

    int Create() override;
    void Destroy() override;
    int Segment() override { return 0; }
    const char* GetClassName() const override { return "CItemConstructor"; }
    EClassId GetClassId() const override { return EClassId::ItemConstructor; }

    CItemManager* SetManager(CItemManager* newManager);
    CItemManager* GetManager() const { return manager; }

    // Registers a new item of the kind under the key (-1: the next free key)
    // and holds it; fatal when the manager makes none. Answers 1.
    int32_t BeginCreateItem(ETypeID kindCode, int32_t wantedKey = -1);
    int32_t SetShape(const SItemPrototype* prototype);
    int32_t SetMaterial(const SItemMaterial* newMaterial);
    int32_t SetSpell(CSpell* newSpell);
    void SetCount(int32_t newCount) { count = newCount; }
    int32_t GetCount() const { return count; }
    CSpell* GetSpell() const { return spell; }
    CItem* GetItem() const { return item; }

    // The finished item, handed over unheld; null (the item released, the
    // spell forgotten) when it cannot be built: no shape, a shape of another
    // table, or a weapon or armour without material.
    CItem* EndCreateItem();
    // Releases the item and forgets shape, material and spell; answers 1.
    int32_t CancelCreateItem();
    // The spell capacity and charge the item being built will have; false
    // for a weapon or armour without material.
    bool GetSpellLimits(float& capacity, float& itemCharge) const;

private:
    void ReleaseItem();
    bool Compose();

    CItemManager* manager = nullptr;
    const SItemMaterial* material = nullptr;
    const SItemPrototype* shape = nullptr;
    CItem* item = nullptr;
    CSpell* spell = nullptr;
    int32_t count = 1;
};
