// The receiving side of combat on a unit's server half: hits, deaths,
// experience for kills, witnesses and enemy claims.

#include "tests/rules/UnitServerFixture.h"

#include "core/NamedValues.h"

#include "world/MapObjectServer.h"

#include <cfloat>
#include <string>
#include <vector>

namespace {

// A blow of one damage kind that lands without a hit test and wounds a unit
// of the demo zone without killing it.
CHitRecord Wound(int32_t kind = 0, float damage = 30.0f) {
    // The shares are zeroed first and one kind then gets the full 1.0, so the whole damage counts
    // as that kind. Wound(3) puts all 30 points into kind 3.
    CHitRecord hit;
    hit.shares.fill(0.0f);
    hit.shares[static_cast<size_t>(kind)] = 1.0f;
    hit.damage = damage;
    // A value of kDecided tells TakeHit that the blow has already been judged to land, so no
    // defence of the victim can turn a test using this record into a matter of chance.
    hit.attackValue = CHitRecord::kDecided;
    hit.bodyPart = static_cast<int32_t>(EBodyPart::Body);
    return hit;
}

// The sign of kDecided carries the verdict: positive lands, negative misses. Everything else stays
// as in Wound, so a test that fails with this record fails because of the verdict and not for want
// of damage.
CHitRecord Miss() {
    CHitRecord hit = Wound();
    hit.attackValue = -CHitRecord::kDecided;
    return hit;
}

// Reads the server half's own vitals, the value TakeHit changes, and not the packed copy that has
// to be refreshed separately.
float HealthOf(CUnit* unit) {
    return unit->GetServerSpecific()->vitals.health;
}

} // namespace

class UnitServerHitsTest : public UnitServerTest {};

// ---- Protection, misses ------------------------------------------------------------------------

TEST_F(UnitServerHitsTest, PlayersUnitsIgnoreProtectedAndForeignHits) {
    struct SRow {
        const char* what;
        int32_t godMode;
        int32_t attackerPlayer; // -1: a unit of the AI
        bool hurt;
    };
    // The first and last rows use the same kind of attacker, one without a player, so only god
    // mode explains their different outcomes. In the middle rows the victim belongs to player 1,
    // and the number credited decides: 2 is refused, 1 wounds.
    const SRow rows[] = {{"god mode", 1, -1, false},
                         {"credited to another player's unit", 0, 2, false},
                         {"credited to a unit of the same player", 0, 1, true},
                         {"credited to a unit of the AI", 0, -1, true}};
    for (const SRow& row : rows) {
        CUnit* victim = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        CPlayer* owner = GivePlayer(victim, 1);
        owner->godMode = row.godMode;
        CUnit* attacker = MakeUnit("townsman", {1.0f, 0.0f, 0.0f});
        if (row.attackerPlayer >= 0)
            GivePlayer(attacker, row.attackerPlayer);
        // Taken after the players are assigned and before the blow, so the comparison below sees
        // only what TakeHit did.
        const float before = HealthOf(victim);
        const uint32_t hostileBefore = victim->hostileMask;

        CHitRecord hit = Wound();
        EXPECT_EQ(Half(victim).TakeHit(hit, attacker, attacker), row.hurt) << row.what;
        EXPECT_EQ(HealthOf(victim) < before, row.hurt) << row.what;
        // A refused hit must leave no trace at all: if the attacker were remembered or its player
        // became hostile, a protected unit would still start a fight.
        if (!row.hurt) {
            EXPECT_FALSE(Half(victim).ai.lastAttacker) << row.what;
            EXPECT_EQ(victim->hostileMask, hostileBefore) << row.what;
        }
        owner->godMode = 0;
    }
}

