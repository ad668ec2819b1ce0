// Path requests of the AI map: local and long requests, partial paths and
// retries, destination adjustment, slices, traces and step annotations, on
// hand-built maps and on a loaded zone with a wall object.

#include "ai/AIMap.h"

#include "ai/MovePlan.h"
#include "ai/PathNode.h"
#include "tests/ai/AIMapFixture.h"
#include "tests/ai/PathMapFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace pathtest;

namespace {

// Passed as the length limit wherever length is not what is tested, so that a refusal has to come
// from something else. The length limit has its own test with limits of 100, 30 and 0.
constexpr float kNoLimit = 1000000.0f;
// The maps here give all eight classes the same value on a tile, so the choice only has to agree
// between the unit and the tiles that ExpectWalkable reads.
constexpr int32_t kUnitClass = 3;

// World coordinates of a tile's centre. A world unit spans two tiles, so plans and orders hold
// twice these numbers: the centre of tile 30 is 15.25 in the world and 30.5 in a plan.
CVector3 Centre(int32_t x, int32_t y) {
    return {TileCentre(x), TileCentre(y), 0.0f};
}

// The whole rest of the path of a plan, as the unit walks it.
CPointList WholePath(const CMovePlan& plan) {
    // The path is copied into an order of its own. The plan stays as it was, so its slices can
    // still be walked after a look at the whole.
    CMoveOrder walk;
    plan.CopyTo(walk);
    return walk.nodes;
}

// Every node is a neighbour of the one before and lies on a tile the class may stand on.
void ExpectWalkable(const CAIMap& map, const CPointList& nodes, int32_t passClass) {
    // An empty list passes without a single check, so a test that needs a path has to establish
    // that separately.
    for (size_t i = 0; i < nodes.Count(); ++i) {
        const CPathNode& node = nodes[i];
        // The tile is read on the next lines, so a node off the map has to end the check here. The
        // assertion leaves this helper, not the test that called it.
        ASSERT_TRUE(map.IsInside(node.x, node.y)) << "node " << i;
        EXPECT_NE(map.Tile(node.x, node.y).ClassValue(passClass), 0)
            << "node " << i << " (" << node.x << "," << node.y << ") is closed";
        if (i > 0) {
            // At most one column and one row apart, and not the same tile, leaves just the eight
            // neighbours. Slices joined end to end repeat their shared tile and would fail here
            // until RemoveRepeats has run.
            EXPECT_LE(std::abs(node.x - nodes[i - 1].x), 1) << "node " << i;
            EXPECT_LE(std::abs(node.y - nodes[i - 1].y), 1) << "node " << i;
            EXPECT_FALSE(node.SameTile(nodes[i - 1])) << "node " << i;
        }
    }
}

// No search of a request may stay running.
void ExpectSearchesReset(CAIMap& map) {
    // Grid 0 searches from the start and grid 1 from the goal. A request may use both, so both
    // have to be back at rest, with -1 standing for no class set up.
    for (int32_t index : {0, 1}) {
        const CAISearchGrid& grid = map.GetSearchGrid(index);
        EXPECT_FALSE(grid.IsStarted()) << "grid " << index;
        EXPECT_EQ(grid.GetPassClass(), -1) << "grid " << index;
    }
}

// A map of open ground with its sector graph built.
class CGraphMap : public CTestMap {
public:
    // The base constructor has already opened every tile, so this first graph describes open
    // ground. Tiles closed later are unknown to it until BuildGraph runs again.
    CGraphMap(int32_t width, int32_t height) : CTestMap(width, height) { BuildGraph(); }
    // A sector is 8 by 8 tiles, so a map of 128 by 48 passes 16 and 6. The x range comes before
    // the y range.
    void BuildGraph() { map.RebuildGraph(0, map.GetWidth() / 8, 0, map.GetHeight() / 8); }
};

// A bare unit standing on a tile of a map.
class CStandingUnit : public CTestUnit {
public:
    CStandingUnit(int32_t x, int32_t y, float radius = 0.5f) : CTestUnit(kUnitClass, radius) {
        unit.key = 7;
        // The start of an order is checked against localPosition. Both positions are kept equal
        // here and in MoveTo, so it makes no difference which of them a request reads.
        unit.localPosition = Centre(x, y);
        unit.worldPosition = unit.localPosition;
    }
    // Writes the positions and nothing else. A unit that was added to the object grid has to be
    // moved through the grid instead, or its stamp would stay behind.
    void MoveTo(int32_t x, int32_t y) { unit.localPosition = unit.worldPosition = Centre(x, y); }
};

} // namespace

// ---- Local and long requests ---------------------------------------------------------

TEST(PathRequest, UpTo24OctileStepsSearchLocallyBeyondThemBySectors) {
    // No sector graph: only the local search can answer.
    const struct {
        // Offsets from tile (30, 30) on both sides of the local range. 17 diagonal steps are about
        // 24.04 straight ones and still count as local, while 18 are about 25.5 and do not.
        int32_t dx;
        int32_t dy;
        bool local;
    } rows[] = {{24, 0, true}, {25, 0, false}, {0, -24, true}, {17, 17, true}, {18, 18, false}, {20, 7, true}};
    CTestMap test(80, 80);
    CStandingUnit walker(30, 30);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.dx) + "," + std::to_string(row.dy));
        // Facing the target: no turn makes a detour worth its cost.
        walker.unit.SetHeading({static_cast<float>(row.dx), static_cast<float>(row.dy), 0.0f});
        CMovePlan plan;
        EXPECT_EQ(test.map.FindPath(walker.unit, Centre(30 + row.dx, 30 + row.dy), plan, kNoLimit, 0.0f), row.local);
        ExpectSearchesReset(test.map);
        // Without a graph a longer request yields no path, so there is nothing further to look at.
        if (!row.local)
            continue;
        const CPointList path = WholePath(plan);
        ASSERT_FALSE(path.Empty());
        EXPECT_TRUE(path.Front().SameTile(Node(30, 30)));
        EXPECT_TRUE(path.Back().SameTile(Node(30 + row.dx, 30 + row.dy)));
        // A diagonal step covers a column and a row at once, so the larger offset sets the number
        // of steps: (20, 7) takes 7 diagonal and 13 straight ones, 21 nodes with the start.
        EXPECT_EQ(path.Count(), static_cast<size_t>(std::max(std::abs(row.dx), std::abs(row.dy))) + 1)
            << "open ground: the shortest run of tiles";
    }
    // With the graph the longer requests are met too.
    test.map.RebuildGraph(0, 10, 0, 10);
    // The heading is still the one of the last row, so the paths may bend for it. That is why only
    // the answers are compared this time.
    for (const auto& row : rows) {
        CMovePlan plan;
        EXPECT_TRUE(test.map.FindPath(walker.unit, Centre(30 + row.dx, 30 + row.dy), plan, kNoLimit, 0.0f));
    }
}

