#include "ai/MoveOrder.h"
#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "net/DeltaStream.h"
#include "net/Link.h"
#include "client/PlayerClient.h"
#include "server/PlayerServer.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/UnitSnapshot.h"
#include "server/ValueRamps.h"
#include "server/WorldServer.h"
#include "tests/app/LogCapture.h"
#include "tests/support/ClientTestZone.h"
#include "tests/support/ItemsAndSpellsWriter.h"
#include "tests/support/LocalLogin.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectRecords.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

// The records of one packet as the server writes them.
class CRecords {
public:
    CRecords& Id(uint8_t id) {
        bytes.WriteUInt8(id);
        return *this;
    }
    CRecords& Byte(uint8_t value) {
        bytes.WriteUInt8(value);
        return *this;
    }
    CRecords& Int(int32_t value) {
        bytes.WriteInt32(value);
        return *this;
    }
    CRecords& Float(float value) {
        bytes.WriteFloat(value);
        return *this;
    }
    CRecords& Point(const CVector3& point) { return Float(point.x).Float(point.y).Float(point.z); }
    CRecords& Text(const std::string& text) {
        bytes.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
        return *this;
    }
    CRecords& Raw(const CMemoryStream& stream) {
        bytes.Write(stream.GetBuffer(), stream.GetLength());
        return *this;
    }
    // A walk to (x, y) as the effect record carries it: whole, against a fresh reference.
    CRecords& Route(float x, float y) {
        CMoveOrder order;
        order.SetPath(x, y);
        CDeltaStream delta;
        delta.Begin(0);
        order.WriteUpdate(delta);
        delta.End();
        return Raw(delta.output1);
    }
    CMemoryStream bytes;
};

// A client world logged in to a server world of the same process. Records
// go from the server's end of the link straight to the client, which handles
// them within its next tick.
class PlayerClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogFilter(LogCategoryNet);
        ASSERT_TRUE(LogInLocally(client, server));
        client.ClearDeferredCalls();
        GetCamera().SetFixed(false);
    }
    void TearDown() override {
        client.Destroy();
        server.Destroy();
    }

    CPlayer* ServerPlayer() {
        std::vector<CPlayer*> players = server.CollectPlayers();
        return players.empty() ? nullptr : players.front();
    }
    CPlayer* Own() { return client.GetOwnPlayer(); }
    CPlayerClient* End() { return client.GetPlayerClient(); }

    // Sends the records and lets the client handle them; false when the
    // client dropped its link over them.
    bool Deliver(const CRecords& records) {
        CPlayerServer* end = ServerPlayer()->GetServerEnd();
        end->GetOutgoing().Write(records.bytes.GetBuffer(), records.bytes.GetLength());
        end->Send();
        client.Segment();
        return Own()->GetLink() != nullptr;
    }
    bool Logged(const std::string& line) const {
        return std::any_of(log.received.begin(), log.received.end(),
                           [&](const std::string& text) { return text.find(line) != std::string::npos; });
    }
    // A unit placed in the client world as if it had come into view.
    CUnit* ClientUnit(int32_t unitKey) {
        auto* unit = ToUnit(client.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, unitKey));
        EXPECT_NE(unit, nullptr);
        client.AddObject(unit);
        return unit;
    }
    std::vector<std::string> Calls() const { return client.GetDeferredCalls(); }

    CLogCapture log;
    CWorldServer server;
    CWorldClient client;
};

// ---- Records whose whole effect is a call into the client ----

struct SCallRow {
    const char* name;
    std::function<void(CRecords&)> write;
    std::vector<std::string> calls;
};

class PlayerClientCallTest : public PlayerClientTest, public ::testing::WithParamInterface<SCallRow> {};

TEST_P(PlayerClientCallTest, TheRecordReachesItsPartOfTheClient) {
    CRecords records;
    GetParam().write(records);
    ASSERT_TRUE(Deliver(records));
    EXPECT_EQ(Calls(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Records, PlayerClientCallTest,
    ::testing::Values(
        SCallRow{"ChangeZone", [](CRecords& r) { r.Id(RecordChangeZone).Text("gz3g").Int(2); }, {"RequestZone gz3g 2"}},
        SCallRow{"HeroDied", [](CRecords& r) { r.Id(RecordHeroDied); }, {"HeroDied"}},
        SCallRow{"UnitEvent", [](CRecords& r) { r.Id(RecordUnitEvent).Int(77).Int(255); }, {"UnitEvent 77 255"}},
        SCallRow{"ZoneMusic", [](CRecords& r) { r.Id(RecordZoneMusic).Text("battle"); }, {"PlayZoneTrack battle"}},
        SCallRow{"InterfaceCommand",
                 [](CRecords& r) { r.Id(RecordInterfaceCommand).Text("Say kwd_hello Hilda"); },
                 {"ExecuteCommand Say kwd_hello Hilda"}},
        SCallRow{"InterfaceCommandNotAllowed",
                 [](CRecords& r) {
                     r.Id(RecordInterfaceCommand).Text("quit");
                     r.Id(RecordInterfaceCommand).Text("sayanything");
                     r.Id(RecordInterfaceCommand).Text("autosave");
                 },
                 {"ExecuteCommand autosave"}},
        SCallRow{"Weather",
                 [](CRecords& r) { r.Id(RecordWeather).Byte(2).Byte(0x2C).Byte(0x01); },
                 {"SetWeatherMode 2 300"}},
        SCallRow{"PlayerModeWithFaces",
                 [](CRecords& r) { r.Id(RecordPlayerMode).Int(3).Int(1234); },
                 {"ActivateScreen 3", "LoadMouthTextures"}},
        SCallRow{"EffectWithoutOrder",
                 [](CRecords& r) { r.Id(RecordEffect).Int(3).Int(0).Int(5).Int(6).Int(40).Int(9); },
                 {"UnitEffect 40 8250 5 6"}},
        SCallRow{"EffectWithOrder",
                 [](CRecords& r) {
                     r.Id(RecordEffect).Int(1).Int(2).Int(5).Int(6).Int(40).Int(9).Route(3.0f, 4.0f);
                     // A record after it is read in step.
                     r.Id(RecordHeroDied);
                 },
                 {"TrailEffect 8249 9", "UnitEffect 40 8251 5 6", "HeroDied"}},
        SCallRow{"ReceivedItemsCleared",
                 [](CRecords& r) { r.Id(RecordReceivedItemsCleared); },
                 {"ReportPickedUpItems 0 0 0"}}),
    [](const ::testing::TestParamInfo<SCallRow>& row) { return std::string(row.param.name); });

// The effect record shows a unit's route: dots along its order (8249, at
// half size, their colour by the record's kind, as many as the trail
// parameter allows) unless it has no route, and a mark at the point whose x
// and y are the bits of the two parameters (8250, or 8251 for the variant).
// The unit keeps both, so they stay with the client's particles; with
// effects hidden nothing is made.
TEST_F(PlayerClientTest, AnEffectRecordShowsTheRouteDotsAndTheMark) {
    ASSERT_NE(ClientUnit(40), nullptr);
    CParticleManager& particles = *client.GetParticles();
    auto made = [&](const std::set<CBaseObject*>& before, ETypeID kind) {
        std::vector<CParticle*> found;
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(&particles); object; object = walk.Next())
            if (object->GetKind() == kind && !before.contains(object))
                found.push_back(static_cast<CParticle*>(object));
        return found;
    };
    struct SRow {
        const char* what;
        int32_t kind;
        int32_t variant;
        bool shown;
        float mode; // of the dots; below 0: no dots
        ETypeID mark;
    };
    const SRow rows[] = {
        {"walk", 0, 0, true, 1.0f, 8250},          {"interaction", 1, 1, true, 0.0f, 8251},
        {"attack", 2, 0, true, 2.0f, 8250},        {"no route", 3, 1, true, -1.0f, 8251},
        {"effects hidden", 0, 0, false, -1.0f, 0},
    };
    const bool savedShow = CPlayerClient::showEffects;
    for (const SRow& row : rows) {
        std::set<CBaseObject*> before;
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(&particles); object; object = walk.Next())
            before.insert(object);
        CRecords records;
        records.Id(RecordEffect).Int(row.kind).Int(row.variant).Float(12.5f).Float(-3.25f).Int(40).Int(9);
        if (row.kind != 3)
            records.Route(30.0f, 8.0f);
        CPlayerClient::showEffects = row.shown;
        const bool delivered = Deliver(records);
        CPlayerClient::showEffects = savedShow;
        ASSERT_TRUE(delivered) << row.what;

        const std::vector<CParticle*> dots = made(before, 8249);
        const std::vector<CParticle*> marks = made(before, 8250);
        const std::vector<CParticle*> crosses = made(before, 8251);
        if (!row.shown) {
            EXPECT_TRUE(dots.empty() && marks.empty() && crosses.empty()) << row.what;
            continue;
        }
        const std::vector<CParticle*>& mark = row.mark == 8250 ? marks : crosses;
        ASSERT_EQ(mark.size(), 1u) << row.what;
        EXPECT_TRUE((row.mark == 8250 ? crosses : marks).empty()) << row.what;
        EXPECT_EQ(mark[0]->GetWorldPosition().x, 12.5f) << row.what;
        EXPECT_EQ(mark[0]->GetWorldPosition().y, -3.25f) << row.what;
        EXPECT_GE(mark[0]->refCount, 1) << row.what << ": the unit keeps it";
        if (row.mode < 0.0f) {
            EXPECT_TRUE(dots.empty()) << row.what;
            continue;
        }
        ASSERT_EQ(dots.size(), 1u) << row.what;
        EXPECT_EQ(dots[0]->paramD, row.mode) << row.what;
        EXPECT_EQ(dots[0]->paramE, 9.0f) << row.what;
        EXPECT_EQ(dots[0]->paramH, 0.5f) << row.what;
        EXPECT_EQ(dots[0]->GetCarrier(), nullptr) << row.what << ": its walker is gone";
        EXPECT_GE(dots[0]->refCount, 1) << row.what << ": the unit keeps it";
    }
}

