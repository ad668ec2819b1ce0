// The camp's rules without a screen: prices from value, wear and the
// trader's factors; money against totals; amounts written short; stored
// trader stages; what may leave which panel in each mode, over the demo
// items; and the strip tabs an empty cell brings up.

#include "screens/CampRules.h"

#include "items/Item.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "screens/InventoryScreen.h"
#include "server/Party.h"
#include "tests/support/DemoRuleDatabases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace camp_rules_test {

using namespace camp_rules;

// Checks the camp's rules as plain calls, first the arithmetic and then the yes-or-no answers of
// CanAccept. The price tests pass a wear from GetWear into ComputePrice with a table of factors,
// and CanAfford and Spend then set totals against money. The accept tests share a fixture that
// makes demo items in a scratch party and keeps one SAcceptState; a test sets the mode and the
// parts held, then asks about an item and the panel it would leave. The enum values are cast once
// here because the rules take plain integers, which also lets a test pass a kind that does not
// exist.
constexpr int32_t kBuy = static_cast<int32_t>(EPriceKind::ItemBought);
constexpr int32_t kSell = static_cast<int32_t>(EPriceKind::ItemSold);
constexpr int32_t kRepair = static_cast<int32_t>(EPriceKind::Repair);
constexpr int32_t kParty = static_cast<int32_t>(EPanelKind::PartyItems);
constexpr int32_t kShopSpells = static_cast<int32_t>(EPanelKind::ShopSpells);
constexpr int32_t kShopItems = static_cast<int32_t>(EPanelKind::ShopItems);
constexpr int32_t kSpellConstructor = static_cast<int32_t>(EPanelKind::SpellConstructor);
constexpr int32_t kWorn = static_cast<int32_t>(EPanelKind::Worn);

// Buying at the value, selling at half, repair at a fifth of the value.
PriceFactors StageThree() {
    // Every kind starts at factor 1, so a kind not named below trades at its full value.
    PriceFactors f{};
    f.fill(1.0f);
    f[kSell] = 0.5f;
    f[static_cast<size_t>(EPriceKind::SpellSold)] = 0.5f;
    f[kRepair] = 0.2f;
    return f;
}

TEST(CampPrices, AWornPieceBuysAndSellsForLessAndRepairsForItsWear) {
    const PriceFactors f = StageThree();
    // Half the condition is gone. Buying drops from 40 to 36, selling from 20 to 16, and repair
    // costs 40 * 0.2 * 0.5 = 4.
    const float wear = GetWear(30.0f, 60.0f);
    EXPECT_EQ(ComputePrice(40.0f, wear, true, kBuy, f), 36);
    EXPECT_EQ(ComputePrice(40.0f, wear, true, kSell, f), 16);
    EXPECT_EQ(ComputePrice(40.0f, wear, true, kRepair, f), 4);
    // Undamaged: full prices and nothing to repair.
    EXPECT_EQ(ComputePrice(40.0f, GetWear(60.0f, 60.0f), true, kRepair, f), 0);
    EXPECT_EQ(ComputePrice(40.0f, GetWear(60.0f, 60.0f), true, kBuy, f), 40);
    // Wear counts only for weapons and armour, except for repair itself.
    EXPECT_EQ(ComputePrice(40.0f, wear, false, kBuy, f), 40);
    // Repair still charges for wear with the flag off, while the purchase above ignores it.
    EXPECT_EQ(ComputePrice(40.0f, wear, false, kRepair, f), 4);
}

