#include "tests/support/WaveWriter.h"

#include "core/ByteReader.h"
#include "platform/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// RIFF header, "fmt " with `formatExtra` bytes after the 16 common ones, an
// optional "fact" chunk and the data chunk.
std::vector<std::byte> Assemble(uint16_t formatTag, int channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                                uint32_t bytesPerSecond, std::span<const std::byte> formatExtra, int64_t factFrames,
                                std::span<const std::byte> data) {
    CByteWriter out;
    out.Text("RIFF");
    out.U32(0); // patched below
    out.Text("WAVE");
    out.Text("fmt ");
    out.U32(static_cast<uint32_t>(16 + formatExtra.size()));
    out.U16(formatTag);
    out.U16(static_cast<uint16_t>(channels));
    out.U32(rate);
    out.U32(bytesPerSecond);
    out.U16(blockAlign);
    out.U16(bits);
    out.Bytes(formatExtra);
    if (factFrames >= 0) {
        out.Text("fact");
        out.U32(4);
        out.U32(static_cast<uint32_t>(factFrames));
    }
    out.Text("data");
    out.U32(static_cast<uint32_t>(data.size()));
    out.Bytes(data);
    if (data.size() % 2 != 0)
        out.U8(0);
    out.PatchU32(4, static_cast<uint32_t>(out.Size() - 8));
    return out.Buffer();
}

// Encodes one sample against the running predictor and step index.
uint8_t EncodeIma(int32_t sample, int32_t& predictor, int32_t& stepIndex) {
    const int32_t step = platform::ImaStepSize(stepIndex);
    int32_t diff = sample - predictor;
    uint8_t nibble = 0;
    if (diff < 0) {
        nibble = 8;
        diff = -diff;
    }
    int32_t part = step;
    for (uint8_t bit = 4; bit > 0; bit >>= 1) {
        if (diff >= part) {
            nibble |= bit;
            diff -= part;
        }
        part >>= 1;
    }
    // Decoding the nibble keeps predictor and step index exactly where a reader's will be.
    platform::ImaDecodeNibble(nibble, predictor, stepIndex);
    return nibble;
}

} // namespace

std::vector<std::byte> WavePcm16Bytes(std::span<const int16_t> samples, int channels, uint32_t rate) {
    CByteWriter data;
    for (int16_t sample : samples)
        data.I16(sample);
    const auto blockAlign = static_cast<uint16_t>(2 * channels);
    return Assemble(platform::kWaveFormatPcm, channels, rate, blockAlign, 16, rate * blockAlign, {}, -1, data.Buffer());
}

std::vector<std::byte> WavePcm8Bytes(std::span<const uint8_t> samples, int channels, uint32_t rate) {
    CByteWriter data;
    for (uint8_t sample : samples)
        data.U8(sample);
    const auto blockAlign = static_cast<uint16_t>(channels);
    return Assemble(platform::kWaveFormatPcm, channels, rate, blockAlign, 8, rate * blockAlign, {}, -1, data.Buffer());
}

std::vector<std::byte> WaveImaAdpcmBytes(std::span<const int16_t> samples, int channels, uint32_t rate,
                                         uint16_t blockAlign) {
    const size_t channelCount = static_cast<size_t>(channels);
    const uint32_t framesPerBlock = platform::ImaFramesPerBlock(blockAlign, static_cast<uint32_t>(channels));
    const size_t frames = samples.size() / channelCount;
    const auto sampleAt = [&](size_t frame, size_t channel) -> int32_t {
        return frame < frames ? samples[frame * channelCount + channel] : 0;
    };
    CByteWriter data;
    // Start each channel with a step that fits its first change, so the
    // opening samples need not wait for the step to grow.
    int32_t stepIndex[2] = {};
    for (size_t c = 0; c < channelCount && frames > 1; ++c) {
        const int32_t change = std::abs(sampleAt(1, c) - sampleAt(0, c));
        while (stepIndex[c] < 88 && platform::ImaStepSize(stepIndex[c]) < change)
            ++stepIndex[c];
    }
    for (size_t first = 0; first < frames; first += framesPerBlock) {
        int32_t predictor[2] = {};
        for (size_t c = 0; c < channelCount; ++c) {
            predictor[c] = sampleAt(first, c);
            data.I16(static_cast<int16_t>(predictor[c]));
            data.U8(static_cast<uint8_t>(stepIndex[c]));
            data.U8(0);
        }
        // Groups of 8 samples per channel, only as many as the samples left need.
        const size_t left = std::min<size_t>(framesPerBlock, frames - first);
        for (size_t group = 1; group < left; group += 8) {
            for (size_t c = 0; c < channelCount; ++c) {
                for (size_t i = 0; i < 8; i += 2) {
                    const uint8_t low = EncodeIma(sampleAt(first + group + i, c), predictor[c], stepIndex[c]);
                    const uint8_t high = EncodeIma(sampleAt(first + group + i + 1, c), predictor[c], stepIndex[c]);
                    data.U8(static_cast<uint8_t>(low | (high << 4)));
                }
            }
        }
    }
    CByteWriter extra;
    extra.U16(2);
    extra.U16(static_cast<uint16_t>(framesPerBlock));
    const uint32_t bytesPerSecond =
        static_cast<uint32_t>(static_cast<uint64_t>(rate) * blockAlign / std::max<uint32_t>(framesPerBlock, 1));
    return Assemble(platform::kWaveFormatImaAdpcm, channels, rate, blockAlign, 4, bytesPerSecond, extra.Buffer(),
                    static_cast<int64_t>(frames), data.Buffer());
}

std::vector<int16_t> ToneSamples(uint32_t frames, int channels, uint32_t rate, double frequency, int16_t amplitude) {
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (uint32_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate);
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(std::lrint(value)));
    }
    return samples;
}
