/*
 * Runs the music stream on a recording device and a stepped clock, then compares the captured
 * samples and volumes with the decoded tracks. In most tests the fixture's Open hands the device
 * to the manager and loads the registry, PlayStream or StopStream makes a request, and Pass moves
 * the clock on and feeds the stream. Positions are counted in frames while the recording holds two
 * samples per frame, so indexes into it are doubled. One test lets the manager's own thread do the
 * feeding, and the last one drives CMusicStream directly, without a manager.
 */
#include "audio/SoundManager.h"

#include "platform/Clock.h"
#include "platform/RecordingSoundDevice.h"
#include "tests/audio/MusicStreamFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <thread>

namespace {

using musicstream_test::CStreamFolder;
using musicstream_test::STrack;
using platform::CRecordingSoundDevice;

// A frame is four bytes: two channels of 16-bit samples. The value is the length of one stream
// buffer in frames, the grid on which a file started from idle is looked for.
constexpr int kFrames = CMusicStream::kBufferBytes / 4;

class MusicStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.AddTone("a.mp3", 20000, 441.0);
        folder.AddTone("b.mp3", 15000, 882.0, 6000);
        folder.AddTone("sub/c.mp3", 12000, 300.0);
        // The expected switch points are counted from frame 0 up to frame 20000, so padding left
        // in by the decoder would shift them. Stopping here gives one clear failure instead of
        // many puzzling ones.
        ASSERT_EQ(folder.Track("a.mp3").Frames(), 20000u) << "the decoder must be gapless";
    }

    // Opens the manager on a recording device once the markers are in place.
    void Open() {
        auto recording = std::make_unique<CRecordingSoundDevice>();
        // Taken before the move below, since the unique_ptr is empty afterwards and the manager
        // owns the device. The pointer is only good while the manager keeps that device.
        device = recording.get();
        device->keepStreamSamples = true;
        ASSERT_TRUE(sound.OpenDriver(std::move(recording), false));
        sound.SetClock(&clock);
        ASSERT_TRUE(sound.LoadStreamRegistry(folder.Folder(), folder.WriteRegistry()));
    }

    // Feeder passes, 100 ms apart. The recording device counts every queued
    // buffer as played at the next pass, so each pass plays two buffers.
    void Pass(int count = 1) {
        // The clock moves before the feed, so fades and timed restores see the 100 ms as already
        // gone. Durations in the tests are written as passes: 40 passes are four seconds.
        for (int i = 0; i < count; ++i) {
            clock.Advance(CSoundManager::kFeederPassMs);
            sound.FeedStream();
        }
    }

    // Plays a file from idle; answers the output frame where it starts.
    size_t StartFromIdle(const std::string& name) {
        // The request alone plays nothing yet; the pass after it takes the file over, and only
        // then is the name checked. These are EXPECTs because ASSERT needs a function returning
        // void, so a file not found in the output is reported as SIZE_MAX for the caller to assert
        // on.
        EXPECT_EQ(sound.PlayStream(name, CSoundManager::kSwitchNow), 1);
        Pass();
        EXPECT_EQ(sound.GetStreamName(), name);
        // From idle the file takes over at a buffer boundary.
        return FindStart(folder.Track(name), 0).value_or(SIZE_MAX);
    }

    std::optional<size_t> FindStart(const STrack& track, size_t from) const {
        // Steps a whole buffer at a time, so it finds only a start that lies a multiple of kFrames
        // after `from`. 64 frames, or 128 samples, must match, and the loop ends while that many
        // are still left in the recording.
        for (size_t start = from; (start + 64) * 2 <= device->streamSamples.size(); start += kFrames)
            if (Matches(track, 0, start, 64))
                return start;
        return std::nullopt;
    }

    // Whether the output from frame `at` holds `count` frames of the track from `trackFrame` on.
    bool Matches(const STrack& track, size_t trackFrame, size_t at, size_t count) const {
        const auto& out = device->streamSamples;
        // The bounds come first because std::equal would read past either vector. Output that is
        // too short counts as no match, so a test expecting false must have run enough passes for
        // the result to mean anything.
        if ((at + count) * 2 > out.size() || (trackFrame + count) * 2 > track.pcm.size())
            return false;
        return std::equal(track.pcm.begin() + static_cast<ptrdiff_t>(trackFrame * 2),
                          track.pcm.begin() + static_cast<ptrdiff_t>((trackFrame + count) * 2),
                          out.begin() + static_cast<ptrdiff_t>(at * 2));
    }

    // Members are destroyed in reverse order: the manager goes before the clock it was given a
    // pointer to, and the folder with the tracks goes last.
    CStreamFolder folder;
    platform::CSteppedClock clock{1000};
    CSoundManager sound;
    // Borrowed from the manager; null until Open has run.
    CRecordingSoundDevice* device = nullptr;
};

