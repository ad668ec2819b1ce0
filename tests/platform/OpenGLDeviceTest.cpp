/*
 * Draws small scenes through the OpenGL graphics device and compares the pixels read back with
 * colours worked out by hand. Most tests share one window and one device, so the fixture puts the
 * render and stage states back to a known start before each test. A test then sets the states it
 * is about, begins a frame, draws, ends the frame and looks at single pixels. The full-screen
 * tests at the end make their own window and device, because they change the window's size. Where
 * no window or context can be made, tests are skipped and do not fail.
 */
#include "platform/OpenGLGraphicsDevice.h"

#include "platform/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

using namespace platform;

namespace {

// Width and height of the shared window and its picture. The coordinates in the fixture's tests
// are chosen for 96 x 96, so a change here means reworking them.
constexpr uint32_t kSize = 96;

// A vertex already placed in screen pixels. rhw is the reciprocal of w, with 1 on every corner
// meaning no perspective, and the top byte of specular serves as the fog factor.
struct SScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
};
struct STexturedVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
// Vertices go to the device as raw memory together with a format constant, so padding would shift
// the fields. Four floats and two colours make 24 bytes, and u and v bring it to 32.
static_assert(sizeof(SScreenVertex) == 24 && sizeof(STexturedVertex) == 32);

const SPixelFormat k565 = SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
const SPixelFormat k4444 = SPixelFormat::FromMasks(16, 0xF000, 0x0F00, 0x00F0, 0x000F);
const SPixelFormat k8888 = SPixelFormat::FromMasks(32, 0xFF000000, 0xFF0000, 0x00FF00, 0x0000FF);
const SPixelFormat kDxt1 = SPixelFormat::FromFourCC(MakeFourCC('D', 'X', 'T', '1'));

// One window and one device for the whole program: contexts are slow to make
// and the software rasteriser keeps some of each for good.
class OpenGLDeviceTest : public testing::Test {
protected:
    // Runs once, before the first test of the fixture. It cannot skip the tests itself, so each
    // failure leaves the device null with a reason in skipReason, and SetUp turns that into a
    // skip. The window must exist first, since the device is created on it.
    static void SetUpTestSuite() {
        window = std::make_unique<CWindow>();
        if (!window->Create("gl test", kSize, kSize)) {
            skipReason = "no window: " + window->GetLastError();
            return;
        }
        std::string error;
        device = GetOpenGLBackend().CreateDevice(0, window.get(), kSize, kSize, error);
        if (!device) {
            skipReason = "no OpenGL context: " + error;
            return;
        }
        SSurfaceDesc desc;
        desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kBackBufferCount;
        desc.caps = caps::kPrimarySurface | caps::kFlip | caps::kComplex | caps::k3DDevice;
        desc.backBufferCount = 1;
        std::shared_ptr<CGraphicsSurface> primary;
        if (device->CreateSurface(desc, primary) != gfx::kOk ||
            device->CreateDevice(1, primary->GetAttachedSurface(caps::kBackBuffer)) != gfx::kOk) {
            skipReason = "no 3D device";
            // A device without its 3D part is dropped again, because SetUp looks only at whether
            // the device pointer is null. Keeping it would let the tests run and fail.
            device.reset();
            return;
        }
        primarySurface = primary;
    }
    static void TearDownTestSuite() {
        // Released in the reverse order of creation: the surface belongs to the device, and the
        // device draws into the window.
        primarySurface.reset();
        device.reset();
        window.reset();
    }

    void SetUp() override {
        if (!device)
            GTEST_SKIP() << skipReason;
        // A known starting point: nothing culled, no depth, no blending, no
        // fog, stage 0 modulating its texture (if any) with the diffuse colour.
        SetState(RS_CULLMODE, kCullNone);
        SetState(RS_ZENABLE, 0);
        SetState(RS_ZWRITEENABLE, 0);
        SetState(RS_ZFUNC, kCompareLessEqual);
        SetState(RS_ALPHABLENDENABLE, 0);
        SetState(RS_ALPHATESTENABLE, 0);
        SetState(RS_FOGENABLE, 0);
        SetState(RS_SPECULARENABLE, 0);
        SetState(RS_SHADEMODE, kShadeGouraud);
        SetState(RS_ZBIAS, 0);
        // The states persist in the shared device, so every stage is rewritten and not just stage
        // 0. States not covered here, such as blend factors, alpha reference, fog colour and
        // texture factor, carry over from test to test; a test that depends on one sets it itself.
        for (uint32_t stage = 0; stage < CGraphicsDevice::kStageCount; ++stage) {
            SetStage(stage, TSS_COLOROP, stage == 0 ? TOP_MODULATE : TOP_DISABLE);
            SetStage(stage, TSS_COLORARG1, TA_TEXTURE);
            SetStage(stage, TSS_COLORARG2, stage == 0 ? TA_DIFFUSE : TA_CURRENT);
            // Alpha comes from the diffuse colour alone, so the blending and alpha tests can
            // choose it through the vertex colour without needing a texture.
            SetStage(stage, TSS_ALPHAOP, stage == 0 ? TOP_SELECTARG2 : TOP_DISABLE);
            SetStage(stage, TSS_ALPHAARG1, TA_TEXTURE);
            SetStage(stage, TSS_ALPHAARG2, TA_DIFFUSE);
            SetStage(stage, TSS_MINFILTER, kFilterPoint);
            SetStage(stage, TSS_MAGFILTER, kFilterPoint);
            SetStage(stage, TSS_MIPFILTER, kMipFilterNone);
            // Unbinds whatever an earlier test left. Otherwise its texture would be multiplied
            // into the plain quads of this one.
            ASSERT_EQ(device->SetTexture(stage, nullptr), gfx::kOk);
        }
        ASSERT_EQ(device->SetViewport({0, 0, kSize, kSize, 0.0f, 1.0f}), gfx::kOk);
    }

    // A failed assertion in this helper marks the test as failed but returns only from the helper,
    // so the calling test carries on. The same holds for the other helpers that use ASSERT.
    static void SetState(uint32_t state, uint32_t value) { ASSERT_EQ(device->SetRenderState(state, value), gfx::kOk); }
    static void SetStage(uint32_t stage, uint32_t state, uint32_t value) {
        ASSERT_EQ(device->SetTextureStageState(stage, state, value), gfx::kOk);
    }
    static bool HasTextureFormat(const SPixelFormat& format) {
        std::vector<SPixelFormat> formats;
        device->EnumTextureFormats(formats);
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    }

