/*
 * Turns play requests into device voices, with each channel's index doubling as the device's voice
 * index. A request goes through ChooseChannel, a volume calculation, LoadSample (which fills the
 * cache from the archives through StoreInCache) and finally StartChannel. Update has to run
 * regularly, since it frees channels whose one-shot has ended and moves waiting loops onto idle
 * ones. OpenDriver must come before AttachArchive, because opening empties the archive list and
 * attaching while sound is off has no effect. Channels, waiting table and cache are used without a
 * lock and so belong to one thread.
 */
#include "audio/SoundManager.h"

#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/FormatError.h"
#include "core/MappedResource.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/OpenALSoundDevice.h"
#include "platform/WaveFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace {

constexpr int32_t kMaxRequestVolume = 100;
constexpr int32_t kMaxPan = 100;
constexpr int32_t kMaxDeviceVolume = 127;
// Serves both as the upper limit for a requested rate and as the rate used when the request is
// zero or negative.
constexpr int32_t kMaxOutputRate = 44100;
// The listener's height fades height-faded sounds from here...
constexpr double kFadeStartHeight = 30.0;
// ...to silence here.
constexpr double kFadeEndHeight = 70.0;

// Every access to cacheByName and reportedBadSamples has to use this key, so that "Door.WAV" and
// "door.wav" count as one sample.
std::string CacheKey(const std::string& name) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), LowerAscii);
    return key;
}

// Linear between the two heights: at height 50 the factor is 1 - 20 / 40, so a volume of 80
// becomes 40. At or below 30 the volume is unchanged.
double HeightFade(double volume, float height) {
    if (height >= kFadeEndHeight)
        return 0.0;
    if (height > kFadeStartHeight)
        return volume * (1.0 - (height - kFadeStartHeight) / (kFadeEndHeight - kFadeStartHeight));
    return volume;
}

// The factor 0.0127 maps two 0..100 volumes onto 0..127: 100 * 100 gives 127, and 50 * 50 gives
// 31.75, which rounds to 32.
int32_t ToDeviceVolume(double volume, int32_t userVolume) {
    const double scaled = std::nearbyint(volume * userVolume * 0.0127);
    // Clamped while still a double, because converting a value outside the int32_t range would be
    // undefined.
    return static_cast<int32_t>(std::clamp(scaled, 0.0, static_cast<double>(kMaxDeviceVolume)));
}

} // namespace

CSoundManager::CSoundManager() : clock(&platform::ProgramClock()) {
    Reset();
}

CSoundManager::~CSoundManager() {
    CSoundManager::Destroy();
}

// Only sets fields back; it ends no voice and frees no cache entry or archive. Destroy therefore
// lets go of those first and calls this last.
void CSoundManager::Reset() {
    enabled = false;
    // The channels are reset field by field because the atomic flag makes SChannel impossible to
    // assign.
    for (SChannel& channel : channels) {
        channel.fileName.clear();
        channel.volume = channel.baseVolume = channel.pan = channel.priority = -1;
        channel.busy = channel.loop = channel.voice = channel.is2D = channel.heightFade = false;
        channel.ended.store(false);
        channel.length = 0.0f;
        channel.position = {};
        channel.minRadius = channel.maxRadius = 0.0f;
        channel.handle = kNoSound;
    }
    cacheBytes = 0;
    reverbOn = false;
    reverseStereo = false;
    reverb[0] = reverb[1] = reverb[2] = 0.0f;
    sfxVolume = voiceVolume = streamVolume = kMaxRequestVolume;
    music.GetFade().SetBaseVolume(kMaxRequestVolume);
    listenerPosition = {};
    listenerDirection = {1.0f, 0.0f, 0.0f};
    // The handle counter goes on: a handle kept from before must not name a later sound.
    ResetSequencesAndAmbients();
}

int CSoundManager::Create() {
    Reset();
    return 1;
}

