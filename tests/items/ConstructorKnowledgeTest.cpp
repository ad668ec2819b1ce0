/*
 * Tests what a party's constructors know: the instructions, materials, spell prototypes and runes
 * that are taught to a knowledge object, saved to and read from a stream, and turned into finished
 * goods, recipe items, materials and spells. The fixture loads the shared demo databases, seeds
 * both random generators and owns the items produced, so a test teaches names, calls a Make method
 * and inspects the output vector. Later tests go below the goods to the material odds, the shuffle
 * of instructions, and the recipe and rune maps that have to be built before spells are generated
 * from them. Several tests edit rows of the global databases, and after adding rows they must
 * reindex before looking the new names up.
 */
#include "items/ConstructorKnowledge.h"

#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/Party.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "tests/support/DemoRuleDatabases.h"
#include "tests/support/SpellDatabaseWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Holds the state common to these tests: a created party for the knowledge to belong to, and the
// list that receives produced items and gives their references back at the end.
class ConstructorKnowledgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The databases are global and some tests change prices, categories or capacities in them,
        // so loading comes first in the set-up of each test.
        LoadDemoRuleDatabases();
        // Both generators get a fixed seed, because the code under test draws from shared state
        // and an earlier test would otherwise shift the results of a later one.
        CrtRand().Seed(7);
        GetIsaacRandom().InitWithSeed(7u);
        stock.Create();
    }
    void TearDown() override { Drop(made); }

    // Gives back one reference per item and empties the list. The Make methods append to the list,
    // so a test that counts a second batch has to drop the first one before it.
    static void Drop(std::vector<CItem*>& items) {
        for (CItem* item : items)
            item->Release();
        items.clear();
    }

    // Knows the sword and the axe (metal), the bow (wood), the jacket, a
    // potion, the fire scroll, two materials and the fire arrow with two runes.
    void Teach(CConstructorKnowledge& knowledge) const {
        // The order of the calls matters: the lists keep it, and tests rely on iron being material
        // entry 0, leather entry 1, and sword the first weapon.
        const CItemDatabase& items = GetItemDatabase();
        knowledge.AddWeaponInstruction(items.FindWeapon("sword"));
        knowledge.AddWeaponInstruction(items.FindWeapon("axe"));
        knowledge.AddWeaponInstruction(items.FindWeapon("bow"));
        knowledge.AddArmorInstruction(items.FindArmor("leather_jacket"));
        knowledge.AddQuickItemInstruction(items.FindQuickItem("healing potion"));
        knowledge.AddQuickItemInstruction(items.FindQuickItem("fire scroll"));
        knowledge.AddMaterialStock(items.FindMaterial("iron"), 20, 50);
        knowledge.AddMaterialStock(items.FindMaterial("leather"), 5, 8);
        knowledge.AddSpellPrototype(GetSpellDatabase().FindPrototype("firearrow"));
        knowledge.AddRune(GetSpellDatabase().FindRune("e"));
        knowledge.AddRune(GetSpellDatabase().FindRune("ff"));
    }

    // Copies the written record out of the stream, since the buffer belongs to a local stream that
    // is gone once the function returns.
    static std::vector<std::byte> Bytes(const CConstructorKnowledge& knowledge) {
        CMemoryStream stream;
        knowledge.Write(stream);
        const auto* data = reinterpret_cast<const std::byte*>(stream.GetBuffer());
        return {data, data + stream.GetLength()};
    }

    static CMemoryStream StreamOf(const std::vector<std::byte>& bytes) {
        CMemoryStream stream;
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Writing leaves the position behind the last byte, so the stream is wound back for the
        // reader to start at the first count.
        stream.Seek(0);
        return stream;
    }

    CParty stock;
    // Items made by the code under test; each arrives with a reference that this list must
    // release.
    std::vector<CItem*> made;
};

TEST_F(ConstructorKnowledgeTest, AddsEachRecordOnceAndIgnoresNone) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge);
    // Teaching the same set a second time must leave every list as it was, with the order of the
    // first teaching.
    Teach(knowledge);
    knowledge.AddWeaponInstruction(nullptr);
    knowledge.AddRune(nullptr);
    knowledge.AddMaterialStock(nullptr, 1, 2);

    EXPECT_EQ(knowledge.GetWeaponInstructions(), (std::vector<std::string>{"sword", "axe", "bow"}));
    EXPECT_EQ(knowledge.GetArmorInstructions(), (std::vector<std::string>{"leather_jacket"}));
    EXPECT_EQ(knowledge.GetSpellPrototypes(), (std::vector<std::string>{"firearrow"}));
    EXPECT_EQ(knowledge.GetRunes(), (std::vector<std::string>{"e", "ff"}));
    ASSERT_EQ(knowledge.GetMaterialStock().size(), 2u);
}