TEST_F(MusicStreamTest, AFileLoopsFromItsLoopPointBackToFrameZeroWithoutAGap) {
    constexpr int32_t kLoop = 13000;
    // The markers go in before Open, which writes the registry. The loop ends at the first value,
    // 13000; the 5 beside it must neither end the loop nor become the frame it returns to.
    folder.AddMarkers("a.mp3", {}, {kLoop, 5});
    Open();
    const STrack& a = folder.Track("a.mp3");
    const size_t start = StartFromIdle("a.mp3");
    ASSERT_NE(start, SIZE_MAX);
    Pass(6);
    // The three rounds are expected at start, start + 13000 and start + 26000. One lost or
    // repeated frame at a seam would shift the next round and fail its comparison.
    for (size_t loop = 0; loop < 3; ++loop) {
        const size_t from = start + loop * kLoop;
        EXPECT_TRUE(Matches(a, 0, from, kLoop)) << "pass " << loop << " through the loop";
    }
    // Nothing past the loop point is ever heard.
    EXPECT_FALSE(Matches(a, kLoop, start + kLoop, 100));
}

TEST_F(MusicStreamTest, AFileWithoutLoopPointStartsOverAtItsEnd) {
    Open();
    const STrack& a = folder.Track("a.mp3");
    const size_t start = StartFromIdle("a.mp3");
    Pass(4);
    EXPECT_TRUE(Matches(a, 0, start, a.Frames()));
    // The second copy must begin exactly 20000 frames after the first, so silence added at the end
    // of the file would show up here.
    EXPECT_TRUE(Matches(a, 0, start + a.Frames(), a.Frames()));
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamPlaying);
}

TEST_F(MusicStreamTest, AtEndAndAtMarkerSwitchesTakeOverAtTheRightFrame) {
    struct SRow {
        const char* what;
        std::vector<int32_t> markers1;
        int32_t type;
        size_t switchFrame; // into a.mp3, counted from its start
    };
    const SRow rows[] = {
        {"type 1 at the end of the file", {}, CSoundManager::kSwitchAtEnd, 20000},
        {"type 3 without markers behaves as type 1", {}, CSoundManager::kSwitchAtMarker, 20000},
        // The first marker lies within the buffer already decoded ahead: the next one is taken.
        {"type 3 at the next marker a buffer ahead", {3000, 17001}, CSoundManager::kSwitchAtMarker, 17001},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own manager and folder, so neither markers nor a pending switch carry
        // over from the row before. The fixture's own manager stays unopened in this test.
        CSoundManager fresh;
        CStreamFolder tracks;
        tracks.AddTone("a.mp3", 20000, 441.0);
        tracks.AddTone("b.mp3", 15000, 882.0, 6000);
        tracks.AddMarkers("a.mp3", row.markers1, {});
        auto recording = std::make_unique<CRecordingSoundDevice>();
        CRecordingSoundDevice* out = recording.get();
        out->keepStreamSamples = true;
        ASSERT_TRUE(fresh.OpenDriver(std::move(recording), false));
        ASSERT_TRUE(fresh.LoadStreamRegistry(tracks.Folder(), tracks.WriteRegistry()));
        fresh.PlayStream("a.mp3", CSoundManager::kSwitchNow);
        // One pass puts a.mp3 on the stream. Without it the manager would still be idle when b.mp3
        // is requested, and there would be no playing file whose end or marker could be waited
        // for.
        fresh.FeedStream();
        ASSERT_EQ(fresh.GetStreamName(), "a.mp3");
        fresh.PlayStream("b.mp3", row.type);
        EXPECT_EQ(fresh.GetStreamState(), CSoundManager::kStreamSwitching);
        for (int i = 0; i < 6; ++i)
            fresh.FeedStream();
        EXPECT_EQ(fresh.GetStreamName(), "b.mp3");

        const auto& samples = out->streamSamples;
        const STrack& a = tracks.Track("a.mp3");
        const STrack& b = tracks.Track("b.mp3");
        // Looks for the first buffer boundary where the opening 64 frames of a.mp3 appear; the
        // switch frame is counted from there.
        size_t start = 0;
        while (start * 2 < samples.size() &&
               !std::equal(a.pcm.begin(), a.pcm.begin() + 128, samples.begin() + static_cast<ptrdiff_t>(start * 2)))
            start += kFrames;
        ASSERT_LT(start * 2, samples.size());
        // Turns frames into a sample index: with start at 0 and the switch at 17001, b.mp3 must
        // begin at sample 34002.
        const size_t at = (start + row.switchFrame) * 2;
        ASSERT_LE(at + b.pcm.size(), samples.size());
        // Together the two comparisons pin the seam: a.mp3 is intact up to the switch frame, and
        // b.mp3 follows whole from its own first frame, with nothing between them.
        EXPECT_TRUE(std::equal(a.pcm.begin(), a.pcm.begin() + static_cast<ptrdiff_t>(row.switchFrame * 2),
                               samples.begin() + static_cast<ptrdiff_t>(start * 2)));
        EXPECT_TRUE(std::equal(b.pcm.begin(), b.pcm.end(), samples.begin() + static_cast<ptrdiff_t>(at)));
    }
}

