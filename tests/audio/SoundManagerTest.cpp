/*
 * Checks how the sound manager shares a small set of channels among competing sounds, and what it
 * sends to the device for volume, pan, reverb and pause. Most tests run against a recording device
 * that plays nothing: each Update moves its voices on by a fixed step, and it logs the calls it
 * gets. Samples come from an archive built in memory, and time from a clock the tests step by
 * hand, so cache ageing needs no real waiting. The fixture hands device and archive to the manager
 * and keeps raw pointers to both for inspection. One test renders through OpenAL instead, to hear
 * a reverb tail, and the last runs with a device that reports itself closed.
 */
#include "audio/SoundManager.h"

#include "core/MappedResource.h"
#include "platform/Clock.h"
#include "platform/OpenALSoundDevice.h"
#include "platform/RecordingSoundDevice.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::CRecordingSoundDevice;

// A one-shot on the recording device ends in its tenth Update. Tests that wait for an end run
// exactly this many, so a change here moves them all together.
constexpr int kUpdatesPerPlay = 10;
// A voice's byte position grows by this much per Update, so three Updates put it at 3000. The
// resume test relies on that to know where a loop was cut.
constexpr uint32_t kBytesPerUpdate = 1000;

// An archive in memory that counts how often each entry is read.
class CCountingArchive : public CMappedResource {
public:
    // A failed lookup is not counted, so a count stands for real reads. The key is the name as the
    // caller spelled it, which means two spellings of one entry are counted apart.
    std::byte* OpenFile(const std::string& name, uint32_t* size) override {
        std::byte* data = CMappedResource::OpenFile(name, size);
        if (data)
            ++reads[name];
        return data;
    }
    std::map<std::string, int> reads;
};

// By default one second of mono sound, 22050 frames at 22050 Hz; the length test expects exactly
// 1.0 from it.
std::vector<std::byte> Tone(uint32_t frames = 22050) {
    return WavePcm16Bytes(ToneSamples(frames, 1, 22050, 440.0), 1, 22050);
}

class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CResourceArchiveWriter writer;
        for (const char* name : {"loop.wav", "shot.wav", "other.wav", "buttons\\click.wav"})
            writer.Add(name, Tone());
        writer.Add("adpcm.wav", WaveImaAdpcmBytes(ToneSamples(8000, 2, 22050, 300.0), 2, 22050));
        std::vector<std::byte> broken = Tone();
        // Byte 22 of a canonical WAV header is the low byte of the channel count. The rest of the
        // file stays well formed, so this one field is what makes the sample unusable.
        broken[22] = std::byte{6}; // six channels
        writer.Add("broken.wav", broken);
        writer.Add("speech.mp3", std::string_view("not really an mp3"));
        image = writer.Build();

        auto recording = std::make_unique<CRecordingSoundDevice>(kUpdatesPerPlay, kBytesPerUpdate);
        // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. It
        // stays usable for as long as the manager keeps the device.
        device = recording.get();
        ASSERT_TRUE(sound.OpenDriver(std::move(recording), true));
        sound.SetClock(&clock);
        auto counting = std::make_unique<CCountingArchive>();
        counting->AttachMemory(image, "sfx.res");
        archive = counting.get();
        ASSERT_TRUE(sound.AttachArchive(std::move(counting)));
        sound.SetListener({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    }

    // Returns the handle, or kNoSound when the sound neither got a channel nor was put in the
    // waiting list. Volume runs from 0 to 100 and pan from -100 (left) to 100 (right).
    int32_t Play(const std::string& name, int32_t priority, bool loop, int32_t volume = 100, int32_t pan = 0) {
        SSoundParams params;
        params.sampleName = name;
        params.priority = priority;
        params.loop = loop;
        params.volume = volume;
        params.pan = pan;
        return sound.PlaySound(params);
    }

    // Loops by default, because a loop that is out of range keeps a channel whose volume and pan
    // can still be read, while a one-shot that cannot be heard is refused.
    int32_t Play3D(const CVector3& at, float minRadius, float maxRadius, bool loop = true) {
        SSound3DParams params;
        params.sampleName = "loop.wav";
        params.priority = 1;
        params.position = at;
        params.minRadius = minRadius;
        params.maxRadius = maxRadius;
        params.loop = loop;
        return sound.PlaySound3D(params);
    }

    // The channel that plays the handle.
    int ChannelOf(int32_t handle) {
        // The index comes from the distance to channel 0, so this needs the channels to lie in one
        // array. A waiting, finished or unknown handle has no channel and gives -1, which callers
        // must rule out before using it as an index into the device's voices.
        const CSoundManager::SChannel* channel = sound.FindChannel(handle);
        return channel ? static_cast<int>(channel - &sound.GetChannel(0)) : -1;
    }

    std::vector<std::byte> image;
    // Declared before the manager, which holds a pointer to it: members are destroyed in reverse
    // order, so the clock outlives its user.
    platform::CSteppedClock clock{1000};
    CSoundManager sound;
    CRecordingSoundDevice* device = nullptr;
    CCountingArchive* archive = nullptr;
};