TEST(CampPrices, EdgesOfWearAndFactors) {
    struct SRow {
        const char* name;
        float value, condition, maxCondition;
        int32_t kind;
        float repairFactor;
        int32_t expected;
    };
    // The first row works out at 10 * 0.2 / 60, about 0.03, and is raised to 1, so any real repair
    // costs something unless the factor itself is 0. Kind 9 has to be caught before it is used as
    // an index into the factors.
    const SRow rows[] = {
        {"slight wear still costs 1", 10.0f, 59.0f, 60.0f, kRepair, 0.2f, 1},
        {"no repair factor repairs free", 40.0f, 1.0f, 60.0f, kRepair, 0.0f, 0},
        {"a maximum of 0 means no wear", 40.0f, 5.0f, 0.0f, kRepair, 0.2f, 0},
        {"a negative maximum means no wear", 40.0f, 5.0f, -3.0f, kBuy, 0.2f, 40},
        {"a NaN condition means no wear", 40.0f, std::nanf(""), 60.0f, kBuy, 0.2f, 40},
        {"a huge value clamps", 3e38f, 60.0f, 60.0f, kBuy, 0.2f, std::numeric_limits<int32_t>::max()},
        {"a price kind out of range is free", 40.0f, 30.0f, 60.0f, 9, 0.2f, 0},
    };
    for (const SRow& row : rows) {
        PriceFactors f = StageThree();
        f[kRepair] = row.repairFactor;
        EXPECT_EQ(ComputePrice(row.value, GetWear(row.condition, row.maxCondition), true, row.kind, f), row.expected)
            << row.name;
    }
    PriceFactors hostile = StageThree();
    // Infinity ends at the int32 maximum and NaN at 0. Both need handling before the conversion,
    // because casting a float that does not fit an integer is undefined in C++.
    hostile[kBuy] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ComputePrice(40.0f, 0.0f, false, kBuy, hostile), std::numeric_limits<int32_t>::max());
    hostile[kBuy] = std::nanf("");
    EXPECT_EQ(ComputePrice(40.0f, 0.0f, false, kBuy, hostile), 0);
}

TEST(CampPrices, MoneyAgainstTotals) {
    // Two potions at 10: 25 money leaves 5; 15 money cannot pay.
    const int64_t total = 2 * int64_t{10};
    EXPECT_TRUE(CanAfford(25, total));
    EXPECT_EQ(Spend(25, total), 5);
    EXPECT_FALSE(CanAfford(15, total));
    // Totals of many clamped prices do not wrap.
    const int64_t huge = 3 * static_cast<int64_t>(std::numeric_limits<int32_t>::max());
    EXPECT_FALSE(CanAfford(std::numeric_limits<int32_t>::max(), huge));
    // Selling more than the money can hold keeps the money at the top.
    EXPECT_EQ(Spend(std::numeric_limits<int32_t>::max(), -huge), std::numeric_limits<int32_t>::max());
}

TEST(CampAmounts, ShortForms) {
    struct SRow {
        int32_t amount;
        const char* text;
    };
    // Below ten of a unit one rounded decimal is shown, so 9999 becomes 10.0k; from ten up the
    // decimals are cut, so 999999 stays 999k. A negative amount prints like one at the int32 top,
    // 2147483647.
    const SRow rows[] = {{0, "0"},       {999, "999"},       {1500, "1.5k"},      {9999, "10.0k"},
                         {25000, "25k"}, {999999, "999k"},   {2500000, "2.5m"},   {250000000, "250m"},
                         {1500000000, "1.5g"}, {-5, "2.1g"}};
    for (const SRow& row : rows)
        EXPECT_EQ(FormatAmount(row.amount), row.text) << row.amount;
}

TEST(CampStages, OnlyFiniteStagesInRangeNameATrader) {
    int32_t key = -1;
    EXPECT_TRUE(ParseTraderStage(3.0f, key));
    EXPECT_EQ(key, 3);
    // The fraction is cut, not rounded: 3.9 is still stage 3, and 0.5 below becomes 0, which names
    // no trader.
    EXPECT_TRUE(ParseTraderStage(3.9f, key));
    EXPECT_EQ(key, 3);
    for (float bad : {0.0f, 0.5f, -2.0f, std::nanf(""), std::numeric_limits<float>::infinity(), 3e9f}) {
        EXPECT_FALSE(ParseTraderStage(bad, key)) << bad;
        // A failed parse overwrites the key with 0, so the 3 from the earlier success cannot
        // linger.
        EXPECT_EQ(key, 0);
    }
}

