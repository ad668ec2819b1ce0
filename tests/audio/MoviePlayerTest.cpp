/*
 * Plays small generated clips through PlayMovie, CBinkVideo and ShowLoadingProgress and checks
 * what comes out: draws and sound on recording devices, messages left in the queue, log lines and
 * the cursor's state. Time comes from a stepped clock, so frame timing can be checked to the
 * millisecond. Much of the state involved is global (settings, message queue, visualizator, sound
 * manager, loading movie), so the fixture prepares it before a test and tears it down afterwards.
 * The name of the loading movie is not reset there, so a test that shows loading steps has to set
 * it first.
 */
#include "audio/MoviePlayer.h"

#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "net/NetworkSessions.h"
#include "platform/Clock.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/RecordingSoundDevice.h"
#include "platform/Window.h"
#include "render/DXDirectDraw.h"
#include "core/TransformTypes.h"
#include "render/Visualizator3D.h"
#include "tests/app/LogCapture.h"
#include "tests/support/MovieClipWriter.h"
#include "tests/support/TempDir.h"
#include "ui/CursorManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int32_t kScreenWidth = 800;
constexpr int32_t kScreenHeight = 600;

struct SRectRow {
    // Doubles as the test's name suffix, so it must be unique among the rows and hold only
    // letters, digits and underscores, as gtest demands.
    const char* what;
    int32_t mode;
    int32_t movieWidth, movieHeight;
    // Left, top, right, bottom; right and bottom are the left and top plus the movie's size on the
    // screen.
    SMovieRect expected;
};

class MovieRectTest : public testing::TestWithParam<SRectRow> {};

TEST_P(MovieRectTest, MoviesLandCentredOrStretchedToTheWidth) {
    const SRectRow& row = GetParam();
    EXPECT_EQ(MovieDestinationRect(row.mode, kScreenWidth, kScreenHeight, row.movieWidth, row.movieHeight),
              row.expected);
}

// Mode 1 keeps the movie's size: 640x480 leaves (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60. A
// larger movie gets negative margins, (800 - 1024) / 2 = -112, and is not scaled down. An odd
// margin is cut: 159 / 2 gives 79, so the right edge is 79 + 641 = 720. Mode 2 scales to the
// width: 640x240 grows by 1.25 to 800x300 and is centred at (600 - 300) / 2 = 150.
const SRectRow kRectRows[] = {
    {"centred", 1, 640, 480, {80, 60, 720, 540}},
    {"stretched", 2, 640, 480, {0, 0, 800, 600}},
    {"stretched_wide", 2, 640, 240, {0, 150, 800, 450}},
    {"centred_larger_than_the_screen", 1, 1024, 768, {-112, -84, 912, 684}},
    {"centred_odd_margin", 1, 641, 481, {79, 59, 720, 540}},
};
INSTANTIATE_TEST_SUITE_P(Modes, MovieRectTest, testing::ValuesIn(kRectRows),
                         [](const testing::TestParamInfo<SRectRow>& tested) { return tested.param.what; });

// Colours are 0xRRGGBB with a zero top byte, the form SurfacePixel returns, so the two compare
// directly.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

