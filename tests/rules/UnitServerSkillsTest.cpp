/*
 * Checks what happens when a unit uses science, stealing or taming on something, and how looting
 * treats corpses. Tests place units in the fixture's world, write skill values straight into their
 * server halves, and then call TameStep directly or send an interaction through UseSkill. Results
 * are read from masks, player numbers and item lists, and from the acknowledgements recorded for
 * the tamer's player. SetUp makes one unit with a player for each test, so what is left on that
 * pair carries over from row to row within a test.
 */
#include "tests/rules/UnitServerFixture.h"

#include "ai/PlayerMotivation.h"
#include "app/LogChannel.h"
#include "net/MemoryStream.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t kTamerPlayer = 1;
constexpr int32_t kWildPlayer = 5;
// Relation and hostility masks hold one bit per player number. Player 1 has bit 1 << 1 = 2, so
// ~kTamerBit is 0xFFFFFFFD.
constexpr uint32_t kTamerBit = 1u << kTamerPlayer;

} // namespace

class SkillsTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        tamer = MakeUnit("town_guard", {0.0f, 0.0f, 0.0f}, kTamerPlayer);
        tamerPlayer = GivePlayer(tamer, kTamerPlayer);
    }
    // A wolf of no player whose taming skill is 20.
    CUnit* MakeWolf(float x = 2.0f) {
        CUnit* wolf = MakeUnit("grey_wolf", {x, 0.0f, 0.0f}, kWildPlayer);
        // Slot 2 is what TameStep measures the tamer's skill against. The interactions take the
        // user's own skill from slot 0.
        Half(wolf).stats.specialSkills[2] = 20;
        return wolf;
    }
    // Steps until a step fails or the creature joins a player, as the charm
    // spell does; answers the number of successful steps.
    static int32_t TameFully(CUnit* creature, CUnit* by, float skill) {
        int32_t steps = 0;
        // Three steps complete a taming, so the bound of four leaves room for one more and still
        // ends when the creature never gets a player.
        for (int i = 0; i < 4; ++i) {
            if (!Half(creature).TameStep(by, skill))
                break;
            ++steps;
            // A further step against a creature that has a player fails, and when its own tamer
            // makes that step the taming is undone, so the loop must stop here.
            if (creature->GetPlayer())
                break;
        }
        return steps;
    }
    // Searches everything recorded for the player so far. A test that expects a code to be absent
    // must ask before that code can occur, or call ForgetRecords first.
    static bool HasAck(const CPlayer* player, int32_t code) {
        const std::vector<int32_t> acks = Acks(player);
        return std::find(acks.begin(), acks.end(), code) != acks.end();
    }
    // Calls UseSkill at once, with no walking or strike timing before it. The action stays set
    // afterwards, so the user keeps pointing at the target until the action is cleared or
    // replaced.
    void Use(CUnit* user, int32_t argument, CMapObject* target) {
        Half(user).currentAction.type = CommandInteract;
        Half(user).currentAction.argument = argument;
        Half(user).currentAction.target = target;
        Half(user).UseSkill(target);
    }

    CUnit* tamer = nullptr;
    CPlayer* tamerPlayer = nullptr;
};

// With skill 35 the wolf yields at 20 and at 30 but resists at 40: two steps succeed, the third
// fails and tameStep drops back to 0. Skill 40.5 just passes the last threshold, and the wolf
// joins the player at step 3.
TEST_F(SkillsTest, EachTamingStepIsTenPointsHarder) {
    struct Row {
        float skill;
        int32_t steps;
        int32_t finalStep;
    };
    // Resistance: 20 at step 0, 30 at step 1, 40 at step 2; an equal value
    // resists. A failed step by the player that started the taming undoes it.
    const Row rows[] = {
        {20.0f, 0, 0}, {25.0f, 1, 0}, {30.0f, 1, 0}, {35.0f, 2, 0}, {40.5f, 3, 3},
    };
    for (const Row& row : rows) {
        // A new wolf for each row, because tameStep, the masks and the player number are changed
        // by the steps before.
        CUnit* wolf = MakeWolf();
        EXPECT_EQ(TameFully(wolf, tamer, row.skill), row.steps) << row.skill;
        EXPECT_EQ(Half(wolf).tameStep, row.finalStep) << row.skill;
        if (row.finalStep == 0) {
            // Resisted: back to its own side and hostile to the tamer's player.
            EXPECT_EQ(wolf->playerNumber, kWildPlayer) << row.skill;
            EXPECT_EQ(wolf->relationMask, 0xFFFFFFFFu) << row.skill;
            EXPECT_NE(wolf->hostileMask & kTamerBit, 0u) << row.skill;
        }
    }
}

