/*
 * Calls the static functions of CWorldAccess and checks what they do to the global server world,
 * client world, world script and settings. The tests work at three levels: without a created
 * world, with a server world on a flat zone, and with a client world linked to the server inside
 * this process. Requests that leave through the client's own link are compared byte by byte in its
 * outgoing stream. Because the worlds and settings are shared by the whole test program, the
 * fixtures save, create, destroy and restore them around each test.
 */
#include "server/WorldAccess.h"

#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "items/ItemDatabase.h"
#include "net/DeltaStream.h"
#include "items/SpellDatabase.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "client/PlayerClient.h"
#include "net/PacketId.h"
#include "script/Script.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "world/MapObject.h"
#include "world/MapObjectRecords.h"
#include "world/Unit.h"
#include "world/World.h"
#include "tests/support/DemoRuleDatabases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Restores the global work path the test changes.
class WorldAccessTest : public ::testing::Test {
protected:
    // Done in the destructor, so the path comes back even when an assertion ends the test early.
    ~WorldAccessTest() override { WorkPath = savedWorkPath; }
    // Copied while the fixture is constructed, before the test body can change the global path.
    std::string savedWorkPath = WorkPath;
};

TEST_F(WorldAccessTest, WorkPathIsTheGlobalOneOrTheCurrentFolder) {
    WorkPath.clear();
    EXPECT_EQ(CWorldAccess::GetWorkPath(), ".\\");
    WorkPath = "saves\\";
    EXPECT_EQ(CWorldAccess::GetWorkPath(), "saves\\");
}

TEST_F(WorldAccessTest, ScriptTextThatDoesNotCompileAnswersTheMessageAndLine) {
    std::string error;
    EXPECT_FALSE(CWorldAccess::RunScriptText("WorldScript(\nFoo)", true, error));
    EXPECT_EQ(error, "Unexpected token 'Foo', line 2");
    EXPECT_TRUE(CWorldAccess::RunScriptText("WorldScript(Sleep(1))", true, error));
    EXPECT_EQ(error, "No errors found, line 0");
}

TEST_F(WorldAccessTest, DisconnectReportsThatThereWasNoLinkToDrop) {
    // This fixture connects no client. The last test of the file covers the answer with a link in
    // place.
    EXPECT_FALSE(CWorldAccess::DisconnectClient());
}

TEST(WorldAccessThunderTest, ScriptsCarryThePointsWithSixDecimalsAndTheirSoundFile) {
    // The midpoint of these two is (11.5, -0.25, 20), where the light is expected. The coordinates
    // are exact in binary, so the six printed decimals show no rounding.
    const CVector3 sky{10.5f, -2.25f, 45.0f};
    const CVector3 ground{12.5f, 1.75f, -5.0f};
    // The file number is the draw modulo 4, plus 1: 7 gives 3 + 1 = 4. Lightning has three files,
    // so a draw of 5 gives 2 + 1 = 3 there.
    EXPECT_EQ(CWorldAccess::ThunderScript(sky, 7),
              "WorldScript(CreateFX( 10.500000,-2.250000,45.000000,60,150,\"nature\\thunder\\4.wav\" ) )");
    // The light at the midpoint, the sound at the sky point, two bolts sky to ground.
    EXPECT_EQ(CWorldAccess::LightningScript(sky, ground, 5),
              "WorldScript(CreatePointLight(1,11.500000,-0.250000,20.000000,80,255,255,255 ) "
              "CreateFX( 10.500000,-2.250000,45.000000,60,150,\"nature\\lightning\\3.wav\" ) "
              "CreateLightning(1,10.500000,-2.250000,45.000000,12.500000,1.750000,-5.000000,-7)Sleep(1) "
              "DeleteLightning(1) Sleep(1)CreateLightning(2,10.500000,-2.250000,45.000000,12.500000,1.750000,"
              "-5.000000,-7)Sleep(1) DeleteLightning(2) DeletePointLight(1) )");
}

