/*
 * Checks how the music system chooses tracks and times the silence between them, using a model
 * stream that records requests as text and a clock moved by hand. Segment is the tick: in a zone
 * it asks for a calm track, tells the stream to stop at that track's end, and schedules the next
 * one once the stream is idle. The tests end a track with EndTrack, so no audio is played and
 * minutes pass in an instant. A second fixture runs the same system inside the client world to
 * check the hold after a zone load.
 */
#include "audio/MusicSystem.h"

#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "platform/Clock.h"
#include "tests/audio/MusicSystemStream.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/MusicRegistryWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTickMs = CWorldClient::kTickMilliseconds;

// Track names carry no extension; the music system adds ".mp3" when it asks the stream for them.
// Ruvev has calm tracks for open land and for caves, while vizaz lacks the cave list, which gives
// the tests an empty list to work with.
SMusicRegistry TwoIslands() {
    SMusicRegistry music{"credits", "menu", {}};
    music.themes.push_back({"Ruvev", "brief_r", "camp_r", {"calm_a", "calm_b", "calm_c"}, {"cave_a"}, {"fight_r"}});
    // No dungeon list: its caves have nothing calm to play.
    music.themes.push_back({"vizaz", "brief_v", "camp_v", {"calm_v"}, {}, {}});
    return music;
}

class MusicSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetIsaacRandom().InitWithSeed(20261216u);
        // The registry has to exist before Create, which reads music.reg and treats a missing file
        // as fatal.
        WriteMusicRegistry(dir.Path() / "music.reg", TwoIslands());
        music.SetSoundManager(&stream);
        music.SetClock(&clock);
        music.Create();
    }

    // Ticks the music until the stream is asked for a file, at most `limitMs`;
    // answers the milliseconds that passed.
    uint32_t TickUntilPlayed(uint32_t limitMs) {
        const size_t before = stream.Played().size();
        uint32_t waited = 0;
        // The limit is tested before the tick, so a limit of 0 still runs one tick and returns
        // kTickMs. If nothing is played, the answer is the first tick count above the limit, which
        // the callers' upper bounds then reject.
        while (stream.Played().size() == before && waited <= limitMs) {
            clock.Advance(kTickMs);
            waited += kTickMs;
            music.Segment();
        }
        return waited;
    }

    // The music system comes last, so it is destroyed before the stream and clock it points to.
    // Its folder ends in a slash because the file name is appended directly.
    CTempDir dir;
    CMusicStreamModel stream;
    platform::CSteppedClock clock{5000000};
    CMusicSystem music{dir.Path().string() + "/"};
};

