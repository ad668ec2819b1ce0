// The exchange screen over a session client that sends nothing, with the
// partner's offer delivered as the server shares it: items go into the own
// offer and back (the partner's cannot be taken), every change withdraws the
// own acceptance, the money box takes digits only, accepting needs the money
// offered, and the completed deal changes the party as it is then, or is
// refused for a sum or an item that cannot be, giving the own items back.

#include "screens/ExchangeScreen.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "net/NetHost.h"
#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "server/Party.h"
#include "tests/support/SessionClientTesting.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "tools/DemoItems.h"
#include "ui/EditBox.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace {

// Stands in for the game around the screen: the party comes from the fixture instead of a running
// world, and each return to the zone is counted instead of carried out, so a test can tell one
// return from two.
class CTestExchangeScreen : public CExchangeScreen {
public:
    using CExchangeScreen::CExchangeScreen;
    CParty* party = nullptr;
    int32_t returns = 0;

protected:
    CParty* OwnParty() override { return party; }
    void ReturnToZone() override { ++returns; }
};

// Starts each test with an open exchange and an active screen over a party of 50 coins, one potion
// and one bread. Tests read the outcome in three places: the party, the own side of the exchange
// (Offer) and the offer as sent (GetOwnOffer).
class ExchangeScreenTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        // The demo items have to be loaded before Give can turn names such as "bread" into items.
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        party.Create();
        party.money = 50;
        potion = Give(party, "healing potion");
        bread = Give(party, "bread");

        session = MakeTestSessionClient();
        StartTestExchange(*session, 30);
        ASSERT_NE(session->FindPartnerOffer(), nullptr);

        screen = std::make_unique<CTestExchangeScreen>(root, world);
        screen->party = &party;
        // The screen reaches the session through the fixture, so the screen must be gone before
        // the fixture's members are.
        screen->SetSessionSource([this] { return session.Get(); });
        screen->OnActivate();
    }
    // The screen goes first because it still points at the party, which is destroyed last.
    void BeforeRootCloses() override {
        screen->OnClose();
        screen.reset();
        party.Destroy();
    }
    // Makes the item with the receiving party's own item manager and returns the pointer AddItem
    // hands back, which is the one to click on later. A text that makes no item fails the test and
    // gives null.
    static CItem* Give(CParty& to, const char* text) {
        CItem* item = to.GetItemManager()->CreateItemFromText(text);
        EXPECT_NE(item, nullptr) << text;
        return item != nullptr ? to.AddItem(item, true, false) : nullptr;
    }
    bool Accepted() const { return session->GetOwnOffer() != nullptr && session->GetOwnOffer()->accepted != 0; }
    // Accepts through the session directly, past the screen's button and its check of the money,
    // so that a test can begin from an accepted offer.
    void Accept() {
        session->AcceptExchange(party);
        ASSERT_TRUE(Accepted());
    }
    // The own side while it is being put together. Money set here has to be followed by
    // UpdateExchangeOffer before the sent offer is compared with it.
    CParty& Offer() { return session->GetOwnExchangeParty(); }

    CParty party;
    CItem* potion = nullptr;
    CItem* bread = nullptr;
    CRefPtr<CSessionClient> session;
    std::unique_ptr<CTestExchangeScreen> screen;
};

TEST_F(ExchangeScreenTest, OfferingAnItemOrTakingItBackWithdrawsTheAcceptance) {
    Accept();
    screen->OnItemClicked(potion, CExchangeScreen::kPartyStripKind);
    ASSERT_EQ(Offer().items.size(), 1u);
    EXPECT_EQ(party.items.size(), 1u);
    EXPECT_FALSE(Accepted());
    EXPECT_EQ(session->GetOwnOffer()->items.size(), 1u) << "the offer was sent again";

    Accept();
    screen->OnItemClicked(Offer().items.front(), CExchangeScreen::kTradePanelKind);
    EXPECT_TRUE(Offer().items.empty());
    EXPECT_EQ(party.items.size(), 2u);
    EXPECT_FALSE(Accepted());

    // An item that is not in the own offer (the partner's) cannot be taken.
    Accept();
    // The bread still lies in the party, so a click that claims it came from the trade panel finds
    // nothing to take back. Nothing changes, and the acceptance therefore stands.
    screen->OnItemClicked(bread, CExchangeScreen::kTradePanelKind);
    EXPECT_EQ(party.items.size(), 2u);
    EXPECT_TRUE(Accepted());
}

TEST_F(ExchangeScreenTest, TheMoneyBoxTakesDigitsAndSendsTheSum) {
    Accept();
    CEditBox& box = *screen->GetMoneyBox();
    // Characters arrive one by one as if typed: "4" and "2" stay, "x" and "-" are dropped, and the
    // offer is read after the next Update.
    for (const char c : std::string("4x2-"))
        box.OnChar(c, 1, 0);
    EXPECT_EQ(box.text, "42");
    screen->Update();
    EXPECT_EQ(session->GetOwnOffer()->money, 42);
    EXPECT_FALSE(Accepted());
    // The box still holds "42", so only seven of these ten nines fit. Nine digits stay below the
    // 32-bit limit of 2147483647.
    for (const char c : std::string("9999999999"))
        box.OnChar(c, 1, 0);
    EXPECT_EQ(box.text.size(), 9u) << "nine digits at most";
}

