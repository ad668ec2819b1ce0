/*
 * Exercises the functions that tie a CUnit to the combat rules: the facts drawn from a unit, the
 * CCombatUnit view through which a hit is applied, and the attribute gifts. The fixture joins a
 * unit to a server companion whose vitals receive the computed health, while the stats and the
 * perk table stay outside the unit and are passed to each gift. Gift tests set the morph
 * parameters, clear the update marks, call the gift through a function pointer and then compare
 * stats, shape and marks. The objects are plain members or locals with hand-set reference counts,
 * so links must be dropped before their targets go out of scope.
 */
#include "world/UnitRules.h"

#include "items/Item.h"
#include "tests/world/OwnedTestItem.h"
#include "net/DeltaStream.h"
#include "rules/Combat.h"
#include "rules/HitRecord.h"
#include "rules/PerkTable.h"
#include "server/Player.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The lowest key that counts as a hero. Keys below it, such as 12, take the creature rules for
// health.
constexpr int32_t kHeroKey = 1000000000;
constexpr int32_t kCreatureKey = 12;

// An armour piece nobody owns at the body position; the test keeps it alive.
class CTestArmor : public COwnedTestItem {
public:
    explicit CTestArmor(int32_t position) : COwnedTestItem(0) { SetArmorPosition(position); }
};

SActiveEffect Effect(uint8_t kind, float power) {
    SActiveEffect e;
    e.kind = kind;
    e.power = power;
    e.value = 100;
    return e;
}

// A unit of the server world: its map-object companion holds the vitals.
class UnitRulesFixture : public ::testing::Test {
protected:
    // Both reference counts start at 1 for the fixture's own hold, so a link that lets go cannot
    // bring a member object's count down to 0. The gifts need the companion set here; without it
    // they answer false.
    UnitRulesFixture() {
        LoadSlotItemDatabase();
        server.Create();
        server.kind = CMapObject::kMapSpecificKind;
        server.refCount = 1;
        unit.kind = 50;
        unit.refCount = 1;
        unit.key = kHeroKey;
        unit.SetSpecific(&server);

        stats.Reset();
        stats.experience = 50.0f;
        stats.strengthBase = stats.dexterityBase = stats.intelligenceBase = 25.0f;
        // Applies to creatures: 100 x 1.5 gives the 150 expected below, while a hero with the same
        // stats gets 36 from the curve.
        stats.fixedMaxHealth = 100.0f;
        for (CUnitStats::CBodyPart& part : stats.bodyParts) {
            part.state = static_cast<int32_t>(EBodyPartState::Sound);
            part.maxHealth = part.health = 10.0f;
            part.healthShare = part.conditionShare = 1.0f / 6.0f;
        }
    }
    // Runs before the members are destroyed, so the server companion is still alive when the unit
    // releases it.
    ~UnitRulesFixture() override {
        unit.DropLinks();
        unit.SetSpecific(nullptr);
    }

    // Leaves the current parameters equal to the base ones. A test that wants them apart
    // overwrites morphParams afterwards.
    void SetMorph(float a, float b, float c) {
        unit.baseMorph[0] = a, unit.baseMorph[1] = b, unit.baseMorph[2] = c;
        unit.ResetMorphParams();
    }
    // A pending mark may sit in either mask, so both are joined here and both are zeroed in
    // ClearMarks.
    uint16_t Marked() { return unit.GetUpdateBlock().accumulatedMask | unit.GetUpdateBlock().changedMask; }
    void ClearMarks() { unit.GetUpdateBlock().accumulatedMask = unit.GetUpdateBlock().changedMask = 0; }

    CPerkTable table;
    CUnitStats stats;
    // Declared before the unit, so it outlives the unit's hold on it.
    CMapObjectServer server;
    CUnit unit;
};

// ---- Facts --------------------------------------------------------------------

TEST(UnitFactsTest, HeroIsAKeyInTheNameIdRange) {
    // The range is half open: 1000000000 is in, 2000000000 is out, and a negative key is no hero.
    const struct {
        int32_t key;
        bool hero;
    } rows[] = {{-1, false}, {999999999, false}, {1000000000, true}, {1999999999, true}, {2000000000, false}};
    for (const auto& row : rows) {
        CUnit unit;
        unit.key = row.key;
        EXPECT_EQ(MakeUnitFacts(unit).hero, row.hero) << row.key;
        const CCombatUnit& view = unit;
        EXPECT_EQ(view.IsHero(), row.hero) << row.key;
    }
}

