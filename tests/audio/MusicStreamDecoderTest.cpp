/*
 * Checks that MP3 data comes out as 16-bit stereo at 44.1 kHz, both piece by piece through
 * CMp3Stream and whole through DecodeMp3ToWave. The input is encoded on the spot from generated
 * tones, so the frame count and loudness to expect are known. CMp3Stream pulls its bytes through a
 * read callback, which SMemoryFile supplies from memory. The last test follows a decoded line from
 * a resource archive through the sound manager to a voice of the recording device.
 */
#include "platform/Mp3Decoder.h"

#include "audio/SoundManager.h"
#include "core/MappedResource.h"
#include "platform/RecordingSoundDevice.h"
#include "platform/WaveFile.h"
#include "tests/audio/MusicStreamFixture.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using musicstream_test::DecodedPcm;

// A stream over bytes in memory, reading the way the music stream's reader does.
struct SMemoryFile {
    std::vector<std::byte> bytes;
    size_t cursor = 0;
    int reads = 0;

    // The callback holds a pointer to this object, so the file must stay in place and outlive the
    // stream that reads from it.
    platform::CMp3Stream::ReadCallback Reader() {
        // An offset of zero or more moves to that position first; a negative one reads on from the
        // cursor. The result is the number of bytes copied, 0 at the end.
        return [this](std::span<std::byte> buffer, int64_t offset) -> int32_t {
            ++reads;
            if (offset >= 0)
                cursor = std::min(static_cast<size_t>(offset), bytes.size());
            // Near the end fewer bytes come than were asked for: with 10 bytes and the cursor at
            // 8, a buffer of 4 gets 2. The cursor never passes the size, so the subtraction cannot
            // wrap.
            const size_t count = std::min(buffer.size(), bytes.size() - cursor);
            // An empty file may have a null data pointer, which memcpy must not be given even for
            // zero bytes.
            if (count > 0)
                std::memcpy(buffer.data(), bytes.data() + cursor, count);
            cursor += count;
            return static_cast<int32_t>(count);
        };
    }
};

// Root mean square, a measure of loudness: a sine of amplitude A gives A / sqrt(2). No samples
// give 0 instead of a division by zero.
double Rms(std::span<const int16_t> samples) {
    double sum = 0.0;
    for (int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Whatever the file holds, the output is 16-bit stereo at 44.1 kHz, and a
// file made at that rate decodes to exactly the frames it was made of.
TEST(MusicStreamDecoderTest, EveryFileDecodesToStereoAt44100) {
    struct SRow {
        int channels;
        uint32_t rate;
        uint32_t frames;
        double expectedFrames;
    };
    // The last row holds half a second: 11025 frames at 22050 Hz become 22050 frames at 44100 Hz.
    const SRow rows[] = {{2, 44100, 30000, 30000}, {1, 44100, 17000, 17000}, {1, 22050, 11025, 22050}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " channels at " + std::to_string(row.rate));
        const auto source = ToneSamples(row.frames, row.channels, row.rate, 440.0);
        SMemoryFile file{Mp3Bytes(source, row.channels, row.rate)};
        platform::CMp3Stream stream;
        ASSERT_TRUE(stream.Open(file.Reader(), file.bytes.size()));
        EXPECT_EQ(stream.GetRate(), 44100u);
        EXPECT_EQ(stream.GetChannels(), 2);
        EXPECT_EQ(stream.GetBits(), 16);
        // Room for 20000 frames more than expected, so a decoder that yields too many is noticed
        // rather than cut off by the buffer.
        std::vector<int16_t> pcm(static_cast<size_t>(row.expectedFrames * 2 + 40000));
        const size_t bytes = stream.Decode(std::as_writable_bytes(std::span(pcm)));
        // A stereo frame of 16-bit samples takes 4 bytes.
        const double frames = static_cast<double>(bytes) / 4.0;
        if (row.rate == 44100) {
            EXPECT_EQ(frames, row.expectedFrames);
        } else {
            EXPECT_NEAR(frames, row.expectedFrames, 64.0); // resampled
        }
        // Cut to what was decoded, since the unused zeros behind it would pull the loudness down.
        // 12000 / sqrt(2) is about 8485.
        pcm.resize(bytes / 2);
        // The tone is there, in both channels alike.
        EXPECT_NEAR(Rms(pcm), 12000.0 / std::sqrt(2.0), 600.0);
        // A mono source must be copied to both sides, so the samples of each pair are equal.
        if (row.channels == 1) {
            for (size_t i = 0; i + 1 < pcm.size(); i += 2)
                ASSERT_EQ(pcm[i], pcm[i + 1]) << "frame " << i / 2;
        }
        EXPECT_EQ(stream.Decode(std::as_writable_bytes(std::span(pcm))), 0u) << "the end stays the end";
    }
}

TEST(MusicStreamDecoderTest, SeekingToTheStartDecodesTheSameFramesAgain) {
    SMemoryFile file{Mp3Bytes(ToneSamples(20000, 2, 44100, 523.0), 2, 44100)};
    platform::CMp3Stream stream;
    ASSERT_TRUE(stream.Open(file.Reader(), file.bytes.size()));
    std::vector<std::byte> first(30000 * 4);
    // Decode fills the whole buffer first and only then is it cut to the bytes returned.
    first.resize(stream.Decode(first));
    ASSERT_EQ(first.size(), 20000u * 4);
    ASSERT_TRUE(stream.SeekToStart());
    // 12345 * 4 + 3 = 49383 bytes, of which 49380 are filled.
    std::vector<std::byte> again(12345 * 4 + 3); // not a whole frame: only whole frames come
    EXPECT_EQ(stream.Decode(again), 12345u * 4);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 12345 * 4, again.begin()));
}

