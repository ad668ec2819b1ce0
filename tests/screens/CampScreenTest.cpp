// The camp screen on the recording device with a party of its own and a
// trader of the campaign profile: which modes and buttons a camp offers,
// buying with enough and too little money, worn-out and surplus weapons,
// Esc putting every basket back, building a spell from a prototype and
// runes, a material taken out of the item constructor taking the spell item
// with it, the constructors' pulsing cells, skills raised, committed and
// put back, and the strips and trade panels the camp is made of.

#include "screens/CampScreen.h"

#include "screens/CampRules.h"

#include "items/Item.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "rules/PerkTable.h"
#include "screens/EquipmentPanel.h"
#include "screens/HeroInfoPanel.h"
#include "screens/InventoryPanel.h"
#include "screens/ItemConstructorPanel.h"
#include "screens/MultiInventoryPanel.h"
#include "screens/RepairPanel.h"
#include "screens/SkillsPanel.h"
#include "screens/SpellConstructorPanel.h"
#include "screens/TradePanel.h"
#include "server/CampaignProfile.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "tests/support/DemoRuleDatabases.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "render/Visualizator3D.h"
#include "ui/I3DSurface.h"
#include "ui/ItemIcons.h"
#include "ui/ToolTip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace camp_screen_test {

// OnItemClicked and CanAccept take the panel an item was clicked in as a plain integer. The same
// item moves differently depending on it: a material clicked with kParty goes into the item
// constructor, and with kItemConstructor it comes back out.
constexpr int32_t kParty = static_cast<int32_t>(EPanelKind::PartyItems);
constexpr int32_t kShopItems = static_cast<int32_t>(EPanelKind::ShopItems);
constexpr int32_t kShopSpells = static_cast<int32_t>(EPanelKind::ShopSpells);
constexpr int32_t kWorn = static_cast<int32_t>(EPanelKind::Worn);
constexpr int32_t kItemConstructor = static_cast<int32_t>(EPanelKind::ItemConstructor);
// Used both as the trader record's key and, as a float, for the party's "constr.current" value.
// The two must agree, or the camp finds no trader for its stage.
constexpr int32_t kStage = 3;

// A screen that keeps the base rules and notes the names its hero strip reports.
class CHeroListScreen : public CInventoryScreen {
public:
    using CInventoryScreen::CInventoryScreen;
    // Keeps only the name, so a click that names nobody leaves the list as it was.
    void OnListEntryClicked(const std::string& entry) override { clicked.push_back(entry); }
    // Names in click order, repeats included.
    std::vector<std::string> clicked;
};

// Fixture shared by the tests below. SetUp makes a party of one human with 100 money; a test then
// adds a trader and stocks lists as needed, calls Open(), and drives the camp through clicks, keys
// and mode switches. Whatever the camp reads on opening, such as party values and the trader, has
// to be in place before Open().
class CampScreenTest : public InterfaceWindowFixture {
protected:
    // The rule databases are loaded before the party is filled, because the member's prototype and
    // later the item texts are looked up by name.
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        LoadDemoRuleDatabases();
        // The override is static and would outlast the test, so BeforeRootCloses sets it back to
        // -1.
        CInventoryPanel::SetAutoTabsOverride(1);
        party.Create();
        party.AddMember("Hero", "Human Hero", "Ann");
        party.money = 100;
    }
    // The camp goes first, while the root, the trader record and the party it works on still
    // exist. Tests that open several camps close the last one themselves and leave the pointer
    // null, hence the check.
    void BeforeRootCloses() override {
        if (camp) {
            camp->OnClose();
            camp.reset();
        }
        // The profile is shared by the whole process. A record left here would give the next test
        // a trader it did not ask for.
        GetCampaignProfile().campStages.clear();
        party.Destroy();
        CInventoryPanel::SetAutoTabsOverride(-1);
    }

    // A trader of stage 3 that buys at the value, sells back at half and
    // repairs at a fifth of it.
    CPlayerRecord& AddTrader(bool items, bool spells) {
        CRefPtr<CPlayerRecord> record(new CPlayerRecord());
        record->key = kStage;
        record->itemTrade = items ? 1 : 0;
        record->spellTrade = spells ? 1 : 0;
        // Every price kind starts at the full value, then three are lowered. A pelt worth 6
        // therefore sells for 3, and mending half the wear of a dagger worth 40 costs 40 * 0.2 *
        // 0.5 = 4.
        record->priceFactors.fill(1.0f);
        record->priceFactors[static_cast<size_t>(EPriceKind::ItemSold)] = 0.5f;
        record->priceFactors[static_cast<size_t>(EPriceKind::SpellSold)] = 0.5f;
        record->priceFactors[static_cast<size_t>(EPriceKind::Repair)] = 0.2f;
        record->restockPending = 0;
        record->itemStock.Create();
        record->spellStock.Create();
        // Taken before the move, since the smart pointer is empty afterwards. The reference stays
        // good because only the pointer moves into the profile, not the record itself.
        CPlayerRecord& made = *record;
        GetCampaignProfile().campStages.push_back(std::move(record));
        // This value leads the camp to the record. A test that wants another stage overwrites it
        // after AddTrader and before Open().
        party.values.Set("constr.current", static_cast<float>(kStage));
        return made;
    }

    // The test world has no unit figures: the members get no client-world
    // copies (a member without a key has none).
    CCampScreen& Open() {
        for (CPartyMember& member : party.members)
            member.unitKey = -1;
        // Callers that open a second camp close and reset the first one beforehand, so that
        // OnClose has run on it before this assignment replaces it.
        camp = std::make_unique<CCampScreen>(root, false, world);
        // Set before activation, so that the camp picks its member, mode and trader from the
        // fixture's party.
        camp->SetPartyOverride(&party);
        camp->OnActivate();
        return *camp;
    }

    // An item of the list made from the text, with a count and a value.
    CItem* Stock(CParty& list, const std::string& text, int32_t count = 1, float value = -1.0f) {
        CItem* made = list.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(made, nullptr) << text;
        if (made == nullptr)
            return nullptr;
        made->count = count;
        // The count is set before the item is handed over, so the list receives the whole stack at
        // once. The code goes on with the pointer AddItem returns and does not assume that it is
        // the item passed in.
        CItem* stored = list.AddItem(made, true, false);
        // Raising and releasing leaves the count unchanged when the list holds the item. An item
        // that nobody holds goes from 0 to 1 and back to 0, which frees it.
        ++made->refCount;
        made->Release();
        // A negative value, the default, keeps the price the item was created with; 0 is a real
        // price and is set.
        if (stored != nullptr && value >= 0.0f)
            stored->price = value;
        return stored;
    }
    // Stocks a generic part such as "rune" or "instruction weapon" and then points it at one entry
    // of the matching table by its position. An item that is not a CItemLoot, or a null from
    // Stock, skips the index, since the cast gives null for both.
    CItem* Part(CParty& list, const std::string& record, int32_t index) {
        CItem* item = Stock(list, record);
        if (auto* part = dynamic_cast<CItemLoot*>(item))
            part->partIndex = index;
        return item;
    }

    // Adds up stack sizes rather than entries: one stack of 3 potions and one pelt count as 4.
    // Null entries count as nothing.
    int32_t Count(const CParty& list) const {
        int32_t n = 0;
        for (const CItem* item : list.items)
            n += item != nullptr ? item->count : 0;
        return n;
    }
    // Mode m has its button at figure 2 + m, so Visible(2 + 3) asks about mode 3. A camp must be
    // open.
    bool Visible(size_t figure) const { return camp->GetFigures()[figure]->visible != 0; }

    // Declared before the camp, so it is destroyed after it; the camp keeps a pointer to this
    // party.
    CParty party;
    std::unique_ptr<CCampScreen> camp;
};

