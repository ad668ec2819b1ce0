#include "ai/UnitAI.h"

#include "ai/MotionPath.h"
#include "ai/MovePlan.h"

#include "net/MemoryStream.h"
#include "tests/rules/UnitServerFixture.h"
#include "world/MapObjectServer.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<CBaseObject*> Held(const std::vector<CObjectPtr>& list) {
    std::set<CBaseObject*> out;
    for (const CObjectPtr& held : list)
        out.insert(held.Get());
    return out;
}

} // namespace

using UnitAITest = UnitServerTest;

// ---- Perception -----------------------------------------------------------------------

TEST_F(UnitAITest, PerceiveSeesLivingUnitsInSightAndKeepsEveryObjectNearby) {
    const CVector3 o{40.0f, 40.0f, 0.0f}; // the looker's place on the zone
    CUnit* looker = MakeUnit("town_guard", o);
    CUnit* close = MakeUnit("townsman", {o.x + 3.0f, o.y, 0.0f});
    CUnit* corpse = MakeUnit("townsman", {o.x, o.y + 5.0f, 0.0f});
    CUnit* inSight = MakeUnit("grey_wolf", {o.x - 20.0f, o.y + 20.0f, 0.0f}); // 28.3 away
    CUnit* beyond = MakeUnit("grey_wolf", {o.x + 25.0f, o.y + 20.0f, 0.0f});  // 32.0 away
    corpse->SetDead(1);
    ASSERT_TRUE(world.GetObjectGrid().Contains(beyond)) << "a placed object enters the object grid";

    CUnitAI& ai = Half(looker).ai;
    ai.Perceive();
    EXPECT_EQ(Held(ai.seenUnits), (std::set<CBaseObject*>{close, inSight}));
    EXPECT_EQ(Held(ai.nearObjects), (std::set<CBaseObject*>{close, corpse}));
    EXPECT_TRUE(ai.Sees(inSight));
    EXPECT_FALSE(ai.Sees(looker));

    // A new look replaces the lists.
    ASSERT_TRUE(world.GetObjectGrid().Move(inSight, {o.x + 60.0f, o.y, 0.0f}));
    ai.Perceive();
    EXPECT_EQ(Held(ai.seenUnits), (std::set<CBaseObject*>{close}));
}

TEST_F(UnitAITest, PerceivesOwnSideAndWhatItSees) {
    CUnit* looker = MakeUnit("town_guard", {0.0f, 0.0f, 0.0f}, 2);
    CUnit* sameNumber = MakeUnit("townsman", {100.0f, 0.0f, 0.0f}, 2);
    CUnit* samePlayer = MakeUnit("townsman", {110.0f, 0.0f, 0.0f}, 3);
    CUnit* seen = MakeUnit("grey_wolf", {4.0f, 0.0f, 0.0f}, 4);
    CUnit* stranger = MakeUnit("grey_wolf", {120.0f, 0.0f, 0.0f}, 4);
    CPlayer* player = GivePlayer(looker, 2);
    samePlayer->SetPlayer(player); // keeps its own number 3
    CUnitAI& ai = Half(looker).ai;
    ai.Perceive();

    const struct {
        const char* name;
        CUnit* other;
        bool perceived;
    } rows[] = {{"SameNumber", sameNumber, true},
                {"SamePlayer", samePlayer, true},
                {"Seen", seen, true},
                {"Stranger", stranger, false}};
    for (const auto& row : rows)
        EXPECT_EQ(ai.Perceives(*row.other), row.perceived) << row.name;
}

// ---- Choosing a target ----------------------------------------------------------------

