// The path search's shortcuts (answers kept across requests while the tiles
// stay, label-only refusals) must not change a single path: a seeded contact
// of two camps ends alike with them off and on, kept answers are dropped by
// every writer of tiles or of the graph, and requests answer alike either way.

#include "ai/PathBudget.h"
#include "ai/AIMap.h"

#include "ai/MovePlan.h"
#include "ai/PointSet.h"
#include "app/GameSettings.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "rules/PerkTable.h"
#include "rules/UnitCommand.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "tests/ai/PathMapFixture.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/SideRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnitStateDigest.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "world/MapObjectRecords.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace pathtest;

namespace {

// The movement class that the graph questions and the walking test unit share. It must not be
// class 0, the one class an empty kind table leaves open, or the area update below would close
// nothing for it.
constexpr int32_t kUnitClass = 3;

// ---- A seeded contact ------------------------------------------------------------------

// Two camps of 50 (town guards against grey wolves) on posts 8 units apart,
// the camps 8 units apart: they see each other at once and fight.
constexpr int kCampUnits = 50;
constexpr int kCampColumns = 8;
constexpr float kPostSpacing = 8.0f;
// Measured from the first column to the last, 7 gaps of 8 units make 56, so the second camp's
// first column lies at 16 + 56 + 8 = 80.
constexpr float kCampWidth = (kCampColumns - 1) * kPostSpacing;
constexpr float kMargin = 16.0f;
constexpr int32_t kContactSectors = 12;
constexpr int kContactTicks = 200;
constexpr int kDigestEvery = 25;

// RunContact counts on this destructor: the world goes down at the end of the inner block, before
// the saved settings are put back.
class CContactWorld : public CWorldServer {
public:
    ~CContactWorld() override { Destroy(); }
};

// Both runs load the same zone, written once on the first call. The folder is declared before the
// zone, so it exists when the zone is written into it and, as statics die in reverse order,
// outlives it.
const SFlatTestZone& ContactZone() {
    static const CTempDir folder;
    static const SFlatTestZone zone = WriteFlatTestZone(folder.Path(), kContactSectors);
    return zone;
}

struct SContactRun {
    std::vector<uint64_t> digests;
    int fighting = 0;
    CAIPathFinder::SKeptHits hits;
};

// Plays the whole contact once. Databases are loaded anew and both random generators seeded with
// the same number on every call, so the shortcut switch is the one input in which two calls
// differ.
SContactRun RunContact(bool shortcuts) {
    GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
    GetPerkTable().LoadFromBytes(BuildDemoPerks());
    GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
    GetItemDatabase().LoadFromBytes(BuildDemoItems());
    // Copied before the test resources are set up and restored after the world is destroyed, so
    // the settings one run works with do not leak into later tests.
    const CGameSettings savedSettings = GetGameSettings();
    UseServerTestResources();
    GetIsaacRandom().InitWithSeed(7);
    CrtRand().Seed(7);

    SContactRun run;
    {
        CContactWorld world;
        world.Create();
        EXPECT_TRUE(LoadFlatTestZone(world.GetAIMap(), ContactZone()));
        world.GetAIMap().SetShortcuts(shortcuts);
        // The shortcuts save search work, and the path budget's work ceiling
        // lets a tick's searches run by the work they did: without the
        // ceiling the two runs can differ only where the answers do.
        world.GetPathBudget() = CPathBudget(CPathBudget::kMinSearches, std::numeric_limits<int64_t>::max());
        // The sides alternate as units are made. For i = 17 the side is 1 and the index 8, which
        // is column 0 of row 1, so the post is x 16 + 64 + 0 = 80, y 16 + 8 = 24.
        for (int i = 0; i < 2 * kCampUnits; ++i) {
            const int side = i % 2;
            const int index = i / 2;
            const float campX = kMargin + (side == 0 ? 0.0f : kCampWidth + kPostSpacing);
            const CVector3 post{campX + static_cast<float>(index % kCampColumns) * kPostSpacing,
                                kMargin + static_cast<float>(index / kCampColumns) * kPostSpacing, 0.0f};
            CMobUnitRecord record;
            FillSideRecord(record, side, post);
            CPointSet& base = record.pointSets[0];
            // Even posts guard and odd ones stand sentry; of the sentries every second one (index
            // 1, 5, 9 and so on) also stays active. The radius of 10 is wider than the post
            // spacing of 8, so neighbouring areas overlap.
            base.type = index % 2 == 0 ? CPointSet::TypeGuard : CPointSet::TypeSentry;
            base.anchor = post;
            base.radius = 10.0f;
            base.reactionSet = 0;
            base.flags = index % 4 == 1 ? CPointSet::kFlagStayActive : 0;
            auto* unit = dynamic_cast<CUnit*>(world.GetObjectByKey(world.CreateMapObject(record)));
            if (!unit) {
                ADD_FAILURE() << "unit " << i << " not made";
                continue;
            }
            unit->SetHostileMask(1u << (1 - side));
            if (CMapObjectServer* server = unit->GetServerSpecific()) {
                // Long enough a fight that nobody falls within the run.
                server->vitals.maxHealth = 30000.0f;
                server->vitals.health = 30000.0f;
                unit->PackVitals();
            }
            if (auto* half = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()))
                half->ai.LoadTemplates(record.pointSets);
        }
        // Ticks count from 1 so that the digests fall after ticks 25, 50 and so on up to 200, the
        // last one on the final state.
        for (int tick = 1; tick <= kContactTicks; ++tick) {
            world.Segment();
            if (tick % kDigestEvery == 0)
                run.digests.push_back(UnitStateDigest(world));
        }
        std::vector<CUnit*> units;
        world.CollectUnits(units);
        for (CUnit* unit : units)
            if (const CUnitServer* half = ToServerHalf(unit->GetUnitSpecific()))
                if (half->currentAction.type == CommandAttack || half->pendingCommand.type == CommandAttack)
                    ++run.fighting;
        run.hits = world.GetAIMap().GetPathFinder().GetKeptHits();
    }
    GetGameSettings() = savedSettings;
    return run;
}

