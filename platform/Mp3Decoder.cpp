/*
 * Decodes MP3 data with mpg123 into interleaved 16-bit stereo, either piece by piece through a
 * stream or in one go into a WAV image. Open creates the decoder handle, narrows the formats it
 * may produce and gives it two static functions, Read and Seek, which reach the file through the
 * caller's callback. Decode then pulls sound from the library, which calls Read when it needs more
 * bytes. Seek only notes the new place, and the next Read passes it on. DecodeMp3ToWave runs such
 * a stream over a block of memory and writes the header last.
 */
#include "platform/Mp3Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// 2 channels of 16 bits make 2 * 16 / 8 = 4 bytes, the unit Decode rounds to.
constexpr size_t kOutputFrameBytes = kMp3OutputChannels * kMp3OutputBits / 8;
constexpr size_t kWaveHeaderBytes = 44;
// Must stay a multiple of kOutputFrameBytes (65536 / 4 = 16384 frames): Decode rounds down to
// whole frames, and DecodeMp3ToWave takes a short answer for the end.
constexpr size_t kWholeDecodeChunk = 65536;

bool StartLibrary() {
    // Needed once per process by older library versions; harmless on newer ones.
    static const bool started = mpg123_init() == MPG123_OK;
    return started;
}

// Low byte first whatever the host's order, as WAV requires: 0x1234 is stored as 34 12.
void PutU16(std::byte* at, uint16_t value) {
    at[0] = static_cast<std::byte>(value & 0xFF);
    at[1] = static_cast<std::byte>(value >> 8);
}

void PutU32(std::byte* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

void PutTag(std::byte* at, const char* tag) {
    std::memcpy(at, tag, 4);
}

} // namespace

struct CMp3Stream::SState {
    mpg123_handle* handle = nullptr;
    ReadCallback read;
    uint64_t fileSize = 0;
    int64_t position = 0;     // where the library believes the file is
    int64_t pendingSeek = -1; // a move the next read makes first
    bool open = false;
    uint32_t rate = 0;

    ~SState() {
        // Also runs when Open fails halfway, where the handle may still be null.
        if (handle) {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }

    // The library's reader: a read moves first when a seek is pending.
    static mpg123_ssize_t Read(void* user, void* buffer, size_t count) {
        auto* self = static_cast<SState*>(user);
        // The callback answers in int32_t, so one request is kept within that range.
        const size_t wanted = std::min<size_t>(count, INT32_MAX);
        const int32_t got =
            self->read(std::span<std::byte>(static_cast<std::byte*>(buffer), wanted), self->pendingSeek);
        // A move is good for one read; left set, it would send every later read back to the same
        // place.
        self->pendingSeek = -1;
        // A read error looks like the end of the file to the library.
        if (got <= 0)
            return 0;
        self->position += std::min<int32_t>(got, static_cast<int32_t>(wanted));
        return std::min<int32_t>(got, static_cast<int32_t>(wanted));
    }

    static off_t Seek(void* user, off_t offset, int whence) {
        auto* self = static_cast<SState*>(user);
        int64_t target = 0;
        switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = self->position + offset;
            break;
        case SEEK_END:
            target = static_cast<int64_t>(self->fileSize) + offset;
            break;
        default:
            return -1;
        }
        // The end itself is a valid target. Anything outside the file is refused and leaves
        // position and pendingSeek as they were.
        if (target < 0 || target > static_cast<int64_t>(self->fileSize))
            return -1;
        // Position changes at once, so a SEEK_CUR before the next read counts from the new place.
        // Of several seeks in a row, only the last reaches the callback.
        self->position = target;
        self->pendingSeek = target;
        return static_cast<off_t>(target);
    }
};

CMp3Stream::CMp3Stream() = default;

// Defined here because unique_ptr needs the complete SState to delete it.
CMp3Stream::~CMp3Stream() = default;

bool CMp3Stream::IsAvailable() {
    return StartLibrary();
}

