// Zone loading and the world saves: a zone built from its files, the same
// object file loaded again, further map-object files, names that must stay
// under the maps folder, and saves written and read back at every version
// the reader accepts, including saves it must refuse without leaving half a
// world behind.

#include "server/WorldServer.h"

#include "core/ChunkFile.h"
#include "core/ChunkStream.h"
#include "core/Descrambler.h"
#include "items/EffectParticle.h"
#include "items/EffectSound.h"
#include "items/EffectManager.h"
#include "items/SpellVisual.h"
#include "net/MemoryStream.h"
#include "server/Player.h"
#include "server/SaveBlock.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreesZoneWriter.h"
#include "models/FigureManager.h"
#include "tests/support/WorldSaveWriter.h"
#include "tools/DemoZone.h"
#include "tools/DemoModels.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A unit from the demo's own map-object file. Loads treat such a unit differently from one made
// while the game ran, as UnitsOnCellsTheMapRefusesAreMovedOrDeleted shows.
constexpr int32_t kDemoGuard = 1;
// The demo's pond, where no walker can stand.
const CVector3 kPond{55.0f, 64.0f, 0.0f};
// Open ground, away from the pond and from the row of trees BuildStaticsZone plants at y 90, so an
// object moved here is clearly not where its file put it.
const CVector3 kMeadow{20.0f, 20.0f, 0.0f};

// A map-object file of two static trees (no name: they freeze) and a named,
// active one.
std::vector<std::byte> BuildStaticsZone() {
    // The key sets the place along x: 20 + 6 * key puts tree 5 at 50, tree 6 at 56 and tree 7 at
    // 62, all at y 90.
    std::vector<SZoneTree> trees;
    for (const auto& [key, name] : {std::pair<int32_t, const char*>{5, ""}, {6, ""}, {7, "speaking oak"}})
        trees.push_back({key, name, {20.0f + static_cast<float>(key) * 6.0f, 90.0f, 0.0f}});
    return BuildTreesZone(trees);
}

