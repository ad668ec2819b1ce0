#pragma once

// WAV images as the sound archives hold them: PCM (8- or 16-bit) and IMA
// ADPCM (format 17, with its "fact" chunk), mono or stereo, plus a tone
// generator for their samples. Tests build their samples with it and the demo
// data generator its sound archive.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Interleaved 16-bit samples of `channels` channels.
std::vector<std::byte> WavePcm16Bytes(std::span<const int16_t> samples, int channels, uint32_t rate);
// Interleaved unsigned 8-bit samples (128 is silence).
std::vector<std::byte> WavePcm8Bytes(std::span<const uint8_t> samples, int channels, uint32_t rate);
// IMA ADPCM blocks of `blockAlign` bytes (a multiple of 4 x channels, more than
// that); the last block is cut to the samples it holds.
std::vector<std::byte> WaveImaAdpcmBytes(std::span<const int16_t> samples, int channels, uint32_t rate,
                                         uint16_t blockAlign = 256);

// A sine tone of `frames` frames, the same in every channel.
std::vector<int16_t> ToneSamples(uint32_t frames, int channels, uint32_t rate, double frequency,
                                 int16_t amplitude = 12000);
