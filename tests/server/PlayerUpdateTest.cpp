// The per-player update as the player's client receives it: the records are
// read off the client's end of a local link pair, unsqueezed and parsed the
// way the client reads them; objects entering and changing view are decoded
// into fresh objects of a client world, so the bytes are checked by the
// reader that must take them.

#include "client/WorldClient.h"
#include "net/DeltaStream.h"
#include "net/LinkListener.h"
#include "net/LocalLink.h"
#include "net/PacketSqueeze.h"
#include "server/UnitSnapshot.h"
#include "server/ValueRamps.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreesZoneWriter.h"
#include "tools/DemoZone.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The client's world as far as these records go: it stores the positions
// the updates bring, as the client world does.
class CReadingWorld : public CWorldClient {
public:
    // Both positions get the same value, so a copy reads back at the sent place whichever of the
    // two is consulted.
    void MoveObject(CMapObject* object, const CVector3& position) override {
        object->localPosition = position;
        object->worldPosition = position;
    }
};

// One record as the client read it.
struct SRecord {
    // What the lists hold depends on the id: Parse fills them in stream order, and the tests index
    // them by that order. The key stays -1 for records that concern no single object.
    uint8_t id = 0;
    int32_t key = -1;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<std::string> texts;
    std::vector<int32_t> keys;
    std::vector<int32_t> secondKeys;
    CMemoryStream data;
};

// Joins a server world holding one player to a client world through a local link pair. Update runs
// one player update and hands over to Received, which unpacks the waiting packets and lets Parse
// turn them into records. Parse also keeps the client's copies current, so a test can compare both
// the records and the resulting object positions.
class PlayerUpdateTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be asked for here before the world is used.
        if (HasFatalFailure())
            return;
        client.Create();
        player = world.AddPlayer(1);
        ASSERT_NE(player, nullptr);
        // The call returns the client's end of the pair. The other end waits in the listener, from
        // where TakePending fetches it for the player.
        clientLink = CLocalLink::CreateLocalPair(*listener);
        CLinkListener::LinkList taken;
        listener->TakePending(taken);
        player->SetLink(taken.at(0).Get());
        end = player->GetServerEnd();
        ASSERT_NE(end, nullptr);
        // The link is put straight into the zone and, below, the notification flags are cleared.
        // With the join bit still set, the first update would send the join snapshot instead of
        // the objects in view.
        end->SetLinkState(CPlayerServer::kStateInZone);
        end->viewPoint = {20.0f, 20.0f, 0.0f};
        player->notificationFlags = 0;
        world.zoneLive = 1;
        world.zoneKind = ZoneKindNone;
        // This setting is global and some tests change it, so each test starts by setting it back.
        GetGameSettings().DrawVisibleOnly = 0;
    }
    void TearDown() override {
        // The map holds plain pointers to objects registered in the client world, so it is emptied
        // before that world is destroyed.
        copies.clear();
        if (clientLink)
            clientLink->Disconnect();
        client.Destroy();
        UnitServerTest::TearDown();
    }

    // A unit of the player (units join after the link: a new link forgets them).
    CUnit* PlayersUnit(const CVector3& at) {
        CUnit* unit = MakeUnit("townsman", at, 1);
        unit->SetPlayer(player);
        return unit;
    }
    CMapObject* MakeObject(ETypeID kindCode, const CVector3& at) {
        CMobObjectRecord record;
        record.kindCode = kindCode;
        record.position = at;
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        const int32_t made = world.CreateMapObject(record);
        // The world hands back a key, not an object. The result is null when the key leads to no
        // map object, which callers check before using it.
        return dynamic_cast<CMapObject*>(world.GetObjectByKey(made));
    }
    // One tick's update of the player: the world's counter moves on first,
    // as the tick does after the previous update.
    std::vector<SRecord> Update(bool nextTick = true) {
        // Pass false when the test has already moved the counter itself. It does so before marking
        // a change, so that the change belongs to the same tick as the update that should send it.
        if (nextTick)
            ++world.updateCounter;
        EXPECT_NE(world.UpdatePlayer(*player), 0);
        return Received();
    }
    // Drains every packet waiting on the client's end. One packet can hold several records and
    // none carries a length of its own here, so after a record that fails to parse the start of
    // the next is unknown and reading stops.
    std::vector<SRecord> Received() {
        std::vector<SRecord> records;
        CPacketStream packet;
        while (clientLink->Receive(packet)) {
            packet.Seek(0);
            CMemoryStream in;
            if (!Unsqueeze(packet, receiveCompressor, in, CPlayerSpecific::kMaxUnpackedPacket)) {
                ADD_FAILURE() << "a packet that does not unsqueeze";
                break;
            }
            in.Seek(0);
            while (in.GetPosition() < in.GetLength()) {
                // The record is added before it is parsed, so a record that fails stays in the
                // list, filled as far as it was read.
                records.emplace_back();
                if (!Parse(in, records.back()))
                    return records;
            }
        }
        return records;
    }
    static std::vector<uint8_t> Ids(const std::vector<SRecord>& records) {
        std::vector<uint8_t> ids;
        for (const SRecord& record : records)
            ids.push_back(record.id);
        return ids;
    }
    // Keeps the sending order and any repeats. Comparing the result with a one-element list
    // therefore also proves that the object was not sent twice.
    static std::vector<int32_t> KeysOf(const std::vector<SRecord>& records, uint8_t id) {
        std::vector<int32_t> keys;
        for (const SRecord& record : records)
            if (record.id == id)
                keys.push_back(record.key);
        return keys;
    }
    // The pointer leads into the caller's vector, so the result of Update must be kept in a
    // variable for as long as the record is used. Only the first record with the id is found.
    static const SRecord* Find(const std::vector<SRecord>& records, uint8_t id) {
        for (const SRecord& record : records)
            if (record.id == id)
                return &record;
        return nullptr;
    }
    // Where the client's copy of the object stands.
    CVector3 CopyPosition(int32_t objectKey) {
        // An object without a copy reports -1 on each axis, which matches none of the expected
        // places, so the comparison fails without a crash.
        CVector3 at{-1.0f, -1.0f, -1.0f};
        if (auto found = copies.find(objectKey); found != copies.end())
            found->second->GetPosition(at, world.tickCounter);
        return at;
    }

    CReadingWorld client;
    CRefPtr<CLocalLinkListener> listener{new CLocalLinkListener};
    CRefPtr<CLocalLink> clientLink;
    CLzCompressor receiveCompressor;
    CPlayer* player = nullptr;
    CPlayerServer* end = nullptr;
    // The client's objects by key, as records 64 made them.
    std::map<int32_t, CMapObject*> copies;