// The handover has three stages: step 1 clears the tamer's bit in the relation mask, step 2
// changes the player number, and step 3 attaches the creature to the CPlayer. Skill 100 is far
// above the thresholds of 20, 30 and 40, so resistance plays no part.
TEST_F(SkillsTest, TamingStepsHandTheCreatureOverToTheTamersPlayer) {
    CUnit* wolf = MakeWolf();
    CUnitServer& half = Half(wolf);

    ASSERT_TRUE(half.TameStep(tamer, 100.0f));
    EXPECT_EQ(half.tameStep, 1);
    EXPECT_EQ(wolf->relationMask, ~kTamerBit);
    EXPECT_EQ(wolf->playerNumber, kWildPlayer);

    ASSERT_TRUE(half.TameStep(tamer, 100.0f));
    EXPECT_EQ(half.tameStep, 2);
    EXPECT_EQ(wolf->playerNumber, kTamerPlayer);
    // The old number is kept because an undone taming has to give it back.
    EXPECT_EQ(half.savedPlayerNumber, kWildPlayer);
    // The player number and the player object are separate: after step 2 the wolf carries number 1
    // but no CPlayer holds it yet.
    EXPECT_EQ(wolf->GetPlayer(), nullptr);

    ASSERT_TRUE(half.TameStep(tamer, 100.0f));
    EXPECT_EQ(half.tameStep, 3);
    EXPECT_EQ(wolf->GetPlayer(), tamerPlayer);
    EXPECT_TRUE(half.ai.HasMotivation(MotivationTamed));
    EXPECT_EQ(half.tamerPlayerNumber, kTamerPlayer);
}

// The loner has number 7 but no CPlayer, so there is nothing for step 3 to attach the wolf to. The
// calls still succeed, and tameStep goes 1, 2, 2, 2.
TEST_F(SkillsTest, TamerWithoutPlayerStopsAtTheSecondStep) {
    CUnit* loner = MakeUnit("town_guard", {4.0f, 0.0f, 0.0f}, 7);
    CUnit* wolf = MakeWolf();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Half(wolf).TameStep(loner, 100.0f));
    EXPECT_EQ(Half(wolf).tameStep, 2);
    EXPECT_EQ(wolf->playerNumber, 7);
    EXPECT_EQ(wolf->GetPlayer(), nullptr);
}

// A player keeps one tamed creature at a time. Both directions of the link are checked for the
// first wolf: its own player pointer and the player's list of units.
TEST_F(SkillsTest, TamingASecondCreatureReleasesTheFirst) {
    CUnit* first = MakeWolf(2.0f);
    CUnit* second = MakeWolf(4.0f);
    ASSERT_EQ(TameFully(first, tamer, 100.0f), 3);
    ASSERT_EQ(first->GetPlayer(), tamerPlayer);
    ASSERT_EQ(TameFully(second, tamer, 100.0f), 3);
    EXPECT_EQ(second->GetPlayer(), tamerPlayer);
    EXPECT_EQ(first->GetPlayer(), nullptr);
    EXPECT_FALSE(tamerPlayer->HasUnit(first));
}

