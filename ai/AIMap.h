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
#include "ai/LocalPathFinder.h"
#include "ai/PathFinder.h"
#include "ai/SearchGrid.h"
#include "core/Math.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CMapObject;
class CMovePlan;
class CObjectGrid;
class CUnit;

class CAIMap {
public:
    CAIMap();
    ~CAIMap();
    CAIMap(const CAIMap&) = delete;
    CAIMap& operator=(const CAIMap&) = delete;

    // ======== Tiles, tables and loading ========

    // Loads the zone whose map archive lies at `path` (a game path). False,
    // without a message, when the archive cannot be opened; every later
    // failure ends the program with the map's message.
    bool Load(const std::string& path);
    // Back to an empty 1 x 1 map: tables empty, flags cleared, nothing pending.
    void Reset();
    bool IsLoaded() const { return loaded; }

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
    // The second proximity layer (one byte per tile).
    uint8_t& SecondProximity(int32_t x, int32_t y) { return secondProximity[Index(x, y)]; }
    uint8_t SecondProximity(int32_t x, int32_t y) const { return secondProximity[Index(x, y)]; }

    // Ground height of a tile in world units (no bounds check).
    float GetGroundHeight(int32_t x, int32_t y) const {
        return static_cast<float>(Tile(x, y).ground) / heightScale;
    }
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

    // ======== Proximity stamps ========

    // ======== Path requests and map queries ========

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

    // ======== Open-plane answers (until the path requests are built) ========
    // Straight paths, free lines of sight: the unit server's callers rely
    // only on these answers.
    static constexpr float kHalfSize = 1024.0f;
    static constexpr int32_t kReplanLimit = 3;
    static int32_t ToCell(float c) { return WorldToTile(c); }
    bool IsInside(const CVector3& point) const;
    bool IsPositionValid(const CUnit& unit) const;
    bool IsUnitOnPassable(const CUnit& unit) const;
    bool IsInWater(const CVector3& point) const;
    int32_t IsPassable(int32_t passClass, const CVector3& point) const;
    bool FindFreePosition(const CUnit& unit, const CVector3& point, CVector3& out) const;
    bool FindPath(const CUnit& unit, const CVector3& target, CMovePlan& plan, float limit, int32_t flags);
    bool ContinuePath(const CUnit& unit, CMovePlan& plan);
    bool CanEnterCell(const CUnit& unit, int32_t column, int32_t row, int32_t& code) const;
    CUnit* FindBlockingUnit(const CUnit& unit, const CVector3& point) const;
    bool IsCellReserved(const CVector3& point) const;
    void MarkBlockedArea(const CVector3& point, bool on);
    bool CanRunAt(const CUnit& unit) const;
    float LineOfSight(const CVector3& from, const CVector3& to) const;
    void BeginAreaUpdate() {}
    void EndAreaUpdate() {}
    CObjectGrid* grid = nullptr;
    uint8_t mode = 1;
    uint8_t areaRefresh = 1;
    int32_t blockedMarks = 0;

private:
    size_t Index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    }

    // ======== Tiles and tables: data ========
    bool loaded = false;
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

    // ======== Footprints and area updates: data ========

    // ======== Proximity stamps: data ========

    // ======== Path requests: data ========
    std::array<CAISearchGrid, 2> searchGrids;
    CAILocalPathFinder localPathFinder;
    CAIPathFinder pathFinder;
};
