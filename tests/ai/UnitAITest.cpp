/*
 * Runs the server world on small casts of units and checks what ticking, deletion, experience,
 * looting, turning and placement leave behind. The usual path is to create units and players
 * through the fixture, set the server-side state through Half(unit), make one call on the world,
 * and read the result back from the unit, its player or the world's lookups. Where an outcome
 * depends on the experience rules, a twin unit outside the sharing is granted the expected amount
 * directly and the two are compared, so the tests fix the split and not the rules behind a grant.
 * Order matters in several tests, because keys and baselines have to be read before the call that
 * changes or removes their source.
 */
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

using UnitAITest = UnitServerTest;

// ---- The server world's services --------------------------------------------------------

TEST_F(UnitAITest, WorldSegmentStepsEveryUnitAndLeavesTheGridAlone) {
    // Outside game zones every placed unit steps every tick.
    CUnit* first = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* second = MakeUnit("townsman", {100.0f, 0.0f, 0.0f});
    constexpr int32_t kTicks = 100;
    // The request gives the ticks something to run down. The two zeros checked below say something
    // about stepping only because the alert was raised first.
    Half(first).alertState.Request(5);
    const int32_t before = world.tickCounter;
    Tick(kTicks);
    EXPECT_EQ(world.tickCounter, before + kTicks);
    EXPECT_EQ(Half(first).alertState.active, 0) << "the unit's server half took every tick";
    EXPECT_EQ(Half(first).alertState.timer, 0);

    // The tick leaves the grid alone: objects move through it themselves, so
    // a position set behind its back is not where the grid finds the unit.
    second->localPosition = {60.0f, 40.0f, 0.0f};
    Tick();
    std::vector<CMapObject*> found;
    world.GetObjectGrid().FindInRadius({60.0f, 40.0f, 0.0f}, found, 1.0f);
    EXPECT_TRUE(found.empty());
    // The tile still comes from x = 100, where the unit was placed, and not from the 60 written
    // straight into its position.
    EXPECT_EQ(second->gridTileX, WorldToTile(100.0f));
}

TEST_F(UnitAITest, DeleteObjectTakesTheUnitOutOfTheWorldAndEveryonesMemory) {
    CUnit* watcher = MakeUnit("town_guard", {0.0f, 0.0f, 0.0f});
    CUnit* gone = MakeUnit("townsman", {3.0f, 0.0f, 0.0f}, 1);
    CPlayer* player = GivePlayer(gone, 1);
    // The watcher now refers to the unit in three separate ways, as last attacker, as follow
    // target and as a seen unit, and the player's list is a fourth. Deletion has to clear each of
    // them.
    Half(watcher).ai.OnAttacked(gone);
    Half(watcher).ai.Follow(gone);
    Half(watcher).ai.perception.ForceSee(*watcher, *gone);
    // Without this check the final IsSeen test could pass simply because the unit had never been
    // seen.
    ASSERT_TRUE(Half(watcher).ai.perception.IsSeen(gone));
    // The key is read while the unit still exists, since the lookups after the deletion need it.
    const int32_t key = gone->GetKey();

    world.DeleteObject(key);
    EXPECT_EQ(world.GetObjectByKey(key), nullptr);
    EXPECT_FALSE(world.GetObjectGrid().Contains(gone));
    EXPECT_FALSE(Half(watcher).ai.lastAttacker);
    EXPECT_FALSE(Half(watcher).ai.orderTarget) << "the follow order lets go of it";
    EXPECT_TRUE(player->GetUnits().empty());
    EXPECT_FALSE(Half(watcher).ai.perception.IsSeen(gone)) << "the perception forgets it too";
    world.DeleteObject(key); // a second time finds nothing
    // Steps the watcher with its follow target already gone, so a reference left behind would come
    // into use here.
    Tick(3);
    EXPECT_NE(world.GetObjectByKey(watcher->GetKey()), nullptr);
}

TEST_F(UnitAITest, AUnitThatLeavesItsPlayerStaysInTheWorld) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}, 1);
    CUnit* other = MakeUnit("townsman", {1.0f, 0.0f, 0.0f}, 1);
    CPlayer* player = GivePlayer(unit, 1);
    GivePlayer(other, 1);
    // Only this unit gets a tame step, which is what separates it from the other one when the
    // player releases its tamed units.
    Half(unit).tameStep = 2;
    player->ReleaseTamedUnits();
    EXPECT_EQ(unit->GetPlayer(), nullptr);
    EXPECT_EQ(other->GetPlayer(), player);
    EXPECT_EQ(world.GetObjectByKey(unit->GetKey()), unit) << "the world still holds the unit";
    Half(other).ai.perception.ForceSee(*other, *unit);
    Half(other).ai.perception.Reset(); // letting go of a seen unit must not end it either
    EXPECT_EQ(world.GetObjectByKey(unit->GetKey()), unit);
}

