/*
 * Checks how a server-side unit builds, starts and steps its animation timelines. A timeline is a
 * CAnimSequence: entries with durations in ticks plus a start tick, so its age is the world's tick
 * counter minus that start. Some tests give a unit a small animation table through SetAnimations
 * and compare the entries and hit tick that a builder produces; others install a timeline, move
 * the clock with SetNow and step it by hand. An entry's animation number is the position of the
 * chosen row in that table, so reordering a table changes the expected numbers. The CUnitServer
 * reached through Half holds the timelines, while the CUnit holds the action and action time that
 * follow from them.
 */
#include "tests/rules/UnitServerFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Builds an expected entry for comparison. `animation` is a piece played once and `second` a cycle
// that loops, with kNone leaving either of them out. When both are kNone the entry is a bare
// continuation, which only prolongs the pose before it. A duration of -1 never runs out.
SAnimEntry Entry(uint8_t animation, uint8_t second, int32_t duration, int32_t mode = SAnimEntry::ModePlay) {
    SAnimEntry e;
    e.animation = animation;
    e.second = second;
    e.duration = duration;
    e.mode = mode;
    return e;
}

constexpr uint8_t kNone = SAnimEntry::kNone;

} // namespace

// A unit whose animation codes carry no weapon bits and whose rates are 1, so
// durations are frame counts and the codes asked for are easy to name.
class TimelineTest : public UnitServerTest {
protected:
    // Call this before GiveWeapon, SetAnimations or any change to stats: it strips the unit's
    // items and overwrites the rates, attack class and leg factor, so a weapon given earlier would
    // be lost.
    CUnit* MakePlainUnit(const char* prototype) {
        CUnit* unit = MakeUnit(prototype, {0.0f, 0.0f, 0.0f});
        // Worn armour would ask for armour bits in every code.
        unit->RemoveAllItems();
        Half(unit).SelectWeaponSlot(-1);
        unit->animationRates.fill(1.0f);
        // Class 8 is not turned into a weapon bit the way class 4 is, which gives 1u << 4.
        // CodeBitsOfWeaponAndPosture checks that a plain unit has no bits at all.
        Half(unit).stats.naturalAttackClass = 8; // unarmed, no weapon bits
        // Anything well below 1 can select a limping walk cycle, so the walk tests lower this only
        // after the unit is made.
        Half(unit).stats.legFactor = 1.0f;
        return unit;
    }
    // Sets the clock without stepping any timeline. A test that wants a tick to happen must also
    // call TimelineTick or AdvanceTimeline.
    void SetNow(int32_t tick) { world.tickCounter = tick; }
};

TEST_F(TimelineTest, AdvanceDropsFinishedEntriesAndMergesContinuations) {
    struct Row {
        const char* name;
        std::vector<SAnimEntry> before;
        int32_t elapsed; // ticks since the timeline's start
        bool changed;
        std::vector<SAnimEntry> after;
        int32_t startMoved;
    };
    // Without a hold, the start moves by the full length of the entries dropped: at 9 ticks, 5 + 3
    // are gone, so it moves 8 and the third entry is 1 tick old. Merging moves nothing and adds
    // lengths, 5 + 3 = 8. Stepping into a hold 2 ticks late (7 - 5) moves the start by 2, which
    // puts the age back at 5, the frame where the hold began. At 14 ticks the lateness is 9, but
    // the move is capped at the finished entry's 5.
    const Row rows[] = {
        {"an entry still playing stays",
         {Entry(1, kNone, 5), Entry(2, kNone, 3)},
         4,
         false,
         {Entry(1, kNone, 5), Entry(2, kNone, 3)},
         0},
        {"a finished entry moves the start to its end",
         {Entry(1, kNone, 5), Entry(2, kNone, 3)},
         5,
         true,
         {Entry(2, kNone, 3)},
         5},
        {"a finished entry merges into a bare continuation",
         {Entry(1, 7, 5), Entry(kNone, kNone, 3)},
         6,
         true,
         {Entry(1, 7, 8)},
         0},
        {"several finished entries go at once",
         {Entry(1, kNone, 5), Entry(2, kNone, 3), Entry(3, kNone, 4)},
         9,
         true,
         {Entry(3, kNone, 4)},
         8},
        {"an open-ended entry never finishes", {Entry(kNone, 4, -1)}, 500, false, {Entry(kNone, 4, -1)}, 0},
        {"a late step into a hold keeps the frame where the hold began",
         {Entry(1, kNone, 5), Entry(kNone, kNone, 10, SAnimEntry::ModeHold)},
         7,
         true,
         {Entry(1, kNone, 15, SAnimEntry::ModeHold)},
         2},
        {"the hold start moves at most the finished entry's length",
         {Entry(1, kNone, 5), Entry(kNone, kNone, 10, SAnimEntry::ModeHold)},
         14,
         true,
         {Entry(1, kNone, 15, SAnimEntry::ModeHold)},
         5},
    };
    CUnit* unit = MakePlainUnit("town_guard");
    CUnitServer& half = Half(unit);
    SetNow(1000);
    for (const Row& row : rows) {
        // The rows share one unit, so both the entries and the start are overwritten for each. The
        // start is dated back from tick 1000, which makes the timeline exactly `elapsed` ticks old
        // when it is advanced.
        half.animSequence.entries = row.before;
        half.animSequence.startTick = 1000 - row.elapsed;
        // The return value tells whether the entry list changed. It is false for an entry that is
        // still playing and for an open-ended one, however old it is.
        EXPECT_EQ(half.AdvanceTimeline(), row.changed) << row.name;
        EXPECT_EQ(half.animSequence.entries, row.after) << row.name;
        EXPECT_EQ(half.animSequence.startTick, 1000 - row.elapsed + row.startMoved) << row.name;
    }
}

