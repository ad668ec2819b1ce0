/*
 * Drives a CWorldClient without a window and checks what it does to objects, units, prints, links,
 * music and the interface. Recorders stand in for the sound manager, the interface root, placed
 * objects and unit companions, and turn the calls they get into strings or counters. The fixture
 * creates the world, hands it the recorders and destroys it after the test. Control runs from a
 * test into the world, often through Segment, which is one tick, and comes back through the
 * recorders. The settings are global, so tests that change them restore them at their end.
 */
#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "client/Camera.h"
#include "client/Object3DClientSpecific.h"
#include "client/UnitClientSpecific.h"
#include "core/LzCompressor.h"
#include "environment/ParticleManager.h"
#include "environment/TerrainPrint.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "net/LinkListener.h"
#include "net/LocalLink.h"
#include "net/MemoryStream.h"
#include "net/PacketSqueeze.h"
#include "client/PlayerClient.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "server/Player.h"
#include "tests/app/LogCapture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/ScopedPrintsDatabase.h"
#include "tests/support/ServerTestResources.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Object3D.h"
#include "world/Unit.h"
#include "world/UnitSpecific.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A sound manager that notes the calls the client world makes.
class CRecordingSoundManager : public CSoundManager {
public:
    // The three volume setters write into one list, so a test can check their order as well as
    // their values. They do not pass the call on, so the base manager's own volumes stay as they
    // were.
    void SetSfxVolume(int32_t volume) override { calls.push_back("sfx " + std::to_string(volume)); }
    void SetVoiceVolume(int32_t volume) override { calls.push_back("voice " + std::to_string(volume)); }
    void SetStreamVolume(int32_t volume) override { calls.push_back("stream " + std::to_string(volume)); }
    // Counted apart from the volume calls, because the world calls it on paused ticks too and the
    // entries would bury the ones under test.
    void Update() override { ++updates; }

    std::vector<std::string> calls;
    int32_t updates = 0;
};

// An interface root that notes the commands and the statistics it is asked to drop.
class CRecordingInterface : public CClientInterface {
public:
    // Commands are stored and not run; CountAutosaves later picks the ones it wants out of this
    // list.
    void ExecuteCommand(const std::string& command) override { commands.push_back(command); }
    int32_t GetScreenCount() const override { return 1; }
    void RemoveStatistic(const std::string& name) override { removed.push_back(name); }
    // Notes how many items came and not which ones, so the span need not outlive the call. An
    // empty span gives a count of 0.
    void PickedUpItems(std::span<CItem* const> items, int32_t money, int32_t flag) override {
        reports.push_back("items " + std::to_string(items.size()) + " " + std::to_string(money) + " " +
                          std::to_string(flag));
    }
    // Reads the key from the unit during the call, so the world has to report a change while the
    // unit still exists. ClearObjectsReportsThePartysUnitsLeavingBeforeTheyGo depends on this.
    void PartyUnitChanged(CUnit* unit, bool joined) override {
        reports.push_back((joined ? "joined " : "left ") + std::to_string(unit->GetKey()));
    }
    void HeroDied() override { reports.push_back("hero died"); }
    void UnitEvent(int32_t unitKey, int32_t code) override {
        reports.push_back("event " + std::to_string(unitKey) + " " + std::to_string(code));
    }
    // The state is cut to a whole number before it is written: 2.0f becomes "2", where to_string
    // of the float itself would give "2.000000".
    void QuestEvent(const std::string& name, float state) override {
        reports.push_back("quest " + name + " " + std::to_string(static_cast<int>(state)));
    }

    std::vector<std::string> commands;
    std::vector<std::string> removed;
    std::vector<std::string> reports;
};

// A placed object that counts its ticks; it can ask to leave the update list
// or take another object out of the world while it is ticked.
class CCountingObject : public CMapObject {
public:
    // Fills the base object's fields directly, without a manager. The active flag has to be set
    // before AddObject, which decides there whether the object goes on the update list.
    CCountingObject(int32_t objectKey, CVector3 position, bool active) {
        key = objectKey;
        localPosition = position;
        if (active)
            flags |= ObjectFlagActiveObject;
    }
    const char* GetClassName() const override { return "CCountingObject"; }
    EClassId GetClassId() const override { return EClassId::Tree; }
    // The tick is counted before the removal, so an object that removes another has its own tick
    // on record. The result tells the world whether to keep ticking this object: 1 keeps it on the
    // update list, 0 takes it off.
    int Segment() override {
        ++ticks;
        if (removeOnTick)
            world->RemoveObject(removeOnTick);
        // A result of 0 ends the ticking but does not remove the object from the world's table.
        return keepTicking ? 1 : 0;
    }

    int32_t ticks = 0;
    bool keepTicking = true;
    // Set by MakeObject. It must be valid before a tick with a removal key, since Segment uses it
    // unchecked.
    CWorldClient* world = nullptr;
    // The key to take out of the world during the tick. 0 means none, so an object with the key 0
    // cannot be removed this way.
    int32_t removeOnTick = 0;
};