TEST_F(ExchangeScreenTest, AcceptingNeedsTheMoneyOffered) {
    Offer().money = 60;
    session->UpdateExchangeOffer();
    const CInterface3D::SRect& at = CExchangeScreen::kAcceptRect;
    // Clicks the middle of the button. The first click finds 60 offered against 50 owned and does
    // nothing; the second finds 50 against 50, so offering everything is allowed.
    screen->OnLButtonDown(0, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    EXPECT_FALSE(Accepted()) << "50 in the party, 60 offered";
    Offer().money = 50;
    session->UpdateExchangeOffer();
    screen->OnLButtonDown(0, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    EXPECT_TRUE(Accepted());
}

TEST_F(ExchangeScreenTest, TheDealChangesThePartyAsItIsWhenTheDealCompletes) {
    screen->OnItemClicked(potion, CExchangeScreen::kPartyStripKind);
    Offer().money = 20;
    CParty theirs;
    theirs.Create();
    theirs.money = 30;
    Give(theirs, "bread");
    // A copy with a sum of its own, 999, which would show up in the result if the deal were worked
    // out from the party as it was at the acceptance.
    CParty atAcceptance(party);
    atAcceptance.money = 999;
    // Since the acceptance the party earned some more.
    party.money = 70;
    CParty ownOffer(Offer());
    screen->OnExchange(&theirs, &ownOffer, &atAcceptance);
    // 70 owned now, plus 30 received, less 20 given, makes 80.
    EXPECT_EQ(party.money, 70 + 30 - 20);
    ASSERT_EQ(party.items.size(), 2u) << "the bread kept and the bread received";
    EXPECT_TRUE(Offer().items.empty()) << "the potion went to the partner";
    EXPECT_EQ(screen->returns, 1);
    EXPECT_TRUE(screen->GetRefusal().empty());
    theirs.Destroy();
}

TEST_F(ExchangeScreenTest, ADealThatCannotBeIsRefusedAndTheOwnItemsComeBack) {
    // Each row spoils one thing and leaves the rest valid. In the third, the party's 50 coins plus
    // the largest 32-bit number would overflow. A refusal must leave the party as it was, which
    // also lets the rows run one after another on the same party.
    const struct {
        const char* name;
        int32_t theirMoney;
        int32_t ownMoney;
        bool unknownItem;
    } rows[] = {
        {"their negative sum", -5, 0, false},
        {"our negative sum", 0, -5, false},
        {"more than the party can hold", std::numeric_limits<int32_t>::max(), 0, false},
        {"an unknown item", 0, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        screen->OnItemClicked(potion, CExchangeScreen::kPartyStripKind);
        ASSERT_EQ(Offer().items.size(), 1u);
        CParty theirs;
        theirs.Create();
        theirs.money = row.theirMoney;
        if (CItem* item = Give(theirs, "bread"); row.unknownItem)
            item->savedValue = 0x7FFF0000;
        // Only this copy gets the row's sum; the session's own offer keeps the potion that has to
        // come back.
        CParty ownOffer(Offer());
        ownOffer.money = row.ownMoney;
        screen->OnExchange(&theirs, &ownOffer, &party);
        EXPECT_EQ(party.money, 50);
        EXPECT_EQ(party.items.size(), 2u) << "the potion came back, nothing came in";
        EXPECT_TRUE(Offer().items.empty());
        EXPECT_FALSE(screen->GetRefusal().empty());
        theirs.Destroy();
        // The returned potion is the last item now and need not be the same object as before, so
        // the next row clicks this one.
        potion = party.items.back();
    }
}

TEST_F(ExchangeScreenTest, APartnerWhoLeavesGivesTheOwnItemsBack) {
    screen->OnItemClicked(potion, CExchangeScreen::kPartyStripKind);
    ASSERT_EQ(party.items.size(), 1u);
    screen->Update();
    EXPECT_EQ(screen->returns, 0) << "the exchange still stands";
    // The session hands its exchange out read-only, while Deliver takes one it may change.
    auto* exchange = const_cast<CSessionExchange*>(session->GetExchange());
    ASSERT_NE(exchange, nullptr);
    Deliver(*session, exchange, CNetHost::kRemoved);
    // The first Update notices that the exchange is gone, gives the potion back and leaves; the
    // second must not leave again.
    screen->Update();
    screen->Update();
    EXPECT_EQ(screen->returns, 1) << "back to the zone once";
    EXPECT_EQ(party.items.size(), 2u);
    EXPECT_TRUE(Offer().items.empty());
}

} // namespace
