#pragma once

// CAIPathFinder: the coarse level of the AI's path search. The map is cut
// into sectors of 8 x 8 tiles; for every passability class each sector has
// one portal tile, link costs to its eight neighbour sectors and a region
// label shared by sectors linked to each other. A long path request asks
// Search for a chain of sectors (a bidirectional uniform-cost search over the
// links) and then walks the chain's portals with the tile search.
//
// The AI map owns one. The graph is built by the tile search (Rebuild, run by
// the map's area updates around a change) or read from a zone's graph file
// or a saved game (Read/Write). Every search leaves the two fronts as it
// found them and touches only the nodes it reached. Main thread only.
//
// CAIPathFront is one end of the sector search: a node per sector, eight
// short open lists keyed by the sector column, and the list of touched nodes.

#include "ai/AITile.h"
#include "ai/MovePlan.h"
#include "ai/OpenLists.h"
#include "ai/PathNode.h"
#include "ai/SearchGrid.h"

#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

class CAIMap;
class CPointList;
class CStream;

class CAIPathFront {
public:
    static constexpr int32_t kUnreached = INT_MAX;
    static constexpr int32_t kExcluded = -1;

    struct SNode {
        int32_t cost = kUnreached;
        int32_t next = -1;
        int32_t previous = -1;
        int16_t x = 0;
        int16_t y = 0;
        // The direction code that leads back toward the seed; 0 for a seed.
        int32_t back = 0;
        uint8_t closed = 0;
        uint8_t listed = 0;
        uint8_t touched = 0;
    };

    // Sizes the front to the sector grid (every node fresh when the size
    // changed) or returns every touched node to its fresh state; inactive.
    void Reset(int32_t columns, int32_t rows);
    // Starts a search over one class's link grid (8 links per sector).
    void Begin(const int16_t* classLinks);
    bool IsActive() const { return active; }

    // Puts a node into its open list in cost order (among equal costs the
    // newest first); the head of its list stays where it is.
    void Requeue(int32_t index);
    // Offers the neighbour in direction d the current cost plus the link.
    void Relax(int32_t direction, int32_t back);
    // The cheapest head over the eight lists (the lower list wins a tie).
    int32_t FindBest();
    // Closes the best node and relaxes its links; the node closed, or -1
    // when nothing was open.
    int32_t Expand();
    // The sectors from the seed to (x, y), seed first.
    void Trace(int32_t x, int32_t y, CPointList& list) const;

    // A node that is not yet reached can be neither reached nor expanded.
    void Exclude(int32_t x, int32_t y);
    // Offers a seed (back direction 0) at a cost.
    void Seed(int32_t x, int32_t y, int32_t cost);

    bool IsInside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < columns && y < rows; }
    int32_t IndexOf(int32_t x, int32_t y) const { return y * columns + x; }
    const SNode& Node(int32_t index) const { return nodes[static_cast<size_t>(index)]; }
    int32_t GetBest() const { return best; }

private:
    void Touch(int32_t index);
    size_t ListOf(int32_t index) const { return static_cast<size_t>(nodes[static_cast<size_t>(index)].x & 7); }

    std::vector<SNode> nodes;
    int32_t columns = 0;
    int32_t rows = 0;
    COpenLists<SNode, 8> open;
    std::vector<int32_t> touched;
    int32_t best = -1;
    int32_t current = -1;
    int32_t currentCost = 0;
    bool active = false;
    const int16_t* links = nullptr;
};

class CAIPathFinder {
public:
    static constexpr int32_t kSectorSize = 8;
    // The sectors of the largest zone a side: every graph a zone can build is read back.
    static constexpr int32_t kMaxSectors = kMaxZoneSectors * kAITilesPerTerrainSector / kSectorSize;
    static constexpr int16_t kNoLink = -1;

    // A portal reached by a tile search: its sector and the search's cost.
    struct SPortalCost {
        int32_t x;
        int32_t y;
        int32_t cost;
    };
    // A sector by its sector coordinates (a request's excluded sectors, as
    // the move plan keeps them).
    using SSector = SSectorCoord;

    CAIPathFinder();

