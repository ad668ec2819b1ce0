// Sound sequences and ambient sets of the sound manager.

#include "audio/SoundManager.h"

// Sequences are not played yet: every request answers the empty handle.
int32_t CSoundManager::PlaySequence(const std::vector<std::string>& /*sampleNames*/, int32_t /*priority*/,
                                    const CVector3& /*position*/, float /*minRadius*/, float /*maxRadius*/,
                                    int32_t /*value*/, int32_t /*count*/, SequenceCallback /*repeat*/) {
    return kNoSound;
}

int32_t CSoundManager::StopSequence(int32_t /*handle*/) {
    return kNoSound;
}

void CSoundManager::MoveSequence(int32_t /*handle*/, const CVector3& /*position*/) {}

void CSoundManager::AdvanceSequencesAndAmbients() {}
