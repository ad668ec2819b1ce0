// A journey of the party's pace on the demo data set: the movement dial
// shows the walk the heroes set out in, a walk covers ground at a human pace,
// and the dial's run brings the party back in clearly fewer ticks for the
// ground.

#include "tests/app/JourneyHarness.h"

#include "screens/BattleScreen.h"
#include "screens/MoveModeDial.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The dial's modes are the postures the units are asked for: 2 walk, 3 run.
constexpr int32_t kWalkMode = 2;
constexpr int32_t kRunMode = 3;
// How far the party walks out, and how far the way back is at least.
constexpr float kWalkOut = 6.0f;
constexpr float kLeastWayBack = 4.0f;
// The least pace of the walk, in world units a tick (0.9 a second), arrival
// and setting off included.
constexpr float kLeastWalkPace = 0.05f;
// The run's pace is at least this many times the walk's.
constexpr float kRunOverWalk = 1.4f;

class PaceJourneyTest : public JourneyTest {
protected:
    // Clicks the ground and answers the ticks until every member stands at
    // the point (the harness's walk, several ticks a frame).
    int TicksToWalk(const std::vector<int32_t>& keys, SScreenPoint click, const CVector3& target) {
        const int before = GetFrameCount();
        WalkPartyTo(keys, click, target);
        return (GetFrameCount() - before) * kTicksPerLongFrame;
    }

    // A point of the dial's sector for the mode, in screen pixels.
    static std::optional<SScreenPoint> DialSector(int32_t mode) {
        CMoveModeDial* dial = Battle() != nullptr ? Battle()->GetMoveModeDial() : nullptr;
        if (dial == nullptr)
            return std::nullopt;
        for (int32_t y = 600; y > 520; --y)
            for (int32_t x = 0; x < 80; ++x)
                if (dial->HotSpotAt(x, y) == CMoveModeDial::kCrawlSpot + mode)
                    return ToScreen(x, y);
        return std::nullopt;
    }

    static bool AllWant(const std::vector<int32_t>& keys, int32_t posture) {
        return std::all_of(keys.begin(), keys.end(), [&](int32_t key) {
            const CUnit* unit = ServerUnit(key);
            return unit != nullptr && unit->desiredPosture == posture;
        });
    }
};

TEST_F(PaceJourneyTest, TheDialsRunBringsThePartyBackFasterThanItWalkedOut) {
    ASSERT_TRUE(StartNewGame());
    const std::vector<int32_t> keys = PartyKeys();
    SelectParty(keys);
    if (HasFatalFailure())
        return;
    CMoveModeDial* dial = Battle()->GetMoveModeDial();
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->GetMode(), kWalkMode) << "the dial shows the walk the party sets out in";

    const CVector3 start = ServerPosition(keys.front());
    const std::optional<std::pair<SScreenPoint, CVector3>> out =
        FindGround([&](const CVector3& ground) -> std::optional<float> {
            // Out west, away from the wolves' den: wolves that come for the
            // party would hold it in a fight.
            const float distance = Distance2D(ground, start);
            if (distance < kWalkOut - 1.0f || distance > kWalkOut + 1.0f || ground.x > start.x)
                return std::nullopt;
            return std::abs(distance - kWalkOut);
        });
    ASSERT_TRUE(out.has_value()) << "no bare ground on screen a short walk from the party";
    const int walkTicks = TicksToWalk(keys, out->first, out->second);
    if (HasFatalFailure())
        return;
    const float walkPace = Distance2D(start, out->second) / static_cast<float>(walkTicks);
    EXPECT_GE(walkPace, kLeastWalkPace) << "world units a tick over " << walkTicks << " ticks";

    const std::optional<SScreenPoint> runSector = DialSector(kRunMode);
    ASSERT_TRUE(runSector.has_value()) << "the dial's run sector takes clicks";
    Click(*runSector);
    ASSERT_TRUE(RunUntil([&] { return AllWant(keys, kRunMode); }, kAnswerFrames, "the party asked to run"));
    EXPECT_EQ(dial->GetMode(), kRunMode);

    const CVector3 turn = ServerPosition(keys.front());
    const std::optional<std::pair<SScreenPoint, CVector3>> back =
        FindGround([&](const CVector3& ground) -> std::optional<float> {
            if (Distance2D(ground, turn) < kLeastWayBack)
                return std::nullopt;
            return Distance2D(ground, start);
        });
    ASSERT_TRUE(back.has_value()) << "no bare ground on screen back towards the start";
    const int runTicks = TicksToWalk(keys, back->first, back->second);
    if (HasFatalFailure())
        return;
    const float runPace = Distance2D(turn, back->second) / static_cast<float>(runTicks);
    EXPECT_GE(runPace, kRunOverWalk * walkPace)
        << "ran " << runTicks << " ticks at " << runPace << ", walked at " << walkPace;
}

} // namespace