TEST(PathShortcutsTest, ASeededContactEndsAlikeWithShortcutsOffAndOn) {
    const SContactRun off = RunContact(false);
    const SContactRun on = RunContact(true);
    ASSERT_EQ(off.digests.size(), static_cast<size_t>(kContactTicks / kDigestEvery));
    // More than 50 of 100 attackers cannot all come from one camp, so both sides are fighting.
    EXPECT_GT(off.fighting, kCampUnits) << "the camps must be fighting";
    EXPECT_EQ(off.hits.portals + off.hits.chains + off.hits.reaches, 0u) << "off keeps nothing";
    // Without hits in the second run the equal digests would prove nothing. Chain hits are not
    // demanded here; the writer cases below ask for them.
    EXPECT_GT(on.hits.portals, 0u) << "the shortcuts must have been taken";
    EXPECT_GT(on.hits.reaches, 0u);
    for (size_t i = 0; i < off.digests.size(); ++i)
        EXPECT_EQ(on.digests[i], off.digests[i]) << "after tick " << (i + 1) * kDigestEvery;
    EXPECT_EQ(on.fighting, off.fighting);
}

// ---- Kept answers and the writers of tiles and graph ------------------------------------

// Everything the sector graph answers about two tiles A and B: portal costs
// both ways, A's region, the chain A to B, whether B reaches A's region and
// the marks that question leaves.
std::vector<int64_t> GraphAnswers(CAIMap& map) {
    // A and B stand on either side of the wall on column 32 that BuildWalledGraph puts up, and
    // both above its gap, so the chain between them has to go round the foot.
    constexpr int32_t ax = 20;
    constexpr int32_t ay = 20;
    constexpr int32_t bx = 44;
    constexpr int32_t by = 30;
    CAIPathFinder& finder = map.GetPathFinder();
    std::vector<int64_t> answers;
    std::vector<CAIPathFinder::SPortalCost> list;
    for (const int32_t mode : {CAISearchGrid::ModeForward, CAISearchGrid::ModeReverse}) {
        finder.CollectPortalCosts(kUnitClass, mode, ax, ay, list);
        for (const CAIPathFinder::SPortalCost& portal : list)
            answers.insert(answers.end(), {portal.x, portal.y, portal.cost});
        // -1 closes each mode's list; an entry that moved from one mode to the other would
        // otherwise leave the same sequence of numbers.
        answers.push_back(-1);
    }
    const int32_t region = finder.GetRegionAt(kUnitClass, ax, ay);
    answers.push_back(region);
    CPointList chain;
    answers.push_back(finder.Search(kUnitClass, ax, ay, bx, by, chain, {}) ? 1 : 0);
    for (const CPathNode& sector : chain)
        answers.insert(answers.end(), {sector.x, sector.y});
    // Wipes the marks left by earlier questions, so those found afterwards come from
    // CanReachRegion alone.
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetWidth(); ++x)
            map.DirectionAt(x, y) = 0;
    answers.push_back(finder.CanReachRegion(kUnitClass, bx, by, region) ? 1 : 0);
    // The marks are part of the answer: a kept reply has to put back the same marks on the same
    // tiles, not just the same yes or no.
    for (int32_t y = 0; y < map.GetHeight(); ++y)
        for (int32_t x = 0; x < map.GetWidth(); ++x)
            if (map.DirectionAt(x, y) != 0)
                answers.insert(answers.end(), {x, y, map.DirectionAt(x, y)});
    return answers;
}

