/*
 * Simulates sound playback without making a sound, with time moving only when Update is called. A
 * voice is loaded, configured, started and then advanced by Update until its loops run out or a
 * test finishes it, while most control calls leave a line of text in a shared log whose order can
 * be checked. The general stream and the movie stream are separate: the first mainly counts
 * buffers, the second keeps its samples.
 */
#include "platform/RecordingSoundDevice.h"

#include <string>

namespace platform {

// Gives null for an index outside 0 to kVoiceCount - 1; the voice methods rely on this to ignore
// such calls, which also stay out of the log.
CRecordingSoundDevice::SVoice* CRecordingSoundDevice::Find(int voice) {
    return voice >= 0 && voice < kVoiceCount ? &voices[static_cast<size_t>(voice)] : nullptr;
}

void CRecordingSoundDevice::Update() {
    for (SVoice& voice : voices) {
        if (!voice.started || voice.paused || voice.ended)
            continue;
        // The sum is made in 64 bits so that it cannot wrap before the modulo. With 1000 data
        // bytes, position 900 and a step of 300, the new position is 200. The check above avoids a
        // modulo by zero.
        if (voice.info.dataBytes > 0)
            voice.position = static_cast<uint32_t>((uint64_t{voice.position} + stepBytes) % voice.info.dataBytes);
        // A loop count of zero or less is never counted down, so such a voice plays until it is
        // ended or finished from outside.
        if (voice.loopCount > 0 && --voice.updatesLeft <= 0)
            voice.ended = true;
    }
}

bool CRecordingSoundDevice::LoadVoice(int index, std::span<const std::byte> waveImage, const std::string& name) {
    SVoice* voice = Find(index);
    if (!voice)
        return false;
    *voice = SVoice{};
    // The slot was just reset, so volume, pan, loop count and reverb have to be set after loading.
    voice->name = name;
    // Logged before parsing, so a load that fails still shows up.
    calls.push_back("load " + std::to_string(index) + " " + name);
    try {
        voice->info = ParseWave(waveImage, name).info;
    } catch (const std::exception&) {
        return false;
    }
    // Reached only when the wave parsed; StartVoice ignores a voice without this flag.
    voice->loaded = true;
    return true;
}

void CRecordingSoundDevice::SetVoiceLoopCount(int index, int count) {
    if (SVoice* voice = Find(index)) {
        voice->loopCount = count;
        calls.push_back("loop " + std::to_string(index) + " " + std::to_string(count));
    }
}

void CRecordingSoundDevice::SetVoiceVolume(int index, int volume) {
    if (SVoice* voice = Find(index)) {
        voice->volume = volume;
        calls.push_back("volume " + std::to_string(index) + " " + std::to_string(volume));
    }
}

void CRecordingSoundDevice::SetVoicePan(int index, int pan) {
    if (SVoice* voice = Find(index)) {
        voice->pan = pan;
        calls.push_back("pan " + std::to_string(index) + " " + std::to_string(pan));
    }
}

void CRecordingSoundDevice::SetVoiceReverb(int index, float level, float reflectTime, float decayTime) {
    if (SVoice* voice = Find(index)) {
        voice->reverb[0] = level;
        voice->reverb[1] = reflectTime;
        voice->reverb[2] = decayTime;
        calls.push_back("reverb " + std::to_string(index));
    }
}

void CRecordingSoundDevice::StartVoice(int index) {
    SVoice* voice = Find(index);
    if (!voice || !voice->loaded)
        return;
    voice->started = true;
    voice->paused = false;
    voice->ended = false;
    // The loop count must be set before starting, because the budget is computed here. With
    // playUpdates at 3 and two loops, the sixth Update ends the voice. The position is left alone,
    // so an offset set beforehand holds.
    voice->updatesLeft = playUpdates * voice->loopCount;
    calls.push_back("start " + std::to_string(index));
}

void CRecordingSoundDevice::EndVoice(int index) {
    if (SVoice* voice = Find(index)) {
        voice->started = false;
        // The slot has to be loaded again before it can start.
        voice->loaded = false;
        voice->ended = false;
        calls.push_back("end " + std::to_string(index));
    }
}

void CRecordingSoundDevice::PauseVoice(int index) {
    if (SVoice* voice = Find(index); voice && voice->started) {
        voice->paused = true;
        calls.push_back("pause " + std::to_string(index));
    }
}

void CRecordingSoundDevice::ResumeVoice(int index) {
    if (SVoice* voice = Find(index); voice && voice->started) {
        voice->paused = false;
        calls.push_back("resume " + std::to_string(index));
    }
}

uint32_t CRecordingSoundDevice::GetVoicePosition(int index) {
    SVoice* voice = Find(index);
    return voice ? voice->position : 0;
}

void CRecordingSoundDevice::SetVoicePosition(int index, uint32_t bytePosition) {
    if (SVoice* voice = Find(index)) {
        // Positions wrap at the data size, so 2500 in 1000 bytes becomes 500, while the log keeps
        // the 2500 that was asked for.
        voice->position = voice->info.dataBytes > 0 ? bytePosition % voice->info.dataBytes : 0;
        calls.push_back("position " + std::to_string(index) + " " + std::to_string(bytePosition));
    }
}

bool CRecordingSoundDevice::HasVoiceEnded(int index) {
    const SVoice* voice = Find(index);
    // An ended voice stays started, so this remains true until the voice is started again, ended
    // by EndVoice or reloaded.
    return voice && voice->started && voice->ended;
}

// Ends a started voice at once, whatever its loop count or pause state, and writes nothing to the
// log.
void CRecordingSoundDevice::FinishVoice(int index) {
    if (SVoice* voice = Find(index); voice && voice->started)
        voice->ended = true;
}

bool CRecordingSoundDevice::OpenStream(uint32_t rate, int channels) {
    streamRate = rate;
    streamChannels = channels;
    streamQueued = 0;
    return channels == 1 || channels == 2;
}

bool CRecordingSoundDevice::QueueStreamBuffer(std::span<const int16_t> samples) {
    if (streamChannels == 0 || samples.empty())
        return false;
    ++streamQueued;
    if (keepStreamSamples)
        streamSamples.insert(streamSamples.end(), samples.begin(), samples.end());
    return true;
}

int CRecordingSoundDevice::ReclaimStreamBuffers() {
    // Every queued buffer counts as played once it is asked for.
    const int played = streamQueued;
    // The total keeps growing across calls while the queue empties: after three queued buffers the
    // first call returns 3 and the next 0.
    streamPlayed += played;
    streamQueued = 0;
    return played;
}

void CRecordingSoundDevice::StopStream() {
    // Dropped buffers do not count as played.
    streamQueued = 0;
    calls.push_back("stop stream");
}

bool CRecordingSoundDevice::OpenMovieStream(uint32_t rate, int channels) {
    // Checked before anything is stored, so a refused call leaves the previous movie stream and
    // its samples intact.
    if ((channels != 1 && channels != 2) || rate == 0)
        return false;
    movieStreamRate = rate;
    movieStreamChannels = channels;
    movieStreamSamples.clear();
    calls.push_back("movie stream " + std::to_string(rate) + " " + std::to_string(channels));
    return true;
}

bool CRecordingSoundDevice::QueueMovieStreamBuffer(std::span<const int16_t> samples) {
    if (movieStreamChannels == 0 || samples.empty())
        return false;
    movieStreamSamples.insert(movieStreamSamples.end(), samples.begin(), samples.end());
    return true;
}

} // namespace platform