// Refusals and successes side by side. Standing exactly on the target counts as a refusal, whereas
// another point of the same tile is a real, if tiny, walk.
TEST(PathRequest, FindPathRefusesWhatItCannotOrNeedNotDo) {
    const struct {
        const char* name;
        CVector3 target;
        bool found;
    } rows[] = {
        {"FartherThan10000", {0.0f, 10000.5f, 0.0f}, false},
        {"NotANumber", {std::numeric_limits<float>::quiet_NaN(), 5.0f, 0.0f}, false},
        {"WhereTheUnitStands", Centre(20, 20), false},
        {"ElsewhereOnItsTile", {TileCentre(20) + 0.2f, TileCentre(20), 0.0f}, true},
        {"NextTile", Centre(21, 20), true},
        {"Far", Centre(60, 40), true},
    };
    CGraphMap test(64, 48);
    CStandingUnit walker(20, 20);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMovePlan plan;
        // Both flags start at 1 so that a 0 afterwards proves the request wrote it. retryB has to
        // be cleared on refusal too, while incomplete has to read 1 then.
        plan.retryB = 1;
        plan.incomplete = 1;
        EXPECT_EQ(test.map.FindPath(walker.unit, row.target, plan, kNoLimit, 0.0f), row.found);
        EXPECT_EQ(plan.incomplete, row.found ? 0 : 1);
        EXPECT_EQ(plan.retryB, 0) << "cleared by every request";
        // The row with a NaN is left out, so what a plan keeps of such a target stays unchecked.
        if (!std::isnan(row.target.x)) {
            EXPECT_EQ(plan.requestedTarget.y, row.target.y) << "the request is kept either way";
        }
        ExpectSearchesReset(test.map);
        if (row.found) {
            EXPECT_EQ(plan.order.type, MoveOrderPath);
            // For the row "Far", tile (60, 40), this gives 60.5 and 40.5.
            EXPECT_EQ(plan.finalX, 2.0f * row.target.x) << "the destination in tile coordinates";
            EXPECT_EQ(plan.finalY, 2.0f * row.target.y);
            ExpectWalkable(test.map, WholePath(plan), kUnitClass);
        }
    }
    // A walk within the tile: one node at the unit's own speed, ending at the point.
    CMovePlan plan;
    // 0.2 world units are 0.4 of a tile, so the point lies at 20.9 in tile coordinates and is
    // still on tile 20.
    ASSERT_TRUE(test.map.FindPath(walker.unit, {TileCentre(20) + 0.2f, TileCentre(20), 0.0f}, plan, kNoLimit, 0.0f));
    ASSERT_EQ(plan.order.nodes.Count(), 1u);
    EXPECT_TRUE(plan.order.nodes[0].SameTile(Node(20, 20)));
    EXPECT_EQ(plan.order.nodes[0].speed, 512);
    // The node names only the tile. The exact end point travels in the order's two floats, which
    // is how the unit can stop off the centre.
    EXPECT_EQ(plan.order.FloatA(), 2.0f * (TileCentre(20) + 0.2f));

    // A unit walled into a pocket without a portal has no region to reach
    // anything from: near or far, nothing can be met.
    test.CloseRect(4, 36, 10, 42);
    // Reopens the 3 by 3 core of the closed 7 by 7 block, which leaves a wall two tiles thick on
    // every side.
    for (int32_t y = 38; y <= 40; ++y)
        for (int32_t x = 6; x <= 8; ++x)
            test.SetValue(x, y, kOpen);
    // Editing tiles does not update the graph. Without this call it would still show open ground
    // where the pocket is.
    test.BuildGraph();
    CStandingUnit walled(7, 39);
    // The first target is 7 tiles away and within local range, the second 43 columns away and
    // beyond it, so both kinds of request have to fail.
    for (const CVector3& target : {Centre(14, 39), Centre(50, 20)}) {
        CMovePlan trapped;
        EXPECT_FALSE(test.map.FindPath(walled.unit, target, trapped, kNoLimit, 0.0f));
        EXPECT_EQ(trapped.incomplete, 1);
        ExpectSearchesReset(test.map);
    }
}

// Pins down what a request writes into the order besides its nodes. The wall forces a detour, so
// the refined path has turns whose cost matters.
TEST(PathRequest, TheOrderStartsWhereTheUnitStandsFacingItsHeadingAndTheCostIsTheRefinedPaths) {
    CTestMap test(64, 64);
    // Two columns thick and across the straight line from (14, 20) to (28, 22). The nearer end is
    // at row 13, 7 rows up; the other way round starts at row 31.
    test.CloseRect(20, 14, 21, 30);
    CStandingUnit walker(14, 20);
    walker.unit.SetHeading({0.0f, 1.0f, 0.0f});
    CMovePlan plan;
    // In tile coordinates the x of the target is 28.9. The height of 9 has no part in the search
    // and is there to show that requestedTarget keeps the point as given.
    const CVector3 target{TileCentre(28) + 0.2f, TileCentre(22), 9.0f};
    ASSERT_TRUE(test.map.FindPath(walker.unit, target, plan, kNoLimit, 0.0f));
    EXPECT_EQ(plan.requestedTarget.z, 9.0f);
    // The way round the near end fits into one slice of 32 nodes, so the first order is also the
    // last and nothing is held back for ContinuePath.
    EXPECT_EQ(plan.lastSlice, 1);
    EXPECT_TRUE(plan.plannedNodes.Empty()) << "one slice holds it";
    const CMoveOrder& order = plan.order;
    EXPECT_EQ(order.type, MoveOrderPath);
    EXPECT_EQ(order.startX, 2.0f * walker.unit.localPosition.x);
    EXPECT_EQ(order.startY, 2.0f * walker.unit.localPosition.y);
    // The heading is an angle in radians measured from +x, so facing +y gives a quarter turn,
    // about 1.571.
    EXPECT_FLOAT_EQ(order.heading, std::atan2(1.0f, 0.0f));
    EXPECT_EQ(order.FloatA(), 2.0f * target.x);
    EXPECT_EQ(order.FloatB(), 2.0f * target.y);
    ExpectWalkable(test.map, order.nodes, kUnitClass);
    // The refinement's cost of the path it returned: refining it again (facing
    // +y, code 5; the destination 0.1 tile from a tile edge, weight 0.2)
    // changes nothing.
    CPointList again = order.nodes;
    // Refine works on the list it is handed, hence the copy. An equal cost and an unchanged list
    // show that refineCost belongs to the path in the order and not to an earlier, unrefined one.
    const int32_t cost = test.map.GetLocalPathFinder().Refine(walker.unit, test.map, again, 5, 0.2f);
    EXPECT_EQ(plan.refineCost, cost);
    EXPECT_GT(cost, 0);
    EXPECT_TRUE(again == order.nodes) << Describe(again) << "\n" << Describe(order.nodes);
}