TEST_F(SkillsTest, UnitOfAPlayerResistsTaming) {
    CUnit* guard = MakeUnit("town_guard", {2.0f, 0.0f, 0.0f}, 3);
    GivePlayer(guard, 3);
    // Skill 1000 rules out resistance as the cause: the step fails because the guard has a player.
    // The failure still makes the guard hostile to the tamer's player.
    EXPECT_FALSE(Half(guard).TameStep(tamer, 1000.0f));
    EXPECT_EQ(Half(guard).tameStep, 0);
    EXPECT_EQ(guard->relationMask, 0xFFFFFFFFu);
    EXPECT_NE(guard->hostileMask & kTamerBit, 0u);
}

TEST_F(SkillsTest, FailedStepAgainstATamedCreature) {
    struct Row {
        const char* name;
        bool sameTamer;
        bool untamed;
    };
    const Row rows[] = {
        {"by the player that tamed it undoes the taming", true, true},
        {"by another player leaves it tamed", false, false},
    };
    CUnit* stranger = MakeUnit("town_guard", {6.0f, 0.0f, 0.0f}, 2);
    // The stranger needs a player of its own, since the outcome depends on whether the failing
    // step comes from the player that did the taming.
    GivePlayer(stranger, 2);
    for (const Row& row : rows) {
        CUnit* wolf = MakeWolf();
        ASSERT_EQ(TameFully(wolf, tamer, 100.0f), 3) << row.name;
        // The step fails because the wolf already belongs to a player, although the skill of 100
        // was enough for the steps before.
        EXPECT_FALSE(Half(wolf).TameStep(row.sameTamer ? tamer : stranger, 100.0f)) << row.name;
        if (row.untamed) {
            EXPECT_EQ(Half(wolf).tameStep, 0) << row.name;
            EXPECT_EQ(wolf->GetPlayer(), nullptr) << row.name;
            EXPECT_EQ(wolf->playerNumber, kWildPlayer) << row.name;
            EXPECT_EQ(wolf->relationMask, 0xFFFFFFFFu) << row.name;
            EXPECT_FALSE(Half(wolf).ai.HasMotivation(MotivationTamed)) << row.name;
            EXPECT_NE(wolf->hostileMask & kTamerBit, 0u) << row.name;
        } else {
            EXPECT_EQ(Half(wolf).tameStep, 3) << row.name;
            EXPECT_EQ(wolf->GetPlayer(), tamerPlayer) << row.name;
        }
    }
}

TEST_F(SkillsTest, TameInteractionReportsAFailedStep) {
    Half(tamer).stats.specialSkills[0] = 30; // the interaction passes the science skill
    // Skill 30 beats the wolf's 20, so the first use reaches step 1. Raising slot 2 to 200 then
    // makes the second use fail, which resets the step and sends the acknowledgement.
    CUnit* wolf = MakeWolf();
    Half(wolf).stats.specialSkills[0] = 0;
    Use(tamer, InteractTame, wolf);
    EXPECT_EQ(Half(wolf).tameStep, 1);
    EXPECT_FALSE(HasAck(tamerPlayer, AckTameFailed));
    Half(wolf).stats.specialSkills[2] = 200;
    Use(tamer, InteractTame, wolf);
    EXPECT_EQ(Half(wolf).tameStep, 0);
    EXPECT_TRUE(HasAck(tamerPlayer, AckTameFailed));
}

TEST_F(SkillsTest, Stealing) {
    struct Row {
        const char* name;
        bool victimHasPlayer;
        uint8_t victimSkill;
        bool stolen;
        bool noticed;
    };
    // The thief's skill is 50.
    const Row rows[] = {
        {"a creature's item goes to the thief's player", false, 10, true, false},
        {"a player's unit is never robbed", true, 10, false, false},
        {"an equal skill notices and nothing is taken", false, 50, false, true},
        {"a player's unit notices too", true, 60, false, true},
    };
    Half(tamer).stats.specialSkills[0] = 50;
    for (const Row& row : rows) {
        CUnit* victim = MakeUnit("town_guard", {2.0f, 0.0f, 0.0f}, 4);
        if (row.victimHasPlayer)
            GivePlayer(victim, 4);
        Half(victim).stats.specialSkills[0] = row.victimSkill;
        CItem* purse = MakeQuickItem(0);
        victim->AddBackpackItem(purse);
        // The thief's player is shared by the rows, so an item received in an earlier row would be
        // counted again here.
        tamerPlayer->ClearReceivedItems();

        Use(tamer, InteractSteal, victim);
        EXPECT_EQ(victim->backpack.empty(), row.stolen) << row.name;
        EXPECT_EQ(tamerPlayer->GetReceivedItems().size(), row.stolen ? 1u : 0u) << row.name;
        EXPECT_EQ((victim->hostileMask & kTamerBit) != 0, row.noticed) << row.name;
        if (row.stolen) {
            // The same object has changed hands; the player does not receive a copy.
            EXPECT_EQ(tamerPlayer->GetReceivedItems().front(), purse) << row.name;
        }
    }
}

