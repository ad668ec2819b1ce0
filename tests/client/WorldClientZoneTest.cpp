/*
 * Sends map packets through CWorldClient::LoadMap and checks what the zone load leaves behind:
 * terrain, sky, lights, reverb, music, zone exits and their effects. The fixture writes a small
 * zone into a temporary work folder, sets up the renderer on a recording device and names the
 * party's zone; Load then turns a packet description into bytes and feeds them to the world.
 * Refused packets are tested at LoadMap itself and once more through a logged-in link. The
 * settings, the camera and the visualizator are shared by the whole process, so the setup order
 * and the clean-up matter.
 */
#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "audio/MoviePlayer.h"
#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "core/MappedResource.h"
#include "client/Camera.h"
#include "environment/ParticleManager.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "net/DeltaStream.h"
#include "net/PacketId.h"
#include "client/PlayerClient.h"
#include "server/PlayerServer.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/RecordingSoundDevice.h"
#include "platform/Window.h"
#include "render/Texture.h"
#include "render/Visualizator3D.h"
#include "server/session/Game.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/app/LogCapture.h"
#include "tests/support/ClientTestZone.h"
#include "tests/support/LightFileWriter.h"
#include "tests/support/LocalLogin.h"
#include "tests/support/MapPacketWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaveWriter.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using ESection = CLightFileWriter::ESection;

// Heights read back from the loaded terrain are compared with the formula of the test map within
// this margin and not exactly.
constexpr float kHeightTolerance = 0.05f;

// Notes the calls of a load, and what the client world held when the sounds were stopped.
class CLoadSoundManager : public CSoundManager {
public:
    // Only this setter and the stop are noted. The other volume setters keep their base behaviour
    // and leave no entry.
    void SetSfxVolume(int32_t volume) override { calls.push_back("sfx " + std::to_string(volume)); }
    // Looks at the world at the moment of the call. This is how a test learns that the sounds stop
    // while the old objects are still there and before the new terrain comes.
    void StopAllSounds(bool /*stopStream*/) override {
        calls.push_back("stop");
        if (world) {
            objectsAtStop = world->GetObjectCount();
            terrainLoadedAtStop = world->GetTerrain()->IsLoaded();
        }
    }

    const CWorldClient* world = nullptr;
    std::vector<std::string> calls;
    // This start value and the next are the opposite of what the load test expects, so its checks
    // cannot pass if StopAllSounds was never called.
    int32_t objectsAtStop = -1;
    bool terrainLoadedAtStop = true;
};

// Takes two opposite corners and a turn in radians around the centre between them.
CZoneExit Exit(const std::string& target, float x1, float y1, float x2, float y2, float angle = 0.0f) {
    CZoneExit exit;
    exit.target = target;
    exit.x1 = x1;
    exit.y1 = y1;
    exit.x2 = x2;
    exit.y2 = y2;
    exit.angle = angle;
    return exit;
}

// A client world on its own work folder with the renderer on a recording
// device and the sky made, a zone "gz5g" on the island "Vizaz" whose map is
// "zone.mpr", and the own party standing in it.
class WorldClientZoneTest : public ::testing::Test {
protected:
    WorldClientZoneTest() {
        // The members are already built when this body runs, so savedSettings holds the values
        // from before these changes. The work folder must be set before SetUp, because Create and
        // the loads read files below it.
        CGameSettings& settings = GetGameSettings();
        settings.WorkPath = dir.Path().string() + "/";
        settings.TerrainLightingFreq = 1000;
        settings.EnableWaterWaves = 1;
        settings.EnableSelfShadowing = 1;
        settings.DefaultWindForce = 0.5f;
        settings.Audio = 1;
        settings.AudioSFX = 100;
        settings.AudioStreaming = 100;
        UseServerTestResources();
    }
    // Runs after TearDown, so the world is shut down while the test's settings still apply.
    ~WorldClientZoneTest() override { GetGameSettings() = savedSettings; }

    // The renderer has to be created before InitGraphics, which takes its device and makes the
    // sky. The recorder gets its world pointer before it is plugged in, so it can look at the
    // world from the first call on.
    void SetUp() override {
        world.Create();
        sounds.world = &world;
        world.SetSoundManager(&sounds);
        displaySettings.FullScreen = 0;
        CCamera& camera = GetCamera();
        camera.nearClipDistance = 2.0f;
        camera.farClipDistance = 100.0f;
        GetVisualizator().Create(&window, displaySettings);
        ASSERT_TRUE(GetVisualizator().IsCreated());
        world.InitGraphics(GetVisualizator().GetDevice());
        ASSERT_NE(world.GetSky(), nullptr);
        // A fixed hour of 12 lets a test compare the hour of the last lighting exactly.
        world.SetDayLength(0.0f);
        world.SetTime(12.0f);
        // The load looks up the island by the party's zone name and not by the map's file name, so
        // this has to match an entry of the zone list.
        Party().zoneName = "gz5g";
        // Drops what the setup logged, so that tests can compare the whole list.
        world.ClearDeferredCalls();
    }
    // The sound manager is unplugged before Destroy, so shutting the world down adds no calls to
    // the recorder.
    void TearDown() override {
        GetVisualizator().Destroy();
        world.SetSoundManager(nullptr);
        world.Destroy();
    }