TEST_F(TimelineTest, SetTimelineStartsNowAndShowsTheFirstEntry) {
    CUnit* unit = MakePlainUnit("town_guard");
    CUnitServer& half = Half(unit);
    SetNow(50);
    CAnimSequence seq;
    // No start tick is set on this sequence, so SetTimeline must supply the current one, 50. The
    // start of `pose` further down is set by hand and has to survive.
    seq.Append(4, 10);
    seq.entries[0].parameter = 1;
    half.SetTimeline(seq);
    EXPECT_EQ(half.animSequence.startTick, 50);
    EXPECT_EQ(unit->action, 4);
    // The variant comes from the entry's `second`, which Append leaves at kNone here, and the
    // flags come from its `parameter`, set to 1 above.
    EXPECT_EQ(unit->actionVariant, kNone);
    EXPECT_EQ(unit->actionTime, 50);
    EXPECT_EQ(unit->actionFlags, 1);

    // A bare continuation in front is not shown: clients keep the pose they have.
    CAnimSequence pose;
    pose.Append(kNone, 6);
    pose.Append(5, 10);
    // Two ticks before the clock's 50. SetTimeline must keep this value, so a timeline can be
    // installed as already partly played.
    pose.startTick = 48;
    half.SetTimeline(pose);
    EXPECT_EQ(half.animSequence.startTick, 48);
    // Still the 4 of the earlier timeline: the 5 sits behind a continuation of 6 ticks and must
    // not show before its turn.
    EXPECT_EQ(unit->action, 4);
}

// The return value is the tick, counted from the timeline's start, at which the cast takes effect.
// For a cast of 16 with a 10-tick animation there are 6 ticks to fill. Normally they go in at the
// hit frame: 4 played, 6 held, 6 to finish, hit at 4 + 6 = 10. With movement type 2 they go in
// front, so the hit is at 6 + 4 = 10 as well. A cast of 8 does not shorten the animation; it keeps
// its 10 ticks and the hit at 4.
TEST_F(TimelineTest, CastTimelineFitsTheCastTime) {
    struct Row {
        const char* name;
        int32_t castTime;
        int32_t movementType;
        std::vector<SAnimEntry> entries;
        int32_t hitTicks;
    };
    // The cast animation lasts 10 ticks and hits at tick 4.
    const Row rows[] = {
        {"a cast time within the animation plays it once", 8, 0, {Entry(0, kNone, 10)}, 4},
        {"the exact length plays it once", 10, 0, {Entry(0, kNone, 10)}, 4},
        {"a longer cast holds the hit frame",
         16,
         0,
         {Entry(0, kNone, 4), Entry(kNone, kNone, 6, SAnimEntry::ModeHold), Entry(kNone, kNone, 6)},
         10},
        {"a unit of movement type 2 keeps its pose first", 16, 2, {Entry(kNone, kNone, 6), Entry(0, kNone, 10)}, 10},
    };
    CUnit* wolf = MakePlainUnit("grey_wolf");
    // Each table row is an animation code, its length in frames and its hit frame. With rates of
    // 1, the last two can be read as ticks.
    SetAnimations(wolf, {{0x2890000, 10, 4}});
    CUnitServer& half = Half(wolf);
    for (const Row& row : rows) {
        // One wolf serves all rows, so the movement type has to be written every time or the 2 of
        // the last row's kind would leak into any row added after it.
        half.stats.movementType = row.movementType;
        CAnimSequence seq;
        EXPECT_EQ(half.BuildCastTimeline(seq, row.castTime), row.hitTicks) << row.name;
        EXPECT_EQ(seq.entries, row.entries) << row.name;
    }
}

// A cast with no matching code leaves the sequence empty and reports hit tick 0. An attack behaves
// differently: it falls back to entry 0 of the table, as
// AttackFallsBackToTheWeaponsGenericStrikeThenEntryZero shows.
TEST_F(TimelineTest, CastWithoutAnimationGivesNothing) {
    CUnit* wolf = MakePlainUnit("grey_wolf");
    SetAnimations(wolf, {{0x6200000, 10, 4}});
    CAnimSequence seq;
    EXPECT_EQ(Half(wolf).BuildCastTimeline(seq, 20), 0);
    EXPECT_TRUE(seq.Empty());
}

TEST_F(TimelineTest, HumanoidCastPlaysOneOfItsTwoCastAnimations) {
    CUnit* guard = MakePlainUnit("town_guard");
    // Relaxed stand: 0xc0000 plus one of the two random groups; never the combat one.
    SetAnimations(guard, {{0x28c0000, 10, 4}, {0x18c0000, 10, 4}, {0x28d0000, 10, 4}});
    // The pick is random, so the test repeats it and asks only for an index below 2. Index 2 is
    // the first code plus 0x10000, the bit PostureBits gives a humanoid in combat stance, and must
    // not be chosen while relaxed. Seeing both allowed indices is not required.
    for (int i = 0; i < 8; ++i) {
        CAnimSequence seq;
        Half(guard).BuildCastTimeline(seq, 10);
        ASSERT_EQ(seq.Size(), 1u);
        EXPECT_LT(seq.entries[0].animation, 2);
    }
}

