/*
 * Plays sound through OpenAL: a fixed set of voices, each holding one loaded sample, and two
 * queued streams, one of them for movies. A voice is loaded, given its loop count and then
 * started, in that order, because loading resets the count and setting the count stops the source.
 * The streams copy each block of samples into one of at most 16 buffers and recycle those already
 * played. All share one context, which is made current before use. The first stream is guarded by
 * a recursive lock, the movie stream by none. A loopback device advances only when RenderFrames
 * asks for frames.
 */
#include "platform/OpenALSoundDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace platform {

namespace {

// Applies to each stream separately. When all its buffers are still waiting to play, queueing
// answers false and the caller has to try again later.
constexpr int kStreamBufferLimit = 16;
constexpr float kMaxReflectionsDelay = 0.3f; // the longest EFX reverb allows

// The EFX entry points are an extension and have to be looked up at run time. Unless Load answers
// true, some of these pointers may be null.
struct SEfx {
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
    LPALGENFILTERS genFilters = nullptr;
    LPALDELETEFILTERS deleteFilters = nullptr;
    LPALFILTERI filteri = nullptr;
    LPALFILTERF filterf = nullptr;

    bool Load() {
        genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
        deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
        effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
        effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
        genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
        deleteSlots =
            reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
        sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
        genFilters = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
        deleteFilters = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
        filteri = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
        filterf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
        // One missing function rules out the whole set, so code that runs after a successful Load
        // need not test single pointers.
        return genEffects && deleteEffects && effecti && effectf && genSlots && deleteSlots && sloti && genFilters &&
               deleteFilters && filteri && filterf;
    }
};

// One sample slot: its own source and buffer, plus a filter that sets how much of it goes to the
// shared reverb. The source and buffer live as long as the context and are reused by each load.
struct SVoice {
    ALuint source = 0;
    ALuint buffer = 0;
    ALuint filter = 0;
    // Describes the sample as stored in the file; for ADPCM that differs from what is uploaded,
    // which is why pcmFrameBytes is kept beside it.
    SWaveInfo info;
    uint32_t pcmFrameBytes = 0; // bytes of one frame as uploaded
    bool loaded = false;
    // Stays true after the sample runs out, which lets HasVoiceEnded tell a finished voice from
    // one that was never started.
    bool started = false;
    bool paused = false;
    // Number of plays; 0 means forever.
    int loopCount = 1;
};

// Any depth other than 8 is taken as 16 bits, and any channel count other than 2 as mono, so
// callers must check the format beforehand.
ALenum PcmFormat(int channels, int bits) {
    if (bits == 8)
        return channels == 2 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

} // namespace

struct COpenALSoundDevice::SState {
    ALCdevice* device = nullptr;
    // Null while the device is unusable; IsOpen goes by this, not by the device pointer.
    ALCcontext* context = nullptr;
    bool loopback = false;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    SEfx efx;
    // True only when the functions were found and the slot, effect and filters were all created
    // without error.
    bool hasEfx = false;
    ALuint reverbSlot = 0;
    ALuint reverbEffect = 0;
    std::array<SVoice, kVoiceCount> voices;

    // Recursive because OpenStream and QueueStreamBuffer call other methods that take it again.
    std::recursive_mutex streamLock;
    ALuint streamSource = 0;
    std::vector<ALuint> streamBuffers; // every buffer the stream owns
    // The buffers not queued on the source now; each is also listed in streamBuffers, which is
    // what Close deletes from.
    std::vector<ALuint> freeStreamBuffers;
    uint32_t streamRate = 0;
    int streamChannels = 0;
    bool streamPaused = false;

    // The movie's stream: main thread only.
    ALuint movieSource = 0;
    std::vector<ALuint> movieBuffers;
    std::vector<ALuint> freeMovieBuffers;
    uint32_t movieRate = 0;
    int movieChannels = 0;