struct SEffectCase {
    const char* name;
    std::vector<SActiveEffect> effects;
    // Kinds to check and the power expected for each.
    std::vector<std::pair<int, float>> expected;
};

class UnitEffectFactsTest : public ::testing::TestWithParam<SEffectCase> {};

TEST_P(UnitEffectFactsTest, KeepsTheLargestPowerPerKindBelowForty) {
    CUnit unit;
    unit.effects = GetParam().effects;
    const SUnitFacts facts = MakeUnitFacts(unit);
    for (const auto& [kind, power] : GetParam().expected)
        EXPECT_FLOAT_EQ(facts.effects[static_cast<size_t>(kind)], power) << "kind " << kind;
}

// The order of effects of one kind does not matter: 10, 40, 25 gives 40. The row with -3 alone
// rules out a maximum that starts from 0. Kinds 40 and 255 must be skipped and not spill into
// another entry, so kind 0 still reads 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnitEffectFactsTest,
    ::testing::Values(
        SEffectCase{"none", {}, {{0, 0.0f}, {29, 0.0f}, {39, 0.0f}}},
        SEffectCase{
            "largest_of_a_kind", {Effect(29, 10.0f), Effect(29, 40.0f), Effect(29, 25.0f)}, {{29, 40.0f}, {30, 0.0f}}},
        SEffectCase{"kinds_apart", {Effect(9, 5.0f), Effect(26, 7.0f)}, {{9, 5.0f}, {26, 7.0f}, {10, 0.0f}}},
        // Only a kind without any effect reads 0; a lone weak effect keeps its power.
        SEffectCase{"negative_alone", {Effect(33, -3.0f)}, {{33, -3.0f}}},
        SEffectCase{"negative_then_positive", {Effect(33, -3.0f), Effect(33, 2.0f)}, {{33, 2.0f}}},
        SEffectCase{"kind_40_and_above_ignored",
                    {Effect(40, 9.0f), Effect(255, 9.0f), Effect(39, 1.0f)},
                    {{39, 1.0f}, {0, 0.0f}}}),
    [](const ::testing::TestParamInfo<SEffectCase>& row) { return std::string(row.param.name); });

// ---- The damage rules' view ------------------------------------------------------

TEST_F(UnitRulesFixture, TheRulesSeeThePlayerAndDropBrokenArmourAfterAHit) {
    CPlayer player;
    unit.SetPlayer(&player);
    CTestArmor boots(4);
    // The piece goes on while whole, because EquipArmor refuses one whose condition rounds to 0.
    // Null means the slot was empty and nothing comes back.
    ASSERT_EQ(unit.EquipArmor(&boots), nullptr);
    boots.wear.condition = 0.2f; // rounds to 0: broken

    CCombatUnit& view = unit;
    EXPECT_TRUE(view.HasPlayer());
    CHitRecord hit;
    hit.damage = 3.0f;
    hit.bodyPart = static_cast<int32_t>(EBodyPart::LeftLeg);
    EXPECT_TRUE(stats.ApplyHit(view, server.vitals, hit, nullptr));

    EXPECT_EQ(unit.GetArmor(4), nullptr);
    ASSERT_EQ(player.GetReceivedItems().size(), 1u);
    EXPECT_EQ(player.GetReceivedItems()[0], &boots);
    // The player still holds the piece it received; Reset gives that reference up, which leaves
    // the boots with their own count of 1.
    unit.SetPlayer(nullptr);
    player.Reset();
    EXPECT_EQ(boots.refCount, 1);
    EXPECT_FALSE(view.HasPlayer());
}

// Creature here means a unit without a player. The key is still the hero key from the fixture, so
// it is the absent player that keeps the piece in its slot.
TEST_F(UnitRulesFixture, ACreatureKeepsItsBrokenArmour) {
    CTestArmor boots(4);
    unit.EquipArmor(&boots);
    boots.wear.condition = 0.0f;
    static_cast<CCombatUnit&>(unit).DropBrokenArmor();
    EXPECT_EQ(unit.GetArmor(4), &boots);
    // The boots die at the end of this body, before the fixture's destructor runs, so the unit has
    // to let go here.
    unit.DropLinks();
}

// ---- Attribute gifts --------------------------------------------------------------

using GiveFunction = bool (*)(CUnit&, CUnitStats&, const CPerkTable&, float);

struct SGiveCase {
    const char* name;
    GiveFunction give;
    // A member pointer lets one test body check whichever base attribute the row's gift raises,
    // from 25 to 30.
    float CUnitStats::*base;
    // Morph parameters (base and current alike) after the gift from (0.5, 0.1, 0.5).
    float morph[3];
    bool marksChannels;
};