TEST_F(MusicStreamTest, ASwitchAtTheEndNeverComesOnAFileThatLoops) {
    // The loop point at 13000 sends playback back before frame 20000, so the end that the switch
    // waits for is not reached. After four seconds the request must still be pending, with a.mp3
    // as the current name.
    folder.AddMarkers("a.mp3", {}, {13000});
    Open();
    StartFromIdle("a.mp3");
    sound.PlayStream("b.mp3", CSoundManager::kSwitchAtEnd);
    Pass(40);
    EXPECT_EQ(sound.GetStreamName(), "a.mp3");
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamSwitching);
}

TEST_F(MusicStreamTest, RequestingThePlayingFileKeepsItWithoutARestart) {
    Open();
    StartFromIdle("a.mp3");
    Pass(3);
    const size_t before = device->streamSamples.size();
    const int64_t position = sound.GetMusicStream().GetPosition();
    sound.PlayStream("b.mp3", CSoundManager::kSwitchAtEnd);
    // Asking for the file already playing drops the pending switch to b.mp3 and leaves the
    // position alone. The ten passes below run beyond the end of a.mp3, where a switch still
    // pending would have taken over.
    EXPECT_EQ(sound.PlayStream("a.mp3", CSoundManager::kSwitchNow), 1);
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamPlaying);
    EXPECT_EQ(sound.GetMusicStream().GetPosition(), position);
    Pass(10);
    EXPECT_EQ(sound.GetStreamName(), "a.mp3");
    // Playback went on where it was: what follows is not the file's start.
    EXPECT_FALSE(Matches(folder.Track("a.mp3"), 0, before / 2, 64));
}

TEST_F(MusicStreamTest, AFadeOutSwitchTakesNinePointSixSecondsAndTheNewFileComesInAfterFourSeconds) {
    Open();
    StartFromIdle("a.mp3");
    Pass();
    EXPECT_EQ(device->streamVolume, 127);
    sound.PlayStream("b.mp3", CSoundManager::kSwitchAfterFade);
    int passes = 0;
    // The bound of 200 passes ends the loop if the switch does not come; the range check below
    // then fails instead of the test hanging.
    while (sound.GetStreamName() == "a.mp3" && passes < 200) {
        Pass();
        ++passes;
    }
    // 96 steps of 1/96 fade to silence (a float sum may need one step more); that pass switches.
    EXPECT_GE(passes, 96);
    EXPECT_LE(passes, 97);
    EXPECT_EQ(sound.GetStreamName(), "b.mp3");
    EXPECT_EQ(device->streamVolume, 0);
    // The new file stays silent for 39 passes, or 3.9 s, and is at full volume on the 40th. The
    // volume goes from 0 to 127 in that one pass, without a fade in.
    Pass(39);
    EXPECT_EQ(device->streamVolume, 0);
    Pass();
    EXPECT_EQ(device->streamVolume, 127);
}