// Compares exactly, without a tolerance: a position has to come back from a save as the same float
// values, not merely close ones.
bool Same(const CVector3& a, const CVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Overwrites four bytes in place, so the length and what follows keep their offsets. The caller
// must see to it that at + 4 does not pass the end, since nothing is checked here.
void PutInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// What a load must give back of the world that was saved.
struct SZoneView {
    // Placed objects by key. A std::map, so two worlds compare alike whatever order their own
    // containers walk in.
    std::map<int32_t, CVector3> positions;
    // Keys in the order the world walks its frozen objects. The views are compared as vectors, so
    // a changed order counts as a difference too.
    std::vector<int32_t> frozen;
    int32_t tick = 0;
    float hour = 0.0f;
    // Day length, ramps and loaded files depend on the version of the save. ExpectSameZone leaves
    // them out, and each test checks them itself.
    float dayLength = 0.0f;
    int32_t weather = 0, sky = 0, precipitation = 0;
    std::vector<CValueRamps::SEntry> ramps;
    std::vector<std::string> loadedFiles;
    // Tick and x of alarm slot 2, the one Play sets off.
    int32_t alarmTick = 0;
    float alarmX = 0.0f;
    std::string zone, map, objects;
};

// Takes copies of the values and keeps no pointer into the world, so a view taken before a save
// stays usable after that world is pruned, replaced or destroyed.
SZoneView View(CWorldServer& world) {
    SZoneView view;
    for (const auto& [key, object] : world.GetPlacedObjects())
        view.positions[key] = object->localPosition;
    for (const auto& [key, object] : world.GetFrozenStaticObjects())
        view.frozen.push_back(key);
    view.tick = world.tickCounter;
    world.GetTime(view.hour, view.dayLength);
    view.weather = world.GetWeatherKind();
    view.sky = world.GetSkyKind();
    view.precipitation = world.GetPrecipitationState();
    view.ramps = world.GetValueRamps().GetEntries();
    view.loadedFiles = world.GetLoadedObjectFiles();
    view.alarmTick = world.alarms[2].tick;
    view.alarmX = world.alarms[2].x;
    view.zone = world.GetZoneName();
    view.map = world.GetMapFile();
    view.objects = world.GetObjectFile();
    return view;
}

// Builds the demo zone from real files in a temporary folder for each test, since names are
// resolved through the global WorkPath and ResourcesPath. Tests save the fixture's world and load
// the bytes into further worlds from FreshWorld, or back into the same one, then compare the two
// through View.
class WorldSaveTest : public UnitServerTest {
protected:
    // The order matters: the graph is built from the map file and the resource folder, so the map
    // and aiinfo.res are written before it. The models are attached before NewZone, which makes
    // the objects that stand on them.
    void SetUp() override {
        UnitServerTest::SetUp();
        const auto map = dir.WriteFile("maps/demo.mpr", BuildDemoMap());
        dir.WriteFile("res/aiinfo.res", BuildDemoAIInfo());
        dir.WriteFile("maps/demo.grp", BuildAIGraphFile(map, dir.Path() / "res"));
        dir.WriteFile("maps/demo.mob", BuildDemoZone());
        // Both paths are globals that outlive the test. They are kept here, before UsePaths
        // overwrites them, and TearDown puts them back even when the assertion on NewZone fails,
        // because gtest still runs TearDown then.
        savedWork = WorkPath;
        savedResources = ResourcesPath;
        UsePaths();
        // The demo zone's objects stand on the demo models.
        AttachDemoModels(world, dir.Path() / "res");
        ASSERT_TRUE(world.NewZone("demo.mpr", "demo.mob", "demo"));
    }
    void TearDown() override {
        WorkPath = savedWork;
        ResourcesPath = savedResources;
        UnitServerTest::TearDown();
    }
    // Zone names resolve under the test folder (a world's Create copies the
    // settings' paths, so this follows every Create).
    void UsePaths() {
        // The closing slash is needed, because the maps folder and the file name are joined
        // directly behind WorkPath: "game\" and "demo.mpr" resolve to "game\maps\demo.mpr".
        WorkPath = dir.Path().string() + "/";
        ResourcesPath = (dir.Path() / "res").string() + "/";
    }
    // A world as a saved game is loaded into: created, with the players given.
    std::unique_ptr<CUnitTestWorld> FreshWorld(std::initializer_list<int32_t> players) {
        // Create comes first, as it resets the paths that UsePaths then sets again. The models are
        // attached and the players added before the caller loads, because a load fills in players
        // that are present and drops the blocks of the others.
        auto fresh = std::make_unique<CUnitTestWorld>();
        fresh->Create();
        // SetUp attached the models to the fixture's world; a new world has a figure manager of
        // its own and must be given the resource again.
        fresh->GetFigureManager()->AttachResource((dir.Path() / "res" / "figures.res").string());
        UsePaths();
        // An empty list leaves the world without players, which the tests that look only at
        // effects or units use.
        for (const int32_t number : players)
            fresh->AddPlayer(number);
        return fresh;
    }
    // The demo world with state of every kind a save keeps.
    void Play() {
        // The steps run before the settings below are made, so that clock, weather and sky still
        // hold the values given here when the save is written.
        PlaceUnit(dynamic_cast<CUnit*>(world.GetUnitById(kDemoGuard)), {30.0f, 31.0f, 0.0f});
        for (int i = 0; i < 5; ++i)
            world.Segment();
        // The fraction is deliberate: saves before version 76 keep a whole number, so 2.5 comes
        // back as 2 from them and shows which form was read.
        world.SetDayLength(2.5f);
        world.SetTime(13.5f);
        world.SetWeatherKind(WeatherSnow);
        world.SetSkyKind(SkyCave);
        world.SetPrecipitation(PrecipitationSnow, CWorldServer::kSnowIntensity);
        world.InvokeAlarm(2, {40.0f, 41.0f, 0.0f}, true);
        world.GetValueRamps().Set(7, 3.0f, 50);
        // The zone's objects already exist, so this makes none of them twice; it puts the name
        // "demo.mob" into the list of loaded files, which gives the save an entry to carry.
        ASSERT_TRUE(world.LoadMap("demo.mob"));
    }
    // Casts running as the zone loads (a torch burning at ground level lights
    // a campfire). The tests of the zone's own effects end them and take out
    // what they showed, keeping the zone's light, ambient set and smoke.
    void EndRunningCasts() {
        // Steps each cast directly, not through world.Segment, so the casts finish while the rest
        // of the world does not move on by a tick.
        for (const CRefPtr<CSpellVisual>& cast : world.GetSpellVisuals()) {
            cast->state = CSpellVisual::StateFinish;
            cast->Segment();
        }
        // The keys are collected first and removed afterwards, because RemoveFromUpdate changes
        // the container that the first loop is walking.
        std::vector<int32_t> shown;
        for (const auto& [key, effect] : world.GetActiveEffects())
            if (key != kDemoLightKey && key != kDemoAmbientKey && key != kDemoSmokeKey)
                shown.push_back(key);
        for (const int32_t key : shown)
            world.RemoveFromUpdate(key);
    }
    // Keys the demo's file gives its three lasting effects. EndRunningCasts spares exactly these,
    // and the effects test looks them up again by number.
    static constexpr int32_t kDemoLightKey = 10;
    static constexpr int32_t kDemoAmbientKey = 11;
    static constexpr int32_t kDemoSmokeKey = 12;
    // Writing leaves the position at the end of the stream; going back to 0 lets the result be
    // handed straight to LoadSave.
    CMemoryStream Save(CWorldServer& from) {
        CMemoryStream stream;
        from.SaveWorld(stream);
        stream.Seek(0);
        return stream;
    }
    // Makes a loadable stream from bare bytes. They do not bring along the version that a stream
    // carries in dataVersion, so the caller names the one they were written at. An empty vector
    // skips Write, since its data pointer may be null, and gives a stream of length 0.
    static CMemoryStream StreamOf(const std::vector<uint8_t>& bytes, int32_t version) {
        CMemoryStream stream;
        if (!bytes.empty())
            stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        stream.Seek(0);
        stream.dataVersion = version;
        return stream;
    }

    CTempDir dir;
    std::string savedWork;
    std::string savedResources;
};

// Equal sizes together with each saved key being found prove that both worlds hold the same set of
// keys. A failed ASSERT leaves this function only; the calling test goes on.
void ExpectSameZone(const SZoneView& loaded, const SZoneView& saved, const std::string& what) {
    ASSERT_EQ(loaded.positions.size(), saved.positions.size()) << what;
    for (const auto& [key, position] : saved.positions) {
        ASSERT_TRUE(loaded.positions.contains(key)) << what << ": object " << key;
        EXPECT_TRUE(Same(loaded.positions.at(key), position)) << what << ": object " << key;
    }
    EXPECT_EQ(loaded.frozen, saved.frozen) << what;
    EXPECT_EQ(loaded.tick, saved.tick) << what;
    // The hour is the one value given a tolerance here; the others must match exactly.
    EXPECT_NEAR(loaded.hour, saved.hour, 1e-3) << what;
    EXPECT_EQ(loaded.weather, saved.weather) << what;
    EXPECT_EQ(loaded.sky, saved.sky) << what;
    EXPECT_EQ(loaded.precipitation, saved.precipitation) << what;
    EXPECT_EQ(loaded.alarmTick, saved.alarmTick) << what;
    EXPECT_EQ(loaded.alarmX, saved.alarmX) << what;
    EXPECT_EQ(loaded.zone, saved.zone) << what;
    EXPECT_EQ(loaded.map, saved.map) << what;
    EXPECT_EQ(loaded.objects, saved.objects) << what;
}

} // namespace