// The order matters: the stream closes while its device still exists, and the channels are
// released while the device, the cache index and their file names are still there, since
// ReleaseChannel uses all three. Calling it again when nothing is open does no harm.
void CSoundManager::Destroy() {
    CloseStream();
    if (device) {
        for (int i = 0; i < kChannelCount; ++i)
            ReleaseChannel(i);
        device.reset();
    }
    waiting.clear();
    cache.clear();
    cacheByName.clear();
    archives.clear();
    Reset();
}

bool CSoundManager::OpenDriver(platform::CWindow* /*window*/, bool reverbFlag, int32_t deviceIndex, int32_t sampleRate,
                               int32_t /*bits*/) {
    // Closes the old device before the new one is constructed. The overload called below destroys
    // again, but by then nothing is left to release.
    Destroy();
    // A request of 48000 becomes 44100, 22050 stays as it is, and 0 becomes 44100.
    const int32_t rate = sampleRate > 0 ? std::min(sampleRate, kMaxOutputRate) : kMaxOutputRate;
    return OpenDriver(std::make_unique<platform::COpenALSoundDevice>(deviceIndex, static_cast<uint32_t>(rate)),
                      reverbFlag, true);
}

// Takes ownership of the output. Whatever was open before is closed first, so a refused output
// also leaves the manager off and without archives.
bool CSoundManager::OpenDriver(std::unique_ptr<platform::CSoundDevice> output, bool reverbFlag, bool feederThread) {
    Destroy();
    if (!output || !output->IsOpen()) {
        Log(ELogChannel::Console) << "No sound output could be opened: sound stays off." << std::endl;
        return false;
    }
    device = std::move(output);
    reverbOn = reverbFlag;
    enabled = true;
    OpenStream(feederThread);
    return true;
}

// The clock is not owned and must outlive its use here; null goes back to the program's clock. The
// lock is needed because the feeder thread may be working on the music stream.
void CSoundManager::SetClock(platform::CClock* newClock) {
    clock = newClock ? newClock : &platform::ProgramClock();
    std::lock_guard lock(streamLock);
    music.SetClock(clock);
}

uint32_t CSoundManager::Now() {
    return clock->Now();
}

void CSoundManager::ClearArchives() {
    archives.clear();
}

// Checks that the file exists before mapping it, so that a missing archive is logged and refused
// here. The other overload then decides whether its directory is usable.
bool CSoundManager::AttachArchive(const std::string& archivePath) {
    if (!enabled)
        return true;
    if (!platform::FileSize(platform::ResolveDataPath(archivePath))) {
        Log(ELogChannel::Console) << "Sound archive \"" << archivePath
                                  << "\" cannot be opened: it is missing or not a file." << std::endl;
        return false;
    }
    auto archive = std::make_unique<CMappedResource>();
    archive->OpenResource(archivePath);
    return AttachArchive(std::move(archive));
}

bool CSoundManager::AttachArchive(std::unique_ptr<CMappedResource> archive) {
    if (!enabled)
        return true;
    if (!archive || !archive->HasDirectory())
        return false;
    archives.push_back(std::move(archive));
    return true;
}

// Archives are searched in the order they were attached, so an earlier one hides a later entry of
// the same name. Both output pointers may be null, and on a miss they are left unwritten. The
// caller closes the data through the returned archive, as StoreInCache does.
std::byte* CSoundManager::LocateFile(const std::string& name, uint32_t* size, CMappedResource** archive) {
    for (const auto& candidate : archives) {
        uint32_t entrySize = 0;
        if (std::byte* data = candidate->OpenFile(name, &entrySize)) {
            if (size)
                *size = entrySize;
            if (archive)
                *archive = candidate.get();
            return data;
        }
    }
    return nullptr;
}

// Consults only the archives' directories and opens nothing, so there is nothing to close
// afterwards.
bool CSoundManager::LocateFile(const std::string& fileName) {
    return std::any_of(archives.begin(), archives.end(),
                       [&](const auto& archive) { return archive->FindEntry(fileName) >= 0; });
}