    // OpenAL calls act on the current context, so this has to come before them in case another one
    // was made current in between.
    void MakeCurrent() const {
        if (context && alcGetCurrentContext() != context)
            alcMakeContextCurrent(context);
    }
    // The common gate of the voice methods: it checks the index, answers null when there is no
    // context, and makes the context current as a side effect. Callers can therefore use AL at
    // once on a non-null answer.
    SVoice* Voice(int index) {
        if (!context || index < 0 || index >= kVoiceCount)
            return nullptr;
        MakeCurrent();
        return &voices[static_cast<size_t>(index)];
    }

    // Creates the context and everything that lives in it. On failure the device is left open and
    // context is null, and the caller follows with Close.
    bool CreateContext(const ALCint* attributes) {
        context = alcCreateContext(device, attributes);
        if (!context || !alcMakeContextCurrent(context)) {
            if (context)
                alcDestroyContext(context);
            context = nullptr;
            return false;
        }
        // Distance plays no part in loudness, so a source's position sets only its direction.
        alDistanceModel(AL_NONE);
        for (SVoice& voice : voices) {
            alGenSources(1, &voice.source);
            alGenBuffers(1, &voice.buffer);
            alSourcei(voice.source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcef(voice.source, AL_ROLLOFF_FACTOR, 0.0f);
            // One unit straight ahead of the listener, the same place SetVoicePan gives the
            // centre.
            alSource3f(voice.source, AL_POSITION, 0.0f, 0.0f, -1.0f);
        }
        alGenSources(1, &streamSource);
        alSourcei(streamSource, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(streamSource, AL_ROLLOFF_FACTOR, 0.0f);
        alGenSources(1, &movieSource);
        alSourcei(movieSource, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(movieSource, AL_ROLLOFF_FACTOR, 0.0f);
        if (alcIsExtensionPresent(device, "ALC_EXT_EFX") && efx.Load()) {
            // Clears older errors, so that the check at the end of this block speaks only for the
            // EFX objects.
            alGetError();
            efx.genSlots(1, &reverbSlot);
            efx.genEffects(1, &reverbEffect);
            // The slot stays empty until a voice sends to it: an idle reverb still costs mixing time.
            efx.effecti(reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
            for (SVoice& voice : voices) {
                efx.genFilters(1, &voice.filter);
                efx.filteri(voice.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            }
            // AL keeps the first error until it is read, so this single check covers all the calls
            // since the last clear.
            hasEfx = alGetError() == AL_NO_ERROR;
        }
        alGetError();
        return true;
    }

    // Can be called repeatedly and after a half-finished setup: with no context only the device is
    // closed, and with no device nothing happens.
    void Close() {
        if (!device)
            return;
        if (context) {
            MakeCurrent();
            for (SVoice& voice : voices) {
                // Sources are stopped and lose their buffers first, because AL refuses to delete a
                // buffer that is still attached to a source.
                alSourceStop(voice.source);
                alSourcei(voice.source, AL_BUFFER, 0);
                alDeleteSources(1, &voice.source);
                alDeleteBuffers(1, &voice.buffer);
                if (voice.filter)
                    efx.deleteFilters(1, &voice.filter);
            }
            alSourceStop(streamSource);
            alSourcei(streamSource, AL_BUFFER, 0);
            alDeleteSources(1, &streamSource);
            if (!streamBuffers.empty())
                alDeleteBuffers(static_cast<ALsizei>(streamBuffers.size()), streamBuffers.data());
            alSourceStop(movieSource);
            alSourcei(movieSource, AL_BUFFER, 0);
            alDeleteSources(1, &movieSource);
            if (!movieBuffers.empty())
                alDeleteBuffers(static_cast<ALsizei>(movieBuffers.size()), movieBuffers.data());
            if (hasEfx) {
                efx.deleteSlots(1, &reverbSlot);
                efx.deleteEffects(1, &reverbEffect);
            }
            // A context should not be current when it is destroyed, and the device can be closed
            // only after its contexts are gone.
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
            context = nullptr;
        }
        alcCloseDevice(device);
        device = nullptr;
    }

    // Frames played so far within one pass of the sample.
    uint32_t PlayedFrames(const SVoice& voice) const {
        // With a queue the offset counts from the start of the first queued buffer, so it runs on
        // over all repeats. With 4-byte frames and 2000 frames per pass, an offset of 12000 is
        // frame 3000, which is frame 1000 of the second pass.
        ALint bytes = 0;
        alGetSourcei(voice.source, AL_BYTE_OFFSET, &bytes);
        if (bytes <= 0 || voice.pcmFrameBytes == 0 || voice.info.sampleCount == 0)
            return 0;
        return static_cast<uint32_t>(bytes) / voice.pcmFrameBytes % voice.info.sampleCount;
    }
};

COpenALSoundDevice::COpenALSoundDevice(int deviceIndex, uint32_t rate) : state(std::make_unique<SState>()) {
    outputRate = rate;
    std::string name;
    // A negative index, or one past the end of the list, leaves the name empty and so opens the
    // default device.
    if (deviceIndex >= 0) {
        const bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT");
        const ALCchar* list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
        // The list is a run of zero-terminated names closed by an empty one. Each step skips a
        // name and its terminator; the loop stops at the empty name.
        for (int i = 0; list && *list; ++i, list += std::char_traits<char>::length(list) + 1)
            if (i == deviceIndex)
                name = list;
    }
    state->device = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (!state->device)
        return;
    // Pairs of key and value closed by 0. One auxiliary send per source is requested, and
    // SetVoiceReverb uses it as send 0.
    const ALCint attributes[] = {ALC_FREQUENCY, static_cast<ALCint>(rate), ALC_MAX_AUXILIARY_SENDS, 1, 0};
    if (!state->CreateContext(attributes))
        state->Close();
}

// Opens a device that plays to no hardware and mixes into the caller's memory instead. Each failed
// step leaves the context null, so IsOpen answers false.
COpenALSoundDevice::COpenALSoundDevice(SLoopback, uint32_t rate) : state(std::make_unique<SState>()) {
    outputRate = rate;
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return;
    auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto formatSupported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    state->renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !formatSupported || !state->renderSamples)
        return;
    state->device = openLoopback(nullptr);
    if (!state->device)
        return;
    state->loopback = true;
    // Asked before creating the context, because RenderFrames relies on exactly this layout: two
    // channels of 16-bit samples.
    if (!formatSupported(state->device, static_cast<ALCsizei>(rate), ALC_STEREO_SOFT, ALC_SHORT_SOFT)) {
        state->Close();
        return;
    }
    // A loopback context must be told its channel layout, sample type and rate, as there is no
    // hardware to take them from. HRTF is turned off, so the output is not filtered for
    // headphones.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 static_cast<ALCint>(rate),
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_MAX_AUXILIARY_SENDS,
                                 1,
                                 0};
    if (!state->CreateContext(attributes))
        state->Close();
}

COpenALSoundDevice::~COpenALSoundDevice() {
    state->Close();
}

bool COpenALSoundDevice::IsOpen() const {
    return state->context != nullptr;
}

bool COpenALSoundDevice::HasReverb() const {
    return state->hasEfx;
}

// Replaces the voice's sample. The old one is dropped before the new one is parsed, so after a
// failure the voice is empty and StartVoice does nothing. Volume, pan and reverb belong to the
// source and carry over to the new sample.
bool COpenALSoundDevice::LoadVoice(int index, std::span<const std::byte> waveImage, const std::string& name) {
    SVoice* voice = state->Voice(index);
    if (!voice)
        return false;
    alSourceStop(voice->source);
    // The buffer has to be detached before it is refilled: AL rejects new data for a buffer that a
    // source still uses.
    alSourcei(voice->source, AL_BUFFER, 0);
    voice->loaded = voice->started = voice->paused = false;
    voice->loopCount = 1;
    SWaveImage wave;
    try {
        wave = ParseWave(waveImage, name);
    } catch (const std::exception&) {
        return false;
    }
    const SWaveInfo& info = wave.info;
    alGetError();
    if (info.formatTag == kWaveFormatImaAdpcm) {
        const std::vector<int16_t> pcm = DecodeImaAdpcm(wave);
        // The decoder gives 16-bit samples, so a frame takes 2 bytes per channel: 4 for stereo.
        voice->pcmFrameBytes = 2u * info.channels;
        alBufferData(voice->buffer, PcmFormat(info.channels, 16), pcm.data(),
                     static_cast<ALsizei>(pcm.size() * sizeof(int16_t)), static_cast<ALsizei>(info.rate));
    } else {
        voice->pcmFrameBytes = info.blockAlign;
        alBufferData(voice->buffer, PcmFormat(info.channels, info.bits), wave.data.data(),
                     static_cast<ALsizei>(wave.data.size()), static_cast<ALsizei>(info.rate));
    }
    // An empty sample is refused here, so the position methods can divide by sampleCount on a
    // loaded voice.
    if (alGetError() != AL_NO_ERROR || info.sampleCount == 0)
        return false;
    voice->info = info;
    voice->loaded = true;
    alSourcei(voice->source, AL_BUFFER, static_cast<ALint>(voice->buffer));
    alSourcei(voice->source, AL_LOOPING, AL_FALSE);
    return true;
}

// Takes effect at the next StartVoice, since changing the buffers means stopping the source. 0 or
// less plays forever, 1 plays once, and larger counts become a queue of at most 1000 plays.
void COpenALSoundDevice::SetVoiceLoopCount(int index, int count) {
    SVoice* voice = state->Voice(index);
    if (!voice || !voice->loaded)
        return;
    voice->loopCount = std::max(count, 0);
    // A fixed number of plays queues the one buffer that many times; forever loops it.
    alSourceStop(voice->source);
    // Also returns the source to a neutral state; a source with a buffer set directly does not
    // accept queued ones.
    alSourcei(voice->source, AL_BUFFER, 0);
    if (voice->loopCount <= 1) {
        alSourcei(voice->source, AL_BUFFER, static_cast<ALint>(voice->buffer));
        alSourcei(voice->source, AL_LOOPING, voice->loopCount == 0 ? AL_TRUE : AL_FALSE);
        return;
    }
    // Looping would repeat the whole queue, so it has to be off for the count to hold.
    alSourcei(voice->source, AL_LOOPING, AL_FALSE);
    // The same buffer id is repeated, so 3 plays cost three queue entries but only one copy of the
    // sound.
    const std::vector<ALuint> queue(static_cast<size_t>(std::min(voice->loopCount, 1000)), voice->buffer);
    alSourceQueueBuffers(voice->source, static_cast<ALsizei>(queue.size()), queue.data());
}

void COpenALSoundDevice::SetVoiceVolume(int index, int volume) {
    if (SVoice* voice = state->Voice(index))
        alSourcef(voice->source, AL_GAIN, static_cast<float>(std::clamp(volume, 0, kMaxVolume)) / kMaxVolume);
}

void COpenALSoundDevice::SetVoicePan(int index, int pan) {
    SVoice* voice = state->Voice(index);
    if (!voice)
        return;
    // 0..127 spans a half circle in front of the listener, from hard left to hard right.
    const float side = std::clamp(static_cast<float>(pan - kCentrePan) / (kMaxVolume - kCentrePan), -1.0f, 1.0f);
    // The centre gives angle 0 and position (0, 0, -1), straight ahead; side 1 gives a quarter
    // turn and (1, 0, 0), hard right. The distance stays 1 throughout.
    const float angle = side * std::numbers::pi_v<float> / 2.0f;
    alSource3f(voice->source, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
}

// Sets how much of the voice goes to the reverb; its direct sound is unchanged. There is one
// reverb for all voices, so the times given in the latest call apply to every voice that sends to
// it.
void COpenALSoundDevice::SetVoiceReverb(int index, float level, float reflectTime, float decayTime) {
    SVoice* voice = state->Voice(index);
    if (!voice || !state->hasEfx)
        return;
    const SEfx& efx = state->efx;
    // Written this way round so that NaN also turns the reverb off.
    if (!(level > 0.0f)) {
        alSource3i(voice->source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        return;
    }
    efx.effectf(state->reverbEffect, AL_REVERB_DECAY_TIME,
                std::clamp(decayTime, AL_REVERB_MIN_DECAY_TIME, AL_REVERB_MAX_DECAY_TIME));
    efx.effectf(state->reverbEffect, AL_REVERB_REFLECTIONS_DELAY, std::clamp(reflectTime, 0.0f, kMaxReflectionsDelay));
    // A slot takes a copy of the effect's settings when it is attached, so the new times are not
    // heard until it is attached again.
    efx.sloti(state->reverbSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(state->reverbEffect));
    // The low-pass filter serves as a plain volume for the send: GAIN carries the level, and
    // GAINHF at 1 leaves the high notes alone. It is set before the call below because the source
    // copies the filter's settings too.
    efx.filterf(voice->filter, AL_LOWPASS_GAIN, std::clamp(level, 0.0f, 1.0f));
    efx.filterf(voice->filter, AL_LOWPASS_GAINHF, 1.0f);
    alSource3i(voice->source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(state->reverbSlot), 0,
               static_cast<ALint>(voice->filter));
    alGetError();
}

void COpenALSoundDevice::StartVoice(int index) {
    SVoice* voice = state->Voice(index);
    if (!voice || !voice->loaded)
        return;
    // On a voice that is already playing this starts again from the beginning.
    alSourcePlay(voice->source);
    voice->started = true;
    voice->paused = false;
}

// Unloads the sample as well as stopping it, so LoadVoice is needed before the voice can start
// again.
void COpenALSoundDevice::EndVoice(int index) {
    SVoice* voice = state->Voice(index);
    if (!voice)
        return;
    alSourceStop(voice->source);
    alSourcei(voice->source, AL_BUFFER, 0);
    voice->loaded = voice->started = voice->paused = false;
}

void COpenALSoundDevice::PauseVoice(int index) {
    SVoice* voice = state->Voice(index);
    if (!voice || !voice->started)
        return;
    ALint sourceState = 0;
    alGetSourcei(voice->source, AL_SOURCE_STATE, &sourceState);
    // Only a source that is really playing is marked as paused. Marking one that has run out would
    // keep HasVoiceEnded false, and ResumeVoice would play it again from the start.
    if (sourceState == AL_PLAYING) {
        alSourcePause(voice->source);
        voice->paused = true;
    }
}

void COpenALSoundDevice::ResumeVoice(int index) {
    SVoice* voice = state->Voice(index);
    if (!voice || !voice->paused)
        return;
    alSourcePlay(voice->source);
    voice->paused = false;
}

// Answers a byte position in the sample's original data, within one pass, not in the decoded
// sound.
uint32_t COpenALSoundDevice::GetVoicePosition(int index) {
    SVoice* voice = state->Voice(index);
    if (!voice || !voice->loaded)
        return 0;
    const uint64_t frames = state->PlayedFrames(*voice);
    // ADPCM bytes do not map to single frames, so the position is scaled. At frame 1000 of 4000
    // with 2000 data bytes it is 1000 * 2000 / 4000 = 500. The product is 64-bit to avoid
    // overflow.
    if (voice->info.formatTag == kWaveFormatImaAdpcm)
        return static_cast<uint32_t>(frames * voice->info.dataBytes / voice->info.sampleCount);
    return static_cast<uint32_t>(frames * voice->info.blockAlign);
}

void COpenALSoundDevice::SetVoicePosition(int index, uint32_t bytePosition) {
    SVoice* voice = state->Voice(index);
    if (!voice || !voice->loaded || voice->info.dataBytes == 0)
        return;
    // Positions past the end wrap around. For ADPCM with 2000 data bytes, 4000 frames and mono
    // sound, 2500 becomes 500, then frame 1000, then byte 2000 of the uploaded PCM.
    const uint64_t bytes = bytePosition % voice->info.dataBytes;
    const uint64_t frames = voice->info.formatTag == kWaveFormatImaAdpcm
                                ? bytes * voice->info.sampleCount / voice->info.dataBytes
                                : bytes / voice->info.blockAlign;
    alSourcei(voice->source, AL_BYTE_OFFSET, static_cast<ALint>(frames * voice->pcmFrameBytes));
    alGetError();
}

// True only for a voice that was started and has run out by itself. A paused voice has not ended,
// one playing forever does not end, and EndVoice clears started, so an unloaded voice answers
// false.
bool COpenALSoundDevice::HasVoiceEnded(int index) {
    SVoice* voice = state->Voice(index);
    if (!voice || !voice->started || voice->paused)
        return false;
    ALint sourceState = 0;
    alGetSourcei(voice->source, AL_SOURCE_STATE, &sourceState);
    return sourceState == AL_STOPPED;
}

bool COpenALSoundDevice::OpenStream(uint32_t rate, int channels) {
    std::lock_guard lock(state->streamLock);
    if (!state->context || (channels != 1 && channels != 2) || rate == 0)
        return false;
    // Empties the queue first, because AL requires all buffers queued on a source to have the same
    // format.
    StopStream();
    state->streamRate = rate;
    state->streamChannels = channels;
    return true;
}

bool COpenALSoundDevice::QueueStreamBuffer(std::span<const int16_t> samples) {
    std::lock_guard lock(state->streamLock);
    // Zero channels means that OpenStream has not succeeded yet.
    if (!state->context || state->streamChannels == 0 || samples.empty())
        return false;
    state->MakeCurrent();
    // Played buffers are collected first, so they can be reused before a new one is created or the
    // limit refuses the call.
    ReclaimStreamBuffers();
    ALuint buffer = 0;
    if (!state->freeStreamBuffers.empty()) {
        buffer = state->freeStreamBuffers.back();
        state->freeStreamBuffers.pop_back();
    } else if (state->streamBuffers.size() < kStreamBufferLimit) {
        alGenBuffers(1, &buffer);
        state->streamBuffers.push_back(buffer);
    } else {
        return false;
    }
    alGetError();
    alBufferData(buffer, PcmFormat(state->streamChannels, 16), samples.data(),
                 static_cast<ALsizei>(samples.size_bytes()), static_cast<ALsizei>(state->streamRate));
    alSourceQueueBuffers(state->streamSource, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        state->freeStreamBuffers.push_back(buffer);
        return false;
    }
    ALint sourceState = 0;
    alGetSourcei(state->streamSource, AL_SOURCE_STATE, &sourceState);
    // An underrun stops the source; it starts again with the next buffer.
    if (sourceState != AL_PLAYING && !state->streamPaused)
        alSourcePlay(state->streamSource);
    return true;
}

// Moves the buffers already played from the source to the free list and answers how many there
// were. QueueStreamBuffer does this too, and those are not counted in a later answer here.
int COpenALSoundDevice::ReclaimStreamBuffers() {
    std::lock_guard lock(state->streamLock);
    if (!state->context)
        return 0;
    state->MakeCurrent();
    ALint processed = 0;
    alGetSourcei(state->streamSource, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(state->streamSource, 1, &buffer);
        state->freeStreamBuffers.push_back(buffer);
    }
    return processed;
}

int COpenALSoundDevice::GetQueuedStreamBuffers() {
    std::lock_guard lock(state->streamLock);
    if (!state->context)
        return 0;
    state->MakeCurrent();
    ALint queued = 0, processed = 0;
    alGetSourcei(state->streamSource, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(state->streamSource, AL_BUFFERS_PROCESSED, &processed);
    // Buffers already played still count as queued until they are taken off: 5 queued with 2
    // processed leaves 3 yet to finish.
    return queued - processed;
}

void COpenALSoundDevice::SetStreamVolume(int volume) {
    std::lock_guard lock(state->streamLock);
    if (!state->context)
        return;
    state->MakeCurrent();
    alSourcef(state->streamSource, AL_GAIN, static_cast<float>(std::clamp(volume, 0, kMaxVolume)) / kMaxVolume);
}

void COpenALSoundDevice::PauseStream() {
    std::lock_guard lock(state->streamLock);
    if (!state->context)
        return;
    state->MakeCurrent();
    // Keeps QueueStreamBuffer from starting the source, so the stream can be filled while paused.
    state->streamPaused = true;
    alSourcePause(state->streamSource);
}

void COpenALSoundDevice::ResumeStream() {
    std::lock_guard lock(state->streamLock);
    if (!state->context || !state->streamPaused)
        return;
    state->MakeCurrent();
    state->streamPaused = false;
    ALint queued = 0;
    alGetSourcei(state->streamSource, AL_BUFFERS_QUEUED, &queued);
    // With an empty queue there is nothing to start; the next QueueStreamBuffer does it, now that
    // streamPaused is cleared.
    if (queued > 0)
        alSourcePlay(state->streamSource);
}

void COpenALSoundDevice::StopStream() {
    std::lock_guard lock(state->streamLock);
    if (!state->context)
        return;
    state->MakeCurrent();
    alSourceStop(state->streamSource);
    // Detaches the whole queue in one step, played or not, so every owned buffer is free again and
    // the free list becomes a full copy. Rate and channels are kept, so queueing can go on without
    // opening again.
    alSourcei(state->streamSource, AL_BUFFER, 0);
    state->freeStreamBuffers = state->streamBuffers;
}

// Works like OpenStream but on its own source and buffers, so a movie's sound and the other stream
// can play side by side.
bool COpenALSoundDevice::OpenMovieStream(uint32_t rate, int channels) {
    if (!state->context || (channels != 1 && channels != 2) || rate == 0)
        return false;
    StopMovieStream();
    state->movieRate = rate;
    state->movieChannels = channels;
    return true;
}

bool COpenALSoundDevice::QueueMovieStreamBuffer(std::span<const int16_t> samples) {
    if (!state->context || state->movieChannels == 0 || samples.empty())
        return false;
    state->MakeCurrent();
    // There is no separate reclaim method for the movie stream, so played buffers are collected
    // only here and on a stop.
    ALint processed = 0;
    alGetSourcei(state->movieSource, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint done = 0;
        alSourceUnqueueBuffers(state->movieSource, 1, &done);
        state->freeMovieBuffers.push_back(done);
    }
    ALuint buffer = 0;
    if (!state->freeMovieBuffers.empty()) {
        buffer = state->freeMovieBuffers.back();
        state->freeMovieBuffers.pop_back();
    } else if (state->movieBuffers.size() < kStreamBufferLimit) {
        alGenBuffers(1, &buffer);
        state->movieBuffers.push_back(buffer);
    } else {
        return false;
    }
    alGetError();
    alBufferData(buffer, PcmFormat(state->movieChannels, 16), samples.data(),
                 static_cast<ALsizei>(samples.size_bytes()), static_cast<ALsizei>(state->movieRate));
    alSourceQueueBuffers(state->movieSource, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        state->freeMovieBuffers.push_back(buffer);
        return false;
    }
    ALint sourceState = 0;
    alGetSourcei(state->movieSource, AL_SOURCE_STATE, &sourceState);
    // Starts the first buffer and also restarts the source after it ran dry. This stream has no
    // pause to respect.
    if (sourceState != AL_PLAYING)
        alSourcePlay(state->movieSource);
    return true;
}

int COpenALSoundDevice::GetQueuedMovieStreamBuffers() {
    if (!state->context)
        return 0;
    state->MakeCurrent();
    ALint queued = 0, processed = 0;
    alGetSourcei(state->movieSource, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(state->movieSource, AL_BUFFERS_PROCESSED, &processed);
    return queued - processed;
}

void COpenALSoundDevice::SetMovieStreamVolume(int volume) {
    if (!state->context)
        return;
    state->MakeCurrent();
    alSourcef(state->movieSource, AL_GAIN, static_cast<float>(std::clamp(volume, 0, kMaxVolume)) / kMaxVolume);
}

void COpenALSoundDevice::StopMovieStream() {
    if (!state->context)
        return;
    state->MakeCurrent();
    alSourceStop(state->movieSource);
    alSourcei(state->movieSource, AL_BUFFER, 0);
    state->freeMovieBuffers = state->movieBuffers;
}

// Mixes the next stretch of sound from all sources into the buffer and moves playback on by that
// much. On an ordinary device the buffer is left untouched.
void COpenALSoundDevice::RenderFrames(std::span<int16_t> out) {
    if (!state->context || !state->loopback)
        return;
    state->MakeCurrent();
    // The library counts in frames of two samples, so 1024 values ask for 512 frames.
    state->renderSamples(state->device, out.data(), static_cast<ALCsizei>(out.size() / 2));
}

} // namespace platform
