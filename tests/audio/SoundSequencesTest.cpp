// Sound sequences and ambient sets of the sound manager, on the recording
// device (a one-shot plays for a fixed number of frames) and a stepped clock.

#include "audio/SoundManager.h"

#include "core/MappedResource.h"
#include "platform/Clock.h"
#include "platform/RecordingSoundDevice.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::CRecordingSoundDevice;

constexpr int kUpdatesPerPlay = 3;
constexpr uint32_t kFrameMs = 55;
constexpr uint32_t kSeed = 1234;
// The low part, 1, picks the second name, and the bit 0x40000000 asks for it to be looped. A
// callback that returned plain 1 would get the second name as a one-shot.
constexpr int32_t kCallbackLoopSecond = 0x40000001;

class SoundSequencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CResourceArchiveWriter writer;
        for (const char* name : {"a.wav", "b.wav", "c.wav", "start.wav", "circle.wav", "amb1.wav", "amb2.wav"})
            writer.Add(name, WavePcm16Bytes(ToneSamples(2205, 1, 22050, 440.0), 1, 22050));
        image = writer.Build();
        Open();
    }

    // Kept apart from SetUp because the reopening test runs it a second time on the same manager.
    // It must then point device at the new recorder, or Loads would read the old one. The
    // generator is seeded on each open, so random choices repeat from run to run.
    void Open() {
        auto recording = std::make_unique<CRecordingSoundDevice>(kUpdatesPerPlay, 100);
        device = recording.get();
        ASSERT_TRUE(sound.OpenDriver(std::move(recording), false));
        sound.SetClock(&clock);
        auto archive = std::make_unique<CMappedResource>();
        archive->AttachMemory(image, "sfx.res");
        ASSERT_TRUE(sound.AttachArchive(std::move(archive)));
        sound.SetListener({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        sound.GetSequenceRandom().InitWithSeed(kSeed);
    }

    // A sequence at the listener, heard at full volume.
    int32_t Sequence(const std::vector<std::string>& names, int32_t repeat, bool random = false,
                     CSoundManager::SequenceCallback callback = nullptr) {
        // One unit from the listener and inside the inner radius of 8, so distance takes nothing
        // off. A repeat of -1 runs without end; a positive number counts samples played, not
        // passes through the list.
        return sound.PlaySequence(names, 0, {1.0f, 0.0f, 0.0f}, 8.0f, 40.0f, random ? 1 : 0, repeat,
                                  std::move(callback));
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the Update, so each Update sees the time of its own frame.
            clock.Advance(kFrameMs);
            sound.Update();
        }
    }

    // The samples loaded into channels so far, in order.
    std::vector<std::string> Loads() const {
        std::vector<std::string> names;
        for (const std::string& call : device->calls)
            if (call.rfind("load ", 0) == 0)
                names.push_back(call.substr(call.find(' ', 5) + 1));
        return names;
    }

    // Null when the sound waits, has ended or was never given, so tests check the pointer before
    // reading through it.
    const CSoundManager::SChannel* ChannelOf(int32_t handle) { return sound.FindChannel(handle); }

    std::vector<std::byte> image;
    platform::CSteppedClock clock{5000};
    CSoundManager sound;
    CRecordingSoundDevice* device = nullptr;
};

// ---- Sequences ----

