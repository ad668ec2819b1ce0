#pragma once

// CPositionalSoundPlayer: what the sound effects ask of the world's sound
// output: a sample or a sequence of samples at a place, moved along with
// the effect and stopped when it ends. The client world answers its sound
// manager; a world that plays nothing (the server's) answers none, and the
// effects then stay silent. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CVector3;

class CPositionalSoundPlayer {
public:
    virtual ~CPositionalSoundPlayer() = default;

    // Asked for each sample of a sequence with the number played so far:
    // the index of the sample to play, with kLoopSample set to loop it.
    using SampleChooser = std::function<int32_t(int32_t played)>;
    static constexpr int32_t kLoopSample = 0x40000000;

    // The handle, or -1 when the sample cannot start (sound off, no channel).
    virtual int32_t StartPositionalSound(const std::string& sampleName, int32_t priority, const CVector3& position,
                                         float minRadius, float maxRadius, bool loop) = 0;
    virtual void MovePositionalSound(int32_t handle, const CVector3& position, float minRadius, float maxRadius) = 0;
    virtual void StopPositionalSound(int32_t handle) = 0;

    // The handle, or -1 when the sequence cannot start.
    virtual int32_t StartSoundSequence(const std::vector<std::string>& sampleNames, int32_t priority,
                                       const CVector3& position, float minRadius, float maxRadius,
                                       SampleChooser chooser) = 0;
    virtual void MoveSoundSequence(int32_t handle, const CVector3& position, float minRadius, float maxRadius) = 0;
    virtual void StopSoundSequence(int32_t handle) = 0;
};