    // A texture of one level from its bytes.
    static std::shared_ptr<CGraphicsSurface> MakeTexture(const SPixelFormat& format, uint32_t width, uint32_t height,
                                                         const void* bytes) {
        SSurfaceDesc desc;
        desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat;
        desc.caps = caps::kTexture;
        desc.width = width;
        desc.height = height;
        desc.pixelFormat = format;
        std::shared_ptr<CGraphicsSurface> texture;
        // EXPECT is used and not ASSERT because the function returns a value, which a fatal
        // assertion does not allow. A failed creation is reported here and then returned as null.
        EXPECT_EQ(device->CreateSurface(desc, texture), gfx::kOk);
        if (!texture)
            return nullptr;
        SLockedSurface locked;
        EXPECT_EQ(texture->Lock(locked, lock::kWait), gfx::kOk);
        // The whole level is copied in one go, so the caller's bytes must be packed without gaps
        // and hold the full level. For 4 x 4 texels that is 32 bytes in a 16-bit format, 64 in a
        // 32-bit one, and a single block of 8 in DXT1.
        std::memcpy(locked.bits, bytes, CGraphicsSurface::LevelBytes(format, width, height));
        EXPECT_EQ(texture->Unlock(), gfx::kOk);
        return texture;
    }
    // A 32-bit texture of one colour.
    static std::shared_ptr<CGraphicsSurface> SolidTexture(uint32_t colour) {
        const std::vector<uint32_t> texels(16, colour);
        return MakeTexture(k8888, 4, 4, texels.data());
    }

    // A rectangle of two triangles with u, v over 0..1.
    static std::vector<STexturedVertex> Quad(float left, float top, float right, float bottom, uint32_t diffuse,
                                             float z = 0.5f, uint32_t specular = 0xFF000000u) {
        // The order top left, top right, bottom left, bottom right is what a triangle strip needs:
        // vertices 0, 1, 2 form one half and 1, 2, 3 the other. The default specular adds no
        // colour, and its alpha of 255 means no fog.
        return {{left, top, z, 1.0f, diffuse, specular, 0.0f, 0.0f},
                {right, top, z, 1.0f, diffuse, specular, 1.0f, 0.0f},
                {left, bottom, z, 1.0f, diffuse, specular, 0.0f, 1.0f},
                {right, bottom, z, 1.0f, diffuse, specular, 1.0f, 1.0f}};
    }
    static void DrawQuad(const std::vector<STexturedVertex>& quad) {
        ASSERT_EQ(device->DrawPrimitive(PT_TRIANGLESTRIP, kFormatTexturedScreen, quad.data(),
                                        static_cast<uint32_t>(quad.size()), 0),
                  gfx::kOk);
    }

    static void BeginFrame(uint32_t clearColour) {
        ASSERT_EQ(device->BeginScene(), gfx::kOk);
        // Clear respects the viewport, so this covers the whole picture only while the viewport
        // from SetUp is in place. Depth 1.0 is the farthest value, which lets the first quad pass
        // the depth test.
        ASSERT_EQ(device->Clear(kClearTarget | kClearZBuffer, clearColour, 1.0f, 0), gfx::kOk);
    }
    // Ends the scene and reads the picture back.
    void EndFrame() {
        ASSERT_EQ(device->EndScene(), gfx::kOk);
        int32_t width = 0;
        int32_t height = 0;
        // The picture is read before Present, because the contents of an OpenGL back buffer are
        // undefined after a buffer swap.
        ASSERT_TRUE(device->ReadPixels(pixels, width, height));
        ASSERT_EQ(width, static_cast<int32_t>(kSize));
        ASSERT_EQ(height, static_cast<int32_t>(kSize));
        ASSERT_EQ(device->Present(), gfx::kOk);
    }
    uint32_t Pixel(uint32_t x, uint32_t y) const {
        uint32_t value = 0;
        // Rows run from the top with four bytes per pixel, so pixel (2, 1) starts at byte (96 + 2)
        // * 4 = 392. The alpha byte is masked off below.
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(y) * kSize + x) * 4, 4);
        return value & 0xFFFFFFu;
    }
    // The pixel's red, green and blue each within the tolerance of the expected colour.
    static testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance = 6) {
        // The channels are compared one by one, since a difference between whole values says
        // little: 0x7FFFFF and 0x800000 are neighbours as numbers but very different colours. With
        // the default tolerance 0x7F passes for 0x80, which absorbs rounding in the rasteriser.
        for (int shift : {16, 8, 0}) {
            const int a = static_cast<int>((actual >> shift) & 0xFF);
            const int e = static_cast<int>((expected >> shift) & 0xFF);
            if (std::abs(a - e) > tolerance)
                return testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
        }
        return testing::AssertionSuccess();
    }

    std::vector<std::byte> pixels;

    // Shared by all tests of the fixture, while the pixels above belong to a single test. The
    // primary surface is held here so that it and its back buffer, the 3D device's target, outlive
    // the set-up function.
    static inline std::unique_ptr<CWindow> window;
    static inline std::unique_ptr<CGraphicsDevice> device;
    static inline std::shared_ptr<CGraphicsSurface> primarySurface;
    static inline std::string skipReason;
};

TEST_F(OpenGLDeviceTest, TheDeviceListsOneHardwareEntryAndTheTextureFormats) {
    std::vector<SDeviceInfo> devices;
    device->EnumDevices(devices);
    // Three entries are expected in a fixed order: software, hardware, then hardware with
    // transform.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].kind, EDeviceKind::Software);
    EXPECT_EQ(devices[1].kind, EDeviceKind::Hardware);
    EXPECT_EQ(devices[2].kind, EDeviceKind::HardwareTransform);
    SDeviceDesc desc;
    ASSERT_EQ(device->GetDeviceCaps(desc), gfx::kOk);
    EXPECT_GE(desc.maxSimultaneousTextures, 1u);
    EXPECT_LE(desc.maxSimultaneousTextures, 8u);
    EXPECT_GE(desc.maxTextureWidth, 256u);
    // Operation n is reported in bit n - 1. The device must not claim bump environment mapping,
    // but it must claim blending by texture alpha, which a later test draws with.
    EXPECT_EQ(desc.textureOpCaps & (1u << (TOP_BUMPENVMAP - 1)), 0u);
    EXPECT_NE(desc.textureOpCaps & (1u << (TOP_BLENDTEXTUREALPHA - 1)), 0u);
    for (const SPixelFormat& format : {k565, k4444, k8888})
        EXPECT_TRUE(HasTextureFormat(format));
    SDriverCaps driverCaps;
    device->GetCaps(driverCaps);
    EXPECT_EQ(driverCaps.caps & SDriverCaps::k3D, SDriverCaps::k3D);
    EXPECT_EQ(device->GetProfile().displayWidth, kSize);
}

TEST(OpenGLBackendTest, OneDriverWithHardware3DAndNoDeviceWithoutAWindow) {
    CGraphicsBackend& backend = GetOpenGLBackend();
    std::vector<SDisplayDriver> drivers;
    ASSERT_EQ(backend.EnumerateDrivers(drivers), gfx::kOk);
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_TRUE(drivers[0].primary);
    SDriverCaps driverCaps;
    ASSERT_EQ(backend.GetDriverCaps(0, driverCaps), gfx::kOk);
    EXPECT_EQ(driverCaps.caps & SDriverCaps::k3D, SDriverCaps::k3D);
    const uint32_t surfaceCaps = caps::k3DDevice | caps::kTexture | caps::kMipMap | caps::kZBuffer;
    // Comparing with the whole mask requires all four capabilities. A plain test for non-zero
    // would pass with just one of them.
    EXPECT_EQ(driverCaps.surfaceCaps & surfaceCaps, surfaceCaps);
    // Index 0 is the only driver, so 1 is already out of range.
    EXPECT_EQ(backend.GetDriverCaps(1, driverCaps), gfx::kInvalidParams);
    std::string error;
    EXPECT_EQ(backend.CreateDevice(0, nullptr, 64, 64, error), nullptr);
    EXPECT_FALSE(error.empty());
    CWindow unmade;
    // A window object on which Create was never called is refused just like a null pointer.
    EXPECT_EQ(backend.CreateDevice(0, &unmade, 64, 64, error), nullptr);
}

