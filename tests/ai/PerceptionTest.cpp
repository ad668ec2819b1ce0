/*
 * Checks what a unit perceives from tick to tick: whom it sees, keeps, loses, ignores or finds
 * dead, how queries filter that, and how the state is saved and read back. Typically a test places
 * units in the fixture's world, gives them plain senses, runs the perception alone for a set
 * number of ticks and then asks it what it holds. Forced sight and direct calls bring about states
 * that vision alone would not reach. Table rows that share a world delete their units before the
 * next row, since leftovers could be perceived too.
 */
#include "ai/UnitPerception.h"

#include "ai/ReactiveMotivations.h"
#include "ai/VisionArea.h"
#include "core/MsRand.h"
#include "net/MemoryStream.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Keeps the order of the list, so a comparison with it catches duplicates and order as well as
// members.
std::vector<CBaseObject*> Objects(const std::vector<CObjectPtr>& list) {
    std::vector<CBaseObject*> out;
    for (const CObjectPtr& held : list)
        out.push_back(held.Get());
    return out;
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

} // namespace

class PerceptionTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        CrtRand().Seed(7);
    }
    // The unit's senses, everything else plain: fully visible, no darkness,
    // facing +y (its local -y axis turned half round).
    static void Senses(CUnit* unit, float sight, float cone = 0.5f, float senseLife = 0.0f) {
        CUnitServer& half = Half(unit);
        half.stats.perception[0] = sight;
        // An exposure of 100 lets another unit use its full range against this one, while 50 would
        // halve it; the factors of 1 change nothing.
        half.stats.exposure[0] = 100.0f;
        half.stats.sightCone = cone;
        half.sightFactor = 1.0f;
        half.visibilityFactor = 1.0f;
        half.senseLifeRange = senseLife;
        half.lifeSignal = 1.0f;
        unit->localOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    static CUnitPerception& Of(CUnit* unit) { return Half(unit).ai.perception; }
    // Runs the perception by itself, without a world tick, so counts age by exactly n and nobody
    // moves or acts in between.
    static void Update(CUnit* unit, int n = 1) {
        for (int i = 0; i < n; ++i)
            Of(unit).Update(Half(unit));
    }
    // A viewer of the AI at `at` and an enemy of player 3 it is hostile to.
    CUnit* MakeEnemy(CUnit* viewer, const CVector3& at) {
        CUnit* enemy = MakeUnit("grey_wolf", at, 3);
        Senses(enemy, 20.0f);
        // Adds player 3's bit to the bits already there, so a viewer can have several enemies
        // made. The enemy's own mask is left alone: hostility goes one way.
        viewer->SetHostileMask(viewer->hostileMask | (1u << 3));
        return enemy;
    }
};

// ---- Seeing --------------------------------------------------------------------------------

