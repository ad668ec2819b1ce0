/*
 * Builds items from text, from table positions and by kind code, then checks them against the demo
 * databases that the fixture loads anew for each test. Expected positions are mostly looked up in
 * the same database rather than written as numbers, so records can be reordered without breaking
 * them. The error cases check both the fatal text and the state left behind, such as the spell
 * count and the constructor's manager.
 */
#include "items/ItemManager.h"

#include "tests/app/LogCapture.h"
#include "tests/items/ItemFixture.h"
#include "tests/support/FatalCatcher.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

class ItemManagerTest : public ItemTestBase {};

TEST_F(ItemManagerTest, FactoryMakesTheSixClassesByKindCode) {
    const struct {
        ETypeID kind;
        EClassId id;
    } rows[] = {{itemkind::kWeapon, EClassId::ItemWeapon},   {itemkind::kArmor, EClassId::ItemArmor},
                {itemkind::kQuickItem, EClassId::ItemQuick}, {itemkind::kLoot, EClassId::ItemLoot},
                {itemkind::kSpellItem, EClassId::ItemSpell}, {itemkind::kQuestItem, EClassId::ItemQuest}};
    // The class and the kind are checked apart: the first shows which C++ type was made, the
    // second that the object remembers the code it was asked for.
    for (const auto& row : rows) {
        CBaseObject* object = items.RegisterInstant(row.kind);
        ASSERT_NE(object, nullptr) << row.kind;
        EXPECT_EQ(object->GetClassId(), row.id);
        EXPECT_EQ(object->GetKind(), row.kind);
    }
    // Codes that match none of the six kinds give null instead of a default item, so callers have
    // to check the result.
    EXPECT_EQ(items.RegisterInstant(0x3003), nullptr);
    EXPECT_EQ(items.RegisterInstant(0x300A), nullptr);
}

TEST_F(ItemManagerTest, TextPiecesAreComparedInLowerCaseWithoutBlanks) {
    CItem* plain = Make("sword.iron");
    CItem* mixed = Make("  Sword . IRON ");
    // The record word joins prototype and material, so equal words show that blanks around the dot
    // and the capitals changed neither lookup.
    EXPECT_EQ(mixed->GetRecordWord(), plain->GetRecordWord());
    EXPECT_TRUE(mixed->IsEqual(*plain));
    EXPECT_EQ(plain->GetMaterialPosition(), GetItemDatabase().FindMaterial("iron")->index);
}

TEST_F(ItemManagerTest, MaterialLootCountComesFromTheBrackets) {
    // The bracket text becomes a count held between 0 and the int32 maximum. 99999999999 stops at
    // 2147483647 instead of wrapping, and the twenty-digit negative, too long even for 64 bits,
    // still ends at 0. Text that is no number gives 0, while a missing bracket gives 1.
    const struct {
        const char* text;
        int32_t count;
    } rows[] = {{"material.iron[5]", 5},
                {"material.iron[ 12 ]", 12},
                {"material.iron[x]", 0},
                {"material.iron", 1},
                {"material.iron[-3]", 0},
                {"material.iron[ -3 ]", 0},
                {"material.iron[99999999999]", std::numeric_limits<int32_t>::max()},
                {"material.iron[-99999999999999999999]", 0}};
    for (const auto& row : rows) {
        auto* loot = MakeAs<CItemLoot>(row.text);
        ASSERT_NE(loot, nullptr);
        EXPECT_EQ(loot->count, row.count) << row.text;
        EXPECT_EQ(loot->partIndex, GetItemDatabase().FindMaterial("iron")->index) << row.text;
        EXPECT_EQ(loot->GetSpell(), nullptr) << "the bracket of material loot is never a spell";
    }
}

TEST_F(ItemManagerTest, ABracketSpellIsCarriedAndPaidFor) {
    CItem* plain = Make("sword.iron");
    CItem* charmed = Make("sword.iron[firearrow{e}]");
    ASSERT_NE(charmed->GetSpell(), nullptr);
    // The item's price is the sum of shape and spell, so the expected value is taken from the
    // plain sword and needs no fixed number.
    EXPECT_FLOAT_EQ(charmed->price, plain->price + charmed->GetSpell()->price);
    // A scroll's own spell text wins over the bracket, and its price stays the shape's.
    CItem* scroll = Make("healing scroll[firearrow]");
    ASSERT_NE(scroll->GetSpell(), nullptr);
    EXPECT_EQ(scroll->GetSpell()->GetPrototype()->code, "heal");
    EXPECT_FLOAT_EQ(scroll->price, 25.0f);
    // A bracket that is no spell leaves the item without one.
    EXPECT_EQ(Make("sword.iron[nothing]")->GetSpell(), nullptr);
}

