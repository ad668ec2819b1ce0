/*
 * Checks how the loop turns clock readings into server and client ticks. A pass reads the elapsed
 * time, caps it to a step and adds that step to two accounts, the client's share scaled by its
 * speed; RunTicks then spends the accounts one tick length at a time. The client speed is
 * rebalanced from the updates still pending, and the wait time tells how long the loop may sleep
 * before a tick is due. The fixture uses a stepped clock and recording targets, so a test can
 * cover seconds or a timer wrap without waiting.
 */
#include "app/LoopTiming.h"

#include "app/LogChannel.h"
#include "tests/app/LogCapture.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Records the order of what one pass of ticks drives: S server tick, C client
// tick, N network tick, M camera move.
class CRecordingTargets : public CLoopTiming::CTickTargets {
public:
    bool ServerSegment() override {
        // Recorded before the result is returned, so a failing tick still leaves its letter in
        // calls.
        calls += 'S';
        return serverSucceeds;
    }
    bool ClientCanTick() override { return clientCanTick; }
    bool ClientSegment() override {
        calls += 'C';
        return clientSucceeds;
    }
    void NetworkTick() override { calls += 'N'; }
    void CameraUpdate(float ticks) override {
        calls += 'M';
        camera.push_back(ticks);
    }

    bool serverSucceeds = true;
    bool clientSucceeds = true;
    bool clientCanTick = true;
    std::string calls;
    std::vector<float> camera;
};

class LoopTimingTest : public ::testing::Test {
protected:
    // The first reading only takes the stamp and returns 0; without it the first Pass would
    // account nothing.
    void SetUp() override { timing.ReadElapsed(); }

    // One pass's accounting: elapsed time since the last reading, step, accounts.
    uint32_t Pass(uint32_t elapsedMs, bool loggedIn = true) {
        clock.Advance(elapsedMs);
        const uint32_t step = timing.ComputeStep(timing.ReadElapsed());
        timing.FillAccounts(step, loggedIn);
        return step;
    }

    platform::CSteppedClock clock{1000};
    // Must be declared before timing, which is built on it and follows later changes: tests switch
    // the game speed by assigning to it.
    uint32_t tickLength = kNormalTickLength;
    CLoopTiming timing{clock, tickLength};
    CRecordingTargets targets;
};

TEST_F(LoopTimingTest, TenSecondsElapsedRunFiveServerTicksBackToBack) {
    targets.clientCanTick = false;
    // The stall is cut to 5 x 55 = 275 ms, so the rest of the ten seconds is dropped, not caught
    // up later.
    EXPECT_EQ(Pass(10000), 275u);
    EXPECT_TRUE(timing.RunTicks(targets));
    EXPECT_EQ(targets.calls, "SNSNSNSNSN");
    EXPECT_EQ(timing.GetServerAccount(), 0u);
    EXPECT_EQ(timing.GetClientAccount(), 275u) << "the client waits for server data";
}

struct SStepRow {
    const char* name;
    uint32_t tickLength;
    uint32_t elapsed;
    uint32_t step;
};

// googletest finds this overload through the argument's namespace and prints the row's name when a
// case fails.
void PrintTo(const SStepRow& row, std::ostream* out) {
    *out << row.name;
}

class LoopTimingStep : public ::testing::TestWithParam<SStepRow> {};

TEST_P(LoopTimingStep, IsElapsedCappedAtFiveTicks) {
    const SStepRow& row = GetParam();
    platform::CSteppedClock clock;
    CLoopTiming timing(clock, row.tickLength);
    EXPECT_EQ(timing.ComputeStep(row.elapsed), row.step);
}

