#include "ai/CombatActionList.h"

#include "ai/SavedStateReader.h"
#include "ai/UnitAI.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "core/NamedValues.h"
#include "net/MemoryStream.h"
#include "tests/rules/UnitServerFixture.h"
#include "world/MapObjectServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Spell kinds of the action types, as the spell database numbers them.
constexpr int32_t kBoltKind = 0;       // type 1
constexpr int32_t kBlastKind = 3;      // type 2
constexpr int32_t kHinderKind = 25;    // type 4
constexpr int32_t kProtectKind = 9;    // type 5
constexpr int32_t kHealKind = 24;      // type 7

class CombatActionListTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        GetIsaacRandom().InitWithSeed(5u);
        CrtRand().Seed(5);
    }

    // A spell item of the kind in the unit's next free spell slot; answers the slot.
    int32_t GiveSpell(CUnit* unit, int32_t kind, float range = 10.0f, float power = 50.0f, float radius = 0.0f,
                      uint32_t flags = 0) {
        CItem* item = MakeSpellItem();
        CSpell* spell = UnitServerTest::GiveSpell(item);
        spell->SetKindWord(static_cast<uint32_t>(kind) << 16);
        spell->range = range;
        spell->targets = 1;
        spell->flags = flags;
        spell->effect.power = power;
        spell->effect.radius = radius;
        spell->effect.value = 80;
        const int32_t slot = unit->AddSpellItem(item);
        EXPECT_GE(slot, 0);
        return slot;
    }
    static CCombatActionList& Actions(CUnit* unit) { return Half(unit).ai.combatActions; }
    static CUnitVitals& Vitals(CUnit* unit) { return unit->GetServerSpecific()->vitals; }
    static void SetHealth(CUnit* unit, float health) {
        Vitals(unit).maxHealth = 100.0f;
        Vitals(unit).health = health;
    }
    // The unit's perception refreshed: its candidates come from the object grid.
    static void Look(CUnit* unit) {
        Half(unit).ai.perception.candidateCountdown = 0;
        Half(unit).ai.perception.Update(Half(unit));
    }
    static bool IsCandidate(CUnit* viewer, CUnit* other) {
        for (const CObjectPtr& held : Half(viewer).ai.perception.GetCandidates())
            if (held.Get() == other)
                return true;
        return false;
    }
    // Units of player 1 hostile to player 0 and the other way round.
    CUnit* MakeEnemy(const CVector3& at) {
        CUnit* enemy = MakeUnit("grey_wolf", at, 1);
        enemy->SetHostileMask(1u << 0);
        return enemy;
    }
    CUnit* MakeCaster(const CVector3& at) {
        CUnit* unit = MakeUnit("town_guard", at, 0);
        unit->SetHostileMask(1u << 1);
        return unit;
    }
};

TEST_F(CombatActionListTest, SpellKindsClassifyIntoTheirActionTypes) {
    const struct {
        int32_t kind;
        int32_t type;
    } rows[] = {{0, 1},  {2, 1},  {40, 1}, {41, 1}, {3, 2},  {5, 2},  {6, 3},  {8, 3},  {25, 4}, {30, 4},
                {32, 4}, {9, 5},  {11, 5}, {26, 5}, {29, 5}, {12, 6}, {17, 6}, {31, 6}, {33, 6}, {24, 7},
                {18, 8}, {23, 8}, {27, 8}, {42, 8}, {99, 8}, {-1, 8}};
    for (const auto& row : rows)
        EXPECT_EQ(CCombatAction::Classify(row.kind), row.type) << "kind " << row.kind;
}

