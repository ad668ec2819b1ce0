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
#include "tests/support/ResourceArchiveWriter.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A game session that hosts on the loopback address (the system picks the
// port), over the two demo database archives: network play's one marked so a
// test can tell which the databases came from.
class GameMultiplayerTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        WriteArchive("database.res", "single_only");
        WriteArchive("databaseKWD.res", "network_only");
        ReloadDatabases("database.res");
        GetGameSettings().DifficultyLevel = 2;
        GetGameSettings().CurrentDifficultyLevel = 2;
        SetSavedDifficulty(2);
        GetGame().SetSessionAddress({127, 0, 0, 1}, 0);
        const SFlatTestZone flat = WriteFlatTestZone(dir.Path());
        dir.WriteFile("maps/flat.grp", BuildAIGraphFile(flat.map, flat.resources));
        dir.WriteFile("maps/gz1g.mob", BuildDemoMainMenuObjects());
        GetMapList().zones.push_back(Zone("gz1g", "gz2g", ZoneTypeGame));
        GetMapList().zones.push_back(Zone("bz1mpg", "gz1g", ZoneTypeBrief));
    }
    void TearDown() override {
        GetGame().CloseSessions();
        GameFixture::TearDown();
        GetGameSettings().DifficultyLevel = 0;
        GetGameSettings().CurrentDifficultyLevel = 0;
    }

    void WriteArchive(const std::string& name, const char* marker) {
        CUnitDatabase units;
        units.LoadFromBytes(BuildDemoUnits());
        units.prototypes.push_back(units.prototypes.front());
        units.prototypes.back().name = marker;
        units.Reindex();
        CResourceArchiveWriter writer;
        writer.Add("perks.pdb", BuildDemoPerks());
        writer.Add("units.udb", units.Save());
        writer.Add("spells.sdb", BuildDemoSpells());
        writer.Add("items.idb", BuildDemoItems());
        dir.WriteFile("res/" + name, writer.Build());
    }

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
        for (int i = 0; i < 200 && !GetGame().IsSessionClientConnected(); ++i)
            UpdateNetworkSessions();
        return GetGame().IsSessionClientConnected();
    }
};

TEST_F(GameMultiplayerTest, EachGameModeHasItsBaseAndAnyOtherTheFirst) {
    const struct {
        int32_t mode;
        const char* zone;
    } cases[] = {{0, "bz1mpg"}, {1, "bz2mpg"}, {2, "bz3mpg"}, {3, "bz4mpg"}, {7, "bz1mpg"}, {-1, "bz1mpg"}};
    for (const auto& c : cases)
        EXPECT_EQ(CGame::MultiplayerZoneName(c.mode), c.zone) << c.mode;
}

TEST_F(GameMultiplayerTest, AHostWithoutANameIsCalledServerAndItsOwnClientLogsIn) {
    GetGame().StartHost("", 4, 2, "", true, 77);
    CSessionServer* server = GetSessionServer();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(GetSessionClient(), nullptr);
    EXPECT_TRUE(GetGame().IsNetworkGame());
    EXPECT_TRUE(GetGameMode().IsNetworkGame()) << "the simulation sees the network game";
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
    UpdateNetworkSessions();
    EXPECT_EQ(GetSessionServer(), nullptr);
    EXPECT_EQ(GetSessionClient(), nullptr);
    EXPECT_FALSE(GetGame().IsNetworkGame());
}

} // namespace
