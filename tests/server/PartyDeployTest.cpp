/*
 * Tests how the world server turns a player's party records into units in a zone and back, and
 * what changes the party in between: experience, mercenary values, briefing rewards and party
 * items. A party member keeps items of its own; deploying makes a unit with world copies that
 * point back to them by key, and withdrawing brings the unit's state back into the record. A
 * typical deployment test sets the entrance with ArriveAt, adds members, deploys, and finds the
 * units by the key made from their object names. The zone list and the quest database are global,
 * so the fixture clears them before and after each test.
 */
#include "core/NamedValues.h"
#include "items/ItemKinds.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/QuestDatabase.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "world/MapObjectServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A server world on the flat zone in a live game zone, single play, with
// player 0 whose party the tests fill.
class PartyDeployTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        GetMapList().Clear();
        GetQuestDatabase().Clear();
        // DeployParty acts only in a live game or brief zone, so kind and live flag must both be
        // set or the tests below would find no units.
        world.zoneKind = ZoneKindGame;
        world.zoneLive = 1;
        world.networkGameOverride = false;
        player = world.AddPlayer(0);
        ASSERT_NE(player, nullptr);
        ASSERT_NE(player->GetServerEnd(), nullptr);
    }
    void TearDown() override {
        GetMapList().Clear();
        GetQuestDatabase().Clear();
        UnitServerTest::TearDown();
    }

    // A zone "testzone" in the zone list whose entrance 0 deploys at the
    // point facing along +x (identity orientation), the party headed there.
    void ArriveAt(const CVector3& point) {
        SZoneRecord zone;
        zone.name = "testzone";
        CZoneExit exit;
        // A box of 2 by 2 around the point, so that its middle is the point itself: for x = 40 it
        // runs from 39 to 41. The deploy angle of 0 turns the party, while the view angle is meant
        // for the camera.
        exit.deployX1 = point.x - 1.0f;
        exit.deployX2 = point.x + 1.0f;
        exit.deployY1 = point.y - 1.0f;
        exit.deployY2 = point.y + 1.0f;
        exit.viewAngle = 0.5f;
        exit.hasDeployAngle = 1;
        exit.deployAngle = 0.0f;
        exit.target = "elsewhere";
        zone.exits.push_back(exit);
        GetMapList().zones.push_back(zone);
        player->party.zoneName = "testzone";
        player->party.entrance = 0;
    }
    CPartyMember& AddMember(const std::string& objectName, const std::string& prototype = "Aldren") {
        return *player->party.AddMember(objectName, prototype, objectName + " shown");
    }
    // The unit's key is derived from the member's object name. A null result is how the tests see
    // that a member has no unit in the world.
    CUnit* UnitOf(const std::string& objectName) { return ToUnit(world.GetUnitById(NameToId(objectName))); }
    SServerRecords Sent() { return ParseOutgoing(*player->GetServerEnd()); }

    CPlayer* player = nullptr;
};

// ---- Placement ------------------------------------------------------------------------

TEST(PartyLineTest, MembersStandInALineBehindTheFirst) {
    const CQuaternion identity;
    // A turn about z by an angle has w = cos(angle / 2) and z = sin(angle / 2), so pi/4 here means
    // a heading of pi/2.
    const CQuaternion north{std::cos(kPi / 4.0f), 0.0f, 0.0f, std::sin(kPi / 4.0f)};
    const CQuaternion south{std::cos(kPi / 4.0f), 0.0f, 0.0f, -std::sin(kPi / 4.0f)};
    // An axis too short to name a turn counts as no turn.
    const CQuaternion degenerate{1.0f, 0.0f, 0.0f, 1e-5f};
    // Each place in the line lies 1.2 further back, against the heading: index 2 at heading 0
    // stands at 10 - 2 * 1.2 = 7.6 in x, and index 1 at heading pi/2 stands at 10 - 1.2 = 8.8 in
    // y.
    const struct {
        const char* name;
        CQuaternion orientation;
        int32_t index;
        float x;
        float y;
    } rows[] = {
        {"first stands at the point", identity, 0, 10.0f, 10.0f},
        {"heading 0, second", identity, 1, 8.8f, 10.0f},
        {"heading 0, third", identity, 2, 7.6f, 10.0f},
        {"heading pi/2, second is below", north, 1, 10.0f, 8.8f},
        {"heading -pi/2, second is above", south, 1, 10.0f, 11.2f},
        {"degenerate axis", degenerate, 1, 8.8f, 10.0f},
    };
    for (const auto& row : rows) {
        const CVector3 at = CWorldServer::PartyLinePosition({10.0f, 10.0f, 3.0f}, row.orientation, row.index);
        EXPECT_NEAR(at.x, row.x, 1e-4f) << row.name;
        EXPECT_NEAR(at.y, row.y, 1e-4f) << row.name;
        EXPECT_EQ(at.z, 3.0f) << row.name;
    }
}

