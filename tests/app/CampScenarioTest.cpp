// The camp run in-process on the demo data set through the real window, one
// loop pass at a time, with the player's input as SDL events: a new game's
// party leaves the zone for the camp of stage 3 (as the trader's topic does),
// buys the first thing on the trader's shelf, takes the club from its stock
// into a hero's hand, raises her melee skill, makes a dagger from its
// instruction and iron and a spell from a prototype and two runes, and
// leaves with Esc; the server's party then holds what the camp changed: the
// money spent, the bought item, the club in hand, the skill raised, the
// dagger and the spell.

#include "tests/app/JourneyHarness.h"

#include "core/Dib.h"

#include "screens/CampScreen.h"
#include "screens/InventoryPanel.h"
#include "screens/BattleScreen.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "screens/CampRules.h"
#include "ui/ItemIcons.h"
#include "ui/Interface3D.h"
#include "ui/InterfaceScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace camp_scenario_test {

constexpr int32_t kCampMode = 5;
constexpr int32_t kTraderStage = 3;
constexpr int kOpenFrames = 100;
// Virtual points of the camp's buttons and cells.
constexpr SScreenPoint kAccept{32, 470};
constexpr SScreenPoint kWeaponsMode{640, 445};
constexpr SScreenPoint kSpellsMode{640, 475};
constexpr SScreenPoint kMeleeRow{300, 142};
constexpr SScreenPoint kItemMaking{720, 445};
constexpr SScreenPoint kSpellMaking{720, 475};
constexpr int32_t kTopStripY = 50;
constexpr int32_t kBottomStripY = 550;

CCampScreen* Camp() {
    return dynamic_cast<CCampScreen*>(GetInterface3D().GetTopScreen());
}

CParty* ServerParty() {
    CPlayer* player = GetWorldServer().GetPlayer(0);
    return player != nullptr ? &player->party : nullptr;
}

int32_t CountOf(const CParty& party, const std::string& recordName) {
    int32_t n = 0;
    for (const CItem* item : party.items)
        if (item != nullptr && item->GetRecord() != nullptr && item->GetRecord()->name == recordName)
            n += item->count;
    return n;
}

class CampScenarioTest : public JourneyTest {
protected:
    void ClickVirtual(SScreenPoint point) { Click(ToScreen(point.x, point.y)); }

    // Scrolls the strip until the view entry is on screen and clicks its cell.
    void ClickStripEntry(CInventoryPanel& strip, size_t index, int32_t y) {
        for (int i = 0; i < 40 && static_cast<float>(index) > strip.GetPosition() + 6.0f; ++i) {
            ClickVirtual({760, y});
            ASSERT_TRUE(Frame());
            ASSERT_TRUE(Frame());
        }
        ASSERT_TRUE(RunUntil([&strip] { return strip.GetPendingDistance() == 0.0f; }, 60, "the strip comes to rest"));
        const int32_t cell = static_cast<int32_t>(index) - static_cast<int32_t>(strip.GetPosition());
        ASSERT_GE(cell, 0);
        ASSERT_LE(cell, 6);
        ClickVirtual({100 + 100 * cell, y});
        ASSERT_TRUE(Frame());
    }
    // Clicks the first entry of the party's strip that passes the test.
    void ClickFirst(CCampScreen& camp, bool (*test)(const CItem*)) {
        CInventoryPanel& stock = *camp.GetPartyStrip();
        ASSERT_TRUE(Frame());
        const auto& view = stock.GetView();
        const auto found = std::find_if(view.begin(), view.end(), test);
        ASSERT_NE(found, view.end());
        ClickStripEntry(stock, static_cast<size_t>(found - view.begin()), kBottomStripY);
    }
};

