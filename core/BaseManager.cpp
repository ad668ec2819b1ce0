/*
 * Registers objects under integer keys and moves them between creation, use and per-kind pools.
 * keyMap finds an object by key, instances keeps registration order, and nodeMap ties a key to its
 * list node, so registering and removing must keep the three in step. RegisterInstant takes an
 * object from a pool or the factory, and ReleaseInstance sends it back once nothing refers to it.
 * Loading runs in two passes: Read recreates the objects under their saved keys, then ReadStates
 * finds them by key and lets them read their own records. CManagerIterator walks the list through
 * nodeMap, so objects may leave during the walk.
 */
#include "core/BaseManager.h"

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/MsRand.h"
#include "core/Trace.h"
#include "net/Stream.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMaxKeyTries = 100000;

int32_t ReadI32(CStream& stream) {
    std::byte raw[4] = {};
    stream.Read(raw, 4);
    return bytes::LoadI32(raw);
}

uint8_t ReadU8(CStream& stream) {
    uint8_t value = 0;
    stream.Read(&value, 1);
    return value;
}

void WriteI32(CStream& stream, int32_t value) {
    std::byte raw[4];
    bytes::StoreU32(raw, static_cast<uint32_t>(value));
    stream.Write(raw, 4);
}

void WriteU8(CStream& stream, uint8_t value) {
    stream.Write(&value, 1);
}

} // namespace

CBaseManager::~CBaseManager() {
    CBaseManager::Destroy();
    FreePools();
}

int CBaseManager::Create() {
    // A second Create must not drop registered objects on the floor: tear them down first.
    if (!keyMap.empty() || !instances.empty()) {
        // Destroy clears container, and Create(container) has already stored it by the time it
        // calls here, so it is saved and put back.
        CManagerContainer* kept = container;
        CBaseManager::Destroy();
        container = kept;
    }
    minimumKey = 0;
    maximumKey = kDefaultMaximumKey;
    keyMap.clear();
    // With minimumKey also 0, the first automatic key is 1.
    largestKey = 0;
    nodeMap.clear();
    FreePools();
    tuningA = 0;
    tuningB = 300;
    return 1;
}

int CBaseManager::Create(CManagerContainer* owningContainer) {
    container = owningContainer;
    if (!Create()) {
        container = nullptr;
        return 0;
    }
    return 1;
}

void CBaseManager::Destroy() {
    // Hold every object so that none reaches its pool while the others are torn down.
    std::vector<int32_t> keys;
    keys.reserve(instances.size());
    for (auto& [objectKey, object] : keyMap)
        ++object->refCount;
    // Walks a copy, because an object's Destroy may change the list. The key is noted before
    // Destroy so that the second loop can look the object up again instead of trusting its
    // pointer.
    for (CBaseObject* object : InstanceList(instances)) {
        keys.push_back(object->key);
        object->Destroy();
    }
    for (int32_t objectKey : keys) {
        auto found = keyMap.find(objectKey);
        if (found != keyMap.end())
            found->second->Release(); // unheld objects go to their pools (Destroy runs again)
    }
    instances.clear();
    nodeMap.clear();
    // What is still registered is held elsewhere; the manager owns it all the same.
    std::vector<CBaseObject*> left;
    left.reserve(keyMap.size());
    for (auto& [objectKey, object] : keyMap)
        left.push_back(object);
    // The map is emptied and each owner cleared before the deletes, so a destructor that looks for
    // its manager or for another object finds neither.
    keyMap.clear();
    for (CBaseObject* object : left) {
        object->owner = nullptr;
        delete object;
    }
    FreePools();
    container = nullptr;
}

void CBaseManager::DestroyInstances() {
    for (CBaseObject* object : InstanceList(instances))
        object->Destroy();
}

// The base class has no resources: these hooks do nothing and answer 0, null or false until a
// derived manager overrides them.
int CBaseManager::AttachResource(const std::string& /*name*/) {
    return 0;
}
int CBaseManager::DetachResource(const std::string& /*name*/) {
    return 0;
}
int CBaseManager::DetachAllResources() {
    return 0;
}
const std::byte* CBaseManager::OpenFile(const std::string& /*name*/, uint32_t* /*size*/) {
    return nullptr;
}
bool CBaseManager::CloseFile(const void* /*data*/) {
    return false;
}
bool CBaseManager::HasFile(const std::string& /*name*/) {
    return false;
}
void CBaseManager::FreeFiles() {}