TEST(PartyLineTest, SpecialStartOnlyNearTheFirstZonesStart) {
    // The squared distance to (54, 138, 0) must be below 300. The first row gives 6 * 6 + 2 * 2 =
    // 40; the height of 18 alone gives 324. The zone only has to begin with "zone1", in either
    // case, and "zon" is too short for that.
    const struct {
        const char* zone;
        CVector3 position;
        bool special;
    } rows[] = {
        {"zone1", {60.0f, 140.0f, 0.0f}, true},
        {"ZONE1_village", {60.0f, 140.0f, 0.0f}, true},
        // 26 x 26 + 2 x 2 is not below 300.
        {"zone1", {80.0f, 140.0f, 0.0f}, false},
        // Height counts too.
        {"zone1", {54.0f, 138.0f, 18.0f}, false},
        {"zone2", {60.0f, 140.0f, 0.0f}, false},
        {"zon", {60.0f, 140.0f, 0.0f}, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CWorldServer::IsSpecialStart(row.zone, row.position), row.special)
            << row.zone << " " << row.position.x;
}

TEST_F(PartyDeployTest, PartyScriptsCompileInTheZoneScript) {
    // The calls follow each other without a separator, one AddObject for each key in the order
    // given; the special start adds the hero's animation after them, inside the same WorldScript.
    EXPECT_EQ(CWorldServer::PartyScriptText({7, 8}, false),
              "WorldScript(AddObject( Heroes, GetObjectByID( \"7\" ) )AddObject( Heroes, GetObjectByID( \"8\" ) ))");
    EXPECT_EQ(CWorldServer::PartyScriptText({7}, true), "WorldScript(AddObject( Heroes, GetObjectByID( \"7\" ) )"
                                                        "PlayAnimation(GetObjectByName( \"hero\" ),\"uspecial25\"))");
    // A zone's scripts declare the heroes' group; the party's lines run in that runtime.
    ASSERT_EQ(world.GetZoneScript().Load("GlobalVars(Heroes:group)"), 1);
    for (bool special : {false, true})
        EXPECT_EQ(world.GetZoneScript().Load(CWorldServer::PartyScriptText({7, 8}, special)), 1)
            << world.GetZoneScript().GetError().message;
}

TEST_F(PartyDeployTest, ThreeMembersDeployInALineWithCopiesOfTheirItems) {
    ArriveAt({40.0f, 40.0f, 0.0f});
    for (const char* name : {"hero", "second", "third"})
        AddMember(name);
    // Setting up the player may have queued records already; they are dropped so that the view
    // point counted below comes from the deployment.
    ForgetRecords(player);
    // An odd value on purpose: finding it in lastGameTimeTick at the end shows that deploying
    // stamps the player with the current tick.
    world.tickCounter = 77;

    world.DeployParty(player, nullptr, false);

    // The line runs back from the entrance along x in steps of 1.2: 40, 40 - 1.2 and 40 - 2.4.
    const float expectedX[] = {40.0f, 38.8f, 37.6f};
    const char* names[] = {"hero", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        CUnit* unit = UnitOf(names[i]);
        ASSERT_NE(unit, nullptr) << names[i];
        // The free-cell search moves a member by at most a cell or two.
        EXPECT_NEAR(unit->localPosition.x, expectedX[i], 1.0f) << names[i];
        EXPECT_NEAR(unit->localPosition.y, 40.0f, 1.0f) << names[i];
        EXPECT_EQ(unit->GetPlayer(), player);
        EXPECT_EQ(unit->unitName, std::string(names[i]) + " shown");
        ASSERT_NE(Half(unit).ai.FindPlayerMotivation(), nullptr);
        // Exactly one motivation, the player's: a deployed unit must not keep another beside it.
        EXPECT_EQ(Half(unit).ai.GetMotivations().size(), 1u);
    }
    EXPECT_EQ(UnitOf("hero")->localPosition.x, 40.0f) << "the first cell is free";

    // Each unit item is a world copy that points back at its member item.
    const CPartyMember& hero = player->party.members[0];
    CUnit* heroUnit = UnitOf("hero");
    ASSERT_FALSE(hero.weapons.empty());
    CItem* weapon = heroUnit->GetWeapon(0);
    ASSERT_NE(weapon, nullptr);
    EXPECT_NE(weapon, hero.weapons[0]);
    EXPECT_EQ(weapon->GetOwner(), world.GetItemManager());
    ASSERT_TRUE(weapon->ownerRef.has_value());
    EXPECT_EQ(weapon->ownerRef->partyItemKey, hero.weapons[0]->GetKey());
    // Counted over all the positions and compared with the record, so that a piece lost on the way
    // to the unit would show.
    size_t worn = 0;
    for (int32_t position = 0; position < CUnit::kArmorPositions; ++position)
        if (CItem* piece = heroUnit->GetArmor(position)) {
            ++worn;
            ASSERT_TRUE(piece->ownerRef.has_value());
        }
    EXPECT_EQ(worn, hero.armor.size());
    ASSERT_NE(heroUnit->GetSpellItem(0), nullptr);
    EXPECT_EQ(heroUnit->GetSpellItem(0)->ownerRef->partyItemKey, hero.spellItems[0]->GetKey());

    // The client's camera goes to the deploy point with the exit's view angle.
    const SServerRecords records = Sent();
    const auto views = records.WithId(RecordViewPoint);
    // One view point for the whole party, not one for each member.
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->floats[0], 40.0f);
    EXPECT_EQ(views[0]->floats[1], 40.0f);
    EXPECT_EQ(player->lastGameTimeTick, 77);
}

