#include "environment/Terrain.h"

#include "audio/SoundManager.h"
#include "tests/environment/TerrainTestZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// A sound manager that notes what the terrain plays and knows the files it is told of.
class CAmbientSoundManager : public CSoundManager {
public:
    int32_t PlaySound(SSoundParams params) override {
        loops.push_back(params);
        playing.insert(nextHandle);
        return nextHandle++;
    }
    int32_t PlaySound3D(SSound3DParams params) override {
        shots.push_back(params);
        return nextHandle++;
    }
    int32_t StopSound(int32_t handle) override {
        stopped.push_back(handle);
        playing.erase(handle);
        return -1;
    }
    int32_t SetSoundVolume(int32_t handle, int32_t volume, int32_t pan) override {
        volumes.push_back({handle, volume, pan});
        return 1;
    }
    bool LocateFile(const std::string& name) override { return files.count(name) != 0; }

    struct SVolume {
        int32_t handle, volume, pan;
    };
    std::set<std::string> files;
    std::vector<SSoundParams> loops;
    std::vector<SSound3DParams> shots;
    std::vector<int32_t> stopped;
    std::vector<SVolume> volumes;
    std::set<int32_t> playing;
    int32_t nextHandle = 1;
};

STerrainZone Zone(std::function<uint16_t(int32_t, int32_t)> tile) {
    STerrainZone zone;
    zone.map.sectorsX = 3;
    zone.map.sectorsY = 3;
    zone.tile = std::move(tile);
    return zone;
}

