#pragma once

// CSoundManager: the one global sound manager (GetSoundManager).
//
// This is the minimal form the shell needs until the sound subsystem replaces
// it: the driver never opens, so sound stays off; pausing, resuming and the
// volume setters only remember their state; the stream registry and the sound
// archives are not read yet, and the first such request logs that once. It
// never fails and never blocks.

#include "core/Math.h"

#include <cstdint>
#include <string>

namespace platform {
class CWindow;
}

class CSoundManager {
public:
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
    void SetSfxVolume(int32_t volume);
    void SetVoiceVolume(int32_t volume);
    void SetStreamVolume(int32_t volume);
    int32_t GetSfxVolume() const { return sfxVolume; }
    int32_t GetVoiceVolume() const { return voiceVolume; }
    int32_t GetStreamVolume() const { return streamVolume; }

    // Where positional sounds are heard from: the camera sets it every step.
    // The direction is kept horizontal (x, y).
    void SetListener(const CVector3& position, const CVector3& direction);
    const CVector3& GetListenerPosition() const { return listenerPosition; }
    float GetListenerDirectionX() const { return listenerDirectionX; }
    float GetListenerDirectionY() const { return listenerDirectionY; }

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
