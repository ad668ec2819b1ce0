/*
 * Runs the script commands that act on players, parties, quests, diplomacy and the zone, and
 * checks what they change. A test compiles a short text into the world's script, runs a tick and
 * reads the result from the player, the hero roster, the records on the player's link or the
 * captured console lines. Script globals pass objects in and results out, and they outlast a later
 * compile. The campaign profile and the quest database are reached through global getters, so the
 * fixture clears what its tests leave there. A fake session answers for shared values, the leader
 * and confirmed quests.
 */
#include "script/Script.h"

#include "core/NamedValues.h"
#include "items/ItemKinds.h"
#include "net/PacketId.h"
#include "server/CampaignProfile.h"
#include "server/MapList.h"
#include "server/PartyMember.h"
#include "server/PlayerManager.h"
#include "server/QuestDatabase.h"
#include "server/SessionShare.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/ExtraMobFile.h"
#include "tests/support/QuestDatabaseWriter.h"
#include "tests/support/ServerRecords.h"
#include "world/MapObjectManager.h"
#include "world/RelationTable.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A network session as the scripts see it: values kept by name, a leader, the quests it confirms.
class CFakeSessionShare : public CSessionShare {
public:
    bool IsValid() const override { return valid; }
    // A name that was never stored reads as 0, the same as one that was removed.
    float GetSharedValue(const std::string& name) const override {
        const auto found = values.find(name);
        return found == values.end() ? 0.0f : found->second;
    }
    // Storing 0 removes the name, so the map holds non-zero values and a test can compare it
    // whole.
    void SetSharedValue(const std::string& name, float value) override {
        if (value == 0.0f)
            values.erase(name);
        else
            values[name] = value;
    }
    void EraseSharedValue(const std::string& name) override { values.erase(name); }
    int32_t GetLeaderUnitKey() const override { return leaderKey; }
    bool ConfirmQuest(const std::string& name) override { return confirmed.count(name) != 0; }

    bool valid = true;
    std::map<std::string, float> values;
    int32_t leaderKey = -1;
    std::set<std::string> confirmed;
};

class ScriptPartyCommandsTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        GetCampaignProfile().roster.Clear();
        GetQuestDatabase().Clear();
    }
    // The world has a pointer to session, a member of this fixture that is destroyed before the
    // base fixture, so the pointer is taken back first. The base tear-down comes last, as the
    // steps above it still use the world.
    void TearDown() override {
        world.SetSessionShare(nullptr);
        GetCampaignProfile().roster.Clear();
        GetCampaignProfile().campStages.clear();
        GetQuestDatabase().Clear();
        UnitServerTest::TearDown();
    }

    CScript& Scripts() { return world.GetWorldScript(); }
    // Compiles the text into the world scripts and runs one script tick.
    void Run(const std::string& text) {
        ASSERT_TRUE(Compiles(Scripts(), text)) << text;
        Scripts().Segment();
    }
    // The console lines the text gives when it runs.
    std::vector<std::string> RunLogged(const std::string& text) {
        // The capture opens before the compile, so lines printed while compiling are counted along
        // with those of the tick.
        CLogCapture capture;
        Run(text);
        return capture.received;
    }
    // Player 0 with its link in the zone; nothing written to the link yet.
    CPlayer* PlayerZero() {
        CPlayer* player = world.AddPlayer(0);
        player->GetServerEnd()->SetLinkState(CPlayerServer::kStateInZone);
        ForgetRecords(player);
        return player;
    }
    static SServerRecords Sent(const CPlayer* player) { return ParseOutgoing(*player->GetServerEnd()); }

    CFakeSessionShare session;
};

// ---- Named values ------------------------------------------------------------------

