/*
 * Shapes small tile maps, builds the sector graph from them, and checks its links, portals and
 * region labels before running searches over it. Tile edits reach the graph only through a
 * rebuild, so tests close tiles first and rebuild after, except where they probe queries that read
 * the tiles directly. Graph streams serve two ends: a byte image for comparing whole graphs, and a
 * way to plant link values that no map would give. The front tests drive the search's open lists
 * by hand, in the order Reset, Begin, Seed, FindBest, Expand.
 */
#include "ai/PathFinder.h"

#include "ai/AIMap.h"
#include "ai/PathNode.h"
#include "net/MemoryStream.h"
#include "tests/ai/PathMapFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace pathtest;

namespace {

using SSector = CAIPathFinder::SSector;

// The stream image stands for the whole graph, so tests can compare two graphs, or one before and
// after a call, in a single step. The bytes are copied out because the stream's buffer ends with
// this function.
std::vector<uint8_t> Bytes(const CAIPathFinder& finder) {
    CMemoryStream stream;
    finder.Write(stream);
    const uint8_t* data = stream.GetBuffer();
    return std::vector<uint8_t>(data, data + stream.GetLength());
}

CMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
    CMemoryStream stream;
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the position at the end, so without the rewind a reader would find nothing to
    // read.
    stream.Seek(0);
    return stream;
}

// A graph stream written field by field: every link -1, portals (3, 3),
// labels 0, with single links set per class.
class CGraphBytes {
public:
    // One link for each class, sector and direction, all absent (-1) until SetLink is called.
    CGraphBytes(int32_t sectorColumns, int32_t sectorRows) : columns(sectorColumns), rows(sectorRows) {
        const size_t count = static_cast<size_t>(columns * rows);
        links.assign(kPassClassCount * count * 8, -1);
    }
    // Directions run from 1 to 8 but are stored from 0, hence direction - 1. On a 2 x 1 grid,
    // class 2, sector (1, 0), direction 3 lands at ((2 * 1 + 0) * 2 + 1) * 8 + 2 = 42. No bounds
    // are checked.
    void SetLink(int32_t passClass, int32_t sx, int32_t sy, int32_t direction, int16_t cost) {
        links[((static_cast<size_t>(passClass) * rows + sy) * columns + sx) * 8 + (direction - 1)] = cost;
    }
    // The layout is the two sizes, then for each class and each sector row: the links of the whole
    // row, its portals, its labels. That is 16 + 1 + 2 = 19 bytes a sector, grouped by row and not
    // sector by sector.
    std::vector<uint8_t> Build() const {
        CMemoryStream stream;
        stream.WriteInt32(columns);
        stream.WriteInt32(rows);
        for (int32_t n = 0; n < kPassClassCount; ++n)
            for (int32_t sy = 0; sy < rows; ++sy) {
                // The cast keeps the bit pattern, so -1 is written as 0xFFFF and reads back as -1
                // when taken as a signed 16-bit value.
                for (int32_t sx = 0; sx < columns; ++sx)
                    for (int32_t d = 0; d < 8; ++d)
                        stream.WriteUInt16(static_cast<uint16_t>(
                            links[((static_cast<size_t>(n) * rows + sy) * columns + sx) * 8 + static_cast<size_t>(d)]));
                for (int32_t sx = 0; sx < columns; ++sx)
                    stream.WriteUInt8(0x33);
                for (int32_t sx = 0; sx < columns; ++sx)
                    stream.WriteUInt16(0);
            }
        const uint8_t* data = stream.GetBuffer();
        return std::vector<uint8_t>(data, data + stream.GetLength());
    }

private:
    int32_t columns;
    int32_t rows;
    std::vector<int16_t> links;
};

// Diagonal steps count as neighbours; a tile is not its own neighbour, so a path that repeats a
// sector fails.
bool AreNeighbours(const CPathNode& a, const CPathNode& b) {
    return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1 && !a.SameTile(b);
}

// The sectors of a path are neighbours linked for the class, in order.
void ExpectLinkedChain(const CAIPathFinder& finder, int32_t passClass, const CPointList& path) {
    for (size_t i = 1; i < path.Count(); ++i) {
        // Stops here on a jump, since the direction code below is only asked for a step of one.
        // ASSERT leaves just this helper; the calling test runs on. Paths of no or one sector pass
        // without a check.
        ASSERT_TRUE(AreNeighbours(path[i - 1], path[i])) << Describe(path);
        const int32_t d = Direction::CodeOf(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
        EXPECT_GE(finder.GetLink(passClass, path[i - 1].x, path[i - 1].y, d), 0) << Describe(path);
    }
}

// A 96 x 96 map (12 x 12 sectors) split by a wall at x = 48 with a gap at
// rows 20..23.
class CWalledMap : public ::testing::Test {
protected:
    // CloseRect takes both corners as inside, so closing 0..19 and 24..95 leaves rows 20..23 open.
    // The wall stands on the first tile column of sector column 6, and the gap lies in sector row
    // 2. The tiles are closed before the rebuild, which reads them.
    CWalledMap() {
        test.CloseRect(48, 0, 48, 19);
        test.CloseRect(48, 24, 48, 95);
        finder().Rebuild(0, 12, 0, 12);
    }
    CAIPathFinder& finder() { return test.map.GetPathFinder(); }

    CTestMap test{96, 96};
};

} // namespace

