// Particle effects drawn by the manager's sorted pass on the real display
// back end (offscreen, 128 x 128), read back pixel by pixel. The atlases are
// not loaded, so every sprite is a plain square in its colour and alpha: the
// pictures show where the sprites are, which is what the families decide.
// With QV_PICTURE_DIR set each picture is kept there as a bitmap.

#include "environment/Particle.h"

#include "app/GameSettings.h"
#include "core/IsaacRandom.h"
#include "environment/ParticleManager.h"
#include "platform/GraphicsDevice.h"
#include "platform/Window.h"
#include "render/CameraProjection.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "tests/support/BitmapWriter.h"
#include "world/Object3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

using namespace platform;

namespace {

// The window, the video mode, the viewport and the row stride in Lit all use this one number, so a
// picture can be indexed without carrying its own width.
constexpr int32_t kSize = 128;
// A pixel brighter than this in any channel shows a sprite.
constexpr uint32_t kLit = 48;

// A carrier with nothing of its own beyond the two identity overrides, so its point and bounds are
// whatever CObject3D gives by default.
class CPlainCarrier : public CObject3D {
public:
    const char* GetClassName() const override { return "CPlainCarrier"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};

// One read-back frame.
struct SPicture {
    std::vector<uint32_t> pixels; // 0x00RRGGBB, row after row
    bool Lit(int32_t x, int32_t y) const {
        // There is no range check here: callers keep x and y in 0 to 127. The index is built in
        // size_t, row first, as y * 128 + x.
        const uint32_t c = pixels[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)];
        // The comparison is strict, so a channel of exactly 48 is still dark. One bright channel
        // is enough, which lets pure red or pure blue sprites count.
        return ((c >> 16) & 0xFF) > kLit || ((c >> 8) & 0xFF) > kLit || (c & 0xFF) > kLit;
    }
    int32_t LitCount() const {
        int32_t n = 0;
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                n += Lit(x, y) ? 1 : 0;
        return n;
    }
    // Width of the lit pixels' box (0 when nothing is lit).
    int32_t LitWidth() const {
        // The bounds start crossed, lo past the last column and hi before the first, so a picture
        // with nothing lit leaves hi below lo and the width comes out as 0.
        int32_t lo = kSize;
        int32_t hi = -1;
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                if (Lit(x, y)) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        // Both bounds are lit columns, hence the + 1: columns 10 to 14 give 5. Dark gaps between
        // them count towards the width.
        return hi < lo ? 0 : hi - lo + 1;
    }
    // Mean row of the lit pixels.
    double LitRow() const {
        double sum = 0.0;
        int32_t n = 0;
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                if (Lit(x, y)) {
                    sum += y;
                    ++n;
                }
        // A dark picture returns -1.0, a row no pixel has, instead of dividing by zero.
        return n > 0 ? sum / n : -1.0;
    }
    // Sizes of the groups of lit pixels that touch side by side.
    std::vector<int32_t> Spots() const {
        // Label 0 means not yet visited, so group ids start at 1; the id is the size of the list
        // just after the group's entry is added.
        std::vector<int32_t> label(pixels.size(), 0);
        std::vector<int32_t> sizes;
        // An explicit stack holds the flood fill's open pixels, so a large blot does not turn into
        // deep recursion.
        std::vector<std::pair<int32_t, int32_t>> stack;
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                if (!Lit(x, y) || label[static_cast<size_t>(y * kSize + x)] != 0)
                    continue;
                sizes.push_back(0);
                const auto id = static_cast<int32_t>(sizes.size());
                stack.push_back({x, y});
                // A pixel is marked when it is pushed, not when it is popped. Otherwise two
                // neighbours could push it twice and the group would count it twice.
                label[static_cast<size_t>(y * kSize + x)] = id;
                while (!stack.empty()) {
                    const auto [px, py] = stack.back();
                    stack.pop_back();
                    ++sizes.back();
                    // Four directions only: two pixels that meet just at a corner belong to
                    // different spots.
                    const int32_t steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                    for (const auto& step : steps) {
                        const int32_t nx = px + step[0];
                        const int32_t ny = py + step[1];
                        // The range tests come before Lit in the condition because Lit indexes the
                        // vector unchecked.
                        if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize || !Lit(nx, ny))
                            continue;
                        int32_t& mark = label[static_cast<size_t>(ny * kSize + nx)];
                        if (mark == 0) {
                            mark = id;
                            stack.push_back({nx, ny});
                        }
                    }
                }
            }
        return sizes;
    }
};