private:
    // Reads one record from its id byte onward and returns false when the stream can't be followed
    // any further. Each case must consume exactly the bytes of its record, because the next id is
    // expected right behind it.
    bool Parse(CMemoryStream& in, SRecord& record) {
        record.id = in.ReadUInt8();
        switch (record.id) {
        case RecordZoneData:
            if (ReadSubStream(in, record.data) != 1)
                ADD_FAILURE() << "zone data that does not read back";
            break;
        case RecordViewPoint:
            for (int i = 0; i < 4; ++i)
                record.floats.push_back(in.ReadFloat());
            record.ints.push_back(in.ReadInt32());
            break;
        case RecordPlayerMode:
            // Values in a braced list are evaluated from left to right, so the reads follow the
            // stream order: the player's mode, then the world's tick counter. Reads passed as
            // function arguments would have no such guarantee.
            record.ints = {in.ReadInt32(), in.ReadInt32()};
            break;
        case RecordObjectEnters: {
            record.key = in.ReadInt32();
            // Read into its own variable because it is needed again below to make the copy. The
            // record goes on with two integers, three floats, four strings, a counted list of
            // strings, one more string and a last integer. The object's whole state follows
            // directly behind.
            const int32_t kindCode = in.ReadInt32();
            record.ints = {kindCode, in.ReadInt32(), in.ReadInt32()};
            for (int i = 0; i < 3; ++i)
                record.floats.push_back(in.ReadFloat());
            for (int i = 0; i < 4; ++i)
                record.texts.push_back(CStream::ReadString(in));
            const uint16_t parts = in.ReadUInt16();
            for (uint16_t i = 0; i < parts; ++i)
                record.texts.push_back(CStream::ReadString(in));
            record.texts.push_back(CStream::ReadString(in));
            record.ints.push_back(in.ReadInt32());
            // The copy is registered in the client's own manager, while the map files it under the
            // server's key, which later update and leave records use.
            auto* copy = dynamic_cast<CMapObject*>(client.GetMapObjectManager()->RegisterInstant(kindCode));
            if (!copy) {
                ADD_FAILURE() << "no client object of kind " << kindCode;
                return false;
            }
            // The new object's state is stored as the update reference before anything is read
            // into it. The enter record is then read with 0 as the first argument, later updates
            // with 1.
            copy->StoreUpdateReference();
            EXPECT_EQ(copy->ReadUpdateFromStream(0, &in), 1) << "object " << record.key;
            copies[record.key] = copy;
            break;
        }
        case RecordObjectUpdate: {
            record.key = in.ReadInt32();
            // An update can only be read into an existing copy. Without one the bytes can't be
            // consumed, so the test fails and parsing ends here.
            auto found = copies.find(record.key);
            if (found == copies.end()) {
                ADD_FAILURE() << "an update of object " << record.key << " the client does not have";
                return false;
            }
            EXPECT_EQ(found->second->ReadUpdateFromStream(1, &in), 1) << "object " << record.key;
            break;
        }
        case RecordObjectLeaves:
        case RecordEffectLeaves:
            record.key = in.ReadInt32();
            // Only the map entry goes; the copy itself stays registered in the client world.
            // Erasing a key that is not in the map does nothing.
            copies.erase(record.key);
            break;
        case RecordPlayerStatus: {
            // The status record is a byte and a key, then the counted keys of the known units, the
            // alarm level, and the counted keys of the corpses the player may loot.
            record.ints = {in.ReadUInt8(), in.ReadInt32()};
            const int32_t n = in.ReadInt32();
            // Checking the stream as well as the count ends the loop when the data runs out, so a
            // wrong, huge count can't fill the list with failed reads.
            for (int32_t i = 0; i < n && in.good; ++i)
                record.keys.push_back(in.ReadInt32());
            record.ints.push_back(in.ReadInt32());
            const int32_t m = in.ReadInt32();
            for (int32_t i = 0; i < m && in.good; ++i)
                record.secondKeys.push_back(in.ReadInt32());
            break;
        }
        case RecordWeather:
            record.ints = {in.ReadUInt8(), in.ReadUInt16()};
            break;
        case RecordClock:
            record.floats = {in.ReadFloat(), in.ReadFloat()};
            break;
        case RecordSunLight:
            for (int i = 0; i < 4; ++i)
                record.floats.push_back(in.ReadFloat());
            break;
        case RecordValueRamps: {
            CValueRamps ramps;
            EXPECT_TRUE(ramps.Read(in)) << ramps.GetReadError();
            break;
        }
        case RecordItemValue:
            record.key = in.ReadInt32();
            record.ints = {in.ReadInt32()};
            break;
        default:
            ADD_FAILURE() << "unexpected record " << static_cast<int>(record.id);
            return false;
        }
        // Reads past the end show up only in the stream's state, so it is checked once after the
        // whole record.
        EXPECT_TRUE(in.good) << "record " << static_cast<int>(record.id) << " cut short";
        return in.good != 0;
    }
};

} // namespace