// ---- Building ------------------------------------------------------------------------

TEST(PathFinder, SetupSizesTheGraphToTheMapsSectors) {
    CTestMap test(64, 128);
    const CAIPathFinder& finder = test.map.GetPathFinder();
    EXPECT_EQ(finder.GetColumns(), 8);
    EXPECT_EQ(finder.GetRows(), 16);
    // Grid 0 starts out searching forward and grid 1 in reverse.
    EXPECT_EQ(test.map.GetSearchGrid(0).GetMode(), CAISearchGrid::ModeForward);
    EXPECT_EQ(test.map.GetSearchGrid(1).GetMode(), CAISearchGrid::ModeReverse);
    // Setup only sizes the graph: until a rebuild, links are -1 and labels are 0.
    EXPECT_EQ(finder.GetLink(3, 2, 2, 1), -1);
    EXPECT_EQ(finder.GetRegion(3, 2, 2), 0);
}

TEST(PathFinder, OpenGroundLinksCountEightATile) {
    CTestMap test(64, 64);
    test.map.RebuildGraph(0, 8, 0, 8);
    const CAIPathFinder& finder = test.map.GetPathFinder();
    for (int32_t n = 0; n < kPassClassCount; ++n) {
        // Sector (3, 3) is away from the edges, so all eight neighbours exist and each direction
        // must have a link.
        EXPECT_EQ(finder.GetPortal(n, 3, 3), 0x33) << n;
        // The diagonal sum is 8 * 1448 = 11584, and 11584 / 128 = 90.5 is cut to 90. The straight
        // one divides evenly: 8192 / 128 = 64.
        for (int32_t d = 1; d <= 8; ++d)
            // 8 straight tiles of 1024, or 8 diagonal ones of 1448, / 128.
            EXPECT_EQ(finder.GetLink(n, 3, 3, d), Direction::IsDiagonal(d) ? 90 : 64) << n << " " << d;
        // Opposite corners share label 1: open ground is one region and numbering begins at 1,
        // which leaves 0 for sectors without a label.
        EXPECT_EQ(finder.GetRegion(n, 0, 0), 1);
        EXPECT_EQ(finder.GetRegion(n, 7, 7), 1);
    }
    // Nothing links out of the grid.
    for (int32_t d : {2, 3, 4})
        EXPECT_EQ(finder.GetLink(3, 0, 4, d), -1) << d;
    for (int32_t d : {4, 5, 6})
        EXPECT_EQ(finder.GetLink(3, 4, 7, d), -1) << d;
}

TEST(PathFinder, AClosedSectorKeepsItsDefaultPortalAndStandsAlone) {
    CTestMap test(64, 64);
    for (int32_t y = 32; y < 40; ++y)
        for (int32_t x = 32; x < 40; ++x)
            test.SetClassValue(x, y, 5, 0);
    test.map.RebuildGraph(0, 8, 0, 8);
    const CAIPathFinder& finder = test.map.GetPathFinder();
    // The portal reads as (3, 3) although the class can't stand there, so a portal value alone
    // doesn't show that a sector can be entered. The links do.
    EXPECT_EQ(finder.GetPortal(5, 4, 4), 0x33);
    for (int32_t d = 1; d <= 8; ++d) {
        EXPECT_EQ(finder.GetLink(5, 4, 4, d), -1) << d;
        // Looks from the neighbour back at the closed sector: the link must be missing on both
        // sides.
        EXPECT_EQ(finder.GetLink(5, 4 + Direction::kDx[d], 4 + Direction::kDy[d], Direction::Opposite(d)), -1) << d;
        EXPECT_EQ(finder.GetLink(3, 4, 4, d), Direction::IsDiagonal(d) ? 90 : 64) << "other classes keep " << d;
    }
    EXPECT_NE(finder.GetRegion(5, 4, 4), finder.GetRegion(5, 3, 3));
    // These two touch the closed sector at opposite corners and stay in one region, because the
    // ground around it still connects them.
    EXPECT_EQ(finder.GetRegion(5, 3, 3), finder.GetRegion(5, 5, 5));
}

