// The server world's life: creation with its message base, the state a fresh
// world starts in, clearing, the creation switches and the indexes by key.

#include "server/WorldServer.h"

#include "app/GameSettings.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "world/MapObjectManager.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// What a caller can see of a world's own state after Create.
struct SServerState {
    int32_t gameType;
    int32_t zoneKind;
    int32_t weatherKind;
    int32_t skyKind;
    int32_t precipitationState;
    float precipitationIntensity;
    float weatherLightFactor;
    float sunX, sunY, sunZ, sunLevel;
    int32_t runZoneScript;
    int32_t zoneLive;
    uint8_t mapReady, viewPointOnJoin, createActive, createStatic;
    std::array<int32_t, 3> deployPoint;
    int32_t tickCounter;
    // Sums up the whole alarm array in one flag, so two worlds compare equal without the array
    // being copied into the struct.
    bool alarmsClear;
    size_t objects, effects;
    int32_t highestKey;
    std::string zoneName, mapFile;
    bool messageBaseOpen;

    // Compares member by member, floats exactly, so a value must be set to the same number again
    // and not just come close.
    bool operator==(const SServerState&) const = default;
};

// Fills the struct by position: the values below must stand in the order of the fields. Two
// neighbours of the same type could be swapped without a compile error and would then be reported
// under each other's names.
SServerState Observe(const CWorldServer& world) {
    bool alarmsClear = true;
    for (const auto& alarm : world.alarms)
        alarmsClear = alarmsClear && alarm.active == 0 && alarm.tick == 0;
    return {world.GetGameType(),
            world.zoneKind,
            world.GetWeatherKind(),
            world.GetSkyKind(),
            world.GetPrecipitationState(),
            world.GetPrecipitationIntensity(),
            world.weatherLightFactor,
            world.sunDirection.x,
            world.sunDirection.y,
            world.sunDirection.z,
            world.sunLevel,
            world.runZoneScript,
            world.zoneLive,
            world.mapReady,
            world.viewPointOnJoin,
            world.createActiveObjects,
            world.createStaticObjects,
            world.deployPoint,
            world.tickCounter,
            alarmsClear,
            world.GetObjectsByKey().Size(),
            world.GetActiveEffects().Size(),
            world.GetObjectsByKey().GetHighestKey(),
            world.GetZoneName(),
            world.GetMapFile(),
            world.GetMessageBase().IsOpen()};
}

// Every index of the world with its name, for checks that hold for all of them.
std::vector<std::pair<const char*, size_t>> IndexSizes(const CWorldServer& world) {
    return {{"objects by key", world.GetObjectsByKey().Size()},
            {"frozen static", world.GetFrozenStaticObjects().Size()},
            {"placed", world.GetPlacedObjects().Size()},
            {"replicated non-units", world.GetReplicatedNonUnits().Size()},
            {"named", world.GetNamedObjects().Size()},
            {"AI-active", world.GetAIActiveUnits().Size()},
            {"active effects", world.GetActiveEffects().Size()}};
}

// The same seven indexes as in IndexSizes, but with their highest key. The tests want it back at 0
// after clearing, which a size of 0 alone would not show.
std::vector<std::pair<const char*, int32_t>> HighestKeys(const CWorldServer& world) {
    return {{"objects by key", world.GetObjectsByKey().GetHighestKey()},
            {"frozen static", world.GetFrozenStaticObjects().GetHighestKey()},
            {"placed", world.GetPlacedObjects().GetHighestKey()},
            {"replicated non-units", world.GetReplicatedNonUnits().GetHighestKey()},
            {"named", world.GetNamedObjects().GetHighestKey()},
            {"AI-active", world.GetAIActiveUnits().GetHighestKey()},
            {"active effects", world.GetActiveEffects().GetHighestKey()}};
}

// Builds on the fixture's ready-made world and its MakeUnit and adds map objects that are not
// units.
class WorldServerTest : public UnitServerTest {
protected:
    // A static map object of the kind (tree, lever, trap) with an optional script name.
    int32_t MakeStatic(int32_t kind, const CVector3& position, const std::string& name = {}) {
        CMobObjectRecord record;
        record.kindCode = kind;
        record.modelName = "none";
        record.name = name;
        record.position = position;
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        // The answer is the new object's key. A negative one means the object was refused, so
        // callers compare it with 0 before they use it.
        return world.CreateMapObject(record);
    }
};

} // namespace

