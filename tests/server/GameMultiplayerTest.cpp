/*
 * Tests the session's network play: hosting, logging in, opening a mission zone, going back to
 * single play, and the time each network tick counts. A test calls the global game session
 * directly and reads the outcome from the global session server, session client, world server and
 * databases. A login needs repeated network ticks, so tests that look just at the host's own state
 * skip them. Because those objects are shared by the whole test program, sessions are closed
 * before the worlds are destroyed, and a test that installs a clock or a client takes it out
 * again.
 */
#include "server/session/Game.h"

#include "app/GameSettings.h"
#include "net/NetworkSessions.h"
#include "net/SessionClient.h"
#include "net/SessionGlobals.h"
#include "net/SessionServer.h"
#include "net/SessionServerInfo.h"
#include "rules/UnitDatabase.h"
#include "server/GameDatabases.h"
#include "server/MapList.h"
#include "server/WorldServer.h"
#include "tests/server/GameFixture.h"
#include "platform/Clock.h"
#include "server/Player.h"
#include "server/session/MapPackages.h"
#include "tests/support/MarkedDatabaseArchive.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/SessionClientTesting.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoNetwork.h"
#include "tools/DemoSpells.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A game session that hosts on the loopback address (the system picks the
// port), over the two demo database archives: network play's one marked so a
// test can tell which the databases came from.
class GameMultiplayerTest : public GameFixture {
protected:
    // The base set-up has to come first, since it points the work and resource paths at the
    // temporary folder. The archives must be in place before the reload, which reads one of them.
    void SetUp() override {
        GameFixture::SetUp();
        WriteArchive("database.res", "single_only");
        WriteArchive("databaseKWD.res", "network_only");
        ReloadDatabases("database.res");
        // Hosting puts the current level at 0, so a starting level of 2 lets a test tell a
        // restored difficulty from one left as hosting set it.
        GetGameSettings().DifficultyLevel = 2;
        GetGameSettings().CurrentDifficultyLevel = 2;
        SetSavedDifficulty(2);
        GetGame().SetSessionAddress({127, 0, 0, 1}, 0);
        // One map, one graph and one object file serve both zone records. The graph is built from
        // the map that WriteFlatTestZone returns, so it comes after that call.
        const SFlatTestZone flat = WriteFlatTestZone(dir.Path());
        dir.WriteFile("maps/flat.grp", BuildAIGraphFile(flat.map, flat.resources));
        dir.WriteFile("maps/gz1g.mob", BuildDemoMainMenuObjects());
        GetMapList().zones.push_back(Zone("gz1g", "gz2g", ZoneTypeGame));
        GetMapList().zones.push_back(Zone("bz1mpg", "gz1g", ZoneTypeBrief));
    }
    // Sessions go while the worlds they are tied to still exist; the base tear-down destroys those
    // worlds. The difficulty is set back here because the base fixture does not save it.
    void TearDown() override {
        GetGame().CloseSessions();
        GameFixture::TearDown();
        GetGameSettings().DifficultyLevel = 0;
        GetGameSettings().CurrentDifficultyLevel = 0;
    }

    void WriteArchive(const std::string& name, const char* marker) {
        dir.WriteFile("res/" + name, BuildMarkedDatabaseArchive(marker));
    }

    // Gives the zone two exits, one to the given target and one to "gz3g", so that a test can show
    // a change reaching both and not just the first. Each exit uses the square 20..30 as its own
    // area and as its deploy area.
    static SZoneRecord Zone(const std::string& name, const std::string& target, int32_t type) {
        SZoneRecord zone;
        zone.name = name;
        zone.island = "isle";
        zone.type = type;
        zone.mapFile = "flat";
        zone.objectFile = "gz1g";
        for (const char* to : {target.c_str(), "gz3g"}) {
            CZoneExit exit;
            exit.deployX1 = exit.x1 = 20.0f;
            exit.deployY1 = exit.y1 = 20.0f;
            exit.deployX2 = exit.x2 = 30.0f;
            exit.deployY2 = exit.y2 = 30.0f;
            exit.target = to;
            zone.exits.push_back(exit);
        }
        return zone;
    }