TEST_F(CombatActionListTest, BuildListsTheWeaponAndSortsSpellsIntoAttackAndSupport) {
    CUnit* unit = MakeCaster({20.0f, 20.0f, 0.0f});
    const int32_t bolt = GiveSpell(unit, kBoltKind, 12.0f, 40.0f);
    const int32_t blast = GiveSpell(unit, kBlastKind, 9.0f, 30.0f, 2.5f);
    const int32_t heal = GiveSpell(unit, kHealKind, 6.0f, 15.0f);
    const int32_t ward = GiveSpell(unit, kProtectKind, 4.0f);
    GiveSpell(unit, 18); // a kind the AI does not use
    CCombatActionList& list = Actions(unit);
    list.Build(*unit);

    ASSERT_EQ(list.attacks.size(), 3u);
    EXPECT_EQ(list.attacks[0].type, CCombatAction::TypeWeapon);
    EXPECT_EQ(list.attacks[0].slot, -1);
    EXPECT_FLOAT_EQ(list.attacks[0].value, Half(unit).GetWeaponReach());
    EXPECT_EQ(list.attacks[1].type, CCombatAction::TypeSpellDamage);
    EXPECT_EQ(list.attacks[1].slot, bolt);
    EXPECT_FLOAT_EQ(list.attacks[1].value, 12.0f);
    EXPECT_EQ(list.attacks[1].damage[0], 0x7FFF) << "a spell's damage record carries the marker";
    EXPECT_EQ(list.attacks[2].type, CCombatAction::TypeSpellArea);
    EXPECT_EQ(list.attacks[2].slot, blast);
    EXPECT_FLOAT_EQ(list.attacks[2].radius, 2.5f);
    ASSERT_EQ(list.supports.size(), 2u);
    EXPECT_EQ(list.supports[0].type, CCombatAction::TypeSpellHeal);
    EXPECT_EQ(list.supports[0].slot, heal);
    EXPECT_EQ(list.supports[1].type, CCombatAction::TypeSpellProtect);
    EXPECT_EQ(list.supports[1].slot, ward);
    EXPECT_EQ(list.supports[1].parameter, kProtectKind);
    EXPECT_FLOAT_EQ(list.bestValue, 1.3f * 40.0f) << "the bolt's 40 beats the weapon";

    // A unit without a weapon attack of its own casts at its natural range.
    CUnit* bare = MakeCaster({40.0f, 20.0f, 0.0f});
    GiveSpell(bare, kBoltKind, 12.0f);
    Half(bare).stats.naturalAttackClass = 16;
    Half(bare).stats.naturalValue = 3.0f;
    Actions(bare).Build(*bare);
    ASSERT_EQ(Actions(bare).attacks.size(), 1u);
    EXPECT_EQ(Actions(bare).attacks[0].slot, 0);
    EXPECT_FLOAT_EQ(Actions(bare).attacks[0].value, 3.0f);

    // A unit placed by name fights with its weapon only (made last: the
    // next free key follows the largest).
    CUnit* named = MakeUnit("town_guard", {30.0f, 20.0f, 0.0f}, 0, NameToId("Bren"));
    GiveSpell(named, kBoltKind);
    Actions(named).Build(*named);
    ASSERT_EQ(Actions(named).attacks.size(), 1u);
    EXPECT_EQ(Actions(named).attacks[0].slot, -1);
    EXPECT_TRUE(Actions(named).supports.empty());
}

