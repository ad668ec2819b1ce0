/*
 * Drives single play through the session: new games, zone changes, saves and loads, with files
 * that are sound, damaged, cut short or missing. A test posts a request, lets HandleRequest carry
 * it out, then ticks client and server until the hero stands in the zone. What outlasts a zone is
 * held in two places, the hero party in the campaign profile and the zones' working copies under
 * saves/current. Tests therefore set up a case by changing the stored party or those files after a
 * request is posted and before it is handled.
 */
#include "server/session/Game.h"

#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "platform/FileSystem.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/CampaignProfile.h"
#include "server/PlayerServer.h"
#include "server/Player.h"
#include "server/SaveBlock.h"
#include "server/SaveFiles.h"
#include "server/StartupClasses.h"
#include "tests/server/GameFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/SaveBlockWriter.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "tools/DemoZone.h"
#include "world/Unit.h"
#include "world/UnitSpecific.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string_view>

namespace {

// Two game zones of one island on the flat test map: "gz1g" holds the demo
// zone's objects, "gz2g" none. Each has one entrance whose deploy area is
// the square 20..30 (centre 25, 25) and whose exit leads to the other.
class GameSavesTest : public GameFixture {
protected:
    void SetUp() override {
        GameFixture::SetUp();
        // The campaign profile's saved form re-creates its objects by class.
        RegisterStartupClasses();
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        const SFlatTestZone flat = WriteFlatTestZone(dir.Path());
        // Both zones use the map "flat" and share this graph, while the object file goes by the
        // zone's name, so each zone needs a .mob file of its own.
        dir.WriteFile("maps/flat.grp", BuildAIGraphFile(flat.map, flat.resources));
        dir.WriteFile("maps/gz1g.mob", BuildDemoZone());
        dir.WriteFile("maps/gz2g.mob", BuildDemoMainMenuObjects());
        GetMapList().zones.push_back(Zone("gz1g", "gz2g"));
        GetMapList().zones.push_back(Zone("gz2g", "gz1g"));
        platform::SetWriteFailureAfter(-1);
    }
    void TearDown() override {
        // -1 turns the write failure off. The switch is global, so a test that ended early with it
        // set would make later writes fail in the tests that follow.
        platform::SetWriteFailureAfter(-1);
        GameFixture::TearDown();
    }

    // The type is left at the record's default, which the session builds as a game zone; the
    // new-game test checks that kind.
    static SZoneRecord Zone(const std::string& name, const std::string& target) {
        SZoneRecord zone;
        zone.name = name;
        zone.island = "isle";
        zone.mapFile = "flat";
        zone.objectFile = name;
        CZoneExit exit;
        exit.deployX1 = exit.x1 = 20.0f;
        exit.deployY1 = exit.y1 = 20.0f;
        exit.deployX2 = exit.x2 = 30.0f;
        exit.deployY2 = exit.y2 = 30.0f;
        exit.target = target;
        zone.exits.push_back(exit);
        return zone;
    }

    // Client and server tick in turn, the client first, as the loop runs them.
    static void Tick(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            GetWorldClient().Segment();
            GetWorldServer().Segment();
        }
    }
    // Returns a copy read from the profile. Changing it has no effect on the game until it is
    // stored again, which is what ChangeHeroParty does.
    static CParty HeroParty() {
        CParty party;
        GetCampaignProfile().LoadHeroParty(party);
        return party;
    }
    template <typename F> static void ChangeHeroParty(F&& change) {
        CParty party = HeroParty();
        change(party);
        GetCampaignProfile().StoreHeroParty(party);
    }
    static CPlayer* ServerPlayer() {
        const std::vector<CPlayer*> players = GetWorldServer().CollectPlayers();
        return players.empty() ? nullptr : players.front();
    }
    // Finds the hero through the unit key of the party's first member. It gives null while there
    // is no player, no member or no such unit yet, which is what the waiting loops test. Fetch it
    // anew after a zone change or a load rather than keeping the pointer.
    static CUnit* Hero() {
        const CPlayer* player = ServerPlayer();
        if (!player || player->party.members.empty())
            return nullptr;
        return dynamic_cast<CUnit*>(GetWorldServer().GetUnitById(player->party.members.front().unitKey));
    }
    // A new single game, ticked until the hero stands in its zone.
    void StartNewGame() {
        GetGame().RequestNewGame();
        GetGame().HandleRequest();
        // The cap of 50 rounds makes a hero that does not arrive a failed assertion instead of an
        // endless loop.
        for (int i = 0; i < 50 && !Hero(); ++i)
            Tick(1);
        ASSERT_NE(Hero(), nullptr) << "the hero never arrived";
    }
    // The party leaves through the server's player link, as an exit sends it:
    // the link withdraws it and tells the client, whose zone-change record
    // posts the request; the session then changes the zone.
    void LeaveTo(const std::string& zone, int32_t entrance = 0) {
        ASSERT_NE(ServerPlayer(), nullptr);
        ServerPlayer()->GetServerEnd()->ChangeZone(zone, entrance);
        // The withdrawal needs a few rounds to get from the server's link to the client, which
        // then posts the request. The request is left unhandled, so a caller can still read the
        // old zone or change the stored party before the session acts on it.
        for (int i = 0; i < 10 && GetGame().GetPendingRequest() == CGame::RequestNone; ++i)
            Tick(1);
        ASSERT_EQ(GetGame().GetPendingRequest(), CGame::RequestZoneChange);
        EXPECT_EQ(GetGame().GetArgument(), zone);
    }
    // LeaveTo carried through: handles the posted request and gives the hero up to 50 rounds to
    // stand in the new zone.
    void GoTo(const std::string& zone, int32_t entrance = 0) {
        LeaveTo(zone, entrance);
        GetGame().HandleRequest();
        for (int i = 0; i < 50 && !Hero(); ++i)
            Tick(1);
    }
    // The work path already ends in a slash, so the relative part must start without one.
    std::filesystem::path WorkFile(const std::string& relative) const {
        return platform::ResolveDataPath(GetGameSettings().WorkPath + relative);
    }
    // Key and position of every placed object.
    static std::map<int32_t, CVector3> Placed() {
        std::map<int32_t, CVector3> placed;
        for (const auto& [key, object] : GetWorldServer().GetPlacedObjects())
            placed[key] = object->localPosition;
        return placed;
    }
};

