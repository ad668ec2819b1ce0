#pragma once

// CAIMap: the server's view of a zone for the AI. A grid of AI tiles (half a
// world unit square) that says for each of the eight passability classes of
// units whether and how well a unit of that class can stand on a tile, how
// high the ground and the water are, what kind of ground it is, which objects
// stand on it and how close other units are.
//
// The world server owns one map for its whole life, loads it when a zone is
// entered and resets it before a zone change or a load. Path search,
// perception, hearing, the object grid, the server half of units and scripts
// read it; object footprints and unit proximity stamps write into it. Main
// thread only, inside the server tick or a zone load.
//
// The class is built in sections, one per concern; each section's
// operations live in their own source file (AIMap*.cpp).

#include "ai/AITile.h"
#include "ai/Footprint.h"
#include "ai/LocalPathFinder.h"
#include "ai/ObjectGrid.h"
#include "ai/PathFinder.h"
#include "ai/PathNode.h"
#include "ai/ProximityStamp.h"
#include "ai/SearchGrid.h"
#include "core/Math.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CMapObject;
class CMappedResource;
class CMovePlan;
class CUnit;
class CVisionArea;

class CAIMap {
public:
    CAIMap();
    ~CAIMap();
    CAIMap(const CAIMap&) = delete;
    CAIMap& operator=(const CAIMap&) = delete;

    // ======== Tiles, tables and loading ========

    // Loads the zone whose map archive lies at `path` (a game path), with the
    // ground kinds of "aiinfo.res" under the resources path. False, without a
    // message, when the archive cannot be opened; every later failure ends
    // the program with the map's message. The map is only changed once every
    // entry has been read and checked.
    bool Load(const std::string& path);
    // The same from archives already open: the map archive (named `path` in
    // messages) and "aiinfo.res" (null when it could not be opened).
    bool LoadFromArchives(CMappedResource& mapArchive, const std::string& path, CMappedResource* aiInfo);
    // Back to an empty 1 x 1 map: tables empty, flags cleared, nothing pending.
    void Reset();
    bool IsLoaded() const { return loaded; }
    // The object grid over this map: the world's index of its placed objects.
    CObjectGrid& GetObjectGrid() { return objectGrid; }
    const CObjectGrid& GetObjectGrid() const { return objectGrid; }
    // The 4096 bytes of "normal.dat" of the last load (kept for the program's
    // life; the AI does not read them).
    static const std::vector<std::byte>& GetNormalTable();

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    bool IsInside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    SAITile& Tile(int32_t x, int32_t y) { return tiles[Index(x, y)]; }
    const SAITile& Tile(int32_t x, int32_t y) const { return tiles[Index(x, y)]; }
    // The first tile of row y (tiles of a row follow each other).
    SAITile* TileRow(int32_t y) { return &tiles[Index(0, y)]; }
    const SAITile* TileRow(int32_t y) const { return &tiles[Index(0, y)]; }
    uint32_t& Info(int32_t x, int32_t y) { return info[Index(x, y)]; }
    uint32_t Info(int32_t x, int32_t y) const { return info[Index(x, y)]; }
    // The per-tile direction grid of the last local search (codes 1..8 toward
    // its start), also used as a mark grid (1 reachable, 2 not).
    uint8_t& DirectionAt(int32_t x, int32_t y) { return directions[Index(x, y)]; }
    // Moves on with every write of tile passability or ground, of the tables
    // that price steps and of the path graph (unit proximity stamps do not
    // count): answers of the path search that read only those stay good
    // while it stays.
    uint64_t GetTileEpoch() const { return tileEpoch; }
    // For a writer of tiles outside the map's own operations (a test or tool
    // that edits Tile() by hand).
    void NoteTilesChanged() { ++tileEpoch; }
    // Path-search shortcuts on (the default) or off: kept answers of the
    // sector graph and label-only refusals. Off, every request searches
    // afresh; both give the same paths, which the switch lets a test check.
    void SetShortcuts(bool on);
    bool AreShortcutsOn() const { return pathFinder.IsKeepingAnswers(); }
    // The second proximity layer (one byte per tile).
    uint8_t& SecondProximity(int32_t x, int32_t y) { return secondProximity[Index(x, y)]; }
    uint8_t SecondProximity(int32_t x, int32_t y) const { return secondProximity[Index(x, y)]; }