TEST_F(ScriptPartyCommandsTest, APlayersNamedValuesGoToItsClientOnlyWhenTheyChange) {
    CPlayer* player = PlayerZero();
    // Set and get run in the same tick: the server can read the value at once, while the record
    // for the client waits on the link.
    Run("GlobalVars(n:float, m:float) WorldScript( GSSetVar(0,\"q.a\",2) n = GSGetVar(0,\"q.a\") )");
    EXPECT_EQ(Global(Scripts(), "n"), 2.0f);
    const SServerRecords first = Sent(player);
    const auto set = first.WithId(RecordNamedValue);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0]->text, "q.a");
    EXPECT_EQ(set[0]->floats[0], 2.0f);

    ForgetRecords(player);
    // The stored value is 2, so 1 loses and no record is sent. The 5 then wins and sends one, the
    // single record since the last ForgetRecords.
    Run("WorldScript( GSSetVarMax(0,\"q.a\",1) )");
    EXPECT_TRUE(Sent(player).WithId(RecordNamedValue).empty()) << "a lower value changes nothing";
    Run("WorldScript( GSSetVarMax(0,\"q.a\",5) m = GSGetVar(0,\"q.a\") )");
    EXPECT_EQ(Global(Scripts(), "m"), 5.0f);
    EXPECT_EQ(Sent(player).WithId(RecordNamedValue).size(), 1u);

    ForgetRecords(player);
    Run("WorldScript( GSDelVar(0,\"q.a\") n = GSGetVar(0,\"q.a\") )");
    EXPECT_EQ(Global(Scripts(), "n"), 0.0f);
    const SServerRecords last = Sent(player);
    const auto erased = last.WithId(RecordNamedValueErased);
    ASSERT_EQ(erased.size(), 1u);
    EXPECT_EQ(erased[0]->text, "q.a");
}

TEST_F(ScriptPartyCommandsTest, InANetworkSessionEveryPlayerNumberSharesTheSessionsValues) {
    CPlayer* player = PlayerZero();
    world.networkGameOverride = true;
    world.SetSessionShare(&session);
    // No player but 0 was added, so the numbers 7, 2, 9 and 1 work because the session's values do
    // not depend on them. q.s is set to 3 and the later 1 is lower, so both reads give 3. q.t
    // reaches 4 and is deleted, and q.u goes from 5 to 0, which leaves q.s alone in the map.
    Run("GlobalVars(n:float, m:float, k:float) WorldScript( GSSetVar(7,\"q.s\",3) n = GSGetVar(0,\"q.s\") "
        "GSSetVarMax(2,\"q.s\",1) m = GSGetVar(9,\"q.s\") GSSetVarMax(2,\"q.t\",4) GSDelVar(1,\"q.t\") "
        "GSSetVar(0,\"q.u\",5) GSSetVar(0,\"q.u\",0) k = GSGetVar(0,\"q.t\") )");
    EXPECT_EQ(Global(Scripts(), "n"), 3.0f);
    EXPECT_EQ(Global(Scripts(), "m"), 3.0f) << "the larger value stays";
    EXPECT_EQ(Global(Scripts(), "k"), 0.0f);
    EXPECT_EQ(session.values, (std::map<std::string, float>{{"q.s", 3.0f}})) << "0 and GSDelVar remove";
    // The shared value takes the place of the player's own: its client gets no record, and its own
    // store stays without the name.
    EXPECT_TRUE(Sent(player).WithId(RecordNamedValue).empty());
    EXPECT_EQ(player->party.values.Get("q.s"), 0.0f);
}

TEST_F(ScriptPartyCommandsTest, WithoutAValidSessionOrANetworkGameThePlayersOwnValuesServe) {
    struct SCase {
        const char* name;
        bool network;
        bool valid;
    };
    // Each row meets one of the two conditions and lacks the other; shared values need both a
    // network game and a valid session.
    const SCase cases[] = {{"InvalidSession", true, false}, {"SingleGame", false, true}};
    for (const SCase& row : cases) {
        CPlayer* player = PlayerZero();
        world.networkGameOverride = row.network;
        session.valid = row.valid;
        world.SetSessionShare(&session);
        Run(std::string("WorldScript( GSSetVar(0,\"") + row.name + "\",6) )");
        EXPECT_EQ(player->party.values.Get(row.name), 6.0f) << row.name;
        EXPECT_TRUE(session.values.empty()) << row.name;
    }
}

// ---- Leader and quests ---------------------------------------------------------------

TEST_F(ScriptPartyCommandsTest, TheLeaderIsTheSessionsHeroElseTheFirstMemberOfPlayerZero) {
    CUnit* hero = MakeUnit("Aldren", {5.0f, 5.0f, 0.0f});
    CUnit* other = MakeUnit("townsman", {9.0f, 5.0f, 0.0f});
    ASSERT_TRUE(Compiles(Scripts(), "GlobalVars(o:object)"));
    const auto leader = [&] {
        Run("WorldScript( o = GetLeader() )");
        const CObjectPtr& held = Scripts().globals.objects[0];
        return held ? held->GetKey() : -1;
    };
    EXPECT_EQ(leader(), -1) << "no player, no session, no object under the default key";
    CPlayer* player = PlayerZero();
    player->party.members.emplace_back().unitKey = hero->GetKey();
    EXPECT_EQ(leader(), hero->GetKey());
    // A standing session names the leader even outside a network game.
    session.leaderKey = other->GetKey();
    world.SetSessionShare(&session);
    EXPECT_EQ(leader(), other->GetKey());
    // An invalid session is passed over although its leader key is still set, so the party's first
    // member serves again.
    session.valid = false;
    EXPECT_EQ(leader(), hero->GetKey());
}