uint32_t U32At(const std::vector<std::byte>& bytes, size_t offset) {
    // Copying the bytes avoids an unaligned read at an arbitrary offset. The caller must make sure
    // that four bytes follow the offset.
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST_F(GameSavesTest, ANewGameBuildsTheFirstZoneAndTheHeroArrivesAtItsEntrance) {
    StartNewGame();
    CWorldServer& server = GetWorldServer();
    EXPECT_EQ(server.GetZoneName(), "gz1g");
    EXPECT_EQ(server.zoneKind, ZoneKindGame);
    EXPECT_EQ(server.GetGameType(), GameTypeSingle);
    // The clock starts at 6 and may have moved a little during the ticks that waited for the hero,
    // hence the tolerance.
    EXPECT_NEAR(Hour(), 6.0f, 0.01f);
    EXPECT_EQ(shell.commands, std::vector<std::string>{"exec autoexec.cfg"});

    const CParty& party = ServerPlayer()->party;
    ASSERT_FALSE(party.members.empty());
    EXPECT_EQ(party.members.front().prototypeName, "Human Hero");
    const CVector3 at = Hero()->localPosition;
    // The entrance's deploy area runs from 20 to 30 both ways, so its centre is 25.
    EXPECT_NEAR(at.x, 25.0f, 0.5f);
    EXPECT_NEAR(at.y, 25.0f, 0.5f);
}

TEST_F(GameSavesTest, AZoneClosedOrLeftForTheMainMenuNoLongerAnswersItsName) {
    StartNewGame();
    ASSERT_EQ(GetWorldServer().GetZoneName(), "gz1g");
    // A zone can end in two ways, by leaving for the main menu or by closing it on the server
    // directly. Each must clear the name, so each gets a newly started game.
    GetGame().Disconnect();
    GetGame().HandleRequest();
    EXPECT_EQ(GetWorldServer().zoneKind, ZoneKindMainMenu);
    EXPECT_EQ(GetWorldServer().GetZoneName(), "") << "the menu zone is unnamed";

    StartNewGame();
    GetWorldServer().CloseZone();
    EXPECT_EQ(GetWorldServer().GetZoneName(), "") << "a closed zone is no zone";
}

// The console's autoexec.cfg runs while the new game is handled, and a zone
// load runs the network tick: a request either makes then is handled next,
// not wiped when the new game's handling ends.
TEST_F(GameSavesTest, ARequestMadeWhileANewGameIsHandledWaitsForItsTurn) {
    // The hook fires inside HandleRequest, when the new game runs its start script, so this
    // request arrives while another is still being handled. The ticks in StartNewGame do not
    // handle requests, which leaves it pending for the checks.
    shell.onCommand = [](const std::string&) { GetGame().RequestZone("gz2g", 0); };
    StartNewGame();
    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz1g");
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestZoneChange);
    EXPECT_EQ(GetGame().GetArgument(), "gz2g");

    // The hook is removed first, so that nothing can post a further request while the waiting one
    // is handled.
    shell.onCommand = {};
    const int popsBefore = shell.pops;
    GetGame().HandleRequest();
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestNone);
    EXPECT_EQ(shell.pops, popsBefore + 1) << "the waiting request was handled";
}