TEST_F(UnitServerHitsTest, MissByUnitRegistersTheAttack) {
    struct SRow {
        const char* what;
        bool byUnit;
        CHitRecord hit;
    };
    // The second row is decided to land but carries 0 damage. TakeHit returns false for it just as
    // for a miss, yet the attack is still registered, because a unit stands behind it.
    const SRow rows[] = {{"miss by a unit", true, Miss()},
                         {"blow without damage by a unit", true, Wound(0, 0.0f)},
                         {"miss without attacker", false, Miss()}};
    for (const SRow& row : rows) {
        CUnit* wolf = MakeUnit("grey_wolf", {0.0f, 0.0f, 0.0f});
        CUnit* guard = MakeUnit("townsman", {1.0f, 0.0f, 0.0f});
        guard->SetPlayerNumber(2);
        const float before = HealthOf(wolf);
        // TakeHit writes its verdict back into the record, so it gets a copy and the table row
        // stays as declared.
        CHitRecord hit = row.hit;
        CMapObject* attacker = row.byUnit ? guard : nullptr;
        EXPECT_FALSE(Half(wolf).TakeHit(hit, attacker, row.byUnit ? guard : nullptr)) << row.what;
        EXPECT_FLOAT_EQ(HealthOf(wolf), before) << row.what;
        // Player n owns bit 1 << n of the mask. The guard is player 2, hence 0x4.
        EXPECT_EQ((wolf->hostileMask & 0x4u) != 0, row.byUnit) << row.what;
        EXPECT_EQ(Half(wolf).ai.lastAttacker.Get(), row.byUnit ? guard : nullptr) << row.what;
    }
}

TEST_F(UnitServerHitsTest, HitTestUsesTheDefendersDefence) {
    CUnit* wolf = MakeUnit("grey_wolf", {0.0f, 0.0f, 0.0f});
    CUnit* guard = MakeUnit("townsman", {1.0f, 0.0f, 0.0f});
    // An attack far below the wolf's defence cannot land; one far above always does.
    Half(guard).stats.naturalAttack = -1000.0f;
    // Replacing Wound's kDecided with a plain 5 makes TakeHit run the hit test itself. Both blows
    // use the same 5, so the guard's naturalAttack is what separates the miss from the hit.
    CHitRecord weak = Wound();
    weak.attackValue = 5.0f;
    EXPECT_FALSE(Half(wolf).TakeHit(weak, guard, guard));
    // The verdict is stored in the record as plus or minus kDecided, so code that gets the record
    // afterwards finds the outcome settled.
    EXPECT_EQ(weak.attackValue, -CHitRecord::kDecided);

    Half(guard).stats.naturalAttack = 1000.0f;
    CHitRecord strong = Wound();
    strong.attackValue = 5.0f;
    EXPECT_TRUE(Half(wolf).TakeHit(strong, guard, guard));
    EXPECT_EQ(strong.attackValue, CHitRecord::kDecided);
}

// ---- Landing hits ----------------------------------------------------------------------------------

TEST_F(UnitServerHitsTest, LastHitKindNamesWhatStruck) {
    struct SRow {
        const char* what;
        const char* attacker; // nullptr: no attacker
        int32_t weaponClass;  // -1: unarmed
        int32_t damageKind;
        int16_t expected;
    };
    // The expected code of the wolf depends on its place in the unit database, so it is looked up
    // here and not written as a constant that would break when prototypes are added.
    const int16_t wolfIndex = static_cast<int16_t>(GetUnitDatabase().FindPrototypeIndex("grey_wolf"));
    // The codes fall into ranges: a weapon's class as it is (0 and 4 here), 7 for a blow without
    // attacker or of kind 3, 8 for a man's bare hands, and prototype index + 16 for the wolf. With
    // index 12 the bite would give 28. The second row shows that kind 3 outweighs the sword in
    // hand.
    const SRow rows[] = {
        {"no attacker", nullptr, -1, 0, 7},
        {"elemental blow of an armed man", "townsman", 0, 3, 7},
        {"sword", "townsman", 0, 0, 0},
        {"club", "townsman", 4, 2, 4},
        {"bare hands", "townsman", -1, 0, 8},
        {"a wolf's bite", "grey_wolf", -1, 0, static_cast<int16_t>(wolfIndex + 16)},
    };
    for (const SRow& row : rows) {
        CUnit* victim = MakeUnit("grey_wolf", {0.0f, 0.0f, 0.0f});
        CUnit* attacker = row.attacker ? MakeUnit(row.attacker, {1.0f, 0.0f, 0.0f}) : nullptr;
        if (attacker && row.weaponClass >= 0)
            GiveWeapon(attacker, row.weaponClass);
        CHitRecord hit = Wound(row.damageKind);
        // Asserted, because the last hit kind means nothing for a blow that did not land.
        ASSERT_TRUE(Half(victim).TakeHit(hit, attacker, attacker)) << row.what;
        EXPECT_EQ(victim->stats.GetLastHitKind(), row.expected) << row.what;
        // The victim is new in each row, so bit 0x10 cannot be left over from an earlier blow.
        EXPECT_NE(Half(victim).stats.eventFlags & 0x10u, 0u) << row.what;
    }
}