TEST_F(PartyDeployTest, AnUnknownZoneDeploysAtTheMapCentreAndAFallenHerosViewStays) {
    AddMember("hero");
    player->party.zoneName = "nowhere";
    // This view height marks a hero who has died. Deploying must then leave the camera alone,
    // hence no view point record at the end.
    player->GetServerEnd()->viewPoint.z = CPlayerServer::kHeroDiedViewHeight;
    ForgetRecords(player);

    world.DeployParty(player, nullptr, false);

    CUnit* unit = UnitOf("hero");
    ASSERT_NE(unit, nullptr);
    // The map's size is in cells, and a quarter of the cell count is the middle in world units:
    // 256 cells would put the centre at 64.
    const float centreX = static_cast<float>(world.GetAIMap().GetWidth()) * 0.25f;
    const float centreY = static_cast<float>(world.GetAIMap().GetHeight()) * 0.25f;
    EXPECT_EQ(unit->localPosition.x, centreX);
    EXPECT_EQ(unit->localPosition.y, centreY);
    EXPECT_TRUE(Sent().WithId(RecordViewPoint).empty());
}

TEST_F(PartyDeployTest, NothingIsDeployedOutsideALiveGameOrBriefZone) {
    AddMember("hero");
    // The zone is still live in this loop, so the kind alone stops the deployment; after it the
    // kind is right and the live flag is off.
    for (int32_t kind : {ZoneKindMainMenu, ZoneKindEdge}) {
        world.zoneKind = kind;
        world.DeployParty(player, nullptr, false);
        EXPECT_EQ(UnitOf("hero"), nullptr) << kind;
    }
    world.zoneKind = ZoneKindGame;
    world.zoneLive = 0;
    world.DeployParty(player, nullptr, false);
    EXPECT_EQ(UnitOf("hero"), nullptr);
}

TEST_F(PartyDeployTest, HumanoidsGetTheirHairPart) {
    auto& prototypes = GetUnitDatabase().prototypes;
    // Writes to the global prototype database, setting every prototype of that name. A head number
    // of 3 becomes the part "hr.03", and -1 means no hair part.
    const auto set = [&](const char* name, int32_t hair) {
        for (SUnitPrototype& prototype : prototypes)
            if (prototype.name == name)
                prototype.headNumber = hair;
    };
    set("Aldren", 3);
    set("town_guard", -1);
    const struct {
        const char* prototype;
        bool humanoid;
        const char* hair;
    } rows[] = {
        {"Aldren", true, "hr.03"},
        {"town_guard", true, nullptr},
        {"grey_wolf", false, nullptr},
    };
    for (const auto& row : rows) {
        CParty party;
        CPartyMember* member = party.AddMember(std::string("m_") + row.prototype, row.prototype, "m");
        // Created without a player and without saved placements, straight from the member records,
        // so neither a zone entry nor an entrance is needed.
        world.CreatePartyUnits(nullptr, party.members, {30.0f, 30.0f, 0.0f}, CQuaternion{}, nullptr);
        CUnit* unit = ToUnit(world.GetUnitById(member->unitKey));
        ASSERT_NE(unit, nullptr) << row.prototype;
        const std::vector<std::string>& parts = unit->GetServerSpecific()->texts;
        if (!row.humanoid) {
            EXPECT_TRUE(parts.empty()) << row.prototype;
        } else {
            // Hair is the only difference: 15 parts without it and 16 with it. Head first and
            // "rl3" last hold in both cases, so the hair part must be placed somewhere between
            // them.
            EXPECT_EQ(parts.size(), row.hair ? 16u : 15u) << row.prototype;
            EXPECT_EQ(parts.front(), "hd");
            EXPECT_EQ(parts.back(), "rl3");
            const bool hasHair = std::find(parts.begin(), parts.end(), row.hair ? row.hair : "") != parts.end();
            EXPECT_EQ(hasHair, row.hair != nullptr) << row.prototype;
            // Counts by prefix, so that a second hair part under another number would be noticed
            // as well.
            EXPECT_EQ(std::count_if(parts.begin(), parts.end(),
                                    [](const std::string& part) { return part.rfind("hr", 0) == 0; }),
                      row.hair ? 1 : 0);
        }
        world.DeleteObject(member->unitKey);
    }
}

TEST_F(PartyDeployTest, CreateUnitFromPrototypeMakesAUnitWithoutPlayerUnderTheKey) {
    // The caller chooses the key; it is not derived from the name "Bob" as it is for party
    // members.
    world.CreateUnitFromPrototype(4242, "townsman", "Bob", {20.0f, 20.0f, 0.0f});
    CUnit* unit = ToUnit(world.GetUnitById(4242));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetPlayer(), nullptr);
    EXPECT_EQ(unit->unitName, "Bob");
    EXPECT_NEAR(unit->localPosition.x, 20.0f, 1.0f);
}