// A "join" in autoexec.cfg asks for a network game instead: the single game
// is not built under it, and the join is what comes next.
TEST_F(GameSavesTest, AJoinFromTheStartScriptReplacesTheNewGame) {
    shell.onCommand = [](const std::string&) {
        CParty joining;
        joining.AddMember("F", "Human Hero", "Bug");
        GetGame().RequestJoin("127.0.0.1:9", joining);
    };
    // StartNewGame is not used here because it waits for a hero, and with the join taking over no
    // zone is built for one to stand in.
    GetGame().RequestNewGame();
    GetGame().HandleRequest();
    shell.onCommand = {};
    EXPECT_EQ(GetWorldServer().GetZoneName(), "") << "no single zone was built";
    // The join is checked but not carried out. The base tear-down replaces the pending request
    // with one that ends the game.
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestJoinGame);
    EXPECT_EQ(GetGame().GetArgument(), "127.0.0.1:9");
}

TEST_F(GameSavesTest, LeavingAGameZoneWritesItsWorkingCopyAndNotesItInTheParty) {
    StartNewGame();
    const float started = HeroParty().values.Get("gtime");
    // 44 marks the view: leaving the zone makes the shell store its camera under shortcut 7, where
    // the check below looks for it.
    shell.camera->distance = 44.0f;
    GoTo("gz2g");
    EXPECT_EQ(shell.camera->shortcuts[7].distance, 44.0f) << "the view of the game zone left is kept";

    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz2g");
    const auto bytes = ReadWholeFile(WorkFile("saves/current/gz1g.sav"));
    // The block opens with three 32-bit words, the magic at 0, the version at 4 and the checksum
    // at 8. 13 bytes are therefore that header and at least one byte of payload.
    ASSERT_GE(bytes.size(), 13u);
    EXPECT_EQ(U32At(bytes, 0), kSaveMagicZone);
    EXPECT_EQ(static_cast<int32_t>(U32At(bytes, 4)), kSaveVersion);
    CMemoryStream file;
    file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    file.Seek(0);
    CMemoryStream payload;
    ASSERT_TRUE(ReadSaveBlock(payload, kSaveMagicZone, kSaveVersion, kSaveVersion, file));
    // The checksum is worked out again over the payload as ReadSaveBlock returns it, without the
    // header words.
    EXPECT_EQ(U32At(bytes, 8), SaveChecksum(payload.GetBuffer(), static_cast<size_t>(payload.GetLength())));

    // The party as it left: the game time then is the zone's.
    const CParty party = HeroParty();
    // "zs." with a zone's name is 1 once the zone has a working copy, and "zt." holds the game
    // time at which the party left it. The hours away are later counted from that second value.
    EXPECT_EQ(party.values.Get("zs.gz1g"), 1.0f);
    EXPECT_EQ(party.values.Get("zt.gz1g"), party.values.Get("gtime"));
    EXPECT_GE(party.values.Get("gtime"), started);
    EXPECT_EQ(party.values.Get("zs.gz2g"), 0.0f) << "the zone entered has no copy yet";
}

TEST_F(GameSavesTest, ComingBackRestoresTheZoneAndCatchesUpOnTheTimeAway) {
    struct SRow {
        const char* name;
        float hoursAway;
        int32_t entrance;
        int32_t steps;
    };
    // An hour away is worth 100 steps, cut to a whole number and capped at 1000: 0.004 hours is
    // 0.4 and gives 0, half an hour gives 50, and 15 hours would be 1500 but gives 1000. Each zone
    // has a single entrance, number 0, so 1 and -1 name none, and then no time is caught up.
    const SRow rows[] = {
        {"a moment", 0.004f, 0, 0},        {"half an hour", 0.5f, 0, 50}, {"fifteen hours", 15.0f, 0, 1000},
        {"no such entrance", 15.0f, 1, 0}, {"no entrance", 15.0f, -1, 0},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        StartNewGame();
        Tick(3);
        LeaveTo("gz2g");
        // The zone as its working copy keeps it: the party is out, the clock stands.
        const std::map<int32_t, CVector3> before = Placed();
        const int32_t savedTick = GetWorldServer().tickCounter;
        GetGame().HandleRequest();
        for (int i = 0; i < 50 && !Hero(); ++i)
            Tick(1);
        LeaveTo("gz1g", row.entrance);
        // The party's game time as it comes back: the hours away after it left "gz1g".
        ChangeHeroParty([&](CParty& party) { party.values.Set("gtime", party.values.Get("zt.gz1g") + row.hoursAway); });
        GetGame().HandleRequest();

        CWorldServer& server = GetWorldServer();
        EXPECT_EQ(server.GetZoneName(), "gz1g");
        // The restored zone takes its tick counter from the working copy, and no tick has run
        // since the request was handled. The difference is therefore the catch-up steps alone.
        EXPECT_EQ(server.tickCounter - savedTick, row.steps);
        for (const auto& [key, position] : before)
            EXPECT_NE(server.GetObjectByKey(key), nullptr) << "object " << key << " came back";
    }
}