// Fifteen loops of priority 1000 take every channel open to them. The sixteenth cannot push out an
// equal, but as a loop it is kept in the waiting list and still gets a handle, the next number in
// the row. A waiting sound counts as playing, so a caller need not care which state it is in.
TEST_F(SoundManagerTest, TheSixteenthTopPriorityLoopWaitsAndStartsWhenAChannelFrees) {
    std::vector<int32_t> handles;
    for (int i = 0; i < 16; ++i)
        handles.push_back(Play("loop.wav", 1000, true));

    for (int i = 0; i < 15; ++i) {
        EXPECT_NE(ChannelOf(handles[static_cast<size_t>(i)]), -1) << i;
        if (i > 0) {
            EXPECT_EQ(handles[static_cast<size_t>(i)], handles[static_cast<size_t>(i) - 1] + 1);
        }
    }
    EXPECT_EQ(handles[15], handles[0] + 15);
    EXPECT_EQ(ChannelOf(handles[15]), -1);
    ASSERT_NE(sound.FindWaitingSound(handles[15]), nullptr);
    EXPECT_TRUE(sound.IsSoundPlaying(handles[15]));

    sound.Update();
    EXPECT_NE(sound.FindWaitingSound(handles[15]), nullptr) << "no channel has freed yet";

    // The channel index must be read before the stop, since afterwards the handle no longer leads
    // to a channel.
    const int freed = ChannelOf(handles[6]);
    sound.StopSound(handles[6]);
    sound.Update();
    EXPECT_EQ(ChannelOf(handles[15]), freed);
    EXPECT_EQ(sound.FindWaitingSound(handles[15]), nullptr);
    EXPECT_TRUE(device->voices[static_cast<size_t>(freed)].started);
}

// A one-shot needs a strictly higher priority than some playing sound to take its channel, and
// unlike a loop it never waits. The number of device calls is compared as well, so even a voice
// stopped and started again on the way to the refusal would show.
TEST_F(SoundManagerTest, AOneShotFindsNoChannelAgainstFifteenEqualPriorities) {
    for (int i = 0; i < 15; ++i)
        Play("loop.wav", 1000, true);
    const size_t loads = device->calls.size();

    EXPECT_EQ(Play("shot.wav", 1000, false), CSoundManager::kNoSound);
    EXPECT_EQ(Play("shot.wav", 999, false), CSoundManager::kNoSound);
    EXPECT_EQ(sound.GetWaitingCount(), 0u);
    EXPECT_EQ(device->calls.size(), loads) << "nothing was pushed out or loaded";
}