TEST(MusicStreamDecoderTest, BytesWithoutAudioDoNotOpen) {
    const auto mp3 = Mp3Bytes(ToneSamples(5000, 2, 44100, 440.0), 2, 44100);
    struct SRow {
        const char* what;
        std::vector<std::byte> bytes;
    };
    std::vector<SRow> rows;
    rows.push_back({"nothing", {}});
    // Starts like a WAV file but holds no MP3 frame, so the first letters alone must not be
    // enough.
    const std::string_view text = "RIFF and some words, but no audio frames at all in here";
    rows.push_back({"text", std::vector<std::byte>(reinterpret_cast<const std::byte*>(text.data()),
                                                   reinterpret_cast<const std::byte*>(text.data() + text.size()))});
    rows.push_back({"the first three bytes", std::vector<std::byte>(mp3.begin(), mp3.begin() + 3)});
    for (SRow& row : rows) {
        SCOPED_TRACE(row.what);
        SMemoryFile file{row.bytes};
        platform::CMp3Stream stream;
        EXPECT_FALSE(stream.Open(file.Reader(), file.bytes.size()));
        EXPECT_FALSE(stream.IsOpen());
        // A stream that failed to open reports no format, not the usual 2 channels and 16 bits.
        EXPECT_EQ(stream.GetChannels(), 0);
        EXPECT_EQ(stream.GetBits(), 0);
        EXPECT_FALSE(platform::DecodeMp3ToWave(row.bytes));
    }
}

TEST(MusicStreamDecoderTest, ACutFileDecodesWhatItHolds) {
    auto mp3 = Mp3Bytes(ToneSamples(44100, 2, 44100, 440.0), 2, 44100);
    // Half of the file should hold about 22050 of the 44100 frames. The bounds are wide because
    // the cut may fall inside an MP3 frame.
    mp3.resize(mp3.size() / 2);
    // Gives an empty result if decoding fails, which the lower bound then catches.
    const auto pcm = DecodedPcm(mp3);
    EXPECT_GT(pcm.size() / 2, 15000u);
    EXPECT_LT(pcm.size() / 2, 30000u);
}

// Speech is decoded whole into a WAV image that the sound voices play.
TEST(MusicStreamDecoderTest, SpeechDecodesToAPlayableWaveImage) {
    const auto mp3 = Mp3Bytes(ToneSamples(9000, 1, 44100, 300.0), 1, 44100);
    const auto wave = platform::DecodeMp3ToWave(mp3);
    ASSERT_TRUE(wave);
    const platform::SWaveImage image = platform::ParseWave(*wave, "speech.mp3");
    EXPECT_EQ(image.info.formatTag, platform::kWaveFormatPcm);
    EXPECT_EQ(image.info.channels, 2);
    EXPECT_EQ(image.info.rate, 44100u);
    EXPECT_EQ(image.info.bits, 16);
    // Counts frames, not single values: the mono line of 9000 samples became stereo, yet this
    // stays 9000.
    EXPECT_EQ(image.info.sampleCount, 9000u);

    // Through the manager with the decoder the program installs.
    CResourceArchiveWriter writer;
    writer.Add("speech\\line.mp3", mp3);
    // Declared before the sound manager, so the bytes outlive the archive that is attached to them
    // and handed to it.
    std::vector<std::byte> archiveImage = writer.Build();
    CSoundManager sound;
    auto recording = std::make_unique<platform::CRecordingSoundDevice>();
    platform::CRecordingSoundDevice* device = recording.get();
    ASSERT_TRUE(sound.OpenDriver(std::move(recording), false));
    auto archive = std::make_unique<CMappedResource>();
    archive->AttachMemory(archiveImage, "speech.res");
    sound.AttachArchive(std::move(archive));
    sound.SetMp3Decoder(
        [](std::span<const std::byte> bytes, const std::string&) { return platform::DecodeMp3ToWave(bytes); });
    SSoundParams params;
    // Must match the name under which the line was added to the archive.
    params.sampleName = "speech\\line.mp3";
    params.decodeMp3 = true;
    const int32_t handle = sound.PlaySound(params);
    ASSERT_NE(handle, CSoundManager::kNoSound);
    // PlaySound returns a handle, not an index. The channel's distance from channel 0 gives its
    // number, which is also the number of its voice on the device.
    const int voice = static_cast<int>(sound.FindChannel(handle) - &sound.GetChannel(0));
    EXPECT_EQ(device->voices[static_cast<size_t>(voice)].info.sampleCount, 9000u);
}

} // namespace
