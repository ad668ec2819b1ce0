#pragma once

// Hand-built AI maps for the path search tests: flat open ground where a
// straight step costs exactly 1024 and a diagonal one 1448, with helpers to
// close tiles, raise ground, grade tiles and crowd them with proximity.

#include "ai/AIMap.h"
#include "ai/PathNode.h"
#include "world/Unit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pathtest {

// Class value 14 prices a step at 1024 (the normal cost).
inline constexpr int32_t kOpen = 14;
inline constexpr int32_t kStraight = 1024;
inline constexpr int32_t kDiagonal = 1448;
// AI height units per world unit of the test maps; the 40-degree table then
// admits steps up to 41 units, the 60-degree table up to 86.
inline constexpr float kHeightScale = 100.0f;

// One class value for all eight classes.
inline uint32_t AllClasses(int32_t value) {
    return 0x11111111u * static_cast<uint32_t>(value & 0xF);
}

class CTestMap {
public:
    CTestMap(int32_t width, int32_t height) {
        map.SetSize(width, height);
        map.BuildSlopeTables(kHeightScale);
        map.InitValueTables();
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                map.Tile(x, y).passability = AllClasses(kOpen);
        map.SetupPathFinders();
    }

    // Tiles edited by hand are noted, as the map's own writers note theirs.
    void SetValue(int32_t x, int32_t y, int32_t value) {
        map.Tile(x, y).passability = AllClasses(value);
        map.NoteTilesChanged();
    }
    void SetClassValue(int32_t x, int32_t y, int32_t passClass, int32_t value) {
        map.Tile(x, y).SetClassValue(passClass, value);
        map.NoteTilesChanged();
    }
    void Close(int32_t x, int32_t y) { SetValue(x, y, 0); }
    // Closes every tile of the rectangle (inclusive).
    void CloseRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                Close(x, y);
    }
    void SetGround(int32_t x, int32_t y, int32_t height) {
        map.Tile(x, y).ground = static_cast<uint16_t>(height);
        map.NoteTilesChanged();
    }
    void SetProximity(int32_t x, int32_t y, int32_t value) { map.Tile(x, y).proximity = static_cast<uint8_t>(value); }
    // Every tile's direction code back to 0.
    void ClearDirections() {
        for (int32_t y = 0; y < map.GetHeight(); ++y)
            for (int32_t x = 0; x < map.GetWidth(); ++x)
                map.DirectionAt(x, y) = 0;
    }

    CAIMap map;
};

// A bare unit (no world, no companion) of a passability class and radius.
class CTestUnit {
public:
    explicit CTestUnit(int32_t passClass = 3, float radius = 0.75f, int32_t uniformCost = 0) {
        unit.passClass = passClass;
        unit.radius = radius;
        unit.uniformCostFlag = uniformCost;
    }
    ~CTestUnit() { unit.DropLinks(); }
    CTestUnit(const CTestUnit&) = delete;
    CTestUnit& operator=(const CTestUnit&) = delete;

    CUnit unit;
};

// A deterministic spread of numbers for terrain patterns.
class CPattern {
public:
    explicit CPattern(uint32_t seed) : state(seed) {}
    uint32_t Next(uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    }

private:
    uint32_t state;
};

inline CPathNode Node(int32_t x, int32_t y) {
    CPathNode node;
    node.x = static_cast<int16_t>(x);
    node.y = static_cast<int16_t>(y);
    return node;
}

inline CPointList MakeList(const std::vector<std::pair<int32_t, int32_t>>& tiles) {
    CPointList list;
    for (const auto& [x, y] : tiles)
        list.PushBack(Node(x, y));
    return list;
}

inline std::string Describe(const CPointList& list) {
    std::string text;
    for (const CPathNode& node : list)
        text += "(" + std::to_string(node.x) + "," + std::to_string(node.y) + ")";
    return text;
}

} // namespace pathtest
