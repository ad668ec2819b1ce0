#include "tools/DemoMainMenuZone.h"

#include "tests/support/TerrainFileWriter.h"
#include "tools/DemoTerrain.h"
#include "tools/DemoZone.h"
#include "world/MapObjectRecords.h"

namespace {

// Two sectors each way: 64 x 64 world units, enough ground under the menu.
constexpr int32_t kSectors = 2;

} // namespace

std::vector<std::byte> BuildDemoMainMenuMap() {
    STerrainZone zone;
    zone.baseName = kDemoMainMenuZoneName;
    zone.map.sectorsX = kSectors;
    zone.map.sectorsY = kSectors;
    DecorateDemoTerrain(
        zone, [](float, float) { return 0.0f; }, 0);
    return BuildTerrainArchive(zone);
}

std::vector<std::byte> BuildDemoMainMenuObjects() {
    CMobEnvironment environment;
    environment.hour = 12.0f;
    // No objects and no script: the menu's zone is a backdrop.
    return BuildDemoObjectFile("ZoneMainMenuNew.mob", environment, CMobPlayersTable(), {}, {});
}
