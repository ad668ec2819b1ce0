/*
 * Follows a unit's strike from command to effect: how far it reaches, when it starts and hits,
 * whether the line to the target is free, and what the blow, missile or spell then does. Most
 * tests build a command, hand it to the unit's server half and compare the answer or the
 * CStrikePlan with a value worked out in the test. Others save and reload plans, including damaged
 * and older streams, or query weapons, walking and damage. The world's tick, its object grid and
 * the random generator are shared state, so some tests set the tick first or copy the generator to
 * foresee a draw.
 */
#include "tests/rules/UnitServerFixture.h"

#include "core/IsaacRandom.h"
#include "items/EffectArrowFigure.h"
#include "net/MemoryStream.h"
#include "server/PlayerServer.h"
#include "rules/StrikePlan.h"
#include "server/Player.h"
#include "world/MapObjectServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace {

// With the default part the strike picks one at random and the plan's calledShot is 0. Any other
// argument counts as a called shot, even one that names no part.
CUnitCommand AttackOn(CBaseObject* target, int32_t part = CHitRecord::kAnyPart) {
    CUnitCommand command;
    command.type = CommandAttack;
    command.argument = part;
    command.target = target;
    return command;
}

// Where a target stands at `angle` radians from the +y facing of a unit at
// the origin (positive angles to the right), `distance` away.
CVector3 AtAngle(float angle, float distance) {
    // The angle is measured from +y, so sine gives x and cosine gives y. At pi / 2 and distance 1
    // the place is about (1, 0, 0); at -0.75 pi it is about (-0.71, -0.71, 0).
    return {std::sin(angle) * distance, std::cos(angle) * distance, 0.0f};
}

} // namespace

class StrikeTest : public UnitServerTest {
protected:
    // Empties the weapon slots, then holds a weapon of the class and reach.
    CItemWeapon* Arm(CUnit* unit, int32_t weaponClass, float reach) {
        // Every slot is emptied so that no weapon from an earlier row can still be the one in use.
        // Tests that keep one unit for all rows rely on this to change weapons.
        for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot)
            unit->RemoveWeapon(slot);
        return GiveWeapon(unit, weaponClass, reach);
    }
    void Disarm(CUnit* unit) {
        for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot)
            unit->RemoveWeapon(slot);
        // With slot -1 no weapon is selected, and the reach and attack class come from the unit's
        // natural values.
        Half(unit).SelectWeaponSlot(-1);
    }
    // The weapon missiles the world is flying.
    std::vector<CEffectArrowFigure*> MissilesInFlight() {
        std::vector<CEffectArrowFigure*> missiles;
        for (const auto& [key, effect] : world.GetActiveEffects())
            if (auto* missile = dynamic_cast<CEffectArrowFigure*>(effect))
                missiles.push_back(missile);
        return missiles;
    }
    // The unit's turn rate, with its packed characteristics brought up to date.
    static float TurnRate(CUnit* unit) {
        unit->PackVitals();
        float walk = 0.0f;
        float turn = 0.0f;
        // Both speeds are returned through references; the walking speed is needed only to make
        // the call.
        unit->GetMotionSpeeds(walk, turn);
        return turn;
    }
};

// ---- Reach --------------------------------------------------------------------------------

TEST_F(StrikeTest, TwoPlayersUnitsStrikeWithTheSmallReachMargin) {
    const struct {
        const char* name;
        bool attackerHasPlayer;
        bool targetHasPlayer;
        float weaponReach;
        float added;
    } rows[] = {
        {"both of players", true, true, 0.1f, 0.20000002f},
        {"attacker of a player", true, false, 0.1f, 0.6f},
        {"target of a player", false, true, 0.1f, 0.6f},
        {"no players", false, false, 0.1f, 0.6f},
        {"a long weapon beats the margin", true, true, 2.0f, 2.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}, 1);
        CUnit* target = MakeUnit("townsman", {0.0f, 1.0f, 0.0f}, 2);
        if (row.attackerHasPlayer)
            GivePlayer(unit, 1);
        if (row.targetHasPlayer)
            GivePlayer(target, 2);
        Arm(unit, 0, row.weaponReach);
        const float reach = Half(unit).ActionReach(AttackOn(target));
        // Taking off both clearances leaves the part that the weapon or margin added, whatever
        // size the prototypes have.
        EXPECT_FLOAT_EQ(reach - unit->clearance - target->clearance, row.added);
    }
}

TEST_F(StrikeTest, ActionReachByKindOfAction) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* target = MakeUnit("grey_wolf", {0.0f, 2.0f, 0.0f}, 2);
    CUnitServer& half = Half(unit);
    // 1.3 is above the 0.6 margin for units without players, so the attack row shows the weapon's
    // own reach.
    Arm(unit, 0, 1.3f);
    CItem& spellItem = *MakeSpellItem();
    CSpell& spellItemSpell = *GiveSpell(&spellItem);
    spellItemSpell.range = 7.5f;
    const int spellSlot = unit->AddSpellItem(&spellItem);
    ASSERT_GE(spellSlot, 0);

    auto command = [&](int32_t type, int32_t argument, CBaseObject* object, uint8_t flag) {
        CUnitCommand c;
        c.type = type;
        c.argument = argument;
        c.target = object;
        c.flag = flag;
        return c;
    };
    const float both = unit->clearance + target->clearance;
    // The flag in the first row wins over the attack and its target and gives a fixed 0.2. Casts
    // use the spell's range without clearances, or 10 when the slot is empty. Looting measures
    // with radius instead of clearance and counts only 0.3 of the target's radius.
    const struct {
        const char* name;
        CUnitCommand c;
        float reach;
    } rows[] = {
        {"acting from a point", command(CommandAttack, 6, target, 1), 0.2f},
        {"attack on a unit", command(CommandAttack, 6, target, 0), both + 1.3f},
        {"cast from a spell slot", command(CommandCastAtObject, spellSlot, target, 0), 7.5f},
        {"cast from an empty slot", command(CommandCastAtPoint, 7, nullptr, 0), 10.0f},
        {"interaction with a unit", command(CommandInteract, InteractSteal, target, 0), both + 0.6f},
        {"looting", command(CommandInteract, InteractLoot, target, 0), unit->radius + 0.3f * target->radius},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FLOAT_EQ(half.ActionReach(row.c), row.reach);
    }
}

