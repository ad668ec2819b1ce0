/*
 * Streams MP3 files through three buffers: Feed steps the fade, hands the decoded spare to the
 * device's voice and has FillBuffer decode the next one. Request only records what should come
 * next and when; the change of file happens later, when FillBuffer reaches that moment and calls
 * SwitchFile for the rest of the buffer. Positions are counted in frames of the file, so loop
 * points, markers and switch points can be compared with the spare's range. CVolumeFade keeps the
 * volume apart from the decoding, and the two meet where a fade-out that has reached zero triggers
 * a switch. Open has to succeed before Feed or Request do anything.
 */
#include "audio/MusicStream.h"

#include "platform/Clock.h"
#include "platform/SoundDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMaxBaseVolume = 100;
constexpr int32_t kMaxDeviceVolume = 127;
constexpr size_t kBufferSamples = CMusicStream::kBufferBytes / sizeof(int16_t);

// A restore time of 0 means none, so a deadline that lands on 0 moves by one millisecond.
uint32_t Deadline(uint32_t now, uint32_t delay) {
    // The sum may wrap: at 4294965296 a delay of 2000 gives 0, which becomes 1.
    const uint32_t time = now + delay;
    return time == 0 ? 1 : time;
}

void FillSilence(std::span<std::byte> bytes) {
    std::fill(bytes.begin(), bytes.end(), std::byte{0}); // 16-bit output: silence is 0
}

} // namespace

// ---- CVolumeFade ----

void CVolumeFade::Reset() {
    factor = 1.0f;
    step = kStep;
    mode = kNone;
    fadedOut = false;
    restoreTime = 0;
    Recompute();
}

void CVolumeFade::SetBaseVolume(int32_t base) {
    baseVolume = std::clamp(base, 0, kMaxBaseVolume);
    Recompute();
}

void CVolumeFade::StartRising() {
    // The factor is left alone, so a fade-out turned back at 0.6 rises from 0.6, not from 0.
    // Clearing the restore time keeps an older deadline from cutting this fade short.
    step = kStep;
    restoreTime = 0;
    fadedOut = false;
    mode = kRising;
}

void CVolumeFade::StartFalling() {
    step = kStep;
    restoreTime = 0;
    fadedOut = false;
    mode = kFalling;
}

void CVolumeFade::SetRestoreTime(uint32_t time) {
    // A nonzero time leaves a running fade going until the deadline. StartRising and StartFalling
    // clear it, so it has to be set after them.
    restoreTime = time;
    if (time == 0) {
        factor = 1.0f;
        mode = kNone;
        fadedOut = false;
        Recompute();
    }
}

int32_t CVolumeFade::Update(uint32_t now) {
    const uint32_t restore = restoreTime.load();
    // A due restore wins over the fade: the factor jumps to 1 in this pass and no step is taken.
    if (restore != 0 && platform::TimeUntil(now, restore) == 0) {
        restoreTime = 0;
        factor = 1.0f;
        mode = kNone;
        fadedOut = false;
    } else if (mode == kRising) {
        float next = factor + step;
        if (next >= 1.0f) {
            next = 1.0f;
            mode = kNone;
        }
        factor = next;
    } else if (mode == kFalling) {
        float next = factor - step;
        if (next <= 0.0f) {
            next = 0.0f;
            // With the mode at none and the factor at 0, later updates stay silent until a rise, a
            // reset or a restore time.
            mode = kNone;
            fadedOut = true;
        }
        factor = next;
    }
    Recompute();
    return volume;
}

void CVolumeFade::Recompute() {
    // Base 80 at factor 0.5 gives 50.8, so 51; base 100 at factor 1 gives the full 127.
    const double scaled = std::nearbyint(static_cast<double>(baseVolume.load()) * factor.load() * 1.27);
    volume = static_cast<int32_t>(std::clamp(scaled, 0.0, static_cast<double>(kMaxDeviceVolume)));
}

// ---- CMusicStream ----

CMusicStream::CMusicStream() = default;

CMusicStream::~CMusicStream() {
    Close();
}

