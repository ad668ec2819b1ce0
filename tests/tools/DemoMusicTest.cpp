/*
 * Checks the generated demo soundtrack from three sides: the themes that name the tracks, the
 * registry that carries their markers, and the rendered samples. The track table from
 * DemoMusicTracks is the common reference, so a name, loop flag or length that disagrees with it
 * fails here. The first test reads the demo zone list through the real text and map list code,
 * then asks the music system for the theme of each island found. The other two compare the stored
 * markers and one rendered track with the same table.
 */
#include "tools/DemoMusic.h"

#include "audio/MusicSystem.h"
#include "core/FileRegistry.h"
#include "core/TextManager.h"
#include "server/MapList.h"
#include "tests/audio/MusicSystemStream.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tools/DemoZoneList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// The main-menu zone has no record in the zone list, so the client world puts it on its default island.
constexpr const char* kMainMenuIsland = "ruvev";

// Collects the distinct islands that the zone records name, plus the main menu's. Checks use
// EXPECT because gtest's ASSERT macros return without a value and so need a void function.
std::set<std::string> DemoIslands() {
    // Declared first, so it is destroyed last, after the text manager that reads the archive
    // inside it.
    CTempDir dir;
    CResourceArchiveWriter writer;
    writer.Add("map.txt", BuildDemoZoneList());
    const std::string archive = dir.WriteFile("texts.res", writer.Build()).string();
    CTextManager texts;
    texts.Create();
    EXPECT_TRUE(texts.AddSource(archive));
    CMapList list;
    EXPECT_TRUE(list.ReadZoneList(texts, "map.txt"));
    std::set<std::string> islands{kMainMenuIsland};
    for (const SZoneRecord& zone : list.zones)
        islands.insert(zone.island);
    return islands;
}

// The result points into the caller's vector, so it must not outlive it; an unknown name gives
// null.
const SDemoTrackInfo* FindTrack(const std::vector<SDemoTrackInfo>& tracks, const std::string& name) {
    const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.name == name; });
    return found == tracks.end() ? nullptr : &*found;
}

TEST(DemoMusicTest, EveryZoneOfTheDemoFindsItsThemeAndItsTracks) {
    const std::set<std::string> islands = DemoIslands();
    ASSERT_FALSE(islands.empty());
    // The stream must outlive the music system that is given its address, hence this order of
    // declaration.
    CMusicStreamModel stream;
    CMusicSystem music;
    music.SetSoundManager(&stream);
    music.LoadThemes(BuildMusicRegistry(BuildDemoMusicThemes()), "music.reg");
    const std::vector<SDemoTrackInfo> tracks = DemoMusicTracks();

    for (const std::string& island : islands) {
        for (int32_t cave : {0, 1}) {
            SCOPED_TRACE(island + (cave ? " cave" : " open"));
            ASSERT_EQ(FatalTextOf([&] { music.SetZoneMode(island, cave); }), "");
            const SMusicTheme* theme = music.GetZoneTheme();
            ASSERT_NE(theme, nullptr);
            ASSERT_FALSE(theme->calm.empty());
            // Calm tracks end by themselves: a loop point would keep them playing for good.
            for (const std::string& calm : theme->calm) {
                const SDemoTrackInfo* track = FindTrack(tracks, calm);
                ASSERT_NE(track, nullptr) << calm;
                EXPECT_FALSE(track->loops) << calm;
                // Lengths are counted in frames, so the bounds mean 20 to 40 seconds at
                // kDemoMusicRate frames a second.
                EXPECT_GE(track->frames, 20 * static_cast<int32_t>(kDemoMusicRate)) << calm;
                EXPECT_LE(track->frames, 40 * static_cast<int32_t>(kDemoMusicRate)) << calm;
            }
            for (const std::string& screenTrack : {theme->briefing, theme->constructor}) {
                const SDemoTrackInfo* track = FindTrack(tracks, screenTrack);
                ASSERT_NE(track, nullptr) << screenTrack;
                EXPECT_TRUE(track->loops) << screenTrack;
            }
        }
    }
    const SDemoTrackInfo* menu = FindTrack(tracks, music.GetMainMenuTrack());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->loops);
}

TEST(DemoMusicTest, LoopingTracksCarryTheirLoopPointAndEveryTrackItsBarLines) {
    const std::vector<std::byte> image = BuildDemoStreamRegistry();
    CFileRegistry registry;
    ASSERT_TRUE(registry.OpenMemory(image));
    for (const SDemoTrackInfo& track : DemoMusicTracks()) {
        SCOPED_TRACE(track.name);
        const std::string section = track.name + ".mp3";
        CAlignedArray<int32_t> loop;
        // The return value tells whether the key exists: Markers2 must be absent, not merely
        // empty, for a track that ends by itself.
        EXPECT_EQ(registry.GetIntArray(section, "Markers2", loop), track.loops ? 1 : 0);
        if (track.loops) {
            ASSERT_EQ(loop.GetSize(), 1);
            EXPECT_EQ(loop[0], track.frames);
            EXPECT_EQ(track.frames % track.barFrames, 0) << "the loop ends on a bar line";
        }
        CAlignedArray<int32_t> bars;
        ASSERT_EQ(registry.GetIntArray(section, "Markers1", bars), 1);
        ASSERT_GT(bars.GetSize(), 0);
        for (int32_t i = 0; i < bars.GetSize(); ++i) {
            // Bar lines start one bar in, not at 0: with barFrames of 1000 they are 1000, 2000,
            // 3000. One at the track's very end is not allowed.
            EXPECT_EQ(bars[i], (i + 1) * track.barFrames);
            EXPECT_LT(bars[i], track.frames);
        }
    }
}

TEST(DemoMusicTest, ATrackIsQuietStereoMusicOfItsLength) {
    const std::vector<SDemoTrackInfo> tracks = DemoMusicTracks();
    const SDemoTrackInfo* calm = FindTrack(tracks, "calm_meadow");
    ASSERT_NE(calm, nullptr);
    const std::vector<int16_t> samples = RenderDemoTrack(calm->name);
    // Two samples a frame, one for each stereo channel.
    ASSERT_EQ(samples.size(), static_cast<size_t>(calm->frames) * 2);
    int peak = 0;
    double energy = 0.0;
    for (int16_t sample : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
        // Summed as double, since two full-scale squares of about 2^30 already overflow a 32-bit
        // int.
        energy += static_cast<double>(sample) * sample;
    }
    const double rms = std::sqrt(energy / static_cast<double>(samples.size()));
    // Integer arithmetic: 98301 / 10 gives a limit of 9830.
    EXPECT_LE(peak, 32767 * 3 / 10) << "background music stays well below full scale";
    EXPECT_GT(rms, 500.0) << "and is heard";
    // Faded in and out: no click at either end.
    EXPECT_LT(std::abs(samples.front()), 100);
    EXPECT_LT(std::abs(samples.back()), 100);
    EXPECT_TRUE(RenderDemoTrack("no such track").empty());
}

} // namespace
