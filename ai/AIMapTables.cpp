// The AI map's grids and the fixed tables every search and area update
// prices with: class values by speed and cost, per-value step costs and
// speeds, slope costs, clearance shapes, and the step parameters and
// proximity limits of units and classes. Nothing here reads a file.

#include "ai/AIMap.h"

#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Class value by cost row (0..4) and speed level (0..15).
constexpr int32_t kClassValueTable[5][16] = {
    {0, 0, 1, 1, 1, 1, 4, 7, 11, 12, 14, 14, 15, 15, 15, 15}, {0, 0, 1, 1, 1, 1, 4, 7, 11, 12, 13, 13, 13, 13, 13, 13},
    {0, 0, 1, 1, 1, 1, 4, 7, 8, 9, 10, 10, 10, 10, 10, 10},   {0, 0, 1, 1, 1, 1, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6},
    {0, 0, 1, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3},
};

// Indexed by class value. A higher value is not always cheaper: value 1 costs 25600 but value 3
// costs 35800, and 14 is the cheapest at 1024 while 15 costs 1228. Values 1 to 6 lie above
// kHardGroundCost.
constexpr int32_t kStepCost[16] = {-1,   25600, 30700, 35800, 12280, 14320, 16380, 3580,
                                   4095, 4605,  5120,  1638,  1842,  2048,  1024,  1228};
constexpr int32_t kSpeed[16] = {-1, 512, 614, 716, 614, 716, 819, 716, 819, 921, 1024, 819, 921, 1024, 1024, 1228};

constexpr float kClassHeight[kPassClassCount] = {2.0f, 0.4f, 1.0f, 1.6f, 2.2f, 1.7f, 3.0f, 6.0f};
constexpr float kClassRadius[kPassClassCount] = {0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.7f, 0.7f, 1.5f};

// The speed every kind's default word is computed at (l = 10).
constexpr int32_t kDefaultSpeedLevel = 10;
constexpr int32_t kSlopeEntries = 1023;
constexpr int32_t kSlopeCentre = 511;

int32_t CostRow(int32_t cost) {
    if (cost <= 1)
        return 0;
    if (cost == 2)
        return 1;
    if (cost <= 9)
        return 2;
    if (cost <= 34)
        return 3;
    return 4;
}

