#pragma once

// The music stream of the sound manager: MP3 files of the stream folder
// played one after the other on the device's streaming voice.
//
// Two buffers are always queued on the voice while a third, the spare, is
// decoded one step ahead. A feeder pass (every 100 ms on the manager's feeder
// thread, or called by a test) reclaims what has played, queues the spare in
// its place and decodes the next spare. Decoding follows the file's loop point
// (its first "Markers2" entry, back to frame 0 with no gap) and switches to a
// requested file at the chosen moment (CSoundManager::EStreamSwitch): at the
// end, after a fade-out, at the next "Markers1" point or at the next buffer.
// Idle, the stream plays silence.
//
// Owned by CSoundManager. Every member except the fade and the state word is
// touched under the manager's stream lock only; the fade (written by the
// main thread without the lock) and the state (read without it by callers
// waiting for a switch) are atomics.

#include "core/FileRegistry.h"
#include "core/MmioResource.h"
#include "platform/Mp3Decoder.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {
class CClock;
class CSoundDevice;
} // namespace platform

// The stream volume: a base volume (0..100) scaled by a factor that rises or
// falls by a step each feeder pass, and an optional time at which it jumps
// back to full.
class CVolumeFade {
public:
    // One full fade at one step per 100 ms pass lasts 9.6 s.
    static constexpr float kStep = 1.0f / 96.0f;
    enum EMode : int32_t { kNone = 0, kRising = 1, kFalling = 2 };

    // Factor 1, no fade, no restore time; the base volume stays.
    void Reset();
    void SetBaseVolume(int32_t base);
    void StartRising();
    void StartFalling();
    // A time of the manager's clock; 0 restores the full factor at once.
    void SetRestoreTime(uint32_t time);
    // One fade step at `now`; answers the volume.
    int32_t Update(uint32_t now);

    int32_t GetBaseVolume() const { return baseVolume.load(); }
    // round(base x factor x 1.27), 0..127.
    int32_t GetVolume() const { return volume.load(); }
    float GetFactor() const { return factor.load(); }
    int32_t GetMode() const { return mode.load(); }
    bool IsFadedOut() const { return fadedOut.load(); }
    uint32_t GetRestoreTime() const { return restoreTime.load(); }

private:
    void Recompute();

    std::atomic<int32_t> baseVolume{100};
    std::atomic<int32_t> volume{127};
    std::atomic<float> factor{1.0f};
    std::atomic<float> step{kStep};
    std::atomic<int32_t> mode{kNone};
    std::atomic<bool> fadedOut{false};
    std::atomic<uint32_t> restoreTime{0};
};

class CMusicStream {
public:
    static constexpr int32_t kNoLoopPoint = INT32_MAX;
    // Each buffer holds about 186 ms of 16-bit stereo at 44.1 kHz, so the two
    // queued ones outlast a feeder pass comfortably.
    static constexpr uint32_t kBufferBytes = 32768;
    static constexpr int kQueuedBuffers = 2;
    // After a switch that followed a fade-out, the new file plays silent this long.
    static constexpr uint32_t kSilenceAfterFadeMs = 4000;
    // A stop fades the voice out while its queued buffers play; full volume comes back after this.
    static constexpr uint32_t kRestoreAfterStopMs = 2000;

    enum EState : int32_t { kIdle = 0, kPlaying = 1, kSwitching = 2 };

    CMusicStream();
    ~CMusicStream();
    CMusicStream(const CMusicStream&) = delete;
    CMusicStream& operator=(const CMusicStream&) = delete;

    // Prepares the buffers and the device's streaming voice; false (and a
    // closed, silent stream) when no decoder exists or the voice refuses.
    bool Open(platform::CSoundDevice* output, platform::CClock* clock);
    // Back to the cleared record: nothing open, idle, full fade.
    void Close();
    bool IsOpen() const { return device != nullptr; }
    // The clock of the fades' times.
    void SetClock(platform::CClock* time) { clock = time; }

    // The folder that requested names are relative to; it ends in a backslash.
    void SetFolder(const std::string& folder);
    const std::string& GetFolder() const { return folder; }
    // Opens the marker registry ("streamsn.reg", a game path); false when it cannot.
    bool OpenRegistry(const std::string& path);
    bool OpenRegistryMemory(std::span<const std::byte> image);
    // Forgets the folder and closes the registry.
    void ClearSource();

    // ---- Under the stream lock ----
    // One feeder pass: the fade steps, played buffers are refilled.
    void Feed();
    // Decodes the spare buffer.
    void FillBuffer();
    // Requests a switch to `name` (empty: silence) of switch type 1..4.
    void Request(const std::string& name, int32_t type);
    // Silence from the next buffer on; the volume fades while the queued ones play out.
    void StopNow();
    // The file playing, empty while idle.
    std::string GetCurrentName() const;

    int32_t GetState() const { return state.load(); }
    CVolumeFade& GetFade() { return fade; }
    const CVolumeFade& GetFade() const { return fade; }
    int64_t GetPosition() const { return position; }
    int64_t GetSwitchPoint() const { return switchPoint; }
    int64_t GetLoopPoint() const { return loopPoint; }
    int32_t GetPendingType() const { return pendingType; }
    const std::string& GetNextName() const { return nextName; }
    int32_t GetFramesPerBuffer() const { return framesPerBuffer; }

    // The codec's reader: moves to `offset` first when it is not negative;
    // never reads past the file's end (0 bytes there) and answers 0 on a read error.
    int32_t ReadFile(std::span<std::byte> buffer, int64_t offset);

private:
    enum class EFollow { Nothing, Loop, Switch };

    std::span<std::byte> SpareBytes();
    // Decodes into the bytes; the count decoded.
    size_t Decode(std::span<std::byte> out);
    // Opens the next file into the rest of the buffer (silence when it cannot).
    void SwitchFile(std::span<std::byte> rest);
    void ReadMarkers();
    void CloseFile();

    platform::CSoundDevice* device = nullptr;
    platform::CClock* clock = nullptr;
    std::string folder;
    CFileRegistry registry;
    std::vector<std::byte> registryImage;

    std::atomic<int32_t> state{kIdle};
    platform::CMp3Stream codec;
    std::array<std::vector<int16_t>, 3> buffers;
    int32_t framesPerBuffer = 0;
    int32_t bytesPerFrame = 0;
    std::array<int, kQueuedBuffers> slotBuffer{0, 1};
    int nextSlot = 0;
    int spare = 2;
    // File frame of the spare buffer's start (grows through silence while idle).
    int64_t position = 0;
    int64_t switchPoint = -1;
    int64_t loopPoint = kNoLoopPoint;
    // The frame the codec decodes next.
    int64_t codecFrame = 0;
    uint32_t outputRate = 0;
    int outputChannels = 0;
    CVolumeFade fade;
    std::string currentName;
    std::string nextName;
    std::vector<int32_t> markers1; // ascending
    std::vector<int32_t> markers2;
    int32_t pendingType = 0;

    CMmioResource reader;
    uint32_t fileSize = 0;
    uint32_t filePosition = 0;
};
