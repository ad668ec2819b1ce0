/*
 * Checks the movie decoder against clips that the tests build in memory, so the expected size,
 * colours and samples are known exactly. A clip is turned into bytes and opened, then frames are
 * decoded one after another, and the picture or sound is compared with what went in. The tests
 * also cover copying a frame into surfaces of several pixel formats, jumping between frames,
 * rejecting input that is no movie, and finding files on disk.
 */
#include "platform/MovieDecoder.h"

#include "tests/support/MovieClipWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using platform::CMovieDecoder;
using platform::SPixelFormat;

namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

// 64x48 frames of a colour each, with a white square at the top left of the
// first so that the picture's orientation shows.
SMovieClip ThreeColours() {
    SMovieClip clip = SolidColourClip(64, 48, {kRed, kGreen, kBlue}, 3);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            clip.frames[0][y * 64 + x] = 0xFFFFFF;
    return clip;
}

TEST(MovieDecoderTest, AWrittenClipOpensWithItsSizeFramesAndColours) {
    const std::vector<std::byte> bytes = BuildMovieClip(ThreeColours());
    CMovieDecoder movie;
    ASSERT_TRUE(movie.Open(bytes, "clip.bik")) << movie.GetError();
    EXPECT_EQ(movie.GetWidth(), 64u);
    EXPECT_EQ(movie.GetHeight(), 48u);
    EXPECT_EQ(movie.GetFrameCount(), 3u);
    EXPECT_EQ(movie.GetFrameNumber(), 0u);
    EXPECT_FALSE(movie.HasAudio());
    // 15 frames a second.
    EXPECT_EQ(movie.GetFrameDue(1), 0u);
    // 1000 / 15 is 66.67, but the expected step is a whole 66 per frame, so frame 3 is due at 132
    // and not at 133.
    EXPECT_EQ(movie.GetFrameDue(3), 2 * 66u);

    const uint32_t expected[] = {kRed, kGreen, kBlue};
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        ASSERT_TRUE(movie.DecodeNextFrame()) << "frame " << frame;
        EXPECT_EQ(movie.GetFrameNumber(), frame);
        ASSERT_EQ(movie.GetPicture().size(), 64u * 48u);
        // Index 47 * 64 + 63 is the bottom right pixel, far from the 8 x 8 square, so it has the
        // frame's plain colour. Decoded pixels carry a full alpha byte.
        EXPECT_EQ(movie.GetPicture()[47 * 64 + 63], 0xFF000000u | expected[frame - 1]) << "frame " << frame;
        // Only frame 1 has the square. Red here in frame 1 would mean the picture came out upside
        // down or mirrored.
        EXPECT_EQ(movie.GetPicture()[0], 0xFF000000u | (frame == 1 ? 0xFFFFFFu : expected[frame - 1]));
    }
    EXPECT_FALSE(movie.DecodeNextFrame()) << "no frame after the last";
    EXPECT_EQ(movie.GetFrameNumber(), 3u);
}

// One destination format with the raw values that white, red and green take in it.
struct SFormatRow {
    const char* what;
    SPixelFormat format;
    uint32_t whitePixel;
    uint32_t redPixel;
    uint32_t greenPixel;
};

class MovieCopyTest : public testing::TestWithParam<SFormatRow> {};