// One loop of priority 0 and fourteen of priority 1000 fill the channels, which leaves the low
// loop as the one a priority-1 sound can displace. After three Updates it stands at byte 3000, and
// that offset must survive in the waiting record and reach the device when the loop comes back.
TEST_F(SoundManagerTest, APushedOutLoopResumesFromItsByteOffsetUnderItsOldHandle) {
    const int32_t low = Play("other.wav", 0, true);
    for (int i = 0; i < 14; ++i)
        Play("loop.wav", 1000, true);
    const int lowChannel = ChannelOf(low);
    for (int i = 0; i < 3; ++i)
        sound.Update();
    ASSERT_EQ(device->GetVoicePosition(lowChannel), 3 * kBytesPerUpdate);

    // A one-shot of priority 1 takes the channel of the priority-0 loop.
    const int32_t shot = Play("shot.wav", 1, false);
    ASSERT_EQ(ChannelOf(shot), lowChannel);
    const CSoundManager::SWaitingSound* waiting = sound.FindWaitingSound(low);
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->resumePosition, 3 * kBytesPerUpdate);
    EXPECT_TRUE(sound.IsSoundPlaying(low));

    // The one-shot plays out; its channel goes back to the loop, where it was cut.
    for (int i = 0; i < kUpdatesPerPlay; ++i)
        sound.Update();
    EXPECT_FALSE(sound.IsSoundPlaying(shot));
    EXPECT_EQ(ChannelOf(low), lowChannel);
    EXPECT_EQ(device->voices[static_cast<size_t>(lowChannel)].name, "other.wav");
    EXPECT_NE(std::find(device->calls.begin(), device->calls.end(),
                        "position " + std::to_string(lowChannel) + " " + std::to_string(3 * kBytesPerUpdate)),
              device->calls.end());
    // A count of 0 is what the device gets for a sound without end; the loop must not come back as
    // a single play.
    EXPECT_EQ(device->voices[static_cast<size_t>(lowChannel)].loopCount, 0);
}

// The voice plays for ten Updates: after nine it is still running, and the tenth both ends it and
// frees the channel, with no further Update needed.
TEST_F(SoundManagerTest, AOneShotEndsAndFreesItsChannel) {
    const int32_t shot = Play("shot.wav", 0, false);
    const int channel = ChannelOf(shot);
    ASSERT_NE(channel, -1);
    for (int i = 0; i < kUpdatesPerPlay - 1; ++i)
        sound.Update();
    EXPECT_TRUE(sound.IsSoundPlaying(shot));
    sound.Update();
    EXPECT_FALSE(sound.IsSoundPlaying(shot));
    EXPECT_FALSE(sound.GetChannel(channel).busy);
    EXPECT_FALSE(device->voices[static_cast<size_t>(channel)].started);
}

// The fifteen loops of priority 1000 push the priority-1 loop out, so the stop has to clear
// waiting records as well as channels. Handle numbers carry on afterwards: the new handle is
// greater than the last one given, so an old handle kept by a caller matches nothing.
TEST_F(SoundManagerTest, HandlesAreNeverReusedAfterStoppingEverything) {
    const int32_t before = Play("loop.wav", 1, true);
    for (int i = 0; i < 15; ++i)
        Play("loop.wav", 1000, true);
    const int32_t waitingBefore = Play("loop.wav", 1000, true);
    sound.StopAllSounds(true);
    EXPECT_EQ(sound.GetWaitingCount(), 0u);
    EXPECT_FALSE(sound.IsSoundPlaying(before));
    EXPECT_FALSE(sound.IsSoundPlaying(waitingBefore));
    EXPECT_EQ(sound.GetStreamState(), CSoundManager::kStreamIdle);

    const int32_t after = Play("loop.wav", 1, true);
    EXPECT_GT(after, waitingBefore);
    // A caller still holding the old handle cannot stop the new sound.
    sound.StopSound(before);
    EXPECT_TRUE(sound.IsSoundPlaying(after));
}

TEST_F(SoundManagerTest, ListenerHeightFadesPositionalAndHeightFadedSounds) {
    SSoundParams faded;
    faded.sampleName = "loop.wav";
    faded.loop = true;
    faded.heightFade = true;
    const int32_t fadedHandle = sound.PlaySound(faded);
    const int32_t plainHandle = Play("loop.wav", 0, true);
    // At a ground distance of about 1.4, well inside the inner radius of 10, so distance takes
    // nothing away and the listener's height alone decides the volume.
    const int32_t positional = Play3D({1.0f, 1.0f, 0.0f}, 10.0f, 50.0f);
    struct SRow {
        float height;
        int32_t expected;
    };
    // Full volume up to height 30, then a straight fall to silence at 70. At 50 the share is (70 -
    // 50) / 40 = 0.5, and 127 * 0.5 = 63.5 rounds to 64; at 60 it is 0.25, and 31.75 rounds to 32.
    const SRow rows[] = {{0.0f, 127}, {30.0f, 127}, {50.0f, 64}, {60.0f, 32}, {70.0f, 0}, {120.0f, 0}};
    for (const SRow& row : rows) {
        // The device volumes are read with no Update in between, so moving the listener has to
        // reach the playing voices at once.
        sound.SetListener({0.0f, 0.0f, row.height}, {0.0f, 1.0f, 0.0f});
        EXPECT_EQ(device->voices[static_cast<size_t>(ChannelOf(fadedHandle))].volume, row.expected) << row.height;
        EXPECT_EQ(device->voices[static_cast<size_t>(ChannelOf(positional))].volume, row.expected) << row.height;
        EXPECT_EQ(device->voices[static_cast<size_t>(ChannelOf(plainHandle))].volume, 127) << row.height;
    }
}