    // Network ticks until the host's own client is logged in (or the login gives up).
    static bool TickUntilConnected() {
        // The cap of 200 ticks turns a login that does not complete into a false result instead of
        // an endless loop.
        for (int i = 0; i < 200 && !GetGame().IsSessionClientConnected(); ++i)
            UpdateNetworkSessions();
        return GetGame().IsSessionClientConnected();
    }
};

TEST_F(GameMultiplayerTest, EachGameModeHasItsBaseAndAnyOtherTheFirst) {
    // 7 and -1 lie beyond either end of the range 0 to 3, so both bounds of the choice are tried.
    const struct {
        int32_t mode;
        const char* zone;
    } cases[] = {{0, "bz1mpg"}, {1, "bz2mpg"}, {2, "bz3mpg"}, {3, "bz4mpg"}, {7, "bz1mpg"}, {-1, "bz1mpg"}};
    for (const auto& c : cases)
        EXPECT_EQ(CGame::MultiplayerZoneName(c.mode), c.zone) << c.mode;
}

TEST_F(GameMultiplayerTest, AHostWithoutANameIsCalledServerAndItsOwnClientLogsIn) {
    // The third argument is the game mode: 2 gives "bz3mpg", as in the table of modes.
    GetGame().StartHost("", 4, 2, "", true, 77);
    CSessionServer* server = GetSessionServer();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(GetSessionClient(), nullptr);
    EXPECT_TRUE(GetGame().IsNetworkGame());
    EXPECT_TRUE(GetGameMode().IsNetworkGame()) << "the simulation sees the network game";
    // The reference is kept in a local because the plain pointer cast from it below is valid just
    // as long as the object lives.
    const CRefPtr<CServerListEntry> info = server->GetInfoObject();
    const auto* described = dynamic_cast<const CSessionServerInfo*>(info.Get());
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->name, "Server");
    EXPECT_EQ(GetGame().GetMultiplayerZoneName(), "bz3mpg");
    EXPECT_EQ(GetSessionClient()->GetOwnRecord().hostFlag, 1);
    EXPECT_EQ(GetWorldServer().GetSessionShare(), server) << "scripts reach the hosting session";
    EXPECT_TRUE(TickUntilConnected());
}

TEST_F(GameMultiplayerTest, APasswordOfTwentyFiveCharactersTravelsAsItsFirstTwenty) {
    const std::string password = "abcdefghijklmnopqrstuvwxy";
    const auto field = CGame::MakePasswordField(password);
    // Comparing the whole field also fixes its size at 20 bytes: the letters 'a' to 't', with no
    // terminating zero after them.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data()), field.size()), password.substr(0, 20));
    EXPECT_EQ(CGame::MakePasswordField("abc")[3], std::byte{0}) << "a short one is zero-padded";

    // The server keeps the first twenty too, so the host's own client gets in.
    GetGame().StartHost("Lodge", 8, 0, password, true, 0);
    EXPECT_TRUE(TickUntilConnected());
}

TEST_F(GameMultiplayerTest, EveryExitOfTheMissionZoneLeadsBackToTheBase) {
    GetGame().StartHost("Lodge", 8, 0, "", true, 0);
    ASSERT_EQ(GetGame().StartMultiplayerZone("gz1g"), 1);
    CWorldServer& world = GetWorldServer();
    // The count is checked first, because the loop would pass on an empty list. The record's own
    // targets were "gz2g" and "gz3g"; starting the mission replaced both.
    ASSERT_EQ(world.GetZoneExits().size(), 2u);
    for (const CZoneExit& exit : world.GetZoneExits())
        EXPECT_EQ(exit.target, "MPGame1");
    EXPECT_EQ(world.zoneKind, ZoneKindGame);
    EXPECT_EQ(world.GetGameType(), GameTypeNetwork);
    ASSERT_NE(GetSessionServer()->GetZoneInfo(), nullptr) << "joining players learn the zone";
    EXPECT_EQ(GetSessionServer()->GetZoneInfo()->zone, "gz1g");
}