    CParty& Party() { return world.GetOwnPlayer()->party; }
    // Goes through the packet's bytes and not through the structure, so the reading code is tested
    // too. The result is 1 for a loaded zone and 0 for a refused one.
    int Load(const SMapPacket& packet) {
        CMemoryStream bytes = MapPacket(packet);
        return world.LoadMap(bytes);
    }
    static SMapPacket Packet(std::vector<CZoneExit> exits = {}, int32_t lighting = 0) {
        SMapPacket packet;
        packet.tick = 41;
        packet.mapName = "zone.mpr";
        packet.objectName = "zone.mob";
        packet.exits = std::move(exits);
        packet.lightingMode = lighting;
        return packet;
    }
    // Position and death are set before AddObject, which uses the position to choose the grid
    // cell.
    CUnit* PlaceUnit(int32_t unitKey, float x, float y, bool dead = false) {
        auto* unit = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, unitKey));
        unit->localPosition = {x, y, 0.0f};
        unit->SetDead(dead ? 1 : 0);
        world.AddObject(unit);
        return unit;
    }
    static std::string SkyTextureName(CSky& sky) {
        return sky.GetTexture() ? sky.GetTexture()->GetName() : std::string();
    }

    // Stands first so that it copies the settings before anything else in the fixture can change
    // them.
    CGameSettings savedSettings = GetGameSettings();
    CTempDir dir;
    CClientTestZone zone{dir, "gz5g", "Vizaz", "zone"};
    // Has to be in place before SetUp creates the visualizator, and outlives it.
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings displaySettings;
    CLoadSoundManager sounds;
    // Declared last and therefore destroyed first, while the sound recorder and the zone's files
    // still exist.
    CWorldClient world;
};

// ---- The load ----