// ---- Planning --------------------------------------------------------------------------------

// With a turn rate of w radians a tick, a target at angle a from the facing
// can be struck from step trunc(a / w) + 1 on.
TEST_F(StrikeTest, StrikeAtATargetBehindWaitsTheTicksOfTheTurn) {
    const float pi = std::numbers::pi_v<float>;
    const struct {
        const char* name;
        float angle;
    } rows[] = {
        {"straight ahead", 0.0f},
        {"right", pi / 4.0f},
        {"side", pi / 2.0f},
        {"behind, left", -0.75f * pi},
        {"almost straight behind", 0.98f * pi},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Plans hold absolute ticks, so a start other than zero shows that the wait is added to
        // the current tick.
        world.tickCounter = 50;
        CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        CUnit* target = MakeUnit("grey_wolf", AtAngle(row.angle, 1.0f), 2);
        CUnitServer& half = Half(unit);
        const float w = TurnRate(unit);
        ASSERT_GT(w, 0.0f);
        const CUnitCommand attack = AttackOn(target);
        // The target stands at distance 1. If the reach were shorter, PlanStrike would refuse for
        // that reason and the turn would not be tested.
        ASSERT_GT(half.ActionReach(attack), 1.0f);

        CStrikePlan plan;
        ASSERT_TRUE(half.PlanStrike(attack, plan));

        const CVector3& at = target->localPosition;
        // The arc cosine gives 0 to pi and loses the side, so a turn to the left costs as much as
        // one to the right. Clamping keeps a rounding error just above 1 from producing NaN.
        const float a = std::acos(std::clamp(at.y / std::hypot(at.x, at.y), -1.0f, 1.0f));
        // An angle up to 0.01 counts as already facing the target. Otherwise, with a turn rate of
        // 0.3 and a target at pi / 2, 1.571 / 0.3 is 5.24, which gives a wait of 5 + 1 = 6 ticks
        // and a start at tick 56.
        const int32_t wait = a > 0.01f ? static_cast<int32_t>(std::trunc(a / w)) + 1 : 0;
        EXPECT_EQ(plan.startTick, 50 + wait);
        EXPECT_GE(plan.hitTick, plan.startTick + 1);
        EXPECT_EQ(plan.targetKey, target->key);
        // The direction runs from the unit to the target. The unit is at the origin, so it equals
        // the target's position.
        EXPECT_NEAR(plan.direction.x, target->localPosition.x, 1e-5f);
        EXPECT_NEAR(plan.direction.y, target->localPosition.y, 1e-5f);
        EXPECT_EQ(plan.calledShot, 0);
        EXPECT_EQ(plan.castFlag, 0);
    }
}

// The target is straight ahead, so no turn is involved; at distance 6 PlanStrike returns false.
TEST_F(StrikeTest, StrikeAtATargetOutOfReachIsNotPlanned) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* target = MakeUnit("grey_wolf", {0.0f, 6.0f, 0.0f}, 2);
    CStrikePlan plan;
    EXPECT_FALSE(Half(unit).PlanStrike(AttackOn(target), plan));
}

// A free-flying spell at a moving unit is aimed where the target will be
// when the missile arrives: distance x 15 / missile speed - 3 ticks ahead.
TEST_F(StrikeTest, FreeFlightCastLeadsAMovingTarget) {
    constexpr float kTargetSpeed = 0.1f;
    // The distance is 10. Speed 5 gives 10 x 15 / 5 - 3 = 27 ticks, and speed 2 gives 75 - 3 = 72.
    // A missile speed of 0 cannot be divided by, and such a spell is aimed at where the target
    // stands.
    const struct {
        const char* name;
        uint32_t flags;
        float missileSpeed;
        int32_t lead;
        bool tracked;
    } rows[] = {
        {"free flight", CSpell::FlagFreeFlight, 5.0f, 27, true},
        {"free flight, slower missile", CSpell::FlagFreeFlight, 2.0f, 72, true},
        {"a spell that follows its target", 0, 5.0f, 0, false},
        {"free flight without a missile", CSpell::FlagFreeFlight, 0.0f, 0, false},
    };
    float x = 0.0f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.tickCounter = 10;
        x += 20.0f; // each row on ground of its own, out of the earlier rows' way
        CUnit* caster = MakeUnit("townsman", {x, 20.0f, 0.0f});
        CUnit* target = MakeUnit("grey_wolf", {x, 30.0f, 0.0f}, 2);
        CItem& spellItem = *MakeSpellItem();
        CSpell& spellItemSpell = *GiveSpell(&spellItem);
        spellItemSpell.range = 200.0f;
        spellItemSpell.flags = row.flags;
        spellItemSpell.flightSpeed = row.missileSpeed;
        // The kind sits in the upper 16 bits of the kind word.
        spellItemSpell.SetKindWord(40u << 16);
        const int slot = caster->AddSpellItem(&spellItem);
        ASSERT_GE(slot, 0);
        // The target walks straight away from the caster.
        CUnitServer& walker = Half(target);
        // The path is 12 long and the target covers 0.05 a tick, so it would need 240 ticks to
        // finish. Even the lead of 72 ends while it is still walking.
        ASSERT_TRUE(walker.RequestPath({x, 42.0f, 0.0f}, 1000000.0f));
        // The walk is set up by hand because the world is not ticked here: the prediction needs a
        // path, a speed and the moving flag.
        target->SetMotionSpeeds(kTargetSpeed, 0.3f);
        target->SetMovingFlag(1);

        CUnitCommand cast;
        cast.type = CommandCastAtObject;
        cast.argument = slot;
        cast.target = target;
        CStrikePlan plan;
        ASSERT_TRUE(Half(caster).PlanStrike(cast, plan));

        // The time from start to hit depends on the timeline the plan chose, so it is read from
        // the plan and added to the missile's lead. With a lead of 27 and 5 ticks to the hit, the
        // aim would be 10 + 0.05 x 33 = 11.65.
        const int32_t s = plan.hitTick - plan.startTick;
        EXPECT_EQ(plan.startTick, 10);
        // The target's speed is in tile coordinates (half of it in world units a
        // tick), and its walk began a tick before the world's.
        const float expectedY =
            row.tracked ? 10.0f + kTargetSpeed * 0.5f * static_cast<float>(row.lead + s + 1) : 10.0f;
        EXPECT_NEAR(plan.direction.y, expectedY, 1e-3f);
        EXPECT_EQ(plan.castFlag, 1);
        EXPECT_EQ(plan.glowKind, 1) << "kind 40 glows with kind 1";
        // A free-flying spell is aimed at a place and keeps no target key, even in the row where
        // nothing is led.
        EXPECT_EQ(plan.targetKey, (row.flags & CSpell::FlagFreeFlight) ? -1 : target->key);
    }
}

