/*
 * Checks the arithmetic of unit statistics through their public calls: maximum health and mana,
 * full recomputation, skill and perk purchases, derived skill values and timed regeneration. A
 * test builds a unit with MakeHero, adjusts base values, perk levels or effects, calls one
 * operation with the shared perk table, and compares the results held in the CUnitStats and, where
 * passed, the CUnitVitals. Base attributes feed the current ones only when a recomputation runs,
 * so tests that call a getter directly set the current values themselves. Expected numbers are
 * mostly written as the products and sums that lead to them, which shows which input contributes
 * what.
 */
#include "rules/UnitStats.h"

#include "tests/rules/SixPartBody.h"

#include "ai/AIParams.h"
#include "rules/PerkTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// A hero of six sound parts (maxima of 1000 before the next spreading caps them).
CUnitStats MakeHero(float experience, float strength) {
    // The spread over the parts matters only after SetMaxHealth or a recomputation; until then the
    // parts keep these large maxima, so tests that set part health by hand call SetMaxHealth
    // first.
    CUnitStats s = MakeSixPartBody(1000.0f);
    s.experience = experience;
    // Base and current are set together so that getters, which read the current value, work
    // without a recomputation, and a recomputation does not change an untouched attribute.
    s.strengthBase = s.strength = strength;
    // 25 is the neutral attribute value: it multiplies the health and mana curves by 1 and adds no
    // bonus to skills, so a test sees only the attribute it changes.
    s.dexterityBase = s.dexterity = 25.0f;
    s.intelligenceBase = s.intelligence = 25.0f;
    s.movementType = 1;
    s.speedBase = 2.0f;
    return s;
}

// 26 slots of three levels; slot k's records are "P<k>_<n>", price levels
// 10, 20, 30, each slot its own exclusion group; groups 0 (dexterity) and 1
// (strength).
class ExperienceTest : public ::testing::Test {
protected:
    // The table is rebuilt for each test, since the framework makes a new fixture object every
    // time; tests can therefore edit or shorten it without affecting one another.
    void SetUp() override {
        for (int k = 0; k < 26; ++k) {
            for (int n = 1; n <= 3; ++n) {
                SPerkRecord r;
                r.name = "P" + std::to_string(k) + "_" + std::to_string(n);
                r.exclusionGroup = 1000 + k;
                r.available = 1;
                // Equal steps let a perk's value reveal its level: level 1 gives 10, level 2 gives
                // 20, level 3 gives 30. Cost uses the same numbers but feeds only the price tests.
                r.cost = 10 * n;
                r.value = 10 * n;
                table.perks.push_back(r);
            }
        }
        SPerkGroup melee;
        melee.attributes = {"dexterity"};
        SPerkGroup archery;
        archery.attributes = {"strength"};
        // The order is significant, because groups are found by position: swapping the two would
        // exchange the attributes behind melee and ranged skill bonuses.
        table.groups = {melee, archery};
    }

    // Levels count from 1, so slot 2 level 1 is index 3 * 2 + 1 - 1 = 6, the index the perk rules
    // below edit directly. The reference points into the table's vector and must not be kept
    // across a resize.
    SPerkRecord& Perk(int slot, int level) { return table.perks[3 * slot + level - 1]; }

    CPerkTable table;
};

// ---- curves ---------------------------------------------------------------------------------

struct SCurveRow {
    const char* name;
    float experience;
    float strength;
    int perk16Level;
    float maxHealth;
};

// Combines the perk table fixture with a parameter source; WithParamInterface is used because the
// fixture already derives from Test.
class ExperienceCurveTest : public ExperienceTest, public ::testing::WithParamInterface<SCurveRow> {};

TEST_P(ExperienceCurveTest, HeroMaximumHealth) {
    const SCurveRow& row = GetParam();
    CUnitStats s = MakeHero(row.experience, row.strength);
    s.perkLevels[16] = static_cast<uint8_t>(row.perk16Level);
    // The curve is 30 * strength / 25 * 1.1^level, where one level is a factor of 1.61 in
    // experience above 50. The tolerance is absolute because the powers are not exact in float.
    EXPECT_NEAR(s.GetMaxHealth(table), row.maxHealth, 1e-3f);
}

// Rows change one input at a time. With 80.5 = 50 * 1.61 the level is 1 and health is 30 * 1.1 =
// 33; below 50 the level goes negative and the same formula divides, giving 30 / 1.1. Zero and
// negative experience have no logarithm and must yield 0.
INSTANTIATE_TEST_SUITE_P(Curve, ExperienceCurveTest,
                         ::testing::Values(SCurveRow{"levelZero", 50.0f, 25.0f, 0, 30.0f},
                                           SCurveRow{"oneLevelUp", 80.5f, 25.0f, 0, 33.0f},
                                           SCurveRow{"twoLevelsUp", 50.0f * 1.61f * 1.61f, 25.0f, 0, 36.3f},
                                           SCurveRow{"doubleStrength", 50.0f, 50.0f, 0, 60.0f},
                                           SCurveRow{"belowLevelZero", 50.0f / 1.61f, 25.0f, 0, 30.0f / 1.1f},
                                           SCurveRow{"perkTenPercent", 50.0f, 25.0f, 1, 33.0f},
                                           SCurveRow{"noExperienceIsZero", 0.0f, 25.0f, 0, 0.0f},
                                           SCurveRow{"negativeExperienceIsZero", -10.0f, 25.0f, 0, 0.0f}),
                         [](const auto& row) { return std::string(row.param.name); });