TEST_F(CombatActionListTest, HealScoresByTheFriendsWoundsAndWorth) {
    CUnit* healer = MakeCaster({20.0f, 20.0f, 0.0f});
    CUnit* friendUnit = MakeCaster({22.0f, 20.0f, 0.0f});
    GiveSpell(healer, kHealKind, 6.0f);
    Actions(healer).Build(*healer);
    Actions(friendUnit).bestValue = 12.0f;
    const CCombatAction& heal = Actions(healer).supports.at(0);
    SetHealth(healer, 100.0f);
    const CVector3 o = healer->localPosition;

    const struct {
        const char* what;
        float friendHealth;
        float healerHealth;
        float score;
    } rows[] = {
        {"at full health", 100.0f, 100.0f, CCombatActionList::kWorst},
        {"one point down", 99.0f, 100.0f, CCombatActionList::kWorst},
        {"a third left", 34.0f, 100.0f, 3.0f + 2.0f - 2.0f},
        {"below a third, the healer unhurt", 20.0f, 100.0f, 3.0f * 12.0f + 12.0f},
        {"below a third, the healer hurt", 20.0f, 50.0f, 3.0f * 12.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SetHealth(friendUnit, row.friendHealth);
        SetHealth(healer, row.healerHealth);
        EXPECT_FLOAT_EQ(Actions(healer).Score(o, *healer, {}, nullptr, *friendUnit, CCombatActionList::kNoBar, heal),
                        row.score);
    }

    // Full health never gets healed: the choice leaves the unit alone.
    SetHealth(friendUnit, 100.0f);
    SetHealth(healer, 100.0f);
    Look(healer);
    SCombatChoice choice;
    Actions(healer).Choose(Half(healer).ai, choice, {}, o, true, false);
    EXPECT_EQ(choice.target, nullptr);
}

TEST_F(CombatActionListTest, TrySupportCastsAHealOnAWoundedFriend) {
    CUnit* healer = MakeCaster({20.0f, 20.0f, 0.0f});
    CUnit* friendUnit = MakeCaster({22.0f, 20.0f, 0.0f});
    const int32_t slot = GiveSpell(healer, kHealKind, 6.0f);
    Actions(healer).Build(*healer);
    SetHealth(healer, 100.0f);
    SetHealth(friendUnit, 20.0f);
    Look(healer);
    ASSERT_TRUE(IsCandidate(healer, friendUnit));

    CUnitAI& ai = Half(healer).ai;
    Actions(healer).TrySupport(ai, false);
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderCast);
    EXPECT_EQ(ai.orderTarget.Get(), friendUnit);
    EXPECT_EQ(ai.stopTimer, slot);
    EXPECT_EQ(CCombatActionList::GetCurrent(ai), (SCombatChoice{slot, friendUnit}));
}

TEST_F(CombatActionListTest, AProtectiveSpellSkipsAFriendThatAlreadyCarriesIt) {
    CUnit* caster = MakeCaster({20.0f, 20.0f, 0.0f});
    CUnit* friendUnit = MakeCaster({21.0f, 20.0f, 0.0f});
    GiveSpell(caster, kProtectKind, 4.0f);
    GiveSpell(caster, kHinderKind, 4.0f);
    Actions(caster).Build(*caster);
    const CCombatAction& ward = Actions(caster).supports.at(0);
    const CCombatAction& hinder = Actions(caster).attacks.at(1);
    const CVector3 o = caster->localPosition;
    const auto score = [&](const CCombatAction& r) {
        return Actions(caster).Score(o, *caster, {}, nullptr, *friendUnit, CCombatActionList::kNoBar, r);
    };
    const float hinderScore = score(hinder);
    EXPECT_GT(score(ward), CCombatActionList::kNoBar);

    SActiveEffect effect;
    effect.kind = static_cast<uint8_t>(kProtectKind);
    effect.value = 100;
    friendUnit->AddSpellEffect(effect);
    EXPECT_EQ(score(ward), CCombatActionList::kWorst);
    EXPECT_EQ(score(hinder), hinderScore) << "another kind's effect does not count";
}

TEST_F(CombatActionListTest, TheCurrentTargetKeepsItsLeadOverAnEqualOne) {
    CUnit* unit = MakeCaster({20.0f, 20.0f, 0.0f});
    CUnit* first = MakeEnemy({22.0f, 21.0f, 0.0f});
    CUnit* second = MakeEnemy({22.0f, 19.0f, 0.0f});
    CUnitAI& ai = Half(unit).ai;
    Actions(unit).Build(*unit);
    std::vector<CUnit*> enemies{first, second};
    const CVector3 o = unit->localPosition;

    SCombatChoice choice;
    Actions(unit).Choose(ai, choice, enemies, o, false, false);
    EXPECT_EQ(choice.target, first) << "without a current target the first of equals";

    const CCombatAction& weapon = Actions(unit).attacks.at(0);
    const auto score = [&](CUnit* x) {
        return Actions(unit).Score(o, *unit, enemies, second, *x, CCombatActionList::kNoBar, weapon);
    };
    EXPECT_FLOAT_EQ(score(second) - score(first), 10.0f);

    ai.orderMode = CUnitAI::kOrderAttack;
    ai.orderTarget = second;
    Actions(unit).Choose(ai, choice, enemies, o, false, false);
    EXPECT_EQ(choice, (SCombatChoice{-1, second}));
}