TEST_F(UnitAITest, AUnitWithoutAPlayerAttacksTheNearestHostileUnitItSees) {
    struct SRow {
        const char* name;
        // Sets the scene up around the attacker at (x, 0, 0) and answers the expected target (or null).
        std::function<CUnit*(CUnit* attacker, float x)> scene;
    };
    const std::vector<SRow> rows = {
        {"NearestHostile",
         [&](CUnit* attacker, float x) {
             attacker->SetHostileMask(1u << 1);
             MakeUnit("grey_wolf", {x + 8.0f, 0.0f, 0.0f}, 1);
             MakeUnit("townsman", {x + 2.0f, 0.0f, 0.0f}, 0); // nearer, not hostile
             return MakeUnit("grey_wolf", {x, 4.0f, 0.0f}, 1);
         }},
        {"DeadHostileIgnored",
         [&](CUnit* attacker, float x) {
             attacker->SetHostileMask(1u << 1);
             MakeUnit("grey_wolf", {x + 1.0f, 0.0f, 0.0f}, 1)->SetDead(1);
             return MakeUnit("grey_wolf", {x + 9.0f, 0.0f, 0.0f}, 1);
         }},
        {"HostileOutOfSight",
         [&](CUnit* attacker, float x) {
             attacker->SetHostileMask(1u << 1);
             MakeUnit("grey_wolf", {x + 40.0f, 0.0f, 0.0f}, 1);
             return static_cast<CUnit*>(nullptr);
         }},
        {"LastAttackerWhenNoHostile",
         [&](CUnit* attacker, float x) {
             CUnit* striker = MakeUnit("townsman", {x + 3.0f, 0.0f, 0.0f}, 0);
             Half(attacker).ai.OnAttacked(striker);
             return striker;
         }},
        {"LastAttackerOutOfSight",
         [&](CUnit* attacker, float x) {
             Half(attacker).ai.OnAttacked(MakeUnit("townsman", {x + 45.0f, 0.0f, 0.0f}, 0));
             return static_cast<CUnit*>(nullptr);
         }},
    };
    // Every scene on its own: the units of the one before leave the world first.
    const float x = 20.0f;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<CUnit*> earlier;
        world.CollectUnits(earlier);
        for (CUnit* unit : earlier)
            world.DeleteObject(unit->GetKey());
        CUnit* attacker = MakeUnit("town_guard", {x, 0.0f, 0.0f}, 0);
        CUnit* expected = row.scene(attacker, x);
        CUnitServer& half = Half(attacker);
        half.ai.Perceive();
        half.ai.Tick();
        if (!expected) {
            EXPECT_NE(half.pendingCommand.type, CommandAttack);
            continue;
        }
        EXPECT_EQ(half.pendingCommand.type, CommandAttack);
        EXPECT_EQ(half.pendingCommand.target.Get(), expected);
        EXPECT_EQ(half.pendingCommand.argument, 6);
    }
}

TEST_F(UnitAITest, NoNewTargetWhileAnAttackIsPendingOrTheUnitBelongsToAPlayer) {
    CUnit* guard = MakeUnit("town_guard", {0.0f, 0.0f, 0.0f}, 0);
    guard->SetHostileMask(1u << 1);
    CUnit* far = MakeUnit("grey_wolf", {9.0f, 0.0f, 0.0f}, 1);
    CUnitServer& half = Half(guard);
    half.ai.Perceive();
    half.ai.Tick();
    ASSERT_EQ(half.pendingCommand.target.Get(), far);

    CUnit* nearer = MakeUnit("grey_wolf", {2.0f, 0.0f, 0.0f}, 1);
    half.ai.Perceive();
    half.ai.Tick();
    EXPECT_EQ(half.pendingCommand.target.Get(), far) << "the pending attack is kept";

    CUnit* hero = MakeUnit("town_guard", {300.0f, 0.0f, 0.0f}, 0);
    hero->SetHostileMask(1u << 1);
    MakeUnit("grey_wolf", {302.0f, 0.0f, 0.0f}, 1);
    GivePlayer(hero, 0);
    Half(hero).ai.Perceive();
    Half(hero).ai.Tick();
    EXPECT_NE(Half(hero).pendingCommand.type, CommandAttack) << "a player's unit follows its player";
    (void)nearer;
}

// ---- Saved state ---------------------------------------------------------------------