TEST(PathFinder, FinishLinksMakesEveryLinkTheCheaperOfBothWays) {
    const struct {
        const char* name;
        int16_t east;
        int16_t west;
        int16_t both;
    } rows[] = {
        {"OneWayOnly", 12, -1, -1},
        {"OtherWayOnly", -1, 12, -1},
        {"Cheaper", 12, 20, 12},
        {"Equal", 7, 7, 7},
    };
    for (const auto& row : rows) {
        // 16 x 8 tiles make 2 x 1 sectors, the size of the stream below. Read refuses a graph
        // whose size differs from the map's.
        CTestMap test(16, 8);
        CGraphBytes bytes(2, 1);
        // Direction 7 is east and 3 is west, so this link and the next are the two ways across the
        // same border. The stream is used because it can hold different costs for them.
        bytes.SetLink(2, 0, 0, 7, row.east);
        bytes.SetLink(2, 1, 0, 3, row.west);
        bytes.SetLink(2, 0, 0, 3, 5); // out of the grid
        CMemoryStream stream = StreamOf(bytes.Build());
        CAIPathFinder& finder = test.map.GetPathFinder();
        ASSERT_TRUE(finder.Read(stream)) << row.name;
        finder.FinishLinks();
        // A missing way counts as the lower value: 12 and -1 give -1, so a link survives only if
        // both ways have one. With 12 and 20, both become 12.
        EXPECT_EQ(finder.GetLink(2, 0, 0, 7), row.both) << row.name;
        EXPECT_EQ(finder.GetLink(2, 1, 0, 3), row.both) << row.name;
        // The link of cost 5 leads west out of column 0 and has no partner, so it is removed.
        EXPECT_EQ(finder.GetLink(2, 0, 0, 3), -1) << row.name;
    }
}

// ---- Stream ----------------------------------------------------------------------------

TEST(PathFinder, GraphStreamRoundTrips) {
    CTestMap test(64, 64);
    test.CloseRect(20, 0, 20, 50);
    test.CloseRect(40, 30, 63, 31);
    for (int32_t y = 0; y < 64; ++y)
        test.SetClassValue(44, y, 6, 0);
    test.map.RebuildGraph(0, 8, 0, 8);
    const std::vector<uint8_t> written = Bytes(test.map.GetPathFinder());
    // The header takes 8 bytes, then 8 classes of 64 sectors at 19 bytes each: 8 + 9728 = 9736.
    ASSERT_EQ(written.size(), 8u + 8u * 8u * 8u * 19u);

    // This map has no walls and was not rebuilt, so whatever matches below came from the stream.
    CTestMap other(64, 64);
    CMemoryStream stream = StreamOf(written);
    CAIPathFinder& finder = other.map.GetPathFinder();
    ASSERT_TRUE(finder.Read(stream));
    const CAIPathFinder& original = test.map.GetPathFinder();
    for (int32_t n = 0; n < kPassClassCount; ++n)
        for (int32_t sy = 0; sy < 8; ++sy)
            for (int32_t sx = 0; sx < 8; ++sx) {
                EXPECT_EQ(finder.GetPortal(n, sx, sy), original.GetPortal(n, sx, sy));
                EXPECT_EQ(finder.GetRegion(n, sx, sy), original.GetRegion(n, sx, sy));
                for (int32_t d = 1; d <= 8; ++d)
                    EXPECT_EQ(finder.GetLink(n, sx, sy, d), original.GetLink(n, sx, sy, d));
            }
    EXPECT_EQ(Bytes(finder), written);
    EXPECT_NE(original.GetRegion(6, 7, 7), original.GetRegion(6, 0, 0)) << "a wall of class 6 makes two regions";
}

// The largest zone the terrain map admits (64 sectors of 64 tiles a side)
// has a graph of 512 x 512 sectors: what Write makes of it, Read takes back.
TEST(PathFinder, TheGraphOfTheLargestZoneReadsBackWhole) {
    constexpr int32_t kTiles = kMaxZoneSectors * kAITilesPerTerrainSector;
    // 64 * 64 = 4096 tiles a side, and 4096 / 8 - 1 = 511 is the last sector index.
    constexpr int32_t kLast = kTiles / CAIPathFinder::kSectorSize - 1;
    CAIMap map;
    map.SetSize(kTiles, kTiles);
    // Set up but not rebuilt: the graph holds defaults, and the markers patched into its last row
    // are what prove that the end of the stream arrives.
    CAIPathFinder written;
    written.SetupForMap(map);
    ASSERT_EQ(written.GetColumns(), kLast + 1);
    ASSERT_EQ(written.GetRows(), kLast + 1);
    std::vector<uint8_t> bytes = Bytes(written);
    // Class 7's last sector row ends the stream: links, portals, labels.
    const size_t lastRow = bytes.size() - static_cast<size_t>(kLast + 1) * 19u;
    // The last sector comes after 511 others of 16 link bytes each, and direction 8 is the eighth
    // 2-byte link in it, at offset 14.
    const size_t lastLink = lastRow + static_cast<size_t>(kLast) * 16u + 14u; // direction 8 of the last sector
    // The low byte goes first, so 0x34 followed by 0x12 reads as 0x1234.
    bytes[lastLink] = 0x34;
    bytes[lastLink + 1] = 0x12;
    // The row's portals follow its 512 * 16 link bytes, one byte a sector.
    bytes[lastRow + static_cast<size_t>(kLast + 1) * 16u + kLast] = 0x57;
    // The last two bytes are the final label. Only its low byte is set; the high one stays 0,
    // giving 0x21.
    bytes[bytes.size() - 2] = 0x21;

    CAIPathFinder read;
    read.SetupForMap(map);
    CMemoryStream stream = StreamOf(bytes);
    ASSERT_TRUE(read.Read(stream));
    EXPECT_EQ(read.GetLink(7, kLast, kLast, 8), 0x1234);
    EXPECT_EQ(read.GetPortal(7, kLast, kLast), 0x57);
    EXPECT_EQ(read.GetRegion(7, kLast, kLast), 0x21);
    EXPECT_EQ(read.GetLink(0, 0, 0, 1), CAIPathFinder::kNoLink);
    EXPECT_TRUE(Bytes(read) == bytes);
}