TEST_F(WorldClientZoneTest, TheServersPacketLoadsTheZoneInOrder) {
    // A unit of the old zone. It also goes into the packet below, which stores its record and its
    // look; hence one of each in the skins entry.
    const CUnit* unit = PlaceUnit(77, 5.0f, 5.0f);
    // The fixture switches both on. Switched off here, they show that the load carries the
    // settings over to the terrain's options.
    GetGameSettings().EnableWaterWaves = 0;
    GetGameSettings().EnableSelfShadowing = 0;
    SMapPacket packet = Packet({Exit("gz6g", 10.0f, 10.0f, 20.0f, 14.0f)});
    packet.units.AddUnit(*unit);
    const std::string skins = "ComposeUnitSkins " + std::to_string(packet.units.GetUnits().size()) + " " +
                              std::to_string(packet.units.GetLooks().size());
    // An effect nobody else holds goes with the old zone; one a caller keeps stays.
    CParticleManager& particles = *world.GetParticles();
    CParticle* loose = particles.CreateParticle(8193);
    loose->StopEmission();
    // The keys are noted before the load, because the loose effect may no longer exist afterwards
    // and its pointer could not be used.
    const int32_t looseKey = loose->GetKey();
    CParticle* kept = particles.CreateParticle(8193);
    kept->StopEmission();
    // This hold is what saves the effect: the load drops the ones that nobody else holds.
    ++kept->refCount;
    const int32_t keptKey = kept->GetKey();
    ASSERT_EQ(Load(packet), 1);

    // What had to go first went before the new zone came.
    EXPECT_EQ(sounds.calls, (std::vector<std::string>{"sfx 0", "stop"}));
    // One object still there and no terrain yet: the sounds stop before the old zone is taken
    // down.
    EXPECT_EQ(sounds.objectsAtStop, 1);
    EXPECT_FALSE(sounds.terrainLoadedAtStop);
    EXPECT_EQ(world.GetObjectCount(), 0);
    EXPECT_EQ(world.GetDeferredCalls(), (std::vector<std::string>{"OnNetworkZoneLoaded", skins}));
    EXPECT_EQ(skins, "ComposeUnitSkins 1 1");
    // The world takes over the server's tick from the packet, so both count from the same number.
    EXPECT_EQ(world.tickCounter, 41);
    EXPECT_EQ(world.GetZone().mapName, "zone.mpr");
    // The zone list spells it "Vizaz"; the world keeps the name in lower case.
    EXPECT_EQ(world.GetIslandName(), "vizaz");

    // The terrain holds the map's heights and its lake.
    CTerrain& terrain = *world.GetTerrain();
    ASSERT_TRUE(terrain.IsLoaded());
    // The map rises by 0.25 along x and 0.125 along y: (10, 20) gives 2.5 + 2.5 = 5, and (60, 40)
    // gives 15 + 5 = 20.
    EXPECT_NEAR(world.GetTerrainHeight(10.0f, 20.0f), 0.25f * 10.0f + 0.125f * 20.0f, kHeightTolerance);
    EXPECT_NEAR(world.GetTerrainHeight(60.0f, 40.0f), 0.25f * 60.0f + 0.125f * 40.0f, kHeightTolerance);
    // The ground at (48, 16) would be 12 + 2 = 14. The surface is at 20, which is the water of the
    // lake above it.
    EXPECT_NEAR(world.GetSurfaceHeight(48.0f, 16.0f), 20.0f, kHeightTolerance);
    EXPECT_EQ(world.GetObjectGrid().GetWidth(), 4u);
    EXPECT_EQ(world.GetObjectGrid().GetHeight(), 4u);
    EXPECT_EQ(world.GetEffectGrid().GetWidth(), 4u);
    EXPECT_EQ(terrain.options & (CTerrain::kWaterWaves | CTerrain::kSelfShadowing), 0u);
    // The setting is in milliseconds and a tick takes 66 of them, so whole-number division gives
    // 15 ticks.
    EXPECT_EQ(terrain.relightInterval, 1000 / 66);
    // Lit at once for the hour of the new zone.
    EXPECT_NE(terrain.sunLight, nullptr);
    EXPECT_FLOAT_EQ(world.GetLastLitHour(), 12.0f);
    // The waves start from the default wind force that the fixture put into the settings.
    EXPECT_FLOAT_EQ(terrain.waveLevel, 0.5f);

    ASSERT_NE(world.GetMusic()->GetZoneTheme(), nullptr);
    EXPECT_EQ(world.GetMusic()->GetZoneTheme()->name, "vizaz");
    EXPECT_EQ(world.GetMusic()->GetZoneTheme()->dungeon, 0);
    EXPECT_EQ(GetLoadingProgressFrame(), -1);
    ASSERT_EQ(world.GetZoneExitEffects().size(), 1u);
    EXPECT_FALSE(particles.HoldsEffect(looseKey));
    EXPECT_TRUE(particles.HoldsEffect(keptKey));
    EXPECT_TRUE(particles.HoldsEffect(world.GetZoneExitEffects()[0]->GetKey())) << "the exit effect survives the load";
    // Gives back the hold taken before the load.
    kept->Release();
}

// The camera keeps its focus on the loaded map and samples its ground.
TEST_F(WorldClientZoneTest, TheCameraLearnsTheExtentOfTheLoadedMap) {
    CCamera camera;
    camera.SetClientWorld(&world);
    world.SetCamera(&camera);
    ASSERT_EQ(Load(Packet()), 1);
    EXPECT_TRUE(camera.HasGround());
    const CTerrain& terrain = *world.GetTerrain();
    // Scrolled far past two edges, the focus stops on the last unit of the map.
    camera.focus = {10.0f, 10.0f, 0.0f};
    // At ten thousand units a second, one second of scrolling would leave the map on both axes.
    // The focus has to stop at sizeX - 1 on one and at 0 on the other.
    camera.scrollVelocity = camera.requestedScrollVelocity = {1.0e4f, -1.0e4f, 0.0f};
    camera.Update(1.0f);
    EXPECT_EQ(camera.focus.x, terrain.sizeX - 1.0f);
    EXPECT_EQ(camera.focus.y, 0.0f);
    // The camera is a local, so the world has to forget it before the test ends.
    world.SetCamera(nullptr);
}

struct SLightingRow {
    const char* name;
    int32_t lighting;
    const char* sky;
    bool turns;
    // The sound manager's reverb after the load, from (0.5, 0.2, 2.0) before it.
    std::array<float, 3> reverb;
    // The light file the zone reads; its sun at midnight tells it was read.
    const char* lightFile;
};

// Runs the same load twice, once for an open zone and once for a cave; the packet's lighting mode
// is all that tells them apart.
class WorldClientZoneLightingTest : public WorldClientZoneTest, public ::testing::WithParamInterface<SLightingRow> {};

