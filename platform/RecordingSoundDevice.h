#pragma once

// A sound device for unit tests: it plays nothing and records what it is
// asked. Time passes only with Update (the manager calls it once a frame):
// a started voice advances its byte position by a set step, wrapping while it
// loops, and a voice that plays a set number of times ends after that many
// Update calls per play, so a test can drive the end of a sample exactly.

#include "platform/SoundDevice.h"

#include <array>
#include <string>
#include <vector>

namespace platform {

class CRecordingSoundDevice : public CSoundDevice {
public:
    struct SVoice {
        std::string name;
        SWaveInfo info;
        bool loaded = false;
        bool started = false;
        bool paused = false;
        bool ended = false;
        int loopCount = 1;
        int volume = -1;
        int pan = -1;
        float reverb[3] = {};
        uint32_t position = 0;
        int updatesLeft = 0;
    };

    explicit CRecordingSoundDevice(int updatesPerPlay = 10, uint32_t bytesPerUpdate = 1000)
        : playUpdates(updatesPerPlay), stepBytes(bytesPerUpdate) {}

    bool IsOpen() const override { return true; }
    bool HasReverb() const override { return reverbOffered; }
    void Update() override;

    bool LoadVoice(int voice, std::span<const std::byte> waveImage, const std::string& name) override;
    void SetVoiceLoopCount(int voice, int count) override;
    void SetVoiceVolume(int voice, int volume) override;
    void SetVoicePan(int voice, int pan) override;
    void SetVoiceReverb(int voice, float level, float reflectTime, float decayTime) override;
    void StartVoice(int voice) override;
    void EndVoice(int voice) override;
    void PauseVoice(int voice) override;
    void ResumeVoice(int voice) override;
    uint32_t GetVoicePosition(int voice) override;
    void SetVoicePosition(int voice, uint32_t bytePosition) override;
    bool HasVoiceEnded(int voice) override;

    bool OpenStream(uint32_t rate, int channels) override;
    bool QueueStreamBuffer(std::span<const int16_t> samples) override;
    int ReclaimStreamBuffers() override;
    int GetQueuedStreamBuffers() override { return streamQueued; }
    void SetStreamVolume(int volume) override { streamVolume = volume; }
    void PauseStream() override { streamPaused = true; }
    void ResumeStream() override { streamPaused = false; }
    void StopStream() override;

    bool OpenMovieStream(uint32_t rate, int channels) override;
    bool QueueMovieStreamBuffer(std::span<const int16_t> samples) override;
    int GetQueuedMovieStreamBuffers() override { return 0; }
    void SetMovieStreamVolume(int volume) override { movieStreamVolume = volume; }
    void StopMovieStream() override { ++movieStreamStops; }

    // Ends a started voice now, as if its last play had finished.
    void FinishVoice(int voice);

    std::array<SVoice, kVoiceCount> voices;
    // One line per call, e.g. "load 3 a.wav", "start 3", "volume 3 64", "pan 3 0", "position 3 2000", "end 3".
    std::vector<std::string> calls;
    bool reverbOffered = true;
    uint32_t streamRate = 0;
    int streamChannels = 0;
    int streamQueued = 0;
    int streamPlayed = 0;
    int streamVolume = -1;
    bool streamPaused = false;
    // With the flag every queued stream buffer is appended here, in queue order.
    bool keepStreamSamples = false;
    std::vector<int16_t> streamSamples;
    // The movie's stream: every sample queued to it, in order (it plays at once).
    uint32_t movieStreamRate = 0;
    int movieStreamChannels = 0;
    std::vector<int16_t> movieStreamSamples;
    int movieStreamVolume = -1;
    int movieStreamStops = 0;

private:
    SVoice* Find(int voice);

    int playUpdates;
    uint32_t stepBytes;
};

} // namespace platform
