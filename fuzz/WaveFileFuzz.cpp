// Reads arbitrary bytes as a WAV sample: a sample that parses must decode to
// exactly its frame count, and its data must lie inside the input.

#include "core/FormatError.h"
#include "platform/WaveFile.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::byte> image(reinterpret_cast<const std::byte*>(data), size);
    try {
        const platform::SWaveImage wave = platform::ParseWave(image, "fuzz.wav");
        if (wave.data.data() < image.data() || wave.data.data() + wave.data.size() > image.data() + image.size())
            __builtin_trap();
        if (wave.info.formatTag == platform::kWaveFormatImaAdpcm) {
            const auto pcm = platform::DecodeImaAdpcm(wave);
            if (pcm.size() != static_cast<size_t>(wave.info.sampleCount) * wave.info.channels)
                __builtin_trap();
        }
        (void)platform::WaveLengthSeconds(wave.info);
    } catch (const CFormatError&) {
    }
    return 0;
}
