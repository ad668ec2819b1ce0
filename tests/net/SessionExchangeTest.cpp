/*
 * Drives a session client by delivering records to it as a server would, and checks how an
 * exchange between two players moves on. StartExchange creates the own offer, UpdateExchangeOffer
 * copies the party's money into it under a new version, and AcceptExchange remembers which pair of
 * offer versions was accepted. A paired exchange record later comes back marked done with the
 * versions exchanged, and the parties reach the view only if that pair was accepted. Parties are
 * told apart by their money alone.
 */
#include "net/SessionClient.h"

#include "net/SessionClientView.h"
#include "tests/support/SessionClientTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

class CExchangeView : public ISessionClientView {
public:
    CExchangeView() { SetSessionClientView(this); }
    ~CExchangeView() override { SetSessionClientView(nullptr); }
    void ShowChatLine(const std::string&, int32_t) override {}
    void RefreshPlayerStatus(int32_t) override {}
    void CompleteExchange(CParty& partnerOffer, CParty& ownOffer, CParty& party) override {
        handed.push_back({partnerOffer.money, ownOffer.money, party.money});
    }
    // The money of the partner's, the own and the caller's party, in the order handed over.
    std::vector<std::array<int32_t, 3>> handed;
};

// Two players, this client's own (Ann) linked to it, and Ann's offer to Bob.
class SessionExchangeTest : public ::testing::Test {
protected:
    // The order matters: the link needs Ann's record to point to, and StartExchange makes no offer
    // until the client knows its own player through that link.
    void SetUp() override {
        ann = &Deliver(*client, MakeSessionPlayer(0, "Ann", "hero", 1, -1));
        bob = &Deliver(*client, MakeSessionPlayer(1, "Bob", "hero", 1, -1));
        auto* link = new CSessionPlayerLink;
        link->player.Assign(ann);
        Deliver(*client, link);
        client->StartExchange(bob);
        ASSERT_NE(client->GetOwnOffer(), nullptr);
    }

    // The direction, Bob to Ann, is what makes this the partner's offer. Tests change the returned
    // record in place and deliver it again as updated to imitate a newer version.
    CSessionExchangeOffer& PartnerOffer(int32_t money) {
        auto* offer = new CSessionExchangeOffer;
        offer->from.Assign(bob);
        offer->to.Assign(ann);
        offer->money = money;
        return Deliver(*client, offer);
    }
    CParty Party(int32_t money) {
        CParty party;
        party.Create();
        party.money = money;
        return party;
    }
    // The own offer as the connection sees it (the client shares it).
    CSessionExchangeOffer* OwnOffer() {
        // Collected anew on each call, so the result follows the client when StartExchange
        // replaces the offer.
        std::vector<std::pair<CNetObject*, int>> shared;
        client->CollectShared(shared);
        for (const auto& [object, level] : shared)
            if (auto* offer = dynamic_cast<CSessionExchangeOffer*>(object))
                return offer;
        return nullptr;
    }

    // Declared before the client and so destroyed after it: the view stays registered for as long
    // as the client exists.
    CExchangeView view;
    CRefPtr<CSessionClient> client = MakeTestSessionClient();
    CSessionPlayer* ann = nullptr;
    CSessionPlayer* bob = nullptr;
};

TEST_F(SessionExchangeTest, AnOfferGoesFromTheOwnPlayerAndOnlyTheOppositeOneIsThePartners) {
    const CSessionExchangeOffer& own = *client->GetOwnOffer();
    EXPECT_EQ(own.from.Get(), ann);
    EXPECT_EQ(own.to.Get(), bob);
    EXPECT_EQ(own.offerVersion, 1);
    EXPECT_EQ(own.accepted, 0);
    // Bob is the sender here too, but the offer is not addressed to Ann, so matching the sender
    // alone would wrongly pick it.
    auto* stranger = new CSessionExchangeOffer;
    stranger->from.Assign(bob);
    stranger->to.Assign(bob);
    Deliver(*client, stranger);
    EXPECT_EQ(client->FindPartnerOffer(), nullptr);
    CSessionExchangeOffer& partner = PartnerOffer(40);
    EXPECT_EQ(client->FindPartnerOffer(), &partner);
    EXPECT_EQ(client->GetPartnerParty().money, 40);
}

TEST_F(SessionExchangeTest, UpdatingTheOfferRaisesItsVersionsAndTakesThePartysMoney) {
    CSessionExchangeOffer& own = *OwnOffer();
    // This is the network object's own version, counted apart from offerVersion; an update must
    // raise both.
    const uint32_t version = own.GetVersion();
    client->GetOwnExchangeParty().money = 25;
    client->UpdateExchangeOffer();
    EXPECT_EQ(own.money, 25);
    EXPECT_EQ(own.offerVersion, 2);
    EXPECT_EQ(own.accepted, 0);
    EXPECT_GT(own.GetVersion(), version);
}