TEST(WorldAccessThunderTest, SoundFileNumbersStayWithinEachSet) {
    struct SRow {
        uint32_t draw;
        const char* thunder;
        const char* lightning;
    };
    // The two largest draws show that the remainder must be taken unsigned. Read as signed,
    // 0xFFFFFFFF is -1 and would lead to file 0 in both sets.
    const SRow rows[] = {
        {0, "1.wav", "1.wav"},           {3, "4.wav", "1.wav"},           {4, "1.wav", "2.wav"},
        {0xFFFFFFFFu, "4.wav", "1.wav"}, {0xFFFFFFFEu, "3.wav", "3.wav"},
    };
    const CVector3 point{1.0f, 2.0f, 3.0f};
    for (const SRow& row : rows) {
        EXPECT_NE(CWorldAccess::ThunderScript(point, row.draw).find(std::string("thunder\\") + row.thunder),
                  std::string::npos)
            << row.draw;
        EXPECT_NE(
            CWorldAccess::LightningScript(point, point, row.draw).find(std::string("lightning\\") + row.lightning),
            std::string::npos)
            << row.draw;
    }
}

TEST(WorldAccessThunderTest, BothScriptsCompileInTheWorldScript) {
    CScript& script = GetWorldServer().GetWorldScript();
    // The world script is global, so it is emptied before the test and again at the end, to keep
    // these texts away from other tests.
    script.Reset();
    const CVector3 sky{100.0f, 200.0f, 42.0f};
    const CVector3 ground{101.0f, 199.0f, 2.0f};
    SScriptError error;
    EXPECT_TRUE(CWorldAccess::RunScriptText(CWorldAccess::ThunderScript(sky, 2), false, &error)) << error.message;
    EXPECT_TRUE(CWorldAccess::RunScriptText(CWorldAccess::LightningScript(sky, ground, 2), false, &error))
        << error.message;
    script.Reset();
}

TEST(WorldAccessThunderTest, MakeThunderDrawsTwiceAndLeavesACompiledScript) {
    CScript& script = GetWorldServer().GetWorldScript();
    CIsaacRandom& random = GetIsaacRandom();
    // With a fixed seed the sequence of thunders and flashes is the same in each run, so 32 rounds
    // either suffice or fail every time.
    random.InitWithSeed(1234u);
    bool sawThunder = false;
    bool sawFlash = false;
    for (int i = 0; i < 32 && !(sawThunder && sawFlash); ++i) {
        script.Reset();
        // A copy of the generator runs ahead and shows the draws MakeThunder is about to get,
        // without using them up.
        CIsaacRandom ahead = random;
        const uint32_t r1 = ahead.Next();
        // Skips the second draw, which brings the copy to where the real generator should stand
        // after the call.
        ahead.Next();
        (r1 & 3) == 0 ? sawThunder = true : sawFlash = true;
        CWorldAccess::MakeThunder({10.0f, 10.0f, 40.0f}, {12.0f, 8.0f, -5.0f});
        EXPECT_EQ(script.GetError().message, "No errors found");
        // Equal next numbers show that MakeThunder took exactly two draws. The comparison itself
        // uses up a third from the real generator, so the next round starts from there.
        EXPECT_EQ(random.Next(), ahead.Next());
    }
    EXPECT_TRUE(sawThunder);
    EXPECT_TRUE(sawFlash);
    script.Reset();
}

// The global server world created on a flat zone with the demo databases,
// for the operations that reach its clock, players and units.
class WorldAccessServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before anything is loaded or created, so TearDown puts back the settings as they
        // were before the fixture.
        savedSettings = GetGameSettings();
        LoadDemoRuleDatabases();
        UseServerTestResources();
        world.Create();
        // The zone goes into the AI map of the world created just above. If loading fails,
        // GoogleTest skips the test body but still runs TearDown.
        ASSERT_TRUE(LoadFlatTestZone(world.GetAIMap(), zone));
    }
    void TearDown() override {
        world.Destroy();
        GetGameSettings() = savedSettings;
    }

    // Answers null when the created object is not found under its key or is no CUnit, so callers
    // check the result before using it.
    CUnit* MakeUnit(const CVector3& position) {
        CMobUnitRecord record;
        record.kindCode = 50;
        record.unitPrototypeName = "townsman";
        record.modelName = "none";
        record.name = "townsman";
        record.position = position;
        record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        record.player = 1;
        record.active = true;
        return dynamic_cast<CUnit*>(world.GetObjectByKey(world.CreateMapObject(record)));
    }

    // The zone's files, written once per test program.
    static const SFlatTestZone& SharedZone() {
        // Declared before the zone because the files are written into this folder; being static,
        // both are made on the first call and stay until the program ends.
        static const CTempDir folder;
        static const SFlatTestZone zone = WriteFlatTestZone(folder.Path());
        return zone;
    }

    CWorldServer& world = GetWorldServer();
    const SFlatTestZone& zone = SharedZone();
    CGameSettings savedSettings;
};

