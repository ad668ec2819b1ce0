// A figure drawn through its companion and the renderer on the real display
// back end (offscreen), read back pixel by pixel.

#include "models/FigureClientSpecific.h"

#include "app/GameSettings.h"
#include "models/Figure.h"
#include "tests/support/QuadFigure.h"
#include "platform/GraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/Material.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using namespace platform;

namespace {

constexpr int32_t kSize = 128;
// The two colours differ in their low 24 bits, so they can still be told apart once the readback
// drops the top byte: 0x0000FF for the background, 0x00FF00 for the figure.
constexpr uint32_t kClearColour = 0xFF0000FFu;
constexpr uint32_t kFigureColour = 0xFF00FF00u;

// A square of side 2 around the origin in the plane z = 0, wound both ways
// so no cull mode hides it, in one constant colour.
void BuildSquare(COwnedFigure& figure) {
    BuildQuadFigure(figure,
                    {CVector3{-1.0f, -1.0f, 0.0f}, CVector3{1.0f, -1.0f, 0.0f}, CVector3{1.0f, 1.0f, 0.0f},
                     CVector3{-1.0f, 1.0f, 0.0f}},
                    {0.0f, 0.0f, -1.0f});
    figure.flags |= CFigure::FlagConstantColours;
    figure.constantDiffuse = kFigureColour;
    figure.constantSpecular = 0xFF000000u; // no fog, nothing added
}

class FigureOffscreenTest : public ::testing::TestWithParam<bool> {
protected:
    // A machine without a driver or a window skips the test rather than failing it. TearDown still
    // runs after such a skip, so it has to cope with a visualizator and a window that were not
    // created.
    void SetUp() override {
        std::vector<SDisplayDriver> drivers;
        GetGraphicsBackend().EnumerateDrivers(drivers);
        if (drivers.empty())
            GTEST_SKIP() << "the display back end lists no driver";
        if (!window.Create("figure", kSize, kSize))
            GTEST_SKIP() << "no window: " << window.GetLastError();
        // The view below puts the figure ten units away, between the near plane at 1 and the far
        // plane at 100, so neither cuts it off.
        SetProjectionSource([](float& nearPlane, float& farPlane, float& fieldOfView) {
            nearPlane = 1.0f;
            farPlane = 100.0f;
            fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        });
        settings.FullScreen = 0;
        settings.VideoWidth = kSize;
        settings.VideoHeight = kSize;
        visualizator.Create(&window, settings);
        ASSERT_TRUE(visualizator.HasDevice());
    }
    void TearDown() override {
        // The visualizator was created on the window, so it goes first. The member destructors
        // alone would reverse this, because window is declared after visualizator and members are
        // destroyed last to first.
        visualizator.Destroy();
        window.Destroy();
        SetProjectionSource(nullptr);
    }

    CVisualizator3D visualizator;
    CWindow window;
    CGameSettings settings;
};

TEST_P(FigureOffscreenTest, FigureCoversItsProjectedCentreAndLeavesTheCornersClear) {
    const bool plainPass = GetParam();
    CFigureClientSpecific companion;
    companion.Create();
    COwnedFigure figure;
    figure.Create();
    figure.AttachSpecific(&companion);
    BuildSquare(figure);

    // The camera: projection and viewport for the whole target, then a view
    // ten units in front of the figure, looking at it along +z.
    visualizator.ApplyCamera({0, 0, kSize, kSize}, 0.0f);
    CMatrix4 view;
    // The fourth column holds the translation, so a point's z grows by 10 and the figure ends up
    // in front of the camera. The same view goes on both stacks; the screen one is read again
    // below to predict the pixel.
    view.m[2][3] = 10.0f;
    CTLPipeline& pipeline = *visualizator.pipeline;
    pipeline.PushMatrix(CTLPipeline::kStackScreen, view);
    pipeline.PushMatrix(CTLPipeline::kStackClip, view);

    // The corners are later expected in this colour, so the fog colour also serves as the
    // background of the scene.
    visualizator.SetFogColor(kClearColour);
    visualizator.SetActive(true);
    ASSERT_EQ(visualizator.BeginScene(), 1);
    SScreenRect rect;
    CMaterial material;
    material.Create();
    const int32_t answer = plainPass ? visualizator.DrawFigureRect(&figure, CQuaternion{}, CVector3{}, 0.0f, 255, &rect)
                                     : visualizator.DrawFigure(&figure, {}, material, 255, &rect, nullptr, nullptr);
    EXPECT_EQ(answer, 1);
    visualizator.EndScene();
    EXPECT_NE(figure.flags & CFigure::FlagDrawn, 0u);
    EXPECT_LT(rect.left, rect.right);

    // Where the camera puts the figure's centre.
    const CMatrix4& screen = pipeline.Top(CTLPipeline::kStackScreen);
    const CVector3& centre = figure.bounds.centre;
    const float w = RowDot(screen, 3, centre);
    // Dividing by w gives target pixels. Floor differs from a plain cast just below zero: -0.3
    // becomes -1 and fails the range check, where truncation would give 0 and pass.
    const int32_t cx = static_cast<int32_t>(std::floor(RowDot(screen, 0, centre) / w));
    const int32_t cy = static_cast<int32_t>(std::floor(RowDot(screen, 1, centre) / w));
    ASSERT_GE(cx, 0);
    ASSERT_LT(cx, kSize);
    ASSERT_GE(cy, 0);
    ASSERT_LT(cy, kSize);
    EXPECT_GE(cx, rect.left);
    EXPECT_LT(cx, rect.right);

    std::vector<std::byte> pixels;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(visualizator.GetDevice()->Device().ReadPixels(pixels, width, height));
    ASSERT_EQ(width, kSize);
    ASSERT_EQ(height, kSize);
    // Pixels take four bytes and rows are packed without padding: at a width of 128, pixel (127,
    // 0) starts at byte 508 and (0, 1) at byte 512. The top byte is masked off, so alpha plays no
    // part in the comparisons.
    const auto pixel = [&](int32_t x, int32_t y) {
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4, 4);
        return value & 0xFFFFFFu;
    };
    EXPECT_EQ(pixel(cx, cy), kFigureColour & 0xFFFFFFu) << std::hex << pixel(cx, cy);
    for (const auto& [x, y] :
         std::array<std::pair<int32_t, int32_t>, 4>{{{0, 0}, {kSize - 1, 0}, {0, kSize - 1}, {kSize - 1, kSize - 1}}})
        EXPECT_EQ(pixel(x, y), kClearColour & 0xFFFFFFu)
            << "corner " << x << ", " << y << ": " << std::hex << pixel(x, y);
    figure.Destroy();
}

INSTANTIATE_TEST_SUITE_P(Passes, FigureOffscreenTest, ::testing::Values(false, true),
                         [](const auto& pass) { return pass.param ? std::string("Plain") : std::string("Full"); });

} // namespace