    // Ground height of a tile in world units (no bounds check).
    float GetGroundHeight(int32_t x, int32_t y) const { return static_cast<float>(Tile(x, y).ground) / heightScale; }
    // S: AI height units per world unit.
    float GetHeightScale() const { return heightScale; }
    const STileKind& GetKind(int32_t kind) const { return kinds[static_cast<size_t>(kind & 0xF)]; }
    STileKind& GetKind(int32_t kind) { return kinds[static_cast<size_t>(kind & 0xF)]; }

    // Sizes every grid to width x height tiles (new tiles zero, new info
    // words "no footprint", kind 0) and the object grid with them. The loader
    // and tests that build a map by hand use it.
    void SetSize(int32_t newWidth, int32_t newHeight);
    // Builds both slope tables for the height scale S and keeps S.
    void BuildSlopeTables(float newHeightScale);
    // Fills the three per-value tables (step cost, uniform cost, speed).
    void InitValueTables();
    // Fills every kind's default passability word from its CostMul.
    void ComputeKindWords();

    // The class value of a speed (1/1024) and a cost: the value table at
    // speed level min((speed + 50) / 102, 15) and the cost's row.
    static int32_t LookUpClassValue(int32_t speed, int32_t cost);
    // The class height in world units (how deep water a class wades, how
    // much of a footprint it touches).
    static float GetClassHeight(int32_t passClass);

    // Per-value tables, 16 entries indexed by a class value.
    const int32_t* GetStepCostTable() const { return stepCost.data(); }
    const int32_t* GetUniformCostTable() const { return uniformCost.data(); }
    const int32_t* GetSpeedTable() const { return speedTable.data(); }
    // The centre entry (difference 0) of the class's slope table: the
    // 60-degree table for class 0, the 40-degree table for the others.
    const int32_t* GetSlopeCentre(int32_t passClass) const;
    // The largest admissible height step (AI units) of the class's table.
    int32_t GetSlopeLimit(int32_t passClass) const;
    // The smallest open (non-negative) entry of the class's slope table; 0
    // when none is open. No step of the class is priced below it.
    int32_t GetSlopeFloor(int32_t passClass) const;
    int32_t GetSlope40Limit() const { return slope40Limit; }
    int32_t GetSlope60Limit() const { return slope60Limit; }

    // Tile-offset shapes: the clearance shapes of the classes and three area shapes.
    enum EShape : int32_t { ShapeCross5, ShapeDiamond13, ShapeDisc29, ShapeSquare9, ShapeDisc21, ShapeDisc37 };
    struct SOffset {
        int32_t dx;
        int32_t dy;
    };
    static const std::vector<SOffset>& GetShape(EShape shape);
    // The clearance shape of a class (cross of 5 for 0..4, diamond of 13 for
    // 5 and 6, disc of 29 for 7).
    static EShape GetClearanceShape(int32_t passClass);

    // ======== Step parameters and proximity limits ========

    // A search's step parameters for a bare class (rates 0.1, step costs).
    void InitStepParams(int32_t passClass, SAIStepParams& params) const;
    // A unit's: its class, its motion rates and, with its uniform-cost flag,
    // the uniform cost table.
    void InitUnitStepParams(const CUnit& unit, SAIStepParams& params) const;
    // The proximity value a unit of radius r tolerates: max(0, round((2 - r) x 16)).
    static int32_t GetProximityLimitForRadius(float radius);
    // By class radius (0.4 for classes 0..4, 0.7 for 5 and 6, 1.5 for 7); 0 outside 0..7.
    static int32_t GetClassProximityLimit(int32_t passClass);
    static int32_t GetUnitProximityLimit(const CUnit& unit);

    // ======== Footprints and area updates ========