// ---- Withdrawal -------------------------------------------------------------------------

TEST_F(PartyDeployTest, SinglePlayDropsAFallenMemberANetworkGameKeepsItWithTheCorpsesItems) {
    for (bool network : {false, true}) {
        SCOPED_TRACE(network ? "network" : "single play");
        world.networkGameOverride = network;
        // The rounds share one player, so the members left by the single play round must go before
        // the network round adds its own.
        player->party.Clear(true, false);
        ArriveAt({40.0f, 40.0f, 0.0f});
        AddMember("hero");
        AddMember("fallen");
        world.DeployParty(player, nullptr, false);
        CUnit* hero = UnitOf("hero");
        CUnit* fallen = UnitOf("fallen");
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(fallen, nullptr);
        // The fallen member picked up an axe before it died.
        while (fallen->GetWeapon(0)) {
            CItem* old = fallen->GetWeapon(0);
            // Removing the weapon may drop the unit's hold on it, so a reference is taken first to
            // keep the pointer valid until the Release below. Slot 0 is read afresh on each pass
            // until it is empty.
            ++old->refCount;
            fallen->RemoveWeapon(0);
            old->Release();
        }
        fallen->AddWeapon(MakeItem("axe.iron"));
        fallen->SetDead(1);
        // Hurts the hero just before the withdrawal. The check below that the maximum is above 1
        // proves that the healing really changed something.
        Half(hero).stats.bodyParts[1].health = 1.0f;

        world.WithdrawParty(player, nullptr);

        EXPECT_EQ(UnitOf("hero"), nullptr) << "a living unit leaves the world";
        ASSERT_EQ(UnitOf("fallen"), fallen) << "the corpse stays";
        // Index 0 is the hero in both modes, since the fallen member was added second and is
        // either dropped or kept behind it.
        const CPartyMember& stored = player->party.members[0];
        EXPECT_EQ(stored.unitKey, NameToId("hero"));
        EXPECT_EQ(stored.stats.bodyParts[1].health, stored.stats.bodyParts[1].maxHealth) << "healed on the way out";
        EXPECT_GT(stored.stats.bodyParts[1].maxHealth, 1.0f);
        if (!network) {
            EXPECT_EQ(player->party.members.size(), 1u);
        } else {
            ASSERT_EQ(player->party.members.size(), 2u);
            EXPECT_EQ(fallen->GetPlayer(), nullptr) << "a stored corpse leaves its player";
            const CPartyMember& kept = player->party.members[1];
            ASSERT_EQ(kept.weapons.size(), 1u);
            EXPECT_EQ(kept.weapons[0]->GetOwner(), player->party.GetItemManager());
            EXPECT_EQ(kept.weapons[0]->GetWeaponClass(), 1) << "the axe";
        }
        // The corpse is still in the world under the key of "fallen", and the next round deploys a
        // member of that name again.
        world.DeleteObject(NameToId("fallen"));
    }
}

TEST_F(PartyDeployTest, SavedPlacementsBringTheUnitsBackWhereTheyStood) {
    ArriveAt({40.0f, 40.0f, 0.0f});
    AddMember("hero");
    world.DeployParty(player, nullptr, false);
    CUnit* hero = UnitOf("hero");
    ASSERT_NE(hero, nullptr);
    // Well away from the entrance at (40, 40), so the position after the second deployment tells
    // whether the saved place or the entrance was used.
    PlaceUnit(hero, {50.0f, 60.0f, 0.0f});
    hero->SetPostures(1, 1);

    CWorldServer::SavedPlacements saved;
    // With a list to fill, withdrawing notes the key, position and pose of the unit; the pose also
    // goes into the member record.
    world.WithdrawParty(player, &saved);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].unitKey, NameToId("hero"));
    EXPECT_EQ(saved[0].position.x, 50.0f);
    EXPECT_EQ(saved[0].pose, 1);
    EXPECT_EQ(player->party.members[0].pose, 1);

    // Deploying uses the placements up: the list is empty afterwards and cannot place the same
    // units a second time.
    world.DeployParty(player, &saved, false);
    hero = UnitOf("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_NEAR(hero->localPosition.x, 50.0f, 1.0f);
    EXPECT_NEAR(hero->localPosition.y, 60.0f, 1.0f);
    EXPECT_EQ(hero->posture, 1) << "a passable place takes the saved pose whole";
    EXPECT_TRUE(saved.empty());
}