// A unit in the object grid raises the proximity of the tiles around it, its own included. A
// request has to disregard that stamp while it searches and leave grid and tiles as it found them,
// whatever its answer.
TEST(PathRequest, ARequestLeavesTheSearchesResetAndTheUnitInTheObjectGrid) {
    CGraphMap test(128, 64);
    // The wall leaves rows 41 to 63 open. The graph is rebuilt after it, so the long request can
    // plan for that gap at once.
    test.CloseRect(60, 0, 61, 40);
    test.BuildGraph();
    CStandingUnit walker(20, 20, 0.75f);
    CObjectGrid& grid = test.map.GetObjectGrid();
    ASSERT_TRUE(grid.Add(&walker.unit));
    const uint8_t ownStamp = test.map.Tile(20, 20).proximity;
    // Makes the test meaningful: with a stamp within the limit, the unit could leave its tile even
    // if the request forgot to lift the stamp.
    ASSERT_GT(ownStamp, CAIMap::GetUnitProximityLimit(walker.unit)) << "its own stamp would block it";

    const struct {
        const char* name;
        CVector3 target;
        bool found;
    } rows[] = {
        {"next tile, under its own stamp", Centre(21, 20), true},
        {"local", Centre(30, 28), true},
        {"round the wall", Centre(100, 20), true},
        {"refused", {20000.0f, 0.0f, 0.0f}, false},
        {"where it stands", Centre(20, 20), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMovePlan plan;
        EXPECT_EQ(test.map.FindPath(walker.unit, row.target, plan, kNoLimit, 0.0f), row.found);
        // Checked for the refused rows as well, since an early return could just as easily leave
        // the unit outside the grid.
        EXPECT_TRUE(grid.Contains(&walker.unit));
        EXPECT_EQ(test.map.Tile(20, 20).proximity, ownStamp) << "the stamp is back";
        ExpectSearchesReset(test.map);
        if (row.found) {
            EXPECT_EQ(plan.finalX, 2.0f * row.target.x) << "the target tile itself, not moved off the stamp";
            ExpectWalkable(test.map, WholePath(plan), kUnitClass);
        }
    }
    // The walker is declared after the map and so destroyed before it. It has to leave the grid
    // while both still exist.
    EXPECT_TRUE(grid.Remove(&walker.unit));
}

TEST(PathRequest, ALongPathBeyondTheLengthLimitIsRefused) {
    CGraphMap test(128, 32);
    CStandingUnit walker(4, 16);
    const struct {
        // The limit is not counted in tiles, or 100 would refuse a chain of 120. At two tiles to
        // the world unit the chain is 60 units long, which passes 100 and fails 30. A limit of 0
        // refuses too and does not mean unlimited.
        float limit;
        bool found;
    } rows[] = {{kNoLimit, true}, {100.0f, true}, {30.0f, false}, {0.0f, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.limit);
        CMovePlan plan;
        // 116 tiles east: a chain of about 15 sectors, 120 tiles by the rule.
        EXPECT_EQ(test.map.FindPath(walker.unit, Centre(120, 16), plan, row.limit, 0.0f), row.found);
    }
}

// ---- Slices ----------------------------------------------------------------------------

TEST(PathRequest, ALongPathIsHandedToTheOrderInSlicesOf32Tiles) {
    // The target is 80 columns away, so the path has at least 81 nodes. Slices of 32 share their
    // end tile, so they cover 32, then 63, then 94 nodes: the shortest path needs three.
    CGraphMap test(128, 64);
    CStandingUnit walker(4, 4);
    CMovePlan plan;
    ASSERT_TRUE(test.map.FindPath(walker.unit, Centre(84, 24), plan, kNoLimit, 0.0f));
    // Taken before the first ContinuePath, which uses up the planned nodes. Afterwards the plan
    // could no longer tell the whole path.
    const CPointList whole = WholePath(plan);
    // More than two full slices, so that at least one slice in the middle has a slice on either
    // side.
    ASSERT_GT(whole.Count(), 64u);
    ExpectWalkable(test.map, whole, kUnitClass);
    EXPECT_EQ(plan.order.startTick, -1) << "a tick before the world's (0 without a world)";

    CPointList walked;
    for (int slice = 0; slice < 10; ++slice) {
        SCOPED_TRACE(slice);
        // A reference into the plan: after ContinuePath it shows the next slice. Everything about
        // the present slice has to be read before that call.
        const CPointList& nodes = plan.order.nodes;
        ASSERT_FALSE(nodes.Empty());
        EXPECT_LE(nodes.Count(), CAIMap::kSliceNodes);
        EXPECT_EQ(plan.order.startX, 2.0f * walker.unit.localPosition.x) << "each slice starts where the unit is";
        if (!walked.Empty()) {
            EXPECT_TRUE(nodes.Front().SameTile(walked.Back())) << "a slice starts where the last one ended";
        }
        // The shared tile goes in twice, once as the end of a slice and once as the start of the
        // next. RemoveRepeats takes the doubles out after the loop.
        walked.AppendList(nodes);
        if (plan.lastSlice) {
            EXPECT_TRUE(plan.plannedNodes.Empty());
            // Only here is the exact destination used. Earlier slices end on a tile's centre,
            // because the unit merely passes through there.
            EXPECT_EQ(plan.order.FloatA(), plan.finalX) << "the last slice ends at the final destination";
            EXPECT_EQ(plan.order.FloatB(), plan.finalY);
            break;
        }
        EXPECT_EQ(nodes.Count(), CAIMap::kSliceNodes);
        EXPECT_TRUE(plan.plannedNodes.Front().SameTile(nodes.Back())) << "the last tile starts the rest";
        EXPECT_EQ(plan.order.FloatA(), nodes.Back().x + 0.5f) << "a slice ends on its last tile's centre";
        EXPECT_EQ(plan.order.FloatB(), nodes.Back().y + 0.5f);
        // The unit has walked to the end of the slice.
        walker.MoveTo(nodes.Back().x, nodes.Back().y);
        // Refills the order from the planned nodes. The unit has to be moved first, as the new
        // order takes its start from where the unit stands.
        EXPECT_TRUE(test.map.ContinuePath(walker.unit, plan));
    }
    // Tells a finished walk from a loop that ran into its bound of 10 slices.
    ASSERT_EQ(plan.lastSlice, 1);
    walked.RemoveRepeats();
    EXPECT_TRUE(walked == whole) << Describe(walked) << "\n" << Describe(whole);
    EXPECT_FALSE(test.map.ContinuePath(walker.unit, plan)) << "after the last slice there is nothing more";
}

// ---- Partial paths and retries ----------------------------------------------------------

// A graph that no longer knows a wall: the sector chain runs through it and
// the tile walk ends at it.
class CStaleGraphMap : public CGraphMap {
public:
    // The constructor builds the graph on open ground. It becomes stale when a test closes tiles
    // afterwards and does not call BuildGraph; a test that called it would lose the very case this
    // class is for.
    CStaleGraphMap() : CGraphMap(128, 48) {}
};

// Column 80 is closed from top to bottom, so the target cannot be reached by any way. The request
// still succeeds, since the walk got far from its start.
TEST(PathRequest, AWalkStoppedFarFromItsStartGivesAPartialPathAskedAgainAtItsEnd) {
    CStaleGraphMap test;
    test.CloseRect(80, 0, 80, 47);
    CStandingUnit walker(8, 24);
    CMovePlan plan;
    ASSERT_TRUE(test.map.FindPath(walker.unit, Centre(120, 24), plan, kNoLimit, 0.0f));
    // A partial path returns true, so the return value does not tell whether the target is met. A
    // caller has to read this flag as well.
    EXPECT_EQ(plan.incomplete, 1);
    const CPointList whole = WholePath(plan);
    ExpectWalkable(test.map, whole, kUnitClass);
    EXPECT_TRUE(whole.Front().SameTile(Node(8, 24)));
    // At column 70 the unit has come at least 62 columns from its start at 8.
    EXPECT_GE(whole.Back().x, 70) << "it went most of the way";
    EXPECT_LT(whole.Back().x, 80);
    // The destination of the plan is moved to the tile reached. Keeping the wish itself is the
    // part of requestedTarget.
    EXPECT_EQ(plan.finalX, whole.Back().x + 0.5f) << "the path ends at the tile it reached";
    EXPECT_EQ(plan.finalY, whole.Back().y + 0.5f);
    ExpectSearchesReset(test.map);

    // Slices of a partial path never claim to be the last: the walk asks
    // again at its end.
    for (int slice = 0; slice < 10 && !plan.plannedNodes.Empty(); ++slice) {
        EXPECT_EQ(plan.lastSlice, 0);
        walker.MoveTo(plan.order.nodes.Back().x, plan.order.nodes.Back().y);
        ASSERT_TRUE(test.map.ContinuePath(walker.unit, plan));
    }
    // The loop also stops after 10 rounds, so this makes sure that the path really was handed out
    // to its end.
    ASSERT_TRUE(plan.plannedNodes.Empty());
    EXPECT_EQ(plan.lastSlice, 0);
    // With no planned nodes left, ContinuePath has to make a new request from here. The wall is
    // now close by, so the walk ends near its start and is refused, unlike the first one.
    walker.MoveTo(whole.Back().x, whole.Back().y);
    // Asked again from the wall, the stale chain gives no progress worth a path.
    EXPECT_FALSE(test.map.ContinuePath(walker.unit, plan));
    EXPECT_EQ(plan.incomplete, 1);
}

// The wall is 8 columns from the unit, so a walk straight at it ends after 7 at most. That is too
// little for a partial path, and what follows depends on retryA.
TEST(PathRequest, RetriesExcludeTheSectorsTheWalkCouldNotReachAndStop) {
    const struct {
        const char* name;
        // With 0 a failed walk ends the request. With 1 the sectors it could not reach are
        // excluded and another chain is tried.
        uint8_t retryA;
    } rows[] = {{"without a retry", 0}, {"retries till a walk gets somewhere or the retries run out", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CStaleGraphMap test;
        // A wall close before the unit, right across the map: no chain gets through it.
        test.CloseRect(16, 0, 16, 47);
        CStandingUnit walker(8, 24);
        CMovePlan plan;
        plan.retryA = row.retryA;
        plan.retryB = 0;
        // Not asserted directly, because with retries either answer is allowed: a later walk may
        // run far enough along the near side to be worth a partial path.
        const bool found = test.map.FindPath(walker.unit, Centre(120, 24), plan, kNoLimit, 0.0f);
        EXPECT_EQ(plan.incomplete, 1) << "the target is never reached";
        if (found) {
            // Only a partial path, that got far enough along the wall.
            const CPointList whole = WholePath(plan);
            ExpectWalkable(test.map, whole, kUnitClass);
            // Column 16 is closed over the full height, so a path that is walkable and starts at
            // column 8 has to end west of it.
            EXPECT_LT(whole.Back().x, 16);
        }
        if (row.retryA) {
            // The list serves as the memory of the retries. Each new sector makes the next chain
            // differ, and the size limit below keeps an unreachable target from being tried
            // forever.
            EXPECT_FALSE(plan.excludedSectors.empty());
            EXPECT_LE(plan.excludedSectors.size(), 32u) << "retries are bounded";
            for (size_t i = 0; i < plan.excludedSectors.size(); ++i)
                for (size_t k = i + 1; k < plan.excludedSectors.size(); ++k)
                    EXPECT_FALSE(plan.excludedSectors[i] == plan.excludedSectors[k]) << "excluded twice";
        } else {
            EXPECT_FALSE(found) << "the walk ended close to its start";
            EXPECT_TRUE(plan.excludedSectors.empty());
        }
        ExpectSearchesReset(test.map);
    }
}

// A unit of no player led astray by the graph: retries give up the sectors
// it cannot reach, partial paths take it along, and asking again at each
// end it gets round the wall through the gap the graph never showed.
TEST(PathRequest, RetriesAndPartialPathsLeadRoundAWallTheGraphDoesNotKnow) {
    CStaleGraphMap test;
    // Closes rows 0 to 39, which leaves a gap in rows 40 to 47. The target is 22 columns away and
    // thus within local range, but the gap starts 32 rows below the unit.
    test.CloseRect(40, 0, 41, 39);
    CStandingUnit walker(30, 8);
    CMovePlan plan;
    plan.retryA = 1;
    ASSERT_TRUE(test.map.FindPath(walker.unit, Centre(52, 8), plan, kNoLimit, 0.0f));
    // Sectors are excluded after failed walks along a chain, so a filled list shows that the
    // request went on to the sectors.
    EXPECT_FALSE(plan.excludedSectors.empty()) << "the way through the wall was given up";
    CPointList walked = WholePath(plan);
    // Each round stands for a unit that walks its partial path to the end and asks again. The
    // bound of 10 keeps a search that makes no headway from hanging the test.
    for (int request = 0; request < 10 && plan.incomplete; ++request) {
        ExpectWalkable(test.map, WholePath(plan), kUnitClass);
        // Copied rather than held by reference, because the list it comes from is a temporary.
        const CPathNode end = WholePath(plan).Back();
        walker.MoveTo(end.x, end.y);
        // The unit was moved to the end of the whole path, past any slices still planned. With the
        // rest cleared, ContinuePath makes a new request instead of handing out the next slice.
        plan.plannedNodes.Clear();
        ASSERT_TRUE(test.map.ContinuePath(walker.unit, plan)) << "request " << request;
        walked.AppendList(WholePath(plan));
    }
    EXPECT_EQ(plan.incomplete, 0);
    // Each partial path starts on the tile where the last one ended, and ExpectWalkable would take
    // that double for a step that goes nowhere.
    walked.RemoveRepeats();
    ExpectWalkable(test.map, walked, kUnitClass);
    EXPECT_TRUE(walked.Back().SameTile(Node(52, 8)));
    bool throughGap = false;
    for (const CPathNode& node : walked)
        throughGap = throughGap || ((node.x == 40 || node.x == 41) && node.y >= 40);
    // Rows 40 and beyond are the open part of the two wall columns, so a node there shows which
    // way the unit went.
    EXPECT_TRUE(throughGap);
}

// ---- The two-ended search ------------------------------------------------------------

TEST(PathRequest, FindLocalPathJoinsBothSearchesAtTheirCheapestMeeting) {
    // Calls the two-ended search directly, without a request around it, so the test has to set up
    // both grids itself.
    CTestMap test(40, 40);
    test.CloseRect(15, 5, 15, 30);
    CTestUnit walker(kUnitClass, 0.5f);
    CAIMap& map = test.map;
    // The ends are swapped between the two grids. FindLocalPath takes no end points of its own and
    // has just what was set up here.
    ASSERT_TRUE(map.GetSearchGrid(0).SetupForUnit(walker.unit, 10, 20, 20, 20));
    ASSERT_TRUE(map.GetSearchGrid(1).SetupForUnit(walker.unit, 20, 20, 10, 20));
    CPointList nodes;
    // Preset to a value no path can cost, so that a cost left unwritten would show.
    int32_t cost = -1;
    ASSERT_TRUE(map.FindLocalPath(nodes, &cost));
    ExpectWalkable(map, nodes, kUnitClass);
    EXPECT_TRUE(nodes.Front().SameTile(Node(10, 20)));
    EXPECT_TRUE(nodes.Back().SameTile(Node(20, 20)));
    // Round the wall's end; on open ground the cost is the steps' lengths.
    int32_t priced = 0;
    // A step that changes both column and row costs 1448, any other 1024. The sum has no share for
    // turns, so equality shows that the search itself charges none here.
    for (size_t i = 1; i < nodes.Count(); ++i)
        priced += nodes[i].x != nodes[i - 1].x && nodes[i].y != nodes[i - 1].y ? kDiagonal : kStraight;
    EXPECT_EQ(cost, priced) << Describe(nodes);
    ExpectSearchesReset(map);

    // An enclosed goal: both searches run dry, the list stays as it was.
    test.CloseRect(24, 24, 28, 28);
    // Just the centre of the closed 5 by 5 block is reopened, so the goal is a valid tile to stand
    // on with no way to it.
    test.SetValue(26, 26, kOpen);
    // The first search reset both grids, so they have to be set up again. Setup accepts an
    // enclosed goal; that there is no way shows only in the search.
    ASSERT_TRUE(map.GetSearchGrid(0).SetupForUnit(walker.unit, 10, 20, 26, 26));
    ASSERT_TRUE(map.GetSearchGrid(1).SetupForUnit(walker.unit, 26, 26, 10, 20));
    CPointList none;
    // The cost is optional: a null pointer is accepted.
    EXPECT_FALSE(map.FindLocalPath(none, nullptr));
    EXPECT_TRUE(none.Empty());
    ExpectSearchesReset(map);
}

// ---- Destinations ------------------------------------------------------------------------

TEST(PathRequest, AdjustDestinationKeepsAFreeTargetAndMovesABlockedOneTowardTheUnit) {
    CGraphMap test(64, 64);
    // The target (42, 18) is the middle of this block. Stepping back toward the unit passes the
    // closed tiles 41 and 40 and arrives at 39.
    test.CloseRect(40, 16, 44, 20);
    test.BuildGraph();
    // In the same row as the blocked target, so a step back changes x and leaves y at 18.5.
    CStandingUnit walker(20, 18);
    CAIMap& map = test.map;
    const struct {
        const char* name;
        CVector3 target;
        int32_t mode;
        // Counts in region mode alone, as the second quick row shows. A radius of 10 is refused
        // because the unit is just 10 tiles from the target and the first ring would lie beyond
        // it.
        float radius;
        bool accepted;
        float x; // tile coordinates out
        float y;
    } rows[] = {
        {"quick: free", Centre(30, 30), CAIMap::AdjustQuick, 0.0f, true, 30.5f, 30.5f},
        {"quick: free, radius unused", Centre(30, 30), CAIMap::AdjustQuick, 2.0f, true, 30.5f, 30.5f},
        {"quick: blocked", Centre(42, 18), CAIMap::AdjustQuick, 0.0f, true, 39.99f, 18.5f},
        {"region: free", Centre(30, 30), CAIMap::AdjustRegion, 0.0f, true, 30.5f, 30.5f},
        {"region: blocked", Centre(42, 18), CAIMap::AdjustRegion, 0.0f, true, 39.99f, 18.5f},
        // Radius 2 starts at ring 3: never the target tile itself.
        {"region: radius 2", Centre(30, 18), CAIMap::AdjustRegion, 2.0f, true, 27.99f, 18.5f},
        {"region: radius beyond the unit", Centre(30, 18), CAIMap::AdjustRegion, 10.0f, false, 0.0f, 0.0f},
        // On the unit's own tile there is no direction to step back along.
        {"quick: own tile", Centre(20, 18), CAIMap::AdjustQuick, 0.0f, true, 20.5f, 18.5f},
        {"region: own tile, radius 1", Centre(20, 18), CAIMap::AdjustRegion, 1.0f, false, 0.0f, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The point is changed in place: world coordinates go in and tile coordinates come out. A
        // moved point ends in .99, at the edge of its tile that faces the target.
        CVector3 point = row.target;
        EXPECT_EQ(map.AdjustDestination(walker.unit, point, row.mode, row.radius), row.accepted);
        if (row.accepted) {
            EXPECT_FLOAT_EQ(point.x, row.x);
            EXPECT_FLOAT_EQ(point.y, row.y);
        }
    }
}

// Both modes get the same open target inside a pocket. Quick mode asks whether the tile is free,
// region mode also whether the unit can get there.
TEST(PathRequest, AdjustDestinationInRegionModeLeavesAPocketTheUnitCannotReach) {
    CGraphMap test(64, 64);
    // A pocket open inside, walled all round, between the unit and the target's far side.
    test.CloseRect(36, 26, 48, 38);
    for (int32_t y = 28; y <= 36; ++y)
        for (int32_t x = 38; x <= 46; ++x)
            test.SetValue(x, y, kOpen);
    // Region mode depends on the graph to tell the inside of the pocket from the outside, so it
    // has to be built after the walls.
    test.BuildGraph();
    CStandingUnit walker(20, 32);
    CVector3 quick = Centre(42, 32);
    ASSERT_TRUE(test.map.AdjustDestination(walker.unit, quick, CAIMap::AdjustQuick, 0.0f));
    EXPECT_FLOAT_EQ(quick.x, 42.5f) << "quick mode takes the open tile inside the pocket";

    // Region mode steps back toward the unit past the pocket and its wall:
    // tile (35, 32), just inside toward the target.
    CVector3 region = Centre(42, 32);
    ASSERT_TRUE(test.map.AdjustDestination(walker.unit, region, CAIMap::AdjustRegion, 0.0f));
    // Tile 35 is the first one outside the wall, whose near side starts at column 36, seven tiles
    // back from the target.
    EXPECT_FLOAT_EQ(region.x, 35.99f);
    EXPECT_FLOAT_EQ(region.y, 32.5f);

    // The request as a whole: no way in, so the path ends outside the pocket.
    CMovePlan plan;
    // The request gets the original target, not an adjusted one, so it has to find the reachable
    // end by itself.
    ASSERT_TRUE(test.map.FindPath(walker.unit, Centre(42, 32), plan, kNoLimit, 0.0f));
    ExpectWalkable(test.map, WholePath(plan), kUnitClass);
    EXPECT_LT(WholePath(plan).Back().x, 36);
}

// ---- Traces and corridors ------------------------------------------------------------------

TEST(PathRequest, TracePathFollowsTheDirectionCodesBackToTheirStart) {
    CTestMap test(32, 32);
    CAIMap& map = test.map;
    // (5,5) <- (6,5) <- (7,6) <- (7,7): codes lead back toward (5,5).
    map.DirectionAt(6, 5) = 3;
    // A code names the step back to the tile before: 3 goes one column down, 2 one column and one
    // row down, 1 one row down. Code 0 ends the trace, as on (5, 5), and the list comes out from
    // there to the given tile.
    map.DirectionAt(7, 6) = 2;
    map.DirectionAt(7, 7) = 1;
    CPointList nodes;
    map.TracePath(7, 7, nodes);
    EXPECT_EQ(Describe(nodes), "(5,5)(6,5)(7,6)(7,7)");
    // The same list is used again, so this also shows that a trace replaces what was in it.
    map.TracePath(5, 5, nodes);
    EXPECT_EQ(Describe(nodes), "(5,5)");

    const struct {
        const char* name;
        int32_t x;
        int32_t y;
        uint8_t code;
    } broken[] = {
        {"off the map", 40, 7, 0},
        {"a code leading off the map", 0, 3, 3},
        {"a circle", 20, 20, 7},
        {"not a direction", 12, 12, 9},
    };
    // The table gives (20, 20) a code that leads here, and this one leads back. A trace without a
    // check for circles would not end.
    map.DirectionAt(21, 20) = 3; // back to (20, 20)
    for (const auto& row : broken) {
        SCOPED_TRACE(row.name);
        // The first row lies outside the map and has no direction to set. Its code is not used.
        if (map.IsInside(row.x, row.y))
            map.DirectionAt(row.x, row.y) = row.code;
        // A node put in beforehand shows that a failed trace empties the list, so a caller cannot
        // mistake an old path for a new one.
        nodes.PushBack(Node(1, 1));
        map.TracePath(row.x, row.y, nodes);
        EXPECT_TRUE(nodes.Empty());
    }
}

TEST(PathRequest, ClearCorridorZeroesTheDirectionsAroundASectorChain) {
    CTestMap test(160, 160);
    CAIMap& map = test.map;
    for (int32_t y = 0; y < 160; ++y)
        for (int32_t x = 0; x < 160; ++x)
            map.DirectionAt(x, y) = 5;
    // Sectors (2..6, 8..9): columns 0 .. 8 x 6 + 40 - 1 = 87, rows 8 x 8 - 32 = 32 .. 8 x 9 + 40 - 1 = 111.
    map.ClearCorridor(MakeList({{2, 8}, {3, 9}, {6, 9}}));
    // Tiles on the last column and row cleared and one step past each border. The low column is 8
    // x 2 - 32 = -16, cut to 0.
    const struct {
        int32_t x;
        int32_t y;
        uint8_t code;
    } rows[] = {{0, 32, 0}, {87, 111, 0}, {88, 50, 5}, {40, 31, 5}, {40, 112, 5}, {50, 70, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(map.DirectionAt(row.x, row.y), row.code) << row.x << "," << row.y;
    // Clamped to the map at its far side.
    map.ClearCorridor(MakeList({{19, 19}}));
    // For sector 19 the columns run from 8 x 19 - 32 = 120 to 8 x 19 + 40 - 1 = 191, cut to 159.
    // Column 119 is the last one left alone.
    EXPECT_EQ(map.DirectionAt(159, 159), 0);
    EXPECT_EQ(map.DirectionAt(119, 159), 5);
}

// ---- Step annotations ----------------------------------------------------------------------

TEST(PathRequest, AnnotatePathGivesEachStepItsSpeedAndMark) {
    CTestMap test(32, 8);
    CAIMap& map = test.map;
    CTestUnit walker(kUnitClass, 0.5f);
    // A run along row 4; each node is priced by the step onto the next.
    const struct {
        const char* name;
        // The speed follows the tile ahead: 512 is the unit's own pace, reached at a ground speed
        // of 1024, so 1228 gives 1228 x 512 / 1024 = 614 and 512 gives 256.
        int32_t value;  // of the tile stepped onto
        // A rise of 60 is beyond the 41 units the 40-degree table admits on these maps. Such a
        // step is not priced by slope and keeps the plain speed.
        int32_t rise;   // its ground minus the node's
        bool water;     // of the tile stepped onto
        uint16_t speed; // the node's
        int16_t mark;
    } rows[] = {
        {"open and even", kOpen, 0, false, 512, 0},
        {"fast ground", 15, 0, false, 614, 0},      // speed 1228
        {"slow, hard ground", 1, 0, false, 256, 2}, // speed 512, cost 25600
        {"wet", kOpen, 0, true, 512, 1},
        {"uphill", kOpen, 20, false, 0, 0},
        {"downhill", kOpen, -20, false, 0, 0},
        {"too steep", kOpen, 60, false, 512, 0},
    };
    // Points at the middle of the table, at rise 0, so a descent reads it with a negative index,
    // such as slope[-20].
    const int32_t* slope = map.GetSlopeCentre(kUnitClass);
    CPointList nodes;
    // High enough that the descent stays above 0, as the ground is stored unsigned. The run goes
    // from 200 up to 220, back to 200 and ends at 260.
    int32_t ground = 200;
    // One more node than rows, because a row describes the step between two nodes. Tile i carries
    // the values of row i - 1, and the first tile has none.
    for (size_t i = 0; i <= std::size(rows); ++i) {
        const int32_t x = 2 + static_cast<int32_t>(i);
        if (i > 0) {
            const auto& row = rows[i - 1];
            ground += row.rise;
            test.SetValue(x, 4, row.value);
            map.Tile(x, 4).water = row.water ? SAITile::kWaterBit : 0;
        }
        // Also notes the change for the water bit, which was written straight into the tile above.
        test.SetGround(x, 4, ground);
        nodes.PushBack(Node(x, 4));
    }
    nodes.Back().speed = 777;
    map.AnnotatePath(walker.unit, nodes);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        uint16_t speed = row.speed;
        // The expected speed is worked out from the same table: a slope value above 1024 gives
        // less than 512, one below it gives more.
        if (speed == 0) // the slope tables set these
            speed = static_cast<uint16_t>(1024 * 512 / slope[row.rise]);
        EXPECT_EQ(nodes[i].speed, speed);
        // The mark belongs to the step ahead as well. Node 3 gets 1 for the wet tile it steps
        // onto, while node 4, which stands on that tile, gets 0.
        EXPECT_EQ(nodes[i].mark, row.mark);
    }
    EXPECT_LT(nodes[4].speed, 512) << "uphill is slower";
    EXPECT_GT(nodes[5].speed, 512) << "downhill is faster";
    EXPECT_EQ(nodes.Back().speed, 777) << "the last node keeps its speed";
    EXPECT_EQ(nodes.Back().mark, 0) << "and takes its own tile's mark";
}

// ---- A loaded zone with a wall object ------------------------------------------------------

TEST(PathRequest, AWallObjectIsWalkedRoundOffItsClosedTilesInSlicesOf32) {
    // The same request on a loaded map, where the closed tiles come from an object's box and the
    // unit is a member of the object grid.
    STestZone zone;
    zone.terrain.map.sectorsX = 2;
    zone.terrain.map.sectorsY = 2;
    CAIMap map;
    ASSERT_TRUE(zone.BuildAndLoad(map));
    CPlacedObjects placed(map);
    // A box wall from world (31.5, 10) to (32.5, 38), three units high.
    CStone* wall = placed.Stone({32.0f, 24.0f, 0.0f}, {{"body", {-0.5f, -14.0f, 0.0f}, {0.5f, 14.0f, 3.0f}, 0}});
    ASSERT_TRUE(map.GetObjectGrid().Add(wall));
    // Tile (64, 48) holds the wall's middle at world (32, 24). In tiles the box reaches over
    // columns 63 to 65 and rows 20 to 76.
    ASSERT_EQ(WordAt(map, 64, 48), 0u) << "the wall closes its tiles";
    // Has to follow the wall's entry into the grid, or the graph would lead straight through it.
    map.RebuildGraph(0, 16, 0, 16);

    CUnit* walker = placed.Unit({26.0f, 24.0f, 0.0f}, 0.5f);
    walker->passClass = kUnitClass;
    ASSERT_TRUE(map.GetObjectGrid().Add(walker));
    const CVector3 target{38.0f, 24.0f, 0.0f};
    CMovePlan plan;
    ASSERT_TRUE(map.FindPath(*walker, target, plan, kNoLimit, 0.0f));
    ExpectSearchesReset(map);
    EXPECT_TRUE(map.GetObjectGrid().Contains(walker));
    const CPointList whole = WholePath(plan);
    ExpectWalkable(map, whole, kUnitClass);
    EXPECT_TRUE(whole.Front().SameTile(Node(WorldToTile(26.0f), WorldToTile(24.0f))));
    EXPECT_TRUE(whole.Back().SameTile(Node(WorldToTile(38.0f), WorldToTile(24.0f))));
    bool round = false;
    for (const CPathNode& node : whole)
        round = round || (node.x >= 63 && node.x <= 65 && (node.y < 20 || node.y > 76));
    // A path from column 52 to 76 has to cross columns 63 to 65, and the wall's rows are closed
    // there, so the crossing must lie above row 20 or below row 76.
    EXPECT_TRUE(round) << "it crosses the wall's line beyond an end";

    // Slice by slice, as the unit walks it.
    int slices = 1;
    while (!plan.lastSlice && slices < 10) {
        EXPECT_LE(plan.order.nodes.Count(), CAIMap::kSliceNodes);
        const CPathNode& end = plan.order.nodes.Back();
        // This unit is in the object grid, so the grid moves it and its stamp goes along. Writing
        // the position alone would leave the stamp at the old place.
        ASSERT_TRUE(map.GetObjectGrid().Move(walker, {TileCentre(end.x), TileCentre(end.y), 0.0f}));
        ASSERT_TRUE(map.ContinuePath(*walker, plan));
        ++slices;
    }
    EXPECT_LE(plan.order.nodes.Count(), CAIMap::kSliceNodes);
    // Passing an end takes 29 rows out and 29 back, so the path has at least 59 nodes, more than a
    // slice holds.
    EXPECT_GE(slices, 2);
    EXPECT_EQ(plan.order.FloatA(), 2.0f * target.x);
}

TEST(PathRequest, AProbeAnswersAsTheRequestWithItsEndButLeavesTheOrderEmpty) {
    CStaleGraphMap test;
    // A wall the graph does not know (a partial path), and a pocket without a portal.
    test.CloseRect(80, 0, 80, 40);
    // Neither the wall nor this pocket is followed by BuildGraph, so the sector chains still run
    // through both and the walks have to find out.
    test.CloseRect(4, 36, 10, 42);
    for (int32_t y = 38; y <= 40; ++y)
        for (int32_t x = 6; x <= 8; ++x)
            test.SetValue(x, y, kOpen);
    const struct {
        const char* name;
        int32_t fromX;
        int32_t fromY;
        CVector3 target;
        // The row with radius 2 lets the path stop short of its target, so the probe has to agree
        // on an end that was moved.
        float radius;
    } rows[] = {
        {"Local", 20, 20, Centre(30, 25), 0.0f},
        {"LocalStoppingShort", 20, 20, Centre(30, 25), 2.0f},
        {"Long", 20, 20, Centre(70, 10), 0.0f},
        {"PartialAtTheWall", 20, 24, Centre(120, 24), 0.0f},
        {"WithinTheTile", 20, 20, {TileCentre(20) + 0.2f, TileCentre(20), 0.0f}, 0.0f},
        {"WhereTheUnitStands", 20, 20, Centre(20, 20), 0.0f},
        {"OutOfThePocket", 7, 39, Centre(50, 20), 0.0f},
        {"NotANumber", 20, 20, {std::numeric_limits<float>::quiet_NaN(), 5.0f, 0.0f}, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CStandingUnit walker(row.fromX, row.fromY);
        CMovePlan full;
        CMovePlan probe;
        // Both calls start from a fresh plan and the same unit. The request goes first, so
        // anything it left behind in the map would show as a difference in the probe.
        const bool found = test.map.FindPath(walker.unit, row.target, full, kNoLimit, row.radius);
        EXPECT_EQ(test.map.ProbePath(walker.unit, row.target, probe, kNoLimit, row.radius), found);
        ExpectSearchesReset(test.map);
        // Compared for refusals too, as a caller may read the flag without a path. The destination
        // is compared only when there is one.
        EXPECT_EQ(probe.incomplete, full.incomplete);
        EXPECT_EQ(probe.retryB, 0);
        if (found) {
            EXPECT_EQ(probe.finalX, full.finalX);
            EXPECT_EQ(probe.finalY, full.finalY);
        }
        EXPECT_TRUE(probe.order.nodes.Empty()) << "nothing is sliced into the order";
    }
}

TEST(PathRequest, TheSearchCountsTellRequestsFromProbesAndCountTheCellsSettled) {
    CStaleGraphMap test;
    CStandingUnit walker(20, 20);
    const CVector3 local = Centre(30, 25);
    const CVector3 notANumber{std::numeric_limits<float>::quiet_NaN(), 5.0f, 0.0f};
    CMovePlan plan;
    // The counts add up over the life of the map, so they start from 0 here and later figures are
    // taken as differences.
    test.map.ResetSearchCounts();

    ASSERT_TRUE(test.map.FindPath(walker.unit, local, plan, kNoLimit, 0.0f));
    // A copy, so it keeps the state after the request while the map goes on counting.
    const CAIMap::SSearchCounts afterRequest = test.map.GetSearchCounts();
    EXPECT_EQ(afterRequest.requests, 1);
    EXPECT_EQ(afterRequest.probes, 0);
    EXPECT_GT(afterRequest.expansions, 0) << "the window searches settled cells";
    EXPECT_EQ(afterRequest.requestCells, afterRequest.expansions);
    EXPECT_EQ(afterRequest.probeCells, 0);

    ASSERT_TRUE(test.map.ProbePath(walker.unit, local, plan, kNoLimit, 0.0f));
    EXPECT_FALSE(test.map.ProbePath(walker.unit, notANumber, plan, kNoLimit, 0.0f));
    const CAIMap::SSearchCounts afterProbes = test.map.GetSearchCounts();
    EXPECT_EQ(afterProbes.requests, 1);
    EXPECT_EQ(afterProbes.probes, 2) << "a refused probe is still asked";
    EXPECT_GT(afterProbes.expansions, afterRequest.expansions);
    EXPECT_EQ(afterProbes.requestCells, afterRequest.requestCells);
    // Cells settled are booked to whoever asked: the total is the sum of both shares, and the
    // probes' share is what was added since the request.
    EXPECT_EQ(afterProbes.probeCells, afterProbes.expansions - afterRequest.expansions);
}
