// The settlement's row of the session's players on the recording renderer
// with a session client that sends nothing: portraits from the own player
// on, faces four to a texture, the status and offer lines, a click that
// offers or withdraws an exchange (the own portrait only clicks), the host's
// pick that names a player to kick or ban, and the leave for the exchange
// screen once an exchange is under way.

#include "screens/PlayerStatusPanel.h"

#include "core/TextManager.h"
#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/SessionClientTesting.h"
#include "tests/support/TempDir.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/HotSpot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Session objects are delivered into a test session client, and the panel reads that client
// through a callback. Refresh builds the portraits and their hot spots from the players; Update
// then fills the text lines and notices an exchange. ClickPortrait needs hot spots, so Refresh has
// to come first. Outcomes are read from the panel, from the client's own offer and from its shared
// commands, while the derived panel turns the leave into a counter.
class CTestStatusPanel : public CPlayerStatusPanel {
public:
    using CPlayerStatusPanel::CPlayerStatusPanel;
    int32_t leaves = 0;

protected:
    // The base version is not called, so the panel stays usable and a later Update can show
    // whether the request repeats.
    void LeaveForExchange() override { ++leaves; }
};

class PlayerStatusPanelTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        CResourceArchiveWriter writer;
        // Each text is its key plus " text", so an expected line proves a lookup; an unresolved
        // key would lack the suffix.
        for (const char* key : {"kwd_status_zone", "kwd_status_base", "kwd_status_camp", "kwd_status_connect",
                                "kwd_exch_we_offer", "kwd_exch_they_offer"})
            writer.Add(std::string("string ") + key, std::string(key) + " text\r\n#");
        archive = dir.WriteFile("texts.res", writer.Build()).string();
        ASSERT_TRUE(world.GetTexts()->AddSource(archive));
        session = MakeTestSessionClient();
        panel = std::make_unique<CTestStatusPanel>(root, world);
        panel->SetSessionSource([this] { return session.Get(); });
        // The second callback ends the pick by zeroing the fixture's field, which lets a test see
        // from pickMode whether a pick was used up.
        panel->SetPickMode([this] { return pickMode; }, [this] { pickMode = 0; });
    }
    // The panel was built on root and world, so it goes before the root closes. The source is
    // removed by the same path it was added with.
    void BeforeRootCloses() override {
        panel.reset();
        world.GetTexts()->RemoveSource(archive);
    }
    CSessionPlayer& Player(int32_t id, const char* name, int32_t status) {
        return Deliver(*session, MakeSessionPlayer(id, name, "Aldren", status, -1));
    }
    // Being the own player is a separate link object, not a property of the player, so the player
    // has to be delivered first.
    void Own(CSessionPlayer& player) {
        auto* link = new CSessionPlayerLink;
        link->player.Assign(&player);
        Deliver(*session, link);
    }
    void ClickPortrait(size_t index) {
        const CInterface3D::SRect& at = panel->GetHotSpot(index).GetBounds();
        // Cleared so that a value of 1 afterwards can only come from this click.
        panel->handled = 0;
        panel->OnLButtonDown(0, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }

    CTempDir dir;
    std::string archive;
    CRefPtr<CSessionClient> session;
    std::unique_ptr<CTestStatusPanel> panel;
    int32_t pickMode = 0;
};

TEST_F(PlayerStatusPanelTest, WithoutAnOwnPlayerThereAreNoPortraits) {
    Player(1, "Ann", 0);
    panel->Refresh();
    EXPECT_EQ(panel->GetPortraitCount(), 0);
    EXPECT_EQ(panel->GetHotSpotCount(), 0u);
}