TEST_F(GameSavesTest, GameTimeRunsWhileThePartyPlaysSetsTheNextZonesHourAndIsCaughtUpOnReturn) {
    // A game hour of 15 ticks, so that a few ticks make hours.
    struct SScale {
        // The destructor puts the setting back even when a failed assertion leaves the test early;
        // otherwise later tests would run on the fast clock.
        int32_t saved = GetGameSettings().DefaultTimeScale;
        SScale() { GetGameSettings().DefaultTimeScale = 1; }
        ~SScale() { GetGameSettings().DefaultTimeScale = saved; }
    } scale;
    StartNewGame();
    const float started = ServerPlayer()->party.values.Get("gtime");
    // Two runs of the environment job at least.
    Tick(130);
    const float played = ServerPlayer()->party.values.Get("gtime");
    // 130 ticks hold two spans of 64, and the check asks for the hours of one: 64 / 15 is about
    // 4.27.
    EXPECT_GE(played - started, 64.0f / 15.0f);
    // The client runs alone here, because another server segment could move the game time past the
    // value just read.
    GetWorldClient().Segment();
    EXPECT_EQ(GetWorldClient().GetOwnPlayer()->party.values.Get("gtime"), played) << "the client is told";

    // The next zone starts at the hour the party left the last one.
    LeaveTo("gz2g");
    // Read before the request is handled, while the counter still belongs to the first zone; its
    // working copy keeps this value.
    const int32_t leftTick = GetWorldServer().tickCounter;
    GetGame().HandleRequest();
    const float left = HeroParty().values.Get("zt.gz1g");
    EXPECT_GE(left, played);
    // Game time counts on past midnight while a zone's clock shows the hour of the day: a game
    // time of 30.5 would give 6.5.
    EXPECT_NEAR(Hour(), std::fmod(left, 24.0f), 0.01f);
    EXPECT_GT(Hour(), started + 1.0f);

    // Back in the first zone, it lived on for the hours the party was away.
    for (int i = 0; i < 50 && !Hero(); ++i)
        Tick(1);
    Tick(70);
    LeaveTo("gz1g");
    GetGame().HandleRequest();
    const CParty party = HeroParty();
    const float away = (party.values.Get("gtime") - party.values.Get("zt.gz1g")) * CGame::kCatchUpStepsPerHour;
    // Without a wait of at least one step the expected count would be 0, and the test would pass
    // even if nothing were caught up.
    ASSERT_GE(away, 1.0f) << "the party was away for a while";
    // The same rule as in the table of hours away: 4.5 hours would be 450 steps, and anything from
    // the cap upward gives the cap.
    const int32_t steps =
        away >= static_cast<float>(CGame::kMaxCatchUpSteps) ? CGame::kMaxCatchUpSteps : static_cast<int32_t>(away);
    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz1g");
    EXPECT_EQ(GetWorldServer().tickCounter - leftTick, steps);
}

TEST_F(GameSavesTest, ASavedGameLoadsBackItsObjectsPartyMoneyAndGameTime) {
    StartNewGame();
    Tick(3);
    // 9.25 has an exact value as a float, so it can be compared for equality after the load.
    ChangeHeroParty([](CParty& party) {
        party.money = 1234;
        party.values.Set("gtime", 9.25f);
    });
    const std::map<int32_t, CVector3> saved = Placed();
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(GetGame().SaveGame("first"), 1);
    EXPECT_TRUE(platform::FileSize(WorkFile("saves/first/scenario.sav")));
    EXPECT_TRUE(platform::FileSize(WorkFile("saves/first/mission.sav")));

    // The game goes on elsewhere, then the save is loaded.
    GoTo("gz2g");
    // Money and time are given other values in the running game, so the figures found after the
    // load must have come from the save.
    ChangeHeroParty([](CParty& party) {
        party.money = 5;
        party.values.Set("gtime", 20.0f);
    });
    GetGame().RequestLoad("first", false);
    GetGame().HandleRequest();

    CWorldServer& server = GetWorldServer();
    EXPECT_EQ(server.GetZoneName(), "gz1g");
    EXPECT_EQ(server.GetGameType(), GameTypeSingle);
    const std::map<int32_t, CVector3> loaded = Placed();
    // With equal sizes, finding each saved key below proves that the load added no objects either.
    // Positions are compared exactly because no tick runs between the load and the checks.
    ASSERT_EQ(loaded.size(), saved.size());
    for (const auto& [key, position] : saved) {
        ASSERT_TRUE(loaded.count(key)) << key;
        EXPECT_EQ(loaded.at(key).x, position.x) << key;
        EXPECT_EQ(loaded.at(key).y, position.y) << key;
        EXPECT_EQ(loaded.at(key).z, position.z) << key;
    }
    const CParty party = HeroParty();
    EXPECT_EQ(party.money, 1234);
    EXPECT_EQ(party.values.Get("gtime"), 9.25f);
    EXPECT_EQ(party.zoneName, "gz1g");
}