TEST_F(PerceptionTest, SightConePeripheralVisionAndTheSenseOfLifeDecideWhatIsSeen) {
    const CVector3 o{40.0f, 40.0f, 0.0f};
    const struct {
        const char* what;
        // The least cosine of the angle between facing and target: (10, 1) gives about 0.1 and
        // falls outside 0.5, while (10, 0) gives exactly 0 and a cone of 0 still admits it. The
        // row close in front passes with about 0.2 against 0.9, because peripheral vision covers
        // it.
        float cone;
        float senseLife;
        CVector3 offset;
        bool seen;
    } rows[] = {
        {"in front, in range", 0.5f, 0.0f, {0.0f, 10.0f, 0.0f}, true},
        {"beyond the sight range", 0.5f, 0.0f, {0.0f, 25.0f, 0.0f}, false},
        {"outside the cone", 0.5f, 0.0f, {10.0f, 1.0f, 0.0f}, false},
        {"exactly on the cone's border", 0.0f, 0.0f, {10.0f, 0.0f, 0.0f}, true},
        {"close in front, outside the cone", 0.9f, 0.0f, {1.0f, 0.2f, 0.0f}, true},
        {"close behind", 0.5f, 0.0f, {0.0f, -1.0f, 0.0f}, false},
        {"behind, within the sense of life", 0.5f, 5.0f, {0.0f, -4.0f, 0.0f}, true},
        {"behind, beyond the sense of life", 0.5f, 5.0f, {0.0f, -6.0f, 0.0f}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* viewer = MakeUnit("town_guard", o);
        Senses(viewer, 20.0f, row.cone, row.senseLife);
        CUnit* enemy = MakeEnemy(viewer, {o.x + row.offset.x, o.y + row.offset.y, 0.0f});
        Update(viewer);
        EXPECT_EQ(Of(viewer).IsSeen(enemy), row.seen);
        world.DeleteObject(enemy->GetKey());
        world.DeleteObject(viewer->GetKey());
    }
}

TEST_F(PerceptionTest, AUnitOfTheAINeverLosesALivingEnemyButAPlayersUnitDoes) {
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    for (const bool hasPlayer : {false, true}) {
        SCOPED_TRACE(hasPlayer ? "player's unit" : "unit of the AI");
        CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
        if (hasPlayer)
            GivePlayer(viewer, 1);
        Senses(viewer, 20.0f);
        CUnit* enemy = MakeEnemy(viewer, {20.0f, 30.0f, 0.0f});
        Update(viewer);
        ASSERT_TRUE(Of(viewer).IsSeen(enemy));
        PlaceUnit(enemy, {110.0f, 110.0f, 0.0f});
        // Drops the lines logged while the enemy came into sight, so a match below stems from the
        // loss.
        log.received.clear();
        Update(viewer, 3);
        EXPECT_EQ(Of(viewer).IsSeen(enemy), !hasPlayer);
        EXPECT_EQ(AnyLineHas(log.received, " lost from sight unit "), hasPlayer);
        if (hasPlayer) {
            EXPECT_EQ(Of(viewer).attentionX, 110.0f) << "attention goes where the enemy was lost";
            // The first of the three updates both raises the level and lets it fade once, hence
            // 994 and not 996.
            EXPECT_EQ(Of(viewer).attentionLevel, 1000 - 3 * 2) << "raised to 1000, fading by 2 a tick";
        }
        world.DeleteObject(enemy->GetKey());
        world.DeleteObject(viewer->GetKey());
    }
}

// A seen enemy the unit keeps without looking again is looked at once more
// as soon as its standing changes.
TEST_F(PerceptionTest, AKeptEnemyWhoseStandingChangesIsLookedAtAgainTheNextTick) {
    const struct {
        const char* what;
        std::function<void(CUnit* viewer, CUnit* enemy)> change;
        bool seen;
        bool corpse;
    } rows[] = {
        {"dies", [](CUnit*, CUnit* e) { e->SetDead(1); }, false, true},
        {"is no longer an enemy", [](CUnit* v, CUnit*) { v->SetHostileMask(0); }, false, false},
        {"nothing changes", [](CUnit*, CUnit*) {}, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
        Senses(viewer, 20.0f);
        CUnit* enemy = MakeEnemy(viewer, {20.0f, 30.0f, 0.0f});
        Update(viewer, 3);
        ASSERT_TRUE(Of(viewer).IsSeen(enemy));
        PlaceUnit(enemy, {110.0f, 110.0f, 0.0f}); // far beyond the sight range
        Update(viewer, 2);
        ASSERT_TRUE(Of(viewer).IsSeen(enemy)) << "an enemy is never lost from sight";
        row.change(viewer, enemy);
        // One single update: the change must show on the next tick and not wait for a later look
        // at the candidates.
        Update(viewer);
        EXPECT_EQ(Of(viewer).IsSeen(enemy), row.seen);
        EXPECT_EQ(Objects(Of(viewer).GetCorpses()).size(), row.corpse ? 1u : 0u);
        world.DeleteObject(enemy->GetKey());
        world.DeleteObject(viewer->GetKey());
    }
}

TEST_F(PerceptionTest, ASeenUnitAtExactlyTheKeptRangeIsLostUnlessItsLifeIsSensed) {
    // The second position is exactly the sight range of 10 away, and a seen unit is kept only
    // while the range exceeds the distance. With a sense of life of 12 it is sensed at 10 and
    // stays.
    for (const float senseLife : {0.0f, 12.0f}) {
        CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
        GivePlayer(viewer, 1);
        Senses(viewer, 10.0f, 0.5f, senseLife);
        CUnit* other = MakeUnit("townsman", {20.0f, 25.0f, 0.0f});
        Senses(other, 10.0f);
        Update(viewer);
        ASSERT_TRUE(Of(viewer).IsSeen(other));
        PlaceUnit(other, {20.0f, 30.0f, 0.0f}); // 10 away: the sight range is no longer above it
        Update(viewer);
        EXPECT_EQ(Of(viewer).IsSeen(other), senseLife > 0.0f) << senseLife;
        world.DeleteObject(other->GetKey());
        world.DeleteObject(viewer->GetKey());
    }
}

TEST_F(PerceptionTest, ADeadAllyDrawsTheAttentionAndIsListedOnceAsCorpse) {
    CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    GivePlayer(viewer, 1);
    Senses(viewer, 20.0f);
    // Same side as the viewer, so its body goes into the list of allied corpses as well as the
    // general one.
    CUnit* ally = MakeUnit("townsman", {20.0f, 26.0f, 0.0f}, 1);
    Update(viewer);
    ASSERT_TRUE(Of(viewer).IsSeen(ally));
    ally->SetDead(1);
    Update(viewer, 12); // the candidates are refreshed in between: the corpse is met again
    EXPECT_FALSE(Of(viewer).IsSeen(ally));
    EXPECT_EQ(Objects(Of(viewer).GetCorpses()), std::vector<CBaseObject*>{ally});
    EXPECT_EQ(Objects(Of(viewer).GetAllyCorpses()), std::vector<CBaseObject*>{ally});
    EXPECT_EQ(Of(viewer).attentionY, 26.0f);
    // A dead ally raises the attention to 800, fading by 3 a tick from the tick of the death on:
    // 800 - 36 = 764.
    EXPECT_EQ(Of(viewer).attentionLevel, 800 - 12 * 3);

    // A higher attention stays where it is.
    CUnit* second = MakeUnit("townsman", {22.0f, 26.0f, 0.0f}, 1);
    Update(viewer, 12);
    ASSERT_TRUE(Of(viewer).IsSeen(second));
    // 850 lies above the 800 a dead ally brings, and a change of 0 stops the fading, so both the
    // level and the place (x 20, not 22) must stay.
    Of(viewer).attentionLevel = 850;
    Of(viewer).attentionChange = 0;
    second->SetDead(1);
    Update(viewer);
    EXPECT_EQ(Of(viewer).attentionX, 20.0f);
    EXPECT_EQ(Of(viewer).attentionLevel, 850);
}

// A unit of the AI looks past its living friends; when one's standing
// changes between two refreshes of the candidates, the very next tick sees it.
TEST_F(PerceptionTest, AFriendWhoseStandingChangesIsNoticedTheNextTick) {
    const struct {
        const char* what;
        std::function<void(CUnit* viewer, CUnit* friendly)> change;
        bool seen;
        bool corpse;
    } rows[] = {
        {"dies", [](CUnit*, CUnit* f) { f->SetDead(1); }, false, true},
        {"becomes an enemy", [](CUnit* v, CUnit*) { v->SetHostileMask(v->hostileMask | (1u << 2)); }, true, false},
        {"is taken over by a player", [this](CUnit*, CUnit* f) { GivePlayer(f, 2); }, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Viewer and friend are both of side 2, so setting bit 2 in the viewer's mask turns its
        // own side hostile in the second row.
        CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 2);
        Senses(viewer, 20.0f);
        CUnit* friendly = MakeUnit("townsman", {20.0f, 26.0f, 0.0f}, 2);
        Senses(friendly, 20.0f);
        Update(viewer, 2); // the candidates were just refreshed: the next one is 8 or more ticks off
        ASSERT_FALSE(Of(viewer).IsSeen(friendly));
        row.change(viewer, friendly);
        Update(viewer);
        EXPECT_EQ(Of(viewer).IsSeen(friendly), row.seen);
        EXPECT_EQ(Objects(Of(viewer).GetCorpses()).size(), row.corpse ? 1u : 0u);
        world.DeleteObject(friendly->GetKey());
        world.DeleteObject(viewer->GetKey());
    }
}

TEST_F(PerceptionTest, ForceSeeAddsAnAttackerTheUnitCouldNotBeSureOf) {
    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    // Sight reaches 20 and the sense of life 8. At 5 units the near one is covered by both and is
    // not forced in; at 11 the far one is beyond the second, so it is.
    Senses(viewer, 20.0f, 0.5f, 8.0f);
    CUnit* near = MakeUnit("townsman", {20.0f, 25.0f, 0.0f});
    CUnit* far = MakeUnit("townsman", {20.0f, 31.0f, 0.0f});
    for (CUnit* unit : {near, far})
        Senses(unit, 20.0f);

    Of(viewer).ForceSee(*viewer, *near);
    EXPECT_FALSE(Of(viewer).IsSeen(near)) << "seen and sensed anyway: vision finds it";
    Of(viewer).ForceSee(*viewer, *far);
    EXPECT_TRUE(Of(viewer).IsSeen(far)) << "beyond the sense of life";
    EXPECT_TRUE(AnyLineHas(log.received, "is forced to see unit " + std::to_string(far->GetKey()) + " from 11.0"));
    Of(viewer).ForceSee(*viewer, *far);
    EXPECT_EQ(Of(viewer).GetSeen().size(), 1u);

    // A hit from the unit's AI forces it in too.
    CUnit* attacker = MakeUnit("grey_wolf", {20.0f, 33.0f, 0.0f}, 3);
    Senses(attacker, 20.0f);
    Half(viewer).ai.OnAttacked(attacker);
    EXPECT_EQ(Objects(Of(viewer).GetSeen()).front(), attacker) << "at the head of the seen list";
}

// Vision keeps the units it noticed but could not see yet from tick to tick;
// one forced into sight meanwhile, then coming into view, is held once.
TEST_F(PerceptionTest, ANoticedEnemyForcedIntoSightIsHeldOnceWhenItComesIntoView) {
    CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    Senses(viewer, 20.0f);
    CUnit* enemy = MakeEnemy(viewer, {20.0f, 45.0f, 0.0f});
    Update(viewer, 2);
    ASSERT_FALSE(Of(viewer).IsSeen(enemy)) << "beyond the sight range";
    Of(viewer).ForceSee(*viewer, *enemy);
    ASSERT_TRUE(Of(viewer).IsSeen(enemy));
    PlaceUnit(enemy, {20.0f, 30.0f, 0.0f});
    Update(viewer);
    // Comparing the whole list shows that the forced entry and the noticed one did not both end up
    // in it.
    EXPECT_EQ(Objects(Of(viewer).GetSeen()), std::vector<CBaseObject*>{enemy});
}

TEST_F(PerceptionTest, IgnoredUnitsKeepTheLargerCountAndAgeOut) {
    CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    CUnit* other = MakeUnit("townsman", {60.0f, 60.0f, 0.0f});
    CUnitPerception& perception = Of(viewer);
    // The second call asks for fewer ticks and must not shorten the first: the count stays 3, not
    // 1 or 4.
    perception.Ignore(other, 3);
    perception.Ignore(other, 1);
    ASSERT_EQ(perception.GetIgnored().size(), 1u);
    EXPECT_EQ(perception.GetIgnored()[0].ticks, 3);
    // Three updates bring the count from 3 to 0, and the entry goes only on the one after that.
    Update(viewer, 3);
    EXPECT_TRUE(perception.IsIgnored(other)) << "at 0 ticks left it still counts";
    Update(viewer);
    EXPECT_FALSE(perception.IsIgnored(other));
}

TEST_F(PerceptionTest, QueriesSkipTheDeadTheIgnoredAndFriends) {
    CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    Senses(viewer, 30.0f);
    CUnit* nearEnemy = MakeEnemy(viewer, {20.0f, 26.0f, 0.0f});
    CUnit* farEnemy = MakeEnemy(viewer, {20.0f, 36.0f, 0.0f});
    CUnit* deadEnemy = MakeEnemy(viewer, {21.0f, 22.0f, 0.0f});
    CUnit* friendUnit = MakeUnit("townsman", {20.0f, 23.0f, 0.0f}, 0);
    // All four are put into the seen list first; the death and the ignoring come afterwards, so
    // the queries themselves have to leave those units out.
    for (CUnit* unit : {friendUnit, nearEnemy, farEnemy, deadEnemy})
        Of(viewer).ForceSee(*viewer, *unit);
    deadEnemy->SetDead(1);
    Of(viewer).Ignore(farEnemy, 5);
    // Starts with a stray entry to show that the query empties the list it fills.
    std::vector<CUnit*> out{viewer};
    Of(viewer).CollectVisibleEnemies(*viewer, out);
    EXPECT_EQ(out, std::vector<CUnit*>{nearEnemy});
    EXPECT_EQ(Of(viewer).FindNearestVisibleEnemy(*viewer), nearEnemy);
    // MakeEnemy leaves the enemies' masks alone; here they become hostile to side 0 in return
    // before the questions round a point.
    for (CUnit* enemy : {nearEnemy, farEnemy})
        enemy->SetHostileMask(1u << 0);
    Of(viewer).CollectVisibleEnemiesNear(*viewer, out, {20.0f, 35.0f, 0.0f}, 3.0f);
    EXPECT_TRUE(out.empty()) << "the one near the point is ignored";
    Of(viewer).CollectVisibleEnemiesNear(*viewer, out, {20.0f, 25.0f, 0.0f}, 3.0f);
    EXPECT_EQ(out, std::vector<CUnit*>{nearEnemy});
    // The point is the enemy's own position: a distance of 0 is not below a radius of 0, so the
    // bound is strict.
    Of(viewer).CollectVisibleEnemiesNear(*viewer, out, {20.0f, 26.0f, 0.0f}, 0.0f);
    EXPECT_TRUE(out.empty()) << "a radius of 0 admits none";

    EXPECT_TRUE(Of(viewer).IsVisible(*viewer, *friendUnit));
    CUnit* stranger = MakeUnit("townsman", {90.0f, 90.0f, 0.0f}, 5);
    EXPECT_TRUE(Of(viewer).IsVisible(*viewer, *stranger)) << "neither has a player";
    GivePlayer(stranger, 5);
    EXPECT_FALSE(Of(viewer).IsVisible(*viewer, *stranger));
    // Ignoring a unit keeps it out of the enemy queries but does not make it invisible.
    EXPECT_TRUE(Of(viewer).IsVisible(*viewer, *farEnemy));
}

// Beyond the radius only an enemy set on fighting counts as a threat.
TEST_F(PerceptionTest, AFarEnemyIsAThreatWhenItMeansToFightTheViewersSide) {
    const struct {
        const char* what;
        bool hasAggression;
        // At 0 the aggression is a threat even without a target; at 1 it counts only with a target
        // of the viewer's side.
        uint8_t revenge;
        bool targetIsAlly; // else a unit of another side
        bool hasTarget;
        bool enemyInSight;
        bool threat;
    } rows[] = {
        {"fights, no target yet", true, 0, true, false, true, true},
        {"fights one of the viewer's side", true, 0, true, true, true, true},
        {"fights someone else", true, 0, false, true, true, false},
        {"seeks revenge on no one", true, 1, true, false, true, false},
        {"seeks revenge on the viewer's side", true, 1, true, true, true, true},
        {"sees no enemy", true, 0, true, true, false, false},
        {"has no mind to fight", false, 0, true, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 1);
        Senses(viewer, 30.0f);
        CUnit* ally = MakeUnit("townsman", {24.0f, 20.0f, 0.0f}, 1);
        CUnit* stranger = MakeUnit("townsman", {28.0f, 20.0f, 0.0f}, 5);
        CUnit* enemy = MakeEnemy(viewer, {20.0f, 40.0f, 0.0f});
        enemy->SetHostileMask(1u << 1);
        Of(viewer).ForceSee(*viewer, *enemy);
        CUnitAI& ai = Half(enemy).ai;
        if (row.hasAggression) {
            auto aggression = MakeMotivation<CMotivationAggression>(row.revenge);
            if (row.hasTarget)
                static_cast<CMotivationAggression*>(aggression.Get())->target = row.targetIsAlly ? ally : stranger;
            ai.AddMotivation(std::move(aggression));
        }
        ai.enemyInSight = row.enemyInSight ? 1 : 0;
        std::vector<CUnit*> out;
        // No distance is below a radius of -1, so the radius admits nobody and the result rests on
        // the enemy's intentions alone.
        Of(viewer).CollectVisibleEnemiesNear(*viewer, out, {}, -1.0f);
        EXPECT_EQ(out.size(), row.threat ? 1u : 0u);
        for (CUnit* unit : {enemy, stranger, ally, viewer})
            world.DeleteObject(unit->GetKey());
    }
}

TEST_F(PerceptionTest, DetectionRatiosAreTheClosestCallOfEachSense) {
    CUnit* unit = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
    Senses(unit, 20.0f);
    std::array<float, 5> ratios{};
    // 3.0 stands for not detected; real ratios are distance divided by the range in which the
    // enemy's sense picks this unit up, so below 1 means within range.
    Of(unit).GetDetectionRatios(Half(unit), ratios);
    EXPECT_EQ(ratios, (std::array<float, 5>{3.0f, 3.0f, 3.0f, 3.0f, 3.0f})) << "no enemy seen";

    CUnit* enemy = MakeEnemy(unit, {20.0f, 30.0f, 0.0f});
    Half(enemy).stats.perception[2] = 40.0f; // hearing
    Half(enemy).stats.perception[3] = 0.0f;  // no smell
    // The enemy's hearing of 40 against an exposure of 50 gives 40 * 50 / 100 = 20, and the 10
    // units between them make 0.5. The range is the enemy's, the exposure the unit's own.
    Half(unit).stats.exposure[2] = 50.0f;    // half the noise
    Half(unit).noiseFactor = 1.0f;
    Of(unit).ForceSee(*unit, *enemy);
    Of(unit).GetDetectionRatios(Half(unit), ratios);
    EXPECT_NEAR(ratios[0], 10.0f / 20.0f, 1e-5f);
    EXPECT_EQ(ratios[1], 3.0f) << "a sense without range never detects";
    EXPECT_NEAR(ratios[2], 10.0f / 20.0f, 1e-5f);
    EXPECT_EQ(ratios[3], 3.0f);
    EXPECT_EQ(ratios[4], 3.0f);
}

TEST_F(PerceptionTest, TheVisionAreaHoldsTheTilesInFrontWithinRange) {
    CUnit* viewer = MakeUnit("town_guard", {40.0f, 40.0f, 0.0f});
    Senses(viewer, 10.0f);
    CUnit* target = MakeUnit("townsman", {40.0f, 45.0f, 0.0f});
    Senses(target, 10.0f);
    CVisionArea area;
    // Facing +y with a range of 10 from y 40, the area ends near y 50: y 48 is inside and y 52
    // outside, while y 34 is in range but behind.
    BuildVisionArea(*viewer, *target, area);
    EXPECT_TRUE(area.IsMarked(WorldToTile(40.0f), WorldToTile(48.0f)));
    EXPECT_FALSE(area.IsMarked(WorldToTile(40.0f), WorldToTile(52.0f))) << "beyond the range";
    EXPECT_FALSE(area.IsMarked(WorldToTile(40.0f), WorldToTile(34.0f))) << "behind";
    EXPECT_TRUE(area.IsMarked(WorldToTile(40.0f), WorldToTile(41.0f))) << "just in front: peripheral";
}

// ---- Saved forms ---------------------------------------------------------------------------

TEST_F(PerceptionTest, SavedPerceptionReadsBackToTheSameBytes) {
    CUnit* viewer = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f});
    Senses(viewer, 20.0f);
    CUnit* enemy = MakeEnemy(viewer, {20.0f, 28.0f, 0.0f});
    CUnitPerception& perception = Of(viewer);
    // The update puts the enemy into the seen list; the calls after it fill the ignored list, the
    // heard list and the attention, so the round trip carries something in each of them.
    Update(viewer);
    perception.Ignore(enemy, 4);
    perception.Hear({1.0f, 2.0f, 3.0f}, 7, "a text");
    perception.HearCommand(0x8u, 30, "");
    perception.SetAttention({5.0f, 6.0f, 0.0f}, 300, -2);
    CMemoryStream saved;
    perception.Write(saved);

    CUnitPerception copy;
    saved.Seek(0);
    // The world is passed in so the seen enemy can be found again as the same object.
    ASSERT_TRUE(copy.Read(saved, &world));
    EXPECT_EQ(saved.GetPosition(), saved.GetLength());
    EXPECT_TRUE(copy.IsSeen(enemy));
    ASSERT_EQ(copy.GetHeard().size(), 2u);
    EXPECT_EQ(copy.GetHeard()[0].text, "a text");
    EXPECT_EQ(copy.GetHeard()[1].players, 0x8u);
    CMemoryStream again;
    copy.Write(again);
    // The length is settled first because std::equal reads as many bytes from the second buffer as
    // the first one holds.
    ASSERT_EQ(again.GetLength(), saved.GetLength());
    EXPECT_TRUE(std::equal(saved.GetBuffer(), saved.GetBuffer() + saved.GetLength(), again.GetBuffer()));
}