// Names are not merged: one that matches in two archives appears twice.
void CSoundManager::ListFiles(std::vector<std::string>& names, const std::string& mask) {
    names.clear();
    for (const auto& archive : archives) {
        std::vector<std::string> found;
        archive->FindFiles(found, mask);
        names.insert(names.end(), found.begin(), found.end());
    }
}

// The flag is recorded even while sound is off, so IsPaused still answers with the last request.
// Only the stream call needs the lock; the voices are not shared with the feeder.
void CSoundManager::PauseAll() {
    paused = true;
    if (!enabled)
        return;
    for (int i = 0; i < kChannelCount; ++i)
        if (channels[static_cast<size_t>(i)].busy)
            device->PauseVoice(i);
    std::lock_guard lock(streamLock);
    device->PauseStream();
}

void CSoundManager::ResumeAll() {
    paused = false;
    if (!enabled)
        return;
    for (int i = 0; i < kChannelCount; ++i)
        if (channels[static_cast<size_t>(i)].busy)
            device->ResumeVoice(i);
    std::lock_guard lock(streamLock);
    device->ResumeStream();
}

// Waiting sounds are left out on purpose: Update computes their volume from the current settings
// when they start.
void CSoundManager::RecomputeBusyChannels() {
    if (!enabled)
        return;
    for (int i = 0; i < kChannelCount; ++i)
        if (channels[static_cast<size_t>(i)].busy) {
            ComputeVolume(channels[static_cast<size_t>(i)]);
            SendVolumeAndPan(i);
        }
}

void CSoundManager::SetSfxVolume(int32_t volume) {
    sfxVolume = std::clamp(volume, 0, kMaxRequestVolume);
    RecomputeBusyChannels();
}

void CSoundManager::SetVoiceVolume(int32_t volume) {
    voiceVolume = std::clamp(volume, 0, kMaxRequestVolume);
    RecomputeBusyChannels();
}

void CSoundManager::SetReverb(float level, float reflectTime, float decayTime) {
    reverb[0] = level;
    reverb[1] = reflectTime;
    reverb[2] = decayTime;
}

// After INT32_MAX the counter continues at 0 rather than overflowing. Handles are therefore never
// negative and cannot be mistaken for kNoSound.
int32_t CSoundManager::NextHandle() {
    const int32_t handle = handleCounter;
    handleCounter = handleCounter == INT32_MAX ? 0 : handleCounter + 1;
    return handle;
}

// Maps -100..100 onto 0..127 with the sign flipped unless stereo is reversed: 100 gives 0, -100
// gives 127, and 0 gives 12700 / 200, cut to 63.
int32_t CSoundManager::DevicePan(int32_t pan) const {
    const int32_t clamped = std::clamp(pan, -kMaxPan, kMaxPan);
    return ((reverseStereo ? clamped : -clamped) + kMaxPan) * kMaxDeviceVolume / (2 * kMaxPan);
}

int32_t CSoundManager::Compute2DVolume(const SChannel& channel) const {
    double volume = channel.baseVolume;
    if (channel.heightFade)
        volume = HeightFade(volume, listenerPosition.z);
    return ToDeviceVolume(volume, channel.voice ? voiceVolume : sfxVolume);
}

