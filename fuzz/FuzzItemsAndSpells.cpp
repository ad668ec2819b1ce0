// Feeds arbitrary bytes to the client world as item and spell instances:
// first byte even, the whole lists (LoadItemsAndSpells); odd, the changed
// instances (UpdateItemsAndSpells); the rest is the stream. A damaged
// stream is refused, never fatal. Every instance the managers keep is held,
// and letting go of them leaves nothing behind.

#include "client/WorldClient.h"
#include "core/BaseManager.h"
#include "fuzz/FuzzSupport.h"
#include "items/ItemManager.h"
#include "items/SpellManager.h"
#include "tests/support/ServerTestResources.h"

#include <cstddef>
#include <cstdint>

namespace {

CWorldClient& FuzzClient() {
    static CWorldClient world;
    static const bool made = [] {
        UseServerTestResources();
        world.Create();
        return true;
    }();
    (void)made;
    return world;
}

// Every registered instance is held (by the world, and a spell also by its item).
void CheckHeldOnce(CBaseManager* manager) {
    CManagerIterator walk;
    for (CBaseObject* instance = walk.First(manager); instance; instance = walk.Next())
        Check(instance->refCount >= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CWorldClient& world = FuzzClient();
    if (size == 0)
        return 0;
    CMemoryStream stream = StreamOf(data + 1, size - 1);
    try {
        if (data[0] % 2 == 0)
            world.LoadItemsAndSpells(stream);
        else
            world.UpdateItemsAndSpells(stream);
    } catch (const SFatal&) {
        // A damaged stream must be refused, never reported as fatal.
        std::abort();
    }
    CheckHeldOnce(world.GetItemManager());
    CheckHeldOnce(world.GetSpellManager());
    world.ReleaseItemsAndSpells();
    Check(world.GetItemManager()->GetCount() == 0);
    Check(world.GetSpellManager()->GetCount() == 0);
    return 0;
}