// No AddTrader call here, so the party names no stage and the camp has nobody to trade with.
TEST_F(CampScreenTest, WithoutATraderOnlyTheHeroModesAndExitAreOffered) {
    CCampScreen& screen = Open();
    EXPECT_EQ(screen.GetMode(), ECampMode::Weapons);
    EXPECT_EQ(screen.GetCurrentIndex(), 0);
    // Figures: accept, cancel, modes 0..6, exit.
    EXPECT_FALSE(Visible(0)) << "accept is hidden in mode 0 without item trade";
    EXPECT_FALSE(Visible(1));
    // Entry m stands for figure 2 + m: entries 0 to 6 are the modes and entry 7, figure 9, is the
    // exit. Only the two hero modes and the exit are on.
    const bool shown[8] = {true, true, false, false, false, false, false, true};
    for (size_t m = 0; m < 8; ++m)
        EXPECT_EQ(Visible(2 + m), shown[m]) << "mode button " << m;
    screen.SwitchMode(ECampMode::ItemTrade);
    EXPECT_EQ(screen.GetMode(), ECampMode::Weapons) << "an unavailable mode falls back to the current one";
    screen.SwitchMode(ECampMode::Spells);
    EXPECT_EQ(screen.GetMode(), ECampMode::Spells);
    EXPECT_TRUE(screen.GetSkillsPanel()->IsVisible());
    EXPECT_FALSE(screen.GetEquipmentPanel()->IsVisible());
}

TEST_F(CampScreenTest, ItemTradeOpensTheTradeAndNoConstructionHidesBuilding) {
    AddTrader(true, true);
    // Set before Open() so the camp starts with building switched off. Both trades and the repair
    // mode stay on offer, as the trader has item and spell trade.
    party.values.Set("i.noconstr", 1.0f);
    CCampScreen& screen = Open();
    EXPECT_EQ(screen.GetMode(), ECampMode::ItemTrade);
    EXPECT_TRUE(screen.GetItemTradePanel()->IsVisible());
    EXPECT_TRUE(screen.GetShopItemsStrip()->IsVisible());
    EXPECT_FALSE(Visible(2 + 3)) << "spell construction";
    EXPECT_FALSE(Visible(2 + 5)) << "item construction";
    EXPECT_TRUE(Visible(2 + 2));
    EXPECT_TRUE(Visible(2 + 6));
    // The mode behind a hidden button cannot be reached by a direct call either; the camp stays in
    // the mode it has.
    screen.SwitchMode(ECampMode::ItemConstruction);
    EXPECT_EQ(screen.GetMode(), ECampMode::ItemTrade);
    screen.SwitchMode(ECampMode::Weapons);
    EXPECT_FALSE(Visible(0)) << "no repair-all without construction";
}

// Two cases are kept apart. A value that is no stage number at all (not a number, negative, or a
// fraction) gives a camp without a trader that stays open. A whole number without a record, such
// as 7, makes the camp leave at once.
TEST_F(CampScreenTest, StageValuesThatNameNoTraderGiveNoTrade) {
    AddTrader(true, true);
    for (float stage : {std::nanf(""), -1.0f, 0.5f}) {
        // Overwrites the 3 that AddTrader stored, so the existing record must not be found by
        // accident.
        party.values.Set("constr.current", stage);
        party.values.Set("i.onitemconstr", 1.0f);
        CCampScreen& screen = Open();
        EXPECT_FALSE(screen.HasLeft()) << stage;
        EXPECT_EQ(screen.GetTrader(), nullptr) << stage;
        EXPECT_FALSE(screen.HasItemTrade()) << "switching a trade on needs a trader";
        EXPECT_EQ(screen.GetMode(), ECampMode::Weapons);
        camp->OnClose();
        camp.reset();
    }
    // Only a record with key 3 exists, so 7 is a proper stage number that leads nowhere.
    party.values.Set("constr.current", 7.0f);
    EXPECT_TRUE(Open().HasLeft()) << "a stage without its record leaves at once";
}