// Goes round twice. The first load is compared with the view of the saved world; the loaded world
// is then saved again and a third world must show that same view, so state lost in the first load
// cannot slip through the second save.
TEST_F(WorldSaveTest, ASaveLoadsBackIntoAFreshWorldAndSavesTheSameBytes) {
    Play();
    world.AddPlayer(0)->partyKey = 42;
    world.GetPlayer(0)->godMode = 2;
    // Taken before the save, so it describes exactly the state that is written.
    const SZoneView saved = View(world);
    CMemoryStream save = Save(world);
    ASSERT_GT(saved.positions.size(), 3u);

    // Player 0 has to exist already, or the saved block with partyKey 42 and godMode 2 would be
    // read and dropped.
    auto loaded = FreshWorld({0});
    ASSERT_EQ(loaded->LoadSave(save), 1);
    // Ending exactly at the length shows that reader and writer agree on the layout; a field read
    // too short or too long would leave the position elsewhere.
    EXPECT_EQ(save.GetPosition(), save.GetLength()) << "every byte read";
    const SZoneView view = View(*loaded);
    ExpectSameZone(view, saved, "round trip");
    EXPECT_FLOAT_EQ(view.dayLength, saved.dayLength);
    ASSERT_EQ(view.ramps.size(), 1u);
    EXPECT_EQ(view.ramps[0].key, 7);
    EXPECT_EQ(view.loadedFiles, std::vector<std::string>{"demo.mob"});
    EXPECT_EQ(loaded->GetPlayer(0)->partyKey, 42);
    EXPECT_EQ(loaded->GetPlayer(0)->godMode, 2);
    EXPECT_EQ(loaded->mapReady, 1);
    EXPECT_EQ(loaded->GetGameType(), GameTypeSingle) << "a save with players is single play";
    EXPECT_TRUE(loaded->GetObjectGrid().Contains(dynamic_cast<CMapObject*>(loaded->GetUnitById(kDemoGuard))));
    // A load must close the AI map's area update again, or the loaded world would go on with it
    // open.
    EXPECT_FALSE(loaded->GetAIMap().IsAreaUpdateOpen());

    // Nothing was lost on the way: what the loaded world saves loads as the first save did.
    CMemoryStream again = Save(*loaded);
    auto third = FreshWorld({0});
    ASSERT_EQ(third->LoadSave(again), 1);
    ExpectSameZone(View(*third), saved, "saved again");
}

