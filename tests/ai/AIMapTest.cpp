#include "ai/AIMap.h"

#include "ai/MovePlan.h"
#include "ai/SoundEventWheel.h"
#include "ai/UnitAlertState.h"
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

// ---- Sound events ------------------------------------------------------------------

TEST(SoundEventWheel, AUnitHasOneRegistrationWhoseHandleStaysValid) {
    CSoundEventWheel wheel;
    CPlacedUnits placed;
    CUnit* unit = placed.Add({1.0f, 2.0f, 0.0f});
    CUnit* other = placed.Add({5.0f, 5.0f, 0.0f});
    SListenHandle* first = wheel.Register(unit);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 1.0f);
    wheel.Register(other);
    unit->localPosition = {3.0f, 4.0f, 0.0f};
    SListenHandle* again = wheel.Register(unit);
    EXPECT_EQ(again, first) << "re-registering moves the one registration";
    EXPECT_EQ(first->x, 3.0f);
    EXPECT_EQ(first->y, 4.0f);
    EXPECT_EQ(wheel.Size(), 2u);
    EXPECT_EQ(wheel.Register(nullptr), nullptr);

    wheel.Drop(unit);
    EXPECT_EQ(wheel.Size(), 1u);
    EXPECT_EQ(wheel.HearSound(other, 10.0f, 26, 0), 0) << "units without a server half have no AI to tell";
    EXPECT_EQ(wheel.HearSound(nullptr, 10.0f, 26, 0), 0);
}

// ---- Alert state ---------------------------------------------------------------------

TEST(UnitAlertState, RaisingOnlyIncreasesAndTheLevelDecaysOneStepPerPeriod) {
    CUnitAlertState alert;
    alert.Raise(9);
    alert.Raise(4);
    EXPECT_EQ(alert.level, 9);
    for (int i = 0; i < CUnitAlertState::kDecayTicks - 1; ++i)
        alert.Tick();
    EXPECT_EQ(alert.level, 9);
    alert.Tick();
    EXPECT_EQ(alert.level, 8);
    for (int i = 0; i < 8 * CUnitAlertState::kDecayTicks + 50; ++i)
        alert.Tick();
    EXPECT_EQ(alert.level, 0) << "the level never falls below zero";

    alert.Raise(3);
    CMemoryStream stream;
    alert.Write(stream);
    stream.Seek(0);
    CUnitAlertState read;
    ASSERT_TRUE(read.Read(stream));
    EXPECT_EQ(read.level, 3);
}

TEST(UnitAlertState, DamagedRecordsAreRefusedAndLeaveItCleared) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"Empty", {}},
        {"Short", {5, 0, 0, 0, 1}},
        {"TicksBeyondThePeriod", {5, 0, 0, 0, 200, 0, 0, 0}},
        {"NegativeTicks", {5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CMemoryStream stream;
        if (!row.bytes.empty())
            stream.Write(row.bytes.data(), static_cast<int32_t>(row.bytes.size()));
        stream.Seek(0);
        CUnitAlertState alert;
        alert.Raise(7);
        EXPECT_FALSE(alert.Read(stream));
        EXPECT_EQ(alert.level, 0);
        EXPECT_EQ(alert.ticks, 0);
    }
}