TEST_F(SoundSequencesTest, ANinthSequenceGetsNoSlotAndAReusedSlotRefusesItsOldHandle) {
    // A handle carries its slot in the low byte and a serial above it. When slot 3 is freed and
    // taken again the low byte is the same but the serial differs, and that is what keeps an old
    // handle from moving or stopping the sequence that now owns the slot.
    std::vector<int32_t> handles;
    for (int i = 0; i < CSoundManager::kSequenceSlotCount; ++i) {
        handles.push_back(Sequence({"a.wav"}, -1));
        ASSERT_NE(handles.back(), CSoundManager::kNoSound) << i;
        EXPECT_EQ(handles.back() & 0xFF, i) << "the low byte is the slot";
    }
    EXPECT_EQ(Sequence({"b.wav"}, -1), CSoundManager::kNoSound);

    const int32_t old = handles[3];
    EXPECT_EQ(sound.StopSequence(old), CSoundManager::kNoSound);
    EXPECT_FALSE(sound.IsSequencePlaying(old));
    const int32_t reused = Sequence({"b.wav"}, -1);
    ASSERT_NE(reused, CSoundManager::kNoSound);
    EXPECT_EQ(reused & 0xFF, 3);
    EXPECT_NE(reused, old);

    // The playing sample is noted before the stale calls, so its position can be checked
    // afterwards: still x = 1, not the 20 that the old handle asked for.
    const int32_t playing = sound.GetSequenceSound(reused);
    EXPECT_EQ(sound.MoveSequence(old, {20.0f, 0.0f, 0.0f}), 0);
    EXPECT_EQ(sound.SetSequenceParams(old, {20.0f, 0.0f, 0.0f}, 1.0f, 2.0f, 0), 0);
    sound.StopSequence(old);
    EXPECT_TRUE(sound.IsSequencePlaying(reused)) << "the stale handle stopped the new sequence";
    ASSERT_NE(ChannelOf(playing), nullptr);
    EXPECT_EQ(ChannelOf(playing)->position.x, 1.0f) << "the stale handle moved the new sequence";
    EXPECT_EQ(sound.MoveSequence(reused, {20.0f, 0.0f, 0.0f}), 1);

    // Handles that fit no slot: -1 and 0x7FFFFFFF have 255 in the low byte, while 8 and 0x108 name
    // slot 8, one past the last.
    for (int32_t bad : {-1, 8, 0x108, 0x7FFFFFFF})
        EXPECT_EQ(sound.MoveSequence(bad, {}), 0) << bad;
}

TEST_F(SoundSequencesTest, ACallbackSequencePlaysItsFirstNameOnceThenLoopsTheSecond) {
    // The callback gets the index of the entry played last and the number of samples played so
    // far, and answers with the next index. Before the first sample that is -1 and 0. PlaySequence
    // already asks for and starts the first sample, so a handle comes back with a sound behind it.
    std::vector<std::pair<int32_t, int32_t>> asked;
    auto step = [&asked](int32_t index, int32_t plays) {
        asked.emplace_back(index, plays);
        return plays != 0 ? kCallbackLoopSecond : 0;
    };
    const int32_t handle = Sequence({"start.wav", "circle.wav"}, -1, false, step);
    ASSERT_NE(handle, CSoundManager::kNoSound);
    const int32_t first = sound.GetSequenceSound(handle);
    ASSERT_NE(ChannelOf(first), nullptr);
    EXPECT_FALSE(ChannelOf(first)->loop);

    Frames(kUpdatesPerPlay + 1);
    const int32_t looping = sound.GetSequenceSound(handle);
    ASSERT_NE(looping, first);
    const CSoundManager::SChannel* channel = ChannelOf(looping);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->loop);
    EXPECT_EQ(channel->fileName, "circle.wav");

    // Fifty frames are far more than a one-shot's three. A loop never ends by itself, so the
    // callback must not be asked again: two questions and two loads in all.
    Frames(50);
    EXPECT_EQ(Loads(), (std::vector<std::string>{"start.wav", "circle.wav"}));
    EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {0, 1}}));
    EXPECT_EQ(sound.GetSequenceSound(handle), looping);

    const int voice = static_cast<int>(channel - &sound.GetChannel(0));
    // Stopping the sequence must also stop its sample. A loop left behind would play on with no
    // sequence to end it.
    sound.StopSequence(handle);
    EXPECT_FALSE(sound.IsSoundPlaying(looping));
    EXPECT_FALSE(device->voices[static_cast<size_t>(voice)].started) << "the loop ends at once";
    Frames(10);
    EXPECT_EQ(Loads().size(), 2u);
}