// A unit's client half that notes the refreshes it is asked for.
class CNotingUnitHalf : public CUnitClientSpecific {
public:
    // The kind is what lets the unit file this companion as its unit half, so it has to be set
    // before AttachSpecific. The count starts at one for the fixture, which owns the object as a
    // plain member.
    CNotingUnitHalf() {
        kind = CUnitSpecific::kKind;
        refCount = 1;
        Create();
    }
    // Keeps the slot it is given, so a test can tell that the unit's own weaponSlot was passed on.
    void SelectWeapon(int32_t slot) override { events.push_back("select " + std::to_string(slot)); }
    void RefreshEquipment() override { events.push_back("refresh"); }
    std::vector<std::string> events;
};

// A 3D companion that notes its highlight.
class CNotingLook : public CObject3DClientSpecific {
public:
    // Same setup as the noting unit half, but with the kind of the 3D companion, so one unit can
    // carry both at once.
    CNotingLook() {
        kind = CObject3D::kSpecificKind;
        refCount = 1;
        Create();
    }
    void SetHighlighted(bool on) override { events.push_back(on ? "lit" : "unlit"); }
    std::vector<std::string> events;
};

// Owns the world and what is plugged into it. Members are destroyed in the reverse of their order
// here, so the world, declared last, goes first and what it points to is still there at that
// moment.
class WorldClientTest : public ::testing::Test {
protected:
    // The test resources are put in place before Create, and the recorders are plugged in after
    // it. A call the world makes inside Create is therefore not in the lists.
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        world.SetSoundManager(&sounds);
        world.SetInterface(&interfaceRoot);
    }
    void TearDown() override { world.Destroy(); }

    // Makes an object owned by the fixture and not by the world, so its ticks and refCount can
    // still be read after the world has let go of it. The object is not added; the test does that.
    // The default position lies in the first cell of the grid.
    CCountingObject& MakeObject(int32_t objectKey, CVector3 position = {8.0f, 8.0f, 0.0f}, bool active = true) {
        // The vector holds pointers, so references returned earlier stay valid when it grows.
        objects.push_back(std::make_unique<CCountingObject>(objectKey, position, active));
        objects.back()->world = &world;
        return *objects.back();
    }

    // Counts exact matches only; other commands the world may send do not disturb the number.
    int32_t CountAutosaves() const {
        const auto& commands = interfaceRoot.commands;
        return static_cast<int32_t>(std::count(commands.begin(), commands.end(), "autosave"));
    }

    // Objects and companions outlive the world that holds them.
    std::vector<std::unique_ptr<CCountingObject>> objects;
    CNotingUnitHalf notingHalf;
    CNotingLook notingLook;
    // The world keeps the addresses of this recorder and the next from SetUp on, so both have to
    // stand before it.
    CRecordingSoundManager sounds;
    CRecordingInterface interfaceRoot;
    CWorldClient world;
};

// ---- Reports for the top screen ----

TEST_F(WorldClientTest, ThePlayerLinksReportsReachTheInterfaceAndAnUnknownUnitNone) {
    // No items, 25 for the money and 1 for the flag: the recorder writes "items 0 25 1".
    world.InterfaceReportPickedUpItems({}, 25, 1);
    world.TopScreenHeroDied();
    world.TopScreenUnitEvent(7, 42);
    world.InterfaceReportQuestEvent("isle.zone.wolves", 2.0f);
    // No unit has the key 999, so there is none to hand to PartyUnitChanged, which would read its
    // key. The comparison below covers the whole list and so shows that nothing was reported.
    world.TopScreenUnitChanged(999, true);
    EXPECT_EQ(interfaceRoot.reports,
              (std::vector<std::string>{"items 0 25 1", "hero died", "event 7 42", "quest isle.zone.wolves 2"}));
}

// The server's records about one unit reach its companions; a key without a
// unit reaches nothing.
TEST_F(WorldClientTest, UnitRecordsReachTheUnitsCompanions) {
    auto* unit = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind, 40));
    ASSERT_NE(unit, nullptr);
    // The unit is registered by the manager; these two calls put the noting companions in place of
    // any it has. The asserts below make sure that the later checks look at the companions the
    // unit really uses.
    unit->AttachSpecific(&notingHalf);
    unit->AttachSpecific(&notingLook);
    ASSERT_EQ(unit->GetUnitSpecific(), &notingHalf);
    ASSERT_EQ(unit->GetSpecific3D(), &notingLook);
    // RefreshUnitWeapons hands this slot to SelectWeapon, which gives the entry "select 2" further
    // down.
    unit->weaponSlot = 2;
    world.AddObject(unit);
    world.AddObject(&MakeObject(41));

    // Two ways to miss: 41 is in the world but is a plain object and not a unit, and 42 is not
    // there at all. Neither may reach a companion.
    for (const int32_t key : {41, 42}) {
        world.RefreshUnit(key);
        world.RefreshUnitWeapons(key);
        world.HighlightUnit(key, true);
    }
    EXPECT_TRUE(notingHalf.events.empty());
    EXPECT_TRUE(notingLook.events.empty());

    world.RefreshUnit(40);
    world.RefreshUnitWeapons(40);
    // RefreshUnit and RefreshUnitWeapons are two separate paths: the first asks for the equipment,
    // the second for the weapon in the slot.
    EXPECT_EQ(notingHalf.events, (std::vector<std::string>{"refresh", "select 2"}));
    world.HighlightUnit(40, true);
    world.HighlightUnit(40, false);
    EXPECT_EQ(notingLook.events, (std::vector<std::string>{"lit", "unlit"}));
    world.RemoveObject(40);
}