// One world is saved at falling versions and loses, before each save, what that version cannot
// carry. Nothing is put back, so the list must run from new to old: with 66 first, the later rows
// would have no objects left to check.
TEST_F(WorldSaveTest, SavesOfEveryVersionGateLoad) {
    Play();
    // Saves before version 109 keep no effects.
    EndRunningCasts();
    // The demo's tree and house are frozen and stay with their file; a named
    // tree and house (active: scripts may speak of them) are the plain
    // objects whose states a save keeps.
    const struct {
        ETypeID kindCode;
        const char* model;
        CVector3 position;
    } plain[] = {{CMapObjectManager::kTreeKind, kDemoTreeModel, {16.0f, 24.0f, 0.0f}},
                 {CMapObjectManager::kBuildingKind, kDemoHouseModel, {12.0f, 12.0f, 0.0f}}};
    for (const auto& row : plain) {
        // Key -1 leaves the choice of the key to the world, which keeps these two from clashing
        // with the keys of the demo's file. CreateMapObject answers with a negative number when it
        // makes nothing.
        CMobObjectRecord record;
        record.key = -1;
        record.kindCode = row.kindCode;
        record.name = std::string("named ") + row.model;
        record.modelName = row.model;
        record.position = row.position;
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        ASSERT_GE(world.CreateMapObject(record), 0) << row.model;
    }
    {
        // The test writer at the newest version writes what the world writes.
        CMemoryStream written;
        // The test writer has to match the world's own writer byte for byte at the newest version
        // before its older layouts are worth anything as a check on the reader.
        WriteWorldSave(world, written, kSaveVersion);
        EXPECT_EQ(BytesOf(written), BytesOf(Save(world)));
    }
    world.AddPlayer(0)->partyKey = 9;
    // Units keep states of their own version; the plain objects (trees,
    // buildings) have kept theirs since version 79, and nothing older is kept
    // here. The effects' records took their last field with version 109;
    // their older records are read by the effects' own tests.
    constexpr int32_t kEffectsKeptFrom = CEffectSound::kPriorityVersion;
    // Takes out what a save of the given version cannot bring back. At 115 and 110 trees,
    // buildings and effects stay; at 96, 89 and 85 the effects go; from 78 down the trees and
    // buildings go as well. Units and other objects already go in the first round.
    auto prune = [&](int32_t version) {
        std::vector<int32_t> gone;
        for (const auto& [key, object] : world.GetPlacedObjects()) {
            const EClassId id = object->GetClassId();
            if (version < CMapObject::kBaseMorphVersion || (id != EClassId::Tree && id != EClassId::Building))
                gone.push_back(key);
        }
        // Deleted in a second pass, since DeleteObject changes the container walked above. The
        // effects below are handled the same way.
        for (const int32_t key : gone)
            world.DeleteObject(key);
        std::vector<int32_t> effects;
        if (version < kEffectsKeptFrom)
            for (const auto& [key, effect] : world.GetActiveEffects())
                effects.push_back(key);
        for (const int32_t key : effects)
            world.RemoveFromUpdate(key);
    };
    // The list has versions on both sides of the gates checked below: 96 and 89 for the file list,
    // 78 and 76 for the ramps, 76 and 75 for the day length.
    for (const int32_t version : {115, 110, 96, 89, 85, 78, 76, 75, 73, 70, 66}) {
        const std::string what = "version " + std::to_string(version);
        prune(version);
        // Guards against an empty comparison: with no objects left, ExpectSameZone would pass
        // without having looked at a single position.
        if (version >= CMapObject::kBaseMorphVersion) {
            ASSERT_FALSE(world.GetPlacedObjects().IsEmpty()) << what;
        }
        // Taken anew for each version, after the pruning, so the loaded world is measured against
        // what this save could hold.
        const SZoneView saved = View(world);
        CMemoryStream written;
        WriteWorldSave(world, written, version);
        CMemoryStream save = StreamOf(BytesOf(written), version);
        auto loaded = FreshWorld({0});
        ASSERT_EQ(loaded->LoadSave(save), 1) << what;
        EXPECT_EQ(save.GetPosition(), save.GetLength()) << what << ": every byte read";
        SZoneView view = View(*loaded);
        ExpectSameZone(view, saved, what);
        EXPECT_EQ(loaded->GetPlayer(0)->partyKey, 9) << what;
        // Before 76 the day length was a whole number.
        EXPECT_FLOAT_EQ(view.dayLength, version >= 76 ? 2.5f : 2.0f) << what;
        // Version 78 still brings the one ramp Play set, while 76 brings none.
        EXPECT_EQ(view.ramps.size(), version >= 78 ? 1u : 0u) << what;
        // The name recorded by LoadMap comes back at 96 and is gone at 89.
        EXPECT_EQ(view.loadedFiles.size(), version >= 96 ? 1u : 0u) << what;
    }
}