TEST_F(UnitServerHitsTest, WoundedUnitAsksForReactionAndTurnsOnItsAttacker) {
    CUnit* wolf = MakeUnit("grey_wolf", {0.0f, 0.0f, 0.0f});
    CUnit* guard = MakeUnit("townsman", {1.0f, 0.0f, 0.0f});
    guard->SetPlayerNumber(2);
    CUnitServer& half = Half(wolf);
    CHitRecord hit = Wound();
    ASSERT_TRUE(half.TakeHit(hit, guard, guard));
    EXPECT_EQ(wolf->deadFlag, 0);
    // -1 stands for no reaction requested; the walking code reads this field on its next step.
    EXPECT_NE(half.requestedReaction, -1);
    EXPECT_EQ(half.ai.lastAttacker.Get(), guard);
    EXPECT_NE(wolf->hostileMask & 0x4u, 0u);
    // The hit makes player 2 hostile, which marks the relations as changed. TakeHit then has the
    // claims checked in the same call, so the claimed mask already holds the bit and the flag
    // below is down again.
    EXPECT_NE(half.enemyPlayerMask & 0x4u, 0u) << "the claim check ran at once";
    EXPECT_EQ(wolf->flags & CUnit::FlagRelationsChanged, 0u);
}

TEST_F(UnitServerHitsTest, KillGrantsExperienceOnceAndTellsTheKillersPlayer) {
    CUnit* hero = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CPlayer* player = GivePlayer(hero, 1);
    CUnit* wolf = MakeUnit("grey_wolf", {1.0f, 0.0f, 0.0f});
    const float experienceBefore = Half(hero).stats.experience;

    // Only the verdict is set here; damage and shares keep the record's defaults, and the test
    // counts on those being enough to kill.
    CHitRecord lethal;
    lethal.attackValue = CHitRecord::kDecided;
    ASSERT_TRUE(Half(wolf).TakeHit(lethal, hero, hero));
    EXPECT_NE(wolf->deadFlag, 0);
    const float afterKill = Half(hero).stats.experience;
    EXPECT_GT(afterKill, experienceBefore);
    const std::vector<int32_t> acks = Acks(player);
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back(), AckKilled);
    // The event names the killer, not the victim, since the player has to learn which of his units
    // made the kill.
    EXPECT_EQ(UnitEventsOf(*player->GetServerEnd()).back().unitKey, hero->key);

    // A new record, because the first one has been through TakeHit. The return value of the second
    // blow is left unchecked; what matters is that the experience stays put.
    CHitRecord again;
    again.attackValue = CHitRecord::kDecided;
    Half(wolf).TakeHit(again, hero, hero);
    EXPECT_FLOAT_EQ(Half(hero).stats.experience, afterKill) << "a corpse gives no experience";
}

TEST_F(UnitServerHitsTest, KillerOfAPlayersUnitIsAlarmed) {
    CUnit* victim = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CPlayer* player = GivePlayer(victim, 1);
    CUnit* mate = MakeUnit("townsman", {2.0f, 0.0f, 0.0f});
    GivePlayer(mate, 1);
    CUnit* wolf = MakeUnit("grey_wolf", {1.0f, 0.0f, 0.0f});
    // The wolf has no player, so its experience is expected to stay the same after the kill,
    // unlike the hero's in the test before.
    const float wolfExperience = Half(wolf).stats.experience;

    CHitRecord lethal;
    lethal.attackValue = CHitRecord::kDecided;
    ASSERT_TRUE(Half(victim).TakeHit(lethal, wolf, wolf));
    EXPECT_NE(victim->deadFlag, 0);
    EXPECT_EQ(Half(wolf).alertState.requested, 9);
    EXPECT_FLOAT_EQ(Half(wolf).stats.experience, wolfExperience);
    // The whole list is searched, as the victim's player may well receive other acknowledgements
    // for this death; only the one for a kill would be wrong.
    for (int32_t code : Acks(player))
        EXPECT_NE(code, AckKilled);
}