TEST_F(SoundManagerTest, PositionalVolumeFollowsTheDistanceBetweenTheRadii) {
    struct SRow {
        const char* what;
        float x, y, minRadius, maxRadius;
        int32_t expected;
    };
    // Between the radii the volume falls in a straight line: at 30 with radii 10 and 50 it is (50
    // - 30) / 40 = 0.5, sent as 64. With equal radii there is no slope to divide by, so the sound
    // is full up to and at the radius and silent beyond it.
    const SRow rows[] = {
        {"inside the min radius", 3.0f, 4.0f, 10.0f, 50.0f, 127},
        {"half way", 30.0f, 0.0f, 10.0f, 50.0f, 64},
        {"at the max radius", 0.0f, 50.0f, 10.0f, 50.0f, 0},
        {"equal radii, at them", 0.0f, 20.0f, 20.0f, 20.0f, 127},
        {"equal radii, beyond", 0.0f, 20.5f, 20.0f, 20.0f, 0},
        {"ground distance only", 6.0f, 8.0f, 10.0f, 50.0f, 127},
    };
    for (const SRow& row : rows) {
        // Each sound is placed 500 above the listener, far past every outer radius in the table.
        // The expected volumes hold only if the sound's height is left out of the distance.
        const int32_t handle = Play3D({row.x, row.y, 500.0f}, row.minRadius, row.maxRadius);
        ASSERT_NE(ChannelOf(handle), -1) << row.what;
        EXPECT_EQ(sound.GetChannel(ChannelOf(handle)).volume, row.expected) << row.what;
        sound.StopSound(handle);
    }
    EXPECT_EQ(Play3D({0.0f, 60.0f, 0.0f}, 10.0f, 50.0f, false), CSoundManager::kNoSound)
        << "an inaudible one-shot does not play";
}

TEST_F(SoundManagerTest, PositionalPanFollowsTheAngleToTheListenersDirection) {
    struct SRow {
        CVector3 direction;
        float x, y;
        int32_t expected;
    };
    // Pan follows the angle on the ground: 90 degrees to the right gives 100 and 45 degrees gives
    // 50. Behind the listener it folds back, so the sound at (-5, -5), 135 degrees to the left,
    // gives -50 like one at 45. The height and length of the direction do not matter, as (0, 2, 7)
    // shows. A direction straight up has no ground part, and -100 is the fixed answer for the
    // sound tested there.
    const SRow rows[] = {
        {{0.0f, 1.0f, 0.0f}, 0.0f, 10.0f, 0},     {{0.0f, 1.0f, 0.0f}, 10.0f, 0.0f, 100},
        {{0.0f, 1.0f, 0.0f}, -10.0f, 0.0f, -100}, {{0.0f, 1.0f, 0.0f}, 10.0f, 10.0f, 50},
        {{0.0f, 1.0f, 0.0f}, -5.0f, -5.0f, -50},  {{0.0f, 0.0f, 1.0f}, 0.0f, 10.0f, -100},
        {{0.0f, 2.0f, 7.0f}, 10.0f, 0.0f, 100},
    };
    for (const SRow& row : rows) {
        sound.SetListener({0.0f, 0.0f, 0.0f}, row.direction);
        const int32_t handle = Play3D({row.x, row.y, 0.0f}, 20.0f, 40.0f);
        EXPECT_EQ(sound.GetChannel(ChannelOf(handle)).pan, row.expected) << row.x << " " << row.y;
        sound.StopSound(handle);
    }
}