TEST_F(PlayerStatusPanelTest, TheOwnPlayerComesFirstAndFacesShareTexturesFourToOne) {
    Player(1, "Ann", 0);
    Player(2, "Bob", 1);
    // Cy is delivered third, so finding this player in front shows that the panel reorders. The
    // others keep their delivery order: Cy, Ann, Bob, Dee, Eve.
    CSessionPlayer& own = Player(3, "Cy", 2);
    Player(4, "Dee", 3);
    Player(5, "Eve", 5);
    Own(own);
    panel->Refresh();
    ASSERT_EQ(panel->GetPortraitCount(), 5);
    EXPECT_EQ(panel->GetPlayers().front().Get(), &own);
    EXPECT_EQ(panel->GetPlayers()[1]->name, "Ann");
    EXPECT_EQ(panel->GetTextures().size(), 2u) << "the fifth face starts a second texture";
    // Columns run leftwards from the right edge, 56 units each.
    EXPECT_EQ(panel->GetHotSpot(0).GetBounds().left, 744);
    EXPECT_EQ(panel->GetHotSpot(4).GetBounds().left, 744 - 4 * 56);

    panel->Update();
    const auto& lines = panel->GetLines();
    ASSERT_EQ(lines.size(), 5u);
    // Lines follow portrait order, not delivery order: Cy's status 2 gives camp, Ann's 0 zone,
    // Bob's 1 base and Dee's 3 connect.
    EXPECT_EQ(lines[0][0], "kwd_status_camp text");
    EXPECT_EQ(lines[1][0], "kwd_status_zone text");
    EXPECT_EQ(lines[2][0], "kwd_status_base text");
    EXPECT_EQ(lines[3][0], "kwd_status_connect text");
    EXPECT_EQ(lines[4][0], "") << "state 5 shows no status line";
}

TEST_F(PlayerStatusPanelTest, AClickOffersAnExchangeAndAnotherWithdrawsIt) {
    CSessionPlayer& own = Player(1, "Ann", 1);
    CSessionPlayer& bob = Player(2, "Bob", 1);
    Own(own);
    panel->Refresh();

    ClickPortrait(0);
    EXPECT_EQ(panel->handled, 1);
    EXPECT_EQ(session->GetOwnOffer(), nullptr) << "the own portrait offers nothing";

    ClickPortrait(1);
    ASSERT_NE(session->GetOwnOffer(), nullptr);
    EXPECT_EQ(session->GetOwnOffer()->to.Get(), &bob);
    panel->Update();
    EXPECT_EQ(panel->GetLines()[1][1], "kwd_exch_we_offer text");

    ClickPortrait(1);
    EXPECT_EQ(session->GetOwnOffer(), nullptr);
    // Offering and withdrawing work through the offer object alone and leave no shared command
    // behind.
    EXPECT_TRUE(SharedCommands(*session).empty());

    // An offer the other player made is told too, and it wins over the own one.
    ClickPortrait(1);
    // The click before this renewed the own offer, so offers now run both ways between the two
    // players and the line has to choose.
    auto* theirs = new CSessionExchangeOffer;
    theirs->from.Assign(&bob);
    theirs->to.Assign(&own);
    Deliver(*session, theirs);
    panel->Update();
    EXPECT_EQ(panel->GetLines()[1][1], "kwd_exch_they_offer text");
    EXPECT_EQ(panel->GetLines()[0][1], "") << "no offer runs with oneself";
}

TEST_F(PlayerStatusPanelTest, InPickModeEvenTheOwnPortraitNamesThePlayer) {
    // The ids 6 and 9 differ from the portrait indexes 0 and 1, so the commands below prove that
    // the id is sent.
    CSessionPlayer& own = Player(6, "Ann", 1);
    Player(9, "Bob", 1);
    Own(own);
    panel->Refresh();
    pickMode = 1;
    ClickPortrait(0);
    // Set again because the first pick has already reset the mode to 0.
    pickMode = 2;
    ClickPortrait(1);
    EXPECT_EQ(SharedCommands(*session),
              (std::vector<SSharedCommand>{{CPlayerStatusPanel::kCommandKick, "6"},
                                           {CPlayerStatusPanel::kCommandBan, "9"}}));
    EXPECT_EQ(pickMode, 0);
    // A click used up by a pick must not also offer an exchange to Bob.
    EXPECT_EQ(session->GetOwnOffer(), nullptr);
}

TEST_F(PlayerStatusPanelTest, AnExchangeUnderWayLeavesForTheExchangeScreenOnce) {
    CSessionPlayer& own = Player(1, "Ann", 1);
    Own(own);
    panel->Refresh();
    panel->Update();
    EXPECT_EQ(panel->leaves, 0);
    // The exchange is delivered with no fields set; its presence is enough to trigger the leave.
    Deliver(*session, new CSessionExchange);
    panel->Update();
    panel->Update();
    EXPECT_EQ(panel->leaves, 1);
}

} // namespace