// Follows the 16-tick cast through its hold, one tick at a time. From tick 200 the wind-up runs to
// 204, the hold covers 204 to 209, and the last 6 ticks run from 210 to 216.
TEST_F(TimelineTest, HoldKeepsTheFrameWhileItsEndStays) {
    CUnit* wolf = MakePlainUnit("grey_wolf");
    SetAnimations(wolf, {{0x2890000, 10, 4}});
    CUnitServer& half = Half(wolf);
    SetNow(200);
    CAnimSequence seq;
    ASSERT_EQ(half.BuildCastTimeline(seq, 16), 10);
    half.SetTimeline(seq);

    int32_t holdEnd = -1;
    int32_t heldFrame = -1;
    int32_t holdTicks = 0;
    int32_t emptyAt = -1;
    // The upper bound of 220 lies past the expected end at 216, so a timeline that runs a few
    // ticks too long is caught by the check on emptyAt instead of looping on.
    for (int32_t now = 201; now <= 220 && emptyAt < 0; ++now) {
        SetNow(now);
        half.TimelineTick();
        if (half.animSequence.Empty()) {
            emptyAt = now;
            // Once the timeline has emptied, the unit must not be left showing the hold mode.
            EXPECT_EQ(wolf->timelineMode, 0);
            break;
        }
        const SAnimEntry& first = half.animSequence.entries.front();
        if (first.mode != SAnimEntry::ModeHold)
            continue;
        ++holdTicks;
        EXPECT_EQ(wolf->timelineMode, SAnimEntry::ModeHold);
        // During a hold the start moves on with the clock while the remaining duration shrinks by
        // the same amount. The age, and so the visible frame, stands still, yet start plus
        // duration stays at one tick, here 200 + 10 = 210. Changing one without the other would
        // either let the pose run on or stretch the cast.
        const int32_t end = half.animSequence.startTick + first.duration;
        const int32_t frame = now - half.animSequence.startTick;
        if (holdEnd < 0) {
            holdEnd = end;
            heldFrame = frame;
        }
        EXPECT_EQ(end, holdEnd) << "tick " << now;
        EXPECT_EQ(frame, heldFrame) << "tick " << now;
    }
    // Ticks 204 to 209. At 210 the hold is over and the first entry is no longer in hold mode.
    EXPECT_EQ(holdTicks, 6);
    // Nothing of the cast time is lost to the hold.
    EXPECT_EQ(emptyAt, 216);
}

