#include "audio/SoundManager.h"

#include "app/LogChannel.h"

#include <algorithm>

namespace {

int32_t ClampVolume(int32_t volume) {
    return std::clamp(volume, 0, 100);
}

} // namespace

bool CSoundManager::OpenDriver(platform::CWindow*, bool, int32_t, int32_t, int32_t) {
    LogNotAvailable();
    return false;
}

void CSoundManager::LoadStreamRegistry(const std::string&, const std::string&) {
    LogNotAvailable();
}

void CSoundManager::ClearArchives() {}

void CSoundManager::AttachArchive(const std::string&) {
    LogNotAvailable();
}

void CSoundManager::PauseAll() {
    paused = true;
}

void CSoundManager::ResumeAll() {
    paused = false;
}

void CSoundManager::SetSfxVolume(int32_t volume) {
    sfxVolume = ClampVolume(volume);
}

void CSoundManager::SetVoiceVolume(int32_t volume) {
    voiceVolume = ClampVolume(volume);
}

void CSoundManager::SetStreamVolume(int32_t volume) {
    streamVolume = ClampVolume(volume);
}

int32_t CSoundManager::PlaySound(SSoundParams /*params*/) {
    return kNoSound;
}

int32_t CSoundManager::PlaySound3D(SSound3DParams /*params*/) {
    return kNoSound;
}

bool CSoundManager::IsSoundPlaying(int32_t /*handle*/) {
    return false;
}

int32_t CSoundManager::StopSound(int32_t /*handle*/) {
    return kNoSound;
}

void CSoundManager::SetSoundVolume(int32_t /*handle*/, int32_t /*volume*/, int32_t /*pan*/) {}

void CSoundManager::SetSoundPosition(int32_t /*handle*/, const CVector3& /*position*/, float /*minRadius*/,
                                     float /*maxRadius*/) {}

int32_t CSoundManager::PlaySequence(const std::vector<std::string>& /*sampleNames*/, int32_t /*priority*/,
                                    const CVector3& /*position*/, float /*minRadius*/, float /*maxRadius*/,
                                    int32_t /*value*/, int32_t /*count*/, SequenceCallback /*repeat*/) {
    return kNoSound;
}

int32_t CSoundManager::StopSequence(int32_t /*handle*/) {
    return kNoSound;
}

void CSoundManager::MoveSequence(int32_t /*handle*/, const CVector3& /*position*/) {}

bool CSoundManager::LocateFile(const std::string& /*fileName*/) {
    return false;
}

void CSoundManager::SetListener(const CVector3& position, const CVector3& direction) {
    // No channel plays yet, so there is nothing to recompute.
    listenerPosition = position;
    listenerDirectionX = direction.x;
    listenerDirectionY = direction.y;
}

void CSoundManager::StopAllSounds(bool /*stopStream*/) {}

void CSoundManager::Update() {}

void CSoundManager::LogNotAvailable() {
    if (loggedNotAvailable)
        return;
    loggedNotAvailable = true;
    Log(ELogChannel::Console) << "Sound is not available yet: sound stays off." << std::endl;
}

CSoundManager& GetSoundManager() {
    static CSoundManager manager;
    return manager;
}