TEST(PathFinder, DamagedOrForeignStreamsAreRefusedLeavingTheGraphAlone) {
    CTestMap source(64, 64);
    source.CloseRect(20, 0, 20, 63);
    source.map.RebuildGraph(0, 8, 0, 8);
    const std::vector<uint8_t> good = Bytes(source.map.GetPathFinder());
    // Patches a copy of the good stream: offset 0 holds the columns and offset 4 the rows. The
    // good bytes stay as they are for the other rows.
    auto withInt = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    // The rows cover streams cut short, sizes out of range, and sizes that are valid but not this
    // map's 8 x 8. In OneByteShort only the last label is incomplete, yet nothing of the stream
    // may show in the graph.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"Empty", {}},
        {"HeaderOnly", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"OneByteShort", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"ColumnsZero", withInt(0, 0)},
        {"ColumnsNegative", withInt(0, -8)},
        {"ColumnsBeyondTheLargestZone", withInt(0, CAIPathFinder::kMaxSectors + 1)},
        {"RowsZero", withInt(4, 0)},
        {"RowsBeyondTheLargestZone", withInt(4, CAIPathFinder::kMaxSectors + 1)},
        {"MadeForANarrowerMap", withInt(0, 7)},
        {"MadeForATallerMap", withInt(4, 9)},
    };
    CTestMap test(64, 64);
    test.map.RebuildGraph(0, 8, 0, 8);
    CAIPathFinder& finder = test.map.GetPathFinder();
    const std::vector<uint8_t> before = Bytes(finder);
    // The two graphs must differ, or a stream wrongly taken in would leave no trace in the
    // comparisons below.
    ASSERT_NE(before, good);
    for (const auto& row : rows) {
        CMemoryStream stream = StreamOf(row.bytes);
        EXPECT_FALSE(finder.Read(stream)) << row.name;
        EXPECT_EQ(Bytes(finder), before) << row.name;
    }
    // The map it was made for takes it, even with bytes following it.
    std::vector<uint8_t> longer = good;
    longer.push_back(0xAB);
    CMemoryStream stream = StreamOf(longer);
    EXPECT_TRUE(finder.Read(stream));
    EXPECT_EQ(Bytes(finder), good);
}

// ---- Fronts ----------------------------------------------------------------------------

TEST(PathFront, EqualCostsExpandTheNewestFirstAndTheLowerListOnATie) {
    // With no links at all, nothing but the two seeds can be expanded, so the result depends only
    // on how ties are broken.
    const std::vector<int16_t> noLinks(16 * 2 * 8, -1);
    const struct {
        const char* name;
        int32_t firstX, firstY, secondX, secondY;
        int32_t expectX, expectY;
    } rows[] = {
        {"SameListNewestFirst", 1, 0, 1, 1, 1, 1},
        {"SameListAcrossColumns", 9, 1, 1, 0, 1, 0},
        {"LowerListWins", 2, 0, 1, 1, 1, 1},
        {"LowerListWinsWhenSeededFirst", 1, 1, 2, 0, 1, 1},
    };
    // The rows show that columns 1 and 9 share a list while column 2 has a higher one. Within a
    // list the later seed wins; between lists the lower wins, whichever was seeded first.
    for (const auto& row : rows) {
        CAIPathFront front;
        front.Reset(16, 2);
        front.Begin(noLinks.data());
        front.Seed(row.firstX, row.firstY, 5);
        front.Seed(row.secondX, row.secondY, 5);
        // Called once after seeding to find where expansion begins. Later Expand calls follow on
        // without it, as the next test shows.
        front.FindBest();
        // Expand closes the best open node and returns its index, or -1 when none is open.
        const int32_t index = front.Expand();
        ASSERT_GE(index, 0) << row.name;
        EXPECT_EQ(front.Node(index).x, row.expectX) << row.name;
        EXPECT_EQ(front.Node(index).y, row.expectY) << row.name;
        EXPECT_TRUE(front.Node(index).closed) << row.name;
    }
}