TEST_F(GameSavesTest, ASavedGameBringsBackTheInterfacePanelsState) {
    StartNewGame();
    SInterfaceSavedState panels;
    panels.byte1 = 1;
    panels.byte3 = 2;
    panels.value2 = -7;
    panels.value3 = 40;
    panels.queuedTutorial = "quest_mission";
    panels.queuedTutorialPage = 3;
    panels.lastQuestPart = "well";
    shell.interfaceState = panels;
    ASSERT_EQ(GetGame().SaveGame("panels"), 1);

    // The state is cleared before the load, so the panels can match again only if the save brought
    // them back.
    shell.interfaceState = SInterfaceSavedState{};
    GetGame().RequestLoad("panels", false);
    GetGame().HandleRequest();
    EXPECT_EQ(shell.interfaceState, panels);
}

// The game's own camera, looking at the client world, as the program runs it.
TEST_F(GameSavesTest, ASavedGameBringsBackTheCameraAndTheLoadedZoneLeavesItBe) {
    CCamera& camera = GetCamera();
    // The camera is shared by the whole test program, so its state is written to memory here and
    // read back at the end. The stream carries the current save version so that writing and
    // reading use the same layout.
    CMemoryStream before;
    before.dataVersion = kSaveVersion;
    camera.Write(before);
    GetWorldClient().SetCamera(&camera);
    camera.SetClientWorld(&GetWorldClient());
    // Saves write the camera the shell points to. The shell's own camera is not tied to the client
    // world, so it would not show whether a loaded zone disturbs the view.
    shell.camera = &camera;

    StartNewGame();
    const CVector3 focus{40.0f, 52.5f, 3.0f};
    const CQuaternion heading = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 1.25f);
    const int32_t carrier = Hero()->GetKey();
    camera.focus = focus;
    camera.heading = heading;
    camera.pitch = 0.6f;
    camera.distance = 37.0f;
    camera.SetCarrierId(carrier);
    camera.shortcuts[5].distance = 21.0f;
    // The hero stands away from the entrance, where a fresh deployment would put it.
    CUnit* hero = Hero();
    const CVector3 heroAt{60.0f, 45.0f, hero->localPosition.z};
    // The grid files objects by position, so the hero is taken out before it moves and added again
    // afterwards; otherwise the grid would go on listing it at the old place.
    GetWorldServer().GetObjectGrid().Remove(hero);
    hero->localPosition = hero->worldPosition = heroAt;
    GetWorldServer().GetObjectGrid().Add(hero);
    // Put there as the zone puts units, stopped: a walk in progress would take it back to its path.
    hero->GetUnitSpecific()->Stop();
    ASSERT_EQ(GetGame().SaveGame("view"), 1);

    // The saved fields checked below get other values first, apart from the pitch, so finding the
    // old ones again shows that the load restored them.
    camera.focus = {1.0f, 1.0f, 1.0f};
    camera.heading = CQuaternion{};
    camera.distance = 12.0f;
    camera.SetCarrierId(-1);
    camera.shortcuts[5].distance = 30.0f;
    GetGame().RequestLoad("view", false);
    GetGame().HandleRequest();
    // The client takes in the loaded zone as the loop would.
    Tick(5);
    ASSERT_EQ(GetWorldServer().GetZoneName(), "gz1g");
    EXPECT_EQ(camera.focus.x, focus.x);
    EXPECT_EQ(camera.focus.y, focus.y);
    EXPECT_EQ(camera.focus.z, focus.z);
    EXPECT_EQ(camera.heading.w, heading.w);
    EXPECT_EQ(camera.heading.z, heading.z);
    EXPECT_EQ(camera.pitch, 0.6f);
    EXPECT_EQ(camera.distance, 37.0f);
    EXPECT_EQ(camera.carrierKey, carrier);
    EXPECT_EQ(camera.shortcuts[5].distance, 21.0f);
    ASSERT_NE(Hero(), nullptr);
    EXPECT_EQ(Hero()->GetKey(), carrier) << "the saved party is not deployed afresh";
    // The entrance's centre is at 25, 25, far outside the tolerance around 60, 45, so a hero
    // deployed afresh would fail here.
    EXPECT_NEAR(Hero()->localPosition.x, heroAt.x, 0.5f);
    EXPECT_NEAR(Hero()->localPosition.y, heroAt.y, 0.5f);

    // The shell and the client world let go of the shared camera before its earlier state is read
    // back from the start of the stream.
    shell.camera = &shell.ownCamera;
    camera.SetClientWorld(nullptr);
    GetWorldClient().SetCamera(nullptr);
    before.Seek(0);
    camera.Read(before);
}