TEST_P(MovieCopyTest, FramesAreWrittenInTheSurfacesPixelFormatWithinItsSize) {
    const SFormatRow& row = GetParam();
    CMovieDecoder movie;
    ASSERT_TRUE(movie.Open(BuildMovieClip(ThreeColours()), "clip.bik"));
    const uint32_t bytesPerPixel = row.format.bitCount / 8;
    // A destination smaller than the movie, with a guard byte at each row's end.
    constexpr uint32_t kWidth = 10;
    constexpr uint32_t kHeight = 4;
    // For 32-bit pixels the pitch is 10 * 4 + 1 = 41 bytes, so a copy that ignores the pitch and
    // packs rows tightly puts row 1 one byte too early.
    const int32_t pitch = static_cast<int32_t>(kWidth * bytesPerPixel + 1);
    std::vector<std::byte> bits(static_cast<size_t>(pitch) * kHeight, std::byte{0x5A});
    EXPECT_FALSE(movie.CopyToBuffer(bits.data(), pitch, kWidth, kHeight, row.format)) << "nothing decoded yet";

    ASSERT_TRUE(movie.DecodeNextFrame());
    ASSERT_TRUE(movie.CopyToBuffer(bits.data(), pitch, kWidth, kHeight, row.format));
    const auto pixelAt = [&](uint32_t x, uint32_t y) {
        uint32_t value = 0;
        // Copies just the pixel's own bytes into a zeroed value. A 24-bit pixel has three, and a
        // fourth would belong to the next pixel or the guard.
        std::memcpy(&value, bits.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch) + x * bytesPerPixel,
                    bytesPerPixel);
        return value;
    };
    EXPECT_EQ(pixelAt(0, 0), row.whitePixel);
    EXPECT_EQ(pixelAt(9, 3), row.redPixel) << "frame 1 is red beyond the square";
    for (uint32_t y = 0; y < kHeight; ++y)
        EXPECT_EQ(bits[static_cast<size_t>(y) * static_cast<size_t>(pitch) + kWidth * bytesPerPixel], std::byte{0x5A});

    ASSERT_TRUE(movie.DecodeNextFrame());
    ASSERT_TRUE(movie.CopyToBuffer(bits.data(), pitch, kWidth, kHeight, row.format));
    // This position was inside the white square in frame 1, so green shows that the second copy
    // replaced the first.
    EXPECT_EQ(pixelAt(5, 2), row.greenPixel);
}

const SFormatRow kFormatRows[] = {
    {"argb8888", SPixelFormat::FromMasks(32, 0xFF000000u, 0xFF0000, 0xFF00, 0xFF), 0xFFFFFFFFu, 0xFFFF0000u,
     0xFF00FF00u},
    {"rgb565", SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F), 0xFFFFu, 0xF800u, 0x07E0u},
    {"rgb555", SPixelFormat::FromMasks(16, 0, 0x7C00, 0x03E0, 0x001F), 0x7FFFu, 0x7C00u, 0x03E0u},
    {"rgb888", SPixelFormat::FromMasks(24, 0, 0xFF0000, 0xFF00, 0xFF), 0xFFFFFFu, 0xFF0000u, 0x00FF00u},
};
INSTANTIATE_TEST_SUITE_P(Formats, MovieCopyTest, testing::ValuesIn(kFormatRows),
                         [](const testing::TestParamInfo<SFormatRow>& tested) { return tested.param.what; });

TEST(MovieDecoderTest, GoingToAFrameDecodesForwardAndGoingBackStartsAgain) {
    CMovieDecoder movie;
    ASSERT_TRUE(movie.Open(BuildMovieClip(ThreeColours()), "clip.bik"));
    ASSERT_TRUE(movie.GoToFrame(3));
    EXPECT_EQ(movie.GetFrameNumber(), 3u);
    // Index 100 is column 36 of row 1 (64 + 36), clear of the white square.
    EXPECT_EQ(movie.GetPicture()[100], 0xFF000000u | kBlue);
    ASSERT_TRUE(movie.GoToFrame(2));
    EXPECT_EQ(movie.GetFrameNumber(), 2u);
    EXPECT_EQ(movie.GetPicture()[100], 0xFF000000u | kGreen);
    // Beyond the end: the last frame.
    ASSERT_TRUE(movie.GoToFrame(99));
    EXPECT_EQ(movie.GetFrameNumber(), 3u);
}