// The camera looks along the world's +y from 12 units away: world x is
// across the screen, world z up and down it.
class ParticleOffscreenTest : public ::testing::Test {
protected:
    // Skips, rather than fails, on a machine without a driver or window. GoogleTest still runs
    // TearDown after a skip, so the Destroy calls there also meet objects that were never created.
    void SetUp() override {
        std::vector<SDisplayDriver> drivers;
        GetGraphicsBackend().EnumerateDrivers(drivers);
        if (drivers.empty())
            GTEST_SKIP() << "the display back end lists no driver";
        if (!window.Create("particles", kSize, kSize))
            GTEST_SKIP() << "no window: " << window.GetLastError();
        // The projection source is global and is set before the visualizator is created and its
        // camera applied. The field of view is 2 pi / 7, about 51 degrees.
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
        visualizator.ApplyCamera({0, 0, kSize, kSize}, 0.0f);
        // These entries swap the y and z axes: world z becomes the view's second axis, and world y
        // plus 12 becomes the depth, so the world origin lies at depth 12.
        CMatrix4 view;
        view.m[1][1] = 0.0f;
        view.m[1][2] = 1.0f;
        view.m[2][1] = 1.0f;
        view.m[2][2] = 0.0f;
        view.m[2][3] = 12.0f;
        CTLPipeline& pipeline = *visualizator.pipeline;
        // Both stacks get the same view; RowOf later reads the top of the screen stack to predict
        // where a point lands.
        pipeline.PushMatrix(CTLPipeline::kStackScreen, view);
        pipeline.PushMatrix(CTLPipeline::kStackClip, view);
        // A fixed seed makes the emission repeat from run to run, which the pixel thresholds below
        // rely on.
        GetIsaacRandom().InitWithSeed(128u);
        manager.Create();
    }
    // Tears down in the reverse order of use: the effects, then the device that drew them, then
    // its window. The projection source is cleared last so that it does not leak into other tests.
    void TearDown() override {
        manager.Destroy();
        visualizator.Destroy();
        window.Destroy();
        SetProjectionSource(nullptr);
    }

    // The pixel row a world point projects to.
    double RowOf(const CVector3& point) const {
        const CMatrix4& screen = visualizator.pipeline->Top(CTLPipeline::kStackScreen);
        // Row 1 over row 3 is the perspective divide, so the result is a fractional pixel row that
        // compares directly with LitRow.
        return RowDot(screen, 1, point) / RowDot(screen, 3, point);
    }

    // Draws one frame of what the manager holds now and reads it back. It does not advance the
    // effects, so the tests call Update themselves between pictures.
    SPicture Draw(const std::string& name) {
        visualizator.SetFogColor(0xFF000000u);
        visualizator.SetActive(true);
        EXPECT_EQ(visualizator.BeginScene(), 1);
        CGraphicsDevice& device = visualizator.GetDevice()->Device();
        device.SetRenderState(RS_ALPHABLENDENABLE, 1);
        // Without depth writes a sprite drawn early cannot hide a later one that overlaps it; the
        // order of the sorted pass decides the blend.
        device.SetRenderState(RS_ZWRITEENABLE, 0);
        device.SetRenderState(RS_ALPHATESTENABLE, 0);
        visualizator.SetBlendMode(5, 6);
        EXPECT_EQ(manager.DrawSorted(visualizator), 1);
        visualizator.EndScene();
        SPicture picture;
        std::vector<std::byte> bytes;
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_TRUE(device.ReadPixels(bytes, width, height));
        EXPECT_EQ(width, kSize);
        EXPECT_EQ(height, kSize);
        picture.pixels.resize(static_cast<size_t>(kSize) * kSize);
        // Four bytes make a pixel. If the read-back is shorter than expected the loop stops early,
        // and the remaining pixels stay 0, that is dark.
        for (size_t i = 0; i < picture.pixels.size() && 4 * i + 3 < bytes.size(); ++i) {
            uint32_t value = 0;
            std::memcpy(&value, bytes.data() + 4 * i, 4);
            // The top byte is dropped, leaving the 0x00RRGGBB form that Lit and Keep take apart.
            picture.pixels[i] = value & 0xFFFFFFu;
        }
        Keep(picture, name);
        return picture;
    }