TEST_F(WorldAccessServerTest, TimeOfDayIsTheServerClockAndNeverReachesADay) {
    struct SRow {
        const char* name;
        int32_t tick;
        float rate;
        float offset;
        float expected;
    };
    // The hour is the offset plus rate times tick, wrapped into a day: 6 + 0.01 * 300 = 9, and -1
    // becomes 23. Adding 24 to -1e-7 rounds to exactly 24.0 in a float, which must come out as 0.
    // In the last row the sum is about 13.3 million hours, where neighbouring floats are a whole
    // hour apart; the expected -1 means that only the range is checked.
    const SRow rows[] = {
        {"tick 0, offset 6", 0, 0.01f, 6.0f, 6.0f},
        {"ticks add rate times tick", 300, 0.01f, 6.0f, 9.0f},
        {"a whole day wraps", 0, 0.01f, 24.0f, 0.0f},
        {"negative offset wraps back into the day", 0, 0.01f, -1.0f, 23.0f},
        {"a hair before midnight backwards is midnight", 0, 0.01f, -1e-7f, 0.0f},
        {"far into the game", 2000000000, 1.0f / 150.0f, 6.0f, -1.0f},
    };
    for (const SRow& row : rows) {
        world.tickCounter = row.tick;
        world.clockRate = row.rate;
        world.clockOffset = row.offset;
        const float hour = CWorldAccess::GetTimeOfDay();
        EXPECT_GE(hour, 0.0f) << row.name;
        EXPECT_LT(hour, 24.0f) << row.name;
        if (row.expected >= 0.0f) {
            EXPECT_NEAR(hour, row.expected, 1e-4f) << row.name;
        }
    }
}

TEST_F(WorldAccessServerTest, NegativeGameTimeChangesNothing) {
    CPlayer* player = world.AddPlayer(0);
    ASSERT_NE(player, nullptr);
    player->party.values.Set("gtime", 10.0f);
    // Tick 5 here and tick 500 in the world leave a gap that must still be open after a refused
    // call.
    player->lastGameTimeTick = 5;
    world.tickCounter = 500;
    world.clockRate = 0.01f;
    // NaN answers false to every ordered comparison, so a plain "less than zero" test would let it
    // through.
    for (const float hours : {-1.0f, std::nanf("")}) {
        CWorldAccess::AdvanceGameTime(hours);
        EXPECT_EQ(player->party.values.Get("gtime"), 10.0f) << hours;
        EXPECT_EQ(player->lastGameTimeTick, 5) << hours;
    }
}

TEST_F(WorldAccessServerTest, PlayerValuesComeFromPlayerZerosPartyAndAreEmptyWithoutIt) {
    CNamedValues copied;
    // The copy must clear its target even when there is no player to copy from, or old values
    // would pass for current ones.
    copied.Set("stale", 1.0f);
    EXPECT_EQ(CWorldAccess::GetPlayerValue("q.done"), 0.0f);
    CWorldAccess::CopyPlayerValues("q.", copied);
    EXPECT_TRUE(copied.Empty());

    // A player with another number does not stand in for player 0: the value set here must not be
    // found.
    CPlayer* other = world.AddPlayer(1);
    ASSERT_NE(other, nullptr);
    other->party.values.Set("q.done", 2.0f);
    EXPECT_EQ(CWorldAccess::GetPlayerValue("q.done"), 0.0f);

    CPlayer* first = world.AddPlayer(0);
    ASSERT_NE(first, nullptr);
    first->party.values.Set("q.done", 3.0f);
    first->party.values.Set("q.open", 4.0f);
    // Lacks the "q." prefix and so must stay out of the copy, which is why two values are
    // expected.
    first->party.values.Set("gtime", 5.0f);
    EXPECT_EQ(CWorldAccess::GetPlayerValue("q.done"), 3.0f);
    copied.Set("stale", 1.0f);
    CWorldAccess::CopyPlayerValues("q.", copied);
    EXPECT_EQ(copied.Size(), 2u);
    EXPECT_EQ(copied.Get("q.done"), 3.0f);
    EXPECT_EQ(copied.Get("q.open"), 4.0f);
}