TEST(MovieDecoderTest, SoundComesOutAsTheClipsSamples) {
    SMovieClip clip = SolidColourClip(64, 48, {kBlue}, 6);
    clip.audioRate = 22050;
    clip.audioChannels = 1;
    clip.audio = ToneSamples(22050, 440, 400, 8000);
    CMovieDecoder movie;
    ASSERT_TRUE(movie.Open(BuildMovieClip(clip), "tone.bik")) << movie.GetError();
    EXPECT_TRUE(movie.HasAudio());
    EXPECT_EQ(movie.GetAudioRate(), 22050u);
    EXPECT_EQ(movie.GetAudioChannels(), 1);
    EXPECT_EQ(movie.GetFrameCount(), 6u) << "sound packets are not frames";

    std::vector<int16_t> heard;
    // Sound is taken after each successful decode. The call that returns false ends the loop
    // without another TakeAudio, so the last samples must have arrived with frame 6.
    while (movie.DecodeNextFrame()) {
        std::vector<int16_t> piece = movie.TakeAudio();
        heard.insert(heard.end(), piece.begin(), piece.end());
    }
    // Every sample, unchanged, by the last frame.
    EXPECT_EQ(heard, clip.audio);
}

struct SRefusedRow {
    const char* what;
    std::vector<std::byte> bytes;
    const char* reason;
};

std::vector<std::byte> Text(const std::string& text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// Inputs that Open must reject: no bytes, plain text, a clip built without frames, a clip cut off
// after 40 bytes, and a playlist.
std::vector<SRefusedRow> RefusedRows() {
    const std::vector<std::byte> whole = BuildMovieClip(ThreeColours());
    SMovieClip frameless = ThreeColours();
    frameless.frames.clear();
    return {
        {"empty", {}, "empty"},
        {"text", Text("this is not a movie at all, just some words"), "not a movie"},
        {"frameless", BuildMovieClip(frameless), ""},
        {"header only", std::vector<std::byte>(whole.begin(), whole.begin() + 40), ""},
        {"playlist", Text("#EXTM3U\n#EXTINF:1,\nfile:///etc/passwd\n"), "not a movie"},
    };
}

TEST(MovieDecoderTest, FilesThatAreNoPlayableMovieAreRefusedNamingTheFile) {
    for (const SRefusedRow& row : RefusedRows()) {
        CMovieDecoder movie;
        EXPECT_FALSE(movie.Open(row.bytes, "Movies\\bad.bik")) << row.what;
        EXPECT_FALSE(movie.IsOpen()) << row.what;
        EXPECT_NE(movie.GetError().find("Movies\\bad.bik"), std::string::npos) << row.what << ": " << movie.GetError();
        EXPECT_NE(movie.GetError().find(row.reason), std::string::npos) << row.what << ": " << movie.GetError();
        // After a refusal the decoder behaves as an empty one: decoding returns false and the
        // frame count is 0.
        EXPECT_FALSE(movie.DecodeNextFrame()) << row.what;
        EXPECT_EQ(movie.GetFrameCount(), 0u) << row.what;
    }
}

TEST(MovieDecoderTest, FilesAreFoundWithoutCaseAndAMissingOneIsNamed) {
    CTempDir dir;
    dir.WriteFile("movies/Intro.bik", BuildMovieClip(ThreeColours()));
    CMovieDecoder movie;
    // The path uses backslashes and different capitals from the file written above, so the lookup
    // has to bridge both.
    EXPECT_TRUE(movie.OpenFile(dir.Path().string() + "\\MOVIES\\intro.BIK")) << movie.GetError();
    EXPECT_EQ(movie.GetFrameCount(), 3u);

    const std::string missing = dir.Path().string() + "\\Movies\\none.bik";
    EXPECT_FALSE(movie.OpenFile(missing));
    // The error must contain the path exactly as it was passed in.
    EXPECT_NE(movie.GetError().find(missing), std::string::npos) << movie.GetError();
}

} // namespace
