#pragma once

// CPathBudget: how many path searches the units of one world may start in a
// tick. The budget follows the demand: twice what the units asked for on
// average over the last few dozen ticks, and never below a floor, so that a
// tick in which many units decide at once spreads its searches over the
// next ticks instead of stalling. It also holds the searches' work to a
// ceiling a tick: each search run is charged what it did (cells settled and
// sector nodes closed), and the number of searches a tick allows is at most
// the ceiling over the recent work of a search. Where the searches are cheap
// steady demand is always met; in a crowd where every search is a long one
// (many units probing targets they cannot reach through the press) the
// units take turns, and the tick stays short.
//
// A search that can wait and finds the tick's budget spent is not run: its
// unit takes a ticket and asks again next tick, when the tickets are served
// first, in the order they were taken, before any newer request. A search
// that must not wait (a player's unit, a unit's first plan of a new command)
// always runs and counts against the budget. The budget only says yes or no;
// callers keep what they have (a walk, a stand) on a no, and a search refused
// here never counts as a failed one. Owned by the server world, started
// again at the start of each tick; counts only, never reads a clock, so runs
// agree. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_set>
#include <vector>

class CPathBudget {
public:
    static constexpr int32_t kMinSearches = 8;
    // The demand is averaged over about this many ticks ...
    static constexpr int32_t kAverageTicks = 16;
    // ... and the budget is this many times the average.
    static constexpr int32_t kHeadroom = 2;

    // The work of a tick's searches is held to about this many steps (a
    // step, a cell or a sector node, costs about a tenth of a microsecond).
    static constexpr int64_t kWorkPerTick = 40000;

    explicit CPathBudget(int32_t minSearches = kMinSearches, int64_t workPerTick = kWorkPerTick)
        : floor(minSearches), limit(minSearches), workCeiling(workPerTick) {}

    // A new tick: the last tick's demand joins the average, and the oldest
    // tickets, as many as the new budget holds, are served now.
    void StartTick();
    // Whether the unit of `key` may search now. `mayWait` false: always, and
    // the search counts. Otherwise a ticket served this tick may; a ticket
    // still waiting may not; a new request may while the budget left after
    // this tick's tickets allows, else it takes a ticket.
    bool Admit(int32_t key, bool mayWait);
    // What an admitted search did, in the map's work steps.
    void Charge(int64_t work);

    int32_t Spent() const { return spent; }
    int32_t Limit() const { return limit; }
    int64_t Worked() const { return worked; }
    // Tickets not yet served, this tick's included.
    size_t Waiting() const { return servedNow.size() + waiting.size(); }

private:
    int32_t floor;
    int32_t limit;
    int32_t spent = 0;
    // Searches asked for this tick: run or given a ticket.
    int32_t demand = 0;
    // The average demand times kAverageTicks (kept whole, so runs agree).
    int32_t scaledAverage = 0;
    int64_t workCeiling;
    // This tick's charged work and the searches it was charged for.
    int64_t worked = 0;
    int32_t charged = 0;
    // The average work of a search times kAverageTicks, over the ticks that searched.
    int64_t scaledWork = 0;
    // Tickets served this tick (the holders have not asked yet), oldest first.
    std::vector<int32_t> servedNow;
    // Tickets for later ticks, oldest first, and their keys for lookup.
    std::deque<int32_t> waiting;
    std::unordered_set<int32_t> waitingKeys;
};