TEST_F(MusicSystemTest, EveryIslandGivesAnOpenAndACaveThemeAndCommonIsNoTheme) {
    // Sections come in the file's slot order; each gives its open theme, then its cave theme.
    const std::vector<SMusicTheme>& themes = music.GetThemes();
    ASSERT_EQ(themes.size(), 4u);
    // Themes come in pairs under one name, open land at the even index and caves at the odd one,
    // but which island is first depends on the slot order in the file.
    for (size_t i = 0; i < themes.size(); i += 2) {
        EXPECT_EQ(themes[i].name, themes[i + 1].name);
        EXPECT_EQ(themes[i].dungeon, 0);
        EXPECT_EQ(themes[i + 1].dungeon, 1);
    }
    const size_t ruvev = themes[0].name == "Ruvev" ? 0 : 2;
    const SMusicTheme& open = themes[ruvev];
    const SMusicTheme& cave = themes[ruvev + 1];
    EXPECT_EQ(open.name, "Ruvev");
    EXPECT_EQ(open.calm, (std::vector<std::string>{"calm_a", "calm_b", "calm_c"}));
    EXPECT_EQ(cave.calm, (std::vector<std::string>{"cave_a"}));
    for (const SMusicTheme* theme : {&open, &cave}) {
        EXPECT_EQ(theme->briefing, "brief_r");
        EXPECT_EQ(theme->constructor, "camp_r");
        EXPECT_EQ(theme->combat, (std::vector<std::string>{"fight_r"}));
    }
    // Picks the other island's cave theme: with Ruvev at 0 this is index 3, with Ruvev at 2 it is
    // index 1.
    EXPECT_TRUE(themes[2 - ruvev + 1].calm.empty()) << "vizaz has no cave list";
    EXPECT_EQ(music.GetCreditsTrack(), "credits");
    EXPECT_EQ(music.GetMainMenuTrack(), "menu");

    // "common" in any case holds the shared tracks, never a theme.
    CRegistryFileWriter shouting;
    // The section "north" has only an open calm list and still gives both themes. Credits is left
    // out of the shared section, so its track is an empty string, not the "none" seen after
    // Destroy.
    shouting.AddString("COMMON", "MainMenu", "loud");
    shouting.AddStringArray("north", "CalmOpen", {"n"});
    CMusicSystem other;
    other.LoadThemes(shouting.Build(), "music.reg");
    ASSERT_EQ(other.GetThemes().size(), 2u);
    EXPECT_EQ(other.GetThemes()[0].name, "north");
    EXPECT_EQ(other.GetMainMenuTrack(), "loud");
    EXPECT_EQ(other.GetCreditsTrack(), "");

    music.Destroy();
    EXPECT_TRUE(music.GetThemes().empty());
    EXPECT_EQ(music.GetMainMenuTrack(), "none");
}

TEST(MusicSystemFileTest, AMissingOrDamagedFileIsFatalNamingIt) {
    CTempDir empty;
    const std::string folder = empty.Path().string() + "/";
    CMusicSystem missing(folder);
    EXPECT_EQ(FatalTextOf([&] { missing.Create(); }),
              "CMusicSystem::Create()\nUnable to open file \"" + folder + "music.reg\"");

    // Plain text in place of a registry: the file opens but cannot be parsed. The message keeps
    // the same first two lines and adds the reason on a third, so only its start and one phrase
    // are compared.
    empty.WriteFile("music.reg", std::string_view("[Common]\nCredits=x\n"));
    CMusicSystem damaged(folder);
    const std::string text = FatalTextOf([&] { damaged.Create(); });
    EXPECT_TRUE(text.starts_with("CMusicSystem::Create()\nUnable to open file \"" + folder + "music.reg\"\n")) << text;
    EXPECT_NE(text.find("not a registry file"), std::string::npos) << text;
}

TEST_F(MusicSystemTest, AnIslandWithoutAThemeIsFatalForEitherKindOfZone) {
    for (int32_t dungeon : {0, 1}) {
        EXPECT_EQ(FatalTextOf([&] { music.SetZoneMode("tessaly", dungeon); }),
                  "CMusicSystem::SetZoneMode()\nUnable to find sound theme for omrel \"tessaly\"");
    }
    // Any case finds the island, for open land and for caves.
    for (int32_t dungeon : {0, 1}) {
        // An empty text means that no fatal error was raised.
        EXPECT_EQ(FatalTextOf([&] { music.SetZoneMode("RUVEV", dungeon); }), "");
        ASSERT_NE(music.GetZoneTheme(), nullptr);
        EXPECT_EQ(music.GetZoneTheme()->dungeon, dungeon);
    }
}

TEST_F(MusicSystemTest, NothingPlaysWhileHeldOrOutsideAZone) {
    for (int tick = 0; tick < 10; ++tick)
        music.Segment();
    music.SetZoneMode("ruvev", 0);
    // Both stops come from the setup and the zone change; the ten ticks before it add none.
    EXPECT_EQ(stream.requests, (std::vector<std::string>{"stop 4", "stop 4"}));
    EXPECT_TRUE(music.IsHeld());
    // Ten minutes is far beyond the longest silence of three, so only the hold can be keeping the
    // calm track back.
    clock.Advance(600000);
    for (int tick = 0; tick < 10; ++tick)
        music.Segment();
    EXPECT_TRUE(stream.Played().empty());
}