    // Places (remove false) or removes the footprint of a map object, or the
    // proximity stamp of a unit; the object grid calls it around every entry,
    // exit and move. False only when a solid footprint cannot be placed
    // (nothing is left placed then). A body part name without a record ends
    // the program.
    bool UpdateObjectFootprint(CMapObject& object, bool remove);
    // An area effect's footprint (built with CFootprintList::MakeDisc or
    // MakeHalfDisc); never rebuilds the graph. Adding keeps the tick as the
    // tick of the latest area footprint.
    bool AddAreaFootprint(int32_t tick, const CFootprintList& list);
    bool RemoveAreaFootprint(const CFootprintList& list);
    int32_t GetLatestAreaFootprintTick() const { return latestAreaTick; }

    // One item into or out of its tile's footprint (the info word, or a chain
    // of records in the object grid cell's pool). Adding fails outside the map
    // or when the cell's pool is full; removing fails outside the map, on a
    // tile without footprint and when no record of a chain matches.
    bool AddFootprintRecord(const SFootprintItem& item);
    bool RemoveFootprintRecord(const SFootprintItem& item);
    // Placing stops at the first failure and takes back what it placed;
    // removing takes every item out and answers true.
    bool ApplyFootprintList(const CFootprintList& list, bool remove);
    // Walkable tops: the tile's ground rises to the highest top and comes back
    // (with its water and kind) when the last top leaves.
    bool ApplyPlatformList(const CFootprintList& list, bool remove);
    // The highest platform top on a tile; false when the tile has none.
    bool GetPlatformHeight(int32_t x, int32_t y, int32_t& top) const;
    // Whether the tile (of the point) lies in an area effect; false outside the map.
    bool IsDangerTile(int32_t x, int32_t y) const;
    bool IsDangerArea(const CVector3& point) const;
    // Calls visit(record) for each footprint of an inside tile: the single one
    // of the info word (flags = its sight class) or each record of the chain,
    // in chain order. Nothing for a tile without footprint.
    template <typename Visit> void ForEachFootprint(int32_t x, int32_t y, Visit&& visit) const {
        const uint32_t word = Info(x, y);
        if (word & TileInfo::kNoFootprintBit)
            return;
        if (!(word & TileInfo::kChainBit)) {
            SFootprintRecord single;
            single.upper = static_cast<int16_t>((word >> TileInfo::kUpperShift) & 0x3FFu);
            single.lower = static_cast<int16_t>((word >> TileInfo::kLowerShift) & 0x3FFu);
            single.kind = static_cast<uint8_t>((word >> TileInfo::kKindShift) & 0x7u);
            single.flags = static_cast<uint8_t>((word & TileInfo::kSightMask) >> TileInfo::kSightShift);
            visit(single);
            return;
        }
        const CObjectGridCell* cell = objectGrid.CellOfTile(x, y);
        if (!cell)
            return;
        int32_t index = static_cast<int32_t>((word >> TileInfo::kChainShift) & TileInfo::kChainMask);
        // A chain never holds more records than its pool: the bound ends a loop.
        for (size_t steps = 0;
             index >= 0 && static_cast<size_t>(index) < cell->RecordCount() && steps < cell->RecordCount(); ++steps) {
            const SFootprintRecord& record = cell->Record(index);
            visit(record);
            index = record.next;
        }
    }