// Saves written before the camera travelled in them still load; the view stays.
TEST_F(GameSavesTest, ASaveWithoutTheCameraLoadsAndKeepsTheView) {
    StartNewGame();
    // With no shell set, the save is written without a camera state, which is the form an older
    // save has.
    GetGame().SetShell(nullptr);
    const int saved = GetGame().SaveGame("older");
    GetGame().SetShell(&shell);
    ASSERT_EQ(saved, 1);
    // 33 is set after the save, so it stays only if the load leaves the view alone. The load still
    // succeeds and notes the absent camera in the log.
    shell.camera->distance = 33.0f;
    CLogCapture log;
    EXPECT_EQ(GetGame().LoadGame("older"), 1);
    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz1g");
    EXPECT_EQ(shell.camera->distance, 33.0f);
    EXPECT_TRUE(Logged(log, "camera"));
}

// A saved game whose world file is missing or damaged is refused before the
// running game is given up: its zone, objects, working copy and party stay.
TEST_F(GameSavesTest, ADamagedMissionIsRefusedWithItsFaultAndTheRunningGameGoesOn) {
    StartNewGame();
    ASSERT_EQ(GetGame().SaveGame("good"), 1);
    const auto scenario = ReadWholeFile(WorkFile("saves/good/scenario.sav"));
    const auto mission = ReadWholeFile(WorkFile("saves/good/mission.sav"));
    ASSERT_GT(mission.size(), 16u);
    std::vector<uint8_t> payload(64, 7);
    const struct {
        const char* name;
        std::function<std::vector<std::byte>()> make; // nothing: no file
        const char* fault;
    } rows[] = {
        {"missing", nullptr, "can't read"},
        {"not a save block",
         [] {
             const std::string_view text = "not a save block";
             const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
             return std::vector<std::byte>(bytes.begin(), bytes.end());
         },
         "magic"},
        {"checksum changed",
         [&] {
             std::vector<std::byte> bytes = mission;
             // Byte 8 is the first byte of the stored checksum. Flipping one bit there leaves
             // magic, version and payload as they were, so the checksum is the one thing that can
             // fail.
             bytes[8] ^= std::byte{1};
             return bytes;
         },
         "checksum"},
        {"cut short", [&] { return std::vector<std::byte>(mission.begin(), mission.begin() + mission.size() / 2); },
         "damaged"},
        {"too old",
         [&] {
             // The builder makes a complete block around 64 filler bytes, so the version, 81, is
             // what the load objects to.
             const std::vector<uint8_t> block = BuildSaveBlock(kSaveMagicZone, 81, payload);
             const auto bytes = std::as_bytes(std::span(block));
             return std::vector<std::byte>(bytes.begin(), bytes.end());
         },
         "too old"},
    };
    // Set after the save was made, so the saved party holds another sum. Finding 777 after each
    // refused load shows that the saved party was not taken over.
    ChangeHeroParty([](CParty& party) { party.money = 777; });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The folder is cleared for each row, so no mission file is left from the row before. The
        // scenario is the good one throughout, which leaves the mission as the sole fault.
        std::filesystem::remove_all(WorkFile("saves/bad"));
        dir.WriteFile("saves/bad/scenario.sav", scenario);
        if (row.make)
            dir.WriteFile("saves/bad/mission.sav", row.make());
        // A load that got as far as emptying the working folder would delete this file, so its
        // presence shows that the refusal came earlier.
        dir.WriteFile("saves/current/marker.sav", "marker");
        const std::map<int32_t, CVector3> placed = Placed();

        CLogCapture log;
        GetGame().RequestLoad("bad", false);
        GetGame().HandleRequest();
        EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestNone);
        EXPECT_TRUE(Logged(log, "mission.sav")) << "the file is named";
        EXPECT_TRUE(Logged(log, row.fault)) << "and its fault";
        EXPECT_EQ(GetWorldServer().GetZoneName(), "gz1g");
        EXPECT_EQ(GetWorldServer().GetGameType(), GameTypeSingle);
        EXPECT_EQ(Placed().size(), placed.size());
        EXPECT_TRUE(platform::FileSize(WorkFile("saves/current/marker.sav"))) << "the working copy stays";
        EXPECT_EQ(HeroParty().money, 777);
        Tick(1);
        EXPECT_NE(Hero(), nullptr) << "the game goes on";
    }
}