TEST_F(WorldAccessServerTest, UnitHeightMovesAndMarksOnlyWhenItDiffers) {
    CUnit* unit = MakeUnit({20.0f, 20.0f, 0.0f});
    ASSERT_NE(unit, nullptr);
    const CVector3 start = unit->localPosition;
    // Creating the unit may have left change marks, so both are cleared; marks found later come
    // from SetUnitHeight alone.
    unit->GetUpdateBlock().changedMask = 0;
    unit->flags &= ~static_cast<uint32_t>(ObjectFlagChanged);

    // The height is the one the unit already has, so neither the placement channel nor the changed
    // flag may be set, and nothing needs to go out.
    CWorldAccess::SetUnitHeight(unit->GetKey(), start.z);
    EXPECT_EQ(unit->localPosition.x, start.x);
    EXPECT_EQ(unit->localPosition.y, start.y);
    EXPECT_EQ(unit->localPosition.z, start.z);
    EXPECT_EQ(unit->GetChangedChannels(), 0);
    EXPECT_EQ(unit->flags & ObjectFlagChanged, 0u);

    CWorldAccess::SetUnitHeight(unit->GetKey(), start.z + 3.0f);
    EXPECT_EQ(unit->localPosition.x, start.x);
    EXPECT_EQ(unit->localPosition.y, start.y);
    EXPECT_EQ(unit->localPosition.z, start.z + 3.0f);
    // Compares the whole mask, so a mark on any other channel would fail the test too.
    EXPECT_EQ(unit->GetChangedChannels(), 1u << UpdateChannelPlacement);
    EXPECT_NE(unit->flags & ObjectFlagChanged, 0u);

    // A key without a unit is no error.
    CWorldAccess::SetUnitHeight(unit->GetKey() + 1000, 1.0f);
}

TEST_F(WorldAccessServerTest, ConstructorStageGoesIntoPlayerZerosValues) {
    // There is no player 0 yet, and the call has to pass without one.
    CWorldAccess::SetConstructorStage(3);
    CPlayer* first = world.AddPlayer(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetServerEnd(), nullptr);
    CWorldAccess::SetConstructorStage(3);
    // The stage is an integer but is kept as a float among the party's named values.
    EXPECT_EQ(first->party.values.Get("constr.current"), 3.0f);
}

// The client world linked to the global server world in this process, as a
// single game links them, for the operations that go through the own player.
class WorldAccessClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSettings = GetGameSettings();
        UseServerTestResources();
        // The server comes first because the client connects to its listener two lines below. The
        // own link is fetched after that and checked, since the tests use it without asking again.
        server.Create();
        client.Create();
        client.ConnectLocal(server.GetLocalLinkListener());
        link = CWorldAccess::GetPlayerClient();
        ASSERT_NE(link, nullptr);
    }
    void TearDown() override {
        // The reverse of SetUp: the client goes while the server it is linked to still exists.
        client.Destroy();
        server.Destroy();
        GetGameSettings() = savedSettings;
    }

    // The records the own link has written since the last call.
    std::vector<uint8_t> TakeOutgoing() {
        // Copies the bytes out and then empties the stream, so the next call returns only what was
        // written in between.
        CPacketStream& outgoing = link->GetOutgoing();
        std::vector<uint8_t> bytes(outgoing.GetBuffer(), outgoing.GetBuffer() + outgoing.GetLength());
        outgoing.Clear();
        return bytes;
    }

    CWorldServer& server = GetWorldServer();
    CWorldClient& client = GetWorldClient();
    // Fetched in SetUp and not owned here; TearDown destroys the client world without deleting it.
    CPlayerClient* link = nullptr;
    CGameSettings savedSettings;
};

