/*
 * Exercises a world from Create to Destroy: its clock, managers, item copies, camera, links,
 * lookups, instance list and paths. The TEST_F cases get a server world that the fixture has
 * already created and will destroy afterwards; the plain TEST cases set up what they need
 * themselves, such as a client world or one that was never created. Hand-made objects, spells and
 * links go into the real managers and listeners, and static counters or reference counts then show
 * what the world did with them. The clock tests raise tickCounter directly, so the expected hours
 * can be worked out by hand.
 */
#include "world/World.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "items/Item.h"
#include "items/EffectManager.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "models/FigureLibrary.h"
#include "models/FigureManager.h"
#include "net/LinkListener.h"
#include "net/LocalLink.h"
#include "net/MemoryStream.h"
#include "server/session/Game.h"
#include "server/PlayerManager.h"
#include "server/WorldServer.h"
#include "client/ClientSpecificManager.h"
#include "world/MapObjectManager.h"
#include "world/ServerSpecificManager.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/StreamBytes.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A placed object of a given class, registered by hand (the real kinds come later).
class CPlacedObject : public CBaseObject {
public:
    explicit CPlacedObject(EClassId id, std::vector<uint8_t> state = {}) : classId(id), ownState(std::move(state)) {}
    int Create() override { return 1; }
    void Destroy() override {}
    void Write(CStream& stream) override {
        // An object built without state adds no bytes of its own. The instance list test passes
        // two and one bytes, to see where an object's own state lands among the fields written
        // around it.
        if (!ownState.empty())
            stream.Write(ownState.data(), static_cast<int32_t>(ownState.size()));
    }
    const char* GetClassName() const override { return "CPlacedObject"; }
    EClassId GetClassId() const override { return classId; }

private:
    EClassId classId;
    std::vector<uint8_t> ownState;
};

// A spell that notes, when asked to drop its links, whether the managers it
// could point into were still there.
class CLinkedSpell : public CBaseObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    void DropLinks() override {
        // The results are static because the spells are gone by the time the test looks at them.
        // The count adds up over all spells, while the two flags hold only what the latest call
        // saw.
        ++dropCount;
        CWorld* world = GetWorld();
        // A spell that reaches no world reads as "manager gone", so a true flag proves both that
        // the spell could still find its world and that the manager was there.
        sawPlayersAlive = world && world->GetPlayerManager() != nullptr;
        sawMapObjectsAlive = world && world->GetMapObjectManager() != nullptr;
    }
    const char* GetClassName() const override { return "CSpell"; }
    EClassId GetClassId() const override { return EClassId::Spell; }

    static inline int dropCount = 0;
    static inline bool sawPlayersAlive = false;
    static inline bool sawMapObjectsAlive = false;
};

// Counts its living instances, so a test can tell that a listener really destroyed its links and
// did not just forget them. Clones count too, since they go through the same constructor.
class CCountedLink : public CUpdateStream {
public:
    CCountedLink() { ++alive; }
    ~CCountedLink() override { --alive; }
    CClonable* Clone() const override { return new CCountedLink; }
    static inline int alive = 0;
};

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The resources must be in place before Create, because the server world opens its message
        // base from them.
        UseServerTestResources();
        world.Create();
    }
    // Some tests have already called Destroy themselves, so this may be the second call on the
    // same world. That relies on Destroy being repeatable, which
    // DestroyClearsEveryFieldAndCanRunTwice checks.
    void TearDown() override { world.Destroy(); }

    // GetTime hands out hour and scale together through references; this helper and Scale each
    // keep one of the two so that a check fits on one line.
    float Hour() const {
        float hour = 0.0f;
        float scale = 0.0f;
        world.GetTime(hour, scale);
        return hour;
    }
    float Scale() const {
        float hour = 0.0f;
        float scale = 0.0f;
        world.GetTime(hour, scale);
        return scale;
    }

    CWorldServer world;
};

// ---- Clock and darkness ----

TEST_F(WorldTest, ClockStandsAtMidnightRightAfterCreate) {
    // A counter far from zero shows that a stopped clock does not derive its hour from the ticks:
    // the hour is still 0.
    world.tickCounter = 500;
    EXPECT_EQ(Hour(), 0.0f);
    EXPECT_EQ(world.GetDarkness(), 1.0f);
    EXPECT_EQ(world.IsNight(), 1);
    EXPECT_EQ(Scale(), 0.0f); // a stopped clock reports scale 0, not a division by zero
}