TEST_P(WorldClientZoneLightingTest, CaveOrOpenChoosesSkyLightsReverbAndWaves) {
    const SLightingRow& row = GetParam();
    // Off in the settings, so waves in the cave can come only from the load's own rule for caves.
    GetGameSettings().EnableWaterWaves = 0;
    // Written before the load that reads it. The red value of 51 for hour 0 comes back as 51 / 255
    // = 0.2 in the sun table, which shows that the right one of the two files was opened.
    CLightFileWriter().Set(ESection::Sunlight, 0, 51, 102, 153).WriteFile(dir.Path() / "config" / row.lightFile);
    // Values that match neither result in full. The open zone changes only the first to 0 and
    // keeps 0.2 and 2.0; the cave replaces all three.
    sounds.SetReverb(0.5f, 0.2f, 2.0f);
    ASSERT_EQ(Load(Packet({}, row.lighting)), 1);

    EXPECT_EQ(SkyTextureName(*world.GetSky()), row.sky);
    EXPECT_EQ(world.GetSky()->rotate, row.turns);
    const float* reverb = sounds.GetReverb();
    EXPECT_EQ((std::array<float, 3>{reverb[0], reverb[1], reverb[2]}), row.reverb);
    EXPECT_FLOAT_EQ(world.GetSunTable()[0][0], 51.0f / 255.0f);
    // A cave's water always moves.
    EXPECT_EQ((world.GetTerrain()->options & CTerrain::kWaterWaves) != 0, row.lighting == 1);
    ASSERT_NE(world.GetMusic()->GetZoneTheme(), nullptr);
    EXPECT_EQ(world.GetMusic()->GetZoneTheme()->dungeon, row.lighting == 1 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, WorldClientZoneLightingTest,
    ::testing::Values(SLightingRow{"Open", 0, "Sky00", true, {0.0f, 0.2f, 2.0f}, "LightsVizaz.ini"},
                      SLightingRow{"Cave", 1, "Sky01", false, {0.3f, 1.0f, 3.0f}, "LightsCaveVizaz.ini"}),
    [](const ::testing::TestParamInfo<SLightingRow>& row) { return std::string(row.param.name); });

TEST_F(WorldClientZoneTest, AZoneWithoutAnIslandIsRuvevAndTheLastZonePlaysTheFinalTheme) {
    CClientTestZone unplaced{dir, "gz9g", "", "zone9"};
    CClientTestZone last{dir, "gz20g", "Vuvavovor", "zone20"};
    struct SRow {
        const char* partyZone;
        const char* map;
        const char* island;
        const char* theme;
    };
    // The second row pairs a party zone that is not in the list with a map that is: the zone
    // loads, but its island falls back to "ruvev". In the last row the island keeps its own name
    // while the music plays "final".
    const SRow rows[] = {
        {"gz9g", "zone9", "ruvev", "ruvev"},
        {"nowhere", "zone", "ruvev", "ruvev"},
        {"gz20g", "zone20", "vuvavovor", "final"},
    };
    // The three zones are loaded one after another into the same world, so each result also has to
    // replace the one before it.
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.partyZone);
        Party().zoneName = row.partyZone;
        SMapPacket packet = Packet();
        packet.mapName = std::string(row.map) + ".mpr";
        packet.objectName = std::string(row.map) + ".mob";
        ASSERT_EQ(Load(packet), 1);
        EXPECT_EQ(world.GetIslandName(), row.island);
        ASSERT_NE(world.GetMusic()->GetZoneTheme(), nullptr);
        EXPECT_EQ(world.GetMusic()->GetZoneTheme()->name, row.theme);
    }
}

TEST_F(WorldClientZoneTest, WithoutAudioNeitherReverbNorMusicIsTouched) {
    GetGameSettings().Audio = 0;
    sounds.SetReverb(0.5f, 0.2f, 2.0f);
    // A cave, which would set the first reverb value to 0.3 if audio were on. It stays at 0.5, and
    // no theme is chosen.
    ASSERT_EQ(Load(Packet({}, 1)), 1);
    EXPECT_EQ(world.GetDeferredCalls(), (std::vector<std::string>{"OnNetworkZoneLoaded", "ComposeUnitSkins 0 0"}));
    EXPECT_EQ(sounds.GetReverb()[0], 0.5f);
    EXPECT_EQ(world.GetMusic()->GetZoneTheme(), nullptr);
}