TEST_F(MusicSystemTest, ACalmTrackPlaysOnceThenTwoToThreeMinutesOfSilence) {
    music.SetZoneMode("ruvev", 0);
    music.ClearHold();
    stream.requests.clear();
    // Due as soon as the hold ends.
    EXPECT_EQ(TickUntilPlayed(0), kTickMs);
    uint32_t shortest = UINT32_MAX;
    uint32_t longest = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // At once, and told to fall silent at its own end.
        ASSERT_EQ(stream.requests.size(), 2u);
        const std::string track = stream.Played().at(0);
        EXPECT_EQ(stream.requests[0], "play " + track + " 4");
        EXPECT_EQ(stream.requests[1], "stop 1");
        EXPECT_TRUE(track == "calm_a.mp3" || track == "calm_b.mp3" || track == "calm_c.mp3") << track;
        // The name is right only because the system reads the stream's state between its two
        // requests. That read lets the model take the switch; a "stop 1" sent earlier would have
        // replaced the pending track with an empty name.
        EXPECT_EQ(stream.GetStreamName(), track);

        // However long it plays, nothing else is asked for.
        clock.Advance(400000);
        music.Segment();
        EXPECT_EQ(stream.requests.size(), 2u);
        // Takes the switch to silence that "stop 1" left pending. Without that request the model
        // would go on as if the track looped, and the idle check would fail.
        stream.EndTrack();
        ASSERT_EQ(stream.GetStreamState(), CSoundManager::kStreamIdle);

        stream.requests.clear();
        const uint32_t silence = TickUntilPlayed(200000);
        shortest = std::min(shortest, silence);
        longest = std::max(longest, silence);
    }
    EXPECT_GE(shortest, 120000u);
    // The end of a track and the due time are both noticed only on a tick, so the measured silence
    // may exceed the drawn one by up to two ticks.
    EXPECT_LE(longest, 180000u + 2 * kTickMs);
    // Over twelve rounds a fixed pause would vary by no more than a few ticks, so a spread above
    // ten seconds shows that it is drawn.
    EXPECT_GT(longest - shortest, 10000u) << "the silence is drawn, not fixed";
}

TEST_F(MusicSystemTest, ThePausesAndPicksLeaveTheSharedGeneratorAlone) {
    // A track ends when the sound device has played it, at the machine's
    // pace: a draw from the generator the simulation shares would make two
    // runs of the same game part ways.
    const CIsaacRandom before = GetIsaacRandom();
    music.SetZoneMode("ruvev", 0);
    music.ClearHold();
    for (int round = 0; round < 3; ++round) {
        TickUntilPlayed(200000);
        stream.EndTrack();
    }
    ASSERT_GE(stream.Played().size(), 3u);
    // A second copy, because Next advances the generator and `before` is const.
    CIsaacRandom expected = before;
    EXPECT_EQ(GetIsaacRandom().Next(), expected.Next());
}

TEST_F(MusicSystemTest, AnEmptyCalmListLooksAgainAfterTheUsualSilence) {
    music.SetZoneMode("vizaz", 1);
    music.ClearHold();
    const uint32_t start = clock.Now();
    music.Segment();
    EXPECT_TRUE(stream.Played().empty());
    const uint32_t next = music.GetNextCalmTime();
    EXPECT_GE(next - start, 120000u);
    EXPECT_LE(next - start, 180000u);
    // Set to exactly the due time, not past it: this tick must already count as due, or the next
    // calm time would stay unchanged and the last check would see a difference of 0.
    clock.Set(next);
    music.Segment();
    EXPECT_TRUE(stream.Played().empty());
    EXPECT_GE(music.GetNextCalmTime() - next, 120000u) << "scheduled again, not every tick";
}