    // While an area update is open, footprint changes only widen the pending
    // rectangle; closing it updates that rectangle once.
    void BeginAreaUpdate();
    void EndAreaUpdate();
    bool IsAreaUpdateOpen() const { return pendingOpen; }
    struct SArea {
        int32_t x0 = 10000;
        int32_t x1 = 0;
        int32_t y0 = 10000;
        int32_t y1 = 0;
        bool Empty() const { return x1 < x0 || y1 < y0; }
    };
    const SArea& GetPendingArea() const { return pending; }
    // Recomputes the passability words of the tile rectangle (inclusive) and,
    // with the graph update on, rebuilds the path graph around it.
    void UpdateArea(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    // The value (0..15) a class of that height (AI units) has on the tile;
    // `cost` receives the step cost before the value lookup.
    int32_t ComputeClassValue(int32_t passClass, int32_t classHeight, int32_t x, int32_t y,
                              int32_t* cost = nullptr) const;
    // Turns a placed object: out of the object grid, new orientation, back in.
    void SetObjectOrientation(CMapObject& object, const CQuaternion& orientation);
    // The graph-update flag: off while a zone loads, on once it runs.
    bool IsGraphUpdateOn() const { return graphUpdate; }
    void SetGraphUpdate(bool on) { graphUpdate = on; }

    // ======== Proximity stamps ========

    // The shared stamp of a unit radius (none up to 0.2).
    static CProximityStamp* GetUnitStamp(float radius);
    // Whether a unit may stand on the tile as far as other units go: false
    // outside the map, or with a layer above the unit's limit (reason 1 for
    // the first layer, 2 for the second, 0 otherwise). Other objects: true.
    bool IsProximityFree(const CMapObject& object, int32_t x, int32_t y, int32_t& reason) const;
    // As IsProximityFree, but a layer blocks only where it is higher than on
    // the unit's own tile: a unit may always move to lower values.
    bool IsProximityFreeFrom(const CUnit& unit, int32_t x, int32_t y, int32_t& reason) const;
    // A unit (taken out of the grid for the question) may stand at the point:
    // proximity-free and open for its class. Other objects: true.
    bool CanUnitStandAt(CMapObject& object, const CVector3& point);
    // The first unit within 10 units whose stamp at the position reaches the
    // unit's limit, or null.
    CUnit* FindBlockingUnit(const CUnit& unit, const CVector3& position) const;
    // Copies the second layer around the position into the first (add) or
    // takes that copy away again.
    void PinSecondLayer(const CVector3& position, bool add);
    // The stamp layers: 1 writes the tiles' proximity bytes, 2 the second proximity grid.
    CStampLayer& GetStampLayer(int32_t layer) { return layer == 2 ? secondLayer : firstLayer; }

    // ======== Path search ========

    // Hooks of the area updates and the loader into the path search: the
    // graph of sector columns sx0..sx1 - 1 and rows sy0..sy1 - 1 is rebuilt
    // (clamped to the sector grid); the searches are attached to a freshly
    // loaded map.
    void RebuildGraph(int32_t sx0, int32_t sx1, int32_t sy0, int32_t sy1);
    void SetupPathFinders();

    // The two window searches of a path request (0 searches forward from
    // the unit, 1 backward from the goal), the refinement of the slices and
    // the sector graph.
    CAISearchGrid& GetSearchGrid(int32_t index) { return searchGrids[static_cast<size_t>(index & 1)]; }
    CAILocalPathFinder& GetLocalPathFinder() { return localPathFinder; }
    CAIPathFinder& GetPathFinder() { return pathFinder; }
    const CAIPathFinder& GetPathFinder() const { return pathFinder; }

    // ======== Path requests ========
    // A request answers into the unit's plan: the tiles to walk (handed to
    // the plan's order in slices of at most kSliceNodes), the final
    // destination and the flags. Short requests search locally from both
    // ends; long ones walk a chain of sectors portal by portal. Every request
    // takes the unit out of the object grid while it runs (its own stamp
    // must not block it), puts it back before it answers and leaves every
    // search grid reset; none loops without bound on any map.

    // An order receives at most this many planned nodes at a time.
    static constexpr size_t kSliceNodes = 32;
    // How many times a walk re-plans round a danger area before it walks on.
    static constexpr int32_t kReplanLimit = 3;
    // How a destination is adjusted: quick accepts any free open tile, region
    // only tiles from which the unit's region can be reached.
    enum EAdjustMode : int32_t { AdjustQuick = 0, AdjustRegion = 1 };

    // Sends the unit toward the target (world units): false, with the plan's
    // incomplete flag set, when no path can be made. `maxLength` bounds a
    // long path in world units; the unit may stop `radius` short of the target.
    bool FindPath(CUnit& unit, const CVector3& target, CMovePlan& plan, float maxLength, float radius);
    // FindPath's answer and the plan's end (finalX, finalY) alone, for a
    // caller that only asks where a walk toward the target would stop: the
    // path found is neither smoothed nor sliced into the order, which is
    // left empty. The same searches run, so the answer is FindPath's.
    bool ProbePath(CUnit& unit, const CVector3& target, CMovePlan& plan, float maxLength, float radius);
    // What the path searches did since the last reset (the server world
    // resets it as each tick starts), for measuring; nothing decides by it.
    // Expansions are the cells the window searches settled, for any caller;
    // the cell counts of requests and probes are their shares of them.
    // Sector nodes are the nodes the sector graph's searches closed.
    struct SSearchCounts {
        int32_t requests = 0;
        int32_t probes = 0;
        int64_t expansions = 0;
        int64_t requestCells = 0;
        int64_t probeCells = 0;
        int64_t sectorNodes = 0;
    };
    const SSearchCounts& GetSearchCounts() const { return searchCounts; }
    void ResetSearchCounts() { searchCounts = {}; }
    void CountExpansion() { ++searchCounts.expansions; }
    void CountSectorNodes(int64_t closed) { searchCounts.sectorNodes += closed; }
    // The searches' work so far, in steps of about the same cost (a cell
    // settled or a sector node closed): the path budget charges a search
    // the difference over it.
    int64_t GetSearchWork() const { return searchCounts.expansions + searchCounts.sectorNodes; }
    // Hands the plan's order its next slice (or asks again once a partial
    // path is used up); false when the order already held the last slice.
    bool ContinuePath(CUnit& unit, CMovePlan& plan);
    // A path of tiles from S to G through the sector graph into the plan's
    // planned nodes; with `retry` a portal that cannot be reached excludes
    // its sector and the search is made again.
    bool FindLongPath(const CUnit& unit, int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, CMovePlan& plan,
                      bool retry, int32_t maxTiles);
    // The search of the two window grids toward each other (both set up by
    // the caller); the joined path into `nodes`, its cost into `cost`. Both
    // grids are reset afterwards.
    bool FindLocalPath(CPointList& nodes, int32_t* cost);
    // The tiles from the direction grid's start to (x, y), start first; empty
    // when the codes do not lead to a start inside the map.
    void TracePath(int32_t x, int32_t y, CPointList& nodes) const;
    // Zeroes the direction grid around a chain of sectors (and the margin a
    // window walking it can reach).
    void ClearCorridor(const CPointList& sectors);
    // Moves `point` (world units in, tile coordinates out) to a tile the unit
    // may stand on: the first acceptable one on rings stepping back from the
    // point toward the unit, the first ring about `radius` short of it (quick
    // mode takes the point's own tile first when it will do). Region mode
    // accepts only tiles from which the unit's region can be reached.
    bool AdjustDestination(const CUnit& unit, CVector3& point, int32_t mode, float radius);
    // Fills the plan's order with the next slice of planned nodes.
    void RefillOrder(const CUnit& unit, CMovePlan& plan);
    // Speeds and marks of the steps of a node list, for the unit.
    void AnnotatePath(const CUnit& unit, CPointList& nodes) const;

    // ======== Map queries ========
    // World points in world units; every query answers as "outside" for
    // points off the map (or not numbers).

    // Whether the class may stand on the point's tile.
    bool IsPassable(int32_t passClass, const CVector3& point) const;
    bool IsUnitOnPassable(const CUnit& unit) const;
    // Whether the unit could stand on or step off its tile: one of the nine
    // tiles around it is open and within a walkable step.
    bool IsPositionValid(const CUnit& unit) const;
    // The nearest tile around `target` (in/out) that the unit may stand on
    // and that lies in the region of `from`; the target keeps its value when
    // its own tile will do.
    bool FindFreePosition(const CUnit& unit, const CVector3& from, CVector3& target);
    // Whether the ground under the unit lets it run (no hard ground).
    bool IsOnEasyGround(const CUnit& unit) const;
    float GetSurfaceHeight(const CVector3& point) const;
    bool IsInWater(const CVector3& point) const;
    // The tile kind (-1 outside) and its record (kind 0's outside).
    int32_t GetTileKind(const CVector3& point) const;
    const STileKind& GetTileKindRecord(const CVector3& point) const;
    // The steepest ground step to a direct neighbour, world units.
    float GetSlopeAt(const CVector3& point) const;
    // How much of a ray from `from` to `to` gets through (0..1): the ground
    // stops it, footprints dim it by their sight class.
    float LineOfSight(const CVector3& from, const CVector3& to) const;
    // The largest ground step along the ray, world units (100 off the map).
    float GetMaxStepAlong(const CVector3& from, const CVector3& to) const;
    // Marks in `area` the tiles within `radius` of `from` inside the cone
    // (`coneLimit` <= -1: every direction) that a ray at `heightOffset`
    // above their ground reaches (every one when the offset is below -100).
    void MarkVisibleTiles(const CVector3& from, float radius, const CVector3& direction, float coneLimit,
                          float heightOffset, CVisionArea& area) const;

private:
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    }

