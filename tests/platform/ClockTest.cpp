/*
 * Checks a 32-bit millisecond clock that wraps: first the bare deadline arithmetic, then a clock
 * that moves only by Advance or by waiting, then the real one. WaitUntil takes a deadline and a
 * wake event; it returns true when a signal ended the wait, using that signal up, and false when
 * the deadline did.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Clock, TimeUntilCountsInWrappingMilliseconds) {
    struct SRow {
        const char* name;
        uint32_t now;
        uint32_t deadline;
        uint32_t left;
    };
    // The difference is taken modulo 2^32, and a huge one means the deadline is behind: 0x10 -
    // 0xFFFFFFF0 leaves 0x20, while 155 - 160 gives 0xFFFFFFFB and so 0.
    const SRow rows[] = {
        {"ahead", 100, 155, 55},
        {"reached", 155, 155, 0},
        {"passed", 160, 155, 0},
        {"across the wrap", 0xFFFFFFF0u, 0x10, 0x20},
        {"passed across the wrap", 0x10, 0xFFFFFFF0u, 0},
        {"largest wait", 0, 0x7FFFFFFFu, 0x7FFFFFFFu},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::TimeUntil(row.now, row.deadline), row.left);
    }
}

TEST(Clock, SteppedClockMovesOnlyWhenTold) {
    platform::CSteppedClock clock(0xFFFFFFF0u);
    platform::CWakeEvent wake;
    EXPECT_EQ(clock.Now(), 0xFFFFFFF0u);
    clock.Advance(0x20);
    EXPECT_EQ(clock.Now(), 0x10u);
    EXPECT_FALSE(clock.WaitUntil(0x50, wake));
    EXPECT_EQ(clock.Now(), 0x50u) << "a wait jumps to its deadline";
    EXPECT_FALSE(clock.WaitUntil(0x40, wake));
    EXPECT_EQ(clock.Now(), 0x50u) << "a passed deadline does not move the clock back";
    wake.Signal();
    EXPECT_TRUE(clock.WaitUntil(0x90, wake));
    EXPECT_EQ(clock.Now(), 0x50u) << "a signal ends the wait at once";
    EXPECT_FALSE(wake.Consume()) << "the wait consumed the signal";
}

TEST(Clock, WakeEventResetsWhenTaken) {
    platform::CWakeEvent wake;
    EXPECT_FALSE(wake.Consume());
    wake.Signal();
    // The event is a flag, not a counter: two signals are taken as one.
    wake.Signal();
    EXPECT_TRUE(wake.Consume());
    EXPECT_FALSE(wake.Consume());
    EXPECT_FALSE(wake.WaitFor(0));
}

TEST(Clock, RealClockWaitsUntilTheDeadline) {
    platform::CRealClock clock;
    platform::CWakeEvent wake;
    const uint32_t start = clock.Now();
    EXPECT_FALSE(clock.WaitUntil(start + 30, wake));
    const uint32_t waited = clock.Now() - start;
    EXPECT_GE(waited, 30u);
    EXPECT_LT(waited, 5000u);
}

TEST(Clock, RealClockWaitEndsWhenSignalledFromAnotherThread) {
    platform::CRealClock clock;
    platform::CWakeEvent wake;
    const uint32_t start = clock.Now();
    std::thread signaller([&wake] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wake.Signal();
    });
    // The deadline lies 20 seconds off, so a return within 10 can only come from the signal.
    EXPECT_TRUE(clock.WaitUntil(start + 20000, wake));
    signaller.join();
    EXPECT_LT(clock.Now() - start, 10000u);
}

} // namespace