    // Attaches the search grid and sizes the graph to the map's W/8 x H/8
    // sectors (links -1, portals 0, labels 0).
    void SetupForMap(CAIMap& map);
    // Rebuilds portals and links of sector columns x0..x1 - 1 and rows
    // y0..y1 - 1 (clamped to the grid), then the link symmetry and the
    // regions of the whole grid.
    void Rebuild(int32_t x0, int32_t x1, int32_t y0, int32_t y1);

    // A chain of sectors (CPathNode x and y are sector coordinates) from the
    // start tile to the goal tile avoiding the excluded sectors; false (path
    // empty) when either end reaches no portal or the fronts never meet.
    bool Search(int32_t passClass, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, CPointList& path,
                std::span<const SSector> excluded);
    // The region most of the portals reachable around the tile belong to; 0
    // when none is reachable.
    int32_t GetRegionAt(int32_t passClass, int32_t x, int32_t y);
    // Whether a portal of the region is reachable from the tile (searching
    // backward, as a walk toward the tile). Marks the tiles it reached in the
    // map's direction grid: 1 when it answers true, 2 when false.
    bool CanReachRegion(int32_t passClass, int32_t x, int32_t y, int32_t label);
    // The portals of the 3 x 3 sectors around the tile that a tile search
    // (mode 0 from the tile, 1 toward it; unit proximity ignored) reaches.
    void CollectPortalCosts(int32_t passClass, int32_t mode, int32_t x, int32_t y, std::vector<SPortalCost>& list);

    // Between the two, portal costs are kept and answered again for the same
    // class, mode and tile: the caller promises that no tile of the map
    // changes meanwhile (one path request, whose region lookup, sector
    // search and retries ask the same tile searches again).
    void BeginRequest();
    void EndRequest();

    // Answers kept across requests and ticks (on unless switched off): the
    // portal costs of a tile, the region of a start tile, sector chains
    // asked without excluded sectors and the tile searches of CanReachRegion.
    // Each reads only tiles and the graph, never unit proximity, so it holds
    // while the map's tile epoch stays and the graph is not written. Off,
    // every question is searched afresh (portal costs are then kept only
    // within a request); both give the same answers. The kept answers are
    // bounded in number: a full table starts again empty.
    void SetKeepAnswers(bool on);
    bool IsKeepingAnswers() const { return keepAnswers; }
    // Drops every kept answer; every graph write does.
    void ForgetAnswers();
    // How often a kept answer stood in for a search, since the map was set up.
    struct SKeptHits {
        uint64_t portals = 0;
        uint64_t chains = 0;
        uint64_t reaches = 0;
    };
    const SKeptHits& GetKeptHits() const { return keptHits; }

    // The graph stream. Read refuses (false, the graph unchanged) a stream
    // whose sector grid is not the map's, is outside 1..kMaxSectors on an
    // axis, or is cut short.
    bool Read(CStream& stream);
    void Write(CStream& stream) const;

    // Steps of a rebuild.
    void ChoosePortal(int32_t sx, int32_t sy);
    bool PortalCrossesSector(int32_t passClass, int32_t sx, int32_t sy, int32_t i, int32_t j);
    void ComputeLinks(int32_t sx, int32_t sy);
    void FinishLinks();
    void LabelRegions();

    int32_t GetColumns() const { return columns; }
    int32_t GetRows() const { return rows; }
    // Link cost toward direction d (1..8), -1 for none or outside the grid.
    int32_t GetLink(int32_t passClass, int32_t sx, int32_t sy, int32_t direction) const;
    // The portal byte (x in bits 0..3, y in bits 4..7) and the portal's tile.
    uint8_t GetPortal(int32_t passClass, int32_t sx, int32_t sy) const;
    void GetPortalTile(int32_t passClass, int32_t sx, int32_t sy, int32_t& x, int32_t& y) const;
    int32_t GetRegion(int32_t passClass, int32_t sx, int32_t sy) const;

private:
    struct SClassGraph {
        std::vector<int16_t> links;
        std::vector<uint8_t> portals;
        std::vector<uint16_t> regions;
    };

