#pragma once

// A growable array of plain-data elements whose storage starts on a 32-byte
// boundary, so vector code can load its blocks directly. The registry-file and
// ini readers fill it with numbers; 3D objects keep their figure pointers in it.
//
// The array owns its storage and frees it when destroyed or sized to 0.
// Elements are never constructed or destroyed: a grown array holds whatever
// the new storage held beyond the old elements until the caller writes them.
// The array is memory only; it is never written to a file as it lies.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <typename T> class CAlignedArray {
    static_assert(std::is_trivially_copyable_v<T>, "CAlignedArray holds plain data only");

public:
    static constexpr std::size_t kAlignment = 32;

    CAlignedArray() = default;
    explicit CAlignedArray(int32_t step) : growthStep(step) {}
    ~CAlignedArray() { Free(); }

    CAlignedArray(const CAlignedArray& other) : growthStep(other.growthStep) {
        if (other.count > 0) {
            data = Allocate(other.count);
            capacity = other.count;
            count = other.count;
            std::memcpy(data, other.data, Bytes(count));
        }
    }
    CAlignedArray& operator=(const CAlignedArray& other) {
        if (this != &other) {
            CAlignedArray copy(other);
            Swap(copy);
        }
        return *this;
    }
    CAlignedArray(CAlignedArray&& other) noexcept { Swap(other); }
    CAlignedArray& operator=(CAlignedArray&& other) noexcept {
        if (this != &other) {
            Free();
            Swap(other);
        }
        return *this;
    }

    // Sets the count to n. A step other than -1 becomes the growth step first.
    // n = 0 frees the storage; without storage exactly n elements are taken;
    // within the capacity only the count changes; beyond it the capacity
    // becomes max(capacity + step, n), the step being the growth step or, when
    // that is 0, count / 8 kept within 4..1024, and the old elements move over.
    void SetSize(int32_t n, int32_t step = -1) {
        if (step != -1)
            growthStep = step;
        if (n <= 0) {
            Free();
            return;
        }
        if (data == nullptr) {
            data = Allocate(n);
            capacity = n;
        } else if (n > capacity) {
            int32_t grow = growthStep;
            if (grow == 0)
                grow = std::clamp<int32_t>(count / 8, 4, 1024);
            const int64_t wanted = std::max<int64_t>(int64_t{capacity} + grow, n);
            const int32_t newCapacity = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
            T* grown = Allocate(newCapacity);
            std::memcpy(grown, data, Bytes(count));
            Release(data);
            data = grown;
            capacity = newCapacity;
        }
        count = n;
    }

    // Frees the storage; count and capacity become 0, the growth step stays.
    void RemoveAll() { Free(); }

    int32_t GetSize() const { return count; }
    int32_t GetCapacity() const { return capacity; }
    int32_t GetGrowthStep() const { return growthStep; }
    bool IsEmpty() const { return count == 0; }

    T* GetData() { return data; }
    const T* GetData() const { return data; }
    T& operator[](int32_t i) { return data[i]; }
    const T& operator[](int32_t i) const { return data[i]; }

    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    static std::size_t Bytes(int32_t n) { return static_cast<std::size_t>(n) * sizeof(T); }
    static T* Allocate(int32_t n) { return static_cast<T*>(::operator new (Bytes(n), std::align_val_t{kAlignment})); }
    static void Release(T* block) {
        if (block != nullptr)
            ::operator delete (block, std::align_val_t{kAlignment});
    }
    void Free() {
        Release(data);
        data = nullptr;
        count = 0;
        capacity = 0;
    }
    void Swap(CAlignedArray& other) noexcept {
        std::swap(data, other.data);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
        std::swap(growthStep, other.growthStep);
    }

    T* data = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t growthStep = 0;
};