// An attack at "any part" draws 0..19 from the shared generator: two of
// twenty aim at the head, six at the body and three at each limb.
TEST_F(StrikeTest, AttackAtAnyPartAimsAtTheBodySixTimesOutOfTwenty) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* target = MakeUnit("grey_wolf", {0.0f, 1.0f, 0.0f}, 2);
    CUnitServer& half = Half(unit);
    for (auto& part : Half(target).stats.bodyParts)
        part.state = static_cast<int32_t>(EBodyPartState::Sound);
    // Indexed by the draw modulo 20: 0 and 1 give part 0, 2 to 7 give the body as part 1, and each
    // further group of three gives parts 2 to 5.
    const int32_t expected[20] = {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};

    std::set<uint32_t> seen;
    int bodyDraws = 0;
    // Ends as soon as every residue has been seen once. The bound of 4000 keeps a faulty generator
    // from looping forever.
    for (int draw = 0; draw < 4000 && seen.size() < 20; ++draw) {
        // Working on a copy shows the next number without using it up. The check holds only while
        // choosing the part is the first draw that PlanStrike makes; an earlier draw would shift
        // the sequence.
        CIsaacRandom preview = GetIsaacRandom();
        const uint32_t residue = preview.Next() % 20u;
        CStrikePlan plan;
        ASSERT_TRUE(half.PlanStrike(AttackOn(target), plan));
        ASSERT_EQ(plan.bodyPart, expected[residue]) << "residue " << residue;
        // The insertion reports true only for a residue not seen before, so the count is of
        // different residues that lead to the body, not of all body hits.
        if (seen.insert(residue).second && plan.bodyPart == 1)
            ++bodyDraws;
    }
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(bodyDraws, 6);
}

TEST_F(StrikeTest, AnAimedPartIsKeptAndAnImpossibleOneBecomesTheBody) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* target = MakeUnit("grey_wolf", {0.0f, 1.0f, 0.0f}, 2);
    for (auto& part : Half(target).stats.bodyParts)
        part.state = static_cast<int32_t>(EBodyPartState::Sound);
    const struct {
        int32_t argument;
        int32_t part;
        uint8_t calledShot;
    } rows[] = {{0, 0, 1}, {3, 3, 1}, {5, 5, 1}, {9, 1, 1}, {-2, 1, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.argument);
        CStrikePlan plan;
        ASSERT_TRUE(Half(unit).PlanStrike(AttackOn(target, row.argument), plan));
        EXPECT_EQ(plan.bodyPart, row.part);
        EXPECT_EQ(plan.calledShot, row.calledShot);
    }
}

// ---- The line of the strike -------------------------------------------------------------------

TEST_F(StrikeTest, SomethingStandingInTheLineStopsAShortBlow) {
    // The target is at distance 1.4. An obstacle 0.25 to the side blocks and one 0.35 to the side
    // does not, while those within 0.1 of either end are ignored. The corpse and bow rows use the
    // same place as the first row, so death or the weapon class alone changes the result.
    const struct {
        const char* name;
        CVector3 at;
        bool dead;
        int32_t weaponClass;
        bool clear;
    } rows[] = {
        {"in the middle", {0.0f, 0.7f, 0.0f}, false, 0, false},
        {"a little aside", {0.25f, 0.7f, 0.0f}, false, 0, false},
        {"far enough aside", {-0.35f, 0.7f, 0.0f}, false, 0, true},
        {"at the attacker's feet", {0.0f, 0.1f, 0.0f}, false, 0, true},
        {"at the target's feet", {0.0f, 1.3f, 0.0f}, false, 0, true},
        {"a corpse", {0.0f, 0.7f, 0.0f}, true, 0, true},
        {"a bow shoots over it", {0.0f, 0.7f, 0.0f}, false, 5, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        CUnit* target = MakeUnit("grey_wolf", {0.0f, 1.4f, 0.0f}, 2);
        CUnit* between = MakeUnit("townsman", row.at, 3);
        if (row.dead)
            between->SetDead(1);
        Arm(unit, row.weaponClass, 0.5f);
        CUnitServer& half = Half(unit);
        const CUnitCommand attack = AttackOn(target);

        EXPECT_EQ(half.IsStrikeLineClear(attack, target->localPosition, world.tickCounter), row.clear);
        CStrikePlan plan;
        // PlanStrike must agree with the line check, because a blocked line is a reason to make no
        // plan.
        EXPECT_EQ(half.PlanStrike(attack, plan), row.clear);
        // The next row finds its own neighbours in the object grid.
        for (CUnit* placed : {unit, target, between})
            world.DeleteObject(placed->GetKey());
    }
}

// A walker whose path crosses the line blocks the blow where the path will
// have taken it; held up in the crowd (no longer moving), it is where it
// stands. Predicting a held walker along its path left fights where every
// blow was blocked by a unit waiting for those blows to end.
TEST_F(StrikeTest, AWalkerBlocksTheLineWhereItWillBeAndAHeldOneWhereItStands) {
    const struct {
        const char* name;
        bool moving;
        bool clear;
    } rows[] = {
        {"walking across the line", true, false},
        {"held up beside the line", false, true},
    };
    float x = 0.0f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.tickCounter = 10;
        x += 20.0f; // each row on ground of its own
        // The walk is planned before the two fighters stand in its way.
        CUnit* walker = MakeUnit("townsman", {x - 3.0f, 20.7f, 0.0f}, 3);
        // Its y of 20.7 lies halfway between the fighters at 20 and 21.4, where an obstacle on the
        // line blocks.
        ASSERT_TRUE(Half(walker).RequestPath({x + 3.0f, 20.7f, 0.0f}, 1000000.0f));
        walker->SetMotionSpeeds(0.4f, 0.3f);
        walker->SetMovingFlag(row.moving ? 1 : 0);
        CUnit* unit = MakeUnit("townsman", {x, 20.0f, 0.0f});
        CUnit* target = MakeUnit("grey_wolf", {x, 21.4f, 0.0f}, 2);
        Arm(unit, 0, 0.5f);
        // The tick at which the walker's path crosses the line.
        int32_t crossing = -1;
        // Looks for the first tick at which the path brings the walker within 0.2 of the line. It
        // starts 3 away and covers 0.2 a tick, so this comes after about 14 ticks. The held walker
        // must yield a crossing as well, which means GetPosition follows the path even without the
        // moving flag.
        for (int32_t t = world.tickCounter; t < world.tickCounter + 200 && crossing < 0; ++t) {
            CVector3 ahead;
            walker->GetPosition(ahead, t);
            if (std::fabs(ahead.x - x) < 0.2f)
                crossing = t;
        }
        ASSERT_GE(crossing, 0) << "the walker's path never crosses the line";

        // Both rows ask about the same tick and the same path. Only the moving flag decides
        // whether the predicted place or the present one counts.
        EXPECT_EQ(Half(unit).IsStrikeLineClear(AttackOn(target), target->localPosition, crossing), row.clear);
        // At the current tick the walker is still about 3 to the side, so the line is free in both
        // rows.
        EXPECT_TRUE(Half(unit).IsStrikeLineClear(AttackOn(target), target->localPosition, world.tickCounter));
    }
}

