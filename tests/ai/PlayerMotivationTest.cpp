// Party members between the player's orders: moves and formation moves,
// following a leader, defending on the defending stance, tamed creatures.
// Run through the server world tick by tick on the flat zone.

#include "server/PlayerServer.h"
#include "ai/PlayerMotivation.h"

#include "ai/AIParams.h"
#include "ai/ReactiveMotivations.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "core/NamedValues.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "world/MapObjectServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// These numbers serve both as the player a unit is given to and as its bit in a hostile mask: 1u
// << kWild is 8 and 1u << kParty is 2. Hostility is set separately on members and on wolves, so a
// new kind of unit needs its own mask.
constexpr int32_t kParty = 1;
constexpr int32_t kWild = 3;
constexpr int32_t kStanceHold = 0;
// The packed stat bytes of the unit's speed and of its standing pace.
constexpr size_t kSpeedByte = 20;
constexpr size_t kStandSpeedByte = 17;

// Fixture for scenes with one party and its enemies. Tests that loop over rows and need a fresh
// scene call world.Destroy() and then SetUp() themselves, so unit pointers from one row must not
// be carried into the next.
class PlayerMotivationTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        // Both random generators start from the same seed on each SetUp, so a row that rebuilds
        // the world draws the same sequence as the row before it and differs only by its own
        // settings.
        GetIsaacRandom().InitWithSeed(5u);
        CrtRand().Seed(5);
    }
    // A party member with its Player motivation, current from the start.
    CUnit* MakeMember(const CVector3& at, int32_t stance = CMotivationPlayer::kStanceDefend) {
        // The order of the steps matters: the player, stance, hostility, senses, weapon and pace
        // are in place before the motivation is added, the combat actions are built after the
        // weapon is given, and the closing Update lets the motivation take over before the first
        // tick.
        CUnit* unit = MakeUnit("townsman", at, kParty);
        party = GivePlayer(unit, kParty);
        unit->playerSetting = stance;
        unit->SetHostileMask(1u << kWild);
        Senses(unit);
        GiveWeapon(unit, 0, 1.5f);
        Brisk(unit);
        Ai(unit).AddMotivation(MakeMotivation<CMotivationPlayer>());
        Ai(unit).combatActions.Build(*unit);
        Ai(unit).Update();
        return unit;
    }
    // A wolf hostile to the party; `aggressive` gives it a will to fight.
    CUnit* MakeWolf(const CVector3& at, bool aggressive) {
        CUnit* wolf = MakeUnit("grey_wolf", at, kWild);
        wolf->SetHostileMask(1u << kParty);
        Senses(wolf);
        Brisk(wolf);
        if (aggressive)
            Ai(wolf).AddMotivation(MakeMotivation<CMotivationAggression>());
        return wolf;
    }
    // A walking pace of about 0.3 a tick, so that walks end within a test.
    static void Brisk(CUnit* unit) {
        unit->stats.bytes[kSpeedByte] = 25;
        unit->stats.bytes[kStandSpeedByte] = 40;
        // Called after both writes, so the motion update runs with the new speed and the new
        // standing pace together.
        unit->UpdateMotion();
    }
    // Plain senses: sees 20 all round, hears 10.
    static void Senses(CUnit* unit) {
        CUnitServer& half = Half(unit);
        half.stats.perception[0] = 20.0f;
        half.stats.perception[2] = 10.0f;
        half.stats.exposure[0] = 100.0f;
        half.stats.sightCone = -1.0f;
        half.sightFactor = 1.0f;
        half.visibilityFactor = 1.0f;
    }
    static CUnitAI& Ai(CUnit* unit) { return Half(unit).ai; }
    // Dereferences the result without a check, so the unit must still have its Player motivation.
    // Wolves and the tamed pet never get one here, and a member whose motivation was removed has
    // to be steered through Ai() instead.
    static CMotivationPlayer& Orders(CUnit* unit) { return *Ai(unit).FindPlayerMotivation(); }
    // ASSERT_TRUE returns only from this helper. If the leader is refused, the test is marked as
    // failed but the calling test body carries on.
    void Follow(CUnit* follower, CUnit* leader) { ASSERT_TRUE(Orders(follower).SetLeader(Ai(follower), leader)); }
    // Counts over the whole list that Acks returns, so tests take a count before the step they
    // examine and compare the difference.
    int32_t CountAcks(int32_t code) const {
        const std::vector<int32_t> acks = Acks(party);
        return static_cast<int32_t>(std::count(acks.begin(), acks.end(), code));
    }

    // Null until the first MakeMember and set again by each later one. Tests that set the alarm
    // level or count acknowledgements must make a member first.
    CPlayer* party = nullptr;
};

