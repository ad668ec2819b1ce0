#pragma once

// CSoundManager: the single sound output of the game (GetSoundManager).
//
// It drives a sound device (platform/SoundDevice.h) with 15 channels. A new
// sound takes a free channel, or pushes out the busy channel of the lowest
// priority when that is strictly below its own; a looping sound pushed out,
// or one that finds no channel, waits in the waiting table under its handle
// and starts again (from where it was cut) as soon as a channel frees. The
// manager computes every channel's volume and pan itself: 2D sounds from
// their volume and pan, positional sounds from the listener (distance between
// the radii in the ground plane, the angle to the listener's direction), both
// faded by the listener's height where that applies, then scaled by the
// effects or voice volume.
//
// Samples come from the attached archives and are kept in a cache of at most
// 8 MiB whose entries live for 60 s after their last use (entries a channel
// still plays are never freed). A sample that no archive holds or that is no
// playable WAV plays nothing; the first failure of each name is logged.
//
// Handles come from one counter that never goes back, so a handle a caller
// kept never names a later sound. While no device is open the manager is off:
// every play answers -1 and every other operation does nothing.
//
// All of this runs on the main thread. The music stream (a later part of the
// same object) is fed from its own thread under the stream lock; pausing and
// resuming the stream take that lock too.

#include "audio/MusicStream.h"
#include "core/BaseObject.h"
#include "core/IsaacRandom.h"
#include "core/Math.h"
#include "world/AmbientSoundPlayer.h"
#include "world/PositionalSoundPlayer.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class CMappedResource;

namespace platform {
class CClock;
class CSoundDevice;
class CWindow;
} // namespace platform

// A non-positional sound: volume 0..100, pan -100..100.
struct SSoundParams {
    std::string sampleName;
    int32_t priority = 0;
    int32_t volume = 100;
    int32_t pan = 0;
    bool loop = false;
    bool heightFade = false;
    bool voice = false;
    // The entry is MP3: decode it to a PCM WAV image before it plays.
    bool decodeMp3 = false;
};

// A positional sound: its volume follows the listener's distance between the radii.
struct SSound3DParams {
    std::string sampleName;
    int32_t priority = 0;
    CVector3 position{};
    float minRadius = 0.0f;
    float maxRadius = 0.0f;
    bool loop = false;
    bool voice = false;
};

class CSoundManager : public CBaseObject, public CAmbientSoundPlayer, public CPositionalSoundPlayer {
public:
    // A sound handle; operations given an unknown one do nothing.
    static constexpr int32_t kNoSound = -1;
    static constexpr int kChannelCount = 15;
    static constexpr uint64_t kCacheBytes = 8388608;    // 8 MiB
    static constexpr uint32_t kCacheLifetimeMs = 60000; // unused entries older than this go first
    // Asked for the next sample of a sequence: (current index, times asked
    // before) -> index to play, bit 0x40000000 to loop it, negative to end.
    using SequenceCallback = std::function<int32_t(int32_t index, int32_t asked)>;
    // Turns an MP3 entry into a PCM WAV image; empty when it cannot.
    using Mp3Decoder =
        std::function<std::optional<std::vector<std::byte>>(std::span<const std::byte> mp3, const std::string& name)>;

    struct SChannel {
        std::string fileName;
        int32_t volume = -1;     // 0..127 as last sent
        int32_t baseVolume = -1; // 0..100 of a 2D sound
        int32_t pan = -1;        // -100..100
        int32_t priority = -1;
        bool busy = false;
        bool loop = false;
        bool voice = false;
        float length = 0.0f; // seconds
        // Set when a one-shot has played out; read and cleared on the main thread.
        std::atomic<bool> ended{false};
        bool is2D = false;
        bool heightFade = false;
        CVector3 position{};
        float minRadius = 0.0f;
        float maxRadius = 0.0f;
        int32_t handle = kNoSound;
    };

    struct SWaitingSound {
        std::string fileName;
        int32_t volume = 0;
        int32_t baseVolume = 0;
        int32_t pan = 0;
        int32_t priority = 0;
        bool voice = false;
        float length = 0.0f;
        bool is2D = false;
        bool heightFade = false;
        CVector3 position{};
        float minRadius = 0.0f;
        float maxRadius = 0.0f;
        int32_t handle = kNoSound;
        uint32_t resumePosition = 0; // byte offset into the sample's data
    };

    CSoundManager();
    ~CSoundManager() override;

    int Create() override;
    // Stops and releases everything: channels, waiting sounds, cache, device, archives.
    void Destroy() override;
    const char* GetClassName() const override { return "CSoundManager"; }
    EClassId GetClassId() const override { return EClassId::SoundManager; }