// What the sound output is told: a sample started in a cave carries the
// cave's echo, one started after the party left for the open air none.
TEST_F(WorldClientZoneTest, SoundsStartedInACaveEchoAndOutsideDoNot) {
    auto output = std::make_unique<platform::CRecordingSoundDevice>();
    // Taken before the pointer is moved into the sound manager, which owns the device from then
    // on.
    platform::CRecordingSoundDevice& device = *output;
    ASSERT_TRUE(sounds.OpenDriver(std::move(output), true));
    CResourceArchiveWriter samples;
    // 2205 samples at 22050 a second make a tone of a tenth of a second.
    samples.Add("drip.wav", WavePcm16Bytes(ToneSamples(2205, 1, 22050, 440.0), 1, 22050));
    std::vector<std::byte> image = samples.Build();
    auto archive = std::make_unique<CMappedResource>();
    archive->AttachMemory(image, "sfx.res");
    ASSERT_TRUE(sounds.AttachArchive(std::move(archive)));
    // Starts the sample and reads what the device was told for it. The channel's distance from
    // channel 0 gives the index of the device's voice. If no channel was found the check fails,
    // and voice 0 is read so that the index stays valid.
    const auto play = [&] {
        SSoundParams drip;
        drip.sampleName = "drip.wav";
        const CSoundManager::SChannel* channel = sounds.FindChannel(sounds.PlaySound(drip));
        EXPECT_NE(channel, nullptr);
        const auto& voice = device.voices[static_cast<size_t>(channel ? channel - &sounds.GetChannel(0) : 0)];
        return std::array<float, 3>{voice.reverb[0], voice.reverb[1], voice.reverb[2]};
    };

    ASSERT_EQ(Load(Packet({}, 1)), 1);
    EXPECT_EQ(play(), (std::array<float, 3>{0.3f, 1.0f, 3.0f}));
    ASSERT_EQ(Load(Packet({}, 0)), 1);
    // Only the first value is compared, because an open zone leaves the other two as the cave set
    // them.
    EXPECT_EQ(play()[0], 0.0f);
    // The archive was attached to the image, a local of this test, while the sound manager lives
    // longer. It has to drop the archive before the image goes.
    sounds.ClearArchives();
}

// ---- Refused packets ----

struct SRefusedRow {
    const char* name;
    const char* map;
    const char* object;
};

// Runs one refused pair of file names per row; the zones they need are set up in the test body.
class WorldClientZoneRefusedTest : public WorldClientZoneTest, public ::testing::WithParamInterface<SRefusedRow> {};

// A peer names the files: only a zone of the list, under the maps folder and present, is loaded.
TEST_P(WorldClientZoneRefusedTest, IsLoggedAndChangesNothing) {
    // On the zone list, but without a map file: the last argument keeps the helper from writing
    // one. The row MapMissing uses it.
    CClientTestZone missing{dir, "gz7g", "Vizaz", "gone", false};
    // An archive without a terrain map in it.
    CResourceArchiveWriter noMap;
    // An archive that can be opened but has no terrain in it, so the names pass and the failure
    // comes later, from the terrain.
    noMap.Add("readme.txt", std::string_view("no map here"));
    dir.WriteFile("maps/broken.mpr", noMap.Build());
    CClientTestZone broken{dir, "gz8g", "Vizaz", "broken", false};
    // Something of the old zone, to see whether a refusal leaves it alone.
    PlaceUnit(77, 5.0f, 5.0f);
    CLogCapture log;
    SetLogFilter(LogCategoryNet);
    SMapPacket packet = Packet({Exit("gz6g", 0.0f, 0.0f, 4.0f, 4.0f)});
    packet.mapName = GetParam().map;
    packet.objectName = GetParam().object;

    EXPECT_EQ(Load(packet), 0);
    EXPECT_TRUE(std::any_of(log.received.begin(), log.received.end(), [](const std::string& line) {
        return line.find("Zone data refused: ") != std::string::npos;
    }));
    // The other rows are refused by name or for a missing file, before the old zone is touched.
    // This one fails inside the load, when the old zone may already be gone, so those checks are
    // left out for it.
    if (std::string(GetParam().name) != "TerrainRefusesTheMap") {
        // Nothing of the old zone went and nothing of the new one came.
        EXPECT_EQ(world.GetObjectCount(), 1);
        EXPECT_TRUE(sounds.calls.empty());
        EXPECT_TRUE(world.GetDeferredCalls().empty());
        EXPECT_EQ(world.GetZone().mapName, "");
    }
    // No zone was loaded before, so this has to be false in every row, also in the one where the
    // load had begun.
    EXPECT_FALSE(world.GetTerrain()->IsLoaded());
    EXPECT_TRUE(GetWorldServer().GetMapFile().empty());
}

