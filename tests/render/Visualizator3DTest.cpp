/*
 * Drives CVisualizator3D through a shared fixture on a 64 x 64 window: once with no device, once
 * on a recording back end that logs calls, and three times on the ordinary back end, where the
 * resulting pixels are inspected. SetUp only prepares the client world, camera and settings; a
 * test that needs a device calls Start itself, which leaves room to install another back end or to
 * skip beforehand. The drawing tests go through SetActive, BeginScene, draw calls and EndScene,
 * then read the picture back and compare single pixels with known colours.
 */
#include "render/Visualizator3D.h"
#include "render/Texture.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "tests/support/ServerTestResources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace platform;

namespace {

// What the shell asks of the renderer, on the headless window.
class Visualizator3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client world reads the lightning table from the resources.
        UseServerTestResources();
        GetWorldClient().Create();
        CCamera& camera = GetCamera();
        camera.nearClipDistance = 2.0f;
        camera.farClipDistance = 100.0f;
        // Two sevenths of pi is about 0.898 radians, or 51.4 degrees.
        camera.fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
        settings.FullScreen = 0;
        settings.VideoWidth = 64;
        settings.VideoHeight = 64;
    }
    // Runs after each test, including the one that never calls Start and the one that has already
    // destroyed its renderer, so both Destroy calls have to accept an object with nothing left to
    // release.
    void TearDown() override {
        // The renderer was created with a pointer to the window, so it goes first. Member
        // destructors alone would run the other way round, since window is declared after
        // visualizator.
        visualizator.Destroy();
        window.Destroy();
        GetWorldClient().Destroy();
    }

    // The window must exist before the renderer, whose Create takes its address. The full-screen
    // choice is written into settings first because Create receives them in the same call.
    void Start(int32_t fullScreen = 0) {
        ASSERT_TRUE(window.Create("test", 64, 64)) << window.GetLastError();
        settings.FullScreen = fullScreen;
        visualizator.Create(&window, settings);
        ASSERT_TRUE(visualizator.HasDevice());
    }

    static bool HasDisplayDriver() {
        std::vector<SDisplayDriver> drivers;
        GetGraphicsBackend().EnumerateDrivers(drivers);
        return !drivers.empty();
    }

    // A 2 x 2 32-bit texture surface of one colour.
    static CDXDirectDrawSurface* SolidTexture(CDXDirect3DDevice& device, uint32_t argb) {
        SSurfaceDesc desc;
        // The flags name the four parts of the description filled in below; a field added there
        // needs its flag here.
        desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat;
        desc.caps = caps::kTexture | caps::kSystemMemory;
        desc.width = 2;
        desc.height = 2;
        // The masks run alpha, red, green, blue from the top byte down, so 0xFFFF0000 is opaque
        // red and 0xFF00FF00 opaque green.
        desc.pixelFormat = SPixelFormat::FromMasks(32, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu);
        auto* surface = new CDXDirectDrawSurface();
        surface->CreateDDSurface(&device, desc);
        SLockedSurface locked;
        if (surface->surface->Lock(locked, lock::kWait) == 0) {
            for (uint32_t row = 0; row < 2; ++row) {
                const uint32_t pixels[2] = {argb, argb};
                // Rows are stepped by the locked pitch, which may be larger than the 8 bytes that
                // two pixels take.
                std::memcpy(locked.bits + row * static_cast<uint32_t>(locked.pitch), pixels, sizeof pixels);
            }
            surface->surface->Unlock();
        }
        return surface;
    }

    CVisualizator3D visualizator;
    CWindow window;
    CGameSettings settings;
};