TEST_F(UnitAITest, SavedControllerReadsBackWithItsMotivations) {
    CUnit* unit = MakeUnit("grey_wolf", {0.0f, 0.0f, 0.0f});
    CUnit* tamer = MakeUnit("townsman", {2.0f, 0.0f, 0.0f});
    CUnitAI& ai = Half(unit).ai;
    ai.claimRadius = 22.5f;
    ai.orderMode = CUnitAI::kOrderFollowLeader;
    ai.hasOrder = true;
    ai.claimedPlayers = 0x11;
    ai.allyDeaths = 3;
    auto* tamed = new CMotivationTamed;
    tamed->leader = tamer;
    tamed->state = 4;
    ai.AddMotivation(tamed);
    ai.AddMotivation(new CMotivationPlayer);

    CMemoryStream stream;
    ai.Write(stream);
    stream.Seek(0);
    CUnitAI& copy = Half(MakeUnit("grey_wolf", {9.0f, 0.0f, 0.0f})).ai;
    ASSERT_TRUE(copy.Read(stream));
    EXPECT_EQ(copy.claimRadius, 22.5f);
    EXPECT_EQ(copy.orderMode, CUnitAI::kOrderFollowLeader);
    EXPECT_TRUE(copy.hasOrder);
    EXPECT_EQ(copy.claimedPlayers, 0x11u);
    EXPECT_EQ(copy.allyDeaths, 3);
    ASSERT_EQ(copy.GetMotivations().size(), 2u);
    EXPECT_EQ(copy.GetMotivations()[0]->GetTypeId(), CMotivationTamed::kTypeId);
    EXPECT_EQ(copy.GetMotivations()[0]->leader.Get(), tamer) << "the leader's key is found in the world";
    EXPECT_EQ(copy.GetMotivations()[0]->state, 4);
    EXPECT_EQ(copy.GetMotivations()[1]->GetTypeId(), CMotivationPlayer::kTypeId);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
}