// Ticks are stored as absolute numbers, so pausing means pushing them forward by one for each tick
// that passes. A frozen unit pushes everything. With a reaction on top, the playing timeline and
// the action time must run on, and only what waits underneath is pushed.
TEST_F(TimelineTest, FrozenOrShiftedTickMovesTheStoredTicks) {
    struct Row {
        const char* name;
        uint8_t frozen;
        uint8_t shift;
        int32_t animShift;  // animSequence start and the unit's action time
        int32_t otherShift; // queued timeline, strike plan, move order
        int32_t shiftFlag;
    };
    const Row rows[] = {
        {"a held unit shifts every stored tick", 1, 0, 3, 3, 1},
        {"a reaction on top shifts what waits under it", 0, 1, 0, 3, 1},
        {"a plain tick shifts nothing", 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        CUnit* unit = MakePlainUnit("town_guard");
        CUnitServer& half = Half(unit);
        SetNow(300);
        half.animSequence.Clear();
        half.animSequence.Append(1, 50);
        half.animSequence.startTick = 290;
        unit->actionTime = 290;
        half.queuedSequence.Clear();
        half.queuedSequence.Append(2, 20);
        half.queuedSequence.startTick = 280;
        // The strike plan and the order's ticks start at 302 or later while the clock stops at
        // 303, so the strike ticks are still in the future throughout. Distinct values make it
        // visible which stored tick failed to move.
        half.strikePlan.startTick = 305;
        half.strikePlan.hitTick = 310;
        // The ticks passed here come back as the order's startTick (302), IntB (308) and IntC
        // (305), and all three must move together. The 305 is also the strike plan's start.
        half.moveOrder.SetupFace(302, *unit, -1, 308, 305);
        unit->UpdateMotion();
        for (int i = 0; i < 3; ++i) {
            // Both flags are written again before each of the three ticks, so a row's result does
            // not depend on whether a tick changes them. Three shifted ticks give the 3 in the
            // table.
            half.timelineFrozen = row.frozen;
            half.timelineShift = row.shift;
            SetNow(301 + i);
            half.TimelineTick();
        }
        EXPECT_EQ(half.animSequence.startTick, 290 + row.animShift) << row.name;
        EXPECT_EQ(unit->actionTime, 290 + row.animShift) << row.name;
        EXPECT_EQ(half.queuedSequence.startTick, 280 + row.otherShift) << row.name;
        EXPECT_EQ(half.strikePlan.startTick, 305 + row.otherShift) << row.name;
        EXPECT_EQ(half.strikePlan.hitTick, 310 + row.otherShift) << row.name;
        EXPECT_EQ(half.moveOrder.order.startTick, 302 + row.otherShift) << row.name;
        EXPECT_EQ(half.moveOrder.order.IntB(), 308 + row.otherShift) << row.name;
        EXPECT_EQ(half.moveOrder.order.IntC(), 305 + row.otherShift) << row.name;
        // The unit keeps its own copy of the move order. If only the server half's order were
        // shifted, the two would disagree on when the move begins.
        EXPECT_TRUE(unit->moveOrder == half.moveOrder.order) << row.name << ": the unit's copy waits too";
        EXPECT_EQ(unit->shiftFlag, row.shiftFlag) << row.name;
        // The 50-tick entry is at most 13 ticks old here, so nothing may have been dropped or
        // added by the shifting.
        EXPECT_EQ(half.animSequence.Size(), 1u) << row.name;
        if (row.frozen) {
            EXPECT_EQ(unit->timelineMode, 1) << row.name;
        }
    }
}

// The first entry is 5 ticks long and the hold comes after 3 of them. The 20 held ticks, 404 to
// 423, push the start from 400 to 420, so the timeline is 4 old at 424 and 5 old at 425, where the
// second entry takes over. A hold that shifted one tick too few or too many would make the change
// come early or late.
TEST_F(TimelineTest, HeldUnitResumesExactlyWhereItStopped) {
    CUnit* unit = MakePlainUnit("town_guard");
    CUnitServer& half = Half(unit);
    SetNow(400);
    CAnimSequence seq;
    seq.Append(1, 5);
    seq.Append(2, 5);
    half.SetTimeline(seq);
    int32_t now = 400;
    for (int i = 0; i < 3; ++i) { // plays 3 ticks
        SetNow(++now);
        half.TimelineTick();
    }
    // Set once, and expected to freeze all 20 ticks that follow until it is cleared below.
    half.timelineFrozen = 1;
    for (int i = 0; i < 20; ++i) { // held for 20
        SetNow(++now);
        half.TimelineTick();
    }
    half.timelineFrozen = 0;
    SetNow(++now); // the 4th playing tick
    half.TimelineTick();
    ASSERT_EQ(half.animSequence.Size(), 2u);
    SetNow(++now); // the 5th: the first entry ends
    half.TimelineTick();
    ASSERT_EQ(half.animSequence.Size(), 1u);
    EXPECT_EQ(unit->action, 2);
    // The action time is the tick at which the second entry began, 420 + 5 = 425, not the start of
    // the whole timeline.
    EXPECT_EQ(unit->actionTime, now);
}

TEST_F(TimelineTest, WalkCycleLimpsByTheLegs) {
    struct Row {
        const char* prototype;
        float legFactor;
        uint8_t cycle;
    };
    // 0: healthy cycle, 1: limp, 2: heavy limp (relaxed stand walks with the
    // combat-stand cycle bits, rate class 5).
    const Row rows[] = {
        {"town_guard", 1.0f, 0},
        {"town_guard", 0.5f, 1},
        {"town_guard", 0.33f, 2},
        {"grey_wolf", 0.33f, 0}, // only humanoids limp
    };
    for (const Row& row : rows) {
        CUnit* unit = MakePlainUnit(row.prototype);
        // The three cycles differ by 0x400000 and 0x800000, the bits that tell healthy, limp and
        // heavy limp apart. The wolf gets the same table, so its healthy cycle is a choice and not
        // the lack of a limping one.
        SetAnimations(unit, {{0x80150000u, 20, 0}, {0x80550000u, 20, 0}, {0x80950000u, 20, 0}});
        Half(unit).stats.legFactor = row.legFactor;
        CAnimSequence cycle;
        Half(unit).BuildWalkTimeline(cycle, false);
        ASSERT_EQ(cycle.Size(), 1u) << row.prototype << " " << row.legFactor;
        EXPECT_EQ(cycle.entries[0], Entry(kNone, row.cycle, -1, SAnimEntry::ModeLocomotion))
            << row.prototype << " " << row.legFactor;
    }
}

// The start piece and the cycle share one open-ended entry: index 1 is played once as `animation`,
// index 0 loops as `second`. The wolf has a start piece in its table too, but goes straight into
// the cycle.
TEST_F(TimelineTest, HumanoidWalkPlaysTheStartPieceThenLoopsTheCycle) {
    CUnit* guard = MakePlainUnit("town_guard");
    SetAnimations(guard, {{0x80150000u, 20, 0}, {0x40140000u, 7, 0}});
    const CAnimSequence& walk = Half(guard).GetWalkTimeline();
    ASSERT_EQ(walk.Size(), 1u);
    EXPECT_EQ(walk.entries[0], Entry(1, 0, -1, SAnimEntry::ModeLocomotion));
    // -1 marks a timeline that has not been started; the same value is expected of the idle
    // timeline.
    EXPECT_EQ(walk.startTick, -1);

    CUnit* wolf = MakePlainUnit("grey_wolf");
    SetAnimations(wolf, {{0x80150000u, 20, 0}, {0x40150000u, 7, 0}});
    const CAnimSequence& wolfWalk = Half(wolf).GetWalkTimeline();
    ASSERT_EQ(wolfWalk.Size(), 1u);
    EXPECT_EQ(wolfWalk.entries[0], Entry(kNone, 0, -1, SAnimEntry::ModeLocomotion));
}

TEST_F(TimelineTest, WalkCacheKeyIgnoresTheLimpWhileRunning) {
    CUnit* guard = MakePlainUnit("town_guard");
    // 0 run cycle, 1 run heavy-limp cycle, 2 walk heavy-limp cycle, 3 run start, 4 walk start.
    SetAnimations(
        guard,
        {{0x80110000u, 20, 0}, {0x80910000u, 20, 0}, {0x80950000u, 20, 0}, {0x40100000u, 5, 0}, {0x40140000u, 5, 0}});
    CUnitServer& half = Half(guard);
    // Running is set in two places, the server half's flag and the unit's posture, and both are
    // put back together further down.
    half.running = 1;
    guard->posture = PostureRun;
    EXPECT_EQ(half.GetWalkTimeline().entries.at(0).second, 0);

    half.stats.legFactor = 0.33f;
    // Running, the key is the same: the cached healthy cycle stays.
    EXPECT_EQ(half.GetWalkTimeline().entries.at(0).second, 0);
    // Building without the cache gives the heavy-limp run cycle, index 1. This shows that the
    // healthy cycle just returned came from the cache and not from a rule that runners never limp.
    CAnimSequence fresh;
    half.BuildWalkTimeline(fresh, false);
    EXPECT_EQ(fresh.entries.at(0).second, 1);

    half.running = 0;
    guard->posture = PostureStand;
    // Walking asks for a different key, so the timeline is built anew and picks up the leg factor
    // of 0.33: walk start 4 with heavy-limp cycle 2.
    const CAnimSequence& walk = half.GetWalkTimeline();
    EXPECT_EQ(walk.entries.at(0).animation, 4);
    EXPECT_EQ(walk.entries.at(0).second, 2);
}

TEST_F(TimelineTest, IdleTimelineByPostureAndStance) {
    struct Row {
        const char* name;
        const char* prototype;
        int32_t posture;
        uint8_t stance;
        std::vector<SAnimEntry> entries;
    };
    const Row rows[] = {
        {"relaxed humanoid: the clients' own idle",
         "town_guard",
         PostureStand,
         0,
         {Entry(kNone, SAnimEntry::kRelaxedIdle, -1)}},
        {"humanoid in combat stance loops its idle", "town_guard", PostureStand, 1, {Entry(kNone, 0, -1)}},
        {"crawling humanoid loops the crawl idle", "town_guard", PostureCrawl, 0, {Entry(kNone, 1, -1)}},
        {"a creature standing loops its idle", "grey_wolf", PostureStand, 0, {Entry(kNone, 0, -1)}},
        {"a lying unit without an idle gets nothing", "town_guard", PostureLie, 0, {}},
    };
    for (const Row& row : rows) {
        CUnit* unit = MakePlainUnit(row.prototype);
        // Index 0 is the idle that both the creature and the combat-stance humanoid loop, index 1
        // the crawl idle. There is no code for lying, which is why that row expects an empty
        // timeline. The relaxed humanoid gets the kRelaxedIdle marker instead of a table index.
        SetAnimations(unit, {{0x80590000u, 30, 0}, {0x805a0000u, 30, 0}});
        CUnitServer& half = Half(unit);
        // Posture and stance are set on the server half, which is where BuildIdleTimeline is
        // expected to find them.
        half.posture = row.posture;
        half.stance = row.stance;
        const CAnimSequence& idle = half.BuildIdleTimeline();
        EXPECT_EQ(idle.entries, row.entries) << row.name;
        EXPECT_EQ(idle.startTick, -1) << row.name;
    }
}

TEST_F(TimelineTest, CachedIdleTimelineComesBackWithItsStartReset) {
    CUnit* guard = MakePlainUnit("town_guard");
    CUnitServer& half = Half(guard);
    // This mask forces the first call to compute the timeline, whatever the unit did while it was
    // being set up.
    half.idleCacheMask = CUnitServer::kCacheNeverComputed;
    half.BuildIdleTimeline();
    // Stands in for a start tick left over from earlier use. Handing it out again would make a
    // fresh idle look as if it had begun long ago, so the cached copy must come back with -1.
    half.idleCache.startTick = 77;
    EXPECT_EQ(half.BuildIdleTimeline().startTick, -1);
    EXPECT_EQ(half.idleCacheMask, 0); // relaxed, unarmed
}

TEST_F(TimelineTest, AttackFallsBackToTheWeaponsGenericStrikeThenEntryZero) {
    struct Row {
        const char* name;
        std::vector<std::array<uint32_t, 3>> animations;
        uint8_t chosen;
        int32_t duration;
        int32_t hitTicks;
    };
    // A sword (bit 0) strike with group 0x1000000: 0x1090001.
    const Row rows[] = {
        {"the planned strike", {{0x6000000, 9, 1}, {0x1090001, 12, 5}, {0x2890001, 14, 6}}, 1, 12, 5},
        {"a strike not covering the sword falls back to the generic one",
         {{0x6000000, 9, 1}, {0x1090000, 12, 5}, {0x2890001, 14, 6}},
         2,
         14,
         6},
        {"a missing strike falls back to the generic one", {{0x6000000, 9, 1}, {0x2890001, 14, 6}}, 1, 14, 6},
        {"no strike at all plays entry 0", {{0x6000000, 9, 1}, {0x1000000, 12, 5}}, 0, 9, 1},
    };
    for (const Row& row : rows) {
        CUnit* guard = MakePlainUnit("town_guard");
        GiveWeapon(guard, 0);
        SetAnimations(guard, row.animations);
        CAnimSequence seq;
        EXPECT_EQ(Half(guard).BuildActionTimeline(seq, CommandAttack, 0x1000000), row.hitTicks) << row.name;
        EXPECT_EQ(seq.entries, std::vector<SAnimEntry>{Entry(row.chosen, kNone, row.duration)}) << row.name;
    }
}

TEST_F(TimelineTest, StandingInteractionCrawlsDownAndBackAroundTheUse) {
    CUnit* guard = MakePlainUnit("town_guard");
    // 0: relaxed stand -> crawl, 1: steal, 2: crawl -> relaxed stand.
    SetAnimations(guard, {{0xe40000, 6, 0}, {0x5040000, 10, 3}, {0x660000, 8, 0}});
    CAnimSequence seq;
    // The hit tick counts from the start of the whole timeline, so the 6 ticks of going down come
    // before the use's own hit at 3. The 8 ticks of getting up come after it and do not count.
    EXPECT_EQ(Half(guard).BuildActionTimeline(seq, CommandInteract, InteractSteal), 6 + 3);
    EXPECT_EQ(seq.entries, (std::vector<SAnimEntry>{Entry(0, kNone, 6), Entry(1, kNone, 10), Entry(2, kNone, 8)}));

    // Already crawling: the use alone.
    Half(guard).posture = PostureCrawl;
    // `seq` still holds the three entries of the first call, so expecting one entry also requires
    // the builder to replace what is there instead of appending.
    EXPECT_EQ(Half(guard).BuildActionTimeline(seq, CommandInteract, InteractSteal), 3);
    EXPECT_EQ(seq.entries, std::vector<SAnimEntry>{Entry(1, kNone, 10)});
}

TEST_F(TimelineTest, DurationsAreFramesOverTheRateTruncated) {
    CUnit* guard = MakePlainUnit("town_guard");
    SetAnimations(guard, {{0x1090001, 25, 7}});
    GiveWeapon(guard, 0);
    // Overrides the rate of 1 set by MakePlainUnit. Length and hit frame are divided separately
    // and each is cut down: 12.5 becomes 12 and 3.5 becomes 3.
    guard->animationRates.fill(2.0f);
    CAnimSequence seq;
    EXPECT_EQ(Half(guard).BuildActionTimeline(seq, CommandAttack, 0x1000000), 3); // 7 / 2
    EXPECT_EQ(seq.entries.at(0).duration, 12);                                    // 25 / 2
}

TEST_F(TimelineTest, ReactionDirectionNamesTheSideTheBlowCameFrom) {
    struct Row {
        const char* name;
        CVector3 offset; // attacker relative to the unit, which faces +y
        uint32_t code;
    };
    // Facing +y puts +x on the right. The offsets are slightly off the axes, so the larger part
    // has to decide: {3.0, 0.5} is a little ahead of the unit but still counts as right.
    const Row rows[] = {
        {"front", {0.2f, 3.0f, 0.0f}, 0x800000},
        {"behind", {-0.2f, -3.0f, 0.0f}, 0x400000},
        {"right", {3.0f, 0.5f, 0.0f}, 0xc00000},
        {"left", {-3.0f, -0.5f, 0.0f}, 0x1000000},
    };
    CUnit* unit = MakePlainUnit("town_guard");
    unit->localPosition = {10.0f, 10.0f, 0.0f};
    unit->SetHeading({0.0f, 1.0f, 0.0f});
    CUnit* attacker = MakePlainUnit("grey_wolf");
    for (const Row& row : rows) {
        attacker->localPosition = {10.0f + row.offset.x, 10.0f + row.offset.y, 0.0f};
        EXPECT_EQ(Half(unit).ReactionDirection(attacker, false), row.code) << row.name;
    }
    // The attacker still stands on the left, where the loop just got 0x1000000, so the 0 comes
    // from the flag and not from the position. A null attacker gives 0 as well.
    EXPECT_EQ(Half(unit).ReactionDirection(attacker, true), 0u);
    EXPECT_EQ(Half(unit).ReactionDirection(nullptr, false), 0u);
}

TEST_F(TimelineTest, ReactionCodeBySituation) {
    struct Row {
        const char* name;
        const char* prototype;
        int32_t posture;
        uint32_t code;
        bool dying;
        bool moving;
        int chosen; // -1: nothing built
    };
    // 0 creature hit from the front, 1 creature hit (no side), 2 creature death,
    // 3 humanoid standing hit, 4 humanoid death from behind, 5 humanoid hit while walking.
    const std::vector<std::array<uint32_t, 3>> animations = {
        {0x6a10000, 5, 0}, {0x6210000, 5, 0},  {0x61d0000, 40, 0},
        {0x6200000, 6, 0}, {0x65c0000, 30, 0}, {0x4200000, 6, 0},
    };
    const Row rows[] = {
        {"creature hit from the front adds the direction", "grey_wolf", PostureStand, 0x800000, false, false, 0},
        {"creature hit from a side ignores it", "grey_wolf", PostureStand, 0xc00000, false, false, 1},
        {"creature death", "grey_wolf", PostureStand, 0x1000000, true, false, 2},
        {"creature moving is not interrupted", "grey_wolf", PostureStand, 0x800000, false, true, -1},
        {"humanoid hit ignores the direction", "town_guard", PostureStand, 0x400000, false, false, 3},
        {"humanoid death falls by the direction", "town_guard", PostureStand, 0x400000, true, false, 4},
        {"humanoid hit while walking", "town_guard", PostureStand, 0x400000, false, true, 5},
        {"a lying unit standing still gets no reaction", "town_guard", PostureLie, 0, false, false, -1},
    };
    for (const Row& row : rows) {
        CUnit* unit = MakePlainUnit(row.prototype);
        SetAnimations(unit, animations);
        Half(unit).posture = row.posture;
        CAnimSequence seq;
        const bool built = Half(unit).BuildReactionTimeline(seq, row.code, row.dying, row.moving);
        EXPECT_EQ(built, row.chosen >= 0) << row.name;
        // Getting no reaction is a valid result: the builder returns false and must leave the
        // sequence empty, so there is no entry to inspect.
        if (row.chosen < 0) {
            EXPECT_TRUE(seq.Empty()) << row.name;
            continue;
        }
        ASSERT_EQ(seq.Size(), 1u) << row.name;
        EXPECT_EQ(seq.entries[0].animation, row.chosen) << row.name;
        // A reaction during a walk is marked as locomotion, unlike one played standing still.
        EXPECT_EQ(seq.entries[0].mode, row.moving ? SAnimEntry::ModeLocomotion : SAnimEntry::ModePlay) << row.name;
    }
}

TEST_F(TimelineTest, StandingReactionPlaysOnTopAndQueuesWhatWasPlaying) {
    CUnit* wolf = MakePlainUnit("grey_wolf");
    SetAnimations(wolf, {{0x6a10000, 5, 0}});
    CUnitServer& half = Half(wolf);
    SetNow(500);
    half.motionState = MotionStanding;
    CAnimSequence idle;
    // Makes a looping timeline, and the start of 480 makes it 20 ticks old. The interrupted
    // timeline must be queued with that start, since a new one would restart the idle.
    idle.SetLastSecond(1);
    idle.startTick = 480;
    half.animSequence = idle;
    half.requestedReaction = 0x800000;
    ASSERT_TRUE(half.TryPlayStandingReaction());
    EXPECT_EQ(half.queuedSequencePending, 1);
    // This is the flag that makes later ticks push the queued timeline forward while the reaction
    // plays, as FrozenOrShiftedTickMovesTheStoredTicks checks.
    EXPECT_EQ(half.timelineShift, 1);
    EXPECT_TRUE(half.queuedSequence == idle);
    EXPECT_EQ(half.queuedSequence.startTick, 480);
    EXPECT_EQ(half.animSequence.entries, std::vector<SAnimEntry>{Entry(0, kNone, 5)});
    EXPECT_EQ(half.animSequence.startTick, 500);
    EXPECT_EQ(wolf->action, 0);
}

TEST_F(TimelineTest, StandingReactionWaitsForNoStrike) {
    struct Row {
        const char* name;
        int32_t nextStrikeTick;
        bool played;
    };
    // The reaction lasts 5 ticks from tick 500.
    const Row rows[] = {
        {"a strike due before the reaction ends skips it", 504, false},
        {"a strike due when it ends lets it play", 505, true},
    };
    for (const Row& row : rows) {
        CUnit* wolf = MakePlainUnit("grey_wolf");
        SetAnimations(wolf, {{0x6a10000, 5, 0}});
        CUnitServer& half = Half(wolf);
        SetNow(500);
        half.motionState = MotionStanding;
        half.currentAction.type = CommandAttack;
        half.nextStrikeTick = row.nextStrikeTick;
        half.requestedReaction = 0x800000;
        EXPECT_EQ(half.TryPlayStandingReaction(), row.played) << row.name;
        // A skipped reaction must also leave nothing queued, or the unit would later be given a
        // timeline that was never interrupted.
        EXPECT_EQ(half.queuedSequencePending, row.played ? 1 : 0) << row.name;
    }
}

TEST_F(TimelineTest, TransitionsBetweenPostures) {
    struct Row {
        const char* name;
        const char* prototype;
        int32_t from;
        uint8_t fromStance;
        int32_t to;
        uint8_t toStance;
        int chosen; // -1: none
    };
    // 0 relaxed stand -> combat stand, 1 crawl -> lie, 2 creature stand -> rest.
    const std::vector<std::array<uint32_t, 3>> animations = {{0xa40000, 8, 0}, {0x1260000, 8, 0}, {0x1650000, 8, 0}};
    // Stance matters for a humanoid only while standing: crawling with stance 0 or 1 is the same
    // pose and needs no transition. For a creature, standing to lying has none, while standing to
    // resting does.
    const Row rows[] = {
        {"humanoid takes the combat stance", "town_guard", PostureStand, 0, PostureStand, 1, 0},
        {"humanoid lies down from crawling", "town_guard", PostureCrawl, 0, PostureLie, 0, 1},
        {"same posture and stance needs none", "town_guard", PostureStand, 1, PostureStand, 1, -1},
        {"same crawl needs none whatever the stance", "town_guard", PostureCrawl, 0, PostureCrawl, 1, -1},
        {"a creature only moves in and out of rest", "grey_wolf", PostureStand, 0, PostureLie, 0, -1},
        {"a creature lying down to rest", "grey_wolf", PostureStand, 0, PostureRest, 0, 2},
    };
    for (const Row& row : rows) {
        CUnit* unit = MakePlainUnit(row.prototype);
        SetAnimations(unit, animations);
        CAnimSequence seq;
        const bool built = Half(unit).BuildTransitionTimeline(seq, row.from, row.fromStance, row.to, row.toStance);
        EXPECT_EQ(built, row.chosen >= 0) << row.name;
        if (row.chosen >= 0) {
            EXPECT_EQ(seq.entries, std::vector<SAnimEntry>{Entry(static_cast<uint8_t>(row.chosen), kNone, 8)})
                << row.name;
        }
    }
}

TEST_F(TimelineTest, CodeBitsOfWeaponAndPosture) {
    CUnit* guard = MakePlainUnit("town_guard");
    CUnitServer& half = Half(guard);
    EXPECT_EQ(half.WeaponBits(), 0u);
    half.stats.naturalAttackClass = 4;
    EXPECT_EQ(half.WeaponBits(), 1u << 4);
    // A weapon in hand replaces the natural attack class instead of adding to it: the result is
    // bit 6 alone, although class 4 is still set.
    GiveWeapon(guard, 6);
    EXPECT_EQ(half.WeaponBits(), 1u << 6);

    EXPECT_EQ(half.PostureBits(PostureLie, 0), 0x30000u);
    // Crawling gives 0x20000 even in combat stance. The stance bit shows up only when standing.
    EXPECT_EQ(half.PostureBits(PostureCrawl, 1), 0x20000u);
    EXPECT_EQ(half.PostureBits(PostureStand, 0), 0u);
    EXPECT_EQ(half.PostureBits(PostureStand, 1), 0x10000u);
    EXPECT_EQ(half.PostureBits(PostureRest, 0), 0x8000u);
    CUnit* wolf = MakePlainUnit("grey_wolf");
    // A relaxed creature has the same bits as a humanoid in combat stance, so animation codes for
    // the two can coincide although the stances differ.
    EXPECT_EQ(Half(wolf).PostureBits(PostureStand, 0), 0x10000u);
    EXPECT_TRUE(half.IsHumanoid());
    EXPECT_FALSE(Half(wolf).IsHumanoid());
}

TEST_F(TimelineTest, PlayingATimelineStopsTheBody) {
    struct Row {
        const char* name;
        bool loop;
        int32_t state;
    };
    const Row rows[] = {{"once", false, MotionAnimating}, {"in a loop", true, MotionAnimatingLoop}};
    for (const Row& row : rows) {
        CUnit* unit = MakePlainUnit("grey_wolf");
        CUnitServer& half = Half(unit);
        SetNow(600);
        // The unit starts out walking so that the checks below prove a change: the moving flag
        // must drop, and the move order must become a stand order.
        half.SetMovingFlag(true);
        half.motionState = MotionWalking;
        CAnimSequence seq;
        // A loop is built from `second` alone, a single play from an entry with a length of 12.
        // Both sequences go in without a start and must begin at the current tick, 600.
        if (row.loop)
            seq.SetLastSecond(3);
        else
            seq.Append(3, 12);
        if (row.loop)
            half.PlayLoop(seq);
        else
            half.PlayOnce(seq);
        EXPECT_EQ(half.motionState, row.state) << row.name;
        EXPECT_TRUE(half.animSequence == seq) << row.name;
        EXPECT_EQ(half.animSequence.startTick, 600) << row.name;
        EXPECT_EQ(unit->movingFlag, 0) << row.name;
        EXPECT_EQ(half.moveOrder.order.type, MoveOrderStand) << row.name;
    }
}

TEST_F(TimelineTest, TurnInstallsTheIdleOnlyFromARestlessBody) {
    struct Row {
        int32_t state;
        bool installed;
    };
    // Walking, turning and standing already have a fitting timeline, so a turn must leave it
    // alone. From the other three states the idle is put in its place.
    const Row rows[] = {{MotionWalking, false}, {MotionTurning, false},  {MotionStanding, false},
                        {MotionStopped, true},  {MotionAnimating, true}, {MotionStriking, true}};
    for (const Row& row : rows) {
        CUnit* unit = MakePlainUnit("grey_wolf");
        SetAnimations(unit, {{0x80590000u, 30, 0}});
        CUnitServer& half = Half(unit);
        half.animSequence.Clear();
        // A marker that no idle timeline would contain, so it is plain whether StartTurnTimeline
        // replaced the contents.
        half.animSequence.Append(7, 100);
        half.motionState = row.state;
        half.StartTurnTimeline();
        const CAnimSequence expected = row.installed ? half.BuildIdleTimeline() : CAnimSequence{};
        if (row.installed) {
            EXPECT_TRUE(half.animSequence == expected) << row.state;
        } else {
            EXPECT_EQ(half.animSequence.entries, std::vector<SAnimEntry>{Entry(7, kNone, 100)}) << row.state;
        }
    }
}
