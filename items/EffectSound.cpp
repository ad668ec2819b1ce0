/*
 * Ties a positional sample to an effect that may move. SetSoundName, Read or ReadUpdate fill the
 * fields, Start begins the sample on the world's player, and Segment moves it along and decides
 * how long the effect lives. The player and the handle belong together: calls that move or stop
 * the sample are made only when both are set.
 */
#include "items/EffectSound.h"

#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/PositionalSoundPlayer.h"
#include "world/World.h"

#include <algorithm>
#include <cstring>

namespace {

// The priority of a high-priority sample over every ordinary one.
constexpr int32_t kHighPriority = 1000;

} // namespace

void CEffectSound::Reset() {
    CEffect::Reset();
    // A one-shot sample already playing is left to play out.
    if (sounds && soundHandle != -1 && loop != 0)
        sounds->StopPositionalSound(soundHandle);
    // The stop above needs the old loop, handle and player, so they are cleared only after it.
    sounds = nullptr;
    soundName.fill('\0');
    minimumRadius = 0.0f;
    maximumRadius = 0.0f;
    loop = 1;
    highPriority = 0;
    soundHandle = -1;
    firstTick = 1;
}

void CEffectSound::SetSoundName(const std::string& name) {
    soundName.fill('\0');
    // Counts up to the first NUL and at most 255 characters: a name of 300 keeps its first 255,
    // and the fill leaves a NUL after them.
    const size_t length = std::min(std::strlen(name.c_str()), soundName.size() - 1);
    std::memcpy(soundName.data(), name.data(), length);
}

int CEffectSound::Segment() {
    // The old value decides the result: a one-shot sound returns 1 on its first step and 0 on its
    // second, while a looping one returns 1 at every step.
    const uint8_t wasFirst = firstTick;
    firstTick = 0;
    if (moving) {
        MoveBy(velocity);
        if (sounds && soundHandle != -1)
            sounds->MovePositionalSound(soundHandle, localPosition, minimumRadius, maximumRadius);
    }
    return loop != 0 || wasFirst != 0 ? 1 : 0;
}

void CEffectSound::Start(int32_t existing) {
    if (existing != 0) {
        if (sounds && soundHandle != -1)
            sounds->MovePositionalSound(soundHandle, localPosition, minimumRadius, maximumRadius);
        return;
    }
    CWorld* world = GetWorld();
    CPositionalSoundPlayer* player = world ? world->GetPositionalSoundPlayer() : nullptr;
    // A name that arrived empty (too long for its field) plays nothing.
    if (!player || soundName[0] == '\0')
        return;
    // A second arrival replaces a looping sample instead of leaving it to loop for ever.
    if (sounds && soundHandle != -1 && loop != 0)
        sounds->StopPositionalSound(soundHandle);
    sounds = player;
    soundHandle = sounds->StartPositionalSound(soundName.data(), highPriority != 0 ? kHighPriority : 0, localPosition,
                                               minimumRadius, maximumRadius, loop != 0);
}

// ReadUpdate takes these fields in the same order and widths, so both must change together.
void CEffectSound::WriteUpdate(CDeltaStream& stream) {
    stream.WritePosition(localPosition);
    stream.Write(&loop, 4);
    stream.WriteString(soundName.data());
    stream.WriteHalfFloat(minimumRadius);
    stream.WriteHalfFloat(maximumRadius);
    stream.WriteHalfVector(velocity);
    stream.Write(&highPriority, 1);
}

int32_t CEffectSound::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CVector3 position;
    stream.ReadPosition(position);
    stream.Read(&loop, 4);
    // A name too long for the field arrives empty: the sound then does not play.
    stream.ReadStringLimited(soundName.data(), kNameSize - 1);
    minimumRadius = stream.ReadHalfFloat();
    maximumRadius = stream.ReadHalfFloat();
    stream.ReadHalfVector(velocity);
    stream.Read(&highPriority, 1);
    RecomputeMoving();
    return FinishRead(existing, stream, position);
}

void CEffectSound::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    // The whole 256-byte field is written whatever the name's length, so Read can take a fixed
    // size.
    stream.Write(soundName.data(), kNameSize);
    stream.WriteFloat(minimumRadius);
    stream.WriteFloat(maximumRadius);
    WriteVector(stream, velocity);
    stream.WriteInt32(loop);
    stream.WriteUInt8(highPriority);
}

bool CEffectSound::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    std::array<char, kNameSize> name{};
    stream.Read(name.data(), kNameSize);
    // A field filled to its last byte would have no end; this forces one, since soundName is later
    // used as a C string.
    name.back() = '\0';
    const float minimum = stream.ReadFloat();
    const float maximum = stream.ReadFloat();
    const CVector3 readVelocity = ReadVector(stream);
    int32_t readLoop = loop;
    uint8_t readPriority = highPriority;
    // Each field has its own version: data of version 100 has loop but no priority, which then
    // keeps its present value.
    if (stream.dataVersion >= kLoopVersion)
        readLoop = stream.ReadInt32();
    if (stream.dataVersion >= kPriorityVersion)
        readPriority = stream.ReadUInt8();
    if (!stream.good)
        return false;
    SetPosition(position);
    soundName = name;
    minimumRadius = minimum;
    maximumRadius = maximum;
    velocity = readVelocity;
    RecomputeMoving();
    loop = readLoop;
    highPriority = readPriority;
    return true;
}