// Mana uses the same experience curve as health but scales with dexterity: 30 * 50 / 25 * 1.1 =
// 66.
TEST_F(ExperienceTest, ManaCurveFollowsDexterity) {
    CUnitStats s = MakeHero(80.5f, 25.0f);
    s.dexterity = 50.0f;
    EXPECT_NEAR(s.GetMaxMana(table), 66.0f, 1e-3f);
}

// ---- recomputation ------------------------------------------------------------------------

TEST_F(ExperienceTest, RecomputeHero) {
    // Experience 50 is level zero, so the curve contributes a factor of 1 and the expected maxima
    // depend on attributes alone.
    CUnitStats s = MakeHero(50.0f, 25.0f);
    // Only the base is raised; the current dexterity stays 25 until Recompute copies it over,
    // which the mana and attack speed checks rely on.
    s.dexterityBase = 30.0f;
    s.perceptionBase = {40, 50, 30, 20, 0, 0};
    s.exposureBase = {1, 0, 3, 4, 0, 0};
    s.perkLevels[15] = 1;          // night sight +10 %
    s.perkLevels[23] = 2;          // strength +20
    s.perkLevels[21] = 1;          // capacity +10 %
    s.bodyParts[4].health = -1.0f; // a leg down: legs at or below 0
    s.bodyParts[4].state = 2;
    // Protections other than the one set here start at 0, so an effect that adds to several of
    // them shows up as its bare amount.
    CUnitVitals vitals;
    vitals.protection[3].base = 1.0f;
    SUnitFacts unit;
    unit.hero = true;
    unit.load = 17.0f;
    unit.effects[9] = 2.0f;
    unit.effects[26] = 5.0f;
    unit.effects[12] = 3.0f;
    unit.effects[15] = 50.0f;
    unit.effects[16] = 9.0f;
    unit.effects[33] = 4.0f;
    s.Recompute(table, vitals, unit);

    // Base 25 plus 20 from the level 2 perk. This must be settled before the maxima and the
    // capacity, which are computed from the raised value.
    EXPECT_EQ(s.strength, 45.0f);
    EXPECT_EQ(s.dexterity, 30.0f);
    // The perk scales this entry by ten percent, 50 * 1.1 = 55, while entry 0 gains a flat 3 from
    // an effect: 40 + 3 = 43.
    EXPECT_FLOAT_EQ(s.perception[1], 55.0f);
    EXPECT_FLOAT_EQ(s.perception[0], 43.0f);
    // A percentage effect of 50 halves the base of 1. Entry 3 ends at exactly 0 rather than below
    // it, since exposure does not go negative.
    EXPECT_FLOAT_EQ(s.exposure[0], 0.5f);
    EXPECT_EQ(s.exposure[3], 0.0f);
    // The effect of 5 is added to each protection's base: 1 + 5 here and 0 + 5 for the entry left
    // at its default.
    EXPECT_EQ(vitals.protection[3].current, 6.0f);
    EXPECT_EQ(vitals.protection[5].current, 5.0f);
    EXPECT_FLOAT_EQ(vitals.maxHealth, 30.0f * 45.0f / 25.0f);
    EXPECT_FLOAT_EQ(vitals.maxMana, 30.0f * 30.0f / 25.0f);
    EXPECT_FLOAT_EQ(s.bodyParts[0].maxHealth, vitals.maxHealth * 0.5f);
    EXPECT_FLOAT_EQ(s.capacity, 45.0f * 12.0f * 1.1f);
    EXPECT_EQ(s.sightCone, -2.0f);
    EXPECT_EQ(s.load, 17.0f);
    EXPECT_FLOAT_EQ(s.legFactor, 0.33f);
    // One downed leg cuts the base speed of 2 by the leg factor: 2 * 0.33 = 0.66.
    EXPECT_FLOAT_EQ(s.speed, 0.66f);
    // Attack speed starts at dexterity * 0.2 + 10, so 30 gives 16; the effect of 4 is then added
    // on top to reach 20, and the base figure stays without it.
    EXPECT_FLOAT_EQ(s.attackSpeedBase, 16.0f);
    EXPECT_FLOAT_EQ(s.attackSpeed, 20.0f);
    // health follows the condition: the downed leg (weight 0.15) counts fully
    EXPECT_FLOAT_EQ(vitals.health, vitals.maxHealth * 0.85f);
}