int32_t Round(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

std::vector<CAIMap::SOffset> MakeShape(CAIMap::EShape shape) {
    std::vector<CAIMap::SOffset> out;
    switch (shape) {
    case CAIMap::ShapeCross5:
        return {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    case CAIMap::ShapeDiamond13:
        return {{-2, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -2}, {0, -1}, {0, 0},
                {0, 1},  {0, 2},   {1, -1}, {1, 0},  {1, 1},  {2, 0}};
    case CAIMap::ShapeDisc29:
        for (int32_t dx = -3; dx <= 3; ++dx)
            for (int32_t dy = -3; dy <= 3; ++dy)
                if ((std::abs(dx) <= 2 && std::abs(dy) <= 2) || (std::abs(dx) == 3 && dy == 0) ||
                    (dx == 0 && std::abs(dy) == 3))
                    out.push_back({dx, dy});
        return out;
    case CAIMap::ShapeSquare9:
        for (int32_t dx = -1; dx <= 1; ++dx)
            for (int32_t dy = -1; dy <= 1; ++dy)
                out.push_back({dx, dy});
        return out;
    case CAIMap::ShapeDisc21:
        for (int32_t dx = -2; dx <= 2; ++dx)
            for (int32_t dy = -2; dy <= 2; ++dy)
                if (std::abs(dx) + std::abs(dy) < 4)
                    out.push_back({dx, dy});
        return out;
    case CAIMap::ShapeDisc37:
        // Each corner of the 7 x 7 block loses (3,3), (3,2) and (2,3), so 49 - 12 = 37 tiles
        // remain.
        for (int32_t dx = -3; dx <= 3; ++dx)
            for (int32_t dy = -3; dy <= 3; ++dy)
                if (std::abs(dx) + std::abs(dy) < 5)
                    out.push_back({dx, dy});
        return out;
    }
    return out;
}

} // namespace

CAIMap::CAIMap() {
    Reset();
}

// The grid's objects are not touched here: they may be gone already.
CAIMap::~CAIMap() = default;

void CAIMap::Reset() {
    loaded = false;
    graphUpdate = false;
    pendingOpen = false;
    pending = SArea{};
    latestAreaTick = 0;
    platformStore.clear();
    solidList.Clear();
    platformList.Clear();
    firstLayer.Clear();
    secondLayer.Clear();
    objectGrid.Clear();
    heightScale = 1.0f;
    SetSize(1, 1);
    kinds = {};
    // The price tables hold zeros, not -1, until InitValueTables runs, while the slope tables stay
    // fully closed until BuildSlopeTables runs.
    stepCost = {};
    uniformCost = {};
    speedTable = {};
    slope40.assign(kSlopeEntries, -1);
    slope60.assign(kSlopeEntries, -1);
    slope40Limit = 0;
    slope60Limit = 0;
    slope40Floor = 0;
    slope60Floor = 0;
    NoteTilesChanged();
}

void CAIMap::SetSize(int32_t newWidth, int32_t newHeight) {
    NoteTilesChanged();
    width = std::max(newWidth, 1);
    height = std::max(newHeight, 1);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    tiles.assign(count, SAITile{});
    info.assign(count, TileInfo::kNoFootprintBit);
    directions.assign(count, 0);
    secondProximity.assign(count, 0);
    // Stamps and footprint records belong to the tiles they were made on.
    firstLayer.Clear();
    secondLayer.Clear();
    platformStore.clear();
    objectGrid.Clear();
    objectGrid.Resize(width, height, this);
    // Must come after the assigns above: the targets are raw pointers into tiles and
    // secondProximity, which a resize may move.
    BindStampTargets();
}

void CAIMap::BindStampTargets() {
    firstLayer.SetTarget({&tiles.data()->proximity, sizeof(SAITile), width, height});
    secondLayer.SetTarget({secondProximity.data(), 1, width, height});
}

void CAIMap::BuildSlopeTables(float newHeightScale) {
    NoteTilesChanged();
    heightScale = newHeightScale;
    slope40.assign(kSlopeEntries, -1);
    slope60.assign(kSlopeEntries, -1);
    for (int32_t d = -kSlopeCentre; d <= kSlopeCentre; ++d) {
        // d / heightScale is a world height and 0.5 is the width of a tile, so the angle is that
        // of a straight step. With heightScale 10, d = 4 gives a rise of 0.4 and 38.7 degrees, and
        // d = 5 gives 45.
        const double rise = std::abs(static_cast<double>(d)) / static_cast<double>(heightScale);
        const double angle = std::atan2(rise, 0.5) * 180.0 / std::numbers::pi;
        const double sin2 = std::pow(std::sin(angle * std::numbers::pi / 180.0), 2.0);
        const size_t at = static_cast<size_t>(kSlopeCentre + d);
        if (angle <= 40.0) {
            // Positive differences cost more than flat ground and negative ones less. For d = 4 in
            // the example sin2 is about 0.39, so +4 costs 1979 and -4 costs 737.
            const double f = d >= 0 ? (1.0 + sin2) * (1.0 + sin2) : 1.0 / (1.0 + sin2);
            slope40[at] = Round(1024.0 * f);
        }
        if (angle <= 60.0)
            slope60[at] = 1024;
    }
    // Only the positive side is walked, because the angle uses |d| and both sides close together.
    // With heightScale 10 the limits are 4 and 8; the index test stops the walk at 511 when
    // nothing is closed.
    auto limit = [](const std::vector<int32_t>& table) {
        int32_t k = 0;
        while (kSlopeCentre + k + 1 < kSlopeEntries && table[static_cast<size_t>(kSlopeCentre + k + 1)] >= 0)
            ++k;
        return k;
    };
    slope40Limit = limit(slope40);
    slope60Limit = limit(slope60);
    // A lower bound for any open slope cost. For slope40 it comes from the steepest open descent,
    // 737 in the example, not from flat ground.
    slope40Floor = std::max(LowestOpenCost(slope40), 0);
    slope60Floor = std::max(LowestOpenCost(slope60), 0);
}

void CAIMap::InitValueTables() {
    NoteTilesChanged();
    for (size_t v = 0; v < 16; ++v) {
        stepCost[v] = kStepCost[v];
        // Value 0 stays closed here too, so ignoring ground costs never opens a closed tile.
        uniformCost[v] = v == 0 ? -1 : 1024;
        speedTable[v] = kSpeed[v];
    }
}

void CAIMap::ComputeKindWords() {
    NoteTilesChanged();
    for (STileKind& kind : kinds) {
        // Class 0 takes row 0 whatever the kind costs; the other classes use the kind's own row
        // and close above 70. A costMul of 5 gives the word 0xAAAAAAAE, a costMul of 80 gives
        // 0x0000000E.
        uint32_t word = static_cast<uint32_t>(kClassValueTable[0][kDefaultSpeedLevel]);
        const int32_t open = kClassValueTable[CostRow(kind.costMul)][kDefaultSpeedLevel];
        for (int32_t n = 1; n < kPassClassCount; ++n) {
            const int32_t value = kind.costMul > 70 ? 0 : open;
            word |= static_cast<uint32_t>(value) << (4 * n);
        }
        kind.defaultPassability = word;
    }
}

int32_t CAIMap::LookUpClassValue(int32_t speed, int32_t cost) {
    // Adding 50 before dividing by 102 rounds to about the nearest level: speed 1024 gives 1074 /
    // 102 = 10. Speeds below 154 reach level 0 or 1, where each row holds 0, so the result is
    // closed. Cost alone never closes it here, unlike in ComputeKindWords.
    const int32_t level = std::clamp((speed + 50) / 102, 0, 15);
    return kClassValueTable[CostRow(cost)][level];
}

float CAIMap::GetClassHeight(int32_t passClass) {
    return kClassHeight[std::clamp(passClass, 0, kPassClassCount - 1)];
}

const int32_t* CAIMap::GetSlopeCentre(int32_t passClass) const {
    return passClass == 0 ? &slope60[kSlopeCentre] : &slope40[kSlopeCentre];
}

int32_t CAIMap::GetSlopeLimit(int32_t passClass) const {
    return passClass == 0 ? slope60Limit : slope40Limit;
}

int32_t CAIMap::GetSlopeFloor(int32_t passClass) const {
    return passClass == 0 ? slope60Floor : slope40Floor;
}

const std::vector<CAIMap::SOffset>& CAIMap::GetShape(EShape shape) {
    static const std::array<std::vector<SOffset>, 6> shapes = {
        MakeShape(ShapeCross5),  MakeShape(ShapeDiamond13), MakeShape(ShapeDisc29),
        MakeShape(ShapeSquare9), MakeShape(ShapeDisc21),    MakeShape(ShapeDisc37),
    };
    // The enumerator is the array index, so the list above must stay in the order of EShape.
    return shapes[static_cast<size_t>(shape)];
}

CAIMap::EShape CAIMap::GetClearanceShape(int32_t passClass) {
    // The shapes grow with kClassRadius. At two tiles to a world unit, radii 1.5, 0.7 and 0.4 are
    // 3, 1.4 and 0.8 tiles, and the shapes reach 3, 2 and 1.
    if (passClass == 7)
        return ShapeDisc29;
    if (passClass == 5 || passClass == 6)
        return ShapeDiamond13;
    return ShapeCross5;
}

void CAIMap::InitStepParams(int32_t passClass, SAIStepParams& params) const {
    const int32_t n = std::clamp(passClass, 0, kPassClassCount - 1);
    params.valueCost = stepCost.data();
    params.slopeCentre = GetSlopeCentre(n);
    params.classShift = 4 * n;
    params.rateA = 0.1f;
    params.turnFactor = 10.0f;
    params.rateB = 0.1f;
}

void CAIMap::InitUnitStepParams(const CUnit& unit, SAIStepParams& params) const {
    // The class defaults come first, because they write valueCost and both rates, which the unit
    // then overrides. Slope costs stay those of the class even with uniformCostFlag set.
    InitStepParams(unit.passClass, params);
    if (unit.uniformCostFlag)
        params.valueCost = uniformCost.data();
    unit.GetMotionSpeeds(params.rateA, params.rateB);
}

int32_t CAIMap::GetProximityLimitForRadius(float radius) {
    // Radius 0.4 gives 25.6 and so 26, 0.7 gives 21 and 1.5 gives 8; from 2.0 on the limit is 0.
    return std::max(0, Round((2.0 - static_cast<double>(radius)) * 16.0));
}

int32_t CAIMap::GetClassProximityLimit(int32_t passClass) {
    // A class out of range gets limit 0 instead of being clamped as in GetClassHeight, and the
    // array index below depends on this test.
    if (passClass < 0 || passClass >= kPassClassCount)
        return 0;
    return GetProximityLimitForRadius(kClassRadius[passClass]);
}

int32_t CAIMap::GetUnitProximityLimit(const CUnit& unit) {
    return GetProximityLimitForRadius(unit.radius);
}