// Written without the fixture, because each row needs a world that has not been created yet and a
// resource folder of its own.
TEST(WorldServerCreateTest, AMissingOrDamagedMessageBaseIsFatalAndNamesTheFile) {
    struct SRow {
        const char* what;
        const char* content; // null: no file at all
        const char* reason;
    };
    const SRow rows[] = {{"missing", nullptr, "missing"}, {"not a registry file", "plain text", ""}};
    CGameSettings& settings = GetGameSettings();
    // The settings are shared by the whole process, so they are copied here and put back at the
    // end. The loop uses EXPECT and no ASSERT: a failed ASSERT would return early and leave the
    // next tests with the path of a temporary folder.
    const CGameSettings kept = settings;
    for (const SRow& row : rows) {
        // A new folder for each row, so the file written for one row cannot be found by another.
        CTempDir resources;
        // Present in both rows, which leaves the message base as the one resource that differs.
        resources.WriteFile("menus.res", BuildMenusArchive());
        if (row.content)
            resources.WriteFile("SMessBase.reg", std::string_view(row.content));
        settings.ResourcesPath = resources.Path().string() + "/";
        CWorldServer world;
        // The path is set before the world is built, and Create runs inside the catcher, which
        // hands back the text of the fatal error for the checks below.
        const std::string text = FatalTextOf([&] { world.Create(); });
        // Matched letter for letter, so a change to the wording in the world has to be made here
        // too.
        EXPECT_NE(text.find("Can't opent message base resource"), std::string::npos) << row.what << ": " << text;
        EXPECT_NE(text.find((resources.Path() / "SMessBase.reg").string()), std::string::npos)
            << row.what << ": " << text;
        EXPECT_NE(text.find(row.reason), std::string::npos) << row.what << ": " << text;
    }
    settings = kept;
}

TEST_F(WorldServerTest, CreateOpensTheMessageBaseWithTheRefusalText) {
    // Ends the test at once, since a text looked up in a closed message base would prove nothing.
    ASSERT_TRUE(world.GetMessageBase().IsOpen());
    const std::string refusal = world.GetMessageBase().GetString("SrvErrMsg", "WrongClientVersion", "");
    EXPECT_FALSE(refusal.empty());
    // It is sent as it stands: nothing in it may read as a format.
    EXPECT_EQ(refusal.find('%'), std::string::npos);
}

// Compares two worlds: one created once, and the fixture's, which is moved away from its starting
// values, destroyed and created again. The expected state is read from the first, so the test
// follows a change of defaults except for the five values pinned below.
TEST_F(WorldServerTest, DestroyThenCreateGivesTheStateOfAFreshCreate) {
    CUnitTestWorld fresh;
    fresh.Create();
    const SServerState expected = Observe(fresh);
    // These are written out because two worlds that start equally wrong would still be equal to
    // each other.
    EXPECT_EQ(expected.weatherKind, WeatherRain);
    EXPECT_EQ(expected.sunX, 1.0f);
    EXPECT_EQ(expected.sunLevel, 0.4f);
    EXPECT_EQ(expected.createActive, 1);
    EXPECT_EQ(expected.createStatic, 1);

    // A world that has played: every kind of state moved.
    MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    MakeStatic(CMapObjectManager::kTreeKind, {20.0f, 20.0f, 0.0f}, "oak");
    world.SetGameType(GameTypeSingle);
    world.zoneKind = ZoneKindGame;
    world.SetWeatherKind(WeatherSnow);
    world.SetSkyKind(SkyCave);
    world.SetPrecipitation(PrecipitationSnow, CWorldServer::kSnowIntensity);
    world.runZoneScript = 1;
    world.viewPointOnJoin = 1;
    // The switches go off after the unit and the oak have been made. With this one at 0 both would
    // be refused, the oak because its script name makes it active.
    world.createActiveObjects = 0;
    world.createStaticObjects = 0;
    world.deployPoint = {1, 2, 3};
    world.InvokeAlarm(2, {5.0f, 5.0f, 0.0f}, true);
    // Seventy ticks take the world past ticks 3 and 67, so the environment job has run twice
    // before the world is destroyed.
    for (int i = 0; i < 70; ++i)
        world.Segment();
    // Guards the comparison at the end: if nothing had moved, Destroy and Create could do nothing
    // and still pass.
    ASSERT_NE(Observe(world), expected);

    world.Destroy();
    world.Create();
    EXPECT_EQ(Observe(world), expected);
}

TEST_F(WorldServerTest, ClearingAnEmptyWorldIsHarmless) {
    // The first call meets a world in which nothing was made, the second one that was cleared a
    // moment ago.
    world.ClearWorld();
    world.ClearWorld();
    for (const auto& [name, size] : IndexSizes(world))
        EXPECT_EQ(size, 0u) << name;
    for (const auto& [name, highest] : HighestKeys(world))
        EXPECT_EQ(highest, 0) << name;
    // Ticking items stand in a list of their own and not in a keyed index, so the two loops above
    // do not cover them.
    EXPECT_TRUE(world.GetTickingItems().empty());
}