TEST(PathFront, ExcludedNodesAreNeverReachedAndResetRestoresThem) {
    std::vector<int16_t> links(4 * 1 * 8, -1);
    links[0 * 8 + 6] = 3; // (0, 0) east
    links[1 * 8 + 6] = 3; // (1, 0) east
    CAIPathFront front;
    front.Reset(4, 1);
    front.Begin(links.data());
    // Excluding comes before seeding, so the seed on (1, 0) below has no effect.
    front.Exclude(1, 0);
    front.Seed(0, 0, 0);
    front.Seed(1, 0, 0);
    front.FindBest();
    // Index 0 is (0, 0). Its one link leads to the excluded (1, 0), so (2, 0) stays out of reach
    // too, though (1, 0) has a link to it.
    EXPECT_EQ(front.Expand(), 0);
    EXPECT_EQ(front.Expand(), -1) << "the excluded neighbour neither seeded nor reached";
    EXPECT_EQ(front.Node(1).cost, CAIPathFront::kExcluded);
    // The same front is used again here, so Reset must clear the exclusion, the costs and the
    // closed marks of the run before.
    front.Reset(4, 1);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(front.Node(i).cost, CAIPathFront::kUnreached);
        EXPECT_FALSE(front.Node(i).closed);
    }
    EXPECT_FALSE(front.IsActive());
}

// ---- Searches ------------------------------------------------------------------------------

TEST_F(CWalledMap, SearchFindsTheChainThroughTheGap) {
    CPointList path;
    // Start and goal are given in tiles while the path comes back in sectors: (10, 60) is in
    // sector (1, 7) and (80, 60) in (10, 7).
    ASSERT_TRUE(finder().Search(3, 10, 60, 80, 60, path, {}));
    ExpectLinkedChain(finder(), 3, path);
    // The path may begin or end one sector off, because neighbouring portals within reach can
    // serve as its ends.
    EXPECT_LE(std::abs(path.Front().x - 1), 1) << Describe(path);
    EXPECT_LE(std::abs(path.Front().y - 7), 1) << Describe(path);
    EXPECT_LE(std::abs(path.Back().x - 10), 1) << Describe(path);
    EXPECT_LE(std::abs(path.Back().y - 7), 1) << Describe(path);
    bool throughGap = false;
    for (const CPathNode& sector : path)
        throughGap = throughGap || ((sector.x == 5 || sector.x == 6) && sector.y <= 3);
    EXPECT_TRUE(throughGap) << Describe(path);
    // Without this check, two sectors that both had no label would pass as one region.
    EXPECT_NE(finder().GetRegion(3, 1, 7), 0);
    EXPECT_EQ(finder().GetRegion(3, 1, 7), finder().GetRegion(3, 10, 7));
}

TEST_F(CWalledMap, ExcludedSectorsSteerOrStopTheSearch) {
    std::vector<SSector> lowerColumn;
    std::vector<SSector> wholeColumn;
    // Column 6 is barred from row 5 down, which leaves the gap in row 2 open, or along its whole
    // length. Since paths move between neighbouring sectors, none can get east without stepping on
    // column 6.
    for (int32_t sy = 0; sy < 12; ++sy) {
        wholeColumn.push_back({6, sy});
        if (sy >= 5)
            lowerColumn.push_back({6, sy});
    }
    CPointList path;
    EXPECT_TRUE(finder().Search(3, 10, 60, 80, 60, path, lowerColumn));
    for (const CPathNode& sector : path)
        EXPECT_FALSE(sector.x == 6 && sector.y >= 5) << Describe(path);
    EXPECT_FALSE(finder().Search(3, 10, 60, 80, 60, path, wholeColumn));
    // The path still held the result of the successful search; a failed one must empty it.
    EXPECT_TRUE(path.Empty());
}

TEST_F(CWalledMap, ClosingTheGapSplitsTheRegionsAndFailsTheSearch) {
    test.CloseRect(48, 20, 48, 23);
    // The end bounds are exclusive: columns 4..7 and rows 1..3, which is the gap's sector and its
    // neighbours. The sectors compared next lie outside that range, so labels have to be renewed
    // beyond the rebuilt part.
    finder().Rebuild(4, 8, 1, 4);
    EXPECT_NE(finder().GetRegion(3, 1, 7), finder().GetRegion(3, 10, 7));
    CPointList path;
    // A leftover entry, to show that failure clears the caller's list.
    path.PushBack(Node(0, 0));
    EXPECT_FALSE(finder().Search(3, 10, 60, 80, 60, path, {}));
    EXPECT_TRUE(path.Empty());
    EXPECT_TRUE(finder().Search(3, 10, 60, 40, 10, path, {})) << "the same side still connects";
}