TEST_F(SoundManagerTest, ASoundOutOfRangeFallsSilentAndKeepsItsPan) {
    const int32_t handle = Play3D({10.0f, 0.0f, 0.0f}, 5.0f, 20.0f);
    const int channel = ChannelOf(handle);
    ASSERT_EQ(sound.GetChannel(channel).pan, 100);
    ASSERT_GT(sound.GetChannel(channel).volume, 0);

    // The listener walks away and turns round: silent, the pan as it was.
    sound.SetListener({40.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f});
    EXPECT_EQ(sound.GetChannel(channel).volume, 0);
    EXPECT_EQ(sound.GetChannel(channel).pan, 100);
    EXPECT_EQ(device->voices[static_cast<size_t>(channel)].volume, 0);
    EXPECT_TRUE(sound.IsSoundPlaying(handle)) << "a silent loop keeps its channel";

    // Now 3 away, inside the inner radius of 5, so full volume. The listener faces -y and the
    // sound lies at +y, straight behind, which pans to the centre just as straight ahead does.
    sound.SetSoundPosition(handle, {40.0f, 3.0f, 0.0f}, 5.0f, 20.0f);
    EXPECT_EQ(sound.GetChannel(channel).volume, 127);
    EXPECT_EQ(sound.GetChannel(channel).pan, 0);
}

TEST_F(SoundManagerTest, AWaitingSoundTakesChangesBeforeItStarts) {
    const int32_t first = Play("loop.wav", 1000, true);
    for (int i = 1; i < 15; ++i)
        Play("loop.wav", 1000, true);
    const int32_t waiting = Play3D({0.0f, 0.0f, 0.0f}, 5.0f, 20.0f);
    ASSERT_NE(sound.FindWaitingSound(waiting), nullptr);
    // Giving a volume and pan turns a positional sound into a plain one, and that has to be stored
    // in the waiting record. If it were lost, the sound would start at volume 127 from its
    // position instead of at 64, which is 50 percent, with pan 127, which is -100 mirrored.
    sound.SetSoundVolume(waiting, 50, -100);
    EXPECT_TRUE(sound.FindWaitingSound(waiting)->is2D);

    sound.StopSound(first);
    sound.Update();
    const int channel = ChannelOf(waiting);
    ASSERT_NE(channel, -1);
    EXPECT_TRUE(sound.GetChannel(channel).is2D);
    EXPECT_EQ(device->voices[static_cast<size_t>(channel)].volume, 64);
    EXPECT_EQ(device->voices[static_cast<size_t>(channel)].pan, 127);
    // Stopping a waiting sound drops it for good.
    const int32_t another = Play("loop.wav", 1000, true);
    sound.StopSound(another);
    EXPECT_FALSE(sound.IsSoundPlaying(another));
    sound.Update();
    EXPECT_EQ(sound.GetWaitingCount(), 0u);
}

TEST_F(SoundManagerTest, VolumeAndPositionChangesAnswerWhetherTheSoundWasFound) {
    const int32_t playing = Play("loop.wav", 1000, true);
    for (int i = 1; i < 15; ++i)
        Play("loop.wav", 1000, true);
    const int32_t waiting = Play3D({0.0f, 0.0f, 0.0f}, 5.0f, 20.0f);
    ASSERT_NE(sound.FindWaitingSound(waiting), nullptr);
    const int32_t stopped = Play("shot.wav", 0, false);
    sound.StopSound(stopped);
    const struct {
        const char* name;
        int32_t handle;
        int32_t found;
    } rows[] = {{"playing", playing, 1}, {"waiting", waiting, 1}, {"stopped", stopped, 0}, {"never given", 9999, 0}};
    // The volume call comes first and makes the sound plain, so the position call also shows that
    // a plain sound is still found and accepted. Both answer 1 for a waiting sound, not just for
    // one on a channel.
    for (const auto& row : rows) {
        EXPECT_EQ(sound.SetSoundVolume(row.handle, 50, 0), row.found) << row.name;
        EXPECT_EQ(sound.SetSoundPosition(row.handle, {1.0f, 2.0f, 0.0f}, 5.0f, 20.0f), row.found) << row.name;
    }
    // Without a driver nothing plays, so nothing is found.
    CSoundManager silent;
    EXPECT_EQ(silent.SetSoundVolume(playing, 50, 0), 0);
    EXPECT_EQ(silent.SetSoundPosition(playing, {1.0f, 2.0f, 0.0f}, 5.0f, 20.0f), 0);
}