// The rows cover drives, rooted paths, folders above and below, names outside the list, and a map
// paired with another zone's object file. Both names have to come from the same entry of the list.
INSTANTIATE_TEST_SUITE_P(Names, WorldClientZoneRefusedTest,
                         ::testing::Values(SRefusedRow{"DriveAndFolder", "C:\\maps\\zone.mpr", "zone.mob"},
                                           SRefusedRow{"DriveOnly", "C:zone.mpr", "zone.mob"},
                                           SRefusedRow{"WayUp", "..\\maps\\zone.mpr", "zone.mob"},
                                           SRefusedRow{"Subfolder", "sub\\zone.mpr", "zone.mob"},
                                           SRefusedRow{"RootedPath", "/zone.mpr", "zone.mob"},
                                           SRefusedRow{"ObjectFileLeaves", "zone.mpr", "..\\zone.mob"},
                                           SRefusedRow{"NotInTheZoneList", "other.mpr", "other.mob"},
                                           SRefusedRow{"ObjectFileOfAnotherZone", "zone.mpr", "other.mob"},
                                           SRefusedRow{"MapMissing", "gone.mpr", "gone.mob"},
                                           SRefusedRow{"TerrainRefusesTheMap", "broken.mpr", "broken.mob"}),
                         [](const ::testing::TestParamInfo<SRefusedRow>& row) { return std::string(row.param.name); });

TEST_F(WorldClientZoneTest, ACutPacketIsRefused) {
    CMemoryStream whole = MapPacket(Packet({Exit("gz6g", 0.0f, 0.0f, 4.0f, 4.0f)}));
    // From nothing at all to one byte short. Even the last byte counts: a packet is taken whole or
    // not at all.
    for (int32_t length : {0, 3, 12, 30, 60, whole.GetLength() - 1}) {
        SCOPED_TRACE(length);
        CMemoryStream cut;
        cut.Write(whole.GetBuffer(), length);
        // Writing leaves the position at the end, so the reader has to be set back to the start.
        cut.Seek(0);
        EXPECT_EQ(world.LoadMap(cut), 0);
        EXPECT_TRUE(world.GetDeferredCalls().empty());
    }
}

// ---- Zone exits ----

TEST_F(WorldClientZoneTest, FindZoneExitAtTakesTheFirstUsableExitWithItsCorners) {
    // The exits overlap on purpose. The index counts unusable exits too, so the third exit is
    // number 2 even though number 0 is passed over.
    ASSERT_EQ(Load(Packet({Exit("none", 0.0f, 0.0f, 10.0f, 10.0f), Exit("None", 5.0f, 5.0f, 15.0f, 15.0f),
                           Exit("gz6g", 0.0f, 0.0f, 20.0f, 20.0f),
                           Exit("gz2g", 30.0f, 30.0f, 50.0f, 34.0f, std::numbers::pi_v<float> / 2.0f)})),
              1);
    struct SRow {
        float x, y;
        bool found;
        int32_t index;
    };
    // Exit 3 has its centre at (40, 32) and half extents of 10 and 2. A quarter turn swaps them,
    // so it covers 38 to 42 in x and 22 to 42 in y: (40, 41) is inside, while (49, 32), inside the
    // unturned area, is not.
    const SRow rows[] = {
        {1.0f, 1.0f, true, 2},   // "none" is passed over
        {5.0f, 5.0f, true, 1},   // "None" is another name: a usable exit, and its corner counts
        {20.0f, 20.0f, true, 2}, // corner of an unturned exit
        {20.01f, 20.0f, false, -1}, {40.0f, 41.0f, true, 3}, // the turned exit stands along y
        {49.0f, 32.0f, false, -1},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + ", " + std::to_string(row.y));
        // Stays at -1 when no exit is found, as the search writes the index only on success.
        int32_t index = -1;
        EXPECT_EQ(world.FindZoneExitAt({row.x, row.y, 0.0f}, &index), row.found);
        EXPECT_EQ(index, row.index);
    }
    // The middle of the corners: (30 + 50) / 2 = 40 and (30 + 34) / 2 = 32. The turn does not move
    // it, and an index past the end gives 0.
    const CVector3 centre = world.GetZoneExitCenter(3);
    EXPECT_FLOAT_EQ(centre.x, 40.0f);
    EXPECT_FLOAT_EQ(centre.y, 32.0f);
    EXPECT_FLOAT_EQ(world.GetZoneExitCenter(9).x, 0.0f);
}