TEST_F(CWalledMap, StartAndGoalInOneSectorGiveAtLeastThatSector) {
    CPointList path;
    // Both tiles are in sector (2, 2). The exact path is left open; it has to be linked and stay
    // within one sector of there.
    ASSERT_TRUE(finder().Search(3, 20, 20, 21, 22, path, {}));
    ASSERT_FALSE(path.Empty());
    ExpectLinkedChain(finder(), 3, path);
    for (const CPathNode& sector : path) {
        EXPECT_LE(std::abs(sector.x - 2), 1) << Describe(path);
        EXPECT_LE(std::abs(sector.y - 2), 1) << Describe(path);
    }
}

TEST(PathFinder, SearchWithinAnEnclosedSectorFindsThatSector) {
    // A fence just outside sector (3, 3): both fronts seed only its portal,
    // close it at once and have nothing left to open.
    CTestMap test(64, 64);
    // Sector (3, 3) covers tiles 24..31, so closing lines at 23 and 32 shuts it in without taking
    // any of its own tiles.
    test.CloseRect(23, 23, 32, 23);
    test.CloseRect(23, 32, 32, 32);
    test.CloseRect(23, 23, 23, 32);
    test.CloseRect(32, 23, 32, 32);
    test.map.RebuildGraph(0, 8, 0, 8);
    CAIPathFinder& finder = test.map.GetPathFinder();
    CPointList path;
    ASSERT_TRUE(finder.Search(3, 25, 25, 30, 29, path, {}));
    EXPECT_EQ(path, MakeList({{3, 3}})) << Describe(path);
    EXPECT_FALSE(finder.Search(3, 25, 25, 50, 50, path, {})) << "nothing leaves the fence";
}

TEST_F(CWalledMap, SearchesLeaveTheFrontsAsTheyFoundThem) {
    CPointList first;
    ASSERT_TRUE(finder().Search(3, 10, 60, 80, 60, first, {}));
    CPointList other;
    // This and the next two searches only disturb the fronts, by another class, by exclusions and
    // by a start equal to its goal. Their results don't matter, so they go unchecked.
    finder().Search(7, 80, 80, 10, 10, other, {});
    const std::vector<SSector> excluded = {{5, 2}, {4, 4}};
    finder().Search(3, 10, 60, 80, 60, other, excluded);
    finder().Search(3, 10, 60, 10, 60, other, {});
    CPointList again;
    ASSERT_TRUE(finder().Search(3, 10, 60, 80, 60, again, {}));
    // A mark or exclusion left behind would change the repeated search, so the path must match
    // exactly and not merely exist.
    EXPECT_EQ(again, first) << Describe(first) << " / " << Describe(again);
}

TEST(PathFinder, ClosedStartOrGoalFailsTheSearch) {
    CTestMap test(64, 64);
    test.CloseRect(9, 9, 11, 11);
    test.map.RebuildGraph(0, 8, 0, 8);
    CAIPathFinder& finder = test.map.GetPathFinder();
    CPointList path;
    EXPECT_FALSE(finder.Search(3, 10, 10, 50, 50, path, {})) << "the start reaches no portal";
    EXPECT_FALSE(finder.Search(3, 50, 50, 10, 10, path, {})) << "no portal reaches the goal";
    EXPECT_FALSE(finder.Search(3, -5, 10, 50, 50, path, {})) << "a start off the map";
    // Classes run from 0 to 7.
    EXPECT_FALSE(finder.Search(9, 20, 20, 50, 50, path, {})) << "no such class";
    // Shows that the map itself can be searched, so the failures above come from their arguments.
    EXPECT_TRUE(finder.Search(3, 20, 20, 50, 50, path, {}));
}

// ---- Regions and portal costs ----------------------------------------------------------

class CSplitMap : public ::testing::Test {
protected:
    // A wall at x = 32 cuts the map into columns 0..3 and 4..7 of sectors.
    CSplitMap() {
        test.CloseRect(32, 0, 32, 63);
        test.map.RebuildGraph(0, 8, 0, 8);
    }
    CAIPathFinder& finder() { return test.map.GetPathFinder(); }

    CTestMap test{64, 64};
};

