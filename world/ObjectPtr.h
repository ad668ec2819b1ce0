#pragma once

// CObjectPtr: a counted reference from one game object (a map object, a
// unit, a command, an AI record) to another. Holding takes a reference,
// letting go calls the held object's Release. In saved states and packets it
// is only the held object's key (int32, -1 for none), never a pointer.
//
// The holder owns one reference and nothing else; it never deletes what it
// holds (the object's manager does that once the last holder lets go). A held
// object that the world has taken out carries the removed mark; holders keep
// it alive until they purge (PurgeIfRemoved), so the pointer never dangles.

#include <cstdint>

class CBaseObject;
class CMapObjectServer;
class CStream;
class CUnit;
class CUnitServer;
class CWorld;

class CObjectPtr {
public:
    CObjectPtr() = default;
    explicit CObjectPtr(CBaseObject* object) { Set(object); }
    CObjectPtr(const CObjectPtr& other) { Set(other.held); }
    CObjectPtr(CObjectPtr&& other) noexcept : held(other.held) { other.held = nullptr; }
    CObjectPtr& operator=(const CObjectPtr& other) {
        Set(other.held);
        return *this;
    }
    CObjectPtr& operator=(CObjectPtr&& other) noexcept;
    CObjectPtr& operator=(CBaseObject* object) {
        Set(object);
        return *this;
    }
    ~CObjectPtr() { Clear(); }

    // Holds the object (one reference); the previous one is released. Holding
    // the object already held changes nothing.
    void Set(CBaseObject* object);
    // Releases the held object, if any.
    void Clear();
    // The script language's names for Set and Clear.
    void Assign(CBaseObject* object) { Set(object); }
    void Release() { Clear(); }
    // Drops the held object when it carries the removed mark.
    void PurgeIfRemoved();

    // The held object when it is a unit (class id 80), else null.
    CUnit* GetUnit() const;
    // The server half of the held unit, or null (no unit, or a client unit).
    CUnitServer* GetUnitServer() const;
    // The held map object's server companion, or null.
    CMapObjectServer* GetServerCompanion() const;

    CBaseObject* Get() const { return held; }
    CBaseObject* operator->() const { return held; }
    explicit operator bool() const { return held != nullptr; }
    bool operator==(const CBaseObject* object) const { return held == object; }

    // The held object's key, or -1 when empty.
    int32_t GetKey() const;

    // Reads a key: -1 empties the holder; any other key is looked up among the
    // world's map objects and the object found (or nothing) is held.
    void Read(CStream& stream, CWorld* world);
    void Write(CStream& stream) const;

private:
    CBaseObject* held = nullptr;
};