TEST_F(MusicSystemTest, AZoneTrackPlaysOnceAndTheCalmTracksFollowItsEnd) {
    music.SetZoneMode("ruvev", 0);
    music.ClearHold();
    TickUntilPlayed(0);
    stream.requests.clear();

    // The zone track replaces the calm track at once, and both requests are made within this call,
    // with no tick between them.
    music.PlayZoneTrack("victory");
    EXPECT_EQ(stream.requests, (std::vector<std::string>{"play victory.mp3 4", "stop 1"}));
    EXPECT_TRUE(music.IsZoneTrackPlaying());
    // While it plays, the zone logic waits.
    clock.Advance(600000);
    for (int tick = 0; tick < 5; ++tick)
        music.Segment();
    EXPECT_EQ(stream.requests.size(), 2u);

    stream.EndTrack();
    const uint32_t silence = TickUntilPlayed(200000);
    // The flag drops only when a tick finds the stream idle, and the usual pause is drawn from
    // that moment. That is why the bounds are the same as after a calm track.
    EXPECT_FALSE(music.IsZoneTrackPlaying());
    EXPECT_GE(silence, 120000u);
    EXPECT_LE(silence, 180000u + 2 * kTickMs);
    EXPECT_TRUE(stream.Played().back().starts_with("calm_")) << stream.Played().back();
}

TEST_F(MusicSystemTest, ZoneTracksOutsideAZoneOrOutsideTheStreamFolderAreIgnored) {
    // The main menu takes the system out of zone mode, so the zone track is dropped without any
    // request.
    music.PlayMainMenu();
    stream.requests.clear();
    music.PlayZoneTrack("victory");
    EXPECT_TRUE(stream.requests.empty());

    music.SetZoneMode("ruvev", 0);
    stream.requests.clear();
    // The names climb out with either slash, start at a root or a drive, or contain a line break.
    // None may reach the stream or set the playing flag. A subfolder, as in the last call, is
    // accepted, and its backslash is kept.
    for (const char* name : {"..\\..\\secret", "a/../../b", "C:\\music\\x", "\\abs", "/abs", "bad\nname"}) {
        SCOPED_TRACE(name);
        music.PlayZoneTrack(name);
        EXPECT_TRUE(stream.requests.empty());
        EXPECT_FALSE(music.IsZoneTrackPlaying());
    }
    music.PlayZoneTrack("battle\\drums");
    EXPECT_EQ(stream.Played(), (std::vector<std::string>{"battle\\drums.mp3"}));
}

