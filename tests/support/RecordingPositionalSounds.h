/*
 * Keeps a list of started sounds in which a handle is simply the index of its entry, so moving and
 * stopping look the entry up and change it in place. Entries are not removed when stopped, which
 * keeps earlier handles valid. Sound sequences are not recorded.
 */
#pragma once

#include "world/PositionalSoundPlayer.h"

#include <cstdint>
#include <string>
#include <vector>

// Positional sounds as notes: each started sound keeps its name, place,
// radii and loop flag, then where it was moved and whether it was stopped.
class CRecordingPositionalSounds final : public CPositionalSoundPlayer {
public:
    struct SSound {
        std::string name;
        int32_t priority = 0;
        CVector3 position{};
        float minRadius = 0.0f;
        float maxRadius = 0.0f;
        bool loop = false;
        std::vector<CVector3> moves;
        bool stopped = false;
    };

    int32_t StartPositionalSound(const std::string& sampleName, int32_t priority, const CVector3& position,
                                 float minRadius, float maxRadius, bool loop) override {
        // The handle is the index of the entry just added, so the third sound started gets handle
        // 2.
        sounds.push_back({sampleName, priority, position, minRadius, maxRadius, loop, {}, false});
        return static_cast<int32_t>(sounds.size()) - 1;
    }
    void MovePositionalSound(int32_t handle, const CVector3& position, float minRadius, float maxRadius) override {
        if (SSound* sound = Find(handle)) {
            // The starting position stays in `position` and later places go to `moves`, but the
            // radii are overwritten, so just their latest values can be read.
            sound->moves.push_back(position);
            sound->minRadius = minRadius;
            sound->maxRadius = maxRadius;
        }
    }
    void StopPositionalSound(int32_t handle) override {
        if (SSound* sound = Find(handle))
            sound->stopped = true;
    }
    int32_t StartSoundSequence(const std::vector<std::string>& /*sampleNames*/, int32_t /*priority*/,
                               const CVector3& /*position*/, float /*minRadius*/, float /*maxRadius*/,
                               SampleChooser /*chooser*/) override {
        // Find rejects -1, so this result can't be mistaken for a recorded sound.
        return -1;
    }
    void MoveSoundSequence(int32_t /*handle*/, const CVector3& /*position*/, float /*minRadius*/,
                           float /*maxRadius*/) override {}
    void StopSoundSequence(int32_t /*handle*/) override {}

    // Gives null for a negative or unknown handle, which makes moving or stopping it a no-op. The
    // pointer is good until the next started sound, since growing the vector may relocate the
    // entries.
    SSound* Find(int32_t handle) {
        return handle >= 0 && handle < static_cast<int32_t>(sounds.size()) ? &sounds[static_cast<size_t>(handle)]
                                                                           : nullptr;
    }

    std::vector<SSound> sounds;
};