TEST_F(UnitAITest, PlayersAreFoundByNumber) {
    CPlayer* third = world.AddPlayer(3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->playerNumber, 3);
    // Adding a number that is already taken hands back the existing player, so callers may add
    // without looking first.
    EXPECT_EQ(world.AddPlayer(3), third);
    EXPECT_EQ(world.GetPlayer(3), third);
    EXPECT_EQ(world.GetPlayer(4), nullptr);
    // Numbers off either end give null and no player, so a caller with an unchecked number has to
    // test the result.
    EXPECT_EQ(world.AddPlayer(32), nullptr);
    EXPECT_EQ(world.AddPlayer(-1), nullptr);
}

TEST_F(UnitAITest, ExperienceIsSharedAmongThePlayersLivingPeople) {
    CUnit* a = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}, 1);
    CUnit* b = MakeUnit("townsman", {2.0f, 0.0f, 0.0f}, 1);
    CUnit* dead = MakeUnit("townsman", {4.0f, 0.0f, 0.0f}, 1);
    CUnit* wolf = MakeUnit("grey_wolf", {6.0f, 0.0f, 0.0f}, 1);
    // The twin is never passed to GivePlayer, so it takes no share and can serve as the yardstick.
    CUnit* twin = MakeUnit("townsman", {8.0f, 0.0f, 0.0f}, 1);
    CPlayer* player = nullptr;
    for (CUnit* unit : {a, b, dead, wolf})
        player = GivePlayer(unit, 1);
    dead->SetDead(1);
    // Both baselines are read after SetDead, so a change caused by dying itself cannot be mistaken
    // for a share.
    const float deadBefore = Half(dead).stats.experience;
    const float wolfBefore = Half(wolf).stats.experience;

    world.GiveExperience(player, 100.0f);
    // Two living people split 100 into 50 each. Counting the dead unit as well would give 33.3,
    // and counting the wolf too would give 25.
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
    // The weights are the square roots of the experience: 9 gives 3 and 16 gives 4, 7 in total, so
    // the shares of 100 are about 42.9 and 57.1.
    const float experience[] = {9.0f, 16.0f};
    for (int i = 0; i < 2; ++i) {
        CUnit* hero = MakeUnit("townsman", {10.0f * static_cast<float>(i), 0.0f, 0.0f}, i + 1);
        CPlayer* player = GivePlayer(hero, i + 1);
        // The party entry ties the player to its hero by key.
        player->party.members.emplace_back().unitKey = hero->GetKey();
        Half(hero).stats.experience = experience[i];
        Half(hero).stats.experienceDebt = 0.0f;
        // The twin starts with the same experience and debt as its hero, so the two end level only
        // if both were granted the same amount.
        CUnit* twin = MakeUnit("townsman", {10.0f * static_cast<float>(i), 50.0f, 0.0f}, 9);
        Half(twin).stats.experience = experience[i];
        Half(twin).stats.experienceDebt = 0.0f;
        heroes.push_back(hero);
        twins.push_back(twin);
    }
    // A player without a link takes no share.
    CUnit* unlinked = MakeUnit("townsman", {90.0f, 0.0f, 0.0f}, 5);
    // This player comes from AddPlayer and not GivePlayer, yet has a party entry like the others.
    // If it counted, the heroes' shares would shrink as well.
    world.AddPlayer(5)->party.members.emplace_back().unitKey = unlinked->GetKey();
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
    CUnit* fallen = MakeUnit("townsman", {3.0f, 0.0f, 0.0f});
    CUnit* living = MakeUnit("townsman", {5.0f, 0.0f, 0.0f});
    // LootAll hands its finds to player zero, so the looter must have this number.
    CPlayer* looter = world.AddPlayer(0);
    std::vector<CItem*> items;
    for (int i = 0; i < 4; ++i)
        items.push_back(MakeItem("wolf pelt"));
    corpse->AddBackpackItem(items[0]);
    corpse->AddBackpackItem(items[1]);
    living->AddBackpackItem(items[2]);
    fallen->AddBackpackItem(items[3]);
    EXPECT_EQ(world.FindItem(items[2]->GetKey()), items[2]) << "items are found in the world's item manager";

    // The townsman's prototype names its loot (a loaf of bread), which comes first.
    EXPECT_TRUE(world.Loot(corpse, looter));
    const std::vector<CBaseObject*>& received = looter->GetReceivedItems();
    // Three items are the loaf from the prototype plus the two from the backpack. The comparison
    // below skips the loaf by starting at the second entry.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(std::vector<CBaseObject*>(received.begin() + 1, received.end()),
              (std::vector<CBaseObject*>{items[0], items[1]}));
    EXPECT_TRUE(corpse->backpack.empty());
    EXPECT_FALSE(world.Loot(corpse, looter)) << "a corpse is gathered once";

    fallen->SetDead(1);
    const int32_t fallenKey = fallen->GetKey();
    world.LootAll();
    EXPECT_EQ(world.GetObjectByKey(fallenKey), nullptr);
    // The three from before are joined by the fallen unit's own loaf and its pelt, which makes
    // five. The backpack follows the prototype's loot, so the pelt is last.
    EXPECT_EQ(looter->GetReceivedItems().size(), 5u);
    EXPECT_EQ(looter->GetReceivedItems().back(), items[3]);
    EXPECT_EQ(living->backpack.size(), 1u) << "the living keep their things";
    EXPECT_NE(world.GetObjectByKey(living->GetKey()), nullptr);
}