TEST_F(OpenGLDeviceTest, ClearFillsTheViewportOnly) {
    BeginFrame(0xFF204080);
    // The first clear in BeginFrame ran with the full viewport, and this smaller one limits the
    // second. It starts at (16, 8) and is 32 wide and 40 high, so it covers columns 16 to 47 and
    // rows 8 to 47. SetUp restores the full viewport for the next test.
    ASSERT_EQ(device->SetViewport({16, 8, 32, 40, 0.0f, 1.0f}), gfx::kOk);
    ASSERT_EQ(device->Clear(kClearTarget, 0xFFC0A000, 1.0f, 0), gfx::kOk);
    EndFrame();
    EXPECT_TRUE(Near(Pixel(2, 2), 0x204080));
    EXPECT_TRUE(Near(Pixel(16, 8), 0xC0A000));  // top left of the viewport
    EXPECT_TRUE(Near(Pixel(47, 47), 0xC0A000)); // bottom right
    EXPECT_TRUE(Near(Pixel(48, 20), 0x204080)); // just right of it
    EXPECT_TRUE(Near(Pixel(20, 48), 0x204080)); // just below it
    EXPECT_TRUE(Near(Pixel(90, 90), 0x204080));
}

TEST_F(OpenGLDeviceTest, AQuadCoversThePixelsFromItsTopLeftCornerUpToItsBottomRightEdges) {
    BeginFrame(0xFF000000);
    DrawQuad(Quad(16, 16, 80, 80, 0xFFFFFFFF));
    EndFrame();
    // The quad runs from 16 to 80, which must light pixels 16 to 79 in both directions. The far
    // edge is left out so that quads sharing an edge neither overlap nor leave a gap. Tolerance 0
    // also catches a half-covered or blended edge.
    for (const auto& [x, y] : {std::pair{16u, 16u}, std::pair{79u, 79u}, std::pair{16u, 79u}, std::pair{79u, 16u}})
        EXPECT_TRUE(Near(Pixel(x, y), 0xFFFFFF, 0)) << x << ", " << y;
    for (const auto& [x, y] : {std::pair{15u, 48u}, std::pair{80u, 48u}, std::pair{48u, 15u}, std::pair{48u, 80u}})
        EXPECT_TRUE(Near(Pixel(x, y), 0x000000, 0)) << x << ", " << y;
}

TEST_F(OpenGLDeviceTest, ATriangleShowsItsCornerColoursGouraudOrFlat) {
    struct SRow {
        const char* name;
        uint32_t shade;
        uint32_t nearTop, nearRight, nearLeft;
    };
    // The flat row matters because OpenGL by default takes a flat triangle's colour from its last
    // vertex, which is blue here. The device has to give the first vertex's red instead.
    const SRow rows[] = {
        {"Gouraud: each corner its own colour", kShadeGouraud, 0xFF0000, 0x00FF00, 0x0000FF},
        {"flat: the first vertex's colour everywhere", kShadeFlat, 0xFF0000, 0xFF0000, 0xFF0000},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetState(RS_SHADEMODE, row.shade);
        const SScreenVertex triangle[] = {
            {48, 0, 0.5f, 1, 0xFFFF0000, 0}, {96, 96, 0.5f, 1, 0xFF00FF00, 0}, {0, 96, 0.5f, 1, 0xFF0000FF, 0}};
        BeginFrame(0xFF000000);
        ASSERT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, kFormatScreen, triangle, 3, 0), gfx::kOk);
        EndFrame();
        // The samples lie a little inside the corners, so a small share of the other colours is
        // mixed in. At (92, 94) the right corner weighs about 0.948, giving green 242 in place of
        // 255, a difference of 13. That is why the tolerance is 16 and not the usual 6.
        EXPECT_TRUE(Near(Pixel(48, 3), row.nearTop, 16));
        EXPECT_TRUE(Near(Pixel(92, 94), row.nearRight, 16));
        EXPECT_TRUE(Near(Pixel(3, 94), row.nearLeft, 16));
        EXPECT_TRUE(Near(Pixel(5, 5), 0x000000, 0));
    }
}

TEST_F(OpenGLDeviceTest, CullingDropsTrianglesOfTheCulledWinding) {
    // Clockwise on the screen: top, right, bottom-left.
    const SScreenVertex clockwise[] = {
        {48, 0, 0.5f, 1, 0xFFFFFFFF, 0}, {96, 96, 0.5f, 1, 0xFFFFFFFF, 0}, {0, 96, 0.5f, 1, 0xFFFFFFFF, 0}};
    struct SRow {
        uint32_t cull;
        bool drawn;
    };
    // The same clockwise triangle is drawn under each mode, and only the clockwise mode may drop
    // it. A device that missed the flip between screen rows running down and OpenGL's y axis
    // running up would swap the last two results.
    for (const SRow row : {SRow{kCullNone, true}, SRow{kCullClockwise, false}, SRow{kCullCounterClockwise, true}}) {
        SCOPED_TRACE(row.cull);
        SetState(RS_CULLMODE, row.cull);
        BeginFrame(0xFF000000);
        ASSERT_EQ(device->DrawPrimitive(PT_TRIANGLELIST, kFormatScreen, clockwise, 3, 0), gfx::kOk);
        EndFrame();
        EXPECT_TRUE(Near(Pixel(48, 60), row.drawn ? 0xFFFFFF : 0x000000, 0));
    }
}

