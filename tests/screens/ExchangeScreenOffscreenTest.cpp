// The exchange screen drawn by the interface root on the real display back
// end (offscreen) with the demo set's camp textures and icons, read back
// pixel by pixel: the trade panel over the middle shows the partner's
// offered item in its upper half and the own in its lower half, the other
// cells empty, and the party's strip runs along the foot. The picture is kept
// in QV_PICTURE_DIR, when set, for people to look at.

#include "screens/ExchangeScreen.h"

#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "screens/TradePanel.h"
#include "tests/screens/CampOffscreenFixture.h"
#include "tests/support/SessionClientTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace exchange_offscreen_test {

class CPartyExchangeScreen : public CExchangeScreen {
public:
    using CExchangeScreen::CExchangeScreen;
    CParty* party = nullptr;

protected:
    CParty* OwnParty() override { return party; }
    void ReturnToZone() override {}
};

class ExchangeScreenOffscreenTest : public CampOffscreenFixture {
protected:
    void SetUp() override {
        CampOffscreenFixture::SetUp();
        if (!Opened())
            return;
        party.money = 120;

        session = MakeTestSessionClient();
        StartTestExchange(*session, 0);
    }
    void BeforeWorldCloses() override {
        CloseRoot();
        session = nullptr;
        CampOffscreenFixture::BeforeWorldCloses();
    }

    CRefPtr<CSessionClient> session;
};

// How far two colours lie apart, channel by channel.
int32_t Difference(uint32_t a, uint32_t b) {
    int32_t sum = 0;
    for (int shift = 0; shift < 24; shift += 8)
        sum += std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF));
    return sum;
}

TEST_F(ExchangeScreenOffscreenTest, TheTradePanelShowsThePartnersOfferAboveAndTheOwnBelow) {
    Stock(party, "healing potion", 3);
    Stock(party, "sword.iron", 1);
    Stock(session->GetPartnerParty(), "wolf pelt", 2);
    auto made = std::make_unique<CPartyExchangeScreen>(root, world);
    made->party = &party;
    made->SetSessionSource([this] { return session.Get(); });
    CPartyExchangeScreen& screen = *made;
    root.SetScreen(std::move(made));
    ASSERT_EQ(root.GetTopScreen(), &screen);
    ASSERT_NE(screen.GetTradePanel(), nullptr);
    screen.OnItemClicked(party.items.back(), CExchangeScreen::kPartyStripKind);
    ASSERT_EQ(session->GetOwnExchangeParty().items.size(), 1u);

    SPicture picture;
    ASSERT_TRUE(DrawInterface(picture));
    ASSERT_EQ(picture.width, kWidth);
    KeepPicture(picture, "exchange_trade");

    // Cell 0 holds the partner's pelt, cell 8 (the lower half's first) the
    // own sword; their neighbours are empty cells of the same grid.
    const auto centre = [&](int32_t cell) {
        return picture.At(basket_grid::CellX(cell), basket_grid::CellY(cell));
    };
    EXPECT_GT(Difference(centre(0), centre(1)), 40) << std::hex << centre(0) << " " << centre(1);
    EXPECT_GT(Difference(centre(8), centre(9)), 40) << std::hex << centre(8) << " " << centre(9);
    EXPECT_LT(Difference(centre(1), centre(9)), 40) << "empty cells look alike above and below";
}

} // namespace exchange_offscreen_test