bool CMp3Stream::Open(ReadCallback read, uint64_t fileSize) {
    Close();
    if (!StartLibrary() || !read)
        return false;
    // Built aside and moved into state only on success, so each early return frees the handle and
    // leaves the stream closed.
    auto opened = std::make_unique<SState>();
    opened->read = std::move(read);
    opened->fileSize = fileSize;
    opened->handle = mpg123_new(nullptr, nullptr);
    mpg123_handle* handle = opened->handle;
    if (!handle)
        return false;
    // Gapless: the encoder's delay and padding are cut, so a file loops seamlessly.
    if (mpg123_param(handle, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0) != MPG123_OK)
        return false;
    // Files of other rates are resampled to the output rate where the library can; where it
    // cannot, they keep their own rate (the caller reads it) rather than fall silent.
    const bool resampled = mpg123_param(handle, MPG123_FORCE_RATE, kMp3OutputRate, 0.0) == MPG123_OK;
    // Empties the list of accepted formats; what is added back below is 16-bit stereo only, so
    // mono files come out with two channels.
    if (mpg123_format_none(handle) != MPG123_OK)
        return false;
    if (resampled) {
        mpg123_format(handle, kMp3OutputRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    } else {
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(handle, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    // The library keeps the SState pointer for its callbacks. It stays valid after the move into
    // state, since that moves the unique_ptr and not the object.
    if (mpg123_replace_reader_handle(handle, &SState::Read, &SState::Seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, opened.get()) != MPG123_OK)
        return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    // Reads up to the first frame: a file without one holds no audio.
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        channels != kMp3OutputChannels || encoding != MPG123_ENC_SIGNED_16)
        return false;
    opened->rate = static_cast<uint32_t>(rate);
    opened->open = true;
    state = std::move(opened);
    return true;
}

void CMp3Stream::Close() {
    state.reset();
}

bool CMp3Stream::IsOpen() const {
    return state && state->open;
}

size_t CMp3Stream::Decode(std::span<std::byte> out) {
    if (!IsOpen())
        return 0;
    // A 10-byte buffer is filled with 8 bytes at most, and one under 4 bytes gets nothing.
    const size_t wanted = out.size() - out.size() % kOutputFrameBytes;
    size_t filled = 0;
    while (filled < wanted) {
        size_t done = 0;
        const int result =
            mpg123_read(state->handle, reinterpret_cast<unsigned char*>(out.data() + filled), wanted - filled, &done);
        // Counted before the result is looked at, so bytes delivered together with a format change
        // or an end mark are kept.
        filled += done;
        if (result == MPG123_NEW_FORMAT)
            continue; // only the allowed format can come
        if (result != MPG123_OK || done == 0)
            break; // the end, or damage the library cannot get past
    }
    // Whole frames only: a damaged file must not shift the channels of what follows.
    return filled - filled % kOutputFrameBytes;
}

bool CMp3Stream::SeekToStart() {
    if (!IsOpen())
        return false;
    return mpg123_seek(state->handle, 0, SEEK_SET) >= 0;
}

uint32_t CMp3Stream::GetRate() const {
    return IsOpen() ? state->rate : 0;
}

int CMp3Stream::GetChannels() const {
    return IsOpen() ? kMp3OutputChannels : 0;
}

int CMp3Stream::GetBits() const {
    return IsOpen() ? kMp3OutputBits : 0;
}

std::optional<std::vector<std::byte>> DecodeMp3ToWave(std::span<const std::byte> mp3) {
    // The callback holds a reference to this, so it is declared before the stream and outlives it.
    size_t cursor = 0;
    CMp3Stream stream;
    const bool opened = stream.Open(
        [&](std::span<std::byte> buffer, int64_t offset) -> int32_t {
            // The clamp keeps cursor within the data, so the subtraction below cannot wrap around.
            if (offset >= 0)
                cursor = std::min(static_cast<size_t>(offset), mp3.size());
            const size_t count = std::min(buffer.size(), mp3.size() - cursor);
            if (count > 0)
                std::memcpy(buffer.data(), mp3.data() + cursor, count);
            cursor += count;
            return static_cast<int32_t>(count);
        },
        mp3.size());
    if (!opened)
        return std::nullopt;

    std::vector<std::byte> image(kWaveHeaderBytes);
    for (;;) {
        const size_t start = image.size();
        // Checked before growing, so the image never exceeds the cap plus its header. 1024 full
        // chunks make exactly 64 MiB, and a sound that fills them all is refused.
        if (start - kWaveHeaderBytes >= kMaxMp3WaveBytes)
            return std::nullopt;
        image.resize(start + kWholeDecodeChunk);
        const size_t got = stream.Decode(std::span(image).subspan(start));
        image.resize(start + got);
        if (got < kWholeDecodeChunk)
            break;
    }
    const size_t dataBytes = image.size() - kWaveHeaderBytes;
    if (dataBytes == 0 || dataBytes > kMaxMp3WaveBytes)
        return std::nullopt;

    // Taken only now, as each resize may have moved the data. For 100 bytes of sound the image has
    // 144, the RIFF size is 136 and the data size 100.
    std::byte* header = image.data();
    PutTag(header, "RIFF");
    PutU32(header + 4, static_cast<uint32_t>(image.size() - 8));
    PutTag(header + 8, "WAVE");
    PutTag(header + 12, "fmt ");
    PutU32(header + 16, 16);
    PutU16(header + 20, 1); // PCM
    PutU16(header + 22, kMp3OutputChannels);
    PutU32(header + 24, stream.GetRate());
    // Bytes per second: 44100 * 4 = 176400 at the usual rate.
    PutU32(header + 28, stream.GetRate() * static_cast<uint32_t>(kOutputFrameBytes));
    PutU16(header + 32, kOutputFrameBytes);
    PutU16(header + 34, kMp3OutputBits);
    PutTag(header + 36, "data");
    PutU32(header + 40, static_cast<uint32_t>(dataBytes));
    return image;
}

} // namespace platform