// The zone's light, ambient set and smoke, and a sound made while playing,
// come back under their keys with their state, ticking again and marked to
// be sent whole to the players.
TEST_F(WorldSaveTest, EffectsComeBackWithTheirKeysAndState) {
    // With the casts and their effects gone, the three sources of the zone are left, and the
    // counts below (three, then four with the sound) are exact.
    EndRunningCasts();
    ASSERT_EQ(world.GetActiveEffects().Size(), 3u) << "the demo zone's sources";
    // The kind 'H' makes a CEffectSound, which the cast confirms; key -1 lets the manager pick a
    // free key, read back later through GetKey.
    auto* sound = dynamic_cast<CEffectSound*>(world.GetEffectManager()->RegisterInstant('H', -1));
    ASSERT_NE(sound, nullptr);
    sound->SetPosition({33.0f, 44.0f, 1.0f});
    sound->SetSoundName("nature\\brook.wav");
    sound->maximumRadius = 12.0f;
    sound->highPriority = 1;
    // Registering alone does not make it one of the active effects; those are what the states
    // below are gathered from.
    world.AddToUpdate(sound);
    for (int i = 0; i < 3; ++i)
        world.Segment();
    auto* smoke = dynamic_cast<CEffectParticle*>(world.GetEffectManager()->FindInstant(12));
    ASSERT_NE(smoke, nullptr);
    // Given its course after the first steps and then stepped once more, so the smoke is saved in
    // the middle of its flight. At 0.5 along y it covers half a unit each step.
    smoke->SetTarget({30.0f, 60.0f, 2.0f});
    smoke->SetVelocity({0.0f, 0.5f, 0.0f});
    world.Segment();

    // Each effect's own record stands for its whole state.
    auto states = [](CWorldServer& from) {
        // Writes each effect into a stream of its own and keeps class and bytes under its key. Two
        // worlds are then equal when the same keys hold the same classes with the same bytes,
        // without naming single fields.
        std::map<int32_t, std::pair<EClassId, std::vector<uint8_t>>> out;
        for (const auto& [key, object] : from.GetActiveEffects()) {
            CMemoryStream state;
            object->Write(state);
            out[key] = {object->GetClassId(), BytesOf(state)};
        }
        return out;
    };
    const auto saved = states(world);
    ASSERT_EQ(saved.size(), 4u);
    const std::set<EClassId> classes = {saved.at(10).first, saved.at(11).first, saved.at(12).first,
                                        saved.at(sound->GetKey()).first};
    EXPECT_EQ(classes, (std::set<EClassId>{EClassId::EffectPointLight, EClassId::EffectAmbientSound,
                                           EClassId::EffectParticle, EClassId::EffectSound}));

    CMemoryStream save = Save(world);
    auto loaded = FreshWorld({});
    ASSERT_EQ(loaded->LoadSave(save), 1);
    // Compared before the loaded world takes a step, as a step would move the smoke and change its
    // bytes.
    EXPECT_EQ(states(*loaded), saved);
    for (const auto& [key, object] : loaded->GetActiveEffects()) {
        auto* effect = dynamic_cast<CEffect*>(object);
        ASSERT_NE(effect, nullptr) << key;
        EXPECT_EQ(effect->GetKind(), static_cast<ETypeID>(effect->GetClassId())) << key;
        EXPECT_NE(effect->flags & CEffect::kFlagChanged, 0u) << key;
        // One reference means a single holder; if the load kept another of its own, the effect
        // would outlive its removal.
        EXPECT_EQ(effect->refCount, 1) << key;
    }
    auto* movingSmoke = dynamic_cast<CEffectParticle*>(loaded->GetActiveEffects().Find(12));
    ASSERT_NE(movingSmoke, nullptr);
    EXPECT_EQ(movingSmoke->IsMoving(), 1);
    // Measured on the ground, so height does not count. The velocity of 0.5 has to come back with
    // the target: one step must shorten this distance by 0.5.
    const float before = CVector3::GroundDistance(movingSmoke->GetPosition(), movingSmoke->target);
    loaded->Segment();
    EXPECT_NEAR(CVector3::GroundDistance(movingSmoke->GetPosition(), movingSmoke->target), before - 0.5f, 1e-4f)
        << "it flies on toward its target";
}

TEST_F(WorldSaveTest, PlayerBlocksBeyondThePlayersPresentAreReadAndDropped) {
    world.AddPlayer(0)->partyKey = 5;
    world.AddPlayer(1)->partyKey = 6;
    // Puts a name into the file list, which is stored behind the players. Without it the last
    // check could not tell a reader that lost its place from an empty list.
    ASSERT_TRUE(world.LoadMap("demo.mob"));
    CMemoryStream save = Save(world);

    // Has player 0 but not player 1, so the second of the two saved blocks finds nobody to take
    // it.
    auto loaded = FreshWorld({0});
    ASSERT_EQ(loaded->LoadSave(save), 1);
    EXPECT_EQ(save.GetPosition(), save.GetLength());
    EXPECT_EQ(loaded->GetPlayer(0)->partyKey, 5);
    EXPECT_EQ(loaded->GetPlayer(1), nullptr);
    // What follows the players was read in its place.
    EXPECT_EQ(loaded->GetLoadedObjectFiles(), std::vector<std::string>{"demo.mob"});
}

