#pragma once

// CObjectKeyMap: one of the server world's indexes of objects by their 32-bit
// key, with the highest key ever entered since it was last cleared.
//
// The map holds plain pointers and counts nothing: which index holds a
// reference is the world's business (the key map and the active effects do,
// the others only point). It walks in ascending key order, so that every run
// steps the same objects in the same order whatever their addresses. The
// entries lie in one array sorted by key: the tick walks every index once or
// more, and an array is read in order where a tree's nodes are chased one by
// one over the heap; keys are handed out rising, so an insertion is almost
// always an append. Inserting or erasing during a walk of the same map is
// the caller's fault: the world collects keys and erases after the walk, or
// walks a held copy.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class T> class CObjectKeyMap {
public:
    using Entry = std::pair<int32_t, T*>;
    using Entries = std::vector<Entry>;

    // Enters (or replaces) the object under the key and raises the highest key.
    void Insert(int32_t key, T* object) {
        if (entries.empty() || entries.back().first < key) {
            entries.emplace_back(key, object);
        } else {
            const auto at = LowerBound(key);
            if (at != entries.end() && at->first == key)
                at->second = object;
            else
                entries.emplace(at, key, object);
        }
        highestKey = std::max(highestKey, key);
    }
    // False when the key was not entered.
    bool Erase(int32_t key) {
        const auto at = LowerBound(key);
        if (at == entries.end() || at->first != key)
            return false;
        entries.erase(at);
        return true;
    }
    T* Find(int32_t key) const {
        const auto at = LowerBound(key);
        return at == entries.end() || at->first != key ? nullptr : at->second;
    }
    bool Contains(int32_t key) const {
        const auto at = LowerBound(key);
        return at != entries.end() && at->first == key;
    }
    // Empties the map; the highest key goes back to 0.
    void Clear() {
        entries.clear();
        highestKey = 0;
    }

    int32_t GetHighestKey() const { return highestKey; }
    size_t Size() const { return entries.size(); }
    bool IsEmpty() const { return entries.empty(); }
    typename Entries::const_iterator begin() const { return entries.begin(); }
    typename Entries::const_iterator end() const { return entries.end(); }

private:
    typename Entries::iterator LowerBound(int32_t key) {
        return std::lower_bound(entries.begin(), entries.end(), key,
                                [](const Entry& entry, int32_t wanted) { return entry.first < wanted; });
    }
    typename Entries::const_iterator LowerBound(int32_t key) const {
        return std::lower_bound(entries.begin(), entries.end(), key,
                                [](const Entry& entry, int32_t wanted) { return entry.first < wanted; });
    }
    Entries entries;
    int32_t highestKey = 0;
};
