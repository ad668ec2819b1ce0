#pragma once

// Item tests over the demo item and spell databases (loaded fresh for every
// test) and the item workshop a party would have.

#include "items/Item.h"
#include "items/ItemConstructor.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellConstructor.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "tests/support/ItemWorkshop.h"

#include <gtest/gtest.h>

#include <string>

// The databases load before the workshop is made from them.
struct SDemoItemDatabasesLoaded {
    SDemoItemDatabasesLoaded() { LoadDemoItemDatabases(); }
};

class ItemTestBase : public ::testing::Test, private SDemoItemDatabasesLoaded, protected SItemWorkshop {
protected:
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
};