    bool IsSector(int32_t sx, int32_t sy) const { return sx >= 0 && sy >= 0 && sx < columns && sy < rows; }
    size_t SectorIndex(int32_t sx, int32_t sy) const {
        return static_cast<size_t>(sy) * static_cast<size_t>(columns) + static_cast<size_t>(sx);
    }
    void SizeGraph(int32_t newColumns, int32_t newRows);
    void ResetFronts();
    // The sector of a tile, clamped to the grid.
    void SectorOf(int32_t x, int32_t y, int32_t& sx, int32_t& sy) const;
    // The settled cost of the search at a sector's portal; unreached for no sector.
    int32_t PortalCost(int32_t passClass, int32_t sx, int32_t sy) const;
    using STile = std::pair<int32_t, int32_t>;
    // A tile search of the class over the 3 x 3 sectors around (sx, sy) from
    // (x, y) (unit proximity hidden on request), run to its end, or with
    // `stopAt` only until those tiles are settled or nothing is open; false
    // when the window could not be placed.
    bool SearchAround(int32_t passClass, int32_t mode, int32_t sx, int32_t sy, int32_t x, int32_t y, bool hideProximity,
                      std::span<const STile> stopAt = {});
    // Expands the search until every one of the tiles is settled or nothing is open.
    void RunUntilSettled(std::span<const STile> tiles);

    void ComputePortalCosts(int32_t passClass, int32_t mode, int32_t x, int32_t y, std::vector<SPortalCost>& list);
    // Search's bidirectional search itself.
    bool SearchChain(int32_t passClass, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, CPointList& path,
                     std::span<const SSector> excluded);

    // The last portal costs of each mode while a request runs.
    struct SPortalMemo {
        bool valid = false;
        int32_t passClass = 0;
        int32_t x = 0;
        int32_t y = 0;
        std::vector<SPortalCost> list;
    };

    // The portals a tile search from a tile reaches, and (forward only) the
    // region they vote for, -1 until asked.
    struct SKeptPortals {
        std::array<SPortalCost, 9> costs{};
        uint8_t count = 0;
        int32_t region = -1;
    };
    // CanReachRegion's search: whether its window could be placed, its
    // answer and the tiles it reached in the 24 x 24 window, row by row.
    struct SKeptReach {
        bool placed = false;
        bool reaches = false;
        std::array<uint64_t, 9> reached{};
    };
    struct SKeptChain {
        bool found = false;
        CPointList path;
    };
    // Every write of the graph: kept answers go, the map's tile epoch moves on.
    void GraphChanged();
    // Whether kept answers may be used now; drops them when the tiles
    // changed since they were kept.
    bool UseKeptAnswers();
    // Kept answers are keyed by 16-bit tile coordinates: true when the tile
    // has such a key (every tile of a map has: a map is at most 4096 tiles
    // a side).
    bool IsKeyTile(int32_t x, int32_t y) const;
    SKeptPortals& KeptPortals(int32_t passClass, int32_t mode, int32_t x, int32_t y);
    // The region most of the portals belong to, the first met on a tie; 0 for none.
    int32_t VoteRegion(int32_t passClass, std::span<const SPortalCost> portals) const;

    CAIMap* map = nullptr;
    bool keepAnswers = true;
    uint64_t keptEpoch = 0;
    // One table of portal costs per class and mode.
    std::array<std::unordered_map<uint32_t, SKeptPortals>, 2 * kPassClassCount> keptPortals;
    size_t keptPortalCount = 0;
    bool anyKept = false;
    std::unordered_map<uint64_t, SKeptReach> keptReaches;
    std::unordered_map<uint64_t, SKeptChain> keptChains;
    SKeptHits keptHits;
    bool requestOpen = false;
    std::array<SPortalMemo, 2> memos;
    int32_t columns = 1;
    int32_t rows = 1;
    std::array<SClassGraph, kPassClassCount> graphs;
    std::array<CAIPathFront, 2> fronts;
    CAISearchGrid search;
    std::vector<SPortalCost> seeds;
    std::vector<int32_t> flood;
    std::vector<int32_t> nextFlood;
};