    static void Keep(const SPicture& picture, const std::string& name) {
        const char* folder = std::getenv("QV_PICTURE_DIR");
        if (!folder || !*folder)
            return;
        // The bitmap writer is given blue first, so each pixel is taken apart from its low byte
        // upwards.
        std::vector<uint8_t> bgr;
        for (uint32_t c : picture.pixels)
            bgr.insert(bgr.end(), {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                                   static_cast<uint8_t>((c >> 16) & 0xFF)});
        const std::vector<uint8_t> file = Bitmap24Bytes(kSize, kSize, bgr);
        std::ofstream out(std::string(folder) + "/" + name + ".bmp", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    CVisualizator3D visualizator;
    CWindow window;
    CGameSettings settings;
    // Outlives the manager's effects, which may still hold on to it.
    CPlainCarrier carrier;
    // Declared last and so destroyed first, ahead of the carrier and the visualizator.
    CParticleManager manager;
};

TEST_F(ParticleOffscreenTest, AFireBlastsLitBoxWidens) {
    CParticle* blast = manager.CreateParticle(8194);
    blast->localPosition = {};
    blast->SetCarrier(nullptr);
    blast->Scale(1.5f);
    manager.Update(false);
    const SPicture first = Draw("particle_fireblast_tick1");
    for (int i = 0; i < 5; ++i)
        manager.Update(false);
    const SPicture sixth = Draw("particle_fireblast_tick6");
    ASSERT_GT(first.LitCount(), 0);
    // The margin of 10 columns keeps a change of a pixel or two at the edges from passing as
    // growth.
    EXPECT_GT(sixth.LitWidth(), first.LitWidth() + 10) << first.LitWidth() << " then " << sixth.LitWidth();
}

TEST_F(ParticleOffscreenTest, AHitSplashLightsSeparateSpots) {
    CParticle* splash = manager.CreateParticle(8207);
    splash->paramD = 1.0f;
    splash->paramE = 0.6f;
    splash->Scale(2.0f);
    // This kind needs a carrier to emit, so the carrier must be set before the first update.
    splash->SetCarrier(&carrier);
    manager.Update(false);
    // Emission ends after a single tick: the picture then shows one burst spread over three more
    // ticks, not fresh drops on top of it.
    splash->StopEmission();
    for (int i = 0; i < 3; ++i)
        manager.Update(false);
    const SPicture picture = Draw("particle_hitsplash");
    std::vector<int32_t> spots = picture.Spots();
    // Specks of one or two pixels are dropped so that stray edge pixels cannot make up the three
    // spots asked for.
    std::erase_if(spots, [](int32_t size) { return size < 3; });
    const int32_t lit = picture.LitCount();
    ASSERT_GT(lit, 0);
    EXPECT_GE(spots.size(), 3u);
    EXPECT_LT(*std::max_element(spots.begin(), spots.end()), lit * 6 / 10) << "not one blot";
    // Hands the sprites back and lets the carrier go before the fixture is torn down.
    splash->StopImmediately();
}

TEST_F(ParticleOffscreenTest, SmokesLitCentreClimbs) {
    CParticle* smoke = manager.CreateParticle(8193);
    // Starts three units below the view's centre, which leaves room to climb inside the picture.
    smoke->localPosition = {0.0f, 0.0f, -3.0f};
    smoke->SetCarrier(nullptr);
    for (int i = 0; i < 2; ++i)
        manager.Update(false);
    const SPicture early = Draw("particle_smoke_tick2");
    for (int i = 0; i < 12; ++i)
        manager.Update(false);
    const SPicture later = Draw("particle_smoke_tick14");
    ASSERT_GT(early.LitCount(), 0);
    ASSERT_GT(later.LitCount(), 0);
    // Which way is up on the screen.
    const double up = RowOf({0.0f, 0.0f, 1.0f}) - RowOf({});
    ASSERT_NE(up, 0.0);
    // Turns the change of mean row into a climb. If height lowers the row number, going from row
    // 90 to row 80 gives -10 * -1 = 10.
    const double climbed = (later.LitRow() - early.LitRow()) * (up > 0.0 ? 1.0 : -1.0);
    EXPECT_GT(climbed, 5.0) << early.LitRow() << " then " << later.LitRow();
}

} // namespace