// Both rounds share one trader and one party. In the first, two potions at 10 cost 20 of the 25
// money, leaving 5 money and 3 potions on the shelf. In the second, two of those 3 again cost 20,
// but only 15 is there, so the party still owns just the first two.
TEST_F(CampScreenTest, BuyingNeedsTheMoney) {
    CPlayerRecord& trader = AddTrader(true, false);
    CItem* potions = Stock(trader.itemStock, "healing potion", 5, 10.0f);
    for (const int32_t money : {25, 15}) {
        party.money = money;
        CCampScreen& screen = Open();
        // Fetched anew in each round from the camp just opened. Each click moves a single unit of
        // the stack, so two clicks put 2 in the basket.
        CItem* shopPotions = screen.GetItemShop()->items.front();
        screen.OnItemClicked(shopPotions, kShopItems);
        screen.OnItemClicked(shopPotions, kShopItems);
        EXPECT_EQ(Count(*screen.GetBasket(CCampScreen::ItemsToBuy)), 2);
        // Brings the total up to date with the basket; the tests call it after their clicks and
        // before reading a total or a built item.
        screen.ComputeTotals();
        EXPECT_EQ(screen.GetTotal(), 20);
        screen.Accept();
        if (money == 25) {
            EXPECT_EQ(party.money, 5);
            EXPECT_EQ(Count(party), 2);
            EXPECT_EQ(Count(*screen.GetItemShop()), 3);
        } else {
            EXPECT_FALSE(screen.CanAcceptNow());
            EXPECT_EQ(party.money, 15) << "too little money: accept does nothing";
            EXPECT_EQ(Count(party), 2) << "the first round's potions only";
        }
        camp->OnClose();
        camp.reset();
    }
    (void)potions;
}

TEST_F(CampScreenTest, SellingLootMakesItVanishAndTeachesNothing) {
    AddTrader(true, false);
    CItem* pelt = Stock(party, "wolf pelt", 1, 6.0f);
    CCampScreen& screen = Open();
    screen.OnItemClicked(pelt, kParty);
    screen.Accept();
    // The pelt's value of 6 at the selling factor 0.5 brings 3, on top of the starting 100.
    EXPECT_EQ(party.money, 103);
    EXPECT_TRUE(party.items.empty());
    EXPECT_TRUE(screen.GetItemShop()->items.empty()) << "plain loot is not put on the shelf";
}

TEST_F(CampScreenTest, WeaponsGoOnUntilTheHandsAreFull) {
    Stock(party, "sword.iron", 5);
    CCampScreen& screen = Open();
    CPartyMember& hero = party.members.front();
    // The prototype may bring weapons of its own; clearing them lets the test count from empty
    // hands.
    hero.weapons.clear();
    for (int i = 0; i < 4; ++i)
        screen.OnItemClicked(party.items.front(), kParty);
    EXPECT_EQ(hero.weapons.size(), 4u);
    EXPECT_EQ(hero.weaponChoice, 0);
    // Four of the five swords are in hand. The fifth click below must leave this last one in the
    // stock, not lose it.
    EXPECT_EQ(party.items.front()->count, 1);
    screen.OnItemClicked(party.items.front(), kParty);
    EXPECT_EQ(hero.weapons.size(), 4u) << "a fifth weapon changes nothing";
    EXPECT_EQ(party.items.front()->count, 1);

    // Worn to nothing: it comes off but does not go on again.
    hero.weapons[1]->wear = {0.5f, 60.0f, 0};
    // The pointer is kept before the click, because taking the weapon off removes its entry from
    // the hero's list and shifts the later ones.
    CItem* worn = hero.weapons[1];
    screen.OnItemClicked(worn, kWorn);
    EXPECT_EQ(hero.weapons.size(), 3u);
    CItem* wornInStock = nullptr;
    // The worn sword is found by its condition, as it need not be at a known place in the stock.
    // The exact comparison works because 0.5 has an exact float form.
    for (CItem* item : party.items)
        if (item->wear.condition == 0.5f)
            wornInStock = item;
    ASSERT_NE(wornInStock, nullptr);
    // Only three weapons are in hand now, so there is room; it is the wear that keeps this sword
    // off.
    screen.OnItemClicked(wornInStock, kParty);
    EXPECT_EQ(hero.weapons.size(), 3u);
}

// Fills four different baskets from both shops and the party, then leaves without accepting.
// Switching modes in between does not empty the baskets, which is why all four can be checked
// together.
TEST_F(CampScreenTest, EscapePutsEveryBasketBack) {
    CPlayerRecord& trader = AddTrader(true, true);
    Stock(trader.itemStock, "healing potion", 3, 10.0f);
    Stock(trader.spellStock, "prototype", 2, 5.0f);
    Stock(party, "club.oak", 1);
    CItem* worn = Stock(party, "dagger.iron", 1);
    // Condition 10 of 60 gives the dagger something to repair; an item in full condition would not
    // enter the repair basket.
    worn->wear = {10.0f, 60.0f, 0};
    CCampScreen& screen = Open();
    screen.OnItemClicked(screen.GetItemShop()->items.front(), kShopItems);
    screen.OnItemClicked(party.items.front(), kParty);
    screen.SwitchMode(ECampMode::Repair);
    screen.OnItemClicked(party.items.back(), kParty);
    screen.SwitchMode(ECampMode::SpellTrade);
    screen.OnItemClicked(screen.GetSpellShop()->items.front(), kShopSpells);
    for (CCampScreen::EBasket basket : {CCampScreen::ItemsToBuy, CCampScreen::ItemsToSell, CCampScreen::ToRepair,
                                        CCampScreen::SpellsToBuy})
        EXPECT_FALSE(screen.GetBasket(basket)->items.empty()) << basket;

    // 27 is the key code of Esc.
    screen.OnKeyDown(27, 1, 0);
    EXPECT_TRUE(screen.HasLeft());
    // Runs over every basket, including those the test never filled, so nothing may turn up in
    // another one.
    for (size_t basket = 0; basket < CCampScreen::kBaskets; ++basket)
        EXPECT_TRUE(screen.GetBasket(static_cast<CCampScreen::EBasket>(basket))->items.empty()) << basket;
    // The counts match what was stocked: 3 potions, 2 prototypes, and the club and dagger.
    // Together with the unchanged money this shows that nothing was lost, doubled or paid for.
    EXPECT_EQ(Count(trader.itemStock), 3);
    EXPECT_EQ(Count(trader.spellStock), 2);
    EXPECT_EQ(Count(party), 2);
    EXPECT_EQ(party.money, 100);
}