TEST_F(UnitAITest, DamagedControllerRecordsAreRefusedWithoutChangingIt) {
    CUnit* unit = MakeUnit("grey_wolf", {0.0f, 0.0f, 0.0f});
    CUnitAI& source = Half(unit).ai;
    source.AddMotivation(new CMotivationTamed);
    CMemoryStream good;
    source.Write(good);
    const std::vector<uint8_t> bytes(good.GetBuffer(), good.GetBuffer() + good.GetLength());
    // Offsets: radius 0, mode 4, order 8, claims 9, deaths 13, count 17, first type 21.
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    } rows[] = {
        {"Empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"CutBeforeTheCount", [](std::vector<uint8_t>& b) { b.resize(19); }},
        {"CutInAMotivation", [](std::vector<uint8_t>& b) { b.resize(30); }},
        {"NegativeCount", [](std::vector<uint8_t>& b) { b[20] = 0xFF; }},
        {"HugeCount", [](std::vector<uint8_t>& b) { b[19] = 0x10; }},
        {"CountBeyondTheData", [](std::vector<uint8_t>& b) { b[17] = 2; }},
        {"UnknownMotivationType", [](std::vector<uint8_t>& b) { b[21] = 99; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> damaged = bytes;
        row.corrupt(damaged);
        CMemoryStream input;
        if (!damaged.empty())
            input.Write(damaged.data(), static_cast<int32_t>(damaged.size()));
        input.Seek(0);
        CUnitAI& target = Half(MakeUnit("grey_wolf", {50.0f, 0.0f, 0.0f})).ai;
        target.claimRadius = 7.0f;
        target.AddMotivation(new CMotivationPlayer);
        EXPECT_FALSE(target.Read(input));
        EXPECT_EQ(target.claimRadius, 7.0f);
        ASSERT_EQ(target.GetMotivations().size(), 1u);
        EXPECT_EQ(target.GetMotivations()[0]->GetTypeId(), CMotivationPlayer::kTypeId);
    }
}

TEST_F(UnitAITest, PointSetsAreOwnCopiesOfExactlyTheGivenCount) {
    CUnitAI& ai = Half(MakeUnit("townsman", {0.0f, 0.0f, 0.0f})).ai;
    std::vector<CPointSet> sets(5);
    sets[1].type = CPointSet::TypePatrol;
    sets[1].route.resize(2);
    sets[1].route[1].items.push_back({{1.0f, 2.0f, 3.0f}, 0.5f, -4, 9});
    ai.SetPointSets(sets.data(), 5);
    ai.SetPointSets(sets.data(), 2);
    ASSERT_EQ(ai.pointSets.size(), 2u);
    sets[1].route[1].items[0].duration = 100;
    EXPECT_EQ(ai.pointSets[1].type, CPointSet::TypePatrol);
    ASSERT_EQ(ai.pointSets[1].route.size(), 2u);
    EXPECT_EQ(ai.pointSets[1].route[1].items[0].duration, -4) << "points and items are deep copies";
}

// ---- The server world's services --------------------------------------------------------

TEST_F(UnitAITest, WorldSegmentStepsEveryUnitAndRestartsTheirCheckCountdowns) {
    CUnit* first = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* second = MakeUnit("townsman", {100.0f, 0.0f, 0.0f});
    constexpr int32_t kTicks = 100;
    Half(first).alertState.Request(5);
    first->checkCountdown = 2;
    const int32_t before = world.tickCounter;
    Tick(kTicks);
    EXPECT_EQ(world.tickCounter, before + kTicks);
    EXPECT_EQ(Half(first).alertState.active, 0) << "the unit's server half took every tick";
    EXPECT_EQ(Half(first).alertState.timer, 0);
    for (CUnit* unit : {first, second}) {
        EXPECT_GE(unit->checkCountdown, 1);
        EXPECT_LE(unit->checkCountdown, 143);
    }
    EXPECT_EQ(first->checkCountdown, 128 + (first->GetKey() & 15) - (kTicks - 2));

    // The tick leaves the grid alone: objects move through it themselves, so
    // a position set behind its back is not where the grid finds the unit.
    second->localPosition = {60.0f, 40.0f, 0.0f};
    Tick();
    std::vector<CMapObject*> found;
    world.GetObjectGrid().FindInRadius({60.0f, 40.0f, 0.0f}, found, 1.0f);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(second->gridTileX, WorldToTile(100.0f));
}

TEST_F(UnitAITest, DeleteObjectTakesTheUnitOutOfTheWorldAndEveryonesMemory) {
    CUnit* watcher = MakeUnit("town_guard", {0.0f, 0.0f, 0.0f});
    CUnit* gone = MakeUnit("townsman", {3.0f, 0.0f, 0.0f}, 1);
    CPlayer* player = GivePlayer(gone, 1);
    Half(watcher).ai.Perceive();
    Half(watcher).ai.OnAttacked(gone);
    ASSERT_TRUE(Half(watcher).ai.Sees(gone));
    const int32_t key = gone->GetKey();

    world.DeleteObject(key);
    EXPECT_EQ(world.GetObjectByKey(key), nullptr);
    EXPECT_FALSE(world.GetObjectGrid().Contains(gone));
    EXPECT_FALSE(Half(watcher).ai.Sees(gone));
    EXPECT_FALSE(Half(watcher).ai.lastAttacker);
    EXPECT_TRUE(player->units.empty());
    EXPECT_FALSE(Half(watcher).ai.perception.IsSeen(gone)) << "the perception forgets it too";
    world.DeleteObject(key); // a second time finds nothing
    Tick(3);
    EXPECT_NE(world.GetObjectByKey(watcher->GetKey()), nullptr);
}

TEST_F(UnitAITest, AUnitThatLeavesItsPlayerStaysInTheWorld) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}, 1);
    CUnit* other = MakeUnit("townsman", {1.0f, 0.0f, 0.0f}, 1);
    CPlayer* player = GivePlayer(unit, 1);
    GivePlayer(other, 1);
    Half(unit).tameStep = 2;
    player->ReleaseTamedUnits();
    EXPECT_EQ(unit->GetPlayer(), nullptr);
    EXPECT_EQ(other->GetPlayer(), player);
    EXPECT_EQ(world.GetObjectByKey(unit->GetKey()), unit) << "the world still holds the unit";
    Half(other).ai.Perceive();
    Half(other).ai.seenUnits.clear(); // letting go of a seen unit must not end it either
    EXPECT_EQ(world.GetObjectByKey(unit->GetKey()), unit);
}