// Fills the indexes, clears the world and checks three things: nothing is left behind, the zone's
// settings stay, and the world can take new objects.
TEST_F(WorldServerTest, ClearWorldLetsEveryObjectGoAndKeepsTheSetUp) {
    world.SetGameType(GameTypeSingle);
    world.zoneKind = ZoneKindGame;
    world.SetWeatherKind(WeatherSnow);
    CUnit* unit = MakeUnit("town_guard", {10.0f, 10.0f, 0.0f});
    CUnit* other = MakeUnit("grey_wolf", {12.0f, 10.0f, 0.0f}, 1);
    // The name puts the oak among the named objects, while the lever enters the AI-active index by
    // itself.
    const int32_t oak = MakeStatic(CMapObjectManager::kTreeKind, {20.0f, 20.0f, 0.0f}, "oak");
    const int32_t lever = MakeStatic(CMapObjectManager::kLeverKind, {30.0f, 30.0f, 0.0f});
    ASSERT_GE(oak, 0);
    ASSERT_GE(lever, 0);
    world.ActivateUnitAI(unit);
    // The units know each other: their holds must not keep either alive.
    Half(unit).ai.perception.ForceSee(*unit, *other);
    // Puts a unit into the index of active effects, so that this index also has something to lose.
    world.AddToUpdate(other);
    // Apart from the frozen static index, which the set-up is not asked to fill, each index must
    // hold a key by now. Otherwise the zeros after clearing would say nothing.
    for (const auto& [name, highest] : HighestKeys(world)) {
        if (std::string(name) != "frozen static") {
            EXPECT_GT(highest, 0) << name;
        }
    }

    // From here on unit and other point at objects that are gone and must not be used.
    world.ClearWorld();

    for (const auto& [name, size] : IndexSizes(world))
        EXPECT_EQ(size, 0u) << name;
    for (const auto& [name, highest] : HighestKeys(world))
        EXPECT_EQ(highest, 0) << name;
    EXPECT_EQ(world.GetMapObjectManager()->GetCount(), 0) << "every object went back and the pools are freed";
    std::vector<CMapObject*> near;
    // The radius covers all four old places: the lever was farthest from this point, about 28.3
    // away, the oak about 14.1 and the second unit 2.
    world.GetObjectGrid().FindInRadius({10.0f, 10.0f, 0.0f}, near, 50.0f);
    EXPECT_TRUE(near.empty()) << "the grid points at nothing the world let go of";
    // Game type, zone kind and weather outlast ClearWorld. Destroy followed by Create is what
    // brings them back to their starting values.
    EXPECT_EQ(world.GetGameType(), GameTypeSingle);
    EXPECT_EQ(world.zoneKind, ZoneKindGame);
    EXPECT_EQ(world.GetWeatherKind(), WeatherSnow);

    // The world goes on: a new object takes its place in every index.
    CUnit* again = MakeUnit("townsman", {10.0f, 10.0f, 0.0f});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(world.GetObjectsByKey().Find(again->GetKey()), again);
    EXPECT_EQ(world.GetObjectsByKey().GetHighestKey(), again->GetKey());
}

TEST_F(WorldServerTest, EachObjectEntersTheIndexesOfItsKindAndDeletionTakesItOutOfAll) {
    struct SRow {
        const char* what;
        int32_t kind; // 0: a unit
        const char* name;
        bool nonUnit, named, awake;
    };
    // A unit counts as named without a script name and starts asleep. Levers and traps are awake
    // as soon as they are made, trees are not.
    const SRow rows[] = {
        {"unit (named by its prototype)", 0, "", false, true, false},
        {"plain tree", CMapObjectManager::kTreeKind, "", true, false, false},
        {"named tree", CMapObjectManager::kTreeKind, "oak", true, true, false},
        {"lever", CMapObjectManager::kLeverKind, "", true, false, true},
        {"trap", CMapObjectManager::kTrapKind, "", true, false, true},
    };
    for (const SRow& row : rows) {
        const int32_t key = row.kind == 0 ? MakeUnit("townsman", {40.0f, 40.0f, 0.0f})->GetKey()
                                          : MakeStatic(row.kind, {40.0f, 40.0f, 0.0f}, row.name);
        // Stops before the lookup if the object was refused, as a negative key names no object.
        ASSERT_GE(key, 0) << row.what;
        CBaseObject* object = world.GetObjectByKey(key);
        EXPECT_EQ(world.GetObjectsByKey().Find(key), object) << row.what;
        EXPECT_EQ(world.GetPlacedObjects().Find(key), object) << row.what;
        EXPECT_EQ(world.GetReplicatedNonUnits().Contains(key), row.nonUnit) << row.what;
        EXPECT_EQ(world.GetNamedObjects().Contains(key), row.named) << row.what;
        EXPECT_EQ(world.GetAIActiveUnits().Contains(key), row.awake) << row.what;

        // Also frees the place for the next row, which puts its object at the same position.
        world.DeleteObject(key);
        // The addresses fit in one list because these getters return references to indexes of one
        // type.
        for (const auto* index : {&world.GetObjectsByKey(), &world.GetPlacedObjects(), &world.GetReplicatedNonUnits(),
                                  &world.GetNamedObjects(), &world.GetAIActiveUnits()})
            EXPECT_FALSE(index->Contains(key)) << row.what;
        EXPECT_EQ(world.GetObjectByKey(key), nullptr) << row.what;
    }
}