TEST_F(ItemManagerTest, ConstructionPartsTeachTheSecondPiece) {
    auto* part = MakeAs<CItemLoot>("instruction weapon.Axe");
    // The text says "Axe" but the lookup uses "axe", so the second piece is lowered before the
    // search as well.
    EXPECT_EQ(part->partIndex, GetItemDatabase().weapons.GetPosition(GetItemDatabase().FindWeapon("axe")));
    EXPECT_EQ(part->GetMaterialPosition(), 0);
    // An unknown name is not fatal here: the part is still made and holds -1 as its index.
    EXPECT_EQ(MakeAs<CItemLoot>("instruction weapon.nothing")->partIndex, -1);
    EXPECT_EQ(MakeAs<CItemLoot>("instruction armor.helmet")->partIndex,
              GetItemDatabase().armor.GetPosition(GetItemDatabase().FindArmor("helmet")));
}

TEST_F(ItemManagerTest, SpellContainersCarryTheirSpellOrAreNotMade) {
    CItem* item = Make("spell container[heal]");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetClassId(), EClassId::ItemSpell);
    ASSERT_NE(item->GetSpell(), nullptr);
    // One reference means that the container is the spell's only holder.
    EXPECT_EQ(item->GetSpell()->refCount, 1);

    // Taken before the failing calls, so that the check below can show that neither of them left a
    // spell behind in the manager.
    const int32_t spellsBefore = spells.GetCount();
    {
        CLogCapture log;
        EXPECT_EQ(items.CreateItemFromText("spell container[nothing]"), nullptr);
        EXPECT_EQ(items.CreateSpellContainer("nothing", &spells), nullptr);
        std::string said;
        // The message may arrive in several pieces, so they are joined before the search.
        for (const std::string& line : log.received)
            said += line;
        EXPECT_NE(said.find("Spell container \"nothing\": no spell made"), std::string::npos) << said;
    }
    EXPECT_EQ(spells.GetCount(), spellsBefore);

    CItem* direct = items.CreateSpellContainer("firearrow{e}", &spells);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(direct->GetSpell(), nullptr);
    EXPECT_FLOAT_EQ(direct->price, direct->GetSpell()->price) << "the container itself is free";
}

TEST_F(ItemManagerTest, DataErrorsInItemTextsAreFatal) {
    // The message quotes the first piece after lowering, "nothing", whereas the shape and material
    // errors below quote the item text.
    EXPECT_EQ(FatalTextOf([&] { items.CreateItemFromText("Nothing.iron"); }),
              "Can't find prototype for item \"nothing\".\n");
    EXPECT_EQ(FatalTextOf([&] { items.CreateItemFromText("sword"); }),
              "Can't create item \"sword\".\nCheck shape and material names\n");
    EXPECT_EQ(FatalTextOf([&] { items.CreateItemFromText("sword.cloud"); }),
              "Can't create item \"sword.cloud\".\nCheck shape and material names\n");
    // The release has to happen on the failing path too, since all three calls above ended in a
    // fatal error.
    EXPECT_EQ(constructor.GetManager(), nullptr) << "the constructor lets the manager go";
}

TEST_F(ItemManagerTest, CreateItemBuildsFromPositions) {
    const CItemDatabase& db = GetItemDatabase();
    const int32_t sword = db.weapons.GetPosition(db.FindWeapon("sword"));
    const int32_t steel = db.materials.GetPosition(db.FindMaterial("steel"));
    CItem* item = items.CreateItem(itemkind::kWeapon, sword, steel, 4242);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetKey(), 4242);
    EXPECT_TRUE(item->IsEqual(*Make("sword.steel")));
    // The material count is one past the last valid position, the smallest value that must be
    // refused.
    EXPECT_EQ(items.CreateItem(itemkind::kWeapon, sword, db.GetMaterialCount()), nullptr)
        << "no weapon without its material";
    EXPECT_EQ(items.CreateItem(itemkind::kArmor, db.GetArmorCount(), steel), nullptr);
    CItem* first = items.CreateItem(itemkind::kQuickItem, 0xFFFF, 0);
    ASSERT_NE(first, nullptr) << "position 0xFFFF counts as 0";
    EXPECT_EQ(first->GetPrototypePosition(), 0);
}

TEST_F(ItemManagerTest, NameListsTakeTheSizeOfTheirTables) {
    // Fifty stale entries go in and the same vector is used for all four lists, so each call has
    // to set the size itself.
    std::vector<std::string> names(50, "x");
    CItemManager::GetWeaponNames(names);
    ASSERT_EQ(names.size(), static_cast<size_t>(GetItemDatabase().GetWeaponCount()));
    EXPECT_EQ(names.front(), "sword");
    CItemManager::GetMaterialNames(names);
    EXPECT_EQ(names.size(), static_cast<size_t>(GetItemDatabase().GetMaterialCount()));
    CItemManager::GetArmorNames(names);
    EXPECT_EQ(names.size(), static_cast<size_t>(GetItemDatabase().GetArmorCount()));
    CItemManager::GetQuickItemNames(names);
    EXPECT_EQ(names.size(), static_cast<size_t>(GetItemDatabase().GetQuickItemCount()));
}
