#pragma once

// The sound device over OpenAL Soft. The manager computes every voice's
// volume and pan itself, so distance attenuation is off and a voice's pan is
// a head-relative direction in the horizontal plane (0 hard left, 127 hard
// right); volume is the source gain. Reverb goes through one shared EFX
// reverb slot, only where the device offers the extension.
//
// A device that cannot open answers IsOpen false and plays nothing; that is
// "sound off", never an error. Headless runs select OpenAL Soft's null
// output (ALSOFT_DRIVERS=null). The loopback form renders on demand into the
// caller's buffer (tests and benchmarks), when the library offers it.
//
// OpenAL keeps one current context per process: every call makes this
// device's context current first, so two devices may exist side by side.

#include "platform/SoundDevice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class COpenALSoundDevice : public CSoundDevice {
public:
    struct SLoopback {};

    // The output device of that index in the system's list, or the default one when the index is negative.
    COpenALSoundDevice(int deviceIndex, uint32_t rate);
    // A loopback device producing 16-bit stereo at `rate`; IsOpen is false when loopback is not offered.
    COpenALSoundDevice(SLoopback, uint32_t rate);
    ~COpenALSoundDevice() override;
    COpenALSoundDevice(const COpenALSoundDevice&) = delete;
    COpenALSoundDevice& operator=(const COpenALSoundDevice&) = delete;

    bool IsOpen() const override;
    bool HasReverb() const override;
    void Update() override {}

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
    int GetQueuedStreamBuffers() override;
    void SetStreamVolume(int volume) override;
    void PauseStream() override;
    void ResumeStream() override;
    void StopStream() override;

    bool OpenMovieStream(uint32_t rate, int channels) override;
    bool QueueMovieStreamBuffer(std::span<const int16_t> samples) override;
    int GetQueuedMovieStreamBuffers() override;
    void SetMovieStreamVolume(int volume) override;
    void StopMovieStream() override;

    // Loopback only: renders interleaved stereo frames (out.size() / 2 of them).
    void RenderFrames(std::span<int16_t> out);
    uint32_t GetRate() const { return outputRate; }

private:
    struct SState;
    std::unique_ptr<SState> state;
    uint32_t outputRate = 0;
};

} // namespace platform
