#pragma once

// COpenLists: the open set of the AI's uniform-cost searches (the window
// search over tiles and the sector fronts). Instead of one heap it keeps a
// few short lists sorted by cost, each node in the list its caller picks (by
// column), linked through the nodes' own `next`, `previous`, `listed` and
// `cost` fields, so nothing allocates while a search runs.
//
// The order is part of what a search answers among equal costs: a node goes
// in front of the first node of its list that is not cheaper (among equal
// costs the newest first), and the best node is the cheapest head, the lower
// list winning a tie. Places are found from the nearer end of the sorted
// list, which gives the same order as a walk from the head.

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename TNode, size_t kLists> class COpenLists {
public:
    COpenLists() { Clear(); }

    void Clear() {
        heads.fill(-1);
        tails.fill(-1);
    }

    void Unlink(std::vector<TNode>& nodes, int32_t index, size_t list) {
        TNode& node = nodes[static_cast<size_t>(index)];
        if (!node.listed)
            return;
        if (node.previous >= 0)
            nodes[static_cast<size_t>(node.previous)].next = node.next;
        else
            heads[list] = node.next;
        if (node.next >= 0)
            nodes[static_cast<size_t>(node.next)].previous = node.previous;
        else
            tails[list] = node.previous;
        node.next = -1;
        node.previous = -1;
        node.listed = 0;
    }

    // Puts a node whose cost is new or lower at its place in its list. The
    // head of a list only got cheaper: it stays where it is.
    void Requeue(std::vector<TNode>& nodes, int32_t index, size_t list) {
        TNode& node = nodes[static_cast<size_t>(index)];
        if (node.listed) {
            int32_t at = node.previous;
            if (at < 0 || nodes[static_cast<size_t>(at)].cost < node.cost)
                return;
            Unlink(nodes, index, list);
            while (nodes[static_cast<size_t>(at)].previous >= 0 &&
                   nodes[static_cast<size_t>(nodes[static_cast<size_t>(at)].previous)].cost >= node.cost)
                at = nodes[static_cast<size_t>(at)].previous;
            InsertAfter(nodes, index, nodes[static_cast<size_t>(at)].previous, list);
            return;
        }
        int32_t after = tails[list];
        while (after >= 0 && nodes[static_cast<size_t>(after)].cost >= node.cost)
            after = nodes[static_cast<size_t>(after)].previous;
        InsertAfter(nodes, index, after, list);
    }

    // The cheapest head, the lower list winning a tie; -1 when all are empty.
    // A head of cost INT_MAX counts as no head: nothing is strictly cheaper
    // than the starting bound. Unrolled over the lists, lowest first: this
    // runs once for every node a search settles.
    int32_t FindBest(const std::vector<TNode>& nodes) const {
        int32_t best = -1;
        int32_t bestCost = INT_MAX;
        auto offer = [&](int32_t head) {
            if (head < 0)
                return;
            const int32_t cost = nodes[static_cast<size_t>(head)].cost;
            if (cost < bestCost) {
                bestCost = cost;
                best = head;
            }
        };
        [&]<size_t... kList>(std::index_sequence<kList...>) {
            (offer(heads[kList]), ...);
        }(std::make_index_sequence<kLists>{});
        return best;
    }

private:
    void InsertAfter(std::vector<TNode>& nodes, int32_t index, int32_t after, size_t list) {
        TNode& node = nodes[static_cast<size_t>(index)];
        using TLink = decltype(node.next);
        const int32_t before = after >= 0 ? nodes[static_cast<size_t>(after)].next : heads[list];
        node.previous = static_cast<TLink>(after);
        node.next = static_cast<TLink>(before);
        if (after >= 0)
            nodes[static_cast<size_t>(after)].next = static_cast<TLink>(index);
        else
            heads[list] = index;
        if (before >= 0)
            nodes[static_cast<size_t>(before)].previous = static_cast<TLink>(index);
        else
            tails[list] = index;
        node.listed = 1;
    }

    std::array<int32_t, kLists> heads;
    std::array<int32_t, kLists> tails;
};
