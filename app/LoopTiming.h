#pragma once

// CLoopTiming: the main loop's real-time accounting.
//
// Each idle pass the loop reads the elapsed time from the clock, caps it at
// five ticks, adds it to the server account and, scaled by the client speed,
// to the client account, then runs world ticks while the accounts hold a whole
// tick. Afterwards it rebalances the client speed from how far the client lags
// behind the server and advances the camera by the real time of the pass.
// The shell owns one instance for the whole run; the worlds and the camera are
// reached through CTickTargets so that the accounting can run without them.
//
// The tick length is read anew at every use from the variable given at
// construction (TickLength for the shell; the battle screen switches it
// between 55 and 27 ms). The client account keeps the fraction of a
// millisecond that whole-millisecond accounting would lose every pass at
// speeds below 1; the whole milliseconds remain what the loop sees. It never
// sleeps: GetWaitTime tells the shell how long it may wait for messages.

#include "platform/Clock.h"

#include <cstdint>
#include <vector>

// Length of one world tick in milliseconds: 55, or 27 while the fast game speed is on.
extern uint32_t TickLength;

inline constexpr uint32_t kNormalTickLength = 55;
inline constexpr uint32_t kFastTickLength = 27;

class CLoopTiming {
public:
    // What one pass of ticks drives: the two worlds, the network and the camera.
    class CTickTargets {
    public:
        virtual ~CTickTargets() = default;
        // One server tick; false when it failed.
        virtual bool ServerSegment() = 0;
        // Whether the client may tick: it has server data waiting or is not logged in.
        virtual bool ClientCanTick() = 0;
        // One client tick; false when it failed.
        virtual bool ClientSegment() = 0;
        virtual void NetworkTick() = 0;
        // Advances the camera by the given time in 55 ms ticks.
        virtual void CameraUpdate(float ticks) = 0;
    };

    static constexpr uint32_t kStepTicks = 5;
    static constexpr uint32_t kBackwardsElapsed = 0x80000000u;
    static constexpr uint32_t kClientAccountLimit = 0x4000000u;
    static constexpr float kMinClientSpeed = 0.1f;
    static constexpr float kMaxClientSpeed = 10.0f;

    explicit CLoopTiming(platform::CClock& timer, const uint32_t& tickLength = TickLength);

    uint32_t GetTickLength() const { return tickLengthRef; }

    // Reads the clock: the milliseconds since the previous reading (0 on the
    // first one). Called every idle pass, also while the game is inactive, so
    // that inactive time never reaches the accounts.
    uint32_t ReadElapsed();

    // The time one pass may account: an elapsed time above 0x80000000 (the
    // timer went backwards) counts as 0, and at most five ticks; while movie
    // frames are captured, the fixed time of one captured frame instead.
    uint32_t ComputeStep(uint32_t elapsed) const;

    // Adds the step to both accounts. Out of a server the client runs at speed
    // 1; a client account above 67108864 ms starts again from 0.
    void FillAccounts(uint32_t step, bool clientLoggedIn);

    bool IsServerTickDue() const { return serverAccount >= GetTickLength(); }
    void ConsumeServerTick() { serverAccount -= GetTickLength(); }
    bool IsClientTickDue() const { return clientAccount >= GetTickLength(); }
    // Takes one tick from the client account; the camera advances by the returned ticks of 55 ms.
    float ConsumeClientTick();

    // Runs ticks while they are due, server first, each followed by a network
    // tick. False when a tick failed: the pass then goes straight to its frame.
    bool RunTicks(CTickTargets& targets);

    // How far the client is into its next tick (0 to 1), for interpolation.
    float GetDrawFraction() const;

    // Sets the client speed from the pending server updates and the draw
    // fraction: slower when the client has caught up, faster when updates pile
    // up, within 0.1 to 10. Writes a line to the net channel when the speed log is on.
    float RebalanceClientSpeed(int32_t pendingUpdates);
    static float ClientSpeedForBalance(float balance);

    // The camera's real-time advance for a step: a tick at a time, then the rest.
    std::vector<float> CameraAdvances(uint32_t step) const;

    // Milliseconds of real time until the next tick is due at the current
    // speed; 0 when one is due now. A client held back waiting for server data
    // does not count (clientCanTick false).
    uint32_t GetWaitTime(bool clientCanTick) const;

    // Movie-frame capture: a pass then accounts ceil(1000 / fps) milliseconds.
    void SetCapture(bool on, int32_t framesPerSecond);
    bool IsCaptureOn() const { return captureOn; }

    void SetSpeedLog(bool on) { speedLog = on; }
    bool IsSpeedLogOn() const { return speedLog; }

    uint32_t GetServerAccount() const { return serverAccount; }
    uint32_t GetClientAccount() const { return clientAccount; }
    // The part of a millisecond the client account holds beyond its whole milliseconds.
    double GetClientAccountFraction() const { return clientFraction; }
    float GetClientSpeed() const { return clientSpeed; }

private:
    platform::CClock& clock;
    const uint32_t& tickLengthRef;
    uint32_t serverAccount = 0;
    uint32_t clientAccount = 0;
    double clientFraction = 0.0;
    float clientSpeed = 1.0f;
    uint32_t previousStamp = 0;
    bool started = false;
    bool speedLog = false;
    bool captureOn = false;
    int32_t captureFps = 15;
};
