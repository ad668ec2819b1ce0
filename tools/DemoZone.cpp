#include "tools/DemoZone.h"

#include "core/ChunkFile.h"
#include "tests/support/TerrainFileWriter.h"
#include "core/ChunkStream.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectRecords.h"
#include "world/RelationTable.h"

#include <memory>
#include <string>

namespace {

// The file's root chunk identifier.
constexpr uint32_t kRootChunk = 0x4D4F4230;
// Any value serves as the script's scrambling seed.
constexpr uint32_t kScriptSeed = 0x51A7E5ED;

template <typename T>
T& Add(std::vector<std::unique_ptr<CMobRecord>>& records, int32_t key, ETypeID kind, const std::string& name,
       CVector3 position) {
    auto record = std::make_unique<T>();
    record->key = key;
    record->kindCode = kind;
    record->name = name;
    record->position = position;
    T& added = *record;
    records.push_back(std::move(record));
    return added;
}

void AddUnit(std::vector<std::unique_ptr<CMobRecord>>& records, int32_t key, ETypeID kind, const char* prototype,
             const char* model, int32_t player, CVector3 position) {
    auto& unit = Add<CMobUnitRecord>(records, key, kind, std::string(prototype) + " " + std::to_string(key), position);
    unit.unitPrototypeName = prototype;
    unit.modelName = model;
    unit.player = static_cast<uint8_t>(player);
}

} // namespace

std::vector<std::byte> BuildDemoZone() {
    CMobEnvironment environment;
    environment.hour = 10.0f;
    CMobPlayersTable players;
    players.relations[0][1] = CRelationTable::RelationHostile;
    players.relations[1][0] = CRelationTable::RelationHostile;

    std::vector<std::unique_ptr<CMobRecord>> records;
    AddUnit(records, 1, CMapObjectManager::kHumanoidKind, "town_guard", "human", 0, {32.0f, 32.0f, 0.0f});
    AddUnit(records, 2, CMapObjectManager::kHumanoidKind, "town_guard", "human", 0, {34.0f, 32.0f, 0.0f});
    AddUnit(records, 3, CMapObjectManager::kMonsterKind, "grey_wolf", "wolf", 1, {44.0f, 40.0f, 0.0f});
    AddUnit(records, 4, CMapObjectManager::kMonsterKind, "grey_wolf", "wolf", 1, {46.0f, 41.0f, 0.0f});
    Add<CMobObjectRecord>(records, 5, CMapObjectManager::kTreeKind, "old oak", {26.0f, 36.0f, 0.0f});
    Add<CMobObjectRecord>(records, 6, CMapObjectManager::kBuildingKind, "watch house", {22.0f, 24.0f, 0.0f});
    Add<CMobTorchRecord>(records, 7, CMapObjectManager::kTorchKind, "gate torch", {33.0f, 29.0f, 0.0f});
    auto& lever = Add<CMobLeverRecord>(records, 8, CMapObjectManager::kLeverKind, "lever_gate", {35.0f, 29.0f, 0.0f});
    lever.positionCount = 2;
    Add<CMobMagicTrapRecord>(records, 9, CMapObjectManager::kMagicTrapKind, "rune stone", {40.0f, 36.0f, 0.0f});

    CChunkFile file;
    file.CreateInMemory("demo.mob");
    file.BeginChunk(kRootChunk);
    CChunkStream root(&file);
    environment.Write(root);
    players.Write(root);
    CChunkStream container(&root);
    container.BeginChunk(mobchunk::kObjects);
    for (const auto& record : records) {
        record->SetParent(&container);
        record->Write();
        record->SetParent(nullptr);
    }
    container.EndChunk();
    WriteMobScript(root, "// The demo zone has no script yet.\n", kScriptSeed);
    file.EndChunk();
    return file.GetImage();
}

std::vector<std::byte> BuildDemoMap() {
    STerrainZone zone;
    zone.baseName = "demo";
    zone.map.sectorsX = 2;
    zone.map.sectorsY = 2;
    return BuildTerrainArchive(zone);
}