// Works in the ground plane only; the height difference to the source plays no part. The
// listener's own height does fade the result, whatever the channel's heightFade says, as that flag
// counts for 2D sounds alone.
void CSoundManager::ComputePositional(SChannel& channel) const {
    const double dx = static_cast<double>(channel.position.x) - listenerPosition.x;
    const double dy = static_cast<double>(channel.position.y) - listenerPosition.y;
    const double distanceSquared = dx * dx + dy * dy;
    const double maxRadius = channel.maxRadius;
    const double minRadius = channel.minRadius;
    // Squares are compared so that sources out of range cost no square root.
    if (distanceSquared > maxRadius * maxRadius) {
        channel.volume = 0; // out of range: the pan stays as it was
        return;
    }
    const double distance = std::sqrt(distanceSquared);
    // Inside the inner radius the weight stays 100. With radii 10 and 30, a distance of 15 gives
    // 100 - 25 = 75, which at full effects volume and a low listener becomes device volume 95.
    double weight = 100.0;
    // Equal radii (or swapped ones) have no fade band: full volume up to the max radius.
    if (distance >= minRadius && maxRadius > minRadius)
        weight = 100.0 - std::nearbyint((distance - minRadius) / (maxRadius - minRadius) * 100.0);
    channel.volume = ToDeviceVolume(HeightFade(weight, listenerPosition.z), channel.voice ? voiceVolume : sfxVolume);

    // The absolute value folds front and back together, so a source straight behind is centred
    // like one straight ahead. This relies on SetListener giving the direction a ground length of
    // 1.
    const double along = std::fabs(dx * listenerDirection.x + dy * listenerDirection.y);
    // Rounding can push the projection just past the distance, where acos would give NaN, and a
    // distance of zero would divide by zero. Both cases count as centred.
    if (along > distance || distance == 0.0) {
        channel.pan = 0;
        return;
    }
    const double angle = std::acos(along / distance);
    const auto pan = static_cast<int32_t>(std::nearbyint(angle * 100.0 / (std::numbers::pi / 2.0)));
    // The sign comes from the side of the direction the source lies on. Facing (1, 0), a source at
    // offset (0, 5) has an angle of 90 degrees and gets -100; one at (5, 5) gets -50.
    channel.pan = dy * listenerDirection.x > dx * listenerDirection.y ? -pan : pan;
}

void CSoundManager::ComputeVolume(SChannel& channel) const {
    if (channel.is2D)
        channel.volume = Compute2DVolume(channel);
    else
        ComputePositional(channel);
}

void CSoundManager::SendVolumeAndPan(int index) {
    const SChannel& channel = channels[static_cast<size_t>(index)];
    device->SetVoiceVolume(index, channel.volume);
    device->SetVoicePan(index, DevicePan(channel.pan));
}

// Returns an idle channel, or -1 when none can be had. If all are busy with one at priority 3 and
// the rest at 5, a request of 4 takes that one while a request of 3 gets -1. Among equal lowest
// priorities the lowest index is pushed out.
int CSoundManager::ChooseChannel(int32_t priority) {
    for (int i = 0; i < kChannelCount; ++i)
        if (!channels[static_cast<size_t>(i)].busy)
            return i;
    int victim = 0;
    for (int i = 1; i < kChannelCount; ++i)
        if (channels[static_cast<size_t>(i)].priority < channels[static_cast<size_t>(victim)].priority)
            victim = i;
    const SChannel& pushed = channels[static_cast<size_t>(victim)];
    if (pushed.priority >= priority)
        return -1;
    // The record needs no loop flag, as only looping sounds ever enter the waiting table.
    if (pushed.loop) {
        SWaitingSound record;
        record.fileName = pushed.fileName;
        record.volume = pushed.volume;
        record.baseVolume = pushed.baseVolume;
        record.pan = pushed.pan;
        record.priority = pushed.priority;
        record.voice = pushed.voice;
        record.length = pushed.length;
        record.is2D = pushed.is2D;
        record.heightFade = pushed.heightFade;
        record.position = pushed.position;
        record.minRadius = pushed.minRadius;
        record.maxRadius = pushed.maxRadius;
        record.handle = pushed.handle;
        // Has to be read before ReleaseChannel ends the voice, just as the handle has to be copied
        // before it is cleared.
        record.resumePosition = device->GetVoicePosition(victim);
        waiting[record.handle] = std::move(record);
    }
    ReleaseChannel(victim);
    return victim;
}

// Does nothing for an idle channel, so callers may run it over all of them. It gives back the
// cache use that LoadSample counted; the sample itself stays cached for the next play.
void CSoundManager::ReleaseChannel(int index) {
    SChannel& channel = channels[static_cast<size_t>(index)];
    if (!channel.busy)
        return;
    if (auto found = cacheByName.find(CacheKey(channel.fileName)); found != cacheByName.end())
        found->second->users = std::max(found->second->users - 1, 0);
    device->EndVoice(index);
    channel.busy = false;
    channel.ended.store(false);
    channel.handle = kNoSound;
}

