// The exchange screen drawn by the interface root on the real display back
// end (offscreen) with the demo set's camp textures and icons, read back
// pixel by pixel: the trade panel over the middle shows the partner's
// offered item in its upper half and the own in its lower half, the other
// cells empty, and the party's strip runs along the foot. The picture is kept
// in QV_PICTURE_DIR, when set, for people to look at.

#include "screens/ExchangeScreen.h"

#include "core/TextManager.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "screens/InventoryPanel.h"
#include "screens/TradePanel.h"
#include "server/Party.h"
#include "tests/support/BitmapWriter.h"
#include "tests/support/DemoRuleDatabases.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/SessionClientTesting.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "tools/DemoCamp.h"
#include "tools/DemoHudIcons.h"
#include "tools/DemoInfoTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace exchange_offscreen_test {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

void KeepPicture(const TopDownZoneFixture::SPicture& picture, const std::string& name) {
    const char* folder = std::getenv("QV_PICTURE_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    std::vector<uint8_t> bgr;
    bgr.reserve(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3);
    for (int32_t y = picture.height - 1; y >= 0; --y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.At(static_cast<float>(x), static_cast<float>(y));
            bgr.push_back(static_cast<uint8_t>(c & 0xFF));
            bgr.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
            bgr.push_back(static_cast<uint8_t>((c >> 16) & 0xFF));
        }
    std::filesystem::create_directories(folder);
    const std::vector<uint8_t> file = Bitmap24Bytes(picture.width, picture.height, bgr);
    std::ofstream(std::filesystem::path(folder) / (name + ".bmp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

class CPartyExchangeScreen : public CExchangeScreen {
public:
    using CExchangeScreen::CExchangeScreen;
    CParty* party = nullptr;

protected:
    CParty* OwnParty() override { return party; }
    void ReturnToZone() override {}
};

class ExchangeScreenOffscreenTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        if (!OpenRenderer(EBackend::Display, kWidth, kHeight))
            GTEST_SKIP() << "no display driver or window: " << window.GetLastError();
        root.SetFontFile(QV_TEST_SERIF_FONT_FILE);
        root.Create(GetVisualizator());
        rootOpen = true;
        LoadDemoRuleDatabases();
        CInventoryPanel::SetAutoTabsOverride(1);
        CResourceArchiveWriter pictures;
        for (const auto& [name, image] : BuildDemoCampTextures())
            pictures.Add(name, image);
        for (const auto& [name, image] : BuildDemoCampIcons())
            pictures.Add(name, image);
        for (const auto& [name, image] : BuildDemoHudIcons())
            pictures.Add(name, image);
        world.GetTextures()->AttachResource(zoneDir.WriteFile("res/camp.res", pictures.Build()).string());
        CResourceArchiveWriter texts;
        for (const auto& [name, body] : BuildDemoCampTexts())
            texts.Add(name, body);
        for (const auto& [name, body] : BuildDemoInfoTexts())
            texts.Add(name, body);
        ASSERT_TRUE(world.GetTexts()->AddSource(zoneDir.WriteFile("res/camptexts.res", texts.Build()).string()));
        party.Create();
        party.money = 120;

        session = MakeTestSessionClient();
        StartTestExchange(*session, 0);
    }
    void BeforeWorldCloses() override {
        if (rootOpen) {
            root.CloseAllScreens();
            root.Shutdown();
        }
        session = nullptr;
        party.Destroy();
        CInventoryPanel::SetAutoTabsOverride(-1);
    }
    static void Stock(CParty& to, const std::string& text, int32_t count) {
        CItem* made = to.GetItemManager()->CreateItemFromText(text);
        ASSERT_NE(made, nullptr) << text;
        made->count = count;
        to.AddItem(made, true, true);
        ++made->refCount;
        made->Release();
    }
    bool DrawInterface(SPicture& picture) {
        CVisualizator3D& renderer = GetVisualizator();
        if (renderer.BeginScene() != 1)
            return false;
        root.Draw();
        renderer.EndScene();
        root.DrawSurfaces(0);
        return renderer.GetDevice()->Device().ReadPixels(picture.pixels, picture.width, picture.height);
    }

    CInterface3D root;
    bool rootOpen = false;
    CParty party;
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
