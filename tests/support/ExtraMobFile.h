#pragma once

// A small map-object file of a few units, as a zone script adds one to the
// running zone: default environment and players table, no script. Header
// only: it writes through the demo data's object-file writer.

#include "core/Math.h"
#include "tools/DemoZone.h"
#include "world/MapObjectRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SExtraMobUnit {
    int32_t key = -1;
    // "grey_wolf" and "cave_bat" are animals; any other demo prototype a person.
    std::string prototype;
    CVector3 position;
    int32_t player = 0;
};

inline std::vector<std::byte> BuildExtraMobFile(const std::vector<SExtraMobUnit>& units) {
    std::vector<std::unique_ptr<CMobRecord>> records;
    for (const SExtraMobUnit& unit : units) {
        auto record = std::make_unique<CMobUnitRecord>();
        record->key = unit.key;
        record->kindCode = unit.prototype == "grey_wolf" ? 51 : unit.prototype == "cave_bat" ? 52 : 50;
        record->unitPrototypeName = unit.prototype;
        record->modelName = "none";
        record->name = unit.prototype + " " + std::to_string(unit.key);
        record->position = unit.position;
        record->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        record->player = static_cast<uint8_t>(unit.player);
        record->active = true;
        records.push_back(std::move(record));
    }
    return BuildDemoObjectFile("extra.mob", CMobEnvironment{}, CMobPlayersTable{}, records, {});
}