void CSoundManager::ReportBadSample(const std::string& fileName, const std::string& problem) {
    if (reportedBadSamples.insert(CacheKey(fileName)).second)
        Log(ELogChannel::Console) << "Sound sample \"" << fileName << "\" does not play: " << problem << std::endl;
}

// Walks from the least recently used end towards the front and stops at the first entry that is
// young enough while the incoming bytes fit. If everything is in use, nothing is freed and the
// cache may exceed its limit.
void CSoundManager::FreeUnusedCacheEntries(uint64_t incomingBytes) {
    const uint32_t now = Now();
    auto newer = cache.end();
    while (newer != cache.begin()) {
        const auto entry = std::prev(newer);
        // The unsigned difference stays right when the millisecond clock wraps around.
        if (cacheBytes + incomingBytes < kCacheBytes && now - entry->lastUse < kCacheLifetimeMs)
            break;
        if (entry->users == 0) {
            cacheBytes -= entry->data.size();
            cacheByName.erase(CacheKey(entry->name));
            cache.erase(entry);
        } else {
            // Steps past an entry still in use. After an erase this is not needed, because the
            // element before newer is then already the next candidate.
            newer = entry;
        }
    }
}

// The sample enters the cache only after it has been copied or decoded and has parsed as a WAV, so
// cached entries can be parsed again without failing.
CSoundManager::CacheList::iterator CSoundManager::StoreInCache(const std::string& fileName, bool decodeMp3) {
    uint32_t size = 0;
    CMappedResource* archive = nullptr;
    std::byte* data = LocateFile(fileName, &size, &archive);
    if (!data) {
        ReportBadSample(fileName, "no sound archive holds it");
        return cache.end();
    }
    const std::span<const std::byte> stored(data, size);
    SCacheEntry entry;
    entry.name = fileName;
    entry.lastUse = Now();
    // Counts the caller's use from the start, which keeps the entry from being freed before a
    // channel plays it.
    entry.users = 1;
    if (decodeMp3) {
        std::optional<std::vector<std::byte>> image;
        if (mp3Decoder)
            image = mp3Decoder(stored, fileName);
        // Only now may the entry be closed, since the decoder read straight from the archive's
        // memory.
        archive->CloseFile(data);
        if (!image) {
            ReportBadSample(fileName, mp3Decoder ? "the MP3 does not decode" : "no MP3 decoder is available");
            return cache.end();
        }
        entry.data = std::move(*image);
        entry.decoded = true;
    } else {
        entry.data.assign(stored.begin(), stored.end());
        archive->CloseFile(data);
    }
    try {
        platform::ParseWave(entry.data, fileName);
    } catch (const CFormatError& error) {
        ReportBadSample(fileName, error.what());
        return cache.end();
    }
    // Decoded speech is stored without making room; plain samples first free what has aged or overflows.
    CacheList::iterator placed;
    if (entry.decoded) {
        placed = cache.insert(cache.end(), std::move(entry));
    } else {
        FreeUnusedCacheEntries(entry.data.size());
        placed = cache.insert(cache.begin(), std::move(entry));
    }
    // Added after making room, because FreeUnusedCacheEntries takes the incoming size separately
    // and would otherwise count it twice.
    cacheBytes += placed->data.size();
    cacheByName[CacheKey(fileName)] = placed;
    return placed;
}

