// Sound sequences and ambient sets of the sound manager.
//
// Both play series of samples on their own from the per-frame Update: a
// sequence takes its next step once the sample it started has ended (or was
// lost), an ambient set is examined at most every 100 ms and plays a random
// sample of its list when its interval has run out. Neither ever touches a
// channel directly: every sample goes through PlaySound / PlaySound3D, so the
// priorities and the waiting table apply to them like to any other sound.

#include "audio/SoundManager.h"

#include <cmath>
#include <utility>

namespace {

// Sequence handles keep the slot in the low byte.
constexpr int32_t kSlotMask = 0xFF;
constexpr int32_t kSerialShift = 8;
// Serials wrap before serial x 256 leaves the positive range.
constexpr int32_t kSerialMask = 0x7FFFFF;
// Ambient sets are examined no more often than this.
constexpr uint32_t kAmbientPassMs = 100;
// Within this of the outer radius an ambient set is silent.
constexpr double kOuterEdge = 0.001;
// Beyond this stretch of the intervals an ambient set is silent.
constexpr double kMaxStretch = 255.0;
constexpr uint32_t kAmbientChanceStepMs = 100;
constexpr int32_t kAmbientPriority = 1;
constexpr uint32_t kAmbientPanRange = 101;   // pans 0..100
constexpr uint32_t kAmbientVolumeRange = 51; // volumes 50..100
constexpr int32_t kAmbientMinVolume = 50;

} // namespace

void CSoundManager::ResetSequencesAndAmbients() {
    sequenceRandom.Init();
    for (SSequenceSlot& slot : sequences) {
        // The serial survives: a handle kept from before must not name a later sequence.
        const int32_t serial = slot.serial;
        slot = SSequenceSlot{};
        slot.serial = serial;
    }
    for (SAmbientSlot& slot : ambients)
        slot = SAmbientSlot{};
    lastAmbientPass = 0;
}

CSoundManager::SSequenceSlot* CSoundManager::FindSequence(int32_t handle) {
    return const_cast<SSequenceSlot*>(std::as_const(*this).FindSequence(handle));
}

const CSoundManager::SSequenceSlot* CSoundManager::FindSequence(int32_t handle) const {
    if (handle < 0)
        return nullptr;
    const int32_t index = handle & kSlotMask;
    if (index >= kSequenceSlotCount)
        return nullptr;
    const SSequenceSlot& slot = sequences[static_cast<size_t>(index)];
    return slot.inUse && slot.handle == handle ? &slot : nullptr;
}

int32_t CSoundManager::GetSequenceSound(int32_t handle) const {
    const SSequenceSlot* slot = FindSequence(handle);
    return slot ? slot->currentSound : kNoSound;
}

void CSoundManager::FreeSequence(SSequenceSlot& slot) {
    slot.inUse = false;
    slot.handle = kNoSound;
    slot.currentSound = kNoSound;
    slot.callback = nullptr;
}

bool CSoundManager::AdvanceSequence(SSequenceSlot& slot) {
    const auto count = static_cast<int32_t>(slot.names.size());
    SSound3DParams params;
    params.priority = slot.priority;
    params.position = slot.position;
    params.minRadius = slot.minRadius;
    params.maxRadius = slot.maxRadius;
    if (slot.callback) {
        const int32_t asked = slot.remaining++;
        const int32_t next = slot.callback(slot.index, asked);
        if (next < 0)
            return false;
        const int32_t index = next & ~kSequenceLoopBit;
        // A chooser that names no entry of the list ends the sequence rather than reading past it.
        if (index >= count)
            return false;
        slot.index = index;
        params.sampleName = slot.names[static_cast<size_t>(index)];
        params.loop = (next & kSequenceLoopBit) != 0;
        slot.currentSound = PlaySound3D(std::move(params));
        return slot.currentSound != kNoSound;
    }
    if (slot.remaining == 0)
        return false;
    if (slot.random)
        slot.index = static_cast<int32_t>(sequenceRandom.Next() % static_cast<uint32_t>(count));
    params.sampleName = slot.names[static_cast<size_t>(slot.index)];
    slot.currentSound = PlaySound3D(std::move(params));
    if (slot.currentSound == kNoSound)
        return false;
    slot.index = (slot.index + 1) % count;
    if (slot.remaining > 0)
        --slot.remaining;
    return true;
}