// Leaving the dialogue mode's world, a named unit lets its talking mouth go;
// in any other mode it keeps it.
TEST_F(WorldClientTest, ANamedUnitLeavingInTheDialogueModeLetsItsMouthGo) {
    // Mode 3 is the dialogue mode. Mode 1 is the counterexample that shows the release depends on
    // the mode and not on the removal alone.
    const struct {
        int32_t mode;
        bool released;
    } rows[] = {{3, true}, {1, false}};
    // Keys this high belong to named units, as in NamedUnitsAreKeptAsTheyComeAndGo. It is raised
    // before use, so the rows get 1000000101 and 1000000102 and never share a key.
    int32_t key = 1000000100;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        auto* unit = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind, ++key));
        ASSERT_NE(unit, nullptr);
        // An extra hold for the test. RemoveObject gives up the world's holds, and without this
        // one the unit and its half could be gone before IsMouthMoving is read. The Release at the
        // end of the row gives it back.
        ++unit->refCount;
        world.AddObject(unit);
        auto* half = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific());
        ASSERT_NE(half, nullptr);
        // The mouth has to be moving first, or a still mouth after the removal would prove
        // nothing.
        half->SetMouthMoving(true);
        world.GetOwnPlayer()->mode = row.mode;
        world.RemoveObject(key);
        EXPECT_EQ(half->IsMouthMoving(), !row.released);
        unit->Release();
    }
}

TEST_F(WorldClientTest, TheCallLogKeepsOnlyTheLatestCalls) {
    const size_t limit = CWorldClient::kMaxDeferredCalls;
    // With a limit of N the calls are numbered 0 to N + 9. The ten oldest, 0 to 9, have to fall
    // out, so the list starts at 10 and ends at N + 9.
    for (size_t i = 0; i < limit + 10; ++i)
        world.GreetUnit(static_cast<int32_t>(i));
    const std::vector<std::string>& calls = world.GetDeferredCalls();
    ASSERT_EQ(calls.size(), limit);
    EXPECT_EQ(calls.front(), "GreetUnit 10");
    EXPECT_EQ(calls.back(), "GreetUnit " + std::to_string(limit + 9));
}

// ---- Segment ----

TEST_F(WorldClientTest, TenthSegmentAutosavesOnceAndReappliesTheVolumes) {
    CGameSettings& settings = GetGameSettings();
    // A copy and not a reference, since the next lines write into the global settings. It is put
    // back at the end so that later tests do not inherit these volumes.
    const CGameSettings saved = settings;
    settings.AudioSFX = 40;
    settings.AudioSpeech = 50;
    settings.AudioStreaming = 60;
    for (int tick = 1; tick <= 9; ++tick)
        world.Segment();
    EXPECT_EQ(CountAutosaves(), 0);
    EXPECT_TRUE(sounds.calls.empty());
    // The tenth tick: one autosave, and the three volumes from the settings in the order effects,
    // voice, stream.
    world.Segment();
    EXPECT_EQ(CountAutosaves(), 1);
    EXPECT_EQ(sounds.calls, (std::vector<std::string>{"sfx 40", "voice 50", "stream 60"}));
    // Thirty more ticks, 40 in all. If the work were repeated on every tenth tick there would be
    // four autosaves and twelve volume calls by now; the counts stay at one and three.
    for (int tick = 11; tick <= 40; ++tick)
        world.Segment();
    EXPECT_EQ(CountAutosaves(), 1);
    EXPECT_EQ(sounds.calls.size(), 3u);
    EXPECT_EQ(sounds.updates, 40) << "the sound manager steps every tick";
    settings = saved;
}

TEST_F(WorldClientTest, MusicStartsOnTheNinetiethTickOfAZone) {
    // Setting a zone mode leaves the music held; the world lets it go once enough ticks have run.
    world.GetMusic()->SetZoneMode("ruvev", false);
    // Starts at 1 and stops before the limit, so this runs one tick fewer than kMusicStartSegment.
    // The single Segment after the check is the one that starts the music.
    for (int tick = 1; tick < CWorldClient::kMusicStartSegment; ++tick)
        world.Segment();
    EXPECT_TRUE(world.GetMusic()->IsHeld());
    world.Segment();
    EXPECT_FALSE(world.GetMusic()->IsHeld());
}