TEST_F(PlayerUpdateTest, ObjectsEnterChangeAndLeaveTheViewOverTicks) {
    // The view point is (20, 20): this unit stands 10 away from it, the other one about 127, well
    // out of view.
    CUnit* near = MakeUnit("townsman", {30.0f, 20.0f, 0.0f}, 2);
    CUnit* far = MakeUnit("townsman", {110.0f, 110.0f, 0.0f}, 2);
    const int32_t heldBefore = near->refCount;

    std::vector<SRecord> first = Update();
    EXPECT_EQ(KeysOf(first, RecordObjectEnters), std::vector<int32_t>{near->GetKey()});
    EXPECT_EQ(Ids(first).back(), RecordPlayerStatus);
    EXPECT_NEAR(CopyPosition(near->GetKey()).x, 30.0f, 0.01f) << "the whole state came with the record";
    EXPECT_NEAR(CopyPosition(near->GetKey()).y, 20.0f, 0.01f);
    EXPECT_TRUE(end->SeesObject(near->GetKey()));
    EXPECT_FALSE(end->SeesObject(far->GetKey()));
    EXPECT_EQ(player->FindShownObject(near->GetKey()), near);
    EXPECT_EQ(near->refCount, heldBefore + 2) << "the visible set and the shown map hold it once each";

    // The counter moves before the unit is placed and marked, as in a real tick, so Update is told
    // not to move it again.
    ++world.updateCounter;
    PlaceUnit(near, {36.0f, 24.0f, 0.0f});
    near->SetChanged(UpdateChannelPlacement);
    std::vector<SRecord> second = Update(false);
    EXPECT_EQ(KeysOf(second, RecordObjectUpdate), std::vector<int32_t>{near->GetKey()});
    EXPECT_TRUE(KeysOf(second, RecordObjectEnters).empty());
    EXPECT_NEAR(CopyPosition(near->GetKey()).x, 36.0f, 0.01f);
    EXPECT_NEAR(CopyPosition(near->GetKey()).y, 24.0f, 0.01f);

    std::vector<SRecord> quiet = Update();
    EXPECT_EQ(Ids(quiet), std::vector<uint8_t>{RecordPlayerStatus}) << "an unchanged view costs nothing";

    // In one tick the two units change places: the near one goes about 121 away from the view
    // point, the far one comes to about 7. A departure and an arrival therefore share one update.
    ++world.updateCounter;
    PlaceUnit(near, {110.0f, 100.0f, 0.0f});
    near->SetChanged(UpdateChannelPlacement);
    PlaceUnit(far, {25.0f, 25.0f, 0.0f});
    std::vector<SRecord> swap = Update(false);
    EXPECT_EQ(KeysOf(swap, RecordObjectLeaves), std::vector<int32_t>{near->GetKey()});
    EXPECT_EQ(KeysOf(swap, RecordObjectEnters), std::vector<int32_t>{far->GetKey()});
    EXPECT_TRUE(KeysOf(swap, RecordObjectUpdate).empty()) << "a departed object sends no update";
    const std::vector<uint8_t> order = Ids(swap);
    EXPECT_LT(std::find(order.begin(), order.end(), RecordObjectLeaves),
              std::find(order.begin(), order.end(), RecordObjectEnters))
        << "departures are written before arrivals";
    EXPECT_NEAR(CopyPosition(far->GetKey()).x, 25.0f, 0.01f);
    EXPECT_EQ(player->FindShownObject(near->GetKey()), nullptr);
    EXPECT_FALSE(end->SeesObject(near->GetKey()));
    // Leaving the view must release both holds, the visible set's and the shown map's; one left
    // behind would keep the count above its starting value.
    EXPECT_EQ(near->refCount, heldBefore);
}