TEST_F(PartyDeployTest, RefreshKeepsTheUnitsAndPointsTheirItemsAtTheNewCopies) {
    ArriveAt({40.0f, 40.0f, 0.0f});
    AddMember("hero");
    world.DeployParty(player, nullptr, false);
    CUnit* hero = UnitOf("hero");
    ASSERT_NE(hero, nullptr);
    std::vector<CBaseObject*> gift{MakeItem("healing potion")};
    ++gift[0]->refCount;
    player->GiveItems(gift);

    world.RefreshPartyFromUnits(player);

    EXPECT_EQ(UnitOf("hero"), hero);
    EXPECT_EQ(player->GetReceivedItems().size(), 1u) << "the received list stays";
    // The potion was given to the player and not to the party, yet after the refresh the party's
    // stock holds one item too.
    EXPECT_EQ(player->party.items.size(), 1u);
    const CPartyMember& member = player->party.members[0];
    ASSERT_EQ(member.weapons.size(), 1u);
    ASSERT_TRUE(hero->GetWeapon(0)->ownerRef.has_value());
    // The refresh gives the member new item copies, so the unit's weapon must carry the key of the
    // new one; with the old key it could no longer be matched to its record.
    EXPECT_EQ(hero->GetWeapon(0)->ownerRef->partyItemKey, member.weapons[0]->GetKey());
}

// ---- Experience -------------------------------------------------------------------------

TEST_F(PartyDeployTest, ExperienceOfAPlayerIsSharedByItsLivingPeopleAndTheirRecords) {
    ArriveAt({40.0f, 40.0f, 0.0f});
    AddMember("hero");
    AddMember("second");
    world.DeployParty(player, nullptr, false);
    // Takes the expected share directly through GrantExperience, with the hero's own stats, so the
    // test compares results without repeating the rules of gaining experience.
    CUnit* twin = MakeUnit("Aldren", {80.0f, 80.0f, 0.0f}, 5);
    Half(twin).stats = Half(UnitOf("hero")).stats;
    // A copy taken before the award, to be raised by the same share as the stored record.
    CUnitStats recordTwin = player->party.members[0].stats;
    ForgetRecords(player);

    world.GiveExperience(player, 100.0f);

    Half(twin).GrantExperience(50.0f);
    recordTwin.AddExperience(50.0f);
    EXPECT_FLOAT_EQ(Half(UnitOf("hero")).stats.experience, Half(twin).stats.experience);
    EXPECT_FLOAT_EQ(player->party.members[0].stats.experience, recordTwin.experience);
    const SServerRecords records = Sent();
    const auto sent = records.WithId(RecordExperienceAll);
    // A single record carries the share of one member, 100 / 2 = 50, and not the total.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->floats[0], 50.0f);

    // Nobody alive: nothing is given or sent.
    UnitOf("hero")->SetDead(1);
    UnitOf("second")->SetDead(1);
    ForgetRecords(player);
    world.GiveExperience(player, 100.0f);
    EXPECT_TRUE(Sent().WithId(RecordExperienceAll).empty());
}

TEST_F(PartyDeployTest, ExperienceWithoutAPlayerIsWeightedByTheSquareRootOfEachHerosExperience) {
    // For 9 and 16 the roots are 3 and 4 and their sum is 7, so 100 is split into about 42.86 and
    // 57.14. With no experience at all the raised sum keeps the division defined, and both get 0.
    const struct {
        const char* name;
        float first;
        float second;
        float firstShare;
        float secondShare;
    } rows[] = {
        {"9 and 16", 9.0f, 16.0f, 100.0f * 3.0f / 7.0f, 100.0f * 4.0f / 7.0f},
        // The sum is raised to 0.01 and both weights are 0.
        {"nothing yet", 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<CUnit*> heroes;
        std::vector<CPlayer*> players;
        std::vector<CUnitStats> expected;
        for (int i = 0; i < 2; ++i) {
            // Numbers 1 and 2, because the fixture has already added player 0, who has no party
            // members in this test.
            CPlayer* owner = world.AddPlayer(i + 1);
            ASSERT_NE(owner->GetServerEnd(), nullptr);
            owner->party.Clear(true, false);
            CParty& party = owner->party;
            party.AddMember("solo" + std::to_string(i), "Aldren", "solo");
            world.CreatePartyUnits(owner, party.members, {20.0f + 20.0f * static_cast<float>(i), 20.0f, 0.0f},
                                   CQuaternion{}, nullptr);
            CUnit* hero = ToUnit(world.GetUnitById(party.members[0].unitKey));
            ASSERT_NE(hero, nullptr);
            Half(hero).stats.experience = i == 0 ? row.first : row.second;
            Half(hero).stats.experienceDebt = 0.0f;
            heroes.push_back(hero);
            players.push_back(owner);
            // The copy must be taken before GiveExperience changes the record; the share worked
            // out by hand is added to it here.
            expected.push_back(party.members[0].stats);
            expected.back().AddExperience(i == 0 ? row.firstShare : row.secondShare);
        }
        for (CPlayer* owner : world.CollectPlayers())
            ForgetRecords(owner);

        world.GiveExperience(nullptr, 100.0f);

        const float shares[] = {row.firstShare, row.secondShare};
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(players[i]->party.members[0].stats.experience, expected[i].experience, 1e-3f);
            const SServerRecords parsed = ParseOutgoing(*players[i]->GetServerEnd());
            const auto records = parsed.WithId(RecordExperienceOne);
            // One record for each hero, in the order the heroes were made, on each player's link
            // and not just on the owner's.
            ASSERT_EQ(records.size(), 2u) << "every link hears of every share";
            for (size_t j = 0; j < 2; ++j) {
                EXPECT_EQ(records[j]->ints[0], heroes[j]->GetKey());
                // The share is sent as a whole number with its fraction cut off: 42.86 arrives as
                // 42 and 57.14 as 57.
                EXPECT_EQ(records[j]->ints[1], static_cast<int32_t>(shares[j]));
            }
        }
        // Player 0 has no member standing: it takes no share but is told.
        EXPECT_EQ(Sent().WithId(RecordExperienceOne).size(), 2u);
        for (CUnit* hero : heroes)
            world.DeleteObject(hero->GetKey());
    }
}