TEST_F(PlayerClientTest, PlayerModeKeepsThePreviousModeAndTheServerTick) {
    Own()->mode = 1;
    ASSERT_TRUE(Deliver(CRecords().Id(RecordPlayerMode).Int(2).Int(4321)));
    EXPECT_EQ(Own()->previousMode, 1);
    EXPECT_EQ(Own()->mode, 2);
    EXPECT_EQ(client.serverTick, 4321);
}

TEST_F(PlayerClientTest, WorldStateRecordsReachTheClientWorld) {
    client.GetTerrain()->waterKinds.resize(5); // as a loaded map has them
    client.GetTerrain()->waterKinds[4].level = 100.0f;
    CValueRamps ramps;
    ramps.Set(4, 2.5f, 10);
    CMemoryStream rampBytes;
    ramps.Write(rampBytes);
    CRecords records;
    records.Id(RecordClock).Float(13.5f).Float(2.0f);
    records.Id(RecordSunLight).Point({0.0f, 0.6f, -0.8f}).Float(0.75f);
    records.Id(RecordPlayerValue).Byte(0xEE).Int(-17);
    records.Id(RecordValueRamps).Raw(rampBytes);
    records.Id(RecordCameraPlacement).Point({1.0f, 2.0f, 3.0f}).Point({4.0f, 5.0f, 6.0f}).Byte(1);
    ASSERT_TRUE(Deliver(records));

    float hour = 0.0f;
    float scale = 0.0f;
    client.GetTime(hour, scale);
    // The client tick that applied the record moved the clock on by one tick
    // (1 / (15 x scale) hours).
    EXPECT_NEAR(hour, 13.5f + 1.0f / 30.0f, 1e-3f);
    EXPECT_EQ(scale, 2.0f);
    // Without a renderer the clock's lighting does nothing (the lighting tests cover it).
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(client.sunDirection.y, 0.6f);
    EXPECT_EQ(client.sunLevel, 0.75f);
    EXPECT_EQ(client.GetTerrain()->waveLevel, 0.75f);
    EXPECT_EQ(client.GetBroadcastValue(), -17);
    ASSERT_EQ(client.GetValueRamps().GetEntries().size(), 1u);
    EXPECT_EQ(client.GetValueRamps().GetEntries()[0].key, 4);
    ASSERT_EQ(client.GetTerrain()->waterKinds.size(), 5u);
    EXPECT_NE(client.GetTerrain()->waterKinds[4].level, 100.0f) << "the ramp sets the water level";
    // The eye stands at the first point and looks along (3, 3, 3) at the second.
    EXPECT_EQ(GetCamera().localPosition.z, 3.0f);
    const CVector3 view = GetCamera().localOrientation.GetAxisZ();
    EXPECT_NEAR(view.x, 0.57735f, 1e-5f);
    EXPECT_NEAR(view.y, 0.57735f, 1e-5f);
    EXPECT_NEAR(view.z, 0.57735f, 1e-5f);
    EXPECT_TRUE(GetCamera().flags & CCamera::Fixed);
}

// ---- Numbers that are not finite ----

// What the records below could change on the client, as plain numbers: a
// value that is not finite reaching any of them makes the lists differ.
std::vector<float> SeenState(CWorldClient& client, CPlayer& own, const CItem& worldItem, const CItem& partyItem) {
    const CCamera& camera = GetCamera();
    float hour = 0.0f;
    float scale = 0.0f;
    client.GetTime(hour, scale);
    std::vector<float> seen = {camera.localPosition.x,
                               camera.localPosition.y,
                               camera.localPosition.z,
                               camera.localOrientation.w,
                               camera.focus.x,
                               camera.focus.y,
                               camera.heading.w,
                               camera.heading.z,
                               client.sunDirection.x,
                               client.sunDirection.z,
                               client.sunLevel,
                               client.GetTerrain()->waveLevel,
                               client.GetTerrain()->waterKinds[4].level,
                               hour,
                               scale,
                               worldItem.wear.condition,
                               partyItem.wear.condition,
                               own.party.values.Get("q.bridge"),
                               static_cast<float>(client.GetValueRamps().GetEntries().size()),
                               static_cast<float>(client.GetFlyingHitPoints().size())};
    return seen;
}

struct SNotFiniteRow {
    const char* name;
    std::function<void(CRecords&)> write;
    const char* logged;
};

class PlayerClientNotFiniteTest : public PlayerClientTest, public ::testing::WithParamInterface<SNotFiniteRow> {};

// The record is refused before any of it is applied, the net channel says
// which record and why, and the link goes as for any damaged record.
TEST_P(PlayerClientNotFiniteTest, RefusesTheRecordAndChangesNothing) {
    client.GetTerrain()->waterKinds.resize(5);
    client.GetTerrain()->waterKinds[4].level = 100.0f;
    auto* worldItem = dynamic_cast<CItem*>(client.GetItemManager()->RegisterInstant(itemkind::kLoot, 901));
    ASSERT_NE(worldItem, nullptr);
    worldItem->wear.condition = 7.5f;
    auto* partyItem = dynamic_cast<CItem*>(Own()->party.GetItemManager()->RegisterInstant(itemkind::kLoot, 902));
    ASSERT_NE(partyItem, nullptr);
    partyItem->wear.condition = 6.5f;
    ++partyItem->refCount;
    Own()->party.items.push_back(partyItem);
    Own()->party.values.Set("q.bridge", 1.0f);
    ClientUnit(77)->SetPlayer(Own());
    client.ClearDeferredCalls();
    const std::vector<float> before = SeenState(client, *Own(), *worldItem, *partyItem);

    CRecords records;
    GetParam().write(records);
    EXPECT_FALSE(Deliver(records));
    EXPECT_TRUE(Logged(GetParam().logged)) << GetParam().logged;
    EXPECT_EQ(SeenState(client, *Own(), *worldItem, *partyItem), before);
    // The one call is the dropped link's: the player lets go of its unit.
    EXPECT_EQ(Calls(), std::vector<std::string>{"UnitLeft 77"});
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Records, PlayerClientNotFiniteTest,
    ::testing::Values(
        SNotFiniteRow{"ViewPointPosition",
                      [](CRecords& r) {
                          r.Id(RecordViewPoint).Point({kNaN, 40.0f, 5.0f}).Float(1.5f).Int(1);
                      },
                      "Record \"view point\" refused: its point or angle is not a finite number"},
        SNotFiniteRow{"ViewPointAngle",
                      [](CRecords& r) {
                          r.Id(RecordViewPoint).Point({30.0f, 40.0f, 5.0f}).Float(kInfinity).Int(1);
                      },
                      "Record \"view point\" refused"},
        SNotFiniteRow{"CameraEye",
                      [](CRecords& r) {
                          r.Id(RecordCameraPlacement).Point({1.0f, -kInfinity, 3.0f}).Point({4.0f, 5.0f, 6.0f}).Byte(1);
                      },
                      "Record \"camera placement\" refused"},
        SNotFiniteRow{"CameraTarget",
                      [](CRecords& r) {
                          r.Id(RecordCameraPlacement).Point({1.0f, 2.0f, 3.0f}).Point({4.0f, 5.0f, kNaN}).Byte(0);
                      },
                      "Record \"camera placement\" refused"},
        SNotFiniteRow{"SunLevel",
                      [](CRecords& r) {
                          r.Id(RecordSunLight).Point({0.0f, 0.6f, -0.8f}).Float(kNaN);
                      },
                      "Record \"sun light\" refused: its direction or level is not a finite number"},
        SNotFiniteRow{"SunDirection",
                      [](CRecords& r) {
                          r.Id(RecordSunLight).Point({kInfinity, 0.6f, -0.8f}).Float(0.75f);
                      },
                      "Record \"sun light\" refused"},
        SNotFiniteRow{"ClockHour", [](CRecords& r) { r.Id(RecordClock).Float(kNaN).Float(2.0f); },
                      "Record \"clock\" refused"},
        SNotFiniteRow{"ValueRampLevel",
                      [](CRecords& r) {
                          r.Id(RecordValueRamps).Int(2).Int(3).Int(10).Float(1.0f).Float(0.1f);
                          r.Int(4).Int(10).Float(kNaN).Float(0.1f);
                      },
                      "Record \"value ramps\" refused: the value of key 4 is not a finite number"},
        SNotFiniteRow{"ValueRampStep",
                      [](CRecords& r) { r.Id(RecordValueRamps).Int(1).Int(4).Int(10).Float(1.0f).Float(-kInfinity); },
                      "Record \"value ramps\" refused"},
        SNotFiniteRow{"ExperienceAmount", [](CRecords& r) { r.Id(RecordExperienceAll).Float(kInfinity); },
                      "Record \"experience\" refused"},
        SNotFiniteRow{"QuestValue", [](CRecords& r) { r.Id(RecordNamedValue).Text("q.bridge").Float(kNaN); },
                      "Record \"named value\" refused"},
        SNotFiniteRow{"ItemStateDurability",
                      [](CRecords& r) {
                          r.Id(RecordItemStates).Int(901).Int(std::bit_cast<int32_t>(3.0f));
                          r.Int(901).Int(std::bit_cast<int32_t>(kNaN)).Int(-1);
                      },
                      "Record \"item states\" refused: its durability is not a finite number"},
        SNotFiniteRow{"ItemValueDurability",
                      [](CRecords& r) { r.Id(RecordItemValue).Int(902).Int(std::bit_cast<int32_t>(kInfinity)); },
                      "Record \"item value\" refused"},
        SNotFiniteRow{"EffectPoint",
                      [](CRecords& r) { r.Id(RecordEffect).Int(3).Int(0).Float(1.0f).Float(kNaN).Int(40).Int(9); },
                      "Record \"effect\" refused: its point is not a finite number"},
        SNotFiniteRow{"ObjectEntersMorph",
                      [](CRecords& r) {
                          r.Id(RecordObjectEnters).Int(5).Int(53).Int(0).Int(0).Float(0).Float(kNaN).Float(0);
                          r.Text("").Text("").Text("").Text("").Byte(0).Byte(0).Text("").Int(0);
                      },
                      "Record \"object enters\" refused: its morph is not a finite number"}),
    [](const ::testing::TestParamInfo<SNotFiniteRow>& row) { return std::string(row.param.name); });