TEST_F(PlayerUpdateTest, AnObjectThatChangedWhileComingIntoViewGetsOnlyItsEnterRecord) {
    CUnit* unit = MakeUnit("townsman", {110.0f, 110.0f, 0.0f}, 2);
    // The first update runs while the unit is out of view, so that the next one sees it arrive and
    // change in the same tick. The enter record already carries the new position, and an update
    // record would only repeat it.
    Update();
    ++world.updateCounter;
    PlaceUnit(unit, {22.0f, 21.0f, 0.0f});
    unit->SetChanged(UpdateChannelPlacement);
    std::vector<SRecord> records = Update(false);
    EXPECT_EQ(KeysOf(records, RecordObjectEnters), std::vector<int32_t>{unit->GetKey()});
    EXPECT_TRUE(KeysOf(records, RecordObjectUpdate).empty());
    EXPECT_NEAR(CopyPosition(unit->GetKey()).x, 22.0f, 0.01f);
}

// A unit's enter record ends with the experience its clients measure its
// level by; other objects carry 0 there.
TEST_F(PlayerUpdateTest, AUnitEntersWithItsExperienceAndOtherObjectsWithNothing) {
    CUnit* unit = MakeUnit("townsman", {22.0f, 20.0f, 0.0f}, 2);
    // The experience is written straight into the stats, so the vitals are packed by hand before
    // the update is built.
    Half(unit).stats.experience = 1234.5f;
    unit->PackVitals();
    CMapObject* stone = MakeObject(CMapObjectManager::kStoneKind, {24.0f, 20.0f, 0.0f});
    ASSERT_NE(stone, nullptr);
    std::map<int32_t, int32_t> values;
    for (const SRecord& record : Update())
        if (record.id == RecordObjectEnters)
            values[record.key] = record.ints.back();
    EXPECT_EQ(values, (std::map<int32_t, int32_t>{{unit->GetKey(), 1234}, {stone->GetKey(), 0}}))
        << "1234.5 rounds to even";
}

TEST_F(PlayerUpdateTest, ObjectsThatNeverChangedArriveWhereTheyStand) {
    // A stone is placed once and never marks a channel: the client still
    // must not build it at the origin.
    CMapObject* stone = MakeObject(CMapObjectManager::kStoneKind, {40.0f, 30.0f, 0.0f});
    ASSERT_NE(stone, nullptr);
    std::vector<SRecord> records = Update();
    ASSERT_EQ(KeysOf(records, RecordObjectEnters), std::vector<int32_t>{stone->GetKey()});
    EXPECT_NEAR(CopyPosition(stone->GetKey()).x, 40.0f, 0.01f);
    EXPECT_NEAR(CopyPosition(stone->GetKey()).y, 30.0f, 0.01f);
}

// Zone kind and draw setting together decide which rules choose the objects to send; each row runs
// the same tests under another combination.
struct SCandidateCase {
    const char* name;
    int32_t zoneKind;
    int32_t drawVisibleOnly;
};

class PlayerUpdateCandidateTest : public PlayerUpdateTest, public ::testing::WithParamInterface<SCandidateCase> {};

// In every kind of zone a magic trap next to the player stays unknown to
// it, and an object that several rules select is sent once.
TEST_P(PlayerUpdateCandidateTest, AMagicTrapIsNeverSentAndNothingIsSentTwice) {
    world.zoneKind = GetParam().zoneKind;
    GetGameSettings().DrawVisibleOnly = GetParam().drawVisibleOnly;
    CUnit* own = PlayersUnit({21.0f, 20.0f, 0.0f});
    CMapObject* trap = MakeObject(CMapObjectManager::kMagicTrapKind, {22.0f, 22.0f, 0.0f});
    ASSERT_NE(trap, nullptr);
    ASSERT_EQ(trap->kind, CMapObjectManager::kMagicTrapKind);
    // Makes the player's unit known in addition to standing in view, so more than one rule can
    // select it and a missing duplicate check would show up as a second record.
    end->UpdateKnownObjects();
    ASSERT_TRUE(end->KnowsObject(own->GetKey()));
    std::vector<SRecord> records = Update();
    EXPECT_EQ(KeysOf(records, RecordObjectEnters), std::vector<int32_t>{own->GetKey()});
    // A later tick must not bring the trap or a second enter record either, so three more updates
    // are checked.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(KeysOf(Update(), RecordObjectEnters).empty());
}

namespace {

// The demo map with a map-object file of trees, written once: two nameless
// trees freeze when the zone loads, a named one stays active.
const CTempDir& TreesZoneFolder() {
    // Function-local statics are initialized on the first call only, so the files are written once
    // and all the zone rows share the folder until the program ends.
    static const CTempDir folder;
    static const bool written = [] {
        folder.WriteFile("res/aiinfo.res", BuildDemoAIInfo());
        const auto map = folder.WriteFile("maps/demo.mpr", BuildDemoMap());
        // The graph is built from the map file and the resource folder, so both have to be written
        // before it.
        folder.WriteFile("maps/demo.grp", BuildAIGraphFile(map, folder.Path() / "res"));
        // The first number is the key the test looks for: 5 and 6 have no name and freeze, 7 is
        // named and stays active. All three stand within 5 of the player's unit, so distance can't
        // explain a missing record.
        const SZoneTree trees[] = {
            {5, "", {22.0f, 20.0f, 0.0f}}, {6, "", {20.0f, 23.0f, 0.0f}}, {7, "speaking oak", {23.0f, 23.0f, 0.0f}}};
        folder.WriteFile("maps/trees.mob", BuildTreesZone(trees));
        return true;
    }();
    (void)written;
    return folder;
}

} // namespace

