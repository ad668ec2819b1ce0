#pragma once

// The two forms in which the client world receives item and spell instances.
// Changed instances go as the server's player link sends them: the spells'
// instance list, then the items' (CWorld::WriteInstanceList). The whole
// lists go as the managers keep them: both instance lists (spells first),
// then both managers' instance states.

#include "core/BaseManager.h"
#include "net/Stream.h"
#include "world/World.h"

#include <vector>

inline void WriteChangedInstances(const std::vector<CBaseObject*>& spells, const std::vector<CBaseObject*>& items,
                                  CStream& out) {
    CWorld::WriteInstanceList(spells, out);
    CWorld::WriteInstanceList(items, out);
}

inline void WriteWholeInstances(CBaseManager& spells, CBaseManager& items, CStream& out) {
    spells.Write(out);
    items.Write(out);
    spells.WriteStates(out);
    items.WriteStates(out);
}
