#pragma once

// An item manager outside any world, with the item constructor and the spell
// manager (and its constructor) that a party would give it, over the demo
// item and spell databases (loaded fresh for every test).

#include "items/Item.h"
#include "items/ItemConstructor.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellConstructor.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

#include <gtest/gtest.h>

#include <string>

class ItemTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        spells.Create();
        spellConstructor.Create();
        spells.SetConstructor(&spellConstructor);
        items.Create();
        constructor.Create();
        items.SetConstructor(&constructor);
        items.SetSpellManager(&spells);
    }
    void TearDown() override {
        items.Destroy();
        constructor.Destroy();
        spells.Destroy();
        spellConstructor.Destroy();
    }

    CItem* Make(const std::string& text) {
        CItem* item = items.CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item;
    }
    template <class T> T* MakeAs(const std::string& text) {
        auto* item = dynamic_cast<T*>(Make(text));
        EXPECT_NE(item, nullptr) << text << " is not of the expected class";
        return item;
    }

    CSpellManager spells;
    CSpellConstructor spellConstructor;
    CItemManager items;
    CItemConstructor constructor;
};