TEST_F(ConstructorKnowledgeTest, KnownMaterialTakesTheNewRangeAndAFullAmount) {
    CConstructorKnowledge knowledge(stock);
    const SItemMaterial* iron = GetItemDatabase().FindMaterial("iron");
    knowledge.AddMaterialStock(iron, 20, 50);
    knowledge.AddMaterialStock(iron, 3, 9);
    ASSERT_EQ(knowledge.GetMaterialStock().size(), 1u);
    // The fields are name, minimum, maximum and current amount. The second call replaces 20..50 by
    // 3..9 and fills the stock to 9; it does not add to the old amount.
    EXPECT_EQ(knowledge.GetMaterialStock()[0], (CConstructorKnowledge::SMaterialStock{"iron", 3, 9, 9}));

    for (int i = 0; i < 20; ++i) {
        // A reroll draws the current amount anew within the entry's own range, both ends included.
        knowledge.RerollMaterialStock();
        const int32_t current = knowledge.GetMaterialStock()[0].current;
        EXPECT_GE(current, 3);
        EXPECT_LE(current, 9);
    }
}

TEST_F(ConstructorKnowledgeTest, DrawRangeStaysInsideAndAnswersMaximumForAnEmptyRange) {
    EXPECT_EQ(CConstructorKnowledge::DrawRange(5, 5), 5);
    // With the minimum above the maximum there is nothing to draw from, and the answer is the
    // maximum, here 2.
    EXPECT_EQ(CConstructorKnowledge::DrawRange(9, 2), 2);
    std::array<int, 3> seen{};
    for (int i = 0; i < 300; ++i) {
        const int32_t value = CConstructorKnowledge::DrawRange(1, 3);
        ASSERT_GE(value, 1);
        ASSERT_LE(value, 3);
        ++seen[static_cast<size_t>(value - 1)];
    }
    // Seeing both 1 and 3 shows that the two ends belong to the range; a draw that left out the
    // upper end would still pass the bounds checks above.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[2], 0);
}

TEST_F(ConstructorKnowledgeTest, CopySpellKnowledgeReplacesPrototypesAndRunesOnly) {
    CConstructorKnowledge source(stock);
    Teach(source);
    CParty other;
    other.Create();
    CConstructorKnowledge target(other);
    // This rune must be gone after the copy, because the source does not know it, while the club
    // below must survive, because weapons are not part of the copy.
    target.AddRune(GetSpellDatabase().FindRune("t"));
    target.AddWeaponInstruction(GetItemDatabase().FindWeapon("club"));
    target.CopySpellKnowledge(source);
    EXPECT_EQ(target.GetRunes(), source.GetRunes());
    EXPECT_EQ(target.GetSpellPrototypes(), source.GetSpellPrototypes());
    EXPECT_EQ(target.GetWeaponInstructions(), (std::vector<std::string>{"club"}));
}

TEST_F(ConstructorKnowledgeTest, RoundTripKeepsEveryListAndTheMaterialAmounts) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge);
    // The reroll draws current amounts that may lie below the maximum, so a reader that merely
    // refilled the stock would be noticed.
    knowledge.RerollMaterialStock();
    CMemoryStream stream = StreamOf(Bytes(knowledge));

    CParty other;
    other.Create();
    CConstructorKnowledge copy(other);
    ASSERT_TRUE(copy.Read(stream));
    // The reader must end exactly at the last byte: whatever follows the knowledge in a longer
    // stream would otherwise be read from the wrong place.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    EXPECT_EQ(copy.GetWeaponInstructions(), knowledge.GetWeaponInstructions());
    EXPECT_EQ(copy.GetArmorInstructions(), knowledge.GetArmorInstructions());
    EXPECT_EQ(copy.GetQuickItemInstructions(), knowledge.GetQuickItemInstructions());
    EXPECT_EQ(copy.GetMaterialStock(), knowledge.GetMaterialStock());
    EXPECT_EQ(copy.GetSpellPrototypes(), knowledge.GetSpellPrototypes());
    EXPECT_EQ(copy.GetRunes(), knowledge.GetRunes());
}

