#include "tools/DemoMainMenuZone.h"

#include "core/ChunkFile.h"
#include "core/ChunkStream.h"
#include "tests/support/TerrainFileWriter.h"
#include "tools/DemoTerrain.h"
#include "world/MapObjectRecords.h"

namespace {

// The file's root chunk identifier.
constexpr uint32_t kRootChunk = 0x4D4F4230;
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
    CMobPlayersTable players;

    CChunkFile file;
    file.CreateInMemory("ZoneMainMenuNew.mob");
    file.BeginChunk(kRootChunk);
    CChunkStream root(&file);
    environment.Write(root);
    players.Write(root);
    CChunkStream container(&root);
    container.BeginChunk(mobchunk::kObjects);
    container.EndChunk();
    file.EndChunk();
    return file.GetImage();
}