TEST_F(MusicStreamTest, RequestingTheCurrentFileDuringAFadeOutTurnsTheFadeBack) {
    Open();
    StartFromIdle("a.mp3");
    sound.PlayStream("b.mp3", CSoundManager::kSwitchAfterFade);
    // 48 of the 96 steps leave half the volume: 127 / 2 is 63.5, hence 64 with a tolerance of 2
    // for rounding.
    Pass(48);
    const int halfway = device->streamVolume;
    EXPECT_NEAR(halfway, 64, 2);
    sound.PlayStream("a.mp3", CSoundManager::kSwitchNow);
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamPlaying);
    // The volume has to climb from where the fade stood. One pass shows the turn, and 60 more are
    // ample for the 48 steps that were lost.
    Pass();
    EXPECT_GT(device->streamVolume, halfway);
    Pass(60);
    EXPECT_EQ(device->streamVolume, 127);
    EXPECT_EQ(sound.GetStreamName(), "a.mp3");
}

TEST_F(MusicStreamTest, StopNowSilencesAtOnceAndRestoresTheVolumeTwoSecondsLater) {
    Open();
    StartFromIdle("a.mp3");
    sound.StopStream(CSoundManager::kSwitchNow);
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamIdle);
    EXPECT_EQ(sound.GetStreamName(), "");
    // The buffer decoded ahead before the stop still plays; everything after it is silence.
    const size_t before = device->streamSamples.size() + 2 * kFrames;
    // 19 passes are 1.9 s, just short of the restore; the 20th below completes the two seconds and
    // must bring back 127.
    Pass(19);
    EXPECT_LT(device->streamVolume, 127);
    ASSERT_GT(device->streamSamples.size(), before);
    EXPECT_TRUE(std::all_of(device->streamSamples.begin() + static_cast<ptrdiff_t>(before), device->streamSamples.end(),
                            [](int16_t s) { return s == 0; }));
    Pass();
    EXPECT_EQ(device->streamVolume, 127);
}

TEST_F(MusicStreamTest, StoppingEverySoundStopsTheStreamOnlyWhenAsked) {
    Open();
    StartFromIdle("a.mp3");
    sound.StopAllSounds(false);
    EXPECT_EQ(sound.GetStreamName(), "a.mp3");
    sound.StopAllSounds(true);
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamIdle);
    EXPECT_EQ(sound.GetStreamName(), "");
}

TEST_F(MusicStreamTest, StopNowWhileIdleDoesNothing) {
    Open();
    Pass();
    // A snapshot of the device's calls: the stop may add none. It must also start no fade and set
    // no restore time, unlike a stop while a file plays.
    const auto calls = device->calls;
    sound.StopStream(CSoundManager::kSwitchNow);
    EXPECT_EQ(device->calls, calls);
    EXPECT_EQ(sound.GetMusicStream().GetFade().GetMode(), CVolumeFade::kNone);
    EXPECT_EQ(sound.GetMusicStream().GetFade().GetRestoreTime(), 0u);
}

TEST_F(MusicStreamTest, VolumeZeroThenPlayPlaysNothingAndRaisingItRestartsNothing) {
    Open();
    sound.SetStreamVolume(0);
    // The request is answered with 1 as usual but is not kept, so raising the volume later finds
    // nothing waiting to be played.
    EXPECT_EQ(sound.PlayStream("a.mp3", CSoundManager::kSwitchNow), 1);
    Pass(3);
    sound.SetStreamVolume(80);
    Pass(3);
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamIdle);
    EXPECT_EQ(sound.GetStreamName(), "");
    EXPECT_EQ(device->streamVolume, 102); // 80 x 1.27, rounded
}

TEST_F(MusicStreamTest, VolumeZeroStopsAPlayingStream) {
    Open();
    StartFromIdle("a.mp3");
    sound.SetStreamVolume(0);
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamIdle);
    EXPECT_EQ(device->streamVolume, 0);
}

TEST_F(MusicStreamTest, AMissingOrUndecodableFileLeavesAnIdleStreamWithoutName) {
    folder.Dir().WriteFile("stream/text.mp3", std::string_view("this is no MP3 at all, only words"));
    folder.Dir().WriteFile("stream/empty.mp3", std::string_view(""));
    Open();
    // Four ways to fail: no such file, text instead of MP3 data, a file of zero bytes, and a
    // folder. a.mp3 is started again before each, to show that the failed request also ends what
    // was playing.
    for (const char* name : {"missing.mp3", "text.mp3", "empty.mp3", "sub"}) {
        SCOPED_TRACE(name);
        StartFromIdle("a.mp3");
        sound.PlayStream(name, CSoundManager::kSwitchNow);
        Pass(2);
        EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamIdle);
        EXPECT_EQ(sound.GetStreamName(), "");
    }
}