// A creature does not strike beyond the larger of its hearing and its
// daylight sight (scaled by its sight factor), with 5 % to spare.
TEST_F(StrikeTest, CreatureStrikesOnlyWithinItsSenses) {
    // The larger sense is hearing at 4, since sight is 8 x 0.25 = 2. With the margin the limit is
    // 4 x 1.05 = 4.2, so 4.19 passes and 4.3 does not.
    const struct {
        const char* name;
        bool player;
        float distance;
        bool clear;
    } rows[] = {
        {"creature, within its hearing", false, 4.1f, true},
        {"creature, within the margin", false, 4.19f, true},
        {"creature, beyond", false, 4.3f, false},
        {"a player's unit has no such limit", true, 40.0f, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}, 1);
        CUnit* target = MakeUnit("grey_wolf", {0.0f, row.distance, 0.0f}, 2);
        if (row.player)
            GivePlayer(unit, 1);
        // A bow with reach 50 covers every distance in the rows, leaving the senses as the limit
        // under test.
        Arm(unit, 5, 50.0f);
        CUnitServer& half = Half(unit);
        half.stats.perception[0] = 8.0f; // daylight sight: 2 with the sight factor below
        half.sightFactor = 0.25f;
        half.stats.perception[2] = 4.0f; // hearing
        EXPECT_EQ(half.IsStrikeLineClear(AttackOn(target), target->localPosition, world.tickCounter), row.clear);
    }
}

TEST_F(StrikeTest, FlyingUnitHighAboveTheGroundCannotBeStruckInMelee) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* bat = MakeUnit("cave_bat", {0.0f, 1.0f, 0.0f}, 2);
    bat->passClass = 0;
    // The rows subtract the size, so height plus size is 1.49 or 1.6 whatever the prototype says.
    // The limit for a melee blow lies between those two sums.
    const float size = bat->GetPrototype() ? bat->GetPrototype()->size : 0.0f;
    const struct {
        const char* name;
        float height;
        int32_t weaponClass;
        bool allowed;
    } rows[] = {
        {"low", 1.49f - size, 0, true},
        {"high", 1.6f - size, 0, false},
        {"high, but a crossbow", 1.6f - size, 6, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The height is written directly because one bat is used for all rows. Its ground position
        // stays the same, so only height and weapon class vary.
        bat->localPosition.z = row.height;
        Arm(unit, row.weaponClass, 1.0f);
        EXPECT_EQ(Half(unit).TargetAllowsStrike(AttackOn(bat)), row.allowed);
    }
}

// ---- The hit ------------------------------------------------------------------------------------

TEST_F(StrikeTest, GodModeTwoOrMoreStrikesWithTheDefaultRecordThatKills) {
    // God mode 1 prepares an ordinary hit, just as 0 does. From 2 up the record keeps its default
    // damage and any part, although part 2 was asked for; the called shot flag is still copied.
    const struct {
        int32_t godMode;
        bool defaultRecord;
    } rows[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.godMode);
        CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}, 1);
        CUnit* target = MakeUnit("grey_wolf", {0.0f, 1.0f, 0.0f}, 2);
        CPlayer* player = GivePlayer(unit, 1);
        player->godMode = row.godMode;
        CUnitServer& half = Half(unit);

        CHitRecord record;
        half.PrepareHit(record, false, 2, 1);

        EXPECT_EQ(record.calledShot, 1);
        if (row.defaultRecord) {
            EXPECT_FLOAT_EQ(record.damage, CHitRecord::kDefaultDamage);
            EXPECT_EQ(record.bodyPart, CHitRecord::kAnyPart);
            // Only the default record is delivered, since an ordinary one need not kill.
            half.DeliverHit(target, record);
            EXPECT_TRUE(target->IsDead());
        } else {
            EXPECT_LT(record.damage, 1000.0f);
            EXPECT_EQ(record.bodyPart, 2);
            // Power and armour factor of 1 change nothing, which is the state of a plain blow.
            EXPECT_FLOAT_EQ(record.power, 1.0f);
            EXPECT_FLOAT_EQ(record.armorFactor, 1.0f);
        }
    }
}

