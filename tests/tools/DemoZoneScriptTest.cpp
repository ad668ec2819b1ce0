// The demo zone's script on the real zone: the patrol's round, the quest of
// the wolves given when the party comes in, what their death sets going and
// the lever that completes it.

#include "ai/HoldingMotivations.h"
#include "core/IsaacRandom.h"
#include "rules/HitRecord.h"
#include "script/QuestScriptGenerator.h"
#include "script/ScriptValues.h"
#include "server/Player.h"
#include "server/PlayerServer.h"
#include "tests/app/LogCapture.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/ServerRecords.h"
#include "tests/tools/DemoZoneFixture.h"
#include "world/RelationTable.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr const char* kQuestValue = "q.gz1g.demo_wolves";
// The sentry's line when the wolves are dead, as the client's interface runs it.
const std::string kSay = std::string("say ") + kDemoWolvesGoneLine + " " + kDemoWolvesGoneSpeaker;

class DemoZoneScript : public DemoZoneWorld {
protected:
    void SetUp() override {
        // The zone's units draw from the game's generator; one seed makes every run alike.
        GetIsaacRandom().InitWithSeed(20261218u);
        GetQuestScriptGenerator().Reset();
        DemoZoneWorld::SetUp();
        world.runZoneScript = 1;
        lever = dynamic_cast<CLeverObject*>(world.GetObjectByKey(NameToId(kDemoLeverName)));
        ASSERT_NE(lever, nullptr);
    }
    void TearDown() override {
        GetQuestScriptGenerator().Reset();
        DemoZoneWorld::TearDown();
    }
    // A hero of player 0 in the zone's "Heroes", as a deployed party's unit joins it.
    CPlayer* DeployHero() {
        CUnit* hero = MakeUnit("townsman", {20.0f, 60.0f, 0.0f});
        CPlayer* player = GivePlayer(hero, 0);
        CScript& script = world.GetZoneScript();
        const int32_t heroes = script.globals.FindIndex(ScriptKindGroup, "Heroes");
        EXPECT_GE(heroes, 0);
        if (heroes >= 0)
            script.globals.groups[static_cast<size_t>(heroes)].Add(hero);
        return player;
    }
    static float Value(const CPlayer* player, const std::string& name) { return player->party.values.Get(name); }
    // How often the interface command went out to the player: its record id
    // and its text with the terminator, found in the bytes written so far.
    static int32_t TimesSent(const CPlayer* player, const std::string& command) {
        const std::vector<uint8_t> bytes = BytesOf(player->GetServerEnd()->GetOutgoing());
        std::vector<uint8_t> wanted{static_cast<uint8_t>(RecordInterfaceCommand)};
        wanted.insert(wanted.end(), command.begin(), command.end());
        wanted.push_back(0);
        int32_t times = 0;
        for (auto at = bytes.begin();
             (at = std::search(at, bytes.end(), wanted.begin(), wanted.end())) != bytes.end(); ++at)
            ++times;
        return times;
    }
    void KillTheWolves() {
        for (const int32_t key : {3, 4}) {
            CHitRecord kill;
            UnitOf(key)->TakeHit(kill, nullptr, 0);
            ASSERT_TRUE(UnitOf(key)->IsDead()) << key;
        }
    }

    CLeverObject* lever = nullptr;
};

TEST_F(DemoZoneScript, ThePatrolWalksTheRoundTheScriptGivesIt) {
    Tick(2);
    CMotivationPatrol* patrol = Half(UnitOf(kDemoPatrolKey)).ai.FindPatrolMotivation();
    ASSERT_NE(patrol, nullptr);
    const float round[][2] = {{47.0f, 66.0f}, {47.0f, 72.0f}, {41.0f, 75.0f}, {36.0f, 70.0f}};
    ASSERT_EQ(patrol->route.size(), std::size(round));
    for (size_t i = 0; i < std::size(round); ++i) {
        // A point stands at the centre of its AI tile.
        EXPECT_NEAR(patrol->route[i].position.x, round[i][0], 1.0f) << i;
        EXPECT_NEAR(patrol->route[i].position.y, round[i][1], 1.0f) << i;
    }
}