// With the hero flag left off, a fixed maximum replaces the health curve, and mana, sight cone and
// capacity do not follow the hero formulas.
TEST_F(ExperienceTest, RecomputeCreatureKeepsItsFixedMaximumAndManaCurve) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    s.fixedMaxHealth = 70.0f;
    s.sightCone = 0.5f;
    CUnitVitals vitals;
    vitals.maxMana = 12.0f;
    SUnitFacts unit;
    unit.effects[29] = 100.0f; // +50 % maximum health
    unit.effects[34] = 100.0f; // slowed far below 1
    s.Recompute(table, vitals, unit);
    // 70 * 1.5 = 105: effects still scale the fixed maximum, although experience and strength do
    // not.
    EXPECT_FLOAT_EQ(vitals.maxHealth, 105.0f);
    EXPECT_EQ(vitals.maxMana, 12.0f);
    EXPECT_EQ(s.capacity, 1000000.0f);
    EXPECT_EQ(s.sightCone, 0.5f);
    EXPECT_EQ(s.attackSpeedBase, 15.0f);
    // Base 15 minus 100 would be negative, so the result is held at a minimum of 1.
    EXPECT_EQ(s.attackSpeed, 1.0f);
}

// The health curve itself returns 0 for no experience; Recompute raises the stored maximum to 1,
// while mana is left at 0. The getter and the stored value therefore differ in this case.
TEST_F(ExperienceTest, NoExperienceStoresTheFloorOfOne) {
    CUnitStats s = MakeHero(0.0f, 25.0f);
    CUnitVitals vitals;
    SUnitFacts unit;
    unit.hero = true;
    s.Recompute(table, vitals, unit);
    EXPECT_EQ(vitals.maxHealth, 1.0f);
    EXPECT_EQ(vitals.maxMana, 0.0f);
}

TEST_F(ExperienceTest, UpdateMaxHealthKeepsTheShareOfHealth) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    s.SetMaxHealth(30.0f);
    // Every part is put at half, so the overall condition is one half whatever the parts' weights
    // are.
    for (auto& p : s.bodyParts)
        p.health = p.maxHealth * 0.5f;
    CUnitVitals vitals;
    SUnitFacts unit;
    unit.hero = true;
    // The current value is changed, not the base: UpdateMaxHealth works from current attributes
    // and does not derive them again. Health follows the new maximum, 60 * 0.5 = 30.
    s.strength = 50.0f;
    s.UpdateMaxHealth(table, vitals, unit);
    EXPECT_FLOAT_EQ(vitals.maxHealth, 60.0f);
    EXPECT_FLOAT_EQ(vitals.health, 30.0f);
    // The change of maximum is also announced through this bit; masking leaves room for other
    // flags to be set.
    EXPECT_EQ(s.eventFlags & 8u, 8u);
}

// This path takes the load as a plain number and needs neither vitals nor unit facts; perks and
// the hero formulas still apply.
TEST_F(ExperienceTest, RecalculateWithoutUnit) {
    CUnitStats s = MakeHero(80.5f, 25.0f);
    s.movementType = 2; // the leg factor applies whatever the movement type
    s.bodyParts[5].health = -1.0f;
    s.perkLevels[20] = 1; // attack speed +10 %
    s.Recalculate(table, 42.0f);
    // This part holds the whole unit maximum, 30 * 1.1 = 33, whereas part 0 gets only half.
    EXPECT_FLOAT_EQ(s.bodyParts[1].maxHealth, 33.0f);
    EXPECT_EQ(s.load, 42.0f);
    EXPECT_FLOAT_EQ(s.capacity, 300.0f);
    EXPECT_FLOAT_EQ(s.legFactor, 0.33f);
    EXPECT_FLOAT_EQ(s.attackSpeed, 15.0f * 1.1f);
    EXPECT_EQ(s.sightCone, -2.0f);
}

// ---- experience and skills ------------------------------------------------------------------

struct SSkillCostRow {
    const char* name;
    int from;
    int to;
    float cost;
};

class SkillCostTest : public ::testing::TestWithParam<SSkillCostRow> {};

TEST_P(SkillCostTest, Cost) {
    const SSkillCostRow& row = GetParam();
    EXPECT_EQ(CUnitStats::GetSkillCost(row.from, row.to), row.cost);
}

// The cost depends on the starting level, not just the difference: one level costs 4 from 0 but 5
// from 1. A span is the sum of its steps, and an empty span costs nothing.
INSTANTIATE_TEST_SUITE_P(Levels, SkillCostTest,
                         ::testing::Values(SSkillCostRow{"firstLevel", 0, 1, 4.0f},
                                           SSkillCostRow{"secondLevel", 1, 2, 5.0f},
                                           SSkillCostRow{"fiveLevels", 0, 5, 30.0f},
                                           SSkillCostRow{"tenToTwenty", 10, 20, 206.0f},
                                           SSkillCostRow{"nothing", 7, 7, 0.0f}),
                         [](const auto& row) { return std::string(row.param.name); });