    // Opens the system's sound output (device index -1: the default one);
    // false while there is none (sound stays off).
    bool OpenDriver(platform::CWindow* window, bool reverb, int32_t device, int32_t sampleRate, int32_t bits);
    // Opens with a device of the caller's (tests, benchmarks); false when it is not open.
    // Without the feeder thread the caller feeds the music stream (FeedStream).
    bool OpenDriver(std::unique_ptr<platform::CSoundDevice> device, bool reverb, bool feederThread = false);
    bool IsDriverOpen() const { return enabled; }
    platform::CSoundDevice* GetDevice() const { return device.get(); }
    // The clock of the sample cache and the music's fades; the program's clock when none is set.
    void SetClock(platform::CClock* clock);

    // Keeps the stream folder (ending in a backslash) and opens the music stream's marker
    // registry; false when it cannot be opened (true at once while sound is off).
    bool LoadStreamRegistry(const std::string& streamFolder, const std::string& registryFile);
    const std::string& GetStreamFolder() const { return music.GetFolder(); }
    void ClearArchives();
    // Appends an archive to the search list; false when it cannot be opened
    // (true without effect while sound is off).
    bool AttachArchive(const std::string& archivePath);
    bool AttachArchive(std::unique_ptr<CMappedResource> archive);
    size_t GetArchiveCount() const { return archives.size(); }
    // The entry's data from the first archive that holds it (left open there), or null.
    std::byte* LocateFile(const std::string& name, uint32_t* size, CMappedResource** archive);
    // Names matching the mask in every archive, in order.
    void ListFiles(std::vector<std::string>& names, const std::string& mask);
    void SetMp3Decoder(Mp3Decoder decoder) { mp3Decoder = std::move(decoder); }

    // Stop and resume every busy channel and the stream (window deactivated and activated).
    void PauseAll();
    void ResumeAll();
    bool IsPaused() const { return paused; }

    // Volumes 0 to 100.
    virtual void SetSfxVolume(int32_t volume);
    virtual void SetVoiceVolume(int32_t volume);
    // The music stream's volume; 0 stops the stream at once.
    virtual void SetStreamVolume(int32_t volume);
    int32_t GetSfxVolume() const { return sfxVolume; }
    int32_t GetVoiceVolume() const { return voiceVolume; }
    int32_t GetStreamVolume() const { return streamVolume; }
    // Pans are mirrored when set (the options screen's "reverse stereo").
    void SetReverseStereo(bool reverse) { reverseStereo = reverse; }
    bool IsReverseStereo() const { return reverseStereo; }
    // Reverb of the samples started from now on (level, reflection time, decay time).
    void SetReverb(float level, float reflectTime, float decayTime);
    const float* GetReverb() const { return reverb; }

    // ---- Samples: handles, or -1 when nothing plays ----
    virtual int32_t PlaySound(SSoundParams params);
    virtual int32_t PlaySound3D(SSound3DParams params);
    // Answers -1, the empty handle, for the caller to store.
    virtual int32_t StopSound(int32_t handle);
    // Whether the handle's sample is still playing or waiting to play.
    virtual bool IsSoundPlaying(int32_t handle);
    // The sound becomes a 2D sound with this volume (0..100) and pan
    // (-100..100). 1 when it was found playing or waiting, else 0.
    virtual int32_t SetSoundVolume(int32_t handle, int32_t volume, int32_t pan);
    // The sound becomes positional. 1 when it was found playing or waiting, else 0.
    virtual int32_t SetSoundPosition(int32_t handle, const CVector3& position, float minRadius, float maxRadius);

    // ---- Sound sequences and ambient sets (SoundManager_Sequences.cpp) ----
    // A sequence plays the names one after another at a point, each sample
    // positional with the sequence's radii and priority: in order or at random
    // (random flag) until the repeat count is used up (negative: endless), or
    // as the step callback chooses. Its handle is slot + serial x 256; a slot
    // reused by a later sequence refuses the old handle.
    static constexpr int kSequenceSlotCount = 8;
    static constexpr int kAmbientSlotCount = 16;
    // A callback's answer with this bit plays its sample looping.
    static constexpr int32_t kSequenceLoopBit = 0x40000000;

    // The handle, or -1 (sound off, no names, no free slot, or the first sample did not start).
    virtual int32_t PlaySequence(const std::vector<std::string>& sampleNames, int32_t priority,
                                 const CVector3& position, float minRadius, float maxRadius, int32_t random,
                                 int32_t repeatCount, SequenceCallback stepCallback);
    // 1 when the handle is valid (the playing sample follows), else 0.
    virtual int32_t MoveSequence(int32_t handle, const CVector3& position);
    virtual int32_t SetSequenceParams(int32_t handle, const CVector3& position, float minRadius, float maxRadius,
                                      int32_t repeatCount);
    // Frees the slot and stops its sample; always -1, for the caller to store.
    virtual int32_t StopSequence(int32_t handle);
    bool IsSequencePlaying(int32_t handle) const { return FindSequence(handle) != nullptr; }
    // The handle of the sample a sequence plays now, or -1.
    int32_t GetSequenceSound(int32_t handle) const;