// Builds a record by hand, which also fixes its layout: six lists in the order armour, weapons,
// quick items, materials, prototypes, runes, each a 32-bit count followed by its entries.
TEST_F(ConstructorKnowledgeTest, ReadSkipsNamesTheDatabasesDoNotKnowAndLowersNames) {
    CMemoryStream stream;
    // The added 1 writes the terminating zero, which is what separates one name from the next in
    // the record.
    const auto text = [&](const char* s) { stream.Write(s, static_cast<int32_t>(std::char_traits<char>::length(s)) + 1); };
    stream.WriteInt32(1); // armour
    text("plate_of_nowhere");
    stream.WriteInt32(2); // weapons
    text("SWORD");
    text("laser");
    stream.WriteInt32(0); // quick items
    stream.WriteInt32(1); // materials
    text("unobtainium");
    // A material's name is followed by three numbers. They must be consumed even for an unknown
    // material, or the prototype count after them would be misread.
    stream.WriteInt32(1);
    stream.WriteInt32(2);
    stream.WriteInt32(3);
    stream.WriteInt32(1); // prototypes
    text("nothing");
    stream.WriteInt32(1); // runes
    text("r");
    stream.Seek(0);

    CConstructorKnowledge knowledge(stock);
    ASSERT_TRUE(knowledge.Read(stream));
    EXPECT_TRUE(knowledge.GetArmorInstructions().empty());
    // The stored "SWORD" is found as "sword", and the unknown "laser" beside it is dropped without
    // making the whole read fail.
    EXPECT_EQ(knowledge.GetWeaponInstructions(), (std::vector<std::string>{"sword"}));
    EXPECT_TRUE(knowledge.GetMaterialStock().empty());
    EXPECT_TRUE(knowledge.GetSpellPrototypes().empty());
    EXPECT_EQ(knowledge.GetRunes(), (std::vector<std::string>{"r"}));
}

TEST_F(ConstructorKnowledgeTest, ACutOrInflatedRecordIsRefusedAndTheKnowledgeKept) {
    CConstructorKnowledge written(stock);
    Teach(written);
    const std::vector<std::byte> bytes = Bytes(written);

    CParty other;
    other.Create();
    CConstructorKnowledge knowledge(other);
    knowledge.AddWeaponInstruction(GetItemDatabase().FindWeapon("club"));
    // Tries every shorter length from 0 up to one byte less than the full record. The same
    // knowledge object is used throughout, so anything stored by a read that failed halfway would
    // show in the last check.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CMemoryStream stream = StreamOf({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
        EXPECT_FALSE(knowledge.Read(stream)) << "cut at " << cut;
    }
    // A count far beyond the bytes behind it.
    std::vector<std::byte> inflated = bytes;
    // The first four bytes are the armour count. FF FF FF 7F is 0x7FFFFFFF in little-endian order,
    // the largest positive 32-bit number, so it passes a test for negative counts and must be
    // refused for lack of data.
    inflated[0] = std::byte{0xFF};
    inflated[1] = std::byte{0xFF};
    inflated[2] = std::byte{0xFF};
    inflated[3] = std::byte{0x7F};
    CMemoryStream stream = StreamOf(inflated);
    EXPECT_FALSE(knowledge.Read(stream));
    EXPECT_EQ(knowledge.GetWeaponInstructions(), (std::vector<std::string>{"club"}));
}

TEST_F(ConstructorKnowledgeTest, FinishedWeaponsUseStockedMaterialsOfTheirGroup) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge); // sword (3 units) and axe (4 units) are metal; the bow is wood and no wood is stocked
    // Iron is already known with 20..50, so this replaces the range and sets the current amount to
    // exactly 5.
    knowledge.AddMaterialStock(GetItemDatabase().FindMaterial("iron"), 5, 5);
    // The two numbers bound how many instructions are offered. Any draw from 40 to 50 is above the
    // three known, so all three get their turn.
    knowledge.MakeWeapons(40, 50, made);

    // 5 units of iron make exactly one metal weapon; the bow finds no wood.
    ASSERT_EQ(made.size(), 1u);
    const CItem* weapon = made[0];
    EXPECT_EQ(weapon->GetKind(), itemkind::kWeapon);
    EXPECT_EQ(weapon->refCount, 1);
    EXPECT_EQ(weapon->GetMaterialPosition(),
              GetItemDatabase().materials.GetPosition(GetItemDatabase().FindMaterial("iron")));
    const std::string name = weapon->GetRecord()->name;
    EXPECT_TRUE(name == "sword" || name == "axe") << name;
    const int32_t left = knowledge.GetMaterialStock()[0].current;
    // A sword takes 3 of the 5 units and leaves 2, too few for the axe; an axe takes 4 and leaves
    // 1, too few for the sword.
    EXPECT_EQ(left, name == "sword" ? 2 : 1);
}