// Paying for a skill adds its cost to experience rather than taking it away: 100 + 4 = 104, with
// the same 4 recorded as spent. The maxima grow as a result.
TEST_F(ExperienceTest, RaiseSkillPaysThroughTheAccumulatorAndCountsAsSpent) {
    CUnitStats s = MakeHero(100.0f, 25.0f);
    CUnitVitals vitals;
    SUnitFacts unit;
    unit.hero = true;
    ASSERT_TRUE(s.RaiseSkill(table, 0, 1, &vitals, unit));
    EXPECT_EQ(s.skills[0], 1);
    EXPECT_EQ(s.experience, 104.0f);
    EXPECT_EQ(s.spentExperience, 4.0f);
    EXPECT_GT(vitals.maxHealth, 30.0f);

    // Subtraction does not lower experience at once but opens a debt of -10. The next cost of 4
    // goes to the debt first, leaving -6 and experience unchanged.
    s.SubtractExperience(10.0f);
    ASSERT_TRUE(s.RaiseSpecialSkill(table, 2, 1, &vitals, unit));
    EXPECT_EQ(s.specialSkills[2], 1);
    EXPECT_EQ(s.experience, 104.0f) << "the debt swallows the cost";
    EXPECT_EQ(s.experienceDebt, -6.0f);
}

// A raise of zero still succeeds and recomputes, so callers can use it without special handling;
// the stale strength of 99 falls back to the base of 25.
TEST_F(ExperienceTest, RaiseSkillByZeroCostsNothingAndStillRecomputes) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    s.strength = 99.0f; // stale: the recomputation restores it from the base
    CUnitVitals vitals;
    SUnitFacts unit;
    unit.hero = true;
    ASSERT_TRUE(s.RaiseSkill(table, 3, 0, &vitals, unit));
    EXPECT_EQ(s.experience, 50.0f);
    EXPECT_EQ(s.strength, 25.0f);
    EXPECT_FLOAT_EQ(vitals.maxHealth, 30.0f);
}

// The level is capped first and the cost is taken from the capped result: 250 + 10 becomes 255, so
// five levels are charged. A further raise returns true but adds no cost.
TEST_F(ExperienceTest, SkillStopsAt255AndCostsOnlyWhatWasGained) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    s.skills[1] = 250;
    CUnitVitals vitals;
    SUnitFacts unit;
    ASSERT_TRUE(s.RaiseSkill(table, 1, 10, &vitals, unit));
    EXPECT_EQ(s.skills[1], 255);
    EXPECT_EQ(s.spentExperience, CUnitStats::GetSkillCost(250, 255));
    EXPECT_LT(s.spentExperience, CUnitStats::GetSkillCost(250, 260));
    ASSERT_TRUE(s.RaiseSkill(table, 1, 1, &vitals, unit));
    EXPECT_EQ(s.skills[1], 255);
    EXPECT_EQ(s.spentExperience, CUnitStats::GetSkillCost(250, 255)) << "a capped level costs nothing more";
}

// Null vitals or an index outside the skill arrays make the raising and attribute calls return
// false before anything is changed. GrantExperience returns nothing, so only the unchanged
// experience shows that it was refused.
TEST_F(ExperienceTest, OperationsNeedAServerCompanionAndAValidIndex) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    const CUnitStats before = s;
    SUnitFacts unit;
    CUnitVitals vitals;
    EXPECT_FALSE(s.RaiseSkill(table, 0, 1, nullptr, unit));
    EXPECT_FALSE(s.RaiseSpecialSkill(table, 0, 1, nullptr, unit));
    EXPECT_FALSE(s.GiveStrength(table, 1.0f, nullptr, unit));
    EXPECT_FALSE(s.GiveDexterity(table, 1.0f, nullptr, unit));
    EXPECT_FALSE(s.GiveIntelligence(table, 1.0f, nullptr, unit));
    EXPECT_FALSE(s.RaiseSkill(table, 8, 1, &vitals, unit));
    EXPECT_FALSE(s.RaiseSpecialSkill(table, -1, 1, &vitals, unit));
    s.GrantExperience(table, nullptr, unit.effects, 100.0f);
    EXPECT_EQ(s.experience, before.experience);
    EXPECT_EQ(s.skills, before.skills);
    EXPECT_EQ(s.strengthBase, before.strengthBase);
}

TEST_F(ExperienceTest, GrantExperienceScalesAndGrowsTheMaxima) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    // Only the current intelligence is set. Experience gained scales with it, 30 * 26 / 25 = 31.2;
    // reading the base of 25 would give a plain 30.
    s.intelligence = 26.0f;
    CUnitVitals vitals;
    SUnitFacts unit;
    s.GrantExperience(table, &vitals, unit.effects, 30.0f);
    EXPECT_FLOAT_EQ(s.experience, 50.0f + 30.0f * 1.04f);
    EXPECT_GT(vitals.maxHealth, 30.0f);
    // A unit in full condition stays full as its maximum grows, because health is derived from the
    // condition of the parts.
    EXPECT_FLOAT_EQ(vitals.health, vitals.maxHealth);
}