bool CMusicStream::Open(platform::CSoundDevice* output, platform::CClock* time) {
    Close();
    if (!output || !time || !platform::CMp3Stream::IsAvailable())
        return false;
    if (!output->OpenStream(platform::kMp3OutputRate, platform::kMp3OutputChannels))
        return false;
    // Stored only once the voice is open: a null device is what makes Feed and Request return
    // early after a failure.
    device = output;
    clock = time;
    outputRate = platform::kMp3OutputRate;
    outputChannels = platform::kMp3OutputChannels;
    for (auto& buffer : buffers)
        buffer.assign(kBufferSamples, 0);
    // For 16-bit stereo this is 4 bytes per frame, so a buffer holds 32768 / 4 = 8192 frames.
    bytesPerFrame = platform::kMp3OutputChannels * platform::kMp3OutputBits / 8;
    framesPerBuffer = static_cast<int32_t>(kBufferBytes) / bytesPerFrame;
    // The two slots and the spare name the three buffers between them. Feed only swaps these
    // indexes, so no buffer is ever in two places.
    slotBuffer = {0, 1};
    nextSlot = 0;
    spare = 2;
    position = 0;
    state = kIdle;
    fade.Reset();
    device->SetStreamVolume(0);
    return true;
}

void CMusicStream::Close() {
    // The voice stops while the buffers queued on it still exist; they are freed further down. The
    // folder and the registry survive a close, and ClearSource drops those.
    if (device)
        device->StopStream();
    CloseFile();
    device = nullptr;
    clock = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    for (auto& buffer : buffers)
        std::vector<int16_t>().swap(buffer);
    framesPerBuffer = bytesPerFrame = 0;
    state = kIdle;
    position = 0;
    switchPoint = -1;
    loopPoint = kNoLoopPoint;
    codecFrame = 0;
    currentName.clear();
    nextName.clear();
    markers1.clear();
    markers2.clear();
    pendingType = 0;
    fade.Reset();
}

void CMusicStream::SetFolder(const std::string& path) {
    folder = path;
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
}

bool CMusicStream::OpenRegistry(const std::string& path) {
    registry.Close();
    registryImage.clear();
    return registry.Open(path);
}

bool CMusicStream::OpenRegistryMemory(std::span<const std::byte> image) {
    // The registry is closed before the image changes, then opened over the member copy, so the
    // caller's bytes need not outlive this call.
    registry.Close();
    registryImage.assign(image.begin(), image.end());
    return registry.OpenMemory(registryImage);
}

void CMusicStream::ClearSource() {
    folder.clear();
    registry.Close();
    registryImage.clear();
}

std::string CMusicStream::GetCurrentName() const {
    // While a switch is pending this is still the old file; the name changes when SwitchFile has
    // opened the new one.
    return state.load() != kIdle ? currentName : std::string();
}

std::span<std::byte> CMusicStream::SpareBytes() {
    return std::as_writable_bytes(std::span(buffers[static_cast<size_t>(spare)]));
}

void CMusicStream::Feed() {
    if (!device)
        return;
    device->SetStreamVolume(fade.Update(clock->Now()));
    device->ReclaimStreamBuffers();
    // A late pass may find both slots played, so this can queue and decode more than once.
    while (device->GetQueuedStreamBuffers() < kQueuedBuffers) {
        // The spare takes the place of the slot's played buffer and a new spare is decoded.
        const int slot = nextSlot;
        nextSlot ^= 1;
        std::swap(spare, slotBuffer[static_cast<size_t>(slot)]);
        position += framesPerBuffer;
        if (!device->QueueStreamBuffer(buffers[static_cast<size_t>(slotBuffer[static_cast<size_t>(slot)])]))
            break;
        FillBuffer();
    }
}

size_t CMusicStream::Decode(std::span<std::byte> out) {
    const size_t got = codec.Decode(out);
    codecFrame += static_cast<int64_t>(got) / bytesPerFrame;
    return got;
}