// ---- Mercenaries ------------------------------------------------------------------------

std::string MercValue(const char* kind, int32_t h) {
    // For kind "n1" and number 3 this gives "b.merc3.n1_3"; the number appears twice.
    return "b.merc" + std::to_string(h) + "." + kind + "_" + std::to_string(h);
}

TEST_F(PartyDeployTest, MercenaryValuesFollowTheTable) {
    // Mercenary 3 lives in "bz2g".
    constexpr int32_t h = 3;
    struct SRow {
        const char* name;
        bool inParty;
        const char* zone;
        float n10;
        float a;
        float n8;
        int32_t othersStanding;
        // Afterwards: n1, n2, n3, n8, n9, n10, n11, amerc (5 marks a value left alone).
        float expected[8];
    };
    // Each row is one state of the table. With the hero and two others standing the party is full
    // and n9 is set; with one other there is room and n1 is set. A second hiring, amerc 2, sets n3
    // instead of n1. Home is matched without regard to case, as "BZ2G" shows.
    const SRow rows[] = {
        {"in party at home", true, "BZ2G", 0, 0, 1, 0, {0, 1, 0, 0, 0, 0, 0, 0}},
        {"in party elsewhere", true, "bz9k", 0, 0, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"in party, sent away", true, "bz2g", 1, 1, 1, 0, {0, 0, 0, 0, 0, 1, 0, 1}},
        {"gone from the party", false, "bz2g", 1, 1, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"hired and offered", false, "bz2g", 0, 1, 1, 0, {0, 0, 0, 1, 0, 0, 0, 1}},
        {"hired, party full", false, "bz2g", 0, 1, 0, 2, {0, 0, 0, 0, 1, 0, 0, 1}},
        {"hired once, room", false, "bz2g", 0, 1, 0, 1, {1, 0, 0, 0, 0, 0, 0, 1}},
        {"hired again, room", false, "bz2g", 0, 2, 0, 0, {0, 0, 1, 0, 0, 0, 0, 2}},
        {"never hired", false, "bz2g", 0, 0, 0, 0, {5, 5, 5, 0, 5, 0, 1, 0}},
        {"never hired, offered", false, "bz2g", 0, 0, 1, 0, {5, 5, 5, 1, 5, 0, 0, 0}},
    };
    const char* kinds[] = {"n1", "n2", "n3", "n8", "n9", "n10", "n11"};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The units of the row before are still in the world and would count as standing, so they
        // go before the party is filled anew.
        for (const char* name : {"hero", "other1", "other2"})
            world.DeleteObject(NameToId(name));
        player->party.Clear(true, false);
        AddMember("hero");
        for (int32_t i = 0; i < row.othersStanding; ++i)
            AddMember("other" + std::to_string(i + 1));
        world.CreatePartyUnits(player, player->party.members, {40.0f, 40.0f, 0.0f}, CQuaternion{}, nullptr);
        // The mercenary is a record only: it does not count among those standing.
        if (row.inParty)
            AddMember("merc3");
        CNamedValues& values = player->party.values;
        // Preset to 5, a value the table never writes, to tell "set to 0" from "not touched". The
        // 7 in n11 serves the same purpose, but every row must overwrite it.
        for (const char* kind : {"n1", "n2", "n3", "n9"})
            values.Set(MercValue(kind, h), 5.0f);
        values.Set(MercValue("n10", h), row.n10);
        values.Set(MercValue("n8", h), row.n8);
        values.Set(MercValue("n11", h), 7.0f);
        values.Set("amerc_3", row.a);

        world.UpdateMercenaryValues(*player, row.zone);

        for (size_t k = 0; k < 7; ++k)
            EXPECT_EQ(values.Get(MercValue(kinds[k], h)), row.expected[k]) << kinds[k];
        EXPECT_EQ(values.Get("amerc_3"), row.expected[7]) << "amerc";
    }
}