TEST_F(SkillsTest, StealingFindsNothingToTake) {
    Half(tamer).stats.specialSkills[0] = 50;
    CUnit* victim = MakeUnit("town_guard", {2.0f, 0.0f, 0.0f}, 4);
    victim->RemoveAllItems();
    // Gathered before: not even the money its prototype may leave is there.
    victim->flags |= CWorldServer::kLootedFlag;
    Use(tamer, InteractSteal, victim);
    EXPECT_TRUE(HasAck(tamerPlayer, AckNothingToSteal));
}

TEST_F(SkillsTest, ScienceOpensWhatTheSkillReaches) {
    struct Row {
        const char* name;
        uint32_t lockLevel;
        bool opened;
    };
    // The unit's science is 50.
    const Row rows[] = {
        {"a lock within the skill opens", 40, true},
        {"a lock above the skill refuses", 70, false},
    };
    Half(tamer).stats.specialSkills[0] = 50;
    for (const Row& row : rows) {
        CLeverObject lever;
        COpenerRecord lock;
        lock.kindMask = 1;
        lock.level = row.lockLevel;
        lever.SetLock(lock);
        Half(tamer).currentAction.value = -1;
        // HasAck looks through all records, so a refusal from one row would otherwise show up in
        // the next.
        ForgetRecords(tamerPlayer);
        Half(tamer).currentAction.argument = InteractScience;
        // The lever is a local object. Passing it to UseSkill directly avoids leaving a pointer to
        // it in currentAction, as Use would do.
        Half(tamer).UseSkill(&lever);
        EXPECT_EQ(lever.IsUnlocked(), row.opened) << row.name;
        EXPECT_EQ(HasAck(tamerPlayer, AckCannotUseItem), !row.opened) << row.name;
    }
}

TEST_F(SkillsTest, ScienceDisarmsATrapAndIsRefusedByAUnit) {
    CTrapObject trap;
    trap.Arm();
    Half(tamer).currentAction.argument = InteractScience;
    Half(tamer).UseSkill(&trap);
    EXPECT_FALSE(trap.IsArmed());
    // This must be asked before the wolf is tried, because that attempt records the same code.
    EXPECT_FALSE(HasAck(tamerPlayer, AckCannotUseItem));

    CUnit* wolf = MakeWolf();
    // The argument is still InteractScience from the trap, so only the kind of target differs.
    Half(tamer).UseSkill(wolf);
    EXPECT_TRUE(HasAck(tamerPlayer, AckCannotUseItem));
}