// Counts upward from the largest key while it lies within the limits. InsertKey only ever raises
// largestKey, so largestKey + 1 needs no lookup, and a key freed lower down is not reused here.
// Once a key at or above maximumKey has been registered, for example by a load, random draws take
// over.
int32_t CBaseManager::ChooseFreeKey() {
    if (largestKey < maximumKey && largestKey >= minimumKey)
        return largestKey + 1;
    const int32_t range = maximumKey - minimumKey;
    if (range > 0) {
        CMsRand& rand = CrtRand();
        for (int tries = 0; tries < kMaxKeyTries; ++tries) {
            // The draws are separate statements because their order matters: the first is the high
            // part. With high 2, low 5 and the default limits, the candidate is 2 * 32768 + 5 =
            // 65541. Draws within 0..32767 give at most 1073741823, which fits int32_t.
            const int32_t high = rand.Next();
            const int32_t low = rand.Next();
            const int32_t candidate = ((high * 0x8000 + low) % range) + minimumKey;
            if (candidate != 0 && !keyMap.contains(candidate))
                return candidate;
        }
    }
    ReportFatalError("CBaseManager::RegisterInstant.\n Can't find first free key.\n");
}

// Assignment replaces an entry that already has this key, so callers must make sure the key is
// free first.
void CBaseManager::InsertKey(int32_t newKey, CBaseObject* object) {
    keyMap[newKey] = object;
    if (newKey > largestKey)
        largestKey = newKey;
}

// std::list iterators stay valid while other nodes come and go, which is what lets nodeMap store
// them for removal without a search.
void CBaseManager::AppendInstance(int32_t newKey, CBaseObject* object) {
    instances.push_back(object);
    nodeMap[newKey] = std::prev(instances.end());
}

// Leaves keyMap alone; AddToPool, Unwind or the caller drops that entry. The pointer comparison
// keeps an object with a stale key from removing another object's node.
void CBaseManager::RemoveFromList(CBaseObject* object) {
    auto node = nodeMap.find(object->key);
    if (node == nodeMap.end() || *node->second != object)
        return;
    // The list node goes first, because its iterator is stored in the map entry erased next.
    instances.erase(node->second);
    nodeMap.erase(node);
}

CBaseObject* CBaseManager::RegisterInstant(ETypeID kindCode, int32_t wantedKey) {
    // A key that is already taken would leave two objects behind one key.
    if (wantedKey != -1 && keyMap.contains(wantedKey)) {
        Trace("CBaseManager::RegisterInstant: key %d is already registered.\n", wantedKey);
        return nullptr;
    }
    CBaseObject* object = nullptr;
    bool pooled = false;
    auto pool = pools.find(kindCode);
    // GetPoolCount tells how often the kind was pooled, not how many objects wait, so the deque
    // must be tested for being empty as well. Objects leave at the front and return at the back,
    // so the one that has waited longest is reused first.
    if (GetPoolCount(kindCode) >= 1 && pool != pools.end() && !pool->second.empty()) {
        object = pool->second.front();
        pool->second.pop_front();
        pooled = true;
    } else {
        object = CreateInstant(kindCode);
        if (!object)
            return nullptr;
    }
    object->flags = 0;
    // AddToPool later picks the pool by this value.
    object->kind = kindCode;

    int32_t newKey = wantedKey;
    if (newKey == -1) {
        try {
            newKey = ChooseFreeKey();
        } catch (...) {
            // Only a fatal-report hook that throws gets here; keep the object owned.
            if (pooled)
                pools[kindCode].push_front(object);
            else
                delete object;
            throw;
        }
    }
    // The object is fully registered, with key and owner set, before its Create runs, so Create
    // can already use them. The result of Create is not examined.
    InsertKey(newKey, object);
    AppendInstance(newKey, object);
    object->key = newKey;
    lastKey = newKey;

    object->owner = this;
    object->Create();
    return object;
}

// Does nothing while references remain. The object leaves the list first but stays in keyMap
// during its Destroy, so FindInstant still answers for it; AddToPool then drops the key. The key
// must stay intact until that point.
void CBaseManager::ReleaseInstance(CBaseObject* object) {
    if (!object || object->refCount != 0)
        return;
    RemoveFromList(object);
    object->Destroy();
    object->owner = nullptr;
    AddToPool(object);
}