TEST_F(PartyDeployTest, MercenaryBriefingsHireAndDismiss) {
    const int32_t merc = NameToId("merc3");
    // n1 and n3 hire, n2 and n10 dismiss. After n2 the unit stays in the world, after n10 it is
    // deleted. The last row names mercenary 4 and must leave mercenary 3 alone.
    const struct {
        const char* briefing;
        bool inPartyBefore;
        bool inPartyAfter;
        bool unitStays;
        float amerc;
    } rows[] = {
        {"b.merc3.n1_3", false, true, true, 2.0f},  {"B.MERC3.N3_3", false, true, true, 2.0f},
        {"b.merc3.n2_3", true, false, true, 0.0f},  {"b.merc3.n10_3", true, false, false, 0.0f},
        {"b.merc4.n8_4", false, false, true, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.briefing);
        world.DeleteObject(merc);
        player->party.Clear(true, false);
        AddMember("hero");
        if (row.inPartyBefore)
            AddMember("merc3", "town_guard");
        // The unit stands in the world under the mercenary's key whether or not it is in the
        // party; on hiring, the new member takes its prototype from here.
        CUnit* unit = MakeUnit("town_guard", {60.0f, 60.0f, 0.0f}, 0, merc);
        ASSERT_NE(unit, nullptr);
        // Set beforehand so that the 0 expected after a hiring can only come from the table being
        // run again with the mercenary in the party.
        player->party.values.Set(MercValue("n1", 3), 1.0f);

        world.ApplyMercenaryBriefing(player, row.briefing);

        const CPartyMember* member = player->party.FindMember(merc);
        EXPECT_EQ(member != nullptr, row.inPartyAfter);
        if (member && !row.inPartyBefore) {
            EXPECT_EQ(member->prototypeName, "town_guard") << "the standing unit's prototype";
            EXPECT_EQ(member->objectName, "merc3");
        }
        EXPECT_EQ(world.GetUnitById(merc) != nullptr, row.unitStays);
        EXPECT_EQ(player->party.values.Get("amerc_3"), row.amerc);
        if (row.inPartyAfter) {
            EXPECT_EQ(player->party.values.Get(MercValue("n1", 3)), 0.0f) << "the table ran with the new party";
        }
    }
}

// ---- Briefing results ---------------------------------------------------------------------

TEST(BriefingScriptTest, OnlyPlainNamesReachTheScript) {
    EXPECT_EQ(CWorldServer::BriefingScriptText(2, "b.merc3.n1_3"),
              "WorldScript( GSSetVar( 2,\"b.merc3.n1_3\",2 ) #OnBriefingComplete( 2, \"b.merc3.n1_3\" ) )");
    // The name goes into the script between quotes, so a quote would end the string early and the
    // rest would be read as script. Such a name is not escaped: the whole text comes back empty.
    // The last one holds bytes outside ASCII.
    for (const char* name : {"", "a\"b", "a b", "x) Kill(", "a/b", "a\nb", "caf\xc3\xa9"})
        EXPECT_EQ(CWorldServer::BriefingScriptText(2, name), "") << name;
}

TEST_F(PartyDeployTest, TheBriefingLineCompilesWhereTheZoneDeclaresItsScript) {
    // The zone's own script file is the first text of its runtime.
    world.ResetScripts();
    CScript& script = world.GetZoneScript();
    // The script must be declared before the briefing line is loaded into the same runtime,
    // because the line calls it by name.
    ASSERT_EQ(script.Load("Script #OnBriefingComplete( player:float, name:string ) (if(IsNight()) then())"), 1)
        << script.GetError().message;
    EXPECT_EQ(script.Load(CWorldServer::BriefingScriptText(0, "b.brief.done")), 1) << script.GetError().message;
}

class BriefingRewardTest : public PartyDeployTest {
protected:
    void SetUp() override {
        PartyDeployTest::SetUp();
        CBriefingRecord record;
        // Only the last piece of a briefing's name is looked up: "b.brief.done" leads to this
        // record.
        record.name = "done";
        record.experience = 30.0f;
        record.money = 12.7f;
        record.giveItems = {"healing potion", "no such thing"};
        record.removeItems = {"old key"};
        record.giveQuests = {"q.given"};
        record.completeQuests = {"q.done"};
        record.availableZones = {"z.open"};
        record.completeZones = {"z.done"};
        ASSERT_TRUE(GetQuestDatabase().AddBriefing(record));
        ArriveAt({40.0f, 40.0f, 0.0f});
        AddMember("hero");
        // Experience goes to living units only, so the hero has to be deployed before a briefing
        // can pay any.
        world.DeployParty(player, nullptr, false);
        std::vector<CBaseObject*> key{MakeItem("old key")};
        ++key[0]->refCount;
        player->GiveItems(key);
        player->party.money = 5;
        // Starting values for the two rules on states: q.done is to rise from 1 to 2, while z.open
        // already stands above the 1 that opening a zone would give and must stay at 3.
        player->party.values.Set("q.done", 1.0f);
        player->party.values.Set("z.open", 3.0f);
    }
    bool Logged(const std::string& line) const {
        return std::any_of(log.received.begin(), log.received.end(),
                           [&](const std::string& text) { return text.find(line) != std::string::npos; });
    }
    CLogCapture log;
};