    // ======== Tiles and tables: data ========
    bool loaded = false;
    uint64_t tileEpoch = 0;
    int32_t width = 1;
    int32_t height = 1;
    float heightScale = 1.0f;
    std::vector<SAITile> tiles = std::vector<SAITile>(1);
    std::vector<uint32_t> info = std::vector<uint32_t>(1, TileInfo::kNoFootprintBit);
    std::vector<uint8_t> directions = std::vector<uint8_t>(1);
    std::vector<uint8_t> secondProximity = std::vector<uint8_t>(1);
    std::array<STileKind, kKindCount> kinds{};
    std::array<int32_t, 16> stepCost{};
    std::array<int32_t, 16> uniformCost{};
    std::array<int32_t, 16> speedTable{};
    // Slope tables indexed by 511 + d for height differences d of -511..511.
    std::vector<int32_t> slope40 = std::vector<int32_t>(1023, -1);
    std::vector<int32_t> slope60 = std::vector<int32_t>(1023, -1);
    int32_t slope40Limit = 0;
    int32_t slope60Limit = 0;
    int32_t slope40Floor = 0;
    int32_t slope60Floor = 0;

    // ======== Footprints and area updates: data ========
    // A tile's ground, water depth and kind before the first platform covered it.
    struct SFormerGround {
        uint16_t ground = 0;
        uint8_t depth = 0;
        uint8_t kind = 0;
    };
    static uint32_t PlatformKey(int32_t x, int32_t y) {
        return (static_cast<uint32_t>(x) << 16) + static_cast<uint32_t>(y);
    }
    void WidenPending(const SArea& area);
    // Runs the update now, or widens the open one.
    void ChangeArea(const SArea& area);
    // Builds the object's part footprints into the two lists.
    void CollectPartFootprints(CMapObject& object);
    void UpdateUnitStamp(CUnit& unit, bool remove);
    void BindStampTargets();