// ---- View point ----

struct SViewRow {
    const char* name;
    const char* zone;
    int32_t zoneKind;
    float expectedDistance;
};

class PlayerClientViewTest : public PlayerClientTest, public ::testing::WithParamInterface<SViewRow> {};

TEST_P(PlayerClientViewTest, TheCameraCentresAndTakesTheZonesView) {
    CCamera& camera = GetCamera();
    for (uint32_t n = 0; n < CCamera::kShortcutCount; ++n) {
        camera.SetDistanceAndPitch({100.0f + static_cast<float>(n), {}, 0.1f});
        camera.StoreShortcut(n);
    }
    Own()->party.zoneName = GetParam().zone;
    ASSERT_TRUE(
        Deliver(CRecords().Id(RecordViewPoint).Point({30.0f, 40.0f, 5.0f}).Float(1.5f).Int(GetParam().zoneKind)));
    EXPECT_EQ(camera.focus.x, 30.0f);
    EXPECT_EQ(camera.focus.y, 40.0f);
    EXPECT_NEAR(2.0f * std::atan2(camera.heading.z, camera.heading.w), 1.5f, 1e-6f);
    EXPECT_EQ(camera.distance, GetParam().expectedDistance);
}

INSTANTIATE_TEST_SUITE_P(Zones, PlayerClientViewTest,
                         ::testing::Values(SViewRow{"GameZoneRecallsSeven", "gz1g", 1, 107.0f},
                                           SViewRow{"BriefZoneRecallsSix", "gz1g", 3, 106.0f},
                                           SViewRow{"OwnViewZone", "gz20g", 1, 23.0f}),
                         [](const ::testing::TestParamInfo<SViewRow>& row) { return std::string(row.param.name); });

// ---- Items ----

TEST_F(PlayerClientTest, ItemsReceivedReportTheMoneyGainedAndSkipUnknownKeys) {
    CBaseObject* item = client.GetItemManager()->RegisterInstant(itemkind::kLoot, 900);
    ASSERT_NE(item, nullptr);
    Own()->party.money = 100;
    ASSERT_TRUE(Deliver(CRecords().Id(RecordItemsReceived).Int(120).Byte(1).Int(900).Int(12345).Int(-1)));
    EXPECT_EQ(Own()->party.money, 120);
    ASSERT_EQ(Own()->GetReceivedItems().size(), 1u);
    EXPECT_EQ(Own()->GetReceivedItems()[0], item);
    EXPECT_EQ(item->refCount, 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"ReportPickedUpItems 1 20 1"});

    ASSERT_TRUE(Deliver(CRecords().Id(RecordReceivedItemRemoved).Int(900)));
    EXPECT_TRUE(Own()->GetReceivedItems().empty());
}

TEST_F(PlayerClientTest, AnItemListWithoutItsEndDropsTheLink) {
    Own()->party.money = 100;
    EXPECT_FALSE(Deliver(CRecords().Id(RecordItemsReceived).Int(120).Byte(0).Int(900)));
    EXPECT_TRUE(Logged("Error during parsing update prevID=ff curID=6"));
}

TEST_F(PlayerClientTest, ItemStatesAndItemValuesCarryTheDurabilityBits) {
    auto* item = dynamic_cast<CItem*>(client.GetItemManager()->RegisterInstant(itemkind::kLoot, 901));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(
        Deliver(CRecords().Id(RecordItemStates).Int(901).Int(std::bit_cast<int32_t>(7.5f)).Int(555).Int(1).Int(-1)));
    EXPECT_EQ(item->wear.condition, 7.5f);
}

TEST_F(PlayerClientTest, ItemInstancesAreMadeAndUpdatedByKey) {
    CItemManager& serverItems = *server.GetItemManager();
    auto* sent = dynamic_cast<CItem*>(serverItems.RegisterInstant(itemkind::kLoot, 950));
    ASSERT_NE(sent, nullptr);
    sent->wear.condition = 3.0f;
    sent->count = 4;
    CMemoryStream instances;
    CWorld::WriteInstanceList({}, instances);
    CWorld::WriteInstanceList({sent}, instances);
    CMemoryStream record;
    WriteSubStream(record, instances);
    ASSERT_TRUE(Deliver(CRecords().Id(RecordItemsAndSpellsUpdate).Raw(record)));
    auto* made = dynamic_cast<CItem*>(client.GetItemManager()->FindInstant(950));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->count, 4);
    EXPECT_EQ(made->wear.condition, 3.0f);

    sent->count = 2;
    instances.SetSize(0);
    CWorld::WriteInstanceList({}, instances);
    CWorld::WriteInstanceList({sent}, instances);
    record.SetSize(0);
    WriteSubStream(record, instances);
    ASSERT_TRUE(Deliver(CRecords().Id(RecordItemsAndSpellsUpdate).Raw(record)));
    EXPECT_EQ(client.GetItemManager()->FindInstant(950), made);
    EXPECT_EQ(made->count, 2);
}

TEST_F(PlayerClientTest, ItemsTheServerGivesReachTheClientsManagerAndThePlayer) {
    auto* sent = dynamic_cast<CItem*>(server.GetItemManager()->RegisterInstant(itemkind::kLoot, 970));
    ASSERT_NE(sent, nullptr);
    sent->count = 3;
    CPlayerServer* end = ServerPlayer()->GetServerEnd();
    end->SetLinkState(CPlayerServer::kStateInZone);
    ServerPlayer()->party.money = 25;
    CBaseObject* given[] = {sent};
    end->OnItemsGiven(given, 1);
    end->Send();
    client.Segment();

    ASSERT_NE(Own()->GetLink(), nullptr) << "records 5 and 6 were read";
    auto* made = dynamic_cast<CItem*>(client.GetItemManager()->FindInstant(970));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->count, 3);
    EXPECT_EQ(Own()->party.money, 25);
    ASSERT_EQ(Own()->GetReceivedItems().size(), 1u);
    EXPECT_EQ(Own()->GetReceivedItems()[0], made);
}

TEST_F(PlayerClientTest, AFullInstanceListReplacesTheUnheldInstances) {
    ASSERT_NE(client.GetItemManager()->RegisterInstant(itemkind::kLoot, 960), nullptr);
    auto* sent = dynamic_cast<CItem*>(server.GetItemManager()->RegisterInstant(itemkind::kLoot, 961));
    ASSERT_NE(sent, nullptr);
    CMemoryStream instances;
    WriteWholeInstances(*server.GetSpellManager(), *server.GetItemManager(), instances);
    CMemoryStream record;
    WriteSubStream(record, instances);
    ASSERT_TRUE(Deliver(CRecords().Id(RecordItemsAndSpells).Raw(record)));
    EXPECT_EQ(client.GetItemManager()->FindInstant(960), nullptr);
    EXPECT_NE(client.GetItemManager()->FindInstant(961), nullptr);
}

TEST_F(PlayerClientTest, AnInstanceListCutShortDropsTheLink) {
    CMemoryStream instances;
    instances.WriteUInt8(0); // no spells
    instances.WriteUInt8(1);
    instances.WriteInt32(951);
    instances.WriteInt32(itemkind::kLoot);
    CMemoryStream record;
    WriteSubStream(record, instances);
    EXPECT_FALSE(Deliver(CRecords().Id(RecordItemsAndSpellsUpdate).Raw(record)));
    EXPECT_TRUE(Logged("Item instances refused: an entry cut short"));
}