TEST_F(SoundManagerTest, ThePanSentToTheDeviceMirrorsUnlessStereoIsReversed) {
    struct SRow {
        int32_t pan;
        bool reverse;
        int32_t sent;
    };
    // The sent values agree with (100 - pan) * 127 / 200 with the fraction cut off: pan 37 gives
    // 40.005, so 40, and pan 0 gives 63.5, so 63. Reversed stereo flips the sign of the pan first:
    // 137 * 127 / 200 = 86.995, so 86. Volumes round to nearest instead, so the two scales must
    // not share a helper blindly.
    const SRow rows[] = {{100, false, 0}, {-100, false, 127}, {0, false, 63}, {37, false, 40},
                         {37, true, 86},  {100, true, 127},   {-100, true, 0}};
    const int32_t handle = Play("loop.wav", 0, true);
    const size_t channel = static_cast<size_t>(ChannelOf(handle));
    for (const SRow& row : rows) {
        sound.SetReverseStereo(row.reverse);
        sound.SetSoundVolume(handle, 100, row.pan);
        EXPECT_EQ(device->voices[channel].pan, row.sent) << row.pan << (row.reverse ? " reversed" : "");
    }
}

TEST_F(SoundManagerTest, UserVolumesScaleEveryBusyChannel) {
    SSoundParams voiceLine;
    voiceLine.sampleName = "loop.wav";
    voiceLine.loop = true;
    voiceLine.voice = true;
    const auto voiceChannel = static_cast<size_t>(ChannelOf(sound.PlaySound(voiceLine)));
    const auto effectChannel = static_cast<size_t>(ChannelOf(Play("loop.wav", 0, true, 50)));
    EXPECT_EQ(device->voices[effectChannel].volume, 64);

    // User volumes are clamped to 0..100 and take effect on playing voices at once. Effects and
    // voice lines have separate scales: with the effects at 0 the voice line still plays at 127,
    // until its own volume of 50 brings it to 64.
    sound.SetSfxVolume(150);
    EXPECT_EQ(sound.GetSfxVolume(), 100);
    sound.SetSfxVolume(-5);
    EXPECT_EQ(sound.GetSfxVolume(), 0);
    EXPECT_EQ(device->voices[effectChannel].volume, 0);
    EXPECT_EQ(device->voices[voiceChannel].volume, 127);
    sound.SetVoiceVolume(50);
    EXPECT_EQ(device->voices[voiceChannel].volume, 64);
    EXPECT_EQ(Play("shot.wav", 0, false), CSoundManager::kNoSound) << "a silent one-shot takes no channel";
}

TEST_F(SoundManagerTest, AFilePlayedTwiceWithinAMinuteIsReadOnce) {
    const int32_t first = Play("shot.wav", 0, false);
    clock.Advance(59000);
    const int32_t second = Play("SHOT.WAV", 0, false);
    EXPECT_NE(first, CSoundManager::kNoSound);
    EXPECT_NE(second, CSoundManager::kNoSound);
    // Reads are counted per spelling, so the sum covers whichever spelling reached the archive. A
    // single read shows that the cache ignores case.
    EXPECT_EQ(archive->reads["shot.wav"] + archive->reads["SHOT.WAV"], 1);
}

TEST_F(SoundManagerTest, StoringASampleFreesOnlyAgedEntriesNoChannelPlays) {
    const int32_t loop = Play("loop.wav", 0, true);
    const int32_t shot = Play("shot.wav", 0, false);
    for (int i = 0; i < kUpdatesPerPlay; ++i)
        sound.Update();
    ASSERT_FALSE(sound.IsSoundPlaying(shot));
    // The shot must have ended before the clock moves, or its channel would keep it in the cache
    // like the loop's. Time alone is not what the test relies on: playing other.wav stores a new
    // sample, and that is when entries unused for over a minute are dropped.
    clock.Advance(61000);

    Play("other.wav", 0, false);
    EXPECT_FALSE(sound.IsCached("shot.wav")) << "unused for over a minute";
    EXPECT_TRUE(sound.IsCached("loop.wav")) << "still played by a channel";
    EXPECT_TRUE(sound.IsSoundPlaying(loop));
    Play("shot.wav", 0, false);
    EXPECT_EQ(archive->reads["shot.wav"], 2);
}