TEST_F(CampScreenTest, APrototypeAndTwoRunesBuildASpellContainer) {
    CPlayerRecord& trader = AddTrader(false, true);
    const CSpellDatabase& spells = GetSpellDatabase();
    CItem* prototype = Part(trader.spellStock, "prototype", spells.FindPrototypeIndex("firearrow"));
    Part(party, "rune", spells.FindRuneIndex("r"))->count = 2;
    // Plenty of money, so that the price of the parts cannot be what stops Accept.
    party.money = 1000;
    CCampScreen& screen = Open();
    screen.SwitchMode(ECampMode::SpellConstruction);
    screen.OnItemClicked(prototype, kShopSpells);
    // The first click takes one rune and leaves one in the stack, so front() still finds a rune
    // for the second click.
    screen.OnItemClicked(party.items.front(), kParty);
    screen.OnItemClicked(party.items.front(), kParty);
    // One prototype and two runes, counted as units; the two runes may share a stack.
    EXPECT_EQ(Count(*screen.GetBasket(CCampScreen::SpellParts)), 3);
    screen.ComputeTotals();
    ASSERT_NE(screen.GetBuiltSpell(), nullptr);
    EXPECT_TRUE(IsSpellItem(screen.GetBuiltSpell()));
    const CItemTable<SQuickItemPrototype>& quick = GetItemDatabase().quickItems;
    // The spell is not built bare: it comes inside a quick item of the "spell container" shape,
    // recognised by its position in the table.
    EXPECT_EQ(screen.GetBuiltSpell()->GetPrototypePosition(), quick.GetPosition(quick.Find("spell container")));
    ASSERT_NE(screen.GetBuiltSpell()->GetSpell(), nullptr);
    EXPECT_EQ(screen.GetBuiltSpell()->GetSpell()->GetRuneCount(), 2);
    EXPECT_TRUE(screen.GetSpellConstructor()->GetGlow().size() == 8u) << "the rune cells pulse";

    // Money and total are noted before Accept, which changes the money and replaces the parts the
    // total was made from.
    const int32_t before = party.money;
    const int64_t total = screen.GetTotal();
    EXPECT_GT(total, 0) << "the parts, and the prototype bought from the shop";
    screen.Accept();
    const CParty& parts = *screen.GetBasket(CCampScreen::SpellParts);
    // Accept used up all three parts and left the finished spell item in the same basket, so one
    // entry remains.
    ASSERT_EQ(parts.items.size(), 1u);
    EXPECT_TRUE(IsSpellItem(parts.items.front()));
    EXPECT_EQ(party.money, before - total);
    EXPECT_TRUE(screen.GetSpellConstructor()->GetGlow().empty()) << "nothing pulses over a spell item";
}

TEST_F(CampScreenTest, TakingAMaterialOutSendsTheSpellItemBack) {
    CPlayerRecord& trader = AddTrader(true, false);
    // A wand: a quick item takes any spell its limits allow.
    const CItemTable<SQuickItemPrototype>& quick = GetItemDatabase().quickItems;
    const SQuickItemPrototype* wand = quick.Find("wand");
    ASSERT_NE(wand, nullptr);
    // With no material units there would be nothing to take out again, and the rest of the test
    // would have no meaning.
    ASSERT_GE(wand->materialUnits, 1u);
    // The instruction carries the wand's position in the quick item table, which tells the
    // constructor what to build.
    Part(trader.itemStock, "instruction quick item", quick.GetPosition(wand));
    Stock(party, "material.oak", 10);
    Stock(party, "spell container[firearrow{e}]", 1);
    party.money = 1000;
    CCampScreen& screen = Open();
    screen.SwitchMode(ECampMode::ItemConstruction);
    screen.OnItemClicked(screen.GetItemShop()->items.front(), kShopItems);
    const auto glowAfterInstruction = screen.GetItemConstructor()->GetGlow();
    ASSERT_FALSE(glowAfterInstruction.empty());
    EXPECT_EQ(glowAfterInstruction.front().spot, CItemConstructorPanel::kFirstMaterialCell);
    // One cell pulses for each unit still needed, up to eight: a need of 3 gives 3 cells, a need
    // of 12 would give 8.
    EXPECT_EQ(static_cast<uint32_t>(glowAfterInstruction.size()), std::min(wand->materialUnits, 8u));

    // The pointer is used for every click below, so the stack of 10 has to hold at least as many
    // units as the wand needs.
    CItem* oak = party.items.front();
    for (uint32_t i = 0; i < wand->materialUnits; ++i)
        screen.OnItemClicked(oak, kParty);
    screen.ComputeTotals();
    ASSERT_NE(screen.GetBuiltItem(), nullptr) << "instruction and material build the wand";
    // With the materials complete the pulse moves on: no material cell is left in the list, only
    // the spell's.
    ASSERT_EQ(screen.GetItemConstructor()->GetGlow().size(), 1u);
    EXPECT_EQ(screen.GetItemConstructor()->GetGlow().front().spot, CItemConstructorPanel::kSpellCell)
        << "the spell's cell pulses once the materials are all there";
    CItem* spellItem = party.items.back();
    ASSERT_TRUE(IsSpellItem(spellItem));
    // Checked before the click so that a refused spell is reported here, not as a spell missing
    // from the board later.
    ASSERT_TRUE(screen.CanAccept(spellItem, kParty)) << "the wand takes the spell";
    screen.OnItemClicked(spellItem, kParty);
    // A reference to the live basket, so the second loop below sees what is left after the
    // material has gone.
    CParty& parts = *screen.GetBasket(CCampScreen::ItemParts);
    bool spellOnBoard = false;
    CItem* material = nullptr;
    for (CItem* part : parts.items) {
        spellOnBoard = spellOnBoard || IsSpellItem(part);
        if (IsMaterialItem(part))
            material = part;
    }
    ASSERT_TRUE(spellOnBoard);
    ASSERT_NE(material, nullptr);
    // Clicking in the constructor takes the part out. Without its full material the wand is no
    // longer built, so the spell has nothing to sit in and must go back too.
    screen.OnItemClicked(material, kItemConstructor);
    for (CItem* part : parts.items)
        EXPECT_FALSE(IsSpellItem(part)) << "the spell item went back with the material";
    bool spellBack = false;
    for (CItem* item : party.items)
        spellBack = spellBack || IsSpellItem(item);
    EXPECT_TRUE(spellBack);
}

