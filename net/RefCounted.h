#pragma once

// Intrusive reference counting for the service objects: session messages and
// the other replicated session objects, hosts, links, listeners, snapshots,
// AI motivations, spell visuals, item display state. This family never mixes
// with the pooled game objects or the renderer's counted objects.
//
// CRefCounted keeps a 16-bit count and 16-bit flags in one 32-bit word (count
// in the low half), so a dead object reads as a negative word. An object is
// deleted exactly when its count falls to 0. Main thread only: nothing here is
// atomic.
//
// CClonable adds what the holders need: a copy for a second holder that takes
// an already held object (CRefPtr::Hold) and a destroy-in-place for an owner
// that ends an object's life while others still point at it (COwnerPtr). A
// dead object keeps its memory until the last holder lets go; every user
// treats it as absent.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

template <class T> class CRefPtr;
template <class T> class COwnerPtr;

class CRefCounted {
public:
    static constexpr uint16_t kHeldFlag = 0x0001;
    static constexpr uint16_t kDeadFlag = 0x8000;

    CRefCounted() = default;
    // A copy is a new object: it starts unreferenced and unflagged.
    CRefCounted(const CRefCounted&) noexcept {}
    CRefCounted& operator=(const CRefCounted&) noexcept { return *this; }
    virtual ~CRefCounted() = default;

    void AddRef() {
        // Wrapping to 0 would free the object under its holders' feet.
        if (refCount == 0xFFFF)
            ReportCountOverflow();
        ++refCount;
    }
    // Drops one reference and deletes the object when none is left; returns the new count.
    int32_t Release();

    uint16_t GetRefCount() const { return refCount; }
    uint16_t GetRefFlags() const { return refFlags; }
    // The count and the flags as one word; negative exactly when the object is dead.
    int32_t GetCountAndFlags() const {
        return static_cast<int32_t>(static_cast<uint32_t>(refCount) | (static_cast<uint32_t>(refFlags) << 16));
    }
    bool IsHeld() const { return (refFlags & kHeldFlag) != 0; }
    bool IsDead() const { return (refFlags & kDeadFlag) != 0; }

protected:
    // One reference less without ever deleting: for holders that hand the object on.
    void DropRef() { --refCount; }
    void SetRefFlag(uint16_t flag) { refFlags = static_cast<uint16_t>(refFlags | flag); }
    void ClearRefFlag(uint16_t flag) { refFlags = static_cast<uint16_t>(refFlags & ~flag); }

private:
    template <class T> friend class CRefPtr;
    template <class T> friend class COwnerPtr;

    [[noreturn]] static void ReportCountOverflow();

    uint16_t refCount = 0;
    uint16_t refFlags = 0;
};

class CClonable : public CRefCounted {
public:
    // Releases everything the object holds and gives every field its constructed
    // value; the object keeps its memory, class, count and flags (dead stays dead).
    virtual void DestroyInPlace() = 0;
    // A new object of the same class, count 0 and flags 0, with every field
    // copied; held references are shared (one more reference each).
    virtual CClonable* Clone() const = 0;

    // DestroyInPlace under an extra reference, so the members it releases cannot
    // free the object itself; never deletes, even when the count ends at 0.
    void DestroyGuarded();
};

// Shares one object. Holding counts one reference; destruction and Assign
// release (the last release deletes). Hold is the taking form for clonable
// objects: a second holder that takes an already held object gets its own copy.
template <class T> class CRefPtr {
public:
    CRefPtr() = default;
    CRefPtr(std::nullptr_t) {}
    explicit CRefPtr(T* object) : pointer(object) {
        if (pointer)
            pointer->AddRef();
    }
    CRefPtr(const CRefPtr& other) : CRefPtr(other.pointer) {}
    template <class U>
    requires std::convertible_to<U*, T*> CRefPtr(const CRefPtr<U>& other) : CRefPtr(other.Get()) {}
    CRefPtr(CRefPtr&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}
    ~CRefPtr() {
        if (pointer)
            pointer->Release();
    }

    CRefPtr& operator=(const CRefPtr& other) {
        Assign(other.pointer);
        return *this;
    }
    CRefPtr& operator=(CRefPtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(pointer, std::exchange(other.pointer, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    // The new object gains its reference before the old one is released, so
    // assigning the object already held never frees it.
    void Assign(T* object) {
        if (object)
            object->AddRef();
        T* old = std::exchange(pointer, object);
        if (old)
            old->Release();
    }

    // Takes an object as its holder: null or dead gives null; an object some
    // holder already took is cloned and the clone is held instead. What this
    // pointer held before is released after the new object is taken.
    T* Hold(T* object) {
        T* old = std::exchange(pointer, Take(object));
        if (old)
            old->Release();
        return pointer;
    }

    // Gives the object up without destroying it (count - 1, never deleted, held
    // flag cleared); the caller hands it straight to another holder.
    T* Detach() {
        T* object = std::exchange(pointer, nullptr);
        if (object) {
            object->DropRef();
            object->ClearRefFlag(CRefCounted::kHeldFlag);
        }
        return object;
    }

    T* Get() const { return pointer; }
    T* operator->() const { return pointer; }
    T& operator*() const { return *pointer; }
    explicit operator bool() const { return pointer != nullptr; }
    friend bool operator==(const CRefPtr& a, const CRefPtr& b) { return a.pointer == b.pointer; }
    friend bool operator==(const CRefPtr& a, std::nullptr_t) { return a.pointer == nullptr; }

protected:
    // The object Hold stores, with its new reference and the held flag.
    static T* Take(T* object) {
        static_assert(std::derived_from<T, CClonable>, "only clonable objects are taken through Hold");
        if (object == nullptr || object->IsDead())
            return nullptr;
        T* taken = object->IsHeld() ? static_cast<T*>(object->Clone()) : object;
        taken->AddRef();
        taken->SetRefFlag(CRefCounted::kHeldFlag);
        return taken;
    }

    template <class U> friend class CRefPtr;

    T* pointer = nullptr;
};

// Owns one clonable object and may end its life while others still hold it:
// dropping the owner of a shared object marks it dead and destroys it in place
// (guarded), then releases; a sole owner just releases (deletes). Not
// copyable: an object has one owner; moves hand ownership on.
template <class T> class COwnerPtr : public CRefPtr<T> {
public:
    COwnerPtr() = default;
    COwnerPtr(std::nullptr_t) {}
    explicit COwnerPtr(T* object) : CRefPtr<T>(object) {}
    COwnerPtr(const COwnerPtr&) = delete;
    COwnerPtr& operator=(const COwnerPtr&) = delete;
    COwnerPtr(COwnerPtr&& other) noexcept : CRefPtr<T>(std::move(other)) {}
    COwnerPtr& operator=(COwnerPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            this->pointer = std::exchange(other.pointer, nullptr);
        }
        return *this;
    }
    ~COwnerPtr() { Reset(); }

    // Ends the owned object's life as the destructor does and leaves the pointer null.
    void Reset() {
        static_assert(std::derived_from<T, CClonable>, "an owner destroys in place: the object must be clonable");
        T* object = std::exchange(this->pointer, nullptr);
        if (object == nullptr)
            return;
        if (object->GetRefCount() != 1) {
            object->SetRefFlag(CRefCounted::kDeadFlag);
            object->DestroyGuarded();
        }
        object->Release();
    }

    // As CRefPtr::Hold, but what the owner held before has its life ended (Reset).
    T* Hold(T* object) {
        T* taken = CRefPtr<T>::Take(object);
        Reset();
        this->pointer = taken;
        return taken;
    }
};