TEST_F(UnitServerHitsTest, HitThroughTheUnitCreditsTheStriker) {
    CUnit* victim = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    GivePlayer(victim, 1);
    CUnit* foreign = MakeUnit("townsman", {1.0f, 0.0f, 0.0f});
    GivePlayer(foreign, 2);
    CUnit* wolf = MakeUnit("grey_wolf", {1.0f, 1.0f, 0.0f});
    const float before = HealthOf(victim);

    CHitRecord fromForeign = Wound();
    // The unit's own TakeHit has no parameter for a credited unit and reports the result as an
    // int. Player 2 striking player 1 therefore has to be refused with 0, which shows that the
    // striker was passed on as the credited unit.
    EXPECT_EQ(victim->TakeHit(fromForeign, foreign, 0), 0) << "the striker is also the credited unit";
    EXPECT_FLOAT_EQ(HealthOf(victim), before);

    CHitRecord fromWolf = Wound();
    EXPECT_EQ(victim->TakeHit(fromWolf, wolf, 0), 1);
    EXPECT_LT(HealthOf(victim), before);
}

TEST_F(UnitServerHitsTest, HealRestoresHealth) {
    CUnit* wolf = MakeUnit("grey_wolf", {0.0f, 0.0f, 0.0f});
    CHitRecord hit = Wound();
    // The wound has to come first: at full health a heal would have nothing to restore and the
    // comparison below could not show a rise.
    ASSERT_TRUE(Half(wolf).TakeHit(hit, nullptr, nullptr));
    const float wounded = HealthOf(wolf);
    EXPECT_EQ(Half(wolf).TakeHeal(10.0f), 1);
    EXPECT_GT(HealthOf(wolf), wounded);
}

// ---- Attack description --------------------------------------------------------------------------

TEST_F(UnitServerHitsTest, BowsAndCrossbowsGiveNoDefence) {
    struct SRow {
        const char* what;
        int32_t weaponClass; // -1: unarmed
        bool defends;
    };
    const SRow rows[] = {{"bare hands", -1, true}, {"sword", 0, true}, {"bow", 5, false}, {"crossbow", 6, false}};
    for (const SRow& row : rows) {
        CUnit* archer = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        if (row.weaponClass >= 0)
            GiveWeapon(archer, row.weaponClass);
        CAttackInfo info;
        Half(archer).GetAttackInfo(info);
        // An unarmed unit reports class 8, the same code that bare hands leave as the last hit
        // kind.
        EXPECT_EQ(info.weaponClass, row.weaponClass >= 0 ? row.weaponClass : 8) << row.what;
        EXPECT_EQ(info.defence > 0, row.defends) << row.what;
        EXPECT_GT(info.attack, 0) << row.what;
        EXPECT_FLOAT_EQ(info.attackSpread, Half(archer).stats.attackSpread) << row.what;
    }
}

TEST_F(UnitServerHitsTest, ArmourQueriesCompareTotalsAsUnsigned) {
    struct SRow {
        std::array<int16_t, 8> own;
        std::array<int16_t, 8> other;
        int32_t compare;
        uint16_t largest;
    };
    // Slot 0 is left out of both queries: the 99 in the first row does not become the largest, and
    // the 50 in the second does not affect the comparison. In the first row 7 equals 10 - 3 from
    // the third slot. In the last row -1 read as uint16_t is 65535, so it is the largest, while
    // the comparison still gives 0.
    const SRow rows[] = {
        {{99, 5, 10, 0, 0, 0, 0, 0}, {0, 7, 3, 0, 0, 0, 0, 0}, 7, 10},
        {{0, 1, 1, 1, 1, 1, 1, 1}, {50, 1, 1, 1, 1, 1, 1, 1}, 0, 1},
        {{0, 0, 0, 0, 0, 0, 0, -1}, {0, 0, 0, 0, 0, 0, 0, 4}, 0, 0xFFFF},
    };
    CUnitServer& a = Half(MakeUnit("townsman", {0.0f, 0.0f, 0.0f}));
    CUnitServer& b = Half(MakeUnit("townsman", {1.0f, 0.0f, 0.0f}));
    for (const SRow& row : rows) {
        // The profiles are overwritten whole, so neither the units' own equipment nor the previous
        // row has a part in the result.
        a.defenceProfile = row.own;
        b.defenceProfile = row.other;
        EXPECT_EQ(a.CompareArmor(b), row.compare);
        EXPECT_EQ(a.GetMaxArmor(), row.largest);
    }
}