TEST_F(MusicStreamTest, NamesThatLeaveTheStreamFolderAreRefused) {
    // A track next to the stream folder: reachable only by leaving it.
    const auto outside = Mp3Bytes(ToneSamples(8000, 2, 44100, 500.0), 2, 44100);
    // The file is a proper MP3, so when it stays silent the cause is the name and not the
    // decoding.
    folder.Dir().WriteFile("outside.mp3", outside);
    Open();
    const std::string absolute = (folder.Dir() / "outside.mp3").string();
    // The list covers both slash styles, absolute and rooted paths and drive prefixes. The second
    // name enters sub first, then climbs twice: once back to the stream folder, once out of it. A
    // refused name is still answered with 1.
    for (const std::string& name :
         {std::string("..\\outside.mp3"), std::string("sub\\..\\..\\outside.mp3"), std::string("../outside.mp3"),
          absolute, std::string("\\outside.mp3"), std::string("C:\\outside.mp3"), std::string("c:outside.mp3")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sound.PlayStream(name, CSoundManager::kSwitchNow), 1);
        Pass(2);
        EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamIdle);
    }
    // A subfolder inside the stream folder is fine, written the game's way.
    sound.PlayStream("sub\\c.mp3", CSoundManager::kSwitchNow);
    Pass();
    EXPECT_EQ(sound.GetStreamName(), "sub\\c.mp3");
    EXPECT_TRUE(FindStart(folder.Track("sub/c.mp3"), 0));
}

TEST_F(MusicStreamTest, SoundOffPlaysNothingAndAnswersOne) {
    // No driver is opened on this manager. Requests still answer 1 and a registry that does not
    // exist still loads as true, so callers need no special case for sound being off.
    CSoundManager off;
    EXPECT_EQ(off.PlayStream("a.mp3", CSoundManager::kSwitchNow), 1);
    EXPECT_EQ(off.GetStreamState(), CSoundManager::kStreamIdle);
    EXPECT_TRUE(off.LoadStreamRegistry("stream", "missing.reg"));
}

TEST_F(MusicStreamTest, TheFeederThreadPlaysTheStreamAndEndsWithTheManager) {
    auto recording = std::make_unique<CRecordingSoundDevice>();
    // The third argument starts the feeder thread, so nothing here calls Pass. The thread runs in
    // real time, hence the polling with a limit of five seconds.
    ASSERT_TRUE(sound.OpenDriver(std::move(recording), false, true));
    ASSERT_TRUE(sound.IsFeederRunning());
    sound.LoadStreamRegistry(folder.Folder(), folder.WriteRegistry());
    sound.PlayStream("a.mp3", CSoundManager::kSwitchNow);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sound.GetStreamState() != CSoundManager::kStreamPlaying && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sound.GetStreamName(), "a.mp3");
    sound.Destroy();
    EXPECT_FALSE(sound.IsFeederRunning());
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamIdle);
}

// The reader under the decoder: offsets from the start, nothing past the end.
TEST(MusicStreamReaderTest, ReadsStopAtTheEndOfTheFile) {
    CStreamFolder folder;
    folder.AddTone("a.mp3", 5000, 441.0);
    const auto size = static_cast<int64_t>(std::filesystem::file_size(folder.Dir() / "stream/a.mp3"));
    CRecordingSoundDevice device;
    platform::CSteppedClock clock;
    CMusicStream stream;
    ASSERT_TRUE(stream.Open(&device, &clock));
    stream.SetFolder(folder.Folder());
    // Type 4 is the immediate switch; the single Feed after it opens the file that ReadFile then
    // reads from.
    stream.Request("a.mp3", 4);
    stream.Feed();
    ASSERT_EQ(stream.GetState(), CMusicStream::kPlaying);
    std::vector<std::byte> buffer(64);
    // Ten bytes before the end, a 64-byte buffer gets only those ten. An offset of -1 goes on from
    // the last position: it gives 0 right after this read and 64 after the read from offset 0.
    EXPECT_EQ(stream.ReadFile(buffer, size - 10), 10);
    EXPECT_EQ(stream.ReadFile(buffer, -1), 0);
    EXPECT_EQ(stream.ReadFile(buffer, size), 0);
    EXPECT_EQ(stream.ReadFile(buffer, size + 100), 0);
    EXPECT_EQ(stream.ReadFile(buffer, 0), 64);
    EXPECT_EQ(stream.ReadFile(buffer, -1), 64);
}

} // namespace