// Every client builds the frozen static objects from its own server world:
// in no kind of zone may a record of one go out, even beside the player's
// unit (the client would build it a second time and drop the link).
TEST_P(PlayerUpdateCandidateTest, FrozenStaticObjectsAreNeverSent) {
    const std::string savedWork = WorkPath;
    const std::string savedResources = ResourcesPath;
    WorkPath = TreesZoneFolder().Path().string() + "/";
    ResourcesPath = (TreesZoneFolder().Path() / "res").string() + "/";
    const bool loaded = world.NewZone("demo.mpr", "trees.mob", "trees");
    // The paths are global and are put back before the assertion below. A failed assertion leaves
    // the test at once and would otherwise pass the changed paths on to later tests.
    WorkPath = savedWork;
    ResourcesPath = savedResources;
    ASSERT_TRUE(loaded);
    ASSERT_EQ(world.GetFrozenStaticObjects().Size(), 2u);
    // Flags and link state are set once more after loading the zone, so the updates below send
    // objects instead of a join snapshot. The player's unit is also made only now, in the loaded
    // zone.
    player->notificationFlags = 0;
    end->SetLinkState(CPlayerServer::kStateInZone);
    world.zoneKind = GetParam().zoneKind;
    GetGameSettings().DrawVisibleOnly = GetParam().drawVisibleOnly;

    CUnit* own = PlayersUnit({20.0f, 20.0f, 0.0f});
    ASSERT_NE(own, nullptr);
    end->UpdateKnownObjects();
    std::vector<int32_t> sent = KeysOf(Update(), RecordObjectEnters);
    // Looks for single keys and does not compare the whole list, so other objects of the loaded
    // zone don't disturb the test.
    EXPECT_NE(std::find(sent.begin(), sent.end(), own->GetKey()), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), 7), sent.end()) << "the active tree";
    for (int i = 0; i < 2; ++i) {
        const std::vector<int32_t> later = KeysOf(Update(), RecordObjectEnters);
        sent.insert(sent.end(), later.begin(), later.end());
    }
    for (const int32_t frozen : {5, 6})
        EXPECT_EQ(std::find(sent.begin(), sent.end(), frozen), sent.end()) << frozen;
}

INSTANTIATE_TEST_SUITE_P(ZoneKinds, PlayerUpdateCandidateTest,
                         ::testing::Values(SCandidateCase{"GameZoneAllInView", ZoneKindGame, 0},
                                           SCandidateCase{"GameZoneWhatIsSeen", ZoneKindGame, 1},
                                           SCandidateCase{"BriefZone", ZoneKindBrief, 1},
                                           SCandidateCase{"OtherZone", ZoneKindEdge, 1}),
                         [](const ::testing::TestParamInfo<SCandidateCase>& row) {
                             // The row's name becomes part of the test's name, where GoogleTest
                             // accepts only letters, digits and underscores and wants no
                             // duplicates.
                             return std::string(row.param.name);
                         });

// Pairs one notification bit with the record that must answer it.
struct SStateCase {
    const char* name;
    int32_t bit;
    uint8_t record;
};

class PlayerUpdateStateTest : public PlayerUpdateTest, public ::testing::WithParamInterface<SStateCase> {};

TEST_P(PlayerUpdateStateTest, AWorldStateRecordGoesOncePerSetBit) {
    player->notificationFlags = GetParam().bit;
    const std::vector<uint8_t> first = Ids(Update());
    // Two records: the one the bit asks for and the player status, which goes out on each update
    // of a live zone. Sending clears the bit, so the next update brings the status alone.
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(std::count(first.begin(), first.end(), GetParam().record), 1);
    EXPECT_EQ(player->notificationFlags, 0);
    EXPECT_EQ(Ids(Update()), std::vector<uint8_t>{RecordPlayerStatus});
}

INSTANTIATE_TEST_SUITE_P(Bits, PlayerUpdateStateTest,
                         ::testing::Values(SStateCase{"Weather", CPlayer::kNotifyWeather, RecordWeather},
                                           SStateCase{"Clock", CPlayer::kNotifyClock, RecordClock},
                                           SStateCase{"SunLight", CPlayer::kNotifySunLight, RecordSunLight},
                                           SStateCase{"ValueRamps", CPlayer::kNotifyValueRamps, RecordValueRamps},
                                           SStateCase{"ZoneKind", CPlayer::kNotifyZoneKind, RecordPlayerMode}),
                         [](const ::testing::TestParamInfo<SStateCase>& row) { return std::string(row.param.name); });