TEST_F(StrikeTest, NaturalDamageIsTheMinimumPlusAHundredthsDraw) {
    CUnit* unit = MakeUnit("grey_wolf", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(unit);
    half.stats.naturalMinDamage = 3.0f;
    // The range of 0.5 becomes 50 hundredths, and the modulus is 51 because both ends can be
    // drawn. A draw of 37 gives 3.37. With a minimum of 3 the floor of 1 is never reached.
    half.stats.naturalDamageRange = 0.5f;
    half.stats.naturalDamageShares = {0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 50; ++i) {
        // A copy of the generator foresees the draw, which requires the damage to be the first
        // thing PrepareHit draws for.
        CIsaacRandom preview = GetIsaacRandom();
        const uint32_t draw = preview.Next() % 51u;
        CHitRecord record;
        half.PrepareHit(record, false, 1, 0);
        ASSERT_FLOAT_EQ(record.damage, std::max(1.0f, 3.0f + static_cast<float>(draw) * 0.01f));
        ASSERT_EQ(record.shares, half.stats.naturalDamageShares);
        ASSERT_EQ(record.weaponValue, 0);
    }
}

// A blow lands at once; a bow's hit flies as a missile and lands when the
// missile arrives. A blow of power exactly 1 is heard around the attacker
// as it is struck or shot.
TEST_F(StrikeTest, HitIsDeliveredAtOnceOrByMissileAndAPlainBlowIsHeard) {
    const struct {
        const char* name;
        int32_t weaponClass;
        float power;
        bool heard;
        bool flies;
    } rows[] = {
        {"sword", 0, 1.0f, true, false},
        {"bow", 5, 1.0f, true, true},
        {"crossbow", 6, 1.0f, true, true},
        {"backstab", 0, 3.0f, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
        CUnit* target = MakeUnit("grey_wolf", {0.0f, 8.0f, 0.0f}, 2);
        // It stands 5 from the attacker, and its mask must hold the bit of the attacker's player
        // number or it would not take notice of the sound.
        CUnit* listener = MakeUnit("townsman", {5.0f, 0.0f, 0.0f});
        listener->SetHostileMask(1u << unit->playerNumber); // only enemies listen
        Arm(unit, row.weaponClass, 20.0f);
        CUnitServer& ears = Half(listener);

        // Apart from its power the record keeps its defaults, so its damage is enough to kill
        // whichever way the hit arrives.
        CHitRecord record;
        record.power = row.power;
        Half(unit).DeliverHit(target, record);
        EXPECT_EQ(ears.ai.perception.GetHeard().size(), row.heard ? 1u : 0u);

        const std::vector<CEffectArrowFigure*> missiles = MissilesInFlight();
        // One missile at most is expected, so a missile from an earlier row must have landed
        // before the next row starts.
        ASSERT_EQ(missiles.size(), row.flies ? 1u : 0u);
        if (row.flies) {
            const CEffectArrowFigure& missile = *missiles.front();
            EXPECT_FALSE(target->IsDead()) << "the missile is still in the air";
            EXPECT_EQ(missile.GetTargetKey(), target->GetKey());
            EXPECT_EQ(missile.launcherKey, unit->GetKey());
            EXPECT_EQ(missile.IsLaunched(), 1);
            const CVector3 from = unit->GetEffectPoint();
            EXPECT_EQ(missile.GetPosition().x, from.x);
            EXPECT_EQ(missile.GetPosition().y, from.y);
            EXPECT_EQ(missile.GetPosition().z, from.z);
            EXPECT_EQ(missile.GetHitRecord().power, row.power);
            EXPECT_EQ(missile.GetHitRecord().damage, record.damage) << "a copy of the record";
            // The target is hurt in the tick the missile lands, not before.
            const int32_t missileKey = missile.GetKey();
            // The target is checked before each tick, so it has to stay alive as long as the
            // missile is listed. The bound of 20 ends the loop if the missile never arrives, and
            // the check after it then fails.
            for (int tick = 0; tick < 20 && world.GetActiveEffects().Contains(missileKey); ++tick) {
                EXPECT_FALSE(target->IsDead()) << "tick " << tick;
                Tick();
            }
            EXPECT_FALSE(world.GetActiveEffects().Contains(missileKey));
        }
        EXPECT_TRUE(target->IsDead()) << "the default record's damage reached it";
    }
}

// ---- Spells at the hit ----------------------------------------------------------------------------

TEST_F(StrikeTest, SpellsArePaidFromManaOrFromTheItemsCharges) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CMapObjectServer* server = unit->GetServerSpecific();
    ASSERT_NE(server, nullptr);
    CUnitServer& half = Half(unit);
    // Mana costs are scaled by this factor of the unit's stats, so the rows are written as
    // multiples of it. Charges are not scaled.
    const float factor = half.stats.GetManaCostFactor();

    CItem& spellItem = *MakeSpellItem();
    CSpell& spellItemSpell = *GiveSpell(&spellItem);
    spellItemSpell.manaCost = 4.0f;
    const int spellSlot = unit->AddSpellItem(&spellItem);
    // Kind 5 makes an item that pays with its charges and kind 8 a scroll, which can be cast with
    // neither mana nor charges.
    CItem& charged = *MakeQuickItem(5);
    CSpell& chargedSpell = *GiveSpell(&charged);
    chargedSpell.manaCost = 2.0f;
    const int chargedSlot = unit->AddQuickItem(&charged);
    CItem& scroll = *MakeQuickItem(8);
    CSpell& scrollSpell = *GiveSpell(&scroll);
    scrollSpell.manaCost = 2.0f;
    const int scrollSlot = unit->AddQuickItem(&scroll);
    ASSERT_GE(spellSlot, 0);
    ASSERT_GE(chargedSlot, 0);
    ASSERT_GE(scrollSlot, 0);
    // The top bit marks a quick slot and the rest is its index, so slot 3 becomes 0x80000003.
    // Without that bit the argument names a spell slot.
    const auto quick = [](int slot) { return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(slot)); };

    // Having exactly the cost is enough, as with 4 x factor mana or 2 charges, and anything less
    // is refused. A full mana pool does not help an item that lacks charges. An empty slot cannot
    // be paid for, not even by a creature, whose spells are otherwise free.
    const struct {
        const char* name;
        bool player;
        int32_t argument;
        float mana;
        float charge;
        bool payable;
    } rows[] = {
        {"creature's spell costs it nothing", false, spellSlot, 0.0f, 0.0f, true},
        {"player's unit with mana enough", true, spellSlot, 4.0f * factor, 0.0f, true},
        {"player's unit short of mana", true, spellSlot, 4.0f * factor - 0.5f, 0.0f, false},
        {"empty spell slot", false, 7, 100.0f, 0.0f, false},
        {"charged item with charges", true, quick(chargedSlot), 0.0f, 2.0f, true},
        {"charged item without", true, quick(chargedSlot), 100.0f, 1.5f, false},
        {"scroll", true, quick(scrollSlot), 0.0f, 0.0f, true},
        {"empty quick slot", true, quick(3), 100.0f, 100.0f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.player)
            GivePlayer(unit, 1);
        else
            unit->SetPlayer(nullptr);
        // Mana and charge are both set for every row, so what one row leaves behind cannot pay for
        // the next.
        server->vitals.mana = row.mana;
        charged.charge = row.charge;
        CUnitCommand cast;
        cast.type = CommandCastAtPoint;
        cast.argument = row.argument;
        cast.point = {3.0f, 3.0f, 0.0f};
        EXPECT_EQ(half.CanPaySpell(cast), row.payable);
    }

    // Casting pays: mana from a spell slot, charges from a charged item.
    GivePlayer(unit, 1);
    server->vitals.mana = 10.0f * factor;
    charged.charge = 5.0f;
    const int32_t castsBefore = world.spellsCast;
    half.currentAction.Empty();
    half.currentAction.type = CommandCastAtPoint;
    half.currentAction.argument = spellSlot;
    half.CastAtTarget();
    // The spell costs 4 x factor of the 10 x factor available, leaving 6 x factor.
    EXPECT_FLOAT_EQ(server->vitals.mana, 6.0f * factor);
    // Casting resets the argument to -1, so it has to be set again before the second cast.
    EXPECT_EQ(half.currentAction.argument, -1);
    half.currentAction.argument = quick(chargedSlot);
    half.CastAtTarget();
    // The charged item pays its cost of 2 from its 5 charges, and the unit's mana is not asked
    // for.
    EXPECT_FLOAT_EQ(charged.charge, 3.0f);
    EXPECT_EQ(world.spellsCast - castsBefore, 2);
}

