// The escape menu drawn by the interface root on the real display back end
// (offscreen) with the demo set's menu model, read back pixel by pixel: its
// lit stone boards stand over their items' rectangles in the middle of the
// screen and nothing of the model hangs at the screen's foot.

#include "screens/EscapeMenu.h"

#include "models/MenuRects.h"
#include "render/Visualizator3D.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "tools/DemoEscMenu.h"
#include "ui/MenuModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;

uint32_t Brightest(uint32_t colour) {
    return std::max({(colour >> 16) & 0xFFu, (colour >> 8) & 0xFFu, colour & 0xFFu});
}

class EscapeMenuOffscreenTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        OpenWorld();
        if (!OpenRenderer(EBackend::Display, kWidth, kHeight))
            GTEST_SKIP() << "no display driver or window: " << window.GetLastError();
        ASSERT_TRUE(GetVisualizator().HasDevice());
        root.SetFontFile(QV_TEST_SERIF_FONT_FILE);
        root.Create(GetVisualizator());
        rootOpen = true;
        AttachDemoEscMenu(world, zoneDir.Path() / "res");
        // Written after the texture manager cleared its cache folder on creation.
        for (const auto& [name, image] : BuildDemoEscMenuTextureFiles())
            zoneDir.WriteFile("textures/" + name, image);
        CMenuModel::SetClock(&clock);
        clock.Set(600000);
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
    }
    void BeforeWorldCloses() override {
        if (rootOpen) {
            root.CloseAllScreens();
            root.Shutdown();
        }
        CMenuModel::SetClock(nullptr);
    }

    bool DrawInterface(SPicture& picture) {
        CVisualizator3D& renderer = GetVisualizator();
        if (renderer.BeginScene() != 1)
            return false;
        root.Draw();
        renderer.EndScene();
        return renderer.GetDevice()->Device().ReadPixels(picture.pixels, picture.width, picture.height);
    }

    CInterface3D root;
    bool rootOpen = false;
    CallLog calls;
};

TEST_F(EscapeMenuOffscreenTest, TheBoardsStandLitOverTheirItemsAndNothingHangsAtTheFoot) {
    root.PushScreen(std::make_unique<CEscMenuScreen>(root, world), false, false);
    ASSERT_NE(dynamic_cast<CEscMenuScreen*>(root.GetTopScreen()), nullptr);
    // Long after the opening: the model rests.
    clock.Set(660000);
    SPicture picture;
    ASSERT_TRUE(DrawInterface(picture));
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);

    // The screen's corner shows the cleared screen.
    const uint32_t cleared = picture.At(2.0f, 2.0f);
    // A quarter of the way in from each corner of every item's rectangle
    // (as the demo's "menus.reg" has them, which the model was built over):
    // lit stone of the board (or its label), not the cleared screen.
    CMenuRectTable rects{};
    ReadMenuRects(BuildDemoMenuRects(), rects);
    for (const EMenuRect item : {MenuRectEscSaveGame, MenuRectEscLoadGame, MenuRectEscResumeGame,
                                 MenuRectEscExitToMainMenu, MenuRectEscOptions}) {
        const SMenuRect& at = rects[static_cast<size_t>(item)];
        const float w = static_cast<float>(at.right - at.left);
        const float h = static_cast<float>(at.bottom - at.top);
        for (const float fx : {0.25f, 0.75f})
            for (const float fy : {0.25f, 0.75f}) {
                const float x = static_cast<float>(at.left) + fx * w;
                const float y = static_cast<float>(at.top) + fy * h;
                const uint32_t shown = picture.At(x, y);
                EXPECT_NE(shown, cleared) << "item " << item << " at " << x << ", " << y;
                EXPECT_GT(Brightest(shown), 0x18u) << "item " << item << " at " << x << ", " << y;
            }
    }

    // The model's origin lies below the screen; its slab ends well above the foot.
    int32_t litAtFoot = 0;
    for (int32_t y = kHeight - 60; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            litAtFoot += picture.At(static_cast<float>(x), static_cast<float>(y)) != cleared ? 1 : 0;
    EXPECT_EQ(litAtFoot, 0);
}

} // namespace