// The display on the recording device, a stepped clock, sound on the
// recording device, and the movies' folders: the data path and the work path.
class MoviePlayerTest : public testing::Test {
protected:
    void SetUp() override {
        // Copied before any field is changed, since TearDown writes this copy back.
        savedSettings = GetGameSettings();
        CGameSettings& settings = GetGameSettings();
        settings.FullScreen = 0;
        settings.VideoWidth = kScreenWidth;
        settings.VideoHeight = kScreenHeight;
        settings.Video = 1;
        settings.Audio = 1;
        // A percentage: the sound test expects half of the device's maximum volume from it.
        settings.AudioStreaming = 50;
        settings.CdRomPath = dataDir.Path().string() + "\\";
        settings.WorkPath = workDir.Path().string() + "\\";
        ClearMessageQueue();
        ASSERT_TRUE(window.Create("movie", kScreenWidth, kScreenHeight));
        GetVisualizator().Create(&window, settings);
        ASSERT_TRUE(GetVisualizator().HasDevice());
        // Read only after Create, once the visualizator has its device. The pointer does not own
        // it.
        device = recording.backend.lastDevice;
        ASSERT_NE(device, nullptr);
        auto made = std::make_unique<CRecordingSoundDevice>();
        // Kept before the move below hands ownership to the sound manager; valid until TearDown
        // destroys the manager's driver.
        sound = made.get();
        ASSERT_TRUE(GetSoundManager().OpenDriver(std::move(made), false));
        // Waiting inside PlayMovie moves this clock on, so a movie takes no real time and its
        // length can be read off the clock.
        SetMovieClock(&clock);
        // Starts out suspended so that a test can see the movie release the cursor again.
        GetCursorManager().SetSuspended(1);
        // Drops what setting up the screen may have drawn; the tests count draws from zero.
        device->draws.clear();
    }
    // The loading movie ends while the visualizator and the sound still exist, and the clock is
    // unhooked because it is a member that dies with the fixture. The settings are restored last,
    // after everything that was created with them is gone.
    void TearDown() override {
        EndLoadingProgress();
        LoadingProgressSuppressed = false;
        SetMovieClock(nullptr);
        GetSoundManager().Destroy();
        GetVisualizator().Destroy();
        window.Destroy();
        ClearMessageQueue();
        GetGameSettings() = savedSettings;
    }

    // Writes through the filesystem path but returns the name with backslashes, the form in which
    // the game passes its paths.
    std::string WriteMovie(const CTempDir& dir, const std::string& name, const SMovieClip& clip) {
        WriteMovieClip(dir.Path() / "Movies" / name, clip);
        return dir.Path().string() + "\\Movies\\" + name;
    }
    // The last argument is the number of frames, so each colour fills exactly one: red, green,
    // blue.
    std::string ThreeColourMovie() {
        return WriteMovie(dataDir, "Clip.bik", SolidColourClip(64, 48, {kRed, kGreen, kBlue}, 3));
    }
    // A running total since the visualizator was created, so tests compare the values before and
    // after a movie.
    uint32_t Presents() const { return GetVisualizator().flipCount; }

    // Declared first, so it is constructed before the other members and destroyed after them.
    CScopedRecordingBackend recording;
    CRecordingGraphicsDevice* device = nullptr;
    CRecordingSoundDevice* sound = nullptr;
    CSteppedClock clock{5000};
    CTempDir dataDir;
    CTempDir workDir;
    CWindow window;
    CGameSettings savedSettings;
};

// Mode 1 puts the 64x48 movie at (800 - 64) / 2 = 368 and (600 - 48) / 2 = 276, reaching to 432
// and 324. Vertex 0 is the top left corner and vertex 3 the bottom right. A frame lasts 1000 / 15
// cut to 66 ms, so the clock moves 198 ms.
TEST_F(MoviePlayerTest, EveryFrameIsPresentedCentredAtItsTimeAndTheCursorComesBack) {
    const std::string path = ThreeColourMovie();
    const uint32_t before = Presents();
    EXPECT_TRUE(PlayMovie(path, true, false, false));
    EXPECT_EQ(Presents() - before, 3u);
    ASSERT_EQ(device->draws.size(), 3u);
    for (const SRecordedDraw& draw : device->draws) {
        EXPECT_NE(draw.textures[0], 0u);
        const auto first = draw.Vertex<STexturedScreenVertex>(0);
        const auto last = draw.Vertex<STexturedScreenVertex>(3);
        EXPECT_FLOAT_EQ(first.x, 368.0f);
        EXPECT_FLOAT_EQ(first.y, 276.0f);
        EXPECT_FLOAT_EQ(last.x, 432.0f);
        EXPECT_FLOAT_EQ(last.y, 324.0f);
    }
    // Three frames at 15 a second: the movie lasts its 200 ms (the last frame is held its time).
    EXPECT_EQ(clock.Now() - 5000, 3 * 66u);
    EXPECT_FALSE(GetCursorManager().IsSuspended());
}

struct SKeyRow {
    const char* what;
    uint32_t message;
    uint32_t key;
    bool skippable;
    // What PlayMovie returns: among these rows only Escape on a skippable movie gives false.
    bool result;
    uint32_t presents;
};

// MoviePlayerTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class MovieKeyTest : public MoviePlayerTest, public testing::WithParamInterface<SKeyRow> {};

TEST_P(MovieKeyTest, EscAndSpaceEndOnlyASkippableMovie) {
    const SKeyRow& row = GetParam();
    const std::string path = ThreeColourMovie();
    // Queued before the movie starts, so a skip takes effect before the first frame and the row
    // expects 0 presents rather than 1.
    PostMessage(row.message, row.key, 0);
    const uint32_t before = Presents();
    EXPECT_EQ(PlayMovie(path, row.skippable, false, false), row.result);
    EXPECT_EQ(Presents() - before, row.presents);
    // The second argument takes the message off the queue, so a false result means that nothing
    // was left to take.
    SMessage left;
    EXPECT_FALSE(PeekMessage(left, true)) << "the key is used up";
}

// Escape and Space both end the movie and differ only in the result. Where they may not skip, they
// are still swallowed and all three frames are shown.
const SKeyRow kKeyRows[] = {
    {"esc_skips_with_false", WM_KEYDOWN, VK_ESCAPE, true, false, 0},
    {"space_skips_with_true", WM_KEYDOWN, VK_SPACE, true, true, 0},
    {"esc_ignored_when_not_skippable", WM_KEYDOWN, VK_ESCAPE, false, true, 3},
    {"space_ignored_when_not_skippable", WM_KEYDOWN, VK_SPACE, false, true, 3},
    {"other_keys_dropped", WM_KEYDOWN, 'A', true, true, 3},
    {"key_release_dropped", WM_KEYUP, VK_ESCAPE, true, true, 3},
    {"clicks_dropped", WM_LBUTTONDOWN, 0, true, true, 3},
};
INSTANTIATE_TEST_SUITE_P(Keys, MovieKeyTest, testing::ValuesIn(kKeyRows),
                         [](const testing::TestParamInfo<SKeyRow>& tested) { return tested.param.what; });

TEST_F(MoviePlayerTest, AQuitOrCloseEndsEvenAFixedMovieAndIsPostedAgainForTheMainLoop) {
    const std::string path = ThreeColourMovie();
    for (const uint32_t id : {WM_QUIT, WM_CLOSE}) {
        const uint32_t before = Presents();
        // The 7 is only a payload, there to show that the message comes back with its parameters
        // intact.
        PostMessage(id, 7, 0);
        EXPECT_TRUE(PlayMovie(path, false, false, false));
        // The message was waiting before the start, so no frame is shown even though the movie is
        // not skippable.
        EXPECT_EQ(Presents(), before);
        SMessage message;
        ASSERT_TRUE(PeekMessage(message, true));
        EXPECT_EQ(message, (SMessage{id, 7, 0}));
        EXPECT_FALSE(PeekMessage(message, true)) << "posted once";
    }
}

// The window usually becomes active while the start movie plays: the main
// loop must still see that, or the game never leaves its inactive wait.
TEST_F(MoviePlayerTest, WindowMessagesOtherThanInputReachTheMainLoopAfterTheMovie) {
    const std::string path = ThreeColourMovie();
    PostMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    PostMessage(WM_MOUSEMOVE, 0, 0);
    PostMessage(WM_SYSCOMMAND, 9, 0);
    EXPECT_TRUE(PlayMovie(path, true, false, false));
    SMessage message;
    // The kept messages come back in the order they were posted, with the mouse move between them
    // gone.
    ASSERT_TRUE(PeekMessage(message, true));
    EXPECT_EQ(message, (SMessage{WM_ACTIVATE, WA_ACTIVE, 0}));
    ASSERT_TRUE(PeekMessage(message, true));
    EXPECT_EQ(message, (SMessage{WM_SYSCOMMAND, 9, 0}));
    EXPECT_FALSE(PeekMessage(message, true)) << "the mouse move was the movie's";
}