TEST_F(PlayerClientTest, AnItemValueReachesThePartyItemAndMarksItChanged) {
    auto* item = dynamic_cast<CItem*>(Own()->party.GetItemManager()->RegisterInstant(itemkind::kLoot, 902));
    ASSERT_NE(item, nullptr);
    ++item->refCount;
    Own()->party.items.push_back(item);
    ASSERT_TRUE(Deliver(CRecords()
                            .Id(RecordItemValue)
                            .Int(902)
                            .Int(std::bit_cast<int32_t>(2.25f))
                            .Id(RecordItemValue)
                            .Int(12345)
                            .Int(0)));
    EXPECT_EQ(item->wear.condition, 2.25f);
    EXPECT_EQ(Own()->GetChangedItems(), std::vector<int32_t>{902});
}

TEST_F(PlayerClientTest, AWeaponIsRemovedOnlyAtAnIndexInsideTheList) {
    CParty& party = Own()->party;
    auto* weapon = dynamic_cast<CItem*>(party.GetItemManager()->RegisterInstant(itemkind::kWeapon, 903));
    ASSERT_NE(weapon, nullptr);
    ++weapon->refCount;
    party.members.emplace_back();
    party.members.back().unitKey = 340;
    party.members.back().weapons.push_back(weapon);
    ASSERT_TRUE(Deliver(CRecords().Id(RecordWeaponRemoved).Int(340).Int(1).Id(RecordWeaponRemoved).Int(340).Int(-1)));
    EXPECT_EQ(party.members.back().weapons.size(), 1u);
    ASSERT_TRUE(Deliver(CRecords().Id(RecordWeaponRemoved).Int(340).Int(0)));
    EXPECT_TRUE(party.members.back().weapons.empty());
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"RefreshUnitWeapons 340", "RefreshUnitWeapons 340", "RefreshUnitWeapons 340"}));
}

TEST_F(PlayerClientTest, APartyRecordReplacesTheParty) {
    CParty sent;
    sent.Create();
    sent.money = 77;
    sent.zoneName = "gz5g";
    sent.values.Set("gtime", 3.0f);
    CMemoryStream withValues;
    sent.Write(withValues, true);
    CMemoryStream withoutValues;
    sent.money = 88;
    sent.Write(withoutValues, false);
    CRecords records;
    records.Id(RecordParty);
    records.bytes.WriteBlob(withValues);
    ASSERT_TRUE(Deliver(records));
    EXPECT_EQ(Own()->party.money, 77);
    EXPECT_EQ(Own()->party.zoneName, "gz5g");
    EXPECT_EQ(Own()->party.values.Get("gtime"), 3.0f);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ApplyQuestVariables", "SaveNetworkParty"}));

    CRecords quiet;
    quiet.Id(RecordPartyQuiet);
    quiet.bytes.WriteBlob(withoutValues);
    ASSERT_TRUE(Deliver(quiet));
    EXPECT_EQ(Own()->party.money, 88);
}

TEST_F(PlayerClientTest, ThePartysMemberUnitsBecomeTheOwnPlayersOnceAndAreReported) {
    // The server names a unit's player by its own key, which means nothing
    // here: the party's member records say which units are the player's.
    CUnit* member = ClientUnit(360);
    CUnit* stranger = ClientUnit(361);
    client.ClearDeferredCalls();
    CParty sent;
    sent.Create();
    sent.members.emplace_back().unitKey = 360;
    sent.members.emplace_back().unitKey = 362; // not in view yet
    CMemoryStream stream;
    sent.Write(stream, true);
    CRecords records;
    records.Id(RecordParty);
    records.bytes.WriteBlob(stream);
    ASSERT_TRUE(Deliver(records));
    EXPECT_EQ(member->GetPlayer(), Own());
    EXPECT_EQ(stranger->GetPlayer(), nullptr);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "UnitJoined 360"), 1);

    // The same record again reports nothing new.
    client.ClearDeferredCalls();
    ASSERT_TRUE(Deliver(records));
    const std::vector<std::string> again = Calls();
    EXPECT_EQ(std::count(again.begin(), again.end(), "UnitJoined 360"), 0);
}

TEST_F(PlayerClientTest, AUnitRefreshNamesOnlyUnits) {
    ClientUnit(350);
    ASSERT_TRUE(Deliver(CRecords().Id(RecordUnitRefresh).Int(350).Id(RecordUnitRefresh).Int(351)));
    EXPECT_EQ(Calls(), std::vector<std::string>{"RefreshUnit 350"});
}

// ---- Units: experience, selection, status ----

struct SExperienceRow {
    const char* name;
    uint8_t intelligence;
    float amount;
    int32_t shown;
};

class PlayerClientExperienceTest : public PlayerClientTest, public ::testing::WithParamInterface<SExperienceRow> {};

TEST_P(PlayerClientExperienceTest, EveryUnitOfThePlayerShowsTheScaledAmount) {
    CUnit* unit = ClientUnit(300);
    unit->stats.bytes[14] = GetParam().intelligence;
    unit->SetPlayer(Own());
    ASSERT_TRUE(Deliver(CRecords().Id(RecordExperienceAll).Float(GetParam().amount)));
    ASSERT_EQ(client.GetFlyingHitPoints().size(), 1u);
    EXPECT_EQ(client.GetFlyingHitPoints()[0].unitKey, 300);
    EXPECT_EQ(client.GetFlyingHitPoints()[0].amount, GetParam().shown);
    EXPECT_EQ(client.GetFlyingHitPoints()[0].flags, 8u);
}

