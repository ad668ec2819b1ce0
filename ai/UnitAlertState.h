#pragma once

// CUnitAlertState: the mood changes a unit says aloud. During a tick the AI
// and the motivations request alert levels; the unit's update acknowledges
// the highest of them once (a voice acknowledgement to the players who see
// the unit, and a line on the "unitacks" log channel) and then, for 19
// updates, hands the level to the allied units around it, which stay silent
// for requests up to that level. Saved raw as four int32 in field order.

#include <cstdint>

class CStream;
class CUnitServer;

class CUnitAlertState {
public:
    // Updates during which an acknowledged level is passed on.
    static constexpr int32_t kPassOnUpdates = 20;

    CUnitAlertState() = default;
    void Clear() { *this = CUnitAlertState{}; }
    void Request(int32_t level) {
        if (level > requested)
            requested = level;
    }
    // The per-tick step of the unit whose server half is given.
    void Update(CUnitServer& half);
    void Write(CStream& stream) const;
    // A short record leaves the state unchanged and answers false.
    bool Read(CStream& stream);

    // The acknowledgement code of a level (-1: none) and its log text.
    static int32_t AckCode(int32_t level);
    static const char* LogText(int32_t level);

    int32_t received = 0;
    int32_t requested = 0;
    int32_t active = 0;
    int32_t timer = 0;
};