TEST_F(WorldClientTest, PausedTicksStandStillButKeepTheSoundAndParticlesGoing) {
    CCountingObject& object = MakeObject(5);
    world.AddObject(&object);
    // A shape marker runs while paused, smoke does not; each follows its
    // emitter point only when it is updated. (A ground mark: path dots need
    // a carrier and would end at once without one.)
    CParticle* marker = world.GetParticles()->CreateParticle(8250);
    CParticle* smoke = world.GetParticles()->CreateParticle(8193);
    // One running tick before the pause, so the values checked later are 1 and not the 0 they
    // would also have if nothing had ever run.
    world.Segment();
    world.SetPaused(true);
    // Both particles are moved after the pause began, so lastEmitterPos can reach 3 only through
    // an update on a paused tick.
    marker->localPosition = {3.0f, 0.0f, 0.0f};
    smoke->localPosition = {3.0f, 0.0f, 0.0f};
    world.Segment();
    world.Segment();
    EXPECT_EQ(world.tickCounter, 1);
    EXPECT_EQ(object.ticks, 1);
    // One running and two paused ticks. The world's own counter and the object's ticks stay at 1
    // meanwhile.
    EXPECT_EQ(sounds.updates, 3);
    EXPECT_EQ(marker->lastEmitterPos.x, 3.0f);
    EXPECT_EQ(smoke->lastEmitterPos.x, 0.0f);
    world.SetPaused(false);
    world.Segment();
    EXPECT_EQ(world.tickCounter, 2);
    EXPECT_EQ(object.ticks, 2);
}

TEST_F(WorldClientTest, PausedClientStillReadsThePackets) {
    // The world connects to its own listener, so both ends of the link are in this process.
    // GetPending gives the server's end, through which the test plays the server.
    world.ConnectLocal(world.GetLocalLinkListener());
    CLink* serverEnd = world.GetLocalLinkListener()->GetPending();
    ASSERT_NE(serverEnd, nullptr);
    // Set by hand because no login is exchanged here.
    world.GetPlayerClient()->SetLinkState(CPlayerClient::kStateLoggedIn);
    world.SetPaused(true);

    // The server's weather record arrives while paused, and is applied.
    CMemoryStream records;
    // The record is written the way the server sends it: a record byte, then the weather mode and
    // a 16-bit value. The order must match what the client reads.
    records.WriteUInt8(112);
    records.WriteUInt8(CWeather::ModeRain);
    records.WriteUInt16(20);
    CLzCompressor compressor;
    compressor.Reset();
    CMemoryStream packet;
    // The records travel squeezed, so the test packs them with a freshly reset compressor before
    // sending.
    ASSERT_TRUE(Squeeze(records, compressor, packet));
    serverEnd->Send(packet);
    // The local link delivers at once: the packet is waiting before any tick has run. The paused
    // Segment then takes it, which brings the number back to 0 while tickCounter stays at 0.
    ASSERT_EQ(world.GetPendingUpdates(), 1);
    EXPECT_EQ(world.Segment(), 1);
    EXPECT_EQ(world.GetPendingUpdates(), 0);
    EXPECT_EQ(world.GetWeather().GetMode(), CWeather::ModeRain);
    EXPECT_EQ(world.tickCounter, 0);
}

// A packet the own link cannot parse drops the link and is logged; nothing
// ends the program, and the main loop sees the client disconnected.
TEST_F(WorldClientTest, UnparsablePacketDisconnectsWithoutEndingTheProgram) {
    world.ConnectLocal(world.GetLocalLinkListener());
    CLink* serverEnd = world.GetLocalLinkListener()->GetPending();
    ASSERT_NE(serverEnd, nullptr);
    world.GetPlayerClient()->SetLinkState(CPlayerClient::kStateLoggedIn);
    CMemoryStream packet;
    // Six bytes of 0xFF do not form a packet that the client can unpack.
    for (uint8_t byte : {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})
        packet.WriteUInt8(byte);
    serverEnd->Send(packet);

    // The capture has to exist before the tick, as it can hold only lines written while it is
    // there.
    CLogCapture log;
    SetLogFilter(LogCategoryNet);
    // Starts at -1, which is neither result checked in this test, so the 0 below must have come
    // from Segment itself.
    int result = -1;
    // Runs the tick while catching a fatal error. An empty text means that none was raised.
    const std::string fatal = FatalTextOf([&] { result = world.Segment(); });
    EXPECT_EQ(fatal, "");
    // Segment returns 0 on the tick that loses the link and 1 again on the next one. A caller that
    // wants to know later has to ask IsDisconnected.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(world.IsDisconnected());
    EXPECT_EQ(world.GetOwnLink(), nullptr);
    const bool logged = std::any_of(log.received.begin(), log.received.end(), [](const std::string& line) {
        return line.find("packet parsing error") != std::string::npos;
    });
    EXPECT_TRUE(logged);
    // The next tick runs as usual.
    EXPECT_EQ(world.Segment(), 1);
}

TEST_F(WorldClientTest, ObjectsLeaveTheUpdateListWhenTheirTickSaysSoButStayInTheWorld) {
    CCountingObject& finished = MakeObject(5);
    // Makes Segment return 0 on the first tick, so the second world tick below does not reach this
    // object and its count stays at 1.
    finished.keepTicking = false;
    CCountingObject& passive = MakeObject(6, {8.0f, 8.0f, 0.0f}, false);
    world.AddObject(&finished);
    world.AddObject(&passive);
    EXPECT_TRUE(world.IsOnUpdateList(5));
    EXPECT_FALSE(world.IsOnUpdateList(6)) << "only active objects and units tick";
    world.Segment();
    world.Segment();
    EXPECT_EQ(finished.ticks, 1);
    EXPECT_EQ(passive.ticks, 0);
    EXPECT_FALSE(world.IsOnUpdateList(5));
    EXPECT_EQ(world.FindObject(5), &finished);
}