TEST_F(ConstructorKnowledgeTest, FinishedGoodsTakeARandomChoiceOfTheInstructions) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge);
    knowledge.AddMaterialStock(GetItemDatabase().FindMaterial("iron"), 1000, 1000);
    knowledge.MakeWeapons(1, 1, made);
    ASSERT_EQ(made.size(), 1u);
    Drop(made);

    // Again the draw exceeds the two known quick items, so both the potion and the scroll come
    // out.
    knowledge.MakeQuickItems(40, 50, made);
    ASSERT_EQ(made.size(), 2u);
    for (const CItem* item : made) {
        EXPECT_EQ(item->GetKind(), itemkind::kQuickItem);
        // The scroll comes as a stack of 20 to 49, with the upper bound excluded here, while the
        // potion comes singly. Neither count has to do with the 40 and 50 passed above.
        if (item->GetRecord()->name == "fire scroll") {
            EXPECT_GE(item->count, 20);
            EXPECT_LT(item->count, 50);
        } else {
            EXPECT_EQ(item->count, 1);
        }
    }
}

TEST_F(ConstructorKnowledgeTest, RecipeItemsTeachTheirRecordWithACountInRange) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge);
    // The category is what marks a quick item as a scroll for the recipe maker; this makes the
    // fire scroll drop out of the instructions made below.
    for (SQuickItemPrototype& row : GetItemDatabase().quickItems.rows)
        if (row.name == "fire scroll")
            row.category = "scroll";
    // Here the range is the count on each item, not the number of items as in MakeWeapons: 1..3
    // gives one recipe item for each of the three known weapons.
    knowledge.MakeWeaponInstructions(1, 3, made);
    knowledge.MakeQuickItemInstructions(1, 3, made);
    knowledge.MakePrototypeItems(1, 3, made);
    knowledge.MakeRuneItems(20, 50, made);

    // Three weapons, the potion (a scroll teaches nothing), one prototype, two runes.
    ASSERT_EQ(made.size(), 7u);
    const CItemDatabase& items = GetItemDatabase();
    const auto* first = dynamic_cast<const CItemLoot*>(made[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRecord()->name, "instruction weapon");
    // A recipe item names what it teaches by the position of that record in its own table, so the
    // expected value is looked up and not written as a number.
    EXPECT_EQ(first->partIndex, items.weapons.GetPosition(items.FindWeapon("sword")));
    const auto* potion = dynamic_cast<const CItemLoot*>(made[3]);
    ASSERT_NE(potion, nullptr);
    EXPECT_EQ(potion->partIndex, items.quickItems.GetPosition(items.FindQuickItem("healing potion")));
    const auto* rune = dynamic_cast<const CItemLoot*>(made[6]);
    ASSERT_NE(rune, nullptr);
    EXPECT_EQ(rune->GetRecord()->name, "rune");
    EXPECT_EQ(rune->partIndex, GetSpellDatabase().FindRuneIndex("ff"));
    // The first five items are the three weapons, the potion and the prototype, all made with
    // 1..3; the runes behind them were made with 20..50.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_GE(made[i]->count, 1);
        EXPECT_LE(made[i]->count, 3);
    }
    EXPECT_GE(made[6]->count, 20);
    EXPECT_LE(made[6]->count, 50);
}

TEST_F(ConstructorKnowledgeTest, MaterialsComeAsCountedLoot) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge);
    // The range limits how many materials are offered: 1..1 gives one of the two known, and 20..50
    // below gives both.
    knowledge.MakeMaterials(1, 1, made);
    ASSERT_EQ(made.size(), 1u);
    Drop(made);

    knowledge.MakeMaterials(20, 50, made);
    ASSERT_EQ(made.size(), 2u);
    for (const CItem* item : made) {
        EXPECT_EQ(item->GetRecord()->name, "material");
        const SItemMaterial* material = GetItemDatabase().GetMaterial(item->GetMaterialPosition());
        ASSERT_NE(material, nullptr);
        // Teach stocks iron before leather, so entry 0 is iron with 20..50 and entry 1 is leather
        // with 5..8. The count must keep to the material's own range, not to the one passed in.
        const auto& entry = material->name == "iron" ? knowledge.GetMaterialStock()[0] : knowledge.GetMaterialStock()[1];
        EXPECT_GE(item->count, entry.minimum) << material->name;
        EXPECT_LE(item->count, entry.maximum) << material->name;
    }
}

TEST_F(ConstructorKnowledgeTest, SpellContainersHoldScrollRecipeSpellsThePartyCanCast) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge);
    knowledge.AddSpellPrototype(GetSpellDatabase().FindPrototype("heal"));
    knowledge.MakeSpellContainers(40, 50, made);
    EXPECT_TRUE(made.empty()); // nobody in the party has any skill yet

    std::array<float, 8> lowest{};
    std::array<float, 8> highest{};
    highest[3] = 10.0f; // elemental: the fire arrow's scroll recipe, the heal has none
    knowledge.SetSkillRanges(lowest, highest);
    knowledge.MakeSpellContainers(40, 50, made);
    // None is a valid outcome too, as the scroll recipe can be skipped by chance; more than one is
    // not, since only one known prototype has such a recipe.
    ASSERT_LE(made.size(), 1u);
    for (const CItem* item : made) {
        EXPECT_EQ(item->GetKind(), itemkind::kSpellItem);
        EXPECT_EQ(item->refCount, 1);
        ASSERT_NE(item->GetSpell(), nullptr);
        EXPECT_EQ(item->GetSpell()->GetPrototype(), GetSpellDatabase().FindPrototype("firearrow"));
    }
}

