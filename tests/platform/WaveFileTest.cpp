/*
 * Round-trip and rejection tests for ParseWave and DecodeImaAdpcm, run on WAV images that helper
 * functions build in memory. Tone samples go through a writer to bytes, through ParseWave to an
 * SWaveImage and, for IMA ADPCM, on to the decoder, whose output is compared with the tone. The
 * rejection test patches fixed byte offsets in a well-formed image and expects a CFormatError that
 * names both the file and the problem. Those offsets, and the splice in the last test, rely on the
 * writers putting the format chunk at byte 12 and, for PCM, the data chunk at byte 36.
 */
#include "platform/WaveFile.h"

#include "core/FormatError.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::ParseWave;

TEST(WaveFileTest, WrittenImagesReadBackWithTheirFormatAndLength) {
    struct SRow {
        const char* what;
        std::vector<std::byte> image;
        uint16_t formatTag, channels, bits;
        uint32_t rate, frames;
        double seconds;
    };
    const std::vector<uint8_t> bytes8(11025, 128);
    // A frame is one sample for every channel, so the stereo tone of 11025 frames at 22050 Hz
    // lasts 11025 / 22050 = 0.5 s, although it holds 22050 samples.
    const SRow rows[] = {
        {"16-bit stereo", WavePcm16Bytes(ToneSamples(11025, 2, 22050, 440.0), 2, 22050), 1, 2, 16, 22050, 11025, 0.5},
        {"8-bit mono", WavePcm8Bytes(bytes8, 1, 11025), 1, 1, 8, 11025, 11025, 1.0},
        {"IMA mono", WaveImaAdpcmBytes(ToneSamples(4410, 1, 44100, 440.0), 1, 44100), 17, 1, 4, 44100, 4410, 0.1},
        {"IMA stereo, odd length", WaveImaAdpcmBytes(ToneSamples(1001, 2, 22050, 440.0), 2, 22050, 512), 17, 2, 4,
         22050, 1001, 1001.0 / 22050.0},
    };
    for (const SRow& row : rows) {
        const platform::SWaveImage wave = ParseWave(row.image, row.what);
        EXPECT_EQ(wave.info.formatTag, row.formatTag) << row.what;
        EXPECT_EQ(wave.info.channels, row.channels) << row.what;
        EXPECT_EQ(wave.info.bits, row.bits) << row.what;
        EXPECT_EQ(wave.info.rate, row.rate) << row.what;
        EXPECT_EQ(wave.info.sampleCount, row.frames) << row.what;
        EXPECT_EQ(wave.info.dataBytes, wave.data.size()) << row.what;
        EXPECT_NEAR(platform::WaveLengthSeconds(wave.info), row.seconds, 1e-9) << row.what;
    }
}

TEST(WaveFileTest, ImaAdpcmDecodesCloseToTheToneItWasMadeFrom) {
    for (int channels : {1, 2}) {
        const std::vector<int16_t> tone = ToneSamples(3000, channels, 22050, 330.0);
        const std::vector<std::byte> image = WaveImaAdpcmBytes(tone, channels, 22050);
        const std::vector<int16_t> decoded = platform::DecodeImaAdpcm(ParseWave(image, "tone.wav"));
        // The loop below indexes decoded by positions in tone, so a size mismatch has to end the
        // test here.
        ASSERT_EQ(decoded.size(), tone.size()) << channels;
        int worst = 0;
        for (size_t i = 0; i < tone.size(); ++i)
            worst = std::max(worst, std::abs(decoded[i] - tone[i]));
        // IMA ADPCM stores four bits per sample and is lossy, so the test bounds the error instead
        // of asking for equality: 1200 is under 4 percent of the 16-bit peak of 32767.
        EXPECT_LT(worst, 1200) << channels << " channels";
        // Each block opens with an exact sample.
        EXPECT_EQ(decoded[0], tone[0]);
    }
}

