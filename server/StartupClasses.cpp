/*
 * Maps two class ids to factories in the global registry; each factory call allocates a new
 * default-constructed object.
 */
#include "server/StartupClasses.h"

#include "core/ClassRegistry.h"

void RegisterStartupClasses() {
    CClassRegistry& registry = GetClassRegistry();
    registry.Register(CPlayerRecord::kClassId, []() -> CArchivable* { return new CPlayerRecord(); });
    registry.Register(CHeroEntry::kClassId, []() -> CArchivable* { return new CHeroEntry(); });
}