TEST_F(StrikeTest, WeaponCastsItsOnHitSpellWhileItHoldsTheCharges) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnit* target = MakeUnit("grey_wolf", {0.0f, 1.0f, 0.0f}, 2);
    CUnitServer& half = Half(unit);
    // The cost is 2. A charge of 2 still pays and ends at 0, while 1.5 casts nothing and stays
    // untouched: charges are taken in full or not at all.
    const struct {
        const char* name;
        uint32_t flags;
        float charge;
        int32_t casts;
        float chargeAfter;
    } rows[] = {
        {"charges to spare", CSpell::FlagOnHit, 5.0f, 1, 3.0f},
        {"exactly its cost", CSpell::FlagOnHit, 2.0f, 1, 0.0f},
        {"too few charges", CSpell::FlagOnHit, 1.5f, 0, 1.5f},
        {"a spell not cast on hits", CSpell::FlagPeriodic, 5.0f, 0, 5.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row arms the unit anew, so the spell and charge belong to a fresh sword.
        CItemWeapon* sword = Arm(unit, 0, 1.0f);
        CSpell& swordSpell = *GiveSpell(sword);
        swordSpell.flags = row.flags;
        swordSpell.manaCost = 2.0f;
        sword->charge = row.charge;
        // The counter runs on through the whole test, so only its change within a row is compared.
        const int32_t before = world.spellsCast;
        half.WeaponSpellOnHit(target);
        EXPECT_EQ(world.spellsCast - before, row.casts);
        EXPECT_FLOAT_EQ(sword->charge, row.chargeAfter);
    }
}

// Worn armour answers a blow with its on-hit spell: healing kinds (0x18xx)
// when called for the damage, the others when called for the blow itself.
TEST_F(StrikeTest, ArmourCastsItsOnHitSpellsOfTheKindAskedFor) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CItem& armor = *MakeItem("helmet.iron");
    armor.wear.condition = 10.0f;
    CSpell& armorSpell = *GiveSpell(&armor);
    armorSpell.manaCost = 1.0f;
    // EquipArmor hands back the piece it displaced, if there was one, and the caller has to
    // release it.
    if (CItem* previous = unit->EquipArmor(&armor))
        previous->Release();
    ASSERT_EQ(unit->GetArmor(0), &armor);
    // The kind is the upper half of the word: 0x180003 has kind 0x18, a healing kind, and 0x50000
    // has kind 5. Passing true asks for the kinds that answer the blow and passing false for
    // healing, so the same spell casts in one call and not in the other.
    const struct {
        const char* name;
        uint32_t kindWord;
        uint32_t flags;
        float charge;
        bool selfKind;
        int32_t casts;
    } rows[] = {
        {"healing, for the damage", 0x180003u, CSpell::FlagOnHit, 4.0f, false, 1},
        {"healing, for the blow", 0x180003u, CSpell::FlagOnHit, 4.0f, true, 0},
        {"other kind, for the blow", 0x50000u, CSpell::FlagOnHit, 4.0f, true, 1},
        {"other kind, for the damage", 0x50000u, CSpell::FlagOnHit, 4.0f, false, 0},
        {"not an on-hit spell", 0x50000u, 0, 4.0f, true, 0},
        {"too few charges", 0x50000u, CSpell::FlagOnHit, 0.5f, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        armorSpell.SetKindWord(row.kindWord);
        armorSpell.flags = row.flags;
        // Set again for every row, since a row that casts may use up charges.
        armor.charge = row.charge;
        const int32_t before = world.spellsCast;
        Half(unit).ArmorSpellsOnHit(row.selfKind);
        EXPECT_EQ(world.spellsCast - before, row.casts);
    }
}