// The channel becomes busy only once everything has succeeded, so after a failure it is still
// free. On success one use of the cache entry is held until ReleaseChannel.
bool CSoundManager::LoadSample(int index, const std::string& fileName, bool decodeMp3) {
    CacheList::iterator entry;
    if (auto found = cacheByName.find(CacheKey(fileName)); found != cacheByName.end()) {
        entry = found->second;
        // Splicing moves the list node without copying, so the iterators kept in cacheByName stay
        // valid.
        cache.splice(cache.begin(), cache, entry);
        entry->lastUse = Now();
        ++entry->users;
    } else {
        entry = StoreInCache(fileName, decodeMp3);
        if (entry == cache.end())
            return false;
    }
    if (!device->LoadVoice(index, entry->data, fileName)) {
        // Gives back the use counted above, as no channel will release it. The entry itself
        // remains cached.
        --entry->users;
        ReportBadSample(fileName, "the sound output refused it");
        return false;
    }
    SChannel& channel = channels[static_cast<size_t>(index)];
    channel.fileName = fileName;
    channel.length = static_cast<float>(platform::WaveLengthSeconds(platform::ParseWave(entry->data, fileName).info));
    channel.busy = true;
    channel.ended.store(false);
    return true;
}

// Expects a loaded sample and a computed volume and pan. Everything is set before StartVoice, so
// the first audible moment already has the right volume, reverb and position.
void CSoundManager::StartChannel(int index, uint32_t resumePosition) {
    const SChannel& channel = channels[static_cast<size_t>(index)];
    // A count of 0 stands for endless looping.
    device->SetVoiceLoopCount(index, channel.loop ? 0 : 1);
    SendVolumeAndPan(index);
    if (reverbOn && device->HasReverb())
        device->SetVoiceReverb(index, reverb[0], reverb[1], reverb[2]);
    if (resumePosition != 0)
        device->SetVoicePosition(index, resumePosition);
    device->StartVoice(index);
}

// Out-of-range volume and pan are clamped, not refused. A handle is drawn only once the sample is
// loaded, or when a loop is put in the waiting table.
int32_t CSoundManager::PlaySound(SSoundParams params) {
    if (!enabled)
        return kNoSound;
    const int index = ChooseChannel(params.priority);
    const int32_t baseVolume = std::clamp(params.volume, 0, kMaxRequestVolume);
    const int32_t pan = std::clamp(params.pan, -kMaxPan, kMaxPan);
    if (index < 0) {
        if (!params.loop)
            return kNoSound;
        // The handle works at once: it can be changed, stopped or asked about while waiting. The
        // sample is not looked up before Update starts it, so a missing one is noticed only then.
        SWaitingSound record;
        record.fileName = params.sampleName;
        record.baseVolume = baseVolume;
        record.pan = pan;
        record.priority = params.priority;
        record.voice = params.voice;
        record.is2D = true;
        record.heightFade = params.heightFade;
        record.handle = NextHandle();
        waiting[record.handle] = record;
        return record.handle;
    }
    SChannel& channel = channels[static_cast<size_t>(index)];
    channel.loop = params.loop;
    channel.baseVolume = baseVolume;
    channel.pan = pan;
    channel.priority = params.priority;
    channel.is2D = true;
    channel.heightFade = params.heightFade;
    channel.voice = params.voice;
    channel.volume = Compute2DVolume(channel);
    // An inaudible one-shot is not worth a channel.
    if (channel.volume == 0 && !params.loop)
        return kNoSound;
    if (!LoadSample(index, params.sampleName, params.decodeMp3))
        return kNoSound;
    channel.handle = NextHandle();
    StartChannel(index, 0);
    return channel.handle;
}

int32_t CSoundManager::PlaySound3D(SSound3DParams params) {
    if (!enabled)
        return kNoSound;
    const int index = ChooseChannel(params.priority);
    if (index < 0) {
        if (!params.loop)
            return kNoSound;
        SWaitingSound record;
        record.fileName = params.sampleName;
        record.priority = params.priority;
        record.voice = params.voice;
        record.is2D = false;
        record.position = params.position;
        record.minRadius = params.minRadius;
        record.maxRadius = params.maxRadius;
        record.handle = NextHandle();
        waiting[record.handle] = record;
        return record.handle;
    }
    SChannel& channel = channels[static_cast<size_t>(index)];
    channel.loop = params.loop;
    channel.priority = params.priority;
    channel.voice = params.voice;
    channel.is2D = false;
    channel.heightFade = false;
    channel.position = params.position;
    channel.minRadius = params.minRadius;
    channel.maxRadius = params.maxRadius;
    // ComputePositional leaves the pan alone when out of range, so without this a distant loop
    // would start with the pan of the channel's previous sound.
    channel.pan = 0;
    ComputePositional(channel);
    // A loop out of range still starts, silently, so that it can be heard once the listener comes
    // near.
    if (channel.volume == 0 && !params.loop)
        return kNoSound;
    if (!LoadSample(index, params.sampleName, false))
        return kNoSound;
    channel.handle = NextHandle();
    StartChannel(index, 0);
    return channel.handle;
}