TEST_F(OpenGLDeviceTest, ATexturedQuadIsModulatedByTheDiffuseColourInEveryFormat) {
    // Left half red, right half blue, 4 x 4 texels.
    struct SRow {
        const char* name;
        SPixelFormat format;
        std::vector<uint8_t> bytes;
    };
    // Writes each texel with its lowest byte first, the order the formats have in memory: red in
    // 565 is 0xF800 and becomes the bytes 00 F8.
    auto rowsOf = [](uint32_t bytesPerTexel, uint32_t red, uint32_t blue) {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint32_t texel = x < 2 ? red : blue;
                for (uint32_t b = 0; b < bytesPerTexel; ++b)
                    bytes.push_back(static_cast<uint8_t>(texel >> (8 * b)));
            }
        return bytes;
    };
    std::vector<SRow> rows = {
        {"565", k565, rowsOf(2, 0xF800, 0x001F)},
        {"555", SPixelFormat::FromMasks(16, 0, 0x7C00, 0x03E0, 0x001F), rowsOf(2, 0x7C00, 0x001F)},
        {"1555", SPixelFormat::FromMasks(16, 0x8000, 0x7C00, 0x03E0, 0x001F), rowsOf(2, 0xFC00, 0x801F)},
        {"4444", k4444, rowsOf(2, 0xFF00, 0xF00F)},
        {"8888", k8888, rowsOf(4, 0xFFFF0000, 0xFF0000FF)},
    };
    RecordProperty("dxt1", HasTextureFormat(kDxt1) ? "yes" : "no");
    // DXT1 is tested only where the device offers it, and the property above records which case a
    // run had. Each index byte describes one row of four texels, two bits each from the lowest up:
    // 0x50 is binary 01 01 00 00, so it reads 0, 0, 1, 1 from left to right.
    if (HasTextureFormat(kDxt1)) {
        // One block: colour 0 red, colour 1 blue; columns 0-1 index 0, columns 2-3 index 1.
        rows.push_back({"DXT1", kDxt1, {0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0x50, 0x50}});
    }
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto texture = MakeTexture(row.format, 4, 4, row.bytes.data());
        ASSERT_TRUE(texture);
        ASSERT_EQ(device->SetTexture(0, texture), gfx::kOk);
        BeginFrame(0xFF000000);
        DrawQuad(Quad(16, 16, 80, 80, 0xFF808080));
        EndFrame();
        // The quad is 64 pixels wide for 4 texels, so a texel covers 16 pixels. Column 24 falls in
        // texel 0 and column 72 in texel 3. The diffuse grey 0x80 halves full red and blue to
        // 0x80.
        EXPECT_TRUE(Near(Pixel(24, 40), 0x800000));
        EXPECT_TRUE(Near(Pixel(72, 40), 0x000080));
        EXPECT_TRUE(Near(Pixel(8, 40), 0x000000, 0));
    }
}

TEST_F(OpenGLDeviceTest, ATextureIsUploadedAgainAfterItsPixelsChange) {
    auto texture = SolidTexture(0xFFFF0000);
    ASSERT_EQ(device->SetTexture(0, texture), gfx::kOk);
    BeginFrame(0xFF000000);
    DrawQuad(Quad(0, 0, 96, 96, 0xFFFFFFFF));
    EndFrame();
    EXPECT_TRUE(Near(Pixel(48, 48), 0xFF0000));

    SLockedSurface locked;
    // The texture stays bound and SetTexture is not called again, so the device has to notice the
    // change from the lock and unlock alone. A cached upload would still show red.
    ASSERT_EQ(texture->Lock(locked, lock::kWait), gfx::kOk);
    const std::vector<uint32_t> green(16, 0xFF00FF00);
    // Copies row by row at the surface's own pitch; a row of 4 texels has 16 bytes.
    for (uint32_t y = 0; y < 4; ++y)
        std::memcpy(locked.bits + static_cast<size_t>(y) * static_cast<size_t>(locked.pitch), green.data(), 16);
    ASSERT_EQ(texture->Unlock(), gfx::kOk);
    BeginFrame(0xFF000000);
    DrawQuad(Quad(0, 0, 96, 96, 0xFFFFFFFF));
    EndFrame();
    EXPECT_TRUE(Near(Pixel(48, 48), 0x00FF00));
}

TEST_F(OpenGLDeviceTest, BlendingCombinesTheQuadWithTheClearedColour) {
    struct SRow {
        const char* name;
        uint32_t source, destination;
        uint32_t clear, diffuse, expected;
    };
    // With source alpha 0x80, red is 255 * 128 / 255 = 128 (0x80) and the cleared blue keeps 255 *
    // 127 / 255 = 127 (0x7F). The additive row sums the channels. The modulating row multiplies
    // source and destination: 0x80 by 0x80 gives 64 (0x40), 0xFF by 0x80 gives 0x80, and 0x40 by
    // 0x80 gives 32 (0x20).
    const SRow rows[] = {
        {"source alpha over", BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0xFF0000FF, 0x80FF0000, 0x80007F},
        {"additive", BLEND_ONE, BLEND_ONE, 0xFF400000, 0xFF004020, 0x404020},
        {"modulating", BLEND_DESTCOLOR, BLEND_ZERO, 0xFF80FF40, 0xFF808080, 0x408020},
    };
    SetState(RS_ALPHABLENDENABLE, 1);
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetState(RS_SRCBLEND, row.source);
        SetState(RS_DESTBLEND, row.destination);
        BeginFrame(row.clear);
        DrawQuad(Quad(16, 16, 80, 80, row.diffuse));
        EndFrame();
        EXPECT_TRUE(Near(Pixel(48, 48), row.expected));
        // A pixel outside the quad must keep the clear colour exactly, as blending applies only
        // where something is drawn.
        EXPECT_TRUE(Near(Pixel(4, 4), row.clear & 0xFFFFFF, 0));
    }
}

TEST_F(OpenGLDeviceTest, AlphaTestDropsPixelsThatFailTheReference) {
    SetState(RS_ALPHATESTENABLE, 1);
    SetState(RS_ALPHAFUNC, kCompareGreater);
    SetState(RS_ALPHAREF, 0x80);
    BeginFrame(0xFF000000);
    // The left quad's alpha of 64 is not greater than the reference 128, so its pixels are dropped
    // and the black clear stays. The right quad's 192 passes. Blending is off, so the pixels that
    // pass are full white.
    DrawQuad(Quad(0, 0, 48, 96, 0x40FFFFFF));
    DrawQuad(Quad(48, 0, 96, 96, 0xC0FFFFFF));
    EndFrame();
    EXPECT_TRUE(Near(Pixel(24, 48), 0x000000, 0));
    EXPECT_TRUE(Near(Pixel(72, 48), 0xFFFFFF, 0));
}

TEST_F(OpenGLDeviceTest, FogComesFromTheSpecularAlpha) {
    struct SRow {
        const char* name;
        uint32_t fogColour;
        uint32_t specular;
        bool fogOn;
        uint32_t expected;
    };
    // The specular alpha is the share of the quad's own red, and the rest is fog colour. At 128
    // that is red 255 * 128 / 255 = 128 (0x80) and green 127 (0x7F), hence 0x807F00. The last row
    // has alpha 0 but fog switched off, so the red must stay untouched.
    const SRow rows[] = {
        {"alpha 0: all fog colour", 0xFF00FF00, 0x00000000, true, 0x00FF00},
        {"alpha 255: no fog", 0xFF00FF00, 0xFF000000, true, 0xFF0000},
        {"alpha 128: half way", 0xFF00FF00, 0x80000000, true, 0x807F00},
        {"another fog colour", 0xFFFFFFFF, 0x00000000, true, 0xFFFFFF},
        {"fog off: alpha ignored", 0xFF00FF00, 0x00000000, false, 0xFF0000},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetState(RS_FOGCOLOR, row.fogColour);
        SetState(RS_FOGENABLE, row.fogOn ? 1 : 0);
        BeginFrame(0xFF000000);
        DrawQuad(Quad(16, 16, 80, 80, 0xFFFF0000, 0.5f, row.specular));
        EndFrame();
        EXPECT_TRUE(Near(Pixel(48, 48), row.expected));
    }
}

