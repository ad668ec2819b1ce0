// Reads arbitrary bytes as an MP3 file through the streaming decoder, the way
// the music stream does: whatever opens decodes whole stereo frames, never
// more than asked, starts over when seeked to its start, and the whole-file
// decode for speech gives either nothing or a WAV image that parses.

#include "core/FormatError.h"
#include "platform/Mp3Decoder.h"
#include "platform/WaveFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

// Enough for a few seconds of output; long enough to cross many frames, short enough to keep runs fast.
constexpr size_t kDecodeLimit = 1 << 20;
constexpr size_t kChunk = 4100; // not a whole number of frames

void Check(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    size_t cursor = 0;
    platform::CMp3Stream stream;
    const bool opened = stream.Open(
        [&](std::span<std::byte> buffer, int64_t offset) -> int32_t {
            if (offset >= 0) {
                Check(static_cast<uint64_t>(offset) <= file.size());
                cursor = static_cast<size_t>(offset);
            }
            const size_t count = std::min(buffer.size(), file.size() - cursor);
            if (count > 0)
                std::memcpy(buffer.data(), file.data() + cursor, count);
            cursor += count;
            return static_cast<int32_t>(count);
        },
        file.size());
    if (opened) {
        Check(stream.GetChannels() == 2 && stream.GetBits() == 16 && stream.GetRate() > 0);
        std::vector<std::byte> out(kChunk);
        size_t total = 0;
        while (total < kDecodeLimit) {
            const size_t got = stream.Decode(out);
            Check(got <= out.size() && got % 4 == 0);
            total += got;
            if (got < out.size() - out.size() % 4)
                break;
        }
        if (stream.SeekToStart()) {
            const size_t again = stream.Decode(out);
            Check(again % 4 == 0 && again <= out.size());
        }
    } else {
        Check(stream.GetChannels() == 0 && stream.GetBits() == 0);
    }
    if (size <= 16384) {
        if (const auto wave = platform::DecodeMp3ToWave(file)) {
            try {
                const platform::SWaveImage image = platform::ParseWave(*wave, "fuzz.mp3");
                Check(image.info.channels == 2 && image.info.bits == 16 && image.info.sampleCount > 0);
            } catch (const CFormatError&) {
                std::abort();
            }
        }
    }
    return 0;
}
