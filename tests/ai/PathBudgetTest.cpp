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
