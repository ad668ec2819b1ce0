#include "ai/AIMap.h"

#include "ai/MovePlan.h"
#include "net/MemoryStream.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bare units (no world, no companion) placed for the grid and the map.
class CPlacedUnits {
public:
    CUnit* Add(const CVector3& position, float radius = 0.75f) {
        auto unit = std::make_unique<CUnit>();
        unit->kind = 50;
        unit->refCount = 1;
        unit->localPosition = position;
        unit->worldPosition = position;
        unit->radius = radius;
        units.push_back(std::move(unit));
        return units.back().get();
    }
    ~CPlacedUnits() {
        for (auto& unit : units)
            unit->DropLinks();
    }
    std::vector<std::unique_ptr<CUnit>> units;
};

} // namespace

// ---- Tiles ---------------------------------------------------------------------------

TEST(AIMap, CellsAreHalfUnitsRoundedToNearestEven) {
    const struct {
        float c;
        int32_t cell;
    } rows[] = {
        {0.0f, 0},                  // 2c - 0.5 = -0.5 -> 0 (ties to even)
        {0.25f, 0},                 // 0.0
        {0.5f, 0},                  // 0.5 -> 0
        {0.75f, 1},                 // 1.0
        {1.0f, 2},                  // 1.5 -> 2
        {1.25f, 2},                 // 2.0
        {-0.25f, -1},  {-1.0f, -2}, // -2.5 -> -2
        {100.0f, 200},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WorldToTile(row.c), row.cell) << row.c;
    // Points far off any map still give a cell far outside it, not undefined behaviour.
    EXPECT_LT(WorldToTile(-1.0e30f), -1000000);
    EXPECT_GT(WorldToTile(1.0e30f), 1000000);
    EXPECT_LT(WorldToTile(kNaN), -1000000);
}