TEST_F(WorldAccessClientTest, PartyOperationsReadTheOwnPlayersParty) {
    CParty* party = CWorldAccess::GetParty();
    // It must be the own player's party itself and not a copy, because the test writes through
    // this pointer and reads back through CWorldAccess.
    ASSERT_EQ(party, &client.GetOwnPlayer()->party);
    party->zoneName = "gz1g";
    party->values.Set("z.gz1g", 1.0f);
    party->values.Set("q.x", 2.0f);
    EXPECT_EQ(CWorldAccess::GetPartyZone(), "gz1g");
    EXPECT_EQ(CWorldAccess::GetPartyValue("q.x"), 2.0f);
    CNamedValues zones;
    zones.Set("stale", 1.0f);
    CWorldAccess::CopyPartyValues("z.", zones);
    EXPECT_EQ(zones.Size(), 1u);
    EXPECT_EQ(zones.Get("z.gz1g"), 1.0f);
}

TEST_F(WorldAccessClientTest, ZoneChangesGoOutThroughTheOwnLinkInItsState) {
    // The tests below depend on the link state, so it is set directly instead of going through a
    // login. The stream is then emptied so that bytes from connecting do not mix with the
    // requests.
    link->SetLinkState(CPlayerClient::kStateLoggedIn);
    TakeOutgoing();

    CWorldAccess::UseZoneExit(3);
    // One byte for the request, then the exit number as four bytes with the lowest first.
    EXPECT_EQ(TakeOutgoing(), (std::vector<uint8_t>{RequestUseZoneExit, 3, 0, 0, 0}));

    // Back in the zone already: returning sends nothing.
    CWorldAccess::ReturnToZone();
    EXPECT_TRUE(TakeOutgoing().empty());

    CWorldAccess::LeaveZone(7);
    EXPECT_EQ(TakeOutgoing(), (std::vector<uint8_t>{RequestLeaveZone, 7, 0, 0, 0}));
    // The state has to change with the request, because GoToZone below acts on it.
    EXPECT_EQ(link->GetLinkState(), CPlayerClient::kStateOutOfZone);

    // Out of the zone a zone request first stores the party and comes back.
    client.ClearDeferredCalls();
    CWorldAccess::GoToZone("gz1g", 2);
    const std::vector<uint8_t> sent = TakeOutgoing();
    // The zone name goes out with a closing zero byte, followed by the second argument as four
    // bytes: 1 + 4 + 1 + 4 = 10 in all.
    const std::vector<uint8_t> request{RequestGoToZone, 'g', 'z', '1', 'g', 0, 2, 0, 0, 0};
    // Makes sure that there is something before the return and zone requests, and that the index
    // computed below stays inside the vector.
    ASSERT_GT(sent.size(), request.size() + 1);
    EXPECT_EQ(sent.front(), RequestPartyUpload);
    // The order matters: party upload, return, then the zone request. With 10 bytes for the last
    // one, the return request is the eleventh byte from the end.
    EXPECT_EQ(sent[sent.size() - request.size() - 1], RequestReturnToZone);
    EXPECT_TRUE(std::equal(request.begin(), request.end(), sent.end() - static_cast<ptrdiff_t>(request.size())));
    EXPECT_EQ(link->GetLinkState(), CPlayerClient::kStateLoggedIn);
    ASSERT_EQ(client.GetDeferredCalls().size(), 1u);
    // Saving the party is queued as a deferred call in the client and not run on the spot.
    EXPECT_NE(client.GetDeferredCalls().front().find("SaveNetworkParty"), std::string::npos);
}

TEST_F(WorldAccessClientTest, MemberObjectsComeAndGoInTheClientWorld) {
    // The second member keeps its name unset, so an object is also expected for a member without
    // one.
    std::vector<CPartyMember> members(2);
    members[0].unitKey = 100000001;
    members[0].name = "Aldo";
    members[1].unitKey = 100000002;
    CWorldAccess::AddMemberObjects(members, false);
    for (const CPartyMember& member : members) {
        CUnit* hero = CWorldAccess::GetUnit(member.unitKey);
        ASSERT_NE(hero, nullptr) << member.unitKey;
        EXPECT_NE(hero->flags & 0x4000000u, 0u) << "a member object";
    }
    EXPECT_EQ(CWorldAccess::GetUnit(members[0].unitKey)->GetName(), "Aldo");
    CWorldAccess::RemoveMemberObjects(members);
    // After removal the lookup by key must answer null for both, so no member object stays behind
    // in the client world.
    for (const CPartyMember& member : members)
        EXPECT_EQ(CWorldAccess::GetUnit(member.unitKey), nullptr) << member.unitKey;
}