// The cap follows the tick length: 5 x 55 = 275 and 5 x 27 = 135. An elapsed value above
// 0x80000000 is taken as a timer that went back and gives 0, while 0x80000000 itself is still a
// stall and is capped. The row names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, LoopTimingStep,
                         ::testing::Values(SStepRow{"ten_seconds", 55, 10000, 275}, SStepRow{"short", 55, 16, 16},
                                           SStepRow{"exactly_five_ticks", 55, 275, 275},
                                           SStepRow{"fast_speed", 27, 10000, 135},
                                           SStepRow{"half_range_is_a_long_stall", 55, 0x80000000u, 275},
                                           SStepRow{"timer_went_backwards", 55, 0x80000001u, 0},
                                           SStepRow{"backwards_by_one", 55, 0xFFFFFFFFu, 0}),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(LoopTimingTest, ElapsedTimeSurvivesTheTimerWrapping) {
    platform::CSteppedClock ownClock(5000);
    CLoopTiming fresh(ownClock, tickLength);
    EXPECT_EQ(fresh.ReadElapsed(), 0u) << "the first reading only takes the stamp";
    clock.Set(0xFFFFFFF0u);
    timing.ReadElapsed();
    // The clock wraps to 0x20, yet the unsigned difference from 0xFFFFFFF0 is still 0x30.
    clock.Advance(0x30);
    EXPECT_EQ(timing.ReadElapsed(), 0x30u);
    // Seen from 0x20 this is a difference of 0xFFFFFFD0, in the upper half of the range, so the
    // step becomes 0.
    clock.Set(0xFFFFFFF0u);
    EXPECT_EQ(timing.ComputeStep(timing.ReadElapsed()), 0u) << "a timer that went back adds nothing";
}

struct SSpeedRow {
    const char* name;
    float balance;
    float speed;
};

void PrintTo(const SSpeedRow& row, std::ostream* out) {
    *out << row.name;
}

class ClientSpeedForBalance : public ::testing::TestWithParam<SSpeedRow> {};

TEST_P(ClientSpeedForBalance, FollowsTheLag) {
    EXPECT_NEAR(CLoopTiming::ClientSpeedForBalance(GetParam().balance), GetParam().speed, 1e-4f);
}

