#pragma once

// A map-object file of trees without models: a tree without a name is static
// and the zone freezes it when it loads; a named one stays active (scripts
// may speak of it) and is replicated.

#include "core/ChunkFile.h"
#include "core/ChunkStream.h"
#include "core/Math.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct SZoneTree {
    int32_t key = 0;
    std::string name;
    CVector3 position;
};

// A map-object file of the records in their order, with an empty
// environment and players table.
inline std::vector<std::byte> BuildMobFile(std::span<const std::unique_ptr<CMobRecord>> records) {
    // The root chunk of every map-object file.
    constexpr uint32_t kRootChunk = 0x4D4F4230;
    CChunkFile file;
    file.CreateInMemory("objects.mob");
    file.BeginChunk(kRootChunk);
    CChunkStream root(&file);
    CMobEnvironment().Write(root);
    CMobPlayersTable().Write(root);
    CChunkStream container(&root);
    container.BeginChunk(mobchunk::kObjects);
    for (const auto& record : records) {
        record->SetParent(&container);
        record->Write();
        record->SetParent(nullptr);
    }
    container.EndChunk();
    file.EndChunk();
    return file.GetImage();
}

inline std::vector<std::byte> BuildTreesZone(std::span<const SZoneTree> trees) {
    std::vector<std::unique_ptr<CMobRecord>> records;
    for (const SZoneTree& tree : trees) {
        auto record = std::make_unique<CMobObjectRecord>();
        record->key = tree.key;
        record->kindCode = CMapObjectManager::kTreeKind;
        record->name = tree.name;
        record->modelName = "none";
        record->position = tree.position;
        records.push_back(std::move(record));
    }
    return BuildMobFile(records);
}