CBaseObject* CBaseManager::FindInstant(int32_t wantedKey) const {
    auto found = keyMap.find(wantedKey);
    return found == keyMap.end() ? nullptr : found->second;
}

// Sets neither kind nor flags: the kind the object arrives with decides which pool it enters
// later.
int32_t CBaseManager::RegisterObject(CBaseObject* object) {
    const int32_t newKey = ChooseFreeKey();
    InsertKey(newKey, object);
    AppendInstance(newKey, object);
    object->key = newKey;
    lastKey = newKey;
    object->owner = this;
    return newKey;
}

// Ownership passes to the caller: Destroy and FreePools no longer reach the object. Its key and
// owner fields keep their values.
CBaseObject* CBaseManager::UnregisterKey(int32_t oldKey) {
    auto found = keyMap.find(oldKey);
    if (found == keyMap.end())
        return nullptr;
    CBaseObject* object = found->second;
    keyMap.erase(found);
    auto node = nodeMap.find(oldKey);
    if (node != nodeMap.end()) {
        instances.erase(node->second);
        nodeMap.erase(node);
    }
    return object;
}

// Also accepts an object that is already out of the maps. The key becomes -1 only after the
// lookups that need it. poolCounts rises with each pooling and is not lowered on reuse: one object
// pooled, reused and pooled again counts 2 with 1 waiting.
void CBaseManager::AddToPool(CBaseObject* object) {
    auto found = keyMap.find(object->key);
    if (found != keyMap.end() && found->second == object) {
        RemoveFromList(object);
        keyMap.erase(found);
    }
    pools[object->kind].push_back(object);
    object->key = -1;
    ++poolCounts[object->kind];
}

void CBaseManager::FreePools() {
    // Detach the pools first: a destructor that reaches back into the manager finds them empty.
    auto freed = std::move(pools);
    // A moved-from map is valid but its content is unspecified, so it is cleared explicitly.
    pools.clear();
    poolCounts.clear();
    for (auto& [kindCode, list] : freed)
        for (CBaseObject* object : list) {
            object->owner = nullptr;
            delete object;
        }
}

int32_t CBaseManager::GetPooledCount(ETypeID kindCode) const {
    auto found = pools.find(kindCode);
    return found == pools.end() ? 0 : static_cast<int32_t>(found->second.size());
}

int32_t CBaseManager::GetPoolCount(ETypeID kindCode) const {
    auto found = poolCounts.find(kindCode);
    return found == poolCounts.end() ? 0 : found->second;
}

void CBaseManager::Fail(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // A reason longer than 255 characters is cut to fit.
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    readError = std::string(GetClassName()) + " " + text;
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    Trace("%s\n", readError.c_str());
}

// Unlike ReleaseInstance, this ignores references: the count is forced to 0, whatever Create left
// in it. The object only reaches the pool here; Read deletes it with FreePools afterwards.
void CBaseManager::Unwind(CBaseObject* object) {
    RemoveFromList(object);
    auto found = keyMap.find(object->key);
    if (found != keyMap.end() && found->second == object)
        keyMap.erase(found);
    object->Destroy();
    object->owner = nullptr;
    object->refCount = 0;
    AddToPool(object);
}

// Adds to what is already registered rather than replacing it, so a saved key that is in use fails
// the load. The pools are emptied first, so the objects come from the factory and carry nothing
// over. A count of 0 succeeds.
bool CBaseManager::Read(CStream& stream) {
    readError.clear();
    FreePools();
    const int32_t count = ReadI32(stream);
    if (!stream.good || count < 0) {
        Fail("instance list: count %d is not usable", count);
        return false;
    }
    // Records arrive one by one; a short stream ends the loop long before a
    // huge count could matter, and nothing is reserved from the count.
    std::vector<CBaseObject*> made;
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t savedKey = ReadI32(stream);
        const ETypeID savedKind = ReadI32(stream);
        const int32_t saved = ReadI32(stream);
        if (!stream.good) {
            Fail("instance list: data ends after %d of %d records", i, count);
            ok = false;
            break;
        }
        // RegisterInstant takes -1 as a request for a free key, so a saved -1 would end up under a
        // different key.
        if (savedKey == -1 || keyMap.contains(savedKey)) {
            Fail("instance list: record %d has key %d, which is unusable or already registered", i, savedKey);
            ok = false;
            break;
        }
        CBaseObject* object = RegisterInstant(savedKind, savedKey);
        if (!object) {
            Fail("instance list: record %d has kind %d, which cannot be created", i, savedKind);
            ok = false;
            break;
        }
        object->savedValue = saved;
        made.push_back(object);
    }
    if (!ok) {
        // Undone newest first. Objects registered before this call stay.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            Unwind(*it);
        FreePools();
    }
    return ok;
}

