// Whole fights on a flat zone: commands, approach, strikes on the hit
// frame, recovery, death and its rewards, run tick by tick through the
// server world as a zone runs them.

#include "tests/rules/UnitServerFixture.h"
#include "ai/AIParams.h"
#include "core/NamedValues.h"
#include "tests/app/LogCapture.h"
#include "tests/support/RegistryFileWriter.h"
#include "world/MapObjectServer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Sword bits, the generic strike of a weapon and the death of a creature.
constexpr uint32_t kSword = 0x1;
constexpr uint32_t kGenericStrike = kSword | 0x2890000;
constexpr int32_t kStrikeFrames = 20;
constexpr int32_t kStrikeHitFrame = 8;

class FightScenario : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        hero = MakeUnit("Aldren", {20.0f, 20.0f, 0.0f}, 0, NameToId("Aldren"));
        wolf = MakeUnit("grey_wolf", {26.0f, 20.0f, 0.0f}, 1, 100);
        ASSERT_NE(hero, nullptr);
        ASSERT_NE(wolf, nullptr);
        player = GivePlayer(hero, 0);
        // The hero strikes with a sword whose generic strike lands on frame 8.
        SetAnimations(hero, {{kGenericStrike, kStrikeFrames, kStrikeHitFrame}});
        // Heavy enough to beat the wolf's natural protection and regeneration.
        CItemWeapon* sword = GiveWeapon(hero, 0, 1.5f);
        sword->minDamage = 40.0f;
        sword->damageSpread = 10.0f;
        // The wolf does not fight back: it holds no grudge against player 0.
        wolf->SetHostileMask(0);
    }

    // The authoritative health (the packed copy waits for the next update).
    float WolfHealth() const { return wolf->GetServerSpecific()->vitals.health; }

    CUnit* hero = nullptr;
    CUnit* wolf = nullptr;
    CPlayer* player = nullptr;
};

TEST_F(FightScenario, AttackerApproachesStrikesOnTheHitFrameAndKillsOnceRewarded) {
    CUnitServer& attacker = Half(hero);
    attacker.Attack(wolf, 6, 0, -1);
    UnderOrder(hero, CUnitAI::kOrderAttack, wolf);

    const float experienceBefore = attacker.stats.experience;
    const float startDistance = CUnitServer::GroundDistance(hero->localPosition, wolf->localPosition);
    std::vector<int32_t> hitTicks;
    std::vector<int32_t> plannedHitTicks;
    float health = WolfHealth();
    int32_t lastPlanned = -1;
    int32_t deathTick = -1;
    for (int tick = 0; tick < 3000 && deathTick < 0; ++tick) {
        if (attacker.motionState == MotionStriking && attacker.strikePlan.hitTick != lastPlanned) {
            lastPlanned = attacker.strikePlan.hitTick;
            plannedHitTicks.push_back(lastPlanned);
        }
        Tick();
        if (WolfHealth() < health)
            hitTicks.push_back(world.tickCounter);
        health = WolfHealth();
        if (wolf->IsDead())
            deathTick = world.tickCounter;
    }
    ASSERT_GE(deathTick, 0) << "the wolf never died";

    // It walked up to the wolf before the first blow.
    EXPECT_LT(CUnitServer::GroundDistance(hero->localPosition, wolf->localPosition), startDistance - 1.0f);
    // Every blow landed on a planned hit tick, one per strike, spaced at
    // least by the strike animation's length.
    ASSERT_FALSE(hitTicks.empty());
    for (int32_t t : hitTicks)
        EXPECT_NE(std::find(plannedHitTicks.begin(), plannedHitTicks.end(), t), plannedHitTicks.end())
            << "blow at tick " << t << " off the plan";
    for (size_t i = 1; i < hitTicks.size(); ++i)
        EXPECT_GE(hitTicks[i] - hitTicks[i - 1], kStrikeFrames - kStrikeHitFrame) << "strike " << i;

    // The killer's player hears it once; the experience comes once.
    const std::vector<int32_t> acks = Acks(player);
    EXPECT_EQ(std::count(acks.begin(), acks.end(), AckKilled), 1);
    const float gained = attacker.stats.experience - experienceBefore;
    EXPECT_GT(gained, 0.0f);

    // The corpse plays its death; further blows and ticks grant nothing more.
    CHitRecord blow;
    blow.damage = 50.0f;
    blow.attackValue = 1000.0f;
    Half(wolf).TakeHit(blow, hero, hero);
    Tick(200);
    EXPECT_EQ(attacker.stats.experience - experienceBefore, gained);
    const std::vector<int32_t> acksLater = Acks(player);
    EXPECT_EQ(std::count(acksLater.begin(), acksLater.end(), AckKilled), 1);
    EXPECT_TRUE(Half(wolf).deathHandled);
    // The attack ends with its target: the attacker idles.
    EXPECT_NE(attacker.currentAction.type, CommandAttack);
}