TEST_F(WorldAccessClientTest, TextsComeFromTheClientWorldsTextManager) {
    CTempDir folder;
    CResourceArchiveWriter writer;
    // The line break and the # after the text belong to the resource format: GetString is expected
    // to give "Saving..." without them.
    writer.Add("string notify_saving", std::string_view("Saving...\r\n#"));
    const std::string path = folder.WriteFile("texts.res", writer.Build()).string();
    ASSERT_TRUE(client.GetTexts()->AddSource(path));
    CTextManager* texts = CWorldAccess::GetTextManager();
    ASSERT_EQ(texts, client.GetTexts());
    std::string text;
    EXPECT_TRUE(texts->GetString("notify_saving", text));
    EXPECT_EQ(text, "Saving...");
    // The text manager belongs to the client world and outlives this test body, so the source is
    // taken out before the folder goes out of scope.
    texts->RemoveSource(path);
}

// Notes the music streams it is asked to play.
class CStreamNotingSounds : public CSoundManager {
public:
    // Plays nothing; it notes the file and the type and answers 1, so the test can compare the
    // exact request.
    int32_t PlayStream(const std::string& fileName, int32_t type) override {
        streams.emplace_back(fileName, type);
        return 1;
    }
    std::vector<std::pair<std::string, int32_t>> streams;
};

TEST_F(WorldAccessClientTest, AMusicFilePlaysAtOnceAndNoNamePlaysTheDefault) {
    CStreamNotingSounds sounds;
    // The client keeps a pointer to this local object, so it has to be detached at the end of the
    // test, before TearDown destroys the client.
    client.SetSoundManager(&sounds);
    // Used for the row with the empty name. TearDown puts the settings back.
    GetGameSettings().DefaultStreamingSound = "calm.mp3";
    const struct {
        const char* asked;
        const char* played;
    } rows[] = {{"battle.mp3", "battle.mp3"}, {"", "calm.mp3"}};
    for (const auto& row : rows) {
        sounds.streams.clear();
        CWorldAccess::PlayMusicFile(row.asked);
        // Both the named file and the default must be asked for with kSwitchNow, and exactly once.
        const std::vector<std::pair<std::string, int32_t>> expected{{row.played, CSoundManager::kSwitchNow}};
        EXPECT_EQ(sounds.streams, expected) << row.asked;
    }
    client.SetSoundManager(nullptr);
}

// The screens that show the zone draw it through the access layer; before
// the client is logged in to a game there is nothing to draw.
TEST_F(WorldAccessClientTest, TheWorldIsDrawnOnceTheClientIsLoggedIn) {
    // The draw counter stands in for a picture: it must stay the same before the login and grow by
    // one after it.
    const int32_t frames = client.GetFlyingHitPointsDraws();
    CWorldAccess::DrawWorld();
    EXPECT_EQ(client.GetFlyingHitPointsDraws(), frames);
    server.SetGameType(1);
    // Login takes messages in both directions, so client and server run in turn. The limit of
    // three rounds makes a login that never completes fail at the assertion below instead of
    // hanging.
    for (int i = 0; i < 3 && !client.IsLoggedIn(); ++i) {
        client.Segment();
        server.Segment();
    }
    ASSERT_TRUE(client.IsLoggedIn());
    CWorldAccess::DrawWorld();
    EXPECT_EQ(client.GetFlyingHitPointsDraws(), frames + 1);
}

TEST_F(WorldAccessClientTest, DisconnectDropsTheOwnLink) {
    // Rules out a link that was already gone, which would make the final check meaningless.
    EXPECT_FALSE(client.IsDisconnected());
    EXPECT_TRUE(CWorldAccess::DisconnectClient());
    EXPECT_TRUE(client.IsDisconnected());
}

} // namespace