// ---- The saved plan -------------------------------------------------------------------------------

namespace {

// A filled plan whose tested values all differ from those Reset gives, so a field that is skipped
// in saving, loading or clearing shows up. The timeline has two entries, which fixes the length of
// the saved form.
CStrikePlan SamplePlan() {
    CStrikePlan plan;
    plan.Reset();
    plan.sequence.Append(7, 12);
    plan.sequence.Append(9, 5);
    plan.sequence.startTick = 40;
    plan.startTick = 41;
    plan.hitTick = 47;
    plan.targetKey = 1234;
    plan.reachSquared = 6.25f;
    plan.castFlag = 1;
    plan.bodyPart = 4;
    plan.calledShot = 1;
    plan.glowKind = 3;
    plan.direction = {1.5f, -2.0f, 0.25f};
    return plan;
}

// Floats are compared exactly, because a saved plan must come back with the same values. Without
// direction it serves streams that do not hold that field.
void ExpectSamePlan(const CStrikePlan& a, const CStrikePlan& b, bool withDirection) {
    EXPECT_TRUE(a.sequence == b.sequence);
    EXPECT_EQ(a.sequence.startTick, b.sequence.startTick);
    EXPECT_EQ(a.startTick, b.startTick);
    EXPECT_EQ(a.hitTick, b.hitTick);
    EXPECT_EQ(a.targetKey, b.targetKey);
    EXPECT_EQ(a.reachSquared, b.reachSquared);
    EXPECT_EQ(a.castFlag, b.castFlag);
    EXPECT_EQ(a.bodyPart, b.bodyPart);
    EXPECT_EQ(a.calledShot, b.calledShot);
    EXPECT_EQ(a.glowKind, b.glowKind);
    if (withDirection) {
        EXPECT_EQ(a.direction.x, b.direction.x);
        EXPECT_EQ(a.direction.y, b.direction.y);
        EXPECT_EQ(a.direction.z, b.direction.z);
    }
}

} // namespace

TEST(StrikePlanTest, ResetGivesTheEmptyPlan) {
    CStrikePlan plan = SamplePlan();
    plan.Reset();
    EXPECT_TRUE(plan.sequence.Empty());
    EXPECT_EQ(plan.sequence.startTick, -1);
    EXPECT_EQ(plan.startTick, 0);
    EXPECT_EQ(plan.hitTick, 0);
    EXPECT_EQ(plan.targetKey, -1);
    // Larger than any squared distance in the world, so an empty plan sets no limit on reach.
    EXPECT_EQ(plan.reachSquared, 1e38f);
    EXPECT_EQ(plan.castFlag, 0);
    EXPECT_EQ(plan.bodyPart, 1);
    EXPECT_EQ(plan.calledShot, 0);
    EXPECT_EQ(plan.glowKind, 8);
}

TEST(StrikePlanTest, SavedPlanReadsBackFieldByFieldInItsOrder) {
    const CStrikePlan plan = SamplePlan();
    CMemoryStream stream;
    plan.Write(stream);
    // count, two 12-byte entries, start; six ints, a float, two bytes; direction.
    ASSERT_EQ(stream.GetLength(), 4 + 24 + 4 + 4 * 4 + 4 + 2 + 4 + 12);
    // The timeline takes 4 bytes for its count, 2 x 12 for the entries and 4 for its start tick,
    // which puts the next field at offset 32.
    stream.Seek(32);
    EXPECT_EQ(stream.ReadInt32(), 47) << "the hit tick comes first after the timeline";
    EXPECT_EQ(stream.ReadInt32(), 1234);
    // The start tick is stored after the hit tick and the key. Anything that writes or reads a
    // plan has to keep this order.
    EXPECT_EQ(stream.ReadInt32(), 41);

    stream.Seek(0);
    CStrikePlan back;
    ASSERT_TRUE(back.Read(stream, CStream::kCurrentVersion));
    ExpectSamePlan(back, plan, true);
    // Read must use up the stream exactly, since in a larger save other data would follow.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
}

TEST(StrikePlanTest, StreamsBeforeVersion72HaveNoDirection) {
    CStrikePlan plan = SamplePlan();
    CMemoryStream stream;
    plan.Write(stream);
    // The direction is the last field, so an older plan is the same stream without its final 12
    // bytes: 58 of 70.
    const int32_t withoutDirection = stream.GetLength() - 12;
    stream.Seek(0);
    CStrikePlan back;
    back.direction = {9.0f, 9.0f, 9.0f};
    // The bytes of the direction are still there, but version 71 has to leave them unread. The
    // position checked next shows that it does.
    ASSERT_TRUE(back.Read(stream, 71));
    EXPECT_EQ(stream.GetPosition(), withoutDirection);
    ExpectSamePlan(back, plan, false);
    EXPECT_EQ(back.direction.x, 9.0f) << "a field the stream lacks keeps its value";
}

