// The music stream of the sound manager.

#include "audio/SoundManager.h"

// Not streamed yet: nothing plays and the stream stays idle.
int32_t CSoundManager::PlayStream(const std::string& /*fileName*/, int32_t /*type*/) {
    return 0;
}

void CSoundManager::StopStream(int32_t /*type*/) {}

std::string CSoundManager::GetStreamName() {
    return {};
}

int32_t CSoundManager::GetStreamState() {
    return kStreamIdle;
}

void CSoundManager::FadeInStream() {}

void CSoundManager::FadeOutStream() {}