TEST_F(SoundSequencesTest, ACallbackThatEndsOrNamesNoEntryEndsTheSequence) {
    // Answers 0, then 1, then -1: a.wav, b.wav, end. The other sequence answers 0 and then 5,
    // which its list of one name does not have, and that ends it just as -1 does. The expected
    // loads begin with two a.wav because both sequences start their first sample when they are
    // created, before b.wav follows.
    const int32_t ends =
        Sequence({"a.wav", "b.wav"}, -1, false, [](int32_t, int32_t plays) { return plays < 2 ? plays : -1; });
    const int32_t strays = Sequence({"a.wav"}, -1, false, [](int32_t, int32_t plays) { return plays == 0 ? 0 : 5; });
    ASSERT_NE(ends, CSoundManager::kNoSound);
    ASSERT_NE(strays, CSoundManager::kNoSound);
    Frames(4 * (kUpdatesPerPlay + 1));
    EXPECT_FALSE(sound.IsSequencePlaying(ends));
    EXPECT_FALSE(sound.IsSequencePlaying(strays));
    EXPECT_EQ(Loads(), (std::vector<std::string>{"a.wav", "a.wav", "b.wav"}));
}

// One way of running a sequence. The expected plays are the loads seen within the test's fixed
// stretch of frames, so for an endless row they depend on that stretch.
struct SRepeatRow {
    const char* name;
    std::vector<std::string> names;
    int32_t repeat;
    bool random;
    size_t expectedPlays;
    bool stillRunning;
};

class SequenceRepeatTest : public SoundSequencesTest, public ::testing::WithParamInterface<SRepeatRow> {};

TEST_P(SequenceRepeatTest, PlaysItsCountInOrderOrAtRandom) {
    const SRepeatRow& row = GetParam();
    const int32_t handle = Sequence(row.names, row.repeat, row.random);
    ASSERT_NE(handle, CSoundManager::kNoSound);
    // A one-shot plays for kUpdatesPerPlay frames; the next starts in the frame it ends.
    Frames(11 * kUpdatesPerPlay);
    EXPECT_EQ(sound.IsSequencePlaying(handle), row.stillRunning);
    const std::vector<std::string> loads = Loads();
    ASSERT_EQ(loads.size(), row.expectedPlays);
    for (size_t i = 0; i < loads.size(); ++i) {
        // The drawn order is not fixed here, so a random row is held only to names from its own
        // list. In order, the list wraps: two names with a repeat of 3 give a, b, a.
        if (row.random)
            EXPECT_NE(std::find(row.names.begin(), row.names.end(), loads[i]), row.names.end()) << loads[i];
        else
            EXPECT_EQ(loads[i], row.names[i % row.names.size()]) << i;
    }
    if (!row.stillRunning) {
        EXPECT_EQ(sound.MoveSequence(handle, {}), 0) << "a finished sequence frees its slot";
        // The freed slot is the first free one again.
        EXPECT_EQ(Sequence({"a.wav"}, 1) & 0xFF, 0);
    }
}

// The last argument turns each row's name into part of the test's name, where GoogleTest accepts
// letters and digits but no spaces. A new row needs a unique name of that kind.
INSTANTIATE_TEST_SUITE_P(
    Counts, SequenceRepeatTest,
    ::testing::Values(SRepeatRow{"ThreeInOrder", {"a.wav", "b.wav"}, 3, false, 3, false},
                      SRepeatRow{"OnceOnly", {"a.wav", "b.wav", "c.wav"}, 1, false, 1, false},
                      SRepeatRow{"EndlessInOrder", {"a.wav", "b.wav", "c.wav"}, -1, false, 12, true},
                      SRepeatRow{"ThreeAtRandom", {"a.wav", "b.wav", "c.wav"}, 3, true, 3, false},
                      SRepeatRow{"EndlessAtRandom", {"a.wav", "b.wav", "c.wav"}, -1, true, 12, true}),
    [](const ::testing::TestParamInfo<SRepeatRow>& row) { return std::string(row.param.name); });

TEST_F(SoundSequencesTest, RandomOrderComesFromTheManagersOwnGenerator) {
    // Each run reseeds the generator and clears the device's log, so the loads returned belong to
    // that run alone. Without the reseed the second run would carry on from where the first left
    // the generator.
    const auto run = [this] {
        sound.GetSequenceRandom().InitWithSeed(kSeed);
        device->calls.clear();
        const int32_t handle = Sequence({"a.wav", "b.wav", "c.wav"}, 8, true);
        Frames(10 * (kUpdatesPerPlay + 1));
        EXPECT_FALSE(sound.IsSequencePlaying(handle));
        return Loads();
    };
    const std::vector<std::string> first = run();
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(run(), first) << "the same seed gives the same order";
    EXPECT_GT(std::count(first.begin(), first.end(), "a.wav"), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), "a.wav"), 8) << "not always the same name";
}

