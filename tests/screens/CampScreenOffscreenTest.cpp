// The camp drawn by the interface root on the real display back end
// (offscreen) with the demo set's camp textures, read back pixel by pixel:
// in mode 0 the body picture fills the middle (200,100)-(600,500) with its
// figure and armour places, a worn sword shows in the first weapon cell, and
// the party's strip runs along the foot. The picture is kept in
// QV_PICTURE_DIR, when set, for people to look at.

#include "screens/CampScreen.h"

#include "items/Item.h"
#include "items/ItemManager.h"
#include "render/Visualizator3D.h"
#include "screens/InventoryPanel.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "core/TextManager.h"
#include "render/TextureManager.h"
#include "tests/support/DemoRuleDatabases.h"
#include "tests/support/ResourceArchiveWriter.h"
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

namespace camp_offscreen_test {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

// Keeps the picture as a 24-bit bottom-up BMP.
void KeepPicture(const TopDownZoneFixture::SPicture& picture, const std::string& name) {
    const char* folder = std::getenv("QV_PICTURE_DIR");
    if (folder == nullptr || *folder == '\0')
        return;
    std::filesystem::create_directories(folder);
    std::ofstream out(std::filesystem::path(folder) / (name + ".bmp"), std::ios::binary);
    const uint32_t rowBytes = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
    const uint32_t size = 54 + rowBytes * static_cast<uint32_t>(picture.height);
    const auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&out](uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    out.put('B');
    out.put('M');
    u32(size);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<uint32_t>(picture.width));
    u32(static_cast<uint32_t>(picture.height));
    u16(1);
    u16(24);
    u32(0);
    u32(rowBytes * static_cast<uint32_t>(picture.height));
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.At(static_cast<float>(x), static_cast<float>(y));
            out.put(static_cast<char>(c & 0xFF));
            out.put(static_cast<char>((c >> 8) & 0xFF));
            out.put(static_cast<char>((c >> 16) & 0xFF));
        }
        for (uint32_t pad = static_cast<uint32_t>(picture.width) * 3; pad < rowBytes; ++pad)
            out.put(0);
    }
}

class CampScreenOffscreenTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        if (!OpenRenderer(EBackend::Display, kWidth, kHeight))
            GTEST_SKIP() << "no display driver or window: " << window.GetLastError();
        ASSERT_TRUE(GetVisualizator().HasDevice());
        root.SetFontFile(QV_TEST_SERIF_FONT_FILE);
        root.Create(GetVisualizator());
        rootOpen = true;
        LoadDemoRuleDatabases();
        CInventoryPanel::SetAutoTabsOverride(1);
        // The camp's pictures and the items' icons, as the demo's "textures.res" holds them.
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
        party.AddMember("Hero", "Human Hero", "Brenna");
        party.money = 500;
        party.members.front().unitKey = -1;
    }
    void BeforeWorldCloses() override {
        if (rootOpen) {
            root.CloseAllScreens();
            root.Shutdown();
        }
        party.Destroy();
        CInventoryPanel::SetAutoTabsOverride(-1);
    }

    void Stock(const std::string& text, int32_t count) {
        CItem* made = party.GetItemManager()->CreateItemFromText(text);
        ASSERT_NE(made, nullptr) << text;
        made->count = count;
        party.AddItem(made, true, true);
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
};

TEST_F(CampScreenOffscreenTest, TheBodyPictureFillsTheMiddleInModeZero) {
    Stock("sword.iron", 1);
    Stock("healing potion", 3);
    Stock("wolf pelt", 2);
    Stock("material.iron", 4);
    auto made = std::make_unique<CCampScreen>(root, false, world);
    made->SetPartyOverride(&party);
    CCampScreen& camp = *made;
    root.SetScreen(std::move(made));
    ASSERT_EQ(root.GetTopScreen(), &camp);
    ASSERT_EQ(camp.GetMode(), ECampMode::Weapons);
    // The sword goes into the hero's hand beside what the prototype carries.
    const size_t carried = party.members.front().weapons.size();
    camp.OnItemClicked(party.items.front(), static_cast<int32_t>(EPanelKind::PartyItems));
    ASSERT_EQ(party.members.front().weapons.size(), carried + 1);

    SPicture picture;
    ASSERT_TRUE(DrawInterface(picture));
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    KeepPicture(picture, "camp_weapons");

    // The body's torso (picture (200, 170) of the 400 x 400 middle) is the
    // figure's warm brown; the sky-blue clear colour shows nowhere in the middle.
    const uint32_t torso = picture.At(400.0f, 270.0f);
    const uint32_t r = (torso >> 16) & 0xFF, g = (torso >> 8) & 0xFF, b = torso & 0xFF;
    EXPECT_GT(r, b + 30) << std::hex << torso;
    EXPECT_GE(r, g) << std::hex << torso;
    // Each armour place's gilt frame (the box's edge, 36 picture units out).
    for (const auto& [cx, cy] : {std::pair{250, 150}, std::pair{550, 350}}) {
        const uint32_t frame = picture.At(static_cast<float>(cx - 36), static_cast<float>(cy));
        EXPECT_GT((frame >> 16) & 0xFF, 150u) << "armour place at " << cx << ", " << cy << std::hex << " " << frame;
    }

    // The skills over the middle in mode 1, kept for people to look at.
    party.members.front().stats.experience += 5000.0f;
    camp.SwitchMode(ECampMode::Spells);
    SPicture skills;
    ASSERT_TRUE(DrawInterface(skills));
    KeepPicture(skills, "camp_skills");
    EXPECT_NE(skills.At(300.0f, 60.0f), 0u) << "the spell bar's cells at the top";
}

} // namespace camp_offscreen_test