TEST_F(WorldServerTest, ASwitchedOffKindIsRefusedAndTouchesNoIndex) {
    struct SRow {
        const char* what;
        uint8_t active, statics;
        bool unitMade, treeMade, namedTreeMade;
    };
    // A script name makes an object active.
    const SRow rows[] = {{"both on", 1, 1, true, true, true},
                         {"active off", 0, 1, false, true, false},
                         {"static off", 1, 0, true, false, true}};
    for (const SRow& row : rows) {
        // Empties the world before the switches are set, so the counts at the end of the row
        // belong to this row alone.
        world.ClearWorld();
        world.createActiveObjects = row.active;
        world.createStaticObjects = row.statics;
        CMobUnitRecord unit;
        unit.kindCode = 50;
        unit.unitPrototypeName = "townsman";
        unit.modelName = "none";
        unit.position = {10.0f, 10.0f, 0.0f};
        unit.active = true;
        // The record goes straight to CreateMapObject because its answer is what is tested: a key
        // of 0 or more means made, a negative one refused.
        const bool unitMade = world.CreateMapObject(unit) >= 0;
        const bool treeMade = MakeStatic(CMapObjectManager::kTreeKind, {20.0f, 10.0f, 0.0f}) >= 0;
        const bool namedTreeMade = MakeStatic(CMapObjectManager::kTreeKind, {30.0f, 10.0f, 0.0f}, "oak") >= 0;
        EXPECT_EQ(unitMade, row.unitMade) << row.what;
        EXPECT_EQ(treeMade, row.treeMade) << row.what;
        EXPECT_EQ(namedTreeMade, row.namedTreeMade) << row.what;
        // Gives 3 with both switches on, 1 with active off (the plain tree) and 2 with static off
        // (the unit and the oak).
        const size_t made = (row.unitMade ? 1 : 0) + (row.treeMade ? 1 : 0) + (row.namedTreeMade ? 1 : 0);
        EXPECT_EQ(world.GetObjectsByKey().Size(), made) << row.what;
        EXPECT_EQ(world.GetPlacedObjects().Size(), made) << row.what;
        EXPECT_EQ(static_cast<size_t>(world.GetMapObjectManager()->GetCount()), made)
            << row.what << ": a refused object goes straight back";
    }
}

TEST_F(WorldServerTest, ANewWeatherKindStopsWhatFalls) {
    world.SetPrecipitation(PrecipitationRain, CWorldServer::kRainIntensity);
    world.SetWeatherKind(WeatherSnow);
    EXPECT_EQ(world.GetWeatherKind(), WeatherSnow);
    EXPECT_EQ(world.GetPrecipitationState(), PrecipitationDry);
    // The intensity keeps its rain value although nothing falls any more, so whether something
    // falls must be read from the state.
    EXPECT_EQ(world.GetPrecipitationIntensity(), CWorldServer::kRainIntensity);
}

TEST_F(WorldServerTest, TickingItemsStepUntilFullAndLeaveHeldByNoOne) {
    CItem* wand = MakeQuickItem(5);
    ASSERT_NE(wand, nullptr);
    // Without this hold the item could go when the list drops it, and the checks at the end would
    // read a freed object.
    ++wand->refCount; // the test's own hold
    wand->maxCharge = 10.0f;
    wand->charge = 7.0f;
    // One tick is expected to add 1.0, which is this rate times the maxCharge of 10, so the charge
    // goes from 7 to 8.
    wand->rechargeRate = 0.1f;
    world.AddTickingItem(wand);
    world.AddTickingItem(wand);
    ASSERT_EQ(world.GetTickingItems().size(), 1u) << "an item is listed once";
    // One hold is the test's and one the list's. Adding the item a second time took no further
    // hold.
    EXPECT_EQ(wand->refCount, 2);
    world.Segment();
    EXPECT_FLOAT_EQ(wand->charge, 8.0f);
    // The charge reaches 10 on the third tick in all. The ticks after that check that it stays
    // there and that the item has left the list.
    for (int i = 0; i < 5; ++i)
        world.Segment();
    EXPECT_FLOAT_EQ(wand->charge, 10.0f);
    EXPECT_TRUE(world.GetTickingItems().empty());
    EXPECT_EQ(wand->refCount, 1);
    wand->Release();
}
