#pragma once

// CHeldUnitList: counted references to units in the order they were taken
// in, with a sorted index beside them. Vision asks "is this one held?" for
// every candidate of every unit every tick; in a crowd the lists run to
// hundreds, and a walk along the list for each question made the tick grow
// with the square of the crowd. Adding and dropping are rare by comparison.
// The same unit may be held more than once (a saved list may say so); Erase
// drops every copy.

#include "world/ObjectPtr.h"

#include <algorithm>
#include <cstddef>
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
        order.insert(order.begin(), CObjectPtr(unit));
        AddToIndex(unit);
    }
    void PushBack(CBaseObject* unit) {
        order.emplace_back(unit);
        AddToIndex(unit);
    }
    void Erase(const CBaseObject* unit) {
        const auto [first, last] = std::equal_range(index.begin(), index.end(), unit, std::less<const CBaseObject*>{});
        if (first == last)
            return;
        index.erase(first, last);
        std::erase_if(order, [&](const CObjectPtr& held) { return held.Get() == unit; });
    }
    void Clear() {
        order.clear();
        index.clear();
    }

private:
    void AddToIndex(const CBaseObject* unit) {
        index.insert(std::upper_bound(index.begin(), index.end(), unit, std::less<const CBaseObject*>{}), unit);
    }

    std::vector<CObjectPtr> order;
    std::vector<const CBaseObject*> index;
};