TEST_F(GameMultiplayerTest, AMissingOrNonGameZoneOpensNothing) {
    GetGame().StartHost("Lodge", 8, 0, "", true, 0);
    // The two calls fail for different reasons: "nowhere" is not in the zone list, while "bz1mpg"
    // is in it with the wrong type.
    EXPECT_EQ(GetGame().StartMultiplayerZone("nowhere"), 0);
    EXPECT_EQ(GetGame().StartMultiplayerZone("bz1mpg"), 0) << "a brief zone is no mission";
    EXPECT_EQ(GetSessionServer()->GetZoneInfo(), nullptr);
}

TEST_F(GameMultiplayerTest, LeavingNetworkPlayBringsBackTheSinglePlayDatabasesAndDifficulty) {
    GetGame().StartHost("Lodge", 8, 0, "", true, 0);
    EXPECT_EQ(GetDatabaseArchiveName(), "databaseKWD.res");
    EXPECT_NE(GetUnitDatabase().FindPrototype("network_only"), nullptr);
    EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, 0);

    GetGame().ExitMultiplayer();
    EXPECT_EQ(GetSessionServer(), nullptr);
    EXPECT_EQ(GetSessionClient(), nullptr);
    EXPECT_FALSE(GetGameMode().IsNetworkGame());
    EXPECT_EQ(GetDatabaseArchiveName(), "database.res");
    EXPECT_NE(GetUnitDatabase().FindPrototype("single_only"), nullptr);
    EXPECT_EQ(GetGameSettings().CurrentDifficultyLevel, 2);
}

TEST_F(GameMultiplayerTest, SinglePlayOpensNoSession) {
    GetGame().Disconnect();
    GetGame().HandleRequest();
    // A handled request and a network tick both run before the checks, so a session opened by
    // either would show.
    UpdateNetworkSessions();
    EXPECT_EQ(GetSessionServer(), nullptr);
    EXPECT_EQ(GetSessionClient(), nullptr);
    EXPECT_FALSE(GetGame().IsNetworkGame());
}

// The network tick's time: milliseconds of the timer in seconds of 1024 ms,
// a gap over five seconds (a pause, or a timer that went back) as one second,
// a timer that wrapped past 2^32 as its true gap.
TEST_F(GameMultiplayerTest, TheNetworkTickCountsTimerGapsInSecondsOf1024Milliseconds) {
    // The readings form one sequence, and each gap is taken from the reading before. 11400 after
    // 11500 is -100, which as an unsigned number is far over 5000 and so counts as 1000. 0x100
    // after 0xFFFFFF00 wraps to 0x200, which is 512.
    const struct {
        uint32_t now;
        float seconds;
        const char* what;
    } readings[] = {
        {500, 500.0f / 1024.0f, "the first reading counts from 0"},
        {6500, 1000.0f / 1024.0f, "a 6 s pause counts as 1 s"},
        {11500, 5000.0f / 1024.0f, "5 s is still counted"},
        {11400, 1000.0f / 1024.0f, "a timer that went back counts as 1 s"},
        {0xFFFFFF00u, 1000.0f / 1024.0f, "a jump near the end of the range"},
        {0x100u, 512.0f / 1024.0f, "the wrap past 2^32 is the true gap"},
    };
    // A game object of its own starts from reading 0, whatever time the global one has already
    // seen.
    CGame game;
    for (const auto& reading : readings)
        EXPECT_FLOAT_EQ(game.NetworkTickSeconds(reading.now), reading.seconds) << reading.what;
}

