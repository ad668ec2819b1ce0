#pragma once

// CUnitAlertState: how alarmed a unit of the AI is. The level decays by one
// every kDecayTicks ticks; a killing raises it.

#include <cstdint>

class CStream;

class CUnitAlertState {
public:
    static constexpr int32_t kDecayTicks = 100;

    void Clear() {
        level = 0;
        ticks = 0;
    }
    void Tick();
    // Raises the level to `value` when it is lower.
    void Raise(int32_t value);
    void Write(CStream& stream) const;
    bool Read(CStream& stream);

    int32_t level = 0;
    int32_t ticks = 0;
};