TEST_F(CampScreenTest, AnInstructionWithOneOfThreeMaterialsPulsesOnTheMissingCells) {
    CPlayerRecord& trader = AddTrader(true, false);
    const CItemTable<SWeaponPrototype>& weapons = GetItemDatabase().weapons;
    // A shape needing three units of its material.
    SWeaponPrototype& axe = const_cast<SWeaponPrototype&>(*weapons.Find("axe"));
    const uint32_t keptUnits = axe.materialUnits;
    axe.materialUnits = 3;
    Part(trader.itemStock, "instruction weapon", weapons.GetPosition(&axe));
    Stock(party, "material.iron", 5);
    CCampScreen& screen = Open();
    screen.SwitchMode(ECampMode::ItemConstruction);
    screen.OnItemClicked(screen.GetItemShop()->items.front(), kShopItems);
    screen.OnItemClicked(party.items.front(), kParty);
    const auto glow = screen.GetItemConstructor()->GetGlow();
    // Three units needed and one laid in leaves two. The first material cell is filled, so the
    // pulse is on the second and third, in that order.
    ASSERT_EQ(glow.size(), 2u);
    EXPECT_EQ(glow[0].spot, CItemConstructorPanel::kFirstMaterialCell + 1);
    EXPECT_EQ(glow[1].spot, CItemConstructorPanel::kFirstMaterialCell + 2);
    // Puts the shared record back for whatever reads the database next.
    axe.materialUnits = keptUnits;
}

TEST_F(CampScreenTest, RaisedSkillsCostExperienceUntilCommittedOrPutBack) {
    CPartyMember& hero = party.members.front();
    // Far more than one level costs, so RaiseSkill can fail only for another reason.
    hero.stats.experience = 100000.0f;
    hero.stats.spentExperience = 0.0f;
    CCampScreen& screen = Open();
    screen.SwitchMode(ECampMode::Spells);
    CSkillsPanel& skills = *screen.GetSkillsPanel();
    // A copy, not a reference, because raising changes the hero's stats at once and the old level
    // is needed for comparison.
    const uint8_t melee = hero.stats.skills[0];
    ASSERT_TRUE(skills.RaiseSkill(0));
    EXPECT_EQ(hero.stats.skills[0], melee + 1);
    screen.ComputeTotals();
    EXPECT_TRUE(screen.CanAcceptNow());
    // In the skills mode the total is the experience the pending levels cost, not money.
    EXPECT_EQ(screen.GetTotal(), skills.GetPendingCost());
    screen.Cancel();
    EXPECT_EQ(hero.stats.skills[0], melee) << "cancel puts the level back";
    EXPECT_EQ(hero.stats.spentExperience, 0.0f);

    // Raises the same level again after the cancel, this time to commit it; once accepted, it is
    // no longer pending and leaving cannot undo it.
    ASSERT_TRUE(skills.RaiseSkill(0));
    screen.Accept();
    EXPECT_EQ(hero.stats.skills[0], melee + 1);
    EXPECT_FALSE(skills.HasChanges());
    EXPECT_EQ(party.money, 100) << "skills cost experience, not money";
    screen.OnKeyDown(27, 1, 0);
    EXPECT_EQ(hero.stats.skills[0], melee + 1) << "a committed level stays when leaving";
}

// The wolf at index 0 is passed over when the camp opens and when stepping. Going forward gives 1,
// 2, 1, and stepping back from 1 lands on 2 rather than on the wolf.
TEST_F(CampScreenTest, TheFirstHumanMemberIsShownAndSteppingWraps) {
    party.members.clear();
    party.AddMember("Wolf", "grey_wolf", "Grey");
    party.AddMember("Hero", "Human Hero", "Ann");
    party.AddMember("Hero2", "Human Hero", "Bea");
    CCampScreen& screen = Open();
    EXPECT_EQ(screen.GetCurrentIndex(), 1);
    screen.NextMember();
    EXPECT_EQ(screen.GetCurrentIndex(), 2);
    screen.NextMember();
    EXPECT_EQ(screen.GetCurrentIndex(), 1) << "past the last it wraps to the first human";
    screen.PreviousMember();
    EXPECT_EQ(screen.GetCurrentIndex(), 2);
}

// With nobody human to show, the camp does not stay open on an empty page.
TEST_F(CampScreenTest, APartyWithoutHumansLeavesTheCamp) {
    party.members.clear();
    party.AddMember("Wolf", "grey_wolf", "Grey");
    EXPECT_TRUE(Open().HasLeft());
}

// ---- Panels ----

TEST_F(CampScreenTest, StripsUnderEightEntriesNeverScroll) {
    for (int i = 0; i < 5; ++i)
        Stock(party, i % 2 == 0 ? "healing potion" : "wolf pelt", 1)->price = static_cast<float>(i);
    CCampScreen& screen = Open();
    CInventoryPanel& strip = *screen.GetPartyStrip();
    strip.SelectTab(5);
    // The point (760, 550) lies on the arrow that scrolls the strip forward; the button counts as
    // held until ReleaseArrow.
    strip.OnLButtonDown(0, 760, 550);
    for (int i = 0; i < 20; ++i)
        strip.Scroll(0.05f);
    strip.ReleaseArrow();
    for (int i = 0; i < 20; ++i)
        strip.Scroll(0.05f);
    // A full second of holding and another after release, 20 steps of 0.05 each, must not move it
    // even by a fraction.
    EXPECT_EQ(strip.GetPosition(), 0.0f);
}