// Each object takes 12 bytes after the 4-byte count, so two objects make 28 bytes. List order is
// written because Read registers in the order it reads.
void CBaseManager::Write(CStream& stream) {
    WriteI32(stream, static_cast<int32_t>(instances.size()));
    for (CBaseObject* object : instances) {
        WriteI32(stream, object->key);
        WriteI32(stream, object->kind);
        WriteI32(stream, object->savedValue);
    }
}

// Needs the objects to be registered already. On failure, objects whose records were read before
// that point keep their new state.
bool CBaseManager::ReadStates(CStream& stream) {
    readError.clear();
    for (;;) {
        const int32_t savedKey = ReadI32(stream);
        if (!stream.good) {
            Fail("state records: data ends before the end mark");
            return false;
        }
        // A key of -1313 is followed by one byte: 0 ends the list, anything else means a real
        // object has that key and its record comes next.
        if (savedKey == kStateListEnd) {
            const uint8_t escape = ReadU8(stream);
            if (!stream.good) {
                Fail("state records: data ends inside the end mark");
                return false;
            }
            if (escape == 0)
                return true;
        }
        CBaseObject* object = FindInstant(savedKey);
        // Records carry no length, so one with an unknown key cannot be skipped and reading has to
        // stop.
        if (!object) {
            Fail("state records: no object with key %d", savedKey);
            return false;
        }
        // The stream is tested too, in case an object reports success although its data ran out.
        if (!object->Read(stream) || !stream.good) {
            Fail("state records: the record of key %d (%s) is damaged or cut short", savedKey, object->GetClassName());
            return false;
        }
    }
}

void CBaseManager::WriteStates(CStream& stream) {
    for (CBaseObject* object : instances) {
        WriteI32(stream, object->key);
        if (object->key == kStateListEnd)
            WriteU8(stream, 1);
        object->Write(stream);
    }
    WriteI32(stream, kStateListEnd);
    WriteU8(stream, 0);
}

void CBaseManager::ReleaseAll() {
    for (CBaseObject* object : InstanceList(instances)) {
        // An earlier release may have pooled or deleted later objects of the snapshot.
        if (object->owner != this || object->key == -1 || FindInstant(object->key) != object)
            continue;
        if (object->refCount == 0) {
            // Lends the object one reference so that Release has one to drop. Objects that are
            // held elsewhere are passed over and stay registered.
            object->refCount = 1;
            object->Release();
        }
    }
}

CManagerIterator::~CManagerIterator() {
    if (manager)
        --manager->refCount;
    manager = nullptr;
}

// Returns the first object and remembers the second, so the caller may release the returned one.
// The count on the manager is kept even when the list is empty, until the next First or the
// destructor; First(nullptr) drops it early.
CBaseObject* CManagerIterator::First(CBaseManager* walked) {
    if (manager)
        --manager->refCount; // dropped without a release
    manager = walked;
    nextObject = nullptr;
    nextKey = -1;
    if (!manager)
        return nullptr;
    ++manager->refCount;
    if (manager->instances.empty())
        return nullptr;
    auto node = manager->instances.begin();
    CBaseObject* first = *node;
    if (++node != manager->instances.end()) {
        nextObject = *node;
        nextKey = nextObject->key;
    }
    return first;
}

CBaseObject* CManagerIterator::Next() {
    if (!manager || !nextObject)
        return nullptr;
    auto node = manager->nodeMap.find(nextKey);
    // nextObject is only compared until the lookup proves it is still registered, so a deleted
    // object is not dereferenced. With A, B, C listed, First returns A and remembers B: removing A
    // changes nothing, but removing B ends the walk without reaching C.
    if (node == manager->nodeMap.end() || *node->second != nextObject) {
        nextObject = nullptr;
        return nullptr;
    }
    CBaseObject* current = nextObject;
    auto following = std::next(node->second);
    if (following != manager->instances.end()) {
        nextObject = *following;
        nextKey = nextObject->key;
    } else {
        // The end is fixed here, before the last object is returned, so objects registered while
        // the caller handles it are not visited.
        nextObject = nullptr;
    }
    return current;
}