TEST_F(MoviePlayerTest, MissingEmptyAndFramelessMoviesAreSkippedWithTheirNameInTheLog) {
    dataDir.WriteFile("Movies/empty.bik", std::string_view{});
    // A well-formed clip with a size but zero frames, unlike the empty file above, which has no
    // header at all.
    SMovieClip frameless = SolidColourClip(64, 48, {kRed}, 0);
    const std::string paths[] = {dataDir.Path().string() + "\\Movies\\none.bik",
                                 dataDir.Path().string() + "\\Movies\\empty.bik",
                                 WriteMovie(dataDir, "frameless.bik", frameless)};
    for (const std::string& path : paths) {
        // Made anew in each round, so the count of one line belongs to this movie alone.
        CLogCapture capture;
        const uint32_t before = Presents();
        EXPECT_TRUE(PlayMovie(path, true, false, false)) << path;
        EXPECT_EQ(Presents(), before) << path;
        ASSERT_EQ(capture.received.size(), 1u) << path;
        EXPECT_NE(capture.received[0].find(path), std::string::npos) << capture.received[0];
        EXPECT_FALSE(GetCursorManager().IsSuspended());
    }
    // Movies switched off: nothing at all.
    GetGameSettings().Video = 0;
    // The path used next is the missing file, which gave a log line above; with movies off it is
    // not even reported.
    CLogCapture capture;
    EXPECT_TRUE(PlayMovie(paths[0], true, false, false));
    EXPECT_TRUE(capture.received.empty());
}

TEST_F(MoviePlayerTest, TheMoviesSoundGoesToItsOwnStreamVoice) {
    SMovieClip clip = SolidColourClip(64, 48, {kBlue}, 6);
    clip.audioRate = 22050;
    clip.audioChannels = 1;
    clip.audio = ToneSamples(22050, 440, 400, 8000);
    const std::string path = WriteMovie(dataDir, "Tone.bik", clip);
    // The music's stream was opened with the sound output; the movie must leave it as it was.
    const uint32_t musicRate = sound->streamRate;
    const int musicChannels = sound->streamChannels;
    EXPECT_TRUE(PlayMovie(path, true, false, true));
    EXPECT_EQ(sound->movieStreamRate, 22050u);
    EXPECT_EQ(sound->movieStreamChannels, 1);
    // 50 is the AudioStreaming value set in SetUp.
    EXPECT_EQ(sound->movieStreamVolume, 50 * CSoundDevice::kMaxVolume / 100);
    EXPECT_EQ(sound->movieStreamSamples, clip.audio) << "every sample, in order";
    EXPECT_EQ(sound->movieStreamStops, 1) << "stopped at the end";
    EXPECT_EQ(sound->streamRate, musicRate) << "the music's stream is not touched";
    EXPECT_EQ(sound->streamChannels, musicChannels) << "the music's stream is not touched";

    // Without sound output the movie plays silent.
    GetGameSettings().Audio = 0;
    // The recording still holds the samples of the first run, which would hide whether the second
    // one played anything.
    sound->movieStreamSamples.clear();
    EXPECT_TRUE(PlayMovie(path, true, false, false));
    EXPECT_TRUE(sound->movieStreamSamples.empty());
}

// Reads one pixel of a surface with four bytes per pixel; x and y must lie inside it. With rows of
// 64 * 4 = 256 bytes, pixel (63, 47) starts at 47 * 256 + 63 * 4 = 12284, the last four bytes of
// 12288.
uint32_t SurfacePixel(const CDXDirectDrawSurface* surface, uint32_t x, uint32_t y) {
    const std::vector<std::byte>& pixels = surface->surface->GetPixels();
    const size_t pitch = static_cast<size_t>(
        CGraphicsSurface::RowBytes(surface->surface->Desc().pixelFormat, surface->surface->Desc().width));
    uint32_t value = 0;
    std::memcpy(&value, pixels.data() + y * pitch + x * 4, 4);
    // The top byte is not part of the colour and is masked off before comparing.
    return value & 0xFFFFFFu;
}