    CObjectGrid objectGrid;
    bool graphUpdate = false;
    bool pendingOpen = false;
    SArea pending;
    int32_t latestAreaTick = 0;
    std::unordered_map<uint32_t, SFormerGround> platformStore;
    CFootprintList solidList;
    CFootprintList platformList;
    // Class values of an area update's outer rectangle, as passability words.
    std::vector<uint32_t> scratch;

    // ======== Proximity stamps: data ========
    CStampLayer firstLayer;
    CStampLayer secondLayer;
    // The pattern PinSecondLayer copies the second layer into.
    CProximityStamp pinPattern;

    // ======== Path requests: helpers and data ========
    // FindPath's and ProbePath's work while the unit is out of the object
    // grid; `finish` smooths the path and fills the order.
    bool RequestPath(CUnit& unit, const CVector3& target, CMovePlan& plan, float maxLength, float radius, bool finish);
    bool PlanPath(CUnit& unit, const CVector3& target, CMovePlan& plan, float maxLength, float radius, bool finish);
    // Walks the waypoints with the first window search from (reachedX,
    // reachedY), which ends on the last tile reached; answers the index of
    // the waypoint that could not be reached, or the count when all were.
    size_t WalkWaypoints(const CUnit& unit, int32_t& reachedX, int32_t& reachedY);

    std::array<CAISearchGrid, 2> searchGrids;
    CAILocalPathFinder localPathFinder;
    CAIPathFinder pathFinder;
    // A stop on a long path's walk: a portal tile (or the goal) and its sector.
    struct SWaypoint {
        int32_t x;
        int32_t y;
        int32_t sectorX;
        int32_t sectorY;
    };
    // Scratch of the requests, kept to spare allocations.
    CPointList sectorPath;
    std::vector<SWaypoint> waypoints;
    SSearchCounts searchCounts;
};