TEST_F(ExperienceTest, GiveAttributesRaiseBaseAndRecompute) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    CUnitVitals vitals;
    SUnitFacts unit;
    unit.hero = true;
    // The amount goes into the base, and the recomputation that follows carries it to the current
    // value and the maxima: strength 50 gives 30 * 50 / 25 = 60.
    ASSERT_TRUE(s.GiveStrength(table, 25.0f, &vitals, unit));
    EXPECT_EQ(s.strengthBase, 50.0f);
    EXPECT_EQ(s.strength, 50.0f);
    EXPECT_FLOAT_EQ(vitals.maxHealth, 60.0f);
    ASSERT_TRUE(s.GiveIntelligence(table, 5.0f, &vitals, unit));
    EXPECT_EQ(s.intelligence, 30.0f);
    // Negative amounts are accepted too: dexterity drops to 20 and mana to 30 * 20 / 25 = 24.
    ASSERT_TRUE(s.GiveDexterity(table, -5.0f, &vitals, unit));
    EXPECT_EQ(s.dexterity, 20.0f);
    EXPECT_FLOAT_EQ(vitals.maxMana, 24.0f);
}

struct SConsiderRow {
    const char* name;
    float experience;
    int level;
};

class ConsiderLevelTest : public ::testing::TestWithParam<SConsiderRow> {};

TEST_P(ConsiderLevelTest, Level) {
    CUnitStats s;
    s.Reset();
    s.experience = GetParam().experience;
    EXPECT_EQ(s.GetConsiderLevel(), GetParam().level);
}

// This level counts from 200 experience, not 50, with the same factor of 1.61. Experience 100 lies
// about 1.46 levels below and must give -1, so the result is not rounded down. Zero must yield a
// finite level instead of the logarithm of 0.
INSTANTIATE_TEST_SUITE_P(Experience, ConsiderLevelTest,
                         ::testing::Values(SConsiderRow{"base", 200.0f, 0}, SConsiderRow{"oneUp", 322.0f, 1},
                                           SConsiderRow{"threeUp", 200.0f * 1.61f * 1.61f * 1.61f, 3},
                                           SConsiderRow{"below", 100.0f, -1},
                                           SConsiderRow{"noneIsTheLowestLevel", 0.0f, -228}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- skill values -----------------------------------------------------------------------------

TEST_F(ExperienceTest, WeaponSkillsByClass) {
    CUnitStats s = MakeHero(50.0f, 30.0f);
    s.dexterity = 27.0f;
    s.skills[0] = 10;
    s.skills[1] = 20;
    s.perkLevels[1] = 1; // axe +10
    s.perkLevels[6] = 2; // crossbow +20
    struct SRow {
        int weaponClass;
        bool hero;
        float expected;
    };
    // Hero rows add the weapon bonus of 3 and the attribute's excess over 25: 27 gives 2 and 30
    // gives 5. Other units get skill and perk only. Classes with no skill must return 0, without
    // even the weapon bonus.
    const SRow rows[] = {
        {1, true, 10 + 3 + 10 + 2}, // perk, weapon bonus, melee, dexterity bonus of group 0
        {1, false, 10 + 10},
        {0, true, 3 + 10 + 2},
        {6, true, 20 + 3 + 20 + 5}, // group 1: strength
        {5, false, 20},
        {8, true, 10 + 2 + 3},
        {8, false, 10},
        {7, true, 0},
        {-1, true, 0},
    };
    for (const SRow& row : rows)
        EXPECT_FLOAT_EQ(s.GetWeaponSkill(table, row.weaponClass, row.hero, 3), row.expected)
            << "class " << row.weaponClass << " hero " << row.hero;
    // The byte form returns the bare skill, without perks, weapon bonus or attributes; an unknown
    // class gives 0.
    EXPECT_EQ(s.GetWeaponSkillByte(6), 20);
    EXPECT_EQ(s.GetWeaponSkillByte(8), 10);
    EXPECT_EQ(s.GetWeaponSkillByte(9), 0);

    // The copy is emptied so the shared table stays intact; dexterity's 2 points disappear and
    // only the melee skill of 10 remains.
    CPerkTable noGroups = table;
    noGroups.groups.clear();
    EXPECT_FLOAT_EQ(s.GetWeaponSkill(noGroups, 0, true, 0), 10.0f) << "an unknown group gives no bonus";
}

// Eight schools map onto three skills: schools 0 to 2 use skill 3, schools 3 and 4 use skill 4,
// and the rest use skill 5. Intelligence adds 30 - 25 = 5 to each.
TEST_F(ExperienceTest, MagicSchoolsShareSkillsAndPerkSlots) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    s.intelligence = 30.0f;
    s.skills[3] = 1;
    s.skills[4] = 2;
    s.skills[5] = 3;
    s.perkLevels[7] = 1;  // school 0: +10
    s.perkLevels[10] = 2; // schools 3 and 4: +20
    // A level 3 perk here would add 30, so wrongly reading this slot would show up clearly in a
    // school's result.
    s.perkLevels[11] = 3; // never read
    s.perkLevels[12] = 1; // schools 5..7: +10
    const float expected[8] = {1 + 10 + 5, 1 + 5, 1 + 5, 2 + 20 + 5, 2 + 20 + 5, 3 + 10 + 5, 3 + 10 + 5, 3 + 10 + 5};
    for (int school = 0; school < 8; ++school)
        EXPECT_FLOAT_EQ(s.GetSkill(table, school), expected[school]) << school;
    EXPECT_EQ(s.GetSkill(table, 8), 0.0f);
}

TEST_F(ExperienceTest, SpecialSkillsBackstabAndDisplays) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    s.dexterity = 28.0f;
    s.intelligence = 20.0f;
    s.specialSkills = {5, 6, 7};
    EXPECT_EQ(s.GetSpecialSkill(0, false, 9), 5.0f);
    // For a hero the item bonus, the skill and the attribute's excess over 25 add up: 9 + 5 + 3.
    // Skill 2 uses intelligence, where 20 counts as -5, so the attribute can also lower the
    // result.
    EXPECT_EQ(s.GetSpecialSkill(0, true, 9), 9 + 5 + 3);
    EXPECT_EQ(s.GetSpecialSkill(1, true, 0), 6 + 3);
    EXPECT_EQ(s.GetSpecialSkill(2, true, 1), 1 + 7 - 5);
    // An index past the last special skill leaves a hero with only the bonus passed in, and other
    // units with 0.
    EXPECT_EQ(s.GetSpecialSkill(3, true, 4), 4.0f);
    EXPECT_EQ(s.GetSpecialSkill(3, false, 4), 0.0f);
    EXPECT_EQ(s.GetSkillForDisplay(2), 2.0f);
    EXPECT_EQ(s.GetSkillForDisplay(1), 9.0f);
    EXPECT_FLOAT_EQ(s.GetBackstabPower(table), 3.0f);
    s.perkLevels[22] = 3;
    // The perk value is added as hundredths, 3 + 30 / 100 = 3.3, not applied as a percentage,
    // which would give 3.9.
    EXPECT_FLOAT_EQ(s.GetBackstabPower(table), 3.3f);
    s.skills[1] = 4;
    EXPECT_FLOAT_EQ(s.GetSkillWithAttribute(table, 1), 4.0f);
    s.strength = 30.0f;
    EXPECT_FLOAT_EQ(s.GetSkillWithAttribute(table, 1), 9.0f);
    s.perkLevels[21] = 1;
    EXPECT_FLOAT_EQ(s.GetCapacity(table), 30.0f * 12.0f * 1.1f);
    EXPECT_FLOAT_EQ(s.GetAttackSpeedForDisplay(table), 28.0f * 0.2f + 10.0f);
}