// A save can be refused at two moments. Before the load has changed anything, the running zone
// must stay whole and live; after that, the world must end up empty and not live, never partly
// filled. Each row damages a good save and says which of the two applies.
TEST_F(WorldSaveTest, RefusedSavesLeaveNoHalfWorld) {
    const std::vector<uint8_t> good = BytesOf(Save(world));
    const size_t objectCount = world.GetPlacedObjects().Size();
    // The tail of a save without players, files or bundles: player count,
    // pause, end of the owner list, file count, bundle count.
    const size_t playerCountAt = good.size() - 17;

    // The placed-objects list as it is written, found in the save.
    std::vector<uint8_t> placed;
    // Rebuilds the list as the save holds it, twelve bytes for an object: key, kind and saved
    // value, four bytes each. Searching for the whole run gives its offset without counting the
    // fields before it.
    for (const auto& [key, object] : world.GetPlacedObjects())
        for (const int32_t value : {key, static_cast<int32_t>(object->GetKind()), object->savedValue})
            placed.insert(placed.end(), reinterpret_cast<const uint8_t*>(&value),
                          reinterpret_cast<const uint8_t*>(&value) + 4);
    const auto found = std::search(good.begin(), good.end(), placed.begin(), placed.end());
    // When the layout of the list changes, the test stops here and does not go on to cut the save
    // at a wrong place.
    ASSERT_NE(found, good.end());
    const size_t placedAt = static_cast<size_t>(found - good.begin());

    struct SRow {
        const char* what;
        std::vector<uint8_t> bytes;
        bool worldKept; // refused before anything changed
    };
    std::vector<SRow> rows;
    rows.push_back({"empty", {}, true});
    rows.push_back({"cut in the head", {good.begin(), good.begin() + 20}, true});
    rows.push_back(
        {"cut in the graph difference", {good.begin(), good.begin() + static_cast<long>(placedAt) - 1}, true});
    // Meant to fall behind the placement list, which holds while the zone has at most 33 objects:
    // 33 * 12 is 396 bytes, but 34 would take 408 and the cut would land inside the list.
    rows.push_back(
        {"cut in the object states", {good.begin(), good.begin() + static_cast<long>(placedAt) + 400}, false});
    rows.push_back({"cut before the players", {good.begin(), good.begin() + static_cast<long>(playerCountAt)}, false});
    {
        // The first object's placement is gone: its state names no object.
        std::vector<uint8_t> bytes = good;
        // Twelve bytes are one whole placement, so the entries behind it stay aligned and only the
        // first object is missing.
        bytes.erase(bytes.begin() + static_cast<long>(placedAt), bytes.begin() + static_cast<long>(placedAt) + 12);
        rows.push_back({"object state of an absent object", bytes, false});
    }
    {
        std::vector<uint8_t> bytes = good;
        // The largest positive int32. The reader has to refuse the count and not try to read that
        // many players from the few bytes behind it.
        PutInt32(bytes, playerCountAt, 0x7FFFFFFF);
        rows.push_back({"player count beyond the bytes left", bytes, false});
    }
    {
        // Outside the maps folder: refused before anything is read from disk.
        std::vector<uint8_t> bytes = good;
        const std::string mob = "demo.mob";
        const auto name = std::search(bytes.begin(), bytes.end(), mob.begin(), mob.end());
        // Turns the first "demo.mob" in the save into "..\demo.mob".
        bytes.insert(name, {'.', '.', '\\'});
        rows.push_back({"object file leaving the maps folder", bytes, true});
    }
    for (const SRow& row : rows) {
        // Each row starts from a newly made zone, because the row before it may have left the
        // world empty.
        ASSERT_TRUE(world.NewZone("demo.mpr", "demo.mob", "demo")) << row.what;
        CMemoryStream save = StreamOf(row.bytes, kSaveVersion);
        EXPECT_EQ(world.LoadSave(save), 0) << row.what;
        // The object count and zoneLive together show an untouched zone; the other branch checks
        // that objects, active units and both ready marks are gone.
        if (row.worldKept) {
            EXPECT_EQ(world.GetPlacedObjects().Size(), objectCount) << row.what;
            EXPECT_EQ(world.zoneLive, 1) << row.what;
        } else {
            EXPECT_TRUE(world.GetPlacedObjects().IsEmpty()) << row.what;
            EXPECT_TRUE(world.GetAIActiveUnits().IsEmpty()) << row.what;
            EXPECT_EQ(world.zoneLive, 0) << row.what;
            EXPECT_EQ(world.mapReady, 0) << row.what;
        }
        EXPECT_FALSE(world.GetAIMap().IsAreaUpdateOpen()) << row.what;
    }
    // The world still loads a good save afterwards.
    CMemoryStream save = StreamOf(good, kSaveVersion);
    // The last row kept its world, so this load also has to replace a running zone; a refusal must
    // not stop later loads from working.
    EXPECT_EQ(world.LoadSave(save), 1);
    EXPECT_EQ(world.GetPlacedObjects().Size(), objectCount);
}

TEST_F(WorldSaveTest, UnitsOnCellsTheMapRefusesAreMovedOrDeleted) {
    // Far above the keys the demo's file uses, so the unit stands for one made while the game ran.
    // Both units are put into the same pond, and the load deletes the file's unit but moves this
    // one.
    constexpr int32_t kRunTimeKey = 100000005;
    CUnit* runTime = MakeUnit("town_guard", kMeadow, 0, kRunTimeKey);
    ASSERT_NE(runTime, nullptr);
    PlaceUnit(runTime, kPond);
    auto* mapUnit = dynamic_cast<CUnit*>(world.GetUnitById(kDemoGuard));
    PlaceUnit(mapUnit, kPond);
    // Makes sure the place really is refused; otherwise the load would have no reason to move or
    // delete anything.
    ASSERT_FALSE(world.GetAIMap().IsPositionValid(*runTime)) << "the pond is no place to stand";
    CMemoryStream save = Save(world);

    auto loaded = FreshWorld({});
    ASSERT_EQ(loaded->LoadSave(save), 1);
    EXPECT_EQ(loaded->GetUnitById(kDemoGuard), nullptr) << "a unit of the map-object file goes";
    auto* moved = dynamic_cast<CUnit*>(loaded->GetUnitById(kRunTimeKey));
    ASSERT_NE(moved, nullptr) << "a unit made while the game ran stays";
    // Height is left out of the distance. More than one unit away means the unit was really put
    // elsewhere and not just nudged.
    EXPECT_GT(std::hypot(moved->localPosition.x - kPond.x, moved->localPosition.y - kPond.y), 1.0f)
        << "moved to the nearest free cell";
    EXPECT_TRUE(loaded->GetObjectGrid().Contains(moved));
}

