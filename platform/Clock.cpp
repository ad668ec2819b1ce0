/*
 * Keeps time as wrapping 32-bit milliseconds and lets a loop sleep until a deadline or a wake-up
 * signal, whichever comes first. A real wait measures what is left with TimeUntil and sleeps on
 * the event's condition variable; the stepped clock moves its own time instead of sleeping.
 * Callers of ProgramClock() are forwarded on each call to the clock given to SetProgramClock, or
 * to a real one while none is set.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>

namespace platform {

void CWakeEvent::Signal() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        signalled = true;
    }
    condition.notify_one();
}

bool CWakeEvent::Consume() {
    std::lock_guard<std::mutex> lock(mutex);
    const bool was = signalled;
    signalled = false;
    return was;
}

bool CWakeEvent::WaitFor(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate catches a signal that came before the wait began and ignores spurious
    // wake-ups.
    const bool woke = condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled; });
    signalled = false;
    return woke;
}

uint32_t TimeUntil(uint32_t now, uint32_t deadline) {
    // Unsigned subtraction survives the wrap: now 0xFFFFFFF0 and deadline 0x10 leave 0x20, 32 ms.
    // A deadline 5 ms past gives 0xFFFFFFFB, in the upper half, and so counts as 0.
    const uint32_t left = deadline - now;
    return left >= 0x80000000u ? 0 : left;
}

uint32_t CRealClock::Now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool CRealClock::WaitUntil(uint32_t deadline, CWakeEvent& wake) {
    // A condition variable may return a little early; keep waiting until the
    // clock itself has reached the deadline.
    for (;;) {
        const uint32_t left = TimeUntil(Now(), deadline);
        if (left == 0)
            return wake.Consume();
        if (wake.WaitFor(left))
            return true;
    }
}

namespace {
std::optional<SLocalTimeOfDay> localTimeOverride;
}

SLocalTimeOfDay GetLocalTimeOfDay() {
    if (localTimeOverride)
        return *localTimeOverride;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return {};
    return {local.tm_hour, local.tm_min};
}

void SetLocalTimeOfDayOverride(std::optional<SLocalTimeOfDay> value) {
    localTimeOverride = value;
}

bool CSteppedClock::WaitUntil(uint32_t deadline, CWakeEvent& wake) {
    if (wake.Consume())
        return true;
    Advance(TimeUntil(Now(), deadline));
    return false;
}

namespace {

std::atomic<CClock*> programClock{nullptr};

// Reads the program's clock of the moment: holders keep this one object and
// never a clock that a loop may take away again.
class CProgramClock final : public CClock {
public:
    uint32_t Now() override { return Current().Now(); }
    bool WaitUntil(uint32_t deadline, CWakeEvent& wake) override { return Current().WaitUntil(deadline, wake); }

private:
    CClock& Current() {
        CClock* set = programClock.load(std::memory_order_acquire);
        return set != nullptr ? *set : real;
    }

    CRealClock real;
};

} // namespace

CClock& ProgramClock() {
    static CProgramClock clock;
    return clock;
}

void SetProgramClock(CClock* clock) {
    // Pairs with the acquire load in Current(), so a reader that sees the pointer also sees the
    // clock behind it fully built.
    programClock.store(clock, std::memory_order_release);
}

} // namespace platform