// A missing sample in the middle is not skipped: the sequence ends there and b.wav is never
// loaded. When the very first sample fails, the call itself gives no handle, and the slot is not
// used up, as the next sequence landing in slot 0 shows.
TEST_F(SoundSequencesTest, ASampleThatDoesNotStartEndsTheSequence) {
    const int32_t handle = Sequence({"a.wav", "missing.wav", "b.wav"}, -1);
    ASSERT_NE(handle, CSoundManager::kNoSound);
    Frames(10 * (kUpdatesPerPlay + 1));
    EXPECT_FALSE(sound.IsSequencePlaying(handle));
    EXPECT_EQ(Loads(), (std::vector<std::string>{"a.wav"}));

    // A first sample that does not start gives no handle and keeps the slot free.
    EXPECT_EQ(Sequence({"missing.wav", "a.wav"}, -1), CSoundManager::kNoSound);
    // A one-shot out of hearing does not start either.
    EXPECT_EQ(sound.PlaySequence({"a.wav"}, 0, {100.0f, 0.0f, 0.0f}, 8.0f, 40.0f, 0, -1, nullptr),
              CSoundManager::kNoSound);
    EXPECT_EQ(Sequence({"a.wav"}, -1) & 0xFF, 0);
    EXPECT_EQ(Sequence({}, -1), CSoundManager::kNoSound) << "an empty list";
}

TEST_F(SoundSequencesTest, MovingASequenceMovesItsSampleAndNewParamsChangeItsCount) {
    const int32_t handle = Sequence({"a.wav"}, -1);
    const int32_t playing = sound.GetSequenceSound(handle);
    ASSERT_NE(ChannelOf(playing), nullptr);
    const int32_t near = ChannelOf(playing)->volume;

    // At 24 with radii 8 and 40 the sample is half way down, (40 - 24) / 32 = 0.5. It keeps its
    // handle, so moving does not restart it.
    EXPECT_EQ(sound.MoveSequence(handle, {24.0f, 0.0f, 0.0f}), 1);
    ASSERT_NE(ChannelOf(playing), nullptr);
    EXPECT_EQ(ChannelOf(playing)->position.x, 24.0f);
    EXPECT_LT(ChannelOf(playing)->volume, near);

    // The next sample starts where the sequence is now, with its new radii, and it is the last.
    EXPECT_EQ(sound.SetSequenceParams(handle, {0.0f, 30.0f, 0.0f}, 2.0f, 60.0f, 1), 1);
    ASSERT_NE(ChannelOf(playing), nullptr);
    EXPECT_EQ(ChannelOf(playing)->maxRadius, 60.0f);
    Frames(kUpdatesPerPlay + 1);
    const CSoundManager::SChannel* next = ChannelOf(sound.GetSequenceSound(handle));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->position.y, 30.0f);
    EXPECT_EQ(next->minRadius, 2.0f);
    Frames(kUpdatesPerPlay + 1);
    EXPECT_FALSE(sound.IsSequencePlaying(handle));
    EXPECT_EQ(Loads().size(), 2u);
}

// The sequence plays at priority 0, so loops of priority 1000 drive its looping sample off its
// channel. The sample then waits under the same handle, and the sequence has to treat waiting as
// still playing. Otherwise it would ask its callback for another sample while the old one could
// still come back.
TEST_F(SoundSequencesTest, ALoopingSequenceSamplePushedOutWaitsAndTheSequenceKeepsIt) {
    const int32_t handle = Sequence({"start.wav", "circle.wav"}, -1, false,
                                    [](int32_t, int32_t plays) { return plays != 0 ? kCallbackLoopSecond : 0; });
    Frames(kUpdatesPerPlay + 1);
    const int32_t looping = sound.GetSequenceSound(handle);
    for (int i = 0; i < CSoundManager::kChannelCount; ++i) {
        SSoundParams params;
        params.sampleName = "b.wav";
        params.priority = 1000;
        params.loop = true;
        sound.PlaySound(params);
    }
    ASSERT_NE(sound.FindWaitingSound(looping), nullptr);
    Frames(20);
    EXPECT_EQ(sound.GetSequenceSound(handle), looping) << "a waiting sample is not replaced";
    EXPECT_TRUE(sound.IsSequencePlaying(handle));
    sound.StopSequence(handle);
    EXPECT_EQ(sound.FindWaitingSound(looping), nullptr) << "stopping removes the waiting record";
}