// ---- Witnesses and claims ---------------------------------------------------------------------------

TEST_F(UnitServerHitsTest, AlliedWitnessTurnsOnTheMurderer) {
    CUnit* victim = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* killer = MakeUnit("grey_wolf", {1.0f, 0.0f, 0.0f});
    // Player 5 gives the killer a bit of its own, 1 << 5, which the checks below look for in the
    // witnesses' masks.
    killer->SetPlayerNumber(5);
    CUnit* blind = MakeUnit("townsman", {3.0f, 0.0f, 0.0f});
    CUnit* onlySawVictim = MakeUnit("townsman", {4.0f, 0.0f, 0.0f});
    CUnit* sawBoth = MakeUnit("townsman", {5.0f, 0.0f, 0.0f});
    CUnit* stranger = MakeUnit("townsman", {6.0f, 0.0f, 0.0f});
    stranger->SetPlayerNumber(7);
    Half(onlySawVictim).ai.perception.ForceSee(*onlySawVictim, *victim);
    Half(sawBoth).ai.perception.ForceSee(*sawBoth, *victim);
    Half(sawBoth).ai.perception.ForceSee(*sawBoth, *killer);
    // The stranger does see the victim, so the missing alliance is the only thing that keeps it
    // out of the affair.
    Half(stranger).ai.perception.ForceSee(*stranger, *victim);

    const std::vector<CObjectPtr> witnesses{CObjectPtr(blind), CObjectPtr(onlySawVictim), CObjectPtr(sawBoth),
                                            CObjectPtr(stranger)};
    Half(victim).ReportWitnesses(witnesses, victim, killer);

    struct SRow {
        const char* what;
        CUnit* witness;
        bool told;
        bool turned;
        bool seesKiller;
    };
    // Being told and turning are separate: an ally that saw nothing is told but stays neutral.
    // Sight of the victim is enough to turn, and the second row also expects the killer to be seen
    // afterwards, although that witness had not seen it before the report.
    const SRow rows[] = {{"saw nothing", blind, true, false, false},
                         {"saw only the victim", onlySawVictim, true, true, true},
                         {"saw both", sawBoth, true, true, true},
                         {"not an ally of the victim", stranger, false, false, false}};
    for (const SRow& row : rows) {
        EXPECT_EQ((row.witness->flags & 0x2000000u) != 0, row.told) << row.what;
        EXPECT_EQ((row.witness->hostileMask & (1u << 5)) != 0, row.turned) << row.what;
        EXPECT_EQ(Half(row.witness).ai.perception.IsSeen(killer), row.seesKiller) << row.what;
    }
}

