/*
 * Holds a torch's flame, light and sound settings and moves them to and from a save stream. Write
 * and Read use the same field order, so a field added to one has to be added to the other at the
 * same place.
 */
#include "world/TorchSpecific.h"

#include "net/Stream.h"
#include "net/StreamVector.h"

#include <algorithm>
#include <iterator>

int CTorchObjectSpecific::Create() {
    torch = nullptr;
    flameKind = 0;
    soundName.clear();
    flameScale = 1.0f;
    lightRange = 10.0f;
    std::fill(std::begin(lightColor), std::end(lightColor), 1.0f);
    flameOffset = CVector3{};
    lightOffset = CVector3{};
    return 1;
}

void CTorchObjectSpecific::Destroy() {
    // The back pointer is uncounted, so it is cleared without a release.
    torch = nullptr;
    soundName.clear();
}

void CTorchObjectSpecific::SetFlame(int32_t kindCode, const CVector3& offset, float scale) {
    flameKind = kindCode;
    flameOffset = offset;
    flameScale = scale;
}

void CTorchObjectSpecific::SetLight(const CVector3& offset, float range, const float (&color)[4]) {
    lightOffset = offset;
    lightRange = range;
    std::copy(std::begin(color), std::end(color), lightColor);
}

void CTorchObjectSpecific::SetSound(const std::string& name) {
    soundName = name;
}

void CTorchObjectSpecific::Write(CStream& stream) {
    stream.WriteInt32(flameKind);
    // The length includes the terminating NUL, which is the single byte kFixedStateSize counts for
    // the name.
    stream.Write(soundName.c_str(), static_cast<int32_t>(soundName.size() + 1));
    stream.WriteFloat(flameScale);
    stream.WriteFloat(lightRange);
    for (float value : lightColor)
        stream.WriteFloat(value);
    WriteVector(stream, flameOffset);
    WriteVector(stream, lightOffset);
}

// Reads into locals first and tests the stream once after the last field, so a short state leaves
// the old settings whole. The torch pointer is not part of the state and stays as it is.
bool CTorchObjectSpecific::Read(CStream& stream) {
    const int32_t readKind = stream.ReadInt32();
    std::string readSound = CStream::ReadString(stream);
    const float readScale = stream.ReadFloat();
    const float readRange = stream.ReadFloat();
    float readColor[4];
    for (float& value : readColor)
        value = stream.ReadFloat();
    const CVector3 readFlameOffset = ReadVector(stream);
    const CVector3 readLightOffset = ReadVector(stream);
    if (!stream.good)
        return false;
    flameKind = readKind;
    soundName = std::move(readSound);
    flameScale = readScale;
    lightRange = readRange;
    std::copy(std::begin(readColor), std::end(readColor), lightColor);
    flameOffset = readFlameOffset;
    lightOffset = readLightOffset;
    return true;
}