TEST_F(ScriptPartyCommandsTest, ACompletedQuestGivesItsExperienceAndMarksTheCampStagesForRestock) {
    SQuestDefinition quest = MakeQuestDefinition("mill");
    quest.experience = 100.0f;
    ASSERT_TRUE(GetQuestDatabase().AddQuestDefinition(BuildQuestRegistry(quest)));
    CUnit* hero = MakeUnit("townsman", {5.0f, 5.0f, 0.0f});
    GivePlayer(hero, 0);
    // The stage record starts with its mark at 0, so the 1 read after the completed quest must
    // come from the command.
    GetCampaignProfile().campStages.push_back(CRefPtr<CPlayerRecord>(new CPlayerRecord()));
    GetCampaignProfile().campStages.back()->restockPending = 0;
    const float before = Half(hero).stats.experience;

    Run("WorldScript( QuestComplete(0,\"nothing\") )");
    EXPECT_EQ(Half(hero).stats.experience, before) << "an unknown quest gives nothing";
    EXPECT_EQ(GetCampaignProfile().campStages.back()->restockPending, 0);
    Run("WorldScript( QuestComplete(0,\"mill\") )");
    EXPECT_GT(Half(hero).stats.experience, before);
    EXPECT_EQ(GetCampaignProfile().campStages.back()->restockPending, 1);
}

TEST_F(ScriptPartyCommandsTest, InANetworkGameOnlyAQuestTheSessionConfirmsGivesExperience) {
    SQuestDefinition quest = MakeQuestDefinition("mill");
    quest.experience = 100.0f;
    ASSERT_TRUE(GetQuestDatabase().AddQuestDefinition(BuildQuestRegistry(quest)));
    CUnit* hero = MakeUnit("townsman", {5.0f, 5.0f, 0.0f}, 1);
    CPlayer* player = GivePlayer(hero, 1);
    player->party.members.emplace_back().unitKey = hero->GetKey();
    // Shares without a player are weighted by the heroes' experience.
    Half(hero).stats.experience = 9.0f;
    Half(hero).stats.experienceDebt = 0.0f;
    world.networkGameOverride = true;
    // One baseline serves all three tries, so experience given wrongly by either of the first two
    // shows up.
    const float before = Half(hero).stats.experience;

    // The three tries go from no session, through a session that does not list the quest, to one
    // that does. The last alone pays.
    Run("WorldScript( QuestComplete(1,\"mill\") )");
    EXPECT_EQ(Half(hero).stats.experience, before) << "no session confirms nothing";
    world.SetSessionShare(&session);
    Run("WorldScript( QuestComplete(1,\"mill\") )");
    EXPECT_EQ(Half(hero).stats.experience, before) << "the session does not know the quest";
    session.confirmed.insert("mill");
    Run("WorldScript( QuestComplete(1,\"mill\") )");
    EXPECT_GT(Half(hero).stats.experience, before);
}

// ---- Control and relations ---------------------------------------------------------------

TEST_F(ScriptPartyCommandsTest, UnitsComeUnderAPlayersControlAndLeaveIt) {
    CUnit* wolf = MakeUnit("grey_wolf", {5.0f, 5.0f, 0.0f}, 3);
    CPlayer* player = world.AddPlayer(2);
    ASSERT_TRUE(Compiles(Scripts(), "GlobalVars(u:object)"));
    Scripts().globals.objects[0].Assign(wolf);
    Run("WorldScript( AddUnitUnderControl(5,u) )");
    EXPECT_EQ(wolf->GetPlayer(), nullptr) << "no player 5";
    Run("WorldScript( AddUnitUnderControl(2,u) )");
    EXPECT_EQ(wolf->GetPlayer(), player);
    EXPECT_TRUE(player->HasUnit(wolf));
    // The wolf is under player 2, yet the call with 7 still frees it: the number does not have to
    // match the controlling player.
    Run("WorldScript( RemoveUnitFromControl(7,u) )");
    EXPECT_EQ(wolf->GetPlayer(), nullptr);
    EXPECT_FALSE(player->HasUnit(wolf));
}