TEST_F(WorldSaveTest, NewZoneWithTheSameObjectFileKeepsTheFrozenStaticObjects) {
    dir.WriteFile("maps/statics.mob", BuildStaticsZone());
    ASSERT_TRUE(world.NewZone("demo.mpr", "statics.mob", "statics"));
    // Keeps the pointers themselves, so the comparison after the second NewZone asks whether they
    // are the same objects and not merely equal ones.
    const std::map<int32_t, CMapObject*> frozen(world.GetFrozenStaticObjects().begin(),
                                                world.GetFrozenStaticObjects().end());
    ASSERT_EQ(frozen.size(), 2u);
    EXPECT_TRUE(frozen.contains(5) && frozen.contains(6));
    const std::vector<uint8_t> records = BytesOf(world.GetStaticObjectsStream());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], RecordObjectEnters);
    for (const auto& [key, object] : frozen)
        EXPECT_FALSE(world.GetPlacedObjects().Contains(key)) << "frozen objects are not replicated: " << key;
    CMapObject* active = world.GetPlacedObjects().Find(7);
    ASSERT_NE(active, nullptr);
    // Moves the active tree from its file position (62, 90) to the meadow. If it stands elsewhere
    // after the next NewZone, it was made anew from the file.
    active->localPosition = kMeadow;

    ASSERT_TRUE(world.NewZone("demo.mpr", "statics.mob", "statics"));
    const std::map<int32_t, CMapObject*> kept(world.GetFrozenStaticObjects().begin(),
                                              world.GetFrozenStaticObjects().end());
    EXPECT_EQ(kept, frozen) << "the same objects, not made again";
    EXPECT_EQ(BytesOf(world.GetStaticObjectsStream()), records);
    CMapObject* remade = world.GetPlacedObjects().Find(7);
    ASSERT_NE(remade, nullptr) << "the active objects are made anew";
    EXPECT_FALSE(Same(remade->localPosition, kMeadow));

    // Another object file replaces them all with its own: the demo's nameless tree and house.
    ASSERT_TRUE(world.NewZone("demo.mpr", "demo.mob", "demo"));
    ASSERT_EQ(world.GetFrozenStaticObjects().Size(), 2u);
    // Key 6 was a tree in statics.mob and is the house in demo.mob, so the class shows that the
    // old object was replaced and not kept under its key.
    const CMapObject* house = world.GetFrozenStaticObjects().Find(6);
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->GetClassId(), EClassId::Building);
    EXPECT_NE(BytesOf(world.GetStaticObjectsStream()), records);
}

TEST_F(WorldSaveTest, LoadMapLoadsAFileOnce) {
    // Counted after SetUp has made the zone from this same file, so neither of the two loads below
    // may add an object.
    const int32_t count = world.GetMapObjectManager()->GetCount();
    ASSERT_TRUE(world.LoadMap("demo.mob"));
    ASSERT_TRUE(world.LoadMap("demo.mob"));
    EXPECT_EQ(world.GetLoadedObjectFiles(), std::vector<std::string>{"demo.mob"});
    EXPECT_EQ(world.GetMapObjectManager()->GetCount(), count) << "its keys are taken: nothing twice";
    // A name that leaves the maps folder is turned down with a plain false, whereas a proper name
    // whose file is absent ends in a fatal error that names the file.
    EXPECT_FALSE(world.LoadMap("..\\demo.mob"));
    const std::string text = FatalTextOf([&] { world.LoadMap("missing.mob"); });
    EXPECT_NE(text.find("Can't load .mob file \"missing.mob\""), std::string::npos) << text;
}

TEST_F(WorldSaveTest, TheLoadingMovieHoldsStillWhileTheMapObjectsLoad) {
    std::vector<std::string> events;
    // Both hooks are static and shared by all worlds, and these lambdas hold a reference to the
    // local event list. They must be cleared before the test returns.
    CWorldServer::loadingProgress = [&](int32_t frame) { events.push_back(std::to_string(frame)); };
    CWorldServer::loadingProgressSuppressed = [&](bool on) { events.push_back(on ? "hold" : "go"); };
    // The result is kept and asserted only after the hooks are cleared, since a failing ASSERT
    // returns at once and would leave them pointing at a dead list.
    const bool made = world.NewZone("demo.mpr", "demo.mob", "demo");
    CWorldServer::loadingProgress = nullptr;
    CWorldServer::loadingProgressSuppressed = nullptr;
    ASSERT_TRUE(made);
    // "hold" and "go" follow each other directly: no frame is reported while the movie is held.
    EXPECT_EQ(events, (std::vector<std::string>{"0", "hold", "go", "6", "7"}));
}