TEST_F(OpenGLDeviceTest, SpecularIsAddedWhenEnabled) {
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        SetState(RS_SPECULARENABLE, enabled ? 1 : 0);
        BeginFrame(0xFF000000);
        DrawQuad(Quad(16, 16, 80, 80, 0xFF400000, 0.5f, 0xFF004080));
        EndFrame();
        // The specular colour is added to the diffuse one channel by channel: 0x400000 + 0x004080
        // = 0x404080. Switched off, it must leave no trace.
        EXPECT_TRUE(Near(Pixel(48, 48), enabled ? 0x404080 : 0x400000));
    }
}

TEST_F(OpenGLDeviceTest, TheDepthTestKeepsTheNearerQuad) {
    std::vector<SPixelFormat> zFormats;
    device->EnumZBufferFormats(zFormats);
    if (zFormats.empty())
        GTEST_SKIP() << "the context has no depth buffer";
    struct SRow {
        const char* name;
        uint32_t zEnable;
        uint32_t expected;
    };
    const SRow rows[] = {
        {"depth test on: the nearer red quad stays", 1, 0xFF0000},
        {"depth test off: the later blue quad covers it", 0, 0x0000FF},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetState(RS_ZENABLE, row.zEnable);
        SetState(RS_ZWRITEENABLE, 1);
        BeginFrame(0xFF000000);
        DrawQuad(Quad(16, 16, 80, 80, 0xFFFF0000, 0.2f));
        DrawQuad(Quad(32, 32, 96, 96, 0xFF0000FF, 0.8f));
        EndFrame();
        // Pixel (48, 48) lies where the quads overlap, from 32 to 79. With the test on, the later
        // quad's depth 0.8 fails against the stored 0.2. The second sample at (88, 88) is covered
        // by blue alone and shows that this quad was really drawn.
        EXPECT_TRUE(Near(Pixel(48, 48), row.expected, 0));
        EXPECT_TRUE(Near(Pixel(88, 88), 0x0000FF, 0));
    }
}

TEST_F(OpenGLDeviceTest, ZBiasLiftsACoplanarQuadOverTheOneBeneath) {
    std::vector<SPixelFormat> zFormats;
    device->EnumZBufferFormats(zFormats);
    if (zFormats.empty())
        GTEST_SKIP() << "the context has no depth buffer";
    struct SRow {
        uint32_t bias;
        uint32_t expected;
    };
    SetState(RS_ZENABLE, 1);
    SetState(RS_ZWRITEENABLE, 1);
    SetState(RS_ZFUNC, 2); // strictly less
    // Both quads have depth 0.5, and under a strict comparison the second cannot replace the
    // first. That is the row with bias 0, where red stays. With bias 2 the green quad counts as
    // nearer and wins.
    for (const SRow row : {SRow{0, 0xFF0000}, SRow{2, 0x00FF00}}) {
        SCOPED_TRACE(row.bias);
        BeginFrame(0xFF000000);
        // The bias is set back for the lower quad, since the value from the previous pass
        // persists. If both quads had the same bias, their depths would be equal again.
        SetState(RS_ZBIAS, 0);
        DrawQuad(Quad(16, 16, 80, 80, 0xFFFF0000, 0.5f));
        SetState(RS_ZBIAS, row.bias);
        DrawQuad(Quad(16, 16, 80, 80, 0xFF00FF00, 0.5f));
        EndFrame();
        EXPECT_TRUE(Near(Pixel(48, 48), row.expected, 0));
    }
}

TEST_F(OpenGLDeviceTest, EveryMipLevelIsUploaded) {
    // 8 x 8 red on top, green on the smaller levels.
    SSurfaceDesc desc;
    desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight | SSurfaceDesc::kPixelFormat |
                 SSurfaceDesc::kMipMapCount;
    desc.caps = caps::kTexture | caps::kMipMap | caps::kComplex;
    desc.width = 8;
    desc.height = 8;
    desc.pixelFormat = k565;
    // Four levels make the full chain for 8 x 8: 8, 4, 2 and 1 texels a side.
    desc.mipMapCount = 4;
    std::shared_ptr<CGraphicsSurface> texture;
    ASSERT_EQ(device->CreateSurface(desc, texture), gfx::kOk);
    bool top = true;
    // Each level hangs on the one above it, and the walk ends when no smaller level is attached.
    // The top flag is cleared after the first pass, so the first level alone is red.
    for (auto level = texture; level; level = level->GetAttachedSurface(caps::kMipMap), top = false) {
        SLockedSurface locked;
        ASSERT_EQ(level->Lock(locked, 0), gfx::kOk);
        const std::vector<uint16_t> texels(size_t{locked.width} * locked.height, top ? 0xF800 : 0x07E0);
        std::memcpy(locked.bits, texels.data(), texels.size() * 2);
        ASSERT_EQ(level->Unlock(), gfx::kOk);
    }
    ASSERT_EQ(device->SetTexture(0, texture), gfx::kOk);
    struct SRow {
        uint32_t mipFilter;
        uint32_t expected;
    };
    // The texture drawn at half its size: the smaller levels show when the filter uses them.
    for (const SRow row : {SRow{kMipFilterNone, 0xFF0000}, SRow{kMipFilterPoint, 0x00FF00}}) {
        SCOPED_TRACE(row.mipFilter);
        SetStage(0, TSS_MIPFILTER, row.mipFilter);
        BeginFrame(0xFF000000);
        // The quad is 4 pixels wide for 8 texels, so each pixel steps over two texels. That
        // selects level log2(2) = 1, the 4 x 4 one, which is green. Without a mip filter the red
        // top level is used whatever the size.
        DrawQuad(Quad(40, 40, 44, 44, 0xFFFFFFFF));
        EndFrame();
        EXPECT_TRUE(Near(Pixel(42, 42), row.expected, 0));
    }
}

TEST_F(OpenGLDeviceTest, TwoStagesModulateTwoTextures) {
    SDeviceDesc desc;
    device->GetDeviceCaps(desc);
    if (desc.maxSimultaneousTextures < 2)
        GTEST_SKIP() << "one texture unit";
    auto first = SolidTexture(0xFFFF8040);
    auto second = SolidTexture(0xFF80FFFF);
    ASSERT_EQ(device->SetTexture(0, first), gfx::kOk);
    ASSERT_EQ(device->SetTexture(1, second), gfx::kOk);
    // Stage 1 multiplies its own texture with the result of stage 0, which TA_CURRENT stands for.
    // 0xFF8040 times 0x80FFFF gives 0x808040, as only red is halved. Both textures are of one
    // colour, so texture coordinates play no part in the result.
    SetStage(1, TSS_COLOROP, TOP_MODULATE);
    SetStage(1, TSS_COLORARG1, TA_TEXTURE);
    SetStage(1, TSS_COLORARG2, TA_CURRENT);
    SetStage(1, TSS_ALPHAOP, TOP_SELECTARG2);
    SetStage(1, TSS_ALPHAARG2, TA_CURRENT);
    BeginFrame(0xFF000000);
    DrawQuad(Quad(16, 16, 80, 80, 0xFFFFFFFF));
    EndFrame();
    EXPECT_TRUE(Near(Pixel(48, 48), 0x808040));

    // Disabling stage 1 ends the chain: the first texture alone.
    SetStage(1, TSS_COLOROP, TOP_DISABLE);
    BeginFrame(0xFF000000);
    DrawQuad(Quad(16, 16, 80, 80, 0xFFFFFFFF));
    EndFrame();
    EXPECT_TRUE(Near(Pixel(48, 48), 0xFF8040));
}