TEST(CampTabs, EmptyCellsChooseTabs) {
    // The arguments are the current tab, the first tab of the range and the number of tabs in it:
    // 0 and 4 cover tabs 0 to 3, while 3 and 2 cover tabs 3 and 4.
    EXPECT_EQ(NextTabInRange(1, 0, 4), 2);
    EXPECT_EQ(NextTabInRange(3, 0, 4), 0) << "the last of the range wraps";
    EXPECT_EQ(NextTabInRange(5, 0, 4), 0) << "outside the range starts it";
    EXPECT_EQ(NextTabInRange(3, 3, 2), 4);

    const STabChoice weapons = ChooseTabs(2);
    EXPECT_EQ(weapons.partyTab, 2);
    // -1 means leave the shop alone; the same value in partyTab leaves the party's strip as it is.
    EXPECT_EQ(weapons.shopPanelKind, -1);
    const STabChoice instruction = ChooseTabs(14);
    EXPECT_EQ(instruction.partyTab, 0);
    EXPECT_EQ(instruction.shopPanelKind, kShopItems);
    EXPECT_EQ(instruction.rangeFirst, 0);
    EXPECT_EQ(instruction.rangeCount, 4);
    const STabChoice runes = ChooseTabs(21);
    EXPECT_EQ(runes.partyTab, 1);
    EXPECT_EQ(runes.shopPanelKind, kShopSpells);
    EXPECT_EQ(runes.rangeFirst, 3);
    EXPECT_EQ(ChooseTabs(22).partyTab, -1) << "the strips' own codes choose nothing";
}

// Gives the accept tests the demo databases, a scratch party whose item manager makes the items,
// and a state to ask with. Items made through Make or Part are held until TearDown, so tests can
// keep plain pointers to them and need not release anything.
class CampAcceptTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDemoRuleDatabases();
        scratch.Create();
        // The lambda reads bestSkill and bestMana when it is called, so a test can change them
        // midway without touching the state again. It ignores the first argument and gives the
        // same maxima for everything asked.
        state.partyMaxima = [this](int32_t, int32_t& skill, int32_t& mana) {
            skill = bestSkill;
            mana = bestMana;
        };
    }
    void TearDown() override {
        // Items go back before the party that made them is destroyed. The databases are global, so
        // they are emptied last to keep this test's rules out of the next one.
        for (CItem* item : made)
            item->Release();
        made.clear();
        scratch.Destroy();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
    }

    // Takes one reference for the fixture, which TearDown gives back. A failure is recorded but
    // the test goes on with null, because a gtest ASSERT cannot be used in a function that returns
    // a value; callers that dereference the result check it themselves.
    CItem* Make(const std::string& text) {
        CItem* item = scratch.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        if (item != nullptr) {
            ++item->refCount;
            made.push_back(item);
        }
        return item;
    }
    // Makes a loot item stand for one database entry by setting its index. A null from Make passes
    // through, since dynamic_cast of null is null.
    CItem* Part(const std::string& record, int32_t index) {
        CItem* item = Make(record);
        if (auto* part = dynamic_cast<CItemLoot*>(item))
            part->partIndex = index;
        return item;
    }

    CParty scratch;
    std::vector<CItem*> made;
    SAcceptState state;
    int32_t bestSkill = 100;
    int32_t bestMana = 1000;
};

TEST_F(CampAcceptTest, AWornOutPieceCannotGoOnButComesOff) {
    state.mode = ECampMode::Weapons;
    CItem* sword = Make("sword.iron");
    ASSERT_NE(sword, nullptr);
    sword->wear.maxCondition = 60.0f;
    sword->wear.condition = 0.5f;
    // The limit lies above 0.5 and no higher than 0.6 out of 60. It applies to putting a piece on;
    // taking it off from the worn panel ignores wear.
    EXPECT_FALSE(CanAccept(state, sword, kParty));
    EXPECT_TRUE(CanAccept(state, sword, kWorn));
    sword->wear.condition = 0.6f;
    EXPECT_TRUE(CanAccept(state, sword, kParty));
    EXPECT_TRUE(CanAccept(state, Make("healing potion"), kParty));
    EXPECT_FALSE(CanAccept(state, Make("wolf pelt"), kParty));
}