TEST(WaveFileTest, EverySizeAndFieldIsChecked) {
    const std::vector<std::byte> good = WavePcm16Bytes(ToneSamples(100, 1, 22050, 440.0), 1, 22050);
    const std::vector<std::byte> ima = WaveImaAdpcmBytes(ToneSamples(600, 1, 22050, 440.0), 1, 22050);
    // RIFF fields are little-endian, low byte first: 85 is written as 55 00 in hex.
    const auto set16 = [](std::vector<std::byte>& image, size_t at, uint16_t value) {
        image[at] = static_cast<std::byte>(value & 0xFF);
        image[at + 1] = static_cast<std::byte>(value >> 8);
    };
    // Low half first as well: 100000 is 0x000186A0 and becomes A0 86 01 00.
    const auto set32 = [&](std::vector<std::byte>& image, size_t at, uint32_t value) {
        set16(image, at, static_cast<uint16_t>(value & 0xFFFF));
        set16(image, at + 2, static_cast<uint16_t>(value >> 16));
    };
    struct SRow {
        const char* what;
        const std::vector<std::byte>* base;
        std::function<void(std::vector<std::byte>&)> damage;
        // Text the error has to contain. Where it repeats the patched number, it shows that the
        // intended check fired and not another one.
        const char* problem;
    };
    // Offsets patched in both images: 4 RIFF size, 12 format chunk tag, 16 its size, 20 format
    // tag, 22 channels, 24 rate, 32 block align, 34 bits. In PCM the data size is at 40; IMA has
    // its frames per block at 38. Cutting 10 of the 244 bytes leaves a RIFF size of 236 with only
    // 226 bytes after it.
    const SRow rows[] = {
        {"too short", &good, [](auto& image) { image.resize(6); }, "RIFF size"},
        {"no RIFF", &good, [](auto& image) { image[0] = std::byte{'X'}; }, "no \"RIFF\" tag"},
        {"no WAVE", &good, [](auto& image) { image[8] = std::byte{'X'}; }, "no \"WAVE\" tag"},
        {"RIFF size too large", &good, [&](auto& image) { set32(image, 4, 100000); }, "exceeds"},
        {"data size too large", &good, [&](auto& image) { set32(image, 40, 100000); }, "chunk \"data\""},
        {"cut short", &good, [](auto& image) { image.resize(image.size() - 10); }, "exceeds"},
        {"no format", &good, [](auto& image) { image[12] = std::byte{'x'}; }, "no \"fmt \" chunk"},
        {"format too small", &good, [&](auto& image) { set32(image, 16, 12); }, "format chunk of 12"},
        {"unknown format", &good, [&](auto& image) { set16(image, 20, 85); }, "format tag 85"},
        {"no channels", &good, [&](auto& image) { set16(image, 22, 0); }, "0 channels"},
        {"rate 0", &good, [&](auto& image) { set32(image, 24, 0); }, "sample rate 0"},
        {"12 bits", &good, [&](auto& image) { set16(image, 34, 12); }, "12 bits"},
        {"wrong block align", &good, [&](auto& image) { set16(image, 32, 3); }, "block align 3"},
        {"IMA block align", &ima, [&](auto& image) { set16(image, 32, 6); }, "block align 6"},
        {"IMA frames per block", &ima, [&](auto& image) { set16(image, 38, 100); }, "100 frames per block"},
        {"IMA bits", &ima, [&](auto& image) { set16(image, 34, 8); }, "8 bits per sample in IMA"},
    };
    for (const SRow& row : rows) {
        // A fresh copy per row keeps the damage of one row out of the next.
        std::vector<std::byte> image = *row.base;
        row.damage(image);
        try {
            ParseWave(image, "sfx\\bad.wav");
            ADD_FAILURE() << row.what << ": no error";
        } catch (const CFormatError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("sfx\\bad.wav"), std::string::npos) << row.what << ": " << text;
            EXPECT_NE(text.find(row.problem), std::string::npos) << row.what << ": " << text;
        }
    }
}

TEST(WaveFileTest, UnknownChunksAndOddSizesAreSkipped) {
    const std::vector<std::byte> plain = WavePcm16Bytes(ToneSamples(10, 1, 8000, 440.0), 1, 8000);
    // "LIST" of 3 bytes plus its pad byte between "fmt " and "data".
    std::vector<std::byte> image(plain.begin(), plain.begin() + 36);
    // The size field says 3 and leaves out the pad byte. A parser that forgot the pad would look
    // for the next chunk one byte early and miss "data".
    const unsigned char list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    for (unsigned char c : list)
        image.push_back(static_cast<std::byte>(c));
    image.insert(image.end(), plain.begin() + 36, plain.end());
    // The RIFF size leaves out its own 8-byte header. The 64-byte image grew by 12 to 76, so the
    // field becomes 68.
    const uint32_t riff = static_cast<uint32_t>(image.size() - 8);
    for (int i = 0; i < 4; ++i)
        image[4 + static_cast<size_t>(i)] = static_cast<std::byte>((riff >> (8 * i)) & 0xFF);
    const platform::SWaveImage wave = ParseWave(image, "listed.wav");
    EXPECT_EQ(wave.info.sampleCount, 10u);
    EXPECT_EQ(wave.data[0], plain[44]);
}

} // namespace