// The tick reads the program clock on every call, with or without sessions:
// a client session made later is given only the time since the last tick.
TEST_F(GameMultiplayerTest, TheNetworkTickKeepsTimeWithoutASessionAndGivesItToTheClient) {
    platform::CSteppedClock clock(1000);
    platform::SetProgramClock(&clock);
    // The counter is global and earlier tests may have moved it, so the difference is compared.
    const int ticksBefore = networkSessionTicks;
    UpdateNetworkSessions();
    // The next tick moves the last reading from 1000 to 4000. If ticks without a session did not
    // keep time, the client's first gap would be 3200 ms instead of 200.
    clock.Advance(3000);
    UpdateNetworkSessions();
    EXPECT_EQ(networkSessionTicks, ticksBefore + 2);
    EXPECT_EQ(GetSessionServer(), nullptr);
    EXPECT_EQ(GetSessionClient(), nullptr) << "a tick without a session makes none";

    const CRefPtr<CSessionClient> client = MakeTestSessionClient();
    SetSessionClient(client.Get());
    // The command leaves one timed record, whose remaining seconds serve as the gauge of how much
    // time each tick hands to the client.
    client->SendCommand(0, "gz1g");
    ASSERT_EQ(client->GetTimedRecords().size(), 1u);
    const float shared = client->GetTimedRecords().front().secondsLeft;

    clock.Advance(200);
    UpdateNetworkSessions();
    EXPECT_FLOAT_EQ(client->GetTimedRecords().front().secondsLeft, shared - 200.0f / 1024.0f)
        << "the 3 s before the client came are not its time";
    // 6000 ms is over the limit of 5000 and counts as 1000, which with the 200 before makes 1200
    // in all.
    clock.Advance(6000);
    UpdateNetworkSessions();
    EXPECT_FLOAT_EQ(client->GetTimedRecords().front().secondsLeft, shared - 1200.0f / 1024.0f)
        << "a 6 s pause counts as one second";
    EXPECT_EQ(GetSessionServer(), nullptr) << "the client ticks alone";

    // The clock is a local variable, so the program has to let go of it before the test returns.
    // The client is taken out while the reference above still holds it.
    SetSessionClient(nullptr);
    platform::SetProgramClock(nullptr);
}

// The host's server offers every message file loaded while it lives, and
// nothing once it is closed.
TEST_F(GameMultiplayerTest, TheHostSharesTheMessageFilesItLoadsUntilItCloses) {
    const auto names = [](const CSessionServer& server) {
        std::vector<std::string> shared;
        for (const auto& file : server.GetSharedFiles())
            shared.push_back(file->name);
        return shared;
    };
    GetGame().StartHost("Lodge", 8, 0, "", true, 0);
    // This reference keeps the server alive past CloseSessions, so that its list can still be read
    // once the session is gone.
    const CRefPtr<CSessionServer> server(GetSessionServer());
    ASSERT_NE(server.Get(), nullptr);
    dir.WriteFile(std::string("maps/") + kDemoPackageName + ".mq", BuildDemoPackage());
    ASSERT_TRUE(LoadMessageFile(kDemoPackageName));
    EXPECT_EQ(names(*server), std::vector<std::string>{std::string(kDemoPackageName) + ".mq"});

    GetGame().CloseSessions();
    EXPECT_EQ(GetWorldServer().GetSessionShare(), nullptr) << "the world forgets the closed session";
    dir.WriteFile("maps/second.mq", BuildDemoPackage());
    EXPECT_TRUE(LoadMessageFile("second"));
    // The file shared before the close stays in the list, so the count is 1 and not 0; the second
    // file would have made it 2.
    EXPECT_EQ(names(*server).size(), 1u) << "a closed session is offered nothing";
    GetMapPackages().Reset();
}

// A session variable that arrives rebuilds the own party's values from the
// session, and the base flag follows: a client without a zone is in the base.
TEST_F(GameMultiplayerTest, AnArrivingVariableRefreshesThePartyValuesAndTheBaseFlag) {
    GetGame().CreateClientSession();
    CSessionClient* client = GetSessionClient();
    ASSERT_NE(client, nullptr);
    CPlayer* own = GetWorldClient().GetOwnPlayer();
    ASSERT_NE(own, nullptr);
    // A value that no session variable backs: it would survive if arriving variables were merged
    // into the party's values instead of the values being rebuilt.
    own->party.values.Set("stale", 1.0f);

    auto* variable = new CSessionVariable;
    variable->name = "q.wolfden.1";
    variable->value = 2.0f;
    variable->serial = 1;
    Deliver(*client, variable);

    const CNamedValues& values = own->party.values;
    EXPECT_FLOAT_EQ(values.Get("q.wolfden.1"), 2.0f);
    EXPECT_FLOAT_EQ(values.Get("b.smith.constr_1"), 1.0f) << "game mode 0's construction briefing";
    EXPECT_FLOAT_EQ(values.Get(CGame::kBaseFlagValue), 1.0f);
    EXPECT_FLOAT_EQ(values.Get("stale"), 0.0f) << "the party's values are rebuilt";
}

} // namespace