// An object may take another out of the world during the tick; the other is
// not ticked afterwards and nothing is touched after its release.
TEST_F(WorldClientTest, AnObjectRemovedDuringTheTickIsNotTickedAfterwards) {
    // The remover is added first and is ticked first, so the other is taken out while it still
    // waits for its turn in the same tick.
    CCountingObject& remover = MakeObject(5);
    CCountingObject& removed = MakeObject(6);
    remover.removeOnTick = 6;
    world.AddObject(&remover);
    world.AddObject(&removed);
    world.Segment();
    EXPECT_EQ(remover.ticks, 1);
    EXPECT_EQ(removed.ticks, 0);
    EXPECT_EQ(world.FindObject(6), nullptr);
    // The count can be read although the world has let go, because the fixture owns the object.
    EXPECT_EQ(removed.refCount, 0);
}

TEST_F(WorldClientTest, PrintsFadeOnlyWhileRunning) {
    // The tables have to be in place before prints are added. The footprints' table carries 2 and
    // the blood prints' 3, which match the running ticks after which the count falls to 1 and then
    // to 0.
    const CScopedPrintsDatabase database{
        UniformPrintTable({1.0f, 3, 3}, {}), UniformFootprintTable({1.0f, 2, 2}, {}), {}};
    world.AddFootprint(0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0, 1.0f, true, -1);
    world.AddBloodprint(0.0f, 0.0f, 1.0f, 2.0f, 0, 0);
    world.SetPaused(true);
    // A paused tick must not age the prints. If it did, one print would already be gone after the
    // first running tick.
    world.Segment();
    EXPECT_EQ(world.GetPrintCount(), 2);
    world.SetPaused(false);
    world.Segment();
    world.Segment();
    EXPECT_EQ(world.GetPrintCount(), 1);
    world.Segment();
    EXPECT_EQ(world.GetPrintCount(), 0);
}

// Blood prints take the brightest light that reaches them, only every
// "LightingFreq" milliseconds and only while relighting is on.
TEST_F(WorldClientTest, BloodPrintsAreRelitByTheLightsThatReachThem) {
    CGameSettings& settings = GetGameSettings();
    const CGameSettings saved = settings;
    settings.EnableBloodprintsRelight = 1;
    // The time between two relights in milliseconds.
    settings.ShadowLightingFreq = 110;
    auto* light = dynamic_cast<CLight*>(world.GetLights()->RegisterInstant(CLight::kPointKind));
    ASSERT_NE(light, nullptr);
    light->SetPointLight({1.0f, 1.0f, 1.0f}, {10.0f, 10.0f, 0.0f});
    // The two values belong together: a range of 10 gives 100 squared, and the inverse is 1 / 100.
    // Changing one without the other would break the falloff.
    light->squaredRange = 100.0f;
    light->inverseSquaredRange = 0.01f;
    // With 100 in place of the 3 of the fading test, the prints last through the few ticks run
    // here.
    const CScopedPrintsDatabase database{UniformPrintTable({1.0f, 100, 100}, {}), {}, {}};
    // Squared distances from the light are 0, 36 and 3200. Against a squared range of 100 the
    // first print gets full light, the second a part of it and the third none.
    for (CVector3 at : {CVector3{10.0f, 10.0f, 0.0f}, CVector3{16.0f, 10.0f, 0.0f}, CVector3{50.0f, 50.0f, 0.0f}})
        world.AddBloodprint(at.x, at.y, 1.0f, 2.0f, 0, 0);
    ASSERT_EQ(world.GetBloodPrints().size(), 3u);
    world.Segment();
    // A reference to the world's own list, so the colours read after later ticks are the new ones.
    const auto& prints = world.GetBloodPrints();
    EXPECT_EQ(prints[0].colour, 0xFFFFFFFFu);
    // The lowest byte is one colour channel. It has to lie strictly between dark and full, without
    // fixing the exact falloff.
    EXPECT_GT(prints[1].colour & 0xFFu, 0u);
    EXPECT_LT(prints[1].colour & 0xFFu, 0xFFu);
    EXPECT_EQ(prints[2].colour, 0xFF000000u) << "out of the light's reach";

    // The next relight waits for 110 ms: two ticks.
    light->flags |= CLight::kSwitchedOffFlag;
    // One tick after the first relight is too early, so the print keeps its old colour although
    // the light is already off.
    world.Segment();
    EXPECT_EQ(prints[0].colour, 0xFFFFFFFFu);
    world.Segment();
    EXPECT_EQ(prints[0].colour, 0xFF000000u) << "a switched-off light gives nothing";
    settings = saved;
}

// ---- Object table ----