// ---- Ambient sets ----

// Ambient sets are examined every 100 ms; frames of 10 ms make every pass fall on time.
constexpr uint32_t kFineFrameMs = 10;

class AmbientTest : public SoundSequencesTest {
protected:
    // Runs frames for the milliseconds and notes when an ambient sample started.
    std::vector<uint32_t> PlayTimes(uint32_t milliseconds) {
        std::vector<uint32_t> times;
        for (uint32_t elapsed = 0; elapsed < milliseconds; elapsed += kFineFrameMs) {
            // Marks the end of the log before the Update, so that what lies beyond it belongs to
            // this frame and can be given this frame's time. Loads of other samples are filtered
            // out by name.
            const size_t before = device->calls.size();
            clock.Advance(kFineFrameMs);
            sound.Update();
            for (size_t c = before; c < device->calls.size(); ++c)
                if (device->calls[c].rfind("load ", 0) == 0 && device->calls[c].find("amb") != std::string::npos)
                    times.push_back(clock.Now());
        }
        return times;
    }
    // The first gap runs from the moment the set was started to its first sample, so the wait
    // before the first sound is tested as well. After that, start holds the previous time.
    static std::vector<uint32_t> Gaps(uint32_t start, const std::vector<uint32_t>& times) {
        std::vector<uint32_t> gaps;
        for (uint32_t time : times) {
            gaps.push_back(time - start);
            start = time;
        }
        return gaps;
    }
};

TEST_F(AmbientTest, EqualIntervalsNearTheCentreSoundEvery2000To2100Ms) {
    const uint32_t start = clock.Now();
    const int32_t slot = sound.StartAmbient({"amb1.wav", "amb2.wav"}, {3.0f, 0.0f, 0.0f}, 10.0f, 30.0f, 2000, 2000);
    ASSERT_EQ(slot, 0);
    const std::vector<uint32_t> times = PlayTimes(60000);
    // Gaps of at most 2100 ms fit at least 28 times into 60 seconds, so 25 leaves some room. The
    // extra 100 ms comes from the spacing of the passes: a sample due just after one pass has to
    // wait for the next.
    ASSERT_GE(times.size(), 25u);
    for (uint32_t gap : Gaps(start, times)) {
        EXPECT_GE(gap, 2000u);
        EXPECT_LE(gap, 2100u);
    }
    // Non-positional, half to full volume, pans on one side of the centre.
    bool sawBothNames = false;
    for (const std::string& name : Loads())
        sawBothNames |= name == "amb2.wav";
    EXPECT_TRUE(sawBothNames);
    for (int i = 0; i < CSoundManager::kChannelCount; ++i) {
        const CSoundManager::SChannel& channel = sound.GetChannel(i);
        if (channel.fileName.rfind("amb", 0) != 0)
            continue;
        EXPECT_TRUE(channel.is2D);
        EXPECT_EQ(channel.priority, 1);
        EXPECT_GE(channel.baseVolume, 50);
        EXPECT_LE(channel.baseVolume, 100);
        // The set stands at x = 3 while the listener faces +y, so it lies to the right and no
        // sample may pan left of the centre.
        EXPECT_GE(channel.pan, 0);
        EXPECT_LE(channel.pan, 100);
    }
}

// Between the shortest and the longest interval each pass may or may not play, so the gaps vary
// but stay within 1000 and 3000 ms plus one pass. With gaps of up to 3100 ms, two minutes hold at
// least 38 of them.
TEST_F(AmbientTest, AWindowBetweenTheIntervalsGivesVariedGapsInsideIt) {
    const uint32_t start = clock.Now();
    sound.StartAmbient({"amb1.wav"}, {}, 10.0f, 30.0f, 1000, 3000);
    const std::vector<uint32_t> gaps = Gaps(start, PlayTimes(120000));
    ASSERT_GE(gaps.size(), 30u);
    for (uint32_t gap : gaps) {
        EXPECT_GE(gap, 1000u);
        EXPECT_LE(gap, 3100u);
    }
    const auto [shortest, longest] = std::minmax_element(gaps.begin(), gaps.end());
    EXPECT_GT(*longest - *shortest, 500u) << "the chance per pass spreads the gaps";
}