TEST_F(ScriptPartyCommandsTest, DiplomacyTurnsTheRelationAndTheUnitsHostility) {
    CUnit* guard = MakeUnit("town_guard", {5.0f, 5.0f, 0.0f}, 0);
    CRelationTable& relations = world.GetRelationTable();
    // The sign of the third value decides: -2 is hostile, 0 neutral and 0.5 allied. The 0.5 also
    // shows that the value is not cut to a whole number first, which would make it neutral.
    Run("WorldScript( SetDiplomacy(0,1,-2) )");
    EXPECT_EQ(relations.GetRelation(0, 1), CRelationTable::RelationHostile);
    // Bit n of a unit's mask stands for player n. The guard of player 0 existed before the
    // command, so a change of relation has to reach units already in the zone.
    EXPECT_NE(guard->hostileMask & (1u << 1), 0u);
    Run("WorldScript( SetDiplomacy(0,1,0) )");
    EXPECT_EQ(relations.GetRelation(0, 1), CRelationTable::RelationNeutral);
    Run("WorldScript( SetDiplomacy(0,1,0.5) )");
    EXPECT_EQ(relations.GetRelation(0, 1), CRelationTable::RelationAllied);
    EXPECT_EQ(guard->hostileMask & (1u << 1), 0u);

    const std::vector<std::string> lines = RunLogged("WorldScript( SetDiplomacy(0,40,-1) )");
    EXPECT_EQ(relations.GetRelation(0, 1), CRelationTable::RelationAllied);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("line 1: SetDiplomacy: player 40"), std::string::npos) << lines[0];
}

TEST_F(ScriptPartyCommandsTest, APlayerNumberOutside0To31IsReportedOnceAtItsCallSite) {
    CPlayer* player = PlayerZero();
    // The three bad calls give one line each: -3 and 32 lie outside 0 to 31, and 10000000000 does
    // not fit in 32 bits at all. GodMode(0,2) between them still runs, so a bad call does not stop
    // the text.
    const std::vector<std::string> lines =
        RunLogged("WorldScript( GodMode(-3,1) GodMode(32,1) GodMode(0,2) GiveMoney(10000000000,5) )");
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_EQ(player->godMode, 2);
    EXPECT_EQ(player->party.money, 0);
}

// ---- Parties and hero rosters ------------------------------------------------------------

class ScriptPartyRosterTest : public ScriptPartyCommandsTest {
protected:
    // Hero is the loaded one of the two heroes, so player 0's live party stands for it in member
    // texts. The roster's own entry for Hero is a separate party object, and the tests tell the
    // two apart.
    void SetUp() override {
        ScriptPartyCommandsTest::SetUp();
        player = PlayerZero();
        CHeroRoster& roster = GetCampaignProfile().roster;
        roster.Add("Hero");
        roster.Add("Other");
        roster.loadedName = "Hero";
        // Points to a party owned by the roster, so it must not be used once a test has removed
        // Other.
        other = roster.Find("Other");
    }
    static const CPartyMember* Member(CParty& party, const std::string& objectName) {
        return party.FindMember(NameToId(objectName));
    }

    CPlayer* player = nullptr;
    CParty* other = nullptr;
};

TEST_F(ScriptPartyRosterTest, AMemberTextNamesAnotherHerosStoredPartyOrThePlayersOwn) {
    // The part before the :: picks the party. Other is not loaded, so merc1 goes into its stored
    // party; Hero is, so merc2 goes into the player's live party and not into Hero's roster entry.
    Run("WorldScript( AddUnitToParty(0,\"Other::merc1\",\"townsman\") AddUnitToParty(0,\"Hero::merc2\",\"Aldren\") )");
    ASSERT_NE(Member(*other, "merc1"), nullptr);
    EXPECT_EQ(Member(*other, "merc1")->prototypeName, "townsman");
    EXPECT_EQ(Member(player->party, "merc1"), nullptr);
    ASSERT_NE(Member(player->party, "merc2"), nullptr);
    EXPECT_EQ(Member(*GetCampaignProfile().roster.Find("Hero"), "merc2"), nullptr);

    Run("WorldScript( RemoveUnitFromParty(0,\"Other::merc1\") )");
    EXPECT_EQ(Member(*other, "merc1"), nullptr);
    EXPECT_NE(Member(player->party, "merc2"), nullptr);
}