TEST_F(WorldClientTest, AddObjectHoldsOncePerKeyAndEntersTheGridCellOfItsPosition) {
    CCountingObject& inside = MakeObject(5, {40.0f, 20.0f, 0.0f});
    CCountingObject& outside = MakeObject(6, {-1.0f, 20.0f, 0.0f});
    // Shares the key 5 with the first object but is another object, to see which of the two the
    // table keeps.
    CCountingObject& sameKey = MakeObject(5);
    EXPECT_EQ(world.AddObject(&inside), 1);
    EXPECT_EQ(world.AddObject(&outside), 1);
    // A second object with a known key also returns 1, so the result does not tell whether it was
    // taken. The count of 2, the lookup and the refCount of 0 show that the first object stays and
    // the newcomer is not held.
    EXPECT_EQ(world.AddObject(&sameKey), 1);
    EXPECT_EQ(world.GetObjectCount(), 2);
    EXPECT_EQ(world.FindObject(5), &inside);
    EXPECT_EQ(sameKey.refCount, 0);
    // Cell (2, 1) of the 4 x 4 grid; the object at x = -1 is kept but in no cell.
    const std::vector<CBaseObject*>* cell = world.GetObjectGrid().FindCell({40.0f, 20.0f, 0.0f});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(*cell, (std::vector<CBaseObject*>{&inside}));
    EXPECT_EQ(world.GetObjectGrid().CountEntries(), 1);
    EXPECT_EQ(inside.refCount, 3) << "held by the table, the grid and the update list";

    // MoveObject changes the cell together with the position. The pointer to the old cell is still
    // good and shows that the entry left it.
    world.MoveObject(&inside, {8.0f, 8.0f, 0.0f});
    EXPECT_TRUE(cell->empty());
    EXPECT_EQ(*world.GetObjectGrid().FindCell({8.0f, 8.0f, 0.0f}), (std::vector<CBaseObject*>{&inside}));

    // Gives back the holds of the table, the grid and the update list, which takes the count from
    // 3 to 0. The object outside the grid goes the same way without a cell entry.
    world.RemoveObject(5);
    world.RemoveObject(6);
    EXPECT_EQ(inside.refCount, 0);
    EXPECT_EQ(outside.refCount, 0);
    EXPECT_EQ(world.GetObjectCount(), 0);
    EXPECT_EQ(world.GetUpdateCount(), 0);
}

TEST_F(WorldClientTest, RemovingAnUnknownKeyClearsOnlyItsUpdateEntry) {
    CCountingObject& lever = MakeObject(9);
    // RegisterObject puts the object on the update list without entering it in the table. A second
    // call for the same object returns false and takes no further hold.
    EXPECT_TRUE(world.RegisterObject(&lever));
    EXPECT_FALSE(world.RegisterObject(&lever));
    // The table does not know the key 9, yet the update entry has to go, or the list would keep an
    // object its owner believes removed. A count of 0 confirms that one hold was taken and given
    // back.
    world.RemoveObject(9);
    EXPECT_FALSE(world.IsOnUpdateList(9));
    EXPECT_EQ(lever.refCount, 0);
}

TEST_F(WorldClientTest, ClearObjectsKeepsTheClientOnlyObjects) {
    CCountingObject& server1 = MakeObject(5);
    CCountingObject& server2 = MakeObject(7);
    // Client keys start at -100000 and count down, so the next one is -100001. Being negative,
    // they cannot meet the positive keys used here for the server's objects.
    CCountingObject& flock = MakeObject(world.TakeClientKey());
    CCountingObject& zero = MakeObject(0);
    for (CCountingObject* object : {&server1, &server2, &flock, &zero})
        world.AddObject(object);
    // Selected before the clearing, so the test can see that a dropped object does not stay
    // selected.
    world.SelectObject(&server1);
    world.ClearObjects();
    // The keys 5 and 7 go, while -100000 and 0 stay in the table. The kept objects still lose
    // their places on the update list and in the grid.
    EXPECT_EQ(world.GetObjects(), (std::vector<CMapObject*>{&flock, &zero}));
    EXPECT_EQ(world.FindObject(-100000), &flock);
    EXPECT_EQ(world.FindObject(5), nullptr);
    EXPECT_EQ(server1.refCount, 0);
    EXPECT_EQ(server2.refCount, 0);
    EXPECT_EQ(flock.refCount, 1) << "only the table holds it now";
    EXPECT_EQ(world.GetUpdateCount(), 0);
    EXPECT_EQ(world.GetObjectGrid().CountEntries(), 0);
    EXPECT_FALSE(world.IsSelected(5));
    EXPECT_EQ(world.PeekClientKey(), -100001);
}

// A new connection drops the server's objects. The screens keep the own
// party's units, so they hear that those units leave while the units still
// exist; a unit of no player leaves unreported.
TEST_F(WorldClientTest, ClearObjectsReportsThePartysUnitsLeavingBeforeTheyGo) {
    auto* member = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind, 21));
    auto* stranger = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind, 22));
    ASSERT_NE(member, nullptr);
    ASSERT_NE(stranger, nullptr);
    world.AddObject(member);
    world.AddObject(stranger);
    // Belonging to the own player is what makes the unit a party member; the other unit is left
    // without a player.
    member->SetPlayer(world.GetOwnPlayer());
    // Drops what was reported while the party was being set up, so the list below holds the
    // reports of ClearObjects alone.
    interfaceRoot.reports.clear();

    world.ClearObjects();
    EXPECT_EQ(interfaceRoot.reports, std::vector<std::string>{"left 21"});
    EXPECT_EQ(world.FindObject(21), nullptr);
}