TEST_F(WorldClientZoneTest, GetUnitsInZoneExitNeedsEveryLivingUnitInThatExit) {
    ASSERT_EQ(Load(Packet({Exit("gz6g", 0.0f, 0.0f, 10.0f, 10.0f), Exit("None", 20.0f, 0.0f, 30.0f, 10.0f),
                           Exit("none", 40.0f, 0.0f, 50.0f, 10.0f)})),
              1);
    // Units 1 and 2 stand in exit 0, unit 3 in exit 1 and unit 5 in exit 2, whose name rules it
    // out. Unit 4 is dead and far from them all.
    PlaceUnit(1, 2.0f, 2.0f);
    PlaceUnit(2, 8.0f, 8.0f);
    PlaceUnit(3, 25.0f, 5.0f);
    PlaceUnit(4, 60.0f, 60.0f, true);
    PlaceUnit(5, 45.0f, 5.0f);
    struct SRow {
        const char* what;
        std::vector<int32_t> unitKeys;
        int32_t exit;
        bool all;
        size_t collected;
    };
    // Dead and missing members are passed over, but at least one living unit is needed. A false
    // result can still leave members in the list: with {1, 2, 5} the first two are collected
    // before unit 5 fails.
    const SRow rows[] = {
        {"two living units in the exit, a dead one and a missing one away", {1, 4, 2, 99}, 0, true, 2},
        {"only a dead unit", {4}, 0, false, 0},
        {"one living unit outside every exit", {1, 2, 5}, 0, false, 2},
        {"one in another exit", {1, 3}, 0, false, 1},
        {"the exit named None counts", {3}, 1, true, 1},
        {"an exit named none is never stood in", {5}, 2, false, 0},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<CPartyMember> members(row.unitKeys.size());
        for (size_t i = 0; i < members.size(); ++i)
            members[i].unitKey = row.unitKeys[i];
        // Starts with an old entry, so the sizes also prove that the call empties the list first.
        std::vector<const CPartyMember*> out{&members[0]};
        EXPECT_EQ(world.GetUnitsInZoneExit(members, row.exit, out), row.all);
        EXPECT_EQ(out.size(), row.collected);
    }
}

TEST_F(WorldClientZoneTest, ExitEffectsMarkUsableExitsAndFollowThePartysValues) {
    const float angle = 0.5f;
    // The party's values use "z." and the exit's target as the key. They are set before the load,
    // because the effects are made during it and read them then.
    Party().values.Set("z.gz2g", 1.0f);
    Party().values.Set("z.gz3g", 2.0f);
    ASSERT_EQ(Load(Packet({Exit("gz2g", 10.0f, 20.0f, 30.0f, 24.0f, angle), Exit("None", 0.0f, 0.0f, 4.0f, 4.0f),
                           Exit("gz3g", 40.0f, 40.0f, 44.0f, 48.0f)})),
              1);
    const std::vector<CParticle*>& effects = world.GetZoneExitEffects();
    ASSERT_EQ(effects.size(), 3u);
    // The list runs parallel to the exits, with null where there is no effect. "None" gets none
    // here, although FindZoneExitAt accepts it as an exit.
    EXPECT_EQ(effects[1], nullptr);
    EXPECT_EQ(world.GetParticles()->GetEffectCount(), 2);
    const CParticle& first = *effects[0];
    EXPECT_EQ(first.GetKind(), CWorldClient::kZoneExitEffectKind);
    // The effect stands in the middle of its exit: (10 + 30) / 2 = 20 and (20 + 24) / 2 = 22.
    EXPECT_FLOAT_EQ(first.localPosition.x, 20.0f);
    EXPECT_FLOAT_EQ(first.localPosition.y, 22.0f);
    EXPECT_FLOAT_EQ(first.localPosition.z, 0.0f);
    EXPECT_EQ(first.GetCarrier(), nullptr);
    // Half extents and the turn of the shimmering area.
    EXPECT_FLOAT_EQ(first.paramD, 10.0f);
    EXPECT_FLOAT_EQ(first.paramE, 2.0f);
    EXPECT_FLOAT_EQ(first.paramF, std::cos(angle));
    EXPECT_FLOAT_EQ(first.paramG, std::sin(angle));
    // Warmed up before the zone shows: sprites are already out.
    EXPECT_GT(first.GetSpriteCount(), 0);
    EXPECT_EQ(first.target.x, 1.0f);
    EXPECT_EQ(first.target.y, 0.0f);
    // Only exactly 1 opens the way.
    EXPECT_EQ(effects[2]->target.x, 0.0f);

    // The two values are swapped, but the effects do not watch them; they follow at the next
    // ApplyLighting.
    Party().values.Set("z.gz2g", 0.0f);
    Party().values.Set("z.gz3g", 1.0f);
    world.SetTime(13.5f);
    world.ApplyLighting();
    EXPECT_EQ(effects[0]->target.x, 0.0f);
    EXPECT_EQ(effects[2]->target.x, 1.0f);

    // The next zone makes its own effects.
    ASSERT_EQ(Load(Packet({Exit("none", 0.0f, 0.0f, 4.0f, 4.0f)})), 1);
    // One entry for the new zone's single exit, and no effect left over from the old zone.
    EXPECT_EQ(world.GetZoneExitEffects(), std::vector<CParticle*>{nullptr});
    EXPECT_EQ(world.GetParticles()->GetEffectCount(), 0);
}