TEST_F(CampScreenTest, HoldingAnArrowMovesACellAtOnceAndEndsOnAWholeCell) {
    for (int i = 0; i < 20; ++i)
        Stock(party, "wolf pelt", 1)->price = static_cast<float>(i);
    CCampScreen& screen = Open();
    CInventoryPanel& strip = *screen.GetPartyStrip();
    strip.OnLButtonDown(0, 760, 550);
    strip.Scroll(0.01f);
    // The position has hardly moved after 0.01 seconds, so the distance still to go is added to
    // it. Together they make about one cell; 0.99 leaves room for float rounding.
    EXPECT_GT(strip.GetPosition() + strip.GetPendingDistance(), 0.99f) << "one cell at once";
    for (int i = 0; i < 5; ++i)
        strip.Scroll(0.05f);
    strip.ReleaseArrow();
    // Four seconds in small steps, enough for the scroll to run out after the release.
    for (int i = 0; i < 200; ++i)
        strip.Scroll(0.02f);
    const float position = strip.GetPosition();
    // Two cells or more shows that holding went on past the single cell a press gives.
    EXPECT_GE(position, 2.0f);
    EXPECT_EQ(position, std::nearbyint(position)) << "a scroll ends on a whole cell";
    EXPECT_EQ(strip.GetPendingDistance(), 0.0f);
}

// An empty cell returns no item, but still fills in a code telling which part of the panel was
// hit, so that help can be shown for it.
TEST_F(CampScreenTest, EmptyBasketCellsGiveTheirHalfsHelpCode) {
    AddTrader(true, true);
    CCampScreen& screen = Open();
    struct SRow {
        CCampPanel* panel;
        int32_t x, y;
        int32_t code;
    };
    screen.SwitchMode(ECampMode::ItemTrade);
    // The two points lie in different halves of the trade panel, and each half has its own code.
    const SRow itemRows[] = {{screen.GetItemTradePanel(), 250, 150, 11}, {screen.GetItemTradePanel(), 550, 450, 12}};
    for (const SRow& row : itemRows) {
        int32_t code = 0;
        EXPECT_EQ(row.panel->GetItemAtPoint(row.x, row.y, code), nullptr);
        EXPECT_EQ(code, row.code);
    }
    screen.SwitchMode(ECampMode::SpellTrade);
    int32_t code = 0;
    // Both points share x = 350 and differ only in y, so in the spell trade it is the height that
    // decides between 17 and 18.
    screen.GetSpellTradePanel()->GetItemAtPoint(350, 250, code);
    EXPECT_EQ(code, 17);
    screen.GetSpellTradePanel()->GetItemAtPoint(350, 350, code);
    EXPECT_EQ(code, 18);
    screen.SwitchMode(ECampMode::Repair);
    screen.GetRepairPanel()->GetItemAtPoint(450, 450, code);
    EXPECT_EQ(code, CRepairPanel::kCellCode);
}

// The lone sword takes the first weapon cell, around (50, 50), which leaves the one around (150,
// 50) empty.
TEST_F(CampScreenTest, AWeaponCellWithoutAWeaponReportsItsCode) {
    Stock(party, "sword.iron", 1);
    CCampScreen& screen = Open();
    CPartyMember& hero = party.members.front();
    hero.weapons.clear();
    hero.weaponChoice = -1;
    screen.OnItemClicked(party.items.front(), kParty);
    ASSERT_EQ(hero.weapons.size(), 1u);
    int32_t code = 0;
    EXPECT_EQ(screen.GetEquipmentPanel()->GetItemAtPoint(150, 50, code), nullptr);
    EXPECT_EQ(code, CEquipmentPanel::kWeaponCode);
    // Putting the sword on can change the choice. Back at -1, any effect of the right clicks
    // becomes visible.
    hero.weaponChoice = -1;
    screen.GetEquipmentPanel()->OnRButtonDown(0, 150, 50);
    EXPECT_EQ(hero.weaponChoice, -1) << "a right click on an empty weapon cell changes nothing";
    screen.GetEquipmentPanel()->OnRButtonDown(0, 50, 50);
    EXPECT_EQ(hero.weaponChoice, 0);
}

// The spell shop's size is compared exactly: one entry for each rune and one for each prototype,
// with none merged or left out.
TEST_F(CampScreenTest, TheFullAssortmentFillsBothShops) {
    AddTrader(true, true);
    CCampScreen& screen = Open();
    screen.OnAssortmentCommand();
    EXPECT_FALSE(screen.GetItemShop()->items.empty());
    EXPECT_EQ(static_cast<int32_t>(screen.GetSpellShop()->items.size()),
              GetSpellDatabase().GetRuneCount() + GetSpellDatabase().GetPrototypeCount());
    bool sword = false;
    for (const CItem* item : screen.GetItemShop()->items)
        sword = sword || (item->GetKind() == itemkind::kWeapon && item->GetRecord() != nullptr &&
                          item->GetRecord()->name == "sword");
    EXPECT_TRUE(sword) << "weapons are built from every fitting material";
}