TEST(StrikePlanTest, DamagedSavedPlanIsRefusedAndLeftEmpty) {
    CMemoryStream good;
    SamplePlan().Write(good);
    const int32_t length = good.GetLength();
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    good.Seek(0);
    good.Read(bytes.data(), length);

    const struct {
        // A cut at 17 falls one byte into the second entry, as the count and the first entry take
        // 16. The count 0x7FFFFFFF is one whose size at 12 bytes an entry does not fit in 32 bits,
        // so it has to be refused before being multiplied.
        const char* name;
        int32_t cutAt;      // keep this many bytes (-1: all)
        int32_t countValue; // replaces the timeline's count when not 0
    } rows[] = {
        {"empty", 0, 0},
        {"cut inside the count", 2, 0},
        {"cut inside the timeline", 17, 0},
        {"cut after the timeline", 32, 0},
        {"cut inside the flags", 54, 0},
        {"cut inside the direction", length - 5, 0},
        {"count beyond the data", -1, 1000},
        {"count beyond any timeline", -1, 0x7FFFFFFF},
        {"negative count", -1, -3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> damaged = bytes;
        if (row.cutAt >= 0)
            damaged.resize(static_cast<size_t>(row.cutAt));
        // Overwrites the count at the start of the stream, lowest byte first: 1000 becomes E8 03
        // 00 00, and -3 becomes FD FF FF FF.
        if (row.countValue != 0)
            for (int i = 0; i < 4; ++i)
                damaged[static_cast<size_t>(i)] =
                    static_cast<uint8_t>(static_cast<uint32_t>(row.countValue) >> (8 * i));
        CMemoryStream stream;
        // An empty vector may have no data pointer, so nothing is written and the stream stays
        // empty.
        if (!damaged.empty())
            stream.Write(damaged.data(), static_cast<int32_t>(damaged.size()));
        stream.Seek(0);
        // Starting from a filled plan proves that a failed read clears it and does not leave old
        // or half-read values.
        CStrikePlan plan = SamplePlan();
        EXPECT_FALSE(plan.Read(stream, CStream::kCurrentVersion));
        EXPECT_TRUE(plan.sequence.Empty());
        EXPECT_EQ(plan.targetKey, -1);
        EXPECT_EQ(plan.hitTick, 0);
    }
}

// ---- What the AI asks --------------------------------------------------------------------------------

TEST_F(StrikeTest, WeaponQueriesOfTheAI) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f}, 1);
    GivePlayer(unit, 1);
    CUnitServer& half = Half(unit);
    // Used when no weapon is held: the reach is 1.5, and natural class 8 with a reach above 1
    // makes the unit a ranged attacker although it has no ranged weapon.
    half.stats.naturalValue = 1.5f;
    half.stats.naturalAttackClass = 8;
    const struct {
        const char* name;
        int32_t weaponClass; // -2: unarmed
        float reach;
        bool ranged;
    } rows[] = {
        {"unarmed, natural reach above 1", -2, 1.5f, true},
        {"sword", 0, 1.2f, false},
        {"bow", 5, 25.0f, true},
        {"crossbow", 6, 30.0f, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.weaponClass == -2)
            Disarm(unit);
        else
            Arm(unit, row.weaponClass, row.reach);
        EXPECT_FLOAT_EQ(half.GetWeaponReach(), row.reach);
        // Only classes 5 and 6 count as ranged weapons, so an unarmed unit can be a ranged
        // attacker and still give false here.
        EXPECT_EQ(half.HasRangedWeapon(), row.weaponClass == 5 || row.weaponClass == 6);
        EXPECT_EQ(half.IsRangedAttacker(), row.ranged);
    }
    Disarm(unit);
    // The reach is still 1.5, so the class alone changes the answer.
    half.stats.naturalAttackClass = 16;
    EXPECT_FALSE(half.IsRangedAttacker()) << "natural class 16 never shoots";

    // A cutting sword of 5..10: (10 + 5) x its share of kind 0.
    Arm(unit, 0, 1.0f);
    std::array<int16_t, 8> damage{};
    half.GetAttackDamageByKind(damage);
    // Damage kind k is stored at index k + 1, so kind 0 lands at index 1. The value is the sum of
    // both bounds, 15, and not their average.
    EXPECT_EQ(damage, (std::array<int16_t, 8>{0, 15, 0, 0, 0, 0, 0, 0}));
}

TEST_F(StrikeTest, WalkDestinationAndAttackingAction) {
    CUnit* unit = MakeUnit("townsman", {0.0f, 0.0f, 0.0f});
    CUnitServer& half = Half(unit);
    half.currentAction.Empty();
    half.pendingCommand.Empty();
    CVector3 out;
    // With neither a current nor a pending walk there is no destination, and the function returns
    // false.
    EXPECT_FALSE(half.GetWalkDestination(out));
    half.pendingCommand.type = CommandWalk;
    half.pendingCommand.point = {4.0f, 5.0f, 1000000.0f};
    ASSERT_TRUE(half.GetWalkDestination(out));
    EXPECT_FLOAT_EQ(out.x, 4.0f);
    EXPECT_FLOAT_EQ(out.y, 5.0f);
    // The pending walk is left in place, so both are walks now and the result shows which one is
    // preferred.
    half.currentAction.type = CommandWalk;
    half.currentAction.point = {-1.0f, 2.0f, 50.0f};
    ASSERT_TRUE(half.GetWalkDestination(out));
    EXPECT_FLOAT_EQ(out.x, -1.0f) << "the current walk comes before the pending one";

    CItem& spellItem = *MakeSpellItem();
    CSpell& spellItemSpell = *GiveSpell(&spellItem);
    const int slot = unit->AddSpellItem(&spellItem);
    ASSERT_GE(slot, 0);
    // An attack always counts. A cast counts by the kind of its spell: 8 and 26 do, while 9 and
    // the healing kind 0x18 do not. The interaction does not count.
    const struct {
        int32_t type;
        uint32_t kindCode;
        bool attacking;
    } rows[] = {{CommandAttack, 0, true},        {CommandCastAtObject, 8, true},    {CommandCastAtPoint, 26, true},
                {CommandCastAtObject, 9, false}, {CommandCastAtPoint, 0x18, false}, {CommandInteract, 0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kindCode);
        half.currentAction.type = row.type;
        // For a cast the argument names the slot in which the spell's kind is looked up; the spell
        // itself is changed in place for every row.
        half.currentAction.argument = slot;
        spellItemSpell.SetKindWord(row.kindCode << 16);
        EXPECT_EQ(half.IsAttackingAction(), row.attacking);
    }
    std::array<int16_t, 8> vector{};
    spellItemSpell.effect.power = 42.4f;
    spellItemSpell.SetKindWord(0); // kind 0 strikes with damage kind 3
    half.GetSpellDamageVector(slot, vector);
    // Kind 3 goes to index 3 + 1 = 4, and the power of 42.4 is stored as the whole number 42. The
    // first entry is 32767, the largest value an int16_t can hold.
    EXPECT_EQ(vector, (std::array<int16_t, 8>{32767, 0, 0, 0, 42, 0, 0, 0}));
}