class UnitGiveTest : public UnitRulesFixture, public ::testing::WithParamInterface<SGiveCase> {};

TEST_P(UnitGiveTest, RaisesTheAttributeReshapesTheUnitAndMarksItsChannels) {
    const SGiveCase& c = GetParam();
    SetMorph(0.5f, 0.1f, 0.5f);
    ClearMarks();

    ASSERT_TRUE(c.give(unit, stats, table, 5.0f));

    EXPECT_FLOAT_EQ(stats.*c.base, 30.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(unit.baseMorph[i], c.morph[i]) << "base " << i;
        EXPECT_FLOAT_EQ(unit.morphParams[i], c.morph[i]) << "current " << i;
    }
    const uint16_t channels = (1u << UpdateChannelMorph) | (1u << UpdateChannelStats);
    EXPECT_EQ(Marked() & channels, c.marksChannels ? channels : 0u);
    EXPECT_EQ(Marked() & ~channels, 0u);
}

// The refusal has to come before the first change: the base attribute, both shapes and the marks
// must all be as they were.
TEST_P(UnitGiveTest, ChangesNothingWithoutTheServerCompanion) {
    const SGiveCase& c = GetParam();
    unit.SetSpecific(nullptr);
    SetMorph(0.5f, 0.1f, 0.5f);
    ClearMarks();

    EXPECT_FALSE(c.give(unit, stats, table, 5.0f));

    EXPECT_FLOAT_EQ(stats.*c.base, 25.0f);
    EXPECT_FLOAT_EQ(unit.baseMorph[0], 0.5f);
    EXPECT_FLOAT_EQ(unit.baseMorph[1], 0.1f);
    EXPECT_FLOAT_EQ(unit.morphParams[0], 0.5f);
    EXPECT_FLOAT_EQ(unit.morphParams[1], 0.1f);
    EXPECT_EQ(Marked(), 0u);
}

// The shape moves by 0.2 per gift, whatever its size: 5 points of strength take 0.5 to 0.7, and
// the single dexterity point in the last test takes 0.55 to 0.35.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnitGiveTest,
    ::testing::Values(
        SGiveCase{"strength_widens", &GiveStrength, &CUnitStats::strengthBase, {0.7f, 0.1f, 0.5f}, true},
        // 0.1 - 0.2 stops at 0.
        SGiveCase{"dexterity_slims_to_zero", &GiveDexterity, &CUnitStats::dexterityBase, {0.5f, 0.0f, 0.5f}, true},
        SGiveCase{
            "intelligence_marks_nothing", &GiveIntelligence, &CUnitStats::intelligenceBase, {0.5f, 0.1f, 0.5f}, false}),
    [](const ::testing::TestParamInfo<SGiveCase>& row) { return std::string(row.param.name); });

TEST_F(UnitRulesFixture, AHeroGiftFollowsTheHealthCurve) {
    // Strength 25 at 50 experience is 30 health; 30 strength makes it 36.
    ASSERT_TRUE(GiveStrength(unit, stats, table, 5.0f));
    EXPECT_FLOAT_EQ(server.vitals.maxHealth, 36.0f);
    EXPECT_FLOAT_EQ(stats.strength, 30.0f);
}

TEST_F(UnitRulesFixture, ACreatureGiftKeepsItsFixedHealthScaledByItsEffects) {
    unit.key = kCreatureKey;
    // Strengthening of power 100: health x 1.5.
    unit.effects.push_back(Effect(29, 100.0f));
    ASSERT_TRUE(GiveIntelligence(unit, stats, table, 5.0f));
    EXPECT_FLOAT_EQ(server.vitals.maxHealth, 150.0f);
    EXPECT_FLOAT_EQ(stats.capacity, 1000000.0f);
}

// Each shape is lowered on its own: base 0.15 - 0.2 stops at 0, current 0.55 - 0.2 gives 0.35.
// Copying the base into the current shape would lose the size effect and read 0.
TEST_F(UnitRulesFixture, ADexterityGiftSlimsBaseAndCurrentShapeApart) {
    // A size effect made the current shape wider than the base.
    SetMorph(0.5f, 0.15f, 0.5f);
    unit.morphParams[1] = 0.55f;
    ASSERT_TRUE(GiveDexterity(unit, stats, table, 1.0f));
    EXPECT_FLOAT_EQ(unit.baseMorph[1], 0.0f);
    EXPECT_FLOAT_EQ(unit.morphParams[1], 0.35f);
}

} // namespace
