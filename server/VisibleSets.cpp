#include "server/VisibleSets.h"

#include "core/BaseObject.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace {

constexpr int kRadixBits = 8;
constexpr int kRadixPasses = 4;
constexpr uint32_t kRadixMask = (1u << kRadixBits) - 1u;

uint32_t KeyOf(uint32_t key) {
    return key;
}
uint32_t KeyOf(const SVisibleEntry& entry) {
    return entry.key;
}

// The total order of a set: key first, address only between equal keys.
bool Before(uint32_t a, uint32_t b) {
    return a < b;
}
bool Before(const SVisibleEntry& a, const SVisibleEntry& b) {
    if (a.key != b.key)
        return a.key < b.key;
    return std::less<const CBaseObject*>()(a.object, b.object);
}

// The sort scratch of one element type, shared by every caller; it only grows.
template <typename T> CAlignedArray<T>& SortScratch() {
    static CAlignedArray<T> scratch;
    return scratch;
}

// Stable LSD radix sort by key in passes of eight bits. One counting walk
// fills the histograms of all passes and finds the bytes that are the same in
// every key; a pass over such a byte would leave the order as it is, so it is
// skipped (object keys are small, their high bytes are nearly always zero).
template <typename T> void RadixSortByKey(CAlignedArray<T>& values) {
    const int32_t n = values.GetSize();
    std::array<std::array<uint32_t, kRadixMask + 1>, kRadixPasses> counts{};
    uint32_t common = ~0u;
    uint32_t any = 0u;
    for (const T& value : values) {
        const uint32_t key = KeyOf(value);
        common &= key;
        any |= key;
        for (int pass = 0; pass < kRadixPasses; ++pass)
            ++counts[static_cast<size_t>(pass)][(key >> (pass * kRadixBits)) & kRadixMask];
    }
    const uint32_t varying = common ^ any;

    CAlignedArray<T>& scratch = SortScratch<T>();
    if (scratch.GetSize() < n)
        scratch.SetSize(n);
    T* source = values.GetData();
    T* target = scratch.GetData();
    for (int pass = 0; pass < kRadixPasses; ++pass) {
        const int shift = pass * kRadixBits;
        if (((varying >> shift) & kRadixMask) == 0)
            continue;
        std::array<uint32_t, kRadixMask + 1>& slots = counts[static_cast<size_t>(pass)];
        uint32_t offset = 0;
        for (uint32_t& slot : slots) {
            const uint32_t count = slot;
            slot = offset;
            offset += count;
        }
        for (int32_t i = 0; i < n; ++i)
            target[slots[(KeyOf(source[i]) >> shift) & kRadixMask]++] = source[i];
        std::swap(source, target);
    }
    if (source != values.GetData())
        std::memcpy(values.GetData(), source, static_cast<size_t>(n) * sizeof(T));
}

// Keeps the first of every run of equal keys.
int32_t RemoveDuplicates(CAlignedArray<uint32_t>& keys) {
    return static_cast<int32_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// Entries of one key are nearly always one object collected several times;
// distinct objects under one key are put in address order first.
int32_t RemoveDuplicates(CAlignedArray<SVisibleEntry>& entries) {
    SVisibleEntry* data = entries.GetData();
    const int32_t n = entries.GetSize();
    int32_t written = 0;
    for (int32_t first = 0; first < n;) {
        int32_t end = first + 1;
        bool oneObject = true;
        while (end < n && data[end].key == data[first].key) {
            oneObject = oneObject && data[end].object == data[first].object;
            ++end;
        }
        if (oneObject) {
            data[written++] = data[first];
        } else {
            std::sort(data + first, data + end,
                      [](const SVisibleEntry& a, const SVisibleEntry& b) { return Before(a, b); });
            for (int32_t i = first; i < end; ++i)
                if (i == first || data[i].object != data[i - 1].object)
                    data[written++] = data[i];
        }
        first = end;
    }
    return written;
}

template <typename T> void SortUnique(CAlignedArray<T>& values) {
    if (values.GetSize() < 2)
        return;
    RadixSortByKey(values);
    values.SetSize(RemoveDuplicates(values));
}

void OnArrived(uint32_t /*key*/) {}
void OnArrived(const SVisibleEntry& entry) {
    ++entry.object->refCount;
}

void ReleaseAll(CAlignedArray<uint32_t>& /*left*/) {}
void ReleaseAll(CAlignedArray<SVisibleEntry>& left) {
    for (SVisibleEntry& entry : left)
        entry.object->Release();
}

template <typename T>
void Diff(CAlignedArray<T>& previous, CAlignedArray<T>& current, CAlignedArray<T>& arrived, CAlignedArray<T>& left,
          CAlignedArray<T>& kept) {
    SortUnique(current);
    const int32_t previousCount = previous.GetSize();
    const int32_t currentCount = current.GetSize();
    const int32_t most = std::max(previousCount, currentCount);
    arrived.SetSize(most);
    left.SetSize(most);
    kept.SetSize(most);
    if (most == 0)
        return;

    int32_t arrivedCount = 0;
    int32_t leftCount = 0;
    int32_t keptCount = 0;
    int32_t p = 0;
    int32_t c = 0;
    while (p < previousCount && c < currentCount) {
        if (Before(previous[p], current[c])) {
            left[leftCount++] = previous[p++];
        } else if (Before(current[c], previous[p])) {
            OnArrived(current[c]);
            arrived[arrivedCount++] = current[c++];
        } else {
            kept[keptCount++] = current[c++];
            ++p;
        }
    }
    while (p < previousCount)
        left[leftCount++] = previous[p++];
    while (c < currentCount) {
        OnArrived(current[c]);
        arrived[arrivedCount++] = current[c++];
    }

    previous.SetSize(currentCount);
    if (currentCount > 0)
        std::memcpy(previous.GetData(), current.GetData(), static_cast<size_t>(currentCount) * sizeof(T));
    arrived.SetSize(arrivedCount);
    left.SetSize(leftCount);
    kept.SetSize(keptCount);
    // Last, once every arrival holds its reference.
    ReleaseAll(left);
}

} // namespace

SVisibleEntry MakeVisibleEntry(CBaseObject* object) {
    return {static_cast<uint32_t>(object->GetKey()), object};
}

void RadixSortUnique(CAlignedArray<uint32_t>& keys) {
    SortUnique(keys);
}

void RadixSortUnique(CAlignedArray<SVisibleEntry>& entries) {
    SortUnique(entries);
}

void DiffSortedSets(CAlignedArray<SVisibleEntry>& previous, CAlignedArray<SVisibleEntry>& current,
                    CAlignedArray<SVisibleEntry>& arrived, CAlignedArray<SVisibleEntry>& left,
                    CAlignedArray<SVisibleEntry>& kept) {
    Diff(previous, current, arrived, left, kept);
}

void DiffSortedSets(CAlignedArray<uint32_t>& previous, CAlignedArray<uint32_t>& current,
                    CAlignedArray<uint32_t>& arrived, CAlignedArray<uint32_t>& left, CAlignedArray<uint32_t>& kept) {
    Diff(previous, current, arrived, left, kept);
}
