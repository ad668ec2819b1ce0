#pragma once

// CHeldUnitList: counted references to units in the order they were taken
// in, with a sorted index beside them. Vision asks "is this one held?" for
// every candidate of every unit every tick; in a crowd the lists run to
// hundreds, and a walk along the list for each question made the tick grow
// with the square of the crowd. Adding and dropping are rare by comparison.
// The same unit may be held more than once (a saved list may say so); Erase
// drops every copy. Each entry carries a mark for its holder's use (new
// entries come unmarked). The count of entries ever taken in lets a holder
// that knows some units are not held skip asking again while it is unchanged.

#include "world/ObjectPtr.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CHeldUnitList {
public:
    const std::vector<CObjectPtr>& Order() const { return order; }
    auto begin() const { return order.begin(); }
    auto end() const { return order.end(); }
    size_t size() const { return order.size(); }
    bool empty() const { return order.empty(); }

    bool Holds(const CBaseObject* unit) const {
        return std::binary_search(index.begin(), index.end(), unit, std::less<const CBaseObject*>{});
    }
    void PushFront(CBaseObject* unit) {
        ++taken;
        order.insert(order.begin(), CObjectPtr(unit));
        marks.insert(marks.begin(), 0);
        ++unmarked;
        AddToIndex(unit);
    }
    void PushBack(CBaseObject* unit) {
        ++taken;
        order.emplace_back(unit);
        marks.push_back(0);
        ++unmarked;
        AddToIndex(unit);
    }
    void Erase(const CBaseObject* unit) {
        const auto [first, last] = std::equal_range(index.begin(), index.end(), unit, std::less<const CBaseObject*>{});
        if (first == last)
            return;
        index.erase(first, last);
        size_t kept = 0;
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i].Get() != unit) {
                if (kept != i) {
                    order[kept] = std::move(order[i]);
                    marks[kept] = marks[i];
                }
                ++kept;
            }
        order.resize(kept);
        marks.resize(kept);
        unmarked = static_cast<size_t>(std::count(marks.begin(), marks.end(), uint8_t{0}));
    }
    void Clear() {
        order.clear();
        marks.clear();
        index.clear();
        unmarked = 0;
    }

    bool IsMarked(size_t at) const { return marks[at] != 0; }
    void Mark(size_t at) {
        if (marks[at] == 0) {
            marks[at] = 1;
            --unmarked;
        }
    }
    void ClearMarks() {
        std::fill(marks.begin(), marks.end(), uint8_t{0});
        unmarked = marks.size();
    }
    // Entries without a mark: a walk for them ends when this reaches 0.
    size_t UnmarkedCount() const { return unmarked; }
    // Grows with every PushFront and PushBack, never shrinks.
    uint64_t TakenCount() const { return taken; }

private:
    void AddToIndex(const CBaseObject* unit) {
        index.insert(std::upper_bound(index.begin(), index.end(), unit, std::less<const CBaseObject*>{}), unit);
    }

    std::vector<CObjectPtr> order;
    std::vector<uint8_t> marks;
    std::vector<const CBaseObject*> index;
    size_t unmarked = 0;
    uint64_t taken = 0;
};
