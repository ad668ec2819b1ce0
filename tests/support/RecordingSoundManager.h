#pragma once

// A sound manager for tests: it records every sample it is asked to play and
// hands out handles whose samples end after a set number of Update steps
// (one per client tick), so rules that wait for a sound to end can be
// stepped exactly.

#include "audio/SoundManager.h"

#include <map>
#include <string>
#include <vector>

class CRecordingSoundManager : public CSoundManager {
public:
    explicit CRecordingSoundManager(int32_t ticksPerSample = 10) : sampleTicks(ticksPerSample) {}

    struct SPlayed {
        std::string sampleName;
        int32_t priority = 0;
        bool positional = false;
        CVector3 position{};
        float minRadius = 0.0f;
        float maxRadius = 0.0f;
        int32_t handle = kNoSound;
    };

    int32_t PlaySound(SSoundParams params) override {
        return Start({params.sampleName, params.priority, false, {}, 0.0f, 0.0f, kNoSound});
    }
    int32_t PlaySound3D(SSound3DParams params) override {
        return Start(
            {params.sampleName, params.priority, true, params.position, params.minRadius, params.maxRadius, kNoSound});
    }
    int32_t StopSound(int32_t handle) override {
        if (playing.erase(handle) != 0)
            stopped.push_back(handle);
        return kNoSound;
    }
    bool IsSoundPlaying(int32_t handle) override { return playing.count(handle) != 0; }
    // One tick: every sample comes one tick nearer its end.
    void Update() override {
        for (auto it = playing.begin(); it != playing.end();)
            it = --it->second <= 0 ? playing.erase(it) : std::next(it);
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const SPlayed& entry : played)
            names.push_back(entry.sampleName);
        return names;
    }

    std::vector<SPlayed> played;
    std::vector<int32_t> stopped;

private:
    int32_t Start(SPlayed entry) {
        entry.handle = nextHandle++;
        playing[entry.handle] = sampleTicks;
        played.push_back(entry);
        return entry.handle;
    }

    int32_t sampleTicks;
    int32_t nextHandle = 1;
    std::map<int32_t, int32_t> playing;
};
