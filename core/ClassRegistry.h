#pragma once

// The table that lets an archive re-create stored objects: class -> class id
// for writing, class id -> creator for reading. One global instance lives for
// the whole run; the program entry registers the archived classes at
// start-up. It owns no objects: a creator returns a new object with count 0,
// and the caller (the archive) decides its life.

#include <cstdint>
#include <typeindex>
#include <unordered_map>

class CArchivable;

class CClassRegistry {
public:
    using Creator = CArchivable* (*)();

    // Makes one prototype to learn the class, maps class <-> id, then
    // destroys the prototype. A later registration of the same class or id
    // replaces the earlier one on both sides.
    void Register(int32_t classId, Creator creator);

    // -1 when the object's class is not registered.
    int32_t GetClassId(const CArchivable& object) const;
    // A new object with count 0, or null when the id has no creator.
    CArchivable* Create(int32_t classId) const;

private:
    struct SEntry {
        Creator creator;
        std::type_index type;
    };
    std::unordered_map<std::type_index, int32_t> classIds;
    std::unordered_map<int32_t, SEntry> entries;
};

CClassRegistry& GetClassRegistry();
