#pragma once

// CSoundManager: the one global sound manager (GetSoundManager).
//
// This is the minimal form the shell needs until the sound subsystem replaces
// it: the driver never opens, so sound stays off; pausing, resuming and the
// volume setters only remember their state; the stream registry and the sound
// archives are not read yet, and the first such request logs that once. No
// sample ever plays: every play answers the empty handle -1 and every handle
// operation finds nothing. It never fails and never blocks.
//
// The operations the client world and its companions call are virtual so that
// a test can stand a recording manager in.

#include "core/Math.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class CWindow;
}

// A non-positional sound: volume 0..100, pan -100..100.
struct SSoundParams {
    std::string sampleName;
    int32_t priority = 0;
    int32_t volume = 100;
    int32_t pan = 0;
    bool loop = false;
    bool heightFade = false;
    bool voice = false;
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

class CSoundManager {
public:
    // A sound handle; operations given an unknown one do nothing.
    static constexpr int32_t kNoSound = -1;
    // Asked for the next sample of a sequence: (current index, times asked
    // before) -> index to play, bit 0x40000000 to loop it, negative to end.
    using SequenceCallback = std::function<int32_t(int32_t index, int32_t asked)>;

    virtual ~CSoundManager() = default;

    // Opens the sound output; false while there is none (sound stays off).
    bool OpenDriver(platform::CWindow* window, bool optionFlag, int32_t device, int32_t sampleRate, int32_t bits);
    bool IsDriverOpen() const { return false; }

    void LoadStreamRegistry(const std::string& streamFolder, const std::string& registryFile);
    void ClearArchives();
    void AttachArchive(const std::string& archivePath);

    // Stop and resume every busy channel and the stream (window deactivated and activated).
    void PauseAll();
    void ResumeAll();
    bool IsPaused() const { return paused; }

    // Volumes 0 to 100.
    virtual void SetSfxVolume(int32_t volume);
    virtual void SetVoiceVolume(int32_t volume);
    virtual void SetStreamVolume(int32_t volume);
    int32_t GetSfxVolume() const { return sfxVolume; }
    int32_t GetVoiceVolume() const { return voiceVolume; }
    int32_t GetStreamVolume() const { return streamVolume; }

    // ---- Samples: handles, or -1 when nothing plays ----
    virtual int32_t PlaySound(SSoundParams params);
    virtual int32_t PlaySound3D(SSound3DParams params);
    // Answers -1, the empty handle, for the caller to store.
    virtual int32_t StopSound(int32_t handle);
    // Whether the handle's sample is still playing or waiting to play.
    virtual bool IsSoundPlaying(int32_t handle);
    virtual void SetSoundVolume(int32_t handle, int32_t volume, int32_t pan);
    virtual void SetSoundPosition(int32_t handle, const CVector3& position, float minRadius, float maxRadius);
    virtual int32_t PlaySequence(const std::vector<std::string>& sampleNames, int32_t priority,
                                 const CVector3& position, float minRadius, float maxRadius, int32_t value,
                                 int32_t count, SequenceCallback repeat);
    virtual int32_t StopSequence(int32_t handle);
    virtual void MoveSequence(int32_t handle, const CVector3& position);
    // Whether an attached archive holds the file.
    virtual bool LocateFile(const std::string& fileName);
    // Where positional sounds are heard from: the camera sets it every step.
    // The direction is kept horizontal (x, y).
    virtual void SetListener(const CVector3& position, const CVector3& direction);
    const CVector3& GetListenerPosition() const { return listenerPosition; }
    float GetListenerDirectionX() const { return listenerDirectionX; }
    float GetListenerDirectionY() const { return listenerDirectionY; }
    virtual void StopAllSounds(bool stopStream);
    // The per-frame step: ended channels freed, waiting sounds started.
    virtual void Update();

private:
    void LogNotAvailable();

    bool paused = false;
    bool loggedNotAvailable = false;
    int32_t sfxVolume = 100;
    int32_t voiceVolume = 100;
    int32_t streamVolume = 100;
    CVector3 listenerPosition;
    float listenerDirectionX = 0.0f;
    float listenerDirectionY = 1.0f;
};

CSoundManager& GetSoundManager();
