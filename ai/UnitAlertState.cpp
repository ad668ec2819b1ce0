#include "ai/UnitAlertState.h"

#include "net/Stream.h"

void CUnitAlertState::Tick() {
    if (level <= 0) {
        ticks = 0;
        return;
    }
    if (++ticks >= kDecayTicks) {
        --level;
        ticks = 0;
    }
}

void CUnitAlertState::Raise(int32_t value) {
    if (level >= value)
        return;
    level = value;
    ticks = 0;
}

void CUnitAlertState::Write(CStream& stream) const {
    stream.WriteInt32(level);
    stream.WriteInt32(ticks);
}

bool CUnitAlertState::Read(CStream& stream) {
    const int32_t readLevel = stream.ReadInt32();
    const int32_t readTicks = stream.ReadInt32();
    if (!stream.good || readTicks < 0 || readTicks >= kDecayTicks) {
        Clear();
        return false;
    }
    level = readLevel;
    ticks = readTicks;
    return true;
}