// A mission whose block reads but whose world does not is found only once
// the running game is given up: the load fails to the main menu, never into
// an empty world.
TEST_F(GameSavesTest, AMissionWhoseWorldDoesNotLoadEndsInTheMainMenu) {
    StartNewGame();
    ASSERT_EQ(GetGame().SaveGame("cut"), 1);
    CMemoryStream file;
    const auto bytes = ReadWholeFile(WorkFile("saves/cut/mission.sav"));
    file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    file.Seek(0);
    CMemoryStream world;
    ASSERT_TRUE(ReadSaveBlock(world, kSaveMagicZone, kSaveVersion, kSaveVersion, file));
    // The world is unpacked, halved and wrapped in a new block with a matching checksum. The block
    // thus passes its checks, and the fault shows up only when the world itself is read.
    world.SetSize(world.GetLength() / 2);
    CMemoryStream block;
    WriteSaveBlock(block, kSaveMagicZone, kSaveVersion, world);
    dir.WriteFile("saves/cut/mission.sav",
                  std::as_bytes(std::span(block.GetBuffer(), static_cast<size_t>(block.GetLength()))));

    CLogCapture log;
    GetGame().RequestLoad("cut", false);
    GetGame().HandleRequest();
    EXPECT_EQ(GetWorldServer().zoneKind, ZoneKindMainMenu);
    EXPECT_TRUE(Logged(log, "mission.sav"));
}

// A crash between the two renames of a save's replacement left it set aside.
TEST_F(GameSavesTest, ASaveACrashLeftSetAsideLoads) {
    StartNewGame();
    ChangeHeroParty([](CParty& party) { party.money = 321; });
    ASSERT_EQ(GetGame().SaveGame("slot"), 1);
    std::filesystem::rename(WorkFile("saves/slot"), WorkFile("saves") / "slot..old");
    ChangeHeroParty([](CParty& party) { party.money = 5; });
    GetGame().RequestLoad("slot", false);
    GetGame().HandleRequest();
    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz1g");
    EXPECT_EQ(HeroParty().money, 321);
    // The save's regular folder must exist after the load, not just the one that was set aside.
    EXPECT_TRUE(platform::FolderExists(SaveFolder("slot")));
}

TEST_F(GameSavesTest, ASaveKeepsOnlyTheZoneStatesOfTheIslandAndLoadingCopiesThemBack) {
    // The new zone lies on the island "far" while the other two lie on "isle", where the party
    // saves. Its state and its "zs." value must both be dropped, while those of "gz1g" stay.
    SZoneRecord far = Zone("gz9g", "gz1g");
    far.island = "far";
    GetMapList().zones.push_back(far);
    StartNewGame();
    GoTo("gz2g");
    // A state of a zone on another island (as a party from there would leave it).
    dir.WriteFile("saves/current/gz9g.sav", "state");
    // The value goes into the server player's party and from there into the profile, so the two
    // agree when the save is made.
    ServerPlayer()->party.values.Set("zs.gz9g", 1.0f);
    GetCampaignProfile().StoreHeroParty(ServerPlayer()->party);

    ASSERT_EQ(GetGame().SaveGame("isle"), 1);
    EXPECT_TRUE(platform::FileSize(WorkFile("saves/isle/gz1g.sav")));
    EXPECT_FALSE(platform::FileSize(WorkFile("saves/isle/gz9g.sav")));
    EXPECT_EQ(HeroParty().values.Get("zs.gz9g"), 0.0f);

    GetGame().RequestLoad("isle", false);
    GetGame().HandleRequest();
    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz2g");
    EXPECT_TRUE(platform::FileSize(WorkFile("saves/current/gz1g.sav"))) << "copied back";
    EXPECT_FALSE(platform::FileSize(WorkFile("saves/current/gz9g.sav"))) << "the working folder was emptied";
    EXPECT_EQ(HeroParty().values.Get("zs.gz1g"), 1.0f);
}

