#include "ai/Motivation.h"

#include "core/BaseObject.h"
#include "net/Stream.h"
#include "net/StreamVector.h"

namespace {

// Gives every field its constructed value. The object itself stays where it
// is with its reference count: holders keep pointing at a live object.
void ResetFields(CMotivationReactive& motivation) {
    motivation.leader.Clear();
    motivation.second.Clear();
    motivation.point = CVector3{};
    motivation.state = 0;
    motivation.flag = 0;
    motivation.leaderKey = -1;
    motivation.secondKey = -1;
}

} // namespace

void CMotivationReactive::ForgetObject(CBaseObject* object) {
    if (!object)
        return;
    if (leader == object)
        leader.Clear();
    if (second == object)
        second.Clear();
}

void CMotivationReactive::Write(CStream& stream) const {
    stream.WriteInt32(leader.GetKey());
    stream.WriteInt32(second.GetKey());
    WriteVector(stream, point);
    stream.WriteInt32(state);
}

bool CMotivationReactive::Read(CStream& stream) {
    // The objects are named by key only; the controller resolves them once
    // the world's objects exist.
    leader.Clear();
    second.Clear();
    const int32_t readLeader = stream.ReadInt32();
    const int32_t readSecond = stream.ReadInt32();
    const CVector3 readPoint = ReadVector(stream);
    const int32_t readState = stream.ReadInt32();
    if (!stream.good)
        return false;
    leaderKey = readLeader;
    secondKey = readSecond;
    point = readPoint;
    state = readState;
    return true;
}

void CMotivationPlayer::ResetInPlace() {
    ResetFields(*this);
}

void CMotivationTamed::ResetInPlace() {
    ResetFields(*this);
}