TEST_F(CampScreenTest, TheHeroEditorKeepsAttributesWithinTheirLimits) {
    CCampScreen& screen = Open();
    CHeroInfoPanel& info = *screen.GetHeroInfoPanel();
    // StepEditor is used in the editor mode, so the panel is switched to it first.
    info.SetMode(CHeroInfoPanel::kEditorMode);
    CUnitStats& stats = party.members.front().stats;
    struct SRow {
        const char* name;
        float strength, dexterity, intelligence;
        int32_t spot;
        bool changes;
    };
    // Spots 6..8 lower the three attributes, 10..12 raise them.
    const SRow rows[] = {
        {"strength at its floor", 15, 25, 25, 6, false},
        {"strength above its floor", 16, 25, 25, 6, true},
        {"dexterity at its ceiling", 25, 35, 10, 11, false},
        {"points all spent", 25, 25, 25, 12, false},
        {"one point left", 25, 25, 24, 12, true},
    };
    // Each row isolates one limit. Strength 15 cannot go down; dexterity 35 cannot go up although
    // the sum is only 70; and 25 + 25 + 25 = 75 leaves no point to spend, while 74 leaves one.
    // Strength 16 shows that the floor itself can still be reached.
    for (const SRow& row : rows) {
        // Base and current are set alike, so the later check that they still agree can fail only
        // through StepEditor.
        stats.strengthBase = stats.strength = row.strength;
        stats.dexterityBase = stats.dexterity = row.dexterity;
        stats.intelligenceBase = stats.intelligence = row.intelligence;
        const float sum = row.strength + row.dexterity + row.intelligence;
        EXPECT_EQ(info.StepEditor(row.spot), row.changes) << row.name;
        const float after = stats.strengthBase + stats.dexterityBase + stats.intelligenceBase;
        // An allowed step moves the sum by exactly one: 66 becomes 65 for spot 6, and 74 becomes
        // 75 for spot 12. A refused step leaves it alone.
        EXPECT_EQ(after, row.changes ? sum + (row.spot >= 10 ? 1.0f : -1.0f) : sum) << row.name;
        EXPECT_EQ(stats.strength + stats.dexterity + stats.intelligence, after) << "base and current go together";
    }
    // Height: 0..100, kept as the member's factor in hundredths.
    while (info.StepEditor(13)) {
    }
    // The loop above ends when StepEditor reports that nothing changed, which happens at the top
    // of the range. A height of 100 is stored as the factor 1.0.
    EXPECT_EQ(info.GetHeightValue(), 100);
    EXPECT_FLOAT_EQ(party.members.front().prototypeFactors[2], 1.0f);
}

TEST_F(CampScreenTest, OnlyAPartyOfTwoOrMoreShowsTheHeroArrows) {
    for (const size_t members : {size_t{1}, size_t{2}}) {
        while (party.members.size() < members)
            party.AddMember("Hero2", "Human Hero", "Bea");
        CCampScreen& screen = Open();
        CHeroInfoPanel& info = *screen.GetHeroInfoPanel();
        const bool shown = members >= 2;
        for (size_t arrow = 0; arrow < 2; ++arrow) {
            EXPECT_EQ(info.GetFigures()[arrow]->visible != 0, shown) << members << " members";
            // A missing tooltip and one without lines both count as not shown, so either way of
            // hiding it passes.
            const CTooltip* tip = info.GetHotSpot(arrow).GetTooltip();
            EXPECT_EQ(tip != nullptr && !tip->GetLines().empty(), shown) << members << " members";
        }
        // Closed inside the loop, since the next round adds a member and opens a new camp on the
        // same party.
        camp->OnClose();
        camp.reset();
    }
}

TEST_F(CampScreenTest, AHeldSkillStopsRaisingWhenTheExperienceRunsOut) {
    CPartyMember& hero = party.members.front();
    hero.stats.spentExperience = 0.0f;
    hero.stats.experienceDebt = 0.0f;
    CCampScreen& screen = Open();
    screen.SwitchMode(ECampMode::Spells);
    CSkillsPanel& skills = *screen.GetSkillsPanel();
    const uint8_t start = hero.stats.skills[0];
    // Enough for the next three levels and a little over.
    const float three = CUnitStats::GetSkillCost(start, start + 3);
    hero.stats.experience = three + 1.0f;
    // The experience was changed behind the panel's back, so it is made to read the stats again
    // before the press.
    skills.Rebuild();
    skills.OnLButtonDown(0, 300, 142);
    EXPECT_EQ(hero.stats.skills[0], start + 1) << "the press raises at once";
    // Four seconds of holding, meant to outlast the affordable raises, so that the money-like
    // limit and not the time ends the repeat.
    for (int i = 0; i < 40; ++i)
        skills.Advance(0.1f);
    EXPECT_EQ(hero.stats.skills[0], start + 3) << "the repeat stops where the experience runs out";
    EXPECT_LT(skills.GetFreeExperience(), skills.GetSkillPrice(0));
    // New experience makes the next level affordable again while the button was never released.
    // The repeat must still not resume by itself.
    hero.stats.experience += 100000.0f;
    skills.Rebuild();
    skills.Advance(1.0f);
    EXPECT_EQ(hero.stats.skills[0], start + 3) << "a stopped repeat stays stopped";
}

TEST_F(CampScreenTest, RepairRestoresTheConditionForItsPrice) {
    AddTrader(true, false);
    CItem* dagger = Stock(party, "dagger.iron", 1, 40.0f);
    // Condition 30 of 60 is half worn. The club below is at 60 of 60 and must be turned away from
    // the repair basket.
    dagger->wear = {30.0f, 60.0f, 0};
    CItem* whole = Stock(party, "club.oak", 1, 40.0f);
    whole->wear = {60.0f, 60.0f, 0};
    CCampScreen& screen = Open();
    screen.SwitchMode(ECampMode::Repair);
    screen.OnItemClicked(whole, kParty);
    EXPECT_TRUE(screen.GetBasket(CCampScreen::ToRepair)->items.empty()) << "nothing to repair on the club";
    screen.OnItemClicked(dagger, kParty);
    ASSERT_EQ(screen.GetBasket(CCampScreen::ToRepair)->items.size(), 1u);
    screen.ComputeTotals();
    // 40 for the value, times the repair factor 0.2, times the missing half of the condition gives
    // 4.
    EXPECT_EQ(screen.GetTotal(), 4) << "a fifth of the value for half the wear";
    screen.Accept();
    EXPECT_EQ(party.money, 96);
    bool repaired = false;
    // Looks for a dagger in full condition by its data, as the repaired item may not be the same
    // object that was clicked.
    for (const CItem* item : party.items)
        repaired = repaired || (item->GetKind() == itemkind::kWeapon && item->wear.maxCondition == 60.0f &&
                                item->wear.condition == 60.0f && item->GetRecord()->name == "dagger");
    EXPECT_TRUE(repaired);
}