// One row of the darkness table: the hour to set, and the darkness and night flag expected for it.
// The name becomes the last part of the test's name.
struct SDarknessRow {
    const char* name;
    float hour;
    float darkness;
    int night;
};

// Joins the fixture's ready-made server world with a table row, so each row runs on a freshly
// created world.
class WorldDarknessTest : public WorldTest, public ::testing::WithParamInterface<SDarknessRow> {};

TEST_P(WorldDarknessTest, DarknessAndNightFollowTheHour) {
    const SDarknessRow& row = GetParam();
    // The clock has not been started here, so the hour must read back just as it was set, with no
    // ticks added.
    world.SetTime(row.hour);
    EXPECT_FLOAT_EQ(Hour(), row.hour);
    EXPECT_FLOAT_EQ(world.GetDarkness(), row.darkness);
    EXPECT_EQ(world.IsNight(), row.night);
}

// Darkness climbs by a quarter per hour in the evening: 0 at 20, 0.25 at 21, 0.5 at 22 and 1 at
// midnight. It then stays full up to 7.9 and drops straight to 0 at 8. The night flag follows
// other limits, on at 22 and 5.9 but off at 21 and 6, so dawn is fully dark without being night.
// GoogleTest needs the row names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Hours, WorldDarknessTest,
    ::testing::Values(SDarknessRow{"evening", 21.0f, 0.25f, 0}, SDarknessRow{"nightfall", 22.0f, 0.5f, 1},
                      SDarknessRow{"midnight", 0.0f, 1.0f, 1}, SDarknessRow{"beforeMorning", 7.9f, 1.0f, 0},
                      SDarknessRow{"morning", 8.0f, 0.0f, 0}, SDarknessRow{"dawn", 6.0f, 1.0f, 0},
                      SDarknessRow{"lateNight", 5.9f, 1.0f, 1}, SDarknessRow{"dusk", 20.0f, 0.0f, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(WorldTest, DayLengthRunsTheClockFifteenTicksPerHourPerScale) {
    world.SetTime(10.0f);
    world.SetDayLength(2.0f);
    EXPECT_FLOAT_EQ(Hour(), 10.0f);
    EXPECT_FLOAT_EQ(Scale(), 2.0f);
    // At scale 2 an hour takes 15 * 2 = 30 ticks, so the clock moves from 10 to 11.
    world.tickCounter += 30;
    EXPECT_NEAR(Hour(), 11.0f, 1e-4);
}

TEST_F(WorldTest, StoppingTheClockKeepsTheTimeOfDay) {
    world.SetTime(10.0f);
    world.SetDayLength(2.0f);
    world.tickCounter += 60;
    // The 60 ticks before the stop are worth 60 / (15 * 2) = 2 hours. Stopping has to bank them,
    // or the clock would fall back to 10; the 1000 ticks that follow must add nothing.
    world.SetDayLength(0.0f);
    EXPECT_NEAR(Hour(), 12.0f, 1e-4);
    EXPECT_EQ(Scale(), 0.0f);
    world.tickCounter += 1000;
    EXPECT_NEAR(Hour(), 12.0f, 1e-4);
}

TEST_F(WorldTest, NegativeDayLengthTakesTheDefaultScaleWithoutAJump) {
    // Starting from an uneven tick count makes a jump visible if changing the scale were to
    // recount the hour from tick 0.
    world.tickCounter = 77;
    world.SetTime(13.5f);
    world.SetDayLength(-1.0f);
    EXPECT_NEAR(Hour(), 13.5f, 1e-4);
    EXPECT_FLOAT_EQ(Scale(), static_cast<float>(GetGameSettings().DefaultTimeScale));
    // Fifteen ticks times the default scale is one hour whatever the setting holds, so the check
    // does not depend on its value.
    world.tickCounter += 15 * GetGameSettings().DefaultTimeScale;
    EXPECT_NEAR(Hour(), 14.5f, 1e-3);
}

TEST_F(WorldTest, TimeOfDayWrapsAtMidnight) {
    world.SetTime(23.0f);
    world.SetDayLength(1.0f);
    // At scale 1 these 30 ticks are 2 hours: 23 + 2 = 25, which must read as 1 and still count as
    // night.
    world.tickCounter += 30;
    EXPECT_NEAR(Hour(), 1.0f, 1e-4);
    EXPECT_EQ(world.IsNight(), 1);
}

// ---- Managers ----

TEST_F(WorldTest, CreateBuildsTheManagersOwnedByTheWorld) {
    struct SRow {
        CBaseObject* manager;
        const char* className;
        EClassId id;
    };
    const SRow rows[] = {
        {world.GetPlayerManager(), "CPlayerManager", EClassId::PlayerManager},
        {world.GetMapObjectManager(), "CMapObjectManager", EClassId::MapObjectManager},
        {world.GetFigureManager(), "CFigureManager", EClassId::FigureManager},
        {world.GetEffectManager(), "CEffectManager", EClassId::EffectManager},
        {world.GetSpellManager(), "CSpellManager", EClassId::SpellManager},
        {world.GetItemManager(), "CItemManager", EClassId::ItemManager},
        {world.GetSpecificManager(), "CServerSpecificManager", EClassId::ServerSpecificManager},
    };
    for (const SRow& row : rows) {
        // This has to stop the test on a null manager, since the lines below call through the
        // pointer.
        ASSERT_NE(row.manager, nullptr) << row.className;
        EXPECT_STREQ(row.manager->GetClassName(), row.className);
        EXPECT_EQ(row.manager->GetClassId(), row.id) << row.className;
        // A count of 1 means the world is the sole holder, so letting go of the manager in Destroy
        // is enough to free it.
        EXPECT_EQ(row.manager->refCount, 1) << row.className;
        // The table stores plain CBaseObject pointers, so the cast is needed to ask for the
        // container. It is valid because each row holds a manager; a row with any other object
        // would break it.
        EXPECT_EQ(static_cast<CBaseManager*>(row.manager)->GetOwnContainer(), &world) << row.className;
    }
    // Both constructors are checked for null first, as the later comparison with the spell
    // manager's constructor would also pass if both sides were null.
    ASSERT_NE(world.GetItemConstructor(), nullptr);
    ASSERT_NE(world.GetSpellConstructor(), nullptr);
    EXPECT_STREQ(world.GetItemManager()->GetResourceName(), "items");
    EXPECT_STREQ(world.GetSpellManager()->GetResourceName(), "spells");
    // The spell manager builds through its world's constructor.
    EXPECT_EQ(world.GetSpellManager()->GetConstructor(), world.GetSpellConstructor());
    // The figure library and the network listener start out null and arrive only on request,
    // through SetFigureLibrary and CreateNetLinkListener or SetGameType. The local listener comes
    // with Create.
    EXPECT_EQ(world.GetFigureLibrary(), nullptr);
    EXPECT_NE(world.GetLocalLinkListener(), nullptr);
    EXPECT_EQ(world.GetNetLinkListener(), nullptr);
    // The server world's own starting light.
    EXPECT_EQ(world.sunDirection.x, 1.0f);
    EXPECT_EQ(world.sunLevel, 0.4f);
}

TEST_F(WorldTest, ObjectsOfItsManagersReachTheWorld) {
    auto* tree = new CPlacedObject(EClassId::Tree);
    world.GetMapObjectManager()->RegisterObject(tree);
    // The tree was never given a world directly. It finds one through the manager it was
    // registered with, which is why objects have to be registered before they ask for their world.
    EXPECT_EQ(tree->GetWorld(), &world);
}

TEST(WorldLifecycleTest, ClientWorldInstallsTheClientCompanionsAndTexturePath) {
    CWorldClient world;
    world.Create();
    ASSERT_NE(world.GetSpecificManager(), nullptr);
    EXPECT_STREQ(world.GetSpecificManager()->GetClassName(), "CClientSpecificManager");
    EXPECT_EQ(world.IsServer(), 0);
    EXPECT_EQ(world.GetTexturePath(), WorkPath + "textures\\");
    // After Create a single Segment must leave the counter at 1, so the client's ticks are counted
    // from 0.
    EXPECT_EQ(world.Segment(), 1);
    EXPECT_EQ(world.tickCounter, 1);
}

TEST_F(WorldTest, DestroyDropsSpellLinksWhileTheOtherManagersStillExist) {
    // The counter is static and outlives a single test, so it is cleared before use.
    CLinkedSpell::dropCount = 0;
    world.GetSpellManager()->RegisterObject(new CLinkedSpell);
    world.GetSpellManager()->RegisterObject(new CLinkedSpell);
    // Two spells are registered, so the count must be 2. The links have to be dropped in a pass
    // before any manager goes, since a spell may point into the players or the map objects.
    world.Destroy();
    EXPECT_EQ(CLinkedSpell::dropCount, 2);
    EXPECT_TRUE(CLinkedSpell::sawPlayersAlive);
    EXPECT_TRUE(CLinkedSpell::sawMapObjectsAlive);
}

TEST_F(WorldTest, DestroyClearsEveryFieldAndCanRunTwice) {
    world.GetMapObjectManager()->RegisterObject(new CPlacedObject(EClassId::Tree));
    // The test takes no reference to the library, so the pointer must not be used after Destroy;
    // only the world's getters are asked from there on.
    auto* library = new CFigureLibrary(nullptr, "");
    world.SetFigureLibrary(library);
    world.Destroy();
    world.Destroy();
    EXPECT_EQ(world.GetPlayerManager(), nullptr);
    EXPECT_EQ(world.GetMapObjectManager(), nullptr);
    EXPECT_EQ(world.GetFigureManager(), nullptr);
    EXPECT_EQ(world.GetEffectManager(), nullptr);
    EXPECT_EQ(world.GetSpellManager(), nullptr);
    EXPECT_EQ(world.GetItemManager(), nullptr);
    EXPECT_EQ(world.GetSpecificManager(), nullptr);
    EXPECT_EQ(world.GetItemConstructor(), nullptr);
    EXPECT_EQ(world.GetSpellConstructor(), nullptr);
    EXPECT_EQ(world.GetFigureLibrary(), nullptr);
    EXPECT_EQ(world.GetLocalLinkListener(), nullptr);
    EXPECT_EQ(world.GetNetLinkListener(), nullptr);
}

TEST(WorldLifecycleTest, SharedFigureLibrarySurvivesTheWorld) {
    auto* library = new CFigureLibrary(nullptr, "");
    library->refCount = 1; // another holder
    {
        UseServerTestResources();
        // Ends at the closing brace without a call to Destroy, so it is the destructor that must
        // give back the library. The count goes 1, 2 with the world's hold, then 1 again.
        CWorldServer world;
        world.Create();
        world.SetFigureLibrary(library);
        EXPECT_EQ(library->refCount, 2);
    }
    EXPECT_EQ(library->refCount, 1);
    library->Release();
}

TEST(WorldLifecycleTest, CreatingTwiceOrDestroyingOnlyByTheDestructorLeaksNothing) {
    // LeakSanitizer checks these paths at exit.
    UseServerTestResources();
    CWorldServer world;
    world.Create();
    world.GetMapObjectManager()->RegisterObject(new CPlacedObject(EClassId::Tree));
    // A second Create must first take down what the first one built: the tree is gone and the new
    // manager counts 0 objects.
    world.Create();
    EXPECT_EQ(world.GetMapObjectManager()->GetCount(), 0);
    // Left in place on purpose of the test's name: the destructor alone has to free this listener.
    world.CreateNetLinkListener();
}

TEST(WorldLifecycleTest, DestroyWithoutCreateDoesNothing) {
    CWorldServer world;
    world.Destroy();
    EXPECT_EQ(world.GetPlayerManager(), nullptr);
}

// ---- Items ----

// The world copies an item into its own manager: same record, its own spell, count 1.
TEST_F(WorldTest, CloneItemCopiesIntoTheWorldsManager) {
    GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
    GetItemDatabase().LoadFromBytes(BuildDemoItems());
    CItem* original = world.GetItemManager()->CreateItemFromText("sword.steel[firearrow{e}]");
    ASSERT_NE(original, nullptr);
    // The condition is set to an unusual value and the count to 4, so the copy shows which of the
    // two is carried over: the condition stays 12.5 and the count becomes 1.
    original->wear.condition = 12.5f;
    original->count = 4;
    CItem* copy = world.CloneItem(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetKey(), original->GetKey());
    EXPECT_EQ(copy->GetRecordWord(), original->GetRecordWord());
    EXPECT_FLOAT_EQ(copy->wear.condition, 12.5f);
    EXPECT_EQ(copy->count, 1);
    ASSERT_NE(copy->GetSpell(), nullptr);
    EXPECT_NE(copy->GetSpell(), original->GetSpell()) << "the copy carries a spell of its own";
    // Equality therefore looks past the key and the count, which differ between the two items
    // here.
    EXPECT_TRUE(copy->IsEqual(*original));

    // A record word beyond the tables makes nothing.
    original->savedValue = 0x7FFF0000;
    EXPECT_EQ(world.CloneItem(original), nullptr);
    EXPECT_EQ(world.CloneItem(nullptr), nullptr);
}

// ---- Client world and camera ----

TEST(WorldClientTest, CameraIsHeldByOneCountedReference) {
    // Declared outside the block so that it outlives the world that points to it.
    CCamera camera;
    {
        CWorldClient world;
        world.Create();
        world.SetCamera(&camera);
        // Setting the same camera again must not add a second reference. The single
        // SetCamera(nullptr) below could not bring such a count back to 0.
        world.SetCamera(&camera);
        EXPECT_EQ(camera.refCount, 1);
        EXPECT_EQ(world.GetCamera(), &camera);
        world.SetCamera(nullptr);
        EXPECT_EQ(camera.refCount, 0);
        EXPECT_EQ(world.GetCamera(), nullptr);
    }
}

TEST(WorldClientTest, PauseAndInterpolationFraction) {
    CWorldClient world;
    world.Create();
    EXPECT_FALSE(world.IsPaused());
    world.SetPaused(true);
    EXPECT_TRUE(world.IsPaused());
    EXPECT_EQ(world.paused, 1);
    world.SetInterpolationFraction(0.25f);
    // 0.25 is exact in binary floating point, so plain equality is enough here.
    EXPECT_EQ(world.GetInterpolationFraction(), 0.25f);
    world.Create();
    EXPECT_FALSE(world.IsPaused()); // Create clears the pause
}

// The client's end of a local pair stays with the client world; the server's
// end waits in the listener. Connecting again, or destroying the world, lets
// the old pair go silent instead of keeping both ends alive through each other.
TEST(WorldClientTest, ConnectLocalPairsWithTheServersListener) {
    // The listener and both link holders live outside the block, so the ends of the pairs can
    // still be examined after the world has been destroyed.
    CRefPtr<CLocalLinkListener> listener(new CLocalLinkListener);
    CRefPtr<CLocalLink> firstServerEnd;
    CRefPtr<CLink> secondClientEnd;
    {
        CWorldClient world;
        world.Create();
        // Gives the world a network listener first, to show that connecting locally drops it.
        world.CreateNetLinkListener();
        world.ConnectLocal(listener.Get());
        EXPECT_EQ(world.GetNetLinkListener(), nullptr);
        // Keeps the server's end of the first pair alive. It also keeps its address in use, so the
        // later comparison with the new pending link cannot match by chance.
        firstServerEnd.Assign(static_cast<CLocalLink*>(listener->GetPending()));
        ASSERT_TRUE(firstServerEnd);
        EXPECT_EQ(firstServerEnd->GetPeer(), world.GetOwnLink());

        world.ConnectLocal(listener.Get());
        EXPECT_FALSE(firstServerEnd->IsConnected());
        EXPECT_NE(listener->GetPending(), firstServerEnd.Get());
        secondClientEnd.Assign(world.GetOwnLink());
        EXPECT_TRUE(secondClientEnd->IsConnected());
    }
    // With the world gone, the client's end is disconnected and the test's own hold is the last
    // one. A higher count would mean the peer still held on to it.
    EXPECT_FALSE(secondClientEnd->IsConnected());
    EXPECT_EQ(secondClientEnd->GetRefCount(), 1);
}

TEST(GameTest, DisconnectRequestsTheMainMenuUntilHandled) {
    CGame game;
    game.statusByte = 5;
    // Disconnect resets the status byte from 5 to 0 at once, but only files the request for the
    // main menu; it stays pending until HandleRequest clears it.
    game.Disconnect();
    EXPECT_EQ(game.GetPendingRequest(), CGame::RequestMainMenu);
    EXPECT_EQ(game.statusByte, 0);
    game.HandleRequest();
    EXPECT_EQ(game.GetPendingRequest(), CGame::RequestNone);
}

// ---- Lookups ----

TEST_F(WorldTest, GetUnitByIdAnswersOnlyUnits) {
    CMapObjectManager* objects = world.GetMapObjectManager();
    const int32_t unitKey = objects->RegisterObject(new CPlacedObject(EClassId::Unit));
    const int32_t treeKey = objects->RegisterObject(new CPlacedObject(EClassId::Tree));
    const int32_t torchKey = objects->RegisterObject(new CPlacedObject(EClassId::TorchObject));
    int32_t effectKey = -1;
    // Three map objects are registered, so by the fourth effect the key is expected to lie beyond
    // the map objects' keys. The assertion after the loop confirms that the map object manager
    // does not know it.
    for (int i = 0; i < 4; ++i)
        effectKey = world.GetEffectManager()->RegisterObject(new CPlacedObject(EClassId::EffectParticle));
    ASSERT_EQ(objects->FindInstant(effectKey), nullptr);

    CBaseObject* unit = world.GetUnitById(unitKey);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->key, unitKey);
    // The tree can be found by key, so the null from GetUnitById below comes from its class and
    // not from a missing object.
    EXPECT_EQ(world.GetObjectByKey(treeKey)->key, treeKey);
    EXPECT_EQ(world.GetUnitById(treeKey), nullptr);
    EXPECT_EQ(world.GetUnitById(torchKey), nullptr);
    EXPECT_EQ(world.GetUnitById(effectKey), nullptr);
    EXPECT_EQ(world.GetUnitById(-1), nullptr);
    EXPECT_EQ(world.GetUnitById(123456), nullptr);
}

TEST(WorldLookupTest, GetUnitByIdOfADestroyedWorldIsNull) {
    // Create is never called, so there is no map object manager to search and the lookup has to
    // answer null by itself.
    CWorldServer world;
    EXPECT_EQ(world.GetUnitById(1), nullptr);
}

// ---- Instance list ----

TEST(WorldInstanceListTest, WritesMarkerHeaderAndStatePerObject) {
    CPlacedObject first(EClassId::Tree, {0xAA, 0xBB});
    // Four different bytes in the key reveal the byte order. The objects are not registered
    // anywhere, so key, kind and saved value are set by hand.
    first.key = 0x01020304;
    first.kind = 53;
    first.savedValue = -2;
    CPlacedObject second(EClassId::Stone, {0xCC});
    second.key = 7;
    second.kind = 55;
    second.savedValue = 0x00050006;

    CMemoryStream stream;
    CWorld::WriteInstanceList({&first, &second}, stream);

    // Each object is a marker byte 1, then key, kind and saved value as four little-endian bytes
    // each, then its own state. So 0x01020304 becomes 04 03 02 01 and -2 becomes FE FF FF FF. The
    // last 0 stands where the next marker would be and ends the list.
    const std::vector<uint8_t> expected = {
        1, 0x04, 0x03, 0x02, 0x01, 53, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB,
        1, 7,    0,    0,    0,    55, 0, 0, 0, 0x06, 0,    0x05, 0,    0xCC, 0,
    };
    EXPECT_EQ(BytesOf(stream), expected);
}

TEST(WorldInstanceListTest, EmptyListIsOneZeroByte) {
    CMemoryStream stream;
    CWorld::WriteInstanceList({}, stream);
    // With no objects only the end marker is left, so a reader can tell an empty list from a
    // missing one.
    EXPECT_EQ(BytesOf(stream), std::vector<uint8_t>{0});
}

// ---- Paths ----

TEST(WorldPathTest, MapsPathAndStartDirectory) {
    // WorkPath is a global shared with the other tests, so it is kept and put back once the maps
    // path has been checked.
    const std::string keptWorkPath = WorkPath;
    WorkPath = "C:\\game\\";
    EXPECT_EQ(CWorld::GetMapsPath(), "C:\\game\\maps\\");
    WorkPath = keptWorkPath;

    CWorld::ReadStartDirectory();
    // Must stop the test on an empty string, because calling back() on one is undefined.
    ASSERT_FALSE(StartDirectory.empty());
    EXPECT_EQ(StartDirectory.back(), '\\');
}

TEST(WorldPathTest, CreateCopiesThePathSettings) {
    CGameSettings& settings = GetGameSettings();
    // The settings are shared by the whole program, so they are copied here before the test
    // changes them through the reference.
    const CGameSettings kept = settings;
    settings.WorkPath = "work\\";
    // The server world opens its message base there.
    const std::string resources = ServerTestResourcesFolder().Path().string() + "/";
    settings.ResourcesPath = resources;
    settings.CdRomPath = "cd\\";
    CWorldServer world;
    world.Create();
    // Put back before the checks: the globals must still hold the test's paths, which shows that
    // Create copied them and does not read the settings afresh.
    settings = kept;
    EXPECT_EQ(WorkPath, "work\\");
    EXPECT_EQ(ResourcesPath, resources);
    EXPECT_EQ(CdRomPath, "cd\\");
}

// ---- Link listeners ----

TEST_F(WorldTest, DestroyWithoutNetworkListenerLeavesBothNull) {
    ASSERT_EQ(world.GetNetLinkListener(), nullptr);
    world.Destroy();
    EXPECT_EQ(world.GetLocalLinkListener(), nullptr);
    EXPECT_EQ(world.GetNetLinkListener(), nullptr);
}

TEST_F(WorldTest, ReleasingASharedNetworkListenerMarksItDeadAndEmptiesIt) {
    CCountedLink::alive = 0;
    world.CreateNetLinkListener();
    // A second hold keeps the listener alive after the world lets go, so its state can still be
    // read.
    CRefPtr<CNetLinkListener> other(world.GetNetLinkListener());
    other->GetPendingLinks().emplace_back(new CCountedLink);
    ASSERT_EQ(CCountedLink::alive, 1);

    world.ReleaseNetLinkListener();
    EXPECT_EQ(world.GetNetLinkListener(), nullptr);
    // Another holder cannot see that the world has let go, so the listener is marked dead and its
    // pending links are destroyed right away, not when the last hold ends.
    EXPECT_TRUE(other->IsDead());
    EXPECT_EQ(other->GetRefCount(), 1);
    EXPECT_TRUE(other->GetPendingLinks().empty());
    EXPECT_EQ(CCountedLink::alive, 0);
}

TEST_F(WorldTest, ReleasingTheOnlyHoldOfAListenerFreesItsLinks) {
    CCountedLink::alive = 0;
    world.CreateNetLinkListener();
    // Uses the accepted links where the test above used the pending ones. Here the world's hold is
    // the only one, so replacing the listener destroys it together with its link.
    world.GetNetLinkListener()->GetLinks().emplace_back(new CCountedLink);
    world.CreateNetLinkListener(); // replaces the first one
    EXPECT_EQ(CCountedLink::alive, 0);
    EXPECT_NE(world.GetNetLinkListener(), nullptr);
    EXPECT_TRUE(world.GetNetLinkListener()->GetLinks().empty());
}

TEST_F(WorldTest, ServerGameTypeIsSetOnceAndNetworkTypesGetAListener) {
    EXPECT_EQ(world.SetGameType(1), 1);
    EXPECT_EQ(world.GetNetLinkListener(), nullptr);
    // The call answers with the type in force, not the one asked for: type 1 was set first, so
    // asking for 2 still gives 1.
    EXPECT_EQ(world.SetGameType(2), 1);
    EXPECT_EQ(world.GetNetLinkListener(), nullptr);

    // Type 3 needs a world of its own, because the fixture's world is already fixed to type 1.
    CWorldServer network;
    network.Create();
    EXPECT_EQ(network.SetGameType(3), 3);
    EXPECT_NE(network.GetNetLinkListener(), nullptr);
}

} // namespace
