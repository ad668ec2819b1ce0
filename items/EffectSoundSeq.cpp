/*
 * Plays a chain of samples at an effect's place and keeps it there while the effect moves. Read or
 * ReadUpdate fill the lead-in and file names, Start passes the sample list from GetSamples
 * together with a chooser from MakeChooser, and the sound output asks the chooser for an index
 * whenever it needs the next sample. List and chooser must agree on positions, since the lead-in,
 * when present, takes index 0 and pushes the files up by one.
 */
#include "items/EffectSoundSeq.h"

#include "core/IsaacRandom.h"
#include "net/Stream.h"
#include "net/StreamVector.h"
#include "world/World.h"

#include <utility>

namespace {

// The priority of a high-priority sequence over every ordinary sample.
constexpr int32_t kHighPriority = 1000;
// File counts a sequence picks among at random; any other count loops one sample.
constexpr size_t kFewestRandomFiles = 2;
constexpr size_t kMostRandomFiles = 5;

// Counts 2 to 5 give true; 0, 1 and 6 give false.
bool PicksAtRandom(size_t fileCount) {
    return fileCount >= kFewestRandomFiles && fileCount <= kMostRandomFiles;
}

} // namespace

void CEffectSoundSeq::Reset() {
    CEffect::Reset();
    StopSequence();
    leadIn.clear();
    fileNames.clear();
    minimumRadius = 0.0f;
    maximumRadius = 0.0f;
    highPriority = 0;
}

// Clears the handle with the player, so a second call, or one before a start, does nothing.
void CEffectSoundSeq::StopSequence() {
    if (sounds && sequenceHandle != -1)
        sounds->StopSoundSequence(sequenceHandle);
    sounds = nullptr;
    sequenceHandle = -1;
}

int CEffectSoundSeq::Segment() {
    if (moving) {
        MoveBy(velocity);
        if (sounds && sequenceHandle != -1)
            sounds->MoveSoundSequence(sequenceHandle, localPosition, minimumRadius, maximumRadius);
    }
    return 1;
}

std::vector<std::string> CEffectSoundSeq::GetSamples() const {
    std::vector<std::string> samples;
    if (!leadIn.empty())
        samples.push_back(leadIn);
    samples.insert(samples.end(), fileNames.begin(), fileNames.end());
    return samples;
}

// The returned function gets the number of samples played so far and gives an index into
// GetSamples, with kLoopSample added when that sample is to repeat. It keeps its own count and
// draw, because it is called after this method has returned.
CPositionalSoundPlayer::SampleChooser CEffectSoundSeq::MakeChooser(bool hasLeadIn, size_t fileCount,
                                                                   std::function<uint32_t()> draw) {
    constexpr int32_t kLoop = CPositionalSoundPlayer::kLoopSample;
    const auto count = static_cast<uint32_t>(fileCount);
    if (hasLeadIn)
        return [count, draw = std::move(draw)](int32_t played) -> int32_t {
            if (!PicksAtRandom(count) && count != 1)
                return kLoop; // the lead-in, looping, from the start
            if (played == 0)
                return 0;
            // Index 1 is the one file, since the lead-in holds 0.
            if (count == 1)
                return kLoop | 1;
            // With three files a draw of 7 gives 7 % 3 = 1, so index 2, the second file; the
            // lead-in is never drawn again.
            return 1 + static_cast<int32_t>(draw() % count);
        };
    return [count, draw = std::move(draw)](int32_t /*played*/) -> int32_t {
        // kLoop alone means index 0, here the first file.
        if (!PicksAtRandom(count))
            return kLoop;
        return static_cast<int32_t>(draw() % count);
    };
}

void CEffectSoundSeq::Start(int32_t existing) {
    if (existing != 0) {
        if (sounds && sequenceHandle != -1)
            sounds->MoveSoundSequence(sequenceHandle, localPosition, minimumRadius, maximumRadius);
        return;
    }
    CWorld* world = GetWorld();
    CPositionalSoundPlayer* player = world ? world->GetPositionalSoundPlayer() : nullptr;
    if (!player)
        return;
    // A second arrival replaces the sequence instead of leaving one behind.
    StopSequence();
    sounds = player;
    sequenceHandle = sounds->StartSoundSequence(GetSamples(), highPriority != 0 ? kHighPriority : 0, localPosition,
                                                minimumRadius, maximumRadius,
                                                MakeChooser(!leadIn.empty(), fileNames.size(),
                                                            [] { return GetIsaacRandom().Next(); }));
}

void CEffectSoundSeq::WriteUpdate(CDeltaStream& stream) {
    stream.WritePosition(localPosition);
    stream.WriteString(leadIn);
    // The count goes ahead of the names so ReadUpdate knows how many to take.
    const auto count = static_cast<int32_t>(fileNames.size());
    stream.Write(&count, 4);
    for (const std::string& name : fileNames)
        stream.WriteString(name);
    stream.WriteHalfFloat(minimumRadius);
    stream.WriteHalfFloat(maximumRadius);
    stream.WriteHalfVector(velocity);
    stream.Write(&highPriority, 1);
}

int32_t CEffectSoundSeq::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CVector3 position;
    stream.ReadPosition(position);
    stream.ReadString(leadIn);
    int32_t count = 0;
    stream.Read(&count, 4);
    ReadUpdateNames(stream, count, fileNames);
    minimumRadius = stream.ReadHalfFloat();
    maximumRadius = stream.ReadHalfFloat();
    stream.ReadHalfVector(velocity);
    stream.Read(&highPriority, 1);
    RecomputeMoving();
    return FinishRead(existing, stream, position);
}

void CEffectSoundSeq::Write(CStream& stream) {
    WriteVector(stream, localPosition);
    WriteVector(stream, velocity);
    // The size plus one takes in the closing NUL: a lead-in of four characters is written as five
    // bytes, and an empty one as a single NUL.
    stream.Write(leadIn.c_str(), static_cast<int32_t>(leadIn.size()) + 1);
    WriteSavedNames(stream, fileNames);
    stream.WriteFloat(minimumRadius);
    stream.WriteFloat(maximumRadius);
    stream.WriteUInt8(highPriority);
}

bool CEffectSoundSeq::Read(CStream& stream) {
    const CVector3 position = ReadVector(stream);
    // The saved record has velocity straight after position, unlike the update, where it follows
    // the radii.
    const CVector3 readVelocity = ReadVector(stream);
    std::string readLeadIn = CStream::ReadString(stream);
    std::vector<std::string> names;
    if (!ReadSavedNames(stream, names))
        return false;
    const float minimum = stream.ReadFloat();
    const float maximum = stream.ReadFloat();
    uint8_t readPriority = highPriority;
    if (stream.dataVersion >= kPriorityVersion)
        readPriority = stream.ReadUInt8();
    // Fields change only after this check, so a failed read leaves the effect as it was.
    if (!stream.good)
        return false;
    SetPosition(position);
    velocity = readVelocity;
    RecomputeMoving();
    leadIn = std::move(readLeadIn);
    fileNames = std::move(names);
    minimumRadius = minimum;
    maximumRadius = maximum;
    highPriority = readPriority;
    return true;
}