INSTANTIATE_TEST_SUITE_P(Amounts, PlayerClientExperienceTest,
                         ::testing::Values(SExperienceRow{"Neutral", 25, 10.0f, 10},
                                           SExperienceRow{"RoundedUp", 27, 10.0f, 11},
                                           SExperienceRow{"BelowNeutral", 15, 100.0f, 68}),
                         [](const ::testing::TestParamInfo<SExperienceRow>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(PlayerClientTest, ExperienceForOneUnitNamesIt) {
    ClientUnit(301)->stats.bytes[14] = 25;
    ASSERT_TRUE(Deliver(CRecords().Id(RecordExperienceOne).Int(301).Int(40).Id(RecordExperienceOne).Int(999).Int(5)));
    ASSERT_EQ(client.GetFlyingHitPoints().size(), 1u);
    EXPECT_EQ(client.GetFlyingHitPoints()[0].amount, 40);
}

struct SSelectionRow {
    const char* name;
    uint32_t flagsBefore;
    uint8_t code;
    uint32_t flagsAfter;
    std::vector<std::string> calls;
};

class PlayerClientSelectionTest : public PlayerClientTest, public ::testing::WithParamInterface<SSelectionRow> {};

TEST_P(PlayerClientSelectionTest, TheCodeChangesOnlyWhatItMay) {
    CUnit* unit = ClientUnit(310);
    if (GetParam().flagsBefore & CWorldClient::kFlagSelected)
        client.SelectObject(unit);
    unit->flags |= GetParam().flagsBefore;
    ASSERT_TRUE(Deliver(CRecords().Id(RecordSettlementSelection).Byte(GetParam().code).Int(310)));
    EXPECT_EQ(unit->flags & (CWorldClient::kFlagSelected | CWorldClient::kFlagHighlighted), GetParam().flagsAfter);
    EXPECT_EQ(client.IsSelected(310), (GetParam().flagsAfter & CWorldClient::kFlagSelected) != 0);
    EXPECT_EQ(Calls(), GetParam().calls);
}

constexpr uint32_t kSel = CWorldClient::kFlagSelected;
constexpr uint32_t kHi = CWorldClient::kFlagHighlighted;

INSTANTIATE_TEST_SUITE_P(
    Codes, PlayerClientSelectionTest,
    ::testing::Values(SSelectionRow{"Select", 0, 0, kSel, {}}, SSelectionRow{"Highlight", 0, 1, kHi, {"Highlight 310"}},
                      SSelectionRow{"HighlightSelectedChangesNothing", kSel, 1, kSel, {}},
                      SSelectionRow{"HighlightTwiceChangesNothing", kHi, 1, kHi, {}},
                      SSelectionRow{"Unhighlight", kHi, 2, 0, {"Unhighlight 310"}},
                      SSelectionRow{"UnhighlightSelectedChangesNothing", kSel | kHi, 2, kSel | kHi, {}},
                      SSelectionRow{"DeselectAll", kSel, 3, 0, {}}),
    [](const ::testing::TestParamInfo<SSelectionRow>& row) { return std::string(row.param.name); });

TEST_F(PlayerClientTest, SelectionOfAnUnknownUnitIsSkippedAndCodeFourDropsTheLink) {
    ASSERT_TRUE(Deliver(CRecords().Id(RecordSettlementSelection).Byte(0).Int(4444)));
    EXPECT_FALSE(Deliver(CRecords().Id(RecordSettlementSelection).Byte(4).Int(4444)));
    EXPECT_TRUE(Logged("Error during parsing update prevID=ff curID=19"));
}

CRecords Status(uint8_t paused, const std::vector<int32_t>& listed, int32_t alarm,
                const std::vector<int32_t>& lootable) {
    CRecords r;
    r.Id(RecordPlayerStatus).Byte(paused).Int(-1).Int(static_cast<int32_t>(listed.size()));
    for (int32_t k : listed)
        r.Int(k);
    r.Int(alarm).Int(static_cast<int32_t>(lootable.size()));
    for (int32_t k : lootable)
        r.Int(k);
    return r;
}

TEST_F(PlayerClientTest, AUnitIsGreetedOnlyTheFirstTimeItIsListed) {
    // Keys of their own: the record of greeted units lasts the whole process.
    CUnit* stranger = ClientUnit(100701);
    CUnit* own = ClientUnit(100702);
    own->SetPlayer(Own());
    Own()->mode = 1;
    client.ClearDeferredCalls();
    ASSERT_TRUE(Deliver(Status(1, {100701, 100702}, 2, {55})));
    EXPECT_EQ(Calls(), std::vector<std::string>{"GreetUnit 100701"});
    EXPECT_TRUE(client.IsPaused());
    EXPECT_EQ(client.GetAlarmLevel(), 2);
    EXPECT_EQ(End()->GetLootableUnits(), std::vector<int32_t>{55});
    EXPECT_NE(stranger->flags & 0x400000u, 0u);

    client.ClearDeferredCalls();
    ASSERT_TRUE(Deliver(Status(0, {100701}, 0, {})));
    ASSERT_TRUE(Deliver(Status(0, {100702}, 0, {})));
    ASSERT_TRUE(Deliver(Status(0, {100701}, 0, {})));
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(client.IsPaused());
    EXPECT_EQ(own->flags & 0x400000u, 0u);
    EXPECT_TRUE(CPlayerClient::WasEverListed(100702));
}

TEST_F(PlayerClientTest, AStatusListLongerThanTheRecordDropsTheLink) {
    EXPECT_FALSE(Deliver(CRecords().Id(RecordPlayerStatus).Byte(0).Int(-1).Int(1000).Int(1)));
}

// ---- Named values ----

struct SNamedRow {
    const char* name;
    const char* valueName;
    bool quest;
};

class PlayerClientNamedValueTest : public PlayerClientTest, public ::testing::WithParamInterface<SNamedRow> {};

TEST_P(PlayerClientNamedValueTest, OnlyQuestNamesReachTheQuestHandling) {
    const std::string name = GetParam().valueName;
    ASSERT_TRUE(Deliver(CRecords().Id(RecordNamedValue).Text(name).Float(2.0f)));
    EXPECT_EQ(Own()->party.values.Get(name), 2.0f);
    const std::vector<std::string> setCalls = {"ReportQuestEvent " + name, "SetQuestVariable " + name + " 2"};
    EXPECT_EQ(Calls(), GetParam().quest ? setCalls : std::vector<std::string>{});

    client.ClearDeferredCalls();
    ASSERT_TRUE(Deliver(CRecords().Id(RecordNamedValueErased).Text(name)));
    EXPECT_EQ(Own()->party.values.Get(name), 0.0f);
    const std::vector<std::string> eraseCalls = {"ReportQuestEvent " + name, "SetQuestVariable " + name + " 0"};
    EXPECT_EQ(Calls(), GetParam().quest ? eraseCalls : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, PlayerClientNamedValueTest,
                         ::testing::Values(SNamedRow{"QuestName", "q.x", true}, SNamedRow{"PrefixAlone", "q.", false},
                                           SNamedRow{"OtherName", "gtime", false}),
                         [](const ::testing::TestParamInfo<SNamedRow>& row) { return std::string(row.param.name); });

// ---- Zone data ----

// The join data of a zone: its exit count as given, then the exits' bytes.
CRecords ZoneData(int32_t exitCount, const std::vector<CZoneExit>& exits = {}) {
    CMemoryStream data;
    data.WriteInt32(41);
    data.Write("demo.mpr", 9);
    data.Write("demo.mob", 9);
    data.WriteInt32(exitCount);
    for (const CZoneExit& exit : exits)
        exit.Write(data);
    data.WriteInt32(2);
    CUnitSnapshot().Write(data);
    CMemoryStream record;
    WriteSubStream(record, data);
    return CRecords().Id(RecordZoneData).Raw(record);
}

CZoneExit MakeExit(const std::string& target, int32_t entrance, float angle) {
    CZoneExit exit;
    exit.passTime = 1.5f;
    exit.deployX1 = 1.0f;
    exit.deployY1 = 2.0f;
    exit.deployX2 = 3.0f;
    exit.deployY2 = 4.0f;
    exit.x1 = 10.0f;
    exit.y1 = 20.0f;
    exit.x2 = 30.0f;
    exit.y2 = 40.0f;
    exit.angle = angle;
    exit.target = target;
    exit.entrance = entrance;
    exit.viewAngle = 0.25f;
    exit.hasDeployAngle = 1;
    exit.deployAngle = -0.5f;
    return exit;
}

// The zone "demo.mpr" / "demo.mob" of the zone data below, as the client
// finds it: a map in the work folder's maps folder and a zone list record.
class PlayerClientZoneTest : public PlayerClientTest {
protected:
    void SetUp() override {
        PlayerClientTest::SetUp();
        savedWork = WorkPath;
        WorkPath = work.Path().string() + "/";
    }
    void TearDown() override {
        WorkPath = savedWork;
        PlayerClientTest::TearDown();
    }

    CTempDir work;
    std::string savedWork;
    CClientTestZone zone{work, "gz1g", "ruvev", "demo"};
};

TEST_F(PlayerClientZoneTest, ZoneDataIsKeptAndTheClientSaysTheZoneIsLoaded) {
    Own()->AddShownObject(ClientUnit(320));
    // Received outside a client tick, so the request stays in the outgoing
    // records (a tick sends it at once).
    CPlayerServer* serverEnd = ServerPlayer()->GetServerEnd();
    const CRecords zoneData = ZoneData(0);
    serverEnd->GetOutgoing().Write(zoneData.bytes.GetBuffer(), zoneData.bytes.GetLength());
    serverEnd->Send();
    ASSERT_EQ(End()->Receive(), 1);
    EXPECT_TRUE(Own()->GetShownObjects().empty());
    EXPECT_EQ(client.GetZone().serverTick, 41);
    EXPECT_EQ(client.GetZone().mapName, "demo.mpr");
    EXPECT_EQ(client.GetZone().objectName, "demo.mob");
    EXPECT_TRUE(client.GetZone().exits.empty());
    EXPECT_EQ(client.GetZone().skyKind, 2);
    // The objects of the previous zone are gone.
    EXPECT_EQ(client.GetObjectCount(), 0);
    const CPacketStream& out = End()->GetOutgoing();
    ASSERT_EQ(out.GetLength(), 1);
    EXPECT_EQ(out.GetBuffer()[0], RequestZoneLoaded);
}

TEST_F(PlayerClientZoneTest, TheZoneExitsArriveWithTheZoneData) {
    ASSERT_TRUE(
        Deliver(ZoneData(3, {MakeExit("gz2g", 0, 0.0f), MakeExit("none", -1, 1.25f), MakeExit("gz3g", 2, 0.0f)})));

    const std::vector<CZoneExit>& exits = client.GetZone().exits;
    ASSERT_EQ(exits.size(), 3u);
    EXPECT_EQ(exits[0].target, "gz2g");
    EXPECT_EQ(exits[1].target, "none");
    EXPECT_EQ(exits[1].entrance, -1);
    EXPECT_FLOAT_EQ(exits[1].angle, 1.25f);
    EXPECT_EQ(exits[2].target, "gz3g");
    EXPECT_EQ(exits[2].entrance, 2);
    EXPECT_FLOAT_EQ(exits[2].passTime, 1.5f);
    EXPECT_FLOAT_EQ(exits[2].deployY2, 4.0f);
    EXPECT_FLOAT_EQ(exits[2].x2, 30.0f);
    EXPECT_FLOAT_EQ(exits[2].viewAngle, 0.25f);
    EXPECT_EQ(exits[2].hasDeployAngle, 1);
    EXPECT_FLOAT_EQ(exits[2].deployAngle, -0.5f);
    // What follows the exits was read in step.
    EXPECT_EQ(client.GetZone().skyKind, 2);
}

// Each row: zone data whose exits are damaged; the link is dropped over it.
struct SBadExitsRow {
    const char* name;
    std::function<CRecords()> records;
};

class PlayerClientBadExitsTest : public PlayerClientTest, public ::testing::WithParamInterface<SBadExitsRow> {};

TEST_P(PlayerClientBadExitsTest, IsRefusedAndNothingIsKept) {
    EXPECT_FALSE(Deliver(GetParam().records()));
    EXPECT_TRUE(Logged("Zone data refused: "));
    EXPECT_EQ(client.GetZone().mapName, "");
    EXPECT_TRUE(client.GetZone().exits.empty());
}

INSTANTIATE_TEST_SUITE_P(Exits, PlayerClientBadExitsTest,
                         ::testing::Values(SBadExitsRow{"NegativeCount", [] { return ZoneData(-1); }},
                                           SBadExitsRow{"OneExitNoBytesForIt", [] { return ZoneData(1); }},
                                           SBadExitsRow{"CountOfIntMax", [] { return ZoneData(0x7FFFFFFF); }},
                                           SBadExitsRow{"TwoAnnouncedOneSent",
                                                        [] { return ZoneData(2, {MakeExit("gz2g", 0, 0.0f)}); }}),
                         [](const ::testing::TestParamInfo<SBadExitsRow>& row) { return std::string(row.param.name); });

// An exit's numbers place its shimmer on the map: one that is not finite
// refuses a zone that the client would otherwise load.
struct SNotFiniteExitRow {
    const char* name;
    std::function<void(CZoneExit&)> damage;
};

class PlayerClientNotFiniteExitTest : public PlayerClientZoneTest,
                                      public ::testing::WithParamInterface<SNotFiniteExitRow> {};

TEST_P(PlayerClientNotFiniteExitTest, RefusesTheZone) {
    CZoneExit damaged = MakeExit("gz3g", 1, 0.0f);
    GetParam().damage(damaged);
    EXPECT_FALSE(Deliver(ZoneData(2, {MakeExit("gz2g", 0, 0.0f), damaged})));
    EXPECT_TRUE(Logged("Zone data refused: zone exit 1 holds a number that is not finite"));
    EXPECT_EQ(client.GetZone().mapName, "");
    EXPECT_TRUE(client.GetZone().exits.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Exits, PlayerClientNotFiniteExitTest,
    ::testing::Values(SNotFiniteExitRow{"Angle", [](CZoneExit& exit) { exit.angle = kNaN; }},
                      SNotFiniteExitRow{"Corner", [](CZoneExit& exit) { exit.x2 = kInfinity; }},
                      SNotFiniteExitRow{"Deployment", [](CZoneExit& exit) { exit.deployY1 = -kInfinity; }}),
    [](const ::testing::TestParamInfo<SNotFiniteExitRow>& row) { return std::string(row.param.name); });

// ---- Objects in view ----

class PlayerClientObjectTest : public PlayerClientTest {
protected:
    void SetUp() override {
        PlayerClientTest::SetUp();
        CMapObjectManager& manager = *server.GetMapObjectManager();
        sent = dynamic_cast<CMapObject*>(manager.RegisterInstant(CMapObjectManager::kStoneKind, kKey));
        ASSERT_NE(sent, nullptr);
        manager.ApplyDefaultPrototype(sent);
        sent->SetMorphParams(1.0f, 0.5f, 0.25f);
        // The baseline every client starts from: the state a new object has.
        sent->StoreUpdateReference();
    }

    // Record 64 as the server writes it.
    CRecords Enters(const std::string& texture = "stone1", const std::string& secondTexture = "none") {
        sent->WriteUpdateToBlock();
        CRecords r;
        r.Id(RecordObjectEnters).Int(kKey).Int(CMapObjectManager::kStoneKind).Int(sent->savedValue);
        r.Int(static_cast<int32_t>(sent->flags)).Float(1.0f).Float(0.5f).Float(0.25f);
        r.Text("rock").Text("").Text(texture).Text(secondTexture);
        r.bytes.WriteUInt16(2);
        r.Text("base").Text("top").Text("").Int(0);
        return r.Raw(sent->GetUpdateBlock().record1);
    }
    CRecords Update() {
        sent->WriteUpdateToBlock();
        return CRecords().Id(RecordObjectUpdate).Int(kKey).Raw(sent->GetUpdateBlock().record2);
    }

    static constexpr int32_t kKey = 4100;
    CMapObject* sent = nullptr;
};

TEST_F(PlayerClientObjectTest, TextureNamesThatAreNoBareFileNamesAreIgnored) {
    ASSERT_TRUE(Deliver(Enters("..\\textures\\stone1", "C:stone2")));
    ASSERT_NE(client.FindObjectLook(kKey), nullptr);
    EXPECT_EQ(client.FindObjectLook(kKey)->textureName, "");
    EXPECT_EQ(client.FindObjectLook(kKey)->secondTextureName, "");
    ASSERT_NE(client.FindObject(kKey), nullptr) << "the object itself still comes";
}

TEST_F(PlayerClientObjectTest, AnObjectEntersIsUpdatedAndLeaves) {
    sent->localPosition = {10.0f, 20.0f, 0.0f};
    sent->SetChanged(UpdateChannelPlacement);
    ASSERT_TRUE(Deliver(Enters()));
    CMapObject* shown = client.FindObject(kKey);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Own()->FindShownObject(kKey), shown);
    EXPECT_NEAR(shown->localPosition.x, 10.0f, 0.01f);
    EXPECT_NEAR(shown->localPosition.y, 20.0f, 0.01f);
    EXPECT_EQ(shown->name, "rock");
    EXPECT_EQ(shown->morphParams[1], 0.5f);
    EXPECT_EQ(shown->partNames, (std::vector<std::string>{"base", "top"}));
    ASSERT_NE(client.FindObjectLook(kKey), nullptr);
    EXPECT_EQ(client.FindObjectLook(kKey)->textureName, "stone1");
    EXPECT_EQ(client.FindObjectLook(kKey)->secondTextureName, "");

    sent->localPosition = {11.0f, 25.0f, 0.0f};
    sent->SetChanged(UpdateChannelPlacement);
    ASSERT_TRUE(Deliver(Update()));
    EXPECT_NEAR(shown->localPosition.x, 11.0f, 0.01f);
    EXPECT_NEAR(shown->localPosition.y, 25.0f, 0.01f);

    ASSERT_TRUE(Deliver(CRecords().Id(RecordObjectLeaves).Int(kKey)));
    EXPECT_EQ(client.FindObject(kKey), nullptr);
    EXPECT_EQ(Own()->FindShownObject(kKey), nullptr);
    // The object went back to its manager.
    EXPECT_EQ(client.GetObjectByKey(kKey), nullptr);
}

// A placement or morph that is not finite never reaches the shown object:
// the update is refused and the link dropped.
struct SNotFiniteUpdateRow {
    const char* name;
    int32_t channel;
    std::function<void(CMapObject&)> damage;
    const char* logged;
};

class PlayerClientNotFiniteUpdateTest : public PlayerClientObjectTest,
                                        public ::testing::WithParamInterface<SNotFiniteUpdateRow> {};

TEST_P(PlayerClientNotFiniteUpdateTest, LeavesTheShownObjectAsItWas) {
    sent->localPosition = {10.0f, 20.0f, 0.0f};
    sent->SetChanged(UpdateChannelPlacement);
    ASSERT_TRUE(Deliver(Enters()));
    const CMapObject* shown = client.FindObject(kKey);
    ASSERT_NE(shown, nullptr);
    const std::vector<float> before = {shown->localPosition.x,    shown->localPosition.y, shown->localPosition.z,
                                       shown->localOrientation.w, shown->morphParams[0],  shown->morphParams[2]};

    GetParam().damage(*sent);
    sent->SetChanged(GetParam().channel);
    EXPECT_FALSE(Deliver(Update()));
    EXPECT_TRUE(Logged("Update of object " + std::to_string(kKey) + " refused: its " + GetParam().logged +
                       " is not a finite number"));
    const std::vector<float> after = {shown->localPosition.x,    shown->localPosition.y, shown->localPosition.z,
                                      shown->localOrientation.w, shown->morphParams[0],  shown->morphParams[2]};
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, PlayerClientNotFiniteUpdateTest,
    ::testing::Values(SNotFiniteUpdateRow{"Position", UpdateChannelPlacement,
                                          [](CMapObject& o) { o.localPosition.x = kNaN; }, "placement"},
                      SNotFiniteUpdateRow{"Orientation", UpdateChannelPlacement,
                                          [](CMapObject& o) { o.localOrientation.w = kInfinity; }, "placement"},
                      SNotFiniteUpdateRow{"Morph", UpdateChannelMorph,
                                          [](CMapObject& o) { o.SetMorphParams(kNaN, 0.5f, 0.25f); }, "morph"}),
    [](const ::testing::TestParamInfo<SNotFiniteUpdateRow>& row) { return std::string(row.param.name); });

// The session's join record carries the hero's key: the unit of the party's
// only member once it is the player's here, -1 when it leaves the player or
// the party has more members.
TEST_F(PlayerClientTest, TheSessionLearnsTheHeroUnitKeyAfterEachPacket) {
    const CWorldClient::SSessionHooks previous = CWorldClient::GetSessionHooks();
    std::vector<int32_t> reported;
    CWorldClient::SSessionHooks hooks = previous;
    hooks.heroUnitKey = [&reported](int32_t key) { reported.push_back(key); };
    CWorldClient::SetSessionHooks(hooks);
    const auto partyRecord = [](std::initializer_list<int32_t> memberKeys) {
        CParty sent;
        sent.Create();
        for (const int32_t key : memberKeys)
            sent.members.emplace_back().unitKey = key;
        CMemoryStream stream;
        sent.Write(stream, true);
        CRecords records;
        records.Id(RecordParty);
        records.bytes.WriteBlob(stream);
        return records;
    };

    CUnit* hero = ClientUnit(360);
    Own()->AddShownObject(hero);
    ASSERT_TRUE(Deliver(partyRecord({360})));
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 360);

    // A second member: no single hero.
    ClientUnit(361);
    ASSERT_TRUE(Deliver(partyRecord({360, 361})));
    EXPECT_EQ(reported.back(), -1);

    ASSERT_TRUE(Deliver(partyRecord({360})));
    EXPECT_EQ(reported.back(), 360);
    // The hero leaves the player's view: it is no longer the player's here.
    ASSERT_TRUE(Deliver(CRecords().Id(RecordObjectLeaves).Int(360)));
    EXPECT_EQ(reported.back(), -1);
    CWorldClient::SetSessionHooks(previous);
}

TEST_F(PlayerClientTest, AUnitOfThePlayerLeavingViewLeavesThePlayer) {
    CUnit* unit = ClientUnit(360);
    unit->SetPlayer(Own());
    Own()->AddShownObject(unit);
    client.ClearDeferredCalls();
    ASSERT_TRUE(Deliver(CRecords().Id(RecordObjectLeaves).Int(360)));
    EXPECT_TRUE(Own()->GetUnits().empty());
    EXPECT_EQ(Calls(), std::vector<std::string>{"UnitLeft 360"});
    EXPECT_EQ(client.FindObject(360), nullptr);
}

TEST_F(PlayerClientObjectTest, AnObjectUnderATakenKeyIsRefused) {
    ASSERT_TRUE(Deliver(Enters()));
    EXPECT_FALSE(Deliver(Enters()));
    EXPECT_TRUE(Logged("Error during parsing update prevID=ff curID=40"));
}

struct SRefusedRow {
    const char* name;
    std::function<void(CRecords&)> write;
    const char* logged;
};

class PlayerClientRefusedTest : public PlayerClientTest, public ::testing::WithParamInterface<SRefusedRow> {};

TEST_P(PlayerClientRefusedTest, TheLinkIsDroppedWithBothIdsLogged) {
    CRecords records;
    GetParam().write(records);
    EXPECT_FALSE(Deliver(records));
    EXPECT_TRUE(Logged(GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(
    Records, PlayerClientRefusedTest,
    ::testing::Values(
        SRefusedRow{"UpdateOfAnUnknownObject",
                    [](CRecords& r) { r.Id(RecordHeroDied).Id(RecordObjectUpdate).Int(5).Byte(0); },
                    "Error during parsing update prevID=9 curID=41"},
        SRefusedRow{"LeaveOfAnObjectNeverShown", [](CRecords& r) { r.Id(RecordObjectLeaves).Int(5); },
                    "Error during parsing update prevID=ff curID=42"},
        SRefusedRow{"EffectEnters", [](CRecords& r) { r.Id(RecordEffectEnters).Int(5).Int(200).Byte(0); },
                    "Error during parsing update prevID=ff curID=50"},
        SRefusedRow{"UpdateOfAnUnknownEffect", [](CRecords& r) { r.Id(RecordEffectUpdate).Int(5).Byte(0); },
                    "Error during parsing update prevID=ff curID=51"},
        SRefusedRow{"LeaveOfAnUnknownEffect", [](CRecords& r) { r.Id(RecordEffectLeaves).Int(5); },
                    "Error during parsing update prevID=ff curID=52"},
        SRefusedRow{"ObjectOfAKindThatIsNotPlaced",
                    [](CRecords& r) {
                        r.Id(RecordObjectEnters).Int(5).Int(0x3004).Int(0).Int(0).Float(0).Float(0).Float(0);
                        r.Text("").Text("").Text("").Text("").Byte(0).Byte(0).Text("").Int(0);
                    },
                    "Error during parsing update prevID=ff curID=40"},
        SRefusedRow{"PartNamesBeyondTheRecord",
                    [](CRecords& r) {
                        r.Id(RecordObjectEnters).Int(5).Int(53).Int(0).Int(0).Float(0).Float(0).Float(0);
                        r.Text("").Text("").Text("").Text("").Byte(0xFF).Byte(0xFF).Text("a");
                    },
                    "Error during parsing update prevID=ff curID=40"},
        SRefusedRow{"CutEffectOrder",
                    [](CRecords& r) { r.Id(RecordEffect).Int(0).Int(0).Int(0).Int(0).Int(1).Int(0).Byte(0); },
                    "prevID=ff curID=e"},
        SRefusedRow{"LoginRefusal", [](CRecords& r) { r.Id(RecordLoginRefused).Text("old"); },
                    "Packet has no handler prevID=ff curID=11"}),
    [](const ::testing::TestParamInfo<SRefusedRow>& row) { return std::string(row.param.name); });

// ---- Requests ----

// Requests are read by the server's handlers: each row is followed by a
// pause request, which arrives only when the row's payload had the length
// the server reads.
struct SRequestRow {
    const char* name;
    std::function<void(CPlayerClient&, CUnit*)> write;
};

class PlayerClientRequestTest : public PlayerClientTest, public ::testing::WithParamInterface<SRequestRow> {};

TEST_P(PlayerClientRequestTest, TheServerReadsTheRequestWhole) {
    CUnit* unit = ClientUnit(330);
    server.CWorld::paused = 0;
    GetParam().write(*End(), unit);
    End()->SendPause(true);
    End()->Send();
    server.Segment();
    EXPECT_FALSE(Logged("Disconnecting player"));
    EXPECT_EQ(server.CWorld::paused, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, PlayerClientRequestTest,
    ::testing::Values(
        SRequestRow{"Move",
                    [](CPlayerClient& end, CUnit* u) {
                        CUnit* const units[] = {u, nullptr};
                        end.SendMoveOrder(units, {1.0f, 2.0f, 3.0f}, 1);
                    }},
        SRequestRow{"MoveSecond",
                    [](CPlayerClient& end, CUnit* u) {
                        CUnit* const units[] = {u};
                        end.SendMoveOrder2(units, {1.0f, 2.0f, 3.0f}, 0);
                    }},
        SRequestRow{"Target",
                    [](CPlayerClient& end, CUnit* u) {
                        CUnit* const units[] = {u};
                        end.SendTargetOrder(units, 77, 1, 2);
                    }},
        SRequestRow{"CastAtPoint",
                    [](CPlayerClient& end, CUnit* u) {
                        end.SendCastAtPoint(3, u, {1.0f, 2.0f, 3.0f}, 1);
                    }},
        SRequestRow{"CastAtObject", [](CPlayerClient& end, CUnit* u) { end.SendCastAtObject(3, u, 77, 0); }},
        SRequestRow{"QuickItemAtPoint",
                    [](CPlayerClient& end, CUnit* u) {
                        end.SendQuickItemAtPoint(1, u, {1.0f, 2.0f, 3.0f}, 0);
                    }},
        SRequestRow{"WeaponChoice", [](CPlayerClient& end, CUnit* u) { end.SendWeaponChoice(u, 2); }},
        SRequestRow{"Behaviour", [](CPlayerClient& end, CUnit* u) { end.SendBehaviour(u, 3); }},
        SRequestRow{"ObjectAction", [](CPlayerClient& end, CUnit* u) { end.SendObjectAction(u, 77, 5, 6, 1); }},
        SRequestRow{"GroupObjectAction",
                    [](CPlayerClient& end, CUnit* u) {
                        CUnit* const units[] = {u, u};
                        end.SendObjectAction(units, 77, 0);
                    }},
        SRequestRow{"Follow", [](CPlayerClient& end, CUnit* u) { end.SendFollow(u, nullptr); }},
        SRequestRow{"UnitSetting", [](CPlayerClient& end, CUnit* u) { end.SendUnitSetting(u, 4); }}),
    [](const ::testing::TestParamInfo<SRequestRow>& row) { return std::string(row.param.name); });

TEST_F(PlayerClientTest, ChoicesAndSettingsAreKeptOnTheClientToo) {
    CUnit* unit = ClientUnit(331);
    End()->SendWeaponChoice(unit, 2);
    End()->SendBehaviour(unit, 3);
    End()->SendUnitSetting(unit, 4);
    EXPECT_EQ(client.GetUnitChoices(331).weapon, 2);
    EXPECT_EQ(unit->desiredPosture, 3) << "the movement mode is the unit's wanted posture";
    EXPECT_EQ(unit->playerSetting, 4);
}

TEST_F(PlayerClientTest, AScrollIsUsedUpWhenItIsOrderedAndOtherQuickItemsAreNot) {
    GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
    GetItemDatabase().LoadFromBytes(BuildDemoItems());
    CUnit* unit = ClientUnit(332);
    // A client's unit holds what its party record lists.
    unit->SetPlayer(Own());
    CPartyMember* member = &Own()->party.members.emplace_back();
    member->unitKey = 332;
    CItem* scrollMade = client.GetItemManager()->CreateItemFromText("healing scroll");
    CItem* potionMade = client.GetItemManager()->CreateItemFromText("healing potion");
    ASSERT_NE(scrollMade, nullptr);
    ASSERT_NE(potionMade, nullptr);
    CItem* scroll = member->AddQuickItem(scrollMade);
    CItem* potion = member->AddQuickItem(potionMade);
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(potion, nullptr);
    scroll->count = 2;
    ASSERT_EQ(unit->GetQuickItem(0), scroll);
    End()->GetOutgoing().SetSize(0);
    End()->SendQuickItemAtObject(0, unit, 77, 1);
    End()->SendQuickItemAtPoint(1, unit, {1.0f, 2.0f, 3.0f}, 0);
    EXPECT_EQ(scroll->count, 1);
    EXPECT_EQ(potion->count, 1);
    CPacketStream out = End()->GetOutgoing();
    out.Seek(0);
    EXPECT_EQ(out.ReadUInt8(), RequestCastAtObject);
    EXPECT_EQ(static_cast<uint32_t>(out.ReadInt32()), 0x80000000u);
    EXPECT_EQ(out.ReadInt32(), 332);
    EXPECT_EQ(out.ReadInt32(), 77);
    EXPECT_EQ(out.ReadUInt8(), 1);
    EXPECT_EQ(out.ReadUInt8(), RequestCastAtPoint);
    EXPECT_EQ(static_cast<uint32_t>(out.ReadInt32()), 0x80000001u);
    GetItemDatabase().Clear();
    GetSpellDatabase().Clear();
}

TEST_F(PlayerClientTest, LeavingAndReturningUploadThePartyFirst) {
    CPlayerClient& end = *End();
    end.GetOutgoing().SetSize(0);
    end.SendLeaveZone(5);
    EXPECT_EQ(end.GetLinkState(), CPlayerClient::kStateOutOfZone);
    end.GetOutgoing().SetSize(0);

    Own()->party.money = 321;
    end.SendUseZoneExit(7);
    EXPECT_EQ(end.GetLinkState(), CPlayerClient::kStateLoggedIn);
    EXPECT_EQ(Calls(), std::vector<std::string>{"SaveNetworkParty"});
    CPacketStream out = end.GetOutgoing();
    out.Seek(0);
    EXPECT_EQ(out.ReadUInt8(), RequestPartyUpload);
    CMemoryStream party;
    out.ReadBlob(party);
    party.Seek(0);
    CParty uploaded;
    ASSERT_TRUE(uploaded.Read(party, false)) << uploaded.GetReadError();
    EXPECT_EQ(uploaded.money, 321);
    EXPECT_EQ(out.ReadUInt8(), RequestReturnToZone);
    EXPECT_EQ(out.ReadUInt8(), RequestUseZoneExit);
    EXPECT_EQ(out.ReadInt32(), 7);
    EXPECT_EQ(out.GetPosition(), out.GetLength());
    EXPECT_TRUE(out.good);

    // In the zone, the go-to request goes alone.
    end.GetOutgoing().SetSize(0);
    end.SendGoToZone("gz2g", 1);
    const std::vector<uint8_t> goTo = {RequestGoToZone, 'g', 'z', '2', 'g', 0, 1, 0, 0, 0};
    ASSERT_EQ(end.GetOutgoing().GetLength(), static_cast<int32_t>(goTo.size()));
    EXPECT_TRUE(std::equal(goTo.begin(), goTo.end(), end.GetOutgoing().GetBuffer()));
}

TEST_F(PlayerClientTest, ReturnToZoneIsSentOnlyFromOutsideTheZone) {
    CPlayerClient& end = *End();
    end.GetOutgoing().SetSize(0);
    end.SendReturnToZone();
    EXPECT_EQ(end.GetOutgoing().GetLength(), 0);
}

TEST_F(PlayerClientTest, RecordsAppendedToThePacketAreHandledNext) {
    CPlayerClient& end = *End();
    CPacketStream& incoming = end.GetIncoming();
    incoming.SetSize(0);
    incoming.WriteUInt8(RecordHeroDied);
    incoming.Seek(1);
    CMemoryStream more;
    more.WriteUInt8(RecordZoneMusic);
    more.Write("x", 2);
    end.AppendIncoming(more);
    EXPECT_EQ(incoming.GetPosition(), 1);
    EXPECT_EQ(incoming.GetLength(), 4);
    EXPECT_EQ(incoming.GetBuffer()[1], RecordZoneMusic);
}

} // namespace

// The whole loop: the server world's per-player update, the link, and the
// client world making, moving and removing what the player sees.
TEST_F(PlayerClientTest, TheServersObjectsComeIntoViewMoveAndLeaveOnTheClient) {
    const auto drawVisibleOnly = GetGameSettings().DrawVisibleOnly;
    GetGameSettings().DrawVisibleOnly = 0;
    server.zoneLive = 1;
    CMobObjectRecord record;
    record.kindCode = CMapObjectManager::kStoneKind;
    record.position = {6.0f, 8.0f, 0.0f};
    record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    const int32_t stoneKey = server.CreateMapObject(record);
    auto* stone = dynamic_cast<CMapObject*>(server.GetObjectByKey(stoneKey));
    ASSERT_NE(stone, nullptr);
    // Everything but the join data: this server holds no zone the client
    // could load (the zone tests load one).
    ServerPlayer()->notificationFlags = CPlayer::kNotifyAll & ~CPlayer::kNotifyJoin;
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            server.Segment();
            client.Segment();
        }
    };
    tick(4);
    ASSERT_NE(Own()->GetLink(), nullptr);
    CMapObject* seen = client.FindObject(stoneKey);
    ASSERT_NE(seen, nullptr) << "the stone came into view";
    EXPECT_NEAR(seen->localPosition.x, 6.0f, 0.01f);
    EXPECT_NEAR(seen->localPosition.y, 8.0f, 0.01f);

    auto move = [&](const CVector3& to) {
        stone->localPosition = to;
        stone->SetChanged(UpdateChannelPlacement);
    };
    move({9.0f, 3.0f, 0.0f});
    tick(2);
    ASSERT_EQ(client.FindObject(stoneKey), seen);
    EXPECT_NEAR(seen->localPosition.x, 9.0f, 0.01f);
    EXPECT_NEAR(seen->localPosition.y, 3.0f, 0.01f);

    move({300.0f, 300.0f, 0.0f});
    tick(2);
    EXPECT_EQ(client.FindObject(stoneKey), nullptr);
    GetGameSettings().DrawVisibleOnly = drawVisibleOnly;
}

TEST_F(PlayerClientTest, TheMainLoopSeesWaitingPacketsAndALostLink) {
    EXPECT_FALSE(client.IsDisconnected());
    CPlayerServer* end = ServerPlayer()->GetServerEnd();
    end->SendPlayerValue(1);
    end->Send();
    end->SendPlayerValue(2);
    end->Send();
    EXPECT_TRUE(client.HasServerData());
    EXPECT_EQ(client.GetPendingUpdates(), 2);
    client.Segment();
    EXPECT_FALSE(client.HasServerData());
    EXPECT_EQ(client.GetPendingUpdates(), 0);

    // A record the client cannot read drops its link: the loop then leaves the game.
    EXPECT_FALSE(Deliver(CRecords().Id(RecordLoginRefused).Text("no")));
    EXPECT_TRUE(client.IsDisconnected());
    EXPECT_EQ(client.GetPendingUpdates(), 0);
}

// The server sends a player on to the next zone and closes the link at once:
// the loop must still tick the client over what was sent, and only call the
// link lost once nothing is left to read.
TEST_F(PlayerClientTest, ALinkTheServerClosedStillDeliversItsLastRecords) {
    const CRecords records = CRecords().Id(RecordChangeZone).Text("gz2g").Int(0);
    CPlayerServer* end = ServerPlayer()->GetServerEnd();
    end->GetOutgoing().Write(records.bytes.GetBuffer(), records.bytes.GetLength());
    end->Send();
    ServerPlayer()->Disconnect();
    ASSERT_NE(client.GetOwnLink(), nullptr);
    ASSERT_FALSE(client.GetOwnLink()->IsConnected());

    EXPECT_FALSE(client.IsDisconnected());
    EXPECT_TRUE(client.HasServerData());
    // The zone change, and the server's word that the link is closed.
    EXPECT_EQ(client.GetPendingUpdates(), 2);
    client.Segment();
    EXPECT_EQ(Calls(), std::vector<std::string>{"RequestZone gz2g 0"});
    EXPECT_FALSE(client.HasServerData());
    EXPECT_EQ(client.GetPendingUpdates(), 0);
    EXPECT_TRUE(client.IsDisconnected());
}

// Leaving the zone for the camp: the link is out of the zone at once, and
// its next tick still sends the leave request (and then nothing more), so
// that the server takes the party out and names the camp's screen.
TEST_F(PlayerClientTest, TheLeaveRequestGoesOutWithTheNextTick) {
    CPlayerClient& end = *End();
    end.GetOutgoing().SetSize(0);
    end.SendLeaveZone(5);
    ASSERT_EQ(end.GetLinkState(), CPlayerClient::kStateOutOfZone);
    ASSERT_GT(end.GetOutgoing().GetLength(), 0);
    end.Segment();
    EXPECT_EQ(end.GetOutgoing().GetLength(), 0) << "the request left with the tick";
    end.Segment();
    EXPECT_EQ(end.GetOutgoing().GetLength(), 0) << "out of the zone nothing else is asked";
}
