/*
 * Reference counting and the owner look-ups built on it: the last Release hands the object to its
 * manager, and the container and world queries follow the same owner pointer, answering null where
 * the chain ends.
 */
#include "core/BaseObject.h"

#include "core/BaseManager.h"
#include "core/Trace.h"

CBaseObject::~CBaseObject() {
    owner = nullptr;
}

void CBaseObject::CopyFrom(const CBaseObject& other) {
    flags = other.flags;
    kind = other.kind;
    savedValue = other.savedValue;
}

void CBaseObject::Release() {
    // Only the exact step to zero goes on: a count of 2 becomes 1 and returns here.
    if (--refCount != 0)
        return;
    // An object nobody registered has nobody to take it back; its maker keeps it.
    if (!owner) {
        Trace("CBaseObject::Release: %s reached 0 without an owner.\n", GetClassName());
        return;
    }
    owner->ReleaseInstance(this);
}

bool CBaseObject::Read(CStream& /*stream*/) {
    return true;
}

void CBaseObject::Write(CStream& /*stream*/) {}

CBaseManager* CBaseObject::SetOwner(CBaseManager* manager) {
    CBaseManager* previous = owner;
    owner = manager;
    return previous;
}

CManagerContainer* CBaseObject::GetContainer() const {
    return owner ? owner->GetOwnContainer() : nullptr;
}

CWorld* CBaseObject::GetWorld() const {
    CManagerContainer* holder = GetContainer();
    return holder ? holder->GetWorld() : nullptr;
}