TEST_F(ConstructorKnowledgeTest, SpellContainerRoundsRetryUntilEachKnownPrototypeHasASpell) {
    // One known prototype, one scroll recipe skipped about every other round:
    // ten rounds make its spell for nearly every seed.
    std::array<float, 8> lowest{};
    std::array<float, 8> highest{};
    highest[3] = 10.0f;
    // If a round fails about half the time, ten in a row fail about once in 1024 seeds, so five
    // fixed seeds give a steady result.
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        GetIsaacRandom().InitWithSeed(seed);
        CConstructorKnowledge knowledge(stock);
        knowledge.AddSpellPrototype(GetSpellDatabase().FindPrototype("firearrow"));
        knowledge.AddRune(GetSpellDatabase().FindRune("e"));
        knowledge.SetSkillRanges(lowest, highest);
        // A range of 0..0 still yields the one spell, so the range does not cap the spells made
        // for known prototypes.
        knowledge.MakeSpellContainers(0, 0, made);
        ASSERT_EQ(made.size(), 1u) << "seed " << seed;
        EXPECT_EQ(made[0]->GetKind(), itemkind::kSpellItem);
        const CSpell* spell = made[0]->GetSpell();
        ASSERT_NE(spell, nullptr);
        // The fixed rune is always there.
        const auto e = static_cast<uint8_t>(GetSpellDatabase().FindRuneIndex("e") + 1);
        // A spell stores runes as their index plus one, hence the 1 added to the number searched
        // for.
        EXPECT_NE(std::find(spell->runeNumbers.begin(), spell->runeNumbers.end(), e), spell->runeNumbers.end());
        Drop(made);
    }
}

TEST_F(ConstructorKnowledgeTest, MaterialChanceFavoursASeventhOfThePrice) {
    // A price of 70 puts the best unit price at 10 and the window at 6..14.
    const float best = 70.0f * 0.14285715f;
    // The rows fit a straight fall from 110 at the best price to 10 at the edge of the window. At
    // 11.9 the distance is 1.9 out of 4, so 10 + 100 * (1 - 1.9 / 4) = 62.5, cut to 62; 8.1 lies
    // as far on the other side and gives the same.
    const struct {
        float recordPrice;
        float unitPrice;
        int32_t chance;
    } cases[] = {
        {70.0f, best, 110},   {70.0f, 11.9f, 62}, {70.0f, 8.1f, 62},   {70.0f, 14.0f, 10},
        {70.0f, 14.5f, 10},   {70.0f, 5.0f, 10},  {0.0f, 0.0f, 110},   {0.0f, 1.0f, 10},
        {-70.0f, -10.0f, 10}, {70.0f, std::numeric_limits<float>::quiet_NaN(), 10},
    };
    // A record price of 0 makes the best price 0 and the window empty, yet an exact match still
    // counts as best. A negative price gets the lowest chance even at a seventh, and so does a
    // unit price that is not a number.
    for (const auto& c : cases)
        EXPECT_EQ(CConstructorKnowledge::MaterialChance(c.recordPrice, c.unitPrice), c.chance)
            << c.recordPrice << " / " << c.unitPrice;
}

TEST_F(ConstructorKnowledgeTest, AMaterialAtTheBestPriceIsAlwaysPickedFirst) {
    CItemDatabase& items = GetItemDatabase();
    const SWeaponPrototype* sword = items.FindWeapon("sword");
    for (SItemMaterial& row : items.materials.rows)
        if (row.name == "steel")
            row.unitPrice = sword->price * 0.14285715f;
    const int32_t steel = items.materials.GetPosition(items.FindMaterial("steel"));

    // Several seeds, so that the pick cannot pass by one lucky draw.
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        CrtRand().Seed(seed);
        CConstructorKnowledge knowledge(stock);
        knowledge.AddWeaponInstruction(sword);
        knowledge.AddMaterialStock(items.FindMaterial("steel"), 100, 100);
        knowledge.AddMaterialStock(items.FindMaterial("iron"), 100, 100);
        knowledge.MakeWeapons(1, 1, made);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->GetMaterialPosition(), steel) << "seed " << seed;
        // Steel was stocked first and is entry 0. The sword's 3 units come off its 100, leaving
        // 97.
        EXPECT_EQ(knowledge.GetMaterialStock()[0].current, 100 - static_cast<int32_t>(sword->materialUnits));
        Drop(made);
    }
}

