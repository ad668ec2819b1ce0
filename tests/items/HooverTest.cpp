// The loot gatherer: what a corpse yields (prototype loot, money, carried
// things, and a hero's equipment), that it yields it once, and the money
// draw's rounding and chance.

#include "items/Hoover.h"

#include "core/NamedValues.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "rules/UnitDatabase.h"
#include "tests/rules/UnitServerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// DrawAmount has two paths: equal or reversed bounds ignore the draw, while a real range scales
// the 32-bit draw over its width. For 0 to 10, the draw 0x80000000 lands just above 5 and is cut
// to 5. The draw 0xFFFFFFF0 must give 9, which needs more than float precision, since a float
// would round that draw up to 2^32 and yield 10.
TEST(HooverTest, MoneyAmountsRoundAndStayInTheirRange) {
    struct SRow {
        float low;
        float high;
        uint32_t draw;
        int32_t amount;
    };
    // Casting NaN or 3.0e9 straight to int32_t is undefined in C++, so the rows with these values
    // require DrawAmount to settle them before it converts.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SRow rows[] = {
        {2.5f, 2.5f, 12345u, 2},  // a single value rounds to the nearest, ties to even
        {3.5f, 3.5f, 12345u, 4},
        {7.0f, 3.0f, 0u, 7},      // a maximum not above the minimum gives the minimum
        {0.0f, 10.0f, 0u, 0},     // a range runs from its minimum to its maximum, cut toward zero ...
        {0.0f, 10.0f, 0xFFFFFFFFu, 10},
        {0.0f, 10.0f, 0xFFFFFFF0u, 9},
        {0.0f, 10.0f, 0x80000000u, 5},
        {-4.0f, -4.0f, 0u, -4},   // ... and the sum of both ranges is floored at 0 later
        {3.0e9f, 3.0e9f, 0u, std::numeric_limits<int32_t>::max()},
        {nan, nan, 0u, 0},
    };
    for (const SRow& row : rows) {
        SLootMoney range;
        range.minAmount = row.low;
        range.maxAmount = row.high;
        EXPECT_EQ(CHoover::DrawAmount(range, row.draw), row.amount) << row.low << ".." << row.high << " at " << row.draw;
    }
}

// Both limits are checked over 32768 rolls, because an off-by-one comparison would show only at an
// end: at 100 the roll 32767 must still pay, and at 0 the roll 0 must not.
TEST(HooverTest, AChanceOfHundredAlwaysPaysAndNoneNeverDoes) {
    for (int roll = 0; roll <= 32767; ++roll) {
        ASSERT_TRUE(CHoover::Pays(100.0f, roll)) << roll;
        ASSERT_FALSE(CHoover::Pays(0.0f, roll)) << roll;
    }
    // Half the rolls pay at fifty.
    int paid = 0;
    for (int roll = 0; roll <= 32767; ++roll)
        paid += CHoover::Pays(50.0f, roll) ? 1 : 0;
    // Half of 32768 rolls is 16384. The margin of 400, about 1.2 percent, leaves room for a coarse
    // scaling of the roll to percent.
    EXPECT_NEAR(paid, 16384, 400);
}

class HooverWorldTest : public UnitServerTest {
protected:
    // Returns a reference into the live unit database, so a test edits the prototype before it
    // gathers from a unit made from it. The name must exist there, as the index is used right
    // after the check.
    SUnitPrototype& Prototype(const std::string& name) {
        CUnitDatabase& units = GetUnitDatabase();
        const int32_t index = units.FindPrototypeIndex(name);
        EXPECT_GE(index, 0) << name;
        return units.prototypes[static_cast<size_t>(index)];
    }
    static std::string NameOf(const CBaseObject* object) {
        const auto* item = dynamic_cast<const CItem*>(object);
        const SItemPrototype* record = item ? item->GetRecord() : nullptr;
        return record ? record->name : std::string();
    }
    // Gives back the one reference per item that GatherLoot leaves with the caller. Call it for
    // the full list only: lootItems repeats pointers from that list without a reference of its
    // own.
    static void Release(std::vector<CBaseObject*>& items) {
        for (CBaseObject* item : items)
            item->Release();
        items.clear();
    }
    CHoover hoover;
};

