// Casting glows, a zone exit's shimmer and side lights drawn by the client
// world on the real display back end (offscreen, 128 x 128), over the
// written zone at noon with the demo's effect atlases, seen from straight
// above. What the effects light is found by comparing the frame with the
// same frame drawn before they were made. The pictures are kept where the
// tests keep theirs.

#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "render/Visualizator3D.h"
#include "tests/client/TopDownZoneFixture.h"
#include "tests/environment/DemoTexturesFolder.h"
#include "tests/support/BitmapWriter.h"
#include "tests/support/ServerTestResources.h"
#include "world/Object3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Each test draws the bare zone, makes one effect, advances it by hand with Tick and draws again
// from the same camera. LitBetween turns the two frames into an SLit mask, and the tests compare
// where the lit pixels lie with world points projected by ScreenOf. The bare frame has to come
// before Make, and the camera must not move between the two frames, or the zone itself would count
// as lit. This size is shared by the display, the mask and the pixel loops, so the pixel
// tolerances in the tests depend on it too.
constexpr int32_t kSize = 128;
// Channel differences above this, added up, count as lit by an effect.
constexpr int32_t kLitDifference = 24;

// A carrier of no particular class: a sphere of the radius on the ground.
class CGlowCarrier : public CObject3D {
public:
    // The sphere's centre stands one radius above the origin, so localPosition is the carrier's
    // foot: a radius of 2 reaches from 0 to 4 above it.
    explicit CGlowCarrier(float sphereRadius) {
        bounds.flags = CBoundingVolume::SphereValid | CBoundingVolume::BoxValid;
        bounds.radius = sphereRadius;
        bounds.centre = {0.0f, 0.0f, sphereRadius};
        bounds.boxMin = {-sphereRadius, -sphereRadius, -sphereRadius};
        bounds.boxMax = {sphereRadius, sphereRadius, sphereRadius};
    }
    const char* GetClassName() const override { return "CGlowCarrier"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};

// The pixels an effect lit: where a frame differs from the bare one.
struct SLit {
    // Row by row from the top, kSize x kSize entries. It is empty until LitBetween fills it, and
    // At may be asked only after that.
    std::vector<bool> mask;
    int32_t count = 0;

    // A pixel outside the frame reads as unlit, since the range checks come before the mask is
    // indexed.
    bool At(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < kSize && y < kSize && mask[static_cast<size_t>(y * kSize + x)];
    }
    // Centre of the lit pixels within the box (inclusive), or (-1, -1) when none.
    CVector3 Centre(int32_t x0 = 0, int32_t y0 = 0, int32_t x1 = kSize - 1, int32_t y1 = kSize - 1) const {
        double sx = 0.0, sy = 0.0;
        int32_t n = 0;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                if (At(x, y)) {
                    // The half puts the sum on pixel centres, to match the projected points: lit
                    // columns 10 and 11 give (10.5 + 11.5) / 2 = 11.
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }
        // Guards the division by n. The result lies outside the frame, so no lit pixel can be
        // mistaken for it.
        if (n == 0)
            return {-1.0f, -1.0f, 0.0f};
        return {static_cast<float>(sx / n), static_cast<float>(sy / n), 0.0f};
    }
};

class ParticleFamiliesOffscreenTest : public TopDownZoneFixture {
protected:
    void SetUp() override {
        WriteDemoTextures(ServerTestResourcesFolder().Path());
        OpenWorld();
        // A machine that cannot open a display skips the tests instead of failing them; the skip
        // returns from SetUp, so nothing below runs without a renderer.
        if (!OpenRenderer(EBackend::Display, kSize, kSize))
            GTEST_SKIP() << "no display driver or window: " << window.GetLastError();
        ASSERT_TRUE(GetVisualizator().HasDevice());
        LoadZone();
        LightAtNoon();
        world.SetInterpolationFraction(1.0f);
        // Seeded after all the loading, so the effects start from the same generator state in each
        // run, whatever the steps above drew from it.
        GetIsaacRandom().InitWithSeed(4811u);
    }
    void BeforeWorldCloses() override {
        for (CParticle* effect : made)
            if (effect->GetCarrier())
                effect->SetCarrier(nullptr);
    }

    CParticleManager& Particles() { return *world.GetParticles(); }
    CParticle* Make(ETypeID kind) {
        CParticle* effect = Particles().CreateParticle(kind);
        made.push_back(effect);
        return effect;
    }
    // Advances only the particle manager and draws nothing, so a test decides exactly how old an
    // effect is when its frame is taken.
    void Tick(int ticks) {
        for (int i = 0; i < ticks; ++i)
            Particles().Update(false);
    }
    float GroundAt(float x, float y) { return world.GetSurfaceHeight(x, y); }