TEST_F(CSplitMap, RegionAtATileIsTheRegionOfItsReachablePortals) {
    const int32_t left = finder().GetRegionAt(3, 10, 10);
    const int32_t right = finder().GetRegionAt(3, 50, 10);
    EXPECT_NE(left, 0);
    EXPECT_NE(right, 0);
    EXPECT_NE(left, right);
    EXPECT_EQ(finder().GetRegionAt(3, 31, 40), left) << "beside the wall, portals beyond it are out of reach";
    EXPECT_EQ(finder().GetRegionAt(3, 33, 40), right);
    // No rebuild follows: portals and labels are still the old ones, yet the answer becomes 0,
    // because reaching a portal is judged on the tiles as they are now.
    test.CloseRect(8, 8, 12, 12);
    EXPECT_EQ(finder().GetRegionAt(3, 10, 10), 0) << "walled in: no portal";
}

TEST_F(CSplitMap, CanReachRegionAnswersAndMarksTheTilesItReached) {
    const int32_t left = finder().GetRegion(3, 1, 1);
    const int32_t right = finder().GetRegion(3, 5, 1);
    const struct {
        const char* name;
        int32_t x, y, label;
        bool reaches;
        int32_t markedX, markedY, mark;
    } rows[] = {
        {"OwnSide", 28, 10, left, true, 20, 5, 1},
        {"OtherSideBeyondTheWall", 28, 10, right, false, 20, 5, 2},
        {"NoSectorOfTheRegionNearby", 10, 10, right, false, 12, 12, 2},
    };
    for (const auto& row : rows) {
        // Marks stay on the map after a query, so those of the row before would be mistaken for
        // this one's.
        test.ClearDirections();
        EXPECT_EQ(finder().CanReachRegion(3, row.x, row.y, row.label), row.reaches) << row.name;
        // Reached tiles carry 1 when the region was found and 2 when it was not.
        EXPECT_EQ(test.map.DirectionAt(row.markedX, row.markedY), row.mark) << row.name;
        EXPECT_EQ(test.map.DirectionAt(40, 10), 0) << row.name << ": beyond the wall nothing is marked";
    }
    // Refers to the last row, whose tile (10, 10) is in sector (1, 1), tiles 8..15. With no sector
    // of the region around it, the marking stops at that sector and leaves x = 17 alone.
    EXPECT_EQ(test.map.DirectionAt(17, 12), 0) << "only the tile's own sector is marked";
}

TEST_F(CSplitMap, PortalCostsIgnoreUnitsAndFollowTheSearchDirection) {
    // Ground rising eastward: walking east costs more than walking west.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            test.SetGround(x, y, x * 10);
            // Proximity is set everywhere so that the check at the end can tell whether the search
            // put it back.
            test.SetProximity(x, y, 250);
        }
    std::vector<CAIPathFinder::SPortalCost> away;
    std::vector<CAIPathFinder::SPortalCost> toward;
    // Forward gives the cost from the tile to each portal, reverse the cost from each portal to
    // the tile.
    finder().CollectPortalCosts(3, CAISearchGrid::ModeForward, 20, 20, away);
    finder().CollectPortalCosts(3, CAISearchGrid::ModeReverse, 20, 20, toward);
    ASSERT_EQ(away.size(), 9u);
    ASSERT_EQ(toward.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        // Portals are listed row by row over the 3 x 3 sectors around (2, 2). Index 5 is therefore
        // (1 + 5 % 3, 1 + 5 / 3) = (3, 2), and index 3 is (1, 2).
        EXPECT_EQ(away[i].x, 1 + static_cast<int32_t>(i % 3));
        EXPECT_EQ(away[i].y, 1 + static_cast<int32_t>(i / 3));
        EXPECT_EQ(toward[i].x, away[i].x);
        EXPECT_EQ(toward[i].y, away[i].y);
    }
    // The east portal (3, 2) lies uphill from (20, 20): dearer to walk to
    // than from; the west portal (1, 2) the other way round.
    EXPECT_GT(away[5].cost, toward[5].cost);
    EXPECT_LT(away[3].cost, toward[3].cost);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_EQ(test.map.Tile(x, y).proximity, 250) << x << "," << y;
}