TEST_F(WorldClientTest, NamedUnitsAreKeptAsTheyComeAndGo) {
    // High enough to count as a named unit's key, while 12 is an ordinary one.
    constexpr int32_t kNamedKey = 1000000001;
    auto* named = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind, kNamedKey));
    auto* plain = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind, 12));
    ASSERT_NE(named, nullptr);
    ASSERT_NE(plain, nullptr);
    world.AddObject(named);
    world.AddObject(plain);
    EXPECT_EQ(world.GetNamedUnits(), (std::vector<CUnit*>{named}));
    EXPECT_TRUE(world.IsOnUpdateList(12)) << "units always tick";
    world.RemoveObject(kNamedKey);
    EXPECT_TRUE(world.GetNamedUnits().empty());
}

// A unit of no player fades in unless it came with the zone (before the first tick).
TEST_F(WorldClientTest, UnitsWithoutPlayerFadeInOnlyOnceTheZoneRuns) {
    world.GetOwnPlayer()->mode = 1;
    // Added before the first tick, so it counts as having come with the zone and asks for no fade.
    auto* early = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, 21));
    world.AddObject(early);
    world.Segment();
    auto* late = ToUnit(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, 22));
    world.AddObject(late);
    // The whole log is compared, which also proves that unit 21 left no entry.
    EXPECT_EQ(world.GetDeferredCalls(), (std::vector<std::string>{"StartFadeIn 22"}));
}

TEST_F(WorldClientTest, BridgePartsOfBuildingsFollowTheObject) {
    auto* building =
        dynamic_cast<CMapObject*>(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kBuildingKind, 30));
    ASSERT_NE(building, nullptr);
    building->localPosition = {20.0f, 20.0f, 0.0f};
    // Two parts of one house. Only the deck gets the bridge flag below; the roof is there to show
    // that an unmarked part gives no surface.
    CFigure* deck = world.GetFigureManager()->CreatePartFigure("house", "BASEdeck", false);
    CFigure* roof = world.GetFigureManager()->CreatePartFigure("house", "roof", false);
    ASSERT_NE(deck, nullptr);
    // A level deck 4 x 4 units, its top 3 units above the object.
    deck->bounds.flags |= CWorldClient::kFigureFlagBridge;
    // The top lies at the centre's height plus the box's upper edge: 2.5 + 0.5 = 3. The box
    // reaches 2 to each side, so around the object at (20, 20) the deck covers 18 to 22 on both
    // axes.
    deck->bounds.centre = {0.0f, 0.0f, 2.5f};
    deck->bounds.radius = 3.0f;
    deck->bounds.SetBox({-2.0f, -2.0f, -0.5f}, {2.0f, 2.0f, 0.5f});
    building->figures.SetSize(2);
    building->figures[0] = deck;
    building->figures[1] = roof;
    // The building's figure array now holds both parts, and a hold stored by hand has to be
    // counted by hand.
    ++deck->refCount;
    ++roof->refCount;
    world.AddObject(building);
    ASSERT_EQ(world.GetBridges().GetSurfaces().size(), 1u) << "only the deck's top face is walkable";
    EXPECT_EQ(world.GetBridges().GetSurfaces().front().ownerKey, 30);
    // (20.5, 19) lies on the deck and gives its height of 3; (30, 30) lies beside it and gives the
    // ground at 0.
    EXPECT_FLOAT_EQ(world.GetWalkHeight(20.5f, 19.0f), 3.0f);
    EXPECT_FLOAT_EQ(world.GetWalkHeight(30.0f, 30.0f), 0.0f);

    deck->bounds.flags &= ~CWorldClient::kFigureFlagBridge;
    // Rebuilding first drops the object's old surfaces and then reads the flags again. That is why
    // the deck disappears here and why the later rebuild gives one surface and not two.
    world.RebuildBridges(building);
    EXPECT_TRUE(world.GetBridges().GetSurfaces().empty());
    deck->bounds.flags |= CWorldClient::kFigureFlagBridge;
    world.RebuildBridges(building);
    EXPECT_EQ(world.GetBridges().GetSurfaces().size(), 1u);
    world.RemoveObject(30);
    EXPECT_TRUE(world.GetBridges().GetSurfaces().empty());
}

// ---- Links ----

TEST_F(WorldClientTest, ConnectLocalTwiceLeavesOneLink) {
    CRefPtr<CLocalLinkListener> listener(new CLocalLinkListener);
    // Made only so that the check below can see ConnectLocal take it away.
    world.CreateNetLinkListener();
    world.ConnectLocal(listener.Get());
    EXPECT_EQ(world.GetNetLinkListener(), nullptr);
    // Holds the first link past the second connect, so its state can still be read once the player
    // has given it up.
    CRefPtr<CLink> first(world.GetOwnLink());
    ASSERT_TRUE(first);
    world.ConnectLocal(listener.Get());
    EXPECT_FALSE(first->IsConnected()) << "the player disconnected the first link";
    ASSERT_NE(world.GetOwnLink(), nullptr);
    EXPECT_NE(world.GetOwnLink(), first.Get());
    EXPECT_TRUE(world.GetOwnLink()->IsConnected());
    // The listener's pending end must belong to the new link. If it still pointed at the first
    // one, the server would answer a link that is closed.
    EXPECT_EQ(static_cast<CLocalLink*>(listener->GetPending())->GetPeer(), world.GetOwnLink());
    EXPECT_FALSE(world.IsDisconnected());
}