// A sample that cannot be read is refused before the device is touched. Loops are tried too,
// because a loop that fails this way must give no handle rather than wait for a channel. Nothing
// is cached for either name.
TEST_F(SoundManagerTest, ABadOrMissingSamplePlaysNothing) {
    for (const char* name : {"broken.wav", "missing.wav"}) {
        const size_t calls = device->calls.size();
        EXPECT_EQ(Play(name, 0, false), CSoundManager::kNoSound) << name;
        EXPECT_EQ(Play(name, 0, true), CSoundManager::kNoSound) << name;
        EXPECT_EQ(device->calls.size(), calls) << name;
        EXPECT_FALSE(sound.IsCached(name)) << name;
    }
    for (int i = 0; i < CSoundManager::kChannelCount; ++i)
        EXPECT_FALSE(sound.GetChannel(i).busy);
}

// ADPCM data is compressed in blocks, so dividing bytes as for PCM would give a wrong length.
// Frames over rate is right for both: 8000 / 22050 is about 0.363 seconds, and the PCM tone lasts
// 1.
TEST_F(SoundManagerTest, AnImaAdpcmSampleGetsItsLengthFromItsFrameCount) {
    const int32_t handle = Play("adpcm.wav", 0, false);
    ASSERT_NE(handle, CSoundManager::kNoSound);
    EXPECT_NEAR(sound.GetChannel(ChannelOf(handle)).length, 8000.0f / 22050.0f, 1e-5f);
    const int32_t pcm = Play("shot.wav", 0, false);
    EXPECT_NEAR(sound.GetChannel(ChannelOf(pcm)).length, 1.0f, 1e-5f);
}

// The refusal without a decoder must not stick to the name, since the same request succeeds once a
// decoder is set. The decoder returns a whole wave file, and the second play uses the stored
// result instead of decoding again.
TEST_F(SoundManagerTest, AnMp3PlaysOnlyThroughADecoderAndIsDecodedOnce) {
    SSoundParams speech;
    speech.sampleName = "speech.mp3";
    speech.priority = 256;
    speech.voice = true;
    speech.decodeMp3 = true;
    EXPECT_EQ(sound.PlaySound(speech), CSoundManager::kNoSound) << "no decoder";

    int decodes = 0;
    sound.SetMp3Decoder([&](std::span<const std::byte>, const std::string&) {
        ++decodes;
        return std::optional<std::vector<std::byte>>(Tone(4410));
    });
    EXPECT_NE(sound.PlaySound(speech), CSoundManager::kNoSound);
    EXPECT_NE(sound.PlaySound(speech), CSoundManager::kNoSound);
    EXPECT_EQ(decodes, 1);
}

TEST_F(SoundManagerTest, PauseAndResumeReachEveryBusyVoiceAndTheStream) {
    const int32_t handle = Play("loop.wav", 0, true);
    const auto channel = static_cast<size_t>(ChannelOf(handle));
    sound.PauseAll();
    EXPECT_TRUE(sound.IsPaused());
    EXPECT_TRUE(device->voices[channel].paused);
    EXPECT_TRUE(device->streamPaused);
    sound.Update();
    EXPECT_EQ(device->voices[channel].position, 0u) << "a paused voice does not advance";
    sound.ResumeAll();
    EXPECT_FALSE(device->voices[channel].paused);
    EXPECT_FALSE(device->streamPaused);
}

TEST_F(SoundManagerTest, ReverbGoesToSamplesStartedAfterIt) {
    const auto before = static_cast<size_t>(ChannelOf(Play("loop.wav", 0, true)));
    // Reverb is handed over when a sample starts, so the voice already playing keeps its 0. Code
    // that wants a place's reverb on a sound has to set it before the play call.
    sound.SetReverb(0.3f, 1.0f, 3.0f);
    const auto after = static_cast<size_t>(ChannelOf(Play("loop.wav", 0, true)));
    EXPECT_EQ(device->voices[before].reverb[0], 0.0f);
    EXPECT_EQ(device->voices[after].reverb[0], 0.3f);
    EXPECT_EQ(device->voices[after].reverb[2], 3.0f);
}

