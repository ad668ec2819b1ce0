/*
 * Checks how the game object swaps the world it is running, using the fixture's server, client and
 * shell. Two paths lead in: a request is posted by Disconnect, RequestNewGame, RequestZone or the
 * client's zone-change record and waits until HandleRequest carries it out, while ChangeZone and
 * EnterZone act at once. The tests then read the outcome from the world server's zone kind, game
 * type and map file.
 */
#include "server/session/Game.h"

#include "server/CampaignProfile.h"
#include "server/MapList.h"
#include "tests/server/GameFixture.h"
#include "tests/support/FatalCatcher.h"

#include <gtest/gtest.h>

namespace {

using GameTest = GameFixture;

// Leaves mapFile at its default, so entering the zone has no map to load.
SZoneRecord ZoneWithoutMap(const std::string& name, int32_t type) {
    SZoneRecord zone;
    zone.name = name;
    zone.island = "isle";
    zone.type = type;
    return zone;
}

TEST_F(GameTest, TheMainMenuStandsOnItsZoneAtTheLocalTimeOfDay) {
    // Disconnect only posts the main-menu request; the world changes in HandleRequest, which also
    // resets the pending request to none.
    GetGame().Disconnect();
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestMainMenu);
    GetGame().HandleRequest();

    CWorldServer& server = GetWorldServer();
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestNone);
    EXPECT_EQ(server.zoneKind, ZoneKindMainMenu);
    EXPECT_EQ(server.GetGameType(), GameTypeMainMenu);
    EXPECT_NE(server.GetMapFile().find("ZoneMainMenuNew"), std::string::npos) << server.GetMapFile();
    EXPECT_EQ(server.GetZoneName(), "") << "the menu zone has no name";
    EXPECT_FLOAT_EQ(Hour(), 14.5f);
    EXPECT_NE(GetWorldClient().GetOwnLink(), nullptr) << "the client is connected in-process";
    EXPECT_EQ(shell.pops, 1);
}

TEST_F(GameTest, TheEndOfTheGameLoadsNothing) {
    // Both spellings must match. The kind passed in is ZoneKindNone, so ZoneKindEndOfGame comes
    // from the name alone.
    for (const char* name : {"endofgame", "EndOfGame"}) {
        GetGame().ChangeZone(name, ZoneKindNone);
        CWorldServer& server = GetWorldServer();
        EXPECT_EQ(server.zoneKind, ZoneKindEndOfGame) << name;
        EXPECT_EQ(server.GetGameType(), GameTypeSingle) << name;
        EXPECT_EQ(server.GetMapFile(), "") << name;
    }
}

TEST_F(GameTest, OnlyTheLaterOfTwoRequestsInAFrameIsCarriedOut) {
    // There is one pending slot rather than a queue: RequestZone replaces the new-game request
    // before it has run, and its option can be read before HandleRequest.
    GetGame().RequestNewGame();
    GetGame().RequestZone("endofgame", 2);
    EXPECT_EQ(GetGame().GetOption(), 2);
    GetGame().HandleRequest();

    EXPECT_EQ(GetWorldServer().zoneKind, ZoneKindEndOfGame);
    EXPECT_TRUE(shell.commands.empty()) << "the new game never started";
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestNone);
}

TEST_F(GameTest, AZoneThePeerNamesOutsideTheZoneListLeadsToTheMainMenu) {
    CLogCapture log;
    // The client's zone-change record posts the request.
    GetWorldClient().GameRequestZone("..\\..\\etc", 0);
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestZoneChange);
    GetGame().HandleRequest();

    EXPECT_EQ(GetWorldServer().zoneKind, ZoneKindMainMenu);
    EXPECT_EQ(GetWorldServer().GetGameType(), GameTypeMainMenu);
    EXPECT_TRUE(Logged(log, "..\\..\\etc")) << "a log line names the zone";
}

TEST_F(GameTest, AnUnknownZoneOfTheGameItselfEndsTheProgram) {
    // ChangeZone called directly is fatal for an unlisted zone, with either kind passed here,
    // whereas the request posted by the client falls back to the main menu.
    EXPECT_EQ(FatalTextOf([] { GetGame().ChangeZone("nowhere", ZoneKindNone); }), "Zone nowhere not found");
    EXPECT_EQ(FatalTextOf([] { GetGame().ChangeZone("nowhere", ZoneKindGame); }), "Zone nowhere not found");
}

TEST_F(GameTest, AZoneWithoutAMapBuildsNothingAndTakesItsKindFromItsType) {
    GetMapList().zones.push_back(ZoneWithoutMap("ez1", ZoneTypeEdge));
    GetMapList().zones.push_back(ZoneWithoutMap("bz1", ZoneTypeBrief));
    CParty party;
    for (const auto& [zone, kind] : {std::pair{"ez1", ZoneKindEdge}, std::pair{"bz1", ZoneKindBrief}}) {
        party.zoneName = zone;
        EXPECT_EQ(GetGame().EnterZone(party), 1) << zone;
        EXPECT_EQ(GetWorldServer().GetMapFile(), "") << zone;
    }
    party.zoneName = "elsewhere";
    EXPECT_EQ(GetGame().EnterZone(party), 0) << "a zone the list does not hold";
}

TEST_F(GameTest, TheWaitingMovieValueIsKeptUntilItsZoneIsEntered) {
    GetMapList().zones.push_back(ZoneWithoutMap("gz2g", ZoneTypeGame));
    GetMapList().zones.push_back(ZoneWithoutMap("bz3g", ZoneTypeGame));
    struct SRow {
        const char* zone;
        float movie;
        float after;
    };
    // Whether the value survives depends on both zone and value: entering gz2g keeps 1 but clears
    // 2, while bz3g clears both.
    const SRow rows[] = {
        {"gz2g", 1.0f, 1.0f},
        {"bz3g", 1.0f, 0.0f},
        {"gz2g", 2.0f, 0.0f},
        {"bz3g", 2.0f, 0.0f},
    };
    for (const SRow& row : rows) {
        CParty party;
        party.zoneName = row.zone;
        party.values.Set("movie", row.movie);
        GetGame().EnterZone(party);
        EXPECT_EQ(party.values.Get("movie"), row.after) << row.zone << " movie " << row.movie;
    }
}

} // namespace