void CMusicStream::FillBuffer() {
    const std::span<std::byte> out = SpareBytes();
    if (state == kIdle) {
        FillSilence(out);
        return;
    }
    const int64_t n = framesPerBuffer;
    int64_t cur = n;
    EFollow follow = EFollow::Nothing;
    const int32_t current = state;
    // The fade has reached zero, so nothing more of the old file is decoded and the new one gets
    // the whole buffer.
    if (current == kSwitching && pendingType == 2 && fade.IsFadedOut()) {
        cur = 0;
        follow = EFollow::Switch;
        fade.SetRestoreTime(Deadline(clock->Now(), kSilenceAfterFadeMs));
    } else if ((current == kPlaying || (current == kSwitching && loopPoint < switchPoint)) && position <= loopPoint &&
               loopPoint < position + n) {
        // With the spare at 16384, 8192 frames long, and a loop point of 20000, 3616 frames come
        // from here and the remaining 4576 from the start of the file. During a pending switch the
        // loop is followed only if it lies before the switch point.
        cur = loopPoint - position;
        follow = EFollow::Loop;
    } else if (current == kSwitching && position <= switchPoint && switchPoint < position + n) {
        cur = switchPoint - position;
        follow = EFollow::Switch;
    }

    size_t at = 0;
    // No open codec in a state other than idle means the request came during silence, so the new
    // file starts at once.
    if (!codec.IsOpen()) {
        follow = EFollow::Switch;
    } else if (cur > 0) {
        const size_t want = static_cast<size_t>(cur) * static_cast<size_t>(bytesPerFrame);
        at = Decode(out.first(want));
        if (at < want) {
            if (current == kSwitching && pendingType == 1) {
                follow = EFollow::Switch; // the end of the file is the awaited moment
            } else {
                // The end came before the loop point (or there is none): the file starts over.
                codec.SeekToStart();
                codecFrame = 0;
                at += Decode(out.subspan(at, want - at));
                // A file too short to fill the gap even after starting over is padded, so the
                // offset still matches the planned loop or switch.
                FillSilence(out.subspan(at, want - at));
                at = want;
            }
        }
    }

    if (at < out.size() || follow == EFollow::Switch) {
        if (follow == EFollow::Loop) {
            codec.SeekToStart();
            codecFrame = 0;
            at += Decode(out.subspan(at));
            FillSilence(out.subspan(at));
        } else if (follow == EFollow::Switch) {
            SwitchFile(out.subspan(at));
        } else {
            FillSilence(out.subspan(at));
        }
    }
    // The next spare starts where the codec stands, wherever this buffer wrapped or switched.
    if (state != kIdle)
        position = codecFrame - n;
}

void CMusicStream::SwitchFile(std::span<std::byte> rest) {
    filePosition = 0;
    // Idle until the decoder is ready, so a failure on the way leaves the stream silent. An empty
    // name is the request for silence and takes the same path.
    state = kIdle;
    const std::string path = folder + nextName;
    if (nextName.empty() || !reader.Open(path, &fileSize)) {
        FillSilence(rest);
        CloseFile();
        return;
    }
    currentName = nextName;
    // Needs currentName, which is the key the markers are looked up by.
    ReadMarkers();
    switchPoint = -1;
    codec.Close();
    const bool opened =
        codec.Open([this](std::span<std::byte> buffer, int64_t offset) { return ReadFile(buffer, offset); }, fileSize);
    // A decoder without channels or bits is no better than a missing file.
    if (!opened || codec.GetChannels() == 0 || codec.GetBits() == 0) {
        FillSilence(rest);
        CloseFile();
        return;
    }
    if (codec.GetRate() != outputRate || codec.GetChannels() != outputChannels) {
        outputRate = codec.GetRate();
        outputChannels = codec.GetChannels();
        device->OpenStream(outputRate, outputChannels);
    }
    // This is a divisor here and in Decode, which is why zero channels or bits were turned away
    // above. It has to be set before the first Decode of the new file.
    bytesPerFrame = codec.GetBits() * codec.GetChannels() / 8;
    framesPerBuffer = static_cast<int32_t>(kBufferBytes) / bytesPerFrame;
    codecFrame = 0;
    state = kPlaying;
    const size_t got = Decode(rest);
    FillSilence(rest.subspan(got));
}