TEST_F(CampScenarioTest, BuyTakeAClubInHandRaiseASkillMakeADaggerAndASpellAndLeave) {
    ASSERT_TRUE(StartNewGame());
    CParty* server = ServerParty();
    ASSERT_NE(server, nullptr);
    const int32_t moneyBefore = server->money;
    ASSERT_GT(moneyBefore, 0) << "the demo's start party brings money to the camp";
    ASSERT_GT(CountOf(*server, "club"), 0) << "and a club to take in hand";

    // The trader's topic sets the stage and leaves for the camp.
    CWorldAccess::SetConstructorStage(kTraderStage);
    ASSERT_TRUE(Frame());
    CWorldAccess::LeaveZone(kCampMode);
    ASSERT_TRUE(RunUntil([] { return Camp() != nullptr; }, kOpenFrames, "the camp opens"));
    CCampScreen* camp = Camp();
    ASSERT_NE(camp->GetTrader(), nullptr);
    ASSERT_EQ(camp->GetMode(), ECampMode::ItemTrade);
    CParty* party = camp->GetParty();
    ASSERT_NE(party, nullptr);
    const std::string heroName = party->members.at(static_cast<size_t>(camp->GetCurrentIndex())).name;

    // Buy the first thing on the shelf.
    CInventoryPanel* shelf = camp->GetShopItemsStrip();
    ASSERT_NE(shelf, nullptr);
    ASSERT_TRUE(Frame());
    ASSERT_FALSE(shelf->GetView().empty()) << "the trader restocked";
    EXPECT_NE(TakePicture("camp_item_trade"), nullptr);
    const CItem* wanted = shelf->GetView().front();
    const std::string boughtName = wanted->GetRecord() != nullptr ? wanted->GetRecord()->name : std::string();
    const int32_t price = camp->GetPrice(const_cast<CItem*>(wanted), static_cast<int32_t>(EPriceKind::ItemBought));
    ASSERT_LE(price, party->money);
    ClickVirtual({100, kTopStripY});
    ASSERT_TRUE(Frame());
    ASSERT_FALSE(camp->GetBasket(CCampScreen::ItemsToBuy)->items.empty()) << "the click puts it in the basket";
    EXPECT_NE(TakePicture("camp_item_basket"), nullptr);
    ClickVirtual(kAccept);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(party->money, moneyBefore - price);
    EXPECT_TRUE(camp->GetBasket(CCampScreen::ItemsToBuy)->items.empty());

    // Weapons: the club from the stock into the hero's hand.
    ClickVirtual(kWeaponsMode);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(camp->GetMode(), ECampMode::Weapons);
    EXPECT_NE(camp->GetMemberUnit(camp->GetCurrentIndex()), nullptr) << "the camp shows the hero herself";
    EXPECT_NE(TakePicture("camp_weapons_game"), nullptr);
    CPartyMember* hero = camp->GetCurrentMember();
    ASSERT_NE(hero, nullptr);
    const size_t weaponsBefore = hero->weapons.size();
    ASSERT_LT(weaponsBefore, 4u);
    CInventoryPanel& stock = *camp->GetPartyStrip();
    ASSERT_TRUE(Frame());
    const auto& view = stock.GetView();
    const auto club = std::find_if(view.begin(), view.end(), [](const CItem* item) {
        return item->GetRecord() != nullptr && item->GetRecord()->name == "club";
    });
    ASSERT_NE(club, view.end());
    ClickStripEntry(stock, static_cast<size_t>(club - view.begin()), kBottomStripY);
    EXPECT_EQ(hero->weapons.size(), weaponsBefore + 1);

    // Spells and skills: melee up one level, accepted.
    ClickVirtual(kSpellsMode);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(camp->GetMode(), ECampMode::Spells);
    const uint8_t meleeBefore = hero->stats.skills[0];
    ClickVirtual(kMeleeRow);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(hero->stats.skills[0], meleeBefore + 1);
    ClickVirtual(kAccept);
    ASSERT_TRUE(Frame());

    // Item making: the dagger's instruction and its iron from the stock, accepted.
    ClickVirtual(kItemMaking);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(camp->GetMode(), ECampMode::ItemConstruction);
    ClickFirst(*camp, [](const CItem* item) { return IsInstructionItem(item); });
    const SItemPrototype* shape = camp_rules::GetInstructionShape(camp->GetBasket(CCampScreen::ItemParts)->items.at(0));
    ASSERT_NE(shape, nullptr);
    for (uint32_t unit = 0; unit < shape->materialUnits; ++unit)
        ClickFirst(*camp, [](const CItem* item) { return IsMaterialItem(item); });
    ASSERT_TRUE(Frame());
    ASSERT_NE(camp->GetBuiltItem(), nullptr) << "the instruction and its iron make the item";
    EXPECT_NE(TakePicture("camp_item_making"), nullptr);
    ClickVirtual(kAccept);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(camp->GetBasket(CCampScreen::ItemParts)->items.size(), 1u);
    EXPECT_EQ(camp->GetBasket(CCampScreen::ItemParts)->items.front()->GetRecord(), shape) << "the made item lies there";

    // Spell making: the prototype and two runes from the stock, accepted.
    ClickVirtual(kSpellMaking);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(camp->GetMode(), ECampMode::SpellConstruction);
    ClickFirst(*camp, [](const CItem* item) { return IsPrototypeItem(item); });
    for (int rune = 0; rune < 2; ++rune)
        ClickFirst(*camp, [](const CItem* item) { return IsRuneItem(item); });
    ASSERT_TRUE(Frame());
    ASSERT_NE(camp->GetBuiltSpell(), nullptr) << "the prototype and runes make a spell";
    EXPECT_NE(TakePicture("camp_spell_making"), nullptr);
    ClickVirtual(kAccept);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(camp->GetBasket(CCampScreen::SpellParts)->items.size(), 1u);
    EXPECT_TRUE(IsSpellItem(camp->GetBasket(CCampScreen::SpellParts)->items.front()));
    const int32_t moneyAfterMaking = party->money;

    // Esc leaves; the server takes the party back.
    Press(kScanEscape);
    ASSERT_TRUE(RunUntil([] { return Battle() != nullptr && Camp() == nullptr && PartyOnScreen(); }, kOpenFrames * 4,
                         "the party is back in the zone"));
    server = ServerParty();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->money, moneyAfterMaking) << "the money spent";
    EXPECT_LT(moneyAfterMaking, moneyBefore - price) << "making costs money too";
    EXPECT_GT(CountOf(*server, shape->name), 0) << "the made item is the party's";
    EXPECT_TRUE(std::any_of(server->items.begin(), server->items.end(),
                            [](const CItem* item) { return IsSpellItem(item); }))
        << "the made spell is the party's";
    if (!boughtName.empty() && boughtName != "club") {
        EXPECT_GT(CountOf(*server, boughtName), 0) << boughtName << " bought";
    }
    const auto member = std::find_if(server->members.begin(), server->members.end(),
                                     [&heroName](const CPartyMember& m) { return m.name == heroName; });
    ASSERT_NE(member, server->members.end());
    EXPECT_EQ(member->weapons.size(), weaponsBefore + 1) << "the club in hand";
    EXPECT_EQ(member->stats.skills[0], meleeBefore + 1) << "the skill raised";
}

} // namespace camp_scenario_test