// Below 0 the speed is exp(0.1 x balance), so -10 gives 0.36788 and -30 would give 0.0498 but
// stops at 0.1. From 0 to 1 it stays 1. Above that it is 1 + 0.1 x (sqrt(balance) - 1): 4 gives
// 1.1, and 10000 would give 10.9 but stops at 10.
INSTANTIATE_TEST_SUITE_P(Rows, ClientSpeedForBalance,
                         ::testing::Values(SSpeedRow{"caught_up_by_ten", -10.0f, 0.36788f},
                                           SSpeedRow{"caught_up_by_one", -1.0f, 0.90484f},
                                           SSpeedRow{"caught_up_clamped", -30.0f, 0.1f},
                                           SSpeedRow{"four_behind", 4.0f, 1.1f}, SSpeedRow{"in_step", 0.5f, 1.0f},
                                           SSpeedRow{"zero", 0.0f, 1.0f}, SSpeedRow{"one", 1.0f, 1.0f},
                                           SSpeedRow{"far_behind_clamped", 10000.0f, 10.0f}),
                         [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(LoopTimingTest, RebalancingUsesPendingUpdatesLessTheDrawFraction) {
    // The 27 ms are less than a tick and stay in the account, a draw fraction of about 0.49. The
    // balances are then -0.49, 0.51 and 3.51 for 0, 1 and 4 pending updates, one for each branch
    // of the speed rule.
    Pass(27);
    EXPECT_FLOAT_EQ(timing.GetDrawFraction(), 27.0f / 55.0f);
    EXPECT_FLOAT_EQ(timing.RebalanceClientSpeed(0), static_cast<float>(std::exp(0.1 * (-27.0 / 55.0))));
    EXPECT_FLOAT_EQ(timing.RebalanceClientSpeed(1), 1.0f);
    EXPECT_FLOAT_EQ(timing.RebalanceClientSpeed(4),
                    static_cast<float>(1.0 + 0.1 * (std::sqrt(4.0 - 27.0 / 55.0) - 1.0)));
}

TEST_F(LoopTimingTest, ClientOutOfTheServerRunsAtSpeedOne) {
    timing.RebalanceClientSpeed(10000);
    ASSERT_FLOAT_EQ(timing.GetClientSpeed(), 10.0f);
    // At the old speed of 10 the account would get 200 ms; not being logged in resets the speed
    // before the 20 ms are added.
    Pass(20, false);
    EXPECT_FLOAT_EQ(timing.GetClientSpeed(), 1.0f);
    EXPECT_EQ(timing.GetClientAccount(), 20u);
}

TEST_F(LoopTimingTest, ClientAccountStartsAgainAboveItsLimit) {
    timing.RebalanceClientSpeed(10000); // speed 10: 2750 ms a pass
    targets.clientCanTick = false;
    uint32_t previous = 0;
    // The client may not tick, so its account only grows until it is reset; a drop below the
    // previous value ends the loop, and the pass count bounds it if no reset comes.
    for (int pass = 0; pass < 30000 && timing.GetClientAccount() >= previous; ++pass) {
        previous = timing.GetClientAccount();
        Pass(10000);
        timing.RunTicks(targets);
    }
    // The last account before the reset was within the limit, and one more pass of 275 x 10 ms
    // would have crossed it.
    EXPECT_GT(previous + 2750, CLoopTiming::kClientAccountLimit);
    EXPECT_LE(previous, CLoopTiming::kClientAccountLimit);
    EXPECT_EQ(timing.GetClientAccount(), 0u);
    EXPECT_EQ(timing.GetClientAccountFraction(), 0.0);
}

TEST_F(LoopTimingTest, ClientAccountKeepsFractionsOfAMillisecond) {
    // Two updates pending: speed 1 + 0.1 (sqrt 2 - 1), about 1.0414. A 7 ms pass
    // adds 7.29 ms; cutting to whole milliseconds would lose 0.29 every pass.
    const float speed = timing.RebalanceClientSpeed(2);
    ASSERT_GT(speed, 1.04f);
    int clientTicks = 0;
    for (int pass = 0; pass < 1000; ++pass) {
        Pass(7);
        targets.calls.clear();
        ASSERT_TRUE(timing.RunTicks(targets));
        clientTicks += static_cast<int>(std::count(targets.calls.begin(), targets.calls.end(), 'C'));
    }
    // About 7289.95 ms, which makes 132 ticks of 55 ms (7260 ms) and leaves 29 whole milliseconds
    // and a fraction of about 0.95 in the account.
    const double exact = 7000.0 * static_cast<double>(speed);
    EXPECT_EQ(clientTicks, static_cast<int>(exact / 55.0)) << "whole-millisecond accounting would give 127";
    EXPECT_NEAR(clientTicks * 55.0 + timing.GetClientAccount() + timing.GetClientAccountFraction(), exact, 1e-6);
    EXPECT_LT(timing.GetClientAccountFraction(), 1.0);
    EXPECT_FLOAT_EQ(timing.GetDrawFraction(), static_cast<float>(timing.GetClientAccount()) / 55.0f)
        << "the draw fraction still counts whole milliseconds";
}

TEST_F(LoopTimingTest, TicksAlternateServerFirstAndEachIsFollowedByTheNetwork) {
    // Two tick lengths for each side. The camera moves after a client tick and before the network
    // tick that follows it.
    Pass(110);
    EXPECT_TRUE(timing.RunTicks(targets));
    EXPECT_EQ(targets.calls, "SNCMNSNCMN");
    EXPECT_EQ(targets.camera, (std::vector<float>{1.0f, 1.0f}));
}

TEST_F(LoopTimingTest, FailingTickStopsTheTickingAndKeepsItsTime) {
    struct SRow {
        const char* name;
        bool serverSucceeds;
        bool clientSucceeds;
        const char* calls;
        uint32_t serverAccount;
        uint32_t clientAccount;
    };
    // A tick's 55 ms are taken only when it succeeds. If the server fails, both accounts keep 110;
    // if the client fails, the server has already paid for its tick and holds 55. Neither failure
    // is followed by a network tick or a camera move.
    const SRow rows[] = {
        {"server fails", false, true, "S", 110, 110},
        {"client fails", true, false, "SNC", 55, 110},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        platform::CSteppedClock ownClock;
        CLoopTiming ownTiming(ownClock, tickLength);
        CRecordingTargets ownTargets;
        ownTargets.serverSucceeds = row.serverSucceeds;
        ownTargets.clientSucceeds = row.clientSucceeds;
        ownTiming.FillAccounts(110, true);
        EXPECT_FALSE(ownTiming.RunTicks(ownTargets));
        EXPECT_EQ(ownTargets.calls, row.calls);
        EXPECT_TRUE(ownTargets.camera.empty());
        EXPECT_EQ(ownTiming.GetServerAccount(), row.serverAccount);
        EXPECT_EQ(ownTiming.GetClientAccount(), row.clientAccount);
    }
}

TEST_F(LoopTimingTest, FastGameSpeedTicksAt27AndMovesTheCameraBy27Of55) {
    // Not enough for a tick at 55 ms, but exactly two for each side once the length is 27.
    Pass(54);
    tickLength = kFastTickLength; // the battle screen switches while the accounts are full
    EXPECT_TRUE(timing.RunTicks(targets));
    EXPECT_EQ(targets.calls, "SNCMNSNCMN");
    EXPECT_EQ(targets.camera, (std::vector<float>{27.0f / 55.0f, 27.0f / 55.0f}));
    EXPECT_EQ(timing.GetServerAccount(), 0u);
    EXPECT_FLOAT_EQ(timing.GetDrawFraction(), 0.0f);
}

TEST_F(LoopTimingTest, CameraAdvancesByRealTimeATickAtATime) {
    struct SRow {
        const char* name;
        uint32_t tickLength;
        uint32_t step;
        std::vector<float> advances;
    };
    // The step is cut into tick lengths plus a remainder, each divided by 55 even at fast speed:
    // 60 ms at 27 gives 27, 27 and 6. A step of 0 still gives one advance, of 0.
    const SRow rows[] = {
        {"five ticks", 55, 275, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {"one tick and a part", 55, 100, {1.0f, 45.0f / 55.0f}},
        {"part of a tick", 55, 16, {16.0f / 55.0f}},
        {"nothing", 55, 0, {0.0f}},
        {"fast speed", 27, 60, {27.0f / 55.0f, 27.0f / 55.0f, 6.0f / 55.0f}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        tickLength = row.tickLength;
        EXPECT_EQ(timing.CameraAdvances(row.step), row.advances);
    }
}

TEST_F(LoopTimingTest, CapturedFramesAccountAFixedStep) {
    // While capturing, the step is 1000 / 15 rounded to 67, whatever time has passed. The
    // five-tick cap does not apply either, as the 1000 ms step below shows.
    timing.SetCapture(true, 15);
    EXPECT_EQ(timing.ComputeStep(10000), 67u);
    EXPECT_EQ(timing.ComputeStep(0), 67u);
    timing.SetCapture(true, 0);
    EXPECT_EQ(timing.ComputeStep(5), 1000u) << "a frame rate of 0 counts as 1";
    timing.SetCapture(false, 15);
    EXPECT_EQ(timing.ComputeStep(10), 10u);
}

TEST_F(LoopTimingTest, SpeedLogWritesToTheNetChannel) {
    CLogCapture log;
    struct SRow {
        const char* name;
        bool speedLog;
        int32_t filter;
        std::vector<std::string> lines;
    };
    // With nothing in the client account the draw fraction is 0, so 4 pending updates are a
    // balance of exactly 4 and a speed of 1.1.
    const SRow rows[] = {
        {"log on, net shown", true, LogCategoryNet, {"Client speed = 1.1 balance = 4\n"}},
        {"log off", false, LogCategoryNet, {}},
        {"net filtered out", true, LogCategoryRpg, {}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        log.received.clear();
        SetLogFilter(row.filter);
        timing.SetSpeedLog(row.speedLog);
        timing.RebalanceClientSpeed(4);
        EXPECT_EQ(log.received, row.lines);
    }
}

TEST_F(LoopTimingTest, WaitTimeEndsExactlyWhenTheNextTickIsDue) {
    struct SRow {
        const char* name;
        uint32_t filled;
        int32_t pending;
        bool clientCanTick;
    };
    // The filled % 11 part is added after rebalancing, so it runs at the new speed and can leave a
    // fraction in the client account. In "client held back" the server stands at 47 and must wait
    // 8 ms; the client, at about 48.3 with speed 1.19, would be due after 6 but is not counted.
    const SRow rows[] = {
        {"speed 1", 20, 1, true},           {"client faster", 3, 3, true}, {"client slower", 30, 0, true},
        {"client held back", 40, 9, false}, {"fraction held", 7, 2, true},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        platform::CSteppedClock ownClock;
        CLoopTiming state(ownClock, tickLength);
        state.FillAccounts(row.filled, true);
        state.RebalanceClientSpeed(row.pending);
        state.FillAccounts(row.filled % 11, true);
        const uint32_t wait = state.GetWaitTime(row.clientCanTick);
        // Also keeps wait - 1 below from wrapping around.
        ASSERT_GT(wait, 0u);
        const auto due = [&](const CLoopTiming& t) {
            return t.IsServerTickDue() || (row.clientCanTick && t.IsClientTickDue());
        };
        // Filling copies leaves state as it was, so both start from the same accounts: the full
        // wait must make a tick due, and one millisecond less must not.
        CLoopTiming longer = state;
        longer.FillAccounts(wait, true);
        EXPECT_TRUE(due(longer));
        CLoopTiming shorter = state;
        shorter.FillAccounts(wait - 1, true);
        EXPECT_FALSE(due(shorter));
    }
    Pass(55);
    EXPECT_EQ(timing.GetWaitTime(true), 0u) << "a tick is due now";
}

TEST_F(LoopTimingTest, WaitingLoopNeitherSpinsNorLosesTicks) {
    // An idle loop that waits as told: each pass either ticks or waits, and
    // over ten seconds the server runs one tick per 55 ms.
    platform::CWakeEvent wake;
    const uint32_t start = clock.Now();
    int serverTicks = 0;
    int passes = 0;
    for (;;) {
        ++passes;
        // Pass is not used here because it advances the clock itself; in this loop only the wait
        // moves time on.
        timing.FillAccounts(timing.ComputeStep(timing.ReadElapsed()), true);
        targets.calls.clear();
        ASSERT_TRUE(timing.RunTicks(targets));
        serverTicks += static_cast<int>(std::count(targets.calls.begin(), targets.calls.end(), 'S'));
        // After the ticks the draw fraction is below 1, so one pending update gives a balance
        // between 0 and 1 and the speed stays 1; both sides then fall due together.
        timing.RebalanceClientSpeed(1);
        if (clock.Now() - start >= 10000)
            break;
        const uint32_t wait = timing.GetWaitTime(targets.clientCanTick);
        ASSERT_GT(wait, 0u) << "after its ticks a pass has nothing due";
        clock.WaitUntil(clock.Now() + wait, wake);
    }
    // Holds only if no time is lost between passes: waits of at most one tick length stay well
    // under the five-tick cap.
    EXPECT_EQ(serverTicks, static_cast<int>((clock.Now() - start) / 55));
    // Allows about two passes for each 55 ms tick, 365 in all; a loop that woke every millisecond
    // would need thousands.
    EXPECT_LE(passes, 2 * 10000 / 55 + 2);
}

} // namespace