TEST_F(GameSavesTest, ASaveCutOffMidWriteKeepsTheOldSave) {
    StartNewGame();
    ChangeHeroParty([](CParty& party) { party.money = 100; });
    ASSERT_EQ(GetGame().SaveGame("slot"), 1);
    const auto oldScenario = ReadWholeFile(WorkFile("saves/slot/scenario.sav"));

    ChangeHeroParty([](CParty& party) { party.money = 200; });
    // Every write of the save fails in turn, from the first on.
    for (int writes = 0; writes < 2; ++writes) {
        SCOPED_TRACE(writes);
        // The number is how many writes still succeed: with 0 the first one fails, with 1 the
        // second. The switch is turned off again straight after the save.
        platform::SetWriteFailureAfter(writes);
        EXPECT_EQ(GetGame().SaveGame("slot"), 0);
        platform::SetWriteFailureAfter(-1);
        EXPECT_EQ(ReadWholeFile(WorkFile("saves/slot/scenario.sav")), oldScenario);
        EXPECT_TRUE(platform::FileSize(WorkFile("saves/slot/mission.sav")));
        EXPECT_FALSE(platform::FolderExists(SaveBuildFolder("slot"))) << "no half-built save stays behind";
    }
    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz1g") << "the running game goes on";

    GetGame().RequestLoad("slot", false);
    GetGame().HandleRequest();
    // 100 is the sum in the old save and 200 that of the failed ones, so this shows which save was
    // loaded.
    EXPECT_EQ(HeroParty().money, 100);
}

TEST_F(GameSavesTest, ANameThatIsNotBareIsRefusedBeforeAnyFolderIsTouched) {
    StartNewGame();
    // Leaving "gz1g" writes its working copy, which gives the test a file in saves/current that a
    // wrongly accepted name could destroy.
    GoTo("gz2g");
    // Some of the names would lead out of a save's own folder: ".." to the work folder, "." and
    // the empty name to the saves folder itself. A file placed in each shows whether a refused
    // call touched it.
    dir.WriteFile("keep.txt", "keep");
    dir.WriteFile("saves/keep.txt", "keep");
    for (const char* name : {"", "..", ".", "../x", "a/b", "a\\b", "c:x", "current", "tab\there"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetGame().SaveGame(name), 0);
        EXPECT_EQ(GetGame().LoadGame(name), 0);
        EXPECT_TRUE(platform::FileSize(WorkFile("keep.txt")));
        EXPECT_TRUE(platform::FileSize(WorkFile("saves/keep.txt")));
        EXPECT_TRUE(platform::FileSize(WorkFile("saves/current/gz1g.sav"))) << "the working copy stays";
    }
    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz2g");
}

TEST_F(GameSavesTest, APartyInAZoneTheListDoesNotHoldIsNeitherSavedNorLoaded) {
    StartNewGame();
    ASSERT_EQ(GetGame().SaveGame("listed"), 1);
    // Kept as a copy, since erasing the entry would leave a reference to it pointing at something
    // else.
    const SZoneRecord gz1g = GetMapList().zones.front();

    // Loading a save whose zone the list no longer holds leaves the game as it is.
    GetMapList().zones.erase(GetMapList().zones.begin());
    dir.WriteFile("saves/current/marker.sav", "marker");
    CLogCapture log;
    EXPECT_EQ(GetGame().LoadGame("listed"), 0);
    EXPECT_TRUE(Logged(log, "gz1g"));
    EXPECT_TRUE(platform::FileSize(WorkFile("saves/current/marker.sav"))) << "the working folder was not emptied";
    EXPECT_EQ(GetWorldServer().GetZoneName(), "gz1g");

    // The running zone is still "gz1g", which the list no longer holds, so saving is refused as
    // well and no scenario file is written.
    EXPECT_EQ(GetGame().SaveGame("unlisted"), 0);
    EXPECT_FALSE(platform::FileSize(WorkFile("saves/unlisted/scenario.sav")));
    GetMapList().zones.insert(GetMapList().zones.begin(), gz1g);
}

TEST_F(GameSavesTest, AMissingSaveLeadsToTheMainMenu) {
    StartNewGame();
    // With a damaged mission the running game goes on, but a save that does not exist at all ends
    // it.
    GetGame().RequestLoad("never", false);
    GetGame().HandleRequest();
    EXPECT_EQ(GetWorldServer().zoneKind, ZoneKindMainMenu);
}

TEST_F(GameSavesTest, AWorkingCopyThatIsNotABlockEndsTheProgram) {
    StartNewGame();
    GoTo("gz2g");
    // The party's values still say that "gz1g" has a working copy, so going back reads this file.
    // Leaving "gz2g" writes that zone's own copy and does not replace it.
    dir.WriteFile("saves/current/gz1g.sav", "not a block");
    LeaveTo("gz1g");
    // LeaveTo just posts the request, so the broken file is first read inside HandleRequest, where
    // the fatal text is caught. A request left behind by the broken-off call is cleared by the
    // base tear-down.
    EXPECT_EQ(FatalTextOf([] { GetGame().HandleRequest(); }), "Save file gz1g.sav is corrupt");
}

} // namespace