// Only marks the channels; Update or FindChannel releases them. Loops are skipped because they end
// only when stopped or pushed out.
void CSoundManager::PollEndedChannels() {
    for (int i = 0; i < kChannelCount; ++i) {
        SChannel& channel = channels[static_cast<size_t>(i)];
        if (channel.busy && !channel.loop && !channel.ended.load() && device->HasVoiceEnded(i))
            channel.ended.store(true);
    }
}

// Searches playing channels only, not the waiting table. The pointer should not be kept, as the
// channel can be released and given to another sound.
CSoundManager::SChannel* CSoundManager::FindChannel(int32_t handle) {
    if (!enabled || handle < 0)
        return nullptr;
    for (int i = 0; i < kChannelCount; ++i) {
        SChannel& channel = channels[static_cast<size_t>(i)];
        if (!channel.busy || channel.handle != handle)
            continue;
        // Asks the device directly, so a one-shot that ended since the last Update is not reported
        // as playing.
        if (!channel.loop && !channel.ended.load() && device->HasVoiceEnded(i))
            channel.ended.store(true);
        if (channel.ended.load()) {
            ReleaseChannel(i);
            return nullptr;
        }
        return &channel;
    }
    return nullptr;
}

const CSoundManager::SWaitingSound* CSoundManager::FindWaitingSound(int32_t handle) const {
    const auto found = waiting.find(handle);
    return found == waiting.end() ? nullptr : &found->second;
}

// Not a pure query: FindChannel releases the channel if its sound has just ended.
bool CSoundManager::IsSoundPlaying(int32_t handle) {
    return FindChannel(handle) != nullptr || FindWaitingSound(handle) != nullptr;
}

// A playing sound changes on the device at once; a waiting one only has its record changed and
// takes effect when it starts. Either way its priority and its voice or effects setting remain.
int32_t CSoundManager::SetSoundVolume(int32_t handle, int32_t volume, int32_t pan) {
    if (!enabled)
        return 0;
    const int32_t baseVolume = std::clamp(volume, 0, kMaxRequestVolume);
    const int32_t clampedPan = std::clamp(pan, -kMaxPan, kMaxPan);
    if (SChannel* channel = FindChannel(handle)) {
        channel->baseVolume = baseVolume;
        channel->pan = clampedPan;
        channel->is2D = true;
        channel->volume = Compute2DVolume(*channel);
        SendVolumeAndPan(static_cast<int>(channel - channels.data()));
        return 1;
    }
    if (auto found = waiting.find(handle); found != waiting.end()) {
        found->second.baseVolume = baseVolume;
        found->second.pan = clampedPan;
        found->second.is2D = true;
        return 1;
    }
    return 0;
}

// Turns off the 2D calculation for this sound, so the volume and pan set earlier give way to the
// listener's distance and angle.
int32_t CSoundManager::SetSoundPosition(int32_t handle, const CVector3& position, float minRadius, float maxRadius) {
    if (!enabled)
        return 0;
    if (SChannel* channel = FindChannel(handle)) {
        channel->position = position;
        channel->minRadius = minRadius;
        channel->maxRadius = maxRadius;
        channel->is2D = false;
        ComputePositional(*channel);
        SendVolumeAndPan(static_cast<int>(channel - channels.data()));
        return 1;
    }
    if (auto found = waiting.find(handle); found != waiting.end()) {
        found->second.position = position;
        found->second.minRadius = minRadius;
        found->second.maxRadius = maxRadius;
        found->second.is2D = false;
        return 1;
    }
    return 0;
}