    // An ambient set plays a random name of its list, non-positional, at a
    // random time between its intervals; the farther the listener is beyond
    // the inner radius the longer both intervals, silent from the outer one.
    // The slot 0..15, or -1.
    int32_t StartAmbient(const std::vector<std::string>& sampleNames, const CVector3& position, float innerRadius,
                         float outerRadius, int32_t minInterval, int32_t maxInterval) override;
    void SetAmbientPosition(int32_t slot, const CVector3& position, float innerRadius, float outerRadius,
                            int32_t minInterval, int32_t maxInterval) override;
    // Always -1, for the caller to store.
    int32_t StopAmbient(int32_t slot) override;
    bool IsAmbientInUse(int32_t slot) const;

    // ---- The sound effects' samples and sequences ----
    int32_t StartPositionalSound(const std::string& sampleName, int32_t priority, const CVector3& position,
                                 float minRadius, float maxRadius, bool loop) override;
    void MovePositionalSound(int32_t handle, const CVector3& position, float minRadius, float maxRadius) override;
    void StopPositionalSound(int32_t handle) override;
    int32_t StartSoundSequence(const std::vector<std::string>& sampleNames, int32_t priority, const CVector3& position,
                               float minRadius, float maxRadius, SampleChooser chooser) override;
    void MoveSoundSequence(int32_t handle, const CVector3& position, float minRadius, float maxRadius) override;
    void StopSoundSequence(int32_t handle) override;
    // The draws of sequences and ambient sets (tests seed it).
    CIsaacRandom& GetSequenceRandom() { return sequenceRandom; }

    // ---- The music stream (SoundManager_Stream.cpp) ----
    // When a requested stream file takes over from the one playing.
    enum EStreamSwitch : int32_t {
        kSwitchAtEnd = 1,     // when the current file ends
        kSwitchAfterFade = 2, // after the current file has faded out
        kSwitchAtMarker = 3,  // at the next musical marker
        kSwitchNow = 4,       // at the next buffer
    };
    // Stream states: idle (silence), playing, playing with a switch pending.
    enum EStreamState : int32_t { kStreamIdle = 0, kStreamPlaying = 1, kStreamSwitching = 2 };
    // Requests a file of the stream folder (empty: silence); 0 only when no decoder exists.
    virtual int32_t PlayStream(const std::string& fileName, int32_t type);
    // Type 4 stops at once; the others request silence with that switch type.
    virtual void StopStream(int32_t type);
    // The file playing, empty while idle.
    virtual std::string GetStreamName();
    virtual int32_t GetStreamState();
    // The stream volume rises back to full, or falls to silence and stays there.
    virtual void FadeInStream();
    virtual void FadeOutStream();
    // One pass of the stream feeder: the fade steps and played buffers are
    // refilled. The feeder thread calls it every kFeederPassMs; without the
    // thread the caller drives the stream's time with it.
    void FeedStream();
    static constexpr uint32_t kFeederPassMs = 100;
    bool IsFeederRunning() const { return feeder.joinable(); }
    // Read-only view for tests and statistics (take no decisions from it on another thread).
    const CMusicStream& GetMusicStream() const { return music; }
    // Whether an attached archive holds the file.
    virtual bool LocateFile(const std::string& fileName);
    // Where positional sounds are heard from: the camera sets it every step.
    // Only the direction's ground-plane part counts.
    virtual void SetListener(const CVector3& position, const CVector3& direction);
    const CVector3& GetListenerPosition() const { return listenerPosition; }
    // The direction as the caller gave it.
    float GetListenerDirectionX() const { return givenDirectionX; }
    float GetListenerDirectionY() const { return givenDirectionY; }
    // Stops every sound and drops every waiting one; with the flag also the music stream.
    virtual void StopAllSounds(bool stopStream);
    // The per-frame step: ended channels freed, waiting sounds started.
    virtual void Update();

    // The channel of a sound still playing, or null (an ended one is released).
    SChannel* FindChannel(int32_t handle);
    const SWaitingSound* FindWaitingSound(int32_t handle) const;
    const SChannel& GetChannel(int index) const { return channels[static_cast<size_t>(index)]; }
    size_t GetWaitingCount() const { return waiting.size(); }
    // The cache: total bytes and whether a file is held.
    uint64_t GetCacheBytes() const { return cacheBytes; }
    bool IsCached(const std::string& fileName) const;