int32_t CSoundManager::PlaySequence(const std::vector<std::string>& sampleNames, int32_t priority,
                                    const CVector3& position, float minRadius, float maxRadius, int32_t random,
                                    int32_t repeatCount, SequenceCallback stepCallback) {
    if (!enabled || sampleNames.empty())
        return kNoSound;
    int32_t index = 0;
    while (index < kSequenceSlotCount && sequences[static_cast<size_t>(index)].inUse)
        ++index;
    if (index == kSequenceSlotCount)
        return kNoSound;
    SSequenceSlot& slot = sequences[static_cast<size_t>(index)];
    slot.serial = (slot.serial + 1) & kSerialMask;
    slot.handle = index + (slot.serial << kSerialShift);
    slot.inUse = true;
    slot.names = sampleNames;
    slot.position = position;
    slot.minRadius = minRadius;
    slot.maxRadius = maxRadius;
    slot.random = random != 0;
    slot.remaining = repeatCount;
    slot.priority = priority;
    slot.callback = std::move(stepCallback);
    slot.currentSound = kNoSound;
    slot.index = 0;
    if (slot.callback) {
        slot.remaining = 0;
        slot.index = -1;
    }
    if (!AdvanceSequence(slot)) {
        FreeSequence(slot);
        return kNoSound;
    }
    return slot.handle;
}

void CSoundManager::MoveSequenceSound(const SSequenceSlot& slot) {
    // Moves a playing sample, updates a waiting one and releases an ended one.
    if (slot.currentSound != kNoSound)
        SetSoundPosition(slot.currentSound, slot.position, slot.minRadius, slot.maxRadius);
}

int32_t CSoundManager::MoveSequence(int32_t handle, const CVector3& position) {
    if (!enabled)
        return 0;
    SSequenceSlot* slot = FindSequence(handle);
    if (!slot)
        return 0;
    slot->position = position;
    MoveSequenceSound(*slot);
    return 1;
}

int32_t CSoundManager::SetSequenceParams(int32_t handle, const CVector3& position, float minRadius, float maxRadius,
                                         int32_t repeatCount) {
    if (!enabled)
        return 0;
    SSequenceSlot* slot = FindSequence(handle);
    if (!slot)
        return 0;
    slot->position = position;
    slot->minRadius = minRadius;
    slot->maxRadius = maxRadius;
    slot->remaining = repeatCount;
    MoveSequenceSound(*slot);
    return 1;
}

int32_t CSoundManager::StopSequence(int32_t handle) {
    if (!enabled)
        return kNoSound;
    SSequenceSlot* slot = FindSequence(handle);
    if (!slot)
        return kNoSound;
    const int32_t sound = slot->currentSound;
    FreeSequence(*slot);
    StopSound(sound);
    return kNoSound;
}

int32_t CSoundManager::StartAmbient(const std::vector<std::string>& sampleNames, const CVector3& position,
                                    float innerRadius, float outerRadius, int32_t minInterval, int32_t maxInterval) {
    if (!enabled || sampleNames.empty())
        return kNoSound;
    for (int32_t index = 0; index < kAmbientSlotCount; ++index) {
        SAmbientSlot& slot = ambients[static_cast<size_t>(index)];
        if (slot.inUse)
            continue;
        slot.inUse = true;
        slot.names = sampleNames;
        slot.position = position;
        slot.innerRadius = innerRadius;
        slot.outerRadius = outerRadius;
        slot.minInterval = minInterval;
        slot.maxInterval = maxInterval;
        slot.lastPlay = Now();
        return index;
    }
    return kNoSound;
}

bool CSoundManager::IsAmbientInUse(int32_t slot) const {
    return slot >= 0 && slot < kAmbientSlotCount && ambients[static_cast<size_t>(slot)].inUse;
}

void CSoundManager::SetAmbientPosition(int32_t slot, const CVector3& position, float innerRadius, float outerRadius,
                                       int32_t minInterval, int32_t maxInterval) {
    if (!enabled || !IsAmbientInUse(slot))
        return;
    SAmbientSlot& ambient = ambients[static_cast<size_t>(slot)];
    ambient.position = position;
    ambient.innerRadius = innerRadius;
    ambient.outerRadius = outerRadius;
    ambient.minInterval = minInterval;
    ambient.maxInterval = maxInterval;
}

int32_t CSoundManager::StopAmbient(int32_t slot) {
    if (!enabled || !IsAmbientInUse(slot))
        return kNoSound;
    SAmbientSlot& ambient = ambients[static_cast<size_t>(slot)];
    // The name list stays until the slot is started again.
    ambient.inUse = false;
    ambient.position = {};
    ambient.innerRadius = ambient.outerRadius = 0.0f;
    ambient.minInterval = ambient.maxInterval = -1;
    ambient.lastPlay = 0;
    return kNoSound;
}

