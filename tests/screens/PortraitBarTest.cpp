// The portrait bar of an activated battle screen on the recording device:
// the columns and hot spots of the portraits, the health bar cut at the
// unit's share, the red flash on every loss (also after healing), the face
// picture names, the face textures shared by four portraits, and the host's
// pick that names no player for a unit nobody owns.

#include "screens/PortraitBar.h"

#include "models/Figure.h"
#include "net/SessionClient.h"
#include "tests/support/SessionClientTesting.h"
#include "screens/BattleScreen.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

// Five plain units stand in for a party and reach the bar through the battle screen's own
// notification, so the bar is tested as the screen drives it. Tests change a unit's vitals
// directly and then call Advance, which carries them into faces, bars and flashes by a time step.
// Results are read from the portrait records and from the figures, addressed by portrait and
// figure index. Clicks go to fixed screen coordinates and may end in a session command.
class PortraitBarTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        auto made = std::make_unique<CBattleScreen>(root, world);
        made->SetNetworkGameOverride(false);
        // The plain pointer is taken before the move, which empties made and hands the screen to
        // root.
        screen = made.get();
        root.ActivateScreen(std::move(made));
        // Bar() dereferences this pointer unchecked, so a missing bar has to stop the test here.
        ASSERT_NE(screen->GetPortraitBar(), nullptr);
        for (size_t i = 0; i < units.size(); ++i) {
            units[i].key = 100 + static_cast<int32_t>(i);
            units[i].modelName = "unhuma";
            // Full health and mana give a neutral start: no tired face and no loss, until a test
            // changes one value.
            units[i].vitals.health = 100;
            units[i].vitals.maxHealth = 100;
            units[i].vitals.mana = 50;
            units[i].vitals.maxMana = 50;
        }
    }
    // The host pick test installs a session client and holds its reference only in a local
    // variable, so the setting is cleared before the root closes.
    void BeforeRootCloses() override { SetSessionClient(nullptr); }

    // Counting starts at units[0] on each call, so a second call would add the same units again; a
    // test that needs one more adds it directly.
    void AddUnits(size_t count) {
        for (size_t i = 0; i < count; ++i)
            screen->OnPartyUnitAdded(&units[i]);
    }
    CPortraitBar& Bar() { return *screen->GetPortraitBar(); }

    // The screen is given the addresses of these elements, which a fixed array never moves.
    std::array<CUnit, 5> units;
    CBattleScreen* screen = nullptr;
};

TEST_F(PortraitBarTest, ThreePortraitsTakeTheCentreColumnsWithTheirHotSpots) {
    AddUnits(3);
    ASSERT_EQ(Bar().GetPortraitCount(), 3);
    // Columns are 56 wide and centred on x = 400: three take 168, so they start at 400 - 84 = 316
    // and end at 484.
    const int32_t columns[3][2] = {{316, 372}, {372, 428}, {428, 484}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bar().GetPortrait(static_cast<size_t>(i)).left, columns[i][0]);
        EXPECT_EQ(Bar().GetPortrait(static_cast<size_t>(i)).right, columns[i][1]);
        const CHotSpot& spot = Bar().GetHotSpot(static_cast<size_t>(i));
        EXPECT_EQ(spot.GetBounds().left, columns[i][0]);
        EXPECT_EQ(spot.GetBounds().right, columns[i][1]);
        EXPECT_EQ(spot.GetBounds().top, 510);
        EXPECT_EQ(spot.GetBounds().bottom, 600);
        EXPECT_EQ(Bar().HotSpotAt(columns[i][0] + 1, 550), i);
    }
    // The marker and five figures a portrait, in the order the battle screen addresses them.
    EXPECT_EQ(Bar().GetFigures().size(), 16u);
}

TEST_F(PortraitBarTest, FifthPortraitStartsASecondFaceTexture) {
    AddUnits(4);
    EXPECT_EQ(Bar().GetFaceTextureCount(), 1u);
    screen->OnPartyUnitAdded(&units[4]);
    EXPECT_EQ(Bar().GetFaceTextureCount(), 2u);
}

TEST_F(PortraitBarTest, HealthBarIsCutAtTheUnitsShare) {
    AddUnits(1);
    struct SCase {
        int16_t health;
        int16_t maxHealth;
        float texel; // right texel column of the bar
        float edge;  // right mesh corner, -0.5 .. 0.5
    };
    // With share = health / maxHealth, the texel is 9 + 64 * share and the edge is share - 0.5, so
    // 50 of 100 gives 41 and 0. Negative health and a maximum of 0 both count as share 0.
    const SCase cases[] = {
        {50, 100, 41.0f, 0.0f},  {100, 100, 73.0f, 0.5f}, {0, 100, 9.0f, -0.5f},
        {-30, 100, 9.0f, -0.5f}, {40, 0, 9.0f, -0.5f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.health);
        units[0].vitals.health = c.health;
        units[0].vitals.maxHealth = c.maxHealth;
        // A zero step redraws the bar from the new vitals without letting time pass.
        Bar().Advance(0.0f);
        const CI3DFigure* bar = Bar().GetPortraitFigure(0, 2);
        ASSERT_NE(bar, nullptr);
        // Corners 2 and 3 are the right-hand ones. Texture and mesh are cut together, so the
        // picture is cropped rather than squeezed.
        EXPECT_FLOAT_EQ(bar->texCoords[2].u, TexelToTexCoord(c.texel, 9.0f).u);
        EXPECT_FLOAT_EQ(bar->texCoords[3].u, TexelToTexCoord(c.texel, 22.0f).u);
        EXPECT_FLOAT_EQ(bar->texCoords[3].v, TexelToTexCoord(c.texel, 22.0f).v);
        EXPECT_FLOAT_EQ(bar->positions[0].x[2], c.edge);
        EXPECT_FLOAT_EQ(bar->positions[0].x[3], c.edge);
        // The left edge stays.
        EXPECT_FLOAT_EQ(bar->positions[0].x[0], -0.5f);
    }
}