void CMusicStream::ReadMarkers() {
    CAlignedArray<int32_t> values;
    markers1.clear();
    markers2.clear();
    // Without a registry both lists stay empty: the file has no loop point, and a request for the
    // next marker waits for the end of the file instead.
    if (registry.IsOpen()) {
        // Negative points can never be reached; the switch search wants them ascending.
        if (registry.GetIntArray(currentName, "Markers1", values))
            for (int32_t i = 0; i < values.GetSize(); ++i)
                if (values[i] >= 0)
                    markers1.push_back(values[i]);
        std::sort(markers1.begin(), markers1.end());
        if (registry.GetIntArray(currentName, "Markers2", values))
            markers2.assign(values.begin(), values.begin() + values.GetSize());
    }
    loopPoint = !markers2.empty() && markers2.front() >= 0 ? markers2.front() : kNoLoopPoint;
}

void CMusicStream::CloseFile() {
    // The codec reads through the reader, so it is closed first.
    codec.Close();
    reader.Close();
    fileSize = filePosition = 0;
    currentName.clear();
    state = kIdle;
}

void CMusicStream::Request(const std::string& name, int32_t type) {
    if (!device)
        return;
    if (state == kIdle)
        type = 4; // nothing plays that could end, fade or reach a marker
    if (state != kIdle && name == currentName && !name.empty()) {
        // The file asked for is the one playing: it goes on, and a fade towards a switch turns back.
        if (state == kSwitching && pendingType == 2)
            fade.StartRising();
        // FillBuffer acts on a switch point only in the switching state, so this alone drops the
        // pending switch.
        state = kPlaying;
        return;
    }
    // Repeating a pending request changes nothing unless its type is higher: asking again for a
    // fade does not restart it, while type 4 replaces it.
    if (state == kSwitching && name == nextName && pendingType >= type)
        return;
    int64_t point = 0;
    switch (type) {
    case 1:
        point = kNoLoopPoint;
        // Out of reach on purpose: type 1 is taken when the decoder runs out of data, not at a
        // frame.
        break;
    case 2:
        fade.StartFalling();
        point = kNoLoopPoint;
        break;
    case 3: {
        // The spare is already decoded, so the earliest usable marker is at the start of the next
        // one. With the spare at 16384 and 8192 frames, markers 20000 and 30000 give 30000.
        const int64_t ahead = position + framesPerBuffer;
        const auto next = std::find_if(markers1.begin(), markers1.end(), [&](int32_t p) { return p >= ahead; });
        if (next != markers1.end()) {
            point = *next;
        } else if (markers1.empty()) {
            // The type changes too, because FillBuffer switches at the end of the file only for
            // type 1; otherwise the file would start over.
            type = 1;
            point = kNoLoopPoint;
        } else {
            point = markers1.front(); // reached once the file has looped
        }
        break;
    }
    case 4:
        point = position + framesPerBuffer;
        break;
    default:
        return;
    }
    pendingType = type;
    nextName = name;
    switchPoint = point;
    state = kSwitching;
}

void CMusicStream::StopNow() {
    if (!device || state == kIdle)
        return;
    CloseFile();
    // This order matters, as StartFalling clears the restore time.
    fade.StartFalling();
    fade.SetRestoreTime(Deadline(clock->Now(), kRestoreAfterStopMs));
}

int32_t CMusicStream::ReadFile(std::span<std::byte> buffer, int64_t offset) {
    if (offset >= 0) {
        // The reader seeks with a signed 32-bit offset, hence the upper limit. An offset equal to
        // the file size is accepted and yields 0 bytes.
        if (offset > fileSize || offset > INT32_MAX || reader.Seek(static_cast<int32_t>(offset), 0) < 0)
            return 0;
        filePosition = static_cast<uint32_t>(offset);
    }
    // Tested before subtracting, since the unsigned difference would otherwise wrap to a huge
    // count.
    const uint32_t left = filePosition < fileSize ? fileSize - filePosition : 0;
    const auto count = static_cast<int32_t>(std::min<uint64_t>({buffer.size(), left, INT32_MAX}));
    if (count == 0)
        return 0;
    const int32_t got = reader.Read(buffer.data(), count);
    if (got <= 0)
        return 0;
    // Advances by what was really read, so a short read keeps the position right.
    filePosition += static_cast<uint32_t>(got);
    return got;
}
