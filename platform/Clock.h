#pragma once

// The millisecond clock the main loop measures real time with, and the event
// it waits on between passes.
//
// Now() answers unsigned 32-bit milliseconds that wrap after about 49.7 days,
// like the timer the loop's accounting was written for; callers subtract two
// readings in unsigned arithmetic and never compare them directly. The real
// clock runs on the monotonic system clock; tests use CSteppedClock, which only
// moves when told to. Game code never reads a clock: the shell reads it and
// hands the time on.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace platform {

// An auto-reset wake-up signal: Signal() may come from any thread (the message
// queue, the network); one waiter consumes it.
class CWakeEvent {
public:
    void Signal();

    // Takes a pending signal without waiting; true when there was one.
    bool Consume();

    // Waits up to the given milliseconds for a signal and consumes it; true when signalled.
    bool WaitFor(uint32_t milliseconds);

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool signalled = false;
};

class CClock {
public:
    virtual ~CClock() = default;

    virtual uint32_t Now() = 0;

    // Blocks until the clock reaches the deadline (a value of Now(), wrapping)
    // or the event is signalled. True when the event woke it; a deadline that
    // has passed returns at once.
    virtual bool WaitUntil(uint32_t deadline, CWakeEvent& wake) = 0;
};

// Milliseconds since an arbitrary start on the monotonic clock, cut to 32 bits.
class CRealClock : public CClock {
public:
    uint32_t Now() override;
    bool WaitUntil(uint32_t deadline, CWakeEvent& wake) override;
};

// A clock for tests: it stands still until Advance or Set moves it, and a wait
// jumps straight to its deadline unless the event is already signalled. The
// test's thread moves it; the program's helper threads (cursor, music) may
// read it at the same time.
class CSteppedClock : public CClock {
public:
    explicit CSteppedClock(uint32_t start = 0) : now(start) {}

    uint32_t Now() override { return now.load(std::memory_order_relaxed); }
    bool WaitUntil(uint32_t deadline, CWakeEvent& wake) override;

    void Advance(uint32_t milliseconds) { now.fetch_add(milliseconds, std::memory_order_relaxed); }
    void Set(uint32_t milliseconds) { now.store(milliseconds, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> now;
};

// The clock that paces everything the player sees and hears besides the
// loop's ticks: frame times, fades, the cursor's, figures' and menus'
// animations, flying numbers, sounds, music and movies. It is one object for
// the whole run that reads, at each reading, the clock the shell set (the
// loop's own), or the real clock while none is set. So a loop run on a
// stepped clock steps all of them with it, and two runs of the same input
// see the same times; a part that read a real clock of its own would see the
// speed of the machine instead.
CClock& ProgramClock();
// The shell sets the clock its loop runs on, and null when the loop ends; the
// clock must outlive the setting. Safe against readers on other threads.
void SetProgramClock(CClock* clock);

// Milliseconds from now until the deadline, 0 when it has passed. Readings
// more than half the 32-bit range apart count as passed.
uint32_t TimeUntil(uint32_t now, uint32_t deadline);

// The local wall-clock time of day, for what the player sees as "now" (the
// main menu's sky). Only the shell and the game session's menu zone read it.
struct SLocalTimeOfDay {
    int32_t hour = 0;   // 0..23
    int32_t minute = 0; // 0..59
};
SLocalTimeOfDay GetLocalTimeOfDay();
// Tests fix the answer of GetLocalTimeOfDay; an empty value goes back to the real clock.
void SetLocalTimeOfDayOverride(std::optional<SLocalTimeOfDay> value);

} // namespace platform