TEST_F(PerceptionTest, ADamagedPerceptionRecordIsRefusedAndChangesNothing) {
    CUnitPerception perception;
    perception.Hear({1.0f, 2.0f, 3.0f}, 7, "kept");
    CMemoryStream whole;
    perception.Write(whole);
    const std::vector<uint8_t> good(whole.GetBuffer(), whole.GetBuffer() + whole.GetLength());
    // Overwrites bytes in place and never lengthens the copy, so the offset plus the new bytes
    // must fit in the good record.
    auto with = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> out = good;
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        return out;
    };
    // The offset holds only for this record, whose lists are empty: four counts of 4 bytes, then
    // 16 and 4 bytes more, put the heard count at 36. A list with entries would push it back.
    const size_t heardCountAt = 4 * 4 + 16 + 4;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"empty", {}},
        {"cut inside a heard entry", std::vector<uint8_t>(good.begin(), good.end() - 8)},
        {"no attention change", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"negative list count", with(0, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"list count beyond the data", with(4, {0x00, 0x00, 0x01, 0x00})},
        {"heard count beyond the data", with(heardCountAt, {0x40, 0x00, 0x00, 0x00})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CUnitPerception target;
        // A recognisable state that a refused read must leave alone; a record is taken over whole
        // or not at all.
        target.SetAttention({9.0f, 9.0f, 0.0f}, 50, 0);
        CMemoryStream stream;
        if (!row.bytes.empty())
            stream.Write(row.bytes.data(), static_cast<int32_t>(row.bytes.size()));
        stream.Seek(0);
        EXPECT_FALSE(target.Read(stream, &world));
        EXPECT_FALSE(stream.good);
        EXPECT_EQ(target.attentionLevel, 50);
        EXPECT_TRUE(target.GetHeard().empty());
    }
}