TEST_F(OpenGLDeviceTest, StageOperationsGiveTheirColours) {
    struct SRow {
        const char* name;
        uint32_t op, arg1, arg2;
        uint32_t expected;
    };
    // Texture (0x80, 0x40, 0x20) with alpha 0x40, diffuse (0x20, 0x40, 0x60).
    const SRow rows[] = {
        {"select texture", TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, 0x804020},
        {"select diffuse", TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE, 0x204060},
        {"add", TOP_ADD, TA_TEXTURE, TA_DIFFUSE, 0xA08080},
        {"subtract", TOP_SUBTRACT, TA_TEXTURE, TA_DIFFUSE, 0x600000},
        {"modulate 2x", TOP_MODULATE2X, TA_TEXTURE, TA_DIFFUSE, 0x202018},
        {"complement of the texture", TOP_SELECTARG1, TA_TEXTURE | TA_COMPLEMENT, TA_DIFFUSE, 0x7FBFDF},
        {"texture alpha replicated", TOP_SELECTARG1, TA_TEXTURE | TA_ALPHAREPLICATE, TA_DIFFUSE, 0x404040},
        {"blend by texture alpha", TOP_BLENDTEXTUREALPHA, TA_TEXTURE, TA_DIFFUSE, 0x384050},
        {"add signed", TOP_ADDSIGNED, TA_TEXTURE, TA_DIFFUSE, 0x200000},
        {"texture factor", TOP_SELECTARG1, TA_TFACTOR, TA_DIFFUSE, 0x336699},
        {"modulate with the texture factor", TOP_MODULATE, TA_TEXTURE, TA_TFACTOR, 0x1A1A13},
    };
    constexpr uint32_t kTextureFactor = 60;
    // The texture factor is a render state common to the stages and not a stage state. It is read
    // where an argument is TA_TFACTOR.
    SetState(kTextureFactor, 0xFF336699);
    ASSERT_EQ(device->SetTexture(0, SolidTexture(0x40804020)), gfx::kOk);
    // Some results worked out: subtracting gives 0x80 - 0x20 = 0x60 in red, while blue would be
    // negative and stops at 0. Modulate 2x gives 2 * 128 * 32 / 255 = 32 (0x20) in red. Add signed
    // takes 128 off the sum, so 128 + 32 becomes 32. Blending by the texture alpha of 64 takes a
    // quarter of the texture and three quarters of the diffuse: 32 + 24 = 56 (0x38) in red.
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        SetStage(0, TSS_COLOROP, row.op);
        SetStage(0, TSS_COLORARG1, row.arg1);
        SetStage(0, TSS_COLORARG2, row.arg2);
        BeginFrame(0xFF000000);
        DrawQuad(Quad(16, 16, 80, 80, 0xFF204060));
        EndFrame();
        EXPECT_TRUE(Near(Pixel(48, 48), row.expected));
    }
}

TEST_F(OpenGLDeviceTest, ALineStripLightsThePixelsAlongIt) {
    const SScreenVertex strip[] = {
        {10, 20, 0.5f, 1, 0xFFFFFFFF, 0}, {80, 20, 0.5f, 1, 0xFFFFFFFF, 0}, {80, 70, 0.5f, 1, 0xFFFFFFFF, 0}};
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->DrawPrimitive(PT_LINESTRIP, kFormatScreen, strip, 3, 0), gfx::kOk);
    EndFrame();
    // Three vertices make two segments, one along row 20 and one down column 80. The samples keep
    // two pixels away from the ends of each segment, because whether an end pixel is lit depends
    // on the rasterisation rules.
    for (uint32_t x : {12u, 40u, 78u})
        EXPECT_TRUE(Near(Pixel(x, 20), 0xFFFFFF, 0)) << x;
    for (uint32_t y : {22u, 45u, 68u})
        EXPECT_TRUE(Near(Pixel(80, y), 0xFFFFFF, 0)) << y;
    EXPECT_TRUE(Near(Pixel(40, 40), 0x000000, 0));
    // Two rows below the line must be dark, which a line drawn too thick would miss.
    EXPECT_TRUE(Near(Pixel(40, 22), 0x000000, 0));
}

TEST_F(OpenGLDeviceTest, IndexedTrianglesDrawTheIndexedVertices) {
    const SScreenVertex vertices[] = {{0, 0, 0.5f, 1, 0xFF00FF00, 0},
                                      {96, 0, 0.5f, 1, 0xFF00FF00, 0},
                                      {0, 96, 0.5f, 1, 0xFF00FF00, 0},
                                      {96, 96, 0.5f, 1, 0xFF00FF00, 0}};
    // Only the lower right half.
    const uint16_t indices[] = {1, 3, 2};
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->DrawIndexedPrimitive(PT_TRIANGLELIST, kFormatScreen, vertices, 4, indices, 3, 0), gfx::kOk);
    EndFrame();
    EXPECT_TRUE(Near(Pixel(80, 80), 0x00FF00, 0));
    // The indices pick the corners (96, 0), (96, 96) and (0, 96), so the area where x + y is below
    // 96 stays black. Drawing the vertices in their stored order would cover this pixel, since the
    // first three include the corner (0, 0).
    EXPECT_TRUE(Near(Pixel(10, 10), 0x000000, 0));
}

TEST_F(OpenGLDeviceTest, TexturingIsPerspectiveCorrect) {
    // Left texels red, right texels green; the quad's right side is four
    // times as far away as its left (rhw 1 against 0.25). The texture's
    // middle then lies at 80 % of the width on the screen, not at half.
    std::vector<uint32_t> texels(64);
    // Each row has 8 texels, so i % 8 is the column and the change of colour falls at u = 0.5.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = i % 8 < 4 ? 0xFFFF0000 : 0xFF00FF00;
    ASSERT_EQ(device->SetTexture(0, MakeTexture(k8888, 8, 8, texels.data())), gfx::kOk);
    const float left = 8;
    const float right = 88;
    const STexturedVertex quad[] = {{left, 16, 0.5f, 1.0f, 0xFFFFFFFF, 0xFF000000, 0, 0},
                                    {right, 16, 0.5f, 0.25f, 0xFFFFFFFF, 0xFF000000, 1, 0},
                                    {left, 80, 0.5f, 1.0f, 0xFFFFFFFF, 0xFF000000, 0, 1},
                                    {right, 80, 0.5f, 0.25f, 0xFFFFFFFF, 0xFF000000, 1, 1}};
    BeginFrame(0xFF000000);
    ASSERT_EQ(device->DrawPrimitive(PT_TRIANGLESTRIP, kFormatTexturedScreen, quad, 4, 0), gfx::kOk);
    EndFrame();
    const auto at = [&](float share) { return static_cast<uint32_t>(left + share * (right - left)); };
    EXPECT_TRUE(Near(Pixel(at(0.55f), 48), 0xFF0000, 0)); // affine mapping would show green here
    // At a share s of the width, u is 0.25 s / ((1 - s) + 0.25 s). For s = 0.8 that is 0.2 / 0.4 =
    // 0.5, the change of colour. At 0.75 it is 0.43, still red, and at 0.85 it is 0.59, already
    // green. These two samples close in on the border from both sides.
    EXPECT_TRUE(Near(Pixel(at(0.75f), 48), 0xFF0000, 0));
    EXPECT_TRUE(Near(Pixel(at(0.85f), 48), 0x00FF00, 0));
}