TEST_F(MusicSystemTest, ScreensSwitchToTheirTrackAndAnUnknownThemeIsSilence) {
    struct SRow {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the rows capture nothing.
        void (*call)(CMusicSystem&);
        int32_t mode;
        std::vector<std::string> requests;
    };
    // Screen tracks are sent without a "stop 1", so they loop until something replaces them. An
    // unknown theme still changes the mode but only stops the music, and the two fades leave the
    // zone mode, 1, as it is.
    const SRow rows[] = {
        {"Briefing", [](CMusicSystem& m) { m.PlayBriefing("VIZAZ"); }, 2, {"stop 4", "play brief_v.mp3 4"}},
        {"Constructor", [](CMusicSystem& m) { m.PlayConstructor("ruvev"); }, 3, {"stop 4", "play camp_r.mp3 4"}},
        {"UnknownBriefing", [](CMusicSystem& m) { m.PlayBriefing("tessaly"); }, 2, {"stop 4"}},
        {"UnknownConstructor", [](CMusicSystem& m) { m.PlayConstructor(""); }, 3, {"stop 4"}},
        {"MainMenu", [](CMusicSystem& m) { m.PlayMainMenu(); }, 4, {"stop 4", "play menu.mp3 4"}},
        {"Stop", [](CMusicSystem& m) { m.Stop(); }, 0, {"stop 4"}},
        {"FadeOut", [](CMusicSystem& m) { m.FadeOut(); }, 1, {"fade out"}},
        {"FadeIn", [](CMusicSystem& m) { m.FadeIn(); }, 1, {"fade in"}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts again from zone mode, so its mode and requests owe nothing to the row
        // before; the clear drops what the zone change itself asked for.
        music.SetZoneMode("ruvev", 0);
        stream.requests.clear();
        row.call(music);
        EXPECT_EQ(stream.requests, row.requests);
        EXPECT_EQ(music.GetMode(), row.mode);
    }
    // Outside the zone the calm tracks stay away.
    music.PlayBriefing("ruvev");
    // With the hold gone and ten minutes passed, the briefing mode alone must keep calm tracks
    // away.
    music.ClearHold();
    stream.requests.clear();
    clock.Advance(600000);
    music.Segment();
    EXPECT_TRUE(stream.requests.empty());
}

TEST_F(MusicSystemTest, ALateFeederIsWaitedForBrieflyAndTheTrackStillEnds) {
    music.SetZoneMode("ruvev", 0);
    music.ClearHold();
    // The model now stays in the switching state however often it is read, like a feeder that has
    // not reached its next buffer.
    stream.stuck = true;
    // Measured in real time, because the stepped clock does not move during the call: the wait
    // inside Segment must end by itself.
    const auto start = std::chrono::steady_clock::now();
    music.Segment();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(2));
    ASSERT_EQ(stream.Played().size(), 1u);
    // Asking for the end now would replace the track with silence.
    EXPECT_EQ(stream.requests.back(), "play " + stream.Played()[0] + " 4");

    // Still switching: the zone logic waits without asking for anything.
    music.Segment();
    // Two stops from before the track, plus its one play request; the second tick added nothing.
    EXPECT_EQ(stream.requests.size(), 3u);
    // The next tick reads the state, which lets the model take the switch, and only then sends the
    // postponed "stop 1". The count at the end makes sure it was sent once.
    stream.stuck = false;
    music.Segment();
    EXPECT_EQ(stream.GetStreamName(), stream.Played()[0]);
    EXPECT_EQ(stream.requests.back(), "stop 1");
    EXPECT_EQ(std::count(stream.requests.begin(), stream.requests.end(), "stop 1"), 1);
}

// The client world holds the music for 90 ticks after a zone load.
class MusicSystemClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetIsaacRandom().InitWithSeed(7u);
        UseServerTestResources();
        world.Create();
        world.SetSoundManager(&stream);
        world.GetMusic()->SetClock(&clock);
    }
    void TearDown() override {
        // The world lets go of the model before it is destroyed, so the shutdown no longer has
        // that pointer to work with.
        world.SetSoundManager(nullptr);
        world.Destroy();
    }

    CMusicStreamModel stream;
    platform::CSteppedClock clock{1000};
    CWorldClient world;
};

TEST_F(MusicSystemClientTest, TheFirstCalmTrackStartsOnTheNinetiethTickOfAZone) {
    // What the zone load does for an island of the test themes.
    world.GetMusic()->SetZoneMode("vizaz", 0);
    // Counting from 1 to below the limit gives 89 ticks, all silent; the single tick after the
    // loop is the ninetieth and must start the track.
    for (int tick = 1; tick < CWorldClient::kMusicStartSegment; ++tick) {
        clock.Advance(kTickMs);
        world.Segment();
    }
    EXPECT_TRUE(stream.Played().empty());
    clock.Advance(kTickMs);
    world.Segment();
    EXPECT_EQ(stream.Played(), (std::vector<std::string>{"vizaz_calm.mp3"}));

    // Played out, the next comes 120 to 180 s later.
    stream.EndTrack();
    uint32_t silence = 0;
    // Written out here because the ticks go through the world, not straight to the music system.
    // The limit of 200000 ms lies above the longest pause, so a track that does not come fails the
    // upper bound instead of looping forever.
    while (stream.Played().size() == 1 && silence <= 200000) {
        clock.Advance(kTickMs);
        silence += kTickMs;
        world.Segment();
    }
    EXPECT_GE(silence, 120000u);
    EXPECT_LE(silence, 180000u + 2 * kTickMs);
}

} // namespace