// One distance of the listener from a set, with the set's two radii. Both intervals are 2000 ms in
// each case, so a longer gap comes from the distance alone.
struct SDistanceRow {
    const char* name;
    float distance;
    float inner;
    float outer;
    // 0: silent; else the gaps lie within [low, low + 100].
    uint32_t low;
};

class AmbientDistanceTest : public AmbientTest, public ::testing::WithParamInterface<SDistanceRow> {};

TEST_P(AmbientDistanceTest, DistanceStretchesTheIntervalsUntilTheOuterRadiusSilencesTheSet) {
    const SDistanceRow& row = GetParam();
    const uint32_t start = clock.Now();
    sound.StartAmbient({"amb1.wav"}, {0.0f, row.distance, 0.0f}, row.inner, row.outer, 2000, 2000);
    const std::vector<uint32_t> times = PlayTimes(40000);
    if (row.low == 0) {
        EXPECT_TRUE(times.empty()) << times.size() << " samples";
        return;
    }
    ASSERT_GE(times.size(), 3u);
    for (uint32_t gap : Gaps(start, times)) {
        EXPECT_GE(gap, row.low);
        EXPECT_LE(gap, row.low + 100);
    }
}

// Past the inner radius the intervals grow by (outer - inner) / (outer - distance): half way, at
// 20 between 10 and 30, that is 20 / 10 = 2, so 2000 becomes 4000. At 29.95 the factor would be 20
// / 0.05 = 400, beyond the limit of 255, and the set is silent. With equal radii nothing is
// stretched: normal inside, silent at the radius.
INSTANTIATE_TEST_SUITE_P(Distances, AmbientDistanceTest,
                         ::testing::Values(SDistanceRow{"AtTheInnerRadius", 10.0f, 10.0f, 30.0f, 2000},
                                           SDistanceRow{"HalfwayDoubles", 20.0f, 10.0f, 30.0f, 4000},
                                           SDistanceRow{"AtTheOuterRadius", 30.0f, 10.0f, 30.0f, 0},
                                           SDistanceRow{"WithinAThousandthOfIt", 29.9995f, 10.0f, 30.0f, 0},
                                           SDistanceRow{"Beyond", 45.0f, 10.0f, 30.0f, 0},
                                           SDistanceRow{"StretchedPast255", 29.95f, 10.0f, 30.0f, 0},
                                           SDistanceRow{"EqualRadiiInside", 5.0f, 10.0f, 10.0f, 2000},
                                           SDistanceRow{"EqualRadiiAtThem", 10.0f, 10.0f, 10.0f, 0}),
                         [](const ::testing::TestParamInfo<SDistanceRow>& row) { return std::string(row.param.name); });

// An ambient set is known by its bare slot number, without the serial that a sequence handle has.
// Numbers outside 0 to 15 must leave all sixteen sets as they were, and an empty list of names
// takes no slot.
TEST_F(AmbientTest, SlotsRunOutAtSixteenAndBadSlotNumbersAreIgnored) {
    for (int i = 0; i < CSoundManager::kAmbientSlotCount; ++i)
        ASSERT_EQ(sound.StartAmbient({"amb1.wav"}, {}, 10.0f, 30.0f, 2000, 2000), i);
    EXPECT_EQ(sound.StartAmbient({"amb1.wav"}, {}, 10.0f, 30.0f, 2000, 2000), CSoundManager::kNoSound);
    EXPECT_EQ(sound.StartAmbient({}, {}, 10.0f, 30.0f, 2000, 2000), CSoundManager::kNoSound);

    for (int32_t bad : {16, -1, 1000}) {
        EXPECT_EQ(sound.StopAmbient(bad), CSoundManager::kNoSound);
        sound.SetAmbientPosition(bad, {500.0f, 0.0f, 0.0f}, 1.0f, 2.0f, 1, 1);
    }
    for (int i = 0; i < CSoundManager::kAmbientSlotCount; ++i)
        EXPECT_TRUE(sound.IsAmbientInUse(i)) << i;

    // Freed slots are taken again from the first.
    sound.StopAmbient(5);
    sound.StopAmbient(2);
    EXPECT_FALSE(sound.IsAmbientInUse(5));
    // Slot 5 was freed first, but the search runs from the lowest number, so 2 is taken.
    EXPECT_EQ(sound.StartAmbient({"amb2.wav"}, {}, 10.0f, 30.0f, 2000, 2000), 2);
}