TEST_F(HooverWorldTest, ACorpseYieldsItsPrototypesLootMoneyAndPackOnce) {
    SUnitPrototype& prototype = Prototype("townsman");
    prototype.lootItems = {"bread", "no such thing", "wolf pelt"};
    // The fields used here are the chance first and the minimum and maximum last. Both ranges pay
    // for certain and have equal bounds, so the sum is fixed at 3 + 4 = 7 whatever the random
    // draws are.
    prototype.lootMoneyA = {100.0f, 0, 3.0f, 3.0f};
    prototype.lootMoneyB = {100.0f, 0, 4.0f, 4.0f};
    CUnit* corpse = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CItem* potion = MakeQuickItem(0);
    ASSERT_EQ(corpse->AddQuickItem(potion), 0);
    CItem* pelt = MakeItem("wolf pelt");
    corpse->AddBackpackItem(pelt);

    std::vector<CBaseObject*> items;
    std::vector<CBaseObject*> lootItems;
    int32_t money = -1;
    ASSERT_TRUE(hoover.GatherLoot(world.GetItemManager(), *corpse, items, lootItems, money));
    EXPECT_EQ(money, 7);
    ASSERT_EQ(lootItems.size(), 2u) << "a text that names no item is skipped";
    EXPECT_EQ(NameOf(lootItems[0]), "bread");
    EXPECT_EQ(NameOf(lootItems[1]), "wolf pelt");
    // Compared by pointer, because the prototype's pelt and the carried pelt share a name but are
    // two objects. The order is part of the check: prototype loot, then quick items, then the
    // backpack.
    EXPECT_EQ(items, (std::vector<CBaseObject*>{lootItems[0], lootItems[1], potion, pelt}));
    for (const CBaseObject* item : items)
        EXPECT_EQ(item->refCount, 1) << NameOf(item) << ": the list holds each item once, the corpse none";
    EXPECT_EQ(corpse->GetQuickItem(0), nullptr);
    EXPECT_TRUE(corpse->backpack.empty());
    EXPECT_NE(corpse->flags & CHoover::kLootedFlag, 0u);

    std::vector<CBaseObject*> again;
    int32_t untouched = 12;
    // One vector can serve as both outputs here, since a looted corpse must add nothing to either
    // list.
    EXPECT_FALSE(hoover.GatherLoot(world.GetItemManager(), *corpse, again, again, untouched));
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(untouched, 12) << "a second gathering leaves the money output alone";
    Release(items);
}

// The unit's key decides: an id made by NameToId marks a hero, whose weapon and armour move into
// the list, while a unit made with key -1 keeps them on.
TEST_F(HooverWorldTest, OnlyAHeroGivesUpWhatItWears) {
    struct SRow {
        const char* what;
        int32_t key;
        bool givesEquipment;
    };
    const SRow rows[] = {{"an ordinary key", -1, false}, {"a persistent key", NameToId("Hoover Hero"), true}};
    Prototype("town_guard").lootMoneyA = {0.0f, 0, 5.0f, 5.0f};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* guard = MakeUnit("town_guard", {10.0f, 0.0f, 0.0f}, 0, row.key);
        ASSERT_EQ(IsNameId(guard->GetKey()), row.key != -1);
        CItem* weapon = GiveWeapon(guard, 0);
        // Finds the first filled armour position instead of assuming one; the loop ends at
        // kArmorPositions if the guard wears nothing, which the assertion below catches.
        int32_t worn = 0;
        while (worn < CUnit::kArmorPositions && !guard->GetArmor(worn))
            ++worn;
        ASSERT_LT(worn, CUnit::kArmorPositions) << "the guard wears its prototype's armour";
        CItem* armour = guard->GetArmor(worn);
        std::vector<CBaseObject*> items;
        std::vector<CBaseObject*> lootItems;
        // Starting at -1 tells a written 0 apart from an output that was not touched.
        int32_t money = -1;
        ASSERT_TRUE(hoover.GatherLoot(world.GetItemManager(), *guard, items, lootItems, money));
        EXPECT_EQ(money, 0) << "a chance of 0 never pays";
        const bool tookWeapon = std::find(items.begin(), items.end(), weapon) != items.end();
        EXPECT_EQ(tookWeapon, row.givesEquipment);
        EXPECT_EQ(guard->GetWeapon(0) == nullptr, row.givesEquipment);
        EXPECT_EQ(std::find(items.begin(), items.end(), armour) != items.end(), row.givesEquipment);
        EXPECT_EQ(guard->GetArmor(worn) == nullptr, row.givesEquipment);
        Release(items);
    }
}

} // namespace