TEST_F(SessionExchangeTest, AnyChangeOfThePartnersOfferOrItemsWithdrawsTheAcceptance) {
    CSessionExchangeOffer& partner = PartnerOffer(40);
    auto* item = new CSessionExchangeItem;
    // An extra reference, so the item outlives the client's release of it on removal.
    const CRefPtr<CSessionExchangeItem> heldItem(item);
    // The rows run in this order, since the item must arrive before it can be updated or removed.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"offer updated", [&] { Deliver(*client, &partner, CNetHost::kUpdated); }},
        {"item arrived", [&] { Deliver(*client, item, CNetHost::kCreated); }},
        {"item updated", [&] { Deliver(*client, item, CNetHost::kUpdated); }},
        {"item removed", [&] { Deliver(*client, item, CNetHost::kRemoved); }},
    };
    for (const auto& [name, change] : changes) {
        client->AcceptExchange(Party(0));
        ASSERT_EQ(OwnOffer()->accepted, 1) << name;
        EXPECT_EQ(OwnOffer()->acceptedVersion, partner.offerVersion) << name;
        // Read after accepting, which may itself raise the version, so the rise checked below
        // comes from the change alone.
        const uint32_t version = OwnOffer()->GetVersion();
        change();
        EXPECT_EQ(OwnOffer()->accepted, 0) << name;
        EXPECT_GT(OwnOffer()->GetVersion(), version) << name;
    }
    // Another player's offer changing leaves the acceptance alone.
    client->AcceptExchange(Party(0));
    auto* other = new CSessionExchangeOffer;
    other->from.Assign(ann);
    other->to.Assign(ann);
    Deliver(*client, other);
    EXPECT_EQ(OwnOffer()->accepted, 1);
}

TEST_F(SessionExchangeTest, ANewerPartnerVersionDropsOlderAcceptances) {
    CSessionExchangeOffer& partner = PartnerOffer(40);
    client->AcceptExchange(Party(0));
    client->AcceptExchange(Party(0)); // the same pair of versions: one state
    EXPECT_EQ(client->GetAcceptedStates().size(), 1u);
    partner.offerVersion = 2;
    partner.money = 50;
    Deliver(*client, &partner, CNetHost::kUpdated);
    EXPECT_TRUE(client->GetAcceptedStates().empty());
    EXPECT_EQ(client->GetPartnerParty().money, 50);
}

// The server's pairing, then an acceptance, then the done exchange with the
// versions the server exchanged: only the matching acceptance reaches the screen.
TEST_F(SessionExchangeTest, ACompletedExchangeReachesTheScreenOnlyWithTheAcceptedVersions) {
    struct SCase {
        const char* name;
        bool ownFirst;
        int32_t partnerVersionExchanged;
        bool handed;
    };
    const SCase cases[] = {
        {"own offer first, versions accepted", true, 2, true},
        {"own offer second, versions accepted", false, 2, true},
        {"partner version never accepted", true, 3, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        view.handed.clear();
        client->StartExchange(bob);
        // Fetched again in each case, because completing the previous exchange ended the earlier
        // own offer.
        CSessionExchangeOffer* own = OwnOffer();
        CSessionExchangeOffer& partner = PartnerOffer(40);
        auto* exchange = new CSessionExchange;
        exchange->firstOffer.Assign(c.ownFirst ? own : &partner);
        exchange->secondOffer.Assign(c.ownFirst ? &partner : own);
        Deliver(*client, exchange);
        // The pairing emptied both parties; the partner's next version fills its own again.
        EXPECT_EQ(client->GetPartnerParty().money, 0);
        // The money is still 40, so this delivery refills the emptied partner party with it.
        partner.offerVersion = 2;
        Deliver(*client, &partner, CNetHost::kUpdated);
        // Set only after the pairing, which would have emptied it. Accepting comes last because an
        // update of either offer withdraws an acceptance.
        client->GetOwnExchangeParty().money = 30;
        client->UpdateExchangeOffer();
        client->AcceptExchange(Party(7));

        exchange->done = 1;
        // The acceptance above named partner version 2 and the current own version. Reporting 2
        // matches it in either order of offers and hands over 40, 30 and 7; reporting 3 matches
        // nothing, yet the exchange still ends.
        exchange->firstVersion = c.ownFirst ? own->offerVersion : c.partnerVersionExchanged;
        exchange->secondVersion = c.ownFirst ? c.partnerVersionExchanged : own->offerVersion;
        Deliver(*client, exchange, CNetHost::kUpdated);
        if (c.handed)
            EXPECT_EQ(view.handed, (std::vector<std::array<int32_t, 3>>{{40, 30, 7}}));
        else
            EXPECT_TRUE(view.handed.empty());
        EXPECT_EQ(client->GetExchange(), nullptr);
        EXPECT_EQ(client->GetOwnOffer(), nullptr);
        EXPECT_TRUE(client->GetAcceptedStates().empty());
        // Removes this case's partner offer, so the next case's is the only one from Bob to Ann.
        Deliver(*client, &partner, CNetHost::kRemoved);
    }
}

TEST_F(SessionExchangeTest, TheServerDroppingTheExchangeEndsTheOwnOffer) {
    CSessionExchangeOffer& partner = PartnerOffer(40);
    auto* exchange = new CSessionExchange;
    exchange->firstOffer.Assign(OwnOffer());
    exchange->secondOffer.Assign(&partner);
    Deliver(*client, exchange);
    EXPECT_EQ(client->GetExchange(), exchange);
    // Removed without ever being marked done, so the exchange is abandoned and the view receives
    // no parties.
    Deliver(*client, exchange, CNetHost::kRemoved);
    EXPECT_EQ(client->GetExchange(), nullptr);
    EXPECT_EQ(client->GetOwnOffer(), nullptr);
    EXPECT_TRUE(view.handed.empty());
}

TEST_F(SessionExchangeTest, NoOfferWithoutTheOwnPlayerRecord) {
    const CRefPtr<CSessionClient> unlinked = MakeTestSessionClient();
    unlinked->StartExchange(bob);
    EXPECT_EQ(unlinked->GetOwnOffer(), nullptr);
    // With no own offer both calls must do nothing, leaving no accepted state behind.
    unlinked->UpdateExchangeOffer();
    unlinked->AcceptExchange(Party(0));
    EXPECT_TRUE(unlinked->GetAcceptedStates().empty());
}

} // namespace