    SPicture Frame() {
        SPicture picture;
        // An ASSERT cannot be used in a function that returns a value, so a failed draw is
        // recorded here and the test goes on with the picture as it stands.
        EXPECT_TRUE(DrawFrame(picture));
        return picture;
    }
    // Both pictures must be at least kSize on each side. Darkening counts as much as brightening,
    // because absolute differences are added.
    static SLit LitBetween(const SPicture& bare, const SPicture& shown) {
        SLit lit;
        lit.mask.assign(static_cast<size_t>(kSize * kSize), false);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x) {
                const uint32_t a = bare.At(static_cast<float>(x), static_cast<float>(y));
                const uint32_t b = shown.At(static_cast<float>(x), static_cast<float>(y));
                int32_t difference = 0;
                // Shifts 0, 8 and 16 visit the three colour bytes; the top byte is left out.
                for (int shift = 0; shift < 24; shift += 8)
                    difference += std::abs(static_cast<int32_t>((a >> shift) & 0xFF) -
                                           static_cast<int32_t>((b >> shift) & 0xFF));
                // The sum must be strictly above the limit: 8 in each channel gives 24 and stays
                // unlit, while 9, 8 and 8 give 25 and count.
                if (difference > kLitDifference) {
                    lit.mask[static_cast<size_t>(y * kSize + x)] = true;
                    ++lit.count;
                }
            }
        return lit;
    }

    // Writes the picture as "<name>.bmp" where the tests keep their pictures.
    static void Keep(const SPicture& picture, const std::string& name) {
        std::vector<uint8_t> bgr;
        // A bitmap of positive height stores its bottom row first, and each pixel as blue, green,
        // red, so the rows run upwards and the low byte goes first.
        for (int32_t y = picture.height - 1; y >= 0; --y)
            for (int32_t x = 0; x < picture.width; ++x) {
                const uint32_t c = picture.At(static_cast<float>(x), static_cast<float>(y));
                bgr.insert(bgr.end(), {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                                       static_cast<uint8_t>((c >> 16) & 0xFF)});
            }
        const std::vector<uint8_t> bytes = Bitmap24Bytes(picture.width, picture.height, bgr);
        const char* folder = std::getenv("QV_PICTURE_DIR");
        // A variable that is set but empty counts as unset. With neither variable set, the picture
        // goes to the working directory.
        if (!folder || !*folder)
            folder = std::getenv("QV_TEST_TMP");
        const std::filesystem::path path = std::filesystem::path(folder ? folder : ".") / (name + ".bmp");
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::cout << "picture kept at " << path << "\n";
    }

    // Pointers to what the manager created, kept so that BeforeWorldCloses can detach effects that
    // still have a carrier. Nothing is deleted through them.
    std::vector<CParticle*> made;
};

TEST_F(ParticleFamiliesOffscreenTest, ACastingGlowsLitRegionFollowsItsCaster) {
    CGlowCarrier caster(2.0f);
    caster.localPosition = {28.0f, 30.0f, GroundAt(28.0f, 30.0f)};
    // The view is centred on x = 32, midway between the caster's two stands at 28 and 36, so one
    // camera and one bare frame serve both.
    LookDownAt({32.0f, 30.0f, GroundAt(32.0f, 30.0f)}, 26.0f);
    const SPicture bare = Frame();

    CParticle* glow = Make(8237);
    glow->SetCarrier(&caster);
    glow->Scale(5.0f);
    Tick(12);
    const SPicture first = Frame();
    Keep(first, "particles_casting_glow");
    const SLit litFirst = LitBetween(bare, first);
    ASSERT_GT(litFirst.count, 20);
    const CVector3 onScreen = ScreenOf(caster.localPosition);
    const CVector3 centre = litFirst.Centre();
    EXPECT_NEAR(centre.x, onScreen.x, 12.0f);
    EXPECT_NEAR(centre.y, onScreen.y, 12.0f);

    // The caster walks 8 units east; the glow goes with it.
    caster.localPosition = {36.0f, 30.0f, GroundAt(36.0f, 30.0f)};
    Tick(30);
    const SPicture moved = Frame();
    const SLit litMoved = LitBetween(bare, moved);
    ASSERT_GT(litMoved.count, 20);
    const CVector3 movedOnScreen = ScreenOf(caster.localPosition);
    const CVector3 movedCentre = litMoved.Centre();
    EXPECT_NEAR(movedCentre.x, movedOnScreen.x, 12.0f);
    EXPECT_NEAR(movedCentre.y, movedOnScreen.y, 12.0f);
    // The shift is asked for on its own, so a glow left behind at the first stand cannot pass on
    // the 12 pixel tolerances alone.
    EXPECT_GT(std::hypot(movedCentre.x - centre.x, movedCentre.y - centre.y), 20.0f);
    // The caster is a local of this test, so the effect is stopped while the caster still exists.
    glow->StopImmediately();
}

