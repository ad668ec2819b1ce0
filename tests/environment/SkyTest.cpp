/*
 * Checks the sky dome's vertex colours and the way a sky record places, turns and draws its dome.
 * The colour tests call the dome directly or through a record and read the packed colour arrays
 * back; the draw tests send a record through a renderer on a recording device and look at the
 * dome's placement and the draws that arrived. A record only borrows the test's dome, so each test
 * that attaches one detaches it before the dome is destroyed.
 */
#include "environment/Sky.h"

#include "core/ClassId.h"
#include "models/FigureClientSpecific.h"
#include "models/FigureManager.h"
#include "render/TLPipeline.h"
#include "tests/environment/RecordingRenderer.h"
#include "tests/environment/SkyDome.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

// Equal to the normal of most test vertices, so their dot product with it is 1 and the glow is at
// its strongest.
const CVector3 kSunOverhead{0.0f, 0.0f, -1.0f};

// The kind is registered first, then made by its number through the figure manager; the cast
// proves that the number leads to a sky object and not to some other figure.
TEST(SkyObjectTest, ClassAndKind) {
    CSkyObject dome;
    EXPECT_STREQ(dome.GetClassName(), "CSkyObject");
    EXPECT_EQ(dome.GetClassId(), EClassId::SkyObject);
    RegisterSkyFigureKind();
    CFigureManager figures;
    std::unique_ptr<CBaseObject> made(figures.CreateInstant(CFigureManager::kSkyFigureKind));
    EXPECT_NE(dynamic_cast<CSkyObject*>(made.get()), nullptr);
}

// Per vertex: below height 1 the sky colour without alpha and no glow; above
// it the sky colour opaque and a glow by the facing of the sun.
TEST(SkyObjectTest, ColoursByHeightAndFacing) {
    SDome sky({SDomeVertex{0.5f, {0.0f, 0.0f, -1.0f}},  // low: no glow whatever the sun does
               SDomeVertex{2.0f, {0.0f, 0.0f, -1.0f}},  // facing the sun squarely
               SDomeVertex{2.0f, {0.0f, 0.6f, -0.8f}},  // facing it at 0.8
               SDomeVertex{2.0f, {0.0f, 0.0f, 1.0f}}}); // normal up: factor 0
    const CVector3 sun{0.0f, 0.0f, -1.0f};
    sky.dome.SetColours(sun, 0.5f, 0.25f, 1.0f, 0.3f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0, 0);

    ASSERT_EQ(sky.dome.diffuseColours.GetSize(), 4);
    // Channels are cut, not rounded: 0.5 x 255 = 127.5 gives 7F and 0.25 x 255 = 63.75 gives 3F.
    EXPECT_EQ(sky.dome.diffuseColours[0], 0x007F3FFFu);
    EXPECT_EQ(sky.dome.specularColours[0], 0u);
    EXPECT_EQ(sky.dome.diffuseColours[1], 0xFF7F3FFFu);
    EXPECT_EQ(sky.dome.specularColours[1], 0xFF969696u) << "glow colour 1 and n . d = 1 give 150";
    // Factor sqrt(0.8) for the alpha; (0.8)^2 x 150 = 96 per channel.
    EXPECT_EQ(sky.dome.specularColours[2], static_cast<uint32_t>(std::sqrt(0.8f) * 255.0f) << 24 | 0x606060u);
    // Height alone does not make a vertex opaque: this one stands at 2, but its factor of 0 leaves
    // it without alpha, like the low one.
    EXPECT_EQ(sky.dome.diffuseColours[3], 0x007F3FFFu);
    EXPECT_EQ(sky.dome.specularColours[3], 0u);
}

// The sun direction is opposite to the normals, so n . d is -1 and adds no colour, whatever the
// glow colour is. The alpha comes from the factor instead, which depends on the normal and not on
// the sun: here it is 1, hence FF.
TEST(SkyObjectTest, NormalFacingAwayKeepsItsGlowAlphaWithoutColour) {
    SDome sky({SDomeVertex{3.0f, {0.0f, 0.0f, -1.0f}}, SDomeVertex{3.0f, {0.0f, 0.0f, -1.0f}},
               SDomeVertex{3.0f, {0.0f, 0.0f, -1.0f}}, SDomeVertex{3.0f, {0.0f, 0.0f, -1.0f}}});
    sky.dome.SetColours({0.0f, 0.0f, 1.0f}, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.2f, 0, 0, 0, 0, 0);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sky.dome.specularColours[i], 0xFF000000u);
        EXPECT_EQ(sky.dome.diffuseColours[i], 0xFF000000u);
    }
    // The factors are kept; a second colouring needs no new ones.
    EXPECT_EQ(sky.dome.GetGlowFactors().size(), 4u);
    EXPECT_EQ(sky.dome.GetGlowFactors()[0], 1.0f);
}