    // The pan a device is given for a pan of -100..100.
    int32_t DevicePan(int32_t pan) const;

private:
    struct SCacheEntry {
        std::string name;
        std::vector<std::byte> data;
        uint32_t lastUse = 0;
        int32_t users = 0;
        bool decoded = false;
    };
    using CacheList = std::list<SCacheEntry>;

    void Reset();
    int32_t NextHandle();
    uint32_t Now();
    int ChooseChannel(int32_t priority);
    void ReleaseChannel(int index);
    bool LoadSample(int index, const std::string& fileName, bool decodeMp3);
    // Copies an archive entry into the cache; the entry, or the end on failure.
    CacheList::iterator StoreInCache(const std::string& fileName, bool decodeMp3);
    void FreeUnusedCacheEntries(uint64_t incomingBytes);
    void ReportBadSample(const std::string& fileName, const std::string& problem);
    void PollEndedChannels();
    int32_t Compute2DVolume(const SChannel& channel) const;
    void ComputePositional(SChannel& channel) const;
    void ComputeVolume(SChannel& channel) const;
    void SendVolumeAndPan(int index);
    // Volume and pan of every busy channel again, after a volume or the listener changed.
    void RecomputeBusyChannels();
    void StartChannel(int index, uint32_t resumePosition);
    void StopStreamNow();
    // Opens the stream on the device, with its feeder thread when asked.
    void OpenStream(bool feederThread);
    // Ends the feeder thread and closes the stream, its folder and registry (Destroy).
    void CloseStream();
    void FeederLoop();
    // Sound sequences and ambient sets take their turn here.
    void AdvanceSequencesAndAmbients();
    struct SSequenceSlot {
        bool inUse = false;
        std::vector<std::string> names;
        int32_t currentSound = kNoSound;
        CVector3 position{};
        float minRadius = 0.0f;
        float maxRadius = 0.0f;
        // Plays left (negative: endless); with a callback the plays made.
        int32_t remaining = 0;
        // The next name; -1 before a callback sequence's first step.
        int32_t index = 0;
        int32_t priority = 0;
        bool random = false;
        SequenceCallback callback;
        // Counts the starts of this slot and is never reset, so handles stay unique.
        int32_t serial = 0;
        int32_t handle = kNoSound;
    };
    struct SAmbientSlot {
        bool inUse = false;
        std::vector<std::string> names;
        CVector3 position{};
        float innerRadius = 0.0f;
        float outerRadius = 0.0f;
        int32_t minInterval = -1;
        int32_t maxInterval = -1;
        uint32_t lastPlay = 0;
    };
    void ResetSequencesAndAmbients();
    SSequenceSlot* FindSequence(int32_t handle);
    const SSequenceSlot* FindSequence(int32_t handle) const;
    // Starts the slot's next sample; false when none started (the sequence is over).
    bool AdvanceSequence(SSequenceSlot& slot);
    // The slot's current sample follows its position and radii.
    void MoveSequenceSound(const SSequenceSlot& slot);
    void FreeSequence(SSequenceSlot& slot);
    void AdvanceAmbients();

    std::unique_ptr<platform::CSoundDevice> device;
    platform::CClock* clock = nullptr;
    bool enabled = false;
    bool paused = false;
    std::array<SChannel, kChannelCount> channels;
    std::map<int32_t, SWaitingSound> waiting;
    int32_t handleCounter = 0;
    int32_t sfxVolume = 100;
    int32_t voiceVolume = 100;
    int32_t streamVolume = 100;
    bool reverbOn = false;
    bool reverseStereo = false;
    float reverb[3] = {};
    CVector3 listenerPosition{};
    CVector3 listenerDirection{1.0f, 0.0f, 0.0f};
    float givenDirectionX = 0.0f;
    float givenDirectionY = 1.0f;
    CacheList cache; // most recently used first
    std::unordered_map<std::string, CacheList::iterator> cacheByName;
    uint64_t cacheBytes = 0;
    std::vector<std::unique_ptr<CMappedResource>> archives;
    std::set<std::string> reportedBadSamples;
    Mp3Decoder mp3Decoder;
    // Taken by everything that touches the music stream, from any thread.
    std::recursive_mutex streamLock;
    std::array<SSequenceSlot, kSequenceSlotCount> sequences;
    std::array<SAmbientSlot, kAmbientSlotCount> ambients;
    uint32_t lastAmbientPass = 0;
    CIsaacRandom sequenceRandom;
    CMusicStream music;
    std::thread feeder;
    std::atomic<bool> stopFeeder{false};
    std::mutex feederMutex; // only for the feeder's wait between passes
    std::condition_variable feederWake;
};

CSoundManager& GetSoundManager();
