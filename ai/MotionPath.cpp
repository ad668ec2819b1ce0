#include "ai/MotionPath.h"

#include "net/Stream.h"

void CMotionPath::Write(CStream& stream) const {
    stream.WriteFloat(speeds[0]);
    stream.WriteFloat(speeds[1]);
    stream.WriteInt32(nodeIndex);
}

void CMotionPath::Read(CStream& stream) {
    speeds[0] = stream.ReadFloat();
    speeds[1] = stream.ReadFloat();
    nodeIndex = stream.ReadInt32();
}
