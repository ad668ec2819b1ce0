#include "ai/PathBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Asks for every key in turn; answers the keys admitted.
std::vector<int32_t> AskAll(CPathBudget& budget, const std::vector<int32_t>& keys, bool mayWait = true) {
    std::vector<int32_t> admitted;
    for (const int32_t key : keys)
        if (budget.Admit(key, mayWait))
            admitted.push_back(key);
    return admitted;
}

} // namespace

TEST(PathBudgetTest, TicketsAreServedFirstNextTickInTheOrderTheyWereTaken) {
    CPathBudget budget(2);
    budget.StartTick();
    ASSERT_EQ(budget.Limit(), 2);
    EXPECT_EQ(AskAll(budget, {10, 11, 12, 13, 14}), (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(budget.Waiting(), 3u);

    budget.StartTick();
    ASSERT_EQ(budget.Limit(), 2);
    // Newer requests and a ticket whose turn has not come wait, whatever their order of asking.
    EXPECT_FALSE(budget.Admit(20, true)) << "a newer request goes behind the tickets";
    EXPECT_FALSE(budget.Admit(14, true)) << "the third ticket waits for the next tick";
    EXPECT_EQ(AskAll(budget, {13, 12}), (std::vector<int32_t>{13, 12}));

    budget.StartTick();
    EXPECT_EQ(AskAll(budget, {20, 14}), (std::vector<int32_t>{20, 14}))
        << "the two tickets left are served, whoever asks first";
    EXPECT_EQ(budget.Waiting(), 0u);
}

TEST(PathBudgetTest, ARequestThatMayNotWaitIsAlwaysServedAndCounts) {
    CPathBudget budget(2);
    budget.StartTick();
    EXPECT_EQ(AskAll(budget, {1, 2, 3}), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(budget.Admit(4, false));
    EXPECT_TRUE(budget.Admit(3, false)) << "a ticket holder's order is served at once";
    EXPECT_EQ(budget.Waiting(), 0u) << "and its ticket is done with";
    EXPECT_EQ(budget.Spent(), 4);
    EXPECT_FALSE(budget.Admit(5, true));
}

TEST(PathBudgetTest, ABurstIsSpreadOverTheNextTicksAndSteadyDemandIsMet) {
    CPathBudget budget(4);
    // Units that were refused ask again every tick, as the world steps them: by key.
    std::vector<int32_t> refused;
    int32_t nextKey = 0;
    std::vector<int32_t> servedOrder;
    const auto tick = [&](int32_t fresh) {
        budget.StartTick();
        std::vector<int32_t> asking = refused;
        for (int32_t i = 0; i < fresh; ++i)
            asking.push_back(nextKey++);
        refused.clear();
        for (const int32_t key : asking) {
            if (budget.Admit(key, true))
                servedOrder.push_back(key);
            else
                refused.push_back(key);
        }
        EXPECT_LE(budget.Spent(), budget.Limit());
    };
    constexpr int32_t kSteady = 10;
    for (int32_t i = 0; i < 60; ++i)
        tick(kSteady);
    EXPECT_TRUE(refused.empty()) << "steady demand is met once the budget has followed it";
    EXPECT_EQ(budget.Limit(), 2 * kSteady);

    // Ten times the usual demand in one tick: what the budget holds runs,
    // the rest is served within a few ticks, oldest first.
    servedOrder.clear();
    tick(10 * kSteady);
    EXPECT_EQ(servedOrder.size(), static_cast<size_t>(2 * kSteady));
    const int32_t burstFirst = nextKey - 10 * kSteady;
    int32_t ticks = 0;
    while (!refused.empty() && ticks < 20) {
        tick(kSteady);
        ++ticks;
    }
    EXPECT_LE(ticks, 12);
    std::vector<int32_t> burstServed;
    for (const int32_t key : servedOrder)
        if (key < burstFirst + 10 * kSteady)
            burstServed.push_back(key);
    ASSERT_EQ(burstServed.size(), static_cast<size_t>(10 * kSteady));
    EXPECT_TRUE(std::is_sorted(burstServed.begin(), burstServed.end())) << "served in the order they came";
}

TEST(PathBudgetTest, SearchesAreHeldToTheWorkCeilingAndEveryUnitTakesItsTurn) {
    constexpr int64_t kCeiling = 1000;
    constexpr int32_t kUnits = 40;
    struct SCase {
        const char* what;
        int64_t workPerSearch;
        // Searches a settled tick runs, at most.
        int32_t mostPerTick;
    };
    // Cheap searches: the count rule alone (twice the demand) decides.
    // Costly ones: the ceiling holds ten a tick, and a tick never goes past
    // it by more than the search that crossed it.
    const SCase cases[] = {{"cheap", 1, kUnits}, {"costly", 100, 10}};
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.what);
        CPathBudget budget(1, kCeiling);
        std::vector<int32_t> servedOrder;
        // Every unit wants a search every tick, as units in a crowd choosing
        // targets do; the world steps them by key.
        const auto tick = [&] {
            budget.StartTick();
            for (int32_t key = 0; key < kUnits; ++key)
                if (budget.Admit(key, true)) {
                    budget.Charge(row.workPerSearch);
                    servedOrder.push_back(key);
                }
        };
        for (int32_t i = 0; i < 40; ++i)
            tick();
        servedOrder.clear();
        int32_t mostSpent = 0;
        for (int32_t i = 0; i < 12; ++i) {
            tick();
            mostSpent = std::max(mostSpent, budget.Spent());
            EXPECT_LE(budget.Worked(), kCeiling + row.workPerSearch);
        }
        EXPECT_LE(mostSpent, row.mostPerTick);
        EXPECT_GE(mostSpent, row.mostPerTick / 2) << "the budget is used, not starved";
        // Nobody is left out: every unit had a search in the last ticks.
        for (int32_t key = 0; key < kUnits; ++key)
            EXPECT_NE(std::find(servedOrder.begin(), servedOrder.end(), key), servedOrder.end()) << "unit " << key;
    }
}

TEST(PathBudgetTest, ATickWhoseWorkIsDoneTakesNoNewSearchThatCanWait) {
    CPathBudget budget(8, 1000);
    budget.StartTick();
    ASSERT_EQ(budget.Limit(), 8);
    ASSERT_TRUE(budget.Admit(1, true));
    budget.Charge(1500);
    EXPECT_FALSE(budget.Admit(2, true)) << "the count allows it, the work does not";
    EXPECT_TRUE(budget.Admit(3, false)) << "a search that may not wait runs all the same";
    budget.StartTick();
    EXPECT_TRUE(budget.Admit(2, true)) << "its ticket is served next tick";
}
