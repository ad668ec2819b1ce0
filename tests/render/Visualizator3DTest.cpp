#include "render/Visualizator3D.h"

#include "app/GameSettings.h"
#include "app/Statistics.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class Visualizator3DTest : public ::testing::Test {
protected:
    void TearDown() override {
        visualizator.ReleaseDevice();
        window.Destroy();
    }

    void OpenDisplay(int32_t fullScreen = 0) {
        ASSERT_TRUE(window.Create("test", 32, 24)) << window.GetLastError();
        settings.FullScreen = fullScreen;
        visualizator.Init(window, settings);
    }

    CVisualizator3D visualizator;
    platform::CWindow window;
    CGameSettings settings;
};

TEST_F(Visualizator3DTest, WithoutDisplayNothingCanBeDrawnOrShown) {
    EXPECT_FALSE(visualizator.HasDevice());
    EXPECT_FALSE(visualizator.IsInitialised());
    EXPECT_FALSE(visualizator.BeginScene());
    EXPECT_NE(visualizator.Flip(), 0);
    std::vector<std::byte> pixels;
    SSurfacePixels surface;
    EXPECT_FALSE(visualizator.CaptureDisplaySurface(pixels, surface));
    visualizator.FillBlack(); // harmless
}

TEST_F(Visualizator3DTest, InitialisedDisplayDrawsScenesAndPublishesTheirCounts) {
    OpenDisplay();
    EXPECT_TRUE(visualizator.IsInitialised());
    EXPECT_FALSE(visualizator.IsActive());
    EXPECT_FALSE(visualizator.IsFullScreen());

    ASSERT_TRUE(visualizator.BeginScene());
    visualizator.AddSubmitted(12, 4);
    visualizator.AddSubmitted(3, 1);
    visualizator.EndScene();
    EXPECT_EQ(GetStatistics().Get("num verts"), std::optional<std::string>("15"));
    EXPECT_EQ(GetStatistics().Get("num trias"), std::optional<std::string>("5"));

    // Every scene counts from zero.
    ASSERT_TRUE(visualizator.BeginScene());
    visualizator.EndScene();
    EXPECT_EQ(GetStatistics().Get("num verts"), std::optional<std::string>("0"));

    EXPECT_EQ(visualizator.Flip(), 0);
    EXPECT_EQ(visualizator.flipCount, 1u);
}

TEST_F(Visualizator3DTest, CapturedSurfaceIsTheLastPresentedPicture) {
    OpenDisplay();
    std::vector<std::byte> pixels;
    SSurfacePixels surface;
    visualizator.SetKeepVisibleCopy(true);
    ASSERT_TRUE(visualizator.BeginScene());
    visualizator.EndScene();
    ASSERT_EQ(visualizator.Flip(), 0);
    ASSERT_TRUE(visualizator.CaptureDisplaySurface(pixels, surface));
    EXPECT_EQ(surface.width, 32);
    EXPECT_EQ(surface.height, 24);
    EXPECT_EQ(surface.bitsPerPixel, 32u);
    EXPECT_EQ(surface.pitch, 32 * 4);
    EXPECT_EQ(surface.redMask, 0xFF0000u);
    EXPECT_EQ(surface.pixels, pixels.data());
}

TEST_F(Visualizator3DTest, StateWordAndReleaseAtShutDown) {
    OpenDisplay(1);
    EXPECT_TRUE(visualizator.IsFullScreen());
    visualizator.SetActive(true);
    EXPECT_EQ(visualizator.state, CVisualizator3D::kStateActive | CVisualizator3D::kStateInitialised);
    visualizator.SetActive(false);
    EXPECT_EQ(visualizator.state, CVisualizator3D::kStateInitialised);
    EXPECT_EQ(visualizator.RestoreDisplayMode(), 0);
    EXPECT_EQ(visualizator.FlipToGDISurface(), 0);

    visualizator.SetGamma(0.5f, 0.25f, 1.5f);
    EXPECT_EQ(visualizator.GetGammaContrast(), 0.25f);

    visualizator.SetActive(true);
    visualizator.ReleaseDevice();
    EXPECT_EQ(visualizator.state, 0u);
    EXPECT_FALSE(visualizator.BeginScene());
}

TEST_F(Visualizator3DTest, ReportsPlentyOfVideoMemory) {
    // Above 8 MiB of every kind, so the low-memory display flags stay off.
    for (auto kind : {CVisualizator3D::EVideoMemory::Video, CVisualizator3D::EVideoMemory::Texture,
                      CVisualizator3D::EVideoMemory::NonLocal})
        EXPECT_GT(visualizator.GetAvailableVideoMemory(kind), 8u * 1024 * 1024);
}

} // namespace