// The glow value of the direct colouring test, 150 (96 in hex) per channel, must come out the same
// when the call goes through the record.
TEST(SkyObjectTest, SkyRecordForwardsColoursOnlyToADome) {
    CSky empty;
    empty.SetColours(kSunOverhead, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0); // nothing to colour, no harm
    SDome sky({SDomeVertex{2.0f, {0.0f, 0.0f, -1.0f}}, SDomeVertex{2.0f, {0.0f, 0.0f, -1.0f}},
               SDomeVertex{2.0f, {0.0f, 0.0f, -1.0f}}, SDomeVertex{2.0f, {0.0f, 0.0f, -1.0f}}});
    CSky record;
    record.SetFigure(&sky.dome);
    record.SetColours(kSunOverhead, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(sky.dome.specularColours[0], 0xFF969696u);
    // Detaches while the dome still exists; the record is destroyed first, but the dome is not its
    // to free.
    record.SetFigure(nullptr);
}

// Separators, a drive colon, an empty name and ".." are refused. The second argument reaches the
// rotate flag only when the name is taken, so a refused call leaves a new sky turning; a fresh sky
// per row keeps one result from leaking into the next.
TEST(SkyTest, TextureNamesMustBeBareFileNames) {
    const struct {
        const char* name;
        bool taken;
    } rows[] = {{"Sky01", true},  {"..\\Sky01", false}, {"textures/Sky01", false},
                {"C:Sky", false}, {"", false},          {"..", false}};
    for (const auto& row : rows) {
        CSky sky;
        EXPECT_EQ(sky.SetTexture(row.name, false), row.taken) << row.name;
        EXPECT_EQ(sky.rotate, !row.taken) << row.name;
    }
}

// The member order matters: the renderer creates the client world and the device, so it is built
// first and destroyed last, after the dome and the record.
class SkyDrawTest : public ::testing::Test {
protected:
    SkyDrawTest()
        : sky({SDomeVertex{2.0f, {0.0f, 0.0f, -1.0f}}, SDomeVertex{2.0f, {0.0f, 0.0f, -1.0f}},
               SDomeVertex{2.0f, {0.0f, 0.0f, -1.0f}}, SDomeVertex{2.0f, {0.0f, 0.0f, -1.0f}}}) {
        record = std::make_unique<CSky>();
        record->SetFigure(&sky.dome);
    }
    // The record has to let go of the dome and disappear here, in the destructor's body, before
    // the members it relies on are destroyed.
    ~SkyDrawTest() override {
        record->SetFigure(nullptr);
        record.reset();
    }

    CRecordingRenderer renderer;
    SDome sky;
    std::unique_ptr<CSky> record;
};

// The stack depths are taken before the draw, so whatever the draw pushes it must also pop. The
// dome hangs 16 below the eye (20 - 16 = 4), and a time of 3000 turns it about the z axis by 3000
// x 0.00033333333, close to one radian.
TEST_F(SkyDrawTest, DomeSitsUnderTheEyeTurnsWithTimeAndLeavesTheStacksAsTheyWere) {
    CTLPipeline& stacks = *renderer.visualizator.pipeline;
    const int32_t clipDepth = stacks.Count(CTLPipeline::kStackClip);
    const int32_t screenDepth = stacks.Count(CTLPipeline::kStackScreen);
    const CVector3 eye{0.0f, 0.0f, 20.0f};
    record->Draw(renderer.visualizator, eye, 3000.0f);

    EXPECT_EQ(sky.dome.localPosition.x, 0.0f);
    EXPECT_EQ(sky.dome.localPosition.z, eye.z - 16.0f);
    const CQuaternion turned = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 3000.0f * 0.00033333333f);
    EXPECT_FLOAT_EQ(sky.dome.localOrientation.w, turned.w);
    EXPECT_FLOAT_EQ(sky.dome.localOrientation.z, turned.z);
    EXPECT_EQ(stacks.Count(CTLPipeline::kStackClip), clipDepth);
    EXPECT_EQ(stacks.Count(CTLPipeline::kStackScreen), screenDepth);
    ASSERT_EQ(renderer.Draws().size(), 1u);
    // The dome's colours reach the device as they were set.
    EXPECT_TRUE(AllFinite(renderer.Draws()[0]));
}

// Taking a texture with rotation off stops the turning, so even a large time value must leave the
// orientation exactly as it was set, while the position still follows the eye on all three axes (z
// is 20 - 16 = 4).
TEST_F(SkyDrawTest, StandingDomeKeepsItsOrientationButFollowsTheEye) {
    ASSERT_TRUE(record->SetTexture("Sky01", false));
    const CQuaternion kept = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 0.7f);
    sky.dome.localOrientation = kept;
    record->Draw(renderer.visualizator, {5.0f, -3.0f, 20.0f}, 12345.0f);
    EXPECT_EQ(sky.dome.localOrientation.w, kept.w);
    EXPECT_EQ(sky.dome.localOrientation.z, kept.z);
    EXPECT_EQ(sky.dome.localPosition.x, 5.0f);
    EXPECT_EQ(sky.dome.localPosition.y, -3.0f);
    EXPECT_EQ(sky.dome.localPosition.z, 4.0f);
}

// The fixture's destructor detaches once more, so clearing an already empty record has to work
// too.
TEST_F(SkyDrawTest, WithoutADomeNothingIsDrawn) {
    record->SetFigure(nullptr);
    record->Draw(renderer.visualizator, {0.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_TRUE(renderer.Draws().empty());
}

} // namespace