TEST_F(FightScenario, TwoSidesOfTheAIFightUntilOneSideIsDown) {
    // Two guards against two wolves, all of the AI: the AI picks its enemies.
    CUnit* guardA = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 0);
    CUnit* guardB = MakeUnit("town_guard", {20.0f, 23.0f, 0.0f}, 0);
    CUnit* wolfA = MakeUnit("grey_wolf", {28.0f, 20.0f, 0.0f}, 1);
    CUnit* wolfB = MakeUnit("grey_wolf", {28.0f, 23.0f, 0.0f}, 1);
    for (CUnit* guard : {guardA, guardB})
        guard->SetHostileMask(1u << 1);
    for (CUnit* w : {wolfA, wolfB})
        w->SetHostileMask(1u << 0);
    // Each stands sentry where it is and fights what it sees.
    for (CUnit* unit : {guardA, guardB, wolfA, wolfB})
        Half(unit).ai.SetSentry(unit->localPosition);

    auto down = [](std::initializer_list<CUnit*> side) {
        return std::all_of(side.begin(), side.end(), [](CUnit* u) { return u->IsDead() != 0; });
    };
    int ticks = 0;
    while (ticks < 6000 && !down({guardA, guardB}) && !down({wolfA, wolfB})) {
        Tick();
        ++ticks;
    }
    EXPECT_TRUE(down({guardA, guardB}) || down({wolfA, wolfB})) << "no side fell in " << ticks << " ticks";
}

// A modder's game rules with unusable difficulty factors for the AI's attack
// and defence: the rules refuse them, and a fight between two AI sides runs as
// with neutral factors: blows land, health stays a number, one side falls.
struct SDamagedFactor {
    const char* name;
    float value;
};

class FightWithDamagedRules : public FightScenario, public ::testing::WithParamInterface<SDamagedFactor> {
protected:
    void TearDown() override {
        GetAIParams() = savedRules;
        FightScenario::TearDown();
    }
    CAIParams savedRules = GetAIParams();
};

TEST_P(FightWithDamagedRules, AISidesFightWithNeutralFactors) {
    CTempDir dir;
    CRegistryFileWriter rules;
    const std::vector<float> damaged(CAIParams::kDifficultyLevels, GetParam().value);
    rules.AddFloatArray("DifficultyLevels", "Attack", damaged);
    rules.AddFloatArray("DifficultyLevels", "Defence", damaged);
    rules.WriteFile(dir / "ai.reg");
    {
        CLogCapture log;
        ASSERT_TRUE(GetAIParams().Load((dir / "ai.reg").string()));
        EXPECT_EQ(log.received.size(), 2u) << "one line for each refused key";
    }
    for (int level = 0; level < CAIParams::kDifficultyLevels; ++level) {
        EXPECT_EQ(GetAIParams().GetAttack(level), 1.0f);
        EXPECT_EQ(GetAIParams().GetDefence(level), 1.0f);
    }

    CUnit* guardA = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 0);
    CUnit* guardB = MakeUnit("town_guard", {20.0f, 23.0f, 0.0f}, 0);
    CUnit* wolfA = MakeUnit("grey_wolf", {28.0f, 20.0f, 0.0f}, 1);
    CUnit* wolfB = MakeUnit("grey_wolf", {28.0f, 23.0f, 0.0f}, 1);
    const std::vector<CUnit*> everyone{guardA, guardB, wolfA, wolfB};
    for (CUnit* guard : {guardA, guardB})
        guard->SetHostileMask(1u << 1);
    for (CUnit* w : {wolfA, wolfB})
        w->SetHostileMask(1u << 0);
    for (CUnit* unit : everyone)
        Half(unit).ai.SetSentry(unit->localPosition);

    auto health = [](CUnit* unit) { return unit->GetServerSpecific()->vitals.health; };
    auto down = [](std::initializer_list<CUnit*> side) {
        return std::all_of(side.begin(), side.end(), [](CUnit* u) { return u->IsDead() != 0; });
    };
    std::vector<float> before;
    for (CUnit* unit : everyone)
        before.push_back(health(unit));
    int blows = 0;
    int ticks = 0;
    while (ticks < 6000 && !down({guardA, guardB}) && !down({wolfA, wolfB})) {
        Tick();
        ++ticks;
        for (size_t i = 0; i < everyone.size(); ++i) {
            const float now = health(everyone[i]);
            ASSERT_TRUE(std::isfinite(now)) << "unit " << i << " at tick " << ticks;
            if (now < before[i])
                ++blows;
            before[i] = now;
        }
    }
    EXPECT_GT(blows, 0);
    EXPECT_TRUE(down({guardA, guardB}) || down({wolfA, wolfB})) << "no side fell in " << ticks << " ticks";
}

const SDamagedFactor kDamagedFactors[] = {
    {"NotANumber", std::numeric_limits<float>::quiet_NaN()},
    {"Infinity", std::numeric_limits<float>::infinity()},
    {"Huge", 1.0e30f},
};

INSTANTIATE_TEST_SUITE_P(Rows, FightWithDamagedRules, ::testing::ValuesIn(kDamagedFactors),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