TEST_F(PortraitBarTest, EveryLossFlashesAlsoAfterHealing) {
    AddUnits(1);
    Bar().Advance(0.0f);
    const CI3DFigure* flash = Bar().GetPortraitFigure(0, 5);
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->visible, 0);

    units[0].vitals.health = 60;
    Bar().Advance(0.1f);
    EXPECT_EQ(flash->visible, 1);
    // The top byte is the alpha, 200 times the remaining flash: 0xC8 is 200 at 1.0, and 0x64 is
    // 100 at 0.5.
    EXPECT_EQ(flash->constantDiffuse, 0xC8FF0000u);
    EXPECT_EQ(Bar().GetPortrait(0).faceType, CPortraitBar::kFaceHit);

    // Paused: the flash stands still.
    Bar().Advance(0.0f);
    // Still full: the 0.1 step that noticed the loss did not shorten the flash it started.
    EXPECT_FLOAT_EQ(Bar().GetPortrait(0).flash, 1.0f);
    Bar().Advance(0.5f);
    EXPECT_EQ(flash->constantDiffuse, 0x64FF0000u);
    // 0.5 is left, so a step of 0.6 runs past the end and hides the figure.
    Bar().Advance(0.6f);
    EXPECT_EQ(flash->visible, 0);

    // Healed above the lowest value seen, then a smaller loss: it flashes again.
    units[0].vitals.health = 100;
    // This step takes 100 as the new reference. The drop to 90 then counts as a loss, although 90
    // is above the earlier 60.
    Bar().Advance(0.1f);
    EXPECT_EQ(flash->visible, 0);
    units[0].vitals.health = 90;
    Bar().Advance(0.1f);
    EXPECT_EQ(flash->visible, 1);
}

TEST_F(PortraitBarTest, LowManaShowsTheTiredFaceWhenNoAnimationRuns) {
    units[0].vitals.mana = 10;
    AddUnits(1);
    Bar().Advance(0.0f);
    EXPECT_EQ(Bar().GetPortrait(0).faceType, CPortraitBar::kFaceTired);
    Bar().StartPortraitAnimation(0, CPortraitBar::kFaceChannel, CPortraitBar::kFaceTalk, 0.0f);
    Bar().Advance(0.1f);
    EXPECT_EQ(Bar().GetPortrait(0).faceType, CPortraitBar::kFaceTalk);
    // The talk animation has run out by now, and the face falls back to what the mana of 10 out of
    // 50 calls for.
    Bar().Advance(4.0f);
    EXPECT_EQ(Bar().GetPortrait(0).faceType, CPortraitBar::kFaceTired);
}

TEST_F(PortraitBarTest, FaceNamesCarryTheGenderLetterOfTheHumanModelsOnly) {
    units[0].modelName = "unhufe";
    // The wolf stands between the two human models, so a letter left over from the first portrait
    // would show up in its name.
    units[1].modelName = "unwolf";
    units[2].modelName = "unhuma";
    AddUnits(3);
    EXPECT_EQ(Bar().GetPortrait(0).faceImageName, "facef00");
    // Not the letter of the portrait before it.
    EXPECT_EQ(Bar().GetPortrait(1).faceImageName, "face00");
    EXPECT_EQ(Bar().GetPortrait(2).faceImageName, "facem00");
}

TEST_F(PortraitBarTest, HostPickSendsTheOwnersNumberAndNothingForAnUnownedUnit) {
    AddUnits(2);
    const CRefPtr<CSessionClient> session = MakeTestSessionClient();
    // The last argument ties player 7 to the first unit by its key; units[1] is left without an
    // owner.
    Deliver(*session, MakeSessionPlayer(7, "owner", "hero", 0, units[0].GetKey()));
    SetSessionClient(session.Get());

    screen->SetPlayerPickMode(CBattleScreen::kPickBan);
    // Two portraits span 344 to 456 and meet at 400, so x = 410 hits the second and 350 the first.
    Bar().OnLButtonDown(0, 410, 550); // the second portrait: no player owns its unit
    EXPECT_TRUE(SharedCommands(*session).empty());
    // A pick that finds no player leaves the mode on, so the next click can still choose; only the
    // sent command ends it.
    EXPECT_EQ(screen->GetPickMode(), CBattleScreen::kPickBan);

    Bar().OnLButtonDown(0, 350, 550);
    EXPECT_EQ(SharedCommands(*session), (std::vector<SSharedCommand>{{CPortraitBar::kBanCommand, "7"}}));
    EXPECT_EQ(screen->GetPickMode(), CBattleScreen::kPickNone);
}

TEST_F(PortraitBarTest, SelectedLookShowsTheFrameAndTiltsTheHead) {
    AddUnits(2);
    Bar().SetSelectedLook(1, true);
    EXPECT_EQ(Bar().GetPortraitFigure(1, 4)->visible, 1);
    EXPECT_EQ(Bar().GetPortraitFigure(0, 4)->visible, 0);
    // A w of 1 is the untilted head, as the check after deselecting confirms.
    EXPECT_NE(Bar().GetPortrait(1).tilt.w, 1.0f);
    Bar().SetSelectedLook(1, false);
    EXPECT_EQ(Bar().GetPortraitFigure(1, 4)->visible, 0);
    EXPECT_FLOAT_EQ(Bar().GetPortrait(1).tilt.w, 1.0f);
}

} // namespace