TEST(VisionArea, SavedAreaReadsBackAndADamagedOneIsRefused) {
    CVisionArea area;
    // A margin of 1 round (10, 20) gives columns 9 to 11 and rows 19 to 21, so 9 tiles; the saved
    // form is four 4-byte numbers and a byte a tile, 25 bytes.
    area.Extend(10, 20, 1);
    area.Mark(11, 21);
    CMemoryStream stream;
    area.Write(stream);
    EXPECT_EQ(stream.GetLength(), 16 + 9);
    stream.Seek(0);
    CVisionArea copy;
    ASSERT_TRUE(copy.Read(stream));
    EXPECT_EQ(copy.GetOriginX(), 9);
    EXPECT_TRUE(copy.IsMarked(11, 21));
    EXPECT_FALSE(copy.IsMarked(10, 21));

    // In the last row 65536 * 65536 is 2 to the power of 32, which wraps to 0 in 32 bits and would
    // then fit the 4 bytes present; the row passes only if the size is checked without that wrap.
    const struct {
        const char* what;
        int32_t width;
        int32_t height;
        int32_t bytes;
    } rows[] = {
        {"no width", 0, 1, 4},
        {"negative height", 2, -1, 4},
        {"more tiles than data", 3, 3, 8},
        {"a product beyond 32 bits", 65536, 65536, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CMemoryStream damaged;
        // The same order as the saved form: origin x and y, width, height. An origin taken over
        // too early would show as 5 instead of 9.
        for (const int32_t value : {5, 6, row.width, row.height})
            damaged.WriteInt32(value);
        for (int32_t i = 0; i < row.bytes; ++i)
            damaged.WriteUInt8(1);
        damaged.Seek(0);
        CVisionArea target = copy;
        EXPECT_FALSE(target.Read(damaged));
        EXPECT_EQ(target.GetOriginX(), 9) << "unchanged";
        EXPECT_TRUE(target.IsMarked(11, 21));
    }
}

TEST_F(PerceptionTest, TheHeldListCountsItsUnmarkedEntriesThroughEveryChange) {
    CUnit* a = MakeUnit("grey_wolf", {10.0f, 10.0f, 0.0f}, 3);
    CUnit* b = MakeUnit("grey_wolf", {12.0f, 10.0f, 0.0f}, 3);
    CUnit* c = MakeUnit("grey_wolf", {14.0f, 10.0f, 0.0f}, 3);
    CHeldUnitList list;
    // Recounts the entries one by one and holds the result against the count the list keeps as it
    // changes.
    const auto expectCount = [&](const char* step) {
        size_t unmarked = 0;
        for (size_t i = 0; i < list.size(); ++i)
            unmarked += list.IsMarked(i) ? 0 : 1;
        EXPECT_EQ(list.UnmarkedCount(), unmarked) << step;
    };
    list.PushBack(a);
    list.PushBack(b);
    // Goes to the front, so the order is c, a, b: Mark(0) means c and Mark(2) means b.
    list.PushFront(c);
    expectCount("three new entries");
    list.Mark(0);
    // A second mark on the same entry must not lower the count again: 2 of 3 stay unmarked.
    list.Mark(0);
    expectCount("one marked twice");
    list.Mark(2);
    expectCount("two marked");
    list.Erase(c); // the first, marked entry
    // The count stays 1, as c was no longer part of it.
    expectCount("a marked entry erased");
    list.PushBack(b); // held twice
    list.Mark(2);
    list.Erase(b); // both copies, one marked
    expectCount("an entry held twice erased");
    list.Mark(0);
    EXPECT_EQ(list.UnmarkedCount(), 0u) << "the one left, marked";
    list.ClearMarks();
    expectCount("marks cleared");
    EXPECT_EQ(list.UnmarkedCount(), 1u);
    list.Clear();
    EXPECT_EQ(list.UnmarkedCount(), 0u);
}