TEST_F(MoviePlayerTest, AMovieInAScreenDecodesEachFrameWhenDueAndDrawsEveryCall) {
    const std::string path = ThreeColourMovie();
    GetGameSettings().Video = 2;
    CBinkVideo video;
    ASSERT_TRUE(video.Open(path, false));
    EXPECT_TRUE(GetCursorManager().IsSuspended());
    // Mode 2 scales 64x48 by 800 / 64 = 12.5, which fills the screen exactly. Only the destination
    // grows; the surface keeps the movie's own size.
    EXPECT_EQ(video.GetDestination(), (SMovieRect{0, 0, 800, 600}));
    ASSERT_NE(video.GetSurface(), nullptr);
    EXPECT_EQ(video.GetSurface()->surface->Desc().width, 64u);
    EXPECT_EQ(video.GetSurface()->surface->Desc().height, 48u);

    EXPECT_TRUE(video.DrawFrame(false));
    // Frame numbers count from 1, so this is the first frame, decoded by the first call without
    // any wait.
    EXPECT_EQ(video.GetFrameNumber(), 1u);
    EXPECT_EQ(SurfacePixel(video.GetSurface(), 10, 10), kRed);
    // Not yet due: the same frame is drawn again.
    EXPECT_TRUE(video.DrawFrame(false));
    EXPECT_EQ(video.GetFrameNumber(), 1u);
    clock.Advance(66);
    EXPECT_TRUE(video.DrawFrame(false));
    EXPECT_EQ(SurfacePixel(video.GetSurface(), 63, 47), kGreen);
    clock.Advance(66);
    // False means that no frame follows, not that drawing failed: the blue frame is still decoded
    // and drawn by this call.
    EXPECT_FALSE(video.DrawFrame(false)) << "the last frame";
    EXPECT_EQ(SurfacePixel(video.GetSurface(), 0, 0), kBlue);
    // Four calls gave four draws although only three frames were decoded.
    EXPECT_EQ(device->draws.size(), 4u);
    const auto corner = device->draws.back().Vertex<STexturedScreenVertex>(3);
    EXPECT_FLOAT_EQ(corner.x, 800.0f);
    EXPECT_FLOAT_EQ(corner.y, 600.0f);

    video.Close();
    EXPECT_FALSE(GetCursorManager().IsSuspended());
    EXPECT_FALSE(video.DrawFrame(false));
    GetGameSettings().Video = 0;
    EXPECT_FALSE(video.Open(path, false));
}

TEST_F(MoviePlayerTest, AMovieInAScreenPlaysItsSoundAtTheStreamsOwnVolume) {
    SMovieClip clip = SolidColourClip(64, 48, {kBlue}, 6);
    clip.audioRate = 22050;
    clip.audioChannels = 1;
    clip.audio = ToneSamples(22050, 440, 400, 8000);
    const std::string path = WriteMovie(dataDir, "Tone.bik", clip);
    CBinkVideo video;
    ASSERT_TRUE(video.Open(path, false));
    // The sixth call returns false and ends the loop; the limit of 10 only stops a movie that
    // would not end. Without the clock's step the first frame would be drawn again and again.
    for (int frame = 0; frame < 10 && video.DrawFrame(false); ++frame)
        clock.Advance(66);
    EXPECT_EQ(video.GetFrameNumber(), 6u);
    EXPECT_EQ(sound->movieStreamSamples, clip.audio);
    // Not half of the maximum as with PlayMovie above: the AudioStreaming setting does not reach
    // the voice here.
    EXPECT_EQ(sound->movieStreamVolume, -1);
    video.Close();
    EXPECT_EQ(sound->movieStreamStops, 1);
}

// Twelve frames, one per loading step.
SMovieClip LoadingClip(uint32_t frames) {
    SMovieClip clip;
    clip.width = 32;
    clip.height = 24;
    // Each frame is a plain grey, one step lighter than the last: frame 11 is 0xB0B0B0. Beyond 16
    // frames the value would spill over the 24 colour bits.
    for (uint32_t i = 0; i < frames; ++i)
        clip.frames.emplace_back(32u * 24u, 0x101010u * i);
    return clip;
}

