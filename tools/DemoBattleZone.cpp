#include "tools/DemoBattleZone.h"

#include "ai/PointSet.h"
#include "tests/support/TerrainFileWriter.h"
#include "tools/DemoTerrain.h"
#include "tools/DemoZone.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectRecords.h"

#include <memory>
#include <string>

namespace {

// Four sectors of 32 units a side, the demo zone's size: room for both
// armies with open ground round them.
constexpr int32_t kSectors = 4;
constexpr float kGroundHeight = 0.0f;
// A ground kind of the demo's "tileDesc.reg" that anything may cross.
constexpr uint16_t kGrassKind = 0;

// Each army is a block of files across the y axis, ranks one behind the
// other along x, the two front ranks facing each other over the gap. At the
// fighters' pace of about two units a second the fronts meet after a second
// or two; the blocks are wider than they are deep, as a line of battle is.
constexpr int32_t kFiles = 25;
constexpr int32_t kRanks = 10;
static_assert(kFiles * kRanks == kDemoBattleUnitsPerSide);
constexpr float kSpacing = 2.0f;
constexpr float kGap = 6.0f;
constexpr float kCentreX = 64.0f;
constexpr float kCentreY = 64.0f;

// Every unit guards the ground around its place and keeps its AI running,
// so that both armies watch from the first tick; what they see they answer
// with the usual reactions (set 0), and an enemy in sight is an attack.
constexpr float kGuardRadius = 4.0f;

struct SSide {
    const char* prototype;
    const char* model;
    ETypeID kind;
    // 1: the block stands west of the centre line and faces east; -1: east, facing west.
    float towardsEnemy;
};

constexpr SSide kSides[2] = {
    {"watch_guard", "human", CMapObjectManager::kHumanoidKind, 1.0f},
    {"den_wolf", "wolf", CMapObjectManager::kMonsterKind, -1.0f},
};

CVector3 PlaceOf(const SSide& side, int32_t index) {
    const int32_t file = index % kFiles;
    const int32_t rank = index / kFiles;
    // Rank 0 is the front, half the gap from the centre line.
    const float fromCentre = 0.5f * kGap + static_cast<float>(rank) * kSpacing;
    const float x = kCentreX - side.towardsEnemy * fromCentre;
    const float y = kCentreY + (static_cast<float>(file) - 0.5f * static_cast<float>(kFiles - 1)) * kSpacing;
    return {x, y, kGroundHeight};
}

CPointSet GuardPlace(const CVector3& place) {
    CPointSet set;
    set.type = CPointSet::TypeGuard;
    set.anchor = place;
    set.radius = kGuardRadius;
    set.flags = CPointSet::kFlagStayActive;
    set.reactionSet = 0;
    return set;
}

} // namespace

std::vector<std::byte> BuildDemoBattleMap() {
    STerrainZone zone;
    zone.baseName = kDemoBattleZoneName;
    zone.map.sectorsX = kSectors;
    zone.map.sectorsY = kSectors;
    zone.ground = [](int32_t, int32_t) { return kGroundHeight; };
    zone.tile = [](int32_t, int32_t) { return kGrassKind; };
    DecorateDemoTerrain(
        zone, [](float, float) { return kGroundHeight; }, kGrassKind);
    return BuildTerrainArchive(zone);
}

std::vector<std::byte> BuildDemoBattleObjects() {
    CMobEnvironment environment;
    environment.hour = 10.0f;
    const CMobPlayersTable players = TwoHostileSides();

    std::vector<std::unique_ptr<CMobRecord>> records;
    int32_t key = 1;
    for (int32_t player = 0; player < 2; ++player) {
        const SSide& side = kSides[player];
        for (int32_t index = 0; index < kDemoBattleUnitsPerSide; ++index, ++key) {
            const CVector3 place = PlaceOf(side, index);
            CMobUnitRecord& unit = AddDemoUnit(records, key, side.kind, side.prototype, side.model, player, place);
            unit.pointSets[0] = GuardPlace(place);
        }
    }
    const std::string fileName = std::string(kDemoBattleZoneName) + ".mob";
    return BuildDemoObjectFile(fileName.c_str(), environment, players, records, {});
}