TEST_F(SoundManagerTest, ArchivesAreSearchedInOrderAndListedByMask) {
    std::vector<std::string> names;
    // The archive holds seven entries, six of them wave files, including the one in the buttons
    // folder: the mask's star also spans the backslash. Each call replaces the contents of the
    // list, so the second result is that one name alone.
    sound.ListFiles(names, "*.wav");
    EXPECT_EQ(names.size(), 6u);
    sound.ListFiles(names, "buttons\\*.*");
    EXPECT_EQ(names, std::vector<std::string>{"buttons\\click.wav"});
    EXPECT_TRUE(sound.LocateFile(std::string("BUTTONS\\CLICK.WAV")));
    EXPECT_FALSE(sound.LocateFile(std::string("nothing.wav")));
    EXPECT_FALSE(sound.AttachArchive("no such folder\\sfx.res"));
    EXPECT_EQ(sound.GetArchiveCount(), 1u);
}

// Through the real mixer: a short tone started under a cave's reverb still
// rings well after it ended; started with the reverb's level at 0 it leaves
// silence behind. A coarse look at the samples, not at the reverb's shape.
TEST(SoundManagerLoopbackTest, ACavesReverbRingsOnAfterTheSoundEnds) {
    constexpr uint32_t kRate = 44100;
    constexpr uint32_t kToneFrames = kRate / 20;
    // The tone ends at 50 ms; the tail is looked at from 200 ms to 1 s.
    constexpr uint32_t kTailStart = kRate / 5;
    constexpr uint32_t kRendered = kRate;
    CResourceArchiveWriter writer;
    writer.Add("drip.wav", WavePcm16Bytes(ToneSamples(kToneFrames, 1, kRate, 500.0, 16000), 1, kRate));
    std::vector<std::byte> image = writer.Build();

    struct SRow {
        const char* name;
        float level;
        bool rings;
    };
    for (const SRow& row : {SRow{"cave", 0.3f, true}, SRow{"open air", 0.0f, false}}) {
        SCOPED_TRACE(row.name);
        auto loopback =
            std::make_unique<platform::COpenALSoundDevice>(platform::COpenALSoundDevice::SLoopback{}, kRate);
        // The skip leaves the whole test function, not just this row.
        if (!loopback->IsOpen() || !loopback->HasReverb())
            GTEST_SKIP() << "the sound library offers no loopback device with reverb";
        // The reference is taken before ownership moves to the manager. The object itself stays
        // where it is, so it can still be told to render.
        platform::COpenALSoundDevice& device = *loopback;
        CSoundManager sound;
        ASSERT_TRUE(sound.OpenDriver(std::move(loopback), true));
        auto archive = std::make_unique<CMappedResource>();
        archive->AttachMemory(image, "sfx.res");
        ASSERT_TRUE(sound.AttachArchive(std::move(archive)));
        sound.SetReverb(row.level, 1.0f, 3.0f);
        SSoundParams drip;
        drip.sampleName = "drip.wav";
        ASSERT_NE(sound.PlaySound(drip), CSoundManager::kNoSound);

        // Two samples per frame, left and right interleaved. The tail therefore starts at index
        // 8820 * 2 = 17640.
        std::vector<int16_t> out(static_cast<size_t>(kRendered) * 2);
        device.RenderFrames(out);
        int32_t loudest = 0;
        for (size_t i = static_cast<size_t>(kTailStart) * 2; i < out.size(); ++i)
            loudest = std::max(loudest, std::abs(static_cast<int32_t>(out[i])));
        if (row.rings)
            EXPECT_GT(loudest, 100);
        else
            EXPECT_LE(loudest, 8) << "no more than the output's dither";
        sound.ClearArchives();
    }
}

TEST(SoundManagerOffTest, WithoutAnOpenDeviceEverythingStaysQuiet) {
    struct CClosedDevice : CRecordingSoundDevice {
        bool IsOpen() const override { return false; }
    };
    CSoundManager sound;
    EXPECT_FALSE(sound.OpenDriver(std::make_unique<CClosedDevice>(), true));
    EXPECT_FALSE(sound.IsDriverOpen());
    SSoundParams params;
    params.sampleName = "loop.wav";
    params.loop = true;
    EXPECT_EQ(sound.PlaySound(params), CSoundManager::kNoSound);
    // With sound off, attaching answers true even for a path that does not exist and attaches
    // nothing, so a caller's start-up does not fail. With an open driver the same path answers
    // false.
    EXPECT_TRUE(sound.AttachArchive("no such folder\\sfx.res"));
    EXPECT_EQ(sound.GetArchiveCount(), 0u);
    sound.Update();
    sound.StopAllSounds(true);
    sound.PauseAll();
    EXPECT_TRUE(sound.IsPaused());
}

} // namespace
