#pragma once

// CPathNode and CPointList: the tiles of a path as the searches, move orders
// and motion paths pass them around. A node is one AI tile with the speed
// and mark the path search gave the step onto it; a list is an ordered run
// of nodes (the sector searches use the same lists with sector coordinates).

#include "ai/AITile.h"

#include <cstddef>
#include <cstdint>
#include <deque>

struct CPathNode {
    int16_t x = 0;
    int16_t y = 0;
    // In 1/512 of the unit's move speed (512: its own speed).
    uint16_t speed = 512;
    // Bit 0: the tile is water; bit 1: the step onto it is costly.
    int16_t mark = 0;

    // The neighbouring tile in direction `code` (1..8), other fields kept;
    // any other code answers the node unchanged.
    CPathNode Step(int32_t code) const {
        CPathNode next = *this;
        if (code >= 1 && code <= 8) {
            next.x = static_cast<int16_t>(x + Direction::kDx[code]);
            next.y = static_cast<int16_t>(y + Direction::kDy[code]);
        }
        return next;
    }
    bool SameTile(const CPathNode& other) const { return x == other.x && y == other.y; }
};

class CPointList {
public:
    using Nodes = std::deque<CPathNode>;

    size_t Count() const { return nodes.size(); }
    bool Empty() const { return nodes.empty(); }
    void Clear() { nodes.clear(); }
    void PushBack(const CPathNode& node) { nodes.push_back(node); }
    void PushFront(const CPathNode& node) { nodes.push_front(node); }
    void PopFront() { nodes.pop_front(); }
    CPathNode& operator[](size_t i) { return nodes[i]; }
    const CPathNode& operator[](size_t i) const { return nodes[i]; }
    CPathNode& Front() { return nodes.front(); }
    const CPathNode& Front() const { return nodes.front(); }
    CPathNode& Back() { return nodes.back(); }
    const CPathNode& Back() const { return nodes.back(); }
    Nodes::iterator begin() { return nodes.begin(); }
    Nodes::iterator end() { return nodes.end(); }
    Nodes::const_iterator begin() const { return nodes.begin(); }
    Nodes::const_iterator end() const { return nodes.end(); }

    // Appends copies of the other list's nodes at the tail.
    void AppendList(const CPointList& other) { nodes.insert(nodes.end(), other.nodes.begin(), other.nodes.end()); }
    // A copy in reverse order.
    CPointList Reversed() const {
        CPointList out;
        out.nodes.assign(nodes.rbegin(), nodes.rend());
        return out;
    }
    // Drops each node whose tile equals the tile of the node before it.
    void RemoveRepeats() {
        Nodes kept;
        for (const CPathNode& node : nodes)
            if (kept.empty() || !kept.back().SameTile(node))
                kept.push_back(node);
        nodes.swap(kept);
    }
    bool operator==(const CPointList& other) const {
        if (nodes.size() != other.nodes.size())
            return false;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const CPathNode& a = nodes[i];
            const CPathNode& b = other.nodes[i];
            if (a.x != b.x || a.y != b.y || a.speed != b.speed || a.mark != b.mark)
                return false;
        }
        return true;
    }

private:
    Nodes nodes;
};
