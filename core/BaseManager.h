#pragma once

// CBaseManager: the keyed registry and factory of game objects.
//
// A manager creates its objects by kind code (CreateInstant), gives each a
// unique key in [0, 2000000000), finds them by key, keeps them in
// registration order, saves and restores the list of its objects and their
// states, and takes unreferenced objects back into per-kind pools for reuse.
// It owns every object it registered or pooled and deletes them (through the
// virtual destructor) in FreePools, Read, Destroy and its destructor.
// Main thread only. Never hands out an order that depends on pointer values.
//
// Derived classes that override Create() should add `using
// CBaseManager::Create;` so that Create(container) stays visible.

#include "core/BaseObject.h"

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>

class CManagerIterator;

class CBaseManager : public CBaseObject {
public:
    static constexpr int32_t kDefaultMaximumKey = 2000000000;
    // Saved key that needs an escape byte in the state records.
    static constexpr int32_t kStateListEnd = -1313;

    CBaseManager() = default;
    ~CBaseManager() override;

    // Resets the registry; answers 1.
    int Create() override;
    // Destroys every registered instance and empties the registry.
    void Destroy() override;
    // The instance list: count, then key, kind code, saved value per object.
    // False (and nothing half-registered left behind) when the data cannot be used.
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;

    // Stores the container and calls Create; on failure clears it and answers 0.
    virtual int Create(CManagerContainer* owningContainer);
    // The factory: a new, unregistered object of the kind, or null.
    virtual CBaseObject* CreateInstant(ETypeID kindCode) = 0;
    // Calls Destroy on every registered instance.
    virtual void DestroyInstances();

    // Resource hooks; the resource manager gives them their meaning.
    virtual int AttachResource(const std::string& name);
    virtual int DetachResource(const std::string& name);
    virtual int DetachAllResources();
    virtual const std::byte* OpenFile(const std::string& name, uint32_t* size = nullptr);
    virtual bool CloseFile(const void* data);
    virtual bool HasFile(const std::string& name);
    virtual void FreeFiles();

    // A pooled or new instance of the kind under the key (-1: the next free
    // key), set up by Create. Null when none can be made or the key is taken.
    virtual CBaseObject* RegisterInstant(ETypeID kindCode, int32_t wantedKey = -1);
    // Takes an unreferenced instance back into its kind's pool.
    virtual void ReleaseInstance(CBaseObject* object);

    // Stores the container without calling Create.
    void SetContainer(CManagerContainer* owningContainer) { container = owningContainer; }
    CManagerContainer* GetOwnContainer() const { return container; }

    CBaseObject* FindInstant(int32_t wantedKey) const;
    // Registers an object made elsewhere under the next free key; no Create.
    int32_t RegisterObject(CBaseObject* object);
    // Removes the key from the registry without destroying the object.
    CBaseObject* UnregisterKey(int32_t oldKey);
    void AddToPool(CBaseObject* object);
    // Deletes every pooled object.
    void FreePools();
    // Per object in list order: key (with escape) and the object's own record,
    // then the end mark. ReadStates answers true when it reached the end mark,
    // false when it stopped early (unknown key, a failed record, short data).
    bool ReadStates(CStream& stream);
    void WriteStates(CStream& stream);
    // Hands every unheld instance back to its pool.
    void ReleaseAll();
    // Why the last Read or ReadStates stopped early ("" when it did not).
    const std::string& GetReadError() const { return readError; }

    int32_t GetCount() const { return static_cast<int32_t>(instances.size()); }
    int32_t GetLastKey() const { return lastKey; }
    int32_t GetLargestKey() const { return largestKey; }
    int32_t GetMinimumKey() const { return minimumKey; }
    int32_t GetMaximumKey() const { return maximumKey; }
    // Number of objects waiting in the kind's pool, and ever pooled there.
    int32_t GetPooledCount(ETypeID kindCode) const;
    int32_t GetPoolCount(ETypeID kindCode) const;

protected:
    using InstanceList = std::list<CBaseObject*>;

    // Next free key by the sequential / random rule; reports fatally when none.
    int32_t ChooseFreeKey();
    // Inserts a new key into the key map, keeping the largest key.
    void InsertKey(int32_t newKey, CBaseObject* object);
    // Appends the object to the list and maps its key to the node.
    void AppendInstance(int32_t newKey, CBaseObject* object);
    // Removes key and node when they belong to this object.
    void RemoveFromList(CBaseObject* object);
    // Takes an object registered by a failed Read back out again.
    void Unwind(CBaseObject* object);
    // Records why a read stopped: the class name, then the formatted reason.
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::unordered_map<int32_t, CBaseObject*> keyMap;
    int32_t largestKey = 0;
    InstanceList instances;
    std::unordered_map<int32_t, InstanceList::iterator> nodeMap;
    std::unordered_map<ETypeID, std::deque<CBaseObject*>> pools;
    std::unordered_map<ETypeID, int32_t> poolCounts;
    int32_t minimumKey = 0;
    int32_t maximumKey = kDefaultMaximumKey;
    int32_t tuningA = -1;
    int32_t tuningB = -1;
    int32_t lastKey = -1;
    CManagerContainer* container = nullptr;
    std::string readError;

    friend class CManagerIterator;
};

// Walks a manager's objects in registration order. Holds a counted reference
// on the manager (a plain count: dropping it never releases the manager).
// The current object may leave the manager during the walk; if the object
// after it leaves, the walk ends there.
class CManagerIterator {
public:
    CManagerIterator() = default;
    CManagerIterator(const CManagerIterator&) = delete;
    CManagerIterator& operator=(const CManagerIterator&) = delete;
    ~CManagerIterator();

    CBaseObject* First(CBaseManager* walked);
    CBaseObject* Next();

private:
    CBaseManager* manager = nullptr;
    // The next object is remembered by key and found again through the node
    // map, so a removed node is never touched.
    int32_t nextKey = -1;
    CBaseObject* nextObject = nullptr;
};
