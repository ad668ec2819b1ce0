#pragma once

// CDXObject: the counted base of the renderer's device wrappers (the display
// object, its surfaces, the transform pipeline), and CDXPtr, the counted
// pointer their holders use. The count starts at 0; the last release deletes
// the object. Every wrapper keeps the answer of its most recent device call as
// its last result.

#include <cstdint>
#include <utility>

class CDXObject {
public:
    CDXObject() = default;
    CDXObject(const CDXObject&) = delete;
    CDXObject& operator=(const CDXObject&) = delete;
    virtual ~CDXObject() = default;

    int32_t AddRef() { return ++refCount; }
    // Answers the new count; at 0 the object is gone.
    int32_t Release() {
        const int32_t left = --refCount;
        if (left <= 0)
            delete this;
        return left;
    }

    int32_t refCount = 0;
    int32_t lastResult = 0;
};

template <typename T>
class CDXPtr {
public:
    CDXPtr() = default;
    CDXPtr(T* held) { Assign(held); } // NOLINT: a raw object converts like an assignment
    CDXPtr(const CDXPtr& other) { Assign(other.object); }
    CDXPtr(CDXPtr&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    CDXPtr& operator=(const CDXPtr& other) {
        Assign(other.object);
        return *this;
    }
    CDXPtr& operator=(CDXPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            object = std::exchange(other.object, nullptr);
        }
        return *this;
    }
    ~CDXPtr() { Reset(); }

    // Holds the new object (one reference added) and releases the old one.
    void Assign(T* newObject) {
        if (newObject != nullptr)
            newObject->AddRef();
        T* old = std::exchange(object, newObject);
        if (old != nullptr)
            old->Release();
    }
    void Reset() { Assign(nullptr); }

    T* Get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }

private:
    T* object = nullptr;
};