TEST_F(CampAcceptTest, OnlySpellsTheMemberCanCastGoIntoTheSpellBar) {
    state.mode = ECampMode::Spells;
    CPartyMember* member = scratch.AddMember("Hero", "Human Hero", "Ann");
    ASSERT_NE(member, nullptr);
    state.member = member;
    CItem* spell = Make("spell container[firearrow{e}]");
    ASSERT_NE(spell, nullptr);
    // Without a parsed spell the refusal further down could come from the item and not from the
    // member.
    ASSERT_NE(spell->GetSpell(), nullptr);
    member->stats.skills[3] = 100;
    member->stats.intelligenceBase = member->stats.intelligence = 60.0f;
    EXPECT_TRUE(CanAccept(state, spell, kParty));
    // Elemental skill far below the spell's level.
    member->stats.skills[3] = 0;
    member->stats.intelligenceBase = member->stats.intelligence = 1.0f;
    // The party maxima still stand at 100 and 1000, so this refusal comes from the member's own
    // figures.
    EXPECT_FALSE(CanAccept(state, spell, kParty));
    EXPECT_TRUE(CanAccept(state, spell, kWorn)) << "whatever is in the bar comes off";
    EXPECT_FALSE(CanAccept(state, Make("sword.iron"), kParty)) << "only spell items";
}

TEST_F(CampAcceptTest, TradeAndRepairTakeTheirOwnKinds) {
    CItem* sword = Make("sword.iron");
    CItem* key = Make("old key");
    CItem* rune = Part("rune", 0);
    // The same items and panel are asked about in each mode, so only state.mode decides between
    // the differing answers.
    state.mode = ECampMode::ItemTrade;
    EXPECT_TRUE(CanAccept(state, sword, kParty));
    EXPECT_FALSE(CanAccept(state, key, kParty));
    EXPECT_FALSE(CanAccept(state, rune, kParty));
    state.mode = ECampMode::SpellTrade;
    EXPECT_TRUE(CanAccept(state, rune, kParty));
    EXPECT_FALSE(CanAccept(state, sword, kParty));
    state.mode = ECampMode::Repair;
    sword->wear.maxCondition = 60.0f;
    sword->wear.condition = 60.0f;
    EXPECT_FALSE(CanAccept(state, sword, kParty)) << "nothing to repair";
    sword->wear.condition = 30.0f;
    EXPECT_TRUE(CanAccept(state, sword, kParty));
}

TEST_F(CampAcceptTest, RunesNeedAnAllowingPrototypeAndRoom) {
    state.mode = ECampMode::SpellConstruction;
    const CSpellDatabase& spells = GetSpellDatabase();
    // The fire arrow takes reach runes but no area runes.
    CItem* prototype = Part("prototype", spells.FindPrototypeIndex("firearrow"));
    CItem* reach = Part("rune", spells.FindRuneIndex("r"));
    CItem* area = Part("rune", spells.FindRuneIndex("a"));
    SRuneFacts facts;
    // Both runes must be known to the database; otherwise the refusal of the area rune below could
    // mean an unknown rune and not a refused group.
    ASSERT_TRUE(GetRuneFacts(reach, facts));
    ASSERT_TRUE(GetRuneFacts(area, facts));

    std::vector<CItem*> parts;
    state.spellParts = parts;
    EXPECT_FALSE(CanAccept(state, reach, kParty)) << "no prototype yet";
    EXPECT_TRUE(CanAccept(state, prototype, kShopSpells));

    parts.push_back(prototype);
    // The parts are assigned again after every change to the vector, because neither a copy nor a
    // view taken earlier would follow its growth.
    state.spellParts = parts;
    EXPECT_FALSE(CanAccept(state, Part("prototype", 0), kParty)) << "the constructor is taken";
    EXPECT_TRUE(CanAccept(state, reach, kParty));
    EXPECT_FALSE(CanAccept(state, area, kParty)) << "the prototype refuses the rune's group";

    // The state's callback picks this up at once, so the rune that was accepted two checks above
    // is now refused.
    bestSkill = 0;
    EXPECT_FALSE(CanAccept(state, reach, kParty)) << "the party lacks the skill";
    EXPECT_FALSE(CanAccept(state, prototype, kParty));
    bestSkill = 100;

    // With the prototype already in the list, this brings it to kMaxRunes entries, of which
    // kMaxRunes - 1 are runes. The prototype does not count towards the limit, so one more rune
    // fits. The same rune may be repeated.
    for (int i = 0; i < kMaxRunes - 1; ++i)
        parts.push_back(Part("rune", spells.FindRuneIndex("r")));
    state.spellParts = parts;
    EXPECT_TRUE(CanAccept(state, reach, kParty)) << "an eighth rune";
    parts.push_back(Part("rune", spells.FindRuneIndex("r")));
    state.spellParts = parts;
    EXPECT_FALSE(CanAccept(state, reach, kParty)) << "a ninth rune";
    EXPECT_TRUE(CanAccept(state, reach, kSpellConstructor)) << "parts always come out";
}