// Asks the same questions with the shortcuts off and leaves them on again. The caller must take
// the answers it wants to check first, while they may still come from what was kept.
std::vector<int64_t> FreshAnswers(CAIMap& map) {
    map.SetShortcuts(false);
    std::vector<int64_t> fresh = GraphAnswers(map);
    map.SetShortcuts(true);
    return fresh;
}

struct SWriterCase {
    const char* name;
    std::function<void(CTestMap&)> write;
};

// Graph of the whole 64 x 64 map with a wall between A and B, gapped at its foot.
void BuildWalledGraph(CTestMap& test) {
    // Rows 0 to 55 of column 32 are closed and rows 56 to 63 stay open. The tiles are written
    // directly, so the graph is rebuilt afterwards, in 8 by 8 sectors of 8 tiles each.
    for (int32_t y = 0; y < 56; ++y)
        test.map.Tile(32, y).passability = 0;
    test.map.RebuildGraph(0, 8, 0, 8);
}

TEST(PathShortcutsTest, EveryWriterOfTilesOrGraphDropsTheKeptAnswers) {
    const std::vector<SWriterCase> cases = {
        {"area update (a tile's kind closes it)",
         [](CTestMap& test) {
             // The kinds of an empty table close every class but 0.
             test.map.UpdateArea(24, 40, 16, 40);
         }},
        {"platform raises the ground",
         [](CTestMap& test) {
             // The raised strip covers columns 21 to 25 and rows 10 to 29, right beside A at (20,
             // 20), so the way east from A runs into it.
             CFootprintList tops;
             for (int32_t y = 10; y < 30; ++y)
                 for (int32_t x = 21; x < 26; ++x)
                     tops.Append({x, y, 0, 30, 0, 0, -1});
             ASSERT_TRUE(test.map.ApplyPlatformList(tops, false));
         }},
        {"graph rebuilt after tiles were written",
         [](CTestMap& test) {
             // This row cuts the map in two between A on row 20 and B on row 30; the gap at rows
             // 56 to 63 lies on B's side and no longer helps.
             for (int32_t x = 0; x < 64; ++x)
                 test.map.Tile(x, 26).passability = 0;
             test.map.RebuildGraph(0, 8, 0, 8);
         }},
        {"graph read from a stream",
         [](CTestMap& test) {
             // The second map has no wall, so its graph differs from the one it replaces. The
             // stream is rewound because writing leaves it at its end.
             CTestMap other(64, 64);
             other.map.RebuildGraph(0, 8, 0, 8);
             CMemoryStream stream;
             other.map.GetPathFinder().Write(stream);
             stream.Seek(0);
             ASSERT_TRUE(test.map.GetPathFinder().Read(stream));
         }},
        {"slope tables of another height scale",
         [](CTestMap& test) {
             for (int32_t y = 0; y < 64; ++y)
                 for (int32_t x = 0; x < 64; ++x)
                     test.map.Tile(x, y).ground = static_cast<uint16_t>(x * 12);
             test.map.NoteTilesChanged();
             (void)GraphAnswers(test.map);
             // The questions asked just before fill the kept answers again after NoteTilesChanged,
             // so there is something for the new slope tables to drop.
             test.map.BuildSlopeTables(kHeightScale * 4.0f);
         }},
        {"map sized anew",
         [](CTestMap& test) {
             test.map.SetSize(64, 64);
             test.map.SetupPathFinders();
         }},
    };
    for (const SWriterCase& row : cases) {
        SCOPED_TRACE(row.name);
        CTestMap test(64, 64);
        BuildWalledGraph(test);
        ASSERT_TRUE(test.map.AreShortcutsOn()) << "on unless switched off";
        // The first call does the searching and fills the kept answers, the second should be
        // served from them, and the hit counts read after it show whether it was.
        const std::vector<int64_t> before = GraphAnswers(test.map);
        ASSERT_EQ(GraphAnswers(test.map), before) << "kept answers repeat the searched ones";
        const CAIPathFinder::SKeptHits hits = test.map.GetPathFinder().GetKeptHits();
        EXPECT_GT(hits.portals, 0u);
        EXPECT_GT(hits.chains, 0u);
        EXPECT_GT(hits.reaches, 0u);

        const uint64_t epoch = test.map.GetTileEpoch();
        row.write(test);
        EXPECT_NE(test.map.GetTileEpoch(), epoch);
        const std::vector<int64_t> after = GraphAnswers(test.map);
        EXPECT_EQ(after, FreshAnswers(test.map));
        EXPECT_NE(after, before) << "the writer must change an answer for the case to show anything";
    }
}

