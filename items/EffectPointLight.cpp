#include "items/EffectPointLight.h"

#include "net/Stream.h"
#include "net/StreamVector.h"

void CEffectPointLight::Reset() {
    CEffect::Reset();
    colour = {};
    radius = 0.0f;
    lightFlags = 0;
}

int CEffectPointLight::Segment() {
    if (moving)
        MoveBy(velocity);
    return 1;
}

void CEffectPointLight::WriteUpdate(CDeltaStream& stream) {
    stream.WritePosition(localPosition);
    stream.WriteHalfVector(colour);
    stream.WriteHalfFloat(radius);
    stream.WriteHalfVector(velocity);
    stream.Write(&lightFlags, 4);
}

int32_t CEffectPointLight::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CVector3 position;
    stream.ReadPosition(position);
    stream.ReadHalfVector(colour);
    radius = stream.ReadHalfFloat();
    stream.ReadHalfVector(velocity);
    stream.Read(&lightFlags, 4);
    RecomputeMoving();
    return FinishRead(existing, stream, position);
}

void CEffectPointLight::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    WriteVector(stream, colour);
    stream.WriteFloat(radius);
    WriteVector(stream, velocity);
    stream.WriteInt32(lightFlags);
}

bool CEffectPointLight::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    const CVector3 readColour = ReadVector(stream);
    const float readRadius = stream.ReadFloat();
    const CVector3 readVelocity = ReadVector(stream);
    int32_t flagsRead = lightFlags;
    if (stream.dataVersion >= kFlagsVersion)
        flagsRead = stream.ReadInt32();
    if (!stream.good)
        return false;
    SetPosition(position);
    colour = readColour;
    radius = readRadius;
    velocity = readVelocity;
    RecomputeMoving();
    lightFlags = flagsRead;
    return true;
}