TEST(WorldZoneNamesTest, MapNamesResolveOnlyUnderTheMapsFolder) {
    // A plain TEST has no fixture to restore the global path, so it is kept here and put back at
    // the end. The checks between are EXPECTs, which do not return early.
    const std::string keptWork = WorkPath;
    WorkPath = "game\\";
    struct SRow {
        const char* name;
        const char* resolved; // empty: refused
    };
    // Two dots are refused as a whole part of the path, even in "sub\..", which would not leave
    // the folder; inside a name, as in "a..b.mob", they are allowed. Both kinds of slash count as
    // separators, and a drive letter is refused with or without a slash behind it.
    const SRow rows[] = {
        {"demo.mpr", "game\\maps\\demo.mpr"},
        {"sub\\demo.mob", "game\\maps\\sub\\demo.mob"},
        {"a..b.mob", "game\\maps\\a..b.mob"},
        {"", ""},
        {"C:\\maps\\demo.mpr", ""},
        {"c:demo.mpr", ""},
        {"\\demo.mpr", ""},
        {"/etc/passwd", ""},
        {"..\\demo.mpr", ""},
        {"sub/../../demo.mpr", ""},
        {"sub\\..", ""},
        {"demo\n.mpr", ""},
    };
    for (const SRow& row : rows)
        EXPECT_EQ(CWorldServer::ResolveMapPath(row.name), row.resolved) << row.name;
    // One character past the limit, with nothing else wrong in the name, so the length alone
    // causes the refusal.
    EXPECT_EQ(CWorldServer::ResolveMapPath(std::string(CWorldServer::kMaxMapNameLength + 1, 'a')), "");
    WorkPath = keptWork;
}

TEST(WorldZoneNamesTest, LoadingMovieByZoneName) {
    struct SRow {
        const char* zone;
        const char* movie;
    };
    // A zone without a movie of its own, the empty name among them, gets progres.bik.
    const SRow rows[] = {
        {"BZ7G", "progres1.bik"}, {"gz1g", "progres1.bik"}, {"unknown", "progres.bik"}, {"", "progres.bik"}};
    for (const SRow& row : rows) {
        EXPECT_EQ(CWorldServer::SelectLoadingMovie(row.zone), row.movie) << row.zone;
        // The choice is returned and also stored in the static loadingMovie; both must agree.
        EXPECT_EQ(CWorldServer::loadingMovie, row.movie) << row.zone;
    }
}

TEST_F(WorldSaveTest, LoadZoneScriptReadsThePlainOrScrambledSection) {
    const std::string text = "GlobalVars(z:float) WorldScript( z = 2 )";
    // A section is its id, its length and its body, and the length counts the eight bytes of this
    // head. The script has 40 characters, 41 with the closing zero, so the plain section gives 49
    // and the outer one around it 57.
    auto section = [](uint32_t id, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> bytes(8);
        const uint32_t length = static_cast<uint32_t>(body.size() + 8);
        std::memcpy(bytes.data(), &id, 4);
        std::memcpy(bytes.data() + 4, &length, 4);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    };
    std::vector<uint8_t> plain(text.begin(), text.end());
    plain.push_back(0);
    // The loader is handed just a file name, so what it needs to undo the scrambling must come
    // from the file itself.
    const std::vector<std::byte> scrambledBytes = ScrambleBuffer(text, 0x1234567u);
    std::vector<uint8_t> scrambled(reinterpret_cast<const uint8_t*>(scrambledBytes.data()),
                                   reinterpret_cast<const uint8_t*>(scrambledBytes.data()) + scrambledBytes.size());
    // The two forms differ in the id of the inner section, which tells the loader whether the body
    // is plain or scrambled.
    for (const auto& [name, id, body] :
         {std::tuple{"plain.mob", 0xACCEECCAu, plain}, std::tuple{"scrambled.mob", 0xACCEECCBu, scrambled}}) {
        const std::vector<uint8_t> file = section(0xA000u, section(id, body));
        dir.WriteFile(std::string("maps/") + name,
                      std::span<const std::byte>(reinterpret_cast<const std::byte*>(file.data()), file.size()));
        // Emptied each time, or the second file could pass with the text the first one left
        // behind.
        world.scriptText.clear();
        ASSERT_TRUE(world.LoadZoneScript(name)) << name;
        EXPECT_EQ(world.scriptText, text) << name;
    }
    EXPECT_FALSE(world.LoadZoneScript("demo.mpr")) << "a file without the section";
    // This path would lead back to an existing file, yet it is refused by its form.
    EXPECT_FALSE(world.LoadZoneScript("..\\maps\\plain.mob"));
}

TEST_F(WorldSaveTest, CloseZoneEndsTheZoneAndHealAllUnitsRestoresHealth) {
    auto* guard = dynamic_cast<CUnit*>(world.GetUnitById(kDemoGuard));
    CUnitServer& half = Half(guard);
    auto& part = half.stats.bodyParts[0];
    // With a maximum of 0, half of it would be 0 as well and the healing check would pass without
    // healing anything.
    ASSERT_GT(part.maxHealth, 0.0f);
    part.health = part.maxHealth / 2.0f;
    world.HealAllUnits();
    EXPECT_FLOAT_EQ(part.health, part.maxHealth);

    // The player, game type, zone kind and file list are set first, so the checks after CloseZone
    // see them really cleared and not just never filled.
    world.AddPlayer(0);
    world.SetGameType(GameTypeSingle);
    world.zoneKind = ZoneKindGame;
    ASSERT_TRUE(world.LoadMap("demo.mob"));
    world.CloseZone();
    EXPECT_EQ(world.zoneLive, 0);
    EXPECT_EQ(world.GetPlayer(0), nullptr);
    EXPECT_TRUE(world.GetPlacedObjects().IsEmpty());
    EXPECT_TRUE(world.GetLoadedObjectFiles().empty());
    EXPECT_EQ(world.GetGameType(), GameTypeNone);
    EXPECT_EQ(world.zoneKind, ZoneKindNone);
}