// ---- perks -----------------------------------------------------------------------------------

TEST_F(ExperienceTest, PerkRecordsOfSlots) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    EXPECT_EQ(s.GetPerkRecord(table, 4), nullptr);
    s.perkLevels[4] = 2;
    ASSERT_NE(s.GetPerkRecord(table, 4), nullptr);
    EXPECT_EQ(s.GetPerkRecord(table, 4)->name, "P4_2");
    EXPECT_EQ(s.GetPerkValue(table, 4), 20);
    // Without a check on the level, 3 * 4 + 4 - 1 = 15 would be a valid index, but of the first
    // record of the next slot.
    s.perkLevels[4] = 4; // only damaged data holds this: it must not reach slot 5's records
    EXPECT_EQ(s.GetPerkRecord(table, 4), nullptr);
    EXPECT_EQ(s.GetPerkRecord(table, 26), nullptr);
    EXPECT_EQ(s.GetPerkRecord(table, -1), nullptr);
    s.perkLevels[25] = 3;
    // The full table has 26 * 3 = 78 records and slot 25 level 3 is index 77, so cutting to 77
    // tests the bound on the table's real size. The value lookup must then give 0.
    table.perks.resize(77); // the last record is missing
    EXPECT_EQ(s.GetPerkRecord(table, 25), nullptr);
    EXPECT_EQ(s.GetPerkValue(table, 25), 0);
}

struct SLearnRow {
    const char* name;
    int slot;
    int level;
    // A callable rather than plain data, so each row can alter both the unit and the fixture's own
    // table before the rule is checked.
    std::function<void(CUnitStats&, CPerkTable&)> setUp;
    bool canLearn;
};

class CanLearnPerkTest : public ExperienceTest, public ::testing::WithParamInterface<SLearnRow> {};

TEST_P(CanLearnPerkTest, Rules) {
    const SLearnRow& row = GetParam();
    CUnitStats s = MakeHero(50.0f, 25.0f);
    // Runs before the record is fetched, so the check sees the edited record inside the table.
    row.setUp(s, table);
    EXPECT_EQ(s.CanLearnPerk(table, Perk(row.slot, row.level)), row.canLearn);
}