TEST_F(OpenGLDeviceTest, GammaIsSetOnlyWhereTheWindowGrantsIt) {
    SGammaRamp ramp;
    for (size_t i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<uint16_t>(i * 256);
    SDriverCaps driverCaps;
    device->GetCaps(driverCaps);
    const int32_t result = device->SetGammaRamp(ramp, false);
    // Without the capability the call must report that it is unsupported. With it the system may
    // still refuse the ramp, and then nothing more is checked. Only an accepted ramp has to read
    // back unchanged.
    if ((driverCaps.caps2 & SDriverCaps::kPrimaryGamma) == 0)
        EXPECT_EQ(result, gfx::kUnsupported);
    else if (result == gfx::kOk) {
        SGammaRamp read;
        device->GetGammaRamp(read);
        EXPECT_EQ(read.red[255], 255 * 256);
    }
}

TEST_F(OpenGLDeviceTest, PresentCountsAndKeepsTheVisibleCopyWhenAsked) {
    const uint32_t before = device->GetPresentCount();
    // The copy has to be requested before Present, which is when it is made. It must stay readable
    // after the request is withdrawn, as the read further down shows.
    device->SetKeepVisibleCopy(true);
    BeginFrame(0xFF123456);
    ASSERT_EQ(device->EndScene(), gfx::kOk);
    ASSERT_EQ(device->Present(), gfx::kOk);
    device->SetKeepVisibleCopy(false);
    // The counter also includes frames presented by earlier tests on the shared device, so only
    // the difference is meaningful.
    EXPECT_EQ(device->GetPresentCount(), before + 1);
    std::vector<std::byte> visible;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(device->ReadVisiblePixels(visible, width, height));
    ASSERT_EQ(visible.size(), static_cast<size_t>(kSize) * kSize * 4);
    uint32_t first = 0;
    std::memcpy(&first, visible.data(), 4);
    EXPECT_TRUE(Near(first & 0xFFFFFF, 0x123456, 0));
}

// How many of the 32-bit pixels read back are not of the colour (alpha aside).
size_t PixelsNotOf(std::span<const std::byte> pixels, uint32_t colour) {
    size_t other = 0;
    // A remainder of fewer than four bytes is left out. An empty buffer gives 0, the same as a
    // perfect picture, so callers check the width and height before relying on the count.
    for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + i, 4);
        other += (value & 0xFFFFFFu) != (colour & 0xFFFFFFu) ? 1 : 0;
    }
    return other;
}

// A primary surface with one back buffer, the 3D device on it over the
// whole game's picture, and states that draw screen vertices in their own
// colour.
void StartFlatColourFrames(CGraphicsDevice& device, uint32_t width, uint32_t height,
                           std::shared_ptr<CGraphicsSurface>& primary) {
    SSurfaceDesc desc;
    desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kBackBufferCount;
    desc.caps = caps::kPrimarySurface | caps::kFlip | caps::kComplex | caps::k3DDevice;
    desc.backBufferCount = 1;
    ASSERT_EQ(device.CreateSurface(desc, primary), gfx::kOk);
    ASSERT_EQ(device.CreateDevice(1, primary->GetAttachedSurface(caps::kBackBuffer)), gfx::kOk);
    // The viewport is given in the game's pixels and not in the window's. Fitting it to a larger
    // window is the device's task.
    ASSERT_EQ(device.SetViewport({0, 0, width, height, 0.0f, 1.0f}), gfx::kOk);
    for (const auto& [state, value] : {std::pair{RS_CULLMODE, kCullNone}, std::pair{RS_ZENABLE, 0u},
                                       std::pair{RS_ALPHABLENDENABLE, 0u}, std::pair{RS_FOGENABLE, 0u}})
        ASSERT_EQ(device.SetRenderState(state, value), gfx::kOk);
    // Stage 0 passes the vertex colour through, so no texture and no default state of a new device
    // can tint the result.
    ASSERT_EQ(device.SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2), gfx::kOk);
    ASSERT_EQ(device.SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE), gfx::kOk);
}

// Full screen takes the desktop's mode; on a desktop larger than the game's
// display mode the game's picture must still reach every corner of what is
// shown, and the mouse must be reported in the picture's pixels.
TEST(OpenGLFullScreenTest, TheGamePictureFillsAWindowGrownToALargerDesktop) {
    constexpr int32_t kGameWidth = 64;
    constexpr int32_t kGameHeight = 48;
    // Declared before the device and the primary surface, so it is destroyed after them on every
    // way out, including a skip or a failed assertion.
    CWindow window;
    if (!window.Create("gl full screen test", kGameWidth, kGameHeight))
        GTEST_SKIP() << "no window: " << window.GetLastError();
    std::string error;
    std::unique_ptr<CGraphicsDevice> device =
        GetOpenGLBackend().CreateDevice(0, &window, kGameWidth, kGameHeight, error);
    if (!device)
        GTEST_SKIP() << "no OpenGL context: " << error;

    // Windowed, the window is the picture: positions pass unchanged.
    int32_t x = kGameWidth - 1;
    int32_t y = kGameHeight - 1;
    window.WindowToPicture(x, y);
    EXPECT_EQ(x, kGameWidth - 1);
    EXPECT_EQ(y, kGameHeight - 1);

    ASSERT_EQ(device->SetCooperativeLevel(true), gfx::kOk);
    window.Show(true);
    ClearMessageQueue();
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    window.GetSize(windowWidth, windowHeight);
    // Both sides must have grown; otherwise the scaling checked below would not take place.
    if (windowWidth <= kGameWidth || windowHeight <= kGameHeight)
        GTEST_SKIP() << "the desktop is no larger than the game's mode";

    std::shared_ptr<CGraphicsSurface> primary;
    // An assertion that fails inside the helper returns only from the helper, so this wrapper is
    // needed to stop the test as well.
    ASSERT_NO_FATAL_FAILURE(StartFlatColourFrames(*device, kGameWidth, kGameHeight, primary));

    struct SRow {
        const char* name;
        bool quad; // a quad over the whole picture after the clear
        uint32_t colour;
    };
    for (const SRow& row : {SRow{"clear", false, 0xFF204080u}, SRow{"quad", true, 0xFFC0A010u}}) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(device->BeginScene(), gfx::kOk);
        // The quad row clears to black first, so any pixel the quad misses shows up in the count
        // of wrong pixels.
        ASSERT_EQ(device->Clear(kClearTarget, row.quad ? 0xFF000000u : row.colour, 1.0f, 0), gfx::kOk);
        if (row.quad) {
            const float w = kGameWidth;
            const float h = kGameHeight;
            const SScreenVertex quad[] = {{0, 0, 0.5f, 1, row.colour, 0xFF000000u},
                                          {w, 0, 0.5f, 1, row.colour, 0xFF000000u},
                                          {0, h, 0.5f, 1, row.colour, 0xFF000000u},
                                          {w, h, 0.5f, 1, row.colour, 0xFF000000u}};
            ASSERT_EQ(device->DrawPrimitive(PT_TRIANGLESTRIP, kFormatScreen, quad, 4, 0), gfx::kOk);
        }
        ASSERT_EQ(device->EndScene(), gfx::kOk);
        std::vector<std::byte> pixels;
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(device->ReadPixels(pixels, width, height));
        ASSERT_GE(width, kGameWidth);
        ASSERT_GE(height, kGameHeight);
        // Every pixel read back is the picture's, the corners first of all.
        const size_t wrong = PixelsNotOf(pixels, row.colour);
        const auto at = [&](int32_t px, int32_t py) {
            uint32_t value = 0;
            std::memcpy(&value, pixels.data() + (static_cast<size_t>(py) * width + px) * 4, 4);
            return value & 0xFFFFFFu;
        };
        EXPECT_EQ(at(0, 0), row.colour & 0xFFFFFFu) << "top left";
        EXPECT_EQ(at(width - 1, height - 1), row.colour & 0xFFFFFFu) << "bottom right";
        EXPECT_EQ(wrong, 0u) << "of " << width << " x " << height;
        ASSERT_EQ(device->Present(), gfx::kOk);
    }

    // The window's far corner is the picture's far pixel, its middle the picture's middle.
    x = windowWidth - 1;
    y = windowHeight - 1;
    window.WindowToPicture(x, y);
    // The mapping must land inside the picture even at the far edge. In a window twice the size,
    // 128 x 96, column 127 corresponds to 63.5 and therefore to pixel 63; a result of 64 would
    // already be outside.
    EXPECT_EQ(x, kGameWidth - 1);
    EXPECT_EQ(y, kGameHeight - 1);
    x = windowWidth / 2;
    y = windowHeight / 2;
    window.WindowToPicture(x, y);
    EXPECT_EQ(x, kGameWidth / 2);
    EXPECT_EQ(y, kGameHeight / 2);
    primary.reset();
    device.reset();
}