TEST_F(ScriptPartyRosterTest, AnUnknownPrototypeOrHeroAddsNoMember) {
    GetCampaignProfile().roster.Remove("");
    const std::vector<std::string> lines = RunLogged("WorldScript( AddUnitToParty(0,\"Other::merc1\",\"no such one\") "
                                                     "AddUnitToParty(0,\"Nobody::merc1\",\"townsman\") )");
    EXPECT_TRUE(other->members.empty());
    EXPECT_TRUE(player->party.members.empty());
    // Both calls fail, but the unknown hero does so without a line; the one line is about the
    // prototype.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no unit prototype \"no such one\""), std::string::npos) << lines[0];
}

TEST_F(ScriptPartyRosterTest, StatsAndItemsCopyBetweenMembersThatBothExist) {
    CPartyMember* from = other->AddMember("merc1", "Aldren", {});
    from->stats.experience = 77.0f;
    player->party.AddMember("merc2", "townsman", {});
    const size_t weapons = from->weapons.size();
    // Without a weapon the comparison of counts would prove nothing, and reading weapons[0]
    // further down would be out of range.
    ASSERT_GT(weapons, 0u);

    Run("WorldScript( CopyStats(0,\"Other::merc1\",\"Hero::merc9\") CopyStats(0,\"Other::merc9\",\"Hero::merc2\") )");
    EXPECT_NE(Member(player->party, "merc2")->stats.experience, 77.0f) << "a missing member changes nothing";
    Run("WorldScript( CopyStats(0,\"Other::merc1\",\"Hero::merc2\") CopyItems(0,\"Other::merc1\",\"Hero::merc2\") )");
    const CPartyMember* to = Member(player->party, "merc2");
    EXPECT_EQ(to->stats.experience, 77.0f);
    // The prototype name comes over with the copy, so merc2 turns from a townsman into an Aldren.
    EXPECT_EQ(to->prototypeName, "Aldren");
    ASSERT_EQ(to->weapons.size(), weapons);
    EXPECT_EQ(player->party.GetItemManager()->FindInstant(to->weapons[0]->GetKey()), to->weapons[0])
        << "copies made in the receiving party";

    // A copy that emptied the receiver before reading the source would lose the weapons here, as
    // both are the same member.
    Run("WorldScript( CopyItems(0,\"Other::merc1\",\"Other::merc1\") )");
    EXPECT_EQ(Member(*other, "merc1")->weapons.size(), weapons) << "a member copied onto itself keeps its items";
}

TEST_F(ScriptPartyRosterTest, LootAddsOrReplacesAnotherHerosItemsAndMoney) {
    // The loot commands read the roster's entry even for the loaded hero, unlike the member texts:
    // the 40 put in here is what arrives, while the player's live party holds no money.
    CParty* hero = GetCampaignProfile().roster.Find("Hero");
    CItem* potion = MakeItem("healing potion");
    potion->count = 3;
    hero->AddItem(potion, true, true);
    hero->money = 40;
    other->AddItem(MakeItem("bear trap"), true, true);
    other->money = 5;

    Run("WorldScript( AddLoot(0,\"Hero\",\"Other\") )");
    EXPECT_EQ(other->items.size(), 2u);
    EXPECT_EQ(other->money, 45);
    // Copying replaces: the trap and the earlier potion go, one potion of count 3 remains, and the
    // money is 40, not 45 + 40 = 85. It also shows that AddLoot left the giver its loot.
    Run("WorldScript( CopyLoot(0,\"Hero\",\"Other\") )");
    ASSERT_EQ(other->items.size(), 1u);
    EXPECT_EQ(other->items[0]->count, 3);
    EXPECT_EQ(other->money, 40);
    // The same hero on both sides changes nothing.
    Run("WorldScript( CopyLoot(0,\"Hero\",\"Hero\") AddLoot(0,\"Hero\",\"Hero\") )");
    EXPECT_EQ(hero->items.size(), 1u);
    EXPECT_EQ(hero->money, 40);
    EXPECT_EQ(hero->items[0]->count, 3);
}