TEST_F(SkillsTest, SkillLogLineNamesTheSkill) {
    struct Row {
        int32_t argument;
        const char* name;
    };
    // Arguments outside 0 to 2, negative ones included, are logged as "unknown". The two skill
    // values come from slot 0 whatever the skill is called.
    const Row rows[] = {{0, "science"}, {1, "stealing"}, {2, "tame"}, {7, "unknown"}, {-3, "unknown"}};
    std::vector<std::string> lines;
    // The sink holds a reference to the local vector, so it must not stay installed once the
    // vector is gone.
    SetLogConsoleSink([&](const std::string& text) { lines.push_back(text); });
    // The log filter is global, so the old value is kept and put back for the tests that follow.
    const int32_t savedFilter = GetLogFilter();
    SetLogFilter(LogCategoryAi);
    Half(tamer).stats.specialSkills[0] = 50;
    for (const Row& row : rows) {
        CUnit* wolf = MakeWolf();
        Half(wolf).stats.specialSkills[0] = 10;
        lines.clear();
        Use(tamer, row.argument, wolf);
        const std::string expected =
            "Unit" + std::to_string(tamer->key) + " is using skill " + row.name + " his_skill = 50 target_skill = 10";
        ASSERT_FALSE(lines.empty()) << row.name;
        // Only the start of the line is compared; UseSkill may add text after the two skill
        // values.
        EXPECT_EQ(lines.front().substr(0, expected.size()), expected) << row.name;
    }
    SetLogFilter(savedFilter);
    SetLogConsoleSink(nullptr);
}

TEST_F(SkillsTest, LootingDeletesOnlyACorpse) {
    CUnit* corpse = MakeUnit("townsman", {2.0f, 0.0f, 0.0f}, 4);
    // Keys are kept because the corpse's pointer can no longer be used once the corpse is deleted;
    // a lookup by key then gives null.
    const int32_t corpseKey = corpse->key;
    CUnit* living = MakeUnit("townsman", {3.0f, 0.0f, 0.0f}, 4);
    const int32_t livingKey = living->key;
    corpse->SetDead(1);

    Use(tamer, InteractLoot, living);
    EXPECT_NE(world.GetObjectByKey(livingKey), nullptr);
    Use(tamer, InteractLoot, corpse);
    Half(tamer).currentAction.Clear();
    EXPECT_EQ(world.GetObjectByKey(corpseKey), nullptr);
}

TEST_F(SkillsTest, CorpseIsLootedByANeighbourAlreadyAtIt) {
    struct Row {
        const char* name;
        bool near;
        int32_t argument;
        bool sameCorpse;
        int32_t motionState;
        uint8_t waitsOnPosture;
        bool looted;
    };
    // The first two rows are the ways to count as being at the corpse: striking, or waiting on
    // posture while walking. Each later row changes one condition, and that alone makes the answer
    // false.
    const Row rows[] = {
        {"a neighbour striking at the same corpse", true, InteractLoot, true, MotionStriking, 0, true},
        {"a neighbour waiting on its posture for it", true, InteractLoot, true, MotionWalking, 1, true},
        {"a neighbour still walking to it", true, InteractLoot, true, MotionWalking, 0, false},
        {"a neighbour at another corpse", true, InteractLoot, false, MotionStriking, 0, false},
        {"a neighbour stealing, not looting", true, InteractSteal, true, MotionStriking, 0, false},
        {"a looter not kept near", false, InteractLoot, true, MotionStriking, 0, false},
    };
    CUnit* corpse = MakeUnit("townsman", {2.0f, 0.0f, 0.0f}, 4);
    CUnit* otherCorpse = MakeUnit("townsman", {5.0f, 0.0f, 0.0f}, 4);
    corpse->SetDead(1);
    otherCorpse->SetDead(1);
    const CVector3 nearPlace{1.0f, 1.0f, 0.0f};
    const CVector3 farPlace{30.0f, 30.0f, 0.0f};
    CUnit* neighbour = MakeUnit("town_guard", nearPlace, 4);
    for (const Row& row : rows) {
        // One neighbour serves all rows, so every field the check depends on is written again each
        // time.
        CUnitServer& other = Half(neighbour);
        other.currentAction.type = CommandInteract;
        other.currentAction.argument = row.argument;
        other.currentAction.target = row.sameCorpse ? corpse : otherCorpse;
        other.motionState = row.motionState;
        other.postureBlockedAction = row.waitsOnPosture;
        // Neighbours are found in the object grid around the unit.
        PlaceUnit(neighbour, row.near ? nearPlace : farPlace);
        EXPECT_EQ(Half(tamer).IsLootedByOther(corpse), row.looted) << row.name;
    }
    Half(neighbour).currentAction.Clear();
}