TEST_F(CombatActionListTest, AreaSpellsSpareFriendsNearTheTargetAndTheCasterItself) {
    CUnit* caster = MakeCaster({20.0f, 20.0f, 0.0f});
    CUnit* enemy = MakeEnemy({30.0f, 20.0f, 0.0f});
    const int32_t blast = GiveSpell(caster, kBlastKind, 15.0f, 60.0f, 3.0f);
    Actions(caster).Build(*caster);
    CUnitAI& ai = Half(caster).ai;
    const SCombatChoice choice{blast, enemy};

    Look(caster);
    EXPECT_TRUE(Actions(caster).IsStillUsable(ai, choice)) << "nobody of ours near the target";

    CUnit* friendUnit = MakeCaster({35.0f, 20.0f, 0.0f});
    Look(caster);
    ASSERT_TRUE(IsCandidate(caster, friendUnit));
    EXPECT_FALSE(Actions(caster).IsStillUsable(ai, choice)) << "a friend 5 from the target";
    // The choice passes the area spell over for the weapon.
    std::vector<CUnit*> enemies{enemy};
    SCombatChoice chosen;
    Actions(caster).Choose(ai, chosen, enemies, caster->localPosition, false, false);
    EXPECT_NE(chosen.slot, blast);

    friendUnit->passClass = 0; // of AI class 0 with 0.5 under tag 35: protected
    EXPECT_TRUE(Actions(caster).IsStillUsable(ai, choice));

    PlaceUnit(enemy, {22.0f, 20.0f, 0.0f});
    PlaceUnit(friendUnit, {60.0f, 60.0f, 0.0f});
    EXPECT_FALSE(Actions(caster).IsStillUsable(ai, choice)) << "the caster would stand in its own blast";
}

TEST_F(CombatActionListTest, TheCurrentPairComesFromTheAttackAndCastOrders) {
    CUnit* unit = MakeCaster({20.0f, 20.0f, 0.0f});
    CUnit* enemy = MakeEnemy({25.0f, 20.0f, 0.0f});
    CUnitAI& ai = Half(unit).ai;
    const struct {
        int32_t mode;
        int32_t stopTimer;
        SCombatChoice current;
    } rows[] = {
        {CUnitAI::kOrderAttack, 5, {-1, enemy}},
        {CUnitAI::kOrderCast, 2, {2, enemy}},
        {CUnitAI::kOrderWaypoint, 2, {}},
        {CUnitAI::kOrderFollow, 2, {}},
    };
    for (const auto& row : rows) {
        ai.orderMode = row.mode;
        ai.orderTarget = enemy;
        ai.stopTimer = row.stopTimer;
        EXPECT_EQ(CCombatActionList::GetCurrent(ai), row.current) << "order mode " << row.mode;
    }
    // Running already: executing the same pair again gives no new command.
    ai.orderMode = CUnitAI::kOrderAttack;
    Half(unit).ClearPendingCommand();
    const int32_t before = Half(unit).pendingCommand.type;
    Actions(unit).Execute(ai, {-1, enemy});
    EXPECT_EQ(Half(unit).pendingCommand.type, before);
    ai.ReleaseOrder();
    Actions(unit).Execute(ai, {-1, enemy});
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderAttack);
    EXPECT_EQ(Half(unit).pendingCommand.type, CommandAttack);
}

TEST_F(CombatActionListTest, AUnitWithNothingToDoChoosesNothingAtOnce) {
    CUnit* unit = MakeCaster({20.0f, 20.0f, 0.0f});
    CUnitAI& ai = Half(unit).ai;
    Actions(unit).Build(*unit);
    ai.orderMode = CUnitAI::kOrderWaypoint;
    SCombatChoice choice{3, unit};
    Actions(unit).Choose(ai, choice, {}, unit->localPosition, false, false);
    EXPECT_EQ(choice, SCombatChoice{});
    Actions(unit).TrySupport(ai, false);
    EXPECT_EQ(ai.orderMode, CUnitAI::kOrderWaypoint) << "the order in progress is left alone";
    EXPECT_TRUE(ai.perception.GetIgnored().empty());
}

