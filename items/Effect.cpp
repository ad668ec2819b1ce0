/*
 * Holds the state effects have in common: place, velocity, change stamp and the delta stream their
 * updates pass through. Create and WriteUpdateForSend bracket the class's WriteUpdate with Begin
 * and End, and ReadUpdateFromStream does the same around ReadUpdate, whose last step is
 * FinishRead, where the client objects are started. SetChanged raises the flag that
 * WriteUpdateForSend lowers. The name list helpers serve both updates and saves.
 */
#include "items/Effect.h"

#include "net/MemoryStream.h"
#include "net/Stream.h"
#include "world/World.h"

#include <utility>

int CEffect::Create() {
    // Dispatches to the class's own Reset, so the fields WriteUpdate encodes below are at their
    // defaults.
    Reset();
    // Both references learn the reset state: a client starts from the same
    // bytes when it makes the effect for record 80.
    delta.Begin(0);
    WriteUpdate(delta);
    delta.End();
    return 1;
}

void CEffect::Destroy() {
    Reset();
}

void CEffect::Reset() {
    SetPosition({});
    delta.referenceA.Reset();
    delta.referenceB.Reset();
    delta.output1.Reset();
    delta.output2.Reset();
    velocity = {};
    moving = 0;
    startTick = 0;
    updateStamp = -1;
}

CVector3 CEffect::GetViewPosition(const CObjectGroup& /*visible*/) {
    return localPosition;
}

void CEffect::SetChanged() {
    flags |= kFlagChanged;
    // Without a world the flag still goes up, but the stamp keeps its old value.
    if (CWorld* world = GetWorld())
        updateStamp = world->updateCounter;
}

void CEffect::SetVelocity(const CVector3& newVelocity) {
    velocity = newVelocity;
    RecomputeMoving();
    SetChanged();
}

void CEffect::SetPosition(const CVector3& point) {
    localPosition = point;
    worldPosition = point;
}

void CEffect::MoveBy(const CVector3& step) {
    localPosition.AddAssign(step);
    worldPosition.AddAssign(step);
}

void CEffect::RecomputeMoving() {
    // The whole chain of tests is the condition, so one non-zero component is enough: (0, 0, -2)
    // gives 1.
    moving = velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f ? 1 : 0;
}

void CEffect::WriteUpdateForSend() {
    delta.Begin(1);
    WriteUpdate(delta);
    delta.End();
    flags &= ~kFlagChanged;
}

int32_t CEffect::ReadUpdateFromStream(int32_t existing, CMemoryStream& input) {
    delta.BeginRead(existing, input);
    // The result is held back so that End closes the stream after a failed read too.
    const int32_t result = ReadUpdate(existing, delta);
    delta.End();
    return result;
}

int32_t CEffect::FinishRead(int32_t existing, CDeltaStream& stream, const CVector3& readPosition) {
    // On failure the position stays as it was, while fields the caller read straight into members
    // are already replaced.
    if (!stream.IsAtEnd())
        return 0;
    SetPosition(readPosition);
    Start(existing);
    return 1;
}

void CEffect::ReadUpdateNames(CDeltaStream& stream, int64_t count, std::vector<std::string>& names) {
    names.clear();
    for (int64_t i = 0; i < count && stream.ReadGood() && stream.ReadBytesLeft() > 0; ++i) {
        std::string name;
        stream.ReadString(name);
        names.push_back(std::move(name));
    }
}

void CEffect::WriteSavedNames(CStream& stream, const std::vector<std::string>& names) {
    // For "a" and "bc" this writes the count 2, then 2 and 3 bytes, as the + 1 takes in each
    // terminator.
    stream.WriteInt32(static_cast<int32_t>(names.size()));
    for (const std::string& name : names)
        stream.Write(name.c_str(), static_cast<int32_t>(name.size()) + 1);
}

bool CEffect::ReadSavedNames(CStream& stream, std::vector<std::string>& names) {
    const int32_t count = stream.ReadInt32();
    // Each name holds at least its terminator.
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
    // Tested before reserve, so a damaged count cannot ask for a huge block: 5 names with 4 bytes
    // left are refused, while 4 could still be empty names.
    if (!stream.good || count < 0 || count > left)
        return false;
    std::vector<std::string> read;
    read.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count && stream.good; ++i)
        read.push_back(CStream::ReadString(stream));
    if (!stream.good)
        return false;
    names = std::move(read);
    return true;
}