TEST_F(Visualizator3DTest, WithoutADeviceNothingIsDrawnOrShown) {
    visualizator.SetActive(true);
    EXPECT_FALSE(visualizator.HasDevice());
    EXPECT_FALSE(visualizator.IsCreated());
    // The two results read in opposite ways: BeginScene gives 1 when a scene has started and 0
    // when refused, while Present gives 0 on success. Being active is not enough for either
    // without a device.
    EXPECT_EQ(visualizator.BeginScene(), 0);
    EXPECT_NE(visualizator.Present(), 0);
    EXPECT_EQ(visualizator.flipCount, 0u);
    std::vector<std::byte> pixels;
    SSurfacePixels surface;
    EXPECT_FALSE(visualizator.CaptureDisplaySurface(pixels, surface));
    EXPECT_FALSE(visualizator.SetGamma(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(visualizator.RestoreSurfaces());
    EXPECT_FALSE(visualizator.IsFullScreen());
    visualizator.FillBlack(); // harmless
}

TEST_F(Visualizator3DTest, ShellServicesOnARecordingDevice) {
    // Has to stand before Start, so that the device is created by the recording back end. It ends
    // with the test body, ahead of TearDown, so the Destroy call further down still runs while the
    // back end exists.
    CScopedRecordingBackend recording;
    Start(1);
    CRecordingGraphicsDevice* device = recording.backend.lastDevice;
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(visualizator.IsFullScreen());
    EXPECT_TRUE(visualizator.IsCreated());

    visualizator.SetActive(true);
    // Compared for equality, so a stray extra flag fails too; SetActive may change the active bit
    // alone.
    EXPECT_EQ(visualizator.flags, CVisualizator::kFlagActive | CVisualizator::kFlagCreated);
    visualizator.SetActive(false);
    EXPECT_EQ(visualizator.flags, CVisualizator::kFlagCreated);

    EXPECT_EQ(visualizator.Present(), 0);
    EXPECT_EQ(visualizator.flipCount, 1u);
    const uint32_t presents = device->GetPresentCount();
    // Emptied so that the entries counted below come from FillBlack alone, which is expected to
    // make two clears and one present. The colour check masks off alpha.
    device->clears.clear();
    visualizator.FillBlack();
    EXPECT_EQ(device->GetPresentCount(), presents + 1);
    ASSERT_EQ(device->clears.size(), 2u);
    EXPECT_EQ(device->clears[0].colour & 0xFFFFFFu, 0u);

    EXPECT_EQ(visualizator.RestoreDisplayMode(), 0);
    EXPECT_EQ(visualizator.FlipToGDISurface(), 0);
    EXPECT_TRUE(visualizator.RestoreSurfaces());
    // The recording profile's 64 MiB: above the 8 MiB that marks scarce memory.
    for (auto kind : {CVisualizator3D::EVideoMemory::Video, CVisualizator3D::EVideoMemory::Texture,
                      CVisualizator3D::EVideoMemory::NonLocal})
        EXPECT_GT(visualizator.GetAvailableVideoMemory(kind), 8u * 1024 * 1024);

    visualizator.SetActive(true);
    visualizator.Destroy();
    EXPECT_FALSE(visualizator.HasDevice());
    EXPECT_FALSE(visualizator.IsCreated());
    EXPECT_EQ(visualizator.BeginScene(), 0);
}

TEST_F(Visualizator3DTest, CapturedSurfaceIsTheLastPresentedPicture) {
    if (!HasDisplayDriver())
        GTEST_SKIP() << "the display back end lists no driver";
    Start();
    std::vector<std::byte> pixels;
    SSurfacePixels surface;
    // Requested before the frame is drawn and presented, as the capture afterwards relies on a
    // kept copy.
    visualizator.SetKeepVisibleCopy(true);
    visualizator.SetActive(true);
    ASSERT_EQ(visualizator.BeginScene(), 1);
    visualizator.EndScene();
    ASSERT_EQ(visualizator.Present(), 0);
    ASSERT_TRUE(visualizator.CaptureDisplaySurface(pixels, surface));
    EXPECT_EQ(surface.width, 64);
    EXPECT_EQ(surface.height, 64);
    EXPECT_EQ(surface.bitsPerPixel, 32u);
    // Rows are packed without padding: 64 pixels of 4 bytes give 256. The surface points into the
    // caller's vector, so it is valid only while that vector lives and is not resized.
    EXPECT_EQ(surface.pitch, 64 * 4);
    EXPECT_EQ(surface.pixels, pixels.data());
}

// A textured quad through the device's effect draw, its left half clear of
// fog and its right half wholly fogged, read back from the screen.
TEST_F(Visualizator3DTest, TexturedFoggedQuadReadsBackItsColours) {
    if (!HasDisplayDriver())
        GTEST_SKIP() << "the display back end lists no driver";
    Start();
    CDXDirect3DDevice& device = *visualizator.GetDevice();

    CDXPtr<CDXDirectDrawSurface> texture(SolidTexture(device, 0xFFFF0000u));

    const uint32_t fog = 0xFF0000FFu;
    // The scene opens with black fog and turns blue only afterwards. BeginScene fills the
    // background with the fog colour, so blue set earlier would make the right half pass even if
    // nothing were drawn there.
    visualizator.SetFogColor(0xFF000000u);
    visualizator.SetActive(true);
    ASSERT_EQ(visualizator.BeginScene(), 1);
    visualizator.SetFogColor(fog);
    device.SetEffect(nullptr);
    device.SetStageSurface(0, texture.Get());
    // Specular alpha 255 is clear, 0 wholly fogged.
    const auto quad = [](float left, float right, uint32_t specular) {
        return std::vector<STexturedScreenVertex>{
            {left, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu, specular, 0.0f, 0.0f},
            {right, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu, specular, 1.0f, 0.0f},
            {right, 64.0f, 0.5f, 1.0f, 0xFFFFFFFFu, specular, 1.0f, 1.0f},
            {left, 64.0f, 0.5f, 1.0f, 0xFFFFFFFFu, specular, 0.0f, 1.0f},
        };
    };
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    const uint16_t reversed[6] = {0, 2, 1, 0, 3, 2};
    // The left quad covers x 0 to 32 with specular alpha 255 and should stay red; the right covers
    // 32 to 64 with alpha 0 and should turn fog blue.
    for (const auto& vertices : {quad(0.0f, 32.0f, 0xFF000000u), quad(32.0f, 64.0f, 0x00000000u)}) {
        // Either winding, so the cull mode cannot hide the quad.
        device.DrawWithEffect(PT_TRIANGLELIST, kFormatTexturedScreen, vertices.data(), 4, indices, 6, 0);
        device.DrawWithEffect(PT_TRIANGLELIST, kFormatTexturedScreen, vertices.data(), 4, reversed, 6, 0);
    }
    visualizator.EndScene();

    std::vector<std::byte> pixels;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(device.Device().ReadPixels(pixels, width, height));
    // The pixel lookup uses width as its row length, so a wrong value must stop the test here.
    ASSERT_EQ(width, 64);
    // Pixel (16, 32) starts at byte (32 * 64 + 16) * 4 = 8256.
    const auto pixel = [&](int32_t x, int32_t y) {
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4, 4);
        return value;
    };
    // Compares the three colour channels and ignores alpha, allowing a difference of 8 for
    // rounding: 0xF7 matches 0xFF, 0xF6 does not. The casts to int keep a negative difference from
    // wrapping.
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16}) {
            const int da = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (da > 8 || da < -8)
                return false;
        }
        return true;
    };
    // Both samples lie in the middle of their half, 16 pixels from the seam at x = 32.
    EXPECT_TRUE(near(pixel(16, 32), 0xFFFF0000u)) << std::hex << pixel(16, 32);
    EXPECT_TRUE(near(pixel(48, 32), fog)) << std::hex << pixel(48, 32);
}

