// The clock and the movement dial: the clock's speed sectors and the tick
// length, the new-objective blink cleared by the objectives button, and the
// dial's modes, pointer and centre picture.

#include "screens/BattleClock.h"
#include "screens/MoveModeDial.h"

#include "app/LoopTiming.h"
#include "models/Figure.h"
#include "tests/screens/BattleHudFixture.h"
#include "ui/I3DFigure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

// TickLength is a global that the clock changes, so its value is kept from SetUp and put back once
// the controls are gone. Otherwise a test that ends at double speed would carry that speed into
// the next one.
class BattleDialsTest : public BattleHudFixture {
protected:
    void SetUp() override {
        BattleHudFixture::SetUp();
        savedTick = TickLength;
    }
    // BeforeRootCloses calls this before it drops the screen. The clock and the dial were built on
    // references to the root and the screen, so they have to go while both still exist.
    void ReleaseControls() override {
        clock.reset();
        dial.reset();
        TickLength = savedTick;
    }
    CBattleClock& Clock(int32_t speed) {
        clock = std::make_unique<CBattleClock>(root, *screen);
        clock->Create(speed);
        return *clock;
    }
    CMoveModeDial& Dial() {
        dial = std::make_unique<CMoveModeDial>(root, *screen);
        dial->Create();
        return *dial;
    }

    uint32_t savedTick = kNormalTickLength;
    std::unique_ptr<CBattleClock> clock;
    std::unique_ptr<CMoveModeDial> dial;
};

TEST_F(BattleDialsTest, TheClocksSpeedSetsTheTickLengthAndTheSavedState) {
    CBattleClock& dialClock = Clock(1);
    EXPECT_EQ(TickLength, kFastTickLength);
    EXPECT_EQ(root.GetSavedState().value3, 1);

    // The sectors lie between radius 35 and 80 of the corner (800, 600): 0..30 degrees normal-left is pause.
    EXPECT_TRUE(Click(dialClock, 800 - 55, 600 - 45)) << "the 30..60 degree sector: normal speed";
    EXPECT_EQ(dialClock.GetSpeed(), 0);
    EXPECT_EQ(TickLength, kNormalTickLength);
    EXPECT_EQ(root.GetSavedState().value3, 0);

    // Seen from the corner, the first click lies 55 left and 45 up, a distance of about 71 at 39
    // degrees. This one lies 15 left and 60 up, about 62 at 76 degrees.
    EXPECT_TRUE(Click(dialClock, 800 - 15, 600 - 60)) << "the 60..90 degree sector: double speed";
    EXPECT_EQ(dialClock.GetSpeed(), 1);
    EXPECT_EQ(TickLength, kFastTickLength);

    // 70 left and 70 up is a distance of about 99.
    EXPECT_FALSE(Click(dialClock, 730, 530)) << "beyond radius 80 is no sector";
}

TEST_F(BattleDialsTest, ANewObjectiveBlinksTheCentreUntilTheObjectivesOpen) {
    CBattleClock& dialClock = Clock(0);
    // The clock reads the frame time through this reference, so every Update below counts as a
    // quarter of a second.
    float seconds = 0.25f;
    dialClock.SetFrameSeconds([&seconds] { return seconds; });
    CI3DFigure* centre = dialClock.GetClockFigure(CBattleClock::kCentre);
    ASSERT_NE(centre, nullptr);

    dialClock.Update();
    EXPECT_FLOAT_EQ(centre->colour[0], 1.0f) << "no new objective: steady";

    // The expected values follow 0.3 cos(2 pi phase) + 0.7 with the phase at 0.5, 0.75 and 1. The
    // steady Update above already counts as the first quarter.
    dialClock.SetNewObjective(true);
    dialClock.Update();
    // Phase 0.5: 0.3 cos(pi) + 0.7.
    EXPECT_NEAR(centre->colour[0], 0.4f, 1e-5f);
    dialClock.Update();
    EXPECT_NEAR(centre->colour[0], 0.7f, 1e-5f);
    dialClock.Update();
    EXPECT_NEAR(centre->colour[0], 1.0f, 1e-5f) << "a whole period later";

    EXPECT_TRUE(Click(dialClock, 790, 590)) << "the centre button";
    EXPECT_FALSE(dialClock.HasNewObjective());
    // A blink still running would be at phase 1.25 here and give 0.7, so the full 1.0 shows that
    // the click ended it.
    dialClock.Update();
    EXPECT_FLOAT_EQ(centre->colour[0], 1.0f);
}