// Adds `count` metal weapons "blade0".. and teaches them in that order.
std::vector<std::string> TeachBlades(CConstructorKnowledge& knowledge, int count) {
    CItemDatabase& items = GetItemDatabase();
    // A copy, not a pointer: the rows added below can make the table move its storage, which would
    // leave a pointer into it dangling.
    const SWeaponPrototype sword = *items.FindWeapon("sword");
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        SWeaponPrototype blade = sword;
        blade.name = "blade" + std::to_string(i);
        items.weapons.rows.push_back(blade);
        names.push_back(blade.name);
    }
    // The new names can be looked up only after the index is rebuilt, and the lookups wait until
    // no more rows are added.
    items.Reindex();
    for (const std::string& name : names)
        knowledge.AddWeaponInstruction(items.FindWeapon(name));
    // Far more iron than the blades can use, so that a missing blade can only come from the choice
    // of instructions and not from an empty stock.
    knowledge.AddMaterialStock(items.FindMaterial("iron"), 100000, 100000);
    return names;
}

TEST_F(ConstructorKnowledgeTest, ADrawAboveTheKnownRecordsOffersAllInOrder) {
    CConstructorKnowledge knowledge(stock);
    const std::vector<std::string> names = TeachBlades(knowledge, 30);
    // Equal ends fix the draw at 45, above the 30 known, so nothing is shuffled and the goods
    // follow the order of teaching.
    knowledge.MakeWeapons(45, 45, made);
    ASSERT_EQ(made.size(), 30u);
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->GetRecord()->name, names[i]);
    EXPECT_EQ(knowledge.GetWeaponInstructions(), names);
}

TEST_F(ConstructorKnowledgeTest, ADrawBelowTheKnownRecordsOffersTheFirstOfAShuffle) {
    CConstructorKnowledge knowledge(stock);
    const std::vector<std::string> names = TeachBlades(knowledge, 60);
    // Now 45 is below the 60 known: the knowledge shuffles its own list in place and offers the
    // first 45 of it.
    knowledge.MakeWeapons(45, 45, made);
    ASSERT_EQ(made.size(), 45u);
    const std::vector<std::string>& shuffled = knowledge.GetWeaponInstructions();
    EXPECT_NE(shuffled, names);
    // Compared as sets, the lists must still hold the same names: the shuffle changes the order
    // but loses no instruction.
    EXPECT_EQ(std::set<std::string>(shuffled.begin(), shuffled.end()), std::set<std::string>(names.begin(), names.end()));
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->GetRecord()->name, shuffled[i]);
}

TEST_F(ConstructorKnowledgeTest, RecipeMapsOfferOnlyTheStageBitsRecipesOfKnownPrototypes) {
    const CSpellDatabase& spells = GetSpellDatabase();
    // Scroll recipes are offered at stages 1..3, weapon recipes at 2 and 3.
    const struct {
        // Counts from 0, so index 0 is stage 1 and tests the lowest bit of a recipe's stage mask.
        // Index 33 acts like 1, as the bit number wraps at 32; index 3 tests a bit the scroll
        // recipe does not have.
        int32_t stageIndex;
        bool knowsFireArrow;
        const std::vector<SSpellRecipe>* table;
        size_t offered;
    } cases[] = {
        {0, true, &spells.scrollRecipes, 1}, {0, true, &spells.weaponRecipes, 0},
        {1, true, &spells.weaponRecipes, 1}, {33, true, &spells.weaponRecipes, 1},
        {3, true, &spells.scrollRecipes, 0}, {1, false, &spells.weaponRecipes, 0},
    };
    for (const auto& c : cases) {
        CConstructorKnowledge knowledge(stock);
        knowledge.stageIndex = c.stageIndex;
        knowledge.AddSpellPrototype(spells.FindPrototype("heal"));
        if (c.knowsFireArrow)
            knowledge.AddSpellPrototype(spells.FindPrototype("firearrow"));
        knowledge.BuildRecipeMaps(*c.table);
        const auto& map = knowledge.GetRecipeMap();
        // A prototype without an offered recipe has no entry at all, so the key is tested before
        // at() is called, which would throw.
        const size_t offered = map.count("firearrow") ? map.at("firearrow").size() : 0;
        EXPECT_EQ(offered, c.offered) << "stage index " << c.stageIndex;
        // Heal is known in every row but has no recipe in these tables, and knowing a prototype
        // must not create an empty entry.
        EXPECT_EQ(map.count("heal"), 0u);
    }
}