TEST_F(CampScreenTest, ASwordTakenApartGivesItsInstructionAndMaterial) {
    AddTrader(true, false);
    CItem* sword = Stock(party, "sword.iron", 1, 40.0f);
    // Kept as a pointer into the table, so the instruction found later can be matched by identity
    // and the expected iron read from the same record.
    const SWeaponPrototype* shape = GetItemDatabase().weapons.Find("sword");
    ASSERT_NE(shape, nullptr);
    CCampScreen& screen = Open();
    screen.SwitchMode(ECampMode::ItemConstruction);
    screen.OnItemClicked(sword, kParty);
    screen.ComputeTotals();
    // Finished equipment in the constructor turns the work round: Accept now yields parts instead
    // of an item.
    EXPECT_TRUE(screen.IsDeconstructing());
    EXPECT_TRUE(screen.GetItemConstructor()->GetGlow().empty()) << "nothing pulses over equipment";
    screen.Accept();
    const CParty& parts = *screen.GetBasket(CCampScreen::ItemParts);
    int32_t instructions = 0, iron = 0;
    for (const CItem* part : parts.items) {
        // Stack counts are added up, so it does not matter whether the iron comes back as one
        // stack or several.
        if (camp_rules::GetInstructionShape(part) == shape)
            instructions += part->count;
        if (IsMaterialItem(part))
            iron += part->count;
    }
    EXPECT_EQ(instructions, 1);
    EXPECT_EQ(iron, static_cast<int32_t>(shape->materialUnits));
    // Leaving empties the baskets but does not destroy the camp, so the reference to the parts can
    // still be read.
    screen.OnKeyDown(27, 1, 0);
    EXPECT_TRUE(parts.items.empty()) << "the parts go to the party on leaving";
}

TEST_F(CampScreenTest, PriceRowsShowOnlyWhereTheScreenLetsGoAndNeverInTheExchange) {
    for (int i = 0; i < 3; ++i)
        Stock(party, "healing potion", 1, 10.0f + static_cast<float>(i));
    std::vector<std::string> drawn;
    // The recorder is static and holds a reference to the local list. It has to be removed before
    // the list goes out of scope, which the last line of the test does.
    CI3DSurface::SetDrawnTextRecorder([&drawn](const CI3DSurface::SDrawnText& text) { drawn.push_back(text.text); });
    CVisualizator3D& renderer = GetVisualizator();
    {
        // A screen that keeps the base rules refuses everything: no prices under the strip.
        CHeroListScreen base(root, world);
        EXPECT_FALSE(base.CanAccept(party.items.front(), kParty));
        EXPECT_EQ(base.GetPrice(party.items.front(), static_cast<int32_t>(EPriceKind::ItemBought)), 0);
        auto& strip = base.MakeControl<CInventoryPanel>(base, kParty);
        strip.Create(&party, false);
        strip.SetPriceKind(static_cast<int32_t>(EPriceKind::ItemSold));
        renderer.BeginScene();
        strip.Draw(renderer);
        renderer.EndScene();
        // The cheapest potion costs 10, so "10" would be among the drawn texts if the strip showed
        // prices for items the screen refuses.
        EXPECT_TRUE(std::find(drawn.begin(), drawn.end(), "10") == drawn.end());

        // The exchange's basket shows counts, never prices.
        drawn.clear();
        // Drops the strip's texts, so the comparison below sees only what the trade panel draws.
        CParty offer;
        offer.Create();
        CItem* stack = Stock(offer, "healing potion", 3, 10.0f);
        ASSERT_NE(stack, nullptr);
        auto& trade = base.MakeControl<CTradePanel>(base, static_cast<int32_t>(EPanelKind::ItemTrade));
        trade.Create(&offer, nullptr, false, true);
        renderer.BeginScene();
        trade.Draw(renderer);
        renderer.EndScene();
        // The whole list is compared: the stack's count is the one text drawn, and its price of 10
        // is not.
        EXPECT_EQ(drawn, std::vector<std::string>{"3"});
        int32_t code = 0;
        trade.GetItemAtPoint(250, 150, code);
        // The same point gives 11 in the camp's own item trade, so the exchange has help codes of
        // its own.
        EXPECT_EQ(code, 28);
        offer.Destroy();
    }
    CI3DSurface::SetDrawnTextRecorder({});
}


TEST_F(CampScreenTest, TheHeroStripHandsTheClickedNameToItsScreen) {
    CHeroListScreen screen(root, world);
    // The same name stands twice on purpose: entries are told apart by place, and the screen
    // receives the name, not an index.
    const std::vector<std::string> heroes{"Human Hero", "Aldren", "Human Hero"};
    auto& strip = screen.MakeControl<CMultiInventoryPanel>(screen, static_cast<int32_t>(EPanelKind::ItemTrade));
    strip.Create(&heroes, true, false);
    strip.Scroll(0.02f);
    for (size_t tab = 0; tab < 6; ++tab)
        EXPECT_EQ(strip.GetFigures()[CScrollStrip::kFirstTabFigure + tab]->visible, 0) << "no tabs";
    // Hits the second of the three entries. The next click, at x = 550, lies beyond the third and
    // must not be reported.
    strip.OnLButtonDown(0, 200, 50);
    strip.OnLButtonDown(0, 550, 50);
    EXPECT_EQ(screen.clicked, std::vector<std::string>{"Aldren"}) << "a click past the last entry names nobody";
    EXPECT_EQ(strip.GetPosition(), 0.0f) << "three entries never scroll";
}

} // namespace camp_screen_test