TEST_F(ScriptPartyRosterTest, PartiesAreCreatedRemovedAndSelectedByName) {
    // The commands run in this order within one tick, so Third exists by the time it is selected.
    // The fixture's other must not be read after this, as its party has been removed.
    Run("WorldScript( CreateParty(0,\"Third\") SetCurrentParty(0,\"Third\") RemoveParty(0,\"Other\") "
        "CreateParty(4,\"Fourth\") )");
    CHeroRoster& roster = GetCampaignProfile().roster;
    std::vector<std::string> names;
    for (const auto& entry : roster.entries)
        names.push_back(entry->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Hero", "Third"})) << "no player 4, no party";
    EXPECT_EQ(roster.selectedName, "Third");
}

// ---- Items and money ---------------------------------------------------------------------

TEST_F(ScriptPartyCommandsTest, GivenItemsReachThePlayerAndAnUnknownTextGivesNothing) {
    CPlayer* player = PlayerZero();
    const std::vector<std::string> lines = RunLogged("WorldScript( GiveItem(0,\"no such item\") )");
    EXPECT_TRUE(player->GetReceivedItems().empty());
    EXPECT_TRUE(Sent(player).records.empty());
    EXPECT_EQ(lines.size(), 1u);
    // The old key is the quest item with number 7; erasing it leaves the potion among the received
    // items.
    Run("WorldScript( GiveItem(0,\"healing potion\") GiveQuestItem(0,\"old key\") )");
    ASSERT_EQ(player->GetReceivedItems().size(), 2u);
    EXPECT_TRUE(player->HasQuestItem(7));
    Run("WorldScript( EraseQuestItem(0,7) )");
    EXPECT_FALSE(player->HasQuestItem(7));
    EXPECT_EQ(player->GetReceivedItems().size(), 1u);
}

TEST_F(ScriptPartyCommandsTest, MoneyGrowsSaturatedAndThePartyIsTold) {
    CPlayer* player = PlayerZero();
    // The fraction is cut, not rounded: 25.7 gives 25.
    Run("WorldScript( GiveMoney(0,25.7) )");
    EXPECT_EQ(player->party.money, 25);
    EXPECT_FALSE(Sent(player).WithId(RecordItemsReceived).empty());
    // Five below the limit plus 100 would overflow, so the sum stops at 2147483647.
    player->party.money = std::numeric_limits<int32_t>::max() - 5;
    Run("WorldScript( GiveMoney(0,100) )");
    EXPECT_EQ(player->party.money, std::numeric_limits<int32_t>::max());
    // The amount is itself clamped to -2147483648 before it is added, and 2147483647 - 2147483648
    // = -1.
    Run("WorldScript( GiveMoney(0,-100000000000000000000) )");
    EXPECT_EQ(player->party.money, -1);
}

TEST_F(ScriptPartyCommandsTest, AUnitsQuestItemsComeAndGoFirstOneFirst) {
    CUnit* guard = MakeUnit("town_guard", {5.0f, 5.0f, 0.0f});
    ASSERT_TRUE(Compiles(Scripts(), "GlobalVars(u:object)"));
    Scripts().globals.objects[0].Assign(guard);
    const size_t before = guard->backpack.size();
    Run("WorldScript( GiveUnitQuestItem(u,\"old key\") GiveUnitQuestItem(u,\"old key\") "
        "GiveUnitQuestItem(u,\"healing potion\") )");
    ASSERT_EQ(guard->backpack.size(), before + 2) << "only quest items";
    // Both keys match number 7, so keeping the pointer to the later one tells which of them was
    // removed.
    CItem* second = guard->backpack.back();
    Run("WorldScript( RemoveQuestItem(u,7) )");
    ASSERT_EQ(guard->backpack.size(), before + 1);
    EXPECT_EQ(guard->backpack.back(), second);
}

TEST_F(ScriptPartyCommandsTest, ASpellGoesIntoAFreeSpellSlot) {
    CUnit* guard = MakeUnit("town_guard", {5.0f, 5.0f, 0.0f});
    ASSERT_TRUE(Compiles(Scripts(), "GlobalVars(u:object)"));
    Scripts().globals.objects[0].Assign(guard);
    // Counts the filled slots from 0 to 7, so the test need not know which slot a new spell takes
    // or how many spells the guard starts with.
    const auto spells = [&] {
        int count = 0;
        for (int32_t slot = 0; slot < 8; ++slot)
            count += guard->GetSpellItem(slot) != nullptr;
        return count;
    };
    const int before = spells();
    Run("WorldScript( GiveUnitSpell(u,\"firearrow\") )");
    EXPECT_EQ(spells(), before + 1);
    const std::vector<std::string> lines = RunLogged("WorldScript( GiveUnitSpell(u,\"no such spell\") )");
    EXPECT_EQ(spells(), before + 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("GiveUnitSpell: no spell \"no such spell\""), std::string::npos) << lines.back();
}

TEST_F(ScriptPartyCommandsTest, FixItemsRestoresEveryItemsCondition) {
    CItem* sword = MakeItem("sword.iron");
    // The test holds its own reference for as long as it reads the sword, and gives it back with
    // Release at the end.
    sword->refCount++;
    // The full condition must be above 1, or setting it to 1 would leave nothing to restore.
    ASSERT_GT(sword->wear.maxCondition, 1.0f);
    sword->wear.condition = 1.0f;
    Run("WorldScript( FixItems() )");
    EXPECT_EQ(sword->wear.condition, sword->wear.maxCondition);
    sword->Release();
}

// ---- Zones, units and object files ---------------------------------------------------------

TEST_F(ScriptPartyCommandsTest, UnitsAreAddedToTheZoneAndRemovedFromIt) {
    ASSERT_TRUE(Compiles(Scripts(), "GlobalVars(u:object, e:object)"));
    Run("WorldScript( AddUnitToServer(\"merc7\",\"townsman\",\"Tom\",20,20,0) )");
    CUnit* tom = dynamic_cast<CUnit*>(world.GetObjectByKey(NameToId("merc7")));
    ASSERT_NE(tom, nullptr);
    EXPECT_EQ(tom->GetPlayer(), nullptr);
    // One call fails on its place and the other on its prototype. Both use merc8, so a single
    // lookup shows that neither left a unit.
    const std::vector<std::string> lines =
        RunLogged("WorldScript( AddUnitToServer(\"merc8\",\"townsman\",\"Far\",5000,20,0) "
                  "AddUnitToServer(\"merc8\",\"nobody\",\"Who\",20,30,0) )");
    EXPECT_EQ(world.GetObjectByKey(NameToId("merc8")), nullptr);
    EXPECT_EQ(lines.size(), 2u);

    Scripts().globals.objects[0].Assign(tom);
    // e was never assigned, so the second call meets an empty object and must do nothing. The
    // global u reads as empty once its unit has left.
    Run("WorldScript( RemoveUnitFromServer(u) RemoveObjectFromServer(e) )");
    EXPECT_EQ(world.GetObjectByKey(NameToId("merc7")), nullptr);
    EXPECT_FALSE(Scripts().globals.objects[0]);
}

TEST_F(ScriptPartyCommandsTest, ARedeployedPartyGoesThroughTheRosterAndIsSentAgain) {
    CPlayer* player = PlayerZero();
    CHeroRoster& roster = GetCampaignProfile().roster;
    roster.Add("Hero");
    roster.loadedName = "Hero";
    roster.selectedName = "Hero";
    player->party.AddMember("merc1", "townsman", {});
    player->party.money = 12;
    // Player 3 was never added and is passed over. Player 0's party is stored under Hero and comes
    // back with the same content; a member or money counted twice on the way would fail the checks
    // below.
    Run("WorldScript( RedeployParty(3) RedeployParty(0) )");
    ASSERT_EQ(player->party.members.size(), 1u);
    EXPECT_EQ(player->party.members[0].unitKey, NameToId("merc1"));
    EXPECT_EQ(player->party.money, 12);
    EXPECT_EQ(roster.Find("Hero")->members.size(), 1u) << "stored on the way";
    EXPECT_EQ(Sent(player).WithId(RecordParty).size(), 1u);
    EXPECT_EQ(player->GetServerEnd()->viewPoint.x, -1313.0f);
}

class ScriptAddMobTest : public ScriptPartyCommandsTest {
protected:
    // WorkPath is a global, saved here so that tear-down can put it back. It is pointed at the
    // test's own folder, with the slash that the folder's path lacks.
    void SetUp() override {
        ScriptPartyCommandsTest::SetUp();
        savedWorkPath = WorkPath;
        WorkPath = folder.Path().string() + "/";
    }
    void TearDown() override {
        WorkPath = savedWorkPath;
        ScriptPartyCommandsTest::TearDown();
    }
    CTempDir folder;
    std::string savedWorkPath;
};

TEST_F(ScriptAddMobTest, AnObjectFileAddsItsObjectsToTheRunningZone) {
    const std::vector<SExtraMobUnit> units = {{7001, "grey_wolf", {20.0f, 20.0f, 0.0f}},
                                              {7002, "cave_bat", {24.0f, 20.0f, 0.0f}}};
    // The command gives a bare name, and the file is found under maps/ in the work folder.
    folder.WriteFile("maps/extra.mob", BuildExtraMobFile(units));
    Run("WorldScript( AddMob(\"extra.mob\") )");
    EXPECT_NE(world.GetObjectByKey(7001), nullptr);
    EXPECT_NE(world.GetObjectByKey(7002), nullptr);
    EXPECT_EQ(world.GetLoadedObjectFiles().back(), "extra.mob");
}

TEST_F(ScriptAddMobTest, AMissingDamagedOrUnsafeFileIsAConsoleErrorAndTheZoneStaysAsItWas) {
    // Seven bytes are cut from the end, so the unit 7001 described in the file must not appear in
    // the zone.
    std::vector<std::byte> damaged = BuildExtraMobFile({{7001, "grey_wolf", {20.0f, 20.0f, 0.0f}}});
    damaged.resize(damaged.size() - 7);
    folder.WriteFile("maps/damaged.mob", damaged);
    // This one is whole and really exists one level above maps/, so nothing but the rule on names
    // can turn it away.
    folder.WriteFile("outside.mob", BuildExtraMobFile({{7003, "grey_wolf", {20.0f, 20.0f, 0.0f}}}));
    struct SCase {
        const char* file;
        const char* message;
    };
    const SCase cases[] = {
        {"missing.mob", "\"missing.mob\" is missing"},
        {"damaged.mob", "\"damaged.mob\" is damaged"},
        {"../outside.mob", "\"../outside.mob\" is not a bare name"},
        {"sub/extra.mob", "is not a bare name"},
        {"c:extra.mob", "is not a bare name"},
    };
    const int32_t objects = world.GetMapObjectManager()->GetCount();
    // The files of the last two rows do not exist, yet the message is about their names: the name
    // is checked before the file is looked for.
    for (const SCase& row : cases) {
        const std::vector<std::string> lines = RunLogged(std::string("WorldScript( AddMob(\"") + row.file + "\") )");
        ASSERT_EQ(lines.size(), 1u) << row.file;
        EXPECT_NE(lines[0].find(row.message), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("AddMob: "), std::string::npos) << lines[0];
    }
    EXPECT_EQ(world.GetMapObjectManager()->GetCount(), objects);
    EXPECT_EQ(world.GetObjectByKey(7001), nullptr);
    EXPECT_EQ(world.GetObjectByKey(7003), nullptr);
    EXPECT_TRUE(world.GetLoadedObjectFiles().empty());
}

TEST_F(ScriptPartyCommandsTest, LeaveToZoneTakesOnlyABareNameOfTheZoneList) {
    CMapList& zones = GetMapList();
    // The zone list is shared by the whole process, so it is copied here and put back on the last
    // line. An ASSERT added in between would return before that; the checks here are EXPECTs.
    const CMapList saved = zones;
    zones.zones.push_back(SZoneRecord{});
    zones.zones.back().name = "gz2";
    CPlayer* player = PlayerZero();
    const std::vector<std::string> lines =
        RunLogged("WorldScript( LeaveToZone(0,\"../gz2\",1) LeaveToZone(0,\"gz9\",1) LeaveToZone(0,\"gz2\",1) )");
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(player->party.zoneName, "gz2");
    EXPECT_EQ(player->party.entrance, 1);
    EXPECT_EQ(player->GetServerEnd()->GetLinkState(), CPlayerServer::kStateClosed) << "the change went through";
    zones = saved;
}

TEST_F(ScriptPartyCommandsTest, EventsAndMusicReachThePlayersLinks) {
    CPlayer* player = PlayerZero();
    // Player 6 was never added, so its music goes nowhere and battle is the single music record.
    // The leading 3 of the two event commands does not keep them from player 0, and the 9.7
    // arrives as 9.
    Run("WorldScript( SendEvent(3,9.7) SendStringEvent(3,\"open map\") PlayMusic(0,\"battle\") "
        "PlayMusic(6,\"calm\") )");
    const SServerRecords sent = Sent(player);
    const auto values = sent.WithId(RecordPlayerValue);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->ints[0], 9);
    const auto commands = sent.WithId(RecordInterfaceCommand);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]->text, "open map");
    const auto music = sent.WithId(RecordZoneMusic);
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(music[0]->text, "battle");
}

} // namespace