TEST_F(ConstructorKnowledgeTest, RuneMapKeepsTheStrongestOfAKindAndTheLastOfTwoLetters) {
    CSpellDatabase& spells = GetSpellDatabase();
    spells.runes.push_back(MakeSpellRune("ex", "Strong Power", 0.5f, 2.0f, 30.0f, 2));
    // Added after the strong rune and of the same kind but weaker, 0.1 against 0.5, so a map that
    // simply kept the last one would be caught.
    spells.runes.push_back(MakeSpellRune("ey", "Weak Power", 0.1f, 2.0f, 30.0f, 2));
    spells.runes.push_back(MakeSpellRune("ffx", "Spare Friends Too", 0.0f, 0.5f, 30.0f, 3));
    spells.runes.push_back(MakeSpellRune("zz", "Unknown Kind", 1.0f, 0.5f, 30.0f, 3));
    spells.Reindex();

    CConstructorKnowledge knowledge(stock);
    for (const char* code : {"e", "ex", "ey", "ff", "ffx", "fe", "it", "zz"})
        knowledge.AddRune(spells.FindRune(code));
    // The rune map is built by the same call as the recipe map, even when there are no recipes to
    // offer.
    knowledge.BuildRecipeMaps({});
    std::map<std::string, std::string> keys;
    for (const auto& [key, rune] : knowledge.GetRuneMap())
        keys[key] = rune->GetCode();
    // "ex" wins its key by strength, "ffx" replaces "ff" by coming later, and "zz" gets no entry.
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"e", "ex"}, {"ff", "ffx"}, {"fe", "fe"}, {"it", "it"}}));
}

// Knows the fire arrow and the runes e, r, t and m, and offers one recipe.
class RecipeSpellTest : public ConstructorKnowledgeTest {
protected:
    void SetUp() override {
        // The base goes first: it loads the databases looked up below and creates the party that
        // the knowledge refers to.
        ConstructorKnowledgeTest::SetUp();
        knowledge = std::make_unique<CConstructorKnowledge>(stock);
        const CSpellDatabase& database = GetSpellDatabase();
        knowledge->AddSpellPrototype(database.FindPrototype("firearrow"));
        for (const char* code : {"e", "r", "t", "m"})
            knowledge->AddRune(database.FindRune(code));
    }
    void TearDown() override {
        // Generated spells are held by this fixture and not by an item, so their references are
        // given back here.
        for (CSpell* spell : spells)
            spell->Release();
        ConstructorKnowledgeTest::TearDown();
    }

    // Runs one recipe through the two steps in their required order: building the maps, then
    // generating spells from them with the same skill in all eight places. New spells are added to
    // the member list, which callers empty between runs.
    void Generate(const SSpellRecipe& recipe, float skill) {
        recipes = {recipe};
        recipes[0].prototype = "firearrow";
        // All bits set, so the recipe is offered whatever the stage index is.
        recipes[0].stages = -1;
        knowledge->BuildRecipeMaps(recipes);
        std::array<float, 8> skills{};
        skills.fill(skill);
        knowledge->GenerateSpells(spells, skills, 0);
    }

    static size_t CountRune(const CSpell& spell, const char* code) {
        const auto number = static_cast<uint8_t>(GetSpellDatabase().FindRuneIndex(code) + 1);
        return static_cast<size_t>(std::count(spell.runeNumbers.begin(), spell.runeNumbers.end(), number));
    }

    std::unique_ptr<CConstructorKnowledge> knowledge;
    std::vector<SSpellRecipe> recipes;
    std::vector<CSpell*> spells;
};

TEST_F(RecipeSpellTest, FixedRunesBeyondTheSkillMakeNoSpellAndTryNoOptionalRune) {
    // The fire arrow needs 1, its fixed e 2 more; r needs 1 and t 3 more.
    SSpellRecipe recipe;
    recipe.fixedRunes = {"e"};
    recipe.optionalRunes = {"r", "t"};
    // The prototype and its fixed rune need 1 + 2 = 3. The rows fit a skill rounded to the nearest
    // whole number: 2.4 counts as 2 and makes nothing, 2.6 counts as 3 and is enough.
    const struct {
        float skill;
        size_t spellsMade;
        int isaacDraws; // the recipe's own chance, then one per optional rune tried
    } cases[] = {{2.0f, 0, 1}, {2.4f, 0, 1}, {2.6f, 1, 3}, {3.0f, 1, 3}};
    for (const auto& c : cases) {
        GetIsaacRandom().InitWithSeed(11u);
        Generate(recipe, c.skill);
        EXPECT_EQ(spells.size(), c.spellsMade) << "skill " << c.skill;
        // A second generator with the same seed is advanced by the expected number of draws. If
        // the next values agree, the code under test drew exactly that often, which is how a draw
        // for an untried optional rune would be noticed.
        CIsaacRandom reference;
        reference.InitWithSeed(11u);
        for (int i = 0; i < c.isaacDraws; ++i)
            reference.Next();
        EXPECT_EQ(GetIsaacRandom().Next(), reference.Next()) << "skill " << c.skill;
        // At the skill of exactly the fixed runes no optional rune fits.
        for (const CSpell* spell : spells) {
            EXPECT_EQ(CountRune(*spell, "e"), 1u);
            EXPECT_EQ(CountRune(*spell, "r") + CountRune(*spell, "t"), 0u);
        }
        for (CSpell* spell : spells)
            spell->Release();
        spells.clear();
    }
}

