#pragma once

// A digest of where every unit of a server world stands and how hurt it is:
// FNV-1a over the keys, positions and health of the units in key order. Two
// runs from the same seed that decided alike give the same digest, so a
// change meant to leave the simulation as it was can be checked by it.

#include "core/Fnv1a.h"
#include "server/WorldServer.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

inline uint64_t UnitStateDigest(const CWorldServer& world) {
    std::vector<CUnit*> units;
    world.CollectUnits(units);
    std::sort(units.begin(), units.end(), [](const CUnit* a, const CUnit* b) { return a->GetKey() < b->GetKey(); });
    CFnv1a digest;
    for (const CUnit* unit : units) {
        digest.MixWord(static_cast<uint32_t>(unit->GetKey()));
        for (const float value : {unit->localPosition.x, unit->localPosition.y, unit->localPosition.z})
            digest.MixWord(std::bit_cast<uint32_t>(value));
        if (const CMapObjectServer* server = unit->GetServerSpecific())
            digest.MixWord(std::bit_cast<uint32_t>(server->vitals.health));
    }
    return digest.Value();
}
