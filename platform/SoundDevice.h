#pragma once

// CSoundDevice: the sound output the sound manager drives. Fifteen sample
// voices play WAV images (PCM 8/16-bit or IMA ADPCM) once, a number of times
// or forever, each with its own volume (0..127), pan (0 left, 64 centre, 127
// right) and reverb send; one streaming voice plays queued 16-bit PCM buffers
// for the music, and a second one the sound of movies.
//
// Positions are byte offsets into the WAV image's data as stored (for IMA
// ADPCM the compressed bytes, in proportion to the frames played), so a
// position read from a voice and given back to a voice with the same sample
// resumes at the same place.
//
// The device never reports an error: a voice given a sample it cannot play
// stays silent (LoadVoice answers false), and a device that could not open
// answers IsOpen false and plays nothing. Voice calls come from the main
// thread; the stream calls may come from the music feeder thread as well.

#include "platform/WaveFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

class CSoundDevice {
public:
    static constexpr int kVoiceCount = 15;
    static constexpr int kMaxVolume = 127;
    static constexpr int kCentrePan = 64;

    virtual ~CSoundDevice() = default;

    virtual bool IsOpen() const = 0;
    // Whether reverb sends are offered at all.
    virtual bool HasReverb() const = 0;
    // Called once per frame by the manager (before it polls for ended voices).
    virtual void Update() = 0;

    // ---- Sample voices 0..kVoiceCount-1 ----
    // Stops the voice and gives it the sample; false (and a silent voice) when
    // the image is not a playable WAV. `name` names it in the log.
    virtual bool LoadVoice(int voice, std::span<const std::byte> waveImage, const std::string& name) = 0;
    // 0 loops forever; n > 0 plays n times.
    virtual void SetVoiceLoopCount(int voice, int count) = 0;
    virtual void SetVoiceVolume(int voice, int volume) = 0;
    virtual void SetVoicePan(int voice, int pan) = 0;
    // Reverb send of the voice: level 0 sends nothing.
    virtual void SetVoiceReverb(int voice, float level, float reflectTime, float decayTime) = 0;
    virtual void StartVoice(int voice) = 0;
    // Stops the voice for good; it forgets its sample.
    virtual void EndVoice(int voice) = 0;
    virtual void PauseVoice(int voice) = 0;
    virtual void ResumeVoice(int voice) = 0;
    virtual uint32_t GetVoicePosition(int voice) = 0;
    virtual void SetVoicePosition(int voice, uint32_t bytePosition) = 0;
    // True once a started voice has played its last loop (not after EndVoice or while paused).
    virtual bool HasVoiceEnded(int voice) = 0;

    // ---- The streaming voice ----
    // Prepares the stream for interleaved 16-bit PCM of that rate and channel count (1 or 2).
    virtual bool OpenStream(uint32_t rate, int channels) = 0;
    // Queues one buffer and keeps the stream playing; false when it could not be queued.
    virtual bool QueueStreamBuffer(std::span<const int16_t> samples) = 0;
    // Takes the buffers that have finished playing off the queue; answers how many.
    virtual int ReclaimStreamBuffers() = 0;
    virtual int GetQueuedStreamBuffers() = 0;
    virtual void SetStreamVolume(int volume) = 0;
    virtual void PauseStream() = 0;
    virtual void ResumeStream() = 0;
    // Stops playing and drops every queued buffer.
    virtual void StopStream() = 0;

    // ---- The movie's streaming voice ----
    // A second stream beside the music's, for the sound of a playing movie;
    // the same rules as the stream above. Devices without it refuse to open it.
    virtual bool OpenMovieStream(uint32_t /*rate*/, int /*channels*/) { return false; }
    virtual bool QueueMovieStreamBuffer(std::span<const int16_t> /*samples*/) { return false; }
    virtual int GetQueuedMovieStreamBuffers() { return 0; }
    virtual void SetMovieStreamVolume(int /*volume*/) {}
    virtual void StopMovieStream() {}
};

} // namespace platform