TEST_F(ParticleFamiliesOffscreenTest, AnExitsShimmerCoversItsArea) {
    const CVector3 centre{30.0f, 26.0f, GroundAt(30.0f, 26.0f)};
    LookDownAt(centre, 11.0f);
    const SPicture bare = Frame();

    CParticle* exit = Make(8248);
    exit->localPosition = centre;
    exit->SetCarrier(nullptr);
    const float angle = 0.4f;
    // Half the length and half the width, then the cosine and sine of the turn: the area is 6 x 3
    // units, turned by 0.4 radians.
    exit->paramD = 3.0f;
    exit->paramE = 1.5f;
    exit->paramF = std::cos(angle);
    exit->paramG = std::sin(angle);
    Tick(16);
    const SPicture shown = Frame();
    Keep(shown, "particles_exit_shimmer");
    const SLit lit = LitBetween(bare, shown);
    ASSERT_GT(lit.count, 30);

    // A lit pixel back on the ground in the area's own frame (l along its
    // length, r across), and which quarter of the area it falls into.
    int32_t inside = 0;
    int32_t quarters[4] = {};
    // The search assumes one flat plane slightly above the ground at the centre, so it is
    // approximate for sprites at other heights.
    const float z = centre.z + 0.3f;
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            if (!lit.At(x, y))
                continue;
            // Nearest point of a fine grid over a margin round the area.
            float best = 1e9f, bestL = 0.0f, bestR = 0.0f;
            // ScreenOf only leads from world to screen, so the way back is a search: about 57 x 65
            // points are projected for each lit pixel. The grid reaches beyond the limits accepted
            // below, so a stray pixel lands on a point outside them and is not pulled into the
            // area.
            for (float l = -1.4f; l <= 1.4f; l += 0.05f)
                for (float r = -1.6f; r <= 1.6f; r += 0.05f) {
                    // At l = 1 and r = 0 this is the middle of one short side, about (2.76, 1.17)
                    // from the centre; r moves at right angles to that.
                    const CVector3 ground{centre.x + l * 3.0f * exit->paramF - r * 1.5f * exit->paramG,
                                          centre.y + l * 3.0f * exit->paramG + r * 1.5f * exit->paramF, z};
                    const CVector3 at = ScreenOf(ground);
                    const float d = std::hypot(at.x - (x + 0.5f), at.y - (y + 0.5f));
                    if (d < best) {
                        best = d;
                        bestL = l;
                        bestR = r;
                    }
                }
            // The slack lets soft sprite edges pass: 1.15 x 3 = 3.45 units along and 1.3 x 1.5 =
            // 1.95 across.
            if (std::fabs(bestL) <= 1.15f && std::fabs(bestR) <= 1.3f) {
                ++inside;
                // The sign of l adds 1 and the sign of r adds 2, so l = -0.5 with r = 0.2 falls
                // into quarter 2.
                ++quarters[(bestL < 0.0f ? 0 : 1) + (bestR < 0.0f ? 0 : 2)];
            }
        }
    EXPECT_GE(inside, lit.count * 9 / 10) << "the shimmer stays on its area";
    // An even spread would give each quarter a fourth of the pixels; a third of that share is
    // enough. With 120 lit pixels, each needs more than 10.
    for (int32_t quarter : quarters)
        EXPECT_GT(quarter, lit.count / 12) << "and spreads over all of it";
    exit->StopImmediately();
}

TEST_F(ParticleFamiliesOffscreenTest, SideLightsShowAsTwoSpotsEitherSideOfTheirCarrier) {
    CGlowCarrier carrier(2.0f);
    carrier.localPosition = {30.0f, 30.0f, GroundAt(30.0f, 30.0f)};
    LookDownAt({30.0f, 30.0f, carrier.localPosition.z}, 16.0f);
    const SPicture bare = Frame();

    CParticle* lights = Make(8263);
    lights->SetCarrier(&carrier);
    lights->Scale(4.0f);
    Tick(40);
    const SPicture shown = Frame();
    Keep(shown, "particles_side_lights");
    const SLit lit = LitBetween(bare, shown);
    ASSERT_GT(lit.count, 20);

    // The carrier's X axis is the world's: the lights stand east and west of it.
    const CVector3 top = lights->lastEmitterPos;
    // They float 0.4 x paramA / 0.3 above the carrier's top.
    const float above = top.z + 0.4f * lights->paramA / 0.3f;
    const CVector3 west = ScreenOf({top.x - 1.3f, top.y, above});
    const CVector3 east = ScreenOf({top.x + 1.3f, top.y, above});
    const CVector3 middle = ScreenOf({top.x, top.y, above});
    // The cut follows the projected middle, not the middle of the frame. At 64.3 the left half is
    // columns 0 to 63 and the right half starts at 64.
    const int32_t split = static_cast<int32_t>(middle.x);
    const CVector3 left = lit.Centre(0, 0, split - 1, kSize - 1);
    const CVector3 right = lit.Centre(split, 0, kSize - 1, kSize - 1);
    // Ordered by screen position, so the checks hold whichever way east points in the picture.
    const CVector3& westSide = west.x < east.x ? west : east;
    const CVector3& eastSide = west.x < east.x ? east : west;
    EXPECT_NEAR(left.x, westSide.x, 6.0f);
    EXPECT_NEAR(right.x, eastSide.x, 6.0f);
    EXPECT_NEAR(left.y, middle.y, 6.0f);
    EXPECT_NEAR(right.y, middle.y, 6.0f);
    // The centres alone would also fit one wide smear across the carrier; a dark pixel at the
    // middle rules that out.
    EXPECT_FALSE(lit.At(split, static_cast<int32_t>(middle.y))) << "two spots, dark between them";
    lights->StopImmediately();
}

} // namespace
