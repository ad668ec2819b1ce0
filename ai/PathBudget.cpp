#include "ai/PathBudget.h"

#include <algorithm>

void CPathBudget::StartTick() {
    scaledAverage += demand - scaledAverage / kAverageTicks;
    limit = std::max(floor, kHeadroom * scaledAverage / kAverageTicks);
    spent = 0;
    demand = 0;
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
    if (!mayWait || spent + static_cast<int32_t>(servedNow.size()) < limit) {
        ++spent;
        return true;
    }
    waiting.push_back(key);
    waitingKeys.insert(key);
    return false;
}