TEST(TerrainAmbient, OneKindAllAroundLoopsOneCircleSoundThatKeepsPlaying) {
    CAmbientSoundManager sound; // outlives the terrain, which stops its loops at the end
    STerrainTestZone zone;
    zone.terrain.SetSoundManager(&sound);
    ASSERT_EQ(zone.Load(Zone([](int32_t, int32_t) { return uint16_t{0}; })), 1);
    EXPECT_EQ(zone.terrain.islandName, "Ruvev");
    sound.SetListener({48.0f, 48.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    zone.terrain.UpdateAmbient();
    ASSERT_EQ(sound.loops.size(), 1u);
    const SSoundParams& loop = sound.loops[0];
    EXPECT_EQ(loop.sampleName, "ambient\\Ruvev\\Grass\\circle.wav");
    EXPECT_EQ(loop.priority, 1000);
    // 100^2 + 4 x 55.6^2 + 4 x 11.1^2 is far above 100^2: the volume stops at 100.
    EXPECT_EQ(loop.volume, 100);
    EXPECT_LE(std::abs(loop.pan), 30);
    EXPECT_TRUE(loop.loop);
    EXPECT_TRUE(loop.heightFade);
    // No "day" files: never a one-shot, however long.
    for (int32_t t = 0; t < 200; ++t)
        zone.terrain.UpdateAmbient();
    EXPECT_EQ(sound.loops.size(), 1u);
    EXPECT_TRUE(sound.shots.empty());
    EXPECT_TRUE(sound.stopped.empty());
    ASSERT_FALSE(sound.volumes.empty());
    EXPECT_EQ(sound.volumes.back().handle, 1);

    zone.terrain.StopAmbient();
    EXPECT_EQ(sound.stopped, (std::vector<int32_t>{1}));
    EXPECT_EQ(zone.terrain.options & CTerrain::kAmbientSounds, 0u);
    EXPECT_EQ(zone.terrain.circles[0].handle, -1);
}

TEST(TerrainAmbient, OneShotsComeFromTheTimeOfDaysFolderWithTheKindsChance) {
    CAmbientSoundManager sound; // outlives the terrain, which stops its loops at the end
    STerrainTestZone zone;
    sound.files = {"ambient\\Vizaz\\swamp\\day\\1.wav", "ambient\\Vizaz\\swamp\\day\\2.wav",
                   "ambient\\Vizaz\\lava\\day\\1.wav"};
    zone.terrain.SetSoundManager(&sound);
    // Swamp (cell 14) in the west column of sectors, lava (cell 13) elsewhere.
    zone.dir.WriteFile("maps/zone.mpr", BuildTerrainArchive(Zone([](int32_t c, int32_t) {
                           return static_cast<uint16_t>(c < 16 ? 14 : 13);
                       })));
    ASSERT_EQ(zone.terrain.LoadMap("zone.mpr", "vizaz", false), 1);
    EXPECT_EQ(zone.terrain.islandName, "Vizaz");
    EXPECT_EQ(zone.terrain.variantCounts[14], 2);
    EXPECT_EQ(zone.terrain.variantCounts[13], 1);
    zone.terrain.SetTimeOfDay(20.0f);
    sound.SetListener({32.0f, 48.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    constexpr int32_t kTicks = 2000;
    for (int32_t t = 0; t < kTicks; ++t)
        zone.terrain.UpdateAmbient();
    // Two kinds, each keeping its one loop.
    ASSERT_EQ(sound.loops.size(), 2u);
    // 7 in 100 per tick for swamp, none for lava.
    EXPECT_GT(sound.shots.size(), kTicks * 4 / 100);
    EXPECT_LT(sound.shots.size(), kTicks * 10 / 100);
    for (const SSound3DParams& shot : sound.shots) {
        EXPECT_TRUE(shot.sampleName == "ambient\\Vizaz\\swamp\\evening\\1.wav" ||
                    shot.sampleName == "ambient\\Vizaz\\swamp\\evening\\2.wav")
            << shot.sampleName;
        EXPECT_EQ(shot.priority, 1);
        EXPECT_EQ(shot.minRadius, 32.0f);
        EXPECT_EQ(shot.maxRadius, 48.0f);
        EXPECT_FALSE(shot.loop);
        // A west-column sector centre (16) with up to 16 units of jitter.
        EXPECT_GE(shot.position.x, 0.0f);
        EXPECT_LT(shot.position.x, 32.0f);
    }
    // Facing north, the swamp to the west is panned to one side, lava to the other.
    const auto panOf = [&](int32_t handle) {
        for (auto it = sound.volumes.rbegin(); it != sound.volumes.rend(); ++it)
            if (it->handle == handle)
                return it->pan;
        return 0;
    };
    const int32_t swampHandle = sound.loops[0].sampleName.find("swamp") != std::string::npos ? 1 : 2;
    EXPECT_LT(panOf(swampHandle) * panOf(3 - swampHandle), 0);
}

TEST(TerrainAmbient, AListenerAtTheCornerHearsOnlyTheSectorsThatExist) {
    CAmbientSoundManager sound; // outlives the terrain, which stops its loops at the end
    STerrainTestZone zone;
    zone.terrain.SetSoundManager(&sound);
    ASSERT_EQ(zone.Load(Zone([](int32_t c, int32_t r) { return static_cast<uint16_t>(c < 16 && r < 16 ? 6 : 2); })), 1);
    sound.SetListener({20.0f, 20.0f, 0.0f}, {1.0f, 0.0f, 0.0f}); // five of the nine sectors lie outside
    zone.terrain.UpdateAmbient();
    ASSERT_EQ(sound.loops.size(), 2u);
    EXPECT_EQ(sound.loops[0].sampleName, "ambient\\Ruvev\\water\\circle.wav");
    EXPECT_EQ(sound.loops[1].sampleName, "ambient\\Ruvev\\Stone\\circle.wav");
    // Walking far away: nothing is near, the loops stop.
    sound.SetListener({500.0f, 500.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    zone.terrain.UpdateAmbient();
    EXPECT_EQ(sound.stopped.size(), 2u);
    EXPECT_TRUE(sound.playing.empty());
}

TEST(TerrainAmbient, IslandsAndTimesOfDay) {
    struct SRow {
        const char* island;
        bool dungeon;
        const char* chosen;
    };
    for (const SRow& row :
         {SRow{"VUVAVOVOR", false, "Vuvavovor"}, SRow{"vizaz", true, "Dungeon"}, SRow{"elsewhere", false, "Ruvev"}}) {
        STerrainTestZone zone;
        zone.dir.WriteFile("maps/zone.mpr", BuildTerrainArchive(STerrainZone{}));
        ASSERT_EQ(zone.terrain.LoadMap("zone.mpr", row.island, row.dungeon), 1);
        EXPECT_EQ(zone.terrain.islandName, row.chosen);
    }
    struct SHour {
        float hour;
        const char* name;
    };
    for (const SHour& h : {SHour{6.0f, "day"},
                           {18.0f, "day"},
                           {18.5f, "evening"},
                           {22.0f, "night"},
                           {2.0f, "night"},
                           {2.5f, "morning"},
                           {0.0f, "night"}})
        EXPECT_STREQ(CTerrain::TimeOfDayName(h.hour), h.name) << h.hour;
}

} // namespace