TEST_F(BriefingRewardTest, ACompletedBriefingPaysItsRewards) {
    const float experienceBefore = Half(UnitOf("hero")).stats.experience;
    world.OnBriefingComplete(0, "b.brief.done");

    EXPECT_GT(Half(UnitOf("hero")).stats.experience, experienceBefore);
    // 5 in hand and 12.7 from the briefing make 17: the fraction is dropped.
    EXPECT_EQ(player->party.money, 17);
    ASSERT_EQ(player->GetReceivedItems().size(), 1u) << "the key went, the potion came, the unknown text made nothing";
    EXPECT_EQ(player->GetReceivedItems()[0]->GetClassId(), EClassId::ItemQuick);
    const CNamedValues& values = player->party.values;
    EXPECT_EQ(values.Get("q.given"), 1.0f);
    EXPECT_EQ(values.Get("q.done"), 2.0f);
    EXPECT_EQ(values.Get("z.open"), 3.0f) << "raised, never lowered";
    EXPECT_EQ(values.Get("z.done"), 2.0f);
    // The script line fails to compile here, but the rewards are paid all the same: the two do not
    // depend on each other.
    EXPECT_TRUE(Logged("Briefing script not compiled")) << "the zone declares no OnBriefingComplete";
}

TEST_F(BriefingRewardTest, ANameThatFailsTheCharacterCheckWritesNoScriptLine) {
    // The quote and the brackets fail the character check, so no line is handed to the script at
    // all, and the last piece of the name, "done" with the rest attached, matches no record.
    world.OnBriefingComplete(0, "b.brief.done\" ) Kill( 1");
    EXPECT_TRUE(Logged("Briefing name refused"));
    EXPECT_FALSE(Logged("Briefing script not compiled"));
    EXPECT_EQ(player->party.money, 5) << "no record of that name";
}

TEST_F(BriefingRewardTest, ANetworkGameOnlyHandsTheLastPieceToTheSession) {
    world.networkGameOverride = true;
    // The line about the session is looked for in the network category, so that category is let
    // through the filter first.
    SetLogFilter(LogCategoryNet);
    world.OnBriefingComplete(0, "b.brief.done");
    EXPECT_TRUE(Logged("Quest action for the game session: done"));
    EXPECT_EQ(player->party.money, 5);
    // Still the old key given in SetUp: in a network game nothing is taken away, added or paid
    // here.
    EXPECT_EQ(player->GetReceivedItems().size(), 1u);
    EXPECT_FALSE(Logged("Briefing"));

    log.received.clear();
    // The leading "b." is missing, so nothing is handed to the session and not even a line is
    // logged.
    world.OnBriefingComplete(0, "brief.done");
    EXPECT_TRUE(log.received.empty());
}

// ---- Party items --------------------------------------------------------------------------

TEST_F(PartyDeployTest, QuestItemsReachThePlayerWhereTheZoneNeedsThem) {
    // Two items start in the stock and each row's given and left add up to two, so an item either
    // moves or stays and is never doubled. The network row moves both, and the edge zone moves
    // none even in a network game.
    const struct {
        const char* name;
        int32_t zoneKind;
        bool network;
        size_t given;
        size_t left;
    } rows[] = {
        // A game zone in single play: the key is not wanted here, the potion never moves.
        {"single play, game zone", ZoneKindGame, false, 0, 2},
        {"single play, brief zone", ZoneKindBrief, false, 1, 1},
        {"network game", ZoneKindGame, true, 2, 0},
        {"edge zone", ZoneKindEdge, true, 0, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        player->ClearReceivedItems();
        player->party.Clear(true, false);
        world.zoneKind = row.zoneKind;
        world.networkGameOverride = row.network;
        for (const char* text : {"old key", "healing potion"}) {
            CItem* item = MakeItem(text);
            // A stack of 3, to show below that a moved item keeps its count.
            item->count = 3;
            player->party.AddItem(item, true, false);
            // Taking a reference and releasing it gives up the test's own hold on the item once
            // the party has been handed it.
            ++item->refCount;
            item->Release();
        }

        world.DeployPartyItems(player);

        ASSERT_EQ(player->GetReceivedItems().size(), row.given);
        EXPECT_EQ(player->party.items.size(), row.left);
        for (const CBaseObject* item : player->GetReceivedItems()) {
            // An item that has reached the player belongs to the world's item manager, no longer
            // to the party's.
            EXPECT_EQ(item->GetOwner(), world.GetItemManager());
            EXPECT_EQ(static_cast<const CItem*>(item)->count, 3);
        }
    }
}

TEST_F(PartyDeployTest, RemoveAllPartyItemsEmptiesTheStock) {
    CItem* item = MakeItem("healing potion");
    // A stack of four must go as a whole in one call, not one piece at a time.
    item->count = 4;
    player->party.AddItem(item, true, false);
    ++item->refCount;
    item->Release();
    world.RemoveAllPartyItems(player);
    EXPECT_TRUE(player->party.items.empty());
}

} // namespace
