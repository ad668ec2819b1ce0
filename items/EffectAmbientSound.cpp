/*
 * Replicates and saves a placed set of sound names with its radii and pauses, and ties it to a
 * slot of the client's sound player. An update fills the fields and ends in Start, which either
 * moves the running slot or opens a new one. The player pointer and the slot number belong
 * together: they are set in Start and cleared in StopAmbientSet, which Reset also uses.
 */
#include "items/EffectAmbientSound.h"

#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/AmbientSoundPlayer.h"
#include "world/World.h"

#include <algorithm>

void CEffectAmbientSound::Reset() {
    CEffect::Reset();
    StopAmbientSet();
    fileNames.clear();
    innerRadius = 0.0f;
    outerRadius = 0.0f;
    shortestPause = 0;
    longestPause = 0;
    ambientSlot = -1;
}

void CEffectAmbientSound::StopAmbientSet() {
    // Clearing both values below makes a second call do nothing, which Reset relies on when it
    // runs twice.
    if (ambientSounds && ambientSlot != -1)
        ambientSounds->StopAmbient(ambientSlot);
    ambientSounds = nullptr;
    ambientSlot = -1;
}

void CEffectAmbientSound::Start(int32_t existing) {
    CWorld* world = GetWorld();
    CAmbientSoundPlayer* player = world ? world->GetAmbientSoundPlayer() : nullptr;
    if (!player)
        return;
    // A known copy that holds no slot falls through and starts its set like a new one. The name
    // list is not passed when a running set is moved.
    if (existing != 0 && ambientSounds && ambientSlot != -1) {
        ambientSounds->SetAmbientPosition(ambientSlot, localPosition, innerRadius, outerRadius, shortestPause,
                                          longestPause);
        return;
    }
    // A second arrival replaces the set instead of leaving a slot behind.
    StopAmbientSet();
    ambientSounds = player;
    ambientSlot =
        ambientSounds->StartAmbient(fileNames, localPosition, innerRadius, outerRadius, shortestPause, longestPause);
}

void CEffectAmbientSound::WriteUpdate(CDeltaStream& stream) {
    stream.WritePosition(localPosition);
    // The limit is applied before the cast: 300 names send 255, whereas a bare cast to one byte
    // would give 44 and drop the rest.
    const auto count = static_cast<uint8_t>(std::min(fileNames.size(), kMaxReplicatedNames));
    stream.Write(&count, 1);
    for (size_t i = 0; i < count; ++i)
        stream.WriteString(fileNames[i]);
    stream.WriteHalfFloat(innerRadius);
    stream.WriteHalfFloat(outerRadius);
    stream.Write(&shortestPause, 4);
    stream.Write(&longestPause, 4);
}

// The fields are read in the order WriteUpdate sends them and go straight into the members, except
// the position, which waits for FinishRead.
int32_t CEffectAmbientSound::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CVector3 position;
    stream.ReadPosition(position);
    uint8_t count = 0;
    stream.Read(&count, 1);
    ReadUpdateNames(stream, count, fileNames);
    innerRadius = stream.ReadHalfFloat();
    outerRadius = stream.ReadHalfFloat();
    stream.Read(&shortestPause, 4);
    stream.Read(&longestPause, 4);
    RecomputeMoving();
    return FinishRead(existing, stream, position);
}

// Saves keep the radii as full floats, unlike the half floats of an update.
void CEffectAmbientSound::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    WriteSavedNames(stream, fileNames);
    stream.WriteFloat(innerRadius);
    stream.WriteFloat(outerRadius);
    stream.WriteInt32(shortestPause);
    stream.WriteInt32(longestPause);
}

bool CEffectAmbientSound::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    std::vector<std::string> names;
    if (!ReadSavedNames(stream, names))
        return false;
    const float inner = stream.ReadFloat();
    const float outer = stream.ReadFloat();
    const int32_t shortest = stream.ReadInt32();
    const int32_t longest = stream.ReadInt32();
    // Everything is read into locals up to here, so a save that ends early leaves the effect
    // unchanged.
    if (!stream.good)
        return false;
    SetPosition(position);
    fileNames = std::move(names);
    innerRadius = inner;
    outerRadius = outer;
    shortestPause = shortest;
    longestPause = longest;
    return true;
}