TEST_F(PlayerUpdateTest, WorldStateRecordsCarryTheWorldsValues) {
    world.SetPrecipitation(PrecipitationSnow, 21.5f);
    world.SetSunLight({0.0f, 0.6f, -0.8f}, 0.75f);
    player->mode = 3;
    world.tickCounter = 77;
    player->notificationFlags = CPlayer::kNotifyWeather | CPlayer::kNotifySunLight | CPlayer::kNotifyZoneKind;
    std::vector<SRecord> records = Update();
    // The order is part of the check: weather and sunlight come before the status, the player mode
    // after it.
    EXPECT_EQ(Ids(records),
              (std::vector<uint8_t>{RecordWeather, RecordSunLight, RecordPlayerStatus, RecordPlayerMode}));
    const SRecord* weather = Find(records, RecordWeather);
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(weather->ints, (std::vector<int32_t>{PrecipitationSnow, 22})) << "intensity rounded, ties to even";
    const SRecord* sun = Find(records, RecordSunLight);
    ASSERT_NE(sun, nullptr);
    // Compared with what the world stored, not with the numbers passed in, so any adjustment
    // SetSunLight makes does not matter here.
    EXPECT_EQ(sun->floats,
              (std::vector<float>{world.sunDirection.x, world.sunDirection.y, world.sunDirection.z, world.sunLevel}));
    const SRecord* mode = Find(records, RecordPlayerMode);
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->ints, (std::vector<int32_t>{3, 77}));
}

TEST_F(PlayerUpdateTest, TheJoinSnapshotGoesAloneAndThenTheLinkWaitsForItsClient) {
    world.tickCounter = 40;
    world.viewPointOnJoin = 1;
    CUnit* own = PlayersUnit({30.0f, 40.0f, 0.0f});
    // A second townsman, about 106 away from the first, serves two checks: the snapshot must list
    // their common look once, and this unit must not enter the view afterwards.
    MakeUnit("townsman", {110.0f, 110.0f, 0.0f}, 2);
    // All bits are due at once, yet only the join bit may be used up by this update. The others
    // have to wait until the client is in the zone.
    player->notificationFlags = CPlayer::kNotifyAll;
    std::vector<SRecord> join = Update();
    ASSERT_EQ(Ids(join), (std::vector<uint8_t>{RecordZoneData, RecordViewPoint}));
    EXPECT_EQ(end->GetLinkState(), CPlayerServer::kStateLoadingZone);
    EXPECT_EQ(player->notificationFlags & CPlayer::kNotifyJoin, 0);

    CMemoryStream& data = join[0].data;
    data.Seek(0);
    // The counter stands at 40 and the snapshot names the tick before it, 39.
    EXPECT_EQ(data.ReadInt32(), 39) << "the tick whose step the client starts from";
    EXPECT_EQ(CStream::ReadString(data), world.GetMapFile());
    EXPECT_EQ(CStream::ReadString(data), world.GetObjectFile());
    EXPECT_EQ(data.ReadInt32(), 0) << "no zone exits";
    EXPECT_EQ(data.ReadInt32(), world.GetSkyKind());
    std::vector<SUnitSnapshotEntry> entries;
    std::vector<SUnitLook> looks;
    std::string error;
    ASSERT_TRUE(CUnitSnapshot::Read(data, entries, looks, &error)) << error;
    ASSERT_EQ(looks.size(), 1u) << "two townsmen share one look";
    EXPECT_EQ(looks[0].key, -1);
    // The reader must end exactly at the end of the data; bytes left over would mean that writer
    // and reader disagree about the layout.
    EXPECT_EQ(data.GetPosition(), data.GetLength());

    const SRecord& view = join[1];
    EXPECT_EQ(view.floats[0], own->localPosition.x);
    EXPECT_EQ(view.floats[1], own->localPosition.y);
    EXPECT_EQ(view.ints, std::vector<int32_t>{world.zoneKind});
    // The server's own view point moves to the player's unit along with the one sent to the
    // client, so the next replication is measured from there and no longer from (20, 20).
    EXPECT_EQ(end->viewPoint.x, own->localPosition.x);

    // Loading the zone: no replication, no status, nothing further.
    EXPECT_TRUE(Update().empty());
    // Stands for the client having finished loading. Until the state changes, updates stay empty;
    // from here on replication starts and the postponed bits are served.
    end->SetLinkState(CPlayerServer::kStateInZone);
    std::vector<SRecord> back = Update();
    EXPECT_EQ(KeysOf(back, RecordObjectEnters), std::vector<int32_t>{own->GetKey()});
    EXPECT_NE(Find(back, RecordWeather), nullptr) << "the other world-state bits are still due";
    EXPECT_TRUE(Find(back, RecordZoneData) == nullptr);
}

TEST_F(PlayerUpdateTest, AClosedLinkSendsNothingAndAClosedZoneOnlyTheMode) {
    player->notificationFlags = CPlayer::kNotifyZoneKind;
    end->SetLinkState(CPlayerServer::kStateClosed);
    // Called directly to pin the exact result: a closed link still returns 1, although nothing is
    // sent.
    EXPECT_EQ(world.UpdatePlayer(*player), 1);
    EXPECT_TRUE(Received().empty());
    end->SetLinkState(CPlayerServer::kStateInZone);
    world.zoneLive = 0;
    // The unit stands 5 from the view point, so a live zone would send an enter record for it.
    // With the zone closed neither that nor a status record may appear.
    MakeUnit("townsman", {25.0f, 20.0f, 0.0f}, 2);
    EXPECT_EQ(Ids(Update()), std::vector<uint8_t>{RecordPlayerMode});
}