// ---- Standing and defending ------------------------------------------------------------------

TEST_F(PlayerMotivationTest, AMoveRequestGivesEachUnitItsSlotAroundTheTarget) {
    const CVector3 origin{40.0f, 40.0f, 0.0f};
    const std::vector<CVector3> standing = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {1.0f, 3.0f, 0.0f}};
    std::vector<CUnit*> members;
    for (const CVector3& at : standing)
        members.push_back(MakeMember(CVector3::Add(origin, at)));
    // Request 48 as the client writes it: the units, the mode, the target.
    const CVector3 target{80.0f, 60.0f, 0.0f};
    // The layout is the unit count, one key per unit, the mode and then three floats. The handler
    // reads in the same order, so a change to the request format has to be repeated here.
    CMemoryStream request;
    request.WriteInt32(static_cast<int32_t>(members.size()));
    for (CUnit* unit : members)
        request.WriteInt32(unit->GetKey());
    request.WriteInt32(0);
    request.WriteFloat(target.x);
    request.WriteFloat(target.y);
    request.WriteFloat(target.z);
    // Writing leaves the position at the end of the stream; without going back to the start the
    // handler would find nothing to read.
    request.Seek(0);
    CPlayerServer& end = *party->GetServerEnd();
    ASSERT_TRUE(end.GetHandler(RequestMove)(end, request));
    // The centroid is (1, 1): each unit's slot lies one step from the target in its own direction.
    const std::vector<CVector3> offsets = {{-0.7071f, -0.7071f, 0.0f}, {0.7071f, -0.7071f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    // Worked through for the first unit: it stands at (0, 0), which is (-1, -1) from the centroid,
    // and scaled to length 1 that is (-0.7071, -0.7071), so its slot is about (79.293, 59.293).
    // The third unit is (0, 2) from the centroid and gets (80, 61). The tolerance of 0.001 covers
    // the four-digit rounding.
    for (size_t i = 0; i < members.size(); ++i) {
        const CMotivationPlayer& orders = Orders(members[i]);
        EXPECT_EQ(orders.orderKind, CMotivationPlayer::OrderMove) << i;
        EXPECT_NEAR(orders.destination.x, target.x + offsets[i].x, 1e-3f) << i;
        EXPECT_NEAR(orders.destination.y, target.y + offsets[i].y, 1e-3f) << i;
    }
}

// Puts the same scene to both stances: first nothing happens, then an aggressive wolf appears 3
// away, then a hit is reported by hand. Only the stance differs between the rows, so any
// difference in behaviour comes from it.
TEST_F(PlayerMotivationTest, AMemberWithoutOrdersStandsAndDefendsOnlyOnTheDefendingStance) {
    const struct {
        const char* name;
        int32_t stance;
        bool fightsBack;
    } rows[] = {
        {"defending stance", CMotivationPlayer::kStanceDefend, true},
        {"holding stance", kStanceHold, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.Destroy();
        SetUp();
        CUnit* member = MakeMember({30.0f, 30.0f, 0.0f}, row.stance);
        const CVector3 home = member->localPosition;
        Tick(20);
        EXPECT_EQ(Ai(member).orderMode, CUnitAI::kOrderNone) << "no leader, no order: it stands";
        EXPECT_EQ(CUnitServer::GroundDistance(member->localPosition, home), 0.0f);

        CUnit* wolf = MakeWolf({33.0f, 30.0f, 0.0f}, true);
        bool attacked = false;
        for (int i = 0; i < 60; ++i) {
            Tick();
            // Latched over the 60 ticks, because the attack order may come and go again before the
            // loop ends.
            attacked = attacked || (Ai(member).orderMode == CUnitAI::kOrderAttack && Ai(member).orderTarget == wolf);
        }
        // Guards the holding row: if the wolf were idle, the member's failure to attack would
        // prove nothing about its stance.
        EXPECT_EQ(Ai(wolf).GetCurrentMotivation()->GetType(), MotivationAggression) << "the wolf is out to fight";
        EXPECT_EQ(attacked, row.fightsBack);

        // A hit: the member that may not fight tells its player.
        const int32_t before = CountAcks(AckHitWithoutOrders);
        Ai(member).OnAttacked(wolf);
        // The AI is updated directly instead of through a world tick, so the acknowledgement can
        // be tied to this one hit. The second Update has no new hit behind it and must leave the
        // difference at 1 for the holding member and 0 for the defender.
        Ai(member).Update();
        EXPECT_EQ(CountAcks(AckHitWithoutOrders) - before, row.fightsBack ? 0 : 1);
        Ai(member).Update();
        EXPECT_EQ(CountAcks(AckHitWithoutOrders) - before, row.fightsBack ? 0 : 1) << "once a hit";
        if (!row.fightsBack) {
            EXPECT_NE(Ai(member).orderMode, CUnitAI::kOrderAttack);
        }
    }
}

TEST_F(PlayerMotivationTest, ADefenderLandsItsBlowsWhetherOrNotItFollowsALeader) {
    // Sword bits with the generic strike, landing on frame 8 of 20.
    constexpr uint32_t kGenericStrike = 0x1 | 0x2890000;
    const struct {
        const char* name;
        bool withLeader;
    } rows[] = {{"alone", false}, {"following a leader", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.Destroy();
        SetUp();
        // Made in both rows, so that the scene is the same and only the follow link differs. It
        // holds its stance so that the wolf's loss of health can be put down to the defender.
        CUnit* leader = MakeMember({26.0f, 30.0f, 0.0f}, kStanceHold);
        CUnit* defender = MakeMember({30.0f, 30.0f, 0.0f});
        SetAnimations(defender, {{kGenericStrike, 20, 8}});
        CItemWeapon* sword = GiveWeapon(defender, 0, 1.5f);
        sword->minDamage = 40.0f;
        sword->damageSpread = 10.0f;
        // MakeMember built the actions before the strike animation and this sword were set, so
        // they are built again here. Leaving this out would test the defender with its earlier
        // equipment.
        Ai(defender).combatActions.Build(*defender);
        if (row.withLeader)
            Follow(defender, leader);
        CUnit* wolf = MakeWolf({33.0f, 30.0f, 0.0f}, true);
        const float health = wolf->GetServerSpecific()->vitals.health;
        // Stops at the first loss of health; 600 ticks is only the limit after which the check
        // below fails.
        for (int i = 0; i < 600 && wolf->GetServerSpecific()->vitals.health >= health; ++i)
            Tick();
        EXPECT_LT(wolf->GetServerSpecific()->vitals.health, health) << "the defender's blows land";
    }
}

TEST_F(PlayerMotivationTest, AQuietEnemyIsTakenOnOnlyWhenAMemberNearbyFightsIt) {
    // The wolf is not out to fight: only the fight of a member within
    // "PlayerCallForHelp" (16) of the defender makes it a threat.
    const struct {
        const char* name;
        float memberDistance;
        bool takesItOn;
    } rows[] = {
        {"member close by", 10.0f, true},
        {"member out of call", 20.0f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.Destroy();
        SetUp();
        CUnit* defender = MakeMember({30.0f, 30.0f, 0.0f});
        // Holding stance again, so this member's fight comes from the explicit Attack order below
        // and not from its own choice. It stands 10 or 20 from the defender, on either side of the
        // call distance of 16.
        CUnit* fighter = MakeMember({30.0f + row.memberDistance, 30.0f, 0.0f}, kStanceHold);
        CUnit* wolf = MakeWolf({30.0f + row.memberDistance, 32.0f, 0.0f}, false);
        Orders(fighter).Attack(Ai(fighter), wolf, CHitRecord::kAnyPart, 0);
        ASSERT_EQ(Ai(fighter).orderMode, CUnitAI::kOrderAttack);
        // One direct update and no tick: nobody has moved, so the distances in the table are
        // exactly those the defender decides on.
        Ai(defender).Update();
        EXPECT_EQ(Ai(defender).orderMode == CUnitAI::kOrderAttack && Ai(defender).orderTarget == wolf, row.takesItOn);
    }
}

// With d at 10 or more the limit stays at 40, since 10 x 3 + 10 = 40. A wolf 15 away lies inside
// it and one 50 away outside.
TEST_F(PlayerMotivationTest, ADefenderDoesNotChaseFarFromTheParty) {
    // Both wolves see far and are out to fight; while the defender chooses,
    // its chase is restricted to min(d, 10) x 3 + 10 = 40 of path.
    const struct {
        const char* name;
        float distance;
        bool takesItOn;
    } rows[] = {
        {"within the chase", 15.0f, true},
        {"beyond the chase", 50.0f, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.Destroy();
        SetUp();
        CUnit* defender = MakeMember({30.0f, 30.0f, 0.0f});
        CUnit* wolf = MakeWolf({30.0f, 30.0f + row.distance, 0.0f}, true);
        // The usual sight of 20 would hide the wolf at 50, and the defender would then ignore it
        // for the wrong reason. With 60 both units can see that far, which leaves the chase limit
        // to decide.
        Half(wolf).stats.perception[0] = 60.0f;
        Half(defender).stats.perception[0] = 60.0f;
        Ai(defender).perception.candidateCountdown = 0; // looks round at once
        bool attacked = false;
        for (int i = 0; i < 4; ++i) {
            Tick();
            attacked = attacked || Ai(defender).orderMode == CUnitAI::kOrderAttack;
        }
        EXPECT_EQ(Ai(wolf).GetCurrentMotivation()->GetType(), MotivationAggression);
        EXPECT_EQ(attacked, row.takesItOn);
        // Checked in both rows, so the flag must be cleared whether the choice ended in an attack
        // or in none.
        EXPECT_EQ(defender->flags & CUnit::FlagChaseLimit, 0u) << "the restriction lasts for the choice only";
    }
}

// ---- Orders --------------------------------------------------------------------------------

TEST_F(PlayerMotivationTest, AMoveTakesTheOffsetSlotOnlyWhenItCanBeReached) {
    // The first row adds the offset: (50 + 2, 50 + 1) gives (52, 51). In the second the offset is
    // only about 0.07 long and is dropped. In the third the slot would be at x = 124, yet the
    // order keeps the requested point at 130.
    const struct {
        const char* name;
        CVector3 point;
        CVector3 offset;
        CVector3 expected;
    } rows[] = {
        {"free slot", {50.0f, 50.0f, 0.0f}, {2.0f, 1.0f, 0.0f}, {52.0f, 51.0f, 0.0f}},
        {"offset too short", {50.0f, 50.0f, 0.0f}, {0.05f, 0.05f, 0.0f}, {50.0f, 50.0f, 0.0f}},
        {"point off the zone", {130.0f, 50.0f, 0.0f}, {-6.0f, 0.0f, 0.0f}, {130.0f, 50.0f, 0.0f}},
    };
    CUnit* member = MakeMember({40.0f, 40.0f, 0.0f});
    CUnit* leader = MakeMember({42.0f, 40.0f, 0.0f});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Set again for each row, since the MoveTo of the row before has dropped the leader. The
        // world is not rebuilt between these rows.
        Follow(member, leader);
        const CVector3 before = member->localPosition;
        Orders(member).MoveTo(Ai(member), row.point, false, 0, row.offset);
        EXPECT_EQ(Orders(member).destination.x, row.expected.x);
        EXPECT_EQ(Orders(member).destination.y, row.expected.y);
        EXPECT_EQ(Orders(member).orderKind, CMotivationPlayer::OrderMove);
        EXPECT_FALSE(Orders(member).leader) << "a move drops the leader while the party is quiet";
        EXPECT_EQ(Ai(member).orderMode, CUnitAI::kOrderMove);
        EXPECT_EQ(Half(member).pendingCommand.type, CommandWalk);
        // Finding out whether the slot can be reached must have no side effect: the unit keeps its
        // x position and is still entered in the object grid.
        EXPECT_EQ(member->localPosition.x, before.x) << "the test leaves the unit where it was";
        EXPECT_TRUE(world.GetObjectGrid().Contains(member));
    }
}

TEST_F(PlayerMotivationTest, AMoveEndsWithItsWalkAndTheMemberThenStands) {
    CUnit* member = MakeMember({40.0f, 40.0f, 0.0f});
    // A level of 2 makes the party count as fighting, and 0 below makes it quiet again. The level
    // belongs to the player's server end, so it holds for the whole party.
    party->GetServerEnd()->alarmLevel = 2;
    CUnit* leader = MakeMember({40.0f, 44.0f, 0.0f});
    Follow(member, leader);
    Orders(member).MoveTo(Ai(member), {46.0f, 40.0f, 0.0f}, false, 0, {});
    EXPECT_EQ(Orders(member).leader.Get(), leader) << "while the party fights the leader stays";
    party->GetServerEnd()->alarmLevel = 0;
    // Naming the unit itself clears the leader that the move kept, so that nothing is left to
    // follow once the walk is over.
    Orders(member).SetLeader(Ai(member), member);
    // The walk is 6 long, about 20 ticks at 0.3 a tick, so 400 leaves ample room for turning and
    // starting.
    for (int i = 0; i < 400 && Orders(member).orderKind != CMotivationPlayer::OrderNone; ++i)
        Tick();
    EXPECT_EQ(Orders(member).orderKind, CMotivationPlayer::OrderNone);
    EXPECT_LT(CUnitServer::GroundDistance(member->localPosition, {46.0f, 40.0f, 0.0f}), 1.0f);
    Tick(10);
    EXPECT_EQ(Ai(member).orderMode, CUnitAI::kOrderNone);
}

TEST_F(PlayerMotivationTest, AnAttackOrderOnTheUnitItselfIsIgnoredAndOtherOrdersEndTheMove) {
    CUnit* member = MakeMember({40.0f, 40.0f, 0.0f});
    CUnit* wolf = MakeWolf({44.0f, 40.0f, 0.0f}, false);
    Orders(member).MoveTo(Ai(member), {60.0f, 40.0f, 0.0f}, false, 0, {});
    Orders(member).Attack(Ai(member), member, CHitRecord::kAnyPart, 0);
    // Two records are compared here: orderKind is the motivation's note of a move in progress,
    // orderMode is what the controller carries out. The ignored attack must change neither.
    EXPECT_EQ(Orders(member).orderKind, CMotivationPlayer::OrderMove);
    EXPECT_EQ(Ai(member).orderMode, CUnitAI::kOrderMove);

    Orders(member).Attack(Ai(member), wolf, 2, 1);
    // An attack is not kept in orderKind: it goes back to OrderNone while attackTarget and the
    // controller's orderMode carry the fight.
    EXPECT_EQ(Orders(member).orderKind, CMotivationPlayer::OrderNone);
    EXPECT_EQ(Orders(member).attackTarget.Get(), wolf);
    EXPECT_EQ(Ai(member).orderMode, CUnitAI::kOrderAttack);
    EXPECT_EQ(Half(member).pendingCommand.type, CommandAttack);
    EXPECT_EQ(Half(member).pendingCommand.argument, 2) << "the body part the player chose";

    // A new move is given first, because the attack has ended the old one and the cast needs a
    // move to end. Only the end of the move is checked, not whether a cast begins.
    Orders(member).MoveTo(Ai(member), {60.0f, 40.0f, 0.0f}, false, 0, {});
    Orders(member).CastAtPoint(Ai(member), 0, {41.0f, 41.0f, 0.0f});
    EXPECT_EQ(Orders(member).orderKind, CMotivationPlayer::OrderNone) << "any other order ends the move";
}

// ---- Formation moves -----------------------------------------------------------------------

TEST_F(PlayerMotivationTest, AFormationWaitsForLaggingFollowersUnlessThePartyFights) {
    const struct {
        const char* name;
        bool fighting;
    } rows[] = {{"quiet party", false}, {"fighting party", true}};
    // The gap at which a walking leader should stop. The follower is later placed 3 beyond it.
    const float reach = GetAIParams().followMaxDist * CMotivationPlayer::kFormationLong + 1.0f;
    // The scenario is timed for units turning at their model's own rate.
    struct STurnFactor {
        // The initialiser saves the old value before the constructor body overwrites it, and the
        // destructor puts it back even when an ASSERT leaves the test early. The parameters are
        // shared, so a lasting change would reach other tests.
        float saved = GetAIParams().rotateSpeedMult;
        STurnFactor() { GetAIParams().rotateSpeedMult = 1.0f; }
        ~STurnFactor() { GetAIParams().rotateSpeedMult = saved; }
    } turnFactor;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.Destroy();
        SetUp();
        CUnit* leader = MakeMember({20.0f, 20.0f, 0.0f}, kStanceHold);
        CUnit* follower = MakeMember({20.0f, 22.0f, 0.0f}, kStanceHold);
        Follow(follower, leader);
        party->GetServerEnd()->alarmLevel = row.fighting ? 2 : 0;
        const CVector3 target{80.0f, 20.0f, 0.0f};
        Orders(leader).FormationMove(Ai(leader), target, false, 0, {});
        // The z of the destination doubles as a marker in formation moves: kWalkIssued once the
        // walk has been ordered, 0 while the leader still waits for its followers.
        EXPECT_EQ(Orders(leader).destination.z, CMotivationPlayer::kWalkIssued) << "the follower is close";
        // About 9 units at 0.3 a tick, so the leader is well under way and still far from its
        // target 60 away.
        Tick(30);
        ASSERT_EQ(Ai(leader).orderMode, CUnitAI::kOrderMove);

        // The follower falls far behind.
        PlaceUnit(follower, {leader->localPosition.x - reach - 3.0f, leader->localPosition.y, 0.0f});
        const int32_t before = CountAcks(AckWaitingForFollowers);
        // Checked in the tick the leader stops: a quick follower may close
        // the gap again within the next few.
        for (int i = 0; i < 3 && CountAcks(AckWaitingForFollowers) == before; ++i)
            Tick();
        EXPECT_EQ(CountAcks(AckWaitingForFollowers) - before, row.fighting ? 0 : 1);
        EXPECT_EQ(Ai(leader).orderMode == CUnitAI::kOrderNone, !row.fighting);
        const float stoppedAt = leader->localPosition.x;
        if (!row.fighting) {
            Tick(3);
            EXPECT_LT(leader->localPosition.x - stoppedAt, 1.0f) << "the leader waits";
        }

        // The follower catches up and the formation arrives.
        for (int i = 0; i < 1500 && Orders(leader).orderKind != CMotivationPlayer::OrderNone; ++i)
            Tick();
        EXPECT_EQ(Orders(leader).orderKind, CMotivationPlayer::OrderNone);
        EXPECT_LT(CUnitServer::GroundDistance(leader->localPosition, target), 1.5f);
        // Compared with the same count as before, so a second stop on the way to the target would
        // fail the test.
        EXPECT_EQ(CountAcks(AckWaitingForFollowers) - before, row.fighting ? 0 : 1) << "one wait";
    }
}

TEST_F(PlayerMotivationTest, AFormationWithFollowersAwayOnlyShowsTheRouteUntilTheyCome) {
    CUnit* leader = MakeMember({20.0f, 20.0f, 0.0f}, kStanceHold);
    // At 15 away the follower is too far for the walk to begin, so the order only produces the
    // preview. It then has to come to the leader on its own through its follow order.
    CUnit* follower = MakeMember({20.0f, 35.0f, 0.0f}, kStanceHold);
    Follow(follower, leader);
    const size_t previews = Previews(party).size();
    Orders(leader).FormationMove(Ai(leader), {60.0f, 20.0f, 0.0f}, false, 0, {});
    EXPECT_EQ(Orders(leader).destination.z, 0.0f);
    EXPECT_NE(Half(leader).pendingCommand.type, CommandWalk);
    EXPECT_EQ(Previews(party).size(), previews + 1) << "the player sees the route";
    // Stays at -1 if the walk never starts, which the ASSERT below turns into a failure.
    int32_t started = -1;
    for (int i = 0; i < 400 && started < 0; ++i) {
        Tick();
        if (Orders(leader).destination.z == CMotivationPlayer::kWalkIssued)
            started = i;
    }
    ASSERT_GE(started, 0) << "the walk starts once the follower has come";
    // The walk starts by kFormationShort, whereas the previous test stops a running formation by
    // kFormationLong. Both are scaled from followMaxDist with 1 added.
    const float within = GetAIParams().followMaxDist * CMotivationPlayer::kFormationShort + 1.0f;
    const float d = CVector3{follower->localPosition.x - leader->localPosition.x,
                             follower->localPosition.y - leader->localPosition.y, 0.0f}
                        .Length();
    // The extra 0.5 is more than one tick's walk of about 0.3, since the positions are read after
    // the tick in which the walk was issued.
    EXPECT_LE(d, within + 0.5f);
}

// ---- Leaders -------------------------------------------------------------------------------

TEST_F(PlayerMotivationTest, ALeaderIsFollowedAndTheUnitItselfAsLeaderClearsIt) {
    CUnit* member = MakeMember({30.0f, 30.0f, 0.0f});
    CUnit* leader = MakeMember({40.0f, 30.0f, 0.0f});
    Follow(member, leader);
    Tick();
    EXPECT_EQ(Ai(member).orderMode, CUnitAI::kOrderFollow);
    EXPECT_EQ(Ai(member).orderTarget.Get(), leader);
    // The gap of 10 takes about 34 ticks to walk, so the distance is measured long after the
    // follower should have caught up.
    Tick(200);
    EXPECT_LT(CUnitServer::GroundDistance(member->localPosition, leader->localPosition),
              GetAIParams().followMaxDist + 1.0f);

    // Clearing the leader this way counts as success and returns true, unlike a leader that is
    // refused, which returns false.
    EXPECT_TRUE(Orders(member).SetLeader(Ai(member), member));
    EXPECT_FALSE(Orders(member).leader);
    Tick();
    EXPECT_EQ(Ai(member).orderMode, CUnitAI::kOrderNone) << "without a leader the follow order ends";
}

TEST_F(PlayerMotivationTest, LeaderChainsThatLoopAreWalkedOnce) {
    CUnit* a = MakeMember({30.0f, 30.0f, 0.0f});
    CUnit* b = MakeMember({32.0f, 30.0f, 0.0f});
    CUnit* c = MakeMember({34.0f, 30.0f, 0.0f});
    CUnit* stranger = MakeMember({60.0f, 60.0f, 0.0f});
    Follow(b, a);
    EXPECT_FALSE(Orders(a).SetLeader(Ai(a), b)) << "a leader that leads back is refused";
    EXPECT_FALSE(Orders(a).leader);
    // A loop all the same, through a follow order of the controller.
    Ai(a).RemoveMotivation(MotivationPlayer);
    // Given straight to the controller, since the check for loops sits in SetLeader and this unit
    // no longer has a Player motivation. The links now run from c to b, from b to a and from a
    // back to b.
    Ai(a).Follow(b);
    Follow(c, b);

    // The walk starts at c and must stop when it meets a unit again. Both lists are sorted because
    // the order of the group does not matter here, and a unit listed twice would still show up as
    // a difference in length.
    std::vector<CUnit*> group = CMotivationPlayer::CollectFollowGroup(*c);
    std::sort(group.begin(), group.end());
    std::vector<CUnit*> expected{a, b, c};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(group, expected) << "the stranger leads no one and follows no one";
    EXPECT_EQ(CMotivationPlayer::CollectFollowGroup(*stranger), std::vector<CUnit*>{stranger});
}

// ---- Tamed creatures -----------------------------------------------------------------------

TEST_F(PlayerMotivationTest, ATamedCreatureFollowsItsMasterOverItsOwnAggression) {
    // Created before any unit, so that the line about the change of motivation is caught when the
    // pet's AI writes it.
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    CUnit* master = MakeMember({30.0f, 30.0f, 0.0f});
    CUnit* pet = MakeUnit("grey_wolf", {34.0f, 30.0f, 0.0f}, kParty);
    GivePlayer(pet, kParty);
    Senses(pet);
    pet->SetHostileMask(1u << kWild);
    Ai(pet).AddMotivation(MakeMotivation<CMotivationAggression>());
    Ai(pet).AddMotivation(MakeMotivation<CMotivationTamed>());
    auto* tamed = static_cast<CMotivationTamed*>(Ai(pet).FindMotivation(MotivationTamed));
    ASSERT_TRUE(tamed->SetLeader(Ai(pet), master));
    // Six away from the pet and so within its sight of 20. It has no aggression of its own; it is
    // there to rouse the pet's.
    MakeWolf({40.0f, 30.0f, 0.0f}, false);
    Tick(5);
    ASSERT_TRUE(Ai(pet).IsEnemyInSight());
    // Shows that there is a real contest: the aggression is strong enough to hold, so Tamed
    // becomes current by outbidding it and not for want of a rival.
    EXPECT_GT(Ai(pet).FindMotivation(MotivationAggression)->GetPower(Ai(pet)), CMotivation::kHoldingPower);
    EXPECT_EQ(Ai(pet).GetCurrentMotivation(), tamed);
    EXPECT_EQ(Ai(pet).orderMode, CUnitAI::kOrderFollow);
    EXPECT_EQ(Ai(pet).orderTarget.Get(), master);
    // Compared as a whole line, including the power and the newline, so a change to the message
    // text or to the power of Tamed has to be made here too.
    const std::string line =
        "Unit " + std::to_string(pet->GetKey()) + " new motivation Tamed with power of 100000000\n";
    EXPECT_NE(std::find(log.received.begin(), log.received.end(), line), log.received.end());
}

} // namespace
