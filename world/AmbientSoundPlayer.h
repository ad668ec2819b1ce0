#pragma once

// CAmbientSoundPlayer: what an ambient-sound effect asks of the world's
// sound output: start a set of samples at a place, move it, stop it. The
// client world answers its sound manager; a world that plays nothing (the
// server's) answers none, and the effect then stays silent. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

struct CVector3;

class CAmbientSoundPlayer {
public:
    virtual ~CAmbientSoundPlayer() = default;

    // A random name of the list plays at a random time between the
    // intervals (milliseconds), less often the farther the listener is beyond
    // the inner radius, silent from the outer one. The slot, or -1.
    virtual int32_t StartAmbient(const std::vector<std::string>& sampleNames, const CVector3& position,
                                 float innerRadius, float outerRadius, int32_t minInterval, int32_t maxInterval) = 0;
    virtual void SetAmbientPosition(int32_t slot, const CVector3& position, float innerRadius, float outerRadius,
                                    int32_t minInterval, int32_t maxInterval) = 0;
    // Always -1, for the caller to store.
    virtual int32_t StopAmbient(int32_t slot) = 0;
};
