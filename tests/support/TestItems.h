#pragma once

// Items the tests can make, equip and recognise by the text that named
// them. Header only: the tests that include it link the world library.

#include "items/Item.h"
#include "items/ItemManager.h"

#include <string>

// An item the tests can make and equip.
class CTestItem : public CItem {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CTestItem"; }
    EClassId GetClassId() const override { return EClassId::ItemQuick; }
    void CopyTo(CItem& /*target*/, CSpellManager* /*spells*/) const override {}
    std::string text;
};

// Makes an item for every text; the demo prototypes' weapons become weapons.
class CTestItemManager : public CItemManager {
public:
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return new CTestItem; }
    CItem* CreateItemFromText(const std::string& text) override {
        auto* item = dynamic_cast<CTestItem*>(RegisterInstant(1));
        if (!item)
            return nullptr;
        item->text = text;
        item->condition = 100.0f;
        if (text == "short_sword" || text == "spear") {
            item->weaponClass = text == "spear" ? 3 : 0;
            item->reach = text == "spear" ? 2.0f : 1.0f;
            item->minDamage = 4.0f;
            item->damageRange = 4.0f;
            item->damageShares[0] = 1.0f;
        }
        return item;
    }
    CItem* CreateSpellContainer(CSpellManager* /*spells*/, const std::string& text) override {
        return CreateItemFromText("spell:" + text);
    }
};