// A handle is either on a channel or in the waiting table, never in both, so the search can end at
// the first match. Erasing an unknown handle has no effect.
int32_t CSoundManager::StopSound(int32_t handle) {
    if (!enabled || handle < 0)
        return kNoSound;
    for (int i = 0; i < kChannelCount; ++i)
        if (channels[static_cast<size_t>(i)].busy && channels[static_cast<size_t>(i)].handle == handle) {
            ReleaseChannel(i);
            return kNoSound;
        }
    waiting.erase(handle);
    return kNoSound;
}

void CSoundManager::SetListener(const CVector3& position, const CVector3& direction) {
    listenerPosition = position;
    givenDirectionX = direction.x;
    givenDirectionY = direction.y;
    // Normalizes by the ground length alone, so looking up or down does not weaken the pan: (3, 4)
    // becomes (0.6, 0.8). A purely vertical direction has no ground part and falls back to the x
    // axis.
    const float ground = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    if (ground > 0.0f)
        listenerDirection = {direction.x / ground, direction.y / ground, direction.z / ground};
    else
        listenerDirection = {1.0f, 0.0f, 0.0f};
    RecomputeBusyChannels();
}

// Releasing a channel does not queue its loop again, so sounds stopped here do not return on the
// next Update.
void CSoundManager::StopAllSounds(bool stopStream) {
    if (!enabled)
        return;
    for (int i = 0; i < kChannelCount; ++i)
        ReleaseChannel(i);
    waiting.clear();
    if (stopStream)
        StopStreamNow();
}

// Ended channels are released before the waiting table is served, so a channel freed in this step
// can be reused in the same one.
void CSoundManager::Update() {
    if (!enabled)
        return;
    device->Update();
    PollEndedChannels();
    for (int i = 0; i < kChannelCount; ++i)
        if (channels[static_cast<size_t>(i)].busy && channels[static_cast<size_t>(i)].ended.load())
            ReleaseChannel(i);

    for (int i = 0; i < kChannelCount && !waiting.empty(); ++i) {
        SChannel& channel = channels[static_cast<size_t>(i)];
        if (channel.busy)
            continue;
        // The highest priority goes first; among equals the oldest handle.
        auto next = waiting.begin();
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if (it->second.priority > next->second.priority)
                next = it;
        // Taken out of the table before the erase destroys it. Removing it up front also means
        // each failed load shortens the table, so retrying the same channel comes to an end.
        const SWaitingSound record = std::move(next->second);
        waiting.erase(next);
        channel.loop = true;
        channel.baseVolume = record.baseVolume;
        channel.pan = record.pan;
        channel.priority = record.priority;
        channel.voice = record.voice;
        channel.is2D = record.is2D;
        channel.heightFade = record.heightFade;
        channel.position = record.position;
        channel.minRadius = record.minRadius;
        channel.maxRadius = record.maxRadius;
        // The saved volume is not reused, because the listener or the volume settings may have
        // changed during the wait.
        ComputeVolume(channel);
        if (!LoadSample(i, record.fileName, false)) {
            --i; // the record is dropped; the channel is still free for the next one
            continue;
        }
        // Keeps the handle the caller already holds instead of drawing a new one.
        channel.handle = record.handle;
        StartChannel(i, record.resumePosition);
    }
    // Runs last, after the waiting loops have had their pick of the free channels.
    AdvanceSequencesAndAmbients();
}

bool CSoundManager::IsCached(const std::string& fileName) const {
    return cacheByName.count(CacheKey(fileName)) != 0;
}

// Constructed on the first call and destroyed at program exit, where the destructor closes the
// device if it is still open.
CSoundManager& GetSoundManager() {
    static CSoundManager manager;
    return manager;
}
