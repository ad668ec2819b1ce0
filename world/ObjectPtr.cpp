#include "world/ObjectPtr.h"

#include "core/BaseManager.h"
#include "core/BaseObject.h"
#include "net/Stream.h"
#include "world/MapObjectManager.h"
#include "world/World.h"

CObjectPtr& CObjectPtr::operator=(CObjectPtr&& other) noexcept {
    if (this != &other) {
        Clear();
        held = other.held;
        other.held = nullptr;
    }
    return *this;
}

void CObjectPtr::Set(CBaseObject* object) {
    if (object == held)
        return;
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
    Set(manager ? manager->FindInstant(objectKey) : nullptr);
}

void CObjectPtr::Write(CStream& stream) const {
    stream.WriteInt32(GetKey());
}
