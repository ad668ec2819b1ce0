/*
 * Reads a RIFF/WAVE image held in memory, accepts PCM of 8 or 16 bits and 4-bit IMA ADPCM in one
 * or two channels, and turns the ADPCM into 16-bit samples. ParseWave walks the chunks first and
 * judges the format only afterwards, so the chunks may come in any order. Its result points into
 * the caller's bytes, which must outlive it. DecodeImaAdpcm takes that result and relies on the
 * channel count, block align and frame count settled there. Problems go to the reader's Fail and
 * FailAt, and the code after such a call counts on its not returning.
 */
#include "platform/WaveFile.h"

#include "core/ByteReader.h"

#include <algorithm>
#include <array>
#include <optional>

namespace platform {

namespace {

constexpr uint32_t kMaxRate = 192000;
// Two bytes of first sample, one of step index and one that the decoder does not read. A channel's
// group of eight nibbles is also 4 bytes, so the same product serves as the divisor when groups
// are counted.
constexpr uint32_t kImaHeaderBytesPerChannel = 4;

// The clamps to 88 elsewhere depend on this table having 89 entries.
constexpr std::array<int32_t, 89> kImaSteps = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a nibble: small differences shrink the next step slowly, large
// ones raise it fast.
constexpr std::array<int32_t, 8> kImaIndexSteps = {-1, -1, -1, -1, 2, 4, 6, 8};

// Tags come from the file, so bytes outside printable ASCII become '?' to keep the message
// readable.
std::string ChunkText(std::span<const std::byte> id) {
    std::string text;
    for (std::byte b : id) {
        const auto c = std::to_integer<unsigned char>(b);
        text += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    return "\"" + text + "\"";
}

// The size is tested first because the comparison reads as many characters of the expected text as
// the id has bytes. The match is exact, so the trailing space of "fmt " counts.
bool IdIs(std::span<const std::byte> id, const char* expected) {
    return id.size() == 4 && std::equal(id.begin(), id.end(), expected,
                                        [](std::byte b, char c) { return std::to_integer<char>(b) == c; });
}

struct SFormat {
    SWaveInfo info;
    // Set relative to the chunk's body, then moved by ParseWave to a position in the whole image
    // so that errors name the right place.
    uint64_t offset = 0;
    // Tells a declared count of 0, which must fail the check, from a count that was not given at
    // all.
    bool hasFramesPerBlock = false;
};

SFormat ReadFormat(CByteReader& reader, uint32_t size) {
    SFormat format;
    format.offset = reader.Position();
    if (size < 16)
        reader.Fail("format chunk of " + std::to_string(size) + " bytes, expected at least 16");
    SWaveInfo& info = format.info;
    info.formatTag = reader.U16("the format tag");
    info.channels = reader.U16("the channel count");
    info.rate = reader.U32("the sample rate");
    reader.U32("the byte rate");
    info.blockAlign = reader.U16("the block align");
    info.bits = reader.U16("the bits per sample");
    // 16 bytes of common fields, 2 of extra size and 2 of frame count make 20; a shorter chunk
    // leaves the count to be derived from the block align.
    if (size >= 20 && info.formatTag == kWaveFormatImaAdpcm) {
        const uint16_t extra = reader.U16("the extra format size");
        if (extra >= 2) {
            info.framesPerBlock = reader.U16("the frames per block");
            format.hasFramesPerBlock = true;
        }
    }
    return format;
}

void CheckFormat(const CByteReader& reader, const SFormat& format) {
    const SWaveInfo& info = format.info;
    const auto fail = [&](const std::string& problem) { reader.FailAt(format.offset, problem); };
    if (info.formatTag != kWaveFormatPcm && info.formatTag != kWaveFormatImaAdpcm)
        fail("format tag " + std::to_string(info.formatTag) + ", expected 1 (PCM) or 17 (IMA ADPCM)");
    if (info.channels < 1 || info.channels > 2)
        fail(std::to_string(info.channels) + " channels, expected 1 or 2");
    if (info.rate < 1 || info.rate > kMaxRate)
        fail("sample rate " + std::to_string(info.rate) + ", expected 1 to " + std::to_string(kMaxRate));
    if (info.formatTag == kWaveFormatPcm) {
        if (info.bits != 8 && info.bits != 16)
            fail(std::to_string(info.bits) + " bits per sample, expected 8 or 16");
        const uint32_t frameBytes = info.channels * info.bits / 8u;
        // For 16-bit stereo this must be 2 * 16 / 8 = 4. The match also makes the block align
        // nonzero, which ParseWave needs before dividing by it.
        if (info.blockAlign != frameBytes)
            fail("block align " + std::to_string(info.blockAlign) + ", expected " + std::to_string(frameBytes));
        return;
    }
    if (info.bits != 4)
        fail(std::to_string(info.bits) + " bits per sample in IMA ADPCM, expected 4");
    const uint32_t frames = ImaFramesPerBlock(info.blockAlign, info.channels);
    if (frames == 0)
        fail("block align " + std::to_string(info.blockAlign) + " does not hold whole IMA ADPCM blocks of " +
             std::to_string(info.channels) + " channels");
    if (format.hasFramesPerBlock && info.framesPerBlock != frames)
        fail(std::to_string(info.framesPerBlock) + " frames per block, block align " + std::to_string(info.blockAlign) +
             " holds " + std::to_string(frames));
}

// Frames held by the IMA ADPCM data, the last block possibly cut short.
uint32_t ImaFramesInData(const SWaveInfo& info) {
    // A cut block still counts if its headers are whole, and then only by complete groups: 10
    // left-over mono bytes give 1 + (10 - 4) / 4 * 8 = 9 frames.
    const uint32_t headerBytes = kImaHeaderBytesPerChannel * info.channels;
    const uint64_t fullBlocks = info.dataBytes / info.blockAlign;
    const uint32_t rest = info.dataBytes % info.blockAlign;
    uint64_t frames = fullBlocks * info.framesPerBlock;
    if (rest >= headerBytes)
        frames += 1 + (rest - headerBytes) / headerBytes * 8;
    // Mono data holds nearly two frames a byte, so a very large chunk can pass 32 bits; the count
    // then stays at the maximum instead of wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX));
}

} // namespace

// Answers 0 for a block that is no more than its headers or ends inside a group. A mono block of
// 256 bytes gives (256 - 4) / 4 * 8 + 1 = 505 frames, and so does a stereo block of 512.
uint32_t ImaFramesPerBlock(uint32_t blockAlign, uint32_t channels) {
    if (channels == 0)
        return 0;
    const uint32_t headerBytes = kImaHeaderBytesPerChannel * channels;
    if (blockAlign <= headerBytes || (blockAlign - headerBytes) % headerBytes != 0)
        return 0;
    // Each 4-byte group of a channel holds 8 samples; the header holds one more.
    return (blockAlign - headerBytes) / headerBytes * 8 + 1;
}

int32_t ImaStepSize(int32_t stepIndex) {
    return kImaSteps[static_cast<size_t>(std::clamp(stepIndex, 0, 88))];
}

// Updates the channel's predictor and step index in place, so nibbles must come in stream order.
// From predictor 0 and index 0 (step 7), nibble 7 adds 0 + 1 + 3 + 7 = 11 and moves the index to
// 8.
int16_t ImaDecodeNibble(uint8_t nibble, int32_t& predictor, int32_t& stepIndex) {
    const int32_t step = ImaStepSize(stepIndex);
    // Each shift drops its own fraction; folding them into one multiplication would give other
    // samples, and the error would carry on through the block.
    int32_t diff = step >> 3;
    if (nibble & 1)
        diff += step >> 2;
    if (nibble & 2)
        diff += step >> 1;
    if (nibble & 4)
        diff += step;
    predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
    stepIndex = std::clamp(stepIndex + kImaIndexSteps[nibble & 7], 0, 88);
    return static_cast<int16_t>(predictor);
}

SWaveImage ParseWave(std::span<const std::byte> image, const std::string& name) {
    CByteReader reader(image, name);
    if (!IdIs(reader.Take(4, "the \"RIFF\" tag"), "RIFF"))
        reader.FailAt(0, "no \"RIFF\" tag");
    const uint32_t riffSize = reader.U32("the RIFF size");
    if (riffSize > reader.Remaining())
        reader.FailAt(4, "RIFF size " + std::to_string(riffSize) + " exceeds the " +
                             std::to_string(reader.Remaining()) + " bytes present");
    if (!IdIs(reader.Take(4, "the \"WAVE\" tag"), "WAVE"))
        reader.FailAt(8, "no \"WAVE\" tag");
    // The chunk walk is confined to the declared RIFF size, so bytes after it are ignored. Offsets
    // still count from the start of the image, and 12 is the first byte after the "WAVE" tag.
    CByteReader chunks(image.first(8 + static_cast<size_t>(riffSize)), name);
    chunks.Seek(12);

    std::optional<SFormat> format;
    std::optional<uint32_t> factFrames;
    std::span<const std::byte> data;
    bool hasData = false;
    while (chunks.Remaining() >= 8) {
        const uint64_t chunkOffset = chunks.Position();
        const auto id = chunks.Take(4, "a chunk tag");
        const uint32_t size = chunks.U32("a chunk size");
        if (size > chunks.Remaining())
            chunks.FailAt(chunkOffset, "chunk " + ChunkText(id) + " of " + std::to_string(size) + " bytes, only " +
                                           std::to_string(chunks.Remaining()) + " present");
        // The body gets its own reader, so a chunk's fields cannot run into the next chunk, while
        // the outer reader already stands behind it.
        CByteReader body(chunks.Take(size), name);
        // The first "fmt " and the first "data" chunk win; of several "fact" chunks the last one
        // counts.
        if (IdIs(id, "fmt ") && !format) {
            format = ReadFormat(body, size);
            format->offset += chunkOffset + 8;
        } else if (IdIs(id, "fact") && size >= 4) {
            factFrames = body.U32("the frame count");
        } else if (IdIs(id, "data") && !hasData) {
            data = body.Data();
            hasData = true;
        }
        // Chunks are padded to an even length that their size leaves out. A last odd chunk without
        // its pad byte is accepted.
        if ((size & 1) != 0 && chunks.Remaining() > 0)
            chunks.Skip(1);
    }
    if (!format)
        chunks.FailAt(12, "no \"fmt \" chunk");
    if (!hasData)
        chunks.FailAt(12, "no \"data\" chunk");
    CheckFormat(chunks, *format);

    SWaveImage wave;
    wave.info = format->info;
    SWaveInfo& info = wave.info;
    if (info.formatTag == kWaveFormatPcm) {
        info.sampleCount = static_cast<uint32_t>(data.size() / info.blockAlign);
        // Drops a partial frame at the end: 10 bytes at a block align of 4 leave 2 frames in 8
        // bytes.
        data = data.first(static_cast<size_t>(info.sampleCount) * info.blockAlign);
    } else {
        info.framesPerBlock = static_cast<uint16_t>(ImaFramesPerBlock(info.blockAlign, info.channels));
        // Must be set before ImaFramesInData, which reads both this and the frames per block.
        info.dataBytes = static_cast<uint32_t>(data.size());
        info.sampleCount = ImaFramesInData(info);
        // The last block is often filled up with padding, so the "fact" count may shorten the
        // sound but never lengthen it.
        if (factFrames)
            info.sampleCount = std::min(info.sampleCount, *factFrames);
    }
    info.dataBytes = static_cast<uint32_t>(data.size());
    wave.data = data;
    return wave;
}

// Gives interleaved samples. Every block starts afresh from its own headers, so an error in one
// does not spread to the next.
std::vector<int16_t> DecodeImaAdpcm(const SWaveImage& wave) {
    const SWaveInfo& info = wave.info;
    const size_t channels = info.channels;
    std::vector<int16_t> out(static_cast<size_t>(info.sampleCount) * channels);
    if (channels == 0 || info.blockAlign == 0)
        return {};
    size_t frame = 0;
    const size_t total = info.sampleCount;
    for (size_t blockStart = 0; blockStart < wave.data.size() && frame < total; blockStart += info.blockAlign) {
        const auto block =
            wave.data.subspan(blockStart, std::min<size_t>(info.blockAlign, wave.data.size() - blockStart));
        if (block.size() < kImaHeaderBytesPerChannel * channels)
            break;
        // Room for two channels, the most that CheckFormat lets through.
        int32_t predictor[2] = {};
        int32_t stepIndex[2] = {};
        for (size_t c = 0; c < channels; ++c) {
            const std::byte* header = block.data() + c * kImaHeaderBytesPerChannel;
            predictor[c] = static_cast<int16_t>(bytes::LoadU16(header));
            stepIndex[c] = std::clamp<int32_t>(std::to_integer<uint8_t>(header[2]), 0, 88);
            // The header's predictor is itself the block's first frame; the loop condition keeps
            // this write within the output.
            out[frame * channels + c] = static_cast<int16_t>(predictor[c]);
        }
        size_t blockFrame = frame + 1;
        // Groups of 4 bytes per channel, 8 samples each.
        for (size_t at = kImaHeaderBytesPerChannel * channels; at + 4 * channels <= block.size(); at += 4 * channels) {
            for (size_t c = 0; c < channels; ++c) {
                for (size_t i = 0; i < 8; ++i) {
                    // Each channel has 4 bytes in turn, low nibble first: in stereo, sample 5 of
                    // the second channel is the high nibble of byte 4 + 2 = 6 of the group.
                    const auto byte = std::to_integer<uint8_t>(block[at + c * 4 + i / 2]);
                    const uint8_t nibble = (i & 1) ? byte >> 4 : byte & 0x0F;
                    const int16_t sample = ImaDecodeNibble(nibble, predictor[c], stepIndex[c]);
                    // A group is decoded whole even when the frame count ends inside it; the
                    // surplus samples are dropped.
                    if (blockFrame + i < total)
                        out[(blockFrame + i) * channels + c] = sample;
                }
            }
            blockFrame += 8;
        }
        frame = std::min(blockFrame, total);
        if (block.size() < info.blockAlign)
            break;
    }
    // Cuts the output to the frames really decoded, should the data end before the promised count.
    out.resize(frame * channels);
    return out;
}

double WaveLengthSeconds(const SWaveInfo& info) {
    const uint32_t frameBits = static_cast<uint32_t>(info.bits) * info.channels;
    if (frameBits == 0 || info.rate == 0)
        return 0.0;
    // ADPCM goes by frames, since block headers would distort a length taken from the bytes. For
    // PCM, 88200 bytes of 16-bit stereo at 22050 Hz give 705600 / 32 / 22050 = 1 second.
    if (info.formatTag == kWaveFormatImaAdpcm)
        return static_cast<double>(info.sampleCount) / info.rate;
    return static_cast<double>(info.dataBytes) * 8.0 / frameBits / info.rate;
}

} // namespace platform