// ---- Requests answer alike -------------------------------------------------------------

// A 96 x 96 map: a wall along column 40 from the top to row 80 (the way
// round it runs below), and a unit's tile (74, 14) closed in on all sides.
class CShortcutMap : public CTestMap {
public:
    CShortcutMap() : CTestMap(96, 96) {
        for (int32_t y = 0; y <= 80; ++y)
            SetValue(40, y, 0);
        // Closes the eight tiles round (74, 14) and leaves the middle open, so a unit there stands
        // on passable ground but has no way out. The graph is built after both obstacles.
        for (int32_t y = 13; y <= 15; ++y)
            for (int32_t x = 73; x <= 75; ++x)
                if (x != 74 || y != 14)
                    SetValue(x, y, 0);
        map.RebuildGraph(0, 12, 0, 12);
    }
};

// Equality is exact, floats included: a shortcut that moves the end point by a rounding step
// counts as a different answer.
struct SRequestAnswer {
    bool found = false;
    float finalX = 0.0f;
    float finalY = 0.0f;
    uint8_t incomplete = 0;
    std::vector<int32_t> nodes;
    bool operator==(const SRequestAnswer&) const = default;
};

// Copies the plan out whether or not a path was found, so a refused request has to leave the same
// end point, incomplete mark and nodes as well.
SRequestAnswer Ask(CAIMap& map, CUnit& unit, const CVector3& target, float maxLength, float radius, bool probe) {
    CMovePlan plan;
    SRequestAnswer answer;
    answer.found = probe ? map.ProbePath(unit, target, plan, maxLength, radius)
                         : map.FindPath(unit, target, plan, maxLength, radius);
    answer.finalX = plan.finalX;
    answer.finalY = plan.finalY;
    answer.incomplete = plan.incomplete;
    CMoveOrder walk;
    plan.CopyTo(walk);
    for (const CPathNode& node : walk.nodes)
        answer.nodes.insert(answer.nodes.end(), {node.x, node.y});
    return answer;
}

TEST(PathShortcutsTest, RequestsAnswerAlikeWithShortcutsOffAndOn) {
    // Found: 1 yes, 0 no, -1 either (only the agreement is checked).
    const struct {
        const char* name;
        int32_t fromX, fromY, toX, toY;
        float maxLength, radius;
        int found;
    } cases[] = {
        {"near, same side", 10, 10, 20, 14, 1000.0f, 0.0f, 1},
        {"far, round the wall", 10, 10, 60, 20, 1000.0f, 1.0f, -1},
        {"far, round the wall, too short a limit", 10, 10, 60, 20, 20.0f, 1.0f, -1},
        {"far, from a closed-in tile", 74, 14, 10, 10, 1000.0f, 0.0f, 0},
        {"far, toward a closed-in tile", 10, 60, 74, 14, 1000.0f, 0.0f, -1},
        {"far along the open foot", 5, 90, 90, 90, 1000.0f, 2.0f, 1},
    };
    CShortcutMap test;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        CTestUnit walker(kUnitClass, 0.5f);
        walker.unit.key = 7;
        walker.unit.localPosition = {TileCentre(row.fromX), TileCentre(row.fromY), 0.0f};
        walker.unit.worldPosition = walker.unit.localPosition;
        const CVector3 target{TileCentre(row.toX), TileCentre(row.toY), 0.0f};
        for (const bool probe : {true, false}) {
            SCOPED_TRACE(probe ? "probe" : "find");
            test.map.SetShortcuts(false);
            const SRequestAnswer fresh = Ask(test.map, walker.unit, target, row.maxLength, row.radius, probe);
            test.map.SetShortcuts(true);
            // Rows marked -1 skip this check but still have to agree below.
            if (row.found >= 0) {
                EXPECT_EQ(fresh.found, row.found == 1);
            }
            // Twice: the second asks the kept answers of the first.
            EXPECT_EQ(Ask(test.map, walker.unit, target, row.maxLength, row.radius, probe), fresh);
            EXPECT_EQ(Ask(test.map, walker.unit, target, row.maxLength, row.radius, probe), fresh);
        }
    }
}

} // namespace