TEST_F(RecipeSpellTest, FillerRepeatsWhileTheSkillAllowsUpToEightRunes) {
    SSpellRecipe recipe;
    recipe.fixedRunes = {"e"};
    recipe.fillerRune = "e";
    // The count includes the fixed e. The prototype needs 1 and each e needs 2 more, so skill 9
    // allows (9 - 1) / 2 = 4 of them; 4.4 falls short of the 5 that two need, while 4.6 is rounded
    // up to it. At 100 the limit of eight runes ends the filling.
    const struct {
        float skill;
        size_t runes;
    } cases[] = {{3.0f, 1}, {4.4f, 1}, {4.6f, 2}, {5.0f, 2}, {9.0f, 4}, {100.0f, 8}};
    for (const auto& c : cases) {
        Generate(recipe, c.skill);
        ASSERT_EQ(spells.size(), 1u) << "skill " << c.skill;
        EXPECT_EQ(CountRune(*spells[0], "e"), c.runes) << "skill " << c.skill;
        spells[0]->Release();
        spells.clear();
    }
}

TEST_F(RecipeSpellTest, ThriftFillerStopsOnceTheCostIsNoLongerAboveThePrototypes) {
    // The fire arrow costs 4 and e adds 2: two thrift runes (a quarter each) bring it back to 4.
    SSpellRecipe recipe;
    recipe.fixedRunes = {"e"};
    recipe.fillerRune = "m";
    // The skill is set so high that it cannot be what stops the filler. The cost goes from 6 to 5
    // to 4, which is no longer above the prototype's 4, so two runes are added and the limit of
    // eight is not reached.
    Generate(recipe, 100.0f);
    ASSERT_EQ(spells.size(), 1u);
    EXPECT_EQ(CountRune(*spells[0], "m"), 2u);
}

TEST_F(ConstructorKnowledgeTest, FinishedWeaponsCarryRecipeSpellsOnlyAtStagesWithWeaponRecipes) {
    CItemDatabase& items = GetItemDatabase();
    for (SWeaponPrototype& row : items.weapons.rows)
        if (row.name == "bow") {
            // Gives the bow ample room and charge, so that a weapon left without a spell at the
            // first stage is due to the recipes and not to the bow.
            row.spellCapacity = 20;
            row.charge = 1000.0f;
        }
    const SSpellPrototype* fireArrow = GetSpellDatabase().FindPrototype("firearrow");
    // Weapon recipes are offered from the second stage on.
    for (const int32_t stageIndex : {0, 1}) {
        CConstructorKnowledge knowledge(stock);
        knowledge.stageIndex = stageIndex;
        knowledge.AddWeaponInstruction(items.FindWeapon("bow"));
        knowledge.AddMaterialStock(items.FindMaterial("oak"), 100000, 100000);
        knowledge.AddSpellPrototype(fireArrow);
        knowledge.AddRune(GetSpellDatabase().FindRune("it"));
        knowledge.AddRune(GetSpellDatabase().FindRune("e"));
        int withSpell = 0;
        // One bow per call, added up over 30 calls, because whether a weapon gets a spell is a
        // matter of chance.
        for (int i = 0; i < 30; ++i)
            knowledge.MakeWeapons(1, 1, made);
        ASSERT_EQ(made.size(), 30u);
        for (const CItem* weapon : made) {
            const CSpell* spell = weapon->GetSpell();
            if (!spell)
                continue;
            ++withSpell;
            EXPECT_EQ(spell->GetPrototype(), fireArrow);
            // A spell that costs more than the weapon's full charge could not be cast from it, so
            // its cost has to stay within that.
            EXPECT_LE(spell->manaCost, weapon->maxCharge);
        }
        if (stageIndex == 0)
            EXPECT_EQ(withSpell, 0);
        else
            EXPECT_GT(withSpell, 5); // about half of them
        // The next stage expects exactly 30 items again, so this batch has to go first.
        Drop(made);
    }
}

} // namespace