// Pictures and rectangles of the interface show under the states the renderer
// starts with (clockwise triangles culled, alpha tested above 200).
TEST_F(Visualizator3DTest, PictureAndRectangleShowUnderTheStartStates) {
    if (!HasDisplayDriver())
        GTEST_SKIP() << "the display back end lists no driver";
    Start();
    CDXDirect3DDevice& device = *visualizator.GetDevice();
    CTexture texture;
    texture.width = 2;
    texture.height = 2;
    texture.surface.Assign(SolidTexture(device, 0xFF00FF00u));

    visualizator.SetFogColor(0xFF0000FFu);
    visualizator.SetActive(true);
    ASSERT_EQ(visualizator.BeginScene(), 1);
    // The 2 x 2 picture has to be enlarged to reach the sample at (16, 16); at eight times its
    // size it spans 8 to 24, with that sample at its centre.
    ASSERT_EQ(visualizator.DrawPicture(&texture, 8.0f, 8.0f, 8.0f), 1);
    // An alpha of 255 passes the test above 200. The sample at (48, 48) is the centre of the
    // rectangle, which should come out black against the blue background.
    ASSERT_EQ(visualizator.DrawRect(40, 40, 56, 56, 255, false), 1);
    visualizator.EndScene();

    std::vector<std::byte> pixels;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(device.Device().ReadPixels(pixels, width, height));
    const auto pixel = [&](int32_t x, int32_t y) {
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4, 4);
        return value & 0xFFFFFFu;
    };
    EXPECT_EQ(pixel(16, 16), 0x00FF00u) << std::hex << pixel(16, 16);
    EXPECT_EQ(pixel(48, 48), 0x000000u) << std::hex << pixel(48, 48);
    // This point lies outside both shapes, so it shows the fog colour the scene was cleared to and
    // proves that the black rectangle was really drawn.
    EXPECT_EQ(pixel(60, 4), 0x0000FFu) << std::hex << pixel(60, 4);
}

} // namespace