TEST_F(CSplitMap, PortalCostsAreThoseOfASearchRunToItsEnd) {
    // Rough, crowded ground and a pocket in front of one portal, so that the
    // portals settle at costs a short search could get wrong.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            test.SetGround(x, y, (x * 37 + y * 11) % 9);
            test.SetProximity(x, y, (x + 2 * y) % 7 == 0 ? 250 : 0);
            if ((x * 5 + y * 3) % 11 == 0)
                test.SetValue(x, y, 2);
        }
    // The walls form a corner around tile (19, 11), the portal of sector (2, 1). They are added
    // after the graph was built, so the portal stays where it is and has to be reached the long
    // way round.
    test.CloseRect(18, 10, 22, 10);
    test.CloseRect(18, 10, 18, 14);
    const struct {
        const char* name;
        int32_t mode, x, y;
    } rows[] = {
        {"open ground", CAISearchGrid::ModeForward, 20, 20},
        {"reverse", CAISearchGrid::ModeReverse, 20, 20},
        {"behind the pocket wall", CAISearchGrid::ModeForward, 17, 12},
        {"beside the dividing wall", CAISearchGrid::ModeReverse, 31, 40},
        {"corner sector", CAISearchGrid::ModeForward, 2, 61},
    };
    CAISearchGrid& full = test.map.GetSearchGrid(0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<CAIPathFinder::SPortalCost> list;
        finder().CollectPortalCosts(3, row.mode, row.x, row.y, list);
        const int32_t sx = row.x / 8;
        const int32_t sy = row.y / 8;
        full.SetMode(row.mode);
        // The window is the tile's sector and one more on each side: for (20, 20), tiles 8 up to
        // but not including 32 both ways. In the corner row it runs from -8 to 16 and from 48 to
        // 72, past the map's edges.
        ASSERT_TRUE(full.SetWindow(3, 8 * sx - 8, 8 * sy - 8, 8 * sx + 16, 8 * sy + 16, row.x, row.y));
        // Hidden before the run and restored after it, as portal costs leave units out of account.
        // Otherwise the crowded tiles would make the reference dearer.
        full.HideProximity(true);
        full.Run();
        full.RestoreProximity();
        std::vector<CAIPathFinder::SPortalCost> expected;
        for (int32_t ny = sy - 1; ny <= sy + 1; ++ny)
            for (int32_t nx = sx - 1; nx <= sx + 1; ++nx) {
                if (nx < 0 || ny < 0 || nx >= 8 || ny >= 8)
                    continue;
                int32_t px = 0;
                int32_t py = 0;
                finder().GetPortalTile(3, nx, ny, px, py);
                // Portals that can't be reached are left out rather than listed with a special
                // cost, so the two lists must agree in length as well as in order.
                if (full.CostAt(px, py) != CAISearchGrid::kUnreached)
                    expected.push_back({nx, ny, full.CostAt(px, py)});
            }
        // The grid belongs to the map and is only borrowed here. It goes back empty and in forward
        // mode, the state setup gave it, before the next row asks for portal costs.
        full.Reset();
        full.SetMode(CAISearchGrid::ModeForward);
        // Two empty lists would compare equal and prove nothing.
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(list.size(), expected.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].x, expected[i].x) << i;
            EXPECT_EQ(list[i].y, expected[i].y) << i;
            EXPECT_EQ(list[i].cost, expected[i].cost) << i;
        }
    }
}

TEST_F(CSplitMap, WithinARequestPortalCostsAreKeptPerModeAndTileAndForgottenAtItsEnd) {
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            test.SetGround(x, y, x * 10);
    // Flattens each portal into three numbers, so that whole answers compare with one ==.
    const auto costs = [&](int32_t mode, int32_t x, int32_t y) {
        std::vector<CAIPathFinder::SPortalCost> list;
        finder().CollectPortalCosts(3, mode, x, y, list);
        std::vector<int32_t> answer;
        for (const CAIPathFinder::SPortalCost& portal : list)
            answer.insert(answer.end(), {portal.x, portal.y, portal.cost});
        return answer;
    };
    // These answers are taken outside a request and serve as the reference for those given within
    // one.
    const std::vector<int32_t> away = costs(CAISearchGrid::ModeForward, 20, 20);
    const std::vector<int32_t> toward = costs(CAISearchGrid::ModeReverse, 20, 20);
    const std::vector<int32_t> beside = costs(CAISearchGrid::ModeForward, 21, 20);
    // If the answers were equal, one handed out for the wrong mode or tile would go unnoticed.
    ASSERT_NE(away, toward);
    ASSERT_NE(away, beside);

    finder().BeginRequest();
    // Asked in turns, each mode and tile keeps its own answer.
    for (int round = 0; round < 2; ++round) {
        // The first round asks for each answer once and the second repeats them, after other modes
        // and tiles have been asked for in between.
        SCOPED_TRACE(round);
        EXPECT_EQ(costs(CAISearchGrid::ModeForward, 20, 20), away);
        EXPECT_EQ(costs(CAISearchGrid::ModeReverse, 20, 20), toward);
        EXPECT_EQ(costs(CAISearchGrid::ModeForward, 21, 20), beside);
    }
    EXPECT_EQ(costs(CAISearchGrid::ModeForward, 20, 20), away);
    finder().EndRequest();

    // After the request the tiles may change, and the answer with them.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x)
            test.SetGround(x, y, (63 - x) * 10);
    // The slope now rises westward instead of eastward, so an answer equal to the old one would
    // have to be a kept one.
    EXPECT_NE(costs(CAISearchGrid::ModeForward, 20, 20), away);
    finder().BeginRequest();
    EXPECT_NE(costs(CAISearchGrid::ModeForward, 20, 20), away) << "a new request starts with nothing kept";
    finder().EndRequest();
}