void CSoundManager::AdvanceAmbients() {
    const uint32_t now = Now();
    if (now - lastAmbientPass < kAmbientPassMs)
        return;
    lastAmbientPass = now;
    for (SAmbientSlot& slot : ambients) {
        if (!slot.inUse)
            continue;
        const double dx = static_cast<double>(slot.position.x) - listenerPosition.x;
        const double dy = static_cast<double>(slot.position.y) - listenerPosition.y;
        const double distance = std::sqrt(dx * dx + dy * dy);
        int64_t minInterval = slot.minInterval;
        int64_t maxInterval = slot.maxInterval;
        if (distance >= slot.innerRadius) {
            // Equal radii fall here too: silent from the inner radius on, no division by zero.
            if (distance > static_cast<double>(slot.outerRadius) - kOuterEdge)
                continue;
            const double stretch = (static_cast<double>(slot.outerRadius) - slot.innerRadius) /
                                   (static_cast<double>(slot.outerRadius) - distance);
            if (stretch > kMaxStretch)
                continue;
            minInterval = static_cast<int64_t>(std::nearbyint(static_cast<double>(slot.minInterval) * stretch));
            maxInterval = static_cast<int64_t>(std::nearbyint(static_cast<double>(slot.maxInterval) * stretch));
        }
        const int64_t elapsed = now - slot.lastPlay;
        if (elapsed < minInterval)
            continue;
        if (elapsed < maxInterval) {
            // Each pass inside the window has a chance of one in n.
            const auto chances = static_cast<uint64_t>(maxInterval - minInterval) / kAmbientChanceStepMs;
            if (chances > 1 && sequenceRandom.Next() % chances != 0)
                continue;
        }
        slot.lastPlay = now;
        // The draws come in this order: sample, pan, volume.
        size_t index = 0;
        if (slot.names.size() > 1)
            index = sequenceRandom.Next() % slot.names.size();
        SSoundParams params;
        params.sampleName = slot.names[index];
        params.priority = kAmbientPriority;
        params.pan = static_cast<int32_t>(sequenceRandom.Next() % kAmbientPanRange);
        params.volume = static_cast<int32_t>(sequenceRandom.Next() % kAmbientVolumeRange) + kAmbientMinVolume;
        PlaySound(std::move(params));
    }
}

void CSoundManager::AdvanceSequencesAndAmbients() {
    for (SSequenceSlot& slot : sequences) {
        if (!slot.inUse)
            continue;
        // FindChannel releases a channel whose sample has ended.
        if (FindChannel(slot.currentSound) || FindWaitingSound(slot.currentSound))
            continue;
        if (!AdvanceSequence(slot))
            FreeSequence(slot);
    }
    AdvanceAmbients();
}

// ---- The sound effects' samples and sequences ------------------------------------------

static_assert(CPositionalSoundPlayer::kLoopSample == CSoundManager::kSequenceLoopBit,
              "a chooser's loop mark is the sequence's");

int32_t CSoundManager::StartPositionalSound(const std::string& sampleName, int32_t priority,
                                            const CVector3& position, float minRadius, float maxRadius, bool loop) {
    SSound3DParams params;
    params.sampleName = sampleName;
    params.priority = priority;
    params.position = position;
    params.minRadius = minRadius;
    params.maxRadius = maxRadius;
    params.loop = loop;
    return PlaySound3D(std::move(params));
}

void CSoundManager::MovePositionalSound(int32_t handle, const CVector3& position, float minRadius, float maxRadius) {
    SetSoundPosition(handle, position, minRadius, maxRadius);
}

void CSoundManager::StopPositionalSound(int32_t handle) {
    StopSound(handle);
}

int32_t CSoundManager::StartSoundSequence(const std::vector<std::string>& sampleNames, int32_t priority,
                                          const CVector3& position, float minRadius, float maxRadius,
                                          SampleChooser chooser) {
    // Endless, in the order the chooser gives.
    SequenceCallback step;
    if (chooser)
        step = [chooser = std::move(chooser)](int32_t /*index*/, int32_t played) { return chooser(played); };
    return PlaySequence(sampleNames, priority, position, minRadius, maxRadius, 0, -1, std::move(step));
}

void CSoundManager::MoveSoundSequence(int32_t handle, const CVector3& position, float minRadius, float maxRadius) {
    SetSequenceParams(handle, position, minRadius, maxRadius, -1);
}

void CSoundManager::StopSoundSequence(int32_t handle) {
    StopSequence(handle);
}
