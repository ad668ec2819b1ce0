#pragma once

// CObjectKeyMap: one of the server world's indexes of objects by their 32-bit
// key, with the highest key ever entered since it was last cleared.
//
// The map holds plain pointers and counts nothing: which index holds a
// reference is the world's business (the key map and the active effects do,
// the others only point). It walks in ascending key order, so that every run
// steps the same objects in the same order whatever their addresses, and a
// walk visits the entries directly without a lookup per object. Erasing
// during a walk of the same map is the caller's fault: the world collects
// keys and erases after the walk, or walks a held copy.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>

template <class T> class CObjectKeyMap {
public:
    using Entries = std::map<int32_t, T*>;

    // Enters (or replaces) the object under the key and raises the highest key.
    void Insert(int32_t key, T* object) {
        entries[key] = object;
        highestKey = std::max(highestKey, key);
    }
    // False when the key was not entered.
    bool Erase(int32_t key) { return entries.erase(key) != 0; }
    T* Find(int32_t key) const {
        const auto found = entries.find(key);
        return found == entries.end() ? nullptr : found->second;
    }
    bool Contains(int32_t key) const { return entries.contains(key); }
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
    Entries entries;
    int32_t highestKey = 0;
};