TEST_F(CombatActionListTest, ATargetWhoseEveryCandidateFailsIsIgnoredUnlessItIsCurrent) {
    CUnit* unit = MakeCaster({20.0f, 20.0f, 0.0f});
    CUnit* current = MakeEnemy({30.0f, 20.0f, 0.0f});
    CUnit* other = MakeEnemy({20.0f, 32.0f, 0.0f});
    // A strong bolt with a reach of 2: out of reach of both from where the unit stands.
    const int32_t bolt = GiveSpell(unit, kBoltKind, 2.0f, 1000.0f);
    Actions(unit).Build(*unit);
    CUnitAI& ai = Half(unit).ai;
    ai.orderMode = CUnitAI::kOrderAttack;
    ai.orderTarget = current;
    std::vector<CUnit*> enemies{current, other};

    SCombatChoice choice;
    Actions(unit).Choose(ai, choice, enemies, unit->localPosition, false, true);
    EXPECT_EQ(choice, (SCombatChoice{-1, current})) << "the attack in progress stays";
    EXPECT_FALSE(ai.perception.IsIgnored(current)) << "the bolt failed on the current target";
    ASSERT_TRUE(ai.perception.IsIgnored(other));
    for (const auto& entry : ai.perception.GetIgnored()) {
        if (entry.unit.Get() == other) {
            EXPECT_EQ(entry.ticks, CCombatActionList::IgnoreTicksFor(unit->GetKey()));
        }
    }
    (void)bolt;
}

TEST_F(CombatActionListTest, ACastAtAPointSparesAProtectedTarget) {
    CUnit* caster = MakeCaster({20.0f, 20.0f, 0.0f});
    CUnit* enemy = MakeEnemy({23.0f, 20.0f, 0.0f});
    const int32_t bolt = GiveSpell(caster, kBoltKind, 10.0f, 40.0f, 0.0f, SpellFlagAtPoint);
    Actions(caster).Build(*caster);
    CUnitAI& ai = Half(caster).ai;
    EXPECT_TRUE(Actions(caster).CanExecute(ai, {bolt, enemy}, true));
    enemy->passClass = 0;
    EXPECT_FALSE(Actions(caster).CanExecute(ai, {bolt, enemy}, true));
}

TEST_F(CombatActionListTest, SavedActionsRoundTripAndOldOnesReadAsPlainAttacks) {
    CCombatAction action;
    action.type = CCombatAction::TypeSpellLastingArea;
    action.slot = 4;
    action.value = 9.5f;
    action.extraTargets = 2;
    action.radius = 3.0f;
    action.parameter = 80;
    action.damage = {0x7FFF, 0, 0, 0, 33, 0, 0, 0};
    CMemoryStream stream;
    CCombatActionList::WriteList(stream, {action});
    EXPECT_EQ(stream.GetLength(), 4 + CCombatAction::kSavedSize);
    stream.Seek(0);
    CSavedStateReader reader(stream, "actions");
    EXPECT_EQ(CCombatActionList::ReadList(reader), std::vector<CCombatAction>{action});

    // Data version 89: slot, a skipped word and the damage record.
    CMemoryStream old;
    old.WriteInt32(2);
    for (const int32_t slot : {-1, 3}) {
        old.WriteInt32(slot);
        old.WriteFloat(7.0f);
        for (int16_t k = 0; k < 8; ++k)
            old.WriteUInt16(static_cast<uint16_t>(k + slot));
    }
    old.Seek(0);
    old.dataVersion = 89;
    CSavedStateReader oldReader(old, "actions");
    const std::vector<CCombatAction> read = CCombatActionList::ReadList(oldReader);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].type, CCombatAction::TypeWeapon);
    EXPECT_EQ(read[1].type, CCombatAction::TypeSpellDamage);
    for (const CCombatAction& r : read) {
        EXPECT_FLOAT_EQ(r.value, 1.0f);
        EXPECT_EQ(r.extraTargets, 0);
        EXPECT_EQ(r.damage[1], 1 + r.slot);
    }
    EXPECT_EQ(old.GetPosition(), old.GetLength());

    // A count beyond the bytes left throws and allocates nothing.
    CMemoryStream bad;
    bad.WriteInt32(1000000);
    bad.Seek(0);
    CSavedStateReader badReader(bad, "actions");
    EXPECT_THROW(CCombatActionList::ReadList(badReader), CFormatError);
}

} // namespace