TEST_F(WorldClientTest, ConnectNetworkWithoutSessionChangesNothing) {
    CCountingObject& object = MakeObject(5);
    world.AddObject(&object);
    // Refused before anything is cleared: the object is still there and no link was made.
    EXPECT_FALSE(world.ConnectNetwork());
    EXPECT_EQ(world.GetObjectCount(), 1);
    EXPECT_EQ(world.GetOwnLink(), nullptr);
}

TEST_F(WorldClientTest, CenterCameraMovesOnlyTheFocus) {
    CCamera camera;
    world.SetCamera(&camera);
    camera.MoveTo({1.0f, 2.0f, 0.0f});
    camera.distance = 12.0f;
    camera.pitch = 0.5f;
    // Noted after MoveTo, since the focus may take its height from the ground there.
    const float height = camera.focus.z;
    EXPECT_EQ(world.CenterCamera({10.0f, 20.0f, 99.0f}), 1);
    EXPECT_EQ(camera.focus.x, 10.0f);
    EXPECT_EQ(camera.focus.y, 20.0f);
    EXPECT_EQ(camera.focus.z, height) << "the sent height is not taken over the flat ground";
    EXPECT_EQ(camera.distance, 12.0f);
    EXPECT_EQ(camera.pitch, 0.5f);
    // The camera is a local of this test, so the world must not keep its address after the end.
    world.SetCamera(nullptr);
}

// ---- Queries ----

struct SAckRow {
    const char* name;
    const char* island;
    float hour;
    int32_t lightingMode;
    int32_t weatherMode;
    int32_t mood;
    // The expected result, built from the four values above it and the mood.
    int32_t mask;
};

class AcknowledgementFlagsTest : public WorldClientTest, public ::testing::WithParamInterface<SAckRow> {};

TEST_P(AcknowledgementFlagsTest, MaskOfTheZoneAndMood) {
    const SAckRow& row = GetParam();
    // Four of the inputs are state of the world and are set here; the mood alone is passed as an
    // argument.
    world.SetIslandName(row.island);
    world.SetTime(row.hour);
    world.lightingMode = row.lightingMode;
    world.GetWeather().SetMode(row.weatherMode, 0.0f);
    EXPECT_EQ(world.GetAcknowledgementFlags(row.mood), row.mask);
}

// The masks are sums of single bits; 2856 is 2048 + 512 + 256 + 32 + 8. The noon rows share 256
// and the night rows 128; the rows with lighting mode 0 share 512, the one with mode 1 has 1024.
// The third row is 8192 + 512 + 256.
INSTANTIATE_TEST_SUITE_P(Rows, AcknowledgementFlagsTest,
                         ::testing::Values(SAckRow{"DayOutdoorRainVizaz", "vizaz", 12.0f, 0, 1, 0, 2856},
                                           SAckRow{"NightCaveSnowRuvev", "ruvev", 23.0f, 1, 2, 3, 5265},
                                           SAckRow{"DayClearOtherIsland", "tessaly", 12.0f, 0, 0, 7, 8960},
                                           SAckRow{"NightOutdoorClearVuvavovor", "vuvavovor", 2.0f, 0, 0, 1, 8900}),
                         [](const ::testing::TestParamInfo<SAckRow>& row) { return std::string(row.param.name); });

TEST_F(WorldClientTest, HidingAStatisticsGroupRemovesItsEntries) {
    // 11 is 8 + 2 + 1, so three groups are shown at the start. Hiding two of them leaves the
    // render information alone.
    EXPECT_EQ(world.GetStatisticsFlags(), 11u);
    world.HideFps();
    world.HideWorldData();
    // One group can own several entries: the frame rate has one, the world data two. They have to
    // be removed by name, as clearing the flag would leave their last text on the screen.
    EXPECT_EQ(interfaceRoot.removed, (std::vector<std::string>{"FPS", "Last Event", "World Time"}));
    EXPECT_EQ(world.GetStatisticsFlags(), CWorldClient::kStatRenderInfo);
    world.ShowManagers();
    EXPECT_EQ(world.GetStatisticsFlags(), CWorldClient::kStatRenderInfo | CWorldClient::kStatManagers);
}

TEST_F(WorldClientTest, CreateStartsTheClientKeysAndTheRenderFlags) {
    EXPECT_EQ(world.PeekClientKey(), CWorldClient::kFirstClientKey);
    // Create switches on the default flags except for the bit 0x200. The mask keeps other bits out
    // of the comparison.
    EXPECT_EQ(world.flags & CWorldClient::kDefaultRenderFlags, CWorldClient::kDefaultRenderFlags & ~0x200u);
    EXPECT_EQ(world.GetIslandName(), "tessaly");
    EXPECT_EQ(world.GetTexturePath(), WorkPath + "textures\\");
    EXPECT_NE(world.GetOwnPlayer(), nullptr);
    EXPECT_NE(world.GetClientLinkListener(), nullptr);
    EXPECT_FALSE(world.GetClientLinkListener()->IsNetwork());
}

} // namespace
