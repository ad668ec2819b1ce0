// The exchange screen through the game's real window over a session client
// that sends nothing: a new game's party leaves the zone for the exchange
// (as the players' status row does once an exchange is under way), a click
// offers an item of the party's strip, typed digits offer money, the accept
// button accepts, and when the session completes the deal the party holds
// the partner's item and the money moved by both sums, back in the zone.

#include "tests/app/JourneyHarness.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "platform/Window.h"
#include "screens/BattleScreen.h"
#include "screens/ExchangeScreen.h"
#include "screens/InventoryPanel.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "tests/support/SessionClientTesting.h"
#include "ui/EditBox.h"
#include "ui/Interface3D.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

constexpr int32_t kExchangeMode = 9;
constexpr int kOpenFrames = 100;
constexpr int32_t kStripY = 550;
constexpr int32_t kPartnerMoney = 30;

CExchangeScreen* Exchange() {
    return dynamic_cast<CExchangeScreen*>(GetInterface3D().GetTopScreen());
}

int32_t CountOf(const CParty& party, const std::string& recordName) {
    int32_t n = 0;
    for (const CItem* item : party.items)
        if (item != nullptr && item->GetRecord() != nullptr && item->GetRecord()->name == recordName)
            n += item->count;
    return n;
}

class ExchangeJourneyTest : public JourneyTest {
protected:
    void TearDown() override {
        SetSessionClient(nullptr);
        session = nullptr;
        JourneyTest::TearDown();
    }
    void ClickVirtual(int32_t x, int32_t y) { Click(ToScreen(x, y)); }

    CRefPtr<CSessionClient> session;
};

TEST_F(ExchangeJourneyTest, OfferAnItemAndMoneyAcceptAndTheDealReachesTheParty) {
    ASSERT_TRUE(StartNewGame());
    // The session of two players with an exchange under way between them.
    session = MakeTestSessionClient();
    SetSessionClient(session.Get());
    StartTestExchange(*session, kPartnerMoney);
    CParty& partnerParty = session->GetPartnerParty();
    partnerParty.money = kPartnerMoney;
    CItem* pelt = partnerParty.GetItemManager()->CreateItemFromText("healing potion");
    ASSERT_NE(pelt, nullptr);
    partnerParty.AddItem(pelt, true, false);

    CWorldAccess::LeaveZone(kExchangeMode);
    ASSERT_TRUE(RunUntil([] { return Exchange() != nullptr; }, kOpenFrames, "the exchange screen"));
    CExchangeScreen& screen = *Exchange();
    CParty* party = CWorldAccess::GetParty();
    ASSERT_NE(party, nullptr);
    ASSERT_FALSE(party->items.empty()) << "the demo's party has things to offer";
    const int32_t moneyBefore = party->money;
    const int32_t potionsBefore = CountOf(*party, "healing potion");
    ASSERT_TRUE(Frame());
    EXPECT_NE(TakePicture("exchange_screen"), nullptr);

    // The first item of the party's strip into the own offer.
    ASSERT_NE(screen.GetPartyStrip(), nullptr);
    ASSERT_FALSE(screen.GetPartyStrip()->GetView().empty());
    const size_t stockBefore = party->items.size();
    ClickVirtual(100, kStripY);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(session->GetOwnExchangeParty().items.size(), 1u) << "the click offers the item";
    const std::string offered = session->GetOwnExchangeParty().items.front()->GetRecord()->name;

    // Money typed into the box.
    ClickVirtual(100, 358);
    for (const auto& [digit, scanCode] : {std::pair{'1', 0x02u}, std::pair{'5', 0x06u}}) {
        ASSERT_TRUE(platform::PushKeyEvent(scanCode, true));
        ASSERT_TRUE(platform::PushTextEvent(std::string(1, digit)));
        ASSERT_TRUE(platform::PushKeyEvent(scanCode, false));
    }
    ASSERT_TRUE(RunUntil([&] { return session->GetOwnOffer() != nullptr && session->GetOwnOffer()->money == 15; },
                         kLookFrames, "the money offered"))
        << "box: " << screen.GetMoneyBox()->text;

    // Accept.
    ClickVirtual(32, 470);
    ASSERT_TRUE(Frame());
    ASSERT_NE(session->GetOwnOffer(), nullptr);
    EXPECT_EQ(session->GetOwnOffer()->accepted, 1);

    // The session completes the deal with the parties it kept at acceptance.
    CParty ownOffer(session->GetOwnExchangeParty());
    CParty atAcceptance(*party);
    GetInterface3D().ReportExchange(&partnerParty, &ownOffer, &atAcceptance);
    EXPECT_EQ(party->money, moneyBefore + kPartnerMoney - 15);
    EXPECT_EQ(CountOf(*party, "healing potion"), potionsBefore + 1 - (offered == "healing potion" ? 1 : 0));
    EXPECT_LE(party->items.size(), stockBefore + 1);
    // The session's part is over; the party goes back to the zone it left.
    SetSessionClient(nullptr);
    ASSERT_TRUE(RunUntil([] { return Battle() != nullptr && Exchange() == nullptr && PartyOnScreen(); },
                         kOpenFrames * 4, "the party back in the zone"))
        << "top screen " << TopScreenName() << ", battle " << (Battle() != nullptr);
    CPlayer* player = GetWorldServer().GetPlayer(0);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->party.money, moneyBefore + kPartnerMoney - 15) << "the server takes the party as the deal left it";
}

} // namespace