// On a desktop of another aspect the picture keeps its own: it is shown as
// large as fits in the middle, black bars beside it, frame after frame.
TEST(OpenGLFullScreenTest, APictureOfAnotherAspectIsLetterboxedWithBlackBars) {
    constexpr int32_t kGameWidth = 64;
    constexpr int32_t kGameHeight = 48;
    // The desktop for the whole test: going full screen sizes the window to it.
    struct SDesktop {
        SDesktop() { SetHeadlessDesktopSize(160, 90); }
        // Undone in a destructor, so the setting does not leak into other tests when this one
        // skips or stops early. The object is declared before the window and thus outlives it.
        ~SDesktop() { SetHeadlessDesktopSize(0, 0); }
    } desktop;
    CWindow window;
    // The last argument is what differs from the window in the test above, which leaves it out and
    // expects the picture on every pixel of the window.
    if (!window.Create("gl letterbox test", kGameWidth, kGameHeight, true))
        GTEST_SKIP() << "no window: " << window.GetLastError();
    std::string error;
    std::unique_ptr<CGraphicsDevice> device =
        GetOpenGLBackend().CreateDevice(0, &window, kGameWidth, kGameHeight, error);
    if (!device)
        GTEST_SKIP() << "no OpenGL context: " << error;
    ASSERT_EQ(device->SetCooperativeLevel(true), gfx::kOk);
    window.Show(true);
    ClearMessageQueue();
    // 90 / 48 scales the picture to 120 x 90, 20 pixels of bar on each side.
    const SPictureFrame frame = window.GetPictureFrame();
    // The smaller of the two ratios decides: 160 / 64 is 2.5 but 90 / 48 is 1.875. That makes the
    // picture 64 * 1.875 = 120 wide and leaves (160 - 120) / 2 = 20 on each side.
    ASSERT_EQ(frame, (SPictureFrame{20, 0, 120, 90}));

    std::shared_ptr<CGraphicsSurface> primary;
    ASSERT_NO_FATAL_FAILURE(StartFlatColourFrames(*device, kGameWidth, kGameHeight, primary));

    // A quad past every edge of the picture (nothing of it may reach the
    // bars), then one on its edges (its first row and column are drawn too).
    for (const auto& [colour, margin] : {std::pair{0xFFC0A010u, 20.0f}, std::pair{0xFF2080F0u, 0.0f}}) {
        SCOPED_TRACE(colour);
        ASSERT_EQ(device->BeginScene(), gfx::kOk);
        ASSERT_EQ(device->Clear(kClearTarget, 0xFF000000u, 1.0f, 0), gfx::kOk);
        // A margin of 20 picture pixels is 37.5 window pixels after scaling, more than the 20 of a
        // bar, so an unclipped quad would colour both bars completely. With margin 0 the quad ends
        // exactly on the picture's edges and shows a lost first or last row or column.
        const float w = kGameWidth + margin;
        const float h = kGameHeight + margin;
        const SScreenVertex quad[] = {{-margin, -margin, 0.5f, 1, colour, 0xFF000000u},
                                      {w, -margin, 0.5f, 1, colour, 0xFF000000u},
                                      {-margin, h, 0.5f, 1, colour, 0xFF000000u},
                                      {w, h, 0.5f, 1, colour, 0xFF000000u}};
        ASSERT_EQ(device->DrawPrimitive(PT_TRIANGLESTRIP, kFormatScreen, quad, 4, 0), gfx::kOk);
        ASSERT_EQ(device->EndScene(), gfx::kOk);
        std::vector<std::byte> pixels;
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(device->ReadPixels(pixels, width, height));
        ASSERT_EQ(width, 160);
        ASSERT_EQ(height, 90);
        size_t wrongInside = 0;
        size_t litBars = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint32_t value = 0;
                std::memcpy(&value, pixels.data() + (static_cast<size_t>(y) * width + x) * 4, 4);
                // Only the column matters, because the frame takes up the full height. Columns 20
                // to 139 are picture and the rest are bars.
                const bool inside = x >= frame.x && x < frame.x + frame.width;
                if (inside)
                    wrongInside += (value & 0xFFFFFFu) != (colour & 0xFFFFFFu) ? 1 : 0;
                else
                    litBars += (value & 0xFFFFFFu) != 0 ? 1 : 0;
            }
        EXPECT_EQ(wrongInside, 0u) << "the picture fills its frame";
        EXPECT_EQ(litBars, 0u) << "the bars stay black";
        // Read at screen positions, the picture is the display's size and all picture.
        ASSERT_TRUE(device->ReadPicturePixels(pixels, width, height));
        ASSERT_EQ(width, kGameWidth);
        ASSERT_EQ(height, kGameHeight);
        // The same frame read without scaling or bars, so a single black pixel from a bar would be
        // counted here.
        EXPECT_EQ(PixelsNotOf(pixels, colour), 0u);
        ASSERT_EQ(device->Present(), gfx::kOk);
    }
    // The surface goes before its device, and both go while the window still exists.
    primary.reset();
    device.reset();
}

} // namespace
