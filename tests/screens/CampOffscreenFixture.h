#pragma once

// The screens of the inventory family (camp, exchange) drawn by the
// interface root on the real display back end (offscreen) with the demo
// set's camp textures, icons and texts, read back pixel by pixel. Pictures
// are kept in QV_PICTURE_DIR, when set, for people to look at.

#include "items/Item.h"
#include "items/ItemManager.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "core/TextManager.h"
#include "screens/InventoryPanel.h"
#include "server/Party.h"
#include "tests/support/BitmapWriter.h"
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
#include <string>
#include <vector>

class CampOffscreenFixture : public TopDownZoneFixture {
protected:
    static constexpr int32_t kWidth = 800;
    static constexpr int32_t kHeight = 600;

    // The world, the display back end and the root, with the demo set's
    // rules and the camp's pictures and texts attached (as the demo's
    // "textures.res" holds them); skips without a display driver or window.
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
    }
    // True when the set-up above went through: a deriving SetUp goes on only then.
    bool Opened() const { return !IsSkipped() && !HasFatalFailure(); }

    void BeforeWorldCloses() override {
        CloseRoot();
        party.Destroy();
        CInventoryPanel::SetAutoTabsOverride(-1);
    }
    void CloseRoot() {
        if (!rootOpen)
            return;
        root.CloseAllScreens();
        root.Shutdown();
        rootOpen = false;
    }

    // Adds `count` of the item made from `text` to the party.
    static void Stock(CParty& to, const std::string& text, int32_t count) {
        CItem* made = to.GetItemManager()->CreateItemFromText(text);
        ASSERT_NE(made, nullptr) << text;
        made->count = count;
        to.AddItem(made, true, true);
        ++made->refCount;
        made->Release();
    }

    // One frame of the root, read back into the picture.
    bool DrawInterface(SPicture& picture) {
        CVisualizator3D& renderer = GetVisualizator();
        if (renderer.BeginScene() != 1)
            return false;
        root.Draw();
        renderer.EndScene();
        root.DrawSurfaces(0);
        return renderer.GetDevice()->Device().ReadPixels(picture.pixels, picture.width, picture.height);
    }

    // Keeps the picture as a 24-bit bottom-up BMP.
    static void KeepPicture(const SPicture& picture, const std::string& name) {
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

    CInterface3D root;
    bool rootOpen = false;
    CParty party;
};
