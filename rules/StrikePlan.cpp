/*
 * Resets, saves and loads a planned strike. The saved form has no field names, so Write and Read
 * must keep the same order and widths. Write stores the direction every time, while Read expects
 * it only from version 72 on.
 */
#include "rules/StrikePlan.h"

#include "net/Stream.h"
#include "net/StreamVector.h"

namespace {
// The first saved-state version that carries the strike's direction.
constexpr int32_t kDirectionVersion = 72;
} // namespace

void CStrikePlan::Reset() {
    sequence.Clear();
    startTick = 0;
    hitTick = 0;
    targetKey = -1;
    // Close to the largest float, so practically no squared distance exceeds it.
    reachSquared = 1e38f;
    castFlag = 0;
    bodyPart = 1;
    calledShot = 0;
    glowKind = 8;
    direction = {};
}

void CStrikePlan::Write(CStream& stream) const {
    sequence.Write(stream);
    stream.WriteInt32(hitTick);
    stream.WriteInt32(targetKey);
    stream.WriteInt32(startTick);
    stream.WriteInt32(bodyPart);
    stream.WriteFloat(reachSquared);
    stream.WriteUInt8(castFlag);
    stream.WriteUInt8(calledShot);
    stream.WriteInt32(glowKind);
    WriteVector(stream, direction);
}

bool CStrikePlan::Read(CStream& stream, int32_t version) {
    // A failed timeline resets the whole plan, since the sequence may be partly read.
    if (!sequence.Read(stream)) {
        Reset();
        return false;
    }
    hitTick = stream.ReadInt32();
    targetKey = stream.ReadInt32();
    startTick = stream.ReadInt32();
    bodyPart = stream.ReadInt32();
    reachSquared = stream.ReadFloat();
    castFlag = stream.ReadUInt8();
    calledShot = stream.ReadUInt8();
    glowKind = stream.ReadInt32();
    // Older states have no direction bytes; reading them would consume the data that follows the
    // plan.
    if (version >= kDirectionVersion)
        direction = ReadVector(stream);
    if (!stream.good) {
        // A cut record must not leave half a plan behind.
        Reset();
        return false;
    }
    return true;
}