TEST_F(UnitAITest, PlayersAreFoundByNumber) {
    CPlayer* third = world.AddPlayer(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->playerNumber, 3);
    EXPECT_EQ(world.AddPlayer(3), third);
    EXPECT_EQ(world.GetPlayer(3), third);
    EXPECT_EQ(world.GetPlayer(4), nullptr);
    EXPECT_EQ(world.AddPlayer(32), nullptr);
    EXPECT_EQ(world.AddPlayer(-1), nullptr);
}

TEST_F(UnitAITest, ExperienceIsSharedAmongThePlayersLivingPeople) {
    CUnit* a = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}, 1);
    CUnit* b = MakeUnit("townsman", {2.0f, 0.0f, 0.0f}, 1);
    CUnit* dead = MakeUnit("townsman", {4.0f, 0.0f, 0.0f}, 1);
    CUnit* wolf = MakeUnit("grey_wolf", {6.0f, 0.0f, 0.0f}, 1);
    CUnit* twin = MakeUnit("townsman", {8.0f, 0.0f, 0.0f}, 1);
    CPlayer* player = nullptr;
    for (CUnit* unit : {a, b, dead, wolf})
        player = GivePlayer(unit, 1);
    dead->SetDead(1);
    const float deadBefore = Half(dead).stats.experience;
    const float wolfBefore = Half(wolf).stats.experience;

    world.GiveExperience(player, 100.0f);
    Half(twin).GrantExperience(50.0f);
    EXPECT_GT(Half(a).stats.experience, 0.0f);
    EXPECT_FLOAT_EQ(Half(a).stats.experience, Half(twin).stats.experience) << "two people share 100";
    EXPECT_FLOAT_EQ(Half(b).stats.experience, Half(twin).stats.experience);
    EXPECT_EQ(Half(dead).stats.experience, deadBefore);
    EXPECT_EQ(Half(wolf).stats.experience, wolfBefore);
}

TEST_F(UnitAITest, ExperienceWithoutAPlayerIsWeightedByEachHerosExperience) {
    // The heroes have 9 and 16 experience: shares of 100 x 3 / 7 and 100 x 4 / 7.
    std::vector<CUnit*> heroes;
    std::vector<CUnit*> twins;
    const float experience[] = {9.0f, 16.0f};
    for (int i = 0; i < 2; ++i) {
        CUnit* hero = MakeUnit("townsman", {10.0f * static_cast<float>(i), 0.0f, 0.0f}, i + 1);
        CPlayer* player = GivePlayer(hero, i + 1);
        player->heroKeys.push_back(hero->GetKey());
        Half(hero).stats.experience = experience[i];
        Half(hero).stats.experienceDebt = 0.0f;
        CUnit* twin = MakeUnit("townsman", {10.0f * static_cast<float>(i), 50.0f, 0.0f}, 9);
        Half(twin).stats.experience = experience[i];
        Half(twin).stats.experienceDebt = 0.0f;
        heroes.push_back(hero);
        twins.push_back(twin);
    }
    // A player without a link takes no share.
    CUnit* unlinked = MakeUnit("townsman", {90.0f, 0.0f, 0.0f}, 5);
    world.AddPlayer(5)->heroKeys.push_back(unlinked->GetKey());
    const float unlinkedBefore = Half(unlinked).stats.experience;

    world.GiveExperience(nullptr, 100.0f);
    Half(twins[0]).GrantExperience(100.0f * 3.0f / 7.0f);
    Half(twins[1]).GrantExperience(100.0f * 4.0f / 7.0f);
    EXPECT_NEAR(Half(heroes[0]).stats.experience, Half(twins[0]).stats.experience, 1e-3f);
    EXPECT_NEAR(Half(heroes[1]).stats.experience, Half(twins[1]).stats.experience, 1e-3f);
    EXPECT_EQ(Half(unlinked).stats.experience, unlinkedBefore);
}