TEST_F(MoviePlayerTest, LoadingStepsOnlyGoForwardAndFillTheScreen) {
    WriteMovie(dataDir, "Progres.bik", LoadingClip(12));
    LoadingProgressMovie = "Progres.bik";
    // -1 stands for no loading movie being open.
    EXPECT_EQ(GetLoadingProgressFrame(), -1);
    ShowLoadingProgress(0);
    EXPECT_EQ(GetLoadingProgressFrame(), 0);
    EXPECT_TRUE(GetCursorManager().IsSuspended());
    ShowLoadingProgress(5);
    // A step below the current one does not turn the movie back, but it still draws.
    ShowLoadingProgress(3);
    EXPECT_EQ(GetLoadingProgressFrame(), 5);
    // Steps past the end stop at the last frame: 40 becomes 11 in a clip of 12.
    ShowLoadingProgress(40);
    EXPECT_EQ(GetLoadingProgressFrame(), 11);
    ASSERT_EQ(device->draws.size(), 4u) << "every step shows its picture";
    // The picture fills the screen although Video is 1, which would centre a movie in PlayMovie:
    // 32x24 times 25 is 800x600.
    const auto corner = device->draws.back().Vertex<STexturedScreenVertex>(3);
    EXPECT_FLOAT_EQ(corner.x, 800.0f);
    EXPECT_FLOAT_EQ(corner.y, 600.0f);

    EndLoadingProgress();
    EXPECT_EQ(GetLoadingProgressFrame(), -1);
    EXPECT_FALSE(GetCursorManager().IsSuspended());
    // Opened again from its start.
    ShowLoadingProgress(2);
    // 2 lies below the 11 reached before, so ending the movie also resets the rule that steps only
    // go forward.
    EXPECT_EQ(GetLoadingProgressFrame(), 2);
}

TEST_F(MoviePlayerTest, TheLoadingMovieIsLookedForInTheDataPathFirstThenTheWorkPath) {
    WriteMovie(workDir, "progres2.bik", LoadingClip(4));
    LoadingProgressMovie = "progres2.bik";
    ShowLoadingProgress(40);
    // The clip has 4 frames and the other one 12, so the frame at which step 40 stops tells which
    // file was opened.
    EXPECT_EQ(GetLoadingProgressFrame(), 3) << "the work path's movie";
    EndLoadingProgress();

    // Written in capitals while the name asked for is in small letters: the lookup must not depend
    // on case.
    WriteMovie(dataDir, "PROGRES2.BIK", LoadingClip(12));
    ShowLoadingProgress(40);
    EXPECT_EQ(GetLoadingProgressFrame(), 11) << "the data path's movie";
}

TEST_F(MoviePlayerTest, SuppressedOrMissingLoadingMoviesShowNothingButTheNetworkStillTicks) {
    WriteMovie(dataDir, "Progres.bik", LoadingClip(12));
    LoadingProgressMovie = "Progres.bik";
    LoadingProgressSuppressed = true;
    const int32_t ticks = networkSessionTicks;
    ShowLoadingProgress(3);
    // The tick comes with the call itself, whether or not a picture is shown.
    EXPECT_EQ(networkSessionTicks, ticks + 1);
    EXPECT_EQ(GetLoadingProgressFrame(), -1);
    EXPECT_TRUE(device->draws.empty());

    // A missing picture is passed over quietly; one that cannot be played is named.
    LoadingProgressSuppressed = false;
    LoadingProgressMovie = "nothere.bik";
    CLogCapture capture;
    ShowLoadingProgress(3);
    EXPECT_EQ(GetLoadingProgressFrame(), -1);
    EXPECT_TRUE(capture.received.empty());
    // Put in the work path only, so it is found on the second lookup and then fails to open.
    workDir.WriteFile("Movies/broken.bik", "not a movie");
    LoadingProgressMovie = "broken.bik";
    ShowLoadingProgress(3);
    EXPECT_EQ(GetLoadingProgressFrame(), -1);
    ASSERT_EQ(capture.received.size(), 1u);
    EXPECT_NE(capture.received[0].find("broken.bik"), std::string::npos);
    EXPECT_TRUE(device->draws.empty());
    // Three calls since the count was read: suppressed, missing and broken, one tick each.
    EXPECT_EQ(networkSessionTicks, ticks + 3);
}

} // namespace