TEST_F(AmbientTest, AStoppedSetFallsSilentAndAMovedOneFollowsItsNewPlace) {
    const int32_t stopped = sound.StartAmbient({"amb1.wav"}, {}, 10.0f, 30.0f, 500, 500);
    const int32_t moved = sound.StartAmbient({"amb2.wav"}, {}, 10.0f, 30.0f, 500, 500);
    EXPECT_EQ(sound.StopAmbient(stopped), CSoundManager::kNoSound);
    // Out at 50, past the outer radius of 30, the moved set is silent but keeps its slot. That
    // lets a later position bring it back without a new start.
    sound.SetAmbientPosition(moved, {0.0f, 50.0f, 0.0f}, 10.0f, 30.0f, 500, 500);
    EXPECT_TRUE(PlayTimes(10000).empty());
    sound.SetAmbientPosition(moved, {0.0f, 5.0f, 0.0f}, 10.0f, 30.0f, 500, 500);
    EXPECT_FALSE(PlayTimes(2000).empty());
    const std::vector<std::string> loads = Loads();
    EXPECT_EQ(std::count(loads.begin(), loads.end(), "amb1.wav"), 0);
}

// ---- Sound off and reset ----

TEST(SoundSequencesOffTest, EverythingDoesNothingWhileSoundIsOff) {
    CSoundManager sound;
    platform::CSteppedClock clock{1000};
    sound.SetClock(&clock);
    EXPECT_EQ(sound.PlaySequence({"a.wav"}, 0, {}, 8.0f, 40.0f, 0, -1, nullptr), CSoundManager::kNoSound);
    // This would be slot 0 with serial 1. It has the shape of a real handle, so the refusal does
    // not come from a slot number out of range.
    EXPECT_EQ(sound.MoveSequence(0x100, {}), 0);
    EXPECT_EQ(sound.SetSequenceParams(0x100, {}, 1.0f, 2.0f, 1), 0);
    EXPECT_EQ(sound.StopSequence(0x100), CSoundManager::kNoSound);
    EXPECT_EQ(sound.StartAmbient({"a.wav"}, {}, 10.0f, 30.0f, 100, 100), CSoundManager::kNoSound);
    EXPECT_EQ(sound.StopAmbient(0), CSoundManager::kNoSound);
    sound.SetAmbientPosition(0, {}, 1.0f, 2.0f, 1, 1);
    // Well past the 100 ms intervals asked for above, so an ambient set accepted by mistake would
    // be due in this Update.
    clock.Advance(5000);
    sound.Update();
    EXPECT_FALSE(sound.IsAmbientInUse(0));
}

TEST_F(SoundSequencesTest, ReopeningTheDriverClearsTheSlotsAndRefusesOldHandles) {
    const int32_t old = Sequence({"a.wav"}, -1);
    sound.StartAmbient({"amb1.wav"}, {}, 10.0f, 30.0f, 100, 100);
    ASSERT_NE(old, CSoundManager::kNoSound);
    // Opening the driver again empties the sequence and ambient slots, but the serials go on
    // counting. The new sequence lands in slot 0 again, and if serials began anew it would get the
    // very handle a caller may still hold for the old one.
    Open();
    EXPECT_FALSE(sound.IsSequencePlaying(old));
    EXPECT_FALSE(sound.IsAmbientInUse(0));
    const int32_t fresh = Sequence({"a.wav"}, -1);
    EXPECT_EQ(fresh & 0xFF, 0);
    EXPECT_NE(fresh, old) << "serials go on across a reset";
    EXPECT_EQ(sound.StopSequence(old), CSoundManager::kNoSound);
    EXPECT_TRUE(sound.IsSequencePlaying(fresh));
}

} // namespace
