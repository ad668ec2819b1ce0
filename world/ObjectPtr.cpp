/*
 * Keeps one counted reference to a game object and converts it to a key and back for streams. Set
 * and Clear change the count, and reading and purging go through them. The typed getters hand out
 * plain pointers that add no reference.
 */
#include "world/ObjectPtr.h"

#include "core/BaseManager.h"
#include "core/BaseObject.h"
#include "net/Stream.h"
#include "rules/UnitServer.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"
#include "world/World.h"

CObjectPtr& CObjectPtr::operator=(CObjectPtr&& other) noexcept {
    if (this != &other) {
        // The reference moves without a recount: if both holders share an object counted 2, Clear
        // leaves 1, which this holder takes over.
        Clear();
        held = other.held;
        other.held = nullptr;
    }
    return *this;
}

void CObjectPtr::Set(CBaseObject* object) {
    if (object == held)
        return;
    // Counting the new object before releasing the old keeps it alive if that release drops other
    // references to it.
    if (object)
        ++object->refCount;
    CBaseObject* old = held;
    held = object;
    if (old)
        old->Release();
}

void CObjectPtr::Clear() {
    CBaseObject::ReleaseAndClear(held);
}

void CObjectPtr::PurgeIfRemoved() {
    if (held && (held->flags & ObjectFlagRemoved) != 0)
        Clear();
}

CUnit* CObjectPtr::GetUnit() const {
    if (!held || held->GetClassId() != EClassId::Unit)
        return nullptr;
    return static_cast<CUnit*>(held);
}

CUnitServer* CObjectPtr::GetUnitServer() const {
    // By class id only: the server half's type information lives with the
    // rules, which this holder (also built into the readers' fuzz library) must not need.
    const CUnit* unit = GetUnit();
    CUnitSpecific* half = unit ? unit->GetUnitSpecific() : nullptr;
    if (!half || !half->IsServerHalf())
        return nullptr;
    return static_cast<CUnitServer*>(half);
}

CMapObjectServer* CObjectPtr::GetServerCompanion() const {
    // An empty holder needs no test, since dynamic_cast of null yields null.
    const auto* object = dynamic_cast<const CMapObject*>(held);
    return object ? object->GetServerSpecific() : nullptr;
}

int32_t CObjectPtr::GetKey() const {
    return held ? held->GetKey() : -1;
}

void CObjectPtr::Read(CStream& stream, CWorld* world) {
    const int32_t objectKey = stream.ReadInt32();
    if (objectKey == -1) {
        Clear();
        return;
    }
    CMapObjectManager* manager = world ? world->GetMapObjectManager() : nullptr;
    // An unknown key or a null world also releases the previous object.
    Set(manager ? manager->FindInstant(objectKey) : nullptr);
}

void CObjectPtr::Write(CStream& stream) const {
    stream.WriteInt32(GetKey());
}