TEST_F(UnitServerHitsTest, EnemyClaimsAreSharedWithNearAllies) {
    struct SRow {
        const char* what;
        int32_t otherPlayer;
        float distance;
        bool shared;
    };
    // The second ally is also put in the claimer's sight below, so its 40 units of distance alone
    // must stop the claim. The stranger is close enough and fails on its player number.
    const SRow rows[] = {{"ally nearby", 1, 3.0f, true},
                         {"ally beyond the claim radius", 1, 40.0f, false},
                         {"stranger nearby", 4, 3.0f, false}};
    for (const SRow& row : rows) {
        CUnit* claimer = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        CUnit* other = MakeUnit("townsman", {row.distance, 0.0f, 0.0f});
        claimer->SetPlayerNumber(1);
        other->SetPlayerNumber(row.otherPlayer);
        other->SetHostileMask(1u << 6);
        // Must follow SetHostileMask, which clears the claimed mask; in the other order the ally
        // would have no claim on player 6 to pass back.
        Half(other).enemyPlayerMask = 1u << 6;
        claimer->SetHostileMask(1u << 3);
        Half(claimer).ai.perception.ForceSee(*claimer, *other);
        // A changed hostile mask raises this flag, and CheckEnemyClaims takes it down. Without it
        // up at the start, finding it down later would prove nothing.
        ASSERT_NE(claimer->flags & CUnit::FlagRelationsChanged, 0u);

        Half(claimer).CheckEnemyClaims();
        EXPECT_EQ(claimer->flags & CUnit::FlagRelationsChanged, 0u) << row.what;
        EXPECT_NE(Half(claimer).enemyPlayerMask & (1u << 3), 0u) << row.what;
        EXPECT_EQ((Half(other).enemyPlayerMask & (1u << 3)) != 0, row.shared) << row.what;
        // The claim reaches the ally as a report it hears after its delay.
        const auto& heard = Half(other).ai.perception.GetHeard();
        // The test for an empty list comes first because back() on an empty vector is undefined.
        const bool reported = !heard.empty() && (heard.back().players & (1u << 3)) != 0;
        EXPECT_EQ(reported, row.shared) << row.what;
        // Sharing works both ways: the claimer of a near ally also takes over that ally's claim on
        // player 6.
        EXPECT_EQ((Half(claimer).enemyPlayerMask & (1u << 6)) != 0, row.shared) << row.what;
        if (row.shared && reported) {
            EXPECT_EQ(heard.back().delay, CUnitAI::kClaimDelay);
            EXPECT_EQ(heard.back().text, "Unit " + std::to_string(claimer->key) + " claims that player 3 are enemies! ");
        }
    }
}

TEST_F(UnitServerHitsTest, NewHostilityForgetsTheClaims) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    // 0xF0 stands for players 4 to 7, none of whom is in the new hostile mask 0x2, so a claim that
    // survived would show up at once.
    Half(unit).enemyPlayerMask = 0xF0u;
    unit->SetHostileMask(0x2u);
    EXPECT_EQ(Half(unit).enemyPlayerMask, 0u);
    Half(unit).CheckEnemyClaims();
    // The check builds the claims anew from the hostile mask alone; the old four do not come back.
    EXPECT_EQ(Half(unit).enemyPlayerMask, 0x2u);
}

// A hero's worn armour takes the wear of the blows it stops, and the
// striking weapon wears by what it could not get through.
TEST_F(UnitServerHitsTest, ArmourAndTheStrikingWeaponWearOnAHit) {
    CUnit* hero = MakeUnit("Aldren", {0.0f, 0.0f, 0.0f}, 1, NameToId("Aldren"));
    CUnit* attacker = MakeUnit("townsman", {1.0f, 0.0f, 0.0f}, 2);
    CItemWeapon* sword = GiveWeapon(attacker, 0);
    // The armour's protection goes into the hero's layers.
    Half(hero).RebuildArmor();
    // An empty position still gets an entry, 0.0, so that the index into this list stays equal to
    // the armour position.
    std::vector<float> before;
    for (int32_t position = 0; position < CUnit::kArmorPositions; ++position)
        before.push_back(hero->GetArmor(position) ? hero->GetArmor(position)->wear.condition : 0.0f);
    const float swordBefore = sword->wear.condition;

    // One blow goes to each part from 0 to 5, so the test need not know which of them the hero's
    // armour covers. The damage is lowered to 20 because the hero has to take all six.
    for (int32_t part = 0; part < 6; ++part) {
        CHitRecord hit = Wound(0, 20.0f);
        hit.bodyPart = part;
        ASSERT_TRUE(Half(hero).TakeHit(hit, attacker, attacker));
    }
    // One worn piece is enough, as pieces covering parts that stopped nothing may keep their
    // condition.
    bool worn = false;
    for (int32_t position = 0; position < CUnit::kArmorPositions; ++position)
        if (const CItem* piece = hero->GetArmor(position))
            worn = worn || piece->wear.condition < before[static_cast<size_t>(position)];
    EXPECT_TRUE(worn) << "some armour piece wore";
    EXPECT_LT(sword->wear.condition, swordBefore);
}