// Index 6 is slot 2 level 1 throughout. A required perk must be held at exactly the named level:
// holding level 3 does not satisfy a demand for level 2. An exclusion group blocks perks across
// slots, not the next level of the same slot, and levels may be skipped. The skill name "none"
// must be tested before the index, which may be out of range.
INSTANTIATE_TEST_SUITE_P(
    Perks, CanLearnPerkTest,
    ::testing::Values(
        SLearnRow{"plainFirstLevel", 2, 1, [](CUnitStats&, CPerkTable&) {}, true},
        SLearnRow{"notAvailable", 2, 1, [](CUnitStats&, CPerkTable& perks) { perks.perks[6].available = 0; }, false},
        SLearnRow{"tooWeak", 2, 1, [](CUnitStats&, CPerkTable& perks) { perks.perks[6].requiredStrength = 25.5f; },
                  false},
        SLearnRow{"strongEnough", 2, 1, [](CUnitStats&, CPerkTable& perks) { perks.perks[6].requiredStrength = 25.0f; },
                  true},
        SLearnRow{"skillTooLow", 2, 1,
                  [](CUnitStats& s, CPerkTable& perks) {
                      perks.perks[6].requiredSkill = "melee";
                      perks.perks[6].requiredSkillIndex = 0;
                      perks.perks[6].requiredSkillLevel = 5;
                      s.skills[0] = 4;
                  },
                  false},
        SLearnRow{"skillHighEnough", 2, 1,
                  [](CUnitStats& s, CPerkTable& perks) {
                      perks.perks[6].requiredSkill = "melee";
                      perks.perks[6].requiredSkillIndex = 0;
                      perks.perks[6].requiredSkillLevel = 5;
                      s.skills[0] = 5;
                  },
                  true},
        SLearnRow{"unknownSkillIndex", 2, 1,
                  [](CUnitStats&, CPerkTable& perks) {
                      perks.perks[6].requiredSkill = "melee";
                      perks.perks[6].requiredSkillIndex = 2147483647;
                  },
                  false},
        SLearnRow{"noneIgnoresTheIndex", 2, 1,
                  [](CUnitStats&, CPerkTable& perks) {
                      perks.perks[6].requiredSkill = "none";
                      perks.perks[6].requiredSkillIndex = 2147483647;
                      perks.perks[6].requiredSkillLevel = 200;
                  },
                  true},
        SLearnRow{"requiredPerkHeldAtItsLevel", 2, 1,
                  [](CUnitStats& s, CPerkTable& perks) {
                      perks.perks[6].requiredPerk = "p0_2"; // names compare without case
                      s.perkLevels[0] = 2;
                  },
                  true},
        SLearnRow{"requiredPerkHeldHigher", 2, 1,
                  [](CUnitStats& s, CPerkTable& perks) {
                      perks.perks[6].requiredPerk = "P0_2";
                      s.perkLevels[0] = 3;
                  },
                  false},
        SLearnRow{"requiredPerkMissingFromTable", 2, 1,
                  [](CUnitStats&, CPerkTable& perks) { perks.perks[6].requiredPerk = "nowhere"; }, false},
        SLearnRow{"sameGroupInAnotherSlot", 2, 1,
                  [](CUnitStats& s, CPerkTable& perks) {
                      perks.perks[3 * 9].exclusionGroup = perks.perks[6].exclusionGroup;
                      s.perkLevels[9] = 1;
                  },
                  false},
        SLearnRow{"nextLevelOfOwnSlot", 2, 2, [](CUnitStats& s, CPerkTable&) { s.perkLevels[2] = 1; }, true},
        SLearnRow{"levelAlreadyOwned", 2, 2, [](CUnitStats& s, CPerkTable&) { s.perkLevels[2] = 2; }, false},
        SLearnRow{"skippingALevel", 2, 3, [](CUnitStats&, CPerkTable&) {}, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ExperienceTest, RecordOutsideTheTableIsNeverLearnedOrAdded) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    // A copy has the same contents as a table record but another address, so it shows that a
    // record is recognised by its place in the table, from which slot and level are derived.
    const SPerkRecord stranger = Perk(0, 1);
    EXPECT_FALSE(s.CanLearnPerk(table, stranger));
    s.AddPerk(table, stranger);
    EXPECT_EQ(s.perkLevels[0], 0);
}

TEST_F(ExperienceTest, AddPerkKeepsTheShareOfHealth) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    s.SetMaxHealth(30.0f);
    for (auto& p : s.bodyParts)
        p.health = p.maxHealth * 0.5f;
    s.AddPerk(table, Perk(16, 1)); // maximum health +10 %
    EXPECT_EQ(s.perkLevels[16], 1);
    // the parts keep their maxima until recomputed; the unit keeps its share of health
    EXPECT_FLOAT_EQ(s.ScaleByCondition(33.0f), 16.5f);
    // Adding an owned level again must leave the stored level alone.
    s.AddPerk(table, Perk(16, 1));
    EXPECT_EQ(s.perkLevels[16], 1);
}

// With no experience the maximum is 0 before and after, so there is no ratio to scale part health
// by; the perk level is still stored.
TEST_F(ExperienceTest, AddPerkWithoutExperienceSkipsTheHealing) {
    CUnitStats s = MakeHero(0.0f, 25.0f);
    s.SetMaxHealth(30.0f);
    s.bodyParts[1].health = 1.0f;
    s.AddPerk(table, Perk(16, 2));
    EXPECT_EQ(s.perkLevels[16], 2);
    EXPECT_EQ(s.bodyParts[1].health, 1.0f);
}

struct SRoundRow {
    const char* name;
    double raw;
    double price;
};

class PerkPriceRoundingTest : public ::testing::TestWithParam<SRoundRow> {};

TEST_P(PerkPriceRoundingTest, Rounds) {
    EXPECT_DOUBLE_EQ(CUnitStats::RoundPerkPrice(GetParam().raw), GetParam().price);
}