TEST_F(DemoZoneScript, WithoutAPartyNoQuestBegins) {
    world.AddPlayer(0);
    Tick(5);
    EXPECT_EQ(Value(world.GetPlayer(0), kQuestValue), 0.0f);
    EXPECT_TRUE(GetQuestScriptGenerator().GetQuestName().empty());
}

TEST_F(DemoZoneScript, TheWolvesDeathAndTheLeverCarryTheQuestThrough) {
    CPlayer* player = DeployHero();
    Tick(3);
    EXPECT_EQ(Value(player, kQuestValue), 1.0f);
    EXPECT_EQ(Value(player, std::string(kQuestValue) + ".1"), 1.0f);
    // The word's flag: EnableLever(gate, 0) sets it.
    EXPECT_TRUE(lever->IsUnlocked()) << "the lever is held back";
    Tick(20);
    EXPECT_EQ(TimesSent(player, kSay), 0) << "nobody speaks while the wolves live";
    EXPECT_EQ(Value(player, "q.demo_wolves.demo_wolves.1"), 0.0f);

    KillTheWolves();
    Tick(3);
    EXPECT_EQ(Value(player, "q.demo_wolves.demo_wolves.1"), 2.0f);
    EXPECT_EQ(Value(player, std::string(kQuestValue) + ".1"), 2.0f);
    EXPECT_EQ(Value(player, std::string(kQuestValue) + ".2"), 1.0f);
    EXPECT_EQ(TimesSent(player, kSay), 1);
    EXPECT_FALSE(lever->IsUnlocked()) << "EnableLever(gate, 1) clears the flag again";
    CUnit* sentry = UnitOf(kDemoSentryKey);
    const float before = std::hypot(sentry->localPosition.x - 96.0f, sentry->localPosition.y - 96.0f);
    Tick(200);
    const float after = std::hypot(sentry->localPosition.x - 96.0f, sentry->localPosition.y - 96.0f);
    EXPECT_LT(after, before - 5.0f) << "the sentry walks to the den";
    EXPECT_EQ(Value(player, kQuestValue), 1.0f) << "the lever is still to come";

    lever->Operate(1, 1.0f);
    Tick(5);
    EXPECT_EQ(Value(player, "q.demo_wolves.demo_wolves"), 2.0f);
    EXPECT_EQ(Value(player, std::string(kQuestValue) + ".2"), 2.0f);
    EXPECT_EQ(Value(player, kQuestValue), 2.0f);
}

TEST_F(DemoZoneScript, AQuestAlreadyGivenIsNotGivenAgain) {
    CPlayer* player = DeployHero();
    player->party.values.Set(kQuestValue, 2.0f);
    Tick(5);
    EXPECT_EQ(Value(player, kQuestValue), 2.0f);
    EXPECT_EQ(Value(player, std::string(kQuestValue) + ".1"), 0.0f);
    KillTheWolves();
    Tick(5);
    EXPECT_EQ(TimesSent(player, kSay), 0);
}

} // namespace

namespace {

// The modder's sample compiled after the zone's script into the same
// runtime, as the game runs a start script.
TEST_F(DemoZoneScript, TheSampleStartScriptActsOnTheZone) {
    DeployHero();
    CLogCapture capture;
    ASSERT_TRUE(Compiles(world.GetZoneScript(), BuildDemoStartScript()));
    Tick(3);
    auto* farmer = dynamic_cast<CUnit*>(world.GetObjectByKey(NameToId("demo_farmer")));
    ASSERT_NE(farmer, nullptr) << "the sample's unit came into the zone";
    Tick(300);
    EXPECT_EQ(lever->position, 1) << "the lever swung to its next position";
    EXPECT_GT(TimesSent(world.GetPlayer(0), "say greet demo_farmer"), 0) << "he greets once he stands by the pond";
    EXPECT_EQ(world.GetRelationTable().GetRelation(0, 2), CRelationTable::RelationAllied);
    EXPECT_TRUE(capture.received.empty()) << capture.received.front();
}

} // namespace