// Level 0 is quiet, 1 means a badly hurt body part, 2 an attack under way. A part at 2.5 still
// counts as quiet and one at 2.0 as hurt, so the limit lies between them. Attacking outranks being
// hurt: health 1.0 together with an attack gives 2, not 3.
struct SAlarmCase {
    const char* name;
    float partHealth;
    bool attacking;
    int32_t level;
};

class PlayerUpdateAlarmTest : public PlayerUpdateTest, public ::testing::WithParamInterface<SAlarmCase> {};

TEST_P(PlayerUpdateAlarmTest, TheStatusRecordCarriesTheKnownGroupAndTheAlarmLevel) {
    CUnit* own = PlayersUnit({20.0f, 20.0f, 0.0f});
    CUnit* other = MakeUnit("townsman", {90.0f, 90.0f, 0.0f}, 2);
    // The other unit stands about 99 from the player's own, so it is the revealed group that puts
    // it among the known keys.
    end->revealedGroup.Add(other);
    Half(own).stats.bodyParts[static_cast<size_t>(EBodyPart::LeftHand)].health = GetParam().partHealth;
    if (GetParam().attacking)
        Half(own).currentAction.type = CommandAttack;
    end->UpdateKnownObjects();
    world.paused = 1;
    const std::vector<SRecord> records = Update();
    const SRecord* status = Find(records, RecordPlayerStatus);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->ints, (std::vector<int32_t>{1, -1, GetParam().level}));
    std::vector<int32_t> expected{own->GetKey(), other->GetKey()};
    // The record lists the known keys in ascending order, so the expected ones are sorted instead
    // of relying on the order in which the units were made.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(status->keys, expected);
    EXPECT_TRUE(status->secondKeys.empty());
    EXPECT_EQ(end->alarmLevel, GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(Levels, PlayerUpdateAlarmTest,
                         ::testing::Values(SAlarmCase{"Quiet", 50.0f, false, 0},
                                           SAlarmCase{"BarelyHurt", 2.5f, false, 0}, SAlarmCase{"Hurt", 2.0f, false, 1},
                                           SAlarmCase{"Fighting", 50.0f, true, 2},
                                           SAlarmCase{"HurtAndFighting", 1.0f, true, 2}),
                         [](const ::testing::TestParamInfo<SAlarmCase>& row) { return std::string(row.param.name); });

// Only a lone hero of a network game is told which corpses it may loot.
TEST_F(PlayerUpdateTest, TheStatusRecordListsTheCorpsesALoneNetworkHeroMayLoot) {
    CUnit* hero = PlayersUnit({20.0f, 20.0f, 0.0f});
    CUnit* corpse = MakeUnit("townsman", {24.0f, 20.0f, 0.0f}, 2);
    corpse->SetDead(1);
    world.AddLootBundle(corpse->GetKey(), 10, {});
    world.AddLootBundle(987654, 5, {}); // its corpse is gone
    const struct {
        const char* name;
        bool network;
        size_t members;
        std::vector<int32_t> lootable;
    } rows[] = {
        {"a lone network hero", true, 1, {corpse->GetKey()}},
        {"single play", false, 1, {}},
        {"a network party of two", true, 2, {}},
    };
    // All rows run in the same world with the same corpse and bundles. Each row therefore sets the
    // network override and rebuilds the party from nothing.
    for (const auto& row : rows) {
        world.networkGameOverride = row.network;
        player->party.members.clear();
        // Only the first member gets the hero's key. In the row of two the second keeps its
        // default values, and the party's size alone empties the list.
        player->party.members.resize(row.members);
        player->party.members.front().unitKey = hero->GetKey();
        const std::vector<SRecord> records = Update();
        const SRecord* status = Find(records, RecordPlayerStatus);
        ASSERT_NE(status, nullptr) << row.name;
        EXPECT_EQ(status->secondKeys, row.lootable) << row.name;
    }
}

TEST_F(PlayerUpdateTest, ABorrowedViewShowsOnlyWhatWasRevealedForOneTick) {
    CUnit* own = PlayersUnit({20.0f, 20.0f, 0.0f});
    CUnit* revealed = MakeUnit("townsman", {100.0f, 100.0f, 0.0f}, 2);
    end->revealedGroup.Add(revealed);
    end->borrowedViewKey = revealed->GetKey();
    end->UpdateKnownObjects();
    EXPECT_TRUE(end->KnowsObject(revealed->GetKey()));
    EXPECT_FALSE(end->KnowsObject(own->GetKey())) << "the player sees through the borrowed eyes alone";
    // The borrowed view is used up by a single call and falls back to -1, so the next call sees
    // through the player's own units again.
    EXPECT_EQ(end->borrowedViewKey, -1);
    end->UpdateKnownObjects();
    EXPECT_TRUE(end->KnowsObject(own->GetKey()));
    EXPECT_TRUE(end->KnowsObject(revealed->GetKey())) << "revealed until the player's items are pruned";
    // The revealed unit stays known through repeated updates; this call ends that, and the next
    // UpdateKnownObjects drops it.
    end->OnChangedItemsPruned();
    end->UpdateKnownObjects();
    EXPECT_FALSE(end->KnowsObject(revealed->GetKey()));
}

TEST_F(PlayerUpdateTest, APlayersUnitsShareTheUnitsEachKnowsOf) {
    CUnit* first = PlayersUnit({20.0f, 20.0f, 0.0f});
    CUnit* second = PlayersUnit({22.0f, 20.0f, 0.0f});
    // Stands almost 400 away from both units, so the player can know it only through the first
    // unit's list.
    CUnit* stranger = MakeUnit("townsman", {300.0f, 300.0f, 0.0f}, 2);
    Half(first).AddKnownUnit(stranger);
    Half(first).AddKnownUnit(stranger);
    ASSERT_EQ(Half(first).knownUnits.size(), 1u) << "a unit is on the list once";
    end->UpdateKnownObjects();
    EXPECT_TRUE(end->KnowsObject(stranger->GetKey()));
    // The update has copied the stranger into the second unit's list, which now holds that one
    // entry and not the first unit as well.
    ASSERT_EQ(Half(second).knownUnits.size(), 1u);
    EXPECT_EQ(Half(second).knownUnits[0].Get(), stranger);

    // A fallen hero's successor takes over what it knew, and the fallen one.
    CUnit* successor = MakeUnit("townsman", {24.0f, 20.0f, 0.0f}, 1);
    CPlayerServer::PassOnKnownUnits(first, successor);
    std::vector<CBaseObject*> known;
    for (const CObjectPtr& entry : Half(successor).knownUnits)
        known.push_back(entry.Get());
    // The order counts: first what the fallen unit knew, then the fallen unit itself.
    EXPECT_EQ(known, (std::vector<CBaseObject*>{stranger, first}));
    Half(successor).ForgetObject(stranger);
    ASSERT_EQ(Half(successor).knownUnits.size(), 1u) << "a deleted unit leaves the list";
    EXPECT_EQ(Half(successor).knownUnits[0].Get(), first);
}

TEST_F(PlayerUpdateTest, PlayersShareWhatTheirUnitsKnowEveryTick) {
    CUnit* own = PlayersUnit({20.0f, 20.0f, 0.0f});
    CPlayer* second = world.AddPlayer(2);
    CUnit* theirs = MakeUnit("townsman", {100.0f, 100.0f, 0.0f}, 2);
    theirs->SetPlayer(second);
    // The zone's heroes are known to everyone.
    CUnit* hero = MakeUnit("townsman", {120.0f, 10.0f, 0.0f}, 3);
    CScript& zone = world.GetZoneScript();
    // The script is the smallest that declares a group named Heroes; the unit is then put into
    // that group by hand.
    ASSERT_TRUE(zone.Load("GlobalVars(n:float, Heroes:group) WorldScript( n = 1 )"));
    const int32_t heroes = zone.globals.FindIndex(ScriptKindGroup, "Heroes");
    ASSERT_GE(heroes, 0);
    zone.globals.groups[static_cast<size_t>(heroes)].Add(hero);
    // With the world paused, one segment must still share the known units. Each player then knows
    // its own unit, the other player's unit and the zone's hero, although these stand far apart.
    world.paused = 1;
    world.Segment();
    for (CPlayer* each : {player, second}) {
        EXPECT_TRUE(each->GetServerEnd()->KnowsObject(own->GetKey())) << each->playerNumber;
        EXPECT_TRUE(each->GetServerEnd()->KnowsObject(theirs->GetKey())) << each->playerNumber;
        EXPECT_TRUE(each->GetServerEnd()->KnowsObject(hero->GetKey())) << each->playerNumber;
    }
}

TEST_F(PlayerUpdateTest, ForgettingTheShownObjectsLetsGoOfEveryHold) {
    CUnit* near = MakeUnit("townsman", {30.0f, 20.0f, 0.0f}, 2);
    const int32_t heldBefore = near->refCount;
    end->revealedGroup.Add(near);
    end->UpdateKnownObjects();
    Update();
    // The visible set and the shown map account for two holds. Being revealed and known adds more,
    // so the count must be above that before the release is tested.
    ASSERT_GT(near->refCount, heldBefore + 2);
    player->ResendAll();
    EXPECT_EQ(near->refCount, heldBefore);
    EXPECT_FALSE(end->SeesObject(near->GetKey()));
    EXPECT_FALSE(end->KnowsObject(near->GetKey()));
    // Everything in view is sent again as entering it.
    player->notificationFlags = 0;
    // Clearing the flags keeps a join snapshot from taking the place of the enter record. The unit
    // has not changed since the last update, so it is sent again only because the player forgot
    // it.
    EXPECT_EQ(KeysOf(Update(), RecordObjectEnters), std::vector<int32_t>{near->GetKey()});
}