// Larger prices keep two leading digits when they start below 4 (1234 to 1200) and one digit
// otherwise (450 to 500). Small fractions end as whole numbers, 3.3 to 4 and 4.4 to 4. Zero and
// negative input give 0.
INSTANTIATE_TEST_SUITE_P(Prices, PerkPriceRoundingTest,
                         ::testing::Values(SRoundRow{"ceilingBelowForty", 3.3, 4}, SRoundRow{"thirtyThree", 33, 33},
                                           SRoundRow{"fortyFourPointFour", 44.4, 40},
                                           SRoundRow{"fourPointFour", 4.4, 4}, SRoundRow{"oneFiftyFour", 154, 150},
                                           SRoundRow{"fourFifty", 450, 500}, SRoundRow{"twelveThirtyFour", 1234, 1200},
                                           SRoundRow{"zero", 0, 0}, SRoundRow{"negative", -5, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ExperienceTest, PerkPriceGrowsWithEveryLevelOwned) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    // first level: cost 0 -> 10 is 79, shown as 80
    EXPECT_EQ(s.GetPerkPrice(table, Perk(3, 1)), 80);
    // second level: cost 10 -> 20 is 206, shown as 210
    EXPECT_EQ(s.GetPerkPrice(table, Perk(3, 2)), 210);
    s.perkLevels[0] = 1; // one level owned doubles the price: 158
    EXPECT_EQ(s.GetPerkPrice(table, Perk(3, 1)), 160);
    s.perkLevels[0] = 0;
    s.reservedAfterPerks[0] = 2; // the reserved bytes count too: 316
    EXPECT_EQ(s.GetPerkPrice(table, Perk(3, 1)), 320);
    s.reservedAfterPerks[0] = 0;
    s.perkLevels.fill(3);
    s.reservedAfterPerks.fill(0);
    // The count of owned levels wraps at 256, so this state is priced as if nothing were owned,
    // while one level fewer doubles the price 255 times and is limited to the largest 32-bit
    // integer.
    s.reservedAfterPerks[0] = 178; // 78 + 178 = 256 levels count as none
    EXPECT_EQ(s.GetPerkPrice(table, Perk(3, 1)), 80);
    s.reservedAfterPerks[0] = 177; // 255 levels: far beyond any price
    EXPECT_EQ(s.GetPerkPrice(table, Perk(3, 1)), std::numeric_limits<int32_t>::max());
    // Index 10 is slot 3 level 2; its cost now equals that of level 1, so the step between them is
    // zero.
    table.perks[10].cost = 10;
    s.perkLevels.fill(0);
    s.reservedAfterPerks.fill(0);
    EXPECT_EQ(s.GetPerkPrice(table, Perk(3, 2)), 0) << "no step in price level costs nothing";
}

// ---- regeneration -------------------------------------------------------------------------------

TEST_F(ExperienceTest, RegenerationStepsEveryFifteenTicks) {
    CUnitStats s = MakeHero(50.0f, 25.0f);
    s.SetMaxHealth(100.0f);
    // The parts are set to half so that they agree with the vitals' 50 of 100.
    for (auto& p : s.bodyParts)
        p.health = p.maxHealth * 0.5f;
    CUnitVitals vitals;
    vitals.maxHealth = 100.0f;
    vitals.health = 50.0f;
    vitals.healthRegen = 0.1f;
    vitals.maxMana = 40.0f;
    vitals.mana = 0.0f;
    vitals.manaRegen = 0.25f;
    s.perkLevels[19] = 2; // mana regeneration +20 %
    // The counter starts at 0, so the first fourteen calls only count and report false; the
    // fifteenth applies the step and resets the counter.
    for (int tick = 1; tick < 15; ++tick)
        EXPECT_FALSE(vitals.Regenerate(s, table, 0.0f, false)) << tick;
    EXPECT_TRUE(vitals.Regenerate(s, table, 0.0f, false));
    EXPECT_EQ(vitals.regenCounter, 0);
    // Regeneration is a share of the maximum: 40 * 0.25 = 10 mana, raised by the perk's 20 percent
    // to 12, and 100 * 0.1 = 10 health.
    EXPECT_FLOAT_EQ(vitals.mana, 12.0f);
    EXPECT_FLOAT_EQ(vitals.health, 60.0f);

    // One short of the threshold, so a single call triggers the step. The extra argument of 2
    // raises the health gain from 10 to 20, and the action flag holds back mana only.
    vitals.regenCounter = 14;
    EXPECT_TRUE(vitals.Regenerate(s, table, 2.0f, true));
    EXPECT_FLOAT_EQ(vitals.mana, 12.0f) << "no mana during an action";
    EXPECT_FLOAT_EQ(vitals.health, 80.0f);

    // Adding one to this value would overflow a signed integer, so the counter must be handled
    // without that and come back to 0.
    vitals.regenCounter = std::numeric_limits<int32_t>::max(); // damaged save
    EXPECT_TRUE(vitals.Regenerate(s, table, 0.0f, true));
    EXPECT_EQ(vitals.regenCounter, 0);
}

} // namespace
