// The difficulty question and the credits drawn by the interface root on the
// real display back end (offscreen, 800 x 600), both passes, read back pixel
// by pixel: the question's panel, title and buttons where its layout puts
// them; a credits page in its own colour inside the page view, unblended, and
// a rolling page's title above it. With QV_PICTURE_DIR set each picture is
// kept there as a bitmap.

#include "screens/CreditsScreen.h"
#include "screens/DifficultyScreen.h"

#include "app/GameSettings.h"
#include "render/Visualizator3D.h"
#include "tests/support/BitmapWriter.h"
#include "tests/support/CreditsScriptWriter.h"
#include "tests/support/RichTextWriter.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "tools/DemoInterfaceTextures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <map>
#include <set>
#include <string>

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
// The page's text colour as COLORREF and as the read-back pixel.
constexpr uint32_t kPageColour = 0x40C0F0;
constexpr uint32_t kPagePixel = 0xF0C040;

class MenuScreensOffscreenTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        if (!OpenRenderer(EBackend::Display, kWidth, kHeight))
            GTEST_SKIP() << "no display driver or window: " << window.GetLastError();
        ASSERT_TRUE(GetVisualizator().HasDevice());
        root.SetFontFile(QV_TEST_SERIF_FONT_FILE);
        root.Create(GetVisualizator());
        rootOpen = true;
        zoneDir.WriteFile("textures/saveload.mmp", BuildDemoSaveLoadTexture());
        GetGameSettings().ResourcesPath = zoneDir.Path().string() + "/res/";
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
    }
    void BeforeWorldCloses() override {
        if (rootOpen) {
            root.CloseAllScreens();
            root.Shutdown();
        }
    }

    bool DrawInterface(SPicture& picture, const std::string& name) {
        CVisualizator3D& renderer = GetVisualizator();
        if (renderer.BeginScene() != 1)
            return false;
        root.Draw();
        renderer.EndScene();
        root.DrawSurfaces(0);
        if (!renderer.GetDevice()->Device().ReadPixels(picture.pixels, picture.width, picture.height))
            return false;
        Keep(picture, name);
        return true;
    }
    static void Keep(const SPicture& picture, const std::string& name) {
        const char* folder = std::getenv("QV_PICTURE_DIR");
        if (folder == nullptr || *folder == '\0')
            return;
        // The bitmap's rows go bottom up.
        std::vector<uint8_t> bgr;
        for (int32_t y = picture.height - 1; y >= 0; --y)
            for (int32_t x = 0; x < picture.width; ++x) {
                const uint32_t c = picture.At(static_cast<float>(x), static_cast<float>(y));
                bgr.insert(bgr.end(), {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                                       static_cast<uint8_t>((c >> 16) & 0xFF)});
            }
        const std::vector<uint8_t> file = Bitmap24Bytes(picture.width, picture.height, bgr);
        std::ofstream out(std::string(folder) + "/" + name + ".bmp", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // The colours inside a rectangle of the picture, and how often each shows.
    static std::map<uint32_t, int32_t> ColoursIn(const SPicture& picture, const CInterface3D::SRect& at) {
        std::map<uint32_t, int32_t> colours;
        for (int32_t y = at.top; y < at.bottom; ++y)
            for (int32_t x = at.left; x < at.right; ++x)
                ++colours[picture.At(static_cast<float>(x), static_cast<float>(y))];
        return colours;
    }

    CInterface3D root;
    bool rootOpen = false;
    CallLog calls;
};

TEST_F(MenuScreensOffscreenTest, TheDifficultyQuestionShowsItsPanelTitleAndButtonsWhereItsLayoutSays) {
    SPicture before;
    ASSERT_TRUE(DrawInterface(before, "difficulty_before"));
    const uint32_t cleared = before.At(400.0f, 300.0f);

    auto made = std::make_unique<CDifficultyScreen>(root, world);
    CDifficultyScreen& question = *made;
    root.PushScreen(std::move(made), false, false);
    SPicture picture;
    ASSERT_TRUE(DrawInterface(picture, "difficulty"));
    const auto& layout = question.GetDifficultyLayout();

    // Title text in its colour near the panel's top, centred.
    const auto title = ColoursIn(picture, {200, layout.top, 600, layout.top + 40});
    EXPECT_TRUE(title.contains(0xFFB331)) << "the title in 0x31B3FF";
    // The buttons' plates differ from the panel beside them.
    const auto ok = ColoursIn(picture, layout.okButton);
    EXPECT_GT(ok.size(), 3u) << "the OK plate is drawn";
    EXPECT_NE(picture.At(300.0f, static_cast<float>(layout.okButton.top + 24)), cleared);
    // The frame's band surrounds the panel.
    EXPECT_NE(picture.At(197.0f, static_cast<float>(layout.top + 40)), cleared);
    // The labels in the body colour beside the radios.
    const auto labels =
        ColoursIn(picture, {layout.easyRadio.right + 5, layout.easyRadio.top, 600, layout.hardRadio.bottom});
    EXPECT_TRUE(labels.contains(0xE4D7A7)) << "the labels in 0xA7D7E4";
    // Hard starts chosen: the dot in its ring; the easy ring is open in the middle.
    const auto centre = [](const CInterface3D::SRect& r) {
        return std::pair{static_cast<float>(r.left + r.right) / 2.0f, static_cast<float>(r.top + r.bottom) / 2.0f};
    };
    const auto [hx, hy] = centre(layout.hardRadio);
    const auto [ex, ey] = centre(layout.easyRadio);
    EXPECT_NE(picture.At(hx, hy), picture.At(ex, ey)) << "the chosen row's radio differs from the other's";
}

TEST_F(MenuScreensOffscreenTest, ACreditsPageShowsUnblendedInItsColourAndARollingPageUnderItsTitle) {
    const std::string still =
        CRichTextWriter().Add(SRichTextPara{"Quorvane", 'c', 64, true, false, kPageColour}).Build();
    CRichTextWriter rolling;
    for (const char* line : {"Design", "Ada Stonewright", "Programming", "Bram Ferrow"})
        rolling.Add(SRichTextPara{line, 'c', 32, false, false, kPageColour});
    const std::vector<SCreditsPage> pages = {{false, "5", "p1", ""}, {true, "900", "p2", "Makers"}};
    const std::vector<std::pair<std::string, std::string>> entries = {{"p1", still}, {"p2", rolling.Build()}};
    zoneDir.WriteFile("res/outro.res", BuildOutroArchive(pages, entries));

    auto made = std::make_unique<CCreditsScreen>(root, true, "Titles", world);
    float now = 1.0f;
    made->SetClientTime([&now] { return now; });
    CCreditsScreen& credits = *made;
    root.PushScreen(std::move(made), false, false);

    SPicture picture;
    ASSERT_TRUE(DrawInterface(picture, "credits_still"));
    const auto page = ColoursIn(picture, CCreditsScreen::kPageRect);
    ASSERT_TRUE(page.contains(kPagePixel)) << "the still page in its colour";
    for (const auto& [colour, count] : page)
        EXPECT_TRUE(colour == kPagePixel || colour == 0) << std::hex << colour << " (" << std::dec << count
                                                         << " pixels): no blended edge";

    now = 7.0f; // past the still page: the rolling page starts under the view
    ASSERT_TRUE(DrawInterface(picture, "credits_rolling_start"));
    EXPECT_EQ(credits.GetShownTitle(), "Makers");
    now = 10.0f; // 2,700 twips up: its first lines show
    ASSERT_TRUE(DrawInterface(picture, "credits_rolling"));
    EXPECT_TRUE(ColoursIn(picture, CCreditsScreen::kPageRect).contains(kPagePixel));
    EXPECT_TRUE(ColoursIn(picture, CCreditsScreen::kTitleRect).contains(0xFEFEFE)) << "the title in 0xFEFEFE";
}

} // namespace