TEST_F(UnitAITest, LootAllWithoutPlayerZeroChangesNothing) {
    CUnit* corpse = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    corpse->SetDead(1);
    // Player one exists but does not stand in for player zero, so the dead unit stays in the
    // world.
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
    // The turn runs from +y at 90 degrees to +x at 0, so at time 1 of 2 the heading is 45 degrees,
    // or 0.785 radians.
    EXPECT_NEAR(std::atan2(point.direction.y, point.direction.x), 0.7853982f, 1e-5f) << "half way round";
    ASSERT_TRUE(motion.Advance(&world, plan.order, 2.0f, point));
    EXPECT_NEAR(point.direction.x, 1.0f, 1e-6f);
    EXPECT_NEAR(point.direction.y, 0.0f, 1e-6f);

    // A face order whose target left the world keeps the unit's heading.
    world.DeleteObject(target->GetKey());
    ASSERT_TRUE(motion.Advance(&world, plan.order, 3.0f, point));
    // The heading falls back to the unit's own +y and not to the +x reached at time 2, since
    // advancing the motion only filled in the point and left the unit unturned.
    EXPECT_NEAR(point.direction.x, 0.0f, 1e-6f);
    EXPECT_NEAR(point.direction.y, 1.0f, 1e-6f);

    // Paths start a tick before the world's, so that the first step moves.
    world.tickCounter = 37;
    // Moving through the grid keeps the unit's position and its tile in step before a path is
    // searched from there.
    ASSERT_TRUE(world.GetObjectGrid().Move(unit, {10.0f, 10.0f, 0.0f}));
    ASSERT_TRUE(world.GetAIMap().FindPath(*unit, {13.0f, 10.0f, 0.0f}, plan, 1000000.0f, 0.0f));
    // With the world at tick 37 the path starts at 36, which also shows that the plan's earlier
    // face order was replaced.
    EXPECT_EQ(plan.order.startTick, 36);
}

TEST_F(UnitAITest, PlacedUnitsStartWithTheirPackedVitalsAndSpeeds) {
    // What clients and the rules read (health, walking speed) is packed from
    // the prototype at once, not only at the first update.
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    ASSERT_NE(unit->GetServerSpecific(), nullptr);
    EXPECT_GT(unit->GetServerSpecific()->vitals.health, 0.0f);
    // The packed health is the server's value with its fraction cut off, not rounded: 57.8 would
    // be packed as 57.
    EXPECT_EQ(static_cast<float>(unit->vitals.health), std::trunc(unit->GetServerSpecific()->vitals.health));
    // Both speeds start at zero, so the checks below pass only if the call wrote a positive value
    // to each.
    float walk = 0.0f;
    float turn = 0.0f;
    unit->GetMotionSpeeds(walk, turn);
    EXPECT_GT(walk, 0.0f);
    EXPECT_GT(turn, 0.0f);
}
