#pragma once

// CBaseObject: the root of every game object (worlds, players, map objects,
// units, items, effects, textures, companions...).
//
// An object is made by its manager's CreateInstant, registered there (key,
// owner, Create), held by counted holders and, when the last holder lets go,
// taken back by the manager: Destroy, unregister, pool for reuse. Pooled
// objects are recycled, so Create and Destroy are the set-up and tear-down of
// every reuse and Destroy must be safe to call twice.
//
// The manager owns the object; nobody else deletes a registered or pooled
// object. Objects refer to each other across packets and saved games only by
// key, never by pointer.

#include "core/ClassId.h"

#include <cstdint>
#include <string>

class CBaseManager;
class CManagerContainer;
class CStream;
class CWorld;

class CBaseObject {
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();

    // Copies flags, kind code and saved value (not key, count or owner).
    virtual void CopyFrom(const CBaseObject& other);
    // Set-up after registration; nonzero on success.
    virtual int Create() = 0;
    // Undoes Create; runs before the object goes back to its pool, possibly twice.
    virtual void Destroy() = 0;
    // Drops one reference; at zero the owner takes the object back.
    virtual void Release();
    // Derived classes let go of their references to other objects here.
    virtual void DropLinks() {}
    // Per-tick update; a world answering 0 stops the tick.
    virtual int Segment() { return 0; }
    virtual std::string GetName() const { return "noname"; }
    virtual std::string GetDescription() const { return "nodesc"; }
    // Loads the object's own state; false when the data could not be used.
    virtual bool Read(CStream& stream);
    virtual void Write(CStream& stream);
    virtual const char* GetClassName() const = 0;
    virtual EClassId GetClassId() const = 0;

    // Answers the previous owner.
    CBaseManager* SetOwner(CBaseManager* manager);
    CBaseManager* GetOwner() const { return owner; }
    // The owner manager's container (a world or a party); null without owner.
    CManagerContainer* GetContainer() const;
    // The world the object lives in; null for a party's objects or without owner.
    CWorld* GetWorld() const;

    int32_t GetKey() const { return key; }
    ETypeID GetKind() const { return kind; }

    // Releases what the holder points to and clears the holder.
    template <class T> static void ReleaseAndClear(T*& holder) {
        if (holder) {
            T* held = holder;
            holder = nullptr;
            held->Release();
        }
    }

    // Counted holders increment this directly and give it back with Release.
    int32_t refCount = 0;
    // Flag bits of derived classes; registration clears them.
    uint32_t flags = 0;
    // Key in the owning manager; -1 while unregistered or pooled.
    int32_t key = -1;
    // The kind code the manager created the object under.
    ETypeID kind = 0;
    // Saved and restored by the owner's instance list together with key and kind.
    int32_t savedValue = 0;

protected:
    friend class CBaseManager;
    CBaseManager* owner = nullptr;
};

// What owns a manager: a world or a party. Both answer the same container
// queries; the world and party classes add their manager accessors after
// GetWorld. A world answers itself, a party null.
class CManagerContainer : public CBaseObject {
public:
    virtual CWorld* GetWorld() = 0;
};