TEST_F(UnitAITest, LootGoesToThePlayerAndLootAllEmptiesTheDead) {
    CUnit* corpse = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* living = MakeUnit("townsman", {5.0f, 0.0f, 0.0f});
    CPlayer* looter = world.AddPlayer(0);
    std::vector<CItem*> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(MakeItem("wolf pelt"));
    corpse->AddBackpackItem(items[0]);
    corpse->AddBackpackItem(items[1]);
    living->AddBackpackItem(items[2]);
    EXPECT_EQ(world.FindItem(items[2]->GetKey()), items[2]) << "items are found in the world's item manager";

    EXPECT_TRUE(world.TransferLoot(corpse, looter));
    EXPECT_EQ(looter->receivedItems, (std::vector<CBaseObject*>{items[0], items[1]}));
    EXPECT_TRUE(corpse->backpack.empty());
    EXPECT_FALSE(world.TransferLoot(corpse, looter)) << "nothing left to give";

    CItemWeapon* sword = GiveWeapon(corpse, 0);
    corpse->SetDead(1);
    const int32_t corpseKey = corpse->GetKey();
    world.LootAll();
    EXPECT_EQ(world.GetObjectByKey(corpseKey), nullptr);
    EXPECT_EQ(looter->receivedItems.size(), 3u);
    EXPECT_EQ(looter->receivedItems.back(), sword);
    EXPECT_EQ(living->backpack.size(), 1u) << "the living keep their things";
    EXPECT_NE(world.GetObjectByKey(living->GetKey()), nullptr);
}

TEST_F(UnitAITest, LootAllWithoutPlayerZeroChangesNothing) {
    CUnit* corpse = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    corpse->SetDead(1);
    world.AddPlayer(1);
    world.LootAll();
    EXPECT_EQ(world.GetObjectByKey(corpse->GetKey()), corpse);
}

TEST_F(UnitAITest, FaceOrdersTurnTowardTheTargetUntilItIsGone) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}); // facing +y
    CUnit* target = MakeUnit("townsman", {5.0f, 0.0f, 0.0f});
    CMovePlan plan;
    plan.SetupFace(0, *unit, target->GetKey(), 0, 2);
    CMotionPath motion;
    motion.Build(plan.order);
    SMotionPoint point;
    ASSERT_TRUE(motion.Advance(&world, plan.order, 1.0f, point));
    EXPECT_NEAR(std::atan2(point.direction.y, point.direction.x), 0.7853982f, 1e-5f) << "half way round";
    ASSERT_TRUE(motion.Advance(&world, plan.order, 2.0f, point));
    EXPECT_NEAR(point.direction.x, 1.0f, 1e-6f);
    EXPECT_NEAR(point.direction.y, 0.0f, 1e-6f);

    // A face order whose target left the world keeps the unit's heading.
    world.DeleteObject(target->GetKey());
    ASSERT_TRUE(motion.Advance(&world, plan.order, 3.0f, point));
    EXPECT_NEAR(point.direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(point.direction.y, 1.0f, 1e-6f);

    // Paths start a tick before the world's, so that the first step moves.
    world.tickCounter = 37;
    ASSERT_TRUE(world.GetObjectGrid().Move(unit, {10.0f, 10.0f, 0.0f}));
    ASSERT_TRUE(world.GetAIMap().FindPath(*unit, {13.0f, 10.0f, 0.0f}, plan, 1000000.0f, 0.0f));
    EXPECT_EQ(plan.order.startTick, 36);
}

TEST_F(UnitAITest, PlacedUnitsStartWithTheirPackedVitalsAndSpeeds) {
    // What clients and the rules read (health, walking speed) is packed from
    // the prototype at once, not only at the first update.
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    ASSERT_NE(unit->GetServerSpecific(), nullptr);
    EXPECT_GT(unit->GetServerSpecific()->vitals.health, 0.0f);
    EXPECT_EQ(static_cast<float>(unit->vitals.health), std::trunc(unit->GetServerSpecific()->vitals.health));
    float walk = 0.0f;
    float turn = 0.0f;
    unit->GetMotionSpeeds(walk, turn);
    EXPECT_GT(walk, 0.0f);
    EXPECT_GT(turn, 0.0f);
}
