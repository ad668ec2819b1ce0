#pragma once

// The server world a fuzz target runs its inputs in: the flat test zone,
// made once on first use and never destroyed (the world outlives every input
// and the process ends with it).

#include "fuzz/FuzzSupport.h"
#include "server/WorldServer.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"

#include <memory>

inline CWorldServer& FlatFuzzServerWorld() {
    struct SWorld {
        CTempDir folder;
        std::unique_ptr<CWorldServer> world;
    };
    static SWorld* const made = [] {
        auto* owned = new SWorld;
        const SFlatTestZone zone = WriteFlatTestZone(owned->folder.Path());
        UseServerTestResources();
        owned->world = std::make_unique<CWorldServer>();
        owned->world->Create();
        Check(LoadFlatTestZone(owned->world->GetAIMap(), zone));
        return owned;
    }();
    return *made->world;
}