TEST_F(BattleDialsTest, TheDialPointsAtEachModeAndLightsItsSector) {
    CMoveModeDial& modes = Dial();
    CI3DFigure* pointer = modes.GetDialFigure(CMoveModeDial::kPointer);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(modes.GetMode(), CMoveModeDial::kNone);
    EXPECT_EQ(pointer->visible, 0) << "no selection: no pointer";

    for (int32_t mode = 0; mode < CMoveModeDial::kModeCount; ++mode) {
        SCOPED_TRACE(mode);
        modes.SetMode(mode);
        EXPECT_EQ(pointer->visible, 1);
        // Four modes share the quarter circle around the lower left corner (0, 600), 22.5 degrees
        // each, and the pointer stands in the middle of its sector. Mode 0 is at 11.25 degrees,
        // which at radius 73 gives about (71.6, 585.8).
        const double a = (2 * mode + 1) * std::numbers::pi / 16.0;
        const CVector3 at = pointer->GetScreenPosition();
        EXPECT_NEAR(at.x, 73.0 * std::cos(a), 1e-2);
        EXPECT_NEAR(at.y, 600.0 - 73.0 * std::sin(a), 1e-2);
        // Adding the index to kCrawlSector relies on the four sector figures following one another
        // in EFigure in mode order.
        for (int32_t sector = 0; sector < CMoveModeDial::kModeCount; ++sector)
            EXPECT_FLOAT_EQ(
                modes.GetDialFigure(static_cast<CMoveModeDial::EFigure>(CMoveModeDial::kCrawlSector + sector))
                    ->colour[0],
                sector == mode ? 1.0f : 0.7f);
    }
    modes.SetMode(CMoveModeDial::kMixed);
    EXPECT_EQ(pointer->visible, 0) << "mixed modes hide the pointer";
}

TEST_F(BattleDialsTest, TheCentreWithNothingSelectedShowsSettingOneAndSendsNothing) {
    CMoveModeDial& modes = Dial();
    CI3DFigure* centre = modes.GetDialFigure(CMoveModeDial::kCentre);
    ASSERT_NE(centre, nullptr);
    EXPECT_FLOAT_EQ(centre->textureOffsetU, 0.48046875f) << "no setting yet";
    EXPECT_TRUE(Click(modes, 10, 590));
    EXPECT_EQ(modes.GetSetting(), 1);
    EXPECT_FLOAT_EQ(centre->textureOffsetU, 0.0f);
    EXPECT_FLOAT_EQ(CMoveModeDial::CentreOffset(0), 0.3359375f);
}

TEST_F(BattleDialsTest, TheDialsSectorsAreTheFourModesInOrder) {
    CMoveModeDial& modes = Dial();
    struct SRow {
        double degrees;
        int32_t spot;
    };
    // The angles are the sector middles 11.25, 33.75, 56.25 and 78.75 rounded to whole degrees.
    // The cut to whole pixels below therefore cannot push a point over a sector border: 34 degrees
    // at radius 60 becomes (49, 566).
    const SRow rows[] = {{11.0, CMoveModeDial::kCrawlSpot},
                         {34.0, CMoveModeDial::kSneakSpot},
                         {56.0, CMoveModeDial::kWalkSpot},
                         {79.0, CMoveModeDial::kRunSpot}};
    for (const SRow& row : rows) {
        const double a = row.degrees * std::numbers::pi / 180.0;
        const auto x = static_cast<int32_t>(60.0 * std::cos(a));
        const auto y = static_cast<int32_t>(600.0 - 60.0 * std::sin(a));
        EXPECT_EQ(modes.HotSpotAt(x, y), row.spot) << row.degrees;
    }
    EXPECT_EQ(modes.HotSpotAt(10, 590), CMoveModeDial::kCentreSpot);
}

} // namespace
