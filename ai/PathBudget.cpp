#include "ai/PathBudget.h"

#include <algorithm>
#include <climits>

void CPathBudget::StartTick() {
    scaledAverage += demand - scaledAverage / kAverageTicks;
    if (charged > 0)
        scaledWork += worked / charged - scaledWork / kAverageTicks;
    // As many searches as the work ceiling holds at their recent cost.
    const int64_t perSearch = std::max<int64_t>(scaledWork / kAverageTicks, 1);
    const int64_t affordable = std::min<int64_t>(workCeiling / perSearch, INT32_MAX);
    limit = std::max(floor, std::min(kHeadroom * scaledAverage / kAverageTicks, static_cast<int32_t>(affordable)));
    spent = 0;
    demand = 0;
    worked = 0;
    charged = 0;
    // A holder that did not ask in its tick needs no search any more.
    servedNow.clear();
    while (!waiting.empty() && static_cast<int32_t>(servedNow.size()) < limit) {
        servedNow.push_back(waiting.front());
        waitingKeys.erase(waiting.front());
        waiting.pop_front();
    }
}

bool CPathBudget::Admit(int32_t key, bool mayWait) {
    const auto served = std::find(servedNow.begin(), servedNow.end(), key);
    if (served != servedNow.end()) {
        servedNow.erase(served);
        ++spent;
        return true;
    }
    if (waitingKeys.contains(key)) {
        if (mayWait)
            return false;
        // Served now: the ticket has nothing left to wait for.
        waiting.erase(std::find(waiting.begin(), waiting.end(), key));
        waitingKeys.erase(key);
    }
    ++demand;
    // A tick whose searches have done their work already takes no new ones
    // that can wait, however few they were.
    if (!mayWait || (spent + static_cast<int32_t>(servedNow.size()) < limit && worked < workCeiling)) {
        ++spent;
        return true;
    }
    waiting.push_back(key);
    waitingKeys.insert(key);
    return false;
}

void CPathBudget::Charge(int64_t work) {
    worked += std::max<int64_t>(work, 0);
    ++charged;
}
