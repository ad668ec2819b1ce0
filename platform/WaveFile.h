#pragma once

// RIFF/WAVE images as the sound archives hold them: 8- and 16-bit PCM and
// 4-bit IMA ADPCM, mono or stereo.
//
// Layout (little-endian):
//   0: "RIFF", u32 size of what follows, "WAVE"
//  12: chunks, each "id  " + u32 size + data, padded to an even length.
//      "fmt ": u16 format tag (1 PCM, 17 IMA ADPCM), u16 channels, u32 frames
//              per second, u32 bytes per second, u16 block align, u16 bits per
//              sample; IMA adds u16 extra size and u16 frames per block.
//      "fact": u32 frame count (IMA ADPCM).
//      "data": the samples; PCM interleaved frames, IMA blocks of block align
//              bytes, each opening with a 4-byte header per channel (i16 first
//              sample, u8 step index, u8 zero), then 4-byte groups per channel,
//              low nibble first.
// Every size read from the image is checked against the bytes present; a bad
// image throws CFormatError naming the entry, the offset and the problem.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatImaAdpcm = 17;

// What the sound code needs to know of a sample.
struct SWaveInfo {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0; // 8 or 16 for PCM, 4 for IMA ADPCM
    uint16_t blockAlign = 0;
    uint16_t framesPerBlock = 0; // IMA ADPCM only
    uint32_t dataBytes = 0;
    uint32_t sampleCount = 0; // frames
};

struct SWaveImage {
    SWaveInfo info;
    std::span<const std::byte> data; // the data chunk, inside the parsed image
};

// Parses and checks an image; `name` names it in errors.
SWaveImage ParseWave(std::span<const std::byte> image, const std::string& name);

// The samples of an IMA ADPCM image as interleaved 16-bit PCM (sampleCount frames).
std::vector<int16_t> DecodeImaAdpcm(const SWaveImage& wave);

// Playing time in seconds: data bits over bits per frame for PCM, frames over
// rate for IMA ADPCM, 0 when bits or channels are 0.
double WaveLengthSeconds(const SWaveInfo& info);

// Frames an IMA ADPCM block of `blockAlign` bytes holds for `channels`, 0 when the size does not fit.
uint32_t ImaFramesPerBlock(uint32_t blockAlign, uint32_t channels);

// The IMA ADPCM step of one nibble: updates predictor and step index, answers the sample.
int16_t ImaDecodeNibble(uint8_t nibble, int32_t& predictor, int32_t& stepIndex);
// The step size for a step index 0..88.
int32_t ImaStepSize(int32_t stepIndex);

} // namespace platform
