#include "items/ConstructorKnowledge.h"

#include "core/MsRand.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/Party.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

class ConstructorKnowledgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        CrtRand().Seed(7);
        stock.Create();
    }
    void TearDown() override { Drop(made); }

    static void Drop(std::vector<CItem*>& items) {
        for (CItem* item : items)
            item->Release();
        items.clear();
    }

    // Knows the sword and the axe (metal), the bow (wood), the jacket, a
    // potion, the fire scroll, two materials and the fire arrow with two runes.
    void Teach(CConstructorKnowledge& knowledge) const {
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

    static std::vector<std::byte> Bytes(const CConstructorKnowledge& knowledge) {
        CMemoryStream stream;
        knowledge.Write(stream);
        const auto* data = reinterpret_cast<const std::byte*>(stream.GetBuffer());
        return {data, data + stream.GetLength()};
    }

    static CMemoryStream StreamOf(const std::vector<std::byte>& bytes) {
        CMemoryStream stream;
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.Seek(0);
        return stream;
    }

    CParty stock;
    std::vector<CItem*> made;
};

TEST_F(ConstructorKnowledgeTest, AddsEachRecordOnceAndIgnoresNone) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge);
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
    EXPECT_EQ(knowledge.GetMaterialStock()[0], (CConstructorKnowledge::SMaterialStock{"iron", 3, 9, 9}));

    for (int i = 0; i < 20; ++i) {
        knowledge.RerollMaterialStock();
        const int32_t current = knowledge.GetMaterialStock()[0].current;
        EXPECT_GE(current, 3);
        EXPECT_LE(current, 9);
    }
}

TEST_F(ConstructorKnowledgeTest, DrawRangeStaysInsideAndAnswersMaximumForAnEmptyRange) {
    EXPECT_EQ(CConstructorKnowledge::DrawRange(5, 5), 5);
    EXPECT_EQ(CConstructorKnowledge::DrawRange(9, 2), 2);
    std::array<int, 3> seen{};
    for (int i = 0; i < 300; ++i) {
        const int32_t value = CConstructorKnowledge::DrawRange(1, 3);
        ASSERT_GE(value, 1);
        ASSERT_LE(value, 3);
        ++seen[static_cast<size_t>(value - 1)];
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[2], 0);
}

TEST_F(ConstructorKnowledgeTest, CopySpellKnowledgeReplacesPrototypesAndRunesOnly) {
    CConstructorKnowledge source(stock);
    Teach(source);
    CParty other;
    other.Create();
    CConstructorKnowledge target(other);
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
    knowledge.RerollMaterialStock();
    CMemoryStream stream = StreamOf(Bytes(knowledge));

    CParty other;
    other.Create();
    CConstructorKnowledge copy(other);
    ASSERT_TRUE(copy.Read(stream));
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    EXPECT_EQ(copy.GetWeaponInstructions(), knowledge.GetWeaponInstructions());
    EXPECT_EQ(copy.GetArmorInstructions(), knowledge.GetArmorInstructions());
    EXPECT_EQ(copy.GetQuickItemInstructions(), knowledge.GetQuickItemInstructions());
    EXPECT_EQ(copy.GetMaterialStock(), knowledge.GetMaterialStock());
    EXPECT_EQ(copy.GetSpellPrototypes(), knowledge.GetSpellPrototypes());
    EXPECT_EQ(copy.GetRunes(), knowledge.GetRunes());
}

TEST_F(ConstructorKnowledgeTest, ReadSkipsNamesTheDatabasesDoNotKnowAndLowersNames) {
    CMemoryStream stream;
    const auto text = [&](const char* s) { stream.Write(s, static_cast<int32_t>(std::char_traits<char>::length(s)) + 1); };
    stream.WriteInt32(1); // armour
    text("plate_of_nowhere");
    stream.WriteInt32(2); // weapons
    text("SWORD");
    text("laser");
    stream.WriteInt32(0); // quick items
    stream.WriteInt32(1); // materials
    text("unobtainium");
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
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CMemoryStream stream = StreamOf({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
        EXPECT_FALSE(knowledge.Read(stream)) << "cut at " << cut;
    }
    // A count far beyond the bytes behind it.
    std::vector<std::byte> inflated = bytes;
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
    knowledge.AddMaterialStock(GetItemDatabase().FindMaterial("iron"), 5, 5);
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
    EXPECT_EQ(left, name == "sword" ? 2 : 1);
}

TEST_F(ConstructorKnowledgeTest, FinishedGoodsTakeARandomChoiceOfTheInstructions) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge);
    knowledge.AddMaterialStock(GetItemDatabase().FindMaterial("iron"), 1000, 1000);
    knowledge.MakeWeapons(1, 1, made);
    ASSERT_EQ(made.size(), 1u);
    Drop(made);

    knowledge.MakeQuickItems(40, 50, made);
    ASSERT_EQ(made.size(), 2u);
    for (const CItem* item : made) {
        EXPECT_EQ(item->GetKind(), itemkind::kQuickItem);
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
    for (SQuickItemPrototype& row : GetItemDatabase().quickItems.rows)
        if (row.name == "fire scroll")
            row.category = "scroll";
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
    EXPECT_EQ(first->partIndex, items.weapons.GetPosition(items.FindWeapon("sword")));
    const auto* potion = dynamic_cast<const CItemLoot*>(made[3]);
    ASSERT_NE(potion, nullptr);
    EXPECT_EQ(potion->partIndex, items.quickItems.GetPosition(items.FindQuickItem("healing potion")));
    const auto* rune = dynamic_cast<const CItemLoot*>(made[6]);
    ASSERT_NE(rune, nullptr);
    EXPECT_EQ(rune->GetRecord()->name, "rune");
    EXPECT_EQ(rune->partIndex, GetSpellDatabase().FindRuneIndex("ff"));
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
    knowledge.MakeMaterials(1, 1, made);
    ASSERT_EQ(made.size(), 1u);
    Drop(made);

    knowledge.MakeMaterials(20, 50, made);
    ASSERT_EQ(made.size(), 2u);
    for (const CItem* item : made) {
        EXPECT_EQ(item->GetRecord()->name, "material");
        const SItemMaterial* material = GetItemDatabase().GetMaterial(item->GetMaterialPosition());
        ASSERT_NE(material, nullptr);
        const auto& entry = material->name == "iron" ? knowledge.GetMaterialStock()[0] : knowledge.GetMaterialStock()[1];
        EXPECT_GE(item->count, entry.minimum) << material->name;
        EXPECT_LE(item->count, entry.maximum) << material->name;
    }
}

TEST_F(ConstructorKnowledgeTest, SpellContainersNeedTheSkillOfTheirPrototype) {
    CConstructorKnowledge knowledge(stock);
    Teach(knowledge);
    knowledge.AddSpellPrototype(GetSpellDatabase().FindPrototype("heal"));
    knowledge.MakeSpellContainers(40, 50, made);
    EXPECT_TRUE(made.empty()); // nobody in the party has any skill yet

    std::array<float, 8> lowest{};
    std::array<float, 8> highest{};
    highest[3] = 10.0f; // elemental: the fire arrow, not the heal
    knowledge.SetSkillRanges(lowest, highest);
    knowledge.MakeSpellContainers(40, 50, made);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->GetKind(), itemkind::kSpellItem);
    ASSERT_NE(made[0]->GetSpell(), nullptr);
    EXPECT_EQ(made[0]->refCount, 1);
}

} // namespace