// Makes every particle kind but the zone exits' shimmer.
class CNoExitShimmer : public CParticleManager {
public:
    // Returns null for this one kind and leaves the others to the base, so the rest of the load
    // finds its effects as usual.
    CBaseObject* CreateInstant(ETypeID kindCode) override {
        return kindCode == CWorldClient::kZoneExitEffectKind ? nullptr : CParticleManager::CreateInstant(kindCode);
    }
};

TEST_F(WorldClientZoneTest, AnExitWhoseEffectCannotBeMadeWorksWithoutIt) {
    // Put in before the load, since that is when the exit effects are made. The world takes
    // ownership of the new manager.
    world.SetParticleManager(std::make_unique<CNoExitShimmer>());
    Party().values.Set("z.gz2g", 1.0f);
    ASSERT_EQ(Load(Packet({Exit("gz2g", 10.0f, 20.0f, 30.0f, 24.0f), Exit("gz3g", 40.0f, 40.0f, 44.0f, 48.0f)})), 1);
    // The list still has one entry per exit, so the indices agree. Code that walks it has to
    // expect null.
    EXPECT_EQ(world.GetZoneExitEffects(), (std::vector<CParticle*>{nullptr, nullptr}));
    EXPECT_EQ(world.GetParticles()->GetEffectCount(), 0);
    int32_t index = -1;
    // The middle of the second exit. The search uses the exits themselves and not the effects.
    EXPECT_TRUE(world.FindZoneExitAt({42.0f, 44.0f, 0.0f}, &index));
    EXPECT_EQ(index, 1);
    // Relighting follows the party's values into the effects: there are none to follow.
    world.SetTime(13.5f);
    world.ApplyLighting();
    EXPECT_EQ(world.GetZoneExitEffects(), (std::vector<CParticle*>{nullptr, nullptr}));
}

// ---- Through the own player's link ----

TEST(WorldClientZoneLinkTest, ARefusedZoneDropsTheLinkAndGoesBackToTheMainMenu) {
    // A copy of the settings, as this test runs without the fixture and has to restore them
    // itself.
    CGameSettings saved = GetGameSettings();
    CTempDir work;
    GetGameSettings().WorkPath = work.Path().string() + "/";
    CWorldServer server;
    CWorldClient client;
    // The session hears of the refused zone through the client world's hooks.
    GetGame().AttachClientWorld();
    // Joins the two worlds with a real login in this process, so the packet below takes the path
    // of an ordinary server record.
    ASSERT_TRUE(LogInLocally(client, server));
    CLogCapture log;
    SetLogFilter(LogCategoryNet);
    CMemoryStream body = MapPacket([] {
        SMapPacket packet;
        packet.mapName = "C:\\elsewhere\\zone.mpr";
        packet.objectName = "zone.mob";
        return packet;
    }());
    CMemoryStream record;
    // Wraps the map packet as a stream of its own inside the record.
    ASSERT_TRUE(WriteSubStream(record, body));
    std::vector<CPlayer*> players = server.CollectPlayers();
    ASSERT_EQ(players.size(), 1u);
    CPlayerServer* serverEnd = players[0]->GetServerEnd();
    // The record byte has to come before the body, since the client reads it first to choose how
    // to read the rest.
    serverEnd->GetOutgoing().WriteUInt8(RecordZoneData);
    serverEnd->GetOutgoing().Write(record.GetBuffer(), record.GetLength());
    serverEnd->Send();
    // One tick reads the packet, refuses the zone and gives up the link, which is why the result
    // is 0.
    EXPECT_EQ(client.Segment(), 0);

    EXPECT_EQ(client.GetOwnPlayer()->GetLink(), nullptr);
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestMainMenu);
    EXPECT_TRUE(std::any_of(log.received.begin(), log.received.end(), [](const std::string& line) {
        return line.find("Zone could not be loaded") != std::string::npos;
    }));
    EXPECT_TRUE(GetWorldServer().GetMapFile().empty());
    // The hooks belong to the class and not to this client, so they would outlive it and lead
    // later tests into this session.
    CWorldClient::SetSessionHooks({});
    // The client goes first, while the server it was linked to still exists.
    client.Destroy();
    server.Destroy();
    GetGameSettings() = saved;
}

} // namespace
