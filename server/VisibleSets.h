#pragma once

// Visible sets: what a player's client currently holds of the world's
// objects and effects, and the per-tick comparison that tells which of them
// came into view, which left and which stayed.
//
// A set is an array of entries sorted ascending by the object's key and free
// of duplicates. Keys, not addresses, give the order: the same set always
// comes out in the same order, and a key fits the 32-bit radix sort on every
// platform. An entry keeps the key the object had when it was collected, so a
// set stays sorted even if the object is later taken out of its manager.
// Within one key (only possible after a key was handed out again while the
// old object was still held) entries are ordered by address, which keeps the
// order total without changing the common case.
//
// A visible set holds exactly one reference (CBaseObject::refCount) on each
// member: DiffSortedSets adds one for every arrival and gives one back for
// every departure. The sort scratch is process-wide and only grows. Main
// thread only: nothing here is locked.
//
// Plain key forms of both functions serve callers that hold no objects.

#include "core/AlignedArray.h"

#include <cstdint>

class CBaseObject;

struct SVisibleEntry {
    uint32_t key = 0;
    CBaseObject* object = nullptr;
};

// The entry of an object as it is now (its key, the object).
SVisibleEntry MakeVisibleEntry(CBaseObject* object);

// Sorts ascending by key and removes duplicates; the array shrinks to the
// number of distinct values. Arrays of fewer than two values are left alone.
void RadixSortUnique(CAlignedArray<uint32_t>& keys);
void RadixSortUnique(CAlignedArray<SVisibleEntry>& entries);

// Sorts and de-duplicates `current` (the candidates of this tick), merges it
// with `previous` (the set as it was) into arrived (only in current), left
// (only in previous) and kept (in both), and makes previous a copy of
// current. Arrivals gain the set's reference before departures lose theirs,
// so an object that shows up on both sides is never freed on the way. The
// left entries stay valid only while something else (the player's
// known-objects map) still holds their objects.
void DiffSortedSets(CAlignedArray<SVisibleEntry>& previous, CAlignedArray<SVisibleEntry>& current,
                    CAlignedArray<SVisibleEntry>& arrived, CAlignedArray<SVisibleEntry>& left,
                    CAlignedArray<SVisibleEntry>& kept);
// The same merge on plain keys; no references are touched.
void DiffSortedSets(CAlignedArray<uint32_t>& previous, CAlignedArray<uint32_t>& current,
                    CAlignedArray<uint32_t>& arrived, CAlignedArray<uint32_t>& left, CAlignedArray<uint32_t>& kept);