TEST_F(CampAcceptTest, MaterialsFollowTheInstructionsShape) {
    state.mode = ECampMode::ItemConstruction;
    const CItemTable<SWeaponPrototype>& weapons = GetItemDatabase().weapons;
    // The instruction refers to its weapon by position in the table, so the name is looked up
    // first and turned into an index.
    const int32_t swordIndex = weapons.GetPosition(weapons.Find("sword"));
    CItem* instruction = Part("instruction weapon", swordIndex);
    const SItemPrototype* shape = GetInstructionShape(instruction);
    ASSERT_NE(shape, nullptr);
    // A shape needing no material would refuse the iron for being full, and the checks below would
    // prove nothing.
    ASSERT_GE(shape->materialUnits, 1u);
    CItem* iron = Make("material.iron");
    CItem* oak = Make("material.oak");

    std::vector<CItem*> parts;
    state.itemParts = parts;
    EXPECT_FALSE(CanAccept(state, iron, kParty)) << "no instruction yet";
    EXPECT_TRUE(CanAccept(state, instruction, kShopItems));
    parts.push_back(instruction);
    state.itemParts = parts;
    EXPECT_TRUE(CanAccept(state, iron, kParty));
    EXPECT_FALSE(CanAccept(state, oak, kParty)) << "the sword is not made of wood";
    CItem* held = Make("material.iron");
    // One stack holding all the units fills the shape, so the stack's count matters and not just
    // the number of entries.
    held->count = static_cast<int32_t>(shape->materialUnits);
    parts.push_back(held);
    state.itemParts = parts;
    EXPECT_FALSE(CanAccept(state, iron, kParty)) << "the shape has all its units";
    EXPECT_FALSE(CanAccept(state, Make("healing potion"), kParty)) << "the constructor is taken";
}

TEST_F(CampAcceptTest, HugeStacksOfDearThingsDoNotWrapATotal) {
    PriceFactors f = StageThree();
    CItem* gem = Make("wolf pelt");
    CItem* more = Make("wolf pelt");
    gem->price = 3e9f;
    gem->count = std::numeric_limits<int32_t>::max();
    more->price = 3e9f;
    more->count = std::numeric_limits<int32_t>::max();
    // Three stacks are needed to pass the int64 range. At the top price of 2147483647 a piece, one
    // stack comes to about 4.6e18; two still just fit below 9.2e18 and the third does not, so the
    // sum has to stop at kTotalLimit.
    const std::vector<CItem*> basket{gem, more, gem};
    const int64_t total = PriceTotal(basket, kBuy, f);
    EXPECT_EQ(total, kTotalLimit);
    EXPECT_FALSE(CanAfford(std::numeric_limits<int32_t>::max(), total));
    // Selling them all leaves the money at the top, never below it.
    EXPECT_EQ(Spend(100, -total), std::numeric_limits<int32_t>::max());
    gem->price = 10.0f;
    gem->count = 3;
    // Null entries are skipped, and the stack counts in full: 3 * 10 at factor 1.
    EXPECT_EQ(PriceTotal(std::vector<CItem*>{gem, nullptr}, kBuy, f), 30);
}

} // namespace camp_rules_test
