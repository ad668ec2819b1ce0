/*
 * Keeps two balances of unspent milliseconds, the server's at real speed and the client's scaled
 * by clientSpeed, and spends them in whole ticks. A clock difference from ReadElapsed is limited
 * by ComputeStep, added by FillAccounts and spent by RunTicks. The speed RebalanceClientSpeed sets
 * takes effect at the next FillAccounts. GetWaitTime predicts when that sum reaches a tick, so a
 * change to the rounding in one needs the same change in the other.
 */
#include "app/LoopTiming.h"

#include "app/LogChannel.h"

#include <algorithm>
#include <cmath>

uint32_t TickLength = kNormalTickLength;

CLoopTiming::CLoopTiming(platform::CClock& timer, const uint32_t& tickLength)
    : clock(timer), tickLengthRef(tickLength) {}

uint32_t CLoopTiming::ReadElapsed() {
    const uint32_t now = clock.Now();
    // Without this the first reading would count the clock's whole value as elapsed time.
    if (!started) {
        previousStamp = now;
        started = true;
    }
    // Unsigned subtraction stays right when the timer wraps: from 0xFFFFFFF0 to 0x10 gives 32.
    const uint32_t elapsed = now - previousStamp;
    previousStamp = now;
    return elapsed;
}

uint32_t CLoopTiming::ComputeStep(uint32_t elapsed) const {
    // A clock that steps back 5 ms yields 0xFFFFFFFB here, which would otherwise be cut to a full
    // five ticks.
    if (elapsed > kBackwardsElapsed)
        elapsed = 0;
    if (captureOn) {
        const uint32_t fps = static_cast<uint32_t>(captureFps);
        // Integer division rounded up: at 15 frames per second, 1014 / 15 gives 67 ms.
        return (1000 + fps - 1) / fps;
    }
    return std::min(elapsed, kStepTicks * GetTickLength());
}

void CLoopTiming::FillAccounts(uint32_t step, bool clientLoggedIn) {
    serverAccount += step;
    if (!clientLoggedIn)
        clientSpeed = 1.0f;
    // Whole milliseconds stay what the loop sees; the rest carries over to the
    // next pass instead of being cut off.
    const double total = static_cast<double>(step) * static_cast<double>(clientSpeed) +
                         static_cast<double>(clientAccount) + clientFraction;
    // At speed 0.1 a 16 ms step adds about 1.6: 1 goes to the account and 0.6 waits for the next
    // pass.
    const double whole = std::trunc(total);
    // Compared as a double, before the cast, because converting a value too large for uint32_t is
    // undefined.
    if (whole > static_cast<double>(kClientAccountLimit)) {
        clientAccount = 0;
        clientFraction = 0.0;
    } else {
        clientAccount = static_cast<uint32_t>(whole);
        clientFraction = total - whole;
    }
}

// Call only while a client tick is due; with less than a tick in the account the unsigned
// subtraction would wrap. Returns 1 at 55 ms and about 0.49 at 27 ms.
float CLoopTiming::ConsumeClientTick() {
    const uint32_t tick = GetTickLength();
    clientAccount -= tick;
    return static_cast<float>(tick) / static_cast<float>(kNormalTickLength);
}

bool CLoopTiming::RunTicks(CTickTargets& targets) {
    // A round runs at most one tick of each world, so the two alternate while both are due. A tick
    // is taken from its account after its segment succeeds, so a failed one remains due. A client
    // that may not tick keeps its time for later.
    for (;;) {
        bool ticked = false;
        if (IsServerTickDue()) {
            if (!targets.ServerSegment())
                return false;
            ConsumeServerTick();
            targets.NetworkTick();
            ticked = true;
        }
        if (IsClientTickDue() && targets.ClientCanTick()) {
            if (!targets.ClientSegment())
                return false;
            targets.CameraUpdate(ConsumeClientTick());
            targets.NetworkTick();
            ticked = true;
        }
        if (!ticked)
            return true;
    }
}

float CLoopTiming::GetDrawFraction() const {
    return static_cast<float>(clientAccount) / static_cast<float>(GetTickLength());
}

// Balances from 0 to 1 give speed 1, and both curves meet that value at their ends. A balance of
// -1 gives about 0.905, and 4 gives 1 + 0.1 * (2 - 1) = 1.1. The lower limit also keeps the
// division in GetWaitTime away from zero.
float CLoopTiming::ClientSpeedForBalance(float balance) {
    float speed = 1.0f;
    if (balance < 0.0f)
        speed = static_cast<float>(std::exp(0.1 * static_cast<double>(balance)));
    else if (balance > 1.0f)
        speed = static_cast<float>(1.0 + 0.1 * (std::sqrt(static_cast<double>(balance)) - 1.0));
    speed = std::max(speed, kMinClientSpeed);
    speed = std::min(speed, kMaxClientSpeed);
    return speed;
}

float CLoopTiming::RebalanceClientSpeed(int32_t pendingUpdates) {
    // With nothing pending and the client half a tick in, the balance is -0.5 and the speed drops
    // to about 0.95.
    const float balance = static_cast<float>(pendingUpdates) - GetDrawFraction();
    clientSpeed = ClientSpeedForBalance(balance);
    if (speedLog)
        Log(ELogChannel::Net) << "Client speed = " << clientSpeed << " balance = " << balance << std::endl;
    return clientSpeed;
}

std::vector<float> CLoopTiming::CameraAdvances(uint32_t step) const {
    const uint32_t tick = GetTickLength();
    const float perTick = static_cast<float>(tick) / static_cast<float>(kNormalTickLength);
    std::vector<float> advances;
    // Strictly greater, so a step of exactly one tick becomes the final entry, with no zero after
    // it. A step of 120 at 55 ms gives 1, 1 and about 0.18; a step of 0 gives a single 0.
    while (step > tick) {
        advances.push_back(perTick);
        step -= tick;
    }
    advances.push_back(static_cast<float>(step) / static_cast<float>(kNormalTickLength));
    return advances;
}

uint32_t CLoopTiming::GetWaitTime(bool clientCanTick) const {
    if (captureOn)
        return 0;
    const uint32_t tick = GetTickLength();
    // A longer wait would be cut to five ticks by the step anyway.
    uint32_t wait = kStepTicks * tick;
    if (IsServerTickDue())
        return 0;
    // Cannot wrap, since the check above returned if the account held a tick.
    wait = std::min(wait, tick - serverAccount);
    if (clientCanTick) {
        const double held = static_cast<double>(clientAccount) + clientFraction;
        if (held >= static_cast<double>(tick))
            return 0;
        // The same arithmetic as FillAccounts, so the wait ends on the pass that makes the tick due.
        const double speed = static_cast<double>(clientSpeed);
        // With 50.5 ms held at speed 0.5, a 55 ms tick needs 4.5 / 0.5 = 9 ms. Rounding in the
        // division can leave the result a millisecond short, which the loop below makes up.
        double needed = std::ceil((static_cast<double>(tick) - held) / speed);
        while (std::trunc(needed * speed + static_cast<double>(clientAccount) + clientFraction) <
               static_cast<double>(tick))
            needed += 1.0;
        wait = static_cast<uint32_t>(std::min(static_cast<double>(wait), needed));
    }
    return wait;
}

void CLoopTiming::SetCapture(bool on, int32_t framesPerSecond) {
    captureOn = on;
    // A frame rate below 1 from the settings would divide by zero.
    captureFps = std::max(framesPerSecond, 1);
}
